#pragma once
// The pattern editor's tool dialogs under test: a small song as the program's song, a pattern
// editor on it holding the focus of the toolkit list, and scripted keys through the key-event
// layer that reach the dialog stack while a dialog is open and the editor otherwise, as the
// program routes them. The audio lock watches the cells, the pattern names and the song's
// modified flag: a change to any of them outside the lock fails the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "ToolkitScreen.h"

namespace kavotest {

// The lock watch of the editor tests, widened to what the dialogs change besides cells.
class TPatternDialogSound : public TLockWatchSound {
public:
  void Lock() override {
    if (Depth == 0 && Song && State(*Song) != ReleasedState) ++UnlockedChanges;
    TLockWatchSound::Lock();
  }
  void Unlock() override {
    TLockWatchSound::Unlock();
    if (Depth == 0 && Song) ReleasedState = State(*Song);
  }
  void WatchAll(const TEngineTrack* song) {
    Watch(song);
    ReleasedState = song ? State(*song) : std::string();
  }
  void CheckAll() {
    if (Depth == 0 && Song && State(*Song) != ReleasedState) ++UnlockedChanges;
    CheckUnlockedChanges();
  }

private:
  static std::string State(const TEngineTrack& song) {
    std::string s(1, song.Modified ? 'M' : '-');
    for (const auto& pattern : song.Patterns) s += (pattern ? pattern->Name : std::string("?")) + '\0';
    return s;
  }
  std::string ReleasedState;
};

class PatternDialogHarness : public ToolkitInput {
protected:
  void SetUp() override {
    ToolkitInput::SetUp();
    Dialog::InitDialog();
    SavedTrack = std::move(Globals::Track);
    SavedPosition = Globals::EditorPosition;
    SavedSound = std::move(Globals::Sound);
    auto sound = std::make_unique<TPatternDialogSound>();
    Sound = sound.get();
    Globals::Sound = std::move(sound);
    Globals::EditorPosition = {};
    Globals::FlashText.clear();
    Globals::DoRedraw = false;
    Globals::Track = MakeSong(4, {{0, 64}, {1, 32}, {2, 16}}, {0, 1, 2});
    Editor = new TCustomPatternEditor(&List, Globals::Track.get());
    List.FocusedControl = Editor;
    SetEditorPattern(1);
    Sound->WatchAll(Globals::Track.get());
    // The program's route: an open dialog takes every key, the page's controls get them otherwise.
    CPAL::SetKeyHandler([this](CPAL::PKeySym K) {
      if (Dialog::DialogCount > 0) {
        Dialog::DialogHandleKeyPress(K);
        return true;
      }
      return List.HandleKey(K);
    });
  }
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    Dialog::DoneDialog();
    Sound->CheckAll();
    EXPECT_EQ(Sound->UnlockedChanges, 0) << "the song was changed without the audio lock";
    EXPECT_EQ(Sound->Depth, 0) << "the audio lock was left held";
    List.Clear();
    Editor = nullptr;
    Globals::Sound = std::move(SavedSound);
    Globals::Track = std::move(SavedTrack);
    Globals::EditorPosition = SavedPosition;
    ToolkitInput::TearDown();
  }

  // The editor shows pattern Nr, as the pattern editor page keeps it in step with the program.
  void SetEditorPattern(int32_t Nr) {
    Editor->Pattern = Nr;
    Globals::EditorPosition.Pattern = Nr;
  }
  TEngineTrack& Song() const { return *Globals::Track; }
  // The top dialog's frame title, empty without a dialog.
  static std::string DialogTitle() {
    if (Dialog::DialogCount <= 0) return {};
    const Dialog::TDialog& d = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)];
    return d.DialogBox != nullptr ? d.DialogBox->Caption : std::string();
  }
  // The top dialog drawn alone; its top-left cell is (DX, DY) afterwards.
  void DrawDialog() {
    ASSERT_GT(Dialog::DialogCount, 0);
    DX = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].X;
    DY = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].Y;
    Frame([] { Dialog::DrawDialog(); });
  }

  TCustomPatternEditor* Editor = nullptr;  // owned by List
  TPatternDialogSound* Sound = nullptr;    // owned by Globals::Sound during the test
  int32_t DX = 0, DY = 0;

private:
  std::unique_ptr<TEngineTrack> SavedTrack;
  TEditorPosition SavedPosition;
  std::unique_ptr<TEngineSound> SavedSound;
};

}  // namespace kavotest
