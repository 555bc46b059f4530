// Typing into the cell under the cursor: notes from the keyboard's piano layout, note off, cut and
// fade, the hexadecimal and base-36 digits of the value columns, clearing and copying fields, and
// playing cells to listen. Every change is its own undo point and is made under the audio lock.

#include <algorithm>
#include <functional>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace {

// Expects upper case, which DoInsert has ensured; -1 marks a character that is no hex digit.
int32_t EntryHexDigit(uint8_t Ch) {
  if (Ch >= '0' && Ch <= '9') return Ch - '0';
  if (Ch >= 'A' && Ch <= 'F') return Ch - 'A' + 10;
  return -1;
}

bool EntryIsDigitOrLetter(uint8_t Ch) { return (Ch >= '0' && Ch <= '9') || (Ch >= 'A' && Ch <= 'Z'); }

// The field of a cursor column that the paste mask and the comma name.
TCustomPatternEditorMaskFlag EntryMaskOfColumn(int32_t Column) {
  if (Column <= 2) return cpemfNote;
  if (Column <= 4) return cpemfInstrument;
  if (Column <= 8) return cpemfVolume;
  if (Column <= 10) return cpemfPanning;
  if (Column <= 12) return cpemfFilter;
  return cpemfEffect;
}

// Volume and effect are pairs of command and value and are copied together, so that a value never
// ends up under a foreign command.
void EntryCopyField(TEnginePatternNote& To, const TEnginePatternNote& From, TCustomPatternEditorMaskFlag Field) {
  switch (Field) {
    case cpemfNote:
      To.Note = From.Note;
      break;
    case cpemfInstrument:
      To.Instrument = From.Instrument;
      break;
    case cpemfVolume:
      To.VolumeCommand = From.VolumeCommand;
      To.Volume = From.Volume;
      break;
    case cpemfPanning:
      To.Panning = From.Panning;
      break;
    case cpemfFilter:
      To.Filter = From.Filter;
      break;
    case cpemfEffect:
      To.Effect = From.Effect;
      To.EffectParameter = From.EffectParameter;
      break;
  }
}

// The high or low nibble of a byte field.
uint8_t EntryNibble(uint8_t Value, int32_t Digit, bool High) {
  // Digit must be 0 to 15. From 3A hex, digit 5 gives 5A as the high nibble and 35 as the low one.
  return static_cast<uint8_t>(High ? ((Value & 0x0F) | (Digit << 4)) : (Digit | (Value & 0xF0)));
}

}  // namespace

// The tests run from special keys to general ones, and their order carries meaning: the note
// column takes letters and digits before the value columns see them, and the base-36 columns come
// before the hexadecimal ones.
void TCustomPatternEditor::DoInsert(const CPAL::TKeySym& Key, uint8_t Ch) {
  if (Track == nullptr) return;
  TEnginePattern* pattern = CurrentPattern();
  if (pattern == nullptr) return;
  if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<uint8_t>(Ch - 'a' + 'A');
  const TEngineEffectLetterSet notation = Track->EffectLetterSet;

  // The edit pattern: undo point, then the cell changed under the lock.
  const auto edit = [&](const std::function<void(TEnginePatternNote&)>& Change) {
    // The undo point comes before the change, so that it holds the old cell. Change works on a
    // local copy, which is then written back.
    NewUndoEntry();
    Globals::TAudioLockGuard lock;
    TEnginePatternNote cell = pattern->HoleNote(Row, Channel);
    Change(cell);
    pattern->SetzeNote(Row, Channel, cell);
    Track->CheckPatterns();
    Track->Modified = true;
  };
  const auto stepDown = [this] { DownLine(EditStep); };

  if (Ch == ',') {
    // A second comma switches the field back. Only the mask changes, so no undo point is made.
    if (Column >= 0) PasteMask ^= MaskFlag(EntryMaskOfColumn(Column));
    return;
  }
  if (Ch == 0) {
    int32_t source = Row - 1;
    // In the centred continuous view, row -1 is passed on to GetNote. Otherwise the first row uses
    // itself as its source.
    if (!(Globals::ContinuonsPatternView && Globals::CentraliseCursor) && source < 0) source = 0;
    TEnginePatternNote from;
    const bool found = GetNote(source, Channel, from);
    edit([&](TEnginePatternNote& cell) {
      if (!found) return;
      // On the note columns the paste mask decides which fields are copied; elsewhere just the
      // field under the cursor is, whatever the mask says.
      if (Column <= 2) {
        for (uint8_t f = cpemfNote; f <= cpemfEffect; ++f)
          if (PasteMask & MaskFlag(static_cast<TCustomPatternEditorMaskFlag>(f)))
            EntryCopyField(cell, from, static_cast<TCustomPatternEditorMaskFlag>(f));
        CheckNote(cell);
      } else {
        EntryCopyField(cell, from, EntryMaskOfColumn(Column));
      }
    });
    stepDown();
    return;
  }
  if (Ch == ' ') {
    edit([&](TEnginePatternNote& cell) {
      // Volume and effect are cleared in halves: the command columns leave the value alone, and
      // the value columns leave the command.
      switch (Column) {
        case 0: case 1: case 2: cell.Note = 0; break;
        case 3: case 4: cell.Instrument = 0; break;
        case 5: case 6: cell.VolumeCommand = evcNone; break;
        case 7: case 8: cell.Volume = 0; break;
        case 9: case 10: cell.Panning = NoCellPanning; break;
        case 11: case 12: cell.Filter = NoCellFilter; break;
        case 13: case 14: cell.Effect = 0; break;
        default: cell.EffectParameter = 0; break;
      }
    });
    stepDown();
    return;
  }
  if (Ch == 13) {
    LastNote = pattern->HoleNote(Row, Channel);
    return;
  }

  // Note entry.
  if (Column == 0 && (EntryIsDigitOrLetter(Ch) || Ch == 221 || Ch == 222)) {
    // With caps lock on, a note is only played: no undo point, no write and no step down.
    const bool caps = (Key.Modifiers & CPAL::kmCaps) != 0;
    int32_t semitone = 0, octave = Globals::EditorPosition.Octave;
    // Char2Note may change the octave it is given. A negative octave means that semitone already
    // is the finished note value.
    const bool isNote = EngineFunctions::Char2Note(Ch, semitone, octave);
    const bool templated = TemplateMode != 0 && Clipboard.Usable();
    if (isNote && !caps && !(octave >= 0 && templated)) NewUndoEntry();
    if (!isNote) {
      // Here 4 plays the next row's cell in this channel and 8 plays the cursor row in all song
      // channels. Both, like other keys that are no note, then step down.
      if (Ch == '4') {
        PlayCell(Channel, pattern->HoleNote(Row + 1, Channel));
      } else if (Ch == '8') {
        for (int32_t c = 0; c < SongChannels(); ++c) PlayCell(c, pattern->HoleNote(Row, c));
      }
      stepDown();
      return;
    }
    {
      Globals::TAudioLockGuard lock;
      TEnginePatternNote cell = pattern->HoleNote(Row, Channel);
      if (octave < 0 || !templated) {
        if (octave < 0) {
          cell.Note = static_cast<uint8_t>(semitone);
        } else {
          // Notes count from 1, so semitone 0 in octave 5 gives 0 + 60 + 1 = 61. The clamp keeps
          // the cast to a byte from wrapping.
          cell.Note = static_cast<uint8_t>(std::clamp<int32_t>(semitone + 12 * octave + 1, 0, UINT8_MAX));
          // With no instrument selected, the cell keeps the one it has.
          if (Globals::EditorPosition.Instrument != 0) cell.Instrument = static_cast<uint8_t>(Globals::EditorPosition.Instrument);
        }
        CheckNote(cell);
        if (!caps) pattern->SetzeNote(Row, Channel, cell);
        PlayCell(Channel, cell);
      } else if (!caps) {
        ClipboardTemplatePaste(semitone + 12 * octave + 1);
      }
      if (!caps) {
        Track->CheckPatterns();
        Track->Modified = true;
      }
    }
    if (!caps && (octave < 0 || !templated)) stepDown();
    return;
  }

  // Base-36 columns and effect letters.
  if (EntryIsDigitOrLetter(Ch) && (Column == 13 || Column == 14 || ((Column == 5 || Column == 6) && notation == eelsQXT))) {
    const int32_t v = EngineFunctions::Ext36ToByte(static_cast<char>(Ch));
    switch (Column) {
      case 5:
        // The command is a two-digit base-36 number, and this replaces the upper digit. With 365
        // (10 * 36 + 5) and v = 11 the result is 5 + 396 = 401. Column 6 replaces the lower digit
        // in the same way.
        edit([&](TEnginePatternNote& c) { c.VolumeCommand = static_cast<uint16_t>(c.VolumeCommand % 36 + 36 * v); });
        ++Column;
        return;
      case 6:
        edit([&](TEnginePatternNote& c) { c.VolumeCommand = static_cast<uint16_t>(v + 36 * (c.VolumeCommand / 36)); });
        ++Column;
        return;
      default:
        break;
    }
    if (notation == eelsQXTCompact || notation == eelsQXT) {
      if (Column == 13) {
        edit([&](TEnginePatternNote& c) { c.Effect = static_cast<uint16_t>(c.Effect % 36 + 36 * v); });
        ++Column;
      } else {
        edit([&](TEnginePatternNote& c) { c.Effect = static_cast<uint16_t>(v + 36 * (c.Effect / 36)); });
        // After the second character the cursor returns to column 13, ready for the effect of the
        // next row.
        --Column;
        stepDown();
      }
    } else {
      // In these notations one letter is the whole effect, so both columns accept it and the
      // cursor keeps its column.
      const int32_t effect = Track->CharZuEffekt(static_cast<char>(Ch));
      edit([&](TEnginePatternNote& c) { c.Effect = static_cast<uint16_t>(effect); });
      stepDown();
    }
    return;
  }

  if (Column == 2 && Ch >= '0' && Ch <= '9') {
    edit([&](TEnginePatternNote& c) {
      if (c.Note >= 1 && c.Note <= 127) {
        // Replaces the octave and keeps the semitone: note 64 with digit 3 gives 36 + 63 % 12 + 1
        // = 40. Empty cells and values above 127 are left as they are.
        c.Note = static_cast<uint8_t>((Ch - '0') * 12 + (c.Note - 1) % 12 + 1);
        CheckNote(c);
      }
    });
    stepDown();
    return;
  }
  if (Column == 5 && Ch >= 'A' && Ch <= 'Z') {
    // The QXT notation has already been handled above, so here a single letter is the whole
    // command, A to Z as 1 to 26.
    edit([&](TEnginePatternNote& c) { c.VolumeCommand = static_cast<uint16_t>(Ch - 'A' + 1); });
    ++Column;
    return;
  }
  const int32_t d = EntryHexDigit(Ch);
  if (d >= 0) {
    const bool high = Column == 3 || Column == 7 || Column == 9 || Column == 11;
    switch (Column) {
      case 3:
      case 4: {
        edit([&](TEnginePatternNote& c) {
          c.Instrument = EntryNibble(c.Instrument, d, high);
          // The editor's current instrument follows the typed one, so that notes entered next use
          // it.
          Globals::EditorPosition.Instrument = c.Instrument;
        });
        break;
      }
      case 7:
      case 8:
        edit([&](TEnginePatternNote& c) {
          // A digit typed into a cell without a command makes it a plain volume. The value starts
          // from 0, so no leftover digit shows up beside the new one.
          if (c.VolumeCommand == evcNone) {
            c.VolumeCommand = evcVolume;
            c.Volume = 0;
          }
          c.Volume = EntryNibble(c.Volume, d, high);
        });
        break;
      case 9:
      case 10:
      case 11:
      case 12:
        edit([&](TEnginePatternNote& c) {
          uint8_t& field = Column <= 10 ? c.Panning : c.Filter;
          // 255 marks an empty field. Starting from 0, a first digit 4 gives 40 hex instead of 4F.
          if (field == 255) field = 0;
          field = EntryNibble(field, d, high);
        });
        break;
      case 15:
      case 16:
      case 17:
      case 18: {
        // Column 15 holds the highest digit, with shift 12, and column 18 the lowest, with shift
        // 0. Typing A on column 16 turns 1234 hex into 1A34.
        const int32_t shift = (18 - Column) * 4;
        edit([&](TEnginePatternNote& c) {
          c.EffectParameter = static_cast<uint16_t>((c.EffectParameter & ~(0xF << shift)) | (d << shift));
        });
        if (Column == 18) {
          // Returns to the first parameter column shown: 15 with four digits, 17 with two.
          Column -= notation == eelsQXT ? 3 : 1;
          stepDown();
        } else {
          ++Column;
        }
        return;
      }
      default:
        return;
    }
    // The high digit leads on to the low one; after the low digit the cursor goes back and moves
    // down to the next row.
    if (high) {
      ++Column;
    } else {
      --Column;
      stepDown();
    }
    return;
  }
  if (Ch == '<' || Ch == '>') {
    int32_t& instrument = Globals::EditorPosition.Instrument;
    // The instrument number wraps around at both ends of 0 to 255. The pattern is untouched, so no
    // undo point is needed.
    instrument += Ch == '<' ? -1 : 1;
    if (instrument < 0) instrument = 255;
    if (instrument > 255) instrument = 0;
    Globals::DoRedraw = true;
    return;
  }
  if (Ch == 8 && Column == 0) {
    const uint8_t groups = PatternKeyGroups(Key.Modifiers);
    edit([&](TEnginePatternNote& c) {
      // Shift alone gives a note fade, any other key group a note off. The cell is also played, so
      // the effect is heard at once.
      c.Note = groups == pkgShift ? enNoteFade : enNoteOff;
      CheckNote(c);
      PlayCell(Channel, c);
    });
    stepDown();
  }
}
