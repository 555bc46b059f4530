// Mutation run over the load dispatcher: from seed files (folders are walked) it makes mutants,
// numbered from --start to --count, each of one seed with one kind of damage (bit flips, a
// truncation, a header field set to 0, to all ones or to 0x7FFFFFFF), and loads every mutant the
// way the program loads a file. Before each load the mutant is written to OUTDIR/current.bin and
// its number to OUTDIR/current.txt, so that when the sanitizers stop the process the caller
// (fuzz/run-mutations) knows the culprit and resumes after it. A load running past --hang seconds
// stops the process the same way (exit 3); a load whose peak memory (what operator new holds, or
// what the process holds resident, whichever grew more) passes --memory MB is saved to OUTDIR and
// counted. With --count 0 it loads the seeds themselves and prints each one's peak.
// With --reasons FILE every refused mutant adds a line to FILE (appended, so that a run resumed
// after a stop adds to it): its number, seed, damage and reason, and its first 1,100
// bytes in hex, where the signatures of the formats stand (bench/tools/kavo-refusal-share.py reads
// it); every loaded mutant with a load notice adds its number, seed, damage and the notice.
//
// kavo-mutate [--count N] [--start I] [--seed S] [--hang SECONDS] [--memory MB] [--reasons FILE] OUTDIR SEED...
// kavo-mutate --write-crafted DIR    writes the crafted hostile files, as seeds for other runs

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../KavoCountingNew.h"
#include "../KavoHostileFiles.h"
#include "../KavoToolArguments.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct TSeed {
  std::string Name;
  Bytes Data;
};

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

enum class TDamage { BitFlips, Truncation, FieldZero, FieldOnes, FieldMaxInt, Count };
constexpr const char* DamageNames[] = {"bit flips", "truncation", "field 0", "field 0xFF..", "field 0x7FFFFFFF"};

// A field offset: half of them in the first 256 bytes, where the counts of most formats live.
size_t FieldOffset(std::mt19937_64& rng, size_t size) {
  const size_t span = (rng() & 1) != 0 ? std::min<size_t>(size, 256) : size;
  return size_t(rng() % span);
}

Bytes Mutate(const Bytes& seed, uint64_t number, uint64_t runSeed, TDamage& damage) {
  std::mt19937_64 rng(runSeed * 0x9E3779B97F4A7C15ull + number);
  damage = TDamage(rng() % uint64_t(TDamage::Count));
  Bytes m = seed;
  if (m.empty()) return m;
  switch (damage) {
    case TDamage::BitFlips:
      for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i) m[rng() % m.size()] ^= uint8_t(1u << (rng() % 8));
      break;
    case TDamage::Truncation: m.resize(size_t(rng() % m.size())); break;
    case TDamage::FieldZero:
    case TDamage::FieldOnes:
    case TDamage::FieldMaxInt: {
      const int width = (rng() & 1) != 0 ? 4 : 2;
      const size_t at = FieldOffset(rng, m.size());
      const bool bigEndian = (rng() & 1) != 0;
      uint32_t value = damage == TDamage::FieldZero ? 0 : damage == TDamage::FieldOnes ? 0xFFFFFFFFu : 0x7FFFFFFFu;
      if (width == 2 && damage == TDamage::FieldMaxInt) value = 0x7FFF;
      for (int i = 0; i < width && at + size_t(i) < m.size(); ++i) {
        const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        m[at + size_t(i)] = uint8_t(value >> shift);
      }
      break;
    }
    case TDamage::Count: break;
  }
  return m;
}

std::atomic<int64_t> LoadStartedNs{0};  // 0 while no load runs

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr const char* UsageText =
    "usage: kavo-mutate [--count N] [--start I] [--seed S] [--hang SECONDS] [--memory MB] [--reasons FILE]\n"
    "                   OUTDIR SEED...\n"
    "       kavo-mutate --write-crafted DIR\n"
    "N, I, S: 0 to 2^63 - 1; SECONDS: 0.1 to 86400; MB: 1 to 1048576\n";

int Refuse(const std::string& message) { return kavotool::Refuse("kavo-mutate", message, UsageText); }

// A text on one line of a tab-separated file: tabs and line breaks become spaces.
std::string OneField(std::string_view text) {
  std::string field(text);
  for (char& c : field)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return field;
}

std::string HexHead(const Bytes& bytes, size_t count) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < std::min(bytes.size(), count); ++i) {
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 15];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 10000, start = 0, runSeed = 1;
  double hangSeconds = 10;
  int64_t memoryLimit = 256;
  std::string reasonsPath;
  std::vector<std::string> args;
  if (kavotool::AsksForHelp(argc, argv)) return kavotool::PrintUsage(UsageText);
  if (argc == 3 && std::string(argv[1]) == "--write-crafted") {
    fs::create_directories(argv[2]);
    for (const auto& crafted : kavohostile::CraftedFiles()) WriteAll(fs::path(argv[2]) / (crafted.Name + ".bin"), crafted.Data);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    auto whole = [&](uint64_t& target) {
      const auto n = kavotool::Integer(v = next(), 0, INT64_MAX);
      if (n) target = uint64_t(*n);
      return n.has_value();
    };
    if (a == "--count" || a == "--start" || a == "--seed") {
      if (!whole(a == "--count" ? count : a == "--start" ? start : runSeed))
        return Refuse(kavotool::BadValue(a.c_str(), v, "a whole number from 0 to 2^63 - 1"));
    } else if (a == "--hang") {
      const auto n = kavotool::Number(v = next(), 0.1, 86400);
      if (!n) return Refuse(kavotool::BadValue("--hang", v, "a number of seconds from 0.1 to 86400"));
      hangSeconds = *n;
    } else if (a == "--memory") {
      const auto n = kavotool::Integer(v = next(), 1, 1048576);
      if (!n) return Refuse(kavotool::BadValue("--memory", v, "megabytes from 1 to 1048576"));
      memoryLimit = *n;
    } else if (a == "--reasons") {
      v = next();
      if (v == nullptr || *v == '\0') return Refuse(kavotool::BadValue("--reasons", v, "a file name"));
      reasonsPath = v;
    } else if (a.rfind("--", 0) == 0) {
      return Refuse("unknown option: " + a);
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) return Refuse("an output folder and at least one seed are needed");
  for (size_t i = 1; i < args.size(); ++i)
    if (!fs::exists(args[i])) return Refuse("no such seed file or folder: " + args[i]);
  const fs::path outDir = args[0];
  fs::create_directories(outDir);

  std::vector<TSeed> seeds;
  for (size_t i = 1; i < args.size(); ++i) {
    std::vector<fs::path> paths;
    if (fs::is_directory(args[i])) {
      for (const auto& e : fs::recursive_directory_iterator(args[i]))
        if (e.is_regular_file()) paths.push_back(e.path());
    } else {
      paths.push_back(args[i]);
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) seeds.push_back({p.string(), ReadAll(p)});
  }
  for (auto& crafted : kavohostile::CraftedFiles()) seeds.push_back({"crafted:" + crafted.Name, crafted.Data});

  const int64_t hangNs = int64_t(hangSeconds * 1e9);
  std::thread watchdog([hangNs] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const int64_t started = LoadStartedNs.load();
      if (started != 0 && NowNs() - started > hangNs) {
        std::fprintf(stderr, "kavo-mutate: a load ran past the hang limit\n");
        std::fflush(stderr);
        _exit(3);
      }
    }
  });
  watchdog.detach();

  std::ofstream reasons;
  if (!reasonsPath.empty()) {
    reasons.open(reasonsPath, std::ios::app);
    if (!reasons) return Refuse("cannot write the reasons file: " + reasonsPath);
  }
  const bool seedsOnly = count == 0;
  const uint64_t end = seedsOnly ? seeds.size() : count;
  int64_t maxPeak = 0, maxNs = 0, loaded = 0, refused = 0, overMemory = 0, runs = 0;
  uint64_t kindRuns[size_t(TDamage::Count)] = {};
  std::string maxPeakName, maxTimeName;
  for (uint64_t n = start; n < end; ++n) {
    const TSeed& seed = seeds[size_t(n % seeds.size())];
    TDamage damage = TDamage::BitFlips;
    const Bytes mutant = seedsOnly ? seed.Data : Mutate(seed.Data, n, runSeed, damage);
    if (!seedsOnly) {
      WriteAll(outDir / "current.bin", mutant);
      std::ofstream(outDir / "current.txt", std::ios::trunc) << n << ' ' << seed.Name << ' ' << DamageNames[int(damage)] << '\n';
      ++kindRuns[size_t(damage)];
    }
    // A fresh song for each load, as the program's library pages use: the peak is the load's own.
    TEngineTrack song;
    TKavoStream stream;
    if (!mutant.empty()) stream.Write(mutant.data(), int32_t(mutant.size()));
    stream.Seek(0);
    // As the program holds a file it reads (TKavoStream::Assign): a seek past the end stops there.
    stream.SetGrowOnSeek(false);
    const int64_t before = kavocount::LiveBytes.load();
    kavocount::ResetPeak();
    kavocount::ResetResidentPeak();
    const int64_t residentBefore = kavocount::ResidentBytes("VmRSS");
    const int64_t t0 = NowNs();
    LoadStartedNs.store(t0);
    bool ok = false;
    try {
      ok = song.Load(stream);
    } catch (const std::exception& e) {
      std::printf("exception %s from %s (mutant %llu): %s\n", typeid(e).name(), seed.Name.c_str(),
                  static_cast<unsigned long long>(n), e.what());
    }
    LoadStartedNs.store(0);
    const int64_t ns = NowNs() - t0;
    const int64_t peak =
        std::max(kavocount::PeakBytes.load() - before, kavocount::ResidentBytes("VmHWM") - residentBefore);
    ++runs;
    loaded += ok ? 1 : 0;
    const bool overBudget = song.LoadFailureKind == TEngineLoadFailureKind::TooLarge;
    refused += overBudget ? 1 : 0;
    // Every refused file says why.
    if (!ok && song.LoadFailure.empty()) std::printf("no reason given for %s (mutant %llu)\n", seed.Name.c_str(),
                                                    static_cast<unsigned long long>(n));
    if (reasons.is_open() && (!ok || !song.LoadNotice.empty())) {
      reasons << n << '\t' << OneField(seed.Name) << '\t' << DamageNames[int(damage)] << '\t';
      if (ok)
        reasons << "notice\t" << OneField(song.LoadNotice) << '\n';
      else
        reasons << "refused\t" << OneField(song.LoadFailure) << '\t'
                << HexHead(mutant, 1100) << '\n';
      reasons.flush();
    }
    const std::string name = seedsOnly ? seed.Name : seed.Name + " #" + std::to_string(n);
    if (peak > maxPeak) maxPeak = peak, maxPeakName = name;
    if (ns > maxNs) maxNs = ns, maxTimeName = name;
    if (seedsOnly)
      std::printf("%-60s %8zu bytes %8.2f MB %8.1f ms %s%s\n", seed.Name.c_str(), seed.Data.size(), double(peak) / 1048576.0,
                  double(ns) / 1e6, ok ? "loaded" : "not loaded", overBudget ? " (refused by budget)" : "");
    if (peak > memoryLimit * 1048576) {
      ++overMemory;
      WriteAll(outDir / ("memory-" + std::to_string(n) + ".bin"), mutant);
      std::printf("over %lld MB: %s peak %.1f MB\n", static_cast<long long>(memoryLimit), name.c_str(), double(peak) / 1048576.0);
    }
  }
  std::printf("runs %lld from %llu to %llu over %zu seeds: loaded %lld, refused by budget %lld, over %lld MB %lld\n",
              static_cast<long long>(runs), static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
              seeds.size(), static_cast<long long>(loaded), static_cast<long long>(refused),
              static_cast<long long>(memoryLimit), static_cast<long long>(overMemory));
  if (!seedsOnly)
    for (size_t k = 0; k < size_t(TDamage::Count); ++k)
      std::printf("  %-18s %llu\n", DamageNames[k], static_cast<unsigned long long>(kindRuns[k]));
  std::printf("largest peak %.2f MB (%s); longest load %.1f ms (%s)\n", double(maxPeak) / 1048576.0,
              maxPeakName.c_str(), double(maxNs) / 1e6, maxTimeName.c_str());
  std::fflush(stdout);
  return overMemory == 0 ? 0 : 1;
}
