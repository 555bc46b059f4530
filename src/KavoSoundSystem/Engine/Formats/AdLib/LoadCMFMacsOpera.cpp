// Mac's Opera songs: ".cmf" files like Creative Music Files, but an order list over patterns of 64
// rows of sparse note events, and instruments given field by field as 16-bit numbers. The format's
// player runs row by row over the whole song once and its register writes become the register
// stream. Creative files ("CTMF") are tried earlier; these start with "A.H." instead.

#include <algorithm>
#include <array>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

constexpr int64_t MCSMinimumSize = 220;
constexpr int64_t MCSMaximumSize = 0x1000000;
constexpr int64_t MCSMaxRows = 0x100000;
constexpr size_t MCSOrders = 99;
constexpr uint16_t MCSOrderEnd = 99;
constexpr int32_t MCSRows = 64;
constexpr size_t MCSInstrumentSize = 69;  // 28 words and a 13-byte name
constexpr size_t MCSFirstInstrument = 211;
constexpr uint8_t MCSPatternEnd = 0xFF;
constexpr uint8_t MCSNoteBreak = 1;
constexpr uint8_t MCSNoteOff = 4;
constexpr int32_t MCSLowestNote = 23;
constexpr int32_t MCSHighestNote = 119;
constexpr int32_t MCSVoices = 11;

constexpr std::array<int32_t, 18> MCSSlotOffsets{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
constexpr std::array<int32_t, 9> MCSSlotOp1{0, 1, 2, 6, 7, 8, 12, 13, 14};
constexpr std::array<int32_t, 9> MCSSlotOp2{3, 4, 5, 9, 10, 11, 15, 16, 17};
constexpr std::array<int32_t, MCSVoices> MCSRhythmSlot{-1, -1, -1, -1, -1, -1, 12, 16, 14, 17, 13};
constexpr std::array<int32_t, 12> MCSFNumbers{343, 363, 385, 408, 432, 458, 485, 514, 545, 578, 612, 648};

// One operator's values in the order a file's instrument gives them.
struct TMCSOperator {
  int32_t KeyScaleLevel = 0, Multiplier = 0, Attack = 0, SustainLevel = 0, Sustaining = 0, Decay = 0,
          Release = 0, OutputLevel = 0, Tremolo = 0, Vibrato = 0, KeyScaleRate = 0, Waveform = 0;
};

struct TMCSInstrument {
  TMCSOperator Modulator, Carrier;
  int32_t Feedback = 0;
  int32_t Connection = 0;  // 0: both operators sound
};

// What a voice falls back on before the song selects anything.
constexpr TMCSInstrument MCSDefaultInstrument = [] {
  TMCSInstrument i;
  i.Modulator.Multiplier = 1, i.Modulator.Attack = 15, i.Modulator.SustainLevel = 5, i.Modulator.Decay = 1;
  i.Carrier.Multiplier = 1, i.Carrier.Attack = 15, i.Carrier.SustainLevel = 7, i.Carrier.Decay = 2;
  i.Carrier.KeyScaleRate = 1;
  i.Feedback = 3;
  return i;
}();

struct TMCSEvent {
  int32_t Row = 0;
  int32_t Channel = 0;
  int32_t Note = 0;
  int32_t Instrument = 0;
  int32_t Volume = 0;
  int32_t Pitch = 0;
};

// The nine values after the multiplier (or feedback) in file order, the same for both operators.
void ReadOperatorRest(TAdlibReader& in, TMCSOperator& op) {
  op.Attack = in.U16(), op.SustainLevel = in.U16(), op.Sustaining = in.U16(), op.Decay = in.U16();
  op.Release = in.U16(), op.OutputLevel = in.U16(), op.Tremolo = in.U16(), op.Vibrato = in.U16();
  op.KeyScaleRate = in.U16();
}

class TMCSPlayer {
public:
  explicit TMCSPlayer(TEngineOPL3Stream& out) : Out(out) {}

  // The file's layout read whole; false when it is not a Mac's Opera song.
  bool Read(std::span<const uint8_t> file) {
    TAdlibReader in(file);
    if (!in.TextAt(0, AdlibRecords::MacsOperaSignature)) return false;
    in.Seek(AdlibRecords::MacsOperaSignature.size());
    for (uint16_t& order : Orders) order = in.U16();
    const uint16_t patternCount = in.U16();
    Speed = in.U16();
    Rhythm = in.U16() == 1;
    const uint16_t instrumentCount = in.U16();
    if (Speed < 1 || Speed > 3 || instrumentCount < 1 || instrumentCount > 255) return false;
    if (patternCount < 1 || patternCount > 255) return false;
    if (MCSFirstInstrument + size_t(instrumentCount) * MCSInstrumentSize > file.size()) return false;
    Instruments.resize(instrumentCount);
    for (TMCSInstrument& i : Instruments) {
      i.Modulator.KeyScaleLevel = in.U16();
      i.Modulator.Multiplier = in.U16();
      i.Feedback = in.U16();
      ReadOperatorRest(in, i.Modulator);
      i.Connection = in.U16();
      i.Carrier.KeyScaleLevel = in.U16();
      i.Carrier.Multiplier = in.U16();
      in.U16();
      ReadOperatorRest(in, i.Carrier);
      in.U16();
      i.Modulator.Waveform = in.U16();
      i.Carrier.Waveform = in.U16();
      in.Skip(13);
    }
    // The reader stops at the end, where every further byte reads as 0: a pattern cut short ends
    // there and the ones after it are empty.
    Patterns.resize(patternCount);
    for (std::vector<TMCSEvent>& pattern : Patterns) {
      while (!in.AtEnd()) {
        TMCSEvent e;
        e.Row = in.U8();
        if (e.Row == MCSPatternEnd) break;
        e.Channel = in.U8();
        e.Note = in.U8();
        e.Instrument = uint8_t(in.U8() - 1);
        e.Volume = in.U8();
        e.Pitch = in.U8();
        pattern.push_back(e);
      }
    }
    return true;
  }

  void Play() {
    RhythmValue = Rhythm ? 0x20 : 0;
    Out.WriteOPL(0x01, 0x20);
    Out.WriteOPL(0xBD, RhythmValue);
    Current.fill(-1);
    Shadow.fill(0);
    Instruments.push_back(MCSDefaultInstrument);
    for (int32_t v = 0; v < MCSVoices; ++v) SetInstrument(v, int32_t(Instruments.size()) - 1);
    ResetPlayer();
    while (Update()) {
      Out.AddDelay(1);
      if (Out.TotalDelay > MCSMaxRows || Out.Full()) break;
    }
  }

  int32_t Speed = 1;

private:
  // The pattern the current order entry names, or none (an entry past the count, the end mark,
  // or a position past the list).
  const std::vector<TMCSEvent>* CurrentPattern() const {
    if (Order < 0 || size_t(Order) >= MCSOrders || Orders[size_t(Order)] >= Patterns.size()) return nullptr;
    return &Patterns[Orders[size_t(Order)]];
  }

  bool Update() {
    if (const std::vector<TMCSEvent>* pattern = CurrentPattern())
      while (NextEvent < pattern->size() && (*pattern)[NextEvent].Row == Row) ProcessEvent((*pattern)[NextEvent++]);
    if (!AdvanceRow()) {
      ResetPlayer();
      return false;
    }
    return true;
  }

  void ResetPlayer() {
    Row = MCSRows;
    Order = -1;
    AdvanceRow();
  }

  bool AdvanceRow() {
    for (;;) {
      if (++Row >= MCSRows) {
        Row = 0;
        NextEvent = 0;
        do {
          ++Order;
          if (size_t(Order) >= MCSOrders || Orders[size_t(Order)] == MCSOrderEnd) return false;
        } while (Orders[size_t(Order)] >= Patterns.size());
      }
      const std::vector<TMCSEvent>* pattern = CurrentPattern();
      if (pattern && NextEvent < pattern->size() && (*pattern)[NextEvent].Row == Row &&
          (*pattern)[NextEvent].Note == MCSNoteBreak) {
        Row = MCSRows;
        continue;
      }
      return true;
    }
  }

  void ProcessEvent(const TMCSEvent& e) {
    if (!ValidChannel(e.Channel)) return;
    KeyOff(e.Channel);
    if (e.Note == MCSNoteOff) return;
    // The default instrument, behind the file's, has the number of the file's count.
    if (e.Instrument < int32_t(Instruments.size())) SetInstrument(e.Channel, e.Instrument);
    SetVolume(e.Channel, e.Volume);
    if (SetNote(e.Channel, e.Note)) KeyOn(e.Channel);
  }

  bool ValidChannel(int32_t v) const { return v >= 0 && v < (Rhythm ? MCSVoices : 9); }
  bool RhythmChannel(int32_t v) const { return Rhythm && v > 5; }
  bool OtherDrum(int32_t v) const { return RhythmChannel(v) && v != 6; }

  void SetInstrument(int32_t v, int32_t i) {
    if (!ValidChannel(v) || Current[size_t(v)] == i) return;
    const TMCSInstrument& instrument = Instruments[size_t(i)];
    if (OtherDrum(v)) {
      SetSlot(MCSRhythmSlot[size_t(v)], instrument.Modulator);
    } else {
      Out.WriteOPL(0xC0 + v, ((instrument.Feedback << 1) & 15) | (instrument.Connection == 0 ? 1 : 0));
      SetSlot(MCSSlotOp1[size_t(v)], instrument.Modulator);
      SetSlot(MCSSlotOp2[size_t(v)], instrument.Carrier);
    }
    Current[size_t(v)] = i;
  }

  // Everything of an operator but its level, which SetVolume writes.
  void SetSlot(int32_t slot, const TMCSOperator& op) {
    if (slot < 0 || slot >= int32_t(MCSSlotOffsets.size())) return;
    const int32_t offset = MCSSlotOffsets[size_t(slot)];
    Out.WriteOPL(0x20 + offset, (op.Multiplier & 15) | ((op.KeyScaleRate & 1) << 4) | ((op.Sustaining & 1) << 5) |
                                    ((op.Vibrato & 1) << 6) | ((op.Tremolo & 1) << 7));
    Out.WriteOPL(0x60 + offset, ((op.Attack & 15) << 4) | (op.Decay & 15));
    Out.WriteOPL(0x80 + offset, ((op.SustainLevel & 15) << 4) | (op.Release & 15));
    Out.WriteOPL(0xE0 + offset, op.Waveform & 3);
  }

  static int32_t Attenuation(int32_t level, int32_t volume) {
    level = std::clamp(level, 0, 63);
    volume = std::clamp(volume, 0, 127);
    return level + (127 - volume) * (63 - level) / 127;
  }

  void SetVolume(int32_t v, int32_t volume) {
    if (!ValidChannel(v) || Current[size_t(v)] < 0 || Current[size_t(v)] >= int32_t(Instruments.size())) return;
    const TMCSInstrument& i = Instruments[size_t(Current[size_t(v)])];
    if (OtherDrum(v)) {
      // The carrier's key scaling beside the modulator's level, as the format's player writes it.
      Out.WriteOPL(0x40 + MCSSlotOffsets[size_t(MCSRhythmSlot[size_t(v)])],
                   ((i.Carrier.KeyScaleLevel & 3) << 6) | Attenuation(i.Modulator.OutputLevel, volume));
      return;
    }
    // A modulator that only shapes the carrier keeps its level; one that sounds follows the volume.
    const int32_t modulator = i.Connection == 0 ? Attenuation(i.Modulator.OutputLevel, volume)
                                                : (i.Modulator.OutputLevel & 0x3F);
    Out.WriteOPL(0x40 + MCSSlotOffsets[size_t(MCSSlotOp1[size_t(v)])], ((i.Modulator.KeyScaleLevel & 3) << 6) | modulator);
    Out.WriteOPL(0x40 + MCSSlotOffsets[size_t(MCSSlotOp2[size_t(v)])],
                 ((i.Carrier.KeyScaleLevel & 3) << 6) | Attenuation(i.Carrier.OutputLevel, volume));
  }

  bool SetNote(int32_t v, int32_t note) {
    if (!ValidChannel(v) || note < MCSLowestNote || note > MCSHighestNote) return false;
    const int32_t f = MCSFNumbers[size_t(note % 12)];
    const int32_t a = f & 0xFF;
    // The lowest note (23) has block -1, which lands as block 7 with the key bit set; the format's
    // player sounds it so.
    const int32_t b = ((((note / 12) - 2) * 4) & 0x3FF) | ((f >> 8) & 3);
    if (RhythmChannel(v)) {
      if (v == 6) SetAxBx(6, a, b);
      SetAxBx(7, a, b);
      if (v == 7 || v == 8) SetAxBx(8, a, b);
    } else {
      SetAxBx(v, a, b);
    }
    return true;
  }

  void SetAxBx(int32_t v, int32_t a, int32_t b) {
    if (v < 0 || v > 8) return;
    Out.WriteOPL(0xA0 + v, a);
    Shadow[size_t(v)] = uint8_t(b);
    Out.WriteOPL(0xB0 + v, Shadow[size_t(v)]);
  }

  void Key(int32_t v, bool on) {
    if (!ValidChannel(v)) return;
    if (RhythmChannel(v)) {
      const int32_t bit = 1 << (10 - v);
      RhythmValue = on ? (RhythmValue | bit) : (RhythmValue & ~bit);
      Out.WriteOPL(0xBD, RhythmValue);
    } else {
      Shadow[size_t(v)] = uint8_t(on ? (Shadow[size_t(v)] | 0x20) : (Shadow[size_t(v)] & ~0x20));
      Out.WriteOPL(0xB0 + v, Shadow[size_t(v)]);
    }
  }
  void KeyOff(int32_t v) { Key(v, false); }
  void KeyOn(int32_t v) { Key(v, true); }

  TEngineOPL3Stream& Out;
  std::array<uint16_t, MCSOrders> Orders{};
  std::vector<TMCSInstrument> Instruments;
  std::vector<std::vector<TMCSEvent>> Patterns;
  bool Rhythm = false;
  int32_t RhythmValue = 0;
  std::array<int32_t, MCSVoices> Current{};
  std::array<uint8_t, 9> Shadow{};
  int32_t Order = -1;
  int32_t Row = MCSRows;
  size_t NextEvent = 0;
};

}  // namespace

bool ReadCMFMacsOperaStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  if (int64_t(file.size()) < MCSMinimumSize || int64_t(file.size()) > MCSMaximumSize) return false;
  TEngineOPL3Stream stream;
  TMCSPlayer player(stream);
  if (!player.Read(file)) return false;
  player.Play();
  if (!stream.Playable()) return false;
  const int32_t halvings = 1 << (player.Speed - 1);
  // 18.2 rows a second, halved per speed step above 1.
  stream.RateNumerator = 91;
  stream.RateDenominator = 5 * halvings;
  stream.Rate = std::max(1, (2 * 91 + 5 * halvings) / (2 * 5 * halvings));
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeCMFMacsOpera(TKavoStream& stream) {
  if (!ReaderNamesFile(&TEngineTrack::LadeCMFMacsOpera, LoadFileName)) return false;
  if (stream.Size() > MCSMaximumSize) return false;
  const auto file = ReadAdlibFile(stream, MCSMinimumSize - 1, AdlibStartsWith<AdlibRecords::MacsOperaSignature>);
  TEngineOPL3Stream opl;
  return file && ReadCMFMacsOperaStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
