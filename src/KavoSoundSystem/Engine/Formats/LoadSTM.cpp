// Scream Tracker 2 STM modules: 31 sample headers, the order list, 4-channel patterns of 4-byte
// cells and signed 8-bit sample data at each sample's paragraph pointer.

#include <algorithm>
#include <array>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EngineST2Tempo.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/STMRecords.h"

using namespace EngineSampleFile;
using namespace STMRecords;

namespace {

// The internal effect of each command (A..L are 1..12) that takes its parameter as it stands.
constexpr std::array<TEngineEffect, 13> STMCommandEffects{
    eeNone,                       // no command
    eeNone,                       // A, the speed: its parameter is read apart
    eePatternJump,                // B
    eeNone,                       // C, the pattern break: its row is read apart
    eeVolumeSlide,                // D
    eePortamentoDown,             // E
    eePortamentoUp,               // F
    eeTonePortamento,             // G
    eeVibrato,                    // H
    eeTremor,                     // I
    eeArpeggio,                   // J
    eeVibratoVolumeSlide,         // K
    eeTonePortamentoVolumeSlide,  // L
};

}  // namespace

bool TEngineTrack::LadeSTM(TKavoStream& stream) {
  using EngineFunctions::TrimMaybeNull;
  using EngineFunctions::TrimRight;
  Clear();
  std::array<uint8_t, TSTMFileHeader::Size> headerBytes{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, headerBytes) || !TSTMFileHeader::Test(headerBytes)) return false;
  const TSTMFileHeader h = TSTMFileHeader::Decode(headerBytes);
  if (h.Patterns > TSTMFileHeader::MaxPatterns) return false;
  auto refuse = [&]() {
    Clear();
    return false;
  };
  const int32_t patterns = h.Patterns;
  TrackLength = LastOrderIndex = 128;
  InstrumentCount = 0;
  SampleCount = 31;
  PatternCount = patterns;
  Name = TrimRight(TrimMaybeNull(h.Title));
  RestartPosition = 0;
  // The tempo bytes hold speed and fine tempo; the tick they give rarely lasts a whole tempo, so the
  // range reaches down to the slowest tick.
  MinimalBPM = EngineST2Tempo::LowestTempo16 >> 16;
  MinimalBPMFraction = EngineST2Tempo::LowestTempo16 & 0xFFFF;
  MaximalBPM = 255;
  MaximalBPMFraction = 0;
  const bool decimalTempo = h.VersionMajor < 2 || (h.VersionMajor == 2 && h.VersionMinor < 21);
  auto tempoByte = [&](uint8_t stored) { return decimalTempo ? EngineST2Tempo::FromDecimal(stored) : stored; };
  uint8_t initialTempo = tempoByte(h.Tempo);
  if ((initialTempo >> 4) == 0) initialTempo = 0x60;
  const EngineST2Tempo::TTiming initial = EngineST2Tempo::Timing(initialTempo);
  InitialSpeed = Speed = initial.Speed;
  InitialBPM = BPM = initial.BPM;
  InitialBPMFraction = BPMFraction = initial.BPMFraction;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  InitialGlobalVolume = h.GlobalVolume * 4;
  if (InitialGlobalVolume == 0 || InitialGlobalVolume > 256) InitialGlobalVolume = 256;
  GlobalVolume = InitialGlobalVolume;
  MixingVolume = 48;
  SetTrackChannels(4);
  for (int32_t c = 0; c < 4; ++c) {
    ChannelSettings[size_t(c)].Volume = 64;
    ChannelSettings[size_t(c)].Panning = (c % 2 == 0) ? 255 : 0;
  }
  Stereo = OldEffects = true;
  std::array<uint8_t, 128> orders{};
  for (size_t i = 0; i < orders.size(); ++i) orders[i] = h.Orders[i] >= 99 ? PatternOrderEnd : h.Orders[i];
  PatternOrder.Clear();
  PatternOrder.KopierenVonByte(orders.data(), 128);

  std::array<int64_t, 32> dataAt{};
  for (int32_t s = 1; s <= 31; ++s) {
    const TSTMSampleHeader& sh = h.SampleHeaders[size_t(s - 1)];
    if (!Samples[size_t(s)]) Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *Samples[size_t(s)];
    sample.Clear();
    sample.FileName = HeaderText(sh.FileName);
    dataAt[size_t(s)] = sh.DataOffset();
    sample.Length = sh.Length;
    sample.LoopStart = sh.LoopStart;
    sample.LoopEnd = sh.LoopEnd;
    sample.Volume = uint16_t(std::min(sh.Volume * 4, 256));
    sample.GlobalVolume = 64;
    const uint32_t frequency = sh.C3Frequency == 0 ? 8363 : sh.C3Frequency;
    sample.BaseFrequency = std::max<uint32_t>(frequency, 1024);
    if (sample.Length < 4 || sh.Volume == 0) sample.Length = 0;
    sample.Loop = sample.LoopStart < sample.LoopEnd && sample.LoopEnd != 0xFFFF;
    sample.Panning = 128;
    sample.FrequenzZuTranspose();
  }

  stream.Seek(TSTMFileHeader::Size);
  for (int32_t p = 0; p < std::min(patterns, TrackSongPatterns); ++p) {
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, 4);
    std::array<uint8_t, TSTMPatternCell::PatternSize> bytes{};
    if (!ReadKavoRecord(stream, bytes)) return refuse();
    TKavoRecordReader cells(bytes);
    for (int32_t r = 0; r < 64; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const TSTMPatternCell stored = TSTMPatternCell::Decode(cells);
        TEnginePatternNote cell{};
        cell.Panning = NoCellPanning;
        cell.Filter = NoCellFilter;
        if (stored.Note >= TSTMPatternCell::FirstSpecialNote) {
          if (stored.Note == TSTMPatternCell::NoteCut || stored.Note == TSTMPatternCell::OtherNoteCut) cell.Note = enNoteCut;
        } else {
          cell.Note = uint8_t((stored.Note >> 4) * 12 + (stored.Note & 15) + 37);
        }
        cell.Instrument = stored.Instrument;
        if (stored.Volume <= 64) {
          cell.VolumeCommand = evcVolume;
          cell.Volume = stored.Volume;
        }
        const int32_t command = stored.Command;
        if (command == 1) {
          // The speed in the low byte, where every reader of a speed looks; the fine tempo above
          // it, for the tick of the Scream Tracker 2 tempo.
          const uint8_t tempo = tempoByte(stored.Parameter);
          cell.Effect = eeSpeed;
          cell.EffectParameter = uint16_t((tempo >> 4) | ((tempo & 15) << 8));
        } else if (command == 3) {
          cell.Effect = eePatternBreak;
          cell.EffectParameter = uint16_t((stored.Parameter >> 4) * 10 + (stored.Parameter & 15));
        } else if (command < int32_t(STMCommandEffects.size()) && STMCommandEffects[size_t(command)] != eeNone) {
          cell.Effect = STMCommandEffects[size_t(command)];
          cell.EffectParameter = stored.Parameter;
        }
        pattern.SetzeNote(r, c, cell);
      }
  }

  for (int32_t s = 1; s <= 31; ++s) {
    if (!Samples[size_t(s)] || Samples[size_t(s)]->Length == 0) continue;
    stream.Seek(dataAt[size_t(s)]);
    Samples[size_t(s)]->LesePCMSample8Bit(stream, Samples[size_t(s)]->Length, true, false);
  }
  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 64;
  MaximalPeriod = 32767;
  TrackType = ettSTM;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsS3MIT;
  AktualisiereDaten();
  // The count of patterns the file holds, not of those its orders name: the load turns an order
  // naming a pattern past it into a skip, so the song ends there as the players of the format end it.
  PatternCount = patterns;
  return true;
}
