// AdLib Visual Composer songs (ROL) with their instrument bank "standard.bnk" beside them. The
// per-voice lists of notes, instrument, volume and pitch changes are stepped through tick by tick
// with a copy of the composer's player; its register writes, one delay unit per tick, and the
// tempo list as rate changes become the register stream.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// The record a bank instrument becomes: modulator 0x20, 0x40, 0x60, 0x80, 0xC0, 0xE0, carrier
// 0x20, 0x40, 0x60, 0x80, the carrier's connection byte (not written), carrier 0xE0.
using TROLInstrument = std::array<uint8_t, 12>;

constexpr size_t ROLMinimumSize = 200;
constexpr int64_t ROLBankMinimumSize = 21;
constexpr int64_t ROLBankMaximumSize = 16777215;
constexpr int32_t ROLMaxTicksPerBeat = 60;
constexpr uint32_t ROLMaxTempoEvents = 4096;
constexpr int64_t ROLMaxSongTicks = 262144;
constexpr size_t ROLMaxInstruments = 250;
constexpr size_t ROLSectionGap = 15;
constexpr int32_t ROLRateDenominator = 15360;  // 60 s x 256
// The note word 0 of a file once Tick has taken 12 off it.
constexpr int32_t ROLRest = -12;

// Modulator offsets of the nine two-operator voices. The carrier lies 3 above, which is why
// SendOperator and SetVolume reach it through bases such as 0x23 and 0x43.
constexpr std::array<int32_t, 9> ROLOperators{0, 1, 2, 8, 9, 10, 16, 17, 18};
// The single operators of the percussive voices 7..10: snare drum, tom tom, cymbal, hi-hat.
constexpr std::array<int32_t, 4> ROLDrumOperators{0x14, 0x12, 0x15, 0x11};

// Single-precision products rounded to the nearest whole number, halves to even.
int64_t RoundEven(double value) { return int64_t(std::nearbyint(value)); }

// A name that fills its nine bytes has no closing zero, so the count ends the loop as well.
std::string BankName(const TAdlibReader& r, size_t at) {
  std::string name;
  for (size_t k = 0; k < 9 && r.At(at + k) != 0; ++k) name += char(r.At(at + k));
  return name;
}

std::string TrimmedUpper(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  text.erase(0, start);
  // Through unsigned char, because toupper is undefined for the negative values a signed char
  // gives bytes above 127.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Value serves the volume and pitch lists, Instrument the instrument list; SetInstrument passes
// over an Instrument of -1.
struct TROLEvent {
  int32_t Tick = 0;
  float Value = 0;
  int32_t Instrument = -1;
};

struct TROLNote {
  int32_t Note = 0;
  int32_t Duration = 0;
};

// The lists are filled while the file is read; the rest is playing state that Tick and the setters
// carry from one tick to the next.
struct TROLVoice {
  std::vector<TROLNote> Notes;
  std::array<std::vector<TROLEvent>, 3> Lists;  // instrument, volume, pitch changes
  std::array<size_t, 3> Next{};
  std::array<bool, 3> ListEnded{};
  bool Ended = false;
  size_t NoteIndex = 0;
  int32_t Duration = 0;
  int32_t Sounded = 0;
  // Lets the first tick start note 0 without moving NoteIndex on.
  bool ForceFirst = true;
  int32_t Volume = 127;
  // Level byte of the operator that volume acts on: the carrier, or the one operator of a
  // percussive voice 7..10. It is kept unscaled, so each volume change starts from the
  // instrument's own level.
  uint8_t KSLTL = 0;
  int32_t Semitone = 0;
  // The bend's remainder in 25ths of a semitone, 0..24, counted upward from Semitone even when the
  // pitch is bent down.
  int32_t FineStep = 0;
  int32_t LastNote = 0;
  bool KeyOn = false;
  uint8_t LastB0 = 0;
};

enum : size_t { ListInstrument = 0, ListVolume = 1, ListPitch = 2 };

// Rhythm, Voices and the instruments must be filled first; then Start is called once and Tick for
// 0, 1, 2 and so on without gaps, because Due compares ticks for equality. The stream is held by
// reference and must outlive the song.
class TROLSong {
public:
  TROLSong(std::span<const uint8_t> bank, TEngineOPL3Stream& stream) : Bank(bank), S(stream) {}

  bool Rhythm = false;
  std::array<TROLVoice, 11> Voices{};

  // The song's number of an instrument name, taken from the bank on first use; -1 once the
  // song holds 250 names.
  int32_t BankInstrument(const std::string& name) {
    // Names are compared here exactly as the song spells them, so "Piano" and "PIANO" take two
    // numbers, though both find the same bank entry below.
    for (size_t i = 0; i < Names.size(); ++i)
      if (Names[i] == name) return int32_t(i);
    if (Names.size() >= ROLMaxInstruments) return -1;
    Names.push_back(name);
    // A name the bank lacks keeps this all-zero record, so its number stays valid and playing it
    // writes zeros.
    Instruments.push_back(TROLInstrument{});
    const auto bankHeader = AdlibRecords::TROLBankHeader::Decode(Bank);
    const uint32_t count = bankHeader.Names;
    const uint64_t names = bankHeader.NamesAt;
    const uint64_t data = bankHeader.DataAt;
    const std::string wanted = TrimmedUpper(name);
    for (uint32_t e = 0; e < count; ++e) {
      // An index entry has 12 bytes: the record's number as a word, a byte that is 0 for an entry
      // to pass over, and the name from byte 3.
      const uint64_t at = names + uint64_t(e) * 12;
      if (at + 12 > Bank.Size()) break;
      if (Bank.At(size_t(at + 2)) == 0 || TrimmedUpper(BankName(Bank, size_t(at + 3))) != wanted) continue;
      // Records have 30 bytes: with the data at 1000, record number 3 starts at 1090. The first
      // matching name ends the search even if its record runs past the end of the bank.
      const uint64_t record = data + uint64_t(Bank.U16At(size_t(at))) * 30;
      if (record + 30 <= Bank.Size()) Instruments.back() = Convert(size_t(record));
      break;
    }
    return int32_t(Names.size() - 1);
  }

  void Start() {
    // Bit 0x20 of register 1 enables waveform selection, without which an OPL2 ignores the 0xE0
    // writes of the instruments.
    S.WriteOPL(1, 0x20);
    if (!Rhythm) {
      WriteBD(0);
      return;
    }
    WriteBD(0x20);
    // Gives voices 8 and 7 a pitch before the first tom tom note, with the same gap of 7 semitones
    // that SetNote keeps.
    SetFreq(8, 24, false);
    SetFreq(7, 31, false);
  }

  // Instrument and volume come before the note, so it starts with its own sound; pitch comes
  // after, so the bend is worked out from the new note. The delay follows once all voices have
  // written, which puts their writes at one instant.
  void Tick(int32_t t) {
    for (int32_t v = 0; v < int32_t(Voices.size()); ++v) {
      TROLVoice& voice = Voices[size_t(v)];
      if (voice.Notes.empty() || voice.Ended) continue;
      if (const TROLEvent* e = Due(voice, ListInstrument, t)) SetInstrument(v, e->Instrument);
      if (const TROLEvent* e = Due(voice, ListVolume, t))
        SetVolume(v, int32_t(std::clamp(e->Value, 0.0f, 1.0f) * 127));
      // The starting tick counts too: a note of duration 4 has Sounded at 4 after its fourth tick,
      // and 4 > 3 starts the next note on the fifth. A duration of 0 still lasts one tick.
      if (voice.ForceFirst || voice.Sounded > voice.Duration - 1) {
        if (!voice.ForceFirst) ++voice.NoteIndex;
        voice.ForceFirst = false;
        if (voice.NoteIndex >= voice.Notes.size()) {
          SetNote(v, ROLRest);
          voice.Ended = true;
          continue;
        }
        SetNote(v, voice.Notes[voice.NoteIndex].Note - 12);
        voice.Sounded = 0;
        voice.Duration = voice.Notes[voice.NoteIndex].Duration;
      }
      if (const TROLEvent* e = Due(voice, ListPitch, t)) SetPitch(v, e->Value);
      ++voice.Sounded;
    }
    S.AddDelay(1);
  }

private:
  // The record holds two operators of 13 one-byte fields from byte 2, then the two waveforms at
  // bytes 28 and 29. The fields are packed into the register bytes SendOperator writes.
  TROLInstrument Convert(size_t at) const {
    auto field = [&](size_t op, size_t f) { return int32_t(Bank.At(at + 2 + op * 13 + f)); };
    TROLInstrument ins{};
    for (size_t op = 0; op < 2; ++op) {
      const size_t base = op * 6;
      ins[base + 0] = uint8_t((field(op, 1) & 15) | (field(op, 9) << 7) | (field(op, 10) << 6) | (field(op, 5) << 5) |
                              (field(op, 11) << 4));
      ins[base + 1] = uint8_t((field(op, 8) & 63) | (field(op, 0) << 6));
      ins[base + 2] = uint8_t((field(op, 6) & 15) | (field(op, 3) << 4));
      ins[base + 3] = uint8_t((field(op, 7) & 15) | (field(op, 4) << 4));
      // The bank's connection flag is the inverse of the chip's: flag 1 with feedback 3 gives 6,
      // flag 0 gives 7.
      ins[base + 4] = uint8_t((1 - (field(op, 12) & 1)) | ((field(op, 2) & 7) << 1));
      ins[base + 5] = Bank.At(at + 28 + op) & 3;
    }
    return ins;
  }

  // The list's event for this tick, at most one; a past event blocks the rest of the list.
  const TROLEvent* Due(TROLVoice& voice, size_t list, int32_t t) {
    if (voice.ListEnded[list]) return nullptr;
    const auto& events = voice.Lists[list];
    size_t& next = voice.Next[list];
    const TROLEvent* due = nullptr;
    // Of two events on tick 8 the first is returned; the second is already past on tick 9, so it
    // and those behind it are not reached.
    if (next < events.size() && events[next].Tick == t) due = &events[next++];
    if (next >= events.size()) voice.ListEnded[list] = true;
    return due;
  }

  bool Melodic(int32_t voice) const { return !Rhythm || voice < 6; }

  // Keeps a copy of register 0xBD, so that SetNote can change one drum's bit and leave the other
  // drums and the rhythm bit as they are.
  void WriteBD(int32_t value) {
    BD = uint8_t(value);
    S.WriteOPL(0xBD, BD);
  }

  uint8_t GetKSLTL(int32_t voice) const {
    const TROLVoice& v = Voices[size_t(voice)];
    return AdlibDriverLevel(v.KSLTL, v.Volume);
  }

  void SendOperator(int32_t voice, const TROLInstrument& ins) {
    TROLVoice& v = Voices[size_t(voice)];
    // Voices 7..10 have one operator and use just the modulator half of the record. Voice 6 has
    // two even in rhythm mode and takes the path below.
    if (Rhythm && voice >= 7) {
      const int32_t op = ROLDrumOperators[size_t(voice - 7)];
      // Register order as the composer's driver writes them (one instant, so inaudible).
      v.KSLTL = ins[1];
      S.WriteOPL(0x20 + op, ins[0]);
      S.WriteOPL(0x40 + op, GetKSLTL(voice));
      S.WriteOPL(0x60 + op, ins[2]);
      S.WriteOPL(0x80 + op, ins[3]);
      S.WriteOPL(0xE0 + op, ins[5]);
      return;
    }
    const int32_t op = ROLOperators[size_t(voice)];
    S.WriteOPL(0x20 + op, ins[0]);
    S.WriteOPL(0x40 + op, ins[1]);
    S.WriteOPL(0x60 + op, ins[2]);
    S.WriteOPL(0x80 + op, ins[3]);
    S.WriteOPL(0xC0 + voice, ins[4]);
    S.WriteOPL(0xE0 + op, ins[5]);
    // Must be set before GetKSLTL reads it. The modulator's level went out unscaled above, since
    // it shapes the timbre and volume acts on the carrier.
    v.KSLTL = ins[7];
    S.WriteOPL(0x23 + op, ins[6]);
    S.WriteOPL(0x43 + op, GetKSLTL(voice));
    S.WriteOPL(0x63 + op, ins[8]);
    S.WriteOPL(0x83 + op, ins[9]);
    S.WriteOPL(0xE3 + op, ins[11]);
  }

  void SetInstrument(int32_t voice, int32_t number) {
    // Voices 9 and 10 exist in rhythm mode alone; ROLOperators has no entry for them.
    if ((voice < 9 || Rhythm) && number >= 0 && size_t(number) < Instruments.size())
      SendOperator(voice, Instruments[size_t(number)]);
  }

  void SetVolume(int32_t voice, int32_t volume) {
    if (voice >= 9 && !Rhythm) return;
    Voices[size_t(voice)].Volume = volume;
    const int32_t reg = Rhythm && voice >= 7 ? 0x40 + ROLDrumOperators[size_t(voice - 7)]
                                             : 0x43 + ROLOperators[size_t(voice)];
    S.WriteOPL(reg, GetKSLTL(voice));
  }

  void SetFreq(int32_t voice, int32_t note, bool keyOn) {
    TROLVoice& v = Voices[size_t(voice)];
    // The limit keeps the octave within the three bits of register 0xB0: 95 is octave 7, semitone
    // 11. LastNote below stores the note without bend or limit, so a later bend does not add to an
    // earlier one.
    const int32_t c = std::clamp(note + v.Semitone, 0, 95);
    const int32_t fNumber = AdlibDriverFNumbers[size_t(v.FineStep)][size_t(c % 12)];
    v.LastNote = note;
    v.KeyOn = keyOn;
    v.LastB0 = uint8_t(((c / 12) << 2) | (fNumber >> 8));
    S.WriteOPL(0xA0 + voice, fNumber & 0xFF);
    S.WriteOPL(0xB0 + voice, v.LastB0 | (keyOn ? 0x20 : 0));
  }

  void SetPitch(int32_t voice, float pitch) {
    if (!Melodic(voice)) return;
    // Values outside the 0..2 the format allows are held there.
    const double p = std::isnan(pitch) ? 1.0 : std::clamp(double(pitch), 0.0, 2.0);
    // Pitch 1.0 is set apart because 8191 - 8192 is -1, which the shift below would round down to
    // a bend of one step.
    const int32_t bend = p == 1.0 ? 0 : int32_t(8191 * p) - 8192;
    const int32_t a = (bend * 25) >> 13;
    TROLVoice& v = Voices[size_t(voice)];
    if (a >= 0) {
      v.Semitone = a / 25;
      v.FineStep = a % 25;
    } else {
      // Rounds down to a whole semitone and makes up the rest upward: pitch 0.5 gives a = -13, so
      // Semitone is -1 and FineStep 25 - 13 = 12.
      v.Semitone = -((24 - a) / 25);
      v.FineStep = (-a) % 25;
      if (v.FineStep != 0) v.FineStep = 25 - v.FineStep;
    }
    // Sends the current note again with its key state unchanged, so a held note bends without
    // restarting and a silent voice stays silent.
    SetFreq(voice, v.LastNote, v.KeyOn);
  }

  void SetNote(int32_t voice, int32_t note) {
    TROLVoice& v = Voices[size_t(voice)];
    if (Melodic(voice)) {
      // The key goes off first because the chip restarts an envelope when the key bit rises.
      // LastB0 keeps the octave, so the released note fades at its own pitch.
      S.WriteOPL(0xB0 + voice, v.LastB0 & ~0x20);
      v.KeyOn = false;
      if (note != ROLRest) SetFreq(voice, note, true);
      return;
    }
    // Voice 6 has bit 0x10 and voice 10 bit 0x01. Clearing the bit before setting it again
    // restarts a drum that is still on.
    const uint8_t bit = uint8_t(1 << (10 - voice));
    WriteBD(BD & ~bit);
    v.KeyOn = false;
    if (note == ROLRest) return;
    // The tom tom also retunes voice 7. Snare drum, cymbal and hi-hat notes set no frequency of
    // their own and sound with what was last set here or in Start.
    if (voice == 8) {
      SetFreq(8, note, false);
      SetFreq(7, note + 7, false);
    } else if (voice == 6) {
      SetFreq(6, note, false);
    }
    v.KeyOn = true;
    WriteBD(BD | bit);
  }

  TAdlibReader Bank;
  TEngineOPL3Stream& S;
  std::vector<std::string> Names;
  std::vector<TROLInstrument> Instruments;
  uint8_t BD = 0;
};

}  // namespace

bool ReadROLStream(std::span<const uint8_t> file, std::span<const uint8_t> bank, TEngineOPL3Stream& out) {
  TAdlibReader r(file);
  using AdlibRecords::TROLHeader;
  if (file.size() <= ROLMinimumSize || !TROLHeader::TestVersion(r, int64_t(file.size()))) return false;
  const TROLHeader header = TROLHeader::Decode(r);
  const int32_t ticksPerBeat = std::min<int32_t>(header.TicksPerBeat, ROLMaxTicksPerBeat);
  const float basicTempo = header.BasicTempo;
  // Written as a negated range so that a NaN tempo is refused too.
  if (ticksPerBeat == 0 || !(basicTempo >= 1.0f && basicTempo <= 10000.0f)) return false;
  const auto bankFields = AdlibRecords::TROLBankHeader::Decode(TAdlibReader(bank));
  if (int64_t(bank.size()) < ROLBankMinimumSize || int64_t(bank.size()) > ROLBankMaximumSize ||
      bankFields.Names == 0 || bankFields.NamesAt >= bank.size() || bankFields.DataAt >= bank.size())
    return false;
  const uint32_t tempoEvents = header.TempoEvents;
  if (tempoEvents > ROLMaxTempoEvents) return false;

  TEngineOPL3Stream stream;
  TROLSong song(bank, stream);
  const uint8_t mode = header.Mode;
  // Mode 1 reads nine melodic voices, mode 0 eleven with rhythm; other values read nine with
  // rhythm on.
  song.Rhythm = mode != 1;
  const int32_t voices = mode == 0 ? 11 : 9;
  const float beatRate = float(ticksPerBeat) * basicTempo;
  for (uint32_t e = 0; e < tempoEvents; ++e) {
    const size_t at = 203 + size_t(e) * 6;
    const float multiplier = r.F32At(at + 2);
    if (!(multiplier > 0.0f && multiplier < 1000.0f)) continue;
    // Fast tempos overflow the numerator: the fraction is halved until it fits.
    int64_t numerator = RoundEven(double(beatRate) * multiplier * 256);
    int64_t denominator = ROLRateDenominator;
    // 60 ticks, tempo 10000 and multiplier 999 give 153446400000 / 15360; seven halvings make it
    // 1198800000 / 120, the same rate.
    while (numerator > 0x7FFFFFFF) {
      numerator /= 2;
      denominator /= 2;
    }
    if (numerator > 0 && denominator > 0)
      stream.Rates.push_back({int32_t(r.U16At(at)), int32_t(numerator), int32_t(denominator)});
  }

  r.Seek(203 + size_t(tempoEvents) * 6);
  int64_t length = 0;
  for (int32_t v = 0; v < voices; ++v) {
    TROLVoice& voice = song.Voices[size_t(v)];
    r.Skip(ROLSectionGap);
    const int32_t ticks = r.U16();
    length = std::max<int64_t>(length, ticks);
    // The last note may pass the voice's length: with 16 ticks and durations of 6, three notes are
    // read. Durations of 0 add nothing to the sum, so the bytes left must end the loop too.
    for (int32_t sum = 0; sum < ticks && r.CanRead(4);) {
      const int32_t note = r.U16();
      const int32_t duration = r.U16();
      voice.Notes.push_back({note, duration});
      sum += duration;
    }
    for (size_t list = 0; list < 3; ++list) {
      r.Skip(ROLSectionGap);
      const size_t size = list == ListInstrument ? 14 : 6;
      const size_t count = std::min<size_t>(r.U16(), r.Left() / size);
      for (size_t k = 0; k < count; ++k) {
        const size_t at = r.Position();
        TROLEvent e;
        e.Tick = r.U16At(at);
        if (list == ListInstrument) e.Instrument = song.BankInstrument(BankName(r, at + 2));
        else e.Value = r.F32At(at + 2);
        voice.Lists[list].push_back(e);
        r.Skip(size);
      }
    }
  }
  if (length < 1 || length > ROLMaxSongTicks) return false;

  song.Start();
  // The tick at length itself is played as well, because that is where a note ending exactly there
  // is released.
  for (int32_t t = 0; t <= length; ++t) song.Tick(t);
  if (!stream.Playable()) return false;
  // Rate is rounded to whole ticks per second, while the fraction keeps the finer value: 4 ticks
  // per beat at tempo 120 give 8, and 122880 / 15360.
  stream.Rate = int32_t(std::max<int64_t>(RoundEven(double(beatRate) / 60), 1));
  stream.RateNumerator = int32_t(RoundEven(double(beatRate) * 256));
  stream.RateDenominator = ROLRateDenominator;
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeROL(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, ROLMinimumSize, AdlibRecords::TROLHeader::TestVersion);
  if (!file) return false;
  const auto [first, second] = ROLBankNames(LoadFileName);
  std::string problem;
  const auto bank = ReadAdlibCompanion(first, second, ROLBankMinimumSize, ROLBankMaximumSize, &problem);
  if (!bank) return RefuseCompanion("ROL", first, problem);
  TEngineOPL3Stream opl;
  return ReadROLStream(*file, *bank, opl) && LadeOPL3RegisterStrom(opl);
}
