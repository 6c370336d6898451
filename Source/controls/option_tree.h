#pragma once
// Option trees: a dialog's tree view turned into a list of check boxes, radio buttons, group headings and
// editable value items bound to the settings. Nothing reaches the settings before ApplyOptionTree; until
// then the items hold their pending values as their images and texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/controls/tree_view.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv {

class Settings;

using OptionGetter = int32_t (*)(const Settings& settings);
using OptionSetter = void (*)(Settings& settings, int32_t value);

// The tree's images: what an item shows says what it stands for.
inline constexpr int kOptionImageCheckOff = 1;
inline constexpr int kOptionImageCheckOn = 2;
inline constexpr int kOptionImageRadioOff = 3;
inline constexpr int kOptionImageRadioOn = 4;
inline constexpr int kOptionImageSmallRadio = 5;
inline constexpr int kOptionImageTriangle = 6;
inline constexpr int kOptionImageArrows = 7;

// Marks for groups and value items; any other value is the address of an icon handle.
inline constexpr uintptr_t kOptionMarkNone = 0;
inline constexpr uintptr_t kOptionMarkTriangle = 1;
inline constexpr uintptr_t kOptionMarkSmallRadio = 2;
inline constexpr uintptr_t kOptionMarkArrows = 3;

// A check bound to something other than a getter and setter (one bit of a settings word, say).
class OptionItem {
 public:
  virtual ~OptionItem() = default;
  virtual bool IsCheckedAt(int32_t /*index*/) { return IsChecked(); }
  virtual bool IsChecked() = 0;
  virtual void SetCheckedAt(int32_t /*index*/, bool on) { SetChecked(on); }
  virtual void SetChecked(bool on) = 0;
};

inline constexpr size_t kOptionTextCapacity = 260;

// A value shown as text and edited in place.
class OptionValue {
 public:
  virtual ~OptionValue() = default;
  virtual std::u16string RestoreText(int32_t index) = 0;
  virtual std::u16string Text(int32_t index) = 0;
  virtual void StoreText(int32_t index, std::u16string_view text) = 0;
  // True when the object changed the value by itself and wrote the new text into `buffer`
  // (kOptionTextCapacity characters); then no editor opens.
  virtual bool BeginEdit(plat::ui::HWND /*tree*/, int32_t /*index*/, char16_t* /*buffer*/) { return false; }
  // True when the edited text is taken, with the text to show left in `buffer`.
  virtual bool EndEdit(plat::ui::HWND /*tree*/, int32_t /*index*/, char16_t* /*buffer*/) { return true; }
};

// Gives the tree its images (a list it already has stays) and its behaviour; the builders then insert at
// the root.
plat::gdi::HIMAGELIST InitOptionTree(plat::ui::HWND tree);
// Appends the icon, made SM_CXSMICON x SM_CYSMICON (the caller's handle is replaced); its index or -1.
int AddOptionTreeIcon(plat::ui::HWND tree, plat::gdi::HICON* icon);

// Later items go under the group until EndOptionGroup.
plat::controls::HTREEITEM AddOptionGroup(plat::ui::HWND tree, uintptr_t mark, const char16_t* text);
void EndOptionGroup(plat::ui::HWND tree);
plat::controls::HTREEITEM AddOptionRadio(plat::ui::HWND tree, const char16_t* text, int32_t radioValue,
                                         OptionGetter getter, OptionSetter setter);
plat::controls::HTREEITEM AddOptionCheck(plat::ui::HWND tree, const char16_t* text, OptionGetter getter,
                                         OptionSetter setter);
plat::controls::HTREEITEM AddOptionItemCheck(plat::ui::HWND tree, const char16_t* text, OptionItem* object,
                                             bool owned);
// A radio on while IsCheckedAt(radioValue); applied as SetCheckedAt(radioValue, true) when it is the one on.
plat::controls::HTREEITEM AddOptionItemRadio(plat::ui::HWND tree, const char16_t* text, int32_t radioValue,
                                             OptionItem* object, bool owned);
// Checks applied through SetChecked, as the getter-and-setter checks are.
plat::controls::HTREEITEM AddOptionBoundCheck(plat::ui::HWND tree, const char16_t* text, OptionItem* object,
                                              bool owned);
plat::controls::HTREEITEM AddOptionBoundCheckGroup(plat::ui::HWND tree, const char16_t* text, OptionItem* object,
                                                   bool owned);
// Checks whose children are shown only while they are on; later items go under them.
plat::controls::HTREEITEM AddOptionCheckGroup(plat::ui::HWND tree, const char16_t* text, OptionGetter getter,
                                              OptionSetter setter);
plat::controls::HTREEITEM AddOptionItemCheckGroup(plat::ui::HWND tree, const char16_t* text, OptionItem* object,
                                                  int32_t index, bool owned);
plat::controls::HTREEITEM AddOptionValueItem(plat::ui::HWND tree, uintptr_t mark, int32_t index,
                                             OptionValue* object, bool owned);

// The page's WM_NOTIFY (and nothing else); answers for the dialog go through DWL_MSGRESULT. Answers 1.
intptr_t OptionTreeNotify(plat::ui::HWND tree, plat::ui::HWND dialog, plat::ui::UINT message,
                          plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
// 1 when the item's value was handled, 0 when the tree may go on with it.
int ToggleOptionItem(plat::ui::HWND tree, plat::controls::HTREEITEM item, uint32_t hitFlags, bool fromKey);
// Reloads the item and everything below it from the settings.
void RestoreOptionItem(plat::ui::HWND tree, plat::controls::HTREEITEM item);
// An option page's WM_SIZE: the tree keeps its top edge and fills the page's width and the rest of its height.
void FitOptionTreeToPage(plat::ui::HWND page, plat::ui::HWND tree);
void ApplyOptionTree(plat::ui::HWND tree);
void FreeOptionTree(plat::ui::HWND tree);

// Redraws the icon at the given size, replacing the caller's handle; false leaves it as it was.
bool ResizeIcon(plat::gdi::HICON* icon, int width, int height);

}  // namespace orv
