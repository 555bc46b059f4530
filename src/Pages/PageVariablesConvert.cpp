// The six type buttons of the song variables page: one question before every conversion, a
// second one when the step may lose data, then the song converted with playback stopped, the file
// name given the new type's extension, and what the conversion could not keep said.

#include <functional>
#include <utility>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Playback/EngineTrack.h"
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

std::string TrackTypeExtension(TEngineTrackType Type) {
  switch (Type) {
    case ettMOD: return ".mod";
    case ettS3M: return ".s3m";
    case ettXM: return ".xm";
    case ettIT: return ".it";
    case ettMT2: return ".mt2";
    case ettQXT: return ".qxt";
    default: return {};
  }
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
  {
    Globals::TAudioLockGuard lock;
    TEngineTrack& song = *Globals::Track;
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
  }
  ReinitPageVariables();
  // What the new type could not hold as the song had it is said, whatever comes next.
  if (converted && loss.Any()) DialogRequests::CreateOKDialog("Converted, but not all of it: " + loss.Text() + ".");
  ConvertFinished(converted);
}

}  // namespace PageVariables
