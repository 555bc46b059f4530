/*
 * Keeps one memo and the song's Message in step. ReinitPageMessageEditor copies the message into
 * the memo, and PageMessageProc copies the whole text back when the memo reports a change.
 * PageFrame builds and draws the frame around the memo; the other functions pass events on to the
 * control list, if there is one.
 */
#include "Pages/PageMessageEditor.h"

#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageFrame.h"

namespace PageMessageEditor {

void InitPageMessageEditor() {
  PageMessageEditorMemo = PageFrame::MakeFramedPage<TCustomMemo>(PageMessageEditorControlList, PageMessageEditorBox);
  PageMessageEditorMemo->OnChange = PageMessageProc;
  // Typing reaches the memo only once Return, Tab or a click gave it the focus.
  PageMessageEditorControlList->FocusedControl = nullptr;
  // The song exists before the pages are built: the memo starts with its message.
  ReinitPageMessageEditor();
}

void DonePageMessageEditor() {
  PageMessageEditorControlList.reset();
  PageMessageEditorBox = nullptr;
  PageMessageEditorMemo = nullptr;
}

void ReinitPageMessageEditor() {
  if (PageMessageEditorMemo == nullptr || !Globals::Track) return;
  PageMessageEditorMemo->Text = Globals::Track->Message;
  // Cursor, scroll and mark belonged to the old text and might point past the end of the new one,
  // so they are reset with it; -1 at both ends means nothing is marked.
  PageMessageEditorMemo->CursorPos = 0;
  PageMessageEditorMemo->ScrollX = PageMessageEditorMemo->ScrollY = 0;
  PageMessageEditorMemo->MarkStart = PageMessageEditorMemo->MarkEnd = -1;
}

void DrawPageMessageEditor() {
  Globals::ActivePage = "Message Editor (Shift-F9)";
  Globals::HelpPage = Globals::CurrentPage;
  PageFrame::DrawFramedPage(PageMessageEditorControlList.get(), PageMessageEditorBox, PageMessageEditorMemo);
}

bool PageMessageEditorHandleKeyPress(CPAL::PKeySym Key) {
  return PageMessageEditorControlList && PageMessageEditorControlList->HandleKey(Key);
}

void PageMessageEditorHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageMessageEditorControlList) PageMessageEditorControlList->HandleMouse(X, Y, Button);
}

void PageMessageProc(TCustomControl* Sender) {
  // The null test is separate because the memo pointer is itself null after DonePageMessageEditor
  // and would equal a null Sender.
  if (Sender == nullptr || Sender != PageMessageEditorMemo || !Globals::Track) return;
  Globals::ChangeSong([&](TEngineTrack&) {
    Globals::Track->Message = PageMessageEditorMemo->Text;
  });
  Globals::DoRedraw = true;
}

}  // namespace PageMessageEditor
