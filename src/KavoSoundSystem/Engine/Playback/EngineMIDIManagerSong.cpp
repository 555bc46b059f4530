/*
 * Turns what a song channel plays at one tick into MIDI events, appended to Events at EventTime.
 * ProcessChannel is the entry: it reads the channel's current cells, works out note and velocity,
 * and calls the senders for notes, aftertouch, controllers, pitch bend and macros. The senders
 * share the Channels table, which remembers for each of the 16 MIDI channels the bank, program and
 * bend range last sent and which notes sound for which owner. Notes are ended, bent or pressed by
 * looking them up there, so a note has to be entered by NoteOnOff before the other senders can
 * reach it. A configured global macro replaces the plain event for note on, note off, bank and
 * program.
 */
#include "Engine/Plugins/EngineMIDIManager.h"

#include <algorithm>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIMacro.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

// --- Song channels into MIDI events ----------------------------------------------------------------

namespace {

// Indexes into Config.Global, the macros that stand in for plain events; an empty macro means the
// plain event is sent.
constexpr size_t GlobalNoteOn = 3;
constexpr size_t GlobalNoteOff = 4;
constexpr size_t GlobalBankChange = 7;
constexpr size_t GlobalProgramChange = 8;

// An instrument with this action lets its notes sound on when the channel plays the next one.
constexpr int32_t NewNoteActionContinue = 1;

// Limits rather than masks: 200 becomes 127, where & 127 would give 72.
uint8_t Byte7(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }

// The instrument a channel plays through MIDI: the one its row named, else the one of its note.
TEngineInstrument* ChannelInstrument(const TEngineChannel& channel) {
  return channel.RequestedInstrument != nullptr ? channel.RequestedInstrument : channel.Instrument;
}

}  // namespace

// Controller and value are masked to 7 bits, so a status byte can't appear among the data; a value
// of 130 goes out as 2.
void TEngineMIDIManager::ControllerChange(TEngineChannel*, int32_t MC, int32_t Controller, int32_t Value,
                                          const TMIDIConfig&) {
  Events.AddEvent(EventTime, static_cast<uint8_t>(0xB0 + (MC & 15)), static_cast<uint8_t>(Controller & 127),
                  static_cast<uint8_t>(Value & 127));
}

// Brings the MIDI channel's bank, program and bend range up to date first, sending only what
// differs from the remembered state, then handles the note. Note counts from 1: 1 to 120 starts a
// note, 121 and above ends the owner's notes, and 0 does the setup only.
void TEngineMIDIManager::NoteOnOff(TEngineChannel* Channel, int32_t MC, uint32_t AProgram, uint32_t ABank,
                                   uint32_t RangeMSB, uint32_t RangeLSB, int32_t Note, int32_t Velocity,
                                   TEngineChannel* Owner, bool EndPrevious, const TMIDIConfig& Config) {
  MC &= 15;
  TEngineMIDIManagerKanal& kanal = Channels[static_cast<size_t>(MC)];
  const uint8_t status = static_cast<uint8_t>(MC);
  const uint8_t panning = Channel != nullptr ? Byte7(Channel->FinalPanning / 2) : 64;

  // Returns false for an empty macro, which tells the caller to send the plain event itself. The
  // bank bytes are read from kanal at the time of the call, so kanal.Bank must be updated before.
  auto runGlobal = [&](size_t entry, int32_t note, int32_t velocity, uint8_t z) {
    const TMIDIString& macro = Config.Global[entry];
    if (EngineFunctions::IsMIDIStringEmpty(macro)) return false;
    const TMacroValues values{panning, static_cast<uint8_t>((kanal.Bank >> 7) & 127),
                              static_cast<uint8_t>(kanal.Bank & 127), z, z, 0};
    VerarbeiteMIDIMacro(Channel, macro, MC, note, velocity, velocity,
                        Channel != nullptr ? Channel->Panning / 2 : 64, values);
    return true;
  };
  // Takes the channel record as a parameter because a new note may end notes on other MIDI
  // channels; runGlobal is tied to kanal, so for another channel the macro values are built from
  // k's own bank.
  auto endNote = [&](TEngineMIDIManagerKanal& k, int32_t c, int32_t note) {
    const TMIDIString& macro = Config.Global[GlobalNoteOff];
    if (!EngineFunctions::IsMIDIStringEmpty(macro) && &k == &kanal) {
      runGlobal(GlobalNoteOff, note, 0, 0);
    } else if (!EngineFunctions::IsMIDIStringEmpty(macro)) {
      const TMacroValues values{panning, static_cast<uint8_t>((k.Bank >> 7) & 127), static_cast<uint8_t>(k.Bank & 127),
                                0, 0, 0};
      VerarbeiteMIDIMacro(Channel, macro, c, note, 0, 0, Channel != nullptr ? Channel->Panning / 2 : 64, values);
    } else {
      Events.AddEvent(EventTime, static_cast<uint8_t>(0x80 + c), static_cast<uint8_t>(note), 0);
    }
    k.NoteOn[static_cast<size_t>(note)] = false;
    k.NoteVelocity[static_cast<size_t>(note)] = 0;
    // Zero differs from the bend centre 8192, so the next start of this note sends a centring
    // bend.
    k.NotePitch[static_cast<size_t>(note)] = 0;
    k.NoteOwner[static_cast<size_t>(note)] = nullptr;
  };

  // Bank: each part only when the instrument allows it.
  const bool allowMSB = (ABank & 0x8000u) == 0;
  // Bit 15 of ABank blocks the upper bank half and bit 14 the lower. 0x4182 sends upper half 3 and
  // leaves the lower half alone.
  const bool allowLSB = (ABank & 0x4000u) == 0;
  const uint32_t msb = (ABank >> 7) & 127u;
  const uint32_t lsb = ABank & 127u;
  const bool msbDiffers = allowMSB && msb != ((kanal.Bank >> 7) & 127u);
  const bool lsbDiffers = allowLSB && lsb != (kanal.Bank & 127u);
  if (msbDiffers || lsbDiffers) {
    if (!EngineFunctions::IsMIDIStringEmpty(Config.Global[GlobalBankChange])) {
      // Both permitted halves are stored before the macro runs, since its letters a and b are
      // filled from kanal.Bank.
      if (allowMSB) kanal.Bank = (kanal.Bank & 127u) | (msb << 7);
      if (allowLSB) kanal.Bank = (kanal.Bank & ~127u) | lsb;
      runGlobal(GlobalBankChange, Note > 0 ? Note - 1 : 0, 0, 0);
    } else {
      // Controllers 0 and 32 are the two halves of MIDI bank select; only a half that changed is
      // sent. The bank precedes the program change because receivers apply it when the program is
      // selected.
      if (msbDiffers) {
        kanal.Bank = (kanal.Bank & 127u) | (msb << 7);
        Events.AddEvent(EventTime, static_cast<uint8_t>(0xB0 + status), 0, static_cast<uint8_t>(msb));
      }
      if (lsbDiffers) {
        kanal.Bank = (kanal.Bank & ~127u) | lsb;
        Events.AddEvent(EventTime, static_cast<uint8_t>(0xB0 + status), 32, static_cast<uint8_t>(lsb));
      }
    }
  }

  // Bit 7 set in AProgram means the instrument asks for no program change. A macro receives the
  // program number through its letters z and p.
  if (AProgram != kanal.Program && (AProgram & 0x80u) == 0) {
    kanal.Program = AProgram;
    if (!runGlobal(GlobalProgramChange, Note > 0 ? Note - 1 : 0, 0, static_cast<uint8_t>(AProgram)))
      Events.AddEvent(EventTime, static_cast<uint8_t>(0xC0 + status), static_cast<uint8_t>(AProgram), 0);
  }

  // A range half of 128 or more means "not given" and keeps the remembered value; if either given
  // half differs, both are sent again.
  if ((RangeMSB < 128 && RangeMSB != kanal.PitchBendRangeMSB) || (RangeLSB < 128 && RangeLSB != kanal.PitchBendRangeLSB)) {
    if (RangeMSB < 128) kanal.PitchBendRangeMSB = RangeMSB;
    if (RangeLSB < 128) kanal.PitchBendRangeLSB = RangeLSB;
    const uint8_t cc = static_cast<uint8_t>(0xB0 + status);
    // Controllers 100 and 101 at zero select the registered parameter for bend range; data entry 6
    // then sets semitones and 38 cents, so the selection must come first.
    Events.AddEvent(EventTime, cc, 100, 0);
    Events.AddEvent(EventTime, cc, 101, 0);
    Events.AddEvent(EventTime, cc, 6, static_cast<uint8_t>(kanal.PitchBendRangeMSB & 127));
    Events.AddEvent(EventTime, cc, 38, static_cast<uint8_t>(kanal.PitchBendRangeLSB & 127));
  }

  if (Note >= 1 && Note <= 120) {
    // The flag was left by the channel's previous note, so that note's instrument decides whether
    // it is cut. All 16 MIDI channels are searched because the owner's earlier notes may lie on a
    // different one.
    if (Channel != nullptr && Channel->MIDIResetPending) {
      for (int32_t c = 0; c < 16; ++c) {
        TEngineMIDIManagerKanal& k = Channels[static_cast<size_t>(c)];
        for (int32_t n = 0; n < 128; ++n)
          if (k.NoteOn[static_cast<size_t>(n)] && k.NoteOwner[static_cast<size_t>(n)] == Owner) endNote(k, c, n);
      }
    }
    // Stored only after the check above, as it applies to the note started now when the next one
    // arrives.
    if (Channel != nullptr) Channel->MIDIResetPending = EndPrevious;
    const int32_t note = Note - 1;
    // Volume 32 becomes 64, and 64 becomes 128, limited to 127. The lower limit is 1 because a
    // MIDI note-on with velocity 0 means note-off.
    const int32_t velocity = std::clamp(Velocity * 2, 1, 127);
    const size_t n = static_cast<size_t>(note);
    // A bend left by slides would detune the new note, so it is centred before the note-on; data
    // bytes 0 and 64 make 64 * 128 = 8192.
    if (kanal.NotePitch[n] != 8192) {
      kanal.NotePitch[n] = 8192;
      Events.AddEvent(EventTime, static_cast<uint8_t>(0xE0 + status), 0, 64);
    }
    if (!runGlobal(GlobalNoteOn, note, velocity, 0))
      Events.AddEvent(EventTime, static_cast<uint8_t>(0x90 + status), static_cast<uint8_t>(note),
                      static_cast<uint8_t>(velocity));
    // This entry is what note-offs, KeyAfterTouch and NotePitch search for; without it the note
    // could no longer be ended.
    kanal.NoteOn[n] = true;
    kanal.NoteVelocity[n] = static_cast<uint32_t>(velocity);
    kanal.NoteOwner[n] = Owner;
  } else if (Note >= 121) {
    for (int32_t n = 0; n < 128; ++n)
      if (kanal.NoteOn[static_cast<size_t>(n)] && kanal.NoteOwner[static_cast<size_t>(n)] == Owner) endNote(kanal, MC, n);
  }
}

// Applies a volume change to the notes the owner has sounding on this MIDI channel. Volume 0 ends
// them; any other value is sent as polyphonic aftertouch.
void TEngineMIDIManager::KeyAfterTouch(TEngineChannel* Channel, int32_t MC, int32_t Velocity, TEngineChannel* Owner,
                                       const TMIDIConfig& Config) {
  MC &= 15;
  TEngineMIDIManagerKanal& kanal = Channels[static_cast<size_t>(MC)];
  // Scales 0..64 to MIDI: 32 gives 4064 / 64 = 63, and 64 gives 127.
  const int32_t velocity = std::clamp(Velocity * 127 / 64, 1, 127);
  for (size_t n = 0; n < 128; ++n) {
    if (!kanal.NoteOn[n] || kanal.NoteOwner[n] != Owner) continue;
    if (Velocity == 0) {
      const TMIDIString& macro = Config.Global[GlobalNoteOff];
      if (!EngineFunctions::IsMIDIStringEmpty(macro)) {
        const TMacroValues values{Channel != nullptr ? Byte7(Channel->FinalPanning / 2) : uint8_t{64},
                                  static_cast<uint8_t>((kanal.Bank >> 7) & 127), static_cast<uint8_t>(kanal.Bank & 127),
                                  0, 0, 0};
        // The note's remembered velocity is passed on as release velocity, whereas NoteOnOff ends
        // notes with 0.
        const int32_t stored = static_cast<int32_t>(kanal.NoteVelocity[n]);
        VerarbeiteMIDIMacro(Channel, macro, MC, static_cast<int32_t>(n), stored, stored,
                            Channel != nullptr ? Channel->Panning / 2 : 64, values);
      } else {
        Events.AddEvent(EventTime, static_cast<uint8_t>(0x80 + MC), static_cast<uint8_t>(n),
                        static_cast<uint8_t>(kanal.NoteVelocity[n] & 127));
      }
      kanal.NoteOn[n] = false;
      kanal.NoteVelocity[n] = 0;
      kanal.NoteOwner[n] = nullptr;
    } else {
      kanal.NoteVelocity[n] = static_cast<uint32_t>(velocity);
      Events.AddEvent(EventTime, static_cast<uint8_t>(0xA0 + MC), static_cast<uint8_t>(n), static_cast<uint8_t>(velocity));
    }
  }
}

// Moves the remembered bend of the owner's sounding notes by Delta and sends the result. The bend
// is a 14-bit value with 8192 as centre, split into two 7-bit bytes: 8192 + 5 = 8197 goes out as 5
// and 64.
void TEngineMIDIManager::NotePitch(TEngineChannel*, int32_t MC, int32_t Delta, TEngineChannel* Owner,
                                   const TMIDIConfig&) {
  if (Delta == 0) return;
  MC &= 15;
  TEngineMIDIManagerKanal& kanal = Channels[static_cast<size_t>(MC)];
  for (size_t n = 0; n < 128; ++n) {
    if (!kanal.NoteOn[n] || kanal.NoteOwner[n] != Owner) continue;
    // Summed in 64 bits so that a large Delta can't overflow before the limit to 0..16383 applies.
    const int32_t value = static_cast<int32_t>(std::clamp<int64_t>(int64_t{kanal.NotePitch[n]} + Delta, 0, 16383));
    kanal.NotePitch[n] = value;
    Events.AddEvent(EventTime, static_cast<uint8_t>(0xE0 + MC), static_cast<uint8_t>(value & 127),
                    static_cast<uint8_t>((value / 128) & 127));
  }
}

// Hands the macro text to ParseMIDIMacro with two callbacks: letter supplies the value for a
// placeholder, and send turns finished bytes into events. Values holds, in order, panning, upper
// bank, lower bank, z, p and a smooth flag, which letter doesn't read.
void TEngineMIDIManager::VerarbeiteMIDIMacro(TEngineChannel* Channel, const std::array<char, 32>& Macro, int32_t MC,
                                             int32_t Note, int32_t Velocity, int32_t Volume, int32_t Panning,
                                             const TMacroValues& Values) {
  const bool withoutInstrument = Channel == nullptr || ChannelInstrument(*Channel) == nullptr;
  bool usesChannel = false;

  // A system-exclusive part goes as one event up to its first F7; what follows it, or a plain
  // buffer, goes as one short event of 1 to 3 bytes (longer remainders are dropped).
  auto send = [&](const TMIDIMacroBytes& bytes) {
    size_t i = 0;
    if (bytes.Data[0] == 0xF0) {
      // Without an F7 the scan stops at Count and the whole buffer belongs to the exclusive part.
      size_t end = 1;
      while (end < bytes.Count && bytes.Data[end] != 0xF7) ++end;
      TEngineMIDIEvent* event = Events.AddEvent(EventTime, 0xF0, 0, 0);
      event->SysExData.assign(bytes.Data.begin(), bytes.Data.begin() + static_cast<std::ptrdiff_t>(std::min(end, bytes.Count)));
      // The copied range stops before the F7, so the end mark is added here, whether or not the
      // macro had one.
      event->SysExData.push_back(0xF7);
      i = end + 1;
    }
    // After F0 7F F7 C0 05 the index is 3 and 2 bytes remain, sent as C0 05. With no F7 the index
    // is Count + 1, and the comparison keeps the unsigned subtraction from wrapping.
    const size_t rest = i < bytes.Count ? bytes.Count - i : 0;
    if (rest >= 1 && rest <= 3 && !(usesChannel && withoutInstrument))
      Events.AddEvent(EventTime, bytes.Data[i], rest > 1 ? bytes.Data[i + 1] : 0, rest > 2 ? bytes.Data[i + 2] : 0);
  };
  // Values with the top bit set go to 127 here, while p and z are masked: 200 gives 127 in the
  // first case and 72 in the second.
  auto capped = [](uint8_t value) -> int32_t { return (value & 0x80) != 0 ? 127 : value; };
  auto letter = [&](char ch) -> int32_t {
    switch (ch) {
      case 'n': return Byte7(Note);
      case 'v': return Byte7(Velocity);
      case 'u': return Byte7(Volume);
      case 'x': return Byte7(Panning);
      case 'y': return capped(Values[0]);
      case 'a': return capped(Values[1]);
      case 'b': return capped(Values[2]);
      case 'p': return Values[4] & 127;
      case 'z': return Values[3] & 127;
      default: return -1;
    }
  };
  ParseMIDIMacro(Macro, withoutInstrument ? 15 : MC, letter, send, usesChannel);
}

// Trigger gates notes, volume changes and controllers; slides, cuts, retriggers and smooth macros
// are worked out on every call. The order matters: several effects return early, so the note and
// controllers are dealt with first.
void TEngineMIDIManager::ProcessChannel(TEngineChannel* Channel, bool Trigger, int32_t ATick, int32_t ATicksPerRow,
                                        int32_t MC, const TMIDIConfig& Config, const TEngineTrack& Song) {
  Tick = ATick;
  TicksPerRow = ATicksPerRow;
  if (Channel == nullptr) return;
  TEngineChannel& channel = *Channel;
  MC &= 15;
  TEngineInstrument* instrument = ChannelInstrument(channel);

  // A background voice is filtered by its parent's channel number, so soloing a channel keeps its
  // background voices too.
  const int32_t number =
      channel.IsBackgroundVoice && channel.ParentVoice != nullptr ? channel.ParentVoice->ChannelIndex : channel.ChannelIndex;
  const int32_t instrumentNumber = instrument != nullptr ? instrument->InstrumentNumber : 0;
  const bool silenced = channel.Muted || channel.Disabled || (FilterChannel >= 0 && FilterChannel != number) ||
                        (FilterInstrument > 0 && FilterInstrument != instrumentNumber) || MuteAll > 0;

  const int32_t effect = channel.CurrentEffectCell;
  const int32_t parameter = channel.CurrentParameterCell;
  const int32_t volumeCommand = channel.CurrentVolumeCommand;
  // Full volume unless the row gives one; the volume column wins over a volume effect.
  int32_t velocity = 64;
  if (volumeCommand == evcVolume)
    velocity = channel.CurrentVolumeCell;
  else if (effect == eeVolume)
    velocity = parameter;
  velocity = std::clamp(velocity, 0, 64);

  // Dereferences instrument, so each caller must have checked it for null.
  auto play = [&](int32_t note, int32_t v) {
    NoteOnOff(Channel, MC, instrument->MIDIProgram, instrument->MIDIBank, instrument->PitchRangeSemitones,
              instrument->PitchRangeCents, note, v, Channel, instrument->NewNoteAction != NewNoteActionContinue, Config);
  };

  // A silenced channel still passes a note-off on triggered rows, then skips everything else,
  // including slides and macros.
  if (silenced) {
    if (instrument != nullptr && Trigger) {
      channel.MIDILastVelocity = static_cast<uint8_t>(velocity);
      channel.MIDIRetrigCounter = 0;
      play(enNoteOff, velocity);
    }
    return;
  }

  int32_t note = channel.CurrentNoteCell;
  // A triggered row without a note replays the last one if the channel has an instrument number.
  // Since note is then no longer 0, the volume-only branch below is skipped.
  if (Trigger && note == 0 && channel.LastInstrumentNumber != 0) note = channel.LastPlayedNote;

  if (instrument != nullptr && Trigger && note != 0) {
    channel.MIDIRetrigCounter = 0;
    channel.MIDILastVelocity = static_cast<uint8_t>(velocity);
    play(note, velocity);
  }
  // Volume without a note changes the notes already sounding instead of striking them again.
  if (Trigger && note == 0 && (volumeCommand == evcVolume || effect == eeVolume)) {
    channel.MIDILastVelocity = static_cast<uint8_t>(velocity);
    KeyAfterTouch(Channel, MC, velocity, Channel, Config);
  }
  // A number or value of 128 or more means there is nothing to send.
  if (Trigger && channel.MIDIControllerNumber < 128 && channel.MIDIControllerValue < 128)
    ControllerChange(Channel, MC, channel.MIDIControllerNumber, channel.MIDIControllerValue, Config);
  // Upper byte is the controller, lower byte the value: 0x0740 sends controller 7 with value 64.
  if (Trigger && effect == eeSendMIDICC) ControllerChange(Channel, MC, (parameter >> 8) & 127, parameter & 127, Config);

  if (volumeCommand == evcPortamentoDown || volumeCommand == evcPortamentoUp) {
    // A slide of 0 repeats the last amount. The volume column and the portamento effects share
    // this memory, so either can continue the other's slide.
    if (channel.CurrentVolumeCell != 0) channel.MIDIPitchSlideMemory = channel.CurrentVolumeCell;
    const int32_t memory = channel.MIDIPitchSlideMemory;
    NotePitch(Channel, MC, volumeCommand == evcPortamentoDown ? -memory : memory, Channel, Config);
  }

  switch (effect) {
    case eePortamentoDown:
    case eePortamentoUp: {
      if ((parameter & 255) != 0) channel.MIDIPitchSlideMemory = static_cast<uint8_t>(parameter & 255);
      const int32_t memory = channel.MIDIPitchSlideMemory;
      NotePitch(Channel, MC, effect == eePortamentoDown ? -memory : memory, Channel, Config);
      return;
    }
    case eeMIDIMacro:
    case eeMIDIMacroSmooth: {
      const bool smooth = effect == eeMIDIMacroSmooth;
      // The plain macro runs on tick 0 only, the smooth one on each tick processed.
      if (!smooth && Tick != 0) return;
      const int32_t p = parameter & 255;
      // Parameters from 128 pick a fixed macro, 0x83 being Zxx[3]. Lower ones run the channel's
      // active macro and reach it as the letters z and p.
      const TMIDIString& macro =
          p >= 128 ? Config.Zxx[static_cast<size_t>(p - 128)] : Config.SFx[static_cast<size_t>(channel.ActiveMIDIMacro & 15)];
      const int32_t v = velocity * 2;
      const TMacroValues values{Byte7(channel.FinalPanning / 2), static_cast<uint8_t>((Channels[MC].Bank >> 7) & 127),
                                static_cast<uint8_t>(Channels[MC].Bank & 127), static_cast<uint8_t>(p),
                                static_cast<uint8_t>(p), static_cast<uint8_t>(smooth ? 1 : 0)};
      VerarbeiteMIDIMacro(Channel, macro, MC, std::max(note - 1, 0), v, v, channel.Panning / 2, values);
      return;
    }
    default:
      break;
  }

  const int32_t low = parameter & 255;
  if ((effect == eeExtendedS3M || effect == eeExtendedMOD) && (low & 0xF0) == 0xC0) {
    // The low digit is the tick of the cut: 0xC3 ends the note at tick 3. For 0, S3M ignores the
    // effect, IT cuts at tick 1 and other types at tick 0.
    int32_t cutTick = low & 15;
    if (cutTick == 0) {
      if (Song.TrackType == ettS3M) return;
      cutTick = Song.TrackType == ettIT ? 1 : 0;
    }
    if (Tick == cutTick && instrument != nullptr) play(enNoteOff, velocity);
    return;
  }

  int32_t retrig = -1;
  if (effect == eeRetrig) {
    // A parameter of 0 repeats the last one used; the low digit is the interval in ticks and the
    // high digit selects the volume change.
    if (low != 0) channel.MIDIRetrigMemory = static_cast<uint8_t>(low);
    retrig = channel.MIDIRetrigMemory;
  } else if (effect == eeExtendedMOD && (low & 0xF0) == 0x90) {
    retrig = low & 15;  // no volume change
  }
  if (retrig >= 0) {
    // An interval of 0 counts as 1, which also keeps the modulo below from dividing by zero.
    const int32_t interval = (retrig & 15) == 0 ? 1 : (retrig & 15);
    const int32_t counter = channel.MIDIRetrigCounter & 15;
    // With interval 3 the note is struck again at counts 3 and 6. Count 0 is left out because the
    // row's own note has just started.
    if (counter != 0 && counter % interval == 0) {
      int32_t v = channel.MIDILastVelocity;
      const int32_t h = (retrig >> 4) & 15;
      // A nonzero table entry scales the volume in sixteenths, so a factor of 8 takes 64 to 32;
      // otherwise the second table's entry is added.
      if (RetrigTabelle1[static_cast<size_t>(h)] != 0)
        v = v * RetrigTabelle1[static_cast<size_t>(h)] / 16;
      else
        v += RetrigTabelle2[static_cast<size_t>(h)];
      v = std::clamp(v, 0, 64);
      if (instrument != nullptr) {
        // Kept so that the next retrigger starts from the changed volume and the change builds up.
        channel.MIDILastVelocity = static_cast<uint8_t>(v);
        play(enNoteOff, v);
        play(channel.LastPlayedNote, v);
      }
    }
    channel.MIDIRetrigCounter = static_cast<uint8_t>((counter + 1) & 15);
  }
}
