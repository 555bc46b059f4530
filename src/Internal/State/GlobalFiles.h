#pragma once
// The path and file routines of the user interface. Folder paths end in "/", the only separator
// written; "\" and ":" are also recognised where a name is taken apart, so that names from other
// systems split the same way.

#include <memory>
#include <string>
#include <string_view>

#include "Internal/State/GlobalStringList.h"
#include "KavoUtils/KavoUtils.h"

namespace Globals {

// After the last separator / up to and including it / from the last "." when no separator comes
// after it / the name with its extension replaced (or Ext appended).
using KavoUtils::ChangeFileExt;
using KavoUtils::ExtractFileExt;
using KavoUtils::ExtractFileName;
using KavoUtils::ExtractFilePath;
// The file can be opened for reading.
using KavoUtils::FileExists;

// A non-empty Path gets a final "/" when it lacks one, and then every "\" becomes "/"; so
// 'C:\x\' becomes 'C:/x//'. The empty string stays empty.
std::string CorrectFilePath(std::string_view Path);

// Path from the root: a relative one taken from the current folder, its "." steps removed, and its
// ".." steps with the folder before each where that names the same file (links are not followed,
// so the name stays the one the user gave). An empty path stays empty.
std::string AbsolutePath(const std::string& Path);

// Path names a folder (links followed).
bool IsFolder(const std::string& Path);
// A path typed by the user: a leading "~" alone or before "/" is the home folder ($HOME; left as
// typed where HOME is not set); any other path is returned as it is.
std::string HomeExpanded(std::string_view Path);

// The names (without folder) of the plain files / the folders ("." and ".." left out) that match
// Path + Mask, in the order of the file system, each with number 0. A folder that cannot be read
// gives an empty list.
std::unique_ptr<TStringList> GetFileList(std::string_view Path, std::string_view Mask);
std::unique_ptr<TStringList> GetDirList(std::string_view Path, std::string_view Mask);

// For a program started from inside an application bundle (".../Name.app/Contents/MacOS/"), the
// folder that holds the bundle when that folder has "palettes" or "EQPresets" in it; else Path.
std::string ApplicationPathOutOfBundle(std::string_view Path);

}  // namespace Globals
