#pragma once
// A list of strings, each with an object pointer that the list does not own; sorting and line
// files. Not the TStringList of Globals (entries with numbers): the two are different classes.
//
// A slot can be empty (made by a growing SetCount or by InsertObject beyond the end): searches,
// Sort and SaveToFile skip it; reading it gives the empty string and null; SetItem and SetObject
// on it create an entry.

#include <memory>
#include <string>
#include <string_view>

#include "Internal/State/ListStorage.h"

namespace StringList {

struct TStringListClass {
  std::string Str;
  void* Obj = nullptr;  // not owned
};

class TStringList : public TListStorage<std::unique_ptr<TStringListClass>> {
public:
  bool Sorted = false;

  void Clear() { ClearStorage(); }
  void BeginUpdate() {}
  void EndUpdate() {}

  // Appends; the new index (-1 at the size limit). The list is not kept in order even when
  // Sorted is set.
  int32_t AddObject(std::string_view S, void* O);
  int32_t Add(std::string_view S) { return AddObject(S, nullptr); }
  // Every slot of Other in order, an empty slot as an empty string; null does nothing.
  void AddStrings(const TStringList* Other);
  // Index Count appends; an index beyond it first pads with empty slots; a negative one does
  // nothing.
  void InsertObject(int32_t I, std::string_view S, void* O);
  void Insert(int32_t I, std::string_view S) { InsertObject(I, S, nullptr); }
  void Delete(int32_t I);
  // Delete the first entry with that string (exact bytes) / object; its index, or -1.
  int32_t Remove(std::string_view S);
  int32_t RemoveObject(void* O);
  // Linear searches from 0, also when sorted; -1 when absent.
  int32_t Find(std::string_view S) const { return IndexOf(S); }
  int32_t IndexOf(std::string_view S) const;
  int32_t IndexOfObject(void* O) const;
  void Exchange(int32_t I, int32_t J) { ExchangeSlots(I, J); }

  std::string GetItem(int32_t I) const;
  void SetItem(int32_t I, std::string_view S);
  void* GetObject(int32_t I) const;
  void SetObject(int32_t I, void* O);

  void SetSorted(bool B);
  // Ascending by bytes, equal strings keeping their order. Empty slots stay where they are and
  // entries do not pass them: each run between empty slots is sorted on its own.
  void Sort();

  // Clear, then one entry per line of the file (CR, LF, CR LF or LF CR end a line; a final line
  // end adds no empty entry). A file that cannot be opened leaves the list empty; false then.
  bool LoadFromFile(const std::string& Name);
  // Every entry as a line ending in CR LF. The old file stays whole when the save fails (false).
  bool SaveToFile(const std::string& Name) const;

private:
  TStringListClass* Entry(int32_t I) const { return ValidIndex(I) ? Items[size_t(I)].get() : nullptr; }
  // The entry of a valid slot, created when the slot is empty; null for an invalid index.
  TStringListClass* MakeEntry(int32_t I);
};

}  // namespace StringList
