// The LDS instrument page: its thumb bars writing the instrument's ten sixteenth-semitone values
// and twelve arpeggio places (typed as keys through the page), the page following the current
// instrument, an empty slot written to by nothing, and the page drawn by the CPU device into a PNG.

#include <gtest/gtest.h>

#include "../TestSupport/OPL3LoggedSong.h"
#include "Internal/Toolkit/CustomControls.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "FMInstrumentSong.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentLDS.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageInstrumentLDSTestUnit {

namespace {

using namespace PageInstrumentLDS;

// Gives the control the focus first, because PageInstrumentLDSHandleKeyPress receives only the
// key. The result tells whether the page took the key, not whether a value changed.
bool Press(TCustomControl* Control, uint32_t Sym) {
  Control->TakeFocus();
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  return PageInstrumentLDSHandleKeyPress(&k);
}

// Song fills slots 1 and 2 only, so slot 3 can serve as the empty one. Instrument 2 carries marker
// values (-40 and 7) that tell its display apart from that of instrument 1.
class PageInstrumentLDSTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = std::make_unique<kavotest::TFMInstrumentSong>(std::initializer_list<int32_t>{1, 2});
    LDSValue(Instrument(2), TOPL3LDS::Glide) = -40;
    LDSArpeggioTable(Instrument(2))[11] = 7;
    InitPageInstrumentLDS();
    ReinitPageInstrumentLDS();
    Watch(Globals::Track.get());
  }
  // Undoes SetUp in reverse: the watch ends and the page goes while the song still exists, and the
  // harness comes last.
  void TearDown() override {
    Watch(nullptr);
    DonePageInstrumentLDS();
    Song.reset();
    EditorHarness::TearDown();
  }
  static TEngineInstrument& Instrument(int32_t N = 1) { return kavotest::TFMInstrumentSong::Instrument(N); }
  std::unique_ptr<kavotest::TFMInstrumentSong> Song;
};

// The cases run one after another on the same instrument. A ksRight case therefore expects 1 only
// because no earlier case has moved that field from 0. FineTune spans 4608 steps: 2304 / 16 is 144
// semitones down, and one sixteenth less than that up.
TEST_F(PageInstrumentLDSTest, ThumbBarsWriteTheirFieldsAtTheirLimits) {
  TPageInstrumentLDSControls& c = PageInstrumentLDSControls;
  struct Case {
    TOPL3LDS Field;
    uint32_t Key;
    int32_t Expected;
  };
  const Case cases[] = {
      {TOPL3LDS::FineTune, CPAL::ksHome, -2304}, {TOPL3LDS::FineTune, CPAL::ksEnd, 2303},
      {TOPL3LDS::Glide, CPAL::ksHome, -128},     {TOPL3LDS::GlideSpeed, CPAL::ksEnd, 255},
      {TOPL3LDS::KeyOffTicks, CPAL::ksRight, 1}, {TOPL3LDS::ModTremolo, CPAL::ksEnd, 255},
      {TOPL3LDS::CarTremolo, CPAL::ksRight, 1},  {TOPL3LDS::TremoloWait, CPAL::ksEnd, 255},
      {TOPL3LDS::Vibrato, CPAL::ksRight, 1},     {TOPL3LDS::VibratoDelay, CPAL::ksEnd, 255},
      {TOPL3LDS::Arpeggio, CPAL::ksRight, 1},
  };
  // Values is indexed by the numeric value of the TOPL3LDS enumerator, so the order of the bars
  // has to follow the enumeration.
  for (const Case& k : cases) {
    EXPECT_TRUE(Press(c.Values[static_cast<size_t>(k.Field)], k.Key));
    EXPECT_EQ(LDSValue(Instrument(), k.Field), k.Expected) << static_cast<int>(k.Field);
  }
  // Past the end the thumb bar stays at its maximum.
  Press(c.Values[static_cast<size_t>(TOPL3LDS::FineTune)], CPAL::ksRight);
  EXPECT_EQ(LDSValue(Instrument(), TOPL3LDS::FineTune), 2303);

  // 128 lies inside the bar's range, where neither Home nor End leads, so Value is set directly
  // and OnChange runs the page's write. A number above 127 also shows that a place is stored
  // unsigned.
  c.Places[5]->TakeFocus();
  c.Places[5]->Value = 128;
  c.Places[5]->OnChange(c.Places[5]);
  Press(c.Places[11], CPAL::ksEnd);
  EXPECT_EQ(LDSArpeggioTable(Instrument())[5], 128);
  EXPECT_EQ(LDSArpeggioTable(Instrument())[11], 255);
  EXPECT_EQ(LDSArpeggioTable(Instrument())[0], 0);
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Instrument().OPL3TuningValues[10], 0) << "the pitch rate after the ten values is not the page's";
}

TEST_F(PageInstrumentLDSTest, ThePageFollowsTheCurrentInstrumentAndAnEmptySlotTakesNothing) {
  TPageInstrumentLDSControls& c = PageInstrumentLDSControls;
  // Moving EditorPosition alone does not refill the bars; the page picks up the new number in
  // ReinitPageInstrumentLDS.
  Globals::EditorPosition.Instrument = 2;
  ReinitPageInstrumentLDS();
  EXPECT_EQ(c.Values[static_cast<size_t>(TOPL3LDS::Glide)]->Value, -40);
  EXPECT_EQ(c.Places[11]->Value, 7);
  EXPECT_EQ(c.InstrumentCaption->Caption, "Instrument 02");

  Globals::EditorPosition.Instrument = 3;
  ReinitPageInstrumentLDS();
  EXPECT_EQ(c.InstrumentCaption->Caption, "Instrument 03");
  EXPECT_EQ(c.Values[static_cast<size_t>(TOPL3LDS::Glide)]->Value, -40) << "an empty slot keeps the values shown";
  // The bar still shows -40 from instrument 2, so this key has a value it could write. With slot 3
  // null, the change must neither mark the song as modified nor create an instrument there.
  Press(c.Values[static_cast<size_t>(TOPL3LDS::Glide)], CPAL::ksRight);
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_EQ(Globals::Track->Instruments[3], nullptr);
}

// ---- the edit reaches the chip

// The frequency word a note struck in sixteenth-semitone mode settles on (the last keyed one), with
// the fine tune set on the page beforehand (FineTune 0: no edit; the note keeps the AdLib
// table's word).
int32_t LDSKeyedWord(uint8_t Note, int32_t FineTune) {
  opl3fixture::TLoggedSong t(1);
  t.Song->PitchInSixteenths = true;
  opl3fixture::AddInstrument(*t.Song, 1, opl3fixture::TwoOpBytes).OPL3AdlibTuning = true;
  t.Song->Patterns[0]->SetzeNote(0, 0, opl3fixture::Note(Note, 1));
  // The page edits whatever Globals::Track holds, so the logged song has to stand there while the
  // page is open. The former track is parked in saved and put back before the function returns.
  std::unique_ptr<TEngineTrack> saved = std::move(Globals::Track);
  Globals::Track = std::move(t.Song);
  Globals::EditorPosition.Instrument = 1;
  InitPageInstrumentLDS();
  if (FineTune != 0) {
    TCustomThumbbar* bar = PageInstrumentLDSControls.Values[static_cast<size_t>(TOPL3LDS::FineTune)];
    bar->TakeFocus();
    bar->Value = FineTune;  // as a click on the bar sets it
    bar->OnChange(bar);
  }
  DonePageInstrumentLDS();
  // The song must be back in t before t.Play, which needs t.Song again.
  t.Song = std::move(Globals::Track);
  Globals::Track = std::move(saved);
  const auto words = opl3fixture::KeyedWords(t.Play(2), 1);
  // The last keyed word counts, since earlier ones may precede the settled pitch. -1 stands for no
  // keyed note at all.
  return words.empty() ? -1 : words.back().second;
}

// Sixteen steps are one semitone, so note 49 with 16 must equal note 50 with 0, and 49 with 32
// must equal 50 with 16, both being note 51. The comparison of 17 with 16 shows that a single
// sixteenth already changes the word.
TEST(PageInstrumentLDSSound, TheFineTuneCountsInSixteenthsOfASemitone) {
  const int32_t plain = LDSKeyedWord(49, 0), tuned = LDSKeyedWord(49, 16);
  EXPECT_EQ(tuned, LDSKeyedWord(50, 0)) << "a semitone up lands where the next note does";
  // LDSKeyedWord gives -1 when nothing was keyed, and two silent runs would compare equal. This
  // stops the test if the plain note was never heard.
  ASSERT_GT(plain, 0);
  EXPECT_NE(tuned, plain) << "the edited fine tune is heard";
  EXPECT_EQ(LDSKeyedWord(49, 32), LDSKeyedWord(50, 16)) << "sixteen sixteenths make a semitone";
  EXPECT_NE(LDSKeyedWord(49, 17), tuned);
}

class PageInstrumentLDSScreenTest : public kavotest::ToolkitScreen {
protected:
  // The Song member is built with the fixture object, before SetUp runs, so instrument 1 already
  // exists here. Its fields are filled before InitPageInstrumentLDS because no
  // ReinitPageInstrumentLDS follows.
  void SetUp() override {
    ToolkitScreen::SetUp();
    TEngineInstrument& in = kavotest::TFMInstrumentSong::Instrument(1);
    in.Name = "Bell";
    LDSValue(in, TOPL3LDS::FineTune) = -2304;
    LDSValue(in, TOPL3LDS::Vibrato) = 0x35;
    LDSArpeggioTable(in) = {0, 4, 7, 12, 128};
    InitPageInstrumentLDS();
  }
  void TearDown() override {
    DonePageInstrumentLDS();
    ToolkitScreen::TearDown();
  }
  kavotest::TFMInstrumentSong Song{1};
};

TEST_F(PageInstrumentLDSScreenTest, ThePageShowsBothGroupsAndTheTwelvePlaces) {
  // The background fill covers columns 0 to 79 and rows 0 to 49, and has to come before the page,
  // which draws over it.
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageInstrumentLDS();
  });
  const std::string path = kavotest::TestOutputPath("PageInstrumentLDS.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(Globals::ActivePage, "Instrument LOUDNESS");
  EXPECT_EQ(Text(62, 12, 13), "Instrument 01");
  EXPECT_EQ(Text(62, 13, 4), "Bell");
  EXPECT_EQ(Text(3, 17, 9), "Fine Tune");
  EXPECT_EQ(Text(36, 17, 5), "-2304");
  EXPECT_EQ(Text(42, 21, 12), "Tremolo Wait");
  EXPECT_EQ(Text(3, 24, 14), "Arpeggio Table");
  // Places are numbered from 0 in hexadecimal, so 0B is the last of the twelve.
  EXPECT_EQ(Text(42, 31, 8), "Place 0B");
  // Vibrato was stored as 0x35, shown in decimal as 53 and right-aligned in three cells.
  EXPECT_EQ(Text(75, 17, 3), " 53");
}

}  // namespace

}  // namespace PageInstrumentLDSTestUnit
