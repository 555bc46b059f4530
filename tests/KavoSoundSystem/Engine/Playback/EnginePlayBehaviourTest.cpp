/*
 * Pins down the play behaviour record, the catalogue that numbers and names its flags, and the
 * sets that song types support and start with. The record is 1024 flags in 32-bit words plus seven
 * small value fields; the set operations act on the words alone, while the fields are reached by
 * index. The catalogue ties a flag's number to its name and description, and the per-type sets are
 * built from the same numbers. Many expected values are exact totals, so adding or dropping a flag
 * needs matching changes here.
 */
#include "Engine/Playback/EnginePlayBehaviour.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace enginePlayBehaviourTestUnit {

namespace {

// Lists the set flags in ascending order, so a failure shows flag numbers instead of bit words.
std::vector<int> FlagsOf(const TEnginePlayBehaviourSet& set) {
  std::vector<int> flags;
  for (int bit = 0; bit < PlayBehaviourFlagCount; ++bit)
    if (set.GetValue(static_cast<uint32_t>(bit))) flags.push_back(bit);
  return flags;
}

// Gives the seven fields in index order: pitch scale, round of three, Ixx, tick and Qxx counting,
// SC0 and SD0. The Fields column of the per-type table below relies on this order.
std::vector<uint8_t> FieldsOf(const TEnginePlayBehaviourSet& set) {
  std::vector<uint8_t> fields;
  for (int field = 0; field < PlayBehaviourFieldCount; ++field)
    fields.push_back(static_cast<uint8_t>(GetPlayBehaviourFieldValue(set, field)));
  return fields;
}

// Gives every field the same value, which lets a later check see whether any of them changed.
TEnginePlayBehaviourSet WithFields(uint8_t value) {
  TEnginePlayBehaviourSet set;
  for (int field = 0; field < PlayBehaviourFieldCount; ++field) SetPlayBehaviourFieldValue(set, field, value);
  return set;
}

}  // namespace

// --- The record ---------------------------------------------------------------------------------------

TEST(EnginePlayBehaviourSet, FlagNumbersMapToWordAndBit) {
  TEnginePlayBehaviourSet set;
  // 261 is 8 * 32 + 5, so it must land in bit 5 of word 8 and nowhere else.
  set.SetValue(261, true);
  for (size_t word = 0; word < set.Flags.size(); ++word)
    EXPECT_EQ(set.Flags[word], word == 8 ? 1u << 5 : 0u) << "word " << word;
  EXPECT_TRUE(set.GetPortaRestrikesWithoutNote());
  set.SetCompatiblePlay(true);
  EXPECT_EQ(set.Flags[0], 1u);
  // The last flag: 31 * 32 + 31, the top bit of the last word.
  set.SetValue(1023, true);
  EXPECT_EQ(set.Flags[31], 0x80000000u);
  set.SetValue(261, false);
  EXPECT_EQ(set.Flags[8], 0u);
  EXPECT_EQ(set.CountFlags(), 2);
}

TEST(EnginePlayBehaviourSet, WordOperationsLeaveTheFields) {
  TEnginePlayBehaviourSet inverted;
  inverted.Invert();
  EXPECT_EQ(inverted.CountFlags(), PlayBehaviourFlagCount);
  EXPECT_EQ(FieldsOf(inverted), std::vector<uint8_t>(7, 0));

  // The fields are 2 here and 1 in the set worked on, so an operation that also merged the fields
  // would not leave seven ones.
  TEnginePlayBehaviourSet other = WithFields(2);
  other.SetValue(3, true);
  other.SetValue(40, true);
  struct Case {
    const char* Name;
    void (TEnginePlayBehaviourSet::*Operation)(const TEnginePlayBehaviourSet&);
    std::vector<int> Expected;  // starting from flags 3 and 5
  };
  // With {3, 5} on the left and {3, 40} in other, flag 3 is in both, 5 on the left only and 40 on
  // the right only, so each operation has a different answer.
  const Case cases[] = {
      {"Combine", &TEnginePlayBehaviourSet::Combine, {3, 5, 40}},
      {"Remove", &TEnginePlayBehaviourSet::Remove, {5}},
      {"Intersect", &TEnginePlayBehaviourSet::Intersect, {3}},
      {"ExclusiveOr", &TEnginePlayBehaviourSet::ExclusiveOr, {5, 40}},
  };
  for (const Case& c : cases) {
    TEnginePlayBehaviourSet set = WithFields(1);
    set.SetValue(3, true);
    set.SetValue(5, true);
    (set.*c.Operation)(other);
    EXPECT_EQ(FlagsOf(set), c.Expected) << c.Name;
    EXPECT_EQ(FieldsOf(set), std::vector<uint8_t>(7, 1)) << c.Name;
  }
}

TEST(EnginePlayBehaviourSet, FieldRoutines) {
  struct NameCase {
    int Field;
    const char* Name;
    int Count;
  };
  // Round of three has a fourth value. A field number outside 0 to 6 gets a name made from the
  // number and a count of 3, not an error.
  const NameCase names[] = {
      {0, "Pitch scale", 3},    {1, "Round of three", 4}, {2, "Ixx counting", 3},   {3, "Tick counting", 3},
      {4, "Qxx counting", 3},   {5, "SC0 note cut", 3},   {6, "SD0 note delay", 3}, {7, "Field 7", 3},
      {-1, "Field -1", 3},      {9, "Field 9", 3},
  };
  for (const NameCase& c : names) {
    EXPECT_EQ(GetPlayBehaviourFieldName(c.Field), c.Name);
    EXPECT_EQ(GetPlayBehaviourFieldValueCount(c.Field), c.Count) << c.Field;
  }

  struct ValueCase {
    int Field, Value;
    const char* Name;
  };
  // A value without a name comes back as its plain number, as does value 0 of the unknown field 9.
  const ValueCase values[] = {
      {1, 3, "Impulse Tracker"},    {0, 2, "Amiga"},          {0, 3, "3"},
      {9, 0, "0"},                  {3, 0, "Off the whole song"}, {5, 1, "Cuts after the row"},
      {6, 2, "Never fires"},        {2, -1, "-1"},
  };
  for (const ValueCase& c : values)
    EXPECT_EQ(GetPlayBehaviourFieldValueName(c.Field, c.Value), c.Name) << c.Field << "/" << c.Value;

  TEnginePlayBehaviourSet set;
  // Only the low eight bits are kept: 258 - 256 = 2.
  SetPlayBehaviourFieldValue(set, 0, 258);
  EXPECT_EQ(set.PitchScale, 2);
  SetPlayBehaviourFieldValue(set, 6, 9);  // beyond the value count, stored as it is
  EXPECT_EQ(set.SD0NoteDelay, 9);
  // There is no field 7: writing to it must change nothing, and reading it gives 0.
  const TEnginePlayBehaviourSet before = set;
  SetPlayBehaviourFieldValue(set, 7, 1);
  EXPECT_EQ(set, before);
  EXPECT_EQ(GetPlayBehaviourFieldValue(set, 7), 0);
  EXPECT_EQ(GetPlayBehaviourFieldValue(set, 0), 2);
}

// --- The catalogue -------------------------------------------------------------------------------------

TEST(EnginePlayBehaviourCatalogue, NumberingAndCounts) {
  std::set<int> numbers;
  std::set<std::string> names;
  int honoured = 0, kept = 0, previous = -1;
  for (const TEnginePlayBehaviourFlagInfo& info : PlayBehaviourCatalogue) {
    // Strictly rising numbers keep the catalogue sorted and rule out two entries for the same
    // flag.
    EXPECT_GT(info.Bit, previous) << info.Name;
    previous = info.Bit;
    numbers.insert(info.Bit);
    names.insert(info.Name);
    // An entry without a description counts as not honoured; a flag kept over a change of song
    // type must have one.
    if (info.Description != nullptr) ++honoured;
    if (info.KeptOnTypeChange) {
      ++kept;
      EXPECT_NE(info.Description, nullptr) << info.Name << " is kept but nothing reads it";
    }
  }
  // Below 262, 14 numbers have no entry, which leaves 248 entries; the other 16 must then fill 262
  // to 277 without a gap.
  EXPECT_EQ(numbers.size(), 264u);
  EXPECT_EQ(names.size(), 264u);
  EXPECT_LE(*numbers.rbegin(), 277);
  EXPECT_EQ(honoured, 176);
  EXPECT_EQ(kept, 153);

  std::vector<int> unnamed;
  for (int bit = 0; bit < 262; ++bit)
    if (numbers.count(bit) == 0) unnamed.push_back(bit);
  EXPECT_EQ(unnamed, (std::vector<int>{13, 22, 51, 71, 73, 175, 176, 190, 191, 196, 197, 211, 212, 235}));

  // A constant's value is its bit position in the record, so a renumbered constant would point at
  // another flag without any compile error.
  EXPECT_EQ(pbfTempoClamp, 8);
  EXPECT_EQ(pbfTempoFromRowsPerBeat, 239);
  EXPECT_EQ(pbfPortaRestrikesWithoutNote, 261);
  EXPECT_EQ(pbfST2Tempo, 262);
  EXPECT_EQ(pbfST2PositionJumpAtPatternEnd, 263);
  EXPECT_EQ(pbfChipTimerTicks, 264);
  EXPECT_EQ(pbfReverseFromLoopEnd, 265);
  EXPECT_EQ(pbfChipAdditiveModulatorKeepsLevel, 266);
  EXPECT_EQ(pbfKeyOffCutsWithoutFadeOut, 267);
  EXPECT_EQ(pbfSamplePanningForTheNoteOnly, 268);
  EXPECT_EQ(pbfFT2PingPongTurn, 269);
  EXPECT_EQ(pbfITPortaInstrumentNewNoteAction, 270);
  EXPECT_EQ(pbfITNoteTakesInstrumentPanning, 271);
  EXPECT_EQ(pbfITNoteFrequencies, 272);
  EXPECT_EQ(pbfChipNoteKeysOnlyWithInstrument, 273);
  EXPECT_EQ(pbfChipKeysAtTickEnd, 274);
  EXPECT_EQ(pbfEnvelopeOffHolds, 275);
  EXPECT_EQ(pbfFT2KeyOffFadesOut, 276);
}

TEST(EnginePlayBehaviourCatalogue, Names) {
  struct Case {
    int Bit;
    const char* Name;
  };
  // The generic form is returned for numbers outside the catalogue, such as 13, 278 or -4, but
  // also for 0 and 261, which are listed yet not implemented.
  const Case cases[] = {
      {8, "Tempo is held inside the Impulse Tracker range"},
      {259, "Sxf sets the running macro rather than the funk repeat"},
      {239, "Tick is reckoned out of the rows per beat"},
      {0, "Behaviour 0"},
      {13, "Behaviour 13"},
      {261, "Behaviour 261"},
      {262, "Axx sets speed and fine tempo the Scream Tracker 2 way"},
      {263, "Bxx waits for the end of the pattern or a Cxx"},
      {264, "Ticks last the chip song's timer period, not whole samples"},
      {265, "Playing backwards starts a looped voice at its loop end and goes round the loop"},
      {266, "Modulator of an additive voice keeps its own level"},
      {267, "Note off cuts an instrument with neither loudness envelope nor fadeout"},
      {268, "Panning of a sample is laid on its note, not on the track"},
      {269, "Ping-pong loop turns on its end, a round of twice its length"},
      {270, "Tone portamento with another instrument takes its new-note action"},
      {271, "Note without instrument number takes its instrument's panning again"},
      {272, "Notes sound at Impulse Tracker's frequencies, not at Scream Tracker's periods"},
      {273, "Note without instrument number changes the pitch, the key stays as it is"},
      {274, "Voices struck or slid on a tick are keyed and pitched at its end, one by one"},
      {275, "Envelope switched off by a command holds its value rather than dropping out"},
      {276, "Note off starts the fadeout under a loudness envelope without a loop too"},
      {277, "Slides and vibrato move the frequency by fixed steps a tick"},
      {278, "Behaviour 278"},
      {-4, "Behaviour -4"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPlayBehaviourName(c.Bit), c.Name);
}

TEST(EnginePlayBehaviourCatalogue, Implemented) {
  const TEnginePlayBehaviourSet implemented = GetPlayBehaviourImplemented();
  EXPECT_EQ(implemented.CountFlags(), 176);
  EXPECT_TRUE(implemented.GetTempoClamp());
  EXPECT_TRUE(implemented.GetITSetActiveMacro());
  EXPECT_TRUE(implemented.GetST2Tempo());
  EXPECT_TRUE(implemented.GetST2PositionJumpAtPatternEnd());
  EXPECT_TRUE(implemented.GetChipTimerTicks());
  EXPECT_TRUE(implemented.GetChipAdditiveModulatorKeepsLevel());
  EXPECT_TRUE(implemented.GetKeyOffCutsWithoutFadeOut());
  EXPECT_TRUE(implemented.GetSamplePanningForTheNoteOnly());
  EXPECT_TRUE(implemented.GetFT2PingPongTurn());
  EXPECT_TRUE(implemented.GetITPortaInstrumentNewNoteAction());
  EXPECT_TRUE(implemented.GetITNoteTakesInstrumentPanning());
  EXPECT_TRUE(implemented.GetITNoteFrequencies());
  EXPECT_TRUE(implemented.GetChipNoteKeysOnlyWithInstrument());
  EXPECT_TRUE(implemented.GetChipKeysAtTickEnd());
  EXPECT_TRUE(implemented.GetEnvelopeOffHolds());
  EXPECT_TRUE(implemented.GetFT2KeyOffFadesOut());
  // These numbers all have catalogue entries, so being listed is not enough to be in the
  // implemented set.
  for (int bit : {0, 1, 2, 3, 4, 5, 6, 7, 260, 261}) EXPECT_FALSE(implemented.GetValue(bit)) << bit;
  EXPECT_EQ(FieldsOf(implemented), std::vector<uint8_t>(7, 0));
}

// --- Per-type sets -------------------------------------------------------------------------------------

TEST(EnginePlayBehaviourTypes, CountsAndFieldsPerType) {
  // Supported and Default are numbers of set flags, and Fields belongs to the default set; the
  // fields of a supported set are expected to be 0 for every type listed.
  struct Case {
    TEngineTrackType Type;
    int Supported;
    int Default;
    std::vector<uint8_t> Fields;
  };
  const std::vector<uint8_t> none(7, 0);
  const std::vector<uint8_t> amiga{2, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> onRow{2, 0, 0, 1, 0, 0, 0};  // ticks counted on the row: a pattern delay strikes once
  // The 3 is the Impulse Tracker value of the round of three. The native type and ettZMM start
  // from these fields, while ettIT also sets the last two to 1.
  const std::vector<uint8_t> impulse{0, 3, 1, 1, 1, 0, 0};
  // A default can hold more flags than the supported set: ettIT starts with 124 against 120
  // supported, so the default must not be taken for a subset.
  const Case cases[] = {
      {ettNone, 4, 3, none},
      {ettMOD, 16, 11, onRow},
      {ettS3M, 42, 39, {0, 2, 0, 1, 0, 2, 2}},
      {ettXM, 77, 73, {1, 1, 2, 2, 2, 0, 0}},  // the split of F at 32 is not FT2's
      {ettIT, 120, 124, {0, 3, 1, 1, 1, 1, 1}},
      {ettMT2, 77, 23, {1, 0, 0, 0, 0, 0, 0}},
      {ettQXT, 1015, 76, impulse},
      {ettZMM, 120, 24, impulse},
      {ettMTM, 5, 5, onRow},
      {ettDMF, 5, 4, none},
      {ettMED, 6, 6, amiga},
      {ettSTM, 11, 10, none},
      {ettAMF, 5, 4, none},
      {ett669, 5, 4, amiga},  // a PC format: its notes sound at the base frequency, not the Amiga clock, and
                              // its slides move the frequency
      {ettOKT, 4, 4, amiga},
      {ettMDL, 4, 4, none},
      {ettULT, 4, 3, none},
      {ettWAV, 4, 3, none},
      {ettFAR, 4, 3, none},
      {ettPTM, 4, 3, none},
      {ettAMS, 4, 3, none},
      {ettDBM, 4, 3, none},
      {ettPSM, 4, 3, none},
      {ettAMF0, 4, 4, amiga},
  };
  for (const Case& c : cases) {
    const TEnginePlayBehaviourSet supported = GetPlayBehaviourSupported(c.Type);
    const TEnginePlayBehaviourSet defaults = GetPlayBehaviourDefault(c.Type);
    EXPECT_EQ(supported.CountFlags(), c.Supported) << "type " << int(c.Type);
    EXPECT_EQ(FieldsOf(supported), none) << "type " << int(c.Type);
    EXPECT_EQ(defaults.CountFlags(), c.Default) << "type " << int(c.Type);
    EXPECT_EQ(FieldsOf(defaults), c.Fields) << "type " << int(c.Type);
  }
}

TEST(EnginePlayBehaviourTypes, SharedAndSpecialSets) {
  // Types that share a supported set can still start differently: ettZMM has 24 default flags and
  // ettIT 124, ettMT2 has 23 and ettXM 73.
  EXPECT_EQ(GetPlayBehaviourSupported(ettZMM), GetPlayBehaviourSupported(ettIT));
  EXPECT_EQ(GetPlayBehaviourSupported(ettMT2), GetPlayBehaviourSupported(ettXM));
  EXPECT_EQ(GetPlayBehaviourSupported(ettDMF), GetPlayBehaviourSupported(ettMTM));
  EXPECT_EQ(GetPlayBehaviourSupported(ettWAV), GetPlayBehaviourSupported(ettNone));

  // The native type supports every number but nine, the unnamed ones included.
  const TEnginePlayBehaviourSet native = GetPlayBehaviourSupported(ettQXT);
  // 1024 flags less nine give the 1015 of the table.
  EXPECT_TRUE(native.GetValue(13));
  EXPECT_TRUE(native.GetValue(1023));
  EXPECT_FALSE(native.GetCompatiblePlay());
  EXPECT_FALSE(native.GetLegacyPluginNNABehaviour());

  EXPECT_EQ(FlagsOf(GetPlayBehaviourDefault(ettNone)),
            (std::vector<int>{pbfPeriodsAreHertz, pbfTempoClamp, pbfPatternLoopWaitsForOtherChannels}));
  // The three base flags plus the clock make the four counted for ettMDL and ettOKT; the two
  // defaults differ only in pitch scale, 0 against 2.
  const std::vector<int> withClock{pbfPeriodsAreHertz, pbfTempoClamp, pbfPatternLoopWaitsForOtherChannels,
                                   pbfAmigaFrequencyClock};
  EXPECT_EQ(FlagsOf(GetPlayBehaviourDefault(ettMDL)), withClock);
  EXPECT_EQ(FlagsOf(GetPlayBehaviourDefault(ettOKT)), withClock);
  EXPECT_EQ(GetPlayBehaviourDefault(ettMDL).PitchScale, 0);
  EXPECT_EQ(GetPlayBehaviourDefault(ettOKT).PitchScale, 2);

  // Flags a song always takes from its type's default, outside the supported set.
  const TEnginePlayBehaviourSet mod = GetPlayBehaviourDefault(ettMOD);
  const TEnginePlayBehaviourSet modSupported = GetPlayBehaviourSupported(ettMOD);
  EXPECT_TRUE(mod.GetAmigaFrequencyClock());
  EXPECT_TRUE(mod.GetMODInvertLoop());
  // With these two outside, at most nine of the 11 default flags of ettMOD lie in its supported
  // set.
  EXPECT_FALSE(modSupported.GetAmigaFrequencyClock());
  EXPECT_FALSE(modSupported.GetMODInvertLoop());

  const TEnginePlayBehaviourSet s3m = GetPlayBehaviourDefault(ettS3M);
  // The totals in the table would not notice one flag swapped for another, so some flags are
  // checked by name.
  EXPECT_TRUE(s3m.GetChipIsPlayed());
  EXPECT_FALSE(s3m.GetPanOverride());
  EXPECT_FALSE(GetPlayBehaviourDefault(ettIT).GetITPortaKeepsNoteMapSample());
  EXPECT_TRUE(GetPlayBehaviourDefault(ettXM).GetFT2ZeroEnvelopeLoopNeedsLastNode());

  // An out-of-range type value answers like the base types.
  EXPECT_EQ(GetPlayBehaviourDefault(static_cast<TEngineTrackType>(200)), GetPlayBehaviourDefault(ettNone));
}

}  // namespace enginePlayBehaviourTestUnit
