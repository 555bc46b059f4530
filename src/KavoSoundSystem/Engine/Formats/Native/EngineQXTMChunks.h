#pragma once
// The encodings of the oldest native song generation ("QXTM") that the newer "QXTF" format does
// not share: the pattern cell stream, the automation block without node kinds and the instrument
// envelope. Its reader (LoadOldOldQXT.cpp) and writer (SaveOldOldQXT.cpp) are built from these
// and from the chunk reader and buffer of EngineQXTChunks.h.

#include <cstdint>
#include <span>

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Playback/EngineTrack.h"

namespace EngineQXTM {

inline constexpr EngineQXT::TTag SongSignature{'Q', 'X', 'T', 'M'};
// The cell stream's distances, runs and source rows are 8-bit: it codes at most 256 rows.
inline constexpr int32_t MaxPatternRows = 256;
// The longest copy the packer codes (the flag byte's low 7 bits).
inline constexpr int32_t MaxCopyRows = 127;
// Every item of the stream takes at least one byte and covers at most 255 rows with two bytes,
// so this many rows per byte is the most any stream can describe.
inline constexpr uint64_t MaxRowsPerStreamByte = 128;

// Codes one channel's rows (column[r] = row r) at the song's pattern compression level:
// differences from the cell above only; with epclGood also runs of equal cells; with epclBest
// also copies of earlier rows. Volume command and parameter keep their low 8 bits, the effect is
// a Word.
void PackChannelCells(std::span<const TEnginePatternNote> column, TEnginePatternCompressionLevel level,
                      EngineQXT::TChunkWriter& out);
// Decodes one channel's rows into column (rows as its size). With letters set, a coded cell's
// effect is a Byte holding an S3M/IT letter number, turned into the internal effect by that
// song's converter; without, a Word holding the internal effect. A stream that ends early repeats
// the last cell into the rest of the channel.
void UnpackChannelCells(EngineQXT::TChunkReader& in, std::span<TEnginePatternNote> column,
                        const TEngineTrack* letters);

// One automation envelope: Word count, Byte default kind, the positions, the values. The writer
// cuts a count above 256 in the envelope itself; the reader keeps 256 nodes of a larger count.
// The nodes read take the envelope's default kind.
void WriteAutomation(EngineQXT::TChunkWriter& out, TEngineAutomationEnvelope& envelope);
void ReadAutomation(EngineQXT::TChunkReader& in, TEngineAutomationEnvelope& envelope);

// An instrument envelope of "INST": flags (active, loop, sustain loop, carry, LFO follows,
// interpolation follows), count, loop and sustain indexes, swing, pitch centre and separation,
// the LFO, the interpolation, the positions (Words) and values (Bytes). The reader keeps 256
// points of a larger count and switches off a loop whose points are not all there.
void WriteEnvelope(EngineQXT::TChunkWriter& out, const TEngineEnvelope& envelope);
void ReadEnvelope(EngineQXT::TChunkReader& in, TEngineEnvelope& envelope);

// Channel settings of "CHNS" and "DRCI": name, panning, volume (Words), flags (surround, mute,
// disable).
void WriteChannelSettings(EngineQXT::TChunkWriter& out, const TEngineChannelSettings& settings);
void ReadChannelSettings(EngineQXT::TChunkReader& in, TEngineChannelSettings& settings);

}  // namespace EngineQXTM
