#pragma once
// The editor harness with a pattern editor on a small tagged song, and the cell and cursor helpers
// that key, typing and MIDI-in tests share.

#include <cstdint>
#include <memory>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"

namespace kavotest {

class PatternEditorHarness : public EditorHarness {
protected:
  // A new song and an editor on it; the lock watch follows the new song.
  void MakeEditor(int32_t channels, const std::vector<TPatternSpec>& patterns, const std::vector<uint16_t>& orders,
                  TEngineTrackType type = ettQXT) {
    Watch(nullptr);
    Editor.reset();
    Song = MakeSong(channels, patterns, orders, 0, type);
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Watch(Song.get());
  }
  TEnginePatternNote Cell(int32_t row, int32_t channel, int32_t pattern = 0) const {
    return Song->Patterns[static_cast<size_t>(pattern)]->HoleNote(row, channel);
  }
  void Put(int32_t row, int32_t channel, const TEnginePatternNote& cell) {
    Globals::TAudioLockGuard lock;
    Song->Patterns[0]->SetzeNote(row, channel, cell);
  }
  void At(int32_t row, int32_t channel, int32_t column) {
    Editor->Row = row;
    Editor->Channel = channel;
    Editor->Column = column;
  }

  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

}  // namespace kavotest
