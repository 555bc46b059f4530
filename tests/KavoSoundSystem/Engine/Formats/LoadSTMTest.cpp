// kavo-test-link: libopenmpt
// STM reader: the corpus files against libopenmpt's notes and instruments; the tracker-name
// check; every pattern command read as libopenmpt reads it.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CorpusNotesVersusOpenMPT.h"
#include "Engine/Playback/EngineEffects.h"

// Own scope: the test executables compile their files in batches.
namespace loadSTMTestUnit {

namespace {

TEST(LoadSTMTest, CorpusAndTrackerName) {
  KAVO_REQUIRE_CORPUS();
  kavotest::CheckCorpusNotesVersusOpenMPT(".stm", &TEngineTrack::LadeSTM, 0, [](std::vector<uint8_t>& bytes) {
    bytes[20] = uint8_t('?');  // no longer a known tracker name
  });
}

// A Scream Tracker 2.21 module of one pattern played twice, no samples: on row r of the first
// channel the command r (1..15, A..O) with the parameter Parameters[r], the other cells empty.
std::vector<uint8_t> STMWithEveryCommand(const std::array<uint8_t, 16>& Parameters) {
  constexpr size_t HeaderSize = 1168, OrdersAt = 1040, CellSize = 4, RowSize = 4 * CellSize;
  std::vector<uint8_t> bytes(HeaderSize + 64 * RowSize, 0);
  std::memcpy(bytes.data(), "every command", 13);
  std::memcpy(bytes.data() + 20, "!Scream!", 8);
  bytes[28] = 0x1A;  // the DOS end of file
  bytes[29] = 2;     // a module
  bytes[30] = 2, bytes[31] = 21;
  bytes[32] = 0x60;  // speed 6
  bytes[33] = 1;     // one pattern
  bytes[34] = 64;    // global volume
  for (size_t s = 0; s < 31; ++s) bytes[48 + 32 * s + 20] = bytes[48 + 32 * s + 21] = 0xFF;  // no loop
  for (size_t o = 0; o < 128; ++o) bytes[OrdersAt + o] = o < 2 ? 0 : 99;
  for (size_t cell = 0; cell < 64 * 4; ++cell) {
    uint8_t* at = bytes.data() + HeaderSize + cell * CellSize;
    at[0] = 255;   // no note
    at[1] = 0x01;  // no instrument; with the high bits of the next byte, volume 65: none
    at[2] = 0x80;
  }
  for (uint8_t command = 1; command <= 15; ++command) {
    uint8_t* at = bytes.data() + HeaderSize + command * RowSize;
    at[2] = uint8_t(0x80 | command);
    at[3] = Parameters[command];
  }
  return bytes;
}

// libopenmpt's text of one field of a cell.
std::string OpenMPTCellText(openmpt_module* Module, int32_t Row, int Command) {
  const char* text = openmpt_module_format_pattern_row_channel_command(Module, 0, Row, 0, Command);
  std::string result = text != nullptr ? text : "";
  openmpt_free_string(text);
  return result;
}

// Each command A..O reads as the effect of the same S3M letter that libopenmpt shows (I is tremor,
// not tremolo), the parameter unchanged where it passes as it stands; M..O are no commands. The
// speed (A) and the break's row (C) are numbers of their own here, read apart. libopenmpt drops B,
// K and L of this format; the reader keeps them, as the format's letters say.
TEST(LoadSTMTest, EveryCommandReadsAsTheEffectLibopenmptShows) {
  const std::array<uint8_t, 16> parameters{0,    0x21, 0x01, 0x12, 0x0A, 0x05, 0x06, 0x08,
                                           0x43, 0x52, 0x37, 0x0B, 0x30, 0x11, 0x22, 0x33};
  const std::vector<uint8_t> bytes = STMWithEveryCommand(parameters);
  TEngineTrack track;
  ASSERT_TRUE(kavotest::ReadWith(track, &TEngineTrack::LadeSTM, bytes));
  std::unique_ptr<openmpt_module, void (*)(openmpt_module*)> module(
      openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
      openmpt_module_destroy);
  ASSERT_NE(module, nullptr);
  const std::string keptApart = "BKL", readApart = "AC";
  for (int32_t row = 1; row <= 15; ++row) {
    const char letter = char('A' + row - 1);
    SCOPED_TRACE(std::string("command ") + letter);
    const TEnginePatternNote cell = track.Patterns[0]->HoleNote(row, 0);
    ASSERT_LT(size_t(cell.Effect), InternalToS3MEffects.size());
    const int16_t file = InternalToS3MEffects[cell.Effect].Effect;
    const std::string ours = cell.Effect == eeNone || file < 1 || file > 26 ? "." : std::string(1, char('A' + file - 1));
    const std::string theirs = OpenMPTCellText(module.get(), row, OPENMPT_MODULE_COMMAND_EFFECT);
    if (keptApart.find(letter) != std::string::npos) {
      EXPECT_EQ(theirs, ".");
      EXPECT_EQ(ours, std::string(1, letter));
      continue;
    }
    EXPECT_EQ(ours, theirs);
    if (theirs == "." || readApart.find(letter) != std::string::npos) continue;
    const int parameter = cell.EffectParameter;  // a packed field: copied before it is compared
    EXPECT_EQ(parameter, parameters[size_t(row)]);
    EXPECT_EQ(parameter, openmpt_module_get_pattern_row_channel_command(module.get(), 0, row, 0,
                                                                        OPENMPT_MODULE_COMMAND_PARAMETER));
  }
}

}  // namespace

}  // namespace loadSTMTestUnit
