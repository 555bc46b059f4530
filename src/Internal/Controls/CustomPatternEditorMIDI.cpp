// MIDI-in events in the pattern editor: notes sound at once in a channel and, while recording is
// on, are written at the cursor row with velocity and note delay; a chord spreads over the
// channels chosen for multichannel entry; pitch bends become portamento commands.

#include <algorithm>
#include <cstdlib>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace {

// Turns one incoming MIDI event into sound and, when recording, into a changed pattern cell. A
// note or bend may first start playback; the event then goes to the cursor channel or to the
// active multichannel entries. Each of these keeps the row, pattern and number of its held note,
// which later decides where a chord note fits and which channel a release belongs to. Cells are
// built on a copy, stored through one local helper under the audio lock, and then played.
constexpr int32_t MIDINoteOffStatus = 128;
constexpr int32_t MIDINoteOnStatus = 144;
constexpr int32_t MIDIPitchBendStatus = 224;
constexpr uint16_t MIDIPortamentoDown = 5;
constexpr uint16_t MIDIPortamentoUp = 6;
constexpr uint16_t MIDIModExtendedCommand = 34;
constexpr uint16_t MIDIS3MExtendedCommand = 19;

// The note delay of an event that arrived on a tick after the row's first.
void MIDIRecordDelay(const TEngineTrack& Song, TEnginePatternNote& Cell) {
  const int32_t tick = Globals::SubTrackInfo.Tick;
  // Ticks 1 to 15 fit the low hex digit of the parameter: tick 3 gives 0xD3, tick 15 gives 0xDF.
  // On tick 0 the cell keeps its effect; otherwise the delay replaces it.
  if (!Globals::MIDIInRecordDelay || tick < 1 || tick > 15) return;
  const bool modFamily = Song.TrackType == ettMOD || Song.TrackType == ettXM || Song.TrackType == ettMT2;
  Cell.Effect = modFamily ? MIDIModExtendedCommand : MIDIS3MExtendedCommand;
  Cell.EffectParameter = static_cast<uint16_t>(0xD0 + tick);
}

}  // namespace

// Returns Inherited only when the focused editor's pattern slot is empty. Other events return true
// after the pattern check at the end, even without focus.
bool TCustomPatternEditor::HandleMIDIKey(const CPAL::TKeySym& Key, bool IsFocused, bool Inherited) {
  const int32_t status = Key.MIDIStatus;
  const bool isNote = status == MIDINoteOnStatus || status == MIDINoteOffStatus;
  if (IsFocused) {
    TEnginePattern* pattern = nullptr;
    if (Pattern >= 0 && Pattern < TrackSongPatterns) {
      pattern = Track->Patterns[static_cast<size_t>(Pattern)].get();
      if (pattern == nullptr) return Inherited;
      // A pattern without rows gets 64 before a cell is read from it, under the lock because the
      // song may be playing.
      if (pattern->Rows == 0) {
        Globals::TAudioLockGuard lock;
        pattern->Vergroessern(64, pattern->Channels);
      }
    }
    const bool recording = Globals::MIDIInRecord;
    if ((isNote || status == MIDIPitchBendStatus) && Globals::MIDIInRecordStart != 0 && !Track->Playing) {
      if (isNote) {
        // A note that starts playback forgets earlier bends, so the next recorded bend is measured
        // from 0. A bend that starts playback keeps them.
        BendHits.fill(0);
        BendValues.fill(0);
        ResetMultiChannel();
      }
      if (Globals::MIDIInRecordStart == 1)
        Globals::DoPlayPatternAt();
      else
        Globals::DoPlayAt();
      if (isNote) ResetMultiChannel();
      RecordTracing = true;
    }
    const bool single = !IsMultiChannel();
    const auto takesPart = [&](int32_t c) { return single ? c == Channel : MultiChannels[static_cast<size_t>(c)].Active; };
    const bool templated = TemplateMode != 0 && Clipboard.Usable();
    const int32_t channels = SongChannels();
    // Without recording this does nothing, yet the callers still play the cell. The undo entry
    // comes before the change, so it can hold the old state.
    const auto write = [&](int32_t c, const TEnginePatternNote& cell) {
      if (!recording) return;
      NewUndoEntry();
      Globals::TAudioLockGuard lock;
      pattern->SetzeNote(Row, c, cell);
      Track->Modified = true;
    };
    if (isNote && recording && templated && single) {
      if (status == MIDINoteOnStatus) ClipboardTemplatePaste(Key.MIDINote + 1);
    } else if (isNote && pattern != nullptr) {
      // Pattern notes count from 1 because 0 means an empty cell: MIDI note 60 becomes 61.
      const int32_t number = Key.MIDINote + 1;
      for (int32_t c = 0; c < channels; ++c) {
        if (!takesPart(c)) continue;
        TCustomPatternEditorMultiChannel& held = MultiChannels[static_cast<size_t>(c)];
        TEnginePatternNote cell = pattern->HoleNote(Row, c);
        const bool placedHere = held.Row == Row && held.Pattern == Pattern;
        if (status == MIDINoteOnStatus) {
          // A chord spreads because a channel that took one note is no longer free for the next.
          // With note-off recording it stays taken until its note is released, otherwise only for
          // this row. If no channel is free, the recorded note is dropped.
          const bool free =
              single || (cell.Note == 0 && (Globals::MIDIInRecordNoteOff ? held.Note < 0 : !placedHere));
          if (!free && recording) continue;
          held.Row = Row;
          held.Pattern = Pattern;
          held.Note = number;
          cell.Note = static_cast<uint8_t>(std::clamp<int32_t>(number, 0, UINT8_MAX));
          CheckNote(cell);
          if (Globals::EditorPosition.Instrument != 0) cell.Instrument = static_cast<uint8_t>(Globals::EditorPosition.Instrument);
          if (Globals::MIDIInRecordVelocity) {
            cell.VolumeCommand = evcVolume;
            // Halves 0..127 to the volume range, rounding up: velocity 1 gives 1, 64 gives 32 and
            // 127 gives 64.
            cell.Volume = static_cast<uint8_t>(std::min((Key.MIDIVelocity + 1) / 2, 64));
          }
          MIDIRecordDelay(*Track, cell);
          write(c, cell);
          PlayCell(c, cell);
          break;
        }
        // In single entry a release on the row where the note was placed must not overwrite that
        // note.
        const bool takesOff =
            single ? !placedHere : (held.Note == number && cell.Note == 0 && Globals::MIDIInRecordNoteOff);
        if (!takesOff && recording) {
          // The release is not written, but the channel must still become free for the next chord
          // note.
          if (held.Note == number) held.Note = -1;
          continue;
        }
        held.Row = Row;
        held.Pattern = Pattern;
        held.Note = -1;
        cell.Note = enNoteOff;
        CheckNote(cell);
        MIDIRecordDelay(*Track, cell);
        write(c, cell);
        PlayCell(c, cell);
      }
    } else if (status == MIDIPitchBendStatus) {
      const int32_t bend = Key.MIDIValue();
      if (!recording) {
        if (Channel >= 0 && Channel < static_cast<int32_t>(BendValues.size())) BendValues[static_cast<size_t>(Channel)] = bend;
      } else if (pattern != nullptr) {
        for (int32_t c = 0; c < channels; ++c) {
          const TCustomPatternEditorMultiChannel& held = MultiChannels[static_cast<size_t>(c)];
          if (!takesPart(c) || held.Note < 1 || held.Note > 127) continue;
          TEnginePatternNote cell = pattern->HoleNote(Row, c);
          // A cell that already carries another effect keeps it; an earlier portamento may be
          // replaced.
          if (cell.Effect != 0 && cell.Effect != MIDIPortamentoDown && cell.Effect != MIDIPortamentoUp) continue;
          const int32_t old = BendValues[static_cast<size_t>(c)];
          if (cell.Effect == 0) BendValues[static_cast<size_t>(c)] = bend;
          // With speed 6, depth 64 and a bend change of 4096 the amount is 6 * 64 * 4096 / 16384 =
          // 96, a portamento up. The 64-bit product avoids overflow before the clamp.
          const int64_t scaled =
              static_cast<int64_t>(Track->Speed) * Globals::MIDIInPitchBendDepth * (bend - old) / 16384;
          const int32_t amount = static_cast<int32_t>(std::clamp<int64_t>(scaled, -127, 127));
          if (amount != 0) {
            cell.Effect = amount < 0 ? MIDIPortamentoDown : MIDIPortamentoUp;
            cell.EffectParameter = static_cast<uint16_t>(std::abs(amount));
          }
          write(c, cell);
          PlayCell(c, cell);
        }
      }
    }
  }
  Globals::TAudioLockGuard lock;
  Track->CheckPatterns();
  return true;
}
