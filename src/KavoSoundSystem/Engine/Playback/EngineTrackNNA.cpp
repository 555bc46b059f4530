// New-note actions: when a note arrives on a channel that still sounds, the old sound moves to a
// voice of the song's background pool, where it ramps down (the click-free cut) or, with the
// Impulse Tracker actions, goes on under the new note (cut, continue, off or fade). The duplicate
// check stops older sounds of the same note, sample or instrument first.

#include <cstdint>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

constexpr int32_t NoteCutAction = 0;
constexpr int32_t NoteOffAction = 2;
constexpr int32_t NoteFadeAction = 3;

constexpr int32_t DuplicateNote = 1;
constexpr int32_t DuplicateSample = 2;
constexpr int32_t DuplicateInstrument = 3;
constexpr int32_t DuplicateCut = 0;
constexpr int32_t DuplicateOff = 1;
constexpr int32_t DuplicateFade = 2;

constexpr int64_t StealScoreLimit = int64_t{64} * 65536;
constexpr int32_t StealPositionStart = 16777215;

// The new note as the duplicate check compares it: note after the new instrument's mapping, the
// instrument and the sample it will play; with Impulse Tracker's check, the note as the pattern
// gives it, compared with the note the older voice's cell gave, and a voice of another instrument
// is never a duplicate by sample.
struct TNewNote {
  int32_t Note = 0;
  const TEngineInstrument* Instrument = nullptr;
  const TEngineSample* Sample = nullptr;
  int32_t CellNote = 0;
  bool ImpulseTrackerCheck = false;
  bool FadeOutUnderEnvelope = false;  // the song's FT2KeyOffFadesOut, for the key-off of a duplicate
};

void CheckDNA(TEngineChannel& voice, const TNewNote& incoming) {
  const TEngineInstrument* instrument = voice.Instrument;
  if (instrument == nullptr) return;
  bool duplicate = false;
  switch (instrument->DuplicateCheckType) {
    case DuplicateNote:
      duplicate = incoming.ImpulseTrackerCheck ? voice.LastNoteCell == incoming.CellNote
                                               : incoming.Note != 0 && voice.Note == incoming.Note;
      duplicate = duplicate && incoming.Instrument == instrument;
      break;
    case DuplicateSample:
      duplicate = incoming.Sample != nullptr && incoming.Sample == voice.VolumeSample &&
                  (!incoming.ImpulseTrackerCheck || incoming.Instrument == instrument);
      break;
    case DuplicateInstrument:
      duplicate = incoming.Instrument == instrument;
      break;
    default:
      break;
  }
  if (!duplicate) return;
  switch (instrument->DuplicateNoteAction) {
    case DuplicateCut:
      voice.DoKeyOff(incoming.FadeOutUnderEnvelope);
      voice.Volume = 0;
      break;
    case DuplicateOff:
      voice.DoKeyOff(incoming.FadeOutUnderEnvelope);
      break;
    case DuplicateFade:
      voice.FadeOutActive = true;
      break;
    default:
      break;
  }
  if (voice.Volume == 0) voice.DoNoteCut(true);
}

// The channel starts its next note from nothing.
void RestartChannel(TEngineChannel& channel) {
  channel.SampleLength = 0;
  channel.SamplePosition = 0;
  channel.LastOutputLeft = channel.LastOutputRight = 0.0f;
  channel.SampleFinished = false;
}

}  // namespace

// With a solo channel, every voice of another channel (a background voice by its parent) is skipped.
bool TEngineTrack::SkipChannel(const TEngineChannel& channel) const {
  if (SoloChannel < 0) return false;
  const TEngineChannel& owner =
      (channel.IsBackgroundVoice && channel.ParentVoice != nullptr) ? *channel.ParentVoice : channel;
  return owner.ChannelIndex != SoloChannel;
}

TEngineChannel* TEngineTrack::HoleNNAKanal(const TEngineChannel& channel) {
  for (const auto& voice : NNAChannels)
    if (voice && voice->SampleLength == 0) return voice.get();
  if (channel.FadeOutVolume == 0) return nullptr;
  int64_t best = StealScoreLimit;
  int32_t bestPosition = StealPositionStart;
  size_t bestIndex = 0;
  for (size_t i = 0; i < NNAChannels.size(); ++i) {
    const TEngineChannel* voice = NNAChannels[i].get();
    if (voice == nullptr) continue;
    if (voice->FadeOutVolume == 0) return NNAChannels[i].get();
    int64_t score = voice->FadeOutActive ? static_cast<int64_t>(voice->Volume) * voice->FadeOutVolume
                                         : static_cast<int64_t>(voice->Volume) * 65536;
    if (voice->LoopActive) score >>= 1;
    if (score < best || (score == best && voice->VolumeEnvelopePosition > bestPosition)) {
      best = score;
      bestPosition = voice->VolumeEnvelopePosition;
      bestIndex = i;
    }
  }
  return bestIndex < NNAChannels.size() ? NNAChannels[bestIndex].get() : nullptr;
}

void TEngineTrack::UeberpruefeNNA(TEngineChannel& channel, int32_t instrument, int32_t note, bool retrigger) {
  LastNNAChannel = nullptr;
  const TEngineInstrument* oldInstrument = channel.Instrument;
  if (note < 1 || note > 120) return;

  if (!(PlayBehaviour.GetITNewNoteActions() && InstrumentMode && !retrigger)) {
    // The click-free cut: the old sound ramps down on a pool voice.
    if (channel.SampleLength == 0 || channel.Muted || channel.Disabled || SkipChannel(channel)) return;
    if (channel.CurrentVolumeLeft == 0.0f && channel.CurrentVolumeRight == 0.0f) return;
    TEngineChannel* voice = HoleNNAKanal(channel);
    if (voice == nullptr) return;
    voice->CreateChild(&channel);
    voice->DoNoteCut(true);
    RestartChannel(channel);
    channel.CurrentVolumeLeft = channel.CurrentVolumeRight = 0.0f;
    return;
  }

  if (instrument < 0 || instrument >= 512) instrument = 0;
  TNewNote incoming{note, channel.Instrument, channel.Sample, note, PlayBehaviour.GetITDCTBehaviour(),
                    PlayBehaviour.GetFT2KeyOffFadesOut()};
  if (instrument != 0 && !channel.NoInstrumentMode) {
    const TEngineInstrument* next = Instruments[static_cast<size_t>(instrument)].get();
    incoming.Instrument = next;
    if (next == nullptr || next->GlobalVolume == 0) {
      incoming.Sample = nullptr;
    } else {
      const int32_t sample = next->NoteMapper.HoleSample(static_cast<uint8_t>(note));
      incoming.Note = next->NoteMapper.HoleNote(static_cast<uint8_t>(note));
      if (sample >= 1 && sample <= 511) incoming.Sample = Samples[static_cast<size_t>(sample)].get();
    }
  }
  if (oldInstrument == nullptr) return;

  CheckDNA(channel, incoming);
  for (const auto& voice : NNAChannels)
    if (voice && voice->ParentVoice == &channel) CheckDNA(*voice, incoming);

  if (channel.Muted || channel.Disabled || SkipChannel(channel) || channel.Volume == 0 || channel.SampleLength == 0)
    return;
  TEngineChannel* voice = HoleNNAKanal(channel);
  if (voice == nullptr) return;
  voice->CreateChild(&channel);
  if (oldInstrument == incoming.Instrument) LastNNAChannel = voice;
  switch (channel.NewNoteAction) {
    case NoteCutAction:
      voice->FadeOutVolume = 0;
      voice->FadeOutActive = true;
      break;
    case NoteOffAction:
      voice->DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
      break;
    case NoteFadeAction:
      voice->FadeOutActive = true;
      break;
    default:  // continue
      break;
  }
  RestartChannel(channel);
}
