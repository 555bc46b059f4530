// EdLib D00 modules. D00 has no rows: each of its nine voices runs its own order list, patterns
// and speed, and its sound moves tick by tick through special effect tables, level pulses,
// vibrato and slides. The importer runs a model of the D00 player over the whole song, records
// what each voice does as events, then lays the events into rows of notes, instruments,
// volumes, modulator levels and frequency slides.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/FormatTable.h"

namespace {

constexpr int64_t D00MinimumSize = 119;
constexpr int64_t D00MaxFileSize = 0x1000000;
constexpr size_t D00OldBehindNew = AdlibRecords::TD00Header::OldBehindNew;
constexpr int32_t D00Voices = 9;
// Cells store an instrument as its index plus one in a byte; with this cap the highest index, 249,
// becomes 250 and still fits.
constexpr int32_t D00MaxInstruments = 250;
constexpr size_t D00InstrumentSize = 16;
// RunD00 stops after this tick even when some voice has not come to its end.
constexpr int32_t D00LastTick = 65535;
// Counted within one row step: the tenth jump ends the voice, so an order list that only jumps to
// itself cannot hang the sequencer.
constexpr int32_t D00MaxLoopJumps = 10;
// Words the whole model may read. A song reads a few per voice and row; a damaged pattern of
// commands without notes could make every row run through the whole file again.
constexpr int64_t D00MaxWordReads = int64_t(1) << 24;
constexpr int32_t D00None = 0xFFFF;
constexpr int32_t D00NoPulse = 255;
constexpr std::array<int32_t, 12> D00FNumbers{340, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

// The pitch as one number: the frequency number in the low ten bits and the octave in units of
// 1024. Note 57 gives entry 9, 577, plus 4 * 1024, so 4673. Negative notes count as 0, since a
// negative remainder would index before the table.
int32_t NoteWord(int32_t note) {
  if (note < 0) note = 0;
  return D00FNumbers[size_t(note % 12)] + 1024 * (note / 12);
}

// One thing a voice does at one tick. −1 in a note, instrument, volume or modulator field means
// the event does not touch it. Several events may share a tick and voice, and their order in the
// list counts.
struct TD00Event {
  int32_t Tick = 0;
  int16_t Note = -1;        // −1 none, enNoteOff a key-off
  int16_t Instrument = -1;  // the D00 index
  int16_t Volume = -1;      // 0..63, 0 loudest
  int16_t Modulator = -1;   // modulator loudness 0..63
  int16_t Slide = 0;
  uint8_t Voice = 0;
  bool Tie = false;
  // A key-on without a pitch, for a voice that has played no note yet.
  bool Strike = false;
};

// One voice of the model. Freq plus SlideValue is the pitch the song asks for, OurWord the pitch
// the recorded events have reached; RunD00 closes the gap between them with a slide at the end of
// each tick. Note is the note the song gave, PlayedNote what a special effect made of it.
struct TD00Voice {
  bool Key = false;
  int32_t Freq = 0, SlideValue = 0, Slide = 0, VibratoSpeed = 0, VibratoDepth = 0, VibratoCount = 0;
  int32_t Note = 0, Instrument = 0, Volume = 0, ModulatorVolume = 0, LastModulator = -1, Transpose = 0;
  int64_t Order = -1;
  int32_t OrderPosition = 0;
  int64_t Pattern = 0;
  int32_t PatternPosition = 0;
  int32_t RowsLeft = 0, Delay = 0, Speed = 0, BaseVolume = 0, Duration0 = 0;
  // PendingEffect waits for struck notes to start it, while Effect is the table entry running now.
  // EffectDelay also times the level pulse; the two cannot clash, because effects exist only in
  // version 4 and pulses only in versions 1 and 2.
  int32_t PendingEffect = D00None, Effect = D00None, EffectDelay = 0;
  int32_t PulseStart = D00NoPulse, Pulse = D00NoPulse, PulseTimer = 0;
  bool SequenceEnd = false;
  bool Ended = false;  // reached 0xFFFE or a fault: its row steps read nothing more
  int32_t OurWord = 0, PlayedNote = -1, PlayedInstrument = -1, RowFlags = 0;
  bool StruckThisTick = false;
  // OurWord from before the tick's first tied note. A key-off in the same tick goes back to it,
  // since LayD00Event lets the key-off wipe a tied note from the cell.
  int32_t SavedWord = -1;
};

// The file's tables and the state of the running model. Bytes is only a view, so the buffer behind
// it must outlive the song.
struct TD00Song {
  std::span<const uint8_t> Bytes;
  TAdlibReader File;
  int32_t Version = 0;
  size_t Base = 0;
  int32_t Timer = 0;
  int64_t VoiceTable = 0, PatternTable = 0, InstrumentTable = 0;
  int32_t Instruments = 0, PatternBound = 0;
  int64_t EffectTable = 0, PulseTable = 0;
  int32_t Effects = 0, Pulses = 0;
  std::array<TD00Voice, D00Voices> Voices;
  std::vector<TD00Event> Events;
  int32_t Tick = 0;
  int32_t LastTick = 0;
  int64_t WordReads = 0;  // by the sequencer, against D00MaxWordReads

  explicit TD00Song(std::span<const uint8_t> bytes) : Bytes(bytes), File(bytes) {}
  // The word at a file position, 0 when it does not lie wholly inside the file.
  int32_t WordAt(int64_t position) const {
    return position >= 0 && position + 2 <= int64_t(File.Size()) ? File.U16At(size_t(position)) : 0;
  }
  bool WordInside(int64_t position) const { return position >= 0 && position + 2 <= int64_t(File.Size()); }
  uint8_t ByteAt(int64_t position) const { return position >= 0 ? File.At(size_t(position)) : 0; }
  // Commands and effects can name instruments up to 4095, so a number past the table reads as an
  // instrument of zeros.
  uint8_t InstrumentByte(int32_t instrument, size_t k) const {
    if (instrument < 0 || instrument >= Instruments) return 0;
    return ByteAt(InstrumentTable + int64_t(D00InstrumentSize) * instrument + int64_t(k));
  }
  // Eight bytes: a word with the instrument in its low 12 bits and 0x8000 for a fixed note, a
  // signed note or offset, a modulator level (0xFF keeps the old one), a signed level change per
  // tick, the delay, and a word naming the next entry.
  int64_t EffectEntry(int32_t n) const { return EffectTable + 8 * int64_t(n); }
  // Four bytes: a modulator level (0xFF keeps the old one), a signed change per step, the delay,
  // and the next entry's number plus one, where 0 ends the pulse.
  int64_t PulseEntry(int32_t n) const { return PulseTable + 4 * int64_t(n); }

  TD00Event& AddEvent(int32_t v, int32_t note, int32_t instrument, int32_t volume, bool tie);
  void AddSlideEvent(int32_t v, int32_t delta);
};

// Records an event at the current tick and moves OurWord to the pitch it leaves. The returned
// reference holds only until the next event is added, as the vector may then move.
TD00Event& TD00Song::AddEvent(int32_t v, int32_t note, int32_t instrument, int32_t volume, bool tie) {
  TD00Voice& voice = Voices[size_t(v)];
  TD00Event e;
  e.Tick = Tick;
  e.Voice = uint8_t(v);
  e.Note = int16_t(note);
  e.Instrument = int16_t(instrument);
  e.Volume = int16_t(volume);
  e.Tie = tie;
  // A tied event leaves out a modulator level that was already sent, unless the instrument
  // changes. Any other event sends it again even when equal, turned into loudness: level 20
  // becomes 43.
  if (tie && voice.ModulatorVolume == voice.LastModulator && (instrument < 0 || instrument == voice.PlayedInstrument)) {
    e.Modulator = -1;
  } else {
    e.Modulator = int16_t(63 - (voice.ModulatorVolume & 63));
    voice.LastModulator = voice.ModulatorVolume;
  }
  if (note >= 0 && note < enNoteOff) {
    if (!tie) voice.StruckThisTick = true;
    if (tie && voice.SavedWord < 0) voice.SavedWord = voice.OurWord;
    voice.OurWord = NoteWord(note);
  } else if (note == enNoteOff && voice.SavedWord >= 0) {
    voice.OurWord = voice.SavedWord;
  }
  Events.push_back(e);
  return Events.back();
}

void TD00Song::AddSlideEvent(int32_t v, int32_t delta) {
  // Differences wrap at 16 bits, so 65000 becomes −536.
  delta = int16_t(uint16_t(delta));
  if (delta == 0) return;
  // The limit keeps the size below 0x2000, the bit LayD00Event uses to mark a wide slide as
  // downward. What is cut off stays in the difference and follows on the next tick.
  delta = std::clamp(delta, -8191, 8191);
  TD00Event e;
  e.Tick = Tick;
  e.Voice = uint8_t(v);
  e.Slide = int16_t(delta);
  Events.push_back(e);
  TD00Voice& voice = Voices[size_t(v)];
  // A slide on the tick of a struck note is not counted, because LayD00Event drops one that meets
  // the struck note's cell. The next tick's difference then still contains it.
  if (!voice.StruckThisTick) voice.OurWord = (voice.OurWord + delta) & 0xFFFF;
}

// False with damage empty: not a D00 file; with damage: a file with the header's signature and what
// is wrong with it.
bool ReadD00Header(TD00Song& song, const std::string& fileName, std::string& damage) {
  const TAdlibReader& f = song.File;
  const int64_t size = int64_t(f.Size());
  const bool d00Name = ReaderNamesFile(&TEngineTrack::LadeD00, fileName);
  bool found = false;
  int64_t voiceAt = 0, patternAt = 0, instrumentAt = 0, textAt = 0, extraAt = 0;
  const AdlibRecords::TD00Header header = AdlibRecords::TD00Header::Decode(f);
  const bool signed_ = header.Signed;
  // Gives a reason only when the signature was there; without it a bad header just means another
  // format.
  const auto damaged = [&](std::string why) {
    if (signed_) damage = std::move(why);
    return false;
  };
  if (header.OldBehind) {
    if (!d00Name) return false;
    song.Base = D00OldBehindNew;
  } else if (header.New) {
    found = true;
    song.Version = header.Version;
    song.Timer = header.Timer;
    voiceAt = header.Tables[0], patternAt = header.Tables[1], instrumentAt = header.Tables[2];
    textAt = header.Tables[3], extraAt = header.Tables[4];
  }
  if (!found) {
    const size_t b = song.Base;
    if (header.Signed && !header.OldBehind && size < int64_t(AdlibRecords::TD00Header::NewSize))
      return damaged("cut short within its header (" + TEngineTrack::ByteCountText(size) + " of its " +
                     TEngineTrack::ByteCountText(int64_t(AdlibRecords::TD00Header::NewSize)) + ")");
    // An old header at the start of the file has no signature, so only the file's name lets it be
    // tried.
    if ((b != D00OldBehindNew && !d00Name) || size < int64_t(b) + 15)
      return damaged("its header is neither of the new form nor of the old");
    song.Version = f.At(b);
    if (song.Version > 1 || f.At(b + 2) == 0)
      return damaged("its header is neither of the new form nor of the old (version " + std::to_string(song.Version) + ")");
    // Version 0 runs at a fixed 70 Hz; version 1 has its rate in the second byte.
    song.Timer = song.Version == 0 ? 70 : f.At(b + 1);
    voiceAt = song.WordAt(int64_t(b) + 3), patternAt = song.WordAt(int64_t(b) + 5);
    instrumentAt = song.WordAt(int64_t(b) + 7), textAt = song.WordAt(int64_t(b) + 9);
    extraAt = song.Version == 1 ? song.WordAt(int64_t(b) + 11) : 0;
  }
  const int64_t base = int64_t(song.Base);
  const std::pair<int64_t, const char*> tables[] = {{voiceAt, "voice"}, {patternAt, "pattern"}, {instrumentAt, "instrument"}};
  for (const auto& [offset, table] : tables)
    if (offset < 1 || base + offset >= size)
      return damaged(std::string("the ") + table + " table points " + (offset < 1 ? "nowhere" : "past the end of the file"));
  if (textAt > size) return damaged("the song text points past the end of the file");
  if (song.Timer < 1 || song.Timer > 1000)
    return damaged("its timer rate " + std::to_string(song.Timer) + " is out of range (1 to 1000 Hz)");
  song.VoiceTable = base + voiceAt;
  song.PatternTable = base + patternAt;
  song.InstrumentTable = base + instrumentAt;
  // The instruments are counted by the room up to the end of the file: a table at 1000 in a file
  // of 1100 bytes gives 100 / 16 = 6. Bytes of later tables may be counted too, so this is an
  // upper bound.
  song.Instruments =
      int32_t(std::min<int64_t>((size - song.InstrumentTable) / int64_t(D00InstrumentSize), D00MaxInstruments));
  // Also only an upper bound; D00ReadOrder checks each pattern's own position before using it.
  song.PatternBound = int32_t((size - song.PatternTable) / 2);
  if (song.Instruments < 1) return damaged("cut short: the instrument table holds no whole instrument");
  if (song.PatternBound < 1) return damaged("cut short: the pattern table holds no pattern");
  // The same header field leads to effects in version 4 and to pulses in versions 1 and 2.
  // Otherwise both counts stay 0, which switches their phases off.
  if (extraAt > 0 && base + extraAt < size) {
    if (song.Version == 4) song.EffectTable = base + extraAt, song.Effects = int32_t((size - song.EffectTable) / 8);
    if (song.Version == 1 || song.Version == 2)
      song.PulseTable = base + extraAt, song.Pulses = int32_t((size - song.PulseTable) / 4);
  }
  return true;
}

// The voice table holds nine words pointing to the order lists, then nine bytes of base volume. A
// list opens with the voice's speed, and its orders follow. A voice with no list, or with one that
// has no room for a first order, counts as ended from the start, so it does not hold up the end of
// the song.
void SetUpD00Voices(TD00Song& song) {
  for (int32_t v = 0; v < D00Voices; ++v) {
    TD00Voice& voice = song.Voices[size_t(v)];
    const int64_t w = song.WordAt(song.VoiceTable + 2 * v);
    const int64_t at = int64_t(song.Base) + w;
    if (w != 0 && int64_t(song.File.Size()) >= at + 4) {
      voice.Speed = song.WordAt(at);
      voice.Order = at + 2;
    } else {
      voice.SequenceEnd = voice.Ended = true;
    }
    voice.BaseVolume = song.ByteAt(song.VoiceTable + 18 + v) & 0x7F;
    voice.Volume = voice.BaseVolume;
  }
}

// Phase 1: vibrato, slide and the running special effect.
void D00PitchAndEffects(TD00Song& song, int32_t v) {
  TD00Voice& voice = song.Voices[size_t(v)];
  // The slide gathers apart from Freq, so that a new note can set Freq and still let a slide
  // renewed in its row run on.
  voice.SlideValue += voice.Slide;
  if (voice.VibratoDepth != 0) {
    // The direction turns each time the count runs out, so one swing lasts depth + 1 ticks.
    if (voice.VibratoCount < 1) {
      voice.VibratoCount = voice.VibratoDepth;
      voice.VibratoSpeed = -voice.VibratoSpeed;
    } else {
      --voice.VibratoCount;
    }
    voice.Freq += voice.VibratoSpeed;
  }
  if (voice.Effect == D00None || song.Effects == 0) return;
  // Starting from the played note means that a tick without a new entry can only change the
  // modulator level.
  int32_t n = voice.PlayedNote;
  // An entry with delay d holds for d + 1 ticks before its link is followed. A link of 0xFFFF or
  // past the table stops the effect and leaves the voice as it last sounded.
  if (voice.EffectDelay < 1) {
    const int32_t next = song.WordAt(song.EffectEntry(voice.Effect) + 6);
    if (next == D00None || next >= song.Effects) {
      voice.Effect = D00None;
      return;
    }
    voice.Effect = next;
    const int64_t e = song.EffectEntry(next);
    voice.EffectDelay = song.ByteAt(e + 5);
    voice.Instrument = song.WordAt(e) & 0xFFF;
    if (song.ByteAt(e + 3) != 0xFF) voice.ModulatorVolume = song.ByteAt(e + 3);
    // Offsets count from the song's note and not from the last played one, so they do not add up:
    // with note 40 an offset of 12 gives 52 however often the table loops.
    n = int8_t(song.ByteAt(e + 2)) + ((song.WordAt(e) & 0x8000) ? 0 : voice.Note);
    voice.Freq = NoteWord(n);
  } else {
    --voice.EffectDelay;
  }
  // The level wraps within six bits instead of stopping at the ends: 62 + 3 gives 1.
  voice.ModulatorVolume = (voice.ModulatorVolume + int8_t(song.ByteAt(song.EffectEntry(voice.Effect) + 4))) & 63;
  if (n == voice.PlayedNote && voice.Instrument == voice.PlayedInstrument) {
    if (voice.ModulatorVolume != voice.LastModulator) song.AddEvent(v, -1, voice.Instrument, -1, true);
  } else {
    // Tied, so the new pitch or instrument does not strike the voice again.
    song.AddEvent(v, n, voice.Instrument, voice.Volume, true);
    voice.PlayedNote = n;
    voice.PlayedInstrument = voice.Instrument;
  }
}

// Phase 2: the level pulse.
void D00LevelPulse(TD00Song& song, int32_t v) {
  TD00Voice& voice = song.Voices[size_t(v)];
  if (voice.Pulse == D00NoPulse || song.Pulses == 0) return;
  if (voice.PulseTimer >= 1) {
    --voice.PulseTimer;
    return;
  }
  // Byte 12 of the instrument spaces the pulse: a value of 2 lets it step every third tick.
  if (voice.Instrument < song.Instruments) voice.PulseTimer = song.InstrumentByte(voice.Instrument, 12);
  if (voice.EffectDelay < 1) {
    const int32_t next = song.ByteAt(song.PulseEntry(voice.Pulse) + 3) - 1;
    if (next < 0 || next >= song.Pulses) {
      voice.Pulse = D00NoPulse;
      return;
    }
    voice.Pulse = next;
    const int64_t e = song.PulseEntry(next);
    voice.EffectDelay = song.ByteAt(e + 2);
    if (song.ByteAt(e) != 0xFF) voice.ModulatorVolume = song.ByteAt(e);
  } else {
    --voice.EffectDelay;
  }
  voice.ModulatorVolume = (voice.ModulatorVolume + int8_t(song.ByteAt(song.PulseEntry(voice.Pulse) + 1))) & 63;
  if (voice.ModulatorVolume != voice.LastModulator) song.AddEvent(v, -1, voice.Instrument, -1, true);
}

// A note word: the note (already transposed or not), its tie and its duration in rows.
void D00Note(TD00Song& song, int32_t v, int32_t n, bool tie, int32_t duration) {
  TD00Voice& voice = song.Voices[size_t(v)];
  // Vibrato and slide carry over into a new note only when a command in the same row set them
  // again; otherwise they stop here.
  if ((voice.RowFlags & 1) == 0) voice.VibratoDepth = 0;
  if ((voice.RowFlags & 2) == 0) voice.Slide = voice.SlideValue = 0;
  voice.Note = n;
  // A struck note starts the chosen effect afresh, and goes on doing so until an instrument
  // command clears it. A tied note lets the running effect continue. From here n may differ from
  // voice.Note, which keeps the song's note for later offsets.
  if (!tie && voice.PendingEffect != D00None && voice.PendingEffect < song.Effects) {
    const int64_t e = song.EffectEntry(voice.PendingEffect);
    if (song.WordAt(e) & 0x8000)
      n = int8_t(song.ByteAt(e + 2));
    else
      n = int8_t(song.ByteAt(e + 2)) + voice.Note;
    voice.Instrument = song.WordAt(e) & 0xFFF;
    voice.ModulatorVolume =
        song.ByteAt(e + 3) != 0xFF ? song.ByteAt(e + 3) : song.InstrumentByte(voice.Instrument, 7) & 63;
    voice.Effect = voice.PendingEffect;
    voice.EffectDelay = song.ByteAt(e + 5);
  }
  if (!tie && voice.PulseStart != D00NoPulse && voice.PulseStart < song.Pulses && voice.Instrument < song.Instruments) {
    const int64_t e = song.PulseEntry(voice.PulseStart);
    voice.Pulse = voice.PulseStart;
    voice.EffectDelay = song.ByteAt(e + 2);
    voice.PulseTimer = song.InstrumentByte(voice.Instrument, 12);
    voice.ModulatorVolume = song.ByteAt(e) != 0xFF ? song.ByteAt(e) : song.InstrumentByte(voice.Instrument, 7) & 63;
  }
  // This has to follow the effect and pulse set-up, because the event takes its note, instrument
  // and modulator level from what they left.
  song.AddEvent(v, n, voice.Instrument, voice.Volume, tie);
  if (!tie) voice.Key = true;
  voice.PlayedNote = n;
  voice.PlayedInstrument = voice.Instrument;
  voice.Freq = NoteWord(n);
  // The rows to wait after this one: a duration of 3 makes the note last four rows.
  voice.RowsLeft = duration;
}

// PlayedNote is kept, so a released voice still gets slides and effect steps.
void D00KeyOffWord(TD00Song& song, int32_t v, int32_t rows) {
  song.AddEvent(v, enNoteOff, 0, -1, false);
  song.Voices[size_t(v)].Key = false;
  song.Voices[size_t(v)].RowsLeft = rows;
}

// A command word; true when it ends the row's reading.
bool D00Command(TD00Song& song, int32_t v, int32_t command, int32_t p) {
  TD00Voice& voice = song.Voices[size_t(v)];
  switch (command) {
    // Strikes the last played note again with instrument 0.
    case 6: {
      TD00Event& e = voice.PlayedNote >= 0 ? song.AddEvent(v, voice.PlayedNote, 0, -1, false)
                                           : song.AddEvent(v, -1, 0, -1, false);
      e.Strike = voice.PlayedNote < 0;
      voice.Key = true;
      voice.PlayedInstrument = 0;
      // AddEvent has just set OurWord to the plain note, while the voice may have slid away from
      // it. The gap goes into this same event, since a separate slide would be dropped at the
      // struck note's cell. With the note at 4673 and a slide of 20 so far, d is 20.
      const int32_t d = std::clamp(((voice.Freq + voice.SlideValue) & 0xFFFF) - voice.OurWord, -255, 255);
      if (d != 0) {
        e.Slide = int16_t(d);
        voice.OurWord += d;
      }
      voice.RowsLeft = p;
      return true;
    }
    case 7:
      voice.VibratoSpeed = p & 0xFF;
      voice.VibratoDepth = (p >> 8) & 15;
      // Half the depth, so that the first swing is short and the pitch moves around the note.
      // Parameter 0x40C means speed 12, depth 4, count 2: the pitch climbs to +24, falls for five
      // ticks to −36 and climbs back to +24.
      voice.VibratoCount = (p >> 9) & 7;
      voice.RowFlags |= 1;
      break;
    case 8:
      if (song.Version == 0) voice.Duration0 = p;
      break;
    case 9:
      // These are attenuations, so the voice's base volume adds to the command's and the sum stops
      // at 63, the quietest: 40 over a base of 30 gives 63.
      voice.Volume = (p & 63) + voice.BaseVolume;
      if (voice.Volume > 62) voice.Volume = 63;
      song.AddEvent(v, -1, voice.Instrument, voice.Volume, true);
      break;
    case 11:
      if (song.Version == 4) voice.PendingEffect = p;
      break;
    case 12:
      // Choosing an instrument drops the effect, so within a row an effect command takes hold only
      // after the instrument command.
      voice.PendingEffect = voice.Effect = D00None;
      voice.Instrument = p;
      voice.ModulatorVolume = song.InstrumentByte(p, 7) & 63;
      voice.PulseStart = voice.Pulse = D00NoPulse;
      if ((song.Version == 1 || song.Version == 2) && p < song.Instruments && song.InstrumentByte(p, 11) != 0)
        voice.PulseStart = song.InstrumentByte(p, 11) - 1;
      break;
    case 13:
      voice.Slide = p;
      voice.RowFlags |= 2;
      break;
    case 14:
      voice.Slide = -p;
      voice.RowFlags |= 2;
      break;
    default: break;
  }
  return false;
}

// Resolves the order entry at the voice's order position into its pattern; false ends the voice.
bool D00ReadOrder(TD00Song& song, TD00Voice& voice, int32_t& loopJumps) {
  for (;;) {
    if (voice.Order < 0) return false;
    const int64_t at = voice.Order + 2 * int64_t(voice.OrderPosition);
    if (!song.WordInside(at)) return false;
    int32_t word = song.WordAt(at);
    if (word == 0xFFFE) return false;
    if (word == 0xFFFF) {
      voice.SequenceEnd = true;
      if (!song.WordInside(at + 2) || ++loopJumps >= D00MaxLoopJumps) return false;
      voice.OrderPosition = song.WordAt(at + 2);
      continue;
    }
    if (word >= 0x9000) {
      voice.Speed = word & 0xFF;
      word = voice.OrderPosition == 0 ? 0 : song.WordAt(at - 2);
      ++voice.OrderPosition;
    } else if (word >= 0x8000) {
      // Bit 0x100 is the sign: 0x800C transposes up by 12, 0x810C down by 12. The pattern number
      // follows in the next word.
      voice.Transpose = (word & 0x100) ? -(word & 0xFF) : (word & 0xFF);
      ++voice.OrderPosition;
      word = song.WordAt(at + 2);
    }
    if (word >= song.PatternBound) return false;
    const int64_t pattern = int64_t(song.Base) + song.WordAt(song.PatternTable + 2 * int64_t(word));
    if (pattern + 2 > int64_t(song.File.Size())) return false;
    voice.Pattern = pattern;
    voice.RowFlags = 0;
    return true;
  }
}

// Phase 3 for one voice: words are read until a note word was handled or the voice ends.
void D00RowStep(TD00Song& song, int32_t v) {
  TD00Voice& voice = song.Voices[size_t(v)];
  if (voice.RowsLeft > 0) {
    --voice.RowsLeft;
    return;
  }
  if (voice.Ended) return;
  int32_t loopJumps = 0;
  const auto end = [&] { voice.SequenceEnd = voice.Ended = true; };
  // The order entry is resolved again at every row, which also clears RowFlags; PatternPosition
  // remembers the place within the pattern.
  if (!D00ReadOrder(song, voice, loopJumps)) return end();
  // Each pass reads one word; a pattern holds at most one word per two bytes of the file, and
  // every order entry is passed at most once per loop jump.
  for (int64_t guard = 0; guard < int64_t(song.File.Size()) * (D00MaxLoopJumps + 1) + 16; ++guard) {
    // Past the budget every voice ends where it stands.
    if (++song.WordReads > D00MaxWordReads) {
      for (TD00Voice& each : song.Voices) each.SequenceEnd = each.Ended = true;
      return;
    }
    // Version 0 notes carry no duration, so the value last set by command 8 applies. It is loaded
    // before each word, so a command 8 already counts for the note behind it.
    if (song.Version == 0) voice.RowsLeft = voice.Duration0;
    const int64_t at = voice.Pattern + 2 * int64_t(voice.PatternPosition);
    const int32_t word = song.WordAt(at);
    ++voice.PatternPosition;
    // The end mark or the end of the file: reading goes on at the start of the next order's
    // pattern, still within this row.
    if (word == 0xFFFF || !song.WordInside(at)) {
      voice.PatternPosition = 0;
      ++voice.OrderPosition;
      if (!D00ReadOrder(song, voice, loopJumps)) return end();
      continue;
    }
    const int32_t high = word >> 8, n = word & 0xFF;
    if (song.Version == 0) {
      if (word >= 0x1000) {
        if (D00Command(song, v, word >> 12, word & 0xFFF)) return;
        continue;
      }
      if (n == 0) {
        D00KeyOffWord(song, v, voice.RowsLeft);
      } else if (n != 128 && n != 126) {
        // The high byte selects the kind of note: 0 struck, 1 tied, both transposed; above 1 it is
        // struck without transposition.
        D00Note(song, v, high <= 1 ? n + voice.Transpose : n, high == 1, voice.RowsLeft);
      }
      return;
    }
    if (word >= 0x4000) {
      if (D00Command(song, v, word >> 12, word & 0xFFF)) return;
      continue;
    }
    // Later versions pack the tie (0x20) and the duration into the high byte. Word 0x2330 is note
    // 48 plus the transposition, tied, with three more rows to wait. Low bytes above 128 are notes
    // that ignore the transposition, and 126 just lets the voice sound on.
    if (n == 126) {
      voice.RowsLeft = high;
    } else if (n == 0 || n == 128) {
      D00KeyOffWord(song, v, high);
    } else {
      D00Note(song, v, n <= 128 ? n + voice.Transpose : n - 128, (high & 0x20) != 0, high & ~0x20);
    }
    return;
  }
  end();
}

void D00Sequencer(TD00Song& song, int32_t v) {
  TD00Voice& voice = song.Voices[size_t(v)];
  // Up to version 2 the speed is a countdown: speed 5 gives a row every 6 ticks.
  if (song.Version <= 2) {
    if (voice.Delay != 0) {
      --voice.Delay;
      return;
    }
    if (voice.Speed == 0) {
      voice.SequenceEnd = true;
      return;
    }
    voice.Delay = voice.Speed;
  } else {
    // Here the speed is added on every tick and each 128 gathered makes a row: speed 32 gives one
    // every 4 ticks. The remainder is kept, so uneven speeds hold their average.
    if (voice.Delay <= 127) {
      voice.Delay += voice.Speed;
      return;
    }
    if (voice.Speed == 0) {
      voice.SequenceEnd = true;
      return;
    }
    voice.Delay = (voice.Delay & 127) + voice.Speed;
  }
  D00RowStep(song, v);
}

// Runs the tick loop, each phase over all voices before the next. The sequencer comes after
// effects and pulses, so what a note starts first advances on the following tick. The slides come
// last, when every other event of the tick has moved OurWord.
void RunD00(TD00Song& song) {
  for (song.Tick = 0;; ++song.Tick) {
    for (TD00Voice& voice : song.Voices) voice.StruckThisTick = false, voice.SavedWord = -1;
    for (int32_t v = 0; v < D00Voices; ++v) D00PitchAndEffects(song, v);
    for (int32_t v = 0; v < D00Voices; ++v) D00LevelPulse(song, v);
    for (int32_t v = 0; v < D00Voices; ++v) D00Sequencer(song, v);
    for (int32_t v = 0; v < D00Voices; ++v) {
      const TD00Voice& voice = song.Voices[size_t(v)];
      if (voice.Key || voice.PlayedNote >= 0) song.AddSlideEvent(v, voice.Freq + voice.SlideValue - voice.OurWord);
    }
    song.LastTick = song.Tick;
    // The song ends when each voice has stopped or jumped back at least once, so the longest order
    // list decides its length.
    const bool allEnded =
        std::all_of(song.Voices.begin(), song.Voices.end(), [](const TD00Voice& voice) { return voice.SequenceEnd; });
    if (allEnded || song.Tick == D00LastTick) break;
  }
}

bool VolumeFree(const TEnginePatternNote& cell) { return cell.VolumeCommand == evcNone; }

// A slide of at most 255 either way in the volume column.
void PutVolumeSlide(TEnginePatternNote& cell, int32_t s) {
  if (std::abs(s) <= 63) {
    cell.VolumeCommand = evcOPL3FrequencySlide;
    cell.Volume = uint8_t(s > 0 ? 0x80 + s : 0xC0 - s);
  } else {
    cell.VolumeCommand = s > 0 ? evcOPL3WideSlideFineUp : evcOPL3WideSlideFineDown;
    cell.Volume = uint8_t(std::abs(s) & 0xFF);
  }
}

// What was last written for each voice, so that tied notes do not repeat an unchanged instrument
// or volume.
struct TD00Grid {
  std::array<int32_t, D00Voices> LastInstrument, LastVolume;
  int32_t Instruments = 0;
  TD00Grid() {
    LastInstrument.fill(-1);
    LastVolume.fill(-1);
  }
  bool Imported(int32_t instrument) const { return instrument >= 0 && instrument < Instruments; }
};

// Merges one event into a cell that earlier events of the same row may already have filled. Events
// must arrive in the order they were recorded, since both the merging and the grid's memory depend
// on it.
void LayD00Event(TD00Grid& grid, TEnginePatternNote& cell, const TD00Event& e) {
  const int32_t v = e.Voice;
  const bool noteOrOff = e.Note >= 0;
  if (cell.Note != 0) {
    const bool onlySlide = !noteOrOff && !e.Tie && !e.Strike && e.Instrument < 0 && e.Volume < 0 && e.Modulator < 0 &&
                           e.Slide != 0 && std::abs(e.Slide) <= 255;
    // A struck note or key-off replaces a tied note already in the cell. Otherwise the first note
    // stays and later events are dropped, except a small slide that still fits the volume column.
    if (noteOrOff && !e.Tie && cell.Effect == eeOPL3TonePortamento) {
      cell = AdlibEmptyCell();
    } else {
      if (onlySlide && (cell.Note == enNoteOff || cell.Effect == eeOPL3TonePortamento) && VolumeFree(cell))
        PutVolumeSlide(cell, e.Slide);
      return;
    }
  }
  if (e.Strike) {
    if (grid.Imported(e.Instrument)) {
      cell.Instrument = uint8_t(e.Instrument + 1);
      grid.LastInstrument[size_t(v)] = e.Instrument;
    }
    cell.Effect = eeOPL3Strike;
    cell.EffectParameter = 0;
  } else if (e.Note == enNoteOff) {
    cell.Note = enNoteOff;
  } else if (e.Note >= 0) {
    // The new note brings its own modulator level, so one left by an earlier event of the row is
    // cleared first.
    if (!e.Tie && e.Modulator >= 0) {
      if (cell.Effect == eeOPL3ModulatorLevel) cell.Effect = cell.EffectParameter = 0;
      if (cell.VolumeCommand == evcOPL3ModulatorLevel) cell.VolumeCommand = evcNone, cell.Volume = 0;
    }
    // Cell notes start at 1, as 0 means an empty cell: D00 note 48 becomes 61.
    cell.Note = uint8_t(std::clamp(e.Note + 13, 1, 120));
    if (grid.Imported(e.Instrument) && (!e.Tie || e.Instrument != grid.LastInstrument[size_t(v)])) {
      cell.Instrument = uint8_t(e.Instrument + 1);
      grid.LastInstrument[size_t(v)] = e.Instrument;
    }
    if (e.Volume >= 0 && (!e.Tie || e.Volume != grid.LastVolume[size_t(v)])) {
      cell.VolumeCommand = evcVolume;
      cell.Volume = uint8_t(63 - e.Volume);
      grid.LastVolume[size_t(v)] = e.Volume;
    }
    if (e.Tie) {
      cell.Effect = eeOPL3TonePortamento;
      cell.EffectParameter = 255;
    }
  } else if (e.Volume >= 0 && VolumeFree(cell)) {
    cell.VolumeCommand = evcVolume;
    cell.Volume = uint8_t(63 - e.Volume);
    grid.LastVolume[size_t(v)] = e.Volume;
  }
  if (e.Modulator >= 0) {
    const int32_t level = e.Modulator;
    // The effect column holds the level as attenuation and the volume column as loudness, so
    // loudness 43 is 20 in the one and 43 in the other.
    const bool already = (cell.Effect == eeOPL3ModulatorLevel && cell.EffectParameter == 63 - level) ||
                         (cell.VolumeCommand == evcOPL3ModulatorLevel && cell.Volume == level);
    // With a slide to come the effect column is left to it.
    if (!already && ((e.Slide != 0 && VolumeFree(cell)) || (cell.Effect != 0 && VolumeFree(cell)))) {
      cell.VolumeCommand = evcOPL3ModulatorLevel, cell.Volume = uint8_t(level);
    } else if (!already && cell.Effect == 0) {
      cell.Effect = eeOPL3ModulatorLevel, cell.EffectParameter = uint16_t(63 - level);
    }
  }
  const int32_t s = e.Slide;
  if (s == 0) return;
  // With the effect column taken, a slide can only use the volume column, and only where no struck
  // note stands in the cell.
  if (cell.Effect != 0) {
    if (VolumeFree(cell) && std::abs(s) <= 255 &&
        (cell.Note == 0 || cell.Note == enNoteOff || cell.Effect == eeOPL3TonePortamento))
      PutVolumeSlide(cell, s);
  } else if (std::abs(s) <= 255) {
    cell.Effect = eeOPL3FrequencySlide;
    // A slide of 5 up is 0x205 and of 5 down 0x305.
    cell.EffectParameter = uint16_t(s > 0 ? 0x200 + s : 0x300 - s);
  } else {
    cell.Effect = eeOPL3WideSlide;
    // A slide of 300 up is 0x12C; downward 0x2000 is added, giving 0x212C.
    cell.EffectParameter = uint16_t(s > 0 ? s : 0x2000 - s);
  }
}

}  // namespace

// Reads the header, plays the model through, then builds the song from its events. Nothing in the
// track's song is set up until the model has yielded events over more than one tick.
bool TEngineTrack::LadeD00(TKavoStream& stream) {
  if (stream.Size() > D00MaxFileSize) return false;
  const auto bytes = ReadAdlibFile(stream, D00MinimumSize - 1);
  if (!bytes) return false;
  TD00Song song(*bytes);
  std::string damage;
  if (!ReadD00Header(song, LoadFileName, damage)) return damage.empty() ? false : RefuseDamaged("D00", damage);
  SetUpD00Voices(song);
  RunD00(song);
  if (song.Events.empty() || song.LastTick == 0) {
    const AdlibRecords::TD00Header header = AdlibRecords::TD00Header::Decode(song.File);
    return header.Signed ? RefuseDamaged("D00", "its voices play no note (their orders or patterns point outside the file)")
                                          : false;
  }

  BeginAdlibTrackerSong(*this, D00Voices);
  MaximalBPMFraction = 65535;
  // The number of D00 ticks that share one row, chosen from the song's length; where it is above
  // 1, several events can meet in one cell.
  const int32_t step = AdlibTicksPerRow(song.LastTick);
  const int32_t rowsPerBeat = std::max(64 / step, 1);
  // The song ticks at the D00 timer rate.
  SetAdlibTiming(*this, step, int64_t(song.Timer) * 60 * 65536 / (int64_t(rowsPerBeat) * step), rowsPerBeat);
  VolumeModel = 1;
  NotePitchTable = 1;
  FMLevelScaling = true;
  PitchSlideModel = 4;
  VolumeSlideOnRowTick = true;
  ToneSlideArrivesAtOnce = true;
  LevelScalingCutsDown = true;
  ModulatorScaledLikeCarrier = true;
  // RunD00 records slides for any voice that has played a note, even after its key-off.
  PitchReachesReleasedVoice = true;
  ToneSlideNeverStrikes = true;
  InstrumentKeepsVolume = true;

  for (int32_t i = 0; i < song.Instruments; ++i) {
    const auto b = [&](size_t k) { return song.InstrumentByte(i, k); };
    TEngineInstrument& slot = NewAdlibInstrument(*this, i + 1);
    // Version 0 keeps feedback and connection in two bytes, 3 and 1 becoming 7; the later versions
    // store them already joined.
    const uint8_t connection = song.Version == 0 ? uint8_t(((b(10) << 1) & 15) | (b(11) & 1)) : b(10);
    // The file gives five bytes for the carrier, then five for the modulator; here they alternate,
    // modulator first.
    slot.OPL3Data.Registers = {b(8), b(3), b(7), b(2), b(5), b(0), b(6), b(1), b(9), b(4), connection, 0};
    slot.OPL3Volume = uint8_t(63 - (b(2) & 63));
    slot.OPL3TuningFlag = (b(10) & 1) != 0;  // the modulator follows the channel volume
    // Byte 11 is a fine tune only in version 4: version 0 has the connection there, versions 1 and
    // 2 the pulse number.
    if (song.Version == 4) slot.OPL3FineTune = b(11);
  }
  InstrumentCount = song.Instruments;
  SampleCount = 0;

  // The last tick's row index needs one more to become a count; the second extra row leaves space
  // behind the last event.
  const int32_t patterns = AdlibPatternsForRows(song.LastTick / step + 2);
  LayOutAdlibPatterns(*this, patterns, D00Voices);
  PatternCount = patterns;
  TD00Grid grid;
  grid.Instruments = song.Instruments;
  for (const TD00Event& e : song.Events)
    ChangeAdlibTickCell(*this, e.Tick, step, e.Voice, [&](TEnginePatternNote& cell) { LayD00Event(grid, cell, e); });
  FinishAdlibSong(*this);
  return true;
}
