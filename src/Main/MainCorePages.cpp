#include <array>
#include <string>

#include "Globals.h"
#include "MainCore.h"
#include "PageInfo.h"
#include "PageOrderEditor.h"

namespace MainCore {

namespace {

// Every page number of the program. Pages not built yet are empty stand-ins that show their
// title; each page replaces its row's null routines when it arrives.
constexpr std::array<TPageEntry, PageCount> Pages{{
    {"", nullptr, nullptr},  // 0: the empty page shown after a song was loaded
    {"Info Page", PageInfo::PageInfoHandleKeyPress, PageInfo::DrawPageInfo},
    {"Load Module", nullptr, nullptr},
    {"Save Module", nullptr, nullptr},
    {"Pattern Editor", nullptr, nullptr},
    {"Instrument List", nullptr, nullptr},
    {"Sample List", nullptr, nullptr},
    {"Message Editor", nullptr, nullptr},
    {"Help", nullptr, nullptr},
    {"MIDI Output Configuration", nullptr, nullptr},
    {"MIDI Screen", nullptr, nullptr},
    {"Order List and Channel Settings", PageOrderEditor::PageOrderEditorHandleKeyPress,
     PageOrderEditor::DrawPageOrderEditor},
    {"Palette", nullptr, nullptr},
    {"Settings", nullptr, nullptr},
    {"Song Variables", nullptr, nullptr},
    {"Load Sample", nullptr, nullptr},
    {"Load Instrument", nullptr, nullptr},
    {"About", nullptr, nullptr},
    {"Sample Editor", nullptr, nullptr},
    {"System Information", nullptr, nullptr},
    {"Modular Editor", nullptr, nullptr},
    {"Instrument Editor", nullptr, nullptr},
    {"Save Sample", nullptr, nullptr},
    {"Export Module", nullptr, nullptr},
    {"Save Instrument", nullptr, nullptr},
    {"MIDI Controller Automations", nullptr, nullptr},
    {"Plugin Editor", nullptr, nullptr},
    {"Extended OPL3 Instrument", nullptr, nullptr},
    {"LDS Instrument", nullptr, nullptr},
}};

constexpr const char* ProgramTitle = "KavoTracker v1.00.2026.09.16";
constexpr int32_t SongNameWidth = 25;
constexpr uint8_t RuleGlyph = Globals::TitleRuleGlyph;

// The page title in row 11 between two rules.
void DrawPageTitle(const std::string& Title) {
  const int32_t w = Globals::MainScreen.Width / GlobalData::FontWidth;
  const int32_t length = int32_t(Title.size());
  if (length == 0) {
    for (int32_t c = 1; c <= w - 2; ++c) Globals::DrawChar(RuleGlyph, c, 11, 1, 2);
    return;
  }
  const int32_t start = (w - length - 1) / 2;
  for (int32_t c = 1; c <= start - 2; ++c) Globals::DrawChar(RuleGlyph, c, 11, 1, 2);
  Globals::DrawChar(0, start - 1, 11, 1, 2);
  Globals::DrawText(Title, start, 11, 0, 2);
  Globals::DrawChar(0, start + length, 11, 1, 2);
  for (int32_t c = start + length + 1; c <= w - 2; ++c) Globals::DrawChar(RuleGlyph, c, 11, 1, 2);
}

}  // namespace

const TPageEntry* PageEntry(int32_t Page) {
  return Page >= 0 && Page < PageCount ? &Pages[size_t(Page)] : nullptr;
}

void DrawHeader() {
  Globals::DrawFillChars(0, 0, Globals::MasterColumns - 1, Globals::MasterRows - 1, 2);
  Globals::DrawTextMiddle(ProgramTitle, 1, 0, 2);
  Globals::DrawText("Song Name", 2, 3, 0, 2);
  std::string name = Globals::Track ? Globals::Track->Name : std::string();
  name.resize(SongNameWidth, ' ');
  Globals::DrawText(name, 12, 3, 5, 0);
}

void Draw() {
  Globals::CheckFlash();
  if (!Globals::DoRedraw) return;
  Globals::DoRedraw = false;
  const TPageEntry* page = PageEntry(Globals::CurrentPage);
  Globals::DrawScreenFrame([page] {
    DrawHeader();
    if (page != nullptr && page->DrawPage != nullptr) page->DrawPage();
    DrawPageTitle(page != nullptr ? page->Title : "");
    if (page != nullptr && page->DrawPage == nullptr && Globals::CurrentPage != 0)
      Globals::DrawTextMiddle("This page is not part of the program yet", 13, 3, 2);
    Globals::DrawFlash();
  });
  ++Globals::Frames;
}

}  // namespace MainCore
