#pragma once
// A one-track FM song built in a test, played tick by tick with the register log on, and the
// log text read back: every chip register write with the row, tick and macro sub-tick it came in.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "TestSupport.h"

namespace opl3fixture {

using namespace kavotest;

struct TWrite {
  int32_t Row, Tick;
  uint16_t Register;
  uint8_t Value;
  int32_t Sub = 0;  // the macro sub-tick, 0 for the tick itself
};

// The writes of the saved log text, in order.
inline std::vector<TWrite> ReadLog(const std::string& text) {
  std::vector<TWrite> writes;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int32_t order, pattern, row, tick, sub;
    std::string reg, value;
    fields >> order >> pattern >> row >> tick >> sub >> reg >> value;
    writes.push_back({row, tick, static_cast<uint16_t>(std::stoi(reg, nullptr, 16)),
                      static_cast<uint8_t>(std::stoi(value, nullptr, 16)), sub});
  }
  return writes;
}

using TPairs = std::vector<std::pair<uint16_t, uint8_t>>;

inline TPairs WritesOfRow(const std::vector<TWrite>& writes, int32_t row) {
  TPairs pairs;
  for (const TWrite& w : writes)
    if (w.Row == row && w.Tick == 0) pairs.emplace_back(w.Register, w.Value);
  return pairs;
}

inline std::string Show(const TPairs& pairs) {
  std::ostringstream out;
  for (const auto& [r, v] : pairs) out << std::hex << r << ":" << int(v) << " ";
  return out.str();
}

// Each keyed word the voice with the given 0xA0/0xB0 registers gets (0xA0, then 0xB0 with the key
// bit), as (tick, word) whenever it changes; ticks are counted over rows of the given speed.
inline std::vector<std::pair<int32_t, int32_t>> KeyedWords(const std::vector<TWrite>& writes, int32_t speed,
                                                           uint16_t a0 = 0xA0) {
  std::vector<std::pair<int32_t, int32_t>> words;
  int32_t low = 0, last = -1;
  for (const TWrite& w : writes) {
    if (w.Register == a0) low = w.Value;
    if (w.Register != a0 + 0x10 || (w.Value & 0x20) == 0) continue;
    const int32_t word = ((w.Value & 0x1F) << 8) | low;
    if (word == last) continue;
    last = word;
    words.emplace_back(w.Row * speed + w.Tick, word);
  }
  return words;
}

inline constexpr std::array<uint8_t, 12> TwoOpBytes{0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0x00};
inline constexpr std::array<uint8_t, 12> SecondPairBytes{0x22, 0x32, 0x11, 0x06, 0xE2, 0xE3, 0x54, 0x55, 0x03, 0x04, 0x0C, 0x00};

inline TEngineInstrument& AddInstrument(TEngineTrack& song, int32_t number, const std::array<uint8_t, 12>& bytes) {
  song.Instruments[number] = std::make_unique<TEngineInstrument>(number);
  TEngineInstrument& in = *song.Instruments[number];
  in.OPL3Instrument = true;
  in.OPL3Data.Registers = bytes;
  return in;
}

inline TEnginePatternNote Note(uint8_t note, uint8_t instrument) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  cell.Instrument = instrument;
  return cell;
}

// A one-track song on the given chip voice, speed 1, logged from before play start.
struct TLoggedSong {
  std::unique_ptr<TEngineTrack> Song = std::make_unique<TEngineTrack>();
  explicit TLoggedSong(int32_t fmVoice) {
    Song->SetTrackChannels(1);
    Song->ChannelSettings[0].OPL3Voice = static_cast<uint8_t>(fmVoice);
    Song->Patterns[0] = std::make_unique<TEnginePattern>(0, nullptr);
    Song->Patterns[0]->Vergroessern(8, 1);
    Song->PatternOrder.SetzePatternOrderWert(0, 0);
    Song->InstrumentMode = true;
    Song->InitialSpeed = 1;
    Song->PlayBehaviour.SetValue(pbfChipIsPlayed, true);
  }
  // afterStart sees the song after play start cleared the chip state, before the first tick.
  std::vector<TWrite> Play(int32_t rows, const std::function<void(TEngineTrack&)>& afterStart = {}) {
    Song->AktualisiereTrackLaenge();
    Song->OPL3LogStart();
    Song->PlayInit();
    Song->CurrentOrder = Song->NextOrder = 0;
    if (afterStart) afterStart(*Song);
    for (int32_t i = 0; i < rows; ++i) Song->VerarbeiteTick();
    TempDir dir;
    const std::string file = (dir / "opl3.log").string();
    EXPECT_TRUE(Song->OPL3LogSaveToFile(file));
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    return ReadLog(std::string(bytes.begin(), bytes.end()));
  }
};

}  // namespace opl3fixture
