// Sub-pages 1 (upper half) and 3 of the song variables page: the tempo limits and the macro
// speed-up, and the options that say how the song's FM voices behave on the OPL3 chip. Only native
// songs keep them; for other songs the tempo limits are shown but locked and the FM page is empty.

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "Engine/FM/CrestOPL3.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageVariables.h"
#include "Pages/PageVariablesParts.h"

namespace PageVariables {

// A named scope: the library compiles its files in batches, so short names stay apart.
namespace FMTable {

// Shows and edits the tempo limits, the macro speed-up and the FM options of the current song.
// Each FM option is one entry of the Options table, with its place, its captions and a getter and
// setter generated from a pointer to the track's field. CreatePageVariablesFM makes the control
// for entry i at index i of PageVariablesFMControls; refilling reads through Get at that index,
// and the change routine turns a control back into its index, calls Set and lets OptionAct update
// the chip. Edits reach the song through Globals::ChangeSong.
template <auto Field>
int32_t OptionGet(const TEngineTrack& Song) {
  return int32_t(Song.*Field);
}
template <auto Field>
void OptionSet(TEngineTrack& Song, int32_t Value) {
  using TField = std::remove_cvref_t<decltype(Song.*Field)>;
  // decltype of a member access is a reference, so it is stripped before the cast. Taking the type
  // from the field lets one template serve bools, integers and enums alike: 1 becomes true in a
  // bool and the value numbered 1 in an enum.
  Song.*Field = TField(Value);
}

// What an option does to the chip at once, besides storing its field.
enum class TOptionAction : uint8_t { None, NoteSelect, Tremolo, Vibrato, Rhythm };

// One line of the FM page, made of constants and plain function pointers so that the whole table
// can be constexpr.
struct TOption {
  bool Right;   // right column (45) or left (9)
  int32_t Row;
  bool Multi;   // a multi-toggle whose captions stand in value order; else a toggle (first caption for 1)
  // Places not given stay null. A toggle uses the first two, a multi-toggle as many as it has
  // values; six is the longest list in the table, that of NotePitchTable.
  std::array<const char*, 6> Captions;
  int32_t (*Get)(const TEngineTrack&);
  void (*Set)(TEngineTrack&, int32_t);
  // Stays None unless the entry is made with FM_ACTING_TOGGLE, so storing the field is then all
  // that happens.
  TOptionAction Action = TOptionAction::None;
};

// The field is named once and yields both getter and setter, so an entry cannot read one field and
// write another.
#define FM_TOGGLE(right, row, field, on, off) \
  TOption{right, row, false, {on, off}, OptionGet<&TEngineTrack::field>, OptionSet<&TEngineTrack::field>}
#define FM_ACTING_TOGGLE(right, row, field, on, off, action)                                                  \
  TOption{right, row, false, {on, off}, OptionGet<&TEngineTrack::field>, OptionSet<&TEngineTrack::field>, \
            TOptionAction::action}
// The captions come last because their number varies. Their order is the stored value: for
// VolumeModel, 0 is "Volume dims the level, full at 63" and 3 is "Volume dims from 64, 62 when
// set". A caption put in the middle would change what the later values mean in existing songs, so
// new ones belong at the end.
#define FM_MULTI(right, row, field, ...)                                                                        \
  TOption {                                                                                                   \
    right, row, true, {__VA_ARGS__}, OptionGet<&TEngineTrack::field>, OptionSet<&TEngineTrack::field>       \
  }

constexpr bool Left = false, Right = true;
// An entry too many does not compile, but one too few leaves a last element whose Get and Set are
// null, and refilling calls Get for each element. PageVariablesFMOptionCount must therefore change
// together with the table. In the right column the rows jump from 17 to 21 because a frame's edge,
// the second heading and the next frame's edge lie between.
constexpr std::array<TOption, PageVariablesFMOptionCount> Options{{
    FM_TOGGLE(Left, 15, OPL3NoteCut, "Cuts hard", "Acts as a note off"),
    FM_ACTING_TOGGLE(Left, 16, InitialNoteSelect, "Key scale from bit 8", "Key scale from bit 9", NoteSelect),
    FM_MULTI(Left, 17, VolumeModel, "Volume dims the level, full at 63", "Volume is the operator level",
             "Volume dims the level, full at 64", "Volume dims from 64, 62 when set", "Volume and level meet halfway"),
    FM_TOGGLE(Left, 18, EffectTiming, "Effects also on the row tick", "Effects only from the second tick"),
    FM_MULTI(Left, 19, NotePitchTable, "Notes from 343 (AdLib Tracker 2)", "Notes from 340 (AdLib classic)",
             "Notes from 363 (a semitone up)", "Notes from 345 (in tune)", "Notes from 342 (Ken Silverman Music)",
             "Notes from 342 (Hypnosis)"),
    FM_TOGGLE(Left, 20, ArpeggioRunsOn, "Arpeggio runs on over the rows", "Arpeggio starts over each row"),
    FM_TOGGLE(Left, 21, SpeedUpdate, "Speed and tempo back on row one", "Speed and tempo stay as played"),
    FM_MULTI(Left, 22, PitchSlideModel, "Slide carries by the window", "Slide carries by the octave",
             "Slide carries above the window", "Slide carries at the ten bits", "Slide never carries at all"),
    FM_TOGGLE(Left, 23, SlideStepsFromPreviousRow, "Slide steps from the row before", "Slide steps from this row"),
    FM_TOGGLE(Left, 24, VolumeSlideEveryFourthTick, "Volume slide steps every 4th tick",
              "Volume slide steps every tick"),
    FM_TOGGLE(Left, 25, VolumeSlideOnRowTick, "Volume slide steps on row tick", "Volume slide waits a tick"),
    FM_TOGGLE(Left, 26, VolumeReachesModulator, "Volume reaches the modulator", "Volume reaches the carrier only"),
    FM_TOGGLE(Left, 27, VibratoWalksTheWord, "Vibrato walks the pitch", "Vibrato swings around the note"),
    FM_TOGGLE(Left, 28, StartInstrumentFromTrack, "Track starts on its own instrument",
              "Track starts on no instrument"),
    FM_TOGGLE(Left, 29, StartInstrumentIsLaidOut, "That instrument is laid out", "That instrument is assigned only"),
    FM_TOGGLE(Left, 30, StartInstrumentIsFirst, "Every track starts on the first one",
              "Each track starts on its own number"),
    FM_TOGGLE(Left, 31, ArpeggioWithoutNote, "Arpeggio plays without a note", "Arpeggio waits for a note"),
    FM_TOGGLE(Left, 32, InstrumentStopsNote, "Instrument alone stops the note", "Instrument alone leaves it sounding"),
    FM_TOGGLE(Left, 33, NoteLaysOutInstrument, "Every note lays the instrument out",
              "Only a change lays the instrument out"),
    FM_TOGGLE(Left, 34, EmptyInstrumentMutesVolume, "Empty instrument eats the volume",
              "Volume writes whatever lies there"),
    FM_TOGGLE(Left, 35, ToneSlideOnlyAims, "Tone slide only names its target", "Tone slide takes a let go voice up"),
    FM_TOGGLE(Left, 36, VolumeSlideIsPlainNumber, "Volume slide is one plain number",
              "Volume slide is a pair of nibbles"),
    FM_TOGGLE(Left, 37, FourOpOneVolume, "A four op pair is one loudness", "Each half of a pair its own"),
    FM_TOGGLE(Left, 38, FourOpSecondVoicePitched, "Both halves of a pair pitched", "The first half alone is pitched"),
    FM_TOGGLE(Left, 39, TonePortamentoHoldsDirection, "Tone slide keeps its direction", "Tone slide always seeks"),
    FM_TOGGLE(Left, 40, PitchInSixteenths, "Pitch in sixteenths of a semitone", "Pitch in whole semitones"),
    FM_ACTING_TOGGLE(Right, 15, InitialDeepTremolo, "Tremolo 4.8 dB", "Tremolo 1 dB", Tremolo),
    FM_ACTING_TOGGLE(Right, 16, InitialDeepVibrato, "Vibrato 14 cent", "Vibrato 7 cent", Vibrato),
    FM_ACTING_TOGGLE(Right, 17, InitialRhythmMode, "Rhythm mode always on", "Rhythm mode while a drum sounds", Rhythm),
    FM_TOGGLE(Right, 21, ToneSlideArrivesAtOnce, "Tone slide arrives at once", "Tone slide creeps to its target"),
    FM_TOGGLE(Right, 22, LevelScalingCutsDown, "Level scaling cuts down", "Level scaling rounds to the nearest"),
    FM_TOGGLE(Right, 23, ModulatorScaledLikeCarrier, "Modulator scaled like the carrier",
              "Modulator carries its own loudness"),
    FM_TOGGLE(Right, 24, PitchReachesReleasedVoice, "Pitch reaches a released voice",
              "A released voice keeps its pitch"),
    FM_TOGGLE(Right, 25, ToneSlideNeverStrikes, "Tone slide never strikes", "Tone slide strikes a released voice"),
    FM_TOGGLE(Right, 26, InstrumentKeepsVolume, "Instrument keeps the loudness", "Instrument brings its loudness"),
    FM_TOGGLE(Right, 27, RhythmKeysThroughRegister, "Drums keyed through $BD", "Drums keyed through the channel"),
    FM_TOGGLE(Right, 28, NoteOffClearsWord, "Note off clears the word", "Note off keeps the word"),
    FM_TOGGLE(Right, 29, PitchSlideSkipsRowTick, "Slide skips the row tick", "Slide steps on the row tick"),
    FM_TOGGLE(Right, 30, ArpeggioCountsOnSong, "Arpeggio counts on the song", "Arpeggio counts on the track"),
    FM_TOGGLE(Right, 31, RunningCommandsRunOn, "Commands run on past their row", "Commands end with their row"),
    FM_TOGGLE(Right, 32, NoteResetsVolume, "Note puts the loudness back", "Note keeps the loudness"),
    FM_TOGGLE(Right, 33, ToneSlideHasOwnWindow, "Tone slide has a window of its own",
              "Tone slide walks the same window"),
    FM_TOGGLE(Right, 34, NoteOffClearsFNumber, "Note off clears the F number", "Note off keeps the F number"),
    FM_TOGGLE(Right, 35, ChipStartsFull, "Chip begins full of $ff", "Chip begins at nought"),
    FM_TOGGLE(Right, 36, ChipStartsEmpty, "Chip begins wholly empty", "Releases begin at $ff"),
    FM_TOGGLE(Right, 37, LevelScalingShifts, "Scaling shifts by six", "Scaling divides by 63"),
    FM_TOGGLE(Right, 38, InstrumentBringsVolume, "Instrument brings a loudness", "Instrument brings levels only"),
}};

#undef FM_TOGGLE
#undef FM_ACTING_TOGGLE
#undef FM_MULTI

// The immediate chip update of an acting option; under the audio lock.
void OptionAct(TEngineTrack& Song, TOptionAction Action, int32_t Value) {
  // SetOPL3Depth takes both depths as one number, 2 * vibrato + tremolo, so the depth that is not
  // being changed has to be read and passed along. With vibrato deep, choosing the deep tremolo
  // sends 2 * 1 + 1 = 3; sending Value alone would switch the vibrato back.
  const int32_t tremolo = Song.DeepTremolo ? 1 : 0, vibrato = Song.DeepVibrato ? 1 : 0;
  switch (Action) {
    case TOptionAction::NoteSelect:
      Song.NoteSelect = uint8_t(Value);
      // Note select is bit 6 of the OPL3's register 8, so a value of 1 is written as 64. Without a
      // chip only the song's field is set.
      if (Song.OPL3) Song.OPL3->WriteRegister(8, uint8_t(Value * 64));
      break;
    case TOptionAction::Tremolo: Song.SetOPL3Depth(2 * vibrato + Value); break;
    case TOptionAction::Vibrato: Song.SetOPL3Depth(2 * Value + tremolo); break;
    case TOptionAction::Rhythm:
      // On the OPL3 the rhythm bit shares register $BD with the two depths, so the mode is set
      // first and the unchanged depths are then sent again.
      Song.RhythmMode = Value != 0;
      Song.SetOPL3Depth(2 * vibrato + tremolo);
      break;
    case TOptionAction::None: break;
  }
}

}  // namespace FMTable

// Gives the full tempo only when there is a fraction; for a whole tempo the result is empty and
// the label beside the bar stays blank.
std::string BPMToString(int32_t Value, int32_t Fraction) {
  const uint32_t low = uint32_t(Fraction) & 65535u;
  if (low == 0) return {};
  char digits[8];
  // The low 16 bits count 65536ths of a BPM and are turned into four decimals: a Fraction of 32768
  // gives 32768 * 10000 / 65536 = 5000, so 125 becomes "125.5000". The result is cut, not rounded,
  // and so stays at or below 9999. The largest product, 655350000, still fits into 32 bits, and
  // %04u keeps leading zeros, without which 0.0625 would read as .625.
  std::snprintf(digits, sizeof digits, "%04u", low * 10000u / 65536u);
  return std::to_string(Value) + "." + digits;
}

void CreatePageVariablesTempoLimits() {
  VariablesCreateOnSubPage(1);
  VariablesMake.Label(37, 13, 0, "Tempo", 3);
  VariablesMake.Box(16, 14, 35, 5, bsThinSunken);
  VariablesMake.Label(5, 15, 0, "Minimal BPM");
  VariablesMake.Label(5, 16, 0, "Maximal BPM");
  VariablesMake.Label(3, 17, 0, "Macro Speedup");
  PageVariablesMinimalBPMThumbbar = VariablesMake.Number(17, 15, 33, 1, 65535, 1);
  PageVariablesMaximalBPMThumbbar = VariablesMake.Number(17, 16, 33, 1, 65535, 1);
  PageVariablesMacroSpeedupThumbbar = VariablesMake.Number(17, 17, 33, 1, 255, 1);
  // The bars hold whole BPM only; these two labels are there for limits that also have a fraction.
  PageVariablesMinimalBPMValueText = VariablesMake.Label(56, 15, 0, "", 1);
  PageVariablesMaximalBPMValueText = VariablesMake.Label(56, 16, 0, "", 1);
  PageVariablesTempoLimitsInfoText = VariablesMake.Label(16, 19, 0, "");
}

void CreatePageVariablesFM() {
  VariablesCreateOnSubPage(3);
  VariablesMake.Label(22, 13, 0, "FM Chip", 3);
  VariablesMake.Label(51, 13, 0, "FM Depths and Rhythm", 3);
  VariablesMake.Label(52, 19, 0, "FM Chip, continued", 3);
  VariablesMake.Box(8, 14, 35, 28, bsThinSunken);
  VariablesMake.Box(44, 14, 35, 5, bsThinSunken);
  VariablesMake.Box(44, 20, 35, 22, bsThinSunken);
  // The control for entry i must land at index i, since refilling and the change routine pair
  // controls and options by index alone.
  for (size_t i = 0; i < FMTable::Options.size(); ++i) {
    const FMTable::TOption& option = FMTable::Options[i];
    const int32_t x = option.Right ? 45 : 9;
    if (option.Multi) {
      std::vector<std::string> captions;
      // Skips the unused null places, so the number of choices equals the number of captions
      // written in the table.
      for (const char* caption : option.Captions)
        if (caption != nullptr) captions.push_back(caption);
      PageVariablesFMControls[i] = VariablesMake.Choice(x, option.Row, 33, std::move(captions));
    } else {
      // The first caption is the one for the checked state, matching the 1 that the change routine
      // stores for it.
      PageVariablesFMControls[i] =
          VariablesMake.Toggle(x, option.Row, 33, false, option.Captions[0], option.Captions[1]);
    }
  }
}

// Holds the audio lock while reading, so that all values come from one state of the song. The song
// is used without a test, so Globals::Track must be set before this is called.
void ReinitPageVariablesTempoAndFM() {
  Globals::TAudioLockGuard lock;
  const TEngineTrack& song = *Globals::Track;
  const bool native = song.TrackType == ettQXT;
  for (TCustomThumbbar* bar :
       {PageVariablesMinimalBPMThumbbar, PageVariablesMaximalBPMThumbbar, PageVariablesMacroSpeedupThumbbar})
    VariablesSetUsable(bar, native);
  PageVariablesMinimalBPMThumbbar->Value = song.MinimalBPM;
  PageVariablesMaximalBPMThumbbar->Value = song.MaximalBPM;
  // The bar starts at 1, so a speed-up of 0 or less is shown as 1; the song's own value is not
  // altered by this.
  PageVariablesMacroSpeedupThumbbar->Value = song.InitialMacroSpeedup <= 0 ? 1 : song.InitialMacroSpeedup;
  PageVariablesMinimalBPMValueText->Caption = BPMToString(song.MinimalBPM, song.MinimalBPMFraction);
  PageVariablesMaximalBPMValueText->Caption = BPMToString(song.MaximalBPM, song.MaximalBPMFraction);
  PageVariablesTempoLimitsInfoText->Caption =
      native ? "The tempo stays between the upper two, see Initial Tempo" : "Only the QXT format keeps these three";
  for (size_t i = 0; i < FMTable::Options.size(); ++i) {
    TCustomControl* control = PageVariablesFMControls[i];
    const int32_t value = FMTable::Options[i].Get(song);
    // A multi-toggle takes the number as its choice, while a toggle only knows zero or not zero.
    if (FMTable::Options[i].Multi) control->Value = value;
    else control->Checked = value != 0;
  }
}

bool PageVariablesTempoFMProc(TCustomControl* Control) {
  // Read before it is known whose control this is, so Control must not be null.
  const int32_t value = Control->Value;
  if (Control == PageVariablesMinimalBPMThumbbar || Control == PageVariablesMaximalBPMThumbbar) {
    if (!Globals::Track) return true;
    const bool minimal = Control == PageVariablesMinimalBPMThumbbar;
    Globals::ChangeSong([&](TEngineTrack& song) {
      if (minimal) {
        song.MinimalBPM = value;
        // A minimum raised past the maximum takes the maximum along: with limits of 60 and 200,
        // choosing 220 sets both to 220. The fraction is copied as well, so the two end on the
        // same tempo.
        if (song.MinimalBPM > song.MaximalBPM) {
          song.MaximalBPM = song.MinimalBPM;
          song.MaximalBPMFraction = song.MinimalBPMFraction;
        }
      } else {
        song.MaximalBPM = value;
        // The same the other way round: with limits of 60 and 200, a maximum of 50 brings the
        // minimum down to 50.
        if (song.MaximalBPM < song.MinimalBPM) {
          song.MinimalBPM = song.MaximalBPM;
          song.MinimalBPMFraction = song.MaximalBPMFraction;
        }
      }
    });
    // The other limit may have been moved along, so its bar and label need refreshing as well.
    ReinitPageVariablesTempoLimits();
    Globals::DoRedraw = true;
    return true;
  }
  if (Control == PageVariablesMacroSpeedupThumbbar) {
    if (!Globals::Track) return true;
    Globals::ChangeSong([&](TEngineTrack& song) {
      song.InitialMacroSpeedup = value;
      // A stopped song takes the new speed-up at once. While it plays, only the initial value
      // changes, so the running macros keep their speed.
      if (!song.Playing) song.MacroSpeedup = value;
    });
    Globals::DoRedraw = true;
    return true;
  }
  // The last group this part owns; a control not found here is left to the page's other parts.
  const auto at = std::find(PageVariablesFMControls.begin(), PageVariablesFMControls.end(), Control);
  if (at == PageVariablesFMControls.end()) return false;
  if (!Globals::Track) return true;
  // The position in the control array is the index of the option, as CreatePageVariablesFM laid
  // them out.
  const FMTable::TOption& option = FMTable::Options[size_t(at - PageVariablesFMControls.begin())];
  // Brings both kinds of control to one number, the choice of a multi-toggle or 1 and 0 for a
  // toggle, which is what Set and OptionAct take.
  const int32_t chosen = option.Multi ? value : (Control->Checked ? 1 : 0);
  // The field and the chip are changed in one ChangeSong call, so playback does not run between
  // the stored option and its effect.
  Globals::ChangeSong([&](TEngineTrack& song) {
    option.Set(song, chosen);
    FMTable::OptionAct(song, option.Action, chosen);
  });
  Globals::DoRedraw = true;
  return true;
}

}  // namespace PageVariables
