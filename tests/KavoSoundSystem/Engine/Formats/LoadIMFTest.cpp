// kavo-test-link: libopenmpt
// IMF reader: the corpus files against libopenmpt's notes and instruments; a module built in the
// test (skip orders, note and key-off bytes, sample numbering across instruments, 16-bit data);
// damaged files.

#include <algorithm>
#include <cstring>

#include "CorpusNotesVersusOpenMPT.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "FileBytes.h"

// Own scope: the test executables compile their files in batches.
namespace loadIMFTestUnit {

namespace {

using kavotest::Bytes;

// Two instruments with 3 and 2 samples (the last one 16-bit, 2000 bytes), one pattern of 2 rows.
Bytes BuildIMF() {
  Bytes file(832, 0);
  std::memcpy(file.data(), "Built", 5);
  kavotest::Put16(file, 32, 3);  // orders
  kavotest::Put16(file, 34, 1);  // patterns
  kavotest::Put16(file, 36, 2);  // instruments
  file[48] = 5;
  file[49] = 140;
  std::memcpy(&file[60], "IM10", 4);
  for (int c = 0; c < 32; ++c) file[size_t(64 + 16 * c + 14)] = uint8_t(c * 8);
  file[64 + 16 * 3 + 15] = 1;  // channel 3 muted
  file[576] = 0;
  file[577] = 255;
  file[578] = 1;
  const Bytes rows{0x20 | 2, 0x45, 1, 0x20 | 4, 0xA0, 0, 0, 0x20, 0x40, 2, 0x20 | 1, 0xFF, 2, 0};
  Bytes pattern(4, 0);
  kavotest::Put16(pattern, 0, uint16_t(4 + rows.size()));
  kavotest::Put16(pattern, 2, 2);
  pattern.insert(pattern.end(), rows.begin(), rows.end());
  file.insert(file.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 2; ++i) {
    const int samples = i == 0 ? 3 : 2;
    Bytes instrument(384, 0);
    std::memcpy(instrument.data(), i == 0 ? "Piano" : "Bass", 4);
    for (int k = 0; k < 120; ++k) instrument[size_t(32 + k)] = uint8_t(k % samples);
    kavotest::Put16(instrument, 376, 300);
    kavotest::Put16(instrument, 378, uint16_t(samples));
    std::memcpy(&instrument[380], "II10", 4);
    file.insert(file.end(), instrument.begin(), instrument.end());
    for (int s = 0; s < samples; ++s) {
      const bool wide = i == 1 && s == 1;
      const uint32_t length = wide ? 2000 : 10;
      Bytes header(64, 0);
      kavotest::Put32(header, 16, length);
      kavotest::Put32(header, 20, wide ? 200 : 0);
      kavotest::Put32(header, 24, wide ? 1000 : 0);
      kavotest::Put32(header, 28, 8363);
      header[32] = 48;
      header[48] = wide ? 4 | 1 : 0;
      std::memcpy(&header[60], "IS10", 4);
      file.insert(file.end(), header.begin(), header.end());
      file.insert(file.end(), length, uint8_t(s + 1));
    }
  }
  return file;
}

}  // namespace

TEST(LoadIMFTest, CorpusVersusOpenMPT) {
  KAVO_REQUIRE_CORPUS();
  kavotest::CheckCorpusNotesVersusOpenMPT(".imf", &TEngineTrack::LadeIMF, 0, [](Bytes& bytes) {
    bytes[63] = '1';  // no longer "IM10"
  });
}

TEST(LoadIMFTest, ModuleBuiltInTheTest) {
  const Bytes bytes = BuildIMF();
  TEngineTrack track;
  ASSERT_TRUE(kavotest::ReadWith(track, &TEngineTrack::LadeIMF, bytes));
  EXPECT_EQ(track.TrackType, ettQXT);
  EXPECT_EQ(track.Name, "Built");
  EXPECT_EQ(track.InitialSpeed, 5);
  EXPECT_EQ(track.InitialBPM, 140);
  EXPECT_EQ(track.TrackChannelsCount, 32);
  EXPECT_TRUE(track.ChannelSettings[3].Mute);
  EXPECT_EQ(track.ChannelSettings[5].Panning, 40u);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(1), 254);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(2), 1);

  const TEnginePattern& pattern = *track.Patterns[0];
  EXPECT_EQ(pattern.HoleNote(0, 2).Note, 66);
  EXPECT_EQ(pattern.HoleNote(0, 2).Instrument, 1);
  EXPECT_EQ(pattern.HoleNote(0, 4).Note, 255);
  EXPECT_EQ(pattern.HoleNote(1, 0).Note, 61);  // octave 4, semitone 0
  EXPECT_EQ(pattern.HoleNote(1, 1).Note, 0);   // note byte 255: an instrument alone
  EXPECT_EQ(pattern.HoleNote(1, 1).Instrument, 2);

  ASSERT_NE(track.Instruments[2], nullptr);
  // Map byte k names the sample of the note the patterns store as k (octave x 12 + semitone),
  // which the song plays an octave higher: note 13 + k. The octave below takes byte 0.
  EXPECT_EQ(track.Instruments[1]->NoteMapper.Samples[12], 1);
  EXPECT_EQ(track.Instruments[1]->NoteMapper.Samples[12 + 2], 3);
  EXPECT_EQ(track.Instruments[1]->NoteMapper.Samples[2], 1);
  EXPECT_EQ(track.Instruments[2]->NoteMapper.Samples[12], 4);  // map byte 0 of the second instrument
  EXPECT_EQ(track.Instruments[2]->NoteMapper.Samples[12 + 1], 5);
  EXPECT_EQ(track.Instruments[2]->FadeOut, 300);
  const TEngineSample& wide = *track.Samples[5];
  EXPECT_EQ(wide.Bits, 16);
  EXPECT_EQ(wide.Length, 1000u);
  EXPECT_EQ(wide.LoopStart, 100u);
  EXPECT_EQ(wide.LoopEnd, 500u);
  EXPECT_TRUE(wide.Loop);
  EXPECT_EQ(track.Samples[4]->Length, 10u);
  EXPECT_EQ(track.Samples[4]->Volume, 192);  // 48 of 64
}

TEST(LoadIMFTest, DamagedFilesAreRefused) {
  const Bytes good = BuildIMF();
  TEngineTrack track;
  struct TDamage {
    const char* What;
    size_t At;
    uint8_t Value;
  };
  const size_t instrument0 = size_t(std::search(good.begin(), good.end(), std::begin("II10"), std::end("II10") - 1) - good.begin()) - 380;
  const TDamage rows[] = {
      {"instrument tag", instrument0 + 383, 'x'},
      {"sample count beyond the file", instrument0 + 378, 200},
      {"sample tag", instrument0 + 384 + 63, 'x'},
      {"pattern length below its header", 832, 3},
      {"too many patterns", 34, 241},
  };
  for (const TDamage& d : rows) {
    Bytes bytes = good;
    if (d.At == 832) bytes[833] = 0;
    bytes[d.At] = d.Value;
    EXPECT_FALSE(kavotest::ReadWith(track, &TEngineTrack::LadeIMF, bytes)) << d.What;
  }
  Bytes cut = good;
  cut.resize(instrument0 + 100);
  EXPECT_FALSE(kavotest::ReadWith(track, &TEngineTrack::LadeIMF, cut));
  for (const auto& path : kavotest::CorpusFiles("broken")) {
    if (path.extension() != ".imf") continue;
    TEngineTrack broken;
    kavotest::ReadWith(broken, &TEngineTrack::LadeIMF, kavotest::ReadFileBytes(path));  // no fault either way
  }
}

}  // namespace loadIMFTestUnit
