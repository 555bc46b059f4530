/*
 * Keeps the table that ties a page number to the routines of that page, and the functions that
 * pass control through it. A row's position is its page number, so the rows and the page numbers
 * must stay in the same order. InitPages runs the init hooks in table order and DonePages the done
 * hooks in reverse; in between, EnterPage and ShowPage change the page and ask for a redraw. A
 * null hook means the page has nothing of its own to do at that point, and the functions here test
 * for it before they call. The table is one changeable static array, so a row changed through
 * PageTable is changed for all of them.
 */
#include <array>
#include <string>

#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PageAbout.h"
#include "Pages/PageEmpty.h"
#include "Pages/PageExportModule.h"
#include "Pages/PageHelp.h"
#include "Pages/PageInfo.h"
#include "Pages/PageInstrumentExtendedOPL3.h"
#include "Pages/PageInstrumentEditor.h"
#include "Pages/PageInstrumentLDS.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageInstrumentListOPL3.h"
#include "Pages/PageLoadInstrument.h"
#include "Pages/PageLoadSample.h"
#include "Pages/PageLoadSaveModule.h"
#include "Pages/PageMIDIControllerAutomations.h"
#include "Pages/PageMIDIOutputConfiguration.h"
#include "Pages/PageMIDIScreen.h"
#include "Pages/PageMessageEditor.h"
#include "Pages/PageModularEditor.h"
#include "Pages/PageSampleEditor.h"
#include "Pages/PageSampleList.h"
#include "Pages/PageOrderEditor.h"
#include "Pages/PagePluginEditor.h"
#include "Pages/PagePalette.h"
#include "Pages/PageSaveInstrument.h"
#include "Pages/PageSaveSample.h"
#include "Pages/PagePatternEditor.h"
#include "Pages/PageSettings.h"
#include "Pages/PageVariables.h"
#include "Pages/PageSystemInfo.h"

namespace MainCore {

namespace {

// Every page number of the program: title, draw, key, mouse, init, done, refill and entry routines.
// Pages not built yet are empty stand-ins that show their title; each page fills its row when it
// arrives.
std::array<TPageEntry, PageCount> Pages{{
    // pnEmpty: the empty page shown after a song was loaded
    {"", PageEmpty::DrawPageEmpty, PageEmpty::PageEmptyHandleKeyPress, PageEmpty::PageEmptyHandleMouse,
     PageEmpty::InitPageEmpty, PageEmpty::DonePageEmpty, nullptr, nullptr},
    {"Info Page", PageInfo::DrawPageInfo, PageInfo::PageInfoHandleKeyPress, PageInfo::PageInfoHandleMouse,
     PageInfo::InitPageInfo, PageInfo::DonePageInfo, nullptr, nullptr},
    {"Load Module", PageLoadSaveModule::DrawPageLoadSaveModule, PageLoadSaveModule::PageLoadSaveModuleHandleKeyPress,
     PageLoadSaveModule::PageLoadSaveModuleHandleMouse, PageLoadSaveModule::InitPageLoadSaveModule, PageLoadSaveModule::DonePageLoadSaveModule,
     PageLoadSaveModule::RefillPageLoadSaveModule, PageLoadSaveModule::ShowPageLoadModule},
    {"Save Module", PageLoadSaveModule::DrawPageLoadSaveModule, PageLoadSaveModule::PageLoadSaveModuleHandleKeyPress,
     PageLoadSaveModule::PageLoadSaveModuleHandleMouse, nullptr, nullptr,
     PageLoadSaveModule::RefillPageLoadSaveModule, PageLoadSaveModule::ShowPageSaveModule},
    {"Pattern Editor", PagePatternEditor::DrawPagePatternEditor, PagePatternEditor::PagePatternEditorHandleKeyPress,
     PagePatternEditor::PagePatternEditorHandleMouse, PagePatternEditor::InitPagePatternEditor, PagePatternEditor::DonePagePatternEditor, PagePatternEditor::RefillPagePatternEditor, PagePatternEditor::ShowPagePatternEditor},
    {"Instrument List", PageInstrumentList::DrawPageInstrumentList, PageInstrumentList::PageInstrumentListHandleKeyPress,
     PageInstrumentList::PageInstrumentListHandleMouse, PageInstrumentList::InitPageInstrumentList,
     PageInstrumentList::DonePageInstrumentList, PageInstrumentList::RefillPageInstrumentList, nullptr},
    {"Sample List", PageSampleList::DrawPageSampleList, PageSampleList::PageSampleListHandleKeyPress,
     PageSampleList::PageSampleListHandleMouse, PageSampleList::InitPageSampleList, PageSampleList::DonePageSampleList,
     PageSampleList::RefillPageSampleList, nullptr},
    {"Message Editor", PageMessageEditor::DrawPageMessageEditor, PageMessageEditor::PageMessageEditorHandleKeyPress,
     PageMessageEditor::PageMessageEditorHandleMouse, PageMessageEditor::InitPageMessageEditor,
     PageMessageEditor::DonePageMessageEditor, [](bool) { PageMessageEditor::ReinitPageMessageEditor(); }, nullptr},
    {"Help", PageHelp::DrawPageHelp, PageHelp::PageHelpHandleKeyPress, PageHelp::PageHelpHandleMouse,
     PageHelp::InitPageHelp, PageHelp::DonePageHelp, [](bool) { PageHelp::LastHelpPage = -1; },
     PageHelp::ShowPageHelp},
    {"MIDI Output Configuration", PageMIDIOutputConfiguration::DrawPageMIDIOutputConfiguration,
     PageMIDIOutputConfiguration::PageMIDIOutputConfigurationHandleKeyPress,
     PageMIDIOutputConfiguration::PageMIDIOutputConfigurationHandleMouse,
     PageMIDIOutputConfiguration::InitPageMIDIOutputConfiguration,
     PageMIDIOutputConfiguration::DonePageMIDIOutputConfiguration,
     [](bool) { PageMIDIOutputConfiguration::ReinitPageMIDIOutputConfiguration(); }, nullptr},
    {"MIDI Screen", PageMIDIScreen::DrawPageMIDIScreen, PageMIDIScreen::PageMIDIScreenHandleKeyPress,
     PageMIDIScreen::PageMIDIScreenHandleMouse, PageMIDIScreen::InitPageMIDIScreen, PageMIDIScreen::DonePageMIDIScreen,
     [](bool) { PageMIDIScreen::ReinitPageMIDIScreen(); }, nullptr},
    {"Order List and Channel Settings", PageOrderEditor::DrawPageOrderEditor,
     PageOrderEditor::PageOrderEditorHandleKeyPress, PageOrderEditor::PageOrderEditorHandleMouse,
     PageOrderEditor::InitPageOrderEditor, PageOrderEditor::DonePageOrderEditor,
     [](bool) { PageOrderEditor::ReinitPageOrderEditor(); }, PageOrderEditor::ShowPageOrderEditor},
    {"Palette", PagePalette::DrawPagePalette, PagePalette::PagePaletteHandleKeyPress,
     PagePalette::PagePaletteHandleMouse, PagePalette::InitPagePalette, PagePalette::DonePagePalette, nullptr, nullptr},
    {"Settings", PageSettings::DrawPageSettings, PageSettings::PageSettingsHandleKeyPress,
     PageSettings::PageSettingsHandleMouse, PageSettings::InitPageSettings, PageSettings::DonePageSettings, nullptr,
     nullptr},
    {"Song Variables", ::PageVariables::DrawPageVariables, ::PageVariables::PageVariablesHandleKeyPress,
     ::PageVariables::PageVariablesHandleMouse, ::PageVariables::InitPageVariables, ::PageVariables::DonePageVariables,
     [](bool) { ::PageVariables::ReinitPageVariables(); }, ::PageVariables::PageVariablesF12},
    {"Load Sample", ::PageLoadSample::DrawPageLoadSample, ::PageLoadSample::PageLoadSampleHandleKeyPress,
     ::PageLoadSample::PageLoadSampleHandleMouse, ::PageLoadSample::InitPageLoadSample,
     ::PageLoadSample::DonePageLoadSample, ::PageLoadSample::ReinitPageLoadSample,
     ::PageLoadSample::EnterPageLoadSample},
    {"Load Instrument", ::PageLoadInstrument::DrawPageLoadInstrument,
     ::PageLoadInstrument::PageLoadInstrumentHandleKeyPress, ::PageLoadInstrument::PageLoadInstrumentHandleMouse,
     ::PageLoadInstrument::InitPageLoadInstrument, ::PageLoadInstrument::DonePageLoadInstrument,
     ::PageLoadInstrument::ReinitPageLoadInstrument, ::PageLoadInstrument::EnterPageLoadInstrument},
    {"About", PageAbout::DrawPageAbout, PageAbout::PageAboutHandleKeyPress, PageAbout::PageAboutHandleMouse,
     PageAbout::InitPageAbout, PageAbout::DonePageAbout, nullptr, PageAbout::ShowPageAbout},
    {"Sample Editor", PageSampleEditor::DrawPageSampleEditor, PageSampleEditor::PageSampleEditorHandleKeyPress,
     PageSampleEditor::PageSampleEditorHandleMouse, PageSampleEditor::InitPageSampleEditor,
     PageSampleEditor::DonePageSampleEditor, PageSampleEditor::RefillPageSampleEditor,
     PageSampleEditor::ShowPageSampleEditor},
    {"System Information", PageSystemInfo::DrawPageSystemInfo, PageSystemInfo::PageSystemInfoHandleKeyPress,
     PageSystemInfo::PageSystemInfoHandleMouse, PageSystemInfo::InitPageSystemInfo, PageSystemInfo::DonePageSystemInfo,
     [](bool) { PageSystemInfo::ReinitPageSystemInfo(); }, nullptr},
    {"Modular Editor (Ctrl-F9)", PageModularEditor::DrawPageModularEditor,
     PageModularEditor::PageModularEditorHandleKeyPress, PageModularEditor::PageModularEditorHandleMouse,
     PageModularEditor::InitPageModularEditor, PageModularEditor::DonePageModularEditor, nullptr,
     PageModularEditor::ShowInitPageModularEditor},
    // Its init and done are left out: start-up and shut-down do not run them.
    {"Instrument Editor", PageInstrumentEditor::DrawPageInstrumentEditor,
     PageInstrumentEditor::PageInstrumentEditorHandleKeyPress, PageInstrumentEditor::PageInstrumentEditorHandleMouse,
     nullptr, nullptr, nullptr, nullptr},
    {"Save Sample", PageSaveSample::DrawPageSaveSample, PageSaveSample::PageSaveSampleHandleKeyPress,
     PageSaveSample::PageSaveSampleHandleMouse, PageSaveSample::InitPageSaveSample,
     PageSaveSample::DonePageSaveSample, PageSaveSample::RefillPageSaveSample,
     PageSaveSample::EnterPageSaveSampleMode},
    {"Export Module", PageExportModule::DrawPageExportModule, PageExportModule::PageExportModuleHandleKeyPress,
     PageExportModule::PageExportModuleHandleMouse, PageExportModule::InitPageExportModule,
     PageExportModule::DonePageExportModule, PageExportModule::RefillPageExportModule,
     PageExportModule::EnterPageExportModule},
    {"Save Instrument", PageSaveInstrument::DrawPageSaveInstrument, PageSaveInstrument::PageSaveInstrumentHandleKeyPress,
     PageSaveInstrument::PageSaveInstrumentHandleMouse, PageSaveInstrument::InitPageSaveInstrument,
     PageSaveInstrument::DonePageSaveInstrument, PageSaveInstrument::RefillPageSaveInstrument,
     PageSaveInstrument::EnterPageSaveInstrument},
    {"MIDI Controller Automations", PageMIDIControllerAutomations::DrawPageMIDIControllerAutomations,
     PageMIDIControllerAutomations::PageMIDIControllerAutomationsHandleKeyPress,
     PageMIDIControllerAutomations::PageMIDIControllerAutomationsHandleMouse,
     PageMIDIControllerAutomations::InitPageMIDIControllerAutomations,
     PageMIDIControllerAutomations::DonePageMIDIControllerAutomations,
     [](bool) { PageMIDIControllerAutomations::ReinitPageMIDIControllerAutomations(); },
     PageMIDIControllerAutomations::EnterPageMIDIControllerAutomations},
    {"Plugin Editor", PagePluginEditor::DrawPagePluginEditor, PagePluginEditor::PagePluginEditorHandleKeyPress,
     PagePluginEditor::PagePluginEditorHandleMouse, PagePluginEditor::InitPagePluginEditor,
     PagePluginEditor::DonePagePluginEditor, nullptr, nullptr},
    {"Extended OPL3 Instrument", PageInstrumentExtendedOPL3::DrawPageInstrumentExtendedOPL3,
     PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3HandleKeyPress,
     PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3HandleMouse,
     PageInstrumentExtendedOPL3::InitPageInstrumentExtendedOPL3,
     PageInstrumentExtendedOPL3::DonePageInstrumentExtendedOPL3,
     PageInstrumentExtendedOPL3::RefillPageInstrumentExtendedOPL3, nullptr},
    {"LDS Instrument", PageInstrumentLDS::DrawPageInstrumentLDS, PageInstrumentLDS::PageInstrumentLDSHandleKeyPress,
     PageInstrumentLDS::PageInstrumentLDSHandleMouse, PageInstrumentLDS::InitPageInstrumentLDS,
     PageInstrumentLDS::DonePageInstrumentLDS, nullptr, nullptr},
}};

}  // namespace

// Gives null for a number outside the table, so a caller must test the result before using it.
// Otherwise the pointer leads into the static table itself: it must not be freed, and it shows
// later changes to the row.
const TPageEntry* PageEntry(int32_t Page) {
  // Both bounds are tested on the signed number before the cast. Cast first, -1 would become a
  // huge index; tested first, it gives null, and so does PageCount itself, as the last valid
  // number is PageCount - 1.
  return Page >= 0 && Page < PageCount ? &Pages[size_t(Page)] : nullptr;
}

// Hands out a view of the table, not a copy: writing to an element replaces a page's title or
// hooks for the lookups, init, done and drawing that come after. The number of rows cannot be
// changed this way.
std::span<TPageEntry> PageTable() { return Pages; }

// Changes the page without the resets that EnterPage does first. A page with a ShowPage hook
// decides for itself what showing it means; for the others the change is just the new value in
// CurrentPage.
void ShowPage(int32_t Page) {
  // Null here for a number outside the table, which is why the next test looks at the entry before
  // its hook.
  const TPageEntry* entry = PageEntry(Page);
  // The hook runs in place of the assignment, not in addition to it: CurrentPage is not set here
  // for such a page, so a hook that is to switch pages has to do it itself. Info Page has no hook
  // and is switched to by the assignment, while Help goes through ShowPageHelp.
  if (entry != nullptr && entry->ShowPage != nullptr) entry->ShowPage();
  else Globals::CurrentPage = Page;
  // Set on both ways, after the hook or the assignment, so that a hook need not ask for the
  // redraw. While the flag is set, QuietFor answers 0 and Wait does not settle down to wait for an
  // event with the old picture still on the screen.
  Globals::DoRedraw = true;
}

// Goes to a page as a fresh visit: the list pages' sub-page numbers are put back first, then
// ShowPage switches, then the system figures are refilled. The resets come before ShowPage so that
// the page is never shown with the number left from the last visit.
void EnterPage(int32_t Page) {
  // Must be read before ShowPage, which can change CurrentPage: afterwards a page without a hook
  // would look as if it had been there already.
  const bool already = Globals::CurrentPage == Page;
  // Reset even when the list is already on the screen, so entering it again from one of its other
  // sub-pages leads back to number 0.
  if (Page == pnInstrumentList) PageInstrumentList::PageInstrumentListPageNr = 0;
  // Unlike the instrument list, this one is reset only when coming from another page. With
  // sub-page 1 showing, entering the sample list again keeps 1; entering it from the pattern
  // editor gives 0.
  if (Page == pnSampleList && !already) PageSampleList::PageSampleListPageNr = 0;
  // Comes before the refill below, so the refill runs with the page already switched and the
  // redraw already asked for.
  ShowPage(Page);
  // The system's figures are read again on every visit.
  if (Page == pnSystemInfo && Pages[size_t(Page)].RefillPage != nullptr) Pages[size_t(Page)].RefillPage(true);
}

// Runs the init hooks once, in page number order, so a page's init can count only on pages with
// lower numbers. Load Module and Save Module share their routines, and only the Load Module row
// names the init and done hooks; naming them in both would run them twice.
void InitPages() {
  // Called ahead of the loop, so what it installs is in place before the first page's init hook
  // runs.
  PageInstrumentListOPL3::InstallPageInstrumentListOPL3Tab();
  // By reference, so the hooks are read from the live table and rows are not copied.
  for (const TPageEntry& page : Pages)
    if (page.InitPage != nullptr) page.InitPage();
}

// Counterpart of InitPages, with the same rule that a null hook is skipped.
void DonePages() {
  // Backwards, so a page is taken down before the lower-numbered pages that were set up ahead of
  // it. With the table as filled above, the LDS Instrument hook runs first and that of the empty
  // page last.
  for (auto page = Pages.rbegin(); page != Pages.rend(); ++page)
    if (page->DonePage != nullptr) page->DonePage();
}

// Expects a reference to a row of the table itself, not to a copy, because the empty page is
// recognised by its address.
void DrawPageOrStandIn(const TPageEntry& Page) {
  // A row without a draw routine gets the message instead of a blank area. The empty page is left
  // out, since showing nothing is right for it; a copy of its row would have another address and
  // would get the message.
  if (Page.DrawPage != nullptr) Page.DrawPage();
  else if (&Page != &Pages[pnEmpty]) Globals::DrawTextMiddle("This page is not part of the program yet", 13, 3, 2);
}

}  // namespace MainCore
