// Saving through a temporary file: a new file and a replaced file hold the content; a writer that
// fails or throws, or a folder that does not exist, leaves the old file whole and nothing beside it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace kavoSaveFileTestUnit {

using namespace kavotest;

namespace {

bool WriteText(TKavoStream& stream, const char* text) {
  return stream.Write(text, int32_t(std::strlen(text))) == int32_t(std::strlen(text));
}

size_t FilesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(KavoSaveFile, WritesNewAndReplacesOldFiles) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "first"); }));
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'f', 'i', 'r', 's', 't'}));
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "2nd"); }));
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'2', 'n', 'd'}));
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(KavoSaveFile, FailedSavesLeaveTheOldFileWhole) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "keep"); }));
  const std::function<bool(TKavoStream&)> failing[] = {
      [](TKavoStream& s) { return WriteText(s, "half written") && false; },
      [](TKavoStream& s) -> bool {
        WriteText(s, "half written");
        throw std::runtime_error("disk full");
      },
  };
  for (const auto& write : failing) {
    EXPECT_FALSE(SaveFileReplacing(file.string(), write));
    EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
  }
  EXPECT_FALSE(SaveFileReplacing((dir.Path() / "missing" / "song.qxt").string(),
                                 [](TKavoStream& s) { return WriteText(s, "x"); }));
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// Content of Count bytes, written in pieces as a saver does, ignoring what each write answers.
bool WriteBlocks(TKavoStream& s, int32_t Count) {
  const std::vector<uint8_t> block(1000, 0x42);
  for (int32_t done = 0; done < Count; done += 1000) s.Write(block.data(), std::min<int32_t>(1000, Count - done));
  return true;
}

const std::vector<uint8_t> Keep = {'k', 'e', 'e', 'p'};

using TSave = bool (*)(const std::string&, const std::function<bool(TKavoStream&)>&, std::string*, const std::string&);
constexpr TSave BothForms[] = {SaveFileReplacing, SaveFileReplacingDirect};

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// On a full disk both forms fail, say why, and leave the old file and nothing else beside it,
// even when the writer never looks at what its writes answered.
TEST(KavoSaveFile, FullDiskLeavesTheOldFileWhole) {
  FullFileSystem disk;
  KAVO_REQUIRE(disk.Mounted(), disk.Why());
  const auto file = disk / "song.qxt";
  WriteFileBytes(file, Keep);
  ASSERT_TRUE(disk.Fill());
  for (TSave save : {TSave(SaveFileReplacing), TSave(SaveFileReplacingDirect)}) {
    std::string why;
    EXPECT_FALSE(save(file.string(), [](TKavoStream& s) { return WriteBlocks(s, 100000); }, &why, {}));
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_EQ(ReadFileBytes(file), Keep);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".filler", "song.qxt"}));
  }
}

// A refused write is reported with the reason the system gave for it, also when the writer goes on
// to call what changes errno (a window's event poll leaves EAGAIN behind): a full device written in
// place (ENOSPC), and a temporary file past the process's file size limit (EFBIG; in a child that
// runs under the limit, with SIGXFSZ ignored so that the write fails instead of ending it).
TEST(KavoSaveFile, AFailedWriteIsReportedWithItsOwnReason) {
  const auto writer = [](TKavoStream& s) {
    WriteBlocks(s, 20000);
    errno = EAGAIN;
    return true;
  };
  for (TSave save : BothForms) {
    std::string why;
    EXPECT_FALSE(save("/dev/full", writer, &why, {}));
    EXPECT_EQ(why, "write failed: No space left on device");
  }
  TempDir dir;
  const std::string file = (dir / "take.wav").string();
  for (TSave save : BothForms) {
    int reason[2];
    ASSERT_EQ(::pipe(reason), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(reason[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit {8192, 8192};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::string why;
      const bool saved = save(file, writer, &why, {});
      if (saved) why = "saved";
      const bool told = ::write(reason[1], why.data(), why.size()) == ssize_t(why.size());
      ::_exit(told ? 0 : 1);
    }
    ::close(reason[1]);
    std::string why;
    char buffer[256];
    for (ssize_t got; (got = ::read(reason[0], buffer, sizeof buffer)) > 0;) why.append(buffer, size_t(got));
    ::close(reason[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(why, "write failed: File too large");
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
  }
}

// The direct form writes through the temporary file and replaces the old one when all went well.
TEST(KavoSaveFile, DirectSaveReplacesTheOldFile) {
  TempDir dir;
  const auto file = dir.Path() / "take.wav";
  WriteFileBytes(file, Keep);
  ASSERT_TRUE(SaveFileReplacingDirect(file.string(), [](TKavoStream& s) {
    WriteText(s, "RIFF----body");
    s.Seek(4);
    return WriteText(s, "size");
  }));
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "RIFFsizebody");
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
TEST(KavoSaveFile, ReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  WriteFileBytes(file, Keep);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "new"); }));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const auto fresh = dir.Path() / "fresh.qxt";
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(SaveFileReplacing(fresh.string(), [](TKavoStream& s) { return WriteText(s, "new"); }));
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Saving through a symbolic link replaces the file it names; the link stays a link.
TEST(KavoSaveFile, SaveThroughALinkReplacesTheFileItNames) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  const auto link = dir.Path() / "current.qxt";
  WriteFileBytes(file, Keep);
  std::filesystem::create_symlink(file.filename(), link);
  ASSERT_TRUE(SaveFileReplacing(link.string(), [](TKavoStream& s) { return WriteText(s, "new"); }));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(FilesIn(dir.Path()), 2u);
}

// Devices and pipes are written in place (they cannot be replaced): /dev/null takes the bytes and
// stays a device, /dev/full refuses them and the save fails, a FIFO without a reader fails at
// once instead of waiting for one.
TEST(KavoSaveFile, DevicesAndPipesAreWrittenInPlace) {
  std::string why;
  EXPECT_TRUE(SaveFileReplacing("/dev/null", [](TKavoStream& s) { return WriteBlocks(s, 5000); }, &why)) << why;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  for (auto save : {SaveFileReplacing, SaveFileReplacingDirect}) {
    why.clear();
    EXPECT_FALSE(save("/dev/full", [](TKavoStream& s) { return WriteBlocks(s, 5000); }, &why, {}));
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  }
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  TempDir dir;
  const auto fifo = dir.Path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  why.clear();
  EXPECT_FALSE(SaveFileReplacing(fifo.string(), [](TKavoStream& s) { return WriteText(s, "x"); }, &why));
  EXPECT_NE(why.find("No such device"), std::string::npos) << why;
  EXPECT_FALSE(SaveFileReplacing(dir.Path().string(), [](TKavoStream& s) { return WriteText(s, "x"); }));
}

}  // namespace

// A scratch file reads back what was written, leaves no name in its folder, and comes from the
// system's folder for temporary files when the target's folder does not exist.
TEST(KavoSaveFile, ScratchFilesHaveNoName) {
  TempDir dir;
  for (const std::string& target : {(dir / "take.wav").string(), (dir / "missing" / "take.wav").string()}) {
    std::string why;
    std::unique_ptr<TKavoFileStream> scratch = CreateScratchFile(target, &why);
    ASSERT_NE(scratch, nullptr) << why;
    const std::vector<uint8_t> bytes(200000, 0x5A);
    ASSERT_EQ(scratch->Write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    ASSERT_EQ(scratch->Seek(0), 0);
    std::vector<uint8_t> back(bytes.size());
    EXPECT_EQ(scratch->Read(back.data(), int32_t(back.size())), int32_t(back.size()));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(scratch->Failed());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// An output that is the input (by its own name, a symbolic link or a hard link) is refused before
// the content is even made: the input stays as it was and nothing is left beside it.
TEST(KavoSaveFile, TheInputIsNeverTheOutput) {
  TempDir dir;
  const auto input = dir / "song.xm";
  WriteFileBytes(input, Keep);
  std::filesystem::create_symlink("song.xm", dir / "link.wav");
  std::filesystem::create_hard_link(input, dir / "hard.wav");
  for (TSave save : BothForms) {
    for (const char* name : {"song.xm", "link.wav", "hard.wav"}) {
      SCOPED_TRACE(name);
      bool made = false;
      std::string why;
      EXPECT_FALSE(save((dir / name).string(), [&](TKavoStream& s) { return made = WriteText(s, "wave"); }, &why,
                        input.string()));
      EXPECT_FALSE(made);
      EXPECT_NE(why.find("input file"), std::string::npos) << why;
      EXPECT_EQ(ReadFileBytes(input), Keep);
    }
  }
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"hard.wav", "link.wav", "song.xm"}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
  // Another file of the same content is no input.
  EXPECT_TRUE(SaveFileReplacing((dir / "other.wav").string(), [](TKavoStream& s) { return WriteText(s, "keep"); },
                                nullptr, input.string()));
  EXPECT_FALSE(IsSameFile(input.string(), (dir / "other.wav").string()));
  EXPECT_TRUE(IsSameFile(input.string(), (dir / "hard.wav").string()));
}

// A dangling link is written where it points, and stays a link; a link into a folder that does not
// exist and a loop of links are refused with the reason, and the link is left alone.
TEST(KavoSaveFile, ADanglingLinkIsWrittenWhereItPoints) {
  TempDir dir;
  std::filesystem::create_directory(dir / "takes");
  std::filesystem::create_symlink("takes/new.wav", dir / "relative.wav");
  std::filesystem::create_symlink(dir / "absolute-target.wav", dir / "absolute.wav");
  std::filesystem::create_symlink("relative.wav", dir / "chain.wav");
  for (TSave save : BothForms) {
    for (const char* name : {"relative.wav", "absolute.wav", "chain.wav"}) {
      SCOPED_TRACE(name);
      std::filesystem::remove(dir / "takes" / "new.wav");
      std::filesystem::remove(dir / "absolute-target.wav");
      std::string why;
      EXPECT_TRUE(save((dir / name).string(), [](TKavoStream& s) { return WriteText(s, "wave"); }, &why, {})) << why;
      EXPECT_TRUE(std::filesystem::is_symlink(dir / name));
      EXPECT_EQ(ReadFileText(dir / name), "wave");
    }
  }
  EXPECT_EQ(ReadFileText(dir / "takes" / "new.wav"), "wave");
  EXPECT_EQ(NamesIn(dir / "takes"), (std::vector<std::string>{"new.wav"}));

  std::filesystem::create_symlink("missing/new.wav", dir / "nowhere.wav");
  std::filesystem::create_symlink("loop-b.wav", dir / "loop-a.wav");
  std::filesystem::create_symlink("loop-a.wav", dir / "loop-b.wav");
  for (TSave save : BothForms) {
    for (const char* name : {"nowhere.wav", "loop-a.wav"}) {
      SCOPED_TRACE(name);
      std::string why;
      EXPECT_FALSE(save((dir / name).string(), [](TKavoStream& s) { return WriteText(s, "wave"); }, &why, {}));
      EXPECT_FALSE(why.empty());
      EXPECT_TRUE(std::filesystem::is_symlink(dir / name));
    }
  }
}

// The longest legal names work: the temporary file's name is shortened to fit the folder's limit
// (also where the limit falls inside a UTF-8 character), and nothing is left beside the file.
TEST(KavoSaveFile, TheLongestNamesWork) {
  TempDir dir;
  const std::string plain = std::string(246, 'a') + ".wav";
  std::string accented;
  while (accented.size() + 2 <= 251) accented += "\xC3\xA9";  // é
  accented += ".wav";
  ASSERT_LE(accented.size(), 255u);
  for (TSave save : BothForms) {
    for (const std::string& name : {plain, accented}) {
      std::string why;
      EXPECT_TRUE(save((dir / name).string(), [](TKavoStream& s) { return WriteText(s, "wave"); }, &why, {})) << why;
      EXPECT_EQ(ReadFileText(dir / name), "wave");
    }
  }
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{plain, accented}));
}

// Saves in a child process whose writer, once it has written, tells the test through a pipe and
// then does Then (waits for a signal, or crashes); answers the child's wait status.
int SaveInAChild(const std::filesystem::path& File, const std::function<void()>& Then,
                 const std::function<void(pid_t)>& Meanwhile) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(ready[0]);
    SaveFileReplacingDirect(File.string(), [&](TKavoStream& s) {
      WriteBlocks(s, 100000);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      Then();
      return true;
    });
    ::_exit(4);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool written = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (written) Meanwhile(child);
  int status = 0;
  ::waitpid(child, &status, 0);
  return written ? status : -1;
}

// Every signal that ends a process by default, sent while a save writes, removes the temporary
// file, and the process still ends by the signal; the old file stays as it was.
TEST(KavoSaveFile, EverySignalThatEndsTheProcessRemovesTheTemporaryFile) {
  TempDir dir;
  const auto file = dir / "take.wav";
  WriteFileBytes(file, Keep);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ, SIGXCPU,
                           SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    const int status = SaveInAChild(
        file,
        [] {
          for (;;) ::pause();
        },
        [&](pid_t child) {
          EXPECT_EQ(NamesIn(dir.Path()).size(), 2u);  // the file and the temporary one
          ::kill(child, signal);
        });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"take.wav"}));
    EXPECT_EQ(ReadFileBytes(file), Keep);
  }
}

// A crash while a save writes (a write through a null pointer, an abort) removes the temporary file
// and then crashes as it would have: the default action ends the process by the signal, or the
// sanitizer's handler, which was there first, reports it and ends it.
TEST(KavoSaveFile, ACrashRemovesTheTemporaryFileAndStillCrashes) {
  TempDir dir;
  const auto file = dir / "take.wav";
  WriteFileBytes(file, Keep);
  struct TCase {
    const char* Name;
    int Signal;
    void (*Crash)();
  };
  const TCase cases[] = {
      {"null pointer", SIGSEGV,
       [] {
         volatile int* volatile nowhere = nullptr;
         *nowhere = 1;
       }},
      {"abort", SIGABRT, [] { std::abort(); }},
      {"SIGBUS sent", SIGBUS, [] { ::raise(SIGBUS); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int status = SaveInAChild(file, c.Crash, [](pid_t) {});
    ASSERT_NE(status, -1);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer ends a reported crash by an exit status, or by abort() where abort_on_error is set.
    const bool sanitizerReport =
        c.Signal != SIGABRT && ((WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 4) ||
                                (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT));
    EXPECT_TRUE(sanitizerReport || (WIFSIGNALED(status) && WTERMSIG(status) == c.Signal)) << status;
#else
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << status;
#endif
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"take.wav"}));
    EXPECT_EQ(ReadFileBytes(file), Keep);
  }
}

// A flush or a close that the disk refuses after it took every byte fails the save with the
// reason: the temporary file replaces nothing and is removed, the old file stays as it was.
TEST(KavoSaveFile, AFailedFlushOrCloseKeepsTheOldFile) {
  struct TCase {
    const char* Name;
    SaveFileSeam::TStep Flush, Close;
    const char* Says;
  };
  const TCase cases[] = {
      {"flush", [](TKavoFileStream&) { return errno = ENOSPC, false; }, nullptr,
       "flush failed: No space left on device"},
      {"close", nullptr,
       [](TKavoFileStream& File) {
         File.Close();
         return errno = EIO, false;
       },
       "close failed: Input/output error"},
  };
  TempDir dir;
  const auto file = dir / "song.qxt";
  WriteFileBytes(file, Keep);
  for (const TCase& c : cases) {
    for (TSave save : BothForms) {
      SCOPED_TRACE(c.Name);
      SaveFileSeam::Flush = c.Flush;
      SaveFileSeam::Close = c.Close;
      std::string why;
      const bool saved = save(file.string(), [](TKavoStream& s) { return WriteBlocks(s, 100000); }, &why, {});
      SaveFileSeam::Flush = nullptr;
      SaveFileSeam::Close = nullptr;
      EXPECT_FALSE(saved);
      EXPECT_EQ(why, c.Says);
      EXPECT_EQ(ReadFileBytes(file), Keep);
      EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"song.qxt"}));
    }
  }
  // The real steps again: the save goes through.
  EXPECT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "new"); }));
  EXPECT_EQ(ReadFileText(file), "new");
}

// A file without write permission (chmod -w) is not replaced, although its folder would let the
// rename through, also by root and through a link: the save says why and makes nothing. A file the
// user may write is replaced as usual.
TEST(KavoSaveFile, AReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const auto file = dir / "song.qxt";
  std::filesystem::create_symlink("song.qxt", dir / "link.qxt");
  struct TCase {
    mode_t Mode;
    bool Replaced;
  };
  for (const TCase& c : {TCase{0444, false}, TCase{0400, false}, TCase{0555, false}, TCase{0644, true},
                         TCase{0600, true}}) {
    for (TSave save : BothForms) {
      for (const char* name : {"song.qxt", "link.qxt"}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.Mode << " " << name);
        WriteFileBytes(file, Keep);
        ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
        bool made = false;
        std::string why;
        const bool saved =
            save((dir / name).string(), [&](TKavoStream& s) { return made = WriteText(s, "new"); }, &why, {});
        EXPECT_EQ(saved, c.Replaced) << why;
        EXPECT_EQ(made, c.Replaced);
        EXPECT_EQ(ReadFileText(file), c.Replaced ? "new" : "keep");
        if (!c.Replaced) EXPECT_EQ(why.rfind("the file is read-only", 0), 0u) << why;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Mode);
        EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"link.qxt", "song.qxt"}));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.qxt"));
        ::chmod(file.c_str(), 0644);
      }
    }
  }
}

// Into a pipe the direct form streams: what the writer wrote is in the pipe while it still writes,
// so no more than the pipe's own buffer is held anywhere, however much is written.
TEST(KavoSaveFile, TheDirectFormStreamsIntoAPipe) {
  TempDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int64_t received = 0, seenWhileWriting = 0;
  std::vector<uint8_t> buffer(1 << 16);
  auto drain = [&] {
    for (;;) {
      const ssize_t got = ::read(reader, buffer.data(), buffer.size());
      if (got <= 0) return;
      received += got;
    }
  };
  std::string why;
  EXPECT_TRUE(SaveFileReplacingDirect(
      fifo.string(),
      [&](TKavoStream& s) {
        const std::vector<uint8_t> block(16384, 0x42);
        for (int i = 0; i < 640; ++i) {  // 10 MB
          if (s.Write(block.data(), int32_t(block.size())) != int32_t(block.size())) return false;
          drain();
          if (i == 9) seenWhileWriting = received;
        }
        return true;
      },
      &why))
      << why;
  drain();
  ::close(reader);
  EXPECT_GE(seenWhileWriting, 10 * 16384);
  EXPECT_EQ(received, 640 * 16384);
}

}  // namespace kavoSaveFileTestUnit
