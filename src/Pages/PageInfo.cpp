/*
 * Draws a page of one or more stacked windows, each showing the song's playback in its own mode,
 * and handles that page's keys and mouse. DrawPageInfo walks the windows from top to bottom,
 * scrolls each so that the selected channel stays in view, and passes it to the painter for its
 * mode. The painters take the playing voices from the shared snapshot in Globals and the names,
 * mute states and pattern cells from the song itself. Key presses change the shared layout,
 * selection and switches, which the next draw picks up. The mouse relies on pixel bounds stored by
 * the last draw, so a draw must come first.
 */
#include "Pages/PageInfo.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Pages/PageOrderEditor.h"

using CPAL::PKeySym;

namespace PageInfo {

namespace {

constexpr uint8_t InfoSeparatorGlyph = 168;
// The base of a run of glyphs: DrawInfoNoteDots adds a level of 0 to 8 to it, so the glyphs 193 to
// 201 are used.
constexpr uint8_t InfoNoteDotGlyph = 193;
// Both ends are included, which gives 73 notes, one column each, from column 5 to column 77.
constexpr int32_t InfoFirstDotNote = 31, InfoLastDotNote = 103;

const TEngineSubTrackInfo& Snapshot() { return Globals::SubTrackInfo; }

// Returns 0 without a song and never more than the song's channel container holds, so the loops
// built on it may index TrackChannels directly.
int32_t ChannelCount() {
  if (!Globals::Track) return 0;
  return std::clamp(Globals::Track->TrackChannelsCount, 0, int32_t(Globals::Track->TrackChannels.size()));
}

// A channel whose voice is muted or disabled.
bool ChannelOff(int32_t Channel) {
  // A channel number outside the song counts as not off, and the test keeps the index below valid.
  if (Channel < 0 || Channel >= ChannelCount()) return false;
  const TEngineChannel* v = Globals::Track->TrackChannels[size_t(Channel)].get();
  return v != nullptr && (v->Muted || v->Disabled);
}

bool VoiceActive(const TEngineSubTrackInfoChannel& V) { return (V.Flags & esticfACTIVE) != 0; }

// The level a bar or dot shows: the velocity level, or the measured peak when peaks were measured.
int32_t VoiceLevel(const TEngineSubTrackInfoChannel& V) {
  // The measured peak is used only when peak display is chosen and the snapshot says that peaks
  // were measured; in the other cases the velocity level stands in.
  return ShowVelocityMode || !Snapshot().OutputLevels ? V.VUMeterMono : V.VUMeter;
}

// The width in the format is only a minimum, so the text is also cut to Digits characters and
// cannot run into the next column. For example, 5 in three digits gives "005".
std::string ZeroPadded(int64_t Value, int32_t Digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", int(Digits), static_cast<long long>(Value));
  return std::string(text).substr(0, size_t(Digits));
}

std::string BlankPadded(int64_t Value, int32_t Digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%*lld", int(Digits), static_cast<long long>(Value));
  return std::string(text).substr(0, size_t(Digits));
}

// The number of a channel row of kinds 0, 9 and 10, at column 2.
void DrawInfoChannelNumber(int32_t Channel, int32_t Row, bool SelectedWindow, int32_t Highlighted) {
  // The number of a muted or disabled channel is left out unless it is the selected one, so that
  // the selection stays visible on every channel. The selected number has colour 3, or 6 when its
  // channel is off.
  const bool off = ChannelOff(Channel), selected = Channel == Highlighted;
  if (off && !selected) return;
  const uint32_t fg = selected ? (off ? 6 : 3) : (SelectedWindow ? 1 : 0);
  Globals::DrawText(EngineFunctions::Hex2C(uint8_t(Channel)), 2, Row, fg, 2);
}

// Calls Row for every channel row of kinds 0, 9 and 10.
template <typename F>
void ForEachChannelRow(int32_t Y, int32_t Height, int32_t FirstChannel, F Row) {
  // The frame takes the first and the last row, so a window of height 10 at row Y has eight
  // channel rows, Y + 1 to Y + 8. Without a song the count is 0 and Row is not called, so the
  // callbacks may rely on the song being there.
  const int32_t count = ChannelCount();
  for (int32_t k = 0; k < Height - 2 && FirstChannel + k < count; ++k) Row(FirstChannel + k, Y + 1 + k);
}

// Left to Right are the inner columns; the frame is drawn one column outside them, on the rows Y
// and Bottom. The fill is skipped when no row is left between these two.
void InfoArea(int32_t Left, int32_t Right, int32_t Y, int32_t Bottom) {
  if (Bottom - 1 >= Y + 1) Globals::DrawFillChars(Left, Y + 1, Right, Bottom - 1, 0);
  Globals::DrawBox(Left - 1, Y, Right + 1, Bottom, bsThickSunken, 2);
}

// What is drawn inside an area goes over its black fill: glyphs alone, without a black quad under
// each (the picture is the same, at half the quads to compose, compare and draw again each frame).
constexpr uint32_t OnArea = Globals::ColourNone;

// Returns null when there is no song, when the order entry is a marker instead of a pattern, or
// when the pattern slot is null or has no rows. A caller that gets a pattern can therefore rely on
// the song as well.
const TEnginePattern* PlayedPattern() {
  const int32_t p = Snapshot().Pattern;
  if (!Globals::Track || p >= Globals::FirstMarkerPattern) return nullptr;
  const TEnginePattern* pattern = Globals::Track->Patterns[size_t(p)].get();
  return pattern != nullptr && pattern->Rows > 0 ? pattern : nullptr;
}

TEngineEffectLetterSet EffectNotation() { return Globals::Track ? Globals::Track->EffectLetterSet : eelsMODXM; }

// One volume-command character outside the native full notation: its number as a letter.
char VolumeCommandLetter(uint16_t Command) {
  // Only the low byte counts: 1 gives 'A', 26 gives 'Z', and 0 or anything above 26 gives '?'.
  const int32_t n = Command & 0xFF;
  return n >= 1 && n <= 26 ? char('A' + n - 1) : '?';
}

// The text of one cell in a pattern view of N channels.
std::string InfoCellText(const TEnginePatternNote& C, int32_t N) {
  // Needs a song; DrawInfoPatternView calls this only after PlayedPattern has returned a pattern.
  const TEngineTrack& t = *Globals::Track;
  const TEngineEffectLetterSet notation = EffectNotation();
  const std::string note = EngineFunctions::Note3C(C.Note);
  const std::string instrument = C.Instrument == 0 ? ".." : EngineFunctions::Hex2C(C.Instrument);
  // The views with many channels have no room for volume and effect: 10, 12 and 24 channels show
  // note and instrument, 18 and 36 the note alone. The trailing blanks separate neighbouring
  // cells.
  switch (N) {
    case 10: return note + instrument + "  ";
    case 12:
    case 24: return note + instrument + " ";
    case 18:
    case 36: return note + " ";
    default: break;
  }
  std::string text = note + instrument;
  // The QXT notation has two characters for the volume command, the others one. With the longer
  // effect parameter below, this makes the QXT cells wider, which is why the view geometry keeps a
  // separate FullWidth.
  if (notation == eelsQXT)
    text += C.VolumeCommand == evcNone ? ".." : t.EffektZuChars(C.VolumeCommand);
  else
    text += C.VolumeCommand == evcNone ? '.' : VolumeCommandLetter(C.VolumeCommand);
  text += C.VolumeCommand == evcNone ? ".." : EngineFunctions::Hex2C(C.Volume);
  // Only the view of four channels has room for the panning and filter columns.
  if (N == 4) {
    text += C.Panning == NoCellPanning ? ".." : EngineFunctions::Hex2C(C.Panning);
    text += C.Filter == NoCellFilter ? ".." : EngineFunctions::Hex2C(C.Filter);
  }
  if (C.Effect == 0)
    text += "..";
  else if (notation == eelsMODXM || notation == eelsS3MIT)
    text += std::string(".") + t.EffektZuChar(C.Effect);
  else
    text += t.EffektZuChars(C.Effect);
  // QXT shows the whole effect parameter, the other notations only its low byte.
  text += notation == eelsQXT ? EngineFunctions::Hex4C(C.EffectParameter)
                              : EngineFunctions::Hex2C(uint8_t(C.EffectParameter & 0xFF));
  return text + " ";
}

// ---- window layout changes

void ClampCurrentWindow() {
  if (CurrentInfoPage < 0 || CurrentInfoPage >= InfoPages) CurrentInfoPage = 0;
}

// Steps the mode of the current window and wraps at both ends: one step back from mode 0 leads to
// pimTechnical, one step on from pimTechnical leads to 0.
void StepMode(int32_t Delta) {
  ClampCurrentWindow();
  int32_t& mode = PageInfoWindows[size_t(CurrentInfoPage)].Mode;
  mode += Delta;
  if (mode < 0) mode = pimTechnical;
  if (mode > pimTechnical) mode = 0;
}

// Moves the border between the current window and the one below it by one row. One window gains
// what the other loses, so the total height stays the same. The last window has no such border, so
// nothing happens there.
void MoveBorder(bool Up) {
  ClampCurrentWindow();
  const int32_t i = CurrentInfoPage;
  if (i >= InfoPages - 1) return;
  TPageInfoWindow& w = PageInfoWindows[size_t(i)];
  TPageInfoWindow& next = PageInfoWindows[size_t(i + 1)];
  TPageInfoWindow& shrinks = Up ? w : next;
  // The window that gives up a row must have at least four, so it keeps at least three: its two
  // frame rows and one row of content.
  if (shrinks.Height < 4) return;
  w.Height += Up ? -1 : 1;
  next.Height += Up ? 1 : -1;
}

// Divides the current window into two with the same mode and scroll position; the selection stays
// on the upper one. Nothing happens when the window table is full or the height is below 6, since
// each half needs at least three rows.
void SplitWindow() {
  ClampCurrentWindow();
  const int32_t i = CurrentInfoPage;
  if (InfoPages >= Globals::PageInfoWindowCount || PageInfoWindows[size_t(i)].Height < 6) return;
  ++InfoPages;
  // Copied from the end downwards, so that no entry is overwritten before it has been moved. The
  // last step copies window i to i + 1, which becomes the lower half.
  for (int32_t k = InfoPages - 1; k > i; --k) PageInfoWindows[size_t(k)] = PageInfoWindows[size_t(k - 1)];
  const int32_t h = PageInfoWindows[size_t(i)].Height;
  PageInfoWindows[size_t(i)].Height = h / 2;
  // Kept as the layout has always behaved: with exactly two windows an odd row is dropped.
  PageInfoWindows[size_t(i + 1)].Height = h / 2 + (h % 2 == 1 && InfoPages > 2 ? 1 : 0);
}

// Removes the current window and gives its rows to a neighbour: to the one below, which moves up
// into its place, or, for the last window, to the one above, which is then selected. The only
// window left cannot be removed.
void RemoveWindow() {
  ClampCurrentWindow();
  if (InfoPages < 2) return;
  const int32_t i = CurrentInfoPage;
  if (i < InfoPages - 1) {
    // The sum is taken before the shift, which overwrites the height of window i. Windows of 10
    // and 15 rows become one of 25.
    const int32_t sum = PageInfoWindows[size_t(i)].Height + PageInfoWindows[size_t(i + 1)].Height;
    for (int32_t k = i; k < InfoPages - 1; ++k) PageInfoWindows[size_t(k)] = PageInfoWindows[size_t(k + 1)];
    PageInfoWindows[size_t(i)].Height = sum;
  } else {
    PageInfoWindows[size_t(i - 1)].Height += PageInfoWindows[size_t(i)].Height;
    CurrentInfoPage = i - 1;
  }
  --InfoPages;
}

// ---- channel commands

void ToggleSelectedMute() {
  // SelectedChannel is used as it is, so the caller must check that it lies within the song's
  // channels.
  Globals::ChangeSong([](TEngineTrack&) {
    Globals::PutChannelMute(SelectedChannel, false, !Globals::GetChannelMute(SelectedChannel, false));
  });
}

// If the selected channel is audible, the others are muted and it stays on; if it is muted, all
// channels are turned on. With channel 2 of four selected and audible, channels 0, 1 and 3 are
// muted.
void SoloSelected() {
  const int32_t count = ChannelCount();
  Globals::ChangeSong([count](TEngineTrack&) {
    // Read once before the loop, because the loop changes the mute state of the selected channel
    // too.
    const bool muted = Globals::GetChannelMute(SelectedChannel, false);
    for (int32_t i = 0; i < count; ++i) Globals::PutChannelMute(i, false, !muted && i != SelectedChannel);
  });
}

// Copies the snapshot's order, pattern and row to the editor position, the pattern editor's view
// and the order list, so that they agree when the page changes to the pattern editor.
void GoToPlayedPattern() {
  const TEngineSubTrackInfo& s = Snapshot();
  if (CurrentCustomPatternEditor) CurrentCustomPatternEditor->SetContinuonsPatternViewTargetRow(s.Order, s.Row);
  Globals::EditorPosition.Pattern = s.Pattern;
  Globals::EditorPosition.Row = s.Row;
  Globals::EditorPosition.Order = s.Order;
  if (PageOrderEditor::PageOrderEditorOrderListBox) PageOrderEditor::PageOrderEditorOrderListBox->ItemIndex = s.Order;
  Globals::CurrentPage = pnPatternEditor;
}

// The song's number of orders: the entries before the first end marker, at least 1.
int32_t OrderCount(const TEngineTrack& T) {
  // An end marker at entry 0 still gives 1, so that JumpOrder has a valid order to wrap to.
  // Without a marker the result is PatternOrderEntries - 1.
  for (int32_t i = 0; i < PatternOrderEntries - 1; ++i)
    if (T.PatternOrder.HolePatternOrderWert(uint16_t(i)) == PatternOrderEnd) return std::max(i, 1);
  return PatternOrderEntries - 1;
}

// Needs a song; the key handler calls it only while one is playing. With 12 orders, a step on from
// order 11 leads to 0 and a step back from 0 leads to 11.
void JumpOrder(int32_t Delta) {
  TEngineTrack& t = *Globals::Track;
  // Held to the end of the function, so that the reset and the new order and row take effect as
  // one change for the audio side.
  Globals::TAudioLockGuard lock;
  t.SoftReset();
  const int32_t count = OrderCount(t);
  int32_t next = t.CurrentOrder + Delta;
  if (next < 0) next = count - 1;
  if (next >= count) next = 0;
  t.NextOrder = next;
  t.NextRow = 0;
}

}  // namespace

// ---------------------------------------------------------------- geometry

int32_t InfoPatternViewChannelCount(int32_t Mode) {
  // The view table is indexed by the distance from pimPattern4, so its entries must stand in the
  // order of the pattern modes. Any other mode gives 0.
  return Mode >= pimPattern4 && Mode <= pimPattern36 ? InfoPatternViews[size_t(Mode - pimPattern4)].Channels : 0;
}

// The cell width depends on the notation, so it can change with the song. An unknown N gives 1
// rather than 0, because InfoPatternViewChannels divides by the result.
int32_t InfoPatternViewWidth(int32_t N) {
  for (const TInfoPatternViewGeometry& g : InfoPatternViews)
    if (g.Channels == N) return EffectNotation() == eelsQXT ? g.FullWidth : g.Width;
  return 1;
}

int32_t InfoPatternViewRoom(int32_t N) {
  for (const TInfoPatternViewGeometry& g : InfoPatternViews)
    if (g.Channels == N) return g.Room;
  return 0;
}

// The number of channels that really fit: at most N, fewer when the wider QXT cells fill the room
// sooner, and at least 1 so that the selected channel can be shown.
int32_t InfoPatternViewChannels(int32_t N) {
  return std::max(1, std::min(N, InfoPatternViewRoom(N) / InfoPatternViewWidth(N)));
}

// ---------------------------------------------------------------- page routines

void InitPageInfo() {
  // The layout and the switches come from the settings (read at start-up with the other keys);
  // the settings clamp what the page indexes by.
  InfoPages = std::clamp(InfoPages, 1, Globals::PageInfoWindowCount);
  CurrentInfoPage = 0;
  SelectedChannel = 0;
}

void DonePageInfo() {
  // Written at shut-down with every other key of "config.ini" (Globals::SaveGlobalData).
}

void DrawPageInfo() {
  Globals::ActivePage = "Info Page (F5)";
  Globals::HelpPage = Globals::CurrentPage;
  // The snapshot carries the voices only while some display asks for them, and the mixer measures
  // peaks only for the volume bars; the feeder thread reads both switches.
  TEngineTrackMixer* mixer = Globals::TrackMixer.get();
  // ScanChannelPeaks must be the opposite of ShowVelocityMode, so equal values mean that it is out
  // of step. The lock is taken only when a switch has to change, not on every frame.
  if (mixer && (!mixer->CollectChannelInfos || mixer->ScanChannelPeaks == ShowVelocityMode)) {
    Globals::TAudioLockGuard lock;
    mixer->CollectChannelInfos = true;
    mixer->ScanChannelPeaks = !ShowVelocityMode;
  }
  const int32_t pages = std::clamp(InfoPages, 1, Globals::PageInfoWindowCount);
  int32_t y = PageInfoFirstRow;
  for (int32_t i = 0; i < pages; ++i) {
    TPageInfoWindow& w = PageInfoWindows[size_t(i)];
    // Scrolls back when the selected channel lies before the first one shown; the lines below
    // scroll on when it lies past the last. With a height of 10 there are eight rows, so selecting
    // channel 20 makes the first channel at least 13.
    w.FirstChannel = std::min(w.FirstChannel, SelectedChannel);
    // PageInfoHandleMouse finds the clicked window by these two bounds.
    w.PixelTop = y * GlobalData::FontHeight;
    w.PixelBottom = (y + w.Height) * GlobalData::FontHeight;
    const bool selected = i == CurrentInfoPage;
    if (w.Mode == pimSamples || w.Mode == pimNoteDots || w.Mode == pimTechnical)
      w.FirstChannel = std::max(w.FirstChannel, SelectedChannel - (w.Height - 2) + 1);
    else if (w.Mode >= pimPattern4 && w.Mode <= pimPattern36)
      w.FirstChannel =
          std::max(w.FirstChannel, SelectedChannel - InfoPatternViewChannels(InfoPatternViewChannelCount(w.Mode)) + 1);
    w.FirstChannel = std::max(w.FirstChannel, 0);
    switch (w.Mode) {
      case pimSamples: DrawInfoSamples(y, w.Height, selected, w.FirstChannel, SelectedChannel); break;
      case pimStatistics: DrawInfoStat(y, w.Height, selected); break;
      case pimNoteDots: DrawInfoNoteDots(y, w.Height, selected, w.FirstChannel, SelectedChannel); break;
      case pimTechnical: DrawInfoTechnical(y, w.Height, selected, w.FirstChannel, SelectedChannel); break;
      default:
        if (w.Mode >= pimPattern4 && w.Mode <= pimPattern36)
          DrawInfoPatternView(y, w.Height, selected, w.FirstChannel, SelectedChannel,
                              InfoPatternViewChannelCount(w.Mode));
        break;
    }
    y += w.Height;
  }
}

// ---------------------------------------------------------------- painters

void DrawInfoSamples(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted) {
  const int32_t bottom = Y + Height - 1;
  const TEngineTrack* t = Globals::Track.get();
  const bool stereo = t != nullptr && t->Stereo;
  InfoArea(5, 28, Y, bottom);
  InfoArea(31, 61, Y, bottom);
  if (stereo) InfoArea(64, 72, Y, bottom);
  // The song pointer is used in here without a test, because no row is visited when there is no
  // song.
  ForEachChannelRow(Y, Height, FirstChannel, [&](int32_t c, int32_t row) {
    DrawInfoChannelNumber(c, row, Selected, Highlighted);
    const TEngineSubTrackInfoChannel& v = Snapshot().TrackChannels[size_t(c)];
    if (!VoiceActive(v)) return;
    const bool off = ChannelOff(c);
    // The level is halved, rounding up, and limited to the 64 steps of the meter, so that 127 and
    // 128 both fill it.
    Globals::DrawVUMeter(5, row, 24, std::min((VoiceLevel(v) + 1) / 2, 64), off ? 1 : 5, off ? 2 : 4, OnArea);
    std::string number = EngineFunctions::Hex2C(uint8_t(v.SampleNumber));
    const bool instruments = t->InstrumentMode && v.InstrumentNumber >= 1 && v.InstrumentNumber <= 255;
    if (instruments) number += "/" + EngineFunctions::Hex2C(uint8_t(v.InstrumentNumber));
    // The name follows the number directly, so its start depends on whether an instrument number
    // was added.
    int32_t col = 31 + Globals::DrawText(number, 31, row, 6, OnArea);
    const bool fading = (v.Flags & (esticfKEYOFF | esticfNOTEFADE)) != 0;
    // The colour of the colon shows the state of the voice: 4 at volume zero, 7 after key off or
    // during a fade, 6 otherwise.
    Globals::DrawChar(':', col++, row, v.Volume == 0 ? 4 : (fading ? 7 : 6), OnArea);
    std::string name;
    if (t->InstrumentMode && ShowInstrumentName) {
      // An empty instrument slot leaves the name blank; the sample's name is not used in its
      // place.
      if (v.InstrumentNumber < TrackSlotCount && t->Instruments[v.InstrumentNumber])
        name = t->Instruments[v.InstrumentNumber]->Name;
    } else if (v.SampleNumber < TrackSlotCount && t->Samples[v.SampleNumber]) {
      name = t->Samples[v.SampleNumber]->Name;
    }
    if (col <= 61) Globals::DrawTextLen(name, 61 - col + 1, col, row, 6, OnArea);
    if (!stereo || off) return;
    if (v.Flags & esticfSURROUND) {
      Globals::DrawText("Surround", 64, row, 2, OnArea);
      return;
    }
    int32_t p = std::clamp<int32_t>(v.Panning, 0, 128);
    // The mixer swaps the outputs in this case, so the position is mirrored to match what is
    // heard: 32 is shown as 96.
    if (Globals::TrackMixer && Globals::TrackMixer->FlipStereo) p = 128 - p;
    // Positions 0 and 1 read "Left", 127 and 128 read "Right", and 2 to 126 are drawn as a bar.
    if (p / 2 == 0)
      Globals::DrawText("Left", 64, row, 2, OnArea);
    else if ((p + 1) / 2 == 64)
      Globals::DrawText("Right", 68, row, 2, OnArea);
    else
      Globals::DrawThumbBar(64, row, 9, 0, 128, p, false, -1, OnArea, -1);
  });
}

void DrawInfoPatternView(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted,
                         int32_t N) {
  const int32_t bottom = Y + Height - 1;
  const int32_t w = InfoPatternViewWidth(N), shown = InfoPatternViewChannels(N);
  int32_t offset = 0, right = 76;
  for (const TInfoPatternViewGeometry& g : InfoPatternViews)
    if (g.Channels == N) offset = g.HeaderOffset, right = g.RightEdge;
  InfoArea(5, right, Y, bottom);
  const int32_t count = ChannelCount();
  const int32_t last = std::min(FirstChannel + shown, count);
  for (int32_t c = FirstChannel; c < last; ++c) {
    const bool off = ChannelOff(c), selected = c == Highlighted;
    const uint32_t fg = selected ? (off ? 6 : 3) : (off ? 1 : (Selected ? 2 : 0));
    Globals::DrawText(EngineFunctions::Hex2C(uint8_t(c)), w * (c - FirstChannel) + offset, Y, fg, 1);
  }
  const TEnginePattern* pattern = PlayedPattern();
  // The frame and the channel numbers are already drawn, so without a pattern the area simply
  // stays empty.
  if (pattern == nullptr) return;
  const int32_t r0 = Snapshot().Row;
  const bool half = N == 24 || N == 36;
  for (int32_t r = r0 - 50; r <= r0 + 50; ++r) {
    // The played row stays at the middle of the window and the pattern moves past it. With Y = 13,
    // a height of 20 and row 5 playing, row 5 is drawn on screen row 23 and row 0 on 18. Rows
    // outside the pattern or on the frame are skipped.
    const int32_t row = Y + Height / 2 + (r - r0);
    if (r < 0 || r >= pattern->Rows || row <= Y || row >= bottom) continue;
    // The played row's cells on their highlight, every other row over the area's fill.
    const uint32_t bg = r == r0 ? 14 : OnArea;
    Globals::DrawText(EngineFunctions::Hex2C(uint8_t(r)), 2, row, r == r0 ? 1 : 0, 2);
    int32_t x = 5;
    for (int32_t c = FirstChannel; c < last; ++c, x += w) {
      const std::string text = InfoCellText(pattern->HoleNote(r, c), N);
      // The views of 24 and 36 channels use half-width characters, whose position is counted in
      // half columns, so column 5 is passed as 10.
      if (half)
        Globals::DrawHalfText(text, 2 * x, row, 6, bg);
      else
        Globals::DrawTextLen(text, w, x, row, 6, bg);
      // The separator goes over the last column of the cell, which holds the trailing blank, and
      // is left out after the last channel shown.
      if ((N == 4 || N == 5) && c + 1 < last && c + 1 < count)
        Globals::DrawChar(InfoSeparatorGlyph, x + w - 1, row, 2, bg);
    }
  }
}

void DrawInfoStat(int32_t Y, int32_t Height, bool Selected) {
  const uint32_t fg = Selected ? 3 : 0;
  const TEngineSubTrackInfo& s = Snapshot();
  Globals::DrawText("Active Channels: " + std::to_string(s.ActiveChannels) + " (" + std::to_string(s.PeakChannels) + ")",
                    2, Y, fg, 2);
  // The volume is halved, rounding up, so 128 is shown as 64. The line is dropped in a window of a
  // single row.
  if (Height >= 2) Globals::DrawText("Global Volume: " + std::to_string((s.GlobalVolume + 1) / 2), 4, Y + 1, fg, 2);
}

// First collects the foreground and background voices in a grid of channel by note, then paints
// the visible channels from it. Background voices are entered under the channel number they carry,
// so one row can show several notes.
void DrawInfoNoteDots(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted) {
  constexpr int32_t dots = InfoLastDotNote - InfoFirstDotNote + 1;
  std::vector<std::array<uint8_t, 81>> grid(256);
  const TEngineSubTrackInfo& s = Snapshot();
  const auto mark = [&](const TEngineSubTrackInfoChannel& v, int32_t channel) {
    if (!VoiceActive(v) || v.Note < InfoFirstDotNote || v.Note > InfoLastDotNote || channel < 0 || channel > 255) return;
    // Level and colour share one byte: a level of 64 gives (64 + 8) / 16 = 4, sample 1 gives
    // colour 2, and the cell becomes 4 * 16 + 2 = 66. The painter splits it again into glyph 197
    // and colour 2. The colour is at least 1, so 0 is left to mean that no voice plays there.
    const int32_t level = std::min((VoiceLevel(v) + 8) / 16, 8);
    const int32_t colour = v.Flags & (esticfMUTE | esticfDISABLE) ? 1 : (v.SampleNumber + 3) % 4 + 2;
    uint8_t& cell = grid[size_t(channel)][size_t(v.Note - InfoFirstDotNote)];
    // When several voices of a channel play the same note, the loudest wins, because the level is
    // in the upper half of the byte.
    cell = std::max<uint8_t>(cell, uint8_t(level * 16 + colour));
  };
  const int32_t count = ChannelCount();
  for (int32_t c = 0; c < count; ++c) mark(s.TrackChannels[size_t(c)], c);
  const int32_t background = Globals::Track ? std::clamp(Globals::Track->NNAChannelsCount, 0, 256) : 0;
  for (int32_t n = 0; n < background; ++n) mark(s.NNAChannels[size_t(n)], s.NNAChannels[size_t(n)].ChannelNumber);
  InfoArea(5, 77, Y, Y + Height - 1);
  ForEachChannelRow(Y, Height, FirstChannel, [&](int32_t c, int32_t row) {
    DrawInfoChannelNumber(c, row, Selected, Highlighted);
    for (int32_t k = 0; k < dots; ++k) {
      const uint8_t value = grid[size_t(c)][size_t(k)];
      if (value == 0)
        Globals::DrawChar(InfoNoteDotGlyph, 5 + k, row, 6, OnArea);
      else
        Globals::DrawChar(uint8_t(InfoNoteDotGlyph + value / 16), 5 + k, row, value % 16, OnArea);
    }
  });
}

void DrawInfoTechnical(int32_t Y, int32_t Height, bool Selected, int32_t FirstChannel, int32_t Highlighted) {
  const TEngineTrack* t = Globals::Track.get();
  const bool instruments = t != nullptr && t->InstrumentMode;
  const int32_t bottom = Y + Height - 1;
  const TEngineSubTrackInfo& s = Snapshot();
  // The number of active voices for each channel, foreground and background together, for the
  // "Tot" column.
  std::array<int32_t, 256> voices{};
  const int32_t count = ChannelCount();
  for (int32_t c = 0; c < count; ++c) voices[size_t(c)] += VoiceActive(s.TrackChannels[size_t(c)]);
  const int32_t background = t ? std::clamp(t->NNAChannelsCount, 0, 256) : 0;
  for (int32_t n = 0; n < background; ++n)
    if (VoiceActive(s.NNAChannels[size_t(n)])) ++voices[s.NNAChannels[size_t(n)].ChannelNumber];
  InfoArea(5, 29, Y, bottom);
  InfoArea(32, 56, Y, bottom);
  if (instruments) InfoArea(59, 65, Y, bottom);
  struct TTitle {
    const char* Text;
    int32_t Column;
  };
  static constexpr TTitle titles[] = {{"Frequency", 6}, {"Position", 17}, {"Smp", 27}, {"FVI", 32},
                                      {"VI", 36},       {"CV", 39},       {"SV", 42},  {"VE", 45},
                                      {"Fde", 48},      {"Pn", 52},       {"PE", 55}};
  for (const TTitle& title : titles) Globals::DrawText(title.Text, title.Column, Y, 2, 1);
  if (instruments) {
    Globals::DrawText("NNA", 59, Y, 2, 1);
    Globals::DrawText("Tot", 63, Y, 2, 1);
  }
  static constexpr int32_t separators[] = {15, 26, 35, 38, 41, 44, 47, 51, 54};
  // Drawn on every inner row, including those without a channel, so that the columns run down the
  // whole window.
  for (int32_t row = Y + 1; row < bottom; ++row) {
    for (int32_t col : separators) Globals::DrawChar(InfoSeparatorGlyph, col, row, 2, OnArea);
    if (instruments) Globals::DrawChar(InfoSeparatorGlyph, 62, row, 2, OnArea);
  }
  static constexpr const char* actions[] = {"Cut", "Con", "Off", "Fde"};
  ForEachChannelRow(Y, Height, FirstChannel, [&](int32_t c, int32_t row) {
    DrawInfoChannelNumber(c, row, Selected, Highlighted);
    const TEngineSubTrackInfoChannel& v = s.TrackChannels[size_t(c)];
    const bool active = VoiceActive(v);
    if (active) {
      // A frequency of 0 leaves both the frequency and the position blank.
      if (v.Frequency != 0) {
        Globals::DrawText(BlankPadded(v.Frequency, 10), 5, row, 2, OnArea);
        Globals::DrawText(BlankPadded(v.Position, 10), 16, row, 2, OnArea);
      }
      const TEngineSample* sample =
          t != nullptr && v.SampleNumber >= 1 && v.SampleNumber < TrackSlotCount ? t->Samples[v.SampleNumber].get()
                                                                                 : nullptr;
      Globals::DrawText(ZeroPadded(v.SampleNumber, 3), 27, row, 2, OnArea);
      Globals::DrawText(ZeroPadded(v.FinalVolume, 3), 32, row, 2, OnArea);
      Globals::DrawText(ZeroPadded(v.Volume, 2), 36, row, 2, OnArea);
      Globals::DrawText(ZeroPadded(v.ChannelVolume, 2), 39, row, 2, OnArea);
      // Without a sample for the voice, 64 is shown as its global volume.
      Globals::DrawText(sample ? ZeroPadded(sample->GlobalVolume, 2) : "64", 42, row, 2, OnArea);
      // The snapshot carries no volume envelope value; the channel volume stands in its column.
      Globals::DrawText(ZeroPadded(v.ChannelVolume, 2), 45, row, 2, OnArea);
      Globals::DrawText(ZeroPadded(v.FadeOut, 3), 48, row, 2, OnArea);
      Globals::DrawText(ZeroPadded(v.Panning, 2), 52, row, 2, OnArea);
      Globals::DrawText(ZeroPadded(v.PanningEnvelope, 2), 55, row, 2, OnArea);
    }
    if (!instruments) return;
    // The action is also shown when the channel's own voice has ended but background voices still
    // sound. The test against 4 keeps the index inside the table of actions.
    const bool known = (active || voices[size_t(c)] > 0) && v.NewNoteAction < 4;
    Globals::DrawText(known ? actions[v.NewNoteAction] : "---", 59, row, 2, OnArea);
    Globals::DrawText(ZeroPadded(voices[size_t(c)], 3), 63, row, 2, OnArea);
  });
}

// ---------------------------------------------------------------- keys and mouse

bool PageInfoHandleKeyPress(PKeySym Key) {
  if (Key == nullptr || Key->IsMIDI || !Key->Pressed) return false;
  const uint32_t m = Key->Modifiers;
  if (m & CPAL::ModCtrl) return false;
  const bool shift = (m & CPAL::ModShift) != 0, alt = (m & CPAL::ModAltMetaMode) != 0;
  const bool none = !shift && !alt, shiftOnly = shift && !alt, altOnly = alt && !shift;
  const int32_t count = ChannelCount();
  // Playing a single pattern does not count, so the order jumps work only while the song's order
  // list is being played.
  const bool playing = Globals::Track && Globals::Track->Playing && !Globals::Track->PatternPlayMode;
  const auto handled = [] {
    Globals::DoRedraw = true;
    return true;
  };
  switch (Key->Sym) {
    case CPAL::ksTab:
      if (none || shiftOnly) {
        const int32_t pages = std::clamp(InfoPages, 1, Globals::PageInfoWindowCount);
        // The remainder of a negative number is negative in C++, so the page count is added before
        // the second remainder. With three windows, a step back from 0 gives -1, then 2.
        CurrentInfoPage = ((shift ? CurrentInfoPage - 1 : CurrentInfoPage + 1) % pages + pages) % pages;
        return handled();
      }
      return false;
    case CPAL::ksUp:
    case CPAL::ksDown: {
      const bool up = Key->Sym == CPAL::ksUp;
      if (none) {
        // The outer limit matters for a song without channels: count - 1 is then -1, and the
        // selection stays at 0.
        SelectedChannel = up ? std::max(SelectedChannel - 1, 0) : std::max(std::min(SelectedChannel + 1, count - 1), 0);
      } else if (shiftOnly) {
        StepMode(up ? -1 : 1);
      } else if (altOnly) {
        MoveBorder(up);
      } else {
        return false;
      }
      return handled();
    }
    case CPAL::ksLeft:
    case CPAL::ksRight:
      if (!none) return false;
      SelectedChannel = Key->Sym == CPAL::ksLeft ? std::max(SelectedChannel - 1, 0)
                                                 : std::max(std::min(SelectedChannel + 1, count - 1), 0);
      return handled();
    case CPAL::ksHome:
    case CPAL::ksEnd:
      if (!none) return false;
      SelectedChannel = Key->Sym == CPAL::ksHome ? 0 : std::max(count - 1, 0);
      return handled();
    case CPAL::ksPageUp:
    case CPAL::ksPageDown:
      if (!none) return false;
      StepMode(Key->Sym == CPAL::ksPageUp ? -1 : 1);
      return handled();
    case CPAL::ksInsert:
      if (!none) return false;
      SplitWindow();
      return handled();
    case CPAL::ksDelete:
      if (!none) return false;
      RemoveWindow();
      return handled();
    case CPAL::ksSpace:
    case 'q':
      if (!none) return false;
      if (SelectedChannel >= 0 && SelectedChannel < count) {
        ToggleSelectedMute();
        // Moves on after the toggle, which reads SelectedChannel, so that repeated presses work
        // through one channel after another. It stops at the last channel.
        SelectedChannel = std::min(SelectedChannel + 1, count - 1);
      }
      return handled();
    case 's':
      if (none) {
        if (SelectedChannel < 0 || SelectedChannel >= count) return false;
        SoloSelected();
        return handled();
      }
      if (altOnly && Globals::Track) {
        Globals::ChangeSong([](TEngineTrack& song) { song.Stereo = !song.Stereo; });
        return handled();
      }
      return false;
    case 'g':
      if (!none) return false;
      GoToPlayedPattern();
      return handled();
    case 'i':
      if (!none) return false;
      ShowInstrumentName = !ShowInstrumentName;
      Globals::ShowFlash(ShowInstrumentName ? "Using instrument names" : "Using sample names", 1000);
      return handled();
    case 'v':
      if (!none) return false;
      ShowVelocityMode = !ShowVelocityMode;
      Globals::ShowFlash(ShowVelocityMode ? "Using velocity bars" : "Using volume bars", 1000);
      return handled();
    case 'r':
      if (!altOnly) return false;
      Globals::FlipStereo = !Globals::FlipStereo;
      if (Globals::TrackMixer) {
        Globals::TAudioLockGuard lock;
        // The mixer keeps its own copy of the switch, which is changed under the audio lock; the
        // global value is set even when there is no mixer.
        Globals::TrackMixer->FlipStereo = Globals::FlipStereo;
      }
      Globals::ShowFlash("Left/right outputs reversed", 1000);
      return handled();
    case CPAL::ksKeypadMinus:
    case CPAL::ksKeypadPlus:
      if (!none) return false;
      // Taken while stopped too, but then nothing changes and nothing is redrawn.
      if (!playing) return true;
      JumpOrder(Key->Sym == CPAL::ksKeypadPlus ? 1 : -1);
      return handled();
    default: return false;
  }
}

void PageInfoHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  (void)X;
  if (Button == 1) {
    const int32_t pages = std::clamp(InfoPages, 1, Globals::PageInfoWindowCount);
    for (int32_t i = 0; i < pages; ++i) {
      const TPageInfoWindow& w = PageInfoWindows[size_t(i)];
      // The lower bound of one window equals the upper bound of the next, so a click on that
      // shared pixel goes to the upper window, which is tested first.
      if (w.PixelTop <= Y && Y <= w.PixelBottom) {
        CurrentInfoPage = i;
        Globals::DoRedraw = true;
        return;
      }
    }
    return;
  }
  if (Button != 4 && Button != 5) return;
  // Wheel steps are passed on as arrow keys with the modifiers held at that moment, so they follow
  // the same rules: alone they move the channel selection, with Shift they change the mode, with
  // Alt they move the border. They act on the current window, not on the one under the pointer.
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = Button == 4 ? CPAL::ksDown : CPAL::ksUp;
  key.Modifiers = CPAL::GetModState();
  PageInfoHandleKeyPress(&key);
  key.Pressed = false;
  key.Sym |= CPAL::KeyUpFlag;
  PageInfoHandleKeyPress(&key);
}

}  // namespace PageInfo
