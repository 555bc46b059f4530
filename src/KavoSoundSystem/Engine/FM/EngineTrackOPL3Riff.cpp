// OPL3 riffs: short sub-patterns of up to 64 rows in the song's riff list. A track runs up to
// two at once, the riff of its instrument (started by every row that names the instrument) and a
// track riff (effect 253). A riff row strikes a note transposed by the note that started the riff,
// slides the pitch, glides towards a note, slides or sets the volume, jumps or changes the riff's
// speed. Riffs play only on songs with a chip whose play behaviour lets riffs run.

#include <algorithm>

#include "Engine/Playback/EngineTrack.h"

namespace {

constexpr int32_t RiffRows = 64;
// Riffs started from riff lines, one inside the other, go no deeper than this: the line that
// would start one more starts nothing (a riff that starts itself would never finish its line).
constexpr int32_t RiffNestingLimit = 8;

enum TRiffCommand : uint8_t {
  ercNone = 0,
  ercSlideUp = 1,
  ercSlideDown = 2,
  ercGlide = 3,
  ercVolumeSlide = 4,
  ercVolume = 5,
  ercJump = 6,
  ercSpeed = 7,
  ercUntransposed = 8,
  ercRiff = 9,             // starts the track's riff of the parameter's number, as written
  ercTransposedRiff = 10,  // the same, transposed by the column's note, which it takes for that
  // Instrument riffs only, on the track's voice: the multiplier and the volume (0..63, 63 loudest)
  // of the column's operator (column 1 the carrier, 2 the modulator) and the voice's feedback.
  ercMultiplier = 11,
  ercOperatorVolume = 12,
  ercFeedback = 13,
  // The glide towards the last glide's note goes on, beside a volume slide; a parameter is the
  // speed of both.
  ercGlideVolumeSlide = 14,
};

// A command of a riff line that acts once the tick's note is struck.
void WaitForStrike(TEngineOPL3RiffPlayer& player, int32_t command, int32_t parameter, uint8_t column) {
  if (player.WaitingCommandCount >= static_cast<int32_t>(player.WaitingCommands.size())) return;
  player.WaitingCommands[static_cast<size_t>(player.WaitingCommandCount++)] = {
      static_cast<uint8_t>(command), static_cast<uint8_t>(parameter), column};
}

void StopRiffEffects(TEngineOPL3RiffPlayer& player) {
  player.SlideOn = false;
  player.VolumeSlideOn = false;
  player.ToneDirection = 0;
}

}  // namespace

int32_t OPL3RiffEngineNote(int32_t transposeNote, int32_t transposeOctave, int32_t note, int32_t octave) {
  if (transposeOctave != 3) octave = std::clamp(octave + transposeOctave - 3, 0, 7);
  if (transposeNote != 12) {
    const int32_t shifted = note + transposeNote - 12;
    if (shifted >= 1) {
      note = shifted;
    } else if (octave <= 0) {
      note = 1;
    } else {
      note += transposeNote;
      --octave;
    }
  }
  return note + octave * 12 + 12;
}

bool TEngineTrack::OPL3RiffsRun() const { return OPL3 && PlayBehaviour.GetChipRiffs() && !OPL3Riffs.empty(); }

void TEngineTrack::OPL3RiffStart(TEngineChannel& channel, int32_t instrument) {
  int32_t riff = 0;
  if (instrument >= 1 && instrument < TrackSlotCount && Instruments[static_cast<size_t>(instrument)])
    riff = Instruments[static_cast<size_t>(instrument)]->OPL3Riff;
  channel.InstrumentRiff.Instrument = instrument;
  OPL3RiffBegin(channel, channel.InstrumentRiff, riff, false, channel.CurrentNoteCell);
}

void TEngineTrack::OPL3ChannelRiffStart(TEngineChannel& channel, int32_t riff, bool transpose) {
  OPL3RiffPlaceStart(channel, channel.TrackRiff, riff, true, transpose);
  TEngineOPL3RiffPlayer& player = channel.TrackRiff;
  const int32_t first = player.NoteToPlay, instrument = player.InstrumentToPlay, own = channel.CurrentNoteCell;
  if ((first == 0 && instrument == 0) || !FirstTick) return;
  player.NoteToPlay = player.InstrumentToPlay = 0;
  if (own > 120) return;  // the row lets the voice go after the riff's first note
  if (own == 0) {
    // A row without a note: the riff's first note sounds on the row, as the row's own would.
    OPL3RiffStrike(channel, first, instrument);
    return;
  }
  // On a row with a note, the riff's first note and the row's are one: the riff's takes the place
  // of the row's when the row transposes the riff (its note was only the transposition), and gives
  // way to it beside an untransposed riff. Left waiting, it sounded a tick late, after the row's.
  if (!transpose || first > 120) return;
  // The row has struck its note: the riff's moves it, struck anew only for another instrument.
  const bool another = instrument != 0 && instrument != channel.LastInstrumentNumber;
  if (another) OPL3RiffStrike(channel, first, instrument);
  channel.CurrentNoteCell = static_cast<uint8_t>(first);
  if (!another) NewNote(channel, first, false, true);
}

void TEngineTrack::OPL3RiffPlaceStart(TEngineChannel& channel, TEngineOPL3RiffPlayer& player, int32_t riff,
                                      bool isTrackRiff, bool transpose) {
  OPL3RiffBegin(channel, player, riff, isTrackRiff, !isTrackRiff || transpose ? channel.CurrentNoteCell : 0);
}

void TEngineTrack::OPL3RiffBegin(TEngineChannel& channel, TEngineOPL3RiffPlayer& player, int32_t riff,
                                 bool isTrackRiff, int32_t transposeNote) {
  StopRiffEffects(player);
  player.NoteToPlay = 0;
  player.InstrumentToPlay = 0;
  const bool known = riff >= 1 && riff <= static_cast<int32_t>(OPL3Riffs.size());
  if (!known || (!isTrackRiff && OPL3Riffs[static_cast<size_t>(riff - 1)].Speed() == 0)) {
    player.Riff = 0;
    player.Countdown = 0;
    return;
  }
  ++player.Starts;
  player.Riff = riff;
  player.LinesRiff = 0;
  player.Row = 0;
  player.LineIndex = 0;
  player.Reserved = 0;
  player.Speed = isTrackRiff ? Speed : OPL3Riffs[static_cast<size_t>(riff - 1)].Speed();
  player.Countdown = 1;
  player.TransposeNote = 12;
  player.TransposeOctave = 3;
  if (transposeNote >= 13 && transposeNote <= 120) {
    player.TransposeNote = (transposeNote - 13) % 12 + 1;
    player.TransposeOctave = (transposeNote - 13) / 12;
  }
  ++OPL3RiffNesting;
  OPL3RiffTick(channel, player, isTrackRiff, true);
  --OPL3RiffNesting;
}

void TEngineTrack::OPL3RiffTick(TEngineChannel& channel, TEngineOPL3RiffPlayer& player, bool isTrackRiff,
                                bool first) {
  if (player.Riff < 1 || player.Riff > static_cast<int32_t>(OPL3Riffs.size())) return;
  if (player.Countdown <= 0) {
    StopRiffEffects(player);
    return;
  }
  if (--player.Countdown > 0) return;
  player.Countdown = player.Speed;
  const int32_t played = player.Row;
  if (++player.Row >= RiffRows) {
    player.Row = RiffRows;
    player.Countdown = 0;
  }
  StopRiffEffects(player);
  player.NoteToPlay = 0;
  player.InstrumentToPlay = 0;

  const int32_t source =
      player.LinesRiff >= 1 && player.LinesRiff <= static_cast<int32_t>(OPL3Riffs.size()) ? player.LinesRiff : player.Riff;
  const TEngineOPL3RiffLines& lines = OPL3Riffs[static_cast<size_t>(source - 1)].Lines;
  const int32_t lineCount = static_cast<int32_t>(lines.size());
  if (player.LineIndex >= 0 && player.LineIndex < lineCount &&
      lines[static_cast<size_t>(player.LineIndex)].Row() == played) {
    const int32_t index = player.LineIndex;
    const TEngineOPL3RiffLine& line = lines[static_cast<size_t>(index)];
    const int32_t starts = player.Starts;
    bool replaced = false;
    // A track riff plays only the first column.
    const int32_t columns = std::min<int32_t>(line.ColumnCount(), isTrackRiff ? 1 : static_cast<int32_t>(line.Columns.size()));
    for (int32_t c = 0; c < columns; ++c) {
      const TEngineOPL3RiffColumn& column = line.Columns[static_cast<size_t>(c)];
      const int32_t command = column.Command();
      const int32_t parameter = column.Parameter();
      int32_t instrument = column.Instrument;
      int32_t note = 0;
      if (column.Note() == 15 && command != ercGlide) {
        note = enNoteOff;
      } else if (column.Note() >= 1 && column.Note() <= 12) {
        const int32_t octave = std::min<int32_t>(column.Octave(), 7);
        note = command == ercUntransposed
                   ? OPL3RiffEngineNote(12, 3, column.Note(), octave)
                   : OPL3RiffEngineNote(player.TransposeNote, player.TransposeOctave, column.Note(), octave);
        if (command == ercGlide) {
          player.ToneTarget = note;
          note = 0;
        }
      }
      const bool nests = OPL3RiffNesting < RiffNestingLimit;
      // The column's instrument takes the place of the track's instrument riff with its own, as a
      // row naming it does: one without a riff stops it. A riff it starts is transposed by the
      // column's note, and its first line plays in the note's place, struck with the instrument.
      // On a line of an instrument riff, the instrument whose riff it is only strikes the note.
      const bool ownInstrument = !isTrackRiff && &player == &channel.InstrumentRiff && instrument == player.Instrument;
      if (instrument >= 1 && instrument < TrackSlotCount && nests && !ownInstrument &&
          Instruments[static_cast<size_t>(instrument)]) {
        const int32_t riff = Instruments[static_cast<size_t>(instrument)]->OPL3Riff;
        channel.InstrumentRiff.Instrument = instrument;
        OPL3RiffBegin(channel, channel.InstrumentRiff, riff, false, note <= 120 ? note : 0);
        if (channel.InstrumentRiff.Riff != 0) {
          if (note <= 120) note = 0;
          if (channel.InstrumentRiff.InstrumentToPlay == 0) channel.InstrumentRiff.InstrumentToPlay = instrument;
          instrument = 0;
        }
      }
      switch (command) {
        case ercSlideUp:
          player.Slide = parameter;
          player.SlideOn = true;
          break;
        case ercSlideDown:
          player.Slide = parameter + 256;
          player.SlideOn = true;
          break;
        case ercGlide:
        case ercGlideVolumeSlide:
          if (parameter != 0) player.ToneSpeed = parameter;
          OPL3RiffToneSlideDirection(channel, player);
          if (command == ercGlide) break;
          [[fallthrough]];
        case ercVolumeSlide:
          player.VolumeSlide = parameter < 50 ? parameter : 50 - parameter;
          player.VolumeSlideOn = player.VolumeSlide != 0;
          break;
        case ercVolume:
          // Beside an instrument, whose strike brings its own loudness, the volume waits for it.
          if (column.Instrument != 0) {
            WaitForStrike(player, command, parameter, column.Values[4]);
            break;
          }
          OPL3RiffSetVolume(channel, parameter);
          if (first) channel.RiffRowVolume = channel.Volume / 4;
          break;
        case ercSpeed:
          player.Speed = parameter;
          player.Countdown = parameter;
          break;
        case ercRiff:
        case ercTransposedRiff:
          // The track's riff is replaced by the one named; a riff that replaces the riff playing
          // this line takes its place at once. A "T" transposes it by the column's note; beside an
          // "R" the column's note sounds after the new riff's first, as a row's own note does. One
          // naming no riff (number 0) stops the track's riff, and the column's note sounds as it is.
          if (!nests) break;
          if (command == ercTransposedRiff) {
            OPL3RiffBegin(channel, channel.TrackRiff, parameter, true, note <= 120 ? note : 0);
            if (note <= 120 && channel.TrackRiff.Riff != 0) note = 0;
          } else {
            OPL3RiffBegin(channel, channel.TrackRiff, parameter, true, 0);
            if (channel.TrackRiff.Riff != 0 && (note != 0 || instrument != 0)) {
              channel.TrackRiff.NoteToPlay = note;
              channel.TrackRiff.InstrumentToPlay = instrument;
              note = 0;
            }
          }
          break;
        case ercMultiplier:
        case ercOperatorVolume:
        case ercFeedback:
          // They act once the line's note is struck: its instrument's layout would undo them.
          if (!isTrackRiff) WaitForStrike(player, command, parameter, column.Values[4]);
          break;
        default:
          break;
      }
      if (player.Starts != starts) {
        // The riff playing this line gave way to one its line started, which goes on from here
        // through the rest of this riff's lines (the tracker's player keeps its place in them)
        // until a jump takes it to its own; the rest of this line is not played.
        replaced = true;
        break;
      }
      if (note != 0) {
        player.NoteToPlay = note;
        player.InstrumentToPlay = instrument;
      } else if (instrument != 0 && command != ercRiff) {
        player.InstrumentToPlay = instrument;
      }
    }
    if (replaced) player.LinesRiff = source;
    player.LineIndex = line.Last() ? lineCount : index + 1;
  }

  // A jump on the line of the next row takes the riff to the row it names instead.
  if (player.Riff >= 1 && player.LineIndex >= 0 && player.LineIndex < lineCount) {
    const TEngineOPL3RiffLine& next = lines[static_cast<size_t>(player.LineIndex)];
    if (next.Row() == player.Row && next.ColumnCount() >= 1 && next.Columns[0].Command() == ercJump &&
        next.Columns[0].Parameter() < RiffRows) {
      // The jump goes to the row of the player's own riff.
      const int32_t target = next.Columns[0].Parameter();
      const TEngineOPL3RiffLines& own = OPL3Riffs[static_cast<size_t>(player.Riff - 1)].Lines;
      player.Row = target;
      player.LinesRiff = 0;
      const auto found =
          std::find_if(own.begin(), own.end(), [&](const TEngineOPL3RiffLine& l) { return l.Row() >= target; });
      player.LineIndex = static_cast<int32_t>(found - own.begin());
    }
  }
}

void TEngineTrack::OPL3RiffStrike(TEngineChannel& channel, int32_t note, int32_t instrument) {
  const uint8_t rowNote = channel.CurrentNoteCell;
  const uint16_t rowInstrument = channel.LastInstrumentNumber;
  channel.CurrentNoteCell = static_cast<uint8_t>(note);
  channel.LastInstrumentNumber = static_cast<uint16_t>(instrument);
  if (instrument >= 1 && instrument < TrackSlotCount && Instruments[static_cast<size_t>(instrument)])
    NeuesInstrument(channel, instrument, false, true, true);
  if (note != 0) NewNote(channel, note, false, true);
  ProcessOPL3Out(channel, true, true, false, false);
  channel.CurrentNoteCell = rowNote;
  channel.LastInstrumentNumber = rowInstrument;
}

void TEngineTrack::OPL3RiffToneSlideDirection(TEngineChannel& channel, TEngineOPL3RiffPlayer& player) {
  if (player.ToneSpeed == 0) {
    player.ToneDirection = 0;
    return;
  }
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t target = fm.TonePortamentoTarget;
  const int32_t direction = fm.TonePortamentoDirection;
  fm.TonePortamentoTarget = player.ToneTarget;
  OPL3SetPortamentoDirection(channel);
  player.ToneDirection = fm.TonePortamentoDirection;
  fm.TonePortamentoTarget = target;
  fm.TonePortamentoDirection = direction;
}

void TEngineTrack::OPL3RiffSetVolume(TEngineChannel& channel, int32_t volume) {
  volume = std::clamp(volume, 0, 64);
  channel.Volume = volume * 4;
  channel.NoteStartRamp = true;
  SetOPL3ModulatorFromVolume(channel, volume);
}

void TEngineTrack::ProcessOPL3RiffTick() {
  if (!OPL3RiffsRun()) return;
  auto visit = [&](TEngineChannel& channel) {
    if (FirstTick) channel.RiffRowVolume = -1;
    for (const bool isTrackRiff : {false, true}) {
      TEngineOPL3RiffPlayer& player = isTrackRiff ? channel.TrackRiff : channel.InstrumentRiff;
      if (player.Riff <= 0) continue;
      // A track riff that a line of the instrument riff started on this tick counts this tick as
      // well, as the tracker's player counts it: its second line comes a tick early.
      ++OPL3RiffNesting;
      OPL3RiffTick(channel, player, isTrackRiff, false);
      --OPL3RiffNesting;
      if (FirstTick || (player.NoteToPlay == 0 && player.InstrumentToPlay == 0)) continue;
      // The waiting note is struck between rows as if a cell holding it (and its instrument) did.
      const int32_t note = player.NoteToPlay, instrument = player.InstrumentToPlay;
      player.NoteToPlay = player.InstrumentToPlay = 0;
      OPL3RiffStrike(channel, note, instrument);
    }
  };
  for (auto& channel : TrackChannels)
    if (channel) visit(*channel);
  for (auto& channel : DrumChannels)
    if (channel) visit(*channel);
}

void TEngineTrack::OPL3RiffRowStart() {
  if (!FirstTick || !OPL3RiffsRun()) return;
  for (auto& pointer : TrackChannels) {
    if (!pointer) continue;
    TEngineChannel& channel = *pointer;
    const int32_t instrument = channel.LastInstrumentNumber;
    const bool named = instrument >= 1 && instrument <= 511;
    if (named) OPL3RiffStart(channel, instrument);
    const bool instrumentHasRiff =
        named && Instruments[static_cast<size_t>(instrument)] && Instruments[static_cast<size_t>(instrument)]->OPL3Riff != 0;
    if (channel.CurrentNoteCell == 0 || instrumentHasRiff) {
      // The waiting note, with the instrument its riff line gave it when the row names none.
      TEngineOPL3RiffPlayer& waiting = channel.TrackRiff.NoteToPlay != 0       ? channel.TrackRiff
                                       : channel.InstrumentRiff.NoteToPlay != 0  ? channel.InstrumentRiff
                                       : channel.TrackRiff.InstrumentToPlay != 0 ? channel.TrackRiff
                                                                                 : channel.InstrumentRiff;
      if (waiting.NoteToPlay != 0) channel.CurrentNoteCell = static_cast<uint8_t>(waiting.NoteToPlay);
      // A line of the row's instrument riff that names another instrument strikes with that one.
      if ((!named || &waiting == &channel.InstrumentRiff) && waiting.InstrumentToPlay != 0)
        channel.LastInstrumentNumber = static_cast<uint16_t>(waiting.InstrumentToPlay);
    }
    channel.TrackRiff.NoteToPlay = channel.TrackRiff.InstrumentToPlay = 0;
    channel.InstrumentRiff.NoteToPlay = channel.InstrumentRiff.InstrumentToPlay = 0;
  }
}

void TEngineTrack::OPL3RiffRestoreRowVolume(TEngineChannel& channel) {
  if (channel.RiffRowVolume < 0) return;
  OPL3RiffSetVolume(channel, channel.RiffRowVolume);
  channel.RiffRowVolume = -1;
}

void TEngineTrack::ProcessOPL3RiffEffectsOfChannel(TEngineChannel& channel) {
  if (!OPL3RiffsRun()) return;
  for (TEngineOPL3RiffPlayer* player : {&channel.InstrumentRiff, &channel.TrackRiff}) {
    if (player->Riff <= 0) continue;
    if (player->SlideOn) OPL3FrequencySlide(channel, player->Slide, false, true, -1);
    if (player->VolumeSlideOn) OPL3RiffSetVolume(channel, channel.Volume / 4 - player->VolumeSlide);
    if (player->ToneDirection != 0) {
      TEngineChannelOPL3& fm = channel.FM;
      const int32_t target = fm.TonePortamentoTarget;
      const int32_t speed = fm.TonePortamentoSpeed;
      const int32_t direction = fm.TonePortamentoDirection;
      const bool running = fm.TonePortamentoRunning;
      fm.TonePortamentoTarget = player->ToneTarget;
      fm.TonePortamentoSpeed = player->ToneSpeed;
      fm.TonePortamentoDirection = player->ToneDirection;
      OPL3TonePortamento(channel, 0, true);
      fm.TonePortamentoTarget = target;
      fm.TonePortamentoSpeed = speed;
      fm.TonePortamentoDirection = direction;
      fm.TonePortamentoRunning = running;
    }
  }
}

void TEngineTrack::ProcessOPL3RiffWaitingCommands(TEngineChannel& channel) {
  for (TEngineOPL3RiffPlayer* player : {&channel.InstrumentRiff, &channel.TrackRiff}) {
    for (int32_t k = 0; k < player->WaitingCommandCount; ++k) {
      const auto [command, parameter, column] = player->WaitingCommands[static_cast<size_t>(k)];
      const bool modulator = column == 2;
      switch (command) {
        case ercVolume:
          OPL3RiffSetVolume(channel, parameter);
          break;
        case ercMultiplier:
          SetOPL3OperatorParameter(channel, modulator ? 1 : 17, parameter & 15);
          break;
        case ercOperatorVolume:
          if (modulator)
            SetOPL3ModulatorLevel(channel, 63 - (parameter & 63));
          else
            SetOPL3CarrierLevel(channel, 63 - (parameter & 63));
          break;
        case ercFeedback:
          SetOPL3OperatorParameter(channel, 8, parameter & 7);
          break;
        default:
          break;
      }
    }
    player->WaitingCommandCount = 0;
  }
}

void TEngineTrack::ProcessOPL3RiffEffects() {
  if (!OPL3RiffsRun()) return;
  for (auto& channel : TrackChannels)
    if (channel) ProcessOPL3RiffEffectsOfChannel(*channel);
  for (auto& channel : DrumChannels)
    if (channel) ProcessOPL3RiffEffectsOfChannel(*channel);
}
