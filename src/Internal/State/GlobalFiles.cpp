/*
 * Brings paths into the form the user interface works with and lists what folders hold. Both
 * listing functions share ListFolder, which differs only in the kind of entry it keeps. Failures
 * are not thrown from the file system queries here: an error gives the path back as it came, or
 * counts as "not a folder".
 */
#include "Internal/State/GlobalFiles.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Globals {

std::string CorrectFilePath(std::string_view Path) {
  std::string result(Path);
  if (result.empty()) return result;
  // The slash is added before the backslashes are turned: a path ending in "\" gets both.
  if (result.back() != '/') result.push_back('/');
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

std::string AbsolutePath(const std::string& Path) {
  if (Path.empty() || Path.front() == '/') return Path;
  std::error_code error;
  // The overload with an error code does not throw for a file system error, for example when the
  // current folder is gone.
  std::filesystem::path absolute = std::filesystem::absolute(Path, error);
  if (error) return Path;
  // "." steps go. A ".." step goes with the folder before it only where that names the same
  // file: the folder may be a link to elsewhere.
  bool up = false;
  // Only a ".." step can make the shortened path name another file, so the disk is asked below
  // only when there is one.
  for (const std::filesystem::path& part : absolute) up = up || part == "..";
  const std::filesystem::path normal = absolute.lexically_normal();
  // With "/a/link/../b" the short form is "/a/b", which is a different file when the link leads
  // elsewhere. equivalent also answers false when the files do not exist, so such a path keeps its
  // ".." steps.
  if (up && !std::filesystem::equivalent(normal, absolute, error)) return absolute.string();
  return normal.string();
}

namespace {

std::unique_ptr<TStringList> ListFolder(std::string_view Path, std::string_view Mask, bool Folders) {
  auto list = std::make_unique<TStringList>();
  std::string folder(Path);
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  // Files: no sockets, pipes or devices, which a reader could block on.
  const int32_t attr = Folders ? (KavoUtils::faDirectory | KavoUtils::faHidden | KavoUtils::faReadOnly)
                               : (KavoUtils::faHidden | KavoUtils::faReadOnly | KavoUtils::faArchive);
  KavoUtils::TSearchRec found;
  for (int32_t error = KavoUtils::FindFirst(folder + std::string(Mask), attr, found); error == 0;
       error = KavoUtils::FindNext(found)) {
    // The attribute mask alone does not decide: an entry stays only when its directory bit agrees
    // with Folders.
    if (Folders != ((found.Attr & KavoUtils::faDirectory) != 0)) continue;
    if (found.Name == "." || found.Name == "..") continue;
    list->Add(found.Name, 0);
  }
  KavoUtils::FindClose(found);
  return list;
}

// The text after the last "/", and the text before it.
std::string_view LastPiece(std::string_view Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string_view::npos ? Path : Path.substr(slash + 1);
}
// Gives an empty text both for a path without "/" and for one whose only "/" comes first.
std::string_view UpOnePiece(std::string_view Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : Path.substr(0, slash);
}

}  // namespace

bool IsFolder(const std::string& Path) {
  std::error_code error;
  return std::filesystem::is_directory(Path, error);
}

std::string HomeExpanded(std::string_view Path) {
  if (Path.empty() || Path[0] != '~' || (Path.size() > 1 && Path[1] != '/')) return std::string(Path);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) return std::string(Path);
  // CorrectFilePath already ends the home folder in "/", so "~/" is dropped whole: with HOME
  // "/home/u", "~/x" gives "/home/u/x" and "~" alone gives "/home/u/".
  return CorrectFilePath(home) + std::string(Path.substr(Path.size() > 1 ? 2 : 1));
}

std::unique_ptr<TStringList> GetFileList(std::string_view Path, std::string_view Mask) {
  return ListFolder(Path, Mask, false);
}

std::unique_ptr<TStringList> GetDirList(std::string_view Path, std::string_view Mask) {
  return ListFolder(Path, Mask, true);
}

std::string ApplicationPathOutOfBundle(std::string_view Path) {
  std::string_view copy = Path;
  while (copy.size() > 1 && copy.back() == '/') copy.remove_suffix(1);
  // The path is checked from its end upwards: "/Apps/Q.app/Contents/MacOS/" must show "MacOS",
  // "Contents" and "Q.app" in turn, which leaves "/Apps/" as the parent.
  if (LastPiece(copy) != "MacOS") return std::string(Path);
  copy = UpOnePiece(copy);
  if (LastPiece(copy) != "Contents") return std::string(Path);
  copy = UpOnePiece(copy);
  const std::string_view bundle = LastPiece(copy);
  // The length test asks for a name before ".app" and also keeps the subtraction from wrapping
  // below zero.
  if (bundle.size() < 5 || KavoUtils::LowerCase(bundle.substr(bundle.size() - 4)) != ".app") return std::string(Path);
  const std::string parent = CorrectFilePath(UpOnePiece(copy));
  // Without a parent text the tests below would look for the folders in the current folder
  // instead.
  if (parent.empty()) return std::string(Path);
  if (IsFolder(parent + "palettes") || IsFolder(parent + "EQPresets")) return parent;
  return std::string(Path);
}

}  // namespace Globals
