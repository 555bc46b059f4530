/*
 * Builds sound bank files in memory from the inside out. Add16 and Add32 append numbers low byte
 * first, Chunk and List wrap finished bytes with an id and a size, and the DLS functions nest
 * these into waves, regions and instruments. DLSBank puts the whole file together. As the sizes
 * are taken from bytes already built, a part must be complete before it is wrapped.
 */
#pragma once
// Sound banks written byte by byte for the tests: RIFF chunks and lists, and a small DLS bank with
// a melodic instrument of two regions and a drum kit, over two waves.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Samples/EngineInstrumentBank.h"
#include "FileBytes.h"

namespace soundbankbytes {

using kavotest::Bytes;

inline void Add16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// The low half goes first: 0x00010203 becomes 03 02 01 00.
inline void Add32(Bytes& b, uint32_t v) {
  Add16(b, uint16_t(v));
  Add16(b, uint16_t(v >> 16));
}
inline Bytes Words(std::initializer_list<uint32_t> w16) {
  Bytes b;
  for (uint32_t v : w16) Add16(b, v);
  return b;
}
inline Bytes DWords(std::initializer_list<uint32_t> w32) {
  Bytes b;
  for (uint32_t v : w32) Add32(b, v);
  return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// A size of 0 or more replaces the one in the header while the data is still written whole, which
// allows a header that disagrees with its content. The padding byte is not counted: 5 bytes of
// data give size 5 and 14 bytes in all.
inline Bytes Chunk(const char* id, const Bytes& data, int64_t size = -1) {
  Bytes b(id, id + 4);
  Add32(b, size < 0 ? uint32_t(data.size()) : uint32_t(size));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2) b.push_back(0);
  return b;
}
// The form type belongs to the body and counts in the size. An empty child adds nothing, which is
// how optional chunks are left out.
inline Bytes List(const char* id, const char* form, std::initializer_list<Bytes> children) {
  Bytes body(form, form + 4);
  for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
  return Chunk(id, body);
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end() + 1); }


// --- DLS -------------------------------------------------------------------------------------

inline constexpr int32_t Minus20dB = -13107200;

// The 20 is the length of the fixed part, from this field to the loop count; the loop record
// likewise starts with its own 16. A loop is given by start and length, not by its end.
inline Bytes WSMP(uint16_t unity, int32_t attenuation, bool loop, uint32_t start = 0, uint32_t length = 0) {
  Bytes b = DWords({20});
  Add16(b, unity);
  Add16(b, 0);
  Add32(b, uint32_t(attenuation));
  Add32(b, 0);
  Add32(b, loop ? 1 : 0);
  if (loop) b = Cat({b, DWords({16, 0, start, length})});
  return Chunk("wsmp", b);
}

// The format fields depend on each other: 22050 frames a second of one 16-bit channel are 2 bytes
// a frame and 44100 bytes a second.
inline Bytes Wave(const std::vector<int16_t>& values, const Bytes& wsmp) {
  Bytes fmt = Words({1, 1});
  Add32(fmt, 22050);
  Add32(fmt, 44100);
  Add16(fmt, 2);
  Add16(fmt, 16);
  Bytes data;
  for (int16_t v : values) Add16(data, uint16_t(v));
  return List("LIST", "wave", {Chunk("fmt ", fmt), wsmp, Chunk("data", data)});
}

inline Bytes Region(uint16_t low, uint16_t high, uint32_t wave, const Bytes& extra = {}) {
  const Bytes rgnh = Chunk("rgnh", Words({low, high, 0, 127, 0, 0}));
  // The last number picks the wave by its place in the pool, from 0.
  const Bytes wlnk = Chunk("wlnk", Cat({Words({0, 0}), DWords({1, wave})}));
  return List("LIST", "rgn ", {rgnh, extra, wlnk});
}

// One articulation: (destination, scale) pairs with no source.
inline Bytes Articulation(std::initializer_list<std::pair<uint16_t, int32_t>> connections) {
  // The header is 8 bytes, its own length and the count; a connection adds four words and a scale,
  // 12 bytes.
  Bytes b = DWords({8, uint32_t(connections.size())});
  for (auto [destination, scale] : connections) b = Cat({b, Words({0, 0, destination, 0}), DWords({uint32_t(scale)})});
  return List("LIST", "lart", {Chunk("art1", b)});
}

// Ramp(80, -4000, 50) ends at -4000 + 79 * 50 = -50; the values must fit 16 bits.
inline std::vector<int16_t> Ramp(int n, int from, int step) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t(from + step * i));
  return v;
}

// Two waves; a melodic instrument (bank MSB 1, by default program 5 "Piano") with two regions
// (the first takes the wave's own loop and level, the second has its own sample information and
// loop) and an instrument envelope; a drum kit with one region at key 36 and its own envelope.
inline Bytes DLSBank(bool withPoolTable, const Bytes& colh = DWords({2}), const std::string& melodicName = "Piano",
                     uint32_t melodicProgram = 5) {
  const Bytes wave0 = Wave(Ramp(100, 0, 100), WSMP(60, Minus20dB, true, 10, 30));
  const Bytes wave1 = Wave(Ramp(80, -4000, 50), WSMP(72, 0, false));
  // The 2 in "insh" is the region count and must match the list below it.
  const Bytes piano = List("LIST", "ins ",
                           {Chunk("insh", DWords({2, 0x0100, melodicProgram})),
                            List("LIST", "lrgn",
                                 {Region(0, 59, 0),
                                  Region(60, 127, 1, WSMP(64, 0, true, 4, 60))}),
                            Articulation({{0x0206, 0}, {0x0207, 0}, {0x020A, 64 * 512000}, {0x0209, 0}, {0x0004, -64 * 512000}}),
                            List("LIST", "INFO", {Chunk("INAM", Text(melodicName))})});
  // Written out without Region, which would put zeros where this "rgnh" needs its option 1 and key
  // group 3.
  const Bytes drums = List("LIST", "ins ",
                           {Chunk("insh", DWords({1, DLSDrumKit, 0})),
                            List("LIST", "lrgn",
                                 {List("LIST", "rgn ",
                                       {Chunk("rgnh", Words({36, 36, 0, 127, 1, 3})),
                                        Chunk("wlnk", Cat({Words({0, 0}), DWords({1, 1})})),
                                        Articulation({{0x020A, 128 * 512000}})})}),
                            List("LIST", "INFO", {Chunk("INAM", Text("Standard"))})});
  const Bytes wvpl = List("LIST", "wvpl", {wave0, wave1});
  // Offsets count from the first wave in the pool. wave0 takes 288 bytes with its headers, so
  // wave1 starts at 288.
  const Bytes ptbl = withPoolTable ? Chunk("ptbl", DWords({8, 2, 0, uint32_t(wave0.size())})) : Bytes{};
  return List("RIFF", "DLS ",
              {Chunk("colh", colh), List("LIST", "lins", {piano, drums}), ptbl, wvpl,
               List("LIST", "INFO", {Chunk("INAM", Text("Test bank")), Chunk("ICOP", Text("none"))})});
}

}  // namespace soundbankbytes
