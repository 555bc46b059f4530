// The modular graph editor: construction, view transform and drawing.

#include "Internal/Controls/CustomModularEditor.h"

#include <algorithm>
#include <cmath>

#include "Engine/EngineFunctions.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/Render/KavoBatchMatrix.h"

namespace {

// Draws the song's operator graph as boxes and arrows in a panned and zoomed view, and fills the
// editor's two popup menus at construction. Draw leads to DrawView, which first drops references
// to operators that are gone, then sets the view centre the coordinate conversions depend on, and
// then paints wires followed by boxes. Painting also measures: it stores each box's size and hit
// box and each joined wire's arrowhead box in the operators. FindOperatorAtPos reads those stored
// boxes, so a hit test answers from the last drawing.
int32_t ModularRnd(double X) { return static_cast<int32_t>(std::nearbyint(X)); }

constexpr char ModularMenuArrow = 26;
constexpr char ModularMenuRule = static_cast<char>(154);

// Arrow and blank add two characters, which brings the 19-character texts to the 21 of the rules
// and of the items written out in full.
std::string ModularMenuText(const char* Text, bool Arrow) {
  std::string s = Text;
  if (Arrow) {
    s += ModularMenuArrow;
    s += ' ';
  }
  return s;
}

void FillModularMenus(CustomPopupMenu::TPopupMenu& Main, CustomPopupMenu::TPopupMenu& ActiveMode) {
  const std::string rule(21, ModularMenuRule);
  // The position in this list is the index the menu's Proc receives, so the order is fixed: the
  // active mode item must stay at ModularMenuActiveMode (8), and the rules at 7 and 9 are the rows
  // the constructor disables.
  const std::string items[ModularMenuItems] = {
      ModularMenuText("Channel         (C)", true),  ModularMenuText("Drum Channel    (D)", true),
      ModularMenuText("FM Voice        (V)", true),  ModularMenuText("Effect          (E)", true),
      ModularMenuText("Instrument      (I)", true),  ModularMenuText("MIDI out device (M)", true),
      "Ampifer         (P)  ",                       rule,
      ModularMenuText("Active mode        ", true),  rule,
      "Delete          (Del)",                       "Edit          (Enter)",
      "Open              (O)",                       "Settings          (S)"};
  Main.Title = " Modular Menu";
  Main.Count = ModularMenuItems;
  for (int32_t i = 0; i < ModularMenuItems; ++i) Main.Items[size_t(i)] = items[i];
  Main.Proc = ModularPopupMenuMainProc;
  ActiveMode.Title = " Active Mode";
  ActiveMode.Count = 3;
  ActiveMode.Items[0] = "Off  ";
  ActiveMode.Items[1] = "On   ";
  ActiveMode.Items[2] = "Mute ";
  ActiveMode.Proc = ModularPopupMenuActiveModeProc;
}

// How one operator is drawn.
struct TModularLook {
  // Colours are passed on as they are to the drawing calls; Weight is multiplied into the line
  // width by LineWidth.
  uint32_t Fill, Border;
  int32_t Weight;
};

// Lines and boxes in view pixels, offset by the view origin, with the pen of the editor's drawing.
class TModularCanvas {
public:
  // Keeps a reference to the editor and reads its zoom and pan while drawing, so a canvas must not
  // outlive the editor.
  TModularCanvas(const TCustomModularEditor& Editor, int32_t OriginX, int32_t OriginY)
      : E(Editor), OX(OriginX), OY(OriginY) {}

  void MoveTo(int32_t X, int32_t Y) {
    PenX = X;
    PenY = Y;
  }
  // Leaves the pen at the end point, so successive calls trace a connected outline. The callers
  // open and close the line batch around it.
  void LineTo(int32_t X, int32_t Y) {
    Globals::DrawLine(float(PenX + OX + 1), float(PenY + OY + 1), float(X + OX + 1), float(Y + OY + 1), Look.Border,
                      LineWidth());
    MoveTo(X, Y);
  }
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    Globals::DrawRect(X1 + OX + 1, Y1 + OY + 1, X2 - X1, Y2 - Y1, Look.Fill);
    // The fill goes out before the line batch starts, so that the outline lies over it.
    Globals::FlushBatchSprites();
    Globals::BeginBatchLines();
    MoveTo(X1, Y1);
    LineTo(X1, Y2);
    LineTo(X2, Y2);
    LineTo(X2, Y1);
    LineTo(X1, Y1);
    Globals::EndBatchLines();
  }
  // From graph point 1 to graph point 2: a line to the base of an outlined head 8 units before
  // the midpoint, and a line from its tip on.
  void Arrow(float X1, float Y1, float X2, float Y2) {
    const double mx = (double(X1) + X2) / 2, my = (double(Y1) + Y2) / 2;
    // Direction for two points that coincide; it avoids a division by zero and still gives the
    // head a shape.
    double ux = 1, uy = 1;
    const double dx = double(X2) - X1, dy = double(Y2) - Y1, length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
      ux = dx / length;
      uy = dy / length;
    }
    // The head is worked out in graph units and therefore scales with the zoom. From (0, 0) to
    // (100, 0) the midpoint is 50, the base lands at (42, 0), the tip at (58, 0) and the base
    // corners at (42, 10) and (42, -10).
    const int32_t qx = ModularRnd(mx - 8 * ux), qy = ModularRnd(my - 8 * uy);
    const int32_t tx = ModularRnd(qx + 16 * ux), ty = ModularRnd(qy + 16 * uy);
    const int32_t lx = ModularRnd(qx - 10 * uy), ly = ModularRnd(qy + 10 * ux);
    const int32_t rx = ModularRnd(qx + 10 * uy), ry = ModularRnd(qy - 10 * ux);
    const int32_t vtx = E.TransXTo(float(tx)), vty = E.TransYTo(float(ty));
    const int32_t vlx = E.TransXTo(float(lx)), vly = E.TransYTo(float(ly));
    const int32_t vrx = E.TransXTo(float(rx)), vry = E.TransYTo(float(ry));
    Globals::BeginBatchLines();
    MoveTo(E.TransXTo(X1), E.TransYTo(Y1));
    // The first line stops at the middle of the base and the second starts at the tip, so nothing
    // crosses the inside of the head.
    LineTo((vlx + vrx) / 2, (vly + vry) / 2);
    MoveTo(vtx, vty);
    LineTo(E.TransXTo(X2), E.TransYTo(Y2));
    MoveTo(vrx, vry);
    LineTo(vtx, vty);
    LineTo(vlx, vly);
    LineTo(vrx, vry);
    Globals::EndBatchLines();
  }
  // Text at a graph point, scaled with the zoom.
  void Text(const std::string& S, float X, float Y) {
    BatchMatrixModeModelView();
    BatchMatrixPush();
    // The text is drawn at the origin and placed by the matrix, so that glyphs grow with the zoom
    // while the point itself comes from the usual conversion.
    BatchMatrixTranslate(float(OX + E.TransXTo(X)), float(OY + E.TransYTo(Y)), 0);
    BatchMatrixScale(E.Zoom, E.Zoom, 1);
    Globals::DrawTextEx(S, 0, 0, Look.Border, Look.Fill);
    // Flushed before the pop, so that the text is drawn while the scaled matrix is still in force.
    Globals::FlushBatchSprites();
    BatchMatrixPop();
  }
  // Weight 1 gives 1.5 pixels at zoom 1 and 3 pixels at zoom 2.
  float LineWidth() const { return float(Look.Weight) * E.Zoom * 1.5f; }

  TModularLook Look{0, 0, 1};

private:
  const TCustomModularEditor& E;
  int32_t OX, OY;
  int32_t PenX = 0, PenY = 0;
};

// Relies on the Width stored in the operator, which DrawView measures from the texts.
float ModularCentreX(const TEngineModularOperator& Op) { return Op.X + Op.Width / 2; }
float ModularCentreY(const TEngineModularOperator& Op) { return Op.Y + Op.Height / 2; }

}  // namespace

TCustomModularEditor::TCustomModularEditor(TCustomControlList* List, TEngineTrack* Song) : TCustomControl(List) {
  Track = Song;
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = KeepTab = true;
  FillModularMenus(MainMenu, ActiveModeMenu);
  CustomPopupMenu::PopupMenuEnableAll(MainMenu);
  CustomPopupMenu::PopupMenuEnableAll(ActiveModeMenu);
  // The two rules cannot be chosen. This has to follow PopupMenuEnableAll, which would switch them
  // on again.
  MainMenu.Enabled[7] = MainMenu.Enabled[9] = false;
}

// Null without a song or without a graph, so callers test the result. The song keeps ownership.
TEngineModularManager* TCustomModularEditor::Graph() const {
  return Track != nullptr ? Track->ModularManager.get() : nullptr;
}

// Reads the serial at once, so Op must be alive here; null is stored with serial 0.
TModularOperatorRef& TModularOperatorRef::operator=(TEngineModularOperator* Op) {
  Operator = Op;
  Serial = Op != nullptr ? Op->Serial : 0;
  return *this;
}

// The old pointer is only compared with null and never followed, since its operator may be freed
// already. Assigning the result stores pointer and serial together; when nothing matches, or Graph
// is null, the reference becomes empty.
void TModularOperatorRef::Refind(const TEngineModularManager* Graph) {
  if (Operator == nullptr) return;
  TEngineModularOperator* found = nullptr;
  for (int32_t i = 0; Graph != nullptr && i < Graph->Count() && found == nullptr; ++i)
    if (TEngineModularOperator* op = Graph->GetItem(i); op != nullptr && op->Serial == Serial) found = op;
  *this = found;
}

void TCustomModularEditor::Bind(TEngineTrack* Song) {
  Track = Song;
  const TEngineModularManager* graph = Graph();
  for (TModularOperatorRef* ref : {&DragOperator, &SelectedOperator, &ConnectSource, &LastClickedOperator})
    ref->Refind(graph);
  // A connection that waits for its target is given up when its source has gone, as it would have
  // nothing to start from.
  if (ConnectSource == nullptr && ConnectState == 1) ConnectState = -1;
}

// Pan is added in graph units, before the zoom; the centre in view pixels, after it. With PanX -5,
// Zoom 2 and CentreX 320, X 10 becomes (10 - 5) * 2 + 320 = 330.
int32_t TCustomModularEditor::TransXTo(float X) const {
  return ModularRnd(float((double(X) + PanX) * Zoom + CentreX));
}
int32_t TCustomModularEditor::TransYTo(float Y) const {
  return ModularRnd(float((double(Y) + PanY) * Zoom + CentreY));
}
// Undoes TransXTo apart from its rounding: 330 gives (330 - 320) / 2 + 5 = 10 with the same
// values. Zoom must not be zero, which ClampZoom ensures.
float TCustomModularEditor::TransXFrom(int32_t X) const { return float((X - double(CentreX)) / Zoom - PanX); }
float TCustomModularEditor::TransYFrom(int32_t Y) const { return float((Y - double(CentreY)) / Zoom - PanY); }
// For lengths, not positions: neither pan nor centre enters.
int32_t TCustomModularEditor::TransSize(float S) const { return ModularRnd(double(S) * Zoom); }
float TCustomModularEditor::TransZoom(int32_t D) const { return float(D / double(Zoom)); }

TEngineModularOperator* TCustomModularEditor::FindOperatorAtPos(int32_t Margin, float X, float Y) const {
  TEngineModularManager* graph = Graph();
  if (graph == nullptr) return nullptr;
  // Walks from the end because boxes are drawn from the start: where boxes overlap, the one
  // painted on top is found. Margin is in graph units and edges count as inside. Wires are found
  // too, through their arrowhead box.
  for (int32_t i = graph->Count() - 1; i >= 0; --i) {
    TEngineModularOperator* op = graph->GetItem(i);
    if (op != nullptr && X >= op->BoxLeft - Margin && X <= op->BoxRight + Margin && Y >= op->BoxTop - Margin &&
        Y <= op->BoxBottom + Margin)
      return op;
  }
  return nullptr;
}

int32_t TCustomModularEditor::ViewLeft() const { return X * GlobalData::FontWidth; }
int32_t TCustomModularEditor::ViewTop() const { return Y * GlobalData::FontHeight; }

// The control's cells are the view: its centre is the middle of those cells.
void TCustomModularEditor::ComputeView() {
  // A negative size counts as zero. The centre is a float, so an odd width keeps its half pixel:
  // 641 gives 320.5.
  ViewWidth = std::max(Width, 0) * GlobalData::FontWidth;
  ViewHeight = std::max(Height, 0) * GlobalData::FontHeight;
  CentreX = ViewWidth / 2.0f;
  CentreY = ViewHeight / 2.0f;
}

void TCustomModularEditor::ClampZoom() {
  // The integer level is the master value and Zoom is derived from it, within 0.5 and 10. A level
  // of 4000 is raised to 5000, giving 0.5.
  ZoomLevel = std::clamp(ZoomLevel, ModularZoomMin, ModularZoomMax);
  Zoom = float(ZoomLevel) / ModularZoomUnit;
}

void TCustomModularEditor::Draw() {
  TCustomControl::Draw();
  if (!Visible) return;
  // Anything the base control has queued goes out first, so that the graph lies over it.
  Globals::FlushBatchSprites();
  DrawView();
}

std::string TCustomModularEditor::OperatorSubtitle(TEngineModularOperator& Op) const {
  // Puts the plug-in number in front when the operator asks for it, as in "(3) Name".
  const auto numbered = [](const TEngineModularPluginOperator& P, const std::string& Text) {
    return P.ShowNumber ? "(" + std::to_string(P.PluginNumber) + ") " + Text : Text;
  };
  switch (Op.Kind()) {
    case emkChannel: {
      const auto& c = static_cast<TEngineModularChannelOperator&>(Op);
      // Tested before the null check below, because an FM voice operator is created without a
      // Channel and would otherwise read "none".
      if (c.ChannelType == 2) return EngineFunctions::Hex2C(uint8_t(c.ChannelNumber)) + " (FM Voice)";
      if (c.Channel == nullptr) return "none";
      const int32_t n = c.Channel->ChannelIndex;
      std::string s = EngineFunctions::Hex2C(uint8_t(n));
      if (Track != nullptr) {
        // Drum channels have a settings list of their own. The index is checked against the chosen
        // list, and an unnamed channel shows its number alone.
        const auto& settings = c.ChannelType == 1 ? Track->DrumChannelSettings : Track->ChannelSettings;
        if (n >= 0 && size_t(n) < settings.size() && !settings[size_t(n)].Name.empty()) s += ". " + settings[size_t(n)].Name;
      }
      if (c.ChannelType == 1) s += " (Drum Channel)";
      return s;
    }
    case emkEffect:
    case emkInstrument:
    case emkInternalEffect:
    case emkInternalInstrument: {
      const auto& p = static_cast<TEngineModularPluginOperator&>(Op);
      return numbered(p, p.PluginLabel());
    }
    case emkAmplifier:
      return EngineFunctions::ConvToDBString(static_cast<TEngineModularAmpiferOperator&>(Op).Gain) + " dB";
    case emkMIDIOutDevice: {
      const auto& m = static_cast<TEngineModularMIDIOutDeviceOperator&>(Op);
      return numbered(m, m.DeviceName);
    }
    // Final Out and Master end up here; the empty text makes DrawView give them the lower box.
    default: return "";
  }
}

// A plug-in held off shows as off whatever mode is stored, and the stored ActiveMode is left
// unchanged.
int32_t TCustomModularEditor::ShownActiveMode(const TEngineModularOperator& Op) {
  const TEngineModularPluginOperator* plugin = AsPlugin(&Op);
  return plugin != nullptr && plugin->Plugin && plugin->Plugin->HeldOff ? 0 : Op.ActiveMode;
}

std::string TCustomModularEditor::OperatorTitle(TEngineModularOperator& Op) {
  switch (Op.Kind()) {
    case emkFinalOut: return "Final Out";
    case emkMaster: return "Master";
    case emkChannel:
      // A drum channel is also titled "Channel"; its subtitle tells the difference.
      return static_cast<TEngineModularChannelOperator&>(Op).ChannelType == 2 ? "FM Voice" : "Channel";
    case emkEffect:
    case emkInternalEffect: return "Effect";
    case emkInstrument:
    case emkInternalInstrument: return "Instrument";
    case emkAmplifier: return "Ampifer";
    case emkMIDIOutDevice: return "MIDI out device";
    default: return "";
  }
}

void TCustomModularEditor::DrawView() {
  TEngineModularManager* graph = Graph();
  if (graph == nullptr) return;
  // Must come before any reference is used below, since operators may have been freed since the
  // last drawing.
  Bind(Track);
  ComputeView();
  TModularCanvas canvas(*this, ViewLeft(), ViewTop());
  Globals::FlushBatchSprites();
  // A connection is under way either as a mouse drag or as a state waiting for its target; both
  // are drawn alike.
  const bool connecting = MouseMode == cmemConnect || ConnectState == 1;
  TEngineModularOperator* hovered = connecting ? FindOperatorAtPos(6, PointerGraphX, PointerGraphY) : nullptr;
  const auto lookOf = [&](TEngineModularOperator* Op) -> TModularLook {
    // The order of the tests decides: selection wins over the connection looks, and those win over
    // the colours by kind. The hovered target differs from the source only by its heavier line.
    if (Op == SelectedOperator) return {3, 1, 1};
    if (connecting && Op == hovered && Op != ConnectSource) return {3, 1, 2};
    if (connecting && Op == ConnectSource) return {3, 1, 1};
    switch (Op->Kind()) {
      case emkConnection: return {0, 0, 1};
      case emkFinalOut:
      case emkMaster: return {8, 3, 1};
      case emkChannel: return {14, 3, 1};
      case emkAmplifier: return {1, 3, 1};
      default: return {15, 3, 1};
    }
  };

  // The rubber band of a connection being dragged.
  if (connecting && SelectedOperator != nullptr && SelectedOperator->IsWireNode()) {
    auto* wire = static_cast<TEngineModularConnectionOperator*>(SelectedOperator.get());
    if (TEngineModularOperator* source = wire->GetInConnectionOperator()) {
      // 5 over empty space or another wire, 6 over an operator the source can connect to, 4 over
      // the source itself or one it cannot.
      uint32_t border = 5;
      if (hovered != nullptr && !hovered->IsWireNode())
        border = hovered == source ? 4 : (source->IsConnectionPossible(hovered) ? 6 : 4);
      canvas.Look = {2, border, 2};
      canvas.Arrow(ModularCentreX(*source), ModularCentreY(*source), PointerGraphX, PointerGraphY);
    }
  }

  // Wires first, so that boxes cover their ends; the arrowhead is the wire's hit box.
  for (int32_t i = 0; i < graph->Count(); ++i) {
    TEngineModularOperator* op = graph->GetItem(i);
    if (op == nullptr || !op->IsWireNode()) continue;
    auto* wire = static_cast<TEngineModularConnectionOperator*>(op);
    TEngineModularOperator* from = wire->GetInConnectionOperator();
    TEngineModularOperator* to = wire->GetOutConnectionOperator();
    // A wire lacking either end is passed over and keeps the hit box it had.
    if (from == nullptr || to == nullptr) continue;
    canvas.Look = lookOf(op);
    const float x1 = ModularCentreX(*from), y1 = ModularCentreY(*from), x2 = ModularCentreX(*to),
                y2 = ModularCentreY(*to);
    canvas.Arrow(x1, y1, x2, y2);
    const float mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    // 16 units square around the midpoint: the wire from (0, 0) to (100, 0) can be hit from 42 to
    // 58, the full length of its head.
    op->BoxLeft = mx - 8;
    op->BoxTop = my - 8;
    op->BoxRight = mx + 8;
    op->BoxBottom = my + 8;
  }

  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  for (int32_t i = 0; i < graph->Count(); ++i) {
    TEngineModularOperator* op = graph->GetItem(i);
    if (op == nullptr || op->IsWireNode()) continue;
    const std::string subtitle = OperatorSubtitle(*op), title = OperatorTitle(*op);
    // The wider text sets the width, with 32 units of padding and at least 96 in all. With a font
    // 8 wide, a 10-character subtitle and the title "Channel" need 112 and 88, so the box is 112
    // wide.
    op->Width = float(std::max({96, fw * int32_t(subtitle.size()) + 32, fw * int32_t(title.size()) + 32}));
    // The title takes the top 32 units and a subtitle adds its line plus 8. With a font 16 high
    // the box is 56 high, the title starts at 8 and the subtitle at 32.
    op->Height = float(32 + (subtitle.empty() ? 0 : fh + 8));
    op->BoxLeft = op->X;
    op->BoxTop = op->Y;
    op->BoxRight = op->X + op->Width;
    op->BoxBottom = op->Y + op->Height;
    canvas.Look = lookOf(op);
    canvas.Rectangle(TransXTo(op->X), TransYTo(op->Y), TransXTo(op->BoxRight), TransYTo(op->BoxBottom));
    canvas.Text(subtitle, op->X + (op->Width - float(fw * int32_t(subtitle.size()))) / 2,
                op->Y + (op->Height - 32) + float(fh) / 2);
    canvas.Text(title, op->X + (op->Width - float(fw * int32_t(title.size()))) / 2, op->Y + float(32 - fh) / 2);
    // Only the fill changes for the mode marker, which keeps the border of the box; a mode outside
    // 0 to 2 keeps the box's fill as well.
    const TModularLook box = canvas.Look;
    const int32_t mode = ShownActiveMode(*op);
    if (mode == 0) canvas.Look.Fill = 4;
    else if (mode == 1) canvas.Look.Fill = 6;
    else if (mode == 2) canvas.Look.Fill = 5;
    canvas.Rectangle(TransXTo(op->X), TransYTo(op->Y), TransXTo(op->X + 8), TransYTo(op->Y + 8));
    canvas.Look = box;
  }
}
