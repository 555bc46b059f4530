// The help page: the pattern editor's help for every module type and effect notation, the fixed
// sections and the global keys, the rule that decides when the text is built again, the layout
// on the text screen, the way back to the page the help is about, and the page drawn into a PNG.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EditorHarness.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageHelp.h"
#include "Pages/PagePatternEditor.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageHelpTestUnit {

namespace {

std::vector<std::string> HelpLines(const std::string& Content) {
  std::vector<std::string> lines;
  std::stringstream in(Content);
  for (std::string line; std::getline(in, line, '\r');) lines.push_back(line);
  return lines;
}

// The lines one builder appends.
template <typename Builder>
std::vector<std::string> SectionOf(Builder Build) {
  PageHelp::PageHelpClear();
  Build();
  std::vector<std::string> lines = HelpLines(PageHelp::HelpContent.Content);
  lines.erase(lines.begin());  // the empty first line of every text
  return lines;
}

bool Contains(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

bool AnyStartsWith(const std::vector<std::string>& Lines, const std::string& Start) {
  return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& l) { return l.rfind(Start, 0) == 0; });
}

TEST(PageHelpText, ThePatternEditorSectionHasItsLineCountForEveryTypeAndNotation) {
  // Rows: module type 0 (ettNone), 1 MOD, 2 S3M, 3 XM, 4 IT, 5 MT2, 6 QXT, 8 (ettMTM, like 0);
  // columns: notation MOD/XM, S3M/IT, QXT Compact, QXT.
  const struct {
    int32_t Type;
    int32_t Lines[4];
  } rows[] = {{0, {306, 316, 506, 520}}, {1, {309, 317, 506, 520}}, {2, {360, 317, 506, 520}},
              {3, {371, 373, 516, 530}}, {4, {370, 388, 515, 529}}, {5, {373, 389, 518, 532}},
              {6, {377, 395, 522, 602}}, {8, {306, 316, 506, 520}}};
  for (const auto& row : rows)
    for (int32_t notation = 0; notation < 4; ++notation)
      EXPECT_EQ(SectionOf([&] { PageHelp::PageHelpAddPatternEditor(row.Type, TEngineEffectLetterSet(notation)); }).size(),
                size_t(row.Lines[notation]))
          << "type " << row.Type << ", notation " << notation;
}

TEST(PageHelpText, TheEffectSummaryFollowsTypeAndNotation) {
  // A native song in the compact notation: volume column letters, the note on the FM commands.
  std::vector<std::string> lines = SectionOf([] { PageHelp::PageHelpAddPatternEditor(6, eelsQXTCompact); });
  EXPECT_TRUE(Contains(lines, "|   Axx Set volume (0->40h)"));
  EXPECT_TRUE(Contains(lines, "|   Mxx Pitch slide up by x"));
  EXPECT_FALSE(AnyStartsWith(lines, "|   20xx"));
  EXPECT_TRUE(AnyStartsWith(lines, "|   0Fxx Sample offset xx00h"));
  EXPECT_TRUE(AnyStartsWith(lines, "#   0J0x Set filter")) << "the second colour";
  // The same song in the QXT notation: two digits, the song and FM commands, six-digit effects.
  lines = SectionOf([] { PageHelp::PageHelpAddPatternEditor(6, eelsQXT); });
  EXPECT_TRUE(Contains(lines, "|   01xx Set volume (0->40h)"));
  EXPECT_TRUE(Contains(lines, "|   0Dxx Pitch slide up by x"));
  EXPECT_TRUE(AnyStartsWith(lines, "|   20xx Set the speed"));
  EXPECT_TRUE(AnyStartsWith(lines, "|   0Fzyxx Sample offset zyxx00h"));
  EXPECT_TRUE(AnyStartsWith(lines, "|   0A00xy Arpeggio")) << "\"00\" before the two of the compact form";
  EXPECT_TRUE(AnyStartsWith(lines, "|   12xxyz Set BPM xx"));
  EXPECT_TRUE(AnyStartsWith(lines, "#   0V00xx Callback") || AnyStartsWith(lines, "#   0Vxxxx Callback"));

  // An S3M song: the extended block of the letter notation, only "Set volume" in the volume column.
  lines = SectionOf([] { PageHelp::PageHelpAddPatternEditor(2, eelsMODXM); });
  EXPECT_TRUE(AnyStartsWith(lines, "|   Gxx "));
  EXPECT_TRUE(AnyStartsWith(lines, "|   Zxx "));
  EXPECT_FALSE(AnyStartsWith(lines, "|   Bxx Set panning slide"));
  lines = SectionOf([] { PageHelp::PageHelpAddPatternEditor(2, eelsS3MIT); });
  for (const char* absent : {"|   Mxx", "|   N0x", "|   P0x", "|   W0x", "|   S5x", "|   S6x", "|   S7C", "|   S98",
                             "|   SFx", "|   T0x", "|   T1x", "|   Yxy", "|   5xx"})
    EXPECT_FALSE(AnyStartsWith(lines, absent)) << absent;
  // MOD and XM in the MOD/XM notation.
  lines = SectionOf([] { PageHelp::PageHelpAddPatternEditor(1, eelsMODXM); });
  EXPECT_TRUE(Contains(lines, "|   EFx Invert loop"));
  EXPECT_TRUE(Contains(lines, "|   8xx Set panning position (0->80h)"));
  for (const int32_t type : {3, 5}) {
    lines = SectionOf([type] { PageHelp::PageHelpAddPatternEditor(type, eelsMODXM); });
    EXPECT_TRUE(Contains(lines, "|   Fxx 0-20h=Set speed / 21h-FFh=Set tempo")) << type;
  }
  // A type above 6 and type 0: "Set volume" alone, no line that needs a type from 1 to 6.
  lines = SectionOf([] { PageHelp::PageHelpAddPatternEditor(9, eelsMODXM); });
  EXPECT_FALSE(AnyStartsWith(lines, "|   8xx"));
  EXPECT_FALSE(AnyStartsWith(lines, "|   EFx"));
  EXPECT_FALSE(AnyStartsWith(lines, "|   Bxx Set panning"));
}

TEST(PageHelpText, FixedSectionsKeepTheirFramesAndLineCounts) {
  const std::vector<std::string> global = SectionOf(PageHelp::PageHelpAddGlobalKeys);
  EXPECT_EQ(global.size(), 99u);
  EXPECT_EQ(global[0], "| Global Keys.");
  EXPECT_TRUE(Contains(global, "|   F1                Help (Context sensitive!)")) << "description column 22";
  EXPECT_TRUE(Contains(global, "| 2*F3" + std::string(16, ' ') + "Sample list, second page (tuning, jump points, load,"))
      << "\"2*\" takes two of the three blanks";
  const struct {
    void (*Build)();
    size_t Lines;
  } sections[] = {{PageHelp::PageHelpAddInfoPage, 23},      {PageHelp::PageHelpAddInstrumentList, 89},
                  {PageHelp::PageHelpAddSampleList, 52},    {PageHelp::PageHelpAddMessageEditor, 10},
                  {PageHelp::PageHelpAddOrderList, 79},     {PageHelp::PageHelpAddSampleEditor, 50},
                  {PageHelp::PageHelpAddMIDIControllerAutomations, 23}, {PageHelp::PageHelpAddPluginEditor, 36},
                  {PageHelp::PageHelpAddDrumPatternEditor, 97}, {PageHelp::PageHelpAddInstrumentLDS, 53},
                  {PageHelp::PageHelpAddInstrumentExtendedOPL3, 111}, {PageHelp::PageHelpAddVariables, 359},
                  {PageHelp::PageHelpAddModularEditor, 173}};
  for (const auto& section : sections) EXPECT_EQ(SectionOf(section.Build).size(), section.Lines);
  const std::vector<std::string> palette = SectionOf(PageHelp::PageHelpAddPalette);
  ASSERT_EQ(palette.size(), 56u);
  const std::string indent = "|" + std::string(22, ' ');
  EXPECT_EQ(palette[0], indent + "\x8B" + std::string(25, '\x86') + "\x8A");
  EXPECT_EQ(palette[1], indent + "\x84  Palette Configuration  \x91");
  EXPECT_EQ(palette[2], indent + "\x89" + std::string(25, '\x8F') + "\x96");
  EXPECT_TRUE(Contains(palette, "|   Ctrl-Shift-I    Turn every colour of the palette around (a dark"));
}

// The two longest sections whole: their titles, headings and keys at their description columns
// (20 and 17; a key of two words standing on two lines), in their order, from the first line of
// the song's variables to the last of the FM chip's switches.
TEST(PageHelpText, TheSongVariablesAndTheModularEditorAreWhole) {
  // The first of Wanted that no line begins with, in order after the line of the one before.
  const auto inOrder = [](const std::vector<std::string>& Lines, const std::vector<std::string>& Wanted) {
    size_t at = 0;
    for (const std::string& line : Lines)
      if (at < Wanted.size() && line.rfind(Wanted[at], 0) == 0) ++at;
    return at == Wanted.size() ? std::string() : Wanted[at];
  };
  const std::vector<std::string> variables = SectionOf(PageHelp::PageHelpAddVariables);
  ASSERT_EQ(variables.size(), 359u);
  EXPECT_EQ(variables[1], "|" + std::string(29, ' ') + "\x84  Song Variables  \x91");
  EXPECT_EQ(inOrder(variables, {"| The second page.",
                                "|   Tempo Limits    Between which two values",
                                "|   Plugin          Where plug-ins are looked for",
                                "|   Directories     line for each",
                                "|     /home/me/.vst3;/usr/lib/vst3",
                                "|     C:\\Program Files\\Common Files\\VST3;D:\\Plugins\\VST3",
                                "|     /Users/me/Library/Audio/Plug-Ins/VST3",
                                "|   FM Chip         The settings of the FM chip",
                                "|   FM Depths and   The three settings",
                                "|   Rhythm          ",
                                "|   FM Chip,        The switches",
                                "|   continued       "}),
            "");
  // The words of a section as one text, its lines joined.
  const auto words = [](const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) {
      const size_t first = line.find_first_not_of(' ', 1);
      if (first != std::string::npos) text += line.substr(first) + " ";
    }
    return text;
  };
  const std::string variablesText = words(variables);
  for (const char* fact : {"\"pluginscan.dat\"", "Beni Tracker", "Faust Music Creator", "690 becomes 346",
                           "each of its twelve notes within a cent and a half", "Reality Adlib Tracker 2.1",
                           "LOUDNESS Sound System", "Three of thirty HSC songs sound only by this"})
    EXPECT_NE(variablesText.find(fact), std::string::npos) << fact;
  EXPECT_TRUE(variablesText.ends_with("the first box is full at forty of the fifty rows. "));

  const std::vector<std::string> modular = SectionOf(PageHelp::PageHelpAddModularEditor);
  ASSERT_EQ(modular.size(), 173u);
  EXPECT_EQ(modular[1], "|" + std::string(29, ' ') + "\x84  Modular Editor  \x91");
  EXPECT_EQ(inOrder(modular, {"| Modular Editor Keys.",
                              "|   Backspace    Open the menu",
                              "|   E            New effect operator",
                              "|   C            New channel operator",
                              "|   D            New drum channel operator",
                              "|   V            New FM voice operator",
                              "|   M            New MIDI out device operator",
                              "|   P            New amplifier operator",
                              "|   Enter        Edit the chosen operator",
                              "|   O            Open the chosen operator",
                              "|   S            Settings of the plug-in",
                              "|   Double click Opens an operator as O does",
                              "|   Del          Delete the selected operator",
                              "| The commands of the FM chip, in the codes of the two native notations.",
                              "|  60 and 61.", "|  62.", "|  63.", "|  64.", "|  65.", "|  66.", "|  67.",
                              "|  The row's tick."}),
            "");
  const std::string modularText = words(modular);
  for (const char* fact : {"fourteen of them, from the bit crusher to the reverb", "FM Voice in the channel settings on F11",
                           "62 with the parameter 0107 gives the modulator a multiplier of seven",
                           "4.8 decibels and fourteen cents"})
    EXPECT_NE(modularText.find(fact), std::string::npos) << fact;
  EXPECT_TRUE(modularText.ends_with("cannot be written in the compact notation at all. "));
}

TEST(PageHelpText, EveryLineFitsTheViewerOfTheStandardScreen) {
  // The viewer of the 80 x 50 screen shows 76 characters; the first character is not drawn.
  std::vector<std::vector<std::string>> texts{
      SectionOf(PageHelp::PageHelpAddGlobalKeys),        SectionOf(PageHelp::PageHelpAddInfoPage),
      SectionOf(PageHelp::PageHelpAddInstrumentList),    SectionOf(PageHelp::PageHelpAddSampleList),
      SectionOf(PageHelp::PageHelpAddMessageEditor),     SectionOf(PageHelp::PageHelpAddOrderList),
      SectionOf(PageHelp::PageHelpAddSampleEditor),      SectionOf(PageHelp::PageHelpAddMIDIControllerAutomations),
      SectionOf(PageHelp::PageHelpAddPluginEditor),      SectionOf(PageHelp::PageHelpAddPalette),
      SectionOf(PageHelp::PageHelpAddDrumPatternEditor), SectionOf(PageHelp::PageHelpAddInstrumentLDS),
      SectionOf(PageHelp::PageHelpAddInstrumentExtendedOPL3), SectionOf(PageHelp::PageHelpAddModularEditor),
      SectionOf(PageHelp::PageHelpAddVariables)};
  for (int32_t type = 0; type <= 6; ++type)
    for (int32_t notation = 0; notation < 4; ++notation)
      texts.push_back(SectionOf([&] { PageHelp::PageHelpAddPatternEditor(type, TEngineEffectLetterSet(notation)); }));
  for (const std::vector<std::string>& text : texts)
    for (const std::string& line : text) {
      EXPECT_LE(line.size(), 77u) << line;
      ASSERT_FALSE(line.empty());
      EXPECT_NE(std::string("|#%").find(line[0]), std::string::npos) << line;
    }
}

// The page with its controls over a song; the help page and drum mode globals are put back.
class PageHelpScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
    SavedHelpPage = Globals::HelpPage;
    SavedPage = Globals::CurrentPage;
    PageHelp::InitPageHelp();
  }
  void TearDown() override {
    PageHelp::DonePageHelp();
    PagePatternEditor::PagePatternEditorDrumMode = false;
    Globals::HelpPage = SavedHelpPage;
    Globals::CurrentPage = SavedPage;
    Globals::Track = std::move(SavedTrack);
    ToolkitScreen::TearDown();
  }
  void Draw() {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      PageHelp::DrawPageHelp();
    });
  }
  // Without the empty line the text ends with.
  static size_t ShownLines() { return HelpLines(PageHelp::PageHelpFixedMemo->Text).size() - 1; }

  std::unique_ptr<TEngineTrack> SavedTrack;
  int32_t SavedHelpPage = -1, SavedPage = 0;
};

TEST_F(PageHelpScreenTest, TheTextFollowsThePageAndIsBuiltAgainOnlyWhenNeeded) {
  Globals::Track->TrackType = ettS3M;
  Globals::Track->EffectLetterSet = eelsMODXM;
  Globals::HelpPage = pnPatternEditor;
  PageHelp::ShowPageHelp();
  Draw();
  // One empty line, the section, the splitter, the 99 lines of the global keys, one more line end.
  EXPECT_EQ(ShownLines(), 1u + 360u + 3u + 99u);
  EXPECT_EQ(Globals::ActivePage, "Help (F1)");
  EXPECT_EQ(Globals::HelpPage, pnPatternEditor) << "the help page keeps the page it is about";

  // Scrolled, then drawn again for the same page and song: the text and its place stay.
  PageHelp::PageHelpFixedMemo->ScrollY = 40;
  Draw();
  EXPECT_EQ(PageHelp::PageHelpFixedMemo->ScrollY, 40);
  // Another module type: built again, from the top.
  Globals::Track->TrackType = ettXM;
  Draw();
  EXPECT_EQ(ShownLines(), 1u + 371u + 3u + 99u);
  EXPECT_EQ(PageHelp::PageHelpFixedMemo->ScrollY, 0);
  // The notation is not compared: only a forced rebuild shows it.
  Globals::Track->EffectLetterSet = eelsS3MIT;
  Draw();
  EXPECT_EQ(ShownLines(), 1u + 371u + 3u + 99u);
  PageHelp::LastHelpPage = -1;
  Draw();
  EXPECT_EQ(ShownLines(), 1u + 373u + 3u + 99u);
  // The drum mode of the F2 page shows the drum pattern editor's help, and back.
  PagePatternEditor::PagePatternEditorDrumMode = true;
  Draw();
  EXPECT_EQ(ShownLines(), 1u + 97u + 3u + 99u);
  PagePatternEditor::PagePatternEditorDrumMode = false;
  Draw();
  EXPECT_EQ(ShownLines(), 1u + 373u + 3u + 99u);
  // Pages without a section: the global keys alone.
  for (const int32_t page : {int32_t(pnMIDIScreen), int32_t(pnSettings), -1, PageCount}) {
    Globals::HelpPage = page;
    Draw();
    EXPECT_EQ(ShownLines(), 1u + 99u) << page;
  }
  Globals::HelpPage = pnPalette;
  Draw();
  EXPECT_EQ(ShownLines(), 1u + 56u + 3u + 99u);
}

TEST_F(PageHelpScreenTest, DoneLeadsBackToThePageTheHelpIsAbout) {
  // Opened before any page was drawn: Done and Return stay.
  Globals::HelpPage = -1;
  PageHelp::ShowPageHelp();
  Draw();
  PageHelp::PageHelpDoneProc(PageHelp::PageHelpDoneButton);
  EXPECT_EQ(Globals::CurrentPage, pnHelp);

  Globals::HelpPage = pnPalette;
  Draw();
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = CPAL::ksReturn;
  EXPECT_TRUE(PageHelp::PageHelpHandleKeyPress(&key)) << "Return on the memo";
  EXPECT_EQ(Globals::CurrentPage, pnPalette);

  PageHelp::ShowPageHelp();
  Draw();
  key.Sym = CPAL::ksTab;
  PageHelp::PageHelpHandleKeyPress(&key);
  EXPECT_EQ(PageHelp::PageHelpControlList->FocusedControl, PageHelp::PageHelpDoneButton);
  PageHelp::PageHelpDoneProc(PageHelp::PageHelpBox);
  EXPECT_EQ(Globals::CurrentPage, pnHelp) << "only the button and the memo lead back";
  PageHelp::PageHelpDoneProc(PageHelp::PageHelpDoneButton);
  EXPECT_EQ(Globals::CurrentPage, pnPalette);
}

TEST_F(PageHelpScreenTest, ThePageDrawsTheBoxTheTextAndTheButton) {
  Globals::Track->TrackType = ettQXT;
  Globals::Track->EffectLetterSet = eelsQXT;
  Globals::HelpPage = pnPatternEditor;
  PageHelp::ShowPageHelp();
  Draw();
  const std::string path = kavotest::TestOutputPath("PageHelp.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(PageHelp::PageHelpBox->Y, 12);
  EXPECT_EQ(PageHelp::PageHelpBox->Height, 34) << "rows 12 to 45";
  EXPECT_EQ(PageHelp::PageHelpFixedMemo->Width, 76);
  EXPECT_EQ(PageHelp::PageHelpFixedMemo->Height, 32);
  EXPECT_EQ(PageHelp::PageHelpDoneButton->X, 34);
  EXPECT_EQ(PageHelp::PageHelpDoneButton->Y, 46);
  EXPECT_EQ(Text(35, 15, 12), "Pattern Edit") << "the title inside its frame";
  EXPECT_EQ(Cell(4, 18).Fg, 6) << "ordinary lines in colour 6 while the memo has the focus";

  // Further down, the global keys of the same text.
  PageHelp::PageHelpFixedMemo->ScrollY = 1 + 602 + 3;
  Draw();
  EXPECT_EQ(Text(3, 13, 12), "Global Keys.");
  const std::string keysPath = kavotest::TestOutputPath("PageHelpGlobalKeys.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(keysPath, Picture)) << keysPath;
}

}  // namespace

}  // namespace PageHelpTestUnit
