#pragma once
// Saving a file so that a failed save never damages the file already there: the content is built
// in memory first; only when that succeeded is it written to a temporary file beside the target,
// flushed to disk and renamed over the target in one step.

#include <functional>
#include <string>

class TKavoStream;

// Write fills the (empty) memory stream and answers whether it succeeded; an exception it raises
// counts as failure. False when Write fails or the file cannot be written or renamed; the target
// is then as it was and no temporary file is left behind.
bool SaveFileReplacing(const std::string& FileName, const std::function<bool(TKavoStream&)>& Write);
