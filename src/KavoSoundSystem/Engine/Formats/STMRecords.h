#pragma once
// The Scream Tracker 2 file records, decoded in one place: the 1168-byte head of the file (module
// header, 31 sample headers, the order list) and the 4-byte pattern cell. The STM loader and the
// format detector read them from here; the signature test is the one both use to accept a file.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

namespace STMRecords {

struct TSTMSampleHeader {
  static constexpr size_t Size = 32;
  // The 12-byte DOS file name, its zero byte and the instrument disk, read as one text as the
  // trackers of the time showed it.
  std::string FileName;  // 14 bytes
  uint16_t DataParagraph = 0;  // the data's position in 16-byte paragraphs
  uint16_t Length = 0, LoopStart = 0, LoopEnd = 0;
  uint8_t Volume = 0;
  uint16_t C3Frequency = 0;
  static TSTMSampleHeader Decode(TKavoRecordReader& in);
  int64_t DataOffset() const { return int64_t(DataParagraph) * 16; }
};

struct TSTMFileHeader {
  static constexpr size_t Size = 1168;
  static constexpr size_t SampleCount = 31, OrderCount = 128;
  static constexpr uint8_t DOSEndOfFile = 0x1A, FileTypeModule = 2;
  // The most patterns the loader takes; the detector accepts any count.
  static constexpr uint8_t MaxPatterns = 240;
  // The tracker text as Scream Tracker writes it (the test also takes other cases and "BMOD2STM").
  static constexpr size_t SignatureAt = 20;
  static constexpr std::string_view Signature{"!Scream!"};
  std::string Title;    // 20 bytes
  std::string Tracker;  // 8 bytes, "!Scream!" or "BMOD2STM" in any case
  uint8_t EndOfFile = 0, FileType = 0, VersionMajor = 0, VersionMinor = 0;
  uint8_t Tempo = 0;  // high nibble: the initial speed; low nibble: the fine tempo
  uint8_t Patterns = 0, GlobalVolume = 0;
  std::array<TSTMSampleHeader, SampleCount> SampleHeaders{};
  std::array<uint8_t, OrderCount> Orders{};
  // The tracker tag, the end-of-file byte and the module file type.
  static bool Test(std::span<const uint8_t> bytes);
  static TSTMFileHeader Decode(std::span<const uint8_t> bytes);
};

// One stored cell: note byte (octave high nibble, semitone low; from FirstSpecialNote up a mark),
// instrument and the volume split over two bytes, the command and its parameter.
struct TSTMPatternCell {
  static constexpr size_t Size = 4;
  static constexpr size_t PatternSize = 64 * 4 * Size;
  // The marks: two bytes cut the note, the other two (253, 255) are no note.
  static constexpr uint8_t FirstSpecialNote = 252, NoteCut = 252, OtherNoteCut = 254;
  uint8_t Note = 0, Instrument = 0, Volume = 0, Command = 0, Parameter = 0;
  static TSTMPatternCell Decode(TKavoRecordReader& in);
};

}  // namespace STMRecords
