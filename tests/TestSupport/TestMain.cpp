// The main of every test executable. GoogleTest returns 0 when every case that ran passed, also
// when some were skipped; CTest would then call the suite passed and hide the skip. Here a run
// that passed with a skipped case returns kavotest::SkippedExitCode instead, which the suites'
// CTest tests name as their skip code (cmake/KavoTestSuites.cmake): the suite shows as skipped.
// A run with a failure returns GoogleTest's failure status, whatever else was skipped.
//
// A run started from a background shell (SIGINT, SIGQUIT) or under nohup (SIGHUP) inherits those
// signals ignored, and a runner may leave SIGPIPE ignored. The program keeps a signal its starter
// ignored ignored, as programs should, so the tests that send these signals to it, to a save or to
// a tool they start would wait for an end that never comes: each test process starts from the
// defaults, which the processes it starts inherit.

#include <gtest/gtest.h>

#include <csignal>

#include "TestSupport.h"

int main(int argc, char** argv) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_DFL);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kavotest::SkippedExitCode;
  return status;
}
