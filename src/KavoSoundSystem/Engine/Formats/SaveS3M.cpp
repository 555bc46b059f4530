// Scream Tracker 3 S3M writer: header, orders, parapointer tables, the panning table, "SCRS"
// sample headers, packed patterns and unsigned sample data, each block aligned to 16 bytes.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/S3MRecords.h"

using namespace S3MRecords;

bool TEngineTrack::SpeichereS3M(TKavoStream& stream) {
  DeleteUnusedEmptyPatterns();
  ChangeType(ettS3M);
  AktualisiereAnzahlVariablen();
  stream.Clear();
  bool ok = true;
  auto write = [&](const void* data, int32_t count) {
    if (count > 0 && stream.Write(data, count) != count) ok = false;
  };
  // Pads with Value to the next multiple of 16 (16 bytes at a position already aligned).
  auto ausrichten = [&](uint8_t value) {
    const int32_t pad = 16 - int32_t(stream.Position() & 15);
    const std::vector<uint8_t> bytes(size_t(pad), value);
    write(bytes.data(), pad);
  };

  // Sample slots: the file's instrument count takes at most 255 (its loop counts in bytes).
  const int32_t slots = std::min(SampleCount, 255);
  const int32_t patterns = std::min(PatternCount, TrackSongPatterns);
  const int32_t orders = std::clamp(TrackLength, 0, 256);
  const int32_t channels = std::min(TrackChannelsCount, 32);

  TS3MFileHeader header;
  header.SongName = Name.substr(0, 27);  // the 28th byte stays 0
  header.OrderCount = uint16_t(orders);
  header.InstrumentCount = uint16_t(slots);
  header.PatternCount = uint16_t(patterns);
  header.Flags = uint16_t((NullVolumeOptimization ? S3MFlagVolumeZeroOptimization : 0) |
                          (AmigaLimits ? S3MFlagAmigaLimits : 0) | (FastVolumeSlides ? S3MFlagFastVolumeSlides : 0));
  header.CreatedWith = 0x6000;
  header.SampleFormat = 2;
  header.GlobalVolume = uint8_t(std::clamp(InitialGlobalVolume / 4, 0, 64));  // where the song starts
  header.InitialSpeed = uint8_t(std::clamp(InitialSpeed, 1, 255));
  header.InitialTempo = uint8_t(std::clamp(InitialBPM, 33, 255));
  // The master volume holds 16..127 beside the stereo bit: a mixing volume of 128 (an IT's) is
  // written as 127, not as the 0 its low bits would make (which players read as 48).
  header.MasterVolume = uint8_t(std::clamp(MixingVolume, 16, 127) | (Stereo ? 0x80 : 0));
  header.UltraClick = 16;
  header.DefaultPanning = S3MPanningTablePresent;
  for (int32_t c = 0; c < 32; ++c) {
    uint8_t byte = 255;
    if (c < channels && !ChannelSettings[size_t(c)].Mute && !ChannelSettings[size_t(c)].Disable)
      byte = uint8_t(std::min<uint32_t>(ChannelSettings[size_t(c)].Panning / 16, 15));
    header.ChannelSettings[size_t(c)] = byte;
  }
  std::array<uint8_t, TS3MFileHeader::Size> headerBytes{};
  header.Encode(headerBytes);
  write(headerBytes.data(), int32_t(headerBytes.size()));
  std::vector<uint8_t> orderBytes(static_cast<size_t>(orders), 0);
  for (int32_t i = 0; i < orders; ++i) orderBytes[size_t(i)] = uint8_t(PatternOrder.HolePatternOrderWert(uint16_t(i)));
  write(orderBytes.data(), orders);
  const int64_t pointerAt = stream.Position();
  std::vector<uint8_t> pointers(size_t(slots + patterns) * 2, 0);
  TKavoRecordWriter pointerTable(pointers);
  write(pointers.data(), int32_t(pointers.size()));
  // A channel at its side's own panning (a song read without a table) gets no entry: the table's 16
  // steps hold neither 64 nor 192, and a player puts such a channel where it put it before.
  uint8_t pan[32] = {};
  for (int32_t c = 0; c < channels; ++c) {
    const uint32_t panning = ChannelSettings[size_t(c)].Panning;
    const uint8_t kind = header.ChannelSettings[size_t(c)] & ~TS3MFileHeader::ChannelOff;
    const bool atSide = kind <= TS3MFileHeader::ChannelLeftLast ? panning == S3MLeftChannelPanning
                                                                : kind <= TS3MFileHeader::ChannelRightLast && panning == S3MRightChannelPanning;
    if (!atSide) pan[c] = uint8_t(S3MPanningStep(panning) | S3MPanningEntrySet);
  }
  write(pan, 32);
  ausrichten(0);

  std::vector<TS3MSampleHeader> headers(size_t(slots) + 1);
  std::vector<int64_t> headerAt(size_t(slots) + 1, 0);
  for (int32_t i = 1; i <= slots; ++i) {
    TS3MSampleHeader& h = headers[size_t(i)];
    const TEngineSample* sample = Samples[size_t(i)].get();
    if (sample) {
      h.Type = TS3MSampleHeader::TypeSample;
      h.FileName = sample->FileName;
      h.Name = sample->Name.substr(0, 27);
      h.Volume = uint8_t(std::min(sample->Volume / 4, 64));
      h.C2Speed = sample->BaseFrequency;
      if (sample->Data() && sample->Length) {
        h.Length = sample->Length;
        h.LoopStart = sample->LoopStart;
        h.LoopEnd = sample->LoopEnd;
        h.Flags = uint8_t((sample->Loop ? TS3MSampleHeader::FlagLoop : 0) |
                          (sample->Channels == 2 ? TS3MSampleHeader::FlagStereo : 0) |
                          (sample->Bits == 16 ? TS3MSampleHeader::FlagBit16 : 0));
      }
    }
    headerAt[size_t(i)] = stream.Position();
    pointerTable.Seek(size_t(i - 1) * 2);
    pointerTable.U16(uint16_t(stream.Position() / 16));
    std::array<uint8_t, TS3MSampleHeader::Size> sampleBytes{};
    h.Encode(sampleBytes);
    write(sampleBytes.data(), int32_t(sampleBytes.size()));
    ausrichten(0);
  }

  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < patterns; ++p) {
    pointerTable.Seek(size_t(slots + p) * 2);
    pointerTable.U16(uint16_t(stream.Position() / 16));
    packed.clear();
    const TEnginePattern* pattern = Patterns[size_t(p)].get();
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; pattern && r < pattern->Rows && c < std::min(pattern->Channels, 32); ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        KonvertiereS3MEffektFuersSpeichern(cell, false);
        uint8_t flags = uint8_t(c);
        if (cell.Effect != 0) flags |= 0x80;
        uint8_t note = S3MNoNote;
        if (cell.Note == enNoteCut || cell.Note == enNoteOff) note = S3MNoteCut;
        else if (cell.Note >= 13 && cell.Note <= 120) note = uint8_t(((cell.Note - 13) / 12) << 4 | (cell.Note - 13) % 12);
        else if (cell.Note != 0) note = 0;
        if (note != S3MNoNote || cell.Instrument != 0) flags |= 0x20;
        // The byte holds a volume of 0..64, or a panning of 0..64 as 128..192: a larger value
        // would read back as the other kind or as nothing, so it is stored as the largest.
        uint8_t volume = 0;
        if (cell.VolumeCommand == evcVolume) {
          volume = std::min<uint8_t>(cell.Volume, 64);
          flags |= 0x40;
        } else if (cell.VolumeCommand == evcPanning) {
          volume = uint8_t(std::min<uint8_t>(cell.Volume, 64) | 128);
          flags |= 0x40;
        }
        if ((flags & 0xE0) == 0) continue;
        packed.push_back(flags);
        if (flags & 0x20) {
          packed.push_back(note);
          packed.push_back(cell.Instrument);
        }
        if (flags & 0x40) packed.push_back(volume);
        if (flags & 0x80) {
          packed.push_back(uint8_t(cell.Effect));
          packed.push_back(uint8_t(cell.EffectParameter));
        }
      }
      packed.push_back(0);
    }
    std::array<uint8_t, 2> length{};
    TKavoRecordWriter(length).U16(uint16_t(packed.size()));
    write(length.data(), 2);
    write(packed.data(), int32_t(packed.size()));
    ausrichten(0);
  }

  for (int32_t i = 1; i <= slots; ++i) {
    const TEngineSample* sample = Samples[size_t(i)].get();
    headers[size_t(i)].SetDataParagraph(stream.Position() / 16);
    if (!sample || !sample->Data() || sample->Length == 0 || (sample->Bits != 8 && sample->Bits != 16) ||
        (sample->Channels != 1 && sample->Channels != 2)) {
      ausrichten(128);
      continue;
    }
    const uint64_t values = uint64_t(sample->Length) * sample->Channels;
    const int32_t width = sample->Bits / 8;
    std::vector<uint8_t> data(size_t(values) * size_t(width));
    const uint8_t* source = sample->Data();
    const size_t available = std::min<size_t>(data.size(), sample->DataSize);
    // The raw data is interleaved; the file keeps all left frames, then all right frames.
    for (uint64_t v = 0; v < values; ++v) {
      const uint64_t frame = v / sample->Channels, side = v % sample->Channels;
      const size_t to = size_t((side * sample->Length + frame) * uint64_t(width));
      const size_t from = size_t(v) * size_t(width);
      if (from + size_t(width) > available) break;
      if (width == 1) {
        data[to] = uint8_t(source[from] + 128);
      } else {
        const uint16_t value = uint16_t(source[from] | (source[from + 1] << 8)) + 32768;
        data[to] = uint8_t(value);
        data[to + 1] = uint8_t(value >> 8);
      }
    }
    write(data.data(), int32_t(data.size()));
    ausrichten(128);
  }

  const int64_t end = stream.Position();
  for (int32_t i = 1; i <= slots; ++i) {
    std::array<uint8_t, TS3MSampleHeader::Size> sampleBytes{};
    headers[size_t(i)].Encode(sampleBytes);
    stream.Seek(headerAt[size_t(i)]);
    write(sampleBytes.data(), int32_t(sampleBytes.size()));
  }
  stream.Seek(pointerAt);
  write(pointers.data(), int32_t(pointers.size()));
  stream.Seek(end);
  return ok;
}
