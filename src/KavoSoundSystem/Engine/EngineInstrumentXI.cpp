// Fasttracker 2 instrument files (XI, "Extended Instrument: ", version 0x0102): a 298-byte
// instrument header with 12-point volume and panning envelopes, 40-byte sample headers and the
// delta-coded sample data (8/16-bit, stereo as two planar channels, or 4-bit ADPCM).

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "EngineFunctions.h"
#include "EngineInstrument.h"
#include "EngineInstrumentFiles.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// Moves Fasttracker 2 instruments into a TEngineInstrument and slots of a track, and back. XI
// sample headers carry no data offsets, so order decides everything: LoadXI reads the headers
// first, adding up their lengths to place each sample's data, and fetches the data in a second
// pass, while SaveXI writes the headers and then the data in the same order. Lengths and loop
// points are bytes in the file but frames in the engine, so they are converted after loading and
// before saving.
constexpr char XISignature[] = "Extended Instrument: ";
constexpr int32_t XISignatureSize = 21;
constexpr int32_t XIHeadSize = 66;        // signature, name, 0x1A, tracker name, version
constexpr int32_t XIBlockSize = 232;      // the rest of the header, from offset 66
constexpr int32_t XISampleHeaderSize = 40;
constexpr uint16_t XIVersion = 0x0102;
constexpr int32_t XIKeys = 96;
constexpr int32_t XIFirstNote = 13;       // key 0 is note 13
constexpr int32_t XIEnvelopePoints = 12;
constexpr int32_t XIMaxSampleHeaders = 257;
constexpr int32_t XIMaxSavedSamples = 32;
constexpr uint32_t XIMaxSampleBytes = 16000000;
constexpr uint8_t XIADPCMMark = 0xAD;

// Offsets inside the 232-byte block (the file offset minus 66).
constexpr int XIVolumePoints = 96;
constexpr int XIPanningPoints = 144;
constexpr int XIPointCounts = 192;      // volume, panning
constexpr int XIVolumeLoopPoints = 194; // sustain, loop start, loop end
constexpr int XIPanningLoopPoints = 197;
constexpr int XIEnvelopeTypes = 200;    // volume, panning
constexpr int XIVibrato = 202;          // type, sweep, depth, rate
constexpr int XIFadeOut = 206;
constexpr int XISampleCount = 230;

void ReadEnvelope(TEngineEnvelope& envelope, const uint8_t* block, int points, int count, int loops, int type) {
  for (int i = 0; i < XIEnvelopePoints; ++i) {
    uint16_t position = Get16(block + points + 4 * i);
    envelope.Values[size_t(i)] = uint8_t(Get16(block + points + 4 * i + 2));
    // Files that kept only the low byte of x: continue from the previous point's high byte.
    if (i > 0 && position < envelope.Positions[size_t(i - 1)]) {
      const uint16_t previous = envelope.Positions[size_t(i - 1)];
      // After a point at 250, a stored 4 stays 4 here and the next line lifts it to 260. After
      // 300, a stored 64 takes over the high byte and is 320 at once.
      position = uint16_t((position & 0xFF) + (previous & 0xFF00));
      if (position < previous) position = uint16_t(position + 0x100);
    }
    envelope.Positions[size_t(i)] = position;
  }
  // The file has 12 points; a larger count would let playback walk into points it never gave.
  envelope.PointCount = std::min<uint16_t>(block[count], XIEnvelopePoints);
  // The file has a single sustain point, kept as a loop that starts and ends there; WriteEnvelope
  // stores only the start.
  envelope.SustainStart = envelope.SustainEnd = block[loops];
  envelope.LoopStart = block[loops + 1];
  envelope.LoopEnd = block[loops + 2];
  // The flag order differs from the ITI one: here 2 is the sustain loop and 4 the loop.
  envelope.Active = (block[type] & 1) != 0;
  envelope.SustainLoop = (block[type] & 2) != 0;
  envelope.Loop = (block[type] & 4) != 0;
  if (block[count] == 0) envelope.Active = false;
  if (block[loops] > XIEnvelopePoints) envelope.SustainLoop = false;
  if (envelope.LoopStart >= envelope.LoopEnd) envelope.Loop = false;
}

void WriteEnvelope(const TEngineEnvelope& envelope, uint8_t* block, int points, int count, int loops, int type) {
  for (int i = 0; i < XIEnvelopePoints; ++i) {
    Put16(block + points + 4 * i, envelope.Positions[size_t(i)]);
    Put16(block + points + 4 * i + 2, envelope.Values[size_t(i)]);
  }
  block[count] = uint8_t(std::min<int>(envelope.PointCount, XIEnvelopePoints));
  block[loops] = uint8_t(envelope.SustainStart);
  block[loops + 1] = uint8_t(envelope.LoopStart);
  block[loops + 2] = uint8_t(envelope.LoopEnd);
  block[type] = uint8_t((envelope.Active ? 1 : 0) | (envelope.SustainLoop ? 2 : 0) | (envelope.Loop ? 4 : 0));
}

// What the header pass leaves for the data pass. Slot stays −1 for a sample that got no slot or
// had no header, and Length is the file's own value, before the cap on sample size.
struct TXISampleEntry {
  int32_t Slot = -1;
  uint32_t Length = 0;
  int64_t DataOffset = 0;
  bool ADPCM = false;
};

}  // namespace

// On false the instrument is left cleared. Samples that find no free slot are skipped without
// failing the load, and keys that use them get the "no sample" value.
bool TEngineInstrument::LoadXI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample) {
  Clear();
  uint8_t head[XIHeadSize];
  stream.Seek(0);
  if (stream.Read(head, XIHeadSize) != XIHeadSize) return false;
  if (std::memcmp(head, XISignature, XISignatureSize) != 0) return false;

  // Other versions move the rest of the header by their difference to 0x0102.
  const int64_t blockPosition = std::max<int64_t>(0, int64_t(XIHeadSize) + Get16(head + 64) - XIVersion);
  // The block starts at 66 for version 0x0102 and at 68 for 0x0104.
  uint8_t block[XIBlockSize];
  if (!SeekWithin(stream, blockPosition) || stream.Read(block, XIBlockSize) != XIBlockSize) return false;
  const int64_t headersPosition = stream.Position();

  Name = HeaderText(head + 21, 22);
  FileName.clear();
  NewNoteAction = DuplicateCheckType = DuplicateNoteAction = 0;
  FilterCutoff = FilterResonance = 0;
  Panning = 255;
  PanningEnvelope.Center = 60;
  FadeOut = Get16(block + XIFadeOut);
  for (int k = 0; k < XIKeys; ++k) NoteMapper.Notes[size_t(k + XIFirstNote - 1)] = uint8_t(k + XIFirstNote);

  ReadEnvelope(VolumeEnvelope, block, XIVolumePoints, XIPointCounts, XIVolumeLoopPoints, XIEnvelopeTypes);
  ReadEnvelope(PanningEnvelope, block, XIPanningPoints, XIPointCounts + 1, XIPanningLoopPoints, XIEnvelopeTypes + 1);

  const uint16_t count = Get16(block + XISampleCount);
  std::array<TXISampleEntry, XIMaxSampleHeaders> entries{};
  // Data begins behind all the headers the count announces, even if there are more than the 257
  // read here.
  int64_t dataOffset = headersPosition + int64_t(XISampleHeaderSize) * count;
  bool slotsLeft = true;
  for (int i = 0; i < std::min<int>(count, XIMaxSampleHeaders); ++i) {
    uint8_t h[XISampleHeaderSize];
    if (stream.Read(h, XISampleHeaderSize) != XISampleHeaderSize) {
      Clear();
      return false;
    }
    const int32_t slot = slotsLeft ? EngineInstrumentFiles::FindFreeSampleSlot(track, firstSample, MaxSampleNumber) : 0;
    // Slots only fill up: once none is free, every later sample is skipped as well.
    if (slot == 0) {
      slotsLeft = false;
      continue;
    }
    TEngineSample& sample = EngineInstrumentFiles::TakeSampleSlot(track, slot);
    TXISampleEntry& entry = entries[size_t(i)];
    const uint8_t type = h[14];
    entry.Slot = slot;
    entry.Length = Get32(h);
    entry.DataOffset = dataOffset;
    // The mark counts only for 8-bit mono samples, so an ADPCM length is never halved in the data
    // pass.
    entry.ADPCM = h[17] == XIADPCMMark && (type & 0x30) == 0;
    // ADPCM data is the 16-byte table and two codes per byte; the length counts decoded values.
    dataOffset += entry.ADPCM ? 16 + (int64_t(entry.Length) + 1) / 2 : int64_t(entry.Length);

    // Only the sample's own length is capped. The offset above has already moved by the full size
    // in the file, so the next sample is still found; for ADPCM, 1001 values take 16 + 501 = 517
    // bytes.
    uint32_t length = std::min(entry.Length, XIMaxSampleBytes);
    const uint32_t loopStart = Get32(h + 4);
    // A sum beyond 32 bits wraps to a value below loopStart, and the test of start against end
    // then drops the loop.
    uint32_t loopEnd = uint32_t(uint64_t(loopStart) + Get32(h + 8));
    uint8_t loopKind = type & 3;
    if (loopStart >= length) loopKind = 0;
    if (loopEnd >= length) loopEnd = length;
    if (loopStart >= loopEnd) loopKind = 0;
    if (loopEnd == 0) loopKind = 0;

    sample.PanningActive = true;
    sample.GlobalVolume = 64;
    sample.Name = HeaderText(h + 18, 22);
    sample.Length = length;
    sample.LoopStart = loopStart;
    sample.LoopEnd = loopEnd;
    sample.Volume = uint16_t(std::min(h[12] * 4, 256));
    sample.FineTune = int8_t(h[13]);
    sample.Transpose = int8_t(h[16]);
    sample.Panning = h[15];
    // The file has one vibrato for the whole instrument, so each sample gets a copy. The names
    // cross over: the file's rate goes to VibratoSpeed and its sweep to VibratoRate.
    sample.VibratoWaveform = block[XIVibrato];
    sample.VibratoSpeed = block[XIVibrato + 3];
    sample.VibratoDepth = block[XIVibrato + 2];
    sample.VibratoRate = block[XIVibrato + 1];
    sample.Bits = (type & 0x10) ? 16 : 8;
    sample.Channels = (type & 0x20) ? 2 : 1;
    sample.Loop = loopKind != 0;
    sample.PingPongLoop = (loopKind & 2) != 0;
    sample.TransposeZuFrequenz();
  }

  for (int i = 0; i < std::min<int>(count, XIMaxSampleHeaders); ++i) {
    const TXISampleEntry& entry = entries[size_t(i)];
    if (entry.Slot < 0) continue;
    TEngineSample& sample = *track.Samples[size_t(entry.Slot)];
    // Data beyond the end of the file reads as nothing: the stream never grows by a seek.
    if (stream.Position() != entry.DataOffset && !SeekWithin(stream, entry.DataOffset)) stream.Seek(stream.Size());
    const bool stereo = sample.Channels == 2;
    if (entry.ADPCM) {
      sample.LeseSample8BitADPCM4(stream, sample.Length, true, false);
    } else if (sample.Bits == 16) {
      // The reader takes the byte count, so the change to frames has to come afterwards: 4000
      // bytes of 16-bit stereo become 2000 here and 1000 frames in the stereo step below.
      sample.LesePCMDeltaSample16Bit(stream, sample.Length, stereo);
      sample.Length /= 2;
      sample.LoopStart /= 2;
      sample.LoopEnd /= 2;
    } else {
      sample.LesePCMDeltaSample8Bit(stream, sample.Length, stereo);
    }
    if (stereo && !entry.ADPCM) {
      sample.Length /= 2;
      sample.LoopStart /= 2;
      sample.LoopEnd /= 2;
    }
    sample.Berichtigen(true);
  }

  for (int k = 0; k < XIKeys; ++k) {
    // The key's byte counts samples from 0 and is at most 255, so it stays inside the 257 entries.
    // An index without a header finds the default Slot of −1.
    const int32_t slot = entries[block[k]].Slot;
    NoteMapper.Samples[size_t(k + XIFirstNote - 1)] = uint16_t(slot);  // −1: 65535, no sample
  }
  return true;
}

// Writes straight through from the current position and never seeks. False means that a write fell
// short, with the earlier parts already in the stream.
bool TEngineInstrument::SaveXI(TEngineTrack& track, TKavoStream& stream) {
  uint8_t head[XIHeadSize] = {};
  std::memcpy(head, XISignature, XISignatureSize);
  std::memcpy(head + 21, Name.data(), std::min<size_t>(Name.size(), 22));
  head[43] = 0x1A;
  std::memset(head + 44, ' ', 20);
  // Copied at its full length, so TrackerName has to fit the 20 bytes of this field; the version
  // follows right behind.
  std::memcpy(head + 44, TrackerName, std::strlen(TrackerName));
  Put16(head + 64, XIVersion);
  if (stream.Write(head, XIHeadSize) != XIHeadSize) return false;

  uint8_t block[XIBlockSize] = {};
  // Track numbers in order of first use, 32 at most. Unlike in ITI, keys store the plain index:
  // samples 7, 3 and 7 give the bytes 0, 1, 0.
  std::vector<uint16_t> numbers;
  for (int k = 0; k < XIKeys && int(numbers.size()) < XIMaxSavedSamples; ++k) {
    const uint16_t number = NoteMapper.HoleSample(uint8_t(k + XIFirstNote));
    if (number == 0) continue;
    auto found = std::find(numbers.begin(), numbers.end(), number);
    if (found == numbers.end()) found = numbers.insert(numbers.end(), number);
    block[k] = uint8_t(found - numbers.begin());
  }
  WriteEnvelope(VolumeEnvelope, block, XIVolumePoints, XIPointCounts, XIVolumeLoopPoints, XIEnvelopeTypes);
  WriteEnvelope(PanningEnvelope, block, XIPanningPoints, XIPointCounts + 1, XIPanningLoopPoints, XIEnvelopeTypes + 1);
  // The format has room for one vibrato only, so the first sample's stands for all; the block
  // keeps zeros if there is none.
  const TEngineSample* first = numbers.empty() ? nullptr : track.Samples[numbers[0]].get();
  if (first != nullptr) {
    block[XIVibrato] = first->VibratoWaveform;
    block[XIVibrato + 1] = first->VibratoRate;
    block[XIVibrato + 2] = first->VibratoDepth;
    block[XIVibrato + 3] = first->VibratoSpeed;
  }
  Put16(block + XIFadeOut, uint16_t(FadeOut));
  Put16(block + XISampleCount, uint16_t(numbers.size()));
  if (stream.Write(block, XIBlockSize) != XIBlockSize) return false;
  if (numbers.empty()) return true;

  // Samples the format cannot hold (24/32-bit, float) are written from a 16-bit copy.
  std::vector<std::unique_ptr<TEngineSample>> holders(numbers.size());
  std::vector<const TEngineSample*> stored(numbers.size(), nullptr);
  for (size_t i = 0; i < numbers.size(); ++i) {
    uint8_t h[XISampleHeaderSize] = {};
    TEngineSample* sample = track.Samples[numbers[i]].get();
    if (sample != nullptr) {
      // Has to run before StorableSample, so that a converted copy is made after it, and before
      // FineTune and Transpose go into the header. It works on the track's own sample.
      if (sample->BaseFrequency != 0) sample->FrequenzZuTranspose();
      const TEngineSample& s = EngineInstrumentFiles::StorableSample(*sample, holders[i]);
      if ((s.Bits == 8 || s.Bits == 16) && (s.Channels == 1 || s.Channels == 2)) stored[i] = &s;
      uint32_t length = s.Length;
      uint32_t loopStart = s.LoopStart;
      // Subtracting the smaller of the two keeps the result from wrapping: a start of 500 with an
      // end of 300 gives length 0.
      uint32_t loopLength = s.LoopEnd - std::min(s.LoopStart, s.LoopEnd);
      uint8_t type = s.PingPongLoop ? 2 : s.Loop ? 1 : 0;
      // The reverse of the halving in LoadXI: 1000 frames of 16-bit stereo become 2000 and then
      // 4000 bytes, while type gains 0x10 and 0x20.
      for (int widen = 0; widen < 2; ++widen) {
        const bool doubled = widen == 0 ? s.Bits == 16 : s.Channels == 2;
        if (!doubled) continue;
        type |= widen == 0 ? 0x10 : 0x20;
        length *= 2;
        loopStart *= 2;
        loopLength *= 2;
      }
      Put32(h, length);
      Put32(h + 4, loopStart);
      Put32(h + 8, loopLength);
      h[12] = uint8_t(s.Volume / 4);
      h[13] = uint8_t(s.FineTune);
      h[14] = type;
      // A panning of 256, which LoadITI can set, would become 0 in a byte.
      h[15] = uint8_t(std::min<uint16_t>(s.Panning, 255));
      h[16] = uint8_t(s.Transpose);
      std::memcpy(h + 18, s.Name.data(), std::min<size_t>(s.Name.size(), 22));
    }
    // Written even for a missing sample, as zeros, because the keys refer to headers by index and
    // the count is already in the stream.
    if (stream.Write(h, XISampleHeaderSize) != XISampleHeaderSize) return false;
  }
  for (const TEngineSample* s : stored) {
    if (s == nullptr) continue;
    // The data has to be as long as its header says, since LoadXI finds each later sample by
    // adding up those lengths.
    const std::vector<uint8_t> data = DeltaCodedSampleData(*s);
    if (stream.Write(data.data(), int32_t(data.size())) != int32_t(data.size())) return false;
  }
  return true;
}
