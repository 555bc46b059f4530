/*
 * Creates the controls of a screen and fills in the fields particular to each kind. Each maker
 * goes through Make, which asks List for the target list at that moment, constructs the control
 * into it, places it, wires OnChange and hands it to Keep. Keep therefore sees a control before
 * its caption, items or limits are set. The returned pointer is for further setup; the list the
 * control joined deletes it when it is cleared.
 */
#include "Internal/Toolkit/ControlMaker.h"

#include <utility>

namespace CustomControls {

TCustomText* TControlMaker::Label(int32_t X, int32_t Y, int32_t Width, const std::string& Caption, int32_t Fg,
                                  int32_t Bg) const {
  auto* t = Make<TCustomText>(X, Y, Width, 1);
  t->Caption = Caption;
  t->TextColor = Fg;
  t->BackColor = Bg;
  return t;
}

TCustomBox* TControlMaker::Box(int32_t X, int32_t Y, int32_t Width, int32_t Height, TBoxStyle Style,
                               int32_t Fill) const {
  auto* b = Make<TCustomBox>(X, Y, Width, Height);
  b->BoxStyle = Style;
  b->BoxColor = Fill;
  return b;
}

TCustomToggle* TControlMaker::Toggle(int32_t X, int32_t Y, int32_t Width, bool Checked, const std::string& On,
                                     const std::string& Off) const {
  auto* t = Make<TCustomToggle>(X, Y, Width, 1);
  t->Checked = Checked;
  t->OnText = On;
  t->OffText = Off;
  return t;
}

TCustomThumbbar* TControlMaker::Number(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max,
                                       int32_t Value) const {
  auto* t = Make<TCustomThumbbar>(X, Y, Width, 1);
  t->Min = Min, t->Max = Max, t->Value = Value;
  return t;
}

TCustomButton* TControlMaker::Button(int32_t X, int32_t Y, int32_t Width, const std::string& Caption,
                                     int32_t CaptionOffset) const {
  // Two rows put the caption on the lower one: the frame code draws it at Y + Height / 2, so a
  // button at row 10 has its text on row 11.
  auto* b = Make<TCustomButton>(X, Y, Width, 2);
  b->Caption = Caption;
  b->CaptionOffset = CaptionOffset;
  return b;
}

TCustomToggleButton* TControlMaker::ToggleButton(int32_t X, int32_t Y, int32_t Width, const std::string& Caption,
                                                 int32_t Group, int32_t CaptionOffset) const {
  auto* b = Make<TCustomToggleButton>(X, Y, Width, 2);
  b->Caption = Caption;
  b->Group = Group;
  b->CaptionOffset = CaptionOffset;
  return b;
}

TCustomMultiToggle* TControlMaker::Choice(int32_t X, int32_t Y, int32_t Width, std::vector<std::string> Items) const {
  auto* t = Make<TCustomMultiToggle>(X, Y, Width, 1);
  t->Min = 0;
  // Counted before Items is moved from. Three items give the values 0 to 2; an empty vector gives
  // Max -1, and the toggle then draws a blank caption.
  t->Max = int32_t(Items.size()) - 1;
  t->Items = std::move(Items);
  return t;
}

TCustomEdit* TControlMaker::Edit(int32_t X, int32_t Y, int32_t Width, int32_t MaxLength,
                                 TCustomControlProc OnEnter) const {
  auto* e = Make<TCustomEdit>(X, Y, Width, 1);
  e->MaxLength = MaxLength;
  if (OnEnter) e->OnEnter = std::move(OnEnter);
  return e;
}

TCustomLine* TControlMaker::Line(int32_t X, int32_t Y, int32_t Width, uint8_t LineChar, int32_t Fg, int32_t Bg) const {
  auto* l = Make<TCustomLine>(X, Y, Width, 1);
  l->LineChar = char(LineChar);
  l->TextColor = Fg;
  l->BackColor = Bg;
  return l;
}

TCustomListBox* TControlMaker::ListBox(int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                       std::vector<std::string> Items) const {
  auto* l = Make<TCustomListBox>(X, Y, Width, Height);
  l->Items = std::move(Items);
  return l;
}

TControlMaker MakerFor(TCustomControlList* List, TCustomControlProc OnChange) {
  TControlMaker maker;
  // The pointer is captured as it is, so List has to outlive the maker's last make.
  maker.List = [List] { return List; };
  maker.OnChange = std::move(OnChange);
  return maker;
}

}  // namespace CustomControls
