#pragma once
// pnSaveSample "Save Sample": writes the current sample as a WAV file into the folder it shows, then
// returns to the sample list page.

#include <string>

#include "System/CPAL.h"
#include "Pages/FileBrowser.h"

class TCustomControl;

namespace PageSaveSample {

FileBrowser::TFileBrowser* Browser();
extern TCustomControl *PageSaveSampleFileListBox, *PageSaveSampleFileNameEdit, *PageSaveSampleDirectoryEdit,
    *PageSaveSampleFilterEdit;

// The slot of the current sample: the sample list page's selection (0 without one).
int32_t CurrentSampleNumber();
// Name with the extension ".wav" unless it has it in any case.
std::string CorrectWAVExtension(const std::string& Name);

void InitPageSaveSample();
void DonePageSaveSample();
// pnSaveSample becomes the current page, then ShowInitPageSaveSample.
void EnterPageSaveSampleMode();
// Proposes the sample's file name, else its name, else "sample" and its number, as a .wav name.
void ShowInitPageSaveSample();
bool ReinitPageSaveSample(bool Force);
void RefillPageSaveSample(bool Force);
void DrawPageSaveSample();
bool PageSaveSampleHandleKeyPress(CPAL::PKeySym Key);
void PageSaveSampleHandleMouse(int32_t X, int32_t Y, int32_t Button);
// Asks twice before replacing an existing file, then writes.
void PageSaveSampleDoSave(const std::string& Name);
// Writes the current sample to Path (the old file stays whole when writing fails) and shows the
// sample list page.
void PageSaveSampleWriteFile(const std::string& Path);

}  // namespace PageSaveSample
