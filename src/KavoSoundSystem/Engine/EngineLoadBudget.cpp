#include "Engine/EngineLoadBudget.h"

#include <algorithm>
#include <limits>

namespace {

thread_local TEngineLoadBudget* CurrentBudget = nullptr;

// Any file may make this much: a song that uses all 240 patterns at 48 channels of 64 rows needs
// about 53 MB (the automation envelopes of each channel of each pattern are most of it), and real
// files of a few kilobytes do that.
constexpr int64_t FloorBytes = 60 * 1024 * 1024;
// And this much per byte of the file: packed patterns, spread MIDI notes and the float copies of
// samples (up to 17 bytes for every byte of 8-bit sample data) stay far below it.
constexpr int64_t BytesPerFileByte = 256;

std::string Megabytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

std::string Size(int64_t bytes) {
  return bytes < 10 * 1024 ? std::to_string(bytes) + " bytes" : std::to_string(bytes >> 10) + " KB";
}

}  // namespace

int64_t TEngineLoadBudget::LimitFor(int64_t fileSize) {
  const int64_t size = std::clamp<int64_t>(fileSize, 0, std::numeric_limits<int64_t>::max() / BytesPerFileByte / 2);
  return FloorBytes + size * BytesPerFileByte;
}

TEngineLoadBudget::TEngineLoadBudget(int64_t fileSize)
    : FileSize(fileSize), Limit_(LimitFor(fileSize)), Previous(CurrentBudget) {
  CurrentBudget = this;
}

TEngineLoadBudget::~TEngineLoadBudget() { CurrentBudget = Previous; }

TEngineLoadBudget* TEngineLoadBudget::Current() { return CurrentBudget; }

void TEngineLoadBudget::Take(int64_t bytes) {
  if (bytes > 0 && Used_ + bytes > Limit_)
    throw EEngineLoadBudgetExceeded(LoadBudgetMessage(Used_ + bytes, FileSize, Limit_));
  Used_ += bytes;
}

TEngineLoadCharge::~TEngineLoadCharge() {
  if (TEngineLoadBudget* budget = TEngineLoadBudget::Current()) budget->Used_ -= Bytes_;
}

void TEngineLoadCharge::Set(int64_t bytes) {
  if (TEngineLoadBudget* budget = TEngineLoadBudget::Current()) budget->Take(bytes - Bytes_);
  Bytes_ = bytes;
}

std::string LoadBudgetMessage(int64_t claimedBytes, int64_t fileSize, int64_t limit) {
  return "Not loaded: the file would make a song of " + Megabytes(claimedBytes) + ", more than the " +
         Megabytes(limit) + " a file of " + Size(fileSize) + " may fill.";
}
