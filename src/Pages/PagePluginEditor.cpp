/*
 * Shows one plug-in slot's parameters as thumb bars or, for the parametric equalizer, as a
 * ten-band curve, and turns keys and mouse into parameter changes. Bars, curve, resets and presets
 * all write through PagePluginEditorSetParameter, which clamps the value and asks for a redraw;
 * the next draw reads the values back from the slot, so no copy is kept here. The draw also sizes
 * the box, and the curve's geometry and its mouse handling are derived from that box. Draw, key
 * and mouse handlers first drop a slot the song no longer holds. Entering sets the per-visit
 * state, and leaving clears it before the accept routine runs.
 */
#include "Pages/PagePluginEditor.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomModularEditor.h"
#include "Dialogs/DialogSelectEQPreset.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/QXP/QXPParamEQ.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace PagePluginEditor {

namespace {

constexpr int32_t PluginEditorBoxLeft = 1, PluginEditorBoxTop = 14;
// A row of the bar view is laid out around these two: the name fills columns 3 to 24, a bracket
// stands on 25, the bar covers 26 to 57, the second bracket is on 58 and the display text starts
// on 59. Changing one means checking the text widths in DrawPagePluginEditor.
constexpr int32_t PluginEditorBarColumn = 26, PluginEditorBarWidth = 32;
// One key or button step of a curve value. The curve's 17 rows span 16 intervals, so three steps
// move a band's mark by one row.
constexpr float PluginEditorEQStep = 1.0f / 48;
constexpr uint8_t PluginEditorBracketGlyph = 168, PluginEditorBandGlyph = 254;

// Ties go to the even neighbour in the default rounding mode: 0.5 gives 0 and 1.5 gives 2.
int32_t PluginEditorRnd(double X) { return int32_t(std::nearbyint(X)); }

TEnginePlugin* Slot() { return PagePluginEditorPlugin; }

// A slot of the song's graph that the graph no longer holds (a new or loaded song, a deleted
// operator) is forgotten before it is used; a sample editor's own slot is known by its routine.
void ForgetVanishedSlot() {
  // A slot entered with an accept routine is not looked up in the graph, so whoever entered it has
  // to keep it alive until the page is left.
  if (PagePluginEditorPlugin == nullptr || PagePluginEditorAcceptProc) return;
  const TEngineTrack* song = Globals::Track.get();
  if (song == nullptr || !song->ModularManager || song->ModularManager->FindPluginClass(PagePluginEditorPlugin) == nullptr)
    PagePluginEditorPlugin = nullptr;
}

// Without a slot this reads as 0, so callers need no check of their own.
float Parameter(int32_t Index) { return Slot() != nullptr ? Slot()->GetParameter(Index) : 0.0f; }

std::string Display(int32_t Index) {
  return Slot() != nullptr ? EngineFunctions::Trim(Slot()->GetParameterDisplay(Index)) : std::string();
}

// Reads the current value back from the slot and relies on the setter's clamp, so repeated steps
// stop at 0 or 1.
void StepParameter(int32_t Index, float Delta) { PagePluginEditorSetParameter(Index, Parameter(Index) + Delta); }

// The ten bands lie in pairs from index 6 on, frequency first: band 0 uses 6 and 7, band 9 uses 24
// and 25. PagePluginEditorIsParamEQ asks for more than 25 parameters for this reason.
int32_t BandGainIndex(int32_t Band) { return 7 + 2 * Band; }
int32_t BandFrequencyIndex(int32_t Band) { return 6 + 2 * Band; }

// The OnChange routine shared by the bars: it finds the sender's position, maps it to a parameter
// and scales the bar's whole number back to 0..1. With a range of -10 to 10, a bar value of 5
// gives 15 / 20 = 0.75. The division is sound because PagePluginEditorParameterRange hands out
// only ranges with Min below Max.
void PagePluginEditorProc(TCustomControl* Sender) {
  for (int32_t i = 0; i < PagePluginEditorBars; ++i) {
    if (PagePluginEditorThumbBar[size_t(i)] != Sender) continue;
    const int32_t p = PagePluginEditorParameterOfBar(i);
    if (Slot() != nullptr && p >= 0 && p < Slot()->ParameterCount) {
      int32_t lo = 0, hi = 100;
      PagePluginEditorParameterRange(p, lo, hi);
      PagePluginEditorSetParameter(p, float((double(Sender->Value) - lo) / (double(hi) - lo)));
    }
  }
  Globals::DoRedraw = true;
}

// Needs a slot: the caller has already returned when there is none. The curve view passes false,
// so a blank name stays blank there.
void DrawPluginTitle(bool Substitute) {
  std::string name = EngineFunctions::Trim(Slot()->Name);
  if (name.empty() && Substitute) name = "(without a name)";
  Globals::DrawTextLen("Plugin  " + NameWithStandard(name, Slot()->ExternalFormat()), 72, 3, 13, 3, 2);
}

void DrawPagePluginEditorEQ() {
  int32_t left = 0, top = 0, width = 0;
  PagePluginEditorEQRect(left, top, width);
  const int32_t height = PagePluginEditorEQHeight, fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  // Maps a gain of 0..1 to a row, with 1 at the top. Over 17 rows a gain of 0.5 gives top + 16 -
  // 8, the middle row, where the zero line is drawn as well. The mouse handler uses the inverse of
  // this formula, so both have to change together.
  const auto gainRow = [&](float Gain) {
    return top + height - 1 - PluginEditorRnd(double(std::clamp(Gain, 0.0f, 1.0f)) * (height - 1));
  };
  Globals::DrawFillChars(left, top, left + width - 1, top + height - 1, 0);
  const int32_t current = PagePluginEditorEQBandX(PagePluginEditorEQBand);
  Globals::DrawFillChars(current, top, current, top + height - 1, 2);
  const int32_t middle = (top + height / 2) * fh + fh / 2;
  Globals::DrawFillRect(left * fw, middle, (left + width) * fw - 1, middle, 1);
  // The cells queued so far go out before the line batch begins, so the curve lies over the
  // cleared field. The band marks follow after the line batch has ended and therefore sit on top
  // of the curve.
  Globals::FlushBatchSprites();
  Globals::BeginBatchLines();
  // Ten bands give nine segments, each running from the centre of one band's cell to the centre of
  // the next.
  for (int32_t b = 0; b + 1 < 10; ++b) {
    const float x1 = float(PagePluginEditorEQBandX(b) * fw + fw / 2), x2 = float(PagePluginEditorEQBandX(b + 1) * fw + fw / 2);
    const float y1 = float(gainRow(Parameter(BandGainIndex(b))) * fh + fh / 2);
    const float y2 = float(gainRow(Parameter(BandGainIndex(b + 1))) * fh + fh / 2);
    Globals::DrawLine(x1, y1, x2, y2, 6, 1.0f);
  }
  Globals::EndBatchLines();
  for (int32_t b = 0; b < 10; ++b)
    Globals::DrawChar(PluginEditorBandGlyph, PagePluginEditorEQBandX(b), gainRow(Parameter(BandGainIndex(b))),
                      b == PagePluginEditorEQBand ? 3 : 6, 0);
  const int32_t bottom = top + height;
  const TCustomBox& box = *PagePluginEditorBox;
  for (int32_t b = 0; b < 10; ++b) {
    // The labels are six cells wide and start two left of their band. The clamp keeps the outer
    // ones off the border: band 0 would start on the box's left edge, and the last permitted start
    // ends one cell before the right edge.
    const int32_t column = std::clamp(PagePluginEditorEQBandX(b) - 2, box.X + 1, box.X + box.Width - 7);
    const bool isCurrent = b == PagePluginEditorEQBand;
    Globals::DrawTextLen(Display(BandFrequencyIndex(b)), 6, column, bottom + 1, isCurrent ? 0 : 3, isCurrent ? 3 : 0);
    Globals::DrawTextLen(Display(BandGainIndex(b)), 6, column, bottom + 2, 1, 0);
  }
  Globals::DrawTextLen("PreAmp " + Display(2) + " dB" + "   Mode " + Display(1) + "   Active " + Display(0), width,
                       left, bottom + 4, 3, 0);
  Globals::DrawTextLen("Left/right band, up/down gain, page up/down pre amp, A active, M mode", width, left,
                       bottom + 6, 1, 0);
  Globals::DrawTextLen("P loads a preset, R resets, I resets to ISO, Tab shows all parameters", width, left,
                       bottom + 7, 1, 0);
}

// The curve view's own keys. False means the key is not used here and goes on to the page's
// general keys, which is how Escape and Enter still work. Page up and down are consumed for the
// pre amp, so they don't page parameters in this view.
bool EQKey(uint32_t Sym) {
  switch (Sym) {
    case 'a': PagePluginEditorSetParameter(0, Parameter(0) > 0.5f ? 0.0f : 1.0f); return true;
    // Cycles through three modes stored as 0, 0.5 and 1: a value of 0.5 becomes step 1, then 2,
    // and is stored as 1; from 1 the remainder brings it back to 0.
    case 'm': PagePluginEditorSetParameter(1, float(((PluginEditorRnd(double(Parameter(1)) * 2) + 1) % 3) * 0.5)); return true;
    case 'i':
      PagePluginEditorResetEQ(true);
      Globals::ShowFlash("Equalizer reset to the ISO frequencies", 1000);
      return true;
    case 'r':
      PagePluginEditorResetEQ(false);
      Globals::ShowFlash("Equalizer reset", 1000);
      return true;
    case 'p': DialogSelectEQPreset::ShowDialogSelectEQPreset(); return true;
    case CPAL::ksUp: StepParameter(BandGainIndex(PagePluginEditorEQBand), PluginEditorEQStep); return true;
    case CPAL::ksDown: StepParameter(BandGainIndex(PagePluginEditorEQBand), -PluginEditorEQStep); return true;
    // Moving to another band changes no parameter, so these cases break out to the redraw below;
    // the cases that set a value get theirs from the setter.
    case CPAL::ksRight: PagePluginEditorEQBand = std::min(PagePluginEditorEQBand + 1, 9); break;
    case CPAL::ksLeft: PagePluginEditorEQBand = std::max(PagePluginEditorEQBand - 1, 0); break;
    case CPAL::ksHome: PagePluginEditorEQBand = 0; break;
    case CPAL::ksEnd: PagePluginEditorEQBand = 9; break;
    case CPAL::ksPageUp: StepParameter(2, PluginEditorEQStep); return true;
    case CPAL::ksPageDown: StepParameter(2, -PluginEditorEQStep); return true;
    default: return false;
  }
  Globals::DoRedraw = true;
  return true;
}

}  // namespace

// Builds the controls once and puts the page into its resting state. The two hooks at the end let
// the modular editor and the preset dialog call in here, so they are set after the controls exist.
void InitPagePluginEditor() {
  PagePluginEditorControlList = new TCustomControlList;
  PagePluginEditorBox = new TCustomBox(PagePluginEditorControlList);
  PagePluginEditorBox->X = PluginEditorBoxLeft;
  PagePluginEditorBox->Y = PluginEditorBoxTop;
  PagePluginEditorBox->BoxStyle = bsThickSunken;
  PagePluginEditorBox->BoxColor = 0;
  for (int32_t i = 0; i < PagePluginEditorBars; ++i) {
    auto* bar = new TCustomThumbbar(PagePluginEditorControlList);
    bar->X = PluginEditorBarColumn;
    // The first bar lies one row below the top edge of the box.
    bar->Y = 15 + i;
    bar->Width = PluginEditorBarWidth;
    bar->Height = 1;
    // The bars stay hidden until a draw has matched them to parameters of the current slot.
    bar->Visible = false;
    bar->Min = 0;
    bar->Max = 100;
    // The parameter's own display text stands where the bar's number would.
    bar->HideValue = true;
    bar->OnChange = PagePluginEditorProc;
    PagePluginEditorThumbBar[size_t(i)] = bar;
  }
  PagePluginEditorControlList->FocusedControl = PagePluginEditorThumbBar[0];
  PagePluginEditorPlugin = nullptr;
  PagePluginEditorFirstParameter = PagePluginEditorEQBand = 0;
  PagePluginEditorEQView = true;
  PagePluginEditorReturnPage = pnModularEditor;
  PagePluginEditorAcceptProc = nullptr;
  ModularEditorHooks::EnterPluginEditor = EnterPagePluginEditor;
  DialogSelectEQPreset::ApplyEQPreset = PagePluginEditorApplyEQPreset;
}

void DonePagePluginEditor() {
  // The hooks are withdrawn before the controls go, so neither caller can reach a page that is
  // being taken down.
  ModularEditorHooks::EnterPluginEditor = nullptr;
  DialogSelectEQPreset::ApplyEQPreset = nullptr;
  // The box and the bars belong to the list and go with it; the plain pointers to them are cleared
  // right after so that none is left dangling.
  delete PagePluginEditorControlList;
  PagePluginEditorControlList = nullptr;
  PagePluginEditorBox = nullptr;
  PagePluginEditorThumbBar.fill(nullptr);
  PagePluginEditorPlugin = nullptr;
  PagePluginEditorAcceptProc = nullptr;
}

void EnterPagePluginEditor(TEnginePlugin* Plugin) {
  // A refusal leaves page, slot and accept routine as they were; PagePluginEditorEnterFor relies
  // on that to notice it.
  if (Plugin == nullptr || !Plugin->Active) {
    Globals::ShowFlash("This operator carries no plugin", 1000);
    return;
  }
  PagePluginEditorPlugin = Plugin;
  PagePluginEditorFirstParameter = PagePluginEditorEQBand = 0;
  PagePluginEditorEQView = true;
  if (PagePluginEditorControlList != nullptr) PagePluginEditorControlList->FocusedControl = PagePluginEditorThumbBar[0];
  // Return page and accept routine are reset on each entry, so nothing from an earlier visit with
  // other settings carries over.
  PagePluginEditorReturnPage = pnModularEditor;
  PagePluginEditorAcceptProc = nullptr;
  Globals::CurrentPage = pnPluginEditor;
  Globals::DoRedraw = true;
}

// The plain entry runs first because it resets the return page and the routine; set before it,
// both would be lost. If the entry was refused, the caller's routine is dropped without being
// called.
void EnterPagePluginEditorFor(TEnginePlugin* Plugin, int32_t ReturnPage, TPagePluginEditorAcceptProc AcceptProc) {
  EnterPagePluginEditor(Plugin);
  if (Globals::CurrentPage != pnPluginEditor || PagePluginEditorPlugin != Plugin) return;
  PagePluginEditorReturnPage = ReturnPage;
  PagePluginEditorAcceptProc = std::move(AcceptProc);
}

void PagePluginEditorLeave(bool Accepted) {
  // The routine is taken out and the page's state cleared before the call at the end. The routine
  // may therefore change the page or enter this one again without its settings being overwritten
  // afterwards.
  TPagePluginEditorAcceptProc accept = std::move(PagePluginEditorAcceptProc);
  // A moved-from std::function has no specified content, so it is emptied explicitly;
  // ForgetVanishedSlot tests it.
  PagePluginEditorAcceptProc = nullptr;
  PagePluginEditorPlugin = nullptr;
  Globals::CurrentPage = PagePluginEditorReturnPage;
  PagePluginEditorReturnPage = pnModularEditor;
  Globals::DoRedraw = true;
  if (accept) accept(Accepted);
}

int32_t PagePluginEditorParameterOfBar(int32_t Bar) { return Bar + PagePluginEditorFirstParameter; }

// Gives a parameter's whole-number range for its bar. An unknown parameter, or a range that is
// empty or reversed, becomes 0 to 100, so Min is below Max for the callers that divide by the
// difference.
void PagePluginEditorParameterRange(int32_t Parameter, int32_t& Min, int32_t& Max) {
  Min = 0;
  Max = 100;
  if (Slot() != nullptr && Parameter >= 0 && size_t(Parameter) < Slot()->Parameters.size() &&
      Parameter < Slot()->ParameterCount) {
    Min = Slot()->Parameters[size_t(Parameter)].Min;
    Max = Slot()->Parameters[size_t(Parameter)].Max;
  }
  if (Min >= Max) {
    Min = 0;
    Max = 100;
  }
}

bool PagePluginEditorIsParamEQ() {
  return Slot() != nullptr && Slot()->Active && uint32_t(Slot()->Code) == QXPParamEQ::Code && Slot()->ParameterCount > 25;
}

// The one way a value reaches the slot. The value is clamped to 0..1 and set inside ChangeSong.
void PagePluginEditorSetParameter(int32_t Index, float Value) {
  if (Slot() == nullptr) return;
  Value = std::clamp(Value, 0.0f, 1.0f);
  try {
    Globals::ChangeSong([&](TEngineTrack&) { Slot()->SetParameter(Index, Value); });
  } catch (const std::exception&) {
    // A plug-in that refuses the value keeps its own.
  }
  // The redraw is requested after a refusal too, so a bar or mark that was moved returns to the
  // value the plug-in kept.
  Globals::DoRedraw = true;
}

// Sets modes, pre amp, frequencies and gains but leaves parameter 0, the active switch, as it is.
void PagePluginEditorResetEQ(bool ISO) {
  if (!PagePluginEditorIsParamEQ()) return;
  PagePluginEditorSetParameter(1, 0.5f);
  PagePluginEditorSetParameter(2, 0.5f);
  PagePluginEditorSetParameter(3, 0.000030517578125f);
  PagePluginEditorSetParameter(4, 0.0f);
  PagePluginEditorSetParameter(5, 0.0f);
  for (int32_t b = 0; b < 10; ++b) {
    // Frequencies are stored as Hz / 65535, so 1000 Hz becomes about 0.0153. A gain of 0.5 is the
    // middle of the curve.
    PagePluginEditorSetParameter(BandFrequencyIndex(b), float((ISO ? ParamEQISOHz : ParamEQHz)[size_t(b)]) / 65535);
    PagePluginEditorSetParameter(BandGainIndex(b), 0.5f);
  }
}

void PagePluginEditorApplyEQPreset(const std::vector<uint8_t>& Values) {
  if (!PagePluginEditorIsParamEQ()) return;
  // A preset also switches the equalizer on, while the mode and parameters 3 to 5 keep their
  // values.
  PagePluginEditorSetParameter(0, 1.0f);
  for (int32_t b = 0; b < 10; ++b) {
    PagePluginEditorSetParameter(BandFrequencyIndex(b), float(ParamEQHz[size_t(b)]) / 65535);
    // Preset bytes run downwards: 0 gives full gain, 16 gives 0.75, 32 the middle and 64 the
    // lowest. Larger bytes turn negative and are clamped to 0 by the setter.
    PagePluginEditorSetParameter(BandGainIndex(b), size_t(b) < Values.size() ? 1 - float(Values[size_t(b)]) / 64 : 0.5f);
  }
  // A preset without an eleventh byte leaves the pre amp unchanged.
  if (Values.size() > 10) PagePluginEditorSetParameter(2, 1 - float(Values[10]) / 64);
}

// The curve keeps two cells of distance from the box's outer edges. The width comes from the box,
// which gets its size in the draw, so the result holds for the screen as last drawn.
void PagePluginEditorEQRect(int32_t& Left, int32_t& Top, int32_t& Width) {
  Left = PagePluginEditorBox->X + 2;
  Top = PagePluginEditorBox->Y + 2;
  Width = PagePluginEditorBox->Width - 4;
}

int32_t PagePluginEditorEQBandX(int32_t Band) {
  int32_t left = 0, top = 0, width = 0;
  PagePluginEditorEQRect(left, top, width);
  // Spreads the bands evenly with band 0 on the first and band 9 on the last column. On 80
  // columns, left is 3 and width 74, so band 4 lies at 3 + 73 * 4 / 9 = 35.
  return left + (width - 1) * Band / 9;
}

// Picks the nearest band; the strict comparison gives a column midway between two bands to the
// lower one.
int32_t PagePluginEditorEQBandAtX(int32_t Column) {
  int32_t best = 0;
  for (int32_t b = 1; b < 10; ++b)
    if (std::abs(PagePluginEditorEQBandX(b) - Column) < std::abs(PagePluginEditorEQBandX(best) - Column)) best = b;
  return best;
}

// Sizes the box and matches bars to parameters first, then draws the controls, and last writes the
// texts around them, which rely on the visibility worked out in the first loop.
void DrawPagePluginEditor() {
  Globals::ActivePage = "Plugin Editor";
  Globals::HelpPage = Globals::CurrentPage;
  if (PagePluginEditorControlList == nullptr) return;
  ForgetVanishedSlot();
  TCustomBox& box = *PagePluginEditorBox;
  const int32_t columns = Globals::MainScreen.Width / GlobalData::FontWidth;
  const int32_t rows = Globals::MainScreen.Height / GlobalData::FontHeight;
  box.Width = columns - 2;
  box.Height = rows - 15;
  const bool eqView = PagePluginEditorIsParamEQ() && PagePluginEditorEQView;
  const int32_t count = Slot() != nullptr ? Slot()->ParameterCount : 0;
  for (int32_t i = 0; i < PagePluginEditorBars; ++i) {
    TCustomThumbbar& bar = *PagePluginEditorThumbBar[size_t(i)];
    const int32_t p = PagePluginEditorParameterOfBar(i);
    // Bars stop above the hint row, the last one inside the box. With 50 screen rows the box is 35
    // high and rows 15 to 46 are allowed, just enough for 32 bars.
    bar.Visible = !eqView && p >= 0 && p < count && bar.Y < box.Y + box.Height - 2;
    if (!bar.Visible) continue;
    int32_t lo = 0, hi = 100;
    PagePluginEditorParameterRange(p, lo, hi);
    bar.Min = lo;
    bar.Max = hi;
    // The inverse of PagePluginEditorProc: in a range of -10 to 10, 0.75 gives 15 - 10 = 5.
    // Clamping happens in double before the conversion, so an out-of-range value can't overflow
    // the integer.
    const double value = std::nearbyint(double(Parameter(p)) * (double(hi) - lo)) + lo;
    bar.Value = int32_t(std::clamp(value, double(lo), double(hi)));
  }
  PagePluginEditorControlList->Draw();
  if (Slot() == nullptr) {
    Globals::DrawText("No plugin", 4, 16, 1, 0);
    return;
  }
  DrawPluginTitle(!eqView);
  if (eqView) {
    DrawPagePluginEditorEQ();
    return;
  }
  for (int32_t i = 0; i < PagePluginEditorBars; ++i) {
    const TCustomThumbbar& bar = *PagePluginEditorThumbBar[size_t(i)];
    if (!bar.Visible) continue;
    const int32_t p = PagePluginEditorParameterOfBar(i);
    // ParameterCount may exceed the list of descriptions; such a parameter shows its number and
    // value but neither name nor unit.
    const TEnginePluginParameter* info =
        size_t(p) < Slot()->Parameters.size() ? &Slot()->Parameters[size_t(p)] : nullptr;
    Globals::DrawTextLen(EngineFunctions::Hex2C(uint8_t(p)) + " " + (info ? EngineFunctions::Trim(info->Name) : ""), 22,
                         3, bar.Y, 3, 0);
    Globals::DrawChar(PluginEditorBracketGlyph, bar.X - 1, bar.Y, 2, 0);
    Globals::DrawChar(PluginEditorBracketGlyph, bar.X + bar.Width, bar.Y, 2, 0);
    std::string text = Display(p);
    // The unit once: a plug-in's own display text may carry it already ("50.0 %").
    const std::string unit = info != nullptr ? EngineFunctions::Trim(info->UnitName) : std::string();
    // The length test has to come first: with a unit longer than the text, the unsigned
    // subtraction would wrap and compare would throw.
    const bool carried = text.size() >= unit.size() && text.compare(text.size() - unit.size(), unit.size(), unit) == 0;
    if (!unit.empty() && !carried) text += " " + unit;
    Globals::DrawTextLen(text, 16, bar.X + bar.Width + 1, bar.Y, 1, 0);
  }
  if (count <= 0) {
    // Nothing to set here: where the plug-in has a window of its own, the way to it.
    Globals::DrawText("This plugin has no parameters", 3, 16, 1, 0);
    Globals::DrawText(Slot()->HasExternalEditor() ? "o on its operator in the modular editor opens its own window"
                                                  : "and brings no window of its own",
                      3, 18, 1, 0);
  }
  // One hint fits, in order of weight: how to finish an effect, then paging, then the curve view.
  std::string hint;
  if (PagePluginEditorAcceptProc) hint = "Enter carries the effect out, escape drops it";
  else if (count > PagePluginEditorBars) hint = "Page up and down for the other parameters";
  else if (PagePluginEditorIsParamEQ()) hint = "Tab shows the curve of the equalizer";
  if (!hint.empty()) Globals::DrawText(hint, 3, box.Y + box.Height - 2, 1, 0);
}

bool PagePluginEditorHandleKeyPress(CPAL::PKeySym Key) {
  if (Key == nullptr || Key->IsMIDI || PagePluginEditorControlList == nullptr) return false;
  ForgetVanishedSlot();
  // Keys with a modifier go straight to the controls, so Ctrl-R, for instance, doesn't reset the
  // equalizer.
  if (Key->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode | CPAL::ModShift))
    return PagePluginEditorControlList->HandleKey(Key);
  const bool isEQ = PagePluginEditorIsParamEQ();
  if (Key->Sym == CPAL::ksTab && isEQ) {
    PagePluginEditorEQView = !PagePluginEditorEQView;
    // Each switch of view starts the bars at the first parameter again.
    PagePluginEditorFirstParameter = 0;
    Globals::DoRedraw = true;
    return true;
  }
  if (isEQ && PagePluginEditorEQView && EQKey(Key->Sym)) return true;
  switch (Key->Sym) {
    case CPAL::ksReturn:
    case CPAL::ksKeypadEnter:
      // Without an accept routine there is nothing to carry out, so Enter goes to the focused
      // control instead.
      if (!PagePluginEditorAcceptProc) break;
      PagePluginEditorLeave(true);
      return true;
    case CPAL::ksEscape: PagePluginEditorLeave(false); return true;
    case CPAL::ksPageUp:
      PagePluginEditorFirstParameter = std::max(PagePluginEditorFirstParameter - PagePluginEditorBars, 0);
      Globals::DoRedraw = true;
      return true;
    case CPAL::ksPageDown: {
      const int32_t count = Slot() != nullptr ? Slot()->ParameterCount : 0;
      // The last page is kept full where possible: with 70 parameters the start goes 0, 32, 38.
      // With fewer than 32 the inner result is negative and the outer max returns 0.
      PagePluginEditorFirstParameter =
          std::max(std::min(PagePluginEditorFirstParameter + PagePluginEditorBars, count - PagePluginEditorBars), 0);
      Globals::DoRedraw = true;
      return true;
    }
    default: break;
  }
  return PagePluginEditorControlList->HandleKey(Key);
}

void PagePluginEditorHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PagePluginEditorControlList == nullptr) return;
  ForgetVanishedSlot();
  if (!(PagePluginEditorIsParamEQ() && PagePluginEditorEQView)) {
    PagePluginEditorControlList->HandleMouse(X, Y, Button);
    return;
  }
  int32_t left = 0, top = 0, width = 0;
  PagePluginEditorEQRect(left, top, width);
  const int32_t column = X / GlobalData::FontWidth, row = Y / GlobalData::FontHeight;
  const int32_t height = PagePluginEditorEQHeight;
  // In the curve view, clicks outside the curve, labels included, do nothing.
  if (column < left || column >= left + width || row < top || row >= top + height) return;
  if (Button == 1) {
    PagePluginEditorEQBand = PagePluginEditorEQBandAtX(column);
    // The top row gives 1, the bottom row 0, and each row between differs by 1/16.
    PagePluginEditorSetParameter(BandGainIndex(PagePluginEditorEQBand),
                                 height < 2 ? 0.5f : float(top + height - 1 - row) / float(height - 1));
  } else if (Button == 3) {
    // Button 3 selects the band without touching its gain.
    PagePluginEditorEQBand = PagePluginEditorEQBandAtX(column);
    Globals::DoRedraw = true;
  } else if (Button == 5 || Button == 4) {
    // Steps the selected band, not the one under the pointer.
    StepParameter(BandGainIndex(PagePluginEditorEQBand), Button == 5 ? PluginEditorEQStep : -PluginEditorEQStep);
  }
}

}  // namespace PagePluginEditor
