#pragma once
// The dialog "Plugin Settings" of one plug-in operator of the modular graph: the operator's
// plug-in number and whether it is shown, the slot's dry/wet mix and whether it is active, and per
// parameter whether a song automation record exists and which two-character pattern effect code
// (with or without smoothing) drives it. Every change is applied at once under the audio lock; the
// one "OK" button closes the dialog.
//
// A new number is refused while another plug-in operator holds it, and the song's references to
// the old number (controller automations, instruments, channel settings) move to the new one, so
// renumbering loses nothing. Switching off an automation whose envelopes hold nodes asks twice.

#include <cstdint>
#include <string>

class TCustomControl;
class TCustomListBox;
class TCustomText;
class TCustomThumbbar;
class TCustomToggle;
class TEngineModularPluginOperator;
class TEnginePlugin;
struct TEnginePluginEffect;
class TEnginePluginAutomation;

namespace DialogPluginSettings {

inline TEngineModularPluginOperator* TheOperator = nullptr;  // not owned
inline TCustomThumbbar* NumberThumbBar = nullptr;
inline TCustomToggle* ShowNumberToggle = nullptr;
inline TCustomThumbbar* WetDryThumbBar = nullptr;
inline TCustomText* WetDryValueText = nullptr;
inline TCustomToggle* WetDryActiveToggle = nullptr;
inline TCustomListBox* ParameterListBox = nullptr;
inline TCustomToggle* AutomationToggle = nullptr;
inline TCustomThumbbar* EffectThumbBar = nullptr;
inline TCustomText* EffectNameText = nullptr;
inline TCustomToggle* SmoothToggle = nullptr;

// Also hands the modular editor its way into this dialog.
void InitDialogPluginSettings();
void DoneDialogPluginSettings();
void ShowDialogPluginSettings(TEngineModularPluginOperator* Operator);

// "none" below 360, else two base-36 digits (360 "A0", 1295 "ZZ").
std::string PluginEffectName(int32_t Code);
// The operator's slot when it is open, else null.
TEnginePlugin* ThePlugin();
TEnginePluginAutomation* FindAutomation(const TEnginePlugin* Plugin, int32_t Parameter);
// The effect entry of the parameter and its code, or null.
TEnginePluginEffect* FindEffect(const TEnginePlugin* Plugin, int32_t Parameter, int32_t* Code = nullptr);
void PluginSettingsShowParameter();
void PluginSettingsProc(TCustomControl* Control);

}  // namespace DialogPluginSettings
