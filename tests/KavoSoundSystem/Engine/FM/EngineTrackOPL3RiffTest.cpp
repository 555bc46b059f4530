// OPL3 riffs: transposition by the start note, the glide towards a riff note, the rows a riff
// plays (jumps, last lines, speed changes, the end at row 63), the first-column rule of track
// riffs, volume slides, damaged riff settings, riffs started from riff lines and the instruments
// of riff columns, and riff notes reaching the chip in a played song.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "OPL3LoggedSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3RiffTestUnit {

using namespace opl3fixture;

namespace {

TEngineOPL3RiffColumn Column(uint8_t note, uint8_t octave, uint8_t command = 0, uint8_t parameter = 0) {
  TEngineOPL3RiffColumn column;
  column.Note() = note;
  column.Octave() = octave;
  column.Command() = command;
  column.Parameter() = parameter;
  return column;
}

TEngineOPL3RiffLine Line(uint8_t row, std::vector<TEngineOPL3RiffColumn> columns, bool last = false) {
  TEngineOPL3RiffLine line;
  line.Value1 = row;
  line.Flag = last;
  line.Value2 = static_cast<uint8_t>(columns.size());
  for (size_t i = 0; i < columns.size() && i < line.Columns.size(); ++i) line.Columns[i] = columns[i];
  return line;
}

// A line for riff row r whose note, untransposed, is engine note r + 13.
TEngineOPL3RiffLine RowLine(uint8_t r) { return Line(r, {Column(static_cast<uint8_t>(r % 12 + 1), r / 12)}); }

// A song with riffs allowed and one track channel whose instrument 1 is AdLib-tuned.
struct TRiffSong {
  TEngineTrack Song;
  TEngineChannel* Channel = nullptr;
  TRiffSong() {
    Song.SetTrackChannels(1);
    Song.PlayBehaviour.SetValue(pbfChipIsPlayed, true);
    Song.PlayBehaviour.SetValue(pbfChipRiffs, true);
    Song.InstrumentMode = true;
    TEngineInstrument& in = AddInstrument(Song, 1, TwoOpBytes);
    in.OPL3AdlibTuning = true;
    Channel = Song.TrackChannels[0].get();
    Channel->Instrument = &in;
  }
  TEngineOPL3Riff& AddRiff(uint8_t speed, TEngineOPL3RiffLines lines) {
    Song.OPL3Riffs.push_back({std::move(lines), speed});
    return Song.OPL3Riffs.back();
  }
  // The notes the player leaves waiting, one per tick from the start (0 when none).
  std::vector<int32_t> Notes(TEngineOPL3RiffPlayer& player, bool isTrackRiff, int32_t ticks) {
    std::vector<int32_t> notes{player.NoteToPlay};
    player.NoteToPlay = 0;
    for (int32_t i = 1; i < ticks; ++i) {
      Song.OPL3RiffTick(*Channel, player, isTrackRiff, false);
      notes.push_back(player.NoteToPlay);
      player.NoteToPlay = 0;
    }
    return notes;
  }
};

TEST(EngineTrackOPL3Riff, NotesAreTransposedByTheStartNote) {
  // The written B in octave 3 (engine note 60) is the reference: a riff started by note c plays
  // its notes c - 60 semitones away, within the riff's octaves 0..7.
  struct Case {
    int32_t Start;
    uint8_t Note, Octave;
    int32_t Played;
  };
  const Case cases[] = {
      {49, 12, 3, 49},   // C-4 starts a riff that begins with B in octave 3: the voice plays C-4
      {49, 1, 4, 50},    // a semitone above the reference, carried down an octave
      {60, 1, 0, 13},    // the reference note leaves the riff as written
      {60, 12, 3, 60},
      {61, 12, 3, 61},   // an octave and a semitone up
      {72, 5, 2, 53},    // B-5: an octave up
      {13, 1, 0, 13},    // below the riff's lowest octave the note stays at C in octave 0
      {120, 12, 7, 108}, // above its highest octave it stays in octave 7
      {0, 5, 2, 41},     // no start note: no transposition
      {121, 5, 2, 41},   // nor a note beyond 120
  };
  for (const Case& c : cases) {
    TRiffSong t;
    t.AddRiff(3, {Line(0, {Column(c.Note, c.Octave)})});
    t.Channel->CurrentNoteCell = static_cast<uint8_t>(c.Start);
    t.Song.Instruments[1]->OPL3Riff = 1;
    t.Song.OPL3RiffStart(*t.Channel, 1);
    EXPECT_EQ(t.Channel->InstrumentRiff.NoteToPlay, c.Played) << c.Start << " " << int(c.Note) << "/" << int(c.Octave);
  }
  // The "-" command plays its note as written; a track riff transposes only when asked to.
  TRiffSong t;
  t.AddRiff(3, {Line(0, {Column(12, 3, 8)})});
  t.AddRiff(3, {Line(0, {Column(12, 3)})});
  t.Channel->CurrentNoteCell = 49;
  t.Song.OPL3RiffPlaceStart(*t.Channel, t.Channel->InstrumentRiff, 1, false, false);
  EXPECT_EQ(t.Channel->InstrumentRiff.NoteToPlay, 60);
  t.Song.OPL3ChannelRiffStart(*t.Channel, 2, false);
  EXPECT_EQ(t.Channel->TrackRiff.NoteToPlay, 60);
  t.Song.OPL3ChannelRiffStart(*t.Channel, 2, true);
  EXPECT_EQ(t.Channel->TrackRiff.NoteToPlay, 49);
}

TEST(EngineTrackOPL3Riff, GlideReachesItsNoteAndLeavesTheTrackPortamentoAlone) {
  struct Case {
    const char* Name;
    int32_t From;
    uint8_t Note, Octave, Speed;
    int32_t Direction, Target;
  };
  const Case cases[] = {
      {"up within the block", 49, 4, 3, 16, 1, 52},
      {"down across a block", 61, 1, 3, 32, -1, 49},
      {"to the note it is on: no glide", 49, 1, 3, 16, 0, 49},
      {"speed 0 without an earlier speed: no glide", 49, 4, 3, 0, 0, 49},
  };
  for (const Case& c : cases) {
    TRiffSong t;
    TEngineChannel& channel = *t.Channel;
    channel.IsOPL3Voice = true;
    channel.OPL3Note = c.From;
    channel.FM.Word = channel.FM.OutputWord = t.Song.OPL3AdlibNoteWord(&channel, c.From);
    channel.FM.TonePortamentoTarget = 77;
    channel.FM.TonePortamentoSpeed = 5;
    channel.FM.TonePortamentoDirection = -1;
    t.AddRiff(1, {Line(0, {Column(c.Note, c.Octave, 3, c.Speed)})});
    t.Song.OPL3ChannelRiffStart(channel, 1, false);
    const TEngineOPL3RiffPlayer& player = channel.TrackRiff;
    EXPECT_EQ(player.ToneTarget, c.Note + c.Octave * 12 + 12) << c.Name;
    EXPECT_EQ(player.NoteToPlay, 0) << c.Name << ": a glide's note is not struck";
    EXPECT_EQ(player.ToneDirection, c.Direction) << c.Name;
    const int32_t target = t.Song.OPL3AdlibNoteWord(&channel, c.Target);
    int32_t previous = channel.FM.Word;
    for (int32_t tick = 0; tick < 64; ++tick) {
      t.Song.ProcessOPL3RiffEffectsOfChannel(channel);
      if (c.Direction > 0) {
        EXPECT_GE(channel.FM.Word, previous) << c.Name;
      } else if (c.Direction < 0) {
        EXPECT_LE(channel.FM.Word, previous) << c.Name;
      }
      previous = channel.FM.Word;
    }
    EXPECT_EQ(channel.FM.Word, target) << c.Name;
    EXPECT_EQ(channel.FM.TonePortamentoTarget, 77) << c.Name;
    EXPECT_EQ(channel.FM.TonePortamentoSpeed, 5) << c.Name;
    EXPECT_EQ(channel.FM.TonePortamentoDirection, -1) << c.Name;
  }
}

TEST(EngineTrackOPL3Riff, RowsAPlayerPlays) {
  TEngineOPL3RiffLines upTo8;
  for (uint8_t r = 0; r < 8; ++r) upTo8.push_back(RowLine(r));
  TEngineOPL3RiffLines jumpBack = upTo8;
  jumpBack.push_back(Line(8, {Column(0, 0, 6, 0)}));
  TEngineOPL3RiffLines lastAt1 = {RowLine(0), Line(1, {Column(2, 0)}, true), RowLine(2)};
  TEngineOPL3RiffLines farJump = {RowLine(0), Line(1, {Column(2, 0)}), Line(2, {Column(0, 0, 6, 70)}), RowLine(3)};
  TEngineOPL3RiffLines stopAt0 = {Line(0, {Column(1, 0, 7, 0)}), RowLine(1)};
  TEngineOPL3RiffLines slowDown = {Line(0, {Column(1, 0, 7, 2)}), RowLine(1), RowLine(2)};
  TEngineOPL3RiffLines offRows = {Line(200, {Column(1, 0)}), RowLine(1)};
  struct Case {
    const char* Name;
    uint8_t Speed;
    TEngineOPL3RiffLines Lines;
    std::vector<int32_t> Notes;  // one per tick
  };
  const Case cases[] = {
      {"a jump with parameter 0 on the line of row 8 loops rows 0..7", 1, jumpBack,
       {13, 14, 15, 16, 17, 18, 19, 20, 13, 14, 15, 16, 17, 18, 19, 20, 13, 14}},
      {"speed 2 plays a row every second tick", 2, upTo8, {13, 0, 14, 0, 15, 0, 16, 0}},
      {"a line marked last ends the lines", 1, lastAt1, {13, 14, 0, 0, 0, 0}},
      {"a jump to row 64 or beyond is no jump", 1, farJump, {13, 14, 0, 16, 0, 0}},
      {"speed 0 from the riff's own command stops it", 1, stopAt0, {13, 0, 0, 0, 0}},
      {"the speed command slows the riff", 1, slowDown, {13, 0, 14, 0, 15, 0}},
      {"a line whose row is beyond 63 stops the lines", 1, offRows, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TRiffSong t;
    t.AddRiff(c.Speed, c.Lines);
    t.Song.Instruments[1]->OPL3Riff = 1;
    t.Song.OPL3RiffStart(*t.Channel, 1);
    EXPECT_EQ(t.Notes(t.Channel->InstrumentRiff, false, static_cast<int32_t>(c.Notes.size())), c.Notes) << c.Name;
  }
  // A riff keeps counting its rows without lines and stops after row 63.
  TRiffSong t;
  t.Song.Speed = 1;
  t.AddRiff(1, lastAt1);
  t.Song.OPL3ChannelRiffStart(*t.Channel, 1, false);
  TEngineOPL3RiffPlayer& player = t.Channel->TrackRiff;
  for (int32_t tick = 1; tick < 63; ++tick) t.Song.OPL3RiffTick(*t.Channel, player, true, false);
  EXPECT_GT(player.Countdown, 0);
  t.Song.OPL3RiffTick(*t.Channel, player, true, false);
  EXPECT_EQ(player.Countdown, 0);
  EXPECT_EQ(player.Row, 64);
  for (int32_t tick = 0; tick < 5; ++tick) t.Song.OPL3RiffTick(*t.Channel, player, true, false);
  EXPECT_EQ(player.Row, 64);
}

TEST(EngineTrackOPL3Riff, StartsTheyRefuse) {
  TRiffSong t;
  t.AddRiff(0, {RowLine(0)});
  t.AddRiff(0, {Line(0, {Column(1, 0), Column(15, 0), Column(3, 0), Column(4, 0)})});
  t.Song.Speed = 5;
  // An instrument riff of speed 0 never starts; a track riff of speed 0 runs at the song's speed.
  t.Song.OPL3RiffPlaceStart(*t.Channel, t.Channel->InstrumentRiff, 1, false, false);
  EXPECT_EQ(t.Channel->InstrumentRiff.Riff, 0);
  t.Song.OPL3ChannelRiffStart(*t.Channel, 1, false);
  EXPECT_EQ(t.Channel->TrackRiff.Riff, 1);
  EXPECT_EQ(t.Channel->TrackRiff.Speed, 5);
  // A track riff whose lines use four columns plays only the first; an instrument riff plays
  // them all (here the key-off of the second column wins).
  t.Song.OPL3ChannelRiffStart(*t.Channel, 2, false);
  EXPECT_EQ(t.Channel->TrackRiff.NoteToPlay, 13);
  t.Song.OPL3Riffs[1].Setting = 1;
  t.Song.OPL3RiffPlaceStart(*t.Channel, t.Channel->InstrumentRiff, 2, false, false);
  EXPECT_EQ(t.Channel->InstrumentRiff.NoteToPlay, 16);  // the last column's note, after the key-off
  // Numbers outside the list stop the player.
  for (int32_t riff : {0, 3, -1, 65535}) {
    t.Song.OPL3ChannelRiffStart(*t.Channel, riff, false);
    EXPECT_EQ(t.Channel->TrackRiff.Riff, 0) << riff;
    EXPECT_EQ(t.Channel->TrackRiff.Countdown, 0) << riff;
    t.Song.OPL3RiffTick(*t.Channel, t.Channel->TrackRiff, true, false);
  }
  // A player whose riff has left the list does nothing.
  t.Song.OPL3ChannelRiffStart(*t.Channel, 2, false);
  t.Song.OPL3Riffs.resize(1);
  t.Channel->TrackRiff.Countdown = 1;
  t.Song.OPL3RiffTick(*t.Channel, t.Channel->TrackRiff, true, false);
  EXPECT_EQ(t.Channel->TrackRiff.Countdown, 1);
}

TEST(EngineTrackOPL3Riff, VolumeCommands) {
  struct Case {
    const char* Name;
    uint8_t Command, Parameter;
    int32_t Start;
    std::vector<int32_t> Volumes;  // 0..64, after each tick of riff effects
  };
  const Case cases[] = {
      {"A with 60 raises by 10 every tick up to 64", 4, 60, 20, {30, 40, 50, 60, 64, 64}},
      {"A with 20 lowers by 20 every tick down to 0", 4, 20, 50, {30, 10, 0, 0}},
      {"A with 50 does nothing", 4, 50, 33, {33, 33}},
      {"C sets the volume", 5, 12, 40, {12, 12}},
      {"C beyond 64 is 64", 5, 200, 40, {64, 64}},
  };
  for (const Case& c : cases) {
    TRiffSong t;
    t.Channel->Volume = c.Start * 4;
    t.AddRiff(1, {Line(0, {Column(0, 0, c.Command, c.Parameter)})});
    t.Song.OPL3ChannelRiffStart(*t.Channel, 1, false);
    std::vector<int32_t> volumes;
    for (size_t i = 0; i < c.Volumes.size(); ++i) {
      t.Song.ProcessOPL3RiffEffectsOfChannel(*t.Channel);
      volumes.push_back(t.Channel->Volume / 4);
    }
    EXPECT_EQ(volumes, c.Volumes) << c.Name;
  }
}

TEST(EngineTrackOPL3Riff, FirstRowVolumeOutlastsTheRowsInstrument) {
  // The riff's first row sets the volume before the row's instrument is applied; the instrument
  // would bring its own loudness, but the riff's is put back.
  for (const bool allowed : {true, false}) {
    TLoggedSong logged(1);
    TEngineTrack& song = *logged.Song;
    song.PlayBehaviour.SetValue(pbfChipRiffs, allowed);
    TEngineInstrument& in = AddInstrument(song, 1, TwoOpBytes);
    in.OPL3Riff = 1;
    song.OPL3Riffs.push_back({{Line(0, {Column(0, 0, 5, 20)})}, 3});
    song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));
    logged.Play(1);
    const TEngineChannel& channel = *song.TrackChannels[0];
    EXPECT_EQ(channel.Volume, allowed ? 20 * 4 : 64 * 4) << allowed;
    EXPECT_EQ(channel.RiffRowVolume, -1) << allowed;
  }
}

// A riff line may start a riff: "R" (command 9) as written, "N" (10) transposed by the column's
// note, which it takes for that. Either replaces the track's riff, also the one playing the line
// (which then ends there); riffs started from riff lines go eight deep at most. A column's
// instrument goes with its note, to be struck with it.
TEST(EngineTrackOPL3Riff, RiffsStartedFromRiffLines) {
  {
    SCOPED_TRACE("a riff that starts itself stops eight deep");
    TRiffSong t;
    t.AddRiff(3, {Line(0, {Column(1, 4, 9, 1)}), Line(1, {Column(3, 4)})});
    t.Song.OPL3ChannelRiffStart(*t.Channel, 1, false);
    const TEngineOPL3RiffPlayer& player = t.Channel->TrackRiff;
    EXPECT_EQ(player.Riff, 1);
    EXPECT_EQ(player.Starts, 8);
    EXPECT_EQ(player.Row, 1);  // the eighth played line 0 and goes on
    EXPECT_EQ(player.NoteToPlay, 61) << "the innermost line's note, struck after its start";
    EXPECT_EQ(t.Song.OPL3RiffNesting, 0);
  }
  {
    SCOPED_TRACE("N replaces the track riff, transposed by its note");
    TRiffSong t;
    t.AddRiff(3, {Line(0, {Column(1, 4, 10, 2)}), Line(1, {Column(5, 4)})});
    t.AddRiff(3, {Line(0, {Column(12, 3)}), Line(1, {Column(2, 3)})});
    t.Song.OPL3ChannelRiffStart(*t.Channel, 1, false);
    const TEngineOPL3RiffPlayer& player = t.Channel->TrackRiff;
    EXPECT_EQ(player.Riff, 2);
    // A track riff steps at the song's speed: riff 2's B-3 moved by C-5 (engine note 61), and a
    // speed later riff 1's next line, its E-4 moved alike (as the tracker's player reads on in the
    // lines of the riff it replaced), not riff 2's own D-3 (51).
    const int32_t speed = t.Song.Speed;
    const std::vector<int32_t> notes = t.Notes(t.Channel->TrackRiff, true, speed + 1);
    EXPECT_EQ(notes.front(), 61);
    EXPECT_EQ(notes.back(), 66);
    EXPECT_EQ(player.Riff, 2);
  }
  {
    SCOPED_TRACE("R from the instrument riff: the track riff runs beside it");
    TRiffSong t;
    t.AddRiff(2, {Line(0, {Column(5, 4, 9, 2)}), Line(1, {Column(8, 4)})});
    t.AddRiff(3, {Line(0, {Column(1, 2)})});
    t.Song.Instruments[1]->OPL3Riff = 1;
    t.Song.OPL3RiffStart(*t.Channel, 1);
    EXPECT_EQ(t.Channel->InstrumentRiff.Riff, 1);
    EXPECT_EQ(t.Channel->InstrumentRiff.Row, 1);
    EXPECT_EQ(t.Channel->InstrumentRiff.NoteToPlay, 0);
    EXPECT_EQ(t.Channel->TrackRiff.Riff, 2);
    EXPECT_EQ(t.Channel->TrackRiff.NoteToPlay, 65) << "the column's E-4 sounds after the riff's first note";
  }
  {
    SCOPED_TRACE("a column's instrument goes with its note");
    TRiffSong t;
    AddInstrument(t.Song, 2, TwoOpBytes);
    TEngineOPL3RiffColumn struck = Column(5, 4);
    struck.Instrument = 2;
    TEngineOPL3RiffColumn alone;
    alone.Instrument = 2;
    t.AddRiff(1, {Line(0, {struck}), Line(1, {alone}), Line(2, {Column(7, 4)})});
    t.Song.Speed = 1;  // a track riff steps a line a tick
    t.Song.OPL3ChannelRiffStart(*t.Channel, 1, false);
    const TEngineOPL3RiffPlayer& player = t.Channel->TrackRiff;
    EXPECT_EQ(player.NoteToPlay, 65);
    EXPECT_EQ(player.InstrumentToPlay, 2);
    t.Song.OPL3RiffTick(*t.Channel, t.Channel->TrackRiff, true, false);
    EXPECT_EQ(player.NoteToPlay, 0);
    EXPECT_EQ(player.InstrumentToPlay, 2) << "an instrument alone waits for the next note";
    t.Song.OPL3RiffTick(*t.Channel, t.Channel->TrackRiff, true, false);
    EXPECT_EQ(player.NoteToPlay, 67);
    EXPECT_EQ(player.InstrumentToPlay, 0);
  }
  {
    SCOPED_TRACE("a column's instrument without a riff stops the instrument riff, and strikes its note");
    TRiffSong t;
    AddInstrument(t.Song, 2, TwoOpBytes);
    TEngineOPL3RiffColumn struck = Column(5, 4);
    struck.Instrument = 2;
    t.AddRiff(1, {Line(0, {struck}), Line(1, {Column(7, 4)})});
    t.Song.Instruments[1]->OPL3Riff = 1;
    t.Song.OPL3RiffStart(*t.Channel, 1);
    const TEngineOPL3RiffPlayer& player = t.Channel->InstrumentRiff;
    EXPECT_EQ(player.Riff, 0);
    EXPECT_EQ(player.NoteToPlay, 65);
    EXPECT_EQ(player.InstrumentToPlay, 2);
  }
}

TEST(EngineTrackOPL3Riff, RiffNotesReachTheChip) {
  struct Case {
    const char* Name;
    int32_t SongSpeed;
    bool Allowed;
    std::vector<std::pair<int32_t, int32_t>> Words;  // tick, note whose word is written to 0xA0
  };
  const Case cases[] = {
      // Speed 1: every tick is a row tick, so the riff's notes go into the cells.
      {"the first riff note replaces the row's note; later ones fill empty rows", 1, true, {{0, 49}, {2, 50}}},
      // Speed 3: riff notes between rows are struck on their own tick.
      {"between rows the riff strikes its notes itself", 3, true, {{0, 49}, {2, 50}}},
      {"without the play-behaviour flag the row's note plays alone", 1, false, {{0, 61}}},
  };
  for (const Case& c : cases) {
    TLoggedSong logged(1);
    TEngineTrack& song = *logged.Song;
    song.InitialSpeed = c.SongSpeed;
    song.PlayBehaviour.SetValue(pbfChipRiffs, c.Allowed);
    TEngineInstrument& in = AddInstrument(song, 1, TwoOpBytes);
    in.OPL3AdlibTuning = true;
    in.OPL3Riff = 1;
    // Started by C-5 (engine note 61): every note an octave and a semitone above what is written.
    song.OPL3Riffs.push_back({{Line(0, {Column(12, 2)}), Line(1, {Column(1, 3)})}, 2});
    song.Patterns[0]->SetzeNote(0, 0, Note(61, 1));
    const std::vector<TWrite> writes = logged.Play(6);
    std::vector<std::pair<int32_t, int32_t>> words;
    for (const auto& [tick, word] : KeyedWords(writes, c.SongSpeed))
      for (int32_t note = 13; note <= 108; ++note)
        if (OPL3AdlibFrequencyWord(note, 0) == word) words.emplace_back(tick, note);
    EXPECT_EQ(words, c.Words) << c.Name;
  }
}

}  // namespace

}  // namespace engineTrackOPL3RiffTestUnit
