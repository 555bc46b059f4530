#pragma once
// The WAV export's choices (kept for the whole run, never written to the configuration), the list
// of files to render (the export jobs), the cancel flag and the progress dialog that the main loop
// shows while it renders a WAV export or captures an AdLib RAW file. Nothing is rendered here.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Mixer/EngineInterpolation.h"

class TCustomControlList;
class TCustomControl;

namespace DialogWAVExportOptions {

// One file to render; a limit of -1 renders everything (at most one limit is set).
struct TWAVExportJob {
  std::string FileName;
  int32_t Channel = -1;     // 0-based song channel
  int32_t Instrument = -1;  // instrument number
  int32_t Sample = -1;      // sample number
};
using TWAVExportJobs = std::vector<TWAVExportJob>;

inline constexpr std::array<int32_t, 16> FrequencyValues = {8000,  11025, 16000, 19800, 20000,  22050,
                                                            24000, 32000, 33075, 37800, 40000,  44100,
                                                            48000, 96000, 128000, 192000};

inline int32_t WAVExportFrequency = 44100;
inline int32_t WAVExportBits = 16;
inline bool WAVExportFloatingPoint = false;
inline int32_t WAVExportChannels = 2;
inline int32_t WAVExportResampling = 0;
inline int32_t WAVExportResamplingPoints = 0;
inline int32_t WAVExportResamplingLUT = 0;
inline bool WAVExportNormalize = true;
inline bool WAVExportClipping = true;
inline bool WAVExportLoop = false;
inline bool WAVExportDithering = false;
inline int32_t WAVExportMode = 0;  // 0 complete, 1 per channel, 2 per instrument, 3 per sample

inline TWAVExportJobs WAVExportJobs;
// Set by the progress dialog's Cancel button; polled and cleared by the exports.
inline bool WAVExportAbort = false;

// The progress dialog: its control list belongs to the dialog stack; these refer into it while
// ProgressOpen is true.
inline TCustomControlList* ProgressControlList = nullptr;
inline TCustomControl* ProgressText = nullptr;
inline TCustomControl* ProgressBox = nullptr;
inline TCustomControl* ProgressThumbbar = nullptr;
inline TCustomControl* ProgressCancelButton = nullptr;
inline bool ProgressOpen = false;
inline int32_t ProgressTextCenter = 0;

// The defaults from the playback settings read at start-up.
void InitDialogWAVExportOptions();
void DoneDialogWAVExportOptions();

void AddWAVExportJob(const std::string& FileName, int32_t Channel, int32_t Instrument, int32_t Sample);

// The resampling list: each entry's caption, the mixer's kind and windowed-sinc points.
// The export's list of kinds; a fixed kind carries the windowed sinc's points of ResamplingEntryPoints.
inline constexpr int32_t ResamplingEntryPoints = 64;
inline const std::vector<TInterpolationChoice> ResamplingEntries = InterpolationChoices(false, ResamplingEntryPoints);

// The list position of a resampling kind and points: kinds 0..11 by kind, kind 12 by points (15,
// SINC 64, for points the list lacks), any other kind 3 (Polyphase Fir).
int32_t ResamplingToIndex(int32_t Resampling, int32_t Points);
// The kind and points of a list position; outside the list kind 3 with 64 points.
void IndexToResampling(int32_t Index, int32_t& Resampling, int32_t& Points);
// The position of Frequency in FrequencyValues; 11 (44100 Hz) when it is not there.
int32_t FrequencyToIndex(int32_t Frequency);
// 4 for floating point, else 0 for 8 bits, 2 for 24, 3 for 32 and 1 for anything else.
int32_t BitsToIndex(int32_t Bits, bool FloatingPoint);

// The name in a job's file name: letters, digits and "-" kept, every run of other bytes one "_",
// never a "_" at either end.
std::string CorrectNameForFileName(const std::string& Name);
// Number in decimal with leading zeros up to the width of MaxNumber.
std::string NumberForFileName(int32_t Number, int32_t MaxNumber);
// stem_NN[_name].ext of the base name.
std::string BuildJobFileName(const std::string& BaseFileName, int32_t Number, int32_t MaxNumber,
                             const std::string& Name);
// The jobs of WAVExportMode for the song: one file, or one per channel, per non-empty instrument
// or per non-empty sample (numbers 1..255).
void BuildWAVExportJobs(const std::string& BaseFileName);
int32_t CountExistingWAVExportJobs();

// Opens "Export to WAV" for the target in Globals::ToExport; nothing while another dialog is open.
// OK builds the jobs, asks before overwriting and sets Globals::DoExportTrack; Cancel and Escape
// drop the request.
void ShowDialogWAVExportOptions();

// Opens the progress dialog ("Exporting...", a bar 0..100, Cancel); clears WAVExportAbort. With
// another dialog open it opens nothing, and the operations below then do nothing.
void ShowDialogWAVExportProgress();
void SetDialogWAVExportProgressText(const std::string& Text);
// Percent above 100 shows 100.
void SetDialogWAVExportProgress(uint32_t Percent);
void CloseDialogWAVExportProgress();
// The Cancel button: the export stops at its next progress report; the dialog stays until closed.
void WAVExportProgressProc(TCustomControl* Sender);

}  // namespace DialogWAVExportOptions
