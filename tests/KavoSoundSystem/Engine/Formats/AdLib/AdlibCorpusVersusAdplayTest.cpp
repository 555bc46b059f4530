// Every AdLib song of the corpus that adplay plays, heard through both players at the same rate:
// the content length (to the end of the last 50 ms window above -60 dBFS), the level (RMS dB) and
// the correlation of the 50 ms loudness envelopes, both over the whole song up to adplay's end (its
// first CompareSeconds at most), so that a fault anywhere in the song shows. A song passes within 2 %
// of adplay's length, 4 dB of its level and a correlation of 0.9; a song that differs on purpose is
// a row of the exceptions table below, which says why and which check it is excused from. A row
// whose song now passes that check fails the test, so the table only holds what is still true.
//
// adplay renders each whole song once through its Nuked emulator (the one ours follows). Ours
// renders through the render tool, one process a song, several songs at once: from the start to a
// little past adplay's end, which gives the level, the envelope and the length at once. Of a song
// longer than CompareSeconds the start is compared, and for the length the stretch around adplay's
// end is rendered alone, which the tool reaches by playing the song without rendering it (the chip
// takes the writes); the first SettleSeconds of such a stretch, where held notes settle, are not
// measured. When our last sound lies past the rendering, the tool plays the song through to find
// its end and renders the stretch before it, further back until one holds sound.
//
// The envelopes are aligned once for the whole song (within 2 s, and to a tenth of a window), then
// again for each Piece of 15 s, each by at most one window (50 ms) from the piece before: two
// players whose timers round a tick apart drift by a few windows over minutes, which a listener
// does not hear and the length check bounds. Nothing of ours clips: one mixing volume serves every
// AdLib song.
//
// The sanitizer builds compare the level and the envelope over each song's first 30 s only
// (CompareSeconds), where the optimised build compares up to 300 s: rendering whole songs through
// the instrumented chip made this the longest test of CI, and a memory fault shows as well in a
// shorter stretch. Every song is still read, rendered from its start, played through to adplay's
// end (which the length check's stretch reaches without rendering) and checked for its length, so
// all of every file's playback runs under the sanitizers. A row of the tables that excuses the
// level or the envelope is judged only where the whole stretch was compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AdplayRender.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace adlibCorpusVersusAdplayTestUnit {

using namespace kavotest;

namespace {

constexpr int32_t Rate = 11025;
constexpr int32_t Window = Rate / 20;  // 50 ms
constexpr double SilenceDB = -60.0;
constexpr double CompareSeconds = SanitizerBuild ? 30.0 : 300.0;  // see the head of this file
constexpr double TailSeconds = 6.0;
constexpr double SettleSeconds = 2.0;
constexpr int32_t TailTries = 8;
constexpr int32_t MaxShift = 40;     // windows, 2 s
constexpr int32_t Steps = 10;        // starting points of adplay's windows within one window (5 ms apart)
constexpr int32_t Piece = 300;       // windows, 15 s
constexpr int32_t PieceDrift = 1;    // windows a piece's alignment may move from the piece before
constexpr double LengthTolerance = 0.02, LevelToleranceDB = 4.0, EnvelopeFloor = 0.9;
constexpr double ReferenceCapSeconds = 900.0;

// A check a song is excused from, and why. Read: this program does not read the file at all;
// Silent: it plays the song without a sound.
enum : uint32_t { Length = 1, Level = 2, Envelope = 4, Read = 8, Silent = 16 };
struct TException {
  const char* File;
  uint32_t Checks;
  const char* Why;
};

// Songs that differ on purpose.
const TException Exceptions[] = {
    {"ARAB.BAM", Read, "Bob's AdLib Music is not a format this program reads"},
    {"BeyondSN.vgm", Read, "VGM is not a format this program reads"},
    {"DUNE19.ADL", Read, "Westwood ADL is not a format this program reads"},
    {"GALWAY.SOP", Read, "Note Sequencer (SOP) is not a format this program reads"},
    {"RI051.RIX", Read, "Softstar RIX is not a format this program reads"},
    {"SATNIGHT.HSP", Read, "packed HSC (HSP) is not a format this program reads"},
    {"blaster2.msc", Read, "AdLib MSCplay is not a format this program reads"},
    {"go-_-go.ims", Read, "IMS (with its bank) is not a format this program reads"},
    {"lines1.mus", Read, "MUS with its SND timbre bank is not a format this program reads"},
    {"menu.got", Read, "God of Thunder music is not a format this program reads"},
    {"WONDERIN.WLF", Envelope,
     "adplay's time for a stretch of ticks depends on how the stream's delays divide it and on adplay's "
     "output rate, which no timer of the format can (700 ticks, 1 s: 0.954 to 1.001 s in crafted streams, "
     "by their delays and the rate): here it runs 1.6 % fast (69.75 s at 11025 Hz, 70.26 s at 44100 Hz), "
     "so that its loudness drifts away from ours, which plays the file's 49,609 ticks in their 70.87 s"},
    {"mi2.laa", Length | Envelope,
     "adplay's time for a stretch of ticks depends on how the song's delays divide it and on adplay's "
     "output rate, which no timer can (960 ticks at 480 a quarter of 405,405 us, 0.81 s: 0.970 to 1.001 of "
     "that in crafted songs, by their delays and the rate; its short delays of 5 to 20 ticks run fast): it "
     "plays the file's 17,280 ticks, 14.59 s here, in 14.14 s at 8000 Hz, 14.30 s at 11025 Hz and 14.37 s "
     "at 96000 Hz, so that its loudness drifts away from ours"},
    {"SAILOR.CFF", Length | Envelope,
     "a CFF song starts at 127.5 BPM (51 ticks a second), adplay's at 50 ticks a second, so ours ends 2 % "
     "sooner and its loudness drifts away from adplay's; neither program settles it, and BoomTracker's own "
     "player, whose timer would, is not at hand"},
};

// Songs that differ by faults not yet mended, each with what is known of it. They are checked
// like the rest for what the row does not name; mending one makes its row fail, so it leaves.
// None at present: a list, so that it can stand empty.
const std::vector<TException> KnownFaults{};

struct TResult {
  std::string File;
  bool PeerPlays = false;
  bool OursLoads = false;
  double PeerSeconds = 0, OurSeconds = 0;  // content lengths
  bool OursOpenEnded = false;              // our song did not end within the walk's limit
  double ComparedSeconds = 0;              // how much of the song the level and the envelope cover
  double LevelDB = 0;                      // ours minus adplay's
  double Correlation = 0;
  int64_t ClippedSamples = 0;              // full-scale samples of our rendering
  std::string Trouble;
};

// The samples of a 16-bit stereo WAV file (adplay's through a pipe has no sizes in its header;
// the render tool's may carry further chunks) as mono floats.
std::vector<float> ReadStereo16(const std::filesystem::path& path, int64_t* clipped = nullptr) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  size_t at = 12;
  while (at + 8 <= bytes.size() && std::memcmp(bytes.data() + at, "data", 4) != 0) {
    const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 | uint32_t(bytes[at + 6]) << 16 |
                          uint32_t(bytes[at + 7]) << 24;
    at += 8 + size + (size & 1);
  }
  std::vector<float> mono;
  if (bytes.size() < 12 || at + 8 > bytes.size()) return mono;
  for (size_t i = at + 8; i + 4 <= bytes.size(); i += 4) {
    const int16_t left = int16_t(bytes[i] | bytes[i + 1] << 8), right = int16_t(bytes[i + 2] | bytes[i + 3] << 8);
    if (clipped != nullptr) *clipped += (std::abs(left) >= 32767 ? 1 : 0) + (std::abs(right) >= 32767 ? 1 : 0);
    mono.push_back((float(left) + float(right)) * (0.5f / 32768.0f));
  }
  return mono;
}

// The mean power of each 50 ms window.
std::vector<double> Powers(const std::vector<float>& signal) {
  std::vector<double> powers;
  for (size_t at = 0; at + Window <= signal.size(); at += Window) {
    double sum = 0;
    for (size_t i = at; i < at + Window; ++i) sum += double(signal[i]) * signal[i];
    powers.push_back(sum / Window);
  }
  return powers;
}

double DB(double power) { return 10 * std::log10(power + 1e-12); }

// The end of the last window above the silence level at or after window First, in windows; -1
// when there is none.
int64_t ContentEnd(const std::vector<double>& powers, size_t first) {
  for (size_t i = powers.size(); i > first; --i)
    if (DB(powers[i - 1]) > SilenceDB) return int64_t(i);
  return -1;
}

// The 50 ms RMS envelope of the window powers.
std::vector<double> RMS(const std::vector<double>& powers) {
  std::vector<double> rms(powers.size());
  for (size_t i = 0; i < powers.size(); ++i) rms[i] = std::sqrt(powers[i]);
  return rms;
}

std::filesystem::path RenderTool() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bench" / "kavo-render";
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs the render tool on the song with the given options; answers the samples, and sets *Start
// to where they begin and *End to where the song ended (-1 when it had not ended by the limit).
std::vector<float> RenderOurs(const std::filesystem::path& file, const TempDir& dir, const std::string& options,
                              double* start, double* end, int64_t* clipped) {
  const std::filesystem::path wav = dir / "ours.wav";
  std::string report;
  const std::string command = Quoted(RenderTool()) + " " + Quoted(file) + " " + Quoted(wav) + " --rate " +
                              std::to_string(Rate) + " " + options + " 2>&1";
  if (RunCommand(command, &report) != 0) return {};
  const auto number = [&](const char* key, double otherwise) {
    const size_t at = report.find(key);
    return at == std::string::npos ? otherwise : std::atof(report.c_str() + at + std::strlen(key));
  };
  *start = number(", from ", 0);
  *end = report.find(", end open") != std::string::npos ? -1 : number(", end ", 0);
  std::vector<float> samples = ReadStereo16(wav, clipped);
  std::filesystem::remove(wav);
  return samples;
}

// adplay's rendering of the song through its Nuked emulator, at most Seconds long (rendered once
// for all the builds scripts/test runs).
std::vector<float> RenderAdplay(const std::filesystem::path& file, const TempDir& dir, double seconds) {
  const std::filesystem::path wav = dir / "adplay.wav";
  const std::string command = "adplay --quiet --once --emulator=nuked --stereo --16bit --freq=" +
                              std::to_string(Rate) + " --output=disk --device=- " + Quoted(file) +
                              " 2>/dev/null | head -c " + std::to_string(44 + int64_t(seconds * Rate) * 4) + " > " +
                              Quoted(wav);
  RunReferenceCommand(command, file, wav);
  std::vector<float> samples = ReadStereo16(wav);
  std::filesystem::remove(wav);
  return samples;
}

// Where our song's last sound ends, in seconds, from a rendering that starts at Start and the
// number of its leading windows where notes may still settle; 0 when it holds no sound after them.
double LastSound(const std::vector<double>& powers, double start) {
  const int64_t last = ContentEnd(powers, start > 0 ? size_t(SettleSeconds * 20) : 0);
  return last > 0 ? start + double(last) * Window / Rate : 0;
}

// The correlation of two equally long envelopes; 0 when either is flat.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  return adplayrender::ShiftedCorrelation(a, b, 0);
}

// The 50 ms window powers of a signal from each of Steps starting points within the first window,
// from one running sum of its squares.
class TSteppedPowers {
 public:
  explicit TSteppedPowers(const std::vector<float>& signal) : Sums(signal.size() + 1) {
    for (size_t i = 0; i < signal.size(); ++i) Sums[i + 1] = Sums[i] + double(signal[i]) * signal[i];
  }
  std::vector<double> From(int32_t step) const {
    std::vector<double> powers;
    for (size_t at = size_t(step) * Window / Steps; at + Window < Sums.size(); at += Window)
      powers.push_back((Sums[at + Window] - Sums[at]) / Window);
    return powers;
  }

 private:
  std::vector<double> Sums;
};

struct TAlignment {
  double Correlation = -1;
  double LevelDB = 0;
};

// Our envelope against adplay's, aligned as the header says: the whole song's shift from adplay's
// first starting point, then for each starting point the shift of each piece within PieceDrift of
// the piece before (the first piece's within PieceDrift of the whole song's). The level is taken
// over the windows the alignment pairs.
TAlignment Align(const std::vector<double>& ours, const TSteppedPowers& peerPowers) {
  const std::vector<double> oursRMS = RMS(ours);
  int32_t songShift = 0;
  double songBest = -2;
  {
    const std::vector<double> peerRMS = RMS(peerPowers.From(0));
    for (int32_t s = -MaxShift; s <= MaxShift; ++s) {
      const double r = adplayrender::ShiftedCorrelation(oursRMS, peerRMS, s);
      if (r > songBest) songBest = r, songShift = s;
    }
  }
  TAlignment best;
  for (int32_t step = 0; step < Steps; ++step) {
    const std::vector<double> peer = peerPowers.From(step);
    const std::vector<double> peerRMS = RMS(peer);
    std::vector<double> oursKept, peerKept, oursPower, peerPower;
    int32_t shift = songShift;
    for (size_t first = 0; first < ours.size();) {
      size_t last = std::min(ours.size(), first + Piece);
      if (ours.size() - last < Piece / 2) last = ours.size();
      const std::vector<double> piece(oursRMS.begin() + std::ptrdiff_t(first), oursRMS.begin() + std::ptrdiff_t(last));
      const auto paired = [&](int32_t s, std::vector<double>& a, std::vector<double>& b, const std::vector<double>& from,
                              const std::vector<double>& to) {
        for (size_t i = first; i < last; ++i) {
          const int64_t j = int64_t(i) + s;
          if (j >= 0 && j < int64_t(to.size())) a.push_back(from[i]), b.push_back(to[size_t(j)]);
        }
      };
      double pieceBest = -2;
      int32_t pieceShift = shift;
      for (int32_t s = shift - PieceDrift; s <= shift + PieceDrift; ++s) {
        std::vector<double> a, b;
        paired(s, a, b, oursRMS, peerRMS);
        const double r = a.size() >= 20 ? Correlation(a, b) : -1;
        if (r > pieceBest) pieceBest = r, pieceShift = s;
      }
      shift = pieceShift;
      paired(shift, oursKept, peerKept, oursRMS, peerRMS);
      paired(shift, oursPower, peerPower, ours, peer);
      first = last;
    }
    const double r = Correlation(oursKept, peerKept);
    if (r <= best.Correlation) continue;
    double sumOurs = 0, sumPeer = 0;
    for (size_t i = 0; i < oursPower.size(); ++i) sumOurs += oursPower[i], sumPeer += peerPower[i];
    best.Correlation = r;
    best.LevelDB = sumPeer > 0 ? DB(sumOurs) - DB(sumPeer) : (sumOurs > 0 ? 200.0 : 0.0);
  }
  return best;
}

void Compare(const std::filesystem::path& file, TResult& result) {
  TempDir dir;
  double start = 0, end = 0;
  // A song this program does not read costs no rendering of adplay's beyond what tells that
  // adplay plays it.
  result.OursLoads = !RenderOurs(file, dir, "--seconds 1", &start, &end, nullptr).empty();
  const std::vector<float> peerSamples = RenderAdplay(file, dir, result.OursLoads ? ReferenceCapSeconds : 20.0);
  const int64_t peerEnd = ContentEnd(Powers(peerSamples), 0);
  result.PeerPlays = peerEnd > 0;
  if (!result.PeerPlays || !result.OursLoads) return;
  result.PeerSeconds = double(peerEnd) * Window / Rate;

  // Ours from the start to a little past adplay's end, or the first CompareSeconds of a longer
  // song.
  result.ComparedSeconds = std::min(result.PeerSeconds, CompareSeconds);
  const double lengthWindow = result.PeerSeconds * (1 + LengthTolerance * 1.5) + 2;
  const bool wholeAtOnce = lengthWindow <= CompareSeconds + TailSeconds;
  const double rendered = wholeAtOnce ? lengthWindow : result.ComparedSeconds;
  const std::vector<double> ours =
      Powers(RenderOurs(file, dir, "--seconds " + std::to_string(rendered), &start, &end, &result.ClippedSamples));
  if (ours.size() < 40) {
    result.Trouble = "the render tool gave too few samples";
    return;
  }
  // A song of ours that ends early is silent up to adplay's end.
  std::vector<double> compared(size_t(result.ComparedSeconds * 20), 0.0);
  std::copy_n(ours.begin(), std::min(ours.size(), compared.size()), compared.begin());
  const TAlignment alignment = Align(compared, TSteppedPowers(peerSamples));
  result.Correlation = alignment.Correlation;
  result.LevelDB = alignment.LevelDB;

  // The length: our last sound, when it lies in what was rendered; otherwise the stretch around
  // adplay's end, and when our song sounds past that, its own end.
  const auto endsIn = [&](const std::vector<double>& powers, double from, double seconds) {
    result.OurSeconds = LastSound(powers, from);
    const bool endedInside = double(powers.size()) * Window / Rate < seconds - 0.5;
    const bool soundsAtItsEnd = !powers.empty() && DB(powers.back()) > SilenceDB;
    return result.OurSeconds > 0 && (endedInside || !soundsAtItsEnd);
  };
  if (wholeAtOnce && endsIn(ours, 0, rendered)) return;
  if (!wholeAtOnce) {
    const double before = TailSeconds + SettleSeconds;
    const double window = before + lengthWindow - result.PeerSeconds;
    const double from = std::max(0.0, result.PeerSeconds - before);
    const std::vector<double> around = Powers(RenderOurs(
        file, dir, "--from " + std::to_string(from) + " --seconds " + std::to_string(window), &start, &end, nullptr));
    if (endsIn(around, start, window)) return;
  }

  // From our own end backwards: the song played through to find its end (or up to a limit well
  // past adplay's), then the stretch before it that holds the last sound.
  const double limit = 2 * result.PeerSeconds + 60;
  result.OurSeconds = 0;
  for (int32_t k = 1; k <= TailTries; ++k) {
    const double back = k * TailSeconds + SettleSeconds;
    const std::vector<double> tail = Powers(RenderOurs(
        file, dir,
        "--tail " + std::to_string(back) + " --limit " + std::to_string(limit) + " --seconds " +
            std::to_string(TailSeconds + SettleSeconds + 1),
        &start, &end, nullptr));
    result.OursOpenEnded = end < 0;
    result.OurSeconds = LastSound(tail, start);
    if (result.OurSeconds > 0 || start <= 0) break;
  }
}

TEST(AdlibCorpusVersusAdplay, SongsPlayAsLongAndAsLoudAsInAdplay) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("adplay");
  ASSERT_TRUE(std::filesystem::exists(RenderTool())) << RenderTool();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "adlib"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 40u);

  // Both renderings of several songs at once (each a child process).
  std::vector<TResult> results(files.size());
  for (size_t i = 0; i < files.size(); ++i) results[i].File = files[i].filename().string();
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  for (unsigned w = 0; w < count; ++w)
    workers.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) Compare(files[i], results[i]);
    });
  for (std::thread& worker : workers) worker.join();

  int32_t compared = 0, passed = 0, excused = 0, faulty = 0;
  std::printf("%-16s %8s %8s %7s %9s %7s %6s %6s\n", "song", "adplay s", "ours s", "length", "compared", "dB",
              "env r", "clip");
  for (const TResult& r : results) {
    if (!r.PeerPlays) {
      std::printf("%-16s adplay plays nothing\n", r.File.c_str());
      continue;
    }
    SCOPED_TRACE(r.File);
    ++compared;
    const auto find = [&](const auto& table) -> const TException* {
      for (const TException& e : table)
        if (r.File == e.File) return &e;
      return nullptr;
    };
    const TException* exception = find(Exceptions);
    const TException* fault = find(KnownFaults);
    const TException* row = exception != nullptr ? exception : fault;
    const uint32_t excusedChecks = row != nullptr ? row->Checks : 0;
    excused += exception != nullptr ? 1 : 0;
    faulty += fault != nullptr ? 1 : 0;
    if (!r.OursLoads || !r.Trouble.empty()) {
      std::printf("%-16s adplay plays it, this program does not read it%s\n", r.File.c_str(),
                  row != nullptr ? " (excused)" : "");
      if ((excusedChecks & Read) == 0) ADD_FAILURE() << (r.OursLoads ? r.Trouble : "does not load");
      continue;
    }
    const double ratio = r.PeerSeconds > 0 ? r.OurSeconds / r.PeerSeconds : 0;
    uint32_t failed = 0;
    if (std::abs(ratio - 1) > LengthTolerance) failed |= Length;
    if (std::abs(r.LevelDB) > LevelToleranceDB) failed |= Level;
    if (r.Correlation < EnvelopeFloor) failed |= Envelope;
    std::printf("%-16s %8.2f %7.2f%s %7.3f %8.1fs %+7.2f %6.3f %6lld  %s%s\n", r.File.c_str(), r.PeerSeconds,
                r.OurSeconds, r.OursOpenEnded ? "+" : " ", ratio, r.ComparedSeconds, r.LevelDB, r.Correlation,
                static_cast<long long>(r.ClippedSamples),
                failed == 0 ? "ok" : "differs",
                exception != nullptr ? " (excused)" : fault != nullptr ? " (known fault)" : "");
    if (failed == 0) ++passed;
    EXPECT_EQ(failed & ~excusedChecks, 0u) << "length " << ratio << ", level " << r.LevelDB << " dB, envelope "
                                           << r.Correlation;
    // A row that no longer applies is taken out of its table. A row that excuses the level or
    // the envelope is judged on the whole stretch: where the sanitizer build compared only the
    // start of the song, what the rest would show is not known.
    const bool shortened = SanitizerBuild && r.ComparedSeconds < r.PeerSeconds;
    const bool judged = !shortened || (excusedChecks & (Level | Envelope)) == 0;
    if (row != nullptr && judged) EXPECT_NE(failed & excusedChecks & ~Silent, 0u) << "passes now: " << row->Why;
    // However a song may differ, it is never near silence where adplay plays (but where the row
    // says it plays nothing at all), and it never clips.
    if ((excusedChecks & Silent) == 0) EXPECT_GT(r.LevelDB, -15.0);
    EXPECT_EQ(r.ClippedSamples, 0);
  }
  std::printf("%d songs compared, %d within every bound, %d excused, %d with known faults\n", compared, passed,
              excused, faulty);
  EXPECT_GE(compared, 40);
}

}  // namespace

}  // namespace adlibCorpusVersusAdplayTestUnit
