// Surprise! Adlib Tracker modules: "SAdT" and a version byte, 31 instruments, names searched for in
// a text area, an order list and 64-row patterns of nine channels. Versions 1, 5 and 6 (SAT) store
// each pattern whole; versions 8 and 9 (SA2) build patterns from shared 64-row tracks.

#include <algorithm>
#include <string>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

constexpr int32_t SATChannels = 9;
constexpr int32_t SATRows = 64;
constexpr int32_t SATInstruments = 31;
constexpr size_t SATNameArea = 496;
constexpr size_t SATNameLength = 22;
constexpr size_t SATPatternSize = size_t(SATRows) * SATChannels * 5;
constexpr size_t SA2TrackSize = size_t(SATRows) * 3;
// Equals Body() for versions 8 and 9: 5 + 31 x 15 + 496 + 128 + 4 + 2 + 512. The table has one
// byte for each of the 9 channels of 64 patterns.
constexpr size_t SA2TrackTable = 1612;
constexpr int32_t SA2MaxPatterns = 64;

// Where a version keeps its parts.
struct TSATLayout {
  int32_t Version = 0;
  size_t RecordSize = 0;
  size_t OrderSlots = 0;
  // Five bytes of signature and version come before the instruments. The offsets build on each
  // other, so a wrong RecordSize or OrderSlots shifts all that follows.
  size_t Names() const { return 5 + SATInstruments * RecordSize; }
  size_t Orders() const { return Names() + SATNameArea; }
  size_t PatternCountWord() const { return Orders() + OrderSlots; }
  size_t OrderLength() const { return PatternCountWord() + 2; }
  size_t Tempo() const { return PatternCountWord() + 4; }
  // SAT version 1: the patterns follow the tempo word; later versions leave 512 bytes first.
  size_t Body() const { return Tempo() + 2 + (Version == 1 ? 0 : 512); }
};

std::optional<TSATLayout> SATLayout(const TAdlibReader& file) {
  if (!file.TextAt(0, AdlibRecords::TSATHeader::Signature)) return std::nullopt;
  const int32_t version = AdlibRecords::TSATHeader::Decode(file).Version;
  if (version != 1 && version != 5 && version != 6 && version != 8 && version != 9) return std::nullopt;
  // Version 1 has records of 11 bytes and 255 order slots, the others 15 and 128. SetUpSAT reads
  // the first 11 bytes of either record.
  return TSATLayout{version, size_t(version == 1 ? 11 : 15), size_t(version == 1 ? 255 : 128)};
}

// The name of instrument index starts after the (index + 1)-th byte 16 of the name area.
std::string SATInstrumentName(const TAdlibReader& file, const TSATLayout& layout, int32_t index) {
  const size_t area = layout.Names(), end = std::min(area + SATNameArea, file.Size());
  // Starts at -1 so that the first byte 16 counts as index 0. The count rises on those bytes
  // alone, since the test below stops early at others; too few of them give an empty name.
  int32_t found = -1;
  for (size_t at = area; at < end; ++at) {
    if (file.At(at) != 16 || ++found != index) continue;
    size_t length = 0;
    while (length < SATNameLength && at + 1 + length < end && file.At(at + 1 + length) >= 32) ++length;
    return AdlibFieldText(file, at + 1, length, false);
  }
  return {};
}

// Settings both versions share; tempo is the song's BPM before the limits.
void SetUpSAT(TEngineTrack& song, const TAdlibReader& file, const TSATLayout& layout, int32_t tempo,
              int32_t patterns, size_t orderSlots) {
  // A tempo below 1 becomes 125 and one above 255 is held at 255.
  BeginAdlibModule(song, 6, tempo < 1 ? 125 : std::min(tempo, 255), 0, SATChannels);
  SetAdlibTrackerOptions(song);
  song.DeepTremolo = song.InitialDeepTremolo = true;
  song.DeepVibrato = song.InitialDeepVibrato = true;
  song.RhythmMode = song.InitialRhythmMode;
  song.NoteSelect = song.InitialNoteSelect;
  song.VolumeSlideTypeOfTrack.fill(3);
  song.VolumeSlideEveryFourthTick = true;
  song.VibratoWalksTheWord = true;

  // Record bytes: feedback/connection, modulator and carrier 0x20, 0x60, 0x80, 0xE0, 0x40.
  for (int32_t i = 0; i < SATInstruments; ++i) {
    const size_t at = 5 + size_t(i) * layout.RecordSize;
    const auto b = [&](size_t k) { return file.At(at + k); };
    SetAdlibModuleInstrument(song, i + 1, {b(1), b(2), b(9), b(10), b(3), b(4), b(5), b(6), b(7), b(8), b(0)},
                             SATInstrumentName(file, layout, i));
  }
  song.InstrumentCount = SATInstruments;
  song.SampleCount = 0;

  std::vector<uint16_t> orders;
  const size_t length = std::min<size_t>(file.At(layout.OrderLength()), orderSlots);
  for (size_t i = 0; i < length; ++i) {
    const int32_t pattern = file.At(layout.Orders() + i);
    // The first order that names a pattern the song lacks ends the list; later orders are not
    // used, even valid ones.
    if (pattern >= patterns) break;
    orders.push_back(pattern);
  }
  SetAdlibModuleOrders(song, orders, 0);
  // Must come before the loaders fill their cells, which they write straight into Patterns.
  SizeAdlibModulePatterns(song, patterns, SATRows, SATChannels);
}

TEnginePatternNote SATCell(int32_t note, int32_t noteOffset, int32_t instrument, int32_t effect, int32_t parameter) {
  TEnginePatternNote cell = AdlibEmptyCell();
  if (instrument >= 1 && instrument <= SATInstruments) cell.Instrument = uint8_t(instrument);
  // Notes outside 1..97 leave the cell without a note. The limit matters for the larger offsets:
  // note 90 of version 1 would be 126 and becomes 120.
  if (note >= 1 && note <= 97) cell.Note = uint8_t(std::min(note + noteOffset, 120));
  SATEffect(cell, effect, parameter);
  return cell;
}

}  // namespace

void SATEffect(TEnginePatternNote& cell, int32_t effect, int32_t parameter) {
  const auto p = uint16_t(parameter);
  switch (effect) {
    // Effect 0 with parameter 0 is what an empty cell holds, so it must not become an arpeggio.
    case 0: if (p != 0) SetAdlibEffect(cell, eeArpeggio, p); break;
    case 1: SetAdlibEffect(cell, eeOPL3FrequencySlide, OPL3SlideUp + (p & 255)); break;
    case 2: SetAdlibEffect(cell, eeOPL3FrequencySlide, OPL3SlideDown + (p & 255)); break;
    case 3: SetAdlibEffect(cell, eeOPL3TonePortamento, p); break;
    case 4: SetAdlibEffect(cell, eeVibrato, p); break;
    case 5: SetAdlibEffect(cell, eeOPL3TonePortamentoVolumeSlide, p); break;
    case 6: SetAdlibEffect(cell, eeVibratoVolumeSlide, p); break;
    case 8: SetAdlibEffect(cell, eeKeyOff, 0); break;
    case 10: SetAdlibEffect(cell, eeVolumeSlide, p); break;
    case 11: if (p < 128) SetAdlibEffect(cell, eePatternJump, p); break;
    case 12: {
      const int32_t volume = std::min<int32_t>(p, 63);
      SetAdlibVolume(cell, volume);
      // The modulator follows the volume as an attenuation, where 0 is loudest: volume 40 gives
      // level 23.
      SetAdlibEffect(cell, eeOPL3ModulatorLevel, uint16_t(63 - volume));
      break;
    }
    // A break to a row beyond the 64 of a pattern is dropped.
    case 13: if (p < 64) SetAdlibEffect(cell, eePatternBreak, p); break;
    // Parameters below 32 set the speed. Larger ones are a tempo scaled by 5/2 to BPM, so 50
    // becomes 125, the same scale LadeSAT uses for the header's tempo.
    case 15:
      if (p < 32) SetAdlibEffect(cell, eeSpeed, p);
      else SetAdlibEffect(cell, eeTempo, uint16_t(p * 5 / 2));
      break;
    default: break;
  }
}

bool TEngineTrack::LadeSAT(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, 4, AdlibStartsWith<AdlibRecords::TSATHeader::Signature>);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const auto layout = SATLayout(file);
  // The signature names the format: what follows is damage, said as such.
  if (!layout) return RefuseVersion("SAT", std::to_string(AdlibRecords::TSATHeader::Decode(file).Version));
  // Versions 8 and 9 are valid but belong to LadeSA2, so they are declined without a damage
  // message.
  if (layout->Version > 6) return false;
  const size_t body = layout->Body();
  if (file.Size() < body + SATPatternSize)
    return RefuseDamaged("SAT", "cut short: " + ByteCountText(int64_t(file.Size())) + ", fewer than the " +
                                    ByteCountText(int64_t(body + SATPatternSize)) + " of its header and one pattern");
  // The count comes from the file's size, not from the header's word; bytes after the last whole
  // pattern are ignored.
  const size_t patterns = (file.Size() - body) / SATPatternSize;
  if (patterns > 128)
    return RefuseDamaged("SAT", "its " + ByteCountText(int64_t(file.Size())) + " would hold " + std::to_string(patterns) +
                                    " patterns, more than the 128 it can have");

  SetUpSAT(*this, file, *layout, file.U16At(layout->Tempo()) * 5 / 2, int32_t(patterns), layout->OrderSlots);
  // Note 1 becomes 37, 25 or 13 in versions 1, 5 and 6.
  const int32_t noteOffset = layout->Version == 1 ? 36 : layout->Version == 5 ? 24 : 12;
  for (size_t p = 0; p < patterns; ++p) {
    TEnginePattern& pattern = *Patterns[p];
    for (int32_t r = 0; r < SATRows; ++r)
      for (int32_t c = 0; c < SATChannels; ++c) {
        // Cells of 5 bytes run across the channels, then down the rows: row 2, channel 3 lies (2 x
        // 9 + 3) x 5 = 105 bytes into its pattern. The parameter's two hex digits have a byte
        // each, so 10 and 4 make 164.
        const size_t at = body + p * SATPatternSize + (size_t(r) * SATChannels + size_t(c)) * 5;
        pattern.SetzeNote(r, c, SATCell(file.At(at), noteOffset, file.At(at + 1), file.At(at + 2),
                                        file.At(at + 3) * 16 + (file.At(at + 4) & 15)));
      }
  }
  FinishAdlibSong(*this);
  return true;
}

bool TEngineTrack::LadeSA2(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, 4, AdlibStartsWith<AdlibRecords::TSATHeader::Signature>);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const auto layout = SATLayout(file);
  if (!layout || layout->Version < 8) return false;
  // Version 8 has its tracks right after the table, at 1612 + 64 x 9 = 2188; in version 9 they
  // start 2 bytes later.
  const size_t tracksAt = layout->Version == 8 ? 2188 : 2190;
  if (file.Size() <= tracksAt)
    return RefuseDamaged("SA2", "cut short: " + ByteCountText(int64_t(file.Size())) + ", no more than the " +
                                    ByteCountText(int64_t(tracksAt)) + " of its header, orders and track table");
  if ((file.Size() - tracksAt) % SA2TrackSize != 0)
    return RefuseDamaged("SA2", "cut short or grown: the " + ByteCountText(int64_t(file.Size() - tracksAt)) +
                                    " after its track table are not a whole number of tracks of " +
                                    ByteCountText(int64_t(SA2TrackSize)));
  const size_t tracks = (file.Size() - tracksAt) / SA2TrackSize;
  // Held to the 64 patterns the track table has room for; a larger count would read track data as
  // track numbers.
  const int32_t patterns = std::min<int32_t>(file.U16At(layout->PatternCountWord()), SA2MaxPatterns);
  if (patterns < 1) return RefuseDamaged("SA2", "its header names no pattern");

  // The tempo word is already in BPM here, so it is passed on without the 5/2 of LadeSAT.
  SetUpSAT(*this, file, *layout, file.U16At(layout->Tempo()), patterns, 128);
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern& pattern = *Patterns[size_t(p)];
    for (int32_t c = 0; c < SATChannels; ++c) {
      const size_t track = file.At(SA2TrackTable + size_t(p) * SATChannels + size_t(c));
      for (int32_t r = 0; r < SATRows; ++r) {
        TEnginePatternNote cell = AdlibEmptyCell();
        // Track numbers count from 1. Number 0 marks each row of the channel with
        // eeOPL3KeepRunning, while a number beyond the tracks in the file leaves plain empty
        // cells.
        if (track == 0) {
          SetAdlibEffect(cell, eeOPL3KeepRunning, 0);
        } else if (track <= tracks) {
          const size_t at = tracksAt + (track - 1) * SA2TrackSize + size_t(r) * 3;
          const uint8_t b0 = file.At(at), b1 = file.At(at + 1);
          // The instrument's fifth bit is the lowest bit of the first byte: 0x4B 0x2C is note 37,
          // instrument 16 + 2 = 18 and effect 12. The third byte is the whole parameter.
          cell = SATCell(b0 >> 1, 12, ((b0 & 1) << 4) | (b1 >> 4), b1 & 15, file.At(at + 2));
        }
        pattern.SetzeNote(r, c, cell);
      }
    }
  }
  FinishAdlibSong(*this);
  return true;
}
