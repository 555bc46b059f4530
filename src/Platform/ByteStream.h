#pragma once
// A general seekable byte stream with an in-memory form, distinct from TKavoStream. The JSON
// library's stream entry points and the FLAC decoder read and write through it.

#include <cstdint>
#include <cstring>
#include <vector>

namespace Platform {

enum class SeekOrigin { Begin, Current, End };

class TByteStream {
public:
  virtual ~TByteStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position, or -1 when the target is negative (the
  // position is then unchanged). A position past the end is allowed: reads there return 0 bytes.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Position() const = 0;
  virtual int64_t Size() const = 0;
};

// The in-memory form. Writing past the end grows the data (gaps filled with zero bytes).
class TMemoryByteStream final : public TByteStream {
public:
  TMemoryByteStream() = default;
  explicit TMemoryByteStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
  TMemoryByteStream(const void* data, int64_t size)
      : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || position_ >= Size()) return 0;
    const int64_t n = count < Size() - position_ ? count : Size() - position_;
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    if (position_ + count > Size()) data_.resize(static_cast<size_t>(position_ + count));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Size();
    if (offset < 0 ? base < -offset : false) return -1;
    position_ = base + offset;
    return position_;
  }
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t>& Data() { return data_; }

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace Platform
