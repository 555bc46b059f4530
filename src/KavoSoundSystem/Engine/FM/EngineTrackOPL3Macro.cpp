// OPL3 instrument macros: a list of steps, each a full operator-pair data set with a frequency
// slide, a panning and a duration, of which the instrument's column mask selects what applies;
// beside it the instrument's arpeggio table (notes) and vibrato table (F-number offsets). They
// advance on every tick and, with a macro speed-up above 1, on sub-ticks that the mixer runs at
// fixed sample offsets within the tick.

#include <algorithm>
#include <limits>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPassChannels.h"

namespace {

// A frequency word here is block * 1024 + F-number, so 7 * 1024 + 686 = 7854; upward slides and
// the vibrato table stop there, below the 13-bit maximum of 8191.
constexpr int32_t HighestWord = 7854;  // block 7, F-number 686

// One column of a macro step: the bit of the column mask that switches it off, the data byte it
// reads and the bits it copies. Columns 0..11 are the modulator's, 12..23 the carrier's.
struct TMacroColumn {
  int32_t Column;
  int32_t Byte;
  uint8_t Mask;
};
// Columns 24 and 25 together cover only the low nibble of byte 10 (connection and feedback). Its
// upper bits are never copied, because applyStep reads them from the step as key orders.
constexpr std::array<TMacroColumn, 26> MacroDataColumns{{
    {0, 4, 0xF0},  {1, 4, 0x0F},  {2, 6, 0xF0},  {3, 6, 0x0F},  {4, 8, 0x07},  {5, 2, 0x3F},  {6, 2, 0xC0},
    {7, 0, 0x0F},  {8, 0, 0x80},  {9, 0, 0x40},  {10, 0, 0x10}, {11, 0, 0x20}, {12, 5, 0xF0}, {13, 5, 0x0F},
    {14, 7, 0xF0}, {15, 7, 0x0F}, {16, 9, 0x07}, {17, 3, 0x3F}, {18, 3, 0xC0}, {19, 1, 0x0F}, {20, 1, 0x80},
    {21, 1, 0x40}, {22, 1, 0x10}, {23, 1, 0x20}, {24, 10, 0x01}, {25, 10, 0x0E},
}};
constexpr int32_t ModulatorLevelColumn = 5;
constexpr int32_t CarrierLevelColumn = 17;
// The slide and panning columns have no data byte behind them, so they are missing from the table
// above and applyStep tests them itself.
constexpr int32_t SlideColumn = 26;
constexpr int32_t PanningColumn = 27;

// The table an instrument's macro names (1..255), or the channel's override of it; null when the
// number names no table of the song.
template <typename TTable>
const TTable* MacroTable(const std::vector<TTable>& tables, int32_t override, int32_t number) {
  // Only the low byte of an override is a table number, while any nonzero value replaces the
  // instrument's own. An override of 0x100 therefore gives number 0 and switches the table off.
  if (override != 0) number = override & 255;
  return number >= 1 && number <= static_cast<int32_t>(tables.size()) ? &tables[static_cast<size_t>(number - 1)]
                                                                       : nullptr;
}

// Puts the table before its first entry. The remaining delay is left alone, so a pitch change in
// mid-note does not make the vibrato wait again; only ResetOPL3Macro reloads it.
void RestartVibratoTable(TEngineChannelOPL3& fm) {
  fm.VibratoTablePosition = -1;
  fm.VibratoTableCounter = 1;
}

}  // namespace

// Rewinds all three sequences and drops the table overrides, but leaves the pitch words alone. The
// arpeggio position counts from 1 with 0 before the start, the vibrato position from 0 with -1
// before the start. Step 0 is not applied here: that takes a ProcessOPL3Macro call with restart
// set.
void TEngineTrack::ResetOPL3Macro(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  fm.MacroPosition = 0;
  fm.KeyOffWaiting = false;
  fm.MacroTickCounter = 0;
  fm.ArpeggioTablePosition = 0;
  fm.ArpeggioTableCounter = 1;
  fm.VibratoTablePosition = -1;
  fm.VibratoTableCounter = 1;
  // A negative delay means not loaded yet; the next pass that finds a usable table fetches it.
  fm.VibratoTableDelay = -1;
  fm.ArpeggioSemitones = 0;
  fm.VibratoTableOffset = 0;
  fm.MacroOutputBits = 0;
  fm.ArpeggioTableOverride = 0;
  fm.VibratoTableOverride = 0;
}

void TEngineTrack::ProcessOPL3MacroTick() {
  if (!OPL3 || !PlayBehaviour.GetChipIsPlayed()) return;
  ForEachPassChannel(*this, [&](TEngineChannel& channel) {
    // The restart request is used up once. The row output clears it itself when it has already run
    // the macro, so step 0 is not applied a second time here.
    ProcessOPL3Macro(channel, channel.FM.MacroRestart);
    channel.FM.MacroRestart = false;
  });
}

// One pass for one channel: the macro step first, then the arpeggio table, then the vibrato table.
// The order matters, as each later stage works on the pitch the earlier one left. With restart
// set, the current step is applied at once and no duration is counted.
void TEngineTrack::ProcessOPL3Macro(TEngineChannel& channel, bool restart) {
  if (!OPL3) return;
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t oldWord = fm.Word;
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument == nullptr) {
    fm.ArpeggioSemitones = 0;
    fm.ArpeggioFixedNote = 0;
    fm.VibratoTableOffset = 0;
    return;
  }
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice < 0) return;
  const TEngineInstrument& in = *instrument;
  const auto& steps = in.OPL3MacroSteps;
  // The declared length is limited to the steps really stored, so every index below n is valid.
  const int32_t n = std::clamp<int32_t>(in.OPL3MacroLength, 0, static_cast<int32_t>(steps.size()));
  const bool adlib = in.OPL3AdlibTuning;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];

  // A set bit switches a column off, so a mask of 0 applies everything.
  auto column = [&](int32_t c) { return ((in.OPL3MacroColumns >> c) & 1) == 0; };

  auto applyStep = [&](int32_t index) {
    const TEngineInstrumentOPL3MacroStep& step = steps[static_cast<size_t>(index)];
    const auto& source = step.Data.Registers;
    const int32_t drum = info.Drum;
    // Drums 1 to 4 use a single operator and keep their data in the rhythm table. Drum 0 takes the
    // two-operator path below, like a melodic voice.
    const bool rhythmDrum = drum >= 1 && drum <= 4;
    auto& target = rhythmDrum ? OPL3RhythmInfos[static_cast<size_t>(drum)].Data.Registers : info.Data.Registers;
    for (const TMacroColumn& c : MacroDataColumns) {
      if (!column(c.Column)) continue;
      uint8_t& byte = target[static_cast<size_t>(c.Byte)];
      // Only the column's bits change. With column 0 on and column 1 off, a stored 0x35 and a step
      // byte 0xA2 give 0xA5.
      byte = static_cast<uint8_t>((byte & ~c.Mask) | (source[static_cast<size_t>(c.Byte)] & c.Mask));
    }
    const uint16_t bank = OPL3Bank(voice);
    const uint16_t slot = static_cast<uint16_t>(bank + OPL3OpTable[static_cast<size_t>(voice)] +
                                                (rhythmDrum ? OPL3RhythmOperatorTable[static_cast<size_t>(drum)] : 0));
    if (rhythmDrum) {
      static constexpr std::array<uint16_t, 4> Bases{0x20, 0x60, 0x80, 0xE0};
      static constexpr std::array<size_t, 4> Bytes{0, 4, 6, 8};
      for (size_t i = 0; i < Bases.size(); ++i)
        OPL3->WriteRegister(static_cast<uint16_t>(slot + Bases[i]), target[Bytes[i]]);
    } else {
      // The level registers 0x40 and 0x43 are absent from this list, since levels are handled
      // further down under their own columns.
      static constexpr std::array<uint16_t, 8> Bases{0x20, 0x23, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
      static constexpr std::array<size_t, 8> Bytes{0, 1, 4, 5, 6, 7, 8, 9};
      for (size_t i = 0; i < Bases.size(); ++i)
        OPL3->WriteRegister(static_cast<uint16_t>(slot + Bases[i]), target[Bytes[i]]);
    }
    // Panning and the connection/feedback nibble.
    if (column(PanningColumn) && !channel.OPL3PanningLock)
      fm.MacroOutputBits = step.Panning == 1 ? 0x10 : (step.Panning == 2 ? 0x20 : 0x30);
    // A panning set by a step stays in force for later steps whose panning column is off, until
    // the macro is reset. Zero means no step has set one, and the channel's own bits apply.
    const uint8_t bits =
        fm.MacroOutputBits != 0 ? static_cast<uint8_t>(fm.MacroOutputBits) : OPL3OutputBits(&channel, &in);
    info.OutputBits = bits;
    if (rhythmDrum) OPL3RhythmInfos[static_cast<size_t>(drum)].OutputBits = bits;
    OPL3->WriteRegister(static_cast<uint16_t>(0xC0 + bank + voice % 9), static_cast<uint8_t>(bits | (target[10] & 15)));
    // Levels.
    if (column(CarrierLevelColumn)) {
      // The chip's level is an attenuation, so it is inverted: level 10 gives a voice volume of 53
      // and a channel volume of 212.
      const int32_t level = target[3] & 63;
      channel.Volume = (63 - level) * 4;
      info.Volume = static_cast<uint8_t>(63 - level);
      if (rhythmDrum) OPL3RhythmInfos[static_cast<size_t>(drum)].Volume = info.Volume;
      SetOPL3Volume(voice, -2, 0);
    }
    // This comes after SetOPL3Volume so that the step's own modulator byte is the last one
    // written.
    if (column(ModulatorLevelColumn)) OPL3->WriteRegister(static_cast<uint16_t>(slot + 0x40), target[2]);
    // The key bits of the step.
    const uint8_t keyBits = source[10];
    // The upper bits of byte 10 are orders: below 0x20 just unmutes, 0x20 alone mutes, 0x40
    // unmutes and keys again, and 0x80 also takes the pitch back to the note.
    if (keyBits < 32) {
      fm.Muted = false;
    } else if ((keyBits & 0x80) != 0) {
      fm.MacroFineOffset = 0;
      fm.VibratoOffset = 0;
      if (adlib && channel.Note >= 1 && channel.Note <= 120) {
        channel.OPL3Note = channel.Note;
        fm.Word = OPL3AdlibNoteWord(&channel, channel.OPL3Note) & 0x1FFF;
        fm.OutputWord = fm.Word;
        if (channel.BaseFrequency > 0) {
          const int32_t period = NoteZuPeriode(channel.OPL3Note, channel.FineTune, channel.BaseFrequency);
          channel.Period = channel.NotePeriod = period;
          channel.PeriodFraction = 0;
        }
      }
      RestartVibratoTable(fm);
      fm.VibratoTableOffset = 0;
      fm.Muted = false;
    } else {
      fm.Muted = (keyBits & 0x40) == 0;
    }
    if (keyBits >= 64 && drum < 0) {
      const int32_t first = OPL3FourOpFirstChannel(voice);
      // The second voice of an active four-operator pair is not keyed on its own unless second
      // voices have their own pitch; the first voice's key serves both.
      const bool secondOfPair =
          first >= 0 && first != voice && (OPL3FourOpMask & OPL3FourOpBit(first)) != 0 && !FourOpSecondVoicePitched;
      if (!secondOfPair) {
        info.KeyOn = channel.KeyReleased ? 0 : 1;
        const uint8_t high = static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3));
        // The key bit has to fall before it rises, or the envelopes would not start again. A
        // released channel gets the new word but stays unkeyed.
        OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + bank + voice % 9), 0);
        OPL3->WriteRegister(static_cast<uint16_t>(0xA0 + bank + voice % 9), static_cast<uint8_t>(info.FNumber & 0xFF));
        OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + bank + voice % 9),
                            static_cast<uint8_t>(high | (info.KeyOn != 0 ? 0x20 : 0)));
      }
    }
    // The step's frequency slide.
    if (column(SlideColumn)) {
      fm.VibratoOffset = 0;
      const int32_t slide = step.FrequencySlide;
      // With AdLib tuning the slide moves the word itself, within its limits; otherwise it adds up
      // in MacroFineOffset.
      if (adlib && fm.Word != 0) {
        int32_t w = fm.Word;
        if (slide < 0) {
          OPL3AdlibShift(w, slide, PitchSlideModel, false);
          w = std::max(w, OPL3AdlibSlideFloor());
        } else if (slide > 0) {
          OPL3AdlibShift(w, slide, PitchSlideModel, false);
          w = std::min(w, HighestWord);
        }
        fm.Word = w & 0x1FFF;
        if (slide != 0) {
          // The slid word becomes the base the vibrato table shifts from, so the slide is not
          // undone by the next vibrato entry.
          fm.OutputWord = fm.Word;
          RestartVibratoTable(fm);
          fm.ForceFrequencyWrite = true;
        }
      } else {
        fm.MacroFineOffset += slide;
      }
    }
  };

  // The macro step. A macro that has run out (or holds before its release part) stays where it
  // is, so the wait for the key to go off survives until the key goes off.
  bool apply = restart;
  if (!restart && n > 0 && fm.MacroPosition < n) {
    const int32_t current = std::max(fm.MacroPosition, 0);
    // A step of duration 0 still takes one pass, though the test before applyStep keeps it from
    // being applied.
    const int32_t duration = std::max<int32_t>(steps[static_cast<size_t>(current)].Duration, 1);
    if (++fm.MacroTickCounter >= duration) {
      fm.MacroTickCounter = 0;
      apply = true;
      const int64_t loopBegin = in.OPL3MacroLoopBegin;
      const int64_t loopLength = in.OPL3MacroLoopLength;
      // The sums are 64-bit so that extreme loop values cannot overflow. Loop begin 2 with length
      // 3 goes from step 4 back to step 2.
      if (loopLength > 0 && loopBegin >= 0 && loopBegin < n && loopBegin + loopLength - 1 == current) {
        fm.MacroPosition = static_cast<int32_t>(loopBegin);
      } else if (++fm.MacroPosition >= n) {
        fm.MacroPosition = n;
        apply = false;
        fm.KeyOffWaiting = channel.OPL3MacroReleaseLoop;
      }
    }
  }
  // The key-off step counts from 1, and 0 means there is none. With a value of 5, steps 0 to 3
  // play while the key is held and step 4 starts the release part.
  const int64_t keyOffPosition = in.OPL3MacroKeyOffStep;
  if (keyOffPosition > 0) {
    // The key is read from the voice that really carries it, so the second half of a pair follows
    // the first.
    const bool keyed = OPL3ChannelInfos[static_cast<size_t>(OPL3KeyedVoice(voice))].KeyOn != 0;
    if (!keyed) {
      if (fm.MacroPosition + int64_t{1} < keyOffPosition || fm.KeyOffWaiting) {
        // A macro parked at its end has no running duration, so its release step must be applied
        // explicitly. Otherwise the duration count above decides.
        if (fm.KeyOffWaiting) apply = true;
        fm.KeyOffWaiting = false;
        if (keyOffPosition - 1 >= n) {
          fm.MacroPosition = n;
          apply = false;
        } else {
          fm.MacroPosition = static_cast<int32_t>(keyOffPosition - 1);
        }
      }
    } else if (fm.MacroPosition + int64_t{1} >= keyOffPosition) {
      // Position n parks the macro outside its steps. The condition still holds there on the next
      // pass, which keeps the wait alive while the key is down.
      fm.MacroPosition = n;
      apply = false;
      fm.KeyOffWaiting = true;
    }
  }
  if (fm.MacroPosition >= 0 && fm.MacroPosition < n && apply && steps[static_cast<size_t>(fm.MacroPosition)].Duration != 0)
    applyStep(fm.MacroPosition);

  // The arpeggio table.
  const TEngineOPL3ArpeggioTable* arpeggio =
      MacroTable(OPL3ArpeggioTables, fm.ArpeggioTableOverride, in.OPL3ArpeggioTable);
  if (arpeggio == nullptr || arpeggio->Length() == 0) {
    fm.ArpeggioSemitones = 0;
    fm.ArpeggioFixedNote = 0;
  } else if (arpeggio->Speed() != 0 && fm.ArpeggioTablePosition >= 0) {
    const int32_t length = arpeggio->Length();
    // The counter runs from 1 to the speed, so at speed 3 the table moves on every third pass.
    // Speed 0 holds the table and its last result; position -2 marks it as finished.
    if (fm.ArpeggioTableCounter != arpeggio->Speed()) {
      ++fm.ArpeggioTableCounter;
    } else {
      fm.ArpeggioTableCounter = 1;
      int32_t& position = fm.ArpeggioTablePosition;
      // The loop begin counts from 0 but the position from 1. Begin 1 with length 2 plays
      // positions 2 and 3, then returns to 2.
      const int32_t loopStart = arpeggio->LoopBegin() + 1;
      if (position > length)
        position = -2;
      else if (arpeggio->LoopLength() != 0 && position == loopStart + arpeggio->LoopLength() - 1)
        position = loopStart;
      else if (position < length)
        ++position;
      else
        position = -2;
      if (position >= 1 && position <= length) {
        const int32_t entry = arpeggio->Steps[static_cast<size_t>(position - 1)];
        int32_t note = 0;
        if (entry == 0)
          note = channel.OPL3Note;
        else if (entry <= 96)
          note = std::min(channel.OPL3Note + entry, 109);
        else if (entry >= 128)
          note = std::min(entry - 116, 109);
        // Entry 7 on note 49 gives 56, and entry 140 gives the fixed note 24. Entries 97 to 127
        // leave note at 0, so the previous pitch stays.
        if (note > 0) {
          // With AdLib tuning the note's word replaces the current one, which discards earlier
          // slides and starts the vibrato over from the new pitch.
          if (adlib) {
            fm.Word = OPL3AdlibNoteWord(&channel, note) & 0x1FFF;
            fm.OutputWord = fm.Word;
            fm.ArpeggioSemitones = 0;
            fm.ArpeggioFixedNote = 0;
            fm.VibratoTableOffset = 0;
            fm.MacroFineOffset = 0;
            RestartVibratoTable(fm);
          } else if (entry >= 128) {
            fm.ArpeggioFixedNote = entry - 128;
          } else {
            // The difference is taken after the cap: note 105 with entry 7 stops at 109 and stores
            // 4.
            fm.ArpeggioSemitones = note - channel.OPL3Note;
            fm.ArpeggioFixedNote = 0;
          }
        }
      }
    }
  }

  // The vibrato table.
  const TEngineOPL3VibratoTable* vibrato =
      MacroTable(OPL3VibratoTables, fm.VibratoTableOverride, in.OPL3VibratoTable);
  if (vibrato == nullptr || vibrato->Length() == 0 || vibrato->Speed() == 0) {
    fm.VibratoTableOffset = 0;
  } else {
    const int32_t length = vibrato->Length();
    if (fm.VibratoTableDelay < 0) fm.VibratoTableDelay = vibrato->Delay();
    int32_t& position = fm.VibratoTablePosition;
    if (position >= -1) {
      // The counter fills first, then the delay drains one per pass. Speed 2 with delay 3 reaches
      // the first entry on the fifth pass.
      if (fm.VibratoTableCounter != vibrato->Speed()) {
        ++fm.VibratoTableCounter;
      } else if (fm.VibratoTableDelay != 0) {
        --fm.VibratoTableDelay;
      } else {
        fm.VibratoTableCounter = 1;
        if (vibrato->LoopLength() != 0 && vibrato->LoopBegin() < length &&
            vibrato->LoopBegin() + vibrato->LoopLength() == position + 1)
          position = vibrato->LoopBegin();
        else if (position + 1 < length)
          ++position;
        else
          position = -2;
      }
    }
    if (position >= 0 && position < length) {
      const int32_t offset = vibrato->Steps[static_cast<size_t>(position)];
      if (adlib && fm.OutputWord != 0) {
        // The shift starts from OutputWord, not Word, so an entry held over several passes is not
        // added repeatedly.
        int32_t w = fm.OutputWord;
        OPL3AdlibShift(w, offset, PitchSlideModel, false);
        fm.Word = std::clamp(w, OPL3NotePitchTables[0][0], HighestWord) & 0x1FFF;
        fm.VibratoTableOffset = 0;
      } else {
        fm.VibratoTableOffset = offset;
      }
    }
  }

  // The pair's other track gets the word only when this pass changed it; force lets it reach a
  // partner that is not the next track.
  if (fm.Word != oldWord) MirrorOPL3PairFrequency(channel, true, -1);
}

// The tick itself counts as the first pass, so the index starts at 1 and a speed-up of 4 leaves
// three sub-ticks.
void TEngineTrack::StartOPL3MacroSubTicks(int64_t tickSamples) {
  MacroSubTickCount = OPL3 && PlayBehaviour.GetChipIsPlayed() && MacroSpeedup > 1 ? MacroSpeedup : 1;
  MacroTickLength = std::max<int64_t>(tickSamples, 0);
  MacroSubTickIndex = 1;
  MacroSubTickDelta = OPL3MacroSubTickLimit(1);
}

int64_t TEngineTrack::OPL3MacroSubTickLimit(int32_t index) const {
  if (MacroSubTickCount < 1) return 0;
  // Multiplying before dividing keeps rounding from adding up: 882 samples in 4 parts give 220,
  // 441 and 661.
  return static_cast<int64_t>(index) * MacroTickLength / MacroSubTickCount;
}

int64_t TEngineTrack::DeltaToNextOPL3MacroSubTick() const {
  if (MacroSubTickCount > 1 && MacroSubTickIndex < MacroSubTickCount) return MacroSubTickDelta;
  // The largest value stands for no sub-tick left in this tick.
  return std::numeric_limits<int64_t>::max();
}

void TEngineTrack::SeekOPL3MacroSubTick(int64_t samples) {
  if (MacroSubTickCount >= 2 && MacroSubTickIndex < MacroSubTickCount) MacroSubTickDelta -= samples;
}

void TEngineTrack::ProcessOPL3MacroSubTick() {
  if (!OPL3 || !PlayBehaviour.GetChipIsPlayed() || MacroSubTickIndex >= MacroSubTickCount) return;
  ++MacroSubTickIndex;
  // The gap is added rather than assigned, so any samples run past the last boundary are taken off
  // the next wait.
  MacroSubTickDelta += OPL3MacroSubTickLimit(MacroSubTickIndex) - OPL3MacroSubTickLimit(MacroSubTickIndex - 1);
  ForEachPassChannel(*this, [&](TEngineChannel& channel) {
    if (!channel.IsOPL3Voice) return;
    // Restarts belong to the full tick; a sub-tick only moves the sequences on.
    ProcessOPL3Macro(channel, false);
    ProcessOPL3Frequency(channel);
  });
  WriteOPL3WaitingWords();
}
