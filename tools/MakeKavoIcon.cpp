// Draws the program's icon (a dark rounded square with "KT" in dot-matrix letters above a
// tracker pattern of four coloured note columns), encodes it with the program's PNG writer and
// writes a C++ source that holds the file's bytes. Run by the build; the output is not kept in git.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Internal/Render/KavoPNG.h"

namespace {

constexpr int Size = 512;

struct TColour {
  float R, G, B;
};

TColour Mix(TColour A, TColour B, float T) {
  return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T};
}

// Signed distance from (X, Y) to the edge of the icon's rounded square (negative inside).
float RoundedSquareDistance(float X, float Y) {
  constexpr float centre = Size / 2.0f, half = 232.0f, radius = 84.0f;
  const float qx = std::fabs(X - centre) - (half - radius), qy = std::fabs(Y - centre) - (half - radius);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// 5 x 7 dot-matrix letters, most significant of the five bits leftmost.
constexpr uint8_t LetterK[7] = {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001};
constexpr uint8_t LetterT[7] = {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100};

struct TCanvas {
  std::vector<TColour> Colour = std::vector<TColour>(Size * Size);
  void Fill(int X0, int Y0, int X1, int Y1, TColour C) {
    for (int y = std::max(Y0, 0); y < std::min(Y1, Size); ++y)
      for (int x = std::max(X0, 0); x < std::min(X1, Size); ++x) Colour[size_t(y) * Size + size_t(x)] = C;
  }
  void Letter(const uint8_t (&Rows)[7], int X, int Y, int Cell, TColour C) {
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (Rows[r] >> (4 - c) & 1) Fill(X + c * Cell, Y + r * Cell, X + (c + 1) * Cell - 2, Y + (r + 1) * Cell - 2, C);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeKavoIcon OUTPUT.cpp\n");
    return 2;
  }
  TCanvas canvas;
  const TColour top{34, 39, 52}, bottom{17, 19, 27}, rim{58, 66, 88};
  for (int y = 0; y < Size; ++y) canvas.Fill(0, y, Size, y + 1, Mix(top, bottom, float(y) / Size));

  const TColour amber{245, 182, 66};
  constexpr int cell = 16, letterWidth = 5 * cell, gap = cell * 2;
  const int lettersX = (Size - (2 * letterWidth + gap)) / 2;
  canvas.Letter(LetterK, lettersX, 56, cell, amber);
  canvas.Letter(LetterT, lettersX + letterWidth + gap, 56, cell, amber);

  // The pattern: four channels of sixteen rows, every fourth row lighter, the play row lit.
  const TColour channel[4] = {{80, 200, 230}, {120, 220, 120}, {220, 110, 200}, {240, 150, 70}};
  const TColour rowDark{26, 30, 41}, rowBeat{36, 42, 58}, rowPlay{64, 76, 110}, dots{66, 73, 94};
  constexpr int gridX = 56, gridY = 200, columnWidth = 92, columnGap = 8, rowHeight = 16;
  uint32_t seed = 0x4B54u;
  for (int row = 0; row < 16; ++row) {
    const int y = gridY + row * rowHeight;
    const TColour background = row == 6 ? rowPlay : row % 4 == 0 ? rowBeat : rowDark;
    for (int ch = 0; ch < 4; ++ch) {
      const int x = gridX + ch * (columnWidth + columnGap);
      canvas.Fill(x, y, x + columnWidth, y + rowHeight - 1, background);
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 5 < 2) {
        const TColour note = channel[ch];
        canvas.Fill(x + 6, y + 3, x + 44, y + rowHeight - 4, note);
        canvas.Fill(x + 50, y + 3, x + 66, y + rowHeight - 4, Mix(note, background, 0.45f));
        canvas.Fill(x + 72, y + 3, x + 86, y + rowHeight - 4, Mix(note, background, 0.65f));
      } else {
        for (int d = 0; d < 3; ++d) canvas.Fill(x + 8 + d * 12, y + 7, x + 14 + d * 12, y + 9, dots);
      }
    }
  }

  // Edge: four-by-four samples per pixel for coverage, a lighter rim just inside it. Pixels
  // outside keep their colour with alpha 0.
  std::vector<uint8_t> rgba(size_t(Size) * Size * 4);
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (RoundedSquareDistance(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) < 0) ++inside;
      const float d = RoundedSquareDistance(x + 0.5f, y + 0.5f);
      TColour c = canvas.Colour[size_t(y) * Size + size_t(x)];
      if (d > -7 && d < -1) c = Mix(c, rim, 0.8f);
      uint8_t* o = rgba.data() + (size_t(y) * Size + size_t(x)) * 4;
      o[0] = uint8_t(std::lround(c.R));
      o[1] = uint8_t(std::lround(c.G));
      o[2] = uint8_t(std::lround(c.B));
      o[3] = uint8_t((inside * 255 + 8) / 16);
    }

  std::vector<uint8_t> png;
  if (!KavoPNG::SavePNGImage(rgba.data(), Size, Size, png, TvxPNGPixelFormat::R8G8B8A8, false)) return 1;
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 1;
  std::fprintf(f, "// Made by tools/MakeKavoIcon.cpp at build time.\n#include \"KavoTrackerIconData.h\"\n\n");
  std::fprintf(f, "namespace KavoTrackerIconData {\n\nnamespace {\nconst uint8_t Bytes[] = {");
  for (size_t i = 0; i < png.size(); ++i) std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n" : "", png[i]);
  std::fprintf(f, "\n};\n}  // namespace\n\nconst std::span<const uint8_t> KavoTrackerIconPNGData(Bytes, sizeof(Bytes));\n\n}  // namespace KavoTrackerIconData\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
