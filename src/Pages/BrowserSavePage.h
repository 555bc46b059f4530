#pragma once
// A browser page that writes one file into the folder it shows (export, save sample, save
// instrument): the file, folder and drive lists, search, information fields, the file-name,
// folder and filter fields and, where the page offers formats, a format choice above the folder
// list. The page's own routines decide the name proposed, the filter of a format and what is done
// with the chosen name.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Pages/FileBrowser.h"

class TKavoStream;

namespace BrowserSavePage {

// The file action of the save pages: Globals::ToSave holds Path while an existing file's two
// questions are open ("overwrite?" with OK focused, "really?" with Cancel focused); Write(Path)
// runs at once for a new file or after two OKs, and Globals::ToSave is emptied either way.
void WriteAfterAsking(const std::string& Path, std::function<void(const std::string& Path)> Write);
// Writes under the audio lock into a new file beside Path that replaces it only when whole, so a
// failure keeps the old file; false on any failure, with the reason in Why (when given).
bool WriteFileReplacingLocked(const std::string& Path, const std::function<bool(TKavoStream&)>& Write,
                              std::string* Why = nullptr);
// A failed write: the page's headline, and under it the file's name and the reason.
void ShowWriteFailure(const std::string& Headline, const std::string& Path, const std::string& Why);
// The name a page proposes for an instrument or a sample, trimmed: its file name without any
// folder part, else its name as a file name (Globals::FileNameOfName), else Fallback.
std::string ProposedFileName(const std::string& FileName, const std::string& Name, const std::string& Fallback);

struct TBrowserSavePageSetup {
  std::string Title;                       // shown as the active page
  std::string FormatLabel;                 // empty: the page offers no format choice
  std::vector<std::string> FormatCaptions;
  FileBrowser::TFileBrowserIdentify Identify;
  std::function<std::string()> StartDirectory;
  std::function<std::string()> Filter;                          // the filter of the current format
  std::function<void(int32_t Format)> FormatChanged;            // stores the chosen format
  std::function<std::string(const std::string&)> CorrectName;  // the current format's extension
  std::function<void(const std::string& Name)> DoSave;          // the file action
};

class TBrowserSavePage {
public:
  explicit TBrowserSavePage(TBrowserSavePageSetup PageSetup);
  TBrowserSavePage(const TBrowserSavePage&) = delete;
  TBrowserSavePage& operator=(const TBrowserSavePage&) = delete;

  // The page's way in: proposes FileName, shows Format, focuses the file-name field, rereads.
  void Show(const std::string& FileName, int32_t Format);
  // False when the check thread could not be paused (a message says so).
  bool Reinit(bool Force);
  void SubReinit();
  void Draw();
  bool HandleKey(CPAL::PKeySym Key);
  void HandleMouse(int32_t X, int32_t Y, int32_t Button);
  // The full path of Name's file part in the page's folder.
  std::string TargetPath(const std::string& Name) const;

  static void SetEdit(TCustomControl* Edit, const std::string& Text);

  const TBrowserSavePageSetup Setup;
  TCustomControlList Controls;  // declared before Browser: the check thread stops first
  FileBrowser::TFileBrowser Browser;
  TCustomControl *FileListBox = nullptr, *DirectoryListBox = nullptr, *DriveListBox = nullptr,
                 *SearchEdit = nullptr, *FileNameEdit = nullptr, *DirectoryEdit = nullptr, *FilterEdit = nullptr,
                 *FormatText = nullptr, *FormatToggle = nullptr;

private:
  CustomControls::TTypeToSearch TypeToSearch;
  void Layout();
  void FillLists();
  void Search();
  void OnChange(TCustomControl* Sender);
  void OnEnter(TCustomControl* Sender);
  bool OnKey(CPAL::PKeySym Key);
  void DrawItem(int32_t Index, int32_t X, int32_t Y, int32_t Width, uint32_t Fg, uint32_t Bg, bool Selected,
                bool Focused);
  std::string SelectedName();
  int32_t Selection() const { return FileListBox->ItemIndex; }

  std::vector<TCustomControl*> Boxes;
  std::array<TCustomControl*, 8> Labels{};  // Search, Format, Size, Date, Time, Filename, Directory, Filter
  std::array<TCustomControl*, 4> InfoContent{};
};

}  // namespace BrowserSavePage
