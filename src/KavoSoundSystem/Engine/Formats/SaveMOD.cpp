// ProTracker MOD writer: the 31-sample form with a channel-count tag, or the tagless 15-sample
// form for a song read from that form, where it still holds the song and reads back as the song
// is. Header values are big-endian.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/MODRecords.h"

namespace {

// The channel-count tag of the 31-sample form for 1..32 channels.
std::string MODTag(int32_t channels) {
  if (channels <= 3) return "TDZ" + std::to_string(channels);
  if (channels == 4) return "M.K.";
  if (channels <= 9) return std::to_string(channels) + "CHN";
  return std::to_string(channels) + "CH";
}

// The header record for the 15- or 31-sample form, and the words of each sample it announces.
MODRecords::TMODFileHeader MODHeaderRecord(const TEngineTrack& song, bool fifteen, std::array<uint32_t, 32>& writtenWords) {
  const int32_t slots = fifteen ? 15 : 31;
  MODRecords::TMODFileHeader record;
  record.Title = song.Name;
  record.Samples.resize(size_t(slots));
  record.SongLength = uint8_t(std::min(song.TrackLength, 127));
  record.Restart = uint8_t(song.RestartPosition);
  for (int32_t i = 0; i < std::min(song.TrackLength, 128); ++i)
    record.Orders[size_t(i)] = uint8_t(song.PatternOrder.HolePatternOrderWert(uint16_t(i)));
  writtenWords.fill(0);
  for (int32_t s = 1; s <= std::min(slots, std::min(song.SampleCount, 32)); ++s) {
    const TEngineSample* sample = song.Samples[size_t(s)].get();
    if (!sample) continue;
    MODRecords::TMODSampleHeader& h = record.Samples[size_t(s - 1)];
    h.Name = sample->Name;
    const uint32_t bytes = std::min<uint32_t>(sample->Length, fifteen ? 128000 : 131070);
    writtenWords[size_t(s)] = bytes / 2;
    h.LengthWords = uint16_t(bytes / 2);
    h.FineTune = uint8_t(sample->Transpose < 0 ? 8 : EngineFunctions::XM2MODFinetune(sample->FineTune) & 15);
    h.Volume = uint8_t(sample->Volume / 4);
    if (sample->Loop) {
      const uint32_t start = std::min<uint32_t>(sample->LoopStart, 128000);
      const uint32_t length = sample->LoopEnd > start ? std::min<uint32_t>(sample->LoopEnd - start, 128000) : 0;
      h.LoopStartWords = uint16_t(start / 2);
      h.LoopLengthWords = uint16_t(length / 2);
    }
  }
  // In the Soundtrackers' form a sample without a loop (and an empty slot) has a loop of one word,
  // as in every file of theirs (a loop of none is no layout of theirs).
  for (MODRecords::TMODSampleHeader& h : record.Samples)
    if (fifteen && h.LoopLengthWords == 0) h.LoopLengthWords = 1;
  if (!fifteen) record.Tag = MODTag(std::clamp(song.TrackChannelsCount, 1, 32));
  return record;
}

// The 15-sample form in Ultimate Soundtracker's own terms (1xy arpeggio, 2xy bends, the tempo byte),
// when the song holds nothing else; false leaves record and cells alone.
bool MODUltimateSoundtrackerForm(const TEngineTrack& song, int32_t tempo, MODRecords::TMODFileHeader& record,
                                 std::vector<uint8_t>& cells) {
  const int32_t tempoByte = MODRecords::UltimateSoundtrackerTempoByte(tempo);
  if (tempoByte < 0 || song.RestartPosition != 0) return false;
  // Its player starts a looped sample at the loop start: the bytes before one would never sound.
  for (const MODRecords::TMODSampleHeader& sample : record.Samples)
    if (sample.LoopLengthWords > 1 && sample.LoopStartWords != 0) return false;
  std::vector<uint8_t> converted = cells;
  for (size_t at = 0; at + 3 < converted.size(); at += 4) {
    uint8_t& command = converted[at + 2];
    uint8_t& parameter = converted[at + 3];
    const uint8_t kind = command & 0x0F, instrument = command & 0xF0;
    if (kind == 0 && parameter != 0)
      command = instrument | 1;
    else if (kind == 1 && parameter >= 1 && parameter <= 15)
      command = instrument | 2;  // 20y bends up
    else if (kind == 2 && parameter >= 1 && parameter <= 15)
      parameter = uint8_t(parameter << 4);  // 2x0 bends down
    else if (kind != 0)
      return false;
  }
  cells = std::move(converted);
  record.Restart = uint8_t(tempoByte);
  return true;
}

// The tracker whose rules make the 15-sample form read back as the song is (the reader plays the
// form by the Soundtracker it finds), None when neither does. A file that looks like Ultimate
// Soundtracker's is written in its terms or not at all; the later trackers send every pattern break
// to row 0.
MODRecords::TMODSoundtracker MODFifteenSampleForm(const TEngineTrack& song, int32_t tempo,
                                                  MODRecords::TMODFileHeader& record, std::vector<uint8_t>& cells) {
  using namespace MODRecords;
  // The Soundtrackers had no finetune, and their files' readers take one for another format's.
  for (const TMODSampleHeader& sample : record.Samples)
    if (sample.FineTune != 0) return TMODSoundtracker::None;
  // A note beyond their three octaves makes the file none of theirs.
  for (size_t at = 0; at + 3 < cells.size(); at += 4)
    if (const uint32_t period = uint32_t(cells[at] & 0x0F) << 8 | cells[at + 1];
        period != 0 && (period < SoundtrackerLowestPeriod || period > SoundtrackerHighestPeriod))
      return TMODSoundtracker::None;
  const bool ultimateSamples = UltimateSoundtrackerSamples(record);
  const bool ultimateCells = UltimateSoundtrackerCells(cells);
  if (ultimateSamples && (ultimateCells || song.MODSoundtracker == uint8_t(TMODSoundtracker::Ultimate)) &&
      MODUltimateSoundtrackerForm(song, tempo, record, cells))
    return TMODSoundtracker::Ultimate;
  if (ultimateSamples && ultimateCells) return TMODSoundtracker::None;
  // Nor does a tempo (their F is a speed at every value), and the players of 15-sample files skip a
  // pattern loop or delay (E6x, EEx), which they had not: the song would play at another length.
  for (size_t at = 0; at + 3 < cells.size(); at += 4) {
    const uint8_t command = cells[at + 2] & 0x0F, parameter = cells[at + 3];
    const uint8_t extended = parameter >> 4;
    if ((command == 0xD && parameter != 0) || (command == 0xF && parameter >= 0x20) ||
        (command == 0xE && (extended == 0x6 || extended == 0xE)))
      return TMODSoundtracker::None;
  }
  return TMODSoundtracker::Later;
}

}  // namespace

bool TEngineTrack::SpeichereMOD(TKavoStream& stream) {
  // The type change sets the tempo back to 125, the one the MOD form holds; Ultimate
  // Soundtracker's form holds its own.
  const int32_t tempo = InitialBPM;
  ChangeType(ettMOD);
  AktualisiereAnzahlVariablen();
  stream.Clear();

  const int32_t samples = std::min(SampleCount, 32);
  const int32_t channels = std::clamp(TrackChannelsCount, 1, 32);
  // Only patterns the order list names are written: the reader takes the pattern count from the
  // orders, and a file with unnamed patterns behind them would not load again.
  int32_t highest = 0;
  for (int32_t i = 0; i < std::min(TrackLength, 128); ++i) {
    const uint8_t entry = uint8_t(PatternOrder.HolePatternOrderWert(uint16_t(i)));
    if (entry < 128) highest = std::max<int32_t>(highest, entry);
  }
  const int32_t patterns = highest + 1;
  const size_t patternBytes = size_t(channels) * 256;

  std::vector<uint8_t> cells(size_t(patterns) * patternBytes, 0);
  for (int32_t p = 0; p < patterns; ++p) {
    const TEnginePattern* pattern = p < TrackSongPatterns ? Patterns[size_t(p)].get() : nullptr;
    for (int32_t r = 0; pattern && r < std::min(pattern->Rows, 64); ++r) {
      for (int32_t c = 0; c < std::min(pattern->Channels, channels); ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        KonvertiereMODEffektFuersSpeichern(cell, false);
        // MOD has no special note: the conversion has put its cut into the effect or the volume
        // where they were free; a fade, a cut or an off is no note here, never a period.
        const int32_t note = cell.Note <= enLastNote ? cell.Note : 0;
        int32_t period = 0;
        if (note != 0) period = ProTrackerPeriodTabelle[size_t(std::clamp(note - 37, 0, 71))];
        const uint8_t instrument = cell.Instrument;
        uint8_t* b = &cells[size_t(p) * patternBytes + size_t((r * channels + c) * 4)];
        b[0] = uint8_t((instrument & 0x10) | ((period >> 8) & 0x0F));
        b[1] = uint8_t(period & 0xFF);
        b[2] = uint8_t(((instrument << 4) & 0xF0) | (cell.Effect & 0x0F));
        b[3] = uint8_t(cell.EffectParameter & 0xFF);
      }
    }
  }

  // The tagged form is the one every player reads. The Soundtrackers' tagless form is kept for a
  // song that came from it, as long as it holds the song's samples: its players refuse a file
  // with a finetune or a longer sample, and the loaders of some guess it from the data alone.
  bool fifteen =
      samples < 16 && TrackChannelsCount == 4 && MODSoundtracker != uint8_t(MODRecords::TMODSoundtracker::None);
  std::array<uint32_t, 32> writtenWords{};
  MODRecords::TMODFileHeader record = MODHeaderRecord(*this, fifteen, writtenWords);
  const MODRecords::TMODSoundtracker form = fifteen && MODRecords::SoundtrackerSamples(record)
                                                ? MODFifteenSampleForm(*this, tempo, record, cells)
                                                : MODRecords::TMODSoundtracker::None;
  if (form == MODRecords::TMODSoundtracker::Ultimate) {
    MaximalBPM = std::max(MaximalBPM, tempo);
    InitialBPM = tempo;
  } else if (fifteen && form == MODRecords::TMODSoundtracker::None) {
    fifteen = false;
    record = MODHeaderRecord(*this, false, writtenWords);
  }
  const int32_t slots = fifteen ? 15 : 31;
  std::vector<uint8_t> header(fifteen ? MODRecords::TMODFileHeader::FifteenSize : MODRecords::TMODFileHeader::Size, 0);
  record.Encode(header);
  if (stream.Write(header.data(), int32_t(header.size())) != int32_t(header.size())) return false;
  for (int32_t p = 0; p < patterns; ++p)
    if (stream.Write(&cells[size_t(p) * patternBytes], int32_t(patternBytes)) != int32_t(patternBytes)) return false;

  for (int32_t s = 1; s <= std::min(slots, samples); ++s) {
    const TEngineSample* sample = Samples[size_t(s)].get();
    const uint32_t count = writtenWords[size_t(s)] * 2;
    if (!sample || count == 0 || !sample->Data()) continue;
    std::vector<uint8_t> data(count, 0);
    if (sample->Bits == 8 && sample->Channels == 1)
      std::memcpy(data.data(), sample->Data(), std::min<size_t>(count, sample->DataSize));
    if (stream.Write(data.data(), int32_t(count)) != int32_t(count)) return false;
  }
  return true;
}
