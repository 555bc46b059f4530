#pragma once
// The one set of control makers the pages and dialogs build their screens with: a maker knows the
// list the controls go into, the procedure their changes call and, for a page that shows its
// controls by section or tab, what it keeps of each new control; each maker places one kind of
// control at a cell position with its usual fields.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"

namespace CustomControls {

// Puts a control at a cell position with its size (a page that lays itself out again on a new
// window size places its controls here).
template <typename T>
T* PlaceControl(T* Control, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  Control->X = X, Control->Y = Y, Control->Width = Width, Control->Height = Height;
  return Control;
}

class TControlMaker {
public:
  // Where the controls go; read at each make, so a maker may outlive one set of controls.
  std::function<TCustomControlList*()> List;
  // Called on every change of a made control (drawn-only ones have none); empty: left unset.
  TCustomControlProc OnChange;
  // Told of each made control (a page's section or tab list); empty: nothing kept.
  std::function<void(TCustomControl*)> Keep;

  // Places a control made elsewhere (a control class of the page's own) as every maker does.
  template <typename T>
  T* Place(T* Control, int32_t X, int32_t Y, int32_t Width, int32_t Height) const {
    PlaceControl(Control, X, Y, Width, Height);
    if (OnChange && dynamic_cast<TCustomDrawOnly*>(Control) == nullptr) Control->OnChange = OnChange;
    if (Keep) Keep(Control);
    return Control;
  }
  template <typename T>
  T* Make(int32_t X, int32_t Y, int32_t Width, int32_t Height) const {
    return Place(new T(List()), X, Y, Width, Height);
  }

  // A line of text; Width 0 lets the caption set it.
  TCustomText* Label(int32_t X, int32_t Y, int32_t Width, const std::string& Caption, int32_t Fg = 0,
                     int32_t Bg = 2) const;
  // A frame box of Style filled with Fill.
  TCustomBox* Box(int32_t X, int32_t Y, int32_t Width, int32_t Height, TBoxStyle Style, int32_t Fill = 0) const;
  // An on/off toggle; On and Off caption the two states.
  TCustomToggle* Toggle(int32_t X, int32_t Y, int32_t Width, bool Checked = false, const std::string& On = "On",
                        const std::string& Off = "Off") const;
  // A number box (thumb bar) from Min to Max showing Value.
  TCustomThumbbar* Number(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max, int32_t Value) const;
  // A button two rows high with its caption CaptionOffset cells in.
  TCustomButton* Button(int32_t X, int32_t Y, int32_t Width, const std::string& Caption,
                        int32_t CaptionOffset = 2) const;
  // A toggle button two rows high; buttons of one Group (from 0) are pressed one at a time.
  TCustomToggleButton* ToggleButton(int32_t X, int32_t Y, int32_t Width, const std::string& Caption,
                                    int32_t Group = -1, int32_t CaptionOffset = 2) const;
  // A choice among Items (values 0 to their count - 1).
  TCustomMultiToggle* Choice(int32_t X, int32_t Y, int32_t Width, std::vector<std::string> Items) const;
  // A one-line text entry of at most MaxLength characters (0: no limit); OnEnter takes Enter.
  TCustomEdit* Edit(int32_t X, int32_t Y, int32_t Width, int32_t MaxLength = 0, TCustomControlProc OnEnter = {}) const;
  // A rule of LineChar across Width cells.
  TCustomLine* Line(int32_t X, int32_t Y, int32_t Width, uint8_t LineChar, int32_t Fg = 0, int32_t Bg = 2) const;
  TCustomListBox* ListBox(int32_t X, int32_t Y, int32_t Width, int32_t Height,
                          std::vector<std::string> Items = {}) const;
};

// A maker of controls in a list that stays (a dialog's), wired to OnChange.
TControlMaker MakerFor(TCustomControlList* List, TCustomControlProc OnChange = {});

}  // namespace CustomControls
