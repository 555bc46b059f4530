// AdLib Tracker II modules: A2M (format versions 1..14) and A2T (version 11). The header names the
// lengths of packed blocks that follow it back to back: the song data, then blocks of 8 (or 16)
// patterns. Each block is read with its own seek and read and unpacked by the unpacker of the
// format version; the song data gives the song's settings, instruments, macros and tables, the
// pattern blocks the patterns (EngineA2Import.cpp).

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/Formats/AdLib/EngineA2Import.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

namespace {

constexpr size_t A2MHeaderSize = AdlibRecords::TA2MHeader::Size;
constexpr size_t A2THeaderSize = 134;
constexpr size_t A2SongDataCapacity = 1138338;
constexpr size_t A2OldSongDataSize = 11717;  // 11,716 without the song flags
constexpr size_t A2OldPatternBlockSize = 36864;
constexpr int32_t A2MaxTracks = 20;
// The tracker's tempo is a byte of ticks a second. Version 14's adjustment moves it within that
// range: a damaged one (tens of thousands) would tick the song at the output rate, every tick
// running the macros of every track as often as the macro speed-up says.
constexpr int32_t A2MaxTempo = 255;

// Offsets in the song data of versions 9..14.
constexpr size_t SongNameAt = 0, ComposerAt = 43, InstrumentNamesAt = 86, InstrumentsAt = 11051,
                 MacrosAt = 14621, TablesAt = 991526, OrdersAt = 1124381, TempoAt = 1124509, SpeedAt = 1124510,
                 FlagsAt = 1124511, PatternLengthAt = 1124512, TracksAt = 1124514, MacroSpeedupAt = 1124515,
                 FourOpAt = 1124517, LockBytesAt = 1124518, ColumnSwitchesAt = 1130042, TempoAdjustAt = 1138336;
// Version 14's rows per beat (at 1138335) only feed the tracker's display of the tempo in BPM: its
// timer runs at the tempo in hertz whatever they are, so they are read over.
constexpr size_t InstrumentNameSize = 43;

// The song data's size by format version 9..14.
constexpr std::array<size_t, 6> A2SongDataSizes{1124517, 1124538, 1137182, 1138335, 1138335, 1138338};

// Offsets in the old song data of versions 1..8.
constexpr size_t OldInstrumentNamesAt = 86, OldInstrumentNameSize = 33, OldInstrumentsAt = 8336, OldOrdersAt = 11586,
                 OldTempoAt = 11714, OldSpeedAt = 11715, OldFlagsAt = 11716;
constexpr int32_t OldInstrumentCount = 250;

// Track t plays on this chip voice (−1: none); the rhythm table when the song plays drums.
constexpr std::array<int32_t, 20> OPL3AdlibTrackerVoiceTable{3, 0, 4, 1, 5, 2, 6, 7, 8, 12,
                                                             9, 13, 10, 14, 11, 15, 16, 17, -1, -1};
constexpr std::array<int32_t, 20> OPL3AdlibTrackerRhythmVoiceTable{3, 0, 4, 1, 5, 2, 15, 16, 17, 12,
                                                                   9, 13, 10, 14, 11, 6, 7, 8, 8, 7};

// Song flag bits.
enum : uint8_t {
  A2FlagSpeedUpdate = 1,
  A2FlagVolumeLock = 2,
  A2FlagPeakLock = 4,
  A2FlagDeepTremolo = 8,
  A2FlagDeepVibrato = 16,
  A2FlagPanningLock = 32,
  A2FlagRhythm = 64,
  A2FlagLevelScaling = 128,
};

TA2Unpacker UnpackerOfVersion(int32_t version) {
  switch (version) {
    case 1: case 5: return EngineTrack::SixpackUnpack;
    case 2: case 6: return EngineTrack::LzwUnpack;
    case 3: case 7: return EngineTrack::LzssUnpack;
    case 4: case 8: return A2StoredBlock;
    case 9: case 10: case 11: return EngineTrack::ApackUnpack;
    case 12: case 13: case 14: return EngineTrack::LzhUnpack;
    default: return nullptr;
  }
}

// The bytes of one block; nothing when its length is below 1, it ends beyond the file or the read
// comes up short.
std::optional<std::vector<uint8_t>> ReadBlock(TKavoStream& stream, int64_t at, int64_t length) {
  if (length < 1 || at < 0 || at + length > stream.Size() || length > INT32_MAX) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  stream.Seek(at);
  if (stream.Read(bytes.data(), int32_t(length)) != int32_t(length)) return std::nullopt;
  return bytes;
}

// Why the song data of `length` bytes after a header of `at` bytes cannot be read (ReadBlock's
// refusals, told), for a file of `fileSize` bytes.
std::string SongDataDamage(int64_t at, int64_t length, int64_t fileSize) {
  if (length < 1) return "its header gives its song data a length of " + TEngineTrack::ByteCountText(length);
  return "cut short within its song data (" + TEngineTrack::ByteCountText(std::max<int64_t>(fileSize - at, 0)) +
         " of the " + TEngineTrack::ByteCountText(length) + " its header gives)";
}

constexpr const char* SongDataCorrupt = "its song data do not unpack (the packed data are corrupt)";

// Unpacks a block into a zeroed buffer of the given capacity; answers the bytes written.
int32_t UnpackBlock(TA2Unpacker unpack, const std::vector<uint8_t>& packed, std::vector<uint8_t>& into, size_t capacity) {
  into.assign(capacity, 0);
  return unpack(packed.data(), int32_t(packed.size()), into.data(), int32_t(capacity));
}

struct TA2Timing {
  int32_t Tempo = 0;
  int32_t Speed = 0;
};

// The song set-up all three loaders share: timing, volumes, limits and the FM options that
// reproduce the tracker's player.
void SetUpA2Song(TEngineTrack& song, const TA2Timing& timing) {
  song.MinimalBPM = 1;
  song.MaximalBPM = 65535;
  song.MinimalBPMFraction = 0;
  song.MaximalBPMFraction = 0;
  const int32_t tempo = timing.Tempo < 1 ? 50 : std::min(timing.Tempo, A2MaxTempo);
  song.InitialSpeed = song.Speed = timing.Speed == 0 ? 6 : timing.Speed;
  song.InitialBPM = song.BPM = tempo * 5 / 2;
  song.InitialBPMFraction = song.BPMFraction = (tempo * 5) % 2 != 0 ? 0x8000 : 0;
  song.InitialTempoRowsPerBeat = song.TempoRowsPerBeat = 0;  // a tick lasts a period of the tempo
  // A tick is a period of the tracker's timer, its fraction of a sample kept: an odd tempo's half
  // BPM counts (tempo 1 lasts a second, not 2.5 / 2), as for every chip song. The set counts as
  // the file's, so that the load does not put the native song's defaults in its place.
  song.PlayBehaviour.SetChipTimerTicks(true);
  song.PlayBehaviourLoaded = true;
  song.InitialGlobalVolume = song.GlobalVolume = 256;
  song.MixingVolume = AdlibMixingVolume;
  song.Stereo = true;
  song.InstrumentMode = true;
  song.OPL3NoteCut = false;
  song.StartInstrumentFromTrack = true;
  song.InitialNoteSelect = song.NoteSelect = 1;
  song.EffectTiming = 1;
  song.EmptyInstrumentMutesVolume = true;
  song.ArpeggioRunsOn = true;
  song.VolumeModel = 1;
}

void SetA2Flags(TEngineTrack& song, uint8_t flags, bool withFlagBits) {
  const bool on = withFlagBits;
  song.InitialDeepTremolo = song.DeepTremolo = on && (flags & A2FlagDeepTremolo) != 0;
  song.InitialDeepVibrato = song.DeepVibrato = on && (flags & A2FlagDeepVibrato) != 0;
  song.InitialRhythmMode = song.RhythmMode = on && (flags & A2FlagRhythm) != 0;
  song.FMLevelScaling = on && (flags & A2FlagLevelScaling) != 0;
  song.FMPanningLock = on && (flags & A2FlagPanningLock) != 0 ? 1 : 0;
}

// The masks and per-track settings that the 20 track lock bytes give.
struct TA2LockBytes {
  std::array<uint8_t, 20> Bytes{};
  bool Present = false;
};

void ApplyLockBytes(TEngineTrack& song, const TA2LockBytes& locks, uint8_t flags, bool peakAndSlideTypes) {
  song.VolumeLockMask = song.FourOpVolumeMask = song.PeakLockMask = 0;
  song.VolumeSlideTypeOfTrack = {};
  if (!locks.Present) return;
  for (size_t t = 0; t < 20; ++t) {
    const uint8_t b = locks.Bytes[t];
    if (peakAndSlideTypes) song.VolumeSlideTypeOfTrack[t] = uint8_t((b >> 2) & 3);
    if ((flags & A2FlagVolumeLock) != 0 && (b & 0x10) != 0) song.VolumeLockMask |= 1u << t;
    if (peakAndSlideTypes && (flags & A2FlagPeakLock) != 0 && (b & 0x20) != 0) song.PeakLockMask |= 1u << t;
    if ((b & 0x40) != 0) song.FourOpVolumeMask |= 1u << t;
  }
}

void SetA2Tracks(TEngineTrack& song, int32_t tracks, const TA2LockBytes& locks) {
  SetAdlibTracks(song, tracks);
  song.TrackChannelCount = tracks;
  const auto& voices = song.RhythmMode ? OPL3AdlibTrackerRhythmVoiceTable : OPL3AdlibTrackerVoiceTable;
  for (int32_t t = 0; t < tracks; ++t) {
    TEngineChannelSettings& settings = song.ChannelSettings[size_t(t)];
    settings.OPL3Voice = uint8_t(voices[size_t(t)] + 1);
    if (song.FMPanningLock != 0 && locks.Present) {
      const int32_t kind = locks.Bytes[size_t(t)] & 3;
      settings.Panning = kind == 1 ? 0 : kind == 2 ? 255 : 128;
    }
  }
}

void SetMacroSpeedup(TEngineTrack& song, int32_t speedup) {
  song.InitialMacroSpeedup = song.MacroSpeedup = std::clamp(speedup, 1, 255);
  song.SetOPL3VibTremTable(0);
}

// The order list: a byte of 128 and above sets the restart order and ends it, above 239 ends it.
void ReadA2Orders(TEngineTrack& song, const TAdlibReader& data, size_t at) {
  song.PatternOrder.Clear();
  int32_t length = 0;
  song.RestartPosition = 0;
  for (size_t k = 0; k < 128; ++k) {
    const uint8_t b = data.At(at + k);
    if (b >= 128) {
      song.RestartPosition = b - 128;
      break;
    }
    if (b > 239) break;
    song.PatternOrder.SetzePatternOrderWert(uint16_t(length++), b);
  }
  if (length == 0) song.PatternOrder.SetzePatternOrderWert(0, 0), length = 1;
  song.TrackLength = length;
  if (song.RestartPosition >= length) song.RestartPosition = 0;
}

void FinishA2Song(TEngineTrack& song, int32_t patterns) {
  song.PatternCount = patterns;
  song.MinimalPeriod = 96;
  song.MaximalPeriod = 54784;
  song.TrackType = ettQXT;
  song.EffectLetterSet = eelsQXT;
  song.SetLoadFileNameToQXT();
  song.AktualisiereDaten();
}

int32_t ClampedRows(int32_t rows) { return rows >= 1 && rows <= 256 ? rows : 64; }
int32_t ClampedTracks(int32_t tracks) { return tracks >= 1 && tracks <= A2MaxTracks ? tracks : A2MaxTracks; }

// Walks the pattern blocks from `at`; each unpacked block goes to `import` with its index (0-based)
// and valid length. The walk ends at the first block that is missing, does not fit or reads short.
template <class Length, class Import>
void WalkPatternBlocks(TKavoStream& stream, int64_t at, int32_t blocks, Length lengthOf, TA2Unpacker unpack,
                       size_t capacity, Import import) {
  std::vector<uint8_t> unpacked;
  for (int32_t k = 0; k < blocks; ++k) {
    const int64_t length = lengthOf(k);
    const auto packed = ReadBlock(stream, at, length);
    if (!packed) break;
    at += length;
    const int32_t written = UnpackBlock(unpack, *packed, unpacked, capacity);
    import(k, TAdlibReader(unpacked), size_t(std::max(0, written)));
  }
}

}  // namespace

bool TEngineTrack::LadeA2M(TKavoStream& stream) {
  std::array<uint8_t, A2MHeaderSize> header{};
  stream.Seek(0);
  const int32_t got = std::max(stream.Read(header.data(), int32_t(header.size())), 0);
  const TAdlibReader h(header);
  if (!TAdlibReader(std::span<const uint8_t>(header.data(), size_t(got))).TextAt(0, AdlibRecords::TA2MHeader::Signature)) return false;
  // The signature names the format: what follows is damage, said as such.
  if (stream.Size() <= int64_t(A2MHeaderSize))
    return RefuseDamaged("A2M", "cut short: " + ByteCountText(stream.Size()) + ", too few to hold a song (at least " +
                                    ByteCountText(int64_t(A2MHeaderSize) + 1) + ")");
  const AdlibRecords::TA2MHeader fields = AdlibRecords::TA2MHeader::Decode(h);
  const int32_t version = fields.Version;
  if (version >= 1 && version <= 8) return LadeA2MOld(stream, version);
  if (version < 9 || version > 14) return RefuseVersion("A2M", std::to_string(version));
  const TA2Unpacker unpack = UnpackerOfVersion(version);

  const int64_t songLength = int32_t(fields.SongLength);
  const auto packedSong = ReadBlock(stream, int64_t(A2MHeaderSize), songLength);
  if (!packedSong) return RefuseDamaged("A2M", SongDataDamage(int64_t(A2MHeaderSize), songLength, stream.Size()));
  std::vector<uint8_t> songData;
  if (UnpackBlock(unpack, *packedSong, songData, A2SongDataCapacity) <= 0) return RefuseDamaged("A2M", SongDataCorrupt);
  // The song data has the size of its version whatever the unpacker answered.
  songData.resize(A2SongDataSizes[size_t(version - 9)]);
  const TAdlibReader d(songData);
  const auto covers = [&](size_t at, size_t size) { return at + size <= songData.size(); };

  Clear();
  Name = A2ReadPascalString(d, SongNameAt);
  Author = A2ReadPascalString(d, ComposerAt);
  Message.clear();
  TA2Timing timing{d.At(TempoAt), d.At(SpeedAt)};
  if (version == 14) timing.Tempo += int16_t(d.U16At(TempoAdjustAt));
  SetUpA2Song(*this, timing);
  SampleCount = 0;
  InstrumentCount = 255;

  const int32_t rows = ClampedRows(d.U16At(PatternLengthAt));
  const int32_t tracks = ClampedTracks(d.At(TracksAt));
  const uint8_t flags = d.At(FlagsAt);
  SetA2Flags(*this, flags, true);
  if (tracks > 18) InitialRhythmMode = RhythmMode = true;
  SpeedUpdate = (flags & A2FlagSpeedUpdate) != 0;
  FourOpMask = 0;
  TA2LockBytes locks;
  if (covers(LockBytesAt, 20)) {
    FourOpMask = d.At(FourOpAt) & 0x3F;
    locks.Present = true;
    for (size_t t = 0; t < 20; ++t) locks.Bytes[t] = d.At(LockBytesAt + t);
  }
  ApplyLockBytes(*this, locks, flags, true);
  SetA2Tracks(*this, tracks, locks);
  SetMacroSpeedup(*this, d.U16At(MacroSpeedupAt));

  for (int32_t i = 1; i <= 255; ++i) {
    TEngineInstrument& ins = NewAdlibInstrument(*this, i);
    ins.Name = A2ReadPascalString(d, InstrumentNamesAt + size_t(i - 1) * InstrumentNameSize);
    A2ImportInstrument(*this, i, d, InstrumentsAt + size_t(i - 1) * A2InstrumentRecordSize);
    A2ImportMacro(*this, i, d, MacrosAt + size_t(i - 1) * A2MacroSize);
    if (version >= 11) ins.OPL3MacroColumns = A2MacroColumnMask(d, ColumnSwitchesAt + size_t(i - 1) * A2MacroColumnCount);
  }
  A2ImportMacroTables(*this, d, TablesAt, 255);
  ReadA2Orders(*this, d, OrdersAt);

  const int32_t patterns = std::max<int32_t>(fields.Patterns, 1);
  const int32_t blocks = std::min((patterns - 1) / A2PatternsPerBlock + 1, 16);
  WalkPatternBlocks(
      stream, int64_t(A2MHeaderSize) + songLength, blocks, [&](int32_t k) { return int64_t(int32_t(AdlibRecords::TA2MHeader::BlockLength(h, fields.Version, size_t(k)))); },
      unpack, A2PatternBlockSize, [&](int32_t k, const TAdlibReader& block, size_t valid) {
        const int32_t first = k * A2PatternsPerBlock;
        A2ImportPatterns(*this, block, valid, first, std::min(patterns - first, A2PatternsPerBlock), tracks, rows);
      });
  FinishA2Song(*this, patterns);
  return true;
}

bool TEngineTrack::LadeA2MOld(TKavoStream& stream, int32_t version) {
  const bool oldest = version <= 4;
  const size_t headerSize = oldest ? 26 : 34;
  const int32_t blocksInHeader = oldest ? 4 : 8;
  if (stream.Size() <= int64_t(headerSize)) return false;
  std::array<uint8_t, 34> header{};
  stream.Seek(0);
  if (stream.Read(header.data(), int32_t(headerSize)) != int32_t(headerSize)) return false;
  const TAdlibReader h(std::span<const uint8_t>(header.data(), headerSize));
  const TA2Unpacker unpack = UnpackerOfVersion(version);

  const AdlibRecords::TA2MHeader fields = AdlibRecords::TA2MHeader::Decode(h);
  const int64_t songLength = fields.SongLength;
  const auto packedSong = ReadBlock(stream, int64_t(headerSize), songLength);
  if (!packedSong) return RefuseDamaged("A2M", SongDataDamage(int64_t(headerSize), songLength, stream.Size()));
  std::vector<uint8_t> songData;
  const int32_t written = UnpackBlock(unpack, *packedSong, songData, A2OldSongDataSize);
  if (written != int32_t(A2OldSongDataSize) && written != int32_t(A2OldSongDataSize) - 1)
    return RefuseDamaged("A2M", written <= 0 ? std::string(SongDataCorrupt)
                                             : "its song data unpack to " + ByteCountText(written) + ", not the " +
                                                   ByteCountText(int64_t(A2OldSongDataSize)) + " of its version");
  const bool withFlags = written == int32_t(A2OldSongDataSize);
  const TAdlibReader d(songData);

  Clear();
  Name = A2ReadPascalString(d, SongNameAt);
  Author = A2ReadPascalString(d, ComposerAt);
  Message.clear();
  SetUpA2Song(*this, {d.At(OldTempoAt), d.At(OldSpeedAt)});
  SampleCount = 0;
  InstrumentCount = OldInstrumentCount;
  const uint8_t flags = withFlags ? d.At(OldFlagsAt) : 0;
  SetA2Flags(*this, flags, withFlags);
  ApplyLockBytes(*this, TA2LockBytes{}, 0, false);
  const int32_t tracks = oldest ? 9 : 18;
  SetA2Tracks(*this, tracks, TA2LockBytes{});

  for (int32_t i = 1; i <= OldInstrumentCount; ++i) {
    TEngineInstrument& ins = NewAdlibInstrument(*this, i);
    ins.Name = A2ReadPascalString(d, OldInstrumentNamesAt + size_t(i - 1) * OldInstrumentNameSize);
    // The 13-byte record, extended by a zero percussion byte.
    std::array<uint8_t, A2InstrumentRecordSize> record{};
    for (size_t b = 0; b < A2OldInstrumentRecordSize; ++b)
      record[b] = d.At(OldInstrumentsAt + size_t(i - 1) * A2OldInstrumentRecordSize + b);
    A2ImportInstrument(*this, i, TAdlibReader(record), 0);
  }
  ReadA2Orders(*this, d, OldOrdersAt);

  const int32_t perBlock = oldest ? 16 : 8;
  const int32_t patterns = std::max<int32_t>(fields.Patterns, 1);
  const int32_t blocks = std::min((patterns - 1) / perBlock + 1, blocksInHeader);
  WalkPatternBlocks(
      stream, int64_t(headerSize) + songLength, blocks, [&](int32_t k) { return int64_t(AdlibRecords::TA2MHeader::BlockLength(h, fields.Version, size_t(k))); },
      unpack, A2OldPatternBlockSize, [&](int32_t k, const TAdlibReader& block, size_t valid) {
        const int32_t first = k * perBlock;
        A2ImportOldPatterns(*this, block, valid, first, std::min(patterns - first, perBlock), tracks, oldest);
      });
  FinishA2Song(*this, patterns);
  return true;
}

bool TEngineTrack::LadeA2T(TKavoStream& stream) {
  if (stream.Size() <= int64_t(A2THeaderSize)) return false;
  std::array<uint8_t, A2THeaderSize> header{};
  stream.Seek(0);
  if (stream.Read(header.data(), int32_t(header.size())) != int32_t(header.size())) return false;
  const TAdlibReader h(header);
  using AdlibRecords::TA2THeader;
  const TA2THeader fields = TA2THeader::Decode(h);
  if (!h.TextAt(0, AdlibRecords::TA2THeader::Signature) || fields.Version != 11) return false;

  Clear();
  Name.clear();
  Author.clear();
  Message.clear();
  SetUpA2Song(*this, {fields.Tempo, fields.Speed});
  SampleCount = 0;
  const int32_t rows = ClampedRows(fields.Rows);
  const int32_t tracks = ClampedTracks(fields.Tracks);
  const uint8_t flags = fields.Flags;
  SetA2Flags(*this, flags, true);
  if (tracks > 18) InitialRhythmMode = RhythmMode = true;
  FourOpMask = fields.FourOpFlags & 0x3F;
  TA2LockBytes locks;
  locks.Present = true;
  for (size_t t = 0; t < TA2THeader::LockCount; ++t) locks.Bytes[t] = fields.Locks[t];
  ApplyLockBytes(*this, locks, flags & A2FlagVolumeLock, false);
  SetA2Tracks(*this, tracks, locks);
  SetMacroSpeedup(*this, fields.MacroSpeedup);

  // The five song blocks: instrument records, macros, tables, macro-column switches, orders. A
  // block that is missing or does not fit is skipped; the next one still starts after it.
  constexpr std::array<size_t, 5> capacities{255 * A2InstrumentRecordSize, 255 * A2MacroSize, 255 * A2TablePairSize,
                                             255 * A2MacroColumnCount, 128};
  std::array<std::vector<uint8_t>, 5> blocks;
  std::array<size_t, 5> valid{};
  int64_t at = int64_t(A2THeaderSize);
  for (size_t b = 0; b < blocks.size(); ++b) {
    const int64_t length = int32_t(TA2THeader::BlockLength(h, b));
    if (const auto packed = ReadBlock(stream, at, length))
      valid[b] = size_t(std::max(0, UnpackBlock(EngineTrack::ApackUnpack, *packed, blocks[b], capacities[b])));
    else
      blocks[b].assign(capacities[b], 0);
    at += length;
  }
  const int32_t instruments = int32_t(std::min<size_t>(valid[0] / A2InstrumentRecordSize, 255));
  for (int32_t i = 1; i <= instruments; ++i) {
    NewAdlibInstrument(*this, i);
    A2ImportInstrument(*this, i, TAdlibReader(blocks[0]), size_t(i - 1) * A2InstrumentRecordSize);
  }
  InstrumentCount = std::max(instruments, 1);
  const int32_t macros = std::min(int32_t(valid[1] / A2MacroSize), instruments);
  for (int32_t i = 1; i <= macros; ++i) A2ImportMacro(*this, i, TAdlibReader(blocks[1]), size_t(i - 1) * A2MacroSize);
  A2ImportMacroTables(*this, TAdlibReader(blocks[2]), 0, int32_t(valid[2] / A2TablePairSize));
  const int32_t switches = std::min(int32_t(valid[3] / A2MacroColumnCount), instruments);
  for (int32_t i = 1; i <= switches; ++i)
    Instruments[size_t(i)]->OPL3MacroColumns = A2MacroColumnMask(TAdlibReader(blocks[3]), size_t(i - 1) * A2MacroColumnCount);
  ReadA2Orders(*this, TAdlibReader(blocks[4]), 0);

  const int32_t patterns = std::max<int32_t>(fields.Patterns, 1);
  const int32_t patternBlocks = std::min((patterns - 1) / A2PatternsPerBlock + 1, 16);
  WalkPatternBlocks(
      stream, at, patternBlocks, [&](int32_t k) { return int64_t(int32_t(TA2THeader::PatternBlockLength(h, size_t(k)))); },
      EngineTrack::ApackUnpack, A2PatternBlockSize, [&](int32_t k, const TAdlibReader& block, size_t validLength) {
        const int32_t first = k * A2PatternsPerBlock;
        A2ImportPatterns(*this, block, validLength, first, std::min(patterns - first, A2PatternsPerBlock), tracks, rows);
      });
  FinishA2Song(*this, patterns);
  return true;
}
