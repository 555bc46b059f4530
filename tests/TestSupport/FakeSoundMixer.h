/*
 * ReadSamples does the rendering: it clamps the block, takes the snapshot, fills the buffer and
 * then advances the counters. Read puts the export's song on top of it by cutting blocks at
 * SongFrames and counting SongDone. Stream positions run on from block to block, so a lost or
 * repeated block shows as a jump in the data. Render progress lives in atomics that other threads
 * can poll, while the event queue and its log are guarded by MIDILock.
 */
#pragma once
// A deterministic renderer for the audio device, the MIDI clock and the WAV export tests: it
// writes a numbered byte stream (byte j of the output is 1 + j mod 251, never 0) or, for the
// export, float samples from a signal function; it keeps one display snapshot per buffer in the
// caller's track information record, like the song's mixer does, and MIDI counters that other
// threads may read.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Devices/EngineSoundMixer.h"

class TFakeSoundMixer : public TEngineExportMixer {
public:
  // Byte j of the stream the device plays.
  static uint8_t StreamByte(int64_t j) { return static_cast<uint8_t>(1 + j % 251); }

  void SetOutputFormat(int32_t Rate, int32_t Ch, int32_t B, bool F, bool S) override {
    Rate_ = Rate, Channels_ = Ch, Bits_ = B, Float_ = F, Signed_ = S;
    FormatCalls++;
  }
  void SetBufferSize(int32_t Frames) override { BufferSamples = Frames; }
  int32_t HoleBufferSamplesGroesse() const override { return BufferSamples; }
  int32_t HoleAusgabeBufferGroesse() const override { return BufferSamples * Channels_ * (Bits_ / 8); }

  bool ReadSamples(void* Buffer, int32_t& Frames, TEngineTrackInfo* Info) override {
    // Frames goes in as the wish and comes back as the granted count, cut down even when
    // NeverReady then refuses.
    Frames = std::min(Frames, BufferSamples);
    if (NeverReady) return false;
    // Must precede the counter updates: the snapshot carries the count at the block's start, 0 for
    // the first block and 8192 for the second at the default size.
    if (Info != nullptr) Snapshot(*Info, Frames);
    auto* out = static_cast<uint8_t*>(Buffer);
    if (Signal) {
      auto* floats = static_cast<float*>(Buffer);
      // Writes 4-byte floats whatever Bits_ says, so the buffer needs room for them. The index is
      // interleaved: in stereo, frame 10 starts at 20.
      for (int32_t i = 0; i < Frames * Channels_; ++i) floats[i] = Signal(SamplesDone + i);
    } else {
      const int64_t bytes = int64_t{Frames} * Channels_ * (Bits_ / 8);
      for (int64_t i = 0; i < bytes; ++i) out[i] = StreamByte(BytesDone + i);
      BytesDone += bytes;
    }
    SamplesDone += int64_t{Frames} * Channels_;
    // Counts frames, unlike SamplesDone: a stereo block of 8192 adds 8192 here and 16384 there.
    RenderedSamples.fetch_add(Frames);
    Rendered.store(true);
    Chunks.fetch_add(1);
    return true;
  }

  bool Suspended() const override { return false; }
  bool HasTrack() const override { return true; }
  void Idle() override {}
  bool NothingSounds() const override { return Quiet.load(); }

  void ResetMIDI() override {
    std::lock_guard<std::mutex> guard(MIDILock);
    RenderedSamples.store(0);
    Rendered.store(false);
    // Raised last, so a thread that sees the new number cannot still read the count from before
    // the reset.
    Generation.fetch_add(1);
  }
  uint32_t MIDIResetCount() const override { return Generation.load(); }
  bool RenderedSinceMIDIReset() const override { return Rendered.load(); }

  void FlushMIDIOut() override {
    std::lock_guard<std::mutex> guard(MIDILock);
    Queued.clear();
    Flushes++;
  }
  void ResetMIDIOut() override {
    std::lock_guard<std::mutex> guard(MIDILock);
    DeviceResets++;
  }
  void ProcessMIDIOut(int64_t TimeMS) override {
    std::lock_guard<std::mutex> guard(MIDILock);
    LastProcessTime = TimeMS;
    // An event due exactly now is released too: with 10, 20 and 30 queued, time 20 releases 10 and
    // 20. QueueEvent's sorting lets the loop stop at the first later one.
    while (!Queued.empty() && Queued.front() <= TimeMS) {
      Released.push_back(Queued.front());
      Queued.erase(Queued.begin());
    }
  }
  void QueueEvent(int64_t TimeMS) {
    std::lock_guard<std::mutex> guard(MIDILock);
    Queued.push_back(TimeMS);
    std::sort(Queued.begin(), Queued.end());
  }
  std::vector<int64_t> ReleasedEvents() {
    std::lock_guard<std::mutex> guard(MIDILock);
    return Released;
  }

  // The export's face.
  int32_t SampleRate() const override { return Rate_; }
  int32_t Channels() const override { return Channels_; }
  int32_t Bits() const override { return Bits_; }
  bool FloatOutput() const override { return Float_; }
  bool Clipping() const override { return Clipping_; }
  bool Dithering() const override { return false; }
  void SetClipping(bool Value) override { Clipping_ = Value; }
  void InitBuffer() override {}
  bool Read(void* Buffer, TEngineTrackInfo* Info) override {
    // A song of 10000 frames gives blocks of 8192, 1808 and then 0. The minimum is taken in 64
    // bits before narrowing.
    int32_t frames = static_cast<int32_t>(std::min<int64_t>(BufferSamples, SongFrames - SongDone));
    frames = std::max(frames, 0);
    ReadSamples(Buffer, frames, Info);
    Last = frames;
    SongDone += frames;
    return true;
  }
  int32_t LastFrames() const override { return Last; }
  bool SongEndReached() const override { return SongDone >= SongFrames; }
  int64_t Latency() const override { return 0; }
  // Without a delay there is nothing past the song's end: silence.
  void ReadDelayTail(void* Buffer, int32_t& Frames) override {
    Frames = std::clamp(Frames, 0, BufferSamples);
    std::fill_n(static_cast<float*>(Buffer), static_cast<size_t>(Frames) * Channels_, 0.0f);
    Last = Frames;
  }
  void DropMIDIEvents() override {}
  void AktualisiereTrackLaenge() override {}
  int32_t SongLength() const override { return 1; }
  int32_t CurrentOrder() const override { return 0; }
  int32_t CurrentRow() const override { return 0; }
  int32_t CurrentPattern() const override { return 0; }
  int32_t RowsOfCurrentPattern() const override { return 64; }
  void SetOfflineRendering(bool Value) override { Offline = Value; }
  void SetPreRendering(bool) override {}
  void ClearSongEnd() override {}
  void SetLoop(int32_t Count, int32_t) override { LoopCount = Count; }
  // BytesDone is left alone, so a restart rewinds Signal but not the numbered byte stream.
  void PlayInit() override { SongDone = 0; SamplesDone = 0; }
  void RewindAfterPrePass() override { SongDone = 0; SamplesDone = 0; }
  void StartAtRow() override {}

  int32_t Rate_ = 44100, Channels_ = 2, Bits_ = 16;
  bool Float_ = false, Signed_ = true, Clipping_ = true, Offline = false;
  int32_t BufferSamples = 8192;
  int32_t FormatCalls = 0;
  bool NeverReady = false;
  std::function<float(int64_t)> Signal;  // sample index (interleaved) -> value
  int64_t SongFrames = 0, SongDone = 0;
  int32_t Last = 0;
  int32_t LoopCount = -1;
  int64_t BytesDone = 0, SamplesDone = 0;
  std::atomic<int64_t> RenderedSamples{0};
  std::atomic<bool> Rendered{false};
  std::atomic<uint32_t> Generation{1};
  std::atomic<int64_t> Chunks{0};
  std::atomic<bool> Quiet{false};  // what NothingSounds answers
  int32_t Flushes = 0, DeviceResets = 0;
  int64_t LastProcessTime = -1;

private:
  // One snapshot per buffer, kept in the record the caller passes back (reused with it).
  void Snapshot(TEngineTrackInfo& Info, int32_t) {
    // A record without a block gets one owned by the mixer, which must therefore outlive the
    // record's use; the pointer stays valid as Blocks grows, because the vector holds pointers.
    if (Info.SubTrackInfo == nullptr) {
      Blocks.push_back(std::make_unique<TEngineSubTrackInfo>());
      Info.SubTrackInfo = Blocks.back().get();
    }
    TEngineSubTrackInfo& block = *Info.SubTrackInfo;
    block.BufferPosition = 0;
    block.NextInBuffer = nullptr;
    block.RenderedSamples = RenderedSamples.load();
    block.MIDIResetCount = Generation.load();
    block.Playing = true;
    // Holds the number of blocks rendered before this one, modulo 256.
    block.Row = static_cast<uint8_t>(Chunks.load());
    Info.Playing = true;
  }

  std::mutex MIDILock;
  std::vector<int64_t> Queued, Released;
  std::vector<std::unique_ptr<TEngineSubTrackInfo>> Blocks;
};
