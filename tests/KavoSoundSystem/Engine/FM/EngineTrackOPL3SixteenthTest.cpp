// The sixteenth-semitone mode of FM tracks, played through the engine's rows and ticks: the
// pitch a note starts at and glides along, the key let go by the key-off count and by a pitch
// the chip cannot take, the fine arpeggio and the loudness a row command leaves for the next note.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "OPL3LoggedSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3SixteenthTestUnit {

namespace {

using opl3fixture::TwoOpBytes;
// Each row lasts three ticks, so t[n * Speed] in the checks is the first tick of row n.
constexpr int32_t Speed = 3;

// One pattern cell in channel 0. Notes count semitones from 1, so 13 is C-1 and 49 is C-4; a note
// or instrument of 0 leaves that column empty.
struct TCell {
  int32_t Row;
  uint8_t Note, Instrument;
  uint16_t Effect, Parameter;
};

// What one tick left on the track and on chip voice 0.
struct TTick {
  // FinePitch counts sixteenths of a semitone; Word holds the block above a ten-bit F-number.
  int32_t FinePitch, Word, CarrierLoudness;
  bool Keyed;              // the voice's key at the end of the tick
  bool KeyedDuringTick;    // a 0xB0 write with the key bit during the tick
  // Attenuation without the key-scale bits: 0 is loudest and 63 quietest, the reverse of
  // CarrierLoudness.
  int32_t CarrierLevel;    // the last carrier level written during the tick, -1 none
};

// Builds a one-pattern song in sixteenth mode from the cells, plays it tick by tick and returns
// one TTick per tick. State is sampled after a tick has finished; the register hook catches what
// happens inside it.
std::vector<TTick> Play(const std::vector<TCell>& cells, const std::function<void(TEngineInstrument&)>& setUp,
                        int32_t ticks) {
  TEngineTrack song;
  song.SetTrackChannels(1);
  // The track's voice number is one-based, with 0 leaving the choice to the instrument.
  song.ChannelSettings[0].OPL3Voice = 1;  // chip voice 0
  song.Patterns[0] = std::make_unique<TEnginePattern>(0, nullptr);
  song.Patterns[0]->Vergroessern(16, 1);
  song.PatternOrder.SetzePatternOrderWert(0, 0);
  song.InstrumentMode = true;
  song.InitialSpeed = Speed;
  song.PlayBehaviour.SetValue(pbfChipIsPlayed, true);
  song.PitchInSixteenths = true;
  TEngineInstrument& in = opl3fixture::AddInstrument(song, 1, TwoOpBytes);
  in.OPL3AdlibTuning = true;
  // Runs after the defaults, so a case can override them, and before playback, so the first note
  // already sees its settings.
  setUp(in);
  for (const TCell& c : cells) {
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Note = c.Note;
    cell.Instrument = c.Instrument;
    cell.Effect = c.Effect;
    cell.EffectParameter = c.Parameter;
    song.Patterns[0]->SetzeNote(c.Row, 0, cell);
  }
  song.AktualisiereTrackLaenge();

  TTick current{};
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    // Bit 0x20 of 0xB0 is the key. Catching the write shows a strike even when the key is released
    // again before the tick ends.
    if (reg == 0xB0 && (value & 0x20) != 0) current.KeyedDuringTick = true;
    if (reg == 0x43) current.CarrierLevel = value & 63;
  });
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  std::vector<TTick> trace;
  const TEngineChannel& channel = *song.TrackChannels[0];
  for (int32_t t = 0; t < ticks; ++t) {
    // Clears what PlayInit or the previous tick wrote, so a level of -1 really means that this
    // tick wrote none.
    current = TTick{0, 0, 0, false, false, -1};
    song.VerarbeiteTick();
    current.FinePitch = channel.FM.Fine.FinePitch;
    current.Word = channel.FM.Word;
    current.CarrierLoudness = channel.FM.Fine.CarrierLoudness;
    current.Keyed = song.OPL3ChannelInfos[0].KeyOn != 0;
    trace.push_back(current);
  }
  return trace;
}

// Note 1 is pitch 0, so C-4 (49) is 48 * 16 = 768 and C-1 (13) is 192.
int32_t Sixteenths(int32_t note) { return (note - 1) * 16; }
int32_t Word(int32_t pitch) { return TEngineTrack::OPL3SixteenthWord(pitch); }

TEST(EngineTrackOPL3Sixteenth, NotesGlidesKeysAndLoudness) {
  const auto none = [](TEngineInstrument&) {};
  struct Case {
    const char* Name;
    std::vector<TCell> Cells;
    std::function<void(TEngineInstrument&)> SetUp;
    std::function<void(const std::vector<TTick>&)> Check;
  };
  const Case cases[] = {
      {"effect 256 with 0xF8 lowers the next note by half a semitone, once",
       {{0, 49, 1, 256, 0xF8}, {1, 49, 0, 0, 0}, {2, 49, 0, 0, 0}},
       none,
       [](const std::vector<TTick>& t) {
         EXPECT_EQ(t[0].FinePitch, Sixteenths(49));  // the row's own note comes before the command
         // 0xF8 is read as a signed byte, -8, so the repeated C-4 starts at 768 - 8 = 760.
         EXPECT_EQ(t[Speed].FinePitch, Sixteenths(49) - 8);
         EXPECT_EQ(t[Speed].Word, Word(Sixteenths(49) - 8));
         // The fine tune was used up by the note on row 1, so the same note on row 2 is back at
         // 768.
         EXPECT_EQ(t[2 * Speed].FinePitch, Sixteenths(49));
       }},
      {"glide speed 4 without a glide: the second note glides from the first note's pitch",
       {{0, 49, 1, 0, 0}, {1, 50, 0, 0, 0}},
       [](TEngineInstrument& in) { LDSValue(in, TOPL3LDS::GlideSpeed) = 4; },
       [](const std::vector<TTick>& t) {
         const int32_t from = Sixteenths(49);
         // The glide takes its first step on the tick of the new note: 768 for three ticks, then
         // 772, 776, 780 and 784, where it stays.
         const std::vector<int32_t> expected = {from, from, from, from + 4, from + 8, from + 12, from + 16, from + 16};
         std::vector<int32_t> got;
         for (size_t i = 0; i < expected.size(); ++i) got.push_back(t[i].FinePitch);
         EXPECT_EQ(got, expected);
         EXPECT_EQ(t[Speed].Word, Word(from + 4));  // written as it glides
       }},
      {"effect 255 arms the next note to glide there from the sounding pitch",
       {{0, 49, 1, 0, 0}, {1, 0, 0, 255, 8}, {2, 50, 0, 0, 0}},
       none,
       [](const std::vector<TTick>& t) {
         const int32_t from = Sixteenths(49);
         // Row 1 has no note and only sets the step of 8. Note 50 is 16 above the sounding pitch,
         // so the glide arrives on its second tick and then holds.
         EXPECT_EQ(t[2 * Speed].FinePitch, from + 8);
         EXPECT_EQ(t[2 * Speed + 1].FinePitch, from + 16);
         EXPECT_EQ(t[2 * Speed + 2].FinePitch, from + 16);
         EXPECT_EQ(t[2 * Speed + 1].Word, Word(from + 16));
       }},
      {"key-off ticks 1 lets the key go on the note's own tick",
       {{0, 49, 1, 0, 0}},
       [](TEngineInstrument& in) { LDSValue(in, TOPL3LDS::KeyOffTicks) = 1; },
       [](const std::vector<TTick>& t) {
         // Strike and release fall within one tick, so only the logged write proves that the note
         // was keyed at all.
         EXPECT_TRUE(t[0].KeyedDuringTick);
         EXPECT_FALSE(t[0].Keyed);
       }},
      {"a fine arpeggio whose third step is 128 holds the second step",
       {{0, 49, 1, 0, 0}},
       [](TEngineInstrument& in) {
         LDSValue(in, TOPL3LDS::Arpeggio) = 0x03;  // three entries, one tick each
         // Entries are semitones above the note, so 4 adds 64 sixteenths. 128 ends the table
         // rather than being played as an offset.
         LDSArpeggioTable(in) = {0, 4, 128};
       },
       [](const std::vector<TTick>& t) {
         const int32_t c = Sixteenths(49);
         const std::vector<int32_t> expected = {Word(c), Word(c + 64), Word(c + 64), Word(c + 64), Word(c + 64)};
         std::vector<int32_t> got;
         for (size_t i = 0; i < expected.size(); ++i) got.push_back(t[i].Word);
         EXPECT_EQ(got, expected);
       }},
      {"an arpeggio that ends at once holds the note's own pitch",
       {{0, 49, 1, 0, 0}},
       [](TEngineInstrument& in) {
         LDSValue(in, TOPL3LDS::Arpeggio) = 0x02;
         LDSArpeggioTable(in) = {128, 4};
       },
       [](const std::vector<TTick>& t) {
         // With the end mark in the first entry no offset is ever taken, and the 4 behind it is
         // never reached.
         for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t[i].Word, Word(Sixteenths(49))) << i;
       }},
      {"effect 258 with 32 gives the next note half its carrier loudness",
       {{0, 0, 0, eeOPL3NextNoteVolume, 32}, {1, 49, 1, 0, 0}},
       none,
       [](const std::vector<TTick>& t) {
         // Loudness is 63 minus the level. For a carrier level of 5, full is 58, parameter 32
         // gives (32 * 58) >> 6 = 29, and the register gets 63 - 29 = 34; 64 would be full
         // loudness.
         const int32_t full = 63 - (TwoOpBytes[3] & 63);
         EXPECT_EQ(t[Speed].CarrierLoudness, (32 * full) >> 6);
         EXPECT_EQ(t[Speed].CarrierLevel, 63 - ((32 * full) >> 6));
       }},
      {"without effect 258 the carrier keeps the instrument's level",
       {{1, 49, 1, 0, 0}},
       none,
       [](const std::vector<TTick>& t) {
         // The counterpart to the case above: the same note on the same row, but with no command
         // before it.
         EXPECT_EQ(t[Speed].CarrierLoudness, 63 - (TwoOpBytes[3] & 63));
         EXPECT_EQ(t[Speed].CarrierLevel, TwoOpBytes[3] & 63);
       }},
      {"a glide into a pitch the chip cannot take lets the keyed voice go",
       {{0, 13, 1, 0, 0}},  // C-1: 192 sixteenths, the lowest the chip takes
       [](TEngineInstrument& in) {
         // The target lies 16 sixteenths, one semitone, below the note, and a speed of 16 covers
         // that in a single step.
         LDSValue(in, TOPL3LDS::Glide) = -16;
         LDSValue(in, TOPL3LDS::GlideSpeed) = 16;
       },
       [](const std::vector<TTick>& t) {
         // The first tick already glides from 192 to 176 with the key still down; the release
         // shows on the next tick.
         EXPECT_EQ(t[0].FinePitch, 176);
         EXPECT_TRUE(t[0].Keyed);
         EXPECT_FALSE(t[1].Keyed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Four rows of three ticks give 12 entries, so a check may index t only up to 11.
    c.Check(Play(c.Cells, c.SetUp, 4 * Speed));
  }
}

// Calls the row command directly on a hand-filled channel, without pattern or playback. Both calls
// see the same cells, so the song option alone decides the result.
TEST(EngineTrackOPL3Sixteenth, NothingWithoutTheSongOption) {
  TEngineTrack song;
  song.SetTrackChannels(1);
  TEngineChannel& channel = *song.TrackChannels[0];
  // The command belongs to the row's first tick, so this is set before either call.
  song.FirstTick = true;
  channel.CurrentEffectCell = 256;
  channel.CurrentParameterCell = 0xF8;
  song.ProcessOPL3FineRowCommand(channel);
  // With the option off the command must leave nothing behind that a later note could pick up.
  EXPECT_EQ(channel.FM.Fine.PendingFineTune, 0);
  song.PitchInSixteenths = true;
  song.ProcessOPL3FineRowCommand(channel);
  EXPECT_EQ(channel.FM.Fine.PendingFineTune, -8);
}

}  // namespace

}  // namespace engineTrackOPL3SixteenthTestUnit
