/*
 * Passes each request, callback included, to its hook and handles an unset hook here.
 */
#include "Internal/Toolkit/DialogRequests.h"

#include "Internal/State/Globals.h"

namespace DialogRequests {

void CreateOKDialog(const std::string& Text, TDialogProc Proc) {
  if (OKDialogHook) {
    OKDialogHook(Text, std::move(Proc));
    return;
  }
  Globals::ShowFlash(Text, 1000);
  if (Proc) Proc(1);
}

void CreateYesNoDialog(const std::string& Text, TDialogProc Proc, bool FocusNo) {
  // Without a hook Proc never runs, not even with 0.
  if (YesNoDialogHook) YesNoDialogHook(Text, std::move(Proc), FocusNo);
}

}  // namespace DialogRequests
