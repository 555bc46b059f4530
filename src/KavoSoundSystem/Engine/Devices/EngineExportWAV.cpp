#include "Engine/Devices/EngineExportWAV.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "KavoUtils/KavoSaveFile.h"
#include "Engine/EngineKernelWidth.h"
#include "Engine/Samples/RIFFRecords.h"

namespace {

constexpr float kIntegerPeak = 0.966051f;

void PutLE(uint8_t* Out, uint32_t Value, int32_t Bytes) {
  for (int32_t i = 0; i < Bytes; ++i) Out[i] = static_cast<uint8_t>(Value >> (8 * i));
}

}  // namespace

TEngineExportWAV::TEngineExportWAV(TEngineExportMixer* Mixer, bool Normalize, bool Loop, bool Clipping,
                                   TEngineExportProgressCallback ProgressCallback, void* ProgressData)
    : Mixer(Mixer), Normalize(Normalize), Loop(Loop), Clipping(Clipping), ProgressCallback(ProgressCallback),
      ProgressData(ProgressData) {}

bool TEngineExportWAV::Progress(int32_t Percent) {
  return ProgressCallback == nullptr || ProgressCallback(ProgressData, Percent);
}

int32_t TEngineExportWAV::SongProgress(int32_t Base, int32_t Span, double Held) const {
  // A song whose rows last hours stands on its first order until the file's limit ends it: the
  // share of the file's room it fills shows it moving on.
  const int32_t byRoom = Base + static_cast<int32_t>(std::clamp(Held, 0.0, 1.0) * Span);
  const int64_t length = Mixer->SongLength();
  if (length <= 0 || Mixer->CurrentPattern() >= 240) return byRoom;
  const int64_t rows = std::max(1, Mixer->RowsOfCurrentPattern());
  const int64_t at = int64_t{Mixer->CurrentOrder()} * 256 + int64_t{Mixer->CurrentRow()} * 255 / rows;
  return std::max(byRoom, Base + static_cast<int32_t>(std::clamp<int64_t>(at * Span / (length * 256), 0, Span)));
}

namespace {

using namespace RIFFRecords;
constexpr size_t WAVFormatAt = TRIFFFormHeader::Size;
constexpr size_t WAVDataAt = WAVFormatAt + TRIFFChunkHeader::Size + TWaveFormat::Size;
constexpr size_t WAVHeaderSize = WAVDataAt + TRIFFChunkHeader::Size;
// The sizes of a header written before the length is known (a WAV streamed into a pipe).
constexpr uint32_t UnknownWAVSize = 0xFFFFFFFFu;

// "3 h 22 min 53 s", "4 min 10 s", "12 s".
std::string DurationText(int64_t seconds) {
  std::string text;
  if (seconds >= 3600) text += std::to_string(seconds / 3600) + " h ";
  if (seconds >= 60) text += std::to_string(seconds / 60 % 60) + " min ";
  return text + std::to_string(seconds % 60) + " s";
}

}  // namespace

bool TEngineExportWAV::ExportTrackToFile(const std::string& FileName, std::string* Why, const std::string& Input) {
  // Only a normalised export keeps the float samples of the whole song; they go to a scratch file
  // so that memory does not grow with the song's length.
  std::unique_ptr<TKavoStream> temp;
  if (Normalize) {
    temp = CreateScratchFile(FileName, Why);
    if (temp == nullptr) return false;
  } else {
    temp = std::make_unique<TKavoStream>();
  }
  Cancelled = false;
  OutputFailed = false;
  LimitReached = false;
  // A user who stops the export over a file that is there wants that file, not a part of the new one.
  const bool cancelKeepsOld = !KeepRenderedOnCancel && ReplacesAFile(FileName);
  // A new file the user cancelled before it holds any sound (during the loop's run-through or a
  // normalised export's first passes) is not made: a header alone is no take. A caller that ends
  // the render itself gets what it asked for, an empty take included.
  const bool saved = SaveFileReplacingDirect(
      FileName,
      [&](TKavoStream& output) {
        if (ExportTrack(output, *temp)) return true;
        if (OutputFailed) return false;
        return LimitReached || (Cancelled && !cancelKeepsOld && (KeepRenderedOnCancel || DataBytesWritten > 0));
      },
      Why, Input);
  if (!saved && Cancelled && !OutputFailed && Why != nullptr)
    *Why = cancelKeepsOld ? "cancelled: the old file was kept" : "cancelled before anything was written";
  // The scratch file of a normalised export sits beside the target: a write refused there (a full
  // disk, a file-size limit) is the reason, as one refused in the target would be.
  if (const auto* scratch = dynamic_cast<const TKavoFileStream*>(temp.get());
      !saved && scratch != nullptr && scratch->Failed() && Why != nullptr)
    *Why = std::string("write failed: ") + std::strerror(scratch->FailedError());
  return saved;
}

std::string TEngineExportWAV::LimitText() const {
  const int64_t frames = MaxDataBytes / std::max(frameBytes_, 1);
  return "stopped at the 4 GiB limit of the WAV format: the file holds the first " +
         DurationText(frames / std::max(sampleRate_, 1)) + " of the song";
}

void TEngineExportWAV::EncodeWAVHeader(std::span<uint8_t> Header, uint32_t DataBytes, int32_t SampleRate,
                                       int32_t Channels, int32_t Bits, bool FloatOutput) {
  constexpr size_t fmtAt = WAVFormatAt;
  constexpr size_t dataAt = WAVDataAt;
  std::span<uint8_t> header = Header.first(WAVHeaderSize);
  const uint32_t riffSize =
      DataBytes == UnknownWAVSize ? UnknownWAVSize : DataBytes + uint32_t(WAVHeaderSize - TRIFFChunkHeader::Size);
  TRIFFFormHeader{{"RIFF", riffSize}, "WAVE"}.Encode(header);
  TRIFFChunkHeader{"fmt ", TWaveFormat::Size}.Encode(std::span(header).subspan(fmtAt));
  TWaveFormat format;
  format.Tag = FloatOutput ? WaveFormatFloat : WaveFormatPCM;
  format.Channels = static_cast<uint16_t>(Channels);
  format.SampleRate = static_cast<uint32_t>(SampleRate);
  format.ByteRate = static_cast<uint32_t>(Channels * SampleRate * (Bits / 8));
  format.BlockAlign = static_cast<uint16_t>(Bits / 8 * Channels);
  format.BitsPerSample = static_cast<uint16_t>(Bits);
  format.Encode(std::span(header).subspan(fmtAt + TRIFFChunkHeader::Size));
  TRIFFChunkHeader{"data", DataBytes}.Encode(std::span(header).subspan(dataAt));
}

void TEngineExportWAV::WriteWAVHeader(TKavoStream& Stream, uint32_t DataBytes, int32_t SampleRate, int32_t Channels,
                                      int32_t Bits, bool FloatOutput) {
  std::array<uint8_t, WAVHeaderSize> header{};
  EncodeWAVHeader(header, DataBytes, SampleRate, Channels, Bits, FloatOutput);
  Stream.Seek(0);
  Stream.Write(header.data(), int32_t(header.size()));
}

void TEngineExportWAV::ScanMinMaxPeaks(const float* Samples, int32_t Count, float& Minimum, float& Maximum,
                                       double& Sum, int64_t& Counted) {
  if (Count <= 0) return;
  if (Counted == 0) {
    Minimum = Samples[0];
    Maximum = Samples[0];
    Sum = 0;
  }
  for (int32_t i = 0; i < Count; ++i) {
    Minimum = std::min(Minimum, Samples[i]);
    Maximum = std::max(Maximum, Samples[i]);
    Sum += Samples[i];
  }
  Counted += Count;
}

void TEngineExportWAV::InitNormalization(float Minimum, float Maximum, double Sum, int64_t Counted, int32_t Bits,
                                         bool FloatOutput) {
  NormalizeGain = 0.0f;
  NormalizeOffset = 0.0f;
  if (Counted == 0) return;
  NormalizeOffset = static_cast<float>(-(Sum / static_cast<double>(Counted)));
  float peak = std::max(std::fabs(Maximum + NormalizeOffset), std::fabs(Minimum + NormalizeOffset));
  if (std::fpclassify(peak) == FP_SUBNORMAL) peak = 0.0f;
  if (peak == 0.0f) return;
  const bool integer = !FloatOutput && (Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32);
  NormalizeGain = (integer ? kIntegerPeak : 1.0f) / peak;
}

void TEngineExportWAV::NormalizeSamples(float* Samples, int32_t Count) const {
  for (int32_t i = 0; i < Count; ++i) Samples[i] = (Samples[i] + NormalizeOffset) * NormalizeGain;
}

namespace {

// Store(i, value) for each sample rounded at the output's scale, without a call per sample so
// that the loop vectorises.
template <typename TStore>
void ExportWAVRound(const float* Samples, int32_t Count, float Scale, TStore Store) {
  for (int32_t i = 0; i < Count; ++i) Store(i, EngineFunctions::RoundSingle(Samples[i] * Scale));
}

// The same loop compiled for AVX2, where the processor has it: four values a step in double where
// the baseline takes two, and the stores packed from whole vectors. The operations are the same
// (the target names AVX2 only, so no multiply-add is fused), and so are the values.
template <typename TStore>
__attribute__((target("avx2"))) void ExportWAVRoundAvx2(const float* Samples, int32_t Count, float Scale,
                                                        TStore Store) {
  for (int32_t i = 0; i < Count; ++i) Store(i, EngineFunctions::RoundSingle(Samples[i] * Scale));
}

// Store(i, value) for each sample's dithered integer. Without dither the value is the sample
// rounded at the output's scale.
template <typename TStore>
void ExportWAVConvert(EngineFunctions::TEngineDitherInstance& Dither, const float* Samples, int32_t Count,
                      TStore Store) {
  if (Dither.Process == nullptr || Dither.Process == EngineFunctions::DitherProcessMainRound) {
    if (EngineKernels::TakeAvx2())
      ExportWAVRoundAvx2(Samples, Count, Dither.Scale, Store);
    else
      ExportWAVRound(Samples, Count, Dither.Scale, Store);
  } else {
    for (int32_t i = 0; i < Count; ++i) Store(i, EngineFunctions::DitherProcess(Dither, Samples[i]));
  }
}

}  // namespace

void TEngineExportWAV::ConvertBufferTo8Bit(const float* Samples, uint8_t* Output, int32_t Count) {
  ExportWAVConvert(Dither, Samples, Count,
                   [Output](int32_t i, int32_t v) { Output[i] = static_cast<uint8_t>(v + 128); });
}

void TEngineExportWAV::ConvertBufferTo16Bit(const float* Samples, uint8_t* Output, int32_t Count) {
  ExportWAVConvert(Dither, Samples, Count,
                   [Output](int32_t i, int32_t v) { PutLE(Output + 2 * i, static_cast<uint32_t>(v), 2); });
}

void TEngineExportWAV::ConvertBufferTo24Bit(const float* Samples, uint8_t* Output, int32_t Count) {
  ExportWAVConvert(Dither, Samples, Count,
                   [Output](int32_t i, int32_t v) { PutLE(Output + 3 * i, static_cast<uint32_t>(v), 3); });
}

void TEngineExportWAV::ConvertBufferTo32Bit(const float* Samples, uint8_t* Output, int32_t Count) {
  ExportWAVConvert(Dither, Samples, Count,
                   [Output](int32_t i, int32_t v) { PutLE(Output + 4 * i, static_cast<uint32_t>(v), 4); });
}

bool TEngineExportWAV::WriteSamples(TKavoStream& Output, const float* Samples, int32_t Count, uint8_t* Integers,
                                    uint32_t& Written) {
  int32_t bytes = Count * 4;
  const void* source = Samples;
  if (integerOutput_) {
    switch (outputBits_) {
      case 8: ConvertBufferTo8Bit(Samples, Integers, Count); break;
      case 16: ConvertBufferTo16Bit(Samples, Integers, Count); break;
      case 24: ConvertBufferTo24Bit(Samples, Integers, Count); break;
      default: ConvertBufferTo32Bit(Samples, Integers, Count); break;
    }
    bytes = Count * (outputBits_ / 8);
    source = Integers;
  }
  // The whole frames that still fit the format.
  const int64_t room = MaxDataBytes - int64_t{Written};
  const bool fits = bytes <= room;
  if (!fits) bytes = static_cast<int32_t>(std::max<int64_t>(room, 0) / frameBytes_ * frameBytes_);
  const int32_t put = bytes > 0 ? Output.Write(source, bytes) : 0;
  Written += static_cast<uint32_t>(std::max(put, 0));
  if (put != bytes) {
    OutputFailed = true;
    return false;
  }
  if (fits) return true;
  LimitReached = true;
  return false;
}

bool TEngineExportWAV::ExportTrack(TKavoStream& Output, TKavoStream& Temp) {
  DataBytesWritten = 0;
  if (Mixer == nullptr || !Mixer->HasTrack()) return false;
  TEngineExportMixer& mixer = *Mixer;
  Cancelled = false;
  OutputFailed = false;
  LimitReached = false;
  // A file stream that is no regular file cannot seek back to the header: the WAV streams.
  auto* outputFile = dynamic_cast<TKavoFileStream*>(&Output);
  const bool streaming = outputFile != nullptr && !outputFile->IsRegular();
  const int64_t dataLimit = std::clamp<int64_t>(MaxDataBytes, 0, FormatDataLimit);
  if (outputFile != nullptr) outputFile->SetLargeFileLimit(int64_t{WAVHeaderSize} + dataLimit);
  // The float samples of a normalised export: four bytes for each sample the file can hold.
  if (auto* tempFile = dynamic_cast<TKavoFileStream*>(&Temp)) tempFile->SetLargeFileLimit(dataLimit * 4);

  // 1. Preparation.
  mixer.AktualisiereTrackLaenge();
  const int32_t bits = mixer.Bits();
  const bool floatOutput = mixer.FloatOutput();
  const bool clipping = mixer.Clipping();
  const int32_t channels = std::max(1, mixer.Channels());
  const int32_t sampleRate = mixer.SampleRate();
  Dither = EngineFunctions::DitherInit(bits, 0.5f, mixer.Dithering());
  // Float samples are 32 bits wide: the width is switched with the flag, so the mixer's buffers
  // are sized for what it writes.
  mixer.SetOutputFormat(sampleRate, channels, 32, true, true);
  mixer.SetClipping(Clipping && !Normalize);
  mixer.SetOfflineRendering(true);
  mixer.ClearSongEnd();
  mixer.InitBuffer();
  const int32_t frames = mixer.HoleBufferSamplesGroesse();
  const size_t bufferSamples = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  std::vector<float> floats(std::max<size_t>(bufferSamples, static_cast<size_t>(mixer.HoleAusgabeBufferGroesse()) / 4));
  const int32_t outBytes = std::max(1, bits / 8);
  std::vector<uint8_t> integers(bufferSamples * static_cast<size_t>(outBytes));
  mixer.SetLoop(0, 0);
  mixer.PlayInit();
  mixer.SetLoop(0, 0);

  bool complete = true;
  // 2. Silent run-through for the looped state.
  if (Loop) {
    mixer.SetPreRendering(true);
    const int32_t span = Normalize ? 12 : 25;
    for (;;) {
      if (!Progress(SongProgress(0, span))) {
        complete = false;
        Cancelled = true;
        break;
      }
      while (!mixer.Read(floats.data(), nullptr)) {
      }
      mixer.DropMIDIEvents();
      if (mixer.SongEndReached()) break;
    }
    mixer.SetPreRendering(false);
    mixer.RewindAfterPrePass();
  }

  // 4. First pass. Without normalisation no sample needs a second look: each buffer is converted
  // and written as it is rendered, in the order the conversion pass would take it, so the file is
  // the same and neither the float samples nor a second pass over them cost memory or time.
  // Normalised exports keep the float samples in Temp until the peak of the whole song is known.
  const bool direct = !Normalize;
  const bool integer = !floatOutput && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool writable = integer || (floatOutput && bits == 32);
  outputBits_ = bits;
  integerOutput_ = integer;
  frameBytes_ = std::max(1, channels * (integer ? bits / 8 : 4));
  sampleRate_ = sampleRate;
  const int32_t sampleBytes = integer ? bits / 8 : 4;
  std::array<uint8_t, WAVHeaderSize> header{};
  uint32_t written = 0;
  if (direct) {
    Output.Clear();
    if (streaming) {
      EncodeWAVHeader(header, UnknownWAVSize, sampleRate, channels, bits, floatOutput);
      if (Output.Write(header.data(), int32_t(header.size())) != int32_t(header.size())) OutputFailed = true;
    } else {
      WriteWAVHeader(Output, 0, sampleRate, channels, bits, floatOutput);
    }
  }
  mixer.StartAtRow();
  if (!direct) {
    Temp.Clear();
    Temp.Seek(0);
  }
  int64_t samples = 0;
  float minimum = 0.0f, maximum = 0.0f;
  double sum = 0.0;
  int64_t counted = 0;
  int64_t delayLeft = -1;
  LatencyDropped = 0;
  // Writes (or keeps, for normalising) the rendered frames past what is left of the graph's delay;
  // false ends the pass.
  const auto take = [&](int32_t rendered) {
    const int32_t delayed = static_cast<int32_t>(std::min<int64_t>(delayLeft, rendered));
    delayLeft -= delayed;
    LatencyDropped += delayed;
    const float* from = floats.data() + static_cast<size_t>(delayed) * static_cast<size_t>(channels);
    const int32_t count = (rendered - delayed) * channels;
    if (direct) {
      if (writable && !WriteSamples(Output, from, count, integers.data(), written)) return false;
      samples += count;
      return true;
    }
    // Only the samples the file can hold are kept.
    const int64_t fit = (dataLimit / frameBytes_ * frameBytes_ / sampleBytes) - samples;
    const int32_t keep = static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(fit, 0)));
    const int32_t bytes = keep * 4;
    if (Temp.Write(from, bytes) != bytes) return false;
    ScanMinMaxPeaks(from, keep, minimum, maximum, sum, counted);
    samples += keep;
    if (keep < count) LimitReached = true;
    return keep == count;
  };
  const int32_t firstBase = Loop ? 25 : 0;
  const int32_t firstSpan = (direct ? 100 : 50) - firstBase;
  for (;;) {
    if (!Progress(SongProgress(firstBase, firstSpan, double(samples) * sampleBytes / double(std::max<int64_t>(dataLimit, 1))))) {
      complete = false;
      Cancelled = true;
      break;
    }
    while (!mixer.Read(floats.data(), nullptr)) {
    }
    mixer.DropMIDIEvents();
    // 3. The song starts on time, as without plug-ins: the graph's delay (the longest path's,
    // known once the first buffer has set the graph up) is taken out of the start of the output.
    if (delayLeft < 0) delayLeft = std::max<int64_t>(mixer.Latency(), 0);
    if (!take(std::clamp(mixer.LastFrames(), 0, frames))) {
      complete = false;
      break;
    }
    if (mixer.SongEndReached()) break;
  }
  // The frames the delay took out of the start are rendered at the end, so that the take is as long
  // as the render without plug-ins and holds its last frames: a render stopped before the song's
  // end (a cancel, a tool's time limit) plays the song on for them; past the song's end the graph
  // is fed silence for them and gives out the song's last frames, still on their way through it.
  const bool owing = Cancelled || (complete && mixer.SongEndReached());
  for (int64_t owed = owing ? LatencyDropped + std::max<int64_t>(delayLeft, 0) : 0; owed > 0;) {
    int32_t count = static_cast<int32_t>(std::min<int64_t>(owed, frames));
    const bool ended = mixer.SongEndReached();
    if (ended)
      mixer.ReadDelayTail(floats.data(), count);
    else
      mixer.ReadSamples(floats.data(), count, nullptr);
    mixer.DropMIDIEvents();
    const int32_t rendered = std::clamp(mixer.LastFrames(), 0, count);
    // A song that ends within these frames owes the rest past its end.
    if (rendered <= 0 && (ended || !mixer.SongEndReached())) break;
    if (!take(rendered)) {
      complete = false;
      break;
    }
    owed -= rendered;
  }

  if (!direct) {
    // 5. Normalisation in place.
    InitNormalization(minimum, maximum, sum, counted, bits, floatOutput);
    Temp.Seek(0);
    int64_t done = 0;
    const int64_t total = samples * 4;
    while (done < total) {
      if (!Progress(50 + static_cast<int32_t>(done * 25 / std::max<int64_t>(total, 1)))) {
        complete = false;
        Cancelled = true;
        break;
      }
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(total - done, int64_t(bufferSamples) * 4));
      const int32_t got = Temp.Read(floats.data(), want);
      if (got <= 0) break;
      NormalizeSamples(floats.data(), got / 4);
      Temp.Seek(done);
      Temp.Write(floats.data(), got);
      done += got;
    }

    // 6./7. Header and conversion pass. The header is written again at the end with the bytes
    // the pass really wrote, so a cancelled or cut export is still a well-formed file.
    Output.Clear();
    if (streaming) {
      // The length is known now: the header can say it.
      const int64_t bytes = writable ? samples * sampleBytes : 0;
      EncodeWAVHeader(header, uint32_t(bytes), sampleRate, channels, bits, floatOutput);
      if (Output.Write(header.data(), int32_t(header.size())) != int32_t(header.size())) OutputFailed = true;
    } else {
      WriteWAVHeader(Output, 0, sampleRate, channels, bits, floatOutput);
    }
    if (writable && !OutputFailed) {
      Temp.Seek(0);
      done = 0;
      while (done < samples) {
        if (!Progress(75 + static_cast<int32_t>(done * 25 / std::max<int64_t>(samples, 1)))) {
          complete = false;
          Cancelled = true;
          break;
        }
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(samples - done, int64_t(bufferSamples)));
        const int32_t got = Temp.Read(floats.data(), want * 4) / 4;
        if (got <= 0) break;
        if (!WriteSamples(Output, floats.data(), got, integers.data(), written)) {
          complete = false;
          break;
        }
        done += got;
      }
    }
  }
  if (!streaming) {
    WriteWAVHeader(Output, written, sampleRate, channels, bits, floatOutput);
    Output.Seek(Output.Size());
  }
  if (OutputFailed) complete = false;
  DataBytesWritten = written;

  // 8. Restore.
  Progress(100);
  mixer.SetOfflineRendering(false);
  mixer.SetPreRendering(false);
  mixer.DropMIDIEvents();
  mixer.SetOutputFormat(sampleRate, channels, bits, floatOutput, bits > 8);
  mixer.SetClipping(clipping);
  mixer.InitBuffer();
  mixer.SetLoop(-1, -1);
  return complete;
}
