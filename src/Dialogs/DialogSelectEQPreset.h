#pragma once
// Equalizer presets from ".eqf" files (the preset library format of the Winamp player) in the
// "EQPresets" folder beside the program, offered in the dialog "Select Equalizer Preset". The
// format, every field a byte:
//   0    27  signature "Winamp EQ library file v1.1"
//   27    4  rest of the header, read and not compared
//   31  257  preset 1: zero-padded name (not used: presets are known by their file names)
//   288  11  preset 1: bands 1..10 and the pre-amp, 0 the highest gain, 32 the middle, 63 the lowest
//   299 268  each further preset: name and values as above, up to the end of the file
// Unreadable files, short headers, wrong signatures and truncated records are passed over.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DialogSelectEQPreset {

struct TEQPreset {
  std::string Name;
  std::array<uint8_t, 11> Values{};
};

inline constexpr int32_t MaxEQPresets = 256;
inline constexpr char EQFSignature[] = "Winamp EQ library file v1.1";
inline constexpr int32_t EQFHeaderSize = 31, EQFNameSize = 257, EQFValueCount = 11;

// The presets read last, sorted by name.
inline std::vector<TEQPreset> Presets;
// Applies a chosen preset's bytes (set by the plug-in editor page).
inline std::function<void(const std::vector<uint8_t>& Values)> ApplyEQPreset;

void InitDialogSelectEQPreset();
void DoneDialogSelectEQPreset();
// The presets folder: "EQPresets/" in the application folder.
std::string EQPresetDirectory();
// Empties the list, reads every file of Folder whose extension is ".eqf" in any letter case (at
// most 256 presets, in the order the folder lists them), sorts.
void ReadEQPresets(const std::string& Folder);
// Appends the presets of one file: a file of one preset gives PresetName, a file of several
// PresetName + " #" + their number from 1.
void ReadEQFile(const std::string& FileName, const std::string& PresetName);
// By upper-cased name, by byte value; equal names keep their reading order.
void SortEQPresets();
// Reads the folder anew and opens the list; a flash when it holds no preset.
void ShowDialogSelectEQPreset();
void SelectEQPresetDoIt(int32_t Index);

}  // namespace DialogSelectEQPreset
