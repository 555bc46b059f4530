// DOSBox register dumps ("DBRAWOPL", version 1): a header of three layouts, then commands: waits in
// milliseconds, bank selections, and register writes.

#include "EngineOPL3Import.h"
#include "EngineTrack.h"
#include "AdlibRecords.h"

namespace {
constexpr size_t DROMinimumSize = 24;
constexpr int64_t DROMaxMilliseconds = 0x400000;
constexpr uint32_t DROVersion1 = 0x10000;
constexpr int32_t DRORate = 1000;
constexpr int32_t DRORowStep = 4;

struct TDROData {
  size_t Start = 0;
  size_t Length = 0;
};

// The start and length of the command data: the first of the header layouts that fits the size.
std::optional<TDROData> DROData(const TAdlibReader& r) {
  const auto header = AdlibRecords::TDROHeader::Decode(r);
  const uint64_t l = header.LengthBytes;
  const uint64_t m = header.LengthMilliseconds;
  const uint64_t s = r.Size();
  const struct {
    uint64_t Length;
    uint64_t Start;
    bool Exact;
  } rules[] = {{l, 21, true}, {l, 24, true}, {m, 17, true}, {l, 24, false}, {l, 21, false}, {m, 17, false}};
  for (const auto& rule : rules) {
    if (rule.Length <= 2) continue;
    if (rule.Exact ? s == rule.Length + rule.Start : rule.Length + rule.Start < s)
      return TDROData{size_t(rule.Start), size_t(rule.Length)};
  }
  return std::nullopt;
}
}  // namespace

bool ReadDROStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  const TAdlibReader header(file);
  if (file.size() <= DROMinimumSize || !header.TextAt(0, "DBRAWOPL")) return false;
  // Version 2 dumps lay their commands out differently; read as version 1 they give garbage.
  if (AdlibRecords::TDROHeader::Decode(header).Version != DROVersion1) return false;
  const auto data = DROData(header);
  if (!data) return false;
  TAdlibReader r(file.subspan(data->Start, data->Length));
  TEngineOPL3Stream stream;
  bool secondBank = false;
  while (!r.AtEnd() && stream.TotalDelay <= DROMaxMilliseconds) {
    const uint8_t command = r.U8();
    if (command == 0x00) {
      if (!r.CanRead(1)) break;
      stream.AddDelay(int64_t(r.U8()) + 1);
    } else if (command == 0x01) {
      if (!r.CanRead(2)) break;
      stream.AddDelay(int64_t(r.U16()) + 1);
    } else if (command == 0x02 || command == 0x03) {
      secondBank = command == 0x03;
    } else {
      const bool escaped = command == 0x04;
      if (!r.CanRead(escaped ? 2 : 1)) break;
      const uint8_t reg = escaped ? r.U8() : command;
      const uint8_t value = r.U8();
      if (!secondBank) stream.WriteOPL(reg, value);
    }
  }
  if (stream.Events.size() < 2 || stream.TotalDelay < 1 || stream.TotalDelay > DROMaxMilliseconds) return false;
  stream.Rate = DRORate;
  stream.RowStep = DRORowStep;
  out = std::move(stream);
  return true;
}

std::string DROVersionRefusal(std::span<const uint8_t> file) {
  const TAdlibReader header(file);
  const auto fields = AdlibRecords::TDROHeader::Decode(header);
  if (file.size() < 12 || !header.TextAt(0, "DBRAWOPL") || fields.Version == DROVersion1) return {};
  // The version is two words: major, then minor (version 1 is stored as 0.1).
  const uint32_t major = fields.Major, minor = fields.Minor;
  const std::string version = minor == 0 ? std::to_string(major) : std::to_string(major) + "." + std::to_string(minor);
  return "DOSBox raw OPL version " + version + ": this version is not read (only version 1)";
}

bool TEngineTrack::LadeDRO(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, DROMinimumSize, AdlibStartsWith<"DBRAWOPL">);
  if (!file) return false;
  // A later version is named in the refusal rather than left as an unknown file.
  if (std::string why = DROVersionRefusal(*file); !why.empty()) {
    if (LoadFailureKind == TEngineLoadFailureKind::None) {
      LoadFailureKind = TEngineLoadFailureKind::Version;
      LoadFailure = std::move(why);
    }
    return false;
  }
  TEngineOPL3Stream opl;
  return ReadDROStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
