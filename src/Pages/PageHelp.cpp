/*
 * Assembles the help text for the page in Globals::HelpPage and shows it in a viewer with a Done
 * button. DrawPageHelp first asks PageHelpNeedsRebuild whether the text still fits; if not,
 * PageHelpBuild gathers the page's section, a splitter and the global keys in HelpContent and
 * hands them to the viewer. Section texts are written in a small line markup, which HelpAddMarkup
 * turns into marked, column-aligned lines. LastHelpPage is both the page the text was built for
 * and the page that Done, Return and Escape go back to; a negative value means there is none.
 */
#include "Pages/PageHelp.h"

#include <algorithm>
#include <array>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PagePatternEditor.h"

namespace PageHelp {

namespace {

// How a text's markup is laid out: the key's indent, the description column (-1: one blank after
// each key), and the module type and notation that the conditions of effect lists test.
struct THelpLayout {
  int32_t KeyIndent = 3;
  int32_t DescColumn = 20;
  // This field and Notation are looked at only when EffectList is set, so plain key lists give
  // just the indent and the column.
  int32_t TrackType = 0;
  TEngineEffectLetterSet Notation = eelsMODXM;
  bool EffectList = false;
};

// "a|b" in an effect list: a in the compact notations, b in the QXT notation.
std::string HelpVariant(std::string_view Text, const THelpLayout& Layout) {
  if (!Layout.EffectList) return std::string(Text);
  const size_t bar = Text.find('|');
  if (bar == std::string_view::npos) return std::string(Text);
  // The first bar splits: "a|b|c" gives "b|c" in QXT and "a" elsewhere. Text without a bar serves
  // all notations.
  return std::string(Layout.Notation == eelsQXT ? Text.substr(bar + 1) : Text.substr(0, bar));
}

// The QXT notation writes a compact command "ccpp" as "cc00pp" unless the list gives its own form.
std::string HelpQXTCommand(std::string_view Key, bool OwnForm, const THelpLayout& Layout) {
  std::string key(Key);
  // Only keys of exactly 4 characters are widened, so "A0xx" becomes "A000xx" and "Axx" stays as
  // it is.
  if (Layout.EffectList && Layout.Notation == eelsQXT && !OwnForm && key.size() == 4) key.insert(2, "00");
  return key;
}

// Text that already reaches Column still gets one blank, so a long key never runs into its
// description: with column 20, 8 characters get 12 blanks and 20 get 1.
std::string HelpPadTo(std::string Line, int32_t Column) {
  if (int32_t(Line.size()) < Column) Line.append(size_t(Column) - Line.size(), ' ');
  else Line += ' ';
  return Line;
}

// Takes each line through fixed steps: type condition, notation condition, '#' marker, rule, then
// key and description parted at the first tab. The order of the prefixes in the texts must match,
// because each is recognised only at the front of what the earlier steps left.
void HelpAddMarkup(std::string_view Text, const THelpLayout& Layout) {
  // Where a line without a key puts its text. It follows the last key's column, so with DescColumn
  // -1 a wrapped description still lines up with the line above it.
  int32_t continuation = Layout.DescColumn;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(start, end - start);
    // A line end that closes the text adds no empty line, as start then equals the text's size and
    // the loop ends.
    start = end + 1;
    if (Layout.EffectList && line.size() >= 2 && line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      // The type is matched as a single digit: with type 5, "[356]" keeps the line and "[34]"
      // drops it. A line whose bracket is never closed is dropped too.
      const char type = char('0' + std::clamp(Layout.TrackType, 0, 9));
      if (line.substr(1, close - 1).find(type) == std::string_view::npos) continue;
      line.remove_prefix(close + 1);
    }
    if (Layout.EffectList && line.size() >= 3 && line[0] == '{' && line[2] == '}') {
      // The digit is the notation's enumeration value, so renumbering TEngineEffectLetterSet would
      // change which lines are shown.
      if (line[1] != char('0' + Layout.Notation)) continue;
      line.remove_prefix(3);
    }
    char code = '|';
    if (Layout.EffectList && !line.empty() && line[0] == '#') {
      code = '#';
      line.remove_prefix(1);
    }
    // A lone "%" goes to the viewer without a colour marker, just as PageHelpAddSplitter adds it.
    if (line == "%") {
      PageHelpAdd("%");
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      PageHelpAdd(line.empty() ? std::string(1, code) : std::string(1, code) + " " + std::string(line));
      continue;
    }
    std::string_view key = line.substr(0, tab);
    const std::string description = HelpVariant(line.substr(tab + 1), Layout);
    // A line that starts with a tab continues the description above it.
    if (key.empty()) {
      PageHelpAdd(HelpPadTo(std::string(1, code), continuation) + description);
      continue;
    }
    int32_t indent = Layout.KeyIndent;
    // A leading '^' sets the key at indent 1 and is not shown.
    if (key[0] == '^') {
      indent = 1;
      key.remove_prefix(1);
    }
    // The "2*" hangs out to the left so that the key name behind it stays in line with the others:
    // indent 3 becomes 1, and 1 is the least.
    if (key.substr(0, 2) == "2*") indent = std::max(indent - 2, 1);
    // Has to be read from the raw key, since HelpVariant cuts it at the bar; a key with its own
    // QXT form must not be widened again.
    const bool ownForm = key.find('|') != std::string_view::npos;
    std::string keyText = HelpQXTCommand(HelpVariant(key, Layout), ownForm, Layout);
    // A '#' that opens the chosen variant is left out of the key and, unlike one at the front of
    // an effect line, does not change the marker.
    if (!keyText.empty() && keyText[0] == '#') keyText.erase(0, 1);
    const std::string head = std::string(1, code) + std::string(size_t(indent), ' ') + keyText;
    // Without a fixed column the description follows after one blank: the marker, 3 blanks and
    // "Axx" make 7 characters, so the line is padded to 8.
    const int32_t column = Layout.DescColumn >= 0 ? Layout.DescColumn : int32_t(head.size()) + 1;
    continuation = column;
    PageHelpAdd(HelpPadTo(head, column) + description);
  }
}

// The section's title in its frame, then one empty line.
void HelpAddTitle(const std::string& Title, int32_t Indent, int32_t Blanks) {
  const std::string lead = "|" + std::string(size_t(Indent), ' ');
  // The edges span the title and the blanks on both sides: "Info Page" with 2 blanks gives 9 + 4 =
  // 13.
  const size_t width = Title.size() + 2 * size_t(Blanks);
  const std::string pad(size_t(Blanks), ' ');
  PageHelpAdd(lead + "\x8B" + std::string(width, '\x86') + "\x8A");
  PageHelpAdd(lead + "\x84" + pad + Title + pad + "\x91");
  PageHelpAdd(lead + "\x89" + std::string(width, '\x8F') + "\x96");
}

// The volume column commands: description and the module types that show them.
struct THelpVolumeCommand {
  const char* Description;
  const char* Types;
};
// A row's place, counted from 1, gives the command its character in PageHelpAddPatternEditor, so
// moving or removing a row would rename the ones after it.
constexpr std::array<THelpVolumeCommand, 13> HelpVolumeCommands{{
    {"Set volume (0->40h)", "0123456"},
    {"Set panning slide (0->40h)", "3456"},
    {"Volume slide up by x", "3456"},
    {"Volume slide down by x", "3456"},
    {"Fine volume slide up by x", "3456"},
    {"Fine volume slide down by x", "3456"},
    {"Set vibrato speed to x", "356"},
    {"Vibrato with depth x", "3456"},
    {"Panning slide to left by x", "356"},
    {"Panning slide to right by x", "356"},
    {"Slide to note with speed x", "3456"},
    {"Pitch slide down by x", "456"},
    {"Pitch slide up by x", "456"},
}};

}  // namespace

void PageHelpClear() { HelpContent.Clear(); }

void PageHelpAdd(const std::string& Line) { HelpContent.Add(Line); }

void PageHelpAddSplitter() {
  PageHelpAdd("|");
  PageHelpAdd("%");
  PageHelpAdd("|");
}

void PageHelpAddGlobalKeys() { HelpAddMarkup(HelpGlobalKeys, {3, 22}); }

namespace {

// A page's section: its title in the frame, then its text.
struct THelpSection {
  const char* Title;
  int32_t Indent, Blanks, KeyIndent, DescColumn;
  const char* const* Text;
};

void HelpAddSection(const THelpSection& Section) {
  HelpAddTitle(Section.Title, Section.Indent, Section.Blanks);
  HelpAddMarkup(*Section.Text, {Section.KeyIndent, Section.DescColumn});
}

}  // namespace

void PageHelpAddInfoPage() { HelpAddSection({"Info Page", 31, 2, 1, 20, &HelpInfoPage}); }
void PageHelpAddSampleList() { HelpAddSection({"Sample List", 29, 3, 3, 17, &HelpSampleList}); }
void PageHelpAddInstrumentList() { HelpAddSection({"Instrument List", 27, 3, 3, 20, &HelpInstrumentList}); }
void PageHelpAddMessageEditor() { HelpAddSection({"Message Editor", 29, 2, 3, 18, &HelpMessageEditor}); }
void PageHelpAddOrderList() { HelpAddSection({"Order List", 29, 2, 3, 22, &HelpOrderList}); }
void PageHelpAddMIDIControllerAutomations() {
  HelpAddSection({"MIDI Controller Automations", 20, 2, 3, 22, &HelpMIDIControllerAutomations});
}
void PageHelpAddSampleEditor() { HelpAddSection({"Sample Editor", 29, 2, 3, 20, &HelpSampleEditor}); }
void PageHelpAddPluginEditor() { HelpAddSection({"Plugin Editor", 29, 2, 3, 20, &HelpPluginEditor}); }
void PageHelpAddPalette() { HelpAddSection({"Palette Configuration", 22, 2, 3, 20, &HelpPalette}); }
void PageHelpAddDrumPatternEditor() {
  HelpAddSection({"Drum Pattern Editor", 26, 2, 3, 18, &HelpDrumPatternEditor});
}
void PageHelpAddVariables() { HelpAddSection({"Song Variables", 29, 2, 3, 20, &HelpVariables}); }
void PageHelpAddModularEditor() { HelpAddSection({"Modular Editor", 29, 2, 3, 17, &HelpModularEditor}); }
void PageHelpAddInstrumentExtendedOPL3() {
  HelpAddSection({"Instrument Extended OPL3", 22, 2, 3, 20, &HelpInstrumentExtendedOPL3});
}
void PageHelpAddInstrumentLDS() { HelpAddSection({"Instrument LOUDNESS", 23, 2, 3, 20, &HelpInstrumentLDS}); }

void PageHelpAddPatternEditor(int32_t TrackType, TEngineEffectLetterSet Notation) {
  // A type outside 0 to 6 is shown as type 0, so the digit tests below always have a type to
  // match.
  const int32_t type = TrackType >= 0 && TrackType <= 6 ? TrackType : 0;
  HelpAddTitle("Pattern Edit", 30, 2);
  PageHelpAdd("|");
  PageHelpAdd("| Summary of Effects.");
  PageHelpAdd("|");
  PageHelpAdd("|  Volume Column effects.");
  // The nested VC of the command characters: two base-36 digits in the QXT notation, else a letter.
  const auto vc = [&](int32_t N) {
    // Command 13 is split into the digits 0 and 13 in QXT and is 'A' + 12 = 'M' in the other
    // notations.
    return Notation == eelsQXT ? EngineFunctions::Ext36(N / 36) + EngineFunctions::Ext36(N % 36)
                         : std::string(1, char('A' + N - 1));
  };
  for (int32_t n = 1; n <= 13; ++n) {
    const THelpVolumeCommand& command = HelpVolumeCommands[size_t(n - 1)];
    // Skipped commands keep their characters: type 4 has no "Set vibrato speed", the 7th, yet
    // "Vibrato with depth" is still the 8th, H.
    if (std::string_view(command.Types).find(char('0' + type)) == std::string_view::npos) continue;
    PageHelpAdd("|   " + vc(n) + "xx " + command.Description);
  }
  if (type == 6) {
    if (Notation == eelsQXT) {
      // EffectList is off here, so no line is filtered and bars and command lengths stay as
      // written.
      HelpAddMarkup(HelpVolumeColumnQXT, {3, -1, type, Notation, false});
    } else {
      PageHelpAdd("|   The commands from 60 on are written with two characters, which only the");
      PageHelpAdd("|   program's own notation has room for. They are in the song all the same:");
      PageHelpAdd("|   switching the effect notation to QXT on the song variables page (F12)");
      PageHelpAdd("|   shows them and lets them be typed.");
    }
  }
  PageHelpAdd("|");
  PageHelpAdd("|  General effects.");
  const THelpLayout effects{3, -1, type, Notation, true};
  switch (Notation) {
    case eelsMODXM: HelpAddMarkup(HelpEffectsMODXM, effects); break;
    case eelsS3MIT: HelpAddMarkup(HelpEffectsS3MIT, effects); break;
    // Both QXT notations share one text; HelpVariant and HelpQXTCommand give its keys the compact
    // or the wide form.
    case eelsQXTCompact:
    case eelsQXT: HelpAddMarkup(HelpEffectsQXT, effects); break;
    default: break;
  }
  PageHelpAdd("|");
  PageHelpAdd("%");
  PageHelpAdd("|");
  HelpAddMarkup(HelpPatternEditorKeys, {3, 22});
}

bool PageHelpNeedsRebuild() {
  if (LastHelpPage != Globals::HelpPage) return true;
  // Type and drum mode change the text of the pattern editor's help alone, so for other pages the
  // page number decides.
  if (Globals::HelpPage != pnPatternEditor) return false;
  // No song counts as type 0, the value PageHelpBuild stores as well, so a missing song does not
  // cause a rebuild at each draw.
  const uint8_t type = Globals::Track ? uint8_t(Globals::Track->TrackType) : 0;
  return type != LastTrackType || PagePatternEditor::PagePatternEditorDrumMode != LastDrumMode;
}

void PageHelpBuild() {
  const TEngineTrack* song = Globals::Track.get();
  // The three remembered values are taken together with the build, so the next check compares
  // against what the text was really made from.
  LastTrackType = song != nullptr ? uint8_t(song->TrackType) : 0;
  LastDrumMode = PagePatternEditor::PagePatternEditorDrumMode;
  LastHelpPage = Globals::HelpPage;
  PageHelpClear();
  bool section = true;
  switch (LastHelpPage) {
    case pnInfo: PageHelpAddInfoPage(); break;
    case pnInstrumentList: PageHelpAddInstrumentList(); break;
    case pnSampleList: PageHelpAddSampleList(); break;
    case pnPatternEditor:
      if (LastDrumMode) PageHelpAddDrumPatternEditor();
      else PageHelpAddPatternEditor(LastTrackType, song != nullptr ? song->EffectLetterSet : eelsS3MIT);
      break;
    case pnMessageEditor: PageHelpAddMessageEditor(); break;
    case pnOrderEditor: PageHelpAddOrderList(); break;
    case pnPalette: PageHelpAddPalette(); break;
    case pnVariables: PageHelpAddVariables(); break;
    case pnSampleEditor: PageHelpAddSampleEditor(); break;
    case pnMIDIControllerAutomations: PageHelpAddMIDIControllerAutomations(); break;
    case pnModularEditor: PageHelpAddModularEditor(); break;
    case pnPluginEditor: PageHelpAddPluginEditor(); break;
    case pnInstrumentExtendedOPL3: PageHelpAddInstrumentExtendedOPL3(); break;
    case pnInstrumentLDS: PageHelpAddInstrumentLDS(); break;
    // A page without a text of its own gets the global keys only, with no splitter above them.
    default: section = false; break;
  }
  if (section) PageHelpAddSplitter();
  PageHelpAddGlobalKeys();
  // Showing the text scrolls the viewer to its top. As this happens only on a rebuild, help
  // reopened for the same page keeps its place.
  if (PageHelpFixedMemo != nullptr) PageFrame::ShowPageText(*PageHelpFixedMemo, HelpContent);
}

void InitPageHelp() {
  // Until a build replaces this negative number, Done, Return and Escape have no page to go back
  // to.
  LastHelpPage = -2;
  LastTrackType = 0;
  LastDrumMode = false;
  PageHelpControlList = std::make_unique<TCustomControlList>();
  PageHelpBox = new TCustomBox(PageHelpControlList.get());
  PageHelpBox->BoxStyle = bsThickSunken;
  PageHelpBox->BoxColor = 0;
  PageHelpFixedMemo = new TCustomFixedMemo(PageHelpControlList.get());
  PageHelpFixedMemo->OnEnter = PageHelpDoneProc;  // Return on the text
  // The position is provisional, as DrawPageHelp places the button at each draw; the centring
  // there relies on the width of 11 given here.
  PageHelpDoneButton = CustomControls::CreateButton(PageHelpControlList.get(), 0, 0, 11, 2, "Done", PageHelpDoneProc, 4);
  PageHelpControlList->FocusedControl = PageHelpFixedMemo;
}

void DonePageHelp() {
  PageHelpClear();
  PageHelpControlList.reset();
  PageHelpBox = nullptr;
  PageHelpFixedMemo = nullptr;
  PageHelpDoneButton = nullptr;
}

void DrawPageHelp() {
  Globals::ActivePage = "Help (F1)";
  if (PageHelpNeedsRebuild()) PageHelpBuild();
  if (!PageHelpControlList) return;
  // The box spans rows 12 to R - 5, the Done button stands under it.
  const int32_t columns = PageFrame::ScreenColumns(), rows = PageFrame::ScreenRows();
  PageHelpBox->X = 1, PageHelpBox->Y = PageFrame::FirstRow;
  // On a screen of 80 by 50 cells the box is 78 by 34 and the text 76 by 32, with the button at
  // column 34, row 46.
  PageHelpBox->Width = columns - 2, PageHelpBox->Height = rows - 16;
  PageHelpFixedMemo->X = 2, PageHelpFixedMemo->Y = PageFrame::FirstRow + 1;
  PageHelpFixedMemo->Width = std::max(columns - 4, 0), PageHelpFixedMemo->Height = std::max(rows - 18, 0);
  PageHelpDoneButton->X = (columns - 11) / 2;
  PageHelpDoneButton->Y = PageFrame::FirstRow + rows - 16;
  PageHelpControlList->Draw();
}

bool PageHelpHandleKeyPress(CPAL::PKeySym Key) {
  if (!PageHelpControlList) return false;
  // Escape closes the help as Done does, instead of reaching the main menu behind it; while the
  // help has no page to go back to, Escape opens the menu as on any other page.
  if (Key != nullptr && Key->Pressed && !Key->IsMIDI && Key->Sym == CPAL::ksEscape &&
      (Key->Modifiers & (CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode)) == 0 && LastHelpPage >= 0) {
    // The button is passed as the sender because PageHelpDoneProc ignores calls from any control
    // but the button and the text.
    PageHelpDoneProc(PageHelpDoneButton);
    return true;
  }
  return PageHelpControlList->HandleKey(Key);
}

void PageHelpHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageHelpControlList) PageHelpControlList->HandleMouse(X, Y, Button);
}

void ShowPageHelp() {
  Globals::CurrentPage = pnHelp;
  // Gives the keys to the text again, as the focus may have been left on the Done button.
  if (PageHelpControlList) PageHelpControlList->FocusedControl = PageHelpFixedMemo;
}

void PageHelpDoneProc(TCustomControl* Control) {
  if (Control == nullptr || (Control != PageHelpDoneButton && Control != PageHelpFixedMemo)) return;
  if (LastHelpPage < 0) return;
  // Released by hand, since the page is left at once and the button could otherwise still look
  // pressed when the help is next opened.
  if (PageHelpDoneButton != nullptr) PageHelpDoneButton->Pressed = false;
  Globals::CurrentPage = LastHelpPage;
  Globals::DoRedraw = true;
}

}  // namespace PageHelp
