// TwinTeam modules (DMO): a Scream Tracker 3 song with AdLib instruments, scrambled by a
// pseudo-random generator and packed in blocks. The file is unscrambled and unpacked in memory,
// rebuilt as a standard S3M module image and read by the S3M loader; the song stays an S3M song.

#include <algorithm>
#include <array>
#include <optional>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/AdLib/LoadDMO.h"
#include "Engine/Formats/S3MRecords.h"

namespace {

using AdlibRecords::TDMOHeader;
using AdlibRecords::TDMOModuleHeader;
using AdlibRecords::TDMORandom;

constexpr size_t DMOBlockSize = 8192;
constexpr size_t DMOInstrumentsAt = TDMOModuleHeader::InstrumentsAt;
constexpr size_t DMOInstrumentSize = TDMOModuleHeader::InstrumentSize;
constexpr size_t DMOS3MInstrumentSize = 80;

size_t RoundUp16(size_t value) { return (value + 15) & ~size_t(15); }

struct TS3MImage {
  TKavoStream& Stream;
  void Byte(uint8_t value) { Stream.Write(&value, 1); }
  void Word(uint32_t value) {
    Byte(uint8_t(value));
    Byte(uint8_t(value >> 8));
  }
  void Bytes(const TAdlibReader& from, size_t at, size_t count) {
    for (size_t k = 0; k < count; ++k) Byte(from.At(at + k));
  }
  void Align() {
    while (Stream.Size() % 16 != 0) Byte(0);
  }
};

}  // namespace

namespace EngineTrack {

bool UnscrambleDMO(std::vector<uint8_t>& file) {
  if (file.size() <= 13) return false;
  auto key = TDMOHeader::Decode(TAdlibReader(file)).Generator();
  if (!key) return false;
  TDMORandom& random = *key;
  for (size_t k = TDMOHeader::KeySize; k < file.size(); ++k) file[k] ^= uint8_t(random.Next(256));
  // The format's own player clears the last two bytes too; files rely on it.
  file[file.size() - 2] = file[file.size() - 1] = 0;
  return true;
}

int32_t UnpackDMOBlock(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  size_t in = 0, out = 0;
  while (in < source.size()) {
    const uint8_t b0 = source[in];
    const size_t control = size_t(1) + ((b0 >> 6) == 0 ? 0 : (b0 >> 6) == 3 ? 2 : 1);
    if (in + control > source.size()) return -1;
    const uint8_t b1 = control > 1 ? source[in + 1] : 0, b2 = control > 2 ? source[in + 2] : 0;
    size_t copy = 0, distance = 0, literals = 0;
    switch (b0 >> 6) {
      case 0: literals = size_t(b0 & 0x3F) + 1; break;
      case 1: copy = size_t(b1 & 0x1F) + 3, distance = (size_t(b0 & 0x3F) << 3) + (b1 >> 5) + 1; break;
      case 2:
        copy = size_t((b1 >> 4) & 7) + 3, distance = (size_t(b0 & 0x3F) << 1) + (b1 >> 7) + 1;
        literals = b1 & 0x0F;
        break;
      default:
        copy = (size_t(b1 & 1) << 4) + (b2 >> 4) + 4, distance = (size_t(b0 & 0x3F) << 7) + (b1 >> 1);
        literals = b2 & 0x0F;
        break;
    }
    if (in + control + literals > source.size() || copy + literals > destination.size() - out || distance > out)
      return -1;
    // Byte by byte: a copy may read what it has just written (distance 0 rewrites the zero-filled
    // buffer's own bytes).
    for (size_t k = 0; k < copy; ++k, ++out) destination[out] = destination[out - distance];
    in += control;
    for (size_t k = 0; k < literals; ++k) destination[out++] = source[in++];
  }
  return int32_t(out);
}

std::vector<uint8_t> UnpackDMO(const std::vector<uint8_t>& file) {
  const TAdlibReader r(file);
  const size_t blocks = TDMOHeader::Decode(r).Blocks;
  constexpr size_t sizesAt = TDMOHeader::BlockSizesAt;
  if (blocks < 1 || file.size() < sizesAt + 2 * blocks) return {};
  // The blocks are checked before anything is allocated. A block's unpacked length can be at most
  // 17 times its packed data (34 bytes from a two-byte item is the most), so the module buffer
  // stays within what the file can fill; the format's own B x 8192 bytes may be far larger.
  size_t at = sizesAt + 2 * blocks, total = 0;
  for (size_t k = 0; k < blocks; ++k) {
    const size_t packed = r.U16At(sizesAt + 2 * k);
    if (packed < 2 || at + packed > file.size() || r.U16At(at) > 17 * (packed - 2)) return {};
    total += r.U16At(at);
    at += packed;
  }
  std::vector<uint8_t> module(std::min(blocks * DMOBlockSize, total), 0);
  at = sizesAt + 2 * blocks;
  size_t produced = 0;
  for (size_t k = 0; k < blocks; ++k) {
    const size_t packed = r.U16At(sizesAt + 2 * k);
    const int32_t made = UnpackDMOBlock(std::span<const uint8_t>(file).subspan(at + 2, packed - 2),
                                        std::span<uint8_t>(module).subspan(produced));
    if (made < 0 || size_t(made) != r.U16At(at)) return {};
    produced += size_t(made);
    at += packed;
  }
  module.resize(produced);
  return module;
}

bool BuildDMOImage(std::span<const uint8_t> moduleBytes, TKavoStream& image) {
  const TAdlibReader module(moduleBytes);
  const TDMOModuleHeader h = TDMOModuleHeader::Decode(module);
  const size_t orders = h.Orders, instruments = h.Instruments, patterns = h.Patterns;
  if (module.Size() < TDMOModuleHeader::Size || !module.TextAt(0, TDMOModuleHeader::Signature) || orders >= 256 || instruments > 99 || patterns < 1 ||
      patterns > 100 || DMOInstrumentsAt + DMOInstrumentSize * instruments > module.Size())
    return false;
  const auto patternLength = [&](size_t j) { return size_t(module.U16At(TDMOModuleHeader::PatternLengthsAt + 2 * j)); };

  std::vector<uint32_t> pointers;
  size_t p = RoundUp16(TDMOModuleHeader::OrdersAt + orders + 1 + 2 * instruments + 2 * patterns);
  for (size_t i = 0; i < instruments; ++i) {
    pointers.push_back(uint32_t(p / 16));
    p = RoundUp16(p + DMOS3MInstrumentSize);
  }
  for (size_t j = 0; j < patterns; ++j) {
    pointers.push_back(uint32_t(p / 16));
    p = RoundUp16(p + patternLength(j) + 2);
  }

  TS3MImage out{image};
  std::array<uint8_t, 96> header{};
  std::copy_n(h.Title.begin(), TDMOModuleHeader::TitleWidth, header.begin());
  header[28] = 0x1A;
  header[29] = 16;
  const auto word = [&](size_t at, uint32_t value) {
    header[at] = uint8_t(value);
    header[at + 1] = uint8_t(value >> 8);
  };
  word(32, uint32_t(orders + 1));
  word(34, uint32_t(instruments));
  word(36, uint32_t(patterns));
  word(40, 0x1320);
  word(42, 2);
  std::copy(S3MRecords::TS3MFileHeader::Signature.begin(), S3MRecords::TS3MFileHeader::Signature.end(),
            header.begin() + S3MRecords::TS3MFileHeader::SignatureAt);
  header[48] = 64;
  const uint32_t speed = h.Speed, tempo = h.Tempo;
  header[49] = uint8_t(speed >= 1 && speed <= 255 ? speed : 6);
  header[50] = uint8_t(tempo >= 33 && tempo <= 255 ? tempo : 125);
  header[51] = 48;
  for (size_t c = 0; c < 32; ++c) header[64 + c] = c < 9 ? uint8_t(16 + c) : 255;  // AdLib melody voices
  image.Write(header.data(), int32_t(header.size()));
  out.Bytes(module, TDMOModuleHeader::OrdersAt, orders);
  out.Byte(255);
  for (uint32_t pointer : pointers) out.Word(pointer);

  for (size_t i = 0; i < instruments; ++i) {
    const size_t at = DMOInstrumentsAt + i * DMOInstrumentSize;
    out.Align();
    std::array<uint8_t, DMOS3MInstrumentSize> s{};
    const uint8_t type = module.At(at + 34);
    s[0] = type <= 1 ? type : 2;
    for (size_t k = 0; k < 12; ++k) s[16 + k] = module.At(at + 35 + k);
    s[28] = module.At(at + 28);
    s[29] = module.At(at + 29);
    for (size_t k = 0; k < 4; ++k) s[32 + k] = module.At(at + 30 + k);
    for (size_t k = 0; k < 28; ++k) s[48 + k] = module.At(at + k);
    std::copy_n("SCRI", 4, s.begin() + 76);
    image.Write(s.data(), int32_t(s.size()));
  }
  size_t source = DMOInstrumentsAt + DMOInstrumentSize * instruments;
  for (size_t j = 0; j < patterns; ++j) {
    out.Align();
    out.Word(uint32_t(patternLength(j) + 2));
    out.Bytes(module, source, patternLength(j));
    source += patternLength(j);
  }
  return true;
}

}  // namespace EngineTrack

bool TEngineTrack::LadeDMO(TKavoStream& stream) {
  auto file = ReadAdlibFile(stream, 13, TDMOHeader::Test);
  if (!file || !EngineTrack::UnscrambleDMO(*file)) return false;
  std::vector<uint8_t> module = EngineTrack::UnpackDMO(*file);
  file.reset();
  TKavoStream image;
  if (module.empty() || !EngineTrack::BuildDMOImage(module, image)) return false;
  module = {};
  image.Seek(0);
  if (!LadeS3M(image)) return false;
  // TwinTeam's player is an AdLib player: the mixing volume of every AdLib import, which its chip
  // plays at like that of any S3M song.
  MixingVolume = AdlibMixingVolume;
  TrackerMixLevel = 1.0;
  SetLoadFileNameToQXT();
  return true;
}
