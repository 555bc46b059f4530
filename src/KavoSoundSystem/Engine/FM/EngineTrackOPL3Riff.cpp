// OPL3 riffs: short sub-patterns of up to 64 rows in the song's riff list. A track runs up to
// two at once, the riff of its instrument (started by every row that names the instrument) and a
// track riff (effect 253). A riff row strikes a note transposed by the note that started the riff,
// slides the pitch, glides towards a note, slides or sets the volume, jumps or changes the riff's
// speed. Riffs play only on songs with a chip whose play behaviour lets riffs run.

#include <algorithm>

#include "Engine/Playback/EngineTrack.h"

namespace {

constexpr int32_t RiffRows = 64;
constexpr int32_t RiffKeyOff = 255;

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
};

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
  OPL3RiffPlaceStart(channel, channel.InstrumentRiff, riff, false, false);
}

void TEngineTrack::OPL3ChannelRiffStart(TEngineChannel& channel, int32_t riff, bool transpose) {
  OPL3RiffPlaceStart(channel, channel.TrackRiff, riff, true, transpose);
  // On a row with a note, the riff's first note and the row's are one: the riff's takes the place
  // of the row's when the row transposes the riff (its note was only the transposition), and gives
  // way to it beside an untransposed riff. Left waiting, it sounded a tick late, after the row's.
  TEngineOPL3RiffPlayer& player = channel.TrackRiff;
  const int32_t first = player.NoteToPlay, own = channel.CurrentNoteCell;
  if (first == 0 || !FirstTick || own < 1 || own > 120) return;
  player.NoteToPlay = 0;
  if (!transpose) return;
  channel.CurrentNoteCell = static_cast<uint8_t>(first);
  if (first <= 120) NewNote(channel, first, false, true);
}

void TEngineTrack::OPL3RiffPlaceStart(TEngineChannel& channel, TEngineOPL3RiffPlayer& player, int32_t riff,
                                      bool isTrackRiff, bool transpose) {
  StopRiffEffects(player);
  player.NoteToPlay = 0;
  const bool known = riff >= 1 && riff <= static_cast<int32_t>(OPL3Riffs.size());
  if (!known || (!isTrackRiff && OPL3Riffs[static_cast<size_t>(riff - 1)].Speed() == 0)) {
    player.Riff = 0;
    player.Countdown = 0;
    return;
  }
  player.Riff = riff;
  player.Row = 0;
  player.LineIndex = 0;
  player.Reserved = 0;
  player.Speed = isTrackRiff ? Speed : OPL3Riffs[static_cast<size_t>(riff - 1)].Speed();
  player.Countdown = 1;
  player.TransposeNote = 12;
  player.TransposeOctave = 3;
  const int32_t note = channel.CurrentNoteCell;
  if ((!isTrackRiff || transpose) && note >= 13 && note <= 120) {
    player.TransposeNote = (note - 13) % 12 + 1;
    player.TransposeOctave = (note - 13) / 12;
  }
  OPL3RiffTick(channel, player, isTrackRiff, true);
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

  const TEngineOPL3RiffLines& lines = OPL3Riffs[static_cast<size_t>(player.Riff - 1)].Lines;
  const int32_t lineCount = static_cast<int32_t>(lines.size());
  if (player.LineIndex >= 0 && player.LineIndex < lineCount &&
      lines[static_cast<size_t>(player.LineIndex)].Row() == played) {
    const TEngineOPL3RiffLine& line = lines[static_cast<size_t>(player.LineIndex)];
    // A track riff plays only the first column.
    const int32_t columns = std::min<int32_t>(line.ColumnCount(), isTrackRiff ? 1 : static_cast<int32_t>(line.Columns.size()));
    for (int32_t c = 0; c < columns; ++c) {
      const TEngineOPL3RiffColumn& column = line.Columns[static_cast<size_t>(c)];
      const int32_t command = column.Command();
      const int32_t parameter = column.Parameter();
      if (column.Note() == 15 && command != ercGlide) {
        player.NoteToPlay = RiffKeyOff;
      } else if (column.Note() >= 1 && column.Note() <= 12) {
        const int32_t octave = std::min<int32_t>(column.Octave(), 7);
        const int32_t note = command == ercUntransposed
                                 ? OPL3RiffEngineNote(12, 3, column.Note(), octave)
                                 : OPL3RiffEngineNote(player.TransposeNote, player.TransposeOctave, column.Note(), octave);
        if (command == ercGlide)
          player.ToneTarget = note;
        else
          player.NoteToPlay = note;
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
          if (parameter != 0) player.ToneSpeed = parameter;
          OPL3RiffToneSlideDirection(channel, player);
          break;
        case ercVolumeSlide:
          player.VolumeSlide = parameter < 50 ? parameter : 50 - parameter;
          player.VolumeSlideOn = player.VolumeSlide != 0;
          break;
        case ercVolume:
          OPL3RiffSetVolume(channel, parameter);
          if (first) channel.RiffRowVolume = channel.Volume / 4;
          break;
        case ercSpeed:
          player.Speed = parameter;
          player.Countdown = parameter;
          break;
        default:
          break;
      }
    }
    player.LineIndex = line.Last() ? lineCount : player.LineIndex + 1;
  }

  // A jump on the line of the next row takes the riff to the row it names instead.
  if (player.LineIndex >= 0 && player.LineIndex < lineCount) {
    const TEngineOPL3RiffLine& next = lines[static_cast<size_t>(player.LineIndex)];
    if (next.Row() == player.Row && next.ColumnCount() >= 1 && next.Columns[0].Command() == ercJump &&
        next.Columns[0].Parameter() < RiffRows) {
      const int32_t target = next.Columns[0].Parameter();
      player.Row = target;
      const auto found =
          std::find_if(lines.begin(), lines.end(), [&](const TEngineOPL3RiffLine& l) { return l.Row() >= target; });
      player.LineIndex = static_cast<int32_t>(found - lines.begin());
    }
  }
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
      OPL3RiffTick(channel, player, isTrackRiff, false);
      if (FirstTick || player.NoteToPlay == 0) continue;
      // The waiting note is struck between rows as if a cell without instrument held it.
      const uint8_t note = channel.CurrentNoteCell;
      const uint16_t instrument = channel.LastInstrumentNumber;
      channel.CurrentNoteCell = static_cast<uint8_t>(player.NoteToPlay);
      channel.LastInstrumentNumber = 0;
      NewNote(channel, player.NoteToPlay, false, true);
      ProcessOPL3Out(channel, true, true, false, false);
      channel.CurrentNoteCell = note;
      channel.LastInstrumentNumber = instrument;
      player.NoteToPlay = 0;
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
      const int32_t waiting =
          channel.TrackRiff.NoteToPlay != 0 ? channel.TrackRiff.NoteToPlay : channel.InstrumentRiff.NoteToPlay;
      if (waiting != 0) channel.CurrentNoteCell = static_cast<uint8_t>(waiting);
    }
    channel.TrackRiff.NoteToPlay = 0;
    channel.InstrumentRiff.NoteToPlay = 0;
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

void TEngineTrack::ProcessOPL3RiffEffects() {
  if (!OPL3RiffsRun()) return;
  for (auto& channel : TrackChannels)
    if (channel) ProcessOPL3RiffEffectsOfChannel(*channel);
  for (auto& channel : DrumChannels)
    if (channel) ProcessOPL3RiffEffectsOfChannel(*channel);
}
