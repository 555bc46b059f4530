// The shared pieces of the AdLib/OPL importers: the whole-file read of the importer frame, the
// companion files beside a song and the recording of the register stream.

#include "EngineOPL3Import.h"

#include <algorithm>

#include "EngineTrack.h"
#include "KavoStream.h"
#include "KavoUtils.h"

// Reads the whole stream from its start, wherever it stood before. A size equal to
// minimumExclusive is already refused, and a short read yields nothing rather than a partial
// buffer.
std::optional<std::vector<uint8_t>> ReadAdlibFile(TKavoStream& stream, int64_t minimumExclusive) {
  const int64_t size = stream.Size();
  if (size <= minimumExclusive || size > AdlibMaxFileSize) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.Seek(0);
  if (stream.Read(bytes.data(), int32_t(size)) != int32_t(size)) return std::nullopt;
  return bytes;
}

// Both size limits are inclusive here, unlike the lower one of ReadAdlibFile. The second name is
// tried only when the first does not exist; a first file that fails to open or has the wrong size
// ends the search.
std::optional<std::vector<uint8_t>> ReadAdlibCompanion(const std::string& firstName, const std::string& secondName,
                                                       int64_t minimum, int64_t maximum) {
  std::string name = firstName;
  if (!KavoUtils::FileExists(name)) {
    if (secondName.empty() || !KavoUtils::FileExists(secondName)) return std::nullopt;
    name = secondName;
  }
  TKavoFileStream file(name);
  if (!file.IsOpen()) return std::nullopt;
  const int64_t size = file.Size();
  if (size < minimum || size > maximum) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.Seek(0);
  // With a minimum of 0, an empty file succeeds as an empty vector, without a read.
  if (size > 0 && file.Read(bytes.data(), int32_t(size)) != int32_t(size)) return std::nullopt;
  return bytes;
}

// Builds both spellings from the first three characters of the song's name, for file systems that
// tell case apart: abcdef.sng gives abcpatch.003 and abcPATCH.003.
std::pair<std::string, std::string> SierraBankNames(const std::string& songFileName) {
  const std::string folder = KavoUtils::ExtractFilePath(songFileName);
  const std::string stem = KavoUtils::ExtractFileName(songFileName).substr(0, 3);
  return {folder + stem + "patch.003", folder + stem + "PATCH.003"};
}

std::pair<std::string, std::string> ROLBankNames(const std::string& songFileName) {
  const std::string folder = KavoUtils::ExtractFilePath(songFileName);
  return {folder + "standard.bnk", folder + "STANDARD.BNK"};
}

void TEngineOPL3Stream::WriteOPL(int32_t reg, int32_t value) {
  // Registers outside one byte and writes to a full stream are dropped silently; of the value only
  // the low eight bits are kept.
  if (reg < 0 || reg > 255 || Full()) return;
  Events.push_back({uint8_t(reg), uint8_t(value), 0});
}

// A delay belongs to the last recorded event and counts as the wait after it. Each event holds at
// most 65535 ticks, so 100000 ticks after a fresh event become 65535 on it and 34465 on an added
// filler event. Zero or negative ticks change nothing.
void TEngineOPL3Stream::AddDelay(int64_t ticks) {
  while (ticks > 0) {
    // The filler writes 0 to register 0. Adding it at 65535 keeps room at 1 or more, so the loop
    // always advances.
    if (Events.empty() || Events.back().Delay > 0xFFFE) Events.push_back({0, 0, 0});
    const int64_t room = 0xFFFF - Events.back().Delay;
    const int64_t moved = std::min(ticks, room);
    Events.back().Delay = uint16_t(Events.back().Delay + moved);
    TotalDelay += moved;
    ticks -= moved;
  }
}

void SetAdlibTracks(TEngineTrack& song, int32_t tracks) {
  song.SetTrackChannels(tracks);
  for (int32_t t = 0; t < tracks; ++t) {
    TEngineChannelSettings& settings = song.ChannelSettings[size_t(t)];
    settings.Volume = 64;
    settings.Panning = 128;
    // Voices count from one: track 0 gets voice 1.
    settings.OPL3Voice = uint8_t(t + 1);
  }
  song.InstrumentMode = true;
}

TEngineInstrument& NewAdlibInstrument(TEngineTrack& song, int32_t number) {
  auto& slot = song.Instruments[size_t(number)];
  // An existing instrument object is reused, so pointers to it stay valid while its contents are
  // replaced.
  if (!slot) slot = std::make_unique<TEngineInstrument>(number);
  slot->Clear();
  slot->GlobalVolume = 128;
  slot->OPL3Instrument = true;
  slot->OPL3VoiceMode = 0;
  slot->OPL3VoiceNumber = 0;
  slot->OPL3LeftOutput = slot->OPL3RightOutput = true;
  slot->OPL3AdlibTuning = true;
  slot->OPL3Data2 = TEngineInstrumentOPL3Data();
  return *slot;
}

// Expects the patterns to be allocated already, since null slots are passed over. Each pattern is
// emptied, sized and filled with AdlibEmptyCell, and the order plays pattern p at position p.
void LayOutAdlibPatterns(TEngineTrack& song, int32_t patterns, int32_t tracks) {
  song.PatternOrder.Clear();
  for (int32_t p = 0; p < patterns; ++p) {
    if (!song.Patterns[size_t(p)]) continue;
    TEnginePattern& pattern = *song.Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(AdlibPatternRows, tracks);
    for (int32_t r = 0; r < AdlibPatternRows; ++r)
      for (int32_t t = 0; t < tracks; ++t) pattern.SetzeNote(r, t, AdlibEmptyCell());
    song.PatternOrder.SetzePatternOrderWert(uint16_t(p), uint16_t(p));
  }
  song.TrackLength = patterns;
  song.RestartPosition = 0;
}
