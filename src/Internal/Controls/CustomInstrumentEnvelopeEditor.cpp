/*
 * Shows an instrument envelope as a graph of nodes, ticks to the right and values 0 to 64 upward,
 * and edits it by keyboard and mouse. A node is one index into three parallel arrays (tick, value,
 * kind), and the loop and sustain points are such indexes too, so inserting and deleting shift all
 * of them together. ColculateConstants sets the scale that NodeX and the mouse code share, so it
 * has to run before positions are computed. Changes to nodes are made under the audio lock and end
 * in Modified, which flags the track as changed.
 */
#include "Internal/Controls/CustomInstrumentEnvelopeEditor.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Devices/EngineTrackInfo.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

using CPAL::PKeySym;

namespace {

constexpr uint32_t EnvelopeEditorModAny = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
bool EnvelopeEditorPlain(const PKeySym K) { return (K->Modifiers & EnvelopeEditorModAny) == 0; }
// Alt counts only without Shift and Ctrl; in this control it turns the arrow keys into larger
// steps.
bool EnvelopeEditorAlt(const PKeySym K) {
  return (K->Modifiers & CPAL::ModAltMetaMode) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModCtrl));
}

// The names end in a blank because Draw appends the word Envelope; other types add nothing to it.
const char* EnvelopeEditorTitle(TEngineEnvelopeTyp Type) {
  switch (Type) {
    case eetVol: return "Volume ";
    case eetPan: return "Panning ";
    case eetPitch: return "Pitch ";
    case eetCutOff: return "Filter CutOff ";
    case eetResonance: return "Filter Resonance ";
    default: return "";
  }
}

}  // namespace

TCustomInstrumentEnvelopeEditor::TCustomInstrumentEnvelopeEditor(TCustomControlList* List) : TCustomControl(List) {
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = true;
  // ValidNode rejects -1, so no node is current until Draw clamps the cursor into the envelope.
  CursorPos = -1;
}

int32_t TCustomInstrumentEnvelopeEditor::GraphLeft() const { return (X + 1) * GlobalData::FontWidth + 3; }
int32_t TCustomInstrumentEnvelopeEditor::GraphTop() const { return (Y + 1) * GlobalData::FontHeight - 1; }
int32_t TCustomInstrumentEnvelopeEditor::GraphHeight() const { return (Height - 2) * GlobalData::FontHeight - 1; }

// The neutral value of the envelope type: 0 for volume or no type, 32 for the others. It places
// the centre line, and the displayed value is counted from it, so a stored 40 reads as 8 for
// panning.
int32_t TCustomInstrumentEnvelopeEditor::MiddleValue() const {
  return Envelope && Envelope->EnvelopeType != eetVol && Envelope->EnvelopeType != eetNONE ? 32 : 0;
}

// Scales ticks to pixels: with GraphWidth 256 and TickRange 50, tick 25 is 128 pixels from the
// left. The lower bound of 1 prevents a division by zero before the range has been set.
int32_t TCustomInstrumentEnvelopeEditor::NodeX(int32_t Tick) const {
  return GraphLeft() + Tick * GraphWidth / std::max(TickRange, 1);
}

// The factor is 1/64, so 64 lies at the top and 0 at the bottom: with a height of 100, value 32 is
// 50 pixels below the top.
int32_t TCustomInstrumentEnvelopeEditor::NodeY(int32_t Value) const {
  const int32_t h = GraphHeight();
  return GraphTop() + h - static_cast<int32_t>(static_cast<float>(Value) * static_cast<float>(h) * 0.015625f);
}

bool TCustomInstrumentEnvelopeEditor::ValidNode() const {
  return Envelope && CursorPos >= 0 && CursorPos < Envelope->PointCount;
}

// Picks the smallest multiple of 50 that lies beyond the last tick: 49 keeps the range at 50,
// while 50 raises it to 100. An empty envelope gives a LastNode of -1, which the key code has to
// allow for.
void TCustomInstrumentEnvelopeEditor::ColculateConstants() {
  GraphWidth = 32 * GlobalData::FontWidth;
  TickRange = 50;
  if (!Instrument || !Envelope) return;
  LastTick = 0;
  LastNode = Envelope->PointCount - 1;
  if (Envelope->PointCount > 0) LastTick = Envelope->Positions[static_cast<size_t>(Envelope->PointCount - 1)];
  while (TickRange <= LastTick) TickRange += 50;
}

void TCustomInstrumentEnvelopeEditor::Modified() {
  if (Globals::Track) Globals::Track->Modified = true;
}

// Moves the node's tick between those of its neighbours: between 10 and 20, a 25 becomes 19 and a
// 5 becomes 11. The right neighbour is checked last and wins when there is no room: between 10 and
// 11 the node ends at 10, sharing the left tick. The bounds keep the 16-bit tick from wrapping.
// The caller holds the audio lock.
void TCustomInstrumentEnvelopeEditor::KeepBetween(int32_t Index) {
  TEngineEnvelope& e = *Envelope;
  auto& t = e.Positions;
  const size_t i = static_cast<size_t>(Index);
  if (Index > 0 && t[i] <= t[i - 1]) t[i] = static_cast<uint16_t>(std::min<int32_t>(t[i - 1] + 1, 65535));
  if (Index + 1 < e.PointCount && t[i] >= t[i + 1]) t[i] = static_cast<uint16_t>(std::max<int32_t>(t[i + 1] - 1, 0));
}

// Opens a gap at Node + 1 for the caller to fill; until then it holds a copy of what stood there.
// The caller must hold the lock and have checked that another point fits. Loop and sustain indexes
// behind Node move along with their nodes: with Node 2, a LoopEnd of 4 becomes 5, while one of 2
// stays.
void TCustomInstrumentEnvelopeEditor::MakeRoomBehind(int32_t Node) {
  TEngineEnvelope& e = *Envelope;
  for (uint16_t* index : {&e.LoopStart, &e.LoopEnd, &e.SustainStart, &e.SustainEnd})
    if (*index > Node && *index < 256) ++*index;
  // Copying runs from the end towards the gap, so no node is overwritten before it has been moved.
  for (int32_t i = e.PointCount; i > Node + 1; --i) {
    const size_t d = static_cast<size_t>(i);
    e.Positions[d] = e.Positions[d - 1];
    e.Values[d] = e.Values[d - 1];
    e.PointKinds[d] = e.PointKinds[d - 1];
  }
  ++e.PointCount;
}

void TCustomInstrumentEnvelopeEditor::InsertNode() {
  TEngineEnvelope& e = *Envelope;
  if (e.PointCount >= EnvelopeMaxPoints) return;
  Globals::TAudioLockGuard lock;
  if (ValidNode()) {
    const int32_t c = CursorPos;
    MakeRoomBehind(c);
    const size_t n = static_cast<size_t>(c + 1);
    // PointCount already includes the new node, so this holds when another node follows. The new
    // one goes halfway between the two: ticks 10 and 20 give 15.
    if (c + 2 < e.PointCount) {
      e.Positions[n] = static_cast<uint16_t>((e.Positions[n - 1] + e.Positions[n + 1]) / 2);
      e.Values[n] = static_cast<uint8_t>((e.Values[n - 1] + e.Values[n + 1]) / 2);
    } else {
      // Behind a node at the last tick there is no tick left: the new node shares it.
      e.Positions[n] = static_cast<uint16_t>(std::min<int32_t>(e.Positions[n - 1] + 1, 65535));
      const int32_t v = e.Values[n - 1];
      // Behind the last node the value drops to about three quarters: 64 gives (64 + 32) / 2 = 48.
      e.Values[n] = static_cast<uint8_t>((v + v / 2) / 2);
    }
    e.PointKinds[n] = static_cast<uint8_t>(NewNodeInterpolation);
    CursorPos = c + 1;
  } else {
    e.Positions[0] = 0;
    e.PointKinds[0] = static_cast<uint8_t>(NewNodeInterpolation);
    // Panning and pitch begin at their middle value, the other types at the full 64.
    e.Values[0] = e.EnvelopeType == eetPan || e.EnvelopeType == eetPitch ? 32 : 64;
    e.LoopStart = e.LoopEnd = e.SustainStart = e.SustainEnd = 0;
    e.Loop = e.SustainLoop = false;
    e.PointCount = 1;
    CursorPos = 0;
  }
  Modified();
}

// Closes the gap in all three arrays. Loop and sustain indexes at or behind the node move down by
// one but stop at 0: deleting node 2 turns a LoopEnd of 4 into 3 and one of 2 into 1. CursorPos is
// left alone, so callers clamp it afterwards.
void TCustomInstrumentEnvelopeEditor::DeleteNode(int32_t Index) {
  TEngineEnvelope& e = *Envelope;
  if (Index < 0 || Index >= e.PointCount) return;
  Globals::TAudioLockGuard lock;
  for (uint16_t* index : {&e.LoopStart, &e.LoopEnd, &e.SustainStart, &e.SustainEnd})
    if (*index >= Index && *index != 0) --*index;
  for (int32_t i = Index; i + 1 < e.PointCount; ++i) {
    const size_t d = static_cast<size_t>(i);
    e.Positions[d] = e.Positions[d + 1];
    e.Values[d] = e.Values[d + 1];
    e.PointKinds[d] = e.PointKinds[d + 1];
  }
  --e.PointCount;
  // Without nodes the loops have nothing to point at, so they are switched off as well.
  if (e.PointCount == 0) {
    e.LoopStart = e.LoopEnd = e.SustainStart = e.SustainEnd = 0;
    e.Loop = e.SustainLoop = false;
  }
  Modified();
}

void TCustomInstrumentEnvelopeEditor::Draw() {
  if (!Visible) return;
  Globals::DrawBox(X, Y, X + Width - 2, Y + Height - 1, bsThickSunken, 2);
  Globals::DrawFillChars(X + 1, Y + 1, X + Width - 3, Y + Height - 2, 0);
  const bool focused = Focused();
  const std::string title =
      std::string(Envelope ? EnvelopeEditorTitle(Envelope->EnvelopeType) : "") + "Envelope" + (Editing ? " (Edit)" : "");
  if (!Instrument || !Envelope) return;
  TEngineEnvelope& e = *Envelope;
  // The envelope may have changed or shrunk since the last draw. When it is empty the cursor
  // becomes 0, which is no valid node, so reads through it further down are guarded.
  CursorPos = e.PointCount == 0 ? 0 : std::clamp(CursorPos, 0, e.PointCount - 1);
  ColculateConstants();
  const int32_t left = GraphLeft(), top = GraphTop(), height = GraphHeight(), middle = MiddleValue();
  // Dotted lines go through the point batch and the curve through the line batch; the node
  // squares are sprites drawn over both.
  Globals::BeginBatchPoints();
  // The centre line: with a height of 128 and a middle of 32 it runs 64 pixels above the bottom.
  // For volume it falls on the bottom line.
  Globals::DrawLineDottedEx(left - 2, left + GraphWidth, top + height - middle * height / 64, 12, 1);
  Globals::DrawLineDotted(left, top + 1, top + height, 12, 1);
  for (int32_t i = 0; i < e.PointCount; ++i) {
    const int32_t x = NodeX(e.Positions[static_cast<size_t>(i)]);
    if (e.Loop && (i == e.LoopStart || i == e.LoopEnd)) Globals::DrawLineDotted(x, top + 2, top + height, 2, 1);
    if (e.SustainLoop && (i == e.SustainStart || i == e.SustainEnd))
      Globals::DrawLineDotted(x, top + 2, top + height, 4, 1);
  }
  // The play positions are dotted lines too, so they have to be drawn before the point batch is
  // closed.
  if (e.Active && Globals::Track) DrawPlayPositions();
  Globals::EndBatchPoints();
  Globals::BeginBatchLines();
  const TEngineTrackType type = Globals::Track ? Globals::Track->TrackType : ettNone;
  for (int32_t i = 1; i < e.PointCount; ++i) {
    const size_t p = static_cast<size_t>(i - 1), n = static_cast<size_t>(i);
    // The kind of the left node shapes the segment up to the next one, and the default kind hands
    // the choice to the envelope's own setting.
    const int32_t kind = e.PointKinds[p] == EnvelopeKindDefault ? e.Interpolation : e.PointKinds[p];
    const float x0 = static_cast<float>(NodeX(e.Positions[p])), y0 = static_cast<float>(NodeY(e.Values[p]));
    const float x1 = static_cast<float>(NodeX(e.Positions[n])), y1 = static_cast<float>(NodeY(e.Values[n]));
    if (kind == EnvelopeKindNearest) {
      // Nearest holds the left value up to the next node and jumps there, so it is drawn as a
      // horizontal and a vertical line.
      Globals::DrawLine(x0, y0, x1, y0, 12, 1);
      Globals::DrawLine(x1, y0, x1, y1, 12, 1);
    } else if (kind == EnvelopeKindLinear) {
      Globals::DrawLine(x0, y0, x1, y1, 12, 1);
    } else {
      float px = x0, py = y0;
      // Curved kinds are sampled at each tick through the envelope's own GetValue, so no second
      // copy of the interpolation is kept here.
      for (int32_t t = e.Positions[p]; t <= e.Positions[n]; ++t) {
        const float v = e.GetValue(t, middle, type);
        const float x = static_cast<float>(NodeX(t));
        const float y = static_cast<float>(top + height) - v * static_cast<float>(height) * 0.015625f;
        Globals::DrawLine(px, py, x, y, 12, 1);
        px = x, py = y;
      }
    }
  }
  Globals::EndBatchLines();
  for (int32_t i = 0; i < e.PointCount; ++i) {
    const size_t n = static_cast<size_t>(i);
    const int32_t x = NodeX(e.Positions[n]), y = NodeY(e.Values[n]);
    // The largest square goes first, so the hover and cursor colours remain as rims around the
    // node drawn last.
    if (i == HoverNode) Globals::DrawFillRect(x - 3, y - 3, x + 3, y + 3, 2);
    if (i == CursorPos) Globals::DrawFillRect(x - 2, y - 2, x + 2, y + 2, Editing ? 11 : 4);
    Globals::DrawFillRect(x - 1, y - 1, x + 1, y + 1, 12);
  }
  const bool node = e.PointCount > 0;
  const size_t c = static_cast<size_t>(CursorPos);
  Globals::DrawText("Node " + std::to_string(CursorPos) + "/" + std::to_string(e.PointCount), X + 35, Y + 2, 2, 0);
  Globals::DrawText("Tick " + std::to_string(node ? e.Positions[c] : 0), X + 35, Y + 4, 2, 0);
  Globals::DrawText("Value " + std::to_string(node ? e.Values[c] - middle : 0), X + 35, Y + 6, 2, 0);
  Globals::DrawText(title, X + 1, Y - 1, focused ? 3 : 0, 2);
}

// Draws one vertical line for each active channel that plays this instrument, at its position in
// this envelope. It needs an instrument, an envelope and a track, which Draw has checked.
void TCustomInstrumentEnvelopeEditor::DrawPlayPositions() {
  const TEngineEnvelope& e = *Envelope;
  // The channel's positions are indexed by envelope type less one; without a type the first entry
  // is used.
  const int32_t which = e.EnvelopeType == eetNONE ? 0 : static_cast<int32_t>(e.EnvelopeType) - 1;
  const int32_t top = GraphTop(), height = GraphHeight();
  const TEngineTrack& song = *Globals::Track;
  ForEachActiveSnapshotChannel(Globals::SubTrackInfo, song.TrackChannelCount, MaxNNAChannels, song.DrumChannelCount,
                               [&](const TEngineSubTrackInfoChannel& ch) {
                                 if (ch.InstrumentNumber != Instrument->InstrumentNumber) return;
                                 Globals::DrawLineDotted(NodeX(ch.EnvelopePositions[static_cast<size_t>(which)]),
                                                         top + 1, top + height, 6, 1);
                               });
}

bool TCustomInstrumentEnvelopeEditor::HandleKey(PKeySym K, bool Forced) {
  if (!Envelope || !Live() || K->IsMIDI) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (!Focused() && !Forced) return inherited;
  // LastNode has to match the current point count before the cursor is moved with it.
  ColculateConstants();
  Globals::DoRedraw = true;
  TEngineEnvelope& e = *Envelope;
  const uint32_t s = K->Sym;
  if (!K->Pressed) {
    // The symbol of a released key may carry a flag bit, which is removed before comparing. Space
    // calls OnPlay twice, with 233 when pressed and with 234 when released.
    if ((s & ~CPAL::KeyUpFlag) == CPAL::ksSpace && OnPlay) return OnPlay(this, -1, 234);
    return inherited;
  }
  const bool plain = EnvelopeEditorPlain(K), alt = EnvelopeEditorAlt(K);
  const bool arrow = s == CPAL::ksUp || s == CPAL::ksDown || s == CPAL::ksLeft || s == CPAL::ksRight;
  const bool paging = s == CPAL::ksHome || s == CPAL::ksEnd || s == CPAL::ksPageUp || s == CPAL::ksPageDown;
  // Alt is accepted with the arrows alone; Home, End and the page keys work without modifiers.
  if ((arrow && (plain || alt)) || (paging && plain)) {
    // With no nodes LastNode is -1, and std::clamp requires an upper bound not below the lower
    // one, hence the inner maximum.
    auto select = [&](int32_t To) { CursorPos = std::clamp(To, 0, std::max(LastNode, 0)); };
    const bool node = ValidNode();
    const size_t c = static_cast<size_t>(std::max(CursorPos, 0));
    auto value = [&](int32_t Delta) {
      if (!node) return;
      Globals::TAudioLockGuard lock;
      // The sum is clamped before it is narrowed to a byte, so a step of 16 up from 56 stops at 64
      // and one down from 8 stops at 0.
      e.Values[c] = static_cast<uint8_t>(std::clamp<int32_t>(e.Values[c] + Delta, 0, 64));
      Modified();
    };
    // Ticks move for any node but the first, then stay between the neighbours.
    auto tick = [&](int32_t To) {
      if (!node || CursorPos == 0) return;
      Globals::TAudioLockGuard lock;
      e.Positions[c] = static_cast<uint16_t>(std::clamp<int32_t>(To, 0, 65535));
      KeepBetween(CursorPos);
      Modified();
    };
    // Outside edit mode these keys choose a node; in edit mode the same keys move the chosen one.
    if (!Editing) {
      if (plain) {
        switch (s) {
          case CPAL::ksUp:
          case CPAL::ksLeft: select(CursorPos - 1); break;
          case CPAL::ksDown:
          case CPAL::ksRight: select(CursorPos + 1); break;
          case CPAL::ksHome: select(0); break;
          case CPAL::ksEnd: select(LastNode); break;
          case CPAL::ksPageUp: select(CursorPos - 4); break;
          case CPAL::ksPageDown: select(CursorPos + 4); break;
          default: break;
        }
      }
    } else if (node) {
      const int32_t v = e.Values[c], t = e.Positions[c];
      const int32_t step = alt ? 16 : 1;
      switch (s) {
        case CPAL::ksUp:
          if (alt || v < 64) value(step);
          break;
        case CPAL::ksDown:
          if (alt || v > 0) value(-step);
          break;
        case CPAL::ksRight:
          if (alt || t < 65535) tick(t + step);
          break;
        case CPAL::ksLeft:
          if (alt || t > 0) tick(t - step);
          break;
        case CPAL::ksHome:
          // Home pulls the node to one tick behind its left neighbour and End to one tick before
          // its right one: between 10 and 20 these are 11 and 19.
          if (CursorPos > 0) tick(e.Positions[c - 1] + 1);
          break;
        case CPAL::ksEnd:
          if (CursorPos + 1 < e.PointCount) tick(e.Positions[c + 1] - 1);
          break;
        case CPAL::ksPageUp: value(16); break;
        case CPAL::ksPageDown: value(-16); break;
        default: break;
      }
    }
    if (OnChange) OnChange(this);
    return true;
  }
  if (!plain) return inherited;
  if (s == CPAL::ksReturn || s == CPAL::ksKeypadEnter) {
    Editing = !Editing;
    if (OnChange) OnChange(this);
    if (OnEnter) OnEnter(this);
    return true;
  }
  if (s == CPAL::ksEscape) {
    // Escape is used up only to leave edit mode; otherwise the inherited answer stands.
    if (!Editing) return inherited;
    Editing = false;
    if (OnChange) OnChange(this);
    return true;
  }
  if (s == CPAL::ksSpace) {
    // A held key repeats, and playing should start once per press.
    if (K->IsRepeat) return inherited;
    return OnPlay ? OnPlay(this, -1, 233) : inherited;
  }
  if (s == CPAL::ksInsert) {
    InsertNode();
    return inherited;
  }
  if (s == CPAL::ksDelete || s == CPAL::ksBackspace) {
    // The first node can be deleted only when it is the last one left; otherwise the envelope
    // would lose its starting point.
    if (ValidNode() && (CursorPos > 0 || e.PointCount == 1)) {
      DeleteNode(CursorPos);
      // Delete leaves the cursor on the node that moved into the gap, while Backspace goes to the
      // one before it. The clamp below covers deletion at either end.
      if (s == CPAL::ksBackspace) --CursorPos;
      CursorPos = std::clamp(CursorPos, 0, std::max(e.PointCount - 1, 0));
    }
    return inherited;
  }
  int32_t digit = -1;
  if (K->Unicode >= '0' && K->Unicode <= '5') digit = static_cast<int32_t>(K->Unicode - '0');
  if (s >= CPAL::ksKeypad0 && s <= CPAL::ksKeypad0 + 5 && (K->Modifiers & CPAL::kmNum))
    digit = static_cast<int32_t>(s - CPAL::ksKeypad0);
  if (digit >= 0 && Instrument) {
    // Digit 0 selects the default kind, and 1 to 5 stand for kinds 0 to 4. The choice is kept for
    // nodes added later and applied at once to the cursor's node, unless that is the first one.
    NewNodeInterpolation = digit == 0 ? EnvelopeKindDefault : digit - 1;
    if (ValidNode() && CursorPos > 0) {
      Globals::TAudioLockGuard lock;
      e.PointKinds[static_cast<size_t>(CursorPos)] = static_cast<uint8_t>(NewNodeInterpolation);
      Modified();
    }
    if (OnChange) OnChange(this);
    return true;
  }
  return inherited;
}

bool TCustomInstrumentEnvelopeEditor::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) {
    Dragging = false;
    return false;
  }
  TCustomControl::HandleMouse(MX, MY, Button);
  if (!Envelope) return false;
  const int32_t left = GraphLeft(), top = GraphTop(), height = GraphHeight();
  if (MX < left || MX >= left + (Width - 3) * GlobalData::FontWidth || MY < top || MY >= top + height) return false;
  Globals::DoRedraw = true;
  TEngineEnvelope& e = *Envelope;
  // The inverse of NodeY: with a height of 128, a click 32 pixels below the top gives 64 - 16 =
  // 48.
  const int32_t mouseValue = std::clamp(64 - (MY - top) * 64 / std::max(height, 1), 0, 64);
  // The inverse of NodeX; it relies on the scale that the last draw or key press has set.
  const int32_t mouseTick = std::clamp((MX - left) * TickRange / std::max(GraphWidth, 1), 0, 65535);
  // A drag is handled before the search for a node under the mouse, so the moving node is not
  // exchanged for another it passes. The first node follows the mouse in value only and keeps its
  // tick.
  if (Dragging && Button == 1) {
    if (ValidNode()) {
      HoverNode = CursorPos;
      Globals::TAudioLockGuard lock;
      const size_t c = static_cast<size_t>(CursorPos);
      e.Values[c] = static_cast<uint8_t>(mouseValue);
      if (CursorPos > 0) {
        e.Positions[c] = static_cast<uint16_t>(mouseTick);
        KeepBetween(CursorPos);
      }
      Modified();
    }
    return true;
  }
  HoverNode = -1;
  for (int32_t i = 0; i < e.PointCount; ++i) {
    const size_t n = static_cast<size_t>(i);
    // A node is hit within two pixels in each direction; where several overlap, the one with the
    // lowest index is taken.
    if (std::abs(NodeX(e.Positions[n]) - MX) < 3 && std::abs(NodeY(e.Values[n]) - MY) < 3) {
      HoverNode = i;
      break;
    }
  }
  if (Button == -1) {
    Dragging = false;
    // Releases are counted in pairs: the second one calls OnEnter if it lies within 4 pixels of
    // the first. Either way the count starts again.
    ++ClickCount;
    if (OnChange) OnChange(this);
    if (ClickCount == 1) {
      ClickX = MX;
      ClickY = MY;
    } else if (ClickCount >= 2) {
      ClickCount = 0;
      if (std::abs(MX - ClickX) <= 4 && std::abs(MY - ClickY) <= 4 && OnEnter) OnEnter(this);
    }
    return true;
  }
  if (Button == 2) {
    Dragging = false;
    TakeFocus();
    ClickCount = 0;
    return true;
  }
  if (Button == 1 || Button == 3) {
    TakeFocus();
    Dragging = false;
    // Button 1 on an empty spot clears the cursor until a node has been added there, while button
    // 3 keeps the current node.
    if (HoverNode >= 0 || Button == 1) CursorPos = HoverNode;
    if (Button == 1 && HoverNode >= 0) {
      Dragging = true;
    } else if (Button == 1) {
      if (e.PointCount == 0) {
        Globals::TAudioLockGuard lock;
        e.Positions[0] = 0;
        e.Values[0] = static_cast<uint8_t>(mouseValue);
        e.PointKinds[0] = static_cast<uint8_t>(NewNodeInterpolation);
        // The first click in an empty envelope makes two nodes of equal value, at tick 0 and at
        // the mouse. The second becomes the cursor and is dragged on by the same press.
        e.Positions[1] = static_cast<uint16_t>(mouseTick);
        e.Values[1] = static_cast<uint8_t>(mouseValue);
        e.PointKinds[1] = static_cast<uint8_t>(NewNodeInterpolation);
        e.PointCount = 2;
        e.LoopStart = e.LoopEnd = e.SustainStart = e.SustainEnd = 0;
        e.Loop = e.SustainLoop = false;
        CursorPos = 1;
        Dragging = true;
        Modified();
      } else if (e.PointCount < EnvelopeMaxPoints) {
        // Finds the last node at or before the mouse; the new one goes behind it, which keeps the
        // ticks in order. Left of the first node nothing is found, and nothing is added.
        int32_t behind = -1;
        for (int32_t i = 0; i < e.PointCount; ++i)
          if (e.Positions[static_cast<size_t>(i)] <= mouseTick) behind = i;
        if (behind >= 0) {
          Globals::TAudioLockGuard lock;
          MakeRoomBehind(behind);
          const size_t n = static_cast<size_t>(behind + 1);
          e.Positions[n] = static_cast<uint16_t>(mouseTick);
          e.Values[n] = static_cast<uint8_t>(mouseValue);
          e.PointKinds[n] = static_cast<uint8_t>(NewNodeInterpolation);
          CursorPos = behind + 1;
          // A click on the very tick of an existing node would put two nodes there, so the new one
          // is pushed on: at tick 10 it becomes 11 if the next node leaves room.
          KeepBetween(CursorPos);
          Dragging = true;
          Modified();
        }
      }
    } else if (ValidNode() && (CursorPos > 0 || e.PointCount == 1)) {
      // Button 3 deletes the node under the mouse, or the cursor's node when there is none. As
      // with the keys, the first node goes only when it is alone.
      DeleteNode(CursorPos);
      CursorPos = std::clamp(CursorPos, 0, std::max(e.PointCount - 1, 0));
    }
    if (OnChange) OnChange(this);
    return true;
  }
  Dragging = false;
  return true;
}
