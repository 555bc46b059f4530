// kavo-test-link: libopenmpt
// The XM writer: load, save and reload gives the same song (orders, every cell, sample lengths and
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
namespace saveXMTestUnit {

using namespace kavotest;

namespace {

TEST(SaveXM, RoundTripOfEveryCorpusXM) {
  KAVO_REQUIRE_CORPUS();
  int files = 0;
  for (const char* sub : {"tracker", "tracker-songs"}) {
    for (const auto& path : CorpusFiles(sub)) {
      if (path.extension() != ".xm") continue;
      const auto original = ReadFileBytes(path);
      if (original.size() < 17 || std::memcmp(original.data(), "Extended Module: ", 17) != 0) continue;
      SCOPED_TRACE(path.string());
      auto first = std::make_unique<TEngineTrack>();
      TKavoStream in;
      in.Write(original.data(), int32_t(original.size()));
      ASSERT_TRUE(first->Load(in));
      TKavoStream saved;
      ASSERT_TRUE(first->SpeichereXM(saved));
      auto second = std::make_unique<TEngineTrack>();
      ASSERT_TRUE(second->Load(saved));
      EXPECT_EQ(SongDump(*first, {.SkipEmptySamples = true}), SongDump(*second, {.SkipEmptySamples = true}));

      // The reader keeps the speed within 1..31 and the tempo within 32..255.
      const int speed = original[76] | original[77] << 8, bpm = original[78] | original[79] << 8;
      ExpectOpenMPTReadsAlike(original, StreamBytes(saved), speed >= 1 && speed <= 31 && bpm >= 32);
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

// XM's one special note is the key-off: a fade goes out as a key-off, the format's limit; a cut
// becomes a key-off with a cut on the first tick (ECx) where the effect column is free.
TEST(SaveXM, SpecialNotesBecomeKeyOffs) {
  EXPECT_EQ(SpecialNotesAfterRoundTrip(&TEngineTrack::SpeichereXM, ettIT),
            (std::vector<std::string>{"fade: 255 0/0", "cut: 255 34/192", "off: 255 0/0", "fade 200: 255 0/0",
                                      "cut beside a vibrato: 255 8/68"}));
}

TEST(SaveXM, HeaderOfWrittenFile) {
  // An 80-channel song writes 64 channels; an end marker first gives song length 0 and header size 20.
  auto track = std::make_unique<TEngineTrack>();
  track->New(ettXM);
  track->SetTrackChannels(80);
  track->PatternOrder.Clear();
  track->PatternOrder.SetzePatternOrderWert(0, 255);
  TKavoStream out;
  ASSERT_TRUE(track->SpeichereXM(out));
  const auto bytes = StreamBytes(out);
  ASSERT_GE(bytes.size(), 80u);
  EXPECT_EQ(bytes[68] | bytes[69] << 8, 64);
  EXPECT_EQ(bytes[64] | bytes[65] << 8, 0);
  EXPECT_EQ(bytes[60] | bytes[61] << 8, 20);
  EXPECT_EQ(track->TrackType, ettXM);
}

// An IT holds 64 channels, Fast Tracker 2 32: an XM written from an IT declared all 64 where the
// song used 3. It declares those the song uses, in the even count Fast Tracker 2 takes; an XM of its
// own keeps its channels (above).
TEST(SaveXM, AnXMWrittenFromAnITDeclaresTheChannelsItUses) {
  for (const int32_t used : {3, 17, 40}) {
    SCOPED_TRACE(used);
    auto track = std::make_unique<TEngineTrack>();
    track->New(ettIT);
    track->SetTrackChannels(64);
    TEnginePattern& pattern = track->ProvidePattern(0);
    pattern.Vergroessern(64, 64);
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Note = 61;
    pattern.SetzeNote(5, used - 1, cell);
    track->PatternOrder.Clear();
    track->PatternOrder.SetzePatternOrderWert(0, 0);
    track->PatternOrder.SetzePatternOrderWert(1, 255);
    TKavoStream out;
    ASSERT_TRUE(track->SpeichereXM(out));
    const auto bytes = StreamBytes(out);
    ASSERT_GE(bytes.size(), 80u);
    EXPECT_EQ(bytes[68] | bytes[69] << 8, (used + 1) / 2 * 2);
  }
}

// Bit 15 of the flags word is the null filter switch (set = off); XM has no null volume switch,
// so that one must neither reach the file nor come back from it.
TEST(SaveXM, NullFilterSwitchTravelsInFlagBit15) {
  for (const bool filter : {false, true}) {
    for (const bool volume : {false, true}) {
      SCOPED_TRACE(std::to_string(filter) + std::to_string(volume));
      auto track = std::make_unique<TEngineTrack>();
      track->New(ettXM);
      track->NullFilterOptimization = filter;
      track->NullVolumeOptimization = volume;
      TKavoStream out;
      ASSERT_TRUE(track->SpeichereXM(out));
      const auto bytes = StreamBytes(out);
      ASSERT_GE(bytes.size(), 80u);
      EXPECT_EQ((bytes[75] & 0x80) != 0, !filter);
      auto reloaded = std::make_unique<TEngineTrack>();
      ASSERT_TRUE(reloaded->Load(out));
      EXPECT_EQ(reloaded->NullFilterOptimization, filter);
      EXPECT_FALSE(reloaded->NullVolumeOptimization);
    }
  }
}

}  // namespace

}  // namespace saveXMTestUnit
