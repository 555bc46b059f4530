// How long the pattern and drum editors hold the audio lock per operation: while an edit holds
// it the feeder thread cannot render, so the longest hold must stay well below one audio buffer.
// Each benchmark reports the longest single hold seen ("longest_hold_us") and the holds taken per
// operation ("holds"), on a 32-channel song with 256-row patterns and 16 drum channels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "../tests/TestSupport/EditorSongs.h"
#include "Internal/Controls/CustomDrumPatternEditor.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/State/Globals.h"

namespace {

using Clock = std::chrono::steady_clock;

// The no-sound device, timing each outermost hold of its lock.
class TLockHoldSound : public TEngineSound {
public:
  TLockHoldSound() : TEngineSound(nullptr) {}
  void Lock() override {
    // Nested calls only raise Depth: Lock, Lock, Unlock, Unlock takes it through 1, 2, 1, 0 and
    // counts as one hold. The clock is read before the base call, so time spent waiting to get the
    // lock is part of the hold.
    if (Depth++ == 0) Since = Clock::now();
    TEngineSound::Lock();
  }
  void Unlock() override {
    TEngineSound::Unlock();
    // The Depth > 0 test keeps an Unlock without a matching Lock from taking the depth below zero,
    // which would spoil the outermost test in Lock.
    if (Depth > 0 && --Depth == 0) {
      Longest = std::max(Longest, Clock::now() - Since);
      ++Holds;
    }
  }
  int32_t Depth = 0;
  int64_t Holds = 0;
  Clock::time_point Since{};
  Clock::duration Longest{};
};

struct TBench {
  TBench() {
    Saved = std::move(Globals::Sound);
    auto sound = std::make_unique<TLockHoldSound>();
    // The raw pointer is taken before the move, since ownership passes to Globals::Sound while Run
    // still needs the counters.
    Sound = sound.get();
    Globals::Sound = std::move(sound);
    Song = kavotest::MakeSong(32, {{0, 256}, {1, 128}}, {0, 1}, 16);
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Drums = std::make_unique<TCustomDrumPatternEditor>(nullptr, Song.get());
    // Fills every second row of pattern 0, 128 cells in each of 16 drum channels, so the drum
    // operations have data to work on.
    for (int32_t c = 0; c < 16; ++c)
      for (int32_t s = 0; s < 256; s += 2) (*Song->DrumPatterns[static_cast<size_t>(c)])[0][static_cast<size_t>(s)] = 0x40FF003Du;
  }
  ~TBench() {
    // Both editors hold a raw pointer to Song and go first, while the timing device is still
    // installed; putting the saved device back then destroys the one Sound points to.
    Editor.reset();
    Drums.reset();
    Globals::Sound = std::move(Saved);
  }
  void Run(benchmark::State& state, const std::function<void()>& operation) {
    for (auto _ : state) operation();
    state.counters["longest_hold_us"] =
        std::chrono::duration<double, std::micro>(Sound->Longest).count();
    // kAvgIterations divides the total by the iterations: 2000 holds over 1000 iterations report
    // 2.
    state.counters["holds"] = benchmark::Counter(static_cast<double>(Sound->Holds), benchmark::Counter::kAvgIterations);
  }
  std::unique_ptr<TEngineSound> Saved;
  TLockHoldSound* Sound = nullptr;
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
  std::unique_ptr<TCustomDrumPatternEditor> Drums;
};

void WholeBlock(TCustomPatternEditor& editor) { editor.Selection = {true, 0, 31, 0, 255}; }

void BM_PatternInsertRow(benchmark::State& state) {
  TBench b;
  b.Run(state, [&] { b.Editor->PatternInsertRow(); });
}
BENCHMARK(BM_PatternInsertRow);

void BM_SelectionTransposeWholePattern(benchmark::State& state) {
  TBench b;
  WholeBlock(*b.Editor);
  b.Run(state, [&] { b.Editor->SelectionTranspose(1); });
}
BENCHMARK(BM_SelectionTransposeWholePattern);

void BM_ClipboardPasteWholePattern(benchmark::State& state) {
  TBench b;
  WholeBlock(*b.Editor);
  b.Editor->ClipboardCopy(false);
  b.Run(state, [&] {
    // Every paste starts at the same row, wherever the previous one left the cursor.
    b.Editor->Row = 0;
    b.Editor->ClipboardPaste();
  });
}
BENCHMARK(BM_ClipboardPasteWholePattern);

void BM_DoubleAndHalvePatternLength(benchmark::State& state) {
  TBench b;
  // Pattern 1 starts at 128 rows, so each pass goes to 256 and back, and the next starts from the
  // same length.
  b.Editor->Pattern = 1;
  b.Run(state, [&] {
    b.Editor->DoublePatternLength();
    b.Editor->HalvePatternLength();
  });
}
BENCHMARK(BM_DoubleAndHalvePatternLength);

void BM_UndoAndRedo(benchmark::State& state) {
  TBench b;
  WholeBlock(*b.Editor);
  // Gives the undo a whole-block change to revert; the redo then restores it for the next pass.
  b.Editor->SelectionErase();
  b.Run(state, [&] {
    b.Editor->DoLastUndo();
    b.Editor->DoLastRedo();
  });
}
BENCHMARK(BM_UndoAndRedo);

void BM_DrumDoubleWholePattern(benchmark::State& state) {
  TBench b;
  b.Run(state, [&] { b.Drums->SelectionDouble(); });
}
BENCHMARK(BM_DrumDoubleWholePattern);

void BM_DrumUndoAndRedo(benchmark::State& state) {
  TBench b;
  b.Drums->SelectionTranspose(1);
  b.Run(state, [&] {
    b.Drums->DoLastUndo();
    b.Drums->DoLastRedo();
  });
}
BENCHMARK(BM_DrumUndoAndRedo);

}  // namespace
