#pragma once
// The AdLib RAW export's register-capture rate (calls per second), kept for the whole run.

#include <array>
#include <cstdint>

namespace DialogRAWExportOptions {

inline constexpr std::array<int32_t, 7> RateValues = {50, 100, 200, 500, 700, 1000, 2000};
inline int32_t RAWExportRate = 1000;

void InitDialogRAWExportOptions();
void DoneDialogRAWExportOptions();
// The position of Value in RateValues; 5 (1000) when it is not there.
int32_t RateToIndex(int32_t Value);

}  // namespace DialogRAWExportOptions
