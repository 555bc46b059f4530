// The song's channel arrays, their limits, the mixer's voice list and the mix rate. Counts from
// files reach these setters through the loaders, so every count is held inside its range before
// anything is sized.

#include <algorithm>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineTrack.h"

// A rate of 0 becomes 1, because the rate is the divisor in the next step. The FM chip is reset
// only if the stored rate really changes, so setting the same rate again leaves its sounding notes
// alone.
void TEngineTrack::SetMixFrequenz(int32_t rate) {
  const int32_t oldRate = MixFrequency;
  MixFrequency = rate == 0 ? 1 : rate;
  // The distance from 1 scales inversely with the rate, so the decay takes about the same time at
  // each usual rate: 44100 gives 0.992, 22050 gives 0.984 and 88200 gives 0.996.
  ClickRemovalFactor = static_cast<float>(1.0 - (1.0 - 0.992) * 44100.0 / static_cast<double>(MixFrequency));
  if (OPL3 && MixFrequency != oldRate) {
    OPL3->DoReset(static_cast<uint32_t>(MixFrequency));
    // The reset drops what the chip was playing, so the records of its voices, four-operator pairs
    // and drum keys are emptied with it. The register writes have to follow the reset, which would
    // otherwise undo them.
    ClearOPL3ChannelInfo(OPL3ChannelInfos);
    OPL3FourOpMask = 0;
    OPL3DrumKeys = 0;
    OPL3->WriteRegister(0x01, 0x20);
    OPL3->WriteRegister(0x105, 0x01);
  }
}

void TEngineTrack::SetMaxMixerChannels(int32_t count) {
  MaxMixerChannels = std::max(count, 1);
  MixerChannels.resize(static_cast<size_t>(MaxMixerChannels), nullptr);
}

// Destroys each voice of the array, so pointers into it die here. Callers therefore run
// SaveModularChannels before it and RestoreModularChannels after it. With numbered false, every
// voice gets the index -1.
void TEngineTrack::RebuildChannelArray(TEngineChannelArray& channels, int32_t count, int32_t kind, bool numbered,
                                       bool child) {
  // The mixer's list may still name voices of the old array; it is refilled at the next tick.
  std::fill(MixerChannels.begin(), MixerChannels.end(), nullptr);
  channels.clear();
  channels.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    channels.push_back(std::make_unique<TEngineChannel>(numbered ? i : -1, kind, child));
  for (auto& channel : channels) channel->TrackType = TrackType;
}

// A count below 1 resets the first channel's settings and continues as 1. The array is rebuilt
// only if the count differs from the number of settings; otherwise voices and patterns stay as
// they are.
void TEngineTrack::SetTrackChannels(int32_t count) {
  SaveModularChannels();
  if (count < 1) {
    if (!ChannelSettings.empty()) ChannelSettings[0] = TEngineChannelSettings{};
    count = 1;
  }
  if (static_cast<size_t>(count) != ChannelSettings.size()) {
    TrackChannelsCount = std::min(count, MaxTrackChannels);
    TrackChannelCount = TrackChannelsCount;
    RebuildChannelArray(TrackChannels, TrackChannelCount, 0, true, false);
    ChannelSettings.resize(static_cast<size_t>(TrackChannelCount));
    // Existing patterns keep their rows and take on the new channel width.
    for (int32_t i = 0; i < TrackSongPatterns; ++i)
      if (TEnginePattern* pattern = Patterns[static_cast<size_t>(i)].get())
        pattern->Vergroessern(pattern->Rows, TrackChannelCount);
  }
  RestoreModularChannels();
}

void TEngineTrack::SetMaxNNAChannels(int32_t count) {
  SaveModularChannels();
  NNAChannelsCount = std::clamp(count, 1, MaxNNAChannels);
  // This pointer may name a voice that the rebuild is about to destroy.
  LastNNAChannel = nullptr;
  RebuildChannelArray(NNAChannels, NNAChannelsCount, 2, false, true);
  RestoreModularChannels();
}

// Lanes below both the old and the new count keep their settings, patterns and automation; those
// beyond a smaller count are dropped.
void TEngineTrack::SetMaxDrumChannels(int32_t count) {
  SaveModularChannels();
  const size_t oldCount = DrumChannelSettings.size();
  // A negative count from a file would otherwise size the arrays from a huge unsigned value.
  DrumChannelsCount = std::clamp(count, 0, MaxDrumChannels);
  DrumChannelCount = DrumChannelsCount;
  RebuildChannelArray(DrumChannels, DrumChannelCount, 1, true, false);
  const size_t newCount = static_cast<size_t>(DrumChannelCount);
  DrumChannelSettings.resize(newCount);
  DrumInstruments.resize(newCount, 0);
  DrumPatterns.resize(newCount);
  DrumPatternAutomations.resize(newCount);
  // The resize leaves null pointers in the added lanes, so each gets its own automation and
  // pattern objects, filled with empty values. When the count shrinks, the loop does not run.
  for (size_t i = oldCount; i < newCount; ++i) {
    DrumChannelSettings[i] = TEngineChannelSettings{};
    DrumPatternAutomations[i] = std::make_unique<TEngineDrumPatternAutomation>();
    for (TEngineAutomation& automation : *DrumPatternAutomations[i]) automation = TEngineAutomation{};
    DrumPatterns[i] = std::make_unique<TEngineDrumPattern>();
    for (TEngineDrumPatternCells& cells : *DrumPatterns[i]) cells.fill(EmptyDrumCell);
  }
  RestoreModularChannels();
}

void TEngineTrack::SetMaxUserChannels(int32_t count) {
  SaveModularChannels();
  const size_t oldCount = UserChannelSettings.size();
  // Compared without sign: a negative count is taken as too large.
  UserChannelsCount = static_cast<uint32_t>(count) > static_cast<uint32_t>(MaxUserChannels) ? MaxUserChannels : count;
  UserChannelCount = UserChannelsCount;
  RebuildChannelArray(UserChannels, UserChannelCount, 4, true, false);
  UserChannelSettings.resize(static_cast<size_t>(UserChannelCount));
  for (size_t i = oldCount; i < UserChannelSettings.size(); ++i) UserChannelSettings[i] = TEngineChannelSettings{};
  RestoreModularChannels();
}

// Turns each operator's voice pointer into an index and kind while the old voices still exist,
// since FindChannel matches by address. Calling it after a rebuild would find nothing.
void TEngineTrack::SaveModularChannels() {
  if (!ModularManager) return;
  for (int32_t i = 0; i < ModularManager->Count(); ++i)
    if (auto* op = dynamic_cast<TEngineModularChannelOperator*>(ModularManager->GetItem(i)))
      FindChannel(op->Channel, op->ChannelIndex, op->ChannelKind);
}

// Looks the saved index and kind up in the new arrays. An operator on track channel 5 gets null
// after a cut to 4 channels, as index 5 is now out of range.
void TEngineTrack::RestoreModularChannels() {
  if (!ModularManager) return;
  for (int32_t i = 0; i < ModularManager->Count(); ++i)
    if (auto* op = dynamic_cast<TEngineModularChannelOperator*>(ModularManager->GetItem(i)))
      op->Channel = GetChannel(op->ChannelIndex, op->ChannelKind);
}

// Searches track voices (kind 0) and drum voices (kind 1) only. For any other voice, or null, both
// results stay -1, which GetChannel answers with null.
void TEngineTrack::FindChannel(const TEngineChannel* channel, int32_t& index, int32_t& kind) const {
  index = -1;
  kind = -1;
  if (channel == nullptr) return;
  for (int32_t i = 0; i < TrackChannelCount && i < static_cast<int32_t>(TrackChannels.size()); ++i)
    if (TrackChannels[static_cast<size_t>(i)].get() == channel) {
      index = i;
      kind = 0;
      return;
    }
  for (int32_t i = 0; i < DrumChannelCount && i < static_cast<int32_t>(DrumChannels.size()); ++i)
    if (DrumChannels[static_cast<size_t>(i)].get() == channel) {
      index = i;
      kind = 1;
      return;
    }
}

TEngineChannel* TEngineTrack::GetChannel(int32_t index, int32_t kind) const {
  if (index < 0 || kind < 0) return nullptr;
  if (kind == 1 && index < DrumChannelCount && index < static_cast<int32_t>(DrumChannels.size()))
    return DrumChannels[static_cast<size_t>(index)].get();
  if (kind == 0 && index < TrackChannelCount && index < static_cast<int32_t>(TrackChannels.size()))
    return TrackChannels[static_cast<size_t>(index)].get();
  return nullptr;
}

// The zero length is what makes IsChannelActive report false afterwards. Without a mixer the voice
// is left untouched and the result is false.
bool TEngineTrack::StopChannel(TEngineChannel* channel) {
  if (channel == nullptr || Mixer == nullptr) return false;
  channel->SampleLength = 0;
  channel->SamplePosition = 0;
  channel->CurrentVolumeLeft = channel->CurrentVolumeRight = 0.0f;
  channel->LastOutputLeft = channel->LastOutputRight = 0.0f;
  return true;
}

bool TEngineTrack::IsChannelActive(const TEngineChannel* channel) const {
  return channel != nullptr && channel->SampleLength != 0;
}

// The preview voice is checked even outside editor mode; track and drum voices count only within
// it. Disabled voices are ignored.
bool TEngineTrack::LiveCellWaiting() const {
  if (PreviewChannel && PreviewChannel->LiveCellPending && !PreviewChannel->Disabled) return true;
  if (!EditorMode) return false;
  const auto waiting = [](const TEngineChannelArray& voices) {
    return std::any_of(voices.begin(), voices.end(),
                       [](const auto& voice) { return voice && voice->LiveCellPending && !voice->Disabled; });
  };
  return waiting(TrackChannels) || waiting(DrumChannels);
}
