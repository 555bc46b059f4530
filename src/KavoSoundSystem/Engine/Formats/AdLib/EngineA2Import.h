// AdLib Tracker II data in engine form: the instrument record, the register macro, the arpeggio
// and vibrato tables, and the pattern events with their commands. The module loaders (LoadA2M.cpp)
// and the instrument-file loader use them. Every routine reads through a TAdlibReader, so a record
// that lies partly outside the unpacked bytes reads its missing bytes as 0.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EnginePattern.h"

class TEngineTrack;

constexpr size_t A2InstrumentRecordSize = 14;  // the oldest modules store 13 (no percussion byte)
constexpr size_t A2OldInstrumentRecordSize = 13;
constexpr size_t A2MacroSize = 3831;
constexpr size_t A2MacroStepSize = 15;
constexpr size_t A2TablePairSize = 521;
constexpr size_t A2MacroColumnCount = 28;
constexpr int32_t A2HighestSlot = 511;
constexpr int32_t A2PatternsPerBlock = 8;
constexpr size_t A2PatternBlockSize = 245760;  // 8 patterns x 20 tracks x 256 rows x 6 bytes

// Unpacks one block into a destination; answers the bytes written (the unpackers' contract).
using TA2Unpacker = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);
// Copies a stored block, at most the destination's size.
int32_t A2StoredBlock(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t destinationLength);

// A length byte (more than 42 counts as 42) and that many characters at `at`; characters below 32
// are left out and trailing blanks trimmed.
std::string A2ReadPascalString(const TAdlibReader& data, size_t at);

// The instrument record at `at` into slot index (1..511, created when missing, not cleared).
void A2ImportInstrument(TEngineTrack& song, int32_t index, const TAdlibReader& data, size_t at);
// The register macro at `at` into slot index (1..511, created when missing).
void A2ImportMacro(TEngineTrack& song, int32_t index, const TAdlibReader& data, size_t at);
// Song arpeggio and vibrato tables 1..min(count, 255) from the table pairs at `at`.
void A2ImportMacroTables(TEngineTrack& song, const TAdlibReader& data, size_t at, int32_t count);
// The 28 macro-column switches at `at` as the instrument's column mask (bit c: column c off).
uint32_t A2MacroColumnMask(const TAdlibReader& data, size_t at);

// The panning column value of a panning kind: 1 left, 2 right, otherwise the centre.
uint8_t A2PanningColumn(int32_t kind);
// One command of the two-command layout into the cell's effect column (volumeColumn false; the
// commands 24 and 25 also use the volume column) or volume column. Answers whether something was
// written.
bool A2MapEffect(int32_t command, int32_t parameter, TEnginePatternNote& cell, bool volumeColumn);
// The engine cell of an event's note byte (0 keeps the cell's note).
uint8_t A2EngineNote(uint8_t noteByte);

// Patterns firstPattern.. from an unpacked block of the two-command layout; events that end beyond
// validLength stay empty cells; patterns above 239 are never touched.
void A2ImportPatterns(TEngineTrack& song, const TAdlibReader& data, size_t validLength, int32_t firstPattern,
                      int32_t count, int32_t channels, int32_t rows);
// The same for the one-command layout of versions 1..8 (64 rows; oldestLayout: versions 1..4).
void A2ImportOldPatterns(TEngineTrack& song, const TAdlibReader& data, size_t validLength, int32_t firstPattern,
                         int32_t count, int32_t channels, bool oldestLayout);
