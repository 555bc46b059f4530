#pragma once
// What the files of the song variables page share among themselves: the control makers that file
// each new control under a sub-page, and each file's part of building, refilling and the change
// routine.

#include <cstdint>
#include <string>
#include <vector>

#include "Internal/Toolkit/ControlMaker.h"

class TEngineTrack;

namespace PageVariables {

// New controls join this sub-page's list (the one the sub-page switch shows).
void VariablesCreateOnSubPage(int32_t SubPage);
// The controls of a sub-page, in creation order.
const std::vector<TCustomControl*>& VariablesSubPageControls(int32_t SubPage);

// Makes the controls of the sub-page being built (VariablesCreateOnSubPage), wired to the page's
// procedure.
extern const CustomControls::TControlMaker VariablesMake;
// An edit gets Text, its view scrolled to the start and the cursor after the last character.
void VariablesSetEditText(TCustomEdit* Edit, const std::string& Text);
// Whether a control can be used: enabled and reachable by the focus, or neither.
void VariablesSetUsable(TCustomControl* Control, bool Usable);
// Whether the song is of the native type, the only one that keeps the options of sub-pages 1 to 3.
bool VariablesSongIsNative();

// Building: each part creates its controls on its sub-page.
void CreatePageVariablesTempoLimits();   // sub-page 1, upper half
void CreatePageVariablesPluginFolders();  // sub-page 1, lower half
void CreatePageVariablesPlayBehaviour();  // sub-page 2
void CreatePageVariablesFM();             // sub-page 3
void CreatePageVariablesStartFolders();   // sub-page 0, bottom

// Refilling.
void ReinitPageVariablesStartFolders();
void ReinitPageVariablesPluginFolders();
void ReinitPageVariablesTempoAndFM();

// Each part's share of the change routine: true when the control was one of its own.
bool PageVariablesTempoFMProc(TCustomControl* Control);
bool PageVariablesPlayBehaviourProc(TCustomControl* Control);
bool PageVariablesDirectoriesProc(TCustomControl* Control);

}  // namespace PageVariables
