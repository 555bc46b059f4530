/*
 * Holds a settings file as text lines and answers typed reads and writes against them.
 * Construction loads the file and destruction tries to save it. Reads of single values pass
 * through ReadString, which finds the section header, then the key line below it. Typed writes
 * pass through WriteString, which edits the lines and, unless AutoSave is off, saves at once. Two
 * members filled by the load steer each save: OnDisk lets an unchanged file be skipped, and
 * MayWrite blocks writing after a failed read.
 */
#include "Internal/State/INI.h"

#include <cerrno>
#include <exception>

#include "Platform/FileAccess.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"

namespace {

// A lone "[" fails, as its last character is not "]". An accepted line therefore has at least two
// characters after trimming, which ReadSections relies on when it cuts off both brackets.
bool IsSectionHeader(std::string_view Line) {
  const std::string trimmed = KavoUtils::Trim(Line);
  return !trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']';
}

bool SameLetters(std::string_view A, std::string_view B) {
  return A.size() == B.size() && KavoUtils::LowerCase(A) == KavoUtils::LowerCase(B);
}

// A key line's name and value, trimmed; false for a line without "=".
bool SplitKeyLine(std::string_view Line, std::string& Name, std::string& Value) {
  // Splitting at the first "=" lets a value hold more of them: "a=b=c" gives name "a" and value
  // "b=c".
  const size_t equals = Line.find('=');
  if (equals == std::string_view::npos) return false;
  Name = KavoUtils::Trim(Line.substr(0, equals));
  Value = KavoUtils::Trim(Line.substr(equals + 1));
  return true;
}

std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    lines.emplace_back(Text.substr(start, i - start));
    // CR LF counts as one break; without this skip each such line would be followed by an empty
    // one.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text ending in a break adds no empty last line, so a file with LF line ends comes back from
  // Serialise byte for byte.
  if (start < Text.size()) lines.emplace_back(Text.substr(start));
  return lines;
}

// The text on one line: a line break inside it would start a line of the file's own.
std::string OneLine(std::string_view Text) {
  std::string line(Text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

// The whole file; nullopt when it is absent (Failed false) or cannot be read (Failed true).
std::optional<std::string> ReadWholeFile(const std::string& Name, bool& Failed) {
  Failed = false;
  Platform::TUntypedFile file;
  if (!file.OpenRead(Name)) {
    const int error = file.TakeError();
    // ENOENT and ENOTDIR mean there is no such file, which is a normal first start. Other errors
    // may hide an existing file, so they count as failures.
    Failed = error != ENOENT && error != ENOTDIR;
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const int64_t got = file.BlockRead(buffer, sizeof buffer);
    // The part already read is dropped, so that a cut-off text is never taken for the whole file
    // and saved back.
    if (got < 0) {
      Failed = true;
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, size_t(got));
  }
  return text;
}

}  // namespace

TINI::TINI(std::string FileName) : FileName(std::move(FileName)) { LoadFromFile(); }

TINI::~TINI() {
  // A destructor is noexcept by default, so an exception leaving it would end the program.
  try {
    SaveToFile();
  } catch (const std::exception&) {
    // Memory ran out while saving; the file on disk is still the old one.
  }
}

bool TINI::LoadFromFile() {
  if (FileName.empty()) return true;
  bool failed = false;
  std::optional<std::string> text;
  try {
    text = ReadWholeFile(FileName, failed);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  // Decided anew at each load, so a later successful load allows writing again. After a failure
  // the previous Lines and OnDisk stay.
  MayWrite = !failed;
  if (failed) return false;
  Lines = text ? SplitLines(*text) : std::vector<std::string>();
  OnDisk = std::move(text);
  return true;
}

std::string TINI::Serialise() const {
  std::string text;
  for (const std::string& line : Lines) text.append(line).push_back('\n');
  return text;
}

bool TINI::SaveToFile() {
  if (FileName.empty()) return true;
  if (!MayWrite) return false;
  std::string text = Serialise();
  // An absent file has no OnDisk value and so never matches, which is why even an empty set of
  // lines creates it. A file with CR LF ends differs from the serialised text and is rewritten
  // without any edit.
  if (OnDisk && *OnDisk == text) return true;
  const bool saved = SaveFileReplacing(FileName, [&text](TKavoStream& out) {
    return out.WriteString(text) == int32_t(text.size());
  });
  // Updated only after success, so a failed save is tried again next time.
  if (saved) OnDisk = std::move(text);
  return saved;
}

int64_t TINI::FindSection(std::string_view Section) const {
  std::string header(1, '[');
  header.append(Section).push_back(']');
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (SameLetters(Lines[i], header)) return int64_t(i);
  }
  return -1;
}

size_t TINI::SectionEnd(size_t Header) const {
  size_t end = Header + 1;
  while (end < Lines.size() && !IsSectionHeader(Lines[end])) ++end;
  return end;
}

// The end index is taken once, so Visit must not add or remove lines. The name and value strings
// are reused for the next line; a visitor that keeps them must copy.
template <typename TVisit>
void TINI::ForEachKeyLine(std::string_view Section, TVisit&& Visit) const {
  const int64_t header = FindSection(Section);
  if (header < 0) return;
  std::string name, value;
  for (size_t i = size_t(header) + 1, end = SectionEnd(size_t(header)); i < end; ++i) {
    if (SplitKeyLine(Lines[i], name, value) && !Visit(i, name, value)) return;
  }
}

int64_t TINI::FindKey(std::string_view Section, std::string_view Key) const {
  int64_t found = -1;
  ForEachKeyLine(Section, [&](size_t Line, const std::string& Name, const std::string&) {
    if (Name == Key) found = int64_t(Line);
    return found < 0;
  });
  return found;
}

// A key with nothing after "=" gives Default, just like a missing key.
std::string TINI::ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const {
  const int64_t line = FindKey(Section, Key);
  std::string name, value;
  if (line < 0 || !SplitKeyLine(Lines[size_t(line)], name, value) || value.empty()) return std::string(Default);
  return value;
}

int32_t TINI::ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const {
  int32_t value = 0;
  return Globals::TryStrToInt(ReadString(Section, Key, ""), value) ? value : Default;
}

bool TINI::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

GlobalData::TColor TINI::ReadColor(std::string_view Section, std::string_view Key, GlobalData::TColor Default) const {
  std::string text = ReadString(Section, Key, "");
  int32_t parts[3];
  for (int32_t& part : parts) {
    if (text.empty() || !Globals::TryStrToInt(KavoUtils::Trim(GlobalData::Parsing(text, ",")), part)) return Default;
  }
  GlobalData::TColor color;
  // The cast keeps the low byte: 256 becomes 0 and -1 becomes 255. Value then packs the bytes with
  // red highest, so "255, 128, 0" gives 16744448 (0xFF8000).
  color.R = uint8_t(parts[0]);
  color.G = uint8_t(parts[1]);
  color.B = uint8_t(parts[2]);
  color.Value = uint32_t(color.R) * 65536u + uint32_t(color.G) * 256u + color.B;
  return color;
}

bool TINI::IsValueExist(std::string_view Section, std::string_view Key) const {
  return !ReadString(Section, Key, "").empty();
}

// Repeated keys are listed each time they occur, although FindKey stops at the first.
void TINI::ReadSection(std::string_view Section, std::vector<std::string>& Strings) const {
  Strings.clear();
  ForEachKeyLine(Section, [&](size_t, const std::string& Name, const std::string&) {
    if (!Name.empty()) Strings.push_back(Name);
    return true;
  });
}

void TINI::ReadSections(std::vector<std::string>& Strings) const {
  Strings.clear();
  for (const std::string& line : Lines) {
    if (!IsSectionHeader(line)) continue;
    const std::string trimmed = KavoUtils::Trim(line);
    Strings.push_back(KavoUtils::Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2)));
  }
}

void TINI::ReadSectionValues(std::string_view Section, std::vector<std::string>& Strings) const {
  Strings.clear();
  ForEachKeyLine(Section, [&](size_t, const std::string& Name, const std::string& Value) {
    Strings.push_back(Name + "=" + Value);
    return true;
  });
}

bool TINI::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  // Flattened before the lookups, so the search uses the same text that would be stored.
  const std::string section = OneLine(Section);
  const std::string key = OneLine(Key);
  const std::string line = key + "=" + OneLine(Value);
  const int64_t header = FindSection(section);
  if (header < 0) {
    if (!Lines.empty()) Lines.emplace_back();
    Lines.push_back("[" + section + "]");
    // An empty key creates just the header; in an existing section it changes no line.
    if (!key.empty()) Lines.push_back(line);
  } else if (!key.empty()) {
    const int64_t found = FindKey(section, key);
    if (found >= 0) {
      Lines[size_t(found)] = line;
    } else {
      size_t at = SectionEnd(size_t(header));
      // A blank line before the next section stays below the new key.
      if (KavoUtils::Trim(Lines[at - 1]).empty()) --at;
      Lines.insert(Lines.begin() + int64_t(at), line);
    }
  }
  return !AutoSave || SaveToFile();
}

bool TINI::WriteInteger(std::string_view Section, std::string_view Key, int32_t Value) {
  return WriteString(Section, Key, Globals::IntToStr(Value));
}

bool TINI::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
  return WriteString(Section, Key, Value ? "1" : "0");
}

// Removes the first match only; a repeated key further down the section is then the one that reads
// find.
void TINI::DeleteKey(std::string_view Section, std::string_view Key) {
  const int64_t line = FindKey(Section, Key);
  if (line >= 0) Lines.erase(Lines.begin() + line);
}

void TINI::EraseSection(std::string_view Section) {
  const int64_t header = FindSection(Section);
  if (header < 0) return;
  const size_t end = SectionEnd(size_t(header));
  Lines.erase(Lines.begin() + header, Lines.begin() + int64_t(end));
  // Erasing b from "[a]", "x=1", "[b]", "y=2", "[c]" leaves "[a]", "x=1", "", "[c]", so the
  // neighbouring sections stay apart.
  if (header > 0) Lines.insert(Lines.begin() + header, std::string());
}
