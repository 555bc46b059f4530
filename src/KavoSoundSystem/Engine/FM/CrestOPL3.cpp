/*
 * Emulates an OPL3 FM chip one sample at a time and resamples the result to the output rate.
 * WriteRegister queues timed writes, and Generate4Channels runs the 36 operator slots, mixes the
 * channels, advances the shared noise, tremolo, vibrato and envelope clocks, then applies the
 * writes that are due. Slots are wired by pointers into this same object, and the register
 * handlers rewire them and refresh per-slot cached terms, so the sample loop only reads ready
 * values. DoReset must run first, because it sets up those pointers and the conversion ratio.
 */
#include "Engine/FM/CrestOPL3.h"

#include <algorithm>

using namespace CrestOPL3;

namespace {

// Saturates instead of wrapping, so a loud mix flattens at the limits rather than jumping to the
// opposite sign.
int16_t ClipSample(int32_t aSample) {
  if (aSample > 32767) return 32767;
  if (aSample < -32768) return -32768;
  return static_cast<int16_t>(aSample);
}

// Interpolates between two chip samples; counter is in 1/1,024 of an output sample.
// 64-bit products: a very high mix rate gives a ratio whose products leave 32 bits.
int16_t Interpolate(int32_t aPrevious, int32_t aCurrent, int32_t aRatio, int32_t aCounter) {
  // The caller keeps aCounter in 0..aRatio-1, so the result lies between the two samples and fits
  // 16 bits. With samples 100 and 200, ratio 2048 and counter 512 it is (100 * 1536 + 200 * 512) /
  // 2048 = 125.
  return static_cast<int16_t>((int64_t(aPrevious) * (aRatio - aCounter) + int64_t(aCurrent) * aCounter) / aRatio);
}

}  // namespace

TCrestOPL3::TCrestOPL3() = default;
TCrestOPL3::~TCrestOPL3() = default;

namespace {

// Envelope rate indexes: rate high part (0..15) x 4 + rate low part (0..3), and one for rate 0.
constexpr uint32_t EnvelopeRateZero = 64;
constexpr uint32_t EnvelopeRateIndexes = 65;

// The envelope step of one sample for a rate index, given the envelope clock's half-sample flag,
// shift increment (0..13) and timer low bits.
constexpr uint8_t EnvelopeStep(uint32_t aIndex, uint32_t aHalfSample, uint32_t aShiftIncrement, uint32_t aTimerLow) {
  if (aIndex == EnvelopeRateZero) return 0;
  const uint32_t rateHigh = aIndex >> 2;
  const uint32_t rateLow = aIndex & 3;
  uint32_t step = 0;
  // Slow rates move only when the flag is set and the rate plus the shift increment lands on 12 to
  // 14. Shift s comes up once in 2^s timer counts, so rate 11 gets its full step (shift 1) every 2
  // counts and rate 10 (shift 2) every 4. The two low rate bits add the extra steps at sums 13 and
  // 14.
  if (rateHigh < 12) {
    if (aHalfSample) {
      switch (rateHigh + aShiftIncrement) {
        case 12: step = 1; break;
        case 13: step = (rateLow >> 1) & 1; break;
        case 14: step = rateLow & 1; break;
        default: break;
      }
    }
  } else {
    // Fast rates can step on every sample. The step is held at 3 because the envelope code shifts
    // by 4 - step and by step - 1; a zero step falls back to one step every second sample.
    step = (rateHigh & 3) + EGIncStep[rateLow][aTimerLow];
    if (step & 4)
      step = 3;
    else if (step == 0)
      step = aHalfSample;
  }
  return static_cast<uint8_t>(step);
}

// The steps of every rate index for each state of the envelope clock, chosen once a sample:
// [half-sample flag][shift increment][timer low bits][rate index].
using TEnvelopeStepRow = std::array<uint8_t, EnvelopeRateIndexes>;
constexpr auto EnvelopeStepTable = [] {
  // Built at compile time; 2 x 14 x 4 rows of 65 bytes make 7,280 bytes.
  std::array<std::array<std::array<TEnvelopeStepRow, 4>, 14>, 2> table{};
  for (uint32_t half = 0; half < 2; ++half)
    for (uint32_t shift = 0; shift < 14; ++shift)
      for (uint32_t low = 0; low < 4; ++low)
        for (uint32_t index = 0; index < EnvelopeRateIndexes; ++index)
          table[half][shift][low][index] = EnvelopeStep(index, half, shift, low);
  return table;
}();

// Combines a 4-bit register rate with the key-scale offset. Rate 0 maps to its own index, so key
// scaling cannot set a stopped envelope moving. Rate 15 with offset 5 gives 65, whose high part 16
// is held at 15 while the low part 1 stays, so the index is 61.
constexpr uint8_t EnvelopeRateIndex(uint32_t aRate, uint32_t aRateKeyScale) {
  if (aRate == 0) return EnvelopeRateZero;
  const uint32_t r = aRateKeyScale + (aRate << 2);
  uint32_t rateHigh = r >> 2;
  if (rateHigh & 0x10) rateHigh = 15;
  return static_cast<uint8_t>((rateHigh << 2) | (r & 3));
}

}  // namespace

int16_t TCrestOPL3::CalcExp(uint32_t aLevel) {
  // The limit keeps the shift below at 31 or less; a shift by 32 or more would be undefined.
  if (aLevel > 0x1FFF) aLevel = 0x1FFF;
  // The level is logarithmic: its low 8 bits pick a table entry and each further 256 halves the
  // result.
  return static_cast<int16_t>((ExpROM[aLevel & 0xFF] << 1) >> (aLevel >> 8));
}

#define CREST_INLINE inline __attribute__((always_inline))

namespace {

// A waveform's logarithmic magnitude at a 10-bit phase (0x1000 for silence), and its sign.
struct TWaveformPoint {
  uint32_t LogValue;
  bool Negative;
};

constexpr TWaveformPoint WaveformPoint(uint32_t aWaveform, uint32_t aPhase) {
  const uint32_t phase = aPhase & 0x3FF;
  constexpr uint32_t Silent = 0x1000;
  uint32_t logValue = 0;
  bool neg = false;
  // The table holds a quarter wave. Bit 8 of the phase reads it backwards: phase 0x100 uses entry
  // 0xFF and phase 0x1FF uses entry 0.
  auto sine = [&] { return (phase & 0x100) ? LogSinROM[(~phase) & 0xFF] : LogSinROM[phase & 0xFF]; };
  switch (aWaveform & 7) {
    case 0:
      logValue = sine();
      neg = (phase & 0x200) != 0;
      break;
    case 1:
      logValue = (phase & 0x200) ? Silent : sine();
      break;
    case 2:
      logValue = sine();
      break;
    // Only the rising quarter of each half wave sounds; the other quarter is silent.
    case 3:
      logValue = (phase & 0x100) ? Silent : LogSinROM[phase & 0xFF];
      break;
    // Doubling the phase fits a whole sine period into the first half and leaves the second half
    // silent. Phase 0x80 mirrors to entry 0xFE and phase 0xFF to entry 0. Waveform 4 inverts the
    // second hump, waveform 5 keeps both positive.
    case 4:
    case 5:
      if (phase & 0x200)
        logValue = Silent;
      else if (phase & 0x80)
        logValue = LogSinROM[((phase ^ 0xFF) << 1) & 0xFF];
      else
        logValue = LogSinROM[(phase << 1) & 0xFF];
      neg = (aWaveform & 7) == 4 && (phase & 0x300) == 0x100;
      break;
    // Logarithmic value 0 is full magnitude, so only the sign changes and the result is a square
    // wave.
    case 6:
      logValue = 0;
      neg = (phase & 0x200) != 0;
      break;
    // A magnitude that is linear in the logarithm decays exponentially. The second half runs the
    // same ramp backwards with the sign inverted.
    default:
      if (phase & 0x200) {
        logValue = ((phase & 0x1FF) ^ 0x1FF) << 3;
        neg = true;
      } else {
        logValue = (phase & 0x1FF) << 3;
      }
      break;
  }
  return {logValue, neg};
}

// Every waveform at every phase, looked up once per operator and sample instead of branching:
// bits 0..12 the logarithmic magnitude, bit 15 the sign.
constexpr auto WaveformTable = [] {
  std::array<std::array<uint16_t, 1024>, 8> table{};
  for (uint32_t waveform = 0; waveform < 8; ++waveform)
    for (uint32_t phase = 0; phase < 1024; ++phase) {
      const TWaveformPoint point = WaveformPoint(waveform, phase);
      // The largest magnitude is 0x1000, which fits in bits 0..12 and leaves bit 15 free for the
      // sign.
      table[waveform][phase] = static_cast<uint16_t>(point.LogValue | (point.Negative ? 0x8000u : 0u));
    }
  return table;
}();

// Adding logarithms replaces a multiplication: the envelope is scaled by 8 and added to the wave's
// magnitude, so 32 envelope units (256 in the logarithm) halve the output. A negative sample is
// the bitwise complement, not the arithmetic negative, which is why silence can come out as -1.
CREST_INLINE int16_t Waveform(uint8_t aWaveform, uint16_t aPhase, uint16_t aEnvelope) {
  const uint32_t entry = WaveformTable[aWaveform & 7][aPhase & 0x3FF];
  const int16_t value = TCrestOPL3::CalcExp((entry & 0x1FFF) + (static_cast<uint32_t>(aEnvelope) << 3));
  return (entry & 0x8000) ? static_cast<int16_t>(value ^ 0xFFFF) : value;
}

}  // namespace

int16_t TCrestOPL3::CalcWaveform(uint8_t aWaveform, uint16_t aPhase, uint16_t aEnvelope) {
  return Waveform(aWaveform, aPhase, aEnvelope);
}

// ---------------------------------------------------------------------------------------------
// Reset

void TCrestOPL3::DoReset(uint32_t aSampleRate) {
  for (int s = 0; s < SlotCount; ++s) Slots[s] = TOPL3Slot{};
  for (int c = 0; c < ChannelCount; ++c) Channels[c] = TOPL3Channel{};
  ChannelOutput = {};
  Timer = 0;
  EnvelopeTimer = 0;
  EnvelopeTimerCarry = 0;
  EnvelopeHalfSample = 0;
  EnvelopeShiftIncrement = 0;
  EnvelopeTimerLow = 0;
  // Points into the constant table so that the first sample has a valid row; later samples choose
  // theirs at the end of Generate4Channels.
  EnvelopeSteps = EnvelopeStepTable[0][0][0].data();
  OPL3Mode = 0;
  StereoExtension = 0;
  NoteSelect = 0;
  Rhythm = 0;
  VibratoPosition = 0;
  VibratoShift = 1;
  TremoloValue = 0;
  TremoloPosition = 0;
  TremoloShift = 4;
  // The noise register must not start at 0: its feedback is an exclusive or of its own bits, so it
  // would stay 0 for good.
  Noise = 1;
  Zero = 0;
  MixBuffer = {};
  HiHatBit2 = HiHatBit3 = HiHatBit7 = HiHatBit8 = 0;
  TopCymbalBit3 = TopCymbalBit5 = 0;

  for (int s = 0; s < SlotCount; ++s) {
    TOPL3Slot& slot = Slots[s];
    slot.SlotNumber = static_cast<uint8_t>(s);
    // Unused inputs point at Zero rather than at null, so the sample loop can read them without a
    // test. These pointers refer to members of this object, whose address must therefore not
    // change while it is in use.
    slot.ModulationInput = &Zero;
    slot.TremoloSource = &ZeroByte;
    // 0x1FF is the bottom of the envelope, so the operators start released and silent.
    slot.EnvelopeLevel = 0x1FF;
    slot.EnvelopeOutput = 0x1FF;
    slot.EnvelopeState = TOPL3EnvelopeState::Release;
  }
  for (int c = 0; c < ChannelCount; ++c) {
    TOPL3Channel& channel = Channels[c];
    const int base = ChannelSlotBase[c];
    channel.Slots[0] = &Slots[base];
    channel.Slots[1] = &Slots[base + 3];
    for (TOPL3Slot* slot : channel.Slots) {
      slot->ChannelNumber = static_cast<uint8_t>(c);
      slot->Owner = &channel;
    }
    // Four-operator partners lie three channels apart within each bank of nine: 0 with 3, 1 with
    // 4, 2 with 5, and 9 with 12 in the second bank. The last three of a bank have no partner, so
    // Pair must not be followed for them.
    const int local = c % 9;
    if (local < 3)
      channel.Pair = &Channels[c + 3];
    else if (local < 6)
      channel.Pair = &Channels[c - 3];
    else
      channel.Pair = nullptr;
    for (auto& output : channel.Outputs) output = &Zero;
    channel.Type = TOPL3ChannelType::TwoOp;
    channel.MaskA = channel.MaskB = 0xFFFF;
    channel.MaskC = channel.MaskD = 0;
    // The pans are 16.16 factors, so 65536 passes the signal unchanged.
    channel.LeftPan = channel.RightPan = 65536;
    channel.ChannelNumber = static_cast<uint8_t>(c);
  }
  // Wire every channel as the two-operator FM voice its cleared registers describe, so that a
  // channel sounds even when its 0xC0 register is never written (register dumps rely on it).
  for (int c = 0; c < ChannelCount; ++c) SetupChannelAlgorithm(Channels[c]);

  // Ratio is the output rate over the chip rate in 1/1,024 units; equal rates give 1024.
  Ratio = aSampleRate == 0 ? 988 : static_cast<int32_t>((aSampleRate << 10) / ChipRate);
  if (Ratio < 1) Ratio = 1;  // rates below 49 Hz would give no conversion at all
  // With the counter at 0, the first output frame needs no chip sample and is the zero frame set
  // below.
  Counter = 0;
  PreviousSamples = {};
  CurrentSamples = {};
  WriteBufferCounter = 0;
  WriteBufferCurrent = 0;
  WriteBufferLast = 0;
  WriteBufferLastTime = 0;
  WriteBuffer.fill(TOPL3WriteBufferEntry{});
  PreviousChannelOutputs = {};
  CurrentChannelOutputs = {};
  for (auto& buffer : CaptureBuffers) std::fill(buffer.begin(), buffer.end(), int16_t{0});
  CapturePos = 0;
}

// ---------------------------------------------------------------------------------------------
// Operators

void TCrestOPL3::UpdateKSL(TOPL3Slot& aSlot) {
  const TOPL3Channel& channel = *aSlot.Owner;
  // The 10-bit FNumber selects one of 16 entries, and each octave below block 8 takes 32 off. Low
  // notes would go negative, which means no attenuation.
  int32_t attenuation = (KSLROM[channel.FNumber >> 6] << 2) - ((8 - channel.Block) << 5);
  aSlot.KeyScaleAttenuation = static_cast<uint8_t>(attenuation < 0 ? 0 : attenuation);
  UpdateSlotTerms(aSlot);
}

// Gathers what the sample loop needs of the registers: the fixed attenuation, one rate index per
// envelope state and the phase increment. Each write that changes one of the inputs has to end
// here, or the slot keeps sounding with the old values.
void TCrestOPL3::UpdateSlotTerms(TOPL3Slot& aSlot) {
  aSlot.LevelOffset = static_cast<uint16_t>((aSlot.TotalLevel << 2) +
                                            (aSlot.KeyScaleAttenuation >> KSLShift[aSlot.KeyScaleLevel]));
  // KeyScaleRate 1 uses the whole key-scale value, 0 a quarter of it: 13 stays 13 or becomes 3.
  const uint32_t rateKeyScale = Channels[aSlot.ChannelNumber].KeyScaleValue >> ((aSlot.KeyScaleRate ^ 1) << 1);
  // ProcessEnvelope indexes this array by the numeric value of the envelope state, so the order of
  // the entries must match the enumeration.
  aSlot.StateRateIndex[0] = EnvelopeRateIndex(aSlot.AttackRate, rateKeyScale);
  aSlot.StateRateIndex[1] = EnvelopeRateIndex(aSlot.DecayRate, rateKeyScale);
  // A sustaining operator holds its level through rate 0; otherwise it goes on falling at the
  // release rate while the key is still down.
  aSlot.StateRateIndex[2] = EnvelopeRateIndex(aSlot.Sustaining ? 0 : aSlot.ReleaseRate, rateKeyScale);
  aSlot.StateRateIndex[3] = EnvelopeRateIndex(aSlot.ReleaseRate, rateKeyScale);
  UpdatePhaseIncrement(aSlot);
}

void TCrestOPL3::UpdatePhaseIncrement(TOPL3Slot& aSlot) {
  const TOPL3Channel& channel = Channels[aSlot.ChannelNumber];
  int32_t f = channel.FNumber;
  if (aSlot.Vibrato) {
    // The vibrato depth is the top three bits of FNumber. Positions 0 and 4 give no shift, odd
    // positions half, 2 and 6 the full depth, and 4..7 the downward side. For FNumber 0x3FF and
    // VibratoShift 0, positions 1, 2 and 5 give +3, +7 and -3. The result cannot go below zero,
    // since the depth is at most FNumber / 128.
    int32_t range = (f >> 7) & 7;
    if ((VibratoPosition & 3) == 0)
      range = 0;
    else if (VibratoPosition & 1)
      range >>= 1;
    range >>= VibratoShift;
    if (VibratoPosition & 4) range = -range;
    f += range;
  }
  const uint32_t base = (static_cast<uint32_t>(f) << channel.Block) >> 1;
  // The last halving means that the multiplier table counts in halves. FNumber 580 in block 4
  // gives a base of 4640, and a table entry of 2 leaves the increment at 4640.
  aSlot.PhaseIncrement = (base * FreqMultiplier[aSlot.Multiplier]) >> 1;
}

// Needed whenever the vibrato position or depth changes, because the increments are cached per
// slot.
void TCrestOPL3::UpdateAllPhaseIncrements() {
  for (TOPL3Slot& slot : Slots) UpdatePhaseIncrement(slot);
}

// Feeds the sum of the slot's last two outputs back as its own modulation. Two outputs of 4000
// with feedback 7 give 8000 >> 2 = 2000; feedback 1 shifts by 8. It must run before the slot
// computes its new output, which would otherwise be taken for the previous one.
CREST_INLINE void TCrestOPL3::CalculateSlotFeedback(TOPL3Slot& aSlot) {
  const TOPL3Channel& channel = *aSlot.Owner;
  if (channel.Feedback != 0)
    aSlot.FeedbackModulation =
        static_cast<int16_t>((aSlot.PreviousOutput + aSlot.Output) >> (9 - channel.Feedback));
  else
    aSlot.FeedbackModulation = 0;
  aSlot.PreviousOutput = aSlot.Output;
}

CREST_INLINE void TCrestOPL3::ProcessEnvelope(TOPL3Slot& aSlot) {
  // The attenuation uses the level as it was before this sample's step, so a step is heard one
  // sample later.
  aSlot.EnvelopeOutput = static_cast<uint16_t>(aSlot.EnvelopeLevel + aSlot.LevelOffset + *aSlot.TremoloSource);

  // A key-on during release restarts the attack.
  const bool reset = aSlot.Key && aSlot.EnvelopeState == TOPL3EnvelopeState::Release;
  const uint32_t index = reset ? aSlot.StateRateIndex[0] : aSlot.StateRateIndex[static_cast<int>(aSlot.EnvelopeState)];
  // ProcessPhase reads this flag in the same sample and restarts the wave.
  aSlot.PhaseReset = reset ? 1 : 0;
  const uint32_t step = EnvelopeSteps[index];
  const bool rateTop = (index >> 2) == 15;

  const uint32_t envelopeLevel = aSlot.EnvelopeLevel;
  uint32_t level = envelopeLevel;
  // The highest attack rate skips the curve and jumps straight to full level at key-on.
  if (reset && rateTop) level = 0;
  // Levels 0x1F8 to 0x1FF count as off; outside the attack they snap to 0x1FF and stop moving.
  const bool off = (envelopeLevel & 0x1F8) == 0x1F8;
  if (aSlot.EnvelopeState != TOPL3EnvelopeState::Attack && !reset && off) level = 0x1FF;

  uint32_t increment = 0;
  switch (aSlot.EnvelopeState) {
    case TOPL3EnvelopeState::Attack:
      // The added complement acts as a subtraction once the sum is masked to 9 bits, and it
      // shrinks as the level nears 0, which curves the attack. Level 0x100 with step 1 adds 0xFEFF
      // >> 3 = 0x1FDF; the sum 0x20DF masks to 0xDF, a fall of 33.
      if (envelopeLevel == 0)
        aSlot.EnvelopeState = TOPL3EnvelopeState::Decay;
      else if (aSlot.Key && step > 0 && !rateTop)
        increment = ((~envelopeLevel) & 0xFFFF) >> (4 - step);
      break;
    case TOPL3EnvelopeState::Decay:
      // The sustain level covers 16 envelope levels, so increments of 1, 2 or 4 cannot jump over
      // it: level 3 matches 0x30 to 0x3F.
      if ((envelopeLevel >> 4) == aSlot.SustainLevel)
        aSlot.EnvelopeState = TOPL3EnvelopeState::Sustain;
      else if (!off && !reset && step > 0)
        increment = 1u << (step - 1);
      break;
    case TOPL3EnvelopeState::Sustain:
    case TOPL3EnvelopeState::Release:
      if (!off && !reset && step > 0) increment = 1u << (step - 1);
      break;
  }
  aSlot.EnvelopeLevel = static_cast<uint16_t>((level + increment) & 0x1FF);
  if (reset) aSlot.EnvelopeState = TOPL3EnvelopeState::Attack;
  // Comes last so that a released key overrides whatever state change was chosen above.
  if (!aSlot.Key) aSlot.EnvelopeState = TOPL3EnvelopeState::Release;
}

void TCrestOPL3::ProcessRhythmPhase(TOPL3Slot& aSlot, uint16_t aPhase) {
  const uint32_t phase = aPhase;
  const uint8_t slotNumber = aSlot.SlotNumber;
  // The percussion sounds share phase bits of slots 13 and 17. Slot 13 runs first, so it sees the
  // cymbal bits of the previous sample, while slot 17 combines the fresh bits of both.
  if (slotNumber == 13) {
    HiHatBit2 = (phase >> 2) & 1;
    HiHatBit3 = (phase >> 3) & 1;
    HiHatBit7 = (phase >> 7) & 1;
    HiHatBit8 = (phase >> 8) & 1;
  }
  const bool rhythmOn = (Rhythm & 0x20) != 0;
  if (slotNumber == 17 && rhythmOn) {
    TopCymbalBit3 = (phase >> 3) & 1;
    TopCymbalBit5 = (phase >> 5) & 1;
  }
  if (rhythmOn) {
    // One bit mixed from both phases; it chooses the half of the wave for the hi-hat and the
    // cymbal.
    const uint32_t x = (HiHatBit2 ^ HiHatBit7) | (HiHatBit3 ^ TopCymbalBit5) |
                       (TopCymbalBit3 ^ TopCymbalBit5);
    // The noise generator steps once per slot; slot n sees it after n steps of this sample, and
    // after n <= 22 steps its bit 0 is bit n of the value the sample started with.
    const uint32_t noiseBit = (Noise >> slotNumber) & 1;
    switch (slotNumber) {
      case 13:
        // The noise switches between two positions in the chosen half: x = 1 gives 0x2D0 with
        // noise bit 0 and 0x234 with noise bit 1.
        aSlot.PhaseOutput = static_cast<uint16_t>((x << 9) | ((x ^ noiseBit) ? 0xD0 : 0x34));
        break;
      case 16:
        aSlot.PhaseOutput =
            static_cast<uint16_t>((HiHatBit8 << 9) | ((HiHatBit8 ^ noiseBit) << 8));
        break;
      case 17:
        aSlot.PhaseOutput = static_cast<uint16_t>((x << 9) | 0x80);
        break;
      default:
        break;
    }
  }
}

CREST_INLINE void TCrestOPL3::ProcessPhase(TOPL3Slot& aSlot) {
  // The output phase is taken before the accumulator is cleared or advanced, so a key-on restarts
  // the wave from the next sample. The waveform uses 10 bits of it, so one period is 2^19
  // accumulator units: an increment of 4640 repeats after about 113 samples.
  const uint16_t phase = static_cast<uint16_t>(aSlot.PhaseAccumulator >> 9);
  if (aSlot.PhaseReset) aSlot.PhaseAccumulator = 0;
  aSlot.PhaseAccumulator += aSlot.PhaseIncrement;
  aSlot.PhaseOutput = phase;
  // Slots 13 (hi-hat), 16 (snare drum) and 17 (top cymbal) have rhythm roles.
  constexpr uint64_t RhythmSlots = (1ull << 13) | (1ull << 16) | (1ull << 17);
  if ((RhythmSlots >> aSlot.SlotNumber) & 1) ProcessRhythmPhase(aSlot, phase);
}

// Computes one slot's sample: feedback from the old outputs, then envelope, phase and waveform.
// The phase step needs the reset flag set by the envelope step, so this order must stay.
// Modulation is read through a pointer, so a modulator with a lower slot number delivers this
// sample's value and one with a higher number the previous sample's.
CREST_INLINE void TCrestOPL3::ProcessSlot(TOPL3Slot& aSlot) {
  CalculateSlotFeedback(aSlot);
  if (aSlot.EnvelopeState == TOPL3EnvelopeState::Release && aSlot.Key == 0 && aSlot.EnvelopeLevel >= 0x1F8) {
    // A released operator at the bottom of its envelope stays there until a key-on: its level
    // settles at 0x1FF and its attenuation (at least 0xFC0) leaves no magnitude, so the output
    // is 0, or -1 (the inverted zero) where its waveform's sign bit is set.
    aSlot.EnvelopeOutput = static_cast<uint16_t>(aSlot.EnvelopeLevel + aSlot.LevelOffset + *aSlot.TremoloSource);
    aSlot.EnvelopeLevel = 0x1FF;
    // ProcessEnvelope is skipped on this path, so a flag left from an earlier key-on has to be
    // cleared here.
    aSlot.PhaseReset = 0;
    ProcessPhase(aSlot);
    const uint32_t phase = static_cast<uint16_t>(aSlot.PhaseOutput + *aSlot.ModulationInput) & 0x3FF;
    aSlot.Output = static_cast<int16_t>((WaveformTable[aSlot.Waveform & 7][phase] & 0x8000) ? -1 : 0);
    return;
  }
  ProcessEnvelope(aSlot);
  ProcessPhase(aSlot);
  aSlot.Output = Waveform(aSlot.Waveform,
                              static_cast<uint16_t>(aSlot.PhaseOutput + *aSlot.ModulationInput),
                              aSlot.EnvelopeOutput);
}

// ---------------------------------------------------------------------------------------------
// Sample generation

template <bool Right>
void TCrestOPL3::MixChannels(int32_t& aMixMain, int32_t& aMixExtra) {
  // Sums each channel's four output pointers for one side, once for the main and once for the
  // extra output pair. The sums stay 32 bits wide and are clipped only when they are handed out.
  int32_t mixMain = 0;
  int32_t mixExtra = 0;
  const bool stereoExtension = StereoExtension != 0;
  for (int c = 0; c < ChannelCount; ++c) {
    const TOPL3Channel& channel = Channels[c];
    const int16_t accm = static_cast<int16_t>(*channel.Outputs[0] + *channel.Outputs[1] +
                                              *channel.Outputs[2] + *channel.Outputs[3]);
    int16_t contribution;
    if (stereoExtension)
      contribution = static_cast<int16_t>((accm * (Right ? channel.RightPan : channel.LeftPan)) >> 16);
    else
      contribution = static_cast<int16_t>(accm & (Right ? channel.MaskB : channel.MaskA));
    mixMain += contribution;
    mixExtra += static_cast<int16_t>(accm & (Right ? channel.MaskD : channel.MaskC));
    // Each word packs left in the low half and right in the high half. The left pass overwrites
    // the whole word and the right pass keeps the low half, so left must be mixed first.
    uint32_t& word = ChannelOutput[c];
    if (Right)
      word = (static_cast<uint32_t>(static_cast<uint16_t>(contribution)) << 16) | (word & 0xFFFF);
    else
      word = static_cast<uint16_t>(contribution);
  }
  aMixMain = mixMain;
  aMixExtra = mixExtra;
}

void TCrestOPL3::Generate4Channels(TOPL3QuadSamples& aOut) {
  // The right side leaves with the mix made during the previous call, so it runs one sample behind
  // the left.
  aOut[1] = ClipSample(MixBuffer[1]);
  aOut[3] = ClipSample(MixBuffer[3]);
  for (int s = 0; s < 15; ++s) ProcessSlot(Slots[s]);
  // The left mix is taken after slot 14, so slots 15 and up still contribute their previous
  // outputs. The right mix likewise comes before slots 33 to 35. Moving a mix past a slot loop
  // would change the timing between channels.
  MixChannels<false>(MixBuffer[0], MixBuffer[2]);
  for (int s = 15; s < 18; ++s) ProcessSlot(Slots[s]);
  aOut[0] = ClipSample(MixBuffer[0]);
  aOut[2] = ClipSample(MixBuffer[2]);
  for (int s = 18; s < 33; ++s) ProcessSlot(Slots[s]);
  MixChannels<true>(MixBuffer[1], MixBuffer[3]);
  for (int s = 33; s < 36; ++s) ProcessSlot(Slots[s]);
  // The noise generator's 36 steps of this sample (n = bit 0 xor bit 14 enters at bit 22), nine
  // at a time: the nine new bits depend only on bits 0..22 of the value before.
  for (int chunk = 0; chunk < 4; ++chunk) {
    // Advanced only after all slots have run, because ProcessRhythmPhase derives each slot's noise
    // bit from the value at the start of the sample. From 1, the first round gives entering = 1
    // and Noise = 0x4000.
    const uint32_t entering = (Noise ^ (Noise >> 14)) & 0x1FF;
    Noise = (Noise >> 9) | (entering << 14);
  }

  // The tremolo moves every 64 samples through 210 positions, a triangle of 13,440 samples. Its
  // peak is 105 >> 4 = 6, or 105 >> 2 = 26 with the deep setting.
  if ((Timer & 0x3F) == 0x3F) TremoloPosition = static_cast<uint8_t>((TremoloPosition + 1) % 210);
  if (TremoloPosition < 105)
    TremoloValue = static_cast<uint8_t>(TremoloPosition >> TremoloShift);
  else
    TremoloValue = static_cast<uint8_t>((210 - TremoloPosition) >> TremoloShift);
  // The vibrato moves every 1,024 samples, and the cached phase increments must follow it at once.
  if ((Timer & 0x3FF) == 0x3FF) {
    VibratoPosition = (VibratoPosition + 1) & 7;
    UpdateAllPhaseIncrements();
  }
  ++Timer;

  if (EnvelopeHalfSample) {
    uint8_t shift = 0;
    // Finds the lowest set bit among the timer's 13 low bits, plus one: timer 12 (binary 1100)
    // gives 3. If all 13 are clear the result is 0.
    for (uint8_t bit = 0; bit < 13; ++bit) {
      if ((EnvelopeTimer >> bit) & 1) {
        shift = static_cast<uint8_t>(bit + 1);
        break;
      }
    }
    EnvelopeShiftIncrement = shift;
    EnvelopeTimerLow = static_cast<uint8_t>(EnvelopeTimer & 3);
  }
  // The timer counts every second sample. On wrapping at 36 bits it leaves a carry, which makes it
  // count on the next sample as well.
  if (EnvelopeTimerCarry || EnvelopeHalfSample) {
    if (EnvelopeTimer == 0xFFFFFFFFFull) {
      EnvelopeTimer = 0;
      EnvelopeTimerCarry = 1;
    } else {
      ++EnvelopeTimer;
      EnvelopeTimerCarry = 0;
    }
  }
  EnvelopeHalfSample ^= 1;
  // Chosen after the flag flips, so this row serves the next sample's slots.
  EnvelopeSteps = EnvelopeStepTable[EnvelopeHalfSample][EnvelopeShiftIncrement][EnvelopeTimerLow].data();

  // Due writes go in after the slots have run, so they are first heard in the next sample.
  ApplyDueWrites();
}

void TCrestOPL3::GenerateStereo(TOPL3StereoSamples& aOut) {
  TOPL3QuadSamples quad;
  Generate4Channels(quad);
  aOut[0] = quad[0];
  aOut[1] = quad[1];
}

// Counter is the position between the last two chip samples: each output frame adds 1024 and each
// chip sample takes off Ratio. Ratio 512 therefore runs the chip twice per frame, and 2048 once
// every two frames.
void TCrestOPL3::GenerateResampledStereo(TOPL3StereoSamples& aOut) {
  while (Counter >= Ratio) {
    PreviousSamples = CurrentSamples;
    if (CaptureOn) PreviousChannelOutputs = CurrentChannelOutputs;
    Generate4Channels(CurrentSamples);
    if (CaptureOn) CurrentChannelOutputs = ChannelOutput;
    Counter -= Ratio;
  }
  aOut[0] = Interpolate(PreviousSamples[0], CurrentSamples[0], Ratio, Counter);
  aOut[1] = Interpolate(PreviousSamples[1], CurrentSamples[1], Ratio, Counter);
  // A full capture buffer ends the recording, not the sound.
  if (CaptureOn && CapturePos < CaptureCapacity) {
    for (int c = 0; c < ChannelCount; ++c) {
      const uint32_t previous = PreviousChannelOutputs[c];
      const uint32_t current = CurrentChannelOutputs[c];
      int16_t* frame = &CaptureBuffers[c][static_cast<size_t>(CapturePos) * 2];
      frame[0] = Interpolate(static_cast<int16_t>(previous & 0xFFFF),
                             static_cast<int16_t>(current & 0xFFFF), Ratio, Counter);
      // The high half is the right side, as packed by MixChannels.
      frame[1] = Interpolate(static_cast<int16_t>(previous >> 16),
                             static_cast<int16_t>(current >> 16), Ratio, Counter);
    }
    ++CapturePos;
  }
  Counter += 1024;
}

// aBuffer must hold 2 * aCount values, interleaved left and right. aCaptureStart is the frame at
// which the capture buffers continue, so a block rendered in pieces can be recorded without gaps.
void TCrestOPL3::GenerateStream(int16_t* aBuffer, uint32_t aCount, uint32_t aCaptureStart) {
  if (aCount == 0) return;
  CapturePos = aCaptureStart;
  TOPL3StereoSamples frame;
  for (uint32_t i = 0; i < aCount; ++i) {
    GenerateResampledStereo(frame);
    aBuffer[2 * i] = frame[0];
    aBuffer[2 * i + 1] = frame[1];
  }
}

// ---------------------------------------------------------------------------------------------
// Capture and queries

void TCrestOPL3::SetChannelCapture(bool aOn, uint32_t aFrames) {
  if (aOn) {
    // The buffers only grow while capture is on, so a smaller request keeps the existing capacity.
    // Growing can move them, which invalidates pointers obtained from GetChannelCaptureBuffer.
    if (CaptureCapacity < aFrames) {
      CaptureCapacity = aFrames;
      for (auto& buffer : CaptureBuffers) buffer.resize(static_cast<size_t>(aFrames) * 2);
    }
    if (!CaptureOn) {
      // Both ends of the interpolation start from the current output, so nothing stale from an
      // earlier capture is mixed in.
      PreviousChannelOutputs = ChannelOutput;
      CurrentChannelOutputs = ChannelOutput;
    }
  } else {
    for (auto& buffer : CaptureBuffers) {
      buffer.clear();
      buffer.shrink_to_fit();
    }
    CaptureCapacity = 0;
  }
  CaptureOn = aOn;
  CapturePos = 0;
}

const int16_t* TCrestOPL3::GetChannelCaptureBuffer(uint32_t aChannel) const {
  if (!CaptureOn || aChannel >= ChannelCount || CaptureBuffers[aChannel].empty()) return nullptr;
  return CaptureBuffers[aChannel].data();
}

uint32_t TCrestOPL3::GetChannelAttenuation(uint32_t aChannel) const {
  if (aChannel >= ChannelCount) return 511;
  const TOPL3Channel& channel = Channels[aChannel];
  uint32_t attenuation = 511;
  // The second slot always counts; the first is added when it is heard directly or the channel is
  // not a plain two-operator voice. The smaller attenuation, the louder slot, wins, and 511 means
  // silent.
  attenuation = std::min<uint32_t>(attenuation, channel.Slots[1]->EnvelopeOutput);
  if (channel.Connection == 1 || channel.Type != TOPL3ChannelType::TwoOp)
    attenuation = std::min<uint32_t>(attenuation, channel.Slots[0]->EnvelopeOutput);
  return attenuation;
}

uint32_t TCrestOPL3::GetChannelLevel(uint32_t aChannel) const {
  const uint32_t attenuation = GetChannelAttenuation(aChannel);
  // Maps attenuation 0 to level 63 and 256 to 255 * 63 / 511 = 31.
  return attenuation <= 510 ? (511 - attenuation) * 63 / 511 : 0;
}

// ---------------------------------------------------------------------------------------------
// Register interface

void TCrestOPL3::WriteSlotReg20(TOPL3Slot& aSlot, uint8_t aValue) {
  // The envelope adds whatever this points at, so tremolo needs no test per sample.
  aSlot.TremoloSource = (aValue & 0x80) ? &TremoloValue : &ZeroByte;
  aSlot.Vibrato = (aValue >> 6) & 1;
  aSlot.Sustaining = (aValue >> 5) & 1;
  aSlot.KeyScaleRate = (aValue >> 4) & 1;
  aSlot.Multiplier = aValue & 0x0F;
  UpdateSlotTerms(aSlot);
}

void TCrestOPL3::WriteSlotReg40(TOPL3Slot& aSlot, uint8_t aValue) {
  aSlot.KeyScaleLevel = (aValue >> 6) & 3;
  aSlot.TotalLevel = aValue & 0x3F;
  // Ends in UpdateSlotTerms, which takes up the new total level as well.
  UpdateKSL(aSlot);
}

void TCrestOPL3::WriteSlotReg60(TOPL3Slot& aSlot, uint8_t aValue) {
  aSlot.AttackRate = (aValue >> 4) & 0x0F;
  aSlot.DecayRate = aValue & 0x0F;
  UpdateSlotTerms(aSlot);
}

void TCrestOPL3::WriteSlotReg80(TOPL3Slot& aSlot, uint8_t aValue) {
  aSlot.SustainLevel = (aValue >> 4) & 0x0F;
  // The highest sustain setting stands for 0x1F, so the decay runs on to level 0x1F0, close to the
  // bottom.
  if (aSlot.SustainLevel == 0x0F) aSlot.SustainLevel = 0x1F;
  aSlot.ReleaseRate = aValue & 0x0F;
  UpdateSlotTerms(aSlot);
}

void TCrestOPL3::WriteSlotRegE0(TOPL3Slot& aSlot, uint8_t aValue) {
  aSlot.Waveform = aValue & 0x07;
  // Outside OPL3 mode only the first four waveforms can be selected. The mask applies at the
  // write, so a later mode change leaves the stored waveform alone.
  if (!OPL3Mode) aSlot.Waveform &= 0x03;
}

void TCrestOPL3::UpdateChannelKeyScale(TOPL3Channel& aChannel) {
  // Twice the block plus one FNumber bit: bit 9 with NoteSelect 0, bit 8 with 1. Block 4 with
  // FNumber 0x244 gives 9 or 8.
  aChannel.KeyScaleValue = static_cast<uint8_t>(
      (aChannel.Block << 1) | ((aChannel.FNumber >> (0x09 - NoteSelect)) & 1));
  UpdateKSL(*aChannel.Slots[0]);
  UpdateKSL(*aChannel.Slots[1]);
  // The partner's two slots belong to the same voice, so they take over the pitch and its derived
  // terms.
  if (OPL3Mode && aChannel.Type == TOPL3ChannelType::FourOp) {
    TOPL3Channel& pair = *aChannel.Pair;
    pair.FNumber = aChannel.FNumber;
    pair.Block = aChannel.Block;
    pair.KeyScaleValue = aChannel.KeyScaleValue;
    UpdateKSL(*pair.Slots[0]);
    UpdateKSL(*pair.Slots[1]);
  }
}

void TCrestOPL3::WriteChannelRegA0(TOPL3Channel& aChannel, uint8_t aValue) {
  // A secondary channel gets its pitch from its partner; a write of its own would detune half of
  // the voice.
  if (OPL3Mode && aChannel.Type == TOPL3ChannelType::FourOpSecondary) return;
  aChannel.FNumber = static_cast<uint16_t>((aChannel.FNumber & 0x300) | aValue);
  UpdateChannelKeyScale(aChannel);
}

void TCrestOPL3::WriteChannelRegB0(TOPL3Channel& aChannel, uint8_t aValue) {
  if (OPL3Mode && aChannel.Type == TOPL3ChannelType::FourOpSecondary) return;
  aChannel.FNumber = static_cast<uint16_t>((aChannel.FNumber & 0xFF) | ((aValue & 0x03) << 8));
  aChannel.Block = (aValue >> 2) & 0x07;
  // The pitch is settled before the key changes, so the attack begins with the new rates and
  // frequency.
  UpdateChannelKeyScale(aChannel);
  if (aValue & 0x20)
    ChannelKeyOn(aChannel);
  else
    ChannelKeyOff(aChannel);
}

void TCrestOPL3::WriteChannelRegC0(TOPL3Channel& aChannel, uint8_t aValue) {
  aChannel.Feedback = (aValue & 0x0E) >> 1;
  aChannel.Connection = aValue & 0x01;
  UpdateChannelAlgorithm(aChannel);
  if (OPL3Mode) {
    aChannel.MaskA = (aValue & 0x10) ? 0xFFFF : 0;
    aChannel.MaskB = (aValue & 0x20) ? 0xFFFF : 0;
    aChannel.MaskC = (aValue & 0x40) ? 0xFFFF : 0;
    aChannel.MaskD = (aValue & 0x80) ? 0xFFFF : 0;
  } else {
    aChannel.MaskA = aChannel.MaskB = 0xFFFF;
    aChannel.MaskC = aChannel.MaskD = 0;
  }
  // Keeps the pans equal to the masks, so switching the stereo extension on does not move the
  // channel until its pan is written.
  if (!StereoExtension) {
    aChannel.LeftPan = aChannel.MaskA ? 65536 : 0;
    aChannel.RightPan = aChannel.MaskB ? 65536 : 0;
  }
}

void TCrestOPL3::WriteChannelRegD0(TOPL3Channel& aChannel, uint8_t aValue) {
  if (!StereoExtension) return;
  // One table read from opposite ends: value 0 takes entry 255 for the left and entry 0 for the
  // right.
  aChannel.LeftPan = PanningTable[255 - aValue];
  aChannel.RightPan = PanningTable[aValue];
}

// Key bit 0 belongs to the channel's own key and bit 1 to the rhythm register; a slot sounds while
// either is set. A four-operator voice is keyed through its first channel, for all four slots.
void TCrestOPL3::ChannelKeyOn(TOPL3Channel& aChannel) {
  if (OPL3Mode) {
    if (aChannel.Type == TOPL3ChannelType::FourOpSecondary) return;
    aChannel.Slots[0]->Key |= 1;
    aChannel.Slots[1]->Key |= 1;
    if (aChannel.Type == TOPL3ChannelType::FourOp) {
      aChannel.Pair->Slots[0]->Key |= 1;
      aChannel.Pair->Slots[1]->Key |= 1;
    }
  } else {
    aChannel.Slots[0]->Key |= 1;
    aChannel.Slots[1]->Key |= 1;
  }
}

// Clears bit 0 only, so a drum held by the rhythm register keeps sounding.
void TCrestOPL3::ChannelKeyOff(TOPL3Channel& aChannel) {
  if (OPL3Mode) {
    if (aChannel.Type == TOPL3ChannelType::FourOpSecondary) return;
    aChannel.Slots[0]->Key &= ~1;
    aChannel.Slots[1]->Key &= ~1;
    if (aChannel.Type == TOPL3ChannelType::FourOp) {
      aChannel.Pair->Slots[0]->Key &= ~1;
      aChannel.Pair->Slots[1]->Key &= ~1;
    }
  } else {
    aChannel.Slots[0]->Key &= ~1;
    aChannel.Slots[1]->Key &= ~1;
  }
}

// Turns the Algorithm code into pointers: who modulates each slot, and which outputs are heard.
// Bit 2 marks the second channel of a four-operator voice, which wires the whole voice, and bit 3
// the first, which has nothing to do here.
void TCrestOPL3::SetupChannelAlgorithm(TOPL3Channel& aChannel) {
  TOPL3Slot& s1 = *aChannel.Slots[0];
  TOPL3Slot& s2 = *aChannel.Slots[1];
  if (aChannel.Type == TOPL3ChannelType::Drum) {
    // Hi-hat, snare, tom and cymbal are unmodulated single operators. The audible outputs of drum
    // channels are set in UpdateRhythmMode, not here.
    if (aChannel.ChannelNumber == 7 || aChannel.ChannelNumber == 8) {
      s1.ModulationInput = &Zero;
      s2.ModulationInput = &Zero;
      return;
    }
    s1.ModulationInput = &s1.FeedbackModulation;
    s2.ModulationInput = (aChannel.Algorithm & 1) ? &Zero : &s1.Output;
    return;
  }
  if (aChannel.Algorithm & 0x08) return;
  if (aChannel.Algorithm & 0x04) {
    TOPL3Channel& pair = *aChannel.Pair;
    TOPL3Slot& p1 = *pair.Slots[0];
    TOPL3Slot& p2 = *pair.Slots[1];
    // The voice is heard through the second channel alone; leaving the first one's outputs
    // connected would sound parts of it twice.
    for (auto& output : pair.Outputs) output = &Zero;
    p1.ModulationInput = &p1.FeedbackModulation;
    switch (aChannel.Algorithm & 0x03) {
      // One chain of four: p1 into p2 into s1 into s2, and only the last is heard.
      case 0:
        p2.ModulationInput = &p1.Output;
        s1.ModulationInput = &p2.Output;
        s2.ModulationInput = &s1.Output;
        aChannel.Outputs[0] = &s2.Output;
        aChannel.Outputs[1] = &Zero;
        aChannel.Outputs[2] = &Zero;
        aChannel.Outputs[3] = &Zero;
        break;
      // Two separate pairs, p1 into p2 and s1 into s2, added together.
      case 1:
        p2.ModulationInput = &p1.Output;
        s1.ModulationInput = &Zero;
        s2.ModulationInput = &s1.Output;
        aChannel.Outputs[0] = &p2.Output;
        aChannel.Outputs[1] = &s2.Output;
        aChannel.Outputs[2] = &Zero;
        aChannel.Outputs[3] = &Zero;
        break;
      // p1 alone plus the chain p2 into s1 into s2.
      case 2:
        p2.ModulationInput = &Zero;
        s1.ModulationInput = &p2.Output;
        s2.ModulationInput = &s1.Output;
        aChannel.Outputs[0] = &p1.Output;
        aChannel.Outputs[1] = &s2.Output;
        aChannel.Outputs[2] = &Zero;
        aChannel.Outputs[3] = &Zero;
        break;
      // p1 alone, p2 into s1, and s2 alone, added together.
      default:
        p2.ModulationInput = &Zero;
        s1.ModulationInput = &p2.Output;
        s2.ModulationInput = &Zero;
        aChannel.Outputs[0] = &p1.Output;
        aChannel.Outputs[1] = &s1.Output;
        aChannel.Outputs[2] = &s2.Output;
        aChannel.Outputs[3] = &Zero;
        break;
    }
    return;
  }
  s1.ModulationInput = &s1.FeedbackModulation;
  if (aChannel.Algorithm & 0x01) {
    s2.ModulationInput = &Zero;
    aChannel.Outputs[0] = &s1.Output;
    aChannel.Outputs[1] = &s2.Output;
  } else {
    s2.ModulationInput = &s1.Output;
    aChannel.Outputs[0] = &s2.Output;
    aChannel.Outputs[1] = &Zero;
  }
  aChannel.Outputs[2] = &Zero;
  aChannel.Outputs[3] = &Zero;
}

void TCrestOPL3::UpdateChannelAlgorithm(TOPL3Channel& aChannel) {
  aChannel.Algorithm = aChannel.Connection;
  if (OPL3Mode) {
    if (aChannel.Type == TOPL3ChannelType::FourOp) {
      TOPL3Channel& pair = *aChannel.Pair;
      // Both connection bits form the code: first channel 1 and second 0 give 4 | 2 | 0 = 6, which
      // is case 2. A write to either channel's connection therefore rewires the whole voice.
      pair.Algorithm = static_cast<uint8_t>(0x04 | (aChannel.Connection << 1) | pair.Connection);
      aChannel.Algorithm = 0x08;
      SetupChannelAlgorithm(pair);
    } else if (aChannel.Type == TOPL3ChannelType::FourOpSecondary) {
      TOPL3Channel& pair = *aChannel.Pair;
      aChannel.Algorithm = static_cast<uint8_t>(0x04 | (pair.Connection << 1) | aChannel.Connection);
      pair.Algorithm = 0x08;
      SetupChannelAlgorithm(aChannel);
    } else {
      SetupChannelAlgorithm(aChannel);
    }
  } else {
    SetupChannelAlgorithm(aChannel);
  }
}

void TCrestOPL3::Set4OpMode(uint8_t aValue) {
  for (int bit = 0; bit < 6; ++bit) {
    // Bits 0..2 address channels 0..2 and bits 3..5 channels 9..11; bit 4, for example, pairs
    // channel 10 with 13.
    const int number = bit < 3 ? bit : bit + 6;
    TOPL3Channel& first = Channels[number];
    TOPL3Channel& second = Channels[number + 3];
    if ((aValue >> bit) & 1) {
      first.Type = TOPL3ChannelType::FourOp;
      second.Type = TOPL3ChannelType::FourOpSecondary;
      UpdateChannelAlgorithm(first);
    } else {
      first.Type = TOPL3ChannelType::TwoOp;
      second.Type = TOPL3ChannelType::TwoOp;
      // Both halves become separate voices again, so each needs its own wiring from its own
      // connection bit.
      UpdateChannelAlgorithm(first);
      UpdateChannelAlgorithm(second);
    }
  }
}

void TCrestOPL3::UpdateRhythmMode(uint8_t aValue) {
  Rhythm = aValue & 0x3F;
  TOPL3Channel& bassDrum = Channels[6];
  TOPL3Channel& hiHatSnare = Channels[7];
  TOPL3Channel& tomCymbal = Channels[8];
  if (Rhythm & 0x20) {
    // Each drum output is entered twice, so the percussion is mixed at double amplitude.
    bassDrum.Outputs[0] = &bassDrum.Slots[1]->Output;
    bassDrum.Outputs[1] = &bassDrum.Slots[1]->Output;
    bassDrum.Outputs[2] = &Zero;
    bassDrum.Outputs[3] = &Zero;
    for (TOPL3Channel* channel : {&hiHatSnare, &tomCymbal}) {
      channel->Outputs[0] = &channel->Slots[0]->Output;
      channel->Outputs[1] = &channel->Slots[0]->Output;
      channel->Outputs[2] = &channel->Slots[1]->Output;
      channel->Outputs[3] = &channel->Slots[1]->Output;
    }
    for (int c = 6; c < 9; ++c) {
      Channels[c].Type = TOPL3ChannelType::Drum;
      SetupChannelAlgorithm(Channels[c]);
    }
    auto drumKey = [](TOPL3Slot& slot, bool on) {
      if (on)
        slot.Key |= 2;
      else
        slot.Key &= ~2;
    };
    drumKey(*hiHatSnare.Slots[0], Rhythm & 0x01);  // hi-hat
    drumKey(*tomCymbal.Slots[1], Rhythm & 0x02);   // top cymbal
    drumKey(*tomCymbal.Slots[0], Rhythm & 0x04);   // tom tom
    drumKey(*hiHatSnare.Slots[1], Rhythm & 0x08);  // snare drum
    drumKey(*bassDrum.Slots[0], Rhythm & 0x10);    // bass drum
    drumKey(*bassDrum.Slots[1], Rhythm & 0x10);
  } else {
    // Returning to two-operator voices restores the normal outputs. Only the rhythm key bit is
    // dropped, so a note held by the channel's own key continues.
    for (int c = 6; c < 9; ++c) {
      Channels[c].Type = TOPL3ChannelType::TwoOp;
      SetupChannelAlgorithm(Channels[c]);
      Channels[c].Slots[0]->Key &= ~2;
      Channels[c].Slots[1]->Key &= ~2;
    }
  }
}

void TCrestOPL3::WriteRegisterDirect(uint16_t aRegister, uint8_t aValue) {
  const uint8_t bank = (aRegister >> 8) & 1;
  const uint8_t address = aRegister & 0xFF;
  // The second bank adds 9 channels and 18 slots: register 0x1A3 reaches channel 12.
  const int channelIndex = (address & 0x0F) + 9 * bank;
  const bool channelValid = (address & 0x0F) <= 8;
  // The address range has gaps without an operator, marked negative; writes to them are ignored.
  const int slotIndex = AddressToSlot[address & 0x1F] < 0 ? -1 : AddressToSlot[address & 0x1F] + 18 * bank;

  switch (address & 0xF0) {
    case 0x00:
      if (bank) {
        if (address == 0x04)
          Set4OpMode(aValue & 0x3F);
        else if (address == 0x05) {
          OPL3Mode = aValue & 0x01;
          StereoExtension = (aValue >> 1) & 0x01;
        }
      } else if (address == 0x08) {
        NoteSelect = (aValue >> 6) & 0x01;
      }
      break;
    case 0x20:
    case 0x30:
      if (slotIndex >= 0) WriteSlotReg20(Slots[slotIndex], aValue);
      break;
    case 0x40:
    case 0x50:
      if (slotIndex >= 0) WriteSlotReg40(Slots[slotIndex], aValue);
      break;
    case 0x60:
    case 0x70:
      if (slotIndex >= 0) WriteSlotReg60(Slots[slotIndex], aValue);
      break;
    case 0x80:
    case 0x90:
      if (slotIndex >= 0) WriteSlotReg80(Slots[slotIndex], aValue);
      break;
    case 0xA0:
      if (channelValid) WriteChannelRegA0(Channels[channelIndex], aValue);
      break;
    case 0xB0:
      if (channelValid)
        WriteChannelRegB0(Channels[channelIndex], aValue);
      else if (address == 0xBD && bank == 0) {
        // 0xBD is no channel address, as its low digit is above 8, so it reaches this branch. The
        // vibrato depth has to be stored before the increments are recomputed.
        TremoloShift = (aValue & 0x80) ? 2 : 4;
        VibratoShift = (aValue & 0x40) ? 0 : 1;
        UpdateAllPhaseIncrements();
        UpdateRhythmMode(aValue);
      }
      break;
    case 0xC0:
      if (channelValid) WriteChannelRegC0(Channels[channelIndex], aValue);
      break;
    case 0xD0:
      if (channelValid) WriteChannelRegD0(Channels[channelIndex], aValue);
      break;
    case 0xE0:
    case 0xF0:
      if (slotIndex >= 0) WriteSlotRegE0(Slots[slotIndex], aValue);
      break;
    default:
      break;
  }
}

void TCrestOPL3::WriteRegister(uint16_t aRegister, uint8_t aValue) {
  // The hook sees the write when it is requested, not when the chip applies it.
  if (WriteHook) WriteHook(aRegister, aValue);
  TOPL3WriteBufferEntry& entry = WriteBuffer[WriteBufferLast];
  // Bit 0x200 marks an entry as pending; register numbers use only the nine bits below it.
  if (entry.Register & 0x200) {
    // The ring is full: the oldest pending write goes through at once.
    WriteRegisterDirect(entry.Register & 0x1FF, entry.Value);
    WriteBufferCurrent = (WriteBufferLast + 1) % WriteBufferSize;
    WriteBufferCounter = entry.Time;
  }
  // Writes are spaced at least two chip samples apart. After a write at time 100, the next gets
  // 102 if the clock stands at 90, or 500 if it already stands at 500. Times thus keep rising
  // around the ring.
  uint64_t time = WriteBufferLastTime + 2;
  if (time < WriteBufferCounter) time = WriteBufferCounter;
  entry.Register = static_cast<uint16_t>((aRegister & 0x1FF) | 0x200);
  entry.Value = aValue;
  entry.Time = time;
  WriteBufferLastTime = time;
  WriteBufferLast = (WriteBufferLast + 1) % WriteBufferSize;
}

void TCrestOPL3::ApplyDueWrites() {
  while (true) {
    TOPL3WriteBufferEntry& entry = WriteBuffer[WriteBufferCurrent];
    // Entries are in time order, so the first one that is empty or not yet due ends the search.
    if (!(entry.Register & 0x200) || entry.Time > WriteBufferCounter) break;
    // Clearing the pending bit frees the entry for reuse and leaves the plain register number for
    // the call.
    entry.Register &= 0x1FF;
    WriteRegisterDirect(entry.Register, entry.Value);
    WriteBufferCurrent = (WriteBufferCurrent + 1) % WriteBufferSize;
  }
  // Counts chip samples, as this method runs once per generated sample.
  ++WriteBufferCounter;
}
