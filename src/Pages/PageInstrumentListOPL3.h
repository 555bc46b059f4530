#pragma once
// The OPL3 tab of the instrument list page: whether the instrument plays on the FM chip, on which
// voice, at what volume, in two-operator, four-operator or rhythm mode, on which outputs, and its
// operator registers as switches, as numbers and as one line of hexadecimal text. In S3M songs
// the same tab edits the song's AdLib (OPL2) instruments: nine voices, four waveforms, no
// four-operator mode. The instrument list page owns the controls (they live in its control list)
// and reaches these routines through its OPL3 tab hook (InstallPageInstrumentListOPL3Tab): create
// once, refresh with the page, hand every change to PageInstrumentListOPL3Change under the audio
// lock; the page tells the player to reload the instrument. The operator table shows the pair
// PageInstrumentList::PageInstrumentListOPL3Pair chooses. Drawing and keys go through the page's
// list.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"
#include "Engine/Samples/EngineInstrument.h"

namespace PageInstrumentListOPL3 {

inline constexpr int32_t PageInstrumentListOPL3Tab = 7;
inline constexpr std::array<int32_t, 2> ColumnLeft{45, 62};
inline constexpr std::array<const char*, 4> FlagNames{"Tremolo", "Vibrato", "Sustaining", "KSR"};
inline constexpr std::array<const char*, 8> ValueNames{"Multiplier", "KSL",     "Level",   "Attack",
                                                       "Decay",      "Sustain", "Release", "Waveform"};
inline constexpr std::array<int32_t, 8> ValueMaxima{15, 3, 63, 15, 15, 15, 15, 7};

struct TPageInstrumentListOPL3Controls {
  TCustomBox* OPL3TopBox = nullptr;
  TCustomButton* OPL3MoreButton = nullptr;
  TCustomText *OPL3ActiveText = nullptr, *OPL3ChannelText = nullptr, *OPL3VolumeText = nullptr,
              *OPL3ModeText = nullptr, *OPL3VoiceText = nullptr, *OPL3OutputText = nullptr,
              *OPL3LeftText = nullptr, *OPL3RightText = nullptr, *OPL3PairText = nullptr;
  TCustomToggle *OPL3ActiveToggle = nullptr, *OPL3LeftToggle = nullptr, *OPL3RightToggle = nullptr;
  TCustomThumbbar *OPL3ChannelThumbbar = nullptr, *OPL3VolumeThumbbar = nullptr;
  TCustomMultiToggle *OPL3ModeMultiToggle = nullptr, *OPL3VoiceMultiToggle = nullptr,
                     *OPL3PairMultiToggle = nullptr;
  std::array<TCustomText*, 2> OPL3ColumnText{};
  // The operator table (CreateOPL3OperatorTable)
  std::array<TCustomBox*, 2> OPL3ColumnBox{};
  std::array<TCustomText*, 4> OPL3FlagText{};
  std::array<std::array<TCustomToggle*, 4>, 2> OPL3FlagToggle{};  // [column][row]
  std::array<TCustomText*, 8> OPL3ValueText{};
  std::array<std::array<TCustomThumbbar*, 8>, 2> OPL3ValueThumbbar{};  // [column][row]
  TCustomBox* OPL3ChannelBox = nullptr;
  TCustomText *OPL3FeedbackText = nullptr, *OPL3ConnectionText = nullptr;
  TCustomThumbbar* OPL3FeedbackThumbbar = nullptr;
  TCustomMultiToggle* OPL3ConnectionMultiToggle = nullptr;
  TCustomBox* OPL3RegistersBox = nullptr;
  TCustomText* OPL3RegistersText = nullptr;
  TCustomEdit* OPL3RegistersEdit = nullptr;
};
inline TPageInstrumentListOPL3Controls PageInstrumentListOPL3Controls;

// Fills the instrument list page's OPL3 tab hook with the routines below; called before the
// pages are set up.
void InstallPageInstrumentListOPL3Tab();
// Creates the tab's controls in List (after the MIDI tab's), all calling Proc on a change (the
// registers edit on Enter); called once by the page's init.
void CreatePageInstrumentListOPL3Controls(TCustomControlList* List, const TCustomControlProc& Proc);
void CreateOPL3OperatorTable(TCustomControlList* List, const TCustomControlProc& Proc);
// Forgets the controls; called by the page's done before its control list frees them.
void DonePageInstrumentListOPL3();
// Every control of the tab, for the page's own bookkeeping.
std::vector<TCustomControl*> PageInstrumentListOPL3AllControls();
// The tab's part of the page's refresh: visibility (TabShown: tab 7 is current), the limits of
// the song's type, the column captions and, on a full refill with an instrument, the values.
void RefreshPageInstrumentListOPL3(bool TabShown, const TEngineInstrument* Instrument, bool FullRefill);
// The tab's part of the page's change callback, under the audio lock: writes the sender into the
// instrument and marks the song modified (not for the pair choice or the More button). False
// when the sender is no control of the tab.
bool PageInstrumentListOPL3Change(TCustomControl* Sender, TEngineInstrument& Instrument);
// The controls after whose change the player must reload the instrument.
bool IsOPL3Control(const TCustomControl* Control);

// Where a value row keeps its bits in the register image.
int32_t OPL3ValueRegister(int32_t Row, int32_t Column);
void OPL3ValueShiftAndMask(int32_t Row, int32_t& Shift, int32_t& Mask);
uint8_t OPL3FlagMask(int32_t Row);
TEngineInstrumentOPL3Data& CurrentOPL3Data(TEngineInstrument& Instrument);
const TEngineInstrumentOPL3Data& CurrentOPL3Data(const TEngineInstrument& Instrument);
// The 12 bytes as blank-separated upper-case hexadecimal pairs (35 characters), and back: each
// run of hexadecimal digits writes its low 8 bits to the next byte; bytes without a run keep theirs.
std::string OPL3DataToText(const TEngineInstrumentOPL3Data& Data);
void SetOPL3DataFromText(TEngineInstrumentOPL3Data& Data, const std::string& Text);

}  // namespace PageInstrumentListOPL3
