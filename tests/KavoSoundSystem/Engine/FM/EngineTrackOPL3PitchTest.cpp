// The FM driver's pitch on every tick: the engine's frequency of a track turned into the voice's
// block and F-number (against the chip's own frequency formula worked out here), and the
// registers that the arpeggio and the tone portamento leave in the register log.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineTrack.h"
#include "OPL3LoggedSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3PitchTestUnit {

using namespace opl3fixture;

namespace {

// The block/F-number word of a note of the AdLib table: block = octave − 1 from C-1 on.
int32_t TableWord(int32_t note) {
  const int32_t c = note - 1;
  return ((c / 12 - 1) << 10) | OPL3NotePitchTables[0][static_cast<size_t>(c % 12)];
}

// The chip plays block b and F-number F at F × 49716 Hz / 2^(20 − b); the lowest block that
// holds a frequency gives the finest F-number.
void ChipBlockAndFNumber(double milliHertz, int32_t& block, int32_t& fNumber) {
  const double hertz = milliHertz / 1000.0;
  for (block = 0; block < 7; ++block)
    if (hertz * std::ldexp(1.0, 20 - block) / 49716.0 <= 1023.0) break;
  fNumber = static_cast<int32_t>(std::lround(hertz * std::ldexp(1.0, 20 - block) / 49716.0));
  if (fNumber > 1023) fNumber = 1023;
}

// One track on chip voice 0 with a laid-out, keyed voice, for calling the frequency stage alone.
struct TVoiceTrack {
  TEngineTrack Song;
  TEngineChannel* Channel = nullptr;
  TEngineInstrument* Instrument = nullptr;
  TVoiceTrack() {
    Song.SetTrackChannels(1);
    Song.PlayBehaviour.SetValue(pbfChipIsPlayed, true);
    Channel = Song.TrackChannels[0].get();
    Instrument = &AddInstrument(Song, 1, TwoOpBytes);
    Channel->Instrument = Instrument;
    Channel->OPL3Voice = 1;
    Channel->IsOPL3Voice = true;
    Channel->MixFrequency = 8363;
    Channel->BaseFrequency = 8363;
    Song.OPL3ChannelInfos[0].KeyOn = 1;
  }
  std::pair<int32_t, int32_t> Run(int64_t milliHertz) {
    Channel->OPL3FrequencyMilliHertz = milliHertz;
    Song.ProcessOPL3Frequency(*Channel);
    return {Song.OPL3ChannelInfos[0].Block, Song.OPL3ChannelInfos[0].FNumber};
  }
};

TEST(EngineTrackOPL3Pitch, FrequencyOfATrackPlayedInPeriodsBecomesBlockAndFNumber) {
  // Exact pitch: the lowest block that holds the frequency, the nearest F-number in it.
  for (const int64_t milliHertz : {int64_t{1000}, int64_t{48503}, int64_t{48504}, int64_t{130812}, int64_t{261625}, int64_t{440000}, int64_t{1046502}, int64_t{3000000},
                                   int64_t{6208431}}) {
    TVoiceTrack t;
    int32_t block = 0, fNumber = 0;
    ChipBlockAndFNumber(static_cast<double>(milliHertz), block, fNumber);
    EXPECT_EQ(t.Run(milliHertz), std::make_pair(block, fNumber)) << milliHertz;
  }
  // From 6208432 mHz on the chip's top: block 7, F-number 1023.
  for (const int64_t milliHertz : {int64_t{6208432}, int64_t{99999999}, int64_t{1} << 50}) {
    TVoiceTrack t;
    EXPECT_EQ(t.Run(milliHertz), std::make_pair(7, 1023)) << milliHertz;
  }
  // Without the frequency in mHz the sample rate stands in: 8363 Hz is middle C, 261.625 Hz.
  TVoiceTrack t;
  t.Channel->OPL3FrequencyMilliHertz = 0;
  t.Song.ProcessOPL3Frequency(*t.Channel);
  int32_t block = 0, fNumber = 0;
  ChipBlockAndFNumber(261625.0, block, fNumber);
  EXPECT_EQ(t.Song.OPL3ChannelInfos[0].Block, block);
  EXPECT_EQ(t.Song.OPL3ChannelInfos[0].FNumber, fNumber);
}

TEST(EngineTrackOPL3Pitch, FrequencyStageEdgeCases) {
  struct Case {
    const char* Name;
    bool AdlibTuned, KeyOn, ReachesReleased;
    int32_t Note, Word, FineShift;
    int64_t MilliHertz;
    int32_t Block, FNumber;  // −1: the shadow keeps what it had (block 1, F-number 1)
  };
  const Case cases[] = {
      // An AdLib-tuned track without a note word: the exact F-number of C, 345, in the AdLib
      // window becomes the AdLib table's 343.
      {"exact C becomes the AdLib C", true, true, false, 0, 0x157, 0, 261625, 4, 343},
      // With a note, the word's F-number follows the engine's pitch over the note's own pitch:
      // at the note's pitch exactly the word itself.
      {"the word at the note's pitch", true, true, false, 61, (4 << 10) | 500, 0, 261625, 4, 500},
      {"the word an octave up", true, true, false, 61, (4 << 10) | 500, 0, 523250, 5, 500},
      {"keyed off, no pitch for a released voice", false, false, false, 0, 0, 0, 261625, -1, -1},
      {"keyed off, pitch reaches a released voice", false, false, true, 0, 0, 0, 261625, 3, 690},
      {"a fine tune shift", false, true, false, 0, 0, 5, 261625, 3, 695},
      {"a fine tune shift stops at 1023", false, true, false, 0, 0, 1000, 261625, 3, 1023},
  };
  for (const Case& c : cases) {
    TVoiceTrack t;
    t.Instrument->OPL3AdlibTuning = c.AdlibTuned;
    t.Song.PitchReachesReleasedVoice = c.ReachesReleased;
    t.Song.OPL3ChannelInfos[0].KeyOn = c.KeyOn ? 1 : 0;
    t.Song.OPL3ChannelInfos[0].Block = 1;
    t.Song.OPL3ChannelInfos[0].FNumber = 1;
    t.Channel->OPL3Note = c.Note;
    t.Channel->FM.Word = c.Word;
    t.Channel->OPL3FineTuneShift = c.FineShift;
    const auto [block, fNumber] = t.Run(c.MilliHertz);
    EXPECT_EQ(block, c.Block < 0 ? 1 : c.Block) << c.Name;
    EXPECT_EQ(fNumber, c.FNumber < 0 ? 1 : c.FNumber) << c.Name;
  }
}

TEST(EngineTrackOPL3Pitch, FrequencyWritesOnlyWhatChanged) {
  TVoiceTrack t;
  t.Song.OPL3LogStart();
  t.Run(261625);
  t.Run(261625);
  t.Channel->FM.Muted = true;  // a muted frequency writes word 0
  t.Run(261625);
  std::vector<std::pair<uint16_t, uint8_t>> got;
  for (int32_t i = 0; i < t.Song.OPL3LogCount; ++i)
    got.emplace_back(t.Song.OPL3LogEntries[static_cast<size_t>(i)].Register,
                     t.Song.OPL3LogEntries[static_cast<size_t>(i)].Value);
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {
      {0xA0, 690 & 0xFF}, {0xB0, 0x20 | (3 << 2) | (690 >> 8)}, {0xA0, 0}, {0xB0, 0x20}};
  EXPECT_EQ(got, expected);
}

// An AdLib-tuned instrument on voice 0, instruments carried from the row to the track.
TLoggedSong WordSong(int32_t rows, int32_t speed) {
  TLoggedSong logged(1);
  TEngineTrack& song = *logged.Song;
  song.PlayBehaviour.SetValue(pbfInstrumentsAreCarried, true);
  song.Patterns[0]->Vergroessern(rows, 1);
  song.InitialSpeed = speed;
  AddInstrument(song, 1, TwoOpBytes).OPL3AdlibTuning = true;
  return logged;
}

// The word the voice ends each tick of row 'row' on, from the log's A0/B0 writes (−1: none).
std::vector<int32_t> WordsOfTicks(const std::vector<TWrite>& writes, int32_t row, int32_t ticks) {
  std::vector<int32_t> words(static_cast<size_t>(ticks), -1);
  int32_t low = -1;
  for (const TWrite& w : writes) {
    if (w.Row != row || w.Tick < 0 || w.Tick >= ticks) continue;
    if (w.Register == 0xA0) low = w.Value;
    if (w.Register == 0xB0 && (w.Value & 0x20) != 0 && low >= 0)
      words[static_cast<size_t>(w.Tick)] = ((w.Value & 0x1F) << 8) | low;
  }
  return words;
}

TEST(EngineTrackOPL3Pitch, ArpeggioCyclesTheVoiceThroughItsNotes) {
  TLoggedSong logged = WordSong(2, 3);
  TEnginePatternNote cell = Note(49, 1);  // C-4
  cell.Effect = eeOPL3Arpeggio;
  cell.EffectParameter = 0x37;
  logged.Song->Patterns[0]->SetzeNote(0, 0, cell);
  const std::vector<TWrite> writes = logged.Play(3);
  const std::vector<int32_t> expected = {TableWord(49), TableWord(52), TableWord(56)};  // C-4, D#-4, G-4
  EXPECT_EQ(WordsOfTicks(writes, 0, 3), expected);
}

TEST(EngineTrackOPL3Pitch, TonePortamentoReachesItsTargetWordAndStays) {
  TLoggedSong logged = WordSong(8, 16);
  TEngineTrack& song = *logged.Song;
  song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));  // C-4
  TEnginePatternNote slide = Note(73, 0);          // towards C-6, two octaves up
  slide.Effect = eeOPL3TonePortamento;
  slide.EffectParameter = 8;
  song.Patterns[0]->SetzeNote(1, 0, slide);
  TEnginePatternNote more = Note(0, 0);
  more.Effect = eeOPL3TonePortamento;
  for (int32_t row = 2; row < 8; ++row) song.Patterns[0]->SetzeNote(row, 0, more);
  const std::vector<TWrite> writes = logged.Play(8 * 16);
  // The keyed words, in order: they only rise, end on the target and stay there.
  std::vector<int32_t> words;
  for (int32_t row = 1; row < 8; ++row)
    for (int32_t word : WordsOfTicks(writes, row, 16))
      if (word >= 0) words.push_back(word & 0x1FFF);
  ASSERT_FALSE(words.empty());
  const int32_t target = TableWord(73);
  EXPECT_EQ(words.back(), target);
  for (size_t i = 1; i < words.size(); ++i) EXPECT_GT(words[i], words[i - 1]) << i;
  // The note of the sliding row never strikes: no key-off on row 1.
  for (const TWrite& w : writes) EXPECT_FALSE(w.Row == 1 && w.Register == 0xB0 && (w.Value & 0x20) == 0);
}

TEST(EngineTrackOPL3Pitch, WalkingVibratoWalksTheWordAndComesBack) {
  TVoiceTrack t;
  t.Instrument->OPL3AdlibTuning = true;
  t.Song.FirstTick = false;
  const int32_t start = TableWord(61);
  t.Channel->FM.Word = start;
  std::vector<int32_t> words;
  // Speed 1, depth 14: a full cycle is 64 steps; the word rises first, falls below, comes back.
  for (int32_t i = 0; i < 64; ++i) {
    t.Song.OPL3ClassicVibrato(*t.Channel, 0x1E, false);
    words.push_back(t.Channel->FM.Word);
  }
  EXPECT_GT(*std::max_element(words.begin(), words.end()), start);
  EXPECT_LT(*std::min_element(words.begin(), words.end()), start);
  EXPECT_EQ(words.back(), start);
  // Depth 0 or no word: nothing moves.
  t.Channel->FM.Word = 0;
  t.Song.OPL3ClassicVibrato(*t.Channel, 0x1E, false);
  EXPECT_EQ(t.Channel->FM.Word, 0);
}

TEST(EngineTrackOPL3Pitch, RunningSlideGoesOnPastItsRowAndDeferredSlideWaitsForTheNext) {
  {
    TVoiceTrack t;
    t.Instrument->OPL3AdlibTuning = true;
    t.Song.RunningCommandsRunOn = true;
    const int32_t start = TableWord(61);
    t.Channel->FM.Word = start;
    struct Tick {
      bool RowTick;
      uint16_t Effect;
      int32_t Word;
    };
    // A slide up by 4 on a row, two rows without a command, then effect 265 ends it.
    const Tick ticks[] = {{true, eeOPL3FrequencySlide, start + 4}, {false, eeOPL3FrequencySlide, start + 8},
                          {true, 0, start + 12},
                          {false, 0, start + 16},
                          {true, eeOPL3EndRunning, start + 16},
                          {false, eeOPL3EndRunning, start + 16}};
    for (const Tick& tick : ticks) {
      t.Song.FirstTick = tick.RowTick;
      t.Channel->CurrentEffectCell = tick.Effect;
      t.Channel->CurrentParameterCell = tick.Effect == eeOPL3FrequencySlide ? 4 : 0;
      t.Song.ProcessOPL3RunningCommands(*t.Channel);
      if (tick.Effect != 0) t.Song.OPL3EffectCommand(*t.Channel, tick.Effect, t.Channel->CurrentParameterCell,
                                                     t.Channel->CurrentParameterCell);
      EXPECT_EQ(t.Channel->FM.Word, tick.Word);
    }
  }
  {
    TVoiceTrack t;
    t.Instrument->OPL3AdlibTuning = true;
    t.Song.SlideStepsFromPreviousRow = true;
    const int32_t start = TableWord(61);
    t.Channel->FM.Word = start;
    t.Song.FirstTick = true;
    t.Song.OPL3FrequencySlide(*t.Channel, 4, true, false, -1);
    EXPECT_EQ(t.Channel->FM.Word, start);  // the row tick's step waits
    t.Song.FirstTick = false;
    t.Song.OPL3FrequencySlide(*t.Channel, 4, true, false, -1);
    EXPECT_EQ(t.Channel->FM.Word, start + 4);
    t.Song.FirstTick = true;  // the next row tick carries out the waiting step
    t.Song.ProcessOPL3DeferredCommands(*t.Channel);
    EXPECT_EQ(t.Channel->FM.Word, start + 8);
    EXPECT_FALSE(t.Channel->FM.DeferredSlideOn);
  }
}

TEST(EngineTrackOPL3Pitch, OutOfRangeStateStaysOnTheChip) {
  // Whatever the macro, the effects or a damaged song leave in the track's fields, the voice
  // gets a block 0..7 and an F-number 0..1023 (the sanitizers watch the arithmetic).
  const int32_t extremes[] = {INT32_MIN / 2, -100000, -1, 0, 1, 97, 121, 255, 0x1FFF, 0xFFFF, INT32_MAX / 2};
  for (const bool adlib : {false, true}) {
    for (const int32_t x : extremes) {
      TVoiceTrack t;
      t.Instrument->OPL3AdlibTuning = adlib;
      t.Channel->OPL3Note = std::clamp(x, 0, 200);
      t.Channel->FM.Word = x & 0xFFFF;
      t.Channel->FM.ArpeggioFixedNote = x;
      t.Channel->FM.ArpeggioSemitones = x;
      t.Channel->FM.VibratoOffset = x;
      t.Channel->FM.MacroFineOffset = x;
      t.Channel->FM.ArpeggioOffset = x % 1000;
      t.Channel->FM.ArpeggioOffsetActive = true;
      t.Channel->FM.VibratoOn = true;
      t.Channel->OPL3FineTuneShift = std::clamp(x, -1023, 1023);
      for (const int32_t model : {0, 1, 2, 3, 4}) {
        t.Song.PitchSlideModel = model;
        t.Run(x < 0 ? 1 : int64_t{x} * 1000);
        EXPECT_LE(t.Song.OPL3ChannelInfos[0].Block, 7);
        EXPECT_LE(t.Song.OPL3ChannelInfos[0].FNumber, 1023);
      }
    }
  }
}

}  // namespace

}  // namespace engineTrackOPL3PitchTestUnit
