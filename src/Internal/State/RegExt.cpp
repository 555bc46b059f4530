/*
 * Registers the program as the desktop's handler for song files by generating three text files and
 * writing them under the XDG data folder. SongFileTypes derives one table from the format rows,
 * and the desktop entry, the MIME package and the default applications are all built from it, so
 * their type names agree. RegisterExtensions finds the data folder and the running executable,
 * passes both to RegisterExtensionsIn, then rebuilds the desktop's databases. The first write that
 * fails ends the sequence, and its reason travels back through Why to the flash message.
 */
#include "Internal/State/RegExt.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Engine/Formats/FormatTable.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Platform/Shell.h"

namespace RegExt {

namespace {

constexpr char DesktopFileName[] = "kavotracker.desktop";
constexpr char DefaultSection[] = "[Default Applications]";

// Goes over the input once and appends to a separate string, so the ampersand of an entity just
// written is not escaped again.
std::string XMLEscaped(const std::string& Text) {
  std::string out;
  for (const char c : Text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// A desktop entry's Exec line quotes a path with blanks or specials; "%f" is one file to open.
std::string ExecQuoted(const std::string& Path) {
  // A path with none of these characters is returned bare. A percent sign is on the list because
  // it starts a field code in an Exec line.
  if (Path.find_first_of(" \t\"'\\$`%") == std::string::npos) return Path;
  std::string out = "\"";
  for (const char c : Path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // Doubling makes a literal percent: a folder named "50% mix" is written as "50%% mix", while
    // the "%f" that DesktopEntry appends later stays a field code.
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

bool WriteText(const std::string& FileName, const std::string& Text, std::string& Why) {
  std::error_code error;
  // Folders that already exist are no error here, so registering again passes this step.
  std::filesystem::create_directories(std::filesystem::path(FileName).parent_path(), error);
  if (error) {
    Why = std::filesystem::path(FileName).parent_path().string() + ": " + error.message();
    return false;
  }
  std::string reason;
  // The count written is compared with the text's length, so a short write counts as a failed
  // save.
  if (SaveFileReplacing(FileName, [&Text](TKavoStream& Out) { return Out.WriteString(Text) == int32_t(Text.size()); },
                        &reason))
    return true;
  Why = FileName + ": " + reason;
  return false;
}

// A missing file gives empty text, from which MimeAppsList builds a new file holding just the
// defaults section.
std::string ReadText(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string DesktopEntry(const std::string& Program) {
  std::string types;
  // Each type is followed by a semicolon, the last one too, as desktop entry lists are written.
  for (const TSongFileType& type : SongFileTypes()) types += type.MimeType + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=KavoTracker\n"
         "GenericName=Music Tracker\n"
         "Comment=Compose, play and convert tracker songs\n"
         "Exec=" + ExecQuoted(Program) + " %f\n"
         "Terminal=false\n"
         "Categories=AudioVideo;Audio;Midi;Sequencer;\n"
         "MimeType=" + types + "\n";
}

std::string MimePackage() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const TSongFileType& type : SongFileTypes()) {
    xml += "  <mime-type type=\"" + XMLEscaped(type.MimeType) + "\">\n";
    xml += "    <comment>" + XMLEscaped(type.Comment) + "</comment>\n";
    for (const std::string& extension : type.Extensions) xml += "    <glob pattern=\"*." + XMLEscaped(extension) + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  return xml + "</mime-info>\n";
}

// mimeapps.list with this program as the default of every song type: its other lines stay, the
// song types' old defaults in "[Default Applications]" are replaced.
std::string MimeAppsList(const std::string& Old) {
  // Works line by line. With "[Default Applications]", "audio/midi=other.desktop" and
  // "text/plain=edit.desktop" as input, the header stays, this program's lines follow it, the
  // audio/midi line is dropped and the text/plain line is kept.
  std::vector<std::string> lines;
  std::istringstream in(Old);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Just the trimmed part before the first "=" is compared, so blanks around the key do not
  // matter; a line without "=" is no song type and stays.
  const auto isSongType = [](const std::string& Line) {
    const size_t equals = Line.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = KavoUtils::Trim(Line.substr(0, equals));
    for (const TSongFileType& type : SongFileTypes())
      if (key == type.MimeType) return true;
    return false;
  };
  std::vector<std::string> out;
  bool inDefaults = false, placed = false;
  std::vector<std::string> ours;
  for (const TSongFileType& type : SongFileTypes()) ours.push_back(type.MimeType + "=" + DesktopFileName);
  for (const std::string& line : lines) {
    const std::string trimmed = KavoUtils::Trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') {
      // Each header sets this anew, so song types listed under other sections, such as added
      // associations, are left alone.
      inDefaults = trimmed == DefaultSection;
      out.push_back(line);
      // Should the section occur twice, the new lines go into the first one, yet old song defaults
      // are dropped from both.
      if (inDefaults && !placed) {
        out.insert(out.end(), ours.begin(), ours.end());
        placed = true;
      }
      continue;
    }
    if (inDefaults && isSongType(line)) continue;
    out.push_back(line);
  }
  if (!placed) {
    // Puts a blank line before the new section unless the text is empty or already ends in one.
    if (!out.empty() && !KavoUtils::Trim(out.back()).empty()) out.push_back("");
    out.push_back(DefaultSection);
    out.insert(out.end(), ours.begin(), ours.end());
  }
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

// Empty PATH elements are skipped, and an unset PATH finds nothing. The error argument keeps an
// unreadable folder from throwing.
bool OnPath(const std::string& Program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::error_code error;
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && std::filesystem::exists(folder + "/" + Program, error)) return true;
  return false;
}

}  // namespace

const std::vector<TSongFileType>& SongFileTypes() {
  // Built once, on the first call; later calls return the same vector, so references to it stay
  // good until the program ends.
  static const std::vector<TSongFileType> types = [] {
    // The types the desktop already knows these formats by.
    static constexpr std::pair<std::string_view, const char*> known[] = {
        {"mid", "audio/midi"}, {"rmi", "audio/midi"}, {"qxt", "application/x-kavotracker-song"}};
    std::vector<TSongFileType> out;
    for (const TFormatRow& row : FormatTable()) {
      // Formats that can't be read are left out, and so are rows without extensions, since the
      // first extension names the type below.
      if (row.Reader == nullptr || row.Extensions.empty()) continue;
      const std::vector<std::string> extensions = SplitExtensions(row.Extensions);
      std::string mime = "audio/x-" + extensions.front();
      for (const auto& [extension, name] : known)
        if (extension == extensions.front()) mime = name;
      // Rows that arrive at the same MIME name share one entry: one starting with "mid" and one
      // starting with "rmi" both land in audio/midi, which keeps the comment of the row that came
      // first.
      auto type = std::ranges::find(out, mime, &TSongFileType::MimeType);
      if (type == out.end())
        type = out.insert(out.end(), {mime, std::string(row.TrackerName ? row.TrackerName : row.Format) + " song", {}});
      for (const std::string& extension : extensions)
        if (std::ranges::find(type->Extensions, extension) == type->Extensions.end()) type->Extensions.push_back(extension);
    }
    // A glob belongs to one type: a name two readers share stays with the first.
    for (size_t t = 1; t < out.size(); ++t)
      std::erase_if(out[t].Extensions, [&](const std::string& extension) {
        // Looks at earlier types alone, whose lists are already reduced at this point, so exactly
        // one type keeps a shared extension.
        return std::any_of(out.begin(), out.begin() + std::ptrdiff_t(t), [&](const TSongFileType& before) {
          return std::ranges::find(before.Extensions, extension) != before.Extensions.end();
        });
      });
    // A type that lost all its extensions above would have no glob to match a file by.
    std::erase_if(out, [](const TSongFileType& type) { return type.Extensions.empty(); });
    // The zipped modules the program writes under names of their own.
    TSongFileType zipped{"application/x-kavotracker-zipped-module", "Zipped tracker module", {}};
    for (const TFormatRow* row : WrittenFormatRows())
      if (!row->Zipped.empty()) zipped.Extensions.emplace_back(row->Zipped);
    out.push_back(std::move(zipped));
    return out;
  }();
  return types;
}

std::string UserDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG base-directory rules count only an absolute XDG_DATA_HOME; a relative one is ignored.
  if (xdg != nullptr && xdg[0] == '/') return Globals::CorrectFilePath(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) return {};
  // Relies on CorrectFilePath ending the folder in a slash, as do the joins in
  // RegisterExtensionsIn.
  return Globals::CorrectFilePath(home) + ".local/share/";
}

// The defaults are written last, so they name a desktop entry and types that are already on the
// disk.
bool RegisterExtensionsIn(const std::string& DataHome, const std::string& Program, std::string& Why) {
  const std::string home = Globals::CorrectFilePath(DataHome);
  const std::string mimeApps = home + "applications/mimeapps.list";
  if (!WriteText(home + "applications/" + DesktopFileName, DesktopEntry(Program), Why)) return false;
  if (!WriteText(home + "mime/packages/kavotracker.xml", MimePackage(), Why)) return false;
  if (!WriteText(mimeApps, MimeAppsList(ReadText(mimeApps)), Why)) return false;
  return true;
}

bool RegisterExtensions() {
  const std::string home = UserDataHome();
  if (home.empty()) {
    Globals::ShowFlash("File types not registered: neither XDG_DATA_HOME nor HOME is set", 2000);
    return false;
  }
  std::error_code error;
  // On Linux this link points to the running executable. With the error argument a failed read
  // gives an empty path instead of an exception, which the check below reports.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  std::string why;
  if (program.empty() || !RegisterExtensionsIn(home, program, why)) {
    Globals::ShowFlash("File types not registered: " + (program.empty() ? std::string("program not found") : why), 2000);
    return false;
  }
  // The desktop reads the types from the compiled databases; where the tools are, they are rebuilt.
  if (OnPath("update-mime-database")) Platform::RunProgram("update-mime-database", "\"" + home + "mime\"");
  // A tool that is not installed is passed over and the result stays true, because the files
  // themselves are written.
  if (OnPath("update-desktop-database"))
    Platform::RunProgram("update-desktop-database", "\"" + home + "applications\"");
  Globals::ShowFlash("Song files now open in KavoTracker", 2000);
  return true;
}

}  // namespace RegExt
