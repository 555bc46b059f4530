// kavo-test-link: libopenmpt
// A song converted to another module type and written in its format keeps its length, by our
// render and by libopenmpt's: each source song is written in its own format and in the target's,
// and the two files must last as long within 1 % in both players; what the target cannot hold
// as the song has it is named in the conversion's loss notice.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "../../../../bench/KavoRenderSupport.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"
#include "AdplayRender.h"
#include "ITFileBytes.h"
#include "ListeningWindows.h"
#include "PeerRenders.h"
#include "SongRoundTrip.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackConvertVersusOpenMPTTestUnit {

namespace {

constexpr int32_t RenderRate = 8000;

using TBuild = std::function<void(TEngineTrack&)>;

// A new song of the type with four channels and patterns of the given rows, in the order list in
// their order, and one sample (a looped square wave of 8 bits), as a MOD needs one to be read.
void NewSong(TEngineTrack& song, TEngineTrackType type, const std::vector<int32_t>& rows) {
  song.New(type);
  song.SetTrackChannels(4);
  auto sample = std::make_unique<TEngineSample>(1);
  sample->Bits = 8;
  sample->Channels = 1;
  sample->Length = 1024;
  sample->Vergroessern(1024);
  for (uint32_t i = 0; i < 1024; ++i) sample->Data()[i] = uint8_t(i % 32 < 16 ? 64 : 192);
  sample->Loop = true;
  sample->LoopStart = 0;
  sample->LoopEnd = 1024;
  sample->Name = "square";
  sample->Berichtigen(true);
  song.Samples[1] = std::move(sample);
  for (size_t p = 0; p < rows.size(); ++p) {
    TEnginePattern& pattern = song.ProvidePattern(int32_t(p));
    pattern.Clear();
    pattern.Vergroessern(rows[p], 4);
    song.PatternOrder.Entries[p] = uint16_t(p);
  }
  song.PatternOrder.Entries[rows.size()] = PatternOrderEnd;
  song.AktualisiereAnzahlVariablen();
}

void Put(TEngineTrack& song, int32_t pattern, int32_t row, int32_t channel, uint16_t effect, uint16_t parameter) {
  TEnginePatternNote cell = song.Patterns[size_t(pattern)]->HoleNote(row, channel);
  cell.Effect = effect;
  cell.EffectParameter = parameter;
  song.Patterns[size_t(pattern)]->SetzeNote(row, channel, cell);
}

bool Write(TEngineTrack& song, TEngineTrackType type, TKavoStream& out) {
  switch (type) {
    case ettMOD: return song.SpeichereMOD(out);
    case ettS3M: return song.SpeichereS3M(out);
    case ettXM: return song.SpeichereXM(out);
    case ettQXT: return song.SpeichereOldQXT(out);
    default: return song.SpeichereIT(out);
  }
}

// The song's length in seconds as our mixer renders it; negative when the file does not load.
double OurSeconds(const std::vector<uint8_t>& bytes) {
  TEngineTrack song;
  TKavoStream in;
  in.Write(bytes.data(), int32_t(bytes.size()));
  if (!song.Load(in)) return -1.0;
  auto mixer = kavorender::MakeOfflineMixer(song, RenderRate, kavorender::FindInterpolation("nearest")->Kind, 4096);
  mixer->InitBuffer();
  std::vector<float> block(size_t(mixer->HoleAusgabeBufferGroesse()) / sizeof(float));
  int64_t frames = 0;
  while (frames < int64_t(RenderRate) * 600) {
    int32_t count = 4096;
    mixer->ReadSamples(block.data(), count, nullptr);
    if (mixer->SongEndReached) count = std::min(count, mixer->SongEndSample);
    frames += count;
    if (mixer->SongEndReached || count == 0) break;
  }
  return double(frames) / RenderRate;
}

double TheirSeconds(const std::vector<uint8_t>& bytes) {
  const kavotest::TOpenMPTModule mod = kavotest::OpenWithOpenMPT(bytes);
  return mod ? openmpt_module_get_duration_seconds(mod.get()) : -1.0;
}

struct TCase {
  const char* Name;
  TEngineTrackType Source;
  TBuild Build;
  std::vector<TEngineTrackType> Targets;
  // What the loss notice must name (an empty text: nothing), and how many rows the written song may
  // play more than the source.
  const char* Notice;
  int32_t AddedRows = 0;
};

std::vector<TCase> Cases() {
  return {
      {"S3M at speed 32 (A20)", ettS3M,
       [](TEngineTrack& song) {
         NewSong(song, ettS3M, {64, 64});
         Put(song, 0, 0, 1, eeSpeed, 32);
       },
       {ettXM, ettMOD}, "1 speed above 31 written lower, with a tempo that keeps the rows as long"},
      {"S3M starting at speed 40, tempo 150, a tempo and a speed change later", ettS3M,
       [](TEngineTrack& song) {
         NewSong(song, ettS3M, {64, 64, 64});
         song.InitialSpeed = 40;
         song.InitialBPM = 150;
         Put(song, 1, 0, 2, eeTempo, 100);
         Put(song, 2, 16, 3, eeSpeed, 4);
       },
       {ettXM, ettMOD}, "1 speed above 31 written lower, with a tempo that keeps the rows as long"},
      {"IT of 48-row patterns", ettIT, [](TEngineTrack& song) { NewSong(song, ettIT, {48, 48, 32}); },
       {ettS3M, ettMOD}, ""},
      {"IT of 48-row patterns, the last row of one full of effects", ettIT,
       [](TEngineTrack& song) {
         NewSong(song, ettIT, {48, 48});
         for (int32_t c = 0; c < 4; ++c) Put(song, 0, 47, c, eeVibrato, 0x11);
       },
       {ettS3M, ettMOD}, "1 row added to patterns of fewer than 64, without a free effect slot for the break on their last row", 1},
      {"XM at speed 3 and tempo 90", ettXM,
       [](TEngineTrack& song) {
         NewSong(song, ettXM, {64, 32});
         song.InitialSpeed = 3;
         song.InitialBPM = 90;
       },
       {ettMOD, ettS3M, ettIT}, ""},
      // A MOD holds the effects 0 to F: a tremor (XM's T) written as its low digit was a break.
      {"S3M with a tremor and a global volume", ettS3M,
       [](TEngineTrack& song) {
         NewSong(song, ettS3M, {64, 64});
         Put(song, 0, 10, 0, eeTremor, 0x11);
         Put(song, 1, 12, 1, eeGlobalVolume, 0x20);
       },
       {ettMOD, ettXM}, ""},
      // A MOD of four channels and few samples is written in the 15-sample form where it can be,
      // whose players skip a pattern loop or delay.
      {"XM with a pattern loop and a pattern delay", ettXM,
       [](TEngineTrack& song) {
         NewSong(song, ettXM, {64});
         Put(song, 0, 8, 0, eeExtendedMOD, 0x60);
         Put(song, 0, 9, 0, eeExtendedMOD, 0x62);
         Put(song, 0, 20, 3, eeExtendedMOD, 0xEF);
       },
       {ettMOD}, ""},
      {"S3M with a skip marker and a jump to after it", ettS3M,
       [](TEngineTrack& song) {
         NewSong(song, ettS3M, {64, 64, 64});
         // Orders 0, +++, 1, 2: pattern 0 jumps to the fourth entry, pattern 2.
         song.PatternOrder.Entries[1] = PatternOrderSkip;
         song.PatternOrder.Entries[2] = 1;
         song.PatternOrder.Entries[3] = 2;
         song.PatternOrder.Entries[4] = PatternOrderEnd;
         song.AktualisiereAnzahlVariablen();
         Put(song, 0, 20, 0, eePatternJump, 3);
       },
       {ettXM, ettMOD, ettIT}, ""},
      {"IT with a pattern of 96 rows and a jump past it", ettIT,
       [](TEngineTrack& song) {
         NewSong(song, ettIT, {64, 96, 64, 64});
         // Pattern 0 jumps over pattern 1 to pattern 2, which plays to its end; pattern 3 follows.
         Put(song, 0, 8, 0, eePatternJump, 2);
         Put(song, 2, 4, 1, eePatternJump, 1);
         Put(song, 1, 80, 0, eePatternJump, 3);
       },
       {ettS3M, ettMOD}, ""},
  };
}

const char* TypeName(TEngineTrackType type) {
  switch (type) {
    case ettMOD: return "MOD";
    case ettS3M: return "S3M";
    case ettXM: return "XM";
    default: return "IT";
  }
}

}  // namespace

// S3M -> XM wrote a speed of 32 as F20, which XM reads as a tempo of 32: a song of 5:39 played
// 16:02. IT or XM -> S3M and MOD padded a pattern of 48 rows to 64 without a break (33 s of song
// played 44 s as S3M, 59 s as MOD); a MOD kept neither the song's speed nor its tempo; a skip marker
// of the order list became a pattern of 64 empty rows in XM; a pattern split into two moved the
// orders after it, and the jumps to them missed by one.
TEST(EngineTrackConvertVersusOpenMPT, AConvertedSongKeepsItsLength) {
  for (const TCase& c : Cases()) {
    TEngineTrack source;
    c.Build(source);
    TKavoStream sourceOut;
    ASSERT_TRUE(Write(source, c.Source, sourceOut)) << c.Name;
    const std::vector<uint8_t> sourceBytes = kavotest::StreamBytes(sourceOut);
    const double ours = OurSeconds(sourceBytes), theirs = TheirSeconds(sourceBytes);
    ASSERT_GT(ours, 1.0) << c.Name;
    ASSERT_GT(theirs, 1.0) << c.Name;
    EXPECT_NEAR(ours, theirs, ours / 100) << c.Name << ": the source itself";
    for (const TEngineTrackType target : c.Targets) {
      SCOPED_TRACE(std::string(c.Name) + " as " + TypeName(target));
      TEngineTrack song;
      c.Build(song);
      const int32_t rowTicks = song.InitialSpeed;
      TKavoStream out;
      ASSERT_TRUE(Write(song, target, out));
      EXPECT_EQ(song.ConversionLoss.Text(), c.Notice);
      const std::vector<uint8_t> bytes = kavotest::StreamBytes(out);
      // The rows added: at the source's first speed and tempo.
      const double added = c.AddedRows * rowTicks * 2.5 / source.InitialBPM;
      const double oursAfter = OurSeconds(bytes), theirsAfter = TheirSeconds(bytes);
      EXPECT_NEAR(oursAfter, ours + added, ours / 100) << "ours";
      EXPECT_NEAR(theirsAfter, theirs + added, theirs / 100) << "libopenmpt's";
      std::printf("%s as %s: %.2f s (libopenmpt %.2f s), the source %.2f s (%.2f s)\n", c.Name, TypeName(target),
                  oursAfter, theirsAfter, ours, theirs);
    }
  }
}

// A row longer than any the target makes (255 ticks at tempo 32 last 20 s; MOD holds 31 ticks at
// tempo 32, XM at 33, 2.4 s) is written as the longest the target holds, and the notice says the song
// plays at another length rather than that its rows stay as long.
TEST(EngineTrackConvertVersusOpenMPT, ARowTooLongForTheTargetIsNamed) {
  for (const TEngineTrackType target : {ettXM, ettMOD}) {
    SCOPED_TRACE(TypeName(target));
    TEngineTrack song;
    NewSong(song, ettS3M, {64});
    song.InitialSpeed = 255;
    song.InitialBPM = 32;
    TKavoStream out;
    ASSERT_TRUE(Write(song, target, out));
    EXPECT_EQ(song.ConversionLoss.Text(), "1 speed or tempo beyond what the new format holds even with other ticks a "
                                          "row: their rows play at another length");
    const double seconds = TheirSeconds(kavotest::StreamBytes(out));
    const double lowestTempo = target == ettXM ? 33 : 32;
    EXPECT_NEAR(seconds, 64 * 31 * 2.5 / lowestTempo, 0.5) << "the longest row the target holds";
  }
}

// What the conversion cannot make play alike is named: an IT's S00 repeats the channel's last S
// command (here a row delay, SE4), which an XM's or MOD's E00 does not, and row delays in two
// channels of a row are counted by other rules.
TEST(EngineTrackConvertVersusOpenMPT, ARepeatedRowDelayIsNamed) {
  for (const TEngineTrackType target : {ettXM, ettMOD}) {
    SCOPED_TRACE(TypeName(target));
    TEngineTrack song;
    NewSong(song, ettIT, {64});
    Put(song, 0, 4, 0, eeExtendedS3M, 0xE4);
    Put(song, 0, 8, 0, eeExtendedS3M, 0x00);
    Put(song, 0, 12, 1, eeExtendedS3M, 0xE2);
    Put(song, 0, 12, 2, eeExtendedS3M, 0xE3);
    TKavoStream out;
    ASSERT_TRUE(Write(song, target, out));
    EXPECT_EQ(song.ConversionLoss.FlowRuledApart, 2);
    EXPECT_NE(song.ConversionLoss.Text().find("an S00 repeating a loop or delay"), std::string::npos);
  }
}

// --- What a listener hears: pitch, level and stereo ------------------------------------------------

constexpr int32_t HearingRate = 22050;
constexpr int32_t HearingSeconds = 6;

// A looped 8-bit sample of 1,024 values: a sine of `cycle` values a cycle (one clear pitch), or noise
// (no two alike, so that two channels of it correlate only by their panning), at the peak given.
std::unique_ptr<TEngineSample> LoopedSample(int32_t number, bool sine, int32_t peak, uint32_t seed, int32_t cycle = 16) {
  auto sample = std::make_unique<TEngineSample>(number);
  sample->Bits = 8;
  sample->Channels = 1;
  sample->Length = 1024;
  sample->Vergroessern(1024);
  for (uint32_t i = 0; i < 1024; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double value = sine ? std::sin(2 * std::numbers::pi * i / cycle) : double(int32_t(seed >> 16) % 256 - 128) / 128;
    sample->Data()[i] = uint8_t(int8_t(std::lround(value * peak)));
  }
  sample->Loop = true;
  sample->LoopStart = 0;
  sample->LoopEnd = 1024;
  sample->Volume = 256;
  sample->Berichtigen(true);
  return sample;
}

// A song of the type whose channel 0 plays sample 1 and channel 1 sample 2 (when given) from the first
// row on, at the middle C (a MOD's C-2), for one pattern of 64 rows.
void TwoChannelSong(TEngineTrack& song, TEngineTrackType type, std::unique_ptr<TEngineSample> first,
                    std::unique_ptr<TEngineSample> second) {
  NewSong(song, type, {64});
  song.InstrumentMode = false;
  song.Samples[1] = std::move(first);
  song.Samples[2] = std::move(second);
  song.AktualisiereAnzahlVariablen();
  for (int32_t c = 0; c < 2; ++c) {
    if (!song.Samples[size_t(c + 1)]) continue;
    TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, c);
    cell.Note = 61;
    cell.Instrument = uint8_t(c + 1);
    song.Patterns[0]->SetzeNote(0, c, cell);
  }
}

// What a listener hears of a stereo render: each side's level (dB RMS), the correlation of the two
// sides, and the frequency of its sum (from its zero crossings: one tone).
struct THeard {
  double Left = 0, Right = 0, Correlation = 0, Frequency = 0;
};

THeard Hear(const std::vector<float>& stereo) {
  THeard heard;
  const size_t frames = stereo.size() / 2;
  const kavotest::TSidesHearing sides = kavotest::HearSides(stereo);
  heard.Left = sides.LeftDecibels, heard.Right = sides.RightDecibels, heard.Correlation = sides.Correlation;
  // Rising zero crossings of the sum after the first tenth of a second, placed between their values.
  double first = -1, last = -1;
  int64_t crossings = 0;
  for (size_t i = HearingRate / 10; i + 1 < frames; ++i) {
    const double a = stereo[2 * i] + stereo[2 * i + 1], b = stereo[2 * i + 2] + stereo[2 * i + 3];
    if (a >= 0 || b < 0) continue;
    const double at = double(i) + a / (a - b);
    if (first < 0) first = at;
    else ++crossings;
    last = at;
  }
  if (crossings > 0) heard.Frequency = crossings * double(HearingRate) / (last - first);
  return heard;
}

// The level of both sides together (dB).
double BothSides(const THeard& heard) {
  return 10 * std::log10((std::pow(10.0, heard.Left / 10) + std::pow(10.0, heard.Right / 10)) / 2);
}

struct TPlayer {
  const char* Name;
  std::vector<float> (*Render)(const std::vector<uint8_t>&, int32_t, int32_t);
};
constexpr TPlayer Players[] = {{"ours", kavotest::RenderOurs}, {"libopenmpt", kavotest::RenderWithOpenMPT}};

// The song built, written in its own type and in the target's; what each player hears of both.
struct TConverted {
  std::vector<uint8_t> Source, Written;
  std::string Loss;
};

// A file of a song written in the target's type from the song as the file reads.
TConverted ConvertFile(const std::vector<uint8_t>& source, TEngineTrackType target) {
  TConverted c;
  c.Source = source;
  TEngineTrack song;
  TKavoStream in;
  in.Write(c.Source.data(), int32_t(c.Source.size()));
  EXPECT_TRUE(song.Load(in));
  TKavoStream written;
  EXPECT_TRUE(Write(song, target, written));
  c.Written = kavotest::StreamBytes(written);
  c.Loss = song.ConversionLoss.Text();
  return c;
}

TConverted Convert(const std::function<void(TEngineTrack&)>& build, TEngineTrackType source, TEngineTrackType target) {
  TEngineTrack original;
  build(original);
  TKavoStream out;
  EXPECT_TRUE(Write(original, source, out));
  // The target is written from the song as its own type's file reads back.
  return ConvertFile(kavotest::StreamBytes(out), target);
}

// A MOD plays its C-2 at 8,287 Hz (PAL), each of its four channels toward one side (libopenmpt and
// this engine both at a quarter of the way from the side), and mixes a channel at half scale. Its
// S3M, XM and IT played 16 cents sharp (the 8,363 Hz of the finetune's base frequency); the S3M and
// IT put the channels hard to the sides (2 dB louder), the XM in the middle and at the level its
// format mixes at (3.5 dB quieter). The rows: a sine at half scale on the left channel, alone and
// beside noise on the right.
TEST(EngineTrackConvertVersusOpenMPT, AConvertedMODKeepsItsPitchLevelAndSides) {
  const std::function<void(TEngineTrack&)> build = [](TEngineTrack& song) {
    TwoChannelSong(song, ettMOD, LoopedSample(1, true, 64, 0), nullptr);
  };
  for (const TEngineTrackType target : {ettS3M, ettXM, ettIT}) {
    const TConverted c = Convert(build, ettMOD, target);
    EXPECT_EQ(c.Loss, "") << TypeName(target);
    for (const TPlayer& player : Players) {
      SCOPED_TRACE(std::string(TypeName(target)) + " in " + player.Name);
      const THeard before = Hear(player.Render(c.Source, HearingRate, HearingSeconds));
      const THeard after = Hear(player.Render(c.Written, HearingRate, HearingSeconds));
      ASSERT_GT(before.Frequency, 400.0);
      EXPECT_NEAR(kavotest::Cents(after.Frequency, before.Frequency), 0.0, 3.0) << before.Frequency << " Hz before";
      EXPECT_NEAR(after.Left, before.Left, 1.0);
      EXPECT_NEAR(after.Right, before.Right, 1.0);
    }
  }
}

// A MOD saved in the native type plays every note as the MOD does. ProTracker's period table is
// rounded octave by octave, so its D-3 (period 190) sounds 6 cents above an even scale through its
// C-2; the native file played it on the even scale, which moved how notes sounding together beat.
TEST(EngineTrackConvertVersusOpenMPT, AMODSavedInTheNativeTypeKeepsItsPeriods) {
  const std::function<void(TEngineTrack&)> build = [](TEngineTrack& song) {
    TwoChannelSong(song, ettMOD, LoopedSample(1, true, 64, 0), nullptr);
    TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, 0);
    cell.Note = 61 + 14;  // D-3
    song.Patterns[0]->SetzeNote(0, 0, cell);
  };
  const TConverted c = Convert(build, ettMOD, ettQXT);
  const THeard before = Hear(kavotest::RenderOurs(c.Source, HearingRate, HearingSeconds));
  const THeard after = Hear(kavotest::RenderOurs(c.Written, HearingRate, HearingSeconds));
  ASSERT_GT(before.Frequency, 1000.0);
  EXPECT_NEAR(kavotest::Cents(after.Frequency, before.Frequency), 0.0, 1.0) << before.Frequency << " Hz before";
  EXPECT_NEAR(after.Left, before.Left, 0.1);
  EXPECT_NEAR(after.Right, before.Right, 0.1);
}

// An XM song whose channel 0 plays instrument 1 (a sine) from the first row and releases it on the
// row given; the instrument's loudness envelope has the points given (tick, value) and a sustain
// point where given (-1: none), and its fade-out takes 32 ticks.
void EnvelopeSong(TEngineTrack& song, const std::vector<std::pair<uint16_t, uint8_t>>& points, int32_t sustainPoint,
                  int32_t keyOffRow) {
  TwoChannelSong(song, ettXM, LoopedSample(1, true, 64, 0), nullptr);
  song.InstrumentMode = true;
  auto instrument = std::make_unique<TEngineInstrument>(1);
  instrument->NoteMapper.Samples.fill(1);
  instrument->FadeOut = 1024;
  TEngineEnvelope& envelope = instrument->VolumeEnvelope;
  envelope.PointCount = uint16_t(points.size());
  for (size_t i = 0; i < points.size(); ++i) envelope.Positions[i] = points[i].first, envelope.Values[i] = points[i].second;
  envelope.Active = true;
  envelope.SustainLoop = sustainPoint >= 0;
  envelope.SustainStart = envelope.SustainEnd = uint16_t(std::max(sustainPoint, 0));
  song.Instruments[1] = std::move(instrument);
  TEnginePatternNote cell = song.Patterns[0]->HoleNote(keyOffRow, 0);
  cell.Note = enNoteOff;
  song.Patterns[0]->SetzeNote(keyOffRow, 0, cell);
}

// The loudness (RMS of both sides) of each tick's length, 20 ms at tempo 125.
std::vector<double> TickLoudness(const std::vector<float>& stereo) {
  const size_t window = HearingRate / 50 * 2;
  std::vector<double> loudness;
  for (size_t start = 0; start + window <= stereo.size(); start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i) sum += double(stereo[i]) * stereo[i];
    loudness.push_back(std::sqrt(sum / double(window)));
  }
  return loudness;
}

// An XM saved in the native type plays its loudness envelope and fade-out as the XM does. Fast
// Tracker 2 reads an envelope one tick behind the place it stores, and a key-off starts the fade-out
// also under an envelope without a loop; the native file took both rules from its module type, not
// from the set it carries, so it played the attack a tick early and held the note on past its
// key-off ("xyce-dans_la_rue.xm": r 0.93). The note: its envelope rises over 8 ticks to a sustain
// point and holds to tick 400; it is released on row 4.
TEST(EngineTrackConvertVersusOpenMPT, AnXMSavedInTheNativeTypeKeepsItsEnvelopeAndFadeOut) {
  const TConverted c = Convert([](TEngineTrack& song) { EnvelopeSong(song, {{0, 0}, {8, 64}, {400, 64}}, 1, 4); },
                               ettXM, ettQXT);
  const std::vector<double> before = TickLoudness(kavotest::RenderOurs(c.Source, HearingRate, 2));
  const std::vector<double> after = TickLoudness(kavotest::RenderOurs(c.Written, HearingRate, 2));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_GT(*std::max_element(before.begin(), before.end()), 0.05);
  for (size_t tick = 0; tick < before.size(); ++tick) EXPECT_NEAR(after[tick], before[tick], 0.002) << "tick " << tick;
}

// An XM written as IT keeps its loudness envelope's end and its fade-out. Fast Tracker 2 holds an
// envelope at its last point until the key-off and fades the note from there; Impulse Tracker fades
// the note where an envelope without a loop ends, and the IT's notes died away long before their
// key-off ("xyce-dans_la_rue.xm": r 0.93 in both players). The note: its envelope falls from 64 to 32
// over 8 ticks and ends; it is released on row 8 (tick 48). Both players hear the XM and its IT.
TEST(EngineTrackConvertVersusOpenMPT, AnXMWrittenAsITKeepsItsEnvelopeEndAndFadeOut) {
  const TConverted c =
      Convert([](TEngineTrack& song) { EnvelopeSong(song, {{0, 64}, {8, 32}}, -1, 8); }, ettXM, ettIT);
  for (const TPlayer& player : Players) {
    SCOPED_TRACE(player.Name);
    const std::vector<float> source = player.Render(c.Source, HearingRate, 2);
    const std::vector<float> written = player.Render(c.Written, HearingRate, 2);
    const kavotest::TSidesHearing before = kavotest::HearSides(source), after = kavotest::HearSides(written);
    EXPECT_NEAR(after.LeftDecibels, before.LeftDecibels, 1.0);
    EXPECT_NEAR(after.RightDecibels, before.RightDecibels, 1.0);
    const std::vector<double> a = TickLoudness(source), b = TickLoudness(written);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(adplayrender::ShiftedCorrelation(a, b, 0), 0.99);
  }
}

// An XM holds one volume for each of an instrument's samples and no instrument global volume: an
// IT's instruments that play one sample at their own global volumes all played at the loudest one's
// in the XM ("4th_Symmetriad.it": 2 dB louder). The song: instruments at global volume 128 and 32
// play the one sample; the quieter one plays the note. Both players hear the IT and its XM.
TEST(EngineTrackConvertVersusOpenMPT, AnITKeepsTheVolumesOfInstrumentsSharingASampleInAnXM) {
  const TConverted c = Convert(
      [](TEngineTrack& song) {
        TwoChannelSong(song, ettIT, LoopedSample(1, true, 64, 0), nullptr);
        song.InstrumentMode = true;
        for (const uint8_t number : {1, 2}) {
          auto instrument = std::make_unique<TEngineInstrument>(number);
          instrument->NoteMapper.Samples.fill(1);
          instrument->GlobalVolume = number == 1 ? 128 : 32;
          song.Instruments[number] = std::move(instrument);
        }
        TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, 0);
        cell.Instrument = 2;
        song.Patterns[0]->SetzeNote(0, 0, cell);
      },
      ettIT, ettXM);
  for (const TPlayer& player : Players) {
    SCOPED_TRACE(player.Name);
    const THeard before = Hear(player.Render(c.Source, HearingRate, 2));
    const THeard after = Hear(player.Render(c.Written, HearingRate, 2));
    ASSERT_GT(before.Left, -60.0);
    EXPECT_NEAR(BothSides(after), BothSides(before), 1.0);
  }
}

// XMs written from MODs and S3Ms played in mono (correlation 1): an XM holds no channel panning,
// and its notes start at their samples' panning. The rows: noise on a left and a right channel of a
// MOD (its own sides), one sample on both sides of a MOD (at two pitches), and of an S3M and an IT
// panned in their headers; each song to the other types that hold panning.
TEST(EngineTrackConvertVersusOpenMPT, AConvertedSongKeepsItsStereo) {
  struct TStereoCase {
    const char* Name;
    TEngineTrackType Source;
    std::function<void(TEngineTrack&)> Build;
    std::vector<TEngineTrackType> Targets;
  };
  const TStereoCase cases[] = {
      {"MOD", ettMOD,
       [](TEngineTrack& song) { TwoChannelSong(song, ettMOD, LoopedSample(1, false, 64, 1), LoopedSample(2, false, 64, 2)); },
       {ettXM, ettS3M, ettIT}},
      {"MOD of one sample on both sides", ettMOD,
       [](TEngineTrack& song) {
         TwoChannelSong(song, ettMOD, LoopedSample(1, false, 64, 1), nullptr);
         TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, 1);
         cell.Note = 68;
         cell.Instrument = 1;
         song.Patterns[0]->SetzeNote(0, 1, cell);
       },
       {ettXM}},
      {"S3M", ettS3M,
       [](TEngineTrack& song) {
         TwoChannelSong(song, ettS3M, LoopedSample(1, false, 64, 1), LoopedSample(2, false, 64, 2));
         song.Stereo = true;
         song.ChannelSettings[0].Panning = 32;
         song.ChannelSettings[1].Panning = 192;
       },
       {ettXM, ettIT}},
      {"IT", ettIT,
       [](TEngineTrack& song) {
         TwoChannelSong(song, ettIT, LoopedSample(1, false, 64, 1), LoopedSample(2, false, 64, 2));
         song.ChannelSettings[0].Panning = 48;
         song.ChannelSettings[1].Panning = 224;
       },
       {ettXM, ettS3M}},
      // Panned by S8x (an XM's E8x, which Fast Tracker 2 ignores), the notes struck again on row 16.
      {"IT panned by S8x", ettIT,
       [](TEngineTrack& song) {
         TwoChannelSong(song, ettIT, LoopedSample(1, false, 64, 1), LoopedSample(2, false, 64, 2));
         Put(song, 0, 0, 0, eeExtendedS3M, 0x82);
         Put(song, 0, 0, 1, eeExtendedS3M, 0x8D);
         for (int32_t c = 0; c < 2; ++c) {
           TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, c);
           cell.Effect = eeNone;
           cell.EffectParameter = 0;
           song.Patterns[0]->SetzeNote(16, c, cell);
         }
       },
       {ettXM}},
  };
  for (const TStereoCase& sc : cases)
    for (const TEngineTrackType target : sc.Targets) {
      const TConverted c = Convert(sc.Build, sc.Source, target);
      EXPECT_EQ(c.Loss, "") << sc.Name << " as " << TypeName(target);
      for (const TPlayer& player : Players) {
        SCOPED_TRACE(std::string(sc.Name) + " as " + TypeName(target) + " in " + player.Name);
        const THeard before = Hear(player.Render(c.Source, HearingRate, HearingSeconds));
        const THeard after = Hear(player.Render(c.Written, HearingRate, HearingSeconds));
        ASSERT_LT(before.Correlation, 0.9);
        EXPECT_NEAR(after.Correlation, before.Correlation, 0.1);
        EXPECT_NEAR(after.Left, before.Left, 1.0);
        EXPECT_NEAR(after.Right, before.Right, 1.0);
      }
    }
}

// A MOD holds a sample's tuning in its finetune: C-2 at 7,821 to 8,715 Hz (PAL). An IT's sample of
// 8,363 Hz played 16 cents flat (finetune 0, 8,287 Hz, where +1 plays 8,346 Hz); one recorded at
// 22.05 or 44.1 kHz played 16 or 28 semitones low at finetune +7. Such a sample is resampled onto
// a finetune, its notes moved by octaves where all of them stay within C-1..B-3: a C-1 of 44.1 kHz
// moves two octaves (to C-3, the sample at 11,025 Hz made 8,715), a C-2 that a B-3 follows (on the
// last row, after what is heard) none (the sample made 8,715 Hz, its highs above 4.4 kHz lost: its
// sine has 64 values a cycle, which the lower rate holds). A portamento up on the first three rows
// slides the periods of the resampled sample by as much of a semitone as the IT's (its periods grow
// by the ratio, the slide with them: left as it was, the slide went 185 and 280 cents short). Both players hear the pitch and the level of the IT (mixed at
// a 4-channel MOD's level, which the MOD holds; by Amiga periods, which a MOD slides by).
TEST(EngineTrackConvertVersusOpenMPT, AnITSampleKeepsItsPitchInAMOD) {
  struct TRateCase {
    uint32_t Rate;
    int32_t Cycle;           // values of a cycle of the sample's sine
    uint8_t Note, LastNote;  // at the first row, and at the last (0: none)
    uint16_t Slide;          // a portamento up on the first three rows (0: none)
    int32_t Octaves;         // the notes moved by
  };
  for (const TRateCase rc : {TRateCase{8363, 16, 61, 0, 0, 0}, TRateCase{8000, 16, 61, 0, 0, 0},
                             TRateCase{22050, 16, 61, 0, 0, 1}, TRateCase{44100, 16, 49, 0, 0, 2},
                             TRateCase{44100, 64, 61, 84, 0, 0}, TRateCase{44100, 16, 49, 0, 4, 2},
                             TRateCase{44100, 64, 61, 84, 1, 0}}) {
    const std::function<void(TEngineTrack&)> build = [rc](TEngineTrack& song) {
      auto sample = LoopedSample(1, true, 64, 0, rc.Cycle);
      sample->BaseFrequency = rc.Rate;
      sample->FrequenzZuTranspose();
      TwoChannelSong(song, ettIT, std::move(sample), nullptr);
      song.MixingVolume = 64;
      song.LinearSlides = false;
      TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, 0);
      cell.Note = rc.Note;
      song.Patterns[0]->SetzeNote(0, 0, cell);
      if (rc.LastNote != 0) {
        cell.Note = rc.LastNote;
        song.Patterns[0]->SetzeNote(63, 0, cell);
      }
      for (int32_t r = 0; r < 3 && rc.Slide != 0; ++r) Put(song, 0, r, 0, eePortamentoUp, rc.Slide);
    };
    const std::string name = std::to_string(rc.Rate) + " Hz at note " + std::to_string(rc.Note) +
                             (rc.LastNote != 0 ? " and " + std::to_string(rc.LastNote) : "") +
                             (rc.Slide != 0 ? ", sliding up by " + std::to_string(rc.Slide) : "");
    const TConverted c = Convert(build, ettIT, ettMOD);
    EXPECT_EQ(c.Loss.find("out of tune"), std::string::npos) << name << ": " << c.Loss;
    TEngineTrack written;
    TKavoStream in;
    in.Write(c.Written.data(), int32_t(c.Written.size()));
    ASSERT_TRUE(written.Load(in)) << name;
    EXPECT_EQ(int(written.Patterns[0]->HoleNote(0, 0).Note), rc.Note + 12 * rc.Octaves) << name;
    for (const TPlayer& player : Players) {
      SCOPED_TRACE(name + " in " + player.Name);
      const THeard before = Hear(player.Render(c.Source, HearingRate, HearingSeconds));
      const THeard after = Hear(player.Render(c.Written, HearingRate, HearingSeconds));
      ASSERT_GT(before.Frequency, 400.0);
      const double cents = kavotest::Cents(after.Frequency, before.Frequency);
      // A slide's step is whole period units: scaled by the ratio it rounds by up to a tenth of itself.
      EXPECT_NEAR(cents, 0.0, rc.Slide != 0 ? 15.0 : 5.0);
      EXPECT_NEAR(BothSides(after), BothSides(before), 1.0);
      std::printf("%s in %s: %.1f cents, %+.2f dB\n", name.c_str(), player.Name, cents,
                  BothSides(after) - BothSides(before));
    }
  }
}

// ModPlug Tracker mixed a song the more quietly the more channels it uses, and its IT files (by
// their created-with tag) play so; the IT and S3M files written from one lost that level ("another
// life.it", 16 channels, played 8 dB louder, as did its native file). The song: a ModPlug IT of 16
// channels; the level of both sides together, in both players.
TEST(EngineTrackConvertVersusOpenMPT, AModPlugITKeepsItsMixLevel) {
  kavotest::TOneNoteIT options;
  options.CreatedWith = 0x217;
  options.CompatibleWith = 0x200;
  options.Channels = 16;
  const std::vector<uint8_t> source = kavotest::OneNoteIT(options);
  for (const TEngineTrackType target : {ettIT, ettS3M}) {
    TEngineTrack song;
    TKavoStream in, out;
    in.Write(source.data(), int32_t(source.size()));
    ASSERT_TRUE(song.Load(in));
    ASSERT_TRUE(Write(song, target, out));
    const std::vector<uint8_t> written = kavotest::StreamBytes(out);
    for (const TPlayer& player : Players) {
      SCOPED_TRACE(std::string(TypeName(target)) + " in " + player.Name);
      const THeard before = Hear(player.Render(source, HearingRate, 2));
      const THeard after = Hear(player.Render(written, HearingRate, 2));
      ASSERT_GT(before.Left, -60.0);
      EXPECT_NEAR(BothSides(after), BothSides(before), 0.3);
    }
  }
}

// The trackers that saved an IT tell their files by the created-with and compatible-with fields
// (and the reserved one beside them), by which the readers choose the rules the song plays by: ModPlug
// Tracker, OpenMPT before 1.24 and Schism Tracker before 0x7CC played a note (with linear slides)
// at Scream Tracker's period, not at its C5 speed's whole hertz. Saved as IT over this program's own
// tag, such a song played 3.7 cents flat in both players; the written file keeps the song's fields,
// and with them its pitch and level, in both.
TEST(EngineTrackConvertVersusOpenMPT, AnITSavedAsITKeepsTheRulesItsCreatorChose) {
  struct TCreator {
    const char* Tracker;
    uint16_t CreatedWith, CompatibleWith;
  };
  for (const TCreator creator : {TCreator{"ModPlug Tracker 1.16", 0x217, 0x200}, TCreator{"OpenMPT 1.23", 0x5123, 0x214},
                                 TCreator{"Schism Tracker", 0x1050, 0x214}}) {
    // A sine of 16 values a cycle at C5 speed 22,050 Hz, played at C-6.
    std::vector<int8_t> sine(1024);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = int8_t(std::lround(64 * std::sin(2 * std::numbers::pi * double(i) / 16)));
    std::vector<uint8_t> source = kavotest::CraftedIT({{0, 0, 72, 1}}, {{}}, {sine});
    TKavoRecordWriter header(std::span<uint8_t>(source).subspan(0x28, 4));
    header.U16(creator.CreatedWith);
    header.U16(creator.CompatibleWith);
    source[0x2C] &= uint8_t(~ITRecords::ITFlagLinearSlides);  // Amiga slides
    constexpr size_t sampleHeader = ITRecords::TITFileHeader::Size + 2 + 12 + ITRecords::TITInstrumentHeader::Size;
    TKavoRecordWriter(std::span<uint8_t>(source).subspan(sampleHeader + 0x3C, 4)).U32(22050);
    TEngineTrack song;
    TKavoStream in, out;
    in.Write(source.data(), int32_t(source.size()));
    ASSERT_TRUE(song.Load(in));
    ASSERT_TRUE(song.SpeichereIT(out));
    const std::vector<uint8_t> written = kavotest::StreamBytes(out);
    for (const TPlayer& player : Players) {
      SCOPED_TRACE(std::string(creator.Tracker) + " in " + player.Name);
      const THeard before = Hear(player.Render(source, HearingRate, 2));
      const THeard after = Hear(player.Render(written, HearingRate, 2));
      ASSERT_GT(before.Frequency, 2000.0);
      EXPECT_NEAR(kavotest::Cents(after.Frequency, before.Frequency), 0.0, 1.0) << before.Frequency << " Hz before";
      std::printf("%s in %s: %.2f cents, %+.2f dB\n", creator.Tracker, player.Name, kavotest::Cents(after.Frequency, before.Frequency), BothSides(after) - BothSides(before));
      EXPECT_NEAR(BothSides(after), BothSides(before), 0.5);
    }
  }
}

// An XM holds no initial global volume below full, nor sample or instrument global volumes; an
// XM written from an IT that sets them played louder ("another life.it", global volume 64 of 128:
// 6.6 dB). The song: the one-note IT at global volume 64, instrument global volume 96 of 128 and
// sample global volume 32 of 64, heard in both players.
TEST(EngineTrackConvertVersusOpenMPT, AnITKeepsItsGlobalVolumesInAnXM) {
  std::vector<uint8_t> source = kavotest::OneNoteIT({});
  source[0x30] = 64;                                                                  // the song's
  source[kavotest::OneNoteITInstrument + 0x18] = 96;                                  // the instrument's
  source[kavotest::OneNoteITInstrument + ITRecords::TITInstrumentHeader::Size + 0x11] = 32;  // the sample's
  TEngineTrack song;
  TKavoStream in, out;
  in.Write(source.data(), int32_t(source.size()));
  ASSERT_TRUE(song.Load(in));
  ASSERT_TRUE(song.SpeichereXM(out));
  EXPECT_EQ(song.ConversionLoss.Text(), "");
  const std::vector<uint8_t> written = kavotest::StreamBytes(out);
  for (const TPlayer& player : Players) {
    SCOPED_TRACE(player.Name);
    const THeard before = Hear(player.Render(source, HearingRate, 2));
    const THeard after = Hear(player.Render(written, HearingRate, 2));
    ASSERT_GT(before.Left, -60.0);
    EXPECT_NEAR(BothSides(after), BothSides(before), 0.3);
  }
}

// A global volume command counts in 0..64 in an XM (Gxx) and in 0..128 in an IT (Vxx), and a global
// volume slide's steps are as large: written unchanged, an XM's G20 (half) played at full in the IT
// and an IT's V40 (half) at full in the XM, and their slides twice or half as fast. The song: a
// looped sine set to half on its first row and slid down on its fifth, heard in both players; and
// one set to full (an XM's G40 is an IT's V80, which half of it would play 6 dB down).
TEST(EngineTrackConvertVersusOpenMPT, GlobalVolumeCommandsKeepTheirLoudness) {
  struct TCase {
    TEngineTrackType From, To;
    int32_t Half, Slide;  // the set command's parameter, the slide's (down by 1 of 64 a tick)
  };
  for (const TCase& c : {TCase{ettXM, ettIT, 0x20, 0x01}, TCase{ettIT, ettXM, 0x40, 0x02}, TCase{ettXM, ettIT, 0x40, 0}}) {
    const bool full = c.From == ettXM && c.Half == 0x40;
    const auto build = [&c](TEngineTrack& song) {
      TwoChannelSong(song, c.From, LoopedSample(1, true, 64, 0), nullptr);
      TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, 1);
      cell.Effect = eeGlobalVolume;
      cell.EffectParameter = uint16_t(c.Half);
      song.Patterns[0]->SetzeNote(0, 1, cell);
      if (c.Slide == 0) return;
      cell = song.Patterns[0]->HoleNote(4, 1);
      cell.Effect = eeGlobalVolumeSlide;
      cell.EffectParameter = uint16_t(c.Slide);
      song.Patterns[0]->SetzeNote(4, 1, cell);
    };
    const TConverted converted = Convert(build, c.From, c.To);
    for (const TPlayer& player : Players) {
      SCOPED_TRACE(std::string(TypeName(c.From)) + " to " + TypeName(c.To) + " in " + player.Name);
      const THeard whole = Hear(player.Render(Convert([&c](TEngineTrack& song) {
        TwoChannelSong(song, c.From, LoopedSample(1, true, 64, 0), nullptr);
      }, c.From, c.To).Source, HearingRate, 2));
      const THeard before = Hear(player.Render(converted.Source, HearingRate, 2));
      const THeard after = Hear(player.Render(converted.Written, HearingRate, 2));
      if (full) ASSERT_NEAR(before.Left, whole.Left, 0.1);  // G40 keeps the full volume an XM starts at
      else ASSERT_LT(before.Left, whole.Left - 6.0);         // the commands are heard in the original
      EXPECT_NEAR(after.Left, before.Left, 0.5);
      EXPECT_NEAR(after.Right, before.Right, 0.5);
    }
  }
}



}  // namespace engineTrackConvertVersusOpenMPTTestUnit

namespace engineTrackConvertVersusOpenMPTTestUnit {
namespace {

// An XM of one instrument whose sample is tuned by the relative note and finetune given, in the
// channel's first row at C-4 (the middle C).
void TunedXM(TEngineTrack& song, int32_t relativeNote, int32_t finetune) {
  auto sample = LoopedSample(1, true, 64, 0);
  sample->Transpose = relativeNote;
  sample->FineTune = finetune;
  sample->TransposeZuFrequenz();
  TwoChannelSong(song, ettXM, std::move(sample), nullptr);
  song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  song.Instruments[1]->SampleClear();
  song.InstrumentMode = true;
  song.AktualisiereAnzahlVariablen();
}

}  // namespace

// A MOD holds no relative note: an XM's sample tuned by one played as many semitones off in the MOD
// ("rhino sting.xm", "xyce-dans_la_rue.xm": 9 to 20 semitones low), its finetune by 128ths of a
// semitone cut to the MOD's eighths without the Amiga clock's 16 cents. The notes that play it move
// by the whole semitones; the finetune nearest the rest stays within 6.25 cents (half an eighth),
// and ProTracker's period table rounds the moved notes by up to 3 cents more.
TEST(EngineTrackConvertVersusOpenMPT, AnXMSampleKeepsItsRelativeNoteInAMOD) {
  const int32_t tunings[][2] = {{0, 0}, {12, 0}, {9, -72}, {-5, 40}, {17, -28}};
  for (const auto& [relativeNote, finetune] : tunings) {
    const int32_t note = relativeNote, fine = finetune;
    const TConverted c = Convert([&](TEngineTrack& song) { TunedXM(song, note, fine); }, ettXM, ettMOD);
    EXPECT_EQ(c.Loss.find("beyond a MOD's"), std::string::npos) << c.Loss;
    for (const TPlayer& player : Players) {
      SCOPED_TRACE("relative note " + std::to_string(note) + ", finetune " + std::to_string(fine) + " in " + player.Name);
      const THeard before = Hear(player.Render(c.Source, HearingRate, 2));
      const THeard after = Hear(player.Render(c.Written, HearingRate, 2));
      ASSERT_GT(before.Frequency, 200.0);
      EXPECT_NEAR(kavotest::Cents(after.Frequency, before.Frequency), 0.0, 9.5) << before.Frequency << " Hz before";
    }
  }
}

// A MOD and an S3M hold no sample or instrument global volume, a MOD no global volume and no mixing
// level of the song's own (it mixes by its count of channels), and an S3M a master volume of 16 to
// 127: the files written from an IT played its sample and instrument global volumes at full (a MOD
// the song's too), and an S3M written from an IT of mix volume 128 ("Fight2.it") stored 0, which
// players read as 48 (8.5 dB quieter). The songs: the one-note IT at global volume 64, instrument
// global volume 96 of 128 and sample global volume 32 of 64; and at mix volume 128 (to the S3M, as
// the MOD's 32 channels mix at a quarter of it, beyond its sample's full scale); its channel a
// quarter of the way from the left, where a MOD plays its first.
TEST(EngineTrackConvertVersusOpenMPT, AnITKeepsItsLevelInAMODAndAnS3M) {
  std::vector<uint8_t> globalVolumes = kavotest::OneNoteIT({});
  globalVolumes[0x30] = 64;
  globalVolumes[0x40] = 16;
  globalVolumes[kavotest::OneNoteITInstrument + 0x18] = 96;
  globalVolumes[kavotest::OneNoteITInstrument + ITRecords::TITInstrumentHeader::Size + 0x11] = 32;
  std::vector<uint8_t> loud = kavotest::OneNoteIT({});
  loud[0x31] = 128;
  loud[0x40] = 16;
  const struct {
    const char* Name;
    const std::vector<uint8_t>& Source;
    TEngineTrackType Target;
  } cases[] = {{"global volumes", globalVolumes, ettMOD}, {"global volumes", globalVolumes, ettS3M}, {"mix volume 128", loud, ettS3M}};
  for (const auto& c : cases) {
    TEngineTrack song;
    TKavoStream in, out;
    in.Write(c.Source.data(), int32_t(c.Source.size()));
    ASSERT_TRUE(song.Load(in));
    ASSERT_TRUE(Write(song, c.Target, out));
    EXPECT_EQ(song.ConversionLoss.Text(), "") << c.Name;
    const std::vector<uint8_t> written = kavotest::StreamBytes(out);
    for (const TPlayer& player : Players) {
      SCOPED_TRACE(std::string(c.Name) + " as " + TypeName(c.Target) + " in " + player.Name);
      const THeard before = Hear(player.Render(c.Source, HearingRate, 2));
      const THeard after = Hear(player.Render(written, HearingRate, 2));
      ASSERT_GT(before.Left, -60.0);
      EXPECT_NEAR(BothSides(after), BothSides(before), 0.3);
    }
  }
}


// --- Effects the two formats read apart -----------------------------------------------------------

// An S3M of two channels at speed 6, each a note of the square wave at a volume and the volume
// slides (or, with `vibrato`, vibratos with them) one a row from the first row on.
struct TSlidingChannel {
  uint8_t Volume;
  std::vector<uint16_t> Slides;
  bool Vibrato = false;
};

void SlidingS3M(TEngineTrack& song, const std::vector<TSlidingChannel>& channels) {
  NewSong(song, ettS3M, {64});
  for (size_t c = 0; c < channels.size(); ++c) {
    TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, int32_t(c));
    cell.Note = 61;
    cell.Instrument = 1;
    cell.VolumeCommand = evcVolume;
    cell.Volume = channels[c].Volume;
    song.Patterns[0]->SetzeNote(0, int32_t(c), cell);
    for (size_t r = 0; r < channels[c].Slides.size(); ++r)
      Put(song, 0, int32_t(r), int32_t(c), channels[c].Vibrato ? eeVibratoVolumeSlide : eeVolumeSlide, channels[c].Slides[r]);
  }
}

// S3M's DFx slides down by x once a row, DxF up, and D00 goes on with the last slide. Written into
// an XM they were Fast Tracker 2's AF0 and A30 (its set upper half wins: a slide up every tick), the
// D00 after them A00, which recalls only A's own slides: "finevol.s3m" played 11.3 dB louder at an
// envelope correlation of 0.77 in libopenmpt. In an IT a D00 recalls D's own memory, not the
// channel's last command (here a portamento's 05). Each written file plays as the S3M in both
// players: its loudness envelope within r 0.95 and its level within 1 dB.
TEST(EngineTrackConvertVersusOpenMPT, FineVolumeSlidesKeepTheirFadeInXMAndIT) {
  std::vector<uint16_t> up(16, 0);
  up[0] = 0x2F;
  const std::vector<uint16_t> fineDown{0x02, 0, 0, 0xF3, 0, 0, 0, 0, 0, 0, 0, 0}, shared(8, 0);
  struct TSource {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TSource> sources;
  const auto built = [](const std::function<void(TEngineTrack&)>& build) {
    TEngineTrack song;
    build(song);
    TKavoStream out;
    EXPECT_TRUE(song.SpeichereS3M(out));
    return kavotest::StreamBytes(out);
  };
  sources.push_back({"a fine slide up, continued by D00", built([&](TEngineTrack& song) { SlidingS3M(song, {{8, up}}); })});
  sources.push_back({"a slide down, then a fine one continued by D00",
                     built([&](TEngineTrack& song) { SlidingS3M(song, {{64, fineDown}, {12, up, true}}); })});
  sources.push_back({"a D00 after a portamento's 05", built([&](TEngineTrack& song) {
                       SlidingS3M(song, {{60, shared}});
                       Put(song, 0, 0, 0, eePortamentoDown, 0x05);
                     })});
  const std::filesystem::path crafted = kavotest::CorpusDir().parent_path() / "tracker-craft" / "finevol.s3m";
  if (std::filesystem::exists(crafted)) sources.push_back({"finevol.s3m", kavotest::ReadFileBytes(crafted)});
  constexpr int32_t Seconds = 3;
  for (const TSource& source : sources)
    for (const TEngineTrackType target : {ettXM, ettIT}) {
      const TConverted c = ConvertFile(source.Bytes, target);
      EXPECT_EQ(c.Loss, "") << source.Name;
      for (const TPlayer& player : Players) {
        SCOPED_TRACE(std::string(source.Name) + " as " + TypeName(target) + " in " + player.Name);
        const std::vector<float> before = player.Render(c.Source, HearingRate, Seconds);
        const std::vector<float> after = player.Render(c.Written, HearingRate, Seconds);
        const size_t frames = std::min(before.size(), after.size()) / 2;
        ASSERT_GT(frames, size_t(HearingRate));
        // Each side on its own: the crafted song fades one out as the other rises.
        std::array<std::vector<float>, 2> sides[2];
        for (int32_t side = 0; side < 2; ++side)
          for (const auto* render : {&before, &after}) {
            std::vector<float> alone(2 * frames);
            for (size_t i = 0; i < frames; ++i) alone[2 * i] = alone[2 * i + 1] = (*render)[2 * i + size_t(side)];
            sides[side][render == &before ? 0 : 1] = std::move(alone);
          }
        const double level = kavotest::LevelDecibels(after, 2 * frames) - kavotest::LevelDecibels(before, 2 * frames);
        for (int32_t side = 0; side < 2; ++side) {
          const kavotest::TEnvelopeComparison e =
              kavotest::CompareEnvelopes(kavotest::LoudnessEnvelope(sides[side][0], frames, HearingRate),
                                         kavotest::LoudnessEnvelope(sides[side][1], frames, HearingRate));
          std::printf("%s as %s in %s, %s side: envelope r %.3f, level %+.2f dB\n", source.Name, TypeName(target),
                      player.Name, side == 0 ? "left" : "right", e.Correlation, level);
          EXPECT_GE(e.Correlation, 0.95) << (side == 0 ? "left" : "right");
        }
        EXPECT_NEAR(level, 0.0, 1.0);
      }
    }
}


// Fast Tracker 2's P0x slides left by x of 256 every tick, Px0 right; Impulse Tracker's P0x slides
// right by x of 64, Px0 left. Copied as they stand, an XM's slide to the left went right in the IT,
// four times as fast, and an IT's to the right went left. The songs: a note in the middle, then
// six rows of slides to one side (by 120 of 256), which both players hold within 1 dB on each side.
TEST(EngineTrackConvertVersusOpenMPT, PanningSlidesKeepTheirWayBetweenXMAndIT) {
  const struct {
    TEngineTrackType From, To;
    uint16_t Slide;
  } cases[] = {{ettXM, ettIT, 0x04}, {ettIT, ettXM, 0x01}};
  for (const auto& c : cases) {
    const TConverted converted = Convert(
        [&](TEngineTrack& song) {
          TwoChannelSong(song, c.From, LoopedSample(1, true, 64, 0), nullptr);
          if (c.From == ettXM) {
            song.InstrumentMode = true;
            auto instrument = std::make_unique<TEngineInstrument>(1);
            instrument->NoteMapper.Samples.fill(1);
            song.Instruments[1] = std::move(instrument);
          }
          Put(song, 0, 0, 0, eePanning, 0x80);
          for (int32_t r = 1; r <= 6; ++r) Put(song, 0, r, 0, eePanningSlide, c.Slide);
        },
        c.From, c.To);
    EXPECT_EQ(converted.Loss, "");
    for (const TPlayer& player : Players) {
      SCOPED_TRACE(std::string(TypeName(c.From)) + " as " + TypeName(c.To) + " in " + player.Name);
      // The second second, once the slide has ended.
      auto tail = [&](const std::vector<uint8_t>& bytes) {
        const std::vector<float> render = player.Render(bytes, HearingRate, 2);
        return Hear(std::vector<float>(render.begin() + std::ptrdiff_t(std::min<size_t>(render.size(), 2 * HearingRate)),
                                       render.end()));
      };
      const THeard before = tail(converted.Source), after = tail(converted.Written);
      std::printf("%s as %s in %s: left %.1f dB, right %.1f dB (the source %.1f, %.1f)\n", TypeName(c.From),
                  TypeName(c.To), player.Name, after.Left, after.Right, before.Left, before.Right);
      ASSERT_GT(std::fabs(before.Left - before.Right), 6.0) << "the slide is heard in the source";
      EXPECT_NEAR(after.Left, before.Left, 1.0);
      EXPECT_NEAR(after.Right, before.Right, 1.0);
    }
  }
}

}  // namespace engineTrackConvertVersusOpenMPTTestUnit
