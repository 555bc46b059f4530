// The toolkit's control makers: every control lands in the list the maker reads at that moment,
// at its place, wired to the maker's procedure (unless it is only drawn) and handed to its keeper
// in the order made; a click on a made toggle button reaches the procedure with the button as
// sender.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Internal/Toolkit/ControlMaker.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace controlMakerTestUnit {

namespace {

class ControlMakerTest : public kavotest::ToolkitInput {};

TEST_F(ControlMakerTest, MakesIntoTheCurrentListWiredAndKept) {
  auto first = std::make_unique<TCustomControlList>();
  TCustomControlList* current = first.get();
  std::vector<TCustomControl*> kept;
  std::vector<TCustomControl*> changed;
  const CustomControls::TControlMaker make{[&] { return current; },
                                           [&](TCustomControl* Sender) { changed.push_back(Sender); },
                                           [&](TCustomControl* Control) { kept.push_back(Control); }};
  TCustomControl* made[] = {make.Label(3, 4, 0, "Name", 3),
                            make.Box(2, 5, 20, 3, bsThickSunken),
                            make.Toggle(10, 6, 5, true),
                            make.Number(10, 7, 16, -4, 9, 2),
                            make.Button(40, 8, 10, "OK", 4),
                            make.Choice(10, 9, 12, {"Off", "Left", "Right"}),
                            make.Edit(10, 10, 20, 26),
                            make.ListBox(1, 12, 30, 9, {"a", "b"})};
  // A page that builds its controls again gets a fresh list: the maker follows it.
  auto second = std::make_unique<TCustomControlList>();
  current = second.get();
  TCustomToggleButton* button = make.ToggleButton(50, 14, 12, "Sine", 1);

  struct TWant {
    int32_t X, Y, Width, Height;
  };
  const TWant want[] = {{3, 4, 0, 1},  {2, 5, 20, 3},  {10, 6, 5, 1},  {10, 7, 16, 1},
                        {40, 8, 10, 2}, {10, 9, 12, 1}, {10, 10, 20, 1}, {1, 12, 30, 9}};
  ASSERT_EQ(kept.size(), std::size(made) + 1);
  for (size_t i = 0; i < std::size(made); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kept[i], made[i]);
    EXPECT_EQ(made[i]->Owner, first.get());
    EXPECT_EQ(made[i]->X, want[i].X);
    EXPECT_EQ(made[i]->Y, want[i].Y);
    EXPECT_EQ(made[i]->Width, want[i].Width);
    EXPECT_EQ(made[i]->Height, want[i].Height);
    // Drawn-only controls (the label and the box) never change.
    EXPECT_EQ(bool(made[i]->OnChange), i >= 2);
  }
  EXPECT_EQ(kept.back(), button);
  EXPECT_EQ(button->Owner, second.get());
  EXPECT_EQ(first->Count(), int32_t(std::size(made)));
  EXPECT_EQ(second->Count(), 1);

  // The usual fields of each kind.
  EXPECT_EQ(made[0]->Caption, "Name");
  EXPECT_EQ(made[0]->TextColor, 3);
  EXPECT_EQ(made[0]->BackColor, 2);
  EXPECT_EQ(made[1]->BoxStyle, 17);
  EXPECT_EQ(made[1]->BoxColor, 0);
  EXPECT_TRUE(made[2]->Checked);
  EXPECT_EQ(made[2]->OnText, "On");
  EXPECT_EQ(made[3]->Min, -4);
  EXPECT_EQ(made[3]->Max, 9);
  EXPECT_EQ(made[3]->Value, 2);
  EXPECT_EQ(made[4]->CaptionOffset, 4);
  EXPECT_EQ(made[5]->Max, 2);
  EXPECT_EQ(made[5]->Items.size(), 3u);
  EXPECT_EQ(made[6]->MaxLength, 26);
  EXPECT_EQ(made[7]->Items.size(), 2u);
  EXPECT_EQ(button->Group, 1);

  // A click on the toggle button reports it to the maker's procedure.
  const int32_t x = PX(button->X + 2), y = PY(button->Y);
  second->HandleMouse(x, y, 1);
  second->HandleMouse(x, y, -1);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back(), button);
}

}  // namespace

}  // namespace controlMakerTestUnit
