#pragma once
// Small songs for editor tests and benchmarks: every cell names its own place, so a test can tell
// where a cell came from after an edit. Free of the test framework, so benchmarks use it too.

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

namespace kavotest {

// A cell that names its place: pattern p, row r and channel c are coded into the instrument
// (p + 1), the effect (1) and its parameter (c × 256 + r); the note is a real note 1..120.
inline TEnginePatternNote TagCell(int32_t p, int32_t r, int32_t c) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = static_cast<uint8_t>(1 + (r + c) % 120);
  cell.Instrument = static_cast<uint8_t>(p + 1);
  cell.Effect = 1;
  cell.EffectParameter = static_cast<uint16_t>(c * 256 + r);
  return cell;
}

// Where a tagged cell came from, as (pattern, row, channel); (−1, −1, −1) for an untagged cell.
struct TTagPlace {
  int32_t Pattern = -1, Row = -1, Channel = -1;
  bool operator==(const TTagPlace&) const = default;
};
inline TTagPlace TagOf(const TEnginePatternNote& cell) {
  if (cell.Effect != 1 || cell.Instrument == 0) return {};
  return {cell.Instrument - 1, cell.EffectParameter & 0xFF, cell.EffectParameter >> 8};
}
inline std::ostream& operator<<(std::ostream& out, const TTagPlace& place) {
  return out << "(pattern " << place.Pattern << ", row " << place.Row << ", channel " << place.Channel << ")";
}

inline TEnginePatternNote NoteCell(uint8_t note, uint8_t instrument = 0) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  cell.Instrument = instrument;
  return cell;
}

struct TPatternSpec {
  int32_t Number;
  int32_t Rows;
};

// A song of the given type and channel count with the listed patterns, every cell tagged, the
// order list as given (the rest of the list holds the end marker) and `drumChannels` drum channels.
inline std::unique_ptr<TEngineTrack> MakeSong(int32_t channels, const std::vector<TPatternSpec>& patterns,
                                              const std::vector<uint16_t>& orders, int32_t drumChannels = 0,
                                              TEngineTrackType type = ettQXT) {
  auto song = std::make_unique<TEngineTrack>();
  song->New(type);
  song->SetTrackChannels(channels);
  for (int32_t p = 0; p < TrackSongPatterns; ++p) song->Patterns[static_cast<size_t>(p)]->Vergroessern(0, channels);
  for (const TPatternSpec& spec : patterns) {
    TEnginePattern& pattern = *song->Patterns[static_cast<size_t>(spec.Number)];
    pattern.Vergroessern(spec.Rows, channels);
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t r = 0; r < spec.Rows; ++r) pattern.SetzeNote(r, c, TagCell(spec.Number, r, c));
  }
  song->PatternOrder.Clear();
  for (size_t i = 0; i < orders.size(); ++i) song->PatternOrder.SetzePatternOrderWert(static_cast<uint16_t>(i), orders[i]);
  song->SetMaxDrumChannels(drumChannels);
  song->Playing = false;
  song->Modified = false;
  return song;
}

// A 16-bit sample of interleaved values (Channels per frame), repaired and ready to play.
inline std::unique_ptr<TEngineSample> MakeSample16(int32_t Index, const std::vector<int16_t>& Values, int32_t Channels,
                                                   const std::string& Name) {
  auto s = std::make_unique<TEngineSample>(Index);
  s->Bits = 16;
  s->Channels = static_cast<uint8_t>(Channels);
  s->Length = static_cast<uint32_t>(Values.size() / static_cast<size_t>(Channels));
  s->Vergroessern(static_cast<uint32_t>(Values.size() * 2));
  if (!Values.empty()) std::memcpy(s->Data(), Values.data(), Values.size() * 2);
  s->Name = Name;
  s->Berichtigen(true);
  return s;
}

// The interleaved 16-bit values of a sample.
inline std::vector<int16_t> SampleValues16(const TEngineSample& S) {
  std::vector<int16_t> v(static_cast<size_t>(S.Length) * S.Channels);
  if (!v.empty()) std::memcpy(v.data(), S.Data(), v.size() * 2);
  return v;
}

}  // namespace kavotest
