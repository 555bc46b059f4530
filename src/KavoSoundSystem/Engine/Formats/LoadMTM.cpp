// MultiTracker MTM modules: sample headers, order list, shared 64-row tracks that patterns name
// per channel, the comment and unsigned sample data.

#include <algorithm>
#include <array>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/MTMRecords.h"

using namespace EngineSampleFile;
using namespace MTMRecords;

// Loads a MultiTracker module by position: the header and sample headers are read in sequence,
// then the order list, while the places of the tracks, pattern table and comment are computed from
// the header's counts. Patterns are built by following each table entry to its shared track and
// converting the cells. Sample data comes last, because each sample's length and bit depth must
// already be known from its header. The track is cleared before the signature test, so even a
// stream that is not an MTM leaves it empty.
bool TEngineTrack::LadeMTM(TKavoStream& stream) {
  using EngineFunctions::TrimMaybeNull;
  using EngineFunctions::TrimRight;
  Clear();
  std::array<uint8_t, TMTMFileHeader::Size> headerBytes{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, headerBytes) || !TMTMFileHeader::Test(headerBytes)) return false;
  const TMTMFileHeader h = TMTMFileHeader::Decode(headerBytes);
  // Failures past the header come through here, so a half-filled track is not left behind.
  auto refuse = [&]() {
    Clear();
    return false;
  };
  const int32_t tracks = h.Tracks;
  const int32_t lastPattern = h.LastPattern;
  const int32_t commentLength = h.CommentLength;
  const int32_t samples = h.Samples;
  const int32_t channels = h.Channels;
  TrackLength = LastOrderIndex = 128;
  InstrumentCount = 0;
  SampleCount = samples;
  // Interim value only: the line before the final return sets the real count.
  PatternCount = lastPattern;
  Name = TrimRight(TrimMaybeNull(h.Title));
  RestartPosition = 0;
  SetLoadTempo(6, 125, 0);
  GlobalVolume = InitialGlobalVolume = 256;
  MixingVolume = 48;
  SetTrackChannels(std::max(channels, 1));
  for (int32_t c = 0; c < channels; ++c) {
    ChannelSettings[size_t(c)].Volume = 64;
    // The low four bits select one of 16 positions, each placed mid-step: 0 gives 8, 7 gives 120,
    // 15 gives 248.
    ChannelSettings[size_t(c)].Panning = uint32_t((h.Panning[size_t(c)] & 15) * 16 + 8);
  }
  Stereo = OldEffects = true;

  for (int32_t s = 1; s <= samples; ++s) {
    std::array<uint8_t, TMTMSampleHeader::Size> sampleBytes{};
    if (!ReadKavoRecord(stream, sampleBytes)) return refuse();
    const TMTMSampleHeader sh = TMTMSampleHeader::Decode(sampleBytes);
    if (!Samples[size_t(s)]) Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *Samples[size_t(s)];
    sample.Clear();
    sample.Name = TrimRight(TrimMaybeNull(sh.Name));
    // Stored 64 becomes the full 256; larger bytes are capped, so 100 gives 256 rather than 400.
    sample.Volume = uint16_t(std::min(sh.Volume * 4, 256));
    sample.GlobalVolume = 64;
    sample.Panning = 128;
    if (sh.Length > 4) {
      sample.Length = sh.Length;
      sample.LoopStart = sh.LoopStart;
      sample.LoopEnd = std::min(sh.LoopEnd, sample.Length);
      // A loop of four units or fewer is dropped: 10 to 14 goes, 10 to 15 stays. The sum is
      // 64-bit, so a huge start cannot wrap round and pass as a valid loop.
      if (uint64_t(sample.LoopStart) + 4 >= sample.LoopEnd) sample.LoopStart = sample.LoopEnd = 0;
      sample.Loop = sample.LoopStart < sample.LoopEnd && sample.LoopEnd != 0;
      sample.FineTune = MOD2XMFinetune(int8_t(sh.FineTune) & 15);
      sample.TransposeZuFrequenz();
      sample.Bits = (sh.Attribute & 1) ? 16 : 8;
    }
  }
  std::array<uint8_t, 128> orders{};
  if (stream.Read(orders.data(), 128) != 128) return refuse();
  PatternOrder.Clear();
  // The last order index is a byte; only the 128 entries the file holds are taken.
  PatternOrder.KopierenVonByte(orders.data(), uint16_t(std::min<int32_t>(h.LastOrder + 1, 128)));

  // All 128 order bytes count towards the offset, however few the song uses.
  const int64_t trackAt = int64_t(TMTMFileHeader::Size + TMTMSampleHeader::Size * size_t(samples) + orders.size());
  const int64_t tableAt = trackAt + int64_t(TMTMTrackCell::TrackSize) * tracks;
  for (int32_t p = 0; p <= lastPattern; ++p) {
    // A short table leaves the missing track numbers 0 (no track).
    std::array<uint8_t, 2 * TMTMFileHeader::MaxChannels> numberBytes{};
    // A seek is needed for each pattern, since reading its tracks moves the stream away from the
    // table.
    stream.Seek(tableAt + int64_t(numberBytes.size()) * p);
    stream.Read(numberBytes.data(), int32_t(numberBytes.size()));
    const TKavoRecordReader numbers(numberBytes);
    if (p >= TrackSongPatterns) continue;
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, std::max(channels, 1));
    for (int32_t slot = 0; slot < 32; ++slot) {
      const int32_t n = numbers.U16At(size_t(slot) * 2);
      // Track numbers start at 1 and track 0 has no stored data, hence the n - 1 in the seek
      // below.
      if (n == 0) continue;
      std::array<uint8_t, TMTMTrackCell::TrackSize> trackBytes{};
      stream.Seek(trackAt + int64_t(trackBytes.size()) * (n - 1));
      if (!ReadKavoRecord(stream, trackBytes)) return refuse();
      // Tested after the read, so a missing track refuses the file even when its slot lies beyond
      // the channels in use.
      if (slot >= channels) continue;
      TKavoRecordReader track(trackBytes);
      for (int32_t r = 0; r < 64; ++r) {
        const TMTMTrackCell stored = TMTMTrackCell::Decode(track);
        TEnginePatternNote cell{};
        cell.Panning = NoCellPanning;
        cell.Filter = NoCellFilter;
        // Zero means no note and must stay unshifted, or empty cells would sound as note 37;
        // stored 1 becomes 38.
        if (stored.Note != 0) cell.Note = uint8_t(stored.Note + 37);
        cell.Instrument = stored.Instrument;
        cell.Effect = stored.Effect;
        cell.EffectParameter = stored.Parameter;
        KonvertiereMODEffekt(cell, false);
        pattern.SetzeNote(r, slot, cell);
      }
    }
  }

  // Every pattern row counts here, 64 bytes each, including rows past TrackSongPatterns that the
  // loop skipped.
  const int64_t commentAt = tableAt + 64 * (int64_t(lastPattern) + 1);
  stream.Seek(commentAt);
  if (commentLength != 0) {
    Message.clear();
    std::vector<uint8_t> comment(static_cast<size_t>(commentLength), 0);
    if (stream.Read(comment.data(), commentLength) != commentLength) return refuse();
    // Zero bytes separate lines, and a run of them makes one break, added only when more text
    // follows: "AB", three zeros, "CD" gives "AB\rCD". Starting at 1 keeps a break from appearing
    // before text that begins at the first byte.
    uint8_t previous = 1;
    int32_t onLine = 0;
    for (uint8_t byte : comment) {
      if (byte != 0) {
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
  // Sample data has no offsets of its own: each read starts where the previous one ended, so the
  // slots must be visited in header order.
  for (int32_t s = 1; s <= samples; ++s) {
    if (!Samples[size_t(s)] || Samples[size_t(s)]->Length == 0) continue;
    TEngineSample& sample = *Samples[size_t(s)];
    if (sample.Bits == 16) sample.LesePCMSample16Bit(stream, uint32_t(std::min<uint64_t>(uint64_t(sample.Length) * 2, 0xFFFFFFFFu)), false, false);
    else sample.LesePCMSample8Bit(stream, sample.Length, false, false);
  }
  MinimalPeriod = 64;
  MaximalPeriod = 32767;
  TrackType = ettMTM;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsS3MIT;
  FreeEmptyInstrumentsAndSamples();
  AktualisiereDaten();
  // The count of patterns the file holds, not of those its orders name: the load turns an order
  // naming a pattern past it into a skip, so the song ends there as the players of the format end it.
  // The header names the last pattern; the file holds the patterns up to it.
  PatternCount = std::min(lastPattern + 1, TrackSongPatterns);
  return true;
}
