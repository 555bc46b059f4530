/*
 * Converts 16-colour palettes to and from text and files. Loading reads the whole file and hands
 * it to PaletteFromText, which tries a JSON document first and falls back to a loose scan for
 * colour codes or plain numbers. Both routes end in HexStringToColor or ScaleComponent, which
 * bring components to 0..255. Saving builds the complete document in memory before the target file
 * is touched. Parsing may leave a partly filled palette behind, so callers must look at the result
 * first.
 */
#include "Internal/Render/PaletteFile.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/EngineUtils.h"
#include "Internal/State/GlobalFiles.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Tarn.h"

namespace PaletteFile {

namespace {

constexpr int32_t PaletteSize = int32_t(std::tuple_size_v<TPalette>);
constexpr int64_t FullRange = 255;
// Numbers of the loose text form at most this are 6-bit values.
constexpr int64_t SixBitRange = 63;
// Digit runs of the loose text form stop growing here: any larger value is as good as 255.
constexpr int64_t LooseNumberCap = 1000000;

}  // namespace

std::string PaletteDirectory() { return Globals::CorrectFilePath(EngineUtils::ApplicationDirectory() + "palettes"); }

std::string PaletteUserDirectory() {
  return Globals::CorrectFilePath(EngineUtils::EngineWritableDataPath() + "palettes");
}

// Works on bytes, so a two-byte UTF-8 letter becomes two underscores. Different names can give the
// same result, as "A/B" and "A:B" both become "A_B", and an empty name stays empty.
std::string PaletteFileNameOf(std::string_view Name) {
  std::string result(Name);
  for (char& c : result) {
    const bool keep = c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!keep) c = '_';
  }
  return result;
}

// The range is settled before the value is limited, because the upper limit depends on it. The
// division rounds down: 31 of 63 gives 7905 / 63, which is 125, and 63 of 63 gives exactly 255.
int32_t ScaleComponent(int64_t Value, int64_t Range) {
  if (Range <= 0) Range = FullRange;
  if (Value < 0) Value = 0;
  if (Value > Range) Value = Range;
  if (Range == FullRange) return int32_t(Value);
  // Value <= Range, so the quotient fits; the product may not fit in 64 bits.
  return int32_t(__int128(Value) * FullRange / Range);
}

bool IsHexDigit(char Ch) { return (Ch >= '0' && Ch <= '9') || (Ch >= 'A' && Ch <= 'F') || (Ch >= 'a' && Ch <= 'f'); }

int32_t HexDigitValue(char Ch) {
  if (Ch >= '0' && Ch <= '9') return Ch - '0';
  if (Ch >= 'A' && Ch <= 'F') return Ch - 'A' + 10;
  if (Ch >= 'a' && Ch <= 'f') return Ch - 'a' + 10;
  // A 0 here cannot be told from the digit 0, so HexStringToColor checks all characters with
  // IsHexDigit before it converts any.
  return 0;
}

std::string ColorToHexString(const TPaletteRGB& Color) {
  return "#" + EngineFunctions::Hex2C(Color.R) + EngineFunctions::Hex2C(Color.G) + EngineFunctions::Hex2C(Color.B);
}

bool HexStringToColor(std::string_view Text, TPaletteRGB& Color) {
  Color = TPaletteRGB{};
  const std::string trimmed = KavoUtils::Trim(Text);
  // Text now views the local copy, which lives until the function returns; assigning the result of
  // Trim directly would leave the view dangling.
  Text = trimmed;
  if (!Text.empty() && Text.front() == '#') Text.remove_prefix(1);
  for (const char c : Text)
    if (!IsHexDigit(c)) return false;
  if (Text.size() == 3) {
    // Multiplying by 17 doubles the digit, as in CSS short colours: "#f80" gives 255, 136, 0, the
    // same as "#ff8800".
    Color = {uint8_t(HexDigitValue(Text[0]) * 17), uint8_t(HexDigitValue(Text[1]) * 17),
             uint8_t(HexDigitValue(Text[2]) * 17)};
    return true;
  }
  if (Text.size() == 6) {
    auto pair = [&](size_t i) { return uint8_t(HexDigitValue(Text[i]) * 16 + HexDigitValue(Text[i + 1])); };
    Color = {pair(0), pair(2), pair(4)};
    return true;
  }
  return false;
}

std::string PaletteToText(const TPalette& Palette, std::string_view Name, bool Formatted) {
  TTarnItemObject root;
  // Names are the program's byte strings, typed as ASCII; they go into the document as they are.
  root.Add("name", std::make_unique<TTarnItemString>(std::string(Name)));
  // Components are written unscaled with a range of 255, so reading the document back takes the
  // shortcut in ScaleComponent and returns the same bytes.
  root.Add("range", std::make_unique<TTarnItemNumber>(double(FullRange)));
  auto colors = std::make_unique<TTarnItemArray>();
  for (const TPaletteRGB& c : Palette) {
    auto entry = std::make_unique<TTarnItemArray>();
    for (const uint8_t component : {c.R, c.G, c.B}) entry->Add(std::make_unique<TTarnItemNumber>(double(component)));
    // The parent array takes ownership of the finished entry, and the root object later takes the
    // colour array, so the whole tree is released with root.
    colors->Add(std::move(entry));
  }
  root.Add("colors", std::move(colors));
  return TTarn::Stringify(&root, Formatted);
}

bool ColorFromJSONItem(const TTarnItem* Item, int64_t Range, TPaletteRGB& Color) {
  Color = TPaletteRGB{};
  if (!Item) return false;
  if (Item->ItemType() == TTarnItemType::Array_) {
    const auto* list = static_cast<const TTarnItemArray*>(Item);
    // Entries beyond the third, such as an alpha value, are ignored. The cast above relies on the
    // item type having been checked.
    if (list->Count() <= 2) return false;
    auto component = [&](int32_t j) { return uint8_t(ScaleComponent(TTarn::GetInt64(list->GetValue(j), 0), Range)); };
    Color = {component(0), component(1), component(2)};
    return true;
  }
  if (Item->ItemType() == TTarnItemType::String_)
    return HexStringToColor(static_cast<const TTarnItemString*>(Item)->Value, Color);
  return false;
}

bool PaletteFromJSON(const std::string& Text, TPalette& Palette, std::string& Name) {
  Name.clear();
  std::unique_ptr<TTarnItem> root;
  try {
    root = TTarn::Parse(Text, ModeFlag(Comments), TTarnEncoding::AutomaticDetection);
  } catch (const std::exception&) {
    return false;
  }
  if (!root) return false;
  // Borrowed from the tree that root owns, so it is valid only while root lives. It stays null
  // when an object has no "colors" array, which the count check below turns into a failure.
  const TTarnItemArray* list = nullptr;
  int64_t range = FullRange;
  if (root->ItemType() == TTarnItemType::Object_) {
    const auto* object = static_cast<const TTarnItemObject*>(root.get());
    Name = KavoUtils::Trim(TTarn::GetString(object->GetProperty("name"), ""));
    range = TTarn::GetInt64(object->GetProperty("range"), FullRange);
    const TTarnItem* colors = object->GetProperty("colors");
    if (colors && colors->ItemType() == TTarnItemType::Array_) list = static_cast<const TTarnItemArray*>(colors);
  } else if (root->ItemType() == TTarnItemType::Array_) {
    list = static_cast<const TTarnItemArray*>(root.get());
  } else {
    return false;
  }
  if (!list || list->Count() < PaletteSize) return false;
  for (int32_t j = 0; j < PaletteSize; ++j) {
    TPaletteRGB color;
    if (!ColorFromJSONItem(list->GetValue(j), range, color)) return false;
    // Written straight into the caller's palette, so a bad entry 5 leaves entries 0 to 4 already
    // replaced.
    Palette[size_t(j)] = color;
  }
  return true;
}

// Makes two passes over the same text: first for sixteen colour codes, then, if fewer turn up, for
// 48 decimal numbers. Both passes stop once they have enough, so trailing text does no harm.
bool PaletteFromLooseText(std::string_view Text, TPalette& Palette) {
  std::vector<TPaletteRGB> colors;
  for (size_t i = 0; i < Text.size() && colors.size() < size_t(PaletteSize);) {
    if (Text[i] != '#' && !IsHexDigit(Text[i])) {
      ++i;
      continue;
    }
    // The run starts at "#" or a hexadecimal digit, so at least one character is consumed and the
    // loop always advances.
    const size_t start = i;
    const bool hash = Text[i] == '#';
    if (hash) ++i;
    while (i < Text.size() && IsHexDigit(Text[i])) ++i;
    const std::string_view token = Text.substr(start, i - start);
    TPaletteRGB color;
    // Without "#" only runs of exactly six digits count; otherwise a number such as 255 or a word
    // such as "add" would be taken for a short colour code.
    if ((hash || token.size() == 6) && HexStringToColor(token, color)) colors.push_back(color);
  }
  if (colors.size() == size_t(PaletteSize)) {
    std::copy(colors.begin(), colors.end(), Palette.begin());
    return true;
  }

  std::vector<int64_t> numbers;
  constexpr size_t count = size_t(PaletteSize) * 3;
  for (size_t i = 0; i < Text.size() && numbers.size() < count;) {
    // Everything but a digit is a separator, signs and points included: "-5" reads as 5, and "1.5"
    // as the two numbers 1 and 5.
    if (Text[i] < '0' || Text[i] > '9') {
      ++i;
      continue;
    }
    // Capping after each digit keeps the next multiplication small, at most 10000009, so a digit
    // run of any length cannot overflow.
    int64_t value = 0;
    for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i)
      value = std::min(value * 10 + (Text[i] - '0'), LooseNumberCap);
    numbers.push_back(value);
  }
  if (numbers.size() != count) return false;
  // The scale is chosen for the palette as a whole: with no number above 63, a 63 becomes 255, but
  // a single 64 anywhere makes all numbers 8-bit and that 63 stays 63. Larger values such as 300
  // are limited to 255.
  int64_t range = SixBitRange;
  for (const int64_t n : numbers)
    if (n > SixBitRange) range = FullRange;
  for (size_t k = 0; k < size_t(PaletteSize); ++k)
    Palette[k] = {uint8_t(ScaleComponent(numbers[3 * k], range)), uint8_t(ScaleComponent(numbers[3 * k + 1], range)),
                  uint8_t(ScaleComponent(numbers[3 * k + 2], range))};
  return true;
}

bool PaletteFromText(const std::string& Text, TPalette& Palette, std::string& Name) {
  Name.clear();
  Palette = TPalette{};
  if (PaletteFromJSON(Text, Palette, Name)) return true;
  // A document that failed late may already have supplied its name, which must not be attached to
  // colours found by the loose scan.
  Name.clear();
  return PaletteFromLooseText(Text, Palette);
}

bool LoadPaletteFromFile(const std::string& FileName, TPalette& Palette, std::string& Name) {
  Name.clear();
  Palette = TPalette{};
  if (!Globals::FileExists(FileName)) return false;
  std::string text;
  try {
    TKavoFileStream file(FileName);
    text.resize(size_t(file.Size()));
    // A short read counts as failure, so a truncated text is never parsed. The stream is closed at
    // the end of this block, before parsing begins.
    if (file.Read(text.data(), int32_t(text.size())) != int32_t(text.size())) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!PaletteFromText(text, Palette, Name)) return false;
  // Loose text and bare arrays carry no name, so the file name stands in: "Gold.json" gives
  // "Gold".
  if (Name.empty()) Name = Globals::ChangeFileExt(Globals::ExtractFileName(FileName), "");
  return true;
}

bool SavePaletteToFile(const std::string& FileName, const TPalette& Palette, std::string_view Name) {
  try {
    const std::string text = PaletteToText(Palette, Name, true);
    if (text.empty()) return false;
    const std::string folder = Globals::ExtractFilePath(FileName);
    if (!folder.empty()) {
      std::error_code error;
      // The error code overload keeps a failure from raising, and the code is not examined;
      // success is decided by the write below.
      std::filesystem::create_directories(folder, error);
    }
    // The callback answers false on a short write, so an incomplete file is reported as a failure.
    return SaveFileReplacing(FileName, [&](TKavoStream& Stream) {
      return Stream.Write(text.data(), int32_t(text.size())) == int32_t(text.size());
    });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace PaletteFile
