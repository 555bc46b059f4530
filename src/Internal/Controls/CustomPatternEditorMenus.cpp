// The pattern editor's context menus: every menu is built in one shared popup record, each item
// carries an action code, and one dispatcher runs a chosen item's code on the current editor
// through a table of code ranges.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/MenuState.h"

// Builds the pattern editor's popup menus on demand and carries out the chosen item. A builder
// clears the shared record, appends lines with their codes and enable states, and shows it;
// choosing a line brings its index back to the dispatcher, which finds the code and the table row
// for it. Opening a submenu runs the same cycle again and overwrites the record, so a single
// menu's content exists at a time. Builders read the editor they are given, while the dispatcher
// acts on the current editor. Enable states and on/off marks are worked out while building and do
// not follow later changes.
CustomPopupMenu::TPopupMenu PatternEditorMenu;
// Runs parallel to the items of PatternEditorMenu: entry i is the code of line i. Entries from
// Count on may still hold codes of an earlier, longer menu, so they must not be read.
std::array<int32_t, PatternEditorMenuItems> PatternEditorMenuActions{};

namespace {

constexpr char MenuArrow[] = "\x1A";  // the font's arrow glyph: the item opens another menu

bool MenuNotAutomation(const TCustomPatternEditor& E) { return E.ViewMode != cpevmAutomation; }
bool MenuClipboard(const TCustomPatternEditor& E) { return !E.Clipboard.Notes.empty(); }


}  // namespace

// Pads between caption and shortcut so that the shortcut ends at the menu width; the state text
// follows after that column. "Cut" with "(Alt-Z)" takes 3 + 7 characters, so width - 10 spaces go
// between them.
std::string PatternEditorMenuItemText(const std::string& Caption, const std::string& Shortcut, const std::string& State) {
  std::string text = Caption;
  // Testing the sum first keeps the unsigned subtraction below from wrapping round. Texts that
  // together exceed the width are parted by one space instead, and the line grows wider.
  if (text.size() + Shortcut.size() < PatternEditorMenuWidth)
    text.append(PatternEditorMenuWidth - Shortcut.size() - text.size(), ' ');
  else if (!Shortcut.empty() && text.size() + Shortcut.size() > PatternEditorMenuWidth)
    text += ' ';
  text += Shortcut;
  if (!State.empty()) {
    if (text.size() < PatternEditorMenuWidth) text.append(PatternEditorMenuWidth - text.size(), ' ');
    text += ' ' + State;
  }
  return text;
}

// Must run before the first line is added, since adding appends at Count. It also connects the
// record to the dispatcher, so a menu built without it would keep whatever callback the record
// had.
void PatternEditorMenuBegin(const std::string& Title) {
  PatternEditorMenu.Count = 0;
  PatternEditorMenu.Selected = 0;
  // -1 stands for no item, because 0 is the index of the first line.
  PatternEditorMenu.PressedItem = PatternEditorMenu.HeldItem = -1;
  PatternEditorMenu.Width = PatternEditorMenu.Height = 0;
  PatternEditorMenu.Title = Title;
  PatternEditorMenu.Proc = PatternEditorMenuProc;
}

// Fills text, enable state and code at the same index and raises Count last. The three must stay
// in step, because the dispatcher gets nothing but the index.
void PatternEditorMenuAdd(const std::string& Caption, const std::string& Shortcut, int32_t Code, bool Enabled,
                          const std::string& State) {
  const int32_t i = PatternEditorMenu.Count;
  // A full menu silently drops further lines, which keeps a long effect list within the arrays.
  if (i >= PatternEditorMenuItems) return;
  PatternEditorMenu.Items[static_cast<size_t>(i)] = PatternEditorMenuItemText(Caption, Shortcut, State);
  PatternEditorMenu.Enabled[static_cast<size_t>(i)] = Enabled;
  PatternEditorMenuActions[static_cast<size_t>(i)] = Code;
  PatternEditorMenu.Count = i + 1;
}

void PatternEditorMenuAddLine() {
  // The caption already fills the width, so no padding is added. Code 0 matches no row of the
  // action table, so even if the line were chosen no action would run.
  PatternEditorMenuAdd(std::string(PatternEditorMenuWidth, static_cast<char>(154)), "", 0, false);
}

// Ends the four main context menus; the submenus leave it out. Both lines open another menu
// through codes 82 and 84.
void PatternEditorMenuAddTail() {
  PatternEditorMenuAddLine();
  PatternEditorMenuAdd("View", MenuArrow, 82, true);
  PatternEditorMenuAdd("Settings", MenuArrow, 84, true);
}

// The position comes from shared variables that no builder sets, so a submenu opens where the menu
// before it stood unless something else moves it.
void PatternEditorMenuShow() { CustomPopupMenu::ShowPopupMenuAt(PatternEditorMenu, PatternEditorMenuX, PatternEditorMenuY); }

// The blank after "[on]" makes both texts five characters long, so the state column keeps its
// width.
std::string PatternEditorMenuState(bool Flag) { return Flag ? "[on] " : "[off]"; }

namespace {

// When a menu line is enabled.
enum TMenuEnable : uint8_t {
  meAlways,
  meNotAutomation,
  meClipboard,   // not in the automation view and the clipboard holds cells
  meBlock,       // a block is marked
  meAutomation,  // in the automation view
};

struct TMenuLine {
  const char* Caption;
  const char* Shortcut;  // MenuArrow: the line opens another menu
  int32_t Code;          // 0: a separator
  // Lets a line leave out its condition, as "Unmark" does.
  TMenuEnable Enable = meAlways;
};

bool MenuLineEnabled(const TCustomPatternEditor& E, TMenuEnable Enable) {
  switch (Enable) {
    case meNotAutomation: return MenuNotAutomation(E);
    // Both tests are needed: cells may remain on the clipboard while the automation view is open,
    // and the paste lines stay disabled there.
    case meClipboard: return MenuNotAutomation(E) && MenuClipboard(E);
    case meBlock: return E.Selection.Active;
    case meAutomation: return E.ViewMode == cpevmAutomation;
    default: return true;
  }
}

// Sends lines with code 0 to the separator, whatever their caption, and works out the enable state
// of the others at this moment. The texts are copied into the record, so the list may be
// temporary.
void MenuAddLines(const TCustomPatternEditor& E, std::initializer_list<TMenuLine> Lines) {
  for (const TMenuLine& l : Lines) {
    if (l.Code == 0)
      PatternEditorMenuAddLine();
    else
      PatternEditorMenuAdd(l.Caption, l.Shortcut, l.Code, MenuLineEnabled(E, l.Enable));
  }
}

constexpr TMenuLine MenuSeparator{"", "", 0};

}  // namespace

void ShowPatternEditorBlockMenu(TCustomPatternEditor* Editor) {
  PatternEditorMenuBegin("Block");
  // Codes 90 and 91 stand apart from the run 1 to 14, so the order of the lines does not follow
  // the numbers. "Unmark" has no condition and stays available in the automation view, where the
  // other editing lines are disabled.
  MenuAddLines(*Editor, {{"Cut", "(Alt-Z)", 1, meNotAutomation},
                         {"Copy", "(Alt-C)", 2, meNotAutomation},
                         {"Copy without muted", "(Shift-L)", 3, meNotAutomation},
                         {"Paste", "(Alt-P)", 4, meClipboard},
                         {"Overwrite", "(Alt-O)", 5, meClipboard},
                         {"Overwrite and grow", "(2*Alt-O)", 6, meClipboard},
                         {"Mix rows", "(Alt-M)", 7, meClipboard},
                         {"Mix fields", "(2*Alt-M)", 8, meClipboard},
                         MenuSeparator,
                         {"Erase", "(Sh-Alt-Z)", 90, meNotAutomation},
                         {"Delete rows", "(Sh-Alt-Del)", 91, meNotAutomation},
                         {"Unmark", "(Alt-U)", 9},
                         {"Swap with cursor", "(Alt-Y)", 10, meNotAutomation},
                         {"Roll down", "(Ctrl-Ins)", 11, meNotAutomation},
                         {"Roll up", "(Ctrl-Del)", 12, meNotAutomation},
                         MenuSeparator,
                         {"Transpose", MenuArrow, 77, meNotAutomation},
                         {"Value column", MenuArrow, 78, meNotAutomation},
                         {"Effect", MenuArrow, 79, meNotAutomation},
                         {"Block length", MenuArrow, 80, meNotAutomation},
                         MenuSeparator,
                         {"Render to sample", "(Ctrl-B)", 13, meNotAutomation},
                         {"Render channelwise", "(Sh-Ctrl-B)", 14, meNotAutomation}});
  PatternEditorMenuAddTail();
  PatternEditorMenuShow();
}

// Puts a chooser for the field under the cursor on top of the general lines, then adds the common
// tail.
void ShowPatternEditorCellMenu(TCustomPatternEditor* Editor) {
  const bool na = MenuNotAutomation(*Editor);
  PatternEditorMenuBegin("Pattern");
  // Columns above 12 offer the effect chooser and columns 5 to 8 the volume command chooser, so
  // column 14 gets the first and column 7 the second. Columns 0 to 4 and 9 to 12 get no extra
  // line, nor does the automation view.
  if (na && Editor->Column > 12)
    MenuAddLines(*Editor, {{"Set effect", MenuArrow, 85}, MenuSeparator});
  else if (na && Editor->Column >= 5 && Editor->Column <= 8)
    MenuAddLines(*Editor, {{"Set volume command", MenuArrow, 86}, MenuSeparator});
  // The last line opens the block menu through code 76 and is enabled only while a block is
  // marked, so the operations there have something to work on.
  MenuAddLines(*Editor, {{"Mark from here", "(Alt-B)", 15},
                         {"Mark to here", "(Alt-E)", 16},
                         {"Quick mark", "(Alt-D)", 17},
                         {"Mark column", "(Alt-L)", 18},
                         MenuSeparator,
                         {"Insert row", "(Alt-Ins)", 19, meNotAutomation},
                         {"Delete row", "(Alt-Del)", 20, meNotAutomation},
                         {"Insert in channel", "(Ins)", 21, meNotAutomation},
                         {"Delete in channel", "(Del)", 22, meNotAutomation},
                         MenuSeparator,
                         {"Play note", "(4)", 23, meNotAutomation},
                         {"Play row", "(8)", 24, meNotAutomation},
                         {"Play from here", "(Ctrl-F6)", 25},
                         {"Playback mark", "(Ctrl-F7)", 26},
                         MenuSeparator,
                         {"Store pattern", "(Alt-Enter)", 27},
                         {"Revert", "(Alt-Backspace)", 28},
                         {"Redo", "(Sh-Alt-Backspace)", 29},
                         MenuSeparator,
                         {"Block", MenuArrow, 76, meBlock}});
  PatternEditorMenuAddTail();
  PatternEditorMenuShow();
}

void ShowPatternEditorChannelMenu(TCustomPatternEditor* Editor) {
  PatternEditorMenuBegin("Channel");
  // The disabled heading shows the channel the menu belongs to. Mute, solo and the multichannel
  // toggle later act on this same PatternEditorMenuChannel, which need not be the cursor channel,
  // so it must keep its value while the menu is open.
  PatternEditorMenuAdd(" Channel " + EngineFunctions::Hex2C(static_cast<uint8_t>(PatternEditorMenuChannel)), "", 0, false);
  MenuAddLines(*Editor, {MenuSeparator,
                         {"Mute", "(Alt-F9)", 53},
                         {"Solo", "(Alt-F10)", 54},
                         {"All channels on", "(Ctrl-Alt-F10)", 55},
                         MenuSeparator,
                         {"Multichannel", "(Alt-N)", 56},
                         {"Multichannel list", "(2*Alt-N)", 57},
                         MenuSeparator,
                         {"Track view", MenuArrow, 81}});
  PatternEditorMenuAddTail();
  PatternEditorMenuShow();
}

void ShowPatternEditorPatternMenu(TCustomPatternEditor* Editor) {
  PatternEditorMenuBegin("Pattern");
  // Codes 25, 26 and 76 also appear in the cell menu; a code means the same action wherever it is
  // listed. The length changes and the clearing ask for confirmation when their action runs.
  MenuAddLines(*Editor, {{"Set length", "(Ctrl-F2)", 48},
                         {"Name and settings", "(Sh-Alt-F2)", 49},
                         MenuSeparator,
                         {"Double length", "(Sh-Alt-F)", 50},
                         {"Halve length", "(Sh-Alt-G)", 51},
                         {"Clear", "(Sh-Alt-E)", 52},
                         MenuSeparator,
                         {"Play from here", "(Ctrl-F6)", 25},
                         {"Playback mark", "(Ctrl-F7)", 26},
                         MenuSeparator,
                         {"Block", MenuArrow, 76, meBlock}});
  PatternEditorMenuAddTail();
  PatternEditorMenuShow();
}

namespace {

// The short form for submenus made of a fixed list: begin, lines and show, with no tail.
// Conditions on the lines work as in the larger menus.
void MenuShowList(TCustomPatternEditor* Editor, const char* Title, std::initializer_list<TMenuLine> Lines) {
  PatternEditorMenuBegin(Title);
  MenuAddLines(*Editor, Lines);
  PatternEditorMenuShow();
}

}  // namespace

void ShowPatternEditorTransposeMenu(TCustomPatternEditor* Editor) {
  MenuShowList(Editor, "Transpose",
               {{"Semitone up", "(Alt-Q)", 30},
                {"Semitone down", "(Alt-A)", 31},
                {"Octave up", "(Sh-Alt-Q)", 32},
                {"Octave down", "(Sh-Alt-A)", 33}});
}

void ShowPatternEditorVolumeMenu(TCustomPatternEditor* Editor) {
  PatternEditorMenuBegin("Value column");
  // The heading names the value column at the cursor. Codes 35 to 38 ask for that column again
  // when they run, so heading and action agree as long as the cursor stays put.
  PatternEditorMenuAdd(" Column: " + ValueColumnName(Editor->CurrentValueColumn()), "", 0, false);
  MenuAddLines(*Editor, {MenuSeparator,
                         {"Set", "(Alt-V)", 35},
                         {"Slide", "(Alt-K)", 36},
                         {"Wipe", "(2*Alt-K)", 37},
                         {"Wipe loose values", "(Alt-W)", 38},
                         MenuSeparator,
                         {"Set instrument", "(Alt-S)", 34},
                         {"Amplify volume", "(Alt-J)", 39},
                         MenuSeparator,
                         {"Vary volume", "(Ctrl-U)", 40},
                         {"Vary panning", "(Ctrl-Y)", 41},
                         {"Vary effect", "(Ctrl-K)", 42},
                         {"Vary this column", "(Sh-Ctrl-U)", 43}});
  PatternEditorMenuShow();
}

void ShowPatternEditorEffectMenu(TCustomPatternEditor* Editor) {
  MenuShowList(Editor, "Effect", {{"Slide value", "(Alt-X)", 44}, {"Wipe column", "(2*Alt-X)", 45}});
}

void ShowPatternEditorLengthMenu(TCustomPatternEditor* Editor) {
  MenuShowList(Editor, "Block length", {{"Double block", "(Alt-F)", 46}, {"Halve block", "(Alt-G)", 47}});
}

void ShowPatternEditorTrackViewMenu(TCustomPatternEditor* Editor) {
  MenuShowList(Editor, "Track view",
               {{"Cycle this track", "(Alt-T)", 58},
                {"Clear all views", "(Alt-R)", 59},
                {"Divisions", "(Alt-H)", 60},
                MenuSeparator,
                {"Deselect", "(Ctrl-0)", 120},
                {"Scheme 1", "(Ctrl-1)", 121},
                {"Scheme 2", "(Ctrl-2)", 122},
                {"Scheme 3", "(Ctrl-3)", 123},
                {"Scheme 4", "(Ctrl-4)", 124},
                {"Scheme 5", "(Ctrl-5)", 125}});
}

void ShowPatternEditorViewMenu(TCustomPatternEditor* Editor) {
  MenuShowList(Editor, "View",
               {{"Normal", "(Sh-Alt-1)", 100},
                {"Note", "(Sh-Alt-2)", 101},
                {"Instrument", "(Sh-Alt-3)", 102},
                {"Volume", "(Sh-Alt-4)", 103},
                {"Panning", "(Sh-Alt-5)", 104},
                {"Filter", "(Sh-Alt-6)", 105},
                {"Effect", "(Sh-Alt-7)", 106},
                {"Automation", "(Sh-Alt-8)", 107},
                MenuSeparator,
                {"Next automation", "(2*Sh-Alt-8)", 61, meAutomation},
                {"Previous", "(Sh-Alt-9)", 62, meAutomation},
                {"Choose...", "(Sh-Alt-0)", 63, meAutomation},
                MenuSeparator,
                {"Node shape", "(Sh-Ctrl-8)", 64, meAutomation},
                {"Envelope shape", "(Sh-Ctrl-9)", 65, meAutomation},
                {"Both...", "(Sh-Ctrl-0)", 66, meAutomation},
                MenuSeparator,
                {"Size", MenuArrow, 83}});
}

void ShowPatternEditorStyleMenu(TCustomPatternEditor* Editor) {
  MenuShowList(Editor, "Size",
               {{"Full", "(Sh-Ctrl-1)", 141},
                {"Medium", "(Sh-Ctrl-2)", 142},
                {"Small", "(Sh-Ctrl-3)", 143},
                {"Tiny", "(Sh-Ctrl-4)", 144},
                {"Smallest", "(Sh-Ctrl-5)", 145}});
}

void ShowPatternEditorSettingsMenu(TCustomPatternEditor* Editor) {
  // Lines with an on/off mark skip the fixed lists because those have no place for a state text.
  // The state is read when the line is added, so a setting changed later shows when the menu is
  // next built.
  const auto item = [](const char* Caption, const char* Shortcut, int32_t Code, bool State) {
    PatternEditorMenuAdd(Caption, Shortcut, Code, true, PatternEditorMenuState(State));
  };
  PatternEditorMenuBegin("Settings");
  item("Centralise cursor", "(Ctrl-C)", 67, Globals::CentraliseCursor);
  item("Row hilight", "(Ctrl-H)", 68, Globals::HighlightCurrentRow);
  item("Continuous view", "(Ctrl-O)", 69, Globals::ContinuonsPatternView);
  item("Default volumes", "(Ctrl-V)", 70, Editor->DefaultVolumes);
  item("View-channel tracking", "(Ctrl-T)", 72, Editor->TrackViewTracking);
  item("Track view divisions", "(Alt-H)", 60, Editor->TrackViewDivisions);
  PatternEditorMenuAddLine();
  item("Fast volume mode", "(Ctrl-J)", 73, Editor->FastVolumeMode);
  PatternEditorMenuAddLine();
  item("Playback tracing", "(Scroll Lock)", 71, Editor->PlaybackTracing);
  item("MIDI input", "(Alt-Scroll Lock)", 75, Globals::MIDIInRecord);
  // The trigger has three states and so cannot use the on/off helper; values other than 1 and 2
  // read as off.
  PatternEditorMenuAdd("MIDI trigger", "(Ctrl-Z)", 74, true,
                       Globals::MIDIInRecordStart == 1   ? "[pattern]"
                       : Globals::MIDIInRecordStart == 2 ? "[song]"
                                                         : "[off]");
  PatternEditorMenuShow();
}

// Picks the context menu for the given kind. A value outside the four cases opens nothing.
void OpenPatternEditorMenu(TCustomPatternEditor& Editor, TCustomPatternEditorMenu Menu) {
  switch (Menu) {
    case cpemBlock: ShowPatternEditorBlockMenu(&Editor); break;
    case cpemChannel: ShowPatternEditorChannelMenu(&Editor); break;
    case cpemPattern: ShowPatternEditorPatternMenu(&Editor); break;
    case cpemCell: ShowPatternEditorCellMenu(&Editor); break;
  }
}

// ---- effect and volume-command choosers

bool PatternEditorEffectOffered(const TEngineTrack& Song, int32_t Effect) {
  if (Effect == 0 || EngineFunctions::Trim(Song.EffektName(Effect)).empty()) return false;
  if (Song.EffectLetterSet == eelsQXTCompact || Song.EffectLetterSet == eelsQXT) return true;
  return Song.EffektZuChar(Effect) != '?';
}

// The QXT letter sets use the engine's string form of the number, the others a single character.
std::string PatternEditorEffectChars(const TEngineTrack& Song, int32_t Effect) {
  if (Song.EffectLetterSet == eelsQXTCompact || Song.EffectLetterSet == eelsQXT) return Song.EffektZuChars(Effect);
  return std::string(1, Song.EffektZuChar(Effect));
}

// Shows effects in one or two steps. With Group below 0 and a QXT letter set it lists groups, and
// choosing one runs this method again with that group's number. Other letter sets list the offered
// effects at once. A Group of 0 or more limits the list to 36 consecutive numbers.
void ShowPatternEditorEffectNameMenu(TCustomPatternEditor* Editor, int32_t Group) {
  const TEngineTrack& song = *Editor->Track;
  constexpr int32_t LastEffect = 300;
  PatternEditorMenuBegin("Effect");
  PatternEditorMenuAdd("No effect", "", 1000, true);
  PatternEditorMenuAddLine();
  if (Group < 0 && (song.EffectLetterSet == eelsQXTCompact || song.EffectLetterSet == eelsQXT)) {
    // Numbers 0 to 300 fall into nine groups of 36. The last one starts at 288 and is cut at 300
    // by the min below.
    for (int32_t i = 0; i <= 8; ++i) {
      bool any = false;
      // Stops at the first offered effect, as one is enough to show the group; a group without one
      // gets no line.
      for (int32_t j = 36 * i; j <= std::min(36 * i + 35, LastEffect) && !any; ++j) any = PatternEditorEffectOffered(song, j);
      // The first character of the group's first number stands for the whole group. Code 3000 + i
      // brings the group number back, so i = 2 reopens the menu for numbers 72 to 107.
      if (any) PatternEditorMenuAdd(song.EffektZuChars(36 * i).substr(0, 1) + "x", MenuArrow, 3000 + i, true);
    }
  } else {
    // The number travels in the code: effect 40 belongs to group 40 / 36 = 1 and gets code 1040.
    // With 300 as the highest number the codes end at 1300, well inside the range 1000 to 1999.
    for (int32_t j = 0; j <= LastEffect; ++j)
      if (PatternEditorEffectOffered(song, j) && (Group < 0 || j / 36 == Group))
        PatternEditorMenuAdd(PatternEditorEffectChars(song, j) + " " + song.EffektName(j), "", 1000 + j, true);
  }
  PatternEditorMenuShow();
}

namespace {

struct TMenuVolumeCommand {
  int32_t Command;
  const char* Name;  // null: the engine's effect name of the number
  uint8_t Types;     // bits of the offering song types below
};
// One bit per song type, so a command can name several types in one byte. MOD has no bit because
// no volume command is offered there.
enum : uint8_t { vtXM = 1, vtIT = 2, vtMT2 = 4, vtQXT = 8, vtOthers = 16 };
constexpr uint8_t vtAllButMOD = vtXM | vtIT | vtMT2 | vtQXT | vtOthers;
constexpr uint8_t vtXIMQ = vtXM | vtIT | vtMT2 | vtQXT;
constexpr uint8_t vtXMQ = vtXM | vtMT2 | vtQXT;
// Order does not matter for the lookup, which compares Command. The chooser goes by number and not
// by position here, so a new row shows up at its number as long as that is no higher than 232.
constexpr TMenuVolumeCommand MenuVolumeCommands[] = {
    {1, "Volume", vtAllButMOD},
    {2, "Panning", vtXIMQ},
    {3, "Volume slide up", vtXIMQ},
    {4, "Volume slide down", vtXIMQ},
    {5, "Fine volume slide up", vtXIMQ},
    {6, "Fine volume slide down", vtXIMQ},
    {7, "Set vibrato speed", vtXMQ},
    {8, "Set vibrato", vtXIMQ},
    {9, "Panning slide left", vtXMQ},
    {10, "Panning slide right", vtXMQ},
    {11, "Tone portamento", vtXIMQ},
    {12, "Portamento up", vtIT | vtQXT},
    {13, "Portamento down", vtIT | vtQXT},
    {72, "Speed", vtQXT},
    {73, "Tempo", vtQXT},
    {74, "Global volume", vtQXT},
    {75, "Pattern break", vtQXT},
    {76, "Pattern jump", vtQXT},
};
// Commands in this range have no row above: their names come from the engine, and they are offered
// in QXT songs only.
constexpr int32_t MenuEngineNamedFirst = 216, MenuEngineNamedLast = 232;

// A result of 0 for MOD fails every mask test. Types without a case of their own share vtOthers,
// which appears only in the mask of "Volume", so that is the one table command they get.
uint8_t MenuTypeBit(TEngineTrackType Type) {
  switch (Type) {
    case ettMOD: return 0;
    case ettXM: return vtXM;
    case ettIT: return vtIT;
    case ettMT2: return vtMT2;
    case ettQXT: return vtQXT;
    default: return vtOthers;
  }
}

// Returns null for a number without a row; callers then go on to the engine-named range.
const TMenuVolumeCommand* MenuFindVolumeCommand(int32_t Command) {
  for (const TMenuVolumeCommand& c : MenuVolumeCommands)
    if (c.Command == Command) return &c;
  return nullptr;
}

}  // namespace

// The table comes first, then the engine's names for 216 to 232. An empty result means the number
// is no known command, and the chooser skips it.
std::string PatternEditorVolumeCommandName(const TEngineTrack& Song, int32_t Command) {
  if (const TMenuVolumeCommand* c = MenuFindVolumeCommand(Command)) return c->Name;
  if (Command >= MenuEngineNamedFirst && Command <= MenuEngineNamedLast) return Song.EffektName(Command);
  return "";
}

bool PatternEditorVolumeCommandOffered(const TEngineTrack& Song, int32_t Command) {
  // "Portamento up" has the mask 2 + 8 = 10: an IT song with bit 2 gets it, an XM song with bit 1
  // does not. A number found in the table is decided here and does not reach the range test.
  if (const TMenuVolumeCommand* c = MenuFindVolumeCommand(Command)) return (c->Types & MenuTypeBit(Song.TrackType)) != 0;
  return Command >= MenuEngineNamedFirst && Command <= MenuEngineNamedLast && Song.TrackType == ettQXT;
}

std::string PatternEditorVolumeCommandChars(const TEngineTrack& Song, int32_t Command) {
  // Only the full QXT letter set uses the engine's string here; unlike in the effect chooser, the
  // compact set goes with the others.
  if (Song.EffectLetterSet == eelsQXT) return Song.EffektZuChars(Command);
  return EngineFunctions::Abc(Command);
}

void ShowPatternEditorVolumeCommandMenu(TCustomPatternEditor* Editor) {
  const TEngineTrack& song = *Editor->Track;
  PatternEditorMenuBegin("Volume column");
  PatternEditorMenuAdd("No volume column command", "", 2000, true);
  PatternEditorMenuAddLine();
  // The loop spans the table and the engine-named range up to 232; numbers between them have no
  // name and are skipped. Codes therefore end at 2232. In a MOD song only the line for no command
  // remains.
  for (int32_t c = 1; c <= 232; ++c) {
    const std::string name = PatternEditorVolumeCommandName(song, c);
    if (!name.empty() && PatternEditorVolumeCommandOffered(song, c))
      PatternEditorMenuAdd(PatternEditorVolumeCommandChars(song, c) + " " + name, "", 2000 + c, true);
  }
  PatternEditorMenuShow();
}

// ---- the dispatcher

void TCustomPatternEditor::SetCellByMenu(int32_t Effect, int32_t VolumeCommand) {
  NewUndoEntry();
  Globals::TAudioLockGuard lock;
  TEnginePatternNote cell;
  // Without a readable cell at the cursor there is nothing to change, and the song is not marked
  // as modified.
  if (!GetNote(Row, Channel, cell)) return;
  if (Effect >= 0) {
    cell.Effect = static_cast<uint16_t>(Effect);
    // Removing the effect also clears its parameter, which would otherwise stay behind alone.
    // Choosing another effect keeps the parameter, so just the command changes.
    if (Effect == 0) cell.EffectParameter = 0;
  } else {
    cell.VolumeCommand = static_cast<uint16_t>(VolumeCommand);
    // The same rule for the volume column: no command means no value either, while a new command
    // keeps the value.
    if (VolumeCommand == evcNone) cell.Volume = 0;
  }
  SetNote(Row, Channel, cell);
  Track->CheckPatterns();
  Track->Modified = true;
}

namespace {

using ME = TCustomPatternEditor;

void MenuFlash(const std::string& Text) { Globals::ShowFlash(Text, 1000); }

// Works on the caller's own flag through the reference, be it a global or an editor field. Text
// has to end in a blank, since the state word is appended directly.
void MenuToggle(bool& Flag, const std::string& Text) {
  Flag = !Flag;
  MenuFlash(Text + (Flag ? "enabled" : "disabled"));
}

// Each row covers the codes First to Last and receives the chosen code, so related lines can share
// one action. Ranges must not overlap. Actions that use the code as an index rely on these bounds,
// so widening a range means extending its table as well.
std::vector<TPatternEditorMenuAction> MakeMenuActionTable() {
  using A = TPatternEditorMenuAction;
  // OpensMenu, CallsChange
  return {
      A{1, 1, false, true, [](ME& e, int32_t) { e.ClipboardCut(); }},
      A{2, 2, false, true, [](ME& e, int32_t) { e.ClipboardCopy(false); }},
      A{3, 3, false, true, [](ME& e, int32_t) {
          e.ClipboardCopy(true);
          MenuFlash("Block copied without the muted channels");
        }},
      A{4, 4, false, true, [](ME& e, int32_t) { e.ClipboardPaste(); }},
      A{5, 6, false, true, [](ME& e, int32_t code) { e.ClipboardOverwrite(code == 6); }},
      A{7, 7, false, true, [](ME& e, int32_t) { e.ClipboardMixRows(); }},
      A{8, 8, false, true, [](ME& e, int32_t) { e.ClipboardMixFields(); }},
      A{9, 9, false, true, [](ME& e, int32_t) { e.SelectionClear(); }},
      A{10, 10, false, true, [](ME& e, int32_t) { e.SelectionSwap(); }},
      A{11, 12, false, true, [](ME& e, int32_t code) { e.SelectionRoll(code == 11 ? 1 : -1); }},
      A{13, 14, false, true, [](ME& e, int32_t code) {
          // The dialogs are reached through hooks that may be unset; the test turns the item into
          // a no-op then instead of calling an empty hook. Code 14 asks for the channelwise
          // rendering.
          if (PatternEditorDialogs::ShowDialogRenderPatternToSample)
            PatternEditorDialogs::ShowDialogRenderPatternToSample(Globals::EditorPosition.Order, e.Pattern, code == 14);
        }},
      A{15, 15, false, true, [](ME& e, int32_t) { e.MarkFrom(); }},
      A{16, 16, false, true, [](ME& e, int32_t) { e.MarkTo(); }},
      A{17, 17, false, true, [](ME& e, int32_t) {
          // Marks one highlight measure in the cursor channel, starting at the cursor row.
          e.MarkLength = e.Track->HighlightMeasure;
          e.Selection.Channel1 = e.Selection.Channel2 = e.Channel;
          e.Selection.Row1 = e.Row;
          // Both ends are inclusive, hence the - 1: from row 16 with a length of 16 the block is
          // rows 16 to 31. The sum can go past the end of the pattern, so the selection check has
          // to come after it.
          e.Selection.Row2 = e.Row + e.MarkLength - 1;
          e.Selection.Active = true;
          e.CheckSelection();
        }},
      A{18, 18, false, true, [](ME& e, int32_t) {
          e.MarkColumn(false);
          e.CheckSelection();
        }},
      A{19, 19, false, true, [](ME& e, int32_t) { e.PatternInsertRow(); }},
      A{20, 20, false, true, [](ME& e, int32_t) { e.PatternDeleteRow(); }},
      A{21, 21, false, true, [](ME& e, int32_t) { e.ChannelInsertRow(); }},
      A{22, 22, false, true, [](ME& e, int32_t) { e.ChannelDeleteRow(); }},
      A{23, 23, false, true, [](ME& e, int32_t) { e.PlayCursorNote(); }},
      A{24, 24, false, true, [](ME& e, int32_t) { e.PlayCursorRow(); }},
      A{25, 25, false, true, [](ME&, int32_t) { Globals::DoPlayPatternAt(); }},
      A{26, 26, false, true, [](ME& e, int32_t) { e.TogglePlaybackMark(); }},
      A{27, 27, false, true, [](ME& e, int32_t) { e.NewUndoEntry(); }},
      A{28, 28, false, true, [](ME& e, int32_t) { e.DoLastUndo(); }},
      A{29, 29, false, true, [](ME& e, int32_t) { e.DoLastRedo(); }},
      A{30, 33, false, true, [](ME& e, int32_t code) {
          // Code 30 gives +1, 31 gives -1, 32 gives +12 and 33 gives -12 semitones.
          static constexpr int32_t Semitones[] = {1, -1, 12, -12};
          e.SelectionTranspose(Semitones[code - 30]);
        }},
      A{34, 34, false, true, [](ME& e, int32_t) { e.SelectionSetInstrument(); }},
      A{35, 35, false, true, [](ME& e, int32_t) { e.SelectionSetColumn(e.CurrentValueColumn()); }},
      A{36, 36, false, true, [](ME& e, int32_t) { e.SelectionSlideColumn(e.CurrentValueColumn()); }},
      A{37, 37, false, true, [](ME& e, int32_t) { e.SelectionWipeColumn(e.CurrentValueColumn()); }},
      A{38, 38, false, true, [](ME& e, int32_t) { e.SelectionWipeLooseColumn(e.CurrentValueColumn()); }},
      A{39, 39, false, true, [](ME& e, int32_t) {
          // In fast volume mode the stored percentage is applied at once, without asking for a
          // value.
          if (e.FastVolumeMode)
            e.SelectionAmplifyVolume(e.FastVolumePercent);
          else
            e.AmplifyVolumeDialog();
        }},
      A{40, 43, false, true, [](ME& e, int32_t code) {
          // Codes 40, 41 and 42 pick columns 7, 9 and 14. Code 43 takes the cursor's column
          // instead and must be tested first, because 43 - 40 = 3 lies outside this table.
          static constexpr int32_t Columns[] = {7, 9, 14};
          e.VaryColumn(code == 43 ? e.Column : Columns[code - 40]);
        }},
      A{44, 44, false, true, [](ME& e, int32_t) { e.SelectionSlideEffect(); }},
      A{45, 45, false, true, [](ME& e, int32_t) { e.SelectionWipeEffect(); }},
      A{46, 46, false, true, [](ME& e, int32_t) { e.SelectionLengthDouble(); }},
      A{47, 47, false, true, [](ME& e, int32_t) { e.SelectionLengthHalve(); }},
      A{48, 48, false, true, [](ME&, int32_t) {
          if (PatternEditorDialogs::ShowDialogSetPatternLength) PatternEditorDialogs::ShowDialogSetPatternLength();
        }},
      A{49, 49, false, true, [](ME&, int32_t) {
          if (PatternEditorDialogs::ShowDialogPatternSettings) PatternEditorDialogs::ShowDialogPatternSettings();
        }},
      A{50, 50, false, true, [](ME& e, int32_t) {
          // The length is not changed here: the procedure is handed on together with the question.
          // Halving and clearing below work the same way.
          e.ConfirmPatternOperation("Are you sure to double the length of this pattern?", DoublePatternLengthProc);
        }},
      A{51, 51, false, true, [](ME& e, int32_t) {
          e.ConfirmPatternOperation("Are you sure to halve the length of this pattern?", HalvePatternLengthProc);
        }},
      A{52, 52, false, true, [](ME& e, int32_t) { e.ConfirmPatternOperation("Are you sure to clear this pattern?", ClearPatternProc); }},
      A{53, 53, false, true, [](ME& e, int32_t) {
          // Uses the channel the menu was opened for, not the cursor's, so a channel can be muted
          // without moving the cursor there.
          Globals::ToggleChannelMute(PatternEditorMenuChannel, false);
          e.Changed();
        }},
      A{54, 54, false, true, [](ME& e, int32_t) {
          Globals::SoloChannel(PatternEditorMenuChannel, false);
          e.Changed();
        }},
      A{55, 55, false, true, [](ME& e, int32_t) {
          Globals::UnmuteAllChannels(false);
          MenuFlash("All channels unmuted");
          e.Changed();
        }},
      A{56, 56, false, true, [](ME& e, int32_t) { e.ToggleMultiChannel(PatternEditorMenuChannel); }},
      A{57, 57, false, true, [](ME& e, int32_t) {
          if (PatternEditorDialogs::ShowDialogMultiChannelSelection) PatternEditorDialogs::ShowDialogMultiChannelSelection(&e);
        }},
      A{58, 58, false, true, [](ME& e, int32_t) { e.CycleTrackView(); }},
      A{59, 59, false, true, [](ME& e, int32_t) { e.ClearTrackViews(); }},
      A{60, 60, false, true, [](ME& e, int32_t) { e.TrackViewDivisions = !e.TrackViewDivisions; }},
      A{61, 62, false, true, [](ME& e, int32_t code) { e.SwitchAutomationMode(code == 61 ? 1 : -1); }},
      A{63, 63, false, true, [](ME& e, int32_t) {
          if (PatternEditorDialogs::ShowDialogSelectAutomation) PatternEditorDialogs::ShowDialogSelectAutomation(&e);
        }},
      A{64, 64, false, true, [](ME& e, int32_t) { e.SwitchAutomationNodeInterpolation(1); }},
      A{65, 65, false, true, [](ME& e, int32_t) { e.SwitchAutomationEnvelopeInterpolation(1); }},
      A{66, 66, false, true, [](ME& e, int32_t) {
          if (PatternEditorDialogs::ShowDialogAutomationInterpolation) PatternEditorDialogs::ShowDialogAutomationInterpolation(&e);
        }},
      A{67, 67, false, true, [](ME&, int32_t) { MenuToggle(Globals::CentraliseCursor, "Centralise cursor "); }},
      A{68, 68, false, true, [](ME&, int32_t) { MenuToggle(Globals::HighlightCurrentRow, "Row hilight "); }},
      A{69, 69, false, true, [](ME&, int32_t) {
          Globals::ContinuonsPatternView = !Globals::ContinuonsPatternView;
          // Three outcomes: when the view is on but the cursor is not centralised, the message
          // adds that Ctrl+C must be enabled as well. The setting itself is switched in either
          // case.
          MenuFlash(std::string("Continuons patterns view ") +
                    (!Globals::ContinuonsPatternView ? "disabled"
                     : Globals::CentraliseCursor     ? "enabled"
                                                     : "enabled (you must enable CTRL+C)"));
        }},
      A{70, 70, false, true, [](ME& e, int32_t) {
          e.DefaultVolumes = !e.DefaultVolumes;
          MenuFlash(e.DefaultVolumes ? "Default volumes shown" : "Default volumes hidden");
        }},
      A{71, 71, false, true, [](ME& e, int32_t) {
          e.PlaybackTracing = !e.PlaybackTracing;
          MenuFlash(e.PlaybackTracing ? "Playback tracing enabled" : "Playback tracing disabled");
        }},
      A{72, 72, false, true, [](ME& e, int32_t) { MenuToggle(e.TrackViewTracking, "View-Channel cursor tracking "); }},
      A{73, 73, false, true, [](ME& e, int32_t) { e.ToggleFastVolumeMode(); }},
      A{74, 74, false, true, [](ME&, int32_t) {
          // Steps through off, pattern and song: 0 becomes 1, 1 becomes 2, and 2 becomes 3 % 3 =
          // 0.
          Globals::MIDIInRecordStart = (Globals::MIDIInRecordStart + 1) % 3;
          static constexpr const char* Names[] = {"No MIDI Trigger", "Pattern MIDI Trigger", "Song MIDI Trigger"};
          // A negative starting value would leave a negative remainder, so the clamp keeps the
          // index inside the three names.
          MenuFlash(Names[std::clamp(Globals::MIDIInRecordStart, 0, 2)]);
        }},
      A{75, 75, false, true, [](ME&, int32_t) {
          Globals::MIDIInRecord = !Globals::MIDIInRecord;
          // Recording can be switched on while the input device is inactive; the message then
          // carries a warning, but the switch stays on.
          MenuFlash(!Globals::MIDIInRecord   ? "MIDI Input Disabled"
                    : Globals::MIDIInEnabled ? "MIDI Input Enabled"
                                             : "MIDI Input Enabled (WARNING! MIDI Input Device NOT Active!)");
        }},
      A{76, 76, true, true, [](ME& e, int32_t) { ShowPatternEditorBlockMenu(&e); }},
      A{77, 77, true, true, [](ME& e, int32_t) { ShowPatternEditorTransposeMenu(&e); }},
      A{78, 78, true, true, [](ME& e, int32_t) { ShowPatternEditorVolumeMenu(&e); }},
      A{79, 79, true, true, [](ME& e, int32_t) { ShowPatternEditorEffectMenu(&e); }},
      A{80, 80, true, true, [](ME& e, int32_t) { ShowPatternEditorLengthMenu(&e); }},
      A{81, 81, true, true, [](ME& e, int32_t) { ShowPatternEditorTrackViewMenu(&e); }},
      A{82, 82, true, true, [](ME& e, int32_t) { ShowPatternEditorViewMenu(&e); }},
      A{83, 83, true, true, [](ME& e, int32_t) { ShowPatternEditorStyleMenu(&e); }},
      A{84, 84, true, true, [](ME& e, int32_t) { ShowPatternEditorSettingsMenu(&e); }},
      A{85, 85, true, true, [](ME& e, int32_t) { ShowPatternEditorEffectNameMenu(&e, -1); }},
      A{86, 86, true, true, [](ME& e, int32_t) { ShowPatternEditorVolumeCommandMenu(&e); }},
      A{90, 90, false, true, [](ME& e, int32_t) { e.SelectionErase(); }},
      A{91, 91, false, true, [](ME& e, int32_t) { e.SelectionDeleteRows(); }},
      A{100, 107, false, false, [](ME& e, int32_t code) {
          // Indexed by code - 100: code 103 selects the volume view and moves the cursor to column
          // 7. The entries must stay in the order of the codes used in the view menu.
          static constexpr struct {
            TCustomPatternEditorViewMode Mode;
            int32_t Column;
          } Views[] = {{cpevmNormal, -1}, {cpevmNote, 0},    {cpevmInstrument, 3}, {cpevmVolume, 7},
                       {cpevmPanning, 9}, {cpevmFilter, 11}, {cpevmEffect, 14},    {cpevmAutomation, -1}};
          e.ViewMode = Views[code - 100].Mode;
          // Normal and automation carry -1 and leave the cursor column where it was.
          if (Views[code - 100].Column >= 0) e.Column = Views[code - 100].Column;
        }},
      A{120, 125, false, false, [](ME& e, int32_t code) { e.SetTrackViewScheme(code - 120); }},
      A{141, 145, false, false, [](ME& e, int32_t code) { e.Style = ConvertModeToStyle(static_cast<uint8_t>(code - 140)); }},
      A{1000, 1999, false, false, [](ME& e, int32_t code) { e.SetCellByMenu(code - 1000, -1); }},
      A{2000, 2999, false, false, [](ME& e, int32_t code) { e.SetCellByMenu(-1, code - 2000); }},
      A{3000, 3015, true, false, [](ME& e, int32_t code) { ShowPatternEditorEffectNameMenu(&e, code - 3000); }},
  };
}

}  // namespace

// Built on the first call and kept from then on, so the row pointer the dispatcher holds stays
// valid while its action runs.
const std::vector<TPatternEditorMenuAction>& PatternEditorMenuActionTable() {
  static const std::vector<TPatternEditorMenuAction> Table = MakeMenuActionTable();
  return Table;
}

// Called with the index of the chosen line. It finds the action, takes the popup down unless
// another menu is to open, and runs the action on the current editor.
void PatternEditorMenuProc(int32_t Index) {
  // An index outside the current menu yields 0, which no row covers, so the popup closes without
  // an action. The upper bound respects both the line count and the array size.
  const int32_t code =
      (Index >= 0 && Index < std::min(PatternEditorMenu.Count, PatternEditorMenuItems)) ? PatternEditorMenuActions[static_cast<size_t>(Index)] : 0;
  const TPatternEditorMenuAction* action = nullptr;
  // The loop runs to the end, so the last match would win; as the ranges are disjoint, at most one
  // row matches.
  for (const TPatternEditorMenuAction& a : PatternEditorMenuActionTable())
    if (code >= a.First && code <= a.Last) action = &a;
  // Happens before the action and before the editor test, so the popup goes away even when there
  // is nothing to run. An action that opens a menu leaves the count alone. The test for more than
  // 0 keeps the count from going negative.
  if ((action == nullptr || !action->OpensMenu) && CustomPopupMenu::PopupMenuCount > 0) --CustomPopupMenu::PopupMenuCount;
  TCustomPatternEditor* editor = CurrentCustomPatternEditor;
  if (editor == nullptr) return;
  // Set even when no action follows, because the closed popup has to disappear from the screen.
  Globals::DoRedraw = true;
  if (action == nullptr) return;
  // An action that opens a menu refills the shared record and its codes while it runs. The code
  // was copied before that, so the rest of this method does not depend on the old lines.
  action->Run(*editor, code);
  // View, scheme, style and cell choices, as well as the effect group menus, have this flag off,
  // so Changed is not called for them here.
  if (action->CallsChange) editor->Changed();
}
