/*
 * Holds a tracker sample as raw little-endian bytes and derives from them the float copies used
 * for playback. Raw data is the master: editing operations read it into an interleaved float
 * buffer, change that, write it back and then call Berichtigen(true), which repairs lengths and
 * loop points and rebuilds the float copies with edge guards and continued loops. Bits, Channels
 * and DataSize together decide how many values there are, so a change of format must set Bits
 * before Vergroessern sizes the copies. Code that touches raw bytes, Length or loop points
 * directly leaves the float copies stale until Berichtigen(true) runs.
 */
#include "Engine/Samples/EngineSample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/EngineFunctions.h"
#include "Engine/EngineLoadBudget.h"

namespace {

// Zeroed bytes allocated behind the raw data and not counted in DataSize. They also give an empty
// sample a real block, so RawData can be copied from even at size 0.
constexpr size_t DataSpare = 16;
// Frames of a loop continued past its end or before its start.
constexpr int64_t UnrollFrames = 513;

// Assembled byte by byte in unsigned arithmetic, so neither the alignment of p nor the machine's
// byte order matters.
int32_t ReadInt32LE(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void WriteInt32LE(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int64_t RoundToInt(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

}  // namespace

// Sizes the copy to `values` plus its guards and keeps the old contents as one block from the
// storage's start. After a change of size, old tail guard values can therefore lie among the
// sample values; they are meaningless until Berichtigen(true) refills the copy.
void TEngineSampleFloatCopy::Resize(size_t values) {
  const size_t total = values + Guards;
  if (Exists() && total == Total) return;
  // Charged before allocating: if the charge throws, Storage and Total still describe the old
  // block.
  Charge.Set(int64_t(total * sizeof(float)));
  TKavoZeroedArray<float> fresh(total);
  if (Exists()) std::memcpy(fresh.data(), Storage.data(), std::min(total, Total) * sizeof(float));
  Storage = std::move(fresh);
  Total = total;
}

void TEngineSampleFloatCopy::Free() {
  Storage = {};
  Charge.Set(0);
  Total = 0;
}

// Copies guards and values together, up to the smaller of both sizes. Without storage on either
// side it does nothing, so the target must be sized first.
void TEngineSampleFloatCopy::CopyFrom(const TEngineSampleFloatCopy& source) {
  if (!Exists() || !source.Exists()) return;
  std::memcpy(Storage.data(), source.Storage.data(), std::min(Total, source.Total) * sizeof(float));
}

TEngineSample::TEngineSample(int32_t index) : Index(index) {
  // Must exist before Clear, whose Vergroessern(0) copies out of the old RawData block.
  RawData = std::make_unique<uint8_t[]>(DataSpare);
  FloatData.Resize(0);
  Clear();
}

TEngineSample::~TEngineSample() = default;

uint32_t TEngineSample::BytesPerValue() const {
  switch (Bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

// Number of single values, not frames: 1000 bytes at 16 bits are 500 values, or 250 stereo frames.
// Below 8 bits, including the cleared state of 0, each byte counts as one value, which also avoids
// a division by zero.
size_t TEngineSample::RawValueCount() const {
  if (Bits < 8) return DataSize;
  return DataSize / std::max<uint32_t>(1, Bits / 8);
}

void TEngineSample::Clear() {
  Length = LoopStart = LoopEnd = SustainLoopStart = SustainLoopEnd = 0;
  Panning = 0;
  Transpose = FineTune = 0;
  VibratoWaveform = VibratoSpeed = VibratoDepth = VibratoRate = 0;
  // The reference frequency of FrequenzZuTranspose, matching a Transpose and FineTune of 0.
  BaseFrequency = 8363;
  Volume = 256;
  GlobalVolume = 64;
  Name.clear();
  FileName.clear();
  Bits = Channels = 0;
  Loop = PingPongLoop = SustainLoop = PingPongSustainLoop = false;
  BackwardLoop = BackwardSustainLoop = PanningActive = FloatingPoint = false;
  ResamplingMethod = 0;
  // Runs after Bits is reset, since the float copies are sized from Bits.
  Vergroessern(0);
  LoadedFromMOD = LoadedFromS3M = false;
  JumpPoints.clear();
}

// A sample without frames still counts as used when its name or file name holds text, because
// instrument lists often carry messages there.
bool TEngineSample::IstLeer() const {
  using EngineFunctions::TrimNull;
  using EngineFunctions::TrimRight;
  return Length == 0 && TrimRight(TrimNull(Name)).empty() && TrimRight(TrimNull(FileName)).empty();
}

// Copies the raw data and settings but not the float copies, which the closing Berichtigen(true)
// rebuilds from the raw bytes. Index stays that of the target. A null source or the sample itself
// changes nothing.
void TEngineSample::Assign(const TEngineSample* source) {
  if (source == nullptr || source == this) return;
  LoadedFromMOD = source->LoadedFromMOD;
  LoadedFromS3M = source->LoadedFromS3M;
  PingPongHoldsEnd = source->PingPongHoldsEnd;
  // Bits has to be taken over before Vergroessern, which derives the number of float values from
  // it.
  Bits = source->Bits;
  Channels = source->Channels;
  Vergroessern(source->DataSize);
  if (source->DataSize > 0) std::memcpy(RawData.get(), source->RawData.get(), source->DataSize);
  Length = source->Length;
  LoopStart = source->LoopStart;
  LoopEnd = source->LoopEnd;
  SustainLoopStart = source->SustainLoopStart;
  SustainLoopEnd = source->SustainLoopEnd;
  BaseFrequency = source->BaseFrequency;
  Panning = source->Panning;
  Volume = source->Volume;
  GlobalVolume = source->GlobalVolume;
  Transpose = source->Transpose;
  FineTune = source->FineTune;
  VibratoWaveform = source->VibratoWaveform;
  VibratoSpeed = source->VibratoSpeed;
  VibratoDepth = source->VibratoDepth;
  VibratoRate = source->VibratoRate;
  Name = source->Name;
  FileName = source->FileName;
  Loop = source->Loop;
  PingPongLoop = source->PingPongLoop;
  SustainLoop = source->SustainLoop;
  PingPongSustainLoop = source->PingPongSustainLoop;
  BackwardLoop = source->BackwardLoop;
  BackwardSustainLoop = source->BackwardSustainLoop;
  PanningActive = source->PanningActive;
  FloatingPoint = source->FloatingPoint;
  ResamplingMethod = source->ResamplingMethod;
  JumpPoints = source->JumpPoints;
  Berichtigen(true);
}

// Sets the raw size in bytes, growing or shrinking. The first min(old, new) bytes survive and
// added bytes are zero, which is silence in these signed formats. The block is reallocated even at
// an unchanged size, so pointers into RawData do not outlive the call. With 16 bits, 1000 bytes
// give 500 float values and a block of 1016 bytes.
void TEngineSample::Vergroessern(uint32_t newSize) {
  // The float copies grow first: when the load's budget refuses a size, the raw data and its size
  // still agree (a float copy larger than the data is harmless).
  const size_t values = Bits < 8 ? newSize : newSize / std::max<uint32_t>(1, Bits / 8);
  FloatData.Resize(values);
  for (TEngineSampleFloatCopy* copy : {&LoopFloatData, &SustainFloatData, &SustainLoopFloatData})
    if (copy->Exists()) copy->Resize(values);
  const size_t bytes = static_cast<size_t>(newSize) + DataSpare;
  RawCharge.Set(int64_t(bytes));
  auto fresh = std::make_unique<uint8_t[]>(bytes);
  std::memcpy(fresh.get(), RawData.get(), std::min<size_t>(newSize, DataSize));
  RawData = std::move(fresh);
  DataSize = newSize;
}

// Turns planar stereo (all left values, then all right) into interleaved frames: L0 L1 L2 R0 R1 R2
// becomes L0 R0 L1 R1 L2 R2. The frame count comes from DataSize, not Length, so the whole data
// must be planar. Other formats are left alone, and the float copies are not updated here.
void TEngineSample::ConvertStereo() {
  if (Channels != 2 || (Bits != 8 && Bits != 16)) return;
  const size_t bytes = Bits / 8;
  const size_t frames = DataSize / (2 * bytes);
  if (frames == 0) return;
  // The source needs its own copy: writing R0 in place would overwrite L1 before it is read.
  std::vector<uint8_t> planar(RawData.get(), RawData.get() + frames * 2 * bytes);
  for (size_t f = 0; f < frames; ++f) {
    std::memcpy(RawData.get() + (2 * f) * bytes, planar.data() + f * bytes, bytes);
    std::memcpy(RawData.get() + (2 * f + 1) * bytes, planar.data() + (frames + f) * bytes, bytes);
  }
}

// Scales integers to -1 up to just below 1; at 8 bits, -128 gives -1.0 and 127 gives 0.9921875. It
// converts no more values than the raw data holds and leaves the rest of `values` untouched, as it
// does for an unsupported depth.
void TEngineSample::ConvertRawToFloat(float* values, size_t count) const {
  const uint8_t* raw = RawData.get();
  count = std::min(count, RawValueCount());
  switch (Bits) {
    case 8:
      for (size_t i = 0; i < count; ++i) values[i] = static_cast<float>(static_cast<int8_t>(raw[i])) / 128.0f;
      break;
    case 16:
      for (size_t i = 0; i < count; ++i) {
        const int16_t v = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        values[i] = static_cast<float>(v) / 32768.0f;
      }
      break;
    case 24:
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = raw + 3 * i;
        // The three bytes go into the upper part of a 32-bit integer, so the sign comes out right
        // without extra work and the 32-bit divisor applies.
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                               static_cast<uint32_t>(p[2]) << 24);
        values[i] = static_cast<float>(v) / 2147483648.0f;
      }
      break;
    case 32:
      for (size_t i = 0; i < count; ++i) {
        const int32_t v = ReadInt32LE(raw + 4 * i);
        // Float data is taken bit for bit, without limiting it to -1..1.
        values[i] = FloatingPoint ? std::bit_cast<float>(v) : static_cast<float>(v) / 2147483648.0f;
      }
      break;
    default:
      break;
  }
}

// Repeats each channel's first and last value outwards, so a reader stepping past an edge meets
// the held value rather than a jump. `values` must have room for 2048 values on either side: 2048
// frames in mono, 1024 in stereo.
void TEngineSample::WriteEdgeGuards(float* values) const {
  if (Channels < 1 || Length < 1) return;
  const int64_t channels = Channels;
  const int64_t g = 2048 / channels;
  const int64_t last = static_cast<int64_t>(Length) - 1;
  for (int64_t c = 0; c < channels; ++c) {
    const float first = values[c];
    const float end = values[last * channels + c];
    for (int64_t f = 1; f <= g; ++f) values[-f * channels + c] = first;
    for (int64_t f = 0; f < g; ++f) values[(Length + f) * channels + c] = end;
  }
}

namespace {

// Walks the source frames along the path a loop plays, for continuing it past its end (forward)
// or before its start (backward). A ping-pong loop is continued along its round: the mixer turns
// the voice on the first frame at the start, and half a frame before the end (Impulse Tracker: the
// last frame plays twice, a round of 2 L - 1 frames) or, where HoldsEnd, on the end itself (Fast
// Tracker 2: the last frame sounds a frame longer, a round of 2 L), where the copy holds the last
// frame once more. Behind an Impulse Tracker turn the copy goes on with the frame before the last,
// as that tracker's players interpolate across the turn.
struct LoopWalker {
  // The loop covers frames S up to but not including E. E must be greater than S, or a ping-pong
  // round would have no valid length.
  int64_t S, E;
  bool PingPong, Backward, HoldsEnd;
  int64_t Pos = 0;
  int64_t Step = 0;  // ping-pong: the index into its round

  // One round of a ping-pong loop from its first frame: up, the last frame once more (twice more
  // where HoldsEnd), down to the frame after the first.
  int64_t RoundLength() const { return 2 * (E - S) - 1 + (HoldsEnd ? 1 : 0); }
  // With S = 10 and E = 14 a round reads 10 11 12 13 13 12 11, seven frames; with HoldsEnd it
  // reads 10 11 12 13 13 13 12 11, eight frames.
  int64_t FrameOfRound(int64_t j) const {
    const int64_t L = E - S;
    return j < L ? S + j : E - 1 - std::max<int64_t>(0, j - L - (HoldsEnd ? 1 : 0));
  }

  // Sets the first frame to place next to the loop. For S = 10 and E = 14, the frames behind the
  // end begin 12 11 10 11 for ping-pong, 13 13 12 11 with HoldsEnd, 12 11 10 13 for a backward
  // loop and 10 11 12 13 for a forward one. The modulo matters for a ping-pong loop of one frame,
  // where the index would lie past the round.
  void EnhanceStart(bool forward) {
    if (PingPong) {
      Step = forward ? (E - S + (HoldsEnd ? 0 : 1)) % RoundLength() : RoundLength() - 1;
      Pos = FrameOfRound(Step);
    } else if (Backward) {
      Pos = forward ? E - 2 : S + 1;
    } else {
      Pos = forward ? S : E - 1;
    }
  }

  void Enhance(bool forward) {
    if (PingPong) {
      const int64_t round = RoundLength();
      // Adding the round before subtracting keeps the index from going negative on the step back
      // from 0.
      Step = forward ? (Step + 1) % round : (Step + round - 1) % round;
      Pos = FrameOfRound(Step);
    } else if (Backward == forward) {
      // Backward loop continued forwards, or forward loop continued backwards: moving down.
      if (--Pos < S) Pos = E - 1;
    } else if (++Pos >= E) {
      Pos = S;
    }
  }
};

// Continues a loop [start, end) into `destination`, reading the source frames from `source`.
void Unroll(float* destination, const float* source, int channels, uint32_t start, uint32_t end, bool pingPong,
            bool backward, bool holdsEnd, bool forward) {
  // Callers must pass a non-empty loop and one or two channels. At most 513 x 2 = 1026 values are
  // written per side, which fits the 2048 guard values even when the loop touches the first or
  // last frame.
  LoopWalker walker{start, end, pingPong, backward, holdsEnd};
  walker.EnhanceStart(forward);
  for (int64_t k = 0; k < UnrollFrames; ++k) {
    // Forward fills end, end + 1 and so on; otherwise it fills start - 1, start - 2 and so on,
    // which may be negative and then lies in the front guard.
    const int64_t frame = forward ? static_cast<int64_t>(end) + k : static_cast<int64_t>(start) - 1 - k;
    for (int c = 0; c < channels; ++c) destination[frame * channels + c] = source[walker.Pos * channels + c];
    walker.Enhance(forward);
  }
}

}  // namespace

void TEngineSample::Berichtigen(bool prepare) {
  // The large tables take up to 1 GiB: a file's sample may ask for one, but only a voice that
  // plays it builds it (the render path requests it); a sample set up outside a load, by the
  // user's choice, prepares its table ahead.
  if (TEngineLoadBudget::Current() == nullptr && PrepareInterpolationTable != nullptr)
    PrepareInterpolationTable(ResamplingMethod);

  // A length larger than the raw data can hold (a damaged or hostile header) is cut to what the
  // data holds, so no later reader indexes past the sample.
  const size_t values = RawValueCount();
  // Limits Length in frames: 1000 bytes of 16-bit stereo hold 500 values, so at most 250 frames.
  if (Channels >= 1 && Length > values / Channels) Length = static_cast<uint32_t>(values / Channels);
  // The copies always match the data, whatever Bits was when they were last sized.
  FloatData.Resize(values);

  if (Length == 0 || DataSize == 0) {
    Length = LoopStart = LoopEnd = SustainLoopStart = SustainLoopEnd = 0;
    LoopFloatData.Free();
    SustainFloatData.Free();
    SustainLoopFloatData.Free();
  } else {
    // A point past the end is marked -1 instead of being removed, so the other entries keep their
    // positions. A point equal to Length is kept.
    for (int32_t& point : JumpPoints)
      if (static_cast<int64_t>(point) > static_cast<int64_t>(Length)) point = -1;

    // The end is cut first, then the pair is tested. With Length 1000, a loop from 1200 to 2000
    // becomes 1200 to 1000 and is dropped; one from 800 to 2000 becomes 800 to 1000 and stays.
    if (LoopEnd > Length) LoopEnd = Length;
    if (LoopStart >= LoopEnd) {
      LoopStart = LoopEnd = 0;
      Loop = false;
    }
    if (SustainLoopEnd > Length) SustainLoopEnd = Length;
    if (SustainLoopStart >= SustainLoopEnd) {
      SustainLoopStart = SustainLoopEnd = 0;
      SustainLoop = false;
    }

    // The extra copies exist only while their loop is on, as each takes as much memory as
    // FloatData.
    if (Loop) LoopFloatData.Resize(values);
    else LoopFloatData.Free();
    if (SustainLoop) {
      SustainFloatData.Resize(values);
      SustainLoopFloatData.Resize(values);
    } else {
      SustainFloatData.Free();
      SustainLoopFloatData.Free();
    }

    // Without `prepare` only sizes and points are put right; the float values may still be old.
    // CorrectLoops uses this before it searches for new points.
    if (prepare) {
      const size_t count = static_cast<size_t>(Length) * Channels;
      // Every copy starts from this plain conversion. LoopFloatData and SustainLoopFloatData then
      // continue their loop on both sides, while FloatData and SustainFloatData continue it only
      // behind the end, keeping the original frames that lead into the loop.
      float* plain = FloatData.Values();
      ConvertRawToFloat(plain, count);
      WriteEdgeGuards(plain);
      const bool unrollable = Channels == 1 || Channels == 2;
      // The copies are taken before the normal loop is written into FloatData: a voice held in its
      // sustain loop plays the frames behind the normal loop's end as the file has them (a sustain
      // loop may reach past the normal loop).
      if (LoopFloatData.Exists()) {
        LoopFloatData.CopyFrom(FloatData);
        if (Loop && unrollable) {
          Unroll(LoopFloatData.Values(), plain, Channels, LoopStart, LoopEnd, PingPongLoop, BackwardLoop,
                 PingPongHoldsEnd, true);
          Unroll(LoopFloatData.Values(), plain, Channels, LoopStart, LoopEnd, PingPongLoop, BackwardLoop,
                 PingPongHoldsEnd, false);
        }
      }
      if (SustainLoopFloatData.Exists()) {
        SustainLoopFloatData.CopyFrom(FloatData);
        if (SustainLoop && unrollable) {
          Unroll(SustainLoopFloatData.Values(), plain, Channels, SustainLoopStart, SustainLoopEnd,
                 PingPongSustainLoop, BackwardSustainLoop, PingPongHoldsEnd, true);
          Unroll(SustainLoopFloatData.Values(), plain, Channels, SustainLoopStart, SustainLoopEnd,
                 PingPongSustainLoop, BackwardSustainLoop, PingPongHoldsEnd, false);
        }
      }
      if (SustainFloatData.Exists()) {
        SustainFloatData.CopyFrom(FloatData);
        if (SustainLoop && unrollable)
          Unroll(SustainFloatData.Values(), plain, Channels, SustainLoopStart, SustainLoopEnd, PingPongSustainLoop,
                 BackwardSustainLoop, PingPongHoldsEnd, true);
      }
      // Works in place because the continuation is written from LoopEnd on and read from below it.
      // It overwrites up to 513 real frames behind the loop, so FloatData no longer mirrors the
      // raw data there.
      if (Loop && unrollable)
        Unroll(plain, plain, Channels, LoopStart, LoopEnd, PingPongLoop, BackwardLoop, PingPongHoldsEnd, true);
    }
  }

  // Also covers the empty sample above, where the points were zeroed but the flags were not.
  if (LoopEnd == 0) Loop = false;
  if (SustainLoopEnd == 0) SustainLoop = false;
  if (GlobalVolume > 64) GlobalVolume = 64;
}

// Counterpart of ConvertRawToFloat for the current Bits and FloatingPoint. The caller sizes the
// raw data first: values beyond it are dropped, and raw values beyond the vector keep their old
// bytes.
void TEngineSample::WriteRawFromFloat(const std::vector<float>& values) {
  using EngineFunctions::IntegerMinMaxClipping;
  uint8_t* raw = RawData.get();
  const size_t count = std::min(values.size(), RawValueCount());
  for (size_t i = 0; i < count; ++i) {
    const float v = values[i];
    switch (Bits) {
      case 8:
        // Clipping is needed at the top: 1.0 scales to 128, which would wrap to -128 in a signed
        // byte, and is stored as 127.
        raw[i] = static_cast<uint8_t>(static_cast<int8_t>(IntegerMinMaxClipping(RoundToInt(v * 128.0f), -128, 127)));
        break;
      case 16: {
        const int64_t s = IntegerMinMaxClipping(RoundToInt(v * 32768.0f), -32768, 32767);
        raw[2 * i] = static_cast<uint8_t>(s & 0xFF);
        raw[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
        break;
      }
      case 24: {
        // Computed in double because a float cannot hold 2147483647 exactly. The upper three bytes
        // of the 32-bit result are stored.
        const int64_t s = IntegerMinMaxClipping(RoundToInt(static_cast<double>(v) * 2147483647.0),
                                                std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(s));
        raw[3 * i] = static_cast<uint8_t>(u >> 8);
        raw[3 * i + 1] = static_cast<uint8_t>(u >> 16);
        raw[3 * i + 2] = static_cast<uint8_t>(u >> 24);
        break;
      }
      case 32:
        if (FloatingPoint) {
          // Float samples keep values outside -1..1; FreeEffectMemory limits them before it gets
          // here.
          WriteInt32LE(raw + 4 * i, std::bit_cast<int32_t>(v));
        } else {
          const int64_t s = IntegerMinMaxClipping(RoundToInt(static_cast<double>(v) * 2147483647.0),
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max());
          WriteInt32LE(raw + 4 * i, static_cast<int32_t>(s));
        }
        break;
      default:
        return;
    }
  }
}

// Converts through floats and returns true only when the data was rewritten. An unchanged format
// and an unsupported source or target return false. Raw data beyond Length is not carried over:
// 1000 frames of 16-bit stereo, 4000 bytes, become 1000 bytes as 8-bit mono.
bool TEngineSample::ConvertFormat(int32_t newBits, int32_t newChannels, bool newFloat) {
  auto validBits = [](int32_t b) { return b == 8 || b == 16 || b == 24 || b == 32; };
  if (Bits == newBits && Channels == newChannels && FloatingPoint == newFloat) return false;
  if (!validBits(Bits) || (Channels != 1 && Channels != 2)) return false;
  if (!validBits(newBits) || (newChannels != 1 && newChannels != 2)) return false;

  const size_t frames = std::min<size_t>(Length, RawValueCount() / Channels);
  std::vector<float> old(frames * Channels);
  ConvertRawToFloat(old.data(), old.size());
  std::vector<float> converted(frames * static_cast<size_t>(newChannels));
  for (size_t f = 0; f < frames; ++f) {
    if (Channels == 2 && newChannels == 1) {
      // Averaging instead of adding keeps two full-scale channels within -1..1.
      converted[f] = (old[2 * f] + old[2 * f + 1]) * 0.5f;
    } else if (Channels == 1 && newChannels == 2) {
      converted[2 * f] = converted[2 * f + 1] = old[f];
    } else {
      for (int c = 0; c < Channels; ++c) converted[f * Channels + c] = old[f * Channels + c];
    }
  }
  // The new format is set before the resize and the write, as both read these fields. The old
  // samples are already held in `converted`, so the leftover raw bytes may be overwritten.
  Bits = static_cast<uint8_t>(newBits);
  Channels = static_cast<uint8_t>(newChannels);
  FloatingPoint = newFloat;
  Length = static_cast<uint32_t>(frames);
  const uint64_t bytes = static_cast<uint64_t>(frames) * Channels * (Bits / 8);
  if (bytes > std::numeric_limits<uint32_t>::max()) return false;
  Vergroessern(static_cast<uint32_t>(bytes));
  WriteRawFromFloat(converted);
  Berichtigen(true);
  return true;
}

// Splits the frequency into semitones and 1/128 semitones relative to 8363 Hz; an octave is 12 x
// 128 = 1536 steps. 44100 Hz gives 3684 steps, so Transpose 29 and FineTune -28. A frequency of 0
// is treated as 8363.
void TEngineSample::FrequenzZuTranspose() {
  const double r = BaseFrequency == 0 ? 1.0 : static_cast<double>(BaseFrequency) / 8363.0;
  const int32_t v = EngineFunctions::RoundDouble(EngineFunctions::Log2(r) * 1536.0);
  // Integer division cuts toward zero, so the two signs need different offsets (64 and 63) to keep
  // FineTune within -64..63 on both sides.
  int32_t transpose = v >= 0 ? (v + 64) / 128 : (v - 63) / 128;
  FineTune = v - 128 * transpose;
  Transpose = static_cast<int32_t>(EngineFunctions::IntegerMinMaxClipping(transpose, -127, 127));
}

// Reverses FrequenzZuTranspose up to the step size: 29 and -28 give 44092 Hz, not the original
// 44100. A Transpose clipped to 127 or -127 does not lead back to its frequency either.
void TEngineSample::TransposeZuFrequenz() {
  const double exponent = static_cast<double>(128 * Transpose + FineTune) / 1536.0;
  BaseFrequency = static_cast<uint32_t>(RoundToInt(8363.0 * std::pow(2.0, exponent)));
}

// Hands out an interleaved float copy of Length frames for editing; the sample itself changes only
// when FreeEffectMemory takes the buffer back. Frames the raw data does not hold read as zero.
std::vector<float> TEngineSample::GetEffectMemory() const {
  const size_t count = static_cast<size_t>(Length) * Channels;
  std::vector<float> buffer(count);
  ConvertRawToFloat(buffer.data(), count);
  return buffer;
}

// Fits the buffer to the current Length and Channels, so an operation that changes the length sets
// Length first.
void TEngineSample::ResizeEffectMemory(std::vector<float>& buffer) const {
  buffer.resize(static_cast<size_t>(Length) * Channels);
}

// Ends an edit: the buffer is cut or padded with zeros to Length frames, limited to -1..1 and
// stored in the sample's own format, then the float copies are rebuilt. The raw data shrinks or
// grows to exactly Length frames.
void TEngineSample::FreeEffectMemory(std::vector<float>&& buffer) {
  std::vector<float> values = std::move(buffer);
  values.resize(static_cast<size_t>(Length) * Channels);
  for (float& v : values) v = std::clamp(v, -1.0f, 1.0f);
  const uint64_t bytes = static_cast<uint64_t>(Length) * Channels * BytesPerValue();
  if (bytes <= std::numeric_limits<uint32_t>::max()) {
    Vergroessern(static_cast<uint32_t>(bytes));
    WriteRawFromFloat(values);
  }
  Berichtigen(true);
}

// Removes the mean, then scales the largest deviation to full level. Values from -0.2 to 0.6 with
// mean 0.1 shift to -0.3 to 0.5 and, scaled by 2, end at -0.6 to 1.0. All channels share one
// offset and one scale, so their relative levels stay.
void TEngineSample::Normalize() {
  const size_t count = static_cast<size_t>(Length) * Channels;
  if (count == 0) return;
  std::vector<float> buffer = GetEffectMemory();
  float minimum = buffer[0];
  float maximum = buffer[0];
  float sum = 0.0f;
  for (float v : buffer) {
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
    sum += v;
  }
  const float offset = -(sum / static_cast<float>(count));
  float peak = std::fabs(maximum + offset);
  if (std::fabs(minimum + offset) > peak) peak = std::fabs(minimum + offset);
  EngineFunctions::KillDenormal(peak);
  // A constant sample has no deviation left, and scale 0 makes it silent instead of dividing by
  // zero.
  const float scale = peak == 0.0f ? 0.0f : 1.0f / peak;
  for (float& v : buffer) v = (v + offset) * scale;
  FreeEffectMemory(std::move(buffer));
}

// Blends the frames before LoopStart into the frames before LoopEnd. The last loop frame ends up
// as the frame just before LoopStart, so the jump back continues as the original did. With a loop
// from 100 to 500 and a fade of 150, n is cut to 100 and frames 0..99 fade into 400..499.
void TEngineSample::Crossfade(int32_t fadeLength, bool equalPower) {
  const size_t count = static_cast<size_t>(Length) * Channels;
  if (count == 0) return;
  std::vector<float> buffer = GetEffectMemory();
  int64_t n = fadeLength;
  // A fade no longer than the loop also keeps source and target apart, so no frame already blended
  // is read as a source. A negative or zero n skips the fade.
  n = std::min<int64_t>(n, static_cast<int64_t>(LoopEnd) - static_cast<int64_t>(LoopStart));
  n = std::min<int64_t>(n, LoopStart);
  n = std::min<int64_t>(n, Length);
  // Loop points past the data (not yet repaired) cannot be faded.
  if (LoopEnd > Length) n = 0;
  for (int64_t i = 0; i < n; ++i) {
    float t = static_cast<float>(i + 1) / static_cast<float>(n);
    for (int c = 0; c < Channels; ++c) {
      const float source = buffer[static_cast<size_t>((LoopStart - n + i) * Channels + c)];
      float& target = buffer[static_cast<size_t>((LoopEnd - n + i) * Channels + c)];
      if (equalPower) {
        // A quarter turn: the squares of both weights add up to 1, about 0.707 each halfway,
        // whereas the linear weights themselves add up to 1.
        const float angle = t * 1.5707963267948966f;
        target = static_cast<float>(target * std::cos(static_cast<double>(angle)) +
                                    source * std::sin(static_cast<double>(angle)));
      } else {
        target = target * (1.0f - t) + source * t;
      }
    }
  }
  FreeEffectMemory(std::move(buffer));
}

namespace {

// Passes when three successive frames fall, each step by less than full scale or, for the first,
// at most that. One flat step is given 1/128 of the other step, so 0.5 0.4 0.4 passes; three equal
// frames or rising ones do not.
bool CheckPingPongLoopSamples(float a, float b, float c) {
  float d = static_cast<float>(static_cast<double>(b) - a);
  float e = static_cast<float>(static_cast<double>(c) - b);
  if (d == 0.0f) d = e * 0.0078125f;
  if (e == 0.0f) e = d * 0.0078125f;
  const float total = static_cast<float>(static_cast<double>(c) - a);
  return d >= -1.0f && d < 0.0f && e > -1.0f && e < 0.0f && total >= -1.0f && total <= 0.0f;
}

bool CheckLoopSamples(float a, float b, float c, float d) {
  if (std::fabs(static_cast<float>(static_cast<double>(c) - a)) > 0.05f) return false;
  if (std::fabs(static_cast<float>(static_cast<double>(d) - b)) > 0.05f) return false;
  float e = static_cast<float>(static_cast<double>(b) - a);
  float f = static_cast<float>(static_cast<double>(d) - c);
  if (e == 0.0f) e = f / 128.0f;
  if (f == 0.0f) f = e / 128.0f;
  if (std::fabs(static_cast<float>(static_cast<double>(f) - e)) > 0.05f) return false;
  return (e > 0.0f && f > 0.0f) || (e < 0.0f && f < 0.0f);
}

// Adjusts one loop's points on a float copy with edge guards (values at frame × channels + c).
void CheckLoop(const float* values, int channels, int64_t length, bool active, bool pingPong, uint32_t& start,
               uint32_t& end) {
  // The tests read up to two frames past the last one, hence the edge guards. Where no candidate
  // passes, a point keeps its value.
  if (!active) return;
  auto at = [&](int64_t frame, int c) { return values[frame * channels + c]; };
  auto pingPongPasses = [&](int64_t i) {
    for (int c = 0; c < channels; ++c)
      if (!CheckPingPongLoopSamples(at(i, c), at(i + 1, c), at(i + 2, c))) return false;
    return true;
  };
  auto loopPasses = [&](int64_t s, int64_t j) {
    for (int c = 0; c < channels; ++c)
      if (!CheckLoopSamples(at(s, c), at(s + 1, c), at(j, c), at(j + 1, c))) return false;
    return true;
  };
  // The original points are kept apart because `start` may already have moved when the end is
  // searched.
  const int64_t S = start;
  const int64_t E = end;
  if (pingPong) {
    bool found = false;
    // Start and end are searched separately and the first hit wins: the start moves later first,
    // then earlier; the end moves later first, then earlier.
    for (int64_t i = S; i <= E - 16 && !found; ++i)
      if (pingPongPasses(i)) { start = static_cast<uint32_t>(i); found = true; }
    for (int64_t i = S - 1; i >= 0 && !found; --i)
      if (pingPongPasses(i)) { start = static_cast<uint32_t>(i); found = true; }
    for (int64_t i = E; i <= length - 1; ++i)
      if (pingPongPasses(i)) { end = static_cast<uint32_t>(i); return; }
    for (int64_t i = E; i >= S + 16; --i)
      if (pingPongPasses(i)) { end = static_cast<uint32_t>(i); return; }
    return;
  }
  // Start and end are matched as a pair. For each start, going down from S to 0, ends are tried
  // from E to the data's end and then down to 16 frames after the start. The first passing pair is
  // taken, not the best one. Without a match this takes about S times the sample length in tests,
  // which is slow for long samples.
  for (int64_t s = S;; --s) {
    for (int64_t j = E; j <= length - 1; ++j)
      if (loopPasses(s, j)) { start = static_cast<uint32_t>(s); end = static_cast<uint32_t>(j); return; }
    for (int64_t j = E; j >= s + 16; --j)
      if (loopPasses(s, j)) { start = static_cast<uint32_t>(s); end = static_cast<uint32_t>(j); return; }
    if (s == 0) return;
  }
}

}  // namespace

void TEngineSample::CorrectLoops() {
  // Puts the points within the data before they are used as indices, without building float values
  // that would be discarded.
  Berichtigen(false);
  if (Length == 0 || DataSize == 0 || (!Loop && !SustainLoop)) return;
  if (Channels == 1 || Channels == 2) {
    // FloatData cannot serve here: the loop's continuation stands behind its LoopEnd, so the
    // comparison would see the loop itself instead of the recorded frames.
    TEngineSampleFloatCopy scratch;
    scratch.Resize(RawValueCount());
    ConvertRawToFloat(scratch.Values(), static_cast<size_t>(Length) * Channels);
    WriteEdgeGuards(scratch.Values());
    CheckLoop(scratch.Values(), Channels, Length, Loop, PingPongLoop, LoopStart, LoopEnd);
    CheckLoop(scratch.Values(), Channels, Length, SustainLoop, PingPongSustainLoop, SustainLoopStart,
              SustainLoopEnd);
  }
  // Checks the moved points again and rebuilds the copies, whose loop continuations depend on
  // them.
  Berichtigen(true);
}
