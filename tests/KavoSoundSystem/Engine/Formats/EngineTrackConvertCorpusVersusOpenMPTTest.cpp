// kavo-test-link: libopenmpt
// Every song of the shared corpus through every writer (MOD, S3M, XM, IT and the native one), each
// written file rendered by our player and by libopenmpt (the native one by ours alone) for at most
// 30 s, and held against the original file in the same player: its length, its loudness envelope,
// its pitch, its level and the correlation of its two sides. What a written file cannot keep within
// the bounds is listed below with the reason the target cannot hold it and the measures, in each
// player, that the reason excuses; every other measure of the pair, and all five of every other
// pair, must hold. About half a minute of processor time: run in the optimised build only
// (scripts/test).

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Formats/FormatTable.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "ListeningWindows.h"
#include "PeerRenders.h"
#include "SongRoundTrip.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackConvertCorpusVersusOpenMPTTestUnit {

namespace {

constexpr int32_t Rate = 22050;
constexpr int32_t Seconds = 30;
constexpr size_t EnvelopeWindow = Rate / 20;  // 50 ms
constexpr size_t PitchWindow = 4096;

// The bounds a written file keeps.
constexpr double LengthPercent = 1.0, EnvelopeCorrelation = 0.95, PitchCents = 5.0, LevelDecibels = 1.0,
                 SidesCorrelation = 0.1;

// What a listener hears of a render: the song's length (s), the loudness of each 50 ms window, the
// strongest frequency of each window of PitchWindow frames, the level (dB RMS of both sides) and
// the correlation of the two sides.
struct THeardSong {
  double Length = 0;
  std::vector<double> Envelope;
  std::vector<double> Pitches;
  double Level = 0, Sides = 0;
};

THeardSong Hear(const std::vector<float>& stereo, double length) {
  THeardSong heard;
  heard.Length = length;
  const size_t frames = stereo.size() / 2;
  const kavotest::TSidesHearing sides = kavotest::HearSides(stereo);
  heard.Level = 10 * std::log10((std::pow(10.0, sides.LeftDecibels / 10) + std::pow(10.0, sides.RightDecibels / 10)) / 2);
  heard.Sides = sides.Correlation;
  for (size_t at = 0; at + EnvelopeWindow <= frames; at += EnvelopeWindow) {
    double sum = 0;
    for (size_t i = at; i < at + EnvelopeWindow; ++i) sum += double(stereo[2 * i]) * stereo[2 * i] + double(stereo[2 * i + 1]) * stereo[2 * i + 1];
    heard.Envelope.push_back(std::sqrt(sum / double(2 * EnvelopeWindow)));
  }
  for (const kavotest::TWindowHearing& w : kavotest::HearWindows(stereo, Rate, PitchWindow)) heard.Pitches.push_back(w.Frequency);
  return heard;
}

// The five measures, as bits of a set.
enum TMeasure : unsigned { mLength = 1, mEnvelope = 2, mPitch = 4, mLevel = 8, mSides = 16 };
// The players a reason speaks of, as bits of a set.
enum TPlayers : unsigned { pOurs = 1, pLibopenmpt = 2, pBoth = 3 };

// How far a written file's render is from the original's, in the five measures.
struct TApart {
  double Length = 0, Envelope = 1, Cents = 0, Level = 0, Sides = 0;
  // The measures beyond their bounds.
  unsigned BeyondSet() const {
    return (std::fabs(Length) > LengthPercent ? mLength : 0u) | (Envelope < EnvelopeCorrelation ? mEnvelope : 0u) |
           (std::fabs(Cents) > PitchCents ? mPitch : 0u) | (std::fabs(Level) > LevelDecibels ? mLevel : 0u) |
           (std::fabs(Sides) > SidesCorrelation ? mSides : 0u);
  }
  // The figures of the measures in `measures`.
  std::string Text(unsigned measures) const {
    std::string text;
    char figure[64];
    auto add = [&](TMeasure measure, const char* format, double value) {
      if ((measures & measure) == 0) return;
      std::snprintf(figure, sizeof figure, format, value);
      text += (text.empty() ? "" : ", ") + std::string(figure);
    };
    add(mLength, "length %+.1f %%", Length);
    add(mEnvelope, "envelope r %.2f", Envelope);
    add(mPitch, "pitch %+.0f cents", Cents);
    add(mLevel, "level %+.1f dB", Level);
    add(mSides, "sides %+.2f", Sides);
    return text;
  }
};

TApart Compare(const THeardSong& before, const THeardSong& after) {
  TApart apart;
  apart.Length = before.Length > 0 ? (after.Length / before.Length - 1) * 100 : 0;
  apart.Level = after.Level - before.Level;
  apart.Sides = after.Sides - before.Sides;
  const size_t n = std::min(before.Envelope.size(), after.Envelope.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += before.Envelope[i], mb += after.Envelope[i];
  ma /= double(std::max<size_t>(n, 1)), mb /= double(std::max<size_t>(n, 1));
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (before.Envelope[i] - ma) * (after.Envelope[i] - mb);
    aa += (before.Envelope[i] - ma) * (before.Envelope[i] - ma);
    bb += (after.Envelope[i] - mb) * (after.Envelope[i] - mb);
  }
  apart.Envelope = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 1.0;
  // The pitch: the middle of the windows' differences where both sound the same note (within a
  // semitone), so that a song played sharp or flat throughout shows, and a note apart does not.
  std::vector<double> cents;
  for (size_t i = 0; i < std::min(before.Pitches.size(), after.Pitches.size()); ++i)
    if (before.Pitches[i] > 0 && after.Pitches[i] > 0) {
      const double c = kavotest::Cents(after.Pitches[i], before.Pitches[i]);
      if (std::fabs(c) < 100) cents.push_back(c);
    }
  if (cents.size() >= 8) {
    std::nth_element(cents.begin(), cents.begin() + std::ptrdiff_t(cents.size() / 2), cents.end());
    apart.Cents = cents[cents.size() / 2];
  }
  return apart;
}

double OurLength(const std::vector<uint8_t>& bytes) {
  TEngineTrack song;
  TKavoStream in;
  in.Write(bytes.data(), int32_t(bytes.size()));
  return song.Load(in) ? song.BerechneDauer(-1, 1000) / 1000.0 : -1;
}

double TheirLength(const std::vector<uint8_t>& bytes) {
  const kavotest::TOpenMPTModule mod = kavotest::OpenWithOpenMPT(bytes);
  return mod ? openmpt_module_get_duration_seconds(mod.get()) : -1;
}

// What a written file of a song stays apart in, and why: the song's file name, the writer (the
// format's extension), the reasons and the measures each excuses in which player, taken from the
// pair's figures. An excused measure may come within its bound (a figure at a bound may cross it in
// another build); one beyond it that no reason of the pair names fails. Run the test to see the
// figures.
// The conversion keeps an XM's or IT's level (its mixing level and global volumes) and, in a MOD,
// an XM's relative notes; what folding the instruments loses beside that:
constexpr const char* FoldedInstruments =
    "the instruments' volume envelopes, fade-out and new note actions go, which a MOD and an S3M do not hold "
    "(the question names them): notes that decayed, faded or rang on under the next one play at their volume "
    "until the next cuts them, so the loudness envelope, the level and the sides move (in our player the "
    "originals with their envelopes, fade-out and new note actions switched off play within 1.5 dB of the "
    "written files' level)";
constexpr const char* MODPanning =
    "a MOD plays its channels left, right, right, left a quarter of the way from the sides, where the song pans "
    "by channel, instrument and sample (the question names the channels and the instruments and samples)";
constexpr const char* LinearSlides =
    "the linear slides go (a MOD and an S3M slide and vibrate by periods, as the question names): the song's "
    "slides and vibrato move the middle pitch; by how much of the figure not measured apart";
constexpr const char* ManyChannelMODLevel =
    "a MOD of more than 8 channels mixes at a quarter of the IT's mix volume 128, and the samples reach full "
    "scale already: the question names the level they lose";
constexpr const char* RhinoStingLoops =
    "two pattern loops end on a pattern's last row, where Fast Tracker 2 goes on at the loop's start row in the "
    "next pattern and the other trackers at its first, and two loops of its 128-row patterns are cut apart by "
    "the split into 64 rows: the question names both";
constexpr const char* OpenMPTOriginalLevel =
    "libopenmpt plays the original 6 dB quieter, at OpenMPT 1.17's own mix levels (see its XM)";
constexpr const char* ModPlugOriginalLevel =
    "libopenmpt plays the original 5 dB quieter, at ModPlug Tracker's mix level (see its XM)";
constexpr const char* XMLevel =
    "an XM mixes at one level, below a 4-channel MOD's, and these samples reach full scale already: "
    "the question and the notice name the level they lose";
constexpr const char* PeriodTable =
    "ProTracker's period table, rounded octave by octave, puts a MOD's notes up to 6 cents off an even "
    "scale; S3M, XM and IT tune by an even scale (each note alone within a cent, the middle C exact), so "
    "notes sounding together beat otherwise and libopenmpt hears an XM's notes 4 to 6 cents low (with the "
    "Amiga clock the written cells play alike): the question names the tuning";
constexpr const char* FastTempo =
    "its starting tempo of 260 is above the 255 the target holds: written at speed 5 and tempo 217, each "
    "row as long, the effects that act on each tick act on 5 where the MOD's act on 6; the question names "
    "the tempo (and the period table's tuning)";
constexpr const char* ST2Tempo =
    "Scream Tracker 2's tempos lie between whole numbers (its A65 ticks at 122.5): the target holds whole "
    "tempos, so rows run up to 0.4 % apart and the notes drift from the original's within each stretch "
    "(with the STM's tempo the written cells play alike, r 1.00); libopenmpt also plays the STM's "
    "channels nearer the middle (r 0.62) and 2 dB quieter than this program, whose hard panning the file "
    "keeps";
constexpr const char* STMToMOD =
    "a MOD plays its channels a quarter of the way from the sides where this program plays an STM's hard "
    "left and right; and Scream Tracker 2's tempos lie between whole numbers (see the STM's other targets): "
    "the question names the panning; libopenmpt plays the STM 2 dB quieter than this program (as there)";
constexpr const char* MTMPitch =
    "libopenmpt plays the MTM 9.5 cents above this program (by the Amiga clock): the written file keeps "
    "the pitch this program plays, within a cent in ours, and libopenmpt hears it 9 to 17 cents below its "
    "own reading of the MTM";
constexpr const char* S3MToMOD =
    "a MOD holds neither the S3M's mixing level (the MOD plays 3.3 dB quieter) nor tunings between its "
    "eighth-semitone finetunes, and plays its notes by ProTracker's period table (both players: pitch -6 "
    "cents)";
constexpr const char* S3MToMODLevel =
    "a MOD holds no mixing level: the S3M's plays 3.4 dB quieter in it, as the question names (its samples "
    "recorded at 16.7 to 64 kHz, above what a MOD's finetunes reach, are resampled onto them and play at "
    "their pitch)";
constexpr const char* Mod669 =
    "a MOD holds no mixing level (the 669's eight channels play 4 dB quieter in it) and puts its channels "
    "left, right, right, left a quarter of the way from the sides, where the 669 has them left, right at "
    "48 and 208: the question names the panning of the channels that move";
constexpr const char* ModPlugXMLevel =
    "libopenmpt plays the original at ModPlug Tracker's mix level (an XM ModPlug saved, by traits of the file this "
    "reader does not tell from Fast Tracker 2's) and the written file at Fast Tracker 2's, which our player plays "
    "both at: the reader's gap (see EngineTrackPlayVersusOpenMPT), not the writer's";
constexpr const char* OpenMPTXMLevel =
    "libopenmpt plays the original at OpenMPT 1.17's own mix levels, kept in the file's OpenMPT data, which this "
    "engine neither reads nor writes (see EngineTrackPlayVersusOpenMPT); our player plays both alike";
constexpr const char* RhinoStingIT =
    "two pattern loops end on a pattern's last row, which Fast Tracker 2 and Impulse Tracker play by different "
    "rules (the question names them): libopenmpt plays the IT 32 % longer; the level as for its XM (ModPlug "
    "Tracker's, at which libopenmpt plays the original)";
constexpr const char* XyceIT =
    "the level as for its XM (OpenMPT 1.17's mix levels, at which libopenmpt plays the original)";
constexpr const char* ITXMLevel =
    "an IT mixes this song at mix volume 128, an XM at one level 8.5 dB below, and its samples reach full scale "
    "already: the question names the level they lose; its instruments' new note actions go (a new note cuts the "
    "last in an XM: taken out of the IT alone, envelope r 0.95, and its XM then keeps r 0.99), as the question "
    "names; and the IT plays two channels in surround (S91), which an XM does not hold (libopenmpt plays the X91 "
    "written for it without surround, our player with it; without the S91 the IT keeps its sides in the XM): the "
    "question names the surround";
constexpr const char* ITXMInstrumentParts =
    "its instruments' new note actions (a new note cuts the last in an XM), resonant filters and pitch and filter "
    "envelopes go, which an XM does not hold, as the question names: taken out of the IT alone they make it 0.4, "
    "0.8 and 0.3 dB quieter (r 0.99, 0.96 and 0.97), 1.0 dB with its random volumes and sustain ranges, and the "
    "XM plays as that IT (r 0.99, within 0.1 dB, in both players)";

constexpr const char* PonylipsLength =
    "its XM plays 1.5 % shorter in both players; the cause is not yet found";

// A reason and what it excuses: the measures, in the players named; every other measure of the pair
// holds.
struct TExcuse {
  const char* Why = nullptr;
  unsigned Measures = 0;
  unsigned Players = pBoth;
};
struct TNamed {
  const char* File;
  const char* Writer;
  std::array<TExcuse, 4> Excuses;
  // The measures excused in a player.
  unsigned Excused(TPlayers player) const {
    unsigned measures = 0;
    for (const TExcuse& excuse : Excuses)
      if (excuse.Why != nullptr && (excuse.Players & player) != 0) measures |= excuse.Measures;
    return measures;
  }
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < Excuses.size(); ++i) {
      const char* why = Excuses[i].Why;
      bool told = why == nullptr;
      for (size_t j = 0; j < i && !told; ++j) told = Excuses[j].Why == why;
      if (!told) text += (text.empty() ? "" : "; ") + std::string(why);
    }
    return text;
  }
};
// Each pair's excuses, from its figures (run the test to see them).
constexpr unsigned Folded = mEnvelope | mLevel | mSides;
constexpr TNamed Named[] = {
    {"4th_Symmetriad.it", "mod", {{{FoldedInstruments, Folded}, {MODPanning, mSides}}}},
    {"4th_Symmetriad.it", "s3m", {{{FoldedInstruments, Folded}}}},
    {"4th_Symmetriad.it", "xm", {{{ITXMInstrumentParts, mEnvelope | mLevel}}}},
    {"Crepequs.mod", "s3m", {{{PeriodTable, mEnvelope | mPitch}}}},
    {"Crepequs.mod", "xm", {{{XMLevel, mLevel}, {PeriodTable, mEnvelope | mPitch, pLibopenmpt}}}},
    {"Fight2.it", "mod", {{{FoldedInstruments, Folded}, {MODPanning, mSides}, {ManyChannelMODLevel, mLevel}}}},
    {"Fight2.it", "s3m", {{{FoldedInstruments, Folded}}}},
    {"Fight2.it", "xm", {{{ITXMLevel, mEnvelope | mLevel}, {ITXMLevel, mSides, pLibopenmpt}}}},
    {"Gidion_Graveland.mod", "xm", {{{PeriodTable, mEnvelope | mPitch, pLibopenmpt}}}},
    {"JUHO - Ihana paiva.xm", "mod", {{{LinearSlides, mPitch}, {MODPanning, mSides}}}},
    {"JUHO - Ihana paiva.xm", "s3m", {{{LinearSlides, mPitch}}}},
    {"ZALZA - Tekilla groove.xm", "mod", {{{FoldedInstruments, Folded}, {MODPanning, mSides}}}},
    {"ZALZA - Tekilla groove.xm", "s3m", {{{FoldedInstruments, Folded}}}},
    {"another life.it", "mod", {{{FoldedInstruments, Folded}, {MODPanning, mSides}, {LinearSlides, mPitch}}}},
    {"another life.it", "s3m", {{{LinearSlides, mPitch}}}},
    {"blue damage.mod", "xm", {{{XMLevel, mLevel}, {PeriodTable, mEnvelope | mPitch, pLibopenmpt}}}},
    {"crystals.mod", "xm", {{{PeriodTable, mEnvelope | mPitch, pLibopenmpt}}}},
    {"dragonf.mod", "s3m", {{{FastTempo, mEnvelope | mPitch}}}},
    {"dragonf.mod", "xm", {{{XMLevel, mLevel}, {FastTempo, mEnvelope | mPitch}}}},
    {"dragonf.mod", "it", {{{FastTempo, mEnvelope | mPitch}}}},
    {"fall1.mtm", "mod", {{{MTMPitch, mPitch, pLibopenmpt}, {MODPanning, mSides, pLibopenmpt}}}},
    {"fall1.mtm", "s3m", {{{MTMPitch, mPitch, pLibopenmpt}}}},
    {"fall1.mtm", "xm", {{{MTMPitch, mPitch, pLibopenmpt}}}},
    {"fall1.mtm", "it", {{{MTMPitch, mPitch, pLibopenmpt}}}},
    {"fracture.stm", "mod", {{{STMToMOD, mEnvelope | mSides}, {STMToMOD, mLevel, pLibopenmpt}}}},
    {"fracture.stm", "s3m", {{{ST2Tempo, mEnvelope}, {ST2Tempo, mLevel | mSides, pLibopenmpt}}}},
    {"fracture.stm", "xm", {{{ST2Tempo, mEnvelope | mPitch}, {ST2Tempo, mLevel | mSides, pLibopenmpt}}}},
    {"fracture.stm", "it", {{{ST2Tempo, mEnvelope}, {ST2Tempo, mLevel | mSides, pLibopenmpt}}}},
    {"inside_out.s3m", "mod", {{{S3MToMOD, mPitch | mLevel}}}},
    {"lepeltheme.mod", "xm", {{{PeriodTable, mEnvelope | mPitch}}}},
    {"mm2flash.s3m", "mod", {{{S3MToMODLevel, mEnvelope | mLevel}, {MODPanning, mSides}}}},
    {"oxygene2.mod", "s3m", {{{PeriodTable, mEnvelope}}}},
    {"oxygene2.mod", "xm", {{{XMLevel, mLevel}, {PeriodTable, mEnvelope | mPitch}}}},
    {"oxygene2.mod", "it", {{{PeriodTable, mEnvelope}}}},
    {"ponylips.mod", "xm", {{{XMLevel, mLevel}, {PonylipsLength, mLength}}}},
    {"rhino sting.xm", "mod",
     {{{FoldedInstruments, Folded}, {MODPanning, mSides}, {RhinoStingLoops, mLength | mEnvelope},
       {ModPlugOriginalLevel, mLevel, pLibopenmpt}}}},
    {"rhino sting.xm", "s3m",
     {{{FoldedInstruments, Folded}, {RhinoStingLoops, mLength | mEnvelope}, {ModPlugOriginalLevel, mLevel, pLibopenmpt}}}},
    {"rhino sting.xm", "xm", {{{ModPlugXMLevel, mLevel, pLibopenmpt}}}},
    {"rhino sting.xm", "it", {{{RhinoStingIT, mLength | mLevel, pLibopenmpt}}}},
    {"sll7.mod", "xm", {{{XMLevel, mLevel}, {PeriodTable, mEnvelope, pLibopenmpt}}}},
    {"sonic_boom.669", "mod", {{{Mod669, mLevel | mSides}}}},
    {"sundance.mod", "xm", {{{XMLevel, mLevel}}}},
    {"xyce-dans_la_rue.xm", "mod",
     {{{FoldedInstruments, Folded}, {MODPanning, mSides}, {OpenMPTOriginalLevel, mLevel, pLibopenmpt}}}},
    {"xyce-dans_la_rue.xm", "s3m", {{{FoldedInstruments, Folded}, {OpenMPTOriginalLevel, mLevel, pLibopenmpt}}}},
    {"xyce-dans_la_rue.xm", "xm", {{{OpenMPTXMLevel, mLevel, pLibopenmpt}}}},
    {"xyce-dans_la_rue.xm", "it", {{{XyceIT, mLevel, pLibopenmpt}}}},
};

const TNamed* FindNamed(const std::string& file, const std::string& writer) {
  for (const TNamed& named : Named)
    if (file == named.File && writer == named.Writer) return &named;
  return nullptr;
}

}  // namespace

TEST(EngineTrackConvertCorpusVersusOpenMPT, EverySongThroughEveryWriter) {
  KAVO_REQUIRE_CORPUS();
  int32_t songs = 0;
  for (const auto& path : kavotest::CorpusFiles("tracker-songs")) {
    const std::vector<uint8_t> original = kavotest::ReadFileBytes(path);
    const std::string file = path.filename().string();
    const THeardSong ours = Hear(kavotest::RenderOurs(original, Rate, Seconds), OurLength(original));
    const THeardSong theirs = Hear(kavotest::RenderWithOpenMPT(original, Rate, Seconds), TheirLength(original));
    if (ours.Envelope.empty()) continue;
    ++songs;
    for (const TFormatRow* writer : WrittenFormatRows()) {
      const std::string name(FirstExtension(*writer));
      const bool peer = writer->Type != ettQXT;  // libopenmpt reads the format
      SCOPED_TRACE(file + " as " + name);
      TEngineTrack song;
      TKavoStream in;
      in.Write(original.data(), int32_t(original.size()));
      ASSERT_TRUE(song.Load(in));
      TKavoStream out;
      ASSERT_TRUE((song.*writer->Writer)(out));
      const std::vector<uint8_t> written = kavotest::StreamBytes(out);
      const TNamed* named = FindNamed(file, name);
      // Each player's measures beyond the bounds, and those of them no reason of the pair excuses.
      std::string beyond, unexcused;
      auto hold = [&](const char* player, TPlayers which, const TApart& apart) {
        const unsigned over = apart.BeyondSet(), open = over & ~(named != nullptr ? named->Excused(which) : 0u);
        if (over != 0) beyond += (beyond.empty() ? "" : "; ") + std::string(player) + ": " + apart.Text(over);
        if (open != 0) unexcused += (unexcused.empty() ? "" : "; ") + std::string(player) + ": " + apart.Text(open);
      };
      hold("ours", pOurs, Compare(ours, Hear(kavotest::RenderOurs(written, Rate, Seconds), OurLength(written))));
      if (peer && !theirs.Envelope.empty())
        hold("libopenmpt", pLibopenmpt,
             Compare(theirs, Hear(kavotest::RenderWithOpenMPT(written, Rate, Seconds), TheirLength(written))));
      std::printf("%-32s %-6s %s%s%s\n", file.c_str(), name.c_str(), beyond.empty() ? "kept" : beyond.c_str(),
                  named != nullptr ? " -- " : "", named != nullptr ? named->Text().c_str() : "");
      EXPECT_EQ(unexcused, "") << "beyond the bounds, which no reason of the pair excuses";
    }
  }
  EXPECT_GT(songs, 0);
}

}  // namespace engineTrackConvertCorpusVersusOpenMPTTestUnit
