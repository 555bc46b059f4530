// Turning one instrument of an open sound bank, or one drum of a kit, into an instrument of a
// song: the regions become the keyboard map, the waves become samples in free slots of the song,
// and the bank's volume envelope (attack, decay, sustain level, release) becomes a point envelope.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Playback/EngineInstrumentFiles.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoRecordReader.h"
#include "Engine/Samples/RIFFRecords.h"

namespace {

constexpr uint32_t MinimalWaveBytes = 16;
// An instrument built in this slot looks for sample slots from 261 to 511; one in another slot
// looks from 1 to 255.
constexpr int PreviewInstrumentSlot = 260;
constexpr int Keys = 120;
constexpr int DrumChannel = 10;

// The "LIST" "wave" header of a DLS wave at position in the file; its chunk id is empty when the
// file ends before it.
RIFFRecords::TRIFFFormHeader BankWaveHeader(const uint8_t* file, uint64_t fileSize, uint64_t position) {
  if (position + RIFFRecords::TRIFFFormHeader::Size > fileSize) return {};
  return RIFFRecords::TRIFFFormHeader::Decode({file + position, RIFFRecords::TRIFFFormHeader::Size});
}

// The level x (65,536 = full) as a negative number of centibels.
int32_t Gain(int32_t x) { return EngineFunctions::MIDIRelativeLinearToGain(x) / 65536; }

// Nothing here checks the room in the arrays. BuildBankVolumeEnvelope adds at most 16 points: two
// for the attack, seven plus one for the decay, five plus one for the release.
void AddPoint(TEngineEnvelope& envelope, int& n, int32_t position, int32_t value) {
  envelope.Positions[size_t(n)] = uint16_t(position);
  envelope.Values[size_t(n)] = uint8_t(value);
  ++n;
}

// Either match is enough, so two halves of a stereo pair that share a key range but not a wave
// count as one region.
bool SameRegion(const TDLSRegion& a, const TDLSRegion& b) {
  return (a.WaveLink == b.WaveLink && a.LoopStart == b.LoopStart && a.LoopEnd == b.LoopEnd) ||
         (a.KeyLow == b.KeyLow && a.KeyHigh == b.KeyHigh);
}

// The stereo partner of a SoundFont region: the same wave (not 0) with the same loop, or the
// same key range.
bool IsPartner(const TDLSRegion& r, const TDLSRegion& other) {
  return (other.WaveLink != 0 && other.WaveLink == r.WaveLink && other.LoopStart == r.LoopStart &&
          other.LoopEnd == r.LoopEnd) ||
         (other.KeyLow == r.KeyLow && other.KeyHigh == r.KeyHigh);
}

}  // namespace

// The instrument's volume envelope from a bank envelope; all divisions toward zero.
void BuildBankVolumeEnvelope(TEngineEnvelope& envelope, const TDLSEnvelope& bank) {
  const int32_t a = bank.Attack, d = bank.Decay, r = bank.Release, s = bank.SustainLevel;
  int n = 0;
  envelope.Active = true;
  // The shorter the attack, the higher it starts: 4 gives 64 / 4 + 8 = 24, 20 gives 64 / 12 + 8 =
  // 13, and no attack starts at full level.
  AddPoint(envelope, n, 0, a == 0 ? 64 : 64 / (a / 2 + 2) + 8);
  AddPoint(envelope, n, a == 0 ? 1 : a, 64);
  auto lastPosition = [&] { return int32_t(envelope.Positions[size_t(n - 1)]); };

  if (s == 0) {
    AddPoint(envelope, n, envelope.Positions[1], envelope.Values[1]);
  } else if (s < 128) {
    // Decay toward the sustain level, with points where the level has fallen to 127, 126, 124 ...
    const int32_t x = envelope.Positions[1];
    const int32_t g = -Gain(s * 512);
    if (g > 0) {
      for (int i = 0; i <= 6; ++i) {
        const int32_t level = 128 - (1 << i);
        if (s >= level) break;
        const int32_t gi = -Gain(level * 512);
        // The decay time stands for an even fall of 960 centibels, so a level 480 centibels down
        // is reached after half of it: with d = 100, t = 50.
        const int32_t t = gi > 0 ? d * gi / 960 : 0;
        // Bank levels up to 128 are halved to envelope values up to 64. A point that would not lie
        // beyond the last one is dropped.
        if (gi > 0 && t > 1 && t < d && x + t > lastPosition()) AddPoint(envelope, n, x + t, level / 2);
      }
      const int32_t at = x + d * g / 960;
      if (at > lastPosition()) AddPoint(envelope, n, at, (s + 1) / 2);
    }
  }
  envelope.SustainLoop = true;
  // Start and end on the same point hold the note at the last point so far, so the release points
  // must be added after this line.
  envelope.SustainStart = envelope.SustainEnd = uint16_t(n - 1);

  const int32_t y = envelope.Values[size_t(n - 1)];
  const int32_t x = lastPosition();
  if (r == 0 || y < 2) {
    AddPoint(envelope, n, x + 1, 0);
  } else {
    // Only the part of a full release below the sustain level remains.
    const int32_t q = r * -Gain(y * 1024) / 960;
    int32_t remaining = r - q;
    for (int i = 0; i <= 4; ++i) {
      // These are steps of about 3/4, 3/8, 3/16, 3/32 and 3/64 of the held value: y = 64 gives 49,
      // 25, 13, 7 and 4.
      const int32_t level = ((3 * y) >> (i + 2)) + 1;
      if (level <= 1 || level >= y) continue;
      const int32_t gi = -Gain(level * 1024);
      if (gi <= 0) continue;
      const int32_t t = r * gi / 960 - q;
      if (t > 1 && t < remaining && x + t > lastPosition()) AddPoint(envelope, n, x + t, level);
    }
    if (remaining < 1) remaining = 1;
    AddPoint(envelope, n, x + remaining, 0);
  }
  envelope.PointCount = uint16_t(n);
}

// Copies the wave of one region into the stream and rewinds it. A DLS wave goes over as its whole
// LIST chunk, header included, for ExtractSample to parse; a SoundFont wave goes over as bare
// sample data, whose format ExtractSample fills in itself. After a refused region or link the
// stream is empty.
bool TEngineInstrumentBank::ExtractWaveform(uint32_t index, uint32_t region, TKavoStream* stream) {
  if (index >= Instruments.size() || WavePoolPosition == 0 || WavePoolTable.empty() || stream == nullptr) return false;
  stream->Clear();
  const TDLSInstrument& ins = Instruments[index];
  if (region >= ins.RegionCount) return false;
  const uint32_t link = ins.Regions[region].WaveLink;
  // Wave links count from 1 and 0 means no wave, hence the - 1 at the table accesses.
  if (link == 0 || link > std::min<size_t>(PoolEntryCount, WavePoolTable.size())) return false;
  const uint64_t position = uint64_t(WavePoolPosition) + WavePoolTable[link - 1];
  const uint64_t fileSize = uint64_t(std::max(FileStream.Size(), 0));
  const uint8_t* file = FileStream.Data();
  uint64_t from = 0, count = 0;
  if (BankKind == ebkDLS) {
    const RIFFRecords::TRIFFFormHeader wave = BankWaveHeader(file, fileSize, position);
    if (!wave.Chunk.Is("LIST") || wave.Chunk.DataSize <= 4 || wave.Form != "wave") return false;
    from = position;
    count = uint64_t(wave.Chunk.DataSize) + 8;
  } else if (BankKind == ebkSF2) {
    if (link - 1 >= Samples.size() || Samples[link - 1].Length == 0) return false;
    from = position + 8;  // past the "smpl" chunk header
    count = Samples[link - 1].Length;
  } else {
    return false;
  }
  if (from + count > fileSize) return false;
  if (stream->Write(file + from, int32_t(count)) != int32_t(count)) return false;
  stream->Seek(0);
  return true;
}

// Tells how many samples the instrument needs and how many bytes they take in the bank. Regions
// without a wave and repeats of an earlier region are left out, as in ExtractInstrument, and
// counting stops at largestCount.
void TEngineInstrumentBank::GetInstrumentSampleInfo(uint32_t index, uint32_t largestCount, uint32_t& count,
                                                    uint64_t& size) {
  count = 0;
  size = 0;
  if (index >= Instruments.size() || Instruments[index].RegionCount == 0) return;
  const TDLSInstrument& ins = Instruments[index];
  const uint8_t* file = FileStream.Data();
  const uint64_t fileSize = uint64_t(std::max(FileStream.Size(), 0));
  for (uint32_t r = 0; r < ins.RegionCount; ++r) {
    const TDLSRegion& region = ins.Regions[r];
    if (region.WaveLink == 0) continue;
    bool duplicate = false;
    for (uint32_t e = 0; e < r && !duplicate; ++e) duplicate = SameRegion(ins.Regions[e], region);
    if (duplicate) continue;
    if (count >= largestCount) break;
    ++count;
    if (region.WaveLink > WavePoolTable.size()) continue;
    if (BankKind == ebkDLS && WavePoolPosition != 0) {
      const uint64_t position = uint64_t(WavePoolPosition) + WavePoolTable[region.WaveLink - 1];
      const RIFFRecords::TRIFFFormHeader wave = BankWaveHeader(file, fileSize, position);
      if (wave.Chunk.Is("LIST") && wave.Form == "wave") size += uint64_t(wave.Chunk.DataSize) + 8;
    } else if (BankKind == ebkSF2) {
      if (region.WaveLink - 1u < Samples.size()) size += Samples[region.WaveLink - 1].Length;
      // The first later region that matches is taken as the other stereo half: it is not counted
      // as a sample, but its data is needed as well.
      for (uint32_t p = r + 1; p < ins.RegionCount; ++p) {
        const TDLSRegion& other = ins.Regions[p];
        if (other.WaveLink == 0 || !SameRegion(region, other)) continue;
        if (other.WaveLink - 1u < Samples.size()) size += Samples[other.WaveLink - 1].Length;
        break;
      }
    }
  }
}

bool TEngineInstrumentBank::FreeWaveform(std::unique_ptr<uint8_t[]>& block) {
  block.reset();
  return true;
}

// Builds one sample of the song: fetches the wave, joins it with the partner's, then sets format,
// loop, tuning, volume and panning. A negative partner means there is none; transposition is in
// semitones. The wave is fetched before the slot is touched, so a region without a usable wave
// leaves the old sample in place.
bool TEngineInstrumentBank::ExtractSample(TEngineTrack* song, uint32_t slot, uint32_t index, uint32_t region,
                                          int32_t partner, int32_t transposition) {
  if (index >= Instruments.size() || song == nullptr || slot < 1 || slot > uint32_t(MaxSampleNumber)) return false;
  const TDLSInstrument& ins = Instruments[index];
  if (region >= ins.RegionCount) return false;
  const TDLSRegion& r = ins.Regions[region];

  auto wave = std::make_unique<TKavoStream>();
  if (!ExtractWaveform(index, region, wave.get()) || wave->Size() < int32_t(MinimalWaveBytes)) return false;
  bool stereo = false;
  if (partner >= 0) {
    TKavoStream second;
    if (ExtractWaveform(index, uint32_t(partner), &second) && second.Size() > int32_t(MinimalWaveBytes)) {
      // Planar stereo: all words of the first wave (left), then those of the second.
      const int32_t larger = std::max(wave->Size(), second.Size());
      // The shorter wave is padded with zeros: 100 and 80 bytes give 50 words per side, the second
      // side starts at byte 100 and its last 20 bytes stay zero.
      const int32_t words = larger / 2;
      std::vector<uint8_t> both(size_t(words) * 4, 0);
      std::memcpy(both.data(), wave->Data(), size_t(std::min(wave->Size(), words * 2)));
      std::memcpy(both.data() + size_t(words) * 2, second.Data(), size_t(std::min(second.Size(), words * 2)));
      wave->Clear();
      wave->Write(both.data(), int32_t(both.size()));
      wave->Seek(0);
      stereo = true;
    }
  }

  auto& entry = song->Samples[slot];
  // This stays 0 for a SoundFont, which selects the region's own values further down.
  uint32_t wsmpPosition = 0;
  if (BankKind == ebkDLS) {
    if (!entry) entry = std::make_unique<TEngineSample>(int32_t(slot));
    song->SampleReset(entry.get());
    entry->Clear();
    if (!entry->LeseWAVSample(*wave, &wsmpPosition)) {
      entry.reset();
      return false;
    }
  } else {
    if (entry) {
      song->SampleReset(entry.get());
      entry.reset();
    }
    if (r.WaveLink < 1 || r.WaveLink > SampleCount) return false;
    entry = std::make_unique<TEngineSample>(int32_t(slot));
    const uint32_t bytes = uint32_t(wave->Size());
    // Length counts frames of 16-bit words: 200 bytes are 50 frames in stereo and 100 in mono.
    entry->Length = stereo ? bytes / 4 : bytes / 2;
    entry->Channels = stereo ? 2 : 1;
    entry->Bits = 16;
    entry->LoopStart = r.LoopStart;
    entry->LoopEnd = r.LoopEnd;
    entry->BaseFrequency = Samples[r.WaveLink - 1].SampleRate;
    entry->GlobalVolume = 64;
    entry->Volume = 256;
    entry->Panning = 128;
    wave->Seek(0);
    entry->LesePCMSample16Bit(*wave, bytes, true, stereo);
  }
  TEngineSample& sample = *entry;

  sample.Loop = (r.Options & DLSRegionLoop) != 0;
  sample.PingPongLoop = (r.Options & DLSRegionPingPong) != 0;
  sample.SustainLoop = (r.Options & DLSRegionSustainLoop) != 0;
  // A sustain loop runs ping-pong only when the region says ping-pong; a SoundFont "loop while
  // the key is held" is a forward loop.
  sample.PingPongSustainLoop = sample.SustainLoop && (r.Options & DLSRegionPingPong) != 0;
  if (sample.Loop || sample.SustainLoop) {
    if (r.LoopStart < r.LoopEnd) {
      // When a region has both loop flags, its points go to the sustain loop only.
      if (sample.SustainLoop) {
        sample.SustainLoopStart = r.LoopStart;
        sample.SustainLoopEnd = r.LoopEnd;
      } else {
        sample.LoopStart = r.LoopStart;
        sample.LoopEnd = r.LoopEnd;
      }
    } else {
      sample.Loop = sample.SustainLoop = false;
    }
  }

  int32_t unity = r.UnityNote;
  int32_t fine = r.FineTune;
  int32_t level = r.Volume;
  // The region's own tuning and volume hold when it claims them or the wave brings no record;
  // otherwise the wave's record replaces all three values.
  if ((r.Options & DLSRegionOwnSampleInfo) != 0 || wsmpPosition == 0) {
    if (BankKind == ebkSF2) {
      const TDLSSampleEx& info = Samples[r.WaveLink - 1];
      // A key above 127 counts as not given: the SoundFont sample's own pitch steps in, and 60 if
      // that is above 127 as well.
      if (unity > 127) unity = info.OriginalPitch;
      fine += info.PitchCorrection;
    }
  } else {
    std::array<uint8_t, RIFFRecords::TDLSWaveSample::Size> w;
    if (ReadKavoRecordAt(*wave, wsmpPosition, w)) {
      const auto wsmp = RIFFRecords::TDLSWaveSample::Decode(w);
      unity = wsmp.UnityNote;
      fine = wsmp.FineTune;
      level = EngineFunctions::MIDIRelativeGainToLinear(wsmp.Gain) / 256;
      std::array<uint8_t, RIFFRecords::TDLSWaveSampleLoop::Size> loopBytes;
      // The loop record is found through StructureSize, so a header longer than the known fields
      // is stepped over. Only the first loop is read, and a length of 3 or less is ignored.
      if (wsmp.LoopCount != 0 && ReadKavoRecordAt(*wave, int64_t(wsmpPosition) + wsmp.StructureSize, loopBytes)) {
        const auto loop = RIFFRecords::TDLSWaveSampleLoop::Decode(loopBytes);
        if (loop.Length > 3) {
          sample.Loop = true;
          sample.LoopStart = loop.Start;
          sample.LoopEnd = loop.Start + loop.Length;
        }
      }
    }
  }
  if (unity > 127) unity = 60;

  sample.FrequenzZuTranspose();
  // Pitch is summed in 1/128 semitones, and a cent is 1.28 of them. With unity 48, no fine tune
  // and no transposition, the shift is 12 * 100 * 1.28 = 1536, twelve semitones up.
  const int32_t t0 = sample.FineTune + 128 * sample.Transpose;
  const double shift = double(t0) + (fine + (transposition + 60 - unity) * 100) * 1.28;
  const int32_t t = EngineFunctions::SoftTrunc(float(shift));
  // Remainder and quotient both go toward zero and so agree in sign: t = -200 gives -72 here and
  // -1 below, which add up to -200 again.
  sample.FineTune = t % 128;
  sample.Transpose = t / 128;
  sample.TransposeZuFrequenz();

  // Level 256 gives 64, and the lower bound of 16 gives 4, so a very quiet region never reaches
  // volume 0.
  sample.GlobalVolume = uint16_t(std::clamp(level, 16, 256) / 4);

  const bool kit = (ins.BankCode & DLSDrumKit) != 0;
  // A kit has an envelope per drum, a melodic instrument one for all regions. The numbers count
  // from 1, and the envelope also carries the panning.
  const uint32_t envelope = kit ? r.DrumEnvelope : ins.MelodicEnvelope;
  if (envelope >= 1 && envelope <= EnvelopeCount) {
    sample.Panning = Envelopes[envelope - 1].DefaultPan;
    if (song->TrackType == ettXM) sample.PanningActive = true;
  }
  sample.Berichtigen(true);
  sample.Name = ins.Name;
  return true;
}

// Handles a melodic instrument, a whole kit or, for a kit without wholeKit, the single drum named
// by region, which is ignored otherwise. Each refusal comes before the slot is cleared. Then the
// key map and settings are filled, a sample is made per distinct region up to the limit, and the
// volume envelope is set last.
bool TEngineInstrumentBank::ExtractInstrument(TEngineTrack* song, uint32_t slot, uint32_t index, uint32_t region,
                                              bool wholeKit) {
  if (index >= Instruments.size() || song == nullptr || slot < 1 || slot > uint32_t(MaxSampleNumber)) return false;
  const TDLSInstrument& ins = Instruments[index];
  const bool kit = (ins.BankCode & DLSDrumKit) != 0;
  const bool singleDrum = kit && !wholeKit;
  uint32_t first = 0, last = 0;  // the range of regions [first, last)
  uint32_t bankEnvelope = 0;
  if (singleDrum) {
    if (region >= ins.RegionCount) return false;
    first = region;
    last = region + 1;
    bankEnvelope = ins.Regions[region].DrumEnvelope;
  } else {
    if (ins.RegionCount == 0) return false;
    last = ins.RegionCount;
    bankEnvelope = ins.MelodicEnvelope;
  }

  auto& entry = song->Instruments[slot];
  if (!entry) entry = std::make_unique<TEngineInstrument>(int32_t(slot));
  song->InstrumentReset(entry.get());
  entry->Clear();
  TEngineInstrument& instrument = *entry;

  const TDLSRegion& firstRegion = ins.Regions[first];
  if (singleDrum) {
    if (firstRegion.KeyLow >= DrumNameFirstKey && firstRegion.KeyLow <= DrumNameLastKey)
      instrument.Name = DLSDrumNames[size_t(firstRegion.KeyLow - DrumNameFirstKey)];
  } else {
    instrument.Name = ins.Name;
  }

  int32_t drumTransposition = 0;
  for (int n = 0; n < Keys; ++n) instrument.NoteMapper.Notes[size_t(n)] = uint8_t(n + 1);
  if (singleDrum) {
    const TEngineTrackType type = song->TrackType;
    // For these types the note map is bent: keys outside the drum's range play its nearest edge,
    // so a drum on key 36 alone sets every entry to 37.
    if (type == ettNone || type == ettIT || type == ettQXT) {
      for (int n = 0; n < Keys; ++n) {
        if (n < firstRegion.KeyLow) instrument.NoteMapper.Notes[size_t(n)] = uint8_t(firstRegion.KeyLow + 1);
        if (n > firstRegion.KeyHigh) instrument.NoteMapper.Notes[size_t(n)] = uint8_t(firstRegion.KeyHigh + 1);
      }
    } else if (firstRegion.KeyLow <= 119) {
      // For the other types the sample is tuned instead: KeyLow 36 gives -24, so key 60 sounds as
      // key 36 would.
      drumTransposition = int32_t(firstRegion.KeyLow) - 60;
    }
  }

  instrument.FadeOut = 1024;
  instrument.GlobalVolume = 128;
  instrument.Panning = 128;
  instrument.MIDIProgram = uint8_t(ins.Program & 0x7F);
  instrument.MIDIChannel = kit ? DrumChannel : 0;
  // The two 7-bit halves are closed up into one 14-bit number: bank code 0x0102 becomes 2 + 0x80 =
  // 130.
  instrument.MIDIBank = uint16_t((ins.BankCode & 0x7F) | ((ins.BankCode & 0x7F00) >> 1));
  for (int kind = 0; kind < 5; ++kind) instrument.Envelope(kind).Center = 60;
  instrument.NewNoteAction = 2;
  instrument.DuplicateCheckType = kit ? 2 : 1;
  instrument.DuplicateNoteAction = 2;

  const int limit = song->TrackType == ettXM ? 16 : 32;
  const int lowSlot = slot == uint32_t(PreviewInstrumentSlot) ? PreviewInstrumentSlot + 1 : 1;
  const int highSlot = slot == uint32_t(PreviewInstrumentSlot) ? 511 : 255;
  // Remembers the sample slot of each region, so that duplicates, including the second half of a
  // stereo pair, and regions over the limit can point back to it.
  std::vector<int32_t> slots(last - first, 0);
  int made = 0;
  for (uint32_t r = first; r < last; ++r) {
    const TDLSRegion& reg = ins.Regions[r];
    int32_t chosen = 0;
    bool duplicate = false, newSample = false;
    if (reg.WaveLink != 0) {
      for (uint32_t e = first; e < r && !duplicate; ++e)
        if (SameRegion(ins.Regions[e], reg)) {
          duplicate = true;
          chosen = slots[e - first];
        }
      if (!duplicate) {
        if (made < limit) {
          // The slot found here has to be filled before the next search, which would otherwise
          // return it again.
          chosen = EngineInstrumentFiles::FindFreeSampleSlot(*song, lowSlot, highSlot);
          // With no free slot left, the remaining regions stay unmapped and the instrument is
          // finished without them.
          if (chosen == 0) break;
          ++made;
          newSample = true;
        } else if (r > first) {
          // Beyond the limit a region shares the sample of the region before it.
          chosen = slots[r - 1 - first];
        }
      }
    }
    slots[r - first] = chosen;
    if (chosen == 0) continue;
    // The first region is spread over the whole keyboard, so keys that no region covers still have
    // a sample; later regions overwrite their own range. With regions on 0 to 40 and 41 to 60,
    // keys 61 to 119 keep the first.
    const int from = r == first ? 0 : reg.KeyLow;
    const int to = r == first ? Keys - 1 : std::min<int>(reg.KeyHigh, Keys - 1);
    for (int n = from; n <= to; ++n) instrument.NoteMapper.Samples[size_t(n)] = uint16_t(chosen);
    if (!newSample) continue;
    int32_t partner = -1;
    if (BankKind == ebkSF2)
      for (uint32_t p = r + 1; p < last && partner < 0; ++p)
        if (IsPartner(reg, ins.Regions[p])) partner = int32_t(p);
    if (partner >= 0) {
      // The half with the lower pan value becomes the left side; on a tie the partner does.
      // ExtractSample then takes loop and tuning from that half.
      const bool partnerFirst = ins.Regions[uint32_t(partner)].Pan <= reg.Pan;
      ExtractSample(song, uint32_t(chosen), index, partnerFirst ? uint32_t(partner) : r,
                    partnerFirst ? int32_t(r) : partner, drumTransposition);
    } else {
      ExtractSample(song, uint32_t(chosen), index, r, -1, drumTransposition);
    }
  }

  if (bankEnvelope >= 1 && bankEnvelope <= EnvelopeCount)
    BuildBankVolumeEnvelope(instrument.VolumeEnvelope, Envelopes[bankEnvelope - 1]);
  if (kit) {
    TEngineEnvelope& volume = instrument.VolumeEnvelope;
    // A drum runs through its envelope instead of holding at the sustain point. Without a bank
    // envelope it gets a fixed one: full until 5, half at 10, silent at 20.
    volume.SustainLoop = false;
    if (!volume.Active) {
      constexpr uint16_t positions[4] = {0, 5, 10, 20};
      constexpr uint8_t values[4] = {64, 64, 32, 0};
      for (int i = 0; i < 4; ++i) {
        volume.Positions[size_t(i)] = positions[i];
        volume.Values[size_t(i)] = values[i];
      }
      volume.PointCount = 4;
      volume.Active = true;
    }
  }
  instrument.VolumeEnvelope.Interpolation = EnvelopeKindHermite;
  return true;
}
