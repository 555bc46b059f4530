#pragma once
// Offline WAV export: renders a whole song through a mixer and writes a RIFF/WAVE file of 8-, 16-,
// 24- or 32-bit integer PCM or 32-bit float, a buffer at a time, up to the format's 4 GiB. Into a
// stream that cannot seek back (a pipe, a device) the header goes first with the sizes the export
// knows then: unknown ones (0xFFFFFFFF) when the samples stream as they are rendered, the real ones
// after a normalised export's first pass. A normalised export first keeps
// the float samples in a temporary stream (so the peak of the whole song is known) and normalises
// them in place; without normalisation each buffer is converted and written as it is rendered.

#include <cstdint>
#include <span>
#include <string>

#include "Engine/EngineFunctions.h"
#include "Engine/Devices/EngineSoundMixer.h"
#include "KavoUtils/KavoStream.h"

// Answers false to cancel; Percent runs from 0 to 100.
using TEngineExportProgressCallback = bool (*)(void* Data, int32_t Percent);

class TEngineExportWAV {
public:
  TEngineExportWAV(TEngineExportMixer* Mixer, bool Normalize, bool Loop, bool Clipping,
                   TEngineExportProgressCallback ProgressCallback, void* ProgressData);

  // The whole export. False when nothing or not everything could be written (a stream refused
  // bytes, or the export was cancelled); the header always counts the bytes really written.
  // Progress: the loop run-through 0 to 25 (to 12 when normalising); rendering up to 100 (up to 50
  // when normalising, then normalising to 75 and converting to 100). A cancel while rendering
  // without normalisation keeps what was rendered until then.
  bool ExportTrack(TKavoStream& Output, TKavoStream& Temp);
  // The export into a file through a temporary file beside it: the old file is replaced only when
  // everything was written. A cancelled export (the callback answered false) leaves a file that was
  // there as it was (Why says so) and writes what was rendered into a new one, as ExportTrack does,
  // unless nothing was written yet (no new file is made then); with KeepRenderedOnCancel it writes
  // what was rendered over a file that was there too. A song longer than the
  // WAV format holds ends at the limit: the file is written, valid and cut (LimitReached; LimitText
  // says how long it is), and the export counts as done. A normalised export keeps its float
  // samples in a scratch file, so memory stays bounded. Into a pipe or device the WAV streams as
  // it is rendered (see ExportTrack). An output that is the file Input (the song's own file) is
  // refused before anything is written.
  // False, with the old file untouched and Why (when given) the reason, otherwise.
  bool ExportTrackToFile(const std::string& FileName, std::string* Why = nullptr, const std::string& Input = {});

  // The most sample data a WAV file holds: its sizes are 32-bit, and the RIFF size counts the 36
  // header bytes after it too.
  static constexpr int64_t FormatDataLimit = 0xFFFFFFFFll - 36;
  // The text that ends an export cut at the limit, with the length that fits.
  std::string LimitText() const;

  static void WriteWAVHeader(TKavoStream& Stream, uint32_t DataBytes, int32_t SampleRate, int32_t Channels,
                             int32_t Bits, bool FloatOutput);
  static void ScanMinMaxPeaks(const float* Samples, int32_t Count, float& Minimum, float& Maximum, double& Sum,
                              int64_t& Counted);
  void InitNormalization(float Minimum, float Maximum, double Sum, int64_t Counted, int32_t Bits, bool FloatOutput);
  // Each sample := (sample + NormalizeOffset) x NormalizeGain.
  void NormalizeSamples(float* Samples, int32_t Count) const;
  void ConvertBufferTo8Bit(const float* Samples, uint8_t* Output, int32_t Count);
  void ConvertBufferTo16Bit(const float* Samples, uint8_t* Output, int32_t Count);
  void ConvertBufferTo24Bit(const float* Samples, uint8_t* Output, int32_t Count);
  void ConvertBufferTo32Bit(const float* Samples, uint8_t* Output, int32_t Count);

  TEngineExportMixer* Mixer;
  bool Normalize;
  bool Loop;
  bool Clipping;
  TEngineExportProgressCallback ProgressCallback;
  void* ProgressData;
  EngineFunctions::TEngineDitherInstance Dither;
  // How the last export ended short: cancelled by the progress callback, or output refused.
  bool Cancelled = false;
  bool OutputFailed = false;
  // The sample data reached MaxDataBytes: the file holds the song up to there.
  bool LimitReached = false;
  // The bytes of sample data the last export wrote after the header.
  int64_t DataBytesWritten = 0;
  // For callers whose callback ends the render where they want it to end (a time limit): a cancel
  // then writes what was rendered, also over a file that was there. A user's cancel never does.
  bool KeepRenderedOnCancel = false;
  // Frames of the graph's delay taken out of the start of the last export.
  int64_t LatencyDropped = 0;
  // The data limit of the export: the format's, lowered only by tests.
  int64_t MaxDataBytes = FormatDataLimit;
  float NormalizeGain = 0.0f;
  float NormalizeOffset = 0.0f;

private:
  bool Progress(int32_t Percent);
  // Base plus the share of Span the song has played (by its order), or of the file's room its
  // samples fill (Held, 0 to 1), whichever is further.
  int32_t SongProgress(int32_t Base, int32_t Span, double Held = 0.0) const;
  // Converts Count float samples to the output format of the export under way (through Integers,
  // room for Count samples of it) and writes them; false, with OutputFailed, on a short write.
  // Stops at MaxDataBytes: writes the whole frames that fit, sets LimitReached and answers false.
  bool WriteSamples(TKavoStream& Output, const float* Samples, int32_t Count, uint8_t* Integers, uint32_t& Written);
  static void EncodeWAVHeader(std::span<uint8_t> Header, uint32_t DataBytes, int32_t SampleRate, int32_t Channels,
                              int32_t Bits, bool FloatOutput);

  int32_t outputBits_ = 16;
  bool integerOutput_ = true;
  int32_t frameBytes_ = 4;
  int32_t sampleRate_ = 44100;
};
