#pragma once
// The small string list of Globals: entries of at most 255 bytes, each with a number beside it.
// Entries of the form "name=value" can be read by their two parts. Not StringList's TStringList.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Globals {

class TStringList {
public:
  // The longest entry; longer text is cut when stored.
  static constexpr size_t MaxEntryLength = 255;

  void Clear() { Entries.clear(); }
  void Add(std::string_view S, int32_t Number);
  // Name + "=" + Value with number 0.
  void AddWithValue(std::string_view Name, std::string_view Value);
  // Exact, case-sensitive; -1 when none.
  int32_t IndexOf(std::string_view S) const;
  // The first entry whose name part equals Name; -1 when none.
  int32_t IndexOfName(std::string_view Name) const;
  int32_t Count() const { return int32_t(Entries.size()); }

  // Out-of-range indices read as "" and 0 and are ignored when written.
  std::string GetEntry(int32_t Index) const;
  void SetEntry(int32_t Index, std::string_view S);
  // The text before / after the first "="; "" when there is no "=".
  std::string GeNameEntry(int32_t Index) const;
  std::string GetValueEntry(int32_t Index) const;
  int32_t GetNumberEntry(int32_t Index) const;
  void SetNumberEntry(int32_t Index, int32_t N);

private:
  struct TEntry {
    std::string Text;
    int32_t Number = 0;
  };
  bool Valid(int32_t Index) const { return Index >= 0 && Index < Count(); }

  std::vector<TEntry> Entries;
};

}  // namespace Globals
