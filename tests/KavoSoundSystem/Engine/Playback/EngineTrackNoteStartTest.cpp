// Note start: an instrument and a note applied to a voice, as the row work does for a cell. The
// sample, volume, panning, envelopes, period and fade-out the voice gets, and the edge cases of
// note fade, cut and off, empty note-map slots, solo instruments, transposition and portamento.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackNoteStartTestUnit {

namespace {

// Instrument 1 maps every note to sample 1 (1000 frames, volume 200, global volume 32, panning
// 64); instrument mode, with instruments carried to the voices.
struct TNoteSong {
  TEngineTrack Song;
  TEngineChannel* Channel;
  TEngineInstrument* Instrument;
  TEngineSample* Sample;
  TNoteSong() {
    Song.SetTrackChannels(1);
    Song.TrackType = ettIT;
    Song.PlayBehaviour.Clear();
    Song.PlayBehaviour.SetInstrumentsAreCarried(true);
    Song.InstrumentMode = true;
    Song.Samples[1] = std::make_unique<TEngineSample>(1);
    Sample = Song.Samples[1].get();
    Sample->Length = 1000;
    Sample->Volume = 200;
    Sample->GlobalVolume = 32;
    Sample->Panning = 64;
    Sample->PanningActive = true;
    Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    Instrument = Song.Instruments[1].get();
    Instrument->NoteMapper.Samples.fill(1);
    Instrument->GlobalVolume = 64;
    Channel = Song.TrackChannels[0].get();
  }
  // The row work for a cell with instrument 1 and a note.
  void Cell(int32_t note, bool portamento = false, int32_t instrument = 1) {
    Channel->NoteOfCell = static_cast<uint8_t>(note >= 1 && note <= 128 ? note : 0);
    Channel->LastInstrumentNumber = static_cast<uint16_t>(instrument);
    if (instrument != 0) Song.NeuesInstrument(*Channel, instrument, portamento, true, true);
    Song.NewNote(*Channel, note, portamento, true);
  }
};

TEST(EngineTrackNoteStart, InstrumentAndNoteStartTheSample) {
  TNoteSong s;
  s.Instrument->VolumeEnvelope.Active = true;
  s.Channel->SamplePosition = int64_t{77} << 32;
  s.Channel->FadeOutActive = true;
  s.Cell(61);
  const TEngineChannel& c = *s.Channel;
  EXPECT_EQ(c.Instrument, s.Instrument);
  EXPECT_EQ(c.Sample, s.Sample);
  EXPECT_EQ(c.VolumeSample, s.Sample);
  EXPECT_EQ(c.Volume, 200);
  EXPECT_EQ(c.Panning, 64);
  EXPECT_FLOAT_EQ(c.SampleInstrumentVolume, 0.5f * 0.5f);
  EXPECT_EQ(c.SampleLength, 1000);
  EXPECT_EQ(c.SamplePosition, 0);
  EXPECT_EQ(c.Note, 61);
  EXPECT_EQ(c.Period, s.Song.NoteZuPeriode(61, c.FineTune, c.BaseFrequency));
  EXPECT_EQ(c.PortamentoTargetPeriod, c.Period);
  EXPECT_TRUE(c.VolumeEnvelopeOn);
  EXPECT_FALSE(c.PanningEnvelopeOn);
  EXPECT_FALSE(c.FadeOutActive);
  EXPECT_EQ(c.FadeOutVolume, 65536);
  EXPECT_TRUE(c.NoteStartRamp);
  EXPECT_EQ(c.VUMeterMono, 1.0f);
}

// A note of an instrument that brings no sample plays at that instrument's own base frequency; an
// instrument without one leaves the voice's, and a voice without any takes 8363 Hz.
TEST(EngineTrackNoteStart, SampleLessInstrumentGivesItsBaseFrequency) {
  TNoteSong s;
  s.Song.PlayBehaviour.SetInstrumentHasNoSample(true);
  s.Instrument->SampleLessBaseFrequency = 16726;
  s.Cell(61);
  EXPECT_EQ(s.Channel->Sample, nullptr);
  EXPECT_EQ(s.Channel->BaseFrequency, 16726);
  EXPECT_EQ(s.Channel->Period, s.Song.NoteZuPeriode(61, 0, 16726));
  EXPECT_NE(s.Channel->Period, s.Song.NoteZuPeriode(61, 0, 8363));

  s.Instrument->SampleLessBaseFrequency = 0;
  s.Cell(61);
  EXPECT_EQ(s.Channel->BaseFrequency, 16726);
  s.Channel->BaseFrequency = 0;
  s.Cell(61);
  EXPECT_EQ(s.Channel->BaseFrequency, 8363);
}

TEST(EngineTrackNoteStart, NoteFadeCutAndOff) {
  struct TCase {
    const char* Name;
    int32_t Note;
    bool InvalidNoteFades, CutKeepsVolume, InstrumentMode;
    bool Released, Fading;
    int32_t FadeOutVolume, Volume;
  };
  const std::vector<TCase> cases = {
      {"off", 255, false, false, true, true, true, 65536, 200},
      {"fade without the IT rule is an off", 130, false, false, true, true, true, 65536, 200},
      {"fade with the IT rule only fades", 130, true, false, true, false, true, 65536, 200},
      {"fade with the IT rule in sample mode does nothing", 130, true, false, false, false, false, 65536, 200},
      {"cut", 254, false, false, true, true, true, 0, 0},
      {"cut in instrument mode zeroes the volume even when cuts keep it", 254, false, true, true, true, true, 0, 0},
      {"cut in sample mode keeps the volume when cuts keep it", 254, false, true, false, true, true, 0, 200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNoteSong s;
    s.Cell(61);
    s.Song.InstrumentMode = c.InstrumentMode;
    s.Song.PlayBehaviour.SetITInvalidNoteFades(c.InvalidNoteFades);
    s.Song.PlayBehaviour.SetITNoteCutKeepsVolume(c.CutKeepsVolume);
    s.Song.NewNote(*s.Channel, c.Note, false, true);
    EXPECT_EQ(s.Channel->KeyReleased, c.Released);
    EXPECT_EQ(s.Channel->FadeOutActive, c.Fading);
    EXPECT_EQ(s.Channel->FadeOutVolume, c.FadeOutVolume);
    EXPECT_EQ(s.Channel->Volume, c.Volume);
    EXPECT_EQ(s.Channel->Note, 61);  // the playing note stays
  }
}

TEST(EngineTrackNoteStart, InstrumentNumbersAndMapSlots) {
  {
    SCOPED_TRACE("instrument 512 and above are ignored");
    TNoteSong s;
    s.Channel->Volume = 17;
    for (int32_t number : {512, 513, 65535, -1}) {
      EXPECT_TRUE(s.Song.NeuesInstrument(*s.Channel, number, false, true, true));
      EXPECT_EQ(s.Channel->Volume, 17);
      EXPECT_EQ(s.Channel->Instrument, nullptr);
    }
  }
  {
    SCOPED_TRACE("an empty map slot plays nothing and keeps the instrument");
    TNoteSong s;
    s.Instrument->NoteMapper.Samples[40 - 1] = 0;
    s.Cell(40);
    EXPECT_EQ(s.Channel->Sample, nullptr);
    EXPECT_EQ(s.Channel->SampleLength, 0);
    EXPECT_EQ(s.Channel->Instrument, nullptr);  // no sample and no MIDI: the instrument goes too
    TNoteSong m;
    m.Instrument->NoteMapper.Samples[40 - 1] = 0;
    m.Instrument->MIDIChannel = 3;
    m.Cell(40);
    EXPECT_EQ(m.Channel->Instrument, m.Instrument);
    EXPECT_EQ(m.Channel->Sample, nullptr);
  }
  {
    SCOPED_TRACE("with the IT empty-slot rule the instrument is cleared at once");
    TNoteSong s;
    s.Song.PlayBehaviour.SetITEmptyNoteMapSlot(true);
    s.Instrument->NoteMapper.Samples[40 - 1] = 0;
    s.Channel->Volume = 17;
    s.Channel->NoteOfCell = 40;
    s.Song.NeuesInstrument(*s.Channel, 1, false, true, true);
    EXPECT_EQ(s.Channel->Instrument, nullptr);
    EXPECT_EQ(s.Channel->Volume, 17);
  }
  {
    SCOPED_TRACE("a solo instrument makes other instruments' notes note-offs");
    TNoteSong s;
    s.Cell(61);
    s.Song.SoloInstrument = 2;
    s.Song.NewNote(*s.Channel, 62, false, true);
    EXPECT_TRUE(s.Channel->KeyReleased);
    EXPECT_EQ(s.Channel->Note, 61);
  }
}

TEST(EngineTrackNoteStart, Transposition) {
  struct TCase {
    int32_t Transpose, Note, Expected;
  };
  for (const TCase& c : std::vector<TCase>{{-24, 20, 12}, {12, 119, 131}, {0, 61, 61}, {3, 61, 64}}) {
    SCOPED_TRACE(c.Note);
    TNoteSong s;
    s.Song.PlayBehaviour.SetMODNoteIsTransposed(true);
    s.Sample->Transpose = c.Transpose;
    s.Cell(c.Note);
    EXPECT_EQ(s.Channel->Note, c.Expected);
  }
}

// Fast Tracker 2 plays a note beside an instrument number that names no instrument as an empty
// sample's, untransposed, and a tone portamento's target given then stays untransposed; an
// instrument with a sample brings its transpose back. Left transposed by the sample played before,
// ft2_invalid_porta_target.xm's portamento went a semitone past the one its other channel plays.
TEST(EngineTrackNoteStart, FastTracker2InvalidInstrumentIsNotTransposed) {
  TNoteSong s;
  s.Song.PlayBehaviour.SetFT2SampleTransposeFromSample(true);
  s.Song.PlayBehaviour.SetMODNoteIsTransposed(true);
  s.Song.PlayBehaviour.SetFT2PortaTargetNoReset(true);
  s.Sample->Transpose = 1;
  s.Cell(49);
  EXPECT_EQ(s.Channel->Note, 50);
  s.Cell(49, false, 7);  // no instrument 7
  EXPECT_EQ(s.Channel->Note, 49);
  s.Cell(54, true, 0);
  EXPECT_EQ(s.Channel->PortamentoTargetPeriod, s.Song.NoteZuPeriode(54, s.Channel->FineTune, s.Channel->BaseFrequency));
  s.Cell(49);
  EXPECT_EQ(s.Channel->Note, 50);
  EXPECT_EQ(s.Channel->PortamentoTargetPeriod, s.Song.NoteZuPeriode(54, s.Channel->FineTune, s.Channel->BaseFrequency));
}

// A tone-portamento note keeps the playing position and period; only a voice without a sample
// (and without the Scream Tracker rule) starts its sample.
TEST(EngineTrackNoteStart, PortamentoKeepsTheSamplePosition) {
  TNoteSong s;
  s.Cell(61);
  const int32_t period = s.Channel->Period;
  s.Channel->SamplePosition = int64_t{500} << 32;
  s.Channel->SampleStep = int64_t{1} << 32;
  s.Cell(73, true);
  EXPECT_EQ(s.Channel->SamplePosition, int64_t{500} << 32);
  EXPECT_EQ(s.Channel->Period, period);
  EXPECT_EQ(s.Channel->PortamentoTargetPeriod, s.Song.NoteZuPeriode(73, 0, s.Channel->BaseFrequency));

  for (bool st3 : {false, true}) {
    TNoteSong e;
    e.Song.PlayBehaviour.SetST3PortaSampleChange(st3);
    e.Channel->SampleStep = int64_t{1} << 32;
    e.Channel->Period = 4000;
    e.Channel->SamplePosition = int64_t{500} << 32;
    e.Song.NewNote(*e.Channel, 61, true, true);
    EXPECT_EQ(e.Channel->Sample, nullptr);  // no instrument applied: the voice has no sample
    e.Channel->Sample = e.Sample;
    e.Channel->SampleLength = 0;
    e.Song.NewNote(*e.Channel, 61, true, true);
    EXPECT_EQ(e.Channel->SamplePosition == 0, !st3) << st3;
  }
}

// A voice whose position lies past the new sample's end: to the loop start, or to 0.
TEST(EngineTrackNoteStart, PositionPastTheNewSampleEnd) {
  struct TCase {
    const char* Name;
    bool ToLoop, ToStart;
    int64_t Expected;
  };
  const std::vector<TCase> cases = {
      {"to the loop start", true, false, int64_t{100} << 32},
      {"to the start", false, true, 0},
      {"left alone", false, false, (int64_t{5000} << 32) + 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNoteSong s;
    s.Sample->Loop = true;
    s.Sample->LoopStart = 100;
    s.Sample->LoopEnd = 800;
    s.Song.PlayBehaviour.SetMODPositionPastEndToLoop(c.ToLoop);
    s.Song.PlayBehaviour.SetITPositionPastEndToStart(c.ToStart);
    s.Channel->SamplePosition = (int64_t{5000} << 32) + 7;
    s.Channel->NoteOfCell = 61;
    s.Song.NeuesInstrument(*s.Channel, 1, false, true, true);
    EXPECT_EQ(s.Channel->SampleLength, 800);
    EXPECT_EQ(s.Channel->SamplePosition, c.Expected);
  }
}

// Swings drawn at note start: swing 100 gives −127..128, swing 0 gives 0.
TEST(EngineTrackNoteStart, Swings) {
  TNoteSong s;
  s.Song.PlayBehaviour.SetITSwingBehaviour(true);
  s.Instrument->VolumeEnvelope.Swing = 100;
  s.Instrument->PanningEnvelope.Swing = 0;
  int32_t low = 1000, high = -1000;
  for (int i = 0; i < 2000; ++i) {
    s.Cell(61);
    low = std::min(low, s.Channel->VolumeSwing);
    high = std::max(high, s.Channel->VolumeSwing);
    EXPECT_EQ(s.Channel->PanningSwing, 0);
  }
  EXPECT_GE(low, -127);
  EXPECT_LE(high, 128);
  EXPECT_LT(low, -100);
  EXPECT_GT(high, 100);
}

}  // namespace

}  // namespace engineTrackNoteStartTestUnit
