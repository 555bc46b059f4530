#pragma once
// The order list and channel settings page (F11). The left half is the order list control; the
// right half edits the settings of the song's channels. In drum mode the page edits the drum order
// list and the drum channels instead. Its commands: a lock for the order list, a one-slot store of
// both order lists, panning presets, a surround switch, a report of unused patterns, renumbering
// the patterns in order-list order and queuing an order position for playback.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomOrderListBox.h"

struct TEngineChannelSettings;
class TEngineChannel;

namespace PageOrderEditor {

// ---- unit state
inline bool PageOrderEditorEditDrum = false;
// The channel list's cursor of the mode not shown.
inline int32_t ChannelItemIndex = 0, DrumChannelItemIndex = 0;
// Cursor in the name of the channel under the channel list's cursor, 0..18.
inline int32_t ChannelNameCursorPosition = 0;
// Order entries and structure refuse changes; the lock and the stored copy outlive songs.
inline bool OrderListLocked = false;
inline bool HasStoredOrder = false;
inline std::array<uint16_t, 256> StoredOrder{}, StoredDrumOrder{};

inline constexpr int32_t ChannelNameLength = 19;
inline constexpr const char* LockedMessage = "The order list is locked, Alt-F11 unlocks it";

// ---- controls (owned by the control list; null before InitPageOrderEditor)
inline std::unique_ptr<TCustomControlList> PageOrderEditorControls;
inline TCustomOrderListBox* PageOrderEditorOrderListBox = nullptr;
inline TCustomBox* PageOrderEditorBox = nullptr;
inline TCustomText* PageOrderEditorBoxText = nullptr;
inline TCustomLine* PageOrderEditorBoxLine = nullptr;
inline TCustomBox* PageOrderEditorChannelBox = nullptr;
inline TCustomListBox* PageOrderEditorChannelListBox = nullptr;
inline std::array<TCustomBox*, 5> PageOrderEditorChannelFieldsBoxes{};
inline TCustomEdit* PageOrderEditorChannelNameEdit = nullptr;
inline TCustomThumbbar* PageOrderEditorChannelPanningThumbbar = nullptr;
inline TCustomToggle* PageOrderEditorChannelSurroundToggle = nullptr;
inline TCustomThumbbar* PageOrderEditorChannelVolumeThumbbar = nullptr;
inline TCustomThumbbar* PageOrderEditorChannelFMVoiceThumbbar = nullptr;
inline TCustomToggle* PageOrderEditorChannelMutedToggle = nullptr;
inline TCustomToggle* PageOrderEditorChannelDisabledToggle = nullptr;
inline TCustomText* PageOrderEditorChannelInstrumentText = nullptr;
inline TCustomThumbbar* PageOrderEditorChannelInstrumentThumbbar = nullptr;
inline TCustomText* PageOrderEditorChannelInstrumentNameText = nullptr;
inline TCustomText* PageOrderEditorChannelHintText = nullptr;
inline TCustomText* PageOrderEditorChannelHintSecondText = nullptr;

// ---- page routines. Drawing, keys and mouse create the controls on first use when the shell has
// not called InitPageOrderEditor yet.
void InitPageOrderEditor();
void DonePageOrderEditor();
// After the song object was created or a song loaded.
void ReinitPageOrderEditor();
void DrawPageOrderEditor();
bool PageOrderEditorHandleKeyPress(CPAL::PKeySym Key);
void PageOrderEditorHandleMouse(int32_t X, int32_t Y, int32_t Button);
// Flips between order mode and drum mode (F11 on the page; the menus' entry while it is shown).
void PageOrderEditorSwitchMode();
// The way in from another page (the shell's F11, the menus): the page in order mode. On the page
// itself it does nothing; F11 there has already switched the mode.
void ShowPageOrderEditor();

// ---- channel access, relative to the mode shown
int32_t CurrentChannelCount();
int32_t CurrentChannelNr();
TEngineChannelSettings* CurrentChannelSettings(int32_t Channel);
TEngineChannel* CurrentPlayChannel(int32_t Channel);
int32_t CurrentDrumInstrument(int32_t Channel);
std::string DrumInstrumentName(int32_t Channel);

// ---- the order list control's callbacks
int32_t PageOrderEditorOnGetOrderPatternProc(TCustomControl* Sender, int32_t Row);
std::string PageOrderEditorOnGetOrderPatternNameProc(TCustomControl* Sender, int32_t Row);
void PageOrderEditorOnSetOrderPatternNameProc(TCustomControl* Sender, int32_t Row, const std::string& Name);
void PageOrderEditorOnSetOrderPatternProc(TCustomControl* Sender, int32_t Row, int32_t Value);
void PageOrderEditorOnActionOrderPatternProc(TCustomControl* Sender, int32_t Row, bool DoInsert, bool DoDelete,
                                             bool DoSetRestart);
// OnChange of the order list, the channel list and every field; OnEnter of the name field.
void PageOrderEditorOnProc(TCustomControl* Sender);
void PageOrderEditorChannelOnListDrawItem(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width,
                                          int32_t Height, uint32_t Fg, uint32_t Bg, bool Selected, bool Focused);
bool PageOrderEditorChannelNameKey(CPAL::PKeySym Key);
void ReinitPageOrderEditorChannelFields();

// ---- commands (PageOrderEditorCommands.cpp)
void PageOrderEditorSetChannelPanning(int32_t Channel, int32_t Panning);
void PageOrderEditorFinishPanning(const std::string& Message);
void PageOrderEditorPanCurrent(int32_t Panning, const std::string& Message);
void PageOrderEditorPanAll(int32_t Panning, const std::string& Message);
void PageOrderEditorPanPattern(bool Amiga);
void PageOrderEditorPanRamp(bool RightToLeft);
void PageOrderEditorToggleSurround();
void PageOrderEditorStoreOrder();
void PageOrderEditorRestoreOrder();
void PageOrderEditorShowUnusedPatterns();
void PageOrderEditorSortPatterns();
void PageOrderEditorSortPatternsProc(int32_t Value);
// The command keys; true when one matched.
bool PageOrderEditorCommandKey(CPAL::PKeySym Key);

}  // namespace PageOrderEditor
