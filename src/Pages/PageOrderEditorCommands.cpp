// The order list page's commands beyond single entries and channel fields: the lock, the stored
// copy of both order lists, panning presets, surround, the unused-pattern report, renumbering the
// patterns in order-list order and queuing an order position.

#include <algorithm>
#include <array>
#include <functional>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Internal/State/Globals.h"
#include "Pages/PageOrderEditor.h"

using CPAL::PKeySym;

namespace PageOrderEditor {

namespace {

// Panning runs from 0 to 256 inclusive, so there are 257 positions and 128 is the exact middle.
// PageOrderEditorSetChannelPanning clamps to the same range.
constexpr int32_t PanLeft = 0, PanMiddle = 128, PanRight = 256;

// A negative channel number becomes 255 before the cast to a byte; without that, -2 would wrap to
// 254 and look like an ordinary number.
std::string ChannelHex(int32_t Channel) { return EngineFunctions::Hex2C(uint8_t(Channel < 0 ? 255 : Channel)); }

// Gives every unmuted listed channel the panning Of (channel, count) answers; then reports.
void PanEveryChannel(const std::function<int32_t(int32_t Channel, int32_t Count)>& Of, const std::string& Message) {
  // The whole loop runs inside one ChangeSong call, so the preset counts as a single song change
  // and not as one per channel.
  Globals::ChangeSong([&](TEngineTrack&) {
    const int32_t count = CurrentChannelCount();
    for (int32_t i = 0; i < count; ++i) {
      const TEngineChannelSettings* s = CurrentChannelSettings(i);
      // Channels without settings and muted ones are passed over, yet Of still receives the plain
      // index and the full count, so a skipped channel never shifts the pattern for the others.
      if (s != nullptr && !s->Mute) PageOrderEditorSetChannelPanning(i, Of(i, count));
    }
  });
  PageOrderEditorFinishPanning(Message);
}

// Not a pure query: when it answers true it has already told the user why. The caller only has to
// return.
bool OrderListRefused() {
  if (!OrderListLocked) return false;
  Globals::ShowFlash(LockedMessage, 1000);
  return true;
}

void PlayOrderNext() {
  if (!Globals::Track) return;
  TEngineTrack& t = *Globals::Track;
  const int32_t order = Globals::EditorPosition.Order;
  {
    // The guard covers all the engine fields written below, so the audio side cannot see a
    // half-set position. Its block ends before the flash message, which needs no lock.
    Globals::TAudioLockGuard lock;
    // With playback stopped, the engine is prepared so that the next start begins at the chosen
    // order. With playback running, only the queue entry is written and the current position is
    // left alone.
    if (!t.Playing) {
      t.CheckPatterns();
      t.ForceReset();
      t.PlayInit();
      // The engine takes the next order position when playback starts.
      t.CurrentPattern = Globals::EditorPosition.Pattern;
      // The position is written after the three calls above, so it overrides whatever they leave
      // in these fields. CurrentOrder is -1 because no order has been entered yet; NextOrder
      // carries the cursor's order.
      t.CurrentRow = 0;
      t.CurrentOrder = -1;
      t.NextRow = 0;
      t.NextOrder = order;
      // Written after PlayInit so that this command only prepares the position and does not itself
      // start playback.
      t.Playing = false;
    } else {
      t.QueuedOrder = order;
    }
    t.PatternPlayMode = false;
  }
  Globals::ShowFlash("Playing order " + EngineFunctions::Hex2C(uint8_t(order)) + " next", 1000);
  Globals::DoRedraw = true;
}

void ToggleLock() {
  OrderListLocked = !OrderListLocked;
  Globals::ShowFlash(OrderListLocked ? "Order list locked" : "Order list unlocked", 1000);
  Globals::DoRedraw = true;
}

void AskRenumbering() {
  // The lock is tested before asking, so nobody confirms a question that is then refused.
  // PageOrderEditorSortPatterns tests it again, because the lock can change before the answer
  // arrives.
  if (OrderListRefused()) return;
  DialogRequests::CreateYesNoDialog("Renumber every pattern after the order list?", PageOrderEditorSortPatternsProc,
                                    false);
}

void RestoreUnlessLocked() {
  // PageOrderEditorRestoreOrder does not look at the lock itself, so the test has to happen here,
  // and any new caller must make it too.
  if (!OrderListRefused()) PageOrderEditorRestoreOrder();
}

// Which modifier groups a command key needs: each is required, refused or left open.
enum class TNeed : uint8_t { No, Yes, Any };
struct TCommandKey {
  uint32_t Sym;
  TNeed Alt, Shift, Ctrl;
  // Alt-R means one thing with the order list focused and another elsewhere.
  enum class TFocus : uint8_t { Any, OrderList, Other } Focus;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they read the
  // current channel when the key is pressed.
  void (*Action)();
};

// For Yes and No the comparison demands an exact match: No with the key held gives false == true,
// so the row fails, while No with the key up gives false == false and passes.
bool Meets(TNeed Need, bool Held) { return Need == TNeed::Any || (Need == TNeed::Yes) == Held; }

using enum TNeed;
using TFocus = TCommandKey::TFocus;
// The Shift rows use these lower-case codes as well; Shift is told apart by the modifier, not by
// the symbol.
constexpr uint32_t KeyL = 'l', KeyM = 'm', KeyR = 'r', KeyS = 's', KeyA = 'a', KeyU = 'u';
constexpr uint32_t KeyF7 = CPAL::ksF1 + 6, KeyF11 = CPAL::ksF1 + 10;

// The first row that fits wins, so rows sharing a key must differ in modifiers or focus. The array
// size must follow the number of rows: a size too large would leave zeroed rows with a null Action
// at the end.
constexpr std::array<TCommandKey, 18> CommandKeys{{
    {CPAL::ksBackspace, Yes, No, No, TFocus::Any, RestoreUnlessLocked},
    {CPAL::ksReturn, Yes, No, No, TFocus::Any, PageOrderEditorStoreOrder},
    {CPAL::ksKeypadEnter, Yes, No, No, TFocus::Any, PageOrderEditorStoreOrder},
    {KeyA, Yes, Yes, No, TFocus::Any, [] { PageOrderEditorPanPattern(true); }},
    {KeyL, Yes, No, No, TFocus::Any,
     [] { PageOrderEditorPanCurrent(PanLeft, "Channel " + ChannelHex(CurrentChannelNr()) + " left"); }},
    {KeyL, Yes, Yes, No, TFocus::Any, [] { PageOrderEditorPanAll(PanLeft, "Every channel left"); }},
    {KeyM, Yes, No, No, TFocus::Any,
     [] { PageOrderEditorPanCurrent(PanMiddle, "Channel " + ChannelHex(CurrentChannelNr()) + " in the middle"); }},
    {KeyM, Yes, Yes, No, TFocus::Any, [] { PageOrderEditorPanAll(PanMiddle, "Every channel in the middle"); }},
    {KeyR, Yes, No, No, TFocus::OrderList, AskRenumbering},
    {KeyR, Yes, No, No, TFocus::Other,
     [] { PageOrderEditorPanCurrent(PanRight, "Channel " + ChannelHex(CurrentChannelNr()) + " right"); }},
    {KeyR, Yes, Yes, No, TFocus::Any, [] { PageOrderEditorPanAll(PanRight, "Every channel right"); }},
    {KeyS, Yes, No, No, TFocus::Any, PageOrderEditorToggleSurround},
    {KeyS, Yes, Yes, No, TFocus::Any, [] { PageOrderEditorPanPattern(false); }},
    {KeyU, Yes, No, No, TFocus::Any, PageOrderEditorShowUnusedPatterns},
    {CPAL::ksRight, Yes, Yes, No, TFocus::Any, [] { PageOrderEditorPanRamp(false); }},
    {CPAL::ksLeft, Yes, Yes, No, TFocus::Any, [] { PageOrderEditorPanRamp(true); }},
    {KeyF7, No, No, Yes, TFocus::Any, PlayOrderNext},
    {KeyF11, Yes, No, No, TFocus::Any, ToggleLock},
}};

}  // namespace

// True means a row matched and its action was called, even if that action then refused because of
// the lock or had nothing to do.
bool PageOrderEditorCommandKey(PKeySym Key) {
  if (Key == nullptr || Key->IsMIDI || !Key->Pressed || Key->Sym == 0) return false;
  const bool alt = Key->Modifiers & CPAL::ModAltMetaMode, shift = Key->Modifiers & CPAL::ModShift,
             ctrl = Key->Modifiers & CPAL::ModCtrl;
  // Before the controls exist this is false, so Alt-R then pans the channel to the right.
  const bool orderListFocused = PageOrderEditorControls && PageOrderEditorOrderListBox &&
                                PageOrderEditorControls->FocusedControl == PageOrderEditorOrderListBox;
  for (const TCommandKey& k : CommandKeys) {
    if (k.Sym != Key->Sym) continue;
    if (!Meets(k.Alt, alt) || !Meets(k.Shift, shift) || !Meets(k.Ctrl, ctrl)) continue;
    // A focus mismatch continues the search instead of ending it, because the other Alt-R row may
    // still fit.
    if (k.Focus == TFocus::OrderList && !orderListFocused) continue;
    if (k.Focus == TFocus::Other && orderListFocused) continue;
    k.Action();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- panning

void PageOrderEditorSetChannelPanning(int32_t Channel, int32_t Panning) {
  TEngineChannelSettings* s = CurrentChannelSettings(Channel);
  if (s == nullptr) return;
  // Out-of-range values are clamped, so 300 becomes 256 and -5 becomes 0. Setting a panning also
  // ends surround on that channel.
  s->Panning = uint32_t(std::clamp(Panning, 0, 256));
  s->Surround = false;
  // The playing voice holds its own copy of both values and is updated along with the settings. It
  // can be null, in which case only the settings change.
  if (TEngineChannel* voice = CurrentPlayChannel(Channel)) {
    voice->Panning = int32_t(s->Panning);
    voice->Surround = false;
  }
}

void PageOrderEditorFinishPanning(const std::string& Message) {
  // The channel fields are refilled from the settings, or they would go on showing the old panning
  // and surround state.
  ReinitPageOrderEditorChannelFields();
  Globals::ShowFlash(Message, 1000);
  Globals::DoRedraw = true;
}

void PageOrderEditorPanCurrent(int32_t Panning, const std::string& Message) {
  Globals::ChangeSong([Panning](TEngineTrack&) { PageOrderEditorSetChannelPanning(CurrentChannelNr(), Panning); });
  PageOrderEditorFinishPanning(Message);
}

void PageOrderEditorPanAll(int32_t Panning, const std::string& Message) {
  PanEveryChannel([Panning](int32_t, int32_t) { return Panning; }, Message);
}

void PageOrderEditorPanPattern(bool Amiga) {
  PanEveryChannel(
      [Amiga](int32_t i, int32_t) {
        if (Amiga) return i % 4 == 1 || i % 4 == 2 ? PanRight : PanLeft;  // left, right, right, left
        return i % 2 == 1 ? PanRight : PanLeft;
      },
      Amiga ? "Amiga stereo over all channels" : "Stereo over all channels");
}

void PageOrderEditorPanRamp(bool RightToLeft) {
  // Muted channels keep their panning but keep their place in the ramp.
  PanEveryChannel(
      [RightToLeft](int32_t i, int32_t Count) {
        // Integer division rounds down, but the last channel still lands exactly on 256: four
        // channels give 0, 85, 170 and 256. With fewer than two channels the divisor would be zero
        // or negative, hence the middle.
        const int32_t p = Count < 2 ? PanMiddle : i * PanRight / (Count - 1);
        return RightToLeft ? PanRight - p : p;
      },
      RightToLeft ? "Panning from right to left" : "Panning from left to right");
}

void PageOrderEditorToggleSurround() {
  const int32_t nr = CurrentChannelNr();
  TEngineChannelSettings* s = CurrentChannelSettings(nr);
  if (s == nullptr) return;
  Globals::ChangeSong([&](TEngineTrack&) {
    s->Surround = !s->Surround;
    // The voice takes over the new setting rather than flipping its own flag, so the two agree
    // afterwards even if they differed before.
    if (TEngineChannel* voice = CurrentPlayChannel(nr)) voice->Surround = s->Surround;
  });
  PageOrderEditorFinishPanning("Channel " + ChannelHex(nr) + (s->Surround ? " surround" : " not surround any more"));
}

// ---------------------------------------------------------------- order tools

void PageOrderEditorStoreOrder() {
  if (Globals::Track) {
    const TEngineTrack& t = *Globals::Track;
    // Both lists are stored whichever mode the page shows. The number of entries copied comes from
    // the destination array, so the store cannot overflow.
    std::copy_n(t.PatternOrder.Entries.begin(), StoredOrder.size(), StoredOrder.begin());
    std::copy_n(t.SecondPatternOrder.Entries.begin(), StoredDrumOrder.size(), StoredDrumOrder.begin());
    HasStoredOrder = true;
  }
  Globals::ShowFlash("Order list stored", 1000);
}

void PageOrderEditorRestoreOrder() {
  // A separate flag is needed because a store full of zeros is also a valid order list.
  if (!HasStoredOrder) {
    Globals::ShowFlash("Nothing stored yet, Alt-Enter stores the order list", 1000);
    return;
  }
  if (!Globals::Track) return;
  Globals::ChangeSong([&](TEngineTrack& t) {
    std::copy(StoredOrder.begin(), StoredOrder.end(), t.PatternOrder.Entries.begin());
    std::copy(StoredDrumOrder.begin(), StoredDrumOrder.end(), t.SecondPatternOrder.Entries.begin());
    // Runs once both lists are in place. The stored copy outlives songs, so it may come from a
    // different song than the one it is put into.
    t.CheckPatterns();
  });
  Globals::ShowFlash("Order list restored", 1000);
  Globals::DoRedraw = true;
}

void PageOrderEditorShowUnusedPatterns() {
  if (!Globals::Track) return;
  const TEngineTrack& t = *Globals::Track;
  // Slot 240 is the editor's scratch pattern, not a song pattern.
  std::array<bool, TrackSongPatterns> used{};
  for (int32_t i = 0; i <= OrderList::LastEntry; ++i) {
    // Entries that name no song pattern are ignored; they would also index past the end of the
    // array.
    const uint16_t e = t.PatternOrder.HolePatternOrderWert(uint16_t(i));
    if (e < TrackSongPatterns) used[e] = true;
  }
  std::string list;
  int32_t count = 0;
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const TEnginePattern* pattern = t.Patterns[size_t(p)].get();
    // Missing patterns, those without rows and empty ones are not worth reporting, so only unused
    // patterns with content are counted.
    if (used[size_t(p)] || pattern == nullptr || pattern->Rows <= 0 || pattern->IstLeer()) continue;
    // Only the first twelve numbers are listed, but counting goes on: with 15 unused patterns the
    // message shows twelve and ends in "and 3 more".
    if (count < 12) list += (count > 0 ? " " : "") + EngineFunctions::Hex2C(uint8_t(p));
    ++count;
  }
  std::string message = "Every pattern which carries something is in the order list";
  if (count > 0) message = "Unused: " + list;
  if (count > 12) message += " and " + std::to_string(count - 12) + " more";
  Globals::ShowFlash(message, 1000);
}

void PageOrderEditorSortPatternsProc(int32_t Value) {
  if (Value == 1) PageOrderEditorSortPatterns();
}

void PageOrderEditorSortPatterns() {
  if (!Globals::Track || OrderListRefused()) return;
  TEngineTrack& t = *Globals::Track;
  // Only the song's patterns 0..239 take part: slot 240 is the editor's scratch pattern, which no
  // song file keeps, and entries 240..253 name no song pattern; both stay where they are.
  constexpr int32_t slots = TrackSongPatterns;
  // New numbers in order of first appearance, then the patterns the list does not name by old number.
  std::array<int32_t, slots> renumber;
  // -1 marks a pattern without a new number, so a repeated entry keeps the number from its first
  // appearance. A list of 5, 2, 5, 0 gives 5 -> 0, 2 -> 1 and 0 -> 2; the loop after it then gives
  // 1 -> 3, 3 -> 4 and 4 -> 5.
  renumber.fill(-1);
  int32_t next = 0;
  for (int32_t i = 0; i <= OrderList::LastEntry; ++i) {
    const int32_t e = t.PatternOrder.HolePatternOrderWert(uint16_t(i));
    if (e < slots && renumber[size_t(e)] < 0) renumber[size_t(e)] = next++;
  }
  for (int32_t p = 0; p < slots; ++p)
    if (renumber[size_t(p)] < 0) renumber[size_t(p)] = next++;
  Globals::ChangeSong([&](TEngineTrack&) {
    std::array<std::unique_ptr<TEnginePattern>, slots> moved;
    // By now renumber is a permutation of all slots, so each target is filled exactly once and no
    // pattern is lost. The detour through a second array is needed because moving in place would
    // overwrite patterns not yet moved.
    for (int32_t p = 0; p < slots; ++p) moved[size_t(renumber[size_t(p)])] = std::move(t.Patterns[size_t(p)]);
    for (int32_t p = 0; p < slots; ++p) {
      t.Patterns[size_t(p)] = std::move(moved[size_t(p)]);
      if (t.Patterns[size_t(p)]) t.Patterns[size_t(p)]->AutomationIndex = p;
    }
    // The plug-in and MIDI controller automations keep one envelope per pattern number: they move
    // with their patterns, or the automation would play under other patterns.
    const auto permute = [&](auto& Envelopes) {
      // A full copy is read while the original is rewritten, for the same reason. Envelopes beyond
      // the song patterns stay untouched.
      auto old = Envelopes;
      for (int32_t p = 0; p < slots; ++p) Envelopes[size_t(renumber[size_t(p)])] = old[size_t(p)];
    };
    if (t.PluginAutomations)
      for (int32_t i = 0; i < t.PluginAutomations->Count(); ++i)
        if (TEnginePluginAutomation* a = t.PluginAutomations->GetItem(i)) permute(a->Envelopes);
    if (t.MIDIControllerAutomations)
      for (int32_t i = 0; i < t.MIDIControllerAutomations->Count(); ++i)
        if (TEngineMIDIControllerAutomation* a = t.MIDIControllerAutomations->GetItem(i)) permute(a->Envelopes);
    // Each entry is translated exactly once, because a second pass would map an already new number
    // again. This loop covers all entries, not only those up to LastEntry that decided the
    // numbering.
    for (int32_t i = 0; i < PatternOrderEntries; ++i) {
      const uint16_t e = t.PatternOrder.HolePatternOrderWert(uint16_t(i));
      if (e < slots) t.PatternOrder.SetzePatternOrderWert(uint16_t(i), uint16_t(renumber[e]));
    }
    int32_t& pattern = Globals::EditorPosition.Pattern;
    // The editor and the playback mark follow their pattern to its new number, so the user keeps
    // looking at the same notes. Values outside the song patterns are left as they are.
    if (pattern >= 0 && pattern < slots) pattern = renumber[size_t(pattern)];
    if (Globals::PlaybackMarkPattern >= 0 && Globals::PlaybackMarkPattern < slots)
      Globals::PlaybackMarkPattern = renumber[size_t(Globals::PlaybackMarkPattern)];
    t.ForceReset();
    t.CheckPatterns();
  });
  // Undo snapshots name patterns by their old numbers.
  if (CurrentCustomPatternEditor) CurrentCustomPatternEditor->ClearUndoHistory();
  Globals::ShowFlash("Patterns renumbered after the order list", 1000);
  Globals::DoRedraw = true;
}

}  // namespace PageOrderEditor
