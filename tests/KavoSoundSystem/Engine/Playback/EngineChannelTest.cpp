/*
 * Checks the state changes of TEngineChannel: how a channel starts out, what a reset or a copy
 * keeps, and how key-off, soft reset and envelope reset alter playback. The reset and copy tests
 * walk a table generated from ENGINE_CHANNEL_FIELDS, so they depend on the Scramble and Same
 * helpers handling each field type in that list. The other tests set a few fields by hand, make
 * one call and compare the result. No mutable state is shared between tests.
 */
#include "Engine/Playback/EngineChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"

// Own scope: the test executables compile their files in batches.
namespace engineChannelTestUnit {

namespace {

// One whole sample frame in SamplePosition, which keeps the fraction in its low 32 bits. The
// int64_t is needed because shifting a 32-bit int by 32 is undefined.
constexpr int64_t Frame = int64_t{1} << 32;

// Every field different from its reset value and from zero, generated from the field list so
// that a field added there is covered here too.
template <typename T>
void Scramble(T& field, int salt) {
  if constexpr (std::is_same_v<T, bool>) {
    // The salt has no effect here, so scrambling the same channel twice would bring a bool back to
    // its reset value.
    field = !field;
  } else if constexpr (std::is_pointer_v<T>) {
    // A made-up non-null address, 0x1010 for salt 1. Reset and Assign may copy or clear it but
    // must not follow it.
    field = reinterpret_cast<T>(static_cast<uintptr_t>(0x1000 + salt * 16));
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    // Adds 40 to 89, so even an 8-bit field that wraps cannot land on its old value: 255 with salt
    // 1 becomes 296, stored as 40.
    field = static_cast<T>(static_cast<int>(field) + 40 + salt % 50);
  } else if constexpr (std::is_same_v<T, TEnginePlayNote>) {
    field.Note = static_cast<uint8_t>(salt);
  } else if constexpr (std::is_same_v<T, TEngineChannelLFOData>) {
    field.Depth += salt;
  } else if constexpr (std::is_same_v<T, TEngineOPL3RiffPlayer>) {
    field.Riff += salt;
  } else if constexpr (std::is_same_v<T, TEngineChannelOPL3>) {
    field.Word += salt;
  } else {
    // Fallback for array-like fields, where only the first element changes. A new struct type
    // without value_type and operator[] fails to compile here until it gets its own branch above.
    field[0] = static_cast<typename T::value_type>(field[0] + salt);
  }
}

template <typename T>
bool Same(const T& a, const T& b) {
  // Compares raw bytes, padding included. The else keeps a == b from being instantiated for
  // TEnginePlayNote, so that type needs no operator==.
  if constexpr (std::is_same_v<T, TEnginePlayNote>) return std::memcmp(&a, &b, sizeof a) == 0;
  else return a == b;
}

// The fields that Reset leaves and that Assign leaves, by name.
const std::set<std::string> kKeptByReset = {"IsBackgroundVoice",  "ChannelIndex",     "ChannelKind",
                                            "VolumeEnvelopeLFO",  "PanningEnvelopeLFO", "PitchEnvelopeLFO",
                                            "FilterEnvelopeLFO",  "ResonanceEnvelopeLFO", "TrackType",
                                            "OPL3VolumeLock", "OPL3PairVolumeLock", "OPL3PanningLock", "OPL3PeakLock", "OPL3VolumeSlideOperators", "OPL3MacroReleaseLoop", "OPL3MacroReleaseLoopActive", "OPL3PortamentoForcesKey"};
// Differs from the reset set in two names: ChannelIndex survives Reset but is copied by Assign,
// while MIDIOutputState is reset but not copied. Names must match the field list exactly, since an
// unmatched one is ignored and its field is held to the ordinary rule.
const std::set<std::string> kKeptByAssign = {"IsBackgroundVoice",    "ChannelKind",         "TrackType",
                                             "VolumeEnvelopeLFO",    "PanningEnvelopeLFO",  "PitchEnvelopeLFO",
                                             "FilterEnvelopeLFO",    "ResonanceEnvelopeLFO", "MIDIOutputState",
                                             "OPL3VolumeLock", "OPL3PairVolumeLock", "OPL3PanningLock", "OPL3PeakLock", "OPL3VolumeSlideOperators", "OPL3MacroReleaseLoop", "OPL3MacroReleaseLoopActive", "OPL3PortamentoForcesKey"};

TEST(EngineChannel, NewChannel) {
  // The arguments are channel index, channel kind and whether it is a background voice.
  TEngineChannel c(3, 0, false);
  EXPECT_EQ(c.ChannelIndex, 3);
  EXPECT_EQ(c.ChannelKind, 0);
  EXPECT_EQ(c.Cutoff, 127.0f);
  EXPECT_EQ(c.TargetCutoff, 127.0f);
  EXPECT_EQ(c.FilterEnvelopeFactor, 256.0f);
  EXPECT_EQ(c.LastNoteCell, 9);
  EXPECT_EQ(c.LastPlayedNote, 9);
  EXPECT_EQ(c.PanningEnvelopeValue, 32);
  EXPECT_EQ(c.CurrentPanningCell, 255);
  EXPECT_EQ(c.CurrentFilterCell, 255);
  EXPECT_EQ(c.VolumeOverride, -1);
  EXPECT_EQ(c.ResonanceOverride, -1);
  EXPECT_EQ(c.ParentVoice, nullptr);
  EXPECT_EQ(c.OPL3CurrentWord, -1);
  EXPECT_EQ(c.OPL3RetriggerValue, 1);
  EXPECT_EQ(c.RiffRowVolume, -1);
  EXPECT_EQ(c.InstrumentRiff.TransposeNote, 12);
  EXPECT_EQ(c.TrackRiff.TransposeOctave, 3);
  EXPECT_TRUE(c.MIDIResetPending);
  EXPECT_EQ(c.LiveCell.Panning, 255);
  EXPECT_FALSE(c.ITMode);
  // TrackType survives Reset, and Reset derives ITMode from it, so it has to be set before the
  // call.
  c.TrackType = ettIT;
  c.Reset();
  EXPECT_TRUE(c.ITMode);
  EXPECT_EQ(c.ChannelIndex, 3);
  EXPECT_EQ(c.ChannelKind, 0);
}

// Reset puts every field to its value or leaves it, Assign copies every field but the kept ones:
// walked over the whole field list.
// Each field of the list as a name and two small functions: the walks below loop over this table,
// where a check written out per field made the costliest test body of the suite to compile.
struct TChannelField {
  const char* Name;
  void (*Scramble)(TEngineChannel&, int salt);
  bool (*Same)(const TEngineChannel&, const TEngineChannel&);
};
// The reset and assign columns of the list are ignored, so the expectations come from the two name
// sets and not from the list under test. The lambdas capture nothing, which lets them convert to
// plain function pointers.
#define CHANNEL_FIELD(type, name, reset, assign)                                                     \
  TChannelField{#name, [](TEngineChannel& c, int salt) { Scramble(c.name, salt); },                  \
                [](const TEngineChannel& a, const TEngineChannel& b) { return Same(a.name, b.name); }},
const TChannelField kChannelFields[] = {ENGINE_CHANNEL_FIELDS(CHANNEL_FIELD)};
#undef CHANNEL_FIELD

TEST(EngineChannel, ResetAndAssignFollowTheFieldList) {
  TEngineChannel reference(1, 0, false);
  TEngineChannel c(1, 0, false);
  TEngineChannel scrambled(1, 0, false);
  int salt = 1;
  // Both channels get the same salt per field, so they are equal before Reset. Afterwards
  // scrambled still shows what a kept field must hold, and reference what a reset field must hold.
  for (const TChannelField& field : kChannelFields) {
    field.Scramble(c, salt);
    field.Scramble(scrambled, salt++);
  }
  c.TrackType = reference.TrackType;  // ITMode's reset value depends on it
  scrambled.TrackType = reference.TrackType;
  c.Reset();
  for (const TChannelField& field : kChannelFields)
    EXPECT_TRUE(kKeptByReset.count(field.Name) ? field.Same(c, scrambled) : field.Same(c, reference)) << field.Name;

  // Index, kind and background flag differ from the source channel, so a kept field that was
  // wrongly copied shows up against untouched.
  TEngineChannel target(7, 4, true);
  const TEngineChannel untouched(7, 4, true);
  target.Assign(scrambled);
  for (const TChannelField& field : kChannelFields)
    EXPECT_TRUE(kKeptByAssign.count(field.Name) ? field.Same(target, untouched) : field.Same(target, scrambled))
        << field.Name;
}

TEST(EngineChannel, CreateChild) {
  TEngineSample sample(2);
  TEngineChannel parent(4, 0, false);
  parent.Note = 61;
  parent.Sample = &sample;
  parent.SamplePosition = 123 * Frame;
  // Effect memory passes to the child, while the running effect state set below (CurrentEffect,
  // VibratoActive) must arrive cleared.
  parent.VolumeSlideMemory = 0x21;
  parent.Muted = true;
  parent.VibratoActive = true;
  parent.CurrentEffect = 8;
  parent.VolumeEnvelopeLFO.Depth = 99;
  parent.OPL3VolumeSlideOperators = 5;
  // The child's own kind, background flag and LFO depth must outlast the copy from the parent.
  TEngineChannel child(-1, 2, true);
  child.VolumeEnvelopeLFO.Depth = 7;
  child.CreateChild(&parent);
  EXPECT_EQ(child.Note, 61);
  EXPECT_EQ(child.Sample, &sample);
  EXPECT_EQ(child.SamplePosition, 123 * Frame);
  EXPECT_EQ(child.VolumeSlideMemory, 0x21);
  EXPECT_FALSE(child.Muted);
  EXPECT_FALSE(child.VibratoActive);
  EXPECT_EQ(child.CurrentEffect, 0);
  EXPECT_EQ(child.ParentVoice, &parent);
  EXPECT_TRUE(child.IsBackgroundVoice);
  EXPECT_EQ(child.ChannelKind, 2);
  EXPECT_EQ(child.VolumeEnvelopeLFO.Depth, 7);
  EXPECT_EQ(child.OPL3VolumeSlideOperators, 0u);
}

TEST(EngineChannel, SetSettings) {
  TEngineChannelSettings settings;
  settings.Volume = 48;
  settings.Panning = 200;
  settings.Surround = true;
  settings.Mute = true;
  settings.OPL3Voice = 4;
  settings.PluginNumber = 9;
  settings.Value = -3;
  TEngineChannel c(0, 0, false);
  // Filter state is disturbed first to show that SetSettings also returns it to its defaults,
  // though the settings filled in above carry no filter values.
  c.Cutoff = 10.0f;
  c.CutoffGliding = true;
  c.FilterGain = 6;
  c.SetSettings(settings);
  EXPECT_EQ(c.ChannelVolume, 48.0f);
  EXPECT_EQ(c.Volume, 48);
  EXPECT_EQ(c.Panning, 200);
  EXPECT_TRUE(c.Surround);
  EXPECT_TRUE(c.Muted);
  EXPECT_EQ(c.OPL3Voice, 4);
  EXPECT_EQ(c.PluginNumber, 9);
  EXPECT_EQ(c.SettingsValue, -3);
  EXPECT_EQ(c.Cutoff, 127.0f);
  EXPECT_FALSE(c.CutoffGliding);
  EXPECT_EQ(c.FilterGain, 0);
}

TEST(EngineChannel, KeyOffLeavesTheSustainLoop) {
  TEngineSample sample(1);
  sample.Length = 1000;
  sample.Loop = true;
  sample.LoopStart = 100;
  sample.LoopEnd = 200;
  TEngineChannel c(0, 0, false);
  c.Sample = &sample;
  // SampleLength is the current end of play, here 400 for the sustain loop, and not the sample's
  // full 1000 frames.
  c.SampleLength = 400;
  c.SustainLoopActive = true;
  // Frame 250 lies past the normal loop's end at 200. Key-off switches to that loop and moves the
  // position back by its length of 100, giving 150.
  c.SamplePosition = 250 * Frame;
  c.DoKeyOff(false);
  EXPECT_TRUE(c.KeyReleased);
  EXPECT_FALSE(c.SustainLoopActive);
  EXPECT_TRUE(c.LoopActive);
  EXPECT_TRUE(c.LoopEntered);
  EXPECT_TRUE(c.SustainReleased);
  EXPECT_EQ(c.SampleLength, 200);
  EXPECT_EQ(c.LoopStart, 100);
  EXPECT_EQ(c.SamplePosition, 150 * Frame);
  const int64_t position = c.SamplePosition;
  c.DoKeyOff(false);  // a second key-off changes nothing in the loop state
  EXPECT_EQ(c.SamplePosition, position);
  EXPECT_EQ(c.SampleLength, 200);
  EXPECT_TRUE(c.LoopActive);

  TEngineChannel plain(0, 0, false);
  // Without a normal loop, key-off lets the sample run to its full 1000 frames, going forwards,
  // and SustainReleased stays false.
  sample.Loop = false;
  plain.Sample = &sample;
  plain.SampleLength = 300;
  plain.SustainLoopActive = true;
  plain.PlayingBackwards = true;
  plain.DoKeyOff(false);
  EXPECT_FALSE(plain.LoopActive);
  EXPECT_FALSE(plain.SustainReleased);
  EXPECT_EQ(plain.SampleLength, 1000);
  EXPECT_EQ(plain.LoopEnd, 1000);
  EXPECT_FALSE(plain.PlayingBackwards);
}

// fadeOutUnderEnvelope is the song's FT2KeyOffFadesOut (on for XM and MT2).
TEST(EngineChannel, KeyOffFading) {
  struct Row {
    int32_t fadeOut;
    bool envelopeOn, envelopeLoop;
    bool fadeOutUnderEnvelope;
    bool fading;
  };
  // With the volume envelope off, key-off fades even at speed 0. With it on, fading needs a
  // non-zero speed and either an envelope loop or the fadeOutUnderEnvelope flag.
  const Row rows[] = {
      {0, false, false, false, true},  // no volume envelope running: fade
      {0, true, false, true, false},   // no fade-out speed
      {100, true, false, false, false},
      {100, true, true, false, true},
      {100, true, false, true, true},
  };
  for (const Row& row : rows) {
    TEngineInstrument in(1);
    in.FadeOut = row.fadeOut;
    in.VolumeEnvelope.Loop = row.envelopeLoop;
    TEngineChannel c(0, 0, false);
    c.Instrument = &in;
    c.SampleLength = 100;
    c.VolumeEnvelopeOn = row.envelopeOn;
    c.DoKeyOff(row.fadeOutUnderEnvelope);
    EXPECT_EQ(c.FadeOutActive, row.fading) << row.fadeOut << " " << row.fadeOutUnderEnvelope;
  }
}

TEST(EngineChannel, SoftReset) {
  struct Row {
    bool background;
    int32_t fadeOut;
    uint8_t action;
    bool keyOff, cut;
  };
  // A background voice is cut whatever its action or fade speed. A foreground voice with action 2
  // is keyed off instead, and with the other actions listed it is cut if the fade speed is 0. The
  // first row, with speed 10, only starts fading.
  const Row rows[] = {
      {false, 10, 3, false, false}, {false, 0, 3, false, true}, {false, 0, 2, true, false},
      {false, 0, 1, false, true},   {true, 10, 3, false, true}, {true, 0, 2, false, true},
  };
  for (const Row& row : rows) {
    TEngineInstrument in(1);
    in.FadeOut = row.fadeOut;
    in.NewNoteAction = row.action;
    TEngineChannel c(0, row.background ? 2 : 0, row.background);
    c.Instrument = &in;
    c.ActiveMIDIMacro = 5;
    // Starts at a non-zero level, so that a zero after the call can only come from the cut.
    c.FadeOutVolume = 65536;
    c.SoftReset(false);
    EXPECT_EQ(c.ActiveMIDIMacro, 0);
    EXPECT_TRUE(c.FadeOutActive);
    EXPECT_EQ(c.KeyReleased, row.keyOff);
    // A cut shows as both a fade volume of 0 and a requested NoteStartRamp; rows without a cut
    // must not have the two together.
    EXPECT_EQ(c.FadeOutVolume == 0 && c.NoteStartRamp, row.cut);
  }
}

TEST(EngineChannel, EnvelopesAndSampleFlags) {
  TEngineInstrument in(1);
  in.VolumeEnvelope.Carry = true;
  TEngineChannel c(0, 0, false);
  for (int k = 0; k < 5; ++k) {
    // EnvelopePosition returns a reference into the channel's named fields: index 0 is the volume
    // envelope and index 2 the pitch envelope, hence the 12 expected below.
    c.EnvelopePosition(k) = 10 + k;
    c.EnvelopeLFO(k) = {1, 2, 3};
  }
  // Without the force flag and without an instrument, nothing is reset.
  c.ResetEnvelopes(false, nullptr);
  EXPECT_EQ(c.PitchEnvelopePosition, 12);
  // With an instrument, envelopes marked Carry keep their position and LFO and the others restart.
  // The third LFO member stays 3 even then.
  c.ResetEnvelopes(false, &in);
  EXPECT_EQ(c.VolumeEnvelopePosition, 10);
  EXPECT_EQ(c.VolumeEnvelopeLFO.Depth, 1);
  for (int k = 1; k < 5; ++k) {
    EXPECT_EQ(c.EnvelopePosition(k), 0);
    EXPECT_EQ(c.EnvelopeLFO(k), (TEngineChannelLFOData{0, 0, 3}));
  }
  // The force flag overrides Carry and needs no instrument.
  c.ResetEnvelopes(true, nullptr);
  EXPECT_EQ(c.VolumeEnvelopeLFO, (TEngineChannelLFOData{0, 0, 3}));

  TEngineSample s(1);
  s.Loop = s.BackwardSustainLoop = s.PanningActive = true;
  c.PlayingBackwards = c.LoopEntered = true;
  // Passing false refreshes the flags taken from the sample but leaves the playback progress
  // alone; passing true, as below, also clears LoopEntered and PlayingBackwards.
  c.GetSampleFlags(&s, false);
  EXPECT_TRUE(c.LoopActive);
  EXPECT_TRUE(c.SustainLoopBackwards);
  EXPECT_TRUE(c.SamplePanningActive);
  EXPECT_TRUE(c.LoopEntered);
  c.GetSampleFlags(&s, true);
  EXPECT_FALSE(c.LoopEntered);
  EXPECT_FALSE(c.PlayingBackwards);
  // A null sample is allowed and clears the loop flag.
  c.GetSampleFlags(nullptr, false);
  EXPECT_FALSE(c.LoopActive);
  // ReInit leaves the channel silent, with its fade-out active and already at volume 0.
  c.ReInit();
  EXPECT_TRUE(c.FadeOutActive);
  EXPECT_EQ(c.FadeOutVolume, 0);
  EXPECT_EQ(c.LiveCell.Filter, 255);
}

}  // namespace

}  // namespace engineChannelTestUnit
