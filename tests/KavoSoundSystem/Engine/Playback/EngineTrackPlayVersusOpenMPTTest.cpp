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
#include "EngineTrack.h"
#include "EngineTrackMixer.h"
#include "ITFileBytes.h"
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
    {"ponylips.mod", -2.5, false, MODMixingVolume},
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

// Behaviour modules whose loudness over time parts from libopenmpt's render, and why. Every other
// module of the behaviour corpus must follow libopenmpt's loudness envelope (EnvelopesAgree), and
// every listed one must part from it, so a mend or a new fault shows here.
struct TDocumentedEnvelope {
  const char* File;
  const char* Reason;
};

constexpr const char* RowsPlayedApart = "the rows played part (see the row traces)";

constexpr TDocumentedEnvelope DocumentedEnvelopes[] = {
    {"FineVolRowDelayMultiple.it", "IT: a fine volume slide in the volume column runs again on every repetition of a row delay (SEx), as every "
     "command of the row does here; Impulse Tracker applies it once per row"},
    {"TEMPO.MTM", RowsPlayedApart},
    {"bidi_sync.xm", "a ping-pong loop turns at its last frame without playing it twice, for every format; Fast Tracker 2 plays "
     "both end frames twice, so the 64-frame ping-pong loop drifts against the 128-frame forward loop that cancels "
     "it in libopenmpt"},
    {"duplicate_check_transpose.it", "IT past-note fade (S72) beside repeated notes; the cause is not traced yet"},
    {"finefx_imf.imf", "IMF fine slides; the cause is not traced yet"},
    {"ft2_delay_defaults.xm", "FT2 note delay with the instrument's default volume and panning; the cause is not traced yet"},
    {"ft2_delay_envelope_sustain.xm", "FT2 key-off beside a note delay and an envelope sustain point; the cause is not traced yet"},
    {"ft2_invalid_ins_defaults.xm", "FT2 instrument numbers that name no instrument; the cause is not traced yet"},
    {"ft2_tremor_delay.xm", "FT2 tremor beside a note delay; the cause is not traced yet"},
    {"ft2_tremor_reset.xm", "FT2 tremor counter reset; the cause is not traced yet"},
    {"imf_smpl_setpan.imf", "the IMF note-off leaves a looped sample sounding (see the levels)"},
    {"it_cut_invalid_ins.it", "IT note cut by an instrument number that names no instrument; the cause is not traced yet"},
    {"it_portamento_envelope_reset.it", "IT tone portamento resetting the envelopes; the cause is not traced yet"},
    {"it_sus_after_loop_bidi.it", "IT sustain loop behind a ping-pong loop; the cause is not traced yet"},
    {"note_cut_ac.it", "IT notes after a note cut and a note-off; the cause is not traced yet"},
    {"openmpt-test.mod", RowsPlayedApart},
    {"pattern_loop_imf.imf", RowsPlayedApart},
    {"pattern_loop_imf.s3m", RowsPlayedApart},
    {"pattern_loop_imf_breakjump.imf", RowsPlayedApart},
    {"pattern_loop_imf_breakjump.s3m", RowsPlayedApart},
    {"pattern_loop_it100_breakjump.it", RowsPlayedApart},
    {"pattern_loop_it200_breakjump.it", RowsPlayedApart},
    {"pattern_loop_mpt.it", RowsPlayedApart},
    {"pattern_loop_mpt.s3m", RowsPlayedApart},
    {"pattern_loop_mpt.xm", RowsPlayedApart},
    {"pattern_loop_st301.s3m", RowsPlayedApart},
    {"pattern_loop_st321.s3m", RowsPlayedApart},
    {"portamento_after_keyoff.it", "IT tone portamento after a key-off; the cause is not traced yet"},
    {"portamento_after_keyoff_cg.it", "IT tone portamento after a key-off, compatible Gxx; the cause is not traced yet"},
    {"portamento_offset.it", "IT tone portamento beside a sample offset; the cause is not traced yet"},
    {"reverse_it.it", "IT play backwards (S9F); the cause is not traced yet"},
    {"reverse_xm.xm", "XM play backwards; the cause is not traced yet"},
    {"storlek_11.it", RowsPlayedApart},
    {"storlek_16.it", "IT global and channel volume slides (Vxx, Wxx); the cause is not traced yet"},
    {"storlek_19.it", "IT tremolo (Rxy) with the random waveform (S43); the cause is not traced yet"},
};

// The first `seconds` of a song at RenderRate, stereo floats interleaved, through our mixer as
// the render tool sets it up (linear interpolation), and through libopenmpt with the same
// interpolation and its first subsong (the one this engine plays). Empty when either refuses it.
constexpr int32_t RenderRate = 22050;
constexpr int32_t RenderSeconds = 20;

std::vector<float> RenderOurs(const std::vector<uint8_t>& bytes, int32_t seconds = RenderSeconds) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!song->Load(stream)) return {};
  auto mixer = kavorender::MakeOfflineMixer(*song, RenderRate, kavorender::FindInterpolation("linear")->Mode, 4096);
  mixer->InitBuffer();
  std::vector<float> block(static_cast<size_t>(mixer->HoleAusgabeBufferGroesse()) / sizeof(float));
  std::vector<float> out;
  const size_t frames = size_t(RenderRate) * size_t(seconds);
  while (out.size() < frames * 2) {
    int32_t count = static_cast<int32_t>(std::min<size_t>(4096, frames - out.size() / 2));
    mixer->ReadSamples(block.data(), count, nullptr);
    if (mixer->SongEndReached) count = std::min(count, mixer->SongEndSample);
    out.insert(out.end(), block.begin(), block.begin() + count * 2);
    if (mixer->SongEndReached || count == 0) break;
  }
  return out;
}

std::vector<float> RenderLibopenmpt(const std::vector<uint8_t>& bytes, int32_t seconds = RenderSeconds) {
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (mod == nullptr) return {};
  openmpt_module_select_subsong(mod, 0);
  openmpt_module_set_repeat_count(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  std::vector<float> out;
  std::vector<float> block(4096 * 2);
  const size_t frames = size_t(RenderRate) * size_t(seconds);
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

// Loudness envelope of a render: RMS of the mono mix over 20 ms windows.
std::vector<double> LoudnessEnvelope(const std::vector<float>& stereo, size_t frames) {
  const size_t window = RenderRate / 50;
  std::vector<double> envelope;
  for (size_t start = 0; start + window <= frames; start += window) {
    double sum = 0.0;
    for (size_t i = start; i < start + window; ++i) {
      const double mono = 0.5 * (double(stereo[2 * i]) + stereo[2 * i + 1]);
      sum += mono * mono;
    }
    envelope.push_back(std::sqrt(sum / double(window)));
  }
  return envelope;
}

// Two envelopes agree when they correlate at 0.95 or better, or, for envelopes too flat for a
// correlation to mean anything (a held note, silence on both sides), when their levels differ by
// less than 1 dB on average (floored at -80 dB full scale).
struct TEnvelopeComparison {
  double Correlation;
  double MeanDecibels;
  bool Agree() const { return Correlation >= 0.95 || MeanDecibels < 1.0; }
};

TEnvelopeComparison CompareEnvelopes(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double meanA = 0.0, meanB = 0.0, decibels = 0.0;
  for (size_t i = 0; i < n; ++i) {
    meanA += a[i], meanB += b[i];
    decibels += std::fabs(20.0 * std::log10(std::max(a[i], 1e-4)) - 20.0 * std::log10(std::max(b[i], 1e-4)));
  }
  if (n == 0) return {0.0, 0.0};
  meanA /= double(n), meanB /= double(n);
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - meanA) * (b[i] - meanB);
    aa += (a[i] - meanA) * (a[i] - meanA);
    bb += (b[i] - meanB) * (b[i] - meanB);
  }
  const double correlation = aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
  return {correlation, decibels / double(n)};
}

// The loudness over time of every behaviour module against libopenmpt's, over the first ten
// seconds (most of these modules are shorter).
TEST(EngineTrackPlayVersusOpenMPT, LoudnessEnvelopeOfTheBehaviourModules) {
  KAVO_REQUIRE_CORPUS();
  constexpr int32_t seconds = 10;
  int32_t compared = 0;
  for (const auto& path :
       kavotest::CorpusFilesOfType({"tracker"}, {".mod", ".s3m", ".xm", ".it", ".stm", ".mtm", ".669", ".imf"})) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(path);
    const std::vector<float> ours = RenderOurs(bytes, seconds);
    if (ours.empty()) continue;  // refused by the readers: the row trace test lists them
    const std::vector<float> theirs = RenderLibopenmpt(bytes, seconds);
    ASSERT_FALSE(theirs.empty());
    ++compared;
    const size_t frames = std::min(ours.size(), theirs.size()) / 2;
    const TEnvelopeComparison c = CompareEnvelopes(LoudnessEnvelope(ours, frames), LoudnessEnvelope(theirs, frames));
    EXPECT_EQ(c.Agree(), Find(DocumentedEnvelopes, name) == nullptr)
        << "envelope correlation " << c.Correlation << ", mean level difference " << c.MeanDecibels << " dB";
  }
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
