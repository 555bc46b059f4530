// kavo-test-link: libopenmpt
// The load dispatcher against libopenmpt: every XM and IT of the corpus loads, its order list and
// every cell's note and instrument equal what libopenmpt reports.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cstring>
#include <memory>

#include "CorpusNotesVersusOpenMPT.h"
#include "Engine/Playback/EngineTrack.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackLoadVersusOpenMPTTestUnit {

using namespace kavotest;

namespace {

// Notes as libopenmpt numbers them: IT's fade notes (128..253 here) are its one fade note.
int ComparableNote(int note, bool it) {
  if (!it) return note;
  return note >= 128 && note <= 253 ? 253 : note;
}

TEST(EngineTrackLoadVersusOpenMPT, EveryCorpusXMAndITMatchesLibopenmpt) {
  KAVO_REQUIRE_CORPUS();
  int files = 0;
  for (const char* sub : {"tracker", "tracker-songs"}) {
    for (const auto& path : CorpusFiles(sub)) {
      const bool it = LowerExtension(path) == ".it";
      if (!it && LowerExtension(path) != ".xm") continue;
      SCOPED_TRACE(path.string());
      const auto bytes = ReadFileBytes(path);
      // Packed files (Ice! and the like) are not XM data; the reader refuses them.
      if (!it && (bytes.size() < 17 || std::memcmp(bytes.data(), "Extended Module: ", 17) != 0)) continue;
      auto track = std::make_unique<TEngineTrack>();
      ASSERT_TRUE(ReadWith(*track, &TEngineTrack::Load, bytes));
      EXPECT_EQ(track->TrackType, it ? ettIT : ettXM);
      std::unique_ptr<openmpt_module, void (*)(openmpt_module*)> owner(
          openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr),
          openmpt_module_destroy);
      openmpt_module* mod = owner.get();
      ASSERT_NE(mod, nullptr);
      const int orders = openmpt_module_get_num_orders(mod);
      ASSERT_EQ(orders, track->TrackLength);
      // libopenmpt numbers the skip and end markers 65534 and 65535. An IT order naming a pattern
      // the file does not hold reads as a skip order (the song skips it); libopenmpt keeps the number.
      for (int o = 0; o < orders; ++o) {
        int entry = track->PatternOrder.HolePatternOrderWert(uint16_t(o));
        if (entry >= 254) entry += 65280;
        int theirs = openmpt_module_get_order_pattern(mod, o);
        if (it && theirs < 240 && theirs >= openmpt_module_get_num_patterns(mod)) theirs = 65534;
        EXPECT_EQ(theirs, entry);
      }
      const int patterns = std::min(openmpt_module_get_num_patterns(mod), 240);
      const int channels = openmpt_module_get_num_channels(mod);
      int mismatches = 0;
      for (int p = 0; p < patterns; ++p) {
        const int rows = openmpt_module_get_pattern_num_rows(mod, p);
        const auto& pattern = *track->Patterns[size_t(p)];
        if (rows == 0) continue;
        // A pattern the file does not hold stays without rows here; libopenmpt shows it empty.
        if (pattern.Rows == 0) {
          for (int r = 0; r < rows; ++r)
            for (int c = 0; c < channels; ++c)
              EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE), 0);
          continue;
        }
        ASSERT_EQ(rows, pattern.Rows) << "pattern " << p;
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < channels && c < pattern.Channels; ++c) {
            const auto cell = pattern.HoleNote(r, c);
            const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
            const int ins =
                openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
            if (ComparableNote(cell.Note, it) != note || cell.Instrument != ins) {
              if (++mismatches < 5)
                ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": note " << int(cell.Note)
                              << " vs " << note << ", instrument " << int(cell.Instrument) << " vs " << ins;
            }
          }
      }
      EXPECT_EQ(mismatches, 0);
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace

}  // namespace engineTrackLoadVersusOpenMPTTestUnit
