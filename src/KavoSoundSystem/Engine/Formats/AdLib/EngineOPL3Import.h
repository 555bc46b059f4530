// What the AdLib/OPL importers share: the bounds-checked reader over a file's bytes, the whole-file
// read of the importer frame, the companion-file lookup, and the timed OPL register stream that the
// dump and replay importers record and TEngineTrack::LadeOPL3RegisterStrom turns into patterns.
//
// Each register-stream format has a stream reader of its own (Read...Stream) that answers whether
// the file is that format and fills the stream; the Lade... method of the song only hands the
// stream on. Tests compare these streams with a peer player's register log.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/FM/EngineTrackOPL3.h"
#include "Engine/Playback/EnginePattern.h"
#include "KavoUtils/KavoRecordReader.h"

class TKavoStream;
class TEngineTrack;
class TEngineInstrument;

// ---------------------------------------------------------------------------------------------
// Reading file bytes

// The importers read their files through the format code's one bounds-checked cursor.
using TAdlibReader = TKavoRecordReader;

// A pattern cell with nothing in it, as the importers lay patterns out.
inline TEnginePatternNote AdlibEmptyCell() {
  TEnginePatternNote cell{};
  cell.Panning = NoCellPanning;
  cell.Filter = NoCellFilter;
  return cell;
}

// The song set-up every FM importer shares. Tracks 1..tracks get full volume, the centre and the
// chip voice of their own number, and the song plays in instrument mode.
void SetAdlibTracks(TEngineTrack& song, int32_t tracks);
// Instrument slot number, emptied and made an AdLib-tuned two-operator FM instrument on both
// outputs; the caller fills in its registers and loudness.
TEngineInstrument& NewAdlibInstrument(TEngineTrack& song, int32_t number);
// Rows of the patterns the importers lay out.
inline constexpr int32_t AdlibPatternRows = 256;
// Patterns 0..patterns-1 of AdlibPatternRows rows and the given tracks, all cells empty, each played
// once in order.
void LayOutAdlibPatterns(TEngineTrack& song, int32_t patterns, int32_t tracks);
// Ends a song laid out by LayOutAdlibPatterns after the given row (counted over its patterns):
// the first of its tracks without an effect there jumps back to the start, which ends the song as
// the player counts it. A song recorded by a walk would otherwise hold the notes it leaves keyed
// to the end of its last pattern. Nothing when the row lies outside the song or has no free track.
void EndAdlibSongAtRow(TEngineTrack& song, int64_t row, int32_t tracks);


// The frame of a directly translating importer around its own set-up: BeginAdlibSong clears the
// song and gives it the values every native FM song starts from (the given timing, full global
// volume, the AdLib mixing volume, stereo); FinishAdlibSong makes it a native song with the FM
// period limits and effect letters and brings its counts up to date.
void BeginAdlibSong(TEngineTrack& song, int32_t speed, int32_t bpm, int32_t bpmFraction);
void FinishAdlibSong(TEngineTrack& song);
// Text of a fixed-width field: up to the first zero byte or the field's end.
std::string AdlibText(const TAdlibReader& file, size_t position, size_t width);

// Pattern number sized to rows x tracks with every cell empty (made when the slot is free); null
// when the number is not a pattern slot.
TEnginePattern* NewAdlibPattern(TEngineTrack& song, int32_t number, int32_t rows, int32_t tracks);

// The order list: the given patterns in order, and the restart order (0 when it lies beyond them).
void SetAdlibOrders(TEngineTrack& song, std::span<const uint16_t> orders, int32_t restart);

// Whole-file importers refuse files above this size.
constexpr int64_t AdlibMaxFileSize = 0x4000000;

// The most of a file's start that a reader's signature test sees.
constexpr size_t AdlibSignatureBytes = 4096;

// A reader's test of a file's start (its first AdlibSignatureBytes bytes, all of a shorter file)
// and of its size, made before anything is copied: false refuses the file. A test only looks for
// what the reader checks first anyway (its signature, the ranges of its first fields, the sizes it
// takes), so it never refuses a file the reader would take.
using TAdlibSignatureTest = bool (*)(const TAdlibReader& start, int64_t size);

// The frame's first steps: a size above minimumExclusive and at most AdlibMaxFileSize, the
// signature test (when given) on the start of the stream, then the whole stream from position 0.
// Nothing when the size is wrong, the test refuses or the read comes up short. A file no reader
// takes thus costs each reader with a signature a look at its start, not a copy of it.
std::optional<std::vector<uint8_t>> ReadAdlibFile(TKavoStream& stream, int64_t minimumExclusive,
                                                  TAdlibSignatureTest signature = nullptr);

// "cut short within its header (20 bytes of its 25 bytes)": the damage of a signed file of size
// bytes that ends within its header of headerSize bytes.
std::string CutWithinHeaderText(int64_t size, int64_t headerSize);

// Signature tests for ReadAdlibFile: the file holds a record's signature (Text, for example
// AdlibRecords::TCMFHeader::Signature) at At.
template <const std::string_view& Text, size_t At = 0>
bool AdlibStartsWith(const TAdlibReader& start, int64_t) {
  return start.TextAt(At, Text);
}
// The same for a text given in place (a test's own file).
template <size_t N>
struct TAdlibText {
  constexpr TAdlibText(const char (&text)[N]) { std::copy_n(text, N, Chars); }
  char Chars[N];
};
template <TAdlibText Text, size_t At = 0>
bool AdlibStartsWith(const TAdlibReader& start, int64_t) {
  return start.TextAt(At, std::string_view(Text.Chars, sizeof(Text.Chars) - 1));
}

// The F-numbers of AdLib's own sound driver (what ROL and MDI songs play through): 25 fine steps
// of 1/25 semitone, the twelve notes of an octave each.
inline constexpr std::array<std::array<int32_t, 12>, 25> AdlibDriverFNumbers{{
    {343, 364, 385, 408, 433, 459, 486, 515, 546, 579, 614, 650},
    {344, 365, 387, 410, 434, 460, 488, 517, 548, 581, 615, 652},
    {345, 365, 387, 410, 435, 461, 489, 518, 549, 582, 617, 653},
    {346, 366, 388, 411, 436, 462, 490, 519, 550, 583, 618, 655},
    {346, 367, 389, 412, 437, 463, 491, 520, 551, 584, 619, 657},
    {347, 368, 390, 413, 438, 464, 492, 522, 553, 586, 621, 658},
    {348, 369, 391, 415, 439, 466, 493, 523, 554, 587, 622, 660},
    {349, 370, 392, 415, 440, 467, 495, 524, 556, 589, 624, 661},
    {350, 371, 393, 416, 441, 468, 496, 525, 557, 590, 625, 663},
    {351, 372, 394, 417, 442, 469, 497, 527, 558, 592, 627, 665},
    {351, 372, 395, 418, 443, 470, 498, 528, 559, 593, 628, 666},
    {352, 373, 396, 419, 444, 471, 499, 529, 561, 594, 630, 668},
    {353, 374, 397, 420, 445, 472, 500, 530, 562, 596, 631, 669},
    {354, 375, 398, 421, 447, 473, 502, 532, 564, 597, 633, 671},
    {355, 376, 398, 422, 448, 474, 503, 533, 565, 599, 634, 672},
    {356, 377, 399, 423, 449, 475, 504, 534, 566, 600, 636, 674},
    {356, 378, 400, 424, 450, 477, 505, 535, 567, 601, 637, 675},
    {357, 379, 401, 425, 451, 478, 506, 537, 569, 603, 639, 677},
    {358, 379, 402, 426, 452, 479, 507, 538, 570, 604, 640, 679},
    {359, 380, 403, 427, 453, 480, 509, 539, 571, 606, 642, 680},
    {360, 381, 404, 428, 454, 481, 510, 540, 572, 607, 643, 682},
    {360, 382, 405, 429, 455, 482, 511, 541, 574, 608, 645, 683},
    {361, 383, 406, 430, 456, 483, 512, 543, 575, 610, 646, 685},
    {362, 384, 407, 431, 457, 484, 513, 544, 577, 611, 648, 687},
    {363, 385, 408, 432, 458, 485, 514, 545, 578, 612, 649, 688},
}};

// AdLib's driver's level register: the operator's level byte (key-scale bits, level 0..63 with 0
// loudest) at a relative volume of 0..127, the amplitude 63 - level scaled and rounded.
constexpr uint8_t AdlibDriverLevel(int32_t levelByte, int32_t volume) {
  return uint8_t((levelByte & 0xC0) | (63 - ((63 - (levelByte & 63)) * 2 * volume + 127) / 254));
}

// A companion file beside the song, read whole when its size lies in minimum..maximum: the first
// name, else the second (when given) when the first does not exist. Nothing when neither opens or
// the size or the read fails; then problem (when given) says which, for the refusal's reason
// (TEngineTrack::RefuseCompanion).
std::optional<std::vector<uint8_t>> ReadAdlibCompanion(const std::string& firstName, const std::string& secondName,
                                                       int64_t minimum, int64_t maximum, std::string* problem = nullptr);

// ---------------------------------------------------------------------------------------------
// The register stream

// One register write of the first bank and the delay units that pass after it.
struct TEngineOPL3StreamEvent {
  uint8_t Register = 0;
  uint8_t Value = 0;
  uint16_t Delay = 0;
  bool operator==(const TEngineOPL3StreamEvent&) const = default;
};
using TEngineOPL3StreamEvents = std::vector<TEngineOPL3StreamEvent>;

// From Position (delay units since the start) on, a delay unit lasts Denominator / Numerator s.
struct TEngineOPL3StreamRate {
  int32_t Position = 0;
  int32_t Numerator = 0;
  int32_t Denominator = 0;
  bool operator==(const TEngineOPL3StreamRate&) const = default;
};
using TEngineOPL3StreamRates = std::vector<TEngineOPL3StreamRate>;

// A recorded stream with the timing the conversion needs.
struct TEngineOPL3Stream {
  TEngineOPL3StreamEvents Events;
  int64_t TotalDelay = 0;
  int32_t Rate = 0;            // delay units per second, whole
  int32_t RateNumerator = 0;   // the same rate as an exact fraction; 0 / 0 when none
  int32_t RateDenominator = 0;
  TEngineOPL3StreamRates Rates;
  int32_t RowStep = 0;         // delay units per row; 0 lets the conversion choose
  int32_t MaxInstruments = 0;  // 0 means 250
  // The song plays the chip in OPL3 mode: bits 4 and 5 of 0xC0 choose the sides a voice sounds on,
  // and 0xE0 chooses among eight waveforms (an OPL2 reads two bits of it: four waveforms).
  bool OPL3Mode = false;

  // The most writes a stream holds (64 MB). A replayed song can write without end within its tick
  // limit when its file is broken; no real song comes near this. Writes beyond it are dropped and
  // the replay loops stop once the stream is full.
  static constexpr size_t MaxEvents = 0x1000000;
  bool Full() const { return Events.size() >= MaxEvents; }

  // Appends a write with delay 0; registers outside 0..255, and writes to a full stream, are dropped.
  void WriteOPL(int32_t reg, int32_t value);
  // Adds delay units after the last write; a filler write to register 0 (not a chip register)
  // opens the stream or carries what a Word cannot hold.
  void AddDelay(int64_t ticks);
  // The conversion takes a stream with at least two writes and some time.
  bool Playable() const { return Events.size() >= 2 && TotalDelay > 0; }
};

// ---------------------------------------------------------------------------------------------
// Stream readers of the dump and replay formats (file bytes in, stream out; false: not this format
// or nothing playable). The companion is the instrument bank beside the song.

bool ReadSNGStream(std::span<const uint8_t> file, TEngineOPL3Stream& out);
bool ReadRAWStream(std::span<const uint8_t> file, TEngineOPL3Stream& out);
bool ReadDROStream(std::span<const uint8_t> file, TEngineOPL3Stream& out, std::string* damage = nullptr);
// The reason a DOSBox dump of another version than 1 is refused; empty for any other file.
std::string DROVersionRefusal(std::span<const uint8_t> file);
// lowerExtension: the file's, with its dot; a name the IMF/WLF row does not list is refused, and
// WLF's plays at its own rate. head: the file's first bytes (at least its music data), fileSize:
// the whole file's size, which may be larger.
bool ReadAdlibIMFStream(std::span<const uint8_t> head, int64_t fileSize, std::string_view lowerExtension,
                        TEngineOPL3Stream& out);
// The most bytes of an IMF/WLF file the reader looks at.
constexpr int64_t AdlibIMFMaxRead = 0x1000000 + 2;
bool ReadCMFStream(std::span<const uint8_t> file, TEngineOPL3Stream& out, std::string* damage = nullptr);
bool ReadROLStream(std::span<const uint8_t> file, std::span<const uint8_t> bank, TEngineOPL3Stream& out);
// sierraBank: the "patch.003" beside the song, empty when there is none.
bool ReadAdlibMIDIStream(std::span<const uint8_t> file, std::span<const uint8_t> sierraBank,
                         TEngineOPL3Stream& out);
// An AdLib MIDI file (MDI): a Standard MIDI File played by AdLib's sound driver on FM.
bool ReadAdlibMDIStream(std::span<const uint8_t> file, TEngineOPL3Stream& out);
// Whether a Standard MIDI File's first track holds AdLib's sequencer-specific meta events.
bool IsAdlibMDI(std::span<const uint8_t> file);
// A HERAD song, plain or packed with HSQ or SQX.
bool ReadHERADStream(std::span<const uint8_t> file, TEngineOPL3Stream& out);
// Whether the file holds a HERAD song the reader takes: it unpacks, and its header, tracks and
// instruments are in range (the reader then plays it; this test stops before).
bool IsHERADSong(std::span<const uint8_t> file);
// A JBM song (the caller checks the file's name against the JBM row's).
bool ReadJBMStream(std::span<const uint8_t> file, TEngineOPL3Stream& out);
// A Mac's Opera song (the caller checks the file's name against its row's).
bool ReadCMFMacsOperaStream(std::span<const uint8_t> file, TEngineOPL3Stream& out);
// An Ultima 6 song: an LZW-packed byte-code program.
bool ReadU6MStream(std::span<const uint8_t> file, TEngineOPL3Stream& out);
// The Sierra bank file names tried for a song: the song's folder and the first three characters of
// its name, followed by "patch.003", then "PATCH.003".
std::pair<std::string, std::string> SierraBankNames(const std::string& songFileName);
// The ROL bank file names: "standard.bnk", then "STANDARD.BNK", in the song's folder.
std::pair<std::string, std::string> ROLBankNames(const std::string& songFileName);

// ---------------------------------------------------------------------------------------------
// The XAD container: 80 bytes ("XAD!", title, author, format word, speed) before a player's tune.

constexpr size_t XADHeaderSize = 80;
enum class TXADFormat : uint16_t { Hyp = 1, Psi = 2, Flash = 3, Bmf = 4, Rat = 5, Hybrid = 6 };
// Whether the file is an XAD container of the given format.
bool IsXADFormat(const TAdlibReader& file, TXADFormat format);
// The song set-up the XAD variants share: BeginAdlibSong with the header's title and author, the
// tracks on voices of their own number, each starting on the instrument of its number, and the
// operator-level volume model. The variant sets its pitch table and further options afterwards.
void SetXADSong(TEngineTrack& song, const TAdlibReader& file, int32_t tracks, int32_t speed, int32_t bpm);
// Instrument slot number as an XAD instrument with the first pair's register bytes (byte 11
// cleared), AdLib-table pitch and the loudness of the carrier's level.
TEngineInstrument& NewXADInstrument(TEngineTrack& song, int32_t number, std::array<uint8_t, 12> registers);
