// Dialog requests without a dialog stack: a message still reaches the user as a flash and its
// proc runs as if OK was chosen; a question is never answered Yes on the user's behalf.

#include "Internal/Toolkit/DialogRequests.h"

#include <gtest/gtest.h>

#include "Internal/State/Globals.h"

// Own scope: the test executables compile their files in batches.
namespace dialogRequestsTestUnit {

TEST(DialogRequests, WithoutAStackMessagesFlashAndQuestionsAreNotAnswered) {
  ASSERT_FALSE(DialogRequests::OKDialogHook);
  ASSERT_FALSE(DialogRequests::YesNoDialogHook);
  int32_t answer = -1;
  DialogRequests::CreateOKDialog("No block is marked", [&](int32_t value) { answer = value; });
  EXPECT_EQ(Globals::FlashText, "No block is marked");
  EXPECT_EQ(answer, 1);
  answer = -1;
  DialogRequests::CreateYesNoDialog("Are you sure to clear this pattern?", [&](int32_t value) { answer = value; }, true);
  EXPECT_EQ(answer, -1);
}

TEST(DialogRequests, AnInstalledStackReceivesTextProcAndFocus) {
  std::string seen;
  bool focusNo = false;
  DialogRequests::TDialogProc proc;
  DialogRequests::YesNoDialogHook = [&](const std::string& text, DialogRequests::TDialogProc p, bool no) {
    seen = text;
    proc = std::move(p);
    focusNo = no;
  };
  int32_t answer = -1;
  DialogRequests::CreateYesNoDialog("Question", [&](int32_t value) { answer = value; }, true);
  DialogRequests::YesNoDialogHook = nullptr;
  EXPECT_EQ(seen, "Question");
  EXPECT_TRUE(focusNo);
  ASSERT_TRUE(proc);
  proc(1);
  EXPECT_EQ(answer, 1);
}

}  // namespace dialogRequestsTestUnit
