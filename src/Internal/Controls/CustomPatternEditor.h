#pragma once
// The pattern editor control: one pattern of the song as rows × channels of cells, and every edit
// the editor makes to it. The unit is split by method group into files sharing this header:
// CustomPatternEditor.cpp (state, cell access, the continuous view, small cell routines),
// CustomPatternEditorUndo.cpp, CustomPatternEditorBlock.cpp (marking and block transforms),
// CustomPatternEditorRows.cpp (row and length operations), CustomPatternEditorClipboard.cpp,
// CustomPatternEditorAutomation.cpp and CustomPatternEditorTrackViews.cpp (track views and
// multichannel entry).
//
// Every change to the song is one frame: undo snapshot, audio lock, the change, CheckPatterns
// where cells moved, the song's Modified flag, unlock. Reads take no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Engine/Playback/EnginePattern.h"

class TEngineTrack;

enum TCustomPatternEditorStyle : int32_t {
  cpesNone = 0,
  cpesFull = 1,
  cpesMedium = 2,
  cpesSmall = 3,
  cpesTiny = 4,
  cpesSuperTiny = 5,
};

enum TCustomPatternEditorViewMode : int32_t {
  cpevmNormal = 0,
  cpevmNote,
  cpevmInstrument,
  cpevmVolume,
  cpevmPanning,
  cpevmFilter,
  cpevmEffect,
  cpevmAutomation,
};

enum TCustomPatternEditorMaskFlag : uint8_t {
  cpemfNote = 0,
  cpemfInstrument = 1,
  cpemfVolume = 2,
  cpemfPanning = 3,
  cpemfFilter = 4,
  cpemfEffect = 5,
};
// A set of mask flags, bit n for flag n.
using TCustomPatternEditorMaskFlags = uint8_t;
constexpr TCustomPatternEditorMaskFlags MaskFlag(TCustomPatternEditorMaskFlag flag) {
  return static_cast<TCustomPatternEditorMaskFlags>(1u << flag);
}
constexpr TCustomPatternEditorMaskFlags AllMaskFlags = 0x3F;

struct TColumnPatternEditorXData {
  int32_t Channel = -1;
  int32_t Column = -1;
};
constexpr int32_t ColumnPatternEditorXDataCount = 32768;
using TColumnPatternEditorXDatas = std::vector<TColumnPatternEditorXData>;

// Two corners of a block, in any order until CheckSelection orders them. Rows are rows of the
// continuous view, so they may lie before or after the current pattern.
struct TCustomPatternEditorSelection {
  bool Active = false;
  int32_t Channel1 = 0, Channel2 = 0, Row1 = 0, Row2 = 0;
  bool operator==(const TCustomPatternEditorSelection&) const = default;
};

struct TCustomPatternEditorShiftSelection {
  bool Active = false;
  int32_t Channel = 0, Row = 0;
};

// Cell (row i, channel j) at index i × Width + j.
struct TCustomPatternEditorClipboard {
  std::vector<TEnginePatternNote> Notes;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Usable() const {
    return Width >= 1 && Height >= 1 && Notes.size() == static_cast<size_t>(Width) * static_cast<size_t>(Height);
  }
};

// A whole-pattern copy taken before a change. Snapshots taken together for one change that
// reaches into several patterns share a nonzero Group and are undone together.
struct TCustomPatternEditorUndoItem {
  std::unique_ptr<TEnginePattern> PatternCopy;
  int32_t Pattern = 0;
  int32_t Row = 0;
  int32_t Channel = 0;
  int32_t TopRow = 0;
  int32_t LeftChannel = 0;
  TCustomPatternEditorSelection Selection;
  int64_t Group = 0;
};
// Oldest first.
using TCustomPatternEditorUndoList = std::vector<TCustomPatternEditorUndoItem>;

struct TCustomPatternEditorTrackView {
  int32_t Scheme = 0;  // 0 free; 1..5 the size scheme
  int32_t Channel = 0;
};
constexpr int32_t TrackViewSlots = 256;
using TCustomPatternEditorTrackViews = std::array<TCustomPatternEditorTrackView, TrackViewSlots>;

struct TCustomPatternEditorMultiChannel {
  bool Active = false;
  int32_t Row = 0;
  int32_t Pattern = 0;
  int32_t Note = 0;
};
using TCustomPatternEditorMultiChannels = std::array<TCustomPatternEditorMultiChannel, 256>;
using TCustomPatternEditorBendHit = std::array<int32_t, 256>;

// Interpolation choices of automation nodes and envelopes: name and stored kind per index.
struct TAutomationInterpolationChoice {
  const char* Name;
  int32_t Mode;
};
constexpr std::array<TAutomationInterpolationChoice, 6> AutomationInterpolationChoices{{
    {"default", 128},
    {"none", 0},
    {"linear", 1},
    {"cosine", 2},
    {"cubic", 3},
    {"hermite", 4},
}};

// Template paste modes 1..6 (0 is off).
constexpr std::array<const char*, 7> TemplateModeNames{
    "", "Overwrite", "Pattern data procedence", "Clipboard data procedence", "Notes only", "Mask", "Mask Overwrite"};

class TCustomPatternEditor : public TCustomControl {
public:
  TCustomPatternEditor(TCustomControlList* List, TEngineTrack* Song);
  ~TCustomPatternEditor() override;

  // ---- cell access and the continuous view (CustomPatternEditor.cpp)
  bool GetNote(int32_t ARow, int32_t AChannel, TEnginePatternNote& Note) const;
  bool SetNote(int32_t ARow, int32_t AChannel, const TEnginePatternNote& Note);
  bool SetContinuonsPatternView(int32_t ARow);
  int32_t CheckContinuonsPatternViewRow(int32_t ARow) const;
  int32_t CountContinuonsPatternViewRows(int32_t Direction) const;
  int32_t CountContinuonsPatternViewTargetRows(int32_t Order, int32_t ARow) const;
  void SetContinuonsPatternViewTargetRow(int32_t Order, int32_t ARow);
  int32_t ChannelWidth(TCustomPatternEditorStyle AStyle) const;
  void CheckColumn();
  int32_t CurrentValueColumn() const;
  void CheckNote(TEnginePatternNote& Note) const;
  void JumpToEntry(int32_t Direction);
  void PlayCursorNote();
  void PlayCursorRow();

  // The song's pattern `Pattern` when it exists (0..239 with rows), else null.
  TEnginePattern* CurrentPattern() const;
  // Rows of the current pattern; 0 without one.
  int32_t CurrentRows() const;
  // The song's channel count; 0 without a song.
  int32_t SongChannels() const;
  // The continuous view is switched on and anchored at an order entry holding `Pattern`; −1 when not.
  int32_t AnchorOrder() const;

  // ---- keys, typing, MIDI-in and the popup menus (CustomPatternEditorKeys.cpp,
  // CustomPatternEditorEntry.cpp, CustomPatternEditorMIDI.cpp, CustomPatternEditorMenus.cpp)
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  // One typed character into the cell under the cursor; Key gives the Shift and Caps Lock state.
  void DoInsert(const CPAL::TKeySym& Key, uint8_t Ch);
  // Count rows down (up); Count 0 steps one channel right (left).
  void DownLine(int32_t Count);
  void UpLine(int32_t Count);
  // A MIDI-in note or bend; the key handler's result.
  bool HandleMIDIKey(const CPAL::TKeySym& Key, bool IsFocused, bool Inherited);
  // Sounds a cell in a channel at the engine's next tick; takes the audio lock.
  void PlayCell(int32_t AChannel, const TEnginePatternNote& Cell);
  // The marking, toggle and dialog actions that keys and menu items share.
  void MarkFrom();
  void MarkTo();
  void QuickMark(bool Repeated);
  void MarkColumn(bool Repeated);
  void ToggleMultiChannel(int32_t AChannel);
  void TogglePlaybackMark();
  void VaryColumn(int32_t AColumn);
  void AmplifyVolumeDialog();
  void ToggleFastVolumeMode();
  void ConfirmPatternOperation(const std::string& Question, void (*Proc)(int32_t));
  void SetCellByMenu(int32_t Effect, int32_t VolumeCommand);
  void Changed() {
    if (OnChange) OnChange(this);
  }

  // ---- undo and redo (CustomPatternEditorUndo.cpp)
  TCustomPatternEditorUndoItem MakeUndoItem() const;
  void AddUndoItem(TCustomPatternEditorUndoList& List, TCustomPatternEditorUndoItem Item);
  void ClearRedoList();
  void NewUndoEntry();
  // A snapshot of every pattern that view rows First..Last reach (the current one always), taken
  // as one group, for changes that run on into neighbouring patterns.
  void NewUndoEntryForRows(int32_t First, int32_t Last);
  void DoUndo(int32_t Index);
  void DoLastUndo();
  void DoLastRedo();
  // Forgets every snapshot: called when the song is replaced or loaded, since snapshots carry
  // only pattern numbers.
  void ClearUndoHistory();

  // ---- marking and block transforms (CustomPatternEditorBlock.cpp)
  void SelectionBegin();
  void SelectionEnd();
  void SelectionUpdate();
  void SelectionClear();
  void CheckSelection();
  bool IsInSelection(int32_t AChannel, int32_t ARow) const;
  bool IsInMoveSelection(int32_t AChannel, int32_t ARow) const;
  void SelectionSwap();
  void SelectionSetInstrument();
  void SelectionSetColumn(int32_t ValueColumn);
  void SelectionSlideColumn(int32_t ValueColumn);
  void SelectionWipeColumn(int32_t ValueColumn);
  void SelectionWipeLooseColumn(int32_t ValueColumn);
  void SelectionAmplifyVolume(int32_t Percent);
  void SelectionSlideEffect();
  void SelectionWipeEffect();
  void SelectionTranspose(int32_t Semitones);
  void SelectionRoll(int32_t Direction);
  void SelectionMove(int32_t DeltaRows, int32_t DeltaChannels);
  void SelectionErase();
  void SelectionVary(int32_t AColumn, int32_t Percent);

  // ---- row and length operations (CustomPatternEditorRows.cpp)
  void PatternInsertRow();
  void PatternDeleteRow();
  void ChannelInsertRow();
  void ChannelDeleteRow();
  void SelectionDeleteRows();
  void SelectionLengthDouble();
  void SelectionLengthHalve();
  void DoublePatternLength();
  void HalvePatternLength();
  void ClearPattern();
  // The last view row that a row shift may reach: the current pattern's last row, or in the
  // continuous view the last row the following entries supply before a pattern repeats.
  int32_t ShiftLastRow() const;

  // ---- clipboard and template paste (CustomPatternEditorClipboard.cpp)
  void ClipboardCopy(bool SkipMuted);
  void ClipboardCut();
  void ClipboardPaste();
  void ClipboardTemplatePaste(int32_t ANote);
  void ClipboardOverwrite(bool Grow);
  void ClipboardMixRows();
  void ClipboardMixFields();

  // ---- automation lanes (CustomPatternEditorAutomation.cpp)
  TEngineAutomationEnvelope* GetCurrentAutomationEnvelope(int32_t APattern, int32_t AChannel) const;
  int32_t GetAutomationCount() const;
  std::string GetAutomationName(int32_t Index) const;
  void SwitchAutomationMode(int32_t Delta);
  static int32_t GetAutomationInterpolationCount() { return static_cast<int32_t>(AutomationInterpolationChoices.size()); }
  static std::string GetAutomationInterpolationName(int32_t Index);
  static int32_t AutomationInterpolationIndexToMode(int32_t Index);
  static int32_t AutomationInterpolationModeToIndex(int32_t Mode);
  int32_t GetCurrentAutomationEnvelopeInterpolation() const;
  void SetCurrentAutomationEnvelopeInterpolation(int32_t Mode);
  void SwitchAutomationEnvelopeInterpolation(int32_t Delta);
  void SetAutomationNodeInterpolation(int32_t Mode);
  void SwitchAutomationNodeInterpolation(int32_t Delta);
  void ModifyCurrentAutomationEnvelope(int32_t APattern, int32_t AChannel, int32_t ARow, int32_t Delta);
  void SetCurrentAutomationEnvelope(int32_t APattern, int32_t AChannel, int32_t ARow, int32_t AValue);
  bool DeleteCurrentAutomationEnvelopeNode(int32_t APattern, int32_t AChannel, int32_t ARow);

  // ---- track views and multichannel entry (CustomPatternEditorTrackViews.cpp)
  void OptimizeTrackViews();
  int32_t FindFreeCurrentTrackView();
  void FindNextTrackView(bool Forward);
  void ProcessTrackViewTracking();
  void ResetMultiChannel();
  bool IsMultiChannel() const;
  void CycleTrackView();
  void ClearTrackViews();
  void SetTrackViewScheme(int32_t Scheme);

  // ---- drawing (CustomPatternEditorDraw.cpp), value views (CustomPatternEditorValueViews.cpp)
  // and the mouse (CustomPatternEditorMouse.cpp)
  void Draw() override;
  bool HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button) override;
  // Full for QXT songs, Medium for every other type: called after a load.
  void SelectOptimalStyle();
  // The volume 0..64 that a cell with a note and an instrument but no volume command plays at,
  // from its sample's default volume; -1 when there is none.
  int32_t DefaultVolume(const TEnginePatternNote& Note) const;
  // The value of the viewed field of a cell (-1: nothing to show) and its maximum; Node tells
  // whether an automation node lies exactly on the row.
  int32_t GetGraphX(int32_t APattern, int32_t ARow, int32_t AChannel, int32_t SubPosition, int32_t& Maximum,
                    bool& Node) const;
  float GetGraphAX(int32_t APattern, int32_t ARow, int32_t AChannel, int32_t SubPosition, int32_t& Maximum,
                   bool& Node) const;
  // The value view of one cell drawn over its text; Background is the row's background colour.
  void DrawGraph(int32_t AX, int32_t AY, int32_t AWidth, int32_t APattern, int32_t ARow, int32_t AChannel, bool Cursor,
                 uint32_t Background);
  // Called by the second of two left clicks within 4 pixels of each other.
  TCustomControlProc OnDoubleClick;
  // The mouse's three left-button steps: press or drag, release; and the right press.
  void LeftButton(int32_t PX, int32_t PY, int32_t HitChannel, int32_t HitColumn, int32_t HitRow, int32_t Rows);
  void LeftRelease(int32_t PX, int32_t PY);
  void RightButton(int32_t PX, int32_t PY, int32_t HitChannel, int32_t HitColumn, int32_t HitRow);

  TEngineTrack* Track;
  TCustomPatternEditorUndoList UndoList;
  TCustomPatternEditorUndoList RedoList;
  int32_t MaxUndo = 32;
  int32_t Pattern = 0;
  int32_t TopRow = 0;
  bool MouseScrolled = false;
  int32_t LeftChannel = 0;
  int32_t Row = 0;
  int32_t Channel = 0;
  int32_t Column = 0;
  TCustomPatternEditorStyle Style = cpesFull;
  TColumnPatternEditorXDatas ColumnXData;
  int32_t EditStep = 1;
  int32_t VisibleChannels = 0;
  bool PlaybackTracing = false;
  bool RecordTracing = false;
  TCustomPatternEditorSelection Selection;
  TCustomPatternEditorShiftSelection ShiftSelection;
  TCustomPatternEditorSelection MoveSelection;
  TCustomPatternEditorClipboard Clipboard;
  bool Marking = false;
  int32_t MarkLength = 0;
  bool MovingBlock = false;
  int32_t MoveStartRow = 0, MoveStartChannel = 0;
  int32_t MoveStartColumn = -1;
  int32_t MoveRow = 0, MoveChannel = 0;
  int32_t HeaderDragChannel = -1;
  int32_t EdgeScrollTime = 0;
  int32_t MouseChannel = -1;
  int32_t MouseColumn = -1;
  int32_t MouseRow = -131072;
  int32_t MouseDragKind = -1;
  CPAL::TKeySym LastKey{};
  TCustomPatternEditorMaskFlags PasteMask = AllMaskFlags;
  bool DefaultVolumes = false;
  bool FastVolumeMode = false;
  int32_t FastVolumePercent = 67;
  int32_t TemplateMode = 0;
  TEnginePatternNote LastNote = EmptyPatternNote;
  TCustomPatternEditorTrackViews TrackViews{};
  bool TrackViewDivisions = true;
  bool TrackViewTracking = false;
  uint8_t CurrentTrackView = 0;
  TCustomPatternEditorBendHit BendHits{};
  TCustomPatternEditorBendHit BendValues{};
  TCustomPatternEditorMultiChannels MultiChannels{};
  TCustomPatternEditorViewMode ViewMode = cpevmNormal;
  int32_t AutomationLane = 0;
  int32_t NodeInterpolation = 128;
  std::unique_ptr<TEnginePattern> EmptyPattern;

private:
  friend class TCustomPatternEditorPainter;
  // One step of a walk through the order list next to the anchor: the entry and its pattern.
  struct TViewEntry {
    int32_t Order;
    TEnginePattern* Pattern;
  };
  // The patterns of the entries after (Direction > 0) or before the anchor, nearest first, up to
  // the end marker; empty without an anchor.
  std::vector<TViewEntry> NeighbourEntries(int32_t Direction) const;
  // The pattern, order entry and row that a view row lands on; false when the view cannot supply it.
  struct TViewCell {
    TEnginePattern* Pattern = nullptr;
    int32_t Order = -1;
    int32_t Row = 0;
  };
  bool LocateRow(int32_t ARow, TViewCell& Cell) const;
  void RestoreItem(TCustomPatternEditorUndoItem& Item);
  void UndoFrom(TCustomPatternEditorUndoList& From, TCustomPatternEditorUndoList& To, int32_t Index);
  // The common entry of the block transforms: the pattern and a marked block, normalised.
  bool BlockReady(bool WithDialog);
  // Shifts the cells of one channel in rows From..To by Delta (positive: down) within the view;
  // vacated rows become empty. Caller holds the lock.
  void ShiftChannelRows(int32_t AChannel, int32_t From, int32_t To, int32_t Delta);
  void Paste(int32_t Shift, bool Templated);
  void FinishCellChange();
  void MoveCursorAfterPaste();
  int64_t NextUndoGroup = 1;
};

// The right-button menus of the editor: over the marked block, a channel header, no channel, a cell.
enum TCustomPatternEditorMenu : int32_t { cpemBlock, cpemChannel, cpemPattern, cpemCell };
// Opens the menu; set by the menus' unit. Null: a right press only places the cursor.
inline void (*ShowPatternEditorMenu)(TCustomPatternEditor& Editor, TCustomPatternEditorMenu Menu) = nullptr;
// Where the last right press was: the channel under it (the cursor's when none) and its pixel.
inline int32_t PatternEditorMenuChannel = 0, PatternEditorMenuX = 0, PatternEditorMenuY = 0;

// The live editor, for the tool dialogs and the popup menus; null when there is none.
inline TCustomPatternEditor* CurrentCustomPatternEditor = nullptr;
// The editor that the proc of a pending Yes/No confirmation acts on.
inline TCustomPatternEditor* PatternOperationEditor = nullptr;
inline bool PatternEditorVarySeeded = false;

TCustomPatternEditorStyle ConvertModeToStyle(uint8_t Mode);
std::string TrimRightSpaces(const std::string& Text);
void PatternEditorClearNote(TEnginePatternNote& Note);
bool PatternEditorColumnHasEntry(int32_t AColumn, const TEnginePatternNote& Note);
std::string ValueColumnName(int32_t ValueColumn);
bool HasColumnValue(const TEnginePatternNote& Note, int32_t ValueColumn);
int32_t PatternEditorVaryValue(int32_t Value, int32_t Max, int32_t Percent);
void DoublePatternLengthProc(int32_t Value);
void HalvePatternLengthProc(int32_t Value);
void ClearPatternProc(int32_t Value);

// ---- the key map: one table of bindings that the key handler walks, first match wins.
// Modifier groups of a binding, tested as groups.
enum TPatternKeyGroup : uint8_t { pkgCtrl = 1, pkgAlt = 2, pkgShift = 4 };
// Conditions a binding needs besides its key and modifiers.
enum TPatternKeyCondition : uint8_t {
  pkcNone = 0,
  pkcAutomation = 1,     // in the automation view
  pkcNotAutomation = 2,  // in any other view
  pkcNumLock = 4,        // Num Lock on
  pkcColumn0 = 8,        // the cursor on the note column
};
enum TPatternKeyFlag : uint8_t {
  pkfEnds = 1,         // the handler ends after the action, without the common tail
  pkfNotRecorded = 2,  // the key is not copied into LastKey
};
// What an action makes of the handler's result.
enum class TPatternKeyResult : uint8_t { Keep, False, True };
struct TPatternKeyBinding {
  uint32_t Sym;       // first key symbol of the binding
  uint32_t SymLast;   // last key symbol (a range of digits); the action gets Arg + (key - Sym)
  uint8_t Need;       // groups that must be held
  uint8_t Forbid;     // groups that must not be held
  uint8_t Condition;  // TPatternKeyCondition bits
  uint8_t Flags;      // TPatternKeyFlag bits
  int32_t Arg;
  TPatternKeyResult (*Run)(TCustomPatternEditor& Editor, const CPAL::TKeySym& Key, int32_t Arg);
  bool BeforeMarking;  // tested before the Shift-marking step (the modifier tables)
};
// The bindings in the order the handler tests them.
const std::vector<TPatternKeyBinding>& PatternEditorKeyBindings();
// The index of the binding a key event selects in the editor's present state; -1 for none.
int32_t FindPatternEditorKeyBinding(const TCustomPatternEditor& Editor, const CPAL::TKeySym& Key);
// The groups held in a modifier mask.
uint8_t PatternKeyGroups(uint32_t Modifiers);

// ---- the tool dialogs the keys and menus open: filled by the dialogs' units when they exist;
// an empty hook opens nothing.
namespace PatternEditorDialogs {
inline std::function<void()> ShowDialogPatternSettings;
inline std::function<void()> ShowDialogSetPatternLength;
inline std::function<void(int32_t Order, int32_t Pattern, bool Channelwise)> ShowDialogRenderPatternToSample;
inline std::function<void()> ShowDialogPatternEditorFastVolumeAmplification;
inline std::function<void(int32_t Column)> ShowDialogPatternEditorVary;
inline std::function<void()> ShowDialogPatternEditorVolumeAmplification;
inline std::function<void(TCustomPatternEditor* Editor)> ShowDialogMultiChannelSelection;
inline std::function<void(TCustomPatternEditor* Editor)> ShowDialogSelectAutomation;
inline std::function<void(TCustomPatternEditor* Editor)> ShowDialogAutomationInterpolation;
}  // namespace PatternEditorDialogs

// ---- the popup menus (CustomPatternEditorMenus.cpp)
constexpr int32_t PatternEditorMenuItems = 101;
constexpr int32_t PatternEditorMenuWidth = 30;
extern CustomPopupMenu::TPopupMenu PatternEditorMenu;
extern std::array<int32_t, PatternEditorMenuItems> PatternEditorMenuActions;

std::string PatternEditorMenuItemText(const std::string& Caption, const std::string& Shortcut, const std::string& State);
void PatternEditorMenuBegin(const std::string& Title);
void PatternEditorMenuAdd(const std::string& Caption, const std::string& Shortcut, int32_t Code, bool Enabled,
                          const std::string& State = "");
void PatternEditorMenuAddLine();
void PatternEditorMenuAddTail();
void PatternEditorMenuShow();
std::string PatternEditorMenuState(bool Flag);
void ShowPatternEditorBlockMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorCellMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorChannelMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorPatternMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorTransposeMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorVolumeMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorEffectMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorLengthMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorTrackViewMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorViewMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorStyleMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorSettingsMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorVolumeCommandMenu(TCustomPatternEditor* Editor);
void ShowPatternEditorEffectNameMenu(TCustomPatternEditor* Editor, int32_t Group);
std::string PatternEditorEffectChars(const TEngineTrack& Song, int32_t Effect);
bool PatternEditorEffectOffered(const TEngineTrack& Song, int32_t Effect);
std::string PatternEditorVolumeCommandName(const TEngineTrack& Song, int32_t Command);
bool PatternEditorVolumeCommandOffered(const TEngineTrack& Song, int32_t Command);
std::string PatternEditorVolumeCommandChars(const TEngineTrack& Song, int32_t Command);
void PatternEditorMenuProc(int32_t Index);
// The right-button menu of the editor (ShowPatternEditorMenu's routine).
void OpenPatternEditorMenu(TCustomPatternEditor& Editor, TCustomPatternEditorMenu Menu);
// The dispatcher's table: one entry per action code range.
struct TPatternEditorMenuAction {
  int32_t First, Last;
  bool OpensMenu;   // leaves the popup open; the new menu replaces it
  bool CallsChange; // the editor's change procedure runs after the action
  void (*Run)(TCustomPatternEditor& Editor, int32_t Code);
};
const std::vector<TPatternEditorMenuAction>& PatternEditorMenuActionTable();
