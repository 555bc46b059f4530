// The AdLib module importers that translate patterns cell by cell (SAT/SA2, DFM, AMD, MTR, PIS,
// DTM, FMC, CFF) and the DMO importer through the S3M loader: the corpus songs, each format's
// cell translation as a table of worked cases, and the refusals of their header tests.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineEffects.h"
#include "EngineOPL3Modules.h"
#include "EngineTrack.h"
#include "KavoStream.h"
#include "TestSupport.h"

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

// Counts the cells with a playable note, 1 to 120. Empty cells (0) and key offs (255) fall outside
// the range and do not count.
int32_t NotesOf(const TEngineTrack& song) {
  int32_t notes = 0;
  for (int32_t p = 0; p < song.PatternCount; ++p) {
    const TEnginePattern& pattern = *song.Patterns[size_t(p)];
    for (int32_t r = 0; r < pattern.Rows; ++r)
      for (int32_t t = 0; t < pattern.Channels; ++t) {
        const uint8_t note = pattern.HoleNote(r, t).Note;
        notes += note >= 1 && note <= 120 ? 1 : 0;
      }
  }
  return notes;
}

struct TCorpusSong {
  const char* File;
  TEngineTrackType Type;
  int32_t Tracks, Instruments, Patterns, Orders;  // 0: not checked
};

// Counts read by hand from each file's header (SAT: (90383 - 1103) / 2880 patterns; MTR: the
// hexadecimal fields "03 00 0B 12 40"; DTM: its order list 0 3 1 1 2 4 5 5 0x82 ...).
const TCorpusSong CorpusSongs[] = {
    {"TUBES.SAT", ettQXT, 9, 31, 31, 42},   {"SCALES.SA2", ettQXT, 9, 31, 14, 14},
    {"ADAGIO.DFM", ettQXT, 9, 32, 6, 6},    {"TU_BLESS.AMD", ettQXT, 9, 26, 4, 4},
    {"AKMTEC.MTR", ettQXT, 4, 64, 12, 19},  {"ACTION.PIS", ettQXT, 9, 32, 16, 16},
    {"fdance03.dmo", ettS3M, 0, 0, 0, 0},   {"DTM-TRK1.DTM", ettQXT, 9, 10, 6, 8},
    {"SAILOR.CFF", ettQXT, 9, 47, 0, 0},
};

TEST(LoadAdlibModules, ImportsTheCorpusSongs) {
  KAVO_REQUIRE_CORPUS();
  for (const TCorpusSong& c : CorpusSongs) {
    // The trace names the song in each failure, which matters because one loop body checks them
    // all. A song that fails to load ends the test there, as its counts would mean nothing.
    SCOPED_TRACE(c.File);
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile((CorpusDir() / "adlib" / c.File).string()));
    EXPECT_EQ(song->TrackType, c.Type);
    if (c.Tracks > 0) EXPECT_EQ(song->TrackChannelCount, c.Tracks);
    if (c.Instruments > 0) EXPECT_EQ(song->InstrumentCount, c.Instruments);
    if (c.Patterns > 0) EXPECT_EQ(song->PatternCount, c.Patterns);
    if (c.Orders > 0) EXPECT_EQ(song->TrackLength, c.Orders);
    // A loader could read every header count correctly and still leave the patterns blank;
    // requiring more than 100 notes rules that out.
    EXPECT_GT(NotesOf(*song), 100);
  }
}

// Each module importer claims its own corpus song and no other file of the AdLib and tracker
// corpus (PIS has no signature, only its layout to go by, and MOD files are tried after it).
TEST(LoadAdlibModules, ClaimOnlyTheirOwnCorpusSongs) {
  KAVO_REQUIRE_CORPUS();
  using TLade = bool (TEngineTrack::*)(TKavoStream&);
  // Each importer is paired with the one file name it may accept. "NONE" stands for a format
  // without a corpus song, so that importer has to refuse every file.
  const std::vector<std::pair<TLade, std::string>> importers{
      {&TEngineTrack::LadeSAT, "TUBES.SAT"},    {&TEngineTrack::LadeSA2, "SCALES.SA2"},
      {&TEngineTrack::LadeDFM, "ADAGIO.DFM"},   {&TEngineTrack::LadeAMD, "TU_BLESS.AMD"},
      {&TEngineTrack::LadeMTR, "AKMTEC.MTR"},   {&TEngineTrack::LadePIS, "ACTION.PIS"},
      {&TEngineTrack::LadeDMO, "fdance03.dmo"}, {&TEngineTrack::LadeDTM, "DTM-TRK1.DTM"},
      {&TEngineTrack::LadeFMC, "NONE"},         {&TEngineTrack::LadeCFF, "SAILOR.CFF"},
  };
  TEngineTrack song;  // each importer clears it before it writes anything
  for (const char* folder : {"adlib", "tracker", "tracker-songs"}) {
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / folder)) {
      const std::string name = entry.path().filename().string();
      // One stream per file goes through all the importers in turn and is not rewound in between,
      // so each importer has to find its own start whatever the one before it has read.
      TKavoStream stream;
      const TBytes bytes = ReadFileBytes(entry.path());
      if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
      for (const auto& [lade, own] : importers)
        EXPECT_EQ((song.*lade)(stream), name == own) << name << " by the importer of " << own;
    }
  }
}

// What a translated cell must hold.
struct TCellWant {
  // The defaults describe an empty cell, so a table row names fields only up to the last one that
  // matters: {} is an empty cell, {0, 6} is instrument 6 alone. Fields left out are still compared
  // with zero, apart from the volume.
  uint8_t Note = 0, Instrument = 0;
  uint16_t Effect = 0, Parameter = 0;
  uint16_t VolumeCommand = 0;
  uint8_t Volume = 0;
};

void ExpectCell(const TEnginePatternNote& cell, const TCellWant& want) {
  // The cell is packed: its fields are read by value.
  EXPECT_EQ(int32_t(cell.Note), want.Note);
  EXPECT_EQ(int32_t(cell.Instrument), want.Instrument);
  EXPECT_EQ(int32_t(cell.Effect), want.Effect);
  EXPECT_EQ(int32_t(cell.EffectParameter), want.Parameter);
  EXPECT_EQ(int32_t(cell.VolumeCommand), want.VolumeCommand);
  // The volume byte is compared only beside a volume command; without one its content is left
  // open.
  if (want.VolumeCommand != 0) EXPECT_EQ(int32_t(cell.Volume), want.Volume);
}

// Runs one importer directly on the bytes, without the format detection of LoadFromFile. The
// result is the song, or null when the importer refuses the data, so refusals are tested with
// EXPECT_FALSE.
std::unique_ptr<TEngineTrack> Import(bool (TEngineTrack::*lade)(TKavoStream&), const TBytes& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  auto song = std::make_unique<TEngineTrack>();
  // The raw pointer is needed because unique_ptr has no ->* operator for calling through a member
  // pointer.
  return (song.get()->*lade)(stream) ? std::move(song) : nullptr;
}

// Stores the low byte first, so 1000 becomes 0xE8 0x03. Only the low 16 bits are kept, and both
// bytes must already exist in the buffer.
void Put16(TBytes& b, size_t at, uint32_t value) {
  b[at] = uint8_t(value);
  b[at + 1] = uint8_t(value >> 8);
}

// Overwrites bytes in place without adding a terminator or growing the buffer, so the text has to
// fit behind the given offset.
void PutText(TBytes& b, size_t at, std::string_view text) { std::copy(text.begin(), text.end(), b.begin() + at); }

// In the expected cells, the high byte of a slide parameter selects one of four kinds, 0 to 3, and
// the low byte is the amount: 0x105 is kind 1 by 5.
constexpr uint16_t Slide = OPL3EffectFrequencySlide;

// ---------------------------------------------------------------------------------------------
// SAT and SA2

TEST(LoadAdlibModules, SATEffectsTranslate) {
  struct TCase {
    int32_t Effect, Parameter;
    TCellWant Want;
  };
  // Effect 12 sets both levels: volume 20 gives modulator level 63 - 20 = 43, and 80 is first
  // limited to 63, giving level 0. Effect 15 is a speed up to 31; 0x21 is a rate of 33, and 33 x 5
  // / 2 gives tempo 82. Jumps beyond position 127 and breaks to row 64 are dropped.
  const TCase cases[] = {
      {0, 0, {}},
      {0, 0x37, {0, 0, eeArpeggio, 0x37}},
      {1, 0x1FF, {0, 0, Slide, 0xFF}},
      {2, 5, {0, 0, Slide, 0x105}},
      {3, 9, {0, 0, OPL3EffectTonePortamento, 9}},
      {5, 0x20, {0, 0, OPL3EffectTonePortamentoVolumeSlide, 0x20}},
      {6, 0x02, {0, 0, eeVibratoVolumeSlide, 2}},
      {7, 5, {}},
      {8, 7, {0, 0, eeKeyOff, 0}},
      {11, 127, {0, 0, eePatternJump, 127}},
      {11, 128, {}},
      {12, 80, {0, 0, OPL3EffectModulatorLevel, 0, evcVolume, 63}},
      {12, 20, {0, 0, OPL3EffectModulatorLevel, 43, evcVolume, 20}},
      {13, 64, {}},
      {15, 0x1F, {0, 0, eeSpeed, 31}},
      {15, 0x21, {0, 0, eeTempo, 82}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.Effect << " parameter " << c.Parameter);
    // Each case starts from an empty cell, so a field that the translation wrongly touches shows
    // up as a difference from the defaults.
    TEnginePatternNote cell = AdlibEmptyCell();
    SATEffect(cell, c.Effect, c.Parameter);
    ExpectCell(cell, c.Want);
  }
}

// A version 1 SAT file with the given number of pattern bytes after its header.
TBytes SATFile(size_t patternBytes, uint8_t version = 1, uint32_t timerRate = 50) {
  // The header takes 1103 bytes, with the timer rate as its last two. One pattern is 64 rows x 9
  // channels x 5 bytes = 2880 bytes, the smallest pattern area that the tests below expect to
  // load.
  TBytes b(1103 + patternBytes, 0);
  PutText(b, 0, "SAdT");
  b[4] = version;
  Put16(b, 1101, timerRate);
  return b;
}

TEST(LoadAdlibModules, SATHeaderSizesTempoAndNames) {
  // 2879 bytes are one short of a pattern. The next three lines show that version 7 belongs to
  // neither importer and that version 1 is not accepted as SA2.
  EXPECT_FALSE(Import(&TEngineTrack::LadeSAT, SATFile(2879)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSAT, SATFile(2880, 7)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SATFile(2880, 7)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SATFile(2880, 1)));
  // The tempo is the timer rate x 5 / 2: 50 gives 125. A rate of 0 counts as 50, and 200 would
  // give 500, which is limited to 255.
  for (const auto& [rate, bpm] : std::vector<std::pair<uint32_t, int32_t>>{{50, 125}, {0, 125}, {200, 255}}) {
    const auto song = Import(&TEngineTrack::LadeSAT, SATFile(2880, 1, rate));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->InitialBPM, bpm) << rate;
    EXPECT_EQ(song->PatternCount, 1);
    EXPECT_EQ(song->TrackLength, 1);  // an empty order list plays pattern 0
  }
  // Names follow the bytes 16 of the name area (at 5 + 31 x 11 in version 1).
  TBytes named = SATFile(2880);
  // The text before the first 0x10 belongs to no instrument, trailing spaces are cut, and a
  // control byte such as 0x01 ends the name. Two 0x10 in a row give instrument 2 an empty name.
  // The literal is split before "Bass" because B and a are hexadecimal digits and would join the
  // escape.
  PutText(named, 346, "xx\x10Piano  \x10\x10" "Bass\x01rest");
  // Row 0, channel 1: note 1 (+36), instrument 2, effect 15 with 0x21.
  const size_t cell = 1103 + 5;
  // The parameter comes from the low halves of the last two bytes: 2 and 0xF1 give 0x21, so the
  // upper half of 0xF1 must be ignored.
  named[cell] = 1, named[cell + 1] = 2, named[cell + 2] = 15, named[cell + 3] = 2, named[cell + 4] = 0xF1;
  const auto song = Import(&TEngineTrack::LadeSAT, named);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Instruments[1]->Name, "Piano");
  EXPECT_EQ(song->Instruments[2]->Name, "");
  EXPECT_EQ(song->Instruments[3]->Name, "Bass");
  EXPECT_EQ(song->Instruments[4]->Name, "");
  ExpectCell(song->Patterns[0]->HoleNote(0, 1), {37, 2, eeTempo, 82});
  EXPECT_TRUE(song->DeepTremolo && song->InitialDeepVibrato && song->VibratoWalksTheWord);
  // Index 19 lies beyond the nine channels of the format, so the slide type must be set for tracks
  // that the song does not use as well.
  EXPECT_EQ(song->VolumeSlideTypeOfTrack[19], 3);
}

// An SA2 (version 9) file with the given track area size.
TBytes SA2File(size_t trackBytes, uint32_t patterns) {
  // The track area begins at byte 2190. A track is 64 rows of 3 bytes, 192 in all, and patterns
  // only refer to tracks by number.
  TBytes b(2190 + trackBytes, 0);
  PutText(b, 0, "SAdT");
  b[4] = 9;
  Put16(b, 1094, patterns);
  Put16(b, 1098, 140);
  return b;
}

TEST(LoadAdlibModules, SA2TracksMakePatterns) {
  // One whole track and 191 bytes of another: an area that is not a multiple of 192 is refused. So
  // is a pattern count of 0, while a count of 100 is limited to 64.
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SA2File(192 + 191, 1)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SA2File(192, 0)));
  EXPECT_EQ(Import(&TEngineTrack::LadeSA2, SA2File(192, 100))->PatternCount, 64);
  TBytes b = SA2File(2 * 192, 1);
  // The table at 1612 holds one track number per channel, counted from 1, so that 0 can mean no
  // track. The file stores two tracks, which puts 9 out of range and leaves that channel without
  // notes.
  b[1612 + 1] = 2;  // channel 1 plays track 2, channel 2 a track beyond the file, the rest none
  b[1612 + 2] = 9;
  // Track 2, row 3: note 49 with instrument 0x13, effect 3 with 0x40.
  const size_t row = 2190 + 192 + 3 * 3;
  // The first byte holds the note in its upper seven bits and bit 4 of the instrument in its
  // lowest. The second holds the rest of the instrument and the effect, so 1 and 0x33 make
  // instrument 0x13 with effect 3. Note 49 becomes 61, twelve higher.
  b[row] = uint8_t(49 << 1 | 1), b[row + 1] = 0x33, b[row + 2] = 0x40;
  const auto song = Import(&TEngineTrack::LadeSA2, b);
  ASSERT_TRUE(song);
  // Unlike the rate in a version 1 SAT file, this value is used as the tempo without scaling.
  EXPECT_EQ(song->InitialBPM, 140);
  const TEnginePattern& p = *song->Patterns[0];
  ExpectCell(p.HoleNote(3, 1), {61, 0x13, OPL3EffectTonePortamento, 0x40});
  ExpectCell(p.HoleNote(3, 2), {});
  // A channel without a track is not left wholly blank: its first and last rows must hold the
  // keep-running effect.
  for (int32_t r : {0, 63}) ExpectCell(p.HoleNote(r, 0), {0, 0, OPL3EffectKeepRunning, 0});
}

// ---------------------------------------------------------------------------------------------
// DFM

TBytes DFMFile(const TBytes& data) {
  TBytes b(905, 0);
  PutText(b, 0, "DFM\x1A");
  b[6] = 40;  // a title longer than its 32 characters
  // The 40 title characters reach byte 46, past the 32 that the format allows. The assignments
  // below must therefore follow this loop, since they put the speed, the name length and the name
  // over its tail.
  for (size_t k = 0; k < 40; ++k) b[7 + k] = uint8_t('a' + k % 26);
  b[39] = 5;
  b[40] = 20;  // a name length beyond 11
  PutText(b, 41, "Instrument1 and more");
  // The order list plays patterns 0 and 1; 0x80 ends it.
  b[776] = 0, b[777] = 1, b[778] = 0x80;
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(LoadAdlibModules, DFMEffectsTranslate) {
  struct TCase {
    uint8_t Byte;
    TCellWant Want;
  };
  // The upper three bits select the command and the lower five hold its value. 0x25 is command 1
  // with 5, instrument 6. For volumes the value counts downwards in steps of two: 0x40 gives 63
  // and 0x5F gives 63 - 2 x 31 = 1. Command 6 has no translation.
  const TCase cases[] = {
      {0x00, {}},
      {0x25, {0, 6}},
      {0x5F, {0, 0, 0, 0, evcVolume, 1}},
      {0x40, {0, 0, 0, 0, evcVolume, 63}},
      {0x63, {0, 0, eeSpeed, 4}},
      {0x9F, {0, 0, Slide, 0x21F}},
      {0xA1, {0, 0, Slide, 0x301}},
      {0xC7, {}},
      {0xE0, {0, 0, eePatternBreak, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect byte " << int(c.Byte));
    TEnginePatternNote cell = AdlibEmptyCell();
    DFMEffect(cell, c.Byte);
    ExpectCell(cell, c.Want);
  }
}

TEST(LoadAdlibModules, DFMUnpacksPatternsAndCarriesFirstInstruments) {
  // The data starts with a pattern number, and 0x80 is not accepted as one.
  EXPECT_FALSE(Import(&TEngineTrack::LadeDFM, DFMFile({0x80, 0})));
  // Appends one row: the given bytes for channel 0, then one zero byte for each of the other eight
  // channels. Bit 7 of a note byte announces an effect byte behind it.
  const auto row = [](TBytes& data, std::initializer_list<uint8_t> first) {
    data.insert(data.end(), first);
    data.insert(data.end(), 8, 0);  // eight empty cells, one byte each
  };
  // Pattern 0 (played first), channel 0: instrument 3 without a note, then two notes without one.
  TBytes data{0};
  row(data, {0x80, 0x22});
  // Octave and semitone share the byte: 0x25 is octave 2, semitone 5, so (2 + 1) x 12 + 5 = 41. In
  // the same way 0x31 in the next row gives 49.
  row(data, {0x25});
  row(data, {0x31});
  for (int32_t r = 3; r < 64; ++r) row(data, {0});
  // Pattern 1: a key off with instrument 6, then the data ends inside row 1 (a flagged note byte
  // without its effect byte).
  data.push_back(1);
  // A low half of 15 is a key off, whatever the octave bits hold; the instrument in its effect
  // byte is still taken over.
  row(data, {0x8F, 0x25});
  data.insert(data.end(), {0x31, 0x80});
  const auto song = Import(&TEngineTrack::LadeDFM, DFMFile(data));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "abcdefghijklmnopqrstuvwxyzabcdef");
  EXPECT_EQ(song->Instruments[1]->Name, "Instrument1");
  // The header stores the speed less one, so its 5 becomes 6.
  EXPECT_EQ(song->InitialSpeed, 6);
  EXPECT_EQ(song->InitialBPM, 337);
  EXPECT_EQ(song->PatternCount, 2);
  EXPECT_EQ(song->TrackLength, 2);
  const TEnginePattern& zero = *song->Patterns[0];
  const TEnginePattern& one = *song->Patterns[1];
  ExpectCell(zero.HoleNote(0, 0), {0, 3});
  ExpectCell(zero.HoleNote(1, 0), {41, 3});  // the channel's one carried instrument
  ExpectCell(zero.HoleNote(2, 0), {49});
  ExpectCell(one.HoleNote(0, 0), {255, 6});
  // Data that ends early does not refuse the song: the note already read is kept and the remaining
  // cells stay empty.
  ExpectCell(one.HoleNote(1, 0), {49});
  ExpectCell(one.HoleNote(1, 1), {});
}

// ---------------------------------------------------------------------------------------------
// AMD

TEST(LoadAdlibModules, AMDCellsTranslate) {
  struct TCase {
    uint8_t B0, B1, B2;
    TCellWant Want;
  };
  // In 0x35 0x10 the n is 3, the octave 2 and the lowest bit of the first byte is bit 4 of the
  // instrument: note (2 + 1) x 12 + 3 = 39, instrument 16 + 1 = 17. Parameters are read as decimal
  // digits, so 37 becomes arpeggio 0x37. For command 9 the tens select the kind and the units the
  // amount: 43 slides by 3, and 40 does nothing.
  const TCase cases[] = {
      {0x35, 0x10, 0x00, {39, 17}},
      {0x00, 0x00, 37, {0, 0, eeArpeggio, 0x37}},
      {0x00, 0x01, 0x85, {0, 0, Slide, 5}},  // bit 7 of the parameter is not part of it
      {0x00, 0x02, 12, {0, 0, Slide, 0x10C}},
      {0x00, 0x03, 25, {0, 0, OPL3EffectCarrierLevel, 49}},
      {0x00, 0x03, 5, {0, 0, OPL3EffectModulatorLevel, 28}},
      {0x00, 0x03, 110, {}},
      {0x00, 0x04, 17, {0, 0, 0, 0, evcVolume, 8}},
      {0x00, 0x04, 100, {0, 0, 0, 0, evcVolume, 63}},
      {0x00, 0x05, 120, {0, 0, eePatternJump, 99}},
      {0x00, 0x06, 70, {0, 0, eePatternBreak, 63}},
      {0x00, 0x07, 0, {0, 0, eeTempo, 45}},
      {0x00, 0x07, 20, {0, 0, eeSpeed, 20}},
      {0x00, 0x07, 50, {0, 0, eeTempo, 125}},
      {0x00, 0x07, 99, {}},
      {0x00, 0x08, 9, {0, 0, OPL3EffectTonePortamento, 9}},
      {0x00, 0x09, 40, {}},
      {0x00, 0x09, 43, {0, 0, eeVolumeSlide, 0x3F}},
      {0x00, 0x09, 52, {0, 0, eeVolumeSlide, 0xF2}},
      {0x00, 0x09, 75, {0, 0, Slide, 0x305}},
      {0xD1, 0xB0, 0, {}},  // n 13 and instrument 27 lie outside their ranges
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.B0) << " " << int(c.B1) << " " << int(c.B2));
    ExpectCell(AMDCell(c.B0, c.B1, c.B2), c.Want);
  }
}

TBytes AMDFile(uint8_t version, uint8_t patternsMinusOne, const TBytes& body, uint8_t order = 0) {
  // The fixed part takes 1072 bytes, with the nine signature characters at 1062 directly before
  // the version byte. The order list starts at 934, and only its first entry is set by the caller.
  TBytes b(1072, 0);
  PutText(b, 0, "Title");
  PutText(b, 24, "Author");
  PutText(b, 48, "Lead");
  b[932] = 1;
  b[933] = patternsMinusOne;
  b[934] = order;
  PutText(b, 1062, "MaDoKaN96");
  b[1071] = version;
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(LoadAdlibModules, AMDReadsPlainAndPackedPatterns) {
  // Version 16 holds plain patterns and version 17 packed tracks; 18 is neither and is refused.
  EXPECT_FALSE(Import(&TEngineTrack::LadeAMD, AMDFile(18, 0, {0, 0, 0})));
  // 200 patterns are cut to 64: an order naming pattern 63 stays, one naming 64 ends the list.
  EXPECT_EQ(Import(&TEngineTrack::LadeAMD, AMDFile(16, 199, {0, 0, 0}, 63))->PatternCount, 64);
  EXPECT_EQ(Import(&TEngineTrack::LadeAMD, AMDFile(16, 199, {0, 0, 0}, 64))->PatternOrder.Entries[0], 0);
  // The body holds a single cell although the header announces 200 patterns, so missing pattern
  // data has to read as empty cells instead of refusing the file.
  const auto plain = Import(&TEngineTrack::LadeAMD, AMDFile(16, 199, {0x00, 0x10, 0x35}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Name, "Title");
  EXPECT_EQ(plain->Author, "Author");
  EXPECT_EQ(plain->Instruments[1]->Name, "Lead");
  ExpectCell(plain->Patterns[0]->HoleNote(0, 0), {39, 17});

  // Version 17: channel 0 plays track 575, channel 1 track 3 (never stored), channel 2 a number
  // beyond the store. The one track is numbered 1000: five empty rows, a cell, a run of 0, a cell.
  // Cells are stored parameter first, note last.
  TBytes body(18, 0xFF);
  Put16(body, 0, 575);
  Put16(body, 2, 3);
  Put16(body, 4, 900);
  // The first two bytes are the track count, 1, and the next two the number 1000. That is beyond
  // the 64 x 9 = 576 tracks and is stored as the last one, 575, which channel 0 plays. 0x85 then
  // skips five rows, so the first cell falls on row 5.
  body.insert(body.end(), {1, 0, 0xE8, 0x03, 0x85, 0x00, 0x10, 0x35, 0x80, 0x00, 0x17, 0x35});
  // Cutting the body to 19 bytes leaves half of the track count, which must refuse the file.
  EXPECT_FALSE(Import(&TEngineTrack::LadeAMD, AMDFile(17, 0, TBytes(body.begin(), body.begin() + 19))));
  const auto packed = Import(&TEngineTrack::LadeAMD, AMDFile(17, 0, body));
  ASSERT_TRUE(packed);
  const TEnginePattern& p = *packed->Patterns[0];
  for (int32_t r = 0; r < 5; ++r) ExpectCell(p.HoleNote(r, 0), {});
  ExpectCell(p.HoleNote(5, 0), {39, 17});
  ExpectCell(p.HoleNote(6, 0), {39, 17, eeTempo, 45});
  ExpectCell(p.HoleNote(5, 1), {});
  ExpectCell(p.HoleNote(5, 2), {});
}

// ---------------------------------------------------------------------------------------------
// MTR

TEST(LoadAdlibModules, MTRCellsTranslate) {
  struct TCase {
    std::array<uint8_t, 4> Bytes;
    TCellWant Want;
  };
  // Notes are octave and semitone halves: 0x4C gives (4 + 1) x 12 + 12 = 72. Command 5 sets a
  // level and its opposite as volume, so 10 goes with 63 - 10 = 53. Command 0xB is a speed up to
  // 31 and a tempo at 50 (50 x 5 / 2 = 125), while 40 is accepted as neither. Command 0xF with 2
  // replaces the note by a key off and drops the instrument.
  const TCase cases[] = {
      {{0x4C, 2, 0, 0}, {72, 2}},
      {{0x9B, 3, 0, 0}, {120}},  // 131 is capped; instrument 3 is beyond the two
      {{0, 0, 0, 0x12}, {0, 0, eeArpeggio, 0x12}},
      {{0, 0, 1, 7}, {0, 0, Slide, 7}},
      {{0, 0, 2, 7}, {0, 0, Slide, 0x107}},
      {{0, 0, 3, 4}, {0, 0, Slide, 0x204}},
      {{0, 0, 4, 4}, {0, 0, Slide, 0x304}},
      {{0, 0, 5, 10}, {0, 0, OPL3EffectModulatorLevel, 10, evcVolume, 53}},
      {{0, 0, 5, 70}, {0, 0, OPL3EffectModulatorLevel, 63, evcVolume, 0}},
      {{0, 0, 0xB, 40}, {}},
      {{0, 0, 0xB, 50}, {0, 0, eeTempo, 125}},
      {{0, 0, 0xB, 31}, {0, 0, eeSpeed, 31}},
      {{0, 0, 0xF, 1}, {0, 0, eePatternBreak, 0}},
      {{0x30, 2, 0xF, 2}, {255}},
      {{0, 0, 0x7, 2}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Bytes[0]) << " " << int(c.Bytes[2]) << " " << int(c.Bytes[3]));
    ExpectCell(MTRCell(c.Bytes.data(), 2), c.Want);
  }
}

// A "MTRACK NC" file: two channels, one pattern, three orders, two instruments, restart 1.
TBytes MTRFile(const std::string& divisor, int32_t sizeError = 0, bool lowerCase = false, bool instruments = true) {
  // The parts are 326 header bytes, two instrument records of 64 bytes, and one pattern of 64 rows
  // x 2 channels x 4 bytes.
  const size_t size = 326 + 2 * 64 + 64 * 2 * 4;
  char text[64];
  // The channel, pattern and order counts are stored less one, so 01, 00 and 02 mean 2, 1 and 3;
  // the instrument count is stored as it is. The last field is the number of bytes from offset 50
  // to the end, which sizeError puts off on purpose.
  std::snprintf(text, sizeof text, "01 00  00 02 02 01 %s %08zX", divisor.c_str(), size - 50 + size_t(sizeError));
  // Without the instrument field the text ends after the order count.
  std::string fields = instruments ? text : "01 00  00 02";
  // Hexadecimal digits must be read in either case, and this gives the test a header with small
  // letters.
  if (lowerCase)
    for (char& c : fields) c = char(std::tolower(c));
  TBytes b(size, 0);
  PutText(b, 0, "MTRACK NC");
  PutText(b, 10, fields);
  PutText(b, 50, "Song\x01name  ");
  b[70] = 0, b[71] = 0, b[72] = 0;
  PutText(b, 326, "Organ");
  // Byte 20 of a record is its type. Type 2 has its register data taken over; the second record is
  // of type 1, so its 0x55 must not reach the registers.
  b[326 + 20] = 2;
  for (size_t k = 0; k < 12; ++k) b[326 + 21 + k] = uint8_t(0x10 + k);
  PutText(b, 326 + 64, "Silent");
  b[326 + 64 + 20] = 1;
  b[326 + 64 + 21] = 0x55;
  return b;
}

TEST(LoadAdlibModules, MTRHeaderFieldsAndInstruments) {
  // The size field has to match exactly: one byte too many or too few refuses the file, and so
  // does a header without the instrument count.
  EXPECT_FALSE(Import(&TEngineTrack::LadeMTR, MTRFile("428F", 1)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeMTR, MTRFile("428F", -1)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeMTR, MTRFile("428F", 0, false, false)));
  // The divisor divides the PC timer clock of 1193182 Hz. A divisor of 0 falls back to 175, which
  // is also what 0x428F gives (about 70 Hz x 5 / 2). Divisor 1 is limited to 255 Hz, and 255 x 5 /
  // 2 gives 637.
  EXPECT_EQ(Import(&TEngineTrack::LadeMTR, MTRFile("0000"))->InitialBPM, 175);
  EXPECT_EQ(Import(&TEngineTrack::LadeMTR, MTRFile("0001"))->InitialBPM, 637);
  const auto song = Import(&TEngineTrack::LadeMTR, MTRFile("2e9b", 0, true));  // 11931: 100 Hz
  ASSERT_TRUE(song);
  EXPECT_EQ(song->InitialBPM, 250);
  // The control byte inside the title is dropped, not replaced by a space, and the trailing spaces
  // are cut.
  EXPECT_EQ(song->Name, "Songname");
  EXPECT_EQ(song->TrackChannelCount, 2);
  EXPECT_EQ(song->TrackLength, 3);
  EXPECT_EQ(song->RestartPosition, 1);
  EXPECT_EQ(song->InstrumentCount, 2);
  // Record bytes 21..32 hold 0x10..0x1B: modulator 0x20, 0x40, 0x60, 0x80, 0xC0, modulator 0xE0,
  // carrier 0x20, 0x40, 0x60, 0x80, (unused), carrier 0xE0.
  const std::array<uint8_t, 12> organ{0x10, 0x16, 0x11, 0x17, 0x12, 0x18, 0x13, 0x19, 0x15 & 3, 0x1B & 3, 0x14 & 15, 0};
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, organ);
  // The volume is the opposite of the carrier level: 63 - 0x17 = 40. The silent instrument below
  // has level 0 and so gets 63.
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63 - 0x17);
  EXPECT_EQ(song->Instruments[2]->Name, "Silent");
  EXPECT_EQ(song->Instruments[2]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));
  EXPECT_EQ(song->Instruments[2]->OPL3Volume, 63);
}

// ---------------------------------------------------------------------------------------------
// PIS

TEST(LoadAdlibModules, PISCommandsTranslate) {
  struct TCase {
    int32_t Command, Parameter;
    TCellWant Want;
  };
  // For command 0xE the upper half of the parameter selects a second command: 6 becomes the S3M
  // extended command 0xB with the same value, and 0xA and 0xB become fine volume slides, 0x2F and
  // 0xF2. Speed 0 is dropped, and volumes are limited to 63.
  const TCase cases[] = {
      {0, 0, {}},
      {0, 0x47, {0, 0, eeArpeggio, 0x47}},
      {1, 4, {0, 0, Slide, 4}},
      {2, 5, {0, 0, Slide, 0x105}},
      {3, 16, {0, 0, OPL3EffectTonePortamento, 16}},
      {4, 16, {}},
      {0xB, 3, {0, 0, eePatternJump, 3}},
      {0xC, 80, {0, 0, 0, 0, evcVolume, 63}},
      {0xD, 7, {0, 0, eePatternBreak, 7}},
      {0xE, 0x63, {0, 0, eeExtendedS3M, 0xB3}},
      {0xE, 0xA2, {0, 0, eeVolumeSlide, 0x2F}},
      {0xE, 0xB2, {0, 0, eeVolumeSlide, 0xF2}},
      {0xE, 0x12, {}},
      {0xF, 0, {}},
      {0xF, 6, {0, 0, eeSpeed, 6}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Command << " " << c.Parameter);
    TEnginePatternNote cell = AdlibEmptyCell();
    PISEffect(cell, c.Command, c.Parameter);
    ExpectCell(cell, c.Want);
  }
}

// One song position whose nine channels all play stored track 5; one stored instrument, number 3.
TBytes PISFile(uint8_t instrumentNumber = 3, uint8_t orderTrack = 5) {
  // After the three counts, each 1 here, come the numbers of the stored tracks and instruments.
  // The order row follows, then the track data, and last 11 bytes for the instrument.
  TBytes b{1, 1, 1, 5, instrumentNumber};
  b.insert(b.end(), 9, orderTrack);
  TBytes track(192, 0);
  const auto row = [&](size_t r, uint8_t b0, uint8_t b1, uint8_t b2) {
    track[3 * r] = b0, track[3 * r + 1] = b1, track[3 * r + 2] = b2;
  };
  // An upper half of 15 means no note. Zero would be a note, so a zeroed track is not an empty
  // one.
  for (size_t r = 0; r < 64; ++r) row(r, 0xF0, 0, 0);  // no note, no command
  row(0, 0xF0, 0x0F, 6);
  row(1, 0xF0, 0x01, 4);
  // The halves 4 and 5 give semitone 4, octave 2 and a set instrument bit: note 2 x 12 + 4 + 13 =
  // 41, instrument 16 + 2 + 1 = 19. The second byte also holds command 3, whose parameter is 0x10.
  row(4, 0x45, 0x23, 0x10);
  b.insert(b.end(), track.begin(), track.end());
  for (uint8_t k = 1; k <= 11; ++k) b.push_back(k);
  return b;
}

TEST(LoadAdlibModules, PISBuildsPatternsFromTracks) {
  // One byte less than the layout demands is enough to refuse the file. As the format has no
  // signature, such exact checks are what tells it from others.
  TBytes shorter = PISFile();
  shorter.pop_back();
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, shorter));
  // Stored instruments may be numbered 1 to 31, so 0 and 32 are refused. The order row naming
  // track 6 is refused because only track 5 is stored.
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, PISFile(0)));
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, PISFile(32)));
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, PISFile(3, 6)));
  const auto song = Import(&TEngineTrack::LadePIS, PISFile());
  ASSERT_TRUE(song);
  const TEnginePattern& p = *song->Patterns[0];
  // Row 0 has its effect column taken by a register write, so the speed 6 from the track appears
  // in the volume column beside volume command 72.
  ExpectCell(p.HoleNote(0, 3), {0, 0, OPL3EffectPutWord, 0x2000, 72, 6});
  ExpectCell(p.HoleNote(1, 3), {0, 0, Slide, 4});
  // A slide runs on until it is ended, so the first row without a command after it gets an
  // explicit end; row 3 then stays empty. The tone portamento of row 4 is ended on row 5 in the
  // same way.
  ExpectCell(p.HoleNote(2, 3), {0, 0, OPL3EffectEndRunning, 0});
  ExpectCell(p.HoleNote(3, 3), {});
  ExpectCell(p.HoleNote(4, 3), {41, 19, OPL3EffectTonePortamento, 16});
  ExpectCell(p.HoleNote(5, 3), {0, 0, OPL3EffectEndRunning, 0});
  // Number 0 is no stored instrument, and its place is used for a silent "chip reset". Stored
  // number 3 therefore ends up at index 4, and 31 numbers make 32 instruments.
  EXPECT_EQ(song->Instruments[1]->Name, "chip reset");
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));
  EXPECT_EQ(song->Instruments[4]->OPL3Data.Registers,
            (std::array<uint8_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9 & 3, 10 & 3, 11, 0}));
  EXPECT_EQ(song->Instruments[3]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));
  EXPECT_EQ(song->Instruments[4]->OPL3Volume, 64);
  EXPECT_EQ(song->InstrumentCount, 32);
}

// ---------------------------------------------------------------------------------------------
// DTM

TEST(LoadAdlibModules, DTMCellsTranslate) {
  struct TCase {
    uint8_t A, B;
    int32_t Instruments;
    TCellWant Want;
  };
  // A first byte below 0x7F is a note 13 lower than the result: 0x30 is 48, giving 61, and 0x70
  // would give 125 but is limited to 120. 0x7F is a key off, and 0x80 selects the instrument in
  // the second byte, dropped if the song has too few. A slide amount of 2 becomes a slide by 1,
  // while 1 becomes the fine kind.
  const TCase cases[] = {
      {0x30, 0x12, 9, {61, 0, Slide, 0x001}},
      {0x30, 0x11, 9, {61, 0, Slide, 0x201}},
      {0x00, 0x21, 9, {0, 0, Slide, 0x301}},
      {0x00, 0x22, 9, {0, 0, Slide, 0x101}},
      {0x00, 0x10, 9, {}},
      {0x80, 0x05, 9, {0, 6}},
      {0x80, 0x05, 5, {}},
      {0x7F, 0x00, 9, {255}},
      {0x01, 0x01, 9, {14, 0, eePatternBreak, 0}},
      {0x70, 0xA7, 9, {120, 0, OPL3EffectCarrierLevel, 7}},
      {0x00, 0xC2, 9, {0, 0, OPL3EffectCarrierLevel, 2}},
      {0x00, 0xB3, 9, {0, 0, OPL3EffectModulatorLevel, 3}},
      {0x00, 0x35, 9, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.A) << " " << int(c.B));
    ExpectCell(DTMCell(c.A, c.B, c.Instruments), c.Want);
  }
}

// A DTM file with one pattern packed as given.
TBytes DTMFile(uint8_t instrumentsMinusOne, uint8_t lineLength, const TBytes& orders, const TBytes& packed) {
  TBytes b(55, 0);
  PutText(b, 0, "DeFy DTM ");
  b[12] = 0x10;
  PutText(b, 13, "Tune");
  PutText(b, 33, "Me");
  b[53] = 1;
  b[54] = instrumentsMinusOne;
  b.push_back(lineLength);
  // The second character is a zero byte, to show that it comes out as a space inside the message
  // line.
  for (uint8_t k = 0; k < lineLength; ++k) b.push_back(k == 1 ? 0 : 'a');
  // The message has 16 lines, each led by its length, so the 15 remaining ones are single zero
  // bytes.
  for (int32_t line = 1; line < 16; ++line) b.push_back(0);
  for (int32_t i = 0; i <= instrumentsMinusOne; ++i) {
    b.insert(b.end(), {2, 'i', 'n'});
    for (uint8_t k = 0; k < 12; ++k) b.push_back(uint8_t(i == 0 ? 0x10 + k : 0));
  }
  TBytes list = orders;
  // The order list has a fixed size of 100 bytes; without the padding the packed size behind it
  // would be read from the wrong place.
  list.resize(100, 0);
  b.insert(b.end(), list.begin(), list.end());
  b.push_back(uint8_t(packed.size()));
  b.push_back(uint8_t(packed.size() >> 8));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

// 1152 bytes of pattern, packed: cell 0 (note 0x30, command 1 x 2), then zeros in runs of 15.
TBytes DTMPacked(size_t zeros = 1150) {
  // Both bytes are below 0xD0 and stand for themselves. From 0xD0 on, the low half is a repeat
  // count for the next byte, so 1150 zeros become 76 runs of 15 and one of 10, written 0xDA 0x00.
  TBytes packed{0x30, 0x12};
  for (; zeros >= 15; zeros -= 15) packed.insert(packed.end(), {0xDF, 0x00});
  if (zeros > 0) packed.insert(packed.end(), {uint8_t(0xD0 + zeros), 0x00});
  return packed;
}

TEST(LoadAdlibModules, DTMHeaderOrdersAndPacking) {
  const TBytes orders{0, 0, 0x81};
  // Eight instruments are too few, nine are accepted below, and 129 are too many. A message line
  // may not have 81 characters.
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(7, 3, orders, DTMPacked())));
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(128, 3, orders, DTMPacked())));
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 81, orders, DTMPacked())));
  // An order byte with bit 7 set ends the list and holds the restart position. Here that is 2 in a
  // list of one entry; in the next line the list ends before it has any entry.
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, {0, 0x82}, DTMPacked())));
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, {0x80}, DTMPacked())));
  // The pattern must unpack to exactly 1152 bytes, and here one is missing. A repeat byte without
  // the byte to repeat, as tested next, refuses the file as well.
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, orders, DTMPacked(1149))));
  TBytes trailingRepeat = DTMPacked();
  trailingRepeat.push_back(0xD1);
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, orders, trailingRepeat)));
  const auto song = Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, orders, DTMPacked()));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "Tune");
  EXPECT_EQ(song->Author, "Me");
  EXPECT_EQ(song->Message.substr(0, 7), "a a\r\n\r\n");
  // 0x81 ends the list after two entries and restarts at position 1.
  EXPECT_EQ(song->TrackLength, 2);
  EXPECT_EQ(song->RestartPosition, 1);
  // The tempo is 45 and a half, with the half kept in the separate fraction as 0x8000.
  EXPECT_EQ(song->InitialBPM, 45);
  EXPECT_EQ(song->InitialBPMFraction, 0x8000);
  EXPECT_EQ(song->InstrumentCount, 9);
  ExpectCell(song->Patterns[0]->HoleNote(0, 0), {61, 0, Slide, 0x001});
  ExpectCell(song->Patterns[0]->HoleNote(63, 8), {});
  // Data bytes 0x10..0x1B: carrier/modulator pairs, then 0xC0, carrier and modulator waveforms.
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x11, 0x10, 0x13, 0x12, 0x15, 0x14, 0x17, 0x16, 0x1A & 3, 0x19 & 3, 0x18 & 15, 0}));
}

// ---------------------------------------------------------------------------------------------
// FMC

TEST(LoadAdlibModules, FMCCellsTranslate) {
  struct TCase {
    uint8_t B0, B1, B2;
    TCellWant Want;
  };
  // Bit 7 of the first byte is bit 4 of the instrument: 0x85 0x3D gives note 5 + 12 = 17 and
  // instrument 16 + 3 + 1 = 20. Instruments count from 0, so even a zeroed cell selects instrument
  // 1. When both halves of a volume slide are set, only the upper one is kept: 0x35 becomes 0x30.
  const TCase cases[] = {
      {0x00, 0x00, 0x00, {0, 1}},
      {0x85, 0x3D, 0x20, {17, 20, eePatternBreak, 32}},
      {0x85, 0x3C, 0x50, {17, 20, 0, 0, evcVolume, 63}},
      {0x7F, 0x05, 0x00, {255, 1, eeKeyOff, 0}},
      {0x00, 0x0A, 0x35, {0, 1, eeVolumeSlide, 0x30}},
      {0x00, 0x0A, 0x05, {0, 1, eeVolumeSlide, 0x05}},
      {0x00, 0x0E, 0x37, {0, 1, eeRetrig, 7}},
      {0x00, 0x0F, 0x20, {0, 1}},
      {0x00, 0x0F, 0x1F, {0, 1, eeSpeed, 31}},
      {0x00, 0x0B, 0x80, {0, 1}},
      {0x00, 0x07, 0x10, {0, 1}},
      {0x00, 0x04, 0x21, {0, 1, eeVibrato, 0x21}},
      {0x70, 0x02, 0x21, {120, 1, Slide, 0x121}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.B0) << " " << int(c.B1) << " " << int(c.B2));
    ExpectCell(FMCCell(c.B0, c.B1, c.B2), c.Want);
  }
  // Multiplier 1, key scale rate 1, sustaining sound 1, vibrato 0, tremolo 1: 0xB1; volume 0 with
  // key scale level 2: 0xBF; sustain 15, release 3: 0x03; synthesis 0, feedback 5: 0x0B.
  std::array<uint8_t, 27> parameters{};
  parameters[1] = 5;
  parameters[2 + 5] = 2, parameters[2 + 6] = 1, parameters[2 + 8] = 1, parameters[2 + 9] = 1, parameters[2 + 11] = 1;
  // The carrier values start at 14. Attack 4 and decay 2 give 0x42, volume 63 turns into level 0,
  // and waveform 6 keeps only its two low bits, which leaves 2.
  parameters[14 + 2] = 15, parameters[14 + 3] = 3, parameters[14 + 0] = 4, parameters[14 + 1] = 2,
  parameters[14 + 4] = 63, parameters[14 + 7] = 6;
  const TAdlibRegisters r = FMCRegisters(parameters.data());
  EXPECT_EQ(r[0], 0xB1);
  EXPECT_EQ(r[2], 0xBF);
  EXPECT_EQ(r[3], 0x00);
  EXPECT_EQ(r[5], 0x42);
  EXPECT_EQ(r[7], 0x03);
  EXPECT_EQ(r[9], 2);
  EXPECT_EQ(r[10], 0x0B);
}

TBytes FMCFile(size_t size, uint8_t firstOrder = 0) {
  TBytes b(size, 0);
  PutText(b, 0, "FMC!");
  PutText(b, 4, "Faust");
  b[25] = 1;
  // 255 marks the end of the order list, so the file has only the one entry that the caller
  // chooses.
  for (size_t k = 0; k < 256; ++k) b[26 + k] = 255;
  b[26] = firstOrder;
  // The fine tune is a signed byte: 0xF6 is -10.
  b[284 + 26] = 0xF6;
  PutText(b, 284 + 27, "Flute");
  return b;
}

TEST(LoadAdlibModules, FMCHeaderAndInstruments) {
  // With one channel a pattern takes 64 x 3 = 192 bytes, and 2012 is the smallest size that holds
  // one; 2011 is a byte short. In the fourth line, order 1 names a pattern that the file does not
  // have.
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(1822)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(2011)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(2012, 254)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(2012, 1)));
  const auto song = Import(&TEngineTrack::LadeFMC, FMCFile(2012));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "Faust");
  EXPECT_EQ(song->TrackChannelCount, 1);
  EXPECT_EQ(song->TrackLength, 1);
  EXPECT_EQ(song->Instruments[1]->Name, "Flute");
  EXPECT_EQ(song->Instruments[1]->OPL3FineTune, -10);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63);
  // The pattern bytes are all zero, and a zero cell selects instrument 1.
  ExpectCell(song->Patterns[0]->HoleNote(5, 0), {0, 1});
}

// ---------------------------------------------------------------------------------------------
// CFF

TEST(LoadAdlibModules, CFFCommandsTranslate) {
  struct TCase {
    char Letter;
    uint8_t Parameter, Remembered;
    TCellWant Want;
  };
  // The third column is the remembered parameter, which "D", "E" and "J" use when their own is 0;
  // "F" with 2 shows that a nonzero one goes first. "M" takes one depth bit from each half: 0x10
  // sets the first and 0x11 both.
  const TCase cases[] = {
      {'A', 0, 0, {}},
      {'A', 4, 0, {0, 0, eeSpeed, 4}},
      {'B', 6, 0, {0, 0, OPL3EffectOperator, 0x1702}},
      {'C', 70, 0, {0, 0, OPL3EffectModulatorLevel, 63}},
      {'D', 0, 0x20, {0, 0, eeVolumeSlide, 0x20}},
      {'D', 0x05, 0x20, {0, 0, eeVolumeSlide, 0x05}},
      {'E', 0, 0, {}},
      {'E', 0, 3, {0, 0, Slide, 0x303}},
      {'F', 2, 3, {0, 0, Slide, 0x202}},
      {'G', 9, 0, {0, 0, OPL3EffectCarrierLevel, 9}},
      {'H', 21, 0, {0, 0, eeBPM, 131}},
      {'H', 150, 0, {0, 0, eeBPM, 158}},
      {'H', 0, 0, {}},
      {'I', 47, 0, {}},
      {'I', 3, 0, {0, 4}},
      {'J', 0, 0x37, {0, 0, eeArpeggio, 0x37}},
      {'K', 128, 0, {}},
      {'K', 2, 0, {0, 0, eePatternJump, 2}},
      {'L', 9, 0, {0, 0, eePatternBreak, 0}},
      {'M', 0x10, 0, {0, 0, OPL3EffectDepth, 1}},
      {'M', 0x11, 0, {0, 0, OPL3EffectDepth, 3}},
      {'M', 0, 0, {0, 0, OPL3EffectDepth, 0}},
      {'Z', 5, 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Letter << " " << int(c.Parameter));
    TEnginePatternNote cell = AdlibEmptyCell();
    uint8_t remembered = c.Remembered;
    CFFEffect(cell, uint8_t(c.Letter), c.Parameter, remembered);
    ExpectCell(cell, c.Want);
    // Every nonzero parameter is remembered, even when the letter is unknown or its value is
    // dropped, and a zero leaves the old one in place.
    EXPECT_EQ(remembered, c.Parameter != 0 ? c.Parameter : c.Remembered);
  }
}

// A stored (unpacked) module of the given length after the 32-byte file header.
TBytes CFFFile(size_t moduleLength, const TBytes& orders) {
  // The shortest module is 1641 bytes: the order list at 1576 with its 65 entries ends exactly
  // there, and the patterns follow. The 31 characters at 1505 serve as a second signature.
  TBytes b(32 + moduleLength, 0);
  PutText(b, 0, std::string_view("<CUD-FM-File>\x1A\xDE\xE0", 16));
  PutText(b, 32 + 1505, "CUD-FM-File - SEND A POSTCARD -");
  PutText(b, 32 + 1536, "Boom");
  PutText(b, 32 + 1556, "Sailor");
  std::copy(orders.begin(), orders.end(), b.begin() + 32 + 1576);
  return b;
}

TEST(LoadAdlibModules, CFFStoredModules) {
  // A list without an end mark is played in full, giving 65 positions that all name pattern 0,
  // although no pattern data is stored.
  const auto zeros = Import(&TEngineTrack::LadeCFF, CFFFile(1641, {}));
  ASSERT_TRUE(zeros);
  EXPECT_EQ(zeros->TrackLength, 65);
  EXPECT_EQ(zeros->PatternCount, 1);
  EXPECT_EQ(zeros->Name, "Sailor");
  EXPECT_EQ(zeros->Author, "Boom");
  // 37 ends the order list. When it comes first, the song still gets one position.
  EXPECT_EQ(Import(&TEngineTrack::LadeCFF, CFFFile(1641, {37}))->TrackLength, 1);
  TBytes wrongText = CFFFile(1641, {});
  // Changes the last of the 31 characters, so the whole text has to be compared.
  wrongText[32 + 1505 + 30] = '+';
  EXPECT_FALSE(Import(&TEngineTrack::LadeCFF, wrongText));
  EXPECT_FALSE(Import(&TEngineTrack::LadeCFF, CFFFile(1640, {})));

  // Patterns 0 and 1: channel 2 sets parameter 0x20 on row 0 and slides with "D" 0 on row 1; in
  // pattern 1 the remembered parameter starts again at 0.
  TBytes b = CFFFile(1641 + 2 * 1728, {0, 5, 37});
  // A pattern takes 64 rows x 27 bytes = 1728, a row being nine cells of 3 bytes. The final 2 x 3
  // moves to channel 2.
  const auto cell = [&](size_t pattern, size_t row, std::array<uint8_t, 3> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + 32 + 1641 + pattern * 1728 + row * 27 + 2 * 3);
  };
  cell(0, 0, {40, 'G', 0x20});
  // Note value 109 is a key off, while 40 in the row above becomes 40 + 12 = 52.
  cell(0, 1, {109, 'D', 0});
  cell(1, 0, {0, 'D', 0});
  const auto song = Import(&TEngineTrack::LadeCFF, b);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackLength, 2);
  // The count follows the highest pattern named in the order list, 5, and not the two patterns
  // that are stored.
  EXPECT_EQ(song->PatternCount, 6);
  ExpectCell(song->Patterns[0]->HoleNote(0, 2), {52, 0, OPL3EffectCarrierLevel, 0x20});
  ExpectCell(song->Patterns[0]->HoleNote(1, 2), {255, 0, eeVolumeSlide, 0x20});
  ExpectCell(song->Patterns[1]->HoleNote(0, 2), {0, 0, eeVolumeSlide, 0});
}

}  // namespace
