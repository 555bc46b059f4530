#pragma once
// The editor harness with a song of the test's own: a small native song in place of the program's,
// typing in insert mode and the current page number, all put back after the test. Page tests build
// their page in SetUp after this one's and free it in TearDown before it.

#include <cstdint>
#include <memory>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Internal/State/GlobalsState.h"

namespace kavotest {

// A key press record as the key layer makes one.
inline CPAL::TKeySym KeyPress(uint32_t Sym, uint32_t Modifiers = 0, uint32_t Unicode = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Modifiers;
  k.Unicode = Unicode;
  return k;
}

class PageSongHarness : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = MakeSong(2, {{0, 4}}, {0});
    SavedInsertMode = CustomControls::EditInsertMode;
    CustomControls::EditInsertMode = true;
    SavedPage = Globals::CurrentPage;
  }
  void TearDown() override {
    Watch(nullptr);
    CustomControls::EditInsertMode = SavedInsertMode;
    Globals::CurrentPage = SavedPage;
    Globals::Track = std::move(SavedTrack);
    EditorHarness::TearDown();
  }

  std::unique_ptr<TEngineTrack> SavedTrack;
  bool SavedInsertMode = true;
  int32_t SavedPage = 0;
};

}  // namespace kavotest
