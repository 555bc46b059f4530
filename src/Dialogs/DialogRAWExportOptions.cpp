/*
 * Offers the entries of RateValues in the shared choice dialog and stores the picked rate in
 * RAWExportRate, which also decides the entry selected at the next opening.
 */
#include "Dialogs/DialogRAWExportOptions.h"

#include "Dialogs/DialogExportShared.h"
#include "Dialogs/DialogTables.h"

namespace DialogRAWExportOptions {

void InitDialogRAWExportOptions() { RAWExportRate = 1000; }

void DoneDialogRAWExportOptions() {}

int32_t RateToIndex(int32_t Value) { return DialogTables::IndexOf(RateValues, Value, 5); }

void ShowDialogRAWExportOptions() {
  const DialogExportShared::TChoiceDialogLayout layout{
      20, 20, 44, 13, "Export to AdLib RAW", 32, 22, "Calls per second", 22, 25, 39, 24, 13, 31, 28};
  // The captions keep the order of RateValues, because the callback gets a position and not a
  // rate: Index 2 stores 200.
  std::vector<std::string> captions;
  for (const int32_t value : RateValues) captions.push_back(std::to_string(value));
  DialogExportShared::ShowChoiceDialog(layout, std::move(captions), RateToIndex(RAWExportRate),
                                       [](int32_t Index) { RAWExportRate = RateValues[size_t(Index)]; });
}

}  // namespace DialogRAWExportOptions
