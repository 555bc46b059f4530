/*
 * Checks how a TEngineTrack names pattern effects and converts them between file formats and its
 * own effect numbers. The notation tests set EffectLetterSet on the song and compare characters,
 * two-character codes, names and limits. The conversion tests build one cell, pass it to a
 * converter that rewrites it in place, and compare the fields afterwards. Converters for writing
 * also depend on the song's TrackType, and the one for reading MOD depends on SampleCount, so
 * these are set before the call. Nearly all cases sit in tables whose failure messages print the
 * input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackEffectsTestUnit {

namespace {

// Starting from EmptyPatternNote leaves note, volume command, panning and filter in their empty
// state, so a converter that looks at them acts on the effect pair alone unless a test fills them
// in.
TEnginePatternNote EffectCell(uint16_t effect, uint16_t parameter) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Effect = effect;
  cell.EffectParameter = parameter;
  return cell;
}

// --- Notation ---

TEST(EngineTrackEffectsTest, CharactersPerNotation) {
  TEngineTrack song;
  struct Row {
    TEngineEffectLetterSet Set;
    int32_t Effect;
    char Ch;
  };
  // A number without a character in the set gives '?', while 0, no effect at all, gives '\0'. The
  // same letter means different numbers by set: S is 27 in MOD/XM but 19 in S3M/IT. The two QXT
  // sets have no single characters, so even 1 and 2 give '?'.
  const std::vector<Row> rows = {
      {eelsMODXM, 1, '?'},  {eelsMODXM, 36, 'F'}, {eelsMODXM, 10, '0'}, {eelsMODXM, 27, 'S'},
      {eelsMODXM, 19, '?'}, {eelsMODXM, 0, '\0'}, {eelsS3MIT, 1, 'A'},  {eelsS3MIT, 26, 'Z'},
      {eelsS3MIT, 27, '0'}, {eelsS3MIT, 32, '5'}, {eelsS3MIT, 33, '?'}, {eelsS3MIT, 216, '?'},
      {eelsQXTCompact, 1, '?'}, {eelsQXT, 2, '?'},
  };
  for (const Row& row : rows) {
    song.EffectLetterSet = row.Set;
    EXPECT_EQ(song.EffektZuChar(row.Effect), row.Ch) << int(row.Set) << " " << row.Effect;
    // The way back is checked only for real characters, because '?' is shared by many numbers (1
    // and 19 in MOD/XM) and cannot lead back to one of them.
    if (row.Ch != '?' && row.Ch != '\0') EXPECT_EQ(song.CharZuEffekt(row.Ch), row.Effect);
  }
  song.EffectLetterSet = eelsMODXM;
  for (char ch : std::string("IJQUV")) EXPECT_EQ(song.CharZuEffekt(ch), 0) << ch;
  // Lower case is accepted, and the result still follows the set: 27 here, 19 for the same 's'
  // under S3M/IT.
  EXPECT_EQ(song.CharZuEffekt('s'), 27);
  song.EffectLetterSet = eelsS3MIT;
  EXPECT_EQ(song.CharZuEffekt('s'), 19);
  // The S3M/IT digits end at '5', which is 32 ('0' is 27), so '6' is the first one without an
  // effect.
  EXPECT_EQ(song.CharZuEffekt('6'), 0);
  song.EffectLetterSet = eelsQXT;
  EXPECT_EQ(song.CharZuEffekt('A'), 0);
}

TEST(EngineTrackEffectsTest, MODXMCharactersRoundTrip) {
  TEngineTrack song;
  song.EffectLetterSet = eelsMODXM;
  // The characters and the numbers below are parallel lists: position i of one belongs to position
  // i of the other. I, J, Q, U and V are absent because they have no effect in this set.
  const std::string list = "0123456789ABCDEFGHKLMNOPRSTWXYZ";
  const std::vector<int32_t> numbers = {10, 6, 5, 7, 8, 12, 11, 18, 24, 15, 4, 2, 35, 3, 34, 36,
                                        22, 23, 28, 29, 13, 14, 30, 16, 17, 27, 9, 31, 33, 25, 26};
  // Has to stop the test on failure, since the loop indexes both lists by the length of the first
  // and would read past a shorter second one.
  ASSERT_EQ(list.size(), numbers.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(song.CharZuEffekt(list[i]), numbers[i]) << list[i];
    EXPECT_EQ(song.EffektZuChar(numbers[i]), list[i]);
  }
}

TEST(EngineTrackEffectsTest, TwoCharacterCodes) {
  TEngineTrack song;
  // The code is the number written in base 36 with exactly two digits, where A counts 10. So 265 =
  // 7 × 36 + 13 gives "7D", 36 gives "10", and 1 is padded to "01".
  const std::vector<std::pair<int32_t, std::string>> rows = {
      {1, "01"}, {36, "10"}, {216, "60"}, {265, "7D"}, {288, "80"}, {337, "9D"}};
  for (const auto& [number, code] : rows) {
    EXPECT_EQ(song.EffektZuChars(number), code);
    EXPECT_EQ(song.CharsZuEffekt(code), number);
  }
  // Lower-case digits count like upper-case ones, but a string of any length other than two gives
  // 0, even if it begins with a valid code such as "9D".
  EXPECT_EQ(song.CharsZuEffekt("9d"), 337);
  EXPECT_EQ(song.CharsZuEffekt("9"), 0);
  EXPECT_EQ(song.CharsZuEffekt("9D0"), 0);
  EXPECT_EQ(song.CharsZuEffekt("-1"), 1);  // other characters count 0
}

TEST(EngineTrackEffectsTest, NamesLimitsAndDescriptions) {
  TEngineTrack song;
  // Numbers from 288 on stand for the second command of a cell, 72 above the first-command number:
  // 288 belongs to 216. The name tells the two apart by its suffix.
  EXPECT_EQ(song.EffektName(300), "OPL3 envelopes begin anew (second command of the cell)");
  EXPECT_EQ(song.EffektName(288), "OPL3 modulator level (second command of the cell)");
  EXPECT_EQ(song.EffektName(36), "Speed tempo");
  // These numbers lie at the edges of the gaps: 215 and 266 enclose the block 216 to 265, and 287
  // and 338 enclose its second-command twin 288 to 337. An undefined number has an empty name.
  for (int32_t undefined : {62, 215, 266, 287, 338})
    EXPECT_EQ(song.EffektName(undefined), "") << undefined;
  for (int32_t undefined : {62, 215, 266}) EXPECT_EQ(song.EffektMax(undefined), 0);
  // A second command shares the limit of its first-command twin, here 288 and 216.
  EXPECT_EQ(song.EffektMax(288), song.EffektMax(216));
  EXPECT_EQ(song.EffektMax(216), 255);
  // The limit follows the width of the parameter: 65535 fills 16 bits, 2047 fills 11, 255 a byte,
  // and 15 a single hex digit.
  EXPECT_EQ(song.EffektMax(15), 65535);
  EXPECT_EQ(song.EffektMax(43), 15);
  EXPECT_EQ(song.EffektMax(239), 2047);

  struct Row {
    TEngineEffectLetterSet Set;
    int32_t Effect;
    const char* Text;
  };
  // The prefix follows the set: a letter in S3M/IT, the base-36 code in the QXT sets, with the
  // long form padded to four parameter digits. Effect 38 is code 12 (36 + 2) and uses all four
  // digits as bbrt. Number 288 shows code 60, that of its twin 216, and not its own "80". In
  // S3M/IT 216 counts as undefined, while speed in MOD/XM has no character but keeps its name.
  const std::vector<Row> rows = {
      {eelsS3MIT, 19, "Sxy: Extended S3M/IT/QXT effects"},
      {eelsS3MIT, 5, "Exx/Exy: Portamento down"},
      {eelsQXTCompact, 5, "05xx/05xy: Portamento down"},
      {eelsQXT, 5, "05xx/0500xy: Portamento down"},
      {eelsMODXM, 6, "1xx/1xy: Portamento up"},
      {eelsS3MIT, 62, "?xx: Undefined"},
      {eelsS3MIT, 216, "?xx: Undefined"},
      {eelsQXTCompact, 216, "60xx: OPL3 modulator level"},
      {eelsQXT, 288, "6000xx: OPL3 modulator level"},
      {eelsQXT, 38, "12bbrt: Set BPM, rows per beat, ticks per row"},
      {eelsMODXM, 1, "?xx: Speed"},
  };
  for (const Row& row : rows) {
    song.EffectLetterSet = row.Set;
    EXPECT_EQ(song.EffektString(row.Effect), row.Text);
  }
  for (TEngineEffectLetterSet set : {eelsMODXM, eelsS3MIT, eelsQXTCompact, eelsQXT}) {
    song.EffectLetterSet = set;
    EXPECT_EQ(song.EffektString(0), "");
  }
  // For a set made from the bare number 4 even effect 1 gives an empty text, where MOD/XM still
  // gives "?xx: Speed".
  song.EffectLetterSet = TEngineEffectLetterSet(4);
  EXPECT_EQ(song.EffektString(1), "");
}

// --- MOD/XM ---

struct ConversionRow {
  // The first pair is the input of the converter and the second pair the expected result. In the
  // tables for writing, the input is therefore the engine's effect, and the last two fields hold
  // what goes into the file.
  uint16_t FileEffect, FileParameter, Effect, Parameter;
};

TEST(EngineTrackEffectsTest, MODReadEveryRow) {
  TEngineTrack song;
  // Effect 0 becomes arpeggio 10 only with a parameter, as 0 with 0x00 is an empty cell. Pattern
  // break is stored as decimal digits, so 0x25 becomes 25. Slides with both digits set keep the
  // upper one (0x4F gives 0x40), while 0x0F stays. Only the low byte of a parameter counts: 0x1234
  // gives 0x34. An unknown effect such as 18 becomes 0 but keeps its parameter.
  const std::vector<ConversionRow> rows = {
      {0, 0x00, 0, 0x00},    {0, 0x37, 10, 0x37},   {1, 0x12, 6, 0x12},    {2, 0x12, 5, 0x12},
      {3, 0x12, 7, 0x12},    {4, 0x12, 8, 0x12},    {5, 0x4F, 12, 0x40},   {5, 0x0F, 12, 0x0F},
      {6, 0x4F, 11, 0x40},   {7, 0x12, 18, 0x12},   {8, 0x80, 24, 0x80},   {9, 0x12, 15, 0x12},
      {10, 0x4F, 4, 0x40},   {10, 0x0F, 4, 0x0F},   {11, 0x12, 2, 0x12},   {12, 0x40, 35, 0x40},
      {13, 0x25, 3, 25},     {14, 0xC3, 34, 0xC3},  {15, 0x7D, 36, 0x7D},  {16, 0x40, 22, 0x40},
      {17, 0x21, 23, 0x20},  {18, 0x12, 0, 0x12},   {20, 0x12, 28, 0x12},  {21, 0x12, 29, 0x12},
      {22, 0x12, 13, 0x12},  {23, 0x12, 14, 0x12},  {25, 0x31, 16, 0x30},  {27, 0x12, 17, 0x12},
      {29, 0x12, 9, 0x12},   {32, 0x12, 31, 0x12},  {49, 0x12, 31, 0x12},  {33, 0x12, 33, 0x12},
      {34, 0x12, 25, 0x12},  {35, 0x12, 26, 0x12},  {37, 0x12, 27, 0x12},  {47, 0x12, 32, 0x12},
      {48, 0x12, 30, 0x12},  {36, 0x12, 0, 0x12},   {50, 0x12, 0, 0x12},   {1, 0x1234, 6, 0x34},
  };
  for (const ConversionRow& row : rows) {
    TEnginePatternNote cell = EffectCell(row.FileEffect, row.FileParameter);
    // The flag tells whether the module has a volume column.
    song.KonvertiereMODEffekt(cell, true);
    EXPECT_EQ(int(cell.Effect), row.Effect) << row.FileEffect;
    EXPECT_EQ(int(cell.EffectParameter), row.Parameter) << row.FileEffect;
  }
  // F with 255 in a 15-sample module without a volume column is no effect.
  song.SampleCount = 15;
  TEnginePatternNote cell = EffectCell(15, 255);
  song.KonvertiereMODEffekt(cell, false);
  EXPECT_EQ(int(cell.Effect), 0);
  cell = EffectCell(15, 255);
  // With a volume column the same F and 255 stays a speed or tempo command, although SampleCount
  // is still 15.
  song.KonvertiereMODEffekt(cell, true);
  EXPECT_EQ(int(cell.Effect), 36);
}

TEST(EngineTrackEffectsTest, MODWriteEveryRow) {
  TEngineTrack song;
  // In an XM song a portamento of 0xE8 is a plain slide, so the table expects it unchanged. The
  // fine forms are tried further down with other types.
  song.TrackType = ettXM;
  // Arpeggio 10 is written as effect 0 with its parameter, so a dropped command must clear the
  // parameter too, or it would be read back as an arpeggio. Effect 19 becomes E with its upper
  // digit translated and the lower one kept: 0x15 gives 0x35, 0x45 gives 0x75, 0xB5 gives 0x65.
  // Pattern break returns to decimal digits, 25 to 0x25. Tempo goes into F only from 0x21 up, and
  // 60 with 0x121 is dropped because it exceeds a byte.
  const std::vector<ConversionRow> rows = {
      // A speed of 32 or more is written as 31, the largest an F holds (F20 is a tempo).
      {0, 0x12, 0, 0},        {1, 0x40, 15, 0x1F},    {1, 0x20, 15, 0x1F},    {1, 0x1F, 15, 0x1F},
      {1, 0x05, 15, 0x05},    {2, 0x12, 11, 0x12},
      {3, 25, 13, 0x25},      {4, 0x12, 10, 0x12},    {5, 0xE8, 2, 0xE8},     {6, 0xF2, 1, 0xF2},
      {7, 0x12, 3, 0x12},     {8, 0x12, 4, 0x12},     {9, 0x12, 29, 0x12},    {10, 0x12, 0, 0x12},
      {11, 0x12, 6, 0x12},    {12, 0x12, 5, 0x12},    {13, 0x12, 22, 0x12},   {14, 0x12, 23, 0x12},
      {15, 0x1234, 9, 0x34},  {16, 0x12, 25, 0x12},   {17, 0x12, 27, 0x12},   {18, 0x12, 7, 0x12},
      {19, 0x05, 14, 0x05},   {19, 0x15, 14, 0x35},   {19, 0x25, 14, 0x55},   {19, 0x35, 14, 0x45},
      {19, 0x45, 14, 0x75},   {19, 0x55, 0, 0},       {19, 0x65, 0, 0},       {19, 0x75, 0, 0},
      {19, 0xA5, 0, 0},       {19, 0x95, 33, 0x95},   {19, 0xB5, 14, 0x65},   {19, 0x85, 14, 0x85},
      {19, 0xC5, 14, 0xC5},   {19, 0xD5, 14, 0xD5},   {19, 0xE5, 14, 0xE5},   {19, 0xF5, 14, 0xF5},
      {20, 0x20, 0, 0},       {20, 0x21, 15, 0x21},   {21, 0x12, 0, 0},       {22, 0x12, 16, 0x12},
      {23, 0x12, 17, 0x12},   {24, 0x12, 8, 0x12},    {25, 0x12, 34, 0x12},   {26, 0x12, 35, 0x12},
      {27, 0x12, 37, 0x12},   {28, 0x12, 20, 0x12},   {29, 0x12, 21, 0x12},   {30, 0x12, 48, 0x12},
      {31, 0x12, 32, 0x12},   {32, 0x12, 47, 0x12},   {33, 0x12, 33, 0x12},   {34, 0x12, 14, 0x12},
      {35, 0x12, 12, 0x12},   {36, 0x12, 15, 0x12},   {37, 0x12, 0, 0},       {59, 0x12, 0, 0},
      {60, 0x21, 15, 0x21},   {60, 0x20, 0, 0},       {60, 0x121, 0, 0},      {61, 0x12, 0, 0},
      {216, 0x12, 0, 0},
  };
  for (const ConversionRow& row : rows) {
    TEnginePatternNote cell = EffectCell(row.FileEffect, row.FileParameter);
    song.KonvertiereMODEffektFuersSpeichern(cell, true);
    EXPECT_EQ(int(cell.Effect), row.Effect) << row.FileEffect << " " << row.FileParameter;
    EXPECT_EQ(int(cell.EffectParameter), row.Parameter) << row.FileEffect << " " << row.FileParameter;
  }
  // A MOD's effect is one hex digit: without a volume column the XM letters from G on are dropped
  // (written as their low digit, a tremor T was a pattern break D).
  for (const ConversionRow& row : rows) {
    TEnginePatternNote cell = EffectCell(row.FileEffect, row.FileParameter);
    song.KonvertiereMODEffektFuersSpeichern(cell, false);
    // The expected values come from the XM table: effect 22, written there as 16 (G), must leave
    // an empty cell here, while 15 (F) is the last that stays.
    const bool held = row.Effect <= 15;
    EXPECT_EQ(int(cell.Effect), held ? row.Effect : 0) << "MOD: " << row.FileEffect << " " << row.FileParameter;
    EXPECT_EQ(int(cell.EffectParameter), held ? row.Parameter : 0) << "MOD: " << row.FileEffect << " " << row.FileParameter;
  }
  // The fine forms of the portamentos come from S3M-style songs.
  const std::vector<std::tuple<TEngineTrackType, uint16_t, uint16_t, uint16_t, uint16_t>> fine = {
      {ettS3M, 5, 0xE8, 14, 0x22}, {ettS3M, 6, 0xE8, 14, 0x12}, {ettIT, 5, 0xF3, 14, 0x23},
      {ettQXT, 6, 0xF3, 14, 0x13}, {ettZMM, 5, 0x33, 2, 0x33},  {ettMOD, 5, 0xE8, 2, 0xE8},
  };
  // With S3M, IT and QXT types, a parameter from 0xE0 up becomes E1y (up) or E2y (down). The 0xE
  // range moves in quarter steps, so 0xE8 gives 8 / 4 = 2, while 0xF3 keeps its 3. A ZMM parameter
  // of 0x33 stays a plain slide, and in a MOD song even 0xE8 does.
  for (const auto& [type, effect, parameter, fileEffect, fileParameter] : fine) {
    song.TrackType = type;
    TEnginePatternNote cell = EffectCell(effect, parameter);
    song.KonvertiereMODEffektFuersSpeichern(cell, true);
    EXPECT_EQ(int(cell.Effect), fileEffect);
    EXPECT_EQ(int(cell.EffectParameter), fileParameter);
  }
  // Without a volume column a set volume becomes the C command.
  TEnginePatternNote cell = EffectCell(8, 0x12);
  // There is only one effect field to write to, so the volume wins: effect 8 is overwritten by 12
  // with 40, and the volume command is cleared.
  cell.VolumeCommand = evcVolume;
  cell.Volume = 40;
  song.KonvertiereMODEffektFuersSpeichern(cell, false);
  EXPECT_EQ(int(cell.Effect), 12);
  EXPECT_EQ(int(cell.EffectParameter), 40);
  EXPECT_EQ(int(cell.VolumeCommand), 0);
}

// --- S3M/IT ---

TEST(EngineTrackEffectsTest, S3MReadEveryRow) {
  TEngineTrack song;
  // The letters A to Z are the engine's own numbers 1 to 26, so only the parameter changes, cut to
  // its low byte.
  for (uint16_t letter = 1; letter <= 26; ++letter) {
    TEnginePatternNote cell = EffectCell(letter, 0x1234);
    song.KonvertiereS3MEffekt(cell, true);
    EXPECT_EQ(int(cell.Effect), letter);
    EXPECT_EQ(int(cell.EffectParameter), 0x34);
  }
  // The leading bool is the IT style. S3M stores a pattern break as decimal digits (0x25 gives
  // 25), IT as a plain value. Numbers above 26 are reassigned one by one (28 to 27, 50 to 28).
  // Only the low byte of the effect counts, so 0x101 is 1. Unknown effects such as 27 and 55
  // become 0 and keep the parameter.
  const std::vector<std::tuple<bool, ConversionRow>> rows = {
      {false, {3, 0x25, 3, 25}}, {true, {3, 0x25, 3, 0x25}}, {true, {28, 0x12, 27, 0x12}},
      {true, {50, 0x12, 28, 0x12}}, {true, {51, 0x12, 29, 0x12}}, {true, {52, 0x12, 32, 0x12}},
      {true, {53, 0x12, 30, 0x12}}, {true, {54, 0x12, 31, 0x12}}, {true, {27, 0x12, 0, 0x12}},
      {true, {0, 0x12, 0, 0x12}},   {true, {0x101, 0x12, 1, 0x12}}, {true, {55, 0x12, 0, 0x12}},
  };
  for (const auto& [itStyle, row] : rows) {
    TEnginePatternNote cell = EffectCell(row.FileEffect, row.FileParameter);
    song.KonvertiereS3MEffekt(cell, itStyle);
    EXPECT_EQ(int(cell.Effect), row.Effect) << row.FileEffect;
    EXPECT_EQ(int(cell.EffectParameter), row.Parameter) << row.FileEffect;
  }
}

TEST(EngineTrackEffectsTest, S3MWriteEveryRow) {
  TEngineTrack song;
  // An IT song has S3M-style parameters, so the table can expect a portamento of 0xE8 and a speed
  // of 0x20 to pass unchanged.
  song.TrackType = ettIT;
  // Effects 33 and 34 are split by their upper digit: 34 with 0x13 becomes the fine portamento
  // 0xF3, and 33 with 0x13 the extra-fine 0xE3. Fine volume slides turn into D: 0xA3 gives 0x3F
  // and 0xB3 gives 0xF3. With a lower digit of 0 they are dropped, since 0x0F or 0xF0 would be a
  // full slide by 15. Effect 36 is a speed up to 0x20 and a tempo from 0x21.
  std::vector<ConversionRow> rows = {
      {0, 0x12, 0, 0},      {1, 0x12, 1, 0x12},   {2, 0x12, 2, 0x12},   {4, 0x12, 4, 0x12},
      {5, 0xE8, 5, 0xE8},   {25, 0x12, 25, 0x12}, {26, 0x12, 26, 0x12}, {27, 0x12, 28, 0x12},
      {28, 0x12, 50, 0x12}, {29, 0x12, 51, 0x12}, {30, 0x12, 53, 0x12}, {31, 0x12, 54, 0x12},
      {32, 0x12, 52, 0x12}, {33, 0x10, 0, 0},     {33, 0x13, 6, 0xE3},  {33, 0x23, 5, 0xE3},
      {33, 0x53, 19, 0x53}, {33, 0x63, 19, 0x63}, {33, 0x73, 19, 0x73}, {33, 0x93, 19, 0x93},
      {33, 0xA3, 19, 0xA3}, {33, 0x33, 0, 0},     {34, 0x03, 30, 0x03}, {34, 0x13, 6, 0xF3},
      {34, 0x23, 5, 0xF3},  {34, 0x33, 19, 0x13}, {34, 0x43, 19, 0x33}, {34, 0x53, 19, 0x23},
      {34, 0x63, 19, 0xB3}, {34, 0x73, 19, 0x43}, {34, 0x93, 17, 0x03}, {34, 0xA3, 4, 0x3F},
      {34, 0xA0, 0, 0},     {34, 0xB3, 4, 0xF3},  {34, 0xB0, 0, 0},     {34, 0x83, 19, 0x83},
      {34, 0xC3, 19, 0xC3}, {34, 0xE3, 19, 0xE3}, {36, 0x20, 1, 0x20},  {36, 0x21, 20, 0x21},
      {37, 0x12, 0, 0},     {59, 0x12, 0, 0},     {60, 0x20, 20, 0x20}, {60, 0x1F, 60, 0x1F},
      {60, 0x120, 60, 0x20}, {61, 0x12, 0, 0},    {300, 0x12, 0, 0},
  };
  // Effects 7 to 23 keep number and parameter. Left out of the table are 3, whose digits depend on
  // the target, and 24, whose scale depends on the song type; both are tested separately.
  for (uint16_t n = 7; n <= 23; ++n) rows.push_back({n, 0x12, n, 0x12});
  for (const ConversionRow& row : rows) {
    TEnginePatternNote cell = EffectCell(row.FileEffect, row.FileParameter);
    song.KonvertiereS3MEffektFuersSpeichern(cell, true);
    EXPECT_EQ(int(cell.Effect), row.Effect) << row.FileEffect << " " << row.FileParameter;
    EXPECT_EQ(int(cell.EffectParameter), row.Parameter) << row.FileEffect << " " << row.FileParameter;
  }
  // Pattern break: decimal digits for S3M.
  TEnginePatternNote cell = EffectCell(3, 25);
  // The flag false selects S3M as the target instead of IT, so 25 is written as the digits 0x25.
  song.KonvertiereS3MEffektFuersSpeichern(cell, false);
  EXPECT_EQ(int(cell.EffectParameter), 0x25);
  // Portamento parameters of MOD/XM songs keep below the fine range; speed 32 is a tempo in XM.
  song.TrackType = ettXM;
  cell = EffectCell(5, 0xE8);
  song.KonvertiereS3MEffektFuersSpeichern(cell, true);
  // 0xDF is the largest plain slide. From 0xE0 on, S3M and IT read a parameter as an extra-fine or
  // fine slide, so 0xE8 would turn a fast slide into a tiny one.
  EXPECT_EQ(int(cell.EffectParameter), 0xDF);
  cell = EffectCell(36, 0x20);
  song.KonvertiereS3MEffektFuersSpeichern(cell, true);
  EXPECT_EQ(int(cell.Effect), 20);
  // Volume: into the volume column when free, kept when it is taken, kept in native songs.
  song.TrackType = ettIT;
  cell = EffectCell(35, 0x30);
  song.KonvertiereS3MEffektFuersSpeichern(cell, true);
  EXPECT_EQ(int(cell.Effect), 0);
  EXPECT_EQ(int(cell.VolumeCommand), evcVolume);
  EXPECT_EQ(int(cell.Volume), 0x30);
  cell = EffectCell(35, 0x30);
  // With the volume column occupied by a panning, moving the volume there would destroy it, so
  // effect 35 stays in the effect field.
  cell.VolumeCommand = evcPanning;
  song.KonvertiereS3MEffektFuersSpeichern(cell, true);
  EXPECT_EQ(int(cell.Effect), 35);
  song.TrackType = ettQXT;
  cell = EffectCell(35, 0x30);
  song.KonvertiereS3MEffektFuersSpeichern(cell, true);
  EXPECT_EQ(int(cell.Effect), 35);
  EXPECT_EQ(int(cell.VolumeCommand), 0);
}

TEST(EngineTrackEffectsTest, S3MWritePanningByType) {
  TEngineTrack song;
  struct Row {
    TEngineTrackType Type;
    bool ToIT;
    uint16_t Parameter, Effect, Result;
  };
  // S3M panning runs from 0 to 0x80 and IT's to 0xFF, so 0x40 doubles to 0x80, and 0x80 is capped
  // at 0xFF. The special value 0xA4 is surround and becomes S91, while 0x90 is outside the range
  // and dropped. In the other direction XM's 0xFF is halved to 0x7F. S3M to S3M needs no scaling.
  const std::vector<Row> rows = {
      {ettS3M, true, 0x80, 24, 0xFF}, {ettS3M, true, 0xA4, 19, 0x91}, {ettS3M, true, 0x40, 24, 0x80},
      {ettS3M, true, 0x90, 0, 0},     {ettXM, false, 0xFF, 24, 0x7F}, {ettIT, true, 0xFF, 24, 0xFF},
      {ettS3M, false, 0x40, 24, 0x40},
  };
  for (const Row& row : rows) {
    song.TrackType = row.Type;
    TEnginePatternNote cell = EffectCell(24, row.Parameter);
    song.KonvertiereS3MEffektFuersSpeichern(cell, row.ToIT);
    EXPECT_EQ(int(cell.Effect), row.Effect) << int(row.Type) << " " << row.Parameter;
    EXPECT_EQ(int(cell.EffectParameter), row.Result) << int(row.Type) << " " << row.Parameter;
  }
}

// --- MadTracker 2 ---

TEST(EngineTrackEffectsTest, MT2Commands) {
  TEngineTrack song;
  // The expected Instrument is not listed, because it must equal the one in the command.
  struct Row {
    TMT2Command Command;
    uint8_t Note;
    uint16_t VolumeCommand;
    uint8_t Volume;
    uint16_t Effect, Parameter;
    uint8_t Panning;
  };
  // Notes move up by 12 (1 gives 13), and 97 is the note-off 255. Volume bytes 0x10 to 0x90 cover
  // 0 to 64, and 0xA to 0xD in the upper digit are slides by the lower digit. The last two bytes
  // form the parameter, low byte first: 0x34, 0x12 give 0x1234. Command 0 takes the last byte as
  // an XM effect and converts it like one (10 with 0x4F gives 4 with 0x40). Command 0x10 does the
  // same with IT effects. Command 8 puts its last byte into the panning.
  const std::vector<Row> rows = {
      {{0, 3, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 255},
      {{1, 3, 0x90, 0x55, 0, 0, 0}, 13, 1, 64, 0, 0, 255},
      {{96, 0, 0x10, 0, 0, 0, 0}, 108, 1, 0, 0, 0, 255},
      {{97, 0, 0x91, 0, 0, 0, 0}, 255, 0, 0, 0, 0, 255},
      {{0, 0, 0xA5, 0, 0, 0, 0}, 0, 4, 5, 0, 0, 255},
      {{0, 0, 0xB5, 0, 0, 0, 0}, 0, 3, 5, 0, 0, 255},
      {{0, 0, 0xC5, 0, 0, 0, 0}, 0, 6, 5, 0, 0, 255},
      {{0, 0, 0xD5, 0, 0, 0, 0}, 0, 5, 5, 0, 0, 255},
      {{0, 0, 0xE5, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 255},
      {{0, 0, 0, 0, 0x00, 0x4F, 10}, 0, 0, 0, 4, 0x40, 255},
      {{0, 0, 0, 0, 0x10, 0x25, 3}, 0, 0, 0, 3, 0x25, 255},
      {{0, 0, 0, 0, 0x08, 0x07, 0x80}, 0, 0, 0, 43, 0x07, 0x80},
      {{0, 0, 0, 0, 0x09, 0x34, 0x12}, 0, 0, 0, 15, 0x1234, 255},
      {{0, 0, 0, 0, 0x0C, 0x34, 0x12}, 0, 0, 0, 35, 0x1234, 255},
      {{0, 0, 0, 0, 0x0F, 0x34, 0x12}, 0, 0, 0, 38, 0x1234, 255},
      {{0, 0, 0, 0, 0x1D, 0x34, 0x12}, 0, 0, 0, 42, 0x1234, 255},
      {{0, 0, 0, 0, 0x20, 0x34, 0x12}, 0, 0, 0, 44, 0x1234, 255},
      {{0, 0, 0, 0, 0x24, 0x34, 0x12}, 0, 0, 0, 41, 0x1234, 255},
      {{0, 0, 0, 0, 0x80, 0x34, 0x12}, 0, 0, 0, 35, 0x1234, 255},
      {{0, 0, 0, 0, 0x9D, 0x34, 0x12}, 0, 0, 0, 55, 0x1234, 255},
      {{0, 0, 0, 0, 0xCC, 0x34, 0x12}, 0, 0, 0, 56, 0x1234, 255},
      {{0, 0, 0, 0, 0x55, 0x34, 0x12}, 0, 0, 0, 0, 0x1234, 255},
  };
  for (const Row& row : rows) {
    // The cell is filled with 77 and a filter of 3 beforehand, so rows expecting 0 or 255 prove
    // that old contents are overwritten and not merely left empty.
    TEnginePatternNote cell = EffectCell(77, 77);
    cell.Filter = 3;
    song.KonvertiereMT2Befehl(cell, row.Command);
    EXPECT_EQ(int(cell.Note), row.Note);
    EXPECT_EQ(int(cell.Instrument), row.Command.Instrument);
    EXPECT_EQ(int(cell.VolumeCommand), row.VolumeCommand) << int(row.Command.Volume);
    EXPECT_EQ(int(cell.Volume), row.Volume) << int(row.Command.Volume);
    EXPECT_EQ(int(cell.Effect), row.Effect) << int(row.Command.Command);
    EXPECT_EQ(int(cell.EffectParameter), row.Parameter) << int(row.Command.Command);
    EXPECT_EQ(int(cell.Panning), row.Panning);
    EXPECT_EQ(int(cell.Filter), 255);
  }
}

// --- Imago Orpheus ---

TEST(EngineTrackEffectsTest, IMFColumns) {
  TEngineTrack song;
  // Each row runs twice: once on an empty cell, and once on a cell whose effect field is already
  // occupied, where the command has to move to the volume column, the panning or the filter if it
  // can.
  struct Row {
    uint8_t Imf, A;
    uint16_t Effect, Parameter;                       // free effect field
    uint16_t VolumeCommand, Volume, Panning, Filter;  // taken field (effect 4 with 0x11 kept)
  };
  // 0xFFFF can serve as the marker because the volume commands in the table stay below 14.
  constexpr uint16_t Same = 0xFFFF;  // the taken field behaves like the free one
  // In the volume column, panning and portamento parameters are divided by 4: 0x80 gives 0x20,
  // 0x40 gives 0x10. Fine portamento is first scaled into the 0xE or 0xF range: 0x20 gives 0xE0 +
  // 0x20 / 4 = 0xE8, and that gives 0x3A in the column; 0x50 gives 0xF0 + 0x50 / 16 = 0xF5. When
  // both digits are set, the plain slide 0x0D keeps the lower (0x21 gives 0x01) and the fine slide
  // 0x0E the upper (0x21 gives 0xA2).
  const std::vector<Row> rows = {
      {0x01, 0x12, 1, 0x12, Same, 0, 255, 255},   {0x02, 0x80, 20, 0x80, Same, 0, 255, 255},
      {0x03, 0x12, 7, 0x12, 11, 0x12, 255, 255},  {0x04, 0x12, 12, 0x12, Same, 0, 255, 255},
      {0x05, 0x12, 8, 0x12, 8, 0x12, 255, 255},   {0x06, 0x12, 11, 0x12, Same, 0, 255, 255},
      {0x07, 0x12, 21, 0x12, Same, 0, 255, 255},  {0x08, 0x12, 18, 0x12, Same, 0, 255, 255},
      {0x09, 0x12, 10, 0x12, Same, 0, 255, 255},  {0x0A, 0x80, 24, 0x80, 2, 0x20, 255, 255},
      {0x0B, 0x13, 16, 0x13, 9, 3, 255, 255},     {0x0B, 0x30, 16, 0x30, 10, 3, 255, 255},
      {0x0B, 0x00, 16, 0x00, 0, 0, 255, 255},     {0x0D, 0x13, 4, 0x03, 4, 3, 255, 255},
      {0x0D, 0x30, 4, 0x30, 3, 3, 255, 255},      {0x0D, 0x21, 4, 0x01, 4, 1, 255, 255},
      {0x0D, 0xF1, 4, 0xF1, 4, 1, 255, 255},      {0x0D, 0x1F, 4, 0x1F, 4, 15, 255, 255},
      {0x0E, 0x03, 34, 0xB3, 6, 3, 255, 255},     {0x0E, 0x30, 34, 0xA3, 5, 3, 255, 255},
      {0x0E, 0x0F, 34, 0xBF, 6, 15, 255, 255},    {0x0E, 0x21, 34, 0xA2, 5, 2, 255, 255},
      {0x10, 0x12, 58, 0x12, Same, 0, 255, 255},
      {0x11, 0x12, 59, 0x12, Same, 0, 255, 255},  {0x12, 0x40, 6, 0x40, 12, 0x10, 255, 255},
      {0x13, 0x40, 5, 0x40, 13, 0x10, 255, 255},  {0x14, 0x20, 6, 0xE8, 12, 0x3A, 255, 255},
      {0x15, 0x50, 5, 0xF5, 13, 0x3D, 255, 255},  {0x16, 0x12, 26, 0x12, 0, 0, 255, 0x12},
      {0x17, 0x35, 26, 0x85, 0, 0, 255, 0x85},    {0x18, 0x12, 15, 0x12, Same, 0, 255, 255},
      {0x19, 0x35, 19, 0xA5, Same, 0, 255, 255},  {0x1B, 0x12, 17, 0x12, Same, 0, 255, 255},
      {0x1C, 0x12, 9, 0x12, Same, 0, 255, 255},   {0x1D, 0x12, 2, 0x12, Same, 0, 255, 255},
      {0x1E, 0x25, 3, 25, Same, 0, 255, 255},     {0x1F, 0x12, 22, 0x12, Same, 0, 255, 255},
      {0x20, 0x12, 23, 0x12, Same, 0, 255, 255},  {0x21, 0x13, 34, 0x03, Same, 0, 255, 255},
      {0x21, 0x33, 19, 0x13, Same, 0, 255, 255},  {0x21, 0x53, 19, 0x33, Same, 0, 255, 255},
      {0x21, 0x83, 19, 0x43, Same, 0, 255, 255},  {0x21, 0xA3, 19, 0xB3, Same, 0, 255, 255},
      {0x21, 0xB3, 19, 0xE3, Same, 0, 255, 255},  {0x21, 0xC3, 19, 0xC3, Same, 0, 255, 255},
      {0x21, 0xD3, 19, 0xD3, Same, 0, 255, 255},  {0x21, 0xE3, 19, 0x77, Same, 0, 255, 255},
      {0x21, 0xF3, 34, 0xF3, Same, 0, 255, 255},  {0x21, 0x23, 0, 0, 0, 0, 255, 255},
      {0x0F, 0x12, 0, 0, 0, 0, 255, 255},         {0x00, 0x12, 0, 0, 0, 0, 255, 255},
      {0x22, 0x12, 0, 0, 0, 0, 255, 255},
  };
  for (const Row& row : rows) {
    TEnginePatternNote free = EmptyPatternNote;
    song.KonvertiereIMFEffekt(free, row.Imf, row.A);
    EXPECT_EQ(int(free.Effect), row.Effect) << std::hex << int(row.Imf) << " " << int(row.A);
    EXPECT_EQ(int(free.EffectParameter), row.Parameter) << std::hex << int(row.Imf) << " " << int(row.A);

    TEnginePatternNote taken = EffectCell(4, 0x111);
    song.KonvertiereIMFEffekt(taken, row.Imf, row.A);
    // A command without a place outside the effect field replaces the effect already there, so the
    // later of two such columns wins.
    if (row.VolumeCommand == Same) {
      EXPECT_EQ(int(taken.Effect), row.Effect) << std::hex << int(row.Imf);
      EXPECT_EQ(int(taken.EffectParameter), row.Parameter) << std::hex << int(row.Imf);
    } else {
      EXPECT_EQ(int(taken.Effect), 4) << std::hex << int(row.Imf);
      EXPECT_EQ(int(taken.VolumeCommand), row.VolumeCommand) << std::hex << int(row.Imf) << " " << int(row.A);
      EXPECT_EQ(int(taken.Volume), row.Volume) << std::hex << int(row.Imf) << " " << int(row.A);
      EXPECT_EQ(int(taken.Panning), row.Panning);
      EXPECT_EQ(int(taken.Filter), row.Filter);
    }
  }
  // Set volume: only up to 64, in either case.
  TEnginePatternNote cell = EmptyPatternNote;
  song.KonvertiereIMFEffekt(cell, 0x0C, 64);
  EXPECT_EQ(int(cell.VolumeCommand), evcVolume);
  EXPECT_EQ(int(cell.Volume), 64);
  cell = EmptyPatternNote;
  song.KonvertiereIMFEffekt(cell, 0x0C, 65);
  // 65 is not lowered to 64; the command is ignored and the cell stays without a volume.
  EXPECT_EQ(int(cell.VolumeCommand), 0);
  // Panning with a volume command already set goes to the panning byte.
  cell = EffectCell(4, 0x11);
  cell.VolumeCommand = evcVolume;
  song.KonvertiereIMFEffekt(cell, 0x0A, 0x80);
  // The panning byte holds the full 0x80, whereas the volume column would have received 0x20.
  EXPECT_EQ(int(cell.Panning), 0x80);
  EXPECT_EQ(int(cell.VolumeCommand), evcVolume);
  // Two volume-slide columns: the first stays the effect, the second goes to the volume column.
  cell = EmptyPatternNote;
  // The order of the two calls matters: the first finds the effect field free and takes it, so
  // 0x20 is the effect, and 0x03 moves on as a slide down by 3.
  song.KonvertiereIMFEffekt(cell, 0x0D, 0x20);
  song.KonvertiereIMFEffekt(cell, 0x0D, 0x03);
  EXPECT_EQ(int(cell.Effect), 4);
  EXPECT_EQ(int(cell.EffectParameter), 0x20);
  EXPECT_EQ(int(cell.VolumeCommand), evcVolumeSlideDown);
  EXPECT_EQ(int(cell.Volume), 3);
  // Key off: an effect when the field is free, a note-off on a present note otherwise.
  cell = EmptyPatternNote;
  song.KonvertiereIMFEffekt(cell, 0x1A, 5);
  EXPECT_EQ(int(cell.Effect), 28);
  cell = EffectCell(4, 0x11);
  // The note has to be set first, since the key-off replaces a note that is present. 255 is the
  // same note-off value that note 97 gives in the MT2 test.
  cell.Note = 49;
  song.KonvertiereIMFEffekt(cell, 0x1A, 5);
  EXPECT_EQ(int(cell.Note), 255);
}

}  // namespace

}  // namespace engineTrackEffectsTestUnit
