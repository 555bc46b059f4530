// id Software IMF and WLF music: 4-byte records (register, value, delay word), with or without a
// leading length word; no signature, so only files named as the format table's IMF/WLF row says
// (".imf", ".wlf") are tried.

#include <algorithm>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

namespace {
// The rates the importer assumes: 560 Hz for IMF (files made for 280 Hz play twice as fast, as in
// the peer players) and 700 Hz for WLF.
constexpr int32_t IMFRate = 560;
constexpr int32_t WLFRate = 700;
constexpr int32_t IMFRowStep = 4;
}  // namespace

bool ReadAdlibIMFStream(std::span<const uint8_t> head, int64_t fileSize, std::string_view lowerExtension,
                        TEngineOPL3Stream& out) {
  using AdlibRecords::TIMFHeader;
  const TAdlibReader r(head);
  if (!ReaderNamesExtension(&TEngineTrack::LadeAdlibIMF, lowerExtension) || !TIMFHeader::Test(r, fileSize)) return false;
  const auto header = TIMFHeader::Decode(r);
  const int64_t start = header.DataStart();
  const int64_t length = header.DataLength(fileSize);

  TEngineOPL3Stream stream;
  for (int64_t at = start; at < start + length; at += 4) {
    stream.WriteOPL(r.At(size_t(at)), r.At(size_t(at + 1)));
    stream.AddDelay(r.U16At(size_t(at + 2)));
  }
  stream.Rate = NamesExtension(TIMFHeader::WLFExtension, lowerExtension) ? WLFRate : IMFRate;
  stream.RowStep = IMFRowStep;
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeAdlibIMF(TKavoStream& stream) {
  const std::string extension = KavoUtils::LowerCase(KavoUtils::ExtractFileExt(LoadFileName));
  const int64_t size = stream.Size();
  if (!ReaderNamesExtension(&TEngineTrack::LadeAdlibIMF, extension) || size < AdlibRecords::TIMFHeader::MinimumSize)
    return false;
  std::vector<uint8_t> head(size_t(std::min(size, AdlibIMFMaxRead)));
  stream.Seek(0);
  if (stream.Read(head.data(), int32_t(head.size())) != int32_t(head.size())) return false;
  TEngineOPL3Stream opl;
  return ReadAdlibIMFStream(head, size, extension, opl) && LadeOPL3RegisterStrom(opl);
}
