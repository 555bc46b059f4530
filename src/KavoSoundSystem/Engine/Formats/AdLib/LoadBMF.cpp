// BMF songs ("XAD BMF"), bare or in the XAD container: nine event streams with per-event delays,
// loops, instrument, volume and level commands. The streams are played through once, row by row,
// into a grid that is cut into patterns; the operator-level rewrites of the BMF player become FM
// level commands in the cells.

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// Turns a BMF byte stream into tracker patterns in three stages. The reader checks the data and
// fills a song with instruments and one event list per track, with differences between the three
// versions settled by a table and a few branches. The walk then steps the nine tracks together,
// one grid row at a time, unrolling loops and delays and following the output levels that volume
// commands change. The loader sets the engine up from the song, copies the grid into patterns and
// ends playback on the walk's last row. Reading must succeed before the walk, which relies on the
// instrument levels and version data.
constexpr int64_t BMFMinimumSize = 16;
constexpr int32_t BMFTracks = 9;
constexpr int32_t BMFInstruments = 32;
// Together with the row and loop limits below, this bounds the memory and time a file can demand,
// since short loops and delays can unroll into far more rows than there are events.
constexpr size_t BMFMaxEvents = 1024;
constexpr int32_t BMFMaxRows = 32768;
constexpr int32_t BMFMaxLoopEventsPerRow = 4096;
constexpr size_t BMFVersion0Streams = 486;
using TBMFRegisters = std::array<uint8_t, 13>;
// What a version 1 song plays on an instrument it does not define.
constexpr TBMFRegisters BMFDefaultInstrument{0x01, 0x01, 0x3F, 0x3F, 0x00, 0x00, 0xF0, 0xF0, 0, 0, 0, 0, 0};

struct TBMFVersion {
  int32_t Number;
  // Multiplies both the header speed and the speeds set by commands inside a stream, so the two
  // stay on the same scale.
  int32_t SpeedFactor;
  int32_t BPM;
  int32_t NotePitchTable;
  uint8_t LevelShadow;  // the level a track's shadows start from
};
// Looked up by version number, so the entry at position n must be the one whose Number is n.
constexpr std::array<TBMFVersion, 3> BMFVersions{{{0, 10, 455, 0, 0x00}, {1, 4, 685, 3, 0x3F}, {2, 1, 175, 0, 0xFF}}};

enum class TBMFKind : uint8_t { Note, End, LoopStart, LoopEnd };
enum class TBMFCommand : uint8_t { None, ModulatorLevel, Speed };

// One decoded step of a stream. Volume and Instrument are stored one too high so that 0 can mean
// "not given". An event holds at most one of instrument, volume or command, because the stream
// gives it a single command byte.
struct TBMFEvent {
  TBMFKind Kind = TBMFKind::Note;
  uint8_t Note = 0;
  uint8_t Delay = 0;
  int32_t Volume = 0;
  int32_t Instrument = 0;
  TBMFCommand Command = TBMFCommand::None;
  uint8_t Parameter = 0;
  uint8_t LoopCount = 0;
};

struct TBMFSong {
  TBMFVersion Version{};
  int32_t Speed = 1;
  std::string Title, Author;
  std::array<TBMFRegisters, BMFInstruments> Instruments{};
  std::array<std::vector<TBMFEvent>, BMFTracks> Streams;
};

// What one track does on one row. Volume is -1 when the row sets none, because 0 is a real volume
// here, unlike in the event.
struct TBMFCell {
  uint8_t Note = 0;
  uint8_t Instrument = 0;
  int32_t Volume = -1;
  uint16_t Effect = 0;
  uint16_t Parameter = 0;
};

// A zero-ended text that must end inside the data; the position moves past its zero.
std::optional<std::string> ReadBMFText(TAdlibReader& r) {
  std::string text;
  while (r.CanRead(1)) {
    const uint8_t c = r.U8();
    if (c == 0) return text;
    text.push_back(char(c));
  }
  return std::nullopt;
}

// One event at the reader's position; nothing when the data ends inside it.
std::optional<TBMFEvent> ReadBMFEvent(TAdlibReader& r, int32_t version) {
  TBMFEvent e;
  if (!r.CanRead(1)) return std::nullopt;
  const uint8_t b = r.U8();
  if (b == 0xFE) {
    e.Kind = TBMFKind::End;
  } else if (b == 0xFC) {
    if (!r.CanRead(1)) return std::nullopt;
    const uint8_t x = r.U8();
    e.Kind = TBMFKind::LoopStart;
    // Holds the jumps back, not the passes: a stored 3 becomes 2, so the body plays three times. A
    // masked count of 0 wraps to 255 in the byte, giving 256 passes.
    e.LoopCount = uint8_t((x & (version == 0 ? 0x7F : 0x3F)) - 1);
  } else if (b == 0x7D) {
    // Must be tested before the plain note branch, which would otherwise take 0x7D as a note.
    e.Kind = TBMFKind::LoopEnd;
  } else if ((b & 0x80) == 0) {
    e.Note = b;
  } else {
    e.Note = b & 0x7F;
    if (!r.CanRead(1)) return std::nullopt;
    uint8_t c = r.U8();
    bool command = true;
    // With the top bit set, this byte is a delay in its low six bits, and bit 6 tells whether a
    // command byte follows. For example 0xC5 is a delay of 5 plus a command, 0x85 a delay of 5
    // alone. With the top bit clear, the byte is itself the command.
    if ((c & 0x80) != 0) {
      e.Delay = c & 0x3F;
      command = (c & 0x40) != 0;
      if (command) {
        if (!r.CanRead(1)) return std::nullopt;
        c = r.U8();
      }
    }
    if (command) {
      // Ranges are tested from the top down: 0x40 gives volume 1, 0x20 gives instrument 1 and 0x3F
      // instrument 32.
      if (c >= 0x40) {
        e.Volume = c - 63;
      } else if (c >= 0x20) {
        e.Instrument = c - 31;
      } else if (version == 2 && c >= 1 && c <= 6) {
        // All six codes take a parameter byte, so it is consumed even for 2 and 3, which have no
        // effect here; otherwise it would be read as the next event.
        if (!r.CanRead(1)) return std::nullopt;
        const uint8_t p = r.U8();
        if (c == 1) e.Command = TBMFCommand::ModulatorLevel, e.Parameter = p;
        if (c == 4) e.Command = TBMFCommand::Speed, e.Parameter = p;
        if (c == 5 || c == 6) e.Volume = p + 1;
      } else if (version != 0) {
        // Not a command of this version: the byte opens the next event.
        r.Seek(r.Position() - 1);
      }
    }
  }
  return e;
}

// A track's stream up to its end byte; the first BMFMaxEvents events are kept.
bool ReadBMFStream(TAdlibReader& r, int32_t version, std::vector<TBMFEvent>& events) {
  for (;;) {
    const auto e = ReadBMFEvent(r, version);
    if (!e) return false;
    // Events beyond the limit are still decoded, because the next track's stream begins right
    // after this one's end byte. The end event itself may be dropped that way; the walk treats
    // running off the list as an end.
    if (events.size() < BMFMaxEvents) events.push_back(*e);
    if (e->Kind == TBMFKind::End) return true;
  }
}

// Reorders the thirteen stored bytes into the layout that NewXADInstrument is given: 11, 12 and 10
// follow the first eight, while bytes 8 and 9 are not carried over.
std::array<uint8_t, 12> BMFOperatorBytes(const TBMFRegisters& r) {
  return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[11], r[12], r[10], 0};
}

// False with damage empty: not a BMF file; with damage: a BMF file and what is wrong with it.
bool ReadBMF(std::span<const uint8_t> file, TBMFSong& song, std::string& damage) {
  const TAdlibReader whole(file);
  std::span<const uint8_t> data;
  const bool container = AdlibRecords::TXADHeader::IsContainer(whole);
  if (container) {
    if (!IsXADFormat(whole, TXADFormat::Bmf)) return false;
    data = file.subspan(XADHeaderSize);
  } else if (whole.TextAt(0, "BMF")) {
    data = file;
  } else {
    return false;
  }
  TAdlibReader r(data);
  const auto damaged = [&](std::string why) {
    damage = std::move(why);
    return false;
  };
  if (r.Size() < 6) return damaged("cut short within its header");
  using AdlibRecords::TBMFHeader;
  const int32_t version = TBMFHeader::Version(r);
  song.Version = BMFVersions[size_t(version)];

  uint32_t trackMask = 0;
  if (version == 0) {
    if (r.Size() < BMFVersion0Streams) return damaged("cut short within its header and instruments");
    const TBMFHeader header = TBMFHeader::Decode(r);
    const uint8_t tracks = header.Tracks;
    // Checked before the mask is built, as shifting a 32-bit value by 32 or more is undefined.
    if (tracks > BMFTracks)
      return damaged(std::to_string(tracks) + " tracks, more than the " + std::to_string(BMFTracks) + " it can have");
    // Builds the same mask that later versions store, with track 0 in the top bit: 3 tracks give
    // 0xE0000000.
    for (int32_t t = 0; t < tracks; ++t) trackMask |= 0x80000000u >> t;
    song.Speed = header.Speed / 3;
    for (size_t k = 0; k < BMFInstruments; ++k) {
      const size_t at = TBMFHeader::Version0InstrumentsAt + 15 * k;
      const uint8_t number = r.At(at);
      // Records are 15 bytes: the instrument number, a skipped byte and 13 registers. The first
      // number out of range ends the list, and instruments not listed stay all zero.
      if (number >= BMFInstruments) break;
      for (size_t i = 0; i < 13; ++i) song.Instruments[number][i] = r.At(at + 2 + i);
    }
    r.Seek(BMFVersion0Streams);
    if (container) song.Title = AdlibText(whole, 4, 36), song.Author = AdlibText(whole, 40, 36);
  } else {
    r.Seek(TBMFHeader::Size);
    const auto title = ReadBMFText(r);
    const auto author = title ? ReadBMFText(r) : std::nullopt;
    if (!author || !r.CanRead(5)) return damaged("cut short within its title, author or speed");
    song.Title = *title, song.Author = *author;
    song.Speed = r.U8();
    const uint32_t instrumentMask = r.U32BE();
    for (size_t i = 0; i < BMFInstruments; ++i) {
      if ((instrumentMask & (0x80000000u >> i)) == 0) {
        if (version == 1) song.Instruments[i] = BMFDefaultInstrument;
        continue;
      }
      // Each instrument present takes 24 bytes, 11 skipped and 13 registers; absent ones take
      // none, so the mask decides where the next record starts.
      if (!r.CanRead(24)) return damaged("cut short within instrument " + std::to_string(i + 1));
      r.Skip(11);
      for (uint8_t& b : song.Instruments[i]) b = r.U8();
    }
    if (!r.CanRead(4)) return damaged("cut short before its list of tracks");
    trackMask = r.U32BE();
  }
  // The floor of 1 comes before the factor: a version 0 speed of 2 divides to 0, is raised to 1
  // and ends as 10.
  song.Speed = std::max(song.Speed, 1) * song.Version.SpeedFactor;
  for (int32_t t = 0; t < BMFTracks; ++t) {
    if ((trackMask & (0x80000000u >> t)) == 0) {
      // A track missing from the mask has no bytes in the file; a lone end event makes the walk
      // retire it on the first row.
      song.Streams[size_t(t)].push_back({TBMFKind::End});
      continue;
    }
    if (!ReadBMFStream(r, version, song.Streams[size_t(t)]))
      return damaged("cut short within track " + std::to_string(t + 1) + " (its events run to the end of the file)");
  }
  return true;
}

// The streams played through once into a grid of rows x tracks.
std::vector<std::array<TBMFCell, BMFTracks>> WalkBMF(const TBMFSong& song) {
  struct TTrack {
    size_t Position = 0;
    int32_t Wait = 0;
    size_t LoopStart = 0;
    // There is one loop start and one count per track, so a new loop start replaces the previous
    // one.
    int32_t LoopCount = 0;
    bool Active = true;
    uint8_t CarrierLevel = 0, ModulatorLevel = 0;
  };
  std::array<TTrack, BMFTracks> tracks;
  for (TTrack& t : tracks) t.CarrierLevel = t.ModulatorLevel = song.Version.LevelShadow;
  std::vector<std::array<TBMFCell, BMFTracks>> grid;
  while (int32_t(grid.size()) < BMFMaxRows &&
         std::any_of(tracks.begin(), tracks.end(), [](const TTrack& t) { return t.Active; })) {
    auto& row = grid.emplace_back();
    for (size_t t = 0; t < BMFTracks; ++t) {
      TTrack& track = tracks[t];
      const std::vector<TBMFEvent>& events = song.Streams[t];
      if (!track.Active) continue;
      // A delay counts the empty rows after an event: with a delay of 2 on row 10, the next event
      // falls on row 13.
      if (track.Wait > 0) {
        --track.Wait;
        continue;
      }
      // Loop events take no row, so they are followed until a note event or the end turns up. If
      // the limit is passed, the row stays empty and the track resumes from the same place on the
      // next one.
      for (int32_t loops = 0; loops <= BMFMaxLoopEventsPerRow;) {
        if (track.Position >= events.size() || events[track.Position].Kind == TBMFKind::End) {
          track.Active = false;
          break;
        }
        const TBMFEvent& e = events[track.Position];
        if (e.Kind == TBMFKind::LoopStart) {
          track.LoopStart = ++track.Position;
          track.LoopCount = e.LoopCount;
          ++loops;
          continue;
        }
        if (e.Kind == TBMFKind::LoopEnd) {
          if (track.LoopCount == 0) {
            ++track.Position;
          } else {
            track.Position = track.LoopStart;
            --track.LoopCount;
          }
          ++loops;
          continue;
        }
        track.Wait = e.Delay;
        ++track.Position;
        TBMFCell& cell = row[t];
        if (e.Instrument != 0) {
          cell.Instrument = uint8_t(e.Instrument);
          // Loads the levels from the new instrument's register bytes, so that later volume
          // commands start from its key-scale bits.
          if (e.Instrument <= BMFInstruments) {
            track.CarrierLevel = song.Instruments[size_t(e.Instrument - 1)][3];
            track.ModulatorLevel = song.Instruments[size_t(e.Instrument - 1)][2];
          }
        }
        if (e.Volume != 0) {
          // Fills the six level bits, then subtracts the volume. From 0x40, a volume of 0x50 gives
          // 0x7F - 0x50 = 0x2F: the top bits change from 1 to 0, so the effect carries 0x1200, and
          // the cell volume is 63 - 47 = 16. Values up to 63 never borrow from the top bits.
          const uint8_t n = uint8_t((track.CarrierLevel | 0x3F) - (e.Volume - 1));
          // Crossing into other key-scale bits: the BMF player rewrites the whole byte.
          if ((n & 0xC0) != (track.CarrierLevel & 0xC0)) {
            cell.Effect = eeOPL3Operator;
            cell.Parameter = uint16_t(0x1200 + (n >> 6));
          }
          track.CarrierLevel = n;
          cell.Volume = 63 - (n & 63);
        }
        if (e.Command == TBMFCommand::ModulatorLevel) {
          // The parameter is subtracted as it stands, without the offset of 1 that Volume has:
          // 0x10 from 0x3F leaves 0x2F, and the cell gets 47.
          track.ModulatorLevel = uint8_t((track.ModulatorLevel | 0x3F) - e.Parameter);
          cell.Effect = eeOPL3ModulatorLevel;
          cell.Parameter = track.ModulatorLevel & 63;
        } else if (e.Command == TBMFCommand::Speed) {
          cell.Effect = eeSpeed;
          cell.Parameter = uint16_t(std::max(song.Version.SpeedFactor * e.Parameter, 1));
        }
        if (e.Note == 0) {
          if (e.Instrument != 0) cell.Effect = eeOPL3SetWord, cell.Parameter = 0;
        } else {
          // Version 1 releases on every note from 97 up, the others only on 127. Other notes move
          // up by 12 and stop at 120, so 49 becomes 61.
          const bool off = song.Version.Number == 1 ? e.Note - 1 > 95 : e.Note - 1 == 126;
          cell.Note = off ? uint8_t(enNoteOff) : uint8_t(std::min(e.Note + 12, 120));
        }
        // A note event ends the track's turn even with a delay of 0, so a cell never receives two
        // events.
        break;
      }
    }
  }
  return grid;
}

}  // namespace

bool TEngineTrack::LadeXADBmf(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, BMFMinimumSize - 1, [](const TAdlibReader& start, int64_t) {
    return AdlibRecords::TXADHeader::IsContainer(start) || start.TextAt(0, "BMF");
  });
  if (!file) return false;
  TBMFSong song;
  std::string damage;
  const char* format = AdlibRecords::TXADHeader::IsContainer(TAdlibReader(*file)) ? "XAD BMF" : "BMF";
  if (!ReadBMF(*file, song, damage)) return damage.empty() ? false : RefuseDamaged(format, damage);
  const auto grid = WalkBMF(song);
  if (grid.empty()) return RefuseDamaged(format, "its tracks hold no note");

  SetXADSong(*this, TAdlibReader(*file), BMFTracks, song.Speed, song.Version.BPM);
  Name = song.Title;
  Author = song.Author;
  NotePitchTable = song.Version.NotePitchTable;
  DeepTremolo = InitialDeepTremolo = true;
  DeepVibrato = InitialDeepVibrato = true;
  // These two flags go with the level the walk's shadows start from, 0xFF for version 2 and 0x00
  // for version 0; change them together with the version table.
  ChipStartsFull = song.Version.Number == 2;
  ChipStartsEmpty = song.Version.Number == 0;
  for (int32_t i = 0; i < BMFInstruments; ++i)
    NewXADInstrument(*this, i + 1, BMFOperatorBytes(song.Instruments[size_t(i)]));

  // Rounds up, so a last, partly filled pattern is still laid out.
  const int32_t patterns = int32_t((grid.size() + AdlibPatternRows - 1) / AdlibPatternRows);
  LayOutAdlibPatterns(*this, patterns, BMFTracks);
  for (size_t row = 0; row < grid.size(); ++row) {
    TEnginePattern* pattern = Patterns[row / AdlibPatternRows].get();
    if (!pattern) continue;
    for (int32_t t = 0; t < BMFTracks; ++t) {
      const TBMFCell& g = grid[row][size_t(t)];
      TEnginePatternNote cell = AdlibEmptyCell();
      cell.Note = g.Note;
      cell.Instrument = g.Instrument;
      cell.Effect = g.Effect;
      cell.EffectParameter = g.Parameter;
      // Tests for -1 rather than 0, so that a volume of 0 still reaches the carrier.
      if (g.Volume >= 0) {
        cell.VolumeCommand = evcOPL3CarrierLevel;
        cell.Volume = uint8_t(g.Volume);
      }
      pattern->SetzeNote(int32_t(row % AdlibPatternRows), t, cell);
    }
  }
  // The player stops once every stream has ended, on the walk's last row.
  EndAdlibSongAtRow(*this, int64_t(grid.size()) - 1, BMFTracks);
  FinishAdlibSong(*this);
  return true;
}
