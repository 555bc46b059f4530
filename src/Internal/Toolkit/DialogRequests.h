#pragma once
// How editors and pages open the message and question dialogs: through two hooks, which the dialog
// stack fills when it starts and tests fill with recorders. Without a hook a message still reaches
// the user as a status-line flash, and a question is answered No, so nothing is done unasked.

#include <cstdint>
#include <functional>
#include <string>

namespace DialogRequests {

// The answer of a dialog: 1 Yes (or OK), 0 No.
using TDialogProc = std::function<void(int32_t Value)>;
using TOKDialogHook = std::function<void(const std::string& Text, TDialogProc Proc)>;
using TYesNoDialogHook = std::function<void(const std::string& Text, TDialogProc Proc, bool FocusNo)>;

inline TOKDialogHook OKDialogHook;
inline TYesNoDialogHook YesNoDialogHook;

void CreateOKDialog(const std::string& Text, TDialogProc Proc = {});
void CreateYesNoDialog(const std::string& Text, TDialogProc Proc, bool FocusNo);

}  // namespace DialogRequests
