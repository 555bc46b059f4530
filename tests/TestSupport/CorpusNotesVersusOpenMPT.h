#pragma once
// Shared by the tests that hold corpus modules against libopenmpt: the reader tests of the simple
// module formats (every corpus file with a given extension loads, its notes and instruments equal
// what libopenmpt reports for the same file, and one damaged byte, given by the test, makes the
// reader refuse the file) and the playback test (the rows libopenmpt plays, with their speed and
// tempo). A test that includes this links libopenmpt ("// kavo-test-link: libopenmpt" at its top).

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

namespace kavotest {

using TTrackReader = bool (TEngineTrack::*)(TKavoStream&);

// The lower-case extension of a corpus file, with its dot.
inline std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext;
}

// One row as a player reports it: order position, row, ticks per row and tempo.
struct TRowTraceEntry {
  int32_t Order, Row, Speed, Tempo;
  bool operator==(const TRowTraceEntry&) const = default;
};

// The rows libopenmpt plays of a module, once through (repeat count 0), up to MaxRows entries. The
// module is rendered in blocks far shorter than any tick (8 frames at 8 kHz; a tick at tempo 255
// lasts 78 frames), and the position is read after each block; a block that shows another (order,
// row) than the last entry adds one, so a row repeated in place shows once. Rendering stops at the
// song's end; the last block before it shows the position already gone back to the start, so what
// a block shows counts only once a further block has been rendered.
inline std::vector<TRowTraceEntry> OpenMPTRowTrace(const std::vector<uint8_t>& bytes, size_t maxRows) {
  constexpr int32_t Rate = 8000;
  constexpr size_t Block = 8;
  std::vector<TRowTraceEntry> trace;
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (mod == nullptr) return trace;
  openmpt_module_set_repeat_count(mod, 0);
  openmpt_module_ctl_set_text(mod, "play.at_end", "stop");
  float left[Block], right[Block];
  bool pending = false;
  TRowTraceEntry shown{};
  while (trace.size() < maxRows && openmpt_module_read_float_stereo(mod, Rate, Block, left, right) != 0) {
    if (pending && (trace.empty() || trace.back().Order != shown.Order || trace.back().Row != shown.Row))
      trace.push_back(shown);
    shown = {openmpt_module_get_current_order(mod), openmpt_module_get_current_row(mod),
             openmpt_module_get_current_speed(mod), openmpt_module_get_current_tempo(mod)};
    pending = true;
  }
  openmpt_module_destroy(mod);
  return trace;
}

inline bool ReadWith(TEngineTrack& track, TTrackReader reader, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  return (track.*reader)(stream);
}

// Channels: how many channels to compare (0: the song's channel count). Damage changes the file's
// bytes so that the reader must refuse them.
inline void CheckCorpusNotesVersusOpenMPT(const std::string& extension, TTrackReader reader, int32_t channels,
                                          const std::function<void(std::vector<uint8_t>&)>& damage) {
  int32_t tried = 0;
  for (const char* sub : {"tracker", "tracker-songs"})
    for (const auto& path : CorpusFiles(sub)) {
      if (LowerExtension(path) != extension) continue;
      SCOPED_TRACE(path.filename().string());
      std::vector<uint8_t> bytes = ReadFileBytes(path);
      TEngineTrack track;
      ASSERT_TRUE(ReadWith(track, reader, bytes));
      ++tried;
      openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                               nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(mod, nullptr);
      const int32_t compared = channels > 0 ? channels : track.TrackChannelsCount;
      // Every pattern libopenmpt reads is compared, with its rows: a pattern we fail to load fails
      // here instead of shortening the comparison. Our pattern count ends at the last pattern with
      // notes (the bookkeeping drops empty ones at the end), so a pattern we do not hold must be
      // empty in libopenmpt's too. libopenmpt answers 0 for a channel beyond those it counts (it
      // counts the channels a file enables; IMF's 32 are all ours), which ours must hold empty.
      ASSERT_LE(track.PatternCount, openmpt_module_get_num_patterns(mod));
      int32_t mismatches = 0;
      for (int32_t p = 0; p < openmpt_module_get_num_patterns(mod); ++p) {
        const int32_t rows = openmpt_module_get_pattern_num_rows(mod, p);
        const TEnginePattern* pattern = p < int32_t(track.Patterns.size()) ? track.Patterns[size_t(p)].get() : nullptr;
        const bool held = p < track.PatternCount && pattern != nullptr && pattern->Rows > 0;
        if (held) ASSERT_EQ(pattern->Rows, rows) << "pattern " << p;
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t c = 0; c < compared; ++c) {
            const TEnginePatternNote cell = held ? pattern->HoleNote(r, c) : EmptyPatternNote;
            const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
            const int ins =
                openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
            if ((note != cell.Note || ins != cell.Instrument) && mismatches++ < 5)
              ADD_FAILURE() << p << " " << r << " " << c << ": " << int(cell.Note) << "/" << note << " "
                            << int(cell.Instrument) << "/" << ins << (held ? "" : " (a pattern we do not hold)");
          }
      }
      EXPECT_EQ(mismatches, 0);
      openmpt_module_destroy(mod);
      damage(bytes);
      EXPECT_FALSE(ReadWith(track, reader, bytes));
    }
  EXPECT_GT(tried, 0);
}

}  // namespace kavotest
