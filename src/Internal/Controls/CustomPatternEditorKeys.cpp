// The pattern editor's key handler: one table of bindings tested in order, the Shift marking
// between the modifier bindings and the plain ones, character entry for every other key, and the
// common tail that wraps the channel and remembers the key for repeat detection.

#include <algorithm>
#include <string>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

using CPAL::TKeySym;
using TR = TPatternKeyResult;

namespace {

// The three groups that bindings compare. Only() subtracts from this set, so a group added to
// PatternKeyGroups but left out here would not be forbidden by the exact-match bindings.
constexpr uint8_t PatternKeyAll = pkgCtrl | pkgAlt | pkgShift;

void PatternKeyFlash(const std::string& Text) { Globals::ShowFlash(Text, 1000); }

const char* PatternKeyOnOff(bool On) { return On ? "enabled" : "disabled"; }

// Compares only the symbols, with the key-up flag stripped from both, so the release of a key in
// between does not break a repeat. Modifiers are not part of the test. LastKey is left alone by
// bindings flagged pkfNotRecorded, so such a key may come between two presses without ending the
// repeat.
bool PatternKeyRepeated(const TCustomPatternEditor& E, const TKeySym& K) {
  return (E.LastKey.Sym & ~CPAL::KeyUpFlag) == (K.Sym & ~CPAL::KeyUpFlag);
}

bool PatternKeyInAutomation(const TCustomPatternEditor& E) { return E.ViewMode == cpevmAutomation; }

// The guard holds the audio lock until the function returns, so the pattern check does not run
// alongside code that takes the same lock.
void PatternKeyCheckPatterns(TCustomPatternEditor& E) {
  Globals::TAudioLockGuard lock;
  E.Track->CheckPatterns();
}

// Jumps to the opposite bound on any overshoot; it is not a modulo. With bounds 0 and 9, -1
// becomes 9 and 10 becomes 0. Callers pass a prefix ++ or --, which yields the variable itself, so
// the wrapped value is written back to it.
void PatternKeyWrap(int32_t& Value, int32_t Low, int32_t High) {
  if (Value < Low) Value = High;
  if (Value > High) Value = Low;
}

// Order step of Ctrl-keypad -/+.
void PatternKeyOrderStep(TCustomPatternEditor& E, int32_t Delta) {
  // The order position stops at 0 and 255 instead of wrapping, unlike the pattern step below.
  const int32_t order = std::clamp(Globals::EditorPosition.Order + Delta, 0, 255);
  Globals::EditorPosition.Order = order;
  const int32_t entry = E.Track->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(order));
  // An order entry that is not a pattern number leaves the shown pattern as it is; only the order
  // position has moved then.
  if (entry < TrackSongPatterns) {
    E.Pattern = entry;
    Globals::EditorPosition.Pattern = entry;
  }
  E.Changed();
  PatternKeyCheckPatterns(E);
}

// An overshoot lands on the end pattern, whatever its size: a step of -4 from pattern 2 gives -2
// and so the last pattern, not the one two before it.
void PatternKeyPatternStep(TCustomPatternEditor& E, int32_t Delta) {
  E.Pattern += Delta;
  if (E.Pattern < 0) E.Pattern = TrackSongPatterns - 1;
  if (E.Pattern >= TrackSongPatterns) E.Pattern = 0;
  E.Changed();
  PatternKeyCheckPatterns(E);
}

// The edit needs a track and goes through ChangeSong, with the outcome of the deletion as the
// callback's result. The change notice and the redraw request follow in either case.
void PatternKeyNodeDelete(TCustomPatternEditor& E) {
  if (E.Track != nullptr)
    Globals::ChangeSong(*E.Track, [&](TEngineTrack&) {
      return bool(E.DeleteCurrentAutomationEnvelopeNode(E.Pattern, E.Channel, E.Row));
    });
  E.Changed();
  Globals::DoRedraw = true;
}

// Shared by Alt-Up and Alt-Down, by Right and Left in the automation view, and by Insert, which
// passes a Delta of 0.
void PatternKeyModifyNode(TCustomPatternEditor& E, int32_t Delta) {
  if (E.Track == nullptr) return;
  Globals::ChangeSong(*E.Track,
                      [&](TEngineTrack&) { E.ModifyCurrentAutomationEnvelope(E.Pattern, E.Channel, E.Row, Delta); });
}

// Alt-Up / Alt-Down outside the automation view: move the view one row, keeping the cursor in it.
void PatternKeyScroll(TCustomPatternEditor& E, int32_t Direction) {
  // Three lines of the control's height are not pattern rows. A height of 23 therefore shows 20
  // rows, and the last visible one is TopRow + 19, which is the TopRow + Height - 4 used below.
  const int32_t visible = E.Height - 3;
  if (Direction < 0) {
    if (E.TopRow > 0) {
      --E.TopRow;
      // Scrolling up pushes the bottom row out of view, so a cursor there is pulled along. With
      // height 23, TopRow going from 10 to 9 and the cursor on row 29, 29 - 9 reaches 20 and the
      // cursor moves to row 28.
      if (E.Row - E.TopRow >= visible) E.Row = E.TopRow + E.Height - 4;
    }
  } else if (E.TopRow + visible < E.CurrentRows()) {
    // Scrolls only while a row lies below the view: with 64 rows and 20 visible, TopRow stops at
    // 44. A cursor on the row that left at the top moves to the new top row.
    ++E.TopRow;
    if (E.Row < E.TopRow) E.Row = E.TopRow;
  }
}

// Direction is -1 for up. In the automation view it is negated so that up raises the node value.
// With a centralised cursor the cursor itself moves one line instead of the view being scrolled
// past it.
void PatternKeyAltUpDown(TCustomPatternEditor& E, int32_t Direction) {
  if (PatternKeyInAutomation(E)) {
    PatternKeyModifyNode(E, -Direction);
  } else if (!Globals::CentraliseCursor) {
    PatternKeyScroll(E, Direction);
  } else if (Direction < 0) {
    E.UpLine(1);
  } else {
    E.DownLine(1);
  }
  E.Changed();
}

// value + amount, at most Cap; a value already at or past the cap becomes the cap.
int32_t PatternKeyRaise(int32_t Value, int32_t Amount, int32_t Cap) { return Value + Amount < Cap ? Value + Amount : Cap; }
// Stops at 0, so that the casts back to the unsigned cell fields do not turn a negative result
// into a large value.
int32_t PatternKeyLower(int32_t Value, int32_t Amount) { return std::max(Value - Amount, 0); }

// Right and Left in the value views: change the viewed field of the cursor cell.
void PatternKeyValueView(TCustomPatternEditor& E, int32_t Direction, uint8_t Groups) {
  // The factors multiply: 1 with no modifier, 4 with Shift, 8 with Alt, 2 * 4 = 8 with Ctrl and
  // Shift, and 2 * 4 * 8 = 64 with all three.
  int32_t amount = (Groups & pkgCtrl) ? 2 : 1;
  if (Groups & pkgShift) amount *= 4;
  if (Groups & pkgAlt) amount *= 8;
  // The edits mark the song modified, so that closing asks to save them.
  if (E.ViewMode == cpevmAutomation) {
    // Leaves before the audio lock below is taken; the node edit goes through ChangeSong instead.
    PatternKeyModifyNode(E, Direction * amount);
    return;
  }
  // Held from reading the cell to writing it back, so the read, the change and the write form one
  // step for other holders of the lock.
  Globals::TAudioLockGuard lock;
  TEnginePatternNote cell;
  if (!E.GetNote(E.Row, E.Channel, cell)) return;
  const bool up = Direction > 0;
  switch (E.ViewMode) {
    case cpevmNote:
      // A cell whose note is 0 or above 120 starts at 1 in either direction, and the amount is not
      // applied on that press. Otherwise the note stays within 0 to 120: 118 raised by 4 gives
      // 120.
      if (cell.Note == 0 || cell.Note > 120)
        cell.Note = 1;
      else
        cell.Note = static_cast<uint8_t>(up ? PatternKeyRaise(cell.Note, amount, 120) : PatternKeyLower(cell.Note, amount));
      break;
    case cpevmInstrument:
      // Instrument 0 also starts at 1 in either direction; after that the range is 0 to 255, which
      // fits the 8-bit field.
      if (cell.Instrument == 0)
        cell.Instrument = 1;
      else
        cell.Instrument = static_cast<uint8_t>(up ? PatternKeyRaise(cell.Instrument, amount, 255)
                                                  : PatternKeyLower(cell.Instrument, amount));
      break;
    case cpevmVolume:
      // Without a volume command there is no value to change, so the first press only sets the
      // plain volume command at 0. The next press applies the amount.
      if (cell.VolumeCommand == evcNone) {
        cell.VolumeCommand = evcVolume;
        cell.Volume = 0;
      } else {
        // The upper limit depends on the command in the cell: 64 for volume and panning, the full
        // byte for the others.
        const int32_t cap = (cell.VolumeCommand == evcVolume || cell.VolumeCommand == evcPanning) ? 64 : 255;
        cell.Volume = static_cast<uint8_t>(up ? PatternKeyRaise(cell.Volume, amount, cap) : PatternKeyLower(cell.Volume, amount));
      }
      break;
    case cpevmPanning:
    case cpevmFilter: {
      // A reference, so one piece of code edits whichever field the view shows and the change
      // lands in the cell that SetNote writes.
      uint8_t& field = E.ViewMode == cpevmPanning ? cell.Panning : cell.Filter;
      // The value 255 lies outside the editable range of 0 to 127. The first press replaces it
      // with 0 whatever the direction, and later presses cannot bring it back.
      if (field == 255)
        field = 0;
      else
        field = static_cast<uint8_t>(up ? PatternKeyRaise(field, amount, 127) : PatternKeyLower(field, amount));
      break;
    }
    case cpevmEffect:
      // A parameter without an effect is not edited. Returning here skips both SetNote and the
      // Modified mark.
      if (cell.Effect == 0) return;
      // The upper limit comes from the track for this particular effect, so a raise cannot give a
      // parameter above what EffektMax allows.
      cell.EffectParameter = static_cast<uint16_t>(up ? PatternKeyRaise(cell.EffectParameter, amount, E.Track->EffektMax(cell.Effect))
                                                      : PatternKeyLower(cell.EffectParameter, amount));
      break;
    default:
      return;
  }
  E.SetNote(E.Row, E.Channel, cell);
  E.Track->Modified = true;
}

// Plain Right / Left in the normal view: step the cursor column over the hidden ones.
void PatternKeyColumnStep(TCustomPatternEditor& E, int32_t Direction) {
  const TEngineEffectLetterSet n = E.Track->EffectLetterSet;
  const TCustomPatternEditorStyle st = E.Style;
  int32_t& col = E.Column;
  const bool tiny = st == cpesTiny || st == cpesSuperTiny;
  if (Direction > 0) {
    // Moves one column, then jumps past what the effect letter set or the style hides. Outside
    // eelsQXT, Right from 14 gives 15 and so 17. In the small style, Right from 4 gives 5, then
    // 19, which the last test turns into column 0 of the next channel.
    ++col;
    if (n != eelsQXT && col == 6) col = 7;
    if (n != eelsQXTCompact && n != eelsQXT && col == 13) col = 14;
    if (n != eelsQXT && (col == 15 || col == 16)) col = 17;
    if (st == cpesMedium && col >= 9 && col <= 12) col = 13;
    if (st == cpesSmall && col >= 5 && col <= 18) col = 19;
    if (tiny && col >= 3 && col <= 18) col = 19;
    // Column 1 is not a stop for the cursor: Right goes from 0 to 2, and the branch for Left turns
    // 1 into 0.
    if (col == 1) col = 2;
    // Column 19 stands for "past the last column". The channel may now equal the channel count;
    // the common tail of HandleKey wraps it to 0.
    if (col == 19) {
      col = 0;
      ++E.Channel;
    }
  } else {
    // The tests run in sequence, and one jump may land in a range that a later one skips. In the
    // medium style outside the two QXT sets, Left from 14 gives 13, then 12, then 8.
    --col;
    if (n != eelsQXT && col == 6) col = 5;
    if (n != eelsQXTCompact && n != eelsQXT && col == 13) col = 12;
    if (n != eelsQXT && (col == 15 || col == 16)) col = 14;
    if (st == cpesMedium && col >= 9 && col <= 12) col = 8;
    if (st == cpesSmall && col >= 5 && col <= 18) col = 4;
    if (tiny && col >= 3 && col <= 18) col = 2;
    if (col == -1) {
      // Enters the previous channel at its last column, by style. The End key uses the same three
      // numbers, so a change to the columns must be made in both places. A channel of -1 is
      // wrapped to the last one by the common tail.
      col = tiny ? 2 : st == cpesSmall ? 4 : 18;
      --E.Channel;
    } else if (col == 1) {
      col = 0;
    }
  }
}

// Bound without any need or forbidden group, so the modifiers are sorted out here. In a view other
// than the normal one, the keys change the value under the cursor and do not move it.
TR PatternKeyRightLeft(TCustomPatternEditor& E, const TKeySym& K, int32_t Direction) {
  const uint8_t g = PatternKeyGroups(K.Modifiers);
  if (E.ViewMode != cpevmNormal) {
    PatternKeyValueView(E, Direction, g);
    return TR::True;
  }
  // Shift marks a block, so the channel stops at the first and last one. Wrapping round would make
  // the block jump across the whole pattern. The inner max keeps the upper bound at 0 if there are
  // no channels.
  if (g == pkgShift) {
    E.Channel = std::clamp(E.Channel + Direction, 0, std::max(E.SongChannels() - 1, 0));
    return TR::True;
  }
  if ((g & pkgAlt) && !(g & pkgCtrl)) {
    // Moves by whole channels, with or without Shift. The result may be out of range until the
    // common tail wraps it.
    E.Channel += Direction;
    return TR::True;
  }
  // Only the bare key steps the columns. Combinations with Ctrl that get this far move nothing,
  // and Keep leaves the result of the base class as it was.
  if (g == 0) PatternKeyColumnStep(E, Direction);
  return TR::Keep;
}

void PatternKeyToggleFlash(bool& Flag, const std::string& Text) {
  Flag = !Flag;
  PatternKeyFlash(Text + PatternKeyOnOff(Flag));
}

// Used by the rows for 4 and 8. A key without a character in 1 to 127 inserts nothing but still
// reports the change and counts as handled.
void PatternKeyTypeCharacter(TCustomPatternEditor& E, const TKeySym& K) {
  if (K.Unicode >= 1 && K.Unicode <= 127) E.DoInsert(K, static_cast<uint8_t>(K.Unicode));
  E.Changed();
}

// Table 11: a typed character, outside the automation view and without Ctrl.
TR PatternKeyCharacterEntry(TCustomPatternEditor& E, const TKeySym& K) {
  const uint8_t g = PatternKeyGroups(K.Modifiers);
  // Keep without an insertion: the automation view has no cells to type into, and Ctrl
  // combinations are commands, not text.
  if (PatternKeyInAutomation(E) || (g & pkgCtrl)) return TR::Keep;
  // Comes before the character range, so a note-off key that also carries a printable character is
  // not typed as that character. With Alt held the key is treated like any other.
  if (!(g & pkgAlt) && CPAL::IsNoteOffKey(&K)) {
    E.DoInsert(K, (g & pkgShift) ? 221 : 222);
    E.Changed();
    return TR::True;
  }
  if (K.Unicode >= 1 && K.Unicode <= 127) {
    E.DoInsert(K, static_cast<uint8_t>(K.Unicode));
    E.Changed();
    return TR::True;
  }
  // Umlauts and the sharp s lie outside the range accepted above, so each is entered as two
  // letters: 228 inserts 'a' and then 'e'. Each letter is a DoInsert of its own, and the change is
  // reported once after both.
  static constexpr struct {
    uint32_t Character;
    char First, Second;
  } Spelled[] = {{196, 'A', 'E'}, {214, 'O', 'E'}, {220, 'U', 'E'}, {223, 's', 's'},
                 {228, 'a', 'e'}, {246, 'o', 'e'}, {252, 'u', 'e'}};
  for (const auto& s : Spelled)
    if (s.Character == K.Unicode) {
      E.DoInsert(K, static_cast<uint8_t>(s.First));
      E.DoInsert(K, static_cast<uint8_t>(s.Second));
      E.Changed();
      return TR::True;
    }
  return TR::Keep;
}

// The keys that start or extend a block while Shift is held in the normal view. A new cursor key
// must be added here as well as to the table, or it will move the cursor without marking.
bool PatternKeyIsNavigation(uint32_t Sym) {
  switch (Sym) {
    case CPAL::ksUp:
    case CPAL::ksDown:
    case CPAL::ksLeft:
    case CPAL::ksRight:
    case CPAL::ksHome:
    case CPAL::ksEnd:
    case CPAL::ksPageUp:
    case CPAL::ksPageDown:
      return true;
    default:
      return false;
  }
}

using E_ = TCustomPatternEditor;
using K_ = const TKeySym;

constexpr uint8_t C = pkgCtrl, A = pkgAlt, S = pkgShift;
// Exactly these groups held.
constexpr uint8_t Only(uint8_t Groups) { return static_cast<uint8_t>(PatternKeyAll & ~Groups); }
// Conditions beyond the modifier groups, combined with | in a row; all the given ones must hold.
constexpr uint8_t NA = pkcNotAutomation, AU = pkcAutomation, NL = pkcNumLock;
// End leaves the handler right after the binding, skipping the marking step and the common tail,
// but records the key in LastKey. EndNR leaves it unrecorded, so the next repeat test still sees
// the key before it.
constexpr uint8_t End = pkfEnds, EndNR = pkfEnds | pkfNotRecorded;
// Counts on the keypad digits having consecutive symbols, as the ranges such as Kp(0) to Kp(9) do.
constexpr uint32_t Kp(int32_t Digit) { return CPAL::ksKeypad0 + static_cast<uint32_t>(Digit); }
constexpr uint32_t Ch(char C) { return static_cast<uint32_t>(C); }
// N counts from 1, so F(1) is ksF1 itself.
constexpr uint32_t F(int32_t N) { return CPAL::ksF1 + static_cast<uint32_t>(N - 1); }

// The binding list as it is built, in the order the handler tests it.
struct TPatternKeyTable {
  using TRun = TR (*)(E_&, K_&, int32_t);
  // Order matters twice. The first matching row wins, and all rows made by mod() must precede
  // those made by key(), because the handler's first loop stops at the first row not marked
  // BeforeMarking.
  std::vector<TPatternKeyBinding> Rows;
  // One binding of the modifier tables: exactly the given groups held; tested before the marking.
  void mod(uint8_t groups, uint32_t sym, uint8_t cond, uint8_t flags, TRun run, int32_t arg = 0, uint32_t last = 0) {
    // A last of 0 means a single key; otherwise the row covers sym to last, and the handler adds
    // the key's offset from sym to arg. Forbidding all other groups makes the match exact.
    Rows.push_back(TPatternKeyBinding{sym, last ? last : sym, groups, Only(groups), cond, flags, arg, run, true});
  }
  // One binding of the plain-key table: the groups need held, none of forbid.
  void key(uint32_t sym, uint8_t need, uint8_t forbid, uint8_t cond, uint8_t flags, TRun run, int32_t arg = 0,
           uint32_t last = 0) {
    // The groups may match loosely here: with need and forbid both 0 the row accepts the key with
    // any modifiers, and the action itself tells them apart.
    Rows.push_back(TPatternKeyBinding{sym, last ? last : sym, need, forbid, cond, flags, arg, run, false});
  }
};

// The bindings of Ctrl and Shift, Ctrl and Alt, Alt and Shift.
void PatternKeysOfTwoModifiers(TPatternKeyTable& t) {
  // Table 1: Ctrl and Shift.
  t.mod(C | S, F(2), 0, EndNR, [](E_& e, K_&, int32_t) { e.PlaybackTracing = !e.PlaybackTracing; return TR::Keep; });

  // Table 2: Ctrl and Alt.
  t.mod(C | A, F(9), 0, End, [](E_& e, K_&, int32_t) {
    // The counterpart of Alt-Shift-F9, which toggles first and then moves right. From channel 3
    // that key toggles 3 and goes to 4; this one then goes back to 3 and toggles it again. In
    // channel 0 the cursor stays.
    if (e.Channel > 0) --e.Channel;
    Globals::ToggleChannelMute(e.Channel, false);
    e.Changed();
    return TR::True;
  });
  t.mod(C | A, F(10), 0, End, [](E_&, K_&, int32_t) {
    Globals::UnmuteAllChannels(false);
    PatternKeyFlash("All channels unmuted");
    return TR::True;
  });

  // Table 3: Alt and Shift.
  t.mod(A | S, CPAL::ksBackspace, 0, End, [](E_& e, K_&, int32_t) { e.DoLastRedo(); return TR::True; });
  t.mod(A | S, Ch('a'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionTranspose(-12); return TR::True; });
  t.mod(A | S, Ch('e'), 0, End, [](E_& e, K_&, int32_t) {
    e.ConfirmPatternOperation("Are you sure to clear this pattern?", ClearPatternProc);
    return TR::True;
  });
  t.mod(A | S, Ch('f'), 0, End, [](E_& e, K_&, int32_t) {
    e.ConfirmPatternOperation("Are you sure to double the length of this pattern?", DoublePatternLengthProc);
    return TR::True;
  });
  t.mod(A | S, Ch('g'), 0, End, [](E_& e, K_&, int32_t) {
    e.ConfirmPatternOperation("Are you sure to halve the length of this pattern?", HalvePatternLengthProc);
    return TR::True;
  });
  t.mod(A | S, Ch('q'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionTranspose(12); return TR::True; });
  t.mod(A | S, Ch('z'), NA, End, [](E_& e, K_&, int32_t) { e.SelectionErase(); e.Changed(); return TR::True; });
  t.mod(A | S, CPAL::ksDelete, NA, End, [](E_& e, K_&, int32_t) { e.SelectionDeleteRows(); e.Changed(); return TR::True; });
  t.mod(A | S, F(2), 0, End, [](E_&, K_&, int32_t) {
    // The dialogs are hooks that may be unset. The key counts as handled even when no dialog is
    // there to open.
    if (PatternEditorDialogs::ShowDialogPatternSettings) PatternEditorDialogs::ShowDialogPatternSettings();
    return TR::True;
  });
  // One row covers F9 and F10: the offset in the range gives 0 for F9, which toggles the mute, and
  // 1 for F10, which solos. The cursor then moves right, stopping at the last channel.
  t.mod(A | S, F(9), 0, End, [](E_& e, K_&, int32_t solo) {
    if (solo)
      Globals::SoloChannel(e.Channel, false);
    else
      Globals::ToggleChannelMute(e.Channel, false);
    if (e.Channel < e.SongChannels() - 1) ++e.Channel;
    e.Changed();
    return TR::True;
  }, 0, F(10));
}

// The bindings of Ctrl alone and Ctrl with Shift.
void PatternKeysOfCtrl(TPatternKeyTable& t) {
  // Table 4: Ctrl only.
  t.mod(C, CPAL::ksBackspace, 0, End, [](E_& e, K_&, int32_t) { e.DoLastUndo(); return TR::True; });
  // The argument starts at 0 and the range at '0', so the digit typed is the scheme number, 0 to
  // 5.
  t.mod(C, Ch('0'), 0, End, [](E_& e, K_&, int32_t scheme) { e.SetTrackViewScheme(scheme); return TR::True; }, 0, Ch('5'));
  t.mod(C, Ch('b'), NA, End, [](E_& e, K_&, int32_t) {
    if (PatternEditorDialogs::ShowDialogRenderPatternToSample)
      PatternEditorDialogs::ShowDialogRenderPatternToSample(Globals::EditorPosition.Order, e.Pattern, false);
    return TR::True;
  });
  t.mod(C, Ch('c'), 0, End, [](E_&, K_&, int32_t) { PatternKeyToggleFlash(Globals::CentraliseCursor, "Centralise cursor "); return TR::True; });
  t.mod(C, Ch('h'), 0, End, [](E_&, K_&, int32_t) { PatternKeyToggleFlash(Globals::HighlightCurrentRow, "Row hilight "); return TR::True; });
  // Has no End flag: the handler goes on with the marking step and the common tail, though it does
  // not try the plain-key table. Keep leaves the base class result unchanged.
  t.mod(C, Ch('j'), 0, 0, [](E_& e, K_&, int32_t) { e.ToggleFastVolumeMode(); return TR::Keep; });
  t.mod(C, Ch('k'), NA, End, [](E_& e, K_&, int32_t) { e.VaryColumn(14); return TR::True; });
  // The message depends on a second switch, CentraliseCursor: with it off, the text tells the user
  // to turn it on with Ctrl-C too.
  t.mod(C, Ch('o'), 0, End, [](E_&, K_&, int32_t) {
    Globals::ContinuonsPatternView = !Globals::ContinuonsPatternView;
    PatternKeyFlash(std::string("Continuons patterns view ") +
                    (!Globals::ContinuonsPatternView ? "disabled"
                     : Globals::CentraliseCursor     ? "enabled"
                                                     : "enabled (you must enable CTRL+C)"));
    return TR::True;
  });
  t.mod(C, Ch('t'), 0, End, [](E_& e, K_&, int32_t) { PatternKeyToggleFlash(e.TrackViewTracking, "View-Channel cursor tracking "); return TR::True; });
  t.mod(C, Ch('u'), NA, End, [](E_& e, K_&, int32_t) { e.VaryColumn(7); return TR::True; });
  t.mod(C, Ch('v'), 0, End, [](E_& e, K_&, int32_t) {
    e.DefaultVolumes = !e.DefaultVolumes;
    PatternKeyFlash(e.DefaultVolumes ? "Default volumes shown" : "Default volumes hidden");
    return TR::True;
  });
  t.mod(C, Ch('y'), NA, End, [](E_& e, K_&, int32_t) { e.VaryColumn(9); return TR::True; });
  t.mod(C, Ch('z'), 0, EndNR, [](E_&, K_&, int32_t) {
    // Cycles 0, 1, 2 and back to 0. The remainder of a negative value is negative in C++, so the
    // clamp below keeps the index inside Names whatever the variable held before.
    Globals::MIDIInRecordStart = (Globals::MIDIInRecordStart + 1) % 3;
    static constexpr const char* Names[] = {"No MIDI Trigger", "Pattern MIDI Trigger", "Song MIDI Trigger"};
    PatternKeyFlash(Names[std::clamp(Globals::MIDIInRecordStart, 0, 2)]);
    return TR::Keep;
  });
  // Requires Num Lock. Without it this row does not match and the search goes on.
  t.mod(C, Kp(0), NL, End, [](E_& e, K_&, int32_t scheme) { e.SetTrackViewScheme(scheme); return TR::True; }, 0, Kp(5));
  t.mod(C, CPAL::ksKeypadMinus, 0, End, [](E_& e, K_&, int32_t) { PatternKeyOrderStep(e, -1); return TR::True; });
  t.mod(C, CPAL::ksKeypadPlus, 0, End, [](E_& e, K_&, int32_t) { PatternKeyOrderStep(e, 1); return TR::True; });
  t.mod(C, CPAL::ksRight, 0, End, [](E_& e, K_&, int32_t) { e.FindNextTrackView(true); return TR::True; });
  t.mod(C, CPAL::ksLeft, 0, End, [](E_& e, K_&, int32_t) { e.FindNextTrackView(false); return TR::True; });
  // Moves exactly one row whatever EditStep is, while the plain Up key follows the step.
  t.mod(C, CPAL::ksHome, 0, End, [](E_& e, K_&, int32_t) { e.UpLine(1); e.Changed(); return TR::True; });
  t.mod(C, CPAL::ksEnd, 0, End, [](E_& e, K_&, int32_t) { e.DownLine(1); e.Changed(); return TR::True; });
  t.mod(C, CPAL::ksPageUp, 0, End, [](E_& e, K_&, int32_t) { e.Row = 0; e.Changed(); return TR::True; });
  t.mod(C, CPAL::ksPageDown, 0, End, [](E_& e, K_&, int32_t) {
    // Without rows the cursor stays where it is rather than going to row -1.
    if (e.CurrentRows() > 0) e.Row = e.CurrentRows() - 1;
    e.Changed();
    return TR::True;
  });
  t.mod(C, F(2), 0, End, [](E_&, K_&, int32_t) {
    if (PatternEditorDialogs::ShowDialogSetPatternLength) PatternEditorDialogs::ShowDialogSetPatternLength();
    return TR::True;
  });
  t.mod(C, F(7), 0, End, [](E_& e, K_&, int32_t) { e.TogglePlaybackMark(); return TR::True; });

  // Table 5: Ctrl and Shift.
  t.mod(C | S, Ch('1'), 0, End, [](E_& e, K_&, int32_t mode) { e.Style = ConvertModeToStyle(static_cast<uint8_t>(mode)); return TR::True; }, 1, Ch('6'));
  t.mod(C | S, Ch('b'), NA, End, [](E_& e, K_&, int32_t) {
    if (PatternEditorDialogs::ShowDialogRenderPatternToSample)
      PatternEditorDialogs::ShowDialogRenderPatternToSample(Globals::EditorPosition.Order, e.Pattern, true);
    return TR::True;
  });
  // Passes the column under the cursor, where the rows with Ctrl alone pass a fixed column.
  t.mod(C | S, Ch('u'), NA, End, [](E_& e, K_&, int32_t) { e.VaryColumn(e.Column); return TR::True; });
  // The argument starts at 1 to match Kp(1), so keypad 1 to 6 give modes 1 to 6.
  t.mod(C | S, Kp(1), NL, End, [](E_& e, K_&, int32_t mode) { e.Style = ConvertModeToStyle(static_cast<uint8_t>(mode)); return TR::True; }, 1, Kp(6));
}

// The bindings of Alt alone.
void PatternKeysOfAlt(TPatternKeyTable& t) {
  // Table 6: Alt only.
  t.mod(A, CPAL::ksBackspace, 0, End, [](E_& e, K_&, int32_t) { e.DoLastUndo(); return TR::True; });
  t.mod(A, CPAL::ksReturn, 0, End, [](E_& e, K_&, int32_t) { e.NewUndoEntry(); return TR::True; });
  t.mod(A, CPAL::ksKeypadEnter, 0, End, [](E_& e, K_&, int32_t) { e.NewUndoEntry(); return TR::True; });
  t.mod(A, Ch('0'), 0, End, [](E_& e, K_&, int32_t step) {
    // A step of 0 is allowed and changes what DownLine and UpLine do: they then move by channels
    // instead of rows.
    e.EditStep = step;
    PatternKeyFlash("Cursor step set to " + std::to_string(step));
    return TR::True;
  }, 0, Ch('9'));
  t.mod(A, Ch('a'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionTranspose(-1); return TR::True; });
  t.mod(A, Ch('b'), 0, End, [](E_& e, K_&, int32_t) { e.MarkFrom(); return TR::True; });
  t.mod(A, Ch('c'), 0, End, [](E_& e, K_&, int32_t) { e.ClipboardCopy(false); return TR::True; });
  // The first press marks one measure from the cursor; each direct repeat asks QuickMark to double
  // it.
  t.mod(A, Ch('d'), 0, End, [](E_& e, K_& k, int32_t) { e.QuickMark(PatternKeyRepeated(e, k)); return TR::True; });
  t.mod(A, Ch('e'), 0, End, [](E_& e, K_&, int32_t) { e.MarkTo(); return TR::True; });
  t.mod(A, Ch('f'), NA, End, [](E_& e, K_&, int32_t) { e.SelectionLengthDouble(); e.Changed(); return TR::True; });
  t.mod(A, Ch('g'), NA, End, [](E_& e, K_&, int32_t) { e.SelectionLengthHalve(); e.Changed(); return TR::True; });
  t.mod(A, Ch('h'), 0, End, [](E_& e, K_&, int32_t) { e.TrackViewDivisions = !e.TrackViewDivisions; return TR::True; });
  // In fast volume mode the percentage is added to 100, so a setting of 20 passes 120 here and 20
  // for Alt-J. Otherwise the key cycles TemplateMode from 0 to 6 and back to 0.
  t.mod(A, Ch('i'), 0, End, [](E_& e, K_&, int32_t) {
    if (e.FastVolumeMode)
      e.SelectionAmplifyVolume(e.FastVolumePercent + 100);
    else
      e.TemplateMode = e.TemplateMode >= 6 ? 0 : e.TemplateMode + 1;
    return TR::True;
  });
  t.mod(A, Ch('j'), 0, End, [](E_& e, K_&, int32_t) {
    if (e.FastVolumeMode)
      e.SelectionAmplifyVolume(e.FastVolumePercent);
    else
      e.AmplifyVolumeDialog();
    return TR::True;
  });
  // The first press slides the values of the cursor's column over the block, and pressing the key
  // again wipes that column.
  t.mod(A, Ch('k'), 0, End, [](E_& e, K_& k, int32_t) {
    if (PatternKeyRepeated(e, k))
      e.SelectionWipeColumn(e.CurrentValueColumn());
    else
      e.SelectionSlideColumn(e.CurrentValueColumn());
    return TR::True;
  });
  t.mod(A, Ch('l'), 0, End, [](E_& e, K_& k, int32_t) { e.MarkColumn(PatternKeyRepeated(e, k)); return TR::True; });
  t.mod(A, Ch('m'), 0, End, [](E_& e, K_& k, int32_t) {
    if (PatternKeyRepeated(e, k))
      e.ClipboardMixFields();
    else
      e.ClipboardMixRows();
    return TR::True;
  });
  // The first press already toggles the channel; a repeat opens the selection dialog and does not
  // toggle it back.
  t.mod(A, Ch('n'), 0, End, [](E_& e, K_& k, int32_t) {
    if (!PatternKeyRepeated(e, k))
      e.ToggleMultiChannel(e.Channel);
    else if (PatternEditorDialogs::ShowDialogMultiChannelSelection)
      PatternEditorDialogs::ShowDialogMultiChannelSelection(&e);
    return TR::True;
  });
  t.mod(A, Ch('o'), 0, End, [](E_& e, K_& k, int32_t) { e.ClipboardOverwrite(PatternKeyRepeated(e, k)); return TR::True; });
  t.mod(A, Ch('p'), 0, End, [](E_& e, K_&, int32_t) { e.ClipboardPaste(); return TR::True; });
  t.mod(A, Ch('q'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionTranspose(1); return TR::True; });
  t.mod(A, Ch('r'), 0, End, [](E_& e, K_&, int32_t) { e.ClearTrackViews(); return TR::True; });
  t.mod(A, Ch('s'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionSetInstrument(); return TR::True; });
  t.mod(A, Ch('t'), 0, End, [](E_& e, K_&, int32_t) { e.CycleTrackView(); return TR::True; });
  // Releases one thing per press: the marked block first, then the clipboard contents. The message
  // appears only when there is neither. The clipboard's size is reset together with its notes so
  // that the two agree.
  t.mod(A, Ch('u'), 0, End, [](E_& e, K_&, int32_t) {
    if (e.Selection.Active) {
      e.SelectionClear();
    } else if (!e.Clipboard.Notes.empty()) {
      e.Clipboard.Notes.clear();
      e.Clipboard.Width = e.Clipboard.Height = 0;
    } else {
      DialogRequests::CreateOKDialog("No data in clipboard");
    }
    return TR::True;
  });
  t.mod(A, Ch('v'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionSetColumn(e.CurrentValueColumn()); return TR::True; });
  t.mod(A, Ch('w'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionWipeLooseColumn(e.CurrentValueColumn()); return TR::True; });
  t.mod(A, Ch('x'), 0, End, [](E_& e, K_& k, int32_t) {
    if (PatternKeyRepeated(e, k))
      e.SelectionWipeEffect();
    else
      e.SelectionSlideEffect();
    return TR::True;
  });
  t.mod(A, Ch('y'), 0, End, [](E_& e, K_&, int32_t) { e.SelectionSwap(); return TR::True; });
  t.mod(A, Ch('z'), 0, End, [](E_& e, K_&, int32_t) { e.ClipboardCut(); return TR::True; });
  t.mod(A, CPAL::ksDelete, NA, End, [](E_& e, K_&, int32_t) { e.PatternDeleteRow(); e.Changed(); return TR::True; });
  t.mod(A, CPAL::ksInsert, NA, End, [](E_& e, K_&, int32_t) { e.PatternInsertRow(); e.Changed(); return TR::True; });
  t.mod(A, F(9), 0, End, [](E_& e, K_&, int32_t) { Globals::ToggleChannelMute(e.Channel, false); return TR::True; });
  t.mod(A, F(10), 0, End, [](E_& e, K_&, int32_t) { Globals::SoloChannel(e.Channel, false); return TR::True; });
}

// The bindings of the view keys (Alt and Shift), of Shift alone, and of Ctrl and Shift in the
// automation view.
void PatternKeysOfViewsAndShift(TPatternKeyTable& t) {
  // Table 7: Alt and Shift, the view keys.
  auto view = [](E_& e, K_&, int32_t digit) {
    // Indexed by digit - 1, so digit 1 is the normal view and digit 7 the effect view with the
    // cursor on column 14. The column moves to the field that the view shows.
    static constexpr struct {
      TCustomPatternEditorViewMode Mode;
      int32_t Column;  // -1: unchanged
    } Views[] = {{cpevmNormal, -1}, {cpevmNote, 0},   {cpevmInstrument, 3}, {cpevmVolume, 7},
                 {cpevmPanning, 9}, {cpevmFilter, 11}, {cpevmEffect, 14}};
    // Switches to the automation view before the dialog opens, so the view changes even if the
    // hook is unset.
    if (digit == 0) {
      e.ViewMode = cpevmAutomation;
      if (PatternEditorDialogs::ShowDialogSelectAutomation) PatternEditorDialogs::ShowDialogSelectAutomation(&e);
    } else if (digit <= 7) {
      e.ViewMode = Views[digit - 1].Mode;
      if (Views[digit - 1].Column >= 0) e.Column = Views[digit - 1].Column;
    } else if (e.ViewMode == cpevmAutomation) {
      // Within the automation view 8 goes forward and 9 back through the modes. From another view
      // both only enter it, so the first press does not skip a mode.
      e.SwitchAutomationMode(digit == 8 ? 1 : -1);
    } else {
      e.ViewMode = cpevmAutomation;
    }
    return TR::True;
  };
  t.mod(A | S, Ch('0'), 0, EndNR, view, 0, Ch('9'));
  t.mod(A | S, Kp(0), NL, EndNR, view, 0, Kp(9));

  // Table 8: Shift only.
  t.mod(S, Ch('4'), NA | pkcColumn0, End, [](E_& e, K_&, int32_t) { e.PlayCursorNote(); e.Changed(); return TR::True; });
  // Works only on column 0. On other columns the same key goes on to the plain-key row that types
  // it. Unlike the key without Shift, it leaves the cursor on its row.
  t.mod(S, Ch('8'), NA | pkcColumn0, End, [](E_& e, K_&, int32_t) { e.PlayCursorRow(); e.Changed(); return TR::True; });
  t.mod(S, Ch('a'), NA, EndNR, [](E_& e, K_&, int32_t) { e.JumpToEntry(-1); e.Changed(); return TR::True; });
  t.mod(S, Ch('f'), NA, EndNR, [](E_& e, K_&, int32_t) { e.JumpToEntry(1); e.Changed(); return TR::True; });
  t.mod(S, Ch('l'), NA, End, [](E_& e, K_&, int32_t) {
    e.ClipboardCopy(true);
    PatternKeyFlash("Block copied without the muted channels");
    return TR::True;
  });

  // Table 9: automation view, Ctrl and Shift.
  auto shapes = [](E_& e, K_&, int32_t which) {
    // The argument is the digit itself: 0 opens the dialog, 8 switches the shape of the node and 9
    // that of the whole envelope.
    if (which == 0) {
      if (PatternEditorDialogs::ShowDialogAutomationInterpolation) PatternEditorDialogs::ShowDialogAutomationInterpolation(&e);
    } else if (which == 8) {
      e.SwitchAutomationNodeInterpolation(1);
    } else {
      e.SwitchAutomationEnvelopeInterpolation(1);
    }
    return TR::True;
  };
  // The digits are not consecutive, so each gets a row of its own for the main key and the keypad,
  // and the offset added to d is 0.
  for (int32_t d : {0, 8, 9}) {
    t.mod(C | S, Ch(static_cast<char>('0' + d)), AU, EndNR, shapes, d);
    t.mod(C | S, Kp(d), AU | NL, EndNR, shapes, d);
  }
}

// The bindings of the remaining keys: plain, or with the groups each names.
void PatternKeysWithoutModifierTable(TPatternKeyTable& t) {
  // Table 10: the remaining keys.
  constexpr uint8_t CtrlAlt = C | A;
  // Uses EditStep directly, so a step of 0 moves one channel to the left instead of up.
  t.key(CPAL::ksBackspace, 0, PatternKeyAll, 0, 0, [](E_& e, K_&, int32_t) { e.UpLine(e.EditStep); return TR::True; });
  t.key(CPAL::ksBackspace, S, Only(S), 0, 0, [](E_& e, K_&, int32_t) { e.DoLastUndo(); return TR::True; });
  // Tab moves right and Shift-Tab left. The clamp stops at the outer channels, so the wrap in the
  // common tail does not come into play. With other groups held the channel stays and the base
  // class result is kept.
  t.key(CPAL::ksTab, 0, 0, 0, 0, [](E_& e, K_& k, int32_t) {
    const uint8_t g = PatternKeyGroups(k.Modifiers);
    TR result = TR::Keep;
    if (g == 0 || g == S) {
      e.Channel += g == 0 ? 1 : -1;
      result = TR::True;
    }
    e.Channel = std::clamp(e.Channel, 0, std::max(e.SongChannels() - 1, 0));
    return result;
  });
  auto enter = [](E_& e, K_& k, int32_t) {
    e.DoInsert(k, 13);
    e.Changed();
    // The callback is optional and runs after the insertion and the change notice, so it sees the
    // finished edit.
    if (e.OnEnter) e.OnEnter(&e);
    return TR::True;
  };
  t.key(CPAL::ksReturn, 0, PatternKeyAll, 0, 0, enter);
  t.key(CPAL::ksKeypadEnter, 0, PatternKeyAll, 0, 0, enter);
  // Takes back a true result of the base class, with any modifiers, so that Escape is reported as
  // not handled.
  t.key(CPAL::ksEscape, 0, 0, 0, 0, [](E_&, K_&, int32_t) { return TR::False; });
  t.key(CPAL::ksSpace, 0, PatternKeyAll, 0, 0, [](E_& e, K_& k, int32_t) {
    e.DoInsert(k, 0);
    e.Changed();
    if (e.OnEnter) e.OnEnter(&e);
    return TR::True;
  });
  auto nodeDelete = [](E_& e, K_&, int32_t) { PatternKeyNodeDelete(e); return TR::True; };
  // Must stand before the next row, which has no view condition: the first match wins, and the
  // other order would insert into the pattern while the automation view is open. Delete and Insert
  // are paired the same way.
  t.key(CPAL::ksPeriod, 0, PatternKeyAll, AU, End, nodeDelete);
  t.key(CPAL::ksPeriod, 0, PatternKeyAll, 0, 0, [](E_& e, K_& k, int32_t) {
    e.DoInsert(k, 32);
    e.Changed();
    if (e.OnEnter) e.OnEnter(&e);
    return TR::True;
  });
  t.key(Ch('4'), 0, PatternKeyAll, NA | pkcColumn0, End, [](E_& e, K_&, int32_t) {
    e.PlayCursorNote();
    e.DownLine(e.EditStep);
    e.Changed();
    return TR::True;
  });
  t.key(Ch('8'), 0, PatternKeyAll, NA | pkcColumn0, End, [](E_& e, K_&, int32_t) {
    e.PlayCursorRow();
    e.DownLine(e.EditStep);
    e.Changed();
    return TR::True;
  });
  // Rows are needed for 4 and 8 on other columns because the play rows above name these keys, and
  // a key named in the plain table is kept out of character entry. Without them the two digits
  // could not be typed.
  auto typed = [](E_& e, K_& k, int32_t) { PatternKeyTypeCharacter(e, k); return TR::True; };
  t.key(Ch('4'), 0, C, NA, 0, typed);
  t.key(Ch('8'), 0, C, NA, 0, typed);
  t.key(CPAL::ksBackslash, 0, CtrlAlt, 0, 0, [](E_& e, K_& k, int32_t) { e.DoInsert(k, 8); e.Changed(); return TR::True; });
  t.key(CPAL::ksDelete, 0, PatternKeyAll, AU, End, nodeDelete);
  t.key(CPAL::ksDelete, 0, PatternKeyAll, 0, 0, [](E_& e, K_&, int32_t) { e.ChannelDeleteRow(); e.Changed(); return TR::True; });
  t.key(CPAL::ksDelete, C, Only(C), NA, 0, [](E_& e, K_&, int32_t) { e.SelectionRoll(-1); e.Changed(); return TR::True; });
  // Keypad 7 passes the character '7', as the main key does. Without Num Lock no row matches and,
  // the key being named here, nothing is typed.
  t.key(Kp(0), 0, PatternKeyAll, NL, 0, [](E_& e, K_& k, int32_t digit) {
    e.DoInsert(k, static_cast<uint8_t>('0' + digit));
    e.Changed();
    return TR::True;
  }, 0, Kp(9));
  t.key(CPAL::ksKeypadDivide, 0, PatternKeyAll, 0, 0, [](E_&, K_&, int32_t) {
    PatternKeyWrap(--Globals::EditorPosition.Octave, 0, 9);
    return TR::True;
  });
  t.key(CPAL::ksKeypadDivide, S, Only(S), 0, 0, [](E_&, K_&, int32_t) {
    PatternKeyWrap(--Globals::EditorPosition.Instrument, 0, 255);
    return TR::True;
  });
  t.key(CPAL::ksKeypadMultiply, 0, PatternKeyAll, 0, 0, [](E_&, K_&, int32_t) {
    PatternKeyWrap(++Globals::EditorPosition.Octave, 0, 9);
    return TR::True;
  });
  t.key(CPAL::ksKeypadMultiply, S, Only(S), 0, 0, [](E_&, K_&, int32_t) {
    PatternKeyWrap(++Globals::EditorPosition.Instrument, 0, 255);
    return TR::True;
  });
  t.key(CPAL::ksKeypadMinus, 0, PatternKeyAll, 0, 0, [](E_& e, K_&, int32_t) {
    PatternKeyCheckPatterns(e);
    PatternKeyPatternStep(e, -1);
    return TR::True;
  });
  t.key(CPAL::ksKeypadMinus, S, Only(S), 0, 0, [](E_& e, K_&, int32_t) { PatternKeyPatternStep(e, -4); return TR::True; });
  t.key(CPAL::ksKeypadPlus, 0, PatternKeyAll, 0, 0, [](E_& e, K_&, int32_t) { PatternKeyPatternStep(e, 1); return TR::True; });
  t.key(CPAL::ksKeypadPlus, S, Only(S), 0, 0, [](E_& e, K_&, int32_t) { PatternKeyPatternStep(e, 4); return TR::True; });
  // A step of 0 counts as 1 here, since UpLine would take 0 as a move to the previous channel.
  // Shift is not forbidden, so the same row extends a block.
  t.key(CPAL::ksUp, 0, CtrlAlt, 0, 0, [](E_& e, K_&, int32_t) { e.UpLine(e.EditStep ? e.EditStep : 1); e.Changed(); return TR::True; });
  t.key(CPAL::ksUp, A, C, 0, 0, [](E_& e, K_&, int32_t) { PatternKeyAltUpDown(e, -1); return TR::True; });
  t.key(CPAL::ksUp, C, Only(C), 0, 0, [](E_& e, K_&, int32_t) {
    PatternKeyWrap(--Globals::EditorPosition.Instrument, 0, 255);
    e.Changed();
    return TR::True;
  });
  t.key(CPAL::ksDown, 0, CtrlAlt, 0, 0, [](E_& e, K_&, int32_t) { e.DownLine(e.EditStep ? e.EditStep : 1); e.Changed(); return TR::True; });
  t.key(CPAL::ksDown, A, C, 0, 0, [](E_& e, K_&, int32_t) { PatternKeyAltUpDown(e, 1); return TR::True; });
  t.key(CPAL::ksDown, C, Only(C), 0, 0, [](E_& e, K_&, int32_t) {
    PatternKeyWrap(++Globals::EditorPosition.Instrument, 0, 255);
    e.Changed();
    return TR::True;
  });
  // Accepts any modifiers and leaves them to PatternKeyRightLeft. Ctrl alone does not get here, as
  // the Ctrl table has already taken it to search the track views.
  t.key(CPAL::ksRight, 0, 0, 0, 0, [](E_& e, K_& k, int32_t) { return PatternKeyRightLeft(e, k, 1); });
  t.key(CPAL::ksLeft, 0, 0, 0, 0, [](E_& e, K_& k, int32_t) { return PatternKeyRightLeft(e, k, -1); });
  t.key(CPAL::ksInsert, 0, PatternKeyAll, AU, End, [](E_& e, K_&, int32_t) {
    PatternKeyModifyNode(e, 0);
    e.Changed();
    Globals::DoRedraw = true;
    return TR::True;
  });
  t.key(CPAL::ksInsert, 0, PatternKeyAll, 0, 0, [](E_& e, K_&, int32_t) { e.ChannelInsertRow(); e.Changed(); return TR::True; });
  t.key(CPAL::ksInsert, C, Only(C), NA, 0, [](E_& e, K_&, int32_t) { e.SelectionRoll(1); e.Changed(); return TR::True; });
  t.key(CPAL::ksHome, 0, CtrlAlt, 0, 0, [](E_& e, K_&, int32_t) {
    // The tests look at the position before this press, so repeated presses widen the move. From
    // channel 3, column 7, the first goes to column 0, the second to channel 0 and the third to
    // row 0. In channel 0 the row is reset at once.
    if (e.Channel == 0) e.Row = 0;
    if (e.Column == 0) e.Channel = 0;
    e.Column = 0;
    e.Changed();
    return TR::True;
  });
  t.key(CPAL::ksEnd, 0, CtrlAlt, 0, 0, [](E_& e, K_&, int32_t) {
    // The last column by style, the same numbers that the Left key uses when it enters a channel
    // from the right.
    const int32_t last = e.Style == cpesSmall ? 4 : (e.Style == cpesTiny || e.Style == cpesSuperTiny) ? 2 : 18;
    const int32_t channels = e.SongChannels();
    // Without a pattern the last row would be -1; the cursor stays on row 0 then.
    if (e.Channel == channels - 1) e.Row = std::max(e.CurrentRows() - 1, 0);
    // Like Home, tests the old column before setting the new one, so the first press goes to the
    // end of the channel and the next to the last channel.
    if (e.Column == last) e.Channel = std::max(channels - 1, 0);
    e.Column = last;
    e.Changed();
    return TR::True;
  });
  t.key(CPAL::ksPageUp, 0, CtrlAlt, 0, 0, [](E_& e, K_&, int32_t) { e.UpLine(e.Track->HighlightMeasure); e.Changed(); return TR::True; });
  t.key(CPAL::ksPageDown, 0, CtrlAlt, 0, 0, [](E_& e, K_&, int32_t) { e.DownLine(e.Track->HighlightMeasure); e.Changed(); return TR::True; });
  t.key(CPAL::ksScrollLock, 0, PatternKeyAll, 0, EndNR, [](E_& e, K_&, int32_t) { e.PlaybackTracing = !e.PlaybackTracing; return TR::Keep; });
  t.key(CPAL::ksScrollLock, A, Only(A), 0, EndNR, [](E_&, K_&, int32_t) {
    Globals::MIDIInRecord = !Globals::MIDIInRecord;
    // Recording may be switched on without an open MIDI input; the third text warns of that, and
    // the switch stays on.
    PatternKeyFlash(!Globals::MIDIInRecord   ? "MIDI Input Disabled"
                    : Globals::MIDIInEnabled ? "MIDI Input Enabled"
                                             : "MIDI Input Enabled (WARNING! MIDI Input Device NOT Active!)");
    return TR::Keep;
  });
}

// The calls fix the order of the table. The plain keys must come last, and within the modifier
// tables an earlier row wins over a later one for the same key.
std::vector<TPatternKeyBinding> MakePatternKeyBindings() {
  TPatternKeyTable t;
  PatternKeysOfTwoModifiers(t);
  PatternKeysOfCtrl(t);
  PatternKeysOfAlt(t);
  PatternKeysOfViewsAndShift(t);
  PatternKeysWithoutModifierTable(t);
  // A member of a local is not moved implicitly on return, so without std::move the whole vector
  // would be copied.
  return std::move(t.Rows);
}

// The held groups must include all of Need and none of Forbid, and each condition bit that is set
// must hold. Num Lock is read from the raw modifiers because Groups does not carry it.
bool PatternKeyBindingMatches(const TPatternKeyBinding& B, const TCustomPatternEditor& E, const TKeySym& K, uint8_t Groups) {
  if (K.Sym < B.Sym || K.Sym > B.SymLast) return false;
  if ((Groups & B.Need) != B.Need || (Groups & B.Forbid) != 0) return false;
  if ((B.Condition & pkcAutomation) && !PatternKeyInAutomation(E)) return false;
  if ((B.Condition & pkcNotAutomation) && PatternKeyInAutomation(E)) return false;
  if ((B.Condition & pkcNumLock) && !(K.Modifiers & CPAL::kmNum)) return false;
  if ((B.Condition & pkcColumn0) && E.Column != 0) return false;
  return true;
}

// A key named in the plain-key table does not fall through to character entry.
bool PatternKeyNamedInPlainTable(uint32_t Sym) {
  // Symbols below 8 and those from 128 to 255 are left to character entry without a search. The
  // search itself ignores modifiers and conditions: a listed key counts as named even when none of
  // its rows matched this press.
  if (Sym < 8 || (Sym >= 128 && Sym <= 255)) return false;
  for (const TPatternKeyBinding& b : PatternEditorKeyBindings())
    if (!b.BeforeMarking && Sym >= b.Sym && Sym <= b.SymLast) return true;
  return false;
}

}  // namespace

// Reduces the raw modifiers to the three groups the table uses. One set bit of a mask is enough,
// and lock states such as Num Lock are dropped so that they do not spoil an exact match.
uint8_t PatternKeyGroups(uint32_t Modifiers) {
  uint8_t g = 0;
  if (Modifiers & CPAL::ModCtrl) g |= pkgCtrl;
  if (Modifiers & CPAL::ModAltMetaMode) g |= pkgAlt;
  if (Modifiers & CPAL::ModShift) g |= pkgShift;
  return g;
}

// Built on the first call and kept for the rest of the run, so references and row indices stay
// valid. C++ guarantees that a local static is initialised only once.
const std::vector<TPatternKeyBinding>& PatternEditorKeyBindings() {
  static const std::vector<TPatternKeyBinding> Bindings = MakePatternKeyBindings();
  return Bindings;
}

// Gives the index of the first matching row, or -1, without running it. It applies the same test
// as HandleKey, which walks the table itself because the marking step lies between its two parts.
int32_t FindPatternEditorKeyBinding(const TCustomPatternEditor& Editor, const TKeySym& Key) {
  const uint8_t groups = PatternKeyGroups(Key.Modifiers);
  const auto& table = PatternEditorKeyBindings();
  for (size_t i = 0; i < table.size(); ++i)
    if (PatternKeyBindingMatches(table[i], Editor, Key, groups)) return static_cast<int32_t>(i);
  return -1;
}

bool TCustomPatternEditor::HandleKey(CPAL::PKeySym Key, bool Forced) {
  // The bindings use Track without testing it, so nothing may run past this point without a track.
  if (Track == nullptr || Key == nullptr || !Live()) return false;
  // The base class sees the key first, and its answer stands unless a binding returns True or
  // False.
  bool result = TCustomControl::HandleKey(Key, Forced);
  const bool focused = Forced || (Owner != nullptr && Owner->FocusedControl == this);
  if (Key->IsMIDI) return HandleMIDIKey(*Key, focused, result);
  // A key that is not meant for this control is still recorded, so it breaks a repeat that would
  // otherwise span the change of focus.
  if (!focused) {
    CheckColumn();
    LastKey = *Key;
    return result;
  }
  // A pattern that exists but has no rows is enlarged to 64 rows before a binding runs, so that
  // cursor and insertion have rows to work on. The range test protects the index, and the lock
  // covers the resize.
  if (Pattern >= 0 && Pattern < TrackSongPatterns) {
    TEnginePattern* p = Track->Patterns[static_cast<size_t>(Pattern)].get();
    if (p != nullptr && p->Rows == 0) {
      Globals::TAudioLockGuard lock;
      p->Vergroessern(64, p->Channels);
      Globals::DoRedraw = true;
    }
  }
  const TKeySym& key = *Key;
  const uint8_t groups = PatternKeyGroups(key.Modifiers);
  const auto& table = PatternEditorKeyBindings();
  // Keep changes nothing, so the answer of the base class survives it.
  const auto apply = [&result](TR r) {
    if (r == TR::True) result = true;
    if (r == TR::False) result = false;
  };
  // Shared by both loops: the second one goes on from where the first stopped.
  size_t i = 0;
  for (; i < table.size() && table[i].BeforeMarking; ++i) {
    const TPatternKeyBinding& b = table[i];
    if (!PatternKeyBindingMatches(b, *this, key, groups)) continue;
    // Adds the key's place in the range to the argument: Alt-7 in the row '0' to '9' gives 0 + 7,
    // and so an edit step of 7.
    apply(b.Run(*this, key, b.Arg + static_cast<int32_t>(key.Sym - b.Sym)));
    if (b.Flags & pkfEnds) {
      if (!(b.Flags & pkfNotRecorded)) LastKey = key;
      return result;
    }
    break;  // a binding that goes on runs the marking step and the common tail
  }
  // After a break i still points at the matched modifier row. Without a match it is at the first
  // plain row or at the end of the table.
  const bool matchedEarly = i < table.size() && table[i].BeforeMarking;

  // Shift marking.
  bool marking = false;
  // Runs before the plain bindings, so a block begins at the cursor position before the key moves
  // it. Another key pressed with Shift alone neither extends nor ends a marking; any other
  // combination, or another view, ends it.
  if (ViewMode == cpevmNormal && groups == pkgShift) {
    if (PatternKeyIsNavigation(key.Sym)) {
      if (!Marking) {
        SelectionBegin();
        Marking = true;
      }
      marking = true;
    }
  } else if (Marking) {
    SelectionEnd();
    Marking = false;
    CheckSelection();
  }

  if (!matchedEarly) {
    for (; i < table.size() && table[i].BeforeMarking; ++i) {
    }
    bool found = false;
    for (; i < table.size(); ++i) {
      const TPatternKeyBinding& b = table[i];
      if (!PatternKeyBindingMatches(b, *this, key, groups)) continue;
      found = true;
      apply(b.Run(*this, key, b.Arg + static_cast<int32_t>(key.Sym - b.Sym)));
      if (b.Flags & pkfEnds) {
        if (!(b.Flags & pkfNotRecorded)) LastKey = key;
        return result;
      }
      break;
    }
    // Character entry is the last resort. A key with a plain row that did not match, perhaps
    // because of its modifiers, does nothing here rather than being typed.
    if (!found && !PatternKeyNamedInPlainTable(key.Sym)) apply(PatternKeyCharacterEntry(*this, key));
  }

  // The common tail.
  const int32_t channels = SongChannels();
  // While a block is being marked the channel stops at the edges; otherwise it wraps, -1 going to
  // the last channel and the channel count to 0. The movement code relies on this and may leave
  // the channel out of range.
  if (marking) {
    SelectionUpdate();
    Channel = std::clamp(Channel, 0, std::max(channels - 1, 0));
  } else if (Channel < 0) {
    Channel = std::max(channels - 1, 0);
  } else if (Channel >= channels) {
    Channel = 0;
  }
  CheckColumn();
  // Set last, because the bindings compare the key with the previous LastKey.
  LastKey = key;
  return result;
}

void TCustomPatternEditor::DownLine(int32_t Count) {
  const int32_t channels = SongChannels();
  // A count of 0 moves one channel to the right. Only past the last channel does it return to
  // channel 0 and go down one row.
  if (Count == 0) {
    if (++Channel < channels) return;
    Channel = 0;
    Count = 1;
  }
  Row += Count;
  // Pattern number 255 keeps the cursor on row 0.
  if (Pattern == 255) Row = 0;
  // If the continuous view does not take over the row, it is held at the last one. Without a
  // pattern there is no last row to hold it to.
  if (!SetContinuonsPatternView(Row) && CurrentPattern() != nullptr && Row >= CurrentRows()) Row = CurrentRows() - 1;
}

void TCustomPatternEditor::UpLine(int32_t Count) {
  if (Count == 0) {
    if (--Channel >= 0) return;
    // At the top left there is nowhere further back, so the cursor stays in channel 0. Only when
    // the continuous view and the centralised cursor are both on may it go on past row 0.
    if (Row == 0 && !(Globals::ContinuonsPatternView && Globals::CentraliseCursor)) {
      Channel = 0;
      return;
    }
    // Going left out of channel 0 continues in the last channel one row higher, the reverse of
    // DownLine.
    Channel = std::max(SongChannels() - 1, 0);
    Count = 1;
  }
  Row -= Count;
  if (Pattern == 255) Row = 0;
  if (!SetContinuonsPatternView(Row) && Row < 0) Row = 0;
}

// ---- the actions that keys and menu items share

void TCustomPatternEditor::MarkFrom() {
  // Without a block both corners start at the cursor, giving a block of one cell. With one, only
  // the first corner moves; MarkTo does the same for the second.
  if (!Selection.Active) {
    Selection.Channel2 = Channel;
    Selection.Row2 = Row;
  }
  Selection.Channel1 = Channel;
  Selection.Row1 = Row;
  Selection.Active = true;
}

void TCustomPatternEditor::MarkTo() {
  if (!Selection.Active) {
    Selection.Channel1 = Channel;
    Selection.Row1 = Row;
  }
  Selection.Channel2 = Channel;
  Selection.Row2 = Row;
  Selection.Active = true;
}

void TCustomPatternEditor::QuickMark(bool Repeated) {
  const int32_t rows = CurrentRows();
  if (Repeated) {
    // With a measure of 16, the cursor on row 8 and 64 rows, the block covers rows 8 to 23, then 8
    // to 39, then 8 to 63. The length stops doubling once it reaches the pattern's end, which
    // keeps it from growing without limit.
    if (MarkLength < rows - Row) MarkLength *= 2;
  } else {
    MarkLength = Track->HighlightMeasure;
    Selection.Channel1 = Selection.Channel2 = Channel;
    Selection.Row1 = Row;
  }
  // Cuts the block off at the last row; the outer max keeps it at row 0 when there is no pattern.
  Selection.Row2 = std::max(std::min(Row + MarkLength - 1, rows - 1), 0);
  Selection.Active = true;
}

void TCustomPatternEditor::MarkColumn(bool Repeated) {
  // Repeated presses alternate: the cursor's channel over all rows, then all channels, then the
  // cursor's channel again. Rows are set only on the first press.
  if (!Repeated) {
    Selection.Channel1 = Selection.Channel2 = Channel;
    Selection.Row1 = 0;
    // Without a pattern the block keeps to row 0.
    Selection.Row2 = std::max(CurrentRows() - 1, 0);
  } else if (Selection.Channel1 == Selection.Channel2) {
    Selection.Channel1 = 0;
    Selection.Channel2 = std::max(SongChannels() - 1, 0);
  } else {
    Selection.Channel1 = Selection.Channel2 = Channel;
  }
  Selection.Active = true;
}

void TCustomPatternEditor::ToggleMultiChannel(int32_t AChannel) {
  // Guards the index into MultiChannels. A channel outside the song changes nothing and shows no
  // message.
  if (AChannel < 0 || AChannel >= SongChannels()) return;
  TCustomPatternEditorMultiChannel& entry = MultiChannels[static_cast<size_t>(AChannel)];
  entry.Active = !entry.Active;
  // Asked after the toggle, so switching off the last active channel reports the return to single
  // channel mode.
  if (IsMultiChannel())
    PatternKeyFlash("Multi channel mode enabled - Channel " + EngineFunctions::Hex2C(static_cast<uint8_t>(AChannel)) + " " +
                    PatternKeyOnOff(entry.Active));
  else
    PatternKeyFlash("Single channel mode enabled");
}

void TCustomPatternEditor::TogglePlaybackMark() {
  // A second call on the marked row of the same pattern clears the mark; anywhere else the mark
  // moves there. The order position is stored but not compared.
  if (Globals::PlaybackMarkActive && Globals::PlaybackMarkPattern == Pattern && Globals::PlaybackMarkRow == Row) {
    Globals::PlaybackMarkActive = false;
    PatternKeyFlash("Playback mark cleared");
    return;
  }
  Globals::PlaybackMarkActive = true;
  Globals::PlaybackMarkPattern = Pattern;
  Globals::PlaybackMarkRow = Row;
  Globals::PlaybackMarkOrder = Globals::EditorPosition.Order;
  PatternKeyFlash("Playback mark set on row " + std::to_string(Row));
}

void TCustomPatternEditor::VaryColumn(int32_t AColumn) {
  // Fast volume mode skips both the block test and the dialog and hands its percentage straight to
  // SelectionVary.
  if (FastVolumeMode)
    SelectionVary(AColumn, FastVolumePercent);
  else if (!Selection.Active)
    DialogRequests::CreateOKDialog("No block is marked");
  else if (PatternEditorDialogs::ShowDialogPatternEditorVary)
    PatternEditorDialogs::ShowDialogPatternEditorVary(AColumn);
}

void TCustomPatternEditor::AmplifyVolumeDialog() {
  if (!Selection.Active)
    DialogRequests::CreateOKDialog("No block is marked");
  else if (PatternEditorDialogs::ShowDialogPatternEditorVolumeAmplification)
    PatternEditorDialogs::ShowDialogPatternEditorVolumeAmplification();
}

void TCustomPatternEditor::ToggleFastVolumeMode() {
  // Switching on is left to the dialog, so this method does not set the flag itself; without the
  // hook the mode stays off. Switching off needs no dialog and happens at once.
  if (!FastVolumeMode) {
    if (PatternEditorDialogs::ShowDialogPatternEditorFastVolumeAmplification)
      PatternEditorDialogs::ShowDialogPatternEditorFastVolumeAmplification();
    return;
  }
  FastVolumeMode = false;
  PatternKeyFlash("Alt-I / Alt-J fast volume changes disabled");
}

void TCustomPatternEditor::ConfirmPatternOperation(const std::string& Question, void (*Proc)(int32_t)) {
  // Proc is a plain function that receives only a number, so the editor is handed over through
  // this variable. It must be set before the dialog is created, and the editor has to outlive the
  // question.
  PatternOperationEditor = this;
  DialogRequests::CreateYesNoDialog(Question, Proc, false);
}
