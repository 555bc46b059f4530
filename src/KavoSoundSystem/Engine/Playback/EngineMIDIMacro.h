#pragma once
// The byte assembly of the MIDI macro language shared by the song's interpreter and the MIDI
// manager: upper-case hex digits and the channel letter "c" are nibbles (two make a byte), other
// letters that the caller knows are whole bytes, everything else is skipped. The bytes are cut into
// messages: a system-exclusive buffer (starting with F0) ends with F7, any other buffer ends before
// the next status byte; at the end a pending nibble becomes a byte and an open system-exclusive
// buffer gets its F7.

#include <array>
#include <cstddef>
#include <cstdint>

#include "KavoUtils/KavoFunctionRef.h"

struct TMIDIMacroBytes {
  // 32 characters make at most 33 bytes.
  std::array<uint8_t, 64> Data{};
  size_t Count = 0;

  void Append(uint8_t value) {
    if (Count < Data.size()) Data[Count++] = value;
  }
  // Whether the bytes so far form a finished message when Next follows.
  bool IsMIDIMacroComplete(uint8_t next) const {
    if (Count == 0) return false;
    if (Data[0] == 0xF0) return Data[Count - 1] == 0xF7;
    return next >= 0x80;
  }
};

// Letter gives the whole byte of a placeholder character, or -1 for a character that is skipped;
// Message receives each finished message. ChannelUsed is set once "c" has been read.
void ParseMIDIMacro(const std::array<char, 32>& macro, int32_t channelNibble, TKavoFunctionRef<int32_t(char)> letter,
                    TKavoFunctionRef<void(const TMIDIMacroBytes&)> message, bool& channelUsed);
