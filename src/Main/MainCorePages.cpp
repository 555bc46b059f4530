#include <array>
#include <string>

#include "Globals.h"
#include "MainCore.h"

namespace MainCore {

namespace {

// Every page number of the program: title, draw, key, mouse, init, done, refill and entry routines.
// Pages not built yet are empty stand-ins that show their title; each page fills its row when it
// arrives.
std::array<TPageEntry, PageCount> Pages{{
    {"", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 0: the empty page shown after a song was loaded
    {"Info Page", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Load Module", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Save Module", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Pattern Editor", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Instrument List", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Sample List", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Message Editor", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Help", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MIDI Output Configuration", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MIDI Screen", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Order List and Channel Settings", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Palette", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Settings", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Song Variables", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Load Sample", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Load Instrument", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"About", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Sample Editor", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"System Information", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Modular Editor", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Instrument Editor", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Save Sample", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Export Module", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Save Instrument", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MIDI Controller Automations", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Plugin Editor", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Extended OPL3 Instrument", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"LDS Instrument", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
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

std::span<TPageEntry> PageTable() { return Pages; }

void ShowPage(int32_t Page) {
  const TPageEntry* entry = PageEntry(Page);
  if (entry != nullptr && entry->ShowPage != nullptr) entry->ShowPage();
  else Globals::CurrentPage = Page;
  Globals::DoRedraw = true;
}

void InitPages() {
  for (const TPageEntry& page : Pages)
    if (page.InitPage != nullptr) page.InitPage();
}

void DonePages() {
  for (auto page = Pages.rbegin(); page != Pages.rend(); ++page)
    if (page->DonePage != nullptr) page->DonePage();
}

void DrawStandInTitle() {
  const TPageEntry* page = PageEntry(Globals::CurrentPage);
  DrawPageTitle(page != nullptr ? page->Title : "");
  if (page != nullptr && page->DrawPage == nullptr && Globals::CurrentPage != PageEmpty)
    Globals::DrawTextMiddle("This page is not part of the program yet", 13, 3, 2);
}

void DrawHeader() {
  Globals::DrawFillChars(0, 0, Globals::MasterColumns - 1, Globals::MasterRows - 1, 2);
  Globals::DrawTextMiddle(ProgramTitle, 1, 0, 2);
  Globals::DrawText("Song Name", 2, 3, 0, 2);
  std::string name = Globals::Track ? Globals::Track->Name : std::string();
  name.resize(SongNameWidth, ' ');
  Globals::DrawText(name, 12, 3, 5, 0);
}

}  // namespace MainCore
