/*
 * Edits the drum cells and automation of a song it does not own. Cell access funnels through
 * HasCell and CellSlot, so a position outside the song reads as empty and a write there is
 * dropped. The cursor (Channel, Step) and the anchor span the mark; BlockRange turns these into
 * the range for block operations, which record an undo state before they write. Changes to cells,
 * automation and names go through Globals::ChangeSong, while auditioning hands a note to a drum
 * channel under the audio lock.
 */
#include "Internal/Controls/CustomDrumPatternEditor.h"

#include <algorithm>
#include <cmath>

#include "Engine/Playback/EngineChannel.h"
#include "Internal/State/Globals.h"

// Song is kept as a plain pointer and may be null; the methods that reach into it test for that
// first.
TCustomDrumPatternEditor::TCustomDrumPatternEditor(TCustomControlList* List, TEngineTrack* Song)
    : TCustomControl(List), Track(Song) {
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = KeepTab = true;
}

// The smaller of the declared count and the real vector size, so an index below the result is
// valid in DrumPatterns. The entry at that index can still be null.
int32_t TCustomDrumPatternEditor::ChannelCount() const {
  if (Track == nullptr) return 0;
  return std::clamp(std::min<int32_t>(Track->DrumChannelsCount, static_cast<int32_t>(Track->DrumPatterns.size())), 0,
                    MaxDrumChannels);
}

// The length comes from the song pattern numbered Pattern, not from DrumPattern, which picks the
// cells. A pattern of 64 rows therefore shows at most 64 steps of whichever drum pattern is being
// edited. A missing pattern gives 0, which leaves no cell editable.
int32_t TCustomDrumPatternEditor::StepCount() const {
  if (Track == nullptr || Pattern < 0 || Pattern >= TrackSongPatterns) return 0;
  const TEnginePattern* p = Track->Patterns[static_cast<size_t>(Pattern)].get();
  return p ? std::clamp(p->Rows, 0, DrumPatternSteps) : 0;
}

// The order of the tests matters: the range checks must pass before DrumPatterns is indexed, and
// the last term rejects a channel that has no cell storage.
bool TCustomDrumPatternEditor::HasCell(int32_t AChannel, int32_t AStep) const {
  return Track != nullptr && AChannel >= 0 && AChannel < ChannelCount() && AStep >= 0 && AStep < StepCount() &&
         DrumPattern >= 0 && DrumPattern < TrackPatternSlots && Track->DrumPatterns[static_cast<size_t>(AChannel)];
}

// The pointer leads straight into the song's storage, so use it at once and do not keep it across
// a change of the song.
uint32_t* TCustomDrumPatternEditor::CellSlot(int32_t AChannel, int32_t AStep) const {
  if (!HasCell(AChannel, AStep)) return nullptr;
  return &(*Track->DrumPatterns[static_cast<size_t>(AChannel)])[static_cast<size_t>(DrumPattern)][static_cast<size_t>(AStep)];
}

// A position outside the pattern looks the same as an empty cell here; call HasCell where the
// difference matters.
uint32_t TCustomDrumPatternEditor::GetCell(int32_t AChannel, int32_t AStep) const {
  const uint32_t* slot = CellSlot(AChannel, AStep);
  return slot ? *slot : EmptyDrumCell;
}

// Records no undo state. A caller that wants the edit undoable calls NewUndoStep first, once for
// the whole operation rather than once per cell.
void TCustomDrumPatternEditor::SetCell(int32_t AChannel, int32_t AStep, uint32_t Value) {
  uint32_t* slot = CellSlot(AChannel, AStep);
  if (slot == nullptr) return;
  Globals::ChangeSong(*Track, [&](TEngineTrack&) {
    *slot = Value;
  });
  Globals::DoRedraw = true;
}

void TCustomDrumPatternEditor::ClearCell(int32_t AChannel, int32_t AStep) { SetCell(AChannel, AStep, EmptyDrumCell); }

// Any nonzero note counts as set and clears the whole cell. Otherwise only note and volume are
// filled in, so a tick or panning value already in the cell survives.
void TCustomDrumPatternEditor::ToggleCell(int32_t AChannel, int32_t AStep) {
  if (!HasCell(AChannel, AStep)) return;
  TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(GetCell(AChannel, AStep));
  if (cell.Note != 0) {
    ClearCell(AChannel, AStep);
    return;
  }
  cell.Note = static_cast<uint8_t>(LastNote);
  cell.Volume = static_cast<uint8_t>(DefaultVolume);
  SetCell(AChannel, AStep, cell.Word());
}

// The inner max keeps the upper bound at 0 when there are no channels; std::clamp is undefined
// when its upper bound lies below its lower one. ClampStep does the same for steps.
int32_t TCustomDrumPatternEditor::ClampChannel(int32_t I) const { return std::clamp(I, 0, std::max(ChannelCount() - 1, 0)); }

int32_t TCustomDrumPatternEditor::ClampStep(int32_t I) const { return std::clamp(I, 0, std::max(StepCount() - 1, 0)); }

// Stops at the last step instead of wrapping: with 16 steps and an EditStep of 4, step 14 goes to
// 15.
void TCustomDrumPatternEditor::AdvanceAfterInput() { Step = ClampStep(Step + EditStep); }

// Gives -1 unless the song is playing the very pattern this editor shows, or when the row lies
// past the steps shown.
int32_t TCustomDrumPatternEditor::PlayingStep() const {
  const TEngineSubTrackInfo& info = Globals::SubTrackInfo;
  if (Track == nullptr || !Track->Playing || !info.Playing || Pattern < 0 || info.Pattern != Pattern) return -1;
  return info.Row < StepCount() ? info.Row : -1;
}

bool TCustomDrumPatternEditor::IsInSelection(int32_t AChannel, int32_t AStep) const {
  return SelectionActive && AChannel >= SelectionFirstChannel() && AChannel <= SelectionLastChannel() &&
         AStep >= SelectionFirstStep() && AStep <= SelectionLastStep();
}

// The mark always runs from the anchor to the cursor, so marking everything has to move the cursor
// to the last cell.
void TCustomDrumPatternEditor::MarkAll() {
  SelectionActive = true;
  AnchorChannel = 0;
  AnchorStep = 0;
  Channel = std::max(ChannelCount() - 1, 0);
  Step = std::max(StepCount() - 1, 0);
}

void TCustomDrumPatternEditor::ClearSelection() {
  SelectionActive = false;
  AnchorChannel = Channel;
  AnchorStep = Step;
}

// Saves the current drum pattern for all channels, plus the cursor, as the newest state in Items.
// Count, not the vector's size, tells how many entries are valid, because the vector is kept at
// full depth.
void TCustomDrumPatternEditor::PushState(TCustomDrumPatternEditorUndoItems& Items, int32_t& Count) {
  const int32_t channels = ChannelCount();
  if (Track == nullptr || channels == 0) return;
  Count = std::clamp(Count, 0, static_cast<int32_t>(Items.size()));
  // When full, the oldest state goes: with Count 32, the first entry is erased, Count drops to 31,
  // the vector grows back to 32, and the new state lands at index 31.
  if (Count >= DrumUndoDepth) {
    Items.erase(Items.begin());
    Count = DrumUndoDepth - 1;
  }
  if (Items.size() < DrumUndoDepth) Items.resize(DrumUndoDepth);
  TCustomDrumPatternEditorUndoItem& item = Items[static_cast<size_t>(Count)];
  item.DrumPattern = DrumPattern;
  item.Channel = Channel;
  item.Step = Step;
  item.Cells.assign(static_cast<size_t>(channels), TEngineDrumPatternCells{});
  const bool inRange = DrumPattern >= 0 && DrumPattern < TrackPatternSlots;
  for (int32_t c = 0; c < channels; ++c) {
    // A channel without storage is saved as empty cells, so the index in Cells stays equal to the
    // channel number.
    if (inRange && Track->DrumPatterns[static_cast<size_t>(c)])
      item.Cells[static_cast<size_t>(c)] = (*Track->DrumPatterns[static_cast<size_t>(c)])[static_cast<size_t>(DrumPattern)];
    else
      item.Cells[static_cast<size_t>(c)].fill(EmptyDrumCell);
  }
  ++Count;
}

// Call before changing cells, since it saves them as they are now. A new edit also makes the redo
// states invalid, so they are dropped.
void TCustomDrumPatternEditor::NewUndoStep() {
  PushState(UndoItems, UndoCount);
  for (int32_t i = 0; i < RedoCount && i < static_cast<int32_t>(RedoItems.size()); ++i)
    RedoItems[static_cast<size_t>(i)].Cells.clear();
  RedoCount = 0;
}

void TCustomDrumPatternEditor::ClearUndoHistory() {
  UndoItems.clear();
  RedoItems.clear();
  UndoCount = RedoCount = 0;
}

// Shared by undo and redo, which differ only in which stack is From and which is To. Callers must
// make sure that FromCount is at least 1 and within From.
void TCustomDrumPatternEditor::RestoreState(TCustomDrumPatternEditorUndoItems& From, int32_t& FromCount,
                                            TCustomDrumPatternEditorUndoItems& To, int32_t& ToCount,
                                            const char* Message) {
  // The present cells must be saved before they are overwritten, or the step could not be
  // reversed. To is a different vector from From, so this does not disturb the state read next.
  PushState(To, ToCount);
  --FromCount;
  TCustomDrumPatternEditorUndoItem& state = From[static_cast<size_t>(FromCount)];
  if (Track != nullptr && state.DrumPattern >= 0 && state.DrumPattern < TrackPatternSlots) {
    Globals::ChangeSong(*Track, [&](TEngineTrack& Song) {
      // The channel count may have changed since the state was saved; only channels present in
      // both are written back.
      const size_t n = std::min(state.Cells.size(), Song.DrumPatterns.size());
      for (size_t c = 0; c < n; ++c)
        if (Song.DrumPatterns[c]) (*Song.DrumPatterns[c])[static_cast<size_t>(state.DrumPattern)] = state.Cells[c];
    });
  }
  Channel = ClampChannel(state.Channel);
  Step = ClampStep(state.Step);
  state.Cells.clear();
  Globals::ShowFlash(Message, 1000);
  Globals::DoRedraw = true;
}

void TCustomDrumPatternEditor::DoLastUndo() {
  if (UndoCount < 1 || UndoCount > static_cast<int32_t>(UndoItems.size())) {
    Globals::ShowFlash("Nothing to undo", 1000);
    return;
  }
  RestoreState(UndoItems, UndoCount, RedoItems, RedoCount, "Undo");
}

void TCustomDrumPatternEditor::DoLastRedo() {
  if (RedoCount < 1 || RedoCount > static_cast<int32_t>(RedoItems.size())) {
    Globals::ShowFlash("Nothing to redo", 1000);
    return;
  }
  RestoreState(RedoItems, RedoCount, UndoItems, UndoCount, "Redo");
}

// Bounds are inclusive. With no channels or steps the whole range ends at -1, so loops over it do
// nothing.
TCustomDrumPatternEditor::TRange TCustomDrumPatternEditor::BlockRange(bool WholeWhenNoMark) const {
  if (SelectionActive) return {SelectionFirstChannel(), SelectionLastChannel(), SelectionFirstStep(), SelectionLastStep()};
  if (WholeWhenNoMark) return {0, ChannelCount() - 1, 0, StepCount() - 1};
  return {Channel, Channel, Step, Step};
}

void TCustomDrumPatternEditor::SelectionTranspose(int32_t Semitones) {
  if (Track == nullptr || ChannelCount() == 0) return;
  const TRange range = BlockRange(false);
  NewUndoStep();
  for (int32_t c = range.FirstChannel; c <= range.LastChannel; ++c)
    for (int32_t s = range.FirstStep; s <= range.LastStep; ++s) {
      if (!HasCell(c, s)) continue;
      TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(GetCell(c, s));
      // Only notes 1 to 120 are shifted; empty cells and other note values stay as they are.
      // Results stop at the ends, so 118 raised by 5 becomes 120, and lowering it again by 5 gives
      // 115.
      if (cell.Note < 1 || cell.Note > 120) continue;
      cell.Note = static_cast<uint8_t>(std::clamp(cell.Note + Semitones, 1, 120));
      SetCell(c, s, cell.Word());
    }
}

void TCustomDrumPatternEditor::ClearSelectionCells() {
  const TRange range = BlockRange(false);
  NewUndoStep();
  for (int32_t c = range.FirstChannel; c <= range.LastChannel; ++c)
    for (int32_t s = range.FirstStep; s <= range.LastStep; ++s) ClearCell(c, s);
}

void TCustomDrumPatternEditor::ClipboardCopy() {
  if (Track == nullptr || ChannelCount() == 0) return;
  const TRange range = BlockRange(false);
  const int32_t channels = range.LastChannel - range.FirstChannel + 1;
  const int32_t steps = range.LastStep - range.FirstStep + 1;
  if (channels < 1 || steps < 1) return;
  DrumClipboard.Channels = channels;
  DrumClipboard.Steps = steps;
  DrumClipboard.Cells.assign(static_cast<size_t>(channels) * steps, EmptyDrumCell);
  // Cells are stored step by step: with 3 channels, step offset 2 and channel offset 1 land at
  // index 2 * 3 + 1 = 7.
  for (int32_t s = 0; s < steps; ++s)
    for (int32_t c = 0; c < channels; ++c)
      DrumClipboard.Cells[static_cast<size_t>(s) * channels + c] = GetCell(range.FirstChannel + c, range.FirstStep + s);
}

void TCustomDrumPatternEditor::ClipboardCut() {
  // The copy has to come first, because the next call empties the same range.
  ClipboardCopy();
  ClearSelectionCells();
}

// The block's first cell lands on the cursor, and whatever falls outside the pattern is dropped.
// Mode 1 pastes only cells with a note, mode 2 does so only where the target has no note, and any
// other mode overwrites everything, empty cells included.
void TCustomDrumPatternEditor::ClipboardPaste(int32_t Mode) {
  const TCustomDrumPatternEditorClipboard& clip = DrumClipboard;
  if (Track == nullptr || ChannelCount() == 0 || clip.Channels <= 0 || clip.Steps <= 0 ||
      clip.Cells.size() < static_cast<size_t>(clip.Channels) * static_cast<size_t>(clip.Steps))
    return;
  NewUndoStep();
  for (int32_t s = 0; s < clip.Steps; ++s)
    for (int32_t c = 0; c < clip.Channels; ++c) {
      const int32_t tc = Channel + c;
      const int32_t ts = Step + s;
      if (!HasCell(tc, ts)) continue;
      const uint32_t value = clip.Cells[static_cast<size_t>(s) * clip.Channels + c];
      const bool hasNote = TEngineDrumPatternCell::FromWord(value).Note != 0;
      if (Mode == 1 && !hasNote) continue;
      if (Mode == 2 && (!hasNote || TEngineDrumPatternCell::FromWord(GetCell(tc, ts)).Note != 0)) continue;
      SetCell(tc, ts, value);
    }
}

// Works inside a fixed range, the mark or the whole pattern. For 8 steps, doubling puts steps 0 to
// 3 on 0, 2, 4 and 6 and loses 4 to 7; halving puts steps 0, 2, 4 and 6 on 0 to 3, loses the odd
// ones and empties the rest.
void TCustomDrumPatternEditor::StretchSelection(bool Double) {
  const TRange range = BlockRange(true);
  const int32_t n = range.LastStep - range.FirstStep + 1;
  if (n < 2 || range.LastChannel < range.FirstChannel) return;
  NewUndoStep();
  std::vector<uint32_t> copy(static_cast<size_t>(n));
  for (int32_t c = range.FirstChannel; c <= range.LastChannel; ++c) {
    // Each channel is read out completely first, since doubling reads step j / 2 after that step
    // has already been rewritten.
    for (int32_t j = 0; j < n; ++j) copy[static_cast<size_t>(j)] = GetCell(c, range.FirstStep + j);
    for (int32_t j = 0; j < n; ++j) {
      uint32_t value = EmptyDrumCell;
      if (Double && j % 2 == 0) value = copy[static_cast<size_t>(j / 2)];
      if (!Double && 2 * j < n) value = copy[static_cast<size_t>(2 * j)];
      SetCell(c, range.FirstStep + j, value);
    }
  }
}

void TCustomDrumPatternEditor::SelectionDouble() { StretchSelection(true); }

void TCustomDrumPatternEditor::SelectionHalve() { StretchSelection(false); }

// Ignores the mark and records no undo state. Only steps below StepCount() are cleared, so cells
// past the end of a shorter song pattern keep their values.
void TCustomDrumPatternEditor::ClearPattern() {
  for (int32_t c = 0; c < ChannelCount(); ++c)
    for (int32_t s = 0; s < StepCount(); ++s) ClearCell(c, s);
  Globals::ShowFlash("Drum pattern cleared", 1000);
}

void TCustomDrumPatternEditor::PlayCurrentCell() {
  if (Track == nullptr || ChannelCount() == 0 || Channel < 0 ||
      static_cast<size_t>(Channel) >= Track->DrumChannels.size())
    return;
  const TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(GetCell(Channel, Step));
  if (cell.Note < 1 || cell.Note > 120) return;
  TEngineChannel* voice = Track->DrumChannels[static_cast<size_t>(Channel)].get();
  if (voice == nullptr) return;
  Globals::TAudioLockGuard lock;
  if (!Track->Playing) Track->TickCounter = Track->Speed;
  TEnginePlayNote note = EmptyPlayNote;
  note.Note = cell.Note;
  note.Instrument = static_cast<size_t>(Channel) < Track->DrumInstruments.size()
                        ? Track->DrumInstruments[static_cast<size_t>(Channel)]
                        : 0;
  // Volumes above 64, such as the 255 of an empty cell, mean no volume was entered, so the note
  // goes out without a volume command.
  if (cell.Volume <= 64) {
    note.VolumeCommand = evcVolume;
    note.Volume = cell.Volume;
  }
  note.Panning = cell.Panning;
  // The cell and its pending flag are set together under the audio lock, so the audio side cannot
  // see the flag with a half-written note.
  voice->LiveCell = note;
  voice->LiveCellPending = true;
  voice->NoInstrumentMode = false;
}

void TCustomDrumPatternEditor::PlayCurrentStep() {
  const int32_t saved = Channel;
  // PlayCurrentCell reads the Channel member, so the loop moves the cursor; this puts it back
  // however the function is left.
  struct TRestore {
    int32_t& Target;
    int32_t Value;
    ~TRestore() { Target = Value; }
  } restore{Channel, saved};
  for (int32_t c = 0; c < ChannelCount(); ++c) {
    Channel = c;
    PlayCurrentCell();
  }
}

std::string TCustomDrumPatternEditor::AutomationName(int32_t Lane) {
  static constexpr const char* Names[5] = {"Volume", "Panning", "Pitch", "CutOff", "Resonance"};
  return (Lane >= 1 && Lane <= 5) ? Names[Lane - 1] : "";
}

// Null stands for lane 0 (off), for a lane or index out of range and for a channel without
// automation; the other automation methods rely on that as their only check of these. Lanes 1 to 5
// map to envelopes 0 to 4.
TEngineAutomationEnvelope* TCustomDrumPatternEditor::CurrentAutomationEnvelope() const {
  if (Track == nullptr || AutomationLane < 1 || AutomationLane > 5 || Channel < 0 ||
      static_cast<size_t>(Channel) >= Track->DrumPatternAutomations.size() || DrumPattern < 0 ||
      DrumPattern >= TrackPatternSlots)
    return nullptr;
  TEngineDrumPatternAutomation* automation = Track->DrumPatternAutomations[static_cast<size_t>(Channel)].get();
  if (automation == nullptr) return nullptr;
  return &(*automation)[static_cast<size_t>(DrumPattern)].Envelopes[AutomationLane - 1];
}

// Returns -1 for no value, which callers must tell apart from a real 0.
int32_t TCustomDrumPatternEditor::AutomationValue(int32_t AStep) const {
  const TEngineAutomationEnvelope* envelope = CurrentAutomationEnvelope();
  if (envelope == nullptr || AutomationEnvelopeNodeCount(*envelope) == 0) return -1;
  const float value = GetAutomationEnvelopeValue(envelope, AStep, 0, 1, true);
  if (value < 0) return -1;
  return std::clamp(static_cast<int32_t>(std::lround(value)), 0, 255);
}

std::string TCustomDrumPatternEditor::AutomationNodeInterpolationName() const {
  for (size_t i = 0; i < DrumAutomationInterpolationModes.size(); ++i)
    if (DrumAutomationInterpolationModes[i] == NodeInterpolation) return DrumAutomationInterpolationNames[i];
  return "default";
}

void TCustomDrumPatternEditor::SwitchAutomationNodeInterpolation(int32_t Delta) {
  int32_t i = 0;
  for (size_t k = 0; k < DrumAutomationInterpolationModes.size(); ++k)
    if (DrumAutomationInterpolationModes[k] == NodeInterpolation) i = static_cast<int32_t>(k);
  // The remainder of a negative number is negative in C++, hence the added 6: from index 0, a
  // Delta of -1 gives -1, then 5, the last mode. A mode not in the table counts as index 0.
  NodeInterpolation = DrumAutomationInterpolationModes[static_cast<size_t>(((i + Delta) % 6 + 6) % 6)];
}

bool TCustomDrumPatternEditor::DeleteAutomationNode(int32_t AStep) {
  TEngineAutomationEnvelope* envelope = CurrentAutomationEnvelope();
  // Without this check the cast to a byte would wrap, and step 256 would hit the node at step 0.
  if (envelope == nullptr || AStep < 0 || AStep > 255) return false;
  return Globals::ChangeSong(
      *Track, [&](TEngineTrack&) { return DeleteAutomationEnvelopeNode(envelope, static_cast<uint8_t>(AStep)) >= 0; });
}

void TCustomDrumPatternEditor::ClearAutomationEnvelope() {
  TEngineAutomationEnvelope* envelope = CurrentAutomationEnvelope();
  if (envelope == nullptr) return;
  Globals::ChangeSong(*Track, [envelope](TEngineTrack&) { envelope->Count = 0; });
}

void TCustomDrumPatternEditor::ChangeAutomationHeight(int32_t Delta) {
  // The limit follows the control's height: 33 rows allow (33 - 3) / 3 = 10. The inner max keeps
  // the limit at 1 or more for very small controls.
  AutomationHeight = std::clamp(AutomationHeight + Delta, 1, std::max((Height - 3) / 3, 1));
  Globals::DoRedraw = true;
}

void TCustomDrumPatternEditor::SetAutomationValue(int32_t AStep, int32_t AValue) {
  TEngineAutomationEnvelope* envelope = CurrentAutomationEnvelope();
  if (envelope == nullptr || AStep < 0 || AStep > 255) return;
  Globals::ChangeSong(*Track, [&](TEngineTrack&) {
    AddAutomationEnvelopeNode(envelope, static_cast<uint8_t>(AStep), static_cast<uint8_t>(std::clamp(AValue, 0, 255)),
                              static_cast<uint8_t>(NodeInterpolation & 0xFF));
  });
  Globals::DoRedraw = true;
}

void TCustomDrumPatternEditor::SwitchAutomation(int32_t Lane) {
  if (Lane < 0 || Lane > 5) return;
  AutomationLane = Lane;
  Globals::ShowFlash(Lane == 0 ? std::string("Automation off") : "Automation: " + AutomationName(Lane), 1000);
  Globals::DoRedraw = true;
}

std::string TCustomDrumPatternEditor::DrumPatternName() const {
  if (Track == nullptr || DrumPattern < 0 || DrumPattern >= TrackPatternSlots) return {};
  return Track->DrumPatternNames[static_cast<size_t>(DrumPattern)];
}

void TCustomDrumPatternEditor::SetDrumPatternName(const std::string& Name) {
  if (Track == nullptr || DrumPattern < 0 || DrumPattern >= TrackPatternSlots) return;
  Globals::ChangeSong(*Track, [&](TEngineTrack&) {
    Track->DrumPatternNames[static_cast<size_t>(DrumPattern)] = Name;
  });
  Globals::DoRedraw = true;
}

// For 0x23 (35), low digit 5 gives 0x25 (37), while high digit 4 gives 0x43 (67), which is cut to
// 64. An unset volume of 255 counts as 0, so high digit 3 gives 48.
int32_t PutNibble(int32_t Value, int32_t Digit, bool Low) {
  const int32_t start = Value <= 64 ? Value : 0;
  const int32_t d = Digit & 0xF;
  const int32_t result = Low ? (start & 0xF0) | d : d * 16 + (start & 0x0F);
  return std::min(result, 64);
}
