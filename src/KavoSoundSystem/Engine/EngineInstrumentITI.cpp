// Impulse Tracker instrument files (ITI): the 554-byte "IMPI" instrument header with its
// 120-key keyboard and three 25-node envelopes, then one 80-byte "IMPS" sample header per sample
// and the sample data at the offsets those headers give.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "EngineInstrument.h"
#include "EngineInstrumentFiles.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// Fills a TEngineInstrument and free sample slots of a track from an Impulse Tracker instrument,
// and writes them back. LoadITI reads the instrument header, then moves between each sample header
// and its data, and last turns the keyboard's file sample numbers into track slots. SaveITI
// numbers the samples its keys use, reserves blank sample headers, writes the data, and goes back
// to fill the headers once the offsets are known. The envelope helpers and the vibrato tables form
// load and save pairs that have to change together.
constexpr int32_t ITIHeaderSize = 554;
constexpr int32_t ITISampleHeaderSize = 80;
constexpr int ITIKeys = 120;
constexpr int ITIEnvelopeNodes = 25;
constexpr int ITIKeyboard = 64;
// Each block holds 6 leading bytes and 25 nodes of 3 bytes, 81 in all, and starts 82 after the one
// before. The first follows the keyboard directly: 64 + 2 * 120 = 304.
constexpr int ITIEnvelopeBlocks[3] = {304, 386, 468};  // volume, panning, pitch
constexpr int ITIMaxSamples = 257;
constexpr uint16_t ITICreatedWith = 0x6000;
constexpr uint8_t ITINoteCut = 254;
constexpr uint8_t ITINoteOff = 255;
// A keyboard note byte that loads as "no note" (128..253 do).
constexpr uint8_t ITINoNote = 128;

// Vibrato waveform numbers between the IT and the engine's (XM) order.
constexpr uint8_t VibratoIT2XM[8] = {0, 3, 1, 4, 2, 0, 0, 0};
// Undoes VibratoIT2XM for IT waveforms 0 to 4: IT 3 loads as 4, and entry 4 here gives 3 again.
constexpr uint8_t VibratoXM2IT[8] = {0, 2, 4, 1, 3, 0, 0, 0};

// Panning and pitch values are stored signed (−32..32), the volume envelope's as they are.
void ReadEnvelope(TEngineEnvelope& envelope, const uint8_t* b, bool centred) {
  envelope.Active = (b[0] & 1) != 0;
  envelope.Loop = (b[0] & 2) != 0;
  envelope.SustainLoop = (b[0] & 4) != 0;
  envelope.Carry = (b[0] & 8) != 0;
  envelope.PointCount = std::min<uint16_t>(b[1], ITIEnvelopeNodes);
  envelope.LoopStart = b[2];
  envelope.LoopEnd = b[3];
  envelope.SustainStart = b[4];
  envelope.SustainEnd = b[5];
  for (int i = 0; i < ITIEnvelopeNodes; ++i) {
    const uint8_t* node = b + 6 + 3 * i;
    // The sum is cut to a byte, which maps the signed range to 0..64: −32 is stored as 224, and
    // 224 + 32 = 256 becomes 0, while 32 becomes 64.
    envelope.Values[size_t(i)] = uint8_t(centred ? node[0] + 32 : node[0]);
    envelope.Positions[size_t(i)] = Get16(node + 1);
  }
  // An index of 25 or more names no stored node, so the loop is switched off while its start and
  // end keep the file's values.
  if (envelope.LoopStart >= ITIEnvelopeNodes || envelope.LoopEnd >= ITIEnvelopeNodes) envelope.Loop = false;
  if (envelope.SustainStart >= ITIEnvelopeNodes || envelope.SustainEnd >= ITIEnvelopeNodes) envelope.SustainLoop = false;
}

void WriteEnvelope(const TEngineEnvelope& envelope, uint8_t* b, bool centred) {
  b[0] = uint8_t((envelope.Active ? 1 : 0) | (envelope.Loop ? 2 : 0) | (envelope.SustainLoop ? 4 : 0) |
                 (envelope.Carry ? 8 : 0));
  b[1] = uint8_t(envelope.PointCount);
  b[2] = uint8_t(envelope.LoopStart);
  b[3] = uint8_t(envelope.LoopEnd);
  b[4] = uint8_t(envelope.SustainStart);
  b[5] = uint8_t(envelope.SustainEnd);
  for (int i = 0; i < ITIEnvelopeNodes; ++i) {
    uint8_t* node = b + 6 + 3 * i;
    node[0] = uint8_t(centred ? envelope.Values[size_t(i)] - 32 : envelope.Values[size_t(i)]);
    Put16(node + 1, envelope.Positions[size_t(i)]);
  }
}

// The keyboard note byte of a note map entry; loading it gives the entry back: notes 1..128 as
// 0..127, note cut and note off as they are, anything else (no note) as a byte of 128..253.
uint8_t KeyboardNote(uint8_t entry) {
  if (entry >= 1 && entry <= 128) return uint8_t(entry - 1);
  if (entry == ITINoteCut || entry == ITINoteOff) return entry;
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
  // The length counts frames, and 64 bits keep the product from wrapping before the check: 1000
  // frames of 16-bit stereo are 4000 bytes.
  const uint64_t size = uint64_t(length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
  if (size > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t n = uint32_t(size);
  sample.Length = length;
  sample.Channels = stereo ? 2 : 1;
  sample.Bits = bit16 ? 16 : 8;
  // The order of the tests matters: packing wins over sample width, and a conversion byte of 255
  // means ADPCM only for unpacked 8-bit data. The ADPCM reader takes the frame count, the others
  // the byte count.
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
  // Frames really held, which may be fewer than Length. Those past them stay at the zero the
  // vector starts with, so the output still has the size that Length calls for.
  const uint64_t available = sample.RawValueCount() / channels;
  std::vector<uint8_t> out(size_t(uint64_t(sample.Length) * channels * bytes));
  size_t o = 0;
  // The engine's data is interleaved: in 16-bit stereo the right value of frame 3 lies at byte (3
  // * 2 + 1) * 2 = 14. Channels run in the outer loop so that the left block is finished first.
  for (uint32_t c = 0; c < channels; ++c)
    for (uint64_t f = 0; f < sample.Length; ++f, o += bytes)
      if (f < available) std::memcpy(&out[o], sample.Data() + (f * channels + c) * bytes, bytes);
  return out;
}

}  // namespace

// On false the instrument is left cleared. Running out of free slots is not a failure: the
// remaining samples are left out, and the keys that use them end up with the "none" value.
bool TEngineInstrument::LoadITI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample) {
  Clear();
  uint8_t h[ITIHeaderSize];
  stream.Seek(0);
  if (stream.Read(h, ITIHeaderSize) != ITIHeaderSize || std::memcmp(h, "IMPI", 4) != 0) return false;

  FileName = HeaderText(h + 4, 12);
  Name = HeaderText(h + 32, 26);
  NewNoteAction = h[17];
  DuplicateCheckType = h[18];
  DuplicateNoteAction = h[19];
  // Kept in 32 times the file's unit, so 256 becomes 8192; SaveITI divides again and drops any
  // remainder.
  FadeOut = int32_t(Get16(h + 20)) * 32;
  PanningEnvelope.Separation = int8_t(h[22]);
  PanningEnvelope.Center = h[23];
  GlobalVolume = std::min<uint16_t>(h[24], 128);
  // The low 7 bits are a position of 0..64, scaled to 0..256, so 32 gives 128. A larger one, such
  // as 65 with 260, falls back to 128. Bit 7 switches panning off here, but in a sample header it
  // switches panning on.
  Panning = uint16_t((h[25] & 0x7F) * 4);
  if (Panning > 256) Panning = 128;
  PanningActive = (h[25] & 0x80) == 0;
  VolumeEnvelope.Swing = h[26];
  PanningEnvelope.Swing = h[27];
  FilterCutoff = h[58];
  FilterResonance = h[59];
  MIDIChannel = h[60];
  MIDIProgram = h[61];
  // The low 7 bits of both bytes join into a 14-bit bank: 1 and 2 give 1 + 2 * 128 = 257. The top
  // bits move to bits 14 and 15, which make SaveITI write 255 for the byte concerned.
  MIDIBank = uint16_t((h[62] & 0x7F) | (h[63] & 0x7F) << 7 | (h[62] & 0x80 ? 0x4000 : 0) | (h[63] & 0x80 ? 0x8000 : 0));

  for (int k = 0; k < ITIKeys; ++k) {
    const uint8_t note = h[ITIKeyboard + 2 * k];
    // Holds the sample number within the file until the last loop of this method replaces it with
    // a track slot.
    NoteMapper.Samples[size_t(k)] = h[ITIKeyboard + 2 * k + 1];
    NoteMapper.Notes[size_t(k)] = note < 128 ? uint8_t(note + 1) : (note >= ITINoteCut ? note : 0);
  }
  ReadEnvelope(VolumeEnvelope, h + ITIEnvelopeBlocks[0], false);
  ReadEnvelope(PanningEnvelope, h + ITIEnvelopeBlocks[1], true);
  ReadEnvelope(PitchEnvelope, h + ITIEnvelopeBlocks[2], true);
  PitchEnvelopeAsFilter = (h[ITIEnvelopeBlocks[2]] & 0x80) != 0;

  std::array<int32_t, ITIMaxSamples> slots;
  slots.fill(-1);
  int64_t headerPosition = ITIHeaderSize;
  const int count = h[30];
  for (int i = 0; i < count; ++i) {
    uint8_t s[ITISampleHeaderSize];
    if (!SeekWithin(stream, headerPosition) || stream.Read(s, ITISampleHeaderSize) != ITISampleHeaderSize) {
      Clear();
      return false;
    }
    // Noted before the data is read, because that moves the stream elsewhere and the next sample
    // header follows this one directly.
    headerPosition = stream.Position();
    const int32_t slot = EngineInstrumentFiles::FindFreeSampleSlot(track, firstSample, MaxSampleNumber);
    if (slot == 0) break;
    TEngineSample& sample = EngineInstrumentFiles::TakeSampleSlot(track, slot);
    slots[size_t(i)] = slot;
    if (std::memcmp(s, "IMPS", 4) != 0) {
      Clear();
      return false;
    }
    sample.FileName = HeaderText(s + 4, 12);
    sample.GlobalVolume = std::min<uint16_t>(s[17], 64);
    const uint8_t flags = s[18];
    sample.Loop = (flags & 0x10) != 0;
    sample.SustainLoop = (flags & 0x20) != 0;
    sample.PingPongLoop = (flags & 0x40) != 0;
    sample.PingPongSustainLoop = (flags & 0x80) != 0;
    sample.Volume = std::min<uint16_t>(uint16_t(s[19] * 4), 256);
    sample.Name = HeaderText(s + 20, 26);
    const uint8_t conversion = s[46];
    sample.Panning = std::min<uint16_t>(uint16_t((s[47] & 0x7F) * 4), 256);
    sample.PanningActive = (s[47] & 0x80) != 0;
    const uint32_t length = Get32(s + 48);
    sample.LoopStart = Get32(s + 52);
    sample.LoopEnd = std::min(Get32(s + 56), length);
    const uint32_t speed = Get32(s + 60);
    sample.BaseFrequency = speed == 0 ? 8363 : std::max<uint32_t>(speed, 256);
    sample.SustainLoopStart = Get32(s + 64);
    sample.SustainLoopEnd = Get32(s + 68);
    const uint32_t dataOffset = Get32(s + 72);
    sample.VibratoSpeed = s[76];
    sample.VibratoDepth = s[77];
    sample.VibratoRate = s[78];
    sample.VibratoWaveform = VibratoIT2XM[s[79] & 7];
    sample.Length = 0;
    // Data is read only when its offset lies inside the file, the length is not 0 and bit 0 of the
    // flags is set. Otherwise the sample keeps its settings and the Length of 0 set just above.
    if (dataOffset != 0 && int64_t(dataOffset) < stream.Size() && length != 0 && (flags & 1) &&
        SeekWithin(stream, dataOffset) && !ReadSampleData(sample, stream, length, flags, conversion)) {
      // A size no header can mean: the sample keeps its name and settings but no frames.
      sample.Length = 0;
    }
    sample.FrequenzZuTranspose();
    sample.Berichtigen(true);
  }

  for (int k = 0; k < ITIKeys; ++k) {
    const uint16_t s = NoteMapper.Samples[size_t(k)];
    // If file sample 2 went into slot 7, a key holding 2 gets slots[1] = 7. A key holding 0 stays
    // at 0.
    NoteMapper.Samples[size_t(k)] = s >= 1 && s <= 255 ? uint16_t(slots[s - 1u]) : 0;  // −1: 65535, none
  }
  return true;
}

// Writes from the stream's current position but stores absolute positions as data offsets. LoadITI
// starts at position 0, so a caller has to begin there too.
bool TEngineInstrument::SaveITI(TEngineTrack& track, TKavoStream& stream) {
  uint8_t h[ITIHeaderSize] = {};
  std::memcpy(h, "IMPI", 4);
  std::memcpy(h + 4, FileName.data(), std::min<size_t>(FileName.size(), 12));
  h[17] = NewNoteAction;
  h[18] = DuplicateCheckType;
  h[19] = DuplicateNoteAction;
  Put16(h + 20, uint16_t(FadeOut / 32));
  h[22] = uint8_t(PanningEnvelope.Separation);
  h[23] = PanningEnvelope.Center;
  h[24] = uint8_t(GlobalVolume);
  h[25] = uint8_t(Panning / 4 | (PanningActive ? 0 : 0x80));
  h[26] = VolumeEnvelope.Swing;
  h[27] = PanningEnvelope.Swing;
  Put16(h + 28, ITICreatedWith);
  std::memcpy(h + 32, Name.data(), std::min<size_t>(Name.size(), 26));
  h[58] = FilterCutoff;
  h[59] = FilterResonance;
  h[60] = MIDIChannel;
  h[61] = MIDIProgram;
  h[62] = (MIDIBank & 0x4000) ? 255 : uint8_t(MIDIBank & 0x7F);
  h[63] = (MIDIBank & 0x8000) ? 255 : uint8_t((MIDIBank >> 7) & 0x7F);

  // Track numbers in order of first use. The keyboard stores the index plus 1, because 0 means no
  // sample: keys using 9, 4 and 9 give {9, 4} and the bytes 1, 2, 1. With 120 keys the count fits
  // its byte.
  std::vector<uint16_t> numbers;
  for (int k = 0; k < ITIKeys; ++k) {
    h[ITIKeyboard + 2 * k] = KeyboardNote(NoteMapper.Notes[size_t(k)]);
    const uint16_t number = NoteMapper.HoleSample(uint8_t(k + 1));
    if (number == 0) continue;
    auto found = std::find(numbers.begin(), numbers.end(), number);
    if (found == numbers.end()) found = numbers.insert(numbers.end(), number);
    h[ITIKeyboard + 2 * k + 1] = uint8_t(found - numbers.begin() + 1);
  }
  h[30] = uint8_t(numbers.size());
  WriteEnvelope(VolumeEnvelope, h + ITIEnvelopeBlocks[0], false);
  WriteEnvelope(PanningEnvelope, h + ITIEnvelopeBlocks[1], true);
  WriteEnvelope(PitchEnvelope, h + ITIEnvelopeBlocks[2], true);
  // Has to follow WriteEnvelope, which assigns the whole flag byte.
  if (PitchEnvelopeAsFilter) h[ITIEnvelopeBlocks[2]] |= 0x80;
  if (stream.Write(h, ITIHeaderSize) != ITIHeaderSize) return false;
  if (numbers.empty()) {
    stream.Seek(stream.Size());
    return true;
  }

  const int64_t headersPosition = stream.Position();
  std::vector<uint8_t> placeholder(size_t(ITISampleHeaderSize) * numbers.size());
  if (stream.Write(placeholder.data(), int32_t(placeholder.size())) != int32_t(placeholder.size())) return false;

  // Samples the format cannot hold (24/32-bit, float) are written from a 16-bit copy.
  std::vector<std::unique_ptr<TEngineSample>> holders(numbers.size());
  // An entry may point at a copy owned by holders, so holders has to live until the headers are
  // written. Null marks a number without a sample in the track; its header is still written, with
  // only the signature, to keep the later numbers in step.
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
    // Such a sample still gets a header, but bit 0 of its flags stays 0, so LoadITI does not
    // follow the offset.
    if (!hasData) continue;
    const std::vector<uint8_t> data = PlanarData(s);
    if (stream.Write(data.data(), int32_t(data.size())) != int32_t(data.size())) return false;
  }

  stream.Seek(headersPosition);
  for (size_t i = 0; i < numbers.size(); ++i) {
    uint8_t s[ITISampleHeaderSize] = {};
    std::memcpy(s, "IMPS", 4);
    if (const TEngineSample* sample = stored[i]) {
      std::memcpy(s + 4, sample->FileName.data(), std::min<size_t>(sample->FileName.size(), 12));
      std::memcpy(s + 20, sample->Name.data(), std::min<size_t>(sample->Name.size(), 26));
      const bool hasData = sample->Length != 0 && sample->DataSize != 0 && sample->Data() != nullptr &&
                           (sample->Bits == 8 || sample->Bits == 16) && (sample->Channels == 1 || sample->Channels == 2);
      if (hasData) {
        s[18] = uint8_t(1 | (sample->Bits == 16 ? 2 : 0) | (sample->Channels == 2 ? 4 : 0) | (sample->Loop ? 0x10 : 0) |
                        (sample->SustainLoop ? 0x20 : 0) | (sample->PingPongLoop ? 0x40 : 0) |
                        (sample->PingPongSustainLoop ? 0x80 : 0));
        // Marks the data as signed, the form PlanarData delivers and ReadSampleData recognises by
        // bit 0.
        s[46] = 1;
      }
      s[17] = uint8_t(sample->GlobalVolume);
      s[19] = uint8_t(sample->Volume / 4);
      s[47] = uint8_t(sample->Panning / 4 | (sample->PanningActive ? 0x80 : 0));
      Put32(s + 48, sample->Length);
      Put32(s + 52, sample->LoopStart);
      Put32(s + 56, sample->LoopEnd);
      Put32(s + 60, sample->BaseFrequency == 0 ? 8363 : sample->BaseFrequency);
      Put32(s + 64, sample->SustainLoopStart);
      Put32(s + 68, sample->SustainLoopEnd);
      Put32(s + 72, offsets[i]);
      s[76] = sample->VibratoSpeed;
      s[77] = sample->VibratoDepth;
      s[78] = sample->VibratoRate;
      s[79] = VibratoXM2IT[sample->VibratoWaveform & 7];
    }
    if (stream.Write(s, ITISampleHeaderSize) != ITISampleHeaderSize) return false;
  }
  stream.Seek(stream.Size());
  return true;
}
