// Composer 669 modules ("if", and the extended "JN" form): 8 channels, patterns of 64 rows of
// 3-byte cells, per-pattern speed and break row, unsigned 8-bit samples.

#include <algorithm>
#include <array>
#include <cstring>

#include "EngineFunctions.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// The header ends with three tables of 128 bytes: orders at 113, speeds at 241 and break rows at
// 369, which ends at 497.
constexpr int32_t Header669Size = 497;
// The speed and break tables hold 128 patterns; files naming more are refused so that no
// pattern reads past them.
constexpr int32_t Max669Patterns = 128;

}  // namespace

// The format has no offsets, so the stream is read strictly in sequence: header, sample headers,
// patterns, sample data. The track is cleared before the header is checked, so a refused file also
// leaves it empty.
bool TEngineTrack::Lade669(TKavoStream& stream) {
  using EngineFunctions::TrimPadded;
  using EngineFunctions::TrimRight;
  Clear();
  std::array<uint8_t, Header669Size> h{};
  stream.Seek(0);
  if (stream.Read(h.data(), Header669Size) != Header669Size) return false;
  const bool jn = h[0] == 'J' && h[1] == 'N';
  if (!(h[0] == 'i' && h[1] == 'f') && !jn) return false;
  if (h[111] > Max669Patterns) return false;
  // From here on the track is being filled, so a short read clears it again instead of leaving
  // half a song.
  auto refuse = [&]() {
    Clear();
    return false;
  };
  const int32_t samples = h[110];
  const int32_t patterns = h[111];
  TrackLength = LastOrderIndex = 128;
  InstrumentCount = 0;
  SampleCount = samples;
  PatternCount = patterns;
  Name.clear();
  RestartPosition = h[112];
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
    // Channels alternate between two positions, each 80 away from the middle value 128.
    ChannelSettings[size_t(c)].Panning = (c % 2 == 0) ? 208 : 48;
  }
  Stereo = OldEffects = LinearSlides = true;
  std::string message = TrimRight(TrimPadded(HeaderText(&h[2], 108)));
  message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
  Message = message;
  PatternOrder.Clear();
  std::array<uint8_t, 128> orders{};
  // Entries from 99 up are folded into the single value 255, while 0 to 98 stay pattern numbers.
  for (size_t i = 0; i < 128; ++i) orders[i] = h[113 + i] >= 99 ? 255 : h[113 + i];
  PatternOrder.KopierenVonByte(orders.data(), 128);

  for (int32_t s = 1; s <= samples; ++s) {
    uint8_t sh[25];
    if (stream.Read(sh, 25) != 25) return refuse();
    if (!Samples[size_t(s)]) Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *Samples[size_t(s)];
    sample.Clear();
    sample.FileName = TrimRight(EngineFunctions::TrimMaybeNull(std::string(reinterpret_cast<char*>(sh), 13)));
    sample.Length = Get32(sh + 13);
    sample.LoopStart = Get32(sh + 17);
    sample.LoopEnd = Get32(sh + 21);
    sample.Volume = 256;
    sample.GlobalVolume = 64;
    sample.BaseFrequency = 8363;
    sample.Panning = 128;
    // An end at or before the start, including 0, turns the loop off.
    sample.Loop = sample.LoopStart < sample.LoopEnd && sample.LoopEnd != 0;
    sample.FrequenzZuTranspose();
  }

  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, 8);
    // Local copies, because both values are used up once they have been placed in a cell: the
    // break row becomes -1 and the speed 0.
    int32_t breakRow = h[size_t(369 + p)];
    int32_t speed = h[size_t(241 + p)];
    uint8_t rowBytes[24];
    for (int32_t r = 0; r < 64; ++r) {
      if (stream.Read(rowBytes, 24) != 24) return refuse();
      for (int32_t c = 0; c < 8; ++c) {
        const uint8_t* b = &rowBytes[c * 3];
        TEnginePatternNote cell{};
        cell.Panning = 255;
        cell.Filter = 255;
        // 254 in the first byte means volume without a note, 255 neither. Otherwise the first two
        // bytes pack 6 bits of note, 6 of instrument and 4 of volume: 0x31 0x2F gives note 12 + 37
        // = 49, instrument 18 + 1 = 19 and volume 15 * 4 + 2 = 62.
        if (b[0] < 254) {
          cell.Note = uint8_t((b[0] >> 2) + 37);
          cell.Instrument = uint8_t(((b[0] & 3) << 4 | (b[1] >> 4)) + 1);
        }
        if (b[0] != 255) {
          cell.VolumeCommand = 1;
          // Spreads 0..15 over 2..62 in steps of 4.
          cell.Volume = uint8_t((b[1] & 15) * 4 + 2);
        }
        if (b[2] != 255) {
          const int32_t command = b[2] >> 4, value = b[2] & 15;
          switch (command) {
            case 0: cell.Effect = 5; cell.EffectParameter = uint16_t(value); break;
            case 1: cell.Effect = 6; cell.EffectParameter = uint16_t(value); break;
            case 2: cell.Effect = 7; cell.EffectParameter = uint16_t(value); break;
            case 3: cell.Effect = 34; cell.EffectParameter = uint16_t(0x50 + value); break;
            case 4: cell.Effect = 8; cell.EffectParameter = uint16_t(0x40 + value); break;
            case 5:
              // Effect 1 is also what carries the pattern speed below. A value of 3 becomes 5; 0
              // has a meaning in the extended form alone and is dropped otherwise.
              if (value != 0) {
                cell.Effect = 1;
                cell.EffectParameter = uint16_t(value + 2);
              } else if (jn) {
                cell.Effect = 1;
                cell.EffectParameter = 1;
              }
              break;
            case 6:
              // 0 and 1 become 254 and 255; other values are dropped.
              if (value == 0 || value == 1) {
                cell.Effect = 16;
                cell.EffectParameter = uint16_t(254 + value);
              }
              break;
            case 7:
              if (jn) {
                cell.Effect = 17;
                cell.EffectParameter = uint16_t(value);
              }
              break;
            default: break;
          }
        }
        // The pattern's break and speed have no cell of their own in the file, so each goes into
        // the first channel of its row with no effect. With a break on row 0 the break takes the
        // first free cell and the speed the next. A break on row 63 is left out, since the pattern
        // ends there anyway.
        if (cell.Effect == 0) {
          if (r == breakRow && breakRow < 63) {
            cell.Effect = 3;
            cell.EffectParameter = 0;
            breakRow = -1;
          } else if (r == 0 && speed != 0) {
            cell.Effect = 1;
            cell.EffectParameter = uint16_t(speed);
            speed = 0;
          }
        }
        pattern.SetzeNote(r, c, cell);
      }
    }
  }

  // The sample data follows the last pattern in the order of the sample headers, hence this second
  // pass over the samples.
  for (int32_t s = 1; s <= samples; ++s)
    if (Samples[size_t(s)]) Samples[size_t(s)]->LesePCMSample8Bit(stream, Samples[size_t(s)]->Length, false, false);

  // Has to wait until the sample data is in, as samples have no content before that.
  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 112;
  MaximalPeriod = 13696;
  TrackType = ett669;
  SetLoadFileNameToQXT();
  EffectLetterSet = 1;
  AktualisiereDaten();
  return true;
}
