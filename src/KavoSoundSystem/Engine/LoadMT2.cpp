// MadTracker 2 modules ("MT20"): patterns (plain or packed), eight drum channels with their own
// patterns and order list, per-track and per-pattern automation, track and pattern names, the song
// message, instruments with sample groups, and samples that may live in external files. VST plug-in
// data is read past and dropped.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "EngineAutomation.h"
#include "EngineFunctions.h"
#include "EngineInstrument.h"
#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineLoadBudget.h"
#include "EngineTrack.h"
#include "EngineUtils.h"
#include "KavoStream.h"
#include "KavoUtils.h"

using namespace EngineSampleFile;

namespace {

// The last field is the order list: it starts at offset 126 and takes 256 bytes, which gives 382.
constexpr int32_t MT2HeaderSize = 382;
// A pattern count, eight sample numbers from offset 2 and a 256-byte order list from offset 18
// make 274 bytes.
constexpr int32_t MT2DrumDataSize = 274;
constexpr int32_t MT2DrumChannels = 8;
constexpr int32_t MT2TrackRecordSize = 1030;
constexpr int32_t MT2MaxPatternRows = 256;
constexpr int32_t MT2EnvelopeBytes = 260;  // point count, then 64 × (position, value)
// A 32-byte name and a 4-byte data length. Sample heads begin the same way, so the sample loop
// reads them with this size too.
constexpr int32_t MT2InstrumentHeadSize = 36;
constexpr int32_t MT2SampleHeaderSize = 62;
constexpr int32_t MT2MaxMessage = 32000;
// External sample names longer than this are not file names a song can mean.
constexpr uint32_t MT2MaxExternalName = 4096;

// The string is built from the full field width first, so a name that fills its field without a
// terminator is not read beyond it.
std::string MT2Text(const uint8_t* field, size_t size) {
  return EngineFunctions::TrimRight(
      EngineFunctions::TrimMaybeNull(std::string(reinterpret_cast<const char*>(field), size)));
}

// Compares the count with the bytes left before reading, so a truncated stream fails without a
// partial read. A count of zero succeeds and leaves the buffer untouched.
bool ReadExact(TKavoStream& stream, void* buffer, int64_t count) {
  return count >= 0 && count <= int64_t(stream.Size()) - stream.Position() &&
         (count == 0 || stream.Read(buffer, int32_t(count)) == count);
}

// Moves forward to Position, never past the end of the stream.
void SeekForward(TKavoStream& stream, int64_t position) {
  // A target behind the current position leaves the stream where it is, and one past the end stops
  // at the end, where the next non-empty ReadExact fails.
  stream.Seek(std::clamp<int64_t>(position, stream.Position(), stream.Size()));
}

using TAutomationBuffers = std::array<std::array<uint8_t, MT2EnvelopeBytes>, 5>;

// One automation block: the envelope mask (with a second word after version 0x0201), then one
// envelope per set bit among bits 0..14. Bit 0 lands in buffer 0 and bits 8..11 in buffers 1..4;
// the others are read and dropped.
bool ReadMT2Automation(TKavoStream& stream, int32_t version, TAutomationBuffers& buffers) {
  // A zeroed buffer has a point count of zero, so an envelope that the mask leaves out converts to
  // an empty one instead of repeating the previous block's data.
  for (auto& b : buffers) b.fill(0);
  uint8_t head[8];
  const int32_t headBytes = version > 0x0201 ? 8 : 4;
  if (!ReadExact(stream, head, headBytes)) return false;
  const uint32_t mask = Get32(head);
  std::array<uint8_t, MT2EnvelopeBytes> dropped{};
  for (int bit = 0; bit < 15; ++bit) {
    if (!(mask & (1u << bit))) continue;
    // Bit 8 goes to buffer 1 and bit 11 to buffer 4. Envelopes without a target still have to be
    // read, because the next one starts right after them.
    uint8_t* target = bit == 0 ? buffers[0].data() : (bit >= 8 && bit <= 11) ? buffers[size_t(bit - 7)].data()
                                                                                : dropped.data();
    if (!ReadExact(stream, target, MT2EnvelopeBytes)) return false;
  }
  return true;
}

// Rescales values from 0..range to 0..scale with rounding and clamping. With range 65535 and scale
// 255, 32768 gives 127.502 and is stored as 128. With range 128, a value of 200 would give 398 and
// is held at 255.
void ConvertAutomationEnvelope(const std::array<uint8_t, MT2EnvelopeBytes>& source, TEngineAutomationEnvelope& target,
                               int32_t range, int32_t scale) {
  ClearAutomationEnvelope(target);
  // The buffer has room for 64 points after the count, so a larger count in the file must not
  // drive the loop.
  const uint32_t points = std::min<uint32_t>(Get32(source.data()), 64);
  for (uint32_t i = 0; i < points; ++i) {
    const int32_t position = Get16(&source[4 + 4 * i]);
    const int32_t value = Get16(&source[6 + 4 * i]);
    // Positions count from 1 and rows from 0, so position 5 becomes row 4. Positions 0 and 1 both
    // land on row 0, and the cap of 255 keeps the row within a byte.
    const int32_t row = std::min(position > 0 ? position - 1 : 0, 255);
    const auto scaled = uint8_t(std::clamp<long>(std::lround(double(value) * scale / range), 0, 255));
    AddAutomationEnvelopeNode(&target, uint8_t(row), scaled, AutomationKindDefault);
  }
}

// Settings (flags, point count, sustain point, loop start, loop end) and 16 points of tick and value.
void ReadMT2Envelope(TEngineEnvelope& envelope, const uint8_t* settings, const uint8_t* points) {
  envelope.Active = (settings[0] & 1) != 0;
  envelope.SustainLoop = (settings[0] & 2) != 0;
  envelope.Loop = (settings[0] & 4) != 0;
  envelope.PointCount = std::min<uint16_t>(settings[1], 16);
  // The file has a single sustain point, so the sustain range starts and ends on it.
  envelope.SustainStart = envelope.SustainEnd = settings[2];
  envelope.LoopStart = settings[3];
  envelope.LoopEnd = settings[4];
  // The 16 slots are filled whatever PointCount says. Each point takes four bytes: a 16-bit tick,
  // the value and one byte that is skipped.
  for (int i = 0; i < 16; ++i) {
    envelope.Positions[size_t(i)] = Get16(points + 4 * i);
    envelope.Values[size_t(i)] = points[4 * i + 2];
  }
}

// The file a song's external sample names: its base name, as a regular file beside the song or in
// the samples folder. A name never reaches a folder outside these two.
std::string FindExternalSample(const std::string& name, const std::string& songFile) {
  const std::string base = KavoUtils::ExtractFileName(name);
  if (base.empty() || base == "." || base == "..") return {};
  for (const std::string& folder : {KavoUtils::ExtractFilePath(songFile), EngineUtils::SamplesDirectory()}) {
    // Joining an empty folder with the name would give a bare relative path, which would be looked
    // up in the current directory.
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / base;
    std::error_code error;
    // The overload with an error code reports a path that cannot be examined as not found instead
    // of throwing out of the loader.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return {};
}

// Kept from the instrument heads until the sample groups are read, since the groups come only
// after the sample heads. GroupMap gives the group number for each of 96 notes.
struct TMT2InstrumentInfo {
  bool HasData = false;
  int32_t Groups = 0;
  std::array<uint8_t, 96> GroupMap{};
  std::array<uint8_t, 4> Vibrato{};  // type, sweep, depth, rate
};

// The raw header is kept because later passes need it again: the groups use its frequency and
// note, and the data pass uses its byte count, format and storage flags.
struct TMT2SampleInfo {
  bool HasData = false;
  std::array<uint8_t, MT2SampleHeaderSize> Header{};
};

}  // namespace

// Reads the stream strictly front to back, and most sections have no marker of their own. Data
// that is not wanted must therefore still be read or skipped by its exact size, or the sections
// after it are misread. Song fields are assigned as they are read, so a false return from a later
// section leaves the earlier ones changed.
bool TEngineTrack::LadeMT2(TKavoStream& stream) {
  if (stream.Size() < 256) return false;
  std::array<uint8_t, MT2HeaderSize> h{};
  stream.Seek(0);
  if (!ReadExact(stream, h.data(), MT2HeaderSize) || std::memcmp(h.data(), "MT20", 4) != 0) return false;
  const int32_t version = Get16(&h[8]);
  const int32_t positions = Get16(&h[106]);
  const int32_t patterns = Get16(&h[110]);
  const int32_t tracks = Get16(&h[112]);
  const int32_t samplesPerTick = Get16(&h[114]);
  const int32_t ticksPerLine = h[116], linesPerBeat = h[117];
  const uint32_t flags = Get32(&h[118]);
  const int32_t instrumentCount = Get16(&h[122]);
  const int32_t sampleCount = Get16(&h[124]);
  // Track channels are 1..256; a count outside them cannot size the song.
  if (tracks < 1 || tracks > MaxTrackChannels) return false;

  Stereo = InstrumentMode = LinearSlides = true;
  Name = MT2Text(&h[42], 64);
  SetTrackChannels(tracks);
  PatternCount = patterns;
  RestartPosition = Get16(&h[108]);
  InitialSpeed = ticksPerLine == 0 ? 6 : ticksPerLine;
  MinimalBPM = 1;
  MaximalBPM = 1000;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  int32_t bpm = 125, fraction = 0;
  // The tempo is the number of ticks in a minute at 44100 samples per second, divided by the ticks
  // in a beat, in 16.16 fixed point. With 900 samples per tick, 6 ticks per line and 4 lines per
  // beat, 2646000 / 21600 is 122.5: bpm 122, fraction 32768. A zero or out-of-range input keeps
  // 125 and avoids a division by zero.
  if (samplesPerTick >= 101 && samplesPerTick <= 4999 && ticksPerLine != 0 && linesPerBeat != 0) {
    const int64_t fixed = int64_t(44100) * 60 * 65536 / (int64_t(linesPerBeat) * ticksPerLine * samplesPerTick);
    bpm = int32_t(fixed >> 16);
    fraction = int32_t(fixed & 0xFFFF);
  }
  ClampBPM(bpm, fraction);
  InitialBPM = bpm;
  InitialBPMFraction = fraction;
  InitialTempoRowsPerBeat = linesPerBeat;
  if (linesPerBeat != 0) {
    HighlightBeat = uint8_t(linesPerBeat);
    // Four beats make a measure. From 64 lines per beat on, the product no longer fits a byte and
    // is held at 255.
    HighlightMeasure = uint8_t(std::min(linesPerBeat * 4, 255));
  }
  Speed = InitialSpeed;
  BPM = InitialBPM;
  BPMFraction = InitialBPMFraction;
  TempoRowsPerBeat = InitialTempoRowsPerBeat;

  // Starts without drum channels; they are switched on below only when a drum block is present.
  SetMaxDrumChannels(0);
  PatternOrder.Clear();
  // The order field holds 256 bytes, so a larger position count must not make the copy run past
  // the header.
  PatternOrder.KopierenVonByte(&h[126], uint16_t(std::min(positions, 256)));

  if (instrumentCount > 256 || sampleCount > 256) return false;
  uint8_t v[4];
  if (!ReadExact(stream, v, 2)) return false;
  const int32_t drumLength = Get16(v);
  int32_t drumPatterns = 0;
  if (drumLength >= 2) {
    SetMaxDrumChannels(MT2DrumChannels);
    std::array<uint8_t, MT2DrumDataSize> d{};
    if (!ReadExact(stream, d.data(), MT2DrumDataSize)) return false;
    drumPatterns = Get16(&d[0]);
    // The file numbers samples from 0 and the engine from 1. For now DrumInstruments holds sample
    // numbers; the drum instrument loop further down replaces them with instrument numbers.
    for (int32_t c = 0; c < MT2DrumChannels; ++c) DrumInstruments[size_t(c)] = uint16_t(Get16(&d[size_t(2 + 2 * c)]) + 1);
    SecondPatternOrder.Clear();
    SecondPatternOrder.KopierenVonByte(&d[18], 256);
  }

  // Extra data: tagged chunks.
  if (!ReadExact(stream, v, 4)) return false;
  const int64_t extraStart = stream.Position();
  const int64_t extraEnd = extraStart + Get32(v);
  uint32_t plugins = 0;
  while (stream.Position() + 8 <= std::min<int64_t>(extraEnd, stream.Size())) {
    uint8_t head[8];
    if (!ReadExact(stream, head, 8)) return false;
    const std::string tag(reinterpret_cast<const char*>(head), 4);
    const int64_t length = Get32(head + 4);
    // The next chunk is found from the declared length, not from how much a branch has read, so
    // unknown tags and partly used chunks are passed over correctly.
    const int64_t chunkEnd = stream.Position() + length;
    TKavoStream chunk;
    // The chunk is copied into its own stream, cut to what is left in the file, so a branch that
    // reads too far fails instead of taking bytes from the next chunk.
    chunk.AppendFrom(stream, int32_t(std::min<int64_t>(length, stream.Size() - stream.Position())));
    chunk.Seek(0);
    const int64_t chunkSize = chunk.Size();
    if (tag == "TRKS") {
      if (!ReadExact(chunk, v, 2)) return false;
      // Scales a 16-bit volume down to 7 bits: 32768 becomes 64. The channel volumes below use the
      // same shift.
      MixingVolume = Get16(v) >> 9;
      std::vector<uint8_t> record(MT2TrackRecordSize);
      // The records of the tracks come first, then those of the drum channels. Only the first word
      // of a record is used, but the whole record is read to reach the next. A chunk with too few
      // records fails the load.
      for (int32_t c = 0; c < tracks + DrumChannelsCount; ++c) {
        if (!ReadExact(chunk, record.data(), MT2TrackRecordSize)) return false;
        TEngineChannelSettings& settings =
            c < tracks ? ChannelSettings[size_t(c)] : DrumChannelSettings[size_t(c - tracks)];
        settings.Volume = Get16(record.data()) >> 9;
      }
    } else if (tag == "TRKL" || tag == "PATN") {
      // Both tags hold zero-terminated names one after another. An empty name still uses up an
      // index, so "Bass", an empty name and "Lead" go to tracks 0, 1 and 2. A last name without
      // its terminator is not stored.
      const bool trackNames = tag == "TRKL";
      const int32_t limit = trackNames ? tracks : TrackSongPatterns;
      std::string name;
      int32_t index = 0;
      for (int64_t i = 0; i < chunkSize && index < limit; ++i) {
        const uint8_t b = chunk.ReadByte();
        if (b != 0) {
          name += char(b);
          continue;
        }
        if (trackNames) ChannelSettings[size_t(index)].Name = name;
        else Patterns[size_t(index)]->Name = name;
        ++index;
        name.clear();
      }
    } else if (tag == std::string("MSG\0", 4)) {
      // One byte before the text is skipped, hence the length minus 1. A chunk of length 0 would
      // give -1, which the next line turns into an empty message.
      const int64_t count = std::min<int64_t>(length - 1, MT2MaxMessage);
      std::string message(size_t(std::max<int64_t>(count, 0)), '\0');
      chunk.ReadByte();
      if (!ReadExact(chunk, message.data(), int64_t(message.size()))) return false;
      message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
      Message = message;
    } else if (tag == "VST2") {
      // The plug-ins themselves are dropped; their count says how many automation blocks follow.
      if (!ReadExact(chunk, v, 4)) return false;
      plugins = Get32(v);
    }
    SeekForward(stream, chunkEnd);
  }
  // Patterns start at the declared end of the extra data, wherever the chunk loop stopped.
  SeekForward(stream, extraEnd);

  for (int32_t p = 0; p < patterns; ++p) {
    uint8_t ph[6];
    if (!ReadExact(stream, ph, 6)) return false;
    const int32_t rows = Get16(ph);
    // Pattern data is padded to an even size: a length of 7 takes 8 bytes in the file, and 8 stays
    // 8.
    const int64_t dataLength = (int64_t(Get32(ph + 2)) + 1) & ~int64_t(1);
    // Patterns that cannot be kept are skipped by their size, so the next pattern header is still
    // found.
    if (p >= TrackSongPatterns || rows == 0 || rows > MT2MaxPatternRows) {
      SeekForward(stream, stream.Position() + dataLength);
      continue;
    }
    // The buffer is limited to the bytes left, so a huge declared length cannot cause a huge
    // allocation. ReadExact is given the full length and refuses it in that case before writing to
    // the smaller buffer.
    std::vector<uint8_t> data(size_t(std::min<int64_t>(dataLength, stream.Size() - stream.Position())));
    if (!ReadExact(stream, data.data(), dataLength)) return false;
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Vergroessern(rows, tracks);
    pattern.Leeren();
    // Cells are stored track by track, each track from its first row to its last. With 64 rows,
    // index 200 is row 8 of track 3.
    auto store = [&](int64_t index, const TMT2Command& command) {
      TEnginePatternNote cell = EmptyPatternNote;
      KonvertiereMT2Befehl(cell, command);
      pattern.SetzeNote(int32_t(index % rows), int32_t(index / rows), cell);
    };
    const int64_t cells = int64_t(rows) * tracks;
    size_t at = 0;
    if (flags & 1) {
      for (int64_t index = 0; index < cells && at < data.size();) {
        int32_t repeat = 0;
        uint8_t f = data[at++];
        // 255 is an escape: a repeat count and the real flag byte follow. The bytes 255, 3, 1, 40
        // mean flags 1, so only the first command byte is present, with value 40, and the command
        // goes into four cells in a row.
        if (f == 255) {
          if (at + 2 > data.size()) break;
          repeat = data[at++];
          f = data[at++];
        }
        // With none of the seven field bits set, the cells are left empty and only the index
        // moves, by the repeat count plus one.
        if ((f & 0x7F) == 0) {
          index += repeat + 1;
          continue;
        }
        uint8_t bytes[7] = {};
        // One byte follows for each set bit. Fields without a bit are 0, and so are fields whose
        // byte lies beyond the end of the data.
        for (int b = 0; b < 7; ++b)
          if (f & (1 << b)) bytes[b] = at < data.size() ? data[at++] : 0;
        const TMT2Command command{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6]};
        for (int32_t r = 0; r <= repeat && index < cells; ++r) store(index++, command);
      }
    } else {
      // Unpacked cells take seven bytes each. If the data ends early, the remaining cells stay as
      // they were cleared.
      for (int64_t index = 0; index < cells && at + 7 <= data.size(); ++index, at += 7) {
        const uint8_t* b = &data[at];
        store(index, TMT2Command{b[0], b[1], b[2], b[3], b[4], b[5], b[6]});
      }
    }
  }

  for (int32_t p = 0; p < drumPatterns; ++p) {
    if (!ReadExact(stream, v, 2)) return false;
    const int64_t bytes = int64_t(Get16(v)) * MT2DrumChannels * 4;
    // Checked before the buffer is allocated. A row takes 32 bytes, so a pattern of 64 rows needs
    // 2048.
    if (bytes > int64_t(stream.Size()) - stream.Position()) return false;
    const int32_t rows = Get16(v);
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    if (!ReadExact(stream, data.data(), bytes)) return false;
    // Tested only after the data has been read, so that patterns past 240 are dropped without
    // losing the place in the stream.
    if (p > 240) continue;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < MT2DrumChannels; ++c) {
        const uint8_t* b = &data[size_t((r * MT2DrumChannels + c) * 4)];
        // Only a step with the top bit of its first byte set plays. Other steps do not write a
        // cell.
        if (!(b[0] & 0x80)) continue;
        // Note 61 without a delay: the drum channel plays its own sample, so the cell's sample bits
        // have no byte of their own.
        const uint32_t cell = 61u | uint32_t(b[2] ^ 128) << 16 | uint32_t(std::min(b[1] >> 1, 64)) << 24;
        (*DrumPatterns[size_t(c)])[size_t(p)][size_t(r % DrumPatternSteps)] = cell;
      }
  }

  if (flags & 2) {
    TAutomationBuffers buffers;
    // The blocks follow a fixed order within each pattern: tracks, drum channels if flagged,
    // plug-ins, then the master if flagged. They are read even for patterns beyond
    // TrackSongPatterns, to stay in step with the stream.
    for (int32_t p = 0; p < patterns; ++p) {
      TEnginePattern* pattern = p < TrackSongPatterns ? Patterns[size_t(p)].get() : nullptr;
      for (int32_t t = 0; t < tracks; ++t) {
        if (!ReadMT2Automation(stream, version, buffers)) return false;
        if (!pattern || size_t(t) >= pattern->ChannelAutomations.size()) continue;
        TEngineAutomation& automation = pattern->ChannelAutomations[size_t(t)];
        // The file's ranges differ by kind: 65535 for volume and panning, 11000 for cutoff and 128
        // for resonance. They are all brought to 0..255.
        ConvertAutomationEnvelope(buffers[1], automation.Envelopes[eakVolume], 65535, 255);
        ConvertAutomationEnvelope(buffers[2], automation.Envelopes[eakPanning], 65535, 255);
        ConvertAutomationEnvelope(buffers[3], automation.Envelopes[eakCutOff], 11000, 255);
        ConvertAutomationEnvelope(buffers[4], automation.Envelopes[eakResonance], 128, 255);
      }
      if (flags & 8)
        for (int32_t c = 0; c < DrumChannelsCount; ++c) {
          if (!ReadMT2Automation(stream, version, buffers)) return false;
          if (p >= TrackSongPatterns) continue;
          TEngineAutomation& automation = (*DrumPatternAutomations[size_t(c)])[size_t(p)];
          ConvertAutomationEnvelope(buffers[1], automation.Envelopes[eakVolume], 65535, 255);
          ConvertAutomationEnvelope(buffers[2], automation.Envelopes[eakPanning], 65535, 255);
          ConvertAutomationEnvelope(buffers[3], automation.Envelopes[eakCutOff], 11000, 255);
          ConvertAutomationEnvelope(buffers[4], automation.Envelopes[eakResonance], 128, 255);
        }
      // The count comes unchecked from the file, but each block takes at least four bytes, so too
      // large a count runs out of data and fails the load.
      for (uint32_t i = 0; i < plugins; ++i)
        if (!ReadMT2Automation(stream, version, buffers)) return false;
      if (flags & 16) {
        if (!ReadMT2Automation(stream, version, buffers)) return false;
        if (pattern) ConvertAutomationEnvelope(buffers[0], pattern->MasterVolumeAutomation, 65535, 255);
      }
    }
  }

  // Instruments: 255 heads, of which those below the count are kept.
  const int32_t instruments = std::min(instrumentCount + 1, 256);
  std::array<TMT2InstrumentInfo, 256> instrumentInfo{};
  const int32_t instrumentHeader = version > 0x0201 ? 148 : 144;
  for (int32_t i = 1; i <= 255; ++i) {
    const int64_t headAt = stream.Position();
    uint8_t head[MT2InstrumentHeadSize];
    if (!ReadExact(stream, head, MT2InstrumentHeadSize)) return false;
    const int64_t dataLength = Get32(head + 32);
    TEngineInstrument* instrument = nullptr;
    if (i < instruments) {
      auto& slot = Instruments[size_t(i)];
      if (!slot) slot = std::make_unique<TEngineInstrument>(i);
      instrument = slot.get();
      instrument->Clear();
      instrument->Name = MT2Text(head, 32);
      instrument->GlobalVolume = 128;
      instrument->Panning = 128;
      instrument->NoteMapper.Clear();
    }
    // An instrument without data has only the short head, so the next head follows directly.
    if (dataLength == 0) continue;
    // Goes back to read the longer header in one piece, so that its offsets count from the start
    // of the instrument.
    stream.Seek(headAt);
    std::array<uint8_t, 148> b{};
    if (!ReadExact(stream, b.data(), instrumentHeader)) return false;
    // Recorded even for instruments at or above the bound, because their sample groups are still
    // in the file and have to be read later.
    TMT2InstrumentInfo& info = instrumentInfo[size_t(i)];
    info.HasData = true;
    info.Groups = Get16(&b[36]);
    std::memcpy(info.GroupMap.data(), &b[38], 96);
    std::memcpy(info.Vibrato.data(), &b[134], 4);
    // Four slots of 72 bytes, each with 8 bytes of settings followed by 64 bytes of points. Both
    // file layouts are brought into this form so that one conversion serves them.
    std::array<uint8_t, 4 * 72> envelopes{};
    int32_t envelopeCount = 0;
    if (version <= 0x0201) {
      // Volume and panning settings first, then their points.
      uint8_t e[144];
      if (!ReadExact(stream, e, 144)) return false;
      std::memcpy(&envelopes[0], e, 8);
      std::memcpy(&envelopes[8], e + 16, 64);
      std::memcpy(&envelopes[72], e + 8, 8);
      std::memcpy(&envelopes[80], e + 80, 64);
      envelopeCount = 2;
    }
    // The older layout has no mask and holds volume and panning, which are bits 0 and 1.
    const uint16_t mask = version > 0x0201 ? Get16(&b[144]) : 0x3;
    // An envelope whose bit is clear takes no space in the file. The count becomes the highest
    // envelope read plus one, so the conversion below tests the mask again to pass over gaps.
    if (version > 0x0201)
      for (int32_t k = 0; k < 4; ++k)
        if (mask & (1 << k)) {
          if (!ReadExact(stream, &envelopes[size_t(72 * k)], 72)) return false;
          envelopeCount = k + 1;
        }
    if (instrument) {
      instrument->FadeOut = Get16(&b[138]);
      // Three two-bit fields share this word, at bits 0, 8 and 12. The value 0x2101 gives a new
      // note action of 1, a duplicate check of 1 and a duplicate action of 2.
      const uint16_t action = Get16(&b[140]);
      instrument->NewNoteAction = uint8_t(action & 3);
      instrument->DuplicateCheckType = uint8_t((action >> 8) & 3);
      instrument->DuplicateNoteAction = uint8_t((action >> 12) & 3);
      TEngineEnvelope* targets[4] = {&instrument->VolumeEnvelope, &instrument->PanningEnvelope,
                                     &instrument->PitchEnvelope, &instrument->FilterCutoffEnvelope};
      for (int32_t k = 0; k < std::min(envelopeCount, 4); ++k)
        if (mask & (1 << k)) ReadMT2Envelope(*targets[k], &envelopes[size_t(72 * k)], &envelopes[size_t(72 * k + 8)]);
    }
    // The declared length leaves out the first 36 bytes, or 40 in the newer layout. If it is
    // shorter than what was already read, the stream stays where it is.
    SeekForward(stream, headAt + dataLength + (version > 0x0201 ? 40 : 36));
  }

  // One drum instrument per drum channel, after the file's instruments.
  for (int32_t c = 0; c < DrumChannelsCount; ++c) {
    // With 10 instruments in the file, the eight drum channels get numbers 11 to 18. A channel
    // that would need a number above 255 gets 0 and no instrument.
    const int32_t number = instruments + c;
    if (number > 255) {
      DrumInstruments[size_t(c)] = 0;
      continue;
    }
    auto& slot = Instruments[size_t(number)];
    if (!slot) slot = std::make_unique<TEngineInstrument>(number);
    slot->Clear();
    slot->Name = "Drum " + std::to_string(c + 1);
    // Here DrumInstruments still holds the channel's sample number. It has to be copied to the
    // notes before the assignment below overwrites it with the instrument number.
    for (int32_t n = 0; n < 121 && n < int32_t(slot->NoteMapper.Samples.size()); ++n)
      slot->NoteMapper.Samples[size_t(n)] = DrumInstruments[size_t(c)];
    DrumInstruments[size_t(c)] = uint16_t(number);
  }

  // Samples: 256 heads, of which those below the count are kept.
  const int32_t samples = std::min(sampleCount + 1, 256);
  // One entry more than the 256 samples, so that the numbers 1 to 256 can be used as indexes
  // directly.
  std::vector<TMT2SampleInfo> sampleInfo(257);
  for (int32_t s = 1; s <= 256; ++s) {
    const int64_t headAt = stream.Position();
    uint8_t head[MT2InstrumentHeadSize];
    if (!ReadExact(stream, head, MT2InstrumentHeadSize)) return false;
    const int64_t dataLength = Get32(head + 32);
    TEngineSample* sample = nullptr;
    if (s < samples) {
      auto& slot = Samples[size_t(s)];
      if (!slot) slot = std::make_unique<TEngineSample>(s);
      sample = slot.get();
      sample->Clear();
      sample->Name = MT2Text(head, 32);
    }
    if (dataLength == 0) continue;
    stream.Seek(headAt);
    TMT2SampleInfo& info = sampleInfo[size_t(s)];
    if (!ReadExact(stream, info.Header.data(), MT2SampleHeaderSize)) return false;
    info.HasData = true;
    if (sample) {
      const uint8_t* b = info.Header.data();
      const uint32_t bytes = Get32(b + 36);
      const double frequency = Get32(b + 40);
      sample->GlobalVolume = 64;
      // Volume 32768 becomes 256.
      sample->Volume = uint16_t(Get16(b + 56) >> 7);
      sample->PanningActive = true;
      // Turns a signed byte into one centred on 128: 0 gives 128, 64 gives 192 and 192 gives 64. A
      // stored 128 is kept as it is.
      sample->Panning = b[58] == 128 ? 128 : uint16_t(b[58] ^ 128);
      // Note 49 plays the sample at its stored frequency, and 12 notes higher halves the base
      // frequency: 44100 with note 61 gives 22050.
      sample->BaseFrequency =
          b[59] == 49 ? uint32_t(frequency) : uint32_t(std::lround(frequency * std::pow(2.0, (49 - b[59]) / 12.0)));
      sample->FrequenzZuTranspose();
      sample->LoopStart = Get32(b + 48);
      sample->LoopEnd = Get32(b + 52);
      sample->Loop = b[47] == 1 || b[47] == 2;
      sample->PingPongLoop = b[47] == 2;
      const bool wide = b[44] == 2, stereo = b[45] == 2;
      // Length counts sample frames, while the file gives bytes: 4000 bytes of 16-bit stereo are
      // 1000 frames.
      sample->Length = wide ? (stereo ? bytes / 4 : bytes / 2) : (stereo ? bytes / 2 : bytes);
    }
    SeekForward(stream, headAt + dataLength + 36);
  }

  // Sample groups: each names a sample and its tuning, and the notes of the instrument that play it.
  for (int32_t i = 1; i <= 255; ++i) {
    const TMT2InstrumentInfo& info = instrumentInfo[size_t(i)];
    if (!info.HasData) continue;
    TEngineInstrument* instrument = i < instruments ? Instruments[size_t(i)].get() : nullptr;
    for (int32_t g = 0; g < info.Groups; ++g) {
      uint8_t b[8];
      if (!ReadExact(stream, b, 8)) return false;
      const int32_t number = b[0] + 1;
      TEngineSample* sample = number <= 256 ? Samples[size_t(number)].get() : nullptr;
      if (sample && sampleInfo[size_t(number)].HasData) {
        const uint8_t* sh = sampleInfo[size_t(number)].Header.data();
        const double frequency = Get32(sh + 40);
        const int32_t note = sh[59];
        // The fine tuning is a signed byte in steps of 1/128 semitone. With note 49, a value of 64
        // raises 44100 by half a semitone to 45392. This replaces the frequency set from the
        // header alone, and if several groups name one sample, the last one decides.
        const int8_t fine = int8_t(b[2]);
        sample->BaseFrequency = note == 49 && fine == 0
                                    ? uint32_t(frequency)
                                    : uint32_t(std::lround(frequency * std::pow(2.0, (note - 49 - fine / 128.0) / -12.0)));
        sample->FrequenzZuTranspose();
      }
      // The map covers 96 notes, which lie 12 higher in the note mapper, at 12 to 107. The vibrato
      // belongs to the instrument in the file but to the sample here, so it is copied to the
      // sample of each mapped note.
      for (int32_t n = 0; n < 96; ++n) {
        if (info.GroupMap[size_t(n)] != g) continue;
        if (instrument) instrument->NoteMapper.Samples[size_t(n + 12)] = uint16_t(number);
        if (sample) {
          sample->VibratoWaveform = info.Vibrato[0];
          sample->VibratoSpeed = info.Vibrato[3];
          sample->VibratoDepth = info.Vibrato[2];
          sample->VibratoRate = info.Vibrato[1];
        }
      }
    }
  }

  // Sample data in sample order: embedded delta-coded data, or the name of an external file.
  for (int32_t s = 1; s <= 256; ++s) {
    const TMT2SampleInfo& info = sampleInfo[size_t(s)];
    if (!info.HasData) continue;
    const uint8_t* b = info.Header.data();
    TEngineSample* sample = s < samples ? Samples[size_t(s)].get() : nullptr;
    const uint32_t bytes = Get32(b + 36);
    // Either of these two bits marks a sample kept outside the module; a 16-byte block and a file
    // name then stand in place of the sample data.
    if (b[46] & 5) {
      uint8_t block[16];
      if (!ReadExact(stream, block, 16)) return false;
      const uint32_t nameLength = Get32(block);
      // Tested before the string is allocated, since the length comes straight from the file.
      if (nameLength > MT2MaxExternalName) return false;
      std::string name(nameLength, '\0');
      if (!ReadExact(stream, name.data(), nameLength)) return false;
      // The name has been read by now, so dropping a sample above the count leaves the stream at
      // the next sample's data.
      if (!sample) continue;
      const std::string path = FindExternalSample(MT2Text(reinterpret_cast<const uint8_t*>(name.data()), name.size()),
                                                  LoadFileName);
      // Without its file the sample has no data, so no length either.
      sample->Length = 0;
      if (path.empty()) continue;
      // The sample keeps the name given by the module, whatever name loading the external file may
      // set.
      const std::string keptName = sample->Name;
      TKavoFileStream file(path);
      if (file.IsOpen()) {
        // The sample's memory is justified by its own file, not by the module.
        TEngineLoadBudget budget(file.Size());
        try {
          sample->LeseSampleDatei(file);
        } catch (...) {
          // A damaged external file leaves the sample without data.
        }
      }
      sample->Name = keptName;
      sample->FileName = KavoUtils::ExtractFileName(path);
    } else if (bytes != 0) {
      if (!sample) {
        // The data of a sample that is not kept still has to be passed over to reach the next one.
        SeekForward(stream, stream.Position() + bytes);
        continue;
      }
      const bool wide = b[44] == 2, stereo = b[45] == 2;
      if (wide && stereo) sample->LeseMT2Sample16BitStereo(stream, bytes);
      else if (wide) sample->LeseMT2Sample16Bit(stream, bytes);
      else if (stereo) sample->LeseMT2Sample8BitStereo(stream, bytes);
      else sample->LeseMT2Sample8Bit(stream, bytes);
    }
  }

  // Runs after the groups and the sample data have been read, because until then instruments and
  // samples are only partly filled.
  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 27;
  MaximalPeriod = 54784;
  TrackType = ettMT2;
  SetLoadFileNameToQXT();
  EffectLetterSet = 3;
  AutomationSeparateVolume = false;
  return true;
}
