#pragma once
// Engine constants: the values of a cell's note byte, and the names through which the native XML
// song format writes effect and volume-column commands.

#include <cstdint>
#include <string>

// The note byte of a pattern cell, of a note handed to a channel and of a note map entry: 0 no
// note, 1..120 the notes C-0..B-9 (61 is C-5), 121..253 a note fade (121..127 are shown as no
// note), 254 a note cut and 255 a note off.
enum TEngineNote : uint8_t {
  enNoNote = 0,
  enFirstNote = 1,
  enLastNote = 120,
  enNoteFade = 253,  // the fade the program writes; a file may bring any value of the range
  enNoteCut = 254,
  enNoteOff = 255,
};

// A fade: above the notes, below the cut.
constexpr bool IsNoteFade(int32_t Note) { return Note > enLastNote && Note < enNoteCut; }

namespace EngineConstants {

// The unit of 32.32 fixed-point play positions: 2^32.
inline constexpr int64_t PositionFactor = int64_t{1} << 32;

// Cores the engine uses: 1 on this platform (engine start-up keeps it there), so the routing graph
// and the mixer start no worker threads and take no locks of their own. Objects read it when they
// are created: a test that sets it higher before creating a graph gets the worker threads.
extern int32_t CPUCORES;

// Latency compensation in the routing graph's live playback: the program's setting, or on for a
// run started with "-pdc". A render to a file (the graph's Offline) makes up latencies whatever
// this says.
extern bool DoPDC;
// Engine start: DoPDC := whether the "-pdc" switch was given.
void InitDoPDC(bool Switch);

// 0..61 the effect table, 216..265 the OPL3 effect table, 288..337 the OPL3 name of
// (number - 72) followed by "2"; any other number gives an empty string.
std::string EffectXMLName(int32_t Effect);
// 0..13 the volume-command table, 72..76 the song-command table, 216..235 the OPL3
// volume-command table, 288..307 the OPL3 name of (number - 72) followed by "2"; else empty.
std::string VolCmdXMLName(int32_t Command);

// The names each table holds, from its first number (0, 216, 0, 72, 216): the tables count their
// names against these, the numbering (Playback/EngineEffects.h) ties these to its last numbers.
inline constexpr int32_t EffectXMLNameCount = 62, OPL3EffectXMLNameCount = 50, VolCmdXMLNameCount = 14,
                         SongCmdXMLNameCount = 5, OPL3VolCmdXMLNameCount = 20;

}  // namespace EngineConstants
