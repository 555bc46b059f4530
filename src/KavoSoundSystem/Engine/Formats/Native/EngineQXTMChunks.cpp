// The oldest native generation's own encodings: the pattern cell stream, its automation block and
// its instrument envelope.

#include "Engine/Formats/Native/EngineQXTMChunks.h"

#include <algorithm>

using EngineQXT::TChunkReader;
using EngineQXT::TChunkWriter;

namespace EngineQXTM {

namespace {

// Flag byte of a stream item.
constexpr uint8_t CellNote = 0x01;
constexpr uint8_t CellInstrument = 0x02;
constexpr uint8_t CellVolume = 0x04;  // volume command and volume
constexpr uint8_t CellPanning = 0x08;
constexpr uint8_t CellFilter = 0x10;
constexpr uint8_t CellEffect = 0x20;  // effect and parameter
// The count byte of a run comes after all the field bytes of the item.
constexpr uint8_t CellRun = 0x40;
constexpr uint8_t ItemEmpty = 0x80;   // alone: the empty cell; with a count in bits 0-6: a copy

// The result says which fields an item must carry. 0 means the cell repeats the one before it,
// which then costs a single zero byte.
uint8_t ChangedFields(const TEnginePatternNote& cur, const TEnginePatternNote& previous) {
  uint8_t flags = 0;
  if (cur.Note != previous.Note) flags |= CellNote;
  if (cur.Instrument != previous.Instrument) flags |= CellInstrument;
  if (cur.VolumeCommand != previous.VolumeCommand || cur.Volume != previous.Volume) flags |= CellVolume;
  if (cur.Panning != previous.Panning) flags |= CellPanning;
  if (cur.Filter != previous.Filter) flags |= CellFilter;
  if (cur.Effect != previous.Effect || cur.EffectParameter != previous.EffectParameter) flags |= CellEffect;
  return flags;
}

}  // namespace

// Turns one channel's rows into items: a copy of earlier rows, a lone empty cell, or the fields
// that changed since the previous cell, with an optional run count. UnpackChannelCells mirrors
// each choice, so the item bytes and the handling of previous must change in both together.
void PackChannelCells(std::span<const TEnginePatternNote> column, TEnginePatternCompressionLevel level,
                      TChunkWriter& out) {
  const int32_t rows = int32_t(column.size());
  // Rows beyond the last one count as empty cells when a copy is measured.
  const auto at = [&](int32_t row) { return row < rows ? column[size_t(row)] : EmptyPatternNote; };
  // Both directions start from the empty cell, so empty rows at the top differ in no field.
  TEnginePatternNote previous = EmptyPatternNote;
  for (int32_t r = 0; r < rows;) {
    const TEnginePatternNote cur = column[size_t(r)];
    uint8_t flags = ChangedFields(cur, previous);
    int32_t run = 0;
    // Counts the equal rows after this one. The fast level skips this search and the copy search
    // below, so every row becomes an item of its own.
    if (level != epclFast)
      while (r + run + 1 < rows && run < 255 && column[size_t(r + run + 1)] == cur) ++run;
    // An unchanged row costs one zero byte and a run adds one count byte. With changed fields, a
    // run of 3 saves one byte over writing two zero bytes; a run of 2 would save nothing.
    const bool runWorth = (run > 2 && flags != 0) || (run > 1 && flags == 0);
    int32_t best = 0;
    int32_t start = 0;
    if (level == epclBest) {
      // The nearest earlier stretch that repeats the most rows from here; a copy reads only rows
      // above the one it starts at.
      for (int32_t s = r - 1; s >= 0; --s) {
        if (!(column[size_t(s)] == cur)) continue;
        int32_t length = 0;
        while (s + length < r && length < MaxCopyRows && at(r + length) == column[size_t(s + length)]) ++length;
        // Only a strictly longer match replaces the best one, so of equal matches the nearest
        // start stays.
        if (length > best) {
          best = length;
          start = s;
        }
      }
    }
    // A copy takes two bytes, so it needs at least 2 rows, and it must cover more rows than a
    // worthwhile run: with run 4, a copy of 4 loses and a copy of 5 wins.
    const bool copy = best >= 2 && !(runWorth && best <= run);
    if (!copy && runWorth) flags |= CellRun;
    if (copy) {
      out.Byte(uint8_t(ItemEmpty + best));
      // The distance back is one byte, so it is exact only up to 255 rows.
      out.Byte(uint8_t(r - start));
      // Taken from the source stretch, because the copied rows may reach past the end of the
      // column.
      previous = column[size_t(start + best - 1)];
      r += best;
      continue;
    }
    // An empty cell after a different one fits in one byte instead of a flags byte with zeroed
    // fields. If it equals the previous cell, the zero flags byte below is just as short.
    if (IsEmptyPatternNote(cur) && flags != 0 && !(flags & CellRun)) {
      out.Byte(ItemEmpty);
      previous = EmptyPatternNote;
      ++r;
      continue;
    }
    // Bit 7 is clear here, which is how the reader tells these items from empty cells and copies.
    // The fields must follow in the order it reads them.
    out.Byte(flags);
    if (flags & CellNote) out.Byte(cur.Note);
    if (flags & CellInstrument) out.Byte(cur.Instrument);
    if (flags & CellVolume) {
      out.Byte(uint8_t(cur.VolumeCommand));
      out.Byte(cur.Volume);
    }
    if (flags & CellPanning) out.Byte(cur.Panning);
    if (flags & CellFilter) out.Byte(cur.Filter);
    if (flags & CellEffect) {
      out.Word(cur.Effect);
      out.Byte(uint8_t(cur.EffectParameter));
    }
    // The item covers run rows, this one included, though run counted the rows after it. Five
    // equal new notes give run 4: flags 0x41, the note, 4; the fifth row then follows as a zero
    // byte.
    if (flags & CellRun) {
      out.Byte(uint8_t(run));
      r += run;
    } else {
      ++r;
    }
    previous = cur;
  }
}

// Fills the whole column even from short data: a used-up payload reads as flags 0, which repeats
// the previous cell row by row. With letters given, effects are stored as one byte and converted
// through that song; without it they are Words.
void UnpackChannelCells(TChunkReader& in, std::span<TEnginePatternNote> column, const TEngineTrack* letters) {
  const int32_t rows = int32_t(column.size());
  const auto at = [&](int32_t row) { return row < rows ? column[size_t(row)] : EmptyPatternNote; };
  TEnginePatternNote previous = EmptyPatternNote;
  for (int32_t r = 0; r < rows;) {
    const uint8_t flags = in.Byte();
    if (flags == ItemEmpty) {
      previous = EmptyPatternNote;
      column[size_t(r++)] = previous;
    } else if (flags > ItemEmpty) {
      int32_t n = flags & 0x7F;
      // A distance beyond the current row wraps within the 8-bit row range.
      int32_t source = (r - in.Byte()) & 0xFF;
      // Rows are copied one at a time, so a source that reaches the current row picks up rows just
      // written: at row 10, 0x85 with distance 3 reads rows 7, 8, 9, 10, 11. The count is cut at
      // the end of the column.
      for (; n > 0 && r < rows; --n, ++r, source = (source + 1) & 0xFF) {
        previous = at(source);
        column[size_t(r)] = previous;
      }
    } else {
      if (flags & CellNote) previous.Note = in.Byte();
      if (flags & CellInstrument) previous.Instrument = in.Byte();
      if (flags & CellVolume) {
        previous.VolumeCommand = in.Byte();
        previous.Volume = in.Byte();
      }
      if (flags & CellPanning) previous.Panning = in.Byte();
      if (flags & CellFilter) previous.Filter = in.Byte();
      if (flags & CellEffect) {
        previous.Effect = letters ? in.Byte() : in.Word();
        previous.EffectParameter = in.Byte();
      }
      // The letter stays in previous, so a following cell that repeats it converts alike.
      TEnginePatternNote cell = previous;
      if (letters) letters->KonvertiereS3MEffekt(cell, true);
      // A run count of 0 writes no row, but its fields still change previous for the next item.
      int32_t count = (flags & CellRun) ? in.Byte() : 1;
      for (; count > 0 && r < rows; --count) column[size_t(r++)] = cell;
    }
  }
}

// --- Automation blocks and envelopes ---

namespace {
constexpr uint8_t EnvelopeActive = 0x01;
constexpr uint8_t EnvelopeLoop = 0x02;
constexpr uint8_t EnvelopeSustainLoop = 0x04;
constexpr uint8_t EnvelopeCarry = 0x08;
// This bit and the next describe no state of the envelope; they announce optional bytes behind the
// head.
constexpr uint8_t EnvelopeLFOFollows = 0x10;
constexpr uint8_t EnvelopeInterpolationFollows = 0x20;
}  // namespace

// This block has no room for the kinds of single nodes, only for the default kind; ReadAutomation
// gives every node the default marker.
void WriteAutomation(TChunkWriter& out, TEngineAutomationEnvelope& envelope) {
  if (envelope.Count > AutomationEnvelopeMaxNodes) envelope.Count = AutomationEnvelopeMaxNodes;
  const size_t n = envelope.Count;
  out.Word(uint16_t(n));
  out.Byte(envelope.DefaultKind);
  out.Bytes(std::span(envelope.Positions, n));
  out.Bytes(std::span(envelope.Values, n));
}

void ReadAutomation(TChunkReader& in, TEngineAutomationEnvelope& envelope) {
  ClearAutomationEnvelope(envelope);
  const size_t n = std::min<size_t>(in.Word(), AutomationEnvelopeMaxNodes);
  envelope.DefaultKind = in.Byte();
  // A short payload gives shorter spans, so the copies take only the bytes present while Count
  // keeps the number read above.
  const auto positions = in.Bytes(n);
  const auto values = in.Bytes(n);
  std::copy(positions.begin(), positions.end(), envelope.Positions);
  std::copy(values.begin(), values.end(), envelope.Values);
  std::fill_n(envelope.Kinds, n, AutomationKindDefault);
  envelope.Count = uint16_t(n);
}

void WriteEnvelope(TChunkWriter& out, const TEngineEnvelope& envelope) {
  const size_t n = size_t(envelope.UsablePoints());
  // One nonzero value is enough to store all five bytes. With all at zero they are left out, and
  // ReadEnvelope restores the zeros.
  const bool lfo = envelope.LFOWaveform != 0 || envelope.LFOSpeed != 0 || envelope.LFODepth != 0 ||
                   envelope.LFORate != 0 || envelope.LFOMiddle != 0;
  const bool interpolation = envelope.Interpolation != EnvelopeKindLinear;
  out.Byte(uint8_t((envelope.Active ? EnvelopeActive : 0) | (envelope.Loop ? EnvelopeLoop : 0) |
                   (envelope.SustainLoop ? EnvelopeSustainLoop : 0) | (envelope.Carry ? EnvelopeCarry : 0) |
                   (lfo ? EnvelopeLFOFollows : 0) | (interpolation ? EnvelopeInterpolationFollows : 0)));
  EngineQXT::WriteEnvelopeHead(out, envelope, uint16_t(n));
  if (lfo) {
    out.Byte(envelope.LFOWaveform);
    out.Byte(envelope.LFOSpeed);
    out.Byte(envelope.LFODepth);
    out.Byte(envelope.LFORate);
    out.ShortInt(envelope.LFOMiddle);
  }
  if (interpolation) out.Byte(envelope.Interpolation);
  // All positions go out first as Words, then all values as bytes; the point kinds are not stored.
  for (size_t i = 0; i < n; ++i) out.Word(envelope.Positions[i]);
  out.Bytes(std::span(envelope.Values.data(), n));
}

void ReadEnvelope(TChunkReader& in, TEngineEnvelope& envelope) {
  const uint8_t flags = in.Byte();
  envelope.Active = flags & EnvelopeActive;
  envelope.Loop = flags & EnvelopeLoop;
  envelope.SustainLoop = flags & EnvelopeSustainLoop;
  envelope.Carry = flags & EnvelopeCarry;
  // The head holds the loop indexes as stored, so they can name points beyond those kept below.
  const uint16_t count = EngineQXT::ReadEnvelopeHead(in, envelope);
  const bool lfo = flags & EnvelopeLFOFollows;
  envelope.LFOWaveform = lfo ? in.Byte() : 0;
  envelope.LFOSpeed = lfo ? in.Byte() : 0;
  envelope.LFODepth = lfo ? in.Byte() : 0;
  envelope.LFORate = lfo ? in.Byte() : 0;
  envelope.LFOMiddle = lfo ? in.ShortInt() : 0;
  envelope.Interpolation = (flags & EnvelopeInterpolationFollows) ? in.Byte() : EnvelopeKindLinear;
  // All stored points are read, so the values line up behind the positions; 256 are kept.
  const uint16_t n = std::min<uint16_t>(count, EnvelopeMaxPoints);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t position = in.Word();
    if (i < n) envelope.Positions[i] = position;
  }
  const auto values = in.Bytes(count);
  // Zeroed first, so points whose values are missing from a short payload get 0 instead of old
  // data.
  std::fill_n(envelope.Values.begin(), n, 0);
  std::copy_n(values.begin(), std::min<size_t>(values.size(), n), envelope.Values.begin());
  std::fill_n(envelope.PointKinds.begin(), n, EnvelopeKindDefault);
  envelope.PointCount = n;
  // Must come after PointCount is set, since the loops are judged by the points the envelope now
  // has.
  EngineQXT::CheckEnvelopeLoops(envelope);
}

// The name is cut to 255 bytes by its Byte length; the three switches share one byte as bits 0 to
// 2.
void WriteChannelSettings(TChunkWriter& out, const TEngineChannelSettings& settings) {
  out.String(settings.Name);
  out.Word(uint16_t(settings.Panning));
  out.Word(uint16_t(settings.Volume));
  out.Byte(uint8_t((settings.Surround ? 1 : 0) | (settings.Mute ? 2 : 0) | (settings.Disable ? 4 : 0)));
}

// Reads in the writer's order. A short payload leaves the missing numbers at 0 and the missing
// switches off, replacing what settings held before.
void ReadChannelSettings(TChunkReader& in, TEngineChannelSettings& settings) {
  settings.Name = in.String();
  settings.Panning = in.Word();
  settings.Volume = in.Word();
  const uint8_t flags = in.Byte();
  settings.Surround = flags & 1;
  settings.Mute = flags & 2;
  settings.Disable = flags & 4;
}

}  // namespace EngineQXTM
