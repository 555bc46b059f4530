// The five instrument envelopes of a playing voice (volume, panning, pitch, filter cut-off and
// resonance): how their positions advance through loops, sustain loops and the end, how their
// values and LFOs act on the voice's tick volume, panning, period and filter, and the fade-out.
//
// Envelope point indexes (loop and sustain points) come from files: every point read here goes
// through PointTick, which holds the index to the points the envelope has, and an envelope
// without points is left alone.

#include <algorithm>
#include <climits>
#include <cmath>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

namespace {

constexpr int VolumeKind = 0;
constexpr int ResonanceKind = 4;

// The tick of point `index`, held to the envelope's points (which must not be empty).
int32_t PointTick(const TEngineEnvelope& envelope, int32_t index) {
  const int32_t last = envelope.UsablePoints() - 1;
  return envelope.Positions[static_cast<size_t>(std::clamp(index, 0, last))];
}

// Rounds to the nearest integer, ties to even.
int32_t RoundEven(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

// A period scaled by a 16.16 factor, truncated, held to 32 bits.
int32_t ScalePeriod(uint32_t factor, int32_t period) {
  const int64_t scaled = static_cast<int64_t>(factor) * period / 65536;
  return static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t TEngineTrack::EnvelopeReadOffset() const { return PlayBehaviour.GetEnvelopePositionPostIncrement() ? 1 : 0; }

bool TEngineTrack::EnvelopeUsed(const TEngineEnvelope& envelope, bool on, int32_t position) const {
  const bool switched = on || (envelope.Active && PlayBehaviour.GetEnvelopeOffHolds());
  return switched && envelope.UsablePoints() > 0 && position - EnvelopeReadOffset() >= 0;
}

void TEngineTrack::AddEnvelopePosition(TEngineChannel& channel, const TEngineEnvelope& envelope, int32_t& position,
                                       bool on, bool isBackgroundVoice, bool positionJustSet) {
  if (!on || envelope.UsablePoints() == 0) return;
  const bool postIncrement = PlayBehaviour.GetEnvelopePositionPostIncrement();
  const int32_t last = envelope.UsablePoints() - 1;
  int32_t p = postIncrement ? position : position + 1;
  bool ended = false;
  // Impulse Tracker and Fast Tracker 2 read the envelope before they step it, so on the tick of
  // the key-off the envelope still holds at its sustain; here the step comes first, and it keeps
  // the sustain for that one tick.
  const bool released = channel.KeyReleased && !(postIncrement && channel.KeyReleasedThisTick);
  if (PlayBehaviour.GetITEnvelopePositionHandling()) {
    int32_t start;
    int32_t end;
    if (envelope.SustainLoop && !released) {
      start = PointTick(envelope, envelope.SustainStart);
      end = PointTick(envelope, envelope.SustainEnd) + 1;
    } else if (envelope.Loop) {
      start = PointTick(envelope, envelope.LoopStart);
      end = PointTick(envelope, envelope.LoopEnd) + 1;
    } else {
      start = end = PointTick(envelope, last);
      ended = p > end;
    }
    if (p >= end) p = start;
  } else if (positionJustSet) {
    // Fast Tracker 2 tests its loop end and sustain point only when the envelope runs onto
    // them: a position set onto or past them plays on from there.
    if (p > PointTick(envelope, last)) {
      p = PointTick(envelope, last);
      ended = true;
    }
  } else {
    if (envelope.Loop) {
      const int32_t loopEnd = PointTick(envelope, envelope.LoopEnd) +
                              (PlayBehaviour.GetFT2EnvelopeLoopEndTick() ? 0 : 1);
      const bool escapes = envelope.LoopEnd == envelope.SustainEnd && envelope.SustainLoop && channel.KeyReleased &&
                           PlayBehaviour.GetFT2EnvelopeEscape();
      if (p == loopEnd && !escapes) p = PointTick(envelope, envelope.LoopStart);
    }
    if (envelope.SustainLoop && !released) {
      if (p == PointTick(envelope, envelope.SustainEnd) + 1) p = PointTick(envelope, envelope.SustainStart);
    } else if (p > PointTick(envelope, last)) {
      p = PointTick(envelope, last);
      ended = true;
    }
  }
  if (envelope.EnvelopeType == eetVol && ended) {
    const bool endFade = PlayBehaviour.GetITEnvelopeEndFade();
    // Impulse Tracker stops a voice whose loudness envelope ends on 0, the channel's own as well
    // as a background one: a tone portamento to a new note then starts that note afresh.
    if (envelope.Values[static_cast<size_t>(last)] == 0 && endFade) {
      channel.FadeOutActive = true;
      channel.FadeOutVolume = 0;
      channel.FinalVolume = 0.0f;
    } else if (endFade || channel.KeyReleased) {
      channel.FadeOutActive = true;
    }
  }
  position = postIncrement ? p + 1 : p;
}

void TEngineTrack::AddEnvelopePositions(bool isBackgroundVoice, TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument != nullptr) {
    const bool switches[5] = {channel.VolumeEnvelopeOn, channel.PanningEnvelopeOn, channel.PitchEnvelopeOn,
                              channel.FilterEnvelopeOn, channel.ResonanceEnvelopeOn};
    const uint8_t justSet = channel.EnvelopePositionsSet;
    channel.EnvelopePositionsSet = 0;
    for (int kind = VolumeKind; kind <= ResonanceKind; ++kind)
      AddEnvelopePosition(channel, instrument->Envelope(kind), channel.EnvelopePosition(kind), switches[kind],
                          isBackgroundVoice, (justSet >> kind & 1) != 0);
  }
  channel.KeyReleasedThisTick = false;
}

void TEngineTrack::ProcessEnvelopeLFO(const TEngineChannel& channel, const TEngineEnvelope* envelope,
                                      TEngineChannelLFOData& lfo) {
  if (channel.Instrument == nullptr || envelope == nullptr || envelope->LFODepth == 0) {
    lfo.Value = 256;
    return;
  }
  const int32_t fullDepth = envelope->LFODepth * 256;
  lfo.Depth = envelope->LFORate != 0 ? std::min(lfo.Depth + envelope->LFORate, fullDepth) : fullDepth;
  // Every wave reads the phase modulo 256, so keeping it below 65536 changes nothing audible and
  // keeps it from overflowing on a voice that plays for days.
  lfo.Phase = (lfo.Phase + envelope->LFOSpeed) & 0xFFFF;
  int32_t wave;
  switch (envelope->LFOWaveform) {
    case 1:
      wave = (lfo.Phase & 128) != 0 ? 64 : -64;
      break;
    case 2:
      wave = ((lfo.Phase / 2 + 64) & 127) - 64;
      break;
    case 3:
      wave = ((64 - lfo.Phase / 2) & 127) - 64;
      break;
    case 4:
      wave = ModRandomTabelle[static_cast<size_t>(lfo.Phase & 63)];
      lfo.Phase = (lfo.Phase + 1) & 0xFFFF;
      break;
    default:
      wave = Sinus256Tabelle[static_cast<size_t>(lfo.Phase & 255)];
      break;
  }
  lfo.Value = std::clamp(lfo.Depth * wave / 2048 + 2 * envelope->LFOMiddle, -256, 256);
}

void TEngineTrack::ProcessVolumeEnvelope(const TEngineInstrument& instrument, int32_t& tickVolume,
                                         TEngineChannel& channel) {
  const TEngineEnvelope& envelope = instrument.VolumeEnvelope;
  TEngineChannelLFOData& lfo = channel.VolumeEnvelopeLFO;
  int32_t d;
  if (EnvelopeUsed(envelope, channel.VolumeEnvelopeOn, channel.VolumeEnvelopePosition)) {
    const int32_t x = RoundEven(
        envelope.GetValue(channel.VolumeEnvelopePosition - EnvelopeReadOffset(), 0, TrackType) * 4.0f);
    d = x;
    if (envelope.LFODepth != 0) {
      ProcessEnvelopeLFO(channel, &envelope, lfo);
      d = x + lfo.Value * x / 256;
    }
  } else {
    if (envelope.LFODepth == 0) return;
    ProcessEnvelopeLFO(channel, &envelope, lfo);
    d = 128 + lfo.Value * 128 / 256;
  }
  d = std::clamp(d, 0, 256);
  channel.VolumeEnvelopeValue = d;
  tickVolume = (d * tickVolume) >> 8;
}

void TEngineTrack::ProcessPanningEnvelope(const TEngineInstrument& instrument, TEngineChannel& channel) {
  channel.PanningEnvelopeValue = 32;
  const TEngineEnvelope& envelope = instrument.PanningEnvelope;
  TEngineChannelLFOData& lfo = channel.PanningEnvelopeLFO;
  const int32_t p = channel.Panning;
  // The LFO swings the panning towards the nearer edge.
  auto swing = [&](int32_t d) { return d + (d < 128 ? d : 256 - d) * lfo.Value / 256; };
  int32_t d;
  if (EnvelopeUsed(envelope, channel.PanningEnvelopeOn, channel.PanningEnvelopePosition)) {
    const int32_t e = std::clamp(
        RoundEven(envelope.GetValue(channel.PanningEnvelopePosition - EnvelopeReadOffset(), 32, TrackType)), 0, 64);
    channel.PanningEnvelopeValue = e;
    d = p < 128 ? p + (e - 32) * p / 32 : p + (256 - p) * (e - 32) / 32;
    if (envelope.LFODepth != 0) {
      ProcessEnvelopeLFO(channel, &envelope, lfo);
      d = swing(d);
    }
  } else {
    if (envelope.LFODepth == 0) return;
    ProcessEnvelopeLFO(channel, &envelope, lfo);
    d = swing(p);
  }
  channel.FinalPanning = std::clamp(d, 0, 256);
}

void TEngineTrack::ProcessPitchEnvelope(bool& filterUpdated, int32_t& tickPeriod, TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument == nullptr) return;
  const TEngineEnvelope& envelope = instrument->PitchEnvelope;
  int32_t d = 0;
  if (EnvelopeUsed(envelope, channel.PitchEnvelopeOn, channel.PitchEnvelopePosition))
    d = RoundEven((envelope.GetValue(channel.PitchEnvelopePosition - EnvelopeReadOffset(), 32, TrackType) - 32.0f) *
                  8.0f);
  if ((!channel.PitchEnvelopeOn || envelope.UsablePoints() == 0) && envelope.LFODepth == 0) return;
  if (envelope.LFODepth != 0) {
    ProcessEnvelopeLFO(channel, &envelope, channel.PitchEnvelopeLFO);
    d = d + channel.PitchEnvelopeLFO.Value * (d + 256) / 256;
  }
  d = std::clamp(d, -256, 256);
  if (instrument->PitchEnvelopeAsFilter) {
    channel.FilterEnvelopeFactor = channel.FilterEnvelopeFactor * static_cast<float>(d) / 256.0f;
    SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, false, false);
    filterUpdated = true;
    return;
  }
  const uint32_t factor = d < 0 ? LinearSlideUpTabelle()[static_cast<size_t>(std::min(-d, 255))]
                                : LinearSlideDownTabelle()[static_cast<size_t>(std::min(d, 255))];
  ScaleTickPeriod(tickPeriod, channel, factor, 65536, ScalePeriod(factor, tickPeriod));
}

namespace {

// The value of a cut-off or resonance envelope this tick, with its LFO; false when neither the
// envelope nor an LFO acts.
bool FilterEnvelopeValue(TEngineTrack& song, TEngineChannel& channel, const TEngineEnvelope& envelope, bool on,
                         int32_t position, TEngineChannelLFOData& lfo, int32_t before, int32_t& d) {
  if (song.EnvelopeUsed(envelope, on, position)) {
    int32_t e = RoundEven(
        (envelope.GetValue(position - song.EnvelopeReadOffset(), before, song.TrackType) - 32.0f) * 8.0f);
    if (envelope.LFODepth != 0) {
      song.ProcessEnvelopeLFO(channel, &envelope, lfo);
      e = e + lfo.Value * (e + 256) / 256;
    }
    d = std::clamp(e, -256, 256);
    return true;
  }
  if (envelope.LFODepth == 0) return false;
  song.ProcessEnvelopeLFO(channel, &envelope, lfo);
  d = lfo.Value;
  return true;
}

}  // namespace

void TEngineTrack::ProcessFilterEnvelope(bool& filterUpdated, TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument == nullptr) return;
  int32_t d = 0;
  if (!FilterEnvelopeValue(*this, channel, instrument->FilterCutoffEnvelope, channel.FilterEnvelopeOn,
                           channel.FilterEnvelopePosition, channel.FilterEnvelopeLFO, 32, d))
    return;
  channel.FilterEnvelopeFactor = channel.FilterEnvelopeFactor * static_cast<float>(d) / 256.0f;
  SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, false, false);
  filterUpdated = true;
}

void TEngineTrack::ProcessFilterResonanceEnvelope(bool& filterUpdated, TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument == nullptr) return;
  int32_t d = 0;
  if (!FilterEnvelopeValue(*this, channel, instrument->FilterResonanceEnvelope, channel.ResonanceEnvelopeOn,
                           channel.ResonanceEnvelopePosition, channel.ResonanceEnvelopeLFO, 0, d))
    return;
  channel.ResonanceEnvelopeValue = static_cast<float>(d);
  SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, false, false);
  filterUpdated = true;
}

void TEngineTrack::ProcessFadeOutVolume(const TEngineInstrument& instrument, int32_t& tickVolume,
                                        TEngineChannel& channel) {
  if (channel.FadeOutVolume == 0) {
    tickVolume = 0;
  } else if (channel.FadeOutActive && instrument.FadeOut != 0) {
    const int64_t faded = static_cast<int64_t>(channel.FadeOutVolume) - 2 * static_cast<int64_t>(instrument.FadeOut);
    channel.FadeOutVolume = static_cast<int32_t>(std::clamp<int64_t>(faded, 0, 65536));
    tickVolume = static_cast<int32_t>((static_cast<int64_t>(channel.FadeOutVolume) * tickVolume) >> 16);
  }
}

void TEngineTrack::ProcessEnvelopeNoteCut(int32_t& tickVolume, TEngineChannel& channel) {
  if (!channel.FadeOutActive) return;
  channel.FadeOutVolume = 0;
  tickVolume = 0;
}

// Imago Orpheus silences a released note whose instrument has no volume envelope switched on and no
// fade-out, where Impulse Tracker's rules leave it sounding for ever.
void TEngineTrack::CutKeyOffWithoutFadeOut(TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (!PlayBehaviour.GetKeyOffCutsWithoutFadeOut() || instrument == nullptr || channel.VolumeEnvelopeOn ||
      instrument->FadeOut != 0)
    return;
  channel.DoNoteCut(true);
}

void TEngineTrack::ProcessPanPitchSeparation(const TEngineInstrument& instrument, TEngineChannel& channel) {
  const TEngineEnvelope& envelope = instrument.PanningEnvelope;
  if (!PlayBehaviour.GetITPanPitchSeparation() || envelope.Separation == 0 || channel.FinalPanning == 0 ||
      channel.Note == 0)
    return;
  const int32_t centre = static_cast<int8_t>(envelope.Center);
  channel.FinalPanning =
      std::clamp(channel.FinalPanning + (channel.Note - centre - 1) * envelope.Separation / 8, 0, 256);
}

void TEngineTrack::ProcessVolumePanEnvelopes(int32_t& tickVolume, TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument != nullptr) {
    ProcessVolumeEnvelope(*instrument, tickVolume, channel);
    ProcessPanningEnvelope(*instrument, channel);
    ProcessFadeOutVolume(*instrument, tickVolume, channel);
    ProcessPanPitchSeparation(*instrument, channel);
  } else {
    ProcessEnvelopeNoteCut(tickVolume, channel);
    channel.VolumeEnvelopeValue = 255;
    channel.PanningEnvelopeValue = 32;
  }
}
