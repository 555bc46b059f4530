// FM Kingtracker modules ("FMK!"), versions 1 and 2: 18 tracks, each melodic, a rhythm drum or
// one half of a four-operator pair. The engine keeps drums and four-operator voices in the
// instrument, so after the patterns are read the song is walked in order and each note on a drum
// or four-operator track gets a derived instrument: a copy of the played one in rhythm mode with
// the track's drum, or in four-operator mode with the partner track's instrument as second pair.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// Builds the song in a fixed sequence, because the tables after the order list have no fixed place
// and are found by moving one position forward through the file. Track types, voices and pairs
// come first, then orders, description, instruments and patterns. The last pass rewrites pattern
// cells, and needs all of these: it replays the order list while remembering each track's
// instrument and asks TFMKImport for a derived one where the track type calls for it. TFMKImport
// keeps the list of those already made, so equal requests share one instrument.
constexpr int64_t FMKMinimumSize = 102;
constexpr int32_t FMKTracks = 18;
constexpr int32_t FMKRows = 64;
// The file's own instruments stay at or below this number, and derived ones take the numbers after
// them up to FMKMaxCellInstrument.
constexpr int32_t FMKMaxInstruments = 99;
constexpr int32_t FMKMaxCellInstrument = 255;
constexpr size_t FMKInstrumentRecord = 50;
constexpr uint8_t FMKNoTrack = 7;
constexpr uint8_t FMKFourOpHalf = 6;

enum class TFMKDerived : uint8_t { FourOp = 1, Drum = 2 };

// Base, Argument and Kind together are the key and Number is the instrument made for it. Argument
// is the drum number for a drum and the partner track's instrument for a four-operator voice.
struct TFMKDerivation {
  int32_t Base, Argument;
  TFMKDerived Kind;
  int32_t Number;
};

// Holds references to the song and the reader, so it must not outlive the load. InstrumentCount
// has to be set before the first derivation, since the numbers of derived instruments are counted
// from it.
struct TFMKImport {
  TEngineTrack& Song;
  const TAdlibReader& File;
  int32_t InstrumentCount = 0;
  std::vector<TFMKDerivation> Derived;

  // Up to length bytes from the offset, stopping at a zero byte; control bytes left out.
  std::string ReadName(size_t offset, size_t length) const {
    std::string name;
    for (size_t i = 0; i < length && offset + i < File.Size() && File.At(offset + i) != 0; ++i)
      if (File.At(offset + i) > 31) name.push_back(char(File.At(offset + i)));
    return EngineFunctions::TrimRight(name);
  }

  // Returns the number of the instrument to play, making it on the first request. Whenever none
  // can be made the base comes back unchanged, so the note still sounds, only without drum or
  // second pair.
  int32_t DeriveInstrument(int32_t base, int32_t argument, TFMKDerived kind) {
    if (base < 1 || base > InstrumentCount || !Song.Instruments[size_t(base)]) return base;
    for (const TFMKDerivation& d : Derived)
      if (d.Base == base && d.Argument == argument && d.Kind == kind) return d.Number;
    // With 40 instruments in the file and two derived so far, the next one is 43. Because numbers
    // depend on the list's length, an entry is added only once its slot is filled.
    const int32_t number = InstrumentCount + int32_t(Derived.size()) + 1;
    // A cell names its instrument in one byte: a derived instrument must fit there.
    if (number > FMKMaxCellInstrument) return base;
    const TEngineInstrument& original = *Song.Instruments[size_t(base)];
    auto& slot = Song.Instruments[size_t(number)];
    if (!slot) slot = std::make_unique<TEngineInstrument>(number);
    slot->Clear();
    slot->Assign(original, &Song, &Song, 0, false);
    if (kind == TFMKDerived::Drum) {
      slot->OPL3VoiceMode = 2;
      slot->OPL3RhythmDrum = uint8_t(argument);
      slot->Name = original.Name + " drum";
    } else {
      slot->OPL3VoiceMode = 1;
      // The partner track may not have named an instrument yet, in which case the argument is 0.
      // The voice then becomes four-operator without a second pair being copied.
      if (argument >= 1 && argument <= InstrumentCount && Song.Instruments[size_t(argument)]) {
        slot->OPL3Data2 = Song.Instruments[size_t(argument)]->OPL3Data;
        slot->Name = original.Name + " + " + Song.Instruments[size_t(argument)]->Name;
      } else {
        slot->Name = original.Name + " four op";
      }
    }
    Derived.push_back({base, argument, kind, number});
    return number;
  }

  // Cells rewritten in an earlier visit carry derived numbers. Mapping them back keeps a derived
  // instrument from serving as the base of another.
  int32_t OriginalInstrument(int32_t number) const {
    for (const TFMKDerivation& d : Derived)
      if (d.Number == number) return d.Base;
    return number;
  }
};

// Values from 0xF0 up pass unchanged and those from 0xE0 to 0xEF are lowered to 0xDF, so 0xE5
// gives 0xDF. The engine's parameter is thus never in the 0xE0 range.
uint16_t FMKSlideParameter(uint8_t p) { return p >> 4 == 15 ? uint16_t(0xF0 + (p & 15)) : std::min<uint16_t>(p, 0xDF); }

// Translates one effect with its parameter. A parameter outside the range a case accepts leaves
// the cell without an effect, as does an unlisted effect number.
void SetFMKEffect(TEnginePatternNote& cell, uint8_t effect, uint8_t p) {
  const auto set = [&](uint16_t e, uint16_t parameter) {
    cell.Effect = e;
    cell.EffectParameter = parameter;
  };
  const int32_t x = p >> 4;
  switch (effect) {
    case 1: if (p != 0) set(eeSpeed, p); break;
    case 2: if (p < 255) set(eePatternJump, p); break;
    // The upper half of p is the operator function, 1 to 8, and the lower half its value. Effects
    // 3 and 13 differ only in the added 0x10, so p = 0x2A gives 0x120A here and 0x020A for effect
    // 13.
    case 3: if (x >= 1 && x <= 8) set(eeOPL3Operator, uint16_t((x + 0x10) * 256 + (p & 15))); break;
    case 13: if (x >= 1 && x <= 8) set(eeOPL3Operator, uint16_t(x * 256 + (p & 15))); break;
    case 4: if (p != 0) set(eeVolumeSlide, p); break;
    case 5: set(eePortamentoDown, FMKSlideParameter(p)); break;
    case 6: set(eePortamentoUp, FMKSlideParameter(p)); break;
    case 7: set(eeTonePortamento, p); break;
    case 8: set(eeVibrato, p); break;
    case 9: set(eeRetrig, p); break;
    case 10: set(eeArpeggio, p); break;
    case 14: set(eeExtendedS3M, uint16_t(0x30 + (p & 3))); break;
    case 16: if (p < 64) set(eePatternBreak, p); break;
    case 18: set(eeTremolo, p); break;
    case 19:
      if (p >= 1 && p <= 3) set(eePanning, std::array<uint16_t, 4>{0, 0, 0x80, 0xFF}[p]);
      break;
    // The chip level counts downwards from loudest, so a file value of 63 becomes 0.
    case 20: set(eeOPL3ModulatorLevel, uint16_t(63 - (p & 63))); break;
    case 21: set(eeOPL3CarrierLevel, uint16_t(63 - (p & 63))); break;
    default: break;
  }
}

// One pattern block: rows of events, a zero byte ending each row.
void ReadFMKPattern(const TFMKImport& fmk, TEnginePattern& pattern, size_t at, size_t end) {
  const TAdlibReader& f = fmk.File;
  int32_t row = 0;
  while (at < end && row < FMKRows) {
    const uint8_t e = f.At(at++);
    if (e == 0) {
      ++row;
      continue;
    }
    // The three upper bits announce what follows: 0x20 note and instrument, 0x40 volume, 0x80
    // effect and parameter. The byte 0xA3 is followed by four bytes and belongs to the third
    // track. An event that does not fit ends the pattern before anything of it is read.
    const size_t length = ((e & 0x20) != 0 ? 2u : 0u) + ((e & 0x40) != 0 ? 1u : 0u) + ((e & 0x80) != 0 ? 2u : 0u);
    if (length > end - at) break;
    TEnginePatternNote cell = AdlibEmptyCell();
    if ((e & 0x20) != 0) {
      const uint8_t note = f.At(at), instrument = f.At(at + 1);
      at += 2;
      const int32_t key = note & 15;
      if (note == 0xFE) cell.Note = enNoteOff;
      else if (note != 0xFF && key >= 1 && key <= 12) cell.Note = uint8_t(std::min(key + 12 * (note >> 4) + 12, 120));
      if (instrument >= 1 && instrument <= fmk.InstrumentCount) cell.Instrument = instrument;
    }
    if ((e & 0x40) != 0) {
      const uint8_t v = f.At(at++);
      cell.VolumeCommand = evcVolume;
      // The file stores attenuation: 10 becomes volume 53, and 64 or more is silence.
      cell.Volume = v >= 64 ? 0 : uint8_t(63 - v);
    }
    if ((e & 0x80) != 0) {
      SetFMKEffect(cell, f.At(at), f.At(at + 1));
      at += 2;
    }
    // An event naming no track within the 18 has still been read in full, so the next one starts
    // at the right byte.
    const int32_t track = (e & 31) - 1;
    if (track >= 0 && track < FMKTracks) pattern.SetzeNote(row, track, cell);
  }
}

}  // namespace

bool TEngineTrack::LadeFMK(TKavoStream& stream) {
  using AdlibRecords::TFMKHeader;
  const auto bytes = ReadAdlibFile(stream, FMKMinimumSize - 1, TFMKHeader::Test);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const TFMKHeader header = TFMKHeader::Decode(file);
  const uint8_t version = header.Version;
  const size_t orderCount = header.OrderCount;
  const int32_t patternsInFile = header.PatternCount;
  // The song holds 240 patterns; the file's further ones are not played.
  const int32_t patternCount = std::min(patternsInFile, TrackSongPatterns);
  if (patternCount == 0) return false;

  const int32_t tempo = header.Tempo == 0 ? 50 : header.Tempo;
  // The engine tempo is two and a half times the file's, with the half kept in the fraction: 50
  // gives 125, and 51 gives 127 with 0x8000 for 127.5. A speed of 0 is raised to 1.
  BeginAdlibSong(*this, std::max<int32_t>(header.Speed, 1), 5 * tempo / 2, (5 * tempo) % 2 != 0 ? 0x8000 : 0);
  TFMKImport fmk{*this, file, 0, {}};
  fmk.InstrumentCount = std::min<int32_t>(header.InstrumentCount, FMKMaxInstruments);
  Name = fmk.ReadName(TFMKHeader::TitleAt, TFMKHeader::TitleWidth);
  Author = fmk.ReadName(TFMKHeader::TitleAt + TFMKHeader::TitleWidth, TFMKHeader::TitleWidth);
  DeepTremolo = InitialDeepTremolo = (header.Flags & 0x08) != 0;
  DeepVibrato = InitialDeepVibrato = (header.Flags & 0x10) != 0;

  SetAdlibTracks(*this, FMKTracks);
  std::array<uint8_t, FMKTracks> type{}, voice{};
  int32_t usedTracks = 0;
  for (int32_t t = 0; t < FMKTracks; ++t) {
    const uint8_t b = file.At(TFMKHeader::TracksAt + size_t(t));
    type[size_t(t)] = b & 7;
    // The low three bits are the type and the rest the chip voice, 0 standing for none: 0x26 is
    // type 6 on voice 4.
    voice[size_t(t)] = b >> 3 >= 1 && b >> 3 <= 18 ? uint8_t(b >> 3) : 0;
    // One past the last track in use, so an unused track between used ones is still walked.
    if (type[size_t(t)] != FMKNoTrack) usedTracks = t + 1;
    // Four tracks share a byte with two bits each, the lowest first. Track 6 takes bits 4 and 5 of
    // the second byte.
    const int32_t pan = (header.Panning[size_t(t / 4)] >> (2 * (t % 4))) & 3;
    ChannelSettings[size_t(t)].Panning = pan == 0 ? 0 : pan == 2 ? 255 : 128;
    ChannelSettings[size_t(t)].OPL3Voice = voice[size_t(t)];
  }
  // For the lower half of a pair, the track that holds the upper half; the upper half itself keeps
  // -1. The chip joins voices that are three apart, such as 1 and 4.
  std::array<int32_t, FMKTracks> partner;
  partner.fill(-1);
  for (int32_t t = 0; t < usedTracks; ++t)
    for (int32_t o = 0; o < usedTracks; ++o)
      if (type[size_t(t)] == FMKFourOpHalf && type[size_t(o)] == FMKFourOpHalf && voice[size_t(t)] != 0 &&
          voice[size_t(o)] == voice[size_t(t)] + 3)
        partner[size_t(t)] = o;

  // Order list, then the description, instrument and pattern offsets.
  size_t pos = version == 2 ? 100 : 102;
  std::vector<uint16_t> orders;
  for (size_t i = 0; i < orderCount && pos < file.Size(); ++i) {
    const uint8_t entry = file.At(pos++);
    if (entry == 0xFF) break;
    // Entries 240..253 would name patterns the song cannot hold; 254 stays the skip mark.
    if (entry >= TrackSongPatterns && entry != PatternOrderSkip) continue;
    orders.push_back(entry);
  }
  // A song without a usable entry still plays its first pattern.
  if (orders.empty()) orders.push_back(0);
  const size_t descriptionAt = file.U16At(pos);
  pos += 2;
  if (descriptionAt != 0 && descriptionAt < file.Size()) {
    std::string text;
    // The first byte is the number of lines, each 20 bytes wide; ReadName stops at the end of the
    // file if the count promises more.
    for (size_t line = 0; line < file.At(descriptionAt); ++line) {
      if (line > 0) text += '\r';
      text += fmk.ReadName(descriptionAt + 1 + 20 * line, 20);
    }
    Message = EngineFunctions::TrimRight(text);
  }

  // Runs at least once, so instrument 1 exists even when the file has none.
  for (int32_t i = 1; i <= std::max(fmk.InstrumentCount, 1); ++i) {
    TEngineInstrument& slot = NewAdlibInstrument(*this, i);
    slot.OPL3AdlibTuning = false;
    slot.OPL3Volume = 64;
    const size_t at = file.U16At(pos + 2 * size_t(i - 1));
    // The slot has been created already, so a missing or cut record leaves a silent place and the
    // numbers of later instruments stay right.
    if (i > fmk.InstrumentCount || at == 0 || at + FMKInstrumentRecord > file.Size()) continue;
    const auto b = [&](size_t k) { return file.At(at + 39 + k); };
    slot.OPL3Data.Registers = {b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7),
                               uint8_t(b(8) & 7), uint8_t(b(9) & 7), uint8_t(b(10) & 15), 0};
    slot.Name = fmk.ReadName(at + 12, 27);
    // The long name at 12 is preferred, and the 12 bytes before it serve when it is blank.
    if (slot.Name.empty()) slot.Name = fmk.ReadName(at, 12);
  }
  pos += 2 * size_t(fmk.InstrumentCount);

  for (int32_t p = 0; p < patternCount; ++p) {
    TEnginePattern* pattern = NewAdlibPattern(*this, p, FMKRows, FMKTracks);
    if (!pattern) continue;
    const size_t at = file.U32At(pos + 4 * size_t(p));
    if (at == 0 || at >= file.Size() || file.Size() - at < 2) continue;
    // A block starts with its length, which does not count these two bytes; a length reaching past
    // the file is shortened to it.
    const size_t end = std::min<size_t>(at + 2 + file.U16At(at), file.Size());
    ReadFMKPattern(fmk, *pattern, at + 2, end);
  }

  // Derived instruments, in the order the song plays its patterns.
  std::array<int32_t, FMKTracks> lastBase{};
  std::vector<bool> visited(size_t(patternCount), false);
  for (const uint16_t entry : orders) {
    // This also passes over the skip mark 254, as patternCount is at most 240.
    if (entry >= patternCount || !Patterns[entry]) continue;
    TEnginePattern& pattern = *Patterns[entry];
    for (int32_t r = 0; r < FMKRows; ++r)
      for (int32_t t = 0; t < usedTracks; ++t) {
        TEnginePatternNote cell = pattern.HoleNote(r, t);
        // Done on repeated visits too, since the patterns that follow depend on it. The cells
        // themselves are rewritten on the first visit alone, so a pattern heard twice keeps the
        // instruments of its first playing.
        if (cell.Instrument != 0) lastBase[size_t(t)] = fmk.OriginalInstrument(cell.Instrument);
        if (visited[entry] || cell.Note < 1 || cell.Note > 120) continue;
        const int32_t base = cell.Instrument != 0 ? fmk.OriginalInstrument(cell.Instrument) : lastBase[size_t(t)];
        if (base == 0) continue;
        // Starts from the cell's own value, so that a note on a melodic track is left as it was,
        // including one that names no instrument.
        int32_t derived = cell.Instrument;
        if (type[size_t(t)] >= 1 && type[size_t(t)] <= 5)
          derived = fmk.DeriveInstrument(base, 5 - type[size_t(t)], TFMKDerived::Drum);
        else if (type[size_t(t)] == FMKFourOpHalf && partner[size_t(t)] >= 0)
          derived = fmk.DeriveInstrument(base, lastBase[size_t(partner[size_t(t)])], TFMKDerived::FourOp);
        if (derived != cell.Instrument) {
          cell.Instrument = uint8_t(derived);
          pattern.SetzeNote(r, t, cell);
        }
      }
    visited[entry] = true;
  }

  SetAdlibOrders(*this, orders, 0);
  FinishAdlibSong(*this);
  return true;
}
