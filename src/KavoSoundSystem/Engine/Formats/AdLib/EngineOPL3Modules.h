// What the AdLib module importers share: the importers that translate a tracker's patterns cell by
// cell into a native FM song (SAT/SA2, DFM, AMD, MTR, PIS, DTM, FMC, CFF) set the song up the same
// way, fill instrument slots from the eleven register bytes of an operator pair, read names by a
// handful of rules and write the same FM commands into cells.

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"

class TEngineTrack;
class TEngineInstrument;

// Parameters of the frequency slide: up every tick, down every tick, up and down once per row.
constexpr uint16_t OPL3SlideUp = 0x000, OPL3SlideDown = 0x100, OPL3SlideRowUp = 0x200, OPL3SlideRowDown = 0x300;

// The register bytes of one operator pair in the order of TEngineInstrumentOPL3Data bytes 0..10:
// modulator/carrier 0x20, 0x40, 0x60, 0x80, 0xE0, then 0xC0.
using TAdlibRegisters = std::array<uint8_t, 11>;

// Song set-up of a module importer: BeginAdlibSong (the song cleared, the given timing) with no
// author either, and the tracks on the voices of their own numbers.
void BeginAdlibModule(TEngineTrack& song, int32_t speed, int32_t bpm, int32_t bpmFraction, int32_t tracks);
// The FM options that most trackers of the AdLib era need: notes from the classic F-number table,
// volume as the carrier level, slides and arpeggios as those players ran them.
void SetAdlibTrackerOptions(TEngineTrack& song);
// Instrument slot number as a two-operator FM instrument with these registers (waveforms keep
// their low two bits, 0xC0 its low four) and its loudness taken from the carrier level.
TEngineInstrument& SetAdlibModuleInstrument(TEngineTrack& song, int32_t number, const TAdlibRegisters& registers,
                                            const std::string& name);
// Patterns 0..count-1 emptied and sized to rows x tracks; the song's pattern count is count.
void SizeAdlibModulePatterns(TEngineTrack& song, int32_t count, int32_t rows, int32_t tracks);
// The order list; an empty list plays pattern 0 once.
void SetAdlibModuleOrders(TEngineTrack& song, const std::vector<uint16_t>& orders, int32_t restart);

// Names read from files. Bytes below 32 are skipped and trailing blanks trimmed.
// A fixed field of count bytes, ending early at a 0 byte when stopAtZero.
std::string AdlibFieldText(const TAdlibReader& file, size_t at, size_t count, bool stopAtZero);
// A length byte and the characters after it: AdlibLengthText of EngineOPL3TrackerImport.h.

inline void SetAdlibEffect(TEnginePatternNote& cell, uint16_t effect, uint16_t parameter) {
  cell.Effect = effect;
  cell.EffectParameter = parameter;
}
inline void SetAdlibVolume(TEnginePatternNote& cell, int32_t volume) {
  cell.VolumeCommand = evcVolume;
  cell.Volume = uint8_t(volume);
}

// ---------------------------------------------------------------------------------------------
// Cell decoders and parts of the importers that tests look at directly.

// The Surprise! Adlib Tracker effect e with parameter p into the cell.
void SATEffect(TEnginePatternNote& cell, int32_t effect, int32_t parameter);
// A DFM packed effect byte into the cell.
void DFMEffect(TEnginePatternNote& cell, uint8_t effectByte);
// An AMD cell from its note byte, instrument/effect byte and parameter byte.
TEnginePatternNote AMDCell(uint8_t b0, uint8_t b1, uint8_t b2);
// A Master Tracker cell's four bytes, with the file's instrument count.
TEnginePatternNote MTRCell(const uint8_t* bytes, int32_t instruments);
// A PIS command with its parameter into the cell.
void PISEffect(TEnginePatternNote& cell, int32_t command, int32_t parameter);
// A DTM cell's two bytes, with the file's instrument count.
TEnginePatternNote DTMCell(uint8_t a, uint8_t b, int32_t instruments);
// An FMC cell's three bytes.
TEnginePatternNote FMCCell(uint8_t b0, uint8_t b1, uint8_t b2);
// An FMC instrument's 27 parameter bytes composed into registers.
TAdlibRegisters FMCRegisters(const uint8_t* parameters);
// A CFF cell's command letter and parameter; remembered is the channel's remembered parameter.
void CFFEffect(TEnginePatternNote& cell, uint8_t letter, uint8_t parameter, uint8_t& remembered);
