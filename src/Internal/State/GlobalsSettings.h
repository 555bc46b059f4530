#pragma once
// The user's settings: the variables, their keys in "config.ini" with defaults and limits (one
// table that reading, writing and the tests walk), the order in which defaults, file and command
// line apply, and the command-line switches.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KavoUtils/KavoGUIDTools.h"
#include "Internal/State/MainCoreSound.h"

class TINI;

namespace Globals {

// ---- settings variables (those of the screen and the font live in Globals.h)
inline bool DoDrawBorder = true;
inline bool DoStartEndEffects = false;
inline bool ResizeMode = false, AdaptiveMode = false;
inline int32_t HeaderMeterMode = 0;  // 0 empty, 1 level meters, 2 waveform
inline bool MultiChannelPlayback = false;
inline bool CheckMouse = false;
inline bool PatternEditorOutOfRowBlack = false;
inline bool NoFrame = false;
inline bool ShowFPSCounter = false;
inline int32_t WindowLeft = 0, WindowTop = 0;
inline bool WindowPositionValid = false;

// The audio settings live in the record the sound system reads; these are their names here.
inline MainCore::TSoundSettings SoundSettings;
inline int32_t& BufferLaenge = SoundSettings.BufferLaenge;  // milliseconds
inline int32_t& BufferCount = SoundSettings.BufferCount;
inline bool& SoundDithering = SoundSettings.SoundDithering;
inline int32_t& SoundMode = SoundSettings.SoundMode;  // 48: the platform's native output (ALSA)
inline int32_t& SoundDevice = SoundSettings.SoundDevice;
inline TGUID& SoundDeviceGUID = SoundSettings.SoundDeviceGUID;
inline int32_t& SoundSampleRate = SoundSettings.SoundSampleRate;
inline int32_t& SoundBits = SoundSettings.SoundBits;
inline int32_t& SoundChannels = SoundSettings.SoundChannels;
inline int32_t& SoundResampling = SoundSettings.SoundResampling;
inline int32_t& SoundResamplingPoints = SoundSettings.SoundResamplingPoints;
inline int32_t& SoundResamplingLUT = SoundSettings.SoundResamplingLUT;
inline int32_t& SoundMaxNNAChannels = SoundSettings.SoundMaxNNAChannels;
inline int32_t& SoundMaxChannelsToMix = SoundSettings.SoundMaxChannelsToMix;
inline bool& FlipStereo = SoundSettings.FlipStereo;

inline bool CentraliseCursor = false, HighlightCurrentRow = false, ContinuonsPatternView = false;

inline bool MIDIInEnabled = false, MIDIInRecord = false, MIDIInRecordNoteOff = true;
inline bool MIDIInRecordPitchBend = true, MIDIInRecordVelocity = false, MIDIInRecordDelay = true;
inline int32_t MIDIInDevice = 0;
// 0 none, 1 start the pattern, 2 start the song on the first MIDI-in event.
inline int32_t MIDIInRecordStart = 0;
inline int32_t MIDIInPitchBendDepth = 12;

inline bool DoSaveDirCache = false;

// The info page's layout as "config.ini" keeps it: up to five windows stacked from row 12, each
// with a kind, a height and a first channel. The info page works on these.
struct TPageInfoWindow {
  int32_t Mode = 0;          // window kind 0..10
  int32_t Height = 0;        // rows
  int32_t FirstChannel = 0;  // first track channel shown
  int32_t PixelTop = 0;      // first pixel row, set when drawn
  int32_t PixelBottom = 0;   // pixel row just below the window, set when drawn
};
inline constexpr int32_t PageInfoWindowCount = 5;
using TPageInfoWindows = std::array<TPageInfoWindow, PageInfoWindowCount>;
inline constexpr TPageInfoWindows PageInfoDefaultWindows{
    {{0, 19, 0}, {8, 3, 0}, {5, 16, 0}, {8, 5, 0}, {10, 5, 0}}};
inline TPageInfoWindows PageInfoWindows = PageInfoDefaultWindows;
inline int32_t InfoPages = 3;
inline bool PageInfoShowInstrumentName = false, PageInfoShowVelocityMode = false;

inline int32_t& MIDIRowsPerBeat = SoundSettings.MIDIRowsPerBeat;
inline int32_t& MIDIPatternSize = SoundSettings.MIDIPatternSize;
inline bool& MIDIExactScan = SoundSettings.MIDIExactScan;
inline bool& MIDIFullModConvert = SoundSettings.MIDIFullModConvert;

// Start-up state that "config.ini" does not hold.
inline bool DoAutomatic3DRotation = false, DoReset3DRotation = false;
inline int32_t AlteAnzahlDerKaenaleZumMixen = -1;  // the channel count last handed to the mixer
inline int32_t PlayChannel = 0;
inline int32_t HelpPage = -1;  // the TPageNumber the help page is about; -1 none

// The configuration file in the data folder.
std::string ConfigFileName();
// The plug-in folder lists (VST2, VST3, CLAP) of "config.ini" in DataFolder (section
// "directories", keys "vst2", "vst3", "clap"; empty when missing): the folders the program scans,
// and that it, kavo-render and --testsong walk for a song's plug-ins (PluginScanUserFolders).
std::array<std::string, 3> ConfiguredPluginFolders(const std::string& DataFolder);

// ---- the key table of "config.ini"
enum class TSettingType : uint8_t { Bool, Integer, Text };
// When a key is read: by LoadPreGlobalData (before the command line), by LoadGlobalData (after
// it), or only written (configured).
enum class TSettingStep : uint8_t { Pre, Post, WriteOnly };

struct TSetting {
  const char* Section;
  const char* Key;
  TSettingType Type;
  TSettingStep Step;
  // Integers and Booleans: the variable, its start value and the range a read value is clamped
  // to. Text keys and keys with rules of their own have no variable here and are handled by name.
  int32_t* Integer;
  bool* Boolean;
  int32_t Default;
  int32_t Min, Max;
};

// Every key, in the order it is written.
std::span<const TSetting> Settings();
const TSetting* FindSetting(std::string_view Section, std::string_view Key);

// The start values of the stored settings and the state the program starts with.
void ResetParameter();
void InitValues();
// The keys read before the command line (then the text-screen size entry is selected).
void LoadPreGlobalData();
// The window and screen keys, read after the command line; they override its switches.
void LoadGlobalData();
// Writes every key in table order; false when the file could not be written.
bool SaveGlobalData();

// The song file and the switches of the command line (Arguments[0] is the program). On this
// system a word starting with "/" is a path, not a switch: only "+" and "-" start switches.
void ParseParameter(const std::vector<std::string>& Arguments);
// The early switches (CONFIG, CONFIGURATION, VULKAN-VALIDATION): each only turns its setting on.
void ParseParameterEx(const std::vector<std::string>& Arguments);

}  // namespace Globals
