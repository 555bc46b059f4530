// The six type buttons of the song variables page: one question before every conversion, a
// second one when the step may lose data, then the song converted with playback stopped, the file
// name given the new type's extension, and what the conversion could not keep said.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PagePatternEditor.h"
#include "Pages/PageVariables.h"

namespace PageVariables {

namespace {

constexpr const char* KeepsWhatItHolds = "keeps what it holds";

// Who waits for the conversion asked for last, told once it is done or declined.
std::function<void(bool)> ConvertDone;

void ConvertFinished(bool Converted) {
  if (auto done = std::exchange(ConvertDone, {})) done(Converted);
}

}  // namespace

namespace {

// The plan in words: one clause for each thing it gives up, in the order the conversion's steps
// give them up. Reads the plan alone, so that it says what the conversion does.
std::string PlanInWords(const TEngineTrack::TConversionPlan& Plan) {
  const auto counted = [](int32_t Count, const char* One, const char* Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
  };
  const auto decimal = [](double Value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", Value);
    return std::string(text);
  };
  const TEngineTrackType to = Plan.To;
  // What the steps of the conversion give up (TEngineTrack::ChangeType), where the song has it.
  std::vector<std::string> lost;
  if (Plan.FoldedInstruments > 0)
    lost.push_back(counted(Plan.FoldedInstruments, "instrument", "instruments") + " (the notes play their samples)");
  if (Plan.EnvelopedInstruments > 0)
    lost.push_back("the volume and panning envelopes and the fade-out of " +
                   counted(Plan.EnvelopedInstruments, "instrument", "instruments"));
  if (Plan.PitchFilterEnvelopes > 0)
    lost.push_back("the pitch and filter envelopes of " + counted(Plan.PitchFilterEnvelopes, "instrument", "instruments"));
  if (Plan.NewNoteActions > 0)
    lost.push_back("the new note actions of " + counted(Plan.NewNoteActions, "instrument", "instruments") +
                   " (a new note cuts the last)");
  if (Plan.SustainRanges > 0)
    lost.push_back(counted(Plan.SustainRanges, "sustain loop", "sustain loops") +
                   " of envelopes and samples (an XM holds a sustain point)");
  if (Plan.RandomisedInstruments > 0)
    lost.push_back("the random volume and panning of " + counted(Plan.RandomisedInstruments, "instrument", "instruments"));
  if (Plan.FilteredInstruments > 0)
    lost.push_back("the resonant filter of " + counted(Plan.FilteredInstruments, "instrument", "instruments"));
  if (Plan.SurroundChannels > 0)
    lost.push_back("the surround of " + counted(Plan.SurroundChannels, "channel", "channels") + " (an XM plays none)");
  // A MOD and an S3M slide and vibrate by Amiga periods: a slide or vibrato moves a low note by fewer
  // cents than a high one, where linear slides move every note alike.
  if (Plan.DropsLinearSlides) lost.push_back("the linear slides (slides and vibrato by periods instead)");
  if (Plan.PannedSamples > 0)
    lost.push_back("the panning of " + counted(Plan.PannedSamples, "instrument or sample", "instruments and samples") +
                   " (the notes play at their channels' panning)");
  if (Plan.ReformattedSamples > 0)
    lost.push_back(counted(Plan.ReformattedSamples, "sample", "samples") +
                   (to == ettMOD ? " made 8-bit mono" : " made 16-bit"));
  if (Plan.RetunedSamples > 0)
    lost.push_back(counted(Plan.RetunedSamples, "sample", "samples") + " tuned beyond a MOD's finetunes (up to " +
                   decimal(std::fabs(Plan.Retuning)) + " semitones " + (Plan.Retuning < 0 ? "low" : "high") + ")");
  if (Plan.ResampledSamples > 0) {
    const int32_t resampled = Plan.ResampledSamples;
    std::string what = "the recorded rate of " + counted(resampled, "sample", "samples") +
                       " (resampled onto a MOD's finetunes to play at " + (resampled == 1 ? "its" : "their") + " pitch";
    if (Plan.OctaveMovedSamples > 0)
      what += ", " + counted(Plan.OctaveMovedSamples, "with its notes", "with their notes") + " moved by octaves";
    if (Plan.DulledSamples > 0)
      what += "; " + counted(Plan.DulledSamples, "sample loses its", "samples lose their") + " highs above " +
              decimal(Plan.KeptHighs / 1000) + " kHz at the middle C";
    lost.push_back(what + ")");
  }
  if (Plan.QuieterSamples > 0)
    lost.push_back("the level of " + counted(Plan.QuieterSamples, "sample", "samples") + " (up to " +
                   decimal(Plan.QuieterDecibels) + " dB quieter: " +
                   (to == ettXM ? "an XM mixes at one level" : "a MOD mixes by its count of channels") +
                   ", and they reach full scale before the song's)");
  // A MOD plays at the Amiga's clock by ProTracker's period table, rounded octave by octave: its
  // notes stand up to 6 cents off the even scale the other types tune by, so that notes sounding
  // together beat otherwise. The native type keeps the clock.
  if (Plan.LeavesAmigaClock) lost.push_back("the tuning of the Amiga's period table (notes up to 6 cents off an even scale)");
  if (Plan.TempoAboveHeld > 0)
    lost.push_back("its tempo of " + std::to_string(Plan.TempoAboveHeld) + " (above " +
                   std::to_string(TEngineTrack::HighestHeldTempo) +
                   ": written lower, with fewer ticks to each row, and effects act on fewer ticks)");
  // Scream Tracker 2's ticks last tempos between whole numbers, which no other type holds.
  if (Plan.LeavesST2Tempo) lost.push_back("Scream Tracker 2's tempos between whole numbers (rows up to 0.4 % apart)");
  if (Plan.MovedChannels > 0)
    lost.push_back("the panning of " + counted(Plan.MovedChannels, "channel", "channels") +
                   " (a MOD plays its channels toward the sides, left, right, right, left)");
  if (Plan.LongPatterns > 0)
    lost.push_back(counted(Plan.LongPatterns, "pattern", "patterns") + " longer than 64 rows split or cut");
  if (Plan.UnkeptCommands > 0)
    lost.push_back(counted(Plan.UnkeptCommands, "command", "commands") +
                   " the new format reads otherwise (a volume slide by 15 every tick played by 14, a fine volume "
                   "slide beside a vibrato or tone portamento dropped, a tremor of more than 15 ticks shortened)");
  if (Plan.FlowRuledApart > 0)
    lost.push_back("the length of " + counted(Plan.FlowRuledApart, "pattern loop or jump", "pattern loops and jumps") +
                   " the new format's trackers play by other rules (a loop on a pattern's last row or in several "
                   "channels, a jump beside a break, row delays in several channels, an S00 repeating a loop or delay)");
  if (Plan.SplitLoops > 0)
    lost.push_back(counted(Plan.SplitLoops, "pattern loop", "pattern loops") + " cut apart by the split into 64-row patterns");
  if (Plan.Plugins > 0) lost.push_back("the routing graph with its " + counted(Plan.Plugins, "plug-in", "plug-ins"));
  if (Plan.Lossy) {
    std::string extension = TrackTypeExtension(to);
    for (char& c : extension) c = char(std::toupper(uint8_t(c)));
    lost.push_back("the effects " + (extension.empty() ? std::string("the format") : extension.substr(1)) +
                   " has no command for");
  }
  if (lost.empty()) return KeepsWhatItHolds;
  std::string text = "loses ";
  for (size_t i = 0; i < lost.size(); ++i)
    text += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
  return text;
}

}  // namespace

std::string ConversionLosses(const TEngineTrack& Song, TEngineTrackType To) {
  return PlanInWords(Song.PlanConversion(To));
}

void ConvertWithoutAsking(TEngineTrackType AType, std::function<void(bool Converted)> Done) {
  PageVariablesNewTrackType = AType;
  ConvertDone = std::move(Done);
  ProcessConvert();
}

std::string TrackTypeExtension(TEngineTrackType Type) {
  // A type the program writes is named by its writer's row; MT2, which a song converts into but is
  // saved as QXT, by its reader's.
  const TFormatRow* row = Type == ettMT2 ? FormatRowOf(&TEngineTrack::LadeMT2) : OwnWrittenFormatRow(Type);
  return row != nullptr ? "." + std::string(FirstExtension(*row)) : std::string();
}

void DoConvert(TEngineTrackType AType, std::function<void(bool Converted)> Done) {
  PageVariablesNewTrackType = AType;
  ConvertDone = std::move(Done);
  DialogRequests::CreateYesNoDialog("Are you sure, you want to convert into the selected trackformat?", ConvertProc,
                                    false);
}

void ConvertProc(int32_t Value) {
  if (Value != 1 || !Globals::Track) {
    ReinitPageVariables();
    ConvertFinished(false);
  } else if (const std::string losses = ConversionLosses(*Globals::Track, PageVariablesNewTrackType);
             Globals::Track->TrackType != PageVariablesNewTrackType && losses != KeepsWhatItHolds) {
    // What goes is named before the song changes, not only that some may.
    DialogRequests::CreateYesNoDialog("Warning: converted, the song " + losses + ". Continue?", ConvertSubProc, false);
  } else {
    ProcessConvert();
  }
  Globals::DoRedraw = true;
}

void ConvertSubProc(int32_t Value) {
  if (Value == 1) {
    ProcessConvert();
  } else {
    ReinitPageVariables();
    ConvertFinished(false);
  }
  Globals::DoRedraw = true;
}

void ProcessConvert() {
  if (!Globals::Track) return ConvertFinished(false);
  bool converted = false;
  TEngineTrack::TConversionLoss loss;
  // Through the one door for edits: a converted song has changes its file does not hold, and a
  // load or a new song asks about them.
  Globals::ChangeSong([&converted, &loss](TEngineTrack& song) {
    song.ForceReset();
    song.Playing = false;
    try {
      loss = song.ConvertToType(PageVariablesNewTrackType);
      const std::string extension = TrackTypeExtension(song.TrackType);
      // A song without a file name keeps none: a bare extension would name a hidden file.
      if (!extension.empty() && Globals::SongFile.TrackFileName.find_first_not_of(" \t") != std::string::npos)
        Globals::SongFile.TrackFileName = Globals::ChangeFileExt(Globals::SongFile.TrackFileName, extension);
      Globals::SongFile.OwnFile = false;  // the next plain save asks for a name instead of overwriting the old file
      if (PagePatternEditor::PagePatternEditorPatternEditor != nullptr)
        PagePatternEditor::PagePatternEditorPatternEditor->SelectOptimalStyle();
      converted = song.TrackType == PageVariablesNewTrackType;
    } catch (...) {
      DialogRequests::CreateOKDialog("Internal critical error! Save your work, and restart KavoTracker!");
    }
  });
  ReinitPageVariables();
  // What the new type could not hold as the song had it is said, whatever comes next.
  if (converted && loss.Any()) DialogRequests::CreateOKDialog("Converted, but not all of it: " + loss.Text() + ".");
  ConvertFinished(converted);
}

}  // namespace PageVariables
