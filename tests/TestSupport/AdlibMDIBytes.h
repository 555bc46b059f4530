#pragma once
// AdLib MIDI files (MDI) written byte by byte: Standard MIDI Files whose FM instruments and modes
// come in AdLib's sequencer-specific meta events (FF 7F, maker 00 00 3F, a 16-bit type), and the
// small song that the importer's tests and its comparison with the reference player share.

#include <array>
#include <cstdint>

#include "MIDIFileBytes.h"

namespace kavotest {

// One operator: key-scale level, multiplier, feedback, attack, sustain level, sustaining, decay,
// release, total level, tremolo, vibrato, key-scale rate, connection (1 = FM).
using TMDIOperator = std::array<uint8_t, 13>;

inline TMIDITrackBytes& AdlibMeta(TMIDITrackBytes& t, uint32_t delta, uint16_t type, const TMIDIBytes& data) {
  AppendVarLen(t.Data, delta);
  t.Data.insert(t.Data.end(), {0xFF, 0x7F});
  AppendVarLen(t.Data, uint32_t(5 + data.size()));
  t.Data.insert(t.Data.end(), {0x00, 0x00, 0x3F, uint8_t(type >> 8), uint8_t(type)});
  t.Data.insert(t.Data.end(), data.begin(), data.end());
  return t;
}

// An instrument change: the channel, both operators' 13 fields, the two waveforms.
inline TMIDITrackBytes& AdlibInstrument(TMIDITrackBytes& t, uint8_t channel, const TMDIOperator& modulator,
                                        const TMDIOperator& carrier, uint8_t modulatorWave, uint8_t carrierWave) {
  TMIDIBytes data{channel};
  data.insert(data.end(), modulator.begin(), modulator.end());
  data.insert(data.end(), carrier.begin(), carrier.end());
  data.insert(data.end(), {modulatorWave, carrierWave});
  return AdlibMeta(t, 0, 1, data);
}

// Channel 0's sound: FM, modulator level 10, carrier key-scale level 2 and level 4.
constexpr TMDIOperator MDIFMModulator{1, 1, 3, 15, 5, 1, 2, 4, 10, 0, 0, 0, 1};
constexpr TMDIOperator MDIFMCarrier{2, 1, 0, 14, 6, 1, 3, 5, 4, 0, 1, 0, 1};
// Channel 1's sound: additive (both operators sound), modulator level 20, carrier level 0.
constexpr TMDIOperator MDIAdditiveModulator{0, 2, 0, 15, 4, 1, 4, 6, 20, 0, 0, 1, 0};
constexpr TMDIOperator MDIAdditiveCarrier{0, 1, 0, 15, 4, 1, 4, 6, 0, 0, 0, 1, 0};

// 48 ticks per quarter at 400000 us (120 ticks a second), then 250000 us from tick 96.
// Tick 0: pitch-bend range 2, the two instruments; channel 0 key 60 velocity 100, channel 1 key
// 67 velocity 80. Tick 48: channel 0 off (the key of a note-off does not matter), bent up half a
// semitone, key 72 at the same velocity. Tick 96: channel 1 off, the percussive mode on, channel
// 7 (snare) gets the FM sound; bass drum key 36, tom-tom key 48, hi-hat, snare. Tick 120: all four
// drums off. Tick 144: channel pressure 40 on channel 0. Tick 168: channel 0's key 72 with
// velocity 0 (off). The percussive mode off, channel 6 key 60 melodic. Tick 192: its end.
inline TMIDIBytes CraftedMDISong() {
  TMIDITrackBytes t;
  AdlibMeta(t, 0, 3, {2});
  AdlibInstrument(t, 0, MDIFMModulator, MDIFMCarrier, 1, 2);
  AdlibInstrument(t, 1, MDIAdditiveModulator, MDIAdditiveCarrier, 0, 0);
  t.Tempo(0, 400000);
  t.Event(0, {0x90, 60, 100}).Event(0, {0x91, 67, 80});
  t.Event(48, {0x80, 0, 0}).Event(0, {0xE0, 0x00, 0x50}).Event(0, {0x90, 72, 100});
  t.Event(48, {0x81, 0, 0}).Tempo(0, 250000);
  AdlibMeta(t, 0, 2, {1});
  AdlibInstrument(t, 7, MDIFMModulator, MDIFMCarrier, 1, 2);
  t.Event(0, {0x96, 36, 90}).Event(0, {0x98, 48, 70}).Event(0, {0x9A, 42, 60}).Event(0, {0x97, 38, 90});
  t.Event(24, {0x86, 0, 0}).Event(0, {0x88, 0, 0}).Event(0, {0x8A, 0, 0}).Event(0, {0x87, 0, 0});
  t.Event(24, {0xD0, 40});
  t.Event(24, {0x90, 72, 0});
  AdlibMeta(t, 0, 2, {0});
  t.Event(0, {0x96, 60, 100});
  t.Event(24, {0x86, 0, 0}).End();
  return MIDIFileBytes(0, 48, {t});
}

}  // namespace kavotest
