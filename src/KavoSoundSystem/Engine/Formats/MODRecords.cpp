/*
 * Converts module headers between raw bytes and structs, then works out where the pattern data
 * ends and which tracker wrote it. The order list gives a pattern count, which is weighed against
 * the file size and the summed sample lengths. Where those numbers leave doubt, pattern cells are
 * read from the stream and tested for plausibility. A tagged file goes through the tag match and
 * TaggedLayout, a tagless one through FifteenSamplePatternCount and then IdentifySoundtracker,
 * which needs that count. The functions that read the stream seek first and do not restore its
 * position.
 */
#include "Engine/Formats/MODRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "KavoUtils/KavoStream.h"

namespace MODRecords {

// Reads the fields strictly in file order, 22 + 2 + 1 + 1 + 2 + 2 = 30 bytes, so the shared reader
// ends on the next header. Encode must keep the same order.
TMODSampleHeader TMODSampleHeader::Decode(TKavoRecordReader& in) {
  TMODSampleHeader h;
  h.Name = in.FixedText(22);
  h.LengthWords = in.U16BE();
  h.FineTune = in.U8();
  h.Volume = in.U8();
  h.LoopStartWords = in.U16BE();
  h.LoopLengthWords = in.U16BE();
  return h;
}

void TMODSampleHeader::Encode(TKavoRecordWriter& out) const {
  out.FixedText(Name, 22);
  out.U16BE(LengthWords);
  out.U8(FineTune);
  out.U8(Volume);
  out.U16BE(LoopStartWords);
  out.U16BE(LoopLengthWords);
}

// With 31 samples the fields take 20 + 31 x 30 + 2 + 128 = 1080 bytes, which puts the reader at
// TagOffset for the tag; with 15 they end at 600.
TMODFileHeader TMODFileHeader::Decode(std::span<const uint8_t> bytes, int32_t sampleCount) {
  TKavoRecordReader in(bytes);
  TMODFileHeader h;
  h.Title = in.FixedText(20);
  for (int32_t s = 0; s < sampleCount; ++s) h.Samples.push_back(TMODSampleHeader::Decode(in));
  h.SongLength = in.U8();
  h.Restart = in.U8();
  in.Bytes(h.Orders);
  if (sampleCount == 31) h.Tag = in.FixedText(4);
  return h;
}

// The number of entries in Samples alone selects the form written, so a Tag set beside 15 samples
// is dropped.
void TMODFileHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText(Title, 20);
  for (const TMODSampleHeader& sample : Samples) sample.Encode(out);
  out.U8(SongLength);
  out.U8(Restart);
  out.Bytes(Orders);
  if (Samples.size() == 31) out.FixedText(Tag, 4);
}

TMODTagMatch MatchMODTag(std::span<const uint8_t> tag) {
  if (tag.size() < 4) return {};
  for (const TMODTag& row : MODTags) {
    int32_t count = 0;
    std::string digits;
    bool matches = true;
    // Digits gather from left to right: "12CH" fails the rows before "##CH", where count goes 1,
    // then 12, and the name becomes "12 Channel Amiga Module".
    for (size_t i = 0; i < 4 && matches; ++i) {
      const char c = char(tag[i]);
      if (row.Pattern[i] != '#') {
        matches = c == row.Pattern[i];
      } else if (c >= '0' && c <= '9') {
        count = count * 10 + (c - '0');
        digits += c;
      } else {
        matches = false;
      }
    }
    if (!matches) continue;
    if (digits.empty()) return {row.Channels, std::string(row.TrackerName)};
    // A zero count ends the search at once; later rows are not tried.
    if (count == 0) return {};
    return {count, digits + std::string(row.TrackerName)};
  }
  return {};
}

bool IsFLT8(std::span<const uint8_t> tag) { return tag.size() >= 4 && std::memcmp(tag.data(), "FLT8", 4) == 0; }

// Entries of 128 and up are skipped, and a list without usable entries still counts one pattern.
// With flt8, a highest entry of 7 maps to 3 and gives 4 patterns.
int32_t OrderPatternCount(std::span<const uint8_t> orders, bool flt8) {
  int32_t highest = 0;
  for (uint8_t entry : orders.first(std::min<size_t>(orders.size(), 128)))
    if (entry < 128) highest = std::max<int32_t>(highest, flt8 ? FLT8Order(entry) : entry);
  return highest + 1;
}

int64_t TaggedPatternCount(int64_t fileSize, int32_t channels, int32_t orderPatterns, int64_t sampleBytes,
                           bool mkExclamation) {
  const int64_t patternBytes = int64_t(channels) * 256;
  if (patternBytes <= 0) return -1;
  const int64_t headerSize = int64_t(TMODFileHeader::Size);
  int64_t sizePatterns = (fileSize - headerSize - sampleBytes) / patternBytes;
  if (sizePatterns > 64 && orderPatterns <= 64) sizePatterns = orderPatterns;
  int64_t patterns = orderPatterns;
  // The size overrules the orders only above 64 patterns: if a 4-channel file's orders name 70 and
  // its size holds 66, the result is 66, or 70 with mkExclamation. A file too short for its
  // samples can make the size count, and so the result, negative.
  if (orderPatterns > sizePatterns && orderPatterns > 64 && !mkExclamation) patterns = sizePatterns;
  return std::min<int64_t>(patterns, 128);
}

namespace {

constexpr int64_t MOD15PatternBytes = 64 * 4 * 4;

// What a tracker writes into a pattern cell: sample numbers up to a limit and periods between two
// bounds (0 = no note).
struct TMODCellLimits {
  uint8_t HighestSample;
  int32_t LowestPeriod, HighestPeriod;
};

// Soundtracker's three octaves run from period 856 (C-1) to 113 (B-3); the bounds leave room for
// the finetune steps of the ProTracker periods on each side.
constexpr TMODCellLimits MOD15Cells{15, 108, 907};

// The six octaves of the extended period table, 1712 (C-0) to 28 (B-5), with the finetune steps
// -8 and +7 on each side.
constexpr TMODCellLimits MOD31Cells{31, 27, 1814};

// Whether the bytes from `at` on are whole 4-byte cells within the limits. Bytes the stream cannot
// supply fail.
bool MODCellsPlausible(TKavoStream& stream, int64_t at, int64_t bytes, const TMODCellLimits& limits) {
  std::vector<uint8_t> cells(static_cast<size_t>(MOD15PatternBytes));
  stream.Seek(at);
  for (int64_t left = bytes; left > 0; left -= int64_t(cells.size())) {
    const size_t chunk = size_t(std::min<int64_t>(left, int64_t(cells.size())));
    if (chunk % 4 != 0 || stream.Read(cells.data(), int32_t(chunk)) != int32_t(chunk)) return false;
    for (size_t c = 0; c < chunk; c += 4) {
      // The sample number is split over the high nibbles of bytes 0 and 2, the period over the low
      // nibble of byte 0 and byte 1. Bytes 13 58 40 (hex) give sample 20 and period 856, which
      // pass MOD31Cells but fail MOD15Cells.
      const uint8_t sample = uint8_t((cells[c] & 0xF0) | cells[c + 2] >> 4);
      const int32_t period = (cells[c] & 0x0F) << 8 | cells[c + 1];
      if (sample > limits.HighestSample) return false;
      if (period != 0 && (period < limits.LowestPeriod || period > limits.HighestPeriod)) return false;
    }
  }
  return true;
}

}  // namespace

TTaggedLayout TaggedLayout(TKavoStream& stream, int64_t fileSize, int32_t tagChannels, int32_t orderPatterns,
                           int64_t sampleBytes, bool mkExclamation) {
  const int64_t headerSize = int64_t(TMODFileHeader::Size);
  const int64_t fourChannelBytes = int64_t(orderPatterns) * 4 * 256;
  // With 10 patterns and 20000 sample bytes this is a file of 1084 + 20480 + 20000 = 41564 bytes.
  // The 4-channel return below leaves Trailing at 0, because the real 10240 would make Readable()
  // refuse the file.
  if (tagChannels == 4 && fileSize == headerSize + 2 * fourChannelBytes + sampleBytes) {
    // The 8-channel reading's second half is the 4-channel reading's first sample bytes: cells
    // there mean 8 channels; sound data means 4 channels with the trailing bytes after the samples.
    if (!MODCellsPlausible(stream, headerSize + fourChannelBytes, fourChannelBytes, MOD31Cells))
      return {4, orderPatterns};  // the trailing bytes, as long as the patterns, are read past
    tagChannels = 8;
  }
  TTaggedLayout layout{tagChannels, TaggedPatternCount(fileSize, tagChannels, orderPatterns, sampleBytes, mkExclamation)};
  if (layout.Patterns < 0) return layout;
  const int64_t patternsEnd = headerSize + layout.Patterns * layout.PatternBytes();
  layout.Trailing = fileSize - (patternsEnd + sampleBytes);
  // Trailing is negative for a cut in the samples and for one in the patterns alike; only this
  // field tells the second, unreadable case apart.
  layout.MissingPatternBytes = std::max<int64_t>(patternsEnd - fileSize, 0);
  return layout;
}

int64_t FifteenSamplePatternCount(const TMODFileHeader& header, TKavoStream& stream, int64_t fileSize) {
  const int64_t headerSize = int64_t(TMODFileHeader::FifteenSize);
  int64_t sampleBytes = 0;
  for (const TMODSampleHeader& sample : header.Samples) sampleBytes += int64_t(sample.LengthWords) * 2;
  const int32_t allPatterns = OrderPatternCount(header.Orders, false);
  // An exact size match is accepted without looking at volumes, finetunes or cells.
  if (fileSize == headerSize + allPatterns * MOD15PatternBytes + sampleBytes) return allPatterns;

  // The upper bound also keeps the span below within the 128 order entries.
  if (header.SongLength == 0 || header.SongLength > 128) return -1;
  const std::span<const uint8_t> played(header.Orders.data(), header.SongLength);
  if (std::any_of(played.begin(), played.end(), [](uint8_t entry) { return entry >= 128; })) return -1;
  for (const TMODSampleHeader& sample : header.Samples)
    if (sample.Volume > 64 || sample.FineTune > 15) return -1;
  auto fits = [&](int32_t patterns) {
    // The room left may run from 0 (samples cut off entirely) to just under one pattern more than
    // the headers claim: for 10000 sample bytes, 0 to 11023.
    const int64_t sampleRoom = fileSize - headerSize - patterns * MOD15PatternBytes;
    return sampleRoom >= 0 && sampleRoom < sampleBytes + MOD15PatternBytes &&
           MODCellsPlausible(stream, headerSize, patterns * MOD15PatternBytes, MOD15Cells);
  };
  // The count over all 128 orders goes first, since leftover orders may still name stored
  // patterns; the smaller played count is scanned only when it differs.
  if (fits(allPatterns)) return allPatterns;
  const int32_t playedPatterns = OrderPatternCount(played, false);
  return playedPatterns != allPatterns && fits(playedPatterns) ? playedPatterns : -1;
}

namespace {

// Every sample of the header without finetune, at volume 64 or less and at most LongestBytes long.
bool SamplesWithoutFinetune(const TMODFileHeader& header, uint32_t LongestBytes) {
  // Lengths are whole words, so under a limit of 9999 bytes the longest sample that passes has
  // 4999 words, or 9998 bytes.
  return std::all_of(header.Samples.begin(), header.Samples.end(), [LongestBytes](const TMODSampleHeader& sample) {
    return sample.FineTune == 0 && sample.Volume <= 64 && uint32_t(sample.LengthWords) * 2 <= LongestBytes;
  });
}

}  // namespace

bool SoundtrackerSamples(const TMODFileHeader& header) {
  return SamplesWithoutFinetune(header, SoundtrackerLongestSampleWords * 2);
}

bool UltimateSoundtrackerSamples(const TMODFileHeader& header) {
  return SamplesWithoutFinetune(header, UltimateSoundtrackerLongestSample);
}

bool UltimateSoundtrackerCells(std::span<const uint8_t> cells) {
  // One to three bytes left over at the end are not checked, and an empty span passes.
  for (size_t at = 0; at + 3 < cells.size(); at += 4) {
    const uint8_t command = cells[at + 2] & 0x0F;
    // A parameter on command 0 is a later tracker's arpeggio; Ultimate Soundtracker has none.
    if (!(command == 1 || command == 2 || (command == 0 && cells[at + 3] == 0))) return false;
  }
  return true;
}

TMODSoundtracker IdentifySoundtracker(const TMODFileHeader& header, TKavoStream& stream, int64_t patterns) {
  bool ultimate = UltimateSoundtrackerSamples(header);
  std::vector<uint8_t> cells(static_cast<size_t>(MOD15PatternBytes));
  stream.Seek(int64_t(TMODFileHeader::FifteenSize));
  for (int64_t p = 0; ultimate && p < patterns; ++p) {
    // A short read ends the scan and keeps the verdict reached so far, so a truncated file is
    // judged by its headers and its complete patterns.
    if (stream.Read(cells.data(), int32_t(cells.size())) != int32_t(cells.size())) break;
    ultimate = UltimateSoundtrackerCells(cells);
  }
  return ultimate ? TMODSoundtracker::Ultimate : TMODSoundtracker::Later;
}

int32_t UltimateSoundtrackerTempo(uint8_t tempoByte) {
  // Bytes from 240 up would make the divisor below zero or negative.
  if (tempoByte == 0 || tempoByte == UltimateSoundtrackerDefaultTempo || tempoByte >= 240) return 0;
  constexpr int64_t EClockHertz = 709379;
  const int64_t divisor = int64_t(240 - tempoByte) * 122 * 2;
  // The factors 5 and 2 carry the 2.5 in integers, and half the divisor rounds to nearest: byte
  // 100 gives 3546895 / 34160 = 103.8, so 104.
  return int32_t((EClockHertz * 5 + divisor / 2) / divisor);
}

int32_t UltimateSoundtrackerTempoByte(int32_t bpm) {
  if (bpm == 125) return 0;
  // The lowest matching byte wins, so 104 gives 100. The default byte is skipped because its tempo
  // reads as 0, which would otherwise answer a bpm of 0.
  for (int32_t byte = 1; byte < 240; ++byte)
    if (byte != UltimateSoundtrackerDefaultTempo && UltimateSoundtrackerTempo(uint8_t(byte)) == bpm) return byte;
  return -1;
}

bool FifteenSampleLoopStartInBytes(const TMODSampleHeader& sample, TMODSoundtracker tracker) {
  if (tracker == TMODSoundtracker::Ultimate) return true;
  const uint32_t length = uint32_t(sample.LengthWords) * 2;
  const uint32_t loopLength = uint32_t(sample.LoopLengthWords) * 2;
  // A 2000-byte sample with loop start 1200 and an 800-byte loop ends at 3200 if the start counts
  // words but at exactly 2000 if it counts bytes, so bytes are chosen. With start 500 both
  // readings fit, and words stand.
  return tracker == TMODSoundtracker::Later && uint32_t(sample.LoopStartWords) * 2 + loopLength > length &&
         sample.LoopStartWords + loopLength <= length;
}

}  // namespace MODRecords
