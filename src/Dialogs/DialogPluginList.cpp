/*
 * Turns the scanner's results into one text line per plug-in and shows the lines in a list box
 * inside a new dialog. ShowDialogPluginList first works out the screen width in characters, since
 * the path column is whatever the other columns leave over. PadTo and ShortenPath fit the texts to
 * their columns, and PluginListProc closes the dialog for both the list and the button.
 */
#include "Dialogs/DialogPluginList.h"

#include <algorithm>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Internal/State/Globals.h"

namespace DialogPluginList {

std::string ShortenPath(const std::string& Path, int32_t Max) {
  if (int32_t(Path.size()) <= Max) return Path;
  // No room for a path character beside the dots: Max 2 gives "..", and zero or less gives an
  // empty string.
  if (Max <= 3) return std::string("...").substr(0, size_t(std::max(Max, 0)));
  return "..." + Path.substr(Path.size() - size_t(Max - 3));
}

std::string PadTo(const std::string& Text, int32_t Length) {
  if (Length <= 0) return {};
  std::string padded = Text.substr(0, size_t(Length));
  padded.resize(size_t(Length), ' ');
  return padded;
}

void PluginListProc(TCustomControl*) {
  Dialog::DialogDestroy();
  Globals::DoRedraw = true;
}

void ShowDialogPluginList() {
  if (Dialog::DialogCount > 0 || !PluginScanner) return;
  // Count is held to the size of Items, so the copy below cannot run past the end of the vector.
  const int32_t count = std::clamp(PluginScanner->Count, 0, int32_t(PluginScanner->Items.size()));
  if (count == 0) {
    Globals::ShowFlash("Nothing found yet, scan the plugin directories first", 1000);
    return;
  }
  const std::vector<TPluginScanItem> items(PluginScanner->Items.begin(), PluginScanner->Items.begin() + count);

  const int32_t screenWidth = Globals::MainScreen.Width / std::max(GlobalData::FontWidth, 1);
  // The dialog is 8 wider than its longest line, so a full line still leaves 6 columns of screen:
  // 100 columns give lines of up to 86 and a dialog of up to 94.
  const int32_t maxLine = screenWidth - 14;
  int32_t nameWidth = 8;
  for (const TPluginScanItem& item : items) nameWidth = std::max(nameWidth, int32_t(item.Name.size()));
  nameWidth = std::min(nameWidth, 28);
  // The 6 are the format column of 5 and the blank after the name.
  const int32_t pathWidth = maxLine - nameWidth - 6;

  std::vector<std::string> lines;
  int32_t longest = 0;
  for (const TPluginScanItem& item : items) {
    const int32_t format = item.Format >= 0 && item.Format <= 2 ? item.Format : PluginScanFormatVST2;
    lines.push_back(PadTo(PluginScanFormatNames[format], 5) + PadTo(item.Name, nameWidth) + " " +
                    ShortenPath(item.Path, pathWidth));
    longest = std::max(longest, int32_t(lines.back().size()));
  }

  // Two rows go to the frame's border, so the list shows at most 22 lines at once.
  const int32_t rows = std::min(count + 2, 24);
  const int32_t width = longest + 8;
  const int32_t column = std::max((screenWidth - width) / 2, 1);
  TCustomControlList* list = Dialog::CreateCustomDialog(column, 10, width, rows + 7, "Plugins Found");
  if (list == nullptr) return;

  auto* frame = new TCustomBox(list);
  frame->X = column + 3, frame->Y = 13, frame->Width = longest + 2, frame->Height = rows;
  frame->BoxStyle = bsThickSunken;
  frame->BoxColor = 0;
  auto* box = new TCustomListBox(list);
  box->X = frame->X + 1, box->Y = frame->Y + 1, box->Width = frame->Width - 2, box->Height = frame->Height - 2;
  box->Items = std::move(lines);
  box->ItemIndex = 0;
  box->OnEnter = PluginListProc;
  CustomControls::CreateButton(list, frame->X + (frame->Width - 11) / 2, frame->Y + frame->Height, 11, 2, "Close",
                               PluginListProc, 4);
  list->FocusedControl = box;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

}  // namespace DialogPluginList
