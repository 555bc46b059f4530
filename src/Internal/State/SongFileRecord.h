#pragma once
// What the program knows of the song's file: one record, owned by Globals::SongFile.

#include <cstdint>
#include <string>

#include "Engine/EngineTrackType.h"

namespace Globals {

// The state of a file on the disk: which file it is, how long, when it was last written.
struct TFileStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = -1;
  int64_t Seconds = 0, Nanoseconds = 0;  // the last write
  bool operator==(const TFileStamp&) const = default;
};
// What the program knows of the song's file, in one place (Globals::SongFile). Set whole where a
// load or a save of the song succeeds (Main/MainCoreRequests.cpp) and where the recovered song is
// taken up (Main/MainCoreRecovery.cpp); emptied by a new song, and by a load that fails once the
// old song is gone. A load refused before that, and a save that asks, is refused or fails, leave
// it as it was. Besides, a conversion of the song gives TrackFileName the new format's extension
// and turns OwnFile off, and a save that finds the song's archive unreadable turns OwnFile off.
// Everything that names the song's file reads it here: the header, the menu's quick save, the
// save and export pages' proposals, the start folder, the recovery file, and the exports' refusal
// to write over the song's file.
struct TSongFileRecord {
  // The name the song goes by: where a quick save writes, what the header and the save page show.
  // Empty for a new song. A song converted at load goes by its native name beside the file it came
  // from, and a conversion of the song renames it to the new format's extension.
  std::string TrackFileName;
  // A quick save writes to TrackFileName without a question: the file holds the song whole in its
  // own format (not cut at load, not in an archive inside an archive, not converted since).
  bool OwnFile = false;
  std::string Path;  // the file loaded from or saved to, absolute; the archive, for a song from an archive
  // The type whose writer makes what the file holds (ettQXT: the native format); ettNone: a format
  // no writer makes (a MIDI file, an STM, an AdLib song: the song was converted at load).
  TEngineTrackType Holds = ettNone;
  bool Archive = false;  // the file is a ZIP archive with the song as a member
  bool Nested = false;   // the song came from an archive inside that archive: no save reaches it
  // What the file holds that the song does not (the notice of a load that cut a sample); empty:
  // the song holds all of it.
  std::string Cut;
  TFileStamp Stamp;  // the file as it was loaded or saved
  // The archive the song was loaded from and its member that held the song: a save into that
  // archive puts the song back as that member, beside the archive's other members. Both empty when
  // no archive's member held the song.
  std::string ZIPFile, ZIPMember;
};

}  // namespace Globals
