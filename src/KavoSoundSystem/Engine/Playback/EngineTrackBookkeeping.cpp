// Bookkeeping of the song's derived values: which patterns exist, how long the song is, how many
// patterns, instruments and samples a writer has to store, the splitting of long patterns and the
// clean-up of references to plug-ins that are gone.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

constexpr int32_t StandardPatternRows = 64;
constexpr int32_t CountedSlots = 256;  // the counters look at slots 1..255 only

bool SampleCounts(const TEngineSample* sample) {
  return sample != nullptr && (sample->Length > 0 || !sample->Name.empty() || !sample->FileName.empty());
}

bool PatternExists(const TEnginePattern* pattern) { return pattern != nullptr && pattern->Rows > 0; }

bool PatternBlank(const TEnginePattern* pattern) { return pattern == nullptr || pattern->IstLeer(); }

}  // namespace

namespace {

bool InstrumentCounts(const TEngineTrack& track, const TEngineInstrument* instrument) {
  if (instrument == nullptr) return false;
  for (int32_t note = 1; note <= NoteMapperNotes; ++note) {
    const uint16_t s = instrument->NoteMapper.HoleSample(static_cast<uint8_t>(note));
    if (s >= 1 && s < CountedSlots && SampleCounts(track.Samples[s].get())) return true;
  }
  if (!instrument->Name.empty() || !instrument->FileName.empty()) return true;
  // An FM instrument holds its voice in itself, without a sample: freeing it would silence its
  // notes (AdLib instruments in S3M files mostly have no name).
  if (instrument->OPL3Instrument) return true;
  if (instrument->MIDIChannel >= 1 && instrument->MIDIChannel <= 230) return true;
  if (instrument->MIDIProgram < 128) return true;
  if ((instrument->MIDIBank & 0xC000) == 0) return true;
  // The drum key is a signed byte in the stored formats: 255 is its empty value.
  if (instrument->MIDIDrumKey > 0 && instrument->MIDIDrumKey < 128) return true;
  if (instrument->PitchRangeSemitones < 128) return true;
  if (instrument->PitchRangeCents < 128) return true;
  return track.ModularManager && track.ModularManager->FindPlugin(instrument->Plugin) != nullptr;
}

// The samples that a used instrument's note table reaches, and the sample of an FM instrument's
// slot. Such a sample counts even without data or name: Fast Tracker 2 keeps its header, and a note
// mapped onto it takes its default volume.
std::array<bool, CountedSlots> MappedSamples(const TEngineTrack& track) {
  std::array<bool, CountedSlots> mapped{};
  for (int32_t i = 1; i < CountedSlots; ++i) {
    const TEngineInstrument* instrument = track.Instruments[i].get();
    if (!InstrumentCounts(track, instrument)) continue;
    // An FM instrument's own slot: a song whose cells name samples (an S3M's AdLib instruments)
    // takes the voice's loudness from the sample of that number, however bare.
    if (instrument->OPL3Instrument) mapped[size_t(i)] = true;
    for (int32_t note = 1; note <= NoteMapperNotes; ++note) {
      const uint16_t s = instrument->NoteMapper.HoleSample(static_cast<uint8_t>(note));
      if (s >= 1 && s < CountedSlots) mapped[s] = true;
    }
  }
  return mapped;
}

}  // namespace

TEnginePattern& TEngineTrack::ProvidePattern(int32_t number) {
  std::unique_ptr<TEnginePattern>& slot = Patterns[size_t(number)];
  if (!slot) slot = std::make_unique<TEnginePattern>(number, PluginAutomations.get());
  return *slot;
}

void TEngineTrack::CheckPatterns() {
  TEnginePatternOrderVerwendung used{};
  PatternOrder.HoleVerwendete(used);
  HighestPattern = 0;
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = Patterns[p].get();
    if (used[p]) {
      if (pattern == nullptr) pattern = &ProvidePattern(p);
      if (pattern->Rows == 0) pattern->Vergroessern(StandardPatternRows, pattern->Channels);
      HighestPattern = p;
    } else if (PatternExists(pattern)) {
      if (pattern->IstLeer()) {
        if (pattern->Rows == StandardPatternRows) pattern->Vergroessern(0, pattern->Channels);
      } else {
        HighestPattern = p;
      }
    }
  }
  LastOrderIndex = 0;
  for (int32_t i = 0; i <= 255 && PatternOrder.Entries[i] != PatternOrderEnd; ++i) LastOrderIndex = i;
}

void TEngineTrack::DeleteUnusedEmptyPatterns() {
  TEnginePatternOrderVerwendung used{};
  PatternOrder.HoleVerwendete(used);
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = Patterns[p].get();
    if (pattern && !used[p] && pattern->Rows == StandardPatternRows && pattern->IstLeer())
      pattern->Vergroessern(0, pattern->Channels);
  }
}

void TEngineTrack::DeleteUnusedPatterns() {
  TEnginePatternOrderVerwendung used{};
  PatternOrder.HoleVerwendete(used);
  for (int32_t p = 0; p < TrackSongPatterns; ++p)
    if (Patterns[p] && !used[p]) Patterns[p]->Vergroessern(0, Patterns[p]->Channels);
}

int32_t TEngineTrack::BisPattern() const {
  TEnginePatternOrderVerwendung used{};
  PatternOrder.HoleVerwendete(used);
  for (int32_t p = TrackSongPatterns - 1; p >= 0; --p)
    if (used[p] || !PatternBlank(Patterns[p].get())) return p;
  return -1;
}

int32_t TEngineTrack::UsedChannelCount() const {
  int32_t used = 0;
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const TEnginePattern* pattern = Patterns[p].get();
    if (pattern == nullptr) continue;
    for (int32_t r = 0; r < pattern->Rows; ++r)
      for (int32_t c = std::min(pattern->Channels, TrackChannelsCount) - 1; c >= used; --c)
        if (!IsEmptyPatternNote(pattern->HoleNote(r, c))) {
          used = c + 1;
          break;
        }
  }
  return used;
}

void TEngineTrack::AktualisiereTrackLaenge() {
  TrackLength = 256;
  for (int32_t i = 255; i >= 0; --i)
    if (PatternOrder.Entries[i] != PatternOrderEnd) {
      TrackLength = i + 1;
      break;
    }
  TrackEndPosition = 256;
  for (int32_t i = 0; i <= 255; ++i)
    if (PatternOrder.Entries[i] == PatternOrderEnd) {
      TrackEndPosition = i;
      break;
    }
}

void TEngineTrack::AktualisiereAnzahlVariablen() {
  AktualisiereTrackLaenge();
  PatternCount = BisPattern() + 1;
  InstrumentCount = 0;
  SampleCount = 0;
  const std::array<bool, CountedSlots> mapped = MappedSamples(*this);
  for (int32_t i = 1; i < CountedSlots; ++i) {
    if (InstrumentCounts(*this, Instruments[i].get())) InstrumentCount = i;
    if (SampleCounts(Samples[i].get()) || (Samples[i] && mapped[i])) SampleCount = i;
  }
}

void TEngineTrack::AktualisiereDaten() {
  for (int32_t i = 255; i >= 0; --i)
    if (PatternOrder.Entries[i] != PatternOrderEnd) {
      TrackLength = i + 1;
      break;
    }
  PatternCount = BisPattern() + 1;
  InstrumentCount = 0;
  for (int32_t i = 1; i < CountedSlots; ++i) {
    if (InstrumentCounts(*this, Instruments[i].get())) InstrumentCount = i;
    else Instruments[i].reset();
  }
  SampleCount = 0;
  const std::array<bool, CountedSlots> mapped = MappedSamples(*this);
  for (int32_t i = 1; i < CountedSlots; ++i) {
    if (SampleCounts(Samples[i].get()) || (Samples[i] && mapped[i])) SampleCount = i;
    else Samples[i].reset();
  }
  UpdateType();
  ApplyPingPongTurn();
}

namespace {

// Order positions from `from` on moved one on: each pattern jump to one of them follows it.
void MoveJumpsOn(TEngineTrack& song, int32_t from) {
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = song.Patterns[p].get();
    if (pattern == nullptr) continue;
    for (int32_t r = 0; r < pattern->Rows; ++r)
      for (int32_t c = 0; c < pattern->Channels; ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        if (cell.Effect != eePatternJump || cell.EffectParameter < from || cell.EffectParameter >= 255) continue;
        ++cell.EffectParameter;
        pattern->SetzeNote(r, c, cell);
      }
  }
  if (song.RestartPosition >= from && song.RestartPosition < 255) ++song.RestartPosition;
}

}  // namespace

void TEngineTrack::SplitPattern(int32_t orderIndex, int32_t rowLimit, std::vector<std::pair<int32_t, int32_t>>* Remainders) {
  if (orderIndex < 0 || orderIndex > 255 || rowLimit <= 0) return;
  const uint16_t p = PatternOrder.Entries[orderIndex];
  TEnginePattern* source = p < TrackSongPatterns ? Patterns[p].get() : nullptr;
  if (source != nullptr && source->Rows > rowLimit) {
    const int32_t channels = TrackChannelsCount;
    TEnginePattern* target = nullptr;
    int32_t targetRow = rowLimit;
    for (int32_t row = rowLimit; row < source->Rows; ++row) {
      if (targetRow >= rowLimit) {
        TEnginePatternOrderVerwendung used{};
        PatternOrder.HoleVerwendete(used);
        int32_t free = -1;
        for (int32_t q = 0; q < TrackSongPatterns && free < 0; ++q)
          if (q != p && !used[q] && PatternBlank(Patterns[q].get())) free = q;
        // Without a free pattern, or without an order position to place it at, the rest would
        // be cut off by the caller: it is counted so that the caller can tell the user.
        if (free < 0 || orderIndex + 1 >= 255) {
          ConversionLoss.LostRows += source->Rows - row;
          break;
        }
        target = &ProvidePattern(free);
        target->Clear();
        target->Vergroessern(rowLimit, channels);
        ++orderIndex;
        if (PatternOrder.Entries[254] != PatternOrderEnd) ++ConversionLoss.LostOrderEntries;
        for (int32_t i = 254; i > orderIndex; --i) PatternOrder.Entries[i] = PatternOrder.Entries[i - 1];
        PatternOrder.Entries[orderIndex] = static_cast<uint16_t>(free);
        MoveJumpsOn(*this, orderIndex);
        targetRow = 0;
      }
      for (int32_t c = 0; c < channels; ++c)
        target->SetzeNote(targetRow, c, c < source->Channels ? source->HoleNote(row, c) : EmptyPatternNote);
      ++targetRow;
    }
    if (target != nullptr && targetRow > 0 && targetRow < rowLimit) {
      if (Remainders != nullptr) Remainders->emplace_back(PatternOrder.Entries[orderIndex], targetRow);
      for (int32_t c = 0; c < channels; ++c) {
        TEnginePatternNote cell = target->HoleNote(targetRow - 1, c);
        if (cell.Effect == 0) {
          cell.Effect = eePatternBreak;
          cell.EffectParameter = 0;
          target->SetzeNote(targetRow - 1, c, cell);
          break;
        }
      }
    }
  }
  AktualisiereDaten();
}

bool TEngineTrack::ExistPlugin(const TEnginePlugin* plugin) const {
  return ModularManager && ModularManager->FindPluginClass(plugin) != nullptr;
}

void TEngineTrack::DataChangeUpdate() {
  // Queue events whose operator left the graph (compared by address only: it may be freed).
  PEngineTrackPluginParameterChangeEvent* link = &PluginParameterChangeEventQueue;
  while (*link != nullptr) {
    PEngineTrackPluginParameterChangeEvent event = *link;
    const bool gone = event->Operator != nullptr &&
                      (ModularManager->IndexOf(event->Operator) < 0 || !ExistPlugin(event->Operator->Plugin.get()));
    if (gone) {
      *link = event->Next;
      event->Next = PluginParameterChangeEventFreeList;
      PluginParameterChangeEventFreeList = event;
    } else {
      link = &event->Next;
    }
  }
  // Records are removed from the back, which visits every record once as a restart would.
  if (PluginAutomations)
    for (int32_t i = PluginAutomations->Count() - 1; i >= 0; --i)
      if (!ExistPlugin(PluginAutomations->GetItem(i)->Plugin)) PluginAutomations->DeleteClass(i);
  if (PluginEffects)
    for (int32_t code = 0; code < PluginEffectCodes; ++code)
      for (int32_t i = PluginEffects->Count(code) - 1; i >= 0; --i) {
        const TEnginePluginEffect* effect = PluginEffects->GetItem(code, i);
        // An entry without a plug-in names none that could have gone.
        if (effect->Plugin != nullptr && !ExistPlugin(effect->Plugin)) PluginEffects->RemoveClass(code, effect);
      }
  if (MIDIControllerAutomations)
    for (int32_t i = MIDIControllerAutomations->Count() - 1; i >= 0; --i) {
      const int32_t number = MIDIControllerAutomations->GetItem(i)->PluginNumber;
      if (number >= 0 && ModularManager->FindPlugin(number) == nullptr) MIDIControllerAutomations->DeleteClass(i);
    }
  for (int32_t i = 1; i <= MaxSampleNumber; ++i)
    if (Instruments[i] && Instruments[i]->Plugin >= 0 && ModularManager->FindPlugin(Instruments[i]->Plugin) == nullptr)
      Instruments[i]->Plugin = -1;
}
