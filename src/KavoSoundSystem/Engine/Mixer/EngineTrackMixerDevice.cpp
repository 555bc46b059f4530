/*
 * Passes the calls of the audio devices, the MIDI clock and the export on to one mixer, and
 * through Mixer.Track to the song and its modular manager. The song is looked up again in each
 * call that needs it; without one, the song's part of the call is skipped and the position queries
 * return 0. Read, ReadSamples and ReadDelayTail render a block and leave its frame count in Last,
 * which LastFrames hands out. The other calls set or reset state around those blocks, such as the
 * format, the loop counters, the position and the song-end flags.
 */
#include "Engine/Mixer/EngineTrackMixerDevice.h"

#include <algorithm>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"

TEngineTrackMixerDevice::TEngineTrackMixerDevice(TEngineTrackMixer& Mixer) : Mixer(Mixer) {}

void TEngineTrackMixerDevice::SetOutputFormat(int32_t SampleRate, int32_t Channels, int32_t Bits, bool FloatOutput,
                                              bool SignedOutput) {
  // The limits come before the narrowing casts: 256 channels become 255 here, where a bare cast to
  // uint8_t would wrap to 0. A rate of 0 or below becomes 1.
  Mixer.SampleRate = std::max(SampleRate, 1);
  Mixer.Channels = static_cast<uint8_t>(std::clamp(Channels, 0, 255));
  Mixer.Bits = static_cast<uint8_t>(std::clamp(Bits, 0, 255));
  Mixer.FloatingPoint = FloatOutput;
  Mixer.Signed = SignedOutput;
  // Stays last, so the buffers are set up with all the format fields already at their new values.
  Mixer.InitBuffer();
}

// Negative sizes become 0 before the cast, since -1 would otherwise turn into 4294967295 frames.
void TEngineTrackMixerDevice::SetBufferSize(int32_t Frames) { Mixer.SetBufferSize(static_cast<uint32_t>(std::max(Frames, 0))); }
int32_t TEngineTrackMixerDevice::HoleBufferSamplesGroesse() const { return Mixer.HoleBufferSamplesGroesse(); }
int32_t TEngineTrackMixerDevice::HoleAusgabeBufferGroesse() const { return Mixer.HoleAusgabeBufferGroesse(); }

bool TEngineTrackMixerDevice::ReadSamples(void* Buffer, int32_t& Frames, TEngineTrackInfo* Info) {
  const bool result = Mixer.ReadSamples(Buffer, Frames, Info);
  // Worked out after the render, which gets Frames by reference and can set the song-end fields.
  // With Frames at 512 and the end reached at SongEndSample 200, Last is 200; otherwise it is 512.
  Last = Mixer.SongEndReached ? Mixer.SongEndSample : Frames;
  return result;
}

bool TEngineTrackMixerDevice::Suspended() const { return Mixer.Suspended; }
bool TEngineTrackMixerDevice::HasTrack() const { return Mixer.Track != nullptr; }

void TEngineTrackMixerDevice::Idle() {
  if (Mixer.Track != nullptr && Mixer.Track->ModularManager) Mixer.Track->ModularManager->Idle();
}

bool TEngineTrackMixerDevice::NothingSounds() const { return Mixer.NothingSounds(); }

void TEngineTrackMixerDevice::ResetMIDI() { Mixer.ResetMIDI(); }
uint32_t TEngineTrackMixerDevice::MIDIResetCount() const { return static_cast<uint32_t>(Mixer.MIDIResetCount); }
bool TEngineTrackMixerDevice::RenderedSinceMIDIReset() const { return Mixer.RenderedSinceMIDIReset; }

void TEngineTrackMixerDevice::FlushMIDIOut() {
  if (Mixer.Track != nullptr && Mixer.Track->ModularManager) Mixer.Track->ModularManager->FlushMIDIOut();
}
void TEngineTrackMixerDevice::ResetMIDIOut() {
  if (Mixer.Track != nullptr && Mixer.Track->ModularManager) Mixer.Track->ModularManager->ResetMIDIOut();
}
void TEngineTrackMixerDevice::ProcessMIDIOut(int64_t TimeMS) {
  if (Mixer.Track != nullptr && Mixer.Track->ModularManager) Mixer.Track->ModularManager->ProcessMIDIOut(TimeMS);
}

int32_t TEngineTrackMixerDevice::SampleRate() const { return Mixer.SampleRate; }
int32_t TEngineTrackMixerDevice::Channels() const { return Mixer.Channels; }
int32_t TEngineTrackMixerDevice::Bits() const { return Mixer.Bits; }
bool TEngineTrackMixerDevice::FloatOutput() const { return Mixer.FloatingPoint; }
bool TEngineTrackMixerDevice::Clipping() const { return Mixer.Clipping; }
bool TEngineTrackMixerDevice::Dithering() const { return Mixer.Dithering; }
void TEngineTrackMixerDevice::SetClipping(bool Value) { Mixer.Clipping = Value; }
void TEngineTrackMixerDevice::InitBuffer() { Mixer.InitBuffer(); }

bool TEngineTrackMixerDevice::Read(void* Buffer, TEngineTrackInfo* Info) {
  const bool result = Mixer.Read(Buffer, Info);
  // Read takes no frame count, so a block that does not reach the song's end counts as the mixer's
  // whole buffer.
  Last = Mixer.SongEndReached ? Mixer.SongEndSample : Mixer.HoleBufferSamplesGroesse();
  return result;
}

int32_t TEngineTrackMixerDevice::LastFrames() const { return Last; }
bool TEngineTrackMixerDevice::SongEndReached() const { return Mixer.SongEndReached; }
int64_t TEngineTrackMixerDevice::Latency() const { return Mixer.Latency; }

// Renders on with SilentSources set for just this one call. The song-end flag and sample are saved
// first and put back afterwards, so the tail cannot alter the end that was already found. Last
// takes Frames directly: the restored flag may be true, and SongEndSample then belongs to an
// earlier block.
void TEngineTrackMixerDevice::ReadDelayTail(void* Buffer, int32_t& Frames) {
  const bool ended = Mixer.SongEndReached;
  const int32_t endSample = Mixer.SongEndSample;
  Mixer.SilentSources = true;
  Mixer.ReadSamples(Buffer, Frames, nullptr);
  Mixer.SilentSources = false;
  Mixer.SongEndReached = ended;
  Mixer.SongEndSample = endSample;
  Last = Frames;
}

void TEngineTrackMixerDevice::DropMIDIEvents() {
  // The mixer's own list is emptied even without a song; the lists of the graph and its final
  // output follow only where those exist.
  Mixer.MIDIManager->Events.Clear();
  if (Mixer.Track != nullptr && Mixer.Track->ModularManager) {
    TEngineModularManager& graph = *Mixer.Track->ModularManager;
    if (graph.FinalOut != nullptr) graph.FinalOut->MIDIManager.Events.Clear();
    graph.MIDIManager.Events.Clear();
  }
}

void TEngineTrackMixerDevice::AktualisiereTrackLaenge() {
  if (Mixer.Track != nullptr) Mixer.Track->AktualisiereTrackLaenge();
}
int32_t TEngineTrackMixerDevice::SongLength() const { return Mixer.Track != nullptr ? Mixer.Track->TrackLength : 0; }
// 0 is also a real position, so a caller that must tell the first order from a missing song asks
// HasTrack.
int32_t TEngineTrackMixerDevice::CurrentOrder() const { return Mixer.Track != nullptr ? Mixer.Track->CurrentOrder : 0; }
int32_t TEngineTrackMixerDevice::CurrentRow() const { return Mixer.Track != nullptr ? Mixer.Track->CurrentRow : 0; }
int32_t TEngineTrackMixerDevice::CurrentPattern() const { return Mixer.Track != nullptr ? Mixer.Track->CurrentPattern : 0; }

int32_t TEngineTrackMixerDevice::RowsOfCurrentPattern() const {
  if (Mixer.Track == nullptr) return 0;
  const int32_t pattern = Mixer.Track->CurrentPattern;
  // Checked before the index is used, as the cast to size_t would turn -1 into a huge index. A
  // slot in range can still be empty, and it also counts as 0 rows.
  if (pattern < 0 || pattern >= TrackPatternSlots) return 0;
  const auto& slot = Mixer.Track->Patterns[static_cast<size_t>(pattern)];
  return slot ? slot->Rows : 0;
}

void TEngineTrackMixerDevice::SetOfflineRendering(bool Value) {
  if (Mixer.Track == nullptr) return;
  Mixer.Track->OfflineRendering = Value;
  // A render makes up every plug-in's latency from its first frame: what each reports now, with
  // the render's rate (some report theirs only once they have processed a block); its plug-ins
  // work offline and have finished their loading by its first block.
  if (!Mixer.Track->ModularManager) return;
  // The plug-ins get the rate the mixer has at this moment, so SetOutputFormat has to come before
  // this call. Each true needs a later false to finish the render.
  if (Value)
    Mixer.Track->ModularManager->PreparePluginsForRender(Mixer.SampleRate);
  else
    Mixer.Track->ModularManager->FinishPluginRender();
}
// Kept in this object only; neither the mixer nor the song is told.
void TEngineTrackMixerDevice::SetPreRendering(bool Value) { PreRendering = Value; }

void TEngineTrackMixerDevice::ClearSongEnd() {
  // The end is noted in both the song and the mixer, so both flags are cleared together.
  // SongEndSample may stay, as Last uses it only while SongEndReached is true.
  if (Mixer.Track != nullptr) Mixer.Track->SongEnded = false;
  Mixer.SongEndReached = false;
}

void TEngineTrackMixerDevice::SetLoop(int32_t Count, int32_t Counter) {
  if (Mixer.Track == nullptr) return;
  // RewindAfterPrePass sets both values to 0, so a loop meant for the real pass has to be set
  // after it.
  Mixer.Track->RepeatCount = Count;
  Mixer.Track->RepeatsLeft = Counter;
}

void TEngineTrackMixerDevice::PlayInit() {
  if (Mixer.Track != nullptr) Mixer.Track->PlayInit();
  Mixer.Clear();
}

// Sends the song back to order 0, row 0 with no visits counted. Unlike PlayInit, it calls neither
// the song's PlayInit nor Mixer.Clear, so other state stays as the pre-pass left it.
void TEngineTrackMixerDevice::RewindAfterPrePass() {
  if (Mixer.Track != nullptr) {
    TEngineTrack& song = *Mixer.Track;
    song.NextOrder = 0;
    song.NextRow = 0;
    song.SongEnded = false;
    song.RepeatCount = 0;
    song.RepeatsLeft = 0;
    song.OrderVisits.fill(0);
  }
  Mixer.RenderedSamples = 0;
  Mixer.SongEndReached = false;
}

void TEngineTrackMixerDevice::StartAtRow() {
  if (Mixer.Track == nullptr) return;
  // Both counters, so the next tick starts a row whichever way the song counts its ticks.
  Mixer.Track->TickCounter = Mixer.Track->Speed;
  // Uses the Speed of this moment: at Speed 6 both counters become 6, and a later change of Speed
  // does not move them.
  Mixer.Track->RowTick = Mixer.Track->Speed;
}
