#pragma once
// One sample of a song: the raw data in the format it was loaded in (the master copy), loop and
// sustain-loop points, playback defaults, names, jump points, and the float copies that the
// mixer reads. Whoever changes the raw data, the loop points or the loop flags calls
// Berichtigen(true) afterwards, which repairs the points and rebuilds the float copies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EngineLoadBudget.h"
#include "KavoUtils/KavoZeroedArray.h"

class TKavoStream;

// A float copy of the sample: the values with a guard area of 2048 floats in front of value 0 and
// 2064 behind the last value, so the mixer may read up to 512 frames across a sample edge or a
// loop boundary with plain indexing. "None" when it holds no storage.
class TEngineSampleFloatCopy {
public:
  static constexpr size_t GuardFront = 2048;
  static constexpr size_t GuardBack = 2064;
  static constexpr size_t Guards = GuardFront + GuardBack;  // 4112

  bool Exists() const { return !Storage.empty(); }
  // Value 0 (the start of the front guard lies 2048 floats before it); null when none.
  float* Values() { return Exists() ? Storage.data() + GuardFront : nullptr; }
  const float* Values() const { return Exists() ? Storage.data() + GuardFront : nullptr; }
  // Total floats including both guards.
  size_t Size() const { return Total; }
  // Room for `values` values plus the guards; the content is kept up to the smaller size, the
  // rest is zero.
  void Resize(size_t values);
  void Free();
  // Copies the whole storage (guards included) of a copy of the same size.
  void CopyFrom(const TEngineSampleFloatCopy& source);

private:
  // Zeroed without being written: the guards of a sample played nowhere near its edges, and every
  // page of an empty sample's copy, are never touched.
  TKavoZeroedArray<float> Storage;
  size_t Total = 0;
  TEngineLoadCharge Charge;
};

class TEngineSample {
public:
  explicit TEngineSample(int32_t index);
  ~TEngineSample();
  TEngineSample(const TEngineSample&) = delete;
  TEngineSample& operator=(const TEngineSample&) = delete;

  void Clear();
  bool IstLeer() const;
  // Copies everything but Index, then Berichtigen(true). A null source changes nothing.
  void Assign(const TEngineSample* source);
  // Resizes the raw data to newSize bytes (plus 16 spare) and every float copy to match; neither
  // converts nor clears values.
  void Vergroessern(uint32_t newSize);
  // 8- or 16-bit stereo: planar raw data (all left, then all right) to interleaved frames.
  void ConvertStereo();
  // Converts the raw data in place; false (nothing changed) for an unchanged or unsupported format.
  bool ConvertFormat(int32_t newBits, int32_t newChannels, bool newFloat);
  void FrequenzZuTranspose();
  void TransposeZuFrequenz();
  // The values as floats (Length × Channels), for editing; written back by FreeEffectMemory.
  std::vector<float> GetEffectMemory() const;
  void ResizeEffectMemory(std::vector<float>& buffer) const;
  void FreeEffectMemory(std::vector<float>&& buffer);
  void Normalize();
  void Crossfade(int32_t fadeLength, bool equalPower);

  // Repairs the points (and a length larger than the data); with prepare rebuilds the float copies.
  void Berichtigen(bool prepare);
  // Asked by Berichtigen outside a load to build the interpolation table of a resampling method
  // ahead of playing. The resamplers that own the tables set it (Mixer/EngineResampling.cpp);
  // while it is unset nothing is prepared.
  static inline void (*PrepareInterpolationTable)(int32_t Method) = nullptr;
  // Moves the points of every active loop to where the waveform joins smoothly.
  void CorrectLoops();

  // Raw sample data of module files, read at the stream's position (EngineSampleDecoders.cpp).
  // Each sets Bits, Channels and the raw data only; Length and Berichtigen are the caller's. Size
  // counts encoded bytes (for the ADPCM decoder: decoded values); no more is allocated than the
  // stream can fill.
  void LesePCMSample8Bit(TKavoStream& Stream, uint32_t Size, bool Signed, bool Stereo);
  void LesePCMSample16Bit(TKavoStream& Stream, uint32_t Size, bool Signed, bool Stereo);
  void LesePCMDeltaSample8Bit(TKavoStream& Stream, uint32_t Size, bool Stereo);
  void LesePCMDeltaSample16Bit(TKavoStream& Stream, uint32_t Size, bool Stereo);
  void LeseMT2Sample8Bit(TKavoStream& Stream, uint32_t Size);
  void LeseMT2Sample16Bit(TKavoStream& Stream, uint32_t Size);
  void LeseMT2Sample8BitStereo(TKavoStream& Stream, uint32_t Size);
  void LeseMT2Sample16BitStereo(TKavoStream& Stream, uint32_t Size);
  void LeseSample8BitADPCM4(TKavoStream& Stream, uint32_t Size, bool Signed, bool Stereo);

  // Impulse Tracker sample compression (EngineSampleITPacked.cpp). Size is the decoded size in
  // bytes. The encoder writes into an empty stream and answers true only for verified packed data
  // smaller than the raw data.
  // True when the packed data ends before the sample's last value (a file cut short within it);
  // the values it lacks stay silent.
  bool LeseITSamplePacked(TKavoStream& Stream, uint32_t Size, bool IT215, bool Stereo, bool Bit16);
  bool SchreibePackedITSample(TKavoStream& Stream, bool IT215);

  // Sample files, read from position 0 (EngineSampleFile.cpp and one file per format; the S3I
  // and ITS files, built on the song formats' records, in Formats/). False: not this format, or
  // damaged; the sample is then cleared.
  bool LeseSampleDatei(TKavoStream& Stream);
  bool LeseS3ISample(TKavoStream& Stream);
  bool LeseITSSample(TKavoStream& Stream);
  // WSMPPosition (DLS banks) receives the position after a "wsmp" chunk header, else 0.
  bool LeseWAVSample(TKavoStream& Stream, uint32_t* WSMPPosition = nullptr);
  bool LeseFLACSample(TKavoStream& Stream);
  bool LeseOGGSample(TKavoStream& Stream);
  // Writers: the stream is emptied first.
  bool SchreibeWAVSample(TKavoStream& Stream);
  bool SchreibeS3ISample(TKavoStream& Stream);
  bool SchreibeITSSample(TKavoStream& Stream);
  // Length frames of 8- or 16-bit data at the stream's position, stereo planar.
  bool SchreibeSample(TKavoStream& Stream, bool Signed);

  // Number of raw values that DataSize holds for the current Bits.
  size_t RawValueCount() const;
  // Bytes of one raw value (0 for a Bits value without a defined layout).
  uint32_t BytesPerValue() const;
  // The raw data: DataSize bytes plus 16 spare bytes.
  uint8_t* Data() { return RawData.get(); }
  const uint8_t* Data() const { return RawData.get(); }

  bool LoadedFromMOD = false;
  bool LoadedFromS3M = false;
  // How a ping-pong loop turns at its end, as the song's tracker played it: true turns on the end
  // itself, so the last frame sounds for two frames' time (Fast Tracker 2: a round of 2 x length
  // frames), false half a frame before it (Impulse Tracker: one frame less). Both turn on the
  // first frame at the start. The song sets it from its play behaviour; the unrolled copies and
  // the mixer's turn both follow it.
  bool PingPongHoldsEnd = false;
  int32_t Index;
  uint32_t DataSize = 0;
  // The mixer's copies. FloatData: the values, edge guards, and the normal loop continued after
  // its end. LoopFloatData: the values with the normal loop continued on both sides (while Loop).
  // SustainFloatData: the values and edge guards with the sustain loop continued after its end
  // (while SustainLoop; the "held sustain" copy). SustainLoopFloatData: the values with the sustain loop continued on
  // both sides (while SustainLoop; the copy the mixer takes once a key-off has released the voice).
  TEngineSampleFloatCopy FloatData;
  TEngineSampleFloatCopy LoopFloatData;
  TEngineSampleFloatCopy SustainFloatData;
  TEngineSampleFloatCopy SustainLoopFloatData;
  uint32_t Length = 0;  // frames
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;  // frame after the last looped frame
  uint32_t SustainLoopStart = 0;
  uint32_t SustainLoopEnd = 0;
  uint32_t BaseFrequency = 8363;  // Hz of C-5
  uint16_t Panning = 0;           // 0..256
  uint16_t Volume = 256;          // 0..256
  uint16_t GlobalVolume = 64;     // 0..64
  int32_t Transpose = 0;          // semitones
  int32_t FineTune = 0;           // 1/128 semitone
  uint8_t VibratoWaveform = 0;    // 0 sine, 1 square, 2 ramp up, 3 ramp down, 4 random
  uint8_t VibratoSpeed = 0;
  uint8_t VibratoDepth = 0;
  uint8_t VibratoRate = 0;
  std::string Name;
  std::string FileName;
  uint8_t Bits = 0;      // 8, 16, 24 or 32
  uint8_t Channels = 0;  // 1 mono, 2 stereo
  bool Loop = false;
  bool PingPongLoop = false;
  bool SustainLoop = false;
  bool PingPongSustainLoop = false;
  bool BackwardLoop = false;
  bool BackwardSustainLoop = false;
  bool PanningActive = false;
  bool FloatingPoint = false;   // with Bits 32: IEEE floats instead of integers
  uint8_t ResamplingMethod = 0;  // 0 song default, 1 nearest .. 12 fast sinc 1024 taps
  std::vector<int32_t> JumpPoints;  // frame positions; −1 = off

private:
  void ConvertRawToFloat(float* values, size_t count) const;
  void WriteEdgeGuards(float* values) const;
  void WriteRawFromFloat(const std::vector<float>& values);

  std::unique_ptr<uint8_t[]> RawData;
  TEngineLoadCharge RawCharge;
};
