#pragma once
// Building AdLib song files byte by byte in tests, and loading them through one importer.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace adlibfile {

using TBytes = std::vector<uint8_t>;

inline void Append(TBytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
inline void Append(TBytes& b, const TBytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
inline void Text(TBytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
inline void Word(TBytes& b, size_t v) { Append(b, {uint8_t(v & 0xFF), uint8_t(v >> 8)}); }
// Writes a little-endian word or double word at a position the buffer already holds.
inline void PutWord(TBytes& b, size_t at, size_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void PutDouble(TBytes& b, size_t at, size_t v) {
  PutWord(b, at, v & 0xFFFF);
  PutWord(b, at + 2, v >> 16);
}

// The XAD container around a tune: "XAD!", title "Title", author "Author", the format word and
// the speed byte.
inline TBytes InXAD(const TBytes& tune, uint16_t format, uint8_t speed = 0) {
  TBytes b(80, 0);
  std::copy_n("XAD!", 4, b.begin());
  std::copy_n("Title", 5, b.begin() + 4);
  std::copy_n("Author", 6, b.begin() + 40);
  PutWord(b, 76, format);
  b[78] = speed;
  Append(b, tune);
  return b;
}

// The song the importer made of the bytes, or null when it refused them.
template <class Import>
std::unique_ptr<TEngineTrack> LoadWith(const TBytes& bytes, Import import, const std::string& fileName = "/tmp/song") {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  auto song = std::make_unique<TEngineTrack>();
  song->LoadFileName = fileName;
  return ((*song).*import)(stream) ? std::move(song) : nullptr;
}

// Whether the importer refuses the bytes and leaves the song as it was.
template <class Import>
bool RefusesUntouched(const TBytes& bytes, Import import) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  TEngineTrack song;
  song.Name = "untouched";
  return !(song.*import)(stream) && song.Name == "untouched" && song.TrackType == ettNone;
}

}  // namespace adlibfile
