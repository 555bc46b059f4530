// The JSON reader: encoding detection, character decoding, strict JSON with optional dialect
// extensions, and the UTF-8 helpers shared with the writer.

#include <climits>

#include "Dovel.h"
#include "Tarn.h"

namespace Tarn {

namespace {

// Byte classes of the strict UTF-8 decoder.
constexpr uint8_t UTF8DFACharClasses[256] = {
    // 00-7F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 80-8F: 1, 90-9F: 2, A0-BF: 3
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // C0-C1: 4, C2-DF: 5
    4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    // E0: 6, E1-EC: 7, ED: 8, EE-EF: 7, F0: 9, F1-F3: 10, F4: 11, F5-FF: 4
    6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 7, 7, 9, 10, 10, 10, 11, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
};

constexpr uint8_t Accept = 0, Reject = 1;
// States: 0 accept/start, 1 reject, 2 one continuation left, 3 two left, 4 after E0, 5 after ED,
// 6 after F0, 7 three left (after F1-F3), 8 after F4.
constexpr uint8_t UTF8DFATransitions[9][12] = {
    {0, 1, 1, 1, 1, 2, 4, 3, 5, 6, 7, 8},  // start
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // reject
    {1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},  // 80-BF ends it
    {1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1},  // 80-BF, one more
    {1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1},  // E0: A0-BF
    {1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // ED: 80-9F
    {1, 1, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},  // F0: 90-BF
    {1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},  // F1-F3: 80-BF
    {1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // F4: 80-8F
};
// Indexed by byte class: the bits of a first byte that belong to the code point. Classes that
// cannot start a sequence hold 0, as the decoder rejects them anyway.
constexpr uint8_t FirstBytePayloadMask[12] = {0x7F, 0, 0, 0, 0, 0x1F, 0x0F, 0x0F, 0x0F, 0x07, 0x07, 0x07};

// Byte shifts of the two UTF-16 byte orders: first byte, second byte.
constexpr int UTF16Shifts[2][2] = {{0, 8}, {8, 0}};

constexpr uint32_t ReplacementCharacter = 0xFFFD;

// ASCII only, which is why ReadMember can narrow an accepted character to char without loss.
bool IsLetterDigitUnderscore(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
// Gives 0 to 15, or -1 for anything else, so callers use it both as a test and as a conversion.
int HexValue(uint32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

// Does no range check of its own; ConvertUTF16ToUTF8 replaces unpaired surrogates before calling.
// For example 0xE9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void AppendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Recursive descent over one character of lookahead: current_ holds the character under
// examination and position_ is already past it. Each Read method starts on the first character of
// its construct and leaves current_ on the first one after it. An object serves for one document,
// because position, depth and end flag are not reset. The text is not copied and must outlive the
// parser.
class TParser {
public:
  TParser(const uint8_t* text, int32_t length, TTarnModeFlags flags, TTarnEncoding encoding)
      : text_(text), length_(length), flags_(flags), encoding_(encoding) {}

  std::unique_ptr<TTarnItem> ParseDocument() {
    DetectEncoding();
    // Loads the first character; every Read method expects current_ to be filled already.
    NextChar();
    std::unique_ptr<TTarnItem> root = ReadValue(true);
    SkipWhiteSpace();
    // Anything but white space or permitted comments after the root value is an error, so "1 2" is
    // refused.
    if (!end_) Fail();
    return root;
  }

private:
  bool Has(TTarnModeFlag f) const { return (flags_ & ModeFlag(f)) != 0; }

  [[noreturn]] void Fail() const {
    // The position is 1-based and names the next undecoded byte: for the one-byte text "x" the
    // error reports 2.
    throw ETarnSyntaxError("Parser error at byte position " + std::to_string(position_), position_);
  }

  void DetectEncoding() {
    position_ = 1;
    // Byte order marks are looked for only under automatic detection. With a fixed encoding,
    // decoding starts at the first byte.
    if (encoding_ != TTarnEncoding::AutomaticDetection) return;
    const uint8_t* b = text_;
    const int32_t n = length_;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
      encoding_ = TTarnEncoding::UTF8;
      // The 1-based position of the first byte after the three-byte mark.
      position_ = 4;
    } else if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
      // Has to be tested before UTF-16LE, whose mark FF FE is also the start of FF FE 00 00.
      encoding_ = TTarnEncoding::UTF32LE;
      position_ = 5;
    } else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
      encoding_ = TTarnEncoding::UTF32BE;
      position_ = 5;
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
      encoding_ = TTarnEncoding::UTF16LE;
      position_ = 3;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
      encoding_ = TTarnEncoding::UTF16BE;
      position_ = 3;
    } else {
      // Without a mark each byte is taken as one character. UTF-8 text lacking a mark is decoded
      // as UTF-8 only if the caller asks for that encoding.
      encoding_ = TTarnEncoding::Latin1;
    }
  }

  uint32_t ReadUnit16(int32_t at) const {  // 1-based byte index
    const int order = encoding_ == TTarnEncoding::UTF16BE ? 1 : 0;
    return (uint32_t(text_[at - 1]) << UTF16Shifts[order][0]) | (uint32_t(text_[at]) << UTF16Shifts[order][1]);
  }

  void EndOfInput() {
    // Zero is only a filler here. A zero character in the text also gives current_ == 0, so end_
    // alone tells whether input is left.
    current_ = 0;
    end_ = true;
  }

  // Decodes the next character into current_.
  void NextChar() {
    if (position_ > length_) {
      EndOfInput();
      return;
    }
    const int32_t left = length_ - position_ + 1;
    switch (encoding_) {
      case TTarnEncoding::UTF8:
        current_ = GetNextUTF8Char(text_, length_, position_);
        return;
      case TTarnEncoding::UTF16LE:
      case TTarnEncoding::UTF16BE: {
        // A single leftover byte cannot form a unit and is treated as the end of the input.
        if (left < 2) {
          ++position_;
          EndOfInput();
          return;
        }
        const uint32_t unit = ReadUnit16(position_);
        position_ += 2;
        // A high surrogate takes the next unit only if two more bytes exist. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the very end falls through
        // to the replacement below.
        if (unit >= 0xD800 && unit <= 0xDBFF && length_ - position_ + 1 >= 2) {
          const uint32_t next = ReadUnit16(position_);
          if (next >= 0xDC00 && next <= 0xDFFF) {
            current_ = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            position_ += 2;
          } else {
            current_ = ReplacementCharacter;  // the other unit is read as the next character
          }
          return;
        }
        current_ = unit >= 0xD800 && unit <= 0xDFFF ? ReplacementCharacter : unit;
        return;
      }
      case TTarnEncoding::UTF32LE:
      case TTarnEncoding::UTF32BE: {
        if (left < 4) {
          ++position_;
          EndOfInput();
          return;
        }
        const uint8_t* b = text_ + position_ - 1;
        // The value is not range-checked here; inside strings AppendCodePoint replaces values that
        // are not valid characters.
        current_ = encoding_ == TTarnEncoding::UTF32LE
                       ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                       : uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
        position_ += 4;
        return;
      }
      default:
        current_ = text_[position_ - 1];
        ++position_;
        return;
    }
  }

  void SkipWhiteSpace() {
    for (;;) {
      while (!end_ && (current_ == '\t' || current_ == '\n' || current_ == '\r' || current_ == ' ')) NextChar();
      if (end_ || current_ != '/') return;
      // Without the Comments flag a slash fails wherever white space is allowed.
      if (!Has(Comments)) Fail();
      NextChar();
      if (current_ == '*' && !end_) {
        // Block comment; unclosed runs to the end of the input.
        NextChar();
        bool star = false;
        while (!end_) {
          if (star && current_ == '/') {
            NextChar();
            break;
          }
          star = current_ == '*';
          NextChar();
        }
      } else if (current_ == '/' && !end_) {
        while (!end_ && current_ != '\n' && current_ != '\r') NextChar();
      } else {
        Fail();
      }
    }
  }

  void Expect(uint32_t c) {
    if (end_ || current_ != c) Fail();
    NextChar();
  }

  // Skips leading white space, then picks the reader by the first character. Only ParseDocument
  // passes `top`, so nested objects need their braces even under ImplicitRootObject.
  std::unique_ptr<TTarnItem> ReadValue(bool top = false) {
    SkipWhiteSpace();
    if (end_) Fail();
    // The whole document is then read as a member list. The end test above still applies, so an
    // empty document fails in this mode too.
    if (top && Has(ImplicitRootObject)) return ReadObject(true);
    switch (current_) {
      case '"': return std::make_unique<TTarnItemString>(ReadString());
      case '[': return ReadArray();
      case '{': return ReadObject(false);
      case 't':
        NextChar();
        Expect('r');
        Expect('u');
        Expect('e');
        return std::make_unique<TTarnItemBoolean>(true);
      case 'f':
        NextChar();
        Expect('a');
        Expect('l');
        Expect('s');
        Expect('e');
        return std::make_unique<TTarnItemBoolean>(false);
      case 'n':
        NextChar();
        Expect('u');
        Expect('l');
        Expect('l');
        return std::make_unique<TTarnItemNull>();
      default:
        if (current_ == '-' || IsDigit(current_)) return ReadNumber();
        Fail();
    }
  }

  // Reading arrays and objects recurses through ReadValue, so this limit is what bounds the call
  // stack. Each successful exit from ReadArray and ReadObject must undo the increment, or sibling
  // containers would add up as if they were nested.
  void Enter() {
    if (++depth_ > TTarn::MaxNestingDepth) Fail();
  }

  std::unique_ptr<TTarnItem> ReadArray() {
    Enter();
    auto array = std::make_unique<TTarnItemArray>();
    NextChar();  // '['
    SkipWhiteSpace();
    for (;;) {
      if (!end_ && current_ == ']') break;
      array->Add(ReadValue());
      SkipWhiteSpace();
      if (!end_ && current_ == ',') {
        NextChar();
        SkipWhiteSpace();
        // Refuses a trailing comma, even with OptionalCommas: "[1,]" fails. A doubled comma fails
        // in ReadValue, since no value starts with one.
        if (!end_ && current_ == ']') Fail();
        continue;
      }
      // With the flag set the loop goes round without a comma, so "[1 2]" has two elements.
      // Otherwise the Expect below demands the closing bracket.
      if (!Has(OptionalCommas)) break;
    }
    Expect(']');
    --depth_;
    return array;
  }

  std::unique_ptr<TTarnItem> ReadObject(bool implicit) {
    Enter();
    auto object = std::make_unique<TTarnItemObject>();
    if (!implicit) NextChar();  // '{'
    SkipWhiteSpace();
    for (;;) {
      // An implicit object is closed by the end of the input, any other by its brace. In an
      // explicit object the end of the input reaches ReadMember, which fails.
      if (implicit ? end_ : (!end_ && current_ == '}')) break;
      ReadMember(*object);
      SkipWhiteSpace();
      if (!end_ && current_ == ',') {
        NextChar();
        SkipWhiteSpace();
        // The implicit form skips this check, so a comma after the last member of a braceless root
        // is accepted.
        if (!implicit && !end_ && current_ == '}') Fail();
        continue;
      }
      if (Has(OptionalCommas)) continue;
      // No brace is due here. If another member follows without a comma, ParseDocument finds input
      // left over and fails.
      if (implicit) {
        --depth_;
        return object;
      }
      break;
    }
    if (!implicit) Expect('}');
    --depth_;
    return object;
  }

  void ReadMember(TTarnItemObject& object) {
    std::string key;
    if (Has(UnquotedKeys) && !end_ && IsLetterDigitUnderscore(current_)) {
      while (!end_ && IsLetterDigitUnderscore(current_)) {
        key.push_back(char(current_));
        NextChar();
      }
    } else if (!end_ && current_ == '"') {
      key = ReadString();
    } else {
      Fail();
    }
    SkipWhiteSpace();
    // The flag replaces the separator instead of adding one: with EqualsForColon a colon is
    // refused.
    Expect(Has(EqualsForColon) ? '=' : ':');
    SkipWhiteSpace();
    // Duplicate keys are kept in reading order, and GetKeyIndex later finds the first of them.
    object.Add(std::move(key), ReadValue());
  }

  // Checks the grammar while collecting the characters in number_, then converts the collected
  // text in one go.
  std::unique_ptr<TTarnItem> ReadNumber() {
    std::string& s = number_;
    s.clear();
    auto take = [&]() {
      s.push_back(char(current_));
      NextChar();
    };
    if (current_ == '-') {
      take();
      if (end_ || !IsDigit(current_)) Fail();
    }
    bool hex = false;
    if (current_ == '0') {
      take();
      // The prefix counts only directly after a leading zero, with or without a minus sign.
      // Without the flag the x stays unread and the caller trips over it.
      if (Has(HexadecimalNumbers) && !end_ && (current_ == 'x' || current_ == 'X')) {
        hex = true;
        take();
        while (!end_ && HexValue(current_) >= 0) take();
      } else if (!end_ && IsDigit(current_)) {
        // No leading zeros: "0" and "0.5" pass, "01" fails.
        Fail();
      }
    } else {
      while (!end_ && IsDigit(current_)) take();
    }
    auto isFractionDigit = [&]() { return !end_ && (hex ? HexValue(current_) >= 0 : IsDigit(current_)); };
    if (!end_ && current_ == '.') {
      take();
      // At least one digit must follow the point, so "1." fails. In a hexadecimal number the
      // fraction digits are hexadecimal as well.
      if (!isFractionDigit()) Fail();
      while (isFractionDigit()) take();
    }
    // Never reached with an e from a hexadecimal number, because the digit loops take it as a
    // digit: 0x1e5 has the digits 1, e and 5 and no exponent.
    if (!end_ && (current_ == 'e' || current_ == 'E')) {
      take();
      if (!end_ && (current_ == '+' || current_ == '-')) take();
      if (end_ || !IsDigit(current_)) Fail();
      while (!end_ && IsDigit(current_)) take();
    }
    bool ok = false;
    const double value = Dovel::ConvertStringToDouble(s, Dovel::rmNearest, &ok, -1);
    if (!ok) Fail();
    return std::make_unique<TTarnItemNumber>(value);
  }

  static void AppendCodePoint(std::u16string& units, uint32_t c) {
    // Surrogate values, FFFE, FFFF and values above 10FFFF end in the replacement character.
    // Characters from 10000 up are split in two: 0x1F600 gives D83D and DE00.
    if (c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD)) {
      units.push_back(char16_t(c));
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
      units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(char16_t(ReplacementCharacter));
    }
  }

  std::string ReadString() {
    if (end_ || current_ != '"') Fail();
    NextChar();
    // One buffer for every string of the document: it keeps its capacity between strings.
    std::u16string& units = units_;
    // Sharing the buffer works because strings do not nest and the text is converted into a
    // separate result before returning.
    units.clear();
    for (;;) {
      // Tested before current_ is used, since at the end current_ is 0 and would otherwise pass
      // for a control character.
      if (end_) Fail();
      const uint32_t c = current_;
      if (c == '"') {
        NextChar();
        break;
      }
      if (c < 0x20) {
        // The flag admits every raw control character below 0x20, tabs included, not just line
        // breaks.
        if (!Has(MultilineStrings)) Fail();
        units.push_back(char16_t(c));
        NextChar();
        continue;
      }
      if (c != '\\') {
        AppendCodePoint(units, c);
        NextChar();
        continue;
      }
      NextChar();
      if (end_) Fail();
      switch (current_) {
        case '"': case '\\': case '/': units.push_back(char16_t(current_)); break;
        case 'b': units.push_back(u'\b'); break;
        case 'f': units.push_back(u'\f'); break;
        case 'n': units.push_back(u'\n'); break;
        case 'r': units.push_back(u'\r'); break;
        case 't': units.push_back(u'\t'); break;
        case 'u': {
          uint32_t unit = 0;
          for (int k = 0; k < 4; ++k) {
            NextChar();
            const int h = end_ ? -1 : HexValue(current_);
            if (h < 0) Fail();
            unit = (unit << 4) | uint32_t(h);
          }
          units.push_back(char16_t(unit));
          break;
        }
        default: Fail();
      }
      NextChar();
    }
    std::string value = ConvertUTF16ToUTF8(units);
    SkipWhiteSpace();
    return value;
  }

  const uint8_t* text_;
  int32_t length_;
  TTarnModeFlags flags_;
  TTarnEncoding encoding_;
  // 1-based index of the next byte to decode; a value above length_ means that no input is left.
  int32_t position_ = 1;
  uint32_t current_ = 0;
  bool end_ = false;
  // Number of arrays and objects currently open, checked in Enter.
  int32_t depth_ = 0;
  std::string number_;
  std::u16string units_ = std::u16string(512, u'\0');
};

}  // namespace

// Decodes one character at the 1-based index and moves the index past it. For E2 82 AC the code
// point grows from 2 to 0x82 to 0x20AC while the state goes 3, 2, 0. An index outside the text
// returns 0 and does not move.
uint32_t GetNextUTF8Char(const uint8_t* bytes, int32_t length, int32_t& index) {
  if (index < 1 || index > length) return 0;
  const int32_t start = index;
  uint8_t state = Accept;
  uint32_t codePoint = 0;
  for (int32_t i = start; i <= length; ++i) {
    const uint8_t b = bytes[i - 1];
    const uint8_t cls = UTF8DFACharClasses[b];
    codePoint = i == start ? (b & FirstBytePayloadMask[cls]) : (codePoint << 6) | (b & 0x3Fu);
    state = UTF8DFATransitions[state][cls];
    if (state == Accept) {
      index = i + 1;
      return codePoint;
    }
    if (state == Reject) break;
  }
  // Rejected or cut short: the first byte alone, read as its own value.
  index = start + 1;
  return bytes[start - 1];
}

// Joins surrogate pairs into one code point and turns unpaired halves into the replacement
// character, so the result never contains encoded surrogates.
std::string ConvertUTF16ToUTF8(const std::u16string& text) {
  std::string out;
  // One byte per unit is exact for ASCII; other text makes the string grow as needed.
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = ReplacementCharacter;
    }
    AppendUTF8(out, c);
  }
  return out;
}

}  // namespace Tarn

std::unique_ptr<TTarnItem> TTarn::Parse(const std::string& text, TTarnModeFlags flags, TTarnEncoding encoding) {
  // The parser counts in int32_t, so a longer text is refused before its size is narrowed.
  if (text.size() > size_t(INT32_MAX))
    throw ETarnSyntaxError("Parser error at byte position " + std::to_string(INT32_MAX), INT32_MAX);
  Tarn::TParser parser(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), flags, encoding);
  return parser.ParseDocument();
}

std::unique_ptr<TTarnItem> TTarn::Parse(Platform::TByteStream& stream, TTarnModeFlags flags, TTarnEncoding encoding) {
  const int64_t size = stream.Size();
  if (size > INT32_MAX) throw Platform::EInOutError("Stream read error");
  std::string text(size_t(size > 0 ? size : 0), '\0');
  if (size > 0) {
    // The whole stream is read from its start, whatever its current position, so it has to support
    // seeking.
    if (stream.Seek(0, Platform::SeekOrigin::Begin) != 0 || stream.Position() != 0)
      throw Platform::EInOutError("Stream seek error");
    if (stream.Read(text.data(), size) != size) throw Platform::EInOutError("Stream read error");
  }
  // An empty stream arrives here as empty text, which the parser rejects with a syntax error.
  return Parse(text, flags, encoding);
}
