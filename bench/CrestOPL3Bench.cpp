// kavo-test-link: adplug
// Chip samples per second of TCrestOPL3 beside libadplug's OPL3 emulator (CNemuopl), both fed
// the same register program: all 18 channels keyed with moving envelopes, vibrato and tremolo.

#include "Engine/FM/CrestOPL3.h"

#include <adplug/nemuopl.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Times two OPL3 emulators generating 4096-frame stereo blocks from one register program. The
// program is a list of register and value pairs in which bit 8 of the register picks the chip's
// second bank. Its first write turns on OPL3 mode, which waveforms 4 to 7 depend on, and each
// channel's key-on comes after its other registers, so that a note starts fully set up. Operators
// sit in groups of three, 8 apart: local channel 4 has offsets 9 and 12.
std::vector<std::pair<uint16_t, uint8_t>> FullChipProgram() {
  std::vector<std::pair<uint16_t, uint8_t>> program = {{0x105, 0x01}, {0xBD, 0xC0}, {0x104, 0x03}};
  for (int channel = 0; channel < 18; ++channel) {
    const uint16_t bank = channel >= 9 ? 0x100 : 0;
    const int local = channel % 9;
    const uint16_t offset = static_cast<uint16_t>(local % 3 + (local / 3) * 8);
    const uint8_t waveform = static_cast<uint8_t>(channel & 7);
    for (uint16_t op : {offset, static_cast<uint16_t>(offset + 3)}) {
      program.push_back({static_cast<uint16_t>(bank | (0x20 + op)), 0xE1});
      program.push_back({static_cast<uint16_t>(bank | (0x40 + op)), 0x10});
      program.push_back({static_cast<uint16_t>(bank | (0x60 + op)), 0xF2});
      program.push_back({static_cast<uint16_t>(bank | (0x80 + op)), 0x53});
      program.push_back({static_cast<uint16_t>(bank | (0xE0 + op)), waveform});
    }
    program.push_back({static_cast<uint16_t>(bank | (0xC0 + local)), 0x3A});
    program.push_back({static_cast<uint16_t>(bank | (0xA0 + local)), static_cast<uint8_t>(0x40 + 9 * channel)});
    program.push_back({static_cast<uint16_t>(bank | (0xB0 + local)), 0x36});
  }
  return program;
}

constexpr int kFrames = 4096;

// Reset and programming happen once, before timing, so each iteration carries on with the same
// sounding notes.
void BM_CrestOPL3(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  TCrestOPL3 chip;
  chip.DoReset(rate);
  for (const auto& [reg, value] : FullChipProgram()) chip.WriteRegister(reg, value);
  std::vector<int16_t> buffer(2 * kFrames);
  for (auto _ : state) {
    chip.GenerateStream(buffer.data(), kFrames, 0);
    benchmark::DoNotOptimize(buffer.data());
  }
  // An item is one stereo frame, so the item rate compares directly with the sample rate.
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_AdplugNukedOPL3(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  CNemuopl chip(rate);
  chip.init();
  for (const auto& [reg, value] : FullChipProgram()) {
    // This emulator takes the bank separately from an 8-bit register: 0x105 becomes chip 1,
    // register 0x05.
    chip.setchip((reg >> 8) & 1);
    chip.write(reg & 0xFF, value);
  }
  chip.setchip(0);
  std::vector<short> buffer(2 * kFrames);
  for (auto _ : state) {
    chip.update(buffer.data(), kFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

// 49716 Hz is about the OPL3's own sample rate; the other two are common output rates.
BENCHMARK(BM_CrestOPL3)->Arg(49716)->Arg(48000)->Arg(44100);
BENCHMARK(BM_AdplugNukedOPL3)->Arg(49716)->Arg(48000)->Arg(44100);
