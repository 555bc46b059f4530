// Sub-page 2 of the song variables page: the song's playback compatibility flags, one line per
// flag the player honours, narrowed by a filter; the seven behaviour fields; "Set Defaults". Only
// native songs keep a set of their own, so only for them anything here can be changed.

#include <algorithm>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EnginePlayBehaviour.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageVariables.h"
#include "Pages/PageVariablesParts.h"

namespace PageVariables {

namespace {

// Field i of the family toggles: column and row of its caption and toggle.
struct TVariablesPlayBehaviourFieldPlace {
  // The frames drawn in CreatePageVariablesPlayBehaviour start one column left of ToggleX (18 for
  // 19, 57 for 58), so a toggle column that moves needs its frame moved too.
  int32_t TextX, ToggleX, Y;
};
constexpr std::array<TVariablesPlayBehaviourFieldPlace, PlayBehaviourFieldCount> VariablesPlayBehaviourFieldPlaces{{
    {3, 19, 42}, {3, 19, 43}, {3, 19, 44}, {3, 19, 45}, {42, 58, 42}, {42, 58, 43}, {42, 58, 44}}};

// Changes the song's set under the lock, then shows the result.
template <typename TChange>
void VariablesPlayBehaviourChange(TChange&& Change) {
  // The flag toggle, the family fields and "Set Defaults" all come through here, so
  // ApplyPingPongTurn follows each of them within the same locked step.
  Globals::ChangeSong([&](TEngineTrack& Song) {
    Change(Song.PlayBehaviour);
    Song.ApplyPingPongTurn();
  });
  // Runs once the change is complete, because it compares the new set with the defaults to decide
  // whether "Set Defaults" can be used.
  ReinitPageVariablesPlayBehaviour();
}

}  // namespace

// Asked again by each routine that changes the set, not just when the controls are refilled. The
// list box is not locked for other songs, so for its lines this test is what stops a change.
bool PageVariablesPlayBehaviourIsEditable() { return VariablesSongIsNative(); }

// Lays out the controls only. The flag lines come from RebuildPageVariablesPlayBehaviourList, the
// toggle values and the info line from ReinitPageVariablesPlayBehaviour.
void CreatePageVariablesPlayBehaviour() {
  VariablesCreateOnSubPage(2);
  VariablesMake.Label(29, 13, 0, "Playback Compatibility", 3);
  VariablesMake.Box(10, 14, 68, 3, bsThinSunken);
  VariablesMake.Label(3, 15, 0, "Filter");
  VariablesMake.Box(2, 17, 76, 23, bsThickSunken);
  VariablesMake.Label(36, 40, 0, "Families", 3);
  VariablesMake.Box(18, 41, 22, 6, bsThinSunken);
  VariablesMake.Box(57, 41, 22, 6, bsThinSunken);
  for (int32_t i = 0; i < PlayBehaviourFieldCount; ++i) {
    const TVariablesPlayBehaviourFieldPlace& place = VariablesPlayBehaviourFieldPlaces[size_t(i)];
    VariablesMake.Label(place.TextX, place.Y, 0, GetPlayBehaviourFieldName(i));
  }
  PageVariablesPlayBehaviourFilterEdit = VariablesMake.Edit(11, 15, 66, 64);
  PageVariablesPlayBehaviourListBox = VariablesMake.ListBox(3, 18, 74, 21);
  TCustomListBox& list = *PageVariablesPlayBehaviourListBox;
  list.OnEnter = PageVariablesPlayBehaviourEnterProc;
  // The wrapper drops the bool that the drawing routine returns, as this hook gives nothing back.
  list.OnDrawItem = [](TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                       uint32_t Fg, uint32_t Bg, bool Selected, bool Focused) {
    PageVariablesPlayBehaviourOnListDrawItem(Sender, Index, X, Y, Width, Height, Fg, Bg, Selected, Focused);
  };
  for (int32_t i = 0; i < PlayBehaviourFieldCount; ++i) {
    const TVariablesPlayBehaviourFieldPlace& place = VariablesPlayBehaviourFieldPlaces[size_t(i)];
    std::vector<std::string> captions;
    // Captions are added in value order, so caption v stands for field value v and the toggle's
    // Value can be copied to and from the field without a conversion.
    for (int32_t v = 0; v < GetPlayBehaviourFieldValueCount(i); ++v)
      captions.push_back(GetPlayBehaviourFieldValueName(i, v));
    PageVariablesPlayBehaviourFieldToggles[size_t(i)] =
        VariablesMake.Choice(place.ToggleX, place.Y, 20, std::move(captions));
  }
  PageVariablesPlayBehaviourDefaultsButton = VariablesMake.Button(2, 47, 19, "Set Defaults", 3);
  PageVariablesPlayBehaviourInfoText = VariablesMake.Label(23, 48, 0, "");
}

void RebuildPageVariablesPlayBehaviourList() {
  TCustomListBox& list = *PageVariablesPlayBehaviourListBox;
  const TEnginePlayBehaviourSet implemented = GetPlayBehaviourImplemented();
  const std::string filter = EngineFunctions::LowerCase(PageVariablesPlayBehaviourFilterEdit->Text);
  PageVariablesPlayBehaviourNumbers.clear();
  list.Items.clear();
  for (int32_t bit = 0; bit < PageVariablesPlayBehaviourListed; ++bit) {
    if (!implemented.GetValue(uint32_t(bit))) continue;
    const std::string name = GetPlayBehaviourName(bit);
    if (!filter.empty() && EngineFunctions::LowerCase(name).find(filter) == std::string::npos) continue;
    PageVariablesPlayBehaviourNumbers.push_back(uint32_t(bit));
    list.Items.push_back(name);
  }
  const int32_t count = int32_t(list.Items.size());
  // Keeps the cursor within the narrowed list: index 8 with 5 lines left becomes 4. With no lines
  // it becomes -1 and then 0, an index without a line, which is why drawing and Enter check the
  // range themselves.
  if (list.ItemIndex >= count) list.ItemIndex = count - 1;
  if (list.ItemIndex < 0) list.ItemIndex = 0;
  list.TopIndex = 0;
}

bool PageVariablesPlayBehaviourOnListDrawItem(TCustomControl* ListBox, int32_t Index, int32_t X, int32_t Y,
                                              int32_t Width, int32_t, uint32_t Foreground, uint32_t Background, bool,
                                              bool) {
  if (ListBox != PageVariablesPlayBehaviourListBox || Index < 0 ||
      size_t(Index) >= PageVariablesPlayBehaviourNumbers.size())
    return false;
  const uint32_t bit = PageVariablesPlayBehaviourNumbers[size_t(Index)];
  // The mark is read from the song at drawing time, so a changed flag needs a redraw but no
  // rebuilding of the list. Without a song each line shows as unset.
  const bool set = Globals::Track && Globals::Track->PlayBehaviour.GetValue(bit);
  Globals::DrawTextLen((set ? "[X] " : "[ ] ") + ListBox->Items[size_t(Index)], Width, X, Y, Foreground, Background);
  return true;
}

void ReinitPageVariablesPlayBehaviour() {
  // Can be called before there is a song or before the page is built; the toggles used below exist
  // only after building.
  if (!Globals::Track || !PageVariablesControlList) return;
  const bool editable = PageVariablesPlayBehaviourIsEditable();
  const TEnginePlayBehaviourSet& set = Globals::Track->PlayBehaviour;
  for (int32_t i = 0; i < PlayBehaviourFieldCount; ++i) {
    TCustomMultiToggle* toggle = PageVariablesPlayBehaviourFieldToggles[size_t(i)];
    toggle->Value = GetPlayBehaviourFieldValue(set, i);
    VariablesSetUsable(toggle, editable);
  }
  const TEnginePlayBehaviourSet defaults = GetPlayBehaviourDefault(Globals::Track->TrackType);
  // The defaults depend on the song's type. Flags are compared as a whole, so a difference in a
  // flag the filter hides counts too; the family fields are compared one by one.
  bool differs = set.Flags != defaults.Flags;
  for (int32_t i = 0; i < PlayBehaviourFieldCount; ++i)
    differs = differs || GetPlayBehaviourFieldValue(set, i) != GetPlayBehaviourFieldValue(defaults, i);
  VariablesSetUsable(PageVariablesPlayBehaviourDefaultsButton, editable && differs);
  PageVariablesPlayBehaviourInfoText->Caption = editable
                                                    ? "Space changes a line. Leave them unless you know better"
                                                    : "Derived from the file; only the QXT format keeps these";
  Globals::DoRedraw = true;
}

void PageVariablesPlayBehaviourEnterProc(TCustomControl* Control) {
  if (Control != PageVariablesPlayBehaviourListBox || !PageVariablesPlayBehaviourIsEditable()) return;
  const int32_t line = Control->ItemIndex;
  // The cursor stands at 0 even in an empty list, so the line must be checked before it is used as
  // an index.
  if (line < 0 || size_t(line) >= PageVariablesPlayBehaviourNumbers.size()) return;
  const uint32_t bit = PageVariablesPlayBehaviourNumbers[size_t(line)];
  // Flips the flag: set becomes clear and clear becomes set. The list position is turned into a
  // flag number beforehand, as the two differ once the filter or a flag not implemented leaves
  // gaps.
  VariablesPlayBehaviourChange([bit](TEnginePlayBehaviourSet& Set) { Set.SetValue(bit, !Set.GetValue(bit)); });
}

bool PageVariablesPlayBehaviourProc(TCustomControl* Control) {
  if (Control == PageVariablesPlayBehaviourFilterEdit) {
    RebuildPageVariablesPlayBehaviourList();
    Globals::DoRedraw = true;
    return true;
  }
  // Moving through the list only redraws; the flag itself is changed in
  // PageVariablesPlayBehaviourEnterProc.
  if (Control == PageVariablesPlayBehaviourListBox) {
    Globals::DoRedraw = true;
    return true;
  }
  if (Control == PageVariablesPlayBehaviourDefaultsButton) {
    if (PageVariablesPlayBehaviourIsEditable()) {
      // Taken before the change because the callback is handed only the set, not the song whose
      // type picks the defaults.
      const TEngineTrackType type = Globals::Track->TrackType;
      VariablesPlayBehaviourChange([type](TEnginePlayBehaviourSet& Set) { Set = GetPlayBehaviourDefault(type); });
    }
    Globals::DoRedraw = true;
    return true;
  }
  const auto& toggles = PageVariablesPlayBehaviourFieldToggles;
  // A toggle's place in the array is its field number, so the search gives both whether the
  // control belongs here and which field it changes.
  const auto at = std::find(toggles.begin(), toggles.end(), Control);
  if (at == toggles.end()) return false;
  // For a song that is not editable the control still counts as handled, but the set stays as it
  // is.
  if (PageVariablesPlayBehaviourIsEditable()) {
    const int32_t field = int32_t(at - toggles.begin()), value = Control->Value;
    VariablesPlayBehaviourChange(
        [field, value](TEnginePlayBehaviourSet& Set) { SetPlayBehaviourFieldValue(Set, field, value); });
  }
  Globals::DoRedraw = true;
  return true;
}

}  // namespace PageVariables
