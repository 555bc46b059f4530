// TEngineTrack::SpeichereZMM: the song in the block format of the mini-music player. Blocks are a
// tag byte and data of a fixed layout: "D" settings, "E" row highlights, "O" orders, "P" the cells
// as delta-coded columns, "I" one per instrument in use, "F" the end.

#include <algorithm>
#include <array>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// A non-empty cell with its position; bit n of Flags is set when the n-th cell field differs from
// the empty note, and only those fields are stored.
struct TZMMEvent {
  uint8_t Pattern, Row, Channel, Flags;
  TEnginePatternNote Cell;
};

// Each column holds the differences (modulo 256) of its values from the value before.
struct TDeltaColumn {
  std::vector<uint8_t> Bytes;
  uint8_t Previous = 0;
  // The first value is stored unchanged because Previous starts at 0: 3, 5, 2 become 3, 2, 253.
  void Add(uint8_t value) {
    Bytes.push_back(uint8_t(value - Previous));
    Previous = value;
  }
};

void WriteBlock(TKavoStream& out, char tag, const std::vector<uint8_t>& data) {
  out.WriteByte(uint8_t(tag));
  if (!data.empty()) out.Write(data.data(), int32_t(data.size()));
}

}  // namespace

bool TEngineTrack::SpeichereZMM(TKavoStream& stream) {
  AktualisiereAnzahlVariablen();
  stream.Clear();
  WriteBlock(stream, 'D',
             {uint8_t(InitialSpeed), uint8_t(InitialBPM), uint8_t(TrackChannelsCount), uint8_t(RestartPosition),
              PatternMultiToggle});
  WriteBlock(stream, 'E', {HighlightBeat, HighlightMeasure});

  const int32_t length = std::clamp(TrackLength, 0, PatternOrderEntries - 1);
  // length is the last order index, so the count is one higher; a count of 256 is stored as 0.
  std::vector<uint8_t> orders = {uint8_t((length + 1) & 0xFF)};
  for (int32_t i = 0; i <= length; ++i) orders.push_back(uint8_t(PatternOrder.HolePatternOrderWert(uint16_t(i))));
  WriteBlock(stream, 'O', orders);

  const int32_t patterns = std::clamp(PatternCount, 0, TrackPatternSlots);
  std::vector<TZMMEvent> events;
  // With the channel outermost, events are sorted by channel, then pattern, then row, so the
  // channel column holds 0 except where a new channel begins.
  for (int32_t c = 0; c < TrackChannelsCount; ++c)
    for (int32_t p = 0; p < patterns; ++p) {
      const TEnginePattern* pattern = Patterns[size_t(p)].get();
      if (!pattern || pattern->Cells() == nullptr || c >= pattern->Channels) continue;
      for (int32_t r = 0; r < pattern->Rows; ++r) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        if (IsEmptyPatternNote(cell)) continue;
        // The conversion works on the local copy and must come before the flags, which have to
        // describe the effect as it is stored.
        KonvertiereS3MEffektFuersSpeichern(cell, true);
        const TEnginePatternNote& e = EmptyPatternNote;
        // A cell with only a note and an instrument gives 1 | 2 = 3. The bit order must stay that
        // of the fields array below.
        const uint8_t flags = uint8_t((cell.Note != e.Note) | (cell.Instrument != e.Instrument) << 1 |
                                      (cell.VolumeCommand != e.VolumeCommand) << 2 | (cell.Volume != e.Volume) << 3 |
                                      (cell.Panning != e.Panning) << 4 | (cell.Filter != e.Filter) << 5 |
                                      (cell.Effect != e.Effect) << 6 | (cell.EffectParameter != e.EffectParameter) << 7);
        events.push_back({uint8_t(p), uint8_t(r), uint8_t(c), flags, cell});
      }
    }

  std::vector<uint8_t> data;
  // Appends the low bytes of value, lowest first: put(300, 2) adds 44 and 1.
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(uint8_t(value >> (8 * i)));
  };
  put(uint32_t(events.size()), 4);
  put(uint32_t(patterns), 1);
  // A missing pattern still takes its two bytes, with 0 rows, so that the list stays indexed by
  // pattern number.
  for (int32_t p = 0; p < patterns; ++p) put(Patterns[size_t(p)] ? uint32_t(Patterns[size_t(p)]->Rows) : 0, 2);
  // Columns 0 to 3 get one byte per event, columns 4 to 11 only where the matching flag is set.
  // They are joined without lengths, so a reader has to count the flag bits to find where each one
  // starts.
  std::array<TDeltaColumn, 12> columns;
  for (const TZMMEvent& e : events) {
    columns[0].Add(e.Pattern);
    columns[1].Add(e.Row);
    columns[2].Add(e.Channel);
    columns[3].Add(e.Flags);
    const uint8_t fields[8] = {e.Cell.Note,    e.Cell.Instrument, uint8_t(e.Cell.VolumeCommand), e.Cell.Volume,
                               e.Cell.Panning, e.Cell.Filter,     uint8_t(e.Cell.Effect),        uint8_t(e.Cell.EffectParameter)};
    // Flags of 3 feed columns 4 and 5 only; the others keep their Previous value for the next
    // event that uses them.
    for (int bit = 0; bit < 8; ++bit)
      if (e.Flags & (1 << bit)) columns[size_t(4 + bit)].Add(fields[bit]);
  }
  for (const TDeltaColumn& column : columns) data.insert(data.end(), column.Bytes.begin(), column.Bytes.end());
  WriteBlock(stream, 'P', data);

  for (int32_t i = 1; i <= std::min(InstrumentCount, TrackSlotCount - 1); ++i)
    if (Instruments[size_t(i)]) WriteBlock(stream, 'I', {uint8_t(i)});
  WriteBlock(stream, 'F', {});
  return true;
}
