#pragma once
// Associating the song files with the program on a Linux desktop, as xdg-mime does: a desktop
// entry "kavotracker.desktop" in the user's "applications" folder, the song types in the shared
// MIME database ("mime/packages/kavotracker.xml"), and the program as the default application of
// each type ("applications/mimeapps.list"). All of them under the user's XDG data folder
// ($XDG_DATA_HOME, else ~/.local/share); nothing outside it is touched.

#include <string>
#include <vector>

namespace RegExt {

struct TSongFileType {
  std::string MimeType;
  std::string Comment;
  std::vector<std::string> Extensions;  // without the dot, lower case
};
// The song types the program opens, made from the format table: one type a reader ("audio/x-"
// and its first extension, or the type the desktop knows the format by), rows of one type
// together; then the zipped forms of the formats the program writes.
const std::vector<TSongFileType>& SongFileTypes();

// The user's XDG data folder ending in "/"; empty when neither XDG_DATA_HOME nor HOME is set.
std::string UserDataHome();
// Writes the three files under DataHome for the program at Program (the executable's path). Lines
// of mimeapps.list that name other types or programs stay. False with the reason in Why when a
// file cannot be written (the files written before it stay).
bool RegisterExtensionsIn(const std::string& DataHome, const std::string& Program, std::string& Why);
// The settings page's button: registers for this program in the user's data folder and says how
// it went (flash). True when every file was written.
bool RegisterExtensions();

}  // namespace RegExt
