// The AdLib RAW capture export: the clock divisor of a rate, delays in pairs, register banks and
// the registers the format cannot carry, the capture clock across a chip reset, whole songs
// exported (timing of the first note, a song that never keys a voice, a minute's song to a tick),
// and a failed export that leaves the old file whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Formats/AdLib/EngineExportRAW.h"
#include "ExportRAWFixture.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineExportRAWTestUnit {

using namespace kavotest;
using namespace rawfixture;

namespace {

TEST(EngineExportRAW, DivisorOfTheRate) {
  struct Case {
    int32_t Rate, Divisor, RealRate;
  };
  const Case cases[] = {
      {1000, 1193, 1000},   {700, 1705, 700},     {18200, 66, 18078},  {19, 62799, 19},
      {0, 62799, 19},       {-40, 62799, 19},     {25000, 60, 19886},  {20000, 60, 19886},
  };
  for (const Case& c : cases) {
    const TEngineExportRAW raw(nullptr, c.Rate, nullptr, nullptr);
    EXPECT_EQ(raw.Divisor, c.Divisor) << c.Rate;
    EXPECT_EQ(raw.RealRate(), c.RealRate) << c.Rate;
  }
}

TEST(EngineExportRAW, DelaysInPairs) {
  struct Case {
    int64_t Units;
    std::vector<TPair> Pairs;
  };
  const Case cases[] = {
      {0, {}},
      {1, {{1, 0}}},
      {255, {{255, 0}}},
      {256, {{0, 0}}},
      {1000, {{0, 0}, {0, 0}, {0, 0}, {232, 0}}},
  };
  for (const Case& c : cases) {
    TEngineExportRAW raw(nullptr, 1000, nullptr, nullptr);
    raw.PutDelay(c.Units);
    std::vector<uint8_t> file(10);
    file.insert(file.end(), raw.Data.begin(), raw.Data.end());
    EXPECT_EQ(PairsOf(file), c.Pairs) << c.Units;
  }
}

TEST(EngineExportRAW, BanksAndTheRegistersLeftOut) {
  TRawSong song(false);
  TEngineExportRAW raw(song.Mixer.get(), 1000, nullptr, nullptr);
  std::vector<std::pair<uint16_t, uint8_t>> chained;
  raw.SavedHook = [&](uint16_t reg, uint8_t value) { chained.emplace_back(reg, value); };
  const std::vector<std::pair<uint16_t, uint8_t>> writes = {
      {0x1A0, 0x11}, {0x1B0, 0x22},  // two bank-1 writes: one bank pair before them
      {0xA0, 0x33},                  // back to bank 0
      {0x02, 0x44},  {0x102, 0x55},  // the format's control register
      {0x00, 0x66},  {0x100, 0x77},  // the format's delay register
      {0xFF, 0xFF},  {0x1FF, 0xFF},  // no chip register, and it would read as the end marker
      {0x43, 0x3F},
  };
  for (const auto& [reg, value] : writes) raw.CollectRegisterWrite(reg, value);
  std::vector<uint8_t> file(10);
  file.insert(file.end(), raw.Data.begin(), raw.Data.end());
  const std::vector<TPair> expected = {{2, 2}, {0x11, 0xA0}, {0x22, 0xB0}, {1, 2}, {0x33, 0xA0}, {0x3F, 0x43}};
  EXPECT_EQ(PairsOf(file), expected);
  EXPECT_EQ(raw.CapturedWrites, 4);
  EXPECT_EQ(chained, writes);  // a hook installed before the export sees every write
}

TEST(EngineExportRAW, CaptureClockRunsOnAcrossAChipReset) {
  TRawSong song(false);
  TCrestOPL3& chip = *song.Song->OPL3;
  TEngineExportRAW raw(song.Mixer.get(), 20000, nullptr, nullptr);
  TOPL3StereoSamples out;
  for (int i = 0; i < 3000; ++i) chip.GenerateStereo(out);
  const uint64_t before = chip.WriteBufferSampleCounter();
  raw.CollectRegisterWrite(0xA0, 1);
  chip.DoReset(44100);
  for (int i = 0; i < 1000; ++i) chip.GenerateStereo(out);
  const uint64_t after = chip.WriteBufferSampleCounter();
  raw.CollectRegisterWrite(0xA0, 2);
  // A chip sample lasts Ratio / 1024 frames of the mix at its rate.
  const auto units = [&](uint64_t samples) {
    const double seconds = double(samples) * chip.ResamplingRatio() / 1024 / song.Mixer->SampleRate;
    return int64_t(std::llround(seconds * TEngineExportRAW::TimerRate / raw.Divisor));
  };
  ASSERT_GT(before, 0u);
  ASSERT_GT(after, 0u);
  EXPECT_EQ(raw.LastTime, units(before + after));
}

// Delay units before the first key-on of a voice (0xB0..0xB8 with bit 5, either bank), the
// total delay, and whether the end marker stands exactly at the end.
struct TSummary {
  int64_t FirstKeyOn = -1;
  int64_t Total = 0;
  bool EndsWithMarker = false;
  int32_t EndMarkers = 0;
};

TSummary Summarise(const std::vector<uint8_t>& file) {
  TSummary s;
  const std::vector<TPair> pairs = PairsOf(file);
  for (const TPair& p : pairs) {
    if (p.Register == 0xFF && p.Data == 0xFF) ++s.EndMarkers;
    if (p.Register == 0) s.Total += p.Data == 0 ? 256 : p.Data;
    if (p.Register >= 0xB0 && p.Register <= 0xB8 && (p.Data & 0x20) != 0 && s.FirstKeyOn < 0) s.FirstKeyOn = s.Total;
  }
  s.EndsWithMarker = !pairs.empty() && pairs.back() == TPair{0xFF, 0xFF};
  return s;
}

std::vector<uint8_t> Export(TRawSong& song, int32_t rate, bool* chipUsed = nullptr) {
  TEngineExportRAW raw(song.Mixer.get(), rate, nullptr, nullptr);
  TKavoStream stream;
  EXPECT_TRUE(raw.ExportTrack(stream));
  if (chipUsed != nullptr) *chipUsed = raw.ChipUsed;
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

TEST(EngineExportRAW, WholeSongs) {
  // Speed 3 at 125 BPM: 20 ms a tick, 60 ms a row, 8 rows.
  struct Case {
    const char* Name;
    bool Notes;
    int32_t FirstNoteRow;  // -1: no note
  };
  const Case cases[] = {
      {"notes from row 0", true, 0},
      {"first note on row 4", true, 4},
      {"never keys a voice", false, -1},
  };
  for (const Case& c : cases) {
    TRawSong song(c.Notes);
    if (c.FirstNoteRow > 0) {
      // Move the song down: rows 0..3 empty.
      TEnginePattern& p = *song.Song->Patterns[0];
      p.Vergroessern(12, 2);
      for (int32_t row = 11; row >= 0; --row)
        for (int32_t track = 0; track < 2; ++track)
          p.SetzeNote(row, track, row >= c.FirstNoteRow ? p.HoleNote(row - c.FirstNoteRow, track) : EmptyPatternNote);
    }
    const int32_t rows = song.Song->Patterns[0]->Rows;
    bool chipUsed = false;
    const std::vector<uint8_t> file = Export(song, 1000, &chipUsed);
    ASSERT_GE(file.size(), 12u) << c.Name;
    EXPECT_EQ(std::memcmp(file.data(), "RAWADATA", 8), 0) << c.Name;
    EXPECT_EQ(file[8] | (file[9] << 8), 1193) << c.Name;
    const TSummary s = Summarise(file);
    EXPECT_TRUE(s.EndsWithMarker) << c.Name;
    EXPECT_EQ(s.EndMarkers, 1) << c.Name;
    EXPECT_EQ(chipUsed, c.Notes) << c.Name;
    // The file lasts as long as the song, within a tick.
    EXPECT_NEAR(static_cast<double>(s.Total), rows * 60.0, 20.0) << c.Name;
    if (c.FirstNoteRow < 0) {
      EXPECT_EQ(s.FirstKeyOn, -1) << c.Name;
      // The start registers, captured at time 0, come before any delay.
      EXPECT_EQ(PairsOf(file).front(), (TPair{0xFF, 0x80})) << c.Name;
    } else {
      EXPECT_NEAR(static_cast<double>(s.FirstKeyOn), c.FirstNoteRow * 60.0, 2.0) << c.Name;
    }
  }
}

// The file lasts as long as the song, to a tick, however long the song: ten patterns of 100 rows
// at speed 6 and tempo 250 (10 ms a tick, 60 s), each starting with a key-on of voice 0. Counted at
// the chip's nominal 49,716 samples a second, where at 44,100 Hz its resampler makes 49,734, the
// delays added up to 60.022 s.
TEST(EngineExportRAW, ASixtySecondSongsDelaysAddUpToItsLengthWithinATick) {
  TRawSong song(true);
  TEngineTrack& s = *song.Song;
  s.Patterns[0]->Vergroessern(100, 2);
  for (int32_t order = 0; order < 10; ++order) s.PatternOrder.SetzePatternOrderWert(order, 0);
  s.InitialSpeed = 6;
  s.InitialBPM = 250;
  s.AktualisiereTrackLaenge();
  constexpr double Tick = 2.5 / 250, Pattern = 100 * 6 * Tick;
  const std::vector<uint8_t> file = Export(song, 1000);
  const double unit = double(file[8] | (file[9] << 8)) / TEngineExportRAW::TimerRate;
  // The times of voice 0's key-ons (register 0xB0 of bank 0 with bit 5).
  std::vector<double> keyOns;
  int64_t units = 0;
  int32_t bank = 0;
  for (const TPair& p : PairsOf(file)) {
    if (p.Register == 0x00) units += p.Data == 0 ? 256 : p.Data;
    if (p.Register == 0x02 && (p.Data == 1 || p.Data == 2)) bank = p.Data - 1;
    if (p.Register == 0xB0 && bank == 0 && (p.Data & 0x20) != 0) keyOns.push_back(double(units) * unit);
  }
  EXPECT_NEAR(double(units) * unit, 10 * Pattern, Tick);
  ASSERT_GE(keyOns.size(), 10u);
  // The last pattern's first key-on, on its row 0.
  const auto last = std::find_if(keyOns.begin(), keyOns.end(), [&](double t) { return t > 9 * Pattern - 2 * Tick; });
  ASSERT_NE(last, keyOns.end());
  EXPECT_NEAR(*last, 9 * Pattern, Tick);
}

TEST(EngineExportRAW, ProgressAndStop) {
  TRawSong song(true);
  struct TProgress {
    std::vector<uint32_t> Seen;
    size_t StopAfter = 0;  // 0: never
  };
  auto callback = [](void* data, uint32_t percent) {
    auto& p = *static_cast<TProgress*>(data);
    p.Seen.push_back(percent);
    return p.StopAfter == 0 || p.Seen.size() < p.StopAfter;
  };
  TProgress whole;
  TEngineExportRAW raw(song.Mixer.get(), 1000, callback, &whole);
  TKavoStream stream;
  ASSERT_TRUE(raw.ExportTrack(stream));
  EXPECT_FALSE(raw.Cancelled);
  ASSERT_GE(whole.Seen.size(), 2u);
  EXPECT_EQ(whole.Seen.front(), 0u);
  EXPECT_EQ(whole.Seen.back(), 100u);
  EXPECT_TRUE(std::is_sorted(whole.Seen.begin(), whole.Seen.end()));

  // Stopped after the first buffer: still a whole file of what was rendered, the hook put back.
  TRawSong second(true);
  bool hookSeen = false;
  second.Song->OPL3->SetWriteHook([&](uint16_t, uint8_t) { hookSeen = true; });
  TProgress stop;
  stop.StopAfter = 2;
  TEngineExportRAW stopped(second.Mixer.get(), 1000, callback, &stop);
  ASSERT_TRUE(stopped.ExportTrack(stream));
  EXPECT_TRUE(stopped.Cancelled);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(Summarise(bytes).EndsWithMarker);
  EXPECT_LT(Summarise(bytes).Total, 8 * 60);
  hookSeen = false;
  second.Song->OPL3->WriteRegister(0xA0, 0);
  EXPECT_TRUE(hookSeen);
  // The song outlives the flag the hook sets, and its teardown writes the chip.
  second.Song->OPL3->SetWriteHook(nullptr);
}

// A stream that takes only part of what is written.
class TShortStream : public TKavoStream {
public:
  int32_t Write(const void* Buffer, int32_t Count) override {
    return TKavoStream::Write(Buffer, std::min(Count, 6));
  }
};

TEST(EngineExportRAW, AFailedExportLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string file = (dir / "song.raw").string();
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  WriteFileBytes(file, old);

  TRawSong noChip(true);
  noChip.Song->OPL3.reset();
  TEngineExportRAW withoutChip(noChip.Mixer.get(), 1000, nullptr, nullptr);
  EXPECT_FALSE(withoutChip.ExportTrackToFile(file));
  EXPECT_EQ(ReadFileBytes(file), old);
  TEngineExportRAW withoutMixer(nullptr, 1000, nullptr, nullptr);
  EXPECT_FALSE(withoutMixer.ExportTrackToFile(file));
  EXPECT_EQ(ReadFileBytes(file), old);

  TRawSong song(true);
  TShortStream shortStream;
  TEngineExportRAW shortWrite(song.Mixer.get(), 1000, nullptr, nullptr);
  EXPECT_FALSE(shortWrite.ExportTrack(shortStream));

  // Stopped by the user over the file that is there: that file stays; into a new name the part
  // rendered is written.
  auto stopAtOnce = [](void*, uint32_t) { return false; };
  TRawSong stopped(true);
  TEngineExportRAW cancelled(stopped.Mixer.get(), 1000, stopAtOnce, nullptr);
  EXPECT_FALSE(cancelled.ExportTrackToFile(file));
  EXPECT_TRUE(cancelled.Cancelled);
  EXPECT_EQ(ReadFileBytes(file), old);
  TRawSong stoppedAgain(true);
  TEngineExportRAW intoNew(stoppedAgain.Mixer.get(), 1000, stopAtOnce, nullptr);
  const std::string fresh = (dir / "new.raw").string();
  ASSERT_TRUE(intoNew.ExportTrackToFile(fresh));
  EXPECT_TRUE(Summarise(ReadFileBytes(fresh)).EndsWithMarker);

  TRawSong good(true);
  TEngineExportRAW raw(good.Mixer.get(), 1000, nullptr, nullptr);
  ASSERT_TRUE(raw.ExportTrackToFile(file));
  const std::vector<uint8_t> written = ReadFileBytes(file);
  ASSERT_GE(written.size(), 12u);
  EXPECT_EQ(std::memcmp(written.data(), "RAWADATA", 8), 0);
}

}  // namespace

}  // namespace engineExportRAWTestUnit

