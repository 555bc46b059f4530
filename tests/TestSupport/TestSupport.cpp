/*
 * Gives the tests their files, folders and child processes. Corpus lookups go through CorpusDir(),
 * so one environment variable moves them together. The two folders that refuse writes are built on
 * a TempDir member, whose destructor runs after their own body, so a mount is gone before the
 * folder is deleted. RunReferenceCommand joins the byte reader, the hash helpers and RunCommand
 * into a cache of rendered files on disk. The last two functions put a time bound on waits, one by
 * polling and one by a separate thread.
 */
#include "TestSupport.h"

#include <cctype>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <thread>

namespace kavotest {

std::filesystem::path CorpusDir() {
  // A variable that is set but empty counts as unset, so the path compiled in is used.
  if (const char* env = std::getenv("KAVO_CORPUS_DIR"); env && *env) return env;
  return KAVO_CORPUS_DIR;
}

std::filesystem::path SourceDir() { return KAVO_SOURCE_DIR; }

bool CorpusAvailable(std::string& why) {
  const auto dir = CorpusDir();
  // The tracker folder stands for the whole corpus: an existing but empty corpus folder counts as
  // missing. The reason is written only on failure.
  if (std::filesystem::is_directory(dir / "tracker")) return true;
  why = "shared test corpus not found at " + dir.string() +
        " (set the CMake cache variable KAVO_CORPUS_DIR)";
  return false;
}

std::vector<std::filesystem::path> CorpusFiles(const std::string& sub) {
  std::vector<std::filesystem::path> files;
  const auto dir = CorpusDir() / sub;
  // A missing folder gives an empty list; without this test the iterator below would throw.
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory order is unspecified, so sorting keeps the order of test runs and their messages the
  // same between machines.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::filesystem::path> CorpusFilesOfType(std::initializer_list<const char*> subs,
                                                     std::initializer_list<const char*> extensions) {
  // The result is sorted within each sub but not across them: files of the first sub come before
  // those of the second. A wanted extension must have its dot and be lower case, so "Song.MOD"
  // gives ".mod" and matches ".mod" but not "mod". An extension listed twice would add its files
  // twice.
  std::vector<std::filesystem::path> files;
  for (const char* sub : subs)
    for (const auto& path : CorpusFiles(sub)) {
      std::string ext = path.extension().string();
      // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte in a
      // name can be.
      for (auto& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      for (const char* wanted : extensions)
        if (ext == wanted) files.push_back(path);
    }
  return files;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("kavotest-" + std::to_string(rd()) + std::to_string(rd()));
    // False means the name is already taken, by another test process for instance, and a new name
    // is drawn. Other errors throw, so an unwritable temp folder ends the loop instead of
    // spinning.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

FullFileSystem::FullFileSystem() {
  if (::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, "size=256k") == 0)
    mounted_ = true;
  else
    why_ = std::string("cannot mount a tmpfs (root needed): ") + std::strerror(errno);
}

FullFileSystem::~FullFileSystem() {
  // The lazy unmount succeeds even while a file there is still open, as after a test that failed
  // midway.
  if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

bool FullFileSystem::Fill() {
  if (!mounted_) return false;
  const int fd = ::open((dir_.Path() / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<uint8_t> block(4096, 0xAA);
  bool refused = false;
  // A short write returns a positive count and the loop goes on; only ENOSPC counts as full. The
  // 256k file system holds at most 64 of these 4096-byte blocks, so the count is just a stop for a
  // write that keeps failing with another error.
  for (int i = 0; i < 1 << 20 && !refused; ++i) refused = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
  // The last partial page: single bytes until none fits.
  while (refused && ::write(fd, block.data(), 1) == 1) {
  }
  ::close(fd);
  return refused;
}

ReadOnlyFolder::ReadOnlyFolder() {
  // The effective user decides, since that is what the kernel checks on a write.
  if (::geteuid() != 0) {
    if (::chmod(dir_.Path().c_str(), 0555) == 0)
      error_ = EACCES;
    else
      why_ = std::string("cannot make the folder read-only: ") + std::strerror(errno);
  } else if (::mount("tmpfs", dir_.Path().c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
    mounted_ = true;
    error_ = EROFS;
  } else {
    why_ = std::string("cannot mount a read-only tmpfs (root may write any folder, and cannot mount here): ") +
           std::strerror(errno);
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  // Without a mount, the write permission is given back so that dir_ can delete whatever the
  // folder holds.
  if (mounted_)
    ::umount2(dir_.Path().c_str(), MNT_DETACH);
  else
    ::chmod(dir_.Path().c_str(), 0755);
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  // One read of the whole file: the corpus comparisons read megabytes of renderings, which a
  // character-by-character stream iterator takes seconds over under the sanitizers.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A file that cannot be opened gives the same empty result as an empty file.
  if (!in) return {};
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size <= 0)  // a file that does not say its size (a pipe, /proc): read to its end
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // Cuts the buffer to what was really read, in case the file shrank after its size was taken.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The stream closes on return, which flushes it, so a read that follows sees the bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool HaveProgram(const std::string& name) {
  return RunCommand("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

namespace {

// FNV-1a, 64 bits: a key for the reference folder, not a safeguard against crafted files.
uint64_t HashBytes(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// Every occurrence of From in Text replaced by To.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty search text matches at each position, and the loop would never end.
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The program a command starts, found on PATH as the shell would: its size and time of change
// stand for its version. Empty when it is not found.
std::string ProgramIdentity(const std::string& command) {
  // A first word that is an absolute path also works, because joining it to a folder yields the
  // absolute path itself.
  const std::string name = command.substr(0, command.find(' '));
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  for (size_t at = 0; at <= folders.size();) {
    // For "/bin:/usr/bin" (13 characters) the rounds take 0 to 4, then 5 to 13; at becomes 14 and
    // the loop ends. An empty entry gives the bare name, looked up in the working folder.
    const size_t end = std::min(folders.find(':', at), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(at, end - at)) / name;
    std::error_code error;
    if (!name.empty() && std::filesystem::is_regular_file(candidate, error)) {
      const auto size = std::filesystem::file_size(candidate, error);
      const auto changed = std::filesystem::last_write_time(candidate, error).time_since_epoch().count();
      return candidate.string() + " " + std::to_string(size) + " " + std::to_string(changed);
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

int RunReferenceCommand(const std::string& command, const std::filesystem::path& input,
                        const std::filesystem::path& output) {
  const char* folder = std::getenv("KAVO_REFERENCE_CACHE");
  const std::string program = ProgramIdentity(command);
  // With no cache folder, or a program that cannot be identified, the command simply runs and
  // nothing is kept.
  if (folder == nullptr || *folder == 0 || program.empty()) return RunCommand(command);
  // The key: the command without the two files' names (the test's temporary folder differs from
  // run to run), the program, and the input's bytes.
  const std::string options =
      ReplaceAll(ReplaceAll(command, output.string(), "<output>"), input.string(), "<input>");
  const std::vector<uint8_t> bytes = ReadFileBytes(input);
  uint64_t hash = 14695981039346656037ull;
  // The extra byte is the string's closing zero. It separates the parts, so "ab" with "c" and "a"
  // with "bc" feed different bytes to the hash.
  hash = HashBytes(hash, options.data(), options.size() + 1);
  hash = HashBytes(hash, program.data(), program.size() + 1);
  hash = HashBytes(hash, bytes.data(), bytes.size());
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  const std::filesystem::path kept = std::filesystem::path(folder) / name;
  std::error_code error;
  // A failed copy is no error: control falls through and the command makes the output itself.
  if (std::filesystem::is_regular_file(kept, error) &&
      std::filesystem::copy_file(kept, output, std::filesystem::copy_options::overwrite_existing, error))
    return 0;
  const int status = RunCommand(command);
  // A failed run, or one that left no output file, is not kept, so the next run tries again.
  if (status != 0 || !std::filesystem::is_regular_file(output, error)) return status;
  // Kept under a name of its own first, then renamed: two tests that render the same file at once
  // leave one whole copy, never a partly written one.
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path partial = kept.string() + "." + std::to_string(getpid()) + "." +
      std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".part";
  if (std::filesystem::copy_file(output, partial, std::filesystem::copy_options::overwrite_existing, error))
    std::filesystem::rename(partial, kept, error);
  // Trouble with the cache only removes the partial file; the caller still gets the command's own
  // status.
  if (error) std::filesystem::remove(partial, error);
  return status;
}

std::filesystem::path ToolPath(const std::string& name) {
  // With the test at BUILD/tests/Suite, the two parent steps give BUILD, whatever the working
  // folder is.
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bench" / name;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf;
  size_t n;
  // The pipe is drained even when no output is wanted, or a child that prints much would block or
  // be ended by SIGPIPE. Text is appended, so what the caller's string already holds stays.
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    if (output) output->append(buf.data(), n);
  const int status = pclose(pipe);
  // An end by a signal has no exit status and gives -1, as does a pipe that could not be opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitUntil(const std::function<bool()>& Done, std::chrono::seconds Limit) {
  const auto until = std::chrono::steady_clock::now() + Limit;
  // Done is asked before the clock is read, so even a zero Limit asks once. The steady clock keeps
  // a change of the system time from altering the wait.
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ExpectEndsWithin(std::chrono::seconds Limit, const char* What, const std::function<void()>& Body) {
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  // The body's thread captures this frame by reference. That holds because the function returns
  // only after the join; the other way out ends the process.
  std::thread runner([&] {
    Body();
    ended.set_value();
  });
  if (end.wait_for(Limit) == std::future_status::ready) {
    runner.join();
    return;
  }
  ADD_FAILURE() << What << " did not end within " << Limit.count() << " s: a hang";
  std::fprintf(stderr, "%s did not end within %lld s: a hang; the test process ends here\n", What,
               static_cast<long long>(Limit.count()));
  // _Exit need not flush streams and runs no destructors, which would touch objects the hung
  // thread still uses, so the messages are flushed by hand first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace kavotest
