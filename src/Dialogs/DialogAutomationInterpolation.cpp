/*
 * Shows two lists side by side, one for new automation nodes and one for the current envelope, and
 * writes both choices back to the pattern editor on confirmation. The opener is reached through a
 * hook in PatternEditorDialogs that the init routine sets and the done routine clears. It fills
 * the lists from the editor, and a single handler then serves the buttons and the Enter key of
 * both lists. That handler reads the rows, closes the dialog and only then applies them, so the
 * editor pointer has to outlive the controls.
 */
#include "Dialogs/DialogAutomationInterpolation.h"

#include <algorithm>
#include <string>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Dialogs/DialogTools.h"
#include "Internal/State/Globals.h"

namespace DialogAutomationInterpolation {

namespace {

using DialogExportShared::AddText;

// ThePatternEditor is left out on purpose: AutomationInterpolationProc clears the controls first
// and still needs the editor afterwards.
void ClearAutomationInterpolationControls() {
  ControlList = nullptr;
  NodeBox = EnvelopeBox = nullptr;
  NodeListBox = EnvelopeListBox = nullptr;
  OKButton = CancelButton = nullptr;
}

// A list of the interpolation names from index First on, in its box, with Selected chosen.
TCustomListBox* AddInterpolationList(TCustomControlList* List, int32_t X, int32_t Y, int32_t First, int32_t Selected,
                                     TCustomBox*& Box) {
  // With First = 1 the first choice drops out and row 0 stands for interpolation index 1, so
  // callers must add First back to a row.
  const int32_t count = TCustomPatternEditor::GetAutomationInterpolationCount() - First;
  std::vector<std::string> names;
  for (int32_t i = First; i < First + count; ++i) names.push_back(TCustomPatternEditor::GetAutomationInterpolationName(i));
  TCustomListBox* list = DialogTools::AddBoxedListBox(List, X, Y, 18, count, &Box, std::move(names));
  list->ItemIndex = std::clamp(Selected, 0, count - 1);
  return list;
}

// An envelope kind this program does not know (from a newer file): shown but kept unless the
// user picks another entry of the envelope list. -1 when the kind is known.
int32_t UnknownEnvelopeKind = -1;
// The envelope row chosen when the dialog opened; a different row on OK means that the user picked
// a kind.
int32_t EnvelopeIndexShown = 0;

bool KnownEnvelopeKind(int32_t Kind) {
  if (Kind == AutomationKindDefault) return false;  // an envelope's own kind is never "default"
  // No direct test exists here, so each selectable index is turned into its mode and compared.
  for (int32_t i = 0; i < TCustomPatternEditor::GetAutomationInterpolationCount(); ++i)
    if (TCustomPatternEditor::AutomationInterpolationIndexToMode(i) == Kind) return true;
  return false;
}

void AutomationInterpolationProc(TCustomControl* Control) {
  // Compared before the clear below, which sets CancelButton to null. Enter in a list passes the
  // list itself and so counts as OK.
  const bool ok = Control != nullptr && Control != CancelButton;
  // The rows are read while the list boxes still exist; DialogDestroy ends them.
  const int32_t node = NodeListBox != nullptr ? NodeListBox->ItemIndex : 0;
  const int32_t envelope = EnvelopeListBox != nullptr ? EnvelopeListBox->ItemIndex : 0;
  Dialog::DialogDestroy();
  ClearAutomationInterpolationControls();
  if (ok) AutomationInterpolationDoIt(node, envelope);
  ThePatternEditor = nullptr;
}

}  // namespace

void InitDialogAutomationInterpolation() {
  ClearAutomationInterpolationControls();
  ThePatternEditor = nullptr;
  PatternEditorDialogs::ShowDialogAutomationInterpolation = ShowDialogAutomationInterpolation;
}

void DoneDialogAutomationInterpolation() {
  ClearAutomationInterpolationControls();
  ThePatternEditor = nullptr;
  PatternEditorDialogs::ShowDialogAutomationInterpolation = nullptr;
}

// Does nothing while another dialog is open, so the shared pointers describe one dialog at a time.
void ShowDialogAutomationInterpolation(TCustomPatternEditor* Editor) {
  if (Dialog::DialogCount != 0 || Editor == nullptr) return;
  TCustomControlList* list = Dialog::CreateCustomDialog(0, 0, 52, 21, "Automation Interpolation",
                                                        [](int32_t) {
                                                          ClearAutomationInterpolationControls();
                                                          ThePatternEditor = nullptr;
                                                        });
  if (list == nullptr) return;
  ControlList = list;
  ThePatternEditor = Editor;
  const int32_t nodeIndex = TCustomPatternEditor::AutomationInterpolationModeToIndex(Editor->NodeInterpolation);
  const int32_t kind = Editor->GetCurrentAutomationEnvelopeInterpolation();
  const bool hasEnvelope = Editor->GetCurrentAutomationEnvelope(Editor->Pattern, Editor->Channel) != nullptr;
  // Stays -1 without an envelope, so that OK then passes the chosen row on as usual.
  UnknownEnvelopeKind = hasEnvelope && !KnownEnvelopeKind(kind) ? kind : -1;
  // The envelope list starts at index 1: index 3 becomes row 2, and index 0 would give -1 and is
  // raised to row 0.
  const int32_t envelopeIndex = std::max(TCustomPatternEditor::AutomationInterpolationModeToIndex(kind) - 1, 0);
  EnvelopeIndexShown = envelopeIndex;
  AddText(list, 3, 4, "New nodes", 0);
  NodeListBox = AddInterpolationList(list, 3, 6, 0, nodeIndex, NodeBox);
  AddText(list, 27, 4, "Envelope", 0);
  EnvelopeListBox = AddInterpolationList(list, 27, 6, 1, envelopeIndex, EnvelopeBox);
  // Enter in either list confirms both choices together.
  NodeListBox->OnEnter = EnvelopeListBox->OnEnter = AutomationInterpolationProc;
  if (UnknownEnvelopeKind >= 0)
    AddText(list, 3, 17, "Envelope kind " + std::to_string(UnknownEnvelopeKind) + " unknown: kept unless changed", 0);
  OKButton = CustomControls::CreateButton(list, 14, 14, 9, 2, "OK", AutomationInterpolationProc, 4);
  CancelButton = CustomControls::CreateButton(list, 25, 14, 11, 2, "Cancel", AutomationInterpolationProc, 3);
  list->FocusedControl = NodeListBox;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void AutomationInterpolationDoIt(int32_t NodeIndex, int32_t EnvelopeIndex) {
  if (TCustomPatternEditor* editor = ThePatternEditor) {
    // Example: an unknown kind 9 shown at row 0 stays 9 when OK comes with row 0, while row 2
    // writes the mode of index 3.
    if (UnknownEnvelopeKind < 0 || EnvelopeIndex != EnvelopeIndexShown)
      editor->SetCurrentAutomationEnvelopeInterpolation(
          TCustomPatternEditor::AutomationInterpolationIndexToMode(EnvelopeIndex + 1));
    editor->SetAutomationNodeInterpolation(TCustomPatternEditor::AutomationInterpolationIndexToMode(NodeIndex));
  }
  Globals::DoRedraw = true;
}

}  // namespace DialogAutomationInterpolation
