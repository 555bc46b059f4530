#pragma once
// The dialog stack: modal messages, questions, a one-line text entry, a status notice and empty
// dialogs that tool dialogs fill with their own controls. Up to eight dialogs stack; only the top
// one gets keys and mouse events, all are drawn from the bottom up. A dialog closes itself before
// its callback runs, so the callback sees the stack without it and may open the next dialog.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"

// The kind of a refused load (Engine/Playback/EngineTrack.h).
enum class TEngineLoadFailureKind : uint8_t;

namespace Dialog {

using TDialogOnProc = std::function<void(int32_t Value)>;
using TDialogOnTextProc = std::function<void(const std::string& Text)>;

// Every kind has bit 3 set plus one bit naming the kind; 0 marks a free entry.
enum TDialogKind : int32_t {
  dkOK = 24,
  dkOKCancel = 40,
  dkYesNo = 72,
  dkEditOK = 136,
  dkStatus = 264,
  dkCustom = 520,
};

// One stack entry. ControlList owns every control; the control fields point into it and are null
// where the kind has no such control.
struct TDialog {
  int32_t Kind = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  std::unique_ptr<TCustomControlList> ControlList;
  TCustomDialogBox* DialogBox = nullptr;
  TCustomButton* YesButton = nullptr;
  TCustomButton* NoButton = nullptr;
  TCustomButton* OKButton = nullptr;
  TCustomBox* EntryBox = nullptr;
  TCustomEdit* Edit = nullptr;
  TCustomButton* CancelButton = nullptr;
  TDialogOnProc OnProc;
  TDialogOnTextProc OnTextProc;
};

inline constexpr int32_t MaxDialogs = 8;

// Index 0 is the bottom; the top dialog is Dialogs[DialogCount - 1].
inline std::array<TDialog, MaxDialogs> Dialogs;
inline int32_t DialogCount = 0;

// The window of a ready-made dialog before centring, on the 80-column master grid.
struct TDialogLayout {
  int32_t Kind, Y, Height;
};
inline constexpr std::array<TDialogLayout, 5> DialogLayouts{{
    {dkOK, 25, 8},
    {dkOKCancel, 25, 8},
    {dkYesNo, 25, 8},
    {dkEditOK, 24, 11},
    {dkStatus, 25, 5},
}};
inline constexpr int32_t DialogMaxWidth = 78;

// The ready-made dialogs; each does nothing when eight dialogs are open already. A text longer
// than the widest window's row wraps at spaces: the first row is the caption, the others stand
// under it (Detail), and a window of more than two rows grows by the rows beyond them, its
// controls moving down with it.
void CreateOKDialog(const std::string& Text, TDialogOnProc OnProc = {});
void CreateOKCancelDialog(const std::string& Text, TDialogOnProc OnProc, bool FocusCancel);
void CreateYesNoDialog(const std::string& Text, TDialogOnProc OnProc, bool FocusNo);
// Only characters of AllowedChars may be typed (none set: all). Return in the field delivers the
// text, even an empty one; the OK button delivers only a text that is not empty.
void CreateEditOKDialog(const std::string& Title, const std::string& InitialText, int32_t EntryWidth,
                        const std::bitset<256>& AllowedChars, TDialogOnTextProc OnTextProc, TDialogOnProc OnProc);
// No buttons and no focus; Escape does not close it: its owner closes it with DialogDestroy.
void CreateStatusDialog(const std::string& Text, TDialogOnProc OnProc = {});
// An OK dialog of a headline and, under it, the Detail, each wrapped as the ready-made dialogs wrap
// their text (the window taller by the rows beyond the first).
void CreateOKDialogWithDetail(const std::string& Text, const std::string& Detail);
// The name of the file in double quotes and " is an invalid or corrupt module file!"; under it, when
// given, the reason the load gave, each wrapped as the ready-made dialogs wrap their text.
void CreateInvalidModuleFileDialog(const std::string& FileName, const std::string& Reason = {});
// A song file a load refused: the name in double quotes and a heading that fits the kind of the
// refusal (missing, not loaded, damaged, of a version or a format not read, without the file of its
// instruments), the reason under it.
void CreateLoadRefusalDialog(const std::string& FileName, TEngineLoadFailureKind Kind, const std::string& Reason);
// A question with a button for each of Choices, in a row, the focus on Focus (0-based), and the
// rows of Detail under the text; the text and a row longer than the widest window's row wrap at
// spaces into rows under them. The answer is 1 + the index of the button chosen, 0 for Escape.
void CreateChoiceDialog(const std::string& Text, const std::vector<std::string>& Detail,
                        const std::vector<std::string>& Choices, TDialogOnProc OnProc, int32_t Focus);
// An empty dialog with a framed window of that rectangle: the caller adds its controls to the
// returned list and then centres it with CenteriseDialog(Dialogs[DialogCount - 1]). Null when
// eight dialogs are open.
TCustomControlList* CreateCustomDialog(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Title,
                                       TDialogOnProc OnProc = {});

// Start-up: an empty stack, and the editors' and controls' dialog requests routed to it.
void InitDialog();
// Shut-down: frees every dialog and routes the requests away from the stack again.
void DoneDialog();
// Closes the top dialog; nothing when none is open.
void DialogDestroy();
// Moves D and every control of it so that D is centred on the real text screen.
void CenteriseDialog(TDialog& D);
void DrawDialog();
void DialogHandleKeyPress(CPAL::PKeySym Key);
// X and Y in pixels of the text screen, Button as the controls take it.
void DialogHandleMouse(int32_t X, int32_t Y, int32_t Button);
// OnChange of every dialog button: answers by the button and closes the dialog.
void DialogButtonClick(TCustomControl* Sender);
// OnEnter of the entry field: delivers its text and closes the dialog.
void DialogButtonEnter(TCustomControl* Sender);

// The question before a step that ends or replaces a song with unsaved changes (the program's end,
// a new song, a load): Text with the rows of Detail, and Save (focused), Discard and Cancel. Save
// saves the song (a quick save where it has a file of its own, else through the save page, which
// says SaveFirst) and takes the step once it is saved (Globals::AfterSave). Discard takes the step
// (Proceed); Cancel and Escape leave everything as it is and call Refused (when given), which Save
// calls as well before it saves.
void AskUnsaved(const std::string& Text, const std::vector<std::string>& Detail, const std::string& SaveFirst,
                std::function<void()> Proceed, std::function<void()> Refused = {});
// The "Save" of such a question: saves the song as Ctrl+S does and takes Proceed once it is saved;
// where the save page opens for a name, it says SaveFirst.
void SaveThen(const std::string& SaveFirst, std::function<void()> Proceed);
// The fixed dialogs. The quit question asks "Exit KavoTracker?"; where the song has unsaved
// changes it says so and asks as AskUnsaved does, Discard giving the changes up.
void ShowQuitDialog();
void QuitDialogResult(int32_t Value);
void ShowNoMultTaskingDialog();
void ShowReinitSoundcardDialog();
void ShowReloadSamplesDialog();
void ShowTrackDurationDialog();

}  // namespace Dialog
