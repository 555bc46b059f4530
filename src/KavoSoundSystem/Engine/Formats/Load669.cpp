// Composer 669 modules ("if", and the extended "JN" form): 8 channels, patterns of 64 rows of
// 3-byte cells, per-pattern speed and break row, unsigned 8-bit samples.

#include <algorithm>
#include <array>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/669Records.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineSampleFile;
using namespace Records669;

namespace {

// The speed and break tables hold 128 patterns; files naming more are refused so that no
// pattern reads past them.
constexpr int32_t Max669Patterns = int32_t(T669FileHeader::TableSize);

// The internal effect of each of the eight commands and what is added to the command's value to
// make its parameter. The format's own documentation gives command 0 as the portamento up (it
// raises the note's pitch) and 1 as the portamento down, and the players of the format read them
// so. A speed of 0 is speed 1 in the extended "JN" form and nothing in the plain one; the panning
// slide takes the values 0 and 1 only; the retrigger belongs to the extended form.
struct T669Command {
  TEngineEffect Effect;
  uint16_t Base;
};

constexpr std::array<T669Command, 8> Commands669{{
    {eePortamentoUp, 0},       // 0
    {eePortamentoDown, 0},     // 1
    {eeTonePortamento, 0},     // 2
    {eeExtendedMOD, 0x50},     // 3: set finetune
    {eeVibrato, 0x40},         // 4
    {eeSpeed, 2},              // 5
    {eePanningSlide, 254},     // 6
    {eeRetrig, 0},             // 7
}};

// The commands that run on, row after row, until the channel's next command or the pattern's end,
// as the format's players run them: the slides and the vibrato.
bool RunsOn(int32_t command) { return command == 0 || command == 1 || command == 2 || command == 4; }

}  // namespace

bool TEngineTrack::Lade669(TKavoStream& stream) {
  using EngineFunctions::TrimPadded;
  using EngineFunctions::TrimRight;
  Clear();
  std::array<uint8_t, T669FileHeader::Size> headerBytes{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, headerBytes) || !T669FileHeader::Test(headerBytes)) return false;
  const T669FileHeader h = T669FileHeader::Decode(headerBytes);
  if (h.Patterns > Max669Patterns) return false;
  const bool jn = h.Extended;
  // Two letters are a weak signature: only a header whose counts are a 669's own names the format,
  // and then a file cut short is damage, said as such.
  const bool plausible = h.Samples <= 64 && h.RestartPosition < 128;
  auto refuse = [&](const std::string& damage) {
    Clear();
    return plausible ? RefuseDamaged("669", damage) : false;
  };
  const int32_t samples = h.Samples;
  const int32_t patterns = h.Patterns;
  TrackLength = LastOrderIndex = 128;
  InstrumentCount = 0;
  SampleCount = samples;
  PatternCount = patterns;
  Name.clear();
  RestartPosition = h.RestartPosition;
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  InitialSpeed = Speed = 4;
  InitialBPM = BPM = 78;
  InitialBPMFraction = BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  GlobalVolume = InitialGlobalVolume = 256;
  MixingVolume = 48;
  SetTrackChannels(8);
  for (int32_t c = 0; c < 8; ++c) {
    ChannelSettings[size_t(c)].Volume = 64;
    // Channel 0 left, 1 right, and so on, as the format's documentation and its players have it.
    ChannelSettings[size_t(c)].Panning = (c % 2 == 0) ? 48 : 208;
  }
  Stereo = OldEffects = LinearSlides = true;
  std::string message = TrimRight(TrimPadded(HeaderText(h.Message)));
  message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
  Message = message;
  PatternOrder.Clear();
  std::array<uint8_t, 128> orders{};
  for (size_t i = 0; i < orders.size(); ++i) orders[i] = h.Orders[i] >= 99 ? PatternOrderEnd : h.Orders[i];
  PatternOrder.KopierenVonByte(orders.data(), 128);

  for (int32_t s = 1; s <= samples; ++s) {
    std::array<uint8_t, T669SampleHeader::Size> sampleBytes{};
    if (!ReadKavoRecord(stream, sampleBytes))
      return refuse("cut short within the header of sample " + std::to_string(s) + " of " + std::to_string(samples));
    const T669SampleHeader sh = T669SampleHeader::Decode(sampleBytes);
    if (!Samples[size_t(s)]) Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *Samples[size_t(s)];
    sample.Clear();
    sample.FileName = TrimRight(EngineFunctions::TrimMaybeNull(sh.FileName));
    sample.Length = sh.Length;
    sample.LoopStart = sh.LoopStart;
    sample.LoopEnd = sh.LoopEnd;
    sample.Volume = 256;
    sample.GlobalVolume = 64;
    sample.BaseFrequency = 8363;
    sample.Panning = 128;
    sample.Loop = sample.LoopStart < sample.LoopEnd && sample.LoopEnd != 0;
    sample.FrequenzZuTranspose();
  }

  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, 8);
    int32_t breakRow = h.Breaks[size_t(p)];
    int32_t speed = h.Speeds[size_t(p)];
    std::array<uint8_t, T669PatternCell::RowSize> rowBytes{};
    std::array<TEnginePatternNote, 8> running{};  // by channel: the command running on, effect 0 none
    for (int32_t r = 0; r < 64; ++r) {
      if (!ReadKavoRecord(stream, rowBytes))
        return refuse("cut short within pattern " + std::to_string(p) + " of " + std::to_string(patterns) + ", row " +
                      std::to_string(r));
      TKavoRecordReader row(rowBytes);
      for (int32_t c = 0; c < 8; ++c) {
        const T669PatternCell stored = T669PatternCell::Decode(row);
        TEnginePatternNote cell{};
        cell.Panning = NoCellPanning;
        cell.Filter = NoCellFilter;
        if (stored.HasNote()) {
          cell.Note = uint8_t(stored.Note + 37);
          cell.Instrument = uint8_t(stored.Instrument + 1);
        }
        if (stored.HasVolume()) {
          cell.VolumeCommand = evcVolume;
          cell.Volume = uint8_t(stored.Volume * 4 + 2);
        }
        if (stored.HasCommand()) {
          const int32_t command = stored.Command, value = stored.Value;
          if (size_t(command) < Commands669.size()) {
            const T669Command& row = Commands669[size_t(command)];
            bool takes = true;
            uint16_t parameter = uint16_t(row.Base + value);
            if (command == 5) {
              takes = value != 0 || jn;
              if (value == 0) parameter = 1;
            } else if (command == 6) {
              takes = value <= 1;
            } else if (command == 7) {
              takes = jn;
            }
            if (takes) {
              cell.Effect = row.Effect;
              cell.EffectParameter = parameter;
            }
          }
          running[size_t(c)].Effect = RunsOn(command) && cell.Effect != 0 ? cell.Effect : 0;
          running[size_t(c)].EffectParameter = cell.EffectParameter;
        }
        if (cell.Effect == 0) {
          if (r == breakRow && breakRow < 63) {
            cell.Effect = eePatternBreak;
            cell.EffectParameter = 0;
            breakRow = -1;
          } else if (r == 0 && speed != 0) {
            cell.Effect = eeSpeed;
            cell.EffectParameter = uint16_t(speed);
            speed = 0;
          } else if (running[size_t(c)].Effect != 0) {
            cell.Effect = running[size_t(c)].Effect;
            cell.EffectParameter = running[size_t(c)].EffectParameter;
          }
        }
        pattern.SetzeNote(r, c, cell);
      }
    }
  }

  for (int32_t s = 1; s <= samples; ++s)
    if (Samples[size_t(s)]) Samples[size_t(s)]->LesePCMSample8Bit(stream, Samples[size_t(s)]->Length, false, false);

  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 112;
  MaximalPeriod = 13696;
  TrackType = ett669;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsS3MIT;
  AktualisiereDaten();
  // The count of patterns the file holds, not of those its orders name: the load turns an order
  // naming a pattern past it into a skip, so the song ends there as the players of the format end it.
  PatternCount = patterns;
  return true;
}
