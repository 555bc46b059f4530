// The JSON item tree: containers, deep copy and merge. Destruction, copy and merge walk the tree
// with explicit work lists, so a deep tree never exhausts the call stack.

#include "Tarn.h"

// Gives the tree walkers access to the containers' child lists.
class TTarnTreeAccess {
public:
  // Both accessors return the live list, so a walker can move children out of it. They leave the
  // container's storage_ counter alone.
  static std::vector<TTarnItemObjectProperty>& Properties(TTarnItemObject& o) { return o.properties_; }
  static std::vector<std::unique_ptr<TTarnItem>>& Items(TTarnItemArray& a) { return a.items_; }
};

namespace {

const char* const IncompatibleDataType = "Incompatible data type";

// A null pointer counts as a leaf, so the callers can pass empty slots without a test of their
// own.
bool IsContainer(const TTarnItem* item) {
  return item && (item->ItemType() == TTarnItemType::Array_ || item->ItemType() == TTarnItemType::Object_);
}

// Destroys the subtrees one item at a time: a container's children are taken out onto the work
// list before the container itself goes; leaves go at once.
void DestroyChildren(std::vector<std::unique_ptr<TTarnItem>> work) {
  while (!work.empty()) {
    std::unique_ptr<TTarnItem> item = std::move(work.back());
    work.pop_back();
    // A leaf or null entry needs no unpacking; it is freed as `item` leaves scope.
    if (!IsContainer(item.get())) continue;
    if (item->ItemType() == TTarnItemType::Array_) {
      auto& items = TTarnTreeAccess::Items(static_cast<TTarnItemArray&>(*item));
      for (auto& child : items)
        if (IsContainer(child.get())) work.push_back(std::move(child));
      // Frees the leaves and drops the slots emptied by the moves. The destructor that runs for
      // `item` afterwards then finds no children, which keeps its own call to DestroyChildren one
      // level deep.
      items.clear();
    } else {
      auto& properties = TTarnTreeAccess::Properties(static_cast<TTarnItemObject&>(*item));
      for (auto& p : properties)
        if (IsContainer(p.Value.get())) work.push_back(std::move(p.Value));
      properties.clear();
    }
    // `item` now has no container children and is destroyed here.
  }
}

// Empties the object and returns only its container children, ready to serve as the starting work
// list of DestroyChildren. Leaf values and keys are freed here by the clear.
std::vector<std::unique_ptr<TTarnItem>> TakeChildren(TTarnItemObject& o) {
  std::vector<std::unique_ptr<TTarnItem>> work;
  for (auto& p : TTarnTreeAccess::Properties(o))
    if (IsContainer(p.Value.get())) work.push_back(std::move(p.Value));
  TTarnTreeAccess::Properties(o).clear();
  return work;
}

std::vector<std::unique_ptr<TTarnItem>> TakeChildren(TTarnItemArray& a) {
  std::vector<std::unique_ptr<TTarnItem>> work;
  for (auto& child : TTarnTreeAccess::Items(a))
    if (IsContainer(child.get())) work.push_back(std::move(child));
  TTarnTreeAccess::Items(a).clear();
  return work;
}

// Storage growth: once the count reaches the storage length, twice the new count.
template <typename T>
void Grow(std::vector<T>& v, int64_t& storage) {
  // The count includes the element about to be added, so this runs before the push_back. From
  // empty, the first add sets the storage to 2, the second to 4 (2 <= 2), the third leaves it, and
  // the fourth sets it to 8.
  const int64_t count = int64_t(v.size()) + 1;
  if (storage <= count) {
    storage = count * 2;
    v.reserve(size_t(storage));
  }
}

// Copies one item without its descendants: scalars with their value, containers empty. Clone fills
// the containers in later steps.
std::unique_ptr<TTarnItem> ShallowCopy(const TTarnItem& item) {
  switch (item.ItemType()) {
    case TTarnItemType::Boolean_:
      return std::make_unique<TTarnItemBoolean>(static_cast<const TTarnItemBoolean&>(item).Value);
    case TTarnItemType::Number:
      return std::make_unique<TTarnItemNumber>(static_cast<const TTarnItemNumber&>(item).Value);
    case TTarnItemType::String_:
      return std::make_unique<TTarnItemString>(static_cast<const TTarnItemString&>(item).Value);
    // Containers, null items and items of type Unknown have no value to carry over, so an empty
    // item of the same type is enough.
    default: return NewEmptyItemLike(item);
  }
}

}  // namespace

// Gives an item of the same type with a default value. Merge depends on the type matching exactly,
// because it later casts the new item according to the source's type.
std::unique_ptr<TTarnItem> NewEmptyItemLike(const TTarnItem& item) {
  switch (item.ItemType()) {
    case TTarnItemType::Null: return std::make_unique<TTarnItemNull>();
    case TTarnItemType::Boolean_: return std::make_unique<TTarnItemBoolean>();
    case TTarnItemType::Number: return std::make_unique<TTarnItemNumber>();
    case TTarnItemType::String_: return std::make_unique<TTarnItemString>();
    case TTarnItemType::Object_: return std::make_unique<TTarnItemObject>();
    case TTarnItemType::Array_: return std::make_unique<TTarnItemArray>();
    case TTarnItemType::Unknown: break;
  }
  return std::make_unique<TTarnItem>();
}

// ---------------------------------------------------------------------------------------------
// Clone and Merge

std::unique_ptr<TTarnItem> TTarnItem::Clone() const {
  std::unique_ptr<TTarnItem> root = ShallowCopy(*this);
  // Each entry pairs a source item with its copy, which already sits in the new tree but has no
  // children yet. Scalars pass through the loop without effect, as their value was copied when
  // they were created.
  std::vector<std::pair<const TTarnItem*, TTarnItem*>> work{{this, root.get()}};
  while (!work.empty()) {
    const auto [source, target] = work.back();
    work.pop_back();
    if (source->ItemType() == TTarnItemType::Array_) {
      const auto* a = static_cast<const TTarnItemArray*>(source);
      auto* to = static_cast<TTarnItemArray*>(target);
      for (int32_t i = 0; i < a->Count(); ++i) {
        const TTarnItem* child = a->GetValue(i);
        // A null slot is copied as a null slot, so indexes in the copy match those in the source.
        std::unique_ptr<TTarnItem> copy = child ? ShallowCopy(*child) : nullptr;
        TTarnItem* raw = copy.get();
        to->Add(std::move(copy));
        // All children of one container are added in this loop before any of them is expanded, so
        // their order is kept even though the work list runs last in, first out.
        if (raw) work.emplace_back(child, raw);
      }
    } else if (source->ItemType() == TTarnItemType::Object_) {
      const auto* o = static_cast<const TTarnItemObject*>(source);
      auto* to = static_cast<TTarnItemObject*>(target);
      for (int64_t i = 0; i < o->Count(); ++i) {
        const TTarnItem* child = o->GetValue(i);
        std::unique_ptr<TTarnItem> copy = child ? ShallowCopy(*child) : nullptr;
        TTarnItem* raw = copy.get();
        to->Add(o->GetKey(i), std::move(copy));
        if (raw) work.emplace_back(child, raw);
      }
    }
  }
  return root;
}

void TTarnItem::Merge(const TTarnItem* source, TTarnMergeFlags flags) {
  // Tested before the source, so a target of type Unknown ignores even a null source instead of
  // throwing.
  if (itemType_ == TTarnItemType::Unknown) return;
  // The only check that throws for a type mismatch, and it runs before anything in the target has
  // changed. Differing types under a matching object key are skipped or replaced further down.
  if (!source || source->ItemType() != itemType_) throw ETarnMergeError(IncompatibleDataType);
  const bool force = (flags & MergeFlag(ForceObjectPropertyValueDestinationType)) != 0;
  // Below the top level every pair has the same kind, so nothing further can fail.
  std::vector<std::pair<TTarnItem*, const TTarnItem*>> work{{this, source}};
  while (!work.empty()) {
    const auto [target, from] = work.back();
    work.pop_back();
    switch (target->ItemType()) {
      case TTarnItemType::Boolean_:
        static_cast<TTarnItemBoolean*>(target)->Value = static_cast<const TTarnItemBoolean*>(from)->Value;
        break;
      case TTarnItemType::Number:
        static_cast<TTarnItemNumber*>(target)->Value = static_cast<const TTarnItemNumber*>(from)->Value;
        break;
      case TTarnItemType::String_:
        static_cast<TTarnItemString*>(target)->Value = static_cast<const TTarnItemString*>(from)->Value;
        break;
      case TTarnItemType::Array_: {
        auto* to = static_cast<TTarnItemArray*>(target);
        const auto* a = static_cast<const TTarnItemArray*>(from);
        // Read once, before anything is appended. If an array is merged into itself the list grows
        // during the loop; with the count fixed at the start, [1, 2] becomes [1, 2, 1, 2] and the
        // loop ends.
        const int32_t count = a->Count();
        for (int32_t i = 0; i < count; ++i) {
          const TTarnItem* child = a->GetValue(i);
          if (!child) continue;
          // Array elements are appended, never matched by position. The new item starts empty and
          // gets its content when its pair is taken from the work list.
          std::unique_ptr<TTarnItem> fresh = NewEmptyItemLike(*child);
          TTarnItem* raw = fresh.get();
          to->Add(std::move(fresh));
          work.emplace_back(raw, child);
        }
        break;
      }
      case TTarnItemType::Object_: {
        auto* to = static_cast<TTarnItemObject*>(target);
        const auto* o = static_cast<const TTarnItemObject*>(from);
        const int64_t count = o->Count();
        for (int64_t i = 0; i < count; ++i) {
          const TTarnItem* child = o->GetValue(i);
          if (!child) continue;
          const std::string key = o->GetKey(i);
          // A linear search for each source property, so merging two large objects costs the
          // product of their sizes.
          const int32_t index = to->GetKeyIndex(key);
          if (index < 0) {
            std::unique_ptr<TTarnItem> fresh = NewEmptyItemLike(*child);
            TTarnItem* raw = fresh.get();
            to->Add(key, std::move(fresh));
            work.emplace_back(raw, child);
            continue;
          }
          TTarnItem* existing = to->GetValue(index);
          // Decides what happens when the key exists with another type. Merging {"a": "x"} into
          // {"a": 1} leaves 1 without the flag; with it, the number gives way to an empty string
          // item that then receives "x".
          if (force && (!existing || existing->ItemType() != child->ItemType())) {
            std::unique_ptr<TTarnItem> old = to->SetValue(index, NewEmptyItemLike(*child));
            std::vector<std::unique_ptr<TTarnItem>> gone;
            gone.push_back(std::move(old));
            DestroyChildren(std::move(gone));
            existing = to->GetValue(index);
          }
          // A pair that still differs in type, or whose target slot is null, is left as it was.
          // The casts at the top of the loop need equal types, so nothing else may enter the work
          // list.
          if (existing && existing->ItemType() == child->ItemType() && existing->ItemType() != TTarnItemType::Unknown)
            work.emplace_back(existing, child);
        }
        break;
      }
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Object

TTarnItemObject::~TTarnItemObject() { DestroyChildren(TakeChildren(*this)); }

// Appends without looking for the key, so duplicates can exist side by side. The returned pointer
// is not owning and is null if a null value was added.
TTarnItem* TTarnItemObject::Add(std::string key, std::unique_ptr<TTarnItem> value) {
  Grow(properties_, storage_);
  // Taken before the move, after which `value` is empty.
  TTarnItem* raw = value.get();
  properties_.push_back(TTarnItemObjectProperty{std::move(key), std::move(value)});
  return raw;
}

// Exact, case-sensitive match from the front: with duplicate keys the lowest index wins, and -1
// means not found.
int32_t TTarnItemObject::GetKeyIndex(const std::string& key) const {
  const size_t n = properties_.size();
  for (size_t i = 0; i < n && i <= size_t(INT32_MAX); ++i)
    if (properties_[i].Key == key) return int32_t(i);
  return -1;
}

// The pointer leads into the property list itself, so adding, deleting or clearing properties can
// invalidate it. A bad index gives null, which GetKey, SetKey, GetValue and SetValue rely on
// instead of checking the range themselves.
TTarnItemObjectProperty* TTarnItemObject::GetProperty(int64_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return const_cast<TTarnItemObjectProperty*>(&properties_[size_t(index)]);
}

std::string TTarnItemObject::GetKey(int64_t index) const {
  const TTarnItemObjectProperty* p = GetProperty(index);
  return p ? p->Key : std::string();
}

void TTarnItemObject::SetKey(int64_t index, const std::string& key) {
  if (TTarnItemObjectProperty* p = GetProperty(index)) p->Key = key;
}

TTarnItem* TTarnItemObject::GetValue(int64_t index) const {
  const TTarnItemObjectProperty* p = GetProperty(index);
  return p ? p->Value.get() : nullptr;
}

// Hands back whatever the object does not keep: the previous value on success, or the caller's own
// value when the index is out of range. A non-null result is therefore no proof that the value was
// stored.
std::unique_ptr<TTarnItem> TTarnItemObject::SetValue(int64_t index, std::unique_ptr<TTarnItem> value) {
  TTarnItemObjectProperty* p = GetProperty(index);
  if (!p) return value;
  std::swap(p->Value, value);
  return value;
}

void TTarnItemObject::Delete(int64_t index) {
  if (index < 0 || index >= Count()) return;
  std::vector<std::unique_ptr<TTarnItem>> work;
  // The value is taken out first, so erase only has to shift the later properties down by one and
  // the subtree is destroyed after the list is consistent again.
  work.push_back(std::move(properties_[size_t(index)].Value));
  properties_.erase(properties_.begin() + index);
  DestroyChildren(std::move(work));
}

void TTarnItemObject::Clear() {
  DestroyChildren(TakeChildren(*this));
  properties_.clear();
  properties_.shrink_to_fit();
  // Must go back to zero together with the released memory; a stale counter would keep Grow from
  // reserving until the list had reached its old size.
  storage_ = 0;
}

// Steps first and tests afterwards, reading Count() on each call, so a property appended during
// the walk is still reached.
bool TTarnItemObjectEnumerator::MoveNext() { return ++index_ >= 0 && index_ < object_->Count(); }
TTarnItemObjectProperty* TTarnItemObjectEnumerator::GetCurrent() const { return object_->GetProperty(index_); }

// ---------------------------------------------------------------------------------------------
// Array

TTarnItemArray::~TTarnItemArray() { DestroyChildren(TakeChildren(*this)); }

// Returns the index of the new element. A null value is stored as a null slot and counts as an
// element.
int32_t TTarnItemArray::Add(std::unique_ptr<TTarnItem> value) {
  Grow(items_, storage_);
  items_.push_back(std::move(value));
  return int32_t(items_.size() - 1);
}

// Null means either a bad index or a null slot; compare the index with Count() to tell them apart.
TTarnItem* TTarnItemArray::GetValue(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[size_t(index)].get();
}

// Same ownership rule as for objects: the old element comes back on success, the rejected value on
// a bad index.
std::unique_ptr<TTarnItem> TTarnItemArray::SetValue(int32_t index, std::unique_ptr<TTarnItem> value) {
  if (index < 0 || index >= Count()) return value;
  std::swap(items_[size_t(index)], value);
  return value;
}

// An index out of range is ignored. Otherwise later elements move down by one, so a loop that
// deletes while counting upwards has to stay on the same index.
void TTarnItemArray::Delete(int64_t index) {
  if (index < 0 || index >= Count()) return;
  std::vector<std::unique_ptr<TTarnItem>> work;
  work.push_back(std::move(items_[size_t(index)]));
  items_.erase(items_.begin() + index);
  DestroyChildren(std::move(work));
}

// Unlike Delete, this also gives the list's memory back and restarts the growth counter.
void TTarnItemArray::Clear() {
  DestroyChildren(TakeChildren(*this));
  items_.clear();
  items_.shrink_to_fit();
  storage_ = 0;
}

bool TTarnItemArrayEnumerator::MoveNext() { return ++index_ >= 0 && index_ < array_->Count(); }
TTarnItem* TTarnItemArrayEnumerator::GetCurrent() const {
  // The range is tested on index_ as it stands, before it is narrowed to the int32_t that GetValue
  // takes.
  return index_ >= 0 && index_ < array_->Count() ? array_->GetValue(int32_t(index_)) : nullptr;
}
