#pragma once
// The drum pattern editor control: one drum pattern of the song, one four-byte cell per drum
// channel and step, and its editing operations (cells, marking, undo and redo, the shared drum
// clipboard, transposing, doubling and halving, the automation lane, names, auditioning).
//
// A drum cell read as a little-endian word holds Note (byte 0), Tick (1), Panning (2) and Volume
// (3); the empty cell is 0xFFFF0000.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"
#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Playback/EngineTrack.h"

enum TCustomDrumPatternEditorViewMode : int32_t { cdpevmGrid = 0, cdpevmDetail = 1 };

struct TEngineDrumPatternCell {
  uint8_t Note = 0;
  uint8_t Tick = 0;
  uint8_t Panning = NoCellPanning;
  uint8_t Volume = 255;

  static TEngineDrumPatternCell FromWord(uint32_t Value) {
    return {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value >> 16),
            static_cast<uint8_t>(Value >> 24)};
  }
  uint32_t Word() const {
    return static_cast<uint32_t>(Note) | static_cast<uint32_t>(Tick) << 8 | static_cast<uint32_t>(Panning) << 16 |
           static_cast<uint32_t>(Volume) << 24;
  }
};

struct TCustomDrumPatternEditorUndoItem {
  int32_t DrumPattern = 0;
  int32_t Channel = 0;
  int32_t Step = 0;
  std::vector<TEngineDrumPatternCells> Cells;  // one entry per drum channel
};
using TCustomDrumPatternEditorUndoItems = std::vector<TCustomDrumPatternEditorUndoItem>;
constexpr int32_t DrumUndoDepth = 32;

// Index = step offset × Channels + channel offset.
struct TCustomDrumPatternEditorClipboard {
  int32_t Channels = 0;
  int32_t Steps = 0;
  std::vector<uint32_t> Cells;
};
// The one drum clipboard, shared by every drum editor for the program's run.
inline TCustomDrumPatternEditorClipboard DrumClipboard;

constexpr std::array<int32_t, 6> DrumAutomationInterpolationModes{128, 0, 1, 2, 3, 4};
constexpr std::array<const char*, 6> DrumAutomationInterpolationNames{"default", "none", "linear",
                                                                      "cosine",  "cubic", "hermite"};

class TCustomDrumPatternEditor : public TCustomControl {
public:
  TCustomDrumPatternEditor(TCustomControlList* List, TEngineTrack* Song);

  // ---- cells
  int32_t ChannelCount() const;
  int32_t StepCount() const;
  bool HasCell(int32_t AChannel, int32_t AStep) const;
  uint32_t GetCell(int32_t AChannel, int32_t AStep) const;
  void SetCell(int32_t AChannel, int32_t AStep, uint32_t Value);
  void ClearCell(int32_t AChannel, int32_t AStep);
  void ToggleCell(int32_t AChannel, int32_t AStep);
  int32_t ClampChannel(int32_t I) const;
  int32_t ClampStep(int32_t I) const;
  void AdvanceAfterInput();
  int32_t PlayingStep() const;

  // ---- marking
  int32_t SelectionFirstChannel() const { return std::min(AnchorChannel, Channel); }
  int32_t SelectionLastChannel() const { return std::max(AnchorChannel, Channel); }
  int32_t SelectionFirstStep() const { return std::min(AnchorStep, Step); }
  int32_t SelectionLastStep() const { return std::max(AnchorStep, Step); }
  bool IsInSelection(int32_t AChannel, int32_t AStep) const;
  void MarkAll();
  void ClearSelection();

  // ---- undo
  void PushState(TCustomDrumPatternEditorUndoItems& Items, int32_t& Count);
  void NewUndoStep();
  void DoLastUndo();
  void DoLastRedo();
  // Forgets every state: called when the song is replaced or loaded.
  void ClearUndoHistory();

  // ---- block operations
  void SelectionTranspose(int32_t Semitones);
  void ClearSelectionCells();
  void ClipboardCopy();
  void ClipboardCut();
  void ClipboardPaste(int32_t Mode);
  void SelectionDouble();
  void SelectionHalve();
  void ClearPattern();

  // ---- auditioning
  void PlayCurrentCell();
  void PlayCurrentStep();

  // ---- automation lane
  static std::string AutomationName(int32_t Lane);
  TEngineAutomationEnvelope* CurrentAutomationEnvelope() const;
  int32_t AutomationValue(int32_t AStep) const;
  std::string AutomationNodeInterpolationName() const;
  void SwitchAutomationNodeInterpolation(int32_t Delta);
  bool DeleteAutomationNode(int32_t AStep);
  void ClearAutomationEnvelope();
  void ChangeAutomationHeight(int32_t Delta);
  void SetAutomationValue(int32_t AStep, int32_t AValue);
  void SwitchAutomation(int32_t Lane);

  // ---- names
  std::string DrumPatternName() const;
  void SetDrumPatternName(const std::string& Name);

  // ---- the views, keys and mouse (CustomDrumPatternEditorView.cpp)
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool ToAll) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
  void DrawGrid();
  void DrawDetail();
  bool HandleGridKey(const CPAL::TKeySym& Key);
  bool HandleDetailKey(const CPAL::TKeySym& Key);
  // A left press or drag inside the control is under way.
  bool Dragging = false;

  TCustomDrumPatternEditorUndoItems UndoItems;
  int32_t UndoCount = 0;
  TCustomDrumPatternEditorUndoItems RedoItems;
  int32_t RedoCount = 0;
  TEngineTrack* Track;
  TCustomDrumPatternEditorViewMode ViewMode = cdpevmGrid;
  int32_t Pattern = 0;
  int32_t DrumPattern = 0;
  int32_t Channel = 0;
  int32_t Step = 0;
  int32_t Field = 0;
  int32_t Digit = 0;
  int32_t FirstChannel = 0;
  int32_t FirstStep = 0;
  int32_t LastNote = 61;
  int32_t DefaultVolume = 64;
  int32_t EditStep = 1;
  bool CentraliseCursor = false;
  bool SelectionActive = false;
  int32_t AnchorChannel = 0;
  int32_t AnchorStep = 0;
  int32_t AutomationLane = 0;
  int32_t NodeInterpolation = 128;
  int32_t AutomationHeight = 8;

private:
  // Background of a step: the mark, the playing step, the major and minor highlights.
  uint32_t StepBackground(int32_t AStep, bool Marked) const;
  // Keeps the cursor in view: V steps and C channels are visible.
  void ScrollTo(int32_t VisibleSteps, int32_t VisibleChannels);
  bool LaneShown() const;
  int32_t GridLaneTop() const;
  int32_t DetailLaneWidth() const;
  // Typing a note at the cursor (the grid, and the note name of the detail view).
  bool TypeNote(const CPAL::TKeySym& Key);
  // . or Delete: the marked cells, or the cursor cell and on by the edit step.
  void ClearAtCursor();
  // The cell slot of the current drum pattern; null when HasCell is false.
  uint32_t* CellSlot(int32_t AChannel, int32_t AStep) const;
  // The range of a block operation: the mark, or the cursor cell (or everything, for WholeWhenNoMark).
  struct TRange {
    int32_t FirstChannel, LastChannel, FirstStep, LastStep;
  };
  TRange BlockRange(bool WholeWhenNoMark) const;
  void RestoreState(TCustomDrumPatternEditorUndoItems& From, int32_t& FromCount, TCustomDrumPatternEditorUndoItems& To,
                    int32_t& ToCount, const char* Message);
  void StretchSelection(bool Double);
};

// Value with one hex digit replaced (the low one with Low), starting from 0 when Value is above 64,
// and limited to 64.
int32_t PutNibble(int32_t Value, int32_t Digit, bool Low);
