#pragma once
// The help page (F1, pnHelp): the help of the page shown before (where that page has one), a rule,
// then the reference of the global keys, in a read-only viewer with a "Done" button under it that
// leads back to that page. Only the pattern editor's help varies: its effect summary follows the
// song's module type and effect notation. The text is built again only when the page it is about,
// or (for the pattern editor) the song's type or the drum mode, changed since the last build.
//
// The texts are written once as line markup, one line per text line:
// - "key<TAB>description": a key line, the key indented (three blanks unless the section says
//   otherwise; "^" before the key: one blank; "2*" before the key takes two of the blanks), the
//   description at the section's description column; an empty key continues the description.
// - "%": the rule; an empty line: an empty line; any other line: "| " and the line.
// - In the effect lists: "[digits]" first: the line only for those module types (0 to 6);
//   "{2}" or "{3}": only in that notation; "#" first: the line in the second text colour;
//   "a|b" in a key or description: a in the compact notations, b in the QXT notation.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Engine/Playback/EngineEffects.h"
#include "Pages/PageFrame.h"

namespace PageHelp {

inline PageFrame::TPageText HelpContent;
// The Globals::HelpPage the text was built for; -2 before the first build; -1 asks for a rebuild.
inline int32_t LastHelpPage = -2;
inline uint8_t LastTrackType = 0;
inline bool LastDrumMode = false;

inline std::unique_ptr<TCustomControlList> PageHelpControlList;
inline TCustomBox* PageHelpBox = nullptr;
inline TCustomFixedMemo* PageHelpFixedMemo = nullptr;
inline TCustomButton* PageHelpDoneButton = nullptr;

void InitPageHelp();
void DonePageHelp();
void DrawPageHelp();
bool PageHelpHandleKeyPress(CPAL::PKeySym Key);
void PageHelpHandleMouse(int32_t X, int32_t Y, int32_t Button);
void ShowPageHelp();
void PageHelpDoneProc(TCustomControl* Control);

void PageHelpClear();
void PageHelpAdd(const std::string& Line);
void PageHelpAddSplitter();
// Whether the text must be built again for the page and song as they are now.
bool PageHelpNeedsRebuild();
// Builds the text for Globals::HelpPage and shows it from the top.
void PageHelpBuild();

void PageHelpAddGlobalKeys();
void PageHelpAddInfoPage();
void PageHelpAddSampleList();
void PageHelpAddInstrumentList();
void PageHelpAddMessageEditor();
void PageHelpAddOrderList();
void PageHelpAddMIDIControllerAutomations();
void PageHelpAddSampleEditor();
void PageHelpAddPluginEditor();
void PageHelpAddPalette();
void PageHelpAddDrumPatternEditor();
void PageHelpAddInstrumentLDS();
void PageHelpAddInstrumentExtendedOPL3();
void PageHelpAddModularEditor();
void PageHelpAddVariables();
// The module type (0 to 6; others count as 0) and the effect notation (0 to 3) choose the variant.
void PageHelpAddPatternEditor(int32_t TrackType, TEngineEffectLetterSet Notation);

// The texts (PageHelpTexts.cpp).
extern const char* const HelpGlobalKeys;
extern const char* const HelpInfoPage;
extern const char* const HelpInstrumentList;
extern const char* const HelpSampleList;
extern const char* const HelpMessageEditor;
extern const char* const HelpOrderList;
extern const char* const HelpPalette;
extern const char* const HelpSampleEditor;
extern const char* const HelpMIDIControllerAutomations;
extern const char* const HelpPluginEditor;
extern const char* const HelpDrumPatternEditor;
extern const char* const HelpInstrumentLDS;
extern const char* const HelpInstrumentExtendedOPL3;
extern const char* const HelpModularEditor;
extern const char* const HelpVariables;
extern const char* const HelpPatternEditorKeys;
extern const char* const HelpVolumeColumnQXT;
extern const char* const HelpEffectsMODXM;
extern const char* const HelpEffectsS3MIT;
extern const char* const HelpEffectsQXT;

}  // namespace PageHelp
