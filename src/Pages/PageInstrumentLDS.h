#pragma once
// pnInstrumentLDS "Instrument LOUDNESS": the fields an FM instrument carries for the sixteenth-semitone
// pitch ladder of the FM playback, as LOUDNESS Sound System songs use them: fine tune, glide, key
// off, arpeggio, vibrato and tremolo settings and a twelve-place arpeggio table. A plain form on
// the instrument current on the instrument list page, without undo or clipboard.

#include <array>
#include <cstdint>
#include <memory>

#include "System/CPAL.h"

class TCustomControl;
class TCustomControlList;
class TCustomText;
class TCustomThumbbar;
class TEngineInstrument;

namespace PageInstrumentLDS {

inline constexpr size_t LDSValueCount = 10;
inline constexpr size_t LDSPlaceCount = 12;

inline std::unique_ptr<TCustomControlList> PageInstrumentLDSControlList;
inline bool PageInstrumentLDSUpdating = false;

struct TPageInstrumentLDSControls {
  TCustomText* InstrumentCaption = nullptr;      // "Instrument " and the number
  TCustomText* InstrumentNameCaption = nullptr;  // the instrument's name under it
  // In the order of the instrument's ten values (fine tune, glide, glide speed, key off ticks,
  // modulator tremolo, carrier tremolo, tremolo wait, vibrato, vibrato delay, arpeggio).
  std::array<TCustomThumbbar*, LDSValueCount> Values{};
  std::array<TCustomThumbbar*, LDSPlaceCount> Places{};
};
inline TPageInstrumentLDSControls PageInstrumentLDSControls;

void InitPageInstrumentLDS();
void DonePageInstrumentLDS();
void DrawPageInstrumentLDS();
void ReinitPageInstrumentLDS();
void PageInstrumentLDSProc(TCustomControl* Sender);
void PageInstrumentLDSHandleMouse(int32_t X, int32_t Y, int32_t Button);
bool PageInstrumentLDSHandleKeyPress(CPAL::PKeySym Key);
// The current instrument: null without a song, outside 1..511 or for an empty slot.
TEngineInstrument* PageInstrumentLDSInstrument();

}  // namespace PageInstrumentLDS
