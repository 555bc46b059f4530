#pragma once
// Small files that claim the largest counts their formats can state (channels, patterns, rows,
// tracks, notes), built in code: the load memory test, the load benchmark and the mutation tool's
// seeds share them. Each stays far below 64 KB; a reader must load it or refuse it without taking
// more memory than such a file can justify.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../tests/TestSupport/MIDIFileBytes.h"

namespace kavohostile {

using Bytes = std::vector<uint8_t>;

struct THostileFile {
  std::string Name;
  Bytes Data;
};

inline void PutBE(Bytes& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutLE(Bytes& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
inline void PokeLE(Bytes& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Oktalyzer: a chunk is a tag, a big-endian length and the data.
inline void OKTChunk(Bytes& file, const char* tag, const Bytes& data) {
  PutText(file, tag);
  PutBE(file, uint32_t(data.size()), 4);
  file.insert(file.end(), data.begin(), data.end());
}

// The 24-byte file of the heap overflow: every channel-mode byte 255 would claim 1024 channels.
inline Bytes OKTAllModeBytes255() {
  Bytes file;
  PutText(file, "OKTASONG");
  OKTChunk(file, "CMOD", Bytes(8, 0xFF));
  return file;
}

// Eight channels, 65535 orders and patterns claimed, and 240 pattern bodies of 65535 rows that
// hold no cells.
inline Bytes OKTLargestCounts() {
  Bytes file;
  PutText(file, "OKTASONG");
  OKTChunk(file, "CMOD", {0, 1, 0, 1, 0, 1, 0, 1});
  OKTChunk(file, "SLEN", {0xFF, 0xFF});
  OKTChunk(file, "PLEN", {0xFF, 0xFF});
  OKTChunk(file, "PATT", Bytes(128, 0));
  for (int p = 0; p < 240; ++p) OKTChunk(file, "PBOD", {0xFF, 0xFF});
  return file;
}

// X-Tracker: 240 patterns of 255 tracks and 1024 rows whose stated data lies beyond the file.
inline Bytes DMFLargestCounts() {
  Bytes file;
  PutText(file, "DDMF");
  file.push_back(8);  // version
  file.resize(66, 0);
  PutText(file, "PATT");
  const uint32_t patterns = 240;
  PutLE(file, 3 + patterns * 8, 4);
  PutLE(file, patterns, 2);
  file.push_back(255);  // tracks of the largest pattern
  for (uint32_t p = 0; p < patterns; ++p) {
    file.push_back(255);       // tracks
    file.push_back(0x48);      // beat
    PutLE(file, 1024, 2);      // rows
    PutLE(file, 0, 4);         // data length: the rows are read from what follows
  }
  PutText(file, "ENDE");
  if (file.size() < 256) file.resize(256, 0);
  return file;
}

// MadTracker 2: 256 tracks, 240 patterns of 256 rows, each "packed" as one run that covers all of
// its cells with a single stored command.
inline Bytes MT2LargestCounts() {
  Bytes file(382, 0);
  std::memcpy(file.data(), "MT20", 4);
  PokeLE(file, 8, 0x250, 2);    // version
  PokeLE(file, 106, 240, 2);    // positions
  PokeLE(file, 110, 240, 2);    // patterns
  PokeLE(file, 112, 256, 2);    // tracks
  PokeLE(file, 114, 1000, 2);   // samples per tick
  file[116] = 6;                // ticks per line
  file[117] = 4;                // lines per beat
  PokeLE(file, 118, 1, 4);      // packed patterns
  for (int i = 0; i < 240; ++i) file[size_t(126 + i)] = uint8_t(i);
  PutLE(file, 0, 2);  // no drums
  PutLE(file, 0, 4);  // no extra data
  for (int p = 0; p < 240; ++p) {
    PutLE(file, 256, 2);  // rows
    PutLE(file, 4, 4);    // data length
    file.insert(file.end(), {255, 255, 0, 0});
  }
  return file;
}

// A standard MIDI file whose one track sounds 16 notes on each of the 16 channels at once (256
// voices, so as many song channels), then after `lastDelta` ticks one more note: the notes are few,
// but the rows between them span up to every pattern of the song.
inline Bytes MIDIWideAndLong(uint32_t lastDelta) {
  kavotest::TMIDITrackBytes track;
  for (int channel = 0; channel < 16; ++channel)
    for (int key = 0; key < 16; ++key) track.Event(0, {uint8_t(0x90 | channel), uint8_t(40 + key), 100});
  track.Event(lastDelta, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).Event(0, {0xFF, 0x2F, 0x00});
  return kavotest::MIDIFileBytes(0, 96, {track});
}

// "mid-wide-long-22" with five bytes changed (a find of kavo-mutate): one of channel 9's note-ons
// becomes a controller change and some waits grow, so that the grid search takes patterns of many
// rows, and the voices, coming one by one, widened the pattern one channel each (a reallocation and
// a fill of the whole pattern per voice).
inline Bytes MIDIWideAndLongChanged() {
  Bytes file = MIDIWideAndLong(1u << 22);
  const std::pair<size_t, uint8_t> changes[] = {{138, 0x04}, {418, 0x04}, {502, 0x10}, {559, 0xB8}, {941, 0x60}};
  for (const auto& [at, value] : changes)
    if (at < file.size()) file[at] = value;
  return file;
}

// A standard MIDI file that states 65535 tracks and holds 1000 empty ones.
inline Bytes MIDIManyTracks() {
  kavotest::TMIDITrackBytes empty;
  empty.Event(0, {0xFF, 0x2F, 0x00});
  Bytes file = kavotest::MIDIFileBytes(1, 0x7FFF, std::vector<kavotest::TMIDITrackBytes>(1000, empty));
  file[10] = file[11] = 0xFF;
  return file;
}

// An AdLib MIDI file (MDI): the percussive mode, a note on every channel, four waits of 2^28 - 1
// ticks each (the player stops at its tick limit), then an AdLib event that claims 2^28 - 1 bytes.
inline Bytes MDILongWaitsAndClaims() {
  kavotest::TMIDITrackBytes track;
  track.Event(0, {0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01});
  for (int channel = 0; channel < 16; ++channel) track.Event(0, {uint8_t(0x90 | channel), 60, 100});
  for (int k = 0; k < 4; ++k) track.Event(0x0FFFFFFF, {0x90, uint8_t(61 + k), 100});
  track.Event(0, {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x3F, 0x00, 0x01, 0x00});
  return kavotest::MIDIFileBytes(0, 1, {track});
}

// Every crafted file, named by format and what it claims.
inline std::vector<THostileFile> CraftedFiles() {
  std::vector<THostileFile> files{
      {"okt-mode-bytes-255", OKTAllModeBytes255()},
      {"okt-largest-counts", OKTLargestCounts()},
      {"dmf-largest-counts", DMFLargestCounts()},
      {"mt2-largest-counts", MT2LargestCounts()},
      {"mid-many-tracks", MIDIManyTracks()},
      {"mdi-long-waits-and-claims", MDILongWaitsAndClaims()},
      {"mid-wide-long-changed", MIDIWideAndLongChanged()},
  };
  // The last note's distance in ticks: each row of notes reaches further into the song's patterns.
  for (uint32_t shift = 10; shift <= 26; shift += 2)
    files.push_back({"mid-wide-long-" + std::to_string(shift), MIDIWideAndLong(1u << shift)});
  return files;
}

}  // namespace kavohostile
