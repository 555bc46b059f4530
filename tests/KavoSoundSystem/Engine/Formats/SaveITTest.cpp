// kavo-test-link: libopenmpt
// The IT writer: load, save and reload gives the same song (orders, every cell, sample lengths and
// loops); libopenmpt reads the written file with the same title, orders and duration.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "SongRoundTrip.h"
#include "FadeCutOffSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveITTestUnit {

using namespace kavotest;

namespace {

TEST(SaveIT, RoundTripOfEveryCorpusIT) {
  KAVO_REQUIRE_CORPUS();
  int files = 0;
  for (const char* sub : {"tracker", "tracker-songs"}) {
    for (const auto& path : CorpusFiles(sub)) {
      if (path.extension() != ".it") continue;
      const auto original = ReadFileBytes(path);
      SCOPED_TRACE(path.string());
      auto first = std::make_unique<TEngineTrack>();
      TKavoStream in;
      in.Write(original.data(), int32_t(original.size()));
      ASSERT_TRUE(first->Load(in));
      TKavoStream saved;
      ASSERT_TRUE(first->SpeichereIT(saved));
      auto second = std::make_unique<TEngineTrack>();
      ASSERT_TRUE(second->Load(saved));
      EXPECT_EQ(SongDump(*first, {.FadesAsOne = true}), SongDump(*second, {.FadesAsOne = true}));

      const int speed = original[50], bpm = original[51];
      ExpectOpenMPTReadsAlike(original, StreamBytes(saved), speed >= 1 && bpm >= 32);
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

// IT holds every kind: each comes back as itself, every fade value as the one fade.
TEST(SaveIT, SpecialNotesKeepTheirKind) {
  for (const TEngineTrackType type : {ettIT, ettXM, ettQXT}) {
    SCOPED_TRACE(int(type));
    EXPECT_EQ(SpecialNotesAfterRoundTrip(&TEngineTrack::SpeichereIT, type),
              (std::vector<std::string>{"fade: 253 0/0", "cut: 254 0/0", "off: 255 0/0", "fade 200: 253 0/0",
                                        "cut beside a vibrato: 254 8/68"}));
  }
}

TEST(SaveIT, MessageAndHistory) {
  // Line feeds leave the message; a 20-byte history writes a count of 2 and 16 bytes.
  auto track = std::make_unique<TEngineTrack>();
  track->New(ettIT);
  track->Message = "a\nb";
  const uint8_t history[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  track->ITHistory.Write(history, 20);
  TKavoStream out;
  ASSERT_TRUE(track->SpeichereIT(out));
  const auto bytes = StreamBytes(out);
  ASSERT_GE(bytes.size(), 192u);
  EXPECT_EQ(bytes[54] | bytes[55] << 8, 2);
  const uint32_t at = uint32_t(bytes[56] | bytes[57] << 8 | bytes[58] << 16 | uint32_t(bytes[59]) << 24);
  ASSERT_LT(at + 2, bytes.size());
  EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 2), "ab");
  auto reloaded = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(reloaded->Load(out));
  EXPECT_EQ(reloaded->Message, "ab");
  EXPECT_EQ(reloaded->ITHistory.Size(), 16);
}

// The two switches have their own bits: null volume bit 1 (set = on), null filter bit 15 (set = off).
TEST(SaveIT, NullVolumeAndNullFilterSwitchesKeepTheirBits) {
  for (const bool filter : {false, true}) {
    for (const bool volume : {false, true}) {
      SCOPED_TRACE(std::to_string(filter) + std::to_string(volume));
      auto track = std::make_unique<TEngineTrack>();
      track->New(ettIT);
      track->NullFilterOptimization = filter;
      track->NullVolumeOptimization = volume;
      TKavoStream out;
      ASSERT_TRUE(track->SpeichereIT(out));
      const auto bytes = StreamBytes(out);
      ASSERT_GE(bytes.size(), 192u);
      EXPECT_EQ((bytes[44] & 2) != 0, volume);
      EXPECT_EQ((bytes[45] & 0x80) != 0, !filter);
      auto reloaded = std::make_unique<TEngineTrack>();
      ASSERT_TRUE(reloaded->Load(out));
      EXPECT_EQ(reloaded->NullFilterOptimization, filter);
      EXPECT_EQ(reloaded->NullVolumeOptimization, volume);
    }
  }
}

}  // namespace

}  // namespace saveITTestUnit
