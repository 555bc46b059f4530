#pragma once
// The numbers of the program's pages, named once: Globals::CurrentPage holds one (the page the
// main loop draws and hands keys and mouse to), Globals::HelpPage the one the help page is about,
// and the page table of Main/MainCorePages.cpp has one row per number, in this order. A page's
// sub-pages (the sample list's two, the song variables' four) are indexes of its own, not these.

#include <cstdint>

enum TPageNumber : int32_t {
  pnEmpty = 0,                       // shown after a song was loaded
  pnInfo = 1,                        // F5
  pnLoadModule = 2,                  // F9; the start page
  pnSaveModule = 3,                  // F10; the load page's routines
  pnPatternEditor = 4,               // F2
  pnInstrumentList = 5,              // F4
  pnSampleList = 6,                  // F3
  pnMessageEditor = 7,               // Shift+F9
  pnHelp = 8,                        // F1
  pnMIDIOutputConfiguration = 9,     // from the MIDI screen
  pnMIDIScreen = 10,                 // Shift+F1
  pnOrderEditor = 11,                // F11: order list and channel settings
  pnPalette = 12,                    // Ctrl+F12
  pnSettings = 13,                   // Shift+F5; the first run's page
  pnVariables = 14,                  // F12: song variables
  pnLoadSample = 15,                 // Ctrl+F3
  pnLoadInstrument = 16,             // Ctrl+F4
  pnAbout = 17,                      // Ctrl+F1
  pnSampleEditor = 18,               // Shift+F3
  pnSystemInfo = 19,                 // Ctrl+F11
  pnModularEditor = 20,              // Ctrl+F9
  pnInstrumentEditor = 21,           // not reached by a key
  pnSaveSample = 22,                 // from the sample list
  pnExportModule = 23,               // Shift+F10
  pnSaveInstrument = 24,             // from the instrument list
  pnMIDIControllerAutomations = 25,  // from the MIDI screen
  pnPluginEditor = 26,               // from the modular editor and the sample editor
  pnInstrumentExtendedOPL3 = 27,     // Shift+F4
  pnInstrumentLDS = 28,              // Shift+F4 on the extended OPL3 page
};

// Numbers outside 0 .. PageCount - 1 name no page: nothing is drawn, no page takes a key.
inline constexpr int32_t PageCount = pnInstrumentLDS + 1;
