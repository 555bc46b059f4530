#pragma once
// Mac's Opera songs built in a test: the header, the instruments as their 28 words and a name, and
// the patterns as 6-byte events, each pattern closed by its 0xFF row byte.

#include <array>
#include <cstdint>
#include <vector>

namespace macsopera {

using TBytes = std::vector<uint8_t>;

// The instrument words in file order (word 2 feedback, 12 connection, 26/27 waveforms).
using TInstrumentWords = std::array<uint16_t, 28>;

struct TEvent {
  uint8_t Row, Voice, Note, Instrument, Volume;  // Instrument: the file's byte (1 = the first)
};

struct TSong {
  uint16_t Speed = 1;
  uint16_t Rhythm = 0;
  std::vector<uint16_t> Orders;  // the rest of the list reads 99
  std::vector<TInstrumentWords> Instruments;
  std::vector<std::vector<TEvent>> Patterns;
};

inline void PutWord(TBytes& b, uint16_t w) {
  b.push_back(uint8_t(w & 0xFF));
  b.push_back(uint8_t(w >> 8));
}

inline TBytes Bytes(const TSong& song) {
  TBytes b{0x41, 0x2E, 0x48, 0x2E, 0};
  for (size_t i = 0; i < 99; ++i) PutWord(b, i < song.Orders.size() ? song.Orders[i] : 99);
  PutWord(b, uint16_t(song.Patterns.size()));
  PutWord(b, song.Speed);
  PutWord(b, song.Rhythm);
  PutWord(b, uint16_t(song.Instruments.size()));
  for (const TInstrumentWords& words : song.Instruments) {
    for (uint16_t w : words) PutWord(b, w);
    b.insert(b.end(), 13, uint8_t('i'));
  }
  for (const std::vector<TEvent>& pattern : song.Patterns) {
    for (const TEvent& e : pattern) b.insert(b.end(), {e.Row, e.Voice, e.Note, e.Instrument, e.Volume, 0});
    b.push_back(0xFF);
  }
  return b;
}

// An additive instrument (connection word 0): modulator level 10, carrier level 20, feedback 5,
// key-scale levels 1 and 2, some of every other field.
inline TInstrumentWords Additive() {
  return {1, 2, 5, 12, 3, 1, 4, 6, 10, 1, 0, 1,  // modulator; connection:
          0,  2, 3, 9, 11, 4, 0, 5, 7, 20, 0, 1, 0, 9, 1, 2};
}

// A frequency-modulation instrument (connection 1): modulator level 30, carrier level 5.
inline TInstrumentWords Modulated() {
  return {0, 1, 7, 15, 2, 0, 3, 4, 30, 0, 1, 0,  // modulator; connection:
          1,  3, 4, 0, 13, 6, 1, 2, 8, 5, 1, 0, 1, 0, 3, 0};
}

}  // namespace macsopera
