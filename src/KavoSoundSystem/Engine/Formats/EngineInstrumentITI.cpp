// Impulse Tracker instrument files (ITI): the 554-byte "IMPI" instrument header with its
// 120-key keyboard and three 25-node envelopes, then one 80-byte "IMPS" sample header per sample
// and the sample data at the offsets those headers give.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineInstrumentFiles.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/ITRecords.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineSampleFile;
using namespace ITRecords;

namespace {

constexpr int ITIMaxSamples = 257;
constexpr uint16_t ITICreatedWith = 0x6000;
// A keyboard note byte that loads as "no note" (every byte from 128 below the note cut does).
constexpr uint8_t ITINoNote = 128;

// The keyboard note byte of a note map entry; loading it gives the entry back: notes 1..128 as
// 0..127, note cut and note off as they are (the file's values are the song's), anything else (no
// note) as ITINoNote.
uint8_t KeyboardNote(uint8_t entry) {
  if (entry >= 1 && entry <= 128) return uint8_t(entry - 1);
  if (entry == enNoteCut || entry == enNoteOff) return entry;
  return ITINoNote;
}

// Reads one sample's data as its header describes it; false when the header's size cannot be
// meant (more bytes than a 32-bit size can count).
bool ReadSampleData(TEngineSample& sample, TKavoStream& stream, uint32_t length, uint8_t flags, uint8_t conversion) {
  const bool bit16 = (flags & 2) != 0;
  const bool stereo = (flags & 4) != 0;
  const bool compressed = (flags & 8) != 0;
  const bool adpcm = conversion == 255;
  const bool isSigned = (conversion & 1) != 0;
  const bool it215 = (conversion & 4) != 0;
  const uint64_t size = uint64_t(length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
  if (size > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t n = uint32_t(size);
  sample.Length = length;
  sample.Channels = stereo ? 2 : 1;
  sample.Bits = bit16 ? 16 : 8;
  if (compressed) sample.LeseITSamplePacked(stream, n, it215, stereo, bit16);
  else if (bit16) sample.LesePCMSample16Bit(stream, n, isSigned, stereo);
  else if (adpcm) sample.LeseSample8BitADPCM4(stream, length, true, false);  // always mono
  else sample.LesePCMSample8Bit(stream, n, isSigned, stereo);
  return true;
}

// The sample's values as ITI data: signed, stereo as the left block then the right block.
std::vector<uint8_t> PlanarData(const TEngineSample& sample) {
  const uint32_t bytes = sample.Bits / 8;
  const uint32_t channels = sample.Channels;
  const uint64_t available = sample.RawValueCount() / channels;
  std::vector<uint8_t> out(size_t(uint64_t(sample.Length) * channels * bytes));
  size_t o = 0;
  for (uint32_t c = 0; c < channels; ++c)
    for (uint64_t f = 0; f < sample.Length; ++f, o += bytes)
      if (f < available) std::memcpy(&out[o], sample.Data() + (f * channels + c) * bytes, bytes);
  return out;
}

}  // namespace

bool TEngineInstrument::LoadITI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample) {
  Clear();
  std::array<uint8_t, TITInstrumentHeader::Size> record{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, record) || !TITInstrumentHeader::Test(record)) return false;
  const TITInstrumentHeader h = TITInstrumentHeader::Decode(record);
  FileName = HeaderText(h.FileName);
  Name = HeaderText(h.Name);
  h.ToEngine(*this);

  std::array<int32_t, ITIMaxSamples> slots;
  slots.fill(-1);
  int64_t headerPosition = TITInstrumentHeader::Size;
  const int count = h.SampleCount;
  for (int i = 0; i < count; ++i) {
    std::array<uint8_t, TITSampleHeader::Size> sampleBytes{};
    if (!SeekWithin(stream, headerPosition) || !ReadKavoRecord(stream, sampleBytes)) {
      Clear();
      return false;
    }
    headerPosition = stream.Position();
    const int32_t slot = EngineInstrumentFiles::FindFreeSampleSlot(track, firstSample, MaxSampleNumber);
    if (slot == 0) break;
    TEngineSample& sample = EngineInstrumentFiles::TakeSampleSlot(track, slot);
    slots[size_t(i)] = slot;
    if (!TITSampleHeader::Test(sampleBytes)) {
      Clear();
      return false;
    }
    const TITSampleHeader s = TITSampleHeader::Decode(sampleBytes);
    sample.FileName = HeaderText(s.FileName);
    sample.Name = HeaderText(s.Name);
    s.ToEngine(sample);
    const uint8_t flags = s.Flags, conversion = s.Conversion;
    const uint32_t length = s.Length, dataOffset = s.DataOffset;
    sample.BaseFrequency = s.C5Speed == 0 ? 8363 : std::max<uint32_t>(s.C5Speed, 256);
    sample.Length = 0;
    if (dataOffset != 0 && int64_t(dataOffset) < stream.Size() && length != 0 && (flags & 1) &&
        SeekWithin(stream, dataOffset) && !ReadSampleData(sample, stream, length, flags, conversion)) {
      // A size no header can mean: the sample keeps its name and settings but no frames.
      sample.Length = 0;
    }
    sample.FrequenzZuTranspose();
    sample.Berichtigen(true);
  }

  for (int k = 0; k < KeyboardKeys; ++k) {
    const uint16_t s = NoteMapper.Samples[size_t(k)];
    NoteMapper.Samples[size_t(k)] = s >= 1 && s <= 255 ? uint16_t(slots[s - 1u]) : 0;  // −1: 65535, none
  }
  return true;
}

bool TEngineInstrument::SaveITI(TEngineTrack& track, TKavoStream& stream) {
  TITInstrumentHeader h = TITInstrumentHeader::FromEngine(*this);
  h.TrackerVersion = ITICreatedWith;
  std::vector<uint16_t> numbers;
  for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
    h.KeyboardNotes[k] = KeyboardNote(NoteMapper.Notes[k]);
    const uint16_t number = NoteMapper.HoleSample(uint8_t(k + 1));
    if (number == 0) continue;
    auto found = std::find(numbers.begin(), numbers.end(), number);
    if (found == numbers.end()) found = numbers.insert(numbers.end(), number);
    h.KeyboardSamples[k] = uint8_t(found - numbers.begin() + 1);
  }
  h.SampleCount = uint8_t(numbers.size());
  std::array<uint8_t, TITInstrumentHeader::Size> record{};
  h.Encode(record);
  if (stream.Write(record.data(), int32_t(record.size())) != int32_t(record.size())) return false;
  if (numbers.empty()) {
    stream.Seek(stream.Size());
    return true;
  }

  const int64_t headersPosition = stream.Position();
  std::vector<uint8_t> placeholder(TITSampleHeader::Size * numbers.size());
  if (stream.Write(placeholder.data(), int32_t(placeholder.size())) != int32_t(placeholder.size())) return false;

  // Samples the format cannot hold (24/32-bit, float) are written from a 16-bit copy.
  std::vector<std::unique_ptr<TEngineSample>> holders(numbers.size());
  std::vector<const TEngineSample*> stored(numbers.size(), nullptr);
  std::vector<uint32_t> offsets(numbers.size(), 0);
  for (size_t i = 0; i < numbers.size(); ++i) {
    const TEngineSample* sample = track.Samples[numbers[i]].get();
    if (sample == nullptr) continue;
    const TEngineSample& s = EngineInstrumentFiles::StorableSample(*sample, holders[i]);
    stored[i] = &s;
    offsets[i] = uint32_t(stream.Position());
    const bool hasData = s.DataSize != 0 && s.Data() != nullptr && (s.Bits == 8 || s.Bits == 16) &&
                         (s.Channels == 1 || s.Channels == 2);
    if (!hasData) continue;
    const std::vector<uint8_t> data = PlanarData(s);
    if (stream.Write(data.data(), int32_t(data.size())) != int32_t(data.size())) return false;
  }

  stream.Seek(headersPosition);
  for (size_t i = 0; i < numbers.size(); ++i) {
    TITSampleHeader s;
    if (const TEngineSample* sample = stored[i]) {
      s = TITSampleHeader::FromEngine(*sample);
      const bool hasData = sample->Length != 0 && sample->DataSize != 0 && sample->Data() != nullptr &&
                           (sample->Bits == 8 || sample->Bits == 16) && (sample->Channels == 1 || sample->Channels == 2);
      if (hasData) {
        s.Flags = TITSampleHeader::DataFlags(*sample, false);
        s.Conversion = TITSampleHeader::Signed;
      }
      s.DataOffset = offsets[i];
    }
    std::array<uint8_t, TITSampleHeader::Size> sampleRecord{};
    s.Encode(sampleRecord);
    if (stream.Write(sampleRecord.data(), int32_t(sampleRecord.size())) != int32_t(sampleRecord.size())) return false;
  }
  stream.Seek(stream.Size());
  return true;
}
