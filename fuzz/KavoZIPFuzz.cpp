// Archive reading on arbitrary bytes: every member is listed, decoded and fetched.
#include <cstddef>
#include <cstdint>

#include "KavoUtils/KavoZIP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TKavoStream stream;
  if (Size > 0) stream.Write(Data, int32_t(Size));
  TKavoZIP zip;
  zip.ReadArchive(stream, "", true, true);
  for (int32_t i = 0; i < zip.Files.Count(); ++i) {
    TKavoStream data;
    zip.GetFile(zip.Files.GetItem(i)->FileName, data);
  }
  std::vector<uint8_t> out;
  KavoZIPCodec::InflateBuffer(std::span<const uint8_t>(Data, Size), out, 1 << 24);
  return 0;
}
