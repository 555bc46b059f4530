// MIDI file export: songs built in memory are written and read back by an independent reader in
// the test (and by python3-mido where installed): track count and names, tempo meta events, note
// times and velocities, and a note-off for every note-on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "MIDIFileBytes.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveMIDITestUnit {

namespace {

using kavotest::ParseMIDIFile;
using kavotest::TParsedMIDIEvent;
using kavotest::TParsedMIDIFile;

struct TCellAt {
  int32_t Row, Channel;
  TEnginePatternNote Cell;
};

TEnginePatternNote Note(uint8_t note, uint8_t instrument, int32_t volume = -1, uint16_t effect = 0,
                        uint16_t parameter = 0) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  cell.Instrument = instrument;
  if (volume >= 0) cell.VolumeCommand = evcVolume, cell.Volume = uint8_t(volume);
  cell.Effect = effect;
  cell.EffectParameter = parameter;
  return cell;
}

std::unique_ptr<TEngineTrack> Song(TEngineTrackType type, const std::vector<TCellAt>& cells) {
  auto song = std::make_unique<TEngineTrack>();
  song->SetTrackChannels(4);
  song->TrackType = type;
  song->Patterns[0] = std::make_unique<TEnginePattern>(0, nullptr);
  song->Patterns[0]->Vergroessern(32, 4);
  song->PatternOrder.SetzePatternOrderWert(0, 0);
  song->AktualisiereTrackLaenge();
  song->InitialSpeed = 6;
  song->InitialBPM = 125;
  song->Name = "Tune";
  song->ChannelSettings[0].Name = "Lead";
  for (const TCellAt& at : cells) song->Patterns[0]->SetzeNote(at.Row, at.Channel, at.Cell);
  for (uint8_t i = 1; i <= 2; ++i) {
    song->Instruments[i] = std::make_unique<TEngineInstrument>(i);
    song->Instruments[i]->MIDIChannel = i;
    song->Instruments[i]->MIDIProgram = uint8_t(4 + i);
  }
  return song;
}

TParsedMIDIFile Export(TEngineTrack& song, std::vector<uint8_t>* bytesOut = nullptr) {
  TKavoStream stream;
  EXPECT_TRUE(song.SpeichereMIDI(stream, 96));
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), int32_t(bytes.size()));
  if (bytesOut) *bytesOut = bytes;
  return ParseMIDIFile(bytes);
}

// The events of one kind; a note-on of velocity 0 (what the default Note Off macro writes) is the
// note-off it stands for.
std::vector<TParsedMIDIEvent> Select(const std::vector<TParsedMIDIEvent>& events, uint8_t kind) {
  std::vector<TParsedMIDIEvent> out;
  for (const auto& e : events) {
    uint8_t k = e.Status & 0xF0;
    if (k == 0x90 && e.Data.size() > 1 && e.Data[1] == 0) k = 0x80;
    if (k == kind) out.push_back(e);
  }
  return out;
}

// Every note-on has a later note-off of the same key and channel on its track.
void ExpectBalanced(const TParsedMIDIFile& file) {
  for (size_t t = 0; t < file.TrackEvents.size(); ++t) {
    std::map<int, int> held;
    for (const auto& e : file.TrackEvents[t]) {
      const int key = (e.Status & 15) * 128 + (e.Data.empty() ? 0 : e.Data[0]);
      if ((e.Status & 0xF0) == 0x90 && e.Data[1] > 0) ++held[key];
      if ((e.Status & 0xF0) == 0x80 || ((e.Status & 0xF0) == 0x90 && e.Data[1] == 0)) {
        EXPECT_GT(held[key], 0) << "note-off without note-on, track " << t;
        --held[key];
      }
    }
    for (const auto& [key, count] : held) EXPECT_EQ(count, 0) << "note left on, track " << t << " key " << key;
  }
}

TEST(SpeichereMIDI, TracksTempoAndNotes) {
  auto song = Song(ettXM, {{0, 0, Note(49, 1, 32)}, {4, 1, Note(61, 2)}, {8, 0, Note(255, 0)},
                           {16, 2, Note(0, 0, -1, eeTempo, 150)}});
  const TParsedMIDIFile file = Export(*song);
  ASSERT_TRUE(file.Valid);
  EXPECT_TRUE(file.EveryTrackEnds);
  EXPECT_EQ(file.Format, 1);
  EXPECT_EQ(file.Tracks, 5);  // four channels, no drum channels, the automations
  EXPECT_EQ(file.Division, 96);
  ASSERT_EQ(file.TrackEvents.size(), 5u);

  std::vector<std::pair<uint32_t, uint32_t>> tempos;
  std::string title, lead, automations;
  for (const auto& e : file.TrackEvents[0]) {
    if (e.Status == 0xFF && e.Type == 0x51)
      tempos.push_back({e.Time, uint32_t(e.Data[0]) << 16 | e.Data[1] << 8 | e.Data[2]});
    if (e.Status == 0xFF && e.Type == 0x01) title.assign(e.Data.begin(), e.Data.end());
    if (e.Status == 0xFF && e.Type == 0x03) lead.assign(e.Data.begin(), e.Data.end());
  }
  for (const auto& e : file.TrackEvents[4])
    if (e.Status == 0xFF && e.Type == 0x03) automations.assign(e.Data.begin(), e.Data.end());
  EXPECT_EQ(title, "Tune");
  EXPECT_EQ(lead, "Lead");
  EXPECT_EQ(automations, "Automations");
  // 125 BPM is 480000 microseconds per quarter; the change to 150 BPM sits at row 16, 24 MIDI
  // ticks per row of speed 6 at 96 ticks per quarter.
  ASSERT_EQ(tempos.size(), 2u);
  EXPECT_EQ(tempos[0], std::make_pair(0u, 480000u));
  EXPECT_EQ(tempos[1], std::make_pair(16u * 24u, 400000u));

  const auto first = Select(file.TrackEvents[0], 0x90);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Time, 0u);
  EXPECT_EQ(first[0].Status, 0x90);  // instrument 1 plays on MIDI channel 1
  EXPECT_EQ(first[0].Data[0], 48);
  EXPECT_EQ(first[0].Data[1], 63);  // volume 32
  const auto off = Select(file.TrackEvents[0], 0x80);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].Time, 8u * 24u);
  const auto programs = Select(file.TrackEvents[0], 0xC0);
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].Data[0], 5);

  const auto second = Select(file.TrackEvents[1], 0x90);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Time, 4u * 24u);
  EXPECT_EQ(second[0].Status, 0x91);
  EXPECT_EQ(second[0].Data[1], 127);  // no volume: full velocity
  ExpectBalanced(file);
}

// A fade (any value of the range), a cut and an off each end the note before them on their row,
// also where the instrument's new-note action keeps notes sounding.
TEST(SpeichereMIDI, SpecialNotesEndTheNote) {
  for (const uint8_t special : {uint8_t(enNoteFade), uint8_t(200), uint8_t(enNoteCut), uint8_t(enNoteOff)}) {
    SCOPED_TRACE(int(special));
    auto song = Song(ettIT, {{0, 0, Note(49, 1)}, {8, 0, Note(special, 0)}});
    song->Instruments[1]->NewNoteAction = 1;  // continue
    const TParsedMIDIFile file = Export(*song);
    ASSERT_TRUE(file.Valid);
    const auto off = Select(file.TrackEvents[0], 0x80);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].Time, 8u * 24u);
  }
}

// SD2 in an S3M song starts the note two ticks (eight MIDI ticks) into its row; SD0 never.
TEST(SpeichereMIDI, NoteDelays) {
  auto song = Song(ettS3M, {{2, 0, Note(49, 1, -1, eeExtendedS3M, 0xD2)}, {4, 1, Note(49, 1, -1, eeExtendedS3M, 0xD0)}});
  const TParsedMIDIFile file = Export(*song);
  ASSERT_TRUE(file.Valid);
  const auto delayed = Select(file.TrackEvents[0], 0x90);
  ASSERT_EQ(delayed.size(), 1u);
  EXPECT_EQ(delayed[0].Time, 2u * 24u + 8u);
  EXPECT_TRUE(Select(file.TrackEvents[1], 0x90).empty());
  ExpectBalanced(file);
}

// Under a pattern delay a row's note strikes once, as the song plays it: a MOD's row of a note
// beside EE3 gave four note-ons, one for each repeat.
TEST(SpeichereMIDI, APatternDelayStrikesTheRowsNoteOnce) {
  for (const TEngineTrackType type : {ettMOD, ettS3M, ettIT}) {
    SCOPED_TRACE(int(type));
    auto song = Song(type, {{2, 0, Note(49, 1)}, {2, 1, Note(0, 0, -1, type == ettMOD ? eeExtendedMOD : eeExtendedS3M, 0xE3)}});
    song->SetPlayBehaviourFromFormat();
    const TParsedMIDIFile file = Export(*song);
    ASSERT_TRUE(file.Valid);
    const auto struck = Select(file.TrackEvents[0], 0x90);
    ASSERT_EQ(struck.size(), 1u);
    EXPECT_EQ(struck[0].Time, 2u * 24u);
    ExpectBalanced(file);
  }
}

// A song whose ticks outrun any export (rows of 65535 ticks: a chip song's layout) is written up to
// where the walk's budget of ticks ends, valid and with its notes, and the song says where.
TEST(SpeichereMIDI, AWalkBeyondItsBudgetIsCutAndSaid) {
  auto song = Song(ettQXT, {{0, 0, Note(49, 1)}});
  // Ten orders of the 32-row pattern: 320 rows, 21 million ticks; the budget ends 256 ticks into
  // the ninth order.
  for (uint16_t order = 1; order < 10; ++order) song->PatternOrder.SetzePatternOrderWert(order, 0);
  song->AktualisiereTrackLaenge();
  song->InitialSpeed = 65535;
  const TParsedMIDIFile file = Export(*song);
  ASSERT_TRUE(file.Valid);
  EXPECT_EQ(Select(file.TrackEvents[0], 0x90).size(), 9u);
  ExpectBalanced(file);
  EXPECT_EQ(song->WalkCut, "the song's walk stopped at order 8, row 0 after 16,777,216 ticks");
  song->InitialSpeed = 6;
  Export(*song);
  EXPECT_EQ(song->WalkCut, "");
}

TEST(SpeichereMIDI, RunningStatusAndEmptySong) {
  auto song = Song(ettXM, {{0, 0, Note(49, 1)}, {1, 0, Note(51, 0)}});
  song->Instruments[1]->NewNoteAction = 1;  // continue: both notes held together
  std::vector<uint8_t> bytes;
  const TParsedMIDIFile file = Export(*song, &bytes);
  ASSERT_TRUE(file.Valid);
  EXPECT_EQ(Select(file.TrackEvents[0], 0x90).size(), 2u);
  // The second note-on's status byte is left out: delta 24 (0x18) then key 50 directly.
  const std::vector<uint8_t> pattern = {0x18, 50, 127};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()), bytes.end());
  ExpectBalanced(file);

  TEngineTrack empty;
  empty.SetTrackChannels(2);
  const TParsedMIDIFile none = Export(empty);
  ASSERT_TRUE(none.Valid);
  EXPECT_EQ(none.Tracks, 3);
  EXPECT_TRUE(none.EveryTrackEnds);
}

// The song's MIDI macros: Note On and Note Off replace the plain messages ("c" the channel, "n" the
// key, "v" the velocity), effect 26 runs a fixed macro for 0x80..0xFF (a system-exclusive message
// here) and the first parametered macro below ("z" the parameter), the Program macro replaces the
// program change ("p" the program).
TEST(SpeichereMIDI, MIDIMacros) {
  auto song = Song(ettIT, {{0, 0, Note(49, 1, 32)}, {2, 0, Note(0, 0, -1, eeMIDIMacro, 0x80)},
                           {3, 0, Note(0, 0, -1, eeMIDIMacro, 0x30)}, {4, 0, Note(255, 0)}});
  SetMIDIString(song->MIDIConfig.Global[3], "9c n 7F");
  SetMIDIString(song->MIDIConfig.Global[4], "8c n v");
  SetMIDIString(song->MIDIConfig.Global[8], "Cc p");
  SetMIDIString(song->MIDIConfig.Zxx[0], "F0 7D 01 F7");
  SetMIDIString(song->MIDIConfig.SFx[0], "Bc 4A z");
  const TParsedMIDIFile file = Export(*song);
  ASSERT_TRUE(file.Valid);
  ASSERT_GE(file.TrackEvents.size(), 1u);
  const auto& events = file.TrackEvents[0];
  const auto on = Select(events, 0x90);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].Status, 0x90);
  EXPECT_EQ(on[0].Data, (std::vector<uint8_t>{48, 0x7F}));  // the macro's velocity, not the volume's 63
  const auto off = Select(events, 0x80);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].Time, 4u * 24u);
  EXPECT_EQ(off[0].Data, (std::vector<uint8_t>{48, 63}));  // "v": the velocity the note was held with
  const auto programs = Select(events, 0xC0);
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].Data, (std::vector<uint8_t>{5}));
  std::vector<TParsedMIDIEvent> sysex;
  for (const auto& e : events)
    if (e.Status == 0xF0) sysex.push_back(e);
  ASSERT_EQ(sysex.size(), 1u);
  EXPECT_EQ(sysex[0].Time, 2u * 24u);
  EXPECT_EQ(sysex[0].Data, (std::vector<uint8_t>{0x7D, 0x01, 0xF7}));
  const auto controllers = Select(events, 0xB0);
  ASSERT_EQ(controllers.size(), 1u);
  EXPECT_EQ(controllers[0].Time, 3u * 24u);
  EXPECT_EQ(controllers[0].Data, (std::vector<uint8_t>{0x4A, 0x30}));
  ExpectBalanced(file);
}

// The exported file read by python3-mido: tracks, tempos and note counts.
TEST(SpeichereMIDI, ReadByMido) {
  KAVO_REQUIRE_PROGRAM("python3");
  // The Debian module lives beside the system interpreter, which a user's own python3 may hide.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  KAVO_REQUIRE(kavotest::RunCommand(python + " -c 'import mido'") == 0,
               "python3-mido is not installed (scripts/setup)");
  auto song = Song(ettXM, {{0, 0, Note(49, 1, 32)}, {4, 1, Note(61, 2)}, {16, 2, Note(0, 0, -1, eeTempo, 150)}});
  std::vector<uint8_t> bytes;
  Export(*song, &bytes);
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "song.mid", bytes);
  std::string output;
  const std::string script =
      "import mido,sys\n"
      "m=mido.MidiFile(sys.argv[1])\n"
      "print(m.type,len(m.tracks),m.ticks_per_beat)\n"
      "print(' '.join(str(x.tempo) for t in m.tracks for x in t if x.type=='set_tempo'))\n"
      "print(sum(1 for t in m.tracks for x in t if x.type=='note_on' and x.velocity>0),"
      "sum(1 for t in m.tracks for x in t if x.type=='note_off' or (x.type=='note_on' and x.velocity==0)))\n";
  kavotest::WriteFileBytes(dir / "read.py", std::vector<uint8_t>(script.begin(), script.end()));
  ASSERT_EQ(kavotest::RunCommand(python + " " + (dir / "read.py").string() + " " + (dir / "song.mid").string(), &output), 0);
  EXPECT_EQ(output, "1 5 96\n480000 400000\n2 2\n");
}

}  // namespace

}  // namespace saveMIDITestUnit
