#pragma once
// Pattern cells, patterns and order lists: a song's music is a list of orders naming patterns;
// a pattern is a grid of rows × channels of cells plus its automation envelopes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/EngineConstants.h"
#include "Engine/EngineLoadBudget.h"

class TEnginePluginAutomations;

// The pattern cell: eight fields back to back, 11 bytes. Loaders, savers, the clipboard and the
// pattern copy cells byte-wise, so order and widths are fixed.
#pragma pack(push, 1)
struct TEnginePatternNote {
  uint8_t Note;              // a TEngineNote value (EngineConstants.h)
  uint8_t Instrument;        // 0 none
  uint16_t VolumeCommand;    // 0 none
  uint8_t Volume;
  uint8_t Panning;           // NoCellPanning: none
  uint8_t Filter;            // NoCellFilter: none
  uint16_t Effect;           // 0 none
  uint16_t EffectParameter;
};
// A note handed to a channel to be played: the cell with the instrument widened, so that it can
// also name a sample.
struct TEnginePlayNote {
  uint8_t Note;
  uint16_t Instrument;
  uint16_t VolumeCommand;
  uint8_t Volume;
  uint8_t Panning;
  uint8_t Filter;
  uint16_t Effect;
  uint16_t EffectParameter;
};
#pragma pack(pop)
static_assert(sizeof(TEnginePatternNote) == 11);
static_assert(sizeof(TEnginePlayNote) == 12);

// The panning and the filter column of a cell hold 0..254; these marks say the column is empty.
// A channel's copy of the row's columns and a drum cell's panning keep the same mark.
constexpr uint8_t NoCellPanning = 255;
constexpr uint8_t NoCellFilter = 255;

constexpr TEnginePatternNote EmptyPatternNote{0, 0, 0, 0, NoCellPanning, NoCellFilter, 0, 0};
constexpr TEnginePlayNote EmptyPlayNote{0, 0, 0, 0, NoCellPanning, NoCellFilter, 0, 0};

bool IsEmptyPatternNote(const TEnginePatternNote& cell);
bool operator==(const TEnginePatternNote& a, const TEnginePatternNote& b);

// Indexing type of a pattern's cell block.
using TEnginePatternNotes = TEnginePatternNote*;

// The automation of a pattern's channels, one TEngineAutomation (3.9 KB) per channel, kept only
// for the channels that were given one: a channel without one reads as the empty (all-zero)
// automation. Most songs automate no channel, and a 64-channel song of 100 patterns would
// otherwise keep 25 MB of zeros.
class TEngineChannelAutomations {
public:
  TEngineChannelAutomations() = default;
  TEngineChannelAutomations(const TEngineChannelAutomations& other) { *this = other; }
  TEngineChannelAutomations& operator=(const TEngineChannelAutomations& other);
  TEngineChannelAutomations(TEngineChannelAutomations&&) noexcept = default;
  TEngineChannelAutomations& operator=(TEngineChannelAutomations&&) noexcept = default;

  // Channels, kept or not.
  size_t size() const { return Slots.size(); }
  bool empty() const { return Slots.empty(); }
  // Channels added are empty; channels cut off are dropped.
  void resize(size_t channels) { Slots.resize(channels); }
  void clear() { Slots.clear(); }

  // Channel c's automation; the empty one for a channel that keeps none. c < size().
  const TEngineAutomation& operator[](size_t c) const { return Slots[c] ? *Slots[c] : EmptyAutomation; }
  // Channel c's automation to be changed, made empty first for a channel that keeps none.
  TEngineAutomation& Edit(size_t c);
  // Channel c takes the value; an all-zero value is kept as none.
  void Set(size_t c, const TEngineAutomation& value);
  // Channel c back to empty.
  void Reset(size_t c) { Slots[c].reset(); }
  // Whether channel c keeps an automation of its own.
  bool Kept(size_t c) const { return Slots[c] != nullptr; }

  class TIterator {
  public:
    TIterator(const TEngineChannelAutomations& owner, size_t index) : Owner(&owner), Index(index) {}
    const TEngineAutomation& operator*() const { return (*Owner)[Index]; }
    TIterator& operator++() {
      ++Index;
      return *this;
    }
    bool operator==(const TIterator& other) const = default;

  private:
    const TEngineChannelAutomations* Owner;
    size_t Index;
  };
  TIterator begin() const { return {*this, 0}; }
  TIterator end() const { return {*this, Slots.size()}; }

  static const TEngineAutomation EmptyAutomation;

private:
  std::vector<std::unique_ptr<TEngineAutomation>> Slots;
};

class TEnginePattern {
public:
  // Song patterns pass their number and the song's plug-in automations; scratch patterns −1 and null.
  TEnginePattern(int32_t automationIndex, TEnginePluginAutomations* pluginAutomations);
  ~TEnginePattern();
  TEnginePattern(const TEnginePattern&) = delete;
  TEnginePattern& operator=(const TEnginePattern&) = delete;

  void Clear();
  void Vergroessern(int32_t rows, int32_t channels);
  TEnginePatternNote HoleNote(int32_t row, int32_t channel) const;
  void SetzeNote(int32_t row, int32_t channel, const TEnginePatternNote& cell);
  void Leeren();
  void Assign(const TEnginePattern* source);
  bool WirdAutomationVerwendet() const;
  bool IstLeer() const;

  // Null while the pattern has no cells. Cell (r, c) lies at index c × Rows + r; behind the grid
  // lies one spare cell per channel.
  TEnginePatternNotes Cells() const { return Block.get(); }
  int32_t CellCount = 0;
  int32_t CellBlockSize = 0;  // bytes: (rows × channels + channels) × 11
  TEngineAutomationEnvelope MasterVolumeAutomation{};
  TEngineChannelAutomations ChannelAutomations;
  int32_t Rows = 0;
  int32_t Channels = 0;
  std::string Name;
  int32_t AutomationIndex;
  TEnginePluginAutomations* PluginAutomations;  // not owned

private:
  bool HasPluginSlot() const { return AutomationIndex >= 0 && PluginAutomations != nullptr; }
  void ReleaseBlock();
  std::unique_ptr<TEnginePatternNote[]> Block;
  TEngineLoadCharge BlockCharge;
};

constexpr int PatternOrderEntries = 257;
constexpr uint16_t PatternOrderSkip = 254;
constexpr uint16_t PatternOrderEnd = 255;

// Which patterns 0..255 an order list uses.
using TEnginePatternOrderVerwendung = std::array<bool, 256>;

class TEnginePatternOrder {
public:
  TEnginePatternOrder() { Clear(); }

  void Clear();
  uint16_t HolePatternOrderWert(uint16_t index) const;
  void SetzePatternOrderWert(uint16_t index, uint16_t value);
  void KopierenVonByte(const uint8_t* source, uint16_t count);
  void KopierenVonWord(const uint16_t* source, uint16_t count);
  void KopierenZuByte(uint8_t* destination, uint16_t count) const;
  void KopierenZuWord(uint16_t* destination, uint16_t count) const;
  bool WirdVerwendet(uint8_t pattern) const;
  void HoleVerwendete(TEnginePatternOrderVerwendung& usage) const;

  std::array<uint16_t, PatternOrderEntries> Entries{};
};
