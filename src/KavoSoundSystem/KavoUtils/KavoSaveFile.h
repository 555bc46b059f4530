#pragma once
// Saving a file so that a failed save never damages the file already there: the content goes to a
// temporary file beside the target, which is flushed to disk and renamed over the target in one
// step only when every write succeeded. A target that exists and is no regular file (a device such
// as /dev/stdout or /dev/full, a pipe) is written in place, since it cannot be replaced.
//
// The rules every save keeps:
// - A symbolic link is followed to the file it names, also when that file does not exist yet (a
//   dangling link): the file is written there and the link stays a link.
// - An output that is the given input file (the same file through any name or link: same device
//   and inode) is refused before anything is written.
// - A file the user made read-only (no write permission for them; for root, for nobody) is not
//   replaced, although its folder would let the rename through: a user who ran chmod -w on it
//   expects it to stay as it is.
// - The temporary file's name stays within the folder's longest name, so every legal output name
//   works.
// - The temporary file is removed whatever signal ends the process while it exists: the signals
//   that end a process by default (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
//   SIGPIPE, SIGXFSZ, SIGXCPU and the others) where the process has no handler of its own for the
//   signal, and a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), which is then
//   handed on to the handler that was there before (a sanitizer's, the program's) or to the default
//   action. Only SIGKILL, and a crash that leaves no stack to run a handler on, leave it behind.
// - The direct form streams into a device or pipe as it writes: nothing is held in memory.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class TKavoStream;
class TKavoFileStream;

// Write fills the (empty) memory stream and answers whether it succeeded; an exception it raises
// counts as failure. Only when it succeeded is the file written. False when Write fails or the
// file cannot be written, flushed or renamed; the target is then as it was, no temporary file is
// left behind and Why (when given) receives the reason.
bool SaveFileReplacing(const std::string& FileName, const std::function<bool(TKavoStream&)>& Write,
                       std::string* Why = nullptr, const std::string& Input = {});

// For content too large to build in memory first: Write writes straight into the temporary file
// (a seekable file stream). A write the disk refuses fails the save even when Write does not look
// at the counts. Same results as SaveFileReplacing.
// Into a device or pipe, Write gets the device itself (a stream that cannot seek: IsRegular() is
// false), so that it can stream.
bool SaveFileReplacingDirect(const std::string& FileName, const std::function<bool(TKavoStream&)>& Write,
                             std::string* Why = nullptr, const std::string& Input = {});

// Whether the two names lead to one existing regular file (through links, hard links included).
bool IsSameFile(const std::string& First, const std::string& Second);

// Whether a save to FileName would replace a regular file that is there (through links).
bool ReplacesAFile(const std::string& FileName);

// The last two steps of a save: the temporary file forced to the disk, then closed. A disk may
// refuse either after it took every byte (a quota counted at the flush, a network file system's
// close); tests put in steps that fail (false, with errno the reason) to see the old file kept.
// Null: the real steps.
namespace SaveFileSeam {
using TStep = bool (*)(TKavoFileStream& File);
inline std::atomic<TStep> Flush{nullptr};
inline std::atomic<TStep> Close{nullptr};
}  // namespace SaveFileSeam

// A scratch file for data too large to keep in memory while a save is made: created beside
// FileName (or, where that folder takes no new file, in the system's folder for temporary files)
// and removed from its folder at once, so it holds no name and vanishes when the stream closes,
// also when the program ends abnormally. Null, with Why (when given) the reason, when neither
// place takes a file.
std::unique_ptr<TKavoFileStream> CreateScratchFile(const std::string& FileName, std::string* Why = nullptr);
