// The building blocks of the chunked native song format: payload reader, chunk buffer, pattern
// packing, automation blocks and instrument envelopes.

#include "Engine/Formats/Native/EngineQXTChunks.h"

#include <algorithm>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace EngineQXT {

// Each entry names its own number, so the unused 6 does not shift the entries after it.
const std::array<TInfoFlag, 11> InfoFlags{{
    {0, &TEngineTrack::Stereo},
    {1, &TEngineTrack::NullVolumeOptimization},
    {2, &TEngineTrack::InstrumentMode},
    {3, &TEngineTrack::LinearSlides},
    {4, &TEngineTrack::OldEffects},
    {5, &TEngineTrack::CompatibleMode},
    {7, &TEngineTrack::EmbeddedMIDIConfiguration},
    {8, &TEngineTrack::ExtendedFilterRange},
    {9, &TEngineTrack::AutomationSeparateVolume},
    {10, &TEngineTrack::FastVolumeSlides},
    {11, &TEngineTrack::OriginalImpulseTrackerFilter},
}};

// --- Payload reader ---

std::span<const uint8_t> TChunkReader::Bytes(uint64_t count) {
  // A request beyond the end is cut to what is left: asking for 10 bytes with 4 left returns 4.
  // The result is a view into the payload, not a copy, so it is valid only as long as the payload
  // is.
  const size_t n = size_t(std::min<uint64_t>(count, Left()));
  const auto bytes = Payload.subspan(Position, n);
  Position += n;
  return bytes;
}

// Reads a little-endian number whole or not at all: 0x34 0x12 gives 0x1234. If too few bytes are
// left, the rest is given up by moving to the end, so a half-present number yields 0 and later
// reads find nothing either.
uint64_t TChunkReader::Number(size_t width) {
  if (Left() < width) {
    Position = Payload.size();
    return 0;
  }
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t(Payload[Position + i]) << (8 * i);
  Position += width;
  return value;
}

// Unlike Bytes, a text longer than the rest is dropped entirely instead of cut, and the reader
// moves to the end.
std::string TChunkReader::Text(uint64_t length) {
  if (length == 0) return {};
  if (length > Left()) {
    Position = Payload.size();
    return {};
  }
  const auto bytes = Bytes(length);
  return std::string(bytes.begin(), bytes.end());
}

// --- Chunk buffer ---

void TChunkWriter::Word(uint16_t value) {
  // Low byte first, independent of the machine's byte order, to match TChunkReader::Number.
  Byte(uint8_t(value));
  Byte(uint8_t(value >> 8));
}

void TChunkWriter::LongWord(uint32_t value) {
  Word(uint16_t(value));
  Word(uint16_t(value >> 16));
}

// The length is a single byte, so a text of 300 characters is stored as its first 255.
void TChunkWriter::String(std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  Byte(uint8_t(n));
  Data.insert(Data.end(), text.begin(), text.begin() + ptrdiff_t(n));
}

// The 32-bit length lets long texts through without the cut that String makes.
void TChunkWriter::BigString(std::string_view text) {
  LongWord(uint32_t(text.size()));
  Data.insert(Data.end(), text.begin(), text.end());
}

// An oversized payload is refused before anything is written, which also keeps the 32-bit length
// and count conversions below in range. A write that fails later can leave a partial chunk in the
// output, so the caller has to heed the result.
bool WriteChunk(TKavoStream& output, const TTag& tag, std::span<const uint8_t> payload) {
  if (payload.size() > size_t(TKavoStream::MaxSize)) return false;
  TChunkWriter header;
  header.Bytes(std::span(reinterpret_cast<const uint8_t*>(tag.data()), tag.size()));
  // The length counts the payload alone, without the tag and the length field.
  header.LongWord(uint32_t(payload.size()));
  if (output.Write(header.Data.data(), int32_t(header.Data.size())) != int32_t(header.Data.size())) return false;
  // An empty payload is a valid chunk consisting of its head only.
  return payload.empty() || output.Write(payload.data(), int32_t(payload.size())) == int32_t(payload.size());
}

// --- Pattern cells ---

namespace {

// Bits of a packed group's flags byte.
constexpr uint8_t PackNote = 0x01;
constexpr uint8_t PackInstrument = 0x02;
constexpr uint8_t PackVolume = 0x04;
constexpr uint8_t PackPanning = 0x08;
constexpr uint8_t PackEffect = 0x10;
constexpr uint8_t PackParameter = 0x20;
// Applies to the whole flags byte: every group marked in it returns to its empty value and no
// value bytes follow.
constexpr uint8_t PackEmpty = 0x40;
// A count byte follows after the values, or directly after the flags if there are none.
constexpr uint8_t PackRepeat = 0x80;
// The count must fit one byte, so 300 equal cells become runs of 255 and 45.
constexpr int32_t MaxRun = 255;

// Only the low byte of the effect parameter is compared, because this packing stores no more of
// it; cells that differ just in its high byte may share a run. PackHighBytes carries the
// difference.
bool IsEqualNote(const TEnginePatternNote& a, const TEnginePatternNote& b) {
  return a.Note == b.Note && a.Instrument == b.Instrument && a.VolumeCommand == b.VolumeCommand &&
         a.Volume == b.Volume && a.Panning == b.Panning && a.Filter == b.Filter && a.Effect == b.Effect &&
         uint8_t(a.EffectParameter) == uint8_t(b.EffectParameter);
}

uint8_t HighByte(const TEnginePatternNote& cell, THighByteField field) {
  return uint8_t((field == THighByteField::EffectParameter ? cell.EffectParameter : cell.VolumeCommand) >> 8);
}

// Replaces the upper eight bits and keeps the lower ones, so a low byte unpacked earlier survives.
void SetHighByte(TEnginePatternNote& cell, THighByteField field, uint8_t high) {
  // The cell is packed: its fields are set by value, never through a reference.
  if (field == THighByteField::EffectParameter)
    cell.EffectParameter = uint16_t((cell.EffectParameter & 0xFF) | (high << 8));
  else
    cell.VolumeCommand = uint16_t((cell.VolumeCommand & 0xFF) | (high << 8));
}

// Cells equal to cells[i] that follow it, plus cells[i] itself, at most 255.
template <typename Equal>
size_t RunLength(std::span<const TEnginePatternNote> cells, size_t i, Equal equal) {
  // Starts at 1 for the cell itself, so the result is the total number of cells covered.
  size_t run = 1;
  while (run < size_t(MaxRun) && i + run < cells.size() && equal(cells[i], cells[i + run])) ++run;
  return run;
}

// Writes the current value into one cell, or with a count into that many (never past the end).
size_t FillCount(TChunkReader& in, uint8_t flags) { return (flags & PackRepeat) ? in.Byte() : 1; }

}  // namespace

// Stores each run of equal cells as flags, the values that differ from the run before, and a count
// if the run is longer than one. The starting point is EmptyPatternNote, as in UnpackPatternCells;
// the two must agree or all inherited values shift. Ten cells equal to EmptyPatternNote at the
// start of a pattern pack into two bytes, 0x80 and 10.
std::vector<uint8_t> PackPatternCells(std::span<const TEnginePatternNote> cells) {
  TChunkWriter out;
  TEnginePatternNote last = EmptyPatternNote;
  for (size_t i = 0; i < cells.size();) {
    const TEnginePatternNote cur = cells[i];
    const size_t run = RunLength(cells, i, IsEqualNote);
    const bool changed[6] = {
        cur.Note != last.Note,
        cur.Instrument != last.Instrument,
        cur.VolumeCommand != last.VolumeCommand || cur.Volume != last.Volume,
        cur.Panning != last.Panning || cur.Filter != last.Filter,
        cur.Effect != last.Effect,
        uint8_t(cur.EffectParameter) != uint8_t(last.EffectParameter),
    };
    // These values have to match the ones UnpackPatternCells fills in under PackEmpty.
    const bool empty[6] = {
        cur.Note == 0,
        cur.Instrument == 0,
        cur.VolumeCommand == evcNone && cur.Volume == 0,
        cur.Panning == NoCellPanning && cur.Filter == NoCellFilter,
        cur.Effect == 0,
        uint8_t(cur.EffectParameter) == 0,
    };
    uint8_t flags = 0;
    bool allEmpty = true;
    for (int group = 0; group < 6; ++group) {
      if (!changed[group]) continue;
      flags |= uint8_t(1 << group);
      // PackEmpty holds only if every changed group became empty. If the note goes to 0 while the
      // instrument becomes 5, the note sets the bit, the instrument clears it and allEmpty keeps
      // it cleared; the output is 0x03, 0, 5, with the empty note written out as a value.
      if (empty[group] && allEmpty) {
        flags |= PackEmpty;
      } else {
        flags &= uint8_t(~PackEmpty);
        allEmpty = false;
      }
    }
    if (run > 1) flags |= PackRepeat;
    // One cell can stand for the whole run here, since its cells agree in all that is packed.
    last = cur;
    out.Byte(flags);
    if (!(flags & PackEmpty)) {
      if (flags & PackNote) out.Byte(cur.Note);
      if (flags & PackInstrument) out.Byte(cur.Instrument);
      if (flags & PackVolume) {
        // Only the low byte goes out; PackHighBytes stores the high byte separately.
        out.Byte(uint8_t(cur.VolumeCommand));
        out.Byte(cur.Volume);
      }
      if (flags & PackPanning) {
        out.Byte(cur.Panning);
        out.Byte(cur.Filter);
      }
      if (flags & PackEffect) out.Word(cur.Effect);
      if (flags & PackParameter) out.Byte(uint8_t(cur.EffectParameter));
    }
    if (flags & PackRepeat) out.Byte(uint8_t(run));
    i += run;
  }
  // Data is a member of the local writer, so without the move the return would copy the vector.
  return std::move(out.Data);
}

// The counterpart of PackPatternCells. The current cell lives on between groups, so a group
// without its flag keeps its previous value: flags 0x41 clear the note alone and leave instrument,
// volume and the rest standing.
void UnpackPatternCells(std::span<const uint8_t> data, std::span<TEnginePatternNote> cells) {
  TChunkReader in(data);
  TEnginePatternNote current = EmptyPatternNote;
  for (size_t i = 0; i < cells.size();) {
    const uint8_t flags = in.Byte();
    const bool empty = (flags & PackEmpty) != 0;
    if (flags & PackNote) current.Note = empty ? 0 : in.Byte();
    if (flags & PackInstrument) current.Instrument = empty ? 0 : in.Byte();
    if (flags & PackVolume) {
      current.VolumeCommand = empty ? 0 : in.Byte();
      current.Volume = empty ? 0 : in.Byte();
    }
    if (flags & PackPanning) {
      current.Panning = empty ? NoCellPanning : in.Byte();
      current.Filter = empty ? NoCellFilter : in.Byte();
    }
    if (flags & PackEffect) current.Effect = empty ? 0 : in.Word();
    // Assigns the whole parameter from one byte, which leaves its high byte 0.
    if (flags & PackParameter) current.EffectParameter = empty ? 0 : in.Byte();
    // A count that reaches past the pattern is cut: 255 with three cells left fills three. Cells
    // still open when the data runs out repeat the current values.
    const size_t count = std::min(FillCount(in, flags), cells.size() - i);
    std::fill_n(cells.begin() + ptrdiff_t(i), count, current);
    i += count;
    // A count of 0 fills nothing; once the data has ended every group fills one cell.
  }
}

// Packs one field's high bytes as a stream of its own, borrowing the cell flags: PackNote means
// the value changed, PackEmpty that it went back to 0, PackRepeat that a count follows. High bytes
// 0, 0, 1 become 0x80 2, then 0x01 1.
std::vector<uint8_t> PackHighBytes(std::span<const TEnginePatternNote> cells, THighByteField field) {
  TChunkWriter out;
  uint8_t last = 0;
  const auto equal = [field](const TEnginePatternNote& a, const TEnginePatternNote& b) {
    return HighByte(a, field) == HighByte(b, field);
  };
  for (size_t i = 0; i < cells.size();) {
    const uint8_t high = HighByte(cells[i], field);
    const size_t run = RunLength(cells, i, equal);
    uint8_t flags = 0;
    // A return to 0 costs only the flags byte, 0x41, because PackEmpty replaces the value.
    if (high != last) flags |= high == 0 ? uint8_t(PackNote | PackEmpty) : PackNote;
    if (run > 1) flags |= PackRepeat;
    out.Byte(flags);
    if ((flags & PackNote) && !(flags & PackEmpty)) out.Byte(high);
    if (flags & PackRepeat) out.Byte(uint8_t(run));
    last = high;
    i += run;
  }
  return std::move(out.Data);
}

// Must run after UnpackPatternCells on the same cells, since that overwrites whole cells and would
// wipe the high bytes set here.
void UnpackHighBytes(std::span<const uint8_t> data, std::span<TEnginePatternNote> cells, THighByteField field) {
  TChunkReader in(data);
  uint8_t current = 0;
  for (size_t i = 0; i < cells.size();) {
    const uint8_t flags = in.Byte();
    if (flags & PackNote) current = (flags & PackEmpty) ? 0 : in.Byte();
    const size_t count = std::min(FillCount(in, flags), cells.size() - i);
    for (size_t k = 0; k < count; ++k) SetHighByte(cells[i + k], field, current);
    i += count;
  }
}

// --- Automation blocks and envelopes ---

namespace {
// Shares its byte with the default kind, which is why that is masked to seven bits on both sides.
constexpr uint8_t AutomationKindsFollow = 0x80;
constexpr uint8_t EnvelopeActive = 0x01;
constexpr uint8_t EnvelopeLoop = 0x02;
constexpr uint8_t EnvelopeSustainLoop = 0x04;
constexpr uint8_t EnvelopeCarry = 0x08;
constexpr uint8_t EnvelopeKindsFollow = 0x10;
}  // namespace

// Takes the envelope by non-const reference because a Count above the limit is corrected in the
// caller's envelope too, not just in the output.
void WriteAutomation(TChunkWriter& out, TEngineAutomationEnvelope& envelope) {
  if (envelope.Count > AutomationEnvelopeMaxNodes) envelope.Count = AutomationEnvelopeMaxNodes;
  const size_t n = envelope.Count;
  // The list of kinds is left out if all nodes have the default kind, saving one byte per node.
  const bool kinds = std::any_of(envelope.Kinds, envelope.Kinds + n,
                                 [](uint8_t kind) { return kind != AutomationKindDefault; });
  out.Word(uint16_t(n));
  out.Byte(uint8_t((envelope.DefaultKind & 0x7F) | (kinds ? AutomationKindsFollow : 0)));
  out.Bytes(std::span(envelope.Positions, n));
  out.Bytes(std::span(envelope.Values, n));
  if (kinds) out.Bytes(std::span(envelope.Kinds, n));
}

void ReadAutomation(TChunkReader& in, TEngineAutomationEnvelope& envelope) {
  ClearAutomationEnvelope(envelope);
  const uint16_t count = in.Word();
  const uint8_t flags = in.Byte();
  // Only kept nodes go into the envelope, but the full stored count is taken from the reader.
  // Otherwise a block with more nodes than the limit would leave the reader inside its own lists,
  // and the next block would start at the wrong byte.
  const size_t kept = std::min<size_t>(count, AutomationEnvelopeMaxNodes);
  const auto positions = in.Bytes(count);
  const auto values = in.Bytes(count);
  // The second limit covers a payload that ends early, where Bytes returns fewer than asked for.
  std::copy_n(positions.begin(), std::min(kept, positions.size()), envelope.Positions);
  std::copy_n(values.begin(), std::min(kept, values.size()), envelope.Values);
  // Gives every kept node a kind first, for blocks that store none or whose list is cut short.
  std::fill_n(envelope.Kinds, kept, AutomationKindDefault);
  if (flags & AutomationKindsFollow) {
    const auto kinds = in.Bytes(count);
    std::copy_n(kinds.begin(), std::min(kept, kinds.size()), envelope.Kinds);
  }
  envelope.Count = uint16_t(kept);
  envelope.DefaultKind = flags & 0x7F;
}

// Stores the usable points only, and the kinds only if one differs from the default. The field
// order must stay in step with ReadEnvelope, as nothing in the data marks the individual fields.
void WriteEnvelope(TChunkWriter& out, const TEngineEnvelope& envelope) {
  const size_t n = size_t(envelope.UsablePoints());
  const bool kinds = std::any_of(envelope.PointKinds.begin(), envelope.PointKinds.begin() + ptrdiff_t(n),
                                 [](uint8_t kind) { return kind != EnvelopeKindDefault; });
  out.Byte(uint8_t((envelope.Active ? EnvelopeActive : 0) | (envelope.Loop ? EnvelopeLoop : 0) |
                   (envelope.SustainLoop ? EnvelopeSustainLoop : 0) | (envelope.Carry ? EnvelopeCarry : 0) |
                   (kinds ? EnvelopeKindsFollow : 0)));
  WriteEnvelopeHead(out, envelope, uint16_t(n));
  out.Byte(envelope.LFOWaveform);
  out.Byte(envelope.LFOSpeed);
  out.Byte(envelope.LFODepth);
  out.Byte(envelope.LFORate);
  out.ShortInt(envelope.LFOMiddle);
  out.Byte(envelope.Interpolation);
  for (size_t i = 0; i < n; ++i) out.Word(envelope.Positions[i]);
  out.Bytes(std::span(envelope.Values.data(), n));
  if (kinds) out.Bytes(std::span(envelope.PointKinds.data(), n));
}

void ReadEnvelope(TChunkReader& in, TEngineEnvelope& envelope) {
  const uint8_t flags = in.Byte();
  envelope.Active = flags & EnvelopeActive;
  envelope.Loop = flags & EnvelopeLoop;
  envelope.SustainLoop = flags & EnvelopeSustainLoop;
  envelope.Carry = flags & EnvelopeCarry;
  // The head returns the count as stored; the limit keeps the three loops below within
  // EnvelopeMaxPoints.
  const uint16_t n = std::min<uint16_t>(ReadEnvelopeHead(in, envelope), EnvelopeMaxPoints);
  envelope.PointCount = n;
  envelope.LFOWaveform = in.Byte();
  envelope.LFOSpeed = in.Byte();
  envelope.LFODepth = in.Byte();
  envelope.LFORate = in.Byte();
  envelope.LFOMiddle = in.ShortInt();
  envelope.Interpolation = in.Byte();
  for (size_t i = 0; i < n; ++i) envelope.Positions[i] = in.Word();
  for (size_t i = 0; i < n; ++i) envelope.Values[i] = in.Byte();
  // Kinds are set even if the file has none, so no kind from an earlier use of the envelope
  // remains.
  for (size_t i = 0; i < n; ++i) envelope.PointKinds[i] = (flags & EnvelopeKindsFollow) ? in.Byte() : EnvelopeKindDefault;
  // Comes last because the loop check needs the points already in place.
  CheckEnvelopeLoops(envelope);
}

// The count is a parameter so that the caller decides how many points it will store; WriteEnvelope
// passes the usable ones, not PointCount. The head takes 14 bytes: six words and two single bytes.
void WriteEnvelopeHead(TChunkWriter& out, const TEngineEnvelope& envelope, uint16_t count) {
  out.Word(count);
  out.Word(envelope.LoopStart);
  out.Word(envelope.LoopEnd);
  out.Word(envelope.SustainStart);
  out.Word(envelope.SustainEnd);
  out.Word(envelope.Swing);
  out.Byte(envelope.Center);
  out.ShortInt(envelope.Separation);
}

// Leaves PointCount untouched and returns the stored count, so limiting and assigning it is up to
// the caller.
uint16_t ReadEnvelopeHead(TChunkReader& in, TEngineEnvelope& envelope) {
  const uint16_t count = in.Word();
  envelope.LoopStart = in.Word();
  envelope.LoopEnd = in.Word();
  envelope.SustainStart = in.Word();
  envelope.SustainEnd = in.Word();
  // Swing occupies a word in the file, of which the low byte is kept.
  envelope.Swing = uint8_t(in.Word());
  envelope.Center = in.Byte();
  envelope.Separation = in.ShortInt();
  return count;
}

// Loop points are indices from 0: with five usable points 4 is the last valid one, and a 5
// switches the loop off instead of moving it. With no usable points both loops go off. The stored
// indices themselves are not changed.
void CheckEnvelopeLoops(TEngineEnvelope& envelope) {
  const int n = envelope.UsablePoints();
  if (envelope.LoopStart >= n || envelope.LoopEnd >= n) envelope.Loop = false;
  if (envelope.SustainStart >= n || envelope.SustainEnd >= n) envelope.SustainLoop = false;
}

}  // namespace EngineQXT
