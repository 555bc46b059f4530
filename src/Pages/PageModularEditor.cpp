/*
 * Hosts a single TCustomModularEditor and keeps it pointed at the current song. The editor holds a
 * plain pointer to a song that Globals::Track owns, so BindModularEditor runs before each use of
 * the control list for drawing, keys or mouse.
 */
#include "Pages/PageModularEditor.h"

#include "Internal/Controls/CustomModularEditor.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace PageModularEditor {

namespace {

// The first row of the view; its height is the screen's rows less this number.
constexpr int32_t ModularPageTop = 12;

void BindModularEditor() {
  if (PageModularEditorModularEditor != nullptr) PageModularEditorModularEditor->Bind(Globals::Track.get());
}

}  // namespace

void InitPageModularEditor() {
  PageModularEditorControlList = new TCustomControlList;
  PageModularEditorModularEditor = new TCustomModularEditor(PageModularEditorControlList, Globals::Track.get());
  PageModularEditorModularEditor->X = 0;
  PageModularEditorModularEditor->Y = ModularPageTop;
  PageModularEditorModularEditor->Width = 80;
  PageModularEditorModularEditor->Height = Globals::MasterRows - ModularPageTop;
  PageModularEditorControlList->FocusedControl = PageModularEditorModularEditor;
}

void DonePageModularEditor() {
  // This global may still hold the page's editor, so it is cleared while the two pointers can be
  // compared and before the list is deleted. The editor was made with the list as its parent and
  // gets no delete of its own here.
  if (CurrentModularEditor == PageModularEditorModularEditor) CurrentModularEditor = nullptr;
  delete PageModularEditorControlList;
  PageModularEditorControlList = nullptr;
  PageModularEditorModularEditor = nullptr;
}

void ShowInitPageModularEditor() {
  Globals::CurrentPage = pnModularEditor;
  BindModularEditor();
  if (PageModularEditorControlList != nullptr)
    PageModularEditorControlList->FocusedControl = PageModularEditorModularEditor;
  Globals::DoRedraw = true;
}

void DrawPageModularEditor() {
  Globals::ActivePage = "Modular Editor (Ctrl-F9)";
  Globals::HelpPage = Globals::CurrentPage;
  if (PageModularEditorModularEditor == nullptr) return;
  // The view reaches from the page's first row to the bottom row, across the whole screen.
  PageModularEditorModularEditor->Width = Globals::MainScreen.Width / GlobalData::FontWidth;
  // The size is taken from the screen at each draw, so a resized window is followed; 60 text rows
  // leave a view of 48.
  PageModularEditorModularEditor->Height = Globals::MainScreen.Height / GlobalData::FontHeight - ModularPageTop;
  BindModularEditor();
  PageModularEditorControlList->Draw();
}

bool PageModularEditorHandleKeyPress(CPAL::PKeySym Key) {
  if (PageModularEditorControlList == nullptr) return false;
  BindModularEditor();
  return PageModularEditorControlList->HandleKey(Key);
}

void PageModularEditorHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageModularEditorControlList == nullptr) return;
  BindModularEditor();
  PageModularEditorControlList->HandleMouse(X, Y, Button);
}

}  // namespace PageModularEditor
