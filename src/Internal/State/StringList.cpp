/*
 * Keeps strings with object pointers in slots that each own their entry or are empty. Reads go
 * through Entry and leave an empty slot empty, while SetItem and SetObject go through MakeEntry,
 * which fills it first. Sorting happens when Sort or SetSorted is called; later additions go where
 * they are put. Loading and saving pass through the stream classes, one line an entry.
 */
#include "Internal/State/StringList.h"

#include <algorithm>

#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"

namespace StringList {

namespace {

std::unique_ptr<TStringListClass> NewEntry(std::string_view S, void* O) {
  auto entry = std::make_unique<TStringListClass>();
  entry->Str = S;
  entry->Obj = O;
  return entry;
}

}  // namespace

int32_t TStringList::AddObject(std::string_view S, void* O) { return AppendSlot(NewEntry(S, O)); }

void TStringList::AddStrings(const TStringList* Other) {
  if (Other == nullptr) return;
  // Adding a list to itself copies the entries it had at the start.
  const int32_t count = Other->Count;
  // GetItem returns a copy that lives until the call ends, so the text stays valid even when the
  // list grows its own storage while adding itself.
  for (int32_t i = 0; i < count; ++i) AddObject(Other->GetItem(i), Other->GetObject(i));
}

void TStringList::InsertObject(int32_t I, std::string_view S, void* O) {
  if (I < 0) return;
  if (I < Count) {
    InsertSlot(I, NewEntry(S, O));
    return;
  }
  // With Count 2 and I 5, slots 2 to 4 become empty and the string is then appended as slot 5.
  if (I > Count) SetCount(I);
  AddObject(S, O);
}

void TStringList::Delete(int32_t I) {
  if (ValidIndex(I)) DeleteSlot(I);
}

int32_t TStringList::Remove(std::string_view S) {
  const int32_t index = IndexOf(S);
  // When nothing was found the index is -1, which Delete ignores.
  Delete(index);
  return index;
}

int32_t TStringList::RemoveObject(void* O) {
  const int32_t index = IndexOfObject(O);
  Delete(index);
  return index;
}

int32_t TStringList::IndexOf(std::string_view S) const {
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[size_t(i)] && Items[size_t(i)]->Str == S) return i;
  }
  return -1;
}

int32_t TStringList::IndexOfObject(void* O) const {
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[size_t(i)] && Items[size_t(i)]->Obj == O) return i;
  }
  return -1;
}

std::string TStringList::GetItem(int32_t I) const {
  const TStringListClass* entry = Entry(I);
  return entry != nullptr ? entry->Str : std::string();
}

void TStringList::SetItem(int32_t I, std::string_view S) {
  if (TStringListClass* entry = MakeEntry(I)) entry->Str = S;
}

void* TStringList::GetObject(int32_t I) const {
  const TStringListClass* entry = Entry(I);
  return entry != nullptr ? entry->Obj : nullptr;
}

void TStringList::SetObject(int32_t I, void* O) {
  if (TStringListClass* entry = MakeEntry(I)) entry->Obj = O;
}

TStringListClass* TStringList::MakeEntry(int32_t I) {
  if (!ValidIndex(I)) return nullptr;
  auto& slot = Items[size_t(I)];
  if (!slot) slot = NewEntry({}, nullptr);
  return slot.get();
}

void TStringList::SetSorted(bool B) {
  Sorted = B;
  if (B) Sort();
}

void TStringList::Sort() {
  // The same order as exchanging neighbours until none is out of order, which never moves an
  // entry across an empty slot, in n log n.
  const auto less = [](const std::unique_ptr<TStringListClass>& a, const std::unique_ptr<TStringListClass>& b) {
    return a->Str < b->Str;
  };
  auto begin = Items.begin();
  const auto end = Items.begin() + Count;
  while (begin != end) {
    // Stepping over empty slots here means the comparison, which dereferences both sides, never
    // meets a null entry.
    if (!*begin) {
      ++begin;
      continue;
    }
    // Finds the end of the run: "c", "a", empty, "b" sorts as "a", "c", empty, "b".
    const auto runEnd = std::find_if(begin, end, [](const auto& slot) { return !slot; });
    std::stable_sort(begin, runEnd, less);
    begin = runEnd;
  }
}

bool TStringList::LoadFromFile(const std::string& Name) {
  Clear();
  TKavoFileStream file(Name);
  if (!file.IsOpen()) return false;
  // Lines are split in memory: the file stream reads unbuffered.
  TKavoStream text;
  text.Assign(file);
  // Rewinds so that the first line is read whatever position the copying left.
  text.Seek(0);
  while (text.Position() < text.Size()) Add(text.ReadLine());
  return true;
}

bool TStringList::SaveToFile(const std::string& Name) const {
  return SaveFileReplacing(Name, [this](TKavoStream& out) {
    for (int32_t i = 0; i < Count; ++i) {
      const auto& entry = Items[size_t(i)];
      if (!entry) continue;
      // The two extra bytes are the CR LF: "abc" must report 5. Any other count abandons the save.
      if (out.WriteLine(entry->Str) != int32_t(entry->Str.size() + 2)) return false;
    }
    return true;
  });
}

}  // namespace StringList
