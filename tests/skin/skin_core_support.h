#pragma once
// Skins built in the tests through the element factory, with small generated bitmaps in the UICache,
// and a real window of the window manager whose procedure routes to the skin and logs what it is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/ui_cache.h"
#include "skin_test_support.h"

namespace skincore_test {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
using orv::Skin;
using orv::SkinElement;
using orv::SkinElementDescription;

inline SkinElementDescription Describe(int32_t kind, std::u16string name, std::vector<int32_t> values,
                                       orv::RECT region = {0, 0, -1, -1}) {
  SkinElementDescription d;
  d.kind = kind;
  d.name = std::move(name);
  d.values = std::move(values);
  d.region.SetRect(region);
  return d;
}

// Makes the element through the factory and adds it as the script reader does.
inline SkinElement* Add(Skin& skin, const SkinElementDescription& d) {
  SkinElement* element = orv::SkinElementFactory(&skin, d);
  skin.AddElementToCurrentGroup(element);
  return element;
}

// A BUTTON at (x, y, w, h) whose up and down images are bitmaps `up` and `down` at (0, 0).
inline SkinElement* AddButton(Skin& skin, std::u16string name, int x, int y, int w, int h, int up = 0, int down = 0) {
  return Add(skin,
             Describe(orv::kSkinKindButton, std::move(name), {up, down, x, y, w, h, 0, 0, 0, 0}, {x, y, x + w, y + h}));
}

// A cached bitmap filled by colour(x, y), under `id` and `name`.
template <class F>
void CacheBitmap(int id, int width, int height, F colour, std::u16string_view name = {}) {
  gdi::HBITMAP b = skin_test::MakeDib24(width, height, true, colour);
  orv::UICache::Instance()->AddBitmap(&b, id, name);
}

// A 1-bit mask under `id`: white (transparent) where opaque(x, y) is false.
template <class F>
void CacheMask(int id, int width, int height, F opaque) {
  const int stride = (width + 15) / 16 * 2;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!opaque(x, y)) bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  gdi::HBITMAP mask = gdi::CreateBitmap(width, height, 1, 1, bits.data());
  orv::UICache::Instance()->AddMask(&mask, id, {});
}

// Stylus steps in window coordinates, and what the window's log must hold after them.
enum class Op { Down, Move, Up };
struct Step {
  Op op;
  int x, y;
};
struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> log;
};

inline void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

// A top-level window at the screen's corner whose procedure hands stylus and paint messages to `skin` and
// logs the skin notifications as "<message> <wParam hex> <element name>".
class SkinWindow {
 public:
  SkinWindow(int width, int height) {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"SkinCoreTestWindow";
    ui::RegisterClass(&wc);
    window = ui::CreateWindowEx(0, u"SkinCoreTestWindow", u"", ui::WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                nullptr, nullptr);
    current = this;
  }
  ~SkinWindow() {
    ui::DestroyWindow(window);
    Pump();
    current = nullptr;
  }
  SkinWindow(const SkinWindow&) = delete;
  SkinWindow& operator=(const SkinWindow&) = delete;

  void Tap(ui::StylusAction action, int x, int y) {
    ui::InjectStylus(action, {x, y});
    Pump();
  }

  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps)
      Tap(s.op == Op::Down   ? ui::StylusAction::Down
          : s.op == Op::Move ? ui::StylusAction::Move
                             : ui::StylusAction::Up,
          s.x, s.y);
  }

  // Each scenario from an empty log; no press is left holding the capture.
  void ExpectScenarios(const std::vector<Scenario>& scenarios) {
    for (const Scenario& s : scenarios) {
      SCOPED_TRACE(s.name);
      log.clear();
      Run(s.steps);
      EXPECT_EQ(log, s.log);
      EXPECT_EQ(ui::GetCapture(), nullptr);
    }
  }

  ui::HWND window = nullptr;
  Skin* skin = nullptr;
  std::vector<std::string> log;

 private:
  static std::string Name(ui::UINT message) {
    switch (message) {
      case orv::WMU_SKIN_CLICKED: return "clicked";
      case orv::WMU_SKIN_TOGGLED: return "toggled";
      case orv::WMU_SKIN_PRESSED: return "pressed";
      case orv::WMU_SKIN_VALUECHANGING: return "changing";
      case orv::WMU_SKIN_VALUECHANGED: return "changed";
      case orv::WMU_SKIN_DIALWRAPPED: return "wrapped";
      case orv::WMU_SKIN_LABELCLICKED: return "labelclicked";
      case orv::WMU_PANEL_LBUTTONDOWN: return "panel-down";
      case orv::WMU_PANEL_MOUSEMOVE: return "panel-move";
      case orv::WMU_PANEL_LBUTTONUP: return "panel-up";
      case orv::WMU_PANEL_PREPAINT: return "prepaint";
      case orv::WMU_PANEL_POSTPAINT: return "postpaint";
      case orv::WMU_SKIN_CUSTOM_PAINT: return "custom-paint";
      default: return {};
    }
  }
  static ui::LRESULT Proc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
    SkinWindow* self = current;
    if (self && self->skin && self->skin->HandleWindowMessage(w, m, wp, lp, true)) return 0;
    const std::string name = Name(m);
    if (self && !name.empty()) {
      char word[32];
      const bool isDc =
          m == orv::WMU_PANEL_PREPAINT || m == orv::WMU_PANEL_POSTPAINT || m == orv::WMU_SKIN_CUSTOM_PAINT;
      std::snprintf(word, sizeof word, "%lx", isDc ? 0ul : static_cast<unsigned long>(wp));
      auto* element = reinterpret_cast<SkinElement*>(lp);
      self->log.push_back(name + " " + word + " " + plat::text::Utf16ToUtf8(element ? element->Name() : u""));
      return 0;
    }
    return ui::DefWindowProc(w, m, wp, lp);
  }
  static inline SkinWindow* current = nullptr;
};

// Every element of `skin` painted over its background into a width x height bitmap of the screen's form.
inline gdi::RgbImage PaintSkin(Skin& skin, ui::HWND window, int width, int height) {
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HBITMAP target = orv::CreateCompatibleDib(screen, width, height);
  gdi::ReleaseDC(nullptr, screen);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, target);
  skin.PaintAll(window, dc);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::RgbImage image = skin_test::Pixels(target);
  gdi::DeleteObject(target);
  return image;
}

// Equal as the 16-bit screen keeps colours.
inline void ExpectNear(gdi::COLORREF actual, gdi::COLORREF expected, const std::string& where) {
  EXPECT_NEAR(gdi::GetRValue(actual), gdi::GetRValue(expected), 8) << where;
  EXPECT_NEAR(gdi::GetGValue(actual), gdi::GetGValue(expected), 8) << where;
  EXPECT_NEAR(gdi::GetBValue(actual), gdi::GetBValue(expected), 8) << where;
}

// A test with `skin_` in a SkinWindow of the given size; the elements and the image cache go after each test.
class SkinWindowTest : public ::testing::Test {
 protected:
  SkinWindowTest(int width, int height) : window_(width, height), skin_(window_.window, nullptr) {
    window_.skin = &skin_;
  }
  void TearDown() override {
    window_.skin = nullptr;
    skin_.DeleteElements();
    orv::UICache::Release();
  }

  SkinWindow window_;
  Skin skin_;
};

}  // namespace skincore_test
