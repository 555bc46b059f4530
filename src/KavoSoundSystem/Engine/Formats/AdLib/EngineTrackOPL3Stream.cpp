// TEngineTrack::LadeOPL3RegisterStrom: a timed stream of OPL2 register writes becomes an editable
// FM song. The writes are replayed against a register image; key-ons of the nine melodic voices
// and of the five rhythm drums become notes with deduplicated two-operator instruments, pitch
// changes of sounding notes become frequency slides, and speed, rows per beat and tempo are chosen
// so that one tick of playback lasts one delay unit of the stream.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"

namespace {

constexpr int64_t MaxRows = 61440;  // 240 patterns of 256 rows
constexpr int32_t DefaultMaxInstruments = 250;
constexpr int32_t CellInstruments = 255;  // the most instruments a cell can name
constexpr int32_t DrumTrackBase = 15;  // the drums play on tracks 15..19
constexpr std::array<int32_t, 9> VoiceOperators{0, 1, 2, 8, 9, 10, 16, 17, 18};  // carrier = +3
// Per drum (bass drum, snare drum, tom tom, cymbal, hi-hat): its bit in 0xBD, its voice, and
// whether its operator is the voice's carrier.
constexpr std::array<uint8_t, 5> DrumBits{0x10, 0x08, 0x04, 0x02, 0x01};
constexpr std::array<int32_t, 5> DrumVoices{6, 7, 8, 8, 7};
constexpr std::array<bool, 5> DrumOnCarrier{false, true, false, true, false};

struct TNoteEvent {
  int64_t Time = 0;
  int32_t Voice = 0;
  int32_t Track = 0;
  int32_t Drum = -1;
  int32_t Note = 0;  // a note, enNoteOff, or 0 for a slide piece
  int32_t Instrument = 0;
  int32_t Volume = -1;
  int32_t FineTune = 0;
  int32_t Slide = 0;
  bool KeyOff = false;
  bool IsSlide = false;
};

struct TStreamInstrument {
  TEngineInstrumentOPL3Data Data;
  int32_t FineTune = 0;
  int32_t Drum = -1;
  uint8_t Sides = 3;  // bit 0 left, bit 1 right
};

struct TNearest {
  int32_t Note = 0;
  int32_t FineTune = 0;
};

// The table note nearest to an F-number at a block; a tie keeps the lowest octave, then semitone.
TNearest NearestNote(int32_t table, int32_t fNumber, int32_t block) {
  const auto& entries = OPL3NotePitchTables[size_t(table)];
  const int64_t pitch = int64_t(fNumber) << block;
  int64_t best = -1;
  TNearest result;
  for (int32_t o = 0; o < 8; ++o)
    for (int32_t s = 0; s < 12; ++s) {
      const int64_t difference = std::llabs(pitch - (int64_t(entries[size_t(s)]) << o));
      if (best < 0 || difference < best) {
        best = difference;
        result.Note = 12 * (o + 1) + s + 1;
        result.FineTune = int32_t((pitch >> o) - entries[size_t(s)]);
      }
    }
  return result;
}

struct TFrequency {
  int32_t FNumber = 0;
  int32_t Block = 0;
};

// The F-number and block a voice has when the instant of the key-on at index ends: later writes of
// the same instant to 0xA0 + voice, and to 0xB0 + voice that keep the key, still count.
TFrequency NoteRegistersAtInstantEnd(const TEngineOPL3StreamEvents& events, size_t index, int32_t voice,
                                     const std::array<uint8_t, 256>& image) {
  uint8_t low = image[size_t(0xA0 + voice)];
  uint8_t high = events[index].Value;
  for (size_t j = index; events[j].Delay == 0 && j + 1 < events.size();) {
    const TEngineOPL3StreamEvent& e = events[++j];
    if (e.Register == 0xA0 + voice) {
      low = e.Value;
    } else if (e.Register == 0xB0 + voice) {
      if ((e.Value & 0x20) == 0) break;
      high = e.Value;
    }
  }
  return {low | ((high & 3) << 8), (high >> 2) & 7};
}

// The register image as the instant of the write at index ends: drivers often write a note's
// levels (its velocity) and other settings after the key-on, and the chip sounds what the instant
// leaves. The image stops early where ends(write) says the struck note has been let go again.
// Empty when that happens in the same instant: the chip never sounds such a strike.
template <class Ends>
std::optional<std::array<uint8_t, 256>> ImageAtInstantEnd(const TEngineOPL3StreamEvents& events, size_t index,
                                                          std::array<uint8_t, 256> image, Ends ends) {
  image[events[index].Register] = events[index].Value;
  for (size_t j = index; events[j].Delay == 0 && j + 1 < events.size();) {
    const TEngineOPL3StreamEvent& e = events[++j];
    if (ends(e)) return std::nullopt;
    image[e.Register] = e.Value;
  }
  return image;
}

int32_t VoicePitch(const std::array<uint8_t, 256>& image, int32_t voice) {
  const int32_t fNumber = image[size_t(0xA0 + voice)] | ((image[size_t(0xB0 + voice)] & 3) << 8);
  return fNumber << ((image[size_t(0xB0 + voice)] >> 2) & 7);
}

bool IsMelodicKeyOn(const TEngineOPL3StreamEvent& e, const std::array<uint8_t, 9>& keys) {
  return e.Register >= 0xB0 && e.Register <= 0xB8 && (e.Value & 0x20) != 0 && keys[size_t(e.Register - 0xB0)] == 0;
}

// The pitch table under which most melodic key-ons land exactly on a table entry. The key-ons are
// counted per F-number and block first: a song strikes few distinct pitches, however long it is.
int32_t ChoosePitchTable(const TEngineOPL3StreamEvents& events) {
  std::vector<int64_t> keyOns(size_t(1) << 13, 0);  // by F-number and block
  std::array<uint8_t, 256> image{};
  std::array<uint8_t, 9> keys{};
  for (size_t i = 0; i < events.size(); ++i) {
    const TEngineOPL3StreamEvent& e = events[i];
    if (e.Register >= 0xB0 && e.Register <= 0xB8) {
      const int32_t v = e.Register - 0xB0;
      if (IsMelodicKeyOn(e, keys)) {
        const TFrequency f = NoteRegistersAtInstantEnd(events, i, v, image);
        ++keyOns[size_t((f.Block << 10) | f.FNumber)];
      }
      keys[size_t(v)] = (e.Value >> 5) & 1;
    }
    image[e.Register] = e.Value;
  }
  int32_t bestTable = 0;
  int64_t bestCount = -1;
  for (int32_t table = 0; table < int32_t(OPL3NotePitchTables.size()); ++table) {
    int64_t exact = 0;
    for (size_t word = 0; word < keyOns.size(); ++word)
      if (keyOns[word] != 0 && NearestNote(table, int32_t(word & 0x3FF), int32_t(word >> 10)).FineTune == 0)
        exact += keyOns[word];
    if (exact > bestCount) {
      bestCount = exact;
      bestTable = table;
    }
  }
  return bestTable;
}

int32_t ChooseRowStep(int64_t totalDelay, int32_t rowStep) {
  int64_t step = rowStep;
  if (step <= 0) {
    step = 4;
    while (step > 1 && totalDelay / (step / 2) + 1 <= MaxRows) step /= 2;
  }
  while (totalDelay / step + 1 > MaxRows) step *= 2;
  return int32_t(step);
}

// The conversion's replay state and its outputs.
class TStreamConverter {
public:
  TStreamConverter(const TEngineOPL3Stream& stream, int32_t table, int32_t step, bool rhythm)
      : Stream(stream), Table(table), Step(step), Rhythm(rhythm),
        MaxInstruments(std::min(stream.MaxInstruments > 0 ? stream.MaxInstruments : DefaultMaxInstruments,
                                CellInstruments)) {}

  void Run();

  std::vector<TNoteEvent> Notes;
  std::vector<TStreamInstrument> Instruments;

private:
  struct TVoice {
    uint8_t Key = 0;
    int32_t Block = 0;
    int32_t FNumber = 0;
    int64_t SlideRest = 0;
    int64_t LastPitch = -1;
  };

  // The instrument number (1-based) of a register set. Once the table is full, the nearest one of
  // the same drum and sides: the fewest other register bytes changed, then the nearest modulator
  // level, fine tune and values of the bytes that differ (a song whose notes scale the modulator
  // by velocity, or bend, makes a set for nearly every note; the last instrument would give its
  // timbre to all that follow).
  int32_t InstrumentOf(const TEngineInstrumentOPL3Data& data, int32_t fineTune, int32_t drum, uint8_t sides) {
    for (size_t i = 0; i < Instruments.size(); ++i)
      if (Instruments[i].FineTune == fineTune && Instruments[i].Drum == drum && Instruments[i].Sides == sides &&
          Instruments[i].Data == data)
        return int32_t(i) + 1;
    if (int32_t(Instruments.size()) < MaxInstruments) {
      Instruments.push_back({data, fineTune, drum, sides});
      return int32_t(Instruments.size());
    }
    constexpr int64_t OtherByte = 1 << 16;
    int64_t bestCost = std::numeric_limits<int64_t>::max();
    size_t best = Instruments.size() - 1;
    for (size_t i = 0; i < Instruments.size(); ++i) {
      const TStreamInstrument& candidate = Instruments[i];
      int64_t cost = (candidate.Drum != drum || candidate.Sides != sides) ? OtherByte * 64 : 0;
      cost += std::abs(candidate.FineTune - fineTune);
      for (size_t b = 0; b < data.Registers.size(); ++b) {
        const int32_t x = candidate.Data.Registers[b], y = data.Registers[b];
        if (b == 2 && (x & 0xC0) == (y & 0xC0))
          cost += std::abs((x & 63) - (y & 63));
        else if (x != y)
          cost += OtherByte + std::abs(x - y);
      }
      if (cost < bestCost) bestCost = cost, best = i;
    }
    return int32_t(best) + 1;
  }

  // The sides a voice sounds on: both, unless the stream's 0xC0 writes choose them.
  uint8_t SidesOf(const std::array<uint8_t, 256>& image, int32_t voice) const {
    return Stream.OPL3Mode ? uint8_t((image[size_t(0xC0 + voice)] >> 4) & 3) : uint8_t(3);
  }

  // The waveform takes the bits the stream's chip reads: our chip runs in OPL3 mode, where an
  // OPL2 song's third bit would choose another waveform.
  void OperatorInto(TEngineInstrumentOPL3Data& data, const std::array<uint8_t, 256>& image, int32_t op,
                    size_t side) const {
    data.Registers[0 + side] = image[size_t(0x20 + op)];
    data.Registers[2 + side] = image[size_t(0x40 + op)];
    data.Registers[4 + side] = image[size_t(0x60 + op)];
    data.Registers[6 + side] = image[size_t(0x80 + op)];
    data.Registers[8 + side] = image[size_t(0xE0 + op)] & (Stream.OPL3Mode ? 7 : 3);
  }

  void DrumKeyOns(size_t index);
  void MelodicKeyOn(size_t index, int32_t voice);
  void AddSlide(int32_t voice, int64_t amount);

  const TEngineOPL3Stream& Stream;
  const int32_t Table;
  const int32_t Step;
  const bool Rhythm;
  const int32_t MaxInstruments;
  std::array<uint8_t, 256> Image{};
  std::array<TVoice, 9> Voices{};
  int64_t Time = 0;
};

void TStreamConverter::DrumKeyOns(size_t index) {
  const uint8_t value = Stream.Events[index].Value;
  for (int32_t d = 0; d < 5; ++d) {
    const uint8_t bit = DrumBits[size_t(d)];
    if ((value & bit) == 0 || (Image[0xBD] & bit) != 0) continue;
    // Drivers that rewrite 0xBD from a base value often clear one drum's bit while striking
    // another: a drum let go within the instant that struck it never sounds.
    const auto image = ImageAtInstantEnd(Stream.Events, index, Image, [bit](const TEngineOPL3StreamEvent& e) {
      return e.Register == 0xBD && (e.Value & bit) == 0;
    });
    if (!image) continue;
    const auto& at = *image;
    const int32_t voice = DrumVoices[size_t(d)];
    const int32_t modulator = VoiceOperators[size_t(voice)];
    const int32_t op = DrumOnCarrier[size_t(d)] ? modulator + 3 : modulator;
    TEngineInstrumentOPL3Data data{};
    OperatorInto(data, at, op, 0);
    // The bass drum is a two-operator voice like a melodic one: its carrier sounds and carries
    // the loudness, its modulator level shapes the sound and stays whole.
    const int32_t loud = d == 0 ? modulator + 3 : op;
    if (d == 0) {
      OperatorInto(data, at, modulator + 3, 1);
      data.Registers[3] &= 0xC0;
    } else {
      data.Registers[2] &= 0xC0;
    }
    data.Registers[10] = at[size_t(0xC0 + voice)] & 15;
    const int32_t fNumber = at[size_t(0xA0 + voice)] | ((at[size_t(0xB0 + voice)] & 3) << 8);
    const TNearest nearest = NearestNote(Table, fNumber, (at[size_t(0xB0 + voice)] >> 2) & 7);
    TNoteEvent note;
    note.Time = Time;
    note.Voice = voice;
    note.Track = DrumTrackBase + d;
    note.Drum = d;
    note.Note = std::clamp(nearest.Note, 1, 120);
    note.Instrument = InstrumentOf(data, nearest.FineTune, d, SidesOf(at, voice));
    note.Volume = 63 - (at[size_t(0x40 + loud)] & 63);
    Notes.push_back(note);
  }
}

void TStreamConverter::MelodicKeyOn(size_t index, int32_t voice) {
  const int32_t modulator = VoiceOperators[size_t(voice)];
  // The voice's settings as the instant leaves them, up to a key-off that ends this note.
  const auto end = ImageAtInstantEnd(Stream.Events, index, Image, [voice](const TEngineOPL3StreamEvent& e) {
    return e.Register == 0xB0 + voice && (e.Value & 0x20) == 0;
  });
  std::array<uint8_t, 256> at = end ? *end : Image;
  if (!end) at[Stream.Events[index].Register] = Stream.Events[index].Value;
  TEngineInstrumentOPL3Data data{};
  OperatorInto(data, at, modulator, 0);
  OperatorInto(data, at, modulator + 3, 1);
  data.Registers[3] &= 0xC0;
  data.Registers[10] = at[size_t(0xC0 + voice)] & 15;
  const TFrequency f = NoteRegistersAtInstantEnd(Stream.Events, index, voice, Image);
  const TNearest nearest = NearestNote(Table, f.FNumber, f.Block);
  TNoteEvent note;
  note.Time = Time;
  note.Voice = voice;
  note.Track = voice;
  note.Note = std::clamp(nearest.Note, 1, 120);
  note.Instrument = InstrumentOf(data, nearest.FineTune, -1, SidesOf(at, voice));
  note.Volume = 63 - (at[size_t(0x43 + modulator)] & 63);
  note.FineTune = nearest.FineTune;
  Notes.push_back(note);

  // The voice follows the pitch the song will play, so that later slides are cut in its units.
  TVoice& v = Voices[size_t(voice)];
  v.Block = std::clamp((note.Note - 1) / 12 - 1, 0, 7);
  v.FNumber = Instruments[size_t(note.Instrument - 1)].FineTune + OPL3NotePitchTables[size_t(Table)][size_t((note.Note - 1) % 12)];
  v.SlideRest = 0;
  v.LastPitch = int64_t(f.FNumber) << f.Block;
}

void TStreamConverter::AddSlide(int32_t voice, int64_t amount) {
  if (amount == 0) return;
  TVoice& v = Voices[size_t(voice)];
  v.SlideRest += amount;
  for (int64_t k = 0;; k += Step) {
    int64_t c = v.SlideRest / (int64_t(1) << v.Block);
    if (c == 0) break;
    c = std::clamp<int64_t>(c, -255, 255);
    v.SlideRest -= c * (int64_t(1) << v.Block);
    TNoteEvent piece;
    piece.Time = Time + k;
    piece.Voice = voice;
    piece.Track = voice;
    piece.Slide = int32_t(c);
    piece.IsSlide = true;
    Notes.push_back(piece);
    v.FNumber += int32_t(c);
    if (v.FNumber >= 1024) {
      if (v.Block < 7) {
        ++v.Block;
        v.FNumber /= 2;
      } else {
        v.FNumber = 1023;
      }
    } else {
      if (v.FNumber < 0) v.FNumber = 0;
      if (v.FNumber < 512 && v.Block > 0) {
        --v.Block;
        v.FNumber *= 2;
      }
    }
  }
}

void TStreamConverter::Run() {
  const TEngineOPL3StreamEvents& events = Stream.Events;
  for (size_t i = 0; i < events.size(); ++i) {
    const TEngineOPL3StreamEvent& e = events[i];
    if (Rhythm && e.Register == 0xBD) DrumKeyOns(i);
    if (e.Register >= 0xB0 && e.Register <= 0xB8) {
      const int32_t voice = e.Register - 0xB0;
      TVoice& v = Voices[size_t(voice)];
      const uint8_t key = (e.Value >> 5) & 1;
      if (key != 0 && v.Key == 0) {
        MelodicKeyOn(i, voice);
      } else if (key == 0 && v.Key != 0) {
        TNoteEvent off;
        off.Time = Time;
        off.Voice = voice;
        off.Track = voice;
        off.Note = enNoteOff;
        off.KeyOff = true;
        Notes.push_back(off);
        v.LastPitch = -1;
      }
      v.Key = key;
    }
    Image[e.Register] = e.Value;
    if (e.Delay != 0 || i + 1 == events.size()) {
      for (int32_t voice = 0; voice < 9; ++voice) {
        TVoice& v = Voices[size_t(voice)];
        if (v.LastPitch == -1 || v.Key == 0) continue;
        const int32_t pitch = VoicePitch(Image, voice);
        AddSlide(voice, pitch - v.LastPitch);
        v.LastPitch = pitch;
      }
    }
    Time += e.Delay;
  }
}

// The cell one row below (row, pattern), or false past the song's last pattern.
bool RowBelow(int32_t& pattern, int32_t& row, int32_t patterns) {
  if (++row == AdlibPatternRows) {
    row = 0;
    ++pattern;
  }
  return pattern < patterns;
}

}  // namespace

bool TEngineTrack::LadeOPL3RegisterStrom(const TEngineOPL3Stream& stream) {
  const TEngineOPL3StreamEvents& events = stream.Events;
  if (events.empty()) return false;
  const int64_t totalDelay = std::max<int64_t>(stream.TotalDelay, 0);
  const int32_t step = ChooseRowStep(totalDelay, stream.RowStep);
  const bool rhythm = std::any_of(events.begin(), events.end(),
                                  [](const TEngineOPL3StreamEvent& e) { return e.Register == 0xBD && (e.Value & 0x20); });
  const int32_t table = ChoosePitchTable(events);
  TStreamConverter converter(stream, table, step, rhythm);
  converter.Run();
  if (converter.Notes.empty() || converter.Instruments.empty()) return false;

  // The song's frame.
  Clear();
  TrackType = ettQXT;
  Name.clear();
  MinimalBPM = 1;
  MaximalBPM = 65535;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  InitialSpeed = step;
  const int64_t rate = std::max(stream.Rate, 1);
  int32_t rowsPerBeat = std::max(64 / step, 1);
  while (rowsPerBeat > 1 && (rate * 60) % (int64_t(rowsPerBeat) * step) != 0) --rowsPerBeat;
  // Very high rates give a tempo above what the song can hold: it is kept at the ceiling.
  InitialBPM = int32_t(std::min<int64_t>(rate * 60 / (int64_t(step) * rowsPerBeat), MaximalBPM));
  InitialBPMFraction = 0;
  if (stream.RateNumerator > 0 && stream.RateDenominator > 0) {
    const int64_t v = int64_t(stream.RateNumerator) * 60 * 65536 / (int64_t(step) * rowsPerBeat * stream.RateDenominator);
    if (v > 0 && v / 65536 <= 0xFFFF) {
      InitialBPM = int32_t(v / 65536);
      InitialBPMFraction = int32_t(v % 65536);
      MaximalBPMFraction = 65535;
    }
  }
  InitialTempoRowsPerBeat = TempoRowsPerBeat = rowsPerBeat;
  Speed = InitialSpeed;
  BPM = InitialBPM;
  BPMFraction = InitialBPMFraction;
  InitialGlobalVolume = GlobalVolume = 256;
  MixingVolume = AdlibMixingVolume;
  Stereo = true;
  NotePitchTable = table;
  VolumeModel = 1;
  PitchSlideModel = 3;
  ArpeggioRunsOn = true;
  RhythmMode = InitialRhythmMode = rhythm;
  RhythmKeysThroughRegister = rhythm;
  const int32_t tracks = rhythm ? 20 : 9;
  SetAdlibTracks(*this, tracks);

  for (size_t i = 0; i < converter.Instruments.size(); ++i) {
    const TStreamInstrument& source = converter.Instruments[i];
    TEngineInstrument& slot = NewAdlibInstrument(*this, int32_t(i + 1));
    slot.OPL3VoiceMode = source.Drum >= 0 ? 2 : 0;
    slot.OPL3RhythmDrum = uint8_t(std::max(source.Drum, 0));
    slot.OPL3Data = source.Data;
    slot.OPL3FineTune = source.FineTune;
    slot.OPL3LeftOutput = (source.Sides & 1) != 0;
    slot.OPL3RightOutput = (source.Sides & 2) != 0;
    const uint8_t level = source.Drum >= 1 ? source.Data.Registers[2] : source.Data.Registers[3];
    slot.OPL3Volume = uint8_t(63 - (level & 63));
  }
  InstrumentCount = int32_t(converter.Instruments.size());
  SampleCount = 0;

  const int32_t patterns = int32_t(std::clamp<int64_t>((totalDelay / step + 1 + AdlibPatternRows - 1) / AdlibPatternRows, 1, TrackSongPatterns));
  LayOutAdlibPatterns(*this, patterns, tracks);

  const auto& notes = converter.Notes;
  for (size_t n = 0; n < notes.size(); ++n) {
    const TNoteEvent& event = notes[n];
    const int64_t absoluteRow = event.Time / step;
    int32_t pattern = int32_t(std::min<int64_t>(absoluteRow / AdlibPatternRows, patterns));
    int32_t row = int32_t(absoluteRow % AdlibPatternRows);
    if (pattern >= patterns || !Patterns[size_t(pattern)]) continue;
    if (event.IsSlide) {
      TEnginePatternNote cell = Patterns[size_t(pattern)]->HoleNote(row, event.Track);
      auto blocked = [](const TEnginePatternNote& c) {
        return c.Note != 0 || (c.Effect != 0 && c.Effect != eeOPL3FrequencySlide);
      };
      bool inside = true;
      for (int32_t moves = 0; moves < 4 && blocked(cell); ++moves) {
        if (!(inside = RowBelow(pattern, row, patterns)) || !Patterns[size_t(pattern)]) break;
        cell = Patterns[size_t(pattern)]->HoleNote(row, event.Track);
      }
      if (!inside || !Patterns[size_t(pattern)] || blocked(cell)) continue;
      int32_t total = event.Slide;
      if (cell.Effect == eeOPL3FrequencySlide)
        total += (cell.EffectParameter & 0x100) ? -(cell.EffectParameter & 0xFF) : (cell.EffectParameter & 0xFF);
      if (total == 0) {
        cell.Effect = 0;
        cell.EffectParameter = 0;
      } else {
        cell.Effect = eeOPL3FrequencySlide;
        cell.EffectParameter = uint16_t(total > 0 ? 0x200 + std::min(total, 255) : 0x300 + std::min(-total, 255));
      }
      Patterns[size_t(pattern)]->SetzeNote(row, event.Track, cell);
      continue;
    }
    const bool isNote = !event.KeyOff;
    if (isNote) {
      bool laterNote = false;
      for (size_t m = n + 1; m < notes.size() && notes[m].Time == event.Time; ++m)
        if (notes[m].Track == event.Track && !notes[m].KeyOff && !notes[m].IsSlide) laterNote = true;
      if (laterNote) continue;
    }
    TEnginePatternNote cell = Patterns[size_t(pattern)]->HoleNote(row, event.Track);
    bool moved = false;
    if (cell.Note != 0) {
      if (isNote && cell.Note == enNoteOff) {
        cell = AdlibEmptyCell();
      } else {
        moved = true;
        if (!RowBelow(pattern, row, patterns) || !Patterns[size_t(pattern)]) continue;
        cell = Patterns[size_t(pattern)]->HoleNote(row, event.Track);
        if (isNote && cell.Note == enNoteOff) cell = AdlibEmptyCell();
        else if (cell.Note != 0) continue;
      }
    }
    cell.Note = uint8_t(event.Note);
    if (isNote) {
      cell.Instrument = uint8_t(event.Instrument);
      cell.VolumeCommand = evcVolume;
      cell.Volume = uint8_t(std::clamp(event.Volume, 0, 63));
    }
    const int64_t tick = event.Time % step;
    if (!moved && tick != 0) {
      // A row step above 16 holds more ticks than the delay can name; late notes stay at its end
      // rather than wrap to the row's start.
      cell.Effect = eeOPL3Extended;
      cell.EffectParameter = uint16_t(0xD0 + std::min<int64_t>(tick, 15));
    }
    Patterns[size_t(pattern)]->SetzeNote(row, event.Track, cell);
  }

  for (const TEngineOPL3StreamRate& change : stream.Rates) {
    if (change.Numerator <= 0 || change.Denominator <= 0 || change.Position < 0) continue;
    const int64_t absoluteRow = change.Position / step;
    if (absoluteRow >= int64_t(patterns) * AdlibPatternRows) continue;
    const int64_t v = int64_t(change.Numerator) * 60 * 65536 / (int64_t(step) * change.Denominator * rowsPerBeat);
    if (v <= 0 || v / 65536 > 0xFFFF) continue;
    TEnginePattern* pattern = Patterns[size_t(absoluteRow / AdlibPatternRows)].get();
    if (pattern == nullptr) continue;
    const int32_t row = int32_t(absoluteRow % AdlibPatternRows);
    int32_t t = 0;
    for (const auto& [effect, parameter] : {std::pair{uint16_t(eeBPM), uint16_t(v / 65536)},
                                            std::pair{uint16_t(eeFractionalBPM), uint16_t(v % 65536)}}) {
      while (t < tracks && pattern->HoleNote(row, t).Effect != 0) ++t;
      if (t == tracks) break;
      TEnginePatternNote cell = pattern->HoleNote(row, t);
      cell.Effect = effect;
      cell.EffectParameter = parameter;
      pattern->SetzeNote(row, t, cell);
    }
  }

  // The song ends where the stream ends: on the last row that the stream's time reaches.
  if (totalDelay > 0) EndAdlibSongAtRow(*this, (totalDelay + step - 1) / step - 1, tracks);

  // The native song's play behaviour, but a note's volume is its carrier's level alone: the
  // modulator of an additive voice keeps the level the stream gave it (its instrument's).
  SetPlayBehaviourFromFormat();
  PlayBehaviour.SetChipAdditiveModulatorKeepsLevel(true);
  PlayBehaviourLoaded = true;

  MinimalPeriod = 112;
  MaximalPeriod = 13696;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsQXT;
  AktualisiereDaten();
  return true;
}
