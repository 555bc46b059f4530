// Start-up costs of the fonts: deriving the whole 64 x 64 font from the 8 x 8 one (done once, on
// the main thread before the first frame, so it should stay in the tens of milliseconds), and
// unpacking the largest QXTF font.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Internal/Render/Font64File.h"
#include "Internal/Render/FontFile.h"
#include "Internal/Render/QXTF.h"

namespace {

void BM_UpscaleWholeFont(benchmark::State& state) {
  for (auto _ : state)
    for (int32_t c = 0; c < FontFile::GlyphCount; ++c)
      benchmark::DoNotOptimize(Font64File::UpscaleGlyph(&FontFile::FontData.Data[size_t(c) * FontFile::GlyphRows]));
}
BENCHMARK(BM_UpscaleWholeFont)->Unit(benchmark::kMillisecond);

void BM_LoadQXTF32x32(benchmark::State& state) {
  auto font = std::make_unique<QXTF::TQXTFFont>();
  font->Header.Width = 32;
  font->Header.Height = 32;
  for (size_t i = 0; i < font->Glyphs.size(); i += 3) font->Glyphs[i] = true;
  auto image = std::make_unique<QXTF::TQXTF>();
  QXTF::SaveQXTF(*font, *image);
  const std::vector<uint8_t> file = QXTF::QXTFFileBytes(*image);
  for (auto _ : state) {
    QXTF::LoadQXTF(file, *font);
    benchmark::DoNotOptimize(font->Glyphs.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadQXTF32x32)->Unit(benchmark::kMicrosecond);

}  // namespace
