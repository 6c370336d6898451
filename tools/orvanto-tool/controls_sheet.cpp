// The sheet's layout: families are packed into panels the size of the screen, half-width families in two
// columns, whole-width ones across both, and each panel is drawn on the screen on its own and copied into
// the sheet beside the ones before it.
#include "controls_sheet.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace tool::sheet {

namespace ui = plat::ui;
namespace gdi = plat::gdi;

namespace {

constexpr char16_t kPanelClass[] = u"OrvantoControlsSheet";

enum class Span { Half, Whole };

struct Family {
  Span span;
  PlaceFn place;
};

// The families in the order they fill the panels.
constexpr Family kFamilies[] = {
    {Span::Half, PlaceBasic},     {Span::Half, PlaceScrollAndRanges}, {Span::Whole, PlaceEdit},
    {Span::Whole, PlaceListView}, {Span::Whole, PlaceTree},           {Span::Whole, PlaceMenus},
};

int nextId = 1000;

std::vector<ui::HWND> Children(ui::HWND parent) {
  std::vector<ui::HWND> children;
  for (ui::HWND w = ui::GetWindow(parent, ui::GW_CHILD); w != nullptr; w = ui::GetWindow(w, ui::GW_HWNDNEXT)) {
    children.push_back(w);
  }
  return children;
}

// One panel being filled: the tops of its two columns.
class Panel {
 public:
  Panel(ui::HWND window, int width, int height)
      : window_(window),
        width_(width),
        bottom_(height - Gap()),
        tops_{Gap(), Gap()} {}

  bool Empty() const { return tops_[0] == Gap() && tops_[1] == Gap(); }

  // Places `family` where it fits; false (nothing left behind) when this panel has no room for it.
  bool Place(const Family& family) {
    if (family.span == Span::Whole) {
      const int top = std::max(tops_[0], tops_[1]);
      if (top >= bottom_ || !Try(family, {Gap(), top, width_ - Gap(), bottom_}, Empty())) return false;
      tops_[0] = tops_[1] = top + used_ + Gap();
      return true;
    }
    const int half = (width_ - 3 * Gap()) / 2;
    for (int column = 0; column < 2; ++column) {
      const int left = Gap() + column * (half + Gap());
      if (tops_[column] < bottom_ && Try(family, {left, tops_[column], left + half, bottom_}, tops_[column] == Gap())) {
        tops_[column] += used_ + Gap();
        return true;
      }
    }
    return false;
  }

 private:
  static int Gap() { return plat::controls::CurrentLook().padding; }

  // A family too tall for the cell is taken out again, unless the cell is all there is: then it is
  // clipped rather than lost.
  bool Try(const Family& family, const ui::RECT& cell, bool alone) {
    const std::vector<ui::HWND> before = Children(window_);
    const ui::HWND focus = ui::GetFocus();
    used_ = family.place(window_, cell);
    if (alone || cell.top + used_ <= bottom_) return true;
    for (ui::HWND w : Children(window_)) {
      if (std::find(before.begin(), before.end(), w) == before.end()) ui::DestroyWindow(w);
    }
    ui::SetFocus(focus);
    Pump();
    return false;
  }

  ui::HWND window_;
  int width_;
  int bottom_;
  int tops_[2];
  int used_ = 0;
};

void Append(gdi::RgbImage* sheet, const gdi::RgbImage& panel) {
  gdi::RgbImage joined;
  joined.width = sheet->width + panel.width;
  joined.height = panel.height;
  joined.rgb.resize(static_cast<size_t>(joined.width) * joined.height * 3);
  const size_t left = static_cast<size_t>(sheet->width) * 3, right = static_cast<size_t>(panel.width) * 3;
  for (int y = 0; y < joined.height; ++y) {
    uint8_t* row = joined.rgb.data() + y * (left + right);
    if (left > 0) std::memcpy(row, sheet->rgb.data() + y * left, left);
    std::memcpy(row + left, panel.rgb.data() + y * right, right);
  }
  *sheet = std::move(joined);
}

}  // namespace

bool RenderControlsSheet(int width, int height, gdi::RgbImage* image, std::string* error) {
  plat::device::Profile profile = plat::device::CurrentProfile();
  profile.width = width;
  profile.height = height;
  profile.dpi = 96 * std::max(1, width / 240);
  plat::device::ScopedProfile scoped(profile);
  if (!gdi::ConfigureScreen(width, height, 16)) {
    *error = "the screen could not be made";
    return false;
  }
  if (!plat::controls::InitCommonControls()) {
    *error = "the controls could not be registered";
    return false;
  }
  ui::WNDCLASS existing;
  if (!ui::GetClassInfo(nullptr, kPanelClass, &existing)) {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = ui::DefWindowProc;
    wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
    wc.lpszClassName = kPanelClass;
    ui::RegisterClass(&wc);
  }
  *image = {};
  size_t next = 0;
  while (next < std::size(kFamilies)) {
    ui::HWND window = ui::CreateWindowEx(0, kPanelClass, u"", ui::WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                         nullptr, nullptr);
    if (window == nullptr) {
      *error = "the sheet window could not be made";
      return false;
    }
    // Each panel is the screen's active window, as the first one is, so its focused control shows it.
    ui::SetActiveWindow(window);
    Panel panel(window, width, height);
    while (next < std::size(kFamilies) && panel.Place(kFamilies[next])) ++next;
    Pump();
    Append(image, ui::ScreenImage());
    ui::DestroyWindow(window);
    Pump();
  }
  return true;
}

int Dots(int dots) { return dots * plat::controls::CurrentLook().scale; }

Rows::Rows(const ui::RECT& cell) : cell_(cell), top_(cell.top), bottom_(cell.top) {}

ui::RECT Rows::Split(int height, int index, int count) {
  const int gap = plat::controls::CurrentLook().padding;
  const int width = (cell_.right - cell_.left - (count - 1) * gap) / count;
  const int left = cell_.left + index * (width + gap);
  const ui::RECT r{left, top_, left + width, top_ + height};
  bottom_ = std::max(bottom_, top_ + height);
  if (index == count - 1) top_ += height + gap;
  return r;
}

ui::HWND Child(ui::HWND parent, const char16_t* cls, const char16_t* text, uint32_t style, const ui::RECT& r) {
  return ui::CreateWindowEx(0, cls, text, ui::WS_CHILD | ui::WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, parent, reinterpret_cast<void*>(static_cast<uintptr_t>(nextId++)),
                            nullptr, nullptr);
}

void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

}  // namespace tool::sheet
