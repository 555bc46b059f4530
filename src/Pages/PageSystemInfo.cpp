/*
 * Builds a read-only text about the running program from live global state and shows it in a
 * framed memo. A set of section helpers appends lines to the shared HelpContent, each line opening
 * with a mark: "!" for a heading, "?" for something present, "x" for something absent, "|" for a
 * spacer. Reinit clears that text, runs the sections in order and hands the result to the memo.
 * Drawing compares the frame counter with that of its own last draw and rebuilds the text only
 * when the page has been away. Init must run before the memo can show anything, while key and
 * mouse input is ignored without a control list.
 */
#include "Pages/PageSystemInfo.h"

#include <cstdio>

#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageSettings.h"
#include "RHI/KavoRHI.h"
#include "Platform/Shell.h"
#include "Internal/State/SystemInfo.h"

namespace PageSystemInfo {

namespace {

std::string SystemInfoNumber(int64_t Value) { return std::to_string(Value); }

// The value is rounded to one decimal, so 1536 / 1024 gives "1.5". snprintf cuts an overlong
// number short instead of writing past the buffer.
std::string SystemInfoOneDecimal(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", Value);
  return text;
}

// Affects only the blending line of the texture text. A format not listed here is reported as
// having no alpha, so a new format with an alpha channel needs its own case.
bool SystemInfoFormatHasAlpha(TKavoRHIFormat Format) {
  switch (Format) {
    case rfRGBA8:
    case rfBGRA8:
    case rfRGB10A2:
    case rfRGBA16F:
    case rfRGBA32F: return true;
    default: return false;
  }
}

// Without a sound object the section is just its heading. The mixer and the track are tested
// separately further down, so either can be absent without losing the lines of the other.
void SystemInfoAddAudio() {
  PageSystemInfoAdd("! Audio:");
  const TEngineSound* sound = Globals::Sound.get();
  if (sound == nullptr) return;
  std::string format = sound->FloatOutput ? " (IEEE)" : "";
  // The channel wording follows the float mark: float output with two channels reads " (IEEE)
  // stereo", integer output with six reads ", 6 channel".
  if (sound->Channels == 1) format += " mono";
  else if (sound->Channels == 2) format += " stereo";
  else format += ", " + SystemInfoNumber(sound->Channels) + " channel";
  PageSystemInfoAdd("?  Using " + sound->APIName + " API");
  PageSystemInfoAdd("?  Using " + sound->DeviceName + " device");
  PageSystemInfoAdd("?  Using " + SystemInfoNumber(sound->BufferCount) + "x " + SystemInfoNumber(sound->BufferSamples) +
                    " samples buffers (" + SystemInfoNumber(sound->BufferMS) + " ms)");
  PageSystemInfoAdd("?  Using " + SystemInfoNumber(sound->SampleRate) + " Hz, " + SystemInfoNumber(sound->Bits) + " bit" +
                    format + " output");
  // BufferSamples counts per channel, hence the factor. The cast comes first so that the product
  // is formed in 64 bits. 1024 samples in stereo at 16 bit give 1024 * 2 * 2 = 4096 bytes.
  const int64_t bufferBytes = int64_t(sound->BufferSamples) * sound->Channels * (sound->Bits / 8);
  PageSystemInfoAdd("?  A buffer is " + SystemInfoNumber(bufferBytes) + " bytes big");
  if (const TEngineTrackMixer* mixer = Globals::TrackMixer.get()) {
    PageSystemInfoAdd(std::string("?  TPDF dithering with 2nd-order noise shaping is ") +
                      (mixer->Dithering ? "used" : "not used"));
    PageSystemInfoAdd("?  The default resampling algorithm is \"" +
                      ResamplingName(mixer->Interpolation, mixer->ResamplingPoints) + "\"");
  }
  if (const TEngineTrack* song = Globals::Track.get()) {
    PageSystemInfoAdd("?  " + SystemInfoNumber(song->NNAChannelsCount) + " max. NNA channels");
    PageSystemInfoAdd("?  " + SystemInfoNumber(song->MaxMixerChannels) + " max. channels to mix");
  }
}

void SystemInfoAddMIDI() {
  PageSystemInfoAdd("| ");
  PageSystemInfoAdd("! MIDI:");
  PageSystemInfoAdd("?  Through the ALSA sequencer");
  const int64_t inputs = int64_t(SystemInfo::MIDIDevices.size());
  const int64_t outputs = EngineMIDIOutput::CountOfMIDIOutputDevices;
  // One side is enough for the count line, which then names the other side as 0.
  if (inputs > 0 || outputs > 0)
    PageSystemInfoAdd("?  " + SystemInfoNumber(inputs) + " to play into, " + SystemInfoNumber(outputs) + " to play out of");
  else
    PageSystemInfoAdd("x  Nothing which speaks it is plugged in");
}

void SystemInfoAddVideo() {
  PageSystemInfoAdd("| ");
  PageSystemInfoAdd("! Video:");
  const TKavoRHIDevice* device = KavoRHI::RHI.get();
  // Every line below reads the device's capabilities, so the section has to end here without one.
  if (device == nullptr) {
    PageSystemInfoAdd("x  No backend, nothing is drawn");
    return;
  }
  const TKavoRHICapabilities& caps = device->Capabilities;
  PageSystemInfoAdd("?  Drawing through " + caps.BackendName);
  PageSystemInfoAdd("?  On " + caps.DeviceName);
  const std::string window = WindowSystemName();
  PageSystemInfoAdd(window.empty() ? "x  In no window, the program runs without one" : "?  In a window of " + window);
  if (caps.FramesInFlight == 1)
    PageSystemInfoAdd("?  One picture in the making at a time");
  else
    PageSystemInfoAdd("?  " + SystemInfoNumber(caps.FramesInFlight) + " pictures in the making at a time");
  PageSystemInfoAdd("?  Textures up to " + SystemInfoNumber(caps.MaxTextureSize) + "x" +
                    SystemInfoNumber(caps.MaxTextureSize) + " pixels");
  if (caps.TextureArrays)
    PageSystemInfoAdd("?  Texture arrays up to " + SystemInfoNumber(caps.MaxTextureArrayLayers) + " layers");
  else
    PageSystemInfoAdd("x  No texture arrays");
  PageSystemInfoAdd(caps.MipmapGeneration ? "?  Mipmaps are made by the card" : "x  Mipmaps are not made by the card");
}

void SystemInfoAddPluginWindows() {
  PageSystemInfoAdd("| ");
  PageSystemInfoAdd("! Plugin windows:");
  Platform::TShell* shell = Globals::ProgramShell;
  // A missing shell takes the same path as a shell without plugin windows, but only an existing
  // shell can add its note afterwards.
  switch (shell != nullptr ? shell->PluginWindowKind() : CPAL::cpwkNone) {
    case CPAL::cpwkX11: PageSystemInfoAdd("?  As windows of X11"); break;
    case CPAL::cpwkWayland: PageSystemInfoAdd("?  As surfaces of Wayland"); break;
    default: PageSystemInfoAdd("x  None to be had"); break;
  }
  if (shell != nullptr) PageSystemInfoAdd("?  " + shell->PluginWindowNote());
}

void SystemInfoAddPlugins() {
  PageSystemInfoAdd("| ");
  PageSystemInfoAdd("! Plugins:");
  if (!PluginScanner || PluginScanner->Count <= 0) {
    PageSystemInfoAdd("x  None found, the directories are on the second page of F12");
    return;
  }
  std::string line = "?  " + SystemInfoNumber(PluginScanner->Count) + " found: ";
  // The bound must match the entries of PluginScanFormatNames and the format numbers CountOfFormat
  // takes. A format with no plugins is still listed, with 0.
  for (int32_t format = 0; format < 3; ++format) {
    if (format > 0) line += ", ";
    line += SystemInfoNumber(PluginScanner->CountOfFormat(format)) + " " + PluginScanFormatNames[format];
  }
  PageSystemInfoAdd(line);
}

void SystemInfoAddFiles() {
  PageSystemInfoAdd("| ");
  PageSystemInfoAdd("! Files:");
  PageSystemInfoAdd("?  Read beside the program: " + Globals::ApplicationPath);
  if (Globals::ApplicationPath != Globals::ApplicationDataPath)
    PageSystemInfoAdd("?  Written: " + Globals::ApplicationDataPath);
  else
    PageSystemInfoAdd("?  Written to the same place");
}

// The frame counter at the page's last draw; the page was entered anew when frames were drawn
// since without it.
uint32_t SystemInfoDrawnAtFrame = 0;
// Tells the first draw apart from a later one. The frame number alone cannot, because its initial
// 0 would make a first draw at frame 0 or 1 look like a continued one.
bool SystemInfoDrawnBefore = false;

void SystemInfoAddMouse() {
  PageSystemInfoAdd("| ");
  PageSystemInfoAdd("! Mouse sprite:");
  PageSystemInfoAdd(Globals::UseHardwareCursor ? "x  Not drawn, the cursor of the system is used instead"
                                               : "?  Drawn by the tracker itself, into the picture");
  // The texture is described whenever it exists, even if the system's cursor is in use.
  if (Globals::MouseCursorTexture) PageSystemInfoAddTextureInfo(*Globals::MouseCursorTexture, "blit");
}

}  // namespace

std::string ResamplingName(TEngineInterpolation Kind, int32_t Points) {
  // The settings page's list names the same kinds; only the linear one is spelt out here.
  if (Kind == TEngineInterpolation::Linear) return "Linear Interpolation";
  // The index is applied to PageSettings::ResamplingChoices, so the lookup and that list must
  // agree in order. A negative index means no match and yields "Unknown".
  const int32_t index = InterpolationChoiceIndex(Kind, Points);
  return index >= 0 ? PageSettings::ResamplingChoices[size_t(index)].Name : "Unknown";
}

// The result is empty without a shell and for any other window kind; the video section words its
// line by that.
std::string WindowSystemName() {
  if (Globals::ProgramShell == nullptr) return {};
  switch (Globals::ProgramShell->ProgramNativeWindow().Kind) {
    case rwsX11: return "X11";
    case rwsWayland: return "Wayland";
    default: return {};
  }
}

void PageSystemInfoClear() { HelpContent.Clear(); }

void PageSystemInfoAdd(const std::string& Line) { HelpContent.Add(Line); }

void PageSystemInfoAddTextureInfo(const TKavoRHITexture& Texture, const std::string& Purpose) {
  // Counts the pixels of one full-size level without row padding. A 32x32 texture at 4 bytes per
  // pixel has a pitch of 128 and takes 4096 bytes, shown as 4.0 kb and 0.0 mb.
  const int64_t bytesPerPixel = KavoRHIFormatSize(Texture.Format);
  const int64_t pitch = int64_t(Texture.Width) * bytesPerPixel;
  const int64_t bytes = pitch * Texture.Height;
  PageSystemInfoAdd("?  " + SystemInfoNumber(Texture.Width) + "x" + SystemInfoNumber(Texture.Height) + " pixels with " +
                    SystemInfoNumber(bytesPerPixel * 8) + " bit color depth (" + SystemInfoNumber(bytesPerPixel) +
                    " bytes per pixel)");
  PageSystemInfoAdd("?  " + SystemInfoNumber(bytes) + " bytes (" + SystemInfoOneDecimal(double(bytes) / 1024) + " kb, " +
                    SystemInfoOneDecimal(double(bytes) / 1048576) + " mb) per " + Purpose);
  PageSystemInfoAdd(SystemInfoFormatHasAlpha(Texture.Format) ? "?  Using alpha blending" : "x  Using no alpha blending");
}

void PageSystemInfoAddSystemInfo() {
  SystemInfoAddAudio();
  SystemInfoAddMIDI();
  SystemInfoAddVideo();
  SystemInfoAddPluginWindows();
  SystemInfoAddPlugins();
  SystemInfoAddFiles();
  SystemInfoAddMouse();
  PageSystemInfoAdd("| ");
}

void InitPageSystemInfo() {
  PageSystemInfoFixedMemo = PageFrame::MakeFramedPage<TCustomFixedMemo>(PageSystemInfoControlList, PageSystemInfoBox);
  PageSystemInfoControlList->FocusedControl = PageSystemInfoFixedMemo;
  // Comes last because it fills the memo created above.
  ReinitPageSystemInfo();
}

void ReinitPageSystemInfo() {
  // Lines are only ever appended, so without this the new text would follow the old one.
  PageSystemInfoClear();
  PageSystemInfoAddSystemInfo();
  if (PageSystemInfoFixedMemo != nullptr) PageFrame::ShowPageText(*PageSystemInfoFixedMemo, HelpContent);
}

void DonePageSystemInfo() {
  PageSystemInfoClear();
  // The raw pointers below are cleared together with the list, so that a later rebuild finds a
  // null memo and skips showing the text.
  PageSystemInfoControlList.reset();
  PageSystemInfoBox = nullptr;
  PageSystemInfoFixedMemo = nullptr;
}

void DrawPageSystemInfo() {
  // The text describes the machine as it is when the page is opened, by its key or by the menus
  // (whose entries only choose the page).
  const bool entered = !SystemInfoDrawnBefore || uint32_t(Globals::Frames - SystemInfoDrawnAtFrame) > 1;
  // Both values are overwritten only after the test above has read them. With the last draw at
  // frame 100, frame 101 differs by 1 and keeps the text, while frame 150 differs by 50 and
  // rebuilds it. The unsigned difference stays right when the counter wraps.
  SystemInfoDrawnBefore = true;
  SystemInfoDrawnAtFrame = Globals::Frames;
  if (entered) ReinitPageSystemInfo();
  Globals::CurrentPage = pnSystemInfo;
  Globals::HelpPage = pnSystemInfo;
  Globals::ActivePage = "System Info (Ctrl+F11)";
  PageFrame::DrawFramedPage(PageSystemInfoControlList.get(), PageSystemInfoBox, PageSystemInfoFixedMemo);
}

bool PageSystemInfoHandleKeyPress(CPAL::PKeySym Key) {
  // Reports the key as not handled while the page has no control list, before Init or after Done.
  return PageSystemInfoControlList && PageSystemInfoControlList->HandleKey(Key);
}

void PageSystemInfoHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageSystemInfoControlList) PageSystemInfoControlList->HandleMouse(X, Y, Button);
}

}  // namespace PageSystemInfo
