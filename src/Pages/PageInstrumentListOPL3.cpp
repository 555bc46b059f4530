/*
 * Shows and edits the OPL3 settings of one instrument by unpacking its packed register bytes into
 * toggles and number fields and packing changes back. Installing hands four callbacks to the
 * instrument list page, which then drives everything: creation fills one shared struct of control
 * pointers, refreshing copies instrument to controls, and a change copies a single control back to
 * the instrument. Creation has to come first, since refresh and change do nothing while the struct
 * is empty. A pair index shared with the page selects which of the instrument's two register sets
 * is read and written.
 */
#include "Pages/PageInstrumentListOPL3.h"

#include <algorithm>
#include <cctype>

#include "Internal/Toolkit/ControlMaker.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentExtendedOPL3.h"
#include "Pages/PageInstrumentList.h"

namespace PageInstrumentListOPL3 {

using PageInstrumentList::PageInstrumentListOPL3Pair;

namespace {

TPageInstrumentListOPL3Controls& ListOPL3() { return PageInstrumentListOPL3Controls; }

// Without a loaded track the answer is false, so the wider non-S3M limits apply.
bool ListOPL3IsS3M() { return Globals::Track && Globals::Track->TrackType == ettS3M; }

// Returns -1 for anything that is not a hex digit, which the parser treats as a separator. The
// cast matters because toupper is undefined for negative char values.
int32_t ListOPL3HexDigit(char C) {
  const char u = char(std::toupper(static_cast<unsigned char>(C)));
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// The two operators' bytes for one setting are neighbours, so the column (0 or 1) is simply added
// to the row's base byte. A row outside 0..7 falls back to row 7; the column is not checked.
int32_t OPL3ValueRegister(int32_t Row, int32_t Column) {
  using PageInstrumentExtendedOPL3::ValueBits;
  return ValueBits[size_t(Row >= 0 && Row < 8 ? Row : 7)].Byte + Column;
}

// The mask applies after shifting down, as in (byte >> Shift) & Mask, so it is also the largest
// value the field can hold.
void OPL3ValueShiftAndMask(int32_t Row, int32_t& Shift, int32_t& Mask) {
  using PageInstrumentExtendedOPL3::ValueBits;
  const auto& b = ValueBits[size_t(Row >= 0 && Row < 8 ? Row : 7)];
  Shift = b.Shift;
  Mask = b.Mask;
}

// Rows outside 0..3 use the mask of row 3.
uint8_t OPL3FlagMask(int32_t Row) {
  using PageInstrumentExtendedOPL3::FlagMask;
  return FlagMask[size_t(Row >= 0 && Row < 4 ? Row : 3)];
}

// Returns a reference into the instrument, so writes through it change the instrument directly.
// Any pair index other than 0 selects the second set.
TEngineInstrumentOPL3Data& CurrentOPL3Data(TEngineInstrument& Instrument) {
  return PageInstrumentListOPL3Pair == 0 ? Instrument.OPL3Data : Instrument.OPL3Data2;
}

const TEngineInstrumentOPL3Data& CurrentOPL3Data(const TEngineInstrument& Instrument) {
  return PageInstrumentListOPL3Pair == 0 ? Instrument.OPL3Data : Instrument.OPL3Data2;
}

// Produces the form that SetOPL3DataFromText reads back: the bytes in register order in hex, with
// one blank between them.
std::string OPL3DataToText(const TEngineInstrumentOPL3Data& Data) {
  std::string text;
  for (uint8_t b : Data.Registers) {
    if (!text.empty()) text += ' ';
    text += EngineFunctions::Hex2C(b);
  }
  return text;
}

// Each run of hex digits becomes one byte and any other character ends the run, so "1F,3" writes
// 0x1F and 0x03. Surplus runs are dropped, and registers without a run keep their old value; empty
// text therefore changes nothing.
void SetOPL3DataFromText(TEngineInstrumentOPL3Data& Data, const std::string& Text) {
  size_t written = 0;
  uint32_t value = 0;
  int32_t digits = 0;
  // One step past the end: the end counts as a blank and closes the last run.
  for (size_t i = 0; i <= Text.size(); ++i) {
    const int32_t digit = i < Text.size() ? ListOPL3HexDigit(Text[i]) : -1;
    if (digit >= 0) {
      // Masking at each step keeps the last two digits of a long run: "1234" yields 0x34.
      value = (value << 4 | uint32_t(digit)) & 0xFF;
      ++digits;
      continue;
    }
    if (digits > 0 && written < Data.Registers.size()) Data.Registers[written++] = uint8_t(value);
    value = 0;
    digits = 0;
  }
}

void CreatePageInstrumentListOPL3Controls(TCustomControlList* List, const TCustomControlProc& Proc) {
  TPageInstrumentListOPL3Controls& c = ListOPL3();
  // Drops pointers from an earlier build before new ones are stored. This must stay ahead of
  // CreateOPL3OperatorTable, which adds to the same struct without clearing it.
  c = {};
  const CustomControls::TControlMaker make = CustomControls::MakerFor(List, Proc);
  c.OPL3TopBox = make.Box(44, 18, 23, 9, bsThickSunken);
  c.OPL3MoreButton = make.Make<TCustomButton>(68, 23, 9, 2);
  c.OPL3MoreButton->Caption = "More";
  c.OPL3MoreButton->CaptionOffset = 3;
  c.OPL3ActiveText = make.Label(38, 19, 0, "Active");
  c.OPL3ActiveToggle = make.Toggle(45, 19, 4);
  c.OPL3ChannelText = make.Label(36, 20, 0, "FM Voice");
  // The range 0..17 is only the starting limit; refreshing narrows it to 0..8 for S3M songs.
  c.OPL3ChannelThumbbar = make.Number(45, 20, 21, 0, 17, 0);
  c.OPL3ChannelThumbbar->HexValue = true;
  c.OPL3VolumeText = make.Label(38, 21, 0, "Volume");
  c.OPL3VolumeThumbbar = make.Number(45, 21, 21, 0, 64, 0);
  c.OPL3ModeText = make.Label(40, 22, 0, "Mode");
  c.OPL3ModeMultiToggle = make.Choice(45, 22, 21, {"Two operators", "Four operators", "Rhythm"});
  c.OPL3VoiceText = make.Label(39, 23, 0, "Voice");
  c.OPL3VoiceMultiToggle = make.Choice(45, 23, 21, {"Bass Drum", "Snare Drum", "Tom Tom", "Cymbal", "Hi-Hat"});
  c.OPL3OutputText = make.Label(38, 24, 0, "Output");
  c.OPL3LeftToggle = make.Toggle(45, 24, 4, true);
  c.OPL3LeftText = make.Label(50, 24, 0, "Left", 1, 0);
  c.OPL3RightToggle = make.Toggle(56, 24, 4, true);
  c.OPL3RightText = make.Label(61, 24, 0, "Right", 1, 0);
  c.OPL3PairText = make.Label(40, 25, 0, "Pair");
  c.OPL3PairMultiToggle = make.Choice(45, 25, 21, {"Operators 1 and 2", "Operators 3 and 4"});
  c.OPL3ColumnText[0] = make.Label(ColumnLeft[0], 27, 0, "Modulator", 3);
  c.OPL3ColumnText[1] = make.Label(ColumnLeft[1], 27, 0, "Carrier", 3);
  CreateOPL3OperatorTable(List, Proc);
}

void CreateOPL3OperatorTable(TCustomControlList* List, const TCustomControlProc& Proc) {
  TPageInstrumentListOPL3Controls& c = ListOPL3();
  const CustomControls::TControlMaker make = CustomControls::MakerFor(List, Proc);
  // Each box leaves a one-cell border around fields 11 wide and 12 rows high (29 to 40), hence 13
  // by 14.
  for (size_t k = 0; k < 2; ++k) c.OPL3ColumnBox[k] = make.Box(ColumnLeft[k] - 1, 28, 13, 14, bsThickSunken);
  // Labels end in column 43, right before the modulator column.
  for (size_t r = 0; r < FlagNames.size(); ++r) {
    // Right-aligns the label: a six-letter name starts in column 38 and ends in 43.
    c.OPL3FlagText[r] = make.Label(44 - int32_t(std::string(FlagNames[r]).size()), 29 + int32_t(r), 0, FlagNames[r]);
    for (size_t k = 0; k < 2; ++k) c.OPL3FlagToggle[k][r] = make.Toggle(ColumnLeft[k], 29 + int32_t(r), 4);
  }
  // The value rows start at 33, directly below the four flag rows 29 to 32.
  for (size_t r = 0; r < ValueNames.size(); ++r) {
    c.OPL3ValueText[r] = make.Label(44 - int32_t(std::string(ValueNames[r]).size()), 33 + int32_t(r), 0, ValueNames[r]);
    for (size_t k = 0; k < 2; ++k)
      c.OPL3ValueThumbbar[k][r] = make.Number(ColumnLeft[k], 33 + int32_t(r), 11, 0, ValueMaxima[r], 0);
  }
  c.OPL3ChannelBox = make.Box(44, 42, 23, 4, bsThickSunken);
  c.OPL3FeedbackText = make.Label(36, 43, 0, "Feedback");
  c.OPL3FeedbackThumbbar = make.Number(45, 43, 21, 0, 7, 0);
  c.OPL3ConnectionText = make.Label(34, 44, 0, "Connection");
  c.OPL3ConnectionMultiToggle = make.Choice(45, 44, 21, {"Frequency modulation", "Additive"});
  c.OPL3RegistersBox = make.Box(42, 46, 37, 3, bsThickSunken);
  c.OPL3RegistersText = make.Label(32, 47, 0, "Registers");
  c.OPL3RegistersEdit = make.Make<TCustomEdit>(43, 47, 35, 1);
  // Twelve two-digit bytes with eleven blanks between them take 24 + 11 = 35 characters.
  c.OPL3RegistersEdit->MaxLength = 35;
  // The text is applied through OnEnter instead of OnChange, because parsing it in the middle of
  // an edit would store half-typed bytes.
  c.OPL3RegistersEdit->OnChange = nullptr;
  c.OPL3RegistersEdit->OnEnter = Proc;
}

// Only forgets the pointers and deletes no control. Refresh and change calls that arrive later see
// a null OPL3TopBox and return.
void DonePageInstrumentListOPL3() { PageInstrumentListOPL3Controls = {}; }

// Refreshing uses this list to show or hide the whole tab, so a newly added control must be
// entered here or it would stay visible on the other tabs. The order has no meaning.
std::vector<TCustomControl*> PageInstrumentListOPL3AllControls() {
  TPageInstrumentListOPL3Controls& c = ListOPL3();
  std::vector<TCustomControl*> all{c.OPL3TopBox,        c.OPL3MoreButton,      c.OPL3ActiveText,
                                   c.OPL3ActiveToggle,  c.OPL3ChannelText,     c.OPL3ChannelThumbbar,
                                   c.OPL3VolumeText,    c.OPL3VolumeThumbbar,  c.OPL3ModeText,
                                   c.OPL3ModeMultiToggle, c.OPL3VoiceText,     c.OPL3VoiceMultiToggle,
                                   c.OPL3OutputText,    c.OPL3LeftToggle,      c.OPL3LeftText,
                                   c.OPL3RightToggle,   c.OPL3RightText,       c.OPL3PairText,
                                   c.OPL3PairMultiToggle, c.OPL3ChannelBox,    c.OPL3FeedbackText,
                                   c.OPL3ConnectionText, c.OPL3FeedbackThumbbar, c.OPL3ConnectionMultiToggle,
                                   c.OPL3RegistersBox,  c.OPL3RegistersText,   c.OPL3RegistersEdit};
  all.insert(all.end(), c.OPL3ColumnText.begin(), c.OPL3ColumnText.end());
  all.insert(all.end(), c.OPL3ColumnBox.begin(), c.OPL3ColumnBox.end());
  all.insert(all.end(), c.OPL3FlagText.begin(), c.OPL3FlagText.end());
  all.insert(all.end(), c.OPL3ValueText.begin(), c.OPL3ValueText.end());
  for (size_t k = 0; k < 2; ++k) {
    all.insert(all.end(), c.OPL3FlagToggle[k].begin(), c.OPL3FlagToggle[k].end());
    all.insert(all.end(), c.OPL3ValueThumbbar[k].begin(), c.OPL3ValueThumbbar[k].end());
  }
  return all;
}

// The More button and the pair choice are left out on purpose: they change what is shown, not the
// voice.
bool IsOPL3Control(const TCustomControl* Control) {
  const TPageInstrumentListOPL3Controls& c = ListOPL3();
  // Needed because the pointers are null before creation, and a null argument would otherwise
  // match them.
  if (Control == nullptr) return false;
  const std::array<const TCustomControl*, 10> single{
      c.OPL3ActiveToggle,     c.OPL3ChannelThumbbar, c.OPL3VolumeThumbbar,   c.OPL3ModeMultiToggle,
      c.OPL3VoiceMultiToggle, c.OPL3LeftToggle,      c.OPL3RightToggle,      c.OPL3FeedbackThumbbar,
      c.OPL3ConnectionMultiToggle, c.OPL3RegistersEdit};
  if (std::find(single.begin(), single.end(), Control) != single.end()) return true;
  for (size_t k = 0; k < 2; ++k) {
    if (std::find(c.OPL3FlagToggle[k].begin(), c.OPL3FlagToggle[k].end(), Control) != c.OPL3FlagToggle[k].end())
      return true;
    if (std::find(c.OPL3ValueThumbbar[k].begin(), c.OPL3ValueThumbbar[k].end(), Control) !=
        c.OPL3ValueThumbbar[k].end())
      return true;
  }
  return false;
}

// Limits come first, then values, captions and visibility, since each step relies on the one
// before. The instrument may be null or the refill skipped; then the controls keep their values
// apart from the song type's limits. Nothing here writes to the instrument.
void RefreshPageInstrumentListOPL3(bool TabShown, const TEngineInstrument* Instrument, bool FullRefill) {
  TPageInstrumentListOPL3Controls& c = ListOPL3();
  if (c.OPL3TopBox == nullptr) return;
  const bool s3m = ListOPL3IsS3M();

  // Limits of the song's type.
  c.OPL3ModeMultiToggle->Max = 2;
  if (s3m && c.OPL3ModeMultiToggle->Value == 1) c.OPL3ModeMultiToggle->Value = 0;
  c.OPL3ChannelThumbbar->Max = s3m ? 8 : 17;
  c.OPL3ChannelThumbbar->Value = std::min(c.OPL3ChannelThumbbar->Value, c.OPL3ChannelThumbbar->Max);
  // The last value row goes up to 3 in S3M songs and 7 otherwise. A larger stored value is
  // displayed as 3, while the register keeps its bits until the field is edited.
  for (size_t k = 0; k < 2; ++k) c.OPL3ValueThumbbar[k][7]->Max = s3m ? 3 : 7;
  // Must precede the CurrentOPL3Data call below, so that an S3M song reads the first register set.
  if (s3m) PageInstrumentListOPL3Pair = 0;

  if (FullRefill && Instrument != nullptr) {
    const TEngineInstrument& in = *Instrument;
    c.OPL3ActiveToggle->Checked = in.OPL3Instrument;
    c.OPL3ChannelThumbbar->Value = std::min<int32_t>(in.OPL3VoiceNumber, c.OPL3ChannelThumbbar->Max);
    c.OPL3VolumeThumbbar->Value = std::min<int32_t>(in.OPL3Volume, 64);
    c.OPL3ModeMultiToggle->Value = std::min<int32_t>(in.OPL3VoiceMode, 2);
    if (s3m && c.OPL3ModeMultiToggle->Value == 1) c.OPL3ModeMultiToggle->Value = 0;
    c.OPL3VoiceMultiToggle->Value = std::min<int32_t>(in.OPL3RhythmDrum, 4);
    c.OPL3LeftToggle->Checked = in.OPL3LeftOutput;
    c.OPL3RightToggle->Checked = in.OPL3RightOutput;
    c.OPL3PairMultiToggle->Value = PageInstrumentListOPL3Pair != 0 ? 1 : 0;
    const TEngineInstrumentOPL3Data& data = CurrentOPL3Data(in);
    for (size_t k = 0; k < 2; ++k) {
      // The flags of both operators sit in bytes 0 and 1, one byte per column.
      for (size_t r = 0; r < 4; ++r)
        c.OPL3FlagToggle[k][r]->Checked = (data.Registers[k] & OPL3FlagMask(int32_t(r))) != 0;
      for (size_t r = 0; r < 8; ++r) {
        int32_t shift = 0, mask = 0;
        OPL3ValueShiftAndMask(int32_t(r), shift, mask);
        // With a shift of 4 and a mask of 15, for example, a byte of 0xA3 gives 10.
        const int32_t value = (data.Registers[size_t(OPL3ValueRegister(int32_t(r), int32_t(k)))] >> shift) & mask;
        c.OPL3ValueThumbbar[k][r]->Value = std::min(value, c.OPL3ValueThumbbar[k][r]->Max);
      }
    }
    // Byte 10 holds feedback in bits 1 to 3 and the connection in bit 0: 0x0B reads as feedback 5,
    // connection 1.
    c.OPL3FeedbackThumbbar->Value = (data.Registers[10] >> 1) & 7;
    c.OPL3ConnectionMultiToggle->Value = data.Registers[10] & 1;
    c.OPL3RegistersEdit->Text = OPL3DataToText(data);
  }

  // Read after the refill so that the captions follow the new instrument's mode. Rhythm mode takes
  // precedence over the pair index.
  const int32_t mode = c.OPL3ModeMultiToggle->Value;
  if (mode == 2) {
    c.OPL3ColumnText[0]->Caption = "Voice";
    c.OPL3ColumnText[1]->Caption = "Bass drum";
  } else if (PageInstrumentListOPL3Pair != 0) {
    c.OPL3ColumnText[0]->Caption = "Modulator 2";
    c.OPL3ColumnText[1]->Caption = "Carrier 2";
  } else {
    c.OPL3ColumnText[0]->Caption = "Modulator";
    c.OPL3ColumnText[1]->Caption = "Carrier";
  }

  // Sets everything alike first; the lines below then hide the exceptions, so they have to come
  // after this loop.
  for (TCustomControl* control : PageInstrumentListOPL3AllControls()) control->Visible = TabShown;
  if (!TabShown) return;
  c.OPL3VoiceText->Visible = c.OPL3VoiceMultiToggle->Visible = mode == 2;
  for (TCustomControl* control : std::initializer_list<TCustomControl*>{c.OPL3OutputText, c.OPL3LeftToggle,
                                                                        c.OPL3LeftText, c.OPL3RightToggle,
                                                                        c.OPL3RightText})
    control->Visible = !s3m;
  // The second operator pair can be chosen only in four-operator mode, which S3M songs lack.
  c.OPL3PairText->Visible = c.OPL3PairMultiToggle->Visible = !s3m && mode == 1;
}

// Returns true when the sender belongs to this tab and was handled, false to let the page try its
// other controls. The caller holds the audio lock.
bool PageInstrumentListOPL3Change(TCustomControl* Sender, TEngineInstrument& Instrument) {
  TPageInstrumentListOPL3Controls& c = ListOPL3();
  if (Sender == nullptr || c.OPL3TopBox == nullptr) return false;
  // Switching the pair alters no song data, so it returns before the track is marked as modified.
  // The fields show the other register set only after a refresh with refill.
  if (Sender == c.OPL3PairMultiToggle) {
    PageInstrumentListOPL3Pair = Sender->Value;
    return true;
  }
  if (Sender == c.OPL3MoreButton) {
    Globals::CurrentPage = pnInstrumentExtendedOPL3;
    Globals::DoRedraw = true;
    return true;
  }
  if (!IsOPL3Control(Sender)) return false;
  TEngineInstrument& in = Instrument;
  TEngineInstrumentOPL3Data& data = CurrentOPL3Data(in);
  // Feedback and connection share this byte, so each edit keeps the other bits. Setting feedback 5
  // in 0x31 gives 0x0A | 0x31 = 0x3B.
  uint8_t& voice = data.Registers[10];
  const int32_t v = Sender->Value;
  if (Sender == c.OPL3ActiveToggle) in.OPL3Instrument = Sender->Checked;
  else if (Sender == c.OPL3ChannelThumbbar) in.OPL3VoiceNumber = uint8_t(v);
  else if (Sender == c.OPL3VolumeThumbbar) in.OPL3Volume = uint8_t(v);
  else if (Sender == c.OPL3ModeMultiToggle) {
    // S3M songs have no four-operator mode: stepping skips it in both directions.
    if (ListOPL3IsS3M() && v == 1) Sender->Value = in.OPL3VoiceMode == 2 ? 0 : 2;
    // Reads the control again rather than v, because the line above may have replaced it. In an
    // S3M song, stepping up from 0 to 1 lands on 2, and stepping down from 2 to 1 lands on 0; this
    // works because OPL3VoiceMode still holds the old mode.
    in.OPL3VoiceMode = uint8_t(Sender->Value);
  } else if (Sender == c.OPL3VoiceMultiToggle) in.OPL3RhythmDrum = uint8_t(v);
  else if (Sender == c.OPL3LeftToggle) in.OPL3LeftOutput = Sender->Checked;
  else if (Sender == c.OPL3RightToggle) in.OPL3RightOutput = Sender->Checked;
  else if (Sender == c.OPL3FeedbackThumbbar) voice = uint8_t(((v & 7) << 1) | (voice & 0xF1));
  else if (Sender == c.OPL3ConnectionMultiToggle) voice = uint8_t((voice & 0xFE) | (v & 1));
  else if (Sender == c.OPL3RegistersEdit) SetOPL3DataFromText(data, Sender->Text);
  else {
    for (size_t k = 0; k < 2; ++k)
      for (size_t r = 0; r < 8; ++r) {
        // Only rows 0 to 3 have flag toggles, so the row test must come before the array access.
        if (r < 4 && Sender == c.OPL3FlagToggle[k][r]) {
          const uint8_t mask = OPL3FlagMask(int32_t(r));
          // Sets or clears just the flag's bit: with a mask of 0x40, 0x81 becomes 0xC1 and back.
          data.Registers[k] = Sender->Checked ? uint8_t(data.Registers[k] | mask) : uint8_t(data.Registers[k] & ~mask);
        }
        if (Sender == c.OPL3ValueThumbbar[k][r])
          PageInstrumentExtendedOPL3::SetOPL3Value(data, int32_t(r), int32_t(k), v);
      }
  }
  // Reached by every voice edit, even one that stores the same value again.
  if (Globals::Track) Globals::Track->Modified = true;
  return true;
}

// Has to run before the page creates its controls, or the tab stays empty. The controls get the
// page's own callback, so their changes go through the page and return here by the Change hook.
// The lambdas only adapt references to pointers and reorder the refresh arguments.
void InstallPageInstrumentListOPL3Tab() {
  PageInstrumentList::PageInstrumentListOPL3Tab = {
      [](TCustomControlList& List) {
        CreatePageInstrumentListOPL3Controls(&List, PageInstrumentList::PageInstrumentListProc);
      },
      [](TEngineInstrument& Instrument, bool Shown, bool Refill) {
        RefreshPageInstrumentListOPL3(Shown, &Instrument, Refill);
      },
      IsOPL3Control, PageInstrumentListOPL3Change};
}

}  // namespace PageInstrumentListOPL3
