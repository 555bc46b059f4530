// Loading songs wrapped in ZIP archives through the load dispatcher: an archive of many empty
// entries before the song (the time per entry should stay flat from 1,000 to 65,535 entries), and
// the fan-out archive (ZIPs four levels deep, sixteen to a level) that the trial budget stops, and
// an archive holding one 60 MB member of noise that no reader takes: each reader looks at its
// signature in the member before it copies anything, so the refusal costs well under a second of
// processor time (the time column; the process's processor time).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../tests/TestSupport/MIDIFileBytes.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"

namespace {

void SongMember(TKavoStream& song) {
  kavotest::TMIDITrackBytes t;
  t.Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End();
  const kavotest::TMIDIBytes bytes = kavotest::MIDIFileBytes(0, 96, {t});
  song.Write(bytes.data(), int32_t(bytes.size()));
}

// Entries empty members, then the song, stored.
void ManyEntryArchive(int32_t entries, TKavoStream& out) {
  TKavoZIP archive;
  TKavoStream empty;
  for (int32_t i = 0; i + 1 < entries; ++i) archive.SetFile("empty" + std::to_string(i) + ".txt", empty, 0);
  TKavoStream song;
  SongMember(song);
  archive.SetFile("song.mid", song, 0);
  archive.WriteArchive(out);
}

// Sixteen copies of the archive one level down, deflated; the innermost archives hold a text.
void FanOutArchive(int32_t levels, TKavoStream& out) {
  TKavoStream inner;
  inner.SetString("not a song, only words that no reader takes for one of its formats.\n");
  for (int32_t level = 0; level < levels + 1; ++level) {
    TKavoZIP archive;
    for (int32_t i = 0; i < 16; ++i)
      archive.SetFile(std::string(1, char('a' + i)) + (level == 0 ? ".txt" : ".zip"), inner, 10);
    TKavoStream next;
    archive.WriteArchive(next);
    inner.Assign(next);
  }
  out.Assign(inner);
}

void LoadArchive(benchmark::State& state, TKavoStream& archive, bool expectLoaded) {
  bool loaded = false;
  for (auto _ : state) {
    TEngineTrack song;
    archive.Seek(0);
    loaded = song.Load(archive);
    benchmark::DoNotOptimize(loaded);
  }
  if (loaded != expectLoaded) state.SkipWithError(loaded ? "loaded" : "not loaded");
  state.counters["archive bytes"] = archive.Size();
}

void ZIPLoadEntries(benchmark::State& state) {
  TKavoStream archive;
  ManyEntryArchive(int32_t(state.range(0)), archive);
  archive.SetGrowOnSeek(false);
  LoadArchive(state, archive, true);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}

void ZIPLoadFanOut(benchmark::State& state) {
  TKavoStream archive;
  FanOutArchive(4, archive);
  archive.SetGrowOnSeek(false);
  LoadArchive(state, archive, false);
}

// One stored member of Bytes pseudo-random bytes (no reader's signature, no format's layout).
void NoiseMemberArchive(int64_t bytes, TKavoStream& out) {
  std::vector<uint8_t> noise(static_cast<size_t>(bytes));
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint8_t& b : noise) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    b = uint8_t(state >> 56);
  }
  TKavoStream member;
  member.Write(noise.data(), int32_t(noise.size()));
  TKavoZIP archive;
  archive.SetFile("noise.bin", member, 0);
  archive.WriteArchive(out);
}

void ZIPLoadRefusedLargeMember(benchmark::State& state) {
  TKavoStream archive;
  NoiseMemberArchive(60 * 1000 * 1000, archive);
  archive.SetGrowOnSeek(false);
  LoadArchive(state, archive, false);
}

BENCHMARK(ZIPLoadEntries)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(65535)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(ZIPLoadFanOut)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ZIPLoadRefusedLargeMember)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

}  // namespace
