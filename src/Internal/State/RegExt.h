#pragma once
// Associating the program's file extensions with it: nothing to do on this platform (desktop
// files are the package's business), but the settings page's button calls it.

namespace RegExt {

void RegisterExtensions();

}  // namespace RegExt
