// JBM songs: eleven tracks of sequence numbers over a shared table of note sequences and a table
// of 16-byte instruments, optionally in rhythm mode. The format's player runs tick by tick over
// the whole song once and its register writes become the register stream. The files carry no
// magic, so only a file named as the format table's JBM row says (".jbm") is tried.

#include <algorithm>
#include <array>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/FormatTable.h"

namespace {

// Turns a tick-driven song into a timed list of OPL register writes. ReadJBMStream checks the size
// and hands one reader and one stream to the player, whose Prepare must succeed before Play,
// because it resolves the tables, the track starts and the set of voices still on their first
// pass. Play then calls Update once per tick, and Update fetches events through NextNote only for
// voices whose countdown has run out. The song ends when the last voice has wrapped to its track
// start; shorter tracks go on repeating until then.
constexpr int64_t JBMMinimumSize = 32;
constexpr int64_t JBMMaximumSize = 0x1000000;
// Passing this cap only ends the loop in Play, which keeps the writes made so far: an overlong
// song is cut, not refused there.
constexpr int64_t JBMMaxTicks = 0x400000;
constexpr int32_t JBMClock = 1193810;
constexpr int32_t JBMVoices = 11;
constexpr size_t JBMInstrumentSize = 16;

// Modulator slot offsets of the nine OPL channels; the carrier lies 3 higher, so voice 3 uses
// slots 8 and 11.
constexpr std::array<int32_t, 9> JBMOperators{0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr std::array<int32_t, 4> JBMDrumOperators{20, 18, 21, 17};  // voices 7..10 in rhythm mode
constexpr std::array<int32_t, 5> JBMDrumVoices{6, 7, 8, 8, 7};       // voices 6..10 in rhythm mode
constexpr std::array<uint8_t, 5> JBMDrumOff{0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
constexpr std::array<uint8_t, 5> JBMDrumOn{0x10, 0x08, 0x04, 0x02, 0x01};

// Block in bits 10-12 above the F-number, so the high byte is ready for register 0xB0.
constexpr std::array<uint16_t, 96> JBMNotes = [] {
  // Every F-number is below 1024, so adding it cannot spill into the block bits. Note 57 is block
  // 4 and f[9] = 580: 4096 + 580 = 0x1244, giving 0x44 for the low register and 0x12 for the high
  // one.
  constexpr std::array<uint16_t, 12> f{344, 365, 387, 410, 434, 460, 487, 516, 547, 580, 614, 651};
  std::array<uint16_t, 96> notes{};
  for (size_t n = 0; n < notes.size(); ++n) notes[n] = uint16_t(((n / 12) << 10) + f[n % 12]);
  return notes;
}();

struct TJBMVoice {
  size_t TrackPosition = 0;
  size_t TrackStart = 0;
  size_t SequencePosition = 0;
  uint8_t Note = 0;
  uint8_t Volume = 0;
  // Starting at 1 makes the first tick count it down to 0 and fetch the voice's first note.
  int32_t TicksLeft = 1;
  uint8_t Instrument = 0;
  uint8_t FrequencyLow = 0;
  uint8_t FrequencyHigh = 0;
};

// 1193810 / divisor to the nearest whole number, halves to even.
int32_t RoundedRate(int32_t divisor) {
  // Divisor 65535 gives 18 with remainder 14180; twice that is below the divisor, so the rate
  // stays 18.
  int32_t q = JBMClock / divisor;
  const int32_t twice = 2 * (JBMClock % divisor);
  if (twice > divisor || (twice == divisor && (q & 1) != 0)) ++q;
  return std::max(q, 1);
}

class TJBMPlayer {
public:
  TJBMPlayer(const TAdlibReader& file, TEngineOPL3Stream& out) : File(file), Out(out) {}

  bool Prepare() {
    const auto header = AdlibRecords::TJBMHeader::Decode(File);
    if (header.Version != 2) return false;
    Divisor = header.Divisor == 0 ? 0xFFFF : header.Divisor;
    SequenceTable = header.SequenceTable;
    InstrumentTable = header.InstrumentTable;
    Rhythm = (header.Flags & 1) != 0;
    // An instrument table right at the end of the file passes and just holds no instruments;
    // anything beyond would make the unsigned subtraction for InstrumentCount wrap around.
    if (InstrumentTable > File.Size() || SequenceTable >= File.Size()) return false;
    int32_t firstTrack = 0xFFFF;
    for (int32_t v = 0; v < JBMVoices; ++v) {
      const uint16_t start = File.U16At(AdlibRecords::TJBMHeader::VoicesAt + 2 * size_t(v));
      Voices[size_t(v)].TrackStart = start;
      if (start != 0) firstTrack = std::min<int32_t>(firstTrack, start);
    }
    // The file gives no sequence count, so the table is taken to run up to the lowest track start:
    // a table at 0x20 and a first track at 0x40 make 16 two-byte entries. A track lying before the
    // table gives a negative count and is refused.
    const int32_t sequenceCount = (firstTrack - int32_t(SequenceTable)) >> 1;
    if (sequenceCount < 1 || sequenceCount > 0xFFFF) return false;
    Sequences.resize(size_t(sequenceCount));
    for (size_t s = 0; s < Sequences.size(); ++s) Sequences[s] = File.U16At(SequenceTable + 2 * s);
    InstrumentCount = (File.Size() - InstrumentTable) / JBMInstrumentSize;
    for (int32_t v = 0; v < JBMVoices; ++v) {
      TJBMVoice& voice = Voices[size_t(v)];
      voice.TrackPosition = voice.TrackStart;
      if (voice.TrackStart == 0) continue;
      // A set bit means the voice has not yet reached the end of its track; unused voices never
      // get one, so they cannot hold the song open.
      VoiceMask |= 1u << v;
      const uint8_t sequence = File.At(voice.TrackStart);
      if (sequence >= Sequences.size()) return false;
      voice.SequencePosition = Sequences[sequence];
    }
    RhythmValue = Rhythm ? 0xE0 : 0xC0;
    return true;
  }

  void Play() {
    Out.WriteOPL(0x01, 0x20);
    Out.WriteOPL(0xBD, RhythmValue);
    while (Update()) {
      Out.AddDelay(1);
      if (Out.TotalDelay > JBMMaxTicks || Out.Full()) break;
    }
  }

  int32_t TimerDivisor() const { return Divisor; }

private:
  // One tick; false when the song is over or broken.
  bool Update() {
    for (int32_t v = 0; v < JBMVoices; ++v) {
      TJBMVoice& voice = Voices[size_t(v)];
      if (voice.TrackStart == 0 || --voice.TicksLeft != 0) continue;
      // The key-off has to come before NextNote, since it rewrites the frequency of the old note,
      // which NextNote replaces.
      if ((voice.Note & 0x7F) != 0) NoteOnOff(v, false);
      if (!NextNote(v)) return false;
      // The file counts loudness upwards and the chip attenuation, so the low six bits are
      // inverted: 0x30 becomes 0x0F. Bits 6 and 7 pass through as the key scale level. Written
      // after NextNote, this replaces the level an instrument change has just set.
      const uint8_t level = voice.Volume ^ 0x3F;
      if (Rhythm && v >= 7)
        Out.WriteOPL(0x40 + JBMDrumOperators[size_t(v - 7)], level);
      else if (v <= 8)
        Out.WriteOPL(0x43 + JBMOperators[size_t(v)], level);
      // Bit 7 of the note byte marks a rest: the pitch is set but the key stays off.
      NoteOnOff(v, (voice.Note & 0x80) == 0);
    }
    return VoiceMask != 0;
  }

  // Runs the voice's events up to its next note; false when the song is broken. A track whose
  // sequences hold no note at all would loop here forever: after more events than the file has
  // bytes it is taken as broken too.
  bool NextNote(int32_t v) {
    TJBMVoice& voice = Voices[size_t(v)];
    size_t at = voice.SequencePosition;
    for (size_t events = 0; voice.TicksLeft == 0; ++events) {
      if (events > File.Size()) return false;
      const uint8_t command = File.At(at);
      if (command == 0xFD) {
        voice.Instrument = File.At(at + 1);
        SetInstrument(v);
        at += 2;
      } else if (command == 0xFF) {
        // TrackPosition stays on the sequence being played, so it is advanced before reading.
        uint8_t sequence = File.At(++voice.TrackPosition);
        if (sequence == 0xFF) {
          voice.TrackPosition = voice.TrackStart;
          sequence = File.At(voice.TrackStart);
          VoiceMask &= ~(1u << v);
        }
        if (sequence >= Sequences.size()) return false;
        at = Sequences[sequence];
      } else {
        if ((command & 0x7F) >= JBMNotes.size()) return false;
        voice.Note = command;
        voice.Volume = File.At(at + 1);
        // The stored length is one less than the ticks played: 5 lasts 6 ticks, and 0 still lasts
        // one, which also ends this loop.
        voice.TicksLeft = int32_t(File.U16At(at + 2)) + 1;
        voice.FrequencyLow = uint8_t(JBMNotes[command & 0x7F] & 0xFF);
        voice.FrequencyHigh = uint8_t(JBMNotes[command & 0x7F] >> 8);
        at += 4;
      }
    }
    voice.SequencePosition = at;
    return true;
  }

  void NoteOnOff(int32_t v, bool on) {
    const TJBMVoice& voice = Voices[size_t(v)];
    if (Rhythm && v >= 6) {
      const int32_t r = JBMDrumVoices[size_t(v - 6)];
      // Voices 7 and 10 share channel 7, and 8 and 9 share channel 8, so the last one to write
      // sets the pitch for both. The key bit stays clear here because drums are struck through
      // 0xBD.
      Out.WriteOPL(0xA0 + r, voice.FrequencyLow);
      Out.WriteOPL(0xB0 + r, voice.FrequencyHigh);
      // Rewritten from the start value: the other drums' bits are not kept.
      Out.WriteOPL(0xBD, on ? (RhythmValue | JBMDrumOn[size_t(v - 6)]) : (RhythmValue & JBMDrumOff[size_t(v - 6)]));
    } else {
      Out.WriteOPL(0xA0 + v, voice.FrequencyLow);
      Out.WriteOPL(0xB0 + v, on ? (voice.FrequencyHigh | 0x20) : (voice.FrequencyHigh & 0x1F));
    }
  }

  void SetInstrument(int32_t v) {
    const TJBMVoice& voice = Voices[size_t(v)];
    // A number past the table leaves the voice on its previous registers.
    if (voice.Instrument >= InstrumentCount) return;
    const size_t i = InstrumentTable + size_t(voice.Instrument) * JBMInstrumentSize;
    if (Rhythm && v >= 7) {
      const int32_t d = JBMDrumOperators[size_t(v - 7)];
      Out.WriteOPL(0x20 + d, File.At(i));
      Out.WriteOPL(0x40 + d, File.At(i + 1) ^ 0x3F);
      Out.WriteOPL(0x60 + d, File.At(i + 2));
      Out.WriteOPL(0x80 + d, File.At(i + 3));
      Out.WriteOPL(0xC0 + JBMDrumVoices[size_t(v - 6)], File.At(i + 8) & 15);
      return;
    }
    // Voices 9 and 10 have no channel outside rhythm mode and would index past the nine operator
    // offsets.
    if (v > 8) return;
    const int32_t op = JBMOperators[size_t(v)];
    for (int32_t pair = 0; pair < 2; ++pair) {
      const size_t at = i + size_t(pair) * 4;
      const int32_t o = op + pair * 3;
      Out.WriteOPL(0x20 + o, File.At(at));
      Out.WriteOPL(0x40 + o, File.At(at + 1) ^ 0x3F);
      Out.WriteOPL(0x60 + o, File.At(at + 2));
      Out.WriteOPL(0x80 + o, File.At(at + 3));
    }
    // Byte 8 packs three values: 0x9E gives modulator waveform 1, carrier waveform 2 and 14 for
    // feedback and connection.
    Out.WriteOPL(0xE0 + op, (File.At(i + 8) >> 4) & 3);
    Out.WriteOPL(0xE3 + op, (File.At(i + 8) >> 6) & 3);
    Out.WriteOPL(0xC0 + v, File.At(i + 8) & 15);
  }

  // Both are references, so the reader and the stream must outlive the player.
  const TAdlibReader& File;
  TEngineOPL3Stream& Out;
  std::array<TJBMVoice, JBMVoices> Voices{};
  std::vector<size_t> Sequences;
  size_t SequenceTable = 0;
  size_t InstrumentTable = 0;
  size_t InstrumentCount = 0;
  int32_t Divisor = 0xFFFF;
  bool Rhythm = false;
  uint8_t RhythmValue = 0xC0;
  uint32_t VoiceMask = 0;
};

}  // namespace

bool ReadJBMStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  if (int64_t(file.size()) < JBMMinimumSize || int64_t(file.size()) > JBMMaximumSize) return false;
  const TAdlibReader reader(file);
  TEngineOPL3Stream stream;
  TJBMPlayer player(reader, stream);
  if (!player.Prepare()) return false;
  player.Play();
  if (!stream.Playable()) return false;
  stream.Rate = RoundedRate(player.TimerDivisor());
  stream.RateNumerator = JBMClock;
  stream.RateDenominator = player.TimerDivisor();
  // The caller's stream is replaced only on success; each earlier return leaves it as it was.
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeJBM(TKavoStream& stream) {
  if (!ReaderNamesFile(&TEngineTrack::LadeJBM, LoadFileName)) return false;
  const auto file = ReadAdlibFile(stream, JBMMinimumSize - 1, [](const TAdlibReader&, int64_t size) { return size <= JBMMaximumSize; });
  TEngineOPL3Stream opl;
  return file && ReadJBMStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
