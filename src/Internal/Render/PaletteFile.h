#pragma once
// Palette files: where they live, the JSON document a palette is written as, and the reader that
// takes such a document or, failing that, loose text (sixteen hexadecimal colour codes, or 48
// numbers, 6-bit values scaled to 8 bits when none exceeds 63), so that colour lists copied from
// elsewhere can be pasted in.
//
// Document: {"name": text, "range": 255, "colors": [[r, g, b], ... 16 entries]}. Reading also
// takes a bare array of entries, any positive "range" (components are scaled from 0..range to
// 0..255), entries given as "#rrggbb" / "rgb" strings, more than 16 entries (the rest ignored) and
// comments.
//
// No routine raises: parse errors, missing files, short reads and write errors answer false.
// A palette passed in may hold part of a document's colours after a failure; apply it only when
// the answer is true.

#include <cstdint>
#include <string>
#include <string_view>

#include "Internal/Render/PaletteTypes.h"

class TTarnItem;

namespace PaletteFile {

// The "palettes" folder beside the application and the one in the user's data folder, each with
// a trailing "/".
std::string PaletteDirectory();
std::string PaletteUserDirectory();
// Name with every character other than a blank, a digit or an ASCII letter replaced by "_".
std::string PaletteFileNameOf(std::string_view Name);

// Value (limited to 0..Range) scaled from 0..Range to 0..255 by Value * 255 div Range; a Range of 0
// or less counts as 255.
int32_t ScaleComponent(int64_t Value, int64_t Range);
bool IsHexDigit(char Ch);
// The digit's value; 0 for any other character.
int32_t HexDigitValue(char Ch);
// "#" and two upper-case hexadecimal digits for each of red, green and blue.
std::string ColorToHexString(const TPaletteRGB& Color);
// Three or six hexadecimal digits (three give digit x 17 each), after trimming blanks and control
// characters and dropping a leading "#". Color is 0, 0, 0 on failure.
bool HexStringToColor(std::string_view Text, TPaletteRGB& Color);

// The palette document; Formatted chooses indented (files) or compact (clipboard) text.
std::string PaletteToText(const TPalette& Palette, std::string_view Name, bool Formatted);
// One colour entry of a document: an array of at least three numbers, scaled from 0..Range, or a
// colour string. Color is 0, 0, 0 on failure.
bool ColorFromJSONItem(const TTarnItem* Item, int64_t Range, TPaletteRGB& Color);
// A palette document. Entries are stored one by one; the first that fails ends the call.
bool PaletteFromJSON(const std::string& Text, TPalette& Palette, std::string& Name);
// The loose text form; the palette is changed only on success.
bool PaletteFromLooseText(std::string_view Text, TPalette& Palette);
// Name := empty, Palette := all zero, then a document, else loose text.
bool PaletteFromText(const std::string& Text, TPalette& Palette, std::string& Name);
// Reads a file with PaletteFromText; without a name inside, Name is the file's name without folder
// and extension.
bool LoadPaletteFromFile(const std::string& FileName, TPalette& Palette, std::string& Name);
// Writes the formatted document, creating missing folders. An existing file is replaced only when
// the whole new one was written.
bool SavePaletteToFile(const std::string& FileName, const TPalette& Palette, std::string_view Name);

}  // namespace PaletteFile
