#pragma once
// TKavoClass: the base object of the engine's list items. TKavoClassList: the growable list of
// such objects from which the engine's item lists derive; it owns its items (Clear deletes them)
// only when ClearType is set. TKavoClassLinkedList: an intrusive doubly linked list through the
// Previous/Next fields that every TKavoClass carries.
//
// Items are held by raw pointer because ownership is a run-time property of the list (ClearType).
// Destructors do not throw in C++, so freeing an item cannot fail part-way through a list.

#include <cstdint>

#include "KavoUtils/KavoListCore.h"

// Copied into TKavoClass::Core at construction. Nothing assigns it; it stays null.
inline void* CurrentKavoCore = nullptr;

class TKavoClass {
public:
  TKavoClass();
  virtual ~TKavoClass();
  TKavoClass(const TKavoClass&) = delete;
  TKavoClass& operator=(const TKavoClass&) = delete;

  TKavoClass* Previous = nullptr;
  TKavoClass* Next = nullptr;
  void* Core = nullptr;
};

class TKavoClassList : public TKavoClass, public TKavoListCore<TKavoClass, TKavoClassList> {
public:
  // Count and capacity stay below this bound; requests at or above it are ignored.
  static constexpr int32_t MaxCount = 268435455;

  TKavoClassList();
  ~TKavoClassList() override;

  void Clear();
  void ClearNoFree();
  void ClearWithFree();
  void SetCapacity(int32_t NewCapacity);
  void SetOptimalCapacity(int32_t NewCount);
  void SetCount(int32_t NewCount);

  int32_t Append(TKavoClass* Item) { return Add(Item); }
  int32_t Push(TKavoClass* Item) { return Add(Item); }
  // Adds Other's items in order (its count taken at the start, so a list may add itself);
  // returns the index of the first added item, or -1 when Other is empty.
  int32_t AddList(const TKavoClassList& Other);
  int32_t AppendList(const TKavoClassList& Other) { return AddList(Other); }
  // Creates a plain TKavoClass, adds it and returns it.
  TKavoClass* NewClass();
  void DeleteClass(int32_t Index);
  int32_t RemoveClass(TKavoClass* Item);
  using TKavoListCore::Pop;
  bool Pop(TKavoClass*& Item);
  TKavoClass* Last() const;

  bool ClearType = false;
  int32_t CapacityMask = 511;
  int32_t CapacityReserve = 0;
};

class TKavoClassLinkedList : public TKavoClass {
public:
  TKavoClassLinkedList();
  ~TKavoClassLinkedList() override;

  void Clear();
  void ClearNoFree();
  void ClearWithFree();
  void Add(TKavoClass* Item);
  void Append(TKavoClass* Item) { Add(Item); }
  void Push(TKavoClass* Item) { Add(Item); }
  // Moves all of Other's items to the end of this list; Other is left empty.
  void AddLinkedList(TKavoClassLinkedList& Other);
  void AppendLinkedList(TKavoClassLinkedList& Other) { AddLinkedList(Other); }
  // Unlinks Item; it does not check that Item belongs to this list.
  void Remove(TKavoClass* Item);
  void RemoveClass(TKavoClass* Item);
  bool Pop(TKavoClass*& Item);
  TKavoClass* Pop();
  int32_t Count() const;

  bool ClearType = false;
  TKavoClass* First = nullptr;
  TKavoClass* Last = nullptr;
};
