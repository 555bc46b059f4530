#include "DialogRAWExportOptions.h"

#include <algorithm>

namespace DialogRAWExportOptions {

void InitDialogRAWExportOptions() { RAWExportRate = 1000; }

void DoneDialogRAWExportOptions() {}

int32_t RateToIndex(int32_t Value) {
  const auto at = std::find(RateValues.begin(), RateValues.end(), Value);
  return at == RateValues.end() ? 5 : int32_t(at - RateValues.begin());
}

}  // namespace DialogRAWExportOptions
