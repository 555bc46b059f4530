#pragma once
// The Composer 669 file records, decoded in one place: the 497-byte module header ("if", or "JN"
// for the extended form) with its order, speed and break tables, the 25-byte sample header and
// the 3-byte pattern cell. The 669 loader and the format detector read them from here; each keeps
// its own limit on the pattern count.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

namespace Records669 {

struct T669FileHeader {
  static constexpr size_t Size = 497;
  static constexpr size_t TableSize = 128;
  bool Extended = false;  // "JN" rather than "if"
  std::string Message;    // 108 bytes: three lines of 36
  uint8_t Samples = 0, Patterns = 0, RestartPosition = 0;
  std::array<uint8_t, TableSize> Orders{};
  std::array<uint8_t, TableSize> Speeds{};  // per pattern
  std::array<uint8_t, TableSize> Breaks{};  // per pattern: the last row played
  // "if" or "JN" and a whole header.
  static bool Test(std::span<const uint8_t> bytes);
  static T669FileHeader Decode(std::span<const uint8_t> bytes);
};

struct T669SampleHeader {
  static constexpr size_t Size = 25;
  std::string FileName;  // 13 bytes
  uint32_t Length = 0, LoopStart = 0, LoopEnd = 0;
  static T669SampleHeader Decode(std::span<const uint8_t> bytes);
};

// One stored cell: six bits note and six bits instrument over the first two bytes, the volume in
// the low nibble of the second, the command and its value in the third. A first byte of 254
// leaves the note and instrument out, 255 the volume too; a third byte of 255 is no command.
struct T669PatternCell {
  static constexpr size_t Size = 3;
  static constexpr size_t RowSize = 8 * Size;
  static constexpr uint8_t NoNote = 254, Empty = 255, NoCommand = 255;
  uint8_t First = 0;  // the stored first byte, for its 254 and 255 meanings
  uint8_t Note = 0, Instrument = 0, Volume = 0;
  uint8_t CommandByte = 0;  // the stored third byte, for its 255 meaning
  uint8_t Command = 0, Value = 0;
  bool HasNote() const { return First < NoNote; }
  bool HasVolume() const { return First != Empty; }
  bool HasCommand() const { return CommandByte != NoCommand; }
  static T669PatternCell Decode(TKavoRecordReader& in);
};

}  // namespace Records669
