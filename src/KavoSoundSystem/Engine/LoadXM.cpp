// FastTracker 2 XM modules: header, packed patterns, instruments with their 40-byte sample
// headers and the delta-coded sample data (8/16-bit, stereo as two planar halves, 4-bit ADPCM).
// Version 0x0104 files keep each instrument's sample data right after its headers; older files
// keep all instruments first, then the patterns, then all sample data.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "EngineFunctions.h"
#include "EngineInstrument.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineLoadBudget.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// Loads the header first, then runs three steps over one stream: patterns, instruments and, for
// older files, sample data. The steps rely on the stream position their predecessor left, so they
// run in the order of the file's layout. A running sample number shared by the instruments turns
// their local sample indices into song-wide slots. Lengths and loop points stay in bytes until a
// sample's data is read, and become frames then. If a step fails, the song is cleared; trailing
// extension data is read last and may be damaged without losing the song.
constexpr int32_t XMHeaderSize = 336;
constexpr int32_t XMInstrumentHeadSize = 29;
constexpr int32_t XMExtendedHeaderSize = 212;
constexpr int32_t XMMIDIBlockSize = 7;
constexpr int32_t XMSampleHeaderSize = 40;
// Bounds both the sample slots used here and the ADPCM flag table, which has one entry more
// because numbers start at 1.
constexpr int32_t XMMaxSampleNumber = 256;
constexpr uint32_t XMMaxSampleBytes = 16000000;
constexpr int32_t XMMaxPackedSize = 65535;

// The song's volume command for an XM volume column byte, and its value.
void VolumeColumnFromXM(uint8_t byte, TEnginePatternNote& cell) {
  const uint8_t x = byte & 15;
  uint16_t command = 0;
  uint8_t value = byte;
  // 0x10 to 0x50 are volumes 0 to 64. Values from 0x51 to 0x5F and below 0x10 reach the default
  // below: command 0, with the raw byte kept as value.
  if (byte >= 0x10 && byte <= 0x50) {
    command = 1;
    value = uint8_t(byte - 0x10);
  } else {
    switch (byte >> 4) {
      case 0x6: command = 4; value = x; break;
      case 0x7: command = 3; value = x; break;
      case 0x8: command = 6; value = x; break;
      case 0x9: command = 5; value = x; break;
      // A four-bit amount is moved into the upper half of the byte: 0xA3 gives 48.
      case 0xA: command = 7; value = uint8_t(x * 16); break;
      case 0xB: command = 8; value = x; break;
      // Sixteen steps are spread over 2 to 62, each in the middle of a group of four: 0xC8 gives
      // 34.
      case 0xC: command = 2; value = uint8_t(x * 4 + 2); break;
      case 0xD: command = 9; value = x; break;
      case 0xE: command = 10; value = x; break;
      case 0xF: command = 11; value = uint8_t(x * 16); break;
      default: break;
    }
  }
  cell.VolumeCommand = command;
  cell.Volume = value;
}

TEnginePatternNote EmptyCell() {
  TEnginePatternNote cell{};
  cell.Panning = 255;
  cell.Filter = 255;
  return cell;
}

// The integer arguments are offsets into the extended header, so one routine serves both
// envelopes. The 12 points are pairs of two-byte tick and value, 48 bytes in total.
void ReadXMEnvelope(TEngineEnvelope& envelope, const uint8_t* ext, int points, int count, int sustain, int loop,
                    int flags) {
  for (int i = 0; i < 12; ++i) {
    uint16_t tick = Get16(ext + points + 4 * i);
    envelope.Values[size_t(i)] = uint8_t(Get16(ext + points + 4 * i + 2));
    // Ticks must not run backwards. A smaller one takes the high byte of its predecessor, plus
    // 0x100 if that is still too low: after 0x01F0, a tick of 0x0010 becomes 0x0110 and then
    // 0x0210.
    if (i > 0 && tick < envelope.Positions[size_t(i - 1)]) {
      const uint16_t previous = envelope.Positions[size_t(i - 1)];
      tick = uint16_t((tick & 0xFF) + (previous & 0xFF00));
      if (tick < previous) tick = uint16_t(tick + 0x100);
    }
    envelope.Positions[size_t(i)] = tick;
  }
  envelope.Positions[0] = 0;
  // A count above the 12 points the file holds would let playback walk past them.
  envelope.PointCount = std::min<uint16_t>(ext[count], 12);
  envelope.LoopStart = ext[loop];
  envelope.LoopEnd = ext[loop + 1];
  envelope.SustainStart = envelope.SustainEnd = ext[sustain];
  envelope.Active = (ext[flags] & 1) != 0;
  envelope.SustainLoop = (ext[flags] & 2) != 0;
  envelope.Loop = (ext[flags] & 4) != 0;
  // These checks come after the flags are decoded and override them: an envelope without points is
  // off, and loop or sustain indices above 11 would lie outside the 12 stored points.
  if (ext[count] == 0) envelope.Active = false;
  if (ext[sustain] > 11) envelope.SustainLoop = false;
  if (envelope.LoopEnd < envelope.LoopStart || envelope.LoopEnd > 11) envelope.Loop = false;
}

}  // namespace

bool TEngineTrack::LadeXM(TKavoStream& stream) {
  Clear();
  std::array<uint8_t, XMHeaderSize> header{};
  stream.Seek(0);
  if (stream.Read(header.data(), XMHeaderSize) != XMHeaderSize) {
    Clear();
    return false;
  }
  const char* id = "Extended Module: ";
  if (std::memcmp(header.data(), id, 17) != 0 || Get16(&header[68]) > 256 || Get16(&header[72]) > 256) {
    Clear();
    return false;
  }
  // Comparing 13 bytes includes the terminating zero, so a longer name that merely starts the same
  // does not match. The result changes how instrument numbers without a note are treated below.
  const bool nitroTracker = std::memcmp(&header[38], "NitroTracker\0", 13) == 0;
  const uint16_t version = Get16(&header[58]);
  const bool oldLayout = version <= 0x0103;
  // 256 is the number of order bytes the fixed header holds, from 80 to 335; a larger length would
  // copy past it.
  const uint16_t songLength = std::min<uint16_t>(Get16(&header[64]), 256);
  const int32_t channels = Get16(&header[68]);
  const int32_t patternCount = Get16(&header[70]);
  const int32_t instrumentCount = Get16(&header[72]);
  const uint16_t flags = Get16(&header[74]);

  Name = EngineFunctions::TrimRight(EngineFunctions::TrimPadded(HeaderText(&header[17], 20)));
  TrackLength = songLength;
  LastOrderIndex = songLength;
  RestartPosition = Get16(&header[66]);
  SetTrackChannels(std::max(channels, 1));
  PatternCount = patternCount;
  InstrumentCount = instrumentCount;
  Stereo = InstrumentMode = CompatibleMode = true;
  LinearSlides = (flags & 1) != 0;
  ExtendedFilterRange = (flags & 0x1000) != 0;
  NullFilterOptimization = (flags & 0x8000) == 0;
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  InitialSpeed = Get16(&header[76]);
  if (InitialSpeed < 1) InitialSpeed = 6;
  if (InitialSpeed > 31) InitialSpeed = 31;
  // FastTracker 2 songs use 32..255 BPM; narrower limits would change their tempo.
  InitialBPM = std::clamp<int32_t>(Get16(&header[78]), 32, 255);
  InitialBPMFraction = 0;
  Speed = InitialSpeed;
  BPM = InitialBPM;
  BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  GlobalVolume = InitialGlobalVolume = 256;
  MixingVolume = 48;
  for (auto& settings : ChannelSettings) settings.Panning = 128;
  PatternOrder.Clear();
  PatternOrder.KopierenVonByte(&header[80], songLength);

  // The stored header size counts from offset 60, so 276 leads to 336. A size pointing outside the
  // file moves to its end, where later reads find nothing.
  if (!SeekWithin(stream, 60 + int64_t(Get32(&header[60])))) stream.Seek(stream.Size());

  std::array<bool, XMMaxSampleNumber + 1> adpcm{};
  // Filled for the older layout only, whose sample data comes after the patterns; entry 0 is
  // unused because instruments count from 1.
  std::vector<std::vector<int32_t>> instrumentSamples(size_t(instrumentCount) + 1);
  int32_t sampleNumber = 0;
  const int32_t cellChannels = std::max(channels, 1);

  // Reads one sample's data at the current position and turns its byte counts into frames. 16-bit
  // halves them once and stereo once more, so 4000 bytes of 16-bit stereo end as 1000 frames. It
  // must run once per sample, as a second call would halve them again.
  auto readSampleData = [&](int32_t number, uint32_t byteLength) {
    if (number < 1 || number > XMMaxSampleNumber || !Samples[size_t(number)]) return;
    TEngineSample& sample = *Samples[size_t(number)];
    const bool stereo = sample.Channels == 2;
    if (adpcm[size_t(number)]) {
      sample.LeseSample8BitADPCM4(stream, byteLength, true, false);
    } else if (sample.Bits == 16) {
      sample.LesePCMDeltaSample16Bit(stream, byteLength, stereo);
      sample.Length /= 2;
      sample.LoopStart /= 2;
      sample.LoopEnd /= 2;
    } else {
      sample.LesePCMDeltaSample8Bit(stream, byteLength, stereo);
    }
    if (stereo) {
      sample.Length /= 2;
      sample.LoopStart /= 2;
      sample.LoopEnd /= 2;
    }
  };

  auto loadPatterns = [&]() {
    std::vector<uint8_t> packed;
    for (int32_t p = 0; p < patternCount; ++p) {
      uint8_t ph[9] = {};
      // Versions up to 0x0102 use an 8-byte pattern header whose single row byte is one less than
      // the count: 63 means 64 rows. Later ones store the count in two bytes.
      const int32_t phSize = oldLayout && version <= 0x0102 ? 8 : 9;
      stream.Read(ph, phSize);
      const int32_t rows = phSize == 9 ? Get16(ph + 5) : ph[5] + 1;
      const uint16_t packedSize = phSize == 9 ? Get16(ph + 7) : Get16(ph + 6);
      packed.assign(packedSize, 0);
      const int32_t got = packedSize ? std::max(stream.Read(packed.data(), packedSize), 0) : 0;
      packed.resize(size_t(got));
      // Comes after the packed bytes are consumed, so a pattern without a slot still leaves the
      // stream at the next header.
      if (p >= TrackSongPatterns) continue;
      if (!Patterns[size_t(p)]) continue;
      TEnginePattern& pattern = *Patterns[size_t(p)];
      pattern.Clear();
      // An unusable row count drops the pattern's data but not the song: the pattern gets 64 blank
      // rows when EditorSong is set, otherwise none.
      if (rows == 0 || rows > 256) {
        pattern.Vergroessern(EditorSong ? 64 : 0, cellChannels);
        continue;
      }
      pattern.Vergroessern(rows, cellChannels);
      // Cells stop where the packed data ends; missing cells stay empty.
      size_t at = 0;
      // Returns 0 past the end, so a cell cut in the middle has its remaining fields empty.
      auto next = [&]() -> uint8_t { return at < packed.size() ? packed[at++] : 0; };
      for (int32_t r = 0; r < rows && at < packed.size(); ++r) {
        for (int32_t c = 0; c < channels && at < packed.size(); ++c) {
          TEnginePatternNote cell = EmptyCell();
          uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
          const uint8_t first = next();
          bool unpacked = false;
          // With the top bit set, the low five bits say which fields follow: 0x83, 0x31, 0x02 is
          // note 49 with instrument 2. Without it, the byte is the note itself and four more
          // fields follow.
          if (first & 0x80) {
            if (first & 1) note = next();
            if (first & 2) instrument = next();
            if (first & 4) volume = next();
            if (first & 8) effect = next();
            if (first & 16) parameter = next();
          } else {
            unpacked = true;
            note = first;
            instrument = next();
            volume = next();
            effect = next();
            parameter = next();
          }
          // Must stand before the next test: an unpacked 97 becomes 252 and no longer matches,
          // while a packed 97 becomes 255.
          if (unpacked && note == 97) note = 252;
          if (note == 97) note = 255;
          else if (note >= 1 && note <= 96) note = uint8_t(note + 12);
          cell.Note = note;
          cell.Effect = effect;
          cell.EffectParameter = parameter;
          // Effect 0 with a non-zero parameter is a real effect, so both must be zero for the cell
          // to count as having none.
          if (effect != 0 || parameter != 0) KonvertiereMODEffekt(cell, true);
          if (instrument == 255) instrument = 0;
          // The note is already converted here, so above 120 covers the special values 252 and
          // 255.
          if (nitroTracker && (note == 0 || note > 120)) instrument = 0;
          cell.Instrument = instrument;
          VolumeColumnFromXM(volume, cell);
          pattern.SetzeNote(r, c, cell);
        }
      }
    }
    return true;
  };

  auto loadInstruments = [&]() {
    for (int32_t i = 1; i <= instrumentCount; ++i) {
      // Remembered because the stored header size counts from the instrument's first byte, not
      // from the end of what was read.
      const int64_t start = stream.Position();
      uint8_t head[XMInstrumentHeadSize];
      // Files cut off after their last complete instrument (a header count larger than what
      // follows) keep the instruments they hold instead of losing the whole song.
      if (stream.Read(head, XMInstrumentHeadSize) != XMInstrumentHeadSize) break;
      const uint32_t headerSize = Get32(head);
      if (!Instruments[size_t(i)]) Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
      TEngineInstrument& instrument = *Instruments[size_t(i)];
      instrument.Clear();
      instrument.FileName.clear();
      instrument.Name = EngineFunctions::TrimRight(EngineFunctions::TrimPadded(HeaderText(head + 4, 22)));
      instrument.NewNoteAction = 0;
      instrument.DuplicateCheckType = 0;
      instrument.DuplicateNoteAction = 0;
      instrument.FilterCutoff = 0;
      instrument.FilterResonance = 0;
      instrument.Panning = 255;
      instrument.PanningEnvelope.Center = 60;
      const uint16_t count = Get16(head + 27);
      if (count == 0) {
        SeekWithin(stream, start + int64_t(headerSize));
        // An instrument without samples is kept if it has a name; otherwise its slot is released.
        if (instrument.Name.empty()) Instruments[size_t(i)].reset();
        continue;
      }
      uint8_t ext[XMExtendedHeaderSize];
      if (stream.Read(ext, XMExtendedHeaderSize) != XMExtendedHeaderSize) return false;
      uint8_t midi[XMMIDIBlockSize] = {};
      // Bytes beyond the 241 just read hold up to 7 MIDI bytes, and the rest is skipped. A header
      // size of 263 leaves 22: 7 are read and 15 passed over. A shorter block leaves the missing
      // MIDI bytes 0.
      int64_t remaining = int64_t(headerSize) - (XMInstrumentHeadSize + XMExtendedHeaderSize);
      if (remaining >= XMMIDIBlockSize) {
        if (stream.Read(midi, XMMIDIBlockSize) != XMMIDIBlockSize) return false;
        remaining -= XMMIDIBlockSize;
      } else if (remaining > 0) {
        if (stream.Read(midi, int32_t(remaining)) != remaining) return false;
        remaining = 0;
      }
      if (remaining > 0 && !SeekWithin(stream, stream.Position() + remaining)) return false;
      instrument.FadeOut = Get16(ext + 210);
      if (midi[0] == 1) {
        instrument.MIDIChannel = uint8_t(midi[1] + 1);
        instrument.MIDIProgram = midi[2];
        instrument.PitchRangeSemitones = midi[4];
        instrument.PitchRangeCents = 0;
        ModplugChunks = true;
      }
      // Numbering begins at 1 with the first instrument that has samples, and continues across
      // instruments.
      if (sampleNumber == 0) sampleNumber = 1;
      for (int k = 0; k < 96; ++k) {
        instrument.NoteMapper.Notes[size_t(k + 12)] = uint8_t(k + 13);
        // The key map stores indices within this instrument, so it is filled before the loop below
        // advances sampleNumber: with 5 as the first number, index 2 means sample 7. The shift by
        // 12 matches the one applied to pattern notes.
        instrument.NoteMapper.Samples[size_t(k + 12)] = uint16_t(sampleNumber + ext[4 + k]);
      }
      ReadXMEnvelope(instrument.VolumeEnvelope, ext, 100, 196, 198, 199, 204);
      ReadXMEnvelope(instrument.PanningEnvelope, ext, 148, 197, 201, 202, 205);

      std::vector<std::pair<int32_t, uint32_t>> own;  // sample number, byte length
      for (int32_t s = 0; s < count; ++s) {
        uint8_t h[XMSampleHeaderSize];
        if (stream.Read(h, XMSampleHeaderSize) != XMSampleHeaderSize) return false;
        if (sampleNumber > XMMaxSampleNumber) break;
        const uint32_t byteLength = Get32(h);
        uint32_t length = std::min(byteLength, XMMaxSampleBytes);
        const uint32_t loopStart = Get32(h + 4);
        // Start plus length is computed in 64 bits and capped, so a huge loop length cannot wrap
        // to a small end.
        uint32_t loopEnd = uint32_t(std::min<uint64_t>(uint64_t(loopStart) + Get32(h + 8), 0xFFFFFFFFu));
        uint8_t type = h[14];
        if (loopEnd >= length) loopEnd = length;
        // Clearing the two loop bits switches off a loop that is empty or starts beyond the data;
        // the bits for 16-bit and stereo stay.
        if (loopStart >= length || loopStart >= loopEnd) type &= uint8_t(~3);
        if (!Samples[size_t(sampleNumber)])
          Samples[size_t(sampleNumber)] = std::make_unique<TEngineSample>(sampleNumber);
        TEngineSample& sample = *Samples[size_t(sampleNumber)];
        sample.Clear();
        sample.PanningActive = true;
        sample.GlobalVolume = 64;
        sample.Name = EngineFunctions::TrimRight(EngineFunctions::TrimPadded(HeaderText(h + 18, 22)));
        sample.Length = length;
        sample.LoopStart = loopStart;
        sample.LoopEnd = loopEnd;
        sample.Volume = h[12] > 63 ? 256 : uint16_t(h[12] * 4);
        sample.FineTune = int8_t(h[13]);
        sample.Transpose = int8_t(h[16]);
        sample.Panning = h[15];
        // Vibrato is stored once per instrument in the file, so its values are copied to each of
        // the instrument's samples.
        sample.VibratoWaveform = ext[206];
        sample.VibratoSpeed = ext[207];
        sample.VibratoDepth = ext[208];
        sample.VibratoRate = ext[209];
        // ADPCM is accepted for 8-bit mono only, so such a sample is never halved in
        // readSampleData.
        adpcm[size_t(sampleNumber)] = h[17] == 0xAD && (type & 0x30) == 0;
        sample.Loop = (type & 3) != 0;
        sample.PingPongLoop = (type & 2) != 0;
        sample.Bits = (type & 0x10) ? 16 : 8;
        sample.Channels = (type & 0x20) ? 2 : 1;
        sample.TransposeZuFrequenz();
        own.emplace_back(sampleNumber, length);
        ++sampleNumber;
      }
      if (!oldLayout) {
        // The data of an instrument's samples follows after its last sample header, hence a
        // separate pass. It must finish before the next instrument header is read.
        for (const auto& [number, bytes] : own) readSampleData(number, bytes);
      } else {
        instrumentSamples[size_t(i)].clear();
        for (const auto& [number, bytes] : own) instrumentSamples[size_t(i)].push_back(number);
      }
    }
    SampleCount = sampleNumber;
    return true;
  };

  auto loadSamples = [&]() {
    if (!oldLayout) return true;
    for (int32_t i = 1; i <= instrumentCount; ++i) {
      for (int32_t number : instrumentSamples[size_t(i)]) {
        if (number > XMMaxSampleNumber) break;
        if (!Samples[size_t(number)]) continue;
        // The header's length was kept in bytes until the data is read.
        readSampleData(number, Samples[size_t(number)]->Length);
      }
    }
    return true;
  };

  // Each step returns a bool so that && stops at the first failure and fixes the reading order.
  bool ok;
  if (oldLayout) {
    ok = loadInstruments() && loadPatterns() && loadSamples();
  } else {
    ok = loadPatterns() && loadInstruments();
  }
  if (!ok) {
    Clear();
    return false;
  }
  try {
    // Continues from the position the last step left. The budget handler stands before the
    // catch-all, which would otherwise swallow that refusal too.
    ReadExtendedData(stream, true);
  } catch (const EEngineLoadBudgetExceeded&) {
    throw;  // the song as a whole is too large: the load is refused
  } catch (...) {
    // A damaged block does not undo the XM data already read.
  }
  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 27;
  MaximalPeriod = 54784;
  TrackType = ettXM;
  EffectLetterSet = 0;
  return true;
}
