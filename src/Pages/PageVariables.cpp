/*
 * Builds and runs the song variables page: one control list split over four sub-pages, each
 * control pointing at a field of the song or a program setting. Values flow two ways: the Reinit
 * functions copy the song into the controls, and PagesVariablesProc takes each changed control and
 * writes its value back through Globals::ChangeSong. InitPageVariables must run before a control
 * is used, and DrawPageVariables does so when no list exists yet. A difference between
 * PageVariablesPageNr and PageVariablesOldPageNr is the signal that the next draw has to refill
 * and re-show the controls. Lowering a channel count and converting the type do not write at once
 * but go through questions first.
 */
#include "Pages/PageVariables.h"

#include <algorithm>
#include <iterator>

#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageHelp.h"
#include "Pages/PageVariablesParts.h"

using CPAL::PKeySym;

namespace PageVariables {

namespace {

// The controls of each sub-page, filled by VariablesMake as they are made. InitPageVariables and
// DonePageVariables empty these together with the control list, so that no pointer from a former
// list stays behind.
std::array<std::vector<TCustomControl*>, PageVariablesSubPageCount> VariablesPages;
// The sub-page that VariablesMake files new controls under. It is used as an index without a
// check, so it has to stay within 0 to 3.
int32_t VariablesCreatingSubPage = 0;

// ---- channel counts: lowering a count drops the removed channels' notes and automations in every
// pattern, so a count that would drop any is applied only after two questions.

bool VariablesAutomationHoldsNodes(const TEngineAutomation& Automation) {
  // An envelope without nodes counts as empty, so a channel that merely has automation slots does
  // not raise a question.
  return std::any_of(std::begin(Automation.Envelopes), std::end(Automation.Envelopes),
                     [](const TEngineAutomationEnvelope& Envelope) { return AutomationEnvelopeNodeCount(Envelope) > 0; });
}

// Whether a channel from Count on holds a note or an automation node in any pattern.
bool VariablesTrackChannelsHoldNotes(const TEngineTrack& Song, int32_t Count) {
  // Reads the song's patterns directly, so the caller holds the audio lock. Missing patterns hold
  // nothing and are skipped.
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const TEnginePattern* pattern = Song.Patterns[size_t(p)].get();
    if (pattern == nullptr) continue;
    // Channels count from 0, so with a Count of 8 the first channel to go is index 8. A negative
    // Count is taken as 0 and looks at every channel.
    for (int32_t c = std::max(Count, 0); c < pattern->Channels; ++c) {
      // Automations are looked at before the cells, because a pattern without cells may still have
      // them. The size check covers an automation list shorter than the channel count.
      if (size_t(c) < pattern->ChannelAutomations.size() &&
          VariablesAutomationHoldsNodes(pattern->ChannelAutomations[size_t(c)]))
        return true;
      if (pattern->Cells() == nullptr) continue;
      // Cells lie channel by channel, not row by row: in a pattern of 64 rows, channel 2 and row 5
      // is cell 2 * 64 + 5 = 133.
      for (int32_t r = 0; r < pattern->Rows; ++r)
        if (!IsEmptyPatternNote(pattern->Cells()[size_t(c) * size_t(pattern->Rows) + size_t(r)])) return true;
    }
  }
  return false;
}

// The same test for drum channels, whose patterns are stored per channel first: the outer index is
// the channel, and everything from Count on would go. The caller holds the audio lock here too.
bool VariablesDrumChannelsHoldNotes(const TEngineTrack& Song, int32_t Count) {
  for (size_t d = size_t(std::max(Count, 0)); d < Song.DrumPatterns.size(); ++d) {
    if (const TEngineDrumPattern* drum = Song.DrumPatterns[d].get())
      for (const TEngineDrumPatternCells& cells : *drum)
        if (std::any_of(cells.begin(), cells.end(), [](uint32_t Cell) { return Cell != EmptyDrumCell; })) return true;
    // The automations sit in a list of their own, which may be shorter than the pattern list or
    // have null entries, so both are checked before use.
    if (d < Song.DrumPatternAutomations.size())
      if (const TEngineDrumPatternAutomation* automations = Song.DrumPatternAutomations[d].get())
        if (std::any_of(automations->begin(), automations->end(), VariablesAutomationHoldsNodes)) return true;
  }
  return false;
}

// The step that really changes the count, reached directly when nothing would be lost, or else
// after both questions were answered with yes.
void VariablesApplyChannels(bool Drum, int32_t Count) {
  Globals::ChangeSong([Drum, Count](TEngineTrack& Song) {
    if (Drum) Song.SetMaxDrumChannels(Count);
    else Song.VeraendereAnzahlDerKaenale(Count);
  });
}

// Decides under the lock whether the new count drops anything, then either applies it or asks
// twice. The callbacks capture by copy, since they may run after this function has returned.
void VariablesChangeChannels(bool Drum, int32_t Count) {
  if (!Globals::Track) return;
  bool dropsNotes = false;
  {
    // The lock ends with this block, so it is not held while a question is put up or while
    // ChangeSong makes its own change.
    Globals::TAudioLockGuard lock;
    const TEngineTrack& song = *Globals::Track;
    const int32_t present = Drum ? song.DrumChannelCount : song.TrackChannelCount;
    // Raising the count never asks, and the scan is skipped for it. Going from 16 channels to 8
    // scans channels 8 to 15.
    dropsNotes = Count < present &&
                 (Drum ? VariablesDrumChannelsHoldNotes(song, Count) : VariablesTrackChannelsHoldNotes(song, Count));
  }
  if (!dropsNotes) return VariablesApplyChannels(Drum, Count);
  const std::string what = Drum ? "drum channels" : "channels";
  DialogRequests::CreateYesNoDialog(
      "The " + what + " above " + std::to_string(Count) + " are not empty. Remove them?",
      [Drum, Count, what](int32_t Value) {
        // The thumbbar already shows the refused number, so a no refills the page with the count
        // the song still has.
        if (Value != 1) return ReinitPageVariables();
        DialogRequests::CreateYesNoDialog(
            "Do you REALLY want to remove the " + what + " above " + std::to_string(Count) + "?",
            [Drum, Count](int32_t Really) {
              if (Really == 1) VariablesApplyChannels(Drum, Count);
              // Runs for either answer: after a yes it shows the new count, after a no it puts the
              // old one back.
              ReinitPageVariables();
            },
            true);
      },
      false);
}

// ---- sub-page 0

// The on/off switches of sub-page 0 and the song flag each shows and writes.
std::array<std::pair<TCustomToggle*, bool TEngineTrack::*>, 7> VariablesSongToggles() {
  // Built on each call because the toggle pointers are null until the page is created. Refilling
  // and writing both walk this list, so a flag added here is covered in both directions.
  return {{{PageVariablesOldEffectsToggle, &TEngineTrack::OldEffects},
           {PageVariablesCompatibleGxxToggle, &TEngineTrack::CompatibleMode},
           {PageVariablesExtFilterRangeToggle, &TEngineTrack::ExtendedFilterRange},
           {PageVariablesFastVolSlidesToggle, &TEngineTrack::FastVolumeSlides},
           {PageVariablesAutomationVolumeToggle, &TEngineTrack::AutomationSeparateVolume},
           {PageVariablesOriginalImpulseTrackerFilterToggle, &TEngineTrack::OriginalImpulseTrackerFilter},
           {PageVariablesNullFilterOptimizationToggle, &TEngineTrack::NullFilterOptimization}}};
}

void CreatePageVariablesSongVariables() {
  // Has to come before the first control is made, or the controls below would be filed under
  // whichever sub-page was chosen last.
  VariablesCreateOnSubPage(0);
  VariablesMake.Label(33, 13, 0, "Song Variables", 3);
  VariablesMake.Label(7, 16, 0, "Song Name");
  VariablesMake.Label(45, 16, 0, "Author");
  VariablesMake.Label(3, 19, 0, "Initial Tempo");
  VariablesMake.Label(3, 20, 0, "Initial Speed");
  VariablesMake.Label(5, 21, 0, "Initial RPB");
  VariablesMake.Label(55, 21, 0, "(0=Original MOD Timing)");
  VariablesMake.Label(3, 24, 0, "Global Volume");
  VariablesMake.Label(3, 25, 0, "Mixing Volume");
  VariablesMake.Label(6, 26, 0, "Seperation");
  VariablesMake.Label(5, 27, 0, "Old Effects");
  VariablesMake.Label(2, 28, 0, "Compatible Gxx");
  // The extended filter range, in the 15 columns between the screen's edge and the frame of the
  // switches ("Ext Filter Range" stood on the screen's edge).
  VariablesMake.Label(1, 29, 0, "Extended Filter");
  VariablesMake.Label(1, 30, 0, "Fast Vol Slides");
  VariablesMake.Label(39, 24, 0, "Automation Volume");
  VariablesMake.Label(49, 25, 0, "Pattern");
  VariablesMake.Label(48, 26, 0, "Channels");
  VariablesMake.Label(43, 27, 0, "Drum Channels");
  VariablesMake.Label(41, 28, 0, "Effect Notation");
  VariablesMake.Label(38, 29, 0, "Original IT Filter");
  VariablesMake.Label(40, 30, 0, "Null Filter Opt.");
  VariablesMake.Label(39, 31, 0, "Row Hilight Major");
  VariablesMake.Label(39, 32, 0, "Row Hilight Minor");
  VariablesMake.Label(45, 33, 0, "Panning Law");
  VariablesMake.Label(9, 33, 0, "Control");
  VariablesMake.Label(8, 36, 0, "Playback");
  VariablesMake.Label(4, 39, 0, "Pitch Slides");
  VariablesMake.Label(52, 36, 0, "Type");
  auto* line = VariablesMake.Make<TCustomLine>(1, 41, 78, 1);
  line->LineChar = char(154);
  line->TextColor = 1;
  VariablesMake.Label(33, 41, 0, " Directories ", 3);
  VariablesMake.Label(5, 43, 0, "Modules");
  VariablesMake.Label(5, 44, 0, "Samples");
  VariablesMake.Label(1, 45, 0, "Instruments");

  // Each row is left, top, width and height. The first box, 28 by 3 at 16, 15, leaves one cell
  // around the song name edit, which is 26 wide at 17, 16. Index 4 frames the directories and
  // alone gets the thick border.
  constexpr int32_t boxes[6][4] = {{16, 15, 28, 3}, {16, 18, 35, 5},  {16, 23, 19, 9},
                                   {56, 23, 19, 12}, {12, 42, 67, 5}, {51, 15, 28, 3}};
  for (size_t i = 0; i < 6; ++i)
    PageVariablesBoxes[i] = VariablesMake.Box(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], i == 4 ? bsThickSunken : bsThinSunken);

  PageVariablesSongNameEdit = VariablesMake.Edit(17, 16, 26);
  PageVariablesAuthorEdit = VariablesMake.Edit(52, 16, 26);
  // The upper bound of 255 holds only until the first refill, which replaces it with the song's
  // MaximalBPM.
  PageVariablesInitialTempoThumbbar = VariablesMake.Number(17, 19, 33, 0, 255, 0);
  PageVariablesInitialSpeedThumbbar = VariablesMake.Number(17, 20, 33, 0, 255, 0);
  PageVariablesInitialRowsPerBeatThumbbar = VariablesMake.Number(17, 21, 33, 0, 255, 0);
  PageVariablesGlobalVolumeThumbbar = VariablesMake.Number(17, 24, 17, 0, 128, 0);
  PageVariablesMixingVolumeThumbbar = VariablesMake.Number(17, 25, 17, 0, 128, 0);
  PageVariablesSeparationThumbbar = VariablesMake.Number(17, 26, 17, 0, 128, 0);
  PageVariablesOldEffectsToggle = VariablesMake.Toggle(17, 27, 17, false);
  PageVariablesCompatibleGxxToggle = VariablesMake.Toggle(17, 28, 17, false);
  PageVariablesExtFilterRangeToggle = VariablesMake.Toggle(17, 29, 17, false);
  PageVariablesFastVolSlidesToggle = VariablesMake.Toggle(17, 30, 17, false);
  PageVariablesAutomationVolumeToggle = VariablesMake.Toggle(57, 24, 17, false, "Seperaty Volume", "Global Volume");
  // The position of a choice is the number written to the song, so the texts of this and the other
  // multi toggles must keep their order.
  PageVariablesPatternMultiToggle =
      VariablesMake.Choice(57, 25, 17, {"Fast Compression", "Good Compression", "Best Compression"});
  // A song keeps at least one channel, while the drum channels below may go down to 0.
  PageVariablesChannelsThumbbar = VariablesMake.Number(57, 26, 17, 1, 255, 1);
  PageVariablesDrumChannelsThumbbar = VariablesMake.Number(57, 27, 17, 0, 255, 0);
  PageVariablesEffectNotationMultiToggle = VariablesMake.Choice(57, 28, 17, {"MOD/XM", "S3M/IT", "QXT Compact", "QXT"});
  PageVariablesOriginalImpulseTrackerFilterToggle = VariablesMake.Toggle(57, 29, 17, false);
  PageVariablesNullFilterOptimizationToggle = VariablesMake.Toggle(57, 30, 17, false);
  PageVariablesRowHilightMajorThumbbar = VariablesMake.Number(57, 31, 17, 1, 200, 1);
  PageVariablesRowHilightMinorThumbbar = VariablesMake.Number(57, 32, 17, 1, 200, 1);
  PageVariablesPanningLawMultiToggle = VariablesMake.Choice(57, 33, 17, {"Linear", "Equal Power", "Soft"});
  // The last argument is shared by the buttons that are alternatives of one setting: 0 to 2 for
  // the three pairs, 3 for the six module types.
  PageVariablesInstrumentsToggleButton = VariablesMake.ToggleButton(16, 32, 14, "Instruments", 0);
  PageVariablesSamplesToggleButton = VariablesMake.ToggleButton(31, 32, 10, "Samples", 0);
  PageVariablesStereoToggleButton = VariablesMake.ToggleButton(16, 35, 14, "Stereo", 1);
  PageVariablesMonoToggleButton = VariablesMake.ToggleButton(31, 35, 10, "Mono", 1);
  PageVariablesLinearToggleButton = VariablesMake.ToggleButton(16, 38, 14, "Linear", 2);
  PageVariablesAmigaToggleButton = VariablesMake.ToggleButton(31, 38, 10, "Amiga", 2);
  PageVariablesMODToggleButton = VariablesMake.ToggleButton(56, 35, 6, "MOD", 3);
  PageVariablesS3MToggleButton = VariablesMake.ToggleButton(63, 35, 6, "S3M", 3);
  PageVariablesXMToggleButton = VariablesMake.ToggleButton(70, 35, 6, "XM", 3);
  PageVariablesITToggleButton = VariablesMake.ToggleButton(56, 38, 6, "IT", 3);
  PageVariablesQXTToggleButton = VariablesMake.ToggleButton(63, 38, 6, "QXT", 3);
  PageVariablesMT2ToggleButton = VariablesMake.ToggleButton(70, 38, 6, "MT2", 3);
  // Called while sub-page 0 is still selected, so the start folder controls made through
  // VariablesMake belong to it.
  CreatePageVariablesStartFolders();
}

// The order must match PageVariablesTypeButtonTypes, since a button's position here is used as the
// index there, both to show the type and to convert.
std::array<TCustomToggleButton*, 6> VariablesTypeButtons() {
  return {PageVariablesMODToggleButton, PageVariablesS3MToggleButton, PageVariablesXMToggleButton,
          PageVariablesITToggleButton,  PageVariablesQXTToggleButton, PageVariablesMT2ToggleButton};
}

// Sets both buttons from one flag, so that exactly one of the two is down.
void VariablesSetPair(TCustomToggleButton* First, TCustomToggleButton* Second, bool FirstDown) {
  First->Pressed = FirstDown;
  Second->Pressed = !FirstDown;
}

// Copies the song into the controls of sub-page 0 under the audio lock. Without a song the
// controls keep what they show.
void ReinitPageVariablesSongVariables() {
  if (!Globals::Track) return;
  Globals::TAudioLockGuard lock;
  const TEngineTrack& song = *Globals::Track;
  VariablesSetEditText(PageVariablesSongNameEdit, song.Name);
  VariablesSetEditText(PageVariablesAuthorEdit, song.Author);
  PageVariablesInitialTempoThumbbar->Max = song.MaximalBPM;
  PageVariablesInitialTempoThumbbar->Value = song.InitialBPM;
  PageVariablesInitialSpeedThumbbar->Value = song.InitialSpeed;
  PageVariablesInitialRowsPerBeatThumbbar->Value = song.InitialTempoRowsPerBeat;
  // The song's scale is twice the thumbbar's: 256 shows as 128. An odd value is rounded down, so
  // 255 shows as 127.
  PageVariablesGlobalVolumeThumbbar->Value = song.InitialGlobalVolume / 2;
  PageVariablesMixingVolumeThumbbar->Value = song.MixingVolume;
  PageVariablesSeparationThumbbar->Value = song.StereoSeparation;
  for (auto [toggle, field] : VariablesSongToggles()) toggle->Checked = song.*field;
  PageVariablesPatternMultiToggle->Value = song.PatternCompressionLevel;
  PageVariablesChannelsThumbbar->Value = song.TrackChannelCount;
  PageVariablesDrumChannelsThumbbar->Value = song.DrumChannelCount;
  PageVariablesEffectNotationMultiToggle->Value = song.EffectLetterSet;
  PageVariablesRowHilightMajorThumbbar->Value = song.HighlightMeasure;
  PageVariablesRowHilightMinorThumbbar->Value = song.HighlightBeat;
  PageVariablesPanningLawMultiToggle->Value = song.PanningLaw;
  // The panning law stays visible for the other types, but can be changed only in a native song.
  VariablesSetUsable(PageVariablesPanningLawMultiToggle, song.TrackType == ettQXT);
  VariablesSetPair(PageVariablesInstrumentsToggleButton, PageVariablesSamplesToggleButton, song.InstrumentMode);
  VariablesSetPair(PageVariablesStereoToggleButton, PageVariablesMonoToggleButton, song.Stereo);
  VariablesSetPair(PageVariablesLinearToggleButton, PageVariablesAmigaToggleButton, song.LinearSlides);
  const auto buttons = VariablesTypeButtons();
  // A song whose type is none of the six leaves all buttons up.
  for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->Pressed = PageVariablesTypeButtonTypes[i] == song.TrackType;
  // Drops the target of a declined conversion, so that the wanted type again equals the song's
  // own.
  PageVariablesNewTrackType = song.TrackType;
}

// The song fields of sub-page 0; true when Control was one of them.
bool PageVariablesSongVariablesProc(TCustomControl* Control) {
  // Both values are read once up front, and the changes below capture copies of them instead of
  // going back to the control.
  const int32_t value = Control->Value;
  const bool on = Control->Checked;
  if (Control == PageVariablesSongNameEdit || Control == PageVariablesAuthorEdit) {
    const std::string text = Control->Text;
    const bool name = Control == PageVariablesSongNameEdit;
    // Capturing by reference works because ChangeSong runs the change before it returns.
    Globals::ChangeSong([&](TEngineTrack& Song) { (name ? Song.Name : Song.Author) = text; });
  } else if (Control == PageVariablesInitialTempoThumbbar) {
    Globals::ChangeSong([value](TEngineTrack& Song) {
      Song.InitialBPM = value;
      // A stopped song takes the new start value as its current one too. While it plays, the
      // current tempo is left alone, as the song may have changed it since its start. Speed, rows
      // per beat and global volume follow the same rule.
      if (!Song.Playing) Song.BPM = value;
    });
  } else if (Control == PageVariablesInitialSpeedThumbbar) {
    Globals::ChangeSong([value](TEngineTrack& Song) {
      Song.InitialSpeed = value;
      if (!Song.Playing) Song.Speed = value;
    });
  } else if (Control == PageVariablesInitialRowsPerBeatThumbbar) {
    Globals::ChangeSong([value](TEngineTrack& Song) {
      Song.InitialTempoRowsPerBeat = value;
      if (!Song.Playing) Song.TempoRowsPerBeat = value;
    });
  } else if (Control == PageVariablesGlobalVolumeThumbbar) {
    Globals::ChangeSong([value](TEngineTrack& Song) {
      // Doubled to get back to the song's scale, the reverse of the halving in the refill: 64 on
      // the thumbbar becomes 128.
      Song.InitialGlobalVolume = value * 2;
      if (!Song.Playing) Song.GlobalVolume = value * 2;
    });
  } else if (Control == PageVariablesMixingVolumeThumbbar) {
    Globals::ChangeSong([value](TEngineTrack& Song) { Song.MixingVolume = value; });
  } else if (Control == PageVariablesSeparationThumbbar) {
    // Clamped before the cast, because a number outside 0 to 255 would wrap around in a uint8_t.
    Globals::ChangeSong([value](TEngineTrack& Song) { Song.StereoSeparation = uint8_t(std::clamp(value, 0, 128)); });
  } else if (Control == PageVariablesPatternMultiToggle) {
    Globals::ChangeSong([value](TEngineTrack& Song) {
      Song.PatternCompressionLevel = TEnginePatternCompressionLevel(std::clamp(value, 0, 2));
    });
  } else if (Control == PageVariablesChannelsThumbbar) {
    // Channel counts take the way with the questions, so at this point the song may not have
    // changed yet.
    VariablesChangeChannels(false, value);
  } else if (Control == PageVariablesDrumChannelsThumbbar) {
    VariablesChangeChannels(true, value);
  } else if (Control == PageVariablesEffectNotationMultiToggle) {
    // The change reports whether it altered anything, and ChangeSong hands that back. Choosing the
    // notation already set therefore leaves the help page as it is.
    const bool changed = Globals::ChangeSong([value](TEngineTrack& Song) {
      if (Song.EffectLetterSet == value) return false;
      Song.EffectLetterSet = TEngineEffectLetterSet(std::clamp<int32_t>(value, eelsMODXM, eelsQXT));
      return true;
    });
    if (changed) PageHelp::LastHelpPage = -1;  // the pattern editor's help names the effects in the notation
    Globals::DoRedraw = true;
  } else if (Control == PageVariablesRowHilightMajorThumbbar) {
    Globals::ChangeSong([value](TEngineTrack& Song) { Song.HighlightMeasure = uint8_t(std::clamp(value, 1, 200)); });
  } else if (Control == PageVariablesRowHilightMinorThumbbar) {
    Globals::ChangeSong([value](TEngineTrack& Song) { Song.HighlightBeat = uint8_t(std::clamp(value, 1, 200)); });
  } else if (Control == PageVariablesPanningLawMultiToggle) {
    Globals::ChangeSong([value](TEngineTrack& Song) { Song.PanningLaw = uint8_t(std::clamp(value, 0, 2)); });
  } else if (Control == PageVariablesInstrumentsToggleButton || Control == PageVariablesSamplesToggleButton) {
    // Both buttons of a pair write the same flag, and which one was pressed gives its value:
    // Samples sets InstrumentMode to false. The next two pairs work alike.
    const bool first = Control == PageVariablesInstrumentsToggleButton;
    Globals::ChangeSong([first](TEngineTrack& Song) { Song.InstrumentMode = first; });
  } else if (Control == PageVariablesStereoToggleButton || Control == PageVariablesMonoToggleButton) {
    const bool first = Control == PageVariablesStereoToggleButton;
    Globals::ChangeSong([first](TEngineTrack& Song) { Song.Stereo = first; });
  } else if (Control == PageVariablesLinearToggleButton || Control == PageVariablesAmigaToggleButton) {
    const bool first = Control == PageVariablesLinearToggleButton;
    Globals::ChangeSong([first](TEngineTrack& Song) { Song.LinearSlides = first; });
  } else {
    for (auto [toggle, field] : VariablesSongToggles())
      if (Control == toggle) {
        // The field is captured by a copy of its own, since C++17 does not let a lambda capture a
        // structured binding by name.
        Globals::ChangeSong([on, field = field](TEngineTrack& Song) { Song.*field = on; });
        return true;
      }
    const auto buttons = VariablesTypeButtons();
    const auto at = std::find(buttons.begin(), buttons.end(), Control);
    // Not a control of this group: false lets PagesVariablesProc offer it to the next handler.
    if (at == buttons.end()) return false;
    // This only starts the questions. The song keeps its type until they are answered, and a no
    // refills the page, which resets the buttons.
    DoConvert(PageVariablesTypeButtonTypes[size_t(at - buttons.begin())]);
  }
  return true;
}

// The first control of the shown sub-page that takes the focus.
TCustomControl* VariablesFirstField() {
  // Sub-page 3 has its first FM control only for a native song. Otherwise it leaves the switch and
  // gets the song name edit, as sub-page 0 does.
  switch (PageVariablesPageNr) {
    case 1: return PageVariablesMinimalBPMThumbbar;
    case 2: return PageVariablesPlayBehaviourListBox;
    case 3:
      if (VariablesSongIsNative()) return PageVariablesFMControls[0];
      break;
    default: break;
  }
  return PageVariablesSongNameEdit;
}

}  // namespace

// ---- shared makers

void VariablesCreateOnSubPage(int32_t SubPage) { VariablesCreatingSubPage = SubPage; }

// A number out of range gives the nearest sub-page: -1 gives 0 and 7 gives 3.
const std::vector<TCustomControl*>& VariablesSubPageControls(int32_t SubPage) {
  return VariablesPages[size_t(std::clamp(SubPage, 0, PageVariablesSubPageCount - 1))];
}

// The list is fetched by a function rather than stored, because InitPageVariables creates it later
// and may replace it. Each control made gets PagesVariablesProc as its change routine and is filed
// under the sub-page being created.
const CustomControls::TControlMaker VariablesMake{
    [] { return PageVariablesControlList.get(); }, PagesVariablesProc,
    [](TCustomControl* Control) { VariablesPages[size_t(VariablesCreatingSubPage)].push_back(Control); }};

// The scroll goes back to the start and the cursor to the end of the new text, since positions
// kept from a longer text could lie beyond it.
void VariablesSetEditText(TCustomEdit* Edit, const std::string& Text) {
  Edit->Text = Text;
  Edit->ScrollX = 0;
  Edit->CursorPos = int32_t(Text.size());
}

// Both flags go together, so that a control that cannot be used is not a stop for the Tab key
// either.
void VariablesSetUsable(TCustomControl* Control, bool Usable) {
  Control->Enabled = Usable;
  Control->TabStop = Usable;
}

// False when there is no song, so callers need no check of their own.
bool VariablesSongIsNative() { return Globals::Track && Globals::Track->TrackType == ettQXT; }

// ---- the page

void InitPageVariables() {
  LoadPageVariables();
  PageVariablesControlList = std::make_unique<TCustomControlList>();
  // The maker only appends, so a second InitPageVariables without this would leave the former
  // controls in the lists.
  for (auto& page : VariablesPages) page.clear();
  CreatePageVariablesSongVariables();
  CreatePageVariablesTempoLimits();
  CreatePageVariablesPluginFolders();
  CreatePageVariablesPlayBehaviour();
  CreatePageVariablesFM();
  // The creators above may have selected other sub-pages, so the choice goes back to 0 for
  // controls made afterwards.
  VariablesCreateOnSubPage(0);
  PageVariablesPageNr = 0;
  // 65535 is no sub-page number, so the first draw finds a difference and fills the controls.
  PageVariablesOldPageNr = 65535;
  PageVariablesControlList->FocusedControl = PageVariablesSongNameEdit;
}

void DonePageVariables() {
  // Without a control list nothing is released and nothing saved, so a second call has no effect.
  if (!PageVariablesControlList) return;
  PageVariablesControlList.reset();
  for (auto& page : VariablesPages) page.clear();
  PageVariablesPlayBehaviourNumbers.clear();
  // Saving comes after the control list is released, so the values have to come from the settings
  // themselves and not from the page's edits.
  SavePageVariables();
}

// Refills the page from the song, and does nothing before the page exists, so other code may call
// it at any time. The tempo limits come last because that call also settles which controls are
// visible and focused.
void ReinitPageVariables() {
  if (!PageVariablesControlList) return;
  ReinitPageVariablesSongVariables();
  ReinitPageVariablesStartFolders();
  ReinitPageVariablesTempoLimits();
  Globals::DoRedraw = true;
}

void ReinitPageVariablesTempoLimits() {
  if (!PageVariablesControlList) return;
  // Marks this sub-page as applied. Without it, every draw would refill the page and move the
  // focus again.
  PageVariablesOldPageNr = PageVariablesPageNr;
  // The first pass treats every control as one of sub-page 0, and the loop below then overrules it
  // for those filed under 1 to 3. On sub-page 2 this hides everything, and then only that group is
  // shown again.
  for (TCustomControl* c : PageVariablesControlList->Items)
    if (c != nullptr) c->Visible = PageVariablesPageNr == 0;
  // The other sub-pages' controls are shown only on their own sub-page (the FM page only for
  // native songs), so that none of them shows on sub-page 0.
  for (int32_t page = 1; page < PageVariablesSubPageCount; ++page) {
    const bool shown = PageVariablesPageNr == page && (page != 3 || VariablesSongIsNative());
    for (TCustomControl* c : VariablesPages[size_t(page)]) c->Visible = shown;
  }
  // The focus returns to the first field on every refill, not only when the sub-page changes.
  PageVariablesControlList->FocusedControl = VariablesFirstField();
  if (PageVariablesPageNr == 2) {
    // The list is rebuilt before its sub-page is refilled, so that the refill works on the current
    // lines.
    RebuildPageVariablesPlayBehaviourList();
    ReinitPageVariablesPlayBehaviour();
  }
  if (PageVariablesPageNr == 1) ReinitPageVariablesPluginFolders();
  if (Globals::Track) ReinitPageVariablesTempoAndFM();
}

void DrawPageVariables() {
  if (!PageVariablesControlList) InitPageVariables();
  Globals::CurrentPage = pnVariables;
  Globals::ActivePage = PageVariablesTitle;
  Globals::HelpPage = pnVariables;
  // True on the first draw, after F12 stepped on, and on entering from another page. The refill
  // evens the two numbers out, so later draws skip it.
  if (PageVariablesOldPageNr != PageVariablesPageNr) ReinitPageVariables();
  PageVariablesControlList->Draw();
}

bool PageVariablesHandleKeyPress(PKeySym Key) {
  // False tells the caller that the key was not used here.
  if (Key == nullptr || !PageVariablesControlList) return false;
  return PageVariablesControlList->HandleKey(Key);
}

void PageVariablesHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageVariablesControlList) PageVariablesControlList->HandleMouse(X, Y, Button);
}

void PageVariablesF12() {
  // On the page, 3 steps to (3 + 1) % 4 = 0. From any other page it starts at 0, whatever sub-page
  // was shown last.
  PageVariablesPageNr =
      Globals::CurrentPage == pnVariables ? (PageVariablesPageNr + 1) % PageVariablesSubPageCount : 0;
  // Entering from another page shows what the song holds now.
  if (Globals::CurrentPage != pnVariables) PageVariablesOldPageNr = 65535;
  // Set only after both tests above, which read CurrentPage to tell whether the user was already
  // on this page.
  Globals::CurrentPage = pnVariables;
  Globals::DoRedraw = true;
}

// Offers the control to one group after another until one returns true. The playback compatibility
// handler comes last and gets whatever the others did not claim, so a new group has to be put
// before it.
void PagesVariablesProc(TCustomControl* Control) {
  if (Control == nullptr) return;
  if (PageVariablesSongVariablesProc(Control)) return;
  if (PageVariablesDirectoriesProc(Control)) return;
  if (PageVariablesTempoFMProc(Control)) return;
  PageVariablesPlayBehaviourProc(Control);
}

}  // namespace PageVariables
