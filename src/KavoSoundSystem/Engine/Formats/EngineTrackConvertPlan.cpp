// What a module-type change does with a song, worked out before anything changes: the rules the
// conversion's steps follow (ChangeType reads them) and, counted, what the new type cannot hold as
// the song has it (the question before the conversion words them). Each rule is decided here once.

#include "Engine/Playback/EngineTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"

namespace {

using TSampleFormat = TEngineTrack::TConversionPlan::TSampleFormat;

// How far each type keeps data; a step down this order may lose some.
int32_t Richness(TEngineTrackType type) {
  switch (type) {
    case ettMOD: return 0;
    case ettS3M: return 1;
    case ettXM: return 2;
    case ettIT: return 3;
    case ettQXT:
    case ettMT2: return 4;
    default: return -1;
  }
}

// The form a sample's values take in the type: a MOD holds 8-bit mono; S3M, XM, IT and MT2 hold
// 8 or 16 bits, mono or stereo, in whole numbers; the native and the mini-music types hold all.
TSampleFormat SampleFormatIn(const TEngineSample& sample, TEngineTrackType type) {
  const bool wholeNumbers = !sample.FloatingPoint;
  if (type == ettMOD)
    return sample.Bits == 8 && sample.Channels == 1 && wholeNumbers ? TSampleFormat::Kept : TSampleFormat::EightBitMono;
  if (type == ettS3M || type == ettXM || type == ettIT || type == ettMT2)
    return (sample.Bits == 8 || sample.Bits == 16) && (sample.Channels == 1 || sample.Channels == 2) && wholeNumbers
               ? TSampleFormat::Kept
               : TSampleFormat::SixteenBit;
  return TSampleFormat::Kept;
}

// What of an instrument that plays goes: with the instrument where its notes come to play their
// samples (a MOD, an S3M); what an IT's instruments do beyond an XM's in an XM.
void CountInstrument(const TEngineInstrument& instrument, bool toXM, TEngineTrack::TConversionPlan& plan) {
  if (plan.FoldsInstruments) {
    ++plan.FoldedInstruments;
    if (instrument.VolumeEnvelope.Active || instrument.PanningEnvelope.Active || instrument.FadeOut != 0)
      ++plan.EnvelopedInstruments;
    plan.PannedSamples += instrument.PanningActive;
  }
  if (instrument.PitchEnvelope.Active || instrument.FilterCutoffEnvelope.Active ||
      instrument.FilterResonanceEnvelope.Active)
    ++plan.PitchFilterEnvelopes;
  if (instrument.NewNoteAction != 0 || instrument.DuplicateCheckType != 0) ++plan.NewNoteActions;
  if ((instrument.FilterCutoff & 0x80) != 0 || (instrument.FilterResonance & 0x80) != 0) ++plan.FilteredInstruments;
  bool range = false, random = false;
  for (int kind = 0; kind < 5; ++kind) {
    const TEngineEnvelope& envelope = instrument.Envelope(kind);
    range = range || (envelope.Active && envelope.SustainLoop && envelope.SustainStart != envelope.SustainEnd);
    random = random || envelope.Swing != 0;
  }
  if (toXM) plan.SustainRanges += range;
  plan.RandomisedInstruments += random;
}

// Whether a channel plays in surround anywhere: by its setting or an S91 in its cells.
bool PlaysSurround(const TEngineTrack& song, int32_t channel) {
  if (song.ChannelSettings[size_t(channel)].Surround) return true;
  for (const auto& pattern : song.Patterns)
    for (int32_t r = 0; pattern && channel < pattern->Channels && r < pattern->Rows; ++r) {
      const TEnginePatternNote cell = pattern->HoleNote(r, channel);
      if (cell.Effect == eeExtendedS3M && (cell.EffectParameter & 0xFF) == 0x91) return true;
    }
  return false;
}

}  // namespace

bool TEngineTrack::ConversionIsLossy(TEngineTrackType from, TEngineTrackType to) {
  if ((from == ettZMM) != (to == ettZMM)) return true;
  const int32_t richFrom = Richness(from), richTo = Richness(to);
  return richFrom >= 0 && richTo >= 0 && richTo < 4 && richTo < richFrom;
}

TEngineTrack::TConversionPlan TEngineTrack::PlanConversion(TEngineTrackType to) const {
  TConversionPlan plan;
  plan.From = TrackType;
  plan.To = to;
  plan.PlayBehaviour = PlayBehaviour;
  plan.SampleFormats.assign(Samples.size(), TSampleFormat::Kept);
  plan.Channels = TrackChannelsCount;
  if (to < ettMOD || to > ettZMM) return plan;  // a type no song converts into: nothing changes
  const TEngineTrackType from = TrackType;
  const bool sampleOnly = to == ettMOD || to == ettS3M;
  const bool fromIT = from == ettIT || from == ettQXT || from == ettZMM;
  const bool native = to == ettQXT || to == ettZMM;
  const int32_t channels = std::min<int32_t>(TrackChannelsCount, int32_t(ChannelSettings.size()));

  // The rules.
  plan.PlayBehaviour = PlayBehaviourAfterTypeChange(from, to);
  // An S3M's cells name samples already, whatever instruments it keeps (its AdLib voices, one to a
  // sample slot, or those of the song it was converted from): looked up again, its notes would move
  // onto other samples.
  plan.FoldsInstruments =
      sampleOnly && from != to && from != ettS3M && (from == ettXM || from == ettMT2 || InstrumentMode);
  plan.SplitsPatterns = sampleOnly;
  plan.DropsGraph = sampleOnly || to == ettMT2;
  plan.DropsLinearSlides = LinearSlides && !(to == ettXM || to == ettIT || to == ettMT2 || to == ettQXT);
  plan.LeavesAmigaClock = PlayBehaviour.GetAmigaFrequencyClock() && !plan.PlayBehaviour.GetAmigaFrequencyClock();
  plan.LeavesST2Tempo = PlayBehaviour.GetST2Tempo() && !plan.PlayBehaviour.GetST2Tempo();
  plan.Channels = ChannelsIn(to);
  if (to == ettMOD && MODTunesByBaseFrequency(from)) plan.MODRates = MODRates(plan.FoldsInstruments);
  plan.Lossy = ConversionIsLossy(from, to);

  // What goes with them.
  // The instruments that play (an IT's in its instrument mode), where their rules go.
  const bool itToXM = fromIT && to == ettXM;
  const bool instrumentRulesGo = plan.FoldsInstruments || (itToXM && InstrumentMode);
  for (size_t i = 1; i < Samples.size(); ++i) {
    if (const TEngineInstrument* instrument = Instruments[i].get(); instrument != nullptr && instrumentRulesGo)
      CountInstrument(*instrument, itToXM, plan);
    const TEngineSample* sample = Samples[i].get();
    if (sample == nullptr) continue;
    plan.SampleFormats[i] = SampleFormatIn(*sample, to);
    if (sample->Length == 0) continue;
    plan.ReformattedSamples += plan.SampleFormats[i] != TSampleFormat::Kept;
    if (itToXM && sample->SustainLoop) ++plan.SustainRanges;
    // A MOD and an S3M pan by channel: a sample's own panning goes (an XM's every sample has one;
    // those in the middle go unnoticed).
    if (sampleOnly && sample->PanningActive && std::abs(int32_t(sample->Panning) - 128) > 16) ++plan.PannedSamples;
    if ((to == ettXM || to == ettMOD) && from != to) {
      const double decibels = LevelShortfall(int32_t(i), to, InstrumentMode, plan.Channels);
      if (decibels >= 1.0) ++plan.QuieterSamples, plan.QuieterDecibels = std::max(plan.QuieterDecibels, decibels);
    }
    // A MOD holds a sample's tuning in its finetune, within a semitone of 8,363 Hz: one recorded
    // at another rate is resampled (its notes moved by octaves where they can), else retuned.
    if (i >= plan.MODRates.size()) continue;
    const TMODRate& rate = plan.MODRates[i];
    if (!rate.Kept && std::fabs(MODRetuning(sample->BaseFrequency)) >= MODRetuningHeard) {
      const double off = MODRetuning(sample->BaseFrequency);
      ++plan.RetunedSamples;
      if (std::fabs(off) > std::fabs(plan.Retuning)) plan.Retuning = off;
    }
    if (rate.Kept && rate.Changed()) {
      ++plan.ResampledSamples;
      plan.OctaveMovedSamples += rate.Octaves != 0;
      if (rate.Ratio < 1.0) {
        const double highs = sample->BaseFrequency * rate.Ratio / 2;
        plan.KeptHighs = plan.DulledSamples == 0 ? highs : std::min(plan.KeptHighs, highs);
        ++plan.DulledSamples;
      }
    }
  }
  // A MOD plays its channels a quarter of the way from the Amiga's sides, left, right, right, left.
  if (to == ettMOD && from != ettMOD)
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t mod = c % 4 == 0 || c % 4 == 3 ? 64 : 192;
      plan.MovedChannels += std::abs(PlayedChannelPanning(c) - mod) > 32;
    }
  // An XM plays no surround: Fast Tracker 2 has none, and libopenmpt plays the X91 written for an
  // IT's S91 without it.
  if (fromIT && to == ettXM)
    for (int32_t c = 0; c < channels; ++c) plan.SurroundChannels += PlaysSurround(*this, c);
  if (plan.SplitsPatterns)
    for (const auto& pattern : Patterns) plan.LongPatterns += pattern && pattern->Rows > 64;
  if (plan.DropsGraph && ModularManager)
    for (int32_t i = 0; i < ModularManager->Count(); ++i) plan.Plugins += AsPlugin(ModularManager->GetItem(i)) != nullptr;
  if (!native && InitialBPM > HighestHeldTempo) plan.TempoAboveHeld = InitialBPM;
  plan.UnkeptCommands = CommandsUnkeptIn(to);
  plan.FlowRuledApart = FlowRuledApartIn(to);
  plan.SplitLoops = LoopsSplitIn(to);
  return plan;
}
