// ProTracker MOD writer: the 31-sample form with a channel-count tag, or the tagless 15-sample
// form for small 4-channel songs. Header values are big-endian.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "EngineFunctions.h"
#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineTrack.h"
#include "EngineTrackPlayTables.h"
#include "KavoStream.h"
#include "MODRecords.h"

namespace {

// The channel-count tag of the 31-sample form for 1..32 channels.
std::string MODTag(int32_t channels) {
  if (channels <= 3) return "TDZ" + std::to_string(channels);
  if (channels == 4) return "M.K.";
  if (channels <= 9) return std::to_string(channels) + "CHN";
  return std::to_string(channels) + "CH";
}

}  // namespace

// Converts the song itself to the MOD type before reading any value, and the song stays converted
// afterwards. Header, patterns and sample data then go out in that order, and the first short
// write ends the method with false.
bool TEngineTrack::SpeichereMOD(TKavoStream& stream) {
  ChangeType(ettMOD);
  AktualisiereAnzahlVariablen();
  stream.Clear();

  const int32_t samples = std::min(SampleCount, 32);
  const int32_t channels = std::clamp(TrackChannelsCount, 1, 32);
  // The tagless form is chosen only when the samples fit its 15 slots and the song has exactly 4
  // channels, since without a tag the file cannot state another count.
  const bool fifteen = samples < 16 && TrackChannelsCount == 4;
  const int32_t slots = fifteen ? 15 : 31;
  MODRecords::TMODFileHeader record;
  record.Title = Name;
  record.Samples.resize(size_t(slots));
  const int32_t songLength = std::min(TrackLength, 128);
  record.SongLength = uint8_t(std::min(TrackLength, 127));
  record.Restart = uint8_t(RestartPosition);
  // Only patterns the order list names are written: the reader takes the pattern count from the
  // orders, and a file with unnamed patterns behind them would not load again.
  int32_t highest = 0;
  for (int32_t i = 0; i < songLength; ++i) {
    const uint16_t entry = PatternOrder.HolePatternOrderWert(uint16_t(i));
    record.Orders[size_t(i)] = uint8_t(entry);
    // Entries of 128 and above are stored but do not count as patterns: orders 0, 5, 255 give
    // highest 5 and so 6 patterns. An empty order list still gives one.
    if (uint8_t(entry) < 128) highest = std::max<int32_t>(highest, uint8_t(entry));
  }
  const int32_t patterns = highest + 1;

  std::array<uint32_t, 32> writtenWords{};
  for (int32_t s = 1; s <= std::min(slots, samples); ++s) {
    const TEngineSample* sample = Samples[size_t(s)].get();
    if (!sample) continue;
    MODRecords::TMODSampleHeader& h = record.Samples[size_t(s - 1)];
    h.Name = sample->Name;
    // 131070 bytes is 65535 words, the most the length field holds. Halving drops an odd last
    // byte, and writtenWords keeps the result so that the data pass below matches the header.
    const uint32_t bytes = std::min<uint32_t>(sample->Length, fifteen ? 128000 : 131070);
    writtenWords[size_t(s)] = bytes / 2;
    h.LengthWords = uint16_t(bytes / 2);
    // The finetune is a signed nibble, so -1 is stored as 15; a negative Transpose takes 8, the
    // nibble for -8.
    h.FineTune = uint8_t(sample->Transpose < 0 ? 8 : EngineFunctions::XM2MODFinetune(sample->FineTune) & 15);
    h.Volume = uint8_t(sample->Volume / 4);
    if (sample->Loop) {
      const uint32_t start = std::min<uint32_t>(sample->LoopStart, 128000);
      const uint32_t length = sample->LoopEnd > start ? std::min<uint32_t>(sample->LoopEnd - start, 128000) : 0;
      h.LoopStartWords = uint16_t(start / 2);
      h.LoopLengthWords = uint16_t(length / 2);
    }
  }
  if (!fifteen) record.Tag = MODTag(channels);
  std::vector<uint8_t> header(fifteen ? MODRecords::TMODFileHeader::FifteenSize : MODRecords::TMODFileHeader::Size, 0);
  record.Encode(header);
  if (stream.Write(header.data(), int32_t(header.size())) != int32_t(header.size())) return false;

  std::vector<uint8_t> bytes(size_t(channels) * 256);
  for (int32_t p = 0; p < patterns; ++p) {
    std::fill(bytes.begin(), bytes.end(), 0);
    // A missing pattern is still written, as a blank block, because patterns are found by their
    // position. Rows past 64 are cut and absent rows stay zero.
    const TEnginePattern* pattern = p < TrackSongPatterns ? Patterns[size_t(p)].get() : nullptr;
    for (int32_t r = 0; pattern && r < std::min(pattern->Rows, 64); ++r) {
      for (int32_t c = 0; c < std::min(pattern->Channels, channels); ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        KonvertiereMODEffektFuersSpeichern(cell, false);
        const int32_t note = (cell.Note == 254 || cell.Note == 255) ? 0 : cell.Note;
        int32_t period = 0;
        // Note 37 maps to table entry 0 and note 108 to entry 71; notes beyond either end take the
        // nearest entry.
        if (note != 0) period = ProTrackerPeriodTabelle[size_t(std::clamp(note - 37, 0, 71))];
        const uint8_t instrument = cell.Instrument;
        uint8_t* b = &bytes[size_t((r * channels + c) * 4)];
        // The instrument number is split over two bytes: instrument 18 (0x12) with period 428
        // (0x1AC) gives 0x11, 0xAC, then 0x2 above the effect nibble.
        b[0] = uint8_t((instrument & 0x10) | ((period >> 8) & 0x0F));
        b[1] = uint8_t(period & 0xFF);
        b[2] = uint8_t(((instrument << 4) & 0xF0) | (cell.Effect & 0x0F));
        b[3] = uint8_t(cell.EffectParameter & 0xFF);
      }
    }
    if (stream.Write(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size())) return false;
  }

  for (int32_t s = 1; s <= std::min(slots, samples); ++s) {
    const TEngineSample* sample = Samples[size_t(s)].get();
    const uint32_t count = writtenWords[size_t(s)] * 2;
    if (!sample || count == 0 || !sample->Data()) continue;
    // Only 8-bit mono data is copied. Other layouts leave zeros of the announced length, so the
    // samples that follow keep their offsets.
    std::vector<uint8_t> data(count, 0);
    if (sample->Bits == 8 && sample->Channels == 1)
      std::memcpy(data.data(), sample->Data(), std::min<size_t>(count, sample->DataSize));
    if (stream.Write(data.data(), int32_t(count)) != int32_t(count)) return false;
  }
  return true;
}
