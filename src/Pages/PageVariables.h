#pragma once
// The song variables page (F12, pnVariables): what the song carries as a whole (name, author, start
// tempo, volumes, compatibility switches, channel counts, notation, module type) and a few program
// settings (start folders, plug-in folders). One control list holds four sub-pages, shown one at a
// time; F12 on the page steps through them:
//   0  song variables, module type, start folders, "Save all Preferences"
//   1  tempo limits and macro speed-up; plug-in folders, scan and list
//   2  playback compatibility list
//   3  FM chip options (native songs only)
// Every control writes at once: song fields under the audio lock (marking the song modified),
// folders straight into the globals, saved to "config.ini" at exit or on request.

#include <array>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Engine/EngineTrackType.h"

class TEngineTrack;

namespace PageVariables {

inline constexpr int32_t PageVariablesSubPageCount = 4;
inline constexpr char PageVariablesTitle[] = "Song Variables & Directory Configuration (F12)";

inline std::unique_ptr<TCustomControlList> PageVariablesControlList;
inline int32_t PageVariablesPageNr = 0;
inline int32_t PageVariablesOldPageNr = 65535;
inline TEngineTrackType PageVariablesNewTrackType = ettNone;

// ---- sub-page 0: song variables
inline std::array<TCustomBox*, 6> PageVariablesBoxes{};
inline TCustomEdit *PageVariablesSongNameEdit = nullptr, *PageVariablesAuthorEdit = nullptr;
inline TCustomThumbbar *PageVariablesInitialTempoThumbbar = nullptr, *PageVariablesInitialSpeedThumbbar = nullptr,
                       *PageVariablesInitialRowsPerBeatThumbbar = nullptr,
                       *PageVariablesGlobalVolumeThumbbar = nullptr, *PageVariablesMixingVolumeThumbbar = nullptr,
                       *PageVariablesSeparationThumbbar = nullptr, *PageVariablesChannelsThumbbar = nullptr,
                       *PageVariablesDrumChannelsThumbbar = nullptr, *PageVariablesRowHilightMajorThumbbar = nullptr,
                       *PageVariablesRowHilightMinorThumbbar = nullptr;
inline TCustomToggle *PageVariablesOldEffectsToggle = nullptr, *PageVariablesCompatibleGxxToggle = nullptr,
                     *PageVariablesExtFilterRangeToggle = nullptr, *PageVariablesFastVolSlidesToggle = nullptr,
                     *PageVariablesAutomationVolumeToggle = nullptr,
                     *PageVariablesOriginalImpulseTrackerFilterToggle = nullptr,
                     *PageVariablesNullFilterOptimizationToggle = nullptr;
inline TCustomMultiToggle *PageVariablesPatternMultiToggle = nullptr,
                          *PageVariablesEffectNotationMultiToggle = nullptr,
                          *PageVariablesPanningLawMultiToggle = nullptr;
inline TCustomToggleButton *PageVariablesInstrumentsToggleButton = nullptr,
                           *PageVariablesSamplesToggleButton = nullptr, *PageVariablesStereoToggleButton = nullptr,
                           *PageVariablesMonoToggleButton = nullptr, *PageVariablesLinearToggleButton = nullptr,
                           *PageVariablesAmigaToggleButton = nullptr;
inline TCustomToggleButton *PageVariablesMODToggleButton = nullptr, *PageVariablesS3MToggleButton = nullptr,
                           *PageVariablesXMToggleButton = nullptr, *PageVariablesITToggleButton = nullptr,
                           *PageVariablesQXTToggleButton = nullptr, *PageVariablesMT2ToggleButton = nullptr;
// The six type buttons in the order MOD, S3M, XM, IT, QXT, MT2 and the type each converts to.
inline constexpr std::array<TEngineTrackType, 6> PageVariablesTypeButtonTypes{ettMOD, ettS3M, ettXM,
                                                                              ettIT,  ettQXT, ettMT2};

// ---- sub-page 0: start folders
inline TCustomEdit *PageVariablesModuleEdit = nullptr, *PageVariablesSampleEdit = nullptr,
                   *PageVariablesInstrumentEdit = nullptr;
inline TCustomButton* PageVariablesSaveAllPerferencesButton = nullptr;

// ---- sub-page 1: tempo limits
inline TCustomThumbbar *PageVariablesMinimalBPMThumbbar = nullptr, *PageVariablesMaximalBPMThumbbar = nullptr,
                       *PageVariablesMacroSpeedupThumbbar = nullptr;
inline TCustomText *PageVariablesMinimalBPMValueText = nullptr, *PageVariablesMaximalBPMValueText = nullptr,
                   *PageVariablesTempoLimitsInfoText = nullptr;

// ---- sub-page 1: plug-in folders and scan
inline TCustomEdit *PageVariablesVST2Edit = nullptr, *PageVariablesVST3Edit = nullptr, *PageVariablesCLAPEdit = nullptr;
inline TCustomText* PageVariablesPluginCountText = nullptr;
// The files the last scan left out, one line each: the file's name and why.
inline TCustomListBox* PageVariablesPluginRejectedListBox = nullptr;
inline TCustomButton *PageVariablesPluginScanButton = nullptr, *PageVariablesPluginListButton = nullptr;

// ---- sub-page 2: playback compatibility
inline TCustomEdit* PageVariablesPlayBehaviourFilterEdit = nullptr;
inline TCustomListBox* PageVariablesPlayBehaviourListBox = nullptr;
inline std::array<TCustomMultiToggle*, 7> PageVariablesPlayBehaviourFieldToggles{};
inline TCustomButton* PageVariablesPlayBehaviourDefaultsButton = nullptr;
inline TCustomText* PageVariablesPlayBehaviourInfoText = nullptr;
// The flag number shown on each line of the list.
inline std::vector<uint32_t> PageVariablesPlayBehaviourNumbers;
inline constexpr int32_t PageVariablesPlayBehaviourListed = 264;  // flag numbers 0..263 may be listed

// ---- sub-page 3: FM chip options, in the order of PageVariablesFMOptions (PageVariablesTempoFM.cpp)
inline constexpr size_t PageVariablesFMOptionCount = 47;
inline std::array<TCustomControl*, PageVariablesFMOptionCount> PageVariablesFMControls{};

// ---- the page
void InitPageVariables();
void DonePageVariables();
void ReinitPageVariables();
void DrawPageVariables();
bool PageVariablesHandleKeyPress(CPAL::PKeySym Key);
void PageVariablesHandleMouse(int32_t X, int32_t Y, int32_t Button);
// The change routine of every control of the page.
void PagesVariablesProc(TCustomControl* Control);
// F12: from another page to sub-page 0, on the page to the next sub-page (3 wraps to 0).
void PageVariablesF12();

// ---- module type conversion (PageVariablesConvert.cpp)
// Asks the conversion's questions for AType; Done, when given, hears whether the song was
// converted (a save under a name of another format waits for it).
void DoConvert(TEngineTrackType AType, std::function<void(bool Converted)> Done = {});
void ConvertProc(int32_t Value);
void ConvertSubProc(int32_t Value);
void ProcessConvert();
// Converts the song to AType at once, for a caller that has asked its own question; Done hears
// whether it was converted.
void ConvertWithoutAsking(TEngineTrackType AType, std::function<void(bool Converted)> Done);
// What converting Song into To gives up of what it holds, in words for a question ("loses 3
// instruments (the notes play their samples), 2 samples made 8-bit mono and the effects MOD has
// no command for"), or "keeps what it holds": the conversion's plan (TEngineTrack::PlanConversion)
// worded, nothing more.
std::string ConversionLosses(const TEngineTrack& Song, TEngineTrackType To);
// The file name extension of a type, with its dot; empty for types that keep the name.
std::string TrackTypeExtension(TEngineTrackType Type);

// ---- tempo limits and FM options (PageVariablesTempoFM.cpp)
std::string BPMToString(int32_t Value, int32_t Fraction);
// Applies the sub-page, refills what it shows and, while a song exists, the tempo limits and FM options.
void ReinitPageVariablesTempoLimits();

// ---- playback compatibility (PageVariablesPlayBehaviour.cpp)
bool PageVariablesPlayBehaviourIsEditable();
void RebuildPageVariablesPlayBehaviourList();
void ReinitPageVariablesPlayBehaviour();
void PageVariablesPlayBehaviourEnterProc(TCustomControl* Control);
bool PageVariablesPlayBehaviourOnListDrawItem(TCustomControl* ListBox, int32_t Index, int32_t X, int32_t Y,
                                              int32_t Width, int32_t Height, uint32_t Foreground,
                                              uint32_t Background, bool Selected, bool Focused);

// ---- folders and plug-in scan (PageVariablesDirectories.cpp)
void LoadPageVariables();
void SavePageVariables();
void UpdatePageVariablesPluginCount();
void PageVariablesScanPlugins();
// A start whose data folder holds no scan cache (the first) scans the plug-in folders of the
// settings in the background at once, as "Scan Plugins" does. Nothing without the identification
// program (TPluginScanner::IdentifyProgram: a scan without it names no plug-in).
void PageVariablesScanOnFirstStart();
// Called on every pass of the main loop, whatever page is shown.
void PageVariablesPollPluginScan();

}  // namespace PageVariables
