#pragma once
// The controls that pages and dialogs are made of, and the list that owns the controls of one
// page or dialog, keeps the keyboard focus and routes keys and mouse events. Every control class
// shares the field layout of TCustomControl and gives the fields it needs its own meaning.
//
// Mouse events carry the pointer in pixels of the text screen and a button code: 1, 2, 3 while
// the left, middle or right button is down, -1, -2, -3 for their release, 0 for a move, 4 and 5
// for one wheel step.

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Internal/State/BoxStyle.h"
#include "System/CPAL.h"

class TCustomControl;
class TCustomControlList;
class TTexture;

using TCustomControlProc = std::function<void(TCustomControl* Sender)>;
using TCustomControlKeyProc = std::function<bool(TCustomControl* Sender, CPAL::PKeySym Key)>;
using TCustomControlDrawItemProc =
    std::function<void(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                       uint32_t Fg, uint32_t Bg, bool Selected, bool Focused)>;

class TCustomControl {
public:
  explicit TCustomControl(TCustomControlList* List);
  virtual ~TCustomControl() = default;
  TCustomControl(const TCustomControl&) = delete;
  TCustomControl& operator=(const TCustomControl&) = delete;

  void CorrectMark();
  virtual void Draw() {}
  virtual bool HandleKey(CPAL::PKeySym Key, bool Forced);
  virtual bool HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button);

  // The owner's focused control is this one.
  bool Focused() const;
  void TakeFocus();
  // The control reacts at all (visible and enabled).
  bool Live() const { return Visible && Enabled; }

  bool Sticky = false;
  bool TabStop = true;
  bool Visible = true;
  bool Checked = false;
  bool Pressed = false;
  bool MouseOver = false;
  bool KeepLeftRight = false, KeepUpDown = false, KeepHomeEnd = false, KeepPageKeys = false, KeepTab = false;
  bool FocusOnHover = false;
  bool WrapAtWidth = false;
  bool Mirrored = false;
  bool Enabled = true;
  bool HexValue = false;
  bool HideValue = false;
  TCustomControlList* Owner = nullptr;
  int32_t Step = 1;
  int32_t DisplayOffset = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  int32_t CaptionOffset = 2;
  int32_t MouseX = -1, MouseY = -1;
  int32_t Value = 0, Min = 0, Max = 0;
  TBoxStyle BoxStyle = bsThinRaised;
  int32_t BoxColor = 0;
  int32_t ScrollX = 0, ScrollY = 0;
  int32_t CursorPos = 0;
  int32_t MaxLength = 0;
  int32_t TextColor = 0, BackColor = 2;
  int32_t Group = -1;
  int32_t TopIndex = 0, ItemIndex = 0;
  int32_t ClickCount = 0;
  int32_t LineCount = 0;
  int32_t ClickX = 0, ClickY = 0;
  int32_t ItemColor = 5;
  int32_t MarkStart = -1, MarkEnd = -1;
  int32_t MarkFirst = -1, MarkLast = -1;
  int32_t TextOffset = 0;
  bool MouseSelecting = false;
  char LineChar = 0;
  std::string Text, MinText, MaxText, MinValueText;
  std::string OnText = "On", OffText = "Off";
  std::string Caption;
  std::bitset<256> AllowedChars;
  std::vector<std::string> Items;
  TCustomControlProc OnChange;
  TCustomControlKeyProc OnKey;
  TCustomControlProc OnEnter;
  TCustomControlDrawItemProc OnDrawItem;
};

class TCustomControlList {
public:
  TCustomControlList() = default;
  ~TCustomControlList();
  TCustomControlList(const TCustomControlList&) = delete;
  TCustomControlList& operator=(const TCustomControlList&) = delete;

  void Clear();
  int32_t Add(TCustomControl* Control);
  void Insert(int32_t Index, TCustomControl* Control);
  void Delete(int32_t Index);
  int32_t Remove(TCustomControl* Control);
  int32_t RemoveClass(TCustomControl* Control);
  int32_t Find(const TCustomControl* Control) const;
  int32_t IndexOf(const TCustomControl* Control) const { return Find(Control); }
  void Exchange(int32_t I, int32_t J);
  TCustomControl* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, TCustomControl* Control);
  TCustomControl** GetItemPointer(int32_t Index);
  void SetCount(int32_t N);
  void SetCapacity(int32_t N);
  TCustomControl* NewClass();
  void ResetMouse();
  void Draw();
  bool HandleKey(CPAL::PKeySym Key);
  bool HandleMouse(int32_t X, int32_t Y, int32_t Button);
  void FindNext();
  void FindPrev();
  void FindUp();
  void FindDown();

  int32_t Count() const { return int32_t(Items.size()); }
  int32_t Capacity() const { return int32_t(Items.capacity()); }

  std::vector<TCustomControl*> Items;  // owned; entries may be null
  bool HasItems = false;
  bool Active = true;
  TCustomControl* FocusedControl = nullptr;
  TCustomControl* MouseCapture = nullptr;
  bool NavLeftRight = true, NavUpDown = true, LinearUpDown = true;

private:
  void Forget(TCustomControl* Control);
  void Sync() { HasItems = !Items.empty(); }
};

class TCustomButton : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
};

class TCustomToggleButton : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
};

class TCustomToggle : public TCustomControl {
public:
  explicit TCustomToggle(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
};

class TCustomMultiToggle : public TCustomControl {
public:
  explicit TCustomMultiToggle(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
  void StepValue(int32_t Delta);
};

class TCustomThumbbar : public TCustomControl {
public:
  explicit TCustomThumbbar(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
  // The number shown beside the bar (empty with HideValue).
  std::string ValueText() const;
};

class TCustomEdit : public TCustomControl {
public:
  explicit TCustomEdit(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
};

class TCustomMemo : public TCustomControl {
public:
  explicit TCustomMemo(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
  void Process(bool Drawing, int32_t Mode, int32_t Column, int32_t Row);
};

class TCustomFixedMemo : public TCustomControl {
public:
  explicit TCustomFixedMemo(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
  void Process();
};

class TCustomListBox : public TCustomControl {
public:
  explicit TCustomListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
};

// The controls that only draw: they take no focus, but still pass keys to OnKey and record the
// pointer.
class TCustomDrawOnly : public TCustomControl {
public:
  explicit TCustomDrawOnly(TCustomControlList* List);
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;
};

class TCustomText : public TCustomDrawOnly {
public:
  using TCustomDrawOnly::TCustomDrawOnly;
  void Draw() override;
};

class TCustomLine : public TCustomDrawOnly {
public:
  using TCustomDrawOnly::TCustomDrawOnly;
  void Draw() override;
};

class TCustomBox : public TCustomDrawOnly {
public:
  using TCustomDrawOnly::TCustomDrawOnly;
  void Draw() override;
};

class TCustomDialogBox : public TCustomDrawOnly {
public:
  using TCustomDrawOnly::TCustomDrawOnly;
  void Draw() override;
  // Lines shown centred under the caption, one row each (the reason a file was refused).
  std::vector<std::string> Detail;
};

class TCustomCanvas : public TCustomDrawOnly {
public:
  using TCustomDrawOnly::TCustomDrawOnly;
  void Draw() override;
  TTexture* Texture = nullptr;  // owned by the owner of the canvas
  struct {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
  } SourceRect;
  bool* NeedToReallocFlag = nullptr;
  bool* NeedToRedrawFlag = nullptr;
  std::function<void()> RedrawProc;
  // How a texture reaches the screen: copies the source rectangle of Texture into the pixel
  // rectangle (X, Y, W, H). The texture module, which lies above this one, fills it in.
  using TBlitProc = void (*)(TTexture* Texture, int32_t SX, int32_t SY, int32_t SW, int32_t SH, int32_t X, int32_t Y,
                             int32_t W, int32_t H);
  static inline TBlitProc BlitTexture = nullptr;
};

namespace CustomControls {

// Typing while a browser page's file or folder list has the focus goes into the page's search
// edit, as if the edit had the focus. The typing lasts while keys go there: once the page's
// controls take a key themselves (a move in a list, a change of focus) or the mouse acts, the
// next typed character starts a new search text instead of adding to the old one.
class TTypeToSearch {
public:
  // The page's controls took Key, or the mouse acted (null): the typing ends.
  void Taken(CPAL::PKeySym Key) {
    if (Key == nullptr || (Key->Pressed && !Key->IsMIDI)) Typing = false;
  }
  // Offers Key to Search; true when Search took it.
  bool Offer(TCustomControl& Search, CPAL::PKeySym Key);

private:
  bool Typing = false;
};

// What a search text typed over a list looks for, as every list of the program searches: the
// trimmed, upper-cased text as a pattern of KavoUtils::MatchPattern, "*" added when the text has no
// wildcard of its own, so that it finds the first name starting with it; empty for an empty text.
std::string SearchPattern(const std::string& Text);
// Whether the trimmed, upper-cased Name matches a SearchPattern.
bool MatchesSearch(const std::string& Name, const std::string& Pattern);

// Typing inserts (true) or overwrites; one mode for every text-entry control.
inline bool EditInsertMode = true;
// The thumb bar whose value entry was opened last.
inline TCustomThumbbar* CurrentThumbBarEdit = nullptr;
// Opens the text-entry dialog of a value entry (set by the dialog stack): caption, starting text,
// width, allowed characters and the procedure that takes the confirmed text.
using TEditOKDialogProc = std::function<void(const std::string& Caption, const std::string& Text, int32_t Width,
                                             const std::bitset<256>& Allowed,
                                             std::function<void(const std::string&)> TextProc)>;
inline TEditOKDialogProc CreateEditOKDialog;

bool MouseIsOn(const TCustomControl* Control, int32_t X, int32_t Y);
TCustomButton* CreateButton(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            const std::string& Caption, TCustomControlProc OnClick, int32_t CaptionOffset);
bool ToggleEditInsertMode();
void DrawEditCursorChar(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg, uint32_t CursorFg,
                        uint32_t CursorBg);
void PopupThumbBarEdit(TCustomThumbbar* Bar, CPAL::PKeySym Key);
void PopupThumbBarEditTextProc(const std::string& Text);
void PopupThumbBarEditProc(int32_t Value);
// Clipboard text as text-entry controls insert it: what the shell's clipboard holds, reduced to
// the characters Allowed admits (all but control characters when Allowed is empty) and to Room
// bytes (no limit when Room < 0). Multiline text keeps its line ends as carriage returns.
std::string ClipboardTextFor(const std::bitset<256>& Allowed, int32_t Room, bool Multiline);

}  // namespace CustomControls
