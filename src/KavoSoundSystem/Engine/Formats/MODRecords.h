#pragma once
// The ProTracker file records, decoded and encoded in one place: the module header (title, 15 or
// 31 sample headers, the order list and, in the 31-sample form, the tag that names the channels)
// and its 30-byte big-endian sample header. The MOD loader and writer read them from here.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KavoUtils/KavoRecordReader.h"

class TKavoStream;

namespace MODRecords {

// The mixing volume a MOD of so many channels plays at (a MOD file holds none): the Amiga sends
// two channels to each side, each at full level, so a channel mixes at half scale in a 4-channel
// module; the channels of another count share the output alike (256 / channels of 128), from a
// quarter of full scale up to full scale.
constexpr int32_t MODMixingVolume(int32_t channels) { return std::clamp(256 / std::max(channels, 1), 32, 128); }

struct TMODSampleHeader {
  static constexpr size_t Size = 30;
  std::string Name;  // 22 bytes
  uint16_t LengthWords = 0;
  uint8_t FineTune = 0;  // low nibble: 0..7 up, 8..15 = −8..−1
  uint8_t Volume = 0;
  uint16_t LoopStartWords = 0, LoopLengthWords = 0;
  static TMODSampleHeader Decode(TKavoRecordReader& in);
  void Encode(TKavoRecordWriter& out) const;
};

struct TMODFileHeader {
  static constexpr size_t Size = 1084;         // 31 samples and the tag
  static constexpr size_t FifteenSize = 600;   // 15 samples, no tag
  static constexpr size_t TagOffset = 1080;
  std::string Title;  // 20 bytes
  std::vector<TMODSampleHeader> Samples;  // 15 or 31
  uint8_t SongLength = 0, Restart = 0;
  std::array<uint8_t, 128> Orders{};
  std::string Tag;  // 4 bytes; empty in the 15-sample form
  static TMODFileHeader Decode(std::span<const uint8_t> bytes, int32_t sampleCount);
  // The 15-sample form when Samples holds 15 headers; the tag only in the 31-sample form.
  void Encode(std::span<uint8_t> bytes) const;
  static size_t OrderOffset(int32_t sampleCount) { return 20 + size_t(sampleCount) * TMODSampleHeader::Size; }
};

// The tags at TagOffset that name a 31-sample file's channels, for the loader and the format
// detector alike, in the order they are tried (the first that matches counts). A '#' in a pattern
// stands for a decimal digit: such a tag takes its count from its digits ("6CHN": 6, "12CH": 12)
// and its tracker name is the digits followed by TrackerName. A count of 0 ("0CHN") is no tag.
// The tracker whose 8-channel files carry the 4-channel tag as well (TaggedLayout tells them).
inline constexpr std::string_view ModsGraveComposer = "Mod's Gave/Grave Composer";
struct TMODTag {
  std::string_view Pattern;  // 4 characters
  int32_t Channels;          // for a pattern without digit places
  std::string_view TrackerName;
};
inline constexpr TMODTag MODTags[] = {
    {"M.K.", 4, "Amiga-ProTracker"},
    {"N.T.", 4, "Amiga-NoiseTracker"},
    {"M!K!", 4, "Amiga-ProTracker"},
    {"M&K!", 4, "Amiga-ProTracker"},
    {"CD81", 8, "Octalyser"},
    {"OCTA", 8, "Octalyser"},
    {"OKTA", 8, "Octalyser"},
    {"WOW!", 8, ModsGraveComposer},
    {"TDZ#", 0, " Channel Amiga Module"},
    {"FLT#", 0, " Channel StarTrekker"},
    {"EXO#", 0, " Channel Amiga Module"},
    {"#CHN", 0, " Channel Amiga Module"},
    {"##CH", 0, " Channel Amiga Module"},
    {"##CN", 0, " Channel TakeTracker"},
    {"EX##", 0, " Channel Amiga Module"},
};

// What the four tag bytes name: the channels (0 when no row of MODTags matches: the file is a
// tagless 15-sample one, or none) and the tracker the row names.
struct TMODTagMatch {
  int32_t Channels = 0;
  std::string TrackerName;
};
TMODTagMatch MatchMODTag(std::span<const uint8_t> tag);

// Where the patterns lie: decided from the header and the file's size, the same way by the loader
// and the format detector.

// StarTrekker's "FLT8" stores each 8-channel pattern as two 4-channel halves, one after the other,
// and its orders count halves (always even): entry e plays pattern e / 2.
bool IsFLT8(std::span<const uint8_t> tag);
inline uint8_t FLT8Order(uint8_t entry) { return entry < 128 ? uint8_t(entry / 2) : entry; }

// One more than the highest of the 128 order entries below 128: the patterns the orders name.
int32_t OrderPatternCount(std::span<const uint8_t> orders, bool flt8);

// The patterns a 31-sample file stores: ProTracker's rules between the pattern count the orders
// give and the one the size gives (-1: no channels).
int64_t TaggedPatternCount(int64_t fileSize, int32_t channels, int32_t orderPatterns, int64_t sampleBytes,
                           bool mkExclamation);

// The channels and patterns of a 31-sample file whose tag names tagChannels, and whether they
// can be read.
// A 4-channel tag ("M.K." and its kin) on a file whose size fits exactly 8-channel patterns is
// ambiguous: Mod's Grave wrote 8-channel songs behind "M.K.", while a 4-channel song may carry
// trailing bytes (a packer's or ripper's text) as long as its patterns. The bytes where the two
// readings part tell which: pattern cells or sound.
// Fewer bytes than one pattern after the last sample (a ripper's signature) are ignored; more could
// hide a pattern the orders do not name, which would shift every sample: refused. A file that ends
// within its sample data (a download cut short) is read with the missing bytes as silence, as every
// tracker plays it; one that ends within its patterns is refused.
struct TTaggedLayout {
  int32_t Channels;
  int64_t Patterns;
  // Bytes after what the header, the patterns and the samples take; negative: missing at the end.
  int64_t Trailing = 0;
  // The pattern bytes that a file cut short within its patterns lacks.
  int64_t MissingPatternBytes = 0;
  int64_t PatternBytes() const { return int64_t(Channels) * 256; }
  bool Readable() const { return Patterns >= 0 && Trailing < PatternBytes() && MissingPatternBytes == 0; }
};
TTaggedLayout TaggedLayout(TKavoStream& stream, int64_t fileSize, int32_t tagChannels, int32_t orderPatterns,
                           int64_t sampleBytes, bool mkExclamation);

// The patterns of a tagless 15-sample (Soundtracker) file, or -1 when the bytes are not one. The
// exact size equation over all 128 orders comes first. Failing it, real files still show their
// form (orders beyond the song length left over, a few trailing bytes, the last sample cut off):
// plausible sample headers, orders below 128 within the song length, every pattern the orders
// name in the file, and cells that only a 15-sample tracker writes (sample numbers up to 15, periods
// of its octaves). Arbitrary data and text fail the cells.
int64_t FifteenSamplePatternCount(const TMODFileHeader& header, TKavoStream& stream, int64_t fileSize);

// Which tracker wrote a 15-sample file, as far as the file shows it; kept on the song
// (TEngineTrack::MODSoundtracker). The two read differently:
// - Ultimate Soundtracker, the first: samples of at most 9999 bytes without finetune, and no
//   command but its two, 1xy arpeggio and 2xy pitch bend. Its loop starts count bytes, and the
//   header byte after the song length is its tempo.
// - The later Soundtrackers: their commands are ProTracker's, but a pattern break ignores its row
//   (the next pattern starts at row 0), and some still count loop starts in bytes.
enum class TMODSoundtracker : uint8_t { None = 0, Ultimate = 1, Later = 2 };

constexpr uint32_t UltimateSoundtrackerLongestSample = 9999;
// The tempo byte that means the vertical-blank rate (125 BPM), and 0, which does as well.
constexpr uint8_t UltimateSoundtrackerDefaultTempo = 120;

// The longest sample the players of the 15-sample form take (64 KB); they refuse a longer one.
constexpr uint32_t SoundtrackerLongestSampleWords = 32768;
// The periods of the Soundtrackers' three octaves, C-1 to B-3: their players (xmp among them) take
// a tagless file with a note beyond them for none of theirs.
constexpr uint32_t SoundtrackerLowestPeriod = 113, SoundtrackerHighestPeriod = 856;

// Whether the 15-sample form holds the samples of the header: none with a finetune (the
// Soundtrackers had none, and their players refuse a file with one), a volume above 64 or more
// than SoundtrackerLongestSampleWords.
bool SoundtrackerSamples(const TMODFileHeader& header);

// The two halves of the test: samples of at most 9999 bytes without finetune, and cells (4 bytes
// each) with no command but 1 and 2.
bool UltimateSoundtrackerSamples(const TMODFileHeader& header);
bool UltimateSoundtrackerCells(std::span<const uint8_t> cells);

// The tracker of a tagless file whose header and `patterns` patterns (read from the stream after
// the 600-byte header) are given.
TMODSoundtracker IdentifySoundtracker(const TMODFileHeader& header, TKavoStream& stream, int64_t patterns);

// Ultimate Soundtracker's tempo byte as a tempo in whole BPM (rounded), 0 for the vertical-blank
// rate. The byte sets the player's CIA timer to (240 - byte) x 122 ticks of the 709379 Hz PAL E
// clock; a tick at 125 BPM is 1/50 s, so BPM = 2.5 x 709379 / ((240 - byte) x 122).
int32_t UltimateSoundtrackerTempo(uint8_t tempoByte);
// The byte that gives a whole tempo back: 0 for 125, -1 when no byte does.
int32_t UltimateSoundtrackerTempoByte(int32_t bpm);

// Whether a sample's loop start counts bytes: always in Ultimate Soundtracker; in the later
// trackers where only bytes keep the loop inside the sample (words otherwise). The players of a loop
// start in bytes play a looped sample from its loop start: the bytes before it never sound.
bool FifteenSampleLoopStartInBytes(const TMODSampleHeader& sample, TMODSoundtracker tracker);

}  // namespace MODRecords
