// DOSBox register dumps ("DBRAWOPL", version 1): a header of three layouts, then commands: waits in
// milliseconds, bank selections, and register writes.

#include <string>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {
// Turns a register dump into a timed list of OPL writes and hands it to the shared register-stream
// loader. LadeDRO first asks DROVersionRefusal whether the dump's version has to be refused by
// name, then ReadDROStream locates the command bytes through DROData and replays them into a
// TEngineOPL3Stream. A failure either carries a damage text, which is reported, or none, which
// leaves the file simply not recognised.
constexpr size_t DROMinimumSize = 24;
// 4194304 ms, just under 70 minutes.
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
  // The exact fits come first, since a loose fit accepts any file with bytes to spare. With a byte
  // length of 1000, a 1021-byte file starts at 21 and a 1024-byte file at 24; a 1030-byte file
  // fits nothing exactly and takes the loose 24. The sums are 64-bit, so a length near the 32-bit
  // limit cannot wrap and seem to fit.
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

bool ReadDROStream(std::span<const uint8_t> file, TEngineOPL3Stream& out, std::string* damage) {
  const TAdlibReader header(file);
  if (!header.TextAt(0, AdlibRecords::TDROHeader::Signature)) return false;
  const auto damaged = [&](std::string why) {
    if (damage != nullptr) *damage = std::move(why);
    return false;
  };
  if (file.size() <= DROMinimumSize)
    return damaged(CutWithinHeaderText(int64_t(file.size()), int64_t(DROMinimumSize) + 1));
  // Version 2 dumps lay their commands out differently; read as version 1 they give garbage.
  const auto fields = AdlibRecords::TDROHeader::Decode(header);
  // Leaves the damage text unset, so the caller does not report another version as a damaged file.
  if (fields.Version != DROVersion1) return false;
  const auto data = DROData(header);
  if (!data)
    return damaged("the lengths its header gives (" + TEngineTrack::ByteCountText(fields.LengthBytes) + ", " +
                   std::to_string(fields.LengthMilliseconds) + " ms) do not fit its " +
                   TEngineTrack::ByteCountText(int64_t(file.size())));
  TAdlibReader r(file.subspan(data->Start, data->Length));
  TEngineOPL3Stream stream;
  bool secondBank = false;
  while (!r.AtEnd() && stream.TotalDelay <= DROMaxMilliseconds) {
    const uint8_t command = r.U8();
    if (command == 0x00) {
      // A command cut off by the end of the data ends the loop, and what was read before it is
      // kept.
      if (!r.CanRead(1)) break;
      // Waits are stored less one: 0 is 1 ms and 255 is 256 ms.
      stream.AddDelay(int64_t(r.U8()) + 1);
    } else if (command == 0x01) {
      if (!r.CanRead(2)) break;
      stream.AddDelay(int64_t(r.U16()) + 1);
    } else if (command == 0x02 || command == 0x03) {
      // The selection holds until the next bank command.
      secondBank = command == 0x03;
    } else {
      // Registers 0 to 4 share their numbers with the commands, so they need the escape: 04 01 20
      // writes 0x20 to register 1, while 20 01 writes 0x01 to register 0x20.
      const bool escaped = command == 0x04;
      if (!r.CanRead(escaped ? 2 : 1)) break;
      const uint8_t reg = escaped ? r.U8() : command;
      const uint8_t value = r.U8();
      // The value is already consumed here, so a skipped second-bank write keeps the commands in
      // step.
      if (!secondBank) stream.WriteOPL(reg, value);
    }
  }
  if (stream.Events.size() < 2 || stream.TotalDelay < 1)
    return damaged("its commands play nothing (" + std::to_string(stream.Events.size()) + " register writes over " +
                   std::to_string(stream.TotalDelay) + " ms)");
  if (stream.TotalDelay > DROMaxMilliseconds)
    return damaged("its waits add up to more than " + std::to_string(DROMaxMilliseconds / 3600000) + " hours");
  stream.Rate = DRORate;
  stream.RowStep = DRORowStep;
  // Assigned only on success; a failed read leaves the caller's stream as it was.
  out = std::move(stream);
  return true;
}

std::string DROVersionRefusal(std::span<const uint8_t> file) {
  const TAdlibReader header(file);
  const auto fields = AdlibRecords::TDROHeader::Decode(header);
  // An empty result means there is nothing to refuse.
  if (file.size() < 12 || !header.TextAt(0, AdlibRecords::TDROHeader::Signature) || fields.Version == DROVersion1) return {};
  // The version is two words: major, then minor (version 1 is stored as 0.1).
  const uint32_t major = fields.Major, minor = fields.Minor;
  const std::string version = minor == 0 ? std::to_string(major) : std::to_string(major) + "." + std::to_string(minor);
  return "DOSBox raw OPL (DRO) version " + version + ": this version is not read (only version 1)";
}

bool TEngineTrack::LadeDRO(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, 7, AdlibStartsWith<AdlibRecords::TDROHeader::Signature>);
  if (!file) return false;
  // A later version is named in the refusal rather than left as an unknown file.
  if (std::string why = DROVersionRefusal(*file); !why.empty()) {
    // A failure reason recorded earlier is kept.
    if (LoadFailureKind == TEngineLoadFailureKind::None) {
      LoadFailureKind = TEngineLoadFailureKind::Version;
      LoadFailure = std::move(why);
    }
    return false;
  }
  TEngineOPL3Stream opl;
  std::string damage;
  if (!ReadDROStream(*file, opl, &damage)) return damage.empty() ? false : RefuseDamaged("DRO", damage);
  return LadeOPL3RegisterStrom(opl);
}
