/*
 * Pins down what a song looks like after play start and after the various resets. The usual path
 * is to build a fresh TEngineTrack, set its Initial values, masks or channel settings, spoil some
 * running fields, call PlayInit or a reset, and read the public fields back. PlayInit loads tempo,
 * volume and position anew, while the narrower resets leave tempo and position alone. The random
 * seed is state held inside the song, so the number of draws since the last restart decides the
 * next value. Settings have to be in place before the call that copies them into the channels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackResetTestUnit {

namespace {

// Advances the song's seed by count steps, so two calls give equal lists only if the seed was put
// back in between.
std::vector<int32_t> Draws(TEngineTrack& song, int count) {
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(song.WaveRandom());
  return values;
}

}  // namespace

TEST(EngineTrackReset, PlayInitTakesTheStartValues) {
  TEngineTrack song;
  song.InitialSpeed = 4;
  song.InitialBPM = 300;  // above the song's maximum of 255
  song.InitialBPMFraction = 0x4000;
  song.InitialGlobalVolume = 200;
  song.InitialTempoRowsPerBeat = 8;
  song.InitialNoteResetsFilter = true;
  song.RepeatCount = 2;
  song.InitialNoteSelect = 1;
  song.InitialMacroSpeedup = 3;
  // From here on the running fields get values that differ from the expected start values, so a
  // field PlayInit forgets to set shows up below.
  song.FMGlobalVolume = 10;
  song.CurrentRow = 9;
  song.NextRow = 9;
  song.SongEnded = true;
  song.OrderVisits[5] = 3;
  song.PlayTime = 1234;
  song.PeakChannelCount = 7;

  song.PlayInit();
  EXPECT_EQ(song.Speed, 4);
  EXPECT_EQ(song.TempoTicks, 4);
  EXPECT_EQ(song.BPM, 255);
  EXPECT_EQ(song.BPMFraction, 0x4000);
  EXPECT_EQ(song.TempoRowsPerBeat, 8);
  EXPECT_TRUE(song.NoteResetsFilter);
  EXPECT_EQ(song.GlobalVolume, 200);
  // The ramp works on a 0 to 1 scale: 200 / 256 = 0.78125. Current and target agree, so playback
  // starts at full level without gliding there.
  EXPECT_FLOAT_EQ(song.GlobalVolumeRampCurrent, 200.0f / 256.0f);
  EXPECT_FLOAT_EQ(song.GlobalVolumeRampTarget, 200.0f / 256.0f);
  EXPECT_TRUE(song.GlobalVolumeRampJump);
  EXPECT_EQ(song.RepeatsLeft, 2);
  EXPECT_EQ(song.NoteSelect, 1);
  EXPECT_EQ(song.MacroSpeedup, 3);
  EXPECT_EQ(song.FMGlobalVolume, 63);
  // The first tick ends the row before the first one at once.
  EXPECT_EQ(song.TickCounter, 4);
  EXPECT_EQ(song.RowTick, 4);
  EXPECT_EQ(song.FourTickPhase, 3);
  EXPECT_EQ(song.CurrentRow, 0);
  EXPECT_EQ(song.NextRow, 0);
  EXPECT_FALSE(song.SongEnded);
  EXPECT_EQ(song.OrderVisits[5], 0);
  EXPECT_EQ(song.PlayTime, 0);
  EXPECT_EQ(song.PeakChannelCount, 0);
}

// The ramp length grows roughly with the rate, lasting about 1.45 ms: 64 / 44100 and 70 / 48000
// seconds are nearly the same time. At low rates it stops shrinking at 8, which is why 5000 and 1
// share a result.
TEST(EngineTrackReset, VolumeRampLengthFollowsTheMixRate) {
  struct Case {
    int32_t Rate, Length;
  };
  const Case cases[] = {{44100, 64}, {48000, 70}, {8000, 11}, {5000, 8}, {1, 8}};
  for (const Case& c : cases) {
    TEngineTrack song;
    // The rate goes in first, because the length is expected to match it once PlayInit has run.
    song.SetMixFrequenz(c.Rate);
    song.PlayInit();
    EXPECT_EQ(song.VolumeRampLength, c.Length) << c.Rate;
  }
}

// Counterpart to the PlayInit test: these five calls may run in mid-song, so they must not move
// the play position or undo tempo changes made by the song.
TEST(EngineTrackReset, ResetsLeaveTempoAndPosition) {
  const std::vector<std::pair<std::string, std::function<void(TEngineTrack&)>>> resets = {
      {"Reset", [](TEngineTrack& s) { s.Reset(); }},
      {"ForceReset", [](TEngineTrack& s) { s.ForceReset(); }},
      {"ReinitReset", [](TEngineTrack& s) { s.ReinitReset(); }},
      {"SoftReset", [](TEngineTrack& s) { s.SoftReset(); }},
      {"DynamicChannelReset", [](TEngineTrack& s) { s.DynamicChannelReset(); }},
  };
  // Each reset gets a song of its own, so one reset cannot hide what another changed; the name
  // goes into the failure message.
  for (const auto& [name, reset] : resets) {
    TEngineTrack song;
    // Speed and BPM differ from a new song's 6 and 125, so a reset that wrote the defaults back
    // would be noticed.
    song.Speed = 3;
    song.BPM = 140;
    song.TempoRowsPerBeat = 2;
    song.TempoTicks = 5;
    song.RepeatsLeft = 4;
    song.PlayTime = 99;
    song.CurrentOrder = 7;
    song.NextOrder = 8;
    song.CurrentPattern = 9;
    reset(song);
    EXPECT_EQ(song.Speed, 3) << name;
    EXPECT_EQ(song.BPM, 140) << name;
    EXPECT_EQ(song.TempoRowsPerBeat, 2) << name;
    EXPECT_EQ(song.TempoTicks, 5) << name;
    EXPECT_EQ(song.RepeatsLeft, 4) << name;
    EXPECT_EQ(song.PlayTime, 99) << name;
    EXPECT_EQ(song.CurrentOrder, 7) << name;
    EXPECT_EQ(song.NextOrder, 8) << name;
    EXPECT_EQ(song.CurrentPattern, 9) << name;
  }
}

// The same song must sound the same on each run, so the sequence has to start over with these four
// calls.
TEST(EngineTrackReset, WaveRandomRestartsWithEveryReset) {
  TEngineTrack song;
  song.PlayInit();
  const std::vector<int32_t> first = Draws(song, 2000);
  // Seven bits less 64 give the range: 0 − 64 = −64 up to 127 − 64 = 63.
  for (int32_t value : first) {
    ASSERT_GE(value, -64);
    ASSERT_LE(value, 63);
  }
  // Guards against a generator that is stuck, which would pass both the range check and the repeat
  // check.
  EXPECT_NE(first[0], first[1]);
  const std::vector<std::function<void(TEngineTrack&)>> restarts = {
      [](TEngineTrack& s) { s.PlayInit(); }, [](TEngineTrack& s) { s.PlayReinit(); },
      [](TEngineTrack& s) { s.Reset(); }, [](TEngineTrack& s) { s.ForceReset(); }};
  for (const auto& restart : restarts) {
    // The seed is 2000 steps past its start here, so equal lists mean that the call itself
    // restored it.
    restart(song);
    EXPECT_EQ(Draws(song, 2000), first);
  }
  // Starts over and draws once, so that RandomSeed holds exactly the state after the first step.
  song.Reset();
  song.WaveRandom();
  // The first step from $1234ABCD: s ^= s << 13 gives $874D0BCD, s ^= s >> 17 gives $874D486B,
  // s ^= s << 5 gives $6EE4450B; ($6E and $7F) − 64 = 46.
  EXPECT_EQ(first[0], 46);
  EXPECT_EQ(song.RandomSeed, 0x6EE4450Bu) << "one draw after the last restart";
}

// The masks hold one bit for each track, bit 0 for track 0. With 40 tracks the test also covers
// those beyond the 32 bits, which must come out unlocked rather than wrap round to bit 0.
TEST(EngineTrackReset, TrackFMStartSwitches) {
  TEngineTrack song;
  song.SetTrackChannels(40);
  song.VolumeLockMask = 0xFFFFFFFFu;
  song.PeakLockMask = 0x2u;
  song.FMPanningLock = 1;
  // Stores i + 1, so no entry is 0 and a track that reads its neighbour's entry is caught. Tracks
  // from 20 on have no entry to take and expect 0.
  for (size_t i = 0; i < song.VolumeSlideTypeOfTrack.size(); ++i)
    song.VolumeSlideTypeOfTrack[i] = static_cast<uint8_t>(i + 1);
  // Stale state from earlier playing, which PlayInit has to clear.
  song.TrackChannels[3]->OPL3MacroReleaseLoop = true;
  song.PlayInit();
  for (size_t i = 0; i < 40; ++i) {
    const TEngineChannel& channel = *song.TrackChannels[i];
    EXPECT_EQ(channel.OPL3VolumeLock, i < 32) << i;
    EXPECT_EQ(channel.OPL3PeakLock, i == 1) << i;
    EXPECT_FALSE(channel.OPL3PairVolumeLock) << i;
    EXPECT_TRUE(channel.OPL3PanningLock) << i;
    EXPECT_EQ(channel.OPL3VolumeSlideOperators, i < 20 ? i + 1 : 0u) << i;
  }
  EXPECT_FALSE(song.TrackChannels[3]->OPL3MacroReleaseLoop);

  // Reset sets the same switches; ForceReset leaves them.
  song.VolumeLockMask = 0;
  // ForceReset has to come before Reset: the lock is still set from PlayInit, and Reset would
  // already have cleared it from the emptied mask.
  song.ForceReset();
  EXPECT_TRUE(song.TrackChannels[0]->OPL3VolumeLock);
  song.Reset();
  EXPECT_FALSE(song.TrackChannels[0]->OPL3VolumeLock);
}

TEST(EngineTrackReset, StartInstrumentsFromTheTracks) {
  TEngineTrack song;
  for (int i = 1; i <= 3; ++i) {
    song.Instruments[static_cast<size_t>(i)] = std::make_unique<TEngineInstrument>(i);
    // Volumes of 10, 20 and 30 tell the instruments apart. The channel volume checked below is
    // four times as large, so instrument 2 gives 20 × 4 = 80.
    song.Instruments[static_cast<size_t>(i)]->OPL3Volume = static_cast<uint8_t>(10 * i);
  }
  song.StartInstrumentFromTrack = true;

  // In this mode all tracks share instrument 1, whatever their number.
  song.StartInstrumentIsFirst = true;
  song.PlayInit();
  for (const auto& channel : song.TrackChannels) EXPECT_EQ(channel->OPL3DefaultInstrument, song.Instruments[1].get());

  // The first mode is switched off before the second is tried. Laid out, track i takes instrument
  // i + 1, since slot numbers start at 1.
  song.StartInstrumentIsFirst = false;
  song.StartInstrumentIsLaidOut = true;
  song.PlayInit();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(song.TrackChannels[i]->OPL3DefaultInstrument, song.Instruments[i + 1].get()) << i;
    EXPECT_EQ(song.TrackChannels[i]->Instrument, song.Instruments[i + 1].get()) << i;
    EXPECT_EQ(song.TrackChannels[i]->Volume, static_cast<int32_t>(40 * (i + 1))) << i;
  }
  // Track 3 names the empty slot 4.
  EXPECT_EQ(song.TrackChannels[3]->OPL3DefaultInstrument, nullptr);
  // The first PlayInit had given this track instrument 1 as its default, so the null pointers also
  // show that a later start drops the old link.
  EXPECT_EQ(song.TrackChannels[3]->Instrument, nullptr);
  EXPECT_EQ(song.TrackChannels[3]->Volume, 0);
}

// Needs both options together: a period of its own is given only if the tracks name their start
// instruments and ArpeggioWithoutNote is set.
TEST(EngineTrackReset, ArpeggioWithoutNoteStartsTracksAtNoteTwelve) {
  TEngineTrack song;
  song.StartInstrumentFromTrack = true;
  song.PlayInit();
  EXPECT_EQ(song.TrackChannels[0]->Period, 0);
  song.ArpeggioWithoutNote = true;
  song.PlayInit();
  const int32_t expected = song.NoteZuPeriode(12, 0, 8363);
  // If the conversion returned 0, the loop below would also pass for tracks that were never given
  // a period.
  EXPECT_GT(expected, 0);
  for (const auto& channel : song.TrackChannels) EXPECT_EQ(channel->Period, expected);
  // Without start instruments from the tracks the option does nothing.
  song.StartInstrumentFromTrack = false;
  // ArpeggioWithoutNote is still on, so a period of 0 comes from the other option alone, and the
  // earlier period has been cleared.
  song.PlayInit();
  EXPECT_EQ(song.TrackChannels[0]->Period, 0);
}

TEST(EngineTrackReset, ChannelsTakeTheirSettings) {
  TEngineTrack song;
  // Creates the drum channel and its settings entry; DrumChannelSettings is empty in a new song,
  // so index 0 exists only after this call.
  song.SetMaxDrumChannels(1);
  song.ChannelSettings[1].Volume = 40;
  song.ChannelSettings[1].Panning = 10;
  song.ChannelSettings[1].Mute = true;
  song.DrumChannelSettings[0].Volume = 30;
  song.DrumChannelSettings[0].Panning = 200;
  song.DrumChannelSettings[0].Mute = true;
  song.DrumChannelSettings[0].OPL3Voice = 4;
  song.PlayInit();
  EXPECT_EQ(song.TrackChannels[1]->Volume, 40);
  EXPECT_FLOAT_EQ(song.TrackChannels[1]->ChannelVolume, 40.0f);
  EXPECT_EQ(song.TrackChannels[1]->Panning, 10);
  EXPECT_TRUE(song.TrackChannels[1]->Muted);
  // At play start a drum channel takes volume, panning, plug-in and FM voice, not its mute.
  const TEngineChannel& drum = *song.DrumChannels[0];
  EXPECT_EQ(drum.Volume, 30);
  EXPECT_EQ(drum.Panning, 200);
  EXPECT_EQ(drum.OPL3Voice, 4);
  EXPECT_FALSE(drum.Muted);
  // The drum channel has no settings for these two, so they show the start values of the filter.
  EXPECT_FLOAT_EQ(drum.TargetCutoff, 127.0f);
  EXPECT_FLOAT_EQ(drum.FilterEnvelopeFactor, 256.0f);
  // The full resets give drum channels all of their settings.
  song.ForceReset();
  EXPECT_TRUE(song.DrumChannels[0]->Muted);
}

// Used when a sample goes away: a voice that kept the pointer would play freed memory. Background
// voices count as well as tracks.
TEST(EngineTrackReset, SampleResetCutsOnlyItsVoices) {
  TEngineTrack song;
  song.Samples[1] = std::make_unique<TEngineSample>(1);
  song.Samples[2] = std::make_unique<TEngineSample>(2);
  TEngineSample* target = song.Samples[1].get();
  song.ChannelSettings[0].Volume = 50;
  song.TrackChannels[0]->Sample = target;
  song.TrackChannels[0]->Volume = 12;
  song.NNAChannels[5]->Sample = target;
  song.TrackChannels[1]->Sample = song.Samples[2].get();
  song.SampleReset(target);
  EXPECT_EQ(song.TrackChannels[0]->Sample, nullptr);
  // The volume goes from 12 to the channel setting of 50, so the voice is reset to its settings
  // and not merely parted from its sample.
  EXPECT_EQ(song.TrackChannels[0]->Volume, 50);
  EXPECT_EQ(song.NNAChannels[5]->Sample, nullptr);
  EXPECT_EQ(song.TrackChannels[1]->Sample, song.Samples[2].get());
}

// The chip tables refer to instruments by number, the channels by pointer, and the reset has to
// clear both kinds of link. Entry 3 names instrument 5 and must survive.
TEST(EngineTrackReset, InstrumentResetForgetsTheChipLayout) {
  TEngineTrack song;
  song.Instruments[6] = std::make_unique<TEngineInstrument>(6);
  song.OPL3ChannelInfos[2].Instrument = 6;
  song.OPL3ChannelInfos[3].Instrument = 5;
  song.OPL3RhythmInfos[1].Instrument = 6;
  song.TrackChannels[2]->Instrument = song.Instruments[6].get();
  song.InstrumentReset(song.Instruments[6].get());
  EXPECT_EQ(song.OPL3ChannelInfos[2].Instrument, 0);
  EXPECT_EQ(song.OPL3ChannelInfos[3].Instrument, 5);
  EXPECT_EQ(song.OPL3RhythmInfos[1].Instrument, 0);
  EXPECT_EQ(song.TrackChannels[2]->Instrument, nullptr);
  // Number 0 marks an entry without an instrument, so forgetting it must not disturb entries that
  // name a real one.
  song.ForgetOPL3Instrument(0);
  EXPECT_EQ(song.OPL3ChannelInfos[3].Instrument, 5);
}

// The visit counts belong to one order position. Binding them to another has to clear them, or
// rows there would seem to have been played already.
TEST(EngineTrackReset, RowVisitsBindToTheCurrentOrder) {
  TEngineTrack song;
  song.RowVisitCounts[4] = 2;
  song.CurrentOrder = 6;
  song.InitCheckRow();
  EXPECT_EQ(song.RowVisitOrder, 6);
  EXPECT_EQ(song.RowVisitCounts[4], 0);
}

// Shapes are written into a table of 256 entries, with a step and a length beside it. Shape 8 is a
// triangle rising to 8 at entry 16 and falling again over 32 entries.
TEST(EngineTrackReset, VibratoTremoloShapes) {
  TEngineTrack song;
  song.SetOPL3VibTremTable(3);  // no step of its own: the step stays
  song.OPL3VibTremStep = 9;
  song.SetOPL3VibTremTable(8);
  EXPECT_EQ(std::vector<int32_t>(song.OPL3VibTremTable.begin(), song.OPL3VibTremTable.begin() + 9),
            (std::vector<int32_t>{0, 0, 1, 2, 2, 2, 3, 4, 4}));  // 0.5, 1.5 and 2.5 round to even
  EXPECT_EQ(song.OPL3VibTremTable[16], 8);
  EXPECT_EQ(song.OPL3VibTremTable[31], 0);  // round(1 × 8 / 16) = round(0.5)
  EXPECT_EQ(song.OPL3VibTremTable[32], 0);
  EXPECT_EQ(song.OPL3VibTremLength, 32);
  EXPECT_EQ(song.OPL3VibTremStep, 9);

  // Here the slope is cut off, not rounded as for shape 8: 255 × 1 / 16 = 15.9 gives 15, and 255 ×
  // 2 / 16 = 31.9 gives 31.
  song.SetOPL3VibTremTable(241);
  EXPECT_EQ(song.OPL3VibTremStep, 2);
  EXPECT_EQ(song.OPL3VibTremLength, 32);
  // A length of 32 fills the 256 entries with eight equal copies, so an index that runs past 31
  // still reads the right value.
  for (size_t copy = 0; copy < 8; ++copy) {
    const size_t base = copy * 32;
    EXPECT_EQ(song.OPL3VibTremTable[base + 0], 0);
    EXPECT_EQ(song.OPL3VibTremTable[base + 1], 15);
    EXPECT_EQ(song.OPL3VibTremTable[base + 2], 31);
    EXPECT_EQ(song.OPL3VibTremTable[base + 16], 255);
    EXPECT_EQ(song.OPL3VibTremTable[base + 31], 15);
  }
  // One triangle spans the whole table: entry 1 is 255 / 128 = 1.99, cut to 1, and the peak lies
  // at 128.
  song.SetOPL3VibTremTable(255);
  EXPECT_EQ(song.OPL3VibTremStep, 4);
  EXPECT_EQ(song.OPL3VibTremLength, 256);
  EXPECT_EQ(song.OPL3VibTremTable[1], 1);
  EXPECT_EQ(song.OPL3VibTremTable[128], 255);

  // Play start goes back to the sine shape; shapes are taken modulo 256.
  song.PlayInit();
  // Half a sine wave fills 32 entries and then repeats. Values are cut, not rounded: entry 1 is
  // 255 × sin(π / 32) = 24.99, stored as 24.
  EXPECT_EQ(song.OPL3VibTremStep, 1);
  EXPECT_EQ(song.OPL3VibTremLength, 32);
  for (size_t i = 0; i < song.OPL3VibTremTable.size(); ++i)
    EXPECT_EQ(song.OPL3VibTremTable[i], static_cast<int32_t>(255.0 * std::sin(3.14159265358979323846 * (i % 32) / 32.0)))
        << i;
  const std::array<int32_t, 256> sine = song.OPL3VibTremTable;
  // Another shape is set in between, so that 256 has to rebuild the sine instead of finding it
  // still there.
  song.SetOPL3VibTremTable(20);
  song.SetOPL3VibTremTable(256);
  EXPECT_EQ(song.OPL3VibTremTable, sine);
}

}  // namespace engineTrackResetTestUnit
