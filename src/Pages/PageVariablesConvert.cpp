// The six type buttons of the song variables page: one question before every conversion, a
// second one when the step may lose data, then the song converted with playback stopped, the file
// name given the new type's extension, and what the conversion could not keep said.

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PagePatternEditor.h"
#include "Pages/PageVariables.h"

namespace PageVariables {

namespace {

// Who waits for the conversion asked for last, told once it is done or declined.
std::function<void(bool)> ConvertDone;

void ConvertFinished(bool Converted) {
  if (auto done = std::exchange(ConvertDone, {})) done(Converted);
}

// How far each type keeps data; a step down this order may lose some.
int32_t VariablesConvertRichness(TEngineTrackType Type) {
  switch (Type) {
    case ettMOD: return 0;
    case ettS3M: return 1;
    case ettXM: return 2;
    case ettIT: return 3;
    case ettQXT:
    case ettMT2: return 4;
    default: return -1;
  }
}

}  // namespace

bool ConversionIsLossy(TEngineTrackType From, TEngineTrackType To) {
  if ((From == ettZMM) != (To == ettZMM)) return true;
  const int32_t from = VariablesConvertRichness(From), to = VariablesConvertRichness(To);
  return from >= 0 && to >= 0 && to < 4 && to < from;
}

std::string ConversionLosses(const TEngineTrack& Song, TEngineTrackType To) {
  const auto upper = [](std::string Text) {
    for (char& c : Text) c = char(std::toupper(uint8_t(c)));
    return Text;
  };
  const auto counted = [](int32_t Count, const char* One, const char* Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
  };
  const bool sampleOnly = To == ettMOD || To == ettS3M;
  int32_t instruments = 0, samples = 0, envelopes = 0, longPatterns = 0, plugins = 0;
  for (size_t i = 1; i < size_t(TrackSlotCount); ++i) {
    if (const TEngineInstrument* instrument = Song.Instruments[i].get()) {
      ++instruments;
      if (instrument->PitchEnvelope.Active || instrument->FilterCutoffEnvelope.Active ||
          instrument->FilterResonanceEnvelope.Active)
        ++envelopes;
    }
    if (const TEngineSample* sample = Song.Samples[i].get(); sample != nullptr && sample->Length > 0) {
      const bool mono8 = sample->Bits == 8 && sample->Channels == 1 && !sample->FloatingPoint;
      const bool held = (sample->Bits == 8 || sample->Bits == 16) && (sample->Channels == 1 || sample->Channels == 2) &&
                        !sample->FloatingPoint;
      if (To == ettMOD ? !mono8 : (To != ettQXT && To != ettZMM && !held)) ++samples;
    }
  }
  for (const auto& pattern : Song.Patterns)
    if (pattern && pattern->Rows > 64) ++longPatterns;
  if (Song.ModularManager)
    for (int32_t i = 0; i < Song.ModularManager->Count(); ++i)
      if (AsPlugin(Song.ModularManager->GetItem(i)) != nullptr) ++plugins;

  // What the steps of the conversion give up (TEngineTrack::ChangeType), where the song has it.
  std::vector<std::string> lost;
  if (sampleOnly && (Song.InstrumentMode || Song.TrackType == ettXM || Song.TrackType == ettMT2) && instruments > 0)
    lost.push_back(counted(instruments, "instrument", "instruments") + " (the notes play their samples)");
  if ((Song.TrackType == ettIT || Song.TrackType == ettQXT || Song.TrackType == ettZMM) && To == ettXM && envelopes > 0)
    lost.push_back("the pitch and filter envelopes of " + counted(envelopes, "instrument", "instruments"));
  if (samples > 0)
    lost.push_back(counted(samples, "sample", "samples") + (To == ettMOD ? " made 8-bit mono" : " made 16-bit"));
  if (sampleOnly && longPatterns > 0)
    lost.push_back(counted(longPatterns, "pattern", "patterns") + " longer than 64 rows split or cut");
  if ((sampleOnly || To == ettMT2) && plugins > 0)
    lost.push_back("the routing graph with its " + counted(plugins, "plug-in", "plug-ins"));
  if (ConversionIsLossy(Song.TrackType, To)) {
    const std::string extension = TrackTypeExtension(To);
    lost.push_back("the effects " + (extension.empty() ? std::string("the format") : upper(extension.substr(1))) +
                   " has no command for");
  }
  if (lost.empty()) return "keeps what it holds";
  std::string text = "loses ";
  for (size_t i = 0; i < lost.size(); ++i)
    text += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
  return text;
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
  } else if (ConversionIsLossy(Globals::Track->TrackType, PageVariablesNewTrackType)) {
    DialogRequests::CreateYesNoDialog("Warning: Some data may be lost! Continue?", ConvertSubProc, false);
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
      if (!extension.empty() && Globals::CurrentTrackFileName.find_first_not_of(" \t") != std::string::npos)
        Globals::CurrentTrackFileName = Globals::ChangeFileExt(Globals::CurrentTrackFileName, extension);
      song.OwnFile = false;  // the next plain save asks for a name instead of overwriting the old file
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
