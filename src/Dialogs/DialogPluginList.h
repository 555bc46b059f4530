#pragma once
// The "Plugins Found" dialog: every external plug-in of the last scan on one line (format, name,
// file path), in columns fitted to the screen width. Read-only; closed by "Close", Return, Space
// or Escape. It holds copies of the lines and does not follow a scan that ends while it is open.

#include <cstdint>
#include <string>

class TCustomControl;

namespace DialogPluginList {

// Builds and shows the dialog; nothing while a dialog is open or no scanner exists, a flash when
// the last scan found nothing.
void ShowDialogPluginList();
// Path itself when it has at most Max characters, else "..." and its last Max - 3 characters.
std::string ShortenPath(const std::string& Path, int32_t Max);
// The first Length characters of Text, padded with blanks to Length.
std::string PadTo(const std::string& Text, int32_t Length);
// Closes the dialog: the "Close" button and the list's Return routine.
void PluginListProc(TCustomControl* Control);

}  // namespace DialogPluginList
