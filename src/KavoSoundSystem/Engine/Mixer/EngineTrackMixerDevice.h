/*
 * Declares an adapter that answers the export interface from a mixer it refers to. Its own state
 * is small: the frame count of the last rendered block and a pre-rendering flag. Everything else
 * is read from or written to the mixer and its song at the time of the call, so changes made there
 * directly show up here at once.
 */
#pragma once
// The song's mixer behind the narrow faces the audio devices, the MIDI output clock and the WAV
// export use (TEngineSoundMixer, TEngineExportMixer). Holds neither the mixer nor the song.

#include "Engine/Devices/EngineSoundMixer.h"

class TEngineTrack;
// A declaration is enough for the reference member, so users of this header do not pull in the
// mixer's own.
class TEngineTrackMixer;

class TEngineTrackMixerDevice final : public TEngineExportMixer {
public:
  explicit TEngineTrackMixerDevice(TEngineTrackMixer& Mixer);

  void SetOutputFormat(int32_t SampleRate, int32_t Channels, int32_t Bits, bool FloatOutput,
                       bool SignedOutput) override;
  void SetBufferSize(int32_t Frames) override;
  int32_t HoleBufferSamplesGroesse() const override;
  int32_t HoleAusgabeBufferGroesse() const override;
  bool ReadSamples(void* Buffer, int32_t& Frames, TEngineTrackInfo* Info) override;
  bool Suspended() const override;
  bool HasTrack() const override;
  void Idle() override;
  bool NothingSounds() const override;
  void ResetMIDI() override;
  uint32_t MIDIResetCount() const override;
  bool RenderedSinceMIDIReset() const override;
  void FlushMIDIOut() override;
  void ResetMIDIOut() override;
  void ProcessMIDIOut(int64_t TimeMS) override;

  int32_t SampleRate() const override;
  int32_t Channels() const override;
  int32_t Bits() const override;
  bool FloatOutput() const override;
  bool Clipping() const override;
  bool Dithering() const override;
  void SetClipping(bool Value) override;
  void InitBuffer() override;
  bool Read(void* Buffer, TEngineTrackInfo* Info) override;
  // Each further render overwrites this count, so it is asked for before the next block.
  int32_t LastFrames() const override;
  bool SongEndReached() const override;
  int64_t Latency() const override;
  void ReadDelayTail(void* Buffer, int32_t& Frames) override;
  void DropMIDIEvents() override;
  void AktualisiereTrackLaenge() override;
  int32_t SongLength() const override;
  int32_t CurrentOrder() const override;
  int32_t CurrentRow() const override;
  int32_t CurrentPattern() const override;
  int32_t RowsOfCurrentPattern() const override;
  void SetOfflineRendering(bool Value) override;
  void SetPreRendering(bool Value) override;
  void ClearSongEnd() override;
  void SetLoop(int32_t Count, int32_t Counter) override;
  void PlayInit() override;
  void RewindAfterPrePass() override;
  void StartAtRow() override;

  bool PreRendering = false;

private:
  // Bound once by the constructor and never changed to another mixer, which therefore has to
  // outlive this object.
  TEngineTrackMixer& Mixer;
  // Stays 0 until a block has been rendered.
  int32_t Last = 0;
};
