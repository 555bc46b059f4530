#pragma once
// What the audio devices, the MIDI output clock and the WAV export need of the song's renderer:
// the narrow face of TEngineTrackMixer (and, for the export, of the song it renders). The song's
// mixer is reached through an adapter that implements this; tests drive the devices and the
// export with deterministic sources of their own.

#include <cstdint>

#include "Engine/Devices/EngineTrackInfo.h"

class TEngineSoundMixer {
public:
  virtual ~TEngineSoundMixer() = default;

  // Output format: rate, channels (1 or 2), bits (8, 16, 24, 32), float and signed flags.
  virtual void SetOutputFormat(int32_t SampleRate, int32_t Channels, int32_t Bits, bool FloatOutput,
                               bool SignedOutput) = 0;
  // Frames per buffer; reallocates the buffers for the current format.
  virtual void SetBufferSize(int32_t Frames) = 0;
  virtual int32_t HoleBufferSamplesGroesse() const = 0;
  // Bytes one buffer of frames takes in the output format.
  virtual int32_t HoleAusgabeBufferGroesse() const = 0;
  // Renders Frames frames (lowered to the buffer size) into Buffer in the output format and fills
  // Info; false asks the caller to call again.
  virtual bool ReadSamples(void* Buffer, int32_t& Frames, TEngineTrackInfo* Info) = 0;

  // The hold flag: set while the song is replaced or exported; the mixer renders silence then.
  virtual bool Suspended() const = 0;
  // Whether a song is attached, and the idle work of its routing graph.
  virtual bool HasTrack() const = 0;
  virtual void Idle() = 0;
  // True when a buffer rendered now would be silence and nothing waits to sound, so that the
  // device may stop rendering (asked under the audio lock). A mixer that cannot tell says false.
  virtual bool NothingSounds() const { return false; }

  // MIDI clock: counter := 0, rendered flag := false, generation + 1.
  virtual void ResetMIDI() = 0;
  virtual uint32_t MIDIResetCount() const = 0;
  virtual bool RenderedSinceMIDIReset() const = 0;

  // The song graph's MIDI outputs: drop queued events, reset the devices (all notes off), and
  // send every queued event due at or before TimeMS.
  virtual void FlushMIDIOut() = 0;
  virtual void ResetMIDIOut() = 0;
  virtual void ProcessMIDIOut(int64_t TimeMS) = 0;
};

// What the WAV export needs beyond the device's face: the settings it switches and restores, and
// the song's offline rendering controls.
class TEngineExportMixer : public TEngineSoundMixer {
public:
  virtual int32_t SampleRate() const = 0;
  virtual int32_t Channels() const = 0;
  virtual int32_t Bits() const = 0;
  virtual bool FloatOutput() const = 0;
  virtual bool Clipping() const = 0;
  virtual bool Dithering() const = 0;
  virtual void SetClipping(bool Value) = 0;
  // Re-allocates the buffers for the current format (the mixer's InitBuffer).
  virtual void InitBuffer() = 0;
  // Renders one whole buffer; false asks the caller to call again.
  virtual bool Read(void* Buffer, TEngineTrackInfo* Info) = 0;
  // Frames the last call rendered (fewer than the buffer at the end of the song).
  virtual int32_t LastFrames() const = 0;
  virtual bool SongEndReached() const = 0;
  virtual int64_t Latency() const = 0;
  // Past the song's end: renders Frames frames as Read does, with no tick run and the song's voices
  // and FM chip silent, so that what the graph's delay still holds (the song's last frames on
  // their way through a plug-in path) comes out. The song's end stays reached.
  virtual void ReadDelayTail(void* Buffer, int32_t& Frames) = 0;
  virtual void DropMIDIEvents() = 0;

  // The song: length (orders) after AktualisiereTrackLaenge, the playing position for progress.
  virtual void AktualisiereTrackLaenge() = 0;
  virtual int32_t SongLength() const = 0;
  virtual int32_t CurrentOrder() const = 0;
  virtual int32_t CurrentRow() const = 0;
  virtual int32_t CurrentPattern() const = 0;
  virtual int32_t RowsOfCurrentPattern() const = 0;
  virtual void SetOfflineRendering(bool Value) = 0;
  virtual void SetPreRendering(bool Value) = 0;
  // Clears the song's end-of-song marker and the mixer's end flag.
  virtual void ClearSongEnd() = 0;
  virtual void SetLoop(int32_t Count, int32_t Counter) = 0;
  virtual void PlayInit() = 0;
  // After the silent run: next position order 0 row 0; end marker, loop count and counter and
  // per-order visit counts cleared; the mixer's sample counter 0 and its end flag cleared.
  virtual void RewindAfterPrePass() = 0;
  // The song's tick counter within the row := its speed, so the next tick starts a row.
  virtual void StartAtRow() = 0;
};
