// Reality AdLib Tracker modules ("RAD by REALiTY!!"), versions 1 and 2. Version 1 is a nine-voice
// OPL2 format; version 2 adds four-operator and dual-voice instruments, instrument and pattern
// riffs, a BPM value and a description. Each version 2 channel becomes two tracks on a pair of
// OPL3 voices: the instrument's first operator pair plays on the second track (the pair's upper
// voice), its second pair or second voice on the first track (the lower voice).

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

constexpr int64_t RADMinimumSize = 84;
constexpr int32_t RADChannels = 9;
constexpr int32_t RADRows = 64;
constexpr int32_t RADVersion2Instruments = 127;
// The voices of a version 2 channel's two tracks, 2c and 2c + 1.
constexpr std::array<uint8_t, RADChannels> RADLowerVoice{0, 1, 2, 9, 10, 11, 6, 7, 8};
constexpr std::array<uint8_t, RADChannels> RADUpperVoice{3, 4, 5, 12, 13, 14, 15, 16, 17};
constexpr uint8_t RADEffectRiff = 27, RADEffectTransposedRiff = 29;
// The riff player's commands that start a riff (the track's, as written or transposed), and the
// operator commands of an instrument riff: an operator's multiplier and volume ("M", "V", acting on
// the operator of the line's column) and a voice's feedback ("U", whose parameter's tens name the
// voice).
constexpr uint8_t RiffCommandRiff = 9, RiffCommandTransposedRiff = 10;
constexpr uint8_t RiffCommandMultiplier = 11, RiffCommandOperatorVolume = 12, RiffCommandFeedback = 13;
// The tone slide continued with a volume slide ("5xx"), which the tracker's player runs in riffs
// as in patterns.
constexpr uint8_t RiffCommandToneVolumeSlide = 14;
// RAD effects in riff lines as the riff player's commands; 0 for the others. A riff started from
// a riff line keeps the effect's parameter (pattern x 10 + channel) until every riff is read.
constexpr std::array<uint8_t, 32> RADRiffCommands{0, 1, 2, 3, 0, RiffCommandToneVolumeSlide, 0, 0, 0, 0, 4, 0, 5, 6, 0, 7, 0, 0, 8, 0, 0, 0,
                                                  RiffCommandMultiplier, 0, 0, 0, 0, RiffCommandRiff, 0,
                                                  RiffCommandTransposedRiff, RiffCommandFeedback,
                                                  RiffCommandOperatorVolume};

uint8_t RiffCommand(uint8_t effect) { return effect < RADRiffCommands.size() ? RADRiffCommands[effect] : 0; }
bool StartsRiff(uint8_t command) { return command == RiffCommandRiff || command == RiffCommandTransposedRiff; }
bool OperatorCommand(uint8_t command) { return command >= RiffCommandMultiplier && command <= RiffCommandFeedback; }

// An operator command of an instrument riff as one track of a two-voice channel plays it: the
// upper track (Second false) the instrument's first voice, operator columns 1 and 2 (carrier and
// modulator) and feedback 0x; the lower track its second voice, columns 3 and 4, which become its
// own columns 1 and 2, and feedback 1x. The parameter of a feedback command becomes the feedback
// alone. A command for the other track's voice does nothing here.
void TakeOperatorCommand(TEngineOPL3RiffColumn& column, bool second) {
  bool ours;
  if (column.Command() == RiffCommandFeedback) {
    ours = column.Parameter() / 10 == (second ? 1 : 0);
    column.Parameter() = column.Parameter() % 10;
  } else {
    const int32_t rad = column.Values[4] > 0 ? (column.Values[4] - 1) & 3 : 0;  // the instrument's operator 0..3
    ours = (rad >= 2) == second;
    column.Values[4] = uint8_t(rad % 2 + 1);
  }
  if (!ours) column.Command() = column.Parameter() = 0;
}
uint16_t VolumeSlideNumber(uint8_t p) { return (p >= 1 && p <= 49) || (p >= 51 && p <= 99) ? p : 0; }

uint8_t RADNote(uint8_t n) {
  const int32_t key = n & 15;
  if (key == 15) return enNoteOff;
  if (key >= 1 && key <= 12) return uint8_t(std::min(key + 12 * ((n >> 4) & 7) + 12, 120));
  return 0;
}

struct TRADImport {
  TEngineTrack& Song;
  TAdlibReader File;
  bool Version2 = false;
  std::array<uint8_t, RADVersion2Instruments + 1> Algorithm{};
  std::array<std::array<int32_t, 10>, 10> RiffTable{};  // [pattern][channel]: riff number, 0 none
  std::array<uint8_t, RADChannels> LastInstrument{};
  size_t FirstRiff = 0;          // the song's riff list before the import's first riff
  std::vector<int32_t> Lowers;   // by riff number - 1: the copy the lower track plays, 0 not made
  std::vector<bool> LowerCopies;  // by riff number - 1: a copy made for the lower track

  // One riff block of the file; the riff's number in the song's list, 0 when it gives none. An
  // instrument byte names the instrument the column strikes with; a note whose bit 7 is set and
  // that names none takes the riff's last one.
  int32_t RadReadRiff(size_t position, size_t size, uint8_t speed) {
    if (size == 0 || position > File.Size() || size > File.Size() - position) return 0;
    TEngineOPL3Riff riff;
    riff.Setting = speed;
    const size_t end = position + size;
    size_t at = position;
    bool lastLine = false;
    uint8_t lastInstrument = 0;
    while (at < end && !lastLine) {
      const uint8_t lineByte = File.At(at++);
      TEngineOPL3RiffLine line;
      line.Value1 = lineByte & 0x7F;
      line.Flag = lastLine = (lineByte & 0x80) != 0;
      bool lastEvent = false;
      while (at < end && !lastEvent) {
        const uint8_t e = File.At(at++);
        lastEvent = (e & 0x80) != 0;
        TEngineOPL3RiffColumn column;
        column.Values[4] = e & 15;
        bool lastInstrumentNote = false;
        if ((e & 0x40) != 0 && at < end) {
          const uint8_t n = File.At(at++);
          column.Note() = n & 15;
          column.Octave() = (n >> 4) & 7;
          lastInstrumentNote = (n & 0x80) != 0;
        }
        if ((e & 0x20) != 0 && at < end) {
          const uint8_t instrument = File.At(at);
          if (instrument >= 1 && instrument <= RADVersion2Instruments) lastInstrument = column.Instrument = instrument;
        }
        if ((e & 0x20) != 0) ++at;
        if (column.Instrument == 0 && lastInstrumentNote) column.Instrument = lastInstrument;
        if ((e & 0x10) != 0 && at + 1 < end) {
          column.Command() = RiffCommand(File.At(at));
          column.Parameter() = File.At(at + 1);
          at += 2;
        } else if ((e & 0x10) != 0) {
          at = end;
        }
        if (line.Value2 < line.Columns.size()) line.Columns[line.Value2++] = column;
      }
      riff.Lines.push_back(line);
    }
    if (riff.Lines.empty()) return 0;
    Song.OPL3Riffs.push_back(std::move(riff));
    return int32_t(Song.OPL3Riffs.size());
  }

  // The riffs that riff lines start, by their number in the song's list. A start naming no riff
  // ("T00", or a riff the file lacks) stops the track's riff: number 0.
  void ResolveRiffStarts() {
    for (size_t r = FirstRiff; r < Song.OPL3Riffs.size(); ++r)
      for (TEngineOPL3RiffLine& line : Song.OPL3Riffs[r].Lines)
        for (TEngineOPL3RiffColumn& column : line.Columns) {
          if (!StartsRiff(column.Command())) continue;
          const int32_t pattern = column.Parameter() / 10, channel = column.Parameter() % 10;
          const int32_t riff = channel != 0 && pattern < 10 ? RiffTable[size_t(pattern)][size_t(channel)] : 0;
          column.Parameter() = uint8_t(riff >= 1 && riff <= 255 ? riff : 0);
        }
  }

  // The operator commands of every riff but the lower tracks' copies, as the upper track plays them.
  void TakeUpperOperatorCommands() {
    LowerCopies.resize(Song.OPL3Riffs.size(), false);
    for (size_t r = FirstRiff; r < Song.OPL3Riffs.size(); ++r) {
      if (LowerCopies[r]) continue;
      for (TEngineOPL3RiffLine& line : Song.OPL3Riffs[r].Lines)
        for (TEngineOPL3RiffColumn& column : line.Columns)
          if (OperatorCommand(column.Command())) TakeOperatorCommand(column, false);
    }
  }

  // The riff as the lower track of a channel plays it: an instrument of two voices gives its
  // second (the instrument's number + 127); one of a single voice lets the lower voice go; the
  // riffs it starts are theirs for the lower track too. A riff with neither is played as it is
  // (so is every riff once the list would pass the 255 a riff start can name).
  int32_t LowerRiff(int32_t riff) {
    if (riff < 1 || size_t(riff) > Song.OPL3Riffs.size() || size_t(riff) <= FirstRiff) return riff;
    Lowers.resize(Song.OPL3Riffs.size(), 0);
    if (Lowers[size_t(riff - 1)] != 0) return Lowers[size_t(riff - 1)];
    const auto special = [](const TEngineOPL3RiffLine& line) {
      return std::any_of(line.Columns.begin(), line.Columns.begin() + std::min<size_t>(line.Value2, line.Columns.size()),
                         [](const TEngineOPL3RiffColumn& c) {
                           return c.Instrument != 0 || StartsRiff(c.Command()) || OperatorCommand(c.Command());
                         });
    };
    const TEngineOPL3RiffLines& upper = Song.OPL3Riffs[size_t(riff - 1)].Lines;
    Lowers[size_t(riff - 1)] = riff;  // a riff that starts itself plays its own copy
    if (std::none_of(upper.begin(), upper.end(), special) || Song.OPL3Riffs.size() >= 255) return riff;
    TEngineOPL3Riff lower = Song.OPL3Riffs[size_t(riff - 1)];
    Song.OPL3Riffs.push_back(lower);
    const int32_t number = int32_t(Song.OPL3Riffs.size());
    Lowers.resize(Song.OPL3Riffs.size(), 0);
    Lowers[size_t(riff - 1)] = Lowers[size_t(number - 1)] = number;
    LowerCopies.resize(Song.OPL3Riffs.size(), false);
    LowerCopies[size_t(number - 1)] = true;
    for (size_t l = 0; l < lower.Lines.size(); ++l)
      for (size_t c = 0; c < lower.Lines[l].Columns.size(); ++c) {
        TEngineOPL3RiffColumn column = Song.OPL3Riffs[size_t(number - 1)].Lines[l].Columns[c];
        if (column.Instrument != 0) {
          if (Algorithm[column.Instrument] >= 2 && Algorithm[column.Instrument] <= 6) {
            column.Instrument = uint8_t(column.Instrument + RADVersion2Instruments);
          } else {
            column.Instrument = 0;
            if (column.Note() != 0) column.Note() = 15;
          }
        }
        if (StartsRiff(column.Command())) column.Parameter() = uint8_t(std::min(LowerRiff(column.Parameter()), 255));
        if (OperatorCommand(column.Command())) TakeOperatorCommand(column, true);
        Song.OPL3Riffs[size_t(number - 1)].Lines[l].Columns[c] = column;
      }
    return number;
  }

  TEngineInstrument& EmptySlot(int32_t number) {
    TEngineInstrument& slot = NewAdlibInstrument(Song, number);
    slot.OPL3Volume = 0;
    return slot;
  }

  size_t ReadVersion1Instruments(size_t pos) {
    while (pos < File.Size()) {
      const uint8_t n = File.At(pos++);
      if (n == 0 || File.Size() - pos < 11) break;
      const auto b = [&](size_t i) { return File.At(pos + i); };
      if (n < 32) {
        TEngineInstrument& slot = EmptySlot(n);
        slot.OPL3Data.Registers = {b(1), b(0), b(3), b(2), b(5), b(4), b(7), b(6),
                                   uint8_t(b(10) & 3), uint8_t(b(9) & 3), uint8_t(b(8) & 15), 0};
        slot.OPL3Volume = 64;
      }
      pos += 11;
    }
    return pos;
  }

  // One voice of a version 2 instrument from its operators (carrier, modulator).
  static void SetRADVoice(TEngineInstrument& slot, const uint8_t* carrier, const uint8_t* modulator, uint8_t c0,
                          int32_t panning) {
    slot.OPL3Data.Registers = {modulator[0], carrier[0], modulator[1], carrier[1],
                               modulator[2], carrier[2], modulator[3], carrier[3],
                               uint8_t(modulator[4] & 7), uint8_t(carrier[4] & 7), c0, 0};
    slot.OPL3LeftOutput = ((panning ^ 3) & 1) != 0;
    slot.OPL3RightOutput = ((panning ^ 3) & 2) != 0;
  }

  size_t ReadVersion2Instruments(size_t pos) {
    while (pos < File.Size()) {
      const uint8_t n = File.At(pos++);
      if (n == 0) break;
      pos += File.At(pos) + 1u;  // the name
      if (pos >= File.Size()) break;
      const uint8_t flags = File.At(pos++);
      const int32_t algorithm = flags & 7;
      std::array<uint8_t, 23> b{};
      if (algorithm < 7) {
        if (File.Size() - pos < b.size()) break;
        for (size_t i = 0; i < b.size(); ++i) b[i] = File.At(pos + i);
        pos += b.size();
      } else {
        pos += 6;
      }
      const uint8_t riffSpeed = b[1] & 15;
      int32_t riff = 0;
      if ((flags & 0x80) != 0 && pos + 2 <= File.Size()) {
        const size_t size = File.U16At(pos);
        pos += 2;
        if (algorithm < 7 && riffSpeed != 0) riff = RadReadRiff(pos, size, riffSpeed);
        pos += size;
      }
      if (n > RADVersion2Instruments) continue;
      Algorithm[n] = uint8_t(algorithm);
      TEngineInstrument& first = EmptySlot(n);
      if (algorithm == 7) {
        first.OPL3Flag4 = true;  // a MIDI instrument: no key-on on the chip
        continue;
      }
      const uint8_t* op = b.data() + 3;  // four operators of 5 bytes
      const int32_t detune = b[1] >> 4;
      const uint8_t volume = uint8_t(std::min<int32_t>(b[2], 64));
      SetRADVoice(first, op, op + 5, uint8_t((b[0] & 15) * 2 + (algorithm == 1 || algorithm == 6 ? 1 : 0)),
                  (flags >> 3) & 3);
      first.OPL3Volume = volume;
      first.OPL3Riff = riff;
      first.OPL3FineTune = (detune + 1) / 2;
      if (algorithm < 2) continue;
      TEngineInstrument& second = EmptySlot(n + RADVersion2Instruments);
      SetRADVoice(second, op + 10, op + 15,
                  uint8_t((b[0] >> 4) * 2 + (algorithm == 3 || algorithm == 5 || algorithm == 6 ? 1 : 0)),
                  (flags >> 5) & 3);
      second.OPL3Volume = volume;
      second.OPL3FineTune = -(detune / 2);
      // The lower track plays the riff too (its copy is made once every riff is read): a dual
      // voice's second voice follows it, and a four-operator pair sounds at the pitch of its
      // first voice, the lower track's.
      second.OPL3Riff = riff;
      // Algorithms 2 and 3 join the voice pair into one four-operator voice.
      first.OPL3Flag3 = second.OPL3Flag3 = algorithm <= 3;
    }
    return pos;
  }

  TEnginePatternNote Cell(uint8_t note, uint8_t instrument, uint8_t effect, uint8_t parameter) const {
    TEnginePatternNote cell = AdlibEmptyCell();
    cell.Note = RADNote(note);
    cell.Instrument = instrument;
    switch (effect) {
      case 1: cell.Effect = eeOPL3FrequencySlide, cell.EffectParameter = parameter; break;
      case 2: cell.Effect = eeOPL3FrequencySlide, cell.EffectParameter = 0x100 + parameter; break;
      case 3: cell.Effect = eeOPL3TonePortamento, cell.EffectParameter = parameter; break;
      case 5: cell.Effect = eeTonePortamentoVolumeSlide, cell.EffectParameter = VolumeSlideNumber(parameter); break;
      case 10:
        if (VolumeSlideNumber(parameter) != 0) cell.Effect = eeVolumeSlide, cell.EffectParameter = parameter;
        break;
      case 12: cell.VolumeCommand = evcVolume, cell.Volume = std::min<uint8_t>(parameter, 64); break;
      case 13: cell.Effect = eePatternBreak, cell.EffectParameter = std::min<uint8_t>(parameter, 63); break;
      case 15: cell.Effect = eeSpeed, cell.EffectParameter = parameter; break;
      case RADEffectRiff:
      case RADEffectTransposedRiff:
        if (Version2) {
          const int32_t pattern = parameter / 10, channel = parameter % 10;
          cell.Effect = eeOPL3Riff;
          cell.EffectParameter = uint16_t(channel != 0 && pattern < 10 ? RiffTable[size_t(pattern)][size_t(channel)] : 0);
          if (effect == RADEffectTransposedRiff) cell.EffectParameter |= 0x100;  // the riff follows the note
        }
        break;
      default: break;
    }
    const bool portamento = cell.Effect == eeOPL3TonePortamento || cell.Effect == eeTonePortamentoVolumeSlide;
    if (portamento && cell.Note == enNoteOff) cell.Note = enNoNote;
    // An instrument beside a riff and no note is the riff's: the riff's first note strikes with it.
    if (portamento || (cell.Note == 0 && cell.Effect != eeOPL3Riff)) cell.Instrument = 0;
    return cell;
  }

  void Store(TEnginePattern& pattern, int32_t row, int32_t channel, const TEnginePatternNote& cell) {
    if (!Version2) {
      pattern.SetzeNote(row, channel, cell);
      return;
    }
    pattern.SetzeNote(row, 2 * channel + 1, cell);
    const int32_t instrument = cell.Instrument != 0 ? cell.Instrument : LastInstrument[size_t(channel)];
    if (instrument >= 1 && instrument <= RADVersion2Instruments && Algorithm[size_t(instrument)] >= 2 &&
        Algorithm[size_t(instrument)] <= 6) {
      TEnginePatternNote second = cell;
      if (second.Instrument != 0) second.Instrument = uint8_t(second.Instrument + RADVersion2Instruments);
      if (second.Effect == eeOPL3Riff)
        second.EffectParameter = uint16_t((second.EffectParameter & 0x100) | std::min(LowerRiff(second.EffectParameter & 0xFF), 255));
      pattern.SetzeNote(row, 2 * channel, second);
    } else if (cell.Instrument != 0 || cell.Note != 0) {
      // Silences the second voice of an earlier four-operator or dual-voice note.
      TEnginePatternNote off = AdlibEmptyCell();
      off.Note = enNoteOff;
      pattern.SetzeNote(row, 2 * channel, off);
    }
  }

  // The lines of one pattern between position and end.
  void ReadPattern(TEnginePattern& pattern, size_t at, size_t end) {
    bool lastLine = false;
    while (at < end && !lastLine) {
      const uint8_t lineByte = File.At(at++);
      const int32_t line = lineByte & (Version2 ? 0x7F : 0x3F);
      lastLine = (lineByte & 0x80) != 0;
      bool lastEvent = false;
      // A version 1 event takes at least three bytes; a version 2 event only those its first byte
      // announces: a note-off alone is two, and one closing a pattern ends its block.
      while (!lastEvent && end - std::min(at, end) >= (Version2 ? 1u : 3u)) {
        const uint8_t first = File.At(at++);
        lastEvent = (first & 0x80) != 0;
        const int32_t channel = first & 15;
        uint8_t note = 0, instrument = 0, effect = 0, parameter = 0;
        if (!Version2) {
          note = File.At(at++);
          const uint8_t b = File.At(at++);
          effect = b & 15;
          if (effect != 0) parameter = File.At(at++);
          instrument = uint8_t(((note >> 7) << 4) | (b >> 4));
        } else {
          const size_t announced = ((first & 0x40) != 0 ? 1u : 0u) + ((first & 0x20) != 0 ? 1u : 0u);
          if (end - at < announced) break;  // cut off by the block's end
          if ((first & 0x40) != 0) note = File.At(at++);
          if ((first & 0x20) != 0) instrument = File.At(at++);
          if ((first & 0x10) != 0) {
            if (at + 1 < end) {
              effect = File.At(at), parameter = File.At(at + 1);
            }
            at += 2;
          }
          if (channel < RADChannels) {
            if (instrument == 0 && (note & 0x80) != 0) instrument = LastInstrument[size_t(channel)];
            if (instrument != 0) LastInstrument[size_t(channel)] = instrument;
          }
        }
        if (channel >= RADChannels || line >= RADRows) continue;
        Store(pattern, line, channel, Cell(note, instrument, effect, parameter));
      }
    }
  }

};

}  // namespace

bool TEngineTrack::LadeRAD(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, RADMinimumSize - 1, AdlibStartsWith<AdlibRecords::TRADHeader::Signature>);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  if (!file.TextAt(0, AdlibRecords::TRADHeader::Signature)) return false;
  const auto header = AdlibRecords::TRADHeader::Decode(file);
  const uint8_t version = header.Version;
  if (version != 0x10 && version != 0x21)
    return RefuseVersion("RAD", std::to_string(version >> 4) + "." + std::to_string(version & 15));

  TRADImport rad{*this, file, false, {}, {}, {}, 0, {}, {}};
  rad.Version2 = version == 0x21;
  const uint8_t flags = header.Flags;
  const bool bpmFollows = rad.Version2 && (flags & 0x20) != 0;
  int32_t bpm = 125, fraction = 0;
  if ((flags & 0x40) != 0) {
    bpm = 45, fraction = 0x842B;  // the slow timer: 45.516 BPM
  } else if (bpmFollows && header.BPM >= 1) {
    bpm = header.BPM;
  }
  const int32_t speed = (flags & 31) == 0 ? 2 : flags & 31;
  BeginAdlibSong(*this, speed, bpm, fraction);
  // The tracker's player keys a voice only for a note that names its instrument (or the channel's
  // last, version 2's bit 7); a bare note moves the pitch of whatever the voice is doing.
  PlayBehaviour.SetChipNoteKeysOnlyWithInstrument(true);
  // Version 2's player keys a channel's two voices one write after the other, after their other
  // writes; version 1 has one voice a channel, keyed with its note.
  PlayBehaviour.SetChipKeysAtTickEnd(rad.Version2);
  size_t pos = bpmFollows ? 20 : 18;
  if (rad.Version2 || (flags & 0x80) != 0) {
    for (; pos < file.Size() && file.At(pos) != 0; ++pos) {
      const uint8_t c = file.At(pos);
      if (c == 1) Message += '\r';
      else if (c >= 2 && c <= 31) Message.append(c, ' ');
      else Message += char(c);
    }
    ++pos;
  }

  const int32_t tracks = rad.Version2 ? 2 * RADChannels : RADChannels;
  SetAdlibTracks(*this, tracks);
  if (rad.Version2)
    for (int32_t c = 0; c < RADChannels; ++c) {
      ChannelSettings[size_t(2 * c)].OPL3Voice = uint8_t(RADLowerVoice[size_t(c)] + 1);
      ChannelSettings[size_t(2 * c + 1)].OPL3Voice = uint8_t(RADUpperVoice[size_t(c)] + 1);
    }
  NotePitchTable = 2;
  VolumeModel = 2;
  PitchSlideModel = 2;
  ArpeggioRunsOn = VolumeSlideOnRowTick = ToneSlideOnlyAims = VolumeSlideIsPlainNumber = true;
  TonePortamentoHoldsDirection = true;
  FourOpOneVolume = FourOpSecondVoicePitched = rad.Version2;

  for (int32_t i = 1; i <= (rad.Version2 ? RADVersion2Instruments : 31); ++i) rad.EmptySlot(i);
  pos = rad.Version2 ? rad.ReadVersion2Instruments(pos) : rad.ReadVersion1Instruments(pos);

  // The order list.
  const size_t orders = file.At(pos++);
  const size_t ordersEnd = pos + orders;
  std::vector<uint16_t> orderList;
  int32_t restart = 0;
  for (; pos < ordersEnd && pos < file.Size(); ++pos) {
    const uint8_t entry = file.At(pos);
    if ((entry & 0x80) != 0) {
      restart = entry & 0x7F;
      break;
    }
    if (entry < (rad.Version2 ? 100 : 32)) orderList.push_back(entry);
  }
  pos = ordersEnd;
  if (orderList.empty()) orderList.push_back(0);

  // The patterns: where each lies.
  std::vector<std::pair<size_t, size_t>> blocks(rad.Version2 ? 100 : 32, {0, 0});  // start, end
  if (!rad.Version2) {
    for (size_t p = 0; p < 32; ++p) {
      const size_t at = pos + 2 * p;
      const size_t offset = at + 2 <= file.Size() ? file.U16At(at) : 0;
      if (offset != 0 && offset < file.Size()) blocks[p] = {offset, file.Size()};
    }
  } else {
    while (pos < file.Size() && file.Size() - pos >= 3) {
      const uint8_t number = file.At(pos);
      if (number > 99) {
        ++pos;
        break;
      }
      const size_t size = file.U16At(pos + 1);
      if (size > file.Size() - pos - 3) {
        pos += 3;
        break;
      }
      if (size > 0) blocks[number] = {pos + 3, pos + 3 + size};
      pos += 3 + size;
    }
    while (pos < file.Size() && file.Size() - pos >= 3) {
      const uint8_t r = file.At(pos);
      const int32_t pattern = r >> 4, channel = r & 15;
      const size_t size = file.U16At(pos + 1);
      if (pattern > 9 || channel < 1 || channel > 9 || size > file.Size() - pos - 3) break;
      rad.RiffTable[size_t(pattern)][size_t(channel)] = rad.RadReadRiff(pos + 3, size, uint8_t(InitialSpeed));
      pos += 3 + size;
    }
    rad.ResolveRiffStarts();
    for (int32_t n = 1; n <= RADVersion2Instruments; ++n)
      if (rad.Algorithm[size_t(n)] >= 2 && rad.Algorithm[size_t(n)] <= 6 && Instruments[size_t(n + RADVersion2Instruments)])
        Instruments[size_t(n + RADVersion2Instruments)]->OPL3Riff = rad.LowerRiff(Instruments[size_t(n + RADVersion2Instruments)]->OPL3Riff);
  }

  int32_t patterns = 0;
  for (size_t p = 0; p < blocks.size(); ++p) {
    if (blocks[p].second == 0) continue;
    patterns = int32_t(p) + 1;
    if (TEnginePattern* pattern = NewAdlibPattern(*this, int32_t(p), RADRows, tracks))
      rad.ReadPattern(*pattern, blocks[p].first, blocks[p].second);
  }
  if (patterns == 0) return false;
  // Once the lower tracks' copies are made (some while the patterns are read).
  if (rad.Version2) rad.TakeUpperOperatorCommands();

  SetAdlibOrders(*this, orderList, restart);
  FinishAdlibSong(*this);
  return true;
}
