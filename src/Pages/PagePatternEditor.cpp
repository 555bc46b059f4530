/*
 * Runs the pattern page, which shows either the pattern editor or the drum pattern editor, both in
 * one control list. The draw, key and mouse functions first point both editors at the current
 * song, then load the shared Globals::EditorPosition into the editor in use; in pattern mode its
 * moves are copied back afterwards. During traced playback PatternPageFollow sets that position
 * from Globals::SubTrackInfo instead. The drum pattern shown comes from the song's second order
 * list unless the user has picked one. InitPagePatternEditor has to build the controls before the
 * page reacts to anything.
 */
#include "Pages/PagePatternEditor.h"

#include <algorithm>

#include "Internal/Toolkit/Dialog.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoUtils.h"

using CPAL::PKeySym;

namespace PagePatternEditor {

namespace {

// Highest drum pattern number: stepping wraps around between 0 and this value, and a larger number
// from the order list is shown as 0.
constexpr int32_t LastDrumPattern = 240;
constexpr int32_t LastOrderPosition = 256;
// Modifiers outside this mask are ignored, so other modifier bits do not stop a shortcut from
// matching.
constexpr uint32_t PatternPageModifiers = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
constexpr int32_t DrumNameEntryWidth = 26;
constexpr uint32_t PatternPageF2 = CPAL::ksF1 + 1;

// Asked afresh at each use, as the program can replace the song object. The result may be null,
// and callers have to allow for that.
TEngineTrack* PatternPageSong() { return Globals::Track.get(); }

// Screen size in characters, so a width of 640 with a font 8 wide gives 80. The lower bound of 1
// prevents a division by zero while the font size is 0.
int32_t PatternPageTextColumns() { return Globals::MainScreen.Width / std::max(GlobalData::FontWidth, 1); }
int32_t PatternPageTextRows() { return Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1); }

std::string PatternPageHex(int32_t Value) { return EngineFunctions::Hex2C(static_cast<uint8_t>(Value)); }

// Either tracing flag will do, but both the song and the playback snapshot must say that it is
// playing. The flags live in the pattern editor and count for drum mode too.
bool PatternPageFollowsPlayback() {
  const TEngineTrack* song = PatternPageSong();
  const TCustomPatternEditor* editor = PagePatternEditorPatternEditor;
  return song != nullptr && editor != nullptr && (editor->PlaybackTracing || editor->RecordTracing) &&
         song->Playing && Globals::SubTrackInfo.Playing;
}

// The two editors always draw and edit the song object the program holds now.
void PatternPageTrackSong() {
  if (PagePatternEditorPatternEditor) PagePatternEditorPatternEditor->Track = PatternPageSong();
  if (PagePatternEditorDrumPatternEditor) PagePatternEditorDrumPatternEditor->Track = PatternPageSong();
}

// Stretches the editor from its fixed upper left corner to the edge of the screen. With 80 columns
// and 60 rows, the pattern editor at 1, 14 becomes 77 wide and 45 high, which are its starting
// values.
void PatternPageSize(TCustomControl& Editor) {
  Editor.Width = PatternPageTextColumns() - (Editor.X + 2);
  Editor.Height = PatternPageTextRows() - (Editor.Y + 1);
}

// Drum mode has no flag of its own: this flips the pattern editor's, so the setting carries over
// when the mode changes.
void PatternPageFlipTracing() {
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  editor.PlaybackTracing = !editor.PlaybackTracing;
  Globals::ShowFlash(editor.PlaybackTracing ? "Playback tracing enabled" : "Playback tracing disabled", 1000);
  Globals::DoRedraw = true;
}

void PatternPageStepDrumPattern(int32_t Delta) {
  // Brings the editor's number up to date first, as the order position may have changed since; the
  // step then counts from the right pattern.
  PagePatternEditorUpdateDrumPattern();
  int32_t next = PagePatternEditorDrumPatternEditor->DrumPattern + Delta;
  // Wraps at both ends: one below 0 is 240, one above 240 is 0.
  if (next < 0) next = LastDrumPattern;
  if (next > LastDrumPattern) next = 0;
  // Storing the result as a pick is what makes it last. Written to the editor alone, it would be
  // replaced from the order list at the next update.
  PagePatternEditorDrumPatternPicked = next;
  PagePatternEditorUpdateDrumPattern();
  Globals::DoRedraw = true;
}

// Unlike the drum pattern, the order position stops at its ends. The pattern is then looked up for
// the position even if it did not move.
void PatternPageStepOrder(int32_t Delta) {
  TEditorPosition& position = Globals::EditorPosition;
  if (Delta < 0 && position.Order > 0) --position.Order;
  if (Delta > 0 && position.Order < LastOrderPosition) ++position.Order;
  // Starts at a value just past the valid patterns, so a missing song, a position beyond the list
  // and an entry that names no pattern all lead to pattern 0 below.
  int32_t entry = TrackSongPatterns;
  if (const TEngineTrack* song = PatternPageSong(); song != nullptr && position.Order < PatternOrderEntries)
    entry = song->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(position.Order));
  position.Pattern = entry >= TrackSongPatterns ? 0 : entry;
  // Dropping the pick lets the drum pattern follow the new order position.
  PagePatternEditorDrumPatternPicked = -1;
  PagePatternEditorUpdateDrumPattern();
  Globals::DoRedraw = true;
}

// The page's own keys in drum mode; false for a key the drum editor should have.
bool PatternPageDrumKey(const CPAL::TKeySym& Key) {
  // Each test below names its modifiers exactly, so a near miss such as Shift with keypad plus
  // matches none of them and goes on to the drum editor.
  const uint32_t mods = Key.Modifiers & PatternPageModifiers;
  const bool shift = mods & CPAL::ModShift, ctrl = mods & CPAL::ModCtrl, alt = mods & CPAL::ModAltMetaMode;
  if (Key.Sym == PatternPageF2 && shift && alt && !ctrl) {
    std::bitset<256> any;
    Dialog::CreateEditOKDialog("Name of the drum pattern", PagePatternEditorDrumPatternEditor->DrumPatternName(),
                               DrumNameEntryWidth, any, PagePatternEditorDrumNameTextProc, {});
    return true;
  }
  if ((Key.Sym == CPAL::ksScrollLock && mods == 0) || (Key.Sym == PatternPageF2 && shift && ctrl && !alt)) {
    PatternPageFlipTracing();
    return true;
  }
  // The same two keys do two jobs: alone they step the drum pattern, with Ctrl the order position.
  if ((Key.Sym == CPAL::ksKeypadPlus || Key.Sym == CPAL::ksKeypadMinus) && mods == 0) {
    PatternPageStepDrumPattern(Key.Sym == CPAL::ksKeypadPlus ? 1 : -1);
    return true;
  }
  if ((Key.Sym == CPAL::ksKeypadPlus || Key.Sym == CPAL::ksKeypadMinus) && ctrl && !alt && !shift) {
    PatternPageStepOrder(Key.Sym == CPAL::ksKeypadPlus ? 1 : -1);
    return true;
  }
  return false;
}

// Before a pattern-mode event: the editor shows the shared position; after it, the shared
// position follows the editor.
template <typename F>
auto PatternPageWithPosition(F&& Event) {
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  // The focus is forced back to the editor, so that keys reach it whatever had the focus before.
  PagePatternEditorControlList->FocusedControl = &editor;
  editor.Pattern = Globals::EditorPosition.Pattern;
  editor.Row = Globals::EditorPosition.Row;
  // The result is held back because the position must be copied out after the event and before
  // returning. Event therefore has to return a value.
  auto result = Event();
  Globals::EditorPosition.Pattern = editor.Pattern;
  Globals::EditorPosition.Row = editor.Row;
  return result;
}

// Only the controls of the mode shown take keys and the mouse.
void PatternPageShowMode() {
  // The pointers are used unchecked. They are set and cleared together with the control list, so
  // callers test only that.
  PagePatternEditorPatternEditor->Visible = !PagePatternEditorDrumMode;
  PagePatternEditorDrumPatternEditor->Visible = PagePatternEditorDrumMode;
  PagePatternEditorDrumGridButton->Visible = PagePatternEditorDrumMode;
  PagePatternEditorDrumDetailButton->Visible = PagePatternEditorDrumMode;
}

// While the page follows playback, the editor of the mode shown and the shared position move to
// the order, pattern and row playing. Done once a pass before the frame is drawn, so that the
// header, drawn before the page, shows the row the page shows in the same frame (a header one
// frame late made every row two frames to draw and show), and again by the page's own draw, which
// then finds everything in place.
void PatternPageFollow() {
  if (!PatternPageFollowsPlayback()) return;
  const TEngineSubTrackInfo& info = Globals::SubTrackInfo;
  if (PagePatternEditorDrumMode) {
    Globals::EditorPosition.Order = info.Order;
    Globals::EditorPosition.Pattern = info.Pattern;
    Globals::EditorPosition.Row = info.Row;
    // Playback overrules a drum pattern picked by hand; the update below then takes the one at the
    // order position playing.
    PagePatternEditorDrumPatternPicked = -1;
    PagePatternEditorUpdateDrumPattern();
    TCustomDrumPatternEditor& drum = *PagePatternEditorDrumPatternEditor;
    // The drum pattern may have fewer steps than the pattern has rows. Past its end the step
    // cursor stays where it was.
    if (info.Row < drum.StepCount()) drum.Step = info.Row;
    return;
  }
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  // Loads the shared position first, so the comparison below is made against the pattern the page
  // last showed.
  editor.Pattern = Globals::EditorPosition.Pattern;
  editor.Row = Globals::EditorPosition.Row;
  // Scrolls to the top only when the pattern changes; doing so on each pass would undo the
  // scrolling within a pattern.
  if (editor.Pattern != info.Pattern) editor.TopRow = 0;
  if (!PatternPageSong()->PatternPlayMode) editor.SetContinuonsPatternViewTargetRow(info.Order, info.Row);
  editor.Pattern = info.Pattern;
  editor.Row = info.Row;
  Globals::EditorPosition.Pattern = editor.Pattern;
  Globals::EditorPosition.Row = editor.Row;
}

void DrawDrumMode() {
  Globals::ActivePage = DrumModeTitle;
  TCustomDrumPatternEditor& drum = *PagePatternEditorDrumPatternEditor;
  PatternPageFollow();
  // Needed although PatternPageFollow may just have done it, because that returns early when the
  // page is not following playback.
  PagePatternEditorUpdateDrumPattern();
  PatternPageSize(drum);
  PagePatternEditorControlList->Draw();
  std::string line = "Order " + PatternPageHex(Globals::EditorPosition.Order) + ", pattern " +
                     PatternPageHex(Globals::EditorPosition.Pattern) + ", drum pattern " + PatternPageHex(drum.DrumPattern);
  // A name of blanks counts as none, so the line does not end in a bare colon.
  const std::string name = KavoUtils::Trim(drum.DrumPatternName());
  if (!name.empty()) line += ": " + name;
  DrawInfoLineRight(line);
}

void DrawPatternMode() {
  Globals::ActivePage = PatternModeTitle;
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  PatternPageFollow();
  // Copied in before drawing and out again after it, so that a position the editor changes while
  // it draws is not lost.
  editor.Pattern = Globals::EditorPosition.Pattern;
  editor.Row = Globals::EditorPosition.Row;
  PagePatternEditorControlList->FocusedControl = &editor;
  PatternPageSize(editor);
  PagePatternEditorControlList->Draw();
  Globals::EditorPosition.Pattern = editor.Pattern;
  Globals::EditorPosition.Row = editor.Row;

  // The focus may have changed during the draw. If it is no longer on a pattern editor, or is
  // null, the cast gives null and the page's own editor is described.
  auto* focused = dynamic_cast<TCustomPatternEditor*>(PagePatternEditorControlList->FocusedControl);
  const TCustomPatternEditor& shown = focused != nullptr ? *focused : editor;
  if (shown.ViewMode == cpevmAutomation) {
    const std::string lane = shown.GetAutomationName(shown.AutomationLane);
    if (!lane.empty()) {
      // Goes from the stored mode to an index and from that to the name, for both the envelope and
      // the node setting.
      const auto name = [](int32_t Mode) {
        return TCustomPatternEditor::GetAutomationInterpolationName(TCustomPatternEditor::AutomationInterpolationModeToIndex(Mode));
      };
      DrawInfoLineRight("Automation, " + lane + ", " + name(shown.GetCurrentAutomationEnvelopeInterpolation()) + "/" +
                        name(shown.NodeInterpolation));
    }
  } else if (shown.Pattern >= 0 && shown.Pattern < TrackSongPatterns) {
    std::string line = "Pattern " + PatternPageHex(shown.Pattern);
    if (const TEngineTrack* song = PatternPageSong()) {
      // A slot without a pattern object is allowed for: the line then shows the number alone.
      if (const TEnginePattern* p = song->Patterns[static_cast<size_t>(shown.Pattern)].get()) {
        const std::string name = KavoUtils::Trim(p->Name);
        if (!name.empty()) line += ": " + name;
      }
    }
    DrawInfoLineRight(line);
  }
  // Mode 0 shows no label, and the upper bound keeps the index inside the table of names.
  if (shown.TemplateMode >= 1 && shown.TemplateMode < static_cast<int32_t>(TemplateModeNames.size()))
    Globals::DrawTextLen("Template, " + std::string(TemplateModeNames[static_cast<size_t>(shown.TemplateMode)]), 78, 2,
                         InfoLineRow, 3, 2);
}

}  // namespace

void InitPagePatternEditor() {
  // The controls are created with this list as their parent and not deleted one by one:
  // DonePagePatternEditor just clears its pointers and resets the list.
  PagePatternEditorControlList = std::make_unique<TCustomControlList>();
  TCustomControlList* list = PagePatternEditorControlList.get();
  auto* editor = new TCustomPatternEditor(list, PatternPageSong());
  // Only the corner lasts; width and height are recalculated at each draw of the editor.
  editor->X = 1, editor->Y = 14, editor->Width = 77, editor->Height = 45;
  editor->BoxStyle = bsThickSunken;
  editor->Visible = true;
  auto* drum = new TCustomDrumPatternEditor(list, PatternPageSong());
  // Starts two rows lower than the pattern editor, which leaves rows 13 and 14 for the Grid and
  // Detail buttons.
  drum->X = 1, drum->Y = 16, drum->Width = 77, drum->Height = 43;
  drum->BoxStyle = bsThickSunken;
  drum->Visible = false;
  drum->OnChange = PagePatternEditorDrumPatternProc;
  auto* grid = new TCustomToggleButton(list);
  grid->X = 2, grid->Y = 13, grid->Width = 7, grid->Height = 2;
  grid->Caption = "Grid";
  grid->Group = 0;
  grid->Pressed = true;
  grid->Visible = false;
  grid->OnChange = PagePatternEditorDrumTabProc;
  auto* detail = new TCustomToggleButton(list);
  detail->X = 11, detail->Y = 13, detail->Width = 9, detail->Height = 2;
  detail->Caption = "Detail";
  detail->Group = 0;
  detail->Visible = false;
  detail->OnChange = PagePatternEditorDrumTabProc;
  PagePatternEditorPatternEditor = editor;
  PagePatternEditorDrumPatternEditor = drum;
  PagePatternEditorDrumGridButton = grid;
  PagePatternEditorDrumDetailButton = detail;
  PagePatternEditorDrumMode = false;
  // A negative value means that nothing is picked and the order list decides.
  PagePatternEditorDrumPatternPicked = -1;
  list->FocusedControl = editor;
}

// Clears the plain pointers along with the list that the controls belong to, so that later calls
// find null and return.
void DonePagePatternEditor() {
  PagePatternEditorPatternEditor = nullptr;
  PagePatternEditorDrumPatternEditor = nullptr;
  PagePatternEditorDrumGridButton = nullptr;
  PagePatternEditorDrumDetailButton = nullptr;
  PagePatternEditorControlList.reset();
}

void ReinitPagePatternEditor() { PatternPageTrackSong(); }

void RefillPagePatternEditor(bool Force) {
  // Has to be worked out before the next call, which overwrites the Track compared here. Force
  // clears the editing state even when the song object is the same.
  const bool newSong = PagePatternEditorPatternEditor && PagePatternEditorPatternEditor->Track != PatternPageSong();
  PatternPageTrackSong();
  if (PagePatternEditorPatternEditor && (Force || newSong)) {
    // Snapshots and the marked block name pattern numbers of the song they were taken from.
    PagePatternEditorPatternEditor->ClearUndoHistory();
    PagePatternEditorDrumPatternEditor->ClearUndoHistory();
    PagePatternEditorPatternEditor->SelectionClear();
    PagePatternEditorPatternEditor->Marking = PagePatternEditorPatternEditor->MovingBlock = false;
    PagePatternEditorDrumPatternEditor->ClearSelection();
    PagePatternEditorPatternEditor->SelectOptimalStyle();
  }
}

void DrawPagePatternEditor() {
  if (!PagePatternEditorControlList) return;
  PatternPageTrackSong();
  Globals::HelpPage = Globals::CurrentPage;
  // Set again at each draw, so visibility agrees with the mode flag however that was changed.
  PatternPageShowMode();
  if (PagePatternEditorDrumMode) DrawDrumMode();
  else DrawPatternMode();
}

bool PagePatternEditorHandleKeyPress(PKeySym Key) {
  if (!PagePatternEditorControlList || Key == nullptr) return false;
  PatternPageTrackSong();
  // The program's key table leaves F2 to this page while it is shown: it switches the mode.
  if (Key->Pressed && !Key->IsMIDI && Key->Sym == PatternPageF2 && (Key->Modifiers & PatternPageModifiers) == 0) {
    PagePatternEditorToggleDrumMode();
    return true;
  }
  // In pattern mode all remaining keys go straight to the editor, wrapped in the exchange of
  // positions.
  if (!PagePatternEditorDrumMode) return PatternPageWithPosition([&] { return PagePatternEditorControlList->HandleKey(Key); });
  // The page's drum keys name or step the current drum pattern, so the editor must hold the right
  // one before they are tried.
  PagePatternEditorUpdateDrumPattern();
  if (Key->Pressed && !Key->IsMIDI && PatternPageDrumKey(*Key)) return true;
  // A click may have left the focus on a mode button; without this the button would receive the
  // keys.
  PagePatternEditorControlList->FocusedControl = PagePatternEditorDrumPatternEditor;
  return PagePatternEditorControlList->HandleKey(Key);
}

void PagePatternEditorHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (!PagePatternEditorControlList) return;
  PatternPageTrackSong();
  // The focus is left alone here, unlike in pattern mode, so that the list can pass clicks to the
  // Grid and Detail buttons as well as the editor.
  if (PagePatternEditorDrumMode) {
    PagePatternEditorUpdateDrumPattern();
    PagePatternEditorControlList->HandleMouse(X, Y, Button);
    return;
  }
  PatternPageWithPosition([&] { return PagePatternEditorControlList->HandleMouse(X, Y, Button); });
}

// Does two separate jobs: following playback, only while the page is shown, and ending record
// tracing, whichever page is shown.
void UpdatePagePatternEditor() {
  if (Globals::CurrentPage == pnPatternEditor && PagePatternEditorControlList) {
    PatternPageTrackSong();
    PatternPageFollow();
  }
  TCustomPatternEditor* editor = PagePatternEditorPatternEditor;
  const TEngineTrack* song = PatternPageSong();
  // Record tracing ends once the song has stopped or is gone. The bend state and the multi-channel
  // state are then cleared, so nothing carries over into the next recording.
  if (editor == nullptr || !editor->RecordTracing || (song != nullptr && song->Playing)) return;
  editor->RecordTracing = false;
  editor->BendHits.fill(0);
  editor->BendValues.fill(0);
  editor->ResetMultiChannel();
}

// Coming from another page keeps the mode last used; asking for the page while it is already shown
// switches the mode.
void ShowPagePatternEditor() {
  if (Globals::CurrentPage == pnPatternEditor) PagePatternEditorToggleDrumMode();
  else Globals::CurrentPage = pnPatternEditor;
}

void PagePatternEditorToggleDrumMode() {
  // The flag changes even without controls; visibility and focus are adjusted only when the list
  // exists. Moving the focus matters because the editor that had it has just been hidden.
  PagePatternEditorDrumMode = !PagePatternEditorDrumMode;
  if (PagePatternEditorControlList) PatternPageShowMode();
  if (PagePatternEditorControlList)
    PagePatternEditorControlList->FocusedControl =
        PagePatternEditorDrumMode ? static_cast<TCustomControl*>(PagePatternEditorDrumPatternEditor)
                                  : static_cast<TCustomControl*>(PagePatternEditorPatternEditor);
  Globals::DoRedraw = true;
}

// Settles which drum pattern is shown: a pick wins, otherwise the second order list at the current
// position decides. Without a song, or with a position outside the list, it is 0.
void PagePatternEditorUpdateDrumPattern() {
  TCustomDrumPatternEditor* drum = PagePatternEditorDrumPatternEditor;
  if (drum == nullptr) return;
  drum->Track = PatternPageSong();
  drum->Pattern = Globals::EditorPosition.Pattern;
  int32_t picked = PagePatternEditorDrumPatternPicked;
  if (picked < 0) {
    const int32_t order = Globals::EditorPosition.Order;
    picked = (drum->Track != nullptr && order >= 0 && order < PatternOrderEntries)
                 ? drum->Track->SecondPatternOrder.HolePatternOrderWert(static_cast<uint16_t>(order))
                 : 0;
  }
  // An entry such as 241 names no drum pattern and is shown as 0. The pick itself is not altered
  // here.
  drum->DrumPattern = (picked < 0 || picked > LastDrumPattern) ? 0 : picked;
}

// Remembers a pattern chosen inside the drum editor as a pick; otherwise the next update would put
// back the one from the order list.
void PagePatternEditorDrumPatternProc(TCustomControl* Sender) {
  if (auto* drum = dynamic_cast<TCustomDrumPatternEditor*>(Sender)) PagePatternEditorDrumPatternPicked = drum->DrumPattern;
}

void PagePatternEditorDrumTabProc(TCustomControl* Sender) {
  TCustomDrumPatternEditor* drum = PagePatternEditorDrumPatternEditor;
  if (drum == nullptr) return;
  if (Sender == PagePatternEditorDrumGridButton) drum->ViewMode = cdpevmGrid;
  else if (Sender == PagePatternEditorDrumDetailButton) drum->ViewMode = cdpevmDetail;
  // The click has moved the focus to the button; giving it back lets the next key go to the
  // editor.
  PagePatternEditorControlList->FocusedControl = drum;
  Globals::DoRedraw = true;
}

// Called when the name dialog is answered, which can be after the page was freed, hence the test.
void PagePatternEditorDrumNameTextProc(const std::string& Text) {
  if (PagePatternEditorDrumPatternEditor) PagePatternEditorDrumPatternEditor->SetDrumPatternName(Text);
}

// Right-aligns the text in the info line. With 80 columns, 20 characters start at column 59 with a
// length of 20. A text of 90 would start at -11, so it is moved to column 2 and given a length of
// 77.
void DrawInfoLineRight(const std::string& Text) {
  const int32_t last = PatternPageTextColumns() - 1;
  const int32_t x = std::max(last - static_cast<int32_t>(Text.size()), 2);
  Globals::DrawTextLen(Text, last - x, x, InfoLineRow, 3, 2);
}

}  // namespace PagePatternEditor
