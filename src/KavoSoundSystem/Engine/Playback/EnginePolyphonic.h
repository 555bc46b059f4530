#pragma once
// Polyphonic tracks: voice pools for free, many-voice playing (one channel per possible note),
// and the matching note store, rows of 120 cells. The song owns a list of tracks that the
// playback engine walks; nothing in the program adds a track to it so far.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EnginePattern.h"
#include "KavoUtils/KavoClass.h"

constexpr int PolyphonicColumns = 120;
constexpr int PolyphonicVoices = 121;

class TEnginePolyphonicPattern {
public:
  TEnginePolyphonicPattern() { Clear(); }

  void Clear();
  void Vergroessern(uint16_t rows);
  TEnginePatternNote HoleNote(uint16_t row, uint16_t column) const;
  void SetzeNote(uint16_t row, uint16_t column, const TEnginePatternNote& cell);
  void Leeren();
  bool IstLeer() const;
  void Assign(const TEnginePolyphonicPattern* source);

  // Null without rows; cell (r, c) at index r × 120 + c; one spare row behind the last.
  TEnginePatternNote* Cells() const { return Block.get(); }
  uint16_t Rows = 0;

private:
  std::unique_ptr<TEnginePatternNote[]> Block;
};

class TEnginePolyphonicTrack : public TKavoClass {
public:
  TEnginePolyphonicTrack();

  // Cuts every voice.
  void Reset();
  // Puts every voice into the silent state the playback engine expects before play.
  void ForceReset();

  std::string Name;
  std::array<std::unique_ptr<TEngineChannel>, PolyphonicVoices> Voices;
};

// The song's list of polyphonic tracks; clearing it does not free the tracks.
class TEnginePolyphonicTrackList : public TKavoClassList {
public:
  TEnginePolyphonicTrackList() { ClearType = false; }

  TEnginePolyphonicTrack* NewClass();
  TEnginePolyphonicTrack* GetItem(int32_t index) const {
    return static_cast<TEnginePolyphonicTrack*>(TKavoClassList::GetItem(index));
  }
  void SetItem(int32_t index, TEnginePolyphonicTrack* track) { TKavoClassList::SetItem(index, track); }
};
