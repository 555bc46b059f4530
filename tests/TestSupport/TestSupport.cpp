#include "TestSupport.h"

#include <cctype>
#include <fcntl.h>
#include <sys/mount.h>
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
  if (const char* env = std::getenv("KAVO_CORPUS_DIR"); env && *env) return env;
  return KAVO_CORPUS_DIR;
}

std::filesystem::path SourceDir() { return KAVO_SOURCE_DIR; }

bool CorpusAvailable(std::string& why) {
  const auto dir = CorpusDir();
  if (std::filesystem::is_directory(dir / "tracker")) return true;
  why = "shared test corpus not found at " + dir.string() +
        " (set the CMake cache variable KAVO_CORPUS_DIR)";
  return false;
}

std::vector<std::filesystem::path> CorpusFiles(const std::string& sub) {
  std::vector<std::filesystem::path> files;
  const auto dir = CorpusDir() / sub;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::filesystem::path> CorpusFilesOfType(std::initializer_list<const char*> subs,
                                                     std::initializer_list<const char*> extensions) {
  std::vector<std::filesystem::path> files;
  for (const char* sub : subs)
    for (const auto& path : CorpusFiles(sub)) {
      std::string ext = path.extension().string();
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
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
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
  if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

bool FullFileSystem::Fill() {
  if (!mounted_) return false;
  const int fd = ::open((dir_.Path() / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<uint8_t> block(4096, 0xAA);
  bool refused = false;
  for (int i = 0; i < 1 << 20 && !refused; ++i) refused = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
  // The last partial page: single bytes until none fits.
  while (refused && ::write(fd, block.data(), 1) == 1) {
  }
  ::close(fd);
  return refused;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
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

std::filesystem::path ToolPath(const std::string& name) {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bench" / name;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    if (output) output->append(buf.data(), n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ExpectEndsWithin(std::chrono::seconds Limit, const char* What, const std::function<void()>& Body) {
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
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
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace kavotest
