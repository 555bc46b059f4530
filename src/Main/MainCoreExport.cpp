// The export runs: WAV audio (one file per job), a Standard MIDI file, and the AdLib RAW capture of
// the FM chip's register writes. WAV and RAW render through a private mixer while the live device
// holds; the status handler keeps the window alive (events, frames, the Cancel button) meanwhile.

#include <cstdlib>
#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogMIDIExportOptions.h"
#include "Dialogs/DialogRAWExportOptions.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Formats/AdLib/EngineExportRAW.h"
#include "Engine/Devices/EngineExportWAV.h"
#include "Engine/Mixer/EngineTrackMixerDevice.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "Main/MainCore.h"
#include "Main/MainCoreSongHold.h"

namespace MainCore {

namespace {

namespace Options = DialogWAVExportOptions;

const std::string ExportFailedText = "FATAL ERROR: Exception at exporting!";
const std::string ExportCancelledText = "Export cancelled, the file holds only what was rendered until then.";
const std::string ExportCancelledKeptText = "Export cancelled, the old file was kept as it was.";
const std::string ExportCancelledEmptyText = "Export cancelled before anything was written: no file was made.";

// A file the export could not write, with the reason the system or the writer gave.
std::string ExportFailedMessage(const std::string& FileName, const std::string& Why) {
  return "Export failed: " + Globals::ExtractFileName(FileName) + ": " + Why;
}

using Globals::SongFileRefusal;

bool ExportWAVProgress(void* Handler, int32_t Percent) {
  return static_cast<TExportWAVStatusHandler*>(Handler)->Status(uint32_t(std::max(Percent, 0)));
}

bool ExportRAWProgress(void* Handler, uint32_t Percent) {
  return static_cast<TExportWAVStatusHandler*>(Handler)->Status(Percent);
}

// The song taken away from the live device for a whole run, as for a load, and given back
// stopped, rewound and at the device's rate, also after an exception.
class TExportRun {
public:
  TExportRun() : Song(*Globals::Track), MixRate(Song.MixFrequency) {}
  ~TExportRun() {
    Globals::TAudioLockGuard audio;
    Song.Playing = false;
    Song.SetMixFrequenz(MixRate);
    Song.ForceReset();
    Song.PlayInit();
    // Rewound: the render left the order where the song ended.
    Song.CurrentOrder = Song.NextOrder = 0;
  }
  TExportRun(const TExportRun&) = delete;
  TExportRun& operator=(const TExportRun&) = delete;

  // The song from its start through its order list at the private mixer's rate, as a play of the
  // song starts it: nothing of what was played before (a pattern looped by "play pattern", an
  // order queued in the order list, the pattern last shown) carries into the file. Its plug-ins are
  // made as a load of the song in a new process makes them: a plug-in's running state (a modulated
  // reverb's modulation) would otherwise carry what played before into the file, and no two
  // exports, nor the export and kavo-render, would agree. Plug-ins that draw their modulation's
  // noise from the C library's generator (Debian's Dragonfly reverbs) find it where a new process
  // has it (the program itself draws nothing from it).
  void StartFile(TEngineTrackMixer& Mixer) {
    std::srand(1);
    if (Song.ModularManager) Song.ModularManager->RemakeExternalPlugins();
    Song.PlayInit();
    Song.PatternPlayMode = false;
    Song.QueuedOrder = -1;
    Song.CurrentOrder = -1;  // the first row enters order 0
    Song.NextRow = 0;
    Song.NextOrder = 0;
    Song.SetMixFrequenz(Mixer.SampleRate);
    Song.Playing = true;
  }
  void EndFile() {
    Song.Playing = false;
    Song.SetMixFrequenz(MixRate);
    Song.ForceReset();
  }

private:
  const TSongHold Hold;

public:
  TEngineTrack& Song;
  const int32_t MixRate;
};

// One handler for the length of a run.
class THandlerScope {
public:
  THandlerScope() { ExportWAVStatusHandler = &Handler; }
  ~THandlerScope() { ExportWAVStatusHandler = nullptr; }
  TExportWAVStatusHandler Handler;
};

// The private mixer of one WAV job, set up from the export options.
void SetUpWAVMixer(TEngineTrackMixer& Mixer, const Options::TWAVExportJob& Job) {
  Mixer.Dithering = Options::WAVExportDithering;
  Mixer.MaxChannelsToMix = 256;
  Mixer.ResamplingLUT = uint32_t(std::max(Options::WAVExportResamplingLUT, 0));
  Mixer.SetzeResampling(InterpolationOfSetting(Options::WAVExportResampling));
  Mixer.ResamplingPoints = Options::WAVExportResamplingPoints;
  // An offline render waits for the resampling tables instead of starting without them.
  Mixer.WaitForResamplingTables(true);
  Mixer.SoloChannel = Job.Channel;
  Mixer.SoloInstrument = Job.Instrument;
  Mixer.SoloSample = Job.Sample;
  Mixer.FloatingPoint = Options::WAVExportFloatingPoint;
  Mixer.Bits = uint8_t(Options::WAVExportFloatingPoint ? 32 : Options::WAVExportBits);
  Mixer.Channels = uint8_t(Options::WAVExportChannels == 1 ? 1 : 2);
  Mixer.SampleRate = Options::WAVExportFrequency;
  Mixer.SetBufferSize(16384);
}

// What one WAV job leaves to say, shown after the run once the progress dialog is closed.
struct TJobOutcome {
  std::string Message;         // a failure, or the notice of a file cut at the format's limit
  bool KeptOldFile = false;    // cancelled over a file that was there, which stays as it was
  bool NothingWritten = false;  // cancelled before any sound was written: no new file was made
};

TJobOutcome ExportWAVJob(TExportRun& Run, const Options::TWAVExportJob& Job) {
  TJobOutcome outcome;
  if (const std::string refusal = SongFileRefusal(Job.FileName); !refusal.empty()) {
    outcome.Message = ExportFailedMessage(Job.FileName, refusal);
    return outcome;
  }
  try {
    TEngineTrackMixer mixer(&Run.Song);
    SetUpWAVMixer(mixer, Job);
    TEngineTrackMixerDevice device(mixer);
    TEngineExportWAV exporter(&device, Options::WAVExportNormalize, Options::WAVExportLoop, Options::WAVExportClipping,
                              ExportWAVProgress, ExportWAVStatusHandler);
    Run.StartFile(mixer);
    // Rendered into a temporary file beside the target, which replaces it only when it was
    // written whole: a failed or cancelled export never damages a file that was there, and the
    // song's own file is never the target. A song longer than a WAV file holds ends at the limit:
    // the file holds what fits, and the notice says how much.
    std::string why;
    const bool replaces = ReplacesAFile(Job.FileName);
    if (exporter.ExportTrackToFile(Job.FileName, &why, Globals::SongFile.Path)) {
      if (exporter.LimitReached)
        outcome.Message = "Export of " + Globals::ExtractFileName(Job.FileName) + " " + exporter.LimitText() + ".";
    } else if (exporter.Cancelled && !exporter.OutputFailed) {
      (replaces ? outcome.KeptOldFile : outcome.NothingWritten) = true;
    } else {
      outcome.Message = ExportFailedMessage(Job.FileName, why);
    }
  } catch (...) {
    outcome.Message = ExportFailedText;
  }
  Run.EndFile();
  return outcome;
}

// What every WAV and RAW run does last.
// After every export that ran, the export page reads its folder again to list the new file, and
// the help is built again when it is next shown.
void RefillExportPage() {
  for (const int32_t number : {pnExportModule, pnHelp})
    if (const TPageEntry* page = PageEntry(number); page != nullptr && page->RefillPage != nullptr)
      page->RefillPage(true);
}

void FinishExport() {
  Options::CloseDialogWAVExportProgress();
  AfterRequest();
  RefillExportPage();
}

}  // namespace

bool TExportWAVStatusHandler::Status(uint32_t Progress) {
  // The exporters tell the song position, which runs back where the song jumps back (pattern
  // breaks, loops): the bar does not follow it backwards.
  if (ExportWAVJobIndex != Job) {
    Job = ExportWAVJobIndex;
    JobProgress = 0;
  }
  JobProgress = std::max(JobProgress, std::min<uint32_t>(Progress, 100));
  Progress = JobProgress;
  if (ExportWAVJobCount > 1) Progress = uint32_t((int64_t{ExportWAVJobIndex} * 100 + Progress) / ExportWAVJobCount);
  Options::SetDialogWAVExportProgress(Progress);
  Platform::TShell* shell = Globals::ProgramShell;
  if (shell == nullptr || !shell->ProgramHandleEvents() || QuitRequested) {
    Globals::TerminateTracker = true;
  } else {
    // The exporters report after every block, far more often than the screen changes, and a
    // frame costs far more than a block: frames are drawn often enough for the bar and the
    // pointer, and never take more than a fifth of the run.
    const int64_t now = shell->ProgramGetTicks();
    if (!Drawn || now - LastFrameEnd >= std::max<int64_t>(MinFrameInterval, 4 * LastFrameCost)) {
      Draw();
      Drawn = true;
      LastFrameEnd = shell->ProgramGetTicks();
      LastFrameCost = LastFrameEnd - now;
    }
  }
  return !Options::WAVExportAbort && !Globals::TerminateTracker;
}

void ProcessExportTrack() {
  switch (Globals::ExportFormat) {
    case 1: ProcessExportTrackMIDI(); break;
    case 2: ProcessExportTrackRAW(); break;
    default: ProcessExportTrackWAV(); break;
  }
}

void ProcessExportTrackWAV() {
  Globals::DoExportTrack = false;
  const std::string target = std::move(Globals::ToExport);
  Globals::ToExport.clear();
  const Options::TWAVExportJobs jobs = std::move(Options::WAVExportJobs);
  Options::WAVExportJobs.clear();
  ExportWAVJobCount = int32_t(jobs.size());
  if (target.empty() || jobs.empty() || !Globals::Track || !Globals::TrackMixer) {
    Options::CloseDialogWAVExportProgress();
    return;
  }

  int32_t index = 0;
  std::vector<std::string> messages;
  bool keptOldFile = false, nothingWritten = false;
  {
    TExportRun run;
    THandlerScope handler;
    for (index = 0;; ++index) {
      ExportWAVJobIndex = index;
      if (ExportWAVJobCount > 1)
        Options::SetDialogWAVExportProgressText("Exporting " + std::to_string(index + 1) + "/" +
                                                std::to_string(ExportWAVJobCount) + "...");
      TJobOutcome outcome = ExportWAVJob(run, jobs[size_t(index)]);
      if (!outcome.Message.empty()) messages.push_back(std::move(outcome.Message));
      keptOldFile = outcome.KeptOldFile;
      nothingWritten = outcome.NothingWritten;
      if (Options::WAVExportAbort || Globals::TerminateTracker || index + 1 >= ExportWAVJobCount) break;
    }
  }
  FinishExport();
  for (const std::string& message : messages) Dialog::CreateOKDialog(message);
  if (Options::WAVExportAbort) {
    Options::WAVExportAbort = false;
    if (ExportWAVJobCount == 1)
      Dialog::CreateOKDialog(keptOldFile      ? ExportCancelledKeptText
                             : nothingWritten ? ExportCancelledEmptyText
                                              : ExportCancelledText);
    else
      Dialog::CreateOKDialog("Export cancelled after " + std::to_string(index) + " of " +
                             std::to_string(ExportWAVJobCount) + " files." +
                             (keptOldFile ? " The old " + Globals::ExtractFileName(jobs[size_t(index)].FileName) +
                                                " was kept as it was."
                                          : ""));
  }
}

void ProcessExportTrackMIDI() {
  Globals::DoExportTrack = false;
  const std::string name = std::move(Globals::ToExport);
  Globals::ToExport.clear();
  if (name.empty() || !Globals::Track) {
    Dialog::DialogDestroy();
    return;
  }
  bool ok = false, thrown = false;
  std::string why = SongFileRefusal(name);
  if (why.empty()) {
    // The walk runs under the audio lock, so the playing song need not stop: the device renders
    // nothing meanwhile.
    Globals::TAudioLockGuard audio;
    Globals::TMIDIThreadLockGuard midi;
    try {
      ok = SaveFileReplacing(
          name,
          [](TKavoStream& stream) {
            return Globals::Track->SpeichereMIDI(stream, DialogMIDIExportOptions::MIDIExportPPQN);
          },
          &why);
    } catch (...) {
      ok = false;
      thrown = true;
    }
  }
  Dialog::DialogDestroy();
  if (!ok)
    Dialog::CreateOKDialog(thrown ? ExportFailedText : ExportFailedMessage(name, why));
  else if (!Globals::Track->WalkCut.empty())
    Dialog::CreateOKDialogWithDetail("\"" + Globals::ExtractFileName(name) + "\" holds the song up to where its walk stopped",
                                     Globals::Track->WalkCut + ".");
  AfterRequest();
  RefillExportPage();
}

void ProcessExportTrackRAW() {
  Globals::DoExportTrack = false;
  const std::string name = std::move(Globals::ToExport);
  Globals::ToExport.clear();
  if (name.empty() || !Globals::Track || !Globals::TrackMixer) {
    Options::CloseDialogWAVExportProgress();
    return;
  }
  bool ok = false, keyed = true, thrown = false;
  std::string why = SongFileRefusal(name);
  // A cancel leaves a file that was there as it was.
  const bool replaces = ReplacesAFile(name);
  if (why.empty()) {
    TExportRun run;
    ExportWAVJobIndex = 0;
    ExportWAVJobCount = 1;
    THandlerScope handler;
    try {
      TEngineTrackMixer mixer(&run.Song);
      mixer.MaxChannelsToMix = 256;
      mixer.Bits = 16;
      mixer.Channels = 1;
      mixer.SampleRate = run.MixRate;
      mixer.SetBufferSize(16384);
      run.StartFile(mixer);
      TEngineExportRAW exporter(&mixer, DialogRAWExportOptions::RAWExportRate, ExportRAWProgress,
                                ExportWAVStatusHandler);
      ok = exporter.ExportTrackToFile(name, &why, Globals::SongFile.Path);
      keyed = exporter.ChipUsed;
    } catch (...) {
      ok = false;
      thrown = true;
    }
    run.EndFile();
  }
  FinishExport();
  if (Options::WAVExportAbort) {
    Options::WAVExportAbort = false;
    Dialog::CreateOKDialog(replaces ? ExportCancelledKeptText : ExportCancelledText);
  } else if (!ok) {
    Dialog::CreateOKDialog(thrown ? ExportFailedText : ExportFailedMessage(name, why));
  } else if (!keyed) {
    Dialog::CreateOKDialog("This song plays no voice of the FM chip, so the file holds its start state only.");
  }
}

}  // namespace MainCore
