// The LZ block decoder and the XML reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Samples/EngineCompression.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> out;
  EngineCompression::ProcessDecompression(std::span<const uint8_t>(Data, Size), out);
  TKavoStream text;
  text.SetString(std::string(reinterpret_cast<const char*>(Data), Size));
  TKavoXML doc;
  if (doc.Parse(text)) doc.ReadXMLText();
  return 0;
}
