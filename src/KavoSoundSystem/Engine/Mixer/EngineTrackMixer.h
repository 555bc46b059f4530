#pragma once
// TEngineTrackMixer: the renderer of one song. Its callers (the audio device's feeder thread,
// the exports, the pattern renderer, tools) ask it for buffers of frames; it cuts every buffer
// into pieces at the song's ticks and at queued plug-in parameter changes, runs the song's tick
// at the exact frame where it begins, runs the FM chip and the routing graph piece by piece (the
// graph pulls the voices through MixChannels / MixChannel and the FM output through MixOPL3 /
// MixOPL3Voice), applies the global volume and the master gain, records display snapshots and
// the scope rings, and converts the float mix into the output format.
//
// Files: EngineTrackMixer.cpp (object, buffers, tick interleave), EngineTrackMixerVoices.cpp
// (voice rendering), EngineTrackMixerDownMix.cpp, EngineTrackMixerSnapshot.cpp,
// EngineTrackMixerOPL3.cpp, EngineTrackMixerDevice.cpp (the device and export face).
//
// Everything runs under the audio lock on the rendering thread. The engine uses one core, so no
// channel worker thread exists; the job queue is still the one way voices are taken.
//
// Decisions where the written behaviour is unsafe or unsound:
// - A buffer request is clamped to BufferSamples by every reader, ReadBuffer included.
// - SetOutputFormat / InitBuffer keep only formats the down-mix writes: 1 or 2 channels, 8, 16,
//   24 or 32 bits (32 for float), so a buffer is never left with stale bytes.
// - A windowed-sinc table is never built on the render path: a voice whose table is not ready
//   yet is rendered with the largest smaller table that is built, or with the cubic kind when
//   none is (the table is requested from the background builder; WaitForResamplingTables blocks
//   for offline renderers).
// - The nearest-frame shortcut for voices at exactly the sample's own rate is taken only where
//   it gives what the chosen kind gives (a position on a whole frame, a kind that is centred on
//   the frame): the windowed-sinc kinds, which lag half a frame, keep their own kernel, so a
//   voice gliding through its own rate does not jump by half a frame.
// - Display bytes computed from levels saturate at 255 instead of wrapping.
// - The job queue hands voices out from the start of the loudest-first voice list, so the voice
//   limit silences the quietest voices, not the loudest.
// - A voice at or past the end of a backwards loop is mirrored into the loop instead of ending.
// - A voice whose key-off released its sustain loop reads the copies of a sample without one
//   (SelectMixData), not the sustain loop's two-sided copy.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Engine/Plugins/EngineChannelBuffers.h"
#include "Engine/Mixer/EngineClickRemoval.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Plugins/EngineMIDIManager.h"
#include "Engine/Devices/EngineTrackInfo.h"
#include "Engine/Mixer/EngineTrackMixerAmplifier.h"
#include "Engine/Mixer/EngineTrackMixerFilter.h"
#include "Engine/Mixer/EngineTrackMixerMixer.h"
#include "Engine/Mixer/EngineTrackMixerResamplerCubicSpline.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC128.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC16.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC256.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC512.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC1024.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC32.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC64.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC8.h"
#include "Engine/Mixer/EngineTrackMixerResamplerLinear.h"
#include "Engine/Mixer/EngineTrackMixerResamplerNearest.h"
#include "Engine/Mixer/EngineTrackMixerResamplerPolyphaseFIR.h"
#include "Engine/Mixer/EngineTrackMixerResamplerSINC.h"
#include "KavoUtils/KavoZeroedArray.h"

class TEngineChannel;
class TEngineTrack;
class TEngineTrackMixer;
class TEngineSample;

// The float copy of Sample that Voice reads now: the frames around the position must be the ones
// the voice plays. A held sustain loop: its continuation after its end (entry copy), and once the
// voice has wrapped, on both sides. Otherwise the normal loop's: its continuation after its end
// (plain copy), on both sides once the voice has wrapped into it. A released voice is in the second
// case: it plays on through the sustain loop's end into the frames behind it, so the sustain
// loop's copies, whose frames there are the loop's continuation, would play the wrong frames.
const float* SelectMixData(const TEngineChannel& Voice, const TEngineSample& Sample);

// The last 2,048 mixed frames of one side.
using TEngineScopeBuffer = std::array<float, 2048>;

// One stretch of a voice's piece as the loop and ramp boundaries cut it: resampled into Source
// and run through the stages, or skipped; and what becomes of the voice at its end.
struct TEngineVoiceStretch {
  enum class TEnd : uint8_t {
    None,
    RampDone,  // the volume reaches its target
    FadedOut,  // the ramp ended on a faded-out voice: it stops silently
    Finished,  // the sample ended: the click removal takes the rest of the piece (Frames)
  };
  int32_t Offset = 0;  // in the piece
  int32_t Frames = 0;
  bool Rendered = false;
  // Resampled, amplified and mixed in one pass already; Last holds the voice's last output frame.
  bool Mixed = false;
  TEngineTrackMixerAmplifier* Amplifier = nullptr;  // null: no volume change to apply
  TEnd End = TEnd::None;
  float* Source[2] = {nullptr, nullptr};
  float Last[2] = {0.0f, 0.0f};
};

// A voice's piece between its resampling and its mixing. A deferred pass keeps its stretches in
// staging buffers of its own, so the filters of several voices run side by side before each
// voice, in the job order, is amplified and mixed.
struct TEngineVoicePass {
  TEngineChannel* Voice = nullptr;
  TEngineTrackMixerFilter* Filter = nullptr;  // null: none, or already run
  std::vector<TEngineVoiceStretch> Stretches;
};

// One object of every per-voice stage, so that each rendering thread has its own.
class TEngineTrackMixerInstance {
public:
  explicit TEngineTrackMixerInstance(TEngineTrackMixer* Mixer);
  TEngineTrackMixerInstance(const TEngineTrackMixerInstance&) = delete;
  TEngineTrackMixerInstance& operator=(const TEngineTrackMixerInstance&) = delete;

  // Work buffers [0] and [1] with room for 2 x Frames floats each.
  void SetBufferSize(uint32_t Frames);
  // The stage of a kind.
  TEngineTrackMixerResampler* ResamplerOf(TEngineInterpolation Kind);

  TEngineTrackMixer* Mixer;
  TEngineTrackMixerResamplerNearest ResamplerNearest;
  TEngineTrackMixerResamplerLinear ResamplerLinear;
  TEngineTrackMixerResamplerCubicSpline ResamplerCubicSpline;
  TEngineTrackMixerResamplerPolyphaseFIR ResamplerPolyphaseFIR;
  TEngineTrackMixerResamplerSINC ResamplerSINC;
  TEngineTrackMixerResamplerFastSINC8 ResamplerFastSINC8;
  TEngineTrackMixerResamplerFastSINC16 ResamplerFastSINC16;
  TEngineTrackMixerResamplerFastSINC32 ResamplerFastSINC32;
  TEngineTrackMixerResamplerFastSINC64 ResamplerFastSINC64;
  TEngineTrackMixerResamplerFastSINC128 ResamplerFastSINC128;
  TEngineTrackMixerResamplerFastSINC256 ResamplerFastSINC256;
  TEngineTrackMixerResamplerFastSINC512 ResamplerFastSINC512;
  TEngineTrackMixerResamplerFastSINC1024 ResamplerFastSINC1024;
  TEngineTrackMixerFilterNone FilterNone;
  TEngineTrackMixerFilterLowPassRetro FilterLowPassRetro;
  TEngineTrackMixerFilterHighPassRetro FilterHighPassRetro;
  TEngineTrackMixerFilterBiquad FilterBiquad;
  TEngineTrackMixerAmplifierNoRamping AmplifierNoRamping;
  TEngineTrackMixerAmplifierRamping AmplifierRamping;
  TEngineTrackMixerMixer MixerStage;
  TEngineChannel* CurrentChannel = nullptr;
  PChannelBuffers WorkBuffers = nullptr;

  // The deferred voices waiting for their filters: at most WindowVoices voices, of which at most
  // FilterLanes are filtered; Staging[k] belongs to Window[k].
  static constexpr int32_t WindowVoices = 8;
  std::array<TEngineVoicePass, WindowVoices> Window;
  std::array<TChannelBuffers, WindowVoices> Staging{};
  int32_t WindowUsed = 0;
  int32_t WindowFiltered = 0;

private:
  TChannelBuffers WorkTable{};
  TKavoZeroedArray<float> WorkStorage;
  TKavoZeroedArray<float> StagingStorage;
};

// The source of the FM driver's macro sub-tick clock. The song drives it; tests may put their
// own clock in its place.
class TEngineOPL3SubTickClock {
public:
  virtual ~TEngineOPL3SubTickClock() = default;
  virtual void Start(int64_t TickFrames) = 0;
  // Frames until the next sub-tick; 0 or less: due now; the largest value when none is pending.
  virtual int64_t Delta() = 0;
  virtual void ProcessSubTick() = 0;
  virtual void Seek(int64_t Frames) = 0;
};

class TEngineTrackMixer {
public:
  explicit TEngineTrackMixer(TEngineTrack* Track);
  ~TEngineTrackMixer();
  TEngineTrackMixer(const TEngineTrackMixer&) = delete;
  TEngineTrackMixer& operator=(const TEngineTrackMixer&) = delete;

  // --- Object and buffers (EngineTrackMixer.cpp) ---
  void Clear();
  void ResetMIDI();
  void SetBufferSize(uint32_t Frames);
  void InitBuffer();
  int32_t HoleAusgabeBufferGroesse() const { return static_cast<int32_t>(OutputBufferSize); }
  int32_t HoleBufferSamplesGroesse() const { return static_cast<int32_t>(BufferSamples); }
  void SetzeResampling(TEngineInterpolation Kind);
  // Asks for the windowed-sinc tables that the global method and the song's samples need and,
  // with Wait, blocks until they are built (offline renderers; never the audio thread).
  void WaitForResamplingTables(bool Wait);
  // Takes the next voice of the job queue (from the start, the loudest first), or null.
  TEngineChannel* GetChannelFromJobQueue();

  // --- Buffer rendering and the tick interleave (EngineTrackMixer.cpp) ---
  void VerarbeiteTick();
  void ReadBuffer(int32_t Count, TEngineTrackInfo* Info);
  bool ReadBufferEx(TEngineTrackInfo* Info);
  bool ReadBufferSamplesEx(int32_t& Count, TEngineTrackInfo* Info);
  bool Read(void* Destination, TEngineTrackInfo* Info);
  bool ReadSamples(void* Destination, int32_t& Count, TEngineTrackInfo* Info);
  bool ReadSamplesEx(int32_t& Count, TEngineTrackInfo* Info);
  int32_t MixenFuellen(int32_t Position, int64_t TickLeft, int32_t Count, TChannelBuffers& Cursors);

  // --- Whether anything sounds (EngineTrackMixer.cpp) ---
  // True when a buffer rendered now would be silence and nothing waits to sound: no song (or the
  // hold flag set), the song stopped, no voice in the mix, no note waiting for the next tick, and
  // the output quiet for QuietHoldMS (the tails of plug-ins and effects, the click removal's
  // decay, FM notes dying away). An audio device may stop rendering while it holds; whatever
  // makes a sound again changes one of these under the audio lock.
  bool NothingSounds() const;
  static constexpr int32_t QuietHoldMS = 2000;
  // Below this level (about -100 dB) the output counts as quiet.
  static constexpr float QuietLevel = 1.0e-5f;
  // Frames rendered since the output was last above QuietLevel.
  int64_t QuietFrames = 0;

  // --- Voice rendering (EngineTrackMixerVoices.cpp) ---
  void MixChannels(PChannelBuffers Buffers, TEngineClickRemoval* ClickRemoval, int32_t Frames);
  void MixChannel(TEngineChannel* Voice, PChannelBuffers Buffers, TEngineTrackMixerInstance* Instance,
                  TEngineClickRemoval* ClickRemoval, int32_t Frames);
  void VerarbeiteKanal(TEngineTrackMixerInstance& Instance, TEngineClickRemoval* ClickRemoval, TEngineChannel& Voice,
                       int32_t Frames, PChannelBuffers Buffers);
  // Resamples the voice's piece stretch by stretch; into Staging with a pass left for
  // FlushVoiceWindow, or, without Staging, through all its stages at once. False when the voice
  // renders nothing.
  bool RenderVoicePass(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval, TEngineChannel& Voice,
                       int32_t Frames, PChannelBuffers Buffers, TEngineVoicePass& Pass, TChannelBuffers* Staging);
  // Filters the window's deferred voices side by side, then finishes each in the job order.
  void FlushVoiceWindow(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval, PChannelBuffers Buffers);
  // The filter stage the voice is rendered with, or null for none.
  TEngineTrackMixerFilter* FilterOfVoice(TEngineTrackMixerInstance& Stages, const TEngineChannel& Voice) const;
  int32_t HoleSampleLaenge(TEngineChannel& Voice, int32_t Want);
  bool SkipChannel(const TEngineChannel& Voice) const;
  // The kind a voice is rendered with this piece.
  TEngineInterpolation InterpolationOfVoice(const TEngineChannel& Voice) const;

  // --- Down-mix (EngineTrackMixerDownMix.cpp) ---
  void DownMix(void* Destination, int32_t Count);
  void ProcessClipping(int32_t Count);

  // --- Display snapshot and scope taps (EngineTrackMixerSnapshot.cpp) ---
  void PutSubTrackInfo(int32_t Position);
  void BuildSubTrackInfo(int32_t Position, TEngineSubTrackInfo& Block);
  void PutSubTrackInfoChannel(const TEngineChannel& Voice, TEngineSubTrackInfoChannel& Record);
  void ScopeTap(int32_t Count);
  // Gives the blocks of Info's previous buffer back to the free list.
  void ReturnSubTrackInfos(TEngineTrackInfo& Info);
  // Hands the blocks due in a buffer of Count frames to Info.
  void HandOutSubTrackInfos(TEngineTrackInfo& Info, int32_t Count);
  // Blocks allocated so far (free, pending and handed out).
  int32_t SubTrackInfoBlocks() const { return static_cast<int32_t>(AllBlocks.size()); }

  // --- FM output (EngineTrackMixerOPL3.cpp) ---
  void GenerateOPL3(int32_t Frames);
  void MixOPL3(int32_t Frames, PChannelBuffers Buffers);
  void MixOPL3Voice(int32_t Voice, PChannelBuffers Buffers, int32_t Frames);
  // The clock the FM generation splits at; the song's own unless a test puts another here.
  TEngineOPL3SubTickClock* SubTickClock = nullptr;

  std::unique_ptr<TEngineTrackMixerInstance> Instance;
  uint32_t BufferSamples = 0;
  TKavoZeroedArray<uint8_t> OutputBuffer;
  uint32_t OutputBufferSize = 32768;
  int32_t VoicesRendered = 0;
  int32_t Tempo = 125;
  EngineFunctions::TEngineDitherInstance Dither;
  TKavoZeroedArray<float> GlobalVolumeBuffer;
  std::vector<float> GlobalVolumeDelayLine;
  int32_t GlobalVolumeDelayPosition = 0;
  int32_t GlobalVolumeDelayMask = 0;
  std::vector<int16_t> OPL3Buffer;
  bool OPL3VoiceOperators = false;
  int32_t OPL3Samples = 0;
  bool OPL3CaptureOn = false;  // the per-voice capture state this mixer gave the chip
  PEngineSubTrackInfo SubTrackInfoHandedOutFirst = nullptr;
  PEngineSubTrackInfo SubTrackInfoHandedOutLast = nullptr;
  PEngineSubTrackInfo SubTrackInfoPendingFirst = nullptr;
  PEngineSubTrackInfo SubTrackInfoPendingLast = nullptr;
  PEngineSubTrackInfo SubTrackInfoFree = nullptr;
  std::vector<TEngineChannel*> Jobs;
  std::atomic<int32_t> JobsLeft{0};
  int32_t JobCount = 0;
  TChannelBuffers Buffers{};
  TEngineScopeBuffer ScopeLeft{};
  TEngineScopeBuffer ScopeRight{};
  uint32_t ScopePosition = 0;
  int64_t TickSamples = 0;
  int64_t TickSamplesLeft = 0;
  int64_t TickFraction = 0;
  TEngineTrack* Track;
  bool Suspended = false;
  int32_t SampleRate = 44100;
  uint8_t Channels = 2;
  uint8_t MixChannelCount = 2;
  uint8_t Bits = 16;
  bool Signed = true;
  bool Dithering = false;
  TEngineInterpolation Interpolation = TEngineInterpolation::Nearest;  // the global kind
  uint32_t ResamplingLUT = 0;
  int32_t MaxChannelsToMix = 256;
  bool CollectChannelInfos = false;
  bool MeasureMasterPeaks = false;
  bool ScanChannelPeaks = false;
  int32_t SongEndSample = 0;
  bool SongEndReached = false;
  // Past the song's end in an offline render: no tick runs and the graph's hooks mix no voice and
  // no FM output, so the graph is fed silence and gives out what its delay lines still hold.
  bool SilentSources = false;
  bool Clipping = true;
  bool FloatingPoint = false;
  bool FlipStereo = false;
  int32_t ResamplingPoints = 0;
  float MasterGain = 1.0f;
  int32_t SoloChannel = -1;
  int32_t SoloInstrument = -1;
  int32_t SoloSample = -1;
  // A voice that no filter and no peak scan waits for is resampled, amplified and mixed in one pass
  // where its kind has that path (the same bits); off, every voice goes through the stage buffers,
  // the way the tests check the one-pass path against.
  bool OnePassVoices = true;
  float PeakLeft = 0.0f;
  float PeakRight = 0.0f;
  int64_t RenderedSamples = 0;
  bool RenderedSinceMIDIReset = false;
  int32_t MIDIResetCount = 0;
  std::unique_ptr<TEngineMIDIManager> MIDIManager;
  int64_t Latency = 0;

private:
  void FreeSubTrackInfos();
  void ZeroMixBuffers(uint32_t Frames);
  // Adds Count to QuietFrames when the last Count frames of the mix buffers are quiet, else
  // starts it again at 0.
  void CountQuietFrames(int32_t Count);
  // The click removal used when the graph hands none: the master's, or one per channel.
  TEngineClickRemoval* FallbackClickRemoval(const TEngineChannel* Voice);
  // Filters (unless done), amplifies and mixes one stretch of Pass, then applies its end.
  void FinishStretch(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval, TEngineVoicePass& Pass,
                     const TEngineVoiceStretch& Stretch, PChannelBuffers Buffers);
  // The buffer's running master peaks.
  float BufferPeakLeft = 0.0f;
  float BufferPeakRight = 0.0f;
  // The tick length the next snapshot records.
  int32_t SnapshotTickSamples = 0;
  // The mix and work buffers are zeroed without being written (KavoZeroedArray.h): their pages
  // are touched only as far as the blocks rendered into them reach.
  TKavoZeroedArray<float> BufferStorage;
  std::vector<std::unique_ptr<TEngineSubTrackInfo>> AllBlocks;
  std::unique_ptr<TEngineOPL3SubTickClock> SongSubTickClock;
  TEngineClickRemoval MasterClickRemoval;
  std::unordered_map<const TEngineChannel*, std::unique_ptr<TEngineClickRemoval>> ChannelClickRemovals;
};

// The song's own macro sub-tick clock (the FM driver's routines); null without a song.
std::unique_ptr<TEngineOPL3SubTickClock> MakeSongSubTickClock(TEngineTrack* Song);

// Masks all floating-point exceptions on the calling thread.
void MaskiereFPUAusnahmen();
