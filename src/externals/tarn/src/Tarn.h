#pragma once
// Tarn: the JSON item tree, its text reader and writer, typed getters and a binary form.
//
// A tree is made of TTarnItem objects, one class per JSON kind. Containers own their children
// (std::unique_ptr); objects keep members in insertion order and allow repeated keys. TTarn
// holds the static operations. Numbers are read and written only through Dovel.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteStream.h"
#include "InOutError.h"

enum class TTarnItemType : uint8_t { Unknown = 0, Null = 1, Boolean_ = 2, Number = 3, String_ = 4, Object_ = 5, Array_ = 6 };

enum TTarnMergeFlag : uint8_t { ForceObjectPropertyValueDestinationType = 0 };
using TTarnMergeFlags = uint8_t;  // bit n stands for flag value n
inline constexpr TTarnMergeFlags MergeFlag(TTarnMergeFlag f) { return TTarnMergeFlags(1u << f); }

class ETarnMergeError : public std::runtime_error {
public:
  explicit ETarnMergeError(const std::string& message) : std::runtime_error(message) {}
};

class ETarnSyntaxError : public std::runtime_error {
public:
  ETarnSyntaxError(const std::string& message, int64_t position)
      : std::runtime_error(message), Position(position) {}
  int64_t Position;
};

// ---------------------------------------------------------------------------------------------
// Item model

class TTarnItem {
public:
  virtual ~TTarnItem() = default;
  TTarnItem(const TTarnItem&) = delete;
  TTarnItem& operator=(const TTarnItem&) = delete;

  TTarnItemType ItemType() const { return itemType_; }
  // A new deep copy owned by the caller. Absent children stay absent in the copy.
  virtual std::unique_ptr<TTarnItem> Clone() const;
  // Merges `source` into this item; raises ETarnMergeError "Incompatible data type" when the
  // source is absent or of another kind (a base item accepts anything and changes nothing).
  virtual void Merge(const TTarnItem* source, TTarnMergeFlags flags);

  TTarnItem() : itemType_(TTarnItemType::Unknown) {}

protected:
  explicit TTarnItem(TTarnItemType type) : itemType_(type) {}

private:
  TTarnItemType itemType_;
};

class TTarnItemNull final : public TTarnItem {
public:
  TTarnItemNull() : TTarnItem(TTarnItemType::Null) {}
};

class TTarnItemBoolean final : public TTarnItem {
public:
  explicit TTarnItemBoolean(bool value = false) : TTarnItem(TTarnItemType::Boolean_), Value(value) {}
  bool Value;
};

class TTarnItemNumber final : public TTarnItem {
public:
  explicit TTarnItemNumber(double value = 0.0) : TTarnItem(TTarnItemType::Number), Value(value) {}
  double Value;
};

class TTarnItemString final : public TTarnItem {
public:
  explicit TTarnItemString(std::string value = std::string())
      : TTarnItem(TTarnItemType::String_), Value(std::move(value)) {}
  std::string Value;  // UTF-8 bytes
};

// One member of an object (not an item). Its value may be absent.
struct TTarnItemObjectProperty {
  std::string Key;
  std::unique_ptr<TTarnItem> Value;
};

class TTarnItemObject;
class TTarnItemArray;

// Forward iteration: the index starts at -1; MoveNext advances and tells whether it is in range.
class TTarnItemObjectEnumerator {
public:
  explicit TTarnItemObjectEnumerator(const TTarnItemObject* object) : object_(object) {}
  bool MoveNext();
  TTarnItemObjectProperty* GetCurrent() const;

private:
  const TTarnItemObject* object_;
  int64_t index_ = -1;
};

class TTarnItemArrayEnumerator {
public:
  explicit TTarnItemArrayEnumerator(const TTarnItemArray* array) : array_(array) {}
  bool MoveNext();
  TTarnItem* GetCurrent() const;

private:
  const TTarnItemArray* array_;
  int64_t index_ = -1;
};

class TTarnItemObject final : public TTarnItem {
public:
  TTarnItemObject() : TTarnItem(TTarnItemType::Object_) {}
  ~TTarnItemObject() override;

  int64_t Count() const { return int64_t(properties_.size()); }
  // Length of the property storage (grows to twice the count whenever the count reaches it).
  int64_t StorageLength() const { return storage_; }

  // Appends a member (no check for an existing key); returns the value.
  TTarnItem* Add(std::string key, std::unique_ptr<TTarnItem> value);
  int32_t GetKeyIndex(const std::string& key) const;
  std::string GetKey(int64_t index) const;
  void SetKey(int64_t index, const std::string& key);
  TTarnItem* GetValue(int64_t index) const;
  // Stores `value` at the index and hands back what the caller now owns: the replaced value,
  // or `value` itself when the index is out of range.
  std::unique_ptr<TTarnItem> SetValue(int64_t index, std::unique_ptr<TTarnItem> value);
  TTarnItem* GetProperty(const std::string& key) const { return GetValue(GetKeyIndex(key)); }
  std::unique_ptr<TTarnItem> SetProperty(const std::string& key, std::unique_ptr<TTarnItem> value) {
    return SetValue(GetKeyIndex(key), std::move(value));
  }
  void Delete(int64_t index);
  void Delete(const std::string& key) { Delete(GetKeyIndex(key)); }
  void Clear();
  TTarnItemObjectProperty* GetProperty(int64_t index) const;
  TTarnItemObjectEnumerator GetEnumerator() const { return TTarnItemObjectEnumerator(this); }

private:
  friend class TTarnTreeAccess;
  std::vector<TTarnItemObjectProperty> properties_;  // the records, in order
  int64_t storage_ = 0;
};

class TTarnItemArray final : public TTarnItem {
public:
  TTarnItemArray() : TTarnItem(TTarnItemType::Array_) {}
  ~TTarnItemArray() override;

  int32_t Count() const { return int32_t(items_.size()); }
  int64_t StorageLength() const { return storage_; }

  // Appends and returns the new item's index.
  int32_t Add(std::unique_ptr<TTarnItem> value);
  TTarnItem* GetValue(int32_t index) const;
  std::unique_ptr<TTarnItem> SetValue(int32_t index, std::unique_ptr<TTarnItem> value);
  void Delete(int64_t index);
  void Clear();
  TTarnItemArrayEnumerator GetEnumerator() const { return TTarnItemArrayEnumerator(this); }

private:
  friend class TTarnTreeAccess;
  std::vector<std::unique_ptr<TTarnItem>> items_;
  int64_t storage_ = 0;
};

// A new empty item of the same kind as `item` (as made by that kind's constructor).
std::unique_ptr<TTarnItem> NewEmptyItemLike(const TTarnItem& item);

// ---------------------------------------------------------------------------------------------
// Reader and writer options

enum TTarnModeFlag : uint8_t {
  UnquotedKeys = 0,
  Comments = 1,
  ImplicitRootObject = 2,
  OptionalCommas = 3,
  EqualsForColon = 4,
  MultilineStrings = 5,
  HexadecimalNumbers = 6,
};
using TTarnModeFlags = uint8_t;  // bit n stands for flag value n
inline constexpr TTarnModeFlags ModeFlag(TTarnModeFlag f) { return TTarnModeFlags(1u << f); }

enum class TTarnEncoding : uint8_t {
  AutomaticDetection = 0,
  Latin1 = 1,
  UTF8 = 2,
  UTF16LE = 3,
  UTF16BE = 4,
  UTF32LE = 5,
  UTF32BE = 6,
};

class TTarn {
public:
  TTarn() = delete;

  // Containers nested deeper than this are refused with ETarnSyntaxError.
  static constexpr int32_t MaxNestingDepth = 1000;

  static std::unique_ptr<TTarnItem> Parse(const std::string& text, TTarnModeFlags flags = 0,
                                          TTarnEncoding encoding = TTarnEncoding::AutomaticDetection);
  // Reads the whole stream from its beginning and parses it.
  static std::unique_ptr<TTarnItem> Parse(Platform::TByteStream& stream, TTarnModeFlags flags = 0,
                                          TTarnEncoding encoding = TTarnEncoding::AutomaticDetection);

  static std::string Stringify(const TTarnItem* item, bool formatted = false, TTarnModeFlags flags = 0,
                               int32_t level = 0);
  static void StringifyToStream(Platform::TByteStream& stream, const TTarnItem* item, bool formatted = false,
                                TTarnModeFlags flags = 0, int32_t level = 0);
  static std::string StringQuote(const std::string& text);

  static double GetNumber(const TTarnItem* item, double defaultValue);
  static int64_t GetInt64(const TTarnItem* item, int64_t defaultValue);
  static uint64_t GetUInt64(const TTarnItem* item, uint64_t defaultValue);
  static std::string GetString(const TTarnItem* item, const std::string& defaultValue);
  static bool GetBoolean(const TTarnItem* item, bool defaultValue);

  // Binary form at the stream's current position. Nothing is written for an absent item;
  // loading gives nothing when the stream is already at its end.
  static void SaveBinaryToStream(Platform::TByteStream* stream, const TTarnItem* item);
  static std::unique_ptr<TTarnItem> LoadBinaryFromStream(Platform::TByteStream* stream);
};

namespace Tarn {

// Decodes one UTF-8 character at the 1-based `index` and moves the index past it. A byte that
// does not start a well-formed sequence comes back as its own value (one byte consumed). Outside
// 1..length: 0, index unchanged.
uint32_t GetNextUTF8Char(const uint8_t* bytes, int32_t length, int32_t& index);

std::string ConvertUTF16ToUTF8(const std::u16string& text);

}  // namespace Tarn
