#pragma once
// Shared by the writer tests: a text dump of a song (type, orders, every cell, sample lengths and
// loops) for load-save-reload comparisons, the bytes of a stream, and libopenmpt opened on bytes.
// A test that includes this links libopenmpt ("// kavo-test-link: libopenmpt" at its top).

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineTrack.h"
#include "KavoStream.h"

namespace kavotest {

struct TSongDumpOptions {
  // A note fade (a full cell's key-off) that the writer stores as a key-off reads as key-off.
  bool FadeAsKeyOff = false;
  // Samples without data are left out (a writer that drops unplayed samples renumbers the rest).
  bool SkipEmptySamples = false;
};

inline std::string SongDump(const TEngineTrack& track, TSongDumpOptions options = {}) {
  std::ostringstream out;
  out << "type " << int(track.TrackType) << " length " << track.TrackLength << "\norders";
  for (int32_t o = 0; o < track.TrackLength; ++o) out << ' ' << track.PatternOrder.HolePatternOrderWert(uint16_t(o));
  out << '\n';
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const auto& pattern = *track.Patterns[size_t(p)];
    if (pattern.Rows == 0 || pattern.IstLeer()) continue;
    out << "pattern " << p << " rows " << pattern.Rows << '\n';
    for (int32_t r = 0; r < pattern.Rows; ++r, out << '\n')
      for (int32_t c = 0; c < std::min(pattern.Channels, 64); ++c) {
        const auto cell = pattern.HoleNote(r, c);
        const int note = options.FadeAsKeyOff && cell.Note == 252 ? 255 : cell.Note;
        out << note << ',' << int(cell.Instrument) << ',' << cell.VolumeCommand << ',' << int(cell.Volume) << ','
            << cell.Effect << ',' << cell.EffectParameter << ' ';
      }
    out << '\n';
  }
  for (int32_t s = 1; s < TrackSlotCount; ++s) {
    const TEngineSample* sample = track.Samples[size_t(s)].get();
    if (!sample || (options.SkipEmptySamples && sample->Length == 0)) continue;
    out << "sample length " << sample->Length << " loop " << sample->Loop << ' ' << sample->LoopStart << ' '
        << sample->LoopEnd << " pingpong " << sample->PingPongLoop << '\n';
  }
  return out.str();
}

inline std::vector<uint8_t> StreamBytes(TKavoStream& stream) {
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

using TOpenMPTModule = std::unique_ptr<openmpt_module, void (*)(openmpt_module*)>;

inline TOpenMPTModule OpenWithOpenMPT(const std::vector<uint8_t>& bytes) {
  return TOpenMPTModule(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr),
                        openmpt_module_destroy);
}

inline std::string OpenMPTMetadata(openmpt_module* mod, const char* key) {
  const char* text = openmpt_module_get_metadata(mod, key);
  std::string result = text ? text : "";
  openmpt_free_string(text);
  return result;
}

}  // namespace kavotest
