// Oktalyzer modules: "OKTASONG", then big-endian IFF-like chunks (channel modes, sample headers,
// speed, pattern count, song length, order list, one chunk per pattern, one per sample's data).
// Four channels, each of which a channel mode can split into a pair.

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/OKTRecords.h"
#include "Engine/Samples/RIFFRecords.h"

using namespace OKTRecords;

namespace {

// Internal effect and parameter of one Oktalyzer effect; effect 0 is none.
void ConvertOKTEffect(uint8_t effect, uint8_t p, TEnginePatternNote& cell) {
  // The cell's effect changes only through this call, so a case that skips it leaves the cell as
  // the caller prepared it.
  auto set = [&cell](TEngineEffect e, uint16_t v) {
    cell.Effect = e;
    cell.EffectParameter = v;
  };
  switch (effect) {
    case 1: case 17: case 30:
      // A slide by zero is dropped rather than passed on as an effect with parameter 0.
      if (p != 0) set(eePortamentoUp, p);
      break;
    case 2: case 13: case 21:
      if (p != 0) set(eePortamentoDown, p);
      break;
    case 10: case 11: case 12: set(eeArpeggio, p); break;
    // The high digit of an extended effect selects its sub-command; the mask forces it to 0 and
    // keeps only the low digit as the value.
    case 15: set(eeExtendedMOD, p & 15); break;
    case 25: set(eePatternJump, p); break;
    case 28: set(eeSpeed, p); break;
    // The parameter's range picks the command and its low digit the amount: 0x20 sets volume 32,
    // 0x43 slides down by 3, 0x53 becomes 0x30 and slides up, 0x62 gives the fine slide 0xB2 and
    // 0x75 gives 0xA5. A low digit of 0 stands for 15, so 0x50 gives 0xF0. From 0x80 on nothing is
    // set.
    case 31:
      if (p < 0x40) set(eeVolume, p);
      else if (p < 0x50) set(eeVolumeSlide, (p & 15) == 0 ? 15 : p & 15);
      else if (p < 0x60) set(eeVolumeSlide, (p & 15) == 0 ? 0xF0 : (p & 15) << 4);
      else if (p < 0x70) set(eeExtendedMOD, (p & 15) == 0 ? 0xBF : 0xB0 | (p & 15));
      else if (p < 0x80) set(eeExtendedMOD, (p & 15) == 0 ? 0xAF : 0xA0 | (p & 15));
      break;
    default: break;
  }
}

}  // namespace

// Walks the chunks in file order, copying each into its own memory stream before decoding it.
// Chunks depend on earlier ones: CMOD fixes the channel count that PBOD cells are laid out by,
// SAMP creates the slots that SBOD fills, and PLEN limits how many orders PATT copies. Pattern and
// sample bodies carry no number here, so their order of appearance decides their slot. Unknown
// tags are skipped.
bool TEngineTrack::LadeOKT(TKavoStream& stream) {
  using EngineFunctions::TrimMaybeNull;
  using EngineFunctions::TrimRight;
  Clear();
  stream.Seek(0);
  std::array<uint8_t, SignatureSize> signature{};
  if (!ReadKavoRecord(stream, signature) || !TKavoRecordReader(signature).TextAt(0, OKTRecords::Signature)) return false;
  // The signature names the format: what follows is damage, said as such.
  auto refuse = [&](const std::string& damage) {
    Clear();
    return RefuseDamaged("OKT", damage);
  };
  Stereo = OldEffects = AmigaLimits = true;
  SetTrackChannels(4);
  InstrumentCount = SampleCount = PatternCount = 0;
  // Stays zero until PLEN is met, so a PATT chunk ahead of it copies no orders.
  TrackLength = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  int32_t channels = 4;
  int32_t patternCounter = 0, sampleCounter = 0;

  const int64_t size = stream.Size();
  // Even one stray byte after the last chunk starts another round and is refused as a cut header.
  while (stream.Position() < size) {
    std::array<uint8_t, RIFFRecords::TRIFFChunkHeader::Size> head{};
    const int64_t chunkAt = stream.Position();
    if (!ReadKavoRecord(stream, head)) return refuse("cut short within a chunk's header (at " + std::to_string(chunkAt) + ")");
    const RIFFRecords::TRIFFChunkHeader chunkHeader = RIFFRecords::TRIFFChunkHeader::DecodeBigEndian(head);
    const int64_t dataStart = stream.Position();
    // Held in 64 bits so that a very large stored size stays positive in the comparisons below.
    const int64_t length = chunkHeader.DataSize;
    // What the chunk can really hold is what is left of the file; the walk always moves forward.
    const int32_t available = int32_t(std::min<int64_t>(length, size - dataStart));
    // Working on a copy keeps a decoder that reads too far from running into the next chunk.
    TKavoStream chunk;
    chunk.AppendFrom(stream, available);
    chunk.Seek(0);
    // This reader views the copy's bytes but keeps its own position, so the chunk stream is still
    // at 0 when SBOD reads from it.
    TKavoRecordReader in(std::span<const uint8_t>(chunk.Data(), size_t(chunk.Size())));
    const std::string& tag = chunkHeader.Id;
    if (tag == "CMOD") {
      const TOKTChannelModes modes = TOKTChannelModes::Decode(in);
      // A mode is 0 (one channel) or 1 (a pair); anything else would claim more than 8 channels.
      channels = 4;
      for (const uint8_t mode : modes.Modes) {
        if (mode > 1) return refuse("its channel modes (CMOD) hold " + std::to_string(mode) + ", not 0 or 1");
        // Each pair adds one channel to the base four: modes 1, 0, 0, 1 give 6.
        channels += mode;
      }
      SetTrackChannels(channels);
      for (int32_t c = 0; c < channels; ++c) {
        ChannelSettings[size_t(c)].Volume = 64;
        ChannelSettings[size_t(c)].Panning = c % 2 == 0 ? 255 : 0;
      }
    } else if (tag == "SAMP") {
      // Slots 1..512 exist; headers beyond them are not read.
      SampleCount = int32_t(std::min<int64_t>(length / int64_t(TOKTSampleHeader::Size), TrackSlotCount - 1));
      for (int32_t s = 1; s <= SampleCount; ++s) {
        if (!in.CanRead(TOKTSampleHeader::Size))
          return refuse("cut short within the header of sample " + std::to_string(s) + " of " + std::to_string(SampleCount));
        const TOKTSampleHeader h = TOKTSampleHeader::Decode(in);
        auto& slot = Samples[size_t(s)];
        if (!slot) slot = std::make_unique<TEngineSample>(s);
        TEngineSample& sample = *slot;
        sample.Clear();
        sample.Name = TrimRight(TrimMaybeNull(h.Name));
        sample.FileName.clear();
        // Clears the lowest bit, making the length even: 101 becomes 100.
        sample.Length = h.Length & ~1u;
        sample.LoopStart = h.RepeatStart;
        sample.LoopEnd = sample.LoopStart + h.RepeatLength;
        // A repeat of two or less means no loop: start 100 with repeat 2 fails, as 102 is not
        // below 102.
        sample.Loop = sample.LoopStart + 2 < sample.LoopEnd;
        sample.Volume = uint16_t(h.Volume * 4);
        sample.GlobalVolume = 64;
        sample.Panning = 128;
        // Each sample gets the same base rate; it has to be set before the conversion on the next
        // line.
        sample.BaseFrequency = 8363;
        sample.FrequenzZuTranspose();
      }
    } else if (tag == "SPEE") {
      // Speed 0 becomes 1 and anything above 31 becomes 31.
      InitialSpeed = Speed = std::clamp<int32_t>(in.U16BE(), 1, 31);
    } else if (tag == "SLEN") {
      PatternCount = in.U16BE();
    } else if (tag == "PLEN") {
      TrackLength = LastOrderIndex = in.U16BE();
    } else if (tag == "PATT") {
      if (available < length)
        return refuse("cut short within its order list (PATT): " + ByteCountText(available) + " of " + ByteCountText(length));
      // The smallest limit wins: a song length of 20 with a 128-byte chunk copies 20 entries.
      const int32_t n = std::min<int32_t>({TrackLength, available, int32_t(PatternOrderEntries)});
      for (int32_t i = 0; i < n; ++i) PatternOrder.SetzePatternOrderWert(uint16_t(i), in.U8());
    } else if (tag == "PBOD") {
      if (patternCounter < TrackSongPatterns) {
        const std::string pattern = "pattern " + std::to_string(patternCounter + 1) + " (PBOD)";
        if (!in.CanRead(2)) return refuse("cut short within " + pattern);
        const uint16_t storedRows = in.U16BE();
        // A stored row count of 0 is taken as 64.
        const int32_t rows = storedRows == 0 ? 64 : storedRows;
        // Every cell is 4 bytes: a row count the chunk cannot fill is refused before any resize.
        if (int64_t(rows) * channels * int64_t(TOKTPatternCell::Size) > available - 2)
          return refuse(pattern + " names " + std::to_string(rows) + " rows of " + std::to_string(channels) +
                        " channels, more than its " + ByteCountText(available - 2) + " of cells hold");
        TEnginePattern& target = *Patterns[size_t(patternCounter)];
        target.Clear();
        target.Vergroessern(rows, channels);
        target.Leeren();
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t c = 0; c < channels; ++c) {
            if (!in.CanRead(TOKTPatternCell::Size)) return refuse("cut short within " + pattern);
            const TOKTPatternCell stored = TOKTPatternCell::Decode(in);
            TEnginePatternNote cell = EmptyPatternNote;
            // The sample number is used only together with a note; without one, both fields stay
            // as in the empty cell. Stored samples count from 0 and engine slots from 1, so sample
            // 0 becomes instrument 1.
            if (stored.Note != 0) {
              cell.Note = uint8_t(stored.Note + 48);
              cell.Instrument = uint8_t(stored.Sample + 1);
            }
            // Runs for cells without a note too, since an effect can stand alone.
            ConvertOKTEffect(stored.Effect, stored.Parameter, cell);
            target.SetzeNote(r, c, cell);
          }
      }
      // Also counts bodies past TrackSongPatterns, which are passed over without being decoded.
      ++patternCounter;
    } else if (tag == "SBOD") {
      // The nth body belongs to the nth header; bodies beyond SampleCount are counted but not
      // read.
      ++sampleCounter;
      if (sampleCounter <= SampleCount && Samples[size_t(sampleCounter)]) {
        TEngineSample& sample = *Samples[size_t(sampleCounter)];
        sample.LesePCMSample8Bit(chunk, sample.Length, true, false);
      }
    }
    // Returns to an absolute position, whatever the branch consumed. No pad byte is skipped after
    // an odd length.
    stream.Seek(dataStart + available);
  }
  // No chunk is mandatory: a file holding just the signature reaches this point with its counts
  // still zero and loads successfully.
  MinimalPeriod = 64;
  MaximalPeriod = 32767;
  TrackType = ettOKT;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsS3MIT;
  AktualisiereDaten();
  return true;
}
