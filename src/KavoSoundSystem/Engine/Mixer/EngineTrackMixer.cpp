// The mixer object, its buffers and settings, and the buffer rendering with the tick interleave.

#include "Engine/Mixer/EngineTrackMixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Platform/FloatControl.h"

namespace {

// Tick lengths carry a 32-bit binary fraction of a frame, so one whole frame is 2^32, and the bits
// below it are what TickFraction carries from tick to tick.
constexpr int64_t OneFrame = int64_t{1} << 32;

// The graph's four hooks as named objects, so a buffer can see that this mixer's hooks are in
// place and need not be installed again. With the sources silent they mix nothing.
struct TMixChannelsHook {
  TEngineTrackMixer* Mixer;
  void operator()(PChannelBuffers b, TEngineClickRemoval* c, int32_t n) const {
    // SilentSources is tested at each call rather than when the hook is installed, so switching it
    // takes effect at once without touching the graph's slots.
    if (!Mixer->SilentSources) Mixer->MixChannels(b, c, n);
  }
};
struct TMixChannelHook {
  TEngineTrackMixer* Mixer;
  void operator()(TEngineChannel* v, PChannelBuffers b, void* i, TEngineClickRemoval* c, int32_t n) const {
    // The graph passes the stage set through as void*, so it has to be a TEngineTrackMixerInstance
    // pointer; the cast checks nothing.
    if (!Mixer->SilentSources) Mixer->MixChannel(v, b, static_cast<TEngineTrackMixerInstance*>(i), c, n);
  }
};
struct TMixOPL3VoiceHook {
  TEngineTrackMixer* Mixer;
  void operator()(int32_t v, PChannelBuffers b, int32_t n) const {
    if (!Mixer->SilentSources) Mixer->MixOPL3Voice(v, b, n);
  }
};
struct TMixOPL3Hook {
  TEngineTrackMixer* Mixer;
  void operator()(int32_t n, PChannelBuffers b) const {
    if (!Mixer->SilentSources) Mixer->MixOPL3(n, b);
  }
};

template <class Hook, class Slot>
void Install(Slot& slot, TEngineTrackMixer* mixer) {
  // target() gives null when the slot is empty or holds a callable of another type. The Mixer
  // comparison then catches a hook of the same type that another mixer put on this graph.
  const Hook* current = slot.template target<Hook>();
  if (current == nullptr || current->Mixer != mixer) slot = Hook{mixer};
}

}  // namespace

void MaskiereFPUAusnahmen() { Platform::SetExceptionMask(Platform::AllFloatExceptions); }

// --- The stage set ----------------------------------------------------------------------------------

TEngineTrackMixerInstance::TEngineTrackMixerInstance(TEngineTrackMixer* Mixer) : Mixer(Mixer) {
  // This points into the object itself, whose entries stay null until SetBufferSize runs. A copied
  // object would still point at the first one's table, which is one reason copying is deleted.
  WorkBuffers = &WorkTable;
}

void TEngineTrackMixerInstance::SetBufferSize(uint32_t Frames) {
  // Each side PlanarStride apart (KavoZeroedArray.h): the stages go through both sides frame by
  // frame.
  const size_t side = PlanarStride<float>(static_cast<size_t>(Frames) * 2);
  WorkStorage = TKavoZeroedArray<float>(Frames > 0 ? side * 2 : 0);
  // The storage was just replaced, so the old pointers are void. With 0 frames the loop below does
  // not run, and the entries have to end up null rather than dangling.
  WorkTable.fill(nullptr);
  for (size_t k = 0; k < 2 && !WorkStorage.empty(); ++k) WorkTable[k] = WorkStorage.data() + k * side;
  // Zeroed pages, none of them written here: the pages of a song that filters no voice are never
  // touched, and a voice held back touches only the frames it renders. Made here, not when first
  // needed, so that rendering never allocates.
  StagingStorage = TKavoZeroedArray<float>(side * 2 * WindowVoices);
  // k counts sides across all voices: k / 2 is the voice and k % 2 its side, so k = 5 is the
  // right-hand entry of Staging[2], five strides into the block.
  for (size_t k = 0; k < static_cast<size_t>(WindowVoices) * 2; ++k) Staging[k / 2][k % 2] = StagingStorage.data() + k * side;
  // A stretch has at least one frame, and the voice's end takes one more: the lists never grow
  // while rendering.
  for (TEngineVoicePass& pass : Window) pass.Stretches.reserve(static_cast<size_t>(Frames) + 1);
}

TEngineTrackMixerResampler* TEngineTrackMixerInstance::ResamplerOf(TEngineInterpolation Kind) {
  switch (Kind) {
    case TEngineInterpolation::Nearest: return &ResamplerNearest;
    case TEngineInterpolation::Linear: return &ResamplerLinear;
    case TEngineInterpolation::Cubic: return &ResamplerCubicSpline;
    case TEngineInterpolation::Polyphase: return &ResamplerPolyphaseFIR;
    case TEngineInterpolation::Sinc8: return &ResamplerFastSINC8;
    case TEngineInterpolation::Sinc16: return &ResamplerFastSINC16;
    case TEngineInterpolation::Sinc32: return &ResamplerFastSINC32;
    case TEngineInterpolation::Sinc64: return &ResamplerFastSINC64;
    case TEngineInterpolation::Sinc128: return &ResamplerFastSINC128;
    case TEngineInterpolation::Sinc256: return &ResamplerFastSINC256;
    case TEngineInterpolation::Sinc512: return &ResamplerFastSINC512;
    case TEngineInterpolation::Sinc1024: return &ResamplerFastSINC1024;
    case TEngineInterpolation::Sinc: return &ResamplerSINC;
  }
  // Reached only with a value that matches none of the kinds above.
  return nullptr;
}

// --- Object ----------------------------------------------------------------------------------------

TEngineTrackMixer::TEngineTrackMixer(TEngineTrack* Track)
    : Track(Track), MIDIManager(std::make_unique<TEngineMIDIManager>()), MasterClickRemoval(Track) {
  // The kernels' width is chosen before the first mix (once per process), not in the audio
  // thread's first call.
  EngineKernels::ChooseFastestWidth(&CubicSplineWidthWorkload);
  SongSubTickClock = MakeSongSubTickClock(Track);
  // The raw pointer is what gets called and may be pointed at another clock, while
  // SongSubTickClock keeps ownership of the song's own one.
  SubTickClock = SongSubTickClock.get();
  SetzeResampling(TEngineInterpolation::Nearest);
  // The stage set must exist before SetBufferSize, which passes the size on to it.
  Instance = std::make_unique<TEngineTrackMixerInstance>(this);
  BufferSamples = 0;
  SetBufferSize(8192);
  InitBuffer();
  Clear();
  if (Track != nullptr) Track->SetMixFrequenz(SampleRate);
}

TEngineTrackMixer::~TEngineTrackMixer() {
  FreeSubTrackInfos();
  // ReadBuffer makes each rendering mixer the song's mixer, so another one may have taken the
  // place since; its pointer must stay.
  if (Track != nullptr && Track->Mixer == this) Track->Mixer = nullptr;
  if (Track != nullptr && Track->ModularManager) {
    TEngineModularManager& graph = *Track->ModularManager;
    // The callbacks capture this mixer; a graph that outlives it must not call them.
    graph.MixChannels = nullptr;
    // The slots are emptied whichever mixer filled them. Another mixer still rendering this song
    // loses nothing lasting, because its next ReadBuffer finds them empty and installs its hooks
    // again.
    graph.MixChannel = nullptr;
    graph.MixOPL3Voice = nullptr;
    graph.MixOPL3Rest = nullptr;
  }
}

void TEngineTrackMixer::FreeSubTrackInfos() {
  // The three lists only point into the blocks that AllBlocks owns, so they are emptied before the
  // blocks are destroyed. A TEngineTrackInfo that still holds blocks handed out earlier must not
  // be read after this.
  SubTrackInfoHandedOutFirst = SubTrackInfoHandedOutLast = nullptr;
  SubTrackInfoPendingFirst = SubTrackInfoPendingLast = nullptr;
  SubTrackInfoFree = nullptr;
  AllBlocks.clear();
}

void TEngineTrackMixer::Clear() {
  MIDIManager->Events.Clear();
  TickSamples = 0;
  // With no frames left of a tick, the next ReadBuffer runs the song's tick at its very first
  // frame.
  TickSamplesLeft = 0;
  SongEndSample = 0;
  SongEndReached = false;
  Tempo = 125;
  MIDIResetCount = 0;
  PeakLeft = 0.0f;
  PeakRight = 0.0f;
  // Runs after the counter was zeroed and counts itself, so MIDIResetCount is 1, not 0, after
  // Clear.
  ResetMIDI();
}

void TEngineTrackMixer::ResetMIDI() {
  // This is the frame position ReadBuffer gives the graph before each piece, so the graph's sample
  // index starts again from 0 with the next buffer.
  RenderedSamples = 0;
  RenderedSinceMIDIReset = false;
  ++MIDIResetCount;
}

void TEngineTrackMixer::SetBufferSize(uint32_t Frames) {
  // Set before anything else because InitBuffer sizes its buffers from it. The call replaces the
  // storage that ReadBuffer's cursors point into, so it must not happen while a buffer is being
  // rendered.
  BufferSamples = Frames;
  // Both sides in one block, PlanarStride apart (KavoZeroedArray.h).
  const size_t side = PlanarStride<float>(static_cast<size_t>(Frames) * 2);
  BufferStorage = TKavoZeroedArray<float>(Frames > 0 ? side * 2 : 0);
  for (size_t k = 0; k < 2; ++k) Buffers[k] = BufferStorage.empty() ? nullptr : BufferStorage.data() + k * side;
  Instance->SetBufferSize(Frames);
  InitBuffer();
}

void TEngineTrackMixer::InitBuffer() {
  // Only formats the down-mix writes are kept, so no buffer is ever left unwritten.
  if (Channels != 1 && Channels != 2) Channels = 2;
  // Comes before the check of the bit count, so a float format with an odd count becomes 32 bits
  // and does not fall back to 16. Both steps have to precede the dither setup and the size
  // calculation, which use the final values.
  if (FloatingPoint) Bits = 32;
  if (Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) Bits = 16;
  GlobalVolumeBuffer = TKavoZeroedArray<float>(BufferSamples);
  Dither = EngineFunctions::DitherInit(Bits, 0.5f, Dithering);
  // In bytes: 8192 frames of 2 channels at 16 bits make 8192 * 2 * 2 = 32768. Changing the format
  // or BufferSamples without running InitBuffer again leaves this size and the buffer out of step.
  OutputBufferSize = BufferSamples * Channels * (Bits / 8u);
  OutputBuffer = TKavoZeroedArray<uint8_t>(OutputBufferSize);
  if (Track != nullptr) {
    Track->MixerBufferSamples = static_cast<int32_t>(BufferSamples);
    if (MixChannelCount < 2) MixChannelCount = 2;
    if (Track->ModularManager) Track->ModularManager->SetBufferSize(static_cast<int32_t>(BufferSamples), MixChannelCount);
  }
}

void TEngineTrackMixer::SetzeResampling(TEngineInterpolation Kind) {
  Interpolation = Kind;
  EngineResampling::BereiteFastSINCFuerMixFilter(Kind);
}

void TEngineTrackMixer::WaitForResamplingTables(bool Wait) {
  EngineResampling::TEngineFASTSINC& tables = EngineResampling::FastSINC();
  // One flag per table, so a table that many samples share is requested and waited for once.
  std::array<bool, EngineResampling::FastSINCTableCount> wanted{};
  // A negative index means that the kind needs no table, here and for the samples below.
  const int32_t global = InterpolationRow(Interpolation).TableIndex;
  if (global >= 0) wanted[static_cast<size_t>(global)] = true;
  if (Track != nullptr && Track->TrackType == ettQXT) {
    // A sample's own method is the file's word: the render path stands in with the largest table
    // it may build (see InterpolationOfVoice), so that is the one to wait for.
    const int32_t largest = EngineResampling::FastSINCLargestToBuild(Interpolation);
    for (const auto& sample : Track->Samples) {
      if (!sample) continue;
      int32_t index = EngineResampling::FastSINCIndexOfSampleMethod(sample->ResamplingMethod);
      // A larger table is kept as wanted only if it is already built. With a largest index of 3, a
      // sample asking for 5 waits for 3 unless 5 is ready; a negative limit leaves nothing to wait
      // for.
      if (index > largest && !tables.IsReady(index)) index = largest;
      if (index >= 0) wanted[static_cast<size_t>(index)] = true;
    }
  }
  for (int32_t i = 0; i < EngineResampling::FastSINCTableCount; ++i) {
    if (!wanted[static_cast<size_t>(i)]) continue;
    tables.Request(i);
    if (Wait) tables.WaitFor(i);
  }
}

TEngineChannel* TEngineTrackMixer::GetChannelFromJobQueue() {
  int32_t left = JobsLeft.load();
  while (left > 0) {
    // When the exchange fails, left is reloaded with the current count, so the loop tries again
    // with a fresh value and no two callers get the same job.
    if (JobsLeft.compare_exchange_weak(left, left - 1)) {
      // Taken from the start: the voice list is ordered loudest first, so the voice limit,
      // which counts voices in the order they are taken, keeps the loudest ones.
      const int32_t index = JobCount - left;
      // The count runs down while the index runs up: with 5 jobs, left = 5 takes index 0 and left
      // = 1 takes index 4. JobCount must therefore stay as it is while jobs are taken; the range
      // check turns a mismatch into null.
      return index >= 0 && index < JobCount ? Jobs[static_cast<size_t>(index)] : nullptr;
    }
  }
  return nullptr;
}

void TEngineTrackMixer::ZeroMixBuffers(uint32_t Frames) {
  for (size_t k = 0; k < Buffers.size(); ++k)
    if (Buffers[k] != nullptr) std::fill(Buffers[k], Buffers[k] + Frames, 0.0f);
}

// --- Tick interleave ---------------------------------------------------------------------------------

void TEngineTrackMixer::VerarbeiteTick() {
  if (Track == nullptr) return;
  TEngineTrack& song = *Track;
  // The limit and the solo choices are copied before the song's tick, so a change made on the
  // mixer counts from the next tick on, not in the middle of one.
  song.VoiceLimit = MaxChannelsToMix;
  song.SoloChannel = SoloChannel;
  song.SoloInstrument = SoloInstrument;
  song.SoloSample = SoloSample;
  song.VerarbeiteTick();
  // Tempo and tick length are read after the song's tick, because the tick itself may change them.
  Tempo = song.BPM;
  song.UpdateWaitSamples();
  // The fraction is carried so that ticks keep their average length. At 882.5 frames per tick, the
  // first gets 882 and leaves half a frame; the second reaches OneFrame, gets 883 and leaves 0.
  TickFraction += song.WaitSamplesFraction;
  TickSamples = song.WaitSamples;
  if (TickFraction >= OneFrame) {
    TickSamples += TickFraction >> 32;
    TickFraction &= OneFrame - 1;
  }
  TickSamplesLeft = TickSamples;
  // The clock gets the length including the carried frame, so that it splits the same span of
  // frames that is rendered.
  if (SubTickClock != nullptr) SubTickClock->Start(TickSamples);
}

void TEngineTrackMixer::ReadBuffer(int32_t Count, TEngineTrackInfo* Info) {
  // The mask belongs to the calling thread, and buffers may be asked for from different threads,
  // so it is set with each buffer.
  MaskiereFPUAusnahmen();
  // A request beyond the buffers would write past the gain and mix buffers.
  Count = std::clamp<int32_t>(Count, 0, static_cast<int32_t>(BufferSamples));
  // A suspended mixer takes the path of a mixer without a song: no tick runs, and the buffers are
  // filled with silence.
  TEngineTrack* song = Suspended ? nullptr : Track;
  if (song != nullptr) song->Mixer = this;
  // A copy of the two pointers, which MixenFuellen moves on piece by piece. Buffers itself keeps
  // pointing at frame 0, which the gain and peak loops below rely on when they index by position.
  TChannelBuffers cursors = Buffers;
  MixChannelCount = std::clamp<uint8_t>(MixChannelCount, 2, 16);
  // Only the two mix buffers exist.
  const int32_t mixChannels = 2;

  TEngineModularManager* graph = song != nullptr ? song->ModularManager.get() : nullptr;
  if (song != nullptr) {
    song->MixerBufferSamples = static_cast<int32_t>(BufferSamples);
    song->SetMixFrequenz(SampleRate);
    if (graph != nullptr) {
      graph->SetBufferSize(static_cast<int32_t>(BufferSamples), mixChannels);
      Install<TMixChannelsHook>(graph->MixChannels, this);
      Install<TMixChannelHook>(graph->MixChannel, this);
      Install<TMixOPL3VoiceHook>(graph->MixOPL3Voice, this);
      Install<TMixOPL3Hook>(graph->MixOPL3Rest, this);
      if (graph->SampleRate != SampleRate) graph->SetSampleRate(SampleRate);
      graph->BPM = song->BPM;
      graph->BPMFraction = song->BPMFraction;
      Latency = graph->MixerLatency;
    }
  }

  // Done before the early return, so the previous blocks also come back when there is no song.
  // SubTrackInfo is then set to null there, so the caller keeps no pointer to a block on the free
  // list.
  if (Info != nullptr) ReturnSubTrackInfos(*Info);

  if (song == nullptr) {
    if (Info != nullptr) {
      Info->Playing = false;
      Info->SongEnded = false;
      Info->SubTrackInfo = nullptr;
    }
    MIDIManager->Events.Clear();
    ZeroMixBuffers(BufferSamples);
    return;
  }

  BufferPeakLeft = 0.0f;
  BufferPeakRight = 0.0f;
  if (Info != nullptr) {
    Info->Playing = song->Playing;
    Info->SongEnded = song->SongEnded;
    SnapshotTickSamples = static_cast<int32_t>(song->WaitSamples);
    PutSubTrackInfo(0);
  }
  ZeroMixBuffers(BufferSamples);
  MIDIManager->Events.Clear();
  SongEndReached = false;
  // Count stands for "no end found yet"; the test after the tick relies on it to record only the
  // first end in this buffer.
  if (song->OfflineRendering) SongEndSample = Count;

  // A MixingVolume of 128 is unity, so 64 with the other two factors at 1 gives 0.5. The product
  // is formed in double and rounded to float once.
  const float gain = static_cast<float>(static_cast<double>(MasterGain) *
                                        (static_cast<double>(song->MixingVolume) * (1.0 / 128.0)) *
                                        song->TrackerMixLevel);
  const bool gainPass = gain != 1.0f;

  int32_t position = 0;
  // Each pass renders one piece, up to the next tick, the next queued parameter change or the
  // buffer's end. With Count = 1024 and an 882-frame tick due at frame 0, the pieces are 882 and
  // 142 frames, and 740 frames of the second tick remain for the next buffer.
  while (position < Count) {
    if (graph != nullptr) graph->SetSampleIndex(RenderedSamples);
    if (TickSamplesLeft == 0 && !SilentSources) {
      SnapshotTickSamples = static_cast<int32_t>(song->WaitSamples);
      // A tick can be shorter than one frame, so ticks run until the carried fraction yields a
      // whole one. At a quarter of a frame per tick, starting with no carry, four ticks run before
      // one frame is rendered.
      do {
        if (graph != nullptr) {
          graph->BPM = song->BPM;
          graph->BPMFraction = song->BPMFraction;
          graph->ResetTick();
        }
        VerarbeiteTick();
      } while (TickSamplesLeft <= 0 && song->WaitSamplesFraction >= 65536);
      // An offline render stops at the tick that reports the end. The frames from position on keep
      // the zeros written before the loop, and SongEndSample tells the caller how many frames
      // belong to the song.
      if (song->OfflineRendering && song->SongEnded && SongEndSample == Count && song->RowTick == 0) {
        SongEndSample = position;
        SongEndReached = true;
        break;
      }
      if (graph != nullptr && graph->FinalOut != nullptr) graph->FinalOut->MIDIManager.Events.Clear();
      if (Info != nullptr) PutSubTrackInfo(position);
    }
    // With the sources silent no tick runs, so the piece may reach to the end of the request.
    const int32_t n = MixenFuellen(position, SilentSources ? Count - position : TickSamplesLeft, Count, cursors);
    // No tick will come to move a silent render on, so an empty piece has to end the loop.
    if (n <= 0 && SilentSources) break;
    if (gainPass) {
      for (int32_t k = 0; k < mixChannels; ++k) {
        float* buffer = Buffers[static_cast<size_t>(k)];
        for (int32_t i = position; i < position + n; ++i) buffer[i] *= gain;
      }
    }
    PeakLeft = 0.0f;
    PeakRight = 0.0f;
    if (CollectChannelInfos && MeasureMasterPeaks && n > 0) {
      // Absolute values compared as bit patterns order the same way as the values.
      uint32_t left = 0;
      uint32_t right = 0;
      for (int32_t i = position; i < position + n; ++i) {
        // The mask drops the sign bit: -0.5 is 0xBF000000 and counts as 0x3F000000, above 0.25 at
        // 0x3E800000. A NaN ranks above infinity and reaches PeakLeft, but the float std::max
        // below then keeps the older BufferPeakLeft.
        left = std::max(left, std::bit_cast<uint32_t>(Buffers[0][i]) & 0x7FFFFFFFu);
        right = std::max(right, std::bit_cast<uint32_t>(Buffers[1][i]) & 0x7FFFFFFFu);
      }
      PeakLeft = std::bit_cast<float>(left);
      PeakRight = std::bit_cast<float>(right);
      BufferPeakLeft = std::max(BufferPeakLeft, PeakLeft);
      BufferPeakRight = std::max(BufferPeakRight, PeakRight);
    }
    RenderedSamples += n;
    position += n;
  }

  if (graph != nullptr) {
    if (graph->FinalOut != nullptr) graph->FinalOut->MIDIManager.Events.Clear();
    graph->AppendMIDIOut();
  }
  if (Info != nullptr) {
    if (Count > 0) PutSubTrackInfo(Count - 1);
    HandOutSubTrackInfos(*Info, Count);
    Info->PeakLeft = BufferPeakLeft;
    Info->PeakRight = BufferPeakRight;
  }
  ScopeTap(Count);
  RenderedSinceMIDIReset = true;
  CountQuietFrames(Count);
}

void TEngineTrackMixer::CountQuietFrames(int32_t Count) {
  bool quiet = true;
  for (size_t k = 0; k < 2 && quiet; ++k) {
    const float* buffer = Buffers[k];
    if (buffer == nullptr) continue;
    for (int32_t i = 0; i < Count; ++i) {
      if (!(std::fabs(buffer[i]) < QuietLevel)) {  // NaN counts as sound
        quiet = false;
        break;
      }
    }
  }
  // One loud frame anywhere sets the count to 0, even when quiet frames follow it in the same
  // buffer, so the count grows by whole buffers only.
  QuietFrames = quiet ? QuietFrames + Count : 0;
}

bool TEngineTrackMixer::NothingSounds() const {
  // Answered before QuietFrames is looked at, because ReadBuffer returns early in this state and
  // does not count quiet frames.
  if (Track == nullptr || Suspended) return true;
  const TEngineTrack& song = *Track;
  if (song.Playing || song.MixerChannelsUsed > 0 || song.LiveCellWaiting()) return false;
  // At 44100 Hz this is 2000 * 44100 / 1000 = 88200 frames. The lower bound of 1 keeps a rate of 0
  // from making the threshold 0, which would hold at once.
  return QuietFrames >= int64_t{QuietHoldMS} * std::max(SampleRate, 1) / 1000;
}

int32_t TEngineTrackMixer::MixenFuellen(int32_t Position, int64_t TickLeft, int32_t Count, TChannelBuffers& Cursors) {
  TEngineTrack& song = *Track;
  int64_t n = TickLeft;
  // The piece is cut at the end of the buffer; the rest of the tick stays in TickSamplesLeft for
  // the next call.
  if (int64_t{Position} + TickLeft > Count) n = std::max<int64_t>(int64_t{Count} - Position, 0);
  if (n <= 0) return 0;

  // Parameter changes due now reach their plug-ins before the piece; the piece ends where the
  // next one is due.
  while (song.DeltaToNextPluginParameterChangeEvent() <= 0) {
    TEngineModularPluginOperator* op = nullptr;
    int32_t index = 0;
    float value = 0.0f;
    // A popped change whose plug-in is gone is dropped, and the loop goes on with the next one.
    if (!song.PopPluginParameterChangeEvent(op, index, value)) break;
    if (op != nullptr && op->Plugin) op->Plugin->SetParameter(index, value);
  }
  // With 882 frames left of the tick and a change due in 100, this piece is 100 frames and the
  // caller comes back with 782 left.
  n = std::min<int64_t>(n, song.DeltaToNextPluginParameterChangeEvent());
  const int32_t frames = static_cast<int32_t>(n);
  song.SeekPluginParameterChangeEventQueue(frames);

  VoicesRendered = 0;
  // Silent sources keep the tick where the song ended, and the FM chip where it stopped.
  if (!SilentSources) {
    TickSamplesLeft -= frames;
    // The FM output is generated before the graph runs, because the graph fetches it through the
    // hooks during Process.
    GenerateOPL3(frames);
  }
  TEngineModularManager* graph = song.ModularManager.get();
  bool processed = false;
  if (graph != nullptr) {
    processed = graph->Process(frames);
    // A restructure at the start of the pass may have changed the delay of the longest path.
    Latency = graph->MixerLatency;
  }

  // Global volume, delayed with the graph's latency so it meets the audio it belongs to.
  float current = song.GlobalVolumeRampCurrent;
  float step = song.GlobalVolumeRampStep;
  const float target = song.GlobalVolumeRampTarget;
  if (Latency <= 0) {
    for (int32_t i = 0; i < frames; ++i) {
      if (step != 0.0f) current += step;
      GlobalVolumeBuffer[static_cast<size_t>(i)] = current;
    }
  } else {
    // The line only grows, to a power of two above the latency, so that a mask can wrap the
    // position: 1000 frames give 1024 entries and the mask 1023. A new line holds zeros, so the
    // first Latency frames read from it have volume 0.
    if (static_cast<int64_t>(GlobalVolumeDelayLine.size()) <= Latency) {
      const uint64_t length = std::bit_ceil(static_cast<uint64_t>(Latency) + 1);
      GlobalVolumeDelayLine.assign(static_cast<size_t>(length), 0.0f);
      GlobalVolumeDelayPosition = 0;
      GlobalVolumeDelayMask = static_cast<int32_t>(length - 1);
    }
    const int64_t mask = GlobalVolumeDelayMask;
    for (int32_t i = 0; i < frames; ++i) {
      if (step != 0.0f) current += step;
      // A volume is written Latency slots ahead and read when the position arrives there. With a
      // latency of 1000, a mask of 1023 and position 100, it goes to slot 76, which is read 1000
      // frames later. The line has to be longer than the latency, or the write would wrap onto or
      // past the slot being read.
      GlobalVolumeDelayLine[static_cast<size_t>((GlobalVolumeDelayPosition + Latency) & mask)] = current;
      GlobalVolumeBuffer[static_cast<size_t>(i)] = GlobalVolumeDelayLine[static_cast<size_t>(GlobalVolumeDelayPosition & mask)];
      GlobalVolumeDelayPosition = static_cast<int32_t>((GlobalVolumeDelayPosition + 1) & mask);
    }
  }
  if (current != 1.0f && step != 0.0f) {
    if ((step > 0.0f && current > target) || (step < 0.0f && current < target)) {
      current = target;
      step = 0.0f;
    }
  }
  // The ramp state goes back to the song, so the next piece continues the ramp where this one
  // stopped.
  song.GlobalVolumeRampCurrent = current;
  song.GlobalVolumeRampStep = step;
  song.GlobalVolumeRampTarget = target;

  TEngineModularFinalOutOperator* out = graph != nullptr ? graph->FinalOut : nullptr;
  for (size_t k = 0; k < 2; ++k) {
    float* cursor = Cursors[k];
    if (cursor == nullptr) continue;
    // Stays null when the graph did not process or has fewer channels than this side; the frames
    // then keep the zeros that ReadBuffer wrote.
    const float* source = nullptr;
    if (processed && out != nullptr && static_cast<int32_t>(k) < out->Buffers.ChannelCount())
      source = out->Buffers.Channel(static_cast<int32_t>(k));
    if (source != nullptr) {
      for (int32_t i = 0; i < frames; ++i) cursor[i] = source[i] * GlobalVolumeBuffer[static_cast<size_t>(i)];
    }
    // Moves on even when nothing was copied, so that the next piece still lands at its own frames.
    Cursors[k] = cursor + frames;
  }
  return frames;
}

bool TEngineTrackMixer::ReadBufferEx(TEngineTrackInfo* Info) {
  ReadBuffer(static_cast<int32_t>(BufferSamples), Info);
  return true;
}

bool TEngineTrackMixer::ReadBufferSamplesEx(int32_t& Count, TEngineTrackInfo* Info) {
  // Count is a reference, so the caller learns how many frames were really rendered: 10000 asked
  // of an 8192-frame buffer comes back as 8192. ReadBuffer's own clamp changes only its copy.
  Count = std::clamp<int32_t>(Count, 0, static_cast<int32_t>(BufferSamples));
  ReadBuffer(Count, Info);
  return true;
}

bool TEngineTrackMixer::Read(void* Destination, TEngineTrackInfo* Info) {
  // Renders a whole buffer, so Destination needs room for the OutputBufferSize bytes that
  // InitBuffer worked out.
  ReadBuffer(static_cast<int32_t>(BufferSamples), Info);
  DownMix(Destination, static_cast<int32_t>(BufferSamples));
  return true;
}

bool TEngineTrackMixer::ReadSamples(void* Destination, int32_t& Count, TEngineTrackInfo* Info) {
  Count = std::clamp<int32_t>(Count, 0, static_cast<int32_t>(BufferSamples));
  ReadBuffer(Count, Info);
  // Has to follow ReadBuffer with the same clamped Count, since it converts the frames just mixed.
  DownMix(Destination, Count);
  return true;
}

bool TEngineTrackMixer::ReadSamplesEx(int32_t& Count, TEngineTrackInfo* Info) {
  Count = std::clamp<int32_t>(Count, 0, static_cast<int32_t>(BufferSamples));
  ReadBuffer(Count, Info);
  return true;
}
