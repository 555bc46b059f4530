#pragma once
// Pictures of the X server's screen taken by another X client (ImageMagick's import), read back as
// RGBA pixels for comparison with what the program drew.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kavotest {

// A binary PPM (P6, maxval 255) as RGBA pixels with alpha 255.
inline bool ReadPPM(const std::vector<uint8_t>& Bytes, std::vector<uint32_t>& Pixels, int32_t& W, int32_t& H) {
  size_t at = 0;
  auto field = [&](std::string& out) {
    out.clear();
    while (at < Bytes.size()) {
      if (Bytes[at] == '#') {
        while (at < Bytes.size() && Bytes[at] != '\n') ++at;
      } else if (isspace(Bytes[at])) {
        ++at;
      } else {
        break;
      }
    }
    while (at < Bytes.size() && !isspace(Bytes[at])) out += char(Bytes[at++]);
    return !out.empty();
  };
  std::string magic, ws, hs, maxval;
  if (!field(magic) || magic != "P6" || !field(ws) || !field(hs) || !field(maxval) || maxval != "255") return false;
  ++at;  // the one blank before the samples
  W = std::stoi(ws);
  H = std::stoi(hs);
  if (W <= 0 || H <= 0 || Bytes.size() - at < size_t(W) * size_t(H) * 3) return false;
  Pixels.resize(size_t(W) * size_t(H));
  for (size_t i = 0; i < Pixels.size(); ++i, at += 3)
    Pixels[i] = Bytes[at] | (Bytes[at + 1] << 8) | (Bytes[at + 2] << 16) | 0xFF000000u;
  return true;
}

// Runs "import" with Arguments (what to take, e.g. "-window root -crop 640x400+0+0") and reads the
// picture; false when import failed or its output did not read.
inline bool ImportPicture(const std::string& Arguments, const std::string& TempFile, std::vector<uint32_t>& Pixels,
                          int32_t& W, int32_t& H) {
  if (RunCommand("import " + Arguments + " -depth 8 ppm:" + TempFile) != 0) return false;
  const bool ok = ReadPPM(ReadFileBytes(TempFile), Pixels, W, H);
  std::remove(TempFile.c_str());
  return ok;
}

}  // namespace kavotest
