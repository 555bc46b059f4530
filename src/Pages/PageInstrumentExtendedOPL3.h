#pragma once
// pnInstrumentExtendedOPL3 "Instrument Extended OPL3": what an FM instrument holds beyond its operator registers.
// Six tabs: the register macro (steps laid on the voice one after another while a note sounds),
// the macro's column switches (the parts of a step the macro may not touch), the song's 255
// arpeggio and 255 vibrato tables, the song's riffs (small tracks an instrument sets running on
// its voice), and the instrument's fine tune, tuning source and riff number. The page works on the
// instrument that is current on the instrument list page, keeps a 32-step undo history of its own
// and one clipboard for each kind of thing it edits (PageInstrumentExtendedOPL3Edit.cpp).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Engine/Samples/EngineInstrument.h"

class TCustomBox;
class TCustomControl;
class TCustomControlList;
class TCustomListBox;
class TCustomMultiToggle;
class TCustomText;
class TCustomThumbbar;
class TCustomToggle;
class TCustomToggleButton;

namespace PageInstrumentExtendedOPL3 {

enum TPageInstrumentExtendedOPL3Tab : int32_t { TabMacro, TabColumns, TabArpeggio, TabVibrato, TabRiffs, TabOther };
inline constexpr int32_t TabCount = 6;
inline constexpr int32_t UndoDepth = 32;
inline constexpr int32_t MaximumSteps = 255;
inline constexpr int32_t MaximumTableLength = 255;
inline constexpr int32_t MaximumRiffLines = 64;
inline constexpr int32_t MaximumRiffs = 255;
inline constexpr uint32_t FlashMs = 1000;

// ---- screen constants: the operator rows of the step editor and the column switches
inline constexpr std::array<int32_t, 2> ColumnLeft{33, 53};
inline constexpr std::array<const char*, 4> FlagName{"Tremolo", "Vibrato", "Sustaining", "Key Scale Rate"};
inline constexpr std::array<uint8_t, 4> FlagMask{0x80, 0x40, 0x20, 0x10};
inline constexpr std::array<const char*, 8> ValueName{"Multiplier", "Key Scale Lvl", "Level",   "Attack",
                                                      "Decay",      "Sustain",       "Release", "Waveform"};
inline constexpr std::array<int32_t, 8> ValueMaximum{15, 3, 63, 15, 15, 15, 15, 7};
// The column-mask bit of each of the twelve operator rows (flags first, then values); the carrier
// adds 12.
inline constexpr std::array<int32_t, 12> ColumnRowBit{8, 9, 11, 10, 7, 6, 5, 0, 1, 2, 3, 4};
// The column-mask bits of the feedback, connection, frequency slide and panning rows.
inline constexpr std::array<int32_t, 4> VoiceColumnBit{25, 24, 26, 27};
inline constexpr std::array<const char*, 12> NoteNames{"C-", "C#", "D-", "D#", "E-", "F-",
                                                       "F#", "G-", "G#", "A-", "A#", "B-"};

// Where a value row keeps its bits: the register-pair byte (modulator; the carrier's is the next
// one), the shift and the mask. Shared with the instrument list page's OPL3 tab.
struct TOPL3ValueBits {
  int32_t Byte, Shift, Mask;
};
inline constexpr std::array<TOPL3ValueBits, 8> ValueBits{{
    {0, 0, 15}, {2, 6, 3}, {2, 0, 63}, {4, 4, 15}, {4, 0, 15}, {6, 4, 15}, {6, 0, 15}, {8, 0, 7}}};
inline int32_t OPL3ValueOf(const TEngineInstrumentOPL3Data& Data, int32_t Row, int32_t Column) {
  const TOPL3ValueBits& b = ValueBits[size_t(Row)];
  return (Data.Registers[size_t(b.Byte + Column)] >> b.Shift) & b.Mask;
}
inline void SetOPL3Value(TEngineInstrumentOPL3Data& Data, int32_t Row, int32_t Column, int32_t Value) {
  const TOPL3ValueBits& b = ValueBits[size_t(Row)];
  uint8_t& r = Data.Registers[size_t(b.Byte + Column)];
  r = uint8_t(((Value & b.Mask) << b.Shift) | (r & ~(b.Mask << b.Shift)));
}

// ---- page state (lives for the whole run)
inline std::unique_ptr<TCustomControlList> PageInstrumentExtendedOPL3ControlList;
inline int32_t PageInstrumentExtendedOPL3Tab = TabMacro;
inline int32_t PageInstrumentExtendedOPL3ArpeggioTable = 1;
inline int32_t PageInstrumentExtendedOPL3VibratoTable = 1;
inline int32_t PageInstrumentExtendedOPL3Riff = 1;
inline int32_t PageInstrumentExtendedOPL3RiffColumn = 0;
inline bool PageInstrumentExtendedOPL3Updating = false;

// The page's controls (owned by the control list).
struct TPageInstrumentExtendedOPL3Controls {
  std::array<TCustomToggleButton*, TabCount> TabButtons{};
  TCustomText* InstrumentCaption = nullptr;      // "Instrument " and the number
  TCustomText* InstrumentNameCaption = nullptr;  // the instrument's name under it
  TCustomBox *PageBox = nullptr, *LeftHeadBox = nullptr, *RightHeadBox = nullptr, *ListBox = nullptr;
  TCustomListBox* StepList = nullptr;
  // Macro and Columns tabs
  TCustomThumbbar *Steps = nullptr, *LoopBegin = nullptr, *LoopLength = nullptr, *KeyOff = nullptr,
                  *ArpeggioTable = nullptr, *VibratoTable = nullptr;
  TCustomText* StepsPerTick = nullptr;
  std::array<TCustomText*, 7> MacroHeadTexts{};
  // Arpeggio and Vibrato tabs
  TCustomThumbbar *Table = nullptr, *TableLength = nullptr, *TableSpeed = nullptr, *TableDelay = nullptr,
                  *TableLoopBegin = nullptr, *TableLoopLength = nullptr, *TableKeyOff = nullptr;
  std::array<TCustomText*, 6> TableHeadTexts{};  // all but "Delay"
  TCustomText* TableDelayText = nullptr;
  TCustomBox* ValueBox = nullptr;
  TCustomText *PlaceCaption = nullptr, *ValueText = nullptr;
  TCustomThumbbar* Value = nullptr;
  // Riffs tab
  TCustomThumbbar *Riff = nullptr, *RiffLines = nullptr, *RiffSpeed = nullptr, *RiffColumn = nullptr,
                  *RiffLine = nullptr;
  std::array<TCustomText*, 4> RiffHeadTexts{};
  TCustomText *RiffLineText = nullptr, *RiffEndsText = nullptr;
  TCustomToggle* RiffEndsHere = nullptr;
  TCustomBox* LineBox = nullptr;
  TCustomText* LineCaption = nullptr;
  std::array<TCustomText*, 4> LineTexts{};
  std::array<TCustomThumbbar*, 4> LineValues{};  // note, octave, command, parameter
  // Other tab
  TCustomThumbbar *FineTune = nullptr, *InstrumentRiff = nullptr;
  TCustomToggle* Tuning = nullptr;
  std::array<TCustomText*, 3> OtherTexts{};
  // The step editor (Macro tab) and the column switches (Columns tab) share the captions.
  std::array<TCustomText*, 2> ColumnCaptions{};
  std::array<TCustomBox*, 2> ColumnBoxes{};
  std::array<TCustomText*, 4> FlagTexts{};
  std::array<TCustomText*, 8> ValueTexts{};
  std::array<std::array<TCustomToggle*, 4>, 2> FlagToggles{};
  std::array<std::array<TCustomThumbbar*, 8>, 2> ValueThumbbars{};
  TCustomBox* VoiceBox = nullptr;
  std::array<TCustomText*, 4> VoiceTexts{};  // feedback, connection, freq slide, panning
  TCustomText* DurationText = nullptr;
  TCustomThumbbar *Feedback = nullptr, *FrequencySlide = nullptr, *Duration = nullptr;
  TCustomMultiToggle *Connection = nullptr, *Panning = nullptr;
  std::array<std::array<TCustomToggle*, 12>, 2> ColumnToggles{};
  std::array<TCustomToggle*, 4> VoiceColumnToggles{};
};
inline TPageInstrumentExtendedOPL3Controls PageInstrumentExtendedOPL3Controls;

// ---- page (PageInstrumentExtendedOPL3.cpp)
void InitPageInstrumentExtendedOPL3();
void DonePageInstrumentExtendedOPL3();
void DrawPageInstrumentExtendedOPL3();
void PageInstrumentExtendedOPL3HandleMouse(int32_t X, int32_t Y, int32_t Button);
void ReinitPageInstrumentExtendedOPL3();
// After another song came in (Force): the undo steps name instruments, tables and riffs of the
// song that went, so they go with it; the clipboards stay. Then the page shows the new song.
void RefillPageInstrumentExtendedOPL3(bool Force);
// The number of the instrument current on the instrument list page (its list index + 1), and the
// way the page makes another one current.
int32_t PageInstrumentExtendedOPL3InstrumentNumber();
void PageInstrumentExtendedOPL3SetInstrumentNumber(int32_t Number);
// The current instrument; null without a song, outside 1..511 or for an empty slot.
TEngineInstrument* PageInstrumentExtendedOPL3Instrument();
// The steps of an instrument's macro that exist: its step count, at most the steps it holds.
int32_t PageInstrumentExtendedOPL3StepCount(const TEngineInstrument& Instrument);
// The current macro step: the list's item index clamped to the steps; -1 without any.
int32_t PageInstrumentExtendedOPL3Step();
bool PageInstrumentExtendedOPL3OnMacro();
// The arpeggio table (tab 2), vibrato table (tab 3) or riff (tab 4) shown when it exists; else 0.
int32_t PageInstrumentExtendedOPL3CurrentTable();
// A number as two upper-case hexadecimal digits; instrument numbers above 255 get a third.
std::string PageInstrumentExtendedOPL3Hex(int32_t Value);
// The column of the instrument caption on both FM pages, right of the tab buttons.
inline constexpr int32_t PageInstrumentExtendedOPL3CaptionColumn = 62;
// The caption of both FM pages, right of the tabs: "Instrument XX" on row 12, and under it the
// current instrument's name, cut where it would run past the screen's right edge (beside the
// number the name had room for three letters).
std::string PageInstrumentExtendedOPL3Caption();
std::string PageInstrumentExtendedOPL3NameCaption();
std::string PageInstrumentExtendedOPL3RiffNoteName(int32_t Note, int32_t Octave);
std::string PageInstrumentExtendedOPL3RiffCommandLetter(int32_t Command);
// The text of one item of the step list on the current tab ("" past the end).
std::string PageInstrumentExtendedOPL3ItemText(int32_t Index);
// The song's tables and riffs by number (null when the song has none of that number).
TEngineOPL3ArpeggioTable* PageInstrumentExtendedOPL3Arpeggio(int32_t Number);
TEngineOPL3VibratoTable* PageInstrumentExtendedOPL3Vibrato(int32_t Number);
TEngineOPL3Riff* PageInstrumentExtendedOPL3RiffOf(int32_t Number);

// ---- edits, undo, clipboards and keys (PageInstrumentExtendedOPL3Edit.cpp)
void PageInstrumentExtendedOPL3Proc(TCustomControl* Sender);
void PageInstrumentExtendedOPL3PushUndo(TCustomControl* Sender);
void PageInstrumentExtendedOPL3Undo();
void PageInstrumentExtendedOPL3Copy();
void PageInstrumentExtendedOPL3Paste();
void PageInstrumentExtendedOPL3Clear(bool WithMessage);
void PageInstrumentExtendedOPL3ClearProc(int32_t Value);
void PageInstrumentExtendedOPL3InsertOrDelete(bool Insert);
void PageInstrumentExtendedOPL3MoveStep(bool Down);
int32_t PageInstrumentExtendedOPL3MoveMark(int32_t Mark, int32_t Position, int32_t Delta, int32_t Length);
void PageInstrumentExtendedOPL3StepInstrument(int32_t Delta);
void PageInstrumentExtendedOPL3SetMacroLength(TEngineInstrument& Instrument, int32_t Count);
void PageInstrumentExtendedOPL3SetRiffLines(int32_t Riff, int32_t Count);
bool PageInstrumentExtendedOPL3HandleKeyPress(CPAL::PKeySym Key);
// The number of filled undo slots (for the tests and the help line).
int32_t PageInstrumentExtendedOPL3UndoCount();
// Empties the clipboards and the undo history (start and end of the program).
void PageInstrumentExtendedOPL3ResetEdits();

}  // namespace PageInstrumentExtendedOPL3
