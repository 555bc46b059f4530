#pragma once
// AdLib RAW capture export ("RAWADATA"): the song is rendered once from start to end with a mixer
// of its own while every register write the song makes reaches CollectRegisterWrite through the
// chip's write hook; each write is time-stamped in units of a programmable timer clock (1,193,180
// Hz divided by the divisor) and the file is written as (data, register) byte pairs:
//   (n, 0x00) wait n units (n = 0: 256 units)   (1, 0x02) / (2, 0x02) select register bank 0 / 1
//   (0xFF, 0xFF) end of data                     (value, register) any other register write
//
// Decisions where the plain capture would write a broken file:
// - Writes to register 0xFF (either bank) are left out: the chip has no such register, and the
//   write of 0xFF there that the full chip start makes would read as the end marker.
// - The capture clock is the chip's sample counter, but it never runs backwards (a chip reset
//   starts the counter again at 0) and never falls behind the frames the mixer has rendered (the
//   chip is not run while no voice of it has played, so its counter stands still then).
// - The delay from the last write up to the song's end is written before the end marker, so the
//   file lasts as long as the song.
// - A chip sample lasts what it lasts in the mix: the chip runs at the mixer's rate through its
//   resampler, whose step (Ratio / 1024 frames a chip sample) is rounded down, so that it makes
//   49,734 samples a second at 44,100 Hz. Counted at the chip's nominal 49,716 a second, the file
//   ran 0.036 % slower than the song (28 ms over 78 s).

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/FM/CrestOPL3.h"

class TEngineTrackMixer;
class TKavoStream;

// Answers false to stop the export; Percent runs from 0 to 100.
using TEngineExportRAWCallback = bool (*)(void* UserData, uint32_t Percent);

class TEngineExportRAW {
public:
  static constexpr int64_t TimerRate = 1193180;
  static constexpr int32_t MinimalRate = 19;
  static constexpr int32_t MaximalRate = 20000;

  // Rate: delay units per second, clamped to 19..20,000.
  TEngineExportRAW(TEngineTrackMixer* Mixer, int32_t Rate, TEngineExportRAWCallback Callback, void* UserData);

  // The rate the divisor really gives.
  int32_t RealRate() const;
  void PutPair(uint8_t A, uint8_t B);
  void PutDelay(int64_t Count);
  // The chip's write hook during the export.
  void CollectRegisterWrite(uint16_t aRegister, uint8_t aValue);
  // Renders the song once and writes the whole file into Stream; false without a mixer, song,
  // chip or when the stream took fewer bytes than written.
  bool ExportTrack(TKavoStream& Stream);
  // ExportTrack into a file that replaces FileName only when ExportTrack succeeded; after a failure
  // an existing file is left as it was. A stopped export (Cancelled) leaves a file that was there
  // as it was (false) and writes what was rendered until then into a new one. An output that is
  // the file Input (the song's own) is refused.
  bool ExportTrackToFile(const std::string& FileName, const std::string& Input = {});

  TEngineTrackMixer* Mixer;
  TEngineExportRAWCallback Callback;
  void* UserData;
  int32_t Divisor = 1;
  std::vector<uint8_t> Data;  // the pairs written so far
  int64_t LastTime = 0;       // time of the last written delay, in delay units
  int32_t Bank = 0;
  TOPL3WriteRegisterHook SavedHook;
  int32_t CapturedWrites = 0;
  bool ChipUsed = false;
  bool Cancelled = false;  // the callback asked to stop

private:
  // Chip samples since the export started (see the decisions above).
  uint64_t ChipSamples();
  // The chip's resampling step: 1024ths of a mix frame per chip sample.
  uint32_t ChipRatio() const;
  int64_t DelayUnits(uint64_t ChipSampleCount) const;
  // Delay pairs from the last written time up to Time (delay units).
  void PutDelayUntil(int64_t Time);
  uint64_t SampleBase = 0;
  uint64_t LastChipCounter = 0;
};
