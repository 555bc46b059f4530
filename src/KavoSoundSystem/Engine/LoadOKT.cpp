// Oktalyzer modules: "OKTASONG", then big-endian IFF-like chunks (channel modes, sample headers,
// speed, pattern count, song length, order list, one chunk per pattern, one per sample's data).
// Four channels, each of which a channel mode can split into a pair.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "EngineFunctions.h"
#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineTrack.h"
#include "KavoStream.h"

namespace {

// Walks the file chunk by chunk, copies each into a stream of its own and acts on its four-letter
// tag; unknown tags are passed over. Song fields and local counters carry state between chunks, so
// their order matters: CMOD sets the row width PBOD needs, SAMP creates the slots SBOD fills, and
// PLEN limits how many orders PATT stores. Small helpers decode the big-endian numbers and
// translate effects into internal ones. After the last chunk the song gets its period limits and
// type.
uint16_t GetOKTBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
// The bytes are widened to 32 bits before shifting, so a top byte of 0x80 or more does not land in
// the sign bit of an int.
uint32_t GetBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr int32_t OKTSampleHeaderSize = 32;

// Internal effect and parameter of one Oktalyzer effect; effect 0 is none.
void ConvertOKTEffect(uint8_t effect, uint8_t p, TEnginePatternNote& cell) {
  // Writes effect and parameter together; a case that does not call it leaves the cell's effect as
  // it was.
  auto set = [&cell](uint8_t e, uint16_t v) {
    cell.Effect = e;
    cell.EffectParameter = v;
  };
  switch (effect) {
    // A zero parameter is dropped here and in the next group, so the cell keeps no effect instead
    // of one with parameter 0.
    case 1: case 17: case 30:
      if (p != 0) set(6, p);
      break;
    case 2: case 13: case 21:
      if (p != 0) set(5, p);
      break;
    case 10: case 11: case 12: set(10, p); break;
    case 15: set(34, p & 15); break;
    case 25: set(2, p); break;
    case 28: set(1, p); break;
    // The parameter's range chooses the action, and in the upper ranges its low four bits are the
    // amount, with 0 read as 15. So 0x53 becomes effect 4 with 0x30, 0x63 effect 34 with 0xB3, and
    // 0x70 effect 34 with 0xAF. Values from 0x80 up do nothing.
    case 31:
      if (p < 0x40) set(35, p);
      else if (p < 0x50) set(4, (p & 15) == 0 ? 15 : p & 15);
      else if (p < 0x60) set(4, (p & 15) == 0 ? 0xF0 : (p & 15) << 4);
      else if (p < 0x70) set(34, (p & 15) == 0 ? 0xBF : 0xB0 | (p & 15));
      else if (p < 0x80) set(34, (p & 15) == 0 ? 0xAF : 0xA0 | (p & 15));
      break;
    default: break;
  }
}

}  // namespace

bool TEngineTrack::LadeOKT(TKavoStream& stream) {
  using EngineFunctions::TrimMaybeNull;
  using EngineFunctions::TrimRight;
  Clear();
  stream.Seek(0);
  char signature[8];
  if (stream.Read(signature, 8) != 8 || std::memcmp(signature, "OKTASONG", 8) != 0) return false;
  auto refuse = [&]() {
    Clear();
    return false;
  };
  Stereo = OldEffects = AmigaLimits = true;
  SetTrackChannels(4);
  InstrumentCount = SampleCount = PatternCount = 0;
  // Stays 0 until PLEN arrives; a PATT chunk met before that would store no orders.
  TrackLength = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  int32_t channels = 4;
  int32_t patternCounter = 0, sampleCounter = 0;

  const int64_t size = stream.Size();
  while (stream.Position() < size) {
    uint8_t head[8];
    // Fewer than 8 bytes left over at the end of the file also refuse the song.
    if (stream.Read(head, 8) != 8) return refuse();
    const int64_t dataStart = stream.Position();
    const int64_t length = GetBE32(head + 4);
    // What the chunk can really hold is what is left of the file; the walk always moves forward.
    const int32_t available = int32_t(std::min<int64_t>(length, size - dataStart));
    // Reads inside a chunk cannot run into the next one, so a chunk too short for its contents
    // shows up as a short read.
    TKavoStream chunk;
    chunk.AppendFrom(stream, available);
    chunk.Seek(0);
    const std::string tag(reinterpret_cast<const char*>(head), 4);
    if (tag == "CMOD") {
      uint8_t modes[8] = {};
      chunk.Read(modes, 8);
      // A mode is 0 (one channel) or 1 (a pair); anything else would claim more than 8 channels.
      for (int32_t m = 1; m < 8; m += 2)
        if (modes[m] > 1) return refuse();
      // Each mode is a two-byte number whose low byte is used. Modes 1, 0, 0, 1 give 4 + 2 = 6
      // channels; four pairs give the maximum of 8.
      channels = 4 + (modes[1] + modes[3] + modes[5] + modes[7]);
      SetTrackChannels(channels);
      for (int32_t c = 0; c < channels; ++c) {
        ChannelSettings[size_t(c)].Volume = 64;
        ChannelSettings[size_t(c)].Panning = c % 2 == 0 ? 255 : 0;
      }
    } else if (tag == "SAMP") {
      // Slots 1..512 exist; headers beyond them are not read.
      SampleCount = int32_t(std::min<int64_t>(length / OKTSampleHeaderSize, TrackSlotCount - 1));
      for (int32_t s = 1; s <= SampleCount; ++s) {
        uint8_t h[OKTSampleHeaderSize];
        // The count above comes from the declared length, so a SAMP chunk cut off by the end of
        // the file fails here.
        if (chunk.Read(h, OKTSampleHeaderSize) != OKTSampleHeaderSize) return refuse();
        auto& slot = Samples[size_t(s)];
        if (!slot) slot = std::make_unique<TEngineSample>(s);
        TEngineSample& sample = *slot;
        sample.Clear();
        sample.Name = TrimRight(TrimMaybeNull(std::string(reinterpret_cast<const char*>(h), 20)));
        sample.FileName.clear();
        // Clearing the lowest bit makes the length even: 1001 becomes 1000.
        sample.Length = GetBE32(h + 20) & ~1u;
        sample.LoopStart = GetOKTBE16(h + 24);
        sample.LoopEnd = sample.LoopStart + GetOKTBE16(h + 26);
        // A loop length of 2 or less counts as no loop: start 0 with length 2 gives 2 < 2, which
        // is false.
        sample.Loop = sample.LoopStart + 2 < sample.LoopEnd;
        sample.Volume = uint16_t(h[29] * 4);
        sample.GlobalVolume = 64;
        sample.Panning = 128;
        sample.BaseFrequency = 8363;
        sample.FrequenzZuTranspose();
      }
    } else if (tag == "SPEE") {
      uint8_t v[2] = {};
      chunk.Read(v, 2);
      // The clamp also covers a chunk too short to hold the value: it reads as 0 and gives speed
      // 1.
      InitialSpeed = Speed = std::clamp<int32_t>(GetOKTBE16(v), 1, 31);
    } else if (tag == "SLEN") {
      uint8_t v[2] = {};
      chunk.Read(v, 2);
      // This count does not limit loading; patterns are stored by the running number of PBOD
      // chunks.
      PatternCount = GetOKTBE16(v);
    } else if (tag == "PLEN") {
      uint8_t v[2] = {};
      chunk.Read(v, 2);
      TrackLength = LastOrderIndex = GetOKTBE16(v);
    } else if (tag == "PATT") {
      std::vector<uint8_t> orders(size_t(std::max(available, 0)));
      if (!orders.empty() && chunk.Read(orders.data(), available) != available) return refuse();
      if (available < length) return refuse();
      // The smallest of song length, chunk size and table size wins, so neither the vector nor the
      // order table is overrun.
      const int32_t n = std::min<int32_t>({TrackLength, available, int32_t(PatternOrderEntries)});
      for (int32_t i = 0; i < n; ++i) PatternOrder.SetzePatternOrderWert(uint16_t(i), orders[size_t(i)]);
    } else if (tag == "PBOD") {
      // Patterns are numbered by the order of their chunks. Those beyond the song's slots are
      // counted but not unpacked.
      if (patternCounter < TrackSongPatterns) {
        uint8_t v[2];
        if (chunk.Read(v, 2) != 2) return refuse();
        const int32_t rows = GetOKTBE16(v) == 0 ? 64 : GetOKTBE16(v);
        // Every cell is 4 bytes: a row count the chunk cannot fill is refused before any resize.
        if (int64_t(rows) * channels * 4 > available - 2) return refuse();
        TEnginePattern& pattern = *Patterns[size_t(patternCounter)];
        pattern.Clear();
        pattern.Vergroessern(rows, channels);
        pattern.Leeren();
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t c = 0; c < channels; ++c) {
            uint8_t b[4];
            if (chunk.Read(b, 4) != 4) return refuse();
            // Starts from the empty cell, so without a note the instrument byte is ignored as
            // well. With one, note 1 becomes 49 and instrument 0 becomes 1, as the file counts
            // instruments from zero.
            TEnginePatternNote cell = EmptyPatternNote;
            if (b[0] != 0) {
              cell.Note = uint8_t(b[0] + 48);
              cell.Instrument = uint8_t(b[1] + 1);
            }
            // Applied whether or not the cell has a note, so an effect can stand alone.
            ConvertOKTEffect(b[2], b[3], cell);
            pattern.SetzeNote(r, c, cell);
          }
      }
      ++patternCounter;
    } else if (tag == "SBOD") {
      ++sampleCounter;
      // The running count picks the slot; bodies beyond the headers read so far are skipped.
      if (sampleCounter <= SampleCount && Samples[size_t(sampleCounter)]) {
        TEngineSample& sample = *Samples[size_t(sampleCounter)];
        sample.LesePCMSample8Bit(chunk, sample.Length, true, false);
      }
    }
    // Sets the position from the chunk's bounds, not from what its branch consumed, so ignored or
    // partly read chunks cannot shift the walk.
    stream.Seek(dataStart + available);
  }
  MinimalPeriod = 64;
  MaximalPeriod = 32767;
  TrackType = ettOKT;
  SetLoadFileNameToQXT();
  EffectLetterSet = 1;
  AktualisiereDaten();
  return true;
}
