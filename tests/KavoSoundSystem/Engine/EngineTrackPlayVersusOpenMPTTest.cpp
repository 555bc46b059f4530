// kavo-test-link: libopenmpt
// The rows the tick engine plays of every MOD, S3M, XM and IT module of the corpus, once through as
// the offline renderer plays them, held against the rows libopenmpt plays of the same file: one
// entry (order, row, speed, tempo) per row, a row repeated in place counted once on both sides.
// Where the two players part on purpose (the behaviour this engine gives the format differs from
// libopenmpt's) the file is listed below with the first row at which they part and why; up to that
// row the traces must agree, and every other file must agree from start to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CorpusNotesVersusOpenMPT.h"
#include "EngineTrack.h"
#include "KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackPlayVersusOpenMPTTestUnit {

namespace {

using kavotest::TRowTraceEntry;

constexpr size_t MaxRows = 4000;

// Where this engine and libopenmpt part on purpose: the entry of the row trace (the n-th row
// played, from 0) at which they first differ, and why. Up to that entry the traces must agree, and
// they must differ there, so a change on either side shows.
struct TDocumentedDifference {
  const char* File;
  int32_t FirstDifference;
  const char* Reason;
};

constexpr TDocumentedDifference DocumentedDifferences[] = {
    {"openmpt-test.mod", 2,
     "a pattern break on a row with a pattern delay goes to the row it names; libopenmpt goes one row further"},
    {"pattern_loop_imf.s3m", 2,
     "S3M: a finished loop moves its target to the next row, so the loops on row 1 end after two passes; "
     "libopenmpt keeps the target, finds the loop endless and ends the song"},
    {"pattern_loop_mpt.s3m", 4, "the same finished-loop target of S3M; libopenmpt ends the song at the endless loop"},
    {"pattern_loop_imf_breakjump.s3m", 69,
     "the loop target stays over a pattern change (only a loop start or a finished loop sets it); libopenmpt "
     "loops the new pattern from row 0"},
    {"pattern_loop_st301.s3m", 77, "the loop target stays over a pattern change; libopenmpt loops from row 0"},
    {"pattern_loop_st301_breakjump.s3m", 41, "the loop target stays over a pattern change; libopenmpt loops from row 0"},
    {"pattern_loop_st321.s3m", 44, "the loop target stays over a pattern change; libopenmpt loops from row 0"},
    {"pattern_loop_it100_breakjump.it", 24,
     "a position jump beside a running loop on one row waits for the loop; libopenmpt lets the jump win in files "
     "of old IT versions"},
    {"pattern_loop_it200_breakjump.it", 24,
     "a position jump beside a running loop on one row waits for the loop; libopenmpt lets the jump win in files "
     "of old IT versions"},
    {"pattern_loop_mpt.it", 12,
     "IT: after its loop finished, channel 1 starts it again with the target moved to row 4 and leaves after "
     "three passes; libopenmpt plays four"},
    {"pattern_loop_mpt.xm", 16,
     "XM: every channel's loop keeps its own count and the row loops until all end on one pass (six passes); "
     "libopenmpt plays four"},
    {"scan_240_seq.it", 4,
     "a jump back into the own order ends the song only once the order was entered as often as its pattern has "
     "rows; libopenmpt ends at the first repeat"},
    {"set_position_mid_jump.it", 14,
     "entering an order position a second time ends the song, even at rows not played yet; libopenmpt goes on "
     "over the unplayed rows"},
    {"set_position_mid_loop.it", 4,
     "a row played more often than its pattern has rows ends the song, so a 16-fold loop in a 2-row pattern "
     "ends it; libopenmpt plays the loop out"},
    {"storlek_10.it", 162, "an endless loop: each player stops at its own repeat check, at different rows"},
    {"storlek_11.it", 9, "an endless loop: each player stops at its own repeat check, at different rows"},
    {"test.it", 64,
     "an order naming a pattern the file does not hold plays an empty 64-row pattern; libopenmpt ends the song "
     "there"},
};

// Modules of the corpus that the readers refuse (their headers are not the kinds the readers know),
// while libopenmpt plays them.
struct TRefusedFile {
  const char* File;
  const char* Reason;
};

constexpr TRefusedFile RefusedFiles[] = {
    {"Gaffeltruck.mod", "tag \"FEST\" is not a channel-count tag"},
    {"ice113.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice21.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice21_ambiguous.xm", "Soundtracker 2.6 / Ice Tracker module, not an XM"},
    {"ice21_cj.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice21_filter.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice22.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice22_ambiguous.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice22_filter.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice231.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice231_filter.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice231_filterext.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"ice234_filter.mod", "Soundtracker 2.6 / Ice Tracker module, no MOD tag"},
    {"pattern_jump_octalyser_break.mod", "tag \"CD61\" is not a channel-count tag"},
    {"pattern_loop_dt.mod", "tag \"FA06\" is not a channel-count tag"},
    {"pattern_loop_dt_breakjump.mod", "tag \"FA04\" is not a channel-count tag"},
    {"pattern_loop_octalyser.mod", "tag \"CD61\" is not a channel-count tag"},
    {"pattern_loop_octalyser_breakjump.mod", "tag \"CD61\" is not a channel-count tag"},
};

// The rows the engine plays of a loaded song, driven tick by tick as the offline renderer drives
// it: repeat count 0, and play stops at the first tick of a row once the song has ended.
std::vector<TRowTraceEntry> EngineRowTrace(TEngineTrack& song, size_t maxRows) {
  song.SetMixFrequenz(44100);
  song.RepeatCount = 0;
  song.RepeatsLeft = 0;
  song.OfflineRendering = true;
  song.Playing = true;
  song.PlayInit();
  song.VoiceLimit = song.MaxMixerChannels;
  std::vector<TRowTraceEntry> trace;
  // A bound on ticks as well as rows: a song whose ticks stop reaching new rows must still end.
  for (size_t tick = 0; tick < maxRows * 512 && trace.size() < maxRows; ++tick) {
    song.VerarbeiteTick();
    if (song.SongEnded && song.RowTick == 0) break;
    if (!song.FirstTick) continue;
    const TRowTraceEntry entry{song.CurrentOrder, song.CurrentRow, song.Speed, song.BPM};
    if (trace.empty() || trace.back().Order != entry.Order || trace.back().Row != entry.Row) trace.push_back(entry);
  }
  return trace;
}

// Index of the first entry at which the traces differ (in value or because one ends), or -1.
int32_t FirstDifference(const std::vector<TRowTraceEntry>& ours, const std::vector<TRowTraceEntry>& theirs) {
  for (size_t i = 0; i < ours.size() || i < theirs.size(); ++i)
    if (i >= ours.size() || i >= theirs.size() || !(ours[i] == theirs[i])) return static_cast<int32_t>(i);
  return -1;
}

std::string Describe(const std::vector<TRowTraceEntry>& trace, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= trace.size()) return "end";
  const TRowTraceEntry& e = trace[static_cast<size_t>(index)];
  return "(" + std::to_string(e.Order) + "," + std::to_string(e.Row) + "," + std::to_string(e.Speed) + "," +
         std::to_string(e.Tempo) + ")";
}

// The entries around a difference, both sides, for the failure message.
std::string Around(const std::vector<TRowTraceEntry>& ours, const std::vector<TRowTraceEntry>& theirs, int32_t at) {
  std::string text;
  for (int32_t i = std::max(0, at - 4); i < at + 4; ++i)
    text += "\n  " + std::to_string(i) + " ours " + Describe(ours, i) + " libopenmpt " + Describe(theirs, i);
  return text;
}

template <typename T, size_t N>
const T* Find(const T (&table)[N], const std::string& name) {
  for (const T& row : table)
    if (name == row.File) return &row;
  return nullptr;
}

TEST(EngineTrackPlayVersusOpenMPT, RowTraceOfEveryTrackerModule) {
  KAVO_REQUIRE_CORPUS();
  int32_t compared = 0, agreeing = 0, refused = 0;
  for (const auto& path : kavotest::CorpusFiles("tracker")) {
    const std::string ext = kavotest::LowerExtension(path);
    if (ext != ".mod" && ext != ".s3m" && ext != ".xm" && ext != ".it") continue;
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(path);
    TKavoStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    TEngineTrack song;
    const bool read = song.Load(stream);
    EXPECT_EQ(read, Find(RefusedFiles, name) == nullptr);
    if (!read) {
      ++refused;
      continue;
    }
    const std::vector<TRowTraceEntry> ours = EngineRowTrace(song, MaxRows);
    const std::vector<TRowTraceEntry> theirs = kavotest::OpenMPTRowTrace(bytes, MaxRows);
    ASSERT_FALSE(theirs.empty());
    ++compared;
    const int32_t first = FirstDifference(ours, theirs);
    const TDocumentedDifference* documented = Find(DocumentedDifferences, name);
    const int32_t expected = documented != nullptr ? documented->FirstDifference : -1;
    EXPECT_EQ(first, expected) << "rows played: " << ours.size() << " here, " << theirs.size() << " by libopenmpt"
                               << Around(ours, theirs, first >= 0 ? first : expected);
    if (first < 0) ++agreeing;
  }
  std::printf("%d modules compared, %d agree to their end, %d differ as documented, %d refused by the readers\n",
              compared, agreeing, compared - agreeing, refused);
  EXPECT_GT(compared, 100);
}

}  // namespace

}  // namespace engineTrackPlayVersusOpenMPTTestUnit
