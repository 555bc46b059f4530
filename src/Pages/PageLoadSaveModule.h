#pragma once
// pnLoadModule "Load Module (F9)" and pnSaveModule "Save Module (F10)": one song browser with one
// listing and one check thread; the page hands the chosen file to the main loop (Globals::ToLoad / DoLoadTrack,
// Globals::ToSave / DoSaveTrack), which loads or saves it.

#include <array>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Pages/FileBrowser.h"

class TCustomControl;
enum class TEngineLoadFailureKind : uint8_t;
class TCustomControlList;

namespace PageLoadSaveModule {

// The module filter, made from the format table's extensions: every song extension, the same
// with a trailing Z (songs in ZIP archives), then the archive's ("*.ZIP").
std::string DefaultModuleFilter();

// The listing and its thread; null outside Init/Done.
FileBrowser::TFileBrowser* Browser();
TCustomControlList* Controls();
// The controls the tests and callbacks reach by name.
extern TCustomControl *PageLoadSaveModuleFileListBox, *PageLoadSaveModuleDirectoryListBox,
    *PageLoadSaveModuleDriveListBox, *PageLoadSaveModuleSearchEdit, *PageLoadSaveModuleFileNameEdit,
    *PageLoadSaveModuleDirectoryEdit, *PageLoadSaveModuleFilterEdit;
// Format, Size, Date, Time.
extern std::array<TCustomControl*, 4> PageLoadSaveModuleInfoContent;

void InitPageLoadSaveModule();
void DonePageLoadSaveModule();
void ShowInitPageLoadSaveModule();
// False when the check thread could not be paused (the "couldn't suspended" message is shown).
bool ReinitPageLoadSaveModule(bool Force);
void SubReinitPageLoadSaveModule();
// The page table's ways in: pnLoadModule or pnSaveModule becomes the current page, then ShowInitPageLoadSaveModule.
void ShowPageLoadModule();
void ShowPageSaveModule();
// The page table's refill: ReinitPageLoadSaveModule(Force).
void RefillPageLoadSaveModule(bool Force);
// The page's folder becomes Directory; it is read when the page is next shown or refilled.
void SetPageLoadSaveModuleDirectory(const std::string& Directory);
void DrawPageLoadSaveModule();
bool PageLoadSaveModuleHandleKeyPress(CPAL::PKeySym Key);
void PageLoadSaveModuleHandleMouse(int32_t X, int32_t Y, int32_t Button);
// The file action of both pages on the full path of the chosen file. On the load page the file
// is checked first (CheckSongFile): nothing is asked about a file that loads nothing.
void PageLoadSaveModuleDoLoadSave(const std::string& Path);
// A load of Path refused with Kind and Why, said as the main loop says a load that failed: the
// refusal dialog, its heading fitting the reason under it (Dialog::CreateLoadRefusalDialog).
void SayLoadRefusal(const std::string& Path, TEngineLoadFailureKind Kind, const std::string& Why);
// Whether Path would load a song (TEngineTrack::ProbeFile), without touching the song; when it
// would not, the reason is said (SayLoadRefusal).
bool CheckSongFile(const std::string& Path);

}  // namespace PageLoadSaveModule
