// The skinned popup menu over real windows, driven by injected stylus and keys: what each input
// chooses, how items are laid out (left out, justified in rows, shrunk to fit), the system menu while the
// disable event exists, and the colour conversions of its highlight.
#include "controls/uber_popup_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../core/data_folder_fixture.h"
#include "controls/list/uber_list.h"
#include "foundation/shell.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv::testing::controls_uber_popup_menu_test {
namespace {

using namespace plat::ui;
namespace gdi = plat::gdi;
namespace menus = plat::controls;

constexpr gdi::COLORREF kHighlight = gdi::RGB(0, 0, 255);

struct Logged {
  UINT message;
  WPARAM wParam;
  friend bool operator==(const Logged&, const Logged&) = default;
};
std::vector<Logged> g_owner;
std::function<void(HWND, menus::HMENU)> g_onShown;
std::function<void(const NMHDR*)> g_onNotify;
int g_levels = 0;

LRESULT OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_LBUTTONDOWN || m == WM_COMMAND || m == WM_CANCELMODE) g_owner.push_back({m, wp});
  if (m == WM_NOTIFY && g_onNotify) g_onNotify(reinterpret_cast<const NMHDR*>(lp));
  return DefWindowProc(w, m, wp, lp);
}

void OnShown(HWND window, menus::HMENU menu, void*) {
  ++g_levels;
  if (g_onShown) g_onShown(window, menu);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void Keys(std::initializer_list<UINT> keys) {
  for (UINT k : keys) {
    InjectKey(k, true);
    InjectKey(k, false);
  }
}

void Tap(POINT p) {
  InjectStylus(StylusAction::Down, p);
  InjectStylus(StylusAction::Up, p);
}

// Whether a menu window of this process is still there (other test processes have menus of their own).
bool MenuWindowLeft() {
  for (HWND w = GetWindow(GetActiveWindow(), GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) {
    char16_t name[64] = {};
    if (GetClassName(w, name, 64) > 0 && std::u16string(name) == kUberPopupMenuClass) return true;
  }
  return false;
}

RECT WindowRectOf(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r;
}

class UberPopup : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    gdi::ConfigureScreen(240, 320, 16);
    WNDCLASS wc;
    wc.lpfnWndProc = OwnerProc;
    wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
    wc.lpszClassName = u"UberPopupTestOwner";
    RegisterClass(&wc);
    owner_ = CreateWindowEx(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(owner_);
    SetFocus(owner_);
    Pump();
    plat::shell::WriteMenuRegistryDefaults();
    SetUberPopupMenuShownHook(&OnShown, nullptr);
    params_.size = sizeof params_;
    params_.marginLeft = 8;
    params_.marginTop = 4;
    params_.marginRight = 8;
    params_.marginBottom = 4;
    params_.backColour = gdi::RGB(255, 255, 255);
    params_.frameColour = params_.separatorColour = gdi::RGB(0, 0, 0);
    params_.highlightBackColour = kHighlight;
    params_.highlightTextColour = gdi::RGB(255, 255, 255);
    params_.greyColour = gdi::RGB(128, 128, 128);
    params_.maxWidth = 240;
    g_owner.clear();
    g_levels = 0;
  }
  void TearDown() override {
    SetUberPopupMenuShownHook(nullptr, nullptr);
    g_onShown = nullptr;
    g_onNotify = nullptr;
    for (menus::HMENU m : menus_) menus::DestroyMenu(m);
    DestroyWindow(owner_);
    Pump();
    DataFolderTest::TearDown();
  }

  // Items by text; "-" a separator, "~text" greyed, ">text" a submenu of Alpha (10) and Beta (11). Ids
  // count from 1 in order.
  menus::HMENU Menu(const std::vector<std::u16string>& items) {
    menus::HMENU menu = menus::CreatePopupMenu();
    uint32_t id = 1;
    for (const std::u16string& text : items) {
      if (text == u"-") {
        menus::AppendMenu(menu, menus::MF_SEPARATOR, 0, nullptr);
      } else if (text[0] == u'~') {
        menus::AppendMenu(menu, menus::MF_GRAYED, id++, text.substr(1).c_str());
      } else if (text[0] == u'>') {
        menus::HMENU sub = menus::CreatePopupMenu();
        menus::AppendMenu(sub, 0, 10, u"Alpha");
        menus::AppendMenu(sub, 0, 11, u"Beta");
        menus::AppendMenu(menu, menus::MF_POPUP, reinterpret_cast<uintptr_t>(sub), text.substr(1).c_str());
        ++id;
      } else {
        menus::AppendMenu(menu, 0, id++, text.c_str());
      }
    }
    menus_.push_back(menu);
    return menu;
  }
  uintptr_t Track(menus::HMENU menu, uint32_t flags = menus::TPM_RETURNCMD) {
    return TrackUberPopupMenu(menu, flags, 20, 20, owner_, &params_);
  }
  // The popup's font as the menu makes it, and its item height.
  int TextHeight() {
    gdi::HDC dc = gdi::CreateScreenDC();
    gdi::HFONT font = CreatePopupMenuFont(kPopupFontFindOut);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
    gdi::TEXTMETRIC tm;
    gdi::GetTextMetrics(dc, &tm);
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(font);
    gdi::DeleteDC(dc);
    return tm.tmHeight;
  }
  int TextWidth(const std::u16string& text) {
    gdi::HDC dc = gdi::CreateScreenDC();
    gdi::HFONT font = CreatePopupMenuFont(kPopupFontFindOut);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    gdi::DrawText(dc, text.c_str(), -1, &r, gdi::DT_CALCRECT | gdi::DT_SINGLELINE);
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(font);
    gdi::DeleteDC(dc);
    return r.right - r.left;
  }
  void SetHasKeyboard(uint32_t value) {
    namespace reg = plat::registry;
    reg::HKEY key{};
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell", &key), reg::ERROR_SUCCESS);
    reg::RegSetValueEx(key, u"HasKeyboard", reg::REG_DWORD, &value, sizeof value);
    reg::RegCloseKey(key);
  }

  HWND owner_ = nullptr;
  UberPopupMenuParams params_;
  std::vector<menus::HMENU> menus_;
};

// The centre of item `i` of a vertical menu of plain items that shows at the top-left of `window`.
POINT ItemCentre(HWND window, int itemHeight, int i) {
  const RECT r = WindowRectOf(window);
  return {r.left + 12, r.top + 1 + i * itemHeight + itemHeight / 2};
}

TEST_F(UberPopup, InjectedInputChoosesWhatTheTableSays) {
  const int itemHeight = TextHeight() + 8;
  struct Case {
    const char* name;
    std::vector<std::u16string> items;
    bool phone;
    std::function<void(HWND)> script;
    uintptr_t command;
    bool tapReachesOwner;
  };
  const std::vector<Case> cases = {
      {"a tap on an item", {u"Play", u"Pause", u"Stop"}, false,
       [&](HWND w) { Tap(ItemCentre(w, itemHeight, 1)); }, 2, false},
      {"a tap on a greyed item chooses nothing", {u"Play", u"~Pause", u"Stop"}, false,
       [&](HWND w) {
         Tap(ItemCentre(w, itemHeight, 1));
         Keys({VK_ESCAPE});
       },
       0, false},
      {"a tap outside closes and reaches the window under it", {u"Play", u"Pause"}, false,
       [](HWND) { Tap({200, 300}); }, 0, true},
      {"the same first letter takes the next free one", {u"Ab", u"Ba", u"ab", u"Bc"}, false,
       [](HWND) { Keys({'C'}); }, 4, false},
      {"a mnemonic skips greyed items", {u"~Play", u"Pause"}, false, [](HWND) { Keys({'A'}); }, 2, false},
      {"arrows skip separators and greyed items", {u"Play", u"~Pause", u"-", u"Stop"}, false,
       [](HWND) { Keys({VK_DOWN, VK_DOWN, VK_RETURN}); }, 3, false},
      {"up from none takes the last", {u"Play", u"Pause", u"Stop"}, false,
       [](HWND) { Keys({VK_UP, VK_RETURN}); }, 3, false},
      {"a submenu's command through its parent", {u"Play", u">More"}, false,
       [](HWND) { Keys({VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN}); }, 11, false},
      {"escape", {u"Play"}, false, [](HWND) { Keys({VK_ESCAPE}); }, 0, false},
      {"a soft key closes", {u"Play"}, false, [](HWND) { Keys({VK_F1}); }, 0, false},
      {"a phone numbers the items: 3 is the third",
       {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"}, true,
       [](HWND) { Keys({'3'}); }, 3, false},
      {"a phone numbers ten items: 0 is the tenth",
       {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"}, true,
       [](HWND) { Keys({'0'}); }, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::device::Profile profile;
    if (c.phone) profile.platform = plat::device::Platform::Smartphone;
    plat::device::ScopedProfile scoped(profile);
    SetHasKeyboard(c.phone ? 0 : 1);
    g_owner.clear();
    g_levels = 0;
    menus::HMENU menu = Menu(c.items);
    g_onShown = [&](HWND w, menus::HMENU) {
      if (g_levels == 1) c.script(w);
    };
    EXPECT_EQ(Track(menu), c.command);
    Pump();
    const bool reached =
        std::any_of(g_owner.begin(), g_owner.end(), [](const Logged& l) { return l.message == WM_LBUTTONDOWN; });
    EXPECT_EQ(reached, c.tapReachesOwner);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(MenuWindowLeft());
  }
}

// The parent lets go of the pen before its submenu runs, so the submenu gets the next tap.
TEST_F(UberPopup, ASubmenuOpenedByATapTakesTheNextTap) {
  const int itemHeight = TextHeight() + 8;
  menus::HMENU menu = Menu({u"Play", u">More"});
  g_onShown = [&](HWND w, menus::HMENU) {
    if (g_levels <= 2)
      Tap(ItemCentre(w, itemHeight, 1));  // More, then Beta
    else
      Keys({VK_ESCAPE});
  };
  EXPECT_EQ(Track(menu), 11u);
  EXPECT_EQ(g_levels, 2);
  EXPECT_EQ(GetCapture(), nullptr);
}

// A submenu opens beside its parent, level with the item that opened it, on the side that has room.
TEST_F(UberPopup, ASubmenuOpensBesideItsParent) {
  const int itemHeight = TextHeight() + 8;
  for (const int x : {20, 150}) {
    SCOPED_TRACE(x);
    menus::HMENU menu = Menu({u"Play", u">More"});
    RECT parent{}, sub{};
    g_levels = 0;
    g_onShown = [&](HWND w, menus::HMENU) {
      if (g_levels == 1) {
        parent = WindowRectOf(w);
        Tap(ItemCentre(w, itemHeight, 1));
      } else {
        sub = WindowRectOf(w);
        Tap(ItemCentre(w, itemHeight, 0));
      }
    };
    EXPECT_EQ(TrackUberPopupMenu(menu, menus::TPM_RETURNCMD, x, 20, owner_, &params_), 10u);
    ASSERT_EQ(g_levels, 2);
    EXPECT_TRUE(sub.left >= parent.right - 1 || sub.right <= parent.left + 1)
        << sub.left << ".." << sub.right << " over " << parent.left << ".." << parent.right;
    EXPECT_EQ(sub.left >= parent.right - 1, x == 20);
    EXPECT_EQ(sub.top, parent.top + 1 + itemHeight - 1);
  }
}

TEST_F(UberPopup, TheOpeningPensReleaseOutsideIsIgnored) {
  menus::HMENU menu = Menu({u"Play", u"Pause"});
  InjectStylus(StylusAction::Down, {200, 300});
  Pump();
  g_onShown = [](HWND, menus::HMENU) {
    InjectStylus(StylusAction::Up, {200, 300});
    Keys({VK_DOWN, VK_RETURN});
  };
  EXPECT_EQ(Track(menu), 1u);
}

// A swipe on a list opens a popup while the list still holds the pen, and the whole stroke is already in
// before the list reads any of it (a quick hand, a busy program). The popup takes the rest of the stroke:
// a click on its second item chooses that item and reaches no row; the next tap outside lands where it is.
TEST_F(UberPopup, ASwipesPopupTakesTheRestOfTheStrokeAndItsClickActsOnItAlone) {
  ASSERT_TRUE(menus::InitCommonControls());
  HWND list = CreateUberList(
      CreateWindowEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 200, owner_, nullptr, nullptr, nullptr),
      ULS_KINETIC);
  ASSERT_NE(list, nullptr);
  menus::LVCOLUMN column;
  column.mask = menus::LVCF_WIDTH;
  column.cx = 240;
  SendMessage(list, menus::LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 10; ++i) {
    menus::LVITEM row;
    row.mask = menus::LVIF_TEXT;
    row.iItem = i;
    row.pszText = const_cast<char16_t*>(u"Row");
    SendMessage(list, menus::LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
  }
  UberListSetRowHeight(list, 20);
  menus::HMENU menu = Menu({u"Play", u"Enqueue", u"Delete"});
  const int itemHeight = TextHeight() + 8;
  int swipes = 0, activations = 0;
  g_onNotify = [&](const NMHDR* note) {
    if (note->code == ULN_SWIPERIGHT && ++swipes == 1) {
      const POINT at = reinterpret_cast<const NMULPOINT*>(note)->pt;
      TrackUberPopupMenu(menu, 0, at.x, at.y, owner_, &params_);
    }
    if (note->code == menus::LVN_ITEMACTIVATE) ++activations;
  };
  g_onShown = [&](HWND window, menus::HMENU) { Tap(ItemCentre(window, itemHeight, 1)); };
  InjectStylus(StylusAction::Down, {20, 50});
  InjectStylus(StylusAction::Move, {120, 52});
  InjectStylus(StylusAction::Move, {220, 54});
  InjectStylus(StylusAction::Up, {220, 54});
  Pump();
  EXPECT_EQ(swipes, 1);
  EXPECT_EQ(g_levels, 1);
  EXPECT_EQ(activations, 0);
  EXPECT_EQ(g_owner, (std::vector<Logged>{{WM_COMMAND, 2}}));
  EXPECT_EQ(GetCapture(), nullptr);
  g_owner.clear();
  Tap({100, 280});
  Pump();
  EXPECT_EQ(g_owner, (std::vector<Logged>{{WM_LBUTTONDOWN, 1}}));
  EXPECT_EQ(activations, 0);
}

TEST_F(UberPopup, WithoutReturnCommandTheChoiceIsPostedToTheOwner) {
  menus::HMENU menu = Menu({u"Play", u"Pause"});
  g_onShown = [](HWND, menus::HMENU) { Keys({VK_DOWN, VK_DOWN, VK_RETURN}); };
  EXPECT_EQ(Track(menu, 0), 1u);
  g_onShown = [](HWND, menus::HMENU) { Keys({VK_ESCAPE}); };
  EXPECT_EQ(Track(menu, 0), 1u);
  Pump();
  EXPECT_EQ(g_owner, (std::vector<Logged>{{WM_COMMAND, 2}, {WM_CANCELMODE, 0}}));
}

TEST_F(UberPopup, LayoutLeavesOutJustifiesAndShrinks) {
  const int textHeight = TextHeight();
  const int itemHeight = textHeight + 8;
  RECT shown{};
  g_onShown = [&](HWND w, menus::HMENU) {
    shown = WindowRectOf(w);
    PostMessage(w, WM_CANCELMODE, 0, 0);
  };
  // A greyed item and the separator after it are left out with UPM_HIDEDISABLED.
  menus::HMENU hidden = Menu({u"Play", u"~Pause", u"-", u"Stop"});
  Track(hidden);
  EXPECT_EQ(shown.bottom - shown.top, 3 * itemHeight + 5 + 2);
  params_.flags = UPM_HIDEDISABLED;
  Track(hidden);
  EXPECT_EQ(shown.bottom - shown.top, 2 * itemHeight + 2);

  // Taller than the work area: items lose a pixel a pass until it fits, never below the text height.
  params_.flags = UPM_NOINSET;
  struct Shrink {
    int items;
    int height;
  };
  const int perItemLoss = itemHeight - textHeight;
  const int passesFor14 = std::min(perItemLoss, (14 * itemHeight + 2 - 320 + 13) / 14);
  const Shrink shrinks[] = {{14, 14 * (itemHeight - passesFor14) + 2}, {30, 30 * textHeight + 2}};
  for (const Shrink& s : shrinks) {
    menus::HMENU tall = menus::CreatePopupMenu();
    menus_.push_back(tall);
    for (int i = 0; i < s.items; ++i) menus::AppendMenu(tall, 0, static_cast<uintptr_t>(i + 1), u"Item");
    Track(tall);
    EXPECT_EQ(shown.bottom - shown.top, s.height) << s.items;
    EXPECT_EQ(shown.top, 0) << s.items;
  }
}

TEST_F(UberPopup, HorizontalRowsShareTheirSpareWidthAndEndFlush) {
  params_.horizontal = 1;
  params_.maxWidth = 200;
  // The first row is one long item; the three short ones below share what the row leaves free.
  const std::u16string wide = u"Wwwwwwwwwwww";
  menus::HMENU menu = Menu({wide, u"Ab", u"Cd", u"Ef"});
  std::vector<std::pair<int, int>> spans;
  RECT shown{};
  const int rowY = 1 + TextHeight() + 8 + 1;
  g_onShown = [&](HWND w, menus::HMENU) {
    shown = WindowRectOf(w);
    // In rows the right arrow steps on: the long item first, then each short one, highlighted in turn.
    SendMessage(w, WM_KEYDOWN, VK_RIGHT, 0);
    for (int i = 1; i <= 3; ++i) {
      SendMessage(w, WM_KEYDOWN, VK_RIGHT, 0);
      UpdateWindow(w);
      auto surface = gdi::ScreenSurface();
      std::lock_guard lock(surface->mutex);
      int first = -1, last = -1;
      for (int x = shown.left; x < shown.right; ++x) {
        if (gdi::ReadColor(*surface, x, shown.top + rowY) != kHighlight) continue;
        if (first < 0) first = x;
        last = x;
      }
      spans.emplace_back(first - shown.left - 1, last + 1 - shown.left - 1);
    }
    PostMessage(w, WM_CANCELMODE, 0, 0);
  };
  Track(menu);
  const int width = shown.right - shown.left - 2;
  const int natural[3] = {16 + TextWidth(u"Ab"), 16 + TextWidth(u"Cd"), 16 + TextWidth(u"Ef")};
  const int share = (width - natural[0] - natural[1] - natural[2]) / 3;
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0], std::make_pair(0, natural[0] + share));
  EXPECT_EQ(spans[1], std::make_pair(natural[0] + share, natural[0] + natural[1] + 2 * share));
  EXPECT_EQ(spans[2].first, natural[0] + natural[1] + 2 * share);
  EXPECT_EQ(spans[2].second, width);  // the last item ends flush
}

TEST_F(UberPopup, BadCallsShowNothingAndTheDisableEventTakesTheSystemMenu) {
  menus::HMENU menu = Menu({u"Play", u"Pause"});
  UberPopupMenuParams wrong = params_;
  wrong.size = 584;  // the handheld's size, not this build's
  EXPECT_EQ(TrackUberPopupMenu(menu, menus::TPM_RETURNCMD, 0, 0, owner_, &wrong), 0u);
  EXPECT_EQ(TrackUberPopupMenu(Menu({}), menus::TPM_RETURNCMD, 0, 0, owner_, &params_), 0u);
  EXPECT_EQ(TrackUberPopupMenu(menu, menus::TPM_RETURNCMD, 0, 0, nullptr, &params_), 0u);
  EXPECT_EQ(g_levels, 0);

  // An indicator whose pair count claims more than the 64 pairs reads only those.
  gdi::HIMAGELIST images = gdi::ImageList_Create(16, 16, 0, 1, 1);
  gdi::HDC screen = gdi::CreateScreenDC();
  gdi::HBITMAP picture = gdi::CreateCompatibleBitmap(screen, 16, 16);
  gdi::DeleteDC(screen);
  gdi::ImageList_Add(images, picture, nullptr);
  gdi::DeleteObject(picture);
  params_.showIndicator = 1;
  params_.imageList = images;
  params_.pairs[0] = {1, 0};
  params_.pairCount = 1000;
  g_onShown = [](HWND, menus::HMENU) { Keys({VK_DOWN, VK_DOWN, VK_RETURN}); };
  EXPECT_EQ(Track(menu), 2u);
  gdi::ImageList_Destroy(images);

  g_levels = 0;
  plat::ipc::NamedEvent disable = plat::ipc::NamedEvent::Create(kUberPopupMenuDisableEvent, true, false);
  ASSERT_TRUE(disable.valid());
  Keys({VK_DOWN, VK_RETURN});
  EXPECT_EQ(Track(menu), 1u);
  EXPECT_EQ(g_levels, 0);  // the system's popup took it
}

TEST(UberPopupColours, HsvConversionsFollowTheCircle) {
  struct Case {
    gdi::COLORREF colour;
    uint32_t hsv;
  };
  const Case cases[] = {
      {gdi::RGB(0, 0, 0), 0},
      {gdi::RGB(128, 128, 128), 128},
      {gdi::RGB(255, 0, 0), 0x0000FFFF},
      {gdi::RGB(0, 255, 0), (5461u * 4) << 16 | 0xFFFF},
      {gdi::RGB(0, 0, 255), (10922u * 4) << 16 | 0xFFFF},
      {gdi::RGB(200, 100, 100), 0x00007FC8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RgbToHsv(c.colour), c.hsv) << std::hex << c.colour;
    const gdi::COLORREF back = HsvToRgb(c.hsv);
    EXPECT_NEAR(gdi::GetRValue(back), gdi::GetRValue(c.colour), 2) << std::hex << c.colour;
    EXPECT_NEAR(gdi::GetGValue(back), gdi::GetGValue(c.colour), 2) << std::hex << c.colour;
    EXPECT_NEAR(gdi::GetBValue(back), gdi::GetBValue(c.colour), 2) << std::hex << c.colour;
  }
  // The very end of the circle belongs to the last sector: red again, not black.
  EXPECT_EQ(HsvToRgb(0xFFFFu << 16 | 0xFF << 8 | 0xFF), gdi::RGB(255, 0, 0));
}

// An item wider than the screen would be cut mid-letter: the menu's font gives way until it fits; a menu
// that fits keeps its font.
TEST_F(UberPopup, AnItemWiderThanTheScreenShrinksTheFontToFit) {
  const int fullHeight = TextHeight() + 8 + 2;  // one item and the frame
  const std::u16string wide = u"Auto Resume One Track Now";
  ASSERT_GT(TextWidth(wide) + 16, 240);
  ASSERT_LE(TextWidth(wide) * 3 / 4 + 16, 238);
  for (const auto& [text, shrinks] : {std::pair{wide, true}, {std::u16string(u"Auto Resume"), false}}) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(text));
    RECT shown{};
    g_onShown = [&](HWND w, menus::HMENU) {
      shown = WindowRectOf(w);
      PostMessage(w, WM_CANCELMODE, 0, 0);
    };
    Track(Menu({text}));
    EXPECT_LE(shown.right - shown.left, 240);
    EXPECT_EQ(shown.bottom - shown.top < fullHeight, shrinks);
    EXPECT_LE(shown.bottom - shown.top, fullHeight);
  }
}

}  // namespace
}  // namespace orv::testing::controls_uber_popup_menu_test
