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

#include "../../../../bench/KavoRenderSupport.h"
#include "CorpusNotesVersusOpenMPT.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "FileBytes.h"
#include "ITFileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "SongRoundTrip.h"
#include "ListeningWindows.h"
#include "PeerRenders.h"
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
    {"set_position_mid_jump.it", 14,
     "entering an order position a second time ends the song, even at rows not played yet; libopenmpt goes on "
     "over the unplayed rows"},
    {"set_position_mid_loop.it", 4,
     "a row played more often than its pattern has rows ends the song, so a 16-fold loop in a 2-row pattern "
     "ends it; libopenmpt plays the loop out"},
    {"storlek_10.it", 162, "an endless loop: each player stops at its own repeat check, at different rows"},
    {"storlek_11.it", 9, "an endless loop: each player stops at its own repeat check, at different rows"},
    {"dragonf.mod", 0,
     "Ultimate Soundtracker's tempo byte 184 gives 259.58 BPM; a MOD's tick is reckoned from a whole tempo, so it "
     "plays at the nearest, 260; libopenmpt reports the whole part, 259"},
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

// The rows the engine plays of a song's bytes; empty when the readers refuse them.
std::vector<TRowTraceEntry> EngineRowTraceOf(const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  TEngineTrack song;
  if (!song.Load(stream)) return {};
  return EngineRowTrace(song, MaxRows);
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

constexpr const char* ModPlugXM =
    "an XM made with ModPlug Tracker, which mixed more quietly the more channels a song uses; the XM header holds "
    "no mark of ModPlug that this reader tells from Fast Tracker 2's, so it mixes as Fast Tracker 2 did (the IT "
    "files of ModPlug carry the mark and mix at ModPlug's level)";

constexpr const char* OpenMPTMixLevels =
    "made with OpenMPT 1.17, whose own mix levels (pre-amplification and attenuation by channel count, stored in "
    "the file's OpenMPT data) libopenmpt plays and this engine does not know";

constexpr const char* ScreamTracker2Panning =
    "Scream Tracker 2 mixed its four channels to one (mono) output; the reader pans them hard right, left, right, "
    "left as for an Amiga module, libopenmpt 3:1 to the same sides (the sum of both sides is equally loud, their "
    "difference 6 dB louder here)";

constexpr TDocumentedLevel DocumentedLevels[] = {
    {"rhino sting.xm", 4.9, false, ModPlugXM},
    {"xyce-dans_la_rue.xm", -6.0, false, OpenMPTMixLevels},
    {"fracture.stm", 2.0, false, ScreamTracker2Panning},
};

// Behaviour modules whose loudness over time parts from libopenmpt's render, and why. Every other
// module of the behaviour corpus must follow libopenmpt's loudness envelope (EnvelopesAgree), and
// every listed one must part from it, so a mend or a new fault shows here.
struct TDocumentedEnvelope {
  const char* File;
  const char* Reason;
};

constexpr const char* RowsPlayedApart = "the rows played part (see the row traces)";

constexpr TDocumentedEnvelope DocumentedEnvelopes[] = {
    {"TEMPO.MTM", RowsPlayedApart},
    {"openmpt-test.mod", RowsPlayedApart},
    {"pattern_loop_imf.s3m", RowsPlayedApart},
    {"pattern_loop_imf_breakjump.imf", RowsPlayedApart},
    {"pattern_loop_imf_breakjump.s3m", RowsPlayedApart},
    {"pattern_loop_it100_breakjump.it", RowsPlayedApart},
    {"pattern_loop_it200_breakjump.it", RowsPlayedApart},
    {"pattern_loop_mpt.it", RowsPlayedApart},
    {"pattern_loop_mpt.s3m", RowsPlayedApart},
    {"pattern_loop_mpt.xm", RowsPlayedApart},
    {"pattern_loop_st321.s3m", RowsPlayedApart},
    {"storlek_11.it", RowsPlayedApart},
};

// Behaviour modules whose loudness is random on both sides, from one render to the next: their
// envelopes are compared but agree or part by chance.
constexpr TDocumentedEnvelope RandomEnvelopes[] = {
    {"storlek_19.it", "IT tremolo (Rxy) with the random waveform (S43): correlation 0.65 - 0.8, level 0.9 - 1.1 dB apart"},
};

// The first `seconds` of a song at RenderRate, stereo floats interleaved, through our mixer as
// the render tool sets it up (linear interpolation), and through libopenmpt with the same
// interpolation and its first subsong (the one this engine plays). Empty when either refuses it.
constexpr int32_t RenderRate = 22050;
constexpr int32_t RenderSeconds = 20;

std::vector<float> RenderOurs(const std::vector<uint8_t>& bytes, int32_t seconds = RenderSeconds) {
  return kavotest::RenderOurs(bytes, RenderRate, seconds);
}

std::vector<float> RenderLibopenmpt(const std::vector<uint8_t>& bytes, int32_t seconds = RenderSeconds) {
  return kavotest::RenderWithOpenMPT(bytes, RenderRate, seconds);
}

using kavotest::CompareEnvelopes;
using kavotest::LevelDecibels;
using kavotest::TEnvelopeComparison;

size_t FullScaleCount(const std::vector<float>& values, size_t count) {
  return size_t(std::count_if(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count),
                              [](float v) { return std::fabs(v) >= 1.0f; }));
}

// Impulse Tracker's resonant filter holds its history within twice full scale, so a loud sample
// at high resonance rings no louder than that; unbounded, it came out up to 2 dB louder than
// libopenmpt here. The rows: Impulse Tracker 2.14 and 2.16, Schism Tracker and OpenMPT 1.29 (both
// Impulse Tracker's filter, which the created-with value selects), OpenMPT 1.19 (the other
// filter formula), and a low resonance that never reaches the bound.
TEST(EngineTrackPlayVersusOpenMPT, ResonantFilterOnALoudSampleAtTheReferenceLevel) {
  struct TCase {
    uint16_t CreatedWith, CompatibleWith;
    uint8_t Cutoff, Resonance;
  };
  for (const TCase& c : {TCase{0x214, 0x214, 100, 127}, TCase{0x216, 0x216, 60, 127}, TCase{0x1050, 0x214, 100, 127},
                         TCase{0x5129, 0x214, 100, 127}, TCase{0x5119, 0x214, 100, 127},
                         TCase{0x216, 0x216, 100, 28}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.CreatedWith << "/" << c.CompatibleWith << std::dec
                                      << " cut-off " << int(c.Cutoff) << " resonance " << int(c.Resonance));
    kavotest::TOneNoteIT options;
    options.CreatedWith = c.CreatedWith;
    options.CompatibleWith = c.CompatibleWith;
    options.Cutoff = c.Cutoff;
    options.Resonance = c.Resonance;
    const std::vector<uint8_t> bytes = kavotest::OneNoteIT(options);
    const std::vector<float> ours = RenderOurs(bytes), theirs = RenderLibopenmpt(bytes);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const size_t count = std::min(ours.size(), theirs.size());
    EXPECT_NEAR(LevelDecibels(ours, count) - LevelDecibels(theirs, count), 0.0, 0.1);
  }
}

// An IT instrument whose filter has the top cut-off and no resonance plays unfiltered, as in
// Impulse Tracker, which sets the filter afresh at every note; filtered at the top cut-off, the
// noise at C-7 came out 4 dB away from libopenmpt's level. The rows: both filter bytes on, only the
// cut-off on, and a cut-off of 0 (no resonance), which filters.
TEST(EngineTrackPlayVersusOpenMPT, TopCutoffWithoutResonanceLeavesTheFilterOut) {
  struct TCase {
    uint8_t Cutoff, Resonance;
    bool ResonanceOn;
  };
  for (const TCase& c : {TCase{127, 0, true}, TCase{127, 0, false}, TCase{0, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "cut-off " << int(c.Cutoff) << " resonance " << int(c.Resonance)
                                      << (c.ResonanceOn ? " on" : " off"));
    kavotest::TOneNoteIT options;
    options.Cutoff = c.Cutoff;
    options.Resonance = c.Resonance;
    options.Note = 84;
    std::vector<uint8_t> bytes = kavotest::OneNoteIT(options);
    if (!c.ResonanceOn) bytes[kavotest::OneNoteITInstrument + 59] = 0;  // the resonance byte without its "on" bit
    const std::vector<float> ours = RenderOurs(bytes), theirs = RenderLibopenmpt(bytes);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const size_t count = std::min(ours.size(), theirs.size());
    EXPECT_NEAR(LevelDecibels(ours, count) - LevelDecibels(theirs, count), 0.0, 0.1);
  }
}

// A MOD of the given channel count (tag M.K., 6CHN, 8CHN or 16CH), or a 15-sample Soundtracker
// module of 4 channels (channels 0): sample 1 a looped stretch of 8-bit noise at full scale, played
// at C-2 on row 0 of channel 1 with the given command; 64 rows at speed 6.
std::vector<uint8_t> OneNoteMOD(int32_t channels, uint8_t command = 0, uint8_t parameter = 0) {
  const bool fifteen = channels == 0;
  const size_t samples = fifteen ? 15 : 31, header = 20 + samples * 30 + 2 + 128 + (fifteen ? 0 : 4);
  constexpr size_t NoiseWords = 4096;
  std::vector<uint8_t> file(header + size_t(fifteen ? 4 : channels) * 64 * 4 + NoiseWords * 2, 0);
  auto put16be = [&](size_t at, size_t v) {
    file[at] = uint8_t(v >> 8);
    file[at + 1] = uint8_t(v);
  };
  put16be(20 + 22, NoiseWords);  // sample 1: length, volume 64, loop over the whole sample
  file[20 + 25] = 64;
  put16be(20 + 28, NoiseWords);
  file[20 + samples * 30] = 1;  // one order, pattern 0
  file[20 + samples * 30 + 1] = fifteen ? 120 : 127;
  if (!fifteen) {
    const char* tag = channels == 4 ? "M.K." : channels == 6 ? "6CHN" : channels == 8 ? "8CHN" : "16CH";
    std::copy(tag, tag + 4, file.begin() + std::ptrdiff_t(header - 4));
  }
  const uint8_t cell[4] = {0x01, 0xAC, uint8_t(0x10 | command), parameter};  // period 428 (C-2), sample 1
  std::copy(cell, cell + 4, file.begin() + std::ptrdiff_t(header));
  uint32_t seed = 12345;
  for (size_t i = file.size() - NoiseWords * 2; i < file.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    file[i] = uint8_t(seed >> 16);
  }
  return file;
}

// The bytes of a file of the corpus' behaviour modules (empty when it is not there).
std::vector<uint8_t> CorpusFileBytes(const std::string& name) {
  for (const auto& path : kavotest::CorpusFiles("tracker"))
    if (path.filename() == name) return kavotest::ReadFileBytes(path);
  return {};
}

double LevelDifference(const std::vector<uint8_t>& bytes) {
  const std::vector<float> ours = RenderOurs(bytes), theirs = RenderLibopenmpt(bytes);
  if (ours.empty() || theirs.empty()) return 1e9;
  const size_t count = std::min(ours.size(), theirs.size());
  return LevelDecibels(ours, count) - LevelDecibels(theirs, count);
}

// A MOD mixes as the Amiga played it, two channels to a side, each at full level: a channel at half
// scale in a 4-channel module, at 256 / channels of 128 in another, never below a quarter.
// libopenmpt mixes at the same levels; at the former fixed 48/128 a 4-channel MOD sat 2.5 dB below
// it and an 8-channel one 3.5 dB above. (A 3-channel module, "TDZ3.MOD" of the corpus, now has
// libopenmpt's level too; its channels are panned apart from libopenmpt's, so it is not a row here.)
TEST(EngineTrackPlayVersusOpenMPT, MODLevelFollowsTheChannelCount) {
  for (int32_t channels : {4, 6, 8, 16}) {
    SCOPED_TRACE(::testing::Message() << channels << " channels");
    EXPECT_NEAR(LevelDifference(OneNoteMOD(channels)), 0.0, 0.1);
  }
}

// The share of a render's energy on the right side.
double RightShare(const std::vector<float>& stereo) {
  double left = 0.0, right = 0.0;
  for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
    left += double(stereo[i]) * stereo[i];
    right += double(stereo[i + 1]) * stereo[i + 1];
  }
  return right / std::max(left + right, 1e-20);
}

// The Soundtrackers of the 15-sample modules had no panning command: an 8xx there leaves the
// channel where it was, as libopenmpt plays it; read as panning, it moved a channel of
// "Crepequs.mod" to the middle, the sides 0.5 dB apart from libopenmpt's and one value at full
// scale. The rows: no command, 8xx to the middle and to the right.
TEST(EngineTrackPlayVersusOpenMPT, SoundtrackerModulesHaveNoPanningCommand) {
  const double unpanned = RightShare(RenderOurs(OneNoteMOD(0)));
  for (uint8_t parameter : {uint8_t{0}, uint8_t{0x80}, uint8_t{0xFF}}) {
    SCOPED_TRACE(::testing::Message() << "8" << std::hex << int(parameter));
    const std::vector<uint8_t> bytes = OneNoteMOD(0, parameter != 0 ? 8 : 0, parameter);
    const std::vector<float> ours = RenderOurs(bytes), theirs = RenderLibopenmpt(bytes);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    EXPECT_NEAR(RightShare(ours), RightShare(theirs), 0.02);
    EXPECT_NEAR(RightShare(ours), unpanned, 1e-6);
  }
}

// ModPlug Tracker 1.09 - 1.16 (created-with 0x217 over 0x200) and 1.00a5 (0x214 over 0x202) mixed a
// song more quietly the more channels its patterns use, and libopenmpt plays their IT files so;
// mixed as Impulse Tracker mixes, "another life.it" came out 7.9 dB louder and clipped. The rows:
// ModPlug files of 1, 7, 16 and 40 channels, and files of Impulse Tracker, Schism Tracker and
// OpenMPT 1.29 with 16 channels, which keep Impulse Tracker's level.
TEST(EngineTrackPlayVersusOpenMPT, ModPlugITMixLevelFollowsTheChannelCount) {
  struct TCase {
    uint16_t CreatedWith, CompatibleWith;
    uint8_t Channels;
  };
  for (const TCase& c : {TCase{0x217, 0x200, 1}, TCase{0x217, 0x200, 7}, TCase{0x217, 0x200, 16},
                         TCase{0x217, 0x200, 40}, TCase{0x214, 0x202, 16}, TCase{0x214, 0x214, 16},
                         TCase{0x1050, 0x214, 16}, TCase{0x5129, 0x214, 16}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.CreatedWith << "/" << c.CompatibleWith << std::dec << ", "
                                      << int(c.Channels) << " channels");
    kavotest::TOneNoteIT options;
    options.CreatedWith = c.CreatedWith;
    options.CompatibleWith = c.CompatibleWith;
    options.Channels = c.Channels;
    EXPECT_NEAR(LevelDifference(kavotest::OneNoteIT(options)), 0.0, 0.1);
  }
}

// The amplification of an Imago Orpheus header (4..127) is the song's pre-amplification, as an
// S3M's master volume is; unread, a song with amplification 96 played 6 dB quiet (and one 9 dB).
TEST(EngineTrackPlayVersusOpenMPT, IMFAmplificationSetsTheLevel) {
  KAVO_REQUIRE_CORPUS();
  const std::vector<uint8_t> original = CorpusFileBytes("finefx_imf.imf");
  ASSERT_GT(original.size(), 64u);
  std::vector<double> ours, theirs;
  for (uint8_t amplification : {uint8_t{24}, uint8_t{48}, uint8_t{127}}) {
    std::vector<uint8_t> bytes = original;
    bytes[51] = amplification;
    const std::vector<float> a = RenderOurs(bytes), b = RenderLibopenmpt(bytes);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const size_t count = std::min(a.size(), b.size());
    ours.push_back(LevelDecibels(a, count));
    theirs.push_back(LevelDecibels(b, count));
  }
  // The song's fine slides play apart (see the envelopes), so the levels are held step by step.
  EXPECT_NEAR(ours[1] - ours[0], 20.0 * std::log10(48.0 / 24.0), 0.05);
  EXPECT_NEAR(ours[2] - ours[1], 20.0 * std::log10(127.0 / 48.0), 0.05);
  EXPECT_NEAR(ours[1] - ours[0], theirs[1] - theirs[0], 0.1);
  EXPECT_NEAR(ours[2] - ours[1], theirs[2] - theirs[1], 0.1);
  EXPECT_NEAR(ours[1] - theirs[1], 0.0, 1.5);
}

// An order naming a pattern the file does not hold. Impulse Tracker files (and MOD, S3M, MTM, STM,
// 669) skip it, so in the last order the song ends there, as libopenmpt and xmp play them; before,
// 64 empty rows (7.7 s of silence) played. An XM plays it as an empty 64-row pattern, as Fast
// Tracker 2, which holds every pattern up to 256, and xmp do; libopenmpt ends the song there.
TEST(EngineTrackPlayVersusOpenMPT, AnOrderNamingAMissingPattern) {
  for (const std::vector<uint8_t>& orders : {std::vector<uint8_t>{0, 1, 255}, std::vector<uint8_t>{0, 1, 0, 255},
                                             std::vector<uint8_t>{0, 7}}) {
    SCOPED_TRACE(::testing::Message() << "IT, " << orders.size() << " orders");
    kavotest::TOneNoteIT options;
    options.Orders = orders;
    const std::vector<uint8_t> bytes = kavotest::OneNoteIT(options);
    const std::vector<TRowTraceEntry> ours = EngineRowTraceOf(bytes);
    const std::vector<TRowTraceEntry> theirs = kavotest::OpenMPTRowTrace(bytes, MaxRows);
    EXPECT_EQ(ours.size(), 32u * size_t(std::count(orders.begin(), orders.end(), uint8_t{0})));
    EXPECT_EQ(FirstDifference(ours, theirs), -1) << Around(ours, theirs, FirstDifference(ours, theirs));
  }
  KAVO_REQUIRE_CORPUS();
  // An XM of the corpus that plays its orders once through, with one order appended that names the
  // pattern past its last.
  std::vector<uint8_t> bytes = CorpusFileBytes("ft2_note_off_fade.xm");
  ASSERT_GT(bytes.size(), 336u);
  const uint16_t length = uint16_t(bytes[64] | bytes[65] << 8), patterns = uint16_t(bytes[70] | bytes[71] << 8);
  ASSERT_LT(length, 256);
  bytes[64] = uint8_t(length + 1);
  bytes[80 + length] = uint8_t(patterns);
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  TEngineTrack song;
  ASSERT_TRUE(song.Load(stream));
  const std::vector<TRowTraceEntry> ours = EngineRowTrace(song, MaxRows);
  const std::vector<TRowTraceEntry> theirs = kavotest::OpenMPTRowTrace(bytes, MaxRows);
  ASSERT_EQ(ours.size(), theirs.size() + 64);
  EXPECT_EQ(FirstDifference(ours, theirs), int32_t(theirs.size()));
  for (size_t i = theirs.size(); i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].Order, length);
    EXPECT_EQ(ours[i].Row, int32_t(i - theirs.size()));
  }
}

// Small modules of the formats whose file holds a fixed count of patterns and names each pattern
// of the song in its order list, each pattern a note at row 0 in channel 0 of sample 1 (a 64-frame
// square wave, looped), the rest empty: Scream Tracker 2 (STM), Composer 669 and MultiTracker (MTM).
// The orders given are followed by the format's end.
const kavotest::Bytes& SquareWave() {
  static const kavotest::Bytes wave = [] {
    kavotest::Bytes w(64);
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint8_t(i < 32 ? 0x60 : 0xA0);  // signed: +96, -96
    return w;
  }();
  return wave;
}

kavotest::Bytes Unsigned(kavotest::Bytes wave) {
  for (uint8_t& b : wave) b ^= 0x80;
  return wave;
}

kavotest::Bytes CraftedSTM(uint8_t patterns, const std::vector<uint8_t>& orders) {
  const size_t sampleAt = (1168 + 1024 * size_t(patterns) + 15) / 16 * 16;
  kavotest::Bytes file(sampleAt, 0);
  kavotest::PutText(file, 20, "!Scream!");
  file[28] = 0x1A;
  file[29] = 2;  // a module, version 2.21
  file[30] = 2;
  file[31] = 21;
  file[32] = 0x60;  // speed 6
  file[33] = patterns;
  file[34] = 64;
  for (size_t s = 0; s < 31; ++s) kavotest::Put16(file, 48 + s * 32 + 20, 0xFFFF);  // no loop
  kavotest::Put16(file, 48 + 14, uint16_t(sampleAt / 16));
  kavotest::Put16(file, 48 + 16, 64);  // length, loop start, loop end
  kavotest::Put16(file, 48 + 20, 64);
  file[48 + 22] = 64;
  kavotest::Put16(file, 48 + 24, 8363);
  std::fill(file.begin() + 1040, file.begin() + 1168, uint8_t(99));  // 99: the end
  std::copy(orders.begin(), orders.end(), file.begin() + 1040);
  for (size_t cell = 0; cell < 256 * size_t(patterns); ++cell) {
    const bool note = cell % 256 == 0;
    const uint8_t bytes[] = {uint8_t(note ? 0x40 : 0xFF), uint8_t(note ? 1 << 3 | 1 : 1), 0x80, 0};  // volume 65: none
    std::copy(std::begin(bytes), std::end(bytes), file.begin() + std::ptrdiff_t(1168 + cell * 4));
  }
  file.insert(file.end(), SquareWave().begin(), SquareWave().end());
  return file;
}

kavotest::Bytes Crafted669(uint8_t patterns, const std::vector<uint8_t>& orders) {
  kavotest::Bytes file(497, 0);
  kavotest::PutText(file, 0, "if");
  file[110] = 1;  // samples, patterns
  file[111] = patterns;
  std::fill(file.begin() + 113, file.begin() + 241, uint8_t(0xFF));  // 0xFF: the end
  std::copy(orders.begin(), orders.end(), file.begin() + 113);
  std::fill(file.begin() + 241, file.begin() + 369, uint8_t(4));    // speed per pattern
  std::fill(file.begin() + 369, file.begin() + 497, uint8_t(63));   // the last row per pattern
  kavotest::Bytes sample(25, 0);
  kavotest::Put32(sample, 13, 64);  // length, loop start, loop end
  kavotest::Put32(sample, 21, 64);
  file.insert(file.end(), sample.begin(), sample.end());
  // The note at volume 8 of 15, where this reader's volume (4 v + 2 of 64) meets libopenmpt's.
  for (size_t cell = 0; cell < 64 * 8 * size_t(patterns); ++cell) {
    const bool note = cell % 512 == 0;
    file.insert(file.end(), {uint8_t(note ? 24 << 2 : 0xFF), uint8_t(note ? 0x08 : 0), 0xFF});
  }
  const kavotest::Bytes wave = Unsigned(SquareWave());
  file.insert(file.end(), wave.begin(), wave.end());
  return file;
}

kavotest::Bytes CraftedMTM(uint8_t patterns, const std::vector<uint8_t>& orders) {
  constexpr uint8_t Channels = 4;
  kavotest::Bytes file(66, 0);
  kavotest::PutText(file, 0, "MTM");
  file[3] = 0x10;
  kavotest::Put16(file, 24, 1);  // one track, the note
  file[26] = uint8_t(patterns - 1);
  file[27] = uint8_t(orders.size() - 1);
  file[30] = 1;
  file[32] = 64;
  file[33] = Channels;
  for (size_t c = 0; c < 32; ++c) file[34 + c] = c % 2 == 0 ? 3 : 12;
  kavotest::Bytes sample(37, 0);
  kavotest::Put32(sample, 22, 64);  // length, loop start, loop end
  kavotest::Put32(sample, 30, 64);
  sample[35] = 64;
  file.insert(file.end(), sample.begin(), sample.end());
  kavotest::Bytes orderList(128, 0);
  std::copy(orders.begin(), orders.end(), orderList.begin());
  file.insert(file.end(), orderList.begin(), orderList.end());
  kavotest::Bytes track(192, 0);
  track[0] = 25 << 2;
  track[1] = 1 << 4;
  file.insert(file.end(), track.begin(), track.end());
  for (uint8_t p = 0; p < patterns; ++p) {
    kavotest::Bytes tracks(64, 0);
    tracks[0] = 1;  // channel 0 plays track 1
    file.insert(file.end(), tracks.begin(), tracks.end());
  }
  const kavotest::Bytes wave = Unsigned(SquareWave());
  file.insert(file.end(), wave.begin(), wave.end());
  return file;
}

// The level of the sum of both sides (dB RMS over the frames given): the same for a channel panned
// hard or 3:1 to one side, or to the other.
double MidDecibels(const std::vector<float>& stereo, size_t frames) {
  double sum = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const double mid = double(stereo[2 * i]) + stereo[2 * i + 1];
    sum += mid * mid;
  }
  return 10.0 * std::log10(sum / double(std::max<size_t>(frames, 1)) + 1e-20);
}

// An order naming a pattern the file does not hold in STM, 669 and MTM: as in IT, the song skips
// it, so in the last order it ends there, as libopenmpt plays them; before, the readers counted the
// patterns their orders name and 64 empty rows played (jimmy.stm: 7.66 s of silence). At the end
// of the orders xmp ends there too; in the middle xmp ends the song there in STM and 669 files
// (and plays nothing of a song whose first order names one) where libopenmpt skips the order and
// plays on, and in MTM files both skip it. The level is that of both sides' sum: the sides part
// on purpose in one of these formats (an STM pans its channels hard, libopenmpt 3:1).
TEST(EngineTrackPlayVersusOpenMPT, OldFormatsSkipAnOrderNamingAMissingPattern) {
  struct TCase {
    const char* Name;
    kavotest::Bytes (*Craft)(uint8_t patterns, const std::vector<uint8_t>& orders);
  };
  struct TOrders {
    uint8_t Patterns;
    std::vector<uint8_t> Orders;
    size_t Rows;
  };
  const TOrders orderLists[] = {{1, {0, 1}, 64}, {2, {0, 5, 1}, 128}, {1, {3, 0}, 64}, {2, {0, 1}, 128}};
  for (const TCase& format : {TCase{"STM", CraftedSTM}, TCase{"669", Crafted669}, TCase{"MTM", CraftedMTM}})
    for (const TOrders& list : orderLists) {
      SCOPED_TRACE(::testing::Message() << format.Name << ", " << int(list.Patterns) << " patterns, orders "
                                        << ::testing::PrintToString(list.Orders));
      const kavotest::Bytes bytes = format.Craft(list.Patterns, list.Orders);
      const std::vector<TRowTraceEntry> ours = EngineRowTraceOf(bytes);
      const std::vector<TRowTraceEntry> theirs = kavotest::OpenMPTRowTrace(bytes, MaxRows);
      EXPECT_EQ(ours.size(), list.Rows);
      EXPECT_EQ(FirstDifference(ours, theirs), -1) << Around(ours, theirs, FirstDifference(ours, theirs));
      const std::vector<float> oursRendered = RenderOurs(bytes), theirsRendered = RenderLibopenmpt(bytes);
      const size_t frames = std::min(oursRendered.size(), theirsRendered.size()) / 2;
      ASSERT_GT(frames, 0u);
      EXPECT_NEAR(MidDecibels(oursRendered, frames), MidDecibels(theirsRendered, frames), 0.1);
    }
}

// A Scream Tracker 3 module of one sample (a 64-frame square wave at half scale, looped) and the
// patterns given, played once each in order, saved with a Sound Blaster (sample address word 1)
// unless a Gravis UltraSound address is given; a stereo song pans its channels hard left and right
// by the panning table. Each pattern is given as it stands in the file, its length word first; the
// builder pads it to its 16-byte paragraph with zeros.
struct TS3MCell {
  uint8_t Row, Channel;
  int32_t Note;  // the packed note byte, -1: none
  uint8_t Effect, Parameter;
};

struct TS3MOptions {
  uint16_t Flags = 0;  // 16: Amiga limits
  uint8_t Channels = 1;
  uint8_t MasterVolume = 0xB0;  // bit 7: stereo
  uint16_t CreatedWith = 0x1320;
  uint16_t SampleAddress = 1;
  uint16_t PackedLengthShortBy = 0;
};

std::vector<uint8_t> CraftedS3MOfPatterns(const std::vector<kavotest::Bytes>& patterns, const TS3MOptions& options) {
  const bool stereo = (options.MasterVolume & 0x80) != 0;
  std::vector<uint8_t> orders;
  for (size_t p = 0; p < patterns.size(); ++p) orders.push_back(uint8_t(p));
  if (orders.size() % 2 != 0) orders.push_back(255);
  kavotest::Bytes file(96, 0);
  kavotest::PutText(file, 0, "Crafted");
  file[28] = 0x1A;
  file[29] = 16;
  kavotest::Put16(file, 32, uint16_t(orders.size()));  // orders, samples, patterns
  kavotest::Put16(file, 34, 1);
  kavotest::Put16(file, 36, uint16_t(patterns.size()));
  kavotest::Put16(file, 38, options.Flags);
  kavotest::Put16(file, 40, options.CreatedWith);
  kavotest::Put16(file, 42, 2);  // unsigned samples
  kavotest::PutText(file, 44, "SCRM");
  file[48] = 64;
  file[49] = 6;
  file[50] = 125;
  file[51] = options.MasterVolume;
  file[52] = 16;
  file[53] = stereo ? 252 : 0;
  for (size_t c = 0; c < 32; ++c) file[64 + c] = c < options.Channels ? uint8_t(c % 2 == 0 ? 0 : 8) : 255;
  file.insert(file.end(), orders.begin(), orders.end());
  const size_t pointers = file.size();
  file.resize(file.size() + 2 * (1 + patterns.size()), 0);
  if (stereo)
    for (size_t c = 0; c < 32; ++c) file.push_back(c % 2 == 0 ? 0x20 : 0x2F);
  auto align = [&] { file.resize((file.size() + 15) / 16 * 16, 0); };
  align();
  const size_t sampleHeader = file.size();
  file.resize(file.size() + 80, 0);
  for (size_t p = 0; p < patterns.size(); ++p) {
    align();
    kavotest::Put16(file, pointers + 2 * (1 + p), uint16_t(file.size() / 16));
    file.insert(file.end(), patterns[p].begin(), patterns[p].end());
  }
  align();
  const size_t data = file.size();
  for (int32_t i = 0; i < 64; ++i) file.push_back(uint8_t(i % 32 < 16 ? 128 + 64 : 128 - 64));
  align();
  kavotest::Put16(file, pointers, uint16_t(sampleHeader / 16));
  file[sampleHeader] = 1;
  kavotest::Put16(file, sampleHeader + 14, uint16_t(data / 16));
  kavotest::Put32(file, sampleHeader + 16, 64);  // length, loop start, loop end
  kavotest::Put32(file, sampleHeader + 24, 64);
  file[sampleHeader + 28] = 64;
  file[sampleHeader + 31] = 1;  // looped
  kavotest::Put32(file, sampleHeader + 32, 8363);
  kavotest::Put16(file, sampleHeader + 40, options.SampleAddress);
  kavotest::PutText(file, sampleHeader + 76, "SCRS");
  return file;
}

// One 64-row pattern of the cells given, packed in their order within each row, behind its length
// word; PackedLengthShortBy takes bytes off that word (0 writes it true).
std::vector<uint8_t> CraftedS3M(const std::vector<TS3MCell>& cells, const TS3MOptions& options) {
  kavotest::Bytes pattern(2, 0);
  for (uint8_t row = 0; row < 64; ++row) {
    for (const TS3MCell& cell : cells) {
      if (cell.Row != row) continue;
      pattern.push_back(uint8_t(cell.Channel | (cell.Note >= 0 ? 0x20 : 0) | (cell.Effect != 0 ? 0x80 : 0)));
      if (cell.Note >= 0) pattern.insert(pattern.end(), {uint8_t(cell.Note), 1});
      if (cell.Effect != 0) pattern.insert(pattern.end(), {cell.Effect, cell.Parameter});
    }
    pattern.push_back(0);
  }
  kavotest::Put16(pattern, 0, uint16_t(pattern.size() - std::min<size_t>(options.PackedLengthShortBy, pattern.size())));
  return CraftedS3MOfPatterns({pattern}, options);
}

// Scream Tracker reads a packed pattern's rows until the 64th has ended, whatever its length word
// says, and libopenmpt and xmp play such files so. Taken at its word, a pattern whose word was too
// small lost its last rows: a song that slowed to speed 7 at row 48 and to 8 at row 56 (on the
// channel with the Q04 and Q03 retriggers) kept its old speed and ran 24 ticks ahead from there.
// The rows: the word true, a few bytes short, short past the speed changes, and 0.
TEST(EngineTrackPlayVersusOpenMPT, S3MPatternRowsPastItsPackedLength) {
  std::vector<TS3MCell> cells;
  for (uint8_t row = 0; row < 64; row += 2)
    if (row != 48 && row != 56) cells.push_back({row, 0, 0x40, 0, 0});
  for (uint8_t row = 40; row < 64; row += 4) cells.push_back({uint8_t(row + 1), 0, 0x47, 17, uint8_t(row < 52 ? 4 : 3)});
  cells.push_back({48, 0, 0x43, 1, 7});
  cells.push_back({56, 0, 0x45, 1, 8});
  for (uint16_t shortBy : {0, 3, 40, 2000}) {
    SCOPED_TRACE(::testing::Message() << "length word " << shortBy << " bytes short");
    TS3MOptions options;
    options.PackedLengthShortBy = shortBy;
    const std::vector<uint8_t> bytes = CraftedS3M(cells, options);
    const std::vector<TRowTraceEntry> ours = EngineRowTraceOf(bytes);
    const std::vector<TRowTraceEntry> theirs = kavotest::OpenMPTRowTrace(bytes, MaxRows);
    ASSERT_EQ(ours.size(), 64u);
    EXPECT_EQ(ours[63].Speed, 8);
    EXPECT_EQ(FirstDifference(ours, theirs), -1) << Around(ours, theirs, FirstDifference(ours, theirs));
    EXPECT_NEAR(LevelDifference(bytes), 0.0, 0.1);
  }
}

// A channel named twice in one row of a packed pattern takes the fields of both entries, a field
// the second one carries from it, as libopenmpt and xmp read it. The first case is the one real
// files hold: a pattern whose packed data ends before its last row's end, so that row 63 is read
// from the padding byte before the next paragraph (0x80: channel 0, an effect follows), the next
// pattern's length word (the effect A20, speed 32) and that pattern's first cells (a note in
// channel 0, then the end of the row). A fresh cell per entry lost the speed command, and the song
// ran 65 rows of 26 ticks (33.8 s) short. The others name channel 0 twice on row 0: a speed and
// then a note, a speed and then another speed, a note and then a speed.
TEST(EngineTrackPlayVersusOpenMPT, S3MChannelNamedTwiceInARow) {
  kavotest::Bytes first = {0, 0, 0x60, 0x40, 1, 64, 0};  // the length word; row 0: a note at volume 64
  for (int32_t row = 1; row < 63; ++row) {
    if (row <= 5) first.insert(first.end(), {0x41, 64});  // volume 64 in channel 1, up to the paragraph
    first.push_back(0);
  }
  first.push_back(0x80);
  ASSERT_EQ(first.size() % 16, 0u);
  kavotest::Put16(first, 0, uint16_t(first.size() - 2));
  kavotest::Bytes second = {0x01, 0x20, 0x20, 0x40, 1};  // a length word of A20, then row 0: a note
  second.resize(second.size() + 64, 0);
  TS3MOptions twoChannels;
  twoChannels.Channels = 2;
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    size_t SpeedAt;  // the first row played at speed 32
  };
  const TCase cases[] = {
      {"row 63 read past the packed data", CraftedS3MOfPatterns({first, second}, twoChannels), 63},
      {"speed, then a note", CraftedS3M({{0, 0, -1, 1, 0x20}, {0, 0, 0x40, 0, 0}}, TS3MOptions{}), 0},
      {"speed 16, then speed 32", CraftedS3M({{0, 0, -1, 1, 0x10}, {0, 0, 0x40, 1, 0x20}}, TS3MOptions{}), 0},
      {"a note, then speed 32", CraftedS3M({{0, 0, 0x40, 0, 0}, {0, 0, -1, 1, 0x20}}, TS3MOptions{}), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TRowTraceEntry> ours = EngineRowTraceOf(c.Bytes);
    const std::vector<TRowTraceEntry> theirs = kavotest::OpenMPTRowTrace(c.Bytes, MaxRows);
    ASSERT_GT(ours.size(), c.SpeedAt);
    EXPECT_EQ(ours[c.SpeedAt].Speed, 32);
    EXPECT_EQ(FirstDifference(ours, theirs), -1) << Around(ours, theirs, FirstDifference(ours, theirs));
    EXPECT_NEAR(LevelDifference(c.Bytes), 0.0, 0.1);
  }
}

// The level of an S3M as Scream Tracker mixes it, held against libopenmpt's: the master volume sets
// the Sound Blaster's mix, 16 at the least and 48 when 0 (read as it stood, 2 played 18 dB quiet
// and 0 silent); a mono mix is 8/11 of the stereo one's level (at the stereo level a loud mono song
// clipped); a Gravis UltraSound, which Scream Tracker's sample headers name by their memory
// addresses, mixes at 48 whatever the master volume (at 127, 8.5 dB too loud). Files of other
// trackers mix as for a Sound Blaster, whatever those words hold. Loud songs that libopenmpt plays
// below full scale stay below it.
TEST(EngineTrackPlayVersusOpenMPT, S3MMixLevelFollowsTheMasterVolumeAndTheCard) {
  struct TCase {
    uint8_t MasterVolume;
    uint16_t SampleAddress, CreatedWith;
  };
  const std::vector<TS3MCell> note = {{0, 0, 0x40, 0, 0}};
  for (const TCase& c : {TCase{0xB0, 1, 0x1320}, TCase{0xFF, 1, 0x1320}, TCase{0x82, 1, 0x1320}, TCase{0x80, 0, 0x1301},
                         TCase{0x30, 1, 0x1320}, TCase{0x7F, 1, 0x1300}, TCase{0x00, 1, 0x1320}, TCase{0xFF, 0x37, 0x1320},
                         TCase{0x7F, 0x37, 0x1320}, TCase{0x10, 0x200, 0x1301}, TCase{0x7F, 0x37, 0x2013}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << "master volume " << int(c.MasterVolume) << ", address "
                                      << c.SampleAddress << ", created with " << c.CreatedWith);
    TS3MOptions options;
    options.MasterVolume = c.MasterVolume;
    options.SampleAddress = c.SampleAddress;
    options.CreatedWith = c.CreatedWith;
    EXPECT_NEAR(LevelDifference(CraftedS3M(note, options)), 0.0, 0.2);
  }
  // Loud songs that libopenmpt plays below full scale: two channels a side saved with a Gravis
  // UltraSound at master volume 127, and two channels in mono at 127.
  struct TLoudCase {
    uint8_t Channels, MasterVolume;
    uint16_t SampleAddress;
  };
  for (const TLoudCase& c : {TLoudCase{4, 0xFF, 0x37}, TLoudCase{2, 0x7F, 1}}) {
    SCOPED_TRACE(::testing::Message() << int(c.Channels) << " channels, master volume " << std::hex
                                      << int(c.MasterVolume) << ", address " << c.SampleAddress);
    std::vector<TS3MCell> loud;
    for (uint8_t channel = 0; channel < c.Channels; ++channel) loud.push_back({0, channel, 0x40, 0, 0});
    TS3MOptions options;
    options.Channels = c.Channels;
    options.MasterVolume = c.MasterVolume;
    options.SampleAddress = c.SampleAddress;
    const std::vector<uint8_t> bytes = CraftedS3M(loud, options);
    const std::vector<float> ours = RenderOurs(bytes), theirs = RenderLibopenmpt(bytes);
    const size_t count = std::min(ours.size(), theirs.size());
    ASSERT_GT(count, 0u);
    EXPECT_NEAR(LevelDecibels(ours, count) - LevelDecibels(theirs, count), 0.0, 0.2);
    ASSERT_EQ(FullScaleCount(theirs, count), 0u);
    EXPECT_EQ(FullScaleCount(ours, count), 0u);
  }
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

std::vector<double> LoudnessEnvelope(const std::vector<float>& stereo, size_t frames) {
  return kavotest::LoudnessEnvelope(stereo, frames, RenderRate);
}

// Level of one side (0 left, 1 right) of a stereo render, dB RMS over its first `frames` frames.
double SideDecibels(const std::vector<float>& stereo, size_t frames, size_t side) {
  double sum = 0.0;
  for (size_t i = 0; i < frames; ++i) sum += double(stereo[2 * i + side]) * stereo[2 * i + side];
  return 10.0 * std::log10(sum / double(std::max<size_t>(frames, 1)) + 1e-20);
}

// What a listener hears of two renders of one song, window by window (50 ms): where both sound,
// whether ours has the pitch of libopenmpt's, and whether its sides stand as libopenmpt's do (the
// balance, left level minus right). A window agrees when it matches libopenmpt's window or one
// beside it, so a note that starts a tick apart in the two players counts once at most; a song
// parts when RunApart windows in a row part (150 ms).
constexpr size_t HearingWindow = RenderRate / 20;
constexpr double PitchTolerance = 25.0;    // cents: a quarter of a semitone
constexpr double BalanceTolerance = 3.0;   // dB
constexpr int32_t RunApart = 3;

struct THearingComparison {
  int32_t PitchWindows = 0, PitchApart = 0, PitchRun = 0, BalanceWindows = 0, BalanceApart = 0, BalanceRun = 0;
  double LeftDecibels = 0.0, RightDecibels = 0.0;  // ours minus libopenmpt's over the whole render
  std::string Apart;  // the first windows apart, for the failure message
};

THearingComparison CompareHearing(const std::vector<float>& ours, const std::vector<float>& theirs) {
  const size_t frames = std::min(ours.size(), theirs.size()) / 2;
  const std::vector<float> oursCut(ours.begin(), ours.begin() + std::ptrdiff_t(2 * frames)),
      theirsCut(theirs.begin(), theirs.begin() + std::ptrdiff_t(2 * frames));
  const std::vector<kavotest::TWindowHearing> a = kavotest::HearWindows(oursCut, RenderRate, HearingWindow),
                                              b = kavotest::HearWindows(theirsCut, RenderRate, HearingWindow);
  THearingComparison c;
  c.LeftDecibels = SideDecibels(oursCut, frames, 0) - SideDecibels(theirsCut, frames, 0);
  c.RightDecibels = SideDecibels(oursCut, frames, 1) - SideDecibels(theirsCut, frames, 1);
  auto note = [&](size_t i, const char* what, double o, double t) {
    if (c.PitchApart + c.BalanceApart <= 8)
      c.Apart += "\n  " + std::to_string(double(i * HearingWindow) / RenderRate).substr(0, 5) + " s " + what + ": " +
                 std::to_string(o) + " here, " + std::to_string(t) + " by libopenmpt";
  };
  const auto balance = [](const kavotest::TWindowHearing& w) { return w.LeftDecibels - w.RightDecibels; };
  const auto sounds = [](const kavotest::TWindowHearing& w) {
    return std::min(w.LeftDecibels, w.RightDecibels) > kavotest::SilentDecibels &&
           std::max(w.LeftDecibels, w.RightDecibels) > kavotest::PitchDecibels;
  };
  int32_t pitchRun = 0, balanceRun = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t first = i > 0 ? i - 1 : 0, last = std::min(i + 1, b.size() - 1);
    bool pitchApart = false, balanceApart = false;
    if (a[i].Frequency > 0.0 && b[i].Frequency > 0.0) {
      ++c.PitchWindows;
      pitchApart = true;
      for (size_t j = first; j <= last; ++j)
        if (b[j].Frequency > 0.0 && std::fabs(kavotest::Cents(a[i].Frequency, b[j].Frequency)) <= PitchTolerance)
          pitchApart = false;
      if (pitchApart) {
        ++c.PitchApart;
        note(i, "Hz", a[i].Frequency, b[i].Frequency);
      }
    }
    if (sounds(a[i]) && sounds(b[i])) {
      ++c.BalanceWindows;
      balanceApart = true;
      for (size_t j = first; j <= last; ++j)
        if (std::fabs(balance(a[i]) - balance(b[j])) <= BalanceTolerance) balanceApart = false;
      if (balanceApart) {
        ++c.BalanceApart;
        note(i, "left minus right dB", balance(a[i]), balance(b[i]));
      }
    }
    pitchRun = pitchApart ? pitchRun + 1 : 0;
    balanceRun = balanceApart ? balanceRun + 1 : 0;
    c.PitchRun = std::max(c.PitchRun, pitchRun);
    c.BalanceRun = std::max(c.BalanceRun, balanceRun);
  }
  return c;
}

// Every behaviour module the readers take, rendered over its first ten seconds (most of these
// modules are shorter) by both players once for the tests below: the loudness envelopes and what a
// listener hears of the two renders.
struct THeardModule {
  std::string File;
  bool TheirsEmpty;
  TEnvelopeComparison Envelope;
  THearingComparison Hearing;
};

const std::vector<THeardModule>& BehaviourModules() {
  static const std::vector<THeardModule> modules = [] {
    constexpr int32_t seconds = 10;
    std::vector<THeardModule> heard;
    for (const auto& path :
         kavotest::CorpusFilesOfType({"tracker"}, {".mod", ".s3m", ".xm", ".it", ".stm", ".mtm", ".669", ".imf"})) {
      const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(path);
      const std::vector<float> ours = RenderOurs(bytes, seconds);
      if (ours.empty()) continue;  // refused by the readers: the row trace test lists them
      const std::vector<float> theirs = RenderLibopenmpt(bytes, seconds);
      const size_t frames = std::min(ours.size(), theirs.size()) / 2;
      heard.push_back({path.filename().string(), theirs.empty(),
                       CompareEnvelopes(LoudnessEnvelope(ours, frames), LoudnessEnvelope(theirs, frames)),
                       CompareHearing(ours, theirs)});
    }
    return heard;
  }();
  return modules;
}

// The loudness over time of every behaviour module against libopenmpt's.
TEST(EngineTrackPlayVersusOpenMPT, LoudnessEnvelopeOfTheBehaviourModules) {
  KAVO_REQUIRE_CORPUS();
  int32_t compared = 0;
  for (const THeardModule& m : BehaviourModules()) {
    SCOPED_TRACE(m.File);
    ASSERT_FALSE(m.TheirsEmpty);
    ++compared;
    if (Find(RandomEnvelopes, m.File) != nullptr) continue;
    EXPECT_EQ(m.Envelope.Agree(), Find(DocumentedEnvelopes, m.File) == nullptr)
        << "envelope correlation " << m.Envelope.Correlation << ", mean level difference " << m.Envelope.MeanDecibels
        << " dB";
  }
  EXPECT_GT(compared, 100);
}

// Behaviour modules whose pitch parts from libopenmpt's for RunApart windows in a row or more, or
// whose sides part (the balance for RunApart windows in a row, or the level of a side over the
// render by more than LevelTolerance), and why. Every other behaviour module whose rows and
// loudness follow libopenmpt's (the modules of DocumentedEnvelopes play other rows, those of
// RandomEnvelopes draw their own random values) must have libopenmpt's pitch and sides throughout,
// and every listed one must part, so a mend or a new fault shows here.
struct TDocumentedHearing {
  const char* File;
  const char* Reason;
};

constexpr TDocumentedHearing DocumentedPitches[] = {
    {"ft2_invalid_porta_target.xm",
     "FT2, Left = Right: a note with an invalid instrument still sets the tone portamento target, with a transpose "
     "of 0 (so the song's instrument names), so the portamento of rows 5 - 7 (0.8 - 1.2 s) in the left channel "
     "reaches the right channel's 349 Hz (F-4 untransposed; the right one reaches it by E-4 and the sample's +1), "
     "here on both sides; by libopenmpt the right one does, the left one holds 277 Hz (libopenmpt against the "
     "song's Fast Tracker 2 behaviour)"},
    {"pattern_loop_st301.s3m",
     "the rows played part at 8.73 s, entry 77 of the row trace (the loop target stays over a pattern change; "
     "libopenmpt loops from row 0, see DocumentedDifferences): from there each player plays notes of other rows, "
     "165 and 175 Hz here, 131 Hz by libopenmpt"},
    {"portamento_sustain.it",
     "IT: the third case of pattern 1, a note with a portamento and no instrument number after a note-off (rows "
     "19 - 20, from 9.75 s): libopenmpt plays the sample's sustain loop again (its 8 frames, 658 Hz at E-4), where "
     "the voice stays released here and plays the whole loop (16 frames, 329 Hz): not followed yet"},
    {"storlek_25.it",
     "IT: a portamento beside a pitch slide of the volume column (Schism Tracker's test of the two together): the "
     "command column is worked before the volume column, as the IT play behaviour orders them, so on row 5 the "
     "portamento G00 takes its memory (1) before the volume column's slide up (4) writes the memory they share, and "
     "the note slides up by 3 a tick; libopenmpt works the volume column first, so G00 slides down by 4 and the two "
     "cancel: from 0.6 s to 1.4 s the note sounds a semitone higher here (111 Hz) than by libopenmpt (105 Hz)"},
};

constexpr const char* SquareRootPanning =
    "XM: libopenmpt pans a Fast Tracker 2 module by Fast Tracker 2's law, each side the square root of its share, "
    "where the song's panning law here is the linear one: a centred sound is 3 dB louder on both sides by "
    "libopenmpt, an off-centre one stands half as many decibels to one side";

constexpr TDocumentedHearing DocumentedSides[] = {
    {"TDZ3.MOD",
     "a 3-channel MOD, whose channels the reader pans otherwise than libopenmpt: 3.9 dB more on the right here, "
     "balanced by libopenmpt"},
    {"pattern_jump_st2_break.stm", ScreamTracker2Panning},
    {"st22_tempo.stm", ScreamTracker2Panning},
    {"read_event_ft2.xm", SquareRootPanning},
    {"format_xm_pattrunc.xm", SquareRootPanning},
    {"ft2_no_note_ins_envelope.xm", SquareRootPanning},
    {"ft2_note_invalid_subins.xm", SquareRootPanning},
    {"ft2_note_off_after_invalid_ins.xm", SquareRootPanning},
    {"pattern_jump_ft2_break.xm", SquareRootPanning},
    {"pattern_loop_mpt_breakjump.xm", SquareRootPanning},
    {"mpt_xm_double_toneporta.xm", "XM: 3.5 dB louder on both sides here than by libopenmpt: not yet explained"},
    {"pattern_jump_mpt_break.xm", "XM: 3.5 dB louder on both sides here than by libopenmpt: not yet explained"},
    // The "Left = Right" songs of Fast Tracker 2's rules (so their instrument names): the two channels, hard left
    // and hard right, play one note by two routes that Fast Tracker 2 plays alike.
    {"ft2_kxx.xm",
     "FT2, Left = Right: from 2.4 s the note after its Kxx key-off sounds up to 4 dB quieter on the left here, alike "
     "by libopenmpt (not followed yet); from 2.8 s the square-root law of read_event_ft2.xm"},
    {"ft2_instrument_fade_update.xm",
     "FT2, Left = Right: from 5.4 s the fading notes sound up to 9 dB quieter on the left here, up to 5 dB louder by "
     "libopenmpt (not yet explained); from 9 s the square-root law of read_event_ft2.xm"},
    {"ft2_delay_volume_column.xm",
     "FT2, Left = Right: at 2.3 s (a key-off with a panning and a note delay) the right channel is silent here and "
     "sounds by libopenmpt (not followed yet)"},
    {"ft2_note_off_fade.xm",
     "FT2, Left = Right: from 7.9 s the fading note sounds up to 7 dB quieter on the left here, alike by libopenmpt "
     "(not followed yet)"},
    {"ft2_tremor_delay.xm",
     "FT2, Left = Right: here both channels sound alike throughout; by libopenmpt the tremor keeps the left one "
     "silent from 0.35 s to 2 s while the right one sounds"},
};

// Behaviour modules whose sides are drawn at random, here and by libopenmpt alike, so that no two
// renders share them; their pitch is compared all the same.
constexpr TDocumentedHearing RandomSides[] = {
    {"storlek_20.it", "IT: its first instrument's random panning variation (64) pans each note at random"},
};

// Where a listener hears the behaviour modules apart from libopenmpt: the pitch of each 50 ms
// window (within a quarter of a semitone), the balance of its sides (within 3 dB) and the level of
// each side over the render. A fine portamento with the wrong sign, a panning slide turned round or
// a note played on the wrong side sound here, where the loudness envelope hears nothing.
TEST(EngineTrackPlayVersusOpenMPT, PitchAndSidesOfTheBehaviourModules) {
  KAVO_REQUIRE_CORPUS();
  int32_t compared = 0;
  for (const THeardModule& m : BehaviourModules()) {
    SCOPED_TRACE(m.File);
    if (Find(DocumentedEnvelopes, m.File) != nullptr || Find(RandomEnvelopes, m.File) != nullptr) continue;
    ++compared;
    const THearingComparison& c = m.Hearing;
    EXPECT_EQ(c.PitchRun >= RunApart, Find(DocumentedPitches, m.File) != nullptr)
        << c.PitchApart << " of " << c.PitchWindows << " windows apart in pitch, " << c.PitchRun << " in a row"
        << c.Apart;
    const bool sidesApart = c.BalanceRun >= RunApart || std::fabs(c.LeftDecibels) > LevelTolerance ||
                            std::fabs(c.RightDecibels) > LevelTolerance;
    if (Find(RandomSides, m.File) != nullptr) continue;
    EXPECT_EQ(sidesApart, Find(DocumentedSides, m.File) != nullptr)
        << c.BalanceApart << " of " << c.BalanceWindows << " windows apart in balance, " << c.BalanceRun
        << " in a row; the left side " << c.LeftDecibels << " dB, the right " << c.RightDecibels << " dB from libopenmpt's"
        << c.Apart;
  }
  EXPECT_GT(compared, 100);
}

// An Imago Orpheus module of 32 rows (linear slides): the instruments given, each of one sample
// looped over its whole length (unless given, a 64-frame square wave at half scale), and the cells
// given (note -1: none; effect 0: none).
struct TIMFCell {
  uint8_t Row, Channel;
  int32_t Note;
  uint8_t Instrument, Effect, Parameter;
};

struct TIMFInstrumentOptions {
  uint16_t FadeOut = 0;
  std::vector<std::pair<uint16_t, uint16_t>> VolumeEnvelope;  // (tick, value); empty: switched off
  int32_t Sustain = -1;                                       // point index, -1: none
  uint8_t SampleVolume = 64;
  uint8_t SampleFlags = 1;      // 1 loop, 2 ping-pong, 8 the sample's panning used
  uint8_t SamplePanning = 128;
  std::vector<int8_t> Frames;  // empty: the square wave
  // The instrument's further samples (looped as the first, at 8363 Hz) and its note-to-sample
  // bytes, by the note as a pattern stores it (octave x 12 + semitone); empty: every note the first.
  std::vector<std::vector<int8_t>> MoreFrames;
  std::vector<uint8_t> Map;
};

std::vector<uint8_t> CraftedIMF(const std::vector<TIMFCell>& cells, const std::vector<TIMFInstrumentOptions>& instruments,
                                uint8_t speed = 6) {
  constexpr uint16_t Rows = 32;
  kavotest::Bytes file(832, 0);
  kavotest::PutText(file, 0, "Crafted");
  kavotest::Put16(file, 32, 1);  // orders, patterns, instruments
  kavotest::Put16(file, 34, 1);
  kavotest::Put16(file, 36, uint16_t(instruments.size()));
  kavotest::Put16(file, 38, 1);  // linear slides, as the reader plays every IMF
  file[48] = speed;
  file[49] = 125;
  file[50] = 64;
  file[51] = 48;
  kavotest::PutText(file, 60, "IM10");
  for (size_t c = 0; c < 32; ++c) file[64 + 16 * c + 14] = 128;
  kavotest::Bytes packed;
  for (uint8_t row = 0; row < Rows; ++row) {
    for (const TIMFCell& cell : cells) {
      if (cell.Row != row) continue;
      packed.push_back(uint8_t(cell.Channel | (cell.Note >= 0 ? 0x20 : 0) | (cell.Effect != 0 ? 0x40 : 0)));
      if (cell.Note >= 0) packed.insert(packed.end(), {uint8_t(cell.Note), cell.Instrument});
      if (cell.Effect != 0) packed.insert(packed.end(), {cell.Effect, cell.Parameter});
    }
    packed.push_back(0);
  }
  kavotest::Bytes pattern(4, 0);
  kavotest::Put16(pattern, 0, uint16_t(4 + packed.size()));
  kavotest::Put16(pattern, 2, Rows);
  pattern.insert(pattern.end(), packed.begin(), packed.end());
  file.insert(file.end(), pattern.begin(), pattern.end());
  for (const TIMFInstrumentOptions& instrument : instruments) {
    kavotest::Bytes header(384, 0);
    for (size_t i = 0; i < instrument.VolumeEnvelope.size(); ++i) {
      kavotest::Put16(header, 160 + 4 * i, instrument.VolumeEnvelope[i].first);
      kavotest::Put16(header, 162 + 4 * i, instrument.VolumeEnvelope[i].second);
    }
    if (!instrument.VolumeEnvelope.empty()) {
      header[352] = uint8_t(instrument.VolumeEnvelope.size());
      header[353] = uint8_t(std::max(instrument.Sustain, 0));
      header[356] = uint8_t(1 | (instrument.Sustain >= 0 ? 2 : 0));
    }
    kavotest::Put16(header, 376, instrument.FadeOut);
    kavotest::Put16(header, 378, uint16_t(1 + instrument.MoreFrames.size()));
    std::copy(instrument.Map.begin(), instrument.Map.begin() + std::ptrdiff_t(std::min<size_t>(instrument.Map.size(), 120)),
              header.begin() + 32);
    kavotest::PutText(header, 380, "II10");
    file.insert(file.end(), header.begin(), header.end());
    std::vector<std::vector<int8_t>> samples = {instrument.Frames};
    if (samples[0].empty())
      for (int32_t i = 0; i < 64; ++i) samples[0].push_back(int8_t(i % 32 < 16 ? 64 : -64));
    samples.insert(samples.end(), instrument.MoreFrames.begin(), instrument.MoreFrames.end());
    for (const std::vector<int8_t>& frames : samples) {
      const auto count = uint32_t(frames.size());
      kavotest::Bytes sample(64, 0);
      kavotest::Put32(sample, 16, count);
      kavotest::Put32(sample, 24, count);  // the loop: the whole sample
      kavotest::Put32(sample, 28, 8363);
      sample[32] = instrument.SampleVolume;
      sample[33] = instrument.SamplePanning;
      sample[48] = instrument.SampleFlags;  // 8-bit
      kavotest::PutText(sample, 60, "IS10");
      file.insert(file.end(), sample.begin(), sample.end());
      for (const int8_t v : frames) file.push_back(uint8_t(v));
    }
  }
  return file;
}

// The level of each side of a song, in 0.24 s windows over its first `seconds`, must follow
// libopenmpt's within 3 dB (below `silence` dB counted as silence).
void ExpectSidesFollowLibopenmpt(const std::vector<uint8_t>& bytes, int32_t seconds, double silence = -60.0) {
  const std::vector<float> ours = RenderOurs(bytes, seconds), theirs = RenderLibopenmpt(bytes, seconds);
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(theirs.empty());
  ASSERT_GE(std::min(ours.size(), theirs.size()), size_t(RenderRate) * size_t(seconds) * 2 * 9 / 10);
  const size_t window = size_t(RenderRate) * 24 / 100;
  for (size_t start = 0; (start + window) * 2 <= std::min(ours.size(), theirs.size()); start += window) {
    const std::vector<float> a(ours.begin() + std::ptrdiff_t(2 * start), ours.begin() + std::ptrdiff_t(2 * (start + window)));
    const std::vector<float> b(theirs.begin() + std::ptrdiff_t(2 * start),
                               theirs.begin() + std::ptrdiff_t(2 * (start + window)));
    for (size_t side : {size_t{0}, size_t{1}})
      EXPECT_NEAR(std::max(SideDecibels(a, window, side), silence), std::max(SideDecibels(b, window, side), silence), 3.0)
          << "side " << side << " at " << double(start) / RenderRate << " s";
  }
}

// Imago Orpheus silences a released note at once when its instrument has neither a volume envelope
// nor a fade-out; played by the native song's note-off, the looped sample sounded on for ever (in
// "imf_smpl_setpan.imf" 3.4 dB too loud, in "finefx_imf.imf" from 1.44 s on). A fade-out fades it,
// a volume envelope leads it, an envelope without sustain holds it, as before. The key-off by the
// note and by the key-off command (0x1A); the levels of both sides over time must follow libopenmpt's.
TEST(EngineTrackPlayVersusOpenMPT, IMFKeyOffSilencesAnInstrumentWithoutFadeOut) {
  struct TCase {
    const char* Name;
    TIMFInstrumentOptions Instrument;
    bool ByCommand;
    bool Silent;  // after the key-off
  };
  const std::vector<std::pair<uint16_t, uint16_t>> held{{0, 64}, {10, 64}, {20, 0}}, flat{{0, 64}, {400, 64}};
  const TCase cases[] = {
      {"no envelope, no fade-out", {}, false, true},
      {"no envelope, no fade-out, key-off command", {}, true, true},
      {"no envelope, fade-out 500", {.FadeOut = 500}, false, false},
      {"envelope with sustain, no fade-out", {.VolumeEnvelope = held, .Sustain = 1}, false, true},
      {"envelope without sustain, no fade-out", {.VolumeEnvelope = flat}, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIMFCell keyOff = c.ByCommand ? TIMFCell{8, 0, -1, 0, 0x1A, 0} : TIMFCell{8, 0, 0xA0, 0, 0, 0};
    const std::vector<uint8_t> bytes = CraftedIMF({{0, 0, 0x40, 1, 0, 0}, keyOff}, {c.Instrument});
    const std::vector<float> ours = RenderOurs(bytes, 3), theirs = RenderLibopenmpt(bytes, 3);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const size_t frames = std::min(ours.size(), theirs.size()) / 2;
    ASSERT_GT(frames, size_t(RenderRate) * 2);
    // Row 8 starts at 0.96 s; from 1.2 s on the note is silent or sounds.
    const std::vector<float> tail(ours.begin() + std::ptrdiff_t(RenderRate) * 12 / 10 * 2, ours.end());
    EXPECT_EQ(FullScaleCount(tail, tail.size()), 0u);
    EXPECT_EQ(LevelDecibels(tail, tail.size()) < -100.0, c.Silent) << LevelDecibels(tail, tail.size()) << " dB";
    const TEnvelopeComparison e = CompareEnvelopes(LoudnessEnvelope(ours, frames), LoudnessEnvelope(theirs, frames));
    EXPECT_LT(e.MeanDecibels, 0.5);
    for (size_t side : {size_t{0}, size_t{1}})
      EXPECT_NEAR(SideDecibels(ours, frames, side), SideDecibels(theirs, frames, side), 0.2) << "side " << side;
  }
}

// Imago Orpheus volume slides. The fine one (0x0E) slides up by its upper half when that is filled
// (the upper half wins) and else down by its lower half, F included; read as an S3M fine slide, 0x0F
// slid up where it slides down by 15, so the notes of "pattern_loop_imf.imf" that fade played on at
// full volume, 2.8 dB too loud and up to full scale. The plain one (0x0D) with both halves filled
// (neither F) slides down by the lower half, where Impulse Tracker's rule does nothing. The other
// rows keep the S3M forms (fine slides with F in one half). 12 rows at speed 3, the note at half volume.
TEST(EngineTrackPlayVersusOpenMPT, IMFVolumeSlides) {
  for (const uint8_t effect : {uint8_t{0x0D}, uint8_t{0x0E}}) {
    for (const uint8_t parameter : {0x21, 0x12, 0xF1, 0x1F, 0xFF, 0x0F, 0xF0}) {
      SCOPED_TRACE(::testing::Message() << std::hex << int(effect) << " " << int(parameter));
      std::vector<TIMFCell> cells;
      for (uint8_t row = 0; row < 12; ++row) cells.push_back({row, 0, row == 0 ? 0x40 : -1, 1, effect, parameter});
      TIMFInstrumentOptions instrument;
      instrument.SampleVolume = 32;
      const std::vector<uint8_t> bytes = CraftedIMF(cells, {instrument}, 3);
      const std::vector<float> ours = RenderOurs(bytes, 1), theirs = RenderLibopenmpt(bytes, 1);
      ASSERT_FALSE(ours.empty());
      ASSERT_FALSE(theirs.empty());
      const size_t frames = std::min(ours.size(), theirs.size()) / 2;
      ASSERT_GT(frames, size_t(RenderRate) / 2);
      const TEnvelopeComparison e = CompareEnvelopes(LoudnessEnvelope(ours, frames), LoudnessEnvelope(theirs, frames));
      EXPECT_LT(e.MeanDecibels, 0.5);
      EXPECT_NEAR(LevelDecibels(ours, frames * 2), LevelDecibels(theirs, frames * 2), 1.0);
    }
  }
}

// The pitch of a render of one wave over the frames [first, last): the rising zero crossings of
// both channels' sum, each placed between its two frames by a straight line, counted between the
// first and the last (0 where fewer than three).
double PitchBetween(const std::vector<float>& stereo, size_t first, size_t last) {
  auto sum = [&](size_t i) { return double(stereo[2 * i]) + stereo[2 * i + 1]; };
  last = std::min(last, stereo.size() / 2);
  double firstCrossing = 0.0, lastCrossing = 0.0;
  size_t crossings = 0;
  for (size_t i = first + 1; i < last; ++i) {
    const double before = sum(i - 1), after = sum(i);
    if (before >= 0.0 || after < 0.0) continue;
    const double at = double(i - 1) + before / (before - after);
    if (crossings++ == 0) firstCrossing = at;
    lastCrossing = at;
  }
  return crossings < 3 ? 0.0 : double(crossings - 1) * RenderRate / (lastCrossing - firstCrossing);
}

// The pitch of a render of one wave, per 60 ms window.
std::vector<double> PitchPerWindow(const std::vector<float>& stereo) {
  const size_t window = RenderRate * 6 / 100, frames = stereo.size() / 2;
  std::vector<double> pitches;
  for (size_t start = 0; start + window <= frames; start += window) pitches.push_back(PitchBetween(stereo, start, start + window));
  return pitches;
}

// A Scream Tracker 3 slide that reaches the top of the song's range (its lowest period) holds the
// pitch there while the period slides on, and the note stops once the period has run out: both
// peers play it so. Stopped where the slide reached the top, the note ended rows before theirs.
// A vibrato that swings past the top holds there too, and stops the note where it swings past
// the period's end, a tick before libopenmpt; a song with Amiga limits holds its pitch at the limit
// for good. Each 20-ms window (a tick) must sound as libopenmpt's does, at its pitch, the note's end
// a window apart at most (libopenmpt's short fade there) besides the tick given.
TEST(EngineTrackPlayVersusOpenMPT, S3MSlideHoldsTheTopPitchUntilThePeriodRunsOut) {
  struct TCase {
    const char* Name;
    uint16_t Flags;
    int32_t Note;                 // packed: octave and semitone
    uint8_t Effect, Parameter;    // S3M's letters from A = 1, on every row
    uint8_t SlideRows;            // rows of F01 before the effect
    int32_t TicksEarlier;         // ours ends this many ticks before libopenmpt
  };
  const TCase cases[] = {
      {"F01 from B-7", 0, 0x7B, 6, 0x01, 0, 0},
      {"F08 from B-6", 0, 0x6B, 6, 0x08, 0, 0},
      {"vibrato past the top", 0, 0x7B, 8, 0x4F, 2, 1},
      {"F08 with Amiga limits", 16, 0x5B, 6, 0x08, 0, 0},
  };
  const size_t window = RenderRate / 50;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TS3MCell> cells;
    for (uint8_t row = 0; row < 64; ++row) {
      const bool slide = row < c.SlideRows;
      cells.push_back({row, 0, row == 0 ? c.Note : -1, uint8_t(slide ? 6 : c.Effect), uint8_t(slide ? 1 : c.Parameter)});
    }
    TS3MOptions options;
    options.Flags = c.Flags;
    const std::vector<uint8_t> bytes = CraftedS3M(cells, options);
    const std::vector<float> ours = RenderOurs(bytes, 8), theirs = RenderLibopenmpt(bytes, 8);
    const size_t windows = std::min(ours.size(), theirs.size()) / 2 / window;
    ASSERT_GT(windows, size_t(300));
    const auto level = [&](const std::vector<float>& render, size_t w) {
      double sum = 0.0;
      for (size_t i = 2 * w * window; i < 2 * (w + 1) * window; ++i) sum += double(render[i]) * render[i];
      return 10.0 * std::log10(sum / double(2 * window) + 1e-20);
    };
    size_t oursSounding = 0, theirsSounding = 0;
    for (size_t w = 0; w < windows; ++w) {
      const double a = level(ours, w), b = level(theirs, w);
      oursSounding += a > -40.0;
      theirsSounding += b > -40.0;
      if (a <= -40.0 || b <= -40.0) continue;
      const double pitch = PitchBetween(ours, w * window, (w + 1) * window);
      const double theirPitch = PitchBetween(theirs, w * window, (w + 1) * window);
      EXPECT_NEAR(pitch / theirPitch, 1.0, 0.01) << "window " << w << ": " << pitch << " Hz, libopenmpt " << theirPitch;
    }
    EXPECT_NEAR(double(oursSounding + size_t(c.TicksEarlier)), double(theirsSounding), 1.0);
    if (c.Flags & 16) EXPECT_EQ(theirsSounding, windows) << "held for good";
    else EXPECT_LT(theirsSounding, windows / 2) << "the note stops";
  }
}

// Imago Orpheus pitch slides (0x12 up, 0x13 down) with a parameter from 0xE0 on are the extra fine
// (0xEx) and fine (0xFx) slides once a row, as libopenmpt plays them, beside plain slides on every
// tick; the fine slide commands (0x14, 0x15) with a parameter from 0x40 on slide by its upper half.
// Below 0x40 they slide by a quarter of the parameter in extra fine steps, as xmp plays them (and
// this engine), where libopenmpt slides by the whole parameter up to 0x0F and by less above it: the
// two references part there, so those rows are left out. 12 rows at speed 3.
TEST(EngineTrackPlayVersusOpenMPT, IMFPitchSlides) {
  const std::pair<uint8_t, uint8_t> rows[] = {{0x12, 0x02}, {0x12, 0x10}, {0x12, 0xE2}, {0x12, 0xE8}, {0x12, 0xF2},
                                             {0x13, 0x02}, {0x13, 0xE2}, {0x13, 0xF2}, {0x14, 0x42}, {0x14, 0xE2},
                                             {0x14, 0xF2}, {0x15, 0x42}, {0x15, 0xF2}};
  for (const auto& [effect, parameter] : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(effect) << " " << int(parameter));
    std::vector<TIMFCell> cells;
    for (uint8_t row = 0; row < 12; ++row) cells.push_back({row, 0, row == 0 ? 0x40 : -1, 1, effect, parameter});
    const std::vector<uint8_t> bytes = CraftedIMF(cells, {TIMFInstrumentOptions{}}, 3);
    const std::vector<float> ours = RenderOurs(bytes, 1), theirs = RenderLibopenmpt(bytes, 1);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const std::vector<double> a = PitchPerWindow(ours), b = PitchPerWindow(theirs);
    ASSERT_GE(std::min(a.size(), b.size()), 12u);
    for (size_t w = 0; w < 12; ++w) EXPECT_NEAR(a[w] / b[w], 1.0, 0.003) << "window " << w << ": " << a[w] << " Hz";
  }
}

// The pattern-delay songs' sample 1: 7000 frames of 8-bit noise at full scale, not looped (0.42 s
// at C-3 of a MOD, period 214).
constexpr size_t PatternDelayNoiseFrames = 7000;

void AppendPatternDelayNoise(std::vector<uint8_t>& file) {
  uint32_t seed = 4711;
  for (size_t i = 0; i < PatternDelayNoiseFrames; ++i) {
    seed = seed * 1103515245u + 12345u;
    file.push_back(uint8_t(seed >> 16));
  }
}

// A 4-channel MOD (M.K.) whose row 10 holds one note, C-3 of sample 1 (the noise), in channel 1,
// with the command given, and a pattern delay of 11 repeats (EEB) in channel 4; speed 6, tempo 125.
std::vector<uint8_t> PatternDelayNoteMOD(uint8_t command, uint8_t parameter) {
  constexpr size_t Header = 20 + 31 * 30 + 2 + 128 + 4, NoiseWords = PatternDelayNoiseFrames / 2;
  std::vector<uint8_t> file(Header + 64 * 4 * 4, 0);
  file[20 + 22] = uint8_t(NoiseWords >> 8);  // sample 1: length in words, volume 64, no loop
  file[20 + 23] = uint8_t(NoiseWords & 0xFF);
  file[20 + 25] = 64;
  file[20 + 29] = 1;
  file[20 + 31 * 30] = 1;  // one order, pattern 0
  file[20 + 31 * 30 + 1] = 127;
  kavotest::PutText(file, Header - 4, "M.K.");
  const size_t row = Header + 10 * 16;
  const uint8_t note[4] = {0x00, 0xD6, uint8_t(0x10 | command), parameter};  // period 214 (C-3), sample 1
  std::copy(note, note + 4, file.begin() + std::ptrdiff_t(row));
  file[row + 3 * 4 + 2] = 0x0E;
  file[row + 3 * 4 + 3] = 0xEB;
  AppendPatternDelayNoise(file);
  return file;
}

// The same song as a MultiTracker module: 4 channels, pattern 0 playing track 1 (the note, its
// command) in channel 1 and track 2 (EEB) in channel 4; speed 6, tempo 125.
std::vector<uint8_t> PatternDelayNoteMTM(uint8_t command, uint8_t parameter) {
  constexpr size_t TrackBytes = 64 * 3;
  std::vector<uint8_t> file(66, 0);
  kavotest::PutText(file, 0, "MTM");
  file[3] = 0x10;
  kavotest::Put16(file, 24, 2);  // tracks; last pattern 0, last order 0; one sample
  file[30] = 1;
  file[32] = 64;
  file[33] = 4;
  for (size_t c = 0; c < 32; ++c) file[34 + c] = 7;
  std::vector<uint8_t> sample(37, 0);
  kavotest::Put32(sample, 22, uint32_t(PatternDelayNoiseFrames));  // no loop
  sample[35] = 64;
  file.insert(file.end(), sample.begin(), sample.end());
  file.insert(file.end(), 128, 0);  // the orders: pattern 0
  std::vector<uint8_t> tracks(2 * TrackBytes, 0);
  const uint8_t note[3] = {36 << 2, uint8_t(1 << 4 | command), parameter};  // C-3 as the MOD's, sample 1
  std::copy(note, note + 3, tracks.begin() + 10 * 3);
  tracks[TrackBytes + 10 * 3 + 1] = 0x0E;
  tracks[TrackBytes + 10 * 3 + 2] = 0xEB;
  file.insert(file.end(), tracks.begin(), tracks.end());
  std::vector<uint8_t> table(64, 0);
  table[0] = 1;
  table[3 * 2] = 2;
  file.insert(file.end(), table.begin(), table.end());
  AppendPatternDelayNoise(file);
  return file;
}

// The time of the last 10 ms window whose level (both sides' sum) is above -60 dBFS; 0 for silence.
double LastSoundSeconds(const std::vector<float>& stereo) {
  const size_t window = RenderRate / 100, frames = stereo.size() / 2;
  double last = 0.0;
  for (size_t start = 0; start + window <= frames; start += window) {
    const std::vector<float> part(stereo.begin() + std::ptrdiff_t(2 * start),
                                  stereo.begin() + std::ptrdiff_t(2 * (start + window)));
    if (MidDecibels(part, window) > -60.0) last = double(start + window) / RenderRate;
  }
  return last;
}

// Under a pattern delay a row's cells are read once and only its commands run again: ProTracker,
// and with it libopenmpt and xmp, strike the row's note once. This engine struck it again on every
// repeat of a MOD's row at the sample's own volume, the row's volume command not read again: a
// quiet note stuttered on loudly to 2.95 s where the peers end at 1.65 s. A MultiTracker module
// plays ProTracker's commands and struck again on each repeat likewise. The same songs written as
// S3M, XM and IT, whose ticks are counted on the row, already struck once and must go on so. The
// last sound within 0.05 s of libopenmpt's, and the level of the whole within 1 dB.
TEST(EngineTrackPlayVersusOpenMPT, PatternDelayStrikesTheRowsNoteOnce) {
  struct TCase {
    const char* Name;
    uint8_t Command, Parameter;
  };
  const TCase cases[] = {{"volume 15 (C0F)", 0x0C, 0x0F}, {"the sample's volume", 0, 0}};
  for (const TCase& c : cases) {
    const std::vector<uint8_t> mod = PatternDelayNoteMOD(c.Command, c.Parameter);
    for (const TEngineTrackType type : {ettMOD, ettS3M, ettXM, ettIT, ettMTM}) {
      SCOPED_TRACE(::testing::Message() << c.Name << ", as " << int(type));
      std::vector<uint8_t> bytes = type == ettMTM ? PatternDelayNoteMTM(c.Command, c.Parameter) : mod;
      if (type != ettMOD && type != ettMTM) {
        TEngineTrack song;
        TKavoStream in;
        in.Write(mod.data(), int32_t(mod.size()));
        ASSERT_TRUE(song.Load(in));
        TKavoStream out;
        ASSERT_TRUE(type == ettS3M ? song.SpeichereS3M(out) : type == ettXM ? song.SpeichereXM(out) : song.SpeichereIT(out));
        bytes = kavotest::StreamBytes(out);
      }
      const std::vector<float> ours = RenderOurs(bytes, 4), theirs = RenderLibopenmpt(bytes, 4);
      ASSERT_FALSE(ours.empty());
      ASSERT_FALSE(theirs.empty());
      const double theirEnd = LastSoundSeconds(theirs);
      EXPECT_NEAR(theirEnd, 1.65, 0.05) << "libopenmpt's render";
      EXPECT_NEAR(LastSoundSeconds(ours), theirEnd, 0.05);
      const size_t frames = std::min(ours.size(), theirs.size()) / 2;
      EXPECT_NEAR(MidDecibels(ours, frames), MidDecibels(theirs, frames), 1.0);
    }
  }
}

// Composer 669's eight commands, each on rows 0 to 15 of channel 0 of Crafted669's song (its note
// at row 0), heard beside libopenmpt: the pitch of each 60 ms window and the level of both sides'
// sum. Command 0 is the portamento up and 1 the portamento down, as the format's documentation and
// both peers have them; the reader had them the other way round, so every 669 slide went the wrong
// way. The tone portamento slides to a note an octave up struck on row 4; the retrigger is a
// command of the extended ("JN") form. A note that holds its pitch sounds at the sample's base
// frequency (8363 Hz at C-5) within 3 cents of libopenmpt's: the Amiga's clock put it 16 cents flat.
TEST(EngineTrackPlayVersusOpenMPT, Composer669CommandsAsTheFormatHasThem) {
  struct TCase {
    const char* Name;
    uint8_t Command;  // the cell's third byte: command and value
    int32_t Rise;     // +1 the pitch rises over the rows, -1 it falls, 0 it ends where it began
    bool Held;        // the note holds its first pitch
  };
  const TCase cases[] = {
      {"no command", 0xFF, 0, true},           {"0: portamento up", 0x02, +1, false},
      {"1: portamento down", 0x12, -1, false}, {"2: tone portamento", 0x22, +1, false},
      {"3: frequency adjust", 0x32, 0, false}, {"4: vibrato", 0x44, 0, false},
      {"5: speed", 0x52, 0, true},             {"6: panning slide", 0x60, 0, true},
      {"7: retrigger", 0x72, 0, false},
  };
  constexpr size_t CellsAt = 497 + 25, Rows = 16;
  // Where the middle pitch of windows 10 to 16 (0.6 to 1.02 s, rows 5 to 7) stands against the
  // first window's: more than 3 % above (+1), below (-1), or within (0), a vibrato's swing and a
  // retrigger's click left out.
  const auto Rise = [](const std::vector<double>& pitches) {
    std::vector<double> later(pitches.begin() + 10, pitches.begin() + 17);
    std::nth_element(later.begin(), later.begin() + 3, later.end());
    const double ratio = later[3] / pitches[0];
    return ratio > 1.03 ? 1 : ratio < 0.97 ? -1 : 0;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    kavotest::Bytes bytes = Crafted669(1, {0});
    if (c.Command >> 4 == 7) kavotest::PutText(bytes, 0, "JN");
    for (size_t row = 0; row < Rows; ++row) bytes[CellsAt + row * 8 * 3 + 2] = c.Command;
    if (c.Command >> 4 == 2) {
      bytes[CellsAt + 4 * 8 * 3] = 36 << 2;  // an octave above the first note, sample 1
      bytes[CellsAt + 4 * 8 * 3 + 1] = 0x08;
    }
    const std::vector<float> ours = RenderOurs(bytes, 3), theirs = RenderLibopenmpt(bytes, 3);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const std::vector<double> a = PitchPerWindow(ours), b = PitchPerWindow(theirs);
    ASSERT_GT(std::min(a.size(), b.size()), 17u);
    EXPECT_EQ(Rise(a), c.Rise) << "ours: " << a[0] << " Hz, then " << a[10] << " Hz";
    EXPECT_EQ(Rise(b), c.Rise) << "libopenmpt's: " << b[0] << " Hz, then " << b[10] << " Hz";
    if (c.Held) {
      EXPECT_NEAR(b[0], 8363.0 / 64, 0.1) << "libopenmpt's C-5 of a 64-frame wave";
      EXPECT_NEAR(1200 * std::log2(a[0] / b[0]), 0.0, 3.0) << "cents from libopenmpt's pitch";
    }
    const size_t frames = std::min(ours.size(), theirs.size()) / 2;
    EXPECT_NEAR(MidDecibels(ours, frames), MidDecibels(theirs, frames), 0.5);
  }
}

// The left-right balance of the frames [first, last): the left side's level over the right's, dB.
double BalanceDecibels(const std::vector<float>& stereo, size_t first, size_t last) {
  double left = 0.0, right = 0.0;
  for (size_t i = first; i < std::min(last, stereo.size() / 2); ++i)
    left += double(stereo[2 * i]) * stereo[2 * i], right += double(stereo[2 * i + 1]) * stereo[2 * i + 1];
  return 10.0 * std::log10((left + 1e-20) / (right + 1e-20));
}

// Composer 669 as both peers and the format's documentation play it: channel 0 on the left, 1 on
// the right; a slide runs on, row after row, to the channel's next command or the pattern's end,
// and moves the frequency by the same step on every tick whatever the note. In channel 0, C-5
// slides up by 3 from rows 0 to 11 (its command on row 0 only), then down by 1 from row 12 (on
// row 12 only) to the pattern's end at row 39; in channel 1 it slides up by 1 from row 0 (on row 0
// only). A vibrato runs on in the same way: on every other tick the note sounds higher by a step
// of frequency for each unit of its depth. Each 60 ms window's pitch within 5 cents of
// libopenmpt's, the balance within 1 dB. The slides stopped at the command's row, in steps of
// pitch three times too slow at this note; the vibrato swung slowly around the note; channel 0
// played right.
TEST(EngineTrackPlayVersusOpenMPT, Composer669SidesAndSlidesAsLibopenmpt) {
  constexpr size_t CellsAt = 497 + 25, RowBytes = 8 * 3;
  struct TCase {
    size_t Channel;
    std::vector<std::pair<size_t, uint8_t>> Commands;  // row, the cell's third byte
    double Balance;                                    // dB, left over right, at least (negative: at most)
    bool PerTick = false;  // the pitch of each tick (a vibrato's changes each tick), not of 60 ms windows
  };
  const TCase cases[] = {
      {0, {{0, 0x03}, {12, 0x11}}, 6.0},  // portamento up by 3, then down by 1
      {1, {{0, 0x01}}, -6.0},             // portamento up by 1
      {0, {{0, 0x46}}, 6.0, true},              // vibrato of depth 6
      {1, {{0, 0x42}, {20, 0x4F}}, -6.0, true},  // vibrato of depth 2, then 15
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.Channel);
    kavotest::Bytes bytes = Crafted669(1, {0});
    bytes[369] = 39;  // the pattern's last row
    std::fill_n(bytes.begin() + std::ptrdiff_t(CellsAt), 3, uint8_t(0xFF));
    for (const auto& [row, command] : c.Commands) {
      const size_t at = CellsAt + row * RowBytes + c.Channel * 3;
      bytes[at] = row == 0 ? uint8_t(24 << 2) : uint8_t(0xFE);  // C-5, then only a volume
      bytes[at + 1] = 0x08;
      bytes[at + 2] = command;
    }
    constexpr int32_t Seconds = 5;
    const std::vector<float> ours = RenderOurs(bytes, Seconds), theirs = RenderLibopenmpt(bytes, Seconds);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    // A tick's pitch from a little after its start to a little before its end.
    const auto perTick = [](const std::vector<float>& stereo) {
      const size_t tick = size_t(RenderRate) * 125 / (78 * 50), margin = tick / 20;
      std::vector<double> pitches;
      for (size_t start = 0; start + tick <= stereo.size() / 2; start += tick)
        pitches.push_back(PitchBetween(stereo, start + margin, start + tick - margin));
      return pitches;
    };
    const std::vector<double> a = c.PerTick ? perTick(ours) : PitchPerWindow(ours);
    const std::vector<double> b = c.PerTick ? perTick(theirs) : PitchPerWindow(theirs);
    const size_t windows = std::min(a.size(), b.size());
    ASSERT_GT(windows, 70u);
    for (size_t w = 0; w < windows; ++w)
      EXPECT_NEAR(a[w] > 0 && b[w] > 0 ? 1200 * std::log2(a[w] / b[w]) : a[w] == b[w] ? 0.0 : 1200.0, 0.0, 5.0)
          << "window " << w << ": ours " << a[w] << " Hz, libopenmpt's " << b[w] << " Hz";
    const size_t frames = std::min(ours.size(), theirs.size()) / 2;
    const double balance = BalanceDecibels(theirs, 0, frames);
    EXPECT_GT(c.Balance > 0 ? balance : -balance, std::fabs(c.Balance)) << "libopenmpt's balance";
    EXPECT_NEAR(BalanceDecibels(ours, 0, frames), balance, 1.0);
    EXPECT_NEAR(MidDecibels(ours, frames), MidDecibels(theirs, frames), 0.5);
  }
}

// A real 669 song, sonic_boom.669, over its first 10 seconds: the balance of its sides as
// libopenmpt's within 1 dB (its first channel played right, 1.5 dB apart over the first minute).
TEST(EngineTrackPlayVersusOpenMPT, Composer669SongSidesAsLibopenmpt) {
  KAVO_REQUIRE_CORPUS();
  const kavotest::Bytes bytes = kavotest::ReadFileBytes(kavotest::CorpusDir() / "tracker-songs" / "sonic_boom.669");
  constexpr int32_t Seconds = 10;
  const std::vector<float> ours = RenderOurs(bytes, Seconds), theirs = RenderLibopenmpt(bytes, Seconds);
  const size_t frames = std::min(ours.size(), theirs.size()) / 2;
  ASSERT_GT(frames, size_t(RenderRate) * 9);
  EXPECT_NEAR(BalanceDecibels(ours, 0, frames), BalanceDecibels(theirs, 0, frames), 1.0);
  for (size_t second = 0; second + 2 <= size_t(Seconds); second += 2)
    EXPECT_NEAR(BalanceDecibels(ours, second * RenderRate, (second + 2) * RenderRate),
                BalanceDecibels(theirs, second * RenderRate, (second + 2) * RenderRate), 1.0)
        << "seconds " << second << " to " << second + 2;
  EXPECT_NEAR(MidDecibels(ours, frames), MidDecibels(theirs, frames), 1.5);
}

// Songs that play one note a row, each row held for speed 15 (0.3 s), so that each note's pitch is
// measured over the middle of its row. The sample of each note is a looped sine whose period (in
// frames) puts the note's tone near 400 Hz.
constexpr int32_t PitchRowFrames = RenderRate * 15 / 50;
constexpr std::array<uint32_t, 9> PitchSinePeriods = {4, 8, 16, 32, 64, 128, 256, 512, 1024};

size_t PitchSineFor(double playbackRate) {
  size_t best = 0;
  for (size_t k = 1; k < PitchSinePeriods.size(); ++k)
    if (std::fabs(std::log2(playbackRate / PitchSinePeriods[k] / 400.0)) <
        std::fabs(std::log2(playbackRate / PitchSinePeriods[best] / 400.0)))
      best = k;
  return best;
}

std::vector<int16_t> Sine(uint32_t period) {
  std::vector<int16_t> frames(period);
  for (uint32_t i = 0; i < period; ++i)
    frames[i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * (i + 0.5) / period)));
  return frames;
}

// The pitch of each note of `rowFrames` (0 where it is silent), measured from 20 % to 90 % of it.
std::vector<double> PitchPerRow(const std::vector<float>& stereo, size_t rows, size_t rowFrames = PitchRowFrames) {
  std::vector<double> pitches;
  for (size_t r = 0; r < rows; ++r)
    pitches.push_back(PitchBetween(stereo, r * rowFrames + rowFrames / 5, (r + 1) * rowFrames - rowFrames / 10));
  return pitches;
}

// An Impulse Tracker song without instruments that plays the notes given (IT's numbers, 60 is
// C-5), one a row, then cuts the last; each note's sample a 16-bit sine of PitchSinePeriods at the
// C5 speed given, looped; saved by Impulse Tracker 2.14 unless another tracker is named (its
// created-with, compatible-with and reserved values).
struct TITSavedBy {
  uint16_t CreatedWith = 0x214, CompatibleWith = 0x214;
  uint32_t Reserved = 0;
};

std::vector<uint8_t> ITNoteRows(const std::vector<uint8_t>& notes, uint32_t c5Speed, bool linearSlides,
                                TITSavedBy savedBy = {}) {
  using namespace ITRecords;
  std::vector<uint8_t> packed;
  for (const uint8_t note : notes) {
    const size_t sine = PitchSineFor(c5Speed * std::exp2((note - 60) / 12.0));
    packed.insert(packed.end(), {0x81, 0x03, note, uint8_t(sine + 1), 0});
  }
  packed.insert(packed.end(), {0x81, 0x01, 254, 0});
  const std::vector<uint8_t> orders = {0, 255};
  const size_t offsets = TITFileHeader::Size + orders.size();
  const size_t firstSample = offsets + 4 * (PitchSinePeriods.size() + 1);
  const size_t pattern = firstSample + TITSampleHeader::Size * PitchSinePeriods.size();
  std::vector<uint8_t> file(pattern + 8 + packed.size(), 0);
  TITFileHeader h = kavotest::CraftedITHeader(1);
  h.Flags = uint16_t(ITFlagStereo | (linearSlides ? ITFlagLinearSlides : 0));
  h.InitialSpeed = 15;
  kavotest::PutCraftedITHead(file, h, orders, 0, PitchSinePeriods.size());
  kavotest::Put16(file, 0x28, savedBy.CreatedWith);
  kavotest::Put16(file, 0x2A, savedBy.CompatibleWith);
  kavotest::Put32(file, 0x3C, savedBy.Reserved);
  for (size_t k = 0; k < PitchSinePeriods.size(); ++k) {
    kavotest::Put32(file, offsets + 4 * k, uint32_t(firstSample + TITSampleHeader::Size * k));
    TITSampleHeader smp;
    smp.GlobalVolume = smp.Volume = 64;
    smp.Flags = TITSampleHeader::HasData | TITSampleHeader::Bit16 | TITSampleHeader::Loop;
    smp.Conversion = TITSampleHeader::Signed;
    smp.DefaultPanning = 32;
    smp.Length = smp.LoopEnd = PitchSinePeriods[k];
    smp.C5Speed = c5Speed;
    smp.DataOffset = uint32_t(file.size());
    smp.Encode(std::span(file).subspan(firstSample + TITSampleHeader::Size * k, TITSampleHeader::Size));
    for (const int16_t v : Sine(PitchSinePeriods[k])) file.insert(file.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
  }
  kavotest::Put32(file, offsets + 4 * PitchSinePeriods.size(), uint32_t(pattern));
  kavotest::Put16(file, pattern, uint16_t(packed.size()));
  kavotest::Put16(file, pattern + 2, uint16_t(notes.size() + 1));
  std::copy(packed.begin(), packed.end(), file.begin() + std::ptrdiff_t(pattern + 8));
  return file;
}

// Each note sounds within `cents` of libopenmpt's pitch. Without a note length, each note lasts
// PitchRowFrames; with one, the song plays `rows` notes of that many rows and one more row, whose
// length each player's song length gives (our render ends with the song, libopenmpt's a little
// after it).
void ExpectNotePitchesOfLibopenmpt(const std::vector<uint8_t>& bytes, size_t rows, double cents = 0.1,
                                   size_t rowsPerNote = 0) {
  // Long enough for the whole song (rows of at most PitchRowFrames).
  const int32_t seconds = int32_t((rows * std::max<size_t>(rowsPerNote, 1) + 1) * PitchRowFrames / RenderRate) + 2;
  const std::vector<float> ours = RenderOurs(bytes, seconds), theirs = RenderLibopenmpt(bytes, seconds);
  size_t oursNote = PitchRowFrames, theirsNote = PitchRowFrames;
  if (rowsPerNote != 0) {
    const size_t songRows = rows * rowsPerNote + 1;
    oursNote = ours.size() / 2 * rowsPerNote / songRows;
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    theirsNote = size_t(openmpt_module_get_duration_seconds(mod) * RenderRate) * rowsPerNote / songRows;
    openmpt_module_destroy(mod);
  }
  const std::vector<double> a = PitchPerRow(ours, rows, oursNote), b = PitchPerRow(theirs, rows, theirsNote);
  for (size_t r = 0; r < rows; ++r) {
    ASSERT_GT(b[r], 0.0) << "row " << r;
    ASSERT_GT(a[r], 0.0) << "row " << r;
    EXPECT_NEAR(1200.0 * std::log2(a[r] / b[r]), 0.0, cents) << "row " << r << ": " << a[r] << " Hz, libopenmpt " << b[r];
  }
}

// An X-Tracker module of one track that plays the notes given (X-Tracker's numbers, 37 is C-5), each
// held `hold` rows, then stops; the sample a looped sine of 64 frames at 8363 Hz.
std::vector<uint8_t> DMFNoteRows(const std::vector<uint8_t>& notes, uint8_t hold) {
  kavotest::Bytes file(66, 0);
  kavotest::PutText(file, 0, "DDMF");
  file[4] = 8;  // version
  auto chunk = [&](const char* tag, const kavotest::Bytes& data) {
    const size_t at = file.size();
    file.resize(at + 8);
    kavotest::PutText(file, at, tag);
    kavotest::Put32(file, at + 4, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
  };
  chunk("SEQU", {0, 0, 0, 0, 0, 0});  // restart 0, loop end 0, order 0
  const size_t rows = notes.size() * hold + 1;
  kavotest::Bytes data;
  for (size_t r = 0; r < rows; ++r) {
    data.push_back(0);  // the global track: no event
    if (r % hold == 0 && r / hold < notes.size()) data.insert(data.end(), {0x60, 1, notes[r / hold]});  // instrument, note
    else data.push_back(0);
  }
  kavotest::Bytes pattern = {1, 0, 1, 1, 0x40, 0, 0, 0, 0, 0, 0};  // one pattern of one track, 4 rows a beat
  kavotest::Put16(pattern, 5, uint16_t(rows));
  kavotest::Put32(pattern, 7, uint32_t(data.size()));
  pattern.insert(pattern.end(), data.begin(), data.end());
  chunk("PATT", pattern);
  kavotest::Bytes info = {1, 1, 's'};  // one sample, named "s"
  info.resize(info.size() + 16 + 8 + 6, 0);
  kavotest::Put32(info, 3, 64);  // length, loop start, loop end
  kavotest::Put32(info, 11, 64);
  kavotest::Put16(info, 15, 8363);
  info[17] = 255;  // volume
  info[18] = 1;    // looped, 8-bit, not packed
  chunk("SMPI", info);
  kavotest::Bytes frames(4, 0);
  kavotest::Put32(frames, 0, 64);
  for (const int16_t v : Sine(64)) frames.push_back(uint8_t(v / 160));
  chunk("SMPD", frames);
  chunk("FILL", kavotest::Bytes(std::max<size_t>(256, file.size() + 8) - file.size() - 8, 0));
  file.insert(file.end(), {'E', 'N', 'D', 'E'});
  return file;
}

// Impulse Tracker plays a note at its sample's C5 speed times 2^((note - C-5) / 12), in whole
// hertz; taken from Scream Tracker's period table, IT notes sounded up to 4 cents off both peers
// (a G at 705.81 Hz against 704.19), and high octaves, whose periods the table's rounding shifts
// further, more: two voices in unison on different samples cancelled in both and added here. All
// 120 notes, with linear and with Amiga slides and at C5 speeds other than 8363, within 0.1 cent
// of libopenmpt (without linear slides a C5 speed up to about 27700 Hz keeps the top octave's
// periods apart, and the lowest notes within the song's period range from 8000 Hz). The formats
// that take Impulse Tracker's frequencies by the peers' measure follow: Imago Orpheus (IMF) and
// X-Tracker (DMF) as well; Scream Tracker 3 (S3M) and 2 (STM) keep their period table, as
// libopenmpt plays them (xmp plays an STM at Impulse Tracker's frequencies). An S3M's frequency
// is Scream Tracker's whole hertz of its period, where libopenmpt keeps a fraction: up to 1 Hz of
// 4181 (0.41 cent) apart at these notes, and up to 4 cents from Impulse Tracker's frequencies.
TEST(EngineTrackPlayVersusOpenMPT, NotesSoundAtImpulseTrackersFrequencies) {
  std::vector<uint8_t> notes(120);
  for (size_t n = 0; n < notes.size(); ++n) notes[n] = uint8_t(n);
  struct TCase {
    uint32_t C5Speed;
    bool LinearSlides;
  };
  for (const TCase& c : {TCase{8363, true}, TCase{22050, true}, TCase{12345, true}, TCase{8363, false},
                         TCase{10000, false}, TCase{22050, false}}) {
    SCOPED_TRACE(::testing::Message() << "IT, C5 speed " << c.C5Speed << (c.LinearSlides ? ", linear" : ", Amiga")
                                      << " slides");
    ExpectNotePitchesOfLibopenmpt(ITNoteRows(notes, c.C5Speed, c.LinearSlides), notes.size());
  }
  // Two octaves from C-4 (24 rows), at speed 15 from row 0, of a sine of 64 frames.
  std::vector<int8_t> sine64;
  for (const int16_t v : Sine(64)) sine64.push_back(int8_t(v / 160));
  {
    SCOPED_TRACE("IMF");
    std::vector<TIMFCell> cells;
    for (uint8_t row = 0; row < 24; ++row) cells.push_back({row, 0, 0x40 + (row / 12) * 16 + row % 12, 1, 0, 0});
    TIMFInstrumentOptions instrument;
    instrument.Frames = sine64;
    ExpectNotePitchesOfLibopenmpt(CraftedIMF(cells, {instrument}, 15), 24);
  }
  {
    // An instrument of two samples an octave apart, the second from the stored note 0x50 (C-5,
    // index 60) on: its map is keyed by the stored note, which the song plays an octave higher.
    // Read as the song's note, each note of the octave below the split took the second sample and
    // sounded an octave above both peers.
    SCOPED_TRACE("IMF, two samples");
    std::vector<int8_t> sine32;
    for (const int16_t v : Sine(32)) sine32.push_back(int8_t(v / 160));
    TIMFInstrumentOptions instrument;
    instrument.Frames = sine64;
    instrument.MoreFrames = {sine32};
    instrument.Map.assign(120, 0);
    std::fill(instrument.Map.begin() + 60, instrument.Map.end(), 1);
    std::vector<TIMFCell> cells;
    for (uint8_t row = 0; row < 24; ++row) cells.push_back({row, 0, 0x40 + (row / 12) * 16 + row % 12, 1, 0, 0});
    ExpectNotePitchesOfLibopenmpt(CraftedIMF(cells, {instrument}, 15), 24);
  }
  {
    // libopenmpt plays its rows at another length (0.125 s, here 0.12 s): each render's notes are
    // measured over their own length.
    SCOPED_TRACE("DMF");
    std::vector<uint8_t> dmfNotes;
    for (uint8_t n = 0; n < 24; ++n) dmfNotes.push_back(uint8_t(25 + n));
    ExpectNotePitchesOfLibopenmpt(DMFNoteRows(dmfNotes, 3), dmfNotes.size(), 0.1, 3);
  }
  {
    SCOPED_TRACE("S3M");
    std::vector<TS3MCell> cells = {{0, 0, -1, 1, 15}};
    for (uint8_t row = 0; row < 24; ++row) cells.push_back({row, 0, 0x40 + (row / 12) * 16 + row % 12, 0, 0});
    ExpectNotePitchesOfLibopenmpt(CraftedS3M(cells, TS3MOptions{}), 24, 0.5);
  }
}

// The trackers that saved IT files before Impulse Tracker's frequencies were theirs played a note
// at Scream Tracker's period, and libopenmpt plays their files so: ModPlug Tracker, then OpenMPT
// before 1.24 with linear slides and 1.30 with Amiga slides, and Schism Tracker before its version
// 0x7CC with linear slides and 4201 with Amiga slides (a created-with 0x1FFF carries it in the
// reserved field). Played at Impulse Tracker's frequencies,
// Schism Tracker's test songs of two voices came out up to 4.5 cents off and their beats (the
// third harmonic of a note against the second of the fifth above it) fell elsewhere. Three octaves
// from C-4, both slide modes, within 0.5 cent (the period's whole hertz, where libopenmpt keeps a
// fraction, as for S3M above).
TEST(EngineTrackPlayVersusOpenMPT, NotesSoundAtThePitchOfTheTrackerThatSavedTheFile) {
  std::vector<uint8_t> notes(36);
  for (size_t n = 0; n < notes.size(); ++n) notes[n] = uint8_t(48 + n);
  struct TCase {
    const char* Tracker;
    TITSavedBy SavedBy;
  };
  for (const TCase& c :
       {TCase{"Schism Tracker 0x050", {0x1050, 0x214, 0}}, TCase{"Schism Tracker 0x7CB", {0x17CB, 0x214, 0}},
        TCase{"Schism Tracker 0x7CC", {0x17CC, 0x214, 0}}, TCase{"Schism Tracker 4200", {0x1FFF, 0x214, 4200}},
        TCase{"Schism Tracker 4201", {0x1FFF, 0x214, 4201}}, TCase{"OpenMPT 1.23", {0x5123, 0x214, 0}},
        TCase{"OpenMPT 1.24", {0x5124, 0x214, 0}}, TCase{"OpenMPT 1.29", {0x5129, 0x214, 0}},
        TCase{"OpenMPT 1.30", {0x5130, 0x214, 0}}, TCase{"ModPlug Tracker", {0x888, 0x888, 0}},
        TCase{"ModPlug Tracker 1.16", {0x217, 0x200, 0}}, TCase{"Impulse Tracker 2.17", {0x217, 0x214, 0}}})
    for (const bool linear : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.Tracker << (linear ? ", linear" : ", Amiga") << " slides");
      ExpectNotePitchesOfLibopenmpt(ITNoteRows(notes, 11158, linear, c.SavedBy), notes.size(), 0.5);
    }
}

// With linear slides an IT slide moves 1/192 octave a unit at every height, and a vibrato swings
// as far up as down. Sliding whole period units (at least one a tick), a slide from C-8 ran away
// to 21 kHz where libopenmpt climbs 1/16 semitone a tick, a slide from C-7 ended up to 1.5
// semitones flat, and a vibrato of depth 4 at C-8 swung -34..+24 cents for libopenmpt's +-25. Each
// song plays one 32-frame sine (C-4 sounds at 130 Hz, C-8 at 2090 Hz) for 32 rows; each 40-ms
// window must sound within 5 cents of libopenmpt's and each side at its level within 1 dB.
TEST(EngineTrackPlayVersusOpenMPT, ITLinearSlidesAndVibratoInEveryOctave) {
  std::vector<int8_t> sine32;
  for (const int16_t v : Sine(32)) sine32.push_back(int8_t(v / 160));
  struct TCase {
    const char* Name;
    uint8_t Note;              // IT's note number: 48 is C-4, 96 C-8
    uint8_t Effect, Parameter;  // IT's letters from A = 1, on every row
    uint8_t Speed;
    double Octaves;  // the distance from the first window to the last
  };
  const TCase cases[] = {
      {"F01 from C-4 up to C-8", 48, 6, 0x01, 25, 4.0},   // 32 rows of 24 slide ticks: 768 steps
      {"E02 from C-8 down to C-4", 96, 5, 0x02, 13, -4.0},  // 32 rows of 12 slide ticks: 384 double steps
      {"H84 at C-8", 96, 8, 0x84, 6, 0.0},
  };
  const size_t window = RenderRate * 4 / 100;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<kavotest::TITCell> cells;
    for (uint8_t row = 0; row < 32; ++row)
      cells.push_back({row, 0, uint8_t(row == 0 ? c.Note : 0), uint8_t(row == 0 ? 1 : 0), -1, c.Effect, c.Parameter});
    cells.push_back({0, 1, 0, 0, -1, 1, c.Speed});  // Axx: the speed, on a silent channel
    const std::vector<uint8_t> bytes = kavotest::CraftedIT(cells, {kavotest::TITInstrumentOptions{}}, {sine32});
    const int32_t seconds = int32_t(32 * c.Speed * 0.02) + 2;
    const std::vector<float> ours = RenderOurs(bytes, seconds), theirs = RenderLibopenmpt(bytes, seconds);
    const std::vector<kavotest::TWindowHearing> a = kavotest::HearWindows(ours, RenderRate, window);
    const std::vector<kavotest::TWindowHearing> b = kavotest::HearWindows(theirs, RenderRate, window);
    // The song's 32 rows, less the last window, which one render may end within.
    const size_t windows = size_t(32 * c.Speed * 0.02 / 0.04) - 1;
    ASSERT_GE(std::min(a.size(), b.size()), windows);
    double worst = 0.0;
    for (size_t w = 0; w < windows; ++w) {
      const double pitch = PitchBetween(ours, w * window, (w + 1) * window);
      const double theirPitch = PitchBetween(theirs, w * window, (w + 1) * window);
      ASSERT_GT(theirPitch, 0.0) << "window " << w;
      ASSERT_GT(pitch, 0.0) << "window " << w;
      const double cents = 1200.0 * std::log2(pitch / theirPitch);
      worst = std::max(worst, std::fabs(cents));
      EXPECT_NEAR(cents, 0.0, 5.0) << "window " << w << ": " << pitch << " Hz, libopenmpt " << theirPitch;
      EXPECT_NEAR(a[w].LeftDecibels, b[w].LeftDecibels, 1.0) << "window " << w;
      EXPECT_NEAR(a[w].RightDecibels, b[w].RightDecibels, 1.0) << "window " << w;
    }
    const double first = PitchBetween(ours, 0, window), last = PitchBetween(ours, (windows - 1) * window, windows * window);
    EXPECT_NEAR(std::log2(last / first), c.Octaves, 0.1);
    std::printf("%s: at most %.2f cents from libopenmpt\n", c.Name, worst);
  }
}

// An IT note slid up past the top of the range stops, as libopenmpt and xmp stop it: a linear F08
// from C-9 of a sample of 2000 Hz at C-5 looped over 32 frames (libopenmpt ends the note as its
// step passes the loop; xmp at about 3.5 MHz), and an Amiga F01 from C-7 and from C-8 of a sample
// looped over 2048 frames (both end it as its period runs out). Held at the range's highest period
// the note went on as an aliased whistle at -24 dBFS to the song's end. Each side must be silent
// (below -60 dBFS) from half a second after libopenmpt's note has ended, and the note must sound
// before.
TEST(EngineTrackPlayVersusOpenMPT, ITSlideUpPastTheTopOfTheRangeEndsTheNote) {
  std::vector<int8_t> sine32;
  for (const int16_t v : Sine(32)) sine32.push_back(int8_t(v / 160));
  std::vector<int8_t> sines2048;
  for (int32_t i = 0; i < 64; ++i) sines2048.insert(sines2048.end(), sine32.begin(), sine32.end());
  struct TCase {
    const char* Name;
    uint8_t Note;  // IT's note number: 84 is C-7
    uint8_t Parameter;
    bool Linear;
    uint32_t C5Speed;
    const std::vector<int8_t>& Frames;
  };
  const TCase cases[] = {
      {"linear F08 from C-9", 108, 0x08, true, 2000, sine32},
      {"Amiga F01 from C-7", 84, 0x01, false, 8363, sines2048},
      {"Amiga F01 from C-8", 96, 0x01, false, 8363, sines2048},
  };
  constexpr uint8_t PortamentoUp = 6;
  const size_t window = RenderRate / 100;
  // The last 10-ms window in which a side reaches -60 dBFS, in frames; 0 when none does.
  auto soundEnd = [&](const std::vector<float>& stereo) {
    size_t end = 0;
    for (size_t at = 0; at + window * 2 <= stereo.size(); at += window * 2)
      for (size_t i = at; i < at + window * 2; ++i)
        if (std::fabs(stereo[i]) >= 0.001f) end = at / 2 + window;
    return end;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<kavotest::TITCell> cells;
    for (uint8_t row = 0; row < 32; ++row)
      cells.push_back({row, 0, uint8_t(row == 0 ? c.Note : 0), uint8_t(row == 0 ? 1 : 0), -1, PortamentoUp, c.Parameter});
    std::vector<uint8_t> bytes = kavotest::CraftedIT(cells, {kavotest::TITInstrumentOptions{}}, {c.Frames});
    if (!c.Linear) kavotest::Put16(bytes, 0x2C, uint16_t(ITRecords::ITFlagStereo | ITRecords::ITFlagInstruments));
    const auto sample = std::search(bytes.begin(), bytes.end(), std::begin("IMPS"), std::end("IMPS") - 1);
    ASSERT_NE(sample, bytes.end());
    kavotest::Put32(bytes, size_t(sample - bytes.begin()) + 0x3C, c.C5Speed);
    const std::vector<float> ours = RenderOurs(bytes, 4), theirs = RenderLibopenmpt(bytes, 4);
    const size_t theirEnd = soundEnd(theirs), halfSecond = RenderRate / 2;
    ASSERT_GT(theirEnd, halfSecond);
    ASSERT_LT(theirEnd + halfSecond, theirs.size() / 2) << "libopenmpt's note lasts the song";
    const size_t ourEnd = soundEnd(ours);
    EXPECT_GT(ourEnd, halfSecond) << "the note must sound first";
    EXPECT_LE(ourEnd, theirEnd + halfSecond) << "ours ends at " << double(ourEnd) / RenderRate << " s, libopenmpt's at "
                                              << double(theirEnd) / RenderRate << " s";
    std::printf("%s: ends at %.2f s, libopenmpt's at %.2f s\n", c.Name, double(ourEnd) / RenderRate,
                double(theirEnd) / RenderRate);
  }
}

// An Imago Orpheus sample's own panning sounds for its note (and for an instrument number alone on
// the sounding note) but leaves the track's panning as it was: the next note of a sample without
// panning plays at the track's panning again, and a panning command (0x0A) beside a note wins.
// Taken as the track's panning, as an IT sample's is, "imf_smpl_setpan.imf" came out 3 dB too loud
// on the right and 3 dB too quiet on the left. Instrument 1 has no panning of its own, instrument 2
// is panned hard right; the level of each side over the 0.24 s windows must follow libopenmpt's.
TEST(EngineTrackPlayVersusOpenMPT, IMFSamplePanningIsTheNotesAlone) {
  TIMFInstrumentOptions plain, right;
  right.SampleFlags = 1 | 8;
  right.SamplePanning = 255;
  const std::vector<std::vector<TIMFCell>> songs = {
      {{0, 0, 0x40, 1, 0x0A, 0x00}, {8, 0, 0xFF, 2, 0, 0}, {16, 0, 0x40, 0, 0, 0}, {24, 0, 0x40, 1, 0, 0}},
      {{0, 0, 0x40, 2, 0, 0}, {8, 0, 0x40, 1, 0, 0}, {16, 0, 0x40, 2, 0x0A, 0x00}, {24, 0, 0x40, 1, 0, 0}},
  };
  for (const std::vector<TIMFCell>& cells : songs) {
    SCOPED_TRACE(::testing::Message() << "song " << (&cells - songs.data()));
    ExpectSidesFollowLibopenmpt(CraftedIMF(cells, {plain, right}), 4);
  }
}

// The crafted Imago Orpheus song converted to another module type and written in its format.
std::vector<uint8_t> CraftedIMFAs(const std::vector<uint8_t>& imf, TEngineTrackType type) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream in;
  in.Write(imf.data(), static_cast<int32_t>(imf.size()));
  if (!song->Load(in)) return {};
  song->ChangeType(type);
  TKavoStream out;
  if (!(type == ettXM ? song->SpeichereXM(out) : song->SpeichereIT(out))) return {};
  return kavotest::StreamBytes(out);
}

// A MadTracker 2 module of two tracks, each playing one 8-bit sample (8363 Hz at C-5) through an
// instrument of its own from row 0 of its one 64-row pattern: the first sample ping-pong looped,
// the second forward looped, each over its whole length.
std::vector<uint8_t> CraftedMT2(const std::vector<int8_t>& pingPong, const std::vector<int8_t>& forward) {
  constexpr uint8_t Rows = 64;
  kavotest::Bytes f(382, 0);
  kavotest::PutText(f, 0, "MT20");
  kavotest::Put16(f, 8, 0x0203);
  kavotest::Put16(f, 106, 1);  // positions, patterns, tracks
  kavotest::Put16(f, 110, 1);
  kavotest::Put16(f, 112, 2);
  kavotest::Put16(f, 114, 882);  // samples per tick, ticks per line, lines per beat
  f[116] = 6;
  f[117] = 4;
  kavotest::Put32(f, 118, 1);  // packed patterns
  kavotest::Put16(f, 122, 2);  // instruments, samples
  kavotest::Put16(f, 124, 2);
  f.insert(f.end(), 6, 0);  // no drums, no extra chunks
  // Per track: note C-5 with its instrument, then 63 empty cells (a repeat of 62 + 1).
  const kavotest::Bytes cells{0x03, 49, 1, 255, Rows - 2, 0x00, 0x03, 49, 2, 255, Rows - 2, 0x00};
  f.insert(f.end(), {Rows, 0, uint8_t(cells.size()), 0, 0, 0});
  f.insert(f.end(), cells.begin(), cells.end());
  for (uint8_t instrument = 1; instrument <= 2; ++instrument) {
    kavotest::Bytes header(148, 0);
    kavotest::Put32(header, 32, 148 - 40);  // the data behind the head; no envelopes
    kavotest::Put16(header, 36, 1);         // one sample group for every note
    f.insert(f.end(), header.begin(), header.end());
  }
  f.insert(f.end(), 253 * 36, 0);
  for (const std::vector<int8_t>* frames : {&pingPong, &forward}) {
    kavotest::Bytes header(62, 0);
    kavotest::Put32(header, 32, 62 - 36);
    kavotest::Put32(header, 36, uint32_t(frames->size()));
    kavotest::Put32(header, 40, 8363);
    header[44] = 1;  // 8-bit mono, looped over its whole length
    header[45] = 1;
    header[47] = frames == &pingPong ? 2 : 1;
    kavotest::Put32(header, 52, uint32_t(frames->size()));
    kavotest::Put16(header, 56, 32768);
    header[58] = 128;
    header[59] = 49;
    f.insert(f.end(), header.begin(), header.end());
  }
  f.insert(f.end(), 254 * 36, 0);
  f.insert(f.end(), {0, 64, 0, 0, 0, 0, 0, 0, 1, 64, 0, 0, 0, 0, 0, 0});  // the groups: sample, volume
  for (const std::vector<int8_t>* frames : {&pingPong, &forward}) {
    int8_t previous = 0;
    for (const int8_t value : *frames) {
      f.push_back(uint8_t(value - previous));
      previous = value;
    }
  }
  return f;
}

// How a ping-pong loop turns, per format, against libopenmpt: a 64-frame ping-pong loop beside a
// forward loop holding the same wave played through once and negated, on two channels panned
// alike. Impulse Tracker and Imago Orpheus turn on the first frame at the start and half a frame
// before the end, so the last frame plays twice and one round is 127 frames: the 127-frame forward
// loop cancels the ping-pong one to silence, a 126- or 128-frame one drifts against it. Fast
// Tracker 2 turns on the end itself, so the last frame sounds a frame longer (three times at the
// wave's own rate): there the 128-frame one cancels, a 127- or 129-frame one drifts. MadTracker 2
// turns as Impulse Tracker does (MOD, S3M, MTM and the other formats read carry no ping-pong
// loops). Where the loops cancel, IT, IMF and MT2 leave -70 dB on both sides (the interpolation
// across the end's turn reads the frame before the last), XM nothing here and -108 dB there.
TEST(EngineTrackPlayVersusOpenMPT, PingPongLoopTurns) {
  std::vector<int8_t> ramp;
  for (int32_t i = 0; i < 64; ++i) ramp.push_back(int8_t(-100 + 200 * i / 63));
  struct TFormat {
    const char* Name;
    TEngineTrackType Type;  // ettNone: the Imago Orpheus song itself
    size_t Round;           // the frames of one round of the tracker's turn
  };
  const TFormat formats[] = {
      {"IMF", ettNone, 127}, {"IT", ettIT, 127}, {"XM", ettXM, 128}, {"MT2", ettMT2, 127}};
  for (const TFormat& format : formats) {
    for (const size_t round : {format.Round - 1, format.Round, format.Round + 1}) {
      SCOPED_TRACE(::testing::Message() << format.Name << ", " << round << "-frame forward loop");
      std::vector<int8_t> negated;
      for (size_t k = 0; k < round; ++k) {
        // Round position k: up to the last frame, that frame round - 127 times more (126: none),
        // then down to the frame after the first.
        const int32_t down = int32_t(k) - 64 - (int32_t(round) - 127);
        negated.push_back(int8_t(-ramp[size_t(k < 64 ? int32_t(k) : 63 - std::max(down, 0))]));
      }
      TIMFInstrumentOptions pingPong, forward;
      pingPong.Frames = ramp;
      pingPong.SampleFlags = 1 | 2;
      forward.Frames = negated;
      std::vector<uint8_t> bytes = CraftedIMF({{0, 0, 0x40, 1, 0, 0}, {0, 1, 0x40, 2, 0, 0}}, {pingPong, forward});
      if (format.Type == ettMT2)
        bytes = CraftedMT2(ramp, negated);
      else if (format.Type != ettNone)
        bytes = CraftedIMFAs(bytes, format.Type);
      ASSERT_FALSE(bytes.empty());
      const std::vector<float> ours = RenderOurs(bytes, 2), theirs = RenderLibopenmpt(bytes, 2);
      ASSERT_FALSE(ours.empty());
      ASSERT_FALSE(theirs.empty());
      const size_t count = std::min(ours.size(), theirs.size());
      const double level = LevelDecibels(ours, count), reference = LevelDecibels(theirs, count);
      EXPECT_GT(reference, -200.0) << "silent: the song did not play";
      EXPECT_EQ(reference < -45.0, round == format.Round) << reference << " dB";
      EXPECT_EQ(level < -45.0, round == format.Round) << level << " dB";
      if (round != format.Round || format.Type != ettXM) EXPECT_NEAR(level, reference, 1.0);
    }
  }
}

// Impulse Tracker voices, each song on one channel of instruments without envelopes, whose samples
// loop one period of a square (sample 1) or a saw wave (sample 2) over 64 frames; in the songs of
// the new-note rules a note at volume 0 ends each, so that what sounds after it is the old note
// handed on by the rules. The level of
// each side over time must follow libopenmpt's (a voice sounds at -11 dB; the ramps of a cut, which
// the two mix apart, stay below -40 dB in the windows).
std::vector<int8_t> LoopedWave(bool saw) {
  std::vector<int8_t> frames;
  for (int32_t i = 0; i < 64; ++i) frames.push_back(int8_t(saw ? i * 3 - 96 : (i < 32 ? 64 : -64)));
  return frames;
}

struct TITVoiceCase {
  const char* Name;
  std::vector<kavotest::TITInstrumentOptions> Instruments;
  std::vector<kavotest::TITCell> Cells;
};

void ExpectVoicesFollowLibopenmpt(const std::vector<TITVoiceCase>& cases) {
  for (const TITVoiceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectSidesFollowLibopenmpt(kavotest::CraftedIT(c.Cells, c.Instruments, {LoopedWave(false), LoopedWave(true)}), 3,
                                -40.0);
  }
}

constexpr uint8_t NoteCut = 0, Continue = 1;
constexpr uint8_t TonePortamento = 7;

// A tone portamento whose cell names another instrument hands that instrument's new-note action to
// the channel, so the next note does with the sound what the portamento's instrument asks: A
// (continue) on row 0, B (cut) with G40 on row 4, A at volume 0 on row 8 cuts the sound of row 4
// (it sounded on for ever). Both references play it so when B plays a sample of its own (xmp
// strikes B's note afresh there); with one sample for both, libopenmpt still takes B's action,
// xmp keeps A's. The portamento with the same instrument keeps the action of the note (here an
// S74 override), and the duplicate check follows the portamento's instrument as before.
TEST(EngineTrackPlayVersusOpenMPT, ITTonePortamentoToAnotherInstrumentTakesItsNewNoteAction) {
  const uint8_t G40 = 0x40;
  ExpectVoicesFollowLibopenmpt({
      {"A continue, B cut with its own sample",
       {{.NewNoteAction = Continue}, {.NewNoteAction = NoteCut, .Sample = 2}},
       {{0, 0, 60, 1}, {4, 0, 67, 2, -1, TonePortamento, G40}, {8, 0, 48, 1, 0}}},
      {"A continue, B cut on the same sample",
       {{.NewNoteAction = Continue}, {.NewNoteAction = NoteCut}},
       {{0, 0, 60, 1}, {4, 0, 67, 2, -1, TonePortamento, G40}, {8, 0, 48, 1, 0}}},
      {"A cut, B continue with its own sample",
       {{.NewNoteAction = NoteCut}, {.NewNoteAction = Continue, .Sample = 2}},
       {{0, 0, 60, 1}, {4, 0, 67, 2, -1, TonePortamento, G40}, {8, 0, 48, 1, 0}}},
      {"A cut with S74 (continue), then the portamento with A",
       {{.NewNoteAction = NoteCut}},
       {{0, 0, 60, 1, -1, 19, 0x74}, {4, 0, 67, 1, -1, TonePortamento, G40}, {8, 0, 48, 1, 0}}},
      {"A continue, B continue checking its instrument (cut) with its own sample",
       {{.NewNoteAction = Continue}, {.NewNoteAction = Continue, .DuplicateCheckType = 3, .Sample = 2}},
       {{0, 0, 60, 1}, {4, 0, 60, 2, -1, TonePortamento, G40}, {8, 0, 48, 2, 0}}},
  });
}

// Impulse Tracker's duplicate check by sample catches only voices of the new note's instrument: a
// note of instrument B leaves the voice of A (checking its sample, action cut) playing the same
// sample, where it was cut; a note of A itself still cuts it.
TEST(EngineTrackPlayVersusOpenMPT, ITDuplicateCheckBySampleKeepsToItsInstrument) {
  constexpr uint8_t BySample = 2, CutAction = 0;
  const kavotest::TITInstrumentOptions checking{.NewNoteAction = Continue, .DuplicateCheckType = BySample,
                                                .DuplicateCheckAction = CutAction};
  ExpectVoicesFollowLibopenmpt({
      {"A then B on the same sample", {checking, {.NewNoteAction = Continue}}, {{0, 0, 60, 1}, {8, 0, 67, 2, 0}}},
      {"A then A", {checking}, {{0, 0, 60, 1}, {8, 0, 67, 1, 0}}},
      {"A, A, then B: the second A cuts the first, B leaves the second",
       {checking, {.NewNoteAction = Continue}},
       {{0, 0, 60, 1}, {4, 0, 64, 1}, {8, 0, 67, 2, 0}}},
  });
}

// An Impulse Tracker note without instrument number sounds at its instrument's panning again after
// a panning command (S8x) moved the channel (it stayed where the command put it); an S8x beside the
// note still wins. The channel sits at the centre, the instrument is panned hard right, S80 is left.
// (Beside a tone portamento libopenmpt takes the instrument's panning again too, xmp does not: the
// panning stays there.)
TEST(EngineTrackPlayVersusOpenMPT, ITNoteWithoutInstrumentTakesItsInstrumentsPanningAgain) {
  constexpr uint8_t S = 19;
  const kavotest::TITInstrumentOptions right{.Panning = 64};
  ExpectVoicesFollowLibopenmpt({
      {"S80 on row 4, the note alone on row 8", {right}, {{0, 0, 60, 1}, {4, 0, 0, 0, -1, S, 0x80}, {8, 0, 60}}},
      {"S80 beside the note alone", {right}, {{0, 0, 60, 1}, {8, 0, 60, 0, -1, S, 0x80}}},
  });
}

// The level of each side of the render, dB RMS over the rows [first, last) of a crafted IT song
// (0.12 s a row), both sides in one pair.
std::pair<double, double> SidesOverRows(const std::vector<float>& stereo, int32_t first, int32_t last) {
  const size_t from = size_t(RenderRate) * size_t(first) * 12 / 100, to = size_t(RenderRate) * size_t(last) * 12 / 100;
  const std::vector<float> stretch(stereo.begin() + std::ptrdiff_t(2 * from), stereo.begin() + std::ptrdiff_t(2 * to));
  return {SideDecibels(stretch, to - from, 0), SideDecibels(stretch, to - from, 1)};
}

// The channel volume slide (Nxy) and the panning slide (Pxy) of Impulse Tracker through playback,
// both directions and their fine forms, each side against libopenmpt's over time. N40 raises the
// channel volume by 4 on every tick but the first and stops at 64, so after M20 (32) and two rows
// of it the note sounds as loud as at channel volume 64 and stays there; N04 lowers it to 0; N1F
// and NF1 move it by one once a row. P0x moves the panning right by x, Px0 left (PF4 and P4F once a
// row): the note ends up on the side the slide went to.
TEST(EngineTrackPlayVersusOpenMPT, ITChannelVolumeAndPanningSlidesThroughPlayback) {
  constexpr uint8_t M = 13, N = 14, P = 16, X = 24;
  const std::vector<kavotest::TITInstrumentOptions> instrument = {{}};
  const std::vector<std::vector<int8_t>> wave = {LoopedWave(false)};
  std::vector<kavotest::TITCell> volume = {{0, 0, 60, 1, -1, M, 0x20}};
  for (uint8_t row = 2; row < 8; ++row) volume.push_back({row, 0, 0, 0, -1, N, 0x40});
  for (uint8_t row = 10; row < 14; ++row) volume.push_back({row, 0, 0, 0, -1, N, 0x1F});
  for (uint8_t row = 16; row < 20; ++row) volume.push_back({row, 0, 0, 0, -1, N, 0xF1});
  for (uint8_t row = 22; row < 32; ++row) volume.push_back({row, 0, 0, 0, -1, N, 0x04});
  std::vector<kavotest::TITCell> panning = {{0, 0, 60, 1, -1, X, 0x80}};
  for (uint8_t row = 1; row < 4; ++row) panning.push_back({row, 0, 0, 0, -1, P, 0x08});
  for (uint8_t row = 8; row < 14; ++row) panning.push_back({row, 0, 0, 0, -1, P, 0x80});
  for (uint8_t row = 18; row < 24; ++row) panning.push_back({row, 0, 0, 0, -1, P, 0xF4});
  for (uint8_t row = 26; row < 32; ++row) panning.push_back({row, 0, 0, 0, -1, P, 0x4F});
  for (const auto& [name, cells] : {std::pair{"Nxy", volume}, std::pair{"Pxy", panning}}) {
    SCOPED_TRACE(name);
    ExpectSidesFollowLibopenmpt(kavotest::CraftedIT(cells, instrument, wave), 3);
  }
  // The channel volume stops at 64: as loud as the same note at channel volume 64 from the start.
  const std::vector<float> slid = RenderOurs(kavotest::CraftedIT(volume, instrument, wave), 4);
  const std::vector<float> full = RenderOurs(kavotest::CraftedIT({{0, 0, 60, 1, -1, M, 0x40}}, instrument, wave), 4);
  const auto [slidLeft, slidRight] = SidesOverRows(slid, 4, 10);
  const auto [fullLeft, fullRight] = SidesOverRows(full, 4, 10);
  EXPECT_NEAR(slidLeft, fullLeft, 0.05);
  EXPECT_NEAR(slidRight, fullRight, 0.05);
  // N1F, NF1: one up a row at 64 changes nothing, one down a row four times is -0.55 dB.
  EXPECT_NEAR(SidesOverRows(slid, 14, 16).first - fullLeft, 0.0, 0.05);
  EXPECT_NEAR(SidesOverRows(slid, 20, 22).first - fullLeft, 20.0 * std::log10(60.0 / 64.0), 0.05);
  EXPECT_LT(SidesOverRows(slid, 28, 32).first, -60.0);
  // The panning: right after P08, left after P80, then back towards the right by PF4 and left by P4F.
  const std::vector<float> panned = RenderOurs(kavotest::CraftedIT(panning, instrument, wave), 4);
  const auto [rightLeft, rightRight] = SidesOverRows(panned, 4, 8);
  const auto [leftLeft, leftRight] = SidesOverRows(panned, 14, 18);
  EXPECT_GT(rightRight - rightLeft, 20.0);
  EXPECT_GT(leftLeft - leftRight, 20.0);
  // Six rows of PF4 from hard left: 6 x 4 of 64 to the right, panning 24 of 64, which the linear law
  // sets at 5/8 left and 3/8 right.
  const auto [fineLeft, fineRight] = SidesOverRows(panned, 24, 26);
  EXPECT_NEAR(fineLeft - fineRight, 20.0 * std::log10(5.0 / 3.0), 0.2);
}

// The pitch a listener hears of the vibratos (Hxy, and Uxy with a quarter of the depth) and of the
// fine and extra fine portamentos in both directions (EFx, FFx, EEx, FEx), in a Scream Tracker 3
// module (period slides) and an Impulse Tracker one (linear slides), against libopenmpt's in
// every 50 ms window: a depth decoded at half its size or a slide that goes the wrong way parts by
// more than a quarter of a semitone within the first rows.
TEST(EngineTrackPlayVersusOpenMPT, VibratosAndFinePortamentosFollowLibopenmpt) {
  struct TCase {
    const char* Name;
    uint8_t Effect, Parameter;
  };
  const TCase cases[] = {{"H2F vibrato", 8, 0x2F},       {"H48 vibrato", 8, 0x48},
                         {"U2F fine vibrato", 21, 0x2F}, {"EF4 fine portamento down", 5, 0xF4},
                         {"FF4 fine portamento up", 6, 0xF4}, {"EE8 extra fine portamento down", 5, 0xE8},
                         {"FE8 extra fine portamento up", 6, 0xE8}};
  for (const bool it : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << (it ? "IT " : "S3M ") << c.Name);
      std::vector<uint8_t> bytes;
      if (it) {
        std::vector<kavotest::TITCell> cells = {{0, 0, 72, 1}};
        for (uint8_t row = 1; row < 20; ++row) cells.push_back({row, 0, 0, 0, -1, c.Effect, c.Parameter});
        bytes = kavotest::CraftedIT(cells, {{}}, {LoopedWave(false)});
      } else {
        std::vector<TS3MCell> cells = {{0, 0, 0x50, 0, 0}};
        for (uint8_t row = 1; row < 20; ++row) cells.push_back({row, 0, -1, c.Effect, c.Parameter});
        bytes = CraftedS3M(cells, TS3MOptions{});
      }
      const std::vector<float> ours = RenderOurs(bytes, 2), theirs = RenderLibopenmpt(bytes, 2);
      ASSERT_FALSE(ours.empty());
      ASSERT_FALSE(theirs.empty());
      const std::vector<kavotest::TWindowHearing> a = kavotest::HearWindows(ours, RenderRate, HearingWindow),
                                                  b = kavotest::HearWindows(theirs, RenderRate, HearingWindow);
      ASSERT_GE(std::min(a.size(), b.size()), 40u);
      double lowest = 1e9, highest = 0.0;
      for (size_t w = 0; w < 40; ++w) {
        ASSERT_GT(b[w].Frequency, 0.0) << "window " << w;
        EXPECT_NEAR(kavotest::Cents(a[w].Frequency, b[w].Frequency), 0.0, PitchTolerance) << "window " << w;
        lowest = std::min(lowest, b[w].Frequency), highest = std::max(highest, b[w].Frequency);
      }
      // The effect is heard: the pitch moves by more than the tolerance.
      EXPECT_GT(kavotest::Cents(highest, lowest), PitchTolerance);
    }
  }
}

// Behaviour modules that show one rule of a tracker's voices each, and that played apart from
// libopenmpt before the rule was followed: the loudness over time must follow libopenmpt's closely,
// and each side must sit at libopenmpt's level.
TEST(EngineTrackPlayVersusOpenMPT, VoiceRulesOfTheBehaviourModules) {
  KAVO_REQUIRE_CORPUS();
  struct TCase {
    const char* File;
    const char* Rule;
    double MinCorrelation = 0.97;
    int32_t Seconds = 10;
  };
  const TCase cases[] = {
      {"ft2_note_off_fade.xm",
       "FT2: a note-off on an instrument without volume envelope silences the note and starts its fade-out, so a "
       "later volume command brings back a note that fades; a tone portamento beside it does not bring it back"},
      {"ft2_tremor_reset.xm", "FT2: the tremor counts its round from the first Txy after a note or an instrument"},
      {"ft2_tremor_delay.xm", "FT2: the tremor runs at all (its counter was never started)"},
      {"ft2_delay_defaults.xm",
       "FT2: a delayed note without instrument number keeps the volume it had; a delayed note-off lays the sample "
       "out again, with its panning"},
      {"ft2_delay_envelope_sustain.xm", "FT2: the volume envelope still holds its sustain point on the key-off tick"},
      {"ft2_k00_is_note_off.xm", "FT2: the same sustain on the tick of a K00 key-off"},
      {"note_cut_ac.it", "IT: the volume envelope still holds its sustain point on the tick of a note-off"},
      {"it_cut_invalid_ins.it", "IT: a fade note takes no instrument number, a number naming nothing included"},
      {"portamento_after_keyoff.it",
       "IT: a voice whose volume envelope ends on 0 stops, so a later tone portamento starts its note afresh"},
      {"it_portamento_envelope_reset.it", "IT: the same stop at the end of the volume envelope"},
      {"portamento_after_keyoff_cg.it",
       "IT with linked Gxx memory: an instrument number beside a tone portamento and no note is a portamento to the "
       "last note that takes the key-off back and starts the envelopes again (the note struck so holds its "
       "sustain, where libopenmpt's sinks by 3 dB)",
       0.95},
      {"duplicate_check_transpose.it",
       "IT: the duplicate check by note compares the notes as the patterns gave them, before the note map"},
      {"storlek_16.it", "IT: a global volume command sets the volume once, so a slide beside it goes on from it"},
      {"portamento_offset.it", "a sample offset to before the loop leaves the loop: the frames before it play again"},
      {"FineVolRowDelayMultiple.it", "IT: a fine volume slide in the volume column runs once a row, not on each repetition"},
      {"finefx_imf.imf",
       "IMF: a note that slides below the lowest pitch (S with DF) sounds on at that pitch, where an IT note stops; "
       "a key-off silences the instrument without fade-out"},
      {"reverse_it.it",
       "IT: play backwards (S9F) starts a looped voice (loop, sustain loop, forward or ping-pong) at the end of its "
       "loop and goes round the loop backwards"},
      {"reverse_xm.xm", "XM: the same play backwards (X9F) on forward-looped samples"},
      {"it_sus_after_loop_bidi.it",
       "a voice held in a sustain loop that reaches past the normal loop's end plays the frames behind that end as "
       "the sample has them, not the normal loop continued there"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + ": " + c.Rule);
    const std::vector<uint8_t> bytes = CorpusFileBytes(c.File);
    ASSERT_FALSE(bytes.empty());
    const std::vector<float> ours = RenderOurs(bytes, c.Seconds), theirs = RenderLibopenmpt(bytes, c.Seconds);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const size_t frames = std::min(ours.size(), theirs.size()) / 2;
    EXPECT_GT(frames, size_t(RenderRate) / 2);
    const TEnvelopeComparison e = CompareEnvelopes(LoudnessEnvelope(ours, frames), LoudnessEnvelope(theirs, frames));
    EXPECT_GE(e.Correlation, c.MinCorrelation);
    for (size_t side : {size_t{0}, size_t{1}})
      EXPECT_NEAR(SideDecibels(ours, frames, side), SideDecibels(theirs, frames, side), 1.0) << "side " << side;
  }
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
