// The furniture around every page: the screen background, the status header of rows 1 to 8
// with the song and the editing position, the level meters or waveform in its corner, the play
// status and time in row 9, the page title in row 11, the frame counter and the screen border;
// and the test whether a frame needs drawing at all. The displays read the song and the playing
// snapshot that the main loop copies every pass.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Platform/Shell.h"

namespace Globals {

namespace {

// A run of one frame glyph over the cells (X1..X2, Y1..Y2), on background 2.
struct THeaderGlyphRun {
  uint8_t Glyph;
  uint8_t Colour;
  int8_t X1, Y1, X2, Y2;
};

// The two sunken panels of the header with their stepped lower edges.
constexpr THeaderGlyphRun HeaderFrame[] = {
    {139, 1, 11, 2, 11, 2},  {139, 1, 49, 2, 49, 2},  {138, 1, 37, 2, 37, 2},  {138, 1, 78, 2, 78, 2},
    {134, 1, 12, 2, 36, 2},  {134, 1, 50, 2, 77, 2},  {132, 1, 11, 3, 11, 7},  {132, 1, 49, 3, 49, 5},
    {131, 3, 37, 3, 37, 3},  {131, 3, 78, 3, 78, 3},  {131, 3, 19, 6, 19, 7},  {136, 3, 37, 4, 37, 4},
    {136, 3, 78, 4, 78, 4},  {136, 3, 30, 5, 30, 5},  {136, 3, 57, 5, 57, 5},  {136, 3, 51, 6, 51, 6},
    {136, 3, 19, 8, 19, 8},  {128, 3, 30, 4, 30, 4},  {128, 3, 57, 4, 57, 4},  {128, 3, 19, 5, 19, 5},
    {128, 3, 51, 5, 51, 5},  {129, 3, 31, 4, 36, 4},  {129, 3, 58, 4, 77, 4},  {129, 3, 20, 5, 29, 5},
    {129, 3, 52, 5, 56, 5},  {129, 3, 50, 6, 50, 6},  {129, 3, 12, 8, 18, 8},  {137, 3, 11, 8, 11, 8},
    {137, 3, 49, 6, 49, 6},
};

struct THeaderLabel {
  const char* Text;
  int8_t X, Y;
};
constexpr THeaderLabel HeaderLabels[] = {
    {"Song Name", 2, 3},
    {"File Name", 2, 4},
    {"Order", 6, 5},
    {"Pattern", 4, 6},
    {"Row", 8, 7},
    {"Speed/Tempo", 38, 4},
    {"Octave", 43, 5},
    {"F1...Help       F9.....Load", 21, 6},
    {"ESC..Main Menu  F5/F8..Play / Stop", 21, 7},
    {"Time", 63, 9},
};

// The value fields, cleared to colour 0 before the values are written.
struct THeaderField {
  int8_t X1, Y1, X2, Y2;
};
// Order, pattern and row share the block of columns 12 to 18: the current value stands left of the
// slash in column 15, the last possible one right of it.
constexpr THeaderField HeaderFields[] = {
    {12, 3, 36, 3}, {12, 4, 30, 4}, {12, 5, 18, 7}, {50, 3, 77, 3}, {50, 4, 56, 4}, {50, 5, 51, 5},
};

constexpr uint32_t HeaderLabelFg = 0, HeaderLabelBg = 2;
constexpr uint32_t HeaderValueFg = 5, HeaderValueBg = 0;
constexpr uint32_t StatusValueFg = 3;
constexpr int32_t HeaderSongNameWidth = 25, HeaderFileNameWidth = 18, HeaderItemNameWidth = 25;
constexpr int32_t HeaderCornerX1 = 58, HeaderCornerY1 = 5, HeaderCornerX2 = 78, HeaderCornerY2 = 8;
// Wraps an index into the 2048-sample rings. It also holds for unsigned differences below zero:
// position 100 less 1024 wraps and masks to 1124.
constexpr int32_t ScopeRingMask = 2047;

// Keeps the low eight bits only, so -1 becomes 255 and 256 becomes 0.
std::string HeaderHex(int32_t Value) { return EngineFunctions::Hex2C(uint8_t(Value)); }

std::string HeaderLimit(const std::string& Text, int32_t Width) {
  return Text.size() > size_t(Width) ? Text.substr(0, size_t(Width)) : Text;
}

// Pads on the left but never cuts: 6 at width 3 gets two blanks in front, while a longer number
// keeps all its digits.
std::string HeaderRightAligned(int32_t Value, size_t Width) {
  std::string text = IntToStr(Value);
  if (text.size() < Width) text.insert(0, Width - text.size(), ' ');
  return text;
}

// The pattern Number of the song when it is one of the song's patterns and exists.
const TEnginePattern* HeaderPattern(const TEngineTrack& Song, int32_t Number) {
  // A number in range may still name an empty slot, so callers must test the result for null in
  // both cases.
  if (Number < 0 || Number >= TrackSongPatterns) return nullptr;
  return Song.Patterns[size_t(Number)].get();
}

// An empty order list gives -1, which HeaderHex turns into 255.
int32_t SongLastOrder(const TEngineTrack& Song) { return Song.TrackLength - 1; }

// The name of the current instrument (instrument mode) or sample.
std::string HeaderItemName(const TEngineTrack& Song, int32_t Item) {
  // Item 0 means that nothing is selected; the range test also keeps the index within the slots
  // read below. An empty slot gives an empty name.
  if (Item < 1 || Item > 255) return {};
  if (Song.InstrumentMode) {
    const TEngineInstrument* i = Song.Instruments[size_t(Item)].get();
    return i ? i->Name : std::string();
  }
  const TEngineSample* s = Song.Samples[size_t(Item)].get();
  return s ? s->Name : std::string();
}

// The level follows a rising peak at once and falls by a fifth of the gap per frame.
float HeaderMeterFollow(float Level, float Peak) { return Peak > Level ? Peak : Level - (Level - Peak) * 0.2f; }

}  // namespace

void DrawBackground() {
  // At least 1, because both sizes are used as divisors below.
  const int32_t fw = std::max(GlobalData::FontWidth, 1), fh = std::max(GlobalData::FontHeight, 1);
  const bool fixedWindow = !UseFBO && !ResizeMode && !AdaptiveMode && !UseFX;
  // In a fixed window larger than the text area, the strips right of column 80 and below row 50
  // are filled with colour 0. With an 8 x 8 font and a width of 800, the right strip covers pixels
  // 640 to 799.
  if (fixedWindow && !(MainScreen.Width == 80 * fw && MainScreen.Height == 60 * fh)) {
    if (MainScreen.Width > 80 * fw) DrawFillRect(80 * fw, 0, MainScreen.Width - 1, MainScreen.Height - 1, 0);
    if (MainScreen.Height > 50 * fh) DrawFillRect(0, 50 * fh, MainScreen.Width - 1, MainScreen.Height - 1, 0);
  }
  // A resizable screen is filled by the whole cells that fit into it now: 1000 pixels at font
  // width 8 give columns 0 to 124. Otherwise the chosen screen ratio sets the columns and rows.
  if (ResizeMode || AdaptiveMode)
    DrawFillChars(0, 0, MainScreen.Width / fw - 1, MainScreen.Height / fh - 1, 2);
  else
    DrawFillChars(0, 0, MasterColumns - 1, MasterRows - 1, 2);
}

// Paints in layers, each over the one before: cleared fields, frame, labels, separators, then
// values, and the corner display last. Moving the clearing further down would wipe out what was
// already drawn.
void DrawInfoConst() {
  // The speed and tempo heard. While the song does not play, the feeder rests once nothing sounds
  // and the snapshot keeps the last chunk it rendered, the song's before a load: the song's own
  // then, in the snapshot's widths.
  int32_t speed = SubTrackInfo.Speed, tempo = SubTrackInfo.BPM;
  if (Track) {
    // The refresh writes song fields that the feeder thread reads while it renders.
    TAudioLockGuard lock;
    Track->AktualisiereAnzahlVariablen();
    // The snapshot's numbers stand only while both the song and the snapshot say that it plays.
    // The lock ends with this outer block, so the drawing below does not hold up the feeder.
    if (!Track->Playing || !SubTrackInfo.Playing) {
      speed = static_cast<uint8_t>(Track->Speed);
      tempo = static_cast<uint16_t>(Track->BPM);
    }
  }
  // The fields first: the panels' edges run through the last cell of two of them.
  for (const THeaderField& f : HeaderFields) DrawFillChars(f.X1, f.Y1, f.X2, f.Y2, HeaderValueBg);
  DrawTextMiddle(ProgramTitle, 1, HeaderLabelFg, HeaderLabelBg);
  for (const THeaderGlyphRun& r : HeaderFrame)
    for (int32_t y = r.Y1; y <= r.Y2; ++y)
      for (int32_t x = r.X1; x <= r.X2; ++x) DrawChar(r.Glyph, x, y, r.Colour, 2);
  for (const THeaderLabel& l : HeaderLabels) DrawText(l.Text, l.X, l.Y, HeaderLabelFg, HeaderLabelBg);
  for (int32_t row = 5; row <= 7; ++row) DrawChar('/', 15, row, 1, HeaderValueBg);
  DrawChar(':', 52, 3, 7, HeaderValueBg);

  const TEditorPosition& at = EditorPosition;
  const TEngineTrack* song = Track.get();
  const bool instruments = song && song->InstrumentMode;
  // The two labels start in different columns so that both end in column 48, just before the panel
  // edge.
  DrawText(instruments ? "Instrument" : "Sample", instruments ? 39 : 43, 3, HeaderLabelFg, HeaderLabelBg);
  DrawText(" " + HeaderHex(at.Order), 12, 5, HeaderValueFg, HeaderValueBg);
  DrawText(" " + HeaderHex(at.Pattern), 12, 6, HeaderValueFg, HeaderValueBg);
  DrawText(" " + HeaderHex(at.Row), 12, 7, HeaderValueFg, HeaderValueBg);
  if (song) {
    DrawText(HeaderLimit(song->Name, HeaderSongNameWidth), 12, 3, HeaderValueFg, HeaderValueBg);
    DrawText(" " + HeaderHex(SongLastOrder(*song)), 16, 5, HeaderValueFg, HeaderValueBg);
    DrawText(" " + HeaderHex(song->PatternCount - 1), 16, 6, HeaderValueFg, HeaderValueBg);
    // A pattern that does not exist leaves the right half of the field blank, while one without
    // rows shows question marks. Rows count from 0, so 64 rows show 63 in hexadecimal.
    if (const TEnginePattern* p = HeaderPattern(*song, at.Pattern))
      DrawText(p->Rows > 0 ? " " + HeaderHex(p->Rows - 1) : std::string(" ??"), 16, 7, HeaderValueFg, HeaderValueBg);
  }
  DrawText(HeaderLimit(KavoUtils::ExtractFileName(SongFile.TrackFileName), HeaderFileNameWidth), 12, 4, HeaderValueFg,
           HeaderValueBg);
  // Instrument 0 stands for none and shows dots in place of both the number and the name.
  if (at.Instrument != 0) {
    DrawText(HeaderHex(at.Instrument), 50, 3, HeaderValueFg, HeaderValueBg);
    if (song)
      DrawText(HeaderLimit(HeaderItemName(*song, at.Instrument), HeaderItemNameWidth), 53, 3, HeaderValueFg,
               HeaderValueBg);
  } else {
    DrawText("..", 50, 3, HeaderValueFg, HeaderValueBg);
    DrawText(std::string(size_t(HeaderItemNameWidth), '.'), 53, 3, HeaderValueFg, HeaderValueBg);
  }
  // Three places from column 50 end right before the slash in column 53, and the tempo takes
  // columns 54 to 56 in the same way.
  DrawText(HeaderRightAligned(speed, 3), 50, 4, HeaderValueFg, HeaderValueBg);
  DrawChar('/', 53, 4, 1, HeaderValueBg);
  DrawText(HeaderRightAligned(tempo, 3), 54, 4, HeaderValueFg, HeaderValueBg);
  DrawText(IntToStr(at.Octave).substr(0, 1), 50, 5, HeaderValueFg, HeaderValueBg);
  DrawHeaderMeter();
}

// The time is fixed point: the shift drops the lower 32 bits, the fraction, and leaves the whole
// part.
void DrawTime() { DrawText(HoursMinutesSeconds(SubTrackInfo.PlayTime >> 32), 69, 9, 0, 2); }

void DrawPlayingStatus() {
  const TEngineSubTrackInfo& now = SubTrackInfo;
  const TEngineTrack* song = Track.get();
  // The next free column. Both helpers below advance it by what DrawText returns, so the pieces
  // follow each other whatever their lengths, and their order in the code is their order on the
  // screen.
  int32_t c = 2;
  const auto label = [&](const std::string& Text) { c += DrawText(Text, c, 9, HeaderLabelFg, HeaderLabelBg); };
  const auto value = [&](const std::string& Text) { c += DrawText(Text, c, 9, StatusValueFg, HeaderLabelBg); };
  // The order has no meaning while a single pattern is played, so it is left out.
  if (song && song->PatternPlayMode) {
    label("Playing, Pattern: ");
  } else {
    label("Playing, Order: ");
    value(HeaderHex(now.Order));
    label("/");
    // Without a song the last order is passed as -1, which matches the FF shown below for a
    // pattern that is missing or has no rows.
    value(HeaderHex(song ? SongLastOrder(*song) : -1));
    label(", Pattern: ");
  }
  value(HeaderHex(now.Pattern));
  label(", Row: ");
  value(HeaderHex(now.Row));
  label("/");
  const TEnginePattern* p = song ? HeaderPattern(*song, now.Pattern) : nullptr;
  value(p && p->Rows > 0 ? HeaderHex(p->Rows - 1) : std::string("FF"));
  label(", ");
  value(IntToStr(now.ActiveChannels));
  label(" Channels ");
}

// Centres the title in a rule that leaves the outermost columns free. At 80 columns a title of 10
// characters starts at column 34: rule 1 to 32, gap at 33, text 34 to 43, gap at 44, rule 45 to
// 78.
void DrawPageTitle() {
  const int32_t w = MainScreen.Width / std::max(GlobalData::FontWidth, 1);
  const int32_t length = int32_t(ActivePage.size());
  const auto rule = [&](int32_t From, int32_t To) {
    for (int32_t col = From; col <= To; ++col) DrawChar(TitleRuleGlyph, col, 11, 1, 2);
  };
  if (length == 0) {
    rule(1, w - 2);
    return;
  }
  const int32_t start = (w - length - 1) / 2;
  rule(1, start - 2);
  DrawChar(0, start - 1, 11, 1, 2);
  DrawText(ActivePage, start, 11, 0, 2);
  DrawChar(0, start + length, 11, 1, 2);
  rule(start + length + 1, w - 2);
}

void DrawFPS() {
  if (!ShowFPSCounter) return;
  // Shows the count of the last finished interval, not the one still running.
  DrawText("FPS: " + IntToStr(int32_t(LastFrames)), 60, 5, 0, 2);
  // Either direction: the clock restarts when it jumps.
  if (std::abs(int64_t(int32_t(ElapsedTime - LastFrameTime))) >= 1000) {
    LastFrames = Frames;
    // Reset before the increment at the end, so the present frame counts as the first of the new
    // interval.
    Frames = 0;
    LastFrameTime = ElapsedTime;
    // The old number has already been drawn in this frame; another one is needed to show the new
    // count.
    DoRedraw = true;
  }
  ++Frames;
}

void DrawBorder() {
  if (!DoDrawBorder) return;
  const int32_t w = MainScreen.Width / std::max(GlobalData::FontWidth, 1);
  const int32_t h = MainScreen.Height / std::max(GlobalData::FontHeight, 1);
  DrawBoxInternal(0, 0, w - 1, h - 1, 3, 1, 1, ColourNone);
  // The light edges run through these two corners.
  DrawChar(129, w - 1, 0, 3, ColourNone);
  DrawChar(131, 0, h - 1, 3, ColourNone);
}

// A frame is due on an explicit request or while something on the screen moves by itself.
bool DoNeedRedraw() { return DoRedraw || ScreenMoves(); }

void WakeMainLoop() {
  // The pointer is read once, so the test and the call use the same value; without a shell there
  // is nothing to wake.
  if (Platform::TShell* shell = ProgramShell) shell->WakeUp();
}

void RedrawFromWorker() {
  // The flag is set before the wake-up, since a loop woken first could find nothing to draw and
  // rest again. Relaxed order carries the flag alone and publishes no other data of the worker.
  RedrawFromThread.store(true, std::memory_order_relaxed);
  WakeMainLoop();
}

// Only reads the flag and does not clear it, so it keeps answering true until the flag is reset
// elsewhere.
bool ScreenMoves() {
  if (RedrawFromThread.load(std::memory_order_relaxed)) return true;
  const TEngineTrack* song = Track.get();
  if (song && song->Playing) return true;
  if (!song) return false;
  // A stopped song can still have sounding channels, and the displays must follow them until the
  // last one is inactive.
  const auto anyActive = [](const auto& Channels, int32_t Count) {
    // The count comes from the song and the array from the snapshot, so it is limited to the
    // array's size; a negative count checks nothing.
    const size_t n = size_t(std::clamp(Count, 0, int32_t(Channels.size())));
    for (size_t i = 0; i < n; ++i)
      if (Channels[i].Flags & esticfACTIVE) return true;
    return false;
  };
  return anyActive(SubTrackInfo.TrackChannels, song->TrackChannelsCount) ||
         anyActive(SubTrackInfo.NNAChannels, song->NNAChannelsCount) ||
         anyActive(SubTrackInfo.DrumChannels, song->DrumChannelsCount);
}

// Takes character cells, borders included, with the same corners as DrawHeaderMeterBox, so the
// area hit is the box as drawn.
bool HeaderMeterHit(int32_t Col, int32_t Row) {
  return Col >= HeaderCornerX1 && Col <= HeaderCornerX2 && Row >= HeaderCornerY1 && Row <= HeaderCornerY2;
}

void ToggleHeaderMeter() {
  // Steps through 0, 1, 2 and back to 0. A value outside that range also becomes 0, which keeps
  // the index into the messages valid.
  HeaderMeterMode = HeaderMeterMode >= 2 || HeaderMeterMode < 0 ? 0 : HeaderMeterMode + 1;
  static constexpr const char* Messages[] = {"Header corner is empty again", "Header shows the levels now",
                                             "Header shows the wave now"};
  ShowFlash(Messages[HeaderMeterMode], 1000);
  DoRedraw = true;
}

// Copies both rings and the position under one lock, so they belong to the same moment and can be
// drawn without holding it. On false the position is 0 and the buffers are left as they were, so
// callers must not read them.
bool GetHeaderMeterSamples(std::array<std::array<float, 2048>, 2>& Buffers, uint32_t& Position) {
  Position = 0;
  if (!Sound || !Sound->Mixer || !TrackMixer) return false;
  TAudioLockGuard lock;
  Buffers[0] = TrackMixer->ScopeLeft;
  Buffers[1] = TrackMixer->ScopeRight;
  Position = TrackMixer->ScopePosition;
  return true;
}

void DrawHeaderMeterBox() {
  DrawBox(HeaderCornerX1, HeaderCornerY1, HeaderCornerX2, HeaderCornerY2, bsThickSunken, 2);
  // The inside is columns 59 to 77 of rows 6 and 7, 19 cells by 2; the level bars and the wave are
  // placed by these numbers.
  DrawFillChars(HeaderCornerX1 + 1, HeaderCornerY1 + 1, HeaderCornerX2 - 1, HeaderCornerY2 - 1, 0);
}

void DrawHeaderVUMeter() {
  std::array<std::array<float, 2048>, 2> rings;
  uint32_t position = 0;
  // Without samples the levels are not updated, and the bars are drawn from their last values.
  if (GetHeaderMeterSamples(rings, position)) {
    for (size_t c = 0; c < 2; ++c) {
      float peak = 0;
      // The peak of the 1024 samples before the position, half of the ring.
      for (uint32_t j = 0; j < 1024; ++j) peak = std::max(peak, std::fabs(rings[c][(position - 1024 + j) & ScopeRingMask]));
      // The level is kept between frames: after a peak of 1.0, silence brings it to 0.8, then
      // 0.64.
      HeaderMeterLevel[c] = HeaderMeterFollow(HeaderMeterLevel[c], peak);
    }
  }
  for (size_t c = 0; c < 2; ++c) {
    // Maps a level of 0 to 1 onto 0 to 64, so 0.5 gives 32, and louder peaks stay at 64.
    const int32_t v = std::clamp(int32_t(std::lround(HeaderMeterLevel[c] * 64.0f)), 0, 64);
    DrawVUMeter(59, 6 + int32_t(c), 18, v, 5, 4);
  }
}

void DrawHeaderScope() {
  std::array<std::array<float, 2048>, 2> rings;
  uint32_t position = 0;
  if (!GetHeaderMeterSamples(rings, position)) return;
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  // One sample for each pixel of the box's inner width: 19 cells of 8 pixels show the latest 152
  // samples. The upper limit is the ring's length.
  const uint32_t n = uint32_t(std::clamp(19 * fw, 1, 2048));
  const float x0 = float(59 * fw);
  // The zero line lies between the two inner rows. With a font height of 8 it is at pixel 56, and
  // the wave swings at most 7 pixels either way, which keeps it inside the box.
  const float y0 = float(6 * fh + (2 * fh) / 2);
  const float a = float(std::max((2 * fh) / 2 - 1, 1));
  float peak = 0;
  for (const auto& ring : rings)
    for (uint32_t j = 0; j < n; ++j) peak = std::max(peak, std::fabs(ring[(position - n + j) & ScopeRingMask]));
  // The gain that would bring the peak to full height, held between 1 and 4: a peak of 0.5 asks
  // for 2, one of 0.1 gets 4 instead of 10. Near silence asks for 1, so that noise is not blown
  // up.
  const float target = std::clamp(peak > 0.0001f ? 1.0f / peak : 1.0f, 1.0f, 4.0f);
  // Moves a tenth of the way per frame, from 1 towards 4 first to 1.3, so the wave does not jump
  // in size.
  HeaderScopeGain += (target - HeaderScopeGain) * 0.1f;
  // The sprites collected so far go out first, so that the wave lies on top of them.
  FlushBatchSprites();
  BeginBatchLines();
  for (const auto& ring : rings) {
    float px = 0, py = 0;
    for (uint32_t j = 0; j < n; ++j) {
      const float sample = ring[(position - n + j) & ScopeRingMask];
      // A broken sample (NaN) is drawn on the zero line rather than at no defined height.
      const float v = std::isnan(sample) ? 0.0f : std::clamp(sample * HeaderScopeGain, -1.0f, 1.0f);
      const float x = x0 + float(j), y = y0 - float(std::lround(v * a));
      // The first sample has no predecessor and only sets the starting point. Both channels are
      // traced over the same zero line.
      if (j > 0) DrawLine(px, py, x, y, 13, 1);
      px = x;
      py = y;
    }
  }
  EndBatchLines();
}

void DrawHeaderMeter() {
  // Mode 0 leaves the corner untouched, without even the box; so does a value outside the known
  // modes.
  if (HeaderMeterMode != 1 && HeaderMeterMode != 2) return;
  DrawHeaderMeterBox();
  if (HeaderMeterMode == 2)
    DrawHeaderScope();
  else
    DrawHeaderVUMeter();
}

}  // namespace Globals
