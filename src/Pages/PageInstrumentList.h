#pragma once
// The instrument list page (F4): the song's 255 instrument slots in a list on the left, and the
// selected instrument's settings on the right over eight tabs: General (note table, new note
// action, duplicate check, file name), the five envelopes (Volume, Panning, Pitch, CutOff,
// Resonance, each with its own extra settings), MIDI and OPL3. The page's Alt keys run the slot
// operations and the envelope and note table tools (PageInstrumentListTools.cpp).

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "System/CPAL.h"

class TCustomControl;
class TCustomControlList;
class TCustomInstrumentListBox;
class TCustomInstrumentEnvelopeEditor;
class TCustomInstrumentNoteSampleListBox;
class TCustomListBox;
class TEngineEnvelope;
class TEngineInstrument;

namespace PageInstrumentList {

// The sub-page that F4 sets to 0 (the page has one; its tabs are PageInstrumentListVisibleTabPage).
inline int32_t PageInstrumentListPageNr = 0;
// The tab shown: 0 General, 1 Volume, 2 Panning, 3 Pitch, 4 CutOff, 5 Resonance, 6 MIDI, 7 OPL3.
inline int32_t PageInstrumentListVisibleTabPage = 0;
// Which operator pair of a four-operator OPL3 instrument the OPL3 tab shows: 0 operators 1 and 2.
inline int32_t PageInstrumentListOPL3Pair = 0;
inline TCustomInstrumentListBox* PageInstrumentListInstrumentListBox = nullptr;
inline TCustomInstrumentEnvelopeEditor* PageInstrumentListInstrumentEnvelopeEditor = nullptr;
inline TCustomInstrumentNoteSampleListBox* PageInstrumentListInstrumentNoteSampleListBox = nullptr;
inline TCustomListBox* PageInstrumentListMIDIPluginListBox = nullptr;

// The stored filter type of each row of the filter type control.
inline constexpr std::array<uint8_t, 10> PageInstrumentListFilterTypeValues = {128, 0, 1, 16, 17, 18, 19, 20, 21, 22};

// The OPL3 tab (tab 7) is built in its own file and plugs in here; a hook left empty shows an
// empty tab. Create adds its controls to the page's list (after the MIDI tab's); Refresh sets
// their visibility (Shown: tab 7 is visible), limits and captions and, with Refill, their values
// from the instrument; IsControl answers whether a control is one of the tab's that edit the FM
// voice (the player then reloads the instrument); Change applies a change of one of the tab's
// controls to the instrument under the audio lock and answers whether it was one.
struct TPageInstrumentListOPL3Tab {
  std::function<void(TCustomControlList& List)> Create;
  std::function<void(TEngineInstrument& Instrument, bool Shown, bool Refill)> Refresh;
  std::function<bool(const TCustomControl* Control)> IsControl;
  std::function<bool(TCustomControl* Sender, TEngineInstrument& Instrument)> Change;
};
inline TPageInstrumentListOPL3Tab PageInstrumentListOPL3Tab;

// The tool dialogs open through these hooks (filled by the dialogs' module): the instrument
// number dialog in mode 0 replace, 1 swap, 2 exchange, 3 copy; the envelope resize and ADSR
// dialogs. Without a hook the key only says that the dialog is missing.
inline std::function<void(int32_t Mode)> ShowDialogInstrumentListInstrumentNumber;
inline std::function<void()> ShowDialogEnvelopeResize;
inline std::function<void()> ShowDialogEnvelopeADSR;

void InitPageInstrumentList();
void DonePageInstrumentList();
// Refills the controls from the current instrument when it changed or Force is set; the second
// flag is kept for callers and does nothing.
void ReinitPageInstrumentList(bool Force, bool Flag);
// For the page table's refill column.
void RefillPageInstrumentList(bool Force);
void DrawPageInstrumentList();
bool PageInstrumentListHandleKeyPress(CPAL::PKeySym Key);
void PageInstrumentListHandleMouse(int32_t X, int32_t Y, int32_t Button);
// The list's ItemIndex + 1 when that lies in 1..255, else 0.
int32_t PageInstrumentListCurrentInstrumentNr();
TCustomControlList* PageInstrumentListControls();

// Control callbacks.
void PageInstrumentListProc(TCustomControl* Sender);
void PageInstrumentListEnterProc(TCustomControl* Sender);
bool PageInstrumentListPlayInstrumentProc(TCustomControl* Sender, int32_t Value, int32_t Key);
void PageInstrumentListClearProc(int32_t Answer);

// The MIDI tab's plug-in list: "None" and the graph's plug-in operators (at most 64 rows).
void BuildInstrumentPluginList();
int32_t InstrumentPluginToIndex(int32_t PluginNumber);
// The General MIDI name of a program 0..127, else empty.
std::string MIDIProgramName(int32_t Program);

// ---- slot operations (PageInstrumentListTools.cpp)

// Entry i is the new number of references to instrument i; 0 means no instrument.
using TInstrumentListInstrumentMap = std::array<int32_t, 256>;
void PageInstrumentListPlainMap(TInstrumentListInstrumentMap& Map);
// Rewrites the cells' instrument bytes and the drum channels' instruments (instrument mode only).
void PageInstrumentListRemapInstruments(const TInstrumentListInstrumentMap& Map);
// Writes every slot's number into its instrument and its note mapper.
void PageInstrumentListRenumberSlots();
void PageInstrumentListReplaceInstrument(int32_t Other);
void PageInstrumentListSwapInstruments(int32_t Other, bool Remap);
void PageInstrumentListCopyInstrument(int32_t Other);
void PageInstrumentListDeleteProc(int32_t Answer);
void PageInstrumentListUpdatePatternDataProc(int32_t Answer);
// Direction < 1 deletes slot Nr (the slots above move down); otherwise inserts an empty slot.
void PageInstrumentListMoveSlots(int32_t Nr, int32_t Direction);

// ---- envelope tools and note table edits (PageInstrumentListTools.cpp)

// The envelope the envelope editor shows; null on the General, MIDI and OPL3 tabs.
TEngineEnvelope* PageInstrumentListCurrentEnvelope();
void PageInstrumentListEnvelopeSortNodes(TEngineEnvelope& Envelope);
void PageInstrumentListEnvelopeScale(double Factor);
void PageInstrumentListEnvelopeResize(int32_t Ticks);
void PageInstrumentListEnvelopeLoopCut(bool Front);
bool PageInstrumentListEnvelopeADSR(int32_t Attack, int32_t Decay, int32_t Sustain, int32_t Release);
// Bulk edits of rows 0..119 of the note table; the caller holds the audio lock.
void PageInstrumentListNoteTransTranspose(TEngineInstrument& Instrument, int32_t Delta);
void PageInstrumentListNoteTransInsert(TEngineInstrument& Instrument, int32_t Row);
void PageInstrumentListNoteTransDelete(TEngineInstrument& Instrument, int32_t Row);

}  // namespace PageInstrumentList
