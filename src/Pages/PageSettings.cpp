/*
 * Builds the settings page and carries values between its controls and the program's global
 * settings. InitPageSettings creates the controls and files them by section, ReinitPageSettings
 * loads them from the globals, and PagesSettingsProc stores a control's new value when it changes.
 * The sound lists form a tree of mode, device, rate, bits and channels: a choice at one level
 * rebuilds the levels to its right and sets the index variables, which UpdateSettings then turns
 * into settings. Some changes work at once, while others wait for an "Apply now" button.
 */
#include "Pages/PageSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "Internal/Toolkit/ControlMaker.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Formats/FormatChecker.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/State/MainCoreMIDIInput.h"
#include "Internal/State/RegExt.h"
#include "Platform/Shell.h"
#include "Internal/State/SystemInfo.h"

using CPAL::PKeySym;

namespace PageSettings {

namespace {

// The controls of each section, shown only while its button is selected.
std::array<std::vector<TCustomControl*>, SettingsSectionCount> SettingsSectionControls;
// Read at the moment a control is created, so it must be set before the first control of a
// section; otherwise the control would appear with another section's button.
int32_t SettingsCreatingSection = ssSound;

// Looked up anew on each call, because SettingsMake exists before the list does and the list is
// replaced by InitPageSettings.
TCustomControlList* SettingsList() { return PageSettingsControlList.get(); }

// Makes the controls of the section being built (SettingsCreatingSection), wired to the page's
// procedure.
const CustomControls::TControlMaker SettingsMake{
    [] { return SettingsList(); }, PagesSettingsProc,
    [](TCustomControl* Control) { SettingsSectionControls[size_t(SettingsCreatingSection)].push_back(Control); }};

// A section heading centred over its frame box (box at BoxX, BoxY, BoxWidth wide).
void SettingsHeading(int32_t BoxX, int32_t BoxY, int32_t BoxWidth, const std::string& Caption) {
  // The caption's length counts as its width in columns: "Sound" over a box at 1 with width 78
  // starts at 1 + (78 - 5) / 2 = 37.
  SettingsMake.Label(BoxX + (BoxWidth - int32_t(Caption.size())) / 2, BoxY + 2, 55, Caption, 3);
}

// ---------------------------------------------------------------- the sound tree

constexpr int32_t SoundLevels = 5;

// Ordered by level, 0 for the mode to 4 for the channels. The array is built on each call because
// InitPageSettings creates new list boxes, so a stored copy would go stale.
std::array<TCustomListBox*, SoundLevels> SoundLists() {
  return {PageSettingsSoundOutputDeviceModeListBox, PageSettingsSoundOutputDeviceDeviceListBox,
          PageSettingsSoundOutputDeviceSampleRateListBox, PageSettingsSoundOutputDeviceBitsListBox,
          PageSettingsSoundOutputDeviceChannelsListBox};
}
// Same level order as SoundLists. These are addresses of variables that stay in place, so one
// constant table is enough.
const std::array<int32_t*, SoundLevels> SoundIndexes{&SoundModeIndex, &SoundDeviceIndex, &SoundSampleRateIndex,
                                                     &SoundBitsIndex, &SoundChannelsIndex};
// The text last chosen at each level, used to find the same choice again after a list is rebuilt.
// The mode has none, so code that may run for level 0 has to test for null.
const std::array<std::string*, SoundLevels> SoundNames{nullptr, &SoundDeviceName, &SoundSampleRateName,
                                                       &SoundBitsName, &SoundChannelsName};

template <typename V>
bool SoundInside(int32_t Index, const V& Array) {
  // An index of -1, meaning no choice, counts as outside.
  return Index >= 0 && size_t(Index) < Array.size();
}

// Whether the index variables of the first Levels levels name a node of the tree.
bool SoundPathValid(int32_t Levels) {
  const TSoundModes& modes = SystemInfo::SoundModes;
  // The walk goes down one level at a time and takes a reference only after its index has been
  // checked. SoundPathValid(3), for example, checks mode, device and rate and ignores bits and
  // channels.
  if (Levels <= 0) return true;
  if (!SoundInside(SoundModeIndex, modes)) return false;
  const TSoundMode& m = modes[size_t(SoundModeIndex)];
  if (Levels == 1) return true;
  if (!SoundInside(SoundDeviceIndex, m.Devices)) return false;
  const TSoundDevice& d = m.Devices[size_t(SoundDeviceIndex)];
  if (Levels == 2) return true;
  if (!SoundInside(SoundSampleRateIndex, d.SampleRates)) return false;
  const TSoundSampleRate& r = d.SampleRates[size_t(SoundSampleRateIndex)];
  if (Levels == 3) return true;
  if (!SoundInside(SoundBitsIndex, r.Bits)) return false;
  const TSoundBit& b = r.Bits[size_t(SoundBitsIndex)];
  return Levels == 4 || SoundInside(SoundChannelsIndex, b.Channels);
}

// The item texts of level Level under the node the index variables above it choose (valid).
std::vector<std::string> SoundItems(int32_t Level) {
  // The caller must have made sure of SoundPathValid(Level), since the indexes are used here
  // unchecked. Level 0 needs no index, which lets InitPageSettings call it before anything is
  // chosen.
  std::vector<std::string> items;
  const TSoundModes& modes = SystemInfo::SoundModes;
  if (Level == 0) {
    for (const TSoundMode& m : modes) items.push_back(m.Name);
    return items;
  }
  const TSoundMode& m = modes[size_t(SoundModeIndex)];
  if (Level == 1) {
    for (const TSoundDevice& d : m.Devices) items.push_back(d.Name);
    return items;
  }
  const TSoundDevice& d = m.Devices[size_t(SoundDeviceIndex)];
  if (Level == 2) {
    // A rate of 44100 reads "44100 Hz". These texts are also what ChangeSoundLevel compares when
    // it restores a choice, so changing their form affects the matching as well as the display.
    for (const TSoundSampleRate& r : d.SampleRates) items.push_back(std::to_string(r.Rate) + " Hz");
    return items;
  }
  const TSoundSampleRate& r = d.SampleRates[size_t(SoundSampleRateIndex)];
  if (Level == 3) {
    for (const TSoundBit& b : r.Bits) items.push_back(std::to_string(b.Bits));
    return items;
  }
  for (const TSoundChannel& c : r.Bits[size_t(SoundBitsIndex)].Channels) items.push_back(c.Name);
  return items;
}

// One level of the cascade: corrects the own list's choice, rebuilds the list to its right
// (keeping the choice there by its text) and goes on to the next level.
void ChangeSoundLevel(int32_t Level) {
  const auto lists = SoundLists();
  TCustomListBox& own = *lists[size_t(Level)];
  // An index past the end moves to the last item: with 3 items, 5 becomes 2. An empty list ends at
  // -1, which the code below takes as no choice.
  if (own.ItemIndex >= int32_t(own.Items.size())) own.ItemIndex = int32_t(own.Items.size()) - 1;
  if (own.Items.empty()) own.ItemIndex = -1;

  // The channels have no list to their right, so the recursion ends here.
  if (Level == SoundLevels - 1) {
    if (own.ItemIndex < 0) {
      own.Items.clear();
      return;
    }
    // By now the levels to the left have settled, so all five choices can be copied into the index
    // variables together.
    for (int32_t k = 0; k < SoundLevels; ++k) *SoundIndexes[size_t(k)] = lists[size_t(k)]->ItemIndex;
    if (SoundPathValid(SoundLevels)) SoundChannelsName = own.Items[size_t(own.ItemIndex)];
    return;
  }

  TCustomListBox& next = *lists[size_t(Level + 1)];
  if (own.ItemIndex < 0) {
    // Without a choice here nothing to the right can be valid. The next list gets -1 and the
    // recursion takes this same branch there, which empties one list after another down to the
    // channels.
    for (int32_t k = Level + 1; k < SoundLevels; ++k) *SoundIndexes[size_t(k)] = -1;
    if (Level > 0) own.Items.clear();  // the mode list is never emptied
    next.ItemIndex = -1;
    ChangeSoundLevel(Level + 1);
    return;
  }
  // Level + 1 is at least 1, so the null entry for the mode is never reached here.
  const std::string kept = *SoundNames[size_t(Level + 1)];
  // The deeper indexes belong to the old branch of the tree. Resetting them keeps SoundPathValid
  // from accepting a mixture of new and old choices while the lists are being rebuilt.
  for (int32_t k = Level + 1; k < SoundLevels; ++k) *SoundIndexes[size_t(k)] = -1;
  next.Items.clear();
  // SoundPathValid and SoundItems read the index variables and not the lists, so the choices up to
  // this level must be copied before either is called.
  for (int32_t k = 0; k <= Level; ++k) *SoundIndexes[size_t(k)] = lists[size_t(k)]->ItemIndex;
  // When the path does not exist in the tree, the next list simply stays empty.
  if (SoundPathValid(Level + 1)) {
    if (SoundNames[size_t(Level)]) *SoundNames[size_t(Level)] = own.Items[size_t(own.ItemIndex)];
    next.Items = SoundItems(Level + 1);
  }
  // The first item is the fallback. If the list is empty, the recursive call corrects this 0 to
  // -1.
  next.ItemIndex = 0;
  // If "48000 Hz" was chosen before and the new device offers "44100 Hz" and "48000 Hz", index 1
  // is selected; if it offers no such rate, index 0 stays.
  const auto match = std::find(next.Items.begin(), next.Items.end(), kept);
  if (match != next.Items.end()) next.ItemIndex = int32_t(match - next.Items.begin());
  ChangeSoundLevel(Level + 1);
}

// The position of the first entry of Array whose key equals Value, or 0.
template <typename V, typename Key>
int32_t SoundPositionOf(const V& Array, int32_t Value, Key KeyOf) {
  // The 0 for no match is also returned for an empty array, so a caller has to check for emptiness
  // before using it as an index.
  for (size_t i = 0; i < Array.size(); ++i)
    if (KeyOf(Array[i]) == Value) return int32_t(i);
  return 0;
}

// The sound and resampling lists from the settings, each level searched by value.
void ReinitSoundLists() {
  // The order of the steps matters: each list is filled, and its parent's index variable set, by
  // the ChangeSound call before it, and only then can the stored value be searched in it. Each
  // call also settles the lists further right provisionally, and the following steps replace those
  // choices. The global settings are only read here.
  const TSoundModes& modes = SystemInfo::SoundModes;
  PageSettingsSoundOutputDeviceModeListBox->ItemIndex =
      SoundPositionOf(modes, Globals::SoundMode, [](const TSoundMode& m) { return m.Mode; });
  ChangeSoundMode();
  // In the mode numbered 0 the stored device is not searched for and the first device is taken.
  PageSettingsSoundOutputDeviceDeviceListBox->ItemIndex =
      SoundPathValid(1) && Globals::SoundMode != 0
          ? SoundPositionOf(modes[size_t(SoundModeIndex)].Devices, Globals::SoundDevice,
                            [](const TSoundDevice& d) { return d.Index; })
          : 0;
  ChangeSoundDevice();
  // The stored rate is matched as a number: 48000 among 44100 and 48000 gives index 1. An unknown
  // rate or an invalid path gives 0, which ChangeSoundLevel turns into -1 if the list is empty.
  PageSettingsSoundOutputDeviceSampleRateListBox->ItemIndex =
      SoundPathValid(2) ? SoundPositionOf(modes[size_t(SoundModeIndex)].Devices[size_t(SoundDeviceIndex)].SampleRates,
                                          Globals::SoundSampleRate, [](const TSoundSampleRate& r) { return r.Rate; })
                        : 0;
  ChangeSoundSampleRate();
  PageSettingsSoundOutputDeviceBitsListBox->ItemIndex =
      SoundPathValid(3) ? SoundPositionOf(modes[size_t(SoundModeIndex)]
                                              .Devices[size_t(SoundDeviceIndex)]
                                              .SampleRates[size_t(SoundSampleRateIndex)]
                                              .Bits,
                                          Globals::SoundBits, [](const TSoundBit& b) { return b.Bits; })
                        : 0;
  ChangeSoundBits();
  PageSettingsSoundOutputDeviceChannelsListBox->ItemIndex =
      SoundPathValid(4) ? SoundPositionOf(modes[size_t(SoundModeIndex)]
                                              .Devices[size_t(SoundDeviceIndex)]
                                              .SampleRates[size_t(SoundSampleRateIndex)]
                                              .Bits[size_t(SoundBitsIndex)]
                                              .Channels,
                                          Globals::SoundChannels, [](const TSoundChannel& c) { return c.Channels; })
                        : 0;
  ChangeSoundChannels();

  // A stored number that names no kind, and the windowed sinc of a point count the list does not
  // offer, show as the first entry.
  const TEngineInterpolationRow* stored =
      Globals::SoundResampling >= 0 ? InterpolationOfMixMethod(uint32_t(Globals::SoundResampling)) : nullptr;
  const int32_t resampling =
      stored != nullptr ? InterpolationChoiceIndex(stored->Kind, Globals::SoundResamplingPoints) : -1;
  // This changes what is shown and not the stored setting. The next UpdateSettings, triggered by a
  // choice in any of the sound lists, does store the entry shown.
  PageSettingsSoundOutputDeviceResamplingListBox->ItemIndex = std::max(resampling, 0);
}

// ---------------------------------------------------------------- the other sections

constexpr char SettingsRule[] = "\x84\x83";

std::vector<std::string> ScreenRatioItems() {
  // Row 0 is the adaptive mode, so ratio i stands in row i + 1. ScreenRatioItemIndex and
  // PagesSettingsProc rely on this shift.
  std::vector<std::string> items{ScreenRatioLine(-1)};
  for (size_t i = 0; i < Globals::ScreenRatios.size(); ++i) items.push_back(ScreenRatioLine(int32_t(i)));
  return items;
}

// CurrentScreenRatio 2 selects row 3. In adaptive mode the stored ratio is ignored and row 0 is
// selected.
int32_t ScreenRatioItemIndex() { return Globals::AdaptiveMode ? 0 : Globals::CurrentScreenRatio + 1; }

void UpdateFontStateLine() {
  std::string line;
  // The line follows the state of the glyph atlas and not the toggle's setting, so it can show
  // that the two differ. The array atlas is tested first and therefore wins over a loaded font.
  if (Globals::SpriteAtlasIsArray)
    line = "In use: high resolution, " + std::to_string(Globals::SpriteAtlasArrayCellWidth) + "x" +
           std::to_string(Globals::SpriteAtlasArrayCellHeight) + " per character";
  else if (Globals::IsQXTF)
    line = "In use: oldschool, a font of your own is loaded";
  else
    line = "In use: oldschool, " + std::to_string(GlobalData::FontWidth) + "x" +
           std::to_string(GlobalData::FontHeight) + " per character";
  PageSettingsFontStateText->Caption = line;
}

void ApplyScreenRatio() {
  // The row decides only between adaptive and fixed. The ratio itself comes from
  // CurrentScreenRatio, which PagesSettingsProc sets when a row is chosen.
  const int32_t index = PageSettingsScreenRatioListBox->ItemIndex;
  if (index != 0) {
    const int32_t ratio = Globals::CurrentScreenRatio;
    // A ratio outside the table changes nothing, and the function goes on to the redraw.
    if (ratio >= 0 && size_t(ratio) < Globals::ScreenRatios.size()) {
      Globals::AdaptiveMode = false;
      const TScreenRatio& r = Globals::ScreenRatios[size_t(ratio)];
      Globals::SelectScreenRatio(r.RatioWidth, r.RatioHeight);
      // Only a window is resized; in full screen the ratio is selected without touching the
      // geometry.
      if (!CPAL::IsFullScreen) {
        // Has to come before the geometry call, which takes its width and height from Screen.
        Globals::Screen = Globals::MasterScreen;
        if (Globals::ProgramShell) {
          int32_t x = 0, y = 0;
          // The position is read and passed back unchanged, so that only the size of the window
          // changes.
          Globals::ProgramShell->ProgramGetWindowPosition(x, y);
          Globals::ProgramShell->ProgramSetWindowGeometry(x, y, Globals::Screen.Width, Globals::Screen.Height);
        }
        Globals::ShowFlash("Size reseted", 1000);
      }
    }
  } else {
    Globals::AdaptiveMode = true;
    Globals::ShowFlash("Adaptive text mode", 1000);
  }
  Globals::DoRedraw = true;
}

// The four MIDI import settings live in the song too, whose copy the MIDI file import reads.
void SetSongMIDIImport() {
  // The lock is held while the song is tested and changed. All four values are copied each time,
  // whichever one changed, so the globals must be set before the call.
  Globals::TAudioLockGuard lock;
  if (!Globals::Track) return;
  Globals::Track->MIDIExactScan = Globals::MIDIExactScan;
  Globals::Track->MIDIFullModConvert = Globals::MIDIFullModConvert;
  Globals::Track->MIDIRowsPerBeat = Globals::MIDIRowsPerBeat;
  Globals::Track->MIDIPatternSize = Globals::MIDIPatternSize;
}

}  // namespace

std::string StringPadding(const std::string& Text, int32_t Width, const std::string& Pad) {
  // Pads on the left: "7" to width 3 with a space gives two spaces and "7". Text that is already
  // wide enough is returned whole and never cut. Pad is added once per missing position, so it
  // should be a single character for the width to come out right.
  std::string padded;
  for (int32_t i = int32_t(Text.size()); i < Width; ++i) padded += Pad;
  return padded + Text;
}

std::string ScreenRatioLine(int32_t Index) {
  // An index outside the table selects the adaptive line, and ScreenRatioItems passes -1 for just
  // that purpose.
  if (Index < 0 || size_t(Index) >= Globals::ScreenRatios.size())
    return std::string("Adaptive") + SettingsRule + "window size" + SettingsRule + "automatic";
  const TScreenRatio& r = Globals::ScreenRatios[size_t(Index)];
  auto pad = [](int32_t Value, int32_t Width) { return StringPadding(std::to_string(Value), Width, " "); };
  // Fixed widths keep the columns aligned from row to row: 4 and 3 become "  4 :  3", the same
  // length as " 16 :  9". A number with more digits than its width would push the rest of its row
  // to the right.
  return " " + pad(r.RatioWidth, 2) + " : " + pad(r.RatioHeight, 2) + SettingsRule + pad(r.Screen.Width, 4) + " x " +
         pad(r.Screen.Height, 4) + SettingsRule + pad(r.Columns, 3) + " x " + pad(r.Rows, 3);
}

// The five functions name the levels of the cascade. Each corrects its own list and everything to
// the right of it, and leaves the lists to the left alone.
void ChangeSoundMode() { ChangeSoundLevel(0); }
void ChangeSoundDevice() { ChangeSoundLevel(1); }
void ChangeSoundSampleRate() { ChangeSoundLevel(2); }
void ChangeSoundBits() { ChangeSoundLevel(3); }
void ChangeSoundChannels() { ChangeSoundLevel(4); }
// Resampling is not part of the sound tree, so no other list depends on it.
void ChangeSoundResampling() {}

void UpdateSettings() {
  // The lock covers the whole update, so that code taking the same lock cannot see a new mode
  // combined with an old device. This stores the choices only; the device is reopened by the
  // "Apply now" branch of PagesSettingsProc.
  Globals::TAudioLockGuard lock;
  const TSoundModes& modes = SystemInfo::SoundModes;
  // Settings are written as deep as the path is valid. If it ends after the sample rate, mode,
  // device and rate are stored while bits and channels keep their former values.
  if (SoundPathValid(1)) {
    const TSoundMode& m = modes[size_t(SoundModeIndex)];
    Globals::SoundMode = m.Mode;
    if (SoundPathValid(2)) {
      const TSoundDevice& d = m.Devices[size_t(SoundDeviceIndex)];
      Globals::SoundDevice = d.Index;
      // Stored together with the index, so that both always describe the same device.
      Globals::SoundDeviceGUID = d.GUID;
      if (SoundPathValid(3)) {
        const TSoundSampleRate& r = d.SampleRates[size_t(SoundSampleRateIndex)];
        Globals::SoundSampleRate = r.Rate;
        if (SoundPathValid(4)) {
          const TSoundBit& b = r.Bits[size_t(SoundBitsIndex)];
          Globals::SoundBits = b.Bits;
          if (SoundPathValid(5)) Globals::SoundChannels = b.Channels[size_t(SoundChannelsIndex)].Channels;
        }
      }
    }
  }
  const int32_t choice = PageSettingsSoundOutputDeviceResamplingListBox->ItemIndex;
  if (choice >= 0 && size_t(choice) < ResamplingChoices.size()) {
    Globals::SoundResampling = ResamplingChoices[size_t(choice)].Method;
    // A choice with 0 points has no point count of its own, and the number stored earlier is kept
    // for it.
    if (ResamplingChoices[size_t(choice)].Points != 0)
      Globals::SoundResamplingPoints = ResamplingChoices[size_t(choice)].Points;
  } else {
    // Without a valid row the setting falls back to the default instead of keeping the old method.
    Globals::SoundResampling = DefaultInterpolationSetting;
  }
}

void InitPageSettings() {
  // Starts from nothing each time. The section vectors hold plain pointers to the controls of the
  // former list, so they are emptied along with it before new controls are added.
  PageSettingsControlList = std::make_unique<TCustomControlList>();
  for (auto& s : SettingsSectionControls) s.clear();
  SettingsCreatingSection = ssSound;

  struct TSectionButton {
    const char* Caption;
    int32_t X, Width;
  };
  // The position in this table is the section number: UpdateSection pairs button i with the
  // controls of section i, so the order must match the ss constants. Each button starts one column
  // after the end of the one before, for example 1 + 8 + 1 = 10 and 10 + 13 + 1 = 24.
  constexpr std::array<TSectionButton, SettingsSectionCount> buttons{{{"Sound", 1, 8},
                                                                      {"MIDI Input", 10, 13},
                                                                      {"MIDI Import", 24, 14},
                                                                      {"Keyboard", 39, 11},
                                                                      {"Files", 51, 8},
                                                                      {"Screen", 60, 9},
                                                                      {"More", 70, 7}}};
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto* b = new TCustomToggleButton(SettingsList());
    b->X = buttons[i].X, b->Y = 12, b->Width = buttons[i].Width, b->Height = 2;
    b->Caption = buttons[i].Caption;
    // All section buttons share one group, and the first starts pressed, so the page opens on the
    // sound section.
    b->Group = 1;
    b->Pressed = i == 0;
    b->OnChange = SectionProc;
    PageSettingsSectionToggleButtons[i] = b;
  }

  // Sound.
  SettingsCreatingSection = ssSound;
  // The sections occupy the same area of the page and overlap. That works because UpdateSection
  // shows the controls of a section only while its button is pressed.
  SettingsMake.Box(1, 15, 78, 32, bsThickSunken, 2);
  SettingsHeading(1, 15, 78, "Sound");
  SettingsMake.Label(4, 19, 55, "Mode", 0);
  SettingsMake.Box(3, 20, 13, 10, bsThickSunken, 0);
  // The mode texts are filled in here and nowhere else, since the cascade rebuilds only the lists
  // to the right of another. The next four lists start empty and are filled by ReinitPageSettings.
  PageSettingsSoundOutputDeviceModeListBox = SettingsMake.ListBox(4, 21, 11, 8, SoundItems(0));
  SettingsMake.Label(17, 19, 55, "Device", 0);
  SettingsMake.Box(16, 20, 17, 10, bsThickSunken, 0);
  PageSettingsSoundOutputDeviceDeviceListBox = SettingsMake.ListBox(17, 21, 15, 8);
  SettingsMake.Label(34, 19, 55, "Sample Rate", 0);
  SettingsMake.Box(33, 20, 13, 10, bsThickSunken, 0);
  PageSettingsSoundOutputDeviceSampleRateListBox = SettingsMake.ListBox(34, 21, 11, 8);
  SettingsMake.Label(47, 19, 55, "Bits", 0);
  SettingsMake.Box(46, 20, 6, 10, bsThickSunken, 0);
  PageSettingsSoundOutputDeviceBitsListBox = SettingsMake.ListBox(47, 21, 4, 8);
  SettingsMake.Label(53, 19, 55, "Channels", 0);
  SettingsMake.Box(52, 20, 10, 10, bsThickSunken, 0);
  PageSettingsSoundOutputDeviceChannelsListBox = SettingsMake.ListBox(53, 21, 8, 8);
  SettingsMake.Label(63, 19, 55, "Resampling", 0);
  SettingsMake.Box(62, 20, 15, 10, bsThickSunken, 0);
  std::vector<std::string> methods;
  // The rows keep the order of ResamplingChoices, because UpdateSettings uses the row as an index
  // into that table.
  for (const TResamplingChoice& c : ResamplingChoices) methods.push_back(c.Name);
  PageSettingsSoundOutputDeviceResamplingListBox = SettingsMake.ListBox(63, 21, 13, 8, methods);
  SettingsMake.Label(13, 31, 55, "Dithering", 0);
  SettingsMake.Label(5, 32, 55, "Number of buffers", 0);
  SettingsMake.Label(4, 33, 55, "Buffer length (ms)", 0);
  SettingsMake.Label(43, 31, 55, "   Resampling LUT", 0);
  SettingsMake.Label(43, 32, 55, "Max. NNA channels", 0);
  SettingsMake.Label(40, 33, 55, "Max. channels to mix", 0);
  SettingsMake.Box(22, 30, 10, 5, bsThickSunken, 0);
  SettingsMake.Box(60, 30, 10, 5, bsThickSunken, 0);
  PageSettingsSoundOutputDeviceDitheringToggle = SettingsMake.Toggle(23, 31, 8, Globals::SoundDithering);
  // The starting values of these number controls are placeholders that ReinitPageSettings replaces
  // at the end of this function.
  PageSettingsSoundOutputDeviceBufferCountThumbbar = SettingsMake.Number(23, 32, 8, 1, 16, 4);
  PageSettingsSoundOutputDeviceBufferLengthThumbbar = SettingsMake.Number(23, 33, 8, 1, 250, 75);
  PageSettingsSoundOutputDeviceResamplingLUTThumbbar = SettingsMake.Number(61, 31, 8, 0, 2, 0);
  PageSettingsSoundOutputDeviceMaxNNAChannelsThumbbar = SettingsMake.Number(61, 32, 8, 16, 256, 128);
  PageSettingsSoundOutputDeviceMaxChannelsToMixThumbbar = SettingsMake.Number(61, 33, 8, 16, 512, 256);
  // No "ASIO Panel": ASIO is a Windows driver model, and ALSA devices have no panel of their own.
  PageSettingsSoundOutputDeviceApplyNowButton = SettingsMake.Button(64, 43, 12, "Apply now");

  // MIDI input.
  SettingsCreatingSection = ssMIDIInput;
  SettingsMake.Box(1, 15, 78, 32, bsThickSunken, 2);
  SettingsHeading(1, 15, 78, "MIDI Input");
  SettingsMake.Label(4, 19, 55, "Device", 0);
  SettingsMake.Box(3, 20, 74, 6, bsThickSunken, 0);
  std::vector<std::string> midiDevices;
  // Same order as SystemInfo::MIDIDevices, as PagesSettingsProc looks up the device by its row.
  for (const TMIDIDevice& d : SystemInfo::MIDIDevices) midiDevices.push_back(d.Name);
  PageSettingsMIDIInputDeviceDeviceListBox = SettingsMake.ListBox(4, 21, 72, 4, midiDevices);
  // An empty list says why it is empty.
  if (std::string why = SystemInfo::MIDIDevicesMissing; midiDevices.empty() && !why.empty()) {
    // The condition above has ruled out an empty text, so there is a first character. The cast
    // keeps a negative char away from toupper, for which such a value is undefined.
    why[0] = char(std::toupper(uint8_t(why[0])));
    // Cut to 70 characters, so that it stays within the 72 columns of the list it lies on.
    SettingsMake.Label(5, 22, 0, why.substr(0, 70), 3, 0);
  }
  SettingsMake.Box(20, 26, 53, 8, bsThickSunken, 0);
  SettingsMake.Label(13, 27, 55, "Enabled", 0);
  SettingsMake.Label(12, 28, 55, "Note Off", 0);
  SettingsMake.Label(12, 29, 55, "Velocity", 0);
  SettingsMake.Label(15, 30, 55, "Delay", 0);
  SettingsMake.Label(10, 31, 55, "Pitch Bend", 0);
  SettingsMake.Label(4, 32, 55, "Pitch Bend Depth", 0);
  PageSettingsMIDIInputDeviceEnabledToggle = SettingsMake.Toggle(21, 27, 51, false);
  PageSettingsMIDIInputDeviceRecordNoteOffToggle = SettingsMake.Toggle(21, 28, 51, false);
  PageSettingsMIDIInputDeviceRecordVelocityToggle = SettingsMake.Toggle(21, 29, 51, false);
  PageSettingsMIDIInputDeviceRecordTickDelayToggle = SettingsMake.Toggle(21, 30, 51, false);
  PageSettingsMIDIInputDeviceRecordPitchBendToggle = SettingsMake.Toggle(21, 31, 51, false);
  PageSettingsMIDIInputDevicePitchBendDepthThumbbar = SettingsMake.Number(21, 32, 51, 1, 256, 12);
  PageSettingsMIDIInputDeviceApplyNowButton = SettingsMake.Button(64, 43, 12, "Apply now");

  // MIDI import.
  SettingsCreatingSection = ssMIDIImport;
  SettingsMake.Box(1, 15, 78, 32, bsThickSunken, 2);
  SettingsHeading(1, 15, 78, "MIDI Import");
  SettingsMake.Box(17, 18, 16, 6, bsThickSunken, 0);
  SettingsMake.Label(9, 19, 55, "ScanMode", 0);
  SettingsMake.Label(5, 20, 55, "Full convert", 0);
  SettingsMake.Label(4, 21, 55, "Rows per beat", 0);
  SettingsMake.Label(5, 22, 55, "Pattern rows", 0);
  PageSettingsMIDIImportScanModeMultiToggle = SettingsMake.Make<TCustomMultiToggle>(18, 19, 14, 1);
  // Position 0 stands for a normal and 1 for an exact scan. PagesSettingsProc stores the position
  // as a yes or no in MIDIExactScan.
  PageSettingsMIDIImportScanModeMultiToggle->Items = {"Normal", "Exact"};
  PageSettingsMIDIImportScanModeMultiToggle->Min = 0;
  PageSettingsMIDIImportScanModeMultiToggle->Max = 1;
  PageSettingsMIDIImportFullConvertToggle = SettingsMake.Toggle(18, 20, 14, false);
  PageSettingsMIDIImportRowsPerBeatThumbbar = SettingsMake.Number(18, 21, 14, 0, 256, 16);
  PageSettingsMIDIImportPatternRowsThumbbar = SettingsMake.Number(18, 22, 14, 0, 256, 0);

  // Keyboard.
  SettingsCreatingSection = ssKeyboard;
  SettingsMake.Box(1, 15, 78, 32, bsThickSunken, 2);
  SettingsHeading(1, 15, 78, "Keyboard");
  SettingsMake.Box(3, 18, 74, 27, bsThickSunken, 0);
  // The row number is itself the value of EngineFunctions::KeyboardType, so reordering the items
  // would change the meaning of a stored setting.
  PageSettingsKeyboardTypeListBox = SettingsMake.ListBox(4, 19, 72, 25, {"QWERTY", "QWERTZ", "AZERTY"});

  // Files.
  SettingsCreatingSection = ssFiles;
  SettingsMake.Box(1, 15, 78, 32, bsThickSunken, 2);
  SettingsHeading(1, 15, 78, "Files");
  SettingsMake.Label(6, 19, 55, "Save Dir Cache", 0);
  SettingsMake.Label(4, 20, 55, "Scan ZIP Archives", 0);
  SettingsMake.Box(20, 18, 5, 4, bsThickSunken, 0);
  PageSettingsFilesSaveDirectoryCacheToggle = SettingsMake.Toggle(21, 19, 3, false);
  PageSettingsFilesScanZIPArchivesToggle = SettingsMake.Toggle(21, 20, 3, false);

  // Screen.
  SettingsCreatingSection = ssScreen;
  SettingsMake.Box(1, 15, 78, 32, bsThickSunken, 2);
  SettingsHeading(1, 15, 78, "Screen");
  SettingsMake.Label(6, 19, 76, "Ratio \x92\x91 Resolution\x92\x91Text mode resolution", 1);
  SettingsMake.Box(3, 20, 74, 19, bsThickSunken, 0);
  SettingsMake.Label(12, 20, 76, "\x95\x93\x94\x94\x94\x94\x94\x94\x94\x94\x94\x94\x94\x95\x93", 1);
  PageSettingsScreenRatioListBox = SettingsMake.ListBox(4, 21, 72, 17, ScreenRatioItems());
  PageSettingsScreenRatioListBox->ItemIndex = ScreenRatioItemIndex();
  SettingsMake.Box(11, 40, 45, 3, bsThickSunken, 0);
  SettingsMake.Label(3, 41, 0, "Scale %", 1);
  // Counted in percent, while the stored scale is a factor: 50 to 800 corresponds to 0.5 to 8.0.
  PageSettingsScreenScaleThumbbar = SettingsMake.Number(12, 41, 43, 50, 800, 100);
  SettingsMake.Label(3, 44, 0, "Adaptive mode only, also Shift-Ctrl-Plus and Minus", 1);
  PageSettingsScreenRatioApplyNowButton = SettingsMake.Button(64, 43, 12, "Apply now");

  // More.
  SettingsCreatingSection = ssMore;
  SettingsMake.Box(1, 15, 78, 12, bsThickSunken, 2);
  SettingsHeading(1, 15, 78, "Font");
  SettingsMake.Label(4, 19, 0, "High resolution font", 0);
  SettingsMake.Box(27, 18, 6, 3, bsThickSunken, 0);
  PageSettingsFontHighResToggle = SettingsMake.Toggle(28, 19, 4, Globals::UseHighResolutionFont);
  // Left empty here; UpdateFontStateLine writes the text each time UpdateSection runs.
  PageSettingsFontStateText = SettingsMake.Label(4, 21, 0, "", 1);
  SettingsMake.Label(4, 23, 0, "Both fonts are held ready, so the switch takes hold at once.", 1);
  SettingsMake.Box(1, 27, 78, 10, bsThickSunken, 2);
  SettingsHeading(1, 27, 78, "Pattern editor");
  SettingsMake.Label(4, 31, 0, "Empty area inside the editor is black", 0);
  SettingsMake.Box(41, 30, 6, 3, bsThickSunken, 0);
  // Takes its state from the global at creation, as ReinitPageSettings does not load this toggle.
  PageSettingsPatternOutOfRowBlackToggle = SettingsMake.Toggle(42, 31, 4, Globals::PatternEditorOutOfRowBlack);
  SettingsMake.Label(4, 33, 0, "Past the last row and beside rows of another pattern.", 1);
  SettingsMake.Box(1, 37, 78, 10, bsThickSunken, 2);
  SettingsHeading(1, 37, 78, "Mouse");
  SettingsMake.Label(4, 41, 0, "Cursor", 0);
  SettingsMake.Box(12, 40, 20, 4, bsThickSunken, 0);
  // Row 1 has to remain the hardware cursor, since PagesSettingsProc compares the row with 1. The
  // selection is set on creation and not by ReinitPageSettings.
  PageSettingsMouseCursorListBox = SettingsMake.ListBox(13, 41, 18, 2, {"Software cursor", "Hardware cursor"});
  PageSettingsMouseCursorListBox->ItemIndex = Globals::UseHardwareCursor ? 1 : 0;
  SettingsMake.Label(4, 44, 0, "The drawn one lies on the picture, the other answers quicker.", 1);

  // Always shown: created outside every section.
  SettingsCreatingSection = ssSound;
  // Made directly and not through SettingsMake, which would file them under a section and hide
  // them with it. Their procedure therefore has to be connected by hand below.
  PageSettingsSaveSettingsNowButton = new TCustomButton(SettingsList());
  PageSettingsRegisterFileExtensionsButton = new TCustomButton(SettingsList());
  for (auto [b, x, caption, indent] :
       {std::tuple{PageSettingsSaveSettingsNowButton, 1, "Save settings now", 4},
        std::tuple{PageSettingsRegisterFileExtensionsButton, 27, "Reg. file extensions", 3}}) {
    // Both are 25 wide, so the second starts at 1 + 25 + 1 = 27.
    b->X = x, b->Y = 47, b->Width = 25, b->Height = 2;
    b->Caption = caption;
    b->CaptionOffset = indent;
    b->OnChange = PagesSettingsProc;
  }

  // Forgets the choices of an earlier page, so that an old text cannot steer the first cascade.
  // The lists are then selected from the stored settings alone.
  SoundModeIndex = SoundDeviceIndex = SoundSampleRateIndex = SoundBitsIndex = SoundChannelsIndex = -1;
  SoundDeviceName.clear(), SoundSampleRateName.clear(), SoundBitsName.clear(), SoundChannelsName.clear();
  // Must stay last, because it writes to controls of every section.
  ReinitPageSettings();
}

void DonePageSettings() {
  // After this the section vectors and the button array would point to controls of a list that is
  // gone, so they are cleared. The single control pointers are not reset; code that uses them has
  // to test PageSettingsControlList first, as UpdateSection does.
  PageSettingsControlList.reset();
  for (auto& s : SettingsSectionControls) s.clear();
  PageSettingsSectionToggleButtons.fill(nullptr);
  SoundDeviceName.clear(), SoundSampleRateName.clear(), SoundBitsName.clear(), SoundChannelsName.clear();
}

void ReinitPageSettings() {
  // Does nothing before the page is built; InitPageSettings calls this itself once the controls
  // exist.
  if (!PageSettingsControlList) return;
  ReinitSoundLists();
  PageSettingsSoundOutputDeviceDitheringToggle->Checked = Globals::SoundDithering;
  PageSettingsSoundOutputDeviceBufferCountThumbbar->Value = Globals::BufferCount;
  PageSettingsSoundOutputDeviceBufferLengthThumbbar->Value = Globals::BufferLaenge;
  PageSettingsSoundOutputDeviceResamplingLUTThumbbar->Value = Globals::SoundResamplingLUT;
  PageSettingsSoundOutputDeviceMaxNNAChannelsThumbbar->Value = Globals::SoundMaxNNAChannels;
  PageSettingsSoundOutputDeviceMaxChannelsToMixThumbbar->Value = Globals::SoundMaxChannelsToMix;
  ChangeSoundResampling();

  const TMIDIDevices& midi = SystemInfo::MIDIDevices;
  PageSettingsMIDIInputDeviceDeviceListBox->ItemIndex =
      SoundPositionOf(midi, Globals::MIDIInDevice, [](const TMIDIDevice& d) { return d.ID; });
  // A stored device that is no longer present was found at position 0 by default, and its ID
  // differs. The first device then becomes the setting, so that display and setting agree. With an
  // empty list the stored ID is kept.
  if (!midi.empty() && midi[size_t(PageSettingsMIDIInputDeviceDeviceListBox->ItemIndex)].ID != Globals::MIDIInDevice)
    Globals::MIDIInDevice = midi[0].ID;
  PageSettingsMIDIInputDeviceEnabledToggle->Checked = Globals::MIDIInEnabled;
  PageSettingsMIDIInputDeviceRecordNoteOffToggle->Checked = Globals::MIDIInRecordNoteOff;
  PageSettingsMIDIInputDeviceRecordVelocityToggle->Checked = Globals::MIDIInRecordVelocity;
  PageSettingsMIDIInputDeviceRecordTickDelayToggle->Checked = Globals::MIDIInRecordDelay;
  PageSettingsMIDIInputDeviceRecordPitchBendToggle->Checked = Globals::MIDIInRecordPitchBend;
  PageSettingsMIDIInputDevicePitchBendDepthThumbbar->Value = Globals::MIDIInPitchBendDepth;

  PageSettingsMIDIImportScanModeMultiToggle->Value = Globals::MIDIExactScan ? 1 : 0;
  PageSettingsMIDIImportFullConvertToggle->Checked = Globals::MIDIFullModConvert;
  PageSettingsMIDIImportRowsPerBeatThumbbar->Value = Globals::MIDIRowsPerBeat;
  PageSettingsMIDIImportPatternRowsThumbbar->Value = Globals::MIDIPatternSize;

  PageSettingsKeyboardTypeListBox->ItemIndex = EngineFunctions::KeyboardType;
  PageSettingsFilesSaveDirectoryCacheToggle->Checked = Globals::DoSaveDirCache;
  PageSettingsFilesScanZIPArchivesToggle->Checked = FormatChecker::DoCheckZip;
  PageSettingsScreenRatioListBox->ItemIndex = ScreenRatioItemIndex();
  // Rounds because a float factor is rarely exact: 1.15 is held slightly below its value and gives
  // about 114.999998, which cutting off would show as 114 instead of 115.
  PageSettingsScreenScaleThumbbar->Value = int32_t(std::nearbyint(double(Globals::ScreenScale) * 100.0));
  PageSettingsFontHighResToggle->Checked = Globals::UseHighResolutionFont;
  // Sets the visibility again and also refreshes the font line.
  UpdateSection();
}

void DrawPageSettings() {
  // The page is built on first use here, as in the key and mouse handlers, so none of the three
  // depends on an earlier call.
  if (!PageSettingsControlList) InitPageSettings();
  Globals::CurrentPage = pnSettings;
  Globals::ActivePage = "Settings (Shift-F5)";
  Globals::HelpPage = pnSettings;
  PageSettingsControlList->Draw();
}

bool PageSettingsHandleKeyPress(PKeySym Key) {
  // Tested before the page is built, so a null key has no effect at all.
  if (Key == nullptr) return false;
  if (!PageSettingsControlList) InitPageSettings();
  return PageSettingsControlList->HandleKey(Key);
}

void PageSettingsHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (!PageSettingsControlList) InitPageSettings();
  PageSettingsControlList->HandleMouse(X, Y, Button);
}

void UpdatePageSettingsFontToggle() {
  // Unlike the handlers above, this does not build the page. If there is none, InitPageSettings
  // will read the current font setting when it is needed.
  if (!PageSettingsControlList) return;
  PageSettingsFontHighResToggle->Checked = Globals::UseHighResolutionFont;
  UpdateSection();
}

// The sender does not matter, because UpdateSection reads the state of all section buttons.
void SectionProc(TCustomControl*) { UpdateSection(); }

void UpdateSection() {
  if (!PageSettingsControlList) return;
  // Section number and button number are the same, which is why the button table and the ss
  // constants must keep one order.
  for (size_t s = 0; s < SettingsSectionControls.size(); ++s)
    for (TCustomControl* c : SettingsSectionControls[s]) c->Visible = PageSettingsSectionToggleButtons[s]->Pressed;
  PageSettingsSaveSettingsNowButton->Visible = PageSettingsRegisterFileExtensionsButton->Visible = true;
  UpdateFontStateLine();
}

void PagesSettingsProc(TCustomControl* Sender) {
  if (Sender == nullptr) return;
  // One procedure serves the controls of all sections and tells them apart by their address. The
  // three possible values are read up front, and each branch uses the one that fits its control.
  const int32_t value = Sender->Value, index = Sender->ItemIndex;
  const bool state = Sender->Checked;
  if (Sender == PageSettingsSoundOutputDeviceModeListBox) {
    // The cascade comes first, since UpdateSettings reads the index variables that it sets. The
    // same order holds for the four branches that follow.
    ChangeSoundMode();
    UpdateSettings();
  } else if (Sender == PageSettingsSoundOutputDeviceDeviceListBox) {
    ChangeSoundDevice();
    UpdateSettings();
  } else if (Sender == PageSettingsSoundOutputDeviceSampleRateListBox) {
    ChangeSoundSampleRate();
    UpdateSettings();
  } else if (Sender == PageSettingsSoundOutputDeviceBitsListBox) {
    ChangeSoundBits();
    UpdateSettings();
  } else if (Sender == PageSettingsSoundOutputDeviceChannelsListBox) {
    ChangeSoundChannels();
    UpdateSettings();
  } else if (Sender == PageSettingsSoundOutputDeviceResamplingListBox) {
    ChangeSoundResampling();
    UpdateSettings();
  } else if (Sender == PageSettingsMIDIInputDeviceDeviceListBox) {
    if (index >= 0 && size_t(index) < SystemInfo::MIDIDevices.size())
      Globals::MIDIInDevice = SystemInfo::MIDIDevices[size_t(index)].ID;
  } else if (Sender == PageSettingsKeyboardTypeListBox) {
    EngineFunctions::KeyboardType = index;
  } else if (Sender == PageSettingsScreenRatioListBox) {
    // Row 3 stores ratio 2. Row 0 leaves the stored ratio alone, and in either case the screen
    // changes only when ApplyScreenRatio runs.
    if (index >= 1) Globals::CurrentScreenRatio = index - 1;
  } else if (Sender == PageSettingsMouseCursorListBox) {
    Globals::UseHardwareCursor = index == 1;
    // Takes effect at once, without an "Apply now"; the redraw lets the picture follow the change.
    if (Globals::ProgramShell) Globals::ProgramShell->ProgramSetSystemCursorVisible(Globals::UseHardwareCursor);
    Globals::DoRedraw = true;
  } else if (Sender == PageSettingsFontHighResToggle) {
    Globals::SetHighResolutionFont(state);
    // Brings the line about the font in use up to date after the switch.
    UpdateSection();
  } else if (Sender == PageSettingsPatternOutOfRowBlackToggle) {
    Globals::PatternEditorOutOfRowBlack = state;
    Globals::DoRedraw = true;
  } else if (Sender == PageSettingsSoundOutputDeviceDitheringToggle) {
    Globals::SoundDithering = state;
  } else if (Sender == PageSettingsMIDIInputDeviceEnabledToggle) {
    Globals::MIDIInEnabled = state;
  } else if (Sender == PageSettingsMIDIInputDeviceRecordNoteOffToggle) {
    Globals::MIDIInRecordNoteOff = state;
  } else if (Sender == PageSettingsMIDIInputDeviceRecordPitchBendToggle) {
    Globals::MIDIInRecordPitchBend = state;
  } else if (Sender == PageSettingsMIDIInputDeviceRecordVelocityToggle) {
    Globals::MIDIInRecordVelocity = state;
  } else if (Sender == PageSettingsMIDIInputDeviceRecordTickDelayToggle) {
    Globals::MIDIInRecordDelay = state;
  } else if (Sender == PageSettingsMIDIImportFullConvertToggle) {
    Globals::MIDIFullModConvert = state;
    // Copies the globals into the song, so it has to follow the assignment. The other MIDI import
    // branches work the same way.
    SetSongMIDIImport();
  } else if (Sender == PageSettingsFilesSaveDirectoryCacheToggle) {
    Globals::DoSaveDirCache = state;
  } else if (Sender == PageSettingsFilesScanZIPArchivesToggle) {
    FormatChecker::DoCheckZip = state;
  } else if (Sender == PageSettingsMIDIImportScanModeMultiToggle) {
    // The toggle's position becomes a yes or no: 0 is the normal scan, 1 the exact one.
    Globals::MIDIExactScan = value != 0;
    SetSongMIDIImport();
  } else if (Sender == PageSettingsSoundOutputDeviceBufferCountThumbbar) {
    Globals::BufferCount = value;
  } else if (Sender == PageSettingsSoundOutputDeviceBufferLengthThumbbar) {
    Globals::BufferLaenge = value;
  } else if (Sender == PageSettingsSoundOutputDeviceResamplingLUTThumbbar) {
    Globals::SoundResamplingLUT = value;
  } else if (Sender == PageSettingsSoundOutputDeviceMaxNNAChannelsThumbbar) {
    Globals::SoundMaxNNAChannels = value;
  } else if (Sender == PageSettingsSoundOutputDeviceMaxChannelsToMixThumbbar) {
    Globals::SoundMaxChannelsToMix = value;
  } else if (Sender == PageSettingsScreenScaleThumbbar) {
    // 150 percent becomes the factor 1.5, the reverse of the conversion in ReinitPageSettings.
    Globals::SetScreenScale(float(value) / 100.0f);
  } else if (Sender == PageSettingsMIDIInputDevicePitchBendDepthThumbbar) {
    Globals::MIDIInPitchBendDepth = value;
  } else if (Sender == PageSettingsMIDIImportRowsPerBeatThumbbar) {
    Globals::MIDIRowsPerBeat = value;
    SetSongMIDIImport();
  } else if (Sender == PageSettingsMIDIImportPatternRowsThumbbar) {
    Globals::MIDIPatternSize = value;
    SetSongMIDIImport();
  } else if (Sender == PageSettingsMIDIInputDeviceApplyNowButton) {
    // Held across both calls, so that code taking the same lock does not run between closing and
    // reopening. Reopening is how the input picks up a newly chosen device.
    Globals::TAudioLockGuard lock;
    MainCore::DoMIDIInClose();
    MainCore::DoMIDIInOpen();
  } else if (Sender == PageSettingsSoundOutputDeviceApplyNowButton) {
    // The sound branches above merely store their values; in this procedure the device itself is
    // set up again only here.
    Globals::SoundSystem.ReinitSoundDevice(false);
  } else if (Sender == PageSettingsScreenRatioApplyNowButton) {
    ApplyScreenRatio();
  } else if (Sender == PageSettingsSaveSettingsNowButton) {
    // Success is silent, and only a failed save is reported.
    if (!Globals::SaveGlobalData()) Globals::ShowFlash("Settings could not be saved", 2000);
  } else if (Sender == PageSettingsRegisterFileExtensionsButton) {
    RegExt::RegisterExtensions();
  }
}

}  // namespace PageSettings
