#pragma once
// The settings file reader and writer: the whole file as lines in memory, lookups by scanning
// them, edits in place, and the whole file written back. Lines it does not write are never
// reordered, merged or reformatted.
//
// Syntax: a section header is a line that, trimmed, starts with "[" and ends with "]"; it is found
// by name only when the line is exactly "[name]" (letter case ignored). A key line of a section
// holds "="; its name is the trimmed text before the first "=", its value the trimmed rest; names
// are compared with letter case. The first of repeated sections or keys counts. Lines end in
// CR LF, LF or CR when read and in LF when written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Internal/State/GlobalStrings.h"

class TINI {
public:
  // Loads the file when it exists.
  explicit TINI(std::string FileName);
  // Saves (even after reads only, so the file exists afterwards); errors are not reported here.
  ~TINI();
  TINI(const TINI&) = delete;
  TINI& operator=(const TINI&) = delete;

  // Replaces the lines by the file's. An absent file gives no lines and true. A file that exists
  // but cannot be read gives false, and this object then never writes over it.
  bool LoadFromFile();
  // Writes all lines through a temporary file renamed over the old one, so a failed save leaves
  // the old file whole; false then. Nothing is written when the file already holds exactly these
  // bytes. An empty file name does nothing (true).
  bool SaveToFile();

  std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const;
  int32_t ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const;
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;
  // "R, G, B": three numbers separated by commas (a run of commas is one separator, blanks around
  // a number do not count, text after the third is not read); each gives its low byte. Default
  // when the key is missing or one of the three is not a number.
  GlobalData::TColor ReadColor(std::string_view Section, std::string_view Key, GlobalData::TColor Default) const;
  bool IsValueExist(std::string_view Section, std::string_view Key) const;
  // Names of the section's key lines (empty names skipped).
  void ReadSection(std::string_view Section, std::vector<std::string>& Strings) const;
  // The names of all section headers in file order.
  void ReadSections(std::vector<std::string>& Strings) const;
  // "name=value" of every key line of the section.
  void ReadSectionValues(std::string_view Section, std::vector<std::string>& Strings) const;

  // Sets the key and saves. A missing section is appended (after an empty line when the file is
  // not empty); a missing key goes after the section's last line but above a blank line that
  // separates it from the next section. Line breaks inside the texts become blanks, so that a
  // value can never add lines of its own. The result is that of the save.
  bool WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  bool WriteInteger(std::string_view Section, std::string_view Key, int32_t Value);
  bool WriteBool(std::string_view Section, std::string_view Key, bool Value);
  // Neither saves.
  void DeleteKey(std::string_view Section, std::string_view Key);
  // Removes the header and the lines up to the next header; an empty line takes the header's
  // place unless it was the first line.
  void EraseSection(std::string_view Section);

  // When cleared, writes only change the lines; the owner saves once (SaveToFile, or on
  // destruction), so that a file of many keys is written once instead of once per key.
  bool AutoSave = true;

  const std::string& GetFileName() const { return FileName; }
  const std::vector<std::string>& GetLines() const { return Lines; }

private:
  // Index of the section's header line, or -1.
  int64_t FindSection(std::string_view Section) const;
  // One past the section's last line: the next header or the end.
  size_t SectionEnd(size_t Header) const;
  // Visit(line index, name, value) for each key line of the section in order, until it answers
  // false.
  template <typename TVisit>
  void ForEachKeyLine(std::string_view Section, TVisit&& Visit) const;
  // Index of the section's first key line named Key, or -1.
  int64_t FindKey(std::string_view Section, std::string_view Key) const;
  std::string Serialise() const;

  std::string FileName;
  std::vector<std::string> Lines;
  // The bytes the file is known to hold (after a load or a save); none when unknown or absent.
  std::optional<std::string> OnDisk;
  // A file that exists but could not be read is never overwritten.
  bool MayWrite = true;
};
