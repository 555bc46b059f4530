/*
 * Walks the macro up to its first null character, joins hex nibbles into bytes and hands a message
 * to the caller once the following byte, or the end of the macro, shows that it is finished.
 */
#include "Engine/Playback/EngineMIDIMacro.h"

void ParseMIDIMacro(const std::array<char, 32>& macro, int32_t channelNibble, TKavoFunctionRef<int32_t(char)> letter,
                    TKavoFunctionRef<void(const TMIDIMacroBytes&)> message, bool& channelUsed) {
  TMIDIMacroBytes bytes;
  auto emit = [&](uint8_t value) {
    // The test runs before the append, so the byte that ends one message opens the next: with 90
    // 3C 7F 80, three bytes are sent and 80 starts anew.
    if (bytes.IsMIDIMacroComplete(value)) {
      message(bytes);
      bytes.Count = 0;
    }
    bytes.Append(value);
  };
  bool halfByte = false;
  uint8_t pending = 0;
  auto nibble = [&](int32_t value) {
    if (halfByte) {
      emit(static_cast<uint8_t>(pending * 16 + value));
      halfByte = false;
    } else {
      pending = static_cast<uint8_t>(value & 15);
      halfByte = true;
    }
  };
  for (char ch : macro) {
    if (ch == '\0') break;
    if (ch >= '0' && ch <= '9') {
      nibble(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
      nibble(ch - 'A' + 10);
    } else if (ch == 'c') {
      channelUsed = true;
      nibble(channelNibble & 15);
    } else if (const int32_t value = letter(ch); value >= 0) {
      // A lone nibble before a letter becomes a byte of its own, so a 9 gives 09.
      if (halfByte) {
        emit(pending);
        halfByte = false;
      }
      emit(static_cast<uint8_t>(value));
    }
  }
  if (halfByte) bytes.Append(pending);
  if (bytes.Count == 0) return;
  if (bytes.Data[0] == 0xF0 && bytes.Data[bytes.Count - 1] != 0xF7) bytes.Append(0xF7);
  message(bytes);
}
