// MultiTracker MTM modules: sample headers, order list, shared 64-row tracks that patterns name
// per channel, the comment and unsigned sample data.

#include <algorithm>
#include <array>
#include <cstring>

#include "EngineFunctions.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "EngineTrackPlayTables.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

// Reads the header, sample headers and order list in one forward pass, then reaches patterns,
// comment and sample data through offsets computed from the header's counts. A track is unpacked
// anew into each channel that names it, so patterns share no cells afterwards. Sample headers come
// before sample data because their lengths and bit depths decide how much is read. Failures before
// any song field is set just return false; later ones clear the half-built song first.
bool TEngineTrack::LadeMTM(TKavoStream& stream) {
  using EngineFunctions::TrimMaybeNull;
  using EngineFunctions::TrimRight;
  Clear();
  std::array<uint8_t, 66> h{};
  stream.Seek(0);
  if (stream.Read(h.data(), 66) != 66) return false;
  // 32 channels is the most the layout can carry: the panning bytes run from 34 to 65, the end of
  // the header, and a pattern lists 32 track numbers.
  if (std::memcmp(h.data(), "MTM", 3) != 0 || h[26] > 240 || h[33] > 32) return false;
  auto refuse = [&]() {
    Clear();
    return false;
  };
  const int32_t tracks = Get16(&h[24]);
  const int32_t lastPattern = h[26];
  const int32_t commentLength = Get16(&h[28]);
  const int32_t samples = h[30];
  const int32_t channels = h[33];
  TrackLength = LastOrderIndex = 128;
  InstrumentCount = 0;
  SampleCount = samples;
  PatternCount = lastPattern;
  Name = TrimRight(TrimMaybeNull(std::string(reinterpret_cast<const char*>(&h[4]), 20)));
  RestartPosition = 0;
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  InitialSpeed = Speed = 6;
  InitialBPM = BPM = 125;
  InitialBPMFraction = BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  GlobalVolume = InitialGlobalVolume = 256;
  MixingVolume = 48;
  // A header with zero channels still gives a one-channel song; the loop below then sets nothing.
  SetTrackChannels(std::max(channels, 1));
  for (int32_t c = 0; c < channels; ++c) {
    ChannelSettings[size_t(c)].Volume = 64;
    // The low four bits map to the middle of one of 16 steps: 0 gives 8, 7 gives 120, 15 gives
    // 248.
    ChannelSettings[size_t(c)].Panning = uint32_t((h[size_t(34 + c)] & 15) * 16 + 8);
  }
  Stereo = OldEffects = true;

  for (int32_t s = 1; s <= samples; ++s) {
    uint8_t sh[37];
    if (stream.Read(sh, 37) != 37) return refuse();
    if (!Samples[size_t(s)]) Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *Samples[size_t(s)];
    sample.Clear();
    sample.Name = TrimRight(TrimMaybeNull(std::string(reinterpret_cast<const char*>(sh), 22)));
    sample.Volume = uint16_t(std::min(sh[35] * 4, 256));
    sample.GlobalVolume = 64;
    sample.Panning = 128;
    if (Get32(sh + 22) > 4) {
      sample.Length = Get32(sh + 22);
      sample.LoopStart = Get32(sh + 26);
      sample.LoopEnd = std::min(Get32(sh + 30), sample.Length);
      // Loops of 4 units or less are dropped: 100 to 104 goes, 100 to 105 stays. The sum is 64-bit
      // so that a start near the 32-bit limit cannot wrap and pass.
      if (uint64_t(sample.LoopStart) + 4 >= sample.LoopEnd) sample.LoopStart = sample.LoopEnd = 0;
      sample.Loop = sample.LoopStart < sample.LoopEnd && sample.LoopEnd != 0;
      sample.FineTune = MOD2XMFinetune(int8_t(sh[34]) & 15);
      sample.TransposeZuFrequenz();
      sample.Bits = (sh[36] & 1) ? 16 : 8;
    }
  }
  std::array<uint8_t, 128> orders{};
  if (stream.Read(orders.data(), 128) != 128) return refuse();
  PatternOrder.Clear();
  // The last order index is a byte; only the 128 entries the file holds are taken.
  PatternOrder.KopierenVonByte(orders.data(), uint16_t(std::min<int32_t>(h[27] + 1, 128)));

  // 194 is the 66-byte header plus 128 orders, and a track is 64 rows of 3 bytes. With 2 samples
  // and 10 tracks, tracks start at 268 and the pattern table at 2188.
  const int64_t trackAt = 194 + 37 * int64_t(samples);
  const int64_t tableAt = trackAt + 192 * int64_t(tracks);
  for (int32_t p = 0; p <= lastPattern; ++p) {
    uint8_t numbers[64] = {};
    stream.Seek(tableAt + 64 * int64_t(p));
    // The result is not checked: numbers the read does not fill stay 0, which means an empty
    // channel.
    stream.Read(numbers, 64);
    if (p >= TrackSongPatterns) continue;
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, std::max(channels, 1));
    for (int32_t slot = 0; slot < 32; ++slot) {
      // Track numbers count from 1, so 1 is the track at trackAt itself.
      const int32_t n = Get16(&numbers[slot * 2]);
      if (n == 0) continue;
      uint8_t cells[192];
      stream.Seek(trackAt + 192 * int64_t(n - 1));
      if (stream.Read(cells, 192) != 192) return refuse();
      // Tested after the read, so even a slot beyond the channel count must name a complete track.
      if (slot >= channels) continue;
      for (int32_t r = 0; r < 64; ++r) {
        const uint8_t* b = &cells[r * 3];
        TEnginePatternNote cell{};
        cell.Panning = 255;
        cell.Filter = 255;
        // The upper six bits are the note, the lower two the top of the instrument number. Bytes
        // 0x61 0x2C give note 24 + 37 = 61, instrument 16 + 2 = 18 and effect 12.
        if (b[0] > 3) cell.Note = uint8_t((b[0] >> 2) + 37);
        cell.Instrument = uint8_t((b[0] & 3) * 16 + (b[1] >> 4));
        cell.Effect = uint8_t(b[1] & 15);
        cell.EffectParameter = b[2];
        KonvertiereMODEffekt(cell, false);
        pattern.SetzeNote(r, slot, cell);
      }
    }
  }

  const int64_t commentAt = tableAt + 64 * (int64_t(lastPattern) + 1);
  stream.Seek(commentAt);
  if (commentLength != 0) {
    Message.clear();
    std::vector<uint8_t> comment(static_cast<size_t>(commentLength), 0);
    if (stream.Read(comment.data(), commentLength) != commentLength) return refuse();
    // Starting at a non-zero value keeps a line break from preceding text that begins at the first
    // byte.
    uint8_t previous = 1;
    int32_t onLine = 0;
    for (uint8_t byte : comment) {
      if (byte != 0) {
        // A run of zeros, however long, becomes one break when text resumes: "AB", 0, 0, "CD"
        // gives AB and CD on two lines.
        if (previous == 0) {
          Message += '\r';
          onLine = 0;
        }
        Message += char(byte);
        if (++onLine == 39) {
          Message += '\r';
          onLine = 0;
        }
      }
      previous = byte;
    }
  }
  stream.Seek(commentAt + commentLength);
  for (int32_t s = 1; s <= samples; ++s) {
    if (!Samples[size_t(s)] || Samples[size_t(s)]->Length == 0) continue;
    TEngineSample& sample = *Samples[size_t(s)];
    // The doubling is done in 64 bits and capped, since 0x80000000 doubled in 32 bits would become
    // 0.
    if (sample.Bits == 16) sample.LesePCMSample16Bit(stream, uint32_t(std::min<uint64_t>(uint64_t(sample.Length) * 2, 0xFFFFFFFFu)), false, false);
    else sample.LesePCMSample8Bit(stream, sample.Length, false, false);
  }
  MinimalPeriod = 64;
  MaximalPeriod = 32767;
  TrackType = ettMTM;
  SetLoadFileNameToQXT();
  EffectLetterSet = 1;
  FreeEmptyInstrumentsAndSamples();
  AktualisiereDaten();
  return true;
}
