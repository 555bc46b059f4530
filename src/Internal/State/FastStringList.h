#pragma once
// An append-only list of distinct strings with lookup by string through a trie. Indices stay
// stable for the list's lifetime. Each entry owns a block from the raw allocator (std::malloc),
// released with std::free when the entry goes.

#include <memory>
#include <string>
#include <string_view>

#include "KavoUtils/KavoStringTree.h"
#include "Internal/State/ListStorage.h"

struct TFastStringListClass {
  TFastStringListClass() = default;
  TFastStringListClass(const TFastStringListClass&) = delete;
  TFastStringListClass& operator=(const TFastStringListClass&) = delete;
  ~TFastStringListClass();

  std::string Str;
  void* Obj = nullptr;  // owned: std::malloc'd or null
};

class TFastStringList : public TListStorage<std::unique_ptr<TFastStringListClass>> {
public:
  void Clear();

  // -1 when S is already in the list or the list is full (O then stays the caller's); otherwise the new index. An
  // empty S is never found, so empty strings may be added any number of times.
  int32_t AddObject(std::string_view S, void* O);
  int32_t Add(std::string_view S) { return AddObject(S, nullptr); }
  int32_t Find(std::string_view S) const { return IndexOf(S); }
  int32_t IndexOf(std::string_view S) const;
  int32_t IndexOfObject(void* O) const;

  std::string GetItem(int32_t I) const;
  void* GetObject(int32_t I) const;
  // Renames a valid entry; S now finds I, even when it found another entry before.
  void SetItem(int32_t I, std::string_view S);

private:
  // Find does not change the trie's content; its lookup cache is off.
  mutable TKavoStringTree Tree;
};
