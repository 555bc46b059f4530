#pragma once
// The info page (F5): while the song plays, what every track channel does. From row 12 down the
// page is split into up to five windows stacked one under the other, each a channel list with
// level bars, a pattern view of 4 to 36 channels, statistics, note dots or technical figures. It
// reads only the playing-state snapshot and the song's channel voices, never the patterns' cells
// beyond the one pattern being played.

#include <array>
#include <cstdint>
#include <string>

#include "System/CPAL.h"
#include "Internal/State/Globals.h"

namespace PageInfo {

// The layout lives with the settings, which read and write it in "config.ini".
using TPageInfoWindow = Globals::TPageInfoWindow;
using TPageInfoWindows = Globals::TPageInfoWindows;
inline TPageInfoWindows& PageInfoWindows = Globals::PageInfoWindows;
inline int32_t& InfoPages = Globals::InfoPages;
inline bool& ShowInstrumentName = Globals::PageInfoShowInstrumentName;
inline bool& ShowVelocityMode = Globals::PageInfoShowVelocityMode;
// The selected window and the highlighted track channel (reset to 0 after each load).
inline int32_t CurrentInfoPage = 0;
inline int32_t SelectedChannel = 0;

// Window kinds.
enum TPageInfoMode : int32_t {
  pimSamples = 0,  // channel list with level bars
  pimPattern4 = 1,
  pimPattern36 = 7,
  pimStatistics = 8,
  pimNoteDots = 9,
  pimTechnical = 10,
};
inline constexpr int32_t PageInfoFirstRow = 12;

// Pattern view geometry by its channel count N: cell width W (and in the native full effect
// notation), the room the cells share, the header's column offset and the right edge.
struct TInfoPatternViewGeometry {
  int32_t Channels, Width, FullWidth, Room, HeaderOffset, RightEdge;
};
inline constexpr std::array<TInfoPatternViewGeometry, 7> InfoPatternViews{{{4, 18, 21, 72, 12, 76},
                                                                            {5, 14, 17, 70, 5, 74},
                                                                            {10, 7, 7, 70, 6, 74},
                                                                            {12, 6, 6, 72, 7, 76},
                                                                            {18, 4, 4, 72, 6, 76},
                                                                            {24, 3, 3, 72, 5, 76},
                                                                            {36, 2, 2, 72, 5, 76}}};
// The pattern view's channel count N of a window kind 1..7.
int32_t InfoPatternViewChannelCount(int32_t Mode);
int32_t InfoPatternViewWidth(int32_t N);
int32_t InfoPatternViewRoom(int32_t N);
// Channels a view of N shows: min(N, room div W), at least 1.
int32_t InfoPatternViewChannels(int32_t N);

void InitPageInfo();
void DonePageInfo();
void DrawPageInfo();
bool PageInfoHandleKeyPress(CPAL::PKeySym Key);
void PageInfoHandleMouse(int32_t X, int32_t Y, int32_t Button);

// Window painters: first row, height, whether the window is selected, its first channel and the
// highlighted channel.
void DrawInfoSamples(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted);
void DrawInfoPatternView(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted,
                         int32_t N);
void DrawInfoStat(int32_t Y, int32_t Height, bool Selected);
void DrawInfoNoteDots(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted);
void DrawInfoTechnical(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted);

}  // namespace PageInfo
