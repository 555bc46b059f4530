/*
 * Exercises the pattern grid, its automation and the pattern order list. A pattern holds one block
 * of cells stored channel after channel, and a resize moves the surviving cells, so the tests
 * write cells that carry their own position and read them back through HoleNote. Automation lies
 * beside the cells: per channel, for the master volume, and in a slot of the shared plug-in
 * automations picked by the pattern's number. The order tests cover a table of 257 entries and its
 * copies to and from byte and word buffers.
 */
#include "Engine/Playback/EnginePattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Plugins/EnginePluginAutomation.h"

// Own scope: the test executables compile their files in batches.
namespace enginePatternTestUnit {

namespace {

// Starts from EmptyPatternNote rather than from zeros, because the empty panning and filter values
// are not 0; the fields not given stay empty.
TEnginePatternNote Cell(uint8_t note, uint8_t instrument, uint16_t effect = 0) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  cell.Instrument = instrument;
  cell.Effect = effect;
  return cell;
}

// A cell that tells its own (row, channel) apart from every other.
TEnginePatternNote Marked(int row, int channel) {
  // The effect number alone is unique while channels stay below 100: row 3, channel 2 gives 302.
  return Cell(static_cast<uint8_t>(row + 1), static_cast<uint8_t>(channel + 1), static_cast<uint16_t>(row * 100 + channel));
}

TEST(EnginePattern, NewGridAndBounds) {
  TEnginePattern p(-1, nullptr);
  EXPECT_EQ(p.Cells(), nullptr);
  EXPECT_EQ(p.HoleNote(0, 0), EmptyPatternNote);
  p.Vergroessern(64, 32);
  EXPECT_EQ(p.CellCount, 2048);
  // Each cell takes 11 bytes, and the block has room for one more row than the grid: 2048 + 32
  // cells make 22880 bytes.
  EXPECT_EQ(p.CellBlockSize, (64 * 32 + 32) * 11);
  EXPECT_TRUE(p.IstLeer());
  const TEnginePatternNote c = Cell(49, 3);
  struct Row {
    int row, channel;
    bool inside;
  };
  // Row and channel need a check each. Row 64 of channel 0 would be cell 64 of the block, which is
  // row 0 of channel 1, and channel 32 would fall into the spare cells behind the grid; both are
  // inside the memory but outside the pattern.
  const Row positions[] = {{63, 31, true}, {0, 0, true}, {64, 0, false}, {0, 32, false}, {-1, 0, false}, {0, -1, false}};
  for (const Row& pos : positions) {
    p.SetzeNote(pos.row, pos.channel, c);
    EXPECT_EQ(p.HoleNote(pos.row, pos.channel) == c, pos.inside) << pos.row << "," << pos.channel;
  }
  p.SetzeNote(5, 2, c);
  // Channels are stored one after another, so row 5 of channel 2 is cell 133.
  EXPECT_EQ(p.Cells()[2 * 64 + 5], c);
}

// Resizing keeps every cell at its row and channel, empties new rows and channels, and gives new
// channels zero automation while old channels keep theirs.
TEST(EnginePattern, ResizeKeepsCellsInPlace) {
  struct Step {
    int rows, channels;
  };
  // The part of the first grid still intact goes through 64x4, 32x4, 32x2, 32x2 and 7x2 over these
  // steps. Growing back to 100x5 must give empty cells, not the ones cut off before.
  const Step steps[] = {{128, 8}, {32, 8}, {32, 2}, {100, 5}, {7, 9}};
  TEnginePattern p(-1, nullptr);
  p.Vergroessern(64, 4);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 64; ++r) p.SetzeNote(r, c, Marked(r, c));
  AddAutomationEnvelopeNode(&p.ChannelAutomations.Edit(1).Envelopes[eakPitch], 3, 77, 1);
  // What each (row, channel) should hold: the mark while it survived every step so far.
  int liveRows = 64, liveChannels = 4;
  for (const Step& step : steps) {
    const int oldChannels = p.Channels;
    p.Vergroessern(step.rows, step.channels);
    liveRows = std::min(liveRows, step.rows);
    liveChannels = std::min(liveChannels, step.channels);
    SCOPED_TRACE(testing::Message() << step.rows << "x" << step.channels);
    EXPECT_EQ(p.CellCount, step.rows * step.channels);
    for (int c = 0; c < step.channels; ++c)
      for (int r = 0; r < step.rows; ++r) {
        const TEnginePatternNote want = r < liveRows && c < liveChannels ? Marked(r, c) : EmptyPatternNote;
        ASSERT_EQ(p.HoleNote(r, c), want) << r << "," << c;
      }
    ASSERT_EQ(p.ChannelAutomations.size(), static_cast<size_t>(step.channels));
    for (int c = oldChannels; c < step.channels; ++c)
      for (const auto& e : p.ChannelAutomations[c].Envelopes) EXPECT_EQ(e.Count, 0) << c;
    // Channel 1 outlives every step, as the narrowest grid has two channels, so its single pitch
    // node must still be there.
    if (step.channels > 1 && liveChannels > 1) {
      EXPECT_EQ(p.ChannelAutomations[1].Envelopes[eakPitch].Count, 1);
    }
  }
}

// No rows means no cells, no channel automation and no master volume automation, yet the channel
// count asked for is kept.
TEST(EnginePattern, ResizeToNothing) {
  TEnginePattern p(-1, nullptr);
  p.Vergroessern(64, 4);
  AddAutomationEnvelopeNode(&p.MasterVolumeAutomation, 0, 10, 1);
  p.Vergroessern(0, 8);
  EXPECT_EQ(p.Cells(), nullptr);
  EXPECT_EQ(p.Rows, 0);
  EXPECT_EQ(p.Channels, 8);
  EXPECT_EQ(p.CellCount, 0);
  EXPECT_TRUE(p.ChannelAutomations.empty());
  EXPECT_EQ(p.MasterVolumeAutomation.Count, 0);
  // A grid too large for the 32-bit byte size holds no cells rather than a wrapped size.
  p.Vergroessern(0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(p.Cells(), nullptr);
  EXPECT_EQ(p.CellBlockSize, 0);
}

TEST(EnginePattern, EmptinessLooksAtEveryField) {
  struct Row {
    const char* what;
    void (*change)(TEnginePatternNote&);
  };
  // Each row changes one field only, so a field that IstLeer skipped would fail under its own
  // name.
  const Row rows[] = {
      {"note", [](TEnginePatternNote& c) { c.Note = 1; }},
      {"instrument", [](TEnginePatternNote& c) { c.Instrument = 1; }},
      {"volume command", [](TEnginePatternNote& c) { c.VolumeCommand = evcVolume; }},
      {"volume", [](TEnginePatternNote& c) { c.Volume = 1; }},
      {"panning 0", [](TEnginePatternNote& c) { c.Panning = 0; }},
      {"filter 0", [](TEnginePatternNote& c) { c.Filter = 0; }},
      {"effect", [](TEnginePatternNote& c) { c.Effect = 1; }},
      {"parameter", [](TEnginePatternNote& c) { c.EffectParameter = 1; }},
  };
  for (const Row& row : rows) {
    TEnginePattern p(-1, nullptr);
    p.Vergroessern(4, 2);
    TEnginePatternNote cell = EmptyPatternNote;
    row.change(cell);
    p.SetzeNote(3, 1, cell);
    EXPECT_FALSE(p.IstLeer()) << row.what;
    p.Leeren();
    EXPECT_TRUE(p.IstLeer()) << row.what;
  }
  TEnginePattern p(-1, nullptr);
  EXPECT_TRUE(p.IstLeer());
  // This pattern has no cells at all; one master volume node is enough to make it count as in use.
  AddAutomationEnvelopeNode(&p.MasterVolumeAutomation, 0, 10, 1);
  EXPECT_TRUE(p.WirdAutomationVerwendet());
  EXPECT_FALSE(p.IstLeer());
}

TEST(EnginePattern, AssignAndClear) {
  TEnginePattern source(-1, nullptr);
  source.Vergroessern(64, 4);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 64; r += 3) source.SetzeNote(r, c, Marked(r, c));
  AddAutomationEnvelopeNode(&source.ChannelAutomations.Edit(3).Envelopes[eakVolume], 8, 20, 2);
  AddAutomationEnvelopeNode(&source.MasterVolumeAutomation, 1, 2, 0);
  source.Name = "source";
  TEnginePattern target(-1, nullptr);
  target.Name = "target";
  target.Vergroessern(10, 10);
  target.Assign(&source);
  EXPECT_EQ(target.CellCount, 256);
  EXPECT_EQ(target.Name, "target");
  // Compares the whole block, the spare cells behind the grid included, so these have to come out
  // alike as well.
  EXPECT_EQ(std::memcmp(target.Cells(), source.Cells(), source.CellBlockSize), 0);
  EXPECT_EQ(std::memcmp(&target.ChannelAutomations[3], &source.ChannelAutomations[3], sizeof(TEngineAutomation)), 0);
  EXPECT_EQ(target.MasterVolumeAutomation.Count, 1);
  target.Clear();
  // Clear drops rows, cells and name but leaves the channel count at 4.
  EXPECT_EQ(target.Channels, 4);
  EXPECT_EQ(target.Rows, 0);
  EXPECT_EQ(target.Cells(), nullptr);
  EXPECT_TRUE(target.Name.empty());
}

// Song patterns clear and copy their slot in every plug-in automation; scratch patterns do not.
// A channel keeps an automation of its own only once it is given one: a pattern of 64 channels
// that nobody automates holds none, reads every channel as the empty automation, and copies,
// clears and emptying keep it that way; an automation set back to all zeros is let go.
TEST(EnginePattern, ChannelsKeepOnlyTheAutomationGivenToThem) {
  TEnginePattern p(-1, nullptr);
  p.Vergroessern(64, 64);
  auto kept = [](const TEnginePattern& pattern) {
    size_t n = 0;
    for (size_t c = 0; c < pattern.ChannelAutomations.size(); ++c) n += pattern.ChannelAutomations.Kept(c) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(p.ChannelAutomations.size(), 64u);
  EXPECT_EQ(kept(p), 0u);
  for (const TEngineAutomation& a : p.ChannelAutomations)
    EXPECT_EQ(std::memcmp(&a, &TEngineChannelAutomations::EmptyAutomation, sizeof a), 0);
  EXPECT_FALSE(p.WirdAutomationVerwendet());

  // Edit is the way to write: it gives channel 40 an automation of its own, while the other 63
  // channels still read as the empty one.
  AddAutomationEnvelopeNode(&p.ChannelAutomations.Edit(40).Envelopes[eakCutOff], 2, 90, 1);
  EXPECT_EQ(kept(p), 1u);
  EXPECT_TRUE(p.WirdAutomationVerwendet());

  TEnginePattern copy(-1, nullptr);
  copy.Assign(&p);
  EXPECT_EQ(kept(copy), 1u);
  EXPECT_EQ(copy.ChannelAutomations[40].Envelopes[eakCutOff].Values[0], 90);
  // A copy of the storage is its own: changing it leaves the source alone.
  TEngineChannelAutomations other = p.ChannelAutomations;
  other.Edit(40).Envelopes[eakCutOff].Values[0] = 7;
  EXPECT_EQ(p.ChannelAutomations[40].Envelopes[eakCutOff].Values[0], 90);

  TEngineAutomation zero{};
  copy.ChannelAutomations.Set(40, zero);
  EXPECT_EQ(kept(copy), 0u);
  // Any byte kept, even outside the nodes in use, keeps the automation as it is.
  zero.Envelopes[eakPitch].Positions[200] = 1;
  copy.ChannelAutomations.Set(3, zero);
  EXPECT_TRUE(copy.ChannelAutomations.Kept(3));
  EXPECT_EQ(copy.ChannelAutomations[3].Envelopes[eakPitch].Positions[200], 1);

  p.Leeren();
  EXPECT_EQ(kept(p), 0u);
  EXPECT_FALSE(p.WirdAutomationVerwendet());
}

TEST(EnginePattern, PluginAutomationSlots) {
  TEnginePluginAutomations automations;
  automations.NewClass();
  automations.NewClass();
  AddAutomationEnvelopeNode(&automations.GetItem(1)->Envelopes[3], 5, 50, 1);
  TEnginePattern song3(3, &automations);  // clears its own slot 3
  EXPECT_EQ(automations.GetItem(1)->Envelopes[3].Count, 0);
  AddAutomationEnvelopeNode(&automations.GetItem(1)->Envelopes[3], 5, 50, 1);
  TEnginePattern song7(7, &automations);
  song7.Assign(&song3);  // a source without cells copies nothing else
  EXPECT_EQ(automations.GetItem(1)->Envelopes[7].Count, 0);
  song3.Vergroessern(4, 1);
  // Now that song3 has cells, its slot 3 is copied to slot 7 in both plug-in automations: the
  // second gets one node, the first still has none.
  song7.Assign(&song3);
  EXPECT_EQ(automations.GetItem(1)->Envelopes[7].Count, 1);
  EXPECT_EQ(automations.GetItem(0)->Envelopes[7].Count, 0);
  TEnginePattern scratch(-1, nullptr);
  scratch.Assign(&song3);
  // Number -1 gives the scratch pattern no slot, so its Clear must leave slot 3 of song3
  // untouched.
  scratch.Clear();
  EXPECT_EQ(automations.GetItem(1)->Envelopes[3].Count, 1);
  song7.Clear();
  EXPECT_EQ(automations.GetItem(1)->Envelopes[7].Count, 0);
}

TEST(EnginePatternOrder, EntriesAndMarkers) {
  TEnginePatternOrder order;
  // Valid entries run from 0 to 256 and start as 255; reading past them answers 0.
  for (int i = 0; i <= 256; ++i) ASSERT_EQ(order.HolePatternOrderWert(static_cast<uint16_t>(i)), 255);
  EXPECT_EQ(order.HolePatternOrderWert(257), 0);
  order.SetzePatternOrderWert(257, 3);
  order.SetzePatternOrderWert(256, 7);
  EXPECT_EQ(order.HolePatternOrderWert(256), 7);
  EXPECT_FALSE(order.WirdVerwendet(7));  // entry 256 is not examined

  TEnginePatternOrderVerwendung usage;
  TEnginePatternOrder cleared;
  cleared.HoleVerwendete(usage);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(usage[i], i == 255) << i;

  order.SetzePatternOrderWert(0, 4);
  order.SetzePatternOrderWert(1, 254);
  order.SetzePatternOrderWert(2, 300);
  order.HoleVerwendete(usage);
  EXPECT_TRUE(usage[4]);
  EXPECT_TRUE(usage[254]);
  EXPECT_TRUE(usage[255]);
  // Pattern 7 stands only in entry 256, which this count leaves out as WirdVerwendet does.
  EXPECT_FALSE(usage[7]);
  EXPECT_TRUE(order.WirdVerwendet(4));
}

TEST(EnginePatternOrder, CopyInAndOut) {
  struct Row {
    uint16_t count;
    int filled;  // entries taken from the source
  };
  // The table's 257 entries cap every copy: when 300 are asked for, 257 are copied and the last 43
  // places of an output buffer keep their fill value.
  const Row rows[] = {{0, 0}, {3, 3}, {257, 257}, {300, 257}};
  std::vector<uint8_t> bytes(300);
  std::vector<uint16_t> words(300);
  for (int i = 0; i < 300; ++i) {
    // Bytes stay below 240, so a copied entry can never be mistaken for the 255 of an entry not
    // filled.
    bytes[i] = static_cast<uint8_t>(i % 240);
    words[i] = static_cast<uint16_t>(1000 + i);
  }
  for (const Row& row : rows) {
    TEnginePatternOrder order;
    order.KopierenVonByte(bytes.data(), row.count);
    for (int i = 0; i <= 256; ++i)
      ASSERT_EQ(order.HolePatternOrderWert(static_cast<uint16_t>(i)), i < row.filled ? bytes[i] : 255) << i;
    order.KopierenVonWord(words.data(), row.count);
    for (int i = 0; i <= 256; ++i)
      ASSERT_EQ(order.HolePatternOrderWert(static_cast<uint16_t>(i)), i < row.filled ? words[i] : 255) << i;
    std::vector<uint8_t> outBytes(300, 0xAA);
    std::vector<uint16_t> outWords(300, 0xAAAA);
    order.KopierenZuByte(outBytes.data(), row.count);
    order.KopierenZuWord(outWords.data(), row.count);
    for (int i = 0; i < 300; ++i) {
      // A word leaves as its low byte: 1000 becomes 232.
      ASSERT_EQ(outBytes[i], i < row.filled ? static_cast<uint8_t>(words[i] & 0xFF) : 0xAA) << i;
      ASSERT_EQ(outWords[i], i < row.filled ? words[i] : 0xAAAA) << i;
    }
  }
}

}  // namespace

}  // namespace enginePatternTestUnit
