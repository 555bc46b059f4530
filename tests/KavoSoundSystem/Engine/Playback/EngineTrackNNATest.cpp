// New-note actions: the click-free cut, the four Impulse Tracker actions, the duplicate checks of
// the channel and of its background voices, and the choice of the pool voice (free voices first,
// then the quietest, then the one furthest along its volume envelope).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackNNATestUnit {

namespace {

// One channel that plays instrument 1 (sample 1) on note 49 at full volume, a pool of four voices.
struct TNNASong {
  TEngineTrack Song;
  TEngineChannel* Channel;
  TNNASong() {
    Song.SetTrackChannels(1);
    Song.SetMaxNNAChannels(4);
    Song.PlayBehaviour.Clear();
    Song.PlayBehaviour.SetITNewNoteActions(true);
    Song.InstrumentMode = true;
    for (int i = 1; i <= 2; ++i) {
      Song.Samples[i] = std::make_unique<TEngineSample>(i);
      Song.Samples[i]->Length = 1000;
      Song.Instruments[i] = std::make_unique<TEngineInstrument>(i);
      Song.Instruments[i]->NoteMapper.Samples.fill(static_cast<uint16_t>(i));
    }
    Channel = Song.TrackChannels[0].get();
    Sounding(*Channel, 1, 49);
  }
  void Sounding(TEngineChannel& voice, int instrument, uint8_t note) {
    voice.Instrument = Song.Instruments[instrument].get();
    voice.Sample = voice.VolumeSample = Song.Samples[instrument].get();
    voice.NewNoteAction = voice.Instrument->NewNoteAction;
    voice.Note = note;
    voice.Volume = 256;
    voice.SampleLength = 1000;
    voice.SamplePosition = int64_t{300} << 32;
    voice.FadeOutVolume = 65536;
    voice.CurrentVolumeLeft = voice.CurrentVolumeRight = 0.5f;
  }
  TEngineChannel& Pool(int i) { return *Song.NNAChannels[i]; }
  // Pool voices that hold a sound of the channel.
  int Children() {
    int count = 0;
    for (auto& v : Song.NNAChannels) count += v->SampleLength != 0 && v->ParentVoice == Channel;
    return count;
  }
};

TEST(EngineTrackNNA, ImpulseTrackerActions) {
  struct TCase {
    const char* Name;
    uint8_t Action;
    bool Released, Fading;
    int32_t FadeOutVolume;
  };
  const std::vector<TCase> cases = {
      {"cut", 0, false, true, 0},
      {"continue", 1, false, false, 65536},
      {"off", 2, true, true, 65536},  // no volume envelope: the key-off fades
      {"fade", 3, false, true, 65536},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNNASong s;
    s.Song.Instruments[1]->NewNoteAction = c.Action;
    s.Channel->NewNoteAction = c.Action;
    s.Song.UeberpruefeNNA(*s.Channel, 1, 50, false);
    TEngineChannel& v = s.Pool(0);
    EXPECT_EQ(v.ParentVoice, s.Channel);
    EXPECT_EQ(v.SampleLength, 1000);
    EXPECT_EQ(v.SamplePosition, int64_t{300} << 32);
    EXPECT_EQ(v.KeyReleased, c.Released);
    EXPECT_EQ(v.FadeOutActive, c.Fading);
    EXPECT_EQ(v.FadeOutVolume, c.FadeOutVolume);
    // The channel restarts from nothing but keeps its gains for the new note's ramp.
    EXPECT_EQ(s.Channel->SampleLength, 0);
    EXPECT_EQ(s.Channel->SamplePosition, 0);
    EXPECT_EQ(s.Channel->CurrentVolumeLeft, 0.5f);
    EXPECT_EQ(s.Song.LastNNAChannel, &v);
  }
}

// Without the Impulse Tracker actions, or on a retrigger, the old note only ramps down on a pool
// voice, whatever the instrument's action; a channel whose gains are both 0 hands nothing over.
TEST(EngineTrackNNA, ClickFreeCut) {
  struct TCase {
    const char* Name;
    bool ITActions, Retrigger;
    float Gain;
    int Children;
  };
  const std::vector<TCase> cases = {
      {"no IT actions", false, false, 0.5f, 1},
      {"retrigger", true, true, 0.5f, 1},
      {"silent channel", false, false, 0.0f, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNNASong s;
    s.Song.PlayBehaviour.SetITNewNoteActions(c.ITActions);
    s.Channel->NewNoteAction = 1;  // continue: not used by the click-free cut
    s.Channel->CurrentVolumeLeft = s.Channel->CurrentVolumeRight = c.Gain;
    s.Song.UeberpruefeNNA(*s.Channel, 1, 50, c.Retrigger);
    EXPECT_EQ(s.Children(), c.Children);
    if (c.Children == 0) continue;
    EXPECT_TRUE(s.Pool(0).FadeOutActive);
    EXPECT_EQ(s.Pool(0).FadeOutVolume, 0);
    EXPECT_TRUE(s.Pool(0).NoteStartRamp);
    EXPECT_EQ(s.Channel->CurrentVolumeLeft, 0.0f);
    EXPECT_EQ(s.Channel->SampleLength, 0);
  }
}

TEST(EngineTrackNNA, NothingMovesFor) {
  {
    SCOPED_TRACE("notes above 120");
    for (int32_t note : {121, 200, 254, 255}) {
      TNNASong s;
      s.Song.UeberpruefeNNA(*s.Channel, 1, note, false);
      EXPECT_EQ(s.Children(), 0);
      EXPECT_EQ(s.Channel->SampleLength, 1000);
    }
  }
  {
    SCOPED_TRACE("a channel of volume 0 still runs the duplicate check");
    TNNASong s;
    s.Song.Instruments[1]->DuplicateCheckType = 3;
    s.Song.Instruments[1]->DuplicateNoteAction = 1;
    s.Channel->Volume = 0;
    s.Song.UeberpruefeNNA(*s.Channel, 1, 50, false);
    EXPECT_EQ(s.Children(), 0);
    EXPECT_TRUE(s.Channel->KeyReleased);
  }
  {
    SCOPED_TRACE("a muted channel");
    TNNASong s;
    s.Channel->Muted = true;
    s.Song.UeberpruefeNNA(*s.Channel, 1, 50, false);
    EXPECT_EQ(s.Children(), 0);
  }
}

// The duplicate check of the channel's instrument against the new note; a "cut" action leaves
// the channel at volume 0, so its sound is not handed over.
TEST(EngineTrackNNA, DuplicateChecks) {
  struct TCase {
    const char* Name;
    uint8_t Type, Action;
    int NewInstrument;
    int32_t NewNote;
    uint16_t NewGlobalVolume;
    bool Duplicate;
  };
  const std::vector<TCase> cases = {
      {"note: same note, same instrument", 1, 1, 1, 49, 128, true},
      {"note: other note", 1, 1, 1, 50, 128, false},
      {"note: same note, other instrument", 1, 1, 2, 49, 128, false},
      {"sample: same sample", 2, 1, 1, 60, 128, true},
      {"sample: other sample", 2, 1, 2, 60, 128, false},
      {"sample: a new instrument of global volume 0 never matches", 2, 1, 1, 60, 0, false},
      {"instrument: same", 3, 1, 1, 60, 128, true},
      {"none", 0, 1, 1, 49, 128, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNNASong s;
    TEngineInstrument& old = *s.Song.Instruments[1];
    old.DuplicateCheckType = c.Type;
    old.DuplicateNoteAction = c.Action;
    s.Song.Instruments[c.NewInstrument]->GlobalVolume = c.NewGlobalVolume;
    s.Song.UeberpruefeNNA(*s.Channel, c.NewInstrument, c.NewNote, false);
    EXPECT_EQ(s.Pool(0).KeyReleased, c.Duplicate);  // the handed-over copy carries the key-off
  }

  // The note check compares the note after the new instrument's mapping.
  TNNASong s;
  s.Song.Instruments[1]->DuplicateCheckType = 1;
  s.Song.Instruments[1]->DuplicateNoteAction = 0;
  s.Song.Instruments[1]->NoteMapper.Notes[60 - 1] = 49;
  s.Song.UeberpruefeNNA(*s.Channel, 1, 60, false);
  EXPECT_EQ(s.Channel->Volume, 0);
  EXPECT_TRUE(s.Channel->FadeOutActive);
  EXPECT_EQ(s.Children(), 0);

  // Impulse Tracker compares the notes as the patterns gave them, before the mapping: a cell note
  // 60 mapped onto the sounding 49 (whose cell gave 49) is no duplicate; beside a voice whose cell
  // gave 60 it is, whatever note that one plays.
  for (uint8_t soundingCell : {uint8_t{49}, uint8_t{60}}) {
    SCOPED_TRACE(::testing::Message() << "the sounding note's cell gave " << int(soundingCell));
    TNNASong it;
    it.Song.PlayBehaviour.SetITDCTBehaviour(true);
    it.Song.Instruments[1]->DuplicateCheckType = 1;
    it.Song.Instruments[1]->DuplicateNoteAction = 0;
    it.Song.Instruments[1]->NoteMapper.Notes[60 - 1] = 49;
    it.Channel->LastNoteCell = soundingCell;
    it.Song.UeberpruefeNNA(*it.Channel, 1, 60, false);
    EXPECT_EQ(it.Channel->Volume == 0, soundingCell == 60);
  }
}

// The duplicate check also reaches the channel's older background voices.
TEST(EngineTrackNNA, DuplicateCheckOfBackgroundVoices) {
  TNNASong s;
  TEngineInstrument& instrument = *s.Song.Instruments[1];
  instrument.NewNoteAction = 1;
  instrument.DuplicateCheckType = 1;
  instrument.DuplicateNoteAction = 2;  // fade
  s.Channel->NewNoteAction = 1;
  s.Song.UeberpruefeNNA(*s.Channel, 1, 50, false);  // note 49 continues in pool voice 0
  s.Sounding(*s.Channel, 1, 50);
  s.Song.UeberpruefeNNA(*s.Channel, 1, 49, false);  // a new 49: the old 49 fades
  EXPECT_TRUE(s.Pool(0).FadeOutActive);
  EXPECT_EQ(s.Pool(0).Note, 49);
  EXPECT_FALSE(s.Pool(1).FadeOutActive);
  EXPECT_EQ(s.Pool(1).Note, 50);
}

struct TStealCase {
  const char* Name;
  std::vector<int32_t> Volume, FadeOut;
  std::vector<bool> Fading, Looped;
  std::vector<int32_t> EnvelopePosition;
  int Expected;
};

TEST(EngineTrackNNA, VoiceStealingOrder) {
  const std::vector<TStealCase> cases = {
      {"a faded-out voice is taken at once", {256, 256, 256, 256}, {65536, 0, 65536, 0},
       {false, true, false, true}, {false, false, false, false}, {0, 0, 0, 0}, 1},
      {"the quietest", {256, 100, 50, 200}, {65536, 65536, 65536, 65536}, {false, false, false, false},
       {false, false, false, false}, {0, 0, 0, 0}, 2},
      {"a fading voice scores by its fade", {256, 256, 256, 256}, {65536, 65536, 1000, 65536},
       {false, false, true, false}, {false, false, false, false}, {0, 0, 0, 0}, 2},
      {"a looped voice counts half", {40, 60, 50, 50}, {65536, 65536, 65536, 65536}, {false, false, false, false},
       {false, true, false, false}, {0, 0, 0, 0}, 1},
      {"equal scores: furthest along its envelope", {30, 30, 30, 30}, {65536, 65536, 65536, 65536},
       {false, false, false, false}, {false, false, false, false}, {5, 9, 20, 3}, 2},
      {"all loud: the first voice", {256, 64, 128, 256}, {65536, 65536, 65536, 65536},
       {false, false, false, false}, {false, false, false, false}, {0, 0, 0, 0}, 0},
  };
  for (const TStealCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNNASong s;
    for (int i = 0; i < 4; ++i) {
      TEngineChannel& v = s.Pool(i);
      v.SampleLength = 500;
      v.Volume = c.Volume[i];
      v.FadeOutVolume = c.FadeOut[i];
      v.FadeOutActive = c.Fading[i];
      v.LoopActive = c.Looped[i];
      v.VolumeEnvelopePosition = c.EnvelopePosition[i];
    }
    EXPECT_EQ(s.Song.HoleNNAKanal(*s.Channel), &s.Pool(c.Expected));
  }
  // A free voice comes first; a silent channel steals nothing.
  TNNASong s;
  for (int i = 0; i < 4; ++i) s.Pool(i).SampleLength = i == 2 ? 0 : 500;
  EXPECT_EQ(s.Song.HoleNNAKanal(*s.Channel), &s.Pool(2));
  s.Pool(2).SampleLength = 500;
  s.Channel->FadeOutVolume = 0;
  EXPECT_EQ(s.Song.HoleNNAKanal(*s.Channel), nullptr);
}

}  // namespace

}  // namespace engineTrackNNATestUnit
