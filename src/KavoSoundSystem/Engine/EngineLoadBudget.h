#pragma once
// What one song load may allocate. A module packs its patterns and a MIDI file spreads few notes
// over many rows, so a song may be much larger than its file, but not without bound: a file of a
// few kilobytes that claims hundreds of patterns of thousands of rows is refused instead of being
// allocated. The budget is derived from the size of the file and held by the thread that loads;
// the song's grids and sample buffers charge it through a TEngineLoadCharge as they grow.

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised when a load would take more than its budget; TEngineTrack::Load catches it and refuses
// the file with the message.
class EEngineLoadBudgetExceeded : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TEngineLoadBudget {
public:
  // What a load from a file of that size may take: a floor that every real song shape fits (all
  // song patterns at 64 channels among them), and a share per byte of the file beyond it.
  static int64_t LimitFor(int64_t fileSize);

  // Installs this budget for loads on the calling thread until it is destroyed (nests: the budget
  // of an archive member replaces the archive's while the member loads).
  explicit TEngineLoadBudget(int64_t fileSize);
  ~TEngineLoadBudget();
  TEngineLoadBudget(const TEngineLoadBudget&) = delete;
  TEngineLoadBudget& operator=(const TEngineLoadBudget&) = delete;

  int64_t Limit() const { return Limit_; }
  // Net bytes charged since the budget was installed (negative when the load freed more than it took).
  int64_t Used() const { return Used_; }

  // The budget of the load running on this thread, or null outside a load.
  static TEngineLoadBudget* Current();

private:
  friend class TEngineLoadCharge;
  void Take(int64_t bytes);

  int64_t FileSize;
  int64_t Limit_;
  int64_t Used_ = 0;
  TEngineLoadBudget* Previous;
};

// The bytes one block of song memory holds, charged to the running load's budget. Growing past the
// budget raises EEngineLoadBudgetExceeded before anything changes; shrinking and destruction give
// the bytes back and never raise. Outside a load nothing is charged.
class TEngineLoadCharge {
public:
  TEngineLoadCharge() = default;
  // A copy holds nothing until its owner sizes it.
  TEngineLoadCharge(const TEngineLoadCharge&) {}
  TEngineLoadCharge& operator=(const TEngineLoadCharge&) { return *this; }
  ~TEngineLoadCharge();

  void Set(int64_t bytes);
  int64_t Bytes() const { return Bytes_; }

private:
  int64_t Bytes_ = 0;
};

// The text of a refusal: what the file claimed against what its size allows.
std::string LoadBudgetMessage(int64_t claimedBytes, int64_t fileSize, int64_t limit);
