#pragma once
// An archive holding a member of each kind that an archive records more of than its data, made by
// Python's zipfile (an independent writer), and what zipinfo and zipfile say of each member, for
// the tests that write such an archive again and must keep what it says.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kavotest {

// Members besides the song: "Lied für dich.txt" (a UTF-8 name: flag 0x800), "run.sh" (a script
// with its exec bit, mode 0755), "link" (a symbolic link to the song), "sub/" (a folder entry with
// its own date and mode), "sub/notes.txt" (a Unix time stamp in its extra field and a member
// comment); the archive's comment; and SongName holding SongBytes, deflated. Every member made on
// Unix with its own date. Needs python3 and zipinfo (KAVO_REQUIRE_PROGRAM); false when the script
// failed.
inline bool MakeArchiveOfEveryKind(const std::filesystem::path& Archive, const std::string& SongName,
                                   const std::filesystem::path& Song) {
  const std::filesystem::path script = Archive.parent_path() / "make-every-kind.py";
  WriteFileText(script, R"(import struct, sys, zipfile
archive, song_name, song = sys.argv[1:4]
def member(name, mode, when, data, extra=b'', comment=b'', method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name, when)
    info.create_system = 3
    info.external_attr = mode << 16 | (0x10 if name.endswith('/') else 0)
    info.compress_type = method
    info.extra = extra
    info.comment = comment
    return info, data
stamp = b'UT' + struct.pack('<HBI', 5, 1, 1700000000)
members = [
    member('Lied f\u00fcr dich.txt', 0o100644, (2021, 3, 4, 5, 6, 8), 'f\u00fcr dich\n'.encode()),
    member('run.sh', 0o100755, (2022, 1, 2, 3, 4, 6), b'#!/bin/sh\necho hi\n'),
    member('link', 0o120777, (2022, 2, 3, 4, 5, 6), song_name.encode()),
    member(song_name, 0o100644, (2023, 6, 7, 8, 9, 10), open(song, 'rb').read(), method=zipfile.ZIP_DEFLATED),
    member('sub/', 0o40755, (2024, 5, 6, 7, 8, 10), b''),
    member('sub/notes.txt', 0o100600, (2024, 5, 6, 7, 9, 12), b'notes ' * 50, stamp, b'a member comment',
           zipfile.ZIP_DEFLATED),
]
with zipfile.ZipFile(archive, 'w') as z:
    z.comment = b'The archive comment, kept.'
    for info, data in members:
        z.writestr(info, data)
)");
  return RunCommand("python3 '" + script.string() + "' '" + Archive.string() + "' '" + SongName + "' '" +
                    Song.string() + "'") == 0;
}

// What the archive says of each member, by the member's name: zipinfo's line (mode, version and
// system made by, size, text or binary, method, date and time, name) and zipfile's fields (flags,
// versions, attributes, date, extra field, comment, CRC, size); and under the name "" the archive's
// comment. Empty when either tool failed, or when a member's local header says another name or
// flags than the directory (zipfile reads each member through its local header) or fails its CRC.
inline std::map<std::string, std::string> ArchiveMemberRecords(const std::filesystem::path& Archive) {
  std::map<std::string, std::string> records;
  const std::filesystem::path script = Archive.parent_path() / "member-records.py";
  WriteFileText(script, R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        sys.exit(1)
    print('\t' + z.comment.hex())
    for i in z.infolist():
        print(i.filename + '\t' + ' '.join(str(v) for v in (hex(i.flag_bits), i.create_system, i.create_version,
              i.extract_version, hex(i.external_attr), i.internal_attr, i.date_time, i.extra.hex(), i.comment.hex(),
              hex(i.CRC), i.file_size)))
)");
  std::string python, zipinfo;
  if (RunCommand("python3 '" + script.string() + "' '" + Archive.string() + "'", &python) != 0 ||
      RunCommand("zipinfo -l '" + Archive.string() + "'", &zipinfo) != 0)
    return {};
  std::istringstream lines(python);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) records[line.substr(0, tab)] = "zipfile: " + line.substr(tab + 1);
  }
  // zipinfo -l: a member's line ends in its name after the date and time; the compressed size
  // (the fifth field) is left out, it follows from the data.
  std::istringstream info(zipinfo);
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    for (std::string f; fields >> f && field.size() < 9;) field.push_back(f);
    if (field.size() < 9 || field[0].size() != 10) continue;
    size_t at = 0;
    for (int i = 0; i < 9; ++i) at = line.find_first_not_of(' ', line.find(field[size_t(i)], at) + field[size_t(i)].size());
    const std::string name = line.substr(at);
    if (records.count(name) == 0) continue;
    records[name] += "\nzipinfo: " + field[0] + " " + field[1] + " " + field[2] + " " + field[3] + " " + field[4] +
                     " " + field[6] + " " + field[7] + " " + field[8];
  }
  return records;
}

// What an archive written again with the data of member Replaced changed keeps, member by member
// (ArchiveMemberRecords before and after): every other record as it was, the archive's comment
// included; of Replaced everything but what follows from its data (CRC and sizes): zipfile's other
// fields and zipinfo's mode.
inline void ExpectRecordsKept(const std::map<std::string, std::string>& Before,
                              const std::map<std::string, std::string>& After, const std::string& Replaced) {
  ASSERT_EQ(After.size(), Before.size());
  const auto kept = [](const std::string& Record) {
    const std::string fields = Record.substr(0, Record.find('\n'));
    const size_t info = Record.find("zipinfo: ");
    return fields.substr(0, fields.rfind(" 0x")) +
           (info == std::string::npos ? "" : Record.substr(info, Record.find(' ', info + 9) - info));
  };
  for (const auto& [name, record] : Before) {
    SCOPED_TRACE(name.empty() ? "the archive's comment" : name);
    ASSERT_EQ(After.count(name), 1u);
    if (name == Replaced)
      EXPECT_EQ(kept(After.at(name)), kept(record));
    else
      EXPECT_EQ(After.at(name), record);
  }
}

}  // namespace kavotest
