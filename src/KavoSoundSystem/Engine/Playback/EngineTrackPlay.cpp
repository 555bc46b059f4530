// The tick and row engine: one VerarbeiteTick advances the song by one tick. On the first tick of
// a row it moves to the next row and order (breaks, jumps, loops, markers, restart, queued order),
// copies the row's cells into the channels, runs the per-tick passes, applies the navigation they
// asked for and updates the voices.

#include <algorithm>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePolyphonic.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// PlayBehaviour.TickCounting's other modes; 0, the default (the whole song's count), is what
// neither of them is (the last branch of TEngineTrack's tick step).
constexpr int32_t TickCountingOnRow = 1;
constexpr int32_t TickCountingFastTracker2 = 2;

void ClearRowMarkers(TEngineChannel& channel) {
  channel.CurrentVolumeLeft = channel.TargetVolumeLeft;
  channel.CurrentVolumeRight = channel.TargetVolumeRight;
  channel.VibratoActive = false;
  channel.TremoloActive = false;
  channel.PanbrelloActive = false;
  channel.TonePortamentoActive = false;
  channel.CurrentEffect = 0;
  // The FM driver's per-row markers: its vibrato, tremolo and arpeggio run only on their rows.
  channel.FM.VibratoOn = false;
  channel.FM.TremoloOn = false;
  channel.FM.ArpeggioCommand = 0;
  channel.FM.VolumeSettledThisRow = false;
}

void SetRowCell(TEngineChannel& channel, const TEnginePlayNote& cell) {
  channel.CurrentNoteCell = cell.Note;
  channel.LastInstrumentNumber = cell.Instrument;
  channel.CurrentVolumeCommand = cell.VolumeCommand;
  channel.CurrentVolumeCell = cell.Volume;
  channel.CurrentPanningCell = cell.Panning;
  channel.CurrentFilterCell = cell.Filter;
  channel.CurrentEffectCell = cell.Effect;
  channel.CurrentParameterCell = cell.EffectParameter;
}

TEnginePlayNote Widen(const TEnginePatternNote& cell) {
  return TEnginePlayNote{cell.Note,  cell.Instrument, cell.VolumeCommand, cell.Volume,
                         cell.Panning, cell.Filter,   cell.Effect,        cell.EffectParameter};
}

// A live cell the user left for the channel, or (while not playing) an empty row.
void TakeLiveCell(TEngineChannel& channel, bool playing) {
  if (channel.Disabled) return;
  if (channel.LiveCellPending) {
    channel.LiveCellPending = false;
    SetRowCell(channel, channel.LiveCell);
  } else if (!playing) {
    SetRowCell(channel, EmptyPlayNote);
  }
  ClearRowMarkers(channel);
}

}  // namespace

void TEngineTrack::VerarbeiteTick() {
  if (ModularManager) ModularManager->Offline = OfflineRendering;
  MacroSubTickIndex = 1;
  AktualisiereTick();
  UpdateWaitSamples();
  UpdateGlobalVolumeRamp();
}

bool TEngineTrack::AktualisiereTick() {
  if (!ProcessTick()) return false;
  // Only a tempo of nought stops: Scream Tracker 2's slowest tick is a tempo below 1.
  if (BPM == 0 && BPMFraction == 0) return false;
  UpdateWaitSamples();
  MixerChannelsUsed = 0;
  ActiveChannelCount = 0;
  MixerChannels.clear();

  auto walk = [&](auto begin, auto end, bool background) {
    for (auto it = begin; it != end; ++it)
      if (!ProcessChannel(it->get(), background)) break;
  };
  walk(TrackChannels.begin(), TrackChannels.end(), false);
  walk(DrumChannels.begin(), DrumChannels.end(), false);
  if (PolyphonicTracks) {
    for (int32_t i = 0; i < PolyphonicTracks->Count(); ++i)
      if (TEnginePolyphonicTrack* track = PolyphonicTracks->GetItem(i))
        walk(track->Voices.begin(), track->Voices.end(), false);
  }
  if (PreviewChannel) ProcessChannel(PreviewChannel.get(), false);
  walk(NNAChannels.begin(), NNAChannels.end(), true);
  WriteOPL3WaitingWords();

  if (MixerChannelsUsed > 0 && MixerChannelsUsed >= VoiceLimit) {
    // Loudest first, equal volumes in list order. An insertion sort: std::stable_sort takes a
    // scratch buffer from the heap, and this runs on the audio thread every tick.
    for (size_t i = 1; i < MixerChannels.size(); ++i) {
      TEngineChannel* voice = MixerChannels[i];
      size_t j = i;
      for (; j > 0 && MixerChannels[j - 1]->FinalVolume < voice->FinalVolume; --j) MixerChannels[j] = MixerChannels[j - 1];
      MixerChannels[j] = voice;
    }
    if (VoiceLimit >= 0 && static_cast<int32_t>(MixerChannels.size()) > VoiceLimit) MixerChannels.resize(VoiceLimit);
    PeakChannelCount = std::max(PeakChannelCount, MixerChannelsUsed);
    MixerChannelsUsed = static_cast<int32_t>(MixerChannels.size());
  }
  PeakChannelCount = std::max(PeakChannelCount, ActiveChannelCount);
  if (!OfflineRendering && ModularManager) {
    ModularManager->MIDIManager.FilterChannel = SoloChannel;
    ModularManager->MIDIManager.FilterInstrument = SoloInstrument;
  }
  if (Playing) PlayTime += TickDuration();
  return true;
}

bool TEngineTrack::ProcessTick() {
  const bool result = ProcessTickLogic() ? ProcessRowLogic() : true;
  if (!result) return false;
  BreakRow = -1;
  JumpOrder = -1;
  LoopRow = -1;
  ProcessAutomations();
  ProcessPatternEffects();
  ProcessPluginEffects();
  ProcessChannelEffects();
  ProcessNavigationLogio();
  ClampBPM(BPM, BPMFraction);
  return true;
}

bool TEngineTrack::ProcessTickLogic() {
  FirstTickOfRepeat = false;
  SlideOnRepeatTick = false;
  FirstTick = false;
  if (Speed <= 0) Speed = 1;
  bool rowEnds = false;
  auto endRow = [&] {
    TickCounter = 0;
    PatternDelayCounter = 0;
    PatternDelay = 0;
    FinePatternDelay = 0;
    rowEnds = true;
  };
  const int32_t ticksPerRepeat = std::max(1, Speed + FinePatternDelay);
  if (PlayBehaviour.TickCounting == TickCountingOnRow) {
    ++TickCounter;
    ++RowTick;
    if (RowTick >= ticksPerRepeat) {
      RowTick = 0;
      --PatternDelayCounter;
      FirstTickOfRepeat = true;
      if (PatternDelayCounter <= 0) {
        endRow();
        FirstTick = true;
      }
    }
  } else {
    ++TickCounter;
    if (TickCounter >= CountOfTicksOnCurrentRow()) endRow();
    FirstTick = TickCounter == 0;
    if (PlayBehaviour.TickCounting == TickCountingFastTracker2) {
      RowTick = TickCounter;
      FirstTickOfRepeat = FirstTick;
    } else {
      RowTick = TickCounter % ticksPerRepeat;
      FirstTickOfRepeat = RowTick == 0;
    }
  }
  SlideOnRepeatTick = FirstTickOfRepeat && EffectTiming == 0;
  ++FourTickPhase;
  EveryFourthTick = FourTickPhase % 4 == 0;
  if (EveryFourthTick) FourTickPhase -= 4;
  if (!FirstTick) RoundOfThreeCounter = (RoundOfThreeCounter + 1) % 3;
  return rowEnds;
}

bool TEngineTrack::ProcessRowLogic() {
  if (SongEndPending) {
    SongEndPending = false;
    SongEnded = true;
  }
  auto playable = [&](int32_t number) {
    return number >= 0 && number < TrackSongPatterns && Patterns[number] && Patterns[number]->Cells() != nullptr;
  };
  auto readEntries = [&] {
    if (CurrentOrder >= 0 && CurrentOrder < 256) {
      CurrentPattern = PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(CurrentOrder));
      CurrentDrumPattern = SecondPatternOrder.HolePatternOrderWert(static_cast<uint16_t>(CurrentOrder));
      if (CurrentPattern < TrackSongPatterns && !playable(CurrentPattern)) CurrentPattern = PatternOrderSkip;
    } else {
      CurrentPattern = PatternOrderEnd;
      CurrentDrumPattern = PatternOrderEnd;
    }
  };

  if (Playing) {
    CurrentRow = NextRow;
    if (SpeedUpdate && CurrentRow == 0 && NextOrder == 0) {
      SetzeSpeed(InitialSpeed);
      SetzeBPM(InitialBPM, true);
    }
    if (CurrentOrder != NextOrder) {
      CurrentOrder = NextOrder;
      PendingJumpOrder = -1;
      if (CurrentOrder >= 0 && CurrentOrder < 256) {
        if (RepeatsLeft == 0 && OrderVisits[CurrentOrder] != 0) SongEnded = true;
        ++OrderVisits[CurrentOrder];
      }
    } else if (CurrentOrder >= 0 && CurrentOrder < 256 && OrderVisits[CurrentOrder] == 0) {
      // The order play starts in is entered without a change of order; count it too, or a song
      // that jumps back to its start plays its first pattern once more before it counts as ended.
      ++OrderVisits[CurrentOrder];
    }
    if (!PatternPlayMode) {
      readEntries();
      // Every step moves on or restarts, and a restart either plays or returns, so the walk ends
      // within one pass over the order list.
      while (CurrentPattern >= 240) {
        if (CurrentPattern == PatternOrderEnd || CurrentOrder >= 256 || CurrentOrder < 0) {
          if (RepeatsLeft == 0) {
            SongEnded = true;
            return false;
          }
          if (RepeatsLeft > 0) --RepeatsLeft;
          if (RestartPosition == 0) PlayReinit();
          CurrentOrder = RestartPosition;
          CurrentRow = 0;
          readEntries();
          if (CurrentPattern >= 240) return false;
        } else {
          ++CurrentOrder;
          readEntries();
        }
      }
      NextOrder = CurrentOrder;
    }
    if (!playable(CurrentPattern)) return false;
    const TEnginePattern& pattern = *Patterns[CurrentPattern];
    if (CurrentRow < 0 || CurrentRow >= pattern.Rows) CurrentRow = 0;
    NextRow = CurrentRow + 1;
    if (NextRow >= pattern.Rows) {
      if (!PatternPlayMode) {
        NextOrder = CurrentOrder + 1;
        if (QueuedOrder >= 0) {
          NextOrder = QueuedOrder;
          QueuedOrder = -1;
        }
      }
      if (PlayBehaviour.GetFT2LoopE60Restart()) {
        NextRow = LoopRowCarry;
        LoopRowCarry = 0;
      } else {
        NextRow = 0;
      }
    }

    for (int32_t i = 0; i < TrackChannelCount; ++i) {
      TEngineChannel* channel = TrackChannels[i].get();
      if (channel == nullptr || channel->Disabled) continue;
      SetRowCell(*channel, Widen(pattern.HoleNote(CurrentRow, i)));
      OPL3SplitRowCommands(*channel);
      if (channel->TonePortamentoSnapPending) {
        channel->TonePortamentoSnapPending = false;
        if (channel->CurrentNoteCell == 0 && channel->PortamentoTargetPeriod != 0) {
          channel->Period = channel->PortamentoTargetPeriod;
          channel->NotePeriod = channel->PortamentoTargetPeriod;
        }
      }
      ClearRowMarkers(*channel);
    }

    for (int32_t i = 0; i < DrumChannelCount; ++i) {
      TEngineChannel* channel = DrumChannels[i].get();
      if (channel == nullptr || channel->Disabled) continue;
      const size_t drum = static_cast<size_t>(i);
      if (CurrentDrumPattern > 240 || CurrentDrumPattern < 0 || drum >= DrumPatterns.size() || !DrumPatterns[drum]) {
        SetRowCell(*channel, EmptyPlayNote);
      } else {
        const uint32_t cell = (*DrumPatterns[drum])[CurrentDrumPattern][CurrentRow & 255];
        const uint8_t note = cell & 0xFF;
        const uint8_t delay = (cell >> 8) & 0xFF;
        const uint8_t panning = (cell >> 16) & 0xFF;
        const uint8_t volume = (cell >> 24) & 0xFF;
        TEnginePlayNote row{};
        row.Note = note;
        row.Instrument = (note >= 1 && note <= 120 && drum < DrumInstruments.size()) ? DrumInstruments[drum] : 0;
        row.Volume = volume;
        row.VolumeCommand = volume <= 64 ? evcVolume : evcNone;
        row.Panning = panning;
        row.Filter = channel->CurrentFilterCell;
        row.Effect = delay != 0 ? 65535 : 0;
        row.EffectParameter = delay;
        SetRowCell(*channel, row);
      }
      OPL3SplitRowCommands(*channel);
      ClearRowMarkers(*channel);
    }
  }

  if (EditorMode) {
    for (auto& channel : TrackChannels)
      if (channel) TakeLiveCell(*channel, Playing);
    for (auto& channel : DrumChannels)
      if (channel) TakeLiveCell(*channel, Playing);
  }
  if (PreviewChannel) TakeLiveCell(*PreviewChannel, Playing);
  CheckRow();
  return true;
}

void TEngineTrack::ProcessNavigationLogio() {
  if (!FirstTick) return;
  if (LoopRow >= 0) {
    NextOrder = CurrentOrder;
    NextRow = LoopRow + (PatternDelay != 0 ? 1 : 0);
    return;
  }
  // A waiting position jump is taken when the pattern ends, on its last row or by a break.
  if (PendingJumpOrder >= 0 && JumpOrder < 0 && (BreakRow >= 0 || NextOrder != CurrentOrder)) {
    JumpOrder = PendingJumpOrder;
    PendingJumpOrder = -1;
  }
  if (BreakRow < 0 && JumpOrder < 0) return;
  if (PatternPlayMode) {
    NextRow = BreakRow >= 0 ? BreakRow : 0;
    return;
  }
  if (JumpOrder < 0) JumpOrder = CurrentOrder + 1;
  if (BreakRow < 0) BreakRow = 0;
  const bool backwards = JumpOrder < CurrentOrder || (JumpOrder == CurrentOrder && BreakRow <= CurrentRow);
  const TJumpBackOutcome outcome =
      backwards ? FollowJumpBack(CurrentOrder, CurrentRow, JumpOrder, BreakRow) : TJumpBackOutcome::Finite;
  if (outcome != TJumpBackOutcome::Finite) {
    if (RepeatsLeft == 0)
      RepeatsLeft = RepeatCount;
    else if (RepeatsLeft > 0)
      --RepeatsLeft;
  }
  if (JumpOrder >= 256) return;
  if (JumpOrder == CurrentOrder && BreakRow == CurrentRow) return;
  NextOrder = JumpOrder;
  NextRow = BreakRow;
  if (JumpOrder == CurrentOrder && CurrentOrder >= 0 && CurrentOrder < 256) {
    const int32_t rows = (CurrentPattern >= 0 && CurrentPattern < TrackSongPatterns && Patterns[CurrentPattern])
                             ? Patterns[CurrentPattern]->Rows
                             : 0;
    if (OrderVisits[CurrentOrder] >= rows) SongEnded = true;
    // A jump back within the order that comes round to it without leaving loops for ever: the
    // song ends where it starts again, as on a jump back to an order played before, rather than
    // after as many rounds as the pattern has rows.
    if (outcome == TJumpBackOutcome::Loops && RepeatsLeft == 0) SongEndPending = true;
    ++OrderVisits[CurrentOrder];
  }
  auto endsHere = [&](int32_t order) {
    return order < 0 || order >= TrackLength || order >= 256 ||
           PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(order)) == PatternOrderEnd;
  };
  if (endsHere(NextOrder)) {
    NextOrder = RestartPosition;
    if (endsHere(NextOrder)) NextOrder = 0;
    if (OfflineRendering) SongEndPending = true;
  }
}

void TEngineTrack::CheckRow() {
  if (RowVisitOrder != CurrentOrder) InitCheckRow();
  if (CurrentRow < 0 || CurrentRow > 256) return;
  ++RowVisitCounts[CurrentRow];
  int32_t limit = 64;
  if (CurrentPattern >= 0 && CurrentPattern < TrackSongPatterns && Patterns[CurrentPattern])
    limit = Patterns[CurrentPattern]->Rows;
  if (RowVisitCounts[CurrentRow] > limit) SongEnded = true;
}
