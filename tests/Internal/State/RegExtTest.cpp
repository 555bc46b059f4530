// Registering the song types for a Linux desktop in a temporary XDG data folder: the desktop
// entry, the MIME package with every extension, and mimeapps.list naming the program as the
// default of each song type while keeping what else it says.

#include "Internal/State/RegExt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Engine/Formats/FormatTable.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace regExtTestUnit {

namespace {

std::string Text(const std::filesystem::path& File) {
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(File);
  return std::string(bytes.begin(), bytes.end());
}

size_t Count(const std::string& Text, const std::string& Piece) {
  size_t n = 0;
  for (size_t at = Text.find(Piece); at != std::string::npos; at = Text.find(Piece, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(RegExt, WritesTheDesktopEntryTypesAndDefaultsIntoTheDataFolder) {
  kavotest::TempDir dir;
  const std::filesystem::path data = dir / "share";
  const std::string before =
      "[Default Applications]\ntext/plain=gedit.desktop\naudio/x-mod=otherplayer.desktop\n\n"
      "[Added Associations]\naudio/x-mod=otherplayer.desktop;\n";
  std::filesystem::create_directories(data / "applications");
  kavotest::WriteFileBytes(data / "applications" / "mimeapps.list", std::vector<uint8_t>(before.begin(), before.end()));

  const std::string program = "/opt/Kavo Tracker/kavotracker";
  std::string why;
  ASSERT_TRUE(RegExt::RegisterExtensionsIn(data.string(), program, why)) << why;
  const std::string desktop = Text(data / "applications" / "kavotracker.desktop");
  EXPECT_NE(desktop.find("[Desktop Entry]\nType=Application\nName=KavoTracker\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("Exec=\"/opt/Kavo Tracker/kavotracker\" %f\n"), std::string::npos) << desktop;
  const std::string package = Text(data / "mime" / "packages" / "kavotracker.xml");
  const std::string apps = Text(data / "applications" / "mimeapps.list");
  for (const RegExt::TSongFileType& type : RegExt::SongFileTypes()) {
    EXPECT_NE(desktop.find(type.MimeType + ";"), std::string::npos) << type.MimeType;
    EXPECT_EQ(Count(package, "<mime-type type=\"" + type.MimeType + "\">"), 1u) << type.MimeType;
    for (const std::string& extension : type.Extensions)
      EXPECT_EQ(Count(package, "<glob pattern=\"*." + extension + "\"/>"), 1u) << extension;
    EXPECT_EQ(Count(apps, "\n" + type.MimeType + "=kavotracker.desktop\n"), 1u) << type.MimeType;
  }
  // Every name the format table gives a format the readers read is a song type's, once; the
  // native generation that is written but not read is none.
  for (const std::string& song : SongExtensions())
    EXPECT_EQ(Count(package, "<glob pattern=\"*." + song + "\"/>"), 1u) << song;
  for (const char* song : {"mod", "s3m", "xm", "it", "mid", "qxt", "hsq", "ha2", "mdi", "fmc", "mdz"})
    EXPECT_NE(package.find("<glob pattern=\"*." + std::string(song) + "\"/>"), std::string::npos) << song;
  EXPECT_EQ(package.find("*.qxtxml"), std::string::npos);
  EXPECT_EQ(package.find("*.zip\""), std::string::npos) << "every ZIP archive is no song";
  EXPECT_NE(package.find("<mime-type type=\"audio/midi\">\n    <comment>RIFF MIDI song</comment>\n"
                         "    <glob pattern=\"*.rmi\"/>\n    <glob pattern=\"*.mid\"/>\n    <glob pattern=\"*.midi\"/>\n"),
            std::string::npos)
      << package;
  // The other lines stay; the song type's old default is gone, its association elsewhere stays.
  EXPECT_NE(apps.find("text/plain=gedit.desktop\n"), std::string::npos) << apps;
  EXPECT_EQ(apps.find("audio/x-mod=otherplayer.desktop\n"), std::string::npos) << apps;
  EXPECT_NE(apps.find("[Added Associations]\naudio/x-mod=otherplayer.desktop;\n"), std::string::npos) << apps;
  EXPECT_EQ(Count(apps, "[Default Applications]"), 1u);

  // A second registration leaves the same files.
  ASSERT_TRUE(RegExt::RegisterExtensionsIn(data.string(), program, why)) << why;
  EXPECT_EQ(Text(data / "applications" / "mimeapps.list"), apps);
  EXPECT_EQ(Text(data / "applications" / "kavotracker.desktop"), desktop);

  // A data folder that cannot be made is refused with the reason.
  kavotest::WriteFileBytes(dir / "file", {1});
  EXPECT_FALSE(RegExt::RegisterExtensionsIn((dir / "file").string(), program, why));
  EXPECT_NE(why.find("file"), std::string::npos) << why;
}

TEST(RegExt, TheDataFolderIsXDGDataHomeElseTheHomesShare) {
  const char* oldXDG = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string keepXDG = oldXDG ? oldXDG : "", keepHome = oldHome ? oldHome : "";
  setenv("HOME", "/home/u", 1);
  const struct {
    const char* XDG;  // null: unset
    const char* Expected;
  } cases[] = {{"/data/x", "/data/x/"}, {"relative/x", "/home/u/.local/share/"}, {nullptr, "/home/u/.local/share/"}};
  for (const auto& c : cases) {
    if (c.XDG) setenv("XDG_DATA_HOME", c.XDG, 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(RegExt::UserDataHome(), c.Expected) << (c.XDG ? c.XDG : "unset");
  }
  if (oldXDG) setenv("XDG_DATA_HOME", keepXDG.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  if (oldHome) setenv("HOME", keepHome.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace regExtTestUnit
