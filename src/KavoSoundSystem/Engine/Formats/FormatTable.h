#pragma once
// The song formats, one row each, in the order the loader tries their readers. A row carries the
// format's reader, the signature that names the format for certain (read from the format's
// record), and what the format detector tests and reports. The loader's trial order, the list of
// signatures behind its refusal messages, the detector's catalogue and the save's formats are all
// made from this one table (FormatTable.cpp); a new format is one new row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "Engine/EngineTrackType.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoStream.h"

// What the detector sees of a file.
struct TFormatProbe {
  std::span<const uint8_t> StartBytes;  // the file's first FormatProbeStartSize bytes, or all of a shorter file
  TKavoRecordReader Start;              // over StartBytes
  int64_t Size;
  std::string_view Extension;  // lower-cased, dot included; empty for a file without a name
  TKavoStream& Stream;         // the whole file, for the few tests that read beyond Start
};

// The longest start a detection reads at once (the AdLib Tracker song, whole).
constexpr size_t FormatProbeStartSize = 36000;

// What the detector reports of a file: the kind of song a load would make, the program or format
// that made it, and its title.
struct TFormatReport {
  TEngineTrackType Type = ettNone;
  std::string TrackerName, Title;
};

// A format's reader (TEngineTrack::Lade...) and writer (TEngineTrack::Speichere...).
using TFormatReader = bool (TEngineTrack::*)(TKavoStream&);
using TFormatWriter = bool (TEngineTrack::*)(TKavoStream&);

struct TFormatRow {
  const char* Format;  // the reader's name
  // Null for the archive, which the loader opens before every reader.
  TFormatReader Reader;
  // The text that names the format for certain where it stands ({name in the refusal, offset,
  // text}); Format null where the format has none (or a weak one).
  TEngineFormatSignature Signature;
  // The detector: the kind and tracker name it reports, and its test, tried in the table's order.
  // The report comes filled with Type and TrackerName; the test fills in the title and, where the
  // file says it, a more exact tracker name. A row without a test is not tried: a container step of
  // the detector or another row finds its files.
  TEngineTrackType Type;
  const char* TrackerName;
  bool (*Detect)(const TFormatProbe& file, TFormatReport& report);
  // The names the format's files have: lower-case extensions without the dot, blank-separated
  // ("mid midi"); empty for a reader that reads no file of its own. The load page's filter, the
  // save refusals and the desktop's file types are made from them.
  std::string_view Extensions;
  // The writer, on the row of each format the program saves songs in; null for a format it only
  // reads. A save under the row's first extension writes through it, and a saved name without an
  // extension gets that one.
  TFormatWriter Writer = nullptr;
  // A written format's name zipped ("mdz": a ZIP archive holding a MOD), for the desktop's file
  // types, the load page's filter and the save; empty where the format has none of its own.
  std::string_view Zipped = {};
};

// Every row, in the loader's trial order.
std::span<const TFormatRow> FormatTable();
// A row's blank-separated Extensions, one by one; and whether Extension (with or without its dot)
// is one of them.
std::vector<std::string> SplitExtensions(std::string_view Extensions);
bool NamesExtension(std::string_view Extensions, std::string_view Extension);
// The extensions of the formats the readers read, and of the archive the loader opens first; each
// once, in the table's order.
const std::vector<std::string>& SongExtensions();
const std::vector<std::string>& ArchiveExtensions();
// The rows the detector tries (those with a test), in the table's order.
std::span<const TFormatRow* const> FormatDetectorRows();
// The row of Reader; null for a routine no row names.
const TFormatRow* FormatRowOf(TFormatReader Reader);
// Whether a file named with Extension (lower-cased, with or without its dot) is one that Reader's
// row lists: the readers and detectors of formats without a signature take only files so named.
bool ReaderNamesExtension(TFormatReader Reader, std::string_view Extension);
// The same for the extension of FileName, in any case.
bool ReaderNamesFile(TFormatReader Reader, std::string_view FileName);

// The rows of the formats the program writes (those with a writer), in the order of their song
// types: MOD, S3M, XM, IT, then the native QXT. The order the program names them in.
std::span<const TFormatRow* const> WrittenFormatRows();
// The row a song of type Type is saved through: its type's own, else (every type the program does
// not write) the native format's.
const TFormatRow& SavedFormatRow(TEngineTrackType Type);
// The row that writes songs of type Type in their own format; null for a type without one.
const TFormatRow* OwnWrittenFormatRow(TEngineTrackType Type);
// A row's first extension, without the dot: the one a written format's saved files get.
std::string_view FirstExtension(const TFormatRow& Row);
// The name a written format's files get zipped, without the dot: the row's own, else its first
// extension and "z" ("qxtz").
std::string ZippedExtension(const TFormatRow& Row);
// Whether a file's extension (with its dot, in lower case) names a zipped song: ".zip", and the
// zipped names, which end in z (mdz, s3z, xmz, itz; a song's extension and z).
bool IsZippedExtension(std::string_view Extension);
