#pragma once
// Free routines on byte strings, file names, numbers, byte order and memory. Strings are byte
// strings without character-set handling. No routine raises: bad text gives the fallback value
// each routine names (0, an empty string).

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Platform {
class TDirectorySearch;
}

namespace KavoUtils {

// A set of 8-bit characters: the separators of Parse.
using TCharSet = std::bitset<256>;
TCharSet MakeCharSet(std::string_view characters);

// Two halves of a wider value, low half first.
struct Int64Rec {
  uint32_t Lo;
  uint32_t Hi;
};
struct LongRec {
  uint16_t Lo;
  uint16_t Hi;
};

// Upper-case hexadecimal digits; every routine that writes hexadecimal uses them.
inline constexpr char HexNumbers[] = "0123456789ABCDEF";

// --- Tokens and strings ---

// Takes the text up to the first separator off the front of Text (the separator goes too); with
// no separator all of Text is taken. SkipRepeated then drops further leading separators.
std::string Parse(std::string& Text, const TCharSet& Separators, bool SkipRepeated);
std::string Parse(std::string& Text, char Separator, bool SkipRepeated);

// Count != 0: copies exactly Count bytes and writes a terminating zero after them (Dest must hold
// Count + 1 bytes). Count == 0: copies Source up to its terminator. Returns Dest.
char* StrLCopy(char* Dest, const char* Source, size_t Count);
// StrLCopy of the text's bytes (Dest must hold Text.size() + 1 bytes).
char* StrPCopy(char* Dest, std::string_view Text);

// Remove bytes 0..32 from both ends, the start or the end.
std::string Trim(std::string_view Text);
std::string TrimLeft(std::string_view Text);
std::string TrimRight(std::string_view Text);

// ASCII letters only; every other byte stays.
std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);
char UpCase(char c);
char LoCase(char c);

// Replaces the first occurrence of Search; false when there is none, when Search is empty, and
// (doing nothing) when Search occurs inside Replacement.
bool StringReplace(std::string& Text, std::string_view Search, std::string_view Replacement);
// StringReplace until it finds nothing more; true when at least one replacement was made.
bool StringReplaceAll(std::string& Text, std::string_view Search, std::string_view Replacement);

// Wildcard match of zero-terminated texts, case-sensitive: "*" any run, "?" one character,
// "[...]" one character of a set ("^" negates, "a-z" ranges), anything else itself.
bool MatchPattern(const char* Text, const char* Pattern);
inline bool MatchPattern(const std::string& Text, const std::string& Pattern) {
  return MatchPattern(Text.c_str(), Pattern.c_str());
}

// --- Numbers and text ---

std::string IntToStr(int64_t Value);
// Optional leading blanks and sign, then decimal digits to the end; 0 for anything else.
int64_t StrToInt(std::string_view Text);
// Decimal text to double (also the Nan/+Inf/-Inf that FloatToStr writes); 0 when not a number.
double StrToFloat(std::string_view Text);
// Integral values below 2^63 in magnitude as IntToStr; others as d.ddddddddddddddddE+ddd.
std::string FloatToStr(double Value);

// Hexadecimal of the value taken as unsigned 64-bit, no leading zeros (0 gives "").
std::string DecToHex(int64_t Value);
std::string ByteToHex(uint8_t Value);
std::string WordToHex(uint16_t Value);
std::string LongWordToHex(uint32_t Value);

// Hexadecimal text, first digit most significant; characters that are no hex digit count as 0.
int64_t HexToDec(std::string_view Text);
uint8_t HexToByte(std::string_view Text);
uint16_t HexToWord(std::string_view Text);
uint32_t HexToLongWord(std::string_view Text);

// Dotted IPv4 address, first part in the low byte; 0 for anything malformed.
int32_t StrToAddr(std::string_view Text);
std::string AddrToStr(int32_t Value);

// --- File names and directories ---
// Separators are the backslash, the slash and the colon: names from other systems (inside module
// and archive files) are taken apart with the same routines.

std::string ExtractFileExt(std::string_view Name);
std::string ExtractFileName(std::string_view Name);
std::string ExtractFilePath(std::string_view Name);
std::string ChangeFileExt(std::string_view Name, std::string_view Extension);
// True when the file can be opened for reading (it is closed at once).
bool FileExists(const std::string& Name);

// Attribute bits of the directory search.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;  // the name starts with a full stop
constexpr int32_t faSysFile = 0x04; // neither a regular file nor a directory
constexpr int32_t faVolumeId = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faAnyFile = 0x3F;

struct TSearchRec {
  TSearchRec();
  ~TSearchRec();
  TSearchRec(TSearchRec&&) noexcept;
  TSearchRec& operator=(TSearchRec&&) noexcept;

  int64_t Time = 0;  // modification time, seconds since 1970-01-01 UTC
  int64_t Size = 0;
  int32_t Attr = 0;
  std::string Name;  // the entry's name, without its folder

  // Search state.
  int32_t ExcludeAttr = 0;
  std::string Pattern;
  std::unique_ptr<Platform::TDirectorySearch> FindHandle;
};

// Mask: an optional folder (up to the last slash) and a name pattern (MatchPattern; "*.*" means
// every name). Normal files are always found; directories, hidden and system entries only when
// Attr includes their bits. 0 means an entry was found and stands in F; otherwise an errno value.
int32_t FindFirst(const std::string& Mask, int32_t Attr, TSearchRec& F);
int32_t FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// --- Memory, numbers and byte order ---

void FastFillChar(void* Dest, int64_t Count, uint8_t Value);
bool AreBytesEqual(const void* A, const void* B, int64_t Count);
// Base * 2^Shift, then each dot adds half of the previous addend.
int32_t GetNoteDuration(int32_t Shift, int32_t Base, int32_t Dots);
// Greatest common divisor; 1 when either argument is 0.
int32_t GCD(int32_t A, int32_t B);
float FAbs(float Value);

uint16_t Swap16(uint16_t Value);
uint32_t Swap32(uint32_t Value);
uint16_t SwapWordBigEndian(uint16_t Value);
uint32_t SwapDWordBigEndian(uint32_t Value);
uint16_t SwapWordLittleEndian(uint16_t Value);
uint32_t SwapDWordLittleEndian(uint32_t Value);
// In place, on a field of 2 or 4 bytes.
void SwapBigEndianData16(void* Data);
void SwapBigEndianData32(void* Data);
void SwapLittleEndianData16(void* Data);
void SwapLittleEndianData32(void* Data);

}  // namespace KavoUtils
