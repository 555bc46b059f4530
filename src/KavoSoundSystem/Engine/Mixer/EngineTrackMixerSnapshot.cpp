// Display snapshots: what the song looked like at the start of a buffer, at every tick inside it
// and at its last frame, held back by the graph's latency and handed to the caller's buffer
// record; and the scope rings of the last 2,048 mixed frames.

#include <algorithm>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"

namespace {

// round(x) as SoftTrunc(x + 0.5), saturated into a display byte.
uint8_t ByteLevel(float X) {
  // The clamp comes before the narrowing, so 300 shows as 255 instead of wrapping to 44.
  const int32_t v = EngineFunctions::SoftTrunc(static_cast<float>(static_cast<double>(X) + 0.5));
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The FM driver's answer whether a voice's chip channel sounds; false without a driver.
template <class Song>
bool ChipChannelSounds(Song& song, const TEngineChannel& voice) {
  // Whichever signature the song offers, pointer or reference, is picked at compile time. This has
  // to stay a template: outside one, a call that does not fit would be an error instead of a false
  // condition.
  if constexpr (requires { song.OPL3ChannelSounds(const_cast<TEngineChannel*>(&voice)); })
    return song.OPL3ChannelSounds(const_cast<TEngineChannel*>(&voice));
  else if constexpr (requires { song.OPL3ChannelSounds(const_cast<TEngineChannel&>(voice)); })
    return song.OPL3ChannelSounds(const_cast<TEngineChannel&>(voice));
  else
    return false;
}

// Appends a block to a list linked through Next (and, for the handed-out list, Previous).
void Append(PEngineSubTrackInfo& First, PEngineSubTrackInfo& Last, PEngineSubTrackInfo Block, bool BackLinked) {
  // The block may still carry a link from the list it came from, so Next is cleared before it
  // becomes the tail.
  Block->Next = nullptr;
  if (BackLinked) Block->Previous = Last;
  if (Last != nullptr)
    Last->Next = Block;
  else
    First = Block;
  Last = Block;
}

}  // namespace

// Takes a block from the free list, or makes one when that is empty, fills it and queues it as
// pending. AllBlocks owns every block made here and the lists hold plain pointers; growing the
// vector moves only the owning pointers, so the blocks stay where they are.
void TEngineTrackMixer::PutSubTrackInfo(int32_t Position) {
  PEngineSubTrackInfo block = SubTrackInfoFree;
  if (block != nullptr) {
    SubTrackInfoFree = block->Next;
    block->Next = nullptr;
    block->Previous = nullptr;
  } else {
    AllBlocks.push_back(std::make_unique<TEngineSubTrackInfo>());
    block = AllBlocks.back().get();
  }
  BuildSubTrackInfo(Position, *block);
  block->NextInBuffer = nullptr;
  Append(SubTrackInfoPendingFirst, SubTrackInfoPendingLast, block, false);
  // Counted from the start of the current buffer, and summed in 64 bits so that a large latency
  // saturates instead of overflowing. Position 100 with a latency of 256 is due at 356.
  block->DueSample = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Position} + Latency, INT32_MIN, INT32_MAX));
}

void TEngineTrackMixer::BuildSubTrackInfo(int32_t Position, TEngineSubTrackInfo& Block) {
  Block.BufferPosition = Position;
  Block.RenderedSamples = RenderedSamples;
  Block.TickSamples = SnapshotTickSamples;
  Block.MIDIResetCount = static_cast<uint32_t>(MIDIResetCount);
  Block.PeakLeft = PeakLeft;
  Block.PeakRight = PeakRight;
  Block.OutputLevels = ScanChannelPeaks;
  // Without a song only the mixer's own values above are written.
  if (Track == nullptr) return;
  const TEngineTrack& song = *Track;
  Block.PeakChannels = static_cast<uint32_t>(song.PeakChannelCount);
  Block.Order = static_cast<uint8_t>(song.CurrentOrder);
  Block.Pattern = static_cast<uint8_t>(song.CurrentPattern);
  Block.Row = static_cast<uint8_t>(song.CurrentRow);
  Block.Tick = static_cast<uint8_t>(song.RowTick);
  Block.Speed = static_cast<uint8_t>(song.Speed);
  Block.ActiveChannels = static_cast<uint16_t>(song.ActiveChannelCount);
  Block.BPM = static_cast<uint16_t>(song.BPM);
  Block.BPMFraction = static_cast<uint16_t>(song.BPMFraction);
  Block.SongEnded = song.SongEnded;
  Block.GlobalVolume = static_cast<uint16_t>(song.GlobalVolume);
  Block.Playing = song.Playing;
  Block.PlayTime = song.PlayTime;
  if (!CollectChannelInfos) return;
  auto fill = [&](const TEngineChannelArray& voices, int32_t wanted, std::array<TEngineSubTrackInfoChannel, 256>& records) {
    // Bounded by the song's count, the voices that exist and the 256 records. An empty slot is
    // skipped without closing the gap, so record i always belongs to voice i.
    const int32_t count = std::clamp<int32_t>(std::min<int32_t>(wanted, static_cast<int32_t>(voices.size())), 0, 256);
    for (int32_t i = 0; i < count; ++i)
      if (voices[static_cast<size_t>(i)]) PutSubTrackInfoChannel(*voices[static_cast<size_t>(i)], records[static_cast<size_t>(i)]);
  };
  fill(song.TrackChannels, song.TrackChannelsCount, Block.TrackChannels);
  fill(song.NNAChannels, song.NNAChannelsCount, Block.NNAChannels);
  fill(song.DrumChannels, song.DrumChannelsCount, Block.DrumChannels);
}

void TEngineTrackMixer::PutSubTrackInfoChannel(const TEngineChannel& Voice, TEngineSubTrackInfoChannel& Record) {
  const TEngineTrack* song = Track;
  const float gain = song != nullptr ? song->GlobalVolumeRampCurrent : 1.0f;
  uint8_t flags = 0;
  const bool sounds = song != nullptr && ChipChannelSounds(*Track, Voice);
  // A voice on the FM chip can sound without a sample, so the driver's answer counts as well.
  if ((Voice.SampleLength > 0 && !Voice.SampleFinished) || sounds) flags |= esticfACTIVE;
  if (Voice.KeyReleased) flags |= esticfKEYOFF;
  if (Voice.FadeOutActive) flags |= esticfNOTEFADE;
  if (Voice.Surround) flags |= esticfSURROUND;
  if (Voice.Muted) flags |= esticfMUTE;
  if (Voice.Disabled) flags |= esticfDISABLE;
  Record.Flags = flags;

  // The voice's playing frequency: its step at the song's mix rate.
  const int32_t rate = song != nullptr ? song->MixFrequency : SampleRate;
  // The magnitude keeps the frequency positive for a voice playing backwards, and 128 bits hold
  // the product for any step. A step of 1.5 frames at 48000 gives 72000.
  const __int128 hz = (static_cast<__int128>(EngineTrackMixerResamplerDetail::Magnitude(Voice.SampleStep)) * rate) >> 32;
  Record.Frequency = static_cast<int32_t>(std::min<__int128>(hz, INT32_MAX));
  Record.PanningEnvelope = static_cast<uint8_t>(Voice.PanningEnvelopeValue);

  // A level of 1.0 shows as 128, which leaves room up to almost 2.0 before the byte saturates.
  auto scaled = [gain](float v) { return static_cast<float>(static_cast<double>(v) * gain * 128.0); };
  Record.FinalVolume = ByteLevel(scaled(Voice.FinalVolume));
  Record.VUMeterMono = ByteLevel(scaled(Voice.VUMeterMono));
  Record.VUMeter = ByteLevel(std::max(static_cast<float>(static_cast<double>(Voice.PeakLeft) * gain),
                                      static_cast<float>(static_cast<double>(Voice.PeakRight) * gain)) *
                             128.0f);
  // OPL3Voice counts from 1 while the driver's channels count from 0, so the range test must come
  // before the subtraction. The chip's level then replaces all three values computed from the
  // sample path.
  if (Voice.IsOPL3Voice && song != nullptr && song->OPL3 && Voice.OPL3Voice >= 1 && Voice.OPL3Voice <= 18) {
    const uint32_t level = song->OPL3->GetChannelLevel(Voice.OPL3Voice - 1u) * 2u;
    const uint8_t shown = static_cast<uint8_t>(std::min<uint32_t>(level, 255));
    Record.FinalVolume = shown;
    Record.VUMeterMono = shown;
    Record.VUMeter = shown;
  }

  // A voice with a parent is shown under the parent's channel number.
  const TEngineChannel& owner = Voice.ParentVoice != nullptr ? *Voice.ParentVoice : Voice;
  Record.ChannelNumber = static_cast<uint8_t>(owner.ChannelIndex);
  Record.Note = Voice.LastPlayedNote;
  Record.NewNoteAction = Voice.NewNoteAction;
  // Halved with rounding up, so 255 becomes 128 and 1 stays visible as 1.
  Record.Volume = static_cast<uint8_t>((Voice.Volume + 1) >> 1);
  Record.Panning = static_cast<uint8_t>((Voice.FinalPanning + 1) >> 1);
  // Divided by 128 to the nearest: 1000 becomes 8.
  Record.FadeOut = static_cast<uint16_t>((Voice.FadeOutVolume + 64) >> 7);
  Record.ChannelVolume = ByteLevel(Voice.ChannelVolume);
  Record.InstrumentVolume = Voice.Instrument != nullptr ? static_cast<uint8_t>(Voice.Instrument->GlobalVolume) : 64;

  // Division truncates towards zero where a shift would round down: half a frame before the start
  // shows as 0, not -1.
  Record.Position = static_cast<int32_t>(Voice.SamplePosition / (int64_t{1} << 32));

  Record.RowNote = Voice.CurrentNoteCell;
  Record.RowInstrument = static_cast<uint8_t>(Voice.LastInstrumentNumber);
  // A live note still waiting is shown only when the row itself has none.
  if (Record.RowNote == 0 && Voice.LiveCellPending) {
    Record.RowNote = Voice.LiveCell.Note;
    Record.RowInstrument = static_cast<uint8_t>(Voice.LiveCell.Instrument);
  }

  const bool lowered = song != nullptr && song->EnvelopeReadOffset() != 0;
  const int32_t positions[5] = {Voice.VolumeEnvelopePosition, Voice.PanningEnvelopePosition, Voice.PitchEnvelopePosition,
                                Voice.FilterEnvelopePosition, Voice.ResonanceEnvelopePosition};
  for (size_t e = 0; e < 5; ++e) {
    int32_t p = positions[e];
    // Shown one lower when the song reads its envelopes with an offset, so 10 becomes 9. Zero is
    // left alone, as it would wrap to 65535 in the record.
    if (lowered && p != 0) --p;
    Record.EnvelopePositions[e] = static_cast<uint16_t>(p);
  }

  Record.InstrumentNumber = 0;
  Record.SampleNumber = 0;
  if (song != nullptr && song->InstrumentMode) {
    if (Voice.Instrument != nullptr) Record.InstrumentNumber = static_cast<uint16_t>(Voice.Instrument->InstrumentNumber);
    if (Voice.VolumeSample != nullptr) Record.SampleNumber = static_cast<uint16_t>(Voice.VolumeSample->Index);
  } else if (Voice.VolumeSample != nullptr) {
    // Without instruments the sample's number stands in for both.
    Record.InstrumentNumber = static_cast<uint16_t>(Voice.VolumeSample->Index);
    Record.SampleNumber = Record.InstrumentNumber;
  }
  // Fills only what is still zero for an FM voice. The instrument comes first because the sample
  // number is copied from it.
  if (Voice.IsOPL3Voice) {
    if (Record.InstrumentNumber == 0 && Voice.RequestedInstrument != nullptr)
      Record.InstrumentNumber = static_cast<uint16_t>(Voice.RequestedInstrument->InstrumentNumber);
    if (Record.SampleNumber == 0) Record.SampleNumber = Record.InstrumentNumber;
  }
}

// Gives the caller's blocks back for reuse. It follows the NextInBuffer chain of this one record
// and takes each block out of the handed-out list, which can hold blocks of other records too.
void TEngineTrackMixer::ReturnSubTrackInfos(TEngineTrackInfo& Info) {
  PEngineSubTrackInfo block = Info.SubTrackInfo;
  while (block != nullptr) {
    // Read before the link is cleared below, or the rest of the chain would be lost.
    PEngineSubTrackInfo next = block->NextInBuffer;
    if (block->Previous != nullptr)
      block->Previous->Next = block->Next;
    else if (SubTrackInfoHandedOutFirst == block)
      SubTrackInfoHandedOutFirst = block->Next;
    if (block->Next != nullptr)
      block->Next->Previous = block->Previous;
    else if (SubTrackInfoHandedOutLast == block)
      SubTrackInfoHandedOutLast = block->Previous;
    block->Previous = nullptr;
    block->NextInBuffer = nullptr;
    block->Next = SubTrackInfoFree;
    SubTrackInfoFree = block;
    block = next;
  }
  // Returning the same record twice then does nothing the second time.
  Info.SubTrackInfo = nullptr;
}

void TEngineTrackMixer::HandOutSubTrackInfos(TEngineTrackInfo& Info, int32_t Count) {
  PEngineSubTrackInfo lastOfInfo = nullptr;
  while (SubTrackInfoPendingFirst != nullptr && SubTrackInfoPendingFirst->DueSample < Count) {
    PEngineSubTrackInfo block = SubTrackInfoPendingFirst;
    SubTrackInfoPendingFirst = block->Next;
    // A stale tail would make the next Append link its block behind one already handed out.
    if (SubTrackInfoPendingFirst == nullptr) SubTrackInfoPendingLast = nullptr;
    block->BufferPosition = block->DueSample;
    // A delayed block gets the peaks as they stand now, in place of those noted when it was built.
    if (Latency != 0) {
      block->PeakLeft = PeakLeft;
      block->PeakRight = PeakRight;
    }
    Append(SubTrackInfoHandedOutFirst, SubTrackInfoHandedOutLast, block, true);
    // Next and Previous join all blocks handed out, while NextInBuffer joins only those of this
    // record.
    block->NextInBuffer = nullptr;
    if (lastOfInfo != nullptr)
      lastOfInfo->NextInBuffer = block;
    else
      Info.SubTrackInfo = block;
    lastOfInfo = block;
  }
  // Moves the origin to the next buffer: due at 356 becomes 100 after 256 frames.
  for (PEngineSubTrackInfo block = SubTrackInfoPendingFirst; block != nullptr; block = block->Next) block->DueSample -= Count;
}

void TEngineTrackMixer::ScopeTap(int32_t Count) {
  if (Count <= 0 || Buffers[0] == nullptr) return;
  const float* left = Buffers[0];
  // A mono mix fills both rings with the same signal.
  const float* right = MixChannelCount >= 2 && Buffers[1] != nullptr ? Buffers[1] : Buffers[0];
  const int32_t frames = std::min<int32_t>(Count, static_cast<int32_t>(ScopeLeft.size()));
  // Frames that this same call would overwrite are skipped: of 3000 frames, the 2048 from 952 on
  // are kept.
  for (int32_t i = Count - frames; i < Count; ++i) {
    // The position runs on without being reset and the mask wraps it, 2050 landing on entry 2.
    // This needs a ring size that is a power of two.
    const size_t at = ScopePosition & (ScopeLeft.size() - 1);
    ScopeLeft[at] = left[i];
    ScopeRight[at] = right[i];
    ++ScopePosition;
  }
}
