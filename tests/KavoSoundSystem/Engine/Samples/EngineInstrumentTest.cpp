/*
 * Tests how an instrument relates to the samples of its song. The instrument holds only a note map
 * of sample numbers, while the song owns the samples, so counting, sizing, removal and the
 * emptiness check take the song to see which numbers have a sample behind them. PutSample fills
 * song slots and MapRange points notes at them; the tests then change the song or the map and ask
 * again. Copying is tested both without songs, where sample numbers carry over, and between two
 * songs, where samples move to free slots and the map is renumbered.
 */
#include "Engine/Samples/EngineInstrument.h"

#include <gtest/gtest.h>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineInstrumentTestUnit {

namespace {

// Puts an 8-bit mono sample into the slot, so a frame is one byte and the sizes expected in the
// tests are plain sums of frame counts. The buffer has to be enlarged before the bytes are
// written, and Length is set before Berichtigen runs. A sample already in the slot is destroyed,
// which leaves earlier pointers to it dangling.
TEngineSample& PutSample(TEngineTrack& song, int slot, uint32_t frames, const char* name = "") {
  auto& s = song.Samples[static_cast<size_t>(slot)];
  s = std::make_unique<TEngineSample>(slot);
  s->Bits = 8;
  s->Channels = 1;
  s->Vergroessern(frames);
  for (uint32_t i = 0; i < frames; ++i) s->Data()[i] = static_cast<uint8_t>(slot * 7 + i);
  s->Length = frames;
  s->Name = name;
  s->Berichtigen(true);
  return *s;
}

// Notes count from 1 and both ends are included, while the Samples array counts from 0:
// MapRange(in, 61, 119, 4) writes indices 60 to 118 and leaves note 120, index 119, alone.
void MapRange(TEngineInstrument& in, int firstNote, int lastNote, uint16_t sample) {
  for (int n = firstNote; n <= lastNote; ++n) in.NoteMapper.Samples[n - 1] = sample;
}

TEST(EngineInstrument, NewInstrument) {
  TEngineTrack song;
  TEngineInstrument in(5);
  EXPECT_EQ(in.GlobalVolume, 128);
  EXPECT_EQ(in.FilterType, 128);
  EXPECT_EQ(in.MIDIBank, 0xC000);
  EXPECT_EQ(in.MIDIProgram, 255);
  EXPECT_EQ(in.Plugin, -1);
  EXPECT_TRUE(in.OPL3LeftOutput);
  for (int kind = 0; kind < 5; ++kind) {
    EXPECT_EQ(in.Envelope(kind).PointCount, 2);
    EXPECT_EQ(in.Envelope(kind).Positions[1], 100);
  }
  EXPECT_TRUE(in.IstLeer(song));
  // After this call each of the 128 notes maps to the instrument's own number, here 5. Slot 5 is
  // still vacant, so the count stays 0 until PutSample fills it, without any change to the map.
  in.SampleClear();
  for (int n = 1; n <= 128; ++n) ASSERT_EQ(in.NoteMapper.HoleSample(static_cast<uint8_t>(n)), 5);
  EXPECT_EQ(in.GetCountSamples(song), 0);
  PutSample(song, 5, 10);
  EXPECT_EQ(in.GetCountSamples(song), 1);
}

TEST(EngineInstrument, CountAndSize) {
  TEngineTrack song;
  PutSample(song, 3, 100);
  PutSample(song, 4, 40);
  TEngineInstrument in(1);
  MapRange(in, 1, 60, 3);
  MapRange(in, 61, 119, 4);
  in.NoteMapper.Samples[119] = 9;  // note 120: a vacant slot
  // Distinct samples count, not notes: 119 notes share samples 3 and 4, and number 9 adds nothing
  // while its slot is vacant. The size is 100 + 40 = 140.
  EXPECT_EQ(in.GetCountSamples(song), 2);
  EXPECT_EQ(in.GetSamplesSize(song), 140);
  PutSample(song, 9, 5);  // mapped only at note 120: counted like any other
  EXPECT_EQ(in.GetCountSamples(song), 3);
  EXPECT_EQ(in.GetSamplesSize(song), 145);
  // Sample 4 keeps its slot but loses its 40 bytes, so 145 becomes 105.
  song.Samples[4]->Clear();  // an empty sample leaves the size
  EXPECT_EQ(in.GetSamplesSize(song), 105);
}

TEST(EngineInstrument, RemoveSamplesKeepsSharedOnes) {
  TEngineTrack song;
  PutSample(song, 3, 10);
  PutSample(song, 4, 10);
  PutSample(song, 6, 10);
  song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  song.Instruments[2] = std::make_unique<TEngineInstrument>(2);
  MapRange(*song.Instruments[1], 1, 60, 3);
  MapRange(*song.Instruments[1], 61, 119, 4);
  // Sample 6 is mapped at note 120 alone, so removal must look beyond note 119 to find it, just as
  // it must look there in instrument 2 to see that sample 4 is shared.
  song.Instruments[1]->NoteMapper.Samples[119] = 6;
  song.Instruments[2]->NoteMapper.Samples[119] = 4;  // shares sample 4 at note 120
  song.TrackChannels.push_back(std::make_unique<TEngineChannel>(0, 0, false));
  song.ChannelSettings.emplace_back();
  // The channel holds a raw pointer to a sample that is about to be freed, so removal has to clear
  // it or it would dangle.
  song.TrackChannels[0]->Sample = song.Samples[6].get();
  song.TrackChannels[0]->Instrument = song.Instruments[1].get();
  // Differs from the 64 expected after the reset, so the check below can tell that the reset took
  // place.
  song.TrackChannels[0]->Volume = 3;
  song.Instruments[1]->RemoveSamples(song);
  EXPECT_EQ(song.Samples[3].get(), nullptr);
  EXPECT_NE(song.Samples[4].get(), nullptr);
  EXPECT_EQ(song.Samples[6].get(), nullptr);
  // The channel that played the instrument was reset and got its settings back.
  EXPECT_EQ(song.TrackChannels[0]->Sample, nullptr);
  EXPECT_EQ(song.TrackChannels[0]->Volume, 64);
  // Removal frees the samples but leaves the note map as it was: note 1 still names slot 3, which
  // is now vacant.
  EXPECT_EQ(song.Instruments[1]->NoteMapper.Samples[0], 3);
}

// Assign copies content, not identity: the number and plug-in stay, the envelopes, mapper and
// macro steps become independent copies.
TEST(EngineInstrument, AssignCopiesContentNotIdentity) {
  TEngineInstrument source(3);
  source.Name = "bass";
  source.FadeOut = 512;
  source.FilterGain = 0x90;
  source.Plugin = 4;
  source.VolumeEnvelope.PointCount = 3;
  source.VolumeEnvelope.Values[2] = 11;
  source.OPL3MacroSteps.resize(2);
  source.OPL3MacroSteps[1].Duration = 9;
  source.OPL3TuningBytes[11] = 5;
  MapRange(source, 1, 120, 8);
  TEngineInstrument target(9);
  // With no songs given and the last argument false, the sample numbers in the map are taken over
  // unchanged.
  target.Assign(source, nullptr, nullptr, 1, false);
  EXPECT_EQ(target.InstrumentNumber, 9);
  EXPECT_EQ(target.Plugin, -1);
  EXPECT_EQ(target.NoteMapper.DefaultSample, 9);
  EXPECT_EQ(target.Name, "bass");
  EXPECT_EQ(target.FadeOut, 512);
  EXPECT_EQ(target.FilterGain, 0x90);
  EXPECT_EQ(target.VolumeEnvelope.PointCount, 3);
  EXPECT_EQ(target.VolumeEnvelope.Values[2], 11);
  EXPECT_EQ(target.OPL3MacroSteps, source.OPL3MacroSteps);
  EXPECT_EQ(target.OPL3TuningBytes[11], 5);
  EXPECT_EQ(target.NoteMapper.HoleSample(60), 8);
  // Changing the target and then reading the source shows that the two share no storage.
  target.OPL3MacroSteps[1].Duration = 1;
  target.VolumeEnvelope.Values[2] = 1;
  EXPECT_EQ(source.OPL3MacroSteps[1].Duration, 9);
  EXPECT_EQ(source.VolumeEnvelope.Values[2], 11);
}

TEST(EngineInstrument, AssignWithSamples) {
  TEngineTrack from;
  PutSample(from, 3, 20, "a");
  PutSample(from, 4, 30, "b");
  TEngineInstrument source(1);
  MapRange(source, 1, 60, 3);
  MapRange(source, 61, 120, 4);
  source.NoteMapper.Samples[124] = 77;  // notes 121..128 keep their numbers
  // The number 11 is also the slot where the first copy will land in the target song. Kept as it
  // is, it would make note 1 play sample "a", so it must become 0.
  source.NoteMapper.Samples[0] = 11;    // names no sample of the source song

  TEngineTrack to;
  PutSample(to, 10, 5, "taken");
  to.Samples[11] = std::make_unique<TEngineSample>(11);  // present but empty: free
  TEngineInstrument target(2);
  // The search for free slots starts at 10. That one holds data, so source sample 3 goes to 11 and
  // source sample 4 to 12, and the notes follow: index 1 gets 11, index 60 gets 12.
  target.Assign(source, &from, &to, 10, true);
  EXPECT_EQ(target.NoteMapper.Samples[0], 0);
  EXPECT_EQ(target.NoteMapper.Samples[1], 11);
  EXPECT_EQ(target.NoteMapper.Samples[60], 12);
  EXPECT_EQ(target.NoteMapper.Samples[124], 77);
  EXPECT_EQ(to.Samples[11]->Name, "a");
  EXPECT_EQ(to.Samples[11]->Index, 11);
  EXPECT_EQ(to.Samples[12]->Name, "b");
  EXPECT_EQ(to.Samples[12]->Length, 30u);
  EXPECT_EQ(to.Samples[10]->Name, "taken");

  // Every slot from the first on holds a sample with data: nothing is copied.
  TEngineTrack full;
  // Slot 512 is the last one tried, so a search from 500 finds nothing free. The notes must then
  // become 0, since the old numbers would point at unrelated samples of the target song.
  for (int slot = 500; slot <= 512; ++slot) PutSample(full, slot, 4, "x");
  TEngineInstrument none(2);
  none.Assign(source, &from, &full, 500, true);
  for (int n = 0; n < 120; ++n) ASSERT_EQ(none.NoteMapper.Samples[n], 0) << n;
}

TEST(EngineInstrument, Emptiness) {
  TEngineTrack song;
  struct Row {
    const char* what;
    void (*change)(TEngineInstrument&, TEngineTrack&);
    bool empty;
  };
  // Each row makes one change to a new instrument and states whether it still counts as empty. The
  // name with a zero is built with an explicit length of 2, because a plain literal would end at
  // the zero and test an empty name instead.
  const Row rows[] = {
      {"blank name", [](TEngineInstrument& in, TEngineTrack&) { in.Name = "   "; }, true},
      {"name after a zero", [](TEngineInstrument& in, TEngineTrack&) { in.Name = std::string("\0x", 2); }, true},
      {"MIDI channel 1", [](TEngineInstrument& in, TEngineTrack&) { in.MIDIChannel = 1; }, false},
      {"MIDI bank LSB given", [](TEngineInstrument& in, TEngineTrack&) { in.MIDIBank = 0x8000; }, false},
      {"OPL3 voice", [](TEngineInstrument& in, TEngineTrack&) { in.OPL3Instrument = true; }, false},
      {"envelope only", [](TEngineInstrument& in, TEngineTrack&) { in.VolumeEnvelope.Active = true; }, true},
      {"maps sample 512", [](TEngineInstrument& in, TEngineTrack& s) {
         // Takes the last map entry, note 128, together with a high slot number, so a check that
         // stops at note 120 would fail here.
         PutSample(s, 512, 3);
         in.NoteMapper.Samples[127] = 512;
       }, false},
      {"maps an empty sample", [](TEngineInstrument& in, TEngineTrack& s) {
         // A sample object without data does not make the instrument count as used.
         s.Samples[20] = std::make_unique<TEngineSample>(20);
         in.NoteMapper.Samples[0] = 20;
       }, true},
  };
  for (const Row& row : rows) {
    // A new song and instrument for each row keep one change from deciding the result of the next.
    TEngineTrack s;
    TEngineInstrument in(1);
    row.change(in, s);
    EXPECT_EQ(in.IstLeer(s), row.empty) << row.what;
  }
}

}  // namespace

}  // namespace engineInstrumentTestUnit
