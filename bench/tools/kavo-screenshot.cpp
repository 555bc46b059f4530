// kavo-screenshot: draws a text screen through the CPU renderer and writes it as a PNG.
//
//   kavo-screenshot OUT.png [TEXT...]
//
// Without text the screen shows every glyph of the built-in font; each TEXT argument becomes one
// row from row 1 on. Colours are the default palette's.

#include <cstdio>
#include <string>
#include <vector>

#include "../KavoToolArguments.h"
#include "Internal/State/Globals.h"
#include "Internal/Render/PaletteTypes.h"
#include "Internal/Toolkit/ScreenCapture.h"

namespace {
constexpr const char* UsageText = "usage: kavo-screenshot OUT.png [TEXT...]\n";
}  // namespace

int main(int argc, char** argv) {
  if (kavotool::AsksForHelp(argc, argv)) return kavotool::PrintUsage(UsageText);
  if (argc < 2 || argv[1][0] == '\0') return kavotool::Refuse("kavo-screenshot", "an output file is needed", UsageText);
  if (argv[1][0] == '-') return kavotool::Refuse("kavo-screenshot", std::string("unknown option: ") + argv[1], UsageText);
  std::vector<std::string> rows(argv + 2, argv + argc);
  Globals::UseHighResolutionFont = false;
  if (!Globals::InitFont("")) return 1;
  ScreenCapture::Open();
  ScreenCapture::TPicture picture;
  const bool ok = ScreenCapture::Frame(
      [&] {
        for (int r = 0; r < 50; ++r)
          for (int col = 0; col < 80; ++col) {
            uint8_t g = 0;
            if (rows.empty()) {
              if (r >= 2 && r < 18 && col >= 4 && col < 36) g = uint8_t((r - 2) * 16 + (col - 4) / 2);
              if (col % 2) g = 0;
            } else if (r >= 1 && size_t(r - 1) < rows.size() && size_t(col) < rows[size_t(r - 1)].size()) {
              g = uint8_t(rows[size_t(r - 1)][size_t(col)]);
            }
            // Text in colour 3; the first row on the header ground 1, the rest on 0.
            Globals::DrawChar(g, col, r, 3, r == 0 ? 1 : 0);
          }
      },
      picture);
  const bool saved = ok && ScreenCapture::SavePNG(argv[1], picture);
  ScreenCapture::Close();
  if (!saved) {
    std::fprintf(stderr, "kavo-screenshot: could not draw or write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
