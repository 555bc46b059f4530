// Writes the song as a FastTracker 2 XM module (version 0x0104): header, packed patterns, then
// each instrument with its sample headers and delta-coded sample data.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "EngineInstrument.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// Upper bound for the channel clamp below; cells in channels beyond the 64th are not written.
constexpr int32_t XMMaxWrittenChannels = 64;
constexpr int32_t XMMaxInstrumentSamples = 32;

// Packs a volume command and its value into one XM volume byte, mostly command in the high four
// bits and value in the low four. Every real command gives at least 0x10, so the caller can take
// anything below 16 as an empty column.
uint8_t VolumeColumnToXM(const TEnginePatternNote& cell) {
  const uint8_t v = cell.Volume;
  switch (cell.VolumeCommand) {
    case 1: return uint8_t(std::min<int>(v, 64) + 0x10);
    case 4: return uint8_t(0x60 + (v & 15));
    case 3: return uint8_t(0x70 + (v & 15));
    case 6: return uint8_t(0x80 + (v & 15));
    case 5: return uint8_t(0x90 + (v & 15));
    // One value holds two nibbles but the column has room for one. A zero low nibble or a value
    // above 15 sends the high nibble, so 0x30 gives 0xA3, while 5 gives 0xB5.
    case 7: return (v & 15) == 0 || v > 15 ? uint8_t(0xA0 + v / 16) : uint8_t(0xB0 + v);
    case 8:
      // Here the low nibble wins whenever it is set: 0x35 gives 0xB5, and 0x30 gives 0xA3.
      if (v & 15) return uint8_t(0xB0 + (v & 15));
      if (v == 0) return 0xB0;
      return uint8_t(0xA0 + v / 16);
    // Scales 0..63 down to four bits, so 32 becomes 0xC8; larger values are held at 0xCF.
    case 2: return v > 63 ? 0xCF : uint8_t(0xC0 + v / 4);
    case 9: return uint8_t(0xD0 + (v & 15));
    case 10: return uint8_t(0xE0 + (v & 15));
    case 11: return uint8_t(0xF0 + v / 16);
    default: return 0;
  }
}

}  // namespace

// Works on the track itself, not on a copy, and writes strictly in file order. False means that
// the header, an instrument or its sample data could not be written in full; the stream then holds
// a partial module.
bool TEngineTrack::SpeichereXM(TKavoStream& stream) {
  // These steps come before any count is read, so that the header fields and the loops below
  // describe the same state of the song.
  DeleteUnusedEmptyPatterns();
  ChangeType(ettXM);
  AktualisiereAnzahlVariablen();
  ExportModplugPlugins();
  stream.Clear();

  // Counts the orders before the first value above 254, at most 256: the orders 0, 1, 254, 255
  // give a length of 3.
  int32_t songLength = 0;
  while (songLength < 256 && PatternOrder.HolePatternOrderWert(uint16_t(songLength)) <= 254) ++songLength;
  const int32_t channels = std::clamp(TrackChannelsCount, 1, XMMaxWrittenChannels);
  const int32_t patternCount = std::clamp(PatternCount, 0, TrackSongPatterns);
  // Without instrument mode every sample slot goes out as an instrument of its own, so the sample
  // count takes the place of the instrument count.
  const int32_t instrumentCount = std::clamp(InstrumentMode ? InstrumentCount : SampleCount, 0, 255);

  std::vector<uint8_t> header(size_t(80 + songLength), 0);
  std::memcpy(header.data(), "Extended Module: ", 17);
  for (size_t i = 0; i < 20 && i < Name.size(); ++i) header[17 + i] = uint8_t(Name[i]);
  header[37] = 0x1A;
  std::memcpy(&header[38], "KavoTracker         ", 20);
  Put16(&header[58], 0x0104);
  // This size is counted from its own offset, 60, and covers just the orders in use: 5 orders give
  // 25, in a buffer of 85 bytes. Readers find the first pattern through it.
  Put32(&header[60], uint32_t(20 + songLength));
  Put16(&header[64], uint16_t(songLength));
  Put16(&header[66], uint16_t(RestartPosition));
  Put16(&header[68], uint16_t(channels));
  Put16(&header[70], uint16_t(patternCount));
  Put16(&header[72], uint16_t(instrumentCount));
  // Bit 15 is inverted: it is set when NullFilterOptimization is off.
  Put16(&header[74], uint16_t((LinearSlides ? 1 : 0) | (ExtendedFilterRange ? 0x1000 : 0) |
                              (NullFilterOptimization ? 0 : 0x8000)));
  Put16(&header[76], uint16_t(InitialSpeed));
  Put16(&header[78], uint16_t(InitialBPM));
  for (int32_t i = 0; i < songLength; ++i) header[size_t(80 + i)] = uint8_t(PatternOrder.HolePatternOrderWert(uint16_t(i)));
  if (stream.Write(header.data(), int32_t(header.size())) != int32_t(header.size())) return false;

  // A missing or empty pattern still gets its nine-byte header with a packed size of 0, so that
  // the pattern numbers in the order list keep pointing at the right entries.
  for (int32_t p = 0; p < patternCount; ++p) {
    const TEnginePattern* pattern = Patterns[size_t(p)].get();
    std::vector<uint8_t> packed;
    const int32_t rows = pattern ? pattern->Rows : 0;
    if (pattern && !pattern->IstLeer()) {
      const int32_t cellChannels = std::min(channels, pattern->Channels);
      for (int32_t r = 0; r < rows; ++r) {
        // Rows carry no marks in the packed data, so each must hold exactly the header's number of
        // channels. A narrower pattern is filled up with empty cells.
        for (int32_t c = 0; c < channels; ++c) {
          TEnginePatternNote cell{};
          if (c < cellChannels) cell = pattern->HoleNote(r, c);
          KonvertiereMODEffektFuersSpeichern(cell, true);
          // Notes 13..108 become 1..96, so 61 is stored as 49; 97 is the key-off, and other values
          // leave the cell without a note.
          uint8_t note = 0;
          // A note fade comes from a full cell's key-off; it goes back as a key-off.
          if (cell.Note == 252 || cell.Note == 254 || cell.Note == 255) note = 97;
          else if (cell.Note >= 13 && cell.Note <= 108) note = uint8_t(cell.Note - 12);
          const uint8_t instrument = cell.Instrument;
          const uint8_t volume = VolumeColumnToXM(cell);
          const uint8_t effect = uint8_t(cell.Effect), parameter = uint8_t(cell.EffectParameter);
          // A key-off never goes out in the five-byte form, which readers take as a note fade.
          if (note && note != 97 && instrument && effect && parameter && volume >= 16) {
            // No flag byte precedes this form. Readers recognise it by a first byte below 0x80,
            // which a note of 1..96 always is.
            packed.insert(packed.end(), {note, instrument, volume, effect, parameter});
            continue;
          }
          // Bit 7 marks a flag byte, and the low five bits tell which fields follow, in the order
          // pushed below. An empty cell is the single byte 0x80; note 49 with instrument 2 alone
          // is 0x83, 49, 2.
          const uint8_t flags = uint8_t(0x80 | (note ? 1 : 0) | (instrument ? 2 : 0) | (volume >= 16 ? 4 : 0) |
                                        (effect ? 8 : 0) | (parameter ? 16 : 0));
          packed.push_back(flags);
          if (note) packed.push_back(note);
          if (instrument) packed.push_back(instrument);
          if (volume >= 16) packed.push_back(volume);
          if (effect) packed.push_back(effect);
          if (parameter) packed.push_back(parameter);
        }
      }
    }
    // The packed size field holds 16 bits; a larger pattern is written empty rather than cut.
    if (packed.size() > 0xFFFF) packed.clear();
    uint8_t ph[9] = {9, 0, 0, 0, 0};
    Put16(ph + 5, uint16_t(rows));
    Put16(ph + 7, uint16_t(packed.size()));
    stream.Write(ph, 9);
    if (!packed.empty()) stream.Write(packed.data(), int32_t(packed.size()));
  }

  // Instruments and samples are numbered from 1.
  for (int32_t i = 1; i <= instrumentCount; ++i) {
    const TEngineInstrument* instrument = Instruments[size_t(i)].get();
    std::vector<int32_t> list;
    std::array<uint8_t, 96> keys{};
    if (InstrumentMode && instrument) {
      for (int k = 0; k < 96; ++k) {
        // Key 0 is the engine's note 13, the same shift as for pattern notes. Keys store positions
        // in this instrument's own list: keys mapped to samples 7, 7, 3 give the list 7, 3 and the
        // positions 0, 0, 1.
        const int32_t s = instrument->NoteMapper.HoleSample(uint8_t(k + 13));
        if (s == 0) continue;
        auto found = std::find(list.begin(), list.end(), s);
        if (found == list.end()) {
          if (list.size() >= size_t(XMMaxInstrumentSamples)) break;
          list.push_back(s);
          // Adding to the vector may move its storage, so the old iterator cannot be used any
          // more.
          found = list.end() - 1;
        }
        keys[size_t(k)] = uint8_t(found - list.begin());
      }
    } else if (!InstrumentMode && i < TrackSlotCount && Samples[size_t(i)]) {
      // The key table stays zero, so every key plays this one sample.
      list.push_back(i);
    }
    const bool midi = instrument && instrument->MIDIChannel >= 1 && instrument->MIDIChannel <= 16;
    // The short form ends after the sample count. MIDI settings lie behind the envelopes, so they
    // need the longest form even when there are no samples.
    const uint32_t headerSize = midi ? 248 : (list.empty() ? 29 : 243);
    std::vector<uint8_t> b(headerSize, 0);
    Put32(b.data(), headerSize);
    if (instrument)
      for (size_t c = 0; c < 21 && c < instrument->Name.size(); ++c) b[4 + c] = uint8_t(instrument->Name[c]);
    b[26] = InstrumentMode && instrument ? instrument->MIDIProgram : 0;
    Put16(&b[27], uint16_t(list.size()));
    if (headerSize > 29) {
      uint8_t* ext = &b[29];
      Put32(ext, list.empty() ? 0 : 40);
      std::memcpy(ext + 4, keys.data(), 96);
      if (InstrumentMode && instrument) {
        Put16(ext + 210, uint16_t(instrument->FadeOut));
        const TEngineEnvelope* envelopes[2] = {&instrument->VolumeEnvelope, &instrument->PanningEnvelope};
        for (int e = 0; e < 2; ++e) {
          const TEngineEnvelope& env = *envelopes[e];
          for (int n = 0; n < 12; ++n) {
            // Each envelope takes 48 bytes, twelve pairs of position and value: point 2 of the
            // panning envelope starts at 100 + 48 + 8 = 156.
            Put16(ext + 100 + 48 * e + 4 * n, env.Positions[size_t(n)]);
            Put16(ext + 102 + 48 * e + 4 * n, env.Values[size_t(n)]);
          }
          ext[196 + e] = uint8_t(std::min<int>(env.PointCount, 12));
          ext[198 + 3 * e] = uint8_t(env.SustainStart);
          ext[199 + 3 * e] = uint8_t(env.LoopStart);
          ext[200 + 3 * e] = uint8_t(env.LoopEnd);
          ext[204 + e] = uint8_t((env.Active ? 1 : 0) | (env.SustainLoop ? 2 : 0) | (env.Loop ? 4 : 0));
        }
      }
      // XM keeps vibrato per instrument while the engine keeps it per sample, so the first listed
      // sample speaks for them all.
      if (!list.empty() && Samples[size_t(list[0])]) {
        const TEngineSample& first = *Samples[size_t(list[0])];
        ext[206] = first.VibratoWaveform;
        ext[207] = first.VibratoSpeed;
        ext[208] = first.VibratoDepth;
        ext[209] = first.VibratoRate;
      }
      if (midi) {
        b[241] = 1;
        // The engine counts MIDI channels from 1, the file from 0.
        b[242] = uint8_t(instrument->MIDIChannel - 1);
        b[243] = instrument->MIDIProgram;
        b[245] = instrument->PitchRangeSemitones;
      }
    }
    if (stream.Write(b.data(), int32_t(b.size())) != int32_t(b.size())) return false;

    // The format puts all sample headers of an instrument before the first sample's data, so the
    // coded data waits here until the headers are out.
    std::vector<std::vector<uint8_t>> data;
    for (int32_t number : list) {
      uint8_t h[40] = {};
      TEngineSample* sample = Samples[size_t(number)].get();
      std::vector<uint8_t> coded;
      // A sample that fails this test keeps an all-zero header with length 0, so the sample count
      // and the key positions still fit.
      if (sample && (sample->Bits == 8 || sample->Bits == 16)) {
        // XM lengths and loop points are in bytes: 1000 frames of 16-bit stereo are written as
        // 4000.
        const uint32_t scale = (sample->Bits == 16 ? 2u : 1u) * (sample->Channels == 2 ? 2u : 1u);
        for (size_t c = 0; c < 22 && c < sample->Name.size(); ++c) h[18 + c] = uint8_t(sample->Name[c]);
        Put32(h, sample->Length * scale);
        Put32(h + 4, sample->LoopStart * scale);
        // The minimum keeps the unsigned subtraction from wrapping when the loop starts behind its
        // end; the loop length is then 0.
        Put32(h + 8, (sample->LoopEnd - std::min(sample->LoopStart, sample->LoopEnd)) * scale);
        h[12] = uint8_t(std::min<int>(sample->Volume / 4, 64));
        // Must run before FineTune and Transpose are read for the header.
        if (sample->BaseFrequency != 0) sample->FrequenzZuTranspose();
        h[13] = uint8_t(sample->FineTune);
        h[16] = uint8_t(sample->Transpose);
        h[14] = uint8_t((sample->PingPongLoop ? 2 : (sample->Loop ? 1 : 0)) | (sample->Bits == 16 ? 0x10 : 0) |
                        (sample->Channels == 2 ? 0x20 : 0));
        h[15] = sample->Panning < 256 ? uint8_t(sample->Panning) : 255;
        coded = DeltaCodedSampleData(*sample);
      }
      if (stream.Write(h, 40) != 40) return false;
      data.push_back(std::move(coded));
    }
    for (const auto& coded : data)
      if (!coded.empty() && stream.Write(coded.data(), int32_t(coded.size())) != int32_t(coded.size())) return false;
  }
  // Has to come last, because readers find each instrument by adding up the sizes before it.
  WriteExtendedData(stream, true);
  return true;
}
