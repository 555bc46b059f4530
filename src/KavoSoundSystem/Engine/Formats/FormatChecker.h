#pragma once
// FormatChecker: names the format of a song file from its content (and, for a few AdLib formats,
// its file-name extension) without loading it: the module type a load would produce, the program
// that made the file and its title. The file browser pages call it on their check threads.

#include <atomic>
#include <string>

#include "Engine/EngineTrackType.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"

namespace FormatChecker {

// Look inside ZIP archives ("docheckzip" of the [global] settings).
extern std::atomic<bool> DoCheckZip;
// Set while the program closes: the long scans (MIDI tracks) stop at once.
extern std::atomic<bool> TerminateTracker;

// Archives inside archives are searched as deep as the loader opens them (KavoZIPMaxNesting), a
// RIFF MIDI file inside the deepest one as well, and members are unpacked only while they stay
// within these sizes; a self-containing or exploding archive is thus given up, not followed.
constexpr int32_t MaxNesting = KavoZIPMaxNesting + 1;
constexpr int64_t MaxMemberBytes = 64 * 1024 * 1024;
constexpr int64_t MaxUnpackedBytes = 128 * 1024 * 1024;

// The three answers are always written; a file no test accepts gives ettNone and empty texts.
void CheckModule(TKavoStream& stream, TEngineTrackType& trackType, std::string& trackerName, std::string& title,
                 const std::string& fileName);

}  // namespace FormatChecker
