// The shared pieces of the AdLib/OPL importers: the whole-file read of the importer frame, the
// companion files beside a song and the recording of the register stream.

#include "Engine/Formats/AdLib/EngineOPL3Import.h"

#include <algorithm>
#include <memory>

#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

std::string CutWithinHeaderText(int64_t size, int64_t headerSize) {
  return "cut short within its header (" + TEngineTrack::ByteCountText(size) + " of its " +
         TEngineTrack::ByteCountText(headerSize) + ")";
}

// Returns a copy of the whole file, or nothing if the size is not above minimumExclusive, exceeds
// AdlibMaxFileSize, the signature test refuses it or a read comes up short. The test gets at most
// the first AdlibSignatureBytes bytes along with the full size, so a file of another format is
// turned away before all of it is copied.
std::optional<std::vector<uint8_t>> ReadAdlibFile(TKavoStream& stream, int64_t minimumExclusive,
                                                  TAdlibSignatureTest signature) {
  const int64_t size = stream.Size();
  if (size <= minimumExclusive || size > AdlibMaxFileSize) return std::nullopt;
  // A stream in memory is read in place; a file stream gives its start through a small buffer.
  const uint8_t* memory = stream.Data() != nullptr && stream.Capacity() >= size ? stream.Data() : nullptr;
  if (signature != nullptr) {
    const size_t startSize = std::min<size_t>(static_cast<size_t>(size), AdlibSignatureBytes);
    if (memory != nullptr) {
      if (!signature(TAdlibReader(std::span<const uint8_t>(memory, startSize)), size)) return std::nullopt;
    } else {
      std::vector<uint8_t> start(startSize);
      stream.Seek(0);
      if (stream.Read(start.data(), int32_t(startSize)) != int32_t(startSize)) return std::nullopt;
      if (!signature(TAdlibReader(start), size)) return std::nullopt;
    }
  }
  if (memory != nullptr) {
    // As the read below leaves it: at the end.
    stream.Seek(size);
    return std::vector<uint8_t>(memory, memory + size);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The signature check may have left the position behind the file's start, so the full read has
  // to rewind.
  stream.Seek(0);
  if (stream.Read(bytes.data(), int32_t(size)) != int32_t(size)) return std::nullopt;
  return bytes;
}

// The reason put into problem is the end of a sentence, such as "is missing beside it"; the caller
// supplies the subject. The second name is tried only when the first does not exist, not when the
// first cannot be opened or has the wrong size.
std::optional<std::vector<uint8_t>> ReadAdlibCompanion(const std::string& firstName, const std::string& secondName,
                                                       int64_t minimum, int64_t maximum, std::string* problem) {
  const auto fail = [problem](std::string why) -> std::optional<std::vector<uint8_t>> {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  std::string name = firstName;
  if (!KavoUtils::FileExists(name)) {
    if (secondName.empty() || !KavoUtils::FileExists(secondName)) return fail("is missing beside it");
    name = secondName;
  }
  TKavoFileStream file(name);
  if (!file.IsOpen()) return fail("cannot be read");
  const int64_t size = file.Size();
  // Both limits are allowed sizes. Equal limits demand one exact size, and the message then names
  // a single figure instead of a range.
  if (size < minimum || size > maximum)
    return fail("has " + TEngineTrack::ByteCountText(size) + ", not the " +
                (minimum == maximum ? TEngineTrack::ByteCountText(minimum)
                                    : TEngineTrack::ByteCountText(minimum) + " to " + TEngineTrack::ByteCountText(maximum)) +
                " of its instruments");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.Seek(0);
  // With a minimum of 0 an empty file is accepted and gives an empty vector, which differs from
  // the empty optional of a failure.
  if (size > 0 && file.Read(bytes.data(), int32_t(size)) != int32_t(size)) return fail("cannot be read");
  return bytes;
}

// The bank shares the first three characters of the song's file name: "abc01.sci" leads to
// "abcpatch.003" in the same folder. The second spelling serves file systems that tell capitals
// from small letters.
std::pair<std::string, std::string> SierraBankNames(const std::string& songFileName) {
  const std::string folder = KavoUtils::ExtractFilePath(songFileName);
  const std::string stem = KavoUtils::ExtractFileName(songFileName).substr(0, 3);
  return {folder + stem + "patch.003", folder + stem + "PATCH.003"};
}

std::pair<std::string, std::string> ROLBankNames(const std::string& songFileName) {
  const std::string folder = KavoUtils::ExtractFilePath(songFileName);
  return {folder + "standard.bnk", folder + "STANDARD.BNK"};
}

// Registers outside 0..255 and writes after Full() turns true are dropped silently; of the value
// only the low byte is kept. The event starts with delay 0, which AddDelay raises afterwards.
void TEngineOPL3Stream::WriteOPL(int32_t reg, int32_t value) {
  if (reg < 0 || reg > 255 || Full()) return;
  Events.push_back({uint8_t(reg), uint8_t(value), 0});
}

// A delay belongs to the event before it and holds at most 65,535 ticks. 70,000 ticks after a
// fresh event put 65,535 on it and 4,465 on a filler event that writes 0 to register 0. A filler
// also carries a delay that comes before the first write. Zero or negative ticks change nothing.
void TEngineOPL3Stream::AddDelay(int64_t ticks) {
  while (ticks > 0) {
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
    settings.OPL3Voice = uint8_t(t + 1);
  }
  song.InstrumentMode = true;
}

// Reuses the instrument in the slot or creates one, and the song keeps ownership. The number is
// not checked, so it must lie within the song's instrument slots. The settings have to follow
// Clear, and the caller still has to fill OPL3Data.
TEngineInstrument& NewAdlibInstrument(TEngineTrack& song, int32_t number) {
  auto& slot = song.Instruments[size_t(number)];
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

// Lays out only patterns that exist already and plays them in the order of their numbers;
// NewAdlibPattern is the one that creates them.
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

// Has to run before tracks, instruments, patterns and texts are set, because it clears the song.
// Each initial value is set together with its current one, so that both start out the same.
void BeginAdlibSong(TEngineTrack& song, int32_t speed, int32_t bpm, int32_t bpmFraction) {
  song.Clear();
  song.TrackType = ettQXT;
  song.Name.clear();
  song.Message.clear();
  song.MinimalBPM = 1;
  song.MaximalBPM = 65535;
  song.MinimalBPMFraction = 0;
  song.MaximalBPMFraction = 65535;
  song.InitialSpeed = song.Speed = speed;
  song.InitialBPM = song.BPM = bpm;
  song.InitialBPMFraction = song.BPMFraction = bpmFraction;
  song.InitialTempoRowsPerBeat = song.TempoRowsPerBeat = 0;
  song.InitialGlobalVolume = song.GlobalVolume = 256;
  song.MixingVolume = AdlibMixingVolume;
  song.Stereo = true;
  // The chip songs' ticks are periods of a timer, not whole samples of a mixer; the set counts as
  // the file's, so that the load does not put the native song's defaults in its place.
  song.PlayBehaviour.SetChipTimerTicks(true);
  song.PlayBehaviourLoaded = true;
}

// The row counts through the whole song, so it is split into a pattern and a row within it; this
// fits the straight order of LayOutAdlibPatterns. The jump back to order 0 goes into the first
// track whose effect is free at that row. Effects already there stay, and if all the tracks have
// one, no jump is written.
void EndAdlibSongAtRow(TEngineTrack& song, int64_t row, int32_t tracks) {
  if (row < 0 || row / AdlibPatternRows >= song.TrackLength) return;
  TEnginePattern* pattern = song.Patterns[size_t(row / AdlibPatternRows)].get();
  const int32_t at = int32_t(row % AdlibPatternRows);
  for (int32_t t = 0; pattern != nullptr && t < tracks; ++t) {
    TEnginePatternNote cell = pattern->HoleNote(at, t);
    if (cell.Effect != 0) continue;
    cell.Effect = eePatternJump;
    cell.EffectParameter = 0;
    pattern->SetzeNote(at, t, cell);
    return;
  }
}

void FinishAdlibSong(TEngineTrack& song) {
  song.TrackType = ettQXT;
  song.MinimalPeriod = 112;
  song.MaximalPeriod = 13696;
  song.SetLoadFileNameToQXT();
  song.EffectLetterSet = eelsQXT;
  song.AktualisiereDaten();
}

std::string AdlibText(const TAdlibReader& file, size_t position, size_t width) {
  std::string text;
  // The file's end is tested before At is called. A field without a closing 0 gives its full
  // width, and the bytes are taken over unchanged.
  for (size_t i = 0; i < width && position + i < file.Size() && file.At(position + i) != 0; ++i)
    text.push_back(char(file.At(position + i)));
  return text;
}

bool IsXADFormat(const TAdlibReader& file, TXADFormat format) {
  return AdlibRecords::TXADHeader::Test(file, uint16_t(format));
}

void SetXADSong(TEngineTrack& song, const TAdlibReader& file, int32_t tracks, int32_t speed, int32_t bpm) {
  BeginAdlibSong(song, speed, bpm, 0);
  // The texts can only be set after BeginAdlibSong, which empties the name. The name takes bytes 4
  // to 39 and the author bytes 40 to 75.
  song.Name = AdlibText(file, 4, 36);
  song.Author = AdlibText(file, 40, 36);
  song.VolumeModel = 1;
  song.StartInstrumentFromTrack = true;
  song.StartInstrumentIsFirst = false;
  SetAdlibTracks(song, tracks);
}

// The registers come by value, so the masking below leaves the caller's array as it was.
TEngineInstrument& NewXADInstrument(TEngineTrack& song, int32_t number, std::array<uint8_t, 12> registers) {
  TEngineInstrument& slot = NewAdlibInstrument(song, number);
  // The XAD players drive an OPL2, which reads two bits of a waveform byte; our chip runs in OPL3
  // mode, where a third bit set in the file would choose another waveform.
  registers[8] &= 3;
  registers[9] &= 3;
  registers[10] &= 15;
  registers[11] = 0;
  slot.OPL3Data.Registers = registers;
  // The low six bits of byte 3 lower the level, so the volume is their complement: 0x4A has 10
  // there and gives 53, while 63 gives silence at 0.
  slot.OPL3Volume = uint8_t(63 - (registers[3] & 63));
  return slot;
}

// Answers null for a number outside the song's pattern range, so the caller has to test the
// result. The song owns the pattern. An existing one is emptied and used again, and the order list
// is left to SetAdlibOrders.
TEnginePattern* NewAdlibPattern(TEngineTrack& song, int32_t number, int32_t rows, int32_t tracks) {
  if (number < 0 || number >= TrackSongPatterns) return nullptr;
  auto& slot = song.Patterns[size_t(number)];
  if (!slot) slot = std::make_unique<TEnginePattern>(number, nullptr);
  TEnginePattern& pattern = *slot;
  pattern.Clear();
  pattern.Vergroessern(rows, tracks);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t t = 0; t < tracks; ++t) pattern.SetzeNote(r, t, AdlibEmptyCell());
  return &pattern;
}

void SetAdlibOrders(TEngineTrack& song, std::span<const uint16_t> orders, int32_t restart) {
  song.PatternOrder.Clear();
  for (size_t i = 0; i < orders.size(); ++i) song.PatternOrder.SetzePatternOrderWert(uint16_t(i), orders[i]);
  song.TrackLength = int32_t(orders.size());
  // A restart outside the list falls back to the first order: with five orders 4 is kept, while 5
  // and -1 become 0.
  song.RestartPosition = restart >= 0 && size_t(restart) < orders.size() ? restart : 0;
}
