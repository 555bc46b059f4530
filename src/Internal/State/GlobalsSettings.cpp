/*
 * Moves the program's settings between global variables, config.ini and the command line, driven
 * by one static table. Rows that point at a variable are reset, read and written by generic loops;
 * rows without one are picked out by key name in the routines that need them. The intended order
 * is ResetParameter, LoadPreGlobalData, ParseParameter, LoadGlobalData: a plain read falls back on
 * the value already in its variable, so later steps build on earlier ones. SaveGlobalData walks
 * the same table to write the file.
 */
#include "Internal/State/GlobalsSettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "Engine/EngineFunctions.h"
#include "Engine/Formats/FormatChecker.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Internal/State/INI.h"
#include "RHI/KavoRHIVulkan.h"

namespace Globals {

namespace {

using enum TSettingType;
using enum TSettingStep;

// Keys whose value is not one plain variable carry none here (Integer and Boolean null); their
// rules are written out in the reading and writing routines below.
constexpr int32_t Any = INT32_MIN, AnyMax = INT32_MAX;

// The default is kept as 1 or 0 because the row has one integer field for it; ResetParameter turns
// it back with a comparison against 0. The 0..1 range is not applied, since ReadPlain clamps
// integers alone.
TSetting B(const char* Section, const char* Key, TSettingStep Step, bool* Variable, bool Default) {
  return {Section, Key, Bool, Step, nullptr, Variable, Default ? 1 : 0, 0, 1};
}
// Left out, the limits span the whole int32_t range, so the clamp in ReadPlain lets any value
// through.
TSetting I(const char* Section, const char* Key, TSettingStep Step, int32_t* Variable, int32_t Default,
           int32_t Min = Any, int32_t Max = AnyMax) {
  return {Section, Key, Integer, Step, Variable, nullptr, Default, Min, Max};
}
// Both pointers stay null, so ReadPlain and the loop in ResetParameter pass over such a row. A new
// one needs its own branch in SaveGlobalData, its own read in the loader of its step and its own
// start value in ResetParameter; the Default given here is not applied by them.
TSetting Rule(const char* Section, const char* Key, TSettingType Type, TSettingStep Step, int32_t Default = 0) {
  return {Section, Key, Type, Step, nullptr, nullptr, Default, Any, AnyMax};
}

// One key of an info page window. A value out of range is clamped on reading: the page indexes
// its windows by these, and it only ever makes kinds 0..10, heights of at least 3 and channels
// 0..255 itself.
TSetting PageInfoWindowRow(const char* Section, size_t Window, std::string_view Key) {
  constexpr int32_t MaxHeight = MaxWindowSize / 8;  // rows of the largest screen
  TPageInfoWindow& w = PageInfoWindows[Window];
  const TPageInfoWindow& d = PageInfoDefaultWindows[Window];
  // The row gets the literal and not Key.data(), because the table keeps the bare pointer for as
  // long as the program runs. A Key other than "mode" or "height" ends up as the firstchannel row.
  if (Key == "mode") return I(Section, "mode", Pre, &w.Mode, d.Mode, 0, 10);
  if (Key == "height") return I(Section, "height", Pre, &w.Height, d.Height, 3, MaxHeight);
  return I(Section, "firstchannel", Pre, &w.FirstChannel, d.FirstChannel, 0, 255);
}

// Built on first use: the variables it points at live in other translation units.
const std::vector<TSetting>& Table() {
  // A function-local static is built once and not changed afterwards, so the span from Settings
  // and the pointers from FindSetting stay valid. The row order is also the order in which
  // SaveGlobalData writes.
  static const std::vector<TSetting> table{
      Rule("global", "configured", Bool, WriteOnly, 0),
      B("global", "mouseactive", Post, &MouseActive, true),
      B("global", "hardwarecursor", Post, &UseHardwareCursor, false),
      B("global", "drawborder", Post, &DoDrawBorder, true),
      B("global", "textureinterpolation", Post, &DoTextureInterpolation, true),
      B("global", "fbotextureinterpolation", Post, &DoFBOTextureInterpolation, true),
      B("global", "startendeffects", Post, &DoStartEndEffects, false),
      Rule("global", "fullscreen", Bool, Post, 0),
      Rule("global", "fullscreenwidth", Integer, Post),
      Rule("global", "fullscreenheight", Integer, Post),
      Rule("global", "screenwidth", Integer, Post),
      Rule("global", "screenheight", Integer, Post),
      Rule("global", "screenx", Integer, Post),
      Rule("global", "screeny", Integer, Post),
      B("global", "resizemode", Post, &ResizeMode, true),
      B("global", "adaptivemode", Post, &AdaptiveMode, true),
      I("global", "headermeter", Post, &HeaderMeterMode, 0, 0, 2),
      Rule("screen", "scale", Text, Post),
      Rule("global", "keyboardtype", Integer, Pre, 0),
      B("global", "multichannelplayback", Pre, &MultiChannelPlayback, false),
      B("global", "checkmouse", Pre, &CheckMouse, false),
      B("global", "classicmode", Pre, &ClassicMode, true),
      B("global", "highresfont", Pre, &UseHighResolutionFont, true),
      B("global", "patterneditoroutofrowblack", Pre, &PatternEditorOutOfRowBlack, false),
      B("global", "noframe", Pre, &NoFrame, false),
      B("global", "flipstereo", Post, &FlipStereo, false),
      Rule("global", "docheckzip", Bool, Pre, 1),
      I("audio", "bufferlength", Pre, &BufferLaenge, 75, 10, 250),
      I("audio", "buffercount", Pre, &BufferCount, 4, 2, 100),
      B("audio", "dithering", Pre, &SoundDithering, true),
      I("audiodevice", "mode", Pre, &SoundMode, 48),
      I("audiodevice", "device", Pre, &SoundDevice, 0),
      Rule("audiodevice", "deviceguid", Text, Pre),
      I("audiodevice", "samplerate", Pre, &SoundSampleRate, 44100, 8000, 384000),
      I("audiodevice", "bits", Pre, &SoundBits, 16, 8, 81),
      I("audiodevice", "channels", Pre, &SoundChannels, 2, 1, 32),
      I("audiodevice", "resampling", Pre, &SoundResampling, DefaultInterpolationSetting, 0, 255),
      I("audiodevice", "resamplingpoints", Pre, &SoundResamplingPoints, 8, 0, 1024),
      Rule("audio", "resamplinglut", Integer, Pre, 0),
      I("audio", "maxnnachannels", Pre, &SoundMaxNNAChannels, 128, 1, MaxNNAChannels),
      I("audio", "maxchannelstomix", Pre, &SoundMaxChannelsToMix, 256, 1, MaxUserChannels),
      B("patterneditor", "centralisecursor", Pre, &CentraliseCursor, false),
      B("patterneditor", "highlightcurrentrow", Pre, &HighlightCurrentRow, false),
      B("patterneditor", "continuonspatternview", Pre, &ContinuonsPatternView, false),
      B("midiin", "enabled", Pre, &MIDIInEnabled, false),
      B("midiin", "record", Pre, &MIDIInRecord, false),
      B("midiin", "recordnoteoff", Pre, &MIDIInRecordNoteOff, true),
      B("midiin", "recordpitchbend", Pre, &MIDIInRecordPitchBend, true),
      B("midiin", "recordvelocity", Pre, &MIDIInRecordVelocity, false),
      B("midiin", "recorddelay", Pre, &MIDIInRecordDelay, true),
      I("midiin", "device", Pre, &MIDIInDevice, 0),
      Rule("midiin", "recordstart", Integer, Pre, 0),
      I("midiin", "pitchbenddepth", Pre, &MIDIInPitchBendDepth, 12),
      B("dircache", "save", Pre, &DoSaveDirCache, false),
      I("midiimport", "rowsperbeat", Pre, &MIDIRowsPerBeat, 0),
      I("midiimport", "patternsize", Pre, &MIDIPatternSize, 0),
      B("midiimport", "scan", Pre, &MIDIExactScan, false),
      B("midiimport", "fullmodconvert", Pre, &MIDIFullModConvert, false),
      Rule("screen", "widthratio", Integer, Pre),
      Rule("screen", "heightratio", Integer, Pre),
      I("pageinfo", "pages", Pre, &InfoPages, 3, 1, PageInfoWindowCount),
      B("pageinfo", "showinstrumentname", Pre, &PageInfoShowInstrumentName, false),
      B("pageinfo", "velocitymode", Pre, &PageInfoShowVelocityMode, false),
      PageInfoWindowRow("pageinfopage0", 0, "mode"), PageInfoWindowRow("pageinfopage0", 0, "height"),
      PageInfoWindowRow("pageinfopage0", 0, "firstchannel"),
      PageInfoWindowRow("pageinfopage1", 1, "mode"), PageInfoWindowRow("pageinfopage1", 1, "height"),
      PageInfoWindowRow("pageinfopage1", 1, "firstchannel"),
      PageInfoWindowRow("pageinfopage2", 2, "mode"), PageInfoWindowRow("pageinfopage2", 2, "height"),
      PageInfoWindowRow("pageinfopage2", 2, "firstchannel"),
      PageInfoWindowRow("pageinfopage3", 3, "mode"), PageInfoWindowRow("pageinfopage3", 3, "height"),
      PageInfoWindowRow("pageinfopage3", 3, "firstchannel"),
      PageInfoWindowRow("pageinfopage4", 4, "mode"), PageInfoWindowRow("pageinfopage4", 4, "height"),
      PageInfoWindowRow("pageinfopage4", 4, "firstchannel"),
  };
  return table;
}

// Compares the key without its section. That is enough for the keys tested by name, which each
// occur once in the table; "mode" or "device" occur in several sections and could not be told
// apart this way.
bool Is(const TSetting& S, std::string_view Key) { return Key == S.Key; }

// A window edge read from the file: at least the master screen's, at most what a device is asked for.
int32_t WindowEdge(const TINI& Ini, const char* Key, int32_t Current, int32_t Master) {
  // The upper limit is raised to Master when needed because std::clamp requires that the low bound
  // not exceed the high one. With a Master of 800, a stored 300 becomes 800.
  return std::clamp(Ini.ReadInteger("global", Key, Current), Master, std::max(Master, MaxWindowSize));
}

// Ratios far beyond any screen are brought into the range of the size table.
constexpr int32_t MaxScreenRatio = 1024;

// The variable's current value is the fallback, so a missing key keeps the default or whatever an
// earlier step put there. Integers are clamped afterwards: a bufferlength of 5 becomes 10 and one
// of 900 becomes 250.
void ReadPlain(const TINI& Ini, const TSetting& S) {
  if (S.Integer != nullptr) *S.Integer = std::clamp(Ini.ReadInteger(S.Section, S.Key, *S.Integer), S.Min, S.Max);
  if (S.Boolean != nullptr) *S.Boolean = Ini.ReadBool(S.Section, S.Key, *S.Boolean);
}

// Two decimals are kept, so 2 is written as "2.00" and a scale of 1.333 comes back as 1.33 on the
// next start.
std::string ScaleText(float Scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", double(Scale));
  return text;
}

// The whole trimmed text must be a number: "2.5x" fails because parsing stops before the x, and
// "+2" fails because from_chars takes no plus sign. Scale may already have been overwritten when
// this returns false, so use it only on true.
bool ParseScale(std::string_view Text, float& Scale) {
  const std::string t = Trim(Text);
  if (t.empty()) return false;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), Scale);
  // Comparing Scale with itself rejects NaN, which from_chars accepts as the word "nan".
  return error == std::errc() && end == t.data() + t.size() && Scale == Scale;
}

}  // namespace

std::span<const TSetting> Settings() { return Table(); }

// Linear search over section and key together, case-sensitive. The result points into the static
// table and must not be freed; it is null when no row matches.
const TSetting* FindSetting(std::string_view Section, std::string_view Key) {
  for (const TSetting& s : Table())
    if (Section == s.Section && Key == s.Key) return &s;
  return nullptr;
}

// Plain concatenation, so ApplicationDataPath has to end with a separator already.
std::string ConfigFileName() { return ApplicationDataPath + "config.ini"; }

std::array<std::string, 3> ConfiguredPluginFolders(const std::string& DataFolder) {
  // Has to come before the call to back() below, which is undefined on an empty string. The caller
  // gets three empty lists.
  if (DataFolder.empty()) return {};
  const std::string file = DataFolder + (DataFolder.back() == '/' ? "" : "/") + "config.ini";
  // Read only where it exists: the reader writes its file back when it goes.
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined counts as no
  // file.
  if (!std::filesystem::is_regular_file(file, error)) return {};
  const TINI ini(file);
  std::array<std::string, 3> lists;
  // The position in this array fixes the position in the result: 0 is vst2, 1 is vst3, 2 is clap.
  const char* const keys[3] = {"vst2", "vst3", "clap"};
  for (size_t i = 0; i < lists.size(); ++i) lists[i] = ini.ReadString("directories", keys[i], "");
  return lists;
}

// Supplies the fallbacks for the loaders, so it must run before them; run later it would discard
// what they read. The loop covers rows with a variable, and the assignments after it cover the
// keys with rules of their own plus state the file does not hold.
void ResetParameter() {
  for (const TSetting& s : Table()) {
    if (s.Integer != nullptr) *s.Integer = s.Default;
    if (s.Boolean != nullptr) *s.Boolean = s.Default != 0;
  }
  CPAL::IsFullScreen = false;
  FullScreen = MasterScreen;
  Screen = OldScreen = WorkScreen = MainScreen;
  ScreenScale = 2.0f;
  EngineFunctions::KeyboardType = 0;
  FormatChecker::DoCheckZip = true;
  SoundDeviceGUID = TGUID{};
  SoundResamplingLUT = 0;
  MIDIInRecordStart = 0;
  DoAutomatic3DRotation = DoReset3DRotation = OldInputFocus = false;
  ForceFileToLoad.clear();
  ShowFPSCounter = false;
  WindowLeft = WindowTop = 0;
  // While this is false SaveGlobalData leaves screenx and screeny unwritten, so the 0, 0 above is
  // not stored as if it were a real window position.
  WindowPositionValid = false;
}

// Sets run-time state, but also a few stored settings. Called after LoadPreGlobalData or
// ParseParameter it would put the keyboard type back to 0, and nothing in LoadGlobalData reads
// that key again.
void InitValues() {
  TerminateTracker = DoTerminateTracker = false;
  DoAutomatic3DRotation = DoReset3DRotation = false;
  AlteAnzahlDerKaenaleZumMixen = -1;
  EngineFunctions::KeyboardType = 0;
  PlayChannel = 0;
  Frames = LastFrames = LastFrameTime = 0;
  MouseCursor = NormalCursor;
  MouseActive = true;
  UseHardwareCursor = false;
  HelpPage = -1;
  CurrentPage = pnLoadModule;
  InitPalette(DefaultPredefinedPalette);
  EditorPosition = TEditorPosition{};
  // Must follow the assignment above, which replaces the whole record.
  EditorPosition.Octave = 4;
}

// Runs before ParseParameter so that switches win over the file: with classicmode on in the file,
// -CLASSIC still turns it off for this run.
void LoadPreGlobalData() {
  const TINI ini(ConfigFileName());
  for (const TSetting& s : Table()) {
    if (s.Step != Pre) continue;
    ReadPlain(ini, s);
    if (Is(s, "keyboardtype"))
      EngineFunctions::KeyboardType = std::clamp(ini.ReadInteger(s.Section, s.Key, EngineFunctions::KeyboardType), 0, 2);
    else if (Is(s, "docheckzip"))
      FormatChecker::DoCheckZip = ini.ReadBool(s.Section, s.Key, FormatChecker::DoCheckZip);
    else if (Is(s, "deviceguid")) {
      // Text that is not a GUID keeps the GUID in effect.
      const std::string text = Trim(ini.ReadString(s.Section, s.Key, ""));
      const TGUID guid = KavoGUIDTools::StringToGUID(text);
      // The text is accepted only if the parsed GUID, formatted again, gives the same text.
      // Upper-casing first makes letter case in the file irrelevant.
      if (KavoGUIDTools::GUIDToString(guid) == UpperCase(text)) SoundDeviceGUID = guid;
    } else if (Is(s, "resamplinglut"))
      SoundResamplingLUT = ini.ReadInteger(s.Section, s.Key, 0);
    else if (Is(s, "recordstart"))
      MIDIInRecordStart = std::clamp(ini.ReadInteger(s.Section, s.Key, MIDIInRecordStart), 0, 2);
  }
  // The two ratio keys are handled outside the loop because they are only useful as a pair. With
  // an index outside the table there is no entry to fall back on, and the selection is left alone.
  if (CurrentScreenRatio >= 0 && size_t(CurrentScreenRatio) < ScreenRatios.size()) {
    const TScreenRatio& r = ScreenRatios[size_t(CurrentScreenRatio)];
    // Each half falls back on the current entry by itself, so a file with only widthratio is
    // combined with the present height. The clamp keeps zero and negative values from
    // SelectScreenRatio. Both numbers are copied out before that call, while r still describes the
    // entry they came from.
    const int32_t height = std::clamp(ini.ReadInteger("screen", "heightratio", r.RatioHeight), 1, MaxScreenRatio);
    const int32_t width = std::clamp(ini.ReadInteger("screen", "widthratio", r.RatioWidth), 1, MaxScreenRatio);
    SelectScreenRatio(width, height);
  }
}

// Runs after ParseParameter, so a drawborder key in the file beats the BORDER switch; without the
// key, the switch's value is the fallback and survives.
void LoadGlobalData() {
  const TINI ini(ConfigFileName());
  // Makes a missing flipstereo key mean off, whatever the variable held before; the loop below
  // reads the key.
  FlipStereo = false;
  FullScreen.Width = WindowEdge(ini, "fullscreenwidth", FullScreen.Width, MasterScreen.Width);
  FullScreen.Height = WindowEdge(ini, "fullscreenheight", FullScreen.Height, MasterScreen.Height);
  // Starting from a copy of MainScreen gives the fallback for both edges and fills the remaining
  // fields of the record.
  Screen = MainScreen;
  Screen.Width = WindowEdge(ini, "screenwidth", Screen.Width, MasterScreen.Width);
  Screen.Height = WindowEdge(ini, "screenheight", Screen.Height, MasterScreen.Height);
  // Both coordinates must be there with some text. A single one is ignored, and the position stays
  // marked as unknown.
  if (!ini.ReadString("global", "screenx", "").empty() && !ini.ReadString("global", "screeny", "").empty()) {
    WindowLeft = ini.ReadInteger("global", "screenx", WindowLeft);
    WindowTop = ini.ReadInteger("global", "screeny", WindowTop);
    WindowPositionValid = true;
  }
  for (const TSetting& s : Table())
    if (s.Step == Post) ReadPlain(ini, s);
  float scale = 0;
  // Missing or malformed text leaves the current scale in effect.
  if (ParseScale(ini.ReadString("screen", "scale", ""), scale)) SetScreenScale(scale);
  CPAL::IsFullScreen = ini.ReadBool("global", "fullscreen", CPAL::IsFullScreen);
  if (CPAL::IsFullScreen) {
    // The windowed size has to be saved before the next two lines overwrite it. With a 1280x800
    // window and a 1920x1080 full screen, OldScreen keeps 1280x800 and Screen becomes 1920x1080;
    // SaveGlobalData later takes the windowed size from OldScreen.
    OldScreen = Screen;
    Screen.Width = FullScreen.Width;
    Screen.Height = FullScreen.Height;
  }
  // Copied last, so that it gets the full-screen edges when those are in use.
  WorkScreen = Screen;
}

bool SaveGlobalData() {
  // Raises the variable itself, not just the number written, so FullScreen may be larger after a
  // save than before.
  FullScreen.Width = std::max(FullScreen.Width, MasterScreen.Width);
  FullScreen.Height = std::max(FullScreen.Height, MasterScreen.Height);
  // In full screen, Screen holds the full-screen edges, so the window's own size has to come from
  // OldScreen. Otherwise the next windowed start would open at full-screen size.
  const TScreen& windowed = CPAL::IsFullScreen ? OldScreen : Screen;
  TINI ini(ConfigFileName());
  // Leaves the writing to the explicit SaveToFile at the end, whose result is what the caller
  // gets.
  ini.AutoSave = false;
  const TScreenRatio* ratio = CurrentScreenRatio >= 0 && size_t(CurrentScreenRatio) < ScreenRatios.size()
                                  ? &ScreenRatios[size_t(CurrentScreenRatio)]
                                  : nullptr;
  // Rows with a variable are written directly and the others matched by name. A row that fits no
  // branch is skipped without notice.
  for (const TSetting& s : Table()) {
    if (s.Integer != nullptr) {
      ini.WriteInteger(s.Section, s.Key, *s.Integer);
    } else if (s.Boolean != nullptr) {
      ini.WriteBool(s.Section, s.Key, *s.Boolean);
    } else if (Is(s, "configured")) {
      ini.WriteBool(s.Section, s.Key, true);
    } else if (Is(s, "fullscreen")) {
      ini.WriteBool(s.Section, s.Key, CPAL::IsFullScreen);
    } else if (Is(s, "fullscreenwidth")) {
      ini.WriteInteger(s.Section, s.Key, FullScreen.Width);
    } else if (Is(s, "fullscreenheight")) {
      ini.WriteInteger(s.Section, s.Key, FullScreen.Height);
    } else if (Is(s, "screenwidth")) {
      // The same lower limit that WindowEdge applies on reading, so the stored size is not below
      // the master screen's.
      ini.WriteInteger(s.Section, s.Key, std::max(windowed.Width, MasterScreen.Width));
    } else if (Is(s, "screenheight")) {
      ini.WriteInteger(s.Section, s.Key, std::max(windowed.Height, MasterScreen.Height));
    } else if (Is(s, "screenx")) {
      if (WindowPositionValid) ini.WriteInteger(s.Section, s.Key, WindowLeft);
    } else if (Is(s, "screeny")) {
      if (WindowPositionValid) ini.WriteInteger(s.Section, s.Key, WindowTop);
    } else if (Is(s, "scale")) {
      ini.WriteString(s.Section, s.Key, ScaleText(ScreenScale));
    } else if (Is(s, "keyboardtype")) {
      ini.WriteInteger(s.Section, s.Key, EngineFunctions::KeyboardType);
    } else if (Is(s, "docheckzip")) {
      ini.WriteBool(s.Section, s.Key, FormatChecker::DoCheckZip);
    } else if (Is(s, "deviceguid")) {
      ini.WriteString(s.Section, s.Key, KavoGUIDTools::GUIDToString(SoundDeviceGUID));
    } else if (Is(s, "resamplinglut")) {
      // Writes 0 and not SoundResamplingLUT, so another value found in the file holds only until
      // the next save.
      ini.WriteInteger(s.Section, s.Key, 0);
    } else if (Is(s, "recordstart")) {
      ini.WriteInteger(s.Section, s.Key, MIDIInRecordStart);
    } else if (Is(s, "widthratio")) {
      // Nothing is written when no valid ratio entry is selected.
      if (ratio) ini.WriteInteger(s.Section, s.Key, ratio->RatioWidth);
    } else if (Is(s, "heightratio")) {
      if (ratio) ini.WriteInteger(s.Section, s.Key, ratio->RatioHeight);
    }
  }
  return ini.SaveToFile();
}

// ---------------------------------------------------------------- command line

namespace {

// Name is compared with the upper-cased word after its sign is cut off, so it must be in capitals
// and without "+" or "-". Flag points at a global and owns nothing.
struct TSwitch {
  const char* Name;
  bool* Flag;
};

// substr shortens the count to what is there, so a Text shorter than Prefix simply compares
// unequal.
bool Starts(std::string_view Text, std::string_view Prefix) { return Text.substr(0, Prefix.size()) == Prefix; }

}  // namespace

// Takes the first non-empty word without a sign as the song and applies the switches in order, so
// the last of several contradicting ones wins. Unknown switches are ignored without a message.
void ParseParameter(const std::vector<std::string>& Arguments) {
  const std::array<TSwitch, 5> flags{{{"CLASSIC", &ClassicMode},
                                      {"CHECKMOUSE", &CheckMouse},
                                      {"NOFRAME", &NoFrame},
                                      {"BORDER", &DoDrawBorder},
                                      {"FPS", &ShowFPSCounter}}};
  ForceFileToLoad.clear();
  for (size_t i = 1; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    if (argument.empty()) continue;
    // A word that starts with "/" is an absolute path here, so it names the song.
    if (ForceFileToLoad.empty() && argument[0] != '+' && argument[0] != '-') {
      // The path is stored as given; upper-casing is applied only to switch names.
      ForceFileToLoad = argument;
      continue;
    }
    // The sign matters for the entries of flags alone: +FPS shows the counter and -FPS hides it,
    // while +QWERTZ and -QWERTZ both choose layout 1.
    const bool on = argument[0] != '-';
    // A lone "+" or "-" gives an empty name here, which matches nothing below.
    const std::string name = UpperCase(argument.substr(1));
    int32_t value = 0;
    if (Starts(name, "BUFFERLENGTH=")) {
      // 13 is the length of "BUFFERLENGTH=", as 12 is that of "BUFFERCOUNT=" below. From
      // +BUFFERLENGTH=100 the rest is "100", which sets 100; text that is not a number leaves the
      // earlier value.
      if (TryStrToInt(Trim(name.substr(13)), value)) BufferLaenge = value;
    } else if (Starts(name, "BUFFERCOUNT=")) {
      if (TryStrToInt(Trim(name.substr(12)), value)) BufferCount = value;
    } else if (name == "QWERTY") {
      EngineFunctions::KeyboardType = 0;
    } else if (name == "QWERTZ") {
      EngineFunctions::KeyboardType = 1;
    } else if (name == "AZERTY") {
      EngineFunctions::KeyboardType = 2;
    } else {
      for (const TSwitch& s : flags)
        if (name == s.Name) *s.Flag = on;
    }
  }
}

// Keeps no record of which words it used, and ParseParameter goes through the full list on its
// own. The sign carries no meaning: -CONFIG turns the configuration on just as +CONFIG does.
void ParseParameterEx(const std::vector<std::string>& Arguments) {
  for (size_t i = 1; i < Arguments.size(); ++i) {
    std::string name = UpperCase(Arguments[i]);
    // Removes one sign at most, so --vulkan-validation becomes "-VULKAN-VALIDATION", which is why
    // that spelling is also compared below. --config becomes "-CONFIG" and matches nothing.
    if (!name.empty() && (name[0] == '+' || name[0] == '-')) name.erase(0, 1);
    if (name == "CONFIG" || name == "CONFIGURATION") RunConfiguration = true;
    if (name == "VULKAN-VALIDATION" || name == "-VULKAN-VALIDATION") KavoRHIVulkanValidation = true;
  }
}

}  // namespace Globals
