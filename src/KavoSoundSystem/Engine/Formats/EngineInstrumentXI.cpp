// Fasttracker 2 instrument files (XI, "Extended Instrument: ", version 0x0102): a 298-byte
// instrument header with 12-point volume and panning envelopes, 40-byte sample headers and the
// delta-coded sample data (8/16-bit, stereo as two planar channels, or 4-bit ADPCM).

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineInstrumentFiles.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/XMRecords.h"

using namespace EngineSampleFile;
using namespace XMRecords;

namespace {

constexpr int32_t XIBlockSize = 232;      // the rest of the header, from offset 66
constexpr int32_t XISampleCountOffset = 230;  // in the block, behind the body and 22 unused bytes
constexpr int32_t XIKeys = 96;
constexpr int32_t XIFirstNote = 13;       // key 0 is note 13
// LoadXI indexes an array of this size directly with key map values, so it must stay above the
// largest of them.
constexpr int32_t XIMaxSampleHeaders = 257;
constexpr int32_t XIMaxSavedSamples = 32;
constexpr uint32_t XIMaxSampleBytes = 16000000;

// The envelope with the XI reader's checks of its loop points.
void ReadXIEnvelope(TEngineEnvelope& envelope, const TXMEnvelope& record) {
  record.ToEngine(envelope);
  if (record.Sustain > EnvelopePoints) envelope.SustainLoop = false;
  // Equal loop points count as no loop too.
  if (envelope.LoopStart >= envelope.LoopEnd) envelope.Loop = false;
}

// Carries what the header pass learns to the data pass, as all headers come before the first
// sample's data.
struct TXISampleEntry {
  // Stays -1 for a sample without a slot and for an index without a header; the note map then gets
  // 65535.
  int32_t Slot = -1;
  // The stored length before the size limit, since the offsets of later samples depend on it.
  uint32_t Length = 0;
  int64_t DataOffset = 0;
  bool ADPCM = false;
};

}  // namespace

// Works in passes: head and block, then every sample header, then the data, then the key map. The
// key map comes last because it needs the slots given out in the header pass.
bool TEngineInstrument::LoadXI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample) {
  Clear();
  std::array<uint8_t, TXIHead::Size> headBytes;
  stream.Seek(0);
  if (!ReadKavoRecord(stream, headBytes) || !TXIHead::Test(headBytes)) return false;
  const TXIHead head = TXIHead::Decode(headBytes);

  // Other versions move the rest of the header by their difference to 0x0102.
  const int64_t blockPosition =
      std::max<int64_t>(0, int64_t(TXIHead::Size) + head.Version - TXIHead::StoredVersion);
  std::array<uint8_t, XIBlockSize> blockBytes;
  if (!SeekWithin(stream, blockPosition) || !ReadKavoRecord(stream, blockBytes)) return false;
  const int64_t headersPosition = stream.Position();
  TKavoRecordReader blockReader(blockBytes);
  const TXMInstrumentBody block = TXMInstrumentBody::Decode(blockReader);

  Name = HeaderText(head.Name);
  FileName.clear();
  NewNoteAction = DuplicateCheckType = DuplicateNoteAction = 0;
  FilterCutoff = FilterResonance = 0;
  Panning = 255;
  PanningEnvelope.Center = 60;
  FadeOut = block.FadeOut;
  // The note map is indexed by note - 1, so key 0 fills index 12 with note 13 and key 95 fills
  // index 107 with note 108.
  for (int k = 0; k < XIKeys; ++k) NoteMapper.Notes[size_t(k + XIFirstNote - 1)] = uint8_t(k + XIFirstNote);

  ReadXIEnvelope(VolumeEnvelope, block.Volume);
  ReadXIEnvelope(PanningEnvelope, block.Panning);

  const uint16_t count = blockReader.U16At(XISampleCountOffset);
  std::array<TXISampleEntry, XIMaxSampleHeaders> entries{};
  // Data starts behind all count headers, even those above the limit that are not read. Three
  // headers put it 120 bytes after headersPosition.
  int64_t dataOffset = headersPosition + int64_t(TXMSampleHeader::Size) * count;
  bool slotsLeft = true;
  for (int i = 0; i < std::min<int>(count, XIMaxSampleHeaders); ++i) {
    std::array<uint8_t, TXMSampleHeader::Size> sampleBytes;
    if (!ReadKavoRecord(stream, sampleBytes)) {
      Clear();
      return false;
    }
    const TXMSampleHeader h = TXMSampleHeader::Decode(sampleBytes);
    const int32_t slot = slotsLeft ? EngineInstrumentFiles::FindFreeSampleSlot(track, firstSample, MaxSampleNumber) : 0;
    // Slots only fill up: once none is free, every later sample is skipped as well.
    if (slot == 0) {
      slotsLeft = false;
      // dataOffset is not advanced here: no later header gets a slot, so none uses it.
      continue;
    }
    TEngineSample& sample = EngineInstrumentFiles::TakeSampleSlot(track, slot);
    TXISampleEntry& entry = entries[size_t(i)];
    const uint8_t type = h.Type;
    entry.Slot = slot;
    entry.Length = h.Length;
    entry.DataOffset = dataOffset;
    // The mark counts only for 8-bit mono, as bit 0x10 means 16-bit and bit 0x20 stereo.
    entry.ADPCM = h.Reserved == TXMSampleHeader::ADPCMMark && (type & 0x30) == 0;
    // ADPCM data is the 16-byte table and two codes per byte; the length counts decoded values.
    dataOffset += entry.ADPCM ? 16 + (int64_t(entry.Length) + 1) / 2 : int64_t(entry.Length);

    // Only the sample is limited; dataOffset has already moved on by the full stored length.
    uint32_t length = std::min(entry.Length, XIMaxSampleBytes);
    const uint32_t loopStart = h.LoopStart;
    // The sum may wrap at 32 bits: start 100 with length 0xFFFFFFFF ends at 99, and the test of
    // start against end then drops the loop.
    uint32_t loopEnd = uint32_t(uint64_t(loopStart) + h.LoopLength);
    uint8_t loopKind = type & 3;
    if (loopStart >= length) loopKind = 0;
    // An overlong loop is cut, not dropped: with 1000 bytes, a loop from 200 of length 900 ends at
    // 1000.
    if (loopEnd >= length) loopEnd = length;
    if (loopStart >= loopEnd) loopKind = 0;
    if (loopEnd == 0) loopKind = 0;

    sample.PanningActive = true;
    sample.GlobalVolume = 64;
    sample.Name = HeaderText(h.Name);
    // Length and loop points still count stored bytes here, or decoded values for ADPCM; the data
    // pass turns them into frames.
    sample.Length = length;
    sample.LoopStart = loopStart;
    sample.LoopEnd = loopEnd;
    // Scales 0..64 to 0..256; larger stored values are held at 256.
    sample.Volume = uint16_t(std::min(h.Volume * 4, 256));
    sample.FineTune = h.FineTune;
    sample.Transpose = h.RelativeNote;
    sample.Panning = h.Panning;
    sample.VibratoWaveform = block.VibratoType;
    // The names cross over: the file's rate is the engine's speed, and its sweep the engine's
    // rate. SaveXI swaps them back. The file has one vibrato set, so each sample gets a copy.
    sample.VibratoSpeed = block.VibratoRate;
    sample.VibratoDepth = block.VibratoDepth;
    sample.VibratoRate = block.VibratoSweep;
    sample.Bits = (type & 0x10) ? 16 : 8;
    sample.Channels = (type & 0x20) ? 2 : 1;
    sample.Loop = loopKind != 0;
    // Kinds 2 and 3 both load as ping-pong.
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
      sample.LesePCMDeltaSample16Bit(stream, sample.Length, stereo);
      // Halved only after the read, which takes the length in bytes. A 16-bit stereo sample of
      // 4000 bytes becomes 2000 here and 1000 frames in the stereo step below.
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
    // Comes after the halving, so it works on lengths and loop points in frames.
    sample.Berichtigen(true);
  }

  for (int k = 0; k < XIKeys; ++k) {
    // A key that points past the last header finds an untouched entry and so gets no sample.
    const int32_t slot = entries[block.Keymap[size_t(k)]].Slot;
    NoteMapper.Samples[size_t(k + XIFirstNote - 1)] = uint16_t(slot);  // −1: 65535, no sample
  }
  return true;
}

// Writes strictly forward: head, block, all sample headers, then all data. Sample numbers are
// gathered first because the block holds both the key map and the count. The first short write
// answers false.
bool TEngineInstrument::SaveXI(TEngineTrack& track, TKavoStream& stream) {
  TXIHead head;
  head.Name = Name;
  // Pads to the 20 characters of the field. TrackerName must not be longer, since the unsigned
  // difference would wrap to a huge count.
  head.TrackerName = std::string(TrackerName) + std::string(20 - std::strlen(TrackerName), ' ');
  head.Version = TXIHead::StoredVersion;
  std::array<uint8_t, TXIHead::Size> headBytes{};
  head.Encode(headBytes);
  if (stream.Write(headBytes.data(), int32_t(headBytes.size())) != int32_t(headBytes.size())) return false;

  TXMInstrumentBody block;
  std::vector<uint16_t> numbers;
  for (int k = 0; k < XIKeys && int(numbers.size()) < XIMaxSavedSamples; ++k) {
    const uint16_t number = NoteMapper.HoleSample(uint8_t(k + XIFirstNote));
    if (number == 0) continue;
    auto found = std::find(numbers.begin(), numbers.end(), number);
    if (found == numbers.end()) found = numbers.insert(numbers.end(), number);
    // Samples are numbered from 0 in the order the keys first use them: keys playing 7, 7, 9, 7
    // give 0, 0, 1, 0 and numbers 7, 9.
    block.Keymap[size_t(k)] = uint8_t(found - numbers.begin());
  }
  block.Volume = TXMEnvelope::FromEngine(VolumeEnvelope);
  block.Panning = TXMEnvelope::FromEngine(PanningEnvelope);
  // The file has room for one vibrato set, so that of the first sample used stands for all.
  const TEngineSample* first = numbers.empty() ? nullptr : track.Samples[numbers[0]].get();
  if (first != nullptr) {
    block.VibratoType = first->VibratoWaveform;
    block.VibratoSweep = first->VibratoRate;
    block.VibratoDepth = first->VibratoDepth;
    block.VibratoRate = first->VibratoSpeed;
  }
  block.FadeOut = uint16_t(FadeOut);
  std::array<uint8_t, XIBlockSize> blockBytes{};
  TKavoRecordWriter blockWriter(blockBytes);
  block.Encode(blockWriter);
  // Jumps over the unused bytes, which stay 0 because blockBytes starts zeroed.
  blockWriter.Seek(XISampleCountOffset);
  blockWriter.U16(uint16_t(numbers.size()));
  if (stream.Write(blockBytes.data(), int32_t(blockBytes.size())) != int32_t(blockBytes.size())) return false;
  if (numbers.empty()) return true;

  // Samples the format cannot hold (24/32-bit, float) are written from a 16-bit copy.
  std::vector<std::unique_ptr<TEngineSample>> holders(numbers.size());
  // Points either at a track sample or at a copy owned by holders, so holders must live until the
  // data is written.
  std::vector<const TEngineSample*> stored(numbers.size(), nullptr);
  for (size_t i = 0; i < numbers.size(); ++i) {
    TXMSampleHeader h;
    TEngineSample* sample = track.Samples[numbers[i]].get();
    // An empty slot still gets a default header; leaving it out would shift the indices stored in
    // the key map.
    if (sample != nullptr) {
      // Changes the track's own sample, and does so before StorableSample, because the header
      // takes its pitch from Transpose and FineTune, not from a frequency.
      if (sample->BaseFrequency != 0) sample->FrequenzZuTranspose();
      const TEngineSample& s = EngineInstrumentFiles::StorableSample(*sample, holders[i]);
      if ((s.Bits == 8 || s.Bits == 16) && (s.Channels == 1 || s.Channels == 2)) stored[i] = &s;
      uint32_t length = s.Length;
      uint32_t loopStart = s.LoopStart;
      // The minimum gives length 0 when the end lies before the start, where a plain difference
      // would wrap.
      uint32_t loopLength = s.LoopEnd - std::min(s.LoopStart, s.LoopEnd);
      uint8_t type = s.PingPongLoop ? 2 : s.Loop ? 1 : 0;
      // Turns frames into bytes, the reverse of LoadXI's halving: the first round handles 16-bit,
      // the second stereo. 1000 frames of 16-bit stereo become 4000 bytes with both type bits set.
      for (int widen = 0; widen < 2; ++widen) {
        const bool doubled = widen == 0 ? s.Bits == 16 : s.Channels == 2;
        if (!doubled) continue;
        type |= widen == 0 ? 0x10 : 0x20;
        length *= 2;
        loopStart *= 2;
        loopLength *= 2;
      }
      h.Length = length;
      h.LoopStart = loopStart;
      h.LoopLength = loopLength;
      h.Volume = uint8_t(s.Volume / 4);
      h.FineTune = int8_t(s.FineTune);
      h.Type = type;
      // Limited first, as a value of 256 would become 0 in the byte.
      h.Panning = uint8_t(std::min<uint16_t>(s.Panning, 255));
      h.RelativeNote = int8_t(s.Transpose);
      h.Name = s.Name;
    }
    std::array<uint8_t, TXMSampleHeader::Size> sampleBytes{};
    h.Encode(sampleBytes);
    if (stream.Write(sampleBytes.data(), int32_t(sampleBytes.size())) != int32_t(sampleBytes.size())) return false;
  }
  // Keeps the order of the headers, because LoadXI finds each sample by adding up the lengths
  // before it.
  for (const TEngineSample* s : stored) {
    if (s == nullptr) continue;
    const std::vector<uint8_t> data = DeltaCodedSampleData(*s);
    if (stream.Write(data.data(), int32_t(data.size())) != int32_t(data.size())) return false;
  }
  return true;
}
