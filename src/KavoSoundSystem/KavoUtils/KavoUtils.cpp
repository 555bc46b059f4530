/*
 * Converts between text and numbers, cuts and rewrites strings, matches wildcard patterns, takes
 * file names apart, searches folders and swaps byte order. Most functions keep no state: they work
 * on their arguments and report bad input by a plain result such as 0, false or empty text. A
 * folder search does have state, held in the caller's TSearchRec: FindFirst stores the pattern,
 * the excluded attributes and an open handle there, FindNext reads them to step on, and FindClose
 * drops the handle. Character tests and case changes work on single bytes and treat only ASCII
 * letters as letters.
 */
#include "KavoUtils/KavoUtils.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Platform/DirectorySearch.h"
#include "Platform/FileAccess.h"

namespace KavoUtils {

namespace {

inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

bool IsBlankOrControl(char c) { return Byte(c) <= 32; }

// Wider than what FindFirst splits on: backslash and colon also end a folder part here, so names
// written on other systems come apart correctly.
bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Hexadecimal text with its first digit the most significant; other characters count as 0. The
// value keeps the low 64 bits; callers take fewer.
uint64_t HexValue(std::string_view Text) {
  uint64_t value = 0;
  for (const char c : Text) {
    uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    }
    // An unknown character still shifts the value by one digit. "0x1F" therefore gives 31, the "x"
    // acting as another leading zero, while "1G" gives 16.
    value = (value << 4) + digit;
  }
  return value;
}

// Peels off the lowest four bits each round and puts their digit in front, then pads with zeros to
// MinDigits. A Value of 0 runs no round, so the padding alone supplies its digits: "00" for two,
// empty text for none.
std::string HexDigits(uint64_t Value, int MinDigits) {
  std::string digits;
  while (Value != 0) {
    digits.insert(digits.begin(), HexNumbers[Value & 15]);
    Value >>= 4;
  }
  if (static_cast<int>(digits.size()) < MinDigits) digits.insert(0, MinDigits - digits.size(), '0');
  return digits;
}

// The integer conversion of StrToInt: blanks, an optional sign, then only decimal digits, within
// the signed 64-bit range.
bool TryStrToInt(std::string_view Text, int64_t& Value) {
  size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
  bool negative = false;
  // Takes at most one sign and steps past it; a second sign fails later as a non-digit.
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  if (i == Text.size()) return false;
  // The negative side reaches one further than the positive: 2^63 against 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(Text[i] - '0');
    // Tests before multiplying, so magnitude never passes the limit. With the positive limit
    // 9223372036854775807 and magnitude 922337203685477580, a next digit 7 is accepted, but 8
    // lowers the quotient to 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become the smallest int64_t without
  // signed overflow. Value is written only here, so a failed conversion leaves it alone.
  Value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// One pattern item other than "*" against one text character (0 at the end of the text). On a
// match, next is set to the item after it.
bool MatchItem(const uint8_t* p, uint8_t c, const uint8_t*& next) {
  if (*p == '?') {
    if (c == 0) return false;
    next = p + 1;
    return true;
  }
  if (*p == '[') {
    const uint8_t* q = p + 1;
    // An empty set, or one that starts with a bracket, fails the item whatever the text character
    // is.
    if (*q == 0 || *q == '[' || *q == ']') return false;
    bool negate = false;
    if (*q == '^') {
      negate = true;
      ++q;
    }
    bool member = false;
    while (*q != ']') {
      if (*q == 0) return false;  // the set is not closed
      // Each round takes one character, or a range when "-" follows it. For "[a-cx]" the first
      // round covers a to c and the second only x.
      const uint8_t first = *q++;
      if (*q == '-') {
        ++q;
        if (*q == 0) return false;
        const uint8_t last = *q++;  // whatever it is, "]" included
        if (c >= first && c <= last) member = true;
      } else if (c == first) {
        member = true;
      }
    }
    // Without this test a negated set such as "[^a]" would match the terminating 0, and
    // MatchPattern would step past the end of the text.
    if (c == 0) return false;
    next = q + 1;
    return member != negate;
  }
  if (*p != c) return false;
  next = p + 1;
  return true;
}

// Created once on first use and kept for the life of the program. StrToFloat parses with it so
// that the decimal point stays "." whatever locale the program has set.
locale_t CLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

TCharSet MakeCharSet(std::string_view characters) {
  TCharSet set;
  for (const char c : characters) set.set(Byte(c));
  return set;
}

// --- Tokens and strings ---

std::string Parse(std::string& Text, const TCharSet& Separators, bool SkipRepeated) {
  // Cuts the token off the front of Text, which keeps the rest for the next call. From "a,,b"
  // split at commas comes "a", leaving ",b", or "b" with SkipRepeated; in the first case the next
  // token is empty.
  size_t p = 0;
  while (p < Text.size() && !Separators.test(Byte(Text[p]))) ++p;
  std::string token;
  if (p < Text.size()) {
    token = Text.substr(0, p);
    Text.erase(0, p + 1);
  } else {
    token = std::move(Text);
    // A moved-from string has an unspecified value, so it is emptied explicitly; callers can then
    // see that nothing is left.
    Text.clear();
  }
  if (SkipRepeated) {
    size_t skip = 0;
    while (skip < Text.size() && Separators.test(Byte(Text[skip]))) ++skip;
    Text.erase(0, skip);
  }
  return token;
}

std::string Parse(std::string& Text, char Separator, bool SkipRepeated) {
  TCharSet separators;
  separators.set(Byte(Separator));
  return Parse(Text, separators, SkipRepeated);
}

char* StrLCopy(char* Dest, const char* Source, size_t Count) {
  // A Count of 0 means the whole of Source up to its terminator. Otherwise exactly Count bytes are
  // copied, zero bytes included, and Dest needs room for Count + 1.
  if (Count == 0) Count = std::strlen(Source);
  std::memcpy(Dest, Source, Count);
  Dest[Count] = 0;
  return Dest;
}

char* StrPCopy(char* Dest, std::string_view Text) {
  // Must not reach StrLCopy: a length of 0 would make it measure Text.data() with strlen, which
  // may be null or lack a terminator.
  if (Text.empty()) {
    Dest[0] = 0;
    return Dest;
  }
  return StrLCopy(Dest, Text.data(), Text.size());
}

std::string Trim(std::string_view Text) { return TrimRight(TrimLeft(Text)); }

std::string TrimLeft(std::string_view Text) {
  size_t first = 0;
  while (first < Text.size() && IsBlankOrControl(Text[first])) ++first;
  return std::string(Text.substr(first));
}

std::string TrimRight(std::string_view Text) {
  size_t end = Text.size();
  while (end > 0 && IsBlankOrControl(Text[end - 1])) --end;
  return std::string(Text.substr(0, end));
}

char UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char LoCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperCase(std::string_view Text) {
  std::string result(Text);
  for (char& c : result) c = UpCase(c);
  return result;
}

std::string LowerCase(std::string_view Text) {
  std::string result(Text);
  for (char& c : result) c = LoCase(c);
  return result;
}

bool StringReplace(std::string& Text, std::string_view Search, std::string_view Replacement) {
  // A Search inside its own Replacement would make StringReplaceAll run forever.
  if (Search.empty() || Replacement.find(Search) != std::string_view::npos) return false;
  // Only the first occurrence is replaced.
  const size_t at = Text.find(Search);
  if (at == std::string::npos) return false;
  Text.replace(at, Search.size(), Replacement);
  return true;
}

// Each pass searches again from the start of Text, so matches formed by an earlier replacement are
// replaced too: removing "ab" from "aabb" leaves "ab" first and then nothing.
bool StringReplaceAll(std::string& Text, std::string_view Search, std::string_view Replacement) {
  bool replaced = false;
  while (StringReplace(Text, Search, Replacement)) replaced = true;
  return replaced;
}

// Either pointer may be null and then counts as empty text. For "aab" against "*ab", the star
// first tries position 0, where "a" fits but the second "a" is not "b"; it resumes at position 1,
// where "ab" fits to the end.
bool MatchPattern(const char* Text, const char* Pattern) {
  // Every item other than "*" matches exactly one character, so resuming at the last "*" one
  // character further on finds a match whenever any assignment of runs to the stars does, in
  // time bounded by text length times pattern length.
  const uint8_t* t = reinterpret_cast<const uint8_t*>(Text != nullptr ? Text : "");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(Pattern != nullptr ? Pattern : "");
  const uint8_t* starPattern = nullptr;
  const uint8_t* starText = nullptr;
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      // A star at the end of the pattern takes whatever text is left.
      if (*p == 0) return true;
      starPattern = p;
      starText = t;
      continue;
    }
    const uint8_t* next = nullptr;
    if (*p == 0) {
      if (*t == 0) return true;
    } else if (MatchItem(p, *t, next)) {
      ++t;
      p = next;
      continue;
    }
    // Reached on a mismatch, or when the pattern ended before the text. Without a star to resume
    // from, or with its text used up, no match is possible.
    if (starPattern == nullptr || *starText == 0) return false;
    t = ++starText;
    p = starPattern;
  }
}

// --- Numbers and text ---

std::string IntToStr(int64_t Value) {
  // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
  // so the result is built from its end pointer.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
  return std::string(buffer, result.ptr);
}

int64_t StrToInt(std::string_view Text) {
  int64_t value = 0;
  return TryStrToInt(Text, value) ? value : 0;
}

double StrToFloat(std::string_view Text) {
  size_t first = 0;
  while (first < Text.size() && (Text[first] == ' ' || Text[first] == '\t')) ++first;
  const std::string text(Text.substr(first));
  // Decimal text only: hexadecimal floats are not part of the form.
  if (text.empty() || text.find_first_of("xX") != std::string::npos) return 0.0;
  // strtod would skip a leading line break or similar by itself; only blanks and tabs may come
  // first.
  if (std::isspace(static_cast<unsigned char>(text[0]))) return 0.0;
  char* end = nullptr;
  const double value = ::strtod_l(text.c_str(), &end, CLocale());
  // The whole text must be the number: a trailing blank or an embedded zero byte makes the result
  // 0.
  if (end != text.c_str() + text.size()) return 0.0;
  return value;
}

std::string FloatToStr(double Value) {
  // NaN and the infinities have to leave before the code below, which relies on an exponent being
  // present in the text.
  if (std::isnan(Value)) return "Nan";
  if (std::isinf(Value)) return Value > 0 ? "+Inf" : "-Inf";
  // Only values in [-2^63, 2^63) survive the conversion to a 64-bit integer; larger integral
  // values (1e300) take the exponential form.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (Value >= -kTwoTo63 && Value < kTwoTo63 && Value == std::trunc(Value)) {
    return IntToStr(static_cast<int64_t>(Value));
  }
  char buffer[48];
  // Sixteen digits after the point make 17 significant ones, enough to identify a double exactly.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, 16);
  const std::string text(buffer, result.ptr);  // d.ddddddddddddddddde+dd
  const size_t e = text.find('e');
  // Skips the "e" and its sign, then pads the exponent to three digits: 1.5 comes out as
  // "1.5000000000000000E+000".
  std::string exponent = text.substr(e + 2);
  if (exponent.size() < 3) exponent.insert(0, 3 - exponent.size(), '0');
  return text.substr(0, e) + 'E' + text[e + 1] + exponent;
}

std::string DecToHex(int64_t Value) { return HexDigits(static_cast<uint64_t>(Value), 0); }
std::string ByteToHex(uint8_t Value) { return HexDigits(Value, 2); }
std::string WordToHex(uint16_t Value) { return HexDigits(Value, 4); }
std::string LongWordToHex(uint32_t Value) { return HexDigits(Value, 8); }

int64_t HexToDec(std::string_view Text) { return static_cast<int64_t>(HexValue(Text)); }
uint8_t HexToByte(std::string_view Text) { return static_cast<uint8_t>(HexValue(Text)); }
uint16_t HexToWord(std::string_view Text) { return static_cast<uint16_t>(HexValue(Text)); }
uint32_t HexToLongWord(std::string_view Text) { return static_cast<uint32_t>(HexValue(Text)); }

int32_t StrToAddr(std::string_view Text) {
  uint32_t address = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t stop = Text.find('.', start);
    if (stop == std::string_view::npos && part < 3) return 0;  // fewer than four parts
    const std::string_view digits =
        Text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    int64_t value = 0;
    if (digits.empty() || !TryStrToInt(digits, value) || value < 0 || value > 255) return 0;
    address |= static_cast<uint32_t>(value) << (8 * part);
    start = stop + 1;
  }
  return static_cast<int32_t>(address);
}

std::string AddrToStr(int32_t Value) {
  const uint32_t address = static_cast<uint32_t>(Value);
  std::string text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) text += '.';
    text += IntToStr((address >> (8 * part)) & 0xFF);
  }
  return text;
}

// --- File names and directories ---

std::string ExtractFileExt(std::string_view Name) {
  // Scans backwards and stops at a separator, so a dot in a folder name is not taken for an
  // extension: "a.b/c" has none, and "x.tar.gz" gives ".gz".
  for (size_t i = Name.size(); i > 0; --i) {
    if (Name[i - 1] == '.') return std::string(Name.substr(i - 1));
    if (IsPathSeparator(Name[i - 1])) break;
  }
  return std::string();
}

std::string ExtractFileName(std::string_view Name) {
  for (size_t i = Name.size(); i > 0; --i) {
    if (IsPathSeparator(Name[i - 1])) return std::string(Name.substr(i));
  }
  return std::string(Name);
}

// The separator stays at the end of the path, so this result followed by that of ExtractFileName
// gives Name again.
std::string ExtractFilePath(std::string_view Name) {
  for (size_t i = Name.size(); i > 0; --i) {
    if (IsPathSeparator(Name[i - 1])) return std::string(Name.substr(0, i));
  }
  return std::string();
}

// Extension brings its own dot: "song.mid" with ".wav" gives "song.wav". An empty one strips the
// old extension, and a name without any gets Extension appended.
std::string ChangeFileExt(std::string_view Name, std::string_view Extension) {
  for (size_t i = Name.size(); i > 0; --i) {
    if (Name[i - 1] == '.') return std::string(Name.substr(0, i - 1)).append(Extension);
    if (IsPathSeparator(Name[i - 1])) break;
  }
  return std::string(Name).append(Extension);
}

bool FileExists(const std::string& Name) {
  Platform::TUntypedFile file;
  // Existence is judged by opening for reading, so a file that is there but cannot be opened
  // counts as missing.
  return file.OpenRead(Name);
}

// Defined here, where DirectorySearch.h is included, since destroying the owned FindHandle needs
// the complete type.
TSearchRec::TSearchRec() = default;
TSearchRec::~TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&&) noexcept = default;

int32_t FindFirst(const std::string& Mask, int32_t Attr, TSearchRec& F) {
  // Drops a search still open in F, so one record can be used for several searches in turn.
  FindClose(F);
  // The folder is the mask up to its last slash: on this system only the slash separates.
  const size_t slash = Mask.rfind('/');
  // The slash is kept so that a mask like "/x" searches "/" and not an empty folder name.
  const std::string folder = slash == std::string::npos ? "." : Mask.substr(0, slash + 1);
  F.Pattern = slash == std::string::npos ? Mask : Mask.substr(slash + 1);
  if (F.Pattern == "*.*") F.Pattern = "*";  // the customary mask for "every name"
  // Attr widens the search: each of these kinds is left out unless asked for. Read-only is not
  // among them, so read-only files are reported regardless of Attr.
  F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeId | faDirectory);
  F.FindHandle = std::make_unique<Platform::TDirectorySearch>();
  const int error = F.FindHandle->Open(folder);
  if (error != 0) {
    // With the handle gone, a later FindNext on F returns EBADF.
    F.FindHandle.reset();
    return error;
  }
  // When nothing matches, this returns ENOENT but the handle stays in F until FindClose, another
  // FindFirst or the end of F.
  return FindNext(F);
}

int32_t FindNext(TSearchRec& F) {
  if (F.FindHandle == nullptr) return EBADF;
  Platform::TDirectoryEntry entry;
  while (F.FindHandle->Next(entry)) {
    if (!MatchPattern(entry.Name, F.Pattern)) continue;
    int32_t attr = 0;
    if (entry.IsDirectory) attr |= faDirectory;
    if (!entry.IsDirectory && !entry.IsRegular) attr |= faSysFile;
    if (!entry.OwnerWritable) attr |= faReadOnly;
    // "." and ".." count as plain directories, not hidden ones; other names with a leading dot are
    // hidden.
    if (entry.Name.size() > 1 && entry.Name[0] == '.' && entry.Name != "..") attr |= faHidden;
    if ((attr & F.ExcludeAttr) != 0) continue;
    // The name is moved out only after the tests above have read it. F's result fields change only
    // on a match, so they keep the last entry when the search ends.
    F.Name = std::move(entry.Name);
    F.Attr = attr;
    F.Size = entry.Size;
    F.Time = entry.ModificationTime;
    return 0;
  }
  return ENOENT;
}

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }

// --- Memory, numbers and byte order ---

void FastFillChar(void* Dest, int64_t Count, uint8_t Value) {
  if (Count > 0) std::memset(Dest, Value, static_cast<size_t>(Count));
}

bool AreBytesEqual(const void* A, const void* B, int64_t Count) {
  // A Count of 0 or less compares as equal without reading either pointer.
  return Count <= 0 || std::memcmp(A, B, static_cast<size_t>(Count)) == 0;
}

int32_t GetNoteDuration(int32_t Shift, int32_t Base, int32_t Dots) {
  // 32-bit arithmetic as the shift and adds of the original width: the shift count is taken
  // modulo 32 and sums wrap around.
  uint32_t duration = static_cast<uint32_t>(Base) << (static_cast<uint32_t>(Shift) & 31);
  // Each dot adds half of what was added before. Base 48 with Shift 1 gives 96; two dots add 48
  // and 24, making 168. The loop also stops once the addend reaches 0, so a huge Dots costs
  // little.
  int32_t addend = static_cast<int32_t>(duration) / 2;
  for (int32_t dot = 0; dot < Dots && addend != 0; ++dot) {
    duration += static_cast<uint32_t>(addend);
    addend /= 2;
  }
  return static_cast<int32_t>(duration);
}

int32_t GCD(int32_t A, int32_t B) {
  // A zero argument gives 1 rather than the other number, so the result can be used as a divisor.
  if (A == 0 || B == 0) return 1;
  // Euclid's remainders give what repeated subtraction gives, without its run time on far-apart
  // values; taking magnitudes keeps negative arguments from looping forever.
  uint64_t a = static_cast<uint64_t>(A < 0 ? -static_cast<int64_t>(A) : A);
  // Widened before negating, because the magnitude of the smallest int32_t does not fit in 32
  // bits.
  uint64_t b = static_cast<uint64_t>(B < 0 ? -static_cast<int64_t>(B) : B);
  // For 12 and 18 the pairs run (18, 12), (12, 6), (6, 0), giving 6; a smaller first number just
  // costs one extra round.
  while (b != 0) {
    const uint64_t rest = a % b;
    a = b;
    b = rest;
  }
  return static_cast<int32_t>(a);
}

float FAbs(float Value) { return std::fabs(Value); }

uint16_t Swap16(uint16_t Value) { return __builtin_bswap16(Value); }
uint32_t Swap32(uint32_t Value) { return __builtin_bswap32(Value); }

// Serves both directions, native to big-endian and back, since swapping twice restores the value.
// The byte order is settled at compile time.
uint16_t SwapWordBigEndian(uint16_t Value) {
  if constexpr (std::endian::native == std::endian::little) return Swap16(Value);
  return Value;
}

uint32_t SwapDWordBigEndian(uint32_t Value) {
  if constexpr (std::endian::native == std::endian::little) return Swap32(Value);
  return Value;
}

uint16_t SwapWordLittleEndian(uint16_t Value) {
  if constexpr (std::endian::native == std::endian::big) return Swap16(Value);
  return Value;
}

uint32_t SwapDWordLittleEndian(uint32_t Value) {
  if constexpr (std::endian::native == std::endian::big) return Swap32(Value);
  return Value;
}

// Converts in place. Copying through a local with memcpy lets Data point at any alignment, such as
// a field inside a file image. On a little-endian machine the bytes 12 34 (hex) become 34 12,
// which then load as 0x1234.
void SwapBigEndianData16(void* Data) {
  uint16_t value;
  std::memcpy(&value, Data, sizeof value);
  value = SwapWordBigEndian(value);
  std::memcpy(Data, &value, sizeof value);
}

void SwapBigEndianData32(void* Data) {
  uint32_t value;
  std::memcpy(&value, Data, sizeof value);
  value = SwapDWordBigEndian(value);
  std::memcpy(Data, &value, sizeof value);
}

// Changes nothing on a little-endian machine; the bytes are reversed only on a big-endian one.
void SwapLittleEndianData16(void* Data) {
  uint16_t value;
  std::memcpy(&value, Data, sizeof value);
  value = SwapWordLittleEndian(value);
  std::memcpy(Data, &value, sizeof value);
}

void SwapLittleEndianData32(void* Data) {
  uint32_t value;
  std::memcpy(&value, Data, sizeof value);
  value = SwapDWordLittleEndian(value);
  std::memcpy(Data, &value, sizeof value);
}

}  // namespace KavoUtils
