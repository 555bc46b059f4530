/*
 * Converts GUIDs by fixed character positions, with the hexadecimal work passed to KavoUtils, so
 * that text written by GUIDToString reads back as the same value.
 */
#include "KavoUtils/KavoGUIDTools.h"

#include <cstring>

#include "KavoUtils/KavoUtils.h"

namespace KavoGUIDTools {

uint32_t StringToHex(std::string_view Text) { return KavoUtils::HexToLongWord(Text); }

std::string HexToString(uint32_t Value, int Digits) {
  std::string text = KavoUtils::DecToHex(Value);
  // Pads but does not cut: 0x12345 with Digits 4 keeps its five digits.
  if (static_cast<int>(text.size()) < Digits) text.insert(0, Digits - text.size(), '0');
  return text;
}

std::string GUIDToString(const TGUID& GUID) {
  std::string text = "{" + HexToString(GUID.D1, 8) + "-" + HexToString(GUID.D2, 4) + "-" +
                     HexToString(GUID.D3, 4) + "-";
  for (int i = 0; i < 8; ++i) {
    // The first two bytes of D4 form the fourth group of the text, the other six the last.
    if (i == 2) text += '-';
    text += HexToString(GUID.D4[i], 2);
  }
  return text + "}";
}

TGUID StringToGUID(std::string_view Text) {
  TGUID guid;
  // Positions below count from 0 (one less than the 1-based character positions).
  if (Text.size() != 38 || Text[0] != '{' || Text[9] != '-' || Text[14] != '-' || Text[19] != '-' ||
      Text[24] != '-' || Text[37] != '}') {
    return guid;
  }
  guid.D1 = StringToHex(Text.substr(1, 8));
  guid.D2 = static_cast<uint16_t>(StringToHex(Text.substr(10, 4)));
  guid.D3 = static_cast<uint16_t>(StringToHex(Text.substr(15, 4)));
  // Start of each byte's two digits; the step from 22 to 25 skips the dash at 24.
  constexpr size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    guid.D4[i] = static_cast<uint8_t>(StringToHex(Text.substr(kBytePositions[i], 2)));
  }
  return guid;
}

bool AreGUIDsEqual(const TGUID& A, const TGUID& B) {
  return A.D1 == B.D1 && A.D2 == B.D2 && A.D3 == B.D3 && std::memcmp(A.D4, B.D4, sizeof A.D4) == 0;
}

}  // namespace KavoGUIDTools
