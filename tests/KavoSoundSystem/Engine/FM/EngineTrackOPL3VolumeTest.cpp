// The FM driver's loudness effects: what an OPL3 volume slide moves under each slide type, and
// the carrier levels that tremor, the multi retrigger and the fade-in leave in the register log.
// The songs use volume model 1, where the carrier's level is 63 minus the loudness, so the log
// shows the loudness directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineTrack.h"
#include "OPL3LoggedSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3VolumeTestUnit {

using namespace opl3fixture;

namespace {

// A track on chip voice 0 whose instrument is laid out, for calling the slides alone.
struct TSlideTrack {
  TEngineTrack Song;
  TEngineChannel* Channel = nullptr;
  TEngineInstrument* Instrument = nullptr;
  explicit TSlideTrack(bool additive) {
    Song.SetTrackChannels(1);
    Song.VolumeModel = 1;
    Channel = Song.TrackChannels[0].get();
    std::array<uint8_t, 12> bytes = TwoOpBytes;  // modulator level 0x10, carrier level 0x05
    bytes[10] = additive ? 0x0B : 0x0A;
    Instrument = &AddInstrument(Song, 1, bytes);
    Channel->Instrument = Instrument;
    Channel->OPL3Voice = 1;
    Channel->IsOPL3Voice = true;
    TEngineOPL3ChannelInfo& info = Song.OPL3ChannelInfos[0];
    info.Data.Registers = bytes;
    info.Data.Registers[2] = 0x40 | 20;  // key-scale bits ride along
  }
  int32_t ModulatorLevel() const { return Song.OPL3ChannelInfos[0].Data.Registers[2] & 63; }
};

TEST(EngineTrackOPL3Volume, SlideTypesMoveTheChannelVolumeAndTheModulator) {
  struct Case {
    const char* Name;
    int32_t Type;
    bool Additive, Up, PeakLock;
    int32_t Amount, Volume, Modulator;
  };
  const Case cases[] = {
      {"0 moves both on an additive voice", 0, true, true, false, 5, 148, 15},
      {"0 leaves an FM voice's modulator", 0, false, true, false, 5, 148, 20},
      {"0 down", 0, true, false, false, 5, 108, 25},
      {"1 moves the volume only", 1, true, true, false, 5, 148, 20},
      {"2 moves the modulator only, even of an FM voice", 2, false, true, false, 5, 128, 15},
      {"3 moves both, even on an FM voice", 3, false, false, false, 5, 108, 25},
      {"up stops at 252 and level 0", 0, true, true, false, 40, 252, 0},
      {"up with the peak lock stops at the instrument's levels", 0, true, true, true, 40, (63 - 5) * 4, 16},
      {"down stops at 0 and level 63", 0, true, false, false, 60, 0, 63},
  };
  for (const Case& c : cases) {
    TSlideTrack t(c.Additive);
    t.Channel->OPL3VolumeSlideOperators = static_cast<uint32_t>(c.Type);
    t.Channel->OPL3PeakLock = c.PeakLock;
    t.Channel->Volume = 128;
    t.Song.SlideOPL3Volume(*t.Channel, c.Amount, c.Up);
    EXPECT_EQ(t.Channel->Volume, c.Volume) << c.Name;
    EXPECT_EQ(t.ModulatorLevel(), c.Modulator) << c.Name;
    EXPECT_EQ(t.Song.OPL3ChannelInfos[0].Data.Registers[2] & 0xC0, 0x40) << c.Name;
  }
  // Outside volume model 1 the modulator stays where it is.
  TSlideTrack t(true);
  t.Song.VolumeModel = 0;
  t.Channel->Volume = 128;
  t.Song.SlideOPL3Volume(*t.Channel, 5, true);
  EXPECT_EQ(t.Channel->Volume, 148);
  EXPECT_EQ(t.ModulatorLevel(), 20);
}

TEST(EngineTrackOPL3Volume, VolumeSlideValues) {
  struct Case {
    const char* Name;
    int32_t Value;
    bool Fine, RowTick;
    int32_t Volume;
  };
  const Case cases[] = {
      {"the up nibble wins", 0x37, false, false, 128 + 12},
      {"down", 0x05, false, false, 128 - 20},
      {"a fine slide on the row tick", 0x20, true, true, 128 + 8},
      {"a fine slide on another tick does nothing", 0x20, true, false, 128},
      {"zero does nothing", 0x00, false, false, 128},
  };
  for (const Case& c : cases) {
    TSlideTrack t(true);
    t.Song.FirstTick = c.RowTick;
    t.Channel->Volume = 128;
    t.Song.OPL3VolumeSlide(*t.Channel, c.Value, c.Fine);
    EXPECT_EQ(t.Channel->Volume, c.Volume) << c.Name;
  }
}

// The second voice of a four-operator pair hands a loudness to the first voice's carrier, in
// volume model 1 with the pair's one volume only, and only between two laid-out melodic voices.
TEST(EngineTrackOPL3Volume, PairCarrierTakesTheSecondVoicesLoudness) {
  struct Case {
    const char* Name;
    std::function<void(TEngineTrack&, TEngineChannel&)> Setup;
    int32_t Carrier;  // the byte written to register 0x43 (voice 0's carrier), −1 none
  };
  auto none = [](TEngineTrack&, TEngineChannel&) {};
  const Case cases[] = {
      // 63 − 40 = 23 under the carrier's key-scale bits 0x40.
      {"written", none, 0x40 | 23},
      // Scaled by the carrier base 5: 63 − ((40 × 58 + 31) div 63) = 63 − 37.
      {"scaled", [](TEngineTrack& s, TEngineChannel&) { s.FMLevelScaling = true; }, 0x40 | 26},
      {"volume model 0", [](TEngineTrack& s, TEngineChannel&) { s.VolumeModel = 0; }, -1},
      {"no pair volume", [](TEngineTrack&, TEngineChannel& c) { c.OPL3PairVolumeLock = false; }, -1},
      {"pair off", [](TEngineTrack& s, TEngineChannel&) { s.OPL3FourOpMask = 0; }, -1},
      {"first voice", [](TEngineTrack&, TEngineChannel& c) { c.OPL3Voice = 1; }, -1},
      {"first not laid out", [](TEngineTrack& s, TEngineChannel&) { s.OPL3ChannelInfos[0].LaidOut = false; }, -1},
      {"second not laid out", [](TEngineTrack& s, TEngineChannel&) { s.OPL3ChannelInfos[3].LaidOut = false; }, -1},
      {"first is a drum", [](TEngineTrack& s, TEngineChannel&) { s.OPL3ChannelInfos[0].Drum = 0; }, -1},
  };
  for (const Case& c : cases) {
    TSlideTrack t(false);
    TEngineTrack& song = t.Song;
    t.Channel->OPL3Voice = 4;  // chip voice 3, the second of the pair 0 and 3
    t.Channel->OPL3PairVolumeLock = true;
    song.OPL3FourOpMask = static_cast<uint8_t>(OPL3FourOpBit(0));
    for (const size_t v : {size_t{0}, size_t{3}}) {
      song.OPL3ChannelInfos[v].LaidOut = true;
      song.OPL3ChannelInfos[v].Data.Registers[3] = 0x45;
      song.OPL3ChannelInfos[v].CarrierBase = 0x05;
      song.OPL3ChannelInfos[v].Volume = 64;
    }
    c.Setup(song, *t.Channel);
    song.OPL3LogStart();
    song.SetOPL3PairCarrier(*t.Channel, 40);
    int32_t written = -1, writes = 0;
    for (int32_t i = 0; i < song.OPL3LogCount; ++i, ++writes)
      if (song.OPL3LogEntries[static_cast<size_t>(i)].Register == 0x43) written = song.OPL3LogEntries[static_cast<size_t>(i)].Value;
    EXPECT_EQ(written, c.Carrier) << c.Name;
    EXPECT_EQ(writes, c.Carrier < 0 ? 0 : 1) << c.Name;
    EXPECT_EQ(song.OPL3ChannelInfos[0].Volume, c.Carrier < 0 ? 64 : 40) << c.Name;
    if (c.Carrier >= 0) EXPECT_EQ(song.OPL3ChannelInfos[0].CarrierLevel, c.Carrier & 63) << c.Name;
    EXPECT_EQ(song.OPL3ChannelInfos[3].Volume, 64) << c.Name;  // the second voice keeps its own
  }
}

// A song in volume model 1 with an additive instrument on voice 0, instruments carried.
TLoggedSong LevelSong(int32_t rows, int32_t speed, int32_t effectTiming) {
  TLoggedSong logged(1);
  TEngineTrack& song = *logged.Song;
  song.PlayBehaviour.SetValue(pbfInstrumentsAreCarried, true);
  song.Patterns[0]->Vergroessern(rows, 1);
  song.InitialSpeed = speed;
  song.VolumeModel = 1;
  song.EffectTiming = effectTiming;
  AddInstrument(song, 1, TwoOpBytes);
  return logged;
}

// The level of voice 0's operator register (0x40 modulator, 0x43 carrier) each tick of a row
// ends on, −1 where none was written.
std::vector<int32_t> LevelOfTicks(const std::vector<TWrite>& writes, int32_t row, int32_t ticks, uint16_t reg) {
  std::vector<int32_t> levels(static_cast<size_t>(ticks), -1);
  for (const TWrite& w : writes)
    if (w.Row == row && w.Tick >= 0 && w.Tick < ticks && w.Register == reg)
      levels[static_cast<size_t>(w.Tick)] = w.Value & 63;
  return levels;
}

std::vector<int32_t> CarrierOfTicks(const std::vector<TWrite>& writes, int32_t row, int32_t ticks) {
  return LevelOfTicks(writes, row, ticks, 0x43);
}

// With the volume reaching the modulator, the engine's volume slide on an FM voice moves the
// modulator by the same steps as the loudness (the carrier follows the loudness itself), held
// within the level range, unless the voice's channel info forbids level slides.
TEST(EngineTrackOPL3Volume, VolumeSlideReachesTheModulatorOfAnFMVoice) {
  struct Case {
    const char* Name;
    uint16_t Slide;
    bool Reaches, Forbidden;
    std::vector<int32_t> Carrier, Modulator;
  };
  // Volume 32: carrier 63 − 32 = 31; the instrument's modulator level is 16 (0x10).
  const Case cases[] = {
      {"up 6 a tick", 0x60, true, false, {31, 25, 19, 13, 7}, {16, 10, 4, 0, 0}},
      {"down 5 a tick", 0x05, true, false, {31, 36, 41, 46, 51}, {16, 21, 26, 31, 36}},
      {"the flag forbids it", 0x60, true, true, {31, 25, 19, 13, 7}, {16, 16, 16, 16, 16}},
      // Nothing but the layout writes an FM voice's modulator then.
      {"without the option", 0x60, false, false, {31, 25, 19, 13, 7}, {16, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    TLoggedSong logged = LevelSong(2, 5, 0);
    TEngineTrack& song = *logged.Song;
    song.VolumeReachesModulator = c.Reaches;
    song.Instruments[1]->OPL3Data.Registers[10] = 0x0A;  // FM connection
    TEnginePatternNote cell = Note(49, 1);
    cell.VolumeCommand = evcVolume;
    cell.Volume = 32;
    cell.Effect = eeVolumeSlide;
    cell.EffectParameter = c.Slide;
    song.Patterns[0]->SetzeNote(0, 0, cell);
    const std::vector<TWrite> writes = logged.Play(5, [&](TEngineTrack& s) {
      if (c.Forbidden) s.OPL3ChannelInfos[0].Flags = OPL3InfoNoLevelSlide;
    });
    EXPECT_EQ(CarrierOfTicks(writes, 0, 5), c.Carrier) << c.Name;
    EXPECT_EQ(LevelOfTicks(writes, 0, 5, 0x40), c.Modulator) << c.Name;
  }
}

// Sliding past the loud end and back: the modulator returns by the steps taken back from level 0,
// like the loudness, not by the steps the slide asked for beyond it.
TEST(EngineTrackOPL3Volume, LevelOffsetStopsAtTheEndsOfTheLevelRange) {
  TSlideTrack t(false);  // modulator level 20
  t.Song.VolumeReachesModulator = true;
  t.Channel->Volume = 0;
  std::vector<int32_t> offsets;
  for (const int32_t p : {0x80, 0x80, 0x80, 0x08, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x40}) {
    t.Song.VolumeSlide(*t.Channel, p, false);
    offsets.push_back(t.Song.OPL3ChannelInfos[0].ModulatorOffset);
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{8, 16, 20, 12, -3, -18, -33, -43, -43, -43, -39}));
}

TEST(EngineTrackOPL3Volume, TremorSoundsTwoTicksAndIsSilentForOne) {
  for (const int32_t effectTiming : {0, 1}) {
    TLoggedSong logged = LevelSong(2, 6, effectTiming);
    TEnginePatternNote cell = Note(49, 1);
    cell.Effect = eeOPL3Tremor;
    cell.EffectParameter = 0x21;
    logged.Song->Patterns[0]->SetzeNote(0, 0, cell);
    const std::vector<TWrite> writes = logged.Play(6);
    const std::vector<int32_t> expected = {0, 0, 63, 0, 0, 63};
    EXPECT_EQ(CarrierOfTicks(writes, 0, 6), expected) << effectTiming;
  }
}

TEST(EngineTrackOPL3Volume, MultiRetriggerRestartsAtFullVolumeEveryFourthTick) {
  TLoggedSong logged = LevelSong(2, 8, 1);
  TEnginePatternNote cell = Note(49, 1);
  cell.VolumeCommand = evcVolume;
  cell.Volume = 32;
  cell.Effect = eeOPL3MultiRetrig;
  cell.EffectParameter = 0x3E;  // every third tick, volume up by 63
  logged.Song->Patterns[0]->SetzeNote(0, 0, cell);
  const std::vector<TWrite> writes = logged.Play(8);
  // Key-offs (0xB0 := 0) after the row tick are the restarts.
  std::vector<int32_t> restarts;
  for (const TWrite& w : writes)
    if (w.Row == 0 && w.Tick > 0 && w.Register == 0xB0 && w.Value == 0) restarts.push_back(w.Tick);
  EXPECT_EQ(restarts, (std::vector<int32_t>{2, 6}));
  const std::vector<int32_t> levels = CarrierOfTicks(writes, 0, 8);
  EXPECT_EQ(levels[0], 63 - 32);
  EXPECT_EQ(levels[1], 63 - 32);
  for (int32_t tick = 2; tick < 8; ++tick) EXPECT_EQ(levels[static_cast<size_t>(tick)], 0) << tick;
}

TEST(EngineTrackOPL3Volume, FadeInOverFortyRowsEndsOnAttenuationTwo) {
  constexpr int32_t Rows = 44;
  TLoggedSong logged = LevelSong(Rows, 1, 0);
  TEnginePatternNote cell = Note(49, 1);
  cell.Effect = eeOPL3FadeIn;
  cell.EffectParameter = 40;
  logged.Song->Patterns[0]->SetzeNote(0, 0, cell);
  const std::vector<TWrite> writes = logged.Play(Rows);
  for (int32_t row = 0; row < Rows; ++row) {
    const int32_t count = 40 - row;  // the count the row tick leaves
    const int32_t expected = count > 31 ? 63 : (count >= 1 ? 2 * count : 2);
    EXPECT_EQ(CarrierOfTicks(writes, row, 1)[0], expected) << row;
  }
  EXPECT_EQ(logged.Song->FadeInRows, 0);
}

TEST(EngineTrackOPL3Volume, RetriggerCountsUpToItsInterval) {
  TSlideTrack t(true);
  t.Channel->Note = 0;  // no note: only the counting and the volume change
  t.Channel->Volume = 0;
  std::vector<int32_t> counters;
  for (int32_t tick = 0; tick < 8; ++tick) {
    t.Song.OPL3RetrigNote(*t.Channel, 0x39, true);  // interval 3, up by 1
    counters.push_back(t.Channel->FM.RetrigCounter);
  }
  EXPECT_EQ(counters, (std::vector<int32_t>{1, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(t.Channel->Volume, 8);  // two restarts, each one step up
}

TEST(EngineTrackOPL3Volume, TremoloOfTheSecondSlotLowersOnlyAtPhaseZero) {
  struct Case {
    int32_t Slot, Lowered, Raised;
  };
  // Speed 4 over the 32-entry sine shape: 64 ticks a cycle, the shape's zero crossings (every
  // 32 phase steps) change nothing.
  const Case cases[] = {{0, 28, 28}, {1, 0, 56}};
  for (const Case& c : cases) {
    TSlideTrack t(true);
    t.Song.PlayBehaviour.SetValue(pbfChipTremolo, true);
    t.Song.SetOPL3VibTremTable(0);
    TEngineChannelOPL3& fm = t.Channel->FM;
    fm.TremoloOn = true;
    fm.TremoloSpeed = 4;
    fm.TremoloDepth = 15;
    fm.TremoloSlot = c.Slot;
    int32_t lowered = 0, raised = 0;
    for (int32_t tick = 0; tick < 64; ++tick) {
      int32_t volume = 128;
      t.Song.ProcessVolumeOPL3Tremolo(volume, *t.Channel);
      EXPECT_EQ(fm.TremoloLevelOffset, (volume - 128) / 4);
      lowered += volume < 128;
      raised += volume > 128;
    }
    EXPECT_EQ(lowered, c.Lowered) << c.Slot;
    EXPECT_EQ(raised, c.Raised) << c.Slot;
  }
}

}  // namespace

}  // namespace engineTrackOPL3VolumeTestUnit
