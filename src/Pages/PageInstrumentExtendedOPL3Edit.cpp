// What the controls of the extended OPL3 page change in the song, and the page's whole operations:
// the 32-step undo history, the four clipboards, cut, copy, paste, clear, inserting, deleting and
// moving list entries, stepping to another instrument, and the page's keys.

#include <algorithm>
#include <deque>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentExtendedOPL3.h"

namespace PageInstrumentExtendedOPL3 {

namespace {

// What one undo step saved; only the part of its tab is filled.
struct TPageInstrumentExtendedOPL3UndoStep {
  // The tab the step was taken on. It decides which of the fields below hold data and which tab
  // the undo turns back to.
  int32_t Tab = 0;
  int32_t Index = 0;  // instrument (tabs 0, 1, 5), table (tabs 2, 3) or riff number (tab 4)
  TEngineInstrumentOPL3MacroStepArray Steps;
  // The macro's length and marks are kept beside its steps, because inserting, deleting or
  // clearing changes them together and they have to come back together.
  int32_t StepCount = 0, LoopBegin = 0, LoopLength = 0, KeyOff = 0, ArpeggioTable = 0, VibratoTable = 0;
  uint32_t ColumnMask = 0;
  int32_t FineTune = 0;
  bool Tuning = false;
  // Tables and riffs are saved whole, settings and entries alike, so a single copy puts them back
  // whatever the edit was.
  TEngineOPL3ArpeggioTable Arpeggio;
  TEngineOPL3VibratoTable Vibrato;
  TEngineOPL3Riff Riff;
  // The riff number set in the instrument, saved on the instrument tabs. The riff's own lines on
  // the Riffs tab are saved in Riff and Index instead.
  int32_t RiffNumber = 0;
};

struct TExtOPL3Edits {
  std::deque<TPageInstrumentExtendedOPL3UndoStep> Undo;  // the oldest first
  // The control that made the latest undo step. While the same control goes on reporting changes
  // they share that step, so whatever changes the entry being edited has to reset this to null.
  TCustomControl* LastUndoSender = nullptr;
  // The clipboards, each with its own full flag so copying one kind never drops another.
  TEngineInstrumentOPL3MacroStepArray Macro;
  // The marks and table numbers travel with the copied steps. The column switches, fine tune,
  // tuning and riff number are not part of the macro clipboard.
  int32_t MacroLoopBegin = 0, MacroLoopLength = 0, MacroKeyOffPosition = 0, MacroArpeggioTable = 0,
          MacroVibratoTable = 0;
  bool MacroFull = false;
  TEngineOPL3ArpeggioTable Arpeggio;
  bool ArpeggioFull = false;
  TEngineOPL3VibratoTable Vibrato;
  bool VibratoFull = false;
  TEngineOPL3Riff Riff;
  bool RiffFull = false;
};
TExtOPL3Edits ExtOPL3Edits;

TPageInstrumentExtendedOPL3Controls& ExtOPL3Edit() { return PageInstrumentExtendedOPL3Controls; }

void ExtOPL3Flash(const std::string& Text) { Globals::ShowFlash(Text, FlashMs); }

// Selects the first entry and scrolls to it. This is used when another list comes into view or the
// list is emptied, so an index from a longer list does not stay behind.
void ExtOPL3ListToTop() {
  if (TCustomListBox* list = ExtOPL3Edit().StepList) list->ItemIndex = list->TopIndex = 0;
}

// Fills the controls from the song again and asks for a redraw. Edits end here because one change
// can alter others, as a new macro length alters the list.
void ExtOPL3Refresh() {
  ReinitPageInstrumentExtendedOPL3();
  Globals::DoRedraw = true;
}

// A macro step made of the instrument's first register set, sounding for one tick.
TEngineInstrumentOPL3MacroStep ExtOPL3PlainStep(const TEngineInstrument& Instrument) {
  // Only the registers and the duration are set here. Everything else in the step keeps the value
  // it gets on construction.
  TEngineInstrumentOPL3MacroStep step;
  step.Data = Instrument.OPL3Data;
  step.Duration = 1;
  return step;
}

// Only the final line of a riff ends it.
void ExtOPL3MarkLastLine(TEngineOPL3Riff& Riff) {
  // Clears the flag on every line but the last, so an end set by hand on an earlier line is lost
  // too. Adding, removing and moving lines call this because the flag is stored in the line and
  // moves with it. An empty riff is left alone.
  for (size_t i = 0; i < Riff.Lines.size(); ++i) Riff.Lines[i].Flag = i + 1 == Riff.Lines.size();
}

// Finds which element of a control array sent the change, or -1 when none did. The index doubles
// as the row in the tables of bits and masks, so those arrays must keep the same order as the
// controls.
template <typename TArray>
int32_t ExtOPL3IndexIn(const TArray& Controls, const TCustomControl* Sender) {
  for (size_t i = 0; i < Controls.size(); ++i)
    if (Controls[i] == Sender) return int32_t(i);
  return -1;
}

bool ExtOPL3IsTab(int32_t Tab, std::initializer_list<int32_t> Tabs) {
  return std::find(Tabs.begin(), Tabs.end(), Tab) != Tabs.end();
}

// Writes a control of the macro, columns or other tab into the instrument; false when there is
// nothing to write to.
bool ExtOPL3WriteInstrument(TCustomControl* Sender) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3Edit();
  TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument();
  // An empty instrument slot gives false, and the caller then skips the refresh.
  if (in == nullptr) return false;
  const int32_t v = Sender->Value;
  if (Sender == c.Steps) PageInstrumentExtendedOPL3SetMacroLength(*in, v);
  else if (Sender == c.LoopBegin) in->OPL3MacroLoopBegin = v;
  else if (Sender == c.LoopLength) in->OPL3MacroLoopLength = v;
  else if (Sender == c.KeyOff) in->OPL3MacroKeyOffStep = v;
  else if (Sender == c.ArpeggioTable) in->OPL3ArpeggioTable = v;
  else if (Sender == c.VibratoTable) in->OPL3VibratoTable = v;
  else if (Sender == c.FineTune) in->OPL3FineTune = v;
  else if (Sender == c.Tuning) in->OPL3AdlibTuning = Sender->Checked;
  else if (Sender == c.InstrumentRiff) in->OPL3Riff = v;
  else {
    // Each operator owns twelve bits of the column mask: k is 0 for the modulator and 1 for the
    // carrier. The tremolo row has bit 8, so its modulator switch is bit 8 and its carrier switch
    // is bit 12 + 8 = 20.
    for (size_t k = 0; k < 2; ++k) {
      if (const int32_t r = ExtOPL3IndexIn(c.ColumnToggles[k], Sender); r >= 0) {
        const uint32_t bit = 1u << (k * 12 + size_t(ColumnRowBit[size_t(r)]));
        // The mask is inverted against the switch: a set bit keeps the macro off that column, so
        // checking the switch clears the bit.
        in->OPL3MacroColumns = Sender->Checked ? in->OPL3MacroColumns & ~bit : in->OPL3MacroColumns | bit;
        return true;
      }
    }
    // These four bits, 24 to 27, lie just above the 24 operator bits and therefore take no
    // operator offset.
    if (const int32_t r = ExtOPL3IndexIn(c.VoiceColumnToggles, Sender); r >= 0) {
      const uint32_t bit = 1u << VoiceColumnBit[size_t(r)];
      in->OPL3MacroColumns = Sender->Checked ? in->OPL3MacroColumns & ~bit : in->OPL3MacroColumns | bit;
      return true;
    }
    // The controls still left change the selected macro step. Without steps the index is -1 and
    // there is nothing to write to.
    const int32_t s = PageInstrumentExtendedOPL3Step();
    if (s < 0) return false;
    TEngineInstrumentOPL3MacroStep& step = in->OPL3MacroSteps[size_t(s)];
    auto& r = step.Data.Registers;
    bool found = true;
    // Feedback fills bits 1 to 3 of register byte 10 and connection is bit 0, so each write keeps
    // the other bits. With the byte at 0x31, feedback 5 gives 0x0A | 0x31 = 0x3B.
    if (Sender == c.Feedback) r[10] = uint8_t(((v & 7) << 1) | (r[10] & 0xF1));
    else if (Sender == c.Connection) r[10] = uint8_t((r[10] & 0xFE) | (v & 1));
    else if (Sender == c.FrequencySlide) step.FrequencySlide = int16_t(v);
    else if (Sender == c.Panning) step.Panning = uint8_t(v);
    else if (Sender == c.Duration) step.Duration = uint8_t(v);
    else found = false;
    for (size_t k = 0; k < 2 && !found; ++k) {
      if (const int32_t f = ExtOPL3IndexIn(c.FlagToggles[k], Sender); f >= 0) {
        // The four flags are the upper half of the operator's first byte and the multiplier is the
        // lower half. Setting or clearing just the flag's bit leaves the multiplier as it was.
        r[k] = Sender->Checked ? uint8_t(r[k] | FlagMask[size_t(f)]) : uint8_t(r[k] & ~FlagMask[size_t(f)]);
        found = true;
      } else if (const int32_t row = ExtOPL3IndexIn(c.ValueThumbbars[k], Sender); row >= 0) {
        SetOPL3Value(step.Data, row, int32_t(k), v);
        found = true;
      }
    }
    // False for a control that belongs to none of the groups above.
    return found;
  }
  return true;
}

// Handles the Arpeggio and Vibrato tabs, which share their controls. The open tab decides which
// kind of table is written, so the same slider can reach either.
bool ExtOPL3WriteTable(TCustomControl* Sender) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3Edit();
  const bool vibrato = PageInstrumentExtendedOPL3Tab == TabVibrato;
  if (Sender == c.Table) {
    (vibrato ? PageInstrumentExtendedOPL3VibratoTable : PageInstrumentExtendedOPL3ArpeggioTable) = Sender->Value;
    // The newly chosen table may be shorter than the last one, so the selection starts again at
    // its first entry.
    ExtOPL3ListToTop();
    return true;
  }
  const int32_t number = vibrato ? PageInstrumentExtendedOPL3VibratoTable : PageInstrumentExtendedOPL3ArpeggioTable;
  uint8_t* settings = nullptr;
  if (vibrato) {
    if (TEngineOPL3VibratoTable* t = PageInstrumentExtendedOPL3Vibrato(number)) settings = t->Settings.data();
  } else if (TEngineOPL3ArpeggioTable* t = PageInstrumentExtendedOPL3Arpeggio(number)) {
    settings = t->Settings.data();
  }
  if (settings == nullptr) return false;
  // A vibrato table has the delay as an extra byte at index 2, which pushes its loop begin, loop
  // length and key off to bytes 3, 4 and 5. In an arpeggio table they are bytes 2, 3 and 4, so the
  // delay is refused there: it would land on the loop begin.
  const size_t loop = vibrato ? 3 : 2;
  const uint8_t v = uint8_t(Sender->Value);
  if (Sender == c.TableLength) settings[0] = v;
  else if (Sender == c.TableSpeed) settings[1] = v;
  else if (Sender == c.TableDelay && vibrato) settings[2] = v;
  else if (Sender == c.TableLoopBegin) settings[loop] = v;
  else if (Sender == c.TableLoopLength) settings[loop + 1] = v;
  else if (Sender == c.TableKeyOff) settings[loop + 2] = v;
  else if (Sender == c.Value) {
    const int32_t i = c.StepList->ItemIndex;
    // The tables hold 255 values, so the last valid index is 254. The limit here is the storage
    // and not the table's current length.
    if (i < 0 || i > 254) return false;
    // Vibrato values are signed and arpeggio values are not. A slider value of -3 is stored as -3
    // in a vibrato table.
    if (vibrato) PageInstrumentExtendedOPL3Vibrato(number)->Steps[size_t(i)] = int8_t(Sender->Value);
    else PageInstrumentExtendedOPL3Arpeggio(number)->Steps[size_t(i)] = v;
  } else {
    return false;
  }
  return true;
}

// Handles the Riffs tab. Choosing a riff or a column comes first because neither needs an existing
// riff. After that come the settings of the riff, and last the controls that need a selected line.
bool ExtOPL3WriteRiff(TCustomControl* Sender) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3Edit();
  if (Sender == c.Riff) {
    PageInstrumentExtendedOPL3Riff = Sender->Value;
    TEngineOPL3Riffs& riffs = Globals::Track->OPL3Riffs;
    // Riffs are numbered from 1 without gaps, so choosing a number past the end also makes the
    // ones before it. With 3 riffs in the song, choosing 6 adds 4, 5 and 6, each with speed 1.
    if (int32_t(riffs.size()) < Sender->Value) {
      TEngineOPL3Riff fresh;
      fresh.Setting = 1;
      riffs.resize(size_t(Sender->Value), fresh);
      ExtOPL3Flash("Riff " + PageInstrumentExtendedOPL3Hex(Sender->Value) + " made, now give it lines");
    }
    ExtOPL3ListToTop();
    return true;
  }
  if (Sender == c.RiffColumn) {
    PageInstrumentExtendedOPL3RiffColumn = Sender->Value;
    return true;
  }
  TEngineOPL3Riff* riff = PageInstrumentExtendedOPL3RiffOf(PageInstrumentExtendedOPL3Riff);
  if (riff == nullptr) return false;
  if (Sender == c.RiffSpeed) {
    riff->Setting = uint8_t(Sender->Value);
    return true;
  }
  if (Sender == c.RiffLines) {
    PageInstrumentExtendedOPL3SetRiffLines(PageInstrumentExtendedOPL3Riff, Sender->Value);
    return true;
  }
  const int32_t i = c.StepList->ItemIndex;
  // An empty riff or a selection past its last line has no line to change.
  if (i < 0 || i >= int32_t(riff->Lines.size())) return false;
  TEngineOPL3RiffLine& line = riff->Lines[size_t(i)];
  if (Sender == c.RiffLine) {
    line.Value1 = uint8_t(Sender->Value);
    return true;
  }
  if (Sender == c.RiffEndsHere) {
    line.Flag = Sender->Checked;
    return true;
  }
  const int32_t column = PageInstrumentExtendedOPL3RiffColumn;
  const int32_t value = ExtOPL3IndexIn(c.LineValues, Sender);
  if (column < 0 || column > 3 || value < 0) return false;
  // Value2 is raised far enough to take in the column being written and is never lowered here.
  // Writing the third column of a line whose Value2 is 1 makes it 3, and writing the first column
  // afterwards leaves it at 3.
  line.Value2 = std::max<uint8_t>(line.Value2, uint8_t(column + 1));
  line.Columns[size_t(column)].Values[size_t(value)] = uint8_t(Sender->Value);
  return true;
}

// What each tab's undo step saves and puts back.
void ExtOPL3SaveInstrument(TPageInstrumentExtendedOPL3UndoStep& Step, const TEngineInstrument& In) {
  // The three instrument tabs share one snapshot of all their fields. A field added here must be
  // added to ExtOPL3RestoreInstrument too, or undo will not bring it back.
  Step.Steps = In.OPL3MacroSteps;
  Step.StepCount = In.OPL3MacroLength;
  Step.LoopBegin = In.OPL3MacroLoopBegin;
  Step.LoopLength = In.OPL3MacroLoopLength;
  Step.KeyOff = In.OPL3MacroKeyOffStep;
  Step.ArpeggioTable = In.OPL3ArpeggioTable;
  Step.VibratoTable = In.OPL3VibratoTable;
  Step.ColumnMask = In.OPL3MacroColumns;
  Step.FineTune = In.OPL3FineTune;
  Step.Tuning = In.OPL3AdlibTuning;
  Step.RiffNumber = In.OPL3Riff;
}

void ExtOPL3RestoreInstrument(const TPageInstrumentExtendedOPL3UndoStep& Step, TEngineInstrument& In) {
  // Puts back exactly the fields ExtOPL3SaveInstrument took. The rest of the instrument, such as
  // its first register set, is not touched by undo.
  In.OPL3MacroSteps = Step.Steps;
  In.OPL3MacroLength = Step.StepCount;
  In.OPL3MacroLoopBegin = Step.LoopBegin;
  In.OPL3MacroLoopLength = Step.LoopLength;
  In.OPL3MacroKeyOffStep = Step.KeyOff;
  In.OPL3ArpeggioTable = Step.ArpeggioTable;
  In.OPL3VibratoTable = Step.VibratoTable;
  In.OPL3MacroColumns = Step.ColumnMask;
  In.OPL3FineTune = Step.FineTune;
  In.OPL3AdlibTuning = Step.Tuning;
  In.OPL3Riff = Step.RiffNumber;
}

bool ExtOPL3OnInstrumentTab() {
  return ExtOPL3IsTab(PageInstrumentExtendedOPL3Tab, {TabMacro, TabColumns, TabOther});
}

// Inserts or deletes one entry of a table's 255 values at Position.
template <typename TValues>
void ExtOPL3ShiftValues(TValues& Values, size_t Position, bool Insert) {
  // The ranges overlap, so opening a gap has to copy from the end backwards. The last of the 255
  // slots drops out, which costs no entry in use because the caller refuses to insert into a full
  // table.
  if (Insert) {
    std::move_backward(Values.begin() + Position, Values.end() - 1, Values.end());
    Values[Position] = 0;
  } else {
    // Closing the gap copies forwards and puts 0 into the slot that becomes free at the end.
    std::move(Values.begin() + Position + 1, Values.end(), Values.begin() + Position);
    Values.back() = 0;
  }
}

// Inserts or deletes at the list's position in the current table; false when refused.
template <typename TTable>
bool ExtOPL3InsertOrDeleteValue(TTable& Table, size_t LoopBeginByte, bool Insert) {
  // Works for both kinds of table. Their settings start with the length, and LoopBeginByte tells
  // where the run of loop begin, loop length and key off starts.
  const int32_t length = Table.Settings[0];
  // A position equal to the length is allowed and means appending: in a table of 5 entries,
  // position 5 adds a sixth. An index of -1 becomes 0.
  const int32_t position = std::clamp(ExtOPL3Edit().StepList->ItemIndex, 0, length);
  if (Insert && length >= MaximumTableLength) {
    ExtOPL3Flash("The table is as long as it can be");
    return false;
  }
  if (!Insert && length == 0) return false;
  // With 255 entries the position can be 255, one past the storage, so it is held at 254 for the
  // shift.
  ExtOPL3ShiftValues(Table.Steps, size_t(std::min(position, MaximumTableLength - 1)), Insert);
  const int32_t delta = Insert ? 1 : -1, newLength = length + delta;
  Table.Settings[0] = uint8_t(newLength);
  uint8_t& loopBegin = Table.Settings[LoopBeginByte];
  uint8_t& loopLength = Table.Settings[LoopBeginByte + 1];
  uint8_t& keyOff = Table.Settings[LoopBeginByte + 2];
  // Both marks are shifted so that they stay on the entry they named. The loop length is a count
  // and not a position, so it is just held to the new length.
  loopBegin = uint8_t(PageInstrumentExtendedOPL3MoveMark(loopBegin, position, delta, newLength));
  keyOff = uint8_t(PageInstrumentExtendedOPL3MoveMark(keyOff, position, delta, newLength));
  loopLength = uint8_t(std::min<int32_t>(loopLength, newLength));
  return true;
}

bool ExtOPL3InsertOrDeleteStep(TEngineInstrument& In, bool Insert) {
  const int32_t count = PageInstrumentExtendedOPL3StepCount(In);
  // Steps held beyond the macro's length are dropped first. Otherwise the new length would take in
  // a leftover step instead of the one that was inserted or kept.
  In.OPL3MacroSteps.resize(size_t(count));
  // Without steps the current step is -1, and position 0 is then the place for the first one.
  const int32_t position = std::max(PageInstrumentExtendedOPL3Step(), 0);
  if (Insert) {
    if (count >= MaximumSteps) {
      ExtOPL3Flash("The macro is as long as it can be");
      return false;
    }
    // The new step is a copy of the selected one and goes in before it, so the sound stays the
    // same until the copy is edited. An empty macro starts from the instrument's own registers.
    const TEngineInstrumentOPL3MacroStep step = count == 0 ? ExtOPL3PlainStep(In) : In.OPL3MacroSteps[size_t(position)];
    In.OPL3MacroSteps.insert(In.OPL3MacroSteps.begin() + position, step);
  } else {
    if (count == 0) return false;
    In.OPL3MacroSteps.erase(In.OPL3MacroSteps.begin() + position);
  }
  const int32_t delta = Insert ? 1 : -1, newCount = count + delta;
  In.OPL3MacroLength = newCount;
  In.OPL3MacroLoopBegin = PageInstrumentExtendedOPL3MoveMark(In.OPL3MacroLoopBegin, position, delta, newCount);
  In.OPL3MacroKeyOffStep = PageInstrumentExtendedOPL3MoveMark(In.OPL3MacroKeyOffStep, position, delta, newCount);
  In.OPL3MacroLoopLength = std::min(In.OPL3MacroLoopLength, newCount);
  return true;
}

bool ExtOPL3InsertOrDeleteLine(TEngineOPL3Riff& Riff, bool Insert) {
  TCustomListBox* list = ExtOPL3Edit().StepList;
  const int32_t count = int32_t(Riff.Lines.size());
  // The position after the last line is allowed, and an insert there appends.
  const int32_t position = std::clamp(list->ItemIndex, 0, count);
  if (Insert) {
    if (count >= MaximumRiffLines) {
      ExtOPL3Flash("The riff has as many lines as it can have");
      return false;
    }
    TEngineOPL3RiffLine line;
    line.Value2 = 1;
    // The new line takes Value1 from the line it pushes down or, when appended, from the last
    // line. In an empty riff it keeps its default.
    if (position < count) line.Value1 = Riff.Lines[size_t(position)].Value1;
    else if (count > 0) line.Value1 = Riff.Lines[size_t(count - 1)].Value1;
    Riff.Lines.insert(Riff.Lines.begin() + position, line);
  } else {
    if (count == 0) return false;
    Riff.Lines.erase(Riff.Lines.begin() + std::min(position, count - 1));
    // Deleting the last line would leave the selection past the end. With 4 lines and line index 3
    // selected, it moves to 2. Deleting the sole line leaves it at 0.
    if (list->ItemIndex >= count - 1) list->ItemIndex = std::max(count - 2, 0);
  }
  // An insert at the end or a delete of the last line changes which line is final, so the end flag
  // is set anew.
  ExtOPL3MarkLastLine(Riff);
  return true;
}

// The three modifiers must match exactly, pressed or not pressed. That keeps Shift-Alt-Z, which
// asks before clearing, apart from Alt-Z, which cuts at once.
bool ExtOPL3Modifiers(CPAL::PKeySym Key, bool Shift, bool Ctrl, bool Alt) {
  const uint32_t m = Key->Modifiers;
  return ((m & CPAL::ModShift) != 0) == Shift && ((m & CPAL::ModCtrl) != 0) == Ctrl &&
         ((m & CPAL::ModAltMetaMode) != 0) == Alt;
}

std::string ExtOPL3ClearQuestion() {
  switch (PageInstrumentExtendedOPL3Tab) {
    case TabMacro:
    case TabColumns: return "Are you sure to clear this macro?";
    case TabRiffs: return "Are you sure to clear this riff?";
    default: return "Are you sure to clear this table?";
  }
}

}  // namespace

void PageInstrumentExtendedOPL3ResetEdits() { ExtOPL3Edits = {}; }

int32_t PageInstrumentExtendedOPL3UndoCount() { return int32_t(ExtOPL3Edits.Undo.size()); }

// Without Force the undo history stays and just the controls are filled again.
void RefillPageInstrumentExtendedOPL3(bool Force) {
  if (Force) {
    ExtOPL3Edits.Undo.clear();
    ExtOPL3Edits.LastUndoSender = nullptr;
  }
  ReinitPageInstrumentExtendedOPL3();
}

void PageInstrumentExtendedOPL3Proc(TCustomControl* Sender) {
  // Changes reported while the page is setting its own controls must not be written back to the
  // song. A null sender is refused because controls that are not made yet are null as well and
  // would compare equal to it.
  if (PageInstrumentExtendedOPL3Updating || Sender == nullptr) return;
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3Edit();
  if (const int32_t tab = ExtOPL3IndexIn(c.TabButtons, Sender); tab >= 0) {
    PageInstrumentExtendedOPL3Tab = tab;
    ExtOPL3ListToTop();
    // The controls serve more than one tab, so a slider moved before and after the change of tab
    // must give two undo steps.
    ExtOPL3Edits.LastUndoSender = nullptr;
    ExtOPL3Refresh();
    return;
  }
  if (Sender == c.StepList) {
    // Another entry is now selected. Moving the same slider on it has to be a separate undo step,
    // because otherwise one undo would take back both entries.
    ExtOPL3Edits.LastUndoSender = nullptr;
    ExtOPL3Refresh();
    return;
  }
  if (!Globals::Track) return;
  // Choosing what is shown makes no undo step.
  if (Sender == c.Table || Sender == c.Riff || Sender == c.RiffColumn) ExtOPL3Edits.LastUndoSender = nullptr;
  else PageInstrumentExtendedOPL3PushUndo(Sender);
  bool written = false;
  // The undo step has been saved before this point, while the song still holds the old values. The
  // lambda sets written by reference and the flag is read right afterwards, so the change has to
  // be made before ChangeSong returns.
  Globals::ChangeSong([&](TEngineTrack&) {
    const int32_t tab = PageInstrumentExtendedOPL3Tab;
    if (ExtOPL3OnInstrumentTab()) written = ExtOPL3WriteInstrument(Sender);
    else if (tab == TabArpeggio || tab == TabVibrato) written = ExtOPL3WriteTable(Sender);
    else if (tab == TabRiffs) written = ExtOPL3WriteRiff(Sender);
    return written;
  });
  if (written) ExtOPL3Refresh();
}

// Saves the state of what the open tab edits. It must be called before the change, and on the tab
// and entry the change is meant for.
void PageInstrumentExtendedOPL3PushUndo(TCustomControl* Sender) {
  if (!Globals::Track) return;
  TExtOPL3Edits& e = ExtOPL3Edits;
  // Dragging a slider from 3 to 7 reports several changes but keeps one step, the state at 3.
  // Whole operations pass null, which never matches here, so each of them gets a step of its own.
  if (Sender != nullptr && Sender == e.LastUndoSender && !e.Undo.empty()) return;
  e.LastUndoSender = Sender;
  TPageInstrumentExtendedOPL3UndoStep step;
  step.Tab = PageInstrumentExtendedOPL3Tab;
  const TEngineInstrument* in = nullptr;
  if (ExtOPL3OnInstrumentTab()) {
    in = PageInstrumentExtendedOPL3Instrument();
    if (in == nullptr) return;
    step.Index = PageInstrumentExtendedOPL3InstrumentNumber();
    ExtOPL3SaveInstrument(step, *in);
  } else {
    // The number is 0 when the table or riff does not exist. Checking it here is what allows the
    // pointers below to be used without a test of their own.
    step.Index = PageInstrumentExtendedOPL3CurrentTable();
    if (step.Index < 1) return;
    if (step.Tab == TabArpeggio) step.Arpeggio = *PageInstrumentExtendedOPL3Arpeggio(step.Index);
    else if (step.Tab == TabVibrato) step.Vibrato = *PageInstrumentExtendedOPL3Vibrato(step.Index);
    else step.Riff = *PageInstrumentExtendedOPL3RiffOf(step.Index);
  }
  // The oldest step makes room: with 32 steps stored, the next one drops the first.
  if (int32_t(e.Undo.size()) >= UndoDepth) e.Undo.pop_front();
  e.Undo.push_back(std::move(step));
}

void PageInstrumentExtendedOPL3Undo() {
  TExtOPL3Edits& e = ExtOPL3Edits;
  if (e.Undo.empty() || !Globals::Track) {
    ExtOPL3Flash("Nothing to undo");
    return;
  }
  // The step is moved out before its slot is removed, since pop_back destroys the slot. The state
  // being undone is not saved, so there is no redo.
  const TPageInstrumentExtendedOPL3UndoStep step = std::move(e.Undo.back());
  e.Undo.pop_back();
  // The next movement of the same slider must save a new step, because the one it was sharing may
  // be the one just used up.
  e.LastUndoSender = nullptr;
  Globals::ChangeSong([&](TEngineTrack&) {
    // Undo also brings the page back to the tab and to the entry the step belongs to, so the
    // restored data is in view.
    PageInstrumentExtendedOPL3Tab = step.Tab;
    if (step.Tab == TabRiffs) {
      // A riff that does not exist is neither restored nor selected.
      if (TEngineOPL3Riff* riff = PageInstrumentExtendedOPL3RiffOf(step.Index)) {
        *riff = step.Riff;
        PageInstrumentExtendedOPL3Riff = step.Index;
      }
    } else if (step.Tab == TabArpeggio || step.Tab == TabVibrato) {
      if (step.Index >= 1 && step.Index <= 255) {
        if (step.Tab == TabArpeggio) {
          if (TEngineOPL3ArpeggioTable* t = PageInstrumentExtendedOPL3Arpeggio(step.Index)) *t = step.Arpeggio;
          PageInstrumentExtendedOPL3ArpeggioTable = step.Index;
        } else {
          if (TEngineOPL3VibratoTable* t = PageInstrumentExtendedOPL3Vibrato(step.Index)) *t = step.Vibrato;
          PageInstrumentExtendedOPL3VibratoTable = step.Index;
        }
      }
    } else if (step.Index >= 1 && step.Index <= 511) {
      // The slot may be empty by now. Nothing is restored then, but the instrument is still made
      // current.
      if (TEngineInstrument* in = Globals::Track->Instruments[size_t(step.Index)].get())
        ExtOPL3RestoreInstrument(step, *in);
      PageInstrumentExtendedOPL3SetInstrumentNumber(step.Index);
    }
  });
  ReinitPageInstrumentExtendedOPL3();
  ExtOPL3Flash("Undo");
  Globals::DoRedraw = true;
}

void PageInstrumentExtendedOPL3Copy() {
  if (!Globals::Track) return;
  TExtOPL3Edits& e = ExtOPL3Edits;
  const int32_t tab = PageInstrumentExtendedOPL3Tab, table = PageInstrumentExtendedOPL3CurrentTable();
  if (tab == TabArpeggio || tab == TabVibrato || tab == TabRiffs) {
    // A number below 1 means there is no table or riff to copy, and the clipboard keeps what it
    // had.
    if (table < 1) return;
    if (tab == TabArpeggio) {
      e.Arpeggio = *PageInstrumentExtendedOPL3Arpeggio(table);
      e.ArpeggioFull = true;
      ExtOPL3Flash("Arpeggio table " + PageInstrumentExtendedOPL3Hex(table) + " copied");
    } else if (tab == TabVibrato) {
      e.Vibrato = *PageInstrumentExtendedOPL3Vibrato(table);
      e.VibratoFull = true;
      ExtOPL3Flash("Vibrato table " + PageInstrumentExtendedOPL3Hex(table) + " copied");
    } else {
      e.Riff = *PageInstrumentExtendedOPL3RiffOf(table);
      e.RiffFull = true;
      ExtOPL3Flash("Riff " + PageInstrumentExtendedOPL3Hex(table) + " copied, " + std::to_string(e.Riff.Lines.size()) +
                   " lines");
    }
    return;
  }
  const TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument();
  if (in == nullptr) return;
  const int32_t count = PageInstrumentExtendedOPL3StepCount(*in);
  // The count is no larger than the number of steps held, so the range is valid. Steps beyond the
  // macro's length are not copied. The Other tab comes here as well and copies the macro.
  e.Macro.assign(in->OPL3MacroSteps.begin(), in->OPL3MacroSteps.begin() + count);
  e.MacroLoopBegin = in->OPL3MacroLoopBegin;
  e.MacroLoopLength = in->OPL3MacroLoopLength;
  e.MacroKeyOffPosition = in->OPL3MacroKeyOffStep;
  e.MacroArpeggioTable = in->OPL3ArpeggioTable;
  e.MacroVibratoTable = in->OPL3VibratoTable;
  e.MacroFull = true;
  ExtOPL3Flash("Macro copied, " + std::to_string(count) + " steps");
}

void PageInstrumentExtendedOPL3Paste() {
  if (!Globals::Track) return;
  TExtOPL3Edits& e = ExtOPL3Edits;
  // The current state is saved before anything is overwritten, so one undo takes the whole paste
  // back.
  PageInstrumentExtendedOPL3PushUndo(nullptr);
  const int32_t tab = PageInstrumentExtendedOPL3Tab, table = PageInstrumentExtendedOPL3CurrentTable();
  std::string message;
  bool pasted = false;
  // Each tab pastes from the clipboard of its own kind, and the Columns and Other tabs use the
  // macro's. When the clipboard is empty the song stays as it is and a message says so.
  Globals::ChangeSong([&](TEngineTrack&) {
    if (tab == TabArpeggio) {
      if (!e.ArpeggioFull) message = "No arpeggio table has been copied yet";
      else if (table >= 1) {
        *PageInstrumentExtendedOPL3Arpeggio(table) = e.Arpeggio;
        message = "Arpeggio table " + PageInstrumentExtendedOPL3Hex(table) + " pasted";
        pasted = true;
      }
    } else if (tab == TabVibrato) {
      if (!e.VibratoFull) message = "No vibrato table has been copied yet";
      else if (table >= 1) {
        *PageInstrumentExtendedOPL3Vibrato(table) = e.Vibrato;
        message = "Vibrato table " + PageInstrumentExtendedOPL3Hex(table) + " pasted";
        pasted = true;
      }
    } else if (tab == TabRiffs) {
      if (!e.RiffFull) message = "No riff has been copied yet";
      else if (table >= 1) {
        *PageInstrumentExtendedOPL3RiffOf(table) = e.Riff;
        message = "Riff " + PageInstrumentExtendedOPL3Hex(table) + " pasted";
        pasted = true;
      }
    } else if (!e.MacroFull) {
      message = "No macro has been copied yet";
    } else if (TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument()) {
      // The length is taken from the pasted steps, so it agrees with what is held. The
      // instrument's column switches, fine tune, tuning and riff number stay its own.
      in->OPL3MacroSteps = e.Macro;
      in->OPL3MacroLength = int32_t(e.Macro.size());
      in->OPL3MacroLoopBegin = e.MacroLoopBegin;
      in->OPL3MacroLoopLength = e.MacroLoopLength;
      in->OPL3MacroKeyOffStep = e.MacroKeyOffPosition;
      in->OPL3ArpeggioTable = e.MacroArpeggioTable;
      in->OPL3VibratoTable = e.MacroVibratoTable;
      message = "Macro pasted, " + std::to_string(e.Macro.size()) + " steps";
      pasted = true;
    }
    return pasted;
  });
  if (!message.empty()) ExtOPL3Flash(message);
  ExtOPL3Refresh();
}

void PageInstrumentExtendedOPL3Clear(bool WithMessage) {
  // The Other tab shows no list: there is nothing on it to clear.
  if (!Globals::Track || PageInstrumentExtendedOPL3Tab == TabOther) return;
  // The undo step is taken first, which also makes a cut undoable, since cutting clears through
  // this method.
  PageInstrumentExtendedOPL3PushUndo(nullptr);
  const int32_t tab = PageInstrumentExtendedOPL3Tab, table = PageInstrumentExtendedOPL3CurrentTable();
  std::string message;
  Globals::ChangeSong([&](TEngineTrack&) {
    if (tab == TabArpeggio && table >= 1) {
      *PageInstrumentExtendedOPL3Arpeggio(table) = TEngineOPL3ArpeggioTable{};
      message = "Arpeggio table " + PageInstrumentExtendedOPL3Hex(table) + " cleared";
    } else if (tab == TabVibrato && table >= 1) {
      *PageInstrumentExtendedOPL3Vibrato(table) = TEngineOPL3VibratoTable{};
      message = "Vibrato table " + PageInstrumentExtendedOPL3Hex(table) + " cleared";
    } else if (tab == TabRiffs && table >= 1) {
      // The riff is emptied but stays in the song's list. Removing it would shift the numbers of
      // the riffs after it, and instruments refer to riffs by number.
      TEngineOPL3Riff& riff = *PageInstrumentExtendedOPL3RiffOf(table);
      riff.Lines.clear();
      riff.Setting = 0;
      message = "Riff " + PageInstrumentExtendedOPL3Hex(table) + " cleared";
    } else if (PageInstrumentExtendedOPL3OnMacro()) {
      if (TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument()) {
        // The steps go together with their length and marks. The chosen tables, column switches
        // and the settings of the Other tab stay.
        in->OPL3MacroSteps.clear();
        in->OPL3MacroLength = in->OPL3MacroLoopBegin = in->OPL3MacroLoopLength = in->OPL3MacroKeyOffStep = 0;
        message = "Macro cleared";
      }
    }
  });
  // The list has just been emptied, so the selection goes back to its start before the page is
  // filled again.
  ExtOPL3ListToTop();
  ExtOPL3Refresh();
  if (WithMessage && !message.empty()) ExtOPL3Flash(message);
}

// Receives the answer of the question asked on Shift-Alt-Z. Any value but 1 leaves the song
// unchanged.
void PageInstrumentExtendedOPL3ClearProc(int32_t Value) {
  if (Value == 1) PageInstrumentExtendedOPL3Clear(true);
}

// Keeps a loop or key-off mark on the same entry when one is inserted or deleted at Position.
// Inserting at 4 moves mark 4 to 5 and leaves 3. Deleting at 4 moves mark 5 to 4 and leaves 4,
// which then names the entry that followed.
int32_t PageInstrumentExtendedOPL3MoveMark(int32_t Mark, int32_t Position, int32_t Delta, int32_t Length) {
  if (Delta > 0 && Mark >= Position) ++Mark;
  else if (Delta < 0 && Mark > Position) --Mark;
  // Length is the new length. A mark past the end moves to the last entry, and an empty list gives
  // 0: the inner minimum is -1 and the outer maximum lifts it.
  return std::max(std::min(Mark, Length - 1), 0);
}

void PageInstrumentExtendedOPL3InsertOrDelete(bool Insert) {
  const int32_t tab = PageInstrumentExtendedOPL3Tab;
  if (tab == TabOther || !Globals::Track) return;
  PageInstrumentExtendedOPL3PushUndo(nullptr);
  bool changed = false;
  Globals::ChangeSong([&](TEngineTrack&) {
    const int32_t table = PageInstrumentExtendedOPL3CurrentTable();
    if (PageInstrumentExtendedOPL3OnMacro()) {
      if (TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument())
        changed = ExtOPL3InsertOrDeleteStep(*in, Insert);
    } else if (table >= 1 && tab == TabArpeggio) {
      // The 2 here and the 3 for vibrato are the settings byte of the loop begin, which lies one
      // further on in a vibrato table because of its delay.
      changed = ExtOPL3InsertOrDeleteValue(*PageInstrumentExtendedOPL3Arpeggio(table), 2, Insert);
    } else if (table >= 1 && tab == TabVibrato) {
      changed = ExtOPL3InsertOrDeleteValue(*PageInstrumentExtendedOPL3Vibrato(table), 3, Insert);
    } else if (table >= 1) {
      changed = ExtOPL3InsertOrDeleteLine(*PageInstrumentExtendedOPL3RiffOf(table), Insert);
    }
    return changed;
  });
  if (!changed) return;
  // The page is filled first so that the list has its new number of items when the selection is
  // checked against it. The second refresh then shows the entry that ends up selected.
  ReinitPageInstrumentExtendedOPL3();
  if (!Insert) {
    TCustomListBox* list = ExtOPL3Edit().StepList;
    list->ItemIndex = std::clamp(list->ItemIndex, 0, std::max(int32_t(list->Items.size()) - 1, 0));
  }
  ExtOPL3Refresh();
}

void PageInstrumentExtendedOPL3MoveStep(bool Down) {
  const int32_t tab = PageInstrumentExtendedOPL3Tab;
  TCustomListBox* list = ExtOPL3Edit().StepList;
  if (tab == TabOther || !Globals::Track || list == nullptr || list->ItemIndex < 0) return;
  const int32_t from = list->ItemIndex, to = from + (Down ? 1 : -1);
  if (to < 0) return;
  PageInstrumentExtendedOPL3PushUndo(nullptr);
  // Swaps the two neighbours when both lie inside the list. Moving past the last entry therefore
  // leaves the data alone. Loop and key-off marks keep their positions while the entries change
  // places.
  const auto exchange = [&](auto& Values, int32_t Count) {
    if (from < Count && to < Count) std::swap(Values[size_t(from)], Values[size_t(to)]);
  };
  Globals::ChangeSong([&](TEngineTrack&) {
    const int32_t table = PageInstrumentExtendedOPL3CurrentTable();
    if (PageInstrumentExtendedOPL3OnMacro()) {
      if (TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument())
        exchange(in->OPL3MacroSteps, PageInstrumentExtendedOPL3StepCount(*in));
    } else if (table >= 1 && tab == TabArpeggio) {
      TEngineOPL3ArpeggioTable& t = *PageInstrumentExtendedOPL3Arpeggio(table);
      exchange(t.Steps, t.Length());
    } else if (table >= 1 && tab == TabVibrato) {
      TEngineOPL3VibratoTable& t = *PageInstrumentExtendedOPL3Vibrato(table);
      exchange(t.Steps, t.Length());
    } else if (table >= 1) {
      TEngineOPL3Riff& riff = *PageInstrumentExtendedOPL3RiffOf(table);
      exchange(riff.Lines, int32_t(riff.Lines.size()));
      // The end flag moved along with the swapped line, so it has to be put back on the line that
      // is now last.
      ExtOPL3MarkLastLine(riff);
    }
  });
  // The selection follows the moved entry, so pressing the key again carries the same entry
  // further.
  list->ItemIndex = to;
  ExtOPL3Refresh();
}

void PageInstrumentExtendedOPL3StepInstrument(int32_t Delta) {
  int32_t index = PageInstrumentExtendedOPL3InstrumentNumber() - 1 + Delta;
  // Runs in a ring over the instruments 1 to 255: going back from 1 gives 255 and going on from
  // 255 gives 1.
  if (index < 0) index = 254;
  if (index > 254) index = 0;
  PageInstrumentExtendedOPL3SetInstrumentNumber(index + 1);
  // A slider moved on the new instrument must not share the undo step made for the previous one.
  ExtOPL3Edits.LastUndoSender = nullptr;
  ExtOPL3ListToTop();
  ReinitPageInstrumentExtendedOPL3();
  ExtOPL3Flash("Instrument " + PageInstrumentExtendedOPL3Hex(index + 1));
  Globals::DoRedraw = true;
}

void PageInstrumentExtendedOPL3SetMacroLength(TEngineInstrument& Instrument, int32_t Count) {
  Count = std::clamp(Count, 0, MaximumSteps);
  TEngineInstrumentOPL3MacroStepArray& steps = Instrument.OPL3MacroSteps;
  // The array may hold more steps than the length says. They are cut off first so that growing
  // does not bring them back: with 8 held, length 3 and a new length of 5, the result is the 3
  // real steps and 2 plain ones.
  steps.resize(size_t(PageInstrumentExtendedOPL3StepCount(Instrument)));
  steps.resize(size_t(Count), ExtOPL3PlainStep(Instrument));
  Instrument.OPL3MacroLength = Count;
}

void PageInstrumentExtendedOPL3SetRiffLines(int32_t Riff, int32_t Count) {
  TEngineOPL3Riff* riff = PageInstrumentExtendedOPL3RiffOf(Riff);
  if (riff == nullptr) return;
  Count = std::clamp(Count, 0, MaximumRiffLines);
  TEngineOPL3RiffLines& lines = riff->Lines;
  if (int32_t(lines.size()) > Count) {
    lines.resize(size_t(Count));
    // Shortening can cut off the line that carried the end flag, so the new last line gets it.
    if (!lines.empty()) lines.back().Flag = true;
    return;
  }
  // New lines are added one at a time, and each takes the end flag over from the line before it.
  // When the count is already right, nothing changes.
  while (int32_t(lines.size()) < Count) {
    TEngineOPL3RiffLine line;
    line.Value2 = 1;
    line.Flag = true;
    if (!lines.empty()) {
      // Each new line follows the last one by 1, up to 63. A riff whose last line has Value1 4
      // grows by 5 and then 6.
      line.Value1 = uint8_t(std::min(lines.back().Value1 + 1, 63));
      lines.back().Flag = false;
    }
    lines.push_back(line);
  }
}

// Returns true when the key was used. The page's own shortcuts come first, and every other key
// goes to the control list, whose answer is passed on.
bool PageInstrumentExtendedOPL3HandleKeyPress(CPAL::PKeySym Key) {
  if (Key == nullptr) return false;
  // A key can arrive before the page has been shown, so the controls are made here if they are
  // missing.
  if (!PageInstrumentExtendedOPL3ControlList) InitPageInstrumentExtendedOPL3();
  // MIDI input goes straight to the controls and is not compared with the shortcuts.
  if (Key->IsMIDI) return PageInstrumentExtendedOPL3ControlList->HandleKey(Key);
  const uint32_t sym = Key->Sym;
  const bool alt = ExtOPL3Modifiers(Key, false, false, true);
  const int32_t tab = PageInstrumentExtendedOPL3Tab;
  if (alt && sym == CPAL::ksBackspace) PageInstrumentExtendedOPL3Undo();
  else if (alt && sym == 'c') PageInstrumentExtendedOPL3Copy();
  else if (alt && sym == 'p') PageInstrumentExtendedOPL3Paste();
  else if (alt && sym == 'z') {
    // The Other tab has nothing to cut: Alt-Z and Shift-Alt-Z are used there but do nothing.
    if (tab != TabOther) {
      // Copying has to come before clearing, which empties the source. Clearing runs without its
      // message so that the cut can report itself.
      PageInstrumentExtendedOPL3Copy();
      PageInstrumentExtendedOPL3Clear(false);
      ExtOPL3Flash(PageInstrumentExtendedOPL3OnMacro() ? "Macro cut" : tab == TabRiffs ? "Riff cut" : "Table cut");
    }
  } else if (alt && sym == CPAL::ksDelete) PageInstrumentExtendedOPL3InsertOrDelete(false);
  else if (alt && sym == CPAL::ksInsert) PageInstrumentExtendedOPL3InsertOrDelete(true);
  else if (ExtOPL3Modifiers(Key, true, false, true) && sym == 'z') {
    // Clearing waits for the answer to the question, and ClearProc does the work. The key counts
    // as used on the Other tab too.
    if (tab != TabOther)
      DialogRequests::CreateYesNoDialog(ExtOPL3ClearQuestion(), PageInstrumentExtendedOPL3ClearProc, false);
  } else if (ExtOPL3Modifiers(Key, false, true, false) && (sym == CPAL::ksPageUp || sym == CPAL::ksPageDown))
    PageInstrumentExtendedOPL3MoveStep(sym == CPAL::ksPageDown);
  else if (ExtOPL3Modifiers(Key, true, true, false) && (sym == CPAL::ksPageUp || sym == CPAL::ksPageDown))
    PageInstrumentExtendedOPL3StepInstrument(sym == CPAL::ksPageDown ? 1 : -1);
  else
    return PageInstrumentExtendedOPL3ControlList->HandleKey(Key);
  return true;
}

}  // namespace PageInstrumentExtendedOPL3
