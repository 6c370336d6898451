#pragma once
// The select bar: a thin bar across the top of a screen with a left and a right item, each an icon, a
// label and a small box with a downward triangle (or a key character); a tap opens the item's popup menu
// below the bar. The object owns its window (class "CeSelectBarClass"); destroying the window deletes the
// object, and deleting the object destroys the window, either way once.
#include <array>
#include <cstdint>
#include <string>

#include "platform/controls/menus.h"
#include "platform/gdi/types.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace orv {

inline constexpr char16_t kSelectBarClass[] = u"CeSelectBarClass";
// WM_NOTIFY to the parent when an item without a menu opens: fill the menu (NMSELECTBAR::menu) and
// answer non-zero, or answer 0 to get WM_COMMAND (the bar's id, the bar) instead.
inline constexpr plat::ui::UINT SBN_FILLMENU = static_cast<plat::ui::UINT>(-4001);

struct NMSELECTBAR {
  plat::ui::NMHDR hdr;
  int32_t item = 0;
  plat::controls::HMENU menu = nullptr;
};

// labelIcon's "use the menu icon".
inline const plat::gdi::HICON kSelectBarMenuIcon = reinterpret_cast<plat::gdi::HICON>(-1);

class CeSelectBar {
 public:
  struct Item {
    plat::gdi::HICON labelIcon = nullptr;
    plat::gdi::HICON menuIcon = nullptr;
    std::u16string label;
    std::u16string menuTitle;
    plat::controls::HMENU menu = nullptr;
    plat::ui::RECT labelRect{};
    plat::ui::RECT menuRect{};
    uint32_t state = 0;  // 1 box pressed, 2 label armed, 4 label framed, 8 the menu's title and icon shown
  };

  CeSelectBar(plat::ui::HWND parent, uint32_t style, int id);
  virtual ~CeSelectBar();
  CeSelectBar(const CeSelectBar&) = delete;
  CeSelectBar& operator=(const CeSelectBar&) = delete;

  // The bar's size when `flag` is set, else (0, 0).
  virtual void GetPreferredSize(plat::gdi::SIZE* size, uint32_t ignored, bool flag);
  // The parent's client width by the bar's height.
  virtual void GetPreferredSize(plat::gdi::SIZE* size);

  // The icons are resized to the bar's; the bar owns them (and the menu) from then on.
  void SetItemMenu(int item, const char16_t* title, plat::controls::HMENU menu, plat::gdi::HICON icon);
  void SetItemLabel(int item, const char16_t* text, plat::gdi::HICON icon);
  void SetItemKey(int index, char16_t character);
  // A tap at the centre of the item's box.
  void ActivateItem(int item);

  plat::ui::HWND Window() const { return window_; }
  const Item& ItemAt(int item) const { return items_[static_cast<size_t>(item & 1)]; }
  int Focus() const { return focus_; }
  plat::gdi::HFONT Font() const { return font_; }

  static plat::ui::LRESULT WindowProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                      plat::ui::LPARAM lParam);

 private:
  void Paint(plat::gdi::HDC dc);
  void PaintBox(plat::gdi::HDC dc, int item, int x);
  void OpenMenu(int item);
  void Repaint(bool now);
  plat::ui::LRESULT Handle(plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);

  std::array<Item, 2> items_;
  plat::gdi::HFONT font_ = nullptr;
  std::array<char16_t, 32> keys_{};
  plat::ui::HWND window_ = nullptr;
  int focus_ = -1;
};

}  // namespace orv
