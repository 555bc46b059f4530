/*
 * Builds and runs the page on which the samples of the current song are listed and edited. A
 * single page struct holds the controls, the cached selection and the waveform texture, and it
 * must be filled by the init function before the page can draw or take input. An edit travels from
 * a control callback through Globals::ChangeSong into the selected sample, and a refill then
 * copies the sample back into the controls. The selected slot is derived from the list's index,
 * and outside instrument mode it is kept equal to the pattern editor's current instrument. Drawing
 * refreshes selection, visibility and picture first, then paints the controls.
 */
#include "Pages/PageSampleList.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomSampleListBox.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Devices/EngineTrackInfo.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageLoadSample.h"
#include "Pages/PageLoadSampleCanvas.h"
#include "Pages/PageSampleListTools.h"
#include "Pages/PageSaveSample.h"
#include "Internal/Controls/SongSlotList.h"
#include "OpenGL/Textures.h"

namespace PageSampleList {

namespace {

constexpr uint32_t SampleListFlashMs = 1000;

// Module types that decide which controls a song sees.
enum TSampleListTypes : uint32_t {
  sltAll = 0,  // no type condition
  sltS3M = 1u << 0,
  sltXM = 1u << 1,
  sltIT = 1u << 2,
  sltMT2 = 1u << 3,
  sltNative = 1u << 4,
};
constexpr uint32_t sltITNative = sltIT | sltNative;
// Serves as the "everything but S3M" mask too: the default pan controls use it as well as the
// vibrato ones.
constexpr uint32_t sltVibrato = sltXM | sltIT | sltMT2 | sltNative;

// Turns the song type into one bit for testing against a control's type mask. Types not listed,
// and the state without a song, give 0, so only controls registered with sltAll show for them.
uint32_t SampleListTypeBit(TEngineTrackType Type) {
  switch (Type) {
    case ettS3M: return sltS3M;
    case ettXM: return sltXM;
    case ettIT: return sltIT;
    case ettMT2: return sltMT2;
    case ettQXT: return sltNative;
    default: return 0;
  }
}

// A control and when it shows: on sub-page 0 or 1 (-1 both) for the listed types (0 all).
struct TSampleListShown {
  TCustomControl* Control;
  int32_t PageNr;
  uint32_t Types;
};

// Init and Done both assign a fresh value to the whole struct, so a field added here goes back to
// its default at those points without further code.
struct TSampleListPage {
  std::unique_ptr<TCustomControlList> Controls;
  std::vector<TSampleListShown> Shown;
  TCustomSampleListBox* List = nullptr;
  TCustomThumbbar *DefaultVolume = nullptr, *GlobalVolume = nullptr, *DefaultPan = nullptr, *VibratoSpeed = nullptr,
                  *VibratoDepth = nullptr, *VibratoRate = nullptr, *FineTune = nullptr, *RelativeNote = nullptr;
  TCustomToggle* DefaultPanToggle = nullptr;
  TCustomText *DefaultPanOnText = nullptr, *QualityText = nullptr, *LengthText = nullptr, *VibratoRateLabel = nullptr;
  TCustomEdit *FileName = nullptr, *Speed = nullptr, *LoopBeg = nullptr, *LoopEnd = nullptr, *SusLBeg = nullptr,
              *SusLEnd = nullptr, *JumpPointPosition = nullptr;
  TCustomMultiToggle *Loop = nullptr, *SusLoop = nullptr, *Resampling = nullptr;
  std::array<TCustomToggleButton*, 5> Waveform{};  // by waveform number: sine, square, saw up, saw down, random
  TCustomListBox* JumpPoints = nullptr;
  TCustomButton *Load = nullptr, *Save = nullptr, *Clear = nullptr, *JumpAdd = nullptr, *JumpDelete = nullptr;
  // No slot number is -1 (the current number is 0 to 255), so the first refill after init passes
  // the "same sample" test.
  int32_t OldSample = -1;
  // Sub-pages are 0 and 1, so -1 makes the first visibility pass run whatever the song type is.
  int32_t OldTrackType = -1, OldPageNr = -1;
  // The waveform picture of the current sample: drawn into the texture when the sample changes or
  // a refill asks for it, shown by the canvas control on every frame.
  TCustomCanvas* Canvas = nullptr;
  // Owned here, while the canvas control only gets the raw pointer. That pointer has to be renewed
  // after a reallocation and cleared before the texture is freed.
  std::unique_ptr<TTexture> CanvasTexture;
  // A reallocation also sets the redraw flag, because a new texture has no picture yet.
  bool CanvasNeedToRealloc = true, CanvasNeedToRedraw = true;
};
TSampleListPage SampleListPage;

void PageSampleListProc(TCustomControl* Sender);
void PageSampleListEnterProc(TCustomControl* Sender);

// The page's controls, wired to its procedure.
const CustomControls::TControlMaker SampleListMake{
    [] { return SampleListPage.Controls.get(); }, PageSampleListProc, {}};

// Records the sub-page and the song types a control shows on.
template <typename T>
T* SampleListShown(T* Control, int32_t PageNr = 0, uint32_t Types = sltAll) {
  // Handing the control back lets creation, registration and storing in the page struct share one
  // expression. The visibility pass touches only controls recorded here.
  SampleListPage.Shown.push_back({Control, PageNr, Types});
  return Control;
}

// The order of the captions is the numbering 0 to 3 that SampleListLoopState and SampleListSetLoop
// use, so the three must change together.
TCustomMultiToggle* SampleListLoopToggle(int32_t Y, uint32_t Types) {
  auto* t = SampleListShown(SampleListMake.Choice(64, Y, 13, {"Off", "On Forwards", "On Ping Pong", "On Backwards"}), 0,
                            Types);
  t->OnEnter = PageSampleListEnterProc;
  return t;
}

std::string SampleListGlyphs(uint8_t A, uint8_t B) { return std::string{static_cast<char>(A), static_cast<char>(B)}; }

// Gives null without a song, for a number outside 1 to 255 and for an empty slot. The 0 that means
// "nothing selected" can therefore be passed straight in, but callers must test the result.
TEngineSample* SampleListSample(int32_t Nr) {
  if (!Globals::Track || Nr < 1 || Nr > 255) return nullptr;
  return Globals::Track->Samples[static_cast<size_t>(Nr)].get();
}

// The sample of slot Nr, created when the slot is empty. Caller locks.
TEngineSample& SampleListSampleCreated(int32_t Nr) {
  // Neither the song nor the number is checked here. The callers first return on a missing song
  // and on slot 0.
  auto& slot = Globals::Track->Samples[static_cast<size_t>(Nr)];
  if (!slot) slot = std::make_unique<TEngineSample>(Nr);
  return *slot;
}

// Maps three flags to one toggle position: Loop with PingPong gives 2, Loop with Backwards gives
// 3. Combinations the toggle cannot express, such as PingPong without Loop, return Old so that the
// control stays where it was.
int32_t SampleListLoopState(bool Loop, bool PingPong, bool Backwards, int32_t Old) {
  if (!Loop && !PingPong && !Backwards) return 0;
  if (Loop && !PingPong && !Backwards) return 1;
  if (Loop && PingPong && !Backwards) return 2;
  if (Loop && Backwards && !PingPong) return 3;
  return Old;
}

// Reverse of SampleListLoopState. All three flags are written, so State 2 yields Loop and PingPong
// set and Backwards cleared, whatever they held before.
void SampleListSetLoop(int32_t State, bool& Loop, bool& PingPong, bool& Backwards) {
  Loop = State != 0;
  PingPong = State == 2;
  Backwards = State == 3;
}

// Two channels at 16 bits read "16 Bit Stereo", and one floating point channel at 32 bits reads
// "IEEE 32 Bit Mono". A sample of length 0 is reported as no sample, even though its object
// exists.
std::string SampleListQuality(const TEngineSample& S) {
  if (S.Length == 0) return "No sample";
  return std::string(S.FloatingPoint ? "IEEE " : "") + Globals::IntToStr(S.Bits) + " Bit " +
         (S.Channels == 2 ? "Stereo" : "Mono");
}

// Rebuilds the rows from the sample, then brings the selection and the position field into line
// with them. A null sample empties both.
void ReinitPageSampleListJumpPoints(const TEngineSample* Sample) {
  TSampleListPage& p = SampleListPage;
  p.JumpPoints->Items.clear();
  if (Sample) {
    for (size_t i = 0; i < Sample->JumpPoints.size(); ++i) {
      // A negative position marks an entry that is switched off, and its row shows "off" instead
      // of a number.
      const int32_t pos = Sample->JumpPoints[i];
      p.JumpPoints->Items.push_back(EngineFunctions::Hex2C(static_cast<uint8_t>(i)) + "  " +
                                    (pos < 0 ? std::string("off") : Globals::IntToStr(pos)));
    }
  }
  // With no rows this is -1, which also turns the selection into "none". With three rows and the
  // last one deleted, last is 1 and a selection of 2 moves to 1.
  const int32_t last = static_cast<int32_t>(p.JumpPoints->Items.size()) - 1;
  if (p.JumpPoints->ItemIndex > last) p.JumpPoints->ItemIndex = last;
  const int32_t i = p.JumpPoints->ItemIndex;
  // An entry that is off holds -1 but appears as 0 in the field, so pressing Enter on the
  // unchanged text stores position 0 and switches the entry on.
  if (!Sample || i < 0)
    p.JumpPointPosition->Text.clear();
  else
    p.JumpPointPosition->Text = Globals::IntToStr(std::max(Sample->JumpPoints[static_cast<size_t>(i)], 0));
  p.JumpPointPosition->CursorPos = static_cast<int32_t>(p.JumpPointPosition->Text.size());
  p.JumpPointPosition->ScrollX = 0;
}

// Copies a sample into the controls. Null stands for an empty slot and shows fixed defaults,
// without creating a sample.
void SampleListFill(const TEngineSample* S) {
  TSampleListPage& p = SampleListPage;
  const bool has = S != nullptr;
  // The sample keeps volume at four times the control's scale, so 256 shows as 64. The division
  // drops the remainder: 255 shows as 63 and would be written back as 252 if that value were
  // stored. Panning uses the same scale.
  p.DefaultVolume->Value = has ? S->Volume / 4 : 64;
  p.GlobalVolume->Value = has ? S->GlobalVolume : 64;
  p.DefaultPanToggle->Checked = has && S->PanningActive;
  p.DefaultPan->Value = has ? S->Panning / 4 : 0;
  p.VibratoSpeed->Value = has ? S->VibratoSpeed : 0;
  p.VibratoDepth->Value = has ? S->VibratoDepth : 0;
  p.FileName->Text = has ? S->FileName : std::string();
  p.Speed->Text = Globals::IntToStr(has ? static_cast<int32_t>(S->BaseFrequency) : 8363);
  // The toggle's present value goes in as the fallback for flag combinations it cannot show.
  p.Loop->Value = has ? SampleListLoopState(S->Loop, S->PingPongLoop, S->BackwardLoop, p.Loop->Value) : 0;
  p.SusLoop->Value =
      has ? SampleListLoopState(S->SustainLoop, S->PingPongSustainLoop, S->BackwardSustainLoop, p.SusLoop->Value) : 0;
  p.LoopBeg->Text = Globals::IntToStr(has ? static_cast<int32_t>(S->LoopStart) : 0);
  p.LoopEnd->Text = Globals::IntToStr(has ? static_cast<int32_t>(S->LoopEnd) : 0);
  p.SusLBeg->Text = Globals::IntToStr(has ? static_cast<int32_t>(S->SustainLoopStart) : 0);
  p.SusLEnd->Text = Globals::IntToStr(has ? static_cast<int32_t>(S->SustainLoopEnd) : 0);
  p.QualityText->Caption = has ? SampleListQuality(*S) : "No sample";
  p.LengthText->Caption = Globals::IntToStr(has ? static_cast<int32_t>(S->Length) : 0);
  const int32_t wave = has ? S->VibratoWaveform : 0;
  // Makes the five buttons act as one choice: the button whose index equals the stored waveform is
  // checked and the others are cleared. A number above 4 leaves them all unchecked.
  for (size_t w = 0; w < p.Waveform.size(); ++w) p.Waveform[w]->Checked = static_cast<int32_t>(w) == wave;
  p.VibratoRate->Value = has ? S->VibratoRate : 0;
  // Limits only what is shown to the control's range. The sample keeps its value until the user
  // edits it.
  p.FineTune->Value = has ? std::clamp(S->FineTune, -128, 127) : 0;
  p.RelativeNote->Value = has ? std::clamp(S->Transpose, -128, 127) : 0;
  p.Resampling->Value = has ? S->ResamplingMethod : 0;
  // The new text may be shorter than the old one. A cursor at 5 behind "44100" has to move to 4
  // when the text becomes "8363", or it would stand beyond the end.
  for (TCustomControl* c : {static_cast<TCustomControl*>(p.FileName), static_cast<TCustomControl*>(p.Speed),
                            static_cast<TCustomControl*>(p.LoopBeg), static_cast<TCustomControl*>(p.LoopEnd),
                            static_cast<TCustomControl*>(p.SusLBeg), static_cast<TCustomControl*>(p.SusLEnd)}) {
    c->CursorPos = std::min(c->CursorPos, static_cast<int32_t>(c->Text.size()));
  }
  // The jump points belong to the sample too, so each refill ends by rebuilding their list and
  // position field.
  ReinitPageSampleListJumpPoints(S);
}

// Works only when the song type or the sub-page differs from the last pass. A new condition for
// showing a control would also have to be part of this comparison, or it would take effect late.
void SampleListApplyVisibility() {
  TSampleListPage& p = SampleListPage;
  const TEngineTrackType type = Globals::Track ? Globals::Track->TrackType : ettNone;
  if (p.OldTrackType == static_cast<int32_t>(type) && p.OldPageNr == PageSampleListPageNr) return;
  p.OldTrackType = static_cast<int32_t>(type);
  p.OldPageNr = PageSampleListPageNr;
  const uint32_t bit = SampleListTypeBit(type);
  // Both conditions must hold. XM has bit 2, and 2 & 30 (sltVibrato) is nonzero, so its vibrato
  // controls show. S3M has bit 1, and 1 & 30 is 0, so they stay hidden there.
  for (const TSampleListShown& s : p.Shown) {
    s.Control->Visible =
        (s.PageNr < 0 || s.PageNr == PageSampleListPageNr) && (s.Types == sltAll || (s.Types & bit) != 0);
  }
  const bool rate = type == ettS3M || type == ettIT || type == ettQXT;
  // The longer caption starts one column further left: 13 characters from 59 and 12 from 60 both
  // end at column 71.
  p.VibratoRateLabel->Caption = rate ? "Vibrato Rate" : "Vibrato Sweep";
  p.VibratoRateLabel->X = rate ? 60 : 59;
  // Has to follow the loop above, which has just made both sawtooth buttons visible for IT as
  // well. IT gets a single wide button in their place, while the other types get two narrow ones.
  if (PageSampleListPageNr == 0 && (bit & sltVibrato) != 0) {
    TCustomToggleButton* up = p.Waveform[2];
    TCustomToggleButton* down = p.Waveform[3];
    if (type == ettIT) {
      up->Visible = false;
      up->TabStop = false;
      // Moves the hidden button away from columns 66 to 74, which the widened one now covers.
      up->X = 80;
      down->X = 66, down->Width = 9;
    } else {
      up->Visible = up->TabStop = true;
      up->X = 67, up->Width = 3;
      down->X = 71, down->Width = 3;
    }
  }
  // Focus must not stay on a control that was just hidden. The list is a valid target because it
  // is registered for both sub-pages and every type.
  if (p.Controls->FocusedControl && !p.Controls->FocusedControl->Visible) p.Controls->FocusedControl = p.List;
}

// Answer handler of the clear dialog, used by the button and by the Alt key. Only the value 1 goes
// ahead, and the slot is read when the answer arrives, not when the question is asked.
void PageSampleListClearProc(int32_t Value) {
  const int32_t n = PageSampleListCurrentSampleNr();
  if (Value != 1 || n == 0 || !Globals::Track) return;
  Globals::ChangeSong([n](TEngineTrack& song) {
    auto& slot = song.Samples[static_cast<size_t>(n)];
    // The song's reset runs while the old contents are still in place, so it must come before
    // Clear. An empty slot has nothing to reset and receives a newly created, cleared sample.
    if (slot) song.SampleReset(slot.get());
    SampleListSampleCreated(n).Clear();
  });
  // The slot number has not changed, so without Force the refill would return early and leave the
  // old values on screen.
  ReinitPageSampleList(true, true);
}

// Appends an entry at position 0 and selects it, creating the sample if the slot is empty.
void PageSampleListAddJumpPoint() {
  const int32_t n = PageSampleListCurrentSampleNr();
  if (n == 0 || !Globals::Track) return;
  // Set inside the change and used after it, so that the list is rebuilt from the sample that was
  // edited or created.
  TEngineSample* s = nullptr;
  Globals::ChangeSong([&](TEngineTrack&) {
    s = &SampleListSampleCreated(n);
    // At most 256 entries can be added, which keeps the row number within the byte shown in the
    // list (0 to 255).
    if (s->JumpPoints.size() >= 256) return false;
    s->JumpPoints.push_back(0);
    SampleListPage.JumpPoints->ItemIndex = static_cast<int32_t>(s->JumpPoints.size()) - 1;
    return true;
  });
  ReinitPageSampleListJumpPoints(s);
  Globals::DoRedraw = true;
}

// An empty slot is left empty, as it has no entry to remove. After the erase, the rebuild keeps
// the same index, which now selects the following entry, or moves it to the new last one.
void PageSampleListDeleteJumpPoint() {
  TEngineSample* s = SampleListSample(PageSampleListCurrentSampleNr());
  if (!s) return;
  Globals::ChangeSong([s](TEngineTrack&) {
    const int32_t i = SampleListPage.JumpPoints->ItemIndex;
    if (i >= 0 && i < static_cast<int32_t>(s->JumpPoints.size())) s->JumpPoints.erase(s->JumpPoints.begin() + i);
  });
  ReinitPageSampleListJumpPoints(s);
  Globals::DoRedraw = true;
}

// Stores a position in the selected entry and does nothing without a valid selection. Negative
// positions and those at or beyond the end become -1, meaning off: with a length of 1000, 999 is
// kept and 1000 is not. While the length is 0 there is no upper limit.
void PageSampleListSetJumpPoint(TEngineSample& S, int32_t P) {
  const int32_t i = SampleListPage.JumpPoints->ItemIndex;
  if (i < 0 || i >= static_cast<int32_t>(S.JumpPoints.size())) return;
  S.JumpPoints[static_cast<size_t>(i)] = P < 0 || (S.Length > 0 && static_cast<uint32_t>(P) >= S.Length) ? -1 : P;
}

// Change handler shared by the page's controls, which tells them apart by comparing Sender.
// Senders that open another page or dialog, or have their own change function, are dealt with
// first. The rest edit the sample inside one ChangeSong call.
void PageSampleListProc(TCustomControl* Sender) {
  TSampleListPage& p = SampleListPage;
  if (Sender == p.List) {
    // Unforced, so selecting the slot that is already shown costs nothing.
    ReinitPageSampleList(false, false);
    return;
  }
  if (Sender == p.Load) {
    PageLoadSample::EnterPageLoadSample();
    return;
  }
  if (Sender == p.Save) {
    PageSaveSample::EnterPageSaveSampleMode();
    return;
  }
  if (Sender == p.Clear) {
    DialogRequests::CreateYesNoDialog("Are you sure to clear this sample?", PageSampleListClearProc, false);
    return;
  }
  if (Sender == p.JumpAdd) {
    PageSampleListAddJumpPoint();
    return;
  }
  if (Sender == p.JumpDelete) {
    PageSampleListDeleteJumpPoint();
    return;
  }
  const int32_t n = PageSampleListCurrentSampleNr();
  if (n == 0 || !Globals::Track) return;
  // A branch clears refill when rewriting the fields is unnecessary or would disturb typing, and
  // sets redraw when the edit affects the waveform picture.
  bool refill = true, redraw = false;
  Globals::ChangeSong([&](TEngineTrack&) {
    // Any edit that gets this far on an empty slot therefore creates its sample.
    TEngineSample& s = SampleListSampleCreated(n);
    if (Sender == p.JumpPoints) {
      ReinitPageSampleListJumpPoints(&s);
      refill = false;
    } else if (Sender == p.JumpPointPosition) {
      PageSampleListSetJumpPoint(s, Globals::StrToInt(p.JumpPointPosition->Text));
      refill = false;
    } else if (Sender == p.DefaultVolume) {
      // The control's top value 64 becomes 256, which no longer fits a byte, hence the 16-bit
      // cast.
      s.Volume = static_cast<uint16_t>(p.DefaultVolume->Value * 4);
    } else if (Sender == p.GlobalVolume) {
      s.GlobalVolume = static_cast<uint16_t>(p.GlobalVolume->Value);
    } else if (Sender == p.DefaultPanToggle) {
      s.PanningActive = p.DefaultPanToggle->Checked;
    } else if (Sender == p.DefaultPan) {
      s.Panning = static_cast<uint16_t>(p.DefaultPan->Value * 4);
    } else if (Sender == p.VibratoSpeed) {
      s.VibratoSpeed = static_cast<uint8_t>(p.VibratoSpeed->Value);
    } else if (Sender == p.VibratoDepth) {
      s.VibratoDepth = static_cast<uint8_t>(p.VibratoDepth->Value);
    } else if (Sender == p.VibratoRate) {
      s.VibratoRate = static_cast<uint8_t>(p.VibratoRate->Value);
    } else if (Sender == p.FileName) {
      s.FileName = p.FileName->Text;
    } else if (Sender == p.Speed) {
      const int32_t hz = Globals::StrToInt(p.Speed->Text);
      // Zero and negative input fall back to 8363, the same number that an empty slot shows.
      s.BaseFrequency = hz <= 0 ? 8363u : static_cast<uint32_t>(hz);
      // Frequency and transposition describe the same pitch. After a frequency edit the
      // transposition is brought into line, and after a FineTune or Transpose edit the opposite
      // call is used.
      s.FrequenzZuTranspose();
    } else if (Sender == p.Loop) {
      // The flags must be complete before Berichtigen runs, since it works on the new loop state.
      SampleListSetLoop(p.Loop->Value, s.Loop, s.PingPongLoop, s.BackwardLoop);
      s.Berichtigen(false);
      redraw = true;
    } else if (Sender == p.SusLoop) {
      SampleListSetLoop(p.SusLoop->Value, s.SustainLoop, s.PingPongSustainLoop, s.BackwardSustainLoop);
      s.Berichtigen(false);
      redraw = true;
    } else if (Sender == p.LoopBeg || Sender == p.LoopEnd || Sender == p.SusLBeg || Sender == p.SusLEnd) {
      // Stored while typing, before Enter repairs the loop: kept within the data, so the mixer
      // never reads a loop point beyond it.
      const uint32_t v = std::min(
          static_cast<uint32_t>(std::max(Globals::StrToInt(static_cast<TCustomEdit*>(Sender)->Text), 0)), s.Length);
      (Sender == p.LoopBeg   ? s.LoopStart
       : Sender == p.LoopEnd ? s.LoopEnd
       : Sender == p.SusLBeg ? s.SustainLoopStart
                             : s.SustainLoopEnd) = v;
      // The text stays as typed even when the stored value was cut. With a length of 1000, typing
      // 5000 stores 1000 while the field goes on showing 5000, so the user can finish the number
      // undisturbed.
      refill = false;
    } else if (Sender == p.FineTune) {
      s.FineTune = p.FineTune->Value;
      s.TransposeZuFrequenz();
    } else if (Sender == p.RelativeNote) {
      s.Transpose = p.RelativeNote->Value;
      s.TransposeZuFrequenz();
    } else if (Sender == p.Resampling) {
      s.ResamplingMethod = static_cast<uint8_t>(p.Resampling->Value);
    } else {
      // The waveform buttons end up here, and the button's index is the number stored. The refill
      // afterwards unchecks the previous button.
      for (size_t w = 0; w < p.Waveform.size(); ++w)
        if (Sender == p.Waveform[w]) s.VibratoWaveform = static_cast<uint8_t>(w);
    }
  });
  if (refill) ReinitPageSampleList(true, redraw);
}

// Enter handler. On the list it opens the load page, on a loop control it stores the value and has
// the loops corrected, and on other controls it just refills the page from the sample.
void PageSampleListEnterProc(TCustomControl* Sender) {
  TSampleListPage& p = SampleListPage;
  const int32_t n = PageSampleListCurrentSampleNr();
  if (n == 0 || !Globals::Track) return;
  if (Sender == p.List) {
    PageLoadSample::EnterPageLoadSample();
    return;
  }
  bool redraw = false;
  Globals::ChangeSong([&](TEngineTrack&) {
    TEngineSample& s = SampleListSampleCreated(n);
    if (Sender == p.Loop || Sender == p.SusLoop || Sender == p.LoopBeg || Sender == p.LoopEnd || Sender == p.SusLBeg ||
        Sender == p.SusLEnd) {
      if (Sender == p.Loop) SampleListSetLoop(p.Loop->Value, s.Loop, s.PingPongLoop, s.BackwardLoop);
      if (Sender == p.SusLoop)
        SampleListSetLoop(p.SusLoop->Value, s.SustainLoop, s.PingPongSustainLoop, s.BackwardSustainLoop);
      // Negative input becomes 0. The Berichtigen call has to stay behind these stores because it
      // works on the values they write.
      auto number = [](const TCustomEdit* E) { return static_cast<uint32_t>(std::max(Globals::StrToInt(E->Text), 0)); };
      if (Sender == p.LoopBeg) s.LoopStart = number(p.LoopBeg);
      if (Sender == p.LoopEnd) s.LoopEnd = number(p.LoopEnd);
      if (Sender == p.SusLBeg) s.SustainLoopStart = number(p.SusLBeg);
      if (Sender == p.SusLEnd) s.SustainLoopEnd = number(p.SusLEnd);
      s.Berichtigen(true);
      redraw = true;
    }
    // Reports whether the sample was edited. Enter in the jump point position, for example,
    // returns false here because its value was stored by the change handler before.
    return redraw;
  });
  // Forced, because the slot is the same but the numbers may have been corrected and must replace
  // the typed text.
  ReinitPageSampleList(true, redraw);
}

// Callbacks of the list control.
bool SampleListOwnEntry(TCustomControl* Sender, int32_t Nr) {
  // Accepts an entry only from this page's own list, in the slot range 1 to 255 and with a song
  // loaded.
  return Sender == SampleListPage.List && Nr >= 1 && Nr <= 255 && Globals::Track;
}

// Gives the shared slot list code its access to samples: how to reach a slot, how to judge its
// contents, how to reset it and how to refresh this page afterwards.
void SampleListWireList(TCustomSampleListBox* L) {
  WireSongSlotList<TEngineSample>(
      L, {.Slot = [](TEngineTrack& Song, int32_t Nr) -> std::unique_ptr<TEngineSample>& {
            return Song.Samples[static_cast<size_t>(Nr)];
          },
          .HasData = [](const TEngineSample& S, const TEngineTrack&) { return S.Data() && S.Length > 0; },
          .IsEmpty = [](const TEngineSample& S, const TEngineTrack&) { return S.IstLeer(); },
          .Reset = [](TEngineTrack& Song, TEngineSample* S) { Song.SampleReset(S); },
          .NameOther =
              [](TEngineTrack& Song, int32_t Nr, const std::string& Name) {
                // The name goes to the instrument with the same number as the sample, which is
                // created first if that slot is empty.
                auto& instrument = Song.Instruments[static_cast<size_t>(Nr)];
                if (!instrument) instrument = std::make_unique<TEngineInstrument>(Nr);
                instrument->Name = Name;
              },
          .Own = SampleListOwnEntry,
          .Refresh = [] { ReinitPageSampleList(true, true); }});
  // Assigned after the wiring, so these two handlers are the ones in effect whatever was set
  // before.
  L->OnChange = PageSampleListProc;
  L->OnEnter = PageSampleListEnterProc;
}

// The pattern editor's current instrument selects the sample outside instrument mode.
void SampleListFollowEditor() {
  if (!Globals::Track || Globals::Track->InstrumentMode || !SampleListPage.List) return;
  const int32_t i = Globals::EditorPosition.Instrument;
  // Instrument 0 and numbers above 255 leave the selection alone, and an equal number skips the
  // refill, as this runs on every draw. Instrument 5 selects list index 4.
  if (i > 0 && i <= 255 && i != PageSampleListCurrentSampleNr()) {
    SampleListPage.List->ItemIndex = i - 1;
    ReinitPageSampleList(false, false);
  }
}

// Opposite direction of SampleListFollowEditor. It must run after an input has moved the
// selection, otherwise the next draw would follow the old instrument and pull the selection back.
void SampleListEditorFollows() {
  if (!Globals::Track || Globals::Track->InstrumentMode) return;
  const int32_t n = PageSampleListCurrentSampleNr();
  if (n > 0) Globals::EditorPosition.Instrument = n;
}

// Updates the play marks in two passes: slots marked before drop to "played", then the slots heard
// on active channels are raised again. A sample that has stopped thus stays marked as played.
void SampleListMarkPlaying() {
  TCustomSlotListBox::TPlayStates& state = SampleListPage.List->PlayState;
  // Held to the end of the function, so the channel data is read under the audio lock.
  Globals::TAudioLockGuard lock;
  for (size_t i = 1; i <= TCustomSlotListBox::Entries; ++i)
    if (state[i] != TCustomSlotListBox::psNone) state[i] = TCustomSlotListBox::psPlayed;
  if (!Globals::Track) return;
  ForEachActiveSnapshotChannel(Globals::SubTrackInfo, Globals::Track->TrackChannelCount, MaxNNAChannels,
                               Globals::Track->DrumChannelCount, [&state](const TEngineSubTrackInfoChannel& ch) {
                                 if (ch.SampleNumber < 1 || ch.SampleNumber > 255) return;
                                 // A channel whose current row carries a note or an instrument
                                 // gets the stronger mark. If several channels use the same
                                 // sample, the one visited last decides.
                                 state[ch.SampleNumber] = (ch.RowNote != 0 || ch.RowInstrument != 0) ? TCustomSlotListBox::psPlayingRow
                                                                                           : TCustomSlotListBox::psPlaying;
                               });
}

// True only without Shift and Ctrl, so that Ctrl+Alt+A, for instance, is not taken for Alt+A.
bool SampleListAltAlone(CPAL::PKeySym K) {
  return (K->Modifiers & CPAL::ModAltMetaMode) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModCtrl));
}
bool SampleListCtrlAlone(CPAL::PKeySym K) {
  return (K->Modifiers & CPAL::ModCtrl) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModAltMetaMode));
}

// The Alt keys that open the tool dialogs (the dialogs check the current sample); true when taken.
bool SampleListToolDialogKey(CPAL::PKeySym K, int32_t Current, bool OnList) {
  // Shift is let through here, unlike in SampleListAltAlone, because the resize dialog receives it
  // as an argument. The other four keys reject it themselves.
  if (!OnList || !(K->Modifiers & CPAL::ModAltMetaMode) || (K->Modifiers & CPAL::ModCtrl)) return false;
  const bool shift = (K->Modifiers & CPAL::ModShift) != 0;
  // A hook may be unset. The key then opens nothing but still counts as taken, so it does not
  // reach the controls.
  const auto open = [](const auto& Hook, auto... Args) {
    if (Hook) Hook(Args...);
    return true;
  };
  switch (K->Sym) {
    case 'm': return !shift && open(ShowDialogSampleListAmplify);
    case 'r': return !shift && open(ShowDialogSampleListSampleNumber, 0);
    case 's': return !shift && open(ShowDialogSampleListSampleNumber, 1);
    case 'x': return !shift && open(ShowDialogSampleListSampleNumber, 2);
    case 'e': {
      // These keys are handled before the check for an existing sample, so an empty slot must be
      // expected, and it passes method 0. Alt+F differs in passing the fixed method 1.
      const TEngineSample* sample = SampleListSample(Current);
      return open(ShowDialogSampleListResize, shift, sample != nullptr ? int32_t(sample->ResamplingMethod) : 0);
    }
    case 'f': return open(ShowDialogSampleListResize, shift, 1);
    default: return false;
  }
}

// The Alt keys of the sample tools that need a sample in the current slot; true when taken.
bool SampleListToolKey(CPAL::PKeySym K, TEngineSample& S, bool OnList) {
  const uint32_t s = K->Sym;
  TEngineTrack& song = *Globals::Track;
  const bool alt = SampleListAltAlone(K);
  if (alt && OnList) {
    // Common course of the sample tools: do the work inside ChangeSong, show the message if there
    // is one, then force a refill. It returns true so that a case can return its result directly.
    auto locked = [&](auto&& Work, const char* Flash, bool Redraw) {
      Globals::ChangeSong([&](TEngineTrack&) { Work(); });
      if (Flash) Globals::ShowFlash(Flash, SampleListFlashMs);
      ReinitPageSampleList(true, Redraw);
      Globals::DoRedraw = true;
      return true;
    };
    switch (s) {
      case 'a': return locked([&] { PageSampleListSignedUnsigned(S); }, "Sample data read the other way round", true);
      case 'b': return locked([&] { PageSampleListLoopCut(S, true); }, nullptr, true);
      // Clears only the two names. The sample data stays as it is, so the picture is not redrawn.
      case 'c':
        return locked(
            [&] {
              S.Name.clear();
              S.FileName.clear();
            },
            nullptr, false);
      case 'd':
        DialogRequests::CreateYesNoDialog("Are you sure to clear this sample?", PageSampleListClearProc, false);
        return true;
      case 'g': return locked([&] { PageSampleListFloatTool(S, sloReverse, 1.0f); }, "Sample reversed", true);
      case 'h': return locked([&] { PageSampleListFloatTool(S, sloCentralise, 1.0f); }, "Sample centralised", true);
      case 'l': return locked([&] { PageSampleListLoopCut(S, false); }, nullptr, true);
      case 'q': {
        // This text stands unless the conversion below replaces it. The message is known only
        // after the work has run, so the helper gets no text and the flash follows separately.
        const char* flash = "This sample is neither 8 nor 16 bit";
        locked(
            [&] {
              // Converts integer samples of 1 to 16 bits: 16 becomes 8, and any smaller width
              // becomes 16. Floating point and wider samples are left alone.
              if (!S.FloatingPoint && S.Bits <= 16 && S.Bits > 0) {
                const int32_t to = S.Bits == 16 ? 8 : 16;
                S.ConvertFormat(to, S.Channels, false);
                S.Berichtigen(true);
                flash = to == 8 ? "Sample is 8 bit now" : "Sample is 16 bit now";
              }
            },
            nullptr, true);
        Globals::ShowFlash(flash, SampleListFlashMs);
        return true;
      }
      case 'w': return locked([&] { S.CorrectLoops(); }, nullptr, true);
      case 'o':
      case 't': PageSaveSample::EnterPageSaveSampleMode(); return true;
      default: break;
    }
  }
  // Ctrl steps by a semitone and Alt by an octave. These keys do not depend on the list having the
  // focus, unlike the tools above.
  const bool ctrl = SampleListCtrlAlone(K);
  if ((ctrl || alt) && (s == CPAL::ksKeypadMinus || s == CPAL::ksKeypadPlus)) {
    const bool up = s == CPAL::ksKeypadPlus;
    // For these types the frequency is edited and the transposition derived from it. For the
    // others it is the reverse.
    const bool byFrequency = song.TrackType == ettS3M || song.TrackType == ettIT || song.TrackType == ettQXT;
    Globals::ChangeSong([&](TEngineTrack&) {
      if (byFrequency) {
        // A semitone is a factor of 2^(1/12), and the result is truncated: 8363 goes up to 8860,
        // and from there down to 8362, so a step up and back can lose 1. The octave branch doubles
        // or halves, giving 16726 or 4181 from 8363.
        if (ctrl)
          S.BaseFrequency = static_cast<uint32_t>(std::trunc(S.BaseFrequency * std::pow(2.0, (up ? 1.0 : -1.0) / 12.0)));
        else
          S.BaseFrequency = up ? S.BaseFrequency * 2u : S.BaseFrequency >> 1;
        S.FrequenzZuTranspose();
      } else {
        // Held within the range of the Relative Note control: an octave up from 120 would be 132
        // and ends at 127.
        S.Transpose = std::clamp(S.Transpose + (up ? 1 : -1) * (ctrl ? 1 : 12), -128, 127);
        S.TransposeZuFrequenz();
      }
    });
    ReinitPageSampleList(true, false);
    return true;
  }
  return false;
}

}  // namespace

// Converts the list's zero-based index to a slot number. The result 0 covers a page that is not
// set up, no selection and an index out of range, and callers treat it as nothing to do.
int32_t PageSampleListCurrentSampleNr() {
  if (!SampleListPage.List) return 0;
  const int32_t n = SampleListPage.List->ItemIndex + 1;
  return n >= 1 && n <= 255 ? n : 0;
}

// Null before init and after shutdown. The page keeps ownership.
TCustomControlList* PageSampleListControls() { return SampleListPage.Controls.get(); }

// Creates the controls and records where each one shows. Positions are given in character cells,
// and both sub-pages share one control list, with visibility deciding between them.
void InitPageSampleList() {
  TSampleListPage& p = SampleListPage;
  p = TSampleListPage{};
  // Must exist before the first control is made, because SampleListMake fetches this list on each
  // call.
  p.Controls = std::make_unique<TCustomControlList>();
  TCustomControlList* list = p.Controls.get();
  // Frames of sub-page 0.
  SampleListShown(SampleListMake.Box(36, 12, 18, 7, bsThinSunken, 2), 0);
  SampleListShown(SampleListMake.Box(37, 15, 11, 3, bsThinSunken, 0), 0);
  // A frame carries the same type mask as the label and the control inside it. Changing one of
  // them alone would leave an empty frame or an unframed control for some song types.
  SampleListShown(SampleListMake.Box(36, 19, 18, 7, bsThinSunken, 2), 0, sltITNative);
  SampleListShown(SampleListMake.Box(37, 22, 11, 3, bsThinSunken, 0), 0, sltITNative);
  SampleListShown(SampleListMake.Box(36, 26, 18, 8, bsThinSunken, 2), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(37, 29, 11, 4, bsThinSunken, 0), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(36, 35, 18, 7, bsThinSunken, 2), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(37, 38, 11, 3, bsThinSunken, 0), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(36, 42, 18, 7, bsThinSunken, 2), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(37, 45, 11, 3, bsThinSunken, 0), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(63, 12, 15, 13, bsThickSunken, 0), 0);
  SampleListShown(SampleListMake.Box(54, 25, 24, 6, bsThinSunken, 0), 0);
  SampleListShown(SampleListMake.Box(54, 31, 24, 11, bsThinSunken, 2), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(54, 42, 24, 7, bsThinSunken, 2), 0, sltVibrato);
  SampleListShown(SampleListMake.Box(55, 45, 18, 3, bsThinSunken, 0), 0, sltVibrato);
  // Frames of sub-page 1.
  SampleListShown(SampleListMake.Box(36, 12, 42, 6, bsThinSunken, 2), 1);
  SampleListShown(SampleListMake.Box(51, 13, 21, 4, bsThinSunken, 0), 1);
  SampleListShown(SampleListMake.Box(36, 18, 42, 7, bsThinSunken, 2), 1, sltNative);
  SampleListShown(SampleListMake.Box(37, 21, 40, 3, bsThinSunken, 0), 1, sltNative);
  SampleListShown(SampleListMake.Label(51, 25, 0, "Jump Points", 3, 2), 1, sltNative);
  SampleListShown(SampleListMake.Box(36, 26, 42, 14, bsThinSunken, 0), 1, sltNative);
  p.JumpPoints = SampleListShown(SampleListMake.Place(new TCustomListBox(list), 37, 27, 40, 12), 1, sltNative);
  // Starts without a selection, so the position field stays blank until an entry is chosen or
  // added.
  p.JumpPoints->ItemIndex = -1;
  SampleListShown(SampleListMake.Label(37, 42, 0, "Position"), 1, sltNative);
  SampleListShown(SampleListMake.Box(45, 41, 16, 3, bsThinSunken, 0), 1, sltNative);
  p.JumpPointPosition = SampleListShown(SampleListMake.Edit(46, 42, 14, 0, PageSampleListEnterProc), 1, sltNative);
  // The position is not stored while typing, because storing it rebuilds the list and rewrites
  // this very field. It is taken over on Enter instead.
  p.JumpPointPosition->OnChange = nullptr;
  p.JumpPointPosition->OnEnter = [](TCustomControl* Sender) {
    // Storing has to come first: the second call refills the field from the sample and would
    // discard the typed number.
    PageSampleListProc(Sender);
    PageSampleListEnterProc(Sender);
  };
  p.JumpAdd = CustomControls::CreateButton(list, 61, 41, 6, 2, "Add", PageSampleListProc, 2);
  // These buttons do not pass through SampleListShown, so they are recorded by hand. Otherwise the
  // visibility pass would not hide them on sub-page 0.
  SampleListPage.Shown.push_back({p.JumpAdd, 1, sltNative});
  p.JumpDelete = CustomControls::CreateButton(list, 68, 41, 9, 2, "Delete", PageSampleListProc, 2);
  SampleListPage.Shown.push_back({p.JumpDelete, 1, sltNative});
  // Labels.
  SampleListShown(SampleListMake.Label(38, 14, 0, "Default Volume"), 0);
  SampleListShown(SampleListMake.Label(38, 21, 0, "Global Volume"), 0, sltITNative);
  SampleListShown(SampleListMake.Label(38, 28, 0, "Default Pan"), 0, sltVibrato);
  SampleListShown(SampleListMake.Label(38, 37, 0, "Vibrato Speed"), 0, sltVibrato);
  SampleListShown(SampleListMake.Label(38, 44, 0, "Vibrato Depth"), 0, sltVibrato);
  SampleListShown(SampleListMake.Label(55, 13, 0, "Filename"), 0, sltS3M | sltITNative);
  SampleListShown(SampleListMake.Label(58, 14, 0, "Speed"), 0);
  SampleListShown(SampleListMake.Label(59, 15, 0, "Loop"), 0);
  SampleListShown(SampleListMake.Label(56, 16, 0, "LoopBeg"), 0);
  SampleListShown(SampleListMake.Label(56, 17, 0, "LoopEnd"), 0);
  SampleListShown(SampleListMake.Label(56, 18, 0, "SusLoop"), 0, sltITNative);
  SampleListShown(SampleListMake.Label(56, 19, 0, "SusLBeg"), 0, sltITNative);
  SampleListShown(SampleListMake.Label(56, 20, 0, "SusLEnd"), 0, sltITNative);
  SampleListShown(SampleListMake.Label(56, 22, 0, "Quality"), 0);
  SampleListShown(SampleListMake.Label(57, 23, 0, "Length"), 0);
  SampleListShown(SampleListMake.Label(58, 33, 0, "Vibrato Waveform"), 0, sltVibrato);
  // Kept in the page struct because the visibility pass changes its caption and column with the
  // song type.
  p.VibratoRateLabel = SampleListShown(SampleListMake.Label(60, 44, 0, "Vibrato Rate"), 0, sltVibrato);
  SampleListShown(SampleListMake.Label(42, 14, 0, "Fine Tune"), 1);
  SampleListShown(SampleListMake.Label(38, 15, 0, "Relative Note"), 1);
  SampleListShown(SampleListMake.Label(52, 20, 0, "Resampling"), 1, sltNative);
  auto* line = SampleListShown(SampleListMake.Place(new TCustomLine(list), 64, 21, 13, 1), 0);
  line->LineChar = static_cast<char>(154);
  line->TextColor = 3;
  line->BackColor = 0;
  p.QualityText = SampleListShown(SampleListMake.Label(64, 22, 13, "", 2, 0), 0, sltAll);
  p.LengthText = SampleListShown(SampleListMake.Label(64, 23, 13, "", 2, 0), 0, sltAll);
  p.Canvas = SampleListShown(SampleListMake.Place(new TCustomCanvas(list), SampleListCanvasColumn, SampleListCanvasRow,
                                                  SampleListCanvasWidth, SampleListCanvasHeight),
                             0);
  // The control keeps addresses inside the page struct. They stay valid because the struct is a
  // global object that is reassigned in place.
  p.Canvas->NeedToReallocFlag = &p.CanvasNeedToRealloc;
  p.Canvas->NeedToRedrawFlag = &p.CanvasNeedToRedraw;

  // The -1 shows the list on both sub-pages, which the focus fallback in SampleListApplyVisibility
  // relies on.
  p.List = SampleListShown(SampleListMake.Place(new TCustomSampleListBox(list), 1, 12, 36, 47), -1);
  SampleListWireList(p.List);
  p.DefaultVolume = SampleListShown(SampleListMake.Number(38, 16, 9, 0, 64, 0), 0);
  p.GlobalVolume = SampleListShown(SampleListMake.Number(38, 23, 9, 0, 64, 0), 0, sltITNative);
  // Shares its place with the fixed "On" text below. Their masks do not overlap, so a song sees
  // the toggle (IT and native) or the text (XM and MT2), not both.
  p.DefaultPanToggle = SampleListShown(SampleListMake.Place(new TCustomToggle(list), 38, 30, 9, 1), 0, sltITNative);
  p.DefaultPanOnText = SampleListShown(SampleListMake.Label(38, 30, 9, "On", 2, 0), 0, sltXM | sltMT2);
  p.DefaultPan = SampleListShown(SampleListMake.Number(38, 31, 9, 0, 64, 0), 0, sltVibrato);
  p.VibratoSpeed = SampleListShown(SampleListMake.Number(38, 39, 9, 0, 64, 0), 0, sltVibrato);
  p.VibratoDepth = SampleListShown(SampleListMake.Number(38, 46, 9, 0, 32, 0), 0, sltVibrato);
  p.Load = CustomControls::CreateButton(list, 36, 45, 7, 2, "Load", PageSampleListProc, 2);
  p.Save = CustomControls::CreateButton(list, 44, 45, 7, 2, "Save", PageSampleListProc, 2);
  p.Clear = CustomControls::CreateButton(list, 52, 45, 8, 2, "Clear", PageSampleListProc, 2);
  for (TCustomButton* b : {p.Load, p.Save, p.Clear}) SampleListPage.Shown.push_back({b, 1, sltAll});
  p.FileName = SampleListShown(SampleListMake.Edit(64, 13, 13, 0), 0, sltS3M | sltITNative);
  p.Speed = SampleListShown(SampleListMake.Edit(64, 14, 13, 0), 0, sltAll);
  p.Loop = SampleListLoopToggle(15, sltAll);
  p.LoopBeg = SampleListShown(SampleListMake.Edit(64, 16, 13, 0, PageSampleListEnterProc), 0, sltAll);
  p.LoopEnd = SampleListShown(SampleListMake.Edit(64, 17, 13, 0, PageSampleListEnterProc), 0, sltAll);
  p.SusLoop = SampleListLoopToggle(18, sltITNative);
  p.SusLBeg = SampleListShown(SampleListMake.Edit(64, 19, 13, 0, PageSampleListEnterProc), 0, sltITNative);
  p.SusLEnd = SampleListShown(SampleListMake.Edit(64, 20, 13, 0, PageSampleListEnterProc), 0, sltITNative);
  // Restricts these fields to digits, so no minus sign can be typed. The jump point position is
  // not among them; a negative number has a meaning there and switches the entry off.
  for (TCustomEdit* e : {p.Speed, p.LoopBeg, p.LoopEnd, p.SusLBeg, p.SusLEnd}) {
    for (char c = '0'; c <= '9'; ++c) e->AllowedChars.set(static_cast<size_t>(c));
  }
  // Created in screen order, not in index order. The index is the waveform number written to the
  // sample, so it must not be renumbered to match the layout.
  p.Waveform[0] = SampleListShown(SampleListMake.ToggleButton(56, 35, 9, SampleListGlyphs(185, 186), 1), 0, sltVibrato);
  p.Waveform[2] = SampleListShown(SampleListMake.ToggleButton(67, 35, 3, SampleListGlyphs(190, 189), 1), 0, sltVibrato);
  p.Waveform[3] = SampleListShown(SampleListMake.ToggleButton(71, 35, 3, SampleListGlyphs(189, 190), 1), 0, sltVibrato);
  p.Waveform[1] = SampleListShown(SampleListMake.ToggleButton(56, 38, 9, SampleListGlyphs(187, 188), 1), 0, sltVibrato);
  p.Waveform[4] = SampleListShown(SampleListMake.ToggleButton(66, 38, 9, "Random", 1), 0, sltVibrato);
  p.VibratoRate = SampleListShown(SampleListMake.Number(56, 46, 16, 0, 255, 0), 0, sltVibrato);
  p.FineTune = SampleListShown(SampleListMake.Number(52, 14, 19, -128, 127, 0), 1);
  p.RelativeNote = SampleListShown(SampleListMake.Number(52, 15, 19, -128, 127, 0), 1);
  p.Resampling = SampleListShown(SampleListMake.Place(new TCustomMultiToggle(list), 38, 22, 38, 1), 1, sltNative);
  p.Resampling->Items = SampleInterpolationCaptions();
  p.Resampling->Min = 0, p.Resampling->Max = 5;
  list->FocusedControl = p.List;
  PageSampleListSampleListBox = p.List;
}

// Pointers held elsewhere are cleared before the struct is replaced, since replacing it frees the
// texture and the control list. Afterwards the list pointer is null, which makes drawing and input
// return at once.
void DonePageSampleList() {
  PageSampleListSampleListBox = nullptr;
  if (SampleListPage.Canvas != nullptr) SampleListPage.Canvas->Texture = nullptr;
  SampleListPage = TSampleListPage{};
}

// Refills the controls when the selection has changed or Force is set. RedrawCanvas works
// independently of that and only marks the picture as outdated; the drawing itself happens in
// DoPageSampleListCanvas.
void ReinitPageSampleList(bool Force, bool RedrawCanvas) {
  TSampleListPage& p = SampleListPage;
  if (!p.List) return;
  const int32_t n = PageSampleListCurrentSampleNr();
  // Stands before the early return so that a call without Force can still request a new picture
  // for the same sample.
  if (n != p.OldSample || RedrawCanvas) p.CanvasNeedToRedraw = true;
  if (n == p.OldSample && !Force) return;
  p.OldSample = n;
  // An empty slot reaches the fill as null and shows defaults. With no slot selected, the controls
  // keep their last contents.
  if (n >= 1) SampleListFill(SampleListSample(n));
}

void RefillPageSampleList(bool Force) { ReinitPageSampleList(Force, true); }

// Null until the page has been drawn for the first time.
TTexture* PageSampleListCanvasTexture() { return SampleListPage.CanvasTexture.get(); }

// Brings the picture up to date in stages: a missing texture asks for reallocation, a reallocation
// asks for a redraw, and each flag is cleared as its stage starts. With no flag set, only the
// control's texture link is renewed.
void DoPageSampleListCanvas() {
  TSampleListPage& p = SampleListPage;
  if (!p.CanvasTexture) p.CanvasNeedToRealloc = true;
  if (p.CanvasNeedToRealloc) {
    p.CanvasNeedToRealloc = false;
    // The size is in pixels, cells times font size, so a change of font size needs the realloc
    // flag to be set.
    p.CanvasTexture =
        std::make_unique<TTexture>(SampleListCanvasWidth * GlobalData::FontWidth, SampleListCanvasHeight * GlobalData::FontHeight, 32);
    p.CanvasNeedToRedraw = true;
  }
  if (p.CanvasNeedToRedraw) {
    p.CanvasNeedToRedraw = false;
    PageSampleListCanvasRedraw();
  }
  if (p.Canvas != nullptr) {
    // Set on every call because a reallocation replaces the texture object and would leave the
    // control with the old pointer.
    p.Canvas->Texture = p.CanvasTexture.get();
    p.Canvas->SourceRect = {0, 0, p.CanvasTexture->Width, p.CanvasTexture->Height};
  }
}

void PageSampleListCanvasRedraw() {
  TSampleListPage& p = SampleListPage;
  if (!p.CanvasTexture) return;
  const TEngineSample* s = SampleListSample(PageSampleListCurrentSampleNr());
  // A sample without data is passed as null, the same as an empty slot.
  PageLoadSample::RenderSampleWaveform(*p.CanvasTexture, s != nullptr && s->Length > 0 ? s : nullptr, false);
}

void PageSampleListCanvasDrawPositionLines() {
  const int32_t n = PageSampleListCurrentSampleNr();
  const TEngineSample* s = SampleListSample(n);
  // The waveform canvas is registered for sub-page 0 only, so lines on sub-page 1 would cross
  // other controls.
  if (s == nullptr || PageSampleListPageNr != 0) return;
  PageLoadSample::DrawSampleCanvasPositionLines(SampleListCanvasColumn, SampleListCanvasRow, SampleListCanvasWidth, SampleListCanvasHeight, n, s->Length);
}

// The order matters: the selection is settled before the refill, the texture is ready before the
// controls paint it, and the position lines come last so that they lie on top.
void DrawPageSampleList() {
  TSampleListPage& p = SampleListPage;
  if (!p.List) return;
  SampleListFollowEditor();
  Globals::ActivePage = "Sample List (F3)";
  Globals::HelpPage = Globals::CurrentPage;
  SampleListApplyVisibility();
  SampleListMarkPlaying();
  ReinitPageSampleList(false, false);
  DoPageSampleListCanvas();
  // The list fills the rows left under its top: a height of 768 with a font height of 16 gives 48
  // rows, less 13 makes 35. The inner limit prevents a division by zero, and the outer one keeps
  // at least 3 rows.
  p.List->Height = std::max(Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1) - 13, 3);
  p.Controls->Draw();
  PageSampleListCanvasDrawPositionLines();
}

// Tries the page's own shortcuts first and passes what remains to the controls. The editor's
// instrument is followed before the key acts, so a shortcut works on the slot that is current in
// the editor.
bool PageSampleListHandleKeyPress(CPAL::PKeySym K) {
  TSampleListPage& p = SampleListPage;
  if (!p.List || !Globals::Track) return false;
  SampleListFollowEditor();
  const int32_t n = PageSampleListCurrentSampleNr();
  const bool onList = p.Controls->FocusedControl == p.List;
  // Key releases and MIDI events skip the shortcuts but still reach the controls below.
  if (!K->IsMIDI && K->Pressed) {
    if (SampleListToolDialogKey(K, n, onList)) return true;
    // Skipped for an empty slot, as these tools work on an existing sample.
    if (TEngineSample* s = SampleListSample(n); s && SampleListToolKey(K, *s, onList)) return true;
    const uint32_t sym = K->Sym;
    if (SampleListAltAlone(K) && sym == 'n') {
      Globals::MultiChannelPlayback = !Globals::MultiChannelPlayback;
      Globals::ShowFlash(Globals::MultiChannelPlayback ? "Multichannel playback enabled" : "Multichannel playback disabled",
                         SampleListFlashMs);
      Globals::DoRedraw = true;
      return true;
    }
    if (SampleListAltAlone(K) && onList && (sym == CPAL::ksUp || sym == CPAL::ksDown)) {
      // Alt+Up on slot 1 gives 0 and Alt+Down on slot 255 gives 256. Both are refused below, yet
      // the key still counts as taken and does not move the list's selection.
      const int32_t other = n + (sym == CPAL::ksUp ? -1 : 1);
      if (n >= 1 && other >= 1 && other <= 255) {
        PageSampleListSwapSamples(n, other, true);
        // The selection moves along with the sample, so repeated presses carry it further through
        // the list.
        p.List->ItemIndex = other - 1;
        // Needed here because this path returns before the common call at the end. Without it the
        // next draw would jump back to the old slot.
        SampleListEditorFollows();
        ReinitPageSampleList(true, true);
      }
      return true;
    }
    if (SampleListAltAlone(K) && onList && (sym == CPAL::ksDelete || sym == CPAL::ksInsert)) {
      if (n >= 1) {
        if (sym == CPAL::ksDelete)
          PageSampleListRemoveSlot(n);
        else
          PageSampleListInsertSlot(n);
        // The selected number stays the same while the contents of the slot have changed, so both
        // the refill and the redraw are forced.
        ReinitPageSampleList(true, true);
      }
      return true;
    }
  }
  const bool taken = p.Controls->HandleKey(K);
  // Runs whether or not the key was taken, and passes a selection moved by the controls on to the
  // editor.
  SampleListEditorFollows();
  return taken;
}

// Follows the editor before the click and updates it after, the same pairing as for keys, so the
// click starts from the current slot and its new selection is kept.
void PageSampleListHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  TSampleListPage& p = SampleListPage;
  if (!p.List) return;
  SampleListFollowEditor();
  p.Controls->HandleMouse(X, Y, Button);
  SampleListEditorFollows();
}

}  // namespace PageSampleList
