// The main of every test executable. GoogleTest returns 0 when every case that ran passed, also
// when some were skipped; CTest would then call the suite passed and hide the skip. Here a run
// that passed with a skipped case returns kavotest::SkippedExitCode instead, which the suites'
// CTest tests name as their skip code (cmake/KavoTestSuites.cmake): the suite shows as skipped.
// A run with a failure returns GoogleTest's failure status, whatever else was skipped.

#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kavotest::SkippedExitCode;
  return status;
}
