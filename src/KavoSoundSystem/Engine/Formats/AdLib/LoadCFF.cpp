// BoomTracker modules (CFF, "CUD-FM-File"): a 32-byte file header, then a module image stored
// plainly or packed with the CFF dictionary packer: 47 instruments, author and title, 65 orders and
// up to 37 patterns of 64 rows with three-byte cells whose commands are letters.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

namespace {

constexpr std::string_view CFFSignature{"<CUD-FM-File>\x1A\xDE\xE0", 16};
constexpr std::string_view CFFModuleText = AdlibRecords::TCFFHeader::ModuleId;
// This is the size of a full image: 1641 bytes before the patterns plus 37 patterns of 1728 bytes
// make 65577.
constexpr size_t CFFModuleSize = 65577;
constexpr size_t CFFModuleTextAt = AdlibRecords::TCFFHeader::ModuleIdAt;
constexpr size_t CFFOrdersAt = 1576;
constexpr size_t CFFPatternsAt = 1641;
// 64 rows of 9 channels at 3 bytes a cell.
constexpr size_t CFFPatternSize = 1728;
constexpr size_t CFFOrderSlots = 65;
constexpr int32_t CFFMaxPattern = 36;
constexpr int32_t CFFInstruments = 47;
constexpr size_t CFFInstrumentSize = 32;
constexpr int32_t CFFChannels = 9;
constexpr int32_t CFFRows = 64;

// The module image: unpacked, or the stored bytes; its length, -1 when the file is not CFF.
int64_t ReadCFFModule(TKavoStream& stream, std::vector<uint8_t>& module, bool& packed) {
  // The result keeps two failures apart: -1 means the header is not CFF, while 0 means it is CFF
  // but its module could not be read, which LadeCFF reports as damage.
  const int64_t size = stream.Size();
  std::array<uint8_t, 32> header{};
  stream.Seek(0);
  if (stream.Read(header.data(), int32_t(header.size())) != int32_t(header.size()) ||
      std::string_view(reinterpret_cast<const char*>(header.data()), CFFSignature.size()) != CFFSignature)
    return -1;
  module.assign(CFFModuleSize, 0);
  packed = header[19] == 1;
  if (size <= 48) return 0;
  if (packed) {
    std::vector<uint8_t> packedBytes(size_t(size - 48));
    stream.Seek(48);
    if (stream.Read(packedBytes.data(), int32_t(packedBytes.size())) != int32_t(packedBytes.size())) return 0;
    const int32_t length = EngineTrack::CffUnpack(packedBytes.data(), int32_t(packedBytes.size()), module.data(),
                                                  int32_t(module.size()));
    // A negative result from the unpacker becomes 0 here, or the caller would take a corrupt CFF
    // file for some other format.
    return std::max(length, 0);
  }
  // Plain images start at 32, packed data at 48. Bytes beyond a full image are ignored, and a
  // shorter file gives a shorter length.
  const int32_t length = int32_t(std::min<int64_t>(int64_t(CFFModuleSize), size - 32));
  stream.Seek(32);
  return stream.Read(module.data(), length) == length ? length : 0;
}

}  // namespace

// A nonzero parameter is remembered whatever its letter, and D, E, F and J use the remembered
// value when their own is 0. After A with 6, an E with 0 slides by 6.
void CFFEffect(TEnginePatternNote& cell, uint8_t letter, uint8_t parameter, uint8_t& remembered) {
  const uint16_t p = parameter;
  if (p != 0) remembered = parameter;
  const uint16_t m = remembered;
  switch (letter) {
    case 'A': if (p > 0) SetAdlibEffect(cell, eeSpeed, p); break;
    case 'B': SetAdlibEffect(cell, eeOPL3Operator, uint16_t(0x1700 + (p & 3))); break;
    case 'C': SetAdlibEffect(cell, eeOPL3ModulatorLevel, std::min<uint16_t>(p, 63)); break;
    case 'D': SetAdlibEffect(cell, eeVolumeSlide, m); break;
    case 'E': if (m != 0) SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowDown + m)); break;
    case 'F': if (m != 0) SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowUp + m)); break;
    case 'G': SetAdlibEffect(cell, eeOPL3CarrierLevel, std::min<uint16_t>(p, 63)); break;
    case 'H':
      if (p >= 1) {
        // The player's timer rate for the tempo, in BPM of our 2.5-ticks-per-BPM clock.
        const int64_t tempo = p <= 21 ? 125 : p;
        // Parameters 1 to 21 count as 125, which gives 125 * 5965900 / 5651704 = 131 BPM; 255
        // gives 269.
        SetAdlibEffect(cell, eeBPM, uint16_t(std::clamp<int64_t>(tempo * 5965900 / 5651704, 1, 65535)));
      }
      break;
    // The parameter counts instruments from 0 and the cell from 1, so 0 selects instrument 1; 47
    // and above leave the cell's instrument alone.
    case 'I': if (p < CFFInstruments) cell.Instrument = uint8_t(p + 1); break;
    case 'J': if (m != 0) SetAdlibEffect(cell, eeArpeggio, m); break;
    case 'K': if (p < 128) SetAdlibEffect(cell, eePatternJump, p); break;
    case 'L': SetAdlibEffect(cell, eePatternBreak, 0); break;
    // Each half of the parameter is a switch: 0x10 gives 1, 0x01 gives 2 and 0x11 gives 3.
    case 'M': SetAdlibEffect(cell, eeOPL3Depth, uint16_t(((p >> 4) != 0 ? 1 : 0) + ((p & 15) != 0 ? 2 : 0))); break;
    default: break;
  }
}

bool TEngineTrack::LadeCFF(TKavoStream& stream) {
  std::vector<uint8_t> bytes;
  bool packed = false;
  const int64_t read = ReadCFFModule(stream, bytes, packed);
  if (read < 0) return false;
  const size_t length = size_t(read);
  // The signature names the format: what follows is damage, said as such.
  const std::string image = packed ? "its packed module unpacks to " : "its module holds ";
  // Past this check the instruments, texts and orders lie wholly inside the image; only the
  // pattern data may still be cut short.
  if (length < CFFPatternsAt)
    return RefuseDamaged("CFF", image + ByteCountText(int64_t(length)) + ", fewer than the " +
                                    ByteCountText(int64_t(CFFPatternsAt)) + " of instruments and orders");
  // The buffer is full size and padded with zeros, so the reader is limited to the bytes really
  // obtained.
  const TAdlibReader module(std::span<const uint8_t>(bytes).first(length));
  if (!module.TextAt(CFFModuleTextAt, CFFModuleText))
    return RefuseDamaged("CFF", packed ? "its packed module does not unpack to a module (the packed data are corrupt)"
                                       : "the module's mark \"" + std::string(CFFModuleText) + "\" is not in its place");

  BeginAdlibModule(*this, 6, 127, 0x8000, CFFChannels);
  Name = AdlibFieldText(module, 1556, 20, true);
  Author = AdlibFieldText(module, 1536, 20, true);
  SetAdlibTrackerOptions(*this);
  NotePitchTable = 2;
  StartInstrumentIsFirst = false;
  StartInstrumentIsLaidOut = true;
  for (int32_t i = 0; i < CFFInstruments; ++i) {
    const size_t at = size_t(i) * CFFInstrumentSize;
    const auto b = [&](size_t k) { return module.At(at + k); };
    // The first four byte pairs are swapped and bytes 8 to 10 are taken in reverse. Byte 11 is not
    // used, and the name fills bytes 12 to 31.
    SetAdlibModuleInstrument(*this, i + 1, {b(1), b(0), b(3), b(2), b(5), b(4), b(7), b(6), b(10), b(9), b(8)},
                             AdlibFieldText(module, at + 12, 20, true));
  }
  InstrumentCount = CFFInstruments;
  SampleCount = 0;

  // Only whole patterns are counted here; the orders below can raise the number.
  int32_t patterns = int32_t(std::min<size_t>((length - CFFPatternsAt) / CFFPatternSize, CFFMaxPattern + 1));
  std::vector<uint16_t> orders;
  // The first order above 36 ends the list. An order may name a pattern the image lacks, so the
  // count grows to keep that order's pattern in range.
  for (size_t i = 0; i < CFFOrderSlots && module.At(CFFOrdersAt + i) <= CFFMaxPattern; ++i) {
    orders.push_back(module.At(CFFOrdersAt + i));
    patterns = std::max(patterns, orders.back() + 1);
  }
  SetAdlibModuleOrders(*this, orders, 0);
  patterns = std::max(patterns, 1);
  SizeAdlibModulePatterns(*this, patterns, CFFRows, CFFChannels);
  for (int32_t p = 0; p < patterns; ++p) {
    // The memory is kept per channel and starts at 0 in each pattern, so a pattern converts the
    // same way wherever the orders place it.
    std::array<uint8_t, CFFChannels> remembered{};
    for (int32_t r = 0; r < CFFRows; ++r)
      for (int32_t c = 0; c < CFFChannels; ++c) {
        const size_t at = CFFPatternsAt + size_t(p) * CFFPatternSize + size_t(r) * 27 + size_t(c) * 3;
        // Cells beyond the image's end are left as they are, which lets a pattern that is cut
        // short still load its complete cells.
        if (at + 3 > length) continue;
        TEnginePatternNote cell = AdlibEmptyCell();
        const uint8_t note = module.At(at);
        // File notes 1 to 97 become 13 to 109. File value 109 is the note-off, and other values
        // leave the cell without a note.
        if (note >= 1 && note <= 97) cell.Note = uint8_t(note + 12);
        else if (note == 109) cell.Note = enNoteOff;
        CFFEffect(cell, module.At(at + 1), module.At(at + 2), remembered[size_t(c)]);
        Patterns[size_t(p)]->SetzeNote(r, c, cell);
      }
  }
  FinishAdlibSong(*this);
  return true;
}
