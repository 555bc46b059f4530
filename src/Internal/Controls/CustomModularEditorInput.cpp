// The modular graph editor's keys, mouse gestures, connecting and menus.

#include <cmath>
#include <exception>

#include "Internal/Controls/CustomModularEditor.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace {

bool ModularPlainKey(const CPAL::TKeySym& Key) {
  return (Key.Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode | CPAL::ModShift)) == 0;
}

// Distance of a pixel from the top-left pixel.
double ModularDistance(int32_t X, int32_t Y) { return std::sqrt(double(X) * X + double(Y) * Y); }

// Each pixel by which Now exceeds Then adds 64 to the level: going from (30,40) to (60,80) takes
// the distance from 50 to 100, so the level rises by 3200 before the clamp. The sum stays in
// double until it is clamped, because converting an out-of-range double to int32_t is undefined.
int32_t ModularZoomByDistance(int32_t Start, double Now, double Then) {
  const double level = Start + std::trunc(64 * (Now - Then));
  if (!std::isfinite(level)) return Start;
  return int32_t(std::clamp(level, double(ModularZoomMin), double(ModularZoomMax)));
}

}  // namespace

// The base class sees the key first, and its answer is returned for keys not used here. Left and
// right come before the plain-key test because their modifiers set the step; the commands after it
// need a key without modifiers.
bool TCustomModularEditor::HandleKey(CPAL::PKeySym Key, bool Forced) {
  if (Key == nullptr || !Live() || !(Focused() || Forced)) return false;
  const bool base = TCustomControl::HandleKey(Key, Forced);
  if (Key->IsMIDI) return base;
  Bind(Track);
  const bool plain = ModularPlainKey(*Key);
  // The factors multiply, so Ctrl alone steps by 2, Ctrl with Shift by 8, and all three modifiers
  // by 64.
  const auto step = [&] {
    int32_t s = 1;
    if (Key->Modifiers & CPAL::ModCtrl) s *= 2;
    if (Key->Modifiers & CPAL::ModShift) s *= 4;
    if (Key->Modifiers & CPAL::ModAltMetaMode) s *= 8;
    return s;
  };
  switch (Key->Sym) {
    case CPAL::ksEscape: return false;
    case CPAL::ksRight: ChangeValue(Value + step()); return true;
    case CPAL::ksLeft: ChangeValue(Value - step()); return true;
    default: break;
  }
  if (!plain) return base;
  // ShowMouseMenu sets this flag and the menu procedures do not clear it, so key commands that
  // open a menu or dialog or create an operator clear it first.
  const auto fromKeys = [this] { MenuFromMouse = false; };
  switch (Key->Sym) {
    case CPAL::ksBackspace:
      fromKeys();
      ShowMainMenuCentred();
      return true;
    case CPAL::ksReturn:
    case CPAL::ksKeypadEnter: EditSelectedOperator(); return true;
    case 'c':
    case 'd':
    case 'v':
      fromKeys();
      if (ModularEditorHooks::ShowChannelDialog)
        ModularEditorHooks::ShowChannelDialog(this, Key->Sym == 'c' ? 0 : (Key->Sym == 'd' ? 1 : 2));
      return true;
    case 'e':
    case 'i':
      fromKeys();
      if (ModularEditorHooks::ShowPluginDialog) ModularEditorHooks::ShowPluginDialog(this, Key->Sym == 'i');
      return true;
    case 'm':
      fromKeys();
      if (ModularEditorHooks::ShowMIDIOutDeviceDialog) ModularEditorHooks::ShowMIDIOutDeviceDialog(this, nullptr);
      return true;
    case 'p':
      fromKeys();
      CreateAmpiferOperator();
      return true;
    case 'o': OpenSelectedOperator(); return true;
    case 's': ShowSelectedOperatorPluginSettings(); return true;
    case CPAL::ksDelete: DeleteOperator(); return true;
    case '+':
    case CPAL::ksKeypadPlus: ChangeValue(Value + 1); return true;
    case '-':
    case CPAL::ksKeypadMinus: ChangeValue(Value - 1); return true;
    case CPAL::ksHome: ChangeValue(Min); return true;
    case CPAL::ksEnd: ChangeValue(Max); return true;
    default: break;
  }
  if (Key->Sym == ' ' || (Key->Sym >= '0' && Key->Sym <= '9') ||
      (Key->Sym >= CPAL::ksKeypad0 && Key->Sym <= CPAL::ksKeypad0 + 9))
    return true;
  return base;
}

void TCustomModularEditor::ChangeValue(int32_t NewValue) {
  // std::clamp needs an upper bound that is not below the lower one; if Max is below Min, Value
  // becomes Min. OnChange runs even when the value stays the same.
  Value = std::clamp(NewValue, Min, std::max(Min, Max));
  if (OnChange) OnChange(this);
}

// Button is 1 to 3 for a press or for motion with that button down, negative for a release, 0 for
// plain motion, and 4 or 5 for the wheel. ButtonHeld tells a new press from a repeated one, so the
// handlers below get one down, then moves, then one up, in coordinates relative to the view.
bool TCustomModularEditor::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  Bind(Track);
  ComputeView();
  const int32_t left = ViewLeft(), top = ViewTop();
  const bool inside = MX >= left && MX < left + ViewWidth && MY >= top && MY < top + ViewHeight;
  bool answer = false;
  // A held button or a zoom drag keeps receiving events after the pointer leaves the view, so the
  // gesture can still be finished.
  if (inside || ButtonHeld || MouseMode == cmemZoomDrag) {
    Globals::DoRedraw = true;
    answer = true;
    if ((CPAL::GetModState() & CPAL::ModAltMetaMode) == 0 || MouseMode == cmemZoomDrag || ButtonHeld) {
      if (AltZooming) {
        AltZooming = false;
        PressX = PointerX = AltZoomX;
        PressY = PointerY = AltZoomY;
        PressGraphX = PointerGraphX = TransXFrom(AltZoomX);
        PressGraphY = PointerGraphY = TransYFrom(AltZoomY);
      }
      // A menu or dialog opened by a press takes its release: a plain motion, or a press of
      // another button, shows that the held button went up elsewhere.
      if (ButtonHeld && (Button == 0 || (Button >= 1 && Button <= 3 && Button != HeldButton))) {
        // Ends the old gesture as if its own release had arrived. With button 1 held and a press
        // of button 3 coming in, HandleMouseUp gets -1 here, and the code below then starts button
        // 3 as a new press.
        if (Width > 0) HandleMouseUp(MX - left, MY - top, -HeldButton);
        ButtonHeld = false;
      }
      if (Button >= -3 && Button <= -1) {
        TakeFocus();
        if (Width > 0 && ButtonHeld) HandleMouseUp(MX - left, MY - top, Button);
        ButtonHeld = false;
        if (OnChange) OnChange(this);
      } else if (Button >= 1 && Button <= 3) {
        TakeFocus();
        if (Width > 0) {
          if (!ButtonHeld) {
            ButtonHeld = true;
            HeldButton = Button;
            HandleMouseDown(MX - left, MY - top, Button);
          } else {
            HandleMouseMove(MX - left, MY - top, Button);
          }
        }
        if (OnChange) OnChange(this);
      }
    } else {
      if (!AltZooming) {
        AltZoomStartX = MX;
        AltZoomStartY = MY;
        ZoomAtPress = ZoomLevel;
        AltZooming = true;
      }
      AltZoomX = MX;
      AltZoomY = MY;
      if (MX != AltZoomStartX || MY != AltZoomStartY)
        ZoomLevel = ModularZoomByDistance(ZoomAtPress, ModularDistance(MX, MY),
                                          ModularDistance(AltZoomStartX, AltZoomStartY));
      ClampZoom();
      PressX = PointerX = MX - left;
      PressY = PointerY = MY - top;
      PressGraphX = PointerGraphX = TransXFrom(PointerX);
      PressGraphY = PointerGraphY = TransYFrom(PointerY);
    }
  }
  // The wheel is handled apart from the inside test, so a focused editor zooms wherever the
  // pointer is.
  if (Focused() && (Button == 4 || Button == 5)) {
    ZoomLevel += Button == 5 ? 256 : -256;
    ClampZoom();
    if (OnChange) OnChange(this);
    answer = true;
  }
  return answer;
}

// Chooses the gesture that HandleMouseMove and HandleMouseUp carry on. On empty space, button 1
// pans, 2 zooms and 3 opens the menu; on an operator, 1 moves it, 2 zooms, and 3 waits to see
// whether the pointer moves.
void TCustomModularEditor::HandleMouseDown(int32_t MX, int32_t MY, int32_t Button) {
  ZoomAtPress = ZoomLevel;
  PressX = PointerX = MX;
  PressY = PointerY = MY;
  PressGraphX = PointerGraphX = TransXFrom(MX);
  PressGraphY = PointerGraphY = TransYFrom(MY);
  DragOperator = FindOperatorAtPos(0, PressGraphX, PressGraphY);
  MouseMode = ConnectState;
  Moved = false;
  if (DragOperator == nullptr) {
    // Must come before ShowMouseMenu, which enables the operator items by whether something is
    // selected.
    ConnectSource = SelectedOperator = nullptr;
    if (Button == 1) {
      MouseMode = cmemPan;
    } else if (Button == 2) {
      MouseMode = cmemZoomDrag;
    } else {
      MouseMode = cmemNone;
      ShowMouseMenu(MX, MY);
      CustomPopupMenu::PopupMenuSwallowNextRightRelease();
    }
    return;
  }
  if (Button == 1) {
    MouseMode = cmemMove;
    SelectedOperator = DragOperator;
    const uint32_t now = CPAL::GetTicks();
    // A second press on the same operator up to 500 ticks after the first opens it: 1000 and 1500
    // count, 1000 and 1501 do not. Forgetting the click keeps a third press from opening it again,
    // and clearing DragOperator keeps the rest of this press from moving it.
    if (DragOperator == LastClickedOperator && now - LastClickTime < 501) {
      LastClickedOperator = DragOperator = nullptr;
      LastClickTime = 0;
      MouseMode = ConnectState = -1;
      OpenSelectedOperator();
    } else {
      LastClickedOperator = DragOperator;
      LastClickTime = now;
    }
  } else {
    ConnectSource = nullptr;
    SelectedOperator = DragOperator;
    MouseMode = Button == 2 ? cmemZoomDrag : cmemRightPress;
  }
}

void TCustomModularEditor::TrackPointer(int32_t MX, int32_t MY) {
  PointerX = MX;
  PointerY = MY;
  PointerGraphX = TransXFrom(MX);
  PointerGraphY = TransYFrom(MY);
}

void TCustomModularEditor::HandleMouseMove(int32_t MX, int32_t MY, int32_t) {
  TrackPointer(MX, MY);
  switch (MouseMode) {
    case cmemPan:
      PanX += TransZoom(MX - PressX);
      PanY += TransZoom(MY - PressY);
      // The press point follows the pointer, so each motion pans only by the new distance: a press
      // at 100 with motion to 110 and 115 pans by 10 and then 5 screen pixels.
      PressX = MX;
      PressY = MY;
      break;
    case cmemRightPress:
      // With an operator selected, one pixel of movement is enough to start a wire. The operator
      // is looked up again at the press point, not at the pointer.
      if (std::abs(MX - PressX) > 16 || std::abs(MY - PressY) > 16 ||
          ((MX != PressX || MY != PressY) && SelectedOperator != nullptr)) {
        DragOperator = SelectedOperator = FindOperatorAtPos(0, PressGraphX, PressGraphY);
        if (SelectedOperator == nullptr) {
          MouseMode = cmemNone;
        } else {
          NewConnection();
          // NewConnection answers through ConnectState: 1 when it has made a wire, -1 when it
          // refuses the source. MouseMode has to take that answer before it is reset.
          MouseMode = ConnectState;
          ConnectState = -1;
        }
      } else if (MX == PressX && MY == PressY) {
        MouseMode = cmemNone;
      }
      break;
    case cmemZoomDrag:
      if (MX == PressX && MY == PressY) {
        MouseMode = cmemNone;
      } else {
        ZoomLevel = ModularZoomByDistance(ZoomAtPress, ModularDistance(MX, MY), ModularDistance(PressX, PressY));
        ClampZoom();
      }
      break;
    case cmemMove:
      if (DragOperator != nullptr) {
        DragOperator->X += PointerGraphX - PressGraphX;
        DragOperator->Y += PointerGraphY - PressGraphY;
        // Moved stays false for a click without motion, so HandleMouseUp does not mark the song as
        // modified for merely selecting an operator.
        if (PointerGraphX != PressGraphX || PointerGraphY != PressGraphY) Moved = true;
        PressGraphX = PointerGraphX;
        PressGraphY = PointerGraphY;
      }
      break;
    default: break;
  }
}

void TCustomModularEditor::HandleMouseUp(int32_t MX, int32_t MY, int32_t Button) {
  TrackPointer(MX, MY);
  switch (MouseMode) {
    case cmemPan:
      PanX += TransZoom(MX - PressX);
      PanY += TransZoom(MY - PressY);
      break;
    case cmemRightPress: ShowMouseMenu(MX, MY); break;
    case cmemConnect:
      EndConnection();
      MouseMode = cmemNone;
      break;
    case cmemMove:
      // Applies the last stretch up to the release point. It runs before the test of Moved because
      // it may set it.
      if (DragOperator != nullptr) HandleMouseMove(MX, MY, Button);
      // Positions are saved with the song.
      if (Moved) MarkModified();
      break;
    default: break;
  }
  Moved = false;
  ConnectState = MouseMode = -1;
}

// Takes the audio lock before the MIDI lock and releases both on return, also when Change throws.
// Exceptions not derived from std::exception pass on to the caller.
void TCustomModularEditor::Locked(const std::function<void()>& Change) {
  Globals::TAudioLockGuard audio;
  Globals::TMIDIThreadLockGuard midi;
  try {
    Change();
  } catch (const std::exception&) {
    // A failed change leaves the graph to its own consistency; the editor goes on.
  }
}

// For callers that do not hold the audio lock yet; EndConnection sets the flag directly because it
// is already inside Locked.
void TCustomModularEditor::MarkModified() {
  if (Track == nullptr) return;
  Globals::TAudioLockGuard audio;
  Track->Modified = true;
}

// The wire is an operator of its own in the graph, and its output end stays open until
// EndConnection. No wire is made if the graph holds fewer than two operators, or if the source is
// itself a wire or the final output.
void TCustomModularEditor::NewConnection() {
  ConnectSource = SelectedOperator;
  TEngineModularManager* graph = Graph();
  if (ConnectSource == nullptr || graph == nullptr) return;
  Locked([&] {
    if (graph->Count() < 2 || ConnectSource->IsWireNode() || ConnectSource == graph->FinalOut) {
      ConnectState = -1;
      return;
    }
    auto* wire = new TEngineModularConnectionOperator(Track);
    wire->X = PointerGraphX;
    wire->Y = PointerGraphY;
    graph->Add(wire);
    wire->SetInConnectionOperator(ConnectSource);
    wire->SetOutConnectionOperator(nullptr);
    // EndConnection finds the unfinished wire through SelectedOperator, so the wire replaces its
    // source as the selection.
    SelectedOperator = DragOperator = wire;
    ConnectState = 1;
  });
}

// Completes or discards the wire that NewConnection left selected. In either case the selection
// ends on the operator under the pointer, or empty if there is none.
void TCustomModularEditor::EndConnection() {
  TEngineModularManager* graph = Graph();
  TEngineModularOperator* target = FindOperatorAtPos(0, PointerGraphX, PointerGraphY);
  if (graph != nullptr && SelectedOperator != nullptr && SelectedOperator->IsWireNode()) {
    Locked([&] {
      auto* wire = static_cast<TEngineModularConnectionOperator*>(SelectedOperator.get());
      TEngineModularOperator* source = wire->GetInConnectionOperator();
      const auto drop = [&] {
        graph->RemoveClass(wire);
        Track->DataChangeUpdate();
        PluginUpdate();
        SelectedOperator = nullptr;
      };
      if (source == nullptr || target == nullptr || !source->IsConnectionPossible(target)) {
        drop();
      } else {
        wire->SetOutConnectionOperator(target);
        source->Outputs.AddConnection(target, wire);
        target->Inputs.AddConnection(source, wire);
        TEngineModularOperator* in = wire->GetInConnectionOperator();
        TEngineModularOperator* out = wire->GetOutConnectionOperator();
        // The ends are read back from the wire, and a link from an operator to itself or to
        // another wire is dropped even if IsConnectionPossible let it through.
        if (in == out || (in != nullptr && in->IsWireNode()) || (out != nullptr && out->IsWireNode())) {
          drop();
        } else {
          graph->Dirty = true;
          // Connections are saved with the song.
          Track->Modified = true;
        }
      }
      ConnectSource = nullptr;
    });
  }
  MouseMode = cmemNone;
  SelectedOperator = target;
}

void TCustomModularEditor::UpdatePopupMenuEnabled() {
  CustomPopupMenu::PopupMenuEnableAll(MainMenu);
  // Items 7 and 9 have no case in ModularPopupMenuMainProc; those in the loop below act on the
  // selected operator.
  MainMenu.Enabled[7] = MainMenu.Enabled[9] = false;
  for (int32_t item : {8, 10, 11, 12, 13}) MainMenu.Enabled[size_t(item)] = SelectedOperator != nullptr;
}

void TCustomModularEditor::ShowMouseMenu(int32_t MX, int32_t MY) {
  CurrentModularEditor = this;
  MenuFromMouse = true;
  UpdatePopupMenuEnabled();
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  // Snaps to whole character cells and adds the control's cell position: with 8-pixel cells, X of
  // 5 and MX of 30, the left edge is (3 + 5) * 8 = 64.
  CustomPopupMenu::ShowPopupMenuAt(MainMenu, (MX / fw + X) * fw, (MY / fh + Y) * fh);
}

void TCustomModularEditor::ShowMainMenuCentred() {
  CurrentModularEditor = this;
  UpdatePopupMenuEnabled();
  CustomPopupMenu::ShowPopupMenuCentred(MainMenu);
}

namespace {

void ModularCloseMenuLevel() {
  if (CustomPopupMenu::PopupMenuCount > 0) --CustomPopupMenu::PopupMenuCount;
}

}  // namespace

void ModularPopupMenuMainProc(int32_t Index) {
  // The level is closed before the action runs. Item 8 opens another menu, and a decrement after
  // that would take away the new level instead.
  ModularCloseMenuLevel();
  TCustomModularEditor* e = CurrentModularEditor;
  if (e == nullptr) return;
  switch (Index) {
    case 0:
    case 1:
    case 2:
      if (ModularEditorHooks::ShowChannelDialog) ModularEditorHooks::ShowChannelDialog(e, Index);
      break;
    case 3:
    case 4:
      if (ModularEditorHooks::ShowPluginDialog) ModularEditorHooks::ShowPluginDialog(e, Index == 4);
      break;
    case 5:
      if (ModularEditorHooks::ShowMIDIOutDeviceDialog) ModularEditorHooks::ShowMIDIOutDeviceDialog(e, nullptr);
      break;
    case 6: e->CreateAmpiferOperator(); break;
    case 8: e->ShowActiveModeMenu(); break;
    case 10: e->DeleteOperator(); break;
    case 11: e->EditSelectedOperator(); break;
    case 12: e->OpenSelectedOperator(); break;
    case 13: e->ShowSelectedOperatorPluginSettings(); break;
    default: break;
  }
}

void ModularPopupMenuActiveModeProc(int32_t Index) {
  ModularCloseMenuLevel();
  if (CurrentModularEditor != nullptr && Index >= 0 && Index <= 2) CurrentModularEditor->SetSelectedOperatorActiveMode(Index);
}
