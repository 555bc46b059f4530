// The envelope editor: nodes added, deleted, selected, picked up and moved by keys and mouse on a
// real instrument envelope, with the loop indexes following, the first node fixed in time, the
// tick range growing in steps of 50, the preview keys and the double click.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomInstrumentEnvelopeEditor.h"
#include "EditorHarness.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

// Own scope: the test executables compile their files in batches.
namespace CustomInstrumentEnvelopeEditorTestUnit {

namespace {

// Drives one editor control directly: a test fills the envelope through Nodes, sends input through
// Key or HandleMouse, then reads nodes, cursor and flags back. The editor points into the
// fixture's own Instrument, so helpers and control work on the same arrays, and a test switches
// envelopes by repointing Editor->Envelope. The callbacks count or record calls, which tells a
// change from an enter or a preview. Pixel positions come from PixelX and PixelY and hold only for
// the nodes present when they are computed.
class CustomInstrumentEnvelopeEditorTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Editor = new TCustomInstrumentEnvelopeEditor(&List);
    Editor->X = 31, Editor->Y = 20, Editor->Width = 48, Editor->Height = 9;
    Editor->Instrument = &Instrument;
    Editor->Envelope = &Instrument.VolumeEnvelope;
    Editor->OnChange = [this](TCustomControl*) { ++Changes; };
    Editor->OnEnter = [this](TCustomControl*) { ++Enters; };
    // Records the key code and checks that the editor passes -1 as the value.
    Editor->OnPlay = [this](TCustomControl*, int32_t Value, int32_t Key) {
      Played.push_back(Key);
      EXPECT_EQ(Value, -1);
      return true;
    };
    List.FocusedControl = Editor;
  }
  // A release carries KeyUpFlag inside Sym as well as Pressed = false, so both have to be set
  // together for the editor to see a key going up.
  bool Key(uint32_t Sym, uint32_t Mods = 0, uint32_t Unicode = 0, bool Pressed = true) {
    CPAL::TKeySym k;
    k.Pressed = Pressed;
    k.Sym = Pressed ? Sym : Sym | CPAL::KeyUpFlag;
    k.Modifiers = Mods;
    k.Unicode = Unicode;
    return Editor->HandleKey(&k, false);
  }
  // Overwrites count, ticks, values and kinds but leaves the loop flags and loop indexes as they
  // were. A test that depends on those sets them after this call, and values from an earlier step
  // of the same test carry over.
  void Nodes(const std::vector<std::pair<uint16_t, uint8_t>>& Points) {
    TEngineEnvelope& e = Envelope();
    e.PointCount = static_cast<uint16_t>(Points.size());
    for (size_t i = 0; i < Points.size(); ++i) {
      e.Positions[i] = Points[i].first;
      e.Values[i] = Points[i].second;
      e.PointKinds[i] = EnvelopeKindDefault;
    }
  }
  // Copies only the first PointCount entries, so leftovers behind the count in the arrays never
  // reach a comparison.
  std::vector<std::pair<uint16_t, uint8_t>> Nodes() {
    const TEngineEnvelope& e = Envelope();
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (size_t i = 0; i < e.PointCount; ++i) out.emplace_back(e.Positions[i], e.Values[i]);
    return out;
  }
  TEngineEnvelope& Envelope() { return *Editor->Envelope; }
  // The pixel of a node of the current scale.
  int32_t PixelX(int32_t Tick) {
    // The scale follows the last node, so it is computed anew before use. With the last tick at 40
    // the range is 50, and tick 20 lands on 32 * 8 + 3 + 20 * 256 / 50 = 361.
    Editor->ColculateConstants();
    return (Editor->X + 1) * 8 + 3 + Tick * Editor->GraphWidth / Editor->TickRange;
  }
  int32_t PixelY(int32_t Value) {
    const int32_t top = (Editor->Y + 1) * 8 - 1, height = (Editor->Height - 2) * 8 - 1;
    // 0.015625 is 1/64, so value 64 reaches the top row and 0 the bottom. For a height of 9 cells
    // the graph is 55 pixels high: value 16 gives 13 after truncation, hence y = 167 + 55 - 13 =
    // 209.
    return top + height - static_cast<int32_t>(static_cast<float>(Value) * static_cast<float>(height) * 0.015625f);
  }

  TCustomControlList List;
  TEngineInstrument Instrument{1};
  TCustomInstrumentEnvelopeEditor* Editor = nullptr;
  int32_t Changes = 0, Enters = 0;
  std::vector<int32_t> Played;
};

using Nodes_t = std::vector<std::pair<uint16_t, uint8_t>>;

TEST_F(CustomInstrumentEnvelopeEditorTest, InsertAddsTheFirstNodeAMiddleNodeOrALastNode) {
  Nodes({});
  Editor->CursorPos = 0;
  Key(CPAL::ksInsert);
  EXPECT_EQ(Nodes(), (Nodes_t{{0, 64}})) << "a volume envelope starts at full value";
  Editor->Envelope = &Instrument.PanningEnvelope;
  Nodes({});
  Key(CPAL::ksInsert);
  EXPECT_EQ(Nodes(), (Nodes_t{{0, 32}})) << "a panning envelope starts in the middle";
  EXPECT_FALSE(Envelope().Loop || Envelope().SustainLoop);

  Editor->Envelope = &Instrument.VolumeEnvelope;
  Nodes({{0, 64}});
  Editor->CursorPos = 0;
  Key(CPAL::ksInsert);
  // The new node takes tick 0 + 1 and value 64 * 3 / 4 = 48, and the cursor moves onto it.
  EXPECT_EQ(Nodes(), (Nodes_t{{0, 64}, {1, 48}})) << "behind the last node: one tick on, three quarters";
  EXPECT_EQ(Editor->CursorPos, 1);

  // Ticks 5 and 6 leave no free tick between them, which makes this the tight case for a node
  // added in the middle.
  Nodes({{0, 0}, {5, 10}, {6, 21}, {40, 0}});
  Envelope().Loop = true;
  Envelope().LoopStart = 1;
  Envelope().LoopEnd = 2;
  Envelope().SustainEnd = 3;
  Editor->CursorPos = 1;
  Editor->NewNodeInterpolation = 3;
  Key(CPAL::ksInsert);
  // Both means are cut to whole numbers: (5 + 6) / 2 = 5 and (10 + 21) / 2 = 15. Two nodes may
  // therefore share a tick after an insert.
  EXPECT_EQ(Nodes(), (Nodes_t{{0, 0}, {5, 10}, {5, 15}, {6, 21}, {40, 0}})) << "the mean is not moved";
  EXPECT_EQ(Envelope().PointKinds[2], 3);
  // The new node has index 2. Indexes from 2 upwards move by one to stay on their nodes, so the
  // loop end goes from 2 to 3 and the sustain end from 3 to 4, while the start at 1 stays.
  EXPECT_EQ(Envelope().LoopStart, 1);
  EXPECT_EQ(Envelope().LoopEnd, 3);
  EXPECT_EQ(Envelope().SustainEnd, 4);
}

TEST_F(CustomInstrumentEnvelopeEditorTest, DeleteKeepsTheFirstNodeUnlessItIsTheOnlyOne) {
  Nodes({{0, 10}, {20, 30}});
  Editor->CursorPos = 0;
  Key(CPAL::ksDelete);
  // With a second node present, Delete on node 0 leaves the envelope as it is.
  EXPECT_EQ(Nodes().size(), 2u);
  Nodes({{0, 10}});
  Envelope().Loop = Envelope().SustainLoop = true;
  Key(CPAL::ksDelete);
  EXPECT_EQ(Envelope().PointCount, 0);
  // Without nodes the loop indexes have nothing to refer to, so both loops are switched off with
  // the last node.
  EXPECT_FALSE(Envelope().Loop || Envelope().SustainLoop);

  Nodes({{0, 10}, {20, 30}, {30, 0}, {40, 5}});
  // Loop is still off from the step before; the indexes are expected to follow a deletion all the
  // same.
  Envelope().LoopStart = 1;
  Envelope().LoopEnd = 3;
  Editor->CursorPos = 2;
  Key(CPAL::ksBackspace);
  EXPECT_EQ(Nodes(), (Nodes_t{{0, 10}, {20, 30}, {40, 5}}));
  EXPECT_EQ(Editor->CursorPos, 1) << "Backspace selects the node before";
  EXPECT_EQ(Envelope().LoopStart, 1);
  // Node 2 is removed, so the loop end at 3 drops to 2 and the start at 1, in front of it, stays.
  EXPECT_EQ(Envelope().LoopEnd, 2);
  Editor->CursorPos = 2;
  Key(CPAL::ksDelete);
  // Three nodes become two, so index 2 is no longer valid and is capped to 1.
  EXPECT_EQ(Editor->CursorPos, 1) << "Delete keeps the index, capped to the new last node";
}

TEST_F(CustomInstrumentEnvelopeEditorTest, APickedUpNodeMovesBetweenItsNeighbours) {
  Nodes({{0, 10}, {20, 30}, {30, 60}, {65530, 5}});
  Editor->CursorPos = 0;
  Key(CPAL::ksRight);
  EXPECT_EQ(Editor->CursorPos, 1) << "nothing picked up: the arrows select";
  // Return picks the selected node up and also calls OnEnter. From here on the arrows move the
  // node instead of the selection.
  Key(CPAL::ksReturn);
  EXPECT_TRUE(Editor->Editing);
  EXPECT_EQ(Enters, 1);
  for (int i = 0; i < 15; ++i) Key(CPAL::ksRight);
  // The next node sits at tick 30, so 29 is the highest tick allowed however many presses follow.
  EXPECT_EQ(Envelope().Positions[1], 29) << "kept below the next node";
  Key(CPAL::ksHome);
  // Home goes to the lowest allowed tick, one above the node before at tick 0.
  EXPECT_EQ(Envelope().Positions[1], 1);
  Key(CPAL::ksUp, CPAL::kmLeftAlt);
  Key(CPAL::ksUp, CPAL::kmLeftAlt);
  // Alt makes the step 16: 30 + 16 + 16 = 62.
  EXPECT_EQ(Envelope().Values[1], 62);
  Key(CPAL::ksPageUp);
  // Only 2 remain up to the limit of 64, so Page Up stops there, and the plain Up after it changes
  // nothing.
  EXPECT_EQ(Envelope().Values[1], 64);
  Key(CPAL::ksUp);
  EXPECT_EQ(Envelope().Values[1], 64);

  Key(CPAL::ksEscape);
  EXPECT_FALSE(Editor->Editing);
  Key(CPAL::ksEnd);
  EXPECT_EQ(Editor->CursorPos, 3);
  Key(CPAL::ksReturn);
  Key(CPAL::ksRight, CPAL::kmLeftAlt);
  // The last node has no neighbour to its right; the limit is the largest 16-bit tick.
  EXPECT_EQ(Envelope().Positions[3], 65535) << "Alt-Right stops at 65535";

  // The node picked up with Return is still in hand, so setting the cursor directly makes node 0
  // the one that the next keys try to move.
  Editor->CursorPos = 0;
  Key(CPAL::ksRight);
  Key(CPAL::ksRight, CPAL::kmLeftAlt);
  EXPECT_EQ(Envelope().Positions[0], 0) << "the first node never moves in time";
  Key(CPAL::ksDown);
  EXPECT_EQ(Envelope().Values[0], 9) << "but its value does";
  Key('4', 0, '4');
  EXPECT_EQ(Envelope().PointKinds[0], EnvelopeKindDefault) << "nor takes a kind";
  // Digit 4 stands for kind 3 and is remembered for new nodes even though node 0 refuses it.
  EXPECT_EQ(Editor->NewNodeInterpolation, 3);
  Editor->CursorPos = 2;
  Key('1', 0, '1');
  EXPECT_EQ(Envelope().PointKinds[2], EnvelopeKindNearest);
  Key('0', 0, '0');
  EXPECT_EQ(Envelope().PointKinds[2], EnvelopeKindDefault);
  EXPECT_GT(Changes, 0);
}

TEST_F(CustomInstrumentEnvelopeEditorTest, TheTickRangeIsTheNextMultipleOf50AboveTheLastTick) {
  const struct {
    uint16_t Last;
    // The range is (Last / 50 + 1) * 50 in whole numbers: 49 gives 50, but 50 already gives 100,
    // so the last node never sits on the right edge.
    int32_t Range;
  } cases[] = {{0, 50}, {49, 50}, {50, 100}, {99, 100}, {1000, 1050}};
  for (const auto& c : cases) {
    Nodes({{0, 0}, {c.Last, 0}});
    Editor->ColculateConstants();
    EXPECT_EQ(Editor->TickRange, c.Range) << c.Last;
    EXPECT_EQ(Editor->GraphWidth, 32 * 8);
  }
}

TEST_F(CustomInstrumentEnvelopeEditorTest, SpacePlaysAndItsReleaseStops) {
  Key(CPAL::ksSpace, 0, ' ');
  Key(CPAL::ksSpace, 0, 0, false);
  // A press sends 233 and a release 234.
  EXPECT_EQ(Played, (std::vector<int32_t>{233, 234}));
  // Key() leaves IsRepeat alone, so the auto-repeat event is built by hand.
  CPAL::TKeySym repeat;
  repeat.Pressed = repeat.IsRepeat = true;
  repeat.Sym = CPAL::ksSpace;
  Editor->HandleKey(&repeat, false);
  EXPECT_EQ(Played.size(), 2u) << "a held key plays once";
}

TEST_F(CustomInstrumentEnvelopeEditorTest, TheMouseAddsDragsAndDeletesNodes) {
  Nodes({{0, 64}, {40, 32}});
  // A click on empty ground adds a node and drags it.
  Editor->HandleMouse(PixelX(20), PixelY(16), 1);
  ASSERT_EQ(Envelope().PointCount, 3);
  EXPECT_EQ(Editor->CursorPos, 1);
  EXPECT_TRUE(Editor->Dragging);
  // The way to pixels and back loses a fraction: tick 20 is 102 pixels into the graph, and 102 *
  // 50 / 256 is 19.9, hence the tolerance of 1.
  EXPECT_NEAR(Envelope().Positions[1], 20, 1);
  EXPECT_NEAR(Envelope().Values[1], 16, 1);
  Editor->HandleMouse(PixelX(45), PixelY(64), 1);
  // The pointer is at tick 45, beyond the next node at 40, so the tick is held at 39 while the
  // value still follows to 64.
  EXPECT_EQ(Envelope().Positions[1], 39) << "dragging keeps the node before its neighbour";
  EXPECT_EQ(Envelope().Values[1], 64);
  Editor->HandleMouse(PixelX(45), PixelY(64), -1);
  EXPECT_FALSE(Editor->Dragging);
  // A right click on a node deletes it.
  Editor->HandleMouse(PixelX(39), PixelY(64), 3);
  EXPECT_EQ(Nodes(), (Nodes_t{{0, 64}, {40, 32}}));

  // A full envelope takes no further node.
  std::vector<std::pair<uint16_t, uint8_t>> full;
  // The last tick is 255 * 100 = 25500, which fits in 16 bits. The click at tick 150 falls between
  // two nodes, where a node would be added if there were room.
  for (uint16_t i = 0; i < 256; ++i) full.emplace_back(i * 100, 0);
  Nodes(full);
  Editor->HandleMouse(PixelX(150), PixelY(40), 1);
  EXPECT_EQ(Envelope().PointCount, 256);

  // An empty envelope gets two nodes from one click.
  Nodes({});
  Editor->HandleMouse(PixelX(30), PixelY(32), 1);
  ASSERT_EQ(Envelope().PointCount, 2);
  // Node 0 has to be at tick 0, so the click creates it along with a second node, which is the one
  // selected.
  EXPECT_EQ(Envelope().Positions[0], 0);
  EXPECT_EQ(Editor->CursorPos, 1);
}

TEST_F(CustomInstrumentEnvelopeEditorTest, ADoubleClickNeedsTheSecondReleaseWithin4Pixels) {
  Nodes({{0, 64}, {40, 32}});
  const int32_t x = PixelX(10), y = PixelY(50);
  // Only releases are sent, since the double click is counted on them. The first two lie 5 pixels
  // apart and enter nothing.
  Editor->HandleMouse(x, y, -1);
  Editor->HandleMouse(x + 5, y, -1);
  EXPECT_EQ(Enters, 0);
  Editor->HandleMouse(x + 5, y, -1);
  Editor->HandleMouse(x + 9, y + 4, -1);
  EXPECT_EQ(Enters, 1) << "the pair after the far one starts afresh";
}

}  // namespace

}  // namespace CustomInstrumentEnvelopeEditorTestUnit
