// A song's way from and to files: songs read from pipes and standard input to their end, a FIFO
// without a writer that does not hold the loader up, songs inside archives with many members or
// nested ones (the trial of members has a budget), and saves on a full disk that keep the old file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/FormatChecker.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"
#include "MIDIFileBytes.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackFileTestUnit {

namespace {

using kavotest::TMIDIBytes;

// A one-note MIDI song, padded behind its track with bytes that no reader looks at, so that it is
// larger than a pipe holds at once.
TMIDIBytes PaddedSong(size_t padding) {
  kavotest::TMIDITrackBytes t;
  t.Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End();
  TMIDIBytes bytes = kavotest::MIDIFileBytes(0, 96, {t});
  bytes.resize(bytes.size() + padding, 0);
  return bytes;
}

// Writes the bytes, giving up when no reader takes any for a while or the read end is gone, so a
// loader that stops early fails the test instead of leaving the writer blocked for ever.
void WriteAll(int fd, const TMIDIBytes& bytes) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status | O_NONBLOCK);
  size_t done = 0;
  int idlePolls = 0;
  while (done < bytes.size() && idlePolls < 300) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      idlePolls = 0;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) == 0) ++idlePolls;
    } else {
      break;  // EPIPE: the reader has gone
    }
  }
}

// Writes to a pipe whose reader has gone answer EPIPE instead of ending the test process.
class TIgnoreBrokenPipes {
public:
  TIgnoreBrokenPipes() : Saved(std::signal(SIGPIPE, SIG_IGN)) {}
  ~TIgnoreBrokenPipes() { std::signal(SIGPIPE, Saved); }
  TIgnoreBrokenPipes(const TIgnoreBrokenPipes&) = delete;
  TIgnoreBrokenPipes& operator=(const TIgnoreBrokenPipes&) = delete;

private:
  void (*Saved)(int);
};

bool HasFirstNote(const TEngineTrack& song) {
  const auto& pattern = song.Patterns[0];
  return pattern && pattern->Rows > 0 && pattern->HoleNote(0, 0).Note == 61;
}

// Members (name, bytes) stored or deflated into an archive.
void WriteArchive(const std::vector<std::pair<std::string, std::string>>& members, TKavoStream& out,
                  int32_t level = 10) {
  TKavoZIP zip;
  for (const auto& [name, data] : members) {
    TKavoStream s;
    s.SetString(data);
    zip.SetFile(name, s, level);
  }
  ASSERT_TRUE(zip.WriteArchive(out));
}

std::string AsText(const TMIDIBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Songs from a FIFO and from standard input (a pipe) are read to their end: both are larger than
// the pipe's buffer and report no size.
TEST(EngineTrackFile, SongsFromPipesAreReadToTheirEnd) {
  const TMIDIBytes bytes = PaddedSong(300000);
  const TIgnoreBrokenPipes ignoreBrokenPipes;
  kavotest::TempDir dir;
  const auto fifo = dir / "song.mid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer's end is open before the load starts: the loader opens without waiting for a
  // writer, and a FIFO that has none reads as empty. (Linux opens a FIFO read-write at once.)
  const int writerEnd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writerEnd, 0);
  std::thread writer([&] {
    WriteAll(writerEnd, bytes);
    ::close(writerEnd);
  });
  TEngineTrack fromFifo;
  const bool loaded = fromFifo.LoadFromFile(fifo.string());
  writer.join();
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(HasFirstNote(fromFifo));

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int savedInput = ::dup(0);
  ASSERT_EQ(::dup2(pipeEnds[0], 0), 0);
  ::close(pipeEnds[0]);
  std::thread feeder([&] {
    WriteAll(pipeEnds[1], bytes);
    ::close(pipeEnds[1]);
  });
  TEngineTrack fromInput;
  const bool loadedInput = fromInput.LoadFromFile("/dev/stdin");
  // Standard input back first: that closes the pipe's last read end, so a feeder the loader left
  // behind ends with EPIPE.
  ::dup2(savedInput, 0);
  ::close(savedInput);
  feeder.join();
  EXPECT_TRUE(loadedInput);
  EXPECT_TRUE(HasFirstNote(fromInput));
}

// Opening a FIFO that nobody writes does not wait for a writer: the load ends (with nothing) at once.
TEST(EngineTrackFile, FifoWithoutWriterDoesNotBlock) {
  kavotest::TempDir dir;
  const auto fifo = dir / "silent.mid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto load = std::async(std::launch::async, [&] {
    TEngineTrack song;
    return song.LoadFromFile(fifo.string());
  });
  if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Release the waiting open so that the test can end.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    FAIL() << "opening the FIFO blocked";
  }
  EXPECT_FALSE(load.get());
}

// A song behind thousands of empty members, and a module in an archive whose members carry their
// sizes behind the data (written by zip into a pipe), load.
TEST(EngineTrackFile, ArchivesWithManyOrStreamedMembersLoad) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 5000; ++i) members.emplace_back("empty" + std::to_string(i), "");
  members.emplace_back("song.mid", AsText(PaddedSong(0)));
  TKavoStream archive;
  WriteArchive(members, archive, 0);
  archive.SetGrowOnSeek(false);
  TEngineTrack song;
  EXPECT_TRUE(song.Load(archive));
  EXPECT_TRUE(HasFirstNote(song));

  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir dir;
  const auto module = kavotest::CorpusDir() / "tracker" / "storlek_06.it";
  ASSERT_EQ(kavotest::RunCommand("zip -q -j - '" + module.string() + "' | cat > '" + (dir / "s.zip").string() + "'"),
            0);
  TEngineTrack streamed, plain;
  ASSERT_TRUE(streamed.LoadFromFile((dir / "s.zip").string()));
  ASSERT_TRUE(plain.LoadFromFile(module.string()));
  EXPECT_EQ(streamed.TrackType, plain.TrackType);
  EXPECT_EQ(streamed.Name, plain.Name);
}

// The loader opens archives inside archives exactly as deep as the format detector searches them,
// so the file browser names every archived song that loads, and nothing it cannot load.
TEST(EngineTrackFile, LoaderAndDetectorOpenNestedArchivesAlike) {
  std::string bytes = AsText(PaddedSong(0));
  for (int32_t depth = 1; depth <= KavoZIPMaxNesting + 1; ++depth) {
    SCOPED_TRACE(depth);
    TKavoStream archive;
    WriteArchive({{depth == 1 ? "song.mid" : "inner.zip", bytes}}, archive);
    bytes = archive.GetString();
    const bool opened = depth <= KavoZIPMaxNesting;
    archive.SetGrowOnSeek(false);
    TEngineTrack song;
    EXPECT_EQ(song.Load(archive), opened);
    EXPECT_EQ(opened, HasFirstNote(song));
    TEngineTrackType type = ettNone;
    std::string tracker, title;
    archive.Seek(0);
    FormatChecker::CheckModule(archive, type, tracker, title, "songs.zip");
    EXPECT_EQ(type != ettNone, opened) << int(type);
  }
}

// Archives nested four deep, sixteen to a level, hold 65,536 innermost archives: the trial budget
// that every level shares ends the search long before the song that stands in place of the very
// last innermost archive; the same song behind a hundred texts in a plain archive is found.
TEST(EngineTrackFile, NestedArchivesShareOneTrialBudget) {
  const std::string words = "not a song, only words that no reader takes for one of its formats.\n";
  TKavoStream plain, withSong;
  WriteArchive({{"a.txt", words}}, plain);
  std::string last = AsText(PaddedSong(0));
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < 16; ++i) members.emplace_back(std::string(1, char('a' + i)) + ".zip", plain.GetString());
    members.back() = {depth == 0 ? "song.mid" : "p.zip", last};
    withSong.Clear();
    WriteArchive(members, withSong);
    last = withSong.GetString();
    members.back() = {"p.zip", members.front().second};
    plain.Clear();
    WriteArchive(members, plain);
  }
  withSong.SetGrowOnSeek(false);
  TEngineTrack song;
  EXPECT_FALSE(song.Load(withSong));

  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 100; ++i) members.emplace_back("readme" + std::to_string(i) + ".txt", words);
  members.emplace_back("song.mid", AsText(PaddedSong(0)));
  TKavoStream archive;
  WriteArchive(members, archive);
  archive.SetGrowOnSeek(false);
  EXPECT_TRUE(song.Load(archive));
}

// Saving a song on a full disk fails, and the old file stays as it was with nothing beside it.
TEST(EngineTrackFile, SongSaveOnAFullDiskKeepsTheOldFile) {
  KAVO_REQUIRE_CORPUS();
  kavotest::FullFileSystem disk;
  KAVO_REQUIRE(disk.Mounted(), disk.Why());
  TEngineTrack song;
  ASSERT_TRUE(song.LoadFromFile((kavotest::CorpusDir() / "tracker" / "storlek_06.it").string()));
  const auto file = disk / "song.qxt";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  kavotest::WriteFileBytes(file, old);
  ASSERT_TRUE(disk.Fill());
  std::string why;
  EXPECT_FALSE(SaveFileReplacing(file.string(), [&](TKavoStream& s) { return song.SpeichereOldQXT(s); }, &why));
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  EXPECT_EQ(kavotest::ReadFileBytes(file), old);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 2u);  // the old file and the filler
}

}  // namespace engineTrackFileTestUnit
