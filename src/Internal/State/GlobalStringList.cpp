/*
 * Holds texts and their numbers in the order they were added. Stored text passes through Cut, and
 * the name and value parts are not kept apart but split off at the first "=" on each read.
 */
#include "Internal/State/GlobalStringList.h"

namespace Globals {

namespace {

std::string Cut(std::string_view S) { return std::string(S.substr(0, TStringList::MaxEntryLength)); }

}  // namespace

void TStringList::Add(std::string_view S, int32_t Number) { Entries.push_back({Cut(S), Number}); }

void TStringList::AddWithValue(std::string_view Name, std::string_view Value) {
  // The limit applies to the joined text: a name of 200 bytes and a value of 100 keep the name,
  // the "=" and the value's first 54 bytes.
  Add(std::string(Name) + "=" + std::string(Value), 0);
}

int32_t TStringList::IndexOf(std::string_view S) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (Entries[size_t(i)].Text == S) return i;
  }
  return -1;
}

int32_t TStringList::IndexOfName(std::string_view Name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& text = Entries[size_t(i)].Text;
    const size_t equals = text.find('=');
    // Without the npos test, substr would yield the whole text, and an entry lacking "=" could
    // match as a name.
    if (equals != std::string::npos && std::string_view(text).substr(0, equals) == Name) return i;
  }
  return -1;
}

std::string TStringList::GetEntry(int32_t Index) const {
  return Valid(Index) ? Entries[size_t(Index)].Text : std::string();
}

void TStringList::SetEntry(int32_t Index, std::string_view S) {
  if (Valid(Index)) Entries[size_t(Index)].Text = Cut(S);
}

std::string TStringList::GeNameEntry(int32_t Index) const {
  const std::string text = GetEntry(Index);
  const size_t equals = text.find('=');
  return equals == std::string::npos ? std::string() : text.substr(0, equals);
}

std::string TStringList::GetValueEntry(int32_t Index) const {
  const std::string text = GetEntry(Index);
  const size_t equals = text.find('=');
  // Later "=" signs belong to the value: "a=b=c" gives "b=c", and "a=" gives an empty text.
  return equals == std::string::npos ? std::string() : text.substr(equals + 1);
}

int32_t TStringList::GetNumberEntry(int32_t Index) const { return Valid(Index) ? Entries[size_t(Index)].Number : 0; }

void TStringList::SetNumberEntry(int32_t Index, int32_t N) {
  if (Valid(Index)) Entries[size_t(Index)].Number = N;
}

}  // namespace Globals
