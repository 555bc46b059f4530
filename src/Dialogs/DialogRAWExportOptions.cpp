#include "DialogRAWExportOptions.h"

#include "DialogTables.h"

namespace DialogRAWExportOptions {

void InitDialogRAWExportOptions() { RAWExportRate = 1000; }

void DoneDialogRAWExportOptions() {}

int32_t RateToIndex(int32_t Value) { return DialogTables::IndexOf(RateValues, Value, 5); }

}  // namespace DialogRAWExportOptions
