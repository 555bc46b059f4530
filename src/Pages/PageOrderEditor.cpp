/*
 * Edits either the song's pattern order and channel settings or their drum counterparts, with
 * PageOrderEditorEditDrum choosing the set. The helpers EditedOrderList, CurrentChannelCount and
 * CurrentChannelSettings turn that flag into the right data, so the callbacks and the drawing code
 * work for both modes. The order list box holds no entries itself but reads and writes them
 * through callbacks. Changes to the song go through Globals::ChangeSong, and channel fields are
 * also copied to the playing voice. The order cursor is shared with the rest of the program
 * through Globals::EditorPosition.Order.
 */
#include "Pages/PageOrderEditor.h"

#include <algorithm>

#include "Internal/Toolkit/ControlMaker.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"

using CPAL::PKeySym;

namespace PageOrderEditor {

namespace {

// Used to tell a bare F11, which switches the mode, from F11 with a modifier.
constexpr uint32_t OrderPageModifiers = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
constexpr uint8_t OrderPageRuleGlyph = 129;

// The order list the page edits in the mode shown.
TEnginePatternOrder* EditedOrderList() {
  // Null without a song; callers test for it before they touch an entry.
  if (!Globals::Track) return nullptr;
  return PageOrderEditorEditDrum ? &Globals::Track->SecondPatternOrder : &Globals::Track->PatternOrder;
}

bool IsOrderListBox(const TCustomControl* Sender) {
  // The box pointer is null until the page is built, so a null Sender has to be refused before the
  // comparison.
  return Sender != nullptr && Sender == PageOrderEditorOrderListBox;
}

// Rows 0 to 255 can be edited. The entry behind them is outside this range and is left alone by
// the page.
bool OrderRow(int32_t Row) { return Row >= 0 && Row <= OrderList::LastEntry; }

// A pattern slot that holds rows (a pattern with 0 rows counts as absent).
TEnginePattern* ExistingPattern(int32_t Number) {
  if (!Globals::Track || Number < 0 || Number >= TrackPatternSlots) return nullptr;
  TEnginePattern* p = Globals::Track->Patterns[size_t(Number)].get();
  return p != nullptr && p->Rows > 0 ? p : nullptr;
}

// Values an order entry may take: a song pattern or one of the two markers. The numbers between
// name no pattern slot the song can save, so they are refused.
bool OrderValueAdmitted(int32_t Value) {
  // With song patterns 00 to EF, a typed F3 is refused while FE and FF pass as markers.
  return (Value >= 0 && Value < TrackSongPatterns) || Value == PatternOrderSkip || Value == PatternOrderEnd;
}

// The page's controls, wired to its procedure.
const CustomControls::TControlMaker OrderMake{[] { return PageOrderEditorControls.get(); }, PageOrderEditorOnProc, {}};

// A channel name as stored: at most 19 characters, no trailing blanks.
std::string StoredChannelName(std::string Name) {
  // The cut comes before the trimming, so a blank that the cut leaves at the end is removed as
  // well. A name made of blanks becomes empty.
  if (Name.size() > size_t(ChannelNameLength)) Name.resize(size_t(ChannelNameLength));
  while (!Name.empty() && Name.back() == ' ') Name.pop_back();
  return Name;
}

void StoreChannelName(int32_t Channel, const std::string& Name) {
  TEngineChannelSettings* settings = CurrentChannelSettings(Channel);
  // Moving the name cursor also ends up here, and an unchanged name returns before the song is
  // touched.
  if (settings == nullptr || settings->Name == Name) return;
  try {
    Globals::ChangeSong([&](TEngineTrack&) { settings->Name = Name; });
  } catch (...) {
    // A failed store leaves the old name; the page stays usable.
  }
  if (PageOrderEditorChannelNameEdit) PageOrderEditorChannelNameEdit->Text = Name;
}

}  // namespace

// ---------------------------------------------------------------- channel access

int32_t CurrentChannelCount() {
  // The stored count is clamped to the size of the settings array, so an index below the result
  // can be used on that array without a further test. No song counts as 0 channels.
  if (!Globals::Track) return 0;
  const TEngineTrack& t = *Globals::Track;
  if (PageOrderEditorEditDrum)
    return std::clamp(t.DrumChannelsCount, 0, int32_t(t.DrumChannelSettings.size()));
  return std::clamp(t.TrackChannelsCount, 0, int32_t(t.ChannelSettings.size()));
}

int32_t CurrentChannelNr() {
  if (!PageOrderEditorChannelListBox) return -1;
  const int32_t i = PageOrderEditorChannelListBox->ItemIndex;
  // With no channels ItemIndex is still 0, and this test turns it into -1, which
  // CurrentChannelSettings answers with null.
  return i >= 0 && i < CurrentChannelCount() ? i : -1;
}

TEngineChannelSettings* CurrentChannelSettings(int32_t Channel) {
  // The count is 0 without a song, so an index that passes here also proves that Globals::Track
  // exists.
  if (Channel < 0 || Channel >= CurrentChannelCount()) return nullptr;
  auto& settings = PageOrderEditorEditDrum ? Globals::Track->DrumChannelSettings : Globals::Track->ChannelSettings;
  return &settings[size_t(Channel)];
}

TEngineChannel* CurrentPlayChannel(int32_t Channel) {
  if (Channel < 0 || Channel >= CurrentChannelCount()) return nullptr;
  const auto& voices = PageOrderEditorEditDrum ? Globals::Track->DrumChannels : Globals::Track->TrackChannels;
  // The voices are a list of their own that can be shorter than the settings or have empty places.
  // Null means that there is no voice to update, not that the channel is invalid.
  return size_t(Channel) < voices.size() ? voices[size_t(Channel)].get() : nullptr;
}

int32_t CurrentDrumInstrument(int32_t Channel) {
  // 0 stands for no instrument and is also the answer in song mode and for an invalid channel.
  if (!PageOrderEditorEditDrum || Channel < 0 || Channel >= CurrentChannelCount()) return 0;
  const auto& table = Globals::Track->DrumInstruments;
  return size_t(Channel) < table.size() ? table[size_t(Channel)] : 0;
}

std::string DrumInstrumentName(int32_t Channel) {
  const int32_t n = CurrentDrumInstrument(Channel);
  // Number 0 means none and has no name. A number that passes proves there is a song, because
  // CurrentDrumInstrument gives 0 without one.
  if (n < 1 || n > 511) return {};
  const TEngineTrack& t = *Globals::Track;
  // The same number points into the instruments or into the samples, depending on the song's mode;
  // an empty slot gives an empty name.
  if (t.InstrumentMode) return t.Instruments[size_t(n)] ? t.Instruments[size_t(n)]->Name : std::string();
  return t.Samples[size_t(n)] ? t.Samples[size_t(n)]->Name : std::string();
}

// ---------------------------------------------------------------- order list callbacks

int32_t PageOrderEditorOnGetOrderPatternProc(TCustomControl* Sender, int32_t Row) {
  if (!IsOrderListBox(Sender)) return 0;
  const TEnginePatternOrder* list = EditedOrderList();
  // A row outside the list reads as the end marker, which the name callbacks below treat as having
  // no name.
  if (!OrderRow(Row) || list == nullptr) return PatternOrderEnd;
  return list->HolePatternOrderWert(uint16_t(Row));
}

std::string PageOrderEditorOnGetOrderPatternNameProc(TCustomControl* Sender, int32_t Row) {
  if (!IsOrderListBox(Sender) || !OrderRow(Row) || !Globals::Track) return {};
  const int32_t entry = PageOrderEditorOnGetOrderPatternProc(Sender, Row);
  // The skip and end markers lie above the song patterns, so this test keeps them from being used
  // as an index.
  if (entry >= TrackSongPatterns) return {};
  // Drum pattern names come from a table indexed by number, so they are available without looking
  // at a pattern. In song mode the name is part of the pattern itself.
  if (PageOrderEditorEditDrum) return Globals::Track->DrumPatternNames[size_t(entry)];
  const TEnginePattern* p = ExistingPattern(entry);
  return p ? p->Name : std::string();
}

// Renames the pattern that the row refers to, not the row: other rows with the same number show
// the new name too. OrderListLocked is not consulted, as the order entries stay as they are.
void PageOrderEditorOnSetOrderPatternNameProc(TCustomControl* Sender, int32_t Row, const std::string& Name) {
  if (!IsOrderListBox(Sender) || !OrderRow(Row) || !Globals::Track) return;
  const int32_t entry = PageOrderEditorOnGetOrderPatternProc(Sender, Row);
  if (entry >= TrackSongPatterns) return;
  Globals::ChangeSong([&](TEngineTrack& song) {
    if (PageOrderEditorEditDrum) {
      song.DrumPatternNames[size_t(entry)] = Name;
    } else if (TEnginePattern* p = ExistingPattern(entry)) {
      p->Name = Name;
    } else {
      // A pattern without rows has nowhere to keep a name, so the change reports that nothing was
      // stored.
      return false;
    }
    return true;
  });
}

void PageOrderEditorOnSetOrderPatternProc(TCustomControl* Sender, int32_t Row, int32_t Value) {
  if (!IsOrderListBox(Sender) || !OrderRow(Row)) return;
  TEnginePatternOrder* list = EditedOrderList();
  if (list == nullptr) return;
  // The lock is tested before the value, so a locked list answers with the lock message even for a
  // number that would be refused anyway.
  if (OrderListLocked) {
    Globals::ShowFlash(LockedMessage, 1000);
    return;
  }
  if (!OrderValueAdmitted(Value)) {
    Globals::ShowFlash("Patterns are numbered 00 to EF; FE skips, FF ends", 1000);
    return;
  }
  // CheckPatterns runs inside the same change, after the new entry is in place, so that it sees
  // the order as it now stands.
  Globals::ChangeSong([&](TEngineTrack& song) {
    list->SetzePatternOrderWert(uint16_t(Row), uint16_t(Value));
    song.CheckPatterns();
  });
}

void PageOrderEditorOnActionOrderPatternProc(TCustomControl* Sender, int32_t Row, bool DoInsert, bool DoDelete,
                                             bool DoSetRestart) {
  if (!IsOrderListBox(Sender) || !OrderRow(Row)) return;
  TEnginePatternOrder* list = EditedOrderList();
  if (list == nullptr) return;
  if (OrderListLocked) {
    Globals::ShowFlash(LockedMessage, 1000);
    return;
  }
  // The entries are shifted within one change, with CheckPatterns run before and after. An insert
  // at row 3 moves entries 3..254 to 4..255 and puts an end marker in row 3. At row 255 the range
  // to move is empty and just the marker is written.
  Globals::ChangeSong([&](TEngineTrack& t) {
    t.CheckPatterns();
    auto& e = list->Entries;
    if (DoInsert) {
      // Entries Row..254 move one place down; the old entry 255 is lost, entry 256 is untouched.
      std::copy_backward(e.begin() + Row, e.begin() + OrderList::LastEntry, e.begin() + OrderList::LastEntry + 1);
      e[size_t(Row)] = PatternOrderEnd;
    }
    if (DoDelete) {
      // Deleting row 3 moves entries 4..255 down to 3..254 and fills row 255 with an end marker. A
      // plain forward copy works because the target starts before the source, whereas the insert
      // above has to copy from the back.
      std::copy(e.begin() + Row + 1, e.begin() + OrderList::LastEntry + 1, e.begin() + Row);
      e[size_t(OrderList::LastEntry)] = PatternOrderEnd;
    }
    if (DoSetRestart) t.RestartPosition = Row;
    t.CheckPatterns();
    return DoInsert || DoDelete || DoSetRestart;
  });
}

// ---------------------------------------------------------------- page routines

void InitPageOrderEditor() {
  // Builds the controls and leaves the page in song mode. The heights set here are start values;
  // DrawPageOrderEditor replaces those of the lists and their frames to fit the screen.
  PageOrderEditorControls = std::make_unique<TCustomControlList>();
  TCustomControlList* list = PageOrderEditorControls.get();
  auto* orders = new TCustomOrderListBox(list);
  orders->X = 2, orders->Y = 12, orders->Height = 47;
  orders->OnGetOrderPattern = PageOrderEditorOnGetOrderPatternProc;
  orders->OnGetOrderPatternName = PageOrderEditorOnGetOrderPatternNameProc;
  orders->OnSetOrderPatternName = PageOrderEditorOnSetOrderPatternNameProc;
  orders->OnSetOrderPattern = PageOrderEditorOnSetOrderPatternProc;
  orders->OnActionOrderPattern = PageOrderEditorOnActionOrderPatternProc;
  orders->OnChange = PageOrderEditorOnProc;
  PageOrderEditorOrderListBox = orders;

  PageOrderEditorBox = OrderMake.Make<TCustomBox>(22, 12, 57, 47);
  PageOrderEditorBox->BoxStyle = bsThickSunken;
  PageOrderEditorBox->BoxColor = 2;
  PageOrderEditorBoxText = OrderMake.Label(23, 14, 55, "", 3);
  PageOrderEditorBoxLine = OrderMake.Make<TCustomLine>(23, 16, 55, 1);
  PageOrderEditorBoxLine->LineChar = char(OrderPageRuleGlyph);
  PageOrderEditorBoxLine->TextColor = 1;
  PageOrderEditorBoxLine->BackColor = 2;
  PageOrderEditorChannelBox = OrderMake.Make<TCustomBox>(26, 17, 21, 39);
  PageOrderEditorChannelBox->BoxStyle = bsThickSunken;
  PageOrderEditorChannelBox->BoxColor = 0;
  PageOrderEditorChannelListBox = OrderMake.Make<TCustomListBox>(27, 18, 19, 37);
  PageOrderEditorChannelListBox->ItemIndex = 0;
  PageOrderEditorChannelListBox->OnDrawItem = PageOrderEditorChannelOnListDrawItem;

  PageOrderEditorChannelFieldsBoxes[0] = OrderMake.Box(56, 17, 18, 3, bsThinSunken);
  PageOrderEditorChannelFieldsBoxes[1] = OrderMake.Box(56, 20, 18, 5, bsThinSunken);
  PageOrderEditorChannelFieldsBoxes[2] = OrderMake.Box(56, 25, 18, 4, bsThinSunken);
  OrderMake.Label(52, 18, 0, "Name");
  PageOrderEditorChannelNameEdit = OrderMake.Make<TCustomEdit>(57, 18, 16, 1);
  // The maker has wired OnChange to the page procedure. It is taken off and OnEnter used instead,
  // so the name is not stored at each change of the text.
  PageOrderEditorChannelNameEdit->OnChange = nullptr;
  PageOrderEditorChannelNameEdit->OnEnter = PageOrderEditorOnProc;
  // The edit is 16 columns wide but accepts names of up to 19 characters.
  PageOrderEditorChannelNameEdit->MaxLength = ChannelNameLength;
  OrderMake.Label(49, 21, 0, "Panning");
  // Panning runs from 0 to 256 with 128 as start value. PageOrderEditorOnProc clamps to the same
  // limits, so a range changed here has to be changed there too.
  PageOrderEditorChannelPanningThumbbar = OrderMake.Number(57, 21, 16, 0, 256, 128);
  OrderMake.Label(48, 22, 0, "Surround");
  PageOrderEditorChannelSurroundToggle = OrderMake.Toggle(57, 22, 5);
  OrderMake.Label(50, 23, 0, "Volume");
  PageOrderEditorChannelVolumeThumbbar = OrderMake.Number(57, 23, 16, 0, 64, 64);
  // Frame 4 is made out of turn because index 3 belongs to the instrument frame, which the draw
  // routine shows and hides by that number.
  PageOrderEditorChannelFieldsBoxes[4] = OrderMake.Box(56, 29, 18, 3, bsThinSunken);
  OrderMake.Label(48, 30, 0, "FM Voice");
  PageOrderEditorChannelFMVoiceThumbbar = OrderMake.Number(57, 30, 16, 0, 18, 0);
  PageOrderEditorChannelFMVoiceThumbbar->MinText = "none";
  PageOrderEditorChannelFMVoiceThumbbar->MinValueText = "--";
  PageOrderEditorChannelFMVoiceThumbbar->HexValue = true;
  // The stored value is one above the number shown: 1 appears as 0, and 18 as hexadecimal 11.
  // Value 0 has the texts "none" and "--" instead.
  PageOrderEditorChannelFMVoiceThumbbar->DisplayOffset = -1;
  OrderMake.Label(51, 26, 0, "Muted");
  PageOrderEditorChannelMutedToggle = OrderMake.Toggle(57, 26, 5);
  OrderMake.Label(48, 27, 0, "Disabled");
  PageOrderEditorChannelDisabledToggle = OrderMake.Toggle(57, 27, 5);
  PageOrderEditorChannelInstrumentText = OrderMake.Label(56, 32, 0, "Instrument");
  PageOrderEditorChannelFieldsBoxes[3] = OrderMake.Box(56, 33, 18, 3, bsThinSunken);
  PageOrderEditorChannelInstrumentThumbbar = OrderMake.Number(57, 34, 16, 0, 255, 0);
  PageOrderEditorChannelInstrumentThumbbar->MinText = "Off";
  PageOrderEditorChannelInstrumentNameText = OrderMake.Label(56, 36, 22, "", 3);
  PageOrderEditorChannelHintText = OrderMake.Label(48, 38, 30, "");
  PageOrderEditorChannelHintSecondText = OrderMake.Label(48, 39, 30, "");
  // Labels and frames take no part in the page's changes.
  for (TCustomControl* c : list->Items)
    if (dynamic_cast<TCustomDrawOnly*>(c) != nullptr) c->OnChange = nullptr;

  list->FocusedControl = orders;
  list->LinearUpDown = true;
  // These variables live outside the control list and outlast DonePageOrderEditor, so a page built
  // again has to reset them itself.
  PageOrderEditorEditDrum = false;
  ChannelNameCursorPosition = ChannelItemIndex = DrumChannelItemIndex = 0;
}

void DonePageOrderEditor() {
  // With the list gone, the entry points that test PageOrderEditorControls either return or build
  // the page anew.
  PageOrderEditorControls.reset();
  PageOrderEditorOrderListBox = nullptr;
  PageOrderEditorBox = nullptr;
  PageOrderEditorBoxText = nullptr;
  PageOrderEditorBoxLine = nullptr;
  PageOrderEditorChannelBox = nullptr;
  PageOrderEditorChannelListBox = nullptr;
  PageOrderEditorChannelFieldsBoxes.fill(nullptr);
  PageOrderEditorChannelNameEdit = nullptr;
  PageOrderEditorChannelPanningThumbbar = nullptr;
  PageOrderEditorChannelSurroundToggle = nullptr;
  PageOrderEditorChannelVolumeThumbbar = nullptr;
  PageOrderEditorChannelFMVoiceThumbbar = nullptr;
  PageOrderEditorChannelMutedToggle = nullptr;
  PageOrderEditorChannelDisabledToggle = nullptr;
  PageOrderEditorChannelInstrumentText = nullptr;
  PageOrderEditorChannelInstrumentThumbbar = nullptr;
  PageOrderEditorChannelInstrumentNameText = nullptr;
  PageOrderEditorChannelHintText = nullptr;
  PageOrderEditorChannelHintSecondText = nullptr;
}

void ReinitPageOrderEditor() {
  if (!PageOrderEditorControls) return;
  // The order entries need no refill, since the box reads them through its callbacks. If
  // Globals::EditorPosition.Order names another valid row, the next draw moves the cursor there.
  PageOrderEditorOrderListBox->TopIndex = PageOrderEditorOrderListBox->ItemIndex = 0;
  PageOrderEditorOrderListBox->CursorColumn = 0;
  // The remembered cursor of the hidden mode is reset too, or the next mode switch would bring
  // back a position from the old song.
  ChannelNameCursorPosition = ChannelItemIndex = DrumChannelItemIndex = 0;
  PageOrderEditorChannelListBox->ItemIndex = 0;
  ReinitPageOrderEditorChannelFields();
  Globals::DoRedraw = true;
}

void ReinitPageOrderEditorChannelFields() {
  if (!PageOrderEditorControls) return;
  const int32_t nr = CurrentChannelNr();
  const TEngineChannelSettings* s = CurrentChannelSettings(nr);
  // Without a channel the two texts are emptied, while the numeric fields and switches keep their
  // last values.
  if (s == nullptr) {
    PageOrderEditorChannelNameEdit->Text.clear();
    PageOrderEditorChannelInstrumentNameText->Caption.clear();
    return;
  }
  PageOrderEditorChannelNameEdit->Text = s->Name;
  PageOrderEditorChannelPanningThumbbar->Value = int32_t(s->Panning);
  PageOrderEditorChannelSurroundToggle->Checked = s->Surround;
  PageOrderEditorChannelVolumeThumbbar->Value = int32_t(s->Volume);
  PageOrderEditorChannelFMVoiceThumbbar->Value = s->OPL3Voice;
  PageOrderEditorChannelMutedToggle->Checked = s->Mute;
  PageOrderEditorChannelDisabledToggle->Checked = s->Disable;
  PageOrderEditorChannelInstrumentThumbbar->Value = CurrentDrumInstrument(nr);
  PageOrderEditorChannelInstrumentNameText->Caption = DrumInstrumentName(nr);
}

// Brings the controls in line with the song and the screen size before painting them, and builds
// the page if that has not happened yet.
void DrawPageOrderEditor() {
  if (!PageOrderEditorControls) InitPageOrderEditor();
  const bool drum = PageOrderEditorEditDrum;
  Globals::ActivePage =
      drum ? "Drum Order List and Drum Channel Settings (F11)" : "Order List and Channel Settings (F11)";
  if (OrderListLocked) Globals::ActivePage += " - LOCKED";
  const std::string title = drum ? "Drum Channel Settings" : "Channel Settings";
  PageOrderEditorBoxText->Caption = title;
  PageOrderEditorBoxText->TextOffset = (PageOrderEditorBoxText->Width - int32_t(title.size())) / 2;
  Globals::HelpPage = Globals::CurrentPage;

  TCustomOrderListBox& orders = *PageOrderEditorOrderListBox;
  const int32_t order = Globals::EditorPosition.Order;
  // The editor position can be moved from elsewhere, and the list follows it here. The other
  // direction, from list to editor position, is in PageOrderEditorOnProc.
  if (OrderRow(order) && order != orders.ItemIndex) orders.ItemIndex = order;
  const TEngineTrack* t = Globals::Track.get();
  // A row is marked as playing while the song plays by its order; -1 removes the mark when
  // playback is stopped or repeats a single pattern.
  orders.PlayingIndex = t == nullptr || !t->Playing || t->PatternPlayMode ? -1 : Globals::SubTrackInfo.Order;
  orders.RestartIndex = t ? t->RestartPosition : 0;

  const int32_t rows = Globals::MainScreen.Height / GlobalData::FontHeight;
  // On a screen of 60 rows the outer frames cover rows 12 to 58, the channel frame rows 17 to 56
  // and the channel list rows 18 to 55.
  orders.Height = PageOrderEditorBox->Height = rows - 13;
  PageOrderEditorChannelBox->Height = rows - 20;
  PageOrderEditorChannelListBox->Height = rows - 22;

  const int32_t count = CurrentChannelCount();
  TCustomListBox& channels = *PageOrderEditorChannelListBox;
  if (int32_t(channels.Items.size()) != count) {
    // The items are empty strings because the names are painted by
    // PageOrderEditorChannelOnListDrawItem; what counts is how many there are.
    channels.Items.assign(size_t(count), std::string());
    // The cursor is corrected before the fields are refilled, as they read it. Going from 20
    // channels to 8 moves a cursor at 15 to 7; with no channels it rests at 0.
    if (channels.ItemIndex >= count) channels.ItemIndex = std::max(count - 1, 0);
    ReinitPageOrderEditorChannelFields();
  }
  // The instrument field applies to drum channels, so it is hidden in song mode and while there
  // are no channels.
  const bool instrument = drum && count >= 1;
  PageOrderEditorChannelInstrumentText->Visible = PageOrderEditorChannelFieldsBoxes[3]->Visible = instrument;
  PageOrderEditorChannelInstrumentThumbbar->Visible = PageOrderEditorChannelInstrumentNameText->Visible = instrument;
  PageOrderEditorChannelInstrumentText->Caption = t == nullptr || !t->InstrumentMode ? "Sample" : "Instrument";
  PageOrderEditorChannelHintText->Caption = count < 1 ? "No drum channels yet." : "";
  PageOrderEditorChannelHintSecondText->Caption = count < 1 ? "The number is set with F12." : "";

  PageOrderEditorControls->Draw();
  if (t == nullptr) return;
  // The channel numbers stand in columns 24 and 25, outside the list and left of its frame. They
  // are painted after Draw, since the large frame's background would otherwise cover them.
  for (int32_t i = 0; i < channels.Height; ++i) {
    const int32_t c = channels.TopIndex + i;
    if (c < 0 || c >= count) break;
    Globals::DrawText(EngineFunctions::Hex2C(uint8_t(c)), 24, channels.Y + i, c == channels.ItemIndex ? 3 : 0, 2);
  }
}

void PageOrderEditorChannelOnListDrawItem(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t,
                                          int32_t, uint32_t Fg, uint32_t Bg, bool Selected, bool Focused) {
  const TEngineChannelSettings* s = CurrentChannelSettings(Index);
  if (s == nullptr) return;
  // The row with the name cursor is painted character by character over the full 19 places, so
  // that the cursor can also stand on a blank behind the end of the name. Other rows are drawn as
  // one text.
  if (Selected && Focused && Sender == PageOrderEditorChannelListBox && ChannelNameCursorPosition >= 0) {
    for (int32_t p = 0; p < ChannelNameLength; ++p) {
      const uint8_t ch = p < int32_t(s->Name.size()) ? uint8_t(s->Name[size_t(p)]) : ' ';
      if (p == ChannelNameCursorPosition)
        CustomControls::DrawEditCursorChar(ch, X + p, Y, Fg, Bg, Bg, Fg);
      else
        Globals::DrawChar(ch, X + p, Y, Fg, Bg);
    }
    return;
  }
  Globals::DrawTextLen(s->Name, ChannelNameLength, X, Y, Fg, Bg);
}

// Receives the changes of the page's controls. The two lists just move a cursor; the remaining
// senders store one field of the current channel.
void PageOrderEditorOnProc(TCustomControl* Sender) {
  if (!PageOrderEditorControls || Sender == nullptr) return;
  Globals::DoRedraw = true;
  if (Sender == PageOrderEditorOrderListBox) {
    const int32_t i = PageOrderEditorOrderListBox->ItemIndex;
    // DrawPageOrderEditor copies the editor position back into the list, so without this line the
    // cursor would jump back at the next draw.
    if (OrderRow(i)) Globals::EditorPosition.Order = i;
    return;
  }
  if (Sender == PageOrderEditorChannelListBox) {
    // Another channel has another name, so the name cursor starts at its first character.
    ChannelNameCursorPosition = 0;
    ReinitPageOrderEditorChannelFields();
    return;
  }
  const int32_t nr = CurrentChannelNr();
  TEngineChannelSettings* s = CurrentChannelSettings(nr);
  if (s == nullptr) return;
  // The voice may be null. Where it exists it receives the new value along with the settings, so
  // the change reaches a channel that is already playing.
  TEngineChannel* voice = CurrentPlayChannel(nr);
  const int32_t value = Sender->Value;
  try {
    Globals::ChangeSong([&](TEngineTrack&) {
      bool stored = true;
      if (Sender == PageOrderEditorChannelNameEdit) {
        s->Name = StoredChannelName(Sender->Text);
      } else if (Sender == PageOrderEditorChannelPanningThumbbar) {
        // Values are clamped before the conversion to unsigned, so a negative one becomes 0 and
        // not a huge number.
        s->Panning = uint32_t(std::clamp(value, 0, 256));
        if (voice) voice->Panning = int32_t(s->Panning);
      } else if (Sender == PageOrderEditorChannelSurroundToggle) {
        s->Surround = Sender->Checked;
        if (voice) voice->Surround = s->Surround;
      } else if (Sender == PageOrderEditorChannelVolumeThumbbar) {
        s->Volume = uint32_t(std::clamp(value, 0, 64));
        if (voice) voice->ChannelVolume = float(s->Volume);
      } else if (Sender == PageOrderEditorChannelMutedToggle) {
        s->Mute = Sender->Checked;
        if (voice) voice->Muted = s->Mute;
      } else if (Sender == PageOrderEditorChannelDisabledToggle) {
        s->Disable = Sender->Checked;
        if (voice) voice->Disabled = s->Disable;
      } else if (Sender == PageOrderEditorChannelFMVoiceThumbbar) {
        s->OPL3Voice = uint8_t(std::clamp(value, 0, 18));
        if (voice) voice->OPL3Voice = s->OPL3Voice;
      } else if (Sender == PageOrderEditorChannelInstrumentThumbbar && PageOrderEditorEditDrum &&
                 size_t(nr) < Globals::Track->DrumInstruments.size()) {
        // The index was compared with the table's size in the condition above, because the table
        // can be shorter than the channel list.
        Globals::Track->DrumInstruments[size_t(nr)] = uint16_t(std::clamp(value, 0, 255));
      } else {
        // A sender that matches none of the fields leaves the song as it was, and the change
        // reports that.
        stored = false;
      }
      return stored;
    });
  } catch (...) {
    // The lock is released by the guard; a failed store leaves the old value.
  }
  // The name follows from the number that may just have been stored, so it is looked up again
  // after the change.
  PageOrderEditorChannelInstrumentNameText->Caption = DrumInstrumentName(nr);
}

// Edits the channel name directly in the list row. It works on a copy of the name and stores that
// at the end; false means that the key was not used and other handlers may take it. Shift is
// allowed, as capitals need it.
bool PageOrderEditorChannelNameKey(PKeySym Key) {
  if (!PageOrderEditorControls || Key == nullptr || Key->IsMIDI || !Key->Pressed) return false;
  if (PageOrderEditorControls->FocusedControl != PageOrderEditorChannelListBox) return false;
  if (Key->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)) return false;
  const int32_t nr = CurrentChannelNr();
  const TEngineChannelSettings* s = CurrentChannelSettings(nr);
  if (s == nullptr) return false;
  std::string name = s->Name;
  // A reference to the page's shared cursor, so moving it here also moves the one that the list
  // row paints.
  int32_t& pos = ChannelNameCursorPosition;
  const int32_t last = ChannelNameLength - 1;
  switch (Key->Sym) {
    case CPAL::ksBackspace:
      if (pos > 0) {
        --pos;
        // The cursor can stand behind the end of the name; Backspace then moves it left without
        // removing a character.
        if (pos < int32_t(name.size())) name.erase(size_t(pos), 1);
      }
      break;
    case CPAL::ksDelete:
      if (pos >= 0 && pos < int32_t(name.size())) name.erase(size_t(pos), 1);
      break;
    case CPAL::ksRight: pos = std::clamp(pos + 1, 0, last); break;
    case CPAL::ksLeft: pos = std::max(pos - 1, 0); break;
    case CPAL::ksInsert: CustomControls::ToggleEditInsertMode(); break;
    default: {
      const uint32_t ch = Key->Unicode;
      // Codes 32 to 255 except 127 fit into one byte and count as text. Others return here, before
      // anything is stored.
      if (ch < 32 || ch > 255 || ch == 127 || pos < 0) return false;
      const size_t p = size_t(pos);
      // Trailing blanks are not stored, so they are restored when typing goes on behind them.
      // After "Bass" and a blank, the stored name has 4 characters and the cursor is at 5; typing
      // D first pads to 5 and gives "Bass D".
      if (name.size() < p) name.resize(p, ' ');
      if (CustomControls::EditInsertMode) {
        // Inserting into a full name makes it 20 characters long, and StoredChannelName then drops
        // the last one.
        name.insert(p, 1, char(ch));
      } else if (p < name.size()) {
        name[p] = char(ch);
      } else {
        name += char(ch);
      }
      // The cursor stops at the last place, 18, where further characters replace or push out the
      // one there.
      pos = std::min(pos + 1, last);
      break;
    }
  }
  StoreChannelName(nr, StoredChannelName(name));
  Globals::DoRedraw = true;
  return true;
}

bool PageOrderEditorHandleKeyPress(PKeySym Key) {
  if (Key == nullptr) return false;
  if (!PageOrderEditorControls) InitPageOrderEditor();
  // Name typing comes before the page's commands, so a letter typed in the channel list goes into
  // the name and does not trigger a command.
  if (PageOrderEditorChannelNameKey(Key)) return true;
  if (Key->IsMIDI || Key->Sym < 8) return PageOrderEditorControls->HandleKey(Key);
  // The page's commands are asked before the focused control, which receives what they leave over.
  if (PageOrderEditorCommandKey(Key)) return true;
  if (Key->Sym == CPAL::ksF1 + 10 && (Key->Modifiers & OrderPageModifiers) == 0) {
    PageOrderEditorSwitchMode();
    // The shell shows the page on F11 too; the page's own answer leaves that to it.
    return false;
  }
  return PageOrderEditorControls->HandleKey(Key);
}

void PageOrderEditorSwitchMode() {
  if (!PageOrderEditorControls) InitPageOrderEditor();
  // The cursor is saved under the old mode before the flag changes, then the other mode's cursor
  // is brought back. Leaving song mode at channel 5 keeps 5 in ChannelItemIndex until the next
  // switch.
  TCustomListBox& channels = *PageOrderEditorChannelListBox;
  (PageOrderEditorEditDrum ? DrumChannelItemIndex : ChannelItemIndex) = channels.ItemIndex;
  PageOrderEditorEditDrum = !PageOrderEditorEditDrum;
  channels.ItemIndex = PageOrderEditorEditDrum ? DrumChannelItemIndex : ChannelItemIndex;
  ChannelNameCursorPosition = 0;
  // The refill is needed here because the draw routine refills the fields just when the channel
  // count differs, and both modes may have the same count.
  ReinitPageOrderEditorChannelFields();
  Globals::DoRedraw = true;
}

void ShowPageOrderEditor() {
  // A call while the page is already shown changes nothing, so it keeps drum mode. Coming from
  // another page, the order list opens in song mode.
  if (Globals::CurrentPage == pnOrderEditor) return;
  if (PageOrderEditorEditDrum) PageOrderEditorSwitchMode();
  Globals::CurrentPage = pnOrderEditor;
  Globals::DoRedraw = true;
}

void PageOrderEditorHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  // A mouse event may arrive before the first draw, so the page is built here as well.
  if (!PageOrderEditorControls) InitPageOrderEditor();
  PageOrderEditorControls->HandleMouse(X, Y, Button);
}

}  // namespace PageOrderEditor
