#pragma once
// The screen's palette types and the program's built-in palettes. A palette is the 16 colours of
// the text screen; the screen model derives its packed and floating-point forms from it.

#include <array>
#include <cstdint>
#include <string_view>

struct TPaletteRGB {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  friend constexpr bool operator==(const TPaletteRGB&, const TPaletteRGB&) = default;
};

using TPalette = std::array<TPaletteRGB, 16>;
// Each entry packed as R + G * 256 + B * 65536 + A * 16777216.
using TPaletteLookUp = std::array<uint32_t, 16>;

struct TPaletteRGBA {
  float R = 0, G = 0, B = 0, A = 0;
};
using TPaletteRGBAs = std::array<TPaletteRGBA, 16>;

struct TPredefinedPalette {
  std::string_view Name;
  TPalette Palette;
};

// The built-in palettes, in the order the palette page lists them.
inline constexpr std::array<TPredefinedPalette, 7> PredefinedPalettes{{
    TPredefinedPalette{"Light Blue", {{{0, 0, 0}, {40, 101, 182}, {121, 161, 222}, {206, 234, 255}, {255, 85, 85}, {85, 255, 85}, {178, 178, 178}, {89, 89, 89}, {0, 0, 129}, {0, 0, 170}, {121, 161, 222}, {206, 234, 255}, {178, 178, 178}, {85, 255, 85}, {72, 64, 60}, {48, 44, 40}}}},
    TPredefinedPalette{"Gold", {{{0, 0, 0}, {80, 68, 40}, {165, 145, 85}, {255, 222, 133}, {255, 85, 85}, {72, 214, 72}, {153, 149, 145}, {89, 89, 89}, {0, 0, 129}, {0, 0, 170}, {165, 145, 85}, {194, 198, 186}, {178, 178, 178}, {85, 202, 85}, {72, 64, 60}, {48, 44, 40}}}},
    TPredefinedPalette{"Camouflage", {{{0, 0, 0}, {125, 89, 68}, {182, 149, 121}, {234, 234, 202}, {178, 0, 85}, {255, 255, 85}, {68, 153, 72}, {76, 12, 24}, {32, 85, 0}, {24, 117, 44}, {56, 157, 117}, {222, 234, 226}, {161, 161, 161}, {141, 20, 85}, {89, 64, 60}, {52, 48, 44}}}},
    TPredefinedPalette{"Midnight Tracking", {{{0, 0, 0}, {0, 32, 64}, {0, 76, 129}, {64, 113, 194}, {255, 85, 85}, {0, 194, 145}, {129, 129, 129}, {89, 89, 89}, {0, 0, 97}, {0, 0, 129}, {0, 72, 129}, {161, 161, 161}, {129, 129, 129}, {113, 0, 97}, {16, 52, 80}, {24, 28, 44}}}},
    TPredefinedPalette{"Pine Colours", {{{0, 0, 0}, {8, 64, 52}, {85, 129, 117}, {206, 234, 255}, {255, 137, 0}, {210, 206, 133}, {170, 165, 133}, {125, 89, 89}, {48, 40, 64}, {72, 0, 97}, {121, 161, 222}, {234, 234, 133}, {178, 178, 178}, {198, 157, 85}, {52, 60, 56}, {56, 44, 56}}}},
    TPredefinedPalette{"Soundtracker", {{{0, 0, 0}, {72, 97, 113}, {141, 170, 190}, {206, 226, 242}, {255, 85, 85}, {85, 255, 89}, {0, 141, 255}, {89, 89, 89}, {129, 52, 153}, {149, 64, 250}, {109, 161, 222}, {206, 234, 255}, {178, 178, 178}, {85, 255, 85}, {72, 64, 68}, {52, 56, 52}}}},
    TPredefinedPalette{"Volcanic", {{{0, 0, 0}, {101, 36, 0}, {161, 56, 0}, {206, 93, 0}, {255, 32, 64}, {0, 157, 20}, {129, 129, 129}, {0, 80, 80}, {85, 0, 0}, {113, 0, 0}, {129, 129, 129}, {250, 125, 0}, {161, 161, 161}, {0, 113, 153}, {40, 64, 109}, {32, 44, 76}}}},
}};

// The palette a first start uses: "Camouflage".
constexpr int32_t DefaultPredefinedPalette = 2;
