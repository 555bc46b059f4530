/*
 * Runs the instrument list page: a slot list on the left and eight tabs of settings for the
 * selected instrument. Building the page fills one shared state object with control pointers;
 * after that, drawing, input and callbacks all meet in ReinitPageInstrumentList, which settles the
 * tab, visibility and limits and copies instrument fields into the controls. User changes travel
 * the other way through PageInstrumentListProc, which stores one field and forces a refill. Key
 * and mouse handling first take over the pattern editor's instrument and afterwards hand the
 * list's selection back. The page must be initialised before it can do anything, and a selected
 * slot gets an instrument object merely by being shown.
 */
#include "Pages/PageInstrumentList.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomInstrumentEnvelopeEditor.h"
#include "Internal/Controls/CustomInstrumentListBox.h"
#include "Internal/Controls/CustomInstrumentNoteSampleListBox.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineGMProgramNames.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Devices/EngineTrackInfo.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/LibraryPage.h"
#include "Pages/PageSampleList.h"
#include "Pages/PageSaveInstrument.h"
#include "Pages/PageLoadInstrument.h"
#include "Internal/Controls/SongSlotList.h"

namespace PageInstrumentList {

namespace {

constexpr uint32_t InstrumentListFlashMs = 1000;
// The highest base frequency (Hz of the middle note) the MIDI tab takes for an instrument without samples.
constexpr int32_t InstrumentListMaxBaseFrequency = 999999;

// Which tabs show a control: one bit per tab 0..7.
enum TInstrumentListTabs : uint32_t {
  // The bit position is the tab number, so visibility is a test against 1 << tab. Tab 4, for
  // example, gives 16, which is iltCutOff.
  iltGeneral = 1u << 0,
  iltVolume = 1u << 1,
  iltPanning = 1u << 2,
  iltPitch = 1u << 3,
  iltCutOff = 1u << 4,
  iltResonance = 1u << 5,
  iltMIDI = 1u << 6,
  // The five envelope tabs share one set of envelope controls. They stay visible across these
  // tabs, and only the envelope they are aimed at changes.
  iltEnvelopes = iltVolume | iltPanning | iltPitch | iltCutOff | iltResonance,
};

// One visibility entry: a control and the bits of the tabs it belongs to. The pointer does not own
// the control, so these entries have to go whenever the control list is replaced.
struct TInstrumentListShown {
  TCustomControl* Control;
  uint32_t Tabs;
};

// The whole state of the page. Controls holds the list, and the raw pointers only refer to
// controls built for it. Starting or ending the page assigns a fresh object, so that no pointer
// outlives its list.
struct TInstrumentListPage {
  std::unique_ptr<TCustomControlList> Controls;
  std::vector<TInstrumentListShown> Shown;
  TCustomInstrumentListBox* List = nullptr;
  std::array<TCustomToggleButton*, 8> Tabs{};
  // General.
  TCustomButton *Load = nullptr, *Save = nullptr, *Clear = nullptr;
  TCustomInstrumentNoteSampleListBox* NoteTable = nullptr;
  // The index of a button is the value stored in the instrument, so the order of these arrays is
  // part of the data and must not be changed for looks.
  std::array<TCustomToggleButton*, 4> NNA{}, DCT{};
  std::array<TCustomToggleButton*, 3> DCA{};
  TCustomEdit* Filename = nullptr;
  // Envelopes.
  TCustomInstrumentEnvelopeEditor* Envelope = nullptr;
  TCustomToggle *EnvelopeOn = nullptr, *Carry = nullptr, *Loop = nullptr, *SustainLoop = nullptr;
  TCustomMultiToggle *Mode = nullptr, *Center = nullptr;
  TCustomThumbbar *Separation = nullptr, *Swing = nullptr, *LoopStart = nullptr, *LoopEnd = nullptr,
                  *SustainLoopStart = nullptr, *SustainLoopEnd = nullptr;
  // Volume, panning, pitch.
  TCustomThumbbar *FadeOut = nullptr, *GlobalVolume = nullptr, *Panning = nullptr;
  TCustomToggle *DefaultPan = nullptr, *PitchAsFilter = nullptr;
  // Filter.
  TCustomMultiToggle* FilterType = nullptr;
  TCustomToggle *CutOffOn = nullptr, *CutOffGlideOn = nullptr, *FilterDBOn = nullptr, *ResonanceOn = nullptr,
                *ResonanceGlideOn = nullptr;
  TCustomThumbbar *CutOff = nullptr, *CutOffGlide = nullptr, *FilterDB = nullptr, *Resonance = nullptr,
                  *ResonanceGlide = nullptr;
  // MIDI.
  TCustomThumbbar *MIDIChannel = nullptr, *MIDIProgram = nullptr, *MIDIBank = nullptr, *MIDIDrumKey = nullptr,
                  *MIDISemitones = nullptr, *MIDICents = nullptr, *MIDIBaseFrequency = nullptr;
  TCustomText *MIDIProgramNameText = nullptr, *MIDIDrumKeyNoteText = nullptr;
  TCustomToggle* MIDIBankOn = nullptr;
  TCustomListBox* MIDIPlugins = nullptr;
  // Runs parallel to the rows of the plugin list box: entry k is the plugin number behind row k,
  // and row 0 stands for no plugin with -1. Only the first PluginCount entries are valid.
  std::array<int32_t, 64> PluginNumbers{};
  int32_t PluginCount = 1;
  // The -1 here and in OldInstrumentNr matches no real tab or instrument, so the first refresh
  // after building counts as a change and fills the controls.
  int32_t OldTabPage = -1;
  int32_t OldInstrumentNr = -1;
};
TInstrumentListPage pnInstrumentList;

// The page's controls, wired to its procedure.
const CustomControls::TControlMaker InstrumentListMake{
    [] { return pnInstrumentList.Controls.get(); }, PageInstrumentListProc, {}};

// Records the tabs a control shows on (none: always shown).
template <typename T>
T* InstrumentListShown(T* Control, uint32_t Tabs) {
  // A control without tab bits is not recorded, so the visibility pass over Shown leaves it alone.
  if (Tabs != 0) pnInstrumentList.Shown.push_back({Control, Tabs});
  return Control;
}

// Looks up without creating: null means no song, a number outside 1..255 or an empty slot.
TEngineInstrument* InstrumentListInstrument(int32_t Nr) {
  if (!Globals::Track || Nr < 1 || Nr > 255) return nullptr;
  return Globals::Track->Instruments[static_cast<size_t>(Nr)].get();
}

// The instrument of slot Nr, created when the slot is empty. Caller locks.
TEngineInstrument& InstrumentListCreated(int32_t Nr) {
  // Nr is used as an index unchecked, so the caller must have made sure of a song and of a number
  // in range.
  auto& slot = Globals::Track->Instruments[static_cast<size_t>(Nr)];
  if (!slot) slot = std::make_unique<TEngineInstrument>(Nr);
  return *slot;
}

// For callers outside a song change. The lock covers only the lookup and creation; the returned
// reference is used after it has been released.
TEngineInstrument& InstrumentListCreatedLocked(int32_t Nr) {
  Globals::TAudioLockGuard lock;
  return InstrumentListCreated(Nr);
}

// Tabs 1 to 5 map to envelopes 0 to 4, so the CutOff tab, number 4, edits envelope 3. The General,
// MIDI and OPL tabs have no envelope and give null.
TEngineEnvelope* InstrumentListTabEnvelope(TEngineInstrument& I, int32_t Tab) {
  return Tab >= 1 && Tab <= 5 ? &I.Envelope(Tab - 1) : nullptr;
}

void InstrumentListFlash(const std::string& Text) { Globals::ShowFlash(Text, InstrumentListFlashMs); }

std::string InstrumentListHexChannel(int32_t Channel) {
  return EngineFunctions::Hex2C(static_cast<uint8_t>(Channel));
}

// ---- refresh

void InstrumentListApplyVisibility(TEngineTrackType Type) {
  TInstrumentListPage& p = pnInstrumentList;
  const int32_t tab = PageInstrumentListVisibleTabPage;
  // An S3M song is left with the eighth tab alone, a QXT song gets all eight, and other types get
  // the first seven. ReinitPageInstrumentList has already moved the tab number to one that is
  // visible for the type.
  for (size_t k = 0; k < 7; ++k) p.Tabs[k]->Visible = Type != ettS3M;
  p.Tabs[7]->Visible = Type == ettS3M || Type == ettQXT;
  p.Tabs[7]->Caption = Type == ettS3M ? "OPL2" : "OPL3";
  // On tab 2 the mask is 4, which matches controls marked iltPanning as well as those marked
  // iltEnvelopes.
  for (const TInstrumentListShown& s : p.Shown) s.Control->Visible = (s.Tabs & (1u << tab)) != 0;
  // A tab switch can hide the focused control. Focus then falls back to the slot list, so that
  // keys do not go to something the user cannot see.
  if (p.Controls->FocusedControl && !p.Controls->FocusedControl->Visible) p.Controls->FocusedControl = p.List;
}

void InstrumentListFillEnvelope(const TEngineEnvelope& E) {
  TInstrumentListPage& p = pnInstrumentList;
  p.EnvelopeOn->Checked = E.Active;
  p.Carry->Checked = E.Carry;
  // The clamps here keep the two choice controls on an existing row. They alter the display only,
  // not the envelope.
  p.Mode->Value = std::clamp<int32_t>(E.Interpolation, 0, 4);
  p.Center->Value = std::clamp<int32_t>(E.Center, 0, 119);
  p.Separation->Value = E.Separation;
  p.Swing->Value = E.Swing;
  p.Loop->Checked = E.Loop;
  p.SustainLoop->Checked = E.SustainLoop;
  p.LoopStart->Value = E.LoopStart;
  p.LoopEnd->Value = E.LoopEnd;
  p.SustainLoopStart->Value = E.SustainStart;
  p.SustainLoopEnd->Value = E.SustainEnd;
}

// Copies instrument to controls, never the reverse. The button groups and file name are filled
// only on the General tab and the envelope controls only on tabs 1 to 5, while the remaining
// fields are filled whatever the tab is.
void InstrumentListFill(TEngineInstrument& I, int32_t Tab) {
  TInstrumentListPage& p = pnInstrumentList;
  if (Tab == 0) {
    for (size_t k = 0; k < p.NNA.size(); ++k) p.NNA[k]->Pressed = I.NewNoteAction == k;
    for (size_t k = 0; k < p.DCT.size(); ++k) p.DCT[k]->Pressed = I.DuplicateCheckType == k;
    for (size_t k = 0; k < p.DCA.size(); ++k) p.DCA[k]->Pressed = I.DuplicateNoteAction == k;
    p.Filename->Text = I.FileName;
    // The new name may be shorter than the one before. With the cursor at 10 and a new name of
    // three characters, the cursor moves to 3.
    p.Filename->CursorPos = std::min(p.Filename->CursorPos, static_cast<int32_t>(p.Filename->Text.size()));
    // The General tab edits no envelope. Detaching the editor also makes PageInstrumentListProc
    // skip its envelope branch, which depends on this pointer.
    p.Envelope->Envelope = nullptr;
  } else if (TEngineEnvelope* e = InstrumentListTabEnvelope(I, Tab)) {
    p.Envelope->Instrument = &I;
    p.Envelope->Envelope = e;
    InstrumentListFillEnvelope(*e);
  }
  p.FadeOut->Value = std::clamp(I.FadeOut, 0, 65535);
  p.GlobalVolume->Value = I.GlobalVolume;
  p.DefaultPan->Checked = I.PanningActive;
  p.Panning->Value = I.Panning;
  // The instrument stores a filter code and the control a row, so the code is searched in the
  // table of values. A code that is not in the table shows as row 0, "None".
  const auto row = std::find(PageInstrumentListFilterTypeValues.begin(), PageInstrumentListFilterTypeValues.end(),
                             I.FilterType);
  p.FilterType->Value =
      row == PageInstrumentListFilterTypeValues.end() ? 0 : static_cast<int32_t>(row - PageInstrumentListFilterTypeValues.begin());
  // These bytes hold an on flag in the top bit and a value in the low seven. 0xC0 with offset -64
  // gives a checked toggle and 64 - 64 = 0 on the gain bar.
  auto split = [](uint8_t Byte, TCustomToggle* On, TCustomThumbbar* Bar, int32_t Offset) {
    On->Checked = (Byte & 0x80) != 0;
    Bar->Value = (Byte & 0x7F) + Offset;
  };
  split(I.FilterCutoff, p.CutOffOn, p.CutOff, 0);
  split(I.CutoffGlide, p.CutOffGlideOn, p.CutOffGlide, 0);
  split(I.FilterResonance, p.ResonanceOn, p.Resonance, 0);
  split(I.ResonanceGlide, p.ResonanceGlideOn, p.ResonanceGlide, 0);
  split(I.FilterGain, p.FilterDBOn, p.FilterDB, -64);
  p.PitchAsFilter->Checked = I.PitchEnvelopeAsFilter;
  p.MIDIChannel->Value = std::clamp<int32_t>(I.MIDIChannel, 0, 16);
  // A set top bit means off and becomes -1, which is the bar's minimum and shows as "Off". So 255
  // turns into -1, while 60 stays 60.
  auto offOrValue = [](uint8_t Byte) { return (Byte & 0x80) ? -1 : static_cast<int32_t>(Byte); };
  p.MIDIProgram->Value = offOrValue(I.MIDIProgram);
  p.MIDIProgramNameText->Caption = MIDIProgramName(p.MIDIProgram->Value);
  // The bank is active when both top bits are clear, and the low 14 bits keep the number either
  // way. 0xC005 shows as switched off with bank 5 still in the bar.
  p.MIDIBankOn->Checked = (I.MIDIBank & 0xC000) == 0;
  p.MIDIBank->Value = I.MIDIBank & 0x3FFF;
  p.MIDIDrumKey->Value = offOrValue(I.MIDIDrumKey);
  // Note names here count from 1 while drum keys count from 0, hence the added one: key 60 asks
  // for the name of note 61. A switched-off key clears the text.
  p.MIDIDrumKeyNoteText->Caption =
      p.MIDIDrumKey->Value < 0 ? std::string() : EngineFunctions::Note3C(static_cast<uint8_t>(p.MIDIDrumKey->Value + 1));
  p.MIDISemitones->Value = offOrValue(I.PitchRangeSemitones);
  p.MIDICents->Value = offOrValue(I.PitchRangeCents);
  p.MIDIBaseFrequency->Value = std::clamp(I.SampleLessBaseFrequency, 0, InstrumentListMaxBaseFrequency);
  // The list has to be rebuilt first, because the lookup on the next line searches the plugin
  // numbers that this call collects.
  BuildInstrumentPluginList();
  p.MIDIPlugins->ItemIndex = InstrumentPluginToIndex(I.Plugin);
}

// The loop thumb bars reach the envelope's last node.
void InstrumentListLimitLoopBars() {
  TInstrumentListPage& p = pnInstrumentList;
  const TEngineEnvelope* e = p.Envelope->Envelope;
  if (!e) return;
  // Node indices start at 0, so five nodes give a maximum of 4. An envelope without nodes gives 0
  // rather than -1.
  const int32_t last = std::max<int32_t>(e->PointCount - 1, 0);
  for (TCustomThumbbar* bar : {p.LoopStart, p.LoopEnd, p.SustainLoopStart, p.SustainLoopEnd}) {
    // The maximum and the shown value are lowered together, so a bar never stands past its end.
    // The loop points stored in the envelope stay as they are until a bar is moved.
    bar->Max = last;
    bar->Value = std::min(bar->Value, last);
  }
}

// ---- preview

// Writes a pending cell for instrument Nr into the play channel; the caller locks.
void InstrumentListQueueCell(TEngineTrack& Song, int32_t Channel, uint8_t Note, int32_t Nr, uint16_t VolumeCommand,
                             uint8_t Volume) {
  // A channel outside the song, or an empty channel slot, drops the note silently.
  if (Channel < 0 || static_cast<size_t>(Channel) >= Song.TrackChannels.size()) return;
  TEngineChannel* voice = Song.TrackChannels[static_cast<size_t>(Channel)].get();
  if (!voice) return;
  // Starting from the empty cell keeps the fields that are not set below from carrying anything
  // over from an earlier preview.
  TEnginePlayNote cell = EmptyPlayNote;
  cell.Note = Note;
  cell.Instrument = static_cast<uint16_t>(Nr);
  cell.VolumeCommand = VolumeCommand;
  cell.Volume = Volume;
  voice->LiveCell = cell;
  // The flag announces a complete cell, so the cell is copied before it. The caller's lock keeps
  // the audio side from seeing the two half written.
  voice->LiveCellPending = true;
  voice->NoInstrumentMode = false;
  // Only a stopped song has its tick counter moved; during playback a preview must not disturb the
  // timing of the rows.
  if (!Song.Playing) Song.TickCounter = Song.Speed;
}

int32_t InstrumentListSongChannels() { return Globals::Track ? LibraryPage::PlayVoiceCount(*Globals::Track) : 0; }

bool InstrumentListPlayChannelValid() {
  return Globals::PlayChannel >= 0 && Globals::PlayChannel < InstrumentListSongChannels();
}

void InstrumentListNextPlayChannel() {
  if (Globals::Track) LibraryPage::AdvancePlayChannel(*Globals::Track);
}

// ---- following the pattern editor

void InstrumentListFollowEditor() {
  // Takes the editor's instrument over into the list, in instrument mode only, since otherwise the
  // editor's number means a sample. It runs before input is handled, and
  // InstrumentListEditorFollows runs after it, so that a selection made by that input wins.
  if (!Globals::Track || !Globals::Track->InstrumentMode || !pnInstrumentList.List) return;
  const int32_t i = Globals::EditorPosition.Instrument;
  if (i > 0 && i <= 255 && i != PageInstrumentListCurrentInstrumentNr()) {
    // Instrument numbers start at 1 and list rows at 0. The refresh is not forced, as the changed
    // number triggers the refill by itself.
    pnInstrumentList.List->ItemIndex = i - 1;
    ReinitPageInstrumentList(false, false);
  }
}

void InstrumentListEditorFollows() {
  if (!Globals::Track || !Globals::Track->InstrumentMode) return;
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  // Without this step the next InstrumentListFollowEditor would pull the list back to the editor's
  // old instrument.
  if (n > 0 && Globals::EditorPosition.Instrument != n) Globals::EditorPosition.Instrument = n;
}

void InstrumentListMarkPlaying() {
  // Works in two passes: existing marks first sink to "played", then the sounding channels raise
  // theirs again. A slot that has fallen silent thus stays marked as played, and one never heard
  // stays unmarked.
  TCustomSlotListBox::TPlayStates& state = pnInstrumentList.List->PlayState;
  Globals::TAudioLockGuard lock;
  for (size_t i = 1; i <= TCustomSlotListBox::Entries; ++i)
    if (state[i] != TCustomSlotListBox::psNone) state[i] = TCustomSlotListBox::psPlayed;
  if (!Globals::Track) return;
  ForEachActiveSnapshotChannel(Globals::SubTrackInfo, Globals::Track->TrackChannelCount, MaxNNAChannels,
                               Globals::Track->DrumChannelCount, [&state](const TEngineSubTrackInfoChannel& ch) {
                                 // The range test protects the index into the marks. When several
                                 // channels play the same instrument, the channel visited last
                                 // decides between the two playing states.
                                 if (ch.SampleNumber == 0 || ch.InstrumentNumber < 1 || ch.InstrumentNumber > 255) return;
                                 state[ch.InstrumentNumber] = (ch.RowNote != 0 || ch.RowInstrument != 0) ? TCustomSlotListBox::psPlayingRow
                                                                                           : TCustomSlotListBox::psPlaying;
                               });
}

// ---- slot callbacks of the list

bool InstrumentListOwnEntry(TCustomControl* Sender, int32_t Nr) {
  // Guards the slot callbacks: the sender must be this page's list, the number must be a real slot
  // and a song must exist.
  return Sender == pnInstrumentList.List && Nr >= 1 && Nr <= 255 && Globals::Track;
}

// Connects the general slot list to instruments by telling it how to reach, test, reset and rename
// a slot. IstLeer is asked with the song, so whether an instrument counts as empty may depend on
// more than the instrument itself.
void InstrumentListWireList(TCustomInstrumentListBox* L) {
  WireSongSlotList<TEngineInstrument>(
      L, {.Slot = [](TEngineTrack& Song, int32_t Nr) -> std::unique_ptr<TEngineInstrument>& {
            return Song.Instruments[static_cast<size_t>(Nr)];
          },
          .HasData = [](const TEngineInstrument& I, const TEngineTrack& Song) { return !I.IstLeer(Song); },
          .IsEmpty = [](const TEngineInstrument& I, const TEngineTrack& Song) { return I.IstLeer(Song); },
          .Reset = [](TEngineTrack& Song, TEngineInstrument* I) { Song.InstrumentReset(I); },
          .NameOther =
              [](TEngineTrack& Song, int32_t Nr, const std::string& Name) {
                // The counterpart of an instrument is the sample with the same number. It is
                // created when the slot is empty, so that the name has somewhere to go.
                auto& sample = Song.Samples[static_cast<size_t>(Nr)];
                if (!sample) sample = std::make_unique<TEngineSample>(Nr);
                sample->Name = Name;
              },
          .Own = InstrumentListOwnEntry,
          .Refresh = [] { ReinitPageInstrumentList(true, false); }});
  L->OnChange = PageInstrumentListProc;
  L->OnEnter = PageInstrumentListEnterProc;
  L->OnPlay = PageInstrumentListPlayInstrumentProc;
}

// ---- building the page

void InstrumentListCreateControls() {
  // Positions and widths are character cells. Wherever a control is given tab bits, its label and
  // frame carry the same bits, because a forgotten one would stay visible on the other tabs.
  TInstrumentListPage& p = pnInstrumentList;
  TCustomControlList* list = p.Controls.get();
  p.List = InstrumentListShown(InstrumentListMake.Place(new TCustomInstrumentListBox(list), 1, 12, 31, 47), 0);
  InstrumentListWireList(p.List);
  // The position in this table is the tab number that the visibility bits, the OPL tab's refresh
  // and PageInstrumentListVisibleTabPage rely on.
  const struct {
    int32_t X, Y;
    const char* Caption;
    int32_t Indent;
  } tabs[8] = {{31, 12, "General", 2}, {43, 12, "Volume", 2},    {55, 12, "Panning", 2}, {67, 12, "Pitch", 3},
               {31, 15, "CutOff", 2},  {43, 15, "Resonance", 1}, {55, 15, "MIDI", 3},    {67, 15, "OPL3", 3}};
  // The tab buttons get no bits, because their visibility depends on the song type and is set
  // separately in InstrumentListApplyVisibility.
  for (size_t k = 0; k < 8; ++k)
    p.Tabs[k] = InstrumentListShown(
        InstrumentListMake.ToggleButton(tabs[k].X, tabs[k].Y, 10, tabs[k].Caption, 0, tabs[k].Indent), 0);
  p.Tabs[0]->Pressed = true;

  // General.
  InstrumentListShown(InstrumentListMake.Label(64, 20, 0, "Operations"), iltGeneral);
  p.Load = InstrumentListShown(InstrumentListMake.Button(61, 21, 16, "Load", 6), iltGeneral);
  p.Save = InstrumentListShown(InstrumentListMake.Button(61, 24, 16, "Save", 6), iltGeneral);
  p.Clear = InstrumentListShown(InstrumentListMake.Button(61, 27, 16, "Clear", 6), iltGeneral);
  InstrumentListShown(InstrumentListMake.Line(44, 19, 35, 129, 1), iltGeneral);
  InstrumentListShown(InstrumentListMake.Line(44, 34, 35, 129, 1), iltGeneral);
  InstrumentListShown(InstrumentListMake.Line(44, 48, 16, 154, 1), iltGeneral);
  p.NoteTable = InstrumentListShown(
      InstrumentListMake.Place(new TCustomInstrumentNoteSampleListBox(list), 31, 18, 13, 41), iltGeneral);
  p.NoteTable->CaptionOffset = 1;
  p.NoteTable->OnChange = PageInstrumentListProc;
  p.NoteTable->OnEnter = PageInstrumentListEnterProc;
  InstrumentListShown(InstrumentListMake.Label(45, 20, 0, "New Note Action"), iltGeneral);
  // Button k stores the value k, so the captions must stay in the order of the stored values. The
  // same holds for the two duplicate groups below.
  const char* nna[4] = {"Note Cut", "Continue", "Note Off", "Note Fade"};
  for (size_t k = 0; k < 4; ++k)
    p.NNA[k] = InstrumentListShown(
        InstrumentListMake.ToggleButton(45, 21 + 3 * static_cast<int32_t>(k), 15, nna[k], 1, 3), iltGeneral);
  InstrumentListShown(InstrumentListMake.Label(47, 35, 0, "Duplicate Check Type & Action"), iltGeneral);
  const char* dct[4] = {"Disabled", "Note", "Sample", "Instrument"};
  for (size_t k = 0; k < 4; ++k)
    p.DCT[k] = InstrumentListShown(
        InstrumentListMake.ToggleButton(45, 36 + 3 * static_cast<int32_t>(k), 15, dct[k], 2, 3), iltGeneral);
  const char* dca[3] = {"Note Cut", "Note Off", "Note Fade"};
  for (size_t k = 0; k < 3; ++k)
    p.DCA[k] = InstrumentListShown(
        InstrumentListMake.ToggleButton(61, 36 + 3 * static_cast<int32_t>(k), 16, dca[k], 3, 3), iltGeneral);
  InstrumentListShown(InstrumentListMake.Label(47, 48, 0, " Filename "), iltGeneral);
  InstrumentListShown(InstrumentListMake.Box(60, 47, 19, 3, bsThickSunken), iltGeneral);
  p.Filename = InstrumentListShown(InstrumentListMake.Place(new TCustomEdit(list), 61, 48, 17, 1), iltGeneral);
  p.Filename->TextColor = 0;
  p.Filename->BackColor = 2;

  // Envelopes.
  p.Envelope = InstrumentListShown(InstrumentListMake.Place(new TCustomInstrumentEnvelopeEditor(list), 31, 20, 48, 9),
                                   iltEnvelopes);
  p.Envelope->OnPlay = PageInstrumentListPlayInstrumentProc;
  InstrumentListShown(InstrumentListMake.Label(32, 30, 0, "Envelope"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(46, 30, 0, "Carry"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(57, 30, 0, "Mode"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(40, 29, 5, 3, bsThickSunken), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(51, 29, 5, 3, bsThickSunken), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(61, 29, 17, 3, bsThickSunken), iltEnvelopes);
  p.EnvelopeOn = InstrumentListShown(InstrumentListMake.Toggle(41, 30, 3), iltEnvelopes);
  p.Carry = InstrumentListShown(InstrumentListMake.Toggle(52, 30, 3), iltEnvelopes);
  p.Mode = InstrumentListShown(
      InstrumentListMake.Choice(62, 30, 15, {"Nearest", "Linear", "Cosine", "Cubic Spline", "Hermite"}), iltEnvelopes);
  p.Mode->Value = 1;
  InstrumentListShown(InstrumentListMake.Label(32, 33, 0, "Center"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(40, 33, 0, "Separation"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(57, 33, 0, "Swing %"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(31, 34, 5, 3, bsThickSunken), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(39, 34, 10, 3, bsThickSunken), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(56, 34, 15, 3, bsThickSunken), iltEnvelopes);
  std::vector<std::string> notes;
  // Row k of the choice names note k + 1, so the 120 rows cover the stored centres 0 to 119. The
  // starting value 60 shows the name of note 61.
  for (int32_t n = 1; n <= 120; ++n) notes.push_back(EngineFunctions::Note3C(static_cast<uint8_t>(n)));
  p.Center = InstrumentListShown(InstrumentListMake.Choice(32, 35, 3, std::move(notes)), iltEnvelopes);
  p.Center->Value = 60;
  p.Separation = InstrumentListShown(InstrumentListMake.Number(40, 35, 8, -32, 32, -32), iltEnvelopes);
  p.Separation->Value = 0;
  p.Swing = InstrumentListShown(InstrumentListMake.Number(57, 35, 13, 0, 100, 0), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(33, 39, 0, "Loop"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(32, 40, 0, "Start"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(34, 41, 0, "End"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(52, 39, 0, "Sustain Loop"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(59, 40, 0, "Start"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Label(61, 41, 0, "End"), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(37, 38, 10, 5, bsThickSunken), iltEnvelopes);
  InstrumentListShown(InstrumentListMake.Box(64, 38, 10, 5, bsThickSunken), iltEnvelopes);
  p.Loop = InstrumentListShown(InstrumentListMake.Toggle(38, 39, 8), iltEnvelopes);
  // The limit of 255 for the four loop bars is only a start; InstrumentListLimitLoopBars lowers or
  // raises it to the last node of the envelope in view.
  p.LoopStart = InstrumentListShown(InstrumentListMake.Number(38, 40, 8, 0, 255, 0), iltEnvelopes);
  p.LoopEnd = InstrumentListShown(InstrumentListMake.Number(38, 41, 8, 0, 255, 0), iltEnvelopes);
  p.SustainLoop = InstrumentListShown(InstrumentListMake.Toggle(65, 39, 8), iltEnvelopes);
  p.SustainLoopStart = InstrumentListShown(InstrumentListMake.Number(65, 40, 8, 0, 255, 0), iltEnvelopes);
  p.SustainLoopEnd = InstrumentListShown(InstrumentListMake.Number(65, 41, 8, 0, 255, 0), iltEnvelopes);

  // Volume, panning, pitch.
  InstrumentListShown(InstrumentListMake.Label(39, 44, 0, "Fade Out"), iltVolume);
  InstrumentListShown(InstrumentListMake.Label(34, 45, 0, "Global Volume"), iltVolume);
  InstrumentListShown(InstrumentListMake.Box(47, 43, 22, 4, bsThickSunken), iltVolume);
  p.FadeOut = InstrumentListShown(InstrumentListMake.Number(48, 44, 20, 0, 65535, 0), iltVolume);
  p.GlobalVolume = InstrumentListShown(InstrumentListMake.Number(48, 45, 20, 0, 128, 0), iltVolume);
  p.GlobalVolume->Value = 128;
  InstrumentListShown(InstrumentListMake.Label(36, 44, 0, "Default Pan"), iltPanning);
  InstrumentListShown(InstrumentListMake.Label(40, 45, 0, "Panning"), iltPanning);
  InstrumentListShown(InstrumentListMake.Box(47, 43, 22, 4, bsThickSunken), iltPanning);
  p.DefaultPan = InstrumentListShown(InstrumentListMake.Toggle(48, 44, 20), iltPanning);
  p.Panning = InstrumentListShown(InstrumentListMake.Number(48, 45, 20, 0, 256, 0), iltPanning);
  p.Panning->Value = 128;
  InstrumentListShown(InstrumentListMake.Label(31, 44, 0, "Use as filter envelope"), iltPitch);
  InstrumentListShown(InstrumentListMake.Box(54, 43, 6, 3, bsThickSunken), iltPitch);
  p.PitchAsFilter = InstrumentListShown(InstrumentListMake.Toggle(55, 44, 4), iltPitch);

  // Filter.
  InstrumentListShown(InstrumentListMake.Label(33, 44, 0, "Filter Type"), iltCutOff);
  InstrumentListShown(InstrumentListMake.Label(37, 45, 0, "Cut Off"), iltCutOff);
  InstrumentListShown(InstrumentListMake.Label(32, 46, 0, "Cutoff Glide"), iltCutOff);
  InstrumentListShown(InstrumentListMake.Label(37, 47, 0, "dB Gain"), iltCutOff);
  InstrumentListShown(InstrumentListMake.Box(44, 43, 31, 6, bsThickSunken), iltCutOff);
  // The ten texts must match PageInstrumentListFilterTypeValues row by row, since the row number
  // is the index with which the stored code is looked up.
  p.FilterType =
      InstrumentListShown(InstrumentListMake.Choice(45, 44, 29,
                                                    {"None", "LowPass Retro", "HighPass Retro", "Biquad LowPass",
                                                     "Biquad HighPass", "Biquad BandPass", "Biquad Notch",
                                                     "Biquad Peaking bank EQ", "Biquad LowShelf", "Biquad HighShelf"}),
                          iltCutOff);
  p.CutOffOn = InstrumentListShown(InstrumentListMake.Toggle(45, 45, 4), iltCutOff);
  p.CutOff = InstrumentListShown(InstrumentListMake.Number(50, 45, 24, 0, 127, 0), iltCutOff);
  p.CutOffGlideOn = InstrumentListShown(InstrumentListMake.Toggle(45, 46, 4), iltCutOff);
  p.CutOffGlide = InstrumentListShown(InstrumentListMake.Number(50, 46, 24, 0, 127, 0), iltCutOff);
  p.FilterDBOn = InstrumentListShown(InstrumentListMake.Toggle(45, 47, 4), iltCutOff);
  // The range -64..63 is the seven-bit value 0..127 shifted by 64. Filling the bar subtracts 64
  // and storing it adds 64 again.
  p.FilterDB = InstrumentListShown(InstrumentListMake.Number(50, 47, 24, -64, 63, -64), iltCutOff);
  InstrumentListShown(InstrumentListMake.Label(35, 44, 0, "Resonance"), iltResonance);
  InstrumentListShown(InstrumentListMake.Label(32, 45, 0, "Reson. Glide"), iltResonance);
  InstrumentListShown(InstrumentListMake.Box(44, 43, 31, 4, bsThickSunken), iltResonance);
  p.ResonanceOn = InstrumentListShown(InstrumentListMake.Toggle(45, 44, 4), iltResonance);
  p.Resonance = InstrumentListShown(InstrumentListMake.Number(50, 44, 24, 0, 127, 0), iltResonance);
  p.ResonanceGlideOn = InstrumentListShown(InstrumentListMake.Toggle(45, 45, 4), iltResonance);
  p.ResonanceGlide = InstrumentListShown(InstrumentListMake.Number(50, 45, 24, 0, 127, 0), iltResonance);

  // MIDI.
  InstrumentListShown(InstrumentListMake.Label(37, 19, 0, "Channel"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Box(44, 18, 24, 3, bsThickSunken), iltMIDI);
  p.MIDIChannel = InstrumentListShown(InstrumentListMake.Number(45, 19, 22, 0, 16, 0), iltMIDI);
  p.MIDIChannel->MinValueText = "Off";
  InstrumentListShown(InstrumentListMake.Label(37, 22, 0, "Program"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Box(44, 21, 24, 3, bsThickSunken), iltMIDI);
  // The range starts one below the first valid program, so that -1 can stand for "Off". The drum
  // key, semitones and cents bars do the same.
  p.MIDIProgram = InstrumentListShown(InstrumentListMake.Number(45, 22, 22, -1, 127, -1), iltMIDI);
  p.MIDIProgram->MinValueText = "Off";
  p.MIDIProgramNameText = InstrumentListShown(InstrumentListMake.Label(45, 24, 0, "", 1, 2), iltMIDI);
  InstrumentListShown(InstrumentListMake.Label(40, 26, 0, "Bank"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Box(44, 25, 24, 3, bsThickSunken), iltMIDI);
  p.MIDIBankOn = InstrumentListShown(InstrumentListMake.Toggle(45, 26, 4), iltMIDI);
  // The maximum 16383 is 0x3FFF, the 14 bits left beside the two bits that switch the bank off.
  p.MIDIBank = InstrumentListShown(InstrumentListMake.Number(50, 26, 17, 0, 16383, 0), iltMIDI);
  InstrumentListShown(InstrumentListMake.Label(36, 29, 0, "Drum Key"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Box(44, 28, 24, 3, bsThickSunken), iltMIDI);
  p.MIDIDrumKey = InstrumentListShown(InstrumentListMake.Number(45, 29, 22, -1, 127, -1), iltMIDI);
  p.MIDIDrumKey->MinValueText = "Off";
  p.MIDIDrumKeyNoteText = InstrumentListShown(InstrumentListMake.Label(72, 29, 0, "", 1, 2), iltMIDI);
  InstrumentListShown(InstrumentListMake.Label(35, 32, 0, "Semitones"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Label(39, 33, 0, "Cents"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Box(44, 31, 24, 4, bsThickSunken), iltMIDI);
  p.MIDISemitones = InstrumentListShown(InstrumentListMake.Number(45, 32, 22, -1, 127, -1), iltMIDI);
  p.MIDISemitones->MinValueText = "Off";
  p.MIDICents = InstrumentListShown(InstrumentListMake.Number(45, 33, 22, -1, 127, -1), iltMIDI);
  p.MIDICents->MinValueText = "Off";
  InstrumentListShown(InstrumentListMake.Label(38, 36, 0, "Plugin"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Box(44, 35, 24, 10, bsThickSunken), iltMIDI);
  p.MIDIPlugins = InstrumentListShown(InstrumentListMake.Place(new TCustomListBox(list), 45, 36, 22, 8), iltMIDI);
  p.MIDIPlugins->Items = {"None"};
  p.MIDIPlugins->ItemIndex = 0;
  // The pitch of the middle note when the instrument has no sample to take it from (a plug-in
  // or MIDI-only instrument); None leaves the note's own default.
  InstrumentListShown(InstrumentListMake.Label(35, 47, 0, "Base Freq"), iltMIDI);
  InstrumentListShown(InstrumentListMake.Box(44, 46, 24, 3, bsThickSunken), iltMIDI);
  p.MIDIBaseFrequency =
      InstrumentListShown(InstrumentListMake.Number(45, 47, 22, 0, InstrumentListMaxBaseFrequency, 0), iltMIDI);
  p.MIDIBaseFrequency->MinValueText = "None";

  // OPL3 (tab 7): built by its own module, which also decides its controls' visibility.
  if (PageInstrumentListOPL3Tab.Create) PageInstrumentListOPL3Tab.Create(*list);
}

}  // namespace

// Gives 0 when the page is not built or the row is out of range. Callers test for 0 before they
// use the number as a slot.
int32_t PageInstrumentListCurrentInstrumentNr() {
  if (!pnInstrumentList.List) return 0;
  const int32_t n = pnInstrumentList.List->ItemIndex + 1;
  return n >= 1 && n <= 255 ? n : 0;
}

TCustomControlList* PageInstrumentListControls() { return pnInstrumentList.Controls.get(); }

// Gives an empty text outside 0..127, so a program set to -1 blanks the name beside the bar.
std::string MIDIProgramName(int32_t Program) {
  return Program >= 0 && Program <= 127 ? GMProgramNames[static_cast<size_t>(Program)] : std::string();
}

// Collects the plugin operators of the song's graph into list rows and matching numbers. Row 0 is
// written before the early return, so that without a song or graph the list still has a valid
// "None" row.
void BuildInstrumentPluginList() {
  TInstrumentListPage& p = pnInstrumentList;
  p.PluginCount = 1;
  p.PluginNumbers[0] = -1;
  p.MIDIPlugins->Items = {"None"};
  if (!Globals::Track || !Globals::Track->ModularManager) return;
  const TEngineModularManager& graph = *Globals::Track->ModularManager;
  // PluginNumbers has 64 places and row 0 takes one, so at most 63 plugins are listed. Further
  // ones in the graph are left out.
  for (int32_t i = 0; i < graph.Count() && p.PluginCount < 64; ++i) {
    const auto* op = dynamic_cast<const TEngineModularPluginOperator*>(graph.GetItem(i));
    if (!op) continue;
    // An operator without a loaded plugin still gets a row with its number and a dot, so that an
    // instrument can keep pointing to it.
    p.MIDIPlugins->Items.push_back(EngineFunctions::Hex2C(static_cast<uint8_t>(op->PluginNumber & 0xFF)) +
                                   (op->Plugin ? ". " + op->Plugin->Name : std::string(".")));
    p.PluginNumbers[static_cast<size_t>(p.PluginCount++)] = op->PluginNumber;
  }
}

// Searches the numbers gathered by the last list build. A number that is not listed, such as that
// of a removed plugin, selects row 0, but the instrument keeps its stored number.
int32_t InstrumentPluginToIndex(int32_t PluginNumber) {
  const TInstrumentListPage& p = pnInstrumentList;
  for (int32_t i = 0; i < p.PluginCount; ++i)
    if (p.PluginNumbers[static_cast<size_t>(i)] == PluginNumber) return i;
  return 0;
}

void InitPageInstrumentList() {
  TInstrumentListPage& p = pnInstrumentList;
  // Replacing the state drops an earlier build with all its controls. The page's public list
  // pointers are therefore set again at the end, from the new controls.
  p = TInstrumentListPage{};
  PageInstrumentListVisibleTabPage = 0;
  PageInstrumentListOPL3Pair = 0;
  p.Controls = std::make_unique<TCustomControlList>();
  InstrumentListCreateControls();
  p.Controls->LinearUpDown = false;
  p.Controls->FocusedControl = p.List;
  PageInstrumentListInstrumentListBox = p.List;
  PageInstrumentListInstrumentEnvelopeEditor = p.Envelope;
  PageInstrumentListInstrumentNoteSampleListBox = p.NoteTable;
  PageInstrumentListMIDIPluginListBox = p.MIDIPlugins;
}

void DonePageInstrumentList() {
  // Other pages may look at these pointers, so they are cleared before the controls behind them
  // are destroyed.
  PageInstrumentListInstrumentListBox = nullptr;
  PageInstrumentListInstrumentEnvelopeEditor = nullptr;
  PageInstrumentListInstrumentNoteSampleListBox = nullptr;
  PageInstrumentListMIDIPluginListBox = nullptr;
  pnInstrumentList = TInstrumentListPage{};
}

// Brings the page in line with the selected slot, the tab and the song type. Tab correction,
// visibility and loop limits run on each call; copying the fields happens only for a new
// instrument or when Force is set. The second parameter is unused.
void ReinitPageInstrumentList(bool Force, bool) {
  TInstrumentListPage& p = pnInstrumentList;
  if (!p.List || !Globals::Track) return;
  if (PageInstrumentListVisibleTabPage != p.OldTabPage) {
    p.OldTabPage = PageInstrumentListVisibleTabPage;
    // The cursor and the editing state belong to the envelope of the tab being left, so they must
    // not carry over to another envelope with fewer nodes.
    p.Envelope->CursorPos = 0;
    p.Envelope->Editing = false;
    Globals::DoRedraw = true;
  }
  const int32_t n = p.List->ItemIndex + 1;
  if (n < 1 || n > 255) return;
  // Created if the slot is empty, since the note table and the envelope editor below need an
  // object to point to.
  TEngineInstrument& instrument = InstrumentListCreatedLocked(n);
  const TEngineTrackType type = Globals::Track->TrackType;
  int32_t& tab = PageInstrumentListVisibleTabPage;
  p.NoteTable->Instrument = &instrument;
  p.Envelope->Instrument = &instrument;
  // The song may have changed type since the tab was chosen. An S3M song is forced to the OPL tab,
  // and a type without that tab falls back to General. This must come before the envelope and the
  // visibility are derived from the tab.
  if (type == ettS3M && tab != 7) {
    tab = 7;
    for (TCustomToggleButton* b : p.Tabs) b->Pressed = false;
    p.Tabs[7]->Pressed = true;
  } else if (type != ettS3M && type != ettQXT && tab == 7) {
    tab = 0;
    p.Tabs[0]->Pressed = true;
    p.Tabs[7]->Pressed = false;
  }
  p.Envelope->Envelope = InstrumentListTabEnvelope(instrument, tab);
  InstrumentListApplyVisibility(type);
  // When nothing is refilled this is the only limiting pass, and it keeps the bars in step with
  // nodes added or removed in the envelope editor.
  InstrumentListLimitLoopBars();
  // Drawing calls this method each time, so an unconditional refill would overwrite whatever a
  // control currently holds, such as a file name being typed.
  const bool refill = n != p.OldInstrumentNr || Force;
  if (PageInstrumentListOPL3Tab.Refresh) PageInstrumentListOPL3Tab.Refresh(instrument, tab == 7, refill);
  if (!refill) return;
  p.OldInstrumentNr = n;
  InstrumentListFill(instrument, tab);
  // The fill has just written the stored loop points into the bars, and these may lie past the
  // last node, so the limits are applied again.
  InstrumentListLimitLoopBars();
}

void RefillPageInstrumentList(bool Force) { ReinitPageInstrumentList(Force, false); }

void DrawPageInstrumentList() {
  TInstrumentListPage& p = pnInstrumentList;
  if (!p.List) return;
  const TEngineTrackType type = Globals::Track ? Globals::Track->TrackType : ettNone;
  // Song types without this page, and a missing song, are sent to the sample list. The current
  // page is switched as well, so that the next input goes to the page being shown.
  if (type != ettS3M && type != ettXM && type != ettIT && type != ettMT2 && type != ettQXT) {
    Globals::CurrentPage = pnSampleList;
    PageSampleList::DrawPageSampleList();
    return;
  }
  Globals::ActivePage = "Instrument List (F4)";
  // A different help page means that this page was just entered. Its fields may have been changed
  // elsewhere, hence the forced refill.
  if (Globals::HelpPage != Globals::CurrentPage) {
    Globals::HelpPage = Globals::CurrentPage;
    ReinitPageInstrumentList(true, false);
  }
  InstrumentListFollowEditor();
  // The tab number can be changed from outside this file. The instrument is the same in that case,
  // so only a forced refill loads the new tab's envelope.
  if (PageInstrumentListVisibleTabPage != p.OldTabPage) ReinitPageInstrumentList(true, false);
  InstrumentListMarkPlaying();
  ReinitPageInstrumentList(false, false);
  // The lists grow with the window: 800 pixels at a font height of 16 give 50 rows, of which the
  // slot list gets 37 and the note table 31. The inner maximum prevents a division by zero, and
  // the outer ones keep three rows in a very small window.
  const int32_t rows = Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1);
  p.List->Height = std::max(rows - 13, 3);
  p.NoteTable->Height = std::max(rows - 19, 3);
  p.Controls->Draw();
}

// ---- callbacks

void PageInstrumentListProc(TCustomControl* Sender) {
  // Finds the sender by comparing pointers and handles it in stages. List, buttons, tabs, button
  // groups and file name each return early; what remains goes through one song change that stores
  // a single field.
  TInstrumentListPage& p = pnInstrumentList;
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  if (n == 0 || !Globals::Track) return;
  TEngineInstrument* instrument = &InstrumentListCreatedLocked(n);
  if (Sender == p.List) {
    ReinitPageInstrumentList(false, false);
    return;
  }
  if (Sender == p.Load) {
    PageLoadInstrument::EnterPageLoadInstrument();
    return;
  }
  if (Sender == p.Save) {
    PageSaveInstrument::EnterPageSaveInstrument();
    return;
  }
  if (Sender == p.Clear) {
    DialogRequests::CreateYesNoDialog("Are you sure to clear this instrument?", PageInstrumentListClearProc, false);
    return;
  }
  // Pressing the tab already in view does nothing but still ends the call, so a tab button never
  // reaches the field code below.
  for (size_t k = 0; k < p.Tabs.size(); ++k) {
    if (Sender != p.Tabs[k]) continue;
    if (PageInstrumentListVisibleTabPage != static_cast<int32_t>(k)) {
      PageInstrumentListVisibleTabPage = static_cast<int32_t>(k);
      ReinitPageInstrumentList(true, false);
    }
    return;
  }
  // Returns true as soon as the sender belongs to the group, even if the value stays the same. The
  // caller can then stop, and a second press on the same button makes no song change.
  auto groupButton = [&](const auto& Buttons, uint8_t& Field) {
    for (size_t k = 0; k < Buttons.size(); ++k) {
      if (Sender != Buttons[k]) continue;
      if (Field != k) Globals::ChangeSong([&](TEngineTrack&) { Field = static_cast<uint8_t>(k); });
      return true;
    }
    return false;
  };
  if (groupButton(p.NNA, instrument->NewNoteAction) || groupButton(p.DCT, instrument->DuplicateCheckType) ||
      groupButton(p.DCA, instrument->DuplicateNoteAction))
    return;
  if (Sender == p.Filename) {
    if (p.Filename->Text != instrument->FileName)
      Globals::ChangeSong([&](TEngineTrack&) { instrument->FileName = p.Filename->Text; });
    return;
  }
  // Other edit fields store nothing here and must not open a song change. Those of the OPL tab are
  // let through, because its Change hook handles them.
  if (dynamic_cast<TCustomEdit*>(Sender) != nullptr &&
      !(PageInstrumentListOPL3Tab.IsControl && PageInstrumentListOPL3Tab.IsControl(Sender)))
    return;
  Globals::ChangeSong([&](TEngineTrack& song) {
    // Looked up again inside the change, so that the write goes to whatever the slot holds at that
    // moment.
    TEngineInstrument& i = InstrumentListCreated(n);
    const int32_t tab = PageInstrumentListVisibleTabPage;
    // The envelope branch further down writes through the editor's pointer, so the pointer is
    // first aimed at this instrument and tab.
    if (tab >= 1 && tab <= 5) {
      p.Envelope->Instrument = &i;
      p.Envelope->Envelope = InstrumentListTabEnvelope(i, tab);
    }
    // Changes only the top bit, so the value survives being switched off: 0xC0 becomes 0x40 and
    // later 0xC0 again.
    auto flag = [&](uint8_t& Byte, bool On) { Byte = static_cast<uint8_t>(On ? (Byte | 0x80) : (Byte & 0x7F)); };
    // The opposite case: the value changes and the switch stays. With 0x85 stored, a new value of
    // 0x20 gives 0xA0.
    auto low = [&](uint8_t& Byte, int32_t Value) {
      Byte = static_cast<uint8_t>((Byte & 0x80) | (Value & 0x7F));
    };
    // Writes "Off" as 255, whose top bit the fill reads back as -1.
    auto offByte = [](int32_t Value) { return static_cast<uint8_t>(Value < 0 ? 255 : Value); };
    // Starts out true, so that a matching branch counts as a change without saying so. Branches
    // that store nothing have to clear it.
    bool changed = true;
    // The packed fields in this chain are updated in part. Switching the bank off turns 0x0005
    // into 0xC005 and switching it on restores 0x0005, while a gain of 0 on the bar is stored as
    // 64 in the low bits.
    if (Sender == p.FadeOut) i.FadeOut = p.FadeOut->Value;
    else if (Sender == p.GlobalVolume) i.GlobalVolume = static_cast<uint16_t>(p.GlobalVolume->Value);
    else if (Sender == p.DefaultPan) i.PanningActive = p.DefaultPan->Checked;
    else if (Sender == p.Panning) i.Panning = static_cast<uint16_t>(p.Panning->Value);
    else if (Sender == p.FilterType) {
      if (p.FilterType->Value >= 0 && p.FilterType->Value <= 9)
        i.FilterType = PageInstrumentListFilterTypeValues[static_cast<size_t>(p.FilterType->Value)];
    } else if (Sender == p.CutOffOn) flag(i.FilterCutoff, p.CutOffOn->Checked);
    else if (Sender == p.CutOffGlideOn) flag(i.CutoffGlide, p.CutOffGlideOn->Checked);
    else if (Sender == p.FilterDBOn) flag(i.FilterGain, p.FilterDBOn->Checked);
    else if (Sender == p.ResonanceOn) flag(i.FilterResonance, p.ResonanceOn->Checked);
    else if (Sender == p.ResonanceGlideOn) flag(i.ResonanceGlide, p.ResonanceGlideOn->Checked);
    else if (Sender == p.CutOff) low(i.FilterCutoff, p.CutOff->Value);
    else if (Sender == p.CutOffGlide) low(i.CutoffGlide, p.CutOffGlide->Value);
    else if (Sender == p.Resonance) low(i.FilterResonance, p.Resonance->Value);
    else if (Sender == p.ResonanceGlide) low(i.ResonanceGlide, p.ResonanceGlide->Value);
    else if (Sender == p.FilterDB) low(i.FilterGain, p.FilterDB->Value + 64);
    else if (Sender == p.PitchAsFilter) i.PitchEnvelopeAsFilter = p.PitchAsFilter->Checked;
    else if (Sender == p.MIDIChannel) i.MIDIChannel = static_cast<uint8_t>(p.MIDIChannel->Value);
    else if (Sender == p.MIDIProgram) i.MIDIProgram = offByte(p.MIDIProgram->Value);
    else if (Sender == p.MIDIBankOn)
      i.MIDIBank = static_cast<uint16_t>(p.MIDIBankOn->Checked ? (i.MIDIBank & 0x3FFF) : (i.MIDIBank | 0xC000));
    else if (Sender == p.MIDIBank) i.MIDIBank = static_cast<uint16_t>((i.MIDIBank & 0xC000) | (p.MIDIBank->Value & 0x3FFF));
    else if (Sender == p.MIDIDrumKey) i.MIDIDrumKey = offByte(p.MIDIDrumKey->Value);
    else if (Sender == p.MIDISemitones) i.PitchRangeSemitones = offByte(p.MIDISemitones->Value);
    else if (Sender == p.MIDICents) i.PitchRangeCents = offByte(p.MIDICents->Value);
    else if (Sender == p.MIDIBaseFrequency)
      i.SampleLessBaseFrequency = std::clamp(p.MIDIBaseFrequency->Value, 0, InstrumentListMaxBaseFrequency);
    else if (Sender == p.MIDIPlugins) {
      const int32_t row = p.MIDIPlugins->ItemIndex;
      // A row outside the collected numbers leaves the plugin untouched and is not reported as a
      // change.
      changed = row >= 0 && row < p.PluginCount;
      if (changed) i.Plugin = p.PluginNumbers[static_cast<size_t>(row)];
    } else if (PageInstrumentListOPL3Tab.Change && PageInstrumentListOPL3Tab.Change(Sender, i)) {
      changed = false;  // the tab marks the song itself (its pair choice changes nothing)
    } else {
      changed = false;
    }
    // Runs after the tab's Change hook has stored its value, and for each control of that tab,
    // even though the chain has set changed to false.
    if (PageInstrumentListOPL3Tab.IsControl && PageInstrumentListOPL3Tab.IsControl(Sender)) song.ForgetOPL3Instrument(n);
    // The pointer is set only on tabs 1 to 5, so elsewhere the envelope controls can write
    // nothing.
    if (TEngineEnvelope* e = p.Envelope->Envelope) {
      bool envelope = true;
      if (Sender == p.EnvelopeOn) e->Active = p.EnvelopeOn->Checked;
      else if (Sender == p.Carry) e->Carry = p.Carry->Checked;
      else if (Sender == p.Loop) e->Loop = p.Loop->Checked;
      else if (Sender == p.SustainLoop) e->SustainLoop = p.SustainLoop->Checked;
      else if (Sender == p.Mode) e->Interpolation = static_cast<uint8_t>(std::clamp(p.Mode->Value, 0, 4));
      else if (Sender == p.Center) e->Center = static_cast<uint8_t>(std::clamp(p.Center->Value, 0, 119));
      else if (Sender == p.Separation) e->Separation = static_cast<int8_t>(std::clamp(p.Separation->Value, -32, 32));
      else if (Sender == p.Swing) e->Swing = static_cast<uint8_t>(std::clamp(p.Swing->Value, 0, 100));
      else if (Sender == p.LoopStart) e->LoopStart = static_cast<uint16_t>(p.LoopStart->Value);
      else if (Sender == p.LoopEnd) e->LoopEnd = static_cast<uint16_t>(p.LoopEnd->Value);
      else if (Sender == p.SustainLoopStart) e->SustainStart = static_cast<uint16_t>(p.SustainLoopStart->Value);
      else if (Sender == p.SustainLoopEnd) e->SustainEnd = static_cast<uint16_t>(p.SustainLoopEnd->Value);
      else envelope = false;
      // An envelope control has fallen through the first chain and left changed false, so its own
      // result is added here instead of replacing that of the chain.
      changed = changed || envelope;
    }
    return changed;
  });
  // Refilling shows what was really stored, and also updates dependent texts such as the program
  // name.
  ReinitPageInstrumentList(true, false);
}

void PageInstrumentListEnterProc(TCustomControl* Sender) {
  TInstrumentListPage& p = pnInstrumentList;
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  if (n == 0 || !Globals::Track) return;
  if (Sender == p.List) {
    PageLoadInstrument::EnterPageLoadInstrument();
    return;
  }
  if (Sender == p.NoteTable) {
    // Enter leads to a sample only while the cursor stands on position 4 or 5 of a note row.
    if (p.NoteTable->CursorPos != 4 && p.NoteTable->CursorPos != 5) return;
    TEngineInstrument& instrument = InstrumentListCreatedLocked(n);
    const int32_t r = p.NoteTable->ItemIndex;
    if (r < 0 || r > 119) return;
    const int32_t s = instrument.NoteMapper.Samples[static_cast<size_t>(r)];
    // A row that is mapped to no valid sample goes nowhere, and the page stays as it is.
    if (s < 1 || s > 255) return;
    // Outside instrument mode the editor's number selects a sample, so it follows the jump. In
    // instrument mode it has to keep naming the instrument.
    if (!Globals::Track->InstrumentMode) Globals::EditorPosition.Instrument = s;
    if (PageSampleList::PageSampleListSampleListBox) PageSampleList::PageSampleListSampleListBox->ItemIndex = s - 1;
    PageSampleList::ReinitPageSampleList(false, false);
    Globals::CurrentPage = pnSampleList;
    return;
  }
  InstrumentListCreatedLocked(n);
  ReinitPageInstrumentList(true, false);
}

bool PageInstrumentListPlayInstrumentProc(TCustomControl*, int32_t, int32_t Key) {
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  // A preview never creates an instrument: an empty slot or an unusable play channel refuses the
  // key, and false tells the caller that it was not taken.
  if (n == 0 || !InstrumentListInstrument(n) || !InstrumentListPlayChannelValid()) return false;
  int32_t semitone = 0, octave = Globals::EditorPosition.Octave;
  // Two key codes bypass the note lookup: one plays semitone 0 of octave 5, which is note 5 * 12 +
  // 0 + 1 = 61, and the other uses octave -1 as the sign for note off. Other codes must lie in
  // 0..255 before they reach std::toupper, which is undefined for most values outside that range.
  if (Key == 233) {
    octave = 5;
  } else if (Key == 234) {
    octave = -1;
  } else if (Key < 0 || Key > 255 ||
             !EngineFunctions::Char2Note(static_cast<uint8_t>(std::toupper(Key)), semitone, octave)) {
    return false;
  }
  // The channel moves on before the note is written, so the note started last can keep sounding on
  // its own channel.
  if (Globals::MultiChannelPlayback) InstrumentListNextPlayChannel();
  Globals::TAudioLockGuard lock;
  // Cell notes count from 1: octave 4 and semitone 9 give 4 * 12 + 9 + 1 = 58. The clamp keeps
  // high octaves within 120.
  const uint8_t note = octave < 0 ? uint8_t(enNoteOff) : static_cast<uint8_t>(std::clamp(octave * 12 + semitone + 1, 1, 120));
  InstrumentListQueueCell(*Globals::Track, Globals::PlayChannel, note, n, 0, 0);
  return true;
}

// Serves both the Clear button and the wipe key. Only answer 1 goes ahead, and the slot is read
// again here, so the instrument selected when the answer arrives is the one cleared.
void PageInstrumentListClearProc(int32_t Answer) {
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  if (Answer != 1 || n == 0 || !Globals::Track) return;
  Globals::ChangeSong([n](TEngineTrack& song) {
    TEngineInstrument& i = InstrumentListCreated(n);
    // The song's reset comes first, while the instrument still holds its data, and Clear empties
    // it afterwards.
    song.InstrumentReset(&i);
    i.Clear();
  });
  ReinitPageInstrumentList(true, false);
}

// ---- keys

namespace {

// Alt must be held without Shift or Ctrl, so richer combinations are left to the focused control.
// The Ctrl test below is just as strict.
bool InstrumentListAlt(CPAL::PKeySym K) {
  return (K->Modifiers & CPAL::ModAltMetaMode) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModCtrl));
}
bool InstrumentListCtrl(CPAL::PKeySym K) {
  return (K->Modifiers & CPAL::ModCtrl) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModAltMetaMode));
}

void InstrumentListMIDI(CPAL::PKeySym K, int32_t N) {
  // A 0x90 message whose key is not pressed counts as note off, just like 0x80. Other messages are
  // ignored.
  const bool on = K->MIDIStatus == 0x90 && K->Pressed, off = K->MIDIStatus == 0x80 || (K->MIDIStatus == 0x90 && !K->Pressed);
  if (!on && !off) return;
  TEngineTrack& song = *Globals::Track;
  // MIDI notes start at 0 and cell notes at 1, so MIDI note 60 becomes 61 and can be compared with
  // a channel's current note.
  const uint8_t midiNote = static_cast<uint8_t>(std::clamp(K->MIDINote + 1, 1, 128));
  // With several channels in use, the released note may sound on any of them. Each channel still
  // playing this instrument at this note gets a note off, while the other held notes go on.
  if (off && Globals::MultiChannelPlayback) {
    Globals::TAudioLockGuard lock;
    for (int32_t c = 0; c < InstrumentListSongChannels(); ++c) {
      const TEngineChannel* ch = song.TrackChannels[static_cast<size_t>(c)].get();
      if (ch && ch->SampleLength > 0 && !ch->SampleFinished && ch->Instrument &&
          ch->Instrument->InstrumentNumber == N && ch->CurrentNoteCell == midiNote)
        InstrumentListQueueCell(song, c, enNoteOff, 0, 0, 0);
    }
    return;
  }
  if (on && Globals::MultiChannelPlayback) InstrumentListNextPlayChannel();
  if (!InstrumentListPlayChannelValid()) return;
  const TEngineChannel* play = song.TrackChannels[static_cast<size_t>(Globals::PlayChannel)].get();
  // On a single channel a newer note may have replaced the released one. Its release is then
  // ignored, as it would cut off the newer note.
  if (off && (!play || play->CurrentNoteCell != midiNote)) return;
  uint16_t command = 0;
  uint8_t volume = 0;
  if (Globals::MIDIInRecordVelocity) {
    command = 1;
    // Halves the velocity range to the volume range 0..64: 127 gives 64 and 100 gives 50. Without
    // velocity recording the cell carries no volume command.
    volume = static_cast<uint8_t>(std::min((K->MIDIVelocity + 1) / 2, 64));
  }
  Globals::TAudioLockGuard lock;
  InstrumentListQueueCell(song, Globals::PlayChannel, off ? uint8_t(enNoteOff) : midiNote, N, command, volume);
}

// Alt keys of the note table; true when taken.
bool InstrumentListNoteTableKey(uint32_t Sym, TEngineInstrument& I) {
  TInstrumentListPage& p = pnInstrumentList;
  TEngineNoteMapper& m = I.NoteMapper;
  const int32_t r = std::clamp(p.NoteTable->ItemIndex, 0, 119);
  const size_t row = static_cast<size_t>(r);
  // Common ending for the keys below: an optional message, a forced refill so that the table shows
  // the new mapping, and true to mark the key as taken.
  auto done = [&](const std::string& Flash) {
    if (!Flash.empty()) InstrumentListFlash(Flash);
    ReinitPageInstrumentList(true, false);
    Globals::DoRedraw = true;
    return true;
  };
  switch (Sym) {
    case 'a': {
      const int32_t sample = PageSampleList::PageSampleListCurrentSampleNr();
      Globals::ChangeSong([&](TEngineTrack&) {
        for (size_t k = 0; k < 120; ++k) m.Samples[k] = static_cast<uint16_t>(sample);
      });
      return done("Every note now plays sample " + std::to_string(sample));
    }
    case 'n':
    case 'p': {
      // 'n' continues from the row above, a half tone up, and 'p' from the row below, a half tone
      // down. If row 9 holds note 50, 'n' on row 10 writes 51 with the same sample and moves to
      // row 11, so repeated presses fill the table in a run.
      const int32_t source = Sym == 'n' ? r - 1 : r + 1;
      if (source >= 0 && source <= 119) {
        const int32_t note = m.Notes[static_cast<size_t>(source)] + (Sym == 'n' ? 1 : -1);
        // A note that would leave 1..120 is not written and the cursor stays, yet the key still
        // counts as taken.
        if (note >= 1 && note <= 120) {
          Globals::ChangeSong([&](TEngineTrack&) {
            m.Notes[row] = static_cast<uint8_t>(note);
            m.Samples[row] = m.Samples[static_cast<size_t>(source)];
          });
          p.NoteTable->ItemIndex = std::clamp(r + (Sym == 'n' ? 1 : -1), 0, 119);
        }
      }
      return done("");
    }
    case CPAL::ksInsert:
    case CPAL::ksDelete:
      Globals::ChangeSong([&](TEngineTrack&) {
        if (Sym == CPAL::ksInsert)
          PageInstrumentListNoteTransInsert(I, r);
        else
          PageInstrumentListNoteTransDelete(I, r);
      });
      return done("");
    case CPAL::ksUp:
    case CPAL::ksDown:
      Globals::ChangeSong([&](TEngineTrack&) { PageInstrumentListNoteTransTranspose(I, Sym == CPAL::ksUp ? 1 : -1); });
      return done(Sym == CPAL::ksUp ? "Every note of the table a half tone up" : "Every note of the table a half tone down");
    default: return false;
  }
}

// Alt keys of the slot operations; true when taken.
bool InstrumentListSlotKey(uint32_t Sym, int32_t N) {
  // May be null for an empty slot. Only the name clearing uses it directly; the other operations
  // work by slot number or through a dialog.
  TEngineInstrument* instrument = InstrumentListInstrument(N);
  // The dialog is a hook that may be unset, in which case a message appears instead. The key
  // counts as taken either way.
  auto dialog = [](int32_t Mode) {
    if (ShowDialogInstrumentListInstrumentNumber)
      ShowDialogInstrumentListInstrumentNumber(Mode);
    else
      InstrumentListFlash("The instrument number dialog is not part of the program yet");
    return true;
  };
  switch (Sym) {
    case 'c':
      // Clears only the instrument's name and file name, leaving its settings. On an empty slot
      // the key is still taken, so it does not reach the focused control.
      if (instrument) {
        Globals::ChangeSong([instrument](TEngineTrack&) {
          instrument->Name.clear();
          instrument->FileName.clear();
        });
        ReinitPageInstrumentList(true, false);
        Globals::DoRedraw = true;
      }
      return true;
    case 'd':
      // Deleting, wiping and updating the song ask first, and their work is done in the procedure
      // that gets the answer.
      DialogRequests::CreateYesNoDialog("Delete this instrument and all its samples?", PageInstrumentListDeleteProc, false);
      return true;
    case 'o': PageSaveInstrument::EnterPageSaveInstrument(); return true;
    case 'p': return dialog(3);
    case 'r': return dialog(0);
    case 's': return dialog(1);
    case 'x': return dialog(2);
    case 'u':
      DialogRequests::CreateYesNoDialog("Lay this note table over the whole song?",
                                        PageInstrumentListUpdatePatternDataProc, false);
      return true;
    case 'w':
      DialogRequests::CreateYesNoDialog("Are you sure to wipe this instrument?", PageInstrumentListClearProc, false);
      return true;
    // Both keys move slots at once, without a question. The sign gives the direction: -1 for
    // delete and 1 for insert.
    case CPAL::ksDelete: PageInstrumentListMoveSlots(N, -1); return true;
    case CPAL::ksInsert: PageInstrumentListMoveSlots(N, 1); return true;
    default: return false;
  }
}

// Alt keys of the envelope tools; true when taken.
bool InstrumentListEnvelopeKey(uint32_t Sym) {
  auto open = [](const std::function<void()>& Dialog) {
    if (Dialog)
      Dialog();
    else
      InstrumentListFlash("The envelope dialog is not part of the program yet");
    return true;
  };
  switch (Sym) {
    case 'b': PageInstrumentListEnvelopeLoopCut(true); return true;
    case 'l': PageInstrumentListEnvelopeLoopCut(false); return true;
    case 'e': return open(ShowDialogEnvelopeResize);
    case 'f':
      PageInstrumentListEnvelopeScale(2.0);
      InstrumentListFlash("Envelope stretched to twice its length");
      return true;
    case 'g':
      PageInstrumentListEnvelopeScale(0.5);
      InstrumentListFlash("Envelope pulled together to half its length");
      return true;
    case 'z': return open(ShowDialogEnvelopeADSR);
    default: return false;
  }
}

}  // namespace

// Tries the page's own keys in a fixed order before the focused control gets the key. MIDI
// messages are dealt with first, and key releases go straight to the controls.
bool PageInstrumentListHandleKeyPress(CPAL::PKeySym K) {
  TInstrumentListPage& p = pnInstrumentList;
  if (!p.List || !Globals::Track) return false;
  InstrumentListFollowEditor();
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  if (K->IsMIDI) {
    // MIDI notes on an empty slot are refused rather than creating an instrument.
    if (n == 0 || !InstrumentListInstrument(n)) return false;
    InstrumentListMIDI(K, n);
    return true;
  }
  if (K->Pressed) {
    const uint32_t s = K->Sym;
    const bool alt = InstrumentListAlt(K);
    TCustomControl* focus = p.Controls->FocusedControl;
    if (InstrumentListCtrl(K) && (s == CPAL::ksPageUp || s == CPAL::ksPageDown)) {
      const int32_t old = p.List->ItemIndex;
      // Steps one slot and stops at the ends, rows 0 and 254, without wrapping round.
      p.List->ItemIndex = std::clamp(old + (s == CPAL::ksPageUp ? -1 : 1), 0, 254);
      if (p.List->ItemIndex != old) {
        // The editor must learn of the new selection now, because this path returns before the
        // common hand-back at the end.
        InstrumentListEditorFollows();
        ReinitPageInstrumentList(true, false);
      }
      Globals::DoRedraw = true;
      return true;
    }
    // Comes before the slot keys because both sets use 'p', Insert and Delete. With the note table
    // focused they edit the table; anywhere else they act on the slot.
    if (alt && focus == p.NoteTable && n != 0)
      if (TEngineInstrument* i = InstrumentListInstrument(n); i && InstrumentListNoteTableKey(s, *i)) return true;
    // While an edit field of the OPL tab has the focus, the slot keys are passed over, so that the
    // field receives these Alt combinations itself.
    const bool onRegisters = focus && PageInstrumentListOPL3Tab.IsControl && PageInstrumentListOPL3Tab.IsControl(focus) &&
                             dynamic_cast<TCustomEdit*>(focus) != nullptr;
    if (alt && n != 0 && !onRegisters && InstrumentListSlotKey(s, n)) return true;
    // Reached with 'n' only when the note table did not take it, since there the same key
    // continues a run of notes.
    if (alt && s == 'n') {
      Globals::MultiChannelPlayback = !Globals::MultiChannelPlayback;
      InstrumentListFlash(Globals::MultiChannelPlayback ? "Multichannel playback enabled"
                                                        : "Multichannel playback disabled");
      return true;
    }
    if (alt && focus == p.Envelope && PageInstrumentListCurrentEnvelope() && InstrumentListEnvelopeKey(s)) return true;
    if (!(K->Modifiers & CPAL::ModCtrl) && (K->Unicode == '<' || K->Unicode == '>')) {
      if (focus == p.NoteTable) {
        TCustomSampleListBox* samples = PageSampleList::PageSampleListSampleListBox;
        const int32_t index = samples ? samples->ItemIndex : 0;
        // The list row counts from 0 and the sample number from 1. On row 4, which is sample 5,
        // '<' gives 4 and '>' gives 4 + 2 = 6. The clamp stops at 1 and 255.
        const int32_t number = std::clamp(K->Unicode == '<' ? index : index + 2, 1, 255);
        if (samples) samples->ItemIndex = number - 1;
        if (!Globals::Track->InstrumentMode) Globals::EditorPosition.Instrument = number;
        PageSampleList::ReinitPageSampleList(false, false);
        InstrumentListFlash("Sample " + std::to_string(number));
      } else {
        const int32_t channels = InstrumentListSongChannels();
        if (channels > 0) {
          // The play channel wraps round: with 8 channels, '>' goes from 7 to 0 and '<' from 0 to
          // 7.
          Globals::PlayChannel = K->Unicode == '<' ? (Globals::PlayChannel <= 0 ? channels - 1 : Globals::PlayChannel - 1)
                                                   : (Globals::PlayChannel + 1 >= channels ? 0 : Globals::PlayChannel + 1);
          InstrumentListFlash("Using channel " + InstrumentListHexChannel(Globals::PlayChannel) + " for playback");
        }
      }
      Globals::DoRedraw = true;
      return true;
    }
  }
  // The result is kept while the editor takes over the list's selection, which the handled key may
  // have moved.
  const bool taken = p.Controls->HandleKey(K);
  InstrumentListEditorFollows();
  return taken;
}

void PageInstrumentListHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  TInstrumentListPage& p = pnInstrumentList;
  if (!p.List) return;
  // The click is framed the same way as a key: the editor's choice comes in first, so that a click
  // elsewhere on the page acts on the right instrument, and the list's choice goes back
  // afterwards.
  InstrumentListFollowEditor();
  p.Controls->HandleMouse(X, Y, Button);
  InstrumentListEditorFollows();
}

}  // namespace PageInstrumentList
