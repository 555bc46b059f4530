// The song's effect notation (characters, codes, names, layouts, limits) and the converters
// between the module formats' effect numbering and the internal effect numbers.

#include <algorithm>
#include <cctype>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"

// Rewrites one pattern cell at a time, in place: the loading converters turn a file's command
// number into an internal effect, the saving ones turn it back. The MOD and S3M pairs look the
// number up in tables, and a rule beside it says whether the parameter passes as a byte or needs
// the switch that follows. The MadTracker 2 converter puts the number in the cell and reuses both
// loaders, while the Imago Orpheus one moves a second effect to another column where it can. The
// notation methods depend on EffectLetterSet. These assertions stop the build when a table and the
// code disagree.
static_assert(InternalToMODEffects[eeBPM].Effect == mfeSpeedTempo &&
              InternalToMODEffects[eeFractionalBPM].Effect == DroppedEffect);
static_assert(InternalToS3MEffects[eeBPM].Effect == sfcTempo &&
              InternalToS3MEffects[eeFractionalBPM].Effect == DroppedEffect);
// The tables are indexed by command number, so a row added or lost in the middle would shift those
// after it; checks on single rows like this catch that.
static_assert(MODToInternalEffects[mfeOwnCallback].Effect == eeCallback);

namespace {

// The cast is needed because toupper is undefined for a negative char.
char Upper(char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); }

// Clears just the effect column. Callers that have moved the value to the volume column rely on
// that.
void Drop(TEnginePatternNote& cell) {
  cell.Effect = 0;
  cell.EffectParameter = 0;
}

void Set(TEnginePatternNote& cell, int32_t effect, int32_t parameter) {
  cell.Effect = static_cast<uint16_t>(effect);
  cell.EffectParameter = static_cast<uint16_t>(parameter);
}

bool IsTypeOneOf(TEngineTrackType type, std::initializer_list<TEngineTrackType> types) {
  for (TEngineTrackType t : types)
    if (t == type) return true;
  return false;
}

}  // namespace

// --- Notation ---

char TEngineTrack::EffektZuChar(int32_t effect) const {
  // An empty effect gives a zero character, while an effect the notation has no letter for gives a
  // question mark.
  if (effect == 0) return '\0';
  if (EffectLetterSet == eelsMODXM) {
    // The table starts at effect 1, hence the index of one less.
    if (effect >= 1 && effect <= eeLastGeneral && GeneralEffects[effect - 1].MODXMChar != 0)
      return GeneralEffects[effect - 1].MODXMChar;
  } else if (EffectLetterSet == eelsS3MIT) {
    // 1 to 26 are the letters and 27 to 32 the digits 0 to 5: effect 20 is T, effect 28 is 1.
    // CharZuEffekt reverses this.
    if (effect >= 1 && effect <= 26) return static_cast<char>('A' + effect - 1);
    if (effect >= 27 && effect <= 32) return static_cast<char>('0' + effect - 27);
  }
  return '?';
}

int32_t TEngineTrack::CharZuEffekt(char ch) const {
  ch = Upper(ch);
  if (EffectLetterSet == eelsMODXM) {
    for (int32_t n = 1; n <= eeLastGeneral; ++n)
      if (GeneralEffects[n - 1].MODXMChar == ch) return n;
  } else if (EffectLetterSet == eelsS3MIT) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 1;
    if (ch >= '0' && ch <= '5') return ch - '0' + 27;
  }
  return 0;
}

std::string TEngineTrack::EffektZuChars(int32_t effect) const {
  // Two base-36 digits: effect 40 is 1 * 36 + 4 and is written as the digits 1 and 4. Two digits
  // reach up to 1295.
  return EngineFunctions::Ext36(effect / 36) + EngineFunctions::Ext36(effect % 36);
}

int32_t TEngineTrack::CharsZuEffekt(const std::string& text) const {
  // Text of another length counts as no effect.
  if (text.size() != 2) return 0;
  return EngineFunctions::Ext36ToByte(text[0]) * 36 + EngineFunctions::Ext36ToByte(text[1]);
}

std::string TEngineTrack::EffektName(int32_t effect) const {
  const TEngineEffectInfo* info = EffectInfo(effect);
  if (info == nullptr) return {};
  std::string name(info->Name);
  // A changed number means that the effect was the form for the cell's second command, which
  // shares its name with the first.
  if (OPL3FirstSlotEffect(effect) != effect) name += " (second command of the cell)";
  return name;
}

int32_t TEngineTrack::EffektMax(int32_t effect) const {
  const TEngineEffectInfo* info = EffectInfo(effect);
  return info ? info->Max : 0;
}

std::string TEngineTrack::EffektString(int32_t effect) const {
  effect = OPL3FirstSlotEffect(effect);
  if (EffectLetterSet > eelsQXT) return {};
  const TEngineEffectInfo* info = EffectInfo(effect);
  const bool native = EffectLetterSet == eelsQXTCompact || EffectLetterSet == eelsQXT;
  std::string_view layout;
  // The two native notations describe the whole effect list, the letter notations only the part up
  // to eeLastGeneral. Beyond that the layout stays empty and the effect is shown as undefined.
  if (info != nullptr && (native || effect <= eeLastGeneral))
    layout = EffectLetterSet == eelsQXT ? info->LayoutQXT : info->Layout;
  const std::string code = native ? EffektZuChars(effect) : std::string(1, EffektZuChar(effect));
  if (!layout.empty()) {
    // The portamentos have a plain form as well as the one in the layout, so both are shown.
    if (effect == eePortamentoDown || effect == eePortamentoUp)
      return code + "xx/" + code + std::string(layout) + ": " + EffektName(effect);
    return code + std::string(layout) + ": " + EffektName(effect);
  }
  if (effect == 0) return {};
  return code + "xx: Undefined";
}

// --- MOD/XM ---

void TEngineTrack::KonvertiereMODEffekt(TEnginePatternNote& cell, bool hasVolumeColumn) const {
  const uint8_t p = static_cast<uint8_t>(cell.EffectParameter);
  const uint8_t x = p >> 4;
  const uint8_t y = p & 15;
  const uint16_t file = cell.Effect;
  cell.EffectParameter = p;
  // A number beyond the table or without an internal effect clears the effect and leaves the
  // parameter byte in the cell.
  if (file >= MODToInternalEffects.size() || MODToInternalEffects[file].Effect < 0) {
    cell.Effect = 0;
    return;
  }
  const TEffectConversion& row = MODToInternalEffects[file];
  cell.Effect = static_cast<uint16_t>(row.Effect);
  switch (row.Rule) {
    case eprUpperWins:
      // When both nibbles are filled the upper one counts: 0x35 becomes 0x30, while 0x05 stays.
      if (x != 0) cell.EffectParameter = p & 0xF0;
      break;
    case eprDecimalRow:
      // The row is stored as two decimal digits in the nibbles, so 0x12 means row 12 and not 18.
      cell.EffectParameter = static_cast<uint16_t>(x * 10 + y);
      break;
    case eprSpecial:
      // Command 0 with parameter 0 is an empty cell, not an arpeggio.
      if (file == mfeArpeggio && p == 0) cell.Effect = 0;
      if (file == mfeSpeedTempo && p == 255 && SampleCount == 15 && !hasVolumeColumn) cell.Effect = 0;
      break;
    case eprByte:
      break;
  }
}

void TEngineTrack::KonvertiereMODEffektFuersSpeichern(TEnginePatternNote& cell, bool hasVolumeColumn) const {
  const int32_t effect = cell.Effect;
  const int32_t p = cell.EffectParameter & 0xFF;
  const int32_t x = p >> 4;
  const int32_t y = p & 15;
  if (effect >= static_cast<int32_t>(InternalToMODEffects.size())) {
    Drop(cell);
  } else {
    const TEffectConversion& row = InternalToMODEffects[effect];
    if (row.Effect < 0) {
      Drop(cell);
    } else if (row.Rule == eprByte) {
      Set(cell, row.Effect, p);
    } else {
      switch (effect) {
        case eeSpeed:
          // From 32 on an F sets the tempo: 31 is the largest speed MOD and XM hold.
          Set(cell, mfeSpeedTempo, std::min(p, 31));
          break;
        case eePatternBreak:
          // Packs the row into decimal digits again, so 12 is written as 0x12, the reverse of
          // loading.
          Set(cell, mfePatternBreak, (p / 10) * 16 + p % 10);
          break;
        case eePortamentoDown:
        case eePortamentoUp: {
          const int32_t fine = effect == eePortamentoDown ? 0x20 : 0x10;
          // In these song types 0xEy and 0xFy are fine slides. 0xFy goes over as it is; 0xEy moves
          // in quarter steps, so it is divided by four and the rest is lost: 0xE9 upwards becomes
          // 0x12 under the extended command, and 0xE3 becomes 0x10.
          if (IsTypeOneOf(TrackType, {ettS3M, ettIT, ettQXT, ettZMM}) && x == 0xE)
            Set(cell, mfeExtended, fine + y / 4);
          else if (IsTypeOneOf(TrackType, {ettS3M, ettIT, ettQXT, ettZMM}) && x == 0xF)
            Set(cell, mfeExtended, fine + y);
          else
            Set(cell, row.Effect, p);
          break;
        }
        case eeExtendedS3M:
          // The same functions have other numbers in the extended MOD command: 0x32, vibrato
          // waveform 2, becomes 0x42. Sub-commands 5, 6, 7 and 0xA have no MOD form and are
          // dropped, and 9 moves to the extra fine portamento command.
          switch (x) {
            case 0: Set(cell, mfeExtended, p); break;
            case 1: Set(cell, mfeExtended, 0x30 + y); break;
            case 2: Set(cell, mfeExtended, 0x50 + y); break;
            case 3: Set(cell, mfeExtended, 0x40 + y); break;
            case 4: Set(cell, mfeExtended, 0x70 + y); break;
            case 9: Set(cell, mfeExtraFinePortamento, p); break;
            case 0xB: Set(cell, mfeExtended, 0x60 + y); break;
            case 5: case 6: case 7: case 0xA: Drop(cell); break;
            default: Set(cell, mfeExtended, p); break;
          }
          break;
        case eeTempo:
          if (p > 32) Set(cell, mfeSpeedTempo, p); else Drop(cell);
          break;
        case eeBPM:
          // Tests the full parameter and not its low byte, since 300 would otherwise pass as 300 -
          // 256 = 44.
          if (cell.EffectParameter >= 33 && cell.EffectParameter <= 255) Set(cell, mfeSpeedTempo, p); else Drop(cell);
          break;
      }
    }
  }
  // A MOD's effect is one hex digit: the XM letters from G on (and this system's own) have no MOD
  // form. Written as their low digit they were other effects: a tremor (T) a pattern break.
  if (!hasVolumeColumn && cell.Effect > mfeSpeedTempo) Drop(cell);
  // A MOD cell has no volume column, so the volume takes the effect's place and replaces whatever
  // was converted above.
  if (!hasVolumeColumn && cell.VolumeCommand == evcVolume) {
    Set(cell, mfeVolume, cell.Volume);
    cell.VolumeCommand = evcNone;
    cell.Volume = 0;
  }
}

// --- S3M/IT ---

void TEngineTrack::KonvertiereS3MEffekt(TEnginePatternNote& cell, bool itStyle) const {
  const uint8_t p = static_cast<uint8_t>(cell.EffectParameter);
  const uint8_t low = static_cast<uint8_t>(cell.Effect);
  cell.EffectParameter = p;
  // The unsigned subtraction turns 0 into 255, so a single comparison accepts exactly 1 to 26.
  // Those letters have the same numbers in the file and inside.
  if (static_cast<uint8_t>(low - 1) < 26) {
    cell.Effect = low;
    // S3M stores the row as decimal digits in the nibbles, so 0x12 becomes 12. Impulse Tracker
    // stores the plain number.
    if (low == eePatternBreak && !itStyle) cell.EffectParameter = static_cast<uint16_t>((p >> 4) * 10 + (p & 15));
    return;
  }
  if (low == sfcMIDIMacroSmooth) {
    cell.Effect = eeMIDIMacroSmooth;
    return;
  }
  const uint16_t file = cell.Effect;
  // Starts from no effect, so a number that isn't in the list leaves the effect empty.
  cell.Effect = 0;
  for (const TS3MOwnCommand& own : S3MOwnCommands)
    if (own.File == file) cell.Effect = own.Internal;
}

void TEngineTrack::KonvertiereS3MEffektFuersSpeichern(TEnginePatternNote& cell, bool toIT) const {
  const int32_t effect = cell.Effect;
  const int32_t p = cell.EffectParameter & 0xFF;
  const int32_t x = p >> 4;
  const int32_t y = p & 15;
  if (effect >= static_cast<int32_t>(InternalToS3MEffects.size())) {
    Drop(cell);
    return;
  }
  const TEffectConversion& row = InternalToS3MEffects[effect];
  if (row.Rule == eprByte) {
    if (row.Effect < 0) Drop(cell); else Set(cell, row.Effect, p);
    return;
  }
  switch (effect) {
    case eePatternBreak:
      // The reverse of loading: row 12 stays 12 for Impulse Tracker and is written as 0x12 for
      // S3M.
      Set(cell, sfcPatternBreak, toIT ? p : (p / 10) * 16 + p % 10);
      break;
    case eePortamentoDown:
    case eePortamentoUp:
      // In MOD and XM songs the whole range is an ordinary slide, but S3M reads 0xE0 and up as
      // fine slides. Such a speed is held at 0xDF, the fastest ordinary one.
      Set(cell, effect, p >= 0xE0 && IsTypeOneOf(TrackType, {ettMOD, ettXM}) ? 0xDF : p);
      break;
    case eePanning: {
      const bool fullRangeSong = IsTypeOneOf(TrackType, {ettXM, ettIT, ettQXT, ettZMM});
      // Songs with panning 0..128 are doubled for Impulse Tracker, where 128 would give 256 and is
      // held at 255. 0xA4 means surround and becomes the extended command 0x91; other values have
      // no form and are dropped.
      if (toIT && !fullRangeSong) {
        if (p == 0xA4) Set(cell, sfcExtended, 0x91);
        else if (p <= 0x80) Set(cell, sfcPanning, p * 2 > 255 ? 255 : p * 2);
        else Drop(cell);
      } else if (!toIT && fullRangeSong) {
        // The other direction halves the full range, so 255 becomes 127.
        Set(cell, sfcPanning, p / 2);
      } else {
        Set(cell, sfcPanning, p);
      }
      break;
    }
    case eeFinePortamento:
      if (y == 0) { Drop(cell); break; }
      switch (x) {
        // An extra fine slide becomes a portamento with 0xE in the upper nibble: 0x13 is written
        // as slide up 0xE3. A step of zero was dropped above.
        case 1: Set(cell, sfcPortamentoUp, 0xE0 + y); break;
        case 2: Set(cell, sfcPortamentoDown, 0xE0 + y); break;
        case 5: case 6: case 7: case 9: case 0xA: Set(cell, sfcExtended, p); break;
        default: Drop(cell); break;
      }
      break;
    case eeExtendedMOD:
      // Maps the extended MOD sub-commands to S3M commands. Fine slides get 0xF as their upper
      // nibble, so 0x13 becomes slide up 0xF3. Fine volume up has it below instead: 0xA3 becomes
      // 0x3F, and 0xB3, which goes down, becomes 0xF3.
      switch (x) {
        case 0: Set(cell, eeSetFilterMode, p); break;
        case 1: Set(cell, sfcPortamentoUp, p | 0xF0); break;
        case 2: Set(cell, sfcPortamentoDown, p | 0xF0); break;
        case 3: Set(cell, sfcExtended, 0x10 + y); break;
        case 4: Set(cell, sfcExtended, 0x30 + y); break;
        case 5: Set(cell, sfcExtended, 0x20 + y); break;
        case 6: Set(cell, sfcExtended, 0xB0 + y); break;
        case 7: Set(cell, sfcExtended, 0x40 + y); break;
        case 9: Set(cell, sfcRetrig, y); break;
        case 0xA: if (y == 0) Drop(cell); else Set(cell, sfcVolumeSlide, y * 16 + 15); break;
        case 0xB: if (y == 0) Drop(cell); else Set(cell, sfcVolumeSlide, p | 0xF0); break;
        default: Set(cell, sfcExtended, p); break;
      }
      break;
    case eeVolume:
      if (TrackType == ettQXT) {
        Set(cell, eeVolume, p);
      } else if (cell.VolumeCommand == evcNone) {
        cell.VolumeCommand = evcVolume;
        cell.Volume = static_cast<uint8_t>(p);
        Drop(cell);
      } else {
        Set(cell, eeVolume, p);
      }
      break;
    case eeSpeedTempo: {
      // The formats part at 32: in XM and MadTracker 2 songs that is already a tempo, in the
      // others still a speed.
      const int32_t speedLimit = IsTypeOneOf(TrackType, {ettXM, ettMT2}) ? 31 : 32;
      Set(cell, p <= speedLimit ? sfcSpeed : sfcTempo, p);
      break;
    }
    case eeBPM:
      if (cell.EffectParameter >= 32 && cell.EffectParameter <= 255) Set(cell, sfcTempo, p); else Set(cell, eeBPM, p);
      break;
  }
}

// --- MadTracker 2 ---

void TEngineTrack::KonvertiereMT2Befehl(TEnginePatternNote& cell, const TMT2Command& command) const {
  // 0 is no note, 1 to 96 are moved up by an octave, so 49 becomes 61, and higher values are a
  // note off.
  cell.Note = command.Note == 0 ? uint8_t(enNoNote) : command.Note <= 96 ? uint8_t(command.Note + 12) : uint8_t(enNoteOff);
  cell.Instrument = command.Instrument;
  cell.VolumeCommand = evcNone;
  cell.Volume = 0;
  cell.Effect = 0;
  cell.EffectParameter = 0;
  cell.Panning = NoCellPanning;
  cell.Filter = NoCellFilter;
  const uint8_t v = command.Volume;
  // The volume column holds 0..64 as twice the value plus 16: 0x50 gives (80 - 16) / 2 = 32.
  if (v >= 0x10 && v <= 0x90) {
    cell.VolumeCommand = evcVolume;
    cell.Volume = static_cast<uint8_t>((v - 16) / 2);
  } else if (v >= 0xA0 && v <= 0xDF) {
    static constexpr uint16_t Commands[4] = {evcVolumeSlideDown, evcVolumeSlideUp, evcFineVolumeSlideDown,
                                             evcFineVolumeSlideUp};
    // The upper nibble, 0xA to 0xD, picks the entry and the lower one is the amount, so 0xB5
    // slides up by 5.
    cell.VolumeCommand = Commands[(v >> 4) - 0xA];
    cell.Volume = v & 15;
  }
  cell.EffectParameter = static_cast<uint16_t>(command.Parameter1 | command.Parameter2 << 8);
  if (command.Command == 0 && command.Parameter1 == 0 && command.Parameter2 == 0) return;
  switch (command.Command) {
    case 0x00:
      // In this group and in 0x10 Parameter2 is the command number and not part of the value. Both
      // loaders cut the parameter down to its low byte, Parameter1, which removes it from there.
      cell.Effect = command.Parameter2;
      KonvertiereMODEffekt(cell, true);
      return;
    case 0x10:
      cell.Effect = command.Parameter2;
      KonvertiereS3MEffekt(cell, true);
      return;
    case 0x08:
      // Replaces the combined parameter set above, as the second byte here is a panning and goes
      // to its own column.
      Set(cell, eeSetPanningPolarity, command.Parameter1);
      cell.Panning = command.Parameter2;
      return;
  }
  for (const TS3MOwnCommand& plain : MT2PlainCommands)
    if (plain.File == command.Command) {
      cell.Effect = plain.Internal;
      return;
    }
  cell.Effect = 0;
}

// --- Imago Orpheus ---

void TEngineTrack::KonvertiereIMFEffekt(TEnginePatternNote& cell, uint8_t effect, uint8_t a) const {
  // True when the cell already has an effect. Then a command with a volume, panning or filter form
  // goes to that column, while one without, such as the speed, overwrites the effect.
  const bool taken = cell.Effect != 0;
  const uint8_t x = a >> 4;
  const uint8_t y = a & 15;
  // Drops the command by leaving the effect as it is, with its parameter cut to a byte.
  auto nothing = [&] { cell.EffectParameter &= 0xFF; };
  auto volume = [&](uint16_t command, int32_t value) {
    cell.VolumeCommand = command;
    cell.Volume = static_cast<uint8_t>(value);
  };
  // Takes two values because the columns have different scales: the first is for a free effect
  // column, the second for the volume column.
  auto effectOrVolume = [&](int32_t internal, int32_t value, uint16_t command, int32_t volumeValue) {
    if (taken) volume(command, volumeValue); else Set(cell, internal, value);
  };
  switch (effect) {
    case 0x01: Set(cell, eeSpeed, a); break;
    case 0x02: Set(cell, eeTempo, a); break;
    case 0x03: effectOrVolume(eeTonePortamento, a, evcTonePortamento, a); break;
    case 0x04: Set(cell, eeTonePortamentoVolumeSlide, a); break;
    case 0x05: effectOrVolume(eeVibrato, a, evcSetVibrato, a); break;
    case 0x06: Set(cell, eeVibratoVolumeSlide, a); break;
    case 0x07: Set(cell, eeFineVibrato, a); break;
    case 0x08: Set(cell, eeTremolo, a); break;
    case 0x09: Set(cell, eeArpeggio, a); break;
    case 0x0A:
      // With the effect column taken, panning goes to the panning column if the volume column is
      // in use too. Otherwise it is quartered for the volume column, so 255 becomes 63.
      if (!taken) Set(cell, eePanning, a);
      else if (cell.VolumeCommand != evcNone) cell.Panning = a;
      else volume(evcPanning, a / 4);
      break;
    case 0x0B:
      // If both nibbles are filled in the second effect, the lower one wins and the slide goes
      // left.
      if (!taken) Set(cell, eePanningSlide, a);
      else if (y != 0) volume(evcPanningSlideLeft, y);
      else if (x != 0) volume(evcPanningSlideRight, x);
      else nothing();
      break;
    case 0x0C:
      if (a <= 64) volume(evcVolume, a); else nothing();
      break;
    case 0x0D:
      // Both halves filled (neither of them F, the fine forms) slide down by the lower one.
      if (!taken) Set(cell, eeVolumeSlide, x != 0 && y != 0 && x != 15 && y != 15 ? y : a);
      else if (y != 0) volume(evcVolumeSlideDown, y);
      else if (x != 0) volume(evcVolumeSlideUp, x);
      else nothing();
      break;
    case 0x0E:
      // Fine volume slide: the upper half slides up and wins, the lower one slides down (F included:
      // 0x0F is 15 down, not an S3M-style fine slide up).
      if (!taken) {
        if (x != 0) Set(cell, eeExtendedMOD, 0xA0 + x);
        else if (y != 0) Set(cell, eeExtendedMOD, 0xB0 + y);
        else nothing();
      } else if (x != 0) {
        volume(evcFineVolumeSlideUp, x);
      } else if (y != 0) {
        volume(evcFineVolumeSlideDown, y);
      } else {
        nothing();
      }
      break;
    case 0x10: Set(cell, eeNoteSlideUp, a); break;
    case 0x11: Set(cell, eeNoteSlideDown, a); break;
    // A quarter is enough for the volume column, because VolumeEffectCommands multiplies by four
    // again: 0x20 is stored as 8 and slides by 32.
    case 0x12: effectOrVolume(eePortamentoUp, a, evcPortamentoUp, a / 4); break;
    case 0x13: effectOrVolume(eePortamentoDown, a, evcPortamentoDown, a / 4); break;
    case 0x14:
    case 0x15: {
      // Small values keep quarter steps as an extra fine slide and larger ones become a fine slide
      // in sixteenths: 0x3C gives 0xEF, 0x40 gives 0xF4.
      const int32_t d = a < 0x40 ? 0xE0 + a / 4 : 0xF0 + a / 16;
      if (effect == 0x14) effectOrVolume(eePortamentoUp, d, evcPortamentoUp, d / 4);
      else effectOrVolume(eePortamentoDown, d, evcPortamentoDown, d / 4);
      break;
    }
    case 0x16:
      if (taken) cell.Filter = a; else Set(cell, eeMIDIMacro, a);
      break;
    case 0x17:
      // Adding 128 selects a fixed macro, since lower values would be passed to the active macro
      // instead.
      if (taken) cell.Filter = static_cast<uint8_t>(y + 128); else Set(cell, eeMIDIMacro, y + 128);
      break;
    case 0x18: Set(cell, eeSampleOffset, a); break;
    case 0x19: Set(cell, eeExtendedS3M, 0xA0 + y); break;
    case 0x1A:
      if (!taken) Set(cell, eeKeyOff, a);
      else if (cell.Note != 0) cell.Note = enNoteOff;
      else nothing();
      break;
    case 0x1B: Set(cell, eeRetrig, a); break;
    case 0x1C: Set(cell, eeTremor, a); break;
    case 0x1D: Set(cell, eePatternJump, a); break;
    // The nibbles are decimal digits, so 0x12 is row 12.
    case 0x1E: Set(cell, eePatternBreak, x * 10 + y); break;
    case 0x1F: Set(cell, eeGlobalVolume, a); break;
    case 0x20: Set(cell, eeGlobalVolumeSlide, a); break;
    case 0x21:
      // Translates the extended command by its upper nibble into MOD or S3M sub-commands. Vibrato
      // waveform 0x52, for example, becomes 0x32.
      switch (x) {
        case 0x1: Set(cell, eeExtendedMOD, y); break;
        case 0x3: Set(cell, eeExtendedS3M, 0x10 + y); break;
        case 0x5: Set(cell, eeExtendedS3M, 0x30 + y); break;
        case 0x8: Set(cell, eeExtendedS3M, 0x40 + y); break;
        case 0xA: Set(cell, eeExtendedS3M, 0xB0 + y); break;
        case 0xB: Set(cell, eeExtendedS3M, 0xE0 + y); break;
        case 0xC: Set(cell, eeExtendedS3M, 0xC0 + y); break;
        case 0xD: Set(cell, eeExtendedS3M, 0xD0 + y); break;
        // A fixed value that ignores the lower nibble; ErweiterteS3MEffekte switches the volume
        // envelope off for it.
        case 0xE: Set(cell, eeExtendedS3M, 0x77); break;
        case 0xF: Set(cell, eeExtendedMOD, 0xF0 + y); break;
        default: nothing(); break;
      }
      break;
    default: nothing(); break;
  }
}
