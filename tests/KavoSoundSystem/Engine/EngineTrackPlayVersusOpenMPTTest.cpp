// kavo-test-link: libopenmpt
// This engine's playback held against libopenmpt's, the one place that lists where the two part on
// purpose and why.
// The rows the tick engine plays of every MOD, S3M, XM, IT, STM, MTM, 669 and IMF module of the
// corpus, once through as the offline renderer plays them, held against the rows libopenmpt plays
// of the same file: one entry (order, row, speed, tempo) per row, a row repeated in place counted
// once on both sides.
// Where the two players part on purpose (the behaviour this engine gives the format differs from
// libopenmpt's) the file is listed below with the first row at which they part and why; up to that
// row the traces must agree, and every other file must agree from start to end.
// The loudness of the shared songs: the level of both renders over the same stretch, and whether
// ours reaches full scale where libopenmpt's does not, with the songs mixed at another level listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../../bench/KavoRenderSupport.h"
#include "CorpusNotesVersusOpenMPT.h"
#include "EngineTrack.h"
#include "EngineTrackMixer.h"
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
    {"TEMPO.MTM", 32,
     "MTM: a tempo command (F with 0x20 or more) sets only the tempo; libopenmpt also puts the speed back to 6"},
    {"openmpt-test.mod", 2,
     "a pattern break on a row with a pattern delay goes to the row it names; libopenmpt goes one row further"},
    {"pattern_loop_imf.imf", 193,
     "the jump back to order 0 at the end ends the song at once, the order having been played; libopenmpt plays "
     "on into the loop of order 0 before it finds the repeat"},
    {"pattern_loop_imf_breakjump.imf", 61,
     "an IMF song plays with the native song's rules, where a pattern loop on the row of a break or jump wins; "
     "libopenmpt follows the jump"},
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
    {"ponylips.mod", 32,
     "the reader takes this 4-channel \"M.K.\" file, whose 9216 bytes after the samples make its size fit 8-channel "
     "patterns, as 8 channels, so two rows of the file make one row here; libopenmpt reads 4 channels"},
    {"dragonf.mod", 0,
     "Ultimate Soundtracker's tempo byte 184 gives 259.58 BPM; a MOD's tick is reckoned from a whole tempo, so it "
     "plays at the nearest, 260; libopenmpt reports the whole part, 259"},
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
    {"essai_18.mod", "tag \"FA08\" is not a channel-count tag"},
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

// Where this engine mixes a song louder or quieter than libopenmpt on purpose: the level of our
// render minus libopenmpt's (dB RMS over the compared stretch), whether ours then reaches full
// scale where libopenmpt's does not, and why. Every other song must agree within LevelTolerance
// (wide enough for songs whose effects play slightly apart, narrow enough for any gain stage gone
// wrong) and must not reach full scale unless libopenmpt's does too.
struct TDocumentedLevel {
  const char* File;
  double Decibels;
  bool ClipsAlone;
  const char* Reason;
};

constexpr double LevelTolerance = 1.5;

constexpr const char* MODMixingVolume =
    "a MOD mixes at the mixing volume of 48/128 whatever its channel count; libopenmpt scales a MOD's "
    "pre-amplification by 256 / channels, 64 for 4 channels: 20 log10(48/64) = -2.5 dB";

constexpr const char* MODEightChannels =
    "8 channels at the MOD mixing volume of 48/128; libopenmpt scales a MOD's pre-amplification by 256 / channels, "
    "32 for 8 channels: 20 log10(48/32) = +3.5 dB";

constexpr const char* ModPlugMixLevels =
    "made with ModPlug Tracker or OpenMPT: libopenmpt mixes it with that tracker's own mix levels (its "
    "pre-amplification and attenuation by channel count), which this engine does not know; here the file's mixing "
    "volume and global volume act as they do for every file of the format";

constexpr TDocumentedLevel DocumentedLevels[] = {
    {"Crepequs.mod", -2.5, false, MODMixingVolume},
    {"blue damage.mod", -2.5, false, MODMixingVolume},
    {"lepeltheme.mod", -2.5, false, MODMixingVolume},
    {"sundance.mod", -2.5, false, MODMixingVolume},
    {"crystals.mod", 3.5, false, MODEightChannels},
    {"Gidion_Graveland.mod", 3.5, false, MODEightChannels},
    {"oxygene2.mod", -2.5, false, MODMixingVolume},
    {"sll7.mod", -2.5, false, MODMixingVolume},
    {"dragonf.mod", -2.5, false, MODMixingVolume},
    {"ponylips.mod", 2.2, false, "read as 8 channels, two rows of the file sounding at once (see the row traces)"},
    {"another life.it", 7.8, false, ModPlugMixLevels},
    {"rhino sting.xm", 4.9, false, ModPlugMixLevels},
    {"xyce-dans_la_rue.xm", -6.0, false, ModPlugMixLevels},
    {"fracture.stm", 2.0, false,
     "Scream Tracker 2 mixed its four channels to one (mono) output; the reader pans them hard right, left, right, "
     "left as for an Amiga module, libopenmpt 3:1 to the same sides (the sum of both sides is equally loud, their "
     "difference 6 dB louder here)"},
    {"imf_smpl_setpan.imf", 3.4, false,
     "an IMF song plays with the native song's note-off: a key-off on an instrument without volume envelope and "
     "with fade-out 0 leaves its looped sample sounding, where libopenmpt silences it"},
    {"pattern_loop_imf.imf", -3.8, false,
     "the IMF header's amplification (96 here) is not read, the song mixes at the mixing volume of 48/128; "
     "libopenmpt takes the amplification as its pre-amplification"},
};

// The first RenderSeconds of a song at RenderRate, stereo floats interleaved, through our mixer as
// the render tool sets it up (linear interpolation), and through libopenmpt with the same
// interpolation and its first subsong (the one this engine plays). Empty when either refuses it.
constexpr int32_t RenderRate = 22050;
constexpr int32_t RenderSeconds = 20;

std::vector<float> RenderOurs(const std::vector<uint8_t>& bytes) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!song->Load(stream)) return {};
  auto mixer = kavorender::MakeOfflineMixer(*song, RenderRate, kavorender::FindInterpolation("linear")->Mode, 4096);
  mixer->InitBuffer();
  std::vector<float> block(static_cast<size_t>(mixer->HoleAusgabeBufferGroesse()) / sizeof(float));
  std::vector<float> out;
  const size_t frames = size_t(RenderRate) * RenderSeconds;
  while (out.size() < frames * 2) {
    int32_t count = static_cast<int32_t>(std::min<size_t>(4096, frames - out.size() / 2));
    mixer->ReadSamples(block.data(), count, nullptr);
    if (mixer->SongEndReached) count = std::min(count, mixer->SongEndSample);
    out.insert(out.end(), block.begin(), block.begin() + count * 2);
    if (mixer->SongEndReached || count == 0) break;
  }
  return out;
}

std::vector<float> RenderLibopenmpt(const std::vector<uint8_t>& bytes) {
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (mod == nullptr) return {};
  openmpt_module_select_subsong(mod, 0);
  openmpt_module_set_repeat_count(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  std::vector<float> out;
  std::vector<float> block(4096 * 2);
  const size_t frames = size_t(RenderRate) * RenderSeconds;
  while (out.size() < frames * 2) {
    const size_t want = std::min<size_t>(4096, frames - out.size() / 2);
    const size_t got = openmpt_module_read_interleaved_float_stereo(mod, RenderRate, want, block.data());
    if (got == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * 2));
  }
  openmpt_module_destroy(mod);
  return out;
}

double LevelDecibels(const std::vector<float>& values, size_t count) {
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) sum += double(values[i]) * values[i];
  return 10.0 * std::log10(sum / double(std::max<size_t>(count, 1)) + 1e-20);
}

size_t FullScaleCount(const std::vector<float>& values, size_t count) {
  return size_t(std::count_if(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count),
                              [](float v) { return std::fabs(v) >= 1.0f; }));
}

TEST(EngineTrackPlayVersusOpenMPT, RowTraceOfEveryTrackerModule) {
  KAVO_REQUIRE_CORPUS();
  int32_t compared = 0, agreeing = 0, refused = 0;
  for (const auto& path : kavotest::CorpusFilesOfType({"tracker", "tracker-songs"}, {".mod", ".s3m", ".xm", ".it", ".stm", ".mtm", ".669", ".imf"})) {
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

// The loudness of every shared song (and of the IMF modules, whose sample volumes once came out a
// quarter too low) against libopenmpt's, over the same stretch of both renders.
TEST(EngineTrackPlayVersusOpenMPT, LevelOfTheSharedSongs) {
  KAVO_REQUIRE_CORPUS();
  std::vector<std::filesystem::path> files = kavotest::CorpusFiles("tracker-songs");
  for (const auto& path : kavotest::CorpusFilesOfType({"tracker"}, {".imf"})) files.push_back(path);
  int32_t compared = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(path);
    const std::vector<float> ours = RenderOurs(bytes);
    if (ours.empty()) continue;  // refused by the readers: the row trace test lists them
    const std::vector<float> theirs = RenderLibopenmpt(bytes);
    ASSERT_FALSE(theirs.empty());
    ++compared;
    const size_t count = std::min(ours.size(), theirs.size());
    const double level = LevelDecibels(ours, count) - LevelDecibels(theirs, count);
    const TDocumentedLevel* documented = Find(DocumentedLevels, name);
    const size_t oursFull = FullScaleCount(ours, count), theirsFull = FullScaleCount(theirs, count);
    EXPECT_NEAR(level, documented != nullptr ? documented->Decibels : 0.0, LevelTolerance);
    EXPECT_EQ(oursFull > 0 && theirsFull == 0, documented != nullptr && documented->ClipsAlone)
        << "full-scale values: " << oursFull << " here, " << theirsFull << " by libopenmpt";
  }
  EXPECT_GT(compared, 10);
}

}  // namespace

}  // namespace engineTrackPlayVersusOpenMPTTestUnit
