#pragma once
// pnExportModule "Export Module" (Shift+F10): a file browser in which the user picks where the song is
// exported and as what (a WAV rendering, a Standard MIDI file or an AdLib RAW register capture).
// The page renders nothing: it stores the target in Globals::ToExport and opens the chosen
// format's option dialog, which sets Globals::DoExportTrack for the main loop.

#include <array>
#include <string>

#include "System/CPAL.h"
#include "Pages/FileBrowser.h"

class TCustomControl;
class TCustomControlList;
class TKavoStream;

namespace PageExportModule {

inline constexpr std::array<const char*, 3> TheFilterStrings = {"*.WAV", "*.MID, *.MIDI", "*.RAW"};
inline constexpr std::array<const char*, 3> TheExtensions = {".wav", ".mid", ".raw"};

// The filter of Globals::ExportFormat (1 MIDI, 2 RAW, any other WAV).
std::string TheFilterString();
// FileName with the current format's extension; a fitting one (any case) is kept as typed.
std::string CorrectTheExtension(const std::string& FileName);
// The list's description of a WAV or AdLib RAW file ("16 bit stereo 44100 Hz", "AdLib RAW 1000
// calls/s"); both empty when the header cannot be read. Tracker stays empty.
void PageExportModuleCheckWAVFile(TKavoStream& Stream, std::string& Tracker, std::string& Title);

FileBrowser::TFileBrowser* Browser();
TCustomControlList* Controls();
extern TCustomControl *PageExportModuleFileListBox, *PageExportModuleDirectoryListBox,
    *PageExportModuleDriveListBox, *PageExportModuleSearchEdit, *PageExportModuleFileNameEdit,
    *PageExportModuleDirectoryEdit, *PageExportModuleFilterEdit, *PageExportModuleFormatTypeText,
    *PageExportModuleFormatTypeMultiToggle;

void InitPageExportModule();
void DonePageExportModule();
// pnExportModule becomes the current page, then ShowInitPageExportModule.
void EnterPageExportModule();
// Proposes a file name from the song and shows the current format.
void ShowInitPageExportModule();
bool ReinitPageExportModule(bool Force);
void RefillPageExportModule(bool Force);
void SubReinitPageExportModule();
void DrawPageExportModule();
bool PageExportModuleHandleKeyPress(CPAL::PKeySym Key);
void PageExportModuleHandleMouse(int32_t X, int32_t Y, int32_t Button);
// The target path from the page folder and Name's file part, then PageExportModuleWriteFile.
void PageExportModuleDoSave(const std::string& Name);
// "There is nothing to export!" for a song whose order list starts with the end marker, else the
// option dialog of the current format.
void PageExportModuleWriteFile(const std::string& FileName);

}  // namespace PageExportModule
