#pragma once
// The envelope tool dialogs of the instrument list page: "Resize Envelope" stretches the shown
// envelope to a new length in ticks (Alt-E), "Build Envelope" replaces it with one built from
// attack, decay, sustain and release (Alt-Z). OK hands the values to the page, which edits the
// envelope under the audio lock and reports the result.

#include <cstdint>
#include <functional>

class TCustomControlList;
class TCustomThumbbar;
class TEngineEnvelope;

namespace DialogEnvelopeTools {

inline TCustomControlList* ControlList = nullptr;
inline TCustomThumbbar* ValueThumbbar = nullptr;
inline TCustomThumbbar* SecondThumbbar = nullptr;
inline TCustomThumbbar* ThirdThumbbar = nullptr;
inline TCustomThumbbar* FourthThumbbar = nullptr;

// The build dialog's last confirmed values, kept for the rest of the run.
inline int32_t ADSRAttack = 16;
inline int32_t ADSRDecay = 32;
inline int32_t ADSRSustain = 48;
inline int32_t ADSRRelease = 32;

// The instrument list page's side, filled at start-up: the envelope its editor shows (null when
// none) and the two routines that change it.
struct TEnvelopeToolsPage {
  std::function<TEngineEnvelope*()> CurrentEnvelope;
  std::function<void(int32_t Ticks)> Resize;
  std::function<void(int32_t Attack, int32_t Decay, int32_t Sustain, int32_t Release)> ADSR;
};
inline TEnvelopeToolsPage EnvelopeToolsPage;

void InitDialogEnvelopeTools();
void DoneDialogEnvelopeTools();
void ShowDialogEnvelopeResize();
void ShowDialogEnvelopeADSR();
// The longest length "Resize Envelope" offers for an envelope of Length ticks.
int32_t EnvelopeResizeLongest(int32_t Length);

}  // namespace DialogEnvelopeTools
