// An instrument's samples in the song's sample list: counted, sized, removed with the instrument,
// copied into another song with it, and asked whether the instrument holds anything at all.

#include "Engine/Samples/EngineInstrument.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <set>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// Notes 1..120 are the playable ones; the mapper's entries for 121..128 are only stored.
constexpr int PlayableNotes = 120;

// Null both for a number outside 1 to MaxSampleNumber and for a vacant slot, so callers need to
// test only the result.
const TEngineSample* SongSample(const TEngineTrack& song, int number) {
  if (number < 1 || number > MaxSampleNumber) return nullptr;
  return song.Samples[static_cast<size_t>(number)].get();
}

bool MapsSample(const TEngineInstrument& instrument, int sample) {
  for (int note = 1; note <= PlayableNotes; ++note)
    if (instrument.NoteMapper.Samples[note - 1] == sample) return true;
  return false;
}

}  // namespace

int32_t TEngineInstrument::GetCountSamples(const TEngineTrack& song) const {
  // The set counts a sample once however many keys use it: keys on 3, 3 and 5 give 2. An empty
  // sample counts here, while GetSamplesSize passes over it.
  std::set<int> counted;
  for (int note = 1; note <= PlayableNotes; ++note) {
    const int s = NoteMapper.Samples[note - 1];
    if (SongSample(song, s) != nullptr) counted.insert(s);
  }
  return static_cast<int32_t>(counted.size());
}

int32_t TEngineInstrument::GetSamplesSize(const TEngineTrack& song) const {
  std::set<int> counted;
  int64_t size = 0;
  for (int note = 1; note <= PlayableNotes; ++note) {
    const int s = NoteMapper.Samples[note - 1];
    const TEngineSample* sample = SongSample(song, s);
    // The insert fails for a number that is already summed, so each sample adds its bytes once.
    if (sample == nullptr || sample->IstLeer() || !counted.insert(s).second) continue;
    size += sample->DataSize;
  }
  // The sum is kept in 64 bits and capped, so a large total does not turn negative in the result.
  return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
}

// Deletes the samples that no other instrument of the song maps to a playable key; the key map
// keeps its numbers. A sample on several keys is gone after the first, and SongSample then returns
// null for the rest.
void TEngineInstrument::RemoveSamples(TEngineTrack& song) {
  song.InstrumentReset(this);
  for (int note = 1; note <= PlayableNotes; ++note) {
    const int s = NoteMapper.Samples[note - 1];
    if (SongSample(song, s) == nullptr) continue;
    bool usedElsewhere = false;
    for (int i = 1; i <= MaxSampleNumber && !usedElsewhere; ++i) {
      const TEngineInstrument* other = song.Instruments[static_cast<size_t>(i)].get();
      usedElsewhere = other != nullptr && other != this && MapsSample(*other, s);
    }
    if (usedElsewhere) continue;
    // SampleReset takes the sample by pointer and so has to run before the slot frees it.
    song.SampleReset(song.Samples[static_cast<size_t>(s)].get());
    song.Samples[static_cast<size_t>(s)].reset();
  }
}

// Copies fields, envelopes and key map and, on request, the samples into the destination song,
// where they get new numbers. Without samples, or with either song null, the map keeps the
// source's numbers.
void TEngineInstrument::Assign(const TEngineInstrument& source, const TEngineTrack* sourceSong,
                               TEngineTrack* destinationSong, int32_t firstSlot, bool withSamples) {
  if (&source != this) {
#define ENGINE_INSTRUMENT_COPY(type, name, value) name = source.name;
    ENGINE_INSTRUMENT_FIELDS(ENGINE_INSTRUMENT_COPY)
#undef ENGINE_INSTRUMENT_COPY
    for (int kind = 0; kind < 5; ++kind) Envelope(kind).Assign(source.Envelope(kind));
    NoteMapper.Assign(source.NoteMapper);
  }
  if (!withSamples || sourceSong == nullptr || destinationSong == nullptr) return;

  // Holds the destination slot for each source number, 0 while not copied: if sample 3 lands in
  // slot 7, later keys on 3 get 7 without a second copy.
  std::array<uint16_t, MaxSampleNumber + 1> remap{};
  const int from = std::max(firstSlot, 0);
  auto findSlot = [&]() -> int {
    for (int d = from; d <= MaxSampleNumber; ++d) {
      const TEngineSample* slot = destinationSong->Samples[static_cast<size_t>(d)].get();
      if (slot == nullptr || slot->IstLeer()) return d;
    }
    // The first pass has found no null slot in this range, so the pointers can be used unchecked
    // here.
    for (int d = from; d <= MaxSampleNumber; ++d)
      if (destinationSong->Samples[static_cast<size_t>(d)]->Length == 0) return d;
    return 0;
  };
  for (int note = 1; note <= PlayableNotes; ++note) {
    const int s = source.NoteMapper.Samples[note - 1];
    int d = 0;
    // A number that names no sample in the source song maps to 0: taking a slot for it would
    // leave that slot empty, and the next sample copied would land in it as well.
    if (SongSample(*sourceSong, s) != nullptr) {
      if (remap[static_cast<size_t>(s)] != 0) {
        d = remap[static_cast<size_t>(s)];
      } else if ((d = findSlot()) != 0) {
        auto& slot = destinationSong->Samples[static_cast<size_t>(d)];
        if (!slot) slot = std::make_unique<TEngineSample>(d);
        slot->Assign(SongSample(*sourceSong, s));
        remap[static_cast<size_t>(s)] = static_cast<uint16_t>(d);
      }
    }
    // A key gets 0 when no slot was free. Only the 120 playable entries are renumbered.
    NoteMapper.Samples[note - 1] = static_cast<uint16_t>(d);
  }
}

bool TEngineInstrument::IstLeer(const TEngineTrack& song) const {
  using EngineFunctions::TrimNull;
  using EngineFunctions::TrimRight;
  // This search takes in the mapper entries beyond the playable keys as well.
  for (int note = 1; note <= NoteMapperNotes; ++note) {
    const TEngineSample* sample = SongSample(song, NoteMapper.Samples[note - 1]);
    if (sample != nullptr && !sample->IstLeer()) return false;
  }
  if (OPL3Instrument) return false;
  if (!TrimRight(TrimNull(Name)).empty() || !TrimRight(TrimNull(FileName)).empty()) return false;
  // Values from 128 up lie outside the 7-bit MIDI range and stand for fields that are not set; one
  // field in use is enough for the instrument not to be empty.
  return MIDIChannel == 0 && MIDIProgram >= 128 && (MIDIBank & 0xC000) == 0xC000 && MIDIDrumKey >= 128 &&
         PitchRangeSemitones >= 128 && PitchRangeCents >= 128;
}
