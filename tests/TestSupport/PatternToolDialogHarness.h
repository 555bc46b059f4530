#pragma once
// The pattern editor with the dialog stack behind it, for the tool dialogs the editor opens: keys
// go where the program sends them (to the open dialog, else to the editor), blocks are marked with
// the editor's own keys, and the program's pattern-editor dialog hooks are emptied around a test.

#include <cstdint>
#include <string>

#include "System/CPAL.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "PageSongHarness.h"
#include "PatternEditorHarness.h"

namespace kavotest {

class PatternToolDialogHarness : public PatternEditorHarness {
protected:
  void SetUp() override {
    PatternEditorHarness::SetUp();
    Dialog::InitDialog();
    MakeEditor(2, {{0, 16}}, {0});
  }
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    Dialog::DoneDialog();
    Editor.reset();
    PatternEditorHarness::TearDown();
  }

  // One key stroke with modifiers (CPAL::km* bits) and the character it types.
  void Press(uint32_t Sym, uint32_t Modifiers = 0, uint32_t Unicode = 0) {
    CPAL::TKeySym key = KeyPress(Sym, Modifiers, Unicode);
    if (Dialog::DialogCount > 0)
      Dialog::DialogHandleKeyPress(&key);
    else
      Editor->HandleKey(&key, true);
  }
  void Ctrl(char C) { Press(uint32_t(uint8_t(C)), CPAL::kmLeftCtrl); }
  void Alt(char C) { Press(uint32_t(uint8_t(C)), CPAL::kmLeftAlt); }
  // A number typed into the focused slider's value entry (opened empty with Delete) and confirmed.
  void EnterValue(int32_t Value) {
    Press(CPAL::ksDelete);
    for (char c : std::to_string(Value)) Press(uint32_t(uint8_t(c)), 0, uint32_t(uint8_t(c)));
    Press(CPAL::ksReturn);
  }
  // Marks rows Row1..Row2 of the channel with Alt-B and Alt-E, the cursor on the volume column.
  void MarkRows(int32_t Channel, int32_t Row1, int32_t Row2) {
    At(Row1, Channel, 7);
    Alt('b');
    At(Row2, Channel, 7);
    Alt('e');
  }
  // The caption of the top dialog's message, empty when it is not a message.
  static std::string TopMessage() {
    if (Dialog::DialogCount == 0) return {};
    const Dialog::TDialog& d = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)];
    return d.DialogBox != nullptr ? d.DialogBox->Caption : std::string();
  }
};

}  // namespace kavotest
