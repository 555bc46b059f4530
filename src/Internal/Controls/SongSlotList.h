#pragma once
// The song side of the sample list and the instrument list (the twins on TCustomSlotListBox): the
// callbacks that read a slot's name and state, and that name, clear and remove a slot through
// Globals::ChangeSong. Each page gives the pieces that differ by kind.

#include <cstdint>
#include <memory>
#include <string>

#include "Internal/Controls/CustomSampleListBox.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

template <typename TSlot>
struct TSongSlotKind {
  // The song's slot Nr (1..255) of this kind.
  std::unique_ptr<TSlot>& (*Slot)(TEngineTrack& Song, int32_t Nr);
  // Whether the slot holds data worth a mark, and whether it counts as empty.
  bool (*HasData)(const TSlot& Slot, const TEngineTrack& Song);
  bool (*IsEmpty)(const TSlot& Slot, const TEngineTrack& Song);
  // Lets go of the slot in the playing song before it is cleared or removed.
  void (*Reset)(TEngineTrack& Song, TSlot* Slot);
  // An S3M song names the sample and the instrument of one number alike: names the other kind.
  void (*NameOther)(TEngineTrack& Song, int32_t Nr, const std::string& Name);
  // Whether Sender is the page's own list, Nr a slot and a song there.
  bool (*Own)(TCustomControl* Sender, int32_t Nr);
  // Fills the page again after a slot was cleared or removed.
  void (*Refresh)();
};

template <typename TSlot>
void WireSongSlotList(TCustomSlotListBox* List, const TSongSlotKind<TSlot>& Kind) {
  // The slot Nr of the current song, or null.
  const auto slotOf = [Kind](int32_t Nr) -> const TSlot* { return Kind.Slot(*Globals::Track, Nr).get(); };
  List->OnGetName = [Kind, slotOf](TCustomControl* Sender, int32_t Nr) -> std::string {
    const TSlot* s = Kind.Own(Sender, Nr) ? slotOf(Nr) : nullptr;
    return s ? s->Name : std::string();
  };
  List->OnSetName = [Kind](TCustomControl* Sender, int32_t Nr, const std::string& Name) {
    if (!Kind.Own(Sender, Nr)) return;
    Globals::ChangeSong([&](TEngineTrack& Song) {
      std::unique_ptr<TSlot>& slot = Kind.Slot(Song, Nr);
      if (!slot) slot = std::make_unique<TSlot>(Nr);
      slot->Name = Name;
      if (Song.TrackType == ettS3M) Kind.NameOther(Song, Nr, Name);
    });
  };
  List->OnHasData = [Kind, slotOf](TCustomControl* Sender, int32_t Nr) {
    const TSlot* s = Kind.Own(Sender, Nr) ? slotOf(Nr) : nullptr;
    return s && Kind.HasData(*s, *Globals::Track);
  };
  List->OnIsEmpty = [Kind, slotOf](TCustomControl* Sender, int32_t Nr) {
    if (!Kind.Own(Sender, Nr)) return false;
    const TSlot* s = slotOf(Nr);
    return !s || Kind.IsEmpty(*s, *Globals::Track);
  };
  List->OnCreate = [Kind, slotOf](TCustomControl* Sender, int32_t Nr) {
    if (!Kind.Own(Sender, Nr)) return false;
    Globals::ChangeSong([&](TEngineTrack& Song) {
      std::unique_ptr<TSlot>& slot = Kind.Slot(Song, Nr);
      if (slot) {
        Kind.Reset(Song, slot.get());
        slot->Clear();
      } else {
        slot = std::make_unique<TSlot>(Nr);
      }
    });
    Kind.Refresh();
    return slotOf(Nr) != nullptr;
  };
  List->OnDestroy = [Kind, slotOf](TCustomControl* Sender, int32_t Nr) {
    if (!Kind.Own(Sender, Nr)) return false;
    Globals::ChangeSong([&](TEngineTrack& Song) {
      std::unique_ptr<TSlot>& slot = Kind.Slot(Song, Nr);
      if (slot) {
        Kind.Reset(Song, slot.get());
        slot.reset();
      }
    });
    // The refresh may give a selected slot a fresh entry again, so the answer is taken first.
    const bool gone = slotOf(Nr) == nullptr;
    Kind.Refresh();
    return gone;
  };
}
