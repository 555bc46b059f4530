// MIDI import over files of many tracks: the time per track should stay flat from 1,000 to 65,535
// tracks (the events of all tracks are put in time order at once, not merged track by track).

#include <benchmark/benchmark.h>

#include "../tests/TestSupport/MIDIFileBytes.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace {

// Each track plays one short note; the notes of neighbouring tracks overlap in time so that every
// track's events interleave with the others'.
kavotest::TMIDIBytes ManyTrackFile(int32_t trackCount) {
  std::vector<kavotest::TMIDITrackBytes> tracks(static_cast<size_t>(trackCount));
  for (int32_t i = 0; i < trackCount; ++i) {
    const uint8_t channel = uint8_t(i % 16 == 9 ? 0 : i % 16);
    const uint8_t key = uint8_t(48 + i % 24);
    tracks[size_t(i)]
        .Event(uint32_t(i % 64) * 24, {uint8_t(0x90 | channel), key, 100})
        .Event(24, {uint8_t(0x80 | channel), key, 0})
        .End();
  }
  return kavotest::MIDIFileBytes(1, 96, tracks);
}

void MIDIImportTracks(benchmark::State& state) {
  const kavotest::TMIDIBytes bytes = ManyTrackFile(int32_t(state.range(0)));
  bool loaded = false;
  for (auto _ : state) {
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.SetGrowOnSeek(false);
    TEngineTrack song;
    loaded = song.LadeMIDI(stream);
    benchmark::DoNotOptimize(loaded);
  }
  if (!loaded) state.SkipWithError("not loaded");
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(MIDIImportTracks)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
