/*
 * Shows ten tuning values and a twelve-place arpeggio table of the current instrument as thumb
 * bars, and writes a bar back when it moves. The control pointers kept in
 * PageInstrumentLDSControls belong to one build of the control list, so initialising must come
 * before any refill. A refill copies instrument to bars; the change procedure copies one bar to
 * the instrument and then refills. A shared updating flag keeps those two directions from feeding
 * each other.
 */
#include "Pages/PageInstrumentLDS.h"

#include <algorithm>
#include <string>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentExtendedOPL3.h"

namespace PageInstrumentLDS {

namespace {

// One row of the head groups: caption, place and range; the field is the row's index among the
// instrument's ten values (TOPL3LDS).
struct TLDSRow {
  TOPL3LDS Field;
  const char* Caption;
  int32_t TextX, Y, BarX, Min, Max;
};
// Rows stand in screen order, which differs from storage order, so Field and not the row's
// position picks the slot. Each of the ten slots needs exactly one row: a slot left out would keep
// a null bar, which the refill dereferences.
constexpr std::array<TLDSRow, LDSValueCount> LDSRows{{
    {TOPL3LDS::FineTune, "Fine Tune", 3, 17, 20, -2304, 2303},
    {TOPL3LDS::Glide, "Glide", 3, 18, 20, -128, 127},
    {TOPL3LDS::GlideSpeed, "Glide Speed", 3, 19, 20, 0, 255},
    {TOPL3LDS::KeyOffTicks, "Key Off Ticks", 3, 20, 20, 0, 255},
    {TOPL3LDS::Arpeggio, "Arpeggio", 3, 21, 20, 0, 255},
    {TOPL3LDS::Vibrato, "Vibrato", 42, 17, 59, 0, 255},
    {TOPL3LDS::VibratoDelay, "Vibrato Delay", 42, 18, 59, 0, 255},
    {TOPL3LDS::ModTremolo, "Mod Tremolo", 42, 19, 59, 0, 255},
    {TOPL3LDS::CarTremolo, "Car Tremolo", 42, 20, 59, 0, 255},
    {TOPL3LDS::TremoloWait, "Tremolo Wait", 42, 21, 59, 0, 255},
}};

TCustomControlList* LDSList() { return PageInstrumentLDSControlList.get(); }

// The page's controls, wired to its procedure.
const CustomControls::TControlMaker LDSMake{[] { return LDSList(); }, PageInstrumentLDSProc, {}};

}  // namespace

TEngineInstrument* PageInstrumentLDSInstrument() {
  return PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3Instrument();
}

void InitPageInstrumentLDS() {
  PageInstrumentLDSControlList = std::make_unique<TCustomControlList>();
  PageInstrumentLDSUpdating = false;
  TPageInstrumentLDSControls& c = PageInstrumentLDSControls;
  c = {};
  c.InstrumentCaption =
      LDSMake.Label(PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3CaptionColumn, 12, 0, "", 3);
  c.InstrumentNameCaption =
      LDSMake.Label(PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3CaptionColumn, 13, 0, "", 3);
  LDSMake.Label(3, 24, 0, "Arpeggio Table", 3);
  LDSMake.Box(19, 16, 17, 7, bsThickSunken);
  LDSMake.Box(58, 16, 17, 7, bsThickSunken);
  LDSMake.Box(19, 25, 17, 8, bsThickSunken);
  LDSMake.Box(58, 25, 17, 8, bsThickSunken);
  for (const TLDSRow& row : LDSRows) {
    LDSMake.Label(row.TextX, row.Y, 0, row.Caption);
    c.Values[static_cast<size_t>(row.Field)] = LDSMake.Number(row.BarX, row.Y, 15, row.Min, row.Max, row.Min);
  }
  for (size_t p = 0; p < LDSPlaceCount; ++p) {
    const bool right = p >= 6;
    const int32_t y = 26 + int32_t(p % 6);
    LDSMake.Label(right ? 42 : 3, y, 0,
                  "Place " + PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3Hex(int32_t(p)));
    c.Places[p] = LDSMake.Number(right ? 59 : 20, y, 15, 0, 255, 0);
  }
}

void DonePageInstrumentLDS() {
  // The pointers are cleared together with the list, since they would otherwise refer to controls
  // that are gone.
  PageInstrumentLDSControlList.reset();
  PageInstrumentLDSControls = {};
}

void DrawPageInstrumentLDS() {
  if (!PageInstrumentLDSControlList) InitPageInstrumentLDS();
  Globals::ActivePage = "Instrument LOUDNESS";
  Globals::HelpPage = Globals::CurrentPage;
  ReinitPageInstrumentLDS();
  PageInstrumentLDSControlList->Draw();
}

void ReinitPageInstrumentLDS() {
  if (!PageInstrumentLDSControlList) return;
  // A scope guard, so that the flag also drops on the early return for a missing instrument. If it
  // stayed set, the change procedure would ignore all further input.
  struct TUpdating {
    TUpdating() { PageInstrumentLDSUpdating = true; }
    ~TUpdating() { PageInstrumentLDSUpdating = false; }
  } updating;
  TPageInstrumentLDSControls& c = PageInstrumentLDSControls;
  const TEngineInstrument* in = PageInstrumentLDSInstrument();
  c.InstrumentCaption->Caption = PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3Caption();
  c.InstrumentNameCaption->Caption = PageInstrumentExtendedOPL3::PageInstrumentExtendedOPL3NameCaption();
  if (in == nullptr) return;  // the thumb bars keep what they showed
  // Only the display is clamped. A stored glide speed of 300 shows as 255, and the instrument
  // keeps 300 until that bar is moved.
  for (size_t i = 0; i < LDSValueCount; ++i)
    c.Values[i]->Value = std::clamp(in->OPL3TuningValues[i], c.Values[i]->Min, c.Values[i]->Max);
  for (size_t p = 0; p < LDSPlaceCount; ++p) c.Places[p]->Value = LDSArpeggioTable(*in)[p];
}

void PageInstrumentLDSProc(TCustomControl* Sender) {
  if (PageInstrumentLDSUpdating || !Globals::Track || Sender == nullptr) return;
  TPageInstrumentLDSControls& c = PageInstrumentLDSControls;
  bool written = false;
  // The sender is found by comparing pointers, so a control that is neither a value nor a place
  // writes nothing, and the callback then returns false.
  Globals::ChangeSong([&](TEngineTrack&) {
    if (TEngineInstrument* in = PageInstrumentLDSInstrument()) {
      for (size_t i = 0; i < LDSValueCount; ++i)
        if (c.Values[i] == Sender) in->OPL3TuningValues[i] = Sender->Value, written = true;
      for (size_t p = 0; p < LDSPlaceCount; ++p)
        if (c.Places[p] == Sender) LDSArpeggioTable(*in)[p] = uint8_t(Sender->Value), written = true;
    }
    return written;
  });
  if (written) ReinitPageInstrumentLDS();
}

void PageInstrumentLDSHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (!PageInstrumentLDSControlList) InitPageInstrumentLDS();
  PageInstrumentLDSControlList->HandleMouse(X, Y, Button);
}

// The page's thumb bars take keys like those of every other page (stepping, the value entry).
bool PageInstrumentLDSHandleKeyPress(CPAL::PKeySym Key) {
  if (Key == nullptr) return false;
  if (!PageInstrumentLDSControlList) InitPageInstrumentLDS();
  return PageInstrumentLDSControlList->HandleKey(Key);
}

}  // namespace PageInstrumentLDS
