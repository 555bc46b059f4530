// The pattern editor on screen: the track-view strip, the row numbers, the framed grid with its
// channel headers, every visible cell as text in the current style with the row colours, the
// paste-mask marks, and the hit table (ColumnXData) that the mouse reads back.

#include <algorithm>
#include <string>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// Glyphs of the grid: the channel separator and the three paste-mask marks (field copied,
// field left alone, the rest of the cursor channel).
constexpr uint8_t PatternSeparatorGlyph = 168;
constexpr uint8_t PatternMaskOnGlyph = 169;
constexpr uint8_t PatternMaskFillGlyph = 170;
constexpr uint8_t PatternMaskOffGlyph = 171;
constexpr TBoxStyle PatternBoxStyle = bsThickSunken;

// Builds a line of exactly Width characters, so the header covers its whole channel. A name of
// nothing but spaces counts as no name. With channel 1, the name "Bass" and Width 14 the text is
// "01: Bass", 8 characters; front is (14 - 8) / 2 = 3 and three more blanks follow. An odd
// remainder puts the extra blank on the right.
std::string PatternHeaderText(int32_t AChannel, const std::string& Name, int32_t Width) {
  std::string text = EngineFunctions::Hex2C(static_cast<uint8_t>(AChannel));
  const size_t first = Name.find_first_not_of(' ');
  if (first != std::string::npos) text += ": " + Name;
  // Cutting comes before centring so that front cannot turn negative for a long name. The max
  // keeps a negative width from becoming a huge size_t.
  if (static_cast<int32_t>(text.size()) > Width) text.resize(static_cast<size_t>(std::max(Width, 0)));
  const int32_t front = (Width - static_cast<int32_t>(text.size())) / 2;
  std::string line(static_cast<size_t>(std::max(front, 0)), ' ');
  line += text;
  if (static_cast<int32_t>(line.size()) < Width) line.append(static_cast<size_t>(Width) - line.size(), ' ');
  return line;
}

}  // namespace

// One frame of the editor. The pen (x, y, colours A and B, the A/B toggle, the column counter and
// the clip columns) is shared by the drawing steps, as is the continuous-view lookup of the row
// being drawn.
class TCustomPatternEditorPainter {
public:
  // T is bound by dereferencing the track pointer, so the caller must have ruled out a null Track;
  // Draw does so.
  explicit TCustomPatternEditorPainter(TCustomPatternEditor& Editor) : E(Editor), T(*Editor.Track) {}

  // The order matters: Channels is needed by StripWidth, StripWidth sets the frame column that
  // DrawTrackViews uses, and the cursor channel and scroll positions must be settled before any
  // cell is drawn.
  void Run() {
    if (E.TrackViewTracking) E.ProcessTrackViewTracking();
    // The hit table is emptied before the early return below, so that a frame without a pattern
    // leaves no columns of the previous frame for the mouse to find.
    std::fill(E.ColumnXData.begin(), E.ColumnXData.end(), TColumnPatternEditorXData{});
    Focused = E.Focused();
    Notation = TEngineEffectLetterSet(std::clamp<int32_t>(T.EffectLetterSet, eelsMODXM, eelsQXT));
    const TEngineSubTrackInfo& info = Globals::SubTrackInfo;
    SongPlaying = T.Playing && info.Playing;
    Channels = E.SongChannels();

    // Besides measuring the strip, this call draws its frame.
    const int32_t strip = StripWidth();
    Anchor = E.AnchorOrder();
    Globals::DrawBox(E.X + strip + 2, E.Y, E.X + E.Width, E.Y + E.Height - 2, PatternBoxStyle, 2);
    if (Globals::PatternEditorOutOfRowBlack) {
      if (strip != 0) Globals::DrawFillChars(E.X + 1, E.Y + 1, E.X + strip - 3, E.Y + E.Height - 3, 0);
      Globals::DrawFillChars(E.X + strip + 3, E.Y + 1, E.X + E.Width - 1, E.Y + E.Height - 3, 0);
    }

    if (!ShownPattern()) return;
    E.CheckColumn();
    // With no channels the upper bound is held at 0, because std::clamp needs its upper bound not
    // to be below the lower one.
    E.Channel = std::clamp(E.Channel, 0, std::max(Channels - 1, 0));
    ScrollRows();
    const int32_t w = E.ChannelWidth(E.Style);
    int32_t n = 0;
    // Counts the channels that fit whole, each taking w columns and one separator. With E.X = 0,
    // no strip, Width 40 and w = 13, x = 3 and x = 17 pass (16 and 30 are below 40) and x = 31
    // fails, so n is 2.
    for (int32_t x = E.X + strip + 3; n < 255 && x + w < E.X + E.Width; x += w + 1) ++n;
    // The loops after this move LeftChannel only as far as needed to bring the cursor channel into
    // the window. Without the n > 0 test, a window too narrow for one channel would push
    // LeftChannel one past the cursor.
    E.VisibleChannels = n;
    while (E.Channel < E.LeftChannel) --E.LeftChannel;
    while (E.Channel - E.LeftChannel >= n && n > 0) ++E.LeftChannel;
    E.LeftChannel = std::max(E.LeftChannel, 0);

    DrawTrackViews();
    DrawGrid(strip, w, n);
  }

private:
  struct TPatternRowColours {
    uint32_t A, B, Background;
  };

  // Adds up the widths of the active views plus frame and separator columns, and gives 0 when no
  // view is active. Two views of 10 and 8 columns with divisions make 1 + 11 + 9 = 21: the right
  // frame lands on E.X + 20 and 22 is returned, the offset at which the row numbers start.
  int32_t StripWidth() {
    int32_t s = 0;
    for (int32_t k = 0; k < Channels && k < TrackViewSlots; ++k) {
      const TCustomPatternEditorTrackView& view = E.TrackViews[static_cast<size_t>(k)];
      if (view.Scheme == 0) continue;
      if (s == 0) s = 1;
      s += E.ChannelWidth(ConvertModeToStyle(static_cast<uint8_t>(view.Scheme)));
      if (E.TrackViewDivisions) ++s;
    }
    if (s == 0) return 0;
    // With divisions the column counted after the last view serves as the right frame; without
    // them that column has yet to be added.
    if (!E.TrackViewDivisions) ++s;
    StripFrame = E.X + s - 1;
    Globals::DrawBox(E.X, E.Y, StripFrame, E.Y + E.Height - 2, PatternBoxStyle, 2);
    return s + 1;
  }

  // The pattern shown: the song's pattern, or the empty stand-in outside 0..239. A song pattern
  // without rows is given 64 so that there is something to edit.
  bool ShownPattern() {
    if (E.Pattern >= 0 && E.Pattern < TrackSongPatterns) {
      P = T.Patterns[static_cast<size_t>(E.Pattern)].get();
      // A missing song pattern ends the frame here, with the boxes already drawn but no cells.
      if (P == nullptr) return false;
      if (P->Rows <= 0) {
        // Drawing can thus change the song, so the resize is done under the audio lock. The
        // channel count passed is the larger of the pattern's and the song's, so that no channel
        // is dropped.
        Globals::TAudioLockGuard lock;
        P->Vergroessern(64, std::max(P->Channels, Channels));
      }
    } else {
      P = E.EmptyPattern.get();
    }
    R = std::max(P->Rows, 0);
    return true;
  }

  // Height - 3 rows fit between the top and bottom frame. Without centring the view moves just
  // enough: with Height 23, Row 30 and TopRow 5 it stops at TopRow 11, the cursor on the last of
  // 20 lines.
  void ScrollRows() {
    const int32_t shown = E.Height - 3;
    if (!Globals::CentraliseCursor) {
      while (E.Row < E.TopRow) --E.TopRow;
      while (E.Row - E.TopRow >= shown && shown > 0) ++E.TopRow;
      E.TopRow = std::max(E.TopRow, 0);
    } else if (E.MouseDragKind < 0) {
      // TopRow may become negative here, as with Row 4 and 20 lines: 4 - 10 = -6. ForEachRow copes
      // with such rows. During a mouse drag TopRow stays put, so the rows do not slide away under
      // the pointer.
      E.TopRow = E.Row - shown / 2;
    }
  }

  // Whether view row r is drawn; rows outside the pattern come from the neighbouring entries of
  // the order list in the continuous view.
  bool HandleContinuonsPatternView(int32_t r) {
    // Cleared first, because CellAt, CellPatternNumber, CellRow and IsPlayingRow all choose their
    // source by Found.
    Found = false;
    if (E.Pattern == 255) return false;
    if (r >= 0 && r < R) return true;
    if (Anchor < 0) return false;
    TCustomPatternEditor::TViewCell cell;
    if (!E.LocateRow(r, cell) || cell.Order < 0) return false;
    Found = true;
    FoundOrder = cell.Order;
    FoundPattern = T.PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(cell.Order));
    // CellAt dereferences this pointer without a test, so a successful LocateRow must have
    // supplied a pattern.
    FoundPatternObject = cell.Pattern;
    FoundRow = cell.Row;
    return true;
  }

  // With an anchor the order entry is compared rather than the pattern number, so a pattern that
  // stands twice in the order list lights up only in the entry being played. Without an anchor
  // only the pattern number and row are left to compare. The last test covers rows borrowed from a
  // neighbouring entry.
  bool IsPlayingRow(int32_t r) const {
    if (!SongPlaying) return false;
    const TEngineSubTrackInfo& info = Globals::SubTrackInfo;
    if (Anchor < 0 && E.Pattern == info.Pattern && r == info.Row) return true;
    if (Anchor >= 0 && r >= 0 && r < R && info.Order == Anchor && r == info.Row) return true;
    return Found && info.Order == FoundOrder && info.Row == FoundRow;
  }

  // The first match wins: move target, selection, playing row, cursor row, measure, beat. A
  // measure or beat of 0 turns that highlight off and also keeps the remainder from dividing by
  // zero. With measure 16 and beat 4, row 16 gets background 14, row 20 gets 15 and row 21 gets 0.
  TPatternRowColours RowColours(int32_t AChannel, int32_t r) const {
    const int32_t measure = T.HighlightMeasure, beat = T.HighlightBeat;
    const bool onMeasure = measure != 0 && r % measure == 0;
    const bool onBeat = beat != 0 && r % beat == 0;
    if (E.IsInMoveSelection(AChannel, r)) return {0, 1, 4};
    if (E.IsInSelection(AChannel, r)) return {3, 2, onMeasure || onBeat ? 9u : 8u};
    if (Globals::HighlightCurrentRow && IsPlayingRow(r)) return {0, 1, 12};
    if (Globals::HighlightCurrentRow && r == E.Row) return {6, 2, 1};
    if (onMeasure) return {6, 2, 14};
    if (onBeat) return {6, 2, 15};
    return {6, 2, 0};
  }

  // Valid only for the row that HandleContinuonsPatternView has just looked up, because Found and
  // FoundRow describe that one row.
  TEnginePatternNote CellAt(int32_t AChannel, int32_t r) const {
    if (Found) return FoundPatternObject->HoleNote(FoundRow, AChannel);
    return P->HoleNote(r, AChannel);
  }

  int32_t CellPatternNumber() const { return Found ? FoundPattern : E.Pattern; }
  int32_t CellRow(int32_t r) const { return Found ? FoundRow : r; }

  // ---- clipped output
  void DoChar(uint8_t Ch, int32_t AX, int32_t AY, uint32_t Fg, uint32_t Bg) const {
    // The last permitted row is the one above the bottom frame, which is why DrawMask calls
    // DrawChar directly.
    if (AX < ClipLeft || AX > ClipRight || AY < E.Y || AY > E.Y + E.Height - 3) return;
    Globals::DrawChar(Ch, AX, AY, Fg, Bg);
  }
  void DoTextLen(const std::string& S, int32_t Length, int32_t AX, int32_t AY, uint32_t Fg, uint32_t Bg) const {
    for (int32_t i = 0; i < Length && i < static_cast<int32_t>(S.size()); ++i)
      DoChar(static_cast<uint8_t>(S[static_cast<size_t>(i)]), AX + i, AY, Fg, Bg);
  }

  // ---- the pen
  void TextChar(char Ch, uint32_t Colour) {
    // Counter is the column within the cell as the cursor counts it, not a screen column. Skip
    // keeps it in step when a style leaves fields out, so E.Column means the same field in each
    // style that shows it.
    const bool cursor = Focused && DrawRow == E.Row && DrawChannel == E.Channel && Counter == E.Column;
    if (x >= 0 && x < ColumnPatternEditorXDataCount && x >= ClipLeft && x <= ClipRight)
      E.ColumnXData[static_cast<size_t>(x)] = {DrawChannel, Counter};
    DoChar(static_cast<uint8_t>(Ch), x, y, cursor ? 0 : Colour, cursor ? 3 : Colours.Background);
    // The pen advances even when the character was clipped; otherwise the width returned by
    // DrawNote would be too small at the edges.
    ++x;
    ++Counter;
  }
  // Writes one field in one colour and then switches, so that neighbouring fields alternate
  // between A and B.
  void Text(const std::string& S) {
    for (char c : S) TextChar(c, UseB ? Colours.B : Colours.A);
    UseB = !UseB;
  }
  void DimText(const std::string& S) {
    for (char c : S) TextChar(c, 7);
    // The toggle is flipped although colour 7 was used, so that the following fields keep the
    // colours they have beside a normal volume.
    UseB = !UseB;
  }
  // Passes over cell columns that have no character on screen; x stays where it is.
  void Skip(int32_t Columns) { Counter += Columns; }

  static std::string HexOrDots(uint8_t Value, bool Empty) { return Empty ? ".." : EngineFunctions::Hex2C(Value); }

  // Cell columns are fixed: note 0-2, instrument 3-4, volume 5-8, panning 9-10, filter 11-12,
  // effect 13-18. The result is the number of screen columns used. For example, the medium style
  // in the QXT notation takes 3 + 2 + 4 + 6 = 15.
  int32_t DrawNote(int32_t AX, int32_t AY, const TEnginePatternNote& Cell, TCustomPatternEditorStyle AStyle) {
    x = AX;
    y = AY;
    UseB = false;
    Counter = 0;
    const bool full = AStyle == cpesFull, medium = AStyle == cpesMedium;
    const std::string note = EngineFunctions::Note3C(Cell.Note);
    if (AStyle == cpesSuperTiny) {
      const bool pair = note.size() == 3;
      TextChar(pair ? note[0] : '.', Colours.A);
      // The middle character of the note text is dropped, and the counter jumps to 2 so that the
      // octave digit stays on the octave column: "C-5" is shown as "C5". Texts of another length
      // become two dots, which also keeps the indexing in bounds.
      Counter = 2;
      TextChar(pair ? note[2] : '.', Colours.B);
      UseB = true;
    } else if (AStyle == cpesNone) {
      // The layout gives this style one column; the note's letter is what fits.
      Text(note.substr(0, 1));
    } else {
      Text(note);
    }
    if (full || medium || AStyle == cpesSmall) Text(HexOrDots(Cell.Instrument, Cell.Instrument == 0));
    else Skip(2);

    if (full || medium) DrawVolume(Cell);
    else Skip(4);
    if (full) {
      Text(HexOrDots(Cell.Panning, Cell.Panning == NoCellPanning));
      Text(HexOrDots(Cell.Filter, Cell.Filter == NoCellFilter));
    } else {
      Skip(4);
    }
    if (full || medium) DrawEffect(Cell);
    else Skip(6);
    return x - AX;
  }

  // The default volume is shown dimmed, and only if the option is on and the cell has no volume
  // command; -1 stands for none. In the QXT notation a default of 64 appears as "..40". The other
  // notations show one command character, skip column 6, and put the value on columns 7 and 8.
  void DrawVolume(const TEnginePatternNote& Cell) {
    const int32_t implied = (Cell.VolumeCommand == evcNone && E.DefaultVolumes) ? E.DefaultVolume(Cell) : -1;
    if (Notation == eelsQXT) {
      if (Cell.VolumeCommand != evcNone) Text(T.EffektZuChars(Cell.VolumeCommand) + EngineFunctions::Hex2C(Cell.Volume));
      else if (implied < 0) Text("....");
      else DimText(".." + EngineFunctions::Hex2C(static_cast<uint8_t>(implied)));
      return;
    }
    if (Cell.VolumeCommand != evcNone) {
      Text(EngineFunctions::Abc(Cell.VolumeCommand).substr(0, 1));
      // Text has just flipped the colour; flipping it back gives the command and its value one
      // colour, and the field as a whole still switches once.
      UseB = !UseB;
      Skip(1);
      Text(EngineFunctions::Hex2C(Cell.Volume));
    } else if (implied < 0) {
      Text(".");
      UseB = !UseB;
      Skip(1);
      Text("..");
    } else {
      DimText(".");
      UseB = !UseB;
      Skip(1);
      DimText(EngineFunctions::Hex2C(static_cast<uint8_t>(implied)));
    }
  }

  // The comparisons rely on the numeric order of the notations. One-letter effects sit on column
  // 14 and two-character ones on 13 and 14; two-digit parameters use columns 17 and 18, four-digit
  // ones 15 to 18. The resulting widths of 3, 4 or 6 must agree with effectWidth in DrawMask.
  void DrawEffect(const TEnginePatternNote& Cell) {
    if (Notation <= eelsS3MIT) {
      Skip(1);
      const char c = T.EffektZuChar(Cell.Effect);
      Text(std::string(1, (Cell.Effect == 0 || c == '\0') ? '.' : c));
    } else {
      Text(Cell.Effect == 0 ? std::string("..") : T.EffektZuChars(Cell.Effect).substr(0, 2));
    }
    UseB = !UseB;
    // Effect 0 with parameter 37 hex still shows its digits, as ".37" in the one-letter notations,
    // so a parameter without an effect stays visible.
    const bool digits = Cell.Effect != 0 || Cell.EffectParameter != 0;
    if (Notation <= eelsQXTCompact) {
      Skip(2);
      Text(digits ? EngineFunctions::Hex2C(static_cast<uint8_t>(Cell.EffectParameter)) : "..");
    } else {
      Text(digits ? EngineFunctions::Hex4C(Cell.EffectParameter) : "....");
    }
  }

  // A channel counts as muted or disabled if either its settings or its playing channel says so,
  // and muted takes precedence in the colours. Channels beyond the settings list get a header
  // without a name.
  void DrawHeader(int32_t AChannel, int32_t AX, int32_t AWidth) const {
    std::string name;
    bool muted = false, disabled = false;
    if (AChannel >= 0 && AChannel < static_cast<int32_t>(T.ChannelSettings.size())) {
      const TEngineChannelSettings& settings = T.ChannelSettings[static_cast<size_t>(AChannel)];
      name = settings.Name;
      muted = settings.Mute;
      disabled = settings.Disable;
    }
    if (AChannel >= 0 && AChannel < static_cast<int32_t>(T.TrackChannels.size()) && T.TrackChannels[static_cast<size_t>(AChannel)]) {
      muted = muted || T.TrackChannels[static_cast<size_t>(AChannel)]->Muted;
      disabled = disabled || T.TrackChannels[static_cast<size_t>(AChannel)]->Disabled;
    }
    const std::string text = PatternHeaderText(AChannel, name, AWidth);
    const uint32_t fg = muted ? 0 : disabled ? 1 : 3;
    const uint32_t bg = muted ? 1 : disabled ? 0 : 1;
    DoTextLen(text, static_cast<int32_t>(text.size()), AX, E.Y, fg, bg);
  }

  // The paste-mask marks under the cursor channel on the bottom frame row.
  void DrawMask(int32_t AX, int32_t AWidth, TCustomPatternEditorStyle AStyle) const {
    const int32_t noteWidth = AStyle == cpesSuperTiny ? 2 : 3;
    const int32_t volumeWidth = Notation == eelsQXT ? 4 : 3;
    const int32_t effectWidth = Notation == eelsQXT ? 6 : Notation == eelsQXTCompact ? 4 : 3;
    const bool full = AStyle == cpesFull, medium = AStyle == cpesMedium;
    const int32_t row = E.Y + E.Height - 2;
    const auto put = [&](int32_t Position, int32_t Count, uint8_t Glyph) {
      for (int32_t i = 0; i < Count; ++i) {
        const int32_t cx = AX + Position + i;
        if (cx >= ClipLeft && cx <= ClipRight) Globals::DrawChar(Glyph, cx, row, 3, 2);
      }
    };
    const auto field = [&](int32_t Position, int32_t Count, TCustomPatternEditorMaskFlag Flag) {
      put(Position, Count, (E.PasteMask & MaskFlag(Flag)) ? PatternMaskOnGlyph : PatternMaskOffGlyph);
    };
    // These offsets repeat the layout of DrawNote and must change together with it. For the full
    // style in the QXT notation they are 3, 5, 9, 11 and 13, the same as the cursor columns.
    const int32_t instrumentAt = noteWidth, volumeAt = noteWidth + 2, panningAt = noteWidth + 2 + volumeWidth;
    const int32_t filterAt = noteWidth + 4 + volumeWidth;
    const int32_t effectAt = full ? noteWidth + 6 + volumeWidth : noteWidth + 2 + volumeWidth;
    const bool showsInstrument = full || medium || AStyle == cpesSmall;
    const int32_t c = E.Column;
    // On the first column the mask of each shown field is displayed; on any other column only the
    // field under the cursor is, over a row of fill glyphs.
    if (c == 0) {
      field(0, noteWidth, cpemfNote);
      if (showsInstrument) field(instrumentAt, 2, cpemfInstrument);
      if (full || medium) {
        field(volumeAt, volumeWidth, cpemfVolume);
        field(effectAt, effectWidth, cpemfEffect);
      }
      if (full) {
        field(panningAt, 2, cpemfPanning);
        field(filterAt, 2, cpemfFilter);
      }
      return;
    }
    put(0, AWidth, PatternMaskFillGlyph);
    // Only the last character of the note is marked here, since column 2 is the octave.
    if (c == 2) field(noteWidth - 1, 1, cpemfNote);
    else if ((c == 3 || c == 4) && showsInstrument) field(instrumentAt, 2, cpemfInstrument);
    else if (c >= 5 && c <= 8 && (full || medium)) field(volumeAt, volumeWidth, cpemfVolume);
    else if ((c == 9 || c == 10) && full) field(panningAt, 2, cpemfPanning);
    else if ((c == 11 || c == 12) && full) field(filterAt, 2, cpemfFilter);
    else if (c >= 13 && c <= 18 && (full || medium)) field(effectAt, effectWidth, cpemfEffect);
  }

  // Calls Body(view row, screen row) for every shown row that the view supplies.
  template <typename F>
  void ForEachRow(F&& Body) {
    // Refused rows above the pattern are passed over, as later ones may still be drawn, while the
    // first refused row below it ends the loop. The added 1 leaves the top line to the headers.
    for (int32_t r = E.TopRow; r - E.TopRow < E.Height - 3; ++r) {
      if (!HandleContinuonsPatternView(r)) {
        if (r < 0) continue;
        if (r >= R) break;
      }
      Body(r, E.Y + r - E.TopRow + 1);
    }
    Found = false;
  }

  // Colours, DrawRow and DrawChannel must be set before DrawNote, since TextChar reads them for
  // each character. DrawGraph receives the pattern and row the cell really comes from, but the
  // cursor test uses the view row.
  void DrawCell(int32_t AChannel, int32_t r, int32_t AX, int32_t AY, TCustomPatternEditorStyle AStyle) {
    Colours = RowColours(AChannel, r);
    DrawRow = r;
    DrawChannel = AChannel;
    const int32_t drawn = DrawNote(AX, AY, CellAt(AChannel, r), AStyle);
    E.DrawGraph(AX, AY, drawn, CellPatternNumber(), CellRow(r), AChannel, r == E.Row && AChannel == E.Channel,
                Colours.Background);
  }

  void DrawTrackViews() {
    ClipLeft = E.X;
    ClipRight = E.X + E.Width - 1;
    int32_t vx = E.X + 1;
    for (int32_t k = 0; k < Channels && k < TrackViewSlots; ++k) {
      const TCustomPatternEditorTrackView& view = E.TrackViews[static_cast<size_t>(k)];
      if (view.Scheme == 0) continue;
      const int32_t c = std::clamp(view.Channel, 0, Channels - 1);
      const TCustomPatternEditorStyle style = ConvertModeToStyle(static_cast<uint8_t>(view.Scheme));
      const int32_t w = E.ChannelWidth(style);
      DrawHeader(c, vx, w);
      ForEachRow([&](int32_t r, int32_t ry) {
        DrawCell(c, r, vx, ry, style);
        // The pen stands just behind the cell. For the last view that is the strip's right frame,
        // which must not be overwritten.
        if (E.TrackViewDivisions && x < StripFrame) DoChar(PatternSeparatorGlyph, x, ry, 2, 0);
      });
      DrawMaskIfCursor(vx, w, style, c);
      vx += w + (E.TrackViewDivisions ? 1 : 0);
    }
  }
  void DrawMaskIfCursor(int32_t AX, int32_t AWidth, TCustomPatternEditorStyle AStyle, int32_t AChannel) const {
    if (AChannel == E.Channel) DrawMask(AX, AWidth, AStyle);
  }

  void DrawGrid(int32_t Strip, int32_t W, int32_t N) {
    ClipLeft = E.X + 3;
    ClipRight = E.X + E.Width - 1;
    const int32_t first = E.X + Strip + 3;
    // One channel more than fits is included, so that a partly visible channel fills the right
    // edge; the clip columns cut it off.
    const int32_t last = std::min(Channels, E.LeftChannel + N + 1);
    for (int32_t c = E.LeftChannel, gx = first; c < last; ++c, gx += W + 1) DrawHeader(c, gx, W);

    const TEngineSubTrackInfo& info = Globals::SubTrackInfo;
    ForEachRow([&](int32_t r, int32_t ry) {
      const bool cursorRow = r == E.Row;
      if (r >= 0 && r < R) {
        const bool playing = SongPlaying && E.Pattern == info.Pattern && r == info.Row;
        const uint32_t fg = playing ? 3 : cursorRow ? 1 : 0;
        const uint32_t bg = playing ? (cursorRow ? 1 : 2) : 2;
        // Written without DoChar because, with no strip, these columns lie left of ClipLeft. Rows
        // borrowed from neighbouring patterns get no number.
        Globals::DrawText(EngineFunctions::Hex2C(static_cast<uint8_t>(r)), E.X + Strip, ry, fg, bg);
      }
      int32_t gx = first;
      for (int32_t c = E.LeftChannel; c < last; ++c) {
        DrawCell(c, r, gx, ry, E.Style);
        DoChar(PatternSeparatorGlyph, gx + W, ry, 2, 0);
        gx += W + 1;
      }
      // Blanks out the rest of the row, so that nothing from an earlier frame remains when the
      // channels end before the edge.
      for (; gx <= ClipRight; ++gx) DoChar(' ', gx, ry, 0, 0);
    });
    for (int32_t c = E.LeftChannel, gx = first; c < last; ++c, gx += W + 1) DrawMaskIfCursor(gx, W, E.Style, c);
  }

  TCustomPatternEditor& E;
  TEngineTrack& T;
  TEnginePattern* P = nullptr;
  int32_t R = 0;
  int32_t Channels = 0;
  TEngineEffectLetterSet Notation = eelsMODXM;
  int32_t Anchor = -1;
  int32_t StripFrame = 0;  // the track-view strip's right frame column
  bool SongPlaying = false;
  bool Focused = false;
  // the pen
  int32_t x = 0, y = 0;
  TPatternRowColours Colours{6, 2, 0};
  bool UseB = false;
  int32_t Counter = 0;
  // The initial range is empty, so clipped output draws nothing until a drawing step sets its own
  // limits.
  int32_t ClipLeft = 0, ClipRight = -1;
  int32_t DrawRow = 0, DrawChannel = 0;
  // the continuous-view lookup of the row being drawn
  bool Found = false;
  int32_t FoundOrder = -1, FoundPattern = -1, FoundRow = 0;
  TEnginePattern* FoundPatternObject = nullptr;
};

void TCustomPatternEditor::Draw() {
  TCustomControl::Draw();
  if (!Visible || Track == nullptr) return;
  TCustomPatternEditorPainter(*this).Run();
}

void TCustomPatternEditor::SelectOptimalStyle() {
  Style = (Track != nullptr && Track->TrackType == ettQXT) ? cpesFull : cpesMedium;
}

// Gives -1 when no volume can be derived: no track, a note outside 1 to 120, no instrument, or no
// sample behind it. In instrument mode the note decides which sample is used.
int32_t TCustomPatternEditor::DefaultVolume(const TEnginePatternNote& Note) const {
  if (Track == nullptr || Note.Note < 1 || Note.Note > 120 || Note.Instrument == 0) return -1;
  int32_t sample = Note.Instrument;
  if (Track->InstrumentMode) {
    const TEngineInstrument* instrument = Track->Instruments[Note.Instrument].get();
    if (instrument == nullptr) return -1;
    sample = instrument->NoteMapper.HoleSample(Note.Note);
  }
  if (sample <= 0 || sample >= 512 || sample >= static_cast<int32_t>(Track->Samples.size())) return -1;
  const TEngineSample* s = Track->Samples[static_cast<size_t>(sample)].get();
  if (s == nullptr) return -1;
  // Sample volumes are divided by four to reach the 0 to 64 scale: 256 becomes 64 and 128 becomes
  // 32.
  return std::clamp(static_cast<int32_t>(s->Volume) >> 2, 0, 64);
}
