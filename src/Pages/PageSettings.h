#pragma once
// The settings page (Shift+F5, pnSettings): the program-wide settings in seven sections (sound
// output and mixer, MIDI input, MIDI file import, keyboard layout, files, screen geometry, and
// font, pattern editor and mouse). Controls write their setting the moment they change; the
// sound device, the MIDI input and the window follow only on their section's "Apply now".
//
// The sound output is chosen along the tree SystemInfo::SoundModes describes: mode, device,
// sample rate, bits, channels. A change on one level rebuilds every list to its right and keeps
// a choice there whenever the new branch offers an entry of the same text.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Engine/Mixer/EngineInterpolation.h"

namespace PageSettings {

// The interpolation choices of the "Resampling" list: the mixer's method number and, for the
// windowed-sinc method 12, its point count (0 = the list leaves the points as they are).
using TResamplingChoice = TInterpolationChoice;
inline const std::vector<TResamplingChoice> ResamplingChoices = InterpolationChoices(true, 0);

enum TSettingsSection : int32_t { ssSound, ssMIDIInput, ssMIDIImport, ssKeyboard, ssFiles, ssScreen, ssMore };
inline constexpr int32_t SettingsSectionCount = 7;

inline std::unique_ptr<TCustomControlList> PageSettingsControlList;

// The section selector.
inline std::array<TCustomToggleButton*, SettingsSectionCount> PageSettingsSectionToggleButtons{};

// Sound section.
inline TCustomListBox *PageSettingsSoundOutputDeviceModeListBox = nullptr,
                      *PageSettingsSoundOutputDeviceDeviceListBox = nullptr,
                      *PageSettingsSoundOutputDeviceSampleRateListBox = nullptr,
                      *PageSettingsSoundOutputDeviceBitsListBox = nullptr,
                      *PageSettingsSoundOutputDeviceChannelsListBox = nullptr,
                      *PageSettingsSoundOutputDeviceResamplingListBox = nullptr;
inline TCustomToggle* PageSettingsSoundOutputDeviceDitheringToggle = nullptr;
inline TCustomThumbbar *PageSettingsSoundOutputDeviceBufferCountThumbbar = nullptr,
                       *PageSettingsSoundOutputDeviceBufferLengthThumbbar = nullptr,
                       *PageSettingsSoundOutputDeviceResamplingLUTThumbbar = nullptr,
                       *PageSettingsSoundOutputDeviceMaxNNAChannelsThumbbar = nullptr,
                       *PageSettingsSoundOutputDeviceMaxChannelsToMixThumbbar = nullptr;
inline TCustomButton* PageSettingsSoundOutputDeviceApplyNowButton = nullptr;

// MIDI input section.
inline TCustomListBox* PageSettingsMIDIInputDeviceDeviceListBox = nullptr;
inline TCustomToggle *PageSettingsMIDIInputDeviceEnabledToggle = nullptr,
                     *PageSettingsMIDIInputDeviceRecordNoteOffToggle = nullptr,
                     *PageSettingsMIDIInputDeviceRecordVelocityToggle = nullptr,
                     *PageSettingsMIDIInputDeviceRecordTickDelayToggle = nullptr,
                     *PageSettingsMIDIInputDeviceRecordPitchBendToggle = nullptr;
inline TCustomThumbbar* PageSettingsMIDIInputDevicePitchBendDepthThumbbar = nullptr;
inline TCustomButton* PageSettingsMIDIInputDeviceApplyNowButton = nullptr;

// MIDI import section.
inline TCustomMultiToggle* PageSettingsMIDIImportScanModeMultiToggle = nullptr;
inline TCustomToggle* PageSettingsMIDIImportFullConvertToggle = nullptr;
inline TCustomThumbbar *PageSettingsMIDIImportRowsPerBeatThumbbar = nullptr,
                       *PageSettingsMIDIImportPatternRowsThumbbar = nullptr;

// Keyboard and files sections.
inline TCustomListBox* PageSettingsKeyboardTypeListBox = nullptr;
inline TCustomToggle *PageSettingsFilesSaveDirectoryCacheToggle = nullptr,
                     *PageSettingsFilesScanZIPArchivesToggle = nullptr;

// Screen section.
inline TCustomListBox* PageSettingsScreenRatioListBox = nullptr;
inline TCustomThumbbar* PageSettingsScreenScaleThumbbar = nullptr;
inline TCustomButton* PageSettingsScreenRatioApplyNowButton = nullptr;

// More section.
inline TCustomToggle *PageSettingsFontHighResToggle = nullptr, *PageSettingsPatternOutOfRowBlackToggle = nullptr;
inline TCustomText* PageSettingsFontStateText = nullptr;
inline TCustomListBox* PageSettingsMouseCursorListBox = nullptr;

// Always shown.
inline TCustomButton *PageSettingsSaveSettingsNowButton = nullptr,
                     *PageSettingsRegisterFileExtensionsButton = nullptr;

// The sound selection: the position chosen on each level of the tree (-1 = none) and the list
// text of the last valid choice below the mode level, which keeps a choice across a rebuild.
inline int32_t SoundModeIndex = -1, SoundDeviceIndex = -1, SoundSampleRateIndex = -1, SoundBitsIndex = -1,
               SoundChannelsIndex = -1;
inline std::string SoundDeviceName, SoundSampleRateName, SoundBitsName, SoundChannelsName;

void InitPageSettings();
void DonePageSettings();
void ReinitPageSettings();
void DrawPageSettings();
bool PageSettingsHandleKeyPress(CPAL::PKeySym Key);
void PageSettingsHandleMouse(int32_t X, int32_t Y, int32_t Button);
// After the high-resolution-font shortcut: the toggle and the font state line follow the font.
void UpdatePageSettingsFontToggle();

void SectionProc(TCustomControl* Sender);
void UpdateSection();
void PagesSettingsProc(TCustomControl* Sender);
// Text right-aligned in Width characters by leading blanks; longer text is kept whole.
std::string StringPadding(const std::string& Text, int32_t Width, const std::string& Pad);

// The cascade of the sound lists; each routine updates its level and every level to its right.
void ChangeSoundMode();
void ChangeSoundDevice();
void ChangeSoundSampleRate();
void ChangeSoundBits();
void ChangeSoundChannels();
void ChangeSoundResampling();
// Writes the chosen sound output and interpolation into the settings, under the audio lock.
void UpdateSettings();

// The text of the ratio list's line for screen ratio entry Index (-1: the adaptive line).
std::string ScreenRatioLine(int32_t Index);

}  // namespace PageSettings
