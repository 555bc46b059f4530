// kavo-test-link: libopenmpt
// STM reader: the corpus files against libopenmpt's notes and instruments; the tracker-name
// limit.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EnginePattern.h"
#include "EngineTrack.h"
#include "KavoStream.h"
#include "TestSupport.h"

using namespace kavotest;

namespace {

// Copies the bytes into a fresh stream for each call, so one load leaves nothing behind for the
// next. An empty vector may have a null data(), so its write is skipped and the reader gets an
// empty stream.
bool Load(TEngineTrack& track, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  return track.LadeSTM(stream);
}

TEST(LoadSTMTest, CorpusAndPatternLimit) {
  KAVO_REQUIRE_CORPUS();
  // Counts the songs that loaded; without the check at the end, a corpus holding no .stm file
  // would pass with nothing compared.
  int32_t tried = 0;
  for (const char* sub : {"tracker", "tracker-songs"})
    for (const auto& path : CorpusFiles(sub)) {
      std::string ext = path.extension().string();
      // Lower-cased first, so that "SONG.STM" is taken as well as "song.stm".
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (ext != ".stm") continue;
      SCOPED_TRACE(path.filename().string());
      std::vector<uint8_t> bytes = ReadFileBytes(path);
      TEngineTrack track;
      ASSERT_TRUE(Load(track, bytes));
      ++tried;
      openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                               nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(mod, nullptr);
      int32_t mismatches = 0;
      // Stops at the smaller pattern count, so neither reader is asked for a pattern it does not
      // have.
      for (int32_t p = 0; p < std::min(track.PatternCount, openmpt_module_get_num_patterns(mod)); ++p)
        for (int32_t r = 0; r < 64; ++r)
          for (int32_t c = 0; c < track.TrackChannelsCount; ++c) {
            const TEnginePatternNote cell = track.Patterns[size_t(p)]->HoleNote(r, c);
            const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
            const int ins =
                openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
            // The counter moves only when a cell differs, and messages stop after five: with 7
            // differing cells, five are printed and the check below still sees 7.
            if ((note != cell.Note || ins != cell.Instrument) && mismatches++ < 5)
              ADD_FAILURE() << p << " " << r << " " << c << ": " << int(cell.Note) << "/" << note << " "
                            << int(cell.Instrument) << "/" << ins;
          }
      EXPECT_EQ(mismatches, 0);
      openmpt_module_destroy(mod);
      // Byte 20 is the first of the tracker name, right after the 20-byte song title. It is
      // changed last because the comparison above needs the intact file.
      bytes[20] = uint8_t('?');  // no longer a known tracker name
      EXPECT_FALSE(Load(track, bytes));
    }
  EXPECT_GT(tried, 0);
}

}  // namespace
