// AdLib instrument and bank files: the seventeen kinds the load-instrument page offers, how each
// is recognised and named, and the decoders of their operator layouts. TEngineTrack::
// LadeAdlibInstrumente (EngineAdlibInstrumentFiles.cpp) walks a file of a kind and puts its
// instruments into consecutive instrument slots.
//
// The recogniser only reads the stream, so the page's check thread may call it beside the main
// thread. Every byte is read through AdlibFileByte: a position outside the file reads as 0, so a
// short file gives zeros, never an error.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Engine/Samples/EngineInstrument.h"

class TKavoStream;

namespace EngineTrack {

// The kinds, numbered as the page knows them (0: not an AdLib instrument file).
enum TAdlibInstrumentKind : int32_t {
  aikNone = 0,
  aikSBI = 1,
  aikSBI4op = 2,
  aikIBKBank = 3,
  aikAdlibBank = 4,
  aikDMXBank = 5,
  aikApogeeBank = 6,
  aikSBBank = 7,
  aikCUDFM = 8,
  aikAdlibINS = 9,
  aikFMINS = 10,
  aikSAdTINS = 11,
  aikSGI = 12,
  aikFIN = 13,
  aikAT2Ins = 14,
  aikAT2InsFM = 15,
  aikAT2Bank = 16,
  aikFIBBank = 17,
};
constexpr int32_t AdlibInstrumentKindCount = 17;
constexpr int64_t AdlibInstrumentMinimumSize = 12;
constexpr int64_t AdlibInstrumentMaximumSize = 16777216;

// The kind of the stream's file (the name gives the extension); 0 for none, a null stream, a size
// outside 12..16,777,216 bytes or a failed read.
int32_t AdlibInstrumentKind(TKavoStream* stream, const std::string& fileName);
bool AdlibInstrumentKindIsBank(int32_t kind);
// The display name; empty for 0 and numbers above 17.
std::string AdlibInstrumentKindName(int32_t kind);

// The instrument being assembled from a file.
struct TAdlibFileInstrument {
  std::string Name;
  TEngineInstrumentOPL3Data Operators;        // operators 1 and 2
  TEngineInstrumentOPL3Data SecondOperators;  // operators 3 and 4 of a four-operator instrument
  bool FourOperators = false;
  int32_t Drum = -1;           // −1 none, 0..4 bass drum, snare, tom, cymbal, hi-hat
  int32_t Transposition = 0;   // semitones
};
void AdlibFileClearInstrument(TAdlibFileInstrument& instrument);

using TAdlibFileBytes = std::span<const uint8_t>;

uint8_t AdlibFileByte(TAdlibFileBytes buffer, size_t position);
// At most maxLength bytes, up to the first 0, bytes below 32 left out, blanks trimmed at both ends.
std::string AdlibFileName(TAdlibFileBytes buffer, size_t offset, size_t maxLength);
// The text after the last point in capitals; empty without one or with a separator after it.
std::string AdlibFileExtension(std::string_view fileName);
// The name without its folder and extension, trimmed.
std::string AdlibFileBaseName(std::string_view fileName);

// The operator layouts of the files into the engine's register bytes.
void AdlibFileStandardData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset, uint8_t waveMask);
void AdlibFileHSCData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset);
void AdlibFileSATData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset);
void AdlibFileSGIData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset);
// Thirteen fields of one operator, one every stride bytes (only the low byte of a wider field
// counts); the connection field is stored inverted.
void AdlibFileSpreadOperator(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset, size_t stride,
                             bool carrier);

// The pitch rate of a transposition in semitones (limited to −60..60); 0 for none.
int32_t AdlibFilePitchRate(int32_t transposition);

}  // namespace EngineTrack
