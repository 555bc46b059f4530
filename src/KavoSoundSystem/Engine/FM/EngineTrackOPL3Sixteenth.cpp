// The sixteenth-semitone mode of FM tracks (song option PitchInSixteenths): a track's pitch counts
// in sixteenths of a semitone, and an instrument brings a small programme for each note: a glide
// (towards an offset of its own pitch, or from the pitch that sounded before), a key-off after so
// many ticks, a tremolo on each operator, a fine vibrato and an arpeggio of up to twelve steps.
// Effects 255..260 prepare the next note or change the running voice.
//
// Decisions where the plain rules give a wrong result:
// - An arpeggio whose very first entry is the end mark (128) holds offset 0: there is no step
//   before it to hold, and the mark itself read as a semitone offset would throw the pitch ten
//   octaves down.
// - The fine vibrato and the operator tremolos act only on a track that has a pitch in this mode
//   (a note was set up): the vibrato has nothing to swing around before, and the tremolos would
//   force both operators of a voice that never played here to silence.
// - A note under a tone portamento takes only an armed glide (effect 255); without one it keeps
//   the sounding pitch, as the portamento keeps the sounding word.
// - A loudness scaled above 63 by effect 258 is held at 63.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// A raised sine from 0 up to 255 and back: round(255 x (1 - cos(2 pi i / 128)) / 2).
constexpr std::array<int32_t, 128> OPL3TremoloSineTable{
    0,   0,   1,   1,   2,   4,   5,   7,   10,  12,  15,  18,  21,  25,  29,  33,
    37,  42,  47,  52,  57,  62,  67,  73,  79,  85,  90,  97,  103, 109, 115, 121,
    128, 134, 140, 146, 152, 158, 165, 170, 176, 182, 188, 193, 198, 203, 208, 213,
    218, 222, 226, 230, 234, 237, 240, 243, 245, 248, 250, 251, 253, 254, 254, 255,
    255, 255, 254, 254, 253, 251, 250, 248, 245, 243, 240, 237, 234, 230, 226, 222,
    218, 213, 208, 203, 198, 193, 188, 182, 176, 170, 165, 158, 152, 146, 140, 134,
    128, 121, 115, 109, 103, 97,  90,  85,  79,  73,  67,  62,  57,  52,  47,  42,
    37,  33,  29,  25,  21,  18,  15,  12,  10,  7,   5,   4,   2,   1,   1,   0,
};

// A half sine: round(255 x sin(pi i / 64)).
constexpr std::array<int32_t, 64> OPL3FineVibratoSineTable{
    0,   13,  25,  37,  50,  62,  74,  86,  98,  109, 120, 131, 142, 152, 162, 171,
    180, 189, 197, 205, 212, 219, 225, 231, 236, 240, 244, 247, 250, 252, 254, 255,
    255, 255, 254, 252, 250, 247, 244, 240, 236, 231, 225, 219, 212, 205, 197, 189,
    180, 171, 162, 152, 142, 131, 120, 109, 98,  86,  74,  62,  50,  37,  25,  13,
};

constexpr int32_t EndOfArpeggio = 128;

int32_t Loudness(int32_t value) { return std::clamp(value, 0, 63); }

bool Additive(const TEngineInstrument* instrument) {
  return instrument != nullptr && (instrument->OPL3Data.Registers[10] & 1) != 0;
}

void StartTremolo(TEngineOPL3OperatorTremolo& tremolo, int32_t wait, int32_t setting) {
  tremolo.Delay = (wait & 15) * 2;
  tremolo.Speed = (setting >> 4) & 15;
  tremolo.Depth = setting & 15;
  tremolo.Phase = 0;
}

}  // namespace

bool TEngineTrack::OPL3FineGlideArmed(const TEngineChannel& channel) const {
  return PitchInSixteenths && channel.FM.Fine.PendingGlideSpeed != 0;
}

void TEngineTrack::StartOPL3FineNote(TEngineChannel& channel, int32_t note, bool isPortamento) {
  if (!PitchInSixteenths || note < 1 || note > 120) return;
  if (!channel.IsOPL3Voice && OPL3VoiceOfChannel(&channel) < 0) return;
  TEngineChannelOPL3Fine& f = channel.FM.Fine;
  const TEngineInstrument* in = channel.Instrument != nullptr ? channel.Instrument : channel.RequestedInstrument;
  const int32_t fineTune = in != nullptr ? LDSValue(*in, TOPL3LDS::FineTune) : 0;
  const int32_t own = (note - 1) * 16;

  if (isPortamento) {
    if (f.PendingGlideSpeed != 0) {
      f.FineTarget = own + fineTune + f.PendingFineTune;
      f.FineGlideSpeed = f.PendingGlideSpeed;
      f.PendingGlideSpeed = 0;
      f.PendingFineTune = 0;
    }
    return;
  }

  const bool fineTunePending = f.PendingFineTune != 0;
  const int32_t c = own + f.PendingFineTune + fineTune;
  f.PendingFineTune = 0;
  const bool glideFromOld = in != nullptr && LDSValue(*in, TOPL3LDS::Glide) == 0 &&
                            LDSValue(*in, TOPL3LDS::GlideSpeed) != 0 && f.FinePitch != 0;
  if (glideFromOld) {
    f.FineTarget = c;
    f.FineGlideSpeed = LDSValue(*in, TOPL3LDS::GlideSpeed);
    // The note starts where the old one sounded.
    channel.FM.Word = channel.FM.OutputWord = OPL3SixteenthWord(f.FinePitch) & 0x1FFF;
  } else {
    f.FinePitch = c;
    if (in != nullptr) {
      f.FineTarget = c + LDSValue(*in, TOPL3LDS::Glide);
      f.FineGlideSpeed = LDSValue(*in, TOPL3LDS::GlideSpeed);
    }
  }

  if (in != nullptr) {
    f.KeyOffCount = LDSValue(*in, TOPL3LDS::KeyOffTicks);
    const int32_t scale = f.PendingLoudness;
    f.PendingLoudness = 0;
    const auto& bytes = in->OPL3Data.Registers;
    f.ModulatorLoudness = 63 - (bytes[2] & 63);
    if (scale != 0 && Additive(in)) f.ModulatorLoudness = Loudness((scale * f.ModulatorLoudness) >> 6);
    f.CarrierLoudness = 63 - (bytes[3] & 63);
    if (scale != 0) {
      f.CarrierLoudness = Loudness((scale * f.CarrierLoudness) >> 6);
      SetOPL3ModulatorLevel(channel, 63 - f.ModulatorLoudness);
      SetOPL3CarrierLevel(channel, 63 - f.CarrierLoudness);
    }
    const int32_t wait = LDSValue(*in, TOPL3LDS::TremoloWait);
    if ((f.KeepTremolo & 0xF0) == 0) StartTremolo(f.ModulatorTremolo, wait >> 4, LDSValue(*in, TOPL3LDS::ModTremolo));
    if ((f.KeepTremolo & 0x0F) == 0) StartTremolo(f.CarrierTremolo, wait, LDSValue(*in, TOPL3LDS::CarTremolo));
    const int32_t vibrato = LDSValue(*in, TOPL3LDS::Vibrato);
    if (vibrato != 0) {
      f.VibratoDelay = LDSValue(*in, TOPL3LDS::VibratoDelay);
      f.VibratoSpeed = (vibrato & 0xFF) / 16 + 2;
      f.VibratoWidth = (vibrato & 15) + 1;
    } else {
      f.VibratoDelay = f.VibratoSpeed = f.VibratoWidth = 0;
    }
    f.VibratoPhase = 0;
    const int32_t arpeggio = LDSValue(*in, TOPL3LDS::Arpeggio);
    f.ArpeggioLength = arpeggio & 15;
    f.ArpeggioSpeed = (arpeggio >> 4) & 15;
    f.ArpeggioSteps.fill(0);
    const TEngineOPL3TuningBytes& table = LDSArpeggioTable(*in);
    std::copy(table.begin(), table.end(), f.ArpeggioSteps.begin());
    f.ArpeggioPosition = 0;
    f.ArpeggioCounter = 0;
  } else {
    f.FineTarget = f.FinePitch;
    f.FineGlideSpeed = 0;
  }

  if (fineTunePending && !glideFromOld) {
    channel.FM.Word = channel.FM.OutputWord = OPL3SixteenthWord(f.FinePitch) & 0x1FFF;
    MirrorOPL3PairFrequency(channel, false, -1);
  }
}

void TEngineTrack::ProcessOPL3FineRowCommand(TEngineChannel& channel) {
  if (!PitchInSixteenths || !FirstTick) return;
  TEngineChannelOPL3Fine& f = channel.FM.Fine;
  const int32_t v = channel.CurrentParameterCell & 0xFF;
  switch (channel.CurrentEffectCell) {
    case eeOPL3Glide:
      f.PendingGlideSpeed = v;
      break;
    case eeOPL3FineTuneNextNote:
      f.PendingFineTune = static_cast<int8_t>(v);
      break;
    case eeOPL3ScaleVolume:
      f.CarrierLoudness = ((v * (f.CarrierLoudness & 63)) >> 6) & 63;
      if (Additive(OPL3InstrumentOfChannel(&channel)))
        f.ModulatorLoudness = ((v * (f.ModulatorLoudness & 63)) >> 6) & 63;
      break;
    case eeOPL3NextNoteVolume:
      f.PendingLoudness = v;
      break;
    case eeOPL3FineVibrato:
      f.VibratoDelay = 0;
      f.VibratoSpeed = v / 16 + 2;
      f.VibratoWidth = (v & 15) + 1;
      break;
    case eeOPL3TremoloStay:
      f.KeepTremolo = v;
      break;
    default:
      break;
  }
}

void TEngineTrack::ProcessOPL3KeyOffCount(TEngineChannel& channel) {
  if (!PitchInSixteenths) return;
  int32_t& count = channel.FM.Fine.KeyOffCount;
  if (count <= 0) return;
  if (count == 1) ReleaseOPL3Key(channel);
  --count;
}

void TEngineTrack::ProcessOPL3FineGlide(TEngineChannel& channel) {
  if (!PitchInSixteenths || !OPL3 || !OPL3AdlibTuned(channel)) return;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice < 0) return;
  TEngineChannelOPL3Fine& f = channel.FM.Fine;
  if (f.FinePitch != 0 && OPL3SixteenthEatsKey(f.FinePitch) &&
      OPL3ChannelInfos[static_cast<size_t>(voice)].KeyOn != 0)
    ReleaseOPL3Key(channel);
  const int32_t offset = OPL3FineArpeggioStep(channel);
  if (f.FinePitch != 0 && f.FinePitch != f.FineTarget) {
    const int32_t speed = std::max(f.FineGlideSpeed, 0);
    if (f.FinePitch < f.FineTarget)
      f.FinePitch = f.FineTarget - f.FinePitch <= speed ? f.FineTarget : f.FinePitch + speed;
    else
      f.FinePitch = f.FinePitch - f.FineTarget <= speed ? f.FineTarget : f.FinePitch - speed;
    WriteOPL3FineWord(channel, offset + f.FinePitch);
  } else {
    ProcessOPL3FineVibrato(channel, offset);
  }
}

int32_t TEngineTrack::OPL3FineArpeggioStep(TEngineChannel& channel) {
  TEngineChannelOPL3Fine& f = channel.FM.Fine;
  if (f.ArpeggioLength <= 0) return 0;
  auto& steps = f.ArpeggioSteps;
  if (steps[static_cast<size_t>(f.ArpeggioPosition & 15)] == EndOfArpeggio) {
    steps[0] = f.ArpeggioPosition > 0 ? steps[static_cast<size_t>((f.ArpeggioPosition - 1) & 15)] : 0;
    f.ArpeggioLength = 1;
    f.ArpeggioPosition = 0;
  }
  const int32_t result = static_cast<int8_t>(steps[static_cast<size_t>(f.ArpeggioPosition & 15)]) * 16;
  if (f.ArpeggioCounter == f.ArpeggioSpeed) {
    if (++f.ArpeggioPosition >= f.ArpeggioLength) f.ArpeggioPosition = 0;
    f.ArpeggioCounter = 0;
  } else {
    ++f.ArpeggioCounter;
  }
  return result;
}

void TEngineTrack::ProcessOPL3FineVibrato(TEngineChannel& channel, int32_t offset) {
  TEngineChannelOPL3Fine& f = channel.FM.Fine;
  if (f.FinePitch == 0) return;
  if (f.VibratoDelay <= 0 && f.VibratoWidth > 0) {
    const int32_t d = (OPL3FineVibratoSineTable[static_cast<size_t>(f.VibratoPhase & 63)] * f.VibratoWidth) >> 8;
    WriteOPL3FineWord(channel, (f.VibratoPhase & 64) != 0 ? offset + f.FinePitch - d : offset + f.FinePitch + d);
    f.VibratoPhase = (f.VibratoPhase + f.VibratoSpeed) & 127;
    return;
  }
  if (f.VibratoDelay > 0) --f.VibratoDelay;
  if (f.ArpeggioLength > 0) WriteOPL3FineWord(channel, offset + f.FinePitch);
}

void TEngineTrack::WriteOPL3FineWord(TEngineChannel& channel, int32_t pitch) {
  const int32_t word = OPL3SixteenthWord(pitch) & 0x1FFF;
  TEngineChannelOPL3& fm = channel.FM;
  fm.Word = fm.OutputWord = word;
  fm.VibratoTablePosition = -1;
  fm.VibratoTableCounter = 1;
  MirrorOPL3PairFrequency(channel, true, -1);
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  const uint16_t fNumber = static_cast<uint16_t>(word & 0x3FF);
  const uint8_t block = static_cast<uint8_t>((word >> 10) & 7);
  if (info.FNumber == fNumber && info.Block == block) return;
  info.FNumber = fNumber;
  info.Block = block;
  const uint16_t bank = OPL3Bank(voice);
  OPL3->WriteRegister(static_cast<uint16_t>(0xA0 + bank + voice % 9), static_cast<uint8_t>(fNumber & 0xFF));
  OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + bank + voice % 9),
                      static_cast<uint8_t>(((fNumber >> 8) & 3) | (block << 2) | (info.KeyOn != 0 ? 0x20 : 0)));
}

void TEngineTrack::ProcessOPL3InstrumentTremolo(TEngineChannel& channel) {
  if (!PitchInSixteenths || !OPL3) return;
  TEngineChannelOPL3Fine& f = channel.FM.Fine;
  if (f.FinePitch == 0 || OPL3VoiceOfChannel(&channel) < 0) return;
  // The loudness of one operator this tick, or -1 while its tremolo waits.
  auto level = [](TEngineOPL3OperatorTremolo& tremolo, int32_t loudness) {
    if (tremolo.Delay > 0) {
      --tremolo.Delay;
      return -1;
    }
    if (tremolo.Depth <= 0) return loudness;
    const int32_t t = (OPL3TremoloSineTable[static_cast<size_t>(tremolo.Phase & 127)] * tremolo.Depth) >> 8;
    tremolo.Phase = (tremolo.Phase + tremolo.Speed) & 127;
    return std::max(0, loudness - t);
  };
  const int32_t modulator = level(f.ModulatorTremolo, f.ModulatorLoudness);
  if (modulator >= 0) SetOPL3ModulatorLevel(channel, 63 - modulator);
  const int32_t carrier = level(f.CarrierTremolo, f.CarrierLoudness);
  if (carrier >= 0) SetOPL3CarrierLevel(channel, 63 - carrier);
}
