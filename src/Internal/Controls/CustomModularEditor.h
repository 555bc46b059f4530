#pragma once
// The modular graph editor: the song's routing graph drawn as a canvas of operator boxes joined by
// arrows, panned and zoomed with the mouse, edited with keys, mouse gestures and two popup menus.
//
// Three coordinate spaces: graph units (the operators' X, Y, Width, Height and hit boxes; one unit
// is one pixel at zoom 1), view pixels (relative to the control's top-left pixel) and the screen
// pixels the page hands to HandleMouse. The graph point (-PanX, -PanY) lies at the view centre.
//
// The graph belongs to the song; the editor keeps only references to its operators (by serial
// number) and drops any reference that is no longer in the graph each time it is bound to the song
// (a load, a new song or a deletion frees operators under it).
//
// The dialogs that pick what a new operator carries, the plug-in editor page and the plug-in
// settings dialog live in libraries above this one; they fill the hooks below when they start.

#include <cstdint>
#include <functional>
#include <string>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/CustomPopupMenu.h"

class TEngineTrack;
class TEngineModularOperator;
class TEngineModularManager;
class TEngineModularAmpiferOperator;
class TEngineModularMIDIOutDeviceOperator;
class TEngineModularPluginOperator;
class TEnginePlugin;
class TCustomModularEditor;

namespace ModularEditorHooks {
// Kind 0 channel, 1 drum channel, 2 FM voice.
inline std::function<void(TCustomModularEditor* Editor, int32_t Kind)> ShowChannelDialog;
inline std::function<void(TCustomModularEditor* Editor, bool Instrument)> ShowPluginDialog;
// Operator null: a new operator is made.
inline std::function<void(TCustomModularEditor* Editor, TEngineModularMIDIOutDeviceOperator* Operator)>
    ShowMIDIOutDeviceDialog;
inline std::function<void(TCustomModularEditor* Editor, TEngineModularAmpiferOperator* Operator)> ShowAmpiferGainDialog;
inline std::function<void(TEnginePlugin* Plugin)> EnterPluginEditor;
inline std::function<void(TEngineModularPluginOperator* Operator)> ShowPluginSettings;
}  // namespace ModularEditorHooks

// An operator of the song's graph as the editor keeps it: the pointer and the operator's serial
// number. Refind looks the serial up in the graph, so an operator that was freed is recognised as
// gone even when a new operator was made at its address.
class TModularOperatorRef {
public:
  TModularOperatorRef() = default;
  TModularOperatorRef(TEngineModularOperator* Op) { *this = Op; }  // NOLINT: stands in for the pointer
  TModularOperatorRef& operator=(TEngineModularOperator* Op);
  operator TEngineModularOperator*() const { return Operator; }  // NOLINT
  TEngineModularOperator* operator->() const { return Operator; }
  TEngineModularOperator* get() const { return Operator; }
  // Null when Graph (null allowed) holds no operator of the serial any more.
  void Refind(const TEngineModularManager* Graph);

private:
  TEngineModularOperator* Operator = nullptr;
  uint64_t Serial = 0;
};

// Gestures (MouseMode).
inline constexpr int32_t cmemNone = -1, cmemMove = 0, cmemConnect = 1, cmemPan = 10, cmemRightPress = 11,
                         cmemZoomDrag = 12;
inline constexpr int32_t ModularZoomMin = 5000, ModularZoomMax = 100000, ModularZoomUnit = 10000;
// Items of the " Modular Menu".
inline constexpr int32_t ModularMenuItems = 14, ModularMenuActiveMode = 8;

class TCustomModularEditor : public TCustomControl {
public:
  TCustomModularEditor(TCustomControlList* List, TEngineTrack* Song);

  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;

  // Binds the editor to Song and drops every operator reference the song's graph does not hold.
  void Bind(TEngineTrack* Song);
  TEngineModularManager* Graph() const;

  // ---- view transform
  int32_t TransXTo(float X) const;
  int32_t TransYTo(float Y) const;
  float TransXFrom(int32_t X) const;
  float TransYFrom(int32_t Y) const;
  int32_t TransSize(float S) const;
  float TransZoom(int32_t D) const;
  // The last operator whose hit box, widened by Margin, holds (X, Y); null for none.
  TEngineModularOperator* FindOperatorAtPos(int32_t Margin, float X, float Y) const;
  // The view's top-left screen pixel and its size in pixels (also sets CentreX, CentreY).
  void ComputeView();
  int32_t ViewLeft() const;
  int32_t ViewTop() const;
  void DrawView();
  // Sets ZoomLevel within its limits and Zoom from it.
  void ClampZoom();

  // ---- input
  void HandleMouseDown(int32_t X, int32_t Y, int32_t Button);
  void HandleMouseMove(int32_t X, int32_t Y, int32_t Button);
  void HandleMouseUp(int32_t X, int32_t Y, int32_t Button);
  void NewConnection();
  void EndConnection();
  void UpdatePopupMenuEnabled();
  void ShowMouseMenu(int32_t X, int32_t Y);
  void ShowMainMenuCentred();

  // ---- commands
  void NewOperatorPosition(float& X, float& Y) const;
  void CreateChannelOperator(int32_t Number, int32_t Kind);
  void CreateMIDIOutDeviceOperator(int32_t Device);
  void SetMIDIOutDeviceOperatorDevice(TEngineModularMIDIOutDeviceOperator* Operator, int32_t Device);
  void CreateInternalPluginOperator(int32_t Index);
  void CreateExternalPluginOperator(int32_t Index);
  void CreateAmpiferOperator();
  void SetAmpiferOperatorGain(TEngineModularAmpiferOperator* Operator, float Gain);
  void SetSelectedOperatorActiveMode(int32_t Mode);
  void ShowActiveModeMenu();
  void EditSelectedOperator();
  void OpenSelectedOperator();
  void ShowSelectedOperatorPluginWindow() { OpenSelectedOperator(); }
  void ShowSelectedOperatorPluginSettings();
  void DeleteOperator();
  void PluginUpdate() {}

  // The subtitle and title an operator's box shows.
  std::string OperatorSubtitle(TEngineModularOperator& Op) const;
  static std::string OperatorTitle(TEngineModularOperator& Op);

  float PressGraphX = 0, PressGraphY = 0;
  float PointerGraphX = 0, PointerGraphY = 0;
  int32_t PressX = 0, PressY = 0;
  int32_t PointerX = 0, PointerY = 0;
  int32_t AltZoomStartX = 0, AltZoomStartY = 0;
  int32_t AltZoomX = 0, AltZoomY = 0;
  int32_t ZoomAtPress = ModularZoomUnit;
  float CentreX = 0, CentreY = 0;
  float PanX = 0, PanY = 0;
  float Zoom = 1.0f;
  int32_t ZoomLevel = ModularZoomUnit;
  TModularOperatorRef DragOperator;
  TModularOperatorRef SelectedOperator;
  TModularOperatorRef ConnectSource;
  int32_t ConnectState = -1;
  int32_t MouseMode = cmemNone;
  bool AltZooming = false;
  bool ButtonHeld = false;
  int32_t HeldButton = 0;  // the button of the gesture under way
  // An operator moved during the gesture under way (the move marks the song on release).
  bool Moved = false;
  TEngineTrack* Track = nullptr;
  CustomPopupMenu::TPopupMenu MainMenu;
  CustomPopupMenu::TPopupMenu ActiveModeMenu;
  bool MenuFromMouse = false;
  TModularOperatorRef LastClickedOperator;
  uint32_t LastClickTime = 0;
  int32_t ViewWidth = 0, ViewHeight = 0;

private:
  // Runs Change under the audio lock and the MIDI output thread's lock; an exception is dropped.
  // Called from the editor's files apart (CustomModularEditorCommands.cpp), so not a template.
  void Locked(const std::function<void()>& Change);
  // Adds a new operator at the new-operator position, selects it and marks the song.
  void AddNewOperator(TEngineModularOperator* Op);
  void ChangeValue(int32_t NewValue);
  // The pointer fields from a view pixel.
  void TrackPointer(int32_t MX, int32_t MY);
  void MarkModified();
};

// The editor whose menu or operator dialog is open.
inline TCustomModularEditor* CurrentModularEditor = nullptr;

void ModularPopupMenuMainProc(int32_t Index);
void ModularPopupMenuActiveModeProc(int32_t Index);
