// AdLib Tracker II modules: the corpus A2M (version 1) and A2T, fixtures of every newer generation
// packed by the packers of A2Packers.h (aPack, LZH) or stored (versions 4 and 8), the effect
// mapping, the instrument, macro and table import, and the files the loaders refuse.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "A2Packers.h"
#include "AdplayRender.h"
#include "Engine/Formats/AdLib/EngineA2Import.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"
#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

// Own scope: the test executables compile their files in batches.
namespace loadA2MTestUnit {

using namespace kavotest;
using a2pack::Bytes;

namespace {

void PutU16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void PutString(Bytes& b, size_t at, const std::string& text) {
  b[at] = uint8_t(text.size());
  for (size_t i = 0; i < text.size(); ++i) b[at + 1 + i] = uint8_t(text[i]);
}
void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

std::unique_ptr<TEngineTrack> Load(const Bytes& file, bool (TEngineTrack::*loader)(TKavoStream&) = &TEngineTrack::LadeA2M) {
  TKavoStream stream;
  if (!file.empty()) stream.Write(file.data(), int32_t(file.size()));
  auto song = std::make_unique<TEngineTrack>();
  return (song.get()->*loader)(stream) ? std::move(song) : nullptr;
}

TEnginePatternNote Cell(const TEngineTrack& song, int32_t pattern, int32_t row, int32_t track) {
  return song.Patterns[size_t(pattern)]->HoleNote(row, track);
}

// ---------------------------------------------------------------------------------------------
// Song data of versions 9..14

constexpr std::array<size_t, 6> SongDataSizes{1124517, 1124538, 1137182, 1138335, 1138335, 1138338};

// A 14-byte instrument record and a macro with two steps, a loop and tables.
constexpr std::array<uint8_t, 14> Record{0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x0D, 0x0E, 0x3B, 2, 0xFE, 3};

struct TA2MFixture {
  int32_t Version = 11;
  uint8_t Tempo = 51, Speed = 3, Flags = 0x12 | 0x20 | 0x04;
  uint16_t PatternLength = 32;
  uint8_t Tracks = 4;
  uint16_t Speedup = 3;
  int8_t TempoAdjust = 0;
  uint8_t RowsPerBeat = 0;
  std::vector<uint8_t> Orders{0, 1, 0x81};
  int32_t Patterns = 2;
  // Events of pattern block 0 beside the fixed ones: pattern, track, row and the event's 6 bytes.
  struct TEvent {
    size_t Pattern, Track, Row;
    std::array<uint8_t, 6> Bytes;
  };
  std::vector<TEvent> Events;

  Bytes SongData() const {
    Bytes d(SongDataSizes[size_t(Version - 9)], 0);
    PutString(d, 0, "Song \x01name  ");
    PutString(d, 43, "Composer");
    PutString(d, 86 + 2 * 43, "Bass");
    for (size_t b = 0; b < Record.size(); ++b) d[11051 + 2 * 14 + b] = Record[b];
    const size_t macro = 14621 + 2 * 3831;
    d[macro] = 2, d[macro + 1] = 1, d[macro + 2] = 2, d[macro + 3] = 1, d[macro + 4] = 7, d[macro + 5] = 9;
    d[macro + 6 + 2] = 0xC0, d[macro + 6 + 3] = 0x3F, d[macro + 6 + 10] = 0x31;
    PutU16(d, macro + 6 + 11, uint16_t(-5));
    d[macro + 6 + 13] = 2, d[macro + 6 + 14] = 4;
    // Table pair 7: arpeggio of length 3 looping from its second step, vibrato without loop.
    const size_t pair = 991526 + 6 * 521;
    d[pair] = 3, d[pair + 1] = 2, d[pair + 2] = 2, d[pair + 3] = 2, d[pair + 4] = 1, d[pair + 5] = 12;
    d[pair + 260] = 4, d[pair + 261] = 1, d[pair + 262] = 5, d[pair + 263] = 3, d[pair + 264] = 0,
                 d[pair + 266] = 0xFD;
    for (size_t k = 0; k < Orders.size(); ++k) d[1124381 + k] = Orders[k];
    d[1124509] = Tempo, d[1124510] = Speed, d[1124511] = Flags;
    PutU16(d, 1124512, PatternLength);
    d[1124514] = Tracks;
    PutU16(d, 1124515, Speedup);
    if (Version >= 10) {
      d[1124517] = 0xFF;                       // four-operator flags
      d[1124518 + 0] = 0x01 | 0x10 | 0x40;     // left, volume lock, four-operator volume
      d[1124518 + 1] = 0x02 | 0x08 | 0x20;     // right, slide type 2, peak lock
    }
    if (Version >= 11) d[1130042 + 2 * 28 + 0] = 1, d[1130042 + 2 * 28 + 27] = 5;
    if (Version == 14) d[1138335] = RowsPerBeat, d[1138336] = uint8_t(TempoAdjust), d[1138337] = TempoAdjust < 0 ? 0xFF : 0;
    return d;
  }

  // Pattern block 0: a note with instrument 3 at row 1 of track 0 in pattern 1, and a speed
  // command at row 0 of track 1 in pattern 0.
  Bytes PatternBlock() const {
    Bytes b(A2PatternBlockSize, 0);
    const auto at = [](size_t p, size_t t, size_t r) { return ((p * 20 + t) * 256 + r) * 6; };
    b[at(1, 0, 1)] = 0x91, b[at(1, 0, 1) + 1] = 3;
    b[at(0, 1, 0) + 2] = 15, b[at(0, 1, 0) + 3] = 4;
    for (const TEvent& e : Events) std::copy(e.Bytes.begin(), e.Bytes.end(), b.begin() + ptrdiff_t(at(e.Pattern, e.Track, e.Row)));
    return b;
  }

  Bytes Pack(const Bytes& data) const {
    return Version <= 11 ? a2pack::ApackPack(data) : a2pack::LzhPack(data);
  }

  Bytes File() const {
    Bytes header(84, 0);
    const std::string magic = "_A2module_";
    std::copy(magic.begin(), magic.end(), header.begin());
    header[14] = uint8_t(Version);
    header[15] = uint8_t(Patterns);
    const Bytes song = Pack(SongData()), patterns = Pack(PatternBlock());
    PutU32(header, 16, uint32_t(song.size()));
    PutU32(header, 20, uint32_t(patterns.size()));
    Bytes file = header;
    Append(file, song);
    Append(file, patterns);
    return file;
  }
};

TEST(LoadA2M, ImportsEveryNewerGeneration) {
  for (int32_t version = 9; version <= 14; ++version) {
    SCOPED_TRACE(version);
    TA2MFixture f;
    f.Version = version;
    if (version == 14) f.TempoAdjust = 4, f.RowsPerBeat = 4;
    const auto song = Load(f.File());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->TrackType, ettQXT);
    EXPECT_EQ(song->Name, "Song name");  // the control character left out, trailing blanks trimmed
    EXPECT_EQ(song->Author, "Composer");
    // Tempo 51: 127.5 BPM; with version 14's adjustment 55: 137.5.
    EXPECT_EQ(song->InitialBPM, version == 14 ? 137 : 127);
    EXPECT_EQ(song->InitialBPMFraction, 0x8000);
    EXPECT_EQ(song->InitialTempoRowsPerBeat, 0);  // version 14's 4 only show in the tracker
    EXPECT_EQ(song->InitialSpeed, 3);
    EXPECT_EQ(song->MixingVolume, AdlibMixingVolume);
    EXPECT_EQ(song->MinimalPeriod, 96);
    EXPECT_EQ(song->MaximalPeriod, 54784);
    EXPECT_EQ(song->EffectLetterSet, eelsQXT);
    EXPECT_EQ(song->MacroSpeedup, 3);
    EXPECT_EQ(song->TrackChannelCount, 4);
    // Song flags 0x36: volume lock, peak lock, deep vibrato, panning lock.
    EXPECT_TRUE(song->InitialDeepVibrato);
    EXPECT_FALSE(song->InitialDeepTremolo);
    EXPECT_EQ(song->FMPanningLock, 1);
    EXPECT_FALSE(song->OPL3NoteCut);
    EXPECT_EQ(song->VolumeModel, 1);
    EXPECT_EQ(song->EffectTiming, 1);
    // Tracks 0..3 on voices 3, 0, 4, 1 (stored one higher).
    EXPECT_EQ(song->ChannelSettings[0].OPL3Voice, 4);
    EXPECT_EQ(song->ChannelSettings[1].OPL3Voice, 1);
    EXPECT_EQ(song->ChannelSettings[3].OPL3Voice, 2);
    if (version >= 10) {
      EXPECT_EQ(song->FourOpMask, 0x3F);
      EXPECT_EQ(song->VolumeLockMask, 1u);
      EXPECT_EQ(song->PeakLockMask, 2u);
      EXPECT_EQ(song->FourOpVolumeMask, 1u);
      EXPECT_EQ(song->VolumeSlideTypeOfTrack[1], 2);
      EXPECT_EQ(song->ChannelSettings[0].Panning, 0);
      EXPECT_EQ(song->ChannelSettings[1].Panning, 255);
    } else {
      EXPECT_EQ(song->FourOpMask, 0);
      EXPECT_EQ(song->VolumeLockMask, 0u);
      EXPECT_EQ(song->ChannelSettings[0].Panning, 128);
    }
    // Orders 0, 1 and restart at order 1.
    EXPECT_EQ(song->TrackLength, 2);
    EXPECT_EQ(song->RestartPosition, 1);
    EXPECT_EQ(song->PatternOrder.Entries[1], 1);

    ASSERT_TRUE(song->Instruments[3]);
    const TEngineInstrument& ins = *song->Instruments[3];
    EXPECT_EQ(ins.Name, "Bass");
    EXPECT_TRUE(ins.OPL3Instrument);
    EXPECT_EQ(ins.OPL3Volume, 53);  // carrier 0x40 byte 0x8A
    EXPECT_EQ(ins.OPL3Data.Registers[8], 5);
    EXPECT_EQ(ins.OPL3Data.Registers[9], 6);
    EXPECT_EQ(ins.OPL3Data.Registers[10], 0x0B);
    EXPECT_TRUE(!ins.OPL3LeftOutput && ins.OPL3RightOutput);
    EXPECT_EQ(ins.OPL3FineTune, -2);
    EXPECT_EQ(ins.OPL3RhythmDrum, 2);
    EXPECT_EQ(ins.OPL3VoiceMode, 0);
    EXPECT_EQ(ins.OPL3MacroLength, 2);
    EXPECT_EQ(ins.OPL3MacroLoopBegin, 0);
    EXPECT_EQ(ins.OPL3MacroLoopLength, 2);
    EXPECT_EQ(ins.OPL3ArpeggioTable, 7);
    EXPECT_EQ(ins.OPL3VibratoTable, 9);
    ASSERT_EQ(ins.OPL3MacroSteps.size(), 2u);
    EXPECT_EQ(ins.OPL3MacroSteps[0].Data.Registers[2], 0xFF);
    EXPECT_EQ(ins.OPL3MacroSteps[0].Data.Registers[3], 0x00);
    EXPECT_EQ(ins.OPL3MacroSteps[0].Data.Registers[10], 0x31);
    EXPECT_EQ(ins.OPL3MacroSteps[0].FrequencySlide, -5);
    EXPECT_EQ(ins.OPL3MacroSteps[0].Panning, 2);
    EXPECT_EQ(ins.OPL3MacroSteps[0].Duration, 4);
    EXPECT_EQ(ins.OPL3MacroColumns, version >= 11 ? (1u | (1u << 27)) : 0u);
    const TEngineOPL3ArpeggioTable& arpeggio = song->OPL3ArpeggioTables[6];
    EXPECT_EQ(arpeggio.Length(), 3);
    EXPECT_EQ(arpeggio.LoopBegin(), 1);
    EXPECT_EQ(arpeggio.LoopLength(), 2);
    EXPECT_EQ(arpeggio.Steps[0], 12);
    const TEngineOPL3VibratoTable& vibrato = song->OPL3VibratoTables[6];
    EXPECT_EQ(vibrato.Delay(), 5);
    EXPECT_EQ(vibrato.LoopBegin(), 0);  // loop length 0: no loop
    EXPECT_EQ(vibrato.LoopLength(), 0);
    EXPECT_EQ(vibrato.Steps[0], -3);

    ASSERT_TRUE(song->Patterns[1]);
    EXPECT_EQ(song->Patterns[1]->Rows, 32);
    EXPECT_EQ(song->Patterns[1]->Channels, 4);
    const TEnginePatternNote note = Cell(*song, 1, 1, 0);
    EXPECT_EQ(+note.Note, 13);  // 0x91 without its flag is note 1, engine C-1
    EXPECT_EQ(+note.Instrument, 3);
    EXPECT_EQ(+Cell(*song, 0, 0, 1).Effect, eeSpeed);
    EXPECT_EQ(+Cell(*song, 0, 0, 1).EffectParameter, 4);
  }
}

TEST(LoadA2M, SongSettingsAtTheirLimits) {
  struct TCase {
    const char* Name;
    int32_t Version;
    uint8_t Tempo;
    int8_t Adjust;
    uint16_t Rows;
    uint8_t Tracks;
    uint8_t Flags;
    int32_t BPM, Fraction, ExpectedRows, ExpectedTracks;
    bool Rhythm;
  };
  const TCase cases[] = {
      {"tempo 0 is 50", 9, 0, 0, 64, 9, 0, 125, 0, 64, 9, false},
      {"adjustment below 1 falls back to 50", 14, 10, -20, 64, 9, 0, 125, 0, 64, 9, false},
      {"adjustment past 255 Hz stops there", 14, 250, 100, 64, 9, 0, 637, 0x8000, 64, 9, false},
      {"pattern length 0 and 0 tracks", 12, 50, 0, 0, 0, 0, 125, 0, 64, 20, true},
      {"pattern length 300 and 25 tracks", 13, 50, 0, 300, 25, 0, 125, 0, 64, 20, true},
      {"19 tracks play drums without flag 6", 10, 50, 0, 256, 19, 0, 125, 0, 256, 19, true},
      {"flag 6", 11, 50, 0, 64, 9, 0x40, 125, 0, 64, 9, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TA2MFixture f;
    f.Version = c.Version, f.Tempo = c.Tempo, f.TempoAdjust = c.Adjust, f.PatternLength = c.Rows, f.Tracks = c.Tracks,
    f.Flags = c.Flags;
    const auto song = Load(f.File());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->InitialBPM, c.BPM);
    EXPECT_EQ(song->InitialBPMFraction, c.Fraction);
    EXPECT_EQ(song->Patterns[0]->Rows, c.ExpectedRows);
    EXPECT_EQ(song->TrackChannelCount, c.ExpectedTracks);
    EXPECT_EQ(song->InitialRhythmMode, c.Rhythm);
    // With drums track 6 plays on voice 15, else on voice 6.
    if (c.ExpectedTracks > 6) EXPECT_EQ(song->ChannelSettings[6].OPL3Voice, c.Rhythm ? 16 : 7);
  }
}

TEST(LoadA2M, OrderLists) {
  struct TCase {
    std::vector<uint8_t> Orders;
    int32_t Length, Restart;
  };
  const TCase cases[] = {
      {{0, 1, 0x82}, 2, 0},  // restart 2 lies outside the list
      {{3, 240}, 1, 0},
      {{0x80}, 1, 0},  // an empty list gets order 0
      {{2, 1, 0, 0x81}, 3, 1},
  };
  for (const TCase& c : cases) {
    TA2MFixture f;
    f.Orders = c.Orders;
    const auto song = Load(f.File());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->TrackLength, c.Length);
    EXPECT_EQ(song->RestartPosition, c.Restart);
    EXPECT_EQ(song->PatternOrder.Entries[0], c.Orders[0] >= 128 ? 0 : c.Orders[0]);
  }
}

// ---------------------------------------------------------------------------------------------
// Effect mapping

struct TMapCase {
  const char* Name;
  int32_t C1, P1, C2, P2;
  uint16_t Effect, Parameter, VolumeCommand;
  uint8_t Volume, Panning = 255;
};

TEST(LoadA2M, EffectMapping) {
  // One event in track 0, row 0 of a one-track pattern.
  const TMapCase cases[] = {
      {"command 12 in both columns: 64 in the effect column", 12, 63, 12, 63, eeVolume, 64, 1, 63},
      {"command 12 as second command in the volume column", 4, 0x21, 12, 63, eeOPL3Vibrato, 0x21, 1, 63},
      {"set volume 63 as first command", 12, 63, 0, 0, 0, 0, 1, 63},
      {"BPM 51 gives 127", 14, 51, 0, 0, eeBPM, 127, 0, 0},
      {"volume slide with vibrato: slide to the volume column",
       10, 0x40, 4, 0x21, OPL3SecondSlotEffect(eeOPL3Vibrato), 0x21, evcOPL3VolumeSlideUp, 4},
      {"vibrato with volume slide",
       4, 0x21, 10, 0x30, eeOPL3Vibrato, 0x21, OPL3SecondSlotVolCmd(evcOPL3VolumeSlideUp), 3},
      {"arpeggio with break", 0, 0x37, 13, 0, eeOPL3Arpeggio, 0x37, 75, 0},
      {"break alone takes the effect column", 0, 0, 13, 5, eePatternBreak, 5, 0, 0},
      {"macro table without restart", 38, 5, 35, 0xFF, eeOPL3MacroTable, 0x205, 0, 0},
      {"macro table without restart, other order",
       35, 0xFF, 38, 5, OPL3SecondSlotEffect(eeOPL3MacroTable), 0x205, 0, 0},
      {"both operators", 35, 0xF6, 35, 0xF7, eeOPL3VolumeSlideOperators, 3, 0, 0},
      {"both operators, other order", 35, 0xF7, 35, 0xF6, eeOPL3VolumeSlideOperators, 3, 0, 0},
      {"panning left", 35, 0xB1, 0, 0, 0, 0, 0, 0, 0},
      {"panning right from the second command", 1, 2, 35, 0xB2, eeOPL3FrequencySlide, 2, 0, 0, 127},
      {"frequency slide down fine", 8, 0x10, 0, 0, eeOPL3FrequencySlide, 0x310, 0, 0},
      {"tremor with an empty half writes nothing", 23, 0x30, 0, 0, 0, 0, 0, 0},
      {"tremor", 23, 0x31, 0, 0, eeOPL3Tremor, 0x31, 0, 0},
      {"arpeggio continuation with slide up", 24, 0x20, 0, 0, eeOPL3Arpeggio, 0, evcOPL3VolumeSlideUp, 2},
      {"arpeggio continuation with fine slide down", 25, 0x03, 0, 0, eeOPL3Arpeggio, 0, evcOPL3FineVolumeDown, 3},
      {"frequency slide with volume slide, both fine, portamento",
       34, 0x12, 0, 0, eeOPL3FrequencySlideVolumeSlide, 0x712, 0, 0},
      {"modulator level", 9, 0x05, 0, 0, eeOPL3ModulatorLevel, 58, 0, 0},
      {"waveforms of both operators", 19, 0x23, 0, 0, eeOPL3Operator, 0x2723, 0, 0},
      {"waveform of the carrier only", 19, 0x29, 0, 0, eeOPL3Operator, 0x1702, 0, 0},
      {"waveform out of range", 19, 0x99, 0, 0, 0, 0, 0, 0},
      {"depth", 35, 0x01, 0, 0, eeOPL3Depth, 3, 0, 0},
      {"macro release loop", 35, 0xE1, 0, 0, eeOPL3MacroReleaseLoop, 1, 0, 0},
      {"peak lock", 35, 0xF4, 0, 0, eeOPL3PeakLock, 1, 0, 0},
      {"fine tune down", 36, 0x53, 0, 0, eeOPL3FineTune, 0x103, 0, 0},
      {"extra fine portamento up", 36, 0xE4, 0, 0, eePortamentoUp, 0xE4, 0, 0},
      {"global volume slide", 36, 0x82, 0, 0, eeGlobalVolumeSlide, 0x2F, 0, 0},
      {"global volume", 37, 40, 0, 0, eeGlobalVolume, 40, 0, 0},
      {"command 48 is nothing", 48, 1, 0, 0, 0, 0, 0, 0},
      {"two slides: the second takes the volume column",
       1, 0x10, 10, 0x02, eeOPL3FrequencySlide, 0x10, OPL3SecondSlotVolCmd(evcOPL3VolumeSlideDown), 2},
      {"wide frequency slide with vibrato",
       2, 0x50, 4, 0x11, OPL3SecondSlotEffect(eeOPL3Vibrato), 0x11, evcOPL3WideSlideDown, 0x50},
  };
  for (const TMapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes block(A2PatternBlockSize, 0);
    block[2] = uint8_t(c.C1), block[3] = uint8_t(c.P1), block[4] = uint8_t(c.C2), block[5] = uint8_t(c.P2);
    TEngineTrack song;
    A2ImportPatterns(song, TAdlibReader(block), block.size(), 0, 1, 1, 1);
    const TEnginePatternNote cell = Cell(song, 0, 0, 0);
    EXPECT_EQ(+cell.Effect, c.Effect);
    EXPECT_EQ(+cell.EffectParameter, c.Parameter);
    EXPECT_EQ(+cell.VolumeCommand, c.VolumeCommand);
    EXPECT_EQ(+cell.Volume, c.Volume);
    EXPECT_EQ(+cell.Panning, c.Panning);
  }
}

// The tempo is the tracker's timer rate in hertz, 2.5 BPM each: the whole BPM goes on the track
// of the command (or on a free effect column after the row's other tempos, when its own is taken)
// and an odd tempo's half after it as a fractional BPM, so that the row ends at the tempo of its
// last track. The half was lost on a row without a free effect column after the tempo's: now the
// whole goes on a free column before it and the half in its place, or a command that has a
// volume-column form moves there to make room. Only where no column can be had is it lost.
TEST(LoadA2M, ATempoIsItsHertzWithTheHalfOnTheRow) {
  struct TCase {
    const char* Name;
    std::vector<std::array<int32_t, 5>> Events;  // track, c1, p1, c2, p2 on row 0
    std::vector<std::array<int32_t, 3>> Effects;  // track, effect, parameter of row 0
  };
  const TCase cases[] = {
      {"tempo 51: 127 and a half", {{0, 14, 51, 0, 0}}, {{0, eeBPM, 127}, {1, eeFractionalBPM, 0x8000}}},
      {"tempo 50: 125, whole", {{0, 14, 50, 0, 0}}, {{0, eeBPM, 125}}},
      {"tempo 1 beside a vibrato: on the next free column", {{0, 4, 0x21, 14, 1}},
       {{0, eeOPL3Vibrato, 0x21}, {1, eeBPM, 2}, {2, eeFractionalBPM, 0x8000}}},
      {"speed and tempo in one event", {{1, 15, 255, 14, 1}},
       {{0, eeBPM, 2}, {1, eeSpeed, 255}, {2, eeFractionalBPM, 0x8000}}},
      {"two tempos: the half follows the last", {{0, 14, 50, 0, 0}, {2, 14, 3, 0, 0}},
       {{0, eeBPM, 125}, {2, eeBPM, 7}, {3, eeFractionalBPM, 0x8000}}},
      {"no column after the tempo's: the whole before it", {{3, 14, 3, 0, 0}},
       {{2, eeBPM, 7}, {3, eeFractionalBPM, 0x8000}}},
      {"every column taken: a volume slide moves to its volume column", {{0, 10, 16, 0, 0}, {1, 14, 3, 0, 0},
       {2, 10, 16, 0, 0}, {3, 10, 16, 0, 0}},
       {{0, eeOPL3VolumeSlide, 16}, {1, eeBPM, 7}, {2, eeFractionalBPM, 0x8000}, {3, eeOPL3VolumeSlide, 16}}},
      {"every column taken by a command that cannot move", {{0, 4, 0x21, 0, 0}, {1, 14, 3, 0, 0}, {2, 4, 0x21, 0, 0},
       {3, 4, 0x21, 0, 0}},
       {{0, eeOPL3Vibrato, 0x21}, {1, eeBPM, 7}, {2, eeOPL3Vibrato, 0x21}, {3, eeOPL3Vibrato, 0x21}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes block(A2PatternBlockSize, 0);
    for (const auto& [track, c1, p1, c2, p2] : c.Events) {
      const size_t at = size_t(track) * 256 * 6;
      block[at + 2] = uint8_t(c1), block[at + 3] = uint8_t(p1), block[at + 4] = uint8_t(c2), block[at + 5] = uint8_t(p2);
    }
    TEngineTrack song;
    A2ImportPatterns(song, TAdlibReader(block), block.size(), 0, 1, 4, 1);
    std::vector<std::array<int32_t, 3>> effects;
    for (int32_t t = 0; t < 4; ++t)
      if (Cell(song, 0, 0, t).Effect != 0) effects.push_back({t, Cell(song, 0, 0, t).Effect, Cell(song, 0, 0, t).EffectParameter});
    EXPECT_EQ(effects, c.Effects);
    for (int32_t t = 0; t < 4; ++t) EXPECT_NE(+Cell(song, 0, 0, t).VolumeCommand, 73) << "a whole BPM of the volume column";
  }
}

// A version 14 song ticks at its tempo in hertz, whatever its rows per beat (which only the
// tracker's display of the tempo reads), in play and in the song walk alike.
TEST(LoadA2M, AVersion14SongTicksAtItsTempoInHertz) {
  for (const uint8_t rowsPerBeat : {uint8_t(0), uint8_t(2), uint8_t(4), uint8_t(8)}) {
    SCOPED_TRACE(int(rowsPerBeat));
    TA2MFixture f;
    f.Version = 14;
    f.Tempo = 108;
    f.RowsPerBeat = rowsPerBeat;
    f.Orders = {0, 1, 240};  // two patterns of 32 rows at speed 4 (pattern 0's first row), then the end
    auto song = Load(f.File());
    ASSERT_TRUE(song);
    song->PlayInit();
    song->VerarbeiteTick();
    EXPECT_NEAR(double(song->TickDuration()) / 4294967296.0, 1.0 / 108, 1e-9);
    EXPECT_EQ(song->BerechneDauer(-1, 108000), 64 * 4 * 1000);
  }
}

// The song walk's length is the rendered song's, tick for tick, when speed and tempo change on
// the last rows: a speed of 10 on row 61 and a tempo of 1 Hz on row 62, each alone on its row or
// sharing an event with another command (the speed then in the volume column).
TEST(LoadA2M, TheSongWalkLastsAsLongAsTheSongPlays) {
  using TEvent = TA2MFixture::TEvent;
  struct TCase {
    const char* Name;
    std::vector<TEvent> Events;
  };
  const TCase cases[] = {
      {"each command alone", {{0, 2, 61, {0, 0, 15, 10, 0, 0}}, {0, 2, 62, {0, 0, 14, 1, 0, 0}}}},
      {"each beside another command",
       {{0, 2, 61, {0, 0, 0, 0x37, 15, 10}}, {0, 2, 62, {0, 0, 4, 0x21, 14, 1}}}},
      {"speed and tempo in one event", {{0, 2, 62, {0, 0, 15, 10, 14, 1}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TA2MFixture f;
    f.Version = 14;
    f.Tempo = 50;
    f.PatternLength = 64;
    f.Orders = {0, 240};
    f.Patterns = 1;
    f.Events = c.Events;
    auto song = Load(f.File());
    ASSERT_TRUE(song);
    constexpr int32_t Rate = 8000;
    const int64_t walked = song->BerechneDauer(-1, Rate);
    const auto played = int64_t(adplayrender::RenderSong(*song, Rate, 120 * Rate).size());
    EXPECT_GT(walked, 20 * Rate) << "rows 62 and 63 last 10 s each";
    EXPECT_NEAR(double(played), double(walked), 2.0) << "samples";
  }
}

TEST(LoadA2M, JumpsAndBreaksOfARowKeepTheHighestSlot) {
  Bytes block(A2PatternBlockSize, 0);
  const auto at = [](size_t t, size_t r) { return (t * 256 + r) * 6; };
  // Row 0: a jump in track 2, a break in track 5. Row 1: breaks as first commands of tracks 1
  // and 3. Row 2: a first-command break in track 4 and a second-command jump in track 0.
  block[at(2, 0) + 2] = 11, block[at(2, 0) + 3] = 1;
  block[at(5, 0) + 2] = 13, block[at(5, 0) + 3] = 2;
  block[at(1, 1) + 2] = 13, block[at(3, 1) + 2] = 13, block[at(3, 1) + 3] = 7;
  block[at(4, 2) + 2] = 13, block[at(0, 2) + 4] = 11, block[at(0, 2) + 5] = 3;
  TEngineTrack song;
  A2ImportPatterns(song, TAdlibReader(block), block.size(), 0, 1, 6, 4);
  EXPECT_EQ(+Cell(song, 0, 0, 2).Effect, 0);
  EXPECT_EQ(+Cell(song, 0, 0, 5).Effect, eePatternBreak);
  EXPECT_EQ(+Cell(song, 0, 1, 1).Effect, 0);
  EXPECT_EQ(+Cell(song, 0, 1, 3).Effect, eePatternBreak);
  EXPECT_EQ(+Cell(song, 0, 1, 3).EffectParameter, 7);
  EXPECT_EQ(+Cell(song, 0, 2, 4).Effect, 0);
  EXPECT_EQ(+Cell(song, 0, 2, 0).Effect, eePatternJump);
  EXPECT_EQ(+Cell(song, 0, 2, 0).EffectParameter, 3);
}

TEST(LoadA2M, NotesAndShortBlocks) {
  struct TCase {
    uint8_t Byte, Note;
  };
  const TCase notes[] = {{0x91, 13}, {97, 109}, {109, 0}, {255, 255}, {0, 0}, {0x81, 13}, {241, 109}};
  for (const TCase& n : notes) EXPECT_EQ(A2EngineNote(n.Byte), n.Note) << int(n.Byte);

  // A block holding only the first 2 events of track 0: the third row stays empty.
  Bytes block(A2PatternBlockSize, 0);
  for (size_t r = 0; r < 3; ++r) block[r * 6] = 1, block[r * 6 + 1] = 1;
  TEngineTrack song;
  A2ImportPatterns(song, TAdlibReader(block), 12, 0, 1, 1, 4);
  EXPECT_EQ(+Cell(song, 0, 1, 0).Note, 13);
  EXPECT_EQ(+Cell(song, 0, 2, 0).Note, 0);
  EXPECT_EQ(+Cell(song, 0, 2, 0).Instrument, 0);

  // A block of 8 patterns from pattern 232 fills 232..239 and never a pattern above.
  TEngineTrack high;
  ASSERT_TRUE(high.Patterns[240]);
  const int32_t rowsOf240 = high.Patterns[240]->Rows;
  A2ImportPatterns(high, TAdlibReader(block), block.size(), 232, 8, 1, 4);
  EXPECT_EQ(high.Patterns[239]->Rows, 4);
  EXPECT_EQ(high.Patterns[240]->Rows, rowsOf240);
}

// ---------------------------------------------------------------------------------------------
// Instruments, macros and tables on their own

TEST(LoadA2M, InstrumentRecordsAndMacros) {
  TEngineTrack song;
  const TAdlibReader record(Record);
  A2ImportInstrument(song, 0, record, 0);
  A2ImportInstrument(song, 512, record, 0);
  A2ImportMacro(song, 512, record, 0);
  EXPECT_FALSE(song.Instruments[0] && song.Instruments[0]->OPL3Instrument);
  EXPECT_FALSE(song.Instruments[512]);

  struct TPanning {
    uint8_t Byte;
    bool Left, Right;
  };
  for (const TPanning& p : {TPanning{0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}}) {
    auto bytes = Record;
    bytes[11] = p.Byte;
    A2ImportInstrument(song, 5, TAdlibReader(bytes), 0);
    EXPECT_EQ(song.Instruments[5]->OPL3LeftOutput, p.Left) << int(p.Byte);
    EXPECT_EQ(song.Instruments[5]->OPL3RightOutput, p.Right) << int(p.Byte);
  }
  // Percussion voice 6 or 0 leaves the drum as it was.
  auto bytes = Record;
  for (uint8_t percussion : {uint8_t(6), uint8_t(0)}) {
    bytes[13] = percussion;
    A2ImportInstrument(song, 5, TAdlibReader(bytes), 0);
    EXPECT_EQ(song.Instruments[5]->OPL3RhythmDrum, 2);
  }

  // Loop begin 3 with length 0: no loop; no steps: an empty step array.
  const std::array<uint8_t, 6> macro{0, 3, 0, 0, 0, 0};
  A2ImportMacro(song, 5, TAdlibReader(macro), 0);
  EXPECT_EQ(song.Instruments[5]->OPL3MacroLoopBegin, 0);
  EXPECT_EQ(song.Instruments[5]->OPL3MacroLoopLength, 0);
  EXPECT_TRUE(song.Instruments[5]->OPL3MacroSteps.empty());

  // 300 table pairs fill 255 tables and read no further than 255 pairs.
  Bytes pairs(255 * A2TablePairSize, 0);
  pairs[254 * A2TablePairSize] = 9;
  A2ImportMacroTables(song, TAdlibReader(pairs), 0, 300);
  EXPECT_EQ(song.OPL3ArpeggioTables[254].Length(), 9);
  EXPECT_EQ(A2ReadPascalString(TAdlibReader(Bytes{60, 'a', 'b'}), 0), "ab");
}

// ---------------------------------------------------------------------------------------------
// Versions 1..8: stored blocks and the one-command layouts

Bytes OldSongData(size_t size) {
  Bytes d(11717, 0);
  PutString(d, 0, "Old");
  PutString(d, 86 + 33, "Piano");
  const std::array<uint8_t, 13> record{1, 2, 3, 0x85, 5, 6, 7, 8, 9, 10, 11, 1, 4};
  for (size_t b = 0; b < record.size(); ++b) d[8336 + 13 + b] = record[b];
  d[11586] = 0, d[11587] = 0x80;
  d[11714] = 0, d[11715] = 5;
  d[11716] = 0x08 | 0x40;
  d.resize(size);
  return d;
}

Bytes OldFile(int32_t version, const Bytes& songData, const Bytes& patterns, int32_t patternCount) {
  const size_t headerSize = version <= 4 ? 26 : 34;
  Bytes file(headerSize, 0);
  const std::string magic = "_A2module_";
  std::copy(magic.begin(), magic.end(), file.begin());
  file[14] = uint8_t(version);
  file[15] = uint8_t(patternCount);
  PutU16(file, 16, uint32_t(songData.size()));
  PutU16(file, 18, uint32_t(patterns.size()));
  Append(file, songData);
  Append(file, patterns);
  return file;
}

TEST(LoadA2M, StoredOldGenerations) {
  // Version 4: 9 tracks, rows stored one after the other; old command 15 with 0x5 is a volume
  // slide up, old command 10 sets the volume.
  Bytes oldest(64 * 9 * 4, 0);
  const auto oldestAt = [](size_t r, size_t t) { return (r * 9 + t) * 4; };
  oldest[oldestAt(2, 1)] = 13, oldest[oldestAt(2, 1) + 1] = 1;
  oldest[oldestAt(2, 1) + 2] = 15, oldest[oldestAt(2, 1) + 3] = 0x53;
  oldest[oldestAt(3, 0) + 2] = 10, oldest[oldestAt(3, 0) + 3] = 40;
  oldest[oldestAt(4, 0) + 2] = 9, oldest[oldestAt(4, 0) + 3] = 0x20;  // carrier level 2 × 4 + 3
  oldest[oldestAt(5, 0) + 2] = 15, oldest[oldestAt(5, 0) + 3] = 0x01;  // 15 with x 0: 35, 0x01
  auto song = Load(OldFile(4, OldSongData(11717), oldest, 1));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "Old");
  EXPECT_EQ(song->TrackChannelCount, 9);
  EXPECT_EQ(song->InitialBPM, 125);
  EXPECT_EQ(song->InitialSpeed, 5);
  EXPECT_TRUE(song->InitialDeepTremolo);
  EXPECT_TRUE(song->InitialRhythmMode);
  EXPECT_EQ(song->Instruments[2]->Name, "Piano");
  EXPECT_EQ(song->Instruments[2]->OPL3Volume, 58);
  EXPECT_EQ(song->Instruments[2]->OPL3FineTune, 4);
  EXPECT_EQ(song->Instruments[2]->OPL3RhythmDrum, 0);  // no percussion byte
  EXPECT_EQ(song->Patterns[0]->Rows, 64);
  EXPECT_EQ(+Cell(*song, 0, 2, 1).Note, 25);
  EXPECT_EQ(+Cell(*song, 0, 2, 1).Effect, eeOPL3VolumeSlide);
  EXPECT_EQ(+Cell(*song, 0, 2, 1).EffectParameter, 0x30);
  EXPECT_EQ(+Cell(*song, 0, 3, 0).VolumeCommand, 1);
  EXPECT_EQ(+Cell(*song, 0, 3, 0).Volume, 40);
  EXPECT_EQ(+Cell(*song, 0, 4, 0).Effect, eeOPL3CarrierLevel);
  EXPECT_EQ(+Cell(*song, 0, 4, 0).EffectParameter, 63 - 11);
  EXPECT_EQ(+Cell(*song, 0, 5, 0).Effect, eeOPL3Depth);  // 35 with 0x31: depth 1, 3 with y set
  EXPECT_EQ(+Cell(*song, 0, 5, 0).EffectParameter, 3);

  // Version 8: 18 tracks, each track's rows together; command 22 with 0x30 becomes 36 with 0x43,
  // a fine tune of 3;
  // 11,716 bytes of song data: no flags.
  Bytes layout(64 * 18 * 4, 0);
  const auto at = [](size_t t, size_t r) { return (t * 64 + r) * 4; };
  layout[at(17, 63) + 2] = 22, layout[at(17, 63) + 3] = 0x30;
  layout[at(3, 0) + 2] = 35, layout[at(3, 0) + 3] = 0xB2;
  song = Load(OldFile(8, OldSongData(11716), layout, 1));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackChannelCount, 18);
  EXPECT_FALSE(song->InitialDeepTremolo);
  EXPECT_EQ(+Cell(*song, 0, 63, 17).Effect, eeOPL3FineTune);
  EXPECT_EQ(+Cell(*song, 0, 63, 17).EffectParameter, 3);
  EXPECT_EQ(+Cell(*song, 0, 0, 3).Panning, 127);
  EXPECT_EQ(+Cell(*song, 0, 0, 3).Effect, 0);
}

// The packed old generations give what their stored twins give: versions 2 and 3 (LZW, LZSS)
// that of version 4, versions 6 and 7 that of version 8.
TEST(LoadA2M, PackedOldGenerationsMatchTheStoredOnes) {
  Bytes oldest(16 * 64 * 9 * 4, 0), layout(8 * 64 * 18 * 4, 0);
  for (size_t i = 0; i < oldest.size(); i += 4) oldest[i] = uint8_t(1 + i % 96), oldest[i + 2] = uint8_t(i % 17), oldest[i + 3] = uint8_t(i);
  for (size_t i = 0; i < layout.size(); i += 4) layout[i] = uint8_t(1 + i % 90), layout[i + 2] = uint8_t(i % 23), layout[i + 3] = uint8_t(i >> 3);
  const Bytes song = OldSongData(11717);
  struct TCase {
    int32_t Version, Stored;
    a2pack::Bytes (*Pack)(const a2pack::Bytes&);
  };
  for (const TCase& c : {TCase{2, 4, a2pack::LzwPack}, TCase{3, 4, a2pack::LzssPack}, TCase{6, 8, a2pack::LzwPack},
                         TCase{7, 8, a2pack::LzssPack}}) {
    SCOPED_TRACE(c.Version);
    const Bytes& patterns = c.Stored == 4 ? oldest : layout;
    const int32_t count = c.Stored == 4 ? 16 : 8;
    const auto stored = Load(OldFile(c.Stored, song, patterns, count));
    const auto packed = Load(OldFile(c.Version, c.Pack(song), c.Pack(patterns), count));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->Instruments[2]->Name, "Piano");
    EXPECT_EQ(packed->Instruments[2]->OPL3Data, stored->Instruments[2]->OPL3Data);
    int32_t differences = 0, notes = 0;
    for (int32_t p = 0; p < count; ++p)
      for (int32_t r = 0; r < 64; ++r)
        for (int32_t t = 0; t < packed->TrackChannelCount; ++t) {
          const TEnginePatternNote a = Cell(*packed, p, r, t), b = Cell(*stored, p, r, t);
          differences += std::memcmp(&a, &b, sizeof a) != 0;
          notes += a.Note != 0;
        }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(notes, 64 * count);
  }
}

// The tempo is the tracker's timer in hertz (tempo 1: a tick a second), the header's and a row's
// alike, an odd tempo's half BPM included: a version 8 song of speed 6 whose row 61 sets speed 10
// and whose row 62 sets tempo p lasts 61 x 6 + 10 ticks of the header's tempo and then 20 ticks of
// p, in play and in the song walk. The half was lost: tempo 1 ticked at 2 BPM (1.25 s a tick); and
// it was lost again on a row whose every other effect column is in use (a volume slide on each of
// the other tracks of row 62, as the crafted tempo1full.a2m and tempo3full.a2m hold: 32.52 s and
// 14.66 s for 27.52 s and 14.19 s).
TEST(LoadA2M, TheTempoIsTheTimerInHertz) {
  struct TCase {
    uint8_t HeaderTempo, RowTempo;
    bool Full;  // every other track's effect column of the tempo's row in use
    double Seconds;
  };
  const TCase cases[] = {{50, 1, false, 7.52 + 20.0},      {50, 2, false, 7.52 + 10.0},
                         {50, 3, false, 7.52 + 20.0 / 3},  {25, 0, false, (61 * 6 + 30) / 25.0},
                         {50, 1, true, 7.52 + 20.0},       {50, 3, true, 7.52 + 20.0 / 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "header tempo " << +c.HeaderTempo << ", row tempo " << +c.RowTempo
                                    << (c.Full ? ", every other column in use" : ""));
    Bytes data = OldSongData(11717);
    data[11714] = c.HeaderTempo, data[11715] = 6;
    Bytes layout(64 * 18 * 4, 0);
    const auto at = [](size_t t, size_t r) { return (t * 64 + r) * 4; };
    layout[at(1, 61) + 2] = 15, layout[at(1, 61) + 3] = 10;
    if (c.RowTempo != 0) layout[at(1, 62) + 2] = 14, layout[at(1, 62) + 3] = c.RowTempo;
    for (size_t t = 0; t < 18 && c.Full; ++t)
      if (t != 1) layout[at(t, 62) + 2] = 10, layout[at(t, 62) + 3] = 16;
    auto song = Load(OldFile(8, data, layout, 1));
    ASSERT_TRUE(song);
    constexpr int32_t Rate = 8000;
    const double walked = double(song->BerechneDauer(-1, Rate)) / Rate;
    const double played = double(adplayrender::RenderSong(*song, Rate, 60 * Rate).size()) / Rate;
    EXPECT_NEAR(played, c.Seconds, 0.02);
    EXPECT_NEAR(walked, c.Seconds, 0.02);
  }
}

// ---------------------------------------------------------------------------------------------
// A2T

Bytes A2TFile(const std::array<Bytes, 5>& blocks, const Bytes& patterns, uint8_t patternCount) {
  Bytes file(134, 0);
  const std::string magic = "_A2tiny_module_";
  std::copy(magic.begin(), magic.end(), file.begin());
  file[19] = 11, file[20] = patternCount, file[21] = 50, file[22] = 6, file[23] = 0x02;
  PutU16(file, 24, 16);
  file[26] = 2;
  PutU16(file, 27, 1);
  file[30] = 0x10 | 0x20;
  for (size_t b = 0; b < 5; ++b) {
    const Bytes packed = blocks[b].empty() ? Bytes{} : a2pack::ApackPack(blocks[b]);
    PutU32(file, 50 + 4 * b, uint32_t(packed.size()));
    Append(file, packed);
  }
  const Bytes packed = a2pack::ApackPack(patterns);
  PutU32(file, 70, uint32_t(packed.size()));
  Append(file, packed);
  return file;
}

TEST(LoadA2T, ImportsItsBlocks) {
  Bytes records(2 * 14, 0);
  std::copy(Record.begin(), Record.end(), records.begin() + 14);
  Bytes switches(28, 0);
  switches[3] = 1;
  Bytes patterns(A2PatternBlockSize, 0);
  patterns[6] = 0x20, patterns[7] = 2;  // row 1 of track 0
  const auto song = Load(A2TFile({records, Bytes{}, Bytes{}, switches, Bytes{1, 0, 0x80}}, patterns, 2), &TEngineTrack::LadeA2T);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackChannelCount, 2);
  EXPECT_EQ(song->InitialBPM, 125);
  EXPECT_EQ(song->VolumeLockMask, 1u);
  EXPECT_EQ(song->PeakLockMask, 0u);  // A2T modules keep no peak lock
  ASSERT_TRUE(song->Instruments[2]);
  EXPECT_EQ(song->Instruments[2]->OPL3Volume, 53);
  EXPECT_EQ(song->Instruments[1]->OPL3MacroColumns, 1u << 3);
  EXPECT_EQ(song->TrackLength, 2);
  EXPECT_EQ(song->PatternOrder.Entries[0], 1);
  EXPECT_EQ(+Cell(*song, 0, 1, 0).Note, 32 + 12);
  EXPECT_EQ(+Cell(*song, 0, 1, 0).Instrument, 2);
  EXPECT_EQ(song->Patterns[0]->Rows, 16);

  // An empty instrument block: no instrument is filled.
  const auto empty = Load(A2TFile({Bytes{}, Bytes{}, Bytes{}, Bytes{}, Bytes{}}, patterns, 1), &TEngineTrack::LadeA2T);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Instruments[1] && empty->Instruments[1]->OPL3Instrument);
}

// ---------------------------------------------------------------------------------------------
// Corpus and refusals

TEST(LoadA2M, ImportsTheCorpusModules) {
  KAVO_REQUIRE_CORPUS();
  struct TCase {
    const char* File;
    int32_t Tracks, Rows, Patterns;
  };
  for (const TCase& c : {TCase{"MARIO.A2M", 9, 64, 12}, TCase{"AB_JULIA.A2T", 18, 64, 13}}) {
    SCOPED_TRACE(c.File);
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile((CorpusDir() / "adlib" / c.File).string()));
    EXPECT_EQ(song->TrackType, ettQXT);
    EXPECT_EQ(song->EffectLetterSet, eelsQXT);
    EXPECT_EQ(song->TrackChannelCount, c.Tracks);
    EXPECT_EQ(song->Patterns[0]->Rows, c.Rows);
    EXPECT_GE(song->PatternCount, 1);
    EXPECT_GT(song->InstrumentCount, 1);
    int32_t notes = 0, instruments = 0;
    for (int32_t p = 0; p < c.Patterns; ++p)
      for (int32_t r = 0; r < c.Rows; ++r)
        for (int32_t t = 0; t < c.Tracks; ++t) {
          const TEnginePatternNote cell = song->Patterns[size_t(p)]->HoleNote(r, t);
          notes += cell.Note >= 1 && cell.Note <= 120 ? 1 : 0;
          if (cell.Instrument != 0) {
            ++instruments;
            ASSERT_TRUE(song->Instruments[cell.Instrument]) << int(cell.Instrument);
            EXPECT_TRUE(song->Instruments[cell.Instrument]->OPL3Instrument);
          }
        }
    EXPECT_GT(notes, 100);
    EXPECT_GT(instruments, 10);
  }
}

// The peer player has no A2T reader: the corpus A2T is played by our driver alone. Its notes
// must key only the voices that the tracker gives the tracks holding notes (tracks 0..6 of 18).
TEST(LoadA2T, TheCorpusModulePlaysOnTheTrackersVoices) {
  KAVO_REQUIRE_CORPUS();
  TEngineTrack song;
  ASSERT_TRUE(song.LoadFromFile((CorpusDir() / "adlib" / "AB_JULIA.A2T").string()));
  std::array<bool, 18> voiceOfNotes{};
  for (int32_t p = 0; p < song.PatternCount; ++p)
    for (int32_t t = 0; t < song.TrackChannelCount; ++t)
      for (int32_t r = 0; r < song.Patterns[size_t(p)]->Rows; ++r) {
        const uint8_t note = song.Patterns[size_t(p)]->HoleNote(r, t).Note;
        const int32_t voice = song.ChannelSettings[size_t(t)].OPL3Voice - 1;
        if (note >= 1 && note <= 120 && voice >= 0) voiceOfNotes[size_t(voice)] = true;
      }
  std::array<int32_t, 18> keys{}, onsets{};
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    const int32_t low = reg & 0xFF;
    if (low < 0xB0 || low > 0xB8) return;
    const size_t voice = size_t(low - 0xB0 + ((reg & 0x100) != 0 ? 9 : 0));
    if ((value & 0x20) != 0 && (keys[voice] & 0x20) == 0) ++onsets[voice];
    keys[voice] = value;
  });
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  for (int32_t tick = 0; tick < song.InitialSpeed * 64 * 4; ++tick) song.VerarbeiteTick();
  int32_t total = 0;
  for (size_t v = 0; v < 18; ++v) {
    if (!voiceOfNotes[v]) EXPECT_EQ(onsets[v], 0) << "voice " << v;
    total += onsets[v];
  }
  EXPECT_GT(total, 50);
  // Tracks 0 and 1 play on voices 3 and 0.
  EXPECT_GT(onsets[3], 10);
  EXPECT_GT(onsets[0], 10);
}

TEST(LoadA2M, RefusesWhatItCannotRead) {
  TA2MFixture f;
  const Bytes good = f.File();
  ASSERT_TRUE(Load(good));

  for (uint8_t version : {uint8_t(0), uint8_t(15)}) {
    Bytes file = good;
    file[14] = version;
    EXPECT_FALSE(Load(file)) << int(version);
  }
  Bytes wrongMagic = good;
  wrongMagic[1] = 'a';
  EXPECT_FALSE(Load(wrongMagic));
  EXPECT_FALSE(Load(Bytes(good.begin(), good.begin() + 84)));
  Bytes beyond = good;
  PutU32(beyond, 16, uint32_t(good.size()));  // the song data would end beyond the file
  EXPECT_FALSE(Load(beyond));
  PutU32(beyond, 16, 0x80000000u);
  EXPECT_FALSE(Load(beyond));

  // LZH song data that declares more than the song data can hold: refused, nothing written
  // beyond the buffer.
  f.Version = 12;
  const Bytes data = f.SongData();
  Bytes file(84, 0);
  std::copy(good.begin(), good.begin() + 16, file.begin());
  file[14] = 12;
  const Bytes packed = a2pack::LzhPack(data, 1138339);
  PutU32(file, 16, uint32_t(packed.size()));
  Append(file, packed);
  EXPECT_FALSE(Load(file));

  // Old song data must unpack to 11,716 or 11,717 bytes.
  EXPECT_FALSE(Load(OldFile(4, OldSongData(11715), Bytes(10, 0), 1)));
  EXPECT_FALSE(Load(OldFile(8, Bytes(100, 0), Bytes(10, 0), 1)));
  // Sixpack data that ends before the song data is complete.
  EXPECT_FALSE(Load(OldFile(1, Bytes(40, 0x55), Bytes(10, 0), 1)));

  // A pattern block that ends beyond the file: the song loads with empty patterns.
  Bytes cut = good;
  cut.resize(cut.size() - 1);
  const auto song = Load(cut);
  ASSERT_TRUE(song);
  EXPECT_EQ(+Cell(*song, 1, 1, 0).Note, 0);

  // A2T: wrong version, short file.
  Bytes a2t = A2TFile({Bytes(14, 0), Bytes{}, Bytes{}, Bytes{}, Bytes{0}}, Bytes(6, 0), 1);
  ASSERT_TRUE(Load(a2t, &TEngineTrack::LadeA2T));
  a2t[19] = 10;
  EXPECT_FALSE(Load(a2t, &TEngineTrack::LadeA2T));
  EXPECT_FALSE(Load(Bytes(a2t.begin(), a2t.begin() + 134), &TEngineTrack::LadeA2T));
}

}  // namespace

}  // namespace loadA2MTestUnit
