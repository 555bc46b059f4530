#pragma once
// The option dialogs show a setting as a position in a table of values.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace DialogTables {

// The position of Value in Table; Fallback when it is not there.
template <size_t N>
constexpr int32_t IndexOf(const std::array<int32_t, N>& Table, int32_t Value, int32_t Fallback) {
  const auto at = std::find(Table.begin(), Table.end(), Value);
  return at == Table.end() ? Fallback : int32_t(at - Table.begin());
}

}  // namespace DialogTables
