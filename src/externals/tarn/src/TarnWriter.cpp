// The JSON writer (an explicit work stack, no recursion), the string-literal writer and the
// typed getters.

#include <cmath>
#include <cstring>
#include <limits>

#include "Dovel.h"
#include "Tarn.h"

namespace {

// Turns an item tree into JSON text and reads single items back as plain C++ values. Stringify
// keeps its pending work on an explicit stack, so nesting depth costs heap memory instead of call
// stack; each step appends to one growing buffer and may push further steps. Numbers, strings and
// keys pass through small helpers that always produce something a JSON reader can tokenise, with
// quoted words for infinities and NaN. The typed getters share a pattern: a null item, or a type
// they cannot convert, yields the caller's default.
constexpr char HexChars[] = "0123456789abcdef";
constexpr const char* IndentUnit = "  ";
constexpr const char* LineEnd = "\r\n";

// Output buffer that grows by half again of what is needed.
class TOutput {
public:
  // The buffer's size is its capacity and used_ marks the end of the real text, so used_ never
  // exceeds buffer_.size(). With nothing used, appending 5 bytes resizes to 5 + 3 = 8, and the
  // next 3 bytes fit without another resize.
  void Append(const char* data, size_t n) {
    if (used_ + n > buffer_.size()) {
      const size_t m = used_ + n;
      buffer_.resize(m + (m + 1) / 2);
    }
    // The check for zero also keeps an empty append from taking the address of a position in a
    // buffer that has no bytes yet.
    if (n > 0) std::memcpy(&buffer_[used_], data, n);
    used_ += n;
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  void Append(const char* s) { Append(s, std::char_traits<char>::length(s)); }
  void Indent(int64_t units) {
    for (int64_t i = 0; i < units; ++i) Append(IndentUnit, 2);
  }
  // Cuts off the spare bytes before handing the string over. This must be the last call on the
  // object, as used_ keeps its old value while the buffer has been moved away.
  std::string Take() {
    buffer_.resize(used_);
    return std::move(buffer_);
  }

private:
  std::string buffer_;
  size_t used_ = 0;
};

// Truncation toward zero, saturating at the signed 64-bit limits; NaN gives 0.
int64_t TruncateToInt64(double v) {
  if (std::isnan(v)) return 0;
  // The limit is 2^63 and not the largest int64_t, which a double cannot hold exactly. Converting
  // a value outside the range would be undefined behaviour, so both ends are caught before the
  // cast.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

void WriteNumber(TOutput& out, double v) {
  if (std::isinf(v)) {
    // JSON has no literal for infinities or NaN, so they are written as quoted strings.
    out.Append(TTarn::StringQuote(v < 0 ? "-Infinity" : "Infinity"));
    return;
  }
  if (std::isnan(v)) {
    out.Append(TTarn::StringQuote(Dovel::IsNegative(v) ? "-NaN" : "NaN"));
    return;
  }
  const int64_t i = TruncateToInt64(v);
  // Whole numbers print without fraction or exponent: 3.0 gives 3, and -0.0 gives 0 because it
  // compares equal to it. 2.5 truncates to 2 and 1e300 saturates, so neither matches its integer
  // and both go to the general conversion below.
  if (double(i) == v) {
    out.Append(std::to_string(i));
    return;
  }
  out.Append(Dovel::ConvertDoubleToString(v, Dovel::omStandard, 0));
}

// Accepts ASCII letters, digits and underscores in any position, so a key such as 1st counts as
// bare. An empty key is refused and must stay quoted, or nothing would stand before the separator.
bool IsBareKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The steps Stringify puts on its stack. A container is split into a closing step, a step before
// each child and a step after it, which lets the child's own steps run in between.
enum TRecordKind : int64_t {
  WriteValue = 0,
  CloseArray = 1,
  ArrayElement = 2,
  AfterArrayElement = 3,
  CloseObject = 4,
  ObjectMember = 5,
  AfterObjectMember = 6,
};

// One pending step. Index is the child's position and matters only to the element and member
// steps; Level is the nesting depth used for indentation. Item is borrowed from the caller's tree
// and may be null for a WriteValue step.
struct TStackItem {
  const TTarnItem* Item;
  int64_t Kind;
  int64_t Index;
  int64_t Level;
};

}  // namespace

std::string TTarn::StringQuote(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  auto unicodeEscape = [&](uint32_t unit) {
    const char e[6] = {'\\', 'u', HexChars[(unit >> 12) & 15], HexChars[(unit >> 8) & 15], HexChars[(unit >> 4) & 15],
                       HexChars[unit & 15]};
    out.append(e, 6);
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t n = int64_t(text.size());
  for (int64_t i = 0; i < n;) {
    const uint8_t b = bytes[i];
    switch (b) {
      case 0x08: out += "\\b"; ++i; continue;
      case 0x09: out += "\\t"; ++i; continue;
      case 0x0A: out += "\\n"; ++i; continue;
      case 0x0C: out += "\\f"; ++i; continue;
      case 0x0D: out += "\\r"; ++i; continue;
      case 0x22: out += "\\\""; ++i; continue;
      case 0x5C: out += "\\\\"; ++i; continue;
      default: break;
    }
    if (b < 0x20 || b == 0x7E || b == 0x7F) {
      unicodeEscape(b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
      continue;
    }
    // Decode one character from here; positions are 1-based and 32-bit in the decoder.
    const int64_t windowLength = std::min<int64_t>(n - i, 4);
    // index starts at 1 and ends one past the decoded character, so a three-byte character leaves
    // 4 and i moves by 3. The loop relies on the decoder advancing index by at least one.
    int32_t index = 1;
    const uint32_t c = Tarn::GetNextUTF8Char(bytes + i, int32_t(windowLength), index);
    i += index - 1;
    if (c <= 0xFFFC) {
      unicodeEscape(c);
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
      // Characters above 0xFFFF need a surrogate pair. For U+1F600 the offset is 0xF600; its upper
      // bits give 0xD800 + 0x3D = 0xD83D and its lower ten give 0xDC00 + 0x200 = 0xDE00.
      unicodeEscape(0xD800 + ((c - 0x10000) >> 10));
      unicodeEscape(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      // Reached by 0xFFFD to 0xFFFF and by values beyond 0x10FFFF, all written as the replacement
      // character.
      unicodeEscape(0xFFFD);
    }
  }
  out.push_back('"');
  return out;
}

std::string TTarn::Stringify(const TTarnItem* item, bool formatted, TTarnModeFlags flags, int32_t level) {
  if (!item) return "null";
  const bool optionalCommas = (flags & ModeFlag(OptionalCommas)) != 0;
  const bool equals = (flags & ModeFlag(EqualsForColon)) != 0;
  const bool unquoted = (flags & ModeFlag(UnquotedKeys)) != 0;
  // Set only for an object at level 0. It is compared by pointer later, so just this one object
  // loses its braces and its members' indentation, while nested objects keep theirs.
  const TTarnItem* implicitRoot =
      (flags & ModeFlag(ImplicitRootObject)) && level == 0 && item->ItemType() == TTarnItemType::Object_ ? item
                                                                                                       : nullptr;
  TOutput out;
  std::vector<TStackItem> stack;
  auto push = [&](const TTarnItem* i, int64_t kind, int64_t index, int64_t lvl) {
    if (stack.size() == stack.capacity()) stack.reserve(stack.size() + (stack.size() + 1) / 2 + 1);
    stack.push_back({i, kind, index, lvl});
  };
  push(item, WriteValue, 0, level);
  while (!stack.empty()) {
    // Copied before the pop, because the pushes below may reallocate the stack and would leave a
    // reference dangling.
    const TStackItem r = stack.back();
    stack.pop_back();
    const int64_t L = r.Level;
    switch (r.Kind) {
      case WriteValue: {
        const TTarnItem* v = r.Item;
        const TTarnItemType type = v ? v->ItemType() : TTarnItemType::Null;
        switch (type) {
          case TTarnItemType::Boolean_:
            out.Append(static_cast<const TTarnItemBoolean*>(v)->Value ? "true" : "false");
            break;
          case TTarnItemType::Number: WriteNumber(out, static_cast<const TTarnItemNumber*>(v)->Value); break;
          case TTarnItemType::String_: out.Append(StringQuote(static_cast<const TTarnItemString*>(v)->Value)); break;
          case TTarnItemType::Array_:
            out.Append("[");
            if (formatted) out.Append(LineEnd);
            // The stack runs last in, first out, so the closing step goes in first and comes out
            // after all elements. For [1] the order is "[", element 0, its value, the step after
            // it, "]".
            push(v, CloseArray, 0, L);
            push(v, ArrayElement, 0, L);
            break;
          case TTarnItemType::Object_:
            if (v != implicitRoot) {
              out.Append("{");
              if (formatted) out.Append(LineEnd);
            }
            push(v, CloseObject, 0, L);
            push(v, ObjectMember, 0, L);
            break;
          default: out.Append("null"); break;
        }
        break;
      }
      case ArrayElement: {
        const auto* a = static_cast<const TTarnItemArray*>(r.Item);
        // Fails only for an empty array: nothing is pushed, and the closing step below it on the
        // stack comes next.
        if (r.Index < a->Count()) {
          if (formatted) out.Indent(L + 1);
          // Pushed before the value so that the comma and line end wait until the whole child,
          // however deep, has been written.
          push(a, AfterArrayElement, r.Index, L);
          push(a->GetValue(int32_t(r.Index)), WriteValue, 0, L + 1);
        }
        break;
      }
      case AfterArrayElement: {
        const auto* a = static_cast<const TTarnItemArray*>(r.Item);
        // The next element is scheduled here and not up front, so the stack holds a few steps per
        // nesting level instead of one for every element.
        const bool more = r.Index + 1 < a->Count();
        if (more && !optionalCommas) out.Append(",");
        if (formatted) out.Append(LineEnd);
        if (more) push(a, ArrayElement, r.Index + 1, L);
        break;
      }
      case CloseArray:
        if (formatted) out.Indent(L + 1);
        out.Append("]");
        break;
      case ObjectMember: {
        const auto* o = static_cast<const TTarnItemObject*>(r.Item);
        if (r.Index < o->Count()) {
          if (formatted && o != implicitRoot) out.Indent(L + 1);
          const std::string key = o->GetKey(r.Index);
          out.Append(unquoted && IsBareKey(key) ? key : StringQuote(key));
          // Formatted output reads "key = value" or "key: value", while compact output has no
          // spaces around the separator.
          if (equals) out.Append(formatted ? " =" : "=");
          else out.Append(":");
          if (formatted) out.Append(" ");
          push(o, AfterObjectMember, r.Index, L);
          push(o->GetValue(r.Index), WriteValue, 0, L + 1);
        }
        break;
      }
      case AfterObjectMember: {
        const auto* o = static_cast<const TTarnItemObject*>(r.Item);
        const bool more = r.Index + 1 < o->Count();
        if (more && !optionalCommas) out.Append(",");
        if (formatted) out.Append(LineEnd);
        if (more) push(o, ObjectMember, r.Index + 1, L);
        break;
      }
      case CloseObject:
        if (formatted) out.Indent(L + 1);
        if (r.Item != implicitRoot) out.Append("}");
        break;
      default: break;
    }
  }
  std::string result = out.Take();
  // The text is empty when an implicit root object has no members and formatting is off; the
  // caller then gets null instead of an empty string.
  return result.empty() ? "null" : result;
}

void TTarn::StringifyToStream(Platform::TByteStream& stream, const TTarnItem* item, bool formatted,
                              TTarnModeFlags flags, int32_t level) {
  // The whole text is built in memory first, so an error while building it leaves the stream
  // untouched. A short write counts as a failure and throws.
  const std::string text = Stringify(item, formatted, flags, level);
  if (stream.Write(text.data(), int64_t(text.size())) != int64_t(text.size()))
    throw Platform::EInOutError("Stream write error");
}

// ---------------------------------------------------------------------------------------------
// Typed getters

namespace {

// Reads digits from position i to the end; no digits or any other character fails. value is
// meaningful only when the result is true, as a failure can leave it unset or half built.
bool ParseUnsigned(const std::string& text, size_t i, uint64_t& value) {
  if (i >= text.size()) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t d = uint64_t(c - '0');
    // Tests before multiplying, so the product cannot wrap. With value 1844674407370955161 a digit
    // 5 still fits, giving the largest uint64_t, but for a digit 6 the bound drops to
    // 1844674407370955160 and the text is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

// An optionally signed decimal integer within the signed 64-bit range.
bool ParseInt64(const std::string& text, int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  uint64_t magnitude;
  if (!ParseUnsigned(text, start, magnitude)) return false;
  if (negative) {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    // Negated as unsigned, since the magnitude 2^63 has no positive int64_t; the result is the
    // smallest int64_t. One more was refused above.
    value = int64_t(0 - magnitude);
  } else {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    value = int64_t(magnitude);
  }
  return true;
}

}  // namespace

double TTarn::GetNumber(const TTarnItem* item, double defaultValue) {
  if (!item) return defaultValue;
  switch (item->ItemType()) {
    case TTarnItemType::Number: return static_cast<const TTarnItemNumber*>(item)->Value;
    case TTarnItemType::String_: {
      bool ok = false;
      const double v = Dovel::ConvertStringToDouble(static_cast<const TTarnItemString*>(item)->Value,
                                                    Dovel::rmNearest, &ok, -1);
      return ok ? v : defaultValue;
    }
    case TTarnItemType::Boolean_: return static_cast<const TTarnItemBoolean*>(item)->Value ? 1.0 : 0.0;
    default: return defaultValue;
  }
}

// Numbers lose their fraction, so -2.7 gives -2, and NaN gives 0 rather than the default. A string
// must be an integer as a whole: "2.5" yields the default.
int64_t TTarn::GetInt64(const TTarnItem* item, int64_t defaultValue) {
  if (!item) return defaultValue;
  switch (item->ItemType()) {
    case TTarnItemType::Number: return TruncateToInt64(static_cast<const TTarnItemNumber*>(item)->Value);
    case TTarnItemType::String_: {
      int64_t v;
      return ParseInt64(static_cast<const TTarnItemString*>(item)->Value, v) ? v : defaultValue;
    }
    case TTarnItemType::Boolean_: return static_cast<const TTarnItemBoolean*>(item)->Value ? 1 : 0;
    default: return defaultValue;
  }
}

uint64_t TTarn::GetUInt64(const TTarnItem* item, uint64_t defaultValue) {
  if (!item) return defaultValue;
  switch (item->ItemType()) {
    case TTarnItemType::Number:
      return uint64_t(TruncateToInt64(static_cast<const TTarnItemNumber*>(item)->Value));
    case TTarnItemType::String_: {
      const std::string& text = static_cast<const TTarnItemString*>(item)->Value;
      uint64_t v;
      // Only a plus sign is skipped, so "-1" fails at its first character and gives the default.
      // Strings can reach the full unsigned range.
      const size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
      return ParseUnsigned(text, start, v) ? v : defaultValue;
    }
    case TTarnItemType::Boolean_: return static_cast<const TTarnItemBoolean*>(item)->Value ? 1 : 0;
    default: return defaultValue;
  }
}

std::string TTarn::GetString(const TTarnItem* item, const std::string& defaultValue) {
  if (!item) return defaultValue;
  switch (item->ItemType()) {
    case TTarnItemType::Number:
      return Dovel::ConvertDoubleToString(static_cast<const TTarnItemNumber*>(item)->Value, Dovel::omStandard, -1);
    case TTarnItemType::String_: return static_cast<const TTarnItemString*>(item)->Value;
    case TTarnItemType::Boolean_: return static_cast<const TTarnItemBoolean*>(item)->Value ? "true" : "false";
    // Null, arrays and objects give the default; containers are not serialised here.
    default: return defaultValue;
  }
}

bool TTarn::GetBoolean(const TTarnItem* item, bool defaultValue) {
  if (!item) return defaultValue;
  switch (item->ItemType()) {
    // Written as a negated comparison; NaN equals nothing and therefore counts as true.
    case TTarnItemType::Number: return !(static_cast<const TTarnItemNumber*>(item)->Value == 0.0);
    case TTarnItemType::String_: {
      std::string lower = static_cast<const TTarnItemString*>(item)->Value;
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
      // Every string except "false" in any case and "0" is true, the empty one included.
      return !(lower == "false" || lower == "0");
    }
    case TTarnItemType::Boolean_: return static_cast<const TTarnItemBoolean*>(item)->Value;
    default: return defaultValue;
  }
}
