#pragma once
// GUIDs to and from their 38-character text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <cstdint>
#include <string>
#include <string_view>

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
};

namespace KavoGUIDTools {

// Hexadecimal text, first digit most significant; other characters count as 0.
uint32_t StringToHex(std::string_view Text);
// Upper-case hexadecimal, padded with zeros to at least Digits characters.
std::string HexToString(uint32_t Value, int Digits);
std::string GUIDToString(const TGUID& GUID);
// The all-zero GUID for any text that does not have the exact shape of GUIDToString's output.
TGUID StringToGUID(std::string_view Text);
bool AreGUIDsEqual(const TGUID& A, const TGUID& B);

}  // namespace KavoGUIDTools
