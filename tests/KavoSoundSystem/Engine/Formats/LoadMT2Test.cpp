// MadTracker 2 reader on modules built in the test: tempo from samples per tick, drum data, names
// and message, packed pattern repeats, drum patterns past 256 rows, automation, an instrument with
// a sample group, embedded delta data, and external samples found beside the song or not at all.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "FileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadMT2TestUnit {

namespace {

using kavotest::Bytes;

void Add16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Add32(Bytes& b, uint32_t v) {
  Add16(b, v & 0xFFFF);
  Add16(b, v >> 16);
}
void AddChunk(Bytes& b, const std::string& tag, const Bytes& content) {
  b.insert(b.end(), tag.begin(), tag.end());
  Add32(b, uint32_t(content.size()));
  b.insert(b.end(), content.begin(), content.end());
}

struct TMT2Options {
  uint16_t SamplesPerTick = 882;
  uint8_t TicksPerLine = 6, LinesPerBeat = 4;
  uint16_t DrumLength = 300;
  uint16_t PatternRows = 8;
  uint16_t DrumRows = 300;
  std::string ExternalName;  // empty: the sample is embedded
};

// Version 0x0203, 2 tracks, 1 packed pattern, drums, 1 instrument with one group, 1 sample.
Bytes BuildMT2(const TMT2Options& o) {
  Bytes f(382, 0);
  std::memcpy(f.data(), "MT20", 4);
  kavotest::Put16(f, 8, 0x0203);
  std::memcpy(&f[42], "Built song", 10);
  kavotest::Put16(f, 106, 2);  // positions
  kavotest::Put16(f, 110, 1);  // patterns
  kavotest::Put16(f, 112, 2);  // tracks
  kavotest::Put16(f, 114, o.SamplesPerTick);
  f[116] = o.TicksPerLine;
  f[117] = o.LinesPerBeat;
  kavotest::Put32(f, 118, 1 | 2 | 16);  // packed, track and master automation
  kavotest::Put16(f, 122, 1);
  kavotest::Put16(f, 124, 1);
  f[126] = 0;
  f[127] = 0;
  Add16(f, o.DrumLength);
  if (o.DrumLength >= 2) {
    Add16(f, 1);                                   // drum patterns
    for (int c = 0; c < 8; ++c) Add16(f, uint16_t(c == 2 ? 0 : 5));  // drum samples
    f.insert(f.end(), 256, 0);                     // drum order list
  }
  Bytes extra;
  AddChunk(extra, "TRKL", {'L', 'e', 'a', 'd', 0, 'B', 'a', 's', 's', 0});
  AddChunk(extra, std::string("MSG\0", 4), {0, 'H', 'i', '\r', '\n', 'y', 'o'});
  AddChunk(extra, "TMAP", {1, 2, 3});
  Add32(f, uint32_t(extra.size()));
  f.insert(f.end(), extra.begin(), extra.end());
  // Pattern: track 0 rows 0..3 the same note (repeat 3), then skip to the end of track 0; track 1
  // row 0 a note with instrument.
  Bytes data{255, 3, 0x01, 49, 255, uint8_t(o.PatternRows - 5), 0x00, 0x03, 61, 1};
  if (data.size() % 2) data.push_back(0);
  Add16(f, o.PatternRows);
  Add32(f, uint32_t(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  if (o.DrumLength >= 2) {
    Add16(f, o.DrumRows);
    for (int r = 0; r < o.DrumRows; ++r)
      for (int c = 0; c < 8; ++c) {
        const bool hit = c == 2 && (r == 3 || r == 260);
        f.insert(f.end(), {uint8_t(hit ? 0x80 : 0), uint8_t(r == 260 ? 100 : 200), uint8_t(hit ? 0 : 0), 0});
      }
  }
  // Automation: two tracks (track 0 a volume envelope of 2 points), then the master block.
  auto block = [&](bool volume) {
    Add32(f, volume ? (1u << 8) : 0);
    Add32(f, 0);
    if (!volume) return;
    Bytes env(260, 0);
    kavotest::Put32(env, 0, 2);
    kavotest::Put16(env, 4, 0);
    kavotest::Put16(env, 6, 0);
    kavotest::Put16(env, 8, 9);
    kavotest::Put16(env, 10, 65535);
    f.insert(f.end(), env.begin(), env.end());
  };
  block(true);
  block(false);
  block(false);
  // Instruments: slot 1 with data (148-byte header, volume envelope), 254 empty heads.
  Bytes ins(148, 0);
  std::memcpy(ins.data(), "Piano", 5);
  kavotest::Put16(ins, 36, 1);  // one group
  ins[134] = 1;                 // vibrato type
  ins[136] = 7;                 // depth
  kavotest::Put16(ins, 138, 512);
  kavotest::Put16(ins, 140, 2 | (1 << 8) | (2 << 12));
  kavotest::Put16(ins, 144, 1);  // volume envelope only
  Bytes env(72, 0);
  env[0] = 1 | 2;
  env[1] = 3;
  env[2] = 1;
  kavotest::Put16(env, 8 + 4, 10);
  env[8 + 4 + 2] = 64;
  const uint32_t insData = uint32_t(148 + 72 - 40);  // the next head is 40 bytes behind the data
  kavotest::Put32(ins, 32, insData);
  f.insert(f.end(), ins.begin(), ins.end());
  f.insert(f.end(), env.begin(), env.end());
  for (int i = 2; i <= 255; ++i) f.insert(f.end(), 36, 0);
  // Samples: slot 1 with a 62-byte header, 255 empty heads.
  Bytes smp(62, 0);
  std::memcpy(smp.data(), "Tone", 4);
  kavotest::Put32(smp, 32, 62 - 36);
  kavotest::Put32(smp, 36, 6);      // bytes
  kavotest::Put32(smp, 40, 22050);  // frequency
  smp[44] = 1;
  smp[45] = 1;
  smp[46] = o.ExternalName.empty() ? 0 : 1;
  smp[47] = 2;
  kavotest::Put32(smp, 52, 6);
  kavotest::Put16(smp, 56, 32768);
  smp[58] = 128;
  smp[59] = 61;  // an octave above C-5
  f.insert(f.end(), smp.begin(), smp.end());
  for (int s = 2; s <= 256; ++s) f.insert(f.end(), 36, 0);
  f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0});  // group: sample 0, no fine tune
  if (o.ExternalName.empty()) {
    f.insert(f.end(), {10, 5, 5, 0xF0, 0, 0});  // deltas
  } else {
    Bytes block16(16, 0);
    kavotest::Put32(block16, 0, uint32_t(o.ExternalName.size()));
    f.insert(f.end(), block16.begin(), block16.end());
    f.insert(f.end(), o.ExternalName.begin(), o.ExternalName.end());
  }
  return f;
}

bool Read(TEngineTrack& track, const Bytes& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return track.LadeMT2(stream);
}

// A 16-bit mono WAV file of four frames.
Bytes SmallWav() {
  Bytes w{'R', 'I', 'F', 'F'};
  Add32(w, 36 + 8);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Add32(w, 16);
  Add16(w, 1);
  Add16(w, 1);
  Add32(w, 8000);
  Add32(w, 16000);
  Add16(w, 2);
  Add16(w, 16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  Add32(w, 8);
  for (int16_t v : {100, -100, 200, -200}) Add16(w, uint16_t(v));
  return w;
}

}  // namespace

TEST(LoadMT2Test, TempoRows) {
  struct TRow {
    uint16_t SamplesPerTick;
    uint8_t TicksPerLine, LinesPerBeat;
    int32_t BPM;
  };
  for (const TRow& row : {TRow{882, 6, 4, 125}, TRow{100, 6, 4, 125}, TRow{441, 6, 4, 250}, TRow{882, 0, 4, 125},
                          TRow{1764, 3, 4, 125}}) {
    TMT2Options o;
    o.SamplesPerTick = row.SamplesPerTick;
    o.TicksPerLine = row.TicksPerLine;
    o.LinesPerBeat = row.LinesPerBeat;
    TEngineTrack track;
    ASSERT_TRUE(Read(track, BuildMT2(o))) << row.SamplesPerTick;
    EXPECT_EQ(track.InitialBPM, row.BPM) << row.SamplesPerTick;
    EXPECT_EQ(track.InitialBPMFraction, 0) << row.SamplesPerTick;
  }
}

TEST(LoadMT2Test, ModuleBuiltInTheTest) {
  TEngineTrack track;
  ASSERT_TRUE(Read(track, BuildMT2({})));
  EXPECT_EQ(track.TrackType, ettMT2);
  EXPECT_EQ(track.Name, "Built song");
  EXPECT_EQ(track.TrackChannelsCount, 2);
  EXPECT_EQ(track.InitialTempoRowsPerBeat, 4);
  EXPECT_EQ(track.HighlightMeasure, 16);
  EXPECT_EQ(track.ChannelSettings[0].Name, "Lead");
  EXPECT_EQ(track.ChannelSettings[1].Name, "Bass");
  EXPECT_EQ(track.Message, "Hi\ryo");
  EXPECT_EQ(track.DrumChannelsCount, 8);

  const TEnginePattern& pattern = *track.Patterns[0];
  for (int r = 0; r < 4; ++r) EXPECT_NE(pattern.HoleNote(r, 0).Note, 0) << r;
  EXPECT_EQ(pattern.HoleNote(4, 0).Note, 0);
  EXPECT_NE(pattern.HoleNote(0, 1).Note, 0);
  EXPECT_EQ(pattern.HoleNote(0, 1).Instrument, 1);
  EXPECT_EQ(pattern.HoleNote(1, 1).Note, 0);

  // Drum rows past 256 land at row mod 256; the drum cell is note 61 with panning and volume.
  const auto& drums = (*track.DrumPatterns[2])[0];
  EXPECT_EQ(drums[3], 61u | 128u << 16 | 64u << 24);
  EXPECT_EQ(drums[4], 61u | 128u << 16 | 50u << 24);
  EXPECT_EQ(drums[5], EmptyDrumCell);
  // Each drum channel plays a drum instrument after the file's instruments.
  const int32_t drumInstrument = track.DrumInstruments[2];
  ASSERT_GT(drumInstrument, 1);
  ASSERT_NE(track.Instruments[size_t(drumInstrument)], nullptr);
  EXPECT_EQ(track.Instruments[size_t(drumInstrument)]->Name, "Drum 3");
  EXPECT_EQ(track.Instruments[size_t(drumInstrument)]->NoteMapper.Samples[60], 1);

  const TEngineAutomationEnvelope& volume = pattern.ChannelAutomations[0].Envelopes[eakVolume];
  ASSERT_EQ(AutomationEnvelopeNodeCount(volume), 2);
  EXPECT_EQ(volume.Positions[1], 8);
  EXPECT_EQ(volume.Values[1], 255);

  const TEngineInstrument& piano = *track.Instruments[1];
  EXPECT_EQ(piano.Name, "Piano");
  EXPECT_EQ(piano.FadeOut, 512);
  EXPECT_EQ(piano.NewNoteAction, 2);
  EXPECT_EQ(piano.DuplicateCheckType, 1);
  EXPECT_EQ(piano.DuplicateNoteAction, 2);
  EXPECT_TRUE(piano.VolumeEnvelope.Active);
  EXPECT_TRUE(piano.VolumeEnvelope.SustainLoop);
  EXPECT_EQ(piano.VolumeEnvelope.PointCount, 3);
  EXPECT_EQ(piano.VolumeEnvelope.Positions[1], 10);
  EXPECT_EQ(piano.VolumeEnvelope.Values[1], 64);
  EXPECT_EQ(piano.NoteMapper.Samples[12], 1);  // group map entry 0: note 13

  const TEngineSample& tone = *track.Samples[1];
  EXPECT_EQ(tone.Name, "Tone");
  EXPECT_EQ(tone.Volume, 256);
  EXPECT_EQ(tone.BaseFrequency, 11025u);  // an octave below, as its base note is C-6
  EXPECT_TRUE(tone.PingPongLoop);
  EXPECT_EQ(tone.VibratoDepth, 7);
  ASSERT_EQ(tone.Length, 6u);
  const int8_t expected[6] = {10, 15, 20, 4, 4, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(int8_t(tone.Data()[i]), expected[i]) << i;
}

TEST(LoadMT2Test, DrumDataLengthAndRowLimits) {
  TMT2Options noDrums;
  noDrums.DrumLength = 1;
  TEngineTrack track;
  ASSERT_TRUE(Read(track, BuildMT2(noDrums)));
  EXPECT_EQ(track.DrumChannelsCount, 0);

  TMT2Options longPattern;
  longPattern.PatternRows = 300;
  TEngineTrack longTrack;
  ASSERT_TRUE(Read(longTrack, BuildMT2(longPattern)));
  EXPECT_EQ(longTrack.Patterns[0]->HoleNote(0, 0).Note, 0);  // skipped
}

TEST(LoadMT2Test, ExternalSamplesOnlyFromTheSongsFolder) {
  kavotest::TempDir dir;
  const std::filesystem::path songFolder = dir.Path() / "songs";
  std::filesystem::create_directories(songFolder);
  kavotest::WriteFileBytes(songFolder / "kick.wav", SmallWav());
  kavotest::WriteFileBytes(dir.Path() / "outside.wav", SmallWav());

  struct TRow {
    const char* Name;
    uint32_t Frames;
  };
  for (const TRow& row : {TRow{"C:\\samples\\kick.wav", 4}, TRow{"../outside.wav", 0}, TRow{"missing.wav", 0}}) {
    TMT2Options o;
    o.ExternalName = row.Name;
    TEngineTrack track;
    track.LoadFileName = (songFolder / "song.mt2").string();
    ASSERT_TRUE(Read(track, BuildMT2(o))) << row.Name;
    const TEngineSample* sample = track.Samples[1].get();
    EXPECT_EQ(sample ? sample->Length : 0u, row.Frames) << row.Name;
    if (row.Frames) {
      EXPECT_EQ(sample->Name, "Tone");
      EXPECT_EQ(sample->FileName, "kick.wav");
    }
  }
}

TEST(LoadMT2Test, DamagedFilesAreRefused) {
  const Bytes good = BuildMT2({});
  TEngineTrack track;
  Bytes tag = good;
  tag[3] = '1';
  EXPECT_FALSE(Read(track, tag));
  Bytes tracks = good;
  kavotest::Put16(tracks, 112, 0);
  EXPECT_FALSE(Read(track, tracks));
  Bytes instruments = good;
  kavotest::Put16(instruments, 122, 257);
  EXPECT_FALSE(Read(track, instruments));
  for (size_t cut : {size_t(300), size_t(700), good.size() - 20}) {
    Bytes shortFile(good.begin(), good.begin() + std::ptrdiff_t(cut));
    EXPECT_FALSE(Read(track, shortFile)) << cut;
  }
}

}  // namespace loadMT2TestUnit
