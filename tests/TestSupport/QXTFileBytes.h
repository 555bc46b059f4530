#pragma once
// Shared by the native-format tests: the chunks of a "QXTF" file as (tag, payload) pairs, and a
// file built from chunks, for reading what the writer made and handing the reader crafted files;
// a song as a native writer writes it, for mutants of what the writers make.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace kavotest {

struct TQXTChunk {
  std::string Tag;
  std::vector<uint8_t> Payload;
};

inline uint32_t QXTGet32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

inline void QXTPut32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// The chunks after the 8-byte header, up to the end of the bytes.
inline std::vector<TQXTChunk> QXTChunks(const std::vector<uint8_t>& file) {
  std::vector<TQXTChunk> chunks;
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t length = QXTGet32(file, at + 4);
    if (at + 8 + length > file.size()) break;
    chunks.push_back({std::string(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + 4)),
                      std::vector<uint8_t>(file.begin() + ptrdiff_t(at + 8), file.begin() + ptrdiff_t(at + 8 + length))});
    at += 8 + length;
  }
  return chunks;
}

inline const TQXTChunk* FindQXTChunk(const std::vector<TQXTChunk>& chunks, const std::string& tag) {
  for (const auto& chunk : chunks)
    if (chunk.Tag == tag) return &chunk;
  return nullptr;
}

// "QXTF", the total size, then the chunks as given.
inline std::vector<uint8_t> QXTFile(const std::vector<TQXTChunk>& chunks, const char* signature = "QXTF") {
  std::vector<uint8_t> file(signature, signature + 4);
  QXTPut32(file, 0);
  for (const auto& chunk : chunks) {
    file.insert(file.end(), chunk.Tag.begin(), chunk.Tag.end());
    QXTPut32(file, uint32_t(chunk.Payload.size()));
    file.insert(file.end(), chunk.Payload.begin(), chunk.Payload.end());
  }
  const uint32_t size = uint32_t(file.size());
  for (int i = 0; i < 4; ++i) file[size_t(4 + i)] = uint8_t(size >> (8 * i));
  return file;
}

inline void LoadBytes(TKavoStream& stream, const std::vector<uint8_t>& bytes) {
  stream.Clear();
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
}

// Where the payload of the first chunk of that tag starts (walked by the chunks' lengths), or 0.
inline size_t QXTPayloadAt(const std::vector<uint8_t>& file, const std::string& tag) {
  for (size_t at = 8; at + 8 <= file.size(); at += 8 + QXTGet32(file, at + 4))
    if (std::string(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + 4)) == tag) return at + 8;
  return 0;
}

// A song file loaded, then written by a writer of the native format.
inline std::vector<uint8_t> WrittenNatively(const std::vector<uint8_t>& song,
                                            bool (TEngineTrack::*writer)(TKavoStream&)) {
  TEngineTrack track;
  TKavoStream in, out;
  LoadBytes(in, song);
  if (!track.Load(in) || !(track.*writer)(out)) return {};
  std::vector<uint8_t> bytes(size_t(out.Size()));
  out.ReadAt(0, bytes.data(), int32_t(bytes.size()));
  return bytes;
}

}  // namespace kavotest
