/*
 * Holds the storage behind patterns and order lists. A pattern owns one block of cells, laid out
 * channel after channel with spare cells behind the grid, and next to it the channel and master
 * volume automation; its plug-in envelopes live in the song's shared table and are found through
 * AutomationIndex. Vergroessern is where the block is allocated, and Assign builds on it, so Rows,
 * Channels and the cell counts are set together there. Cell and order access checks its range,
 * with reads outside giving an empty cell or 0 and writes having no effect.
 */
#include "Engine/Playback/EnginePattern.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Engine/Plugins/EnginePluginAutomation.h"

bool operator==(const TEnginePatternNote& a, const TEnginePatternNote& b) {
  return a.Note == b.Note && a.Instrument == b.Instrument && a.VolumeCommand == b.VolumeCommand &&
         a.Volume == b.Volume && a.Panning == b.Panning && a.Filter == b.Filter && a.Effect == b.Effect &&
         a.EffectParameter == b.EffectParameter;
}

// An empty cell has 255 in the panning and filter columns, so a cell filled with zero bytes does
// not count as empty.
bool IsEmptyPatternNote(const TEnginePatternNote& cell) { return cell == EmptyPatternNote; }

const TEngineAutomation TEngineChannelAutomations::EmptyAutomation{};

// Copies deeply: each kept automation is duplicated, and channels without one stay without. The
// self-check is needed because clearing Slots would destroy the source.
TEngineChannelAutomations& TEngineChannelAutomations::operator=(const TEngineChannelAutomations& other) {
  if (this == &other) return *this;
  Slots.clear();
  Slots.resize(other.Slots.size());
  for (size_t c = 0; c < Slots.size(); ++c)
    if (other.Slots[c]) Slots[c] = std::make_unique<TEngineAutomation>(*other.Slots[c]);
  return *this;
}

// c must be below size(). The channel counts as kept from here on, even if nothing is written to
// it.
TEngineAutomation& TEngineChannelAutomations::Edit(size_t c) {
  if (!Slots[c]) Slots[c] = std::make_unique<TEngineAutomation>();
  return *Slots[c];
}

void TEngineChannelAutomations::Set(size_t c, const TEngineAutomation& value) {
  // Compares raw bytes, so only an automation whose every byte is zero is dropped.
  if (std::memcmp(&value, &EmptyAutomation, sizeof value) == 0) Slots[c].reset();
  else Edit(c) = value;
}

TEnginePattern::TEnginePattern(int32_t automationIndex, TEnginePluginAutomations* pluginAutomations)
    : AutomationIndex(automationIndex), PluginAutomations(pluginAutomations) {
  Clear();
}

// Clear also empties this pattern's envelopes in the plug-in table, so the table must outlive the
// pattern.
TEnginePattern::~TEnginePattern() { Clear(); }

// Returns the memory charge together with the block; Rows and Channels are left to the caller.
void TEnginePattern::ReleaseBlock() {
  Block.reset();
  BlockCharge.Set(0);
  CellBlockSize = 0;
  CellCount = 0;
}

// Channels keeps its value while Rows goes to 0. The plug-in envelopes are emptied in place since
// the song's table owns them, and plug-ins without one for this pattern are passed over.
void TEnginePattern::Clear() {
  ReleaseBlock();
  Rows = 0;
  ChannelAutomations.clear();
  ClearAutomationEnvelope(MasterVolumeAutomation);
  if (HasPluginSlot()) {
    for (int i = 0; i < PluginAutomations->Count(); ++i)
      if (TEngineAutomationEnvelope* slot = PluginAutomations->PatternEnvelope(i, AutomationIndex))
        ClearAutomationEnvelope(*slot);
  }
  Name.clear();
}

// Resizes the grid and keeps the cells that lie in both the old and the new size. Despite a size
// that doesn't fit, Rows and Channels take the new values, so having cells is told by Block and
// not by them.
void TEnginePattern::Vergroessern(int32_t rows, int32_t channels) {
  // A grid whose block would not fit the 32-bit byte size is treated like an empty size.
  const int64_t cells = static_cast<int64_t>(rows) * channels;
  // 64 rows and 4 channels make 256 cells plus 4 spare ones, 260 * 11 = 2860 bytes. The 64-bit
  // type lets the size be tested before it is narrowed.
  const int64_t blockCells = cells + channels;
  const bool fits = rows >= 1 && channels >= 1 &&
                    blockCells <= std::numeric_limits<int32_t>::max() / static_cast<int64_t>(sizeof(TEnginePatternNote));
  // Charged first, with the channels' automation: a grid past the load's budget leaves the pattern
  // as it was.
  BlockCharge.Set(fits ? blockCells * static_cast<int64_t>(sizeof(TEnginePatternNote)) +
                             channels * static_cast<int64_t>(sizeof(TEngineAutomation))
                       : 0);

  const int32_t oldRows = Rows;
  const int32_t oldChannels = Channels;
  std::unique_ptr<TEnginePatternNote[]> oldBlock = std::move(Block);
  Rows = rows;
  Channels = channels;
  if (!fits) {
    // Automation is dropped only if there were cells before; a pattern that had none keeps it.
    if (oldBlock) {
      ReleaseBlock();
      ChannelAutomations.clear();
      ClearAutomationEnvelope(MasterVolumeAutomation);
    }
    return;
  }

  ChannelAutomations.resize(static_cast<size_t>(channels));
  // The spare cells behind the grid hold the empty cell too, so copies and saves are deterministic.
  // Filled once with the empty cell, not cleared first: register-stream songs lay out megabytes.
  Block = std::make_unique_for_overwrite<TEnginePatternNote[]>(static_cast<size_t>(blockCells));
  std::fill_n(Block.get(), blockCells, EmptyPatternNote);
  CellCount = static_cast<int32_t>(cells);
  CellBlockSize = static_cast<int32_t>(blockCells * static_cast<int64_t>(sizeof(TEnginePatternNote)));
  if (oldBlock) {
    const int32_t keepRows = std::min(rows, oldRows);
    const int32_t keepChannels = std::min(channels, oldChannels);
    // A channel's start depends on the row count: going from 32 to 64 rows moves channel 1 from
    // index 32 to 64. So each channel's run of rows is copied separately.
    for (int32_t c = 0; c < keepChannels; ++c)
      std::memcpy(&Block[static_cast<size_t>(c) * rows], &oldBlock[static_cast<size_t>(c) * oldRows],
                  static_cast<size_t>(keepRows) * sizeof(TEnginePatternNote));
  }
  for (int32_t c = std::max(oldChannels, 0); c < channels; ++c) ChannelAutomations.Reset(static_cast<size_t>(c));
}

TEnginePatternNote TEnginePattern::HoleNote(int32_t row, int32_t channel) const {
  // With 64 rows, row 5 of channel 2 lies at 2 * 64 + 5 = 133. The Block test comes first because
  // Rows and Channels may be set without cells.
  if (!Block || row < 0 || row >= Rows || channel < 0 || channel >= Channels) return EmptyPatternNote;
  return Block[static_cast<size_t>(channel) * Rows + row];
}

void TEnginePattern::SetzeNote(int32_t row, int32_t channel, const TEnginePatternNote& cell) {
  if (!Block || row < 0 || row >= Rows || channel < 0 || channel >= Channels) return;
  Block[static_cast<size_t>(channel) * Rows + row] = cell;
}

// Empties the content but keeps the size, the name and the plug-in envelopes. The channel count is
// limited to both sizes because ChannelAutomations can be resized from outside.
void TEnginePattern::Leeren() {
  if (Block) std::fill_n(Block.get(), CellCount, EmptyPatternNote);
  ClearAutomationEnvelope(MasterVolumeAutomation);
  const size_t n = std::min(ChannelAutomations.size(), static_cast<size_t>(std::max(Channels, 0)));
  for (size_t c = 0; c < n; ++c) ChannelAutomations.Reset(c);
}

// Takes over size, cells and automation; Name and AutomationIndex stay this pattern's own.
void TEnginePattern::Assign(const TEnginePattern* source) {
  if (source == nullptr || source == this) return;
  // A source without cells leaves this pattern without cells too, and the source's automation is
  // not copied.
  if (!source->Block) {
    Vergroessern(0, source->Channels);
    CellCount = 0;
    CellBlockSize = 0;
    return;
  }
  Vergroessern(source->Rows, source->Channels);
  // Equal rows and channels give equal block sizes, so the spare cells are copied as well.
  if (Block) std::memcpy(Block.get(), source->Block.get(), static_cast<size_t>(CellBlockSize));
  ChannelAutomations.resize(static_cast<size_t>(std::max(source->Channels, 0)));
  const size_t n = std::min(ChannelAutomations.size(), source->ChannelAutomations.size());
  for (size_t c = 0; c < n; ++c) ChannelAutomations.Set(c, source->ChannelAutomations[c]);
  MasterVolumeAutomation = source->MasterVolumeAutomation;
  // Both envelopes are looked up in this pattern's table, the source's by its index there, so the
  // copy assumes that both patterns share one table.
  if (source->AutomationIndex >= 0 && HasPluginSlot()) {
    for (int i = 0; i < PluginAutomations->Count(); ++i) {
      const TEngineAutomationEnvelope* from = PluginAutomations->PatternEnvelope(i, source->AutomationIndex);
      TEngineAutomationEnvelope* to = PluginAutomations->PatternEnvelope(i, AutomationIndex);
      if (from != nullptr && to != nullptr) *to = *from;
    }
  }
}

// Looks for envelope nodes in the master volume and channel automation; plug-in envelopes are not
// considered. Channels that keep nothing read as all zero and can be skipped.
bool TEnginePattern::WirdAutomationVerwendet() const {
  if (AutomationEnvelopeNodeCount(MasterVolumeAutomation) > 0) return true;
  const size_t n = std::min(ChannelAutomations.size(), static_cast<size_t>(std::max(Channels, 0)));
  for (size_t c = 0; c < n; ++c) {
    if (!ChannelAutomations.Kept(c)) continue;
    for (const TEngineAutomationEnvelope& envelope : ChannelAutomations[c].Envelopes)
      if (AutomationEnvelopeNodeCount(envelope) > 0) return true;
  }
  return false;
}

// Checks the grid without the spare cells. A pattern without a block is judged by its automation
// alone.
bool TEnginePattern::IstLeer() const {
  if (Block)
    for (int32_t i = 0; i < CellCount; ++i)
      if (!IsEmptyPatternNote(Block[i])) return false;
  return !WirdAutomationVerwendet();
}

void TEnginePatternOrder::Clear() { Entries.fill(PatternOrderEnd); }

// Index 257 and above reads as 0, which can't be told from an entry naming pattern 0.
uint16_t TEnginePatternOrder::HolePatternOrderWert(uint16_t index) const {
  return index < PatternOrderEntries ? Entries[index] : 0;
}

void TEnginePatternOrder::SetzePatternOrderWert(uint16_t index, uint16_t value) {
  if (index < PatternOrderEntries) Entries[index] = value;
}

// Cleared first, so entries behind the copied ones are end marks: a count of 3 leaves 3 to 256 at
// 255.
void TEnginePatternOrder::KopierenVonByte(const uint8_t* source, uint16_t count) {
  Clear();
  const int n = std::min<int>(count, PatternOrderEntries);
  for (int i = 0; i < n; ++i) Entries[i] = source[i];
}

void TEnginePatternOrder::KopierenVonWord(const uint16_t* source, uint16_t count) {
  Clear();
  const int n = std::min<int>(count, PatternOrderEntries);
  for (int i = 0; i < n; ++i) Entries[i] = source[i];
}

// Keeps the low byte only, so 300 is written as 44. With a count above 257 the rest of the
// destination stays untouched.
void TEnginePatternOrder::KopierenZuByte(uint8_t* destination, uint16_t count) const {
  const int n = std::min<int>(count, PatternOrderEntries);
  for (int i = 0; i < n; ++i) destination[i] = static_cast<uint8_t>(Entries[i] & 0xFF);
}

void TEnginePatternOrder::KopierenZuWord(uint16_t* destination, uint16_t count) const {
  const int n = std::min<int>(count, PatternOrderEntries);
  for (int i = 0; i < n; ++i) destination[i] = Entries[i];
}

// Searches the first 256 entries without stopping at an end mark, so patterns named behind one
// count as used.
bool TEnginePatternOrder::WirdVerwendet(uint8_t pattern) const {
  for (int i = 0; i < 256; ++i)
    if (Entries[i] == pattern) return true;
  return false;
}

void TEnginePatternOrder::HoleVerwendete(TEnginePatternOrderVerwendung& usage) const {
  usage.fill(false);
  // Covers the same 256 entries as WirdVerwendet. Values above 255 are skipped as they would index
  // past the usage array.
  for (int i = 0; i < 256; ++i)
    if (Entries[i] <= 255) usage[Entries[i]] = true;
}
