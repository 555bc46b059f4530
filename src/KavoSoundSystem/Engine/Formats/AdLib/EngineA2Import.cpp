// AdLib Tracker II instruments, macros, tables and pattern events in engine form.

#include "Engine/Formats/AdLib/EngineA2Import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"

namespace {

// AdLib Tracker II command numbers the pattern import treats specially.
enum : int32_t {
  A2cmdPositionJump = 11,
  A2cmdSetVolume = 12,
  A2cmdPatternBreak = 13,
  A2cmdTempo = 14,
  A2cmdExtended = 35,
  A2cmdExtended2 = 36,
  A2cmdMacroTable = 38,
  A2cmdMacroTable2 = 39,
  A2cmdSetVolume2 = 40,
};

// The two commands that move the play position. Both importers keep at most one of them per row,
// so a command added here also becomes subject to that choice.
bool IsFlowCommand(int32_t c) { return c == A2cmdPositionJump || c == A2cmdPatternBreak; }

// Creates the instrument on first use and otherwise returns the existing one, so
// A2ImportInstrument and A2ImportMacro can fill the same slot in either order. The index isn't
// checked here; both callers limit it to 1..A2HighestSlot first.
TEngineInstrument& A2Slot(TEngineTrack& song, int32_t index) {
  auto& slot = song.Instruments[size_t(index)];
  if (!slot) slot = std::make_unique<TEngineInstrument>(index);
  return *slot;
}

// Overwrites whatever effect the cell held. The constant true lets the mapping functions return
// the call directly, where false means that the column cannot hold the command.
bool SetEffect(TEnginePatternNote& cell, int32_t effect, int32_t parameter) {
  cell.Effect = uint16_t(effect);
  cell.EffectParameter = uint16_t(parameter);
  return true;
}

// The value is cut to 8 bits, so callers must pack their parameters into 0..255.
bool SetVolume(TEnginePatternNote& cell, int32_t command, int32_t value) {
  cell.VolumeCommand = uint16_t(command);
  cell.Volume = uint8_t(value);
  return true;
}

// Effect 218 with an operator selector s and its value.
bool Operator(TEnginePatternNote& cell, int32_t selector, int32_t value) {
  // The selector fills the high byte and the value the low one: selector 3 with value 5 gives
  // 0x305. A value above 255 would run into the selector.
  return SetEffect(cell, eeOPL3Operator, value + selector * 256);
}

// Command 35: x is the high nibble of its parameter and picks the sub-command, y is the low
// nibble. A false result leaves the cell untouched.
bool MapExtended(int32_t x, int32_t y, TEnginePatternNote& cell) {
  switch (x) {
    case 0: return SetEffect(cell, eeOPL3Depth, y != 0 ? 3 : 2);
    case 1: return SetEffect(cell, eeOPL3Depth, y != 0 ? 3 : 1);
    // Sub-commands 2..5 become selectors 3..6, and 6..9 become 19..22. Parameter 0x27 thus gives
    // selector 3 with value 7, and 0x67 gives selector 19 with value 7.
    case 2: case 3: case 4: case 5: return Operator(cell, x + 1, y);
    case 6: case 7: case 8: case 9: return Operator(cell, x + 13, y);
    case 10: return Operator(cell, 8, y & 7);
    // The importers take this sub-command out beforehand and put it in the cell's panning field
    // through A2PanningColumn, which uses a 0..127 scale instead of the 0..255 scale here.
    case 11: return SetEffect(cell, eePanning, y == 1 ? 0 : y == 2 ? 255 : 128);
    case 12: case 13: return SetEffect(cell, eeOPL3Extended, 0xB0 + y);
    case 14:
      // Each pair of y values is an off/on switch held in its lowest bit: 0 and 1 set the release
      // loop, 2 and 3 the portamento option.
      if (y <= 1) return SetEffect(cell, eeOPL3MacroReleaseLoop, y & 1);
      if (y <= 3) return SetEffect(cell, eeOPL3PortamentoForcesKey, y & 1);
      if (y == 4) return SetEffect(cell, eeOPL3RestartEnvelopes, 0);
      return false;
    default:
      // x is a nibble, so this is sub-command 15 with y as a further selector. For the volume
      // slide operators, y of 6, 7 and 8 give 2, 1 and 0; the value 3 is set only by
      // A2ImportPatterns, when 6 and 7 stand in the same event.
      switch (y) {
        case 0: return SetEffect(cell, eeOPL3ReleaseSound, 0);
        case 1: return SetEffect(cell, eeOPL3ResetVolume, 0);
        case 2: return SetEffect(cell, eeOPL3VolumeLock, 1);
        case 3: return SetEffect(cell, eeOPL3VolumeLock, 0);
        case 4: return SetEffect(cell, eeOPL3PeakLock, 1);
        case 5: return SetEffect(cell, eeOPL3PeakLock, 0);
        case 6: return SetEffect(cell, eeOPL3VolumeSlideOperators, 2);
        case 7: return SetEffect(cell, eeOPL3VolumeSlideOperators, 1);
        case 8: return SetEffect(cell, eeOPL3VolumeSlideOperators, 0);
        case 9: return SetEffect(cell, eeOPL3PanningLock, 1);
        case 10: return SetEffect(cell, eeOPL3PanningLock, 0);
        case 11: return SetEffect(cell, eeOPL3VibratoOff, 0);
        case 15: return SetEffect(cell, eeOPL3NoMacroRestart, 0);
        default: return false;
      }
  }
}

// Command 36, split into nibbles like command 35. Each value of x has a translation, so this never
// returns false.
bool MapExtended2(int32_t x, int32_t y, TEnginePatternNote& cell) {
  switch (x) {
    case 0: return SetEffect(cell, eeOPL3Extended, 0x60 + y);
    case 1: return SetEffect(cell, eeOPL3Extended, 0xE0 + y);
    case 2: return SetEffect(cell, eeOPL3Extended, 0xD0 + y);
    case 3: return SetEffect(cell, eeOPL3Extended, 0xC0 + y);
    case 4: return SetEffect(cell, eeOPL3FineTune, y);
    // Bit 0x100 separates this direction from the one above. The volume column has only 8 bits and
    // uses an offset of 16 for the same distinction.
    case 5: return SetEffect(cell, eeOPL3FineTune, 0x100 + y);
    // The nibble position gives the slide's direction, and a 15 in the other nibble marks the
    // variants below. With y = 3 the four forms are 0x30, 0x03, 0x3F and 0xF3.
    case 6: return SetEffect(cell, eeGlobalVolumeSlide, y * 16);
    case 7: return SetEffect(cell, eeGlobalVolumeSlide, y);
    case 8: case 10: return SetEffect(cell, eeGlobalVolumeSlide, y * 16 + 15);
    case 9: case 11: return SetEffect(cell, eeGlobalVolumeSlide, 0xF0 + y);
    case 12: return SetEffect(cell, eeOPL3VolumeSlide, 0x100 + y * 16);
    case 13: return SetEffect(cell, eeOPL3VolumeSlide, 0x100 + y);
    case 14: return SetEffect(cell, eePortamentoUp, 0xE0 + y);
    default: return SetEffect(cell, eePortamentoDown, 0xE0 + y);
  }
}

// Translates one command for the effect column. True means the command is dealt with, not that the
// effect column was written: command 23 may write nothing, and 24 and 25 also use the volume
// column.
bool MapEffectColumn(int32_t c, int32_t p, TEnginePatternNote& cell) {
  const int32_t x = p >> 4, y = p & 15;
  switch (c) {
    case 0: return SetEffect(cell, eeOPL3Arpeggio, p);
    // Commands 1, 2, 7 and 8 share one effect and differ in the high byte, which is 0, 1, 2 or 3.
    // The low byte keeps the whole parameter.
    case 1: return SetEffect(cell, eeOPL3FrequencySlide, p);
    case 2: return SetEffect(cell, eeOPL3FrequencySlide, 0x100 + p);
    case 3: return SetEffect(cell, eeOPL3TonePortamento, p);
    case 4: return SetEffect(cell, eeOPL3Vibrato, p);
    case 5: return SetEffect(cell, eeOPL3TonePortamentoVolumeSlide, p);
    case 6: return SetEffect(cell, eeOPL3VibratoVolumeSlide, p);
    case 7: return SetEffect(cell, eeOPL3FrequencySlide, 0x200 + p);
    case 8: return SetEffect(cell, eeOPL3FrequencySlide, 0x300 + p);
    // Turns a level where 63 is loudest into an attenuation where 0 is loudest: 63 becomes 0 and
    // 10 becomes 53. The upper two parameter bits are ignored.
    case 9: return SetEffect(cell, eeOPL3ModulatorLevel, 63 - (p & 63));
    case 10: return SetEffect(cell, eeOPL3VolumeSlide, p);
    case A2cmdPositionJump: return SetEffect(cell, eePatternJump, p);
    // 63 is the loudest value of the source and becomes 64 here, as does anything above it; lower
    // values stay as they are. The volume column stops at 63 instead.
    case A2cmdSetVolume: case A2cmdSetVolume2: return SetEffect(cell, eeVolume, p < 63 ? p : 64);
    case A2cmdPatternBreak: return SetEffect(cell, eePatternBreak, p);
    // The tempo is the timer's rate in hertz, 2.5 BPM of ours each; an odd tempo's half goes on
    // the row as a fractional BPM (PlaceRowTempo).
    case A2cmdTempo: return SetEffect(cell, eeBPM, p * 5 / 2);
    case 15: return SetEffect(cell, eeSpeed, p);
    // Bit 0x100 marks the second form of an effect that commands 5, 6 and 10 use without it; 17
    // and 20 below work the same way.
    case 16: return SetEffect(cell, eeOPL3TonePortamentoVolumeSlide, 0x100 + p);
    case 17: return SetEffect(cell, eeOPL3VibratoVolumeSlide, 0x100 + p);
    case 18: return SetEffect(cell, eeOPL3CarrierLevel, 63 - (p & 63));
    case 19:
      // Each nibble is a waveform for one operator, and a nibble of 8 or more leaves that operator
      // alone. 0x23 sets both through selector 39, 0x2F only the first with selector 23 and value
      // 2, 0xF3 only the other with selector 7 and value 3. 0xFF sets neither and is refused.
      if (x < 8 && y < 8) return Operator(cell, 39, p);
      if (x < 8) return Operator(cell, 23, x);
      if (y < 8) return Operator(cell, 7, y);
      return false;
    case 20: return SetEffect(cell, eeOPL3VolumeSlide, 0x100 + p);
    case 21: return SetEffect(cell, eeOPL3Retrig, p);
    case 22: return SetEffect(cell, eeOPL3Tremolo, p);
    case 23:
      // A tremor with an empty half is no tremor; the command still counts as translated.
      if (x != 0 && y != 0) SetEffect(cell, eeOPL3Tremor, p);
      return true;
    case 24: case 25:
      // Arpeggio continuation with a volume slide: the slide goes to the volume column.
      SetEffect(cell, eeOPL3Arpeggio, 0);
      // An occupied volume column is kept and the slide is lost. A nonzero high nibble wins, so
      // 0x35 slides up by 3 and its 5 is ignored.
      if (cell.VolumeCommand == evcNone) {
        if (x != 0) SetVolume(cell, c == 24 ? evcOPL3VolumeSlideUp : evcOPL3FineVolumeUp, x);
        else SetVolume(cell, c == 24 ? evcOPL3VolumeSlideDown : evcOPL3FineVolumeDown, y);
      }
      return true;
    case 26: return SetEffect(cell, eeOPL3MultiRetrig, p);
    case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 34: {
      // The eight commands are the combinations of three flags added above the parameter byte.
      // Command 30 is fine and down, so parameter 0x12 gives 0x12 + 0x100 + 0x200 = 0x312; command
      // 34 adds 0x400 as well.
      const bool fine = c == 28 || c == 30 || c == 32 || c == 34;
      const bool down = c == 29 || c == 30 || c == 33 || c == 34;
      const bool portamento = c >= 31;
      return SetEffect(cell, eeOPL3FrequencySlideVolumeSlide,
                       p + (fine ? 0x100 : 0) + (down ? 0x200 : 0) + (portamento ? 0x400 : 0));
    }
    case A2cmdExtended: return MapExtended(x, y, cell);
    case A2cmdExtended2: return MapExtended2(x, y, cell);
    case 37: return SetEffect(cell, eeGlobalVolume, p);
    case A2cmdMacroTable: return SetEffect(cell, eeOPL3MacroTable, p);
    case A2cmdMacroTable2: return SetEffect(cell, eeOPL3MacroTable, 0x100 + p);
    case 41: {
      int32_t value = 0;
      // The helper splits the parameter into a selector, which it returns, and a value. A negative
      // selector means there is no such operator setting, and the cell then stays unchanged.
      const int32_t selector = OPL3OperatorSelector(p, value);
      return selector >= 0 && Operator(cell, selector, value);
    }
    case 42: return SetEffect(cell, eeOPL3ExtraFineArpeggio, p);
    case 43: return SetEffect(cell, eeOPL3ExtraFineVibrato, p);
    case 44: return SetEffect(cell, eeOPL3ExtraFineTremolo, p);
    case 45: return SetEffect(cell, eeOPL3VibratoTremoloShape, p);
    // Commands 46 and 47 read only the low nibble: parameter 5 gives 0x50 for the first and 0x05
    // for the second.
    case 46: return SetEffect(cell, eeGlobalVolumeSlide, y * 16);
    case 47: return SetEffect(cell, eeGlobalVolumeSlide, y);
    default: return false;
  }
}

// Translates one command for the volume column, which holds fewer commands than the effect column.
// The result must be exact and the cell untouched on false, because callers use it to try whether
// a command fits before choosing a column.
bool MapVolumeColumn(int32_t c, int32_t p, TEnginePatternNote& cell) {
  const int32_t x = p >> 4, y = p & 15;
  switch (c) {
    case 0: return p != 0 && SetVolume(cell, evcOPL3Arpeggio, p);
    case 1: case 2: case 7: case 8: {
      // Slides below 64 share one volume command, with the direction in bit 64 and fineness in bit
      // 128: command 8 with 5 gives 5 + 64 + 128 = 197. From 64 on those bits are taken by the
      // amount, so each of the four slides has its own command. These are reached by adding 0..3
      // to evcOPL3WideSlideUp, so the four must stay consecutive and in this order.
      if (p >= 64) {
        const int32_t wide = c == 1 ? 0 : c == 2 ? 1 : c == 7 ? 2 : 3;
        return SetVolume(cell, evcOPL3WideSlideUp + wide, p);
      }
      const int32_t down = c == 2 || c == 8 ? 64 : 0, fine = c == 7 || c == 8 ? 128 : 0;
      return SetVolume(cell, evcOPL3FrequencySlide, (p & 63) + down + fine);
    }
    case 3: return SetVolume(cell, evcOPL3TonePortamento, p);
    // Vibrato fits here only beside an effect that is already in the cell. PlaceRowTempo clears
    // the effect before it tries a move, so a vibrato is never moved out of its effect column.
    case 4: return cell.Effect != 0 && p != 0 && SetVolume(cell, evcOPL3Vibrato, p);
    case 9: return SetVolume(cell, evcOPL3ModulatorLevel, p & 63);
    // Only one direction can be kept: 0x35 slides up by 3, 0x05 slides down by 5, and 0 becomes a
    // slide down by 0.
    case 10: return x == 0 ? SetVolume(cell, evcOPL3VolumeSlideDown, y) : SetVolume(cell, evcOPL3VolumeSlideUp, x);
    case A2cmdPositionJump: return SetVolume(cell, evcPatternJump, p);
    case A2cmdSetVolume: case A2cmdSetVolume2: return SetVolume(cell, evcVolume, p < 63 ? p : 63);
    case A2cmdPatternBreak: return SetVolume(cell, evcPatternBreak, p);
    case A2cmdTempo: return false;  // the row's tempo goes on an effect column (PlaceRowTempo)
    case 15: return SetVolume(cell, evcSpeed, p);
    case 18: return SetVolume(cell, evcOPL3CarrierLevel, p & 63);
    case 19: return (x < 8 || y < 8) && SetVolume(cell, evcOPL3OperatorWaveform, p);
    case 20: return x == 0 ? SetVolume(cell, evcOPL3FineVolumeDown, y) : SetVolume(cell, evcOPL3FineVolumeUp, x);
    case A2cmdExtended:
      // The sub-command is rebased to 0 so that both nibbles fit in a byte: 0x47 gives (4 - 2) *
      // 16 + 7 = 39.
      if (x >= 2 && x <= 9) return SetVolume(cell, evcOPL3OperatorADSR, (x - 2) * 16 + y);
      // One volume command serves both sub-command groups: group 15 is stored as 16 + y and group
      // 14 as y. 0xF6 thus gives 22 and 0xE2 gives 2. The y values not listed are refused, so they
      // need the effect column.
      if (x == 15 && (y == 0 || (y >= 4 && y <= 10) || y == 15)) return SetVolume(cell, evcOPL3SmallCommand, 16 + y);
      if (x == 14 && y < 4) return SetVolume(cell, evcOPL3SmallCommand, y);
      return false;
    case A2cmdExtended2:
      if (x == 3) return SetVolume(cell, evcOPL3NoteCut, y);
      if (x == 4) return SetVolume(cell, evcOPL3FineTune, y);
      if (x == 5) return SetVolume(cell, evcOPL3FineTune, 16 + y);
      return false;
    case 37: return SetVolume(cell, evcGlobalVolume, p);
    case 41: {
      int32_t value = 0;
      // The selector only decides whether the parameter is valid; the cell stores the parameter
      // itself, still undivided.
      return OPL3OperatorSelector(p, value) >= 0 && SetVolume(cell, evcOPL3OperatorRegister, p);
    }
    default: return false;
  }
}

// Commands whose companion in the other slot makes a pitch command prefer the volume column.
bool PitchCompanion(int32_t c2) {
  switch (c2) {
    case 4: case 6: case 21: case 22: case 26: case 43: case 44: return true;
    default: return false;
  }
}

// Whether command 1 may go to the volume column at all, given command 2.
bool VolumeColumnCandidate(int32_t c1, int32_t p1, int32_t c2) {
  const int32_t x = p1 >> 4, y = p1 & 15;
  switch (c1) {
    case 9: case 10: case A2cmdSetVolume: case 18: case 19: case 20: case A2cmdSetVolume2: return true;
    case A2cmdExtended:
      // Narrower than MapVolumeColumn, which also accepts 0xF0. That command stays in the effect
      // column when it is command 1, but may still take the volume column as command 2.
      return (x >= 2 && x <= 9) || (x == 14 && y < 4) || (x == 15 && ((y >= 4 && y <= 10) || y == 15));
    case 41: return x < 13;
    case A2cmdExtended2: return x == 4 || x == 5;
    case 3: return p1 != 0 && PitchCompanion(c2);
    // Slides from 64 on move to the volume column only when command 2 is one of the companions;
    // smaller ones may move beside any command.
    case 1: case 2: case 7: case 8: return p1 < 64 || PitchCompanion(c2);
    default: return false;
  }
}

// Command 0 with a nonzero parameter is an arpeggio, so only a pair of zeros means an empty slot.
// Dropping a command therefore has to clear both values.
bool Used(int32_t c, int32_t p) { return c != 0 || p != 0; }

// Song commands that take the volume column only when the effect column is taken already.
bool SongCommand(int32_t c) { return c == 11 || c == 13 || c == 14 || c == 15 || c == 37; }

// Returns null for a number out of range or a pattern the song does not hold; it creates none. All
// cells are set to the empty cell, so events missing from the data leave empty cells rather than
// old content.
TEnginePattern* PreparePattern(TEngineTrack& song, int32_t number, int32_t rows, int32_t channels) {
  if (number < 0 || number >= TrackSongPatterns || !song.Patterns[size_t(number)]) return nullptr;
  TEnginePattern& pattern = *song.Patterns[size_t(number)];
  pattern.Clear();
  pattern.Vergroessern(rows, channels);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t t = 0; t < channels; ++t) pattern.SetzeNote(r, t, AdlibEmptyCell());
  return &pattern;
}

// The command of the tracker that a track's effect column holds on a row (0 and 0: none, or one
// that may not move), which PlaceRowTempo may move to the track's volume column.
struct TA2Command {
  int32_t Command = 0, Parameter = 0;
};
using TA2RowCommands = std::array<TA2Command, 20>;

// The tempo a row ends with (the last track's, in hertz) as the effects the engine plays: the whole
// BPM, 2.5 for each hertz, on the track whose effect column holds it (placedTrack), or, when the
// command could not take its track's, on an effect column after every other BPM of the row; then,
// for an odd tempo, its half as a fractional BPM on an effect column after the whole. The tick
// lasts a period of the tempo whatever the row holds: a column the tempo needs is a free one, else
// one whose command moves to its track's empty volume column (commands, the row's effect columns'
// commands); with none after the whole BPM, the whole goes on such a column before it and the half
// in its place. Only a row without any such column keeps the whole BPM alone.
void PlaceRowTempo(TEnginePattern& pattern, int32_t row, int32_t channels, int32_t tempo, int32_t placedTrack,
                   const TA2RowCommands& commands) {
  // Ends as the highest track with a BPM effect other than the tempo's own, or -1. The whole BPM
  // has to go to the right of it.
  int32_t lastOther = -1;
  for (int32_t t = 0; t < channels; ++t)
    if (t != placedTrack && pattern.HoleNote(row, t).Effect == eeBPM) lastOther = t;
  // Whether the effect column of track t is free; with move, also one freed by moving its command
  // to the track's volume column (which is then done).
  const auto freed = [&](int32_t t, bool move) {
    const TEnginePatternNote cell = pattern.HoleNote(row, t);
    if (cell.Effect == 0) return true;
    const TA2Command& command = commands[size_t(t)];
    // An unrecorded command blocks the move. The importers record only a first-slot command that
    // was mapped to the effect column, so an effect that came from the second slot stays in place.
    if (!move || cell.VolumeCommand != evcNone || !Used(command.Command, command.Parameter)) return false;
    // The move is tried on a copy, so a command that the volume column refuses leaves the pattern
    // as it was.
    TEnginePatternNote moved = cell;
    moved.Effect = moved.EffectParameter = 0;
    if (!A2MapEffect(command.Command, command.Parameter, moved, true)) return false;
    pattern.SetzeNote(row, t, moved);
    return true;
  };
  // The first column from first towards last (exclusive) that is free, else the first that a move
  // frees; -1 for none.
  const auto column = [&](int32_t first, int32_t last) {
    // The range can run either way and excludes last: column(at - 1, lastOther) goes left down to
    // lastOther + 1. Equal ends give an empty range and -1. The first pass looks for a free column
    // over the whole range, so no command is moved while a free column exists.
    const int32_t step = first <= last ? 1 : -1;
    for (const bool move : {false, true})
      for (int32_t t = first; t != last; t += step)
        if (freed(t, move)) return t;
    return -1;
  };
  // Reads the cell again rather than reusing an earlier copy, because a move may just have changed
  // its volume column. Note, instrument and volume are kept.
  const auto put = [&](int32_t t, uint16_t effect, int32_t parameter) {
    TEnginePatternNote cell = pattern.HoleNote(row, t);
    SetEffect(cell, effect, parameter);
    pattern.SetzeNote(row, t, cell);
  };
  // Rounded down: a tempo of 50 gives 125 exactly, while 51 gives 127 with a half left over for
  // the fractional effect.
  const int32_t whole = tempo * 5 / 2;
  int32_t at = placedTrack;
  if (at < 0) {
    at = column(lastOther + 1, channels);
    // No column is available after the last other BPM, so the row's effects stay as they are.
    if (at < 0) return;
    put(at, eeBPM, whole);
  }
  if ((tempo * 5) % 2 == 0) return;
  if (const int32_t after = column(at + 1, channels); after >= 0) {
    // 0x8000 is half of 0x10000, the half BPM that the integer division cut off.
    put(after, eeFractionalBPM, 0x8000);
    return;
  }
  // There must be a column between the last other BPM and this one. Without the check, a BPM
  // further right would make the range below run rightwards instead of left.
  if (at - 1 <= lastOther) return;
  // With tempo 51 on the last track and a free column just before it, that column gets BPM 127 and
  // the last track's effect is replaced by the half. This keeps the whole ahead of its fraction.
  if (const int32_t before = column(at - 1, lastOther); before >= 0) {
    put(before, eeBPM, whole);
    put(at, eeFractionalBPM, 0x8000);
  }
}

// Note and instrument of an event.
void TakeNote(TEnginePatternNote& cell, uint8_t note, uint8_t instrument) {
  cell.Note = A2EngineNote(note);
  // Instrument 0 means none is given, so the empty cell's own value stays.
  if (instrument != 0) cell.Instrument = instrument;
}

// The oldest layout's one-command numbering in the two-command numbering.
void ConvertOldestCommand(int32_t& c, int32_t& p) {
  const int32_t x = p >> 4, y = p & 15;
  // Indexed by the old command 0..14. The -1 at 9 is never read, because command 9 is handled
  // before the lookup.
  static constexpr int8_t Plain[15] = {0, 1, 2, 7, 8, 3, 5, 4, 6, -1, 12, 13, 11, 15, 14};
  if (c > 15) {
    c = p = 0;
  } else if (c == 9) {
    // Each nibble is a 4-bit level widened to six bits, so 1 becomes 7 and 15 becomes 63. The high
    // nibble goes to command 18 and wins over the low one, which goes to command 9.
    if (x == 0 && y == 0) c = p = 0;
    else if (x == 0) c = 9, p = y * 4 + 3;
    else c = 18, p = x * 4 + 3;
  } else if (c < 15) {
    c = Plain[c];
  } else {
    // Old command 15 is a group whose high nibble indexes this table. Kind tells how the low
    // nibble y becomes the new parameter: 0 adds it to Base, 1 moves it to the high nibble, 2
    // builds a waveform pair and 3 uses Base alone.
    static constexpr struct { int8_t Command; int16_t Base; int8_t Kind; } Extra[16] = {
        {35, 0x00, 0}, {35, 0x10, 0}, {19, 0, 2}, {36, 0x40, 0}, {36, 0x50, 0}, {10, 0, 1}, {10, 0, 0}, {20, 0, 1},
        {20, 0, 0},    {21, 1, 0},    {35, 0x20, 0}, {35, 0x30, 0}, {35, 0x40, 0}, {35, 0x50, 0}, {35, 0xA0, 0}, {35, 0xF0, 3},
    };
    const auto& e = Extra[x];
    c = e.Command;
    switch (e.Kind) {
      case 0: p = e.Base + y; break;
      case 1: p = y * 16; break;
      // One nibble addresses either operator. 2 gives 0x2F and 5 gives 0xF1, where the nibble of
      // 15 tells command 19 to leave the other operator alone.
      case 2: p = y < 4 ? y * 16 + 15 : 0xF0 + (y - 4); break;
      default: p = e.Base; break;
    }
  }
}

}  // namespace

// Copies as much as fits both lengths and returns that number of bytes; a negative length counts
// as 0. The two buffers must not overlap.
int32_t A2StoredBlock(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t destinationLength) {
  const int32_t n = std::max(0, std::min(sourceLength, destinationLength));
  if (n > 0) std::memcpy(destination, source, size_t(n));
  return n;
}

// The first byte is the length, limited to 42. Bytes below 32 are skipped, so the text can be
// shorter than the stored length even before trailing blanks are trimmed.
std::string A2ReadPascalString(const TAdlibReader& data, size_t at) {
  const size_t length = std::min<size_t>(data.At(at), 42);
  std::string text;
  for (size_t i = 1; i <= length; ++i)
    if (data.At(at + i) >= 32) text.push_back(char(data.At(at + i)));
  return EngineFunctions::TrimRight(text);
}

void A2ImportInstrument(TEngineTrack& song, int32_t index, const TAdlibReader& data, size_t at) {
  if (index < 1 || index > A2HighestSlot) return;
  TEngineInstrument& ins = A2Slot(song, index);
  ins.GlobalVolume = 128;
  ins.OPL3Instrument = true;
  ins.OPL3VoiceNumber = 0;
  // The low six bits of byte 3 are an attenuation, and the volume is its inverse: 10 gives 53. The
  // register copy below keeps the byte as stored.
  ins.OPL3Volume = uint8_t(63 - (data.At(at + 3) & 63));
  ins.OPL3AdlibTuning = true;
  auto& r = ins.OPL3Data.Registers;
  for (size_t b = 0; b < 8; ++b) r[b] = data.At(at + b);
  // Only the bits that belong to these registers are kept: three for each waveform, four for the
  // feedback and connection byte.
  r[8] = data.At(at + 8) & 7;
  r[9] = data.At(at + 9) & 7;
  r[10] = data.At(at + 10) & 15;
  r[11] = 0;
  const uint8_t panning = data.At(at + 11);
  // 1 leaves only the left output on and 2 only the right; other values keep both on.
  ins.OPL3LeftOutput = panning != 2;
  ins.OPL3RightOutput = panning != 1;
  ins.OPL3FineTune = int8_t(data.At(at + 12));
  const uint8_t percussion = data.At(at + 13);
  // 1..5 become drums 0..4. Other values leave the field as it was, which matters when the slot
  // already held an instrument.
  if (percussion >= 1 && percussion <= 5) ins.OPL3RhythmDrum = uint8_t(percussion - 1);
  // The drum number alone does not make a rhythm instrument.
  ins.OPL3VoiceMode = 0;
  // Resets the second data set, so that a reused slot does not keep an earlier one.
  ins.OPL3Data2 = TEngineInstrumentOPL3Data();
}

void A2ImportMacro(TEngineTrack& song, int32_t index, const TAdlibReader& data, size_t at) {
  if (index < 1 || index > A2HighestSlot) return;
  TEngineInstrument& ins = A2Slot(song, index);
  const int32_t steps = data.At(at);
  ins.OPL3MacroLength = steps;
  // The loop start is stored counting from 1, and a zero in either byte means no loop. Start 3
  // with length 2 becomes begin 2, length 2. The tables in A2ImportMacroTables follow the same
  // rule.
  const bool loops = data.At(at + 1) != 0 && data.At(at + 2) != 0;
  ins.OPL3MacroLoopBegin = loops ? data.At(at + 1) - 1 : 0;
  ins.OPL3MacroLoopLength = loops ? data.At(at + 2) : 0;
  ins.OPL3MacroKeyOffStep = data.At(at + 3);
  ins.OPL3ArpeggioTable = data.At(at + 4);
  ins.OPL3VibratoTable = data.At(at + 5);
  // Replaces all steps, so a second import into the slot leaves none of the earlier ones behind.
  ins.OPL3MacroSteps.assign(size_t(steps), TEngineInstrumentOPL3MacroStep());
  for (size_t s = 0; s < size_t(steps); ++s) {
    // Six header bytes come before the steps, which then follow at a fixed size.
    const size_t o = at + 6 + A2MacroStepSize * s;
    TEngineInstrumentOPL3MacroStep& step = ins.OPL3MacroSteps[s];
    auto& r = step.Data.Registers;
    r[0] = data.At(o);
    r[1] = data.At(o + 1);
    // The macro stores loudness (63 loudest); the chip takes attenuation.
    for (size_t b = 2; b < 4; ++b) r[b] = uint8_t((data.At(o + b) & 0xC0) + (63 - (data.At(o + b) & 63)));
    for (size_t b = 4; b < 8; ++b) r[b] = data.At(o + b);
    r[8] = data.At(o + 8) & 7;
    r[9] = data.At(o + 9) & 7;
    r[10] = data.At(o + 10);  // whole: the macro reads its upper bits too
    r[11] = 0;
    // The 16 bits are read as signed, so 0xFFFE is a slide of -2.
    step.FrequencySlide = int16_t(data.U16At(o + 11));
    step.Panning = data.At(o + 13);
    step.Duration = data.At(o + 14);
  }
}

void A2ImportMacroTables(TEngineTrack& song, const TAdlibReader& data, size_t at, int32_t count) {
  // The smallest of the requested count and the available table sizes, so neither array is indexed
  // past its end. A count of 0 or less imports nothing.
  const int32_t tables = std::min({count, OPL3MacroTableCount, int32_t(song.OPL3ArpeggioTables.size()),
                                   int32_t(song.OPL3VibratoTables.size())});
  for (int32_t i = 0; i < tables; ++i) {
    const size_t o = at + size_t(i) * A2TablePairSize;
    TEngineOPL3ArpeggioTable& arpeggio = song.OPL3ArpeggioTables[size_t(i)];
    arpeggio.Length() = data.At(o);
    arpeggio.Speed() = data.At(o + 1);
    const bool arpeggioLoops = data.At(o + 2) != 0 && data.At(o + 3) != 0;
    arpeggio.LoopBegin() = arpeggioLoops ? uint8_t(data.At(o + 2) - 1) : 0;
    arpeggio.LoopLength() = arpeggioLoops ? data.At(o + 3) : 0;
    arpeggio.Settings[4] = data.At(o + 4);
    for (size_t k = 0; k < arpeggio.Steps.size(); ++k) arpeggio.Steps[k] = data.At(o + 5 + k);

    // Each pair holds the arpeggio table first and the vibrato table 260 bytes later. The vibrato
    // header has a delay byte after the speed, so its loop fields lie one byte further on and its
    // steps start at 6 instead of 5.
    const size_t v = o + 260;
    TEngineOPL3VibratoTable& vibrato = song.OPL3VibratoTables[size_t(i)];
    vibrato.Length() = data.At(v);
    vibrato.Speed() = data.At(v + 1);
    vibrato.Delay() = data.At(v + 2);
    const bool vibratoLoops = data.At(v + 3) != 0 && data.At(v + 4) != 0;
    vibrato.LoopBegin() = vibratoLoops ? uint8_t(data.At(v + 3) - 1) : 0;
    vibrato.LoopLength() = vibratoLoops ? data.At(v + 4) : 0;
    vibrato.Settings[5] = data.At(v + 5);
    // Vibrato steps are signed offsets, unlike the arpeggio's unsigned bytes: 0xFF is -1.
    for (size_t k = 0; k < vibrato.Steps.size(); ++k) vibrato.Steps[k] = int8_t(data.At(v + 6 + k));
  }
}

// Bit c is set when byte c is nonzero, so nonzero bytes 0 and 3 alone give 0x9. The mask has room
// for 32 columns.
uint32_t A2MacroColumnMask(const TAdlibReader& data, size_t at) {
  uint32_t mask = 0;
  for (size_t c = 0; c < A2MacroColumnCount; ++c)
    if (data.At(at + c) != 0) mask |= 1u << c;
  return mask;
}

uint8_t A2PanningColumn(int32_t kind) { return kind == 1 ? 0 : kind == 2 ? 127 : 64; }

// The common entry to both column mappings. The parameter is cut to a byte because they split it
// into two nibbles and size their packed values for that.
bool A2MapEffect(int32_t command, int32_t parameter, TEnginePatternNote& cell, bool volumeColumn) {
  return volumeColumn ? MapVolumeColumn(command, parameter & 0xFF, cell)
                      : MapEffectColumn(command, parameter & 0xFF, cell);
}

uint8_t A2EngineNote(uint8_t noteByte) {
  constexpr uint8_t A2KeyOff = 255;
  if (noteByte == A2KeyOff) return enNoteOff;
  int32_t note = noteByte;
  // Notes also occur in two shifted ranges: 145..241 stand for 1..97 and 129..144 for 1..16. Thus
  // 150 becomes 6 and then, an octave up, engine note 18. Values outside the three ranges give 0,
  // no note.
  if (note >= 145 && note <= 241) note -= 144;
  else if (note >= 129 && note <= 144) note -= 128;
  if (note >= 1 && note <= 97) return uint8_t(std::min(note + 12, 120));
  return 0;
}

void A2ImportPatterns(TEngineTrack& song, const TAdlibReader& data, size_t validLength, int32_t firstPattern,
                      int32_t count, int32_t channels, int32_t rows) {
  constexpr size_t EventSize = 6;
  channels = std::clamp(channels, 1, 20);
  rows = std::clamp(rows, 1, 256);
  for (int32_t p = 0; p < count && firstPattern + p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = PreparePattern(song, firstPattern + p, rows, channels);
    if (pattern == nullptr) continue;
    // The stored layout has 20 tracks of 256 rows per pattern, track after track, whatever the
    // clamped channels and rows are. Track 1, row 2 of the first pattern is event 258, at byte
    // 1548.
    const auto eventAt = [&](int32_t t, int32_t r) { return ((size_t(p) * 20 + size_t(t)) * 256 + size_t(r)) * EventSize; };
    // Of several jumps and breaks in a row only the one in the highest slot survives, second
    // commands counting above all first commands.
    std::vector<int32_t> winner(size_t(rows), -1);
    for (int32_t t = 0; t < channels; ++t)
      for (int32_t r = 0; r < rows; ++r) {
        const size_t e = eventAt(t, r);
        if (IsFlowCommand(data.At(e + 2))) winner[size_t(r)] = std::max(winner[size_t(r)], t);
        // Adding channels ranks second slots above first ones: with 9 channels, the second slot of
        // track 0 counts 9 and beats the first slot of track 8.
        if (IsFlowCommand(data.At(e + 4))) winner[size_t(r)] = std::max(winner[size_t(r)], channels + t);
      }
    // The tempo each row ends with, the track whose effect column holds it (-1 none), and the
    // commands of the row's effect columns.
    std::vector<int32_t> tempo(size_t(rows), -1), tempoTrack(size_t(rows), -1);
    std::vector<TA2RowCommands> effectCommands(static_cast<size_t>(rows));
    for (int32_t t = 0; t < channels; ++t)
      for (int32_t r = 0; r < rows; ++r) {
        const size_t e = eventAt(t, r);
        // An event that is not wholly inside the valid data is skipped, and its cell stays the
        // empty one from PreparePattern.
        if (e + EventSize > validLength) continue;
        TEnginePatternNote cell = AdlibEmptyCell();
        TakeNote(cell, data.At(e), data.At(e + 1));
        int32_t c1 = data.At(e + 2), p1 = data.At(e + 3), c2 = data.At(e + 4), p2 = data.At(e + 5);
        const auto drop = [](int32_t& c, int32_t& p) { c = p = 0; };
        if (IsFlowCommand(c1) && winner[size_t(r)] != t) drop(c1, p1);
        if (IsFlowCommand(c2) && winner[size_t(r)] != channels + t) drop(c2, p2);
        // Panning goes to the cell's own field, which frees the slot for the column choice below.
        // If both slots set it, the second wins.
        if (c1 == A2cmdExtended && (p1 >> 4) == 11) cell.Panning = A2PanningColumn(p1 & 15), drop(c1, p1);
        if (c2 == A2cmdExtended && (p2 >> 4) == 11) cell.Panning = A2PanningColumn(p2 & 15), drop(c2, p2);
        // A macro-table command beside 35 with 0xFF: the table starts without restarting the macro.
        bool noRestart = false;
        const auto macroTable = [](int32_t c) { return c == A2cmdMacroTable || c == A2cmdMacroTable2; };
        if (macroTable(c1) && c2 == A2cmdExtended && p2 == 0xFF) drop(c2, p2), noRestart = true;
        else if (macroTable(c2) && c1 == A2cmdExtended && p1 == 0xFF) drop(c1, p1), noRestart = true;
        // Both halves of the volume-slide operator choice make "both operators".
        bool bothOperators = false;
        if (c1 == A2cmdExtended && c2 == A2cmdExtended &&
            ((p1 == 0xF6 && p2 == 0xF7) || (p1 == 0xF7 && p2 == 0xF6)))
          p1 = 0xF6, drop(c2, p2), bothOperators = true;

        bool volumeColumn = c1 == A2cmdSetVolume || c1 == A2cmdSetVolume2;
        // Command 1 gives up the effect column only when command 2 needs it: both slots are used,
        // command 2 does not fit the volume column and command 1 does. The trials run on scratch
        // cells so that the real cell is not changed.
        if (!volumeColumn && Used(c1, p1) && Used(c2, p2) && VolumeColumnCandidate(c1, p1, c2)) {
          TEnginePatternNote scratch = AdlibEmptyCell();
          if (!A2MapEffect(c2, p2, scratch, true)) {
            TEnginePatternNote scratch1 = AdlibEmptyCell();
            volumeColumn = A2MapEffect(c1, p1, scratch1, true);
          }
        }
        // Only a first-slot command in the effect column is recorded, because PlaceRowTempo may
        // later translate it again for the volume column.
        if (volumeColumn) A2MapEffect(c1, p1, cell, true);
        else if (Used(c1, p1) && A2MapEffect(c1, p1, cell, false)) effectCommands[size_t(r)][size_t(t)] = {c1, p1};

        if (Used(c2, p2)) {
          // Command 2 prefers the volume column, but a song command does so only when the effect
          // column is taken. The mapping call must come last in the condition, since it writes the
          // cell. If neither column can take the command, it is dropped.
          if (cell.VolumeCommand == evcNone && (cell.Effect != 0 || !SongCommand(c2)) && A2MapEffect(c2, p2, cell, true)) {
            cell.VolumeCommand = uint16_t(OPL3SecondSlotVolCmd(cell.VolumeCommand));
          } else if (cell.Effect == 0) {
            A2MapEffect(c2, p2, cell, false);
            cell.Effect = uint16_t(OPL3SecondSlotEffect(cell.Effect));
          }
        }
        // Parameter bit 0x100 already tells the two macro-table commands apart, so 0x200 carries
        // the no-restart flag. The effect is compared in its first-slot form because the table
        // command may have come from either slot.
        if (noRestart && OPL3FirstSlotEffect(cell.Effect) == eeOPL3MacroTable) cell.EffectParameter += 0x200;
        if (bothOperators && cell.Effect == eeOPL3VolumeSlideOperators) cell.EffectParameter = 3;
        // Going through slot 1 and then slot 2, track by track, leaves the last nonzero tempo of
        // the row. The track is recorded only if its effect column really holds this value;
        // otherwise -1 makes PlaceRowTempo look for a column.
        for (const auto& [c, v] : {std::pair{c1, p1}, std::pair{c2, p2}}) {
          if (c != A2cmdTempo || v == 0) continue;
          tempo[size_t(r)] = v;
          tempoTrack[size_t(r)] = cell.Effect == eeBPM && cell.EffectParameter == v * 5 / 2 ? t : -1;
        }
        pattern->SetzeNote(r, t, cell);
      }
    // Must wait until all tracks are written, because placing a tempo looks at and may change the
    // cells of the whole row.
    for (int32_t r = 0; r < rows; ++r)
      if (tempo[size_t(r)] >= 0)
        PlaceRowTempo(*pattern, r, channels, tempo[size_t(r)], tempoTrack[size_t(r)], effectCommands[size_t(r)]);
  }
}

void A2ImportOldPatterns(TEngineTrack& song, const TAdlibReader& data, size_t validLength, int32_t firstPattern,
                         int32_t count, int32_t channels, bool oldestLayout) {
  constexpr size_t EventSize = 4;
  constexpr int32_t Rows = 64;
  channels = std::clamp(channels, 1, 20);
  for (int32_t p = 0; p < count && firstPattern + p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = PreparePattern(song, firstPattern + p, Rows, channels);
    if (pattern == nullptr) continue;
    // The oldest layout stores row after row, the later one track after track, both with only the
    // channels in use. With 9 channels, track 2 of row 1 is event 11 in the first and event 129 in
    // the second.
    const auto eventAt = [&](int32_t t, int32_t r) {
      const size_t index = oldestLayout ? (size_t(p) * Rows + size_t(r)) * size_t(channels) + size_t(t)
                                        : (size_t(p) * size_t(channels) + size_t(t)) * Rows + size_t(r);
      return index * EventSize;
    };
    // Brings each event to the newer command numbering before anything examines it. Both passes
    // below go through it, so they agree on which events are jumps and breaks.
    const auto command = [&](size_t e, int32_t& c, int32_t& v) {
      c = data.At(e + 2), v = data.At(e + 3);
      if (oldestLayout) {
        ConvertOldestCommand(c, v);
      } else if (c == 22) {
        // Command 22 means something else in the newer numbering, so it becomes command 36 here:
        // 0x03 gives 0x53 and 0x30 gives 0x43. A nonzero high nibble wins.
        c = A2cmdExtended2, v = (v >> 4) == 0 ? 0x50 + (v & 15) : 0x40 + (v >> 4);
      }
    };
    std::vector<int32_t> winner(Rows, -1);
    for (int32_t t = 0; t < channels; ++t)
      for (int32_t r = 0; r < Rows; ++r) {
        int32_t c, v;
        command(eventAt(t, r), c, v);
        // Events have one command here, so the highest track alone decides which jump or break of
        // the row survives.
        if (IsFlowCommand(c)) winner[size_t(r)] = std::max(winner[size_t(r)], t);
      }
    std::vector<int32_t> tempo(Rows, -1), tempoTrack(Rows, -1);
    std::vector<TA2RowCommands> effectCommands(Rows);
    for (int32_t t = 0; t < channels; ++t)
      for (int32_t r = 0; r < Rows; ++r) {
        const size_t e = eventAt(t, r);
        if (e + EventSize > validLength) continue;
        TEnginePatternNote cell = AdlibEmptyCell();
        TakeNote(cell, data.At(e), data.At(e + 1));
        int32_t c, v;
        command(e, c, v);
        if (IsFlowCommand(c) && winner[size_t(r)] != t) c = v = 0;
        if (c == A2cmdExtended && (v >> 4) == 11) cell.Panning = A2PanningColumn(v & 15);
        else if (c == A2cmdSetVolume || c == A2cmdSetVolume2) A2MapEffect(c, v, cell, true);
        else if (Used(c, v) && A2MapEffect(c, v, cell, false)) effectCommands[size_t(r)][size_t(t)] = {c, v};
        // With a single command per event, nothing else can have taken the effect column, so the
        // track is recorded without the check that A2ImportPatterns needs. Later tracks overwrite
        // earlier ones, so the row's last tempo counts.
        if (c == A2cmdTempo && v != 0) tempo[size_t(r)] = v, tempoTrack[size_t(r)] = t;
        pattern->SetzeNote(r, t, cell);
      }
    for (int32_t r = 0; r < Rows; ++r)
      if (tempo[size_t(r)] >= 0)
        PlaceRowTempo(*pattern, r, channels, tempo[size_t(r)], tempoTrack[size_t(r)], effectCommands[size_t(r)]);
  }
}
