// Drawing one full pattern page: the pattern editor at its place on the 80 x 50 screen, every cell
// of a 64-channel song filled, in the style that shows the most channels (SuperTiny, 25 channels)
// and in the default Medium style: the editor's drawing into the glyph batch and the CPU
// renderer's rasterising and read-back of the whole screen, as one frame of the program.

#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/TestSupport/EditorSongs.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/ScreenCapture.h"

namespace {

struct TPatternPage {
  TPatternPage(TCustomPatternEditorStyle Style) {
    Globals::UseHighResolutionFont = false;
    Globals::InitFont("");
    ScreenCapture::Open();
    Song = kavotest::MakeSong(64, {{0, 256}}, {0, PatternOrderEnd});
    Song->EffectLetterSet = eelsS3MIT;
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Editor->X = 1, Editor->Y = 14, Editor->Width = 77, Editor->Height = 35;
    Editor->Style = Style;
    Editor->Row = 100;
    Editor->Selection = {true, 2, 6, 90, 110};
    Globals::HighlightCurrentRow = true;
  }
  ~TPatternPage() { ScreenCapture::Close(); }
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

void BM_PatternPageFrame(benchmark::State& state) {
  TPatternPage page(static_cast<TCustomPatternEditorStyle>(state.range(0)));
  ScreenCapture::TPicture picture;
  for (auto _ : state) {
    ScreenCapture::Frame([&] { page.Editor->Draw(); }, picture);
    benchmark::DoNotOptimize(picture.Pixels.data());
  }
  state.counters["channels"] = page.Editor->VisibleChannels;
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatternPageFrame)->Arg(cpesSuperTiny)->Arg(cpesMedium)->Unit(benchmark::kMillisecond);

}  // namespace
