/*
 * Builds the OPL3 instrument page once and, on each draw, copies the selected instrument, table or
 * riff from the track into its controls. DrawPageInstrumentExtendedOPL3 creates the controls if
 * needed, ReinitPageInstrumentExtendedOPL3 loads the current tab and sets what is visible, then
 * the control list paints. The lookups return null or a neutral value when the track, instrument
 * or table is missing, and the loaders rely on that. List rows hold no text: their count is set on
 * loading and each row's text is made from the track while it is painted.
 */
#include "Pages/PageInstrumentExtendedOPL3.h"

#include <algorithm>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace PageInstrumentExtendedOPL3 {

namespace {

TPageInstrumentExtendedOPL3Controls& ExtOPL3() { return PageInstrumentExtendedOPL3Controls; }
// The list is owned by the unique_ptr; this borrowed pointer is null before the page's init and
// after its done routine.
TCustomControlList* ExtOPL3List() { return PageInstrumentExtendedOPL3ControlList.get(); }

// The page's controls, wired to its procedure.
const CustomControls::TControlMaker ExtOPL3Make{[] { return ExtOPL3List(); }, PageInstrumentExtendedOPL3Proc, {}};

// A head row: the caption at column 3 or 38 and its thumb bar at 18 or 53, 13 wide.
TCustomThumbbar* ExtOPL3HeadRow(bool Right, int32_t Row, const std::string& Caption, int32_t Min, int32_t Max,
                                TCustomText** Text) {
  *Text = ExtOPL3Make.Label(Right ? 38 : 3, Row, 0, Caption);
  return ExtOPL3Make.Number(Right ? 53 : 18, Row, 13, Min, Max, Min);
}

// The list calls this for each row it paints. The rows' own strings are empty, so the text comes
// from the track at this moment, and without a track nothing is painted.
void ExtOPL3DrawItem(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t,
                     uint32_t Fg, uint32_t Bg, bool, bool) {
  if (Sender != ExtOPL3().StepList || Index < 0 || !Globals::Track) return;
  // A riff line with more than two columns in use is longer than the list is wide; it is cut at
  // the list's edge instead of running over the frame and the controls beside it.
  Globals::DrawTextLen(PageInstrumentExtendedOPL3ItemText(Index), Width, X, Y, Fg, Bg);
}

// Needs PageInstrumentExtendedOPL3ControlList to exist, because ExtOPL3Make fetches it for every
// control. Controls of different tabs share screen cells on purpose; ExtOPL3SetVisibility decides
// which set is seen.
void CreateExtOPL3Controls() {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  c = {};
  static constexpr std::array<const char*, TabCount> tabNames{"Macro", "Columns", "Arpeggio",
                                                              "Vibrato", "Riffs", "Other"};
  static constexpr std::array<int32_t, TabCount> tabX{1, 10, 21, 33, 44, 53}, tabWidth{8, 10, 11, 10, 8, 8};
  // A button's index is its tab number: the reload presses the button whose index equals
  // PageInstrumentExtendedOPL3Tab, so the order of tabNames must follow the tab constants.
  for (size_t i = 0; i < TabCount; ++i) {
    auto* b = ExtOPL3Make.Make<TCustomToggleButton>(tabX[i], 12, tabWidth[i], 2);
    b->Caption = tabNames[i];
    b->Group = 1;
    c.TabButtons[i] = b;
  }
  c.InstrumentCaption = ExtOPL3Make.Label(PageInstrumentExtendedOPL3CaptionColumn, 12, 0, "", 3);
  c.InstrumentNameCaption = ExtOPL3Make.Label(PageInstrumentExtendedOPL3CaptionColumn, 13, 0, "", 3);
  c.PageBox = ExtOPL3Make.Box(1, 15, 78, 32, bsThickSunken, 2);
  c.LeftHeadBox = ExtOPL3Make.Box(17, 16, 15, 6, bsThickSunken, 0);
  c.RightHeadBox = ExtOPL3Make.Box(52, 16, 15, 6, bsThickSunken, 0);
  c.ListBox = ExtOPL3Make.Box(2, 21, 15, 25, bsThickSunken, 0);

  // Macro and Columns tabs
  c.Steps = ExtOPL3HeadRow(false, 17, "Steps", 0, 255, &c.MacroHeadTexts[0]);
  c.LoopBegin = ExtOPL3HeadRow(false, 18, "Loop Begin", 0, 254, &c.MacroHeadTexts[1]);
  c.LoopLength = ExtOPL3HeadRow(false, 19, "Loop Length", 0, 255, &c.MacroHeadTexts[2]);
  c.KeyOff = ExtOPL3HeadRow(false, 20, "Key Off", 0, 254, &c.MacroHeadTexts[3]);
  c.ArpeggioTable = ExtOPL3HeadRow(true, 17, "Arpeggio Tbl", 0, 255, &c.MacroHeadTexts[4]);
  c.VibratoTable = ExtOPL3HeadRow(true, 18, "Vibrato Tbl", 0, 255, &c.MacroHeadTexts[5]);
  c.MacroHeadTexts[6] = ExtOPL3Make.Label(38, 19, 0, "Steps/Tick");
  c.StepsPerTick = ExtOPL3Make.Label(53, 19, 0, "1", 1);
  c.StepsPerTick->BackColor = 0;  // inside the head frame

  // Arpeggio and Vibrato tabs
  c.Table = ExtOPL3HeadRow(false, 17, "Table", 1, 255, &c.TableHeadTexts[0]);
  c.TableLength = ExtOPL3HeadRow(true, 17, "Length", 0, 255, &c.TableHeadTexts[1]);
  c.TableSpeed = ExtOPL3HeadRow(false, 18, "Speed", 0, 255, &c.TableHeadTexts[2]);
  c.TableDelay = ExtOPL3HeadRow(true, 18, "Delay", 0, 255, &c.TableDelayText);
  c.TableLoopBegin = ExtOPL3HeadRow(false, 19, "Loop Begin", 0, 254, &c.TableHeadTexts[3]);
  c.TableLoopLength = ExtOPL3HeadRow(true, 19, "Loop Length", 0, 255, &c.TableHeadTexts[4]);
  c.TableKeyOff = ExtOPL3HeadRow(false, 20, "Key Off", 0, 254, &c.TableHeadTexts[5]);

  // Riffs tab
  c.Riff = ExtOPL3HeadRow(false, 17, "Riff", 1, 1, &c.RiffHeadTexts[0]);
  c.RiffLines = ExtOPL3HeadRow(true, 17, "Lines", 0, MaximumRiffLines, &c.RiffHeadTexts[1]);
  c.RiffSpeed = ExtOPL3HeadRow(false, 18, "Speed", 0, 255, &c.RiffHeadTexts[2]);
  c.RiffColumn = ExtOPL3HeadRow(true, 18, "Column", 0, 3, &c.RiffHeadTexts[3]);
  c.RiffLine = ExtOPL3HeadRow(false, 19, "Line", 0, 63, &c.RiffLineText);
  c.RiffEndsText = ExtOPL3Make.Label(38, 19, 0, "Ends Here");
  c.RiffEndsHere = ExtOPL3Make.Toggle(53, 19, 13, false, "Last line", "Runs on");

  // Other tab
  c.FineTune = ExtOPL3HeadRow(false, 17, "Fine Tune", -128, 127, &c.OtherTexts[0]);
  c.OtherTexts[1] = ExtOPL3Make.Label(3, 18, 0, "Tuning");
  c.Tuning = ExtOPL3Make.Toggle(18, 18, 13, false, "AdLib table", "Exact pitch");
  c.InstrumentRiff = ExtOPL3HeadRow(true, 17, "Riff", 0, 255, &c.OtherTexts[2]);

  // The list fills the inside of ListBox, one cell in from its frame: the box spans columns 2 to
  // 16 and rows 21 to 45, the list columns 3 to 15 and rows 22 to 44.
  c.StepList = ExtOPL3Make.Make<TCustomListBox>(3, 22, 13, 23);
  c.StepList->OnDrawItem = ExtOPL3DrawItem;

  // The step editor and the column switches
  c.ColumnCaptions[0] = ExtOPL3Make.Label(ColumnLeft[0], 22, 0, "Modulator", 3);
  c.ColumnCaptions[1] = ExtOPL3Make.Label(ColumnLeft[1], 22, 0, "Carrier", 3);
  for (size_t k = 0; k < 2; ++k) c.ColumnBoxes[k] = ExtOPL3Make.Box(ColumnLeft[k] - 1, 23, 15, 14, bsThickSunken, 0);
  for (size_t r = 0; r < FlagName.size(); ++r) {
    c.FlagTexts[r] = ExtOPL3Make.Label(18, 24 + int32_t(r), 0, FlagName[r]);
    for (size_t k = 0; k < 2; ++k) c.FlagToggles[k][r] = ExtOPL3Make.Toggle(ColumnLeft[k], 24 + int32_t(r), 4, false);
  }
  for (size_t r = 0; r < ValueName.size(); ++r) {
    c.ValueTexts[r] = ExtOPL3Make.Label(18, 28 + int32_t(r), 0, ValueName[r]);
    for (size_t k = 0; k < 2; ++k)
      c.ValueThumbbars[k][r] = ExtOPL3Make.Number(ColumnLeft[k], 28 + int32_t(r), 13, 0, ValueMaximum[r], 0);
  }
  // These twelve switches lie on rows 24 to 35, on the same cells as the flag toggles (from row
  // 24) and value bars (from row 28) of the step editor. The two sets must never be visible
  // together.
  for (size_t k = 0; k < 2; ++k)
    for (size_t r = 0; r < 12; ++r)
      c.ColumnToggles[k][r] = ExtOPL3Make.Toggle(ColumnLeft[k], 24 + int32_t(r), 4, false);
  c.VoiceBox = ExtOPL3Make.Box(32, 37, 31, 7, bsThickSunken, 0);
  static constexpr std::array<const char*, 4> voiceNames{"Feedback", "Connection", "Freq Slide", "Panning"};
  // Each of these four rows gets a column switch at the place of its value control. Duration on
  // row 42 has none, as it has no bit in the column mask.
  for (size_t r = 0; r < voiceNames.size(); ++r) {
    c.VoiceTexts[r] = ExtOPL3Make.Label(18, 38 + int32_t(r), 0, voiceNames[r]);
    c.VoiceColumnToggles[r] = ExtOPL3Make.Toggle(33, 38 + int32_t(r), 4, false);
  }
  c.Feedback = ExtOPL3Make.Number(33, 38, 29, 0, 7, 0);
  c.Connection = ExtOPL3Make.Choice(33, 39, 29, {"Frequency modulation", "Additive"});
  c.FrequencySlide = ExtOPL3Make.Number(33, 40, 29, -1023, 1023, -1023);
  c.Panning = ExtOPL3Make.Choice(33, 41, 29, {"Both sides", "Left only", "Right only"});
  c.DurationText = ExtOPL3Make.Label(18, 42, 0, "Duration");
  c.Duration = ExtOPL3Make.Number(33, 42, 29, 0, 255, 0);
  // Checked corresponds to a clear bit in OPL3MacroColumns, so this start state matches a mask of
  // 0.
  for (auto& column : c.ColumnToggles)
    for (TCustomToggle* t : column) t->Checked = true;
  for (TCustomToggle* t : c.VoiceColumnToggles) t->Checked = true;

  // The value editor of the tables
  c.ValueBox = ExtOPL3Make.Box(32, 23, 15, 3, bsThickSunken, 0);
  c.PlaceCaption = ExtOPL3Make.Label(33, 22, 0, "Place 00", 3);
  c.ValueText = ExtOPL3Make.Label(18, 24, 0, "Value");
  c.Value = ExtOPL3Make.Number(33, 24, 13, 0, 255, 0);

  // The line editor of the riffs
  c.LineBox = ExtOPL3Make.Box(32, 23, 15, 6, bsThickSunken, 0);
  c.LineCaption = ExtOPL3Make.Label(33, 22, 0, "Line 00, column 0", 3);
  static constexpr std::array<const char*, 4> lineNames{"Note", "Octave", "Command", "Parameter"};
  // Upper limits for note, octave, command and parameter, in the order of lineNames;
  // ExtOPL3LoadLine cuts loaded values to them.
  static constexpr std::array<int32_t, 4> lineMaxima{15, 7, 13, 255};
  for (size_t i = 0; i < 4; ++i) {
    c.LineTexts[i] = ExtOPL3Make.Label(18, 24 + int32_t(i), 0, lineNames[i]);
    c.LineValues[i] = ExtOPL3Make.Number(33, 24 + int32_t(i), 13, 0, lineMaxima[i], 0);
  }
}

// Each pointer type is deduced separately, so one call can mix bars, toggles, labels and boxes.
template <typename... TControls>
void ExtOPL3Show(bool Visible, TControls*... Controls) {
  ((Controls->Visible = Visible), ...);
}
template <typename TArray>
void ExtOPL3ShowAll(bool Visible, const TArray& Controls) {
  for (auto* c : Controls) c->Visible = Visible;
}

// Shows the controls of the current tab and hides the rest. StepView and ColumnView come from the
// caller and exclude each other, because each belongs to a different tab. A control added to the
// page must be listed here if it is not meant for every tab.
void ExtOPL3SetVisibility(bool StepView, bool ColumnView) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  const int32_t tab = PageInstrumentExtendedOPL3Tab;
  const bool macro = tab == TabMacro || tab == TabColumns, tables = tab == TabArpeggio || tab == TabVibrato;
  // Reads the row count the loaders have just set, so this routine has to run after them. With an
  // empty table or riff, the head rows stay visible while the value or line editor is hidden.
  const bool hasItems = !c.StepList->Items.empty();
  ExtOPL3ShowAll(macro, c.MacroHeadTexts);
  ExtOPL3Show(macro, c.Steps, c.LoopBegin, c.LoopLength, c.KeyOff, c.ArpeggioTable, c.VibratoTable, c.StepsPerTick);
  ExtOPL3ShowAll(tab == TabOther, c.OtherTexts);
  ExtOPL3Show(tab == TabOther, c.FineTune, c.Tuning, c.InstrumentRiff);
  ExtOPL3Show(tab != TabOther, c.RightHeadBox, c.ListBox, c.StepList);
  // Captions, boxes and row names are common to the step editor and the column switches; only the
  // controls inside them differ.
  const bool operators = StepView || ColumnView;
  ExtOPL3ShowAll(operators, c.ColumnCaptions);
  ExtOPL3ShowAll(operators, c.ColumnBoxes);
  ExtOPL3ShowAll(operators, c.FlagTexts);
  ExtOPL3ShowAll(operators, c.ValueTexts);
  ExtOPL3ShowAll(operators, c.VoiceTexts);
  c.VoiceBox->Visible = operators;
  for (size_t k = 0; k < 2; ++k) {
    ExtOPL3ShowAll(StepView, c.FlagToggles[k]);
    ExtOPL3ShowAll(StepView, c.ValueThumbbars[k]);
    ExtOPL3ShowAll(ColumnView, c.ColumnToggles[k]);
  }
  ExtOPL3Show(StepView, c.Feedback, c.Connection, c.FrequencySlide, c.Panning, c.DurationText, c.Duration);
  ExtOPL3ShowAll(ColumnView, c.VoiceColumnToggles);
  ExtOPL3ShowAll(tables, c.TableHeadTexts);
  ExtOPL3Show(tables, c.Table, c.TableLength, c.TableSpeed, c.TableLoopBegin, c.TableLoopLength, c.TableKeyOff);
  // Only the vibrato table has a delay, which is why its label is kept apart from TableHeadTexts.
  ExtOPL3Show(tab == TabVibrato, c.TableDelayText, c.TableDelay);
  ExtOPL3Show(tables && hasItems, c.ValueBox, c.PlaceCaption, c.ValueText, c.Value);
  ExtOPL3ShowAll(tab == TabRiffs, c.RiffHeadTexts);
  ExtOPL3Show(tab == TabRiffs, c.Riff, c.RiffLines, c.RiffSpeed, c.RiffColumn);
  const bool line = tab == TabRiffs && hasItems;
  ExtOPL3Show(line, c.RiffLineText, c.RiffLine, c.RiffEndsText, c.RiffEndsHere, c.LineBox, c.LineCaption);
  ExtOPL3ShowAll(line, c.LineTexts);
  ExtOPL3ShowAll(line, c.LineValues);
}

// Sets only the number of rows; the strings stay empty because ExtOPL3DrawItem supplies the text.
// A negative count gives an empty list.
void ExtOPL3SetItems(int32_t Count) {
  TCustomListBox* list = ExtOPL3().StepList;
  list->Items.assign(size_t(std::max(Count, 0)), std::string());
}

// Copies one macro step into the step editor. Values outside a control's range are limited for
// display only; the step itself is not changed.
void ExtOPL3LoadStep(const TEngineInstrumentOPL3MacroStep& Step) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  const auto& r = Step.Data.Registers;
  for (size_t k = 0; k < 2; ++k) {
    for (size_t f = 0; f < FlagMask.size(); ++f) c.FlagToggles[k][f]->Checked = (r[k] & FlagMask[f]) != 0;
    // The limit is the bar's current Max, which depends on the track type for the waveform row: a
    // waveform of 5 shows as 3 when Max is 3.
    for (size_t v = 0; v < ValueBits.size(); ++v)
      c.ValueThumbbars[k][v]->Value =
          std::min(OPL3ValueOf(Step.Data, int32_t(v), int32_t(k)), c.ValueThumbbars[k][v]->Max);
  }
  // Register 10 packs both values: bits 1 to 3 are the feedback and bit 0 the connection. For 0x0D
  // (binary 1101) the feedback is 6 and the connection 1, "Additive".
  c.Feedback->Value = (r[10] >> 1) & 7;
  c.Connection->Value = r[10] & 1;
  c.FrequencySlide->Value = std::clamp<int32_t>(Step.FrequencySlide, -1023, 1023);
  // The panning is the index into the three choices, so a value above 2 falls back to "Both
  // sides".
  c.Panning->Value = Step.Panning <= 2 ? Step.Panning : 0;
  c.Duration->Value = Step.Duration;
}

// Fills the head rows and the list for the Macro and Columns tabs, then the step editor or the
// column switches. The caller must have checked that a track is loaded, as MacroSpeedup is read
// without a test.
void ExtOPL3LoadMacro(const TEngineInstrument& In, bool StepView, bool ColumnView) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  const int32_t count = PageInstrumentExtendedOPL3StepCount(In);
  c.Steps->Value = count;
  c.LoopBegin->Value = std::clamp(In.OPL3MacroLoopBegin, 0, 254);
  c.LoopLength->Value = std::clamp(In.OPL3MacroLoopLength, 0, 255);
  c.KeyOff->Value = std::clamp(In.OPL3MacroKeyOffStep, 0, 254);
  c.ArpeggioTable->Value = std::clamp(In.OPL3ArpeggioTable, 0, 255);
  c.VibratoTable->Value = std::clamp(In.OPL3VibratoTable, 0, 255);
  const int32_t speedUp = Globals::Track->MacroSpeedup;
  c.StepsPerTick->Caption = speedUp > 1 ? std::to_string(speedUp) : "1";
  ExtOPL3SetItems(count);
  // StepView is true only when the current step is not negative; without that, the -1 for "no
  // step" would become a huge index.
  if (StepView) ExtOPL3LoadStep(In.OPL3MacroSteps[size_t(PageInstrumentExtendedOPL3Step())]);
  if (ColumnView) {
    // A set bit means the switch is off, hence the comparison with 0. Modulator bits start at 0
    // and carrier bits at 12, so a ColumnRowBit of 3 in the carrier column tests bit 15.
    for (size_t k = 0; k < 2; ++k)
      for (size_t r = 0; r < 12; ++r)
        c.ColumnToggles[k][r]->Checked = (In.OPL3MacroColumns >> (k * 12 + size_t(ColumnRowBit[r])) & 1) == 0;
    for (size_t r = 0; r < 4; ++r)
      c.VoiceColumnToggles[r]->Checked = (In.OPL3MacroColumns >> VoiceColumnBit[r] & 1) == 0;
  }
}

void ExtOPL3LoadOther(const TEngineInstrument& In) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  c.FineTune->Value = std::clamp(In.OPL3FineTune, -128, 127);
  c.Tuning->Checked = In.OPL3AdlibTuning;
  c.InstrumentRiff->Value = std::clamp(In.OPL3Riff, 0, 255);
}

// Loads the chosen riff's head values and sets the row count. A number with no riff behind it
// shows speed 0, no lines and an empty list.
void ExtOPL3LoadRiffs() {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  const int32_t riffs = Globals::Track ? int32_t(Globals::Track->OPL3Riffs.size()) : 0;
  // The bar reaches one past the last riff, up to MaximumRiffs: with 5 riffs it runs to 6, and
  // number 6 shows as empty. The limit is set first because the riff number is clamped to it next.
  c.Riff->Max = Globals::Track ? std::min(riffs + 1, MaximumRiffs) : 1;
  PageInstrumentExtendedOPL3Riff = std::clamp(PageInstrumentExtendedOPL3Riff, 1, c.Riff->Max);
  c.Riff->Value = PageInstrumentExtendedOPL3Riff;
  c.RiffColumn->Value = PageInstrumentExtendedOPL3RiffColumn;
  if (const TEngineOPL3Riff* riff = PageInstrumentExtendedOPL3RiffOf(PageInstrumentExtendedOPL3Riff)) {
    const int32_t lines = int32_t(riff->Lines.size());
    c.RiffSpeed->Value = riff->Setting;
    c.RiffLines->Value = std::min(lines, MaximumRiffLines);
    // The list gets a row for every line of the riff, even if the Lines bar stops at
    // MaximumRiffLines.
    ExtOPL3SetItems(lines);
    c.StepList->ItemIndex = std::clamp(c.StepList->ItemIndex, 0, std::max(lines - 1, 0));
  } else {
    c.RiffSpeed->Value = 0;
    c.RiffLines->Value = 0;
    ExtOPL3SetItems(0);
  }
}

// Serves both table kinds, which differ in value range, in the delay byte and in the type of their
// steps.
void ExtOPL3LoadTable(bool Vibrato) {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  // A reference, so the clamped number is also written back to the page's state.
  int32_t& number = Vibrato ? PageInstrumentExtendedOPL3VibratoTable : PageInstrumentExtendedOPL3ArpeggioTable;
  number = std::clamp(number, 1, 255);
  c.Table->Value = number;
  // Vibrato steps are signed and arpeggio steps unsigned, so one bar changes its range with the
  // tab.
  c.Value->Min = Vibrato ? -128 : 0;
  c.Value->Max = Vibrato ? 127 : 255;
  int32_t length = 0;
  // Stays null when no table has this number; the head values are then not read and the length of
  // 0 empties the list.
  const uint8_t* settings = nullptr;
  if (Vibrato) {
    if (const TEngineOPL3VibratoTable* t = PageInstrumentExtendedOPL3Vibrato(number)) {
      settings = t->Settings.data();
      length = t->Length();
      c.TableDelay->Value = t->Delay();
    }
  } else if (const TEngineOPL3ArpeggioTable* t = PageInstrumentExtendedOPL3Arpeggio(number)) {
    settings = t->Settings.data();
    length = t->Length();
  }
  if (settings != nullptr) {
    // The vibrato table has a delay byte after the speed; the rest follows in the same order.
    const size_t loop = Vibrato ? 3 : 2;
    // The bytes are length, speed, loop begin, loop length and key off, at 0, 1, 2, 3 and 4 for an
    // arpeggio. In a vibrato table the delay sits at 2, which moves the last three to 3, 4 and 5.
    c.TableLength->Value = settings[0];
    c.TableSpeed->Value = settings[1];
    c.TableLoopBegin->Value = std::min<int32_t>(settings[loop], 254);
    c.TableLoopLength->Value = settings[loop + 1];
    c.TableKeyOff->Value = std::min<int32_t>(settings[loop + 2], 254);
  }
  ExtOPL3SetItems(length);
  c.StepList->ItemIndex = std::clamp(c.StepList->ItemIndex, 0, std::max(length - 1, 0));
  // A length above 0 also proves that the table was found, so the lookups below can be
  // dereferenced.
  if (length > 0) {
    const size_t i = size_t(c.StepList->ItemIndex);
    c.Value->Value = Vibrato ? int32_t(PageInstrumentExtendedOPL3Vibrato(number)->Steps[i])
                             : int32_t(PageInstrumentExtendedOPL3Arpeggio(number)->Steps[i]);
  }
}

// Loads the selected line's chosen column into the line editor. The controls are left as they are
// when the riff is missing or has no lines.
void ExtOPL3LoadLine() {
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  const TEngineOPL3Riff* riff = PageInstrumentExtendedOPL3RiffOf(PageInstrumentExtendedOPL3Riff);
  if (riff == nullptr || riff->Lines.empty()) return;
  const TEngineOPL3RiffLine& line = riff->Lines[size_t(std::clamp<int32_t>(c.StepList->ItemIndex, 0,
                                                                            int32_t(riff->Lines.size()) - 1))];
  const int32_t column = PageInstrumentExtendedOPL3RiffColumn;
  c.RiffLine->Value = std::min<int32_t>(line.Value1, 63);
  c.RiffEndsHere->Checked = line.Flag;
  c.LineCaption->Caption = "Line " + PageInstrumentExtendedOPL3Hex(line.Value1) + ", column " + std::to_string(column);
  // Value2 is the number of columns the line uses. With Value2 at 2, columns 0 and 1 are read,
  // while column 2 or 3 shows zeros whatever its cells hold.
  const bool used = column >= 0 && column < 4 && column < line.Value2;
  for (size_t i = 0; i < 4; ++i)
    c.LineValues[i]->Value = used ? std::min<int32_t>(line.Columns[size_t(column)].Values[i], c.LineValues[i]->Max) : 0;
}

}  // namespace

// The number is kept in the shared editor position, not in this page, so setting it here changes
// it for all users of that position.
int32_t PageInstrumentExtendedOPL3InstrumentNumber() { return Globals::EditorPosition.Instrument; }

void PageInstrumentExtendedOPL3SetInstrumentNumber(int32_t Number) { Globals::EditorPosition.Instrument = Number; }

// Returns null without a track, for a number outside 1 to 511, or for an empty slot. Callers have
// to test the result.
TEngineInstrument* PageInstrumentExtendedOPL3Instrument() {
  const int32_t n = PageInstrumentExtendedOPL3InstrumentNumber();
  if (!Globals::Track || n < 1 || n > 511) return nullptr;
  return Globals::Track->Instruments[size_t(n)].get();
}

// The stored length is limited to the steps that exist, so any index below the result is valid: a
// length of 40 with 32 steps counts as 32.
int32_t PageInstrumentExtendedOPL3StepCount(const TEngineInstrument& Instrument) {
  return std::clamp(Instrument.OPL3MacroLength, 0, int32_t(Instrument.OPL3MacroSteps.size()));
}

// The selected step, or -1 when there is no instrument, no list or no step. The list index is
// clamped on each call, so it may be out of date after switching to a shorter macro.
int32_t PageInstrumentExtendedOPL3Step() {
  const TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument();
  if (in == nullptr || !ExtOPL3().StepList) return -1;
  const int32_t count = PageInstrumentExtendedOPL3StepCount(*in);
  if (count <= 0) return -1;
  return std::clamp(ExtOPL3().StepList->ItemIndex, 0, count - 1);
}

bool PageInstrumentExtendedOPL3OnMacro() {
  return PageInstrumentExtendedOPL3Tab == TabMacro || PageInstrumentExtendedOPL3Tab == TabColumns;
}

// Returns the number of the table or riff being edited only if it exists in the track, otherwise
// 0. With 4 arpeggio tables and number 9 selected the result is 0; the other tabs give 0 as well.
int32_t PageInstrumentExtendedOPL3CurrentTable() {
  switch (PageInstrumentExtendedOPL3Tab) {
    case TabArpeggio:
      return PageInstrumentExtendedOPL3Arpeggio(PageInstrumentExtendedOPL3ArpeggioTable)
                 ? PageInstrumentExtendedOPL3ArpeggioTable
                 : 0;
    case TabVibrato:
      return PageInstrumentExtendedOPL3Vibrato(PageInstrumentExtendedOPL3VibratoTable)
                 ? PageInstrumentExtendedOPL3VibratoTable
                 : 0;
    case TabRiffs:
      return PageInstrumentExtendedOPL3RiffOf(PageInstrumentExtendedOPL3Riff) ? PageInstrumentExtendedOPL3Riff : 0;
    default: return 0;
  }
}

// Numbers count from 1, so table 1 is element 0, and 0 or a number past the end gives null. The
// pointer leads into the track's own container and must not be kept across a change of its size.
// The two lookups below follow the same rules.
TEngineOPL3ArpeggioTable* PageInstrumentExtendedOPL3Arpeggio(int32_t Number) {
  if (!Globals::Track || Number < 1 || Number > int32_t(Globals::Track->OPL3ArpeggioTables.size())) return nullptr;
  return &Globals::Track->OPL3ArpeggioTables[size_t(Number - 1)];
}

TEngineOPL3VibratoTable* PageInstrumentExtendedOPL3Vibrato(int32_t Number) {
  if (!Globals::Track || Number < 1 || Number > int32_t(Globals::Track->OPL3VibratoTables.size())) return nullptr;
  return &Globals::Track->OPL3VibratoTables[size_t(Number - 1)];
}

TEngineOPL3Riff* PageInstrumentExtendedOPL3RiffOf(int32_t Number) {
  if (!Globals::Track || Number < 1 || Number > int32_t(Globals::Track->OPL3Riffs.size())) return nullptr;
  return &Globals::Track->OPL3Riffs[size_t(Number - 1)];
}

// Hex2C takes a single byte, so larger or negative values go to HexToStr; cast to a byte,
// instrument 256 would read as 0.
std::string PageInstrumentExtendedOPL3Hex(int32_t Value) {
  return Value >= 0 && Value <= 255 ? EngineFunctions::Hex2C(uint8_t(Value)) : EngineFunctions::HexToStr(Value);
}

std::string PageInstrumentExtendedOPL3Caption() {
  return "Instrument " + PageInstrumentExtendedOPL3Hex(PageInstrumentExtendedOPL3InstrumentNumber());
}

std::string PageInstrumentExtendedOPL3NameCaption() {
  const TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument();
  std::string name = in != nullptr ? in->Name : std::string();
  // The room is counted in characters: a screen 640 wide with a font 8 wide has 80 columns, less
  // those before the caption. The inner maximum prevents a division by zero.
  const int32_t room = Globals::MainScreen.Width / std::max(GlobalData::FontWidth, 1) -
                       PageInstrumentExtendedOPL3CaptionColumn;
  // The size is the smaller of name and room, so the name can be cut but is never padded; a
  // negative room gives an empty name.
  name.resize(std::min(name.size(), size_t(std::max(room, 0))));
  return name;
}

// Note 15 has its own sign, 1 to 12 are the notes of an octave, and 0, 13 and 14 show as dots.
// Note 1 in octave 4 takes NoteNames[0] followed by "4".
std::string PageInstrumentExtendedOPL3RiffNoteName(int32_t Note, int32_t Octave) {
  if (Note == 15) return "^^ ";
  if (Note >= 1 && Note <= 12) return std::string(NoteNames[size_t(Note - 1)]) + std::to_string(Octave);
  return "...";
}

std::string PageInstrumentExtendedOPL3RiffCommandLetter(int32_t Command) {
  // "R" starts a riff as written, "N" one transposed by the column's note; "M", "V" and "F" set an
  // operator's multiplier and volume and the voice's feedback; "G" goes on gliding beside a
  // volume slide.
  static constexpr std::array<const char*, 15> letters{" ", "U", "D", "T", "A", "C", "J", "S", "-", "R", "N", "M", "V", "F", "G"};
  // Command 0 and unknown commands give a blank, not an empty string, so the columns of a riff
  // line stay aligned.
  return Command >= 1 && Command < int32_t(letters.size()) ? letters[size_t(Command)] : " ";
}

// Makes the text of one list row for the current tab. The index is checked against the data again,
// since the track may hold fewer entries than the list has rows; such a row comes out empty.
std::string PageInstrumentExtendedOPL3ItemText(int32_t Index) {
  if (!Globals::Track || Index < 0) return {};
  const size_t i = size_t(Index);
  switch (PageInstrumentExtendedOPL3Tab) {
    case TabMacro:
    case TabColumns: {
      const TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument();
      if (in == nullptr || Index >= PageInstrumentExtendedOPL3StepCount(*in)) return {};
      std::string text =
          PageInstrumentExtendedOPL3Hex(Index) + "  " + PageInstrumentExtendedOPL3Hex(in->OPL3MacroSteps[i].Duration);
      // The loop mark needs a loop length above 0, because a loop begin of 0 is also what a macro
      // without a loop can hold. For the key-off mark, step 0 itself means none.
      if (in->OPL3MacroLoopLength > 0 && in->OPL3MacroLoopBegin == Index) text += " L";
      if (in->OPL3MacroKeyOffStep > 0 && in->OPL3MacroKeyOffStep == Index) text += " K";
      return text;
    }
    case TabArpeggio: {
      const TEngineOPL3ArpeggioTable* t = PageInstrumentExtendedOPL3Arpeggio(PageInstrumentExtendedOPL3ArpeggioTable);
      if (t == nullptr || Index >= t->Length()) return {};
      return PageInstrumentExtendedOPL3Hex(Index) + "  " + std::to_string(t->Steps[i]);
    }
    case TabVibrato: {
      const TEngineOPL3VibratoTable* t = PageInstrumentExtendedOPL3Vibrato(PageInstrumentExtendedOPL3VibratoTable);
      if (t == nullptr || Index >= t->Length()) return {};
      return PageInstrumentExtendedOPL3Hex(Index) + "  " + std::to_string(t->Steps[i]);
    }
    case TabRiffs: {
      const TEngineOPL3Riff* riff = PageInstrumentExtendedOPL3RiffOf(PageInstrumentExtendedOPL3Riff);
      if (riff == nullptr || i >= riff->Lines.size()) return {};
      const TEngineOPL3RiffLine& line = riff->Lines[i];
      // The row shows the line's own number, Value1, which need not equal its index in the riff.
      // The dot marks the line that carries the end flag.
      std::string text = PageInstrumentExtendedOPL3Hex(line.Value1) + (line.Flag ? "." : " ");
      // At most 4 columns are read, whatever count the line states.
      for (size_t k = 0; k < std::min<size_t>(line.Value2, 4); ++k) {
        const TEngineOPL3RiffColumn& col = line.Columns[k];
        text += " " + PageInstrumentExtendedOPL3RiffNoteName(col.Note(), col.Octave()) +
                PageInstrumentExtendedOPL3RiffCommandLetter(col.Command());
      }
      return text;
    }
    default: return {};
  }
}

// The list must come first, as creating the controls adds to it, and focus comes last because it
// needs the finished step list. Tabs and table numbers return to their start values.
void InitPageInstrumentExtendedOPL3() {
  PageInstrumentExtendedOPL3ControlList = std::make_unique<TCustomControlList>();
  PageInstrumentExtendedOPL3Tab = TabMacro;
  PageInstrumentExtendedOPL3ArpeggioTable = PageInstrumentExtendedOPL3VibratoTable = PageInstrumentExtendedOPL3Riff = 1;
  PageInstrumentExtendedOPL3RiffColumn = 0;
  PageInstrumentExtendedOPL3Updating = false;
  CreateExtOPL3Controls();
  PageInstrumentExtendedOPL3ResetEdits();
  ExtOPL3().StepList->TakeFocus();
}

// Edits are reset while the controls still exist. The control pointers are cleared after the list
// goes, so none is left pointing to a destroyed control.
void DonePageInstrumentExtendedOPL3() {
  PageInstrumentExtendedOPL3ResetEdits();
  PageInstrumentExtendedOPL3ControlList.reset();
  PageInstrumentExtendedOPL3Controls = {};
}

void DrawPageInstrumentExtendedOPL3() {
  if (!PageInstrumentExtendedOPL3ControlList) InitPageInstrumentExtendedOPL3();
  Globals::ActivePage = "Instrument Extended OPL3";
  Globals::HelpPage = Globals::CurrentPage;
  // Reloading before every draw makes changes to the track or to the instrument number appear
  // without any notification.
  ReinitPageInstrumentExtendedOPL3();
  PageInstrumentExtendedOPL3ControlList->Draw();
}

void PageInstrumentExtendedOPL3HandleMouse(int32_t X, int32_t Y, int32_t Button) {
  // A mouse event may arrive before the first draw, so the controls are created here too.
  if (!PageInstrumentExtendedOPL3ControlList) InitPageInstrumentExtendedOPL3();
  PageInstrumentExtendedOPL3ControlList->HandleMouse(X, Y, Button);
}

// Refreshes the page from the track: captions and tab buttons, then the tab's loader, the list
// index, the dependent editor and last the visibility. Does nothing before the controls exist.
void ReinitPageInstrumentExtendedOPL3() {
  if (!PageInstrumentExtendedOPL3ControlList) return;
  // Keeps the updating flag raised while values are set and lowers it on every way out, also by an
  // exception. It sets false instead of restoring the earlier state, so reloads must not be
  // nested.
  struct TUpdating {
    TUpdating() { PageInstrumentExtendedOPL3Updating = true; }
    ~TUpdating() { PageInstrumentExtendedOPL3Updating = false; }
  } updating;
  TPageInstrumentExtendedOPL3Controls& c = ExtOPL3();
  const int32_t tab = PageInstrumentExtendedOPL3Tab;
  TEngineInstrument* in = PageInstrumentExtendedOPL3Instrument();

  c.InstrumentCaption->Caption = PageInstrumentExtendedOPL3Caption();
  c.InstrumentNameCaption->Caption = PageInstrumentExtendedOPL3NameCaption();
  for (size_t i = 0; i < TabCount; ++i) c.TabButtons[i]->Pressed = int32_t(i) == tab;

  const bool stepView = tab == TabMacro && in != nullptr && PageInstrumentExtendedOPL3Step() >= 0;
  const bool columnView = tab == TabColumns && in != nullptr;
  // An S3M track is limited to waveforms 0 to 3, others to 0 to 7. The limit has to be set before
  // ExtOPL3LoadMacro, which cuts the step's waveform to it.
  const int32_t waveform = Globals::Track && Globals::Track->TrackType == ettS3M ? 3 : 7;
  for (size_t k = 0; k < 2; ++k) c.ValueThumbbars[k][7]->Max = waveform;

  if (!Globals::Track) {
    ExtOPL3SetItems(0);
  } else if (tab == TabMacro || tab == TabColumns) {
    if (in != nullptr) {
      ExtOPL3LoadMacro(*in, stepView, columnView);
      ExtOPL3LoadOther(*in);
    } else {
      ExtOPL3SetItems(0);
    }
  } else if (tab == TabRiffs) {
    ExtOPL3LoadRiffs();
  } else {
    ExtOPL3LoadTable(tab != TabArpeggio);
  }
  const int32_t items = int32_t(c.StepList->Items.size());
  // The row count may have shrunk or dropped to 0, so the index is brought back into range before
  // the place caption and the riff line use it. An empty list gives index 0.
  c.StepList->ItemIndex = std::clamp(c.StepList->ItemIndex, 0, std::max(items - 1, 0));
  if ((tab == TabArpeggio || tab == TabVibrato) && items > 0)
    c.PlaceCaption->Caption = "Place " + PageInstrumentExtendedOPL3Hex(c.StepList->ItemIndex);
  if (tab == TabOther && in != nullptr) ExtOPL3LoadOther(*in);
  if (tab == TabRiffs && items > 0) ExtOPL3LoadLine();
  ExtOPL3SetVisibility(stepView, columnView);
}

}  // namespace PageInstrumentExtendedOPL3
