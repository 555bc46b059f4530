// The image readers and the deflate codec on arbitrary bytes: the PNG reader (whole and header
// only), the TGA reader, inflate raw and framed, and a compress/decompress round trip that must
// give the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "Internal/Render/KavoDeflate.h"
#include "Internal/Render/KavoPNG.h"
#include "KavoUtils/KavoStream.h"
#include "Internal/Render/TGA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const uint8_t> data(Data, Size);
  std::vector<uint8_t> pixels;
  int32_t w, h;
  TvxPNGPixelFormat format;
  KavoPNG::LoadPNGImage(data, pixels, w, h, true, format);
  if (KavoPNG::LoadPNGImage(data, pixels, w, h, false, format) &&
      pixels.size() != size_t(w) * size_t(h) * (format == TvxPNGPixelFormat::R16G16B16A16 ? 8 : 4))
    std::abort();

  TKavoStream stream;
  if (Size > 0) stream.Write(Data, int32_t(Size));
  uint32_t tw, th;
  if (Globals::LoadTGA(stream, pixels, tw, th) && pixels.size() != size_t(tw) * th * 4) std::abort();

  std::vector<uint8_t> out;
  KavoDeflate::DoInflate(data, out, false, 1 << 24);
  KavoDeflate::DoInflate(data, out, true, 1 << 24);

  std::vector<uint8_t> packed;
  const auto mode = TvxDeflateMode(Size % 10);
  if (!KavoDeflate::DoDeflate(data, packed, mode, Size % 2 == 0) ||
      !KavoDeflate::DoInflate(packed, out, Size % 2 == 0) || out.size() != Size ||
      (Size > 0 && std::memcmp(out.data(), Data, Size) != 0))
    std::abort();
  return 0;
}
