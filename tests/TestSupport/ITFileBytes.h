#pragma once
// Shared by the IT tests: a one-note IT module built from the IT records, with the header values
// that tell the trackers apart and the instrument's filter as options; and a song of a few
// instruments and cells for the voice rules.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "Engine/Formats/ITRecords.h"

namespace kavotest {

struct TOneNoteIT {
  uint16_t CreatedWith = 0x214, CompatibleWith = 0x214;
  uint32_t Reserved = 0;
  // The instrument's filter; each value is written with its "on" bit.
  uint8_t Cutoff = 127, Resonance = 0;
  uint8_t Note = 60;  // IT's note number: 60 is C-5
  uint8_t SampleFlags = ITRecords::TITSampleHeader::HasData | ITRecords::TITSampleHeader::Loop;
  // Channels the pattern uses: channel 1 plays the note, the others hold a note at volume 0.
  uint8_t Channels = 1;
  // The order list as stored (the file holds pattern 0 only).
  std::vector<uint8_t> Orders = {0, 255};
};

// Where OneNoteIT places the instrument record (after the header, two order bytes and three
// offsets) with the default order list; a test may overwrite it, say with the layout of the
// versions before 2.00.
inline constexpr size_t OneNoteITInstrument = ITRecords::TITFileHeader::Size + 2 + 12;

// The header both builders write: stereo, instrument mode, linear slides, global volume 128,
// mixing volume 48, speed 6, tempo 125, full separation; the first Channels channels at the
// centre (32), the others muted there, every channel volume 64.
inline ITRecords::TITFileHeader CraftedITHeader(size_t Channels) {
  using namespace ITRecords;
  TITFileHeader h;
  h.Flags = ITFlagStereo | ITFlagInstruments | ITFlagLinearSlides;
  h.GlobalVolume = 128;
  h.MixVolume = 48;
  h.InitialSpeed = 6;
  h.InitialTempo = 125;
  h.PanSeparation = 128;
  h.ChannelPanning.fill(128 + 32);
  for (size_t c = 0; c < Channels && c < h.ChannelPanning.size(); ++c) h.ChannelPanning[c] = 32;
  h.ChannelVolume.fill(64);
  return h;
}

// Writes the head of a crafted song of one pattern, saved by Impulse Tracker 2.14, into the file's
// first bytes: the header given with the counts given, then the order list.
inline void PutCraftedITHead(std::vector<uint8_t>& file, ITRecords::TITFileHeader h, const std::vector<uint8_t>& orders,
                             size_t instruments, size_t samples) {
  using namespace ITRecords;
  h.OrderCount = uint16_t(orders.size());
  h.InstrumentCount = uint16_t(instruments);
  h.SampleCount = uint16_t(samples);
  h.PatternCount = 1;
  h.CreatedWith = h.CompatibleWith = 0x214;
  h.Encode(std::span(file).subspan(0, TITFileHeader::Size));
  std::copy(orders.begin(), orders.end(), file.begin() + std::ptrdiff_t(TITFileHeader::Size));
}

// Instrument 1 plays sample 1 on every key; the sample is a looped stretch of 8-bit noise at full
// scale (8192 frames at 8363 Hz); the note (C-5 unless set) on row 0 of channel 1, then 31 empty
// rows at speed 6, tempo 125, global volume 128, mixing volume 48; the channels the pattern does
// not use muted.
inline std::vector<uint8_t> OneNoteIT(const TOneNoteIT& options) {
  using namespace ITRecords;
  constexpr uint32_t NoiseFrames = 8192, Rows = 32;
  const size_t orders = TITFileHeader::Size, offsets = orders + options.Orders.size(), instrument = offsets + 12;
  const size_t sample = instrument + TITInstrumentHeader::Size, pattern = sample + TITSampleHeader::Size;
  std::vector<uint8_t> packed = {0x81, 0x03, options.Note, 1};  // channel 1: note and instrument
  for (uint8_t c = 1; c < options.Channels; ++c) packed.insert(packed.end(), {uint8_t(0x81 + c), 0x07, 60, 1, 0});
  packed.push_back(0);  // row end
  packed.resize(packed.size() + Rows - 1, 0);
  const size_t data = pattern + 8 + packed.size();
  std::vector<uint8_t> file(data + NoiseFrames);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) file[at + size_t(b)] = uint8_t(v >> (8 * b));
  };
  TITFileHeader h = CraftedITHeader(std::max<size_t>(options.Channels, 1));
  h.OrderCount = uint16_t(options.Orders.size());
  h.InstrumentCount = h.SampleCount = h.PatternCount = 1;
  h.CreatedWith = options.CreatedWith;
  h.CompatibleWith = options.CompatibleWith;
  h.Reserved = options.Reserved;
  h.Encode(std::span(file).subspan(0, TITFileHeader::Size));
  std::copy(options.Orders.begin(), options.Orders.end(), file.begin() + std::ptrdiff_t(orders));
  put32(offsets, uint32_t(instrument));
  put32(offsets + 4, uint32_t(sample));
  put32(offsets + 8, uint32_t(pattern));
  TITInstrumentHeader ins;
  ins.GlobalVolume = 128;
  ins.DefaultPanning = 128 + 32;
  ins.PitchPanCenter = 60;
  ins.FilterCutoff = uint8_t(128 + options.Cutoff);
  ins.FilterResonance = uint8_t(128 + options.Resonance);
  for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
    ins.KeyboardNotes[k] = uint8_t(k);
    ins.KeyboardSamples[k] = 1;
  }
  for (TITEnvelope* e : {&ins.VolumeEnvelope, &ins.PanningEnvelope, &ins.PitchEnvelope}) {
    e->NodeCount = 2;
    e->Ticks[1] = 100;
  }
  ins.VolumeEnvelope.Values = {64, 64};
  ins.Encode(std::span(file).subspan(instrument, TITInstrumentHeader::Size));
  TITSampleHeader smp;
  smp.GlobalVolume = smp.Volume = 64;
  smp.Flags = options.SampleFlags;
  smp.Conversion = TITSampleHeader::Signed;
  smp.DefaultPanning = 32;
  smp.Length = smp.LoopEnd = NoiseFrames;
  smp.C5Speed = 8363;
  smp.DataOffset = uint32_t(data);
  smp.Encode(std::span(file).subspan(sample, TITSampleHeader::Size));
  file[pattern] = uint8_t(packed.size());
  file[pattern + 1] = uint8_t(packed.size() >> 8);
  file[pattern + 2] = Rows;
  std::copy(packed.begin(), packed.end(), file.begin() + std::ptrdiff_t(pattern + 8));
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < NoiseFrames; ++i) {
    seed = seed * 1103515245u + 12345u;
    file[data + i] = uint8_t(seed >> 16);
  }
  return file;
}

// A cell of a crafted IT pattern: note 0 none (1..120 notes, 254 cut, 255 off), instrument 0
// none, volume -1 none, effect 0 none (IT's letters from A = 1).
struct TITCell {
  uint8_t Row = 0, Channel = 0, Note = 0, Instrument = 0;
  int16_t Volume = -1;
  uint8_t Effect = 0, Parameter = 0;
};

// An instrument of a crafted IT song: its new-note action, duplicate check and its action, its
// fade-out, its panning (-1 none) and the sample it plays on every key (from 1). No envelopes.
struct TITInstrumentOptions {
  uint8_t NewNoteAction = 0, DuplicateCheckType = 0, DuplicateCheckAction = 0;
  uint16_t FadeOut = 0;
  int16_t Panning = -1;
  uint8_t Sample = 1;
};

// An IT song of one 32-row pattern at speed 6, tempo 125 (a row is 0.12 s), global volume 128,
// mixing volume 48, the channels the pattern uses at the centre and the others muted; the
// instruments given, and the samples given as 8-bit frames, each looped over its whole length at
// 8363 Hz, at full volume and without panning of its own.
inline std::vector<uint8_t> CraftedIT(const std::vector<TITCell>& cells, const std::vector<TITInstrumentOptions>& instruments,
                                      const std::vector<std::vector<int8_t>>& samples) {
  using namespace ITRecords;
  constexpr uint8_t Rows = 32;
  uint8_t channels = 1;
  std::vector<uint8_t> packed;
  for (uint8_t row = 0; row < Rows; ++row) {
    for (const TITCell& cell : cells) {
      if (cell.Row != row) continue;
      channels = std::max<uint8_t>(channels, uint8_t(cell.Channel + 1));
      const uint8_t mask = uint8_t((cell.Note != 0 ? 1 : 0) | (cell.Instrument != 0 ? 2 : 0) |
                                   (cell.Volume >= 0 ? 4 : 0) | (cell.Effect != 0 ? 8 : 0));
      packed.insert(packed.end(), {uint8_t(0x81 + cell.Channel), mask});
      if (cell.Note != 0) packed.push_back(cell.Note);
      if (cell.Instrument != 0) packed.push_back(cell.Instrument);
      if (cell.Volume >= 0) packed.push_back(uint8_t(cell.Volume));
      if (cell.Effect != 0) packed.insert(packed.end(), {cell.Effect, cell.Parameter});
    }
    packed.push_back(0);  // row end
  }
  const std::vector<uint8_t> orders = {0, 255};
  const size_t offsets = TITFileHeader::Size + orders.size();
  const size_t firstInstrument = offsets + 4 * (instruments.size() + samples.size() + 1);
  const size_t firstSample = firstInstrument + TITInstrumentHeader::Size * instruments.size();
  const size_t pattern = firstSample + TITSampleHeader::Size * samples.size();
  size_t data = pattern + 8 + packed.size();
  size_t size = data;
  for (const std::vector<int8_t>& frames : samples) size += frames.size();
  std::vector<uint8_t> file(size);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) file[at + size_t(b)] = uint8_t(v >> (8 * b));
  };
  PutCraftedITHead(file, CraftedITHeader(channels), orders, instruments.size(), samples.size());
  size_t at = offsets;
  for (size_t i = 0; i < instruments.size(); ++i, at += 4) put32(at, uint32_t(firstInstrument + TITInstrumentHeader::Size * i));
  for (size_t i = 0; i < samples.size(); ++i, at += 4) put32(at, uint32_t(firstSample + TITSampleHeader::Size * i));
  put32(at, uint32_t(pattern));
  for (size_t i = 0; i < instruments.size(); ++i) {
    const TITInstrumentOptions& options = instruments[i];
    TITInstrumentHeader ins;
    ins.NewNoteAction = options.NewNoteAction;
    ins.DuplicateCheckType = options.DuplicateCheckType;
    ins.DuplicateCheckAction = options.DuplicateCheckAction;
    ins.FadeOut = options.FadeOut;
    ins.GlobalVolume = 128;
    ins.DefaultPanning = uint8_t(options.Panning < 0 ? 128 + 32 : options.Panning);
    ins.PitchPanCenter = 60;
    for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
      ins.KeyboardNotes[k] = uint8_t(k);
      ins.KeyboardSamples[k] = options.Sample;
    }
    for (TITEnvelope* e : {&ins.VolumeEnvelope, &ins.PanningEnvelope, &ins.PitchEnvelope}) {
      e->NodeCount = 2;
      e->Ticks[1] = 100;
    }
    ins.Encode(std::span(file).subspan(firstInstrument + TITInstrumentHeader::Size * i, TITInstrumentHeader::Size));
  }
  for (size_t i = 0; i < samples.size(); ++i) {
    TITSampleHeader smp;
    smp.GlobalVolume = smp.Volume = 64;
    smp.Flags = TITSampleHeader::HasData | TITSampleHeader::Loop;
    smp.Conversion = TITSampleHeader::Signed;
    smp.DefaultPanning = 32;
    smp.Length = smp.LoopEnd = uint32_t(samples[i].size());
    smp.C5Speed = 8363;
    smp.DataOffset = uint32_t(data);
    smp.Encode(std::span(file).subspan(firstSample + TITSampleHeader::Size * i, TITSampleHeader::Size));
    for (const int8_t v : samples[i]) file[data++] = uint8_t(v);
  }
  file[pattern] = uint8_t(packed.size());
  file[pattern + 1] = uint8_t(packed.size() >> 8);
  file[pattern + 2] = Rows;
  std::copy(packed.begin(), packed.end(), file.begin() + std::ptrdiff_t(pattern + 8));
  return file;
}

}  // namespace kavotest
