// Menus: the item table, menus from templates, and the popup driven by injected taps and keys with the
// owner's messages compared with tables, its placement on the screen, and its picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "test_paths.h"

namespace platform_controls_menu_test {

using namespace plat::ui;
namespace gdi = plat::gdi;
namespace c = plat::controls;

namespace {

std::u16string TextOf(c::HMENU menu, UINT item, bool byPosition) {
  char16_t buffer[64] = u"";
  c::MENUITEMINFO info;
  info.fMask = c::MIIM_TYPE;
  info.dwTypeData = buffer;
  info.cch = 64;
  if (!c::GetMenuItemInfo(menu, item, byPosition, &info)) return u"<none>";
  return buffer;
}

TEST(ControlsMenu, ItemsAreFoundByPositionAndByCommandInsideSubMenus) {
  c::HMENU menu = c::CreatePopupMenu();
  c::HMENU sub = c::CreatePopupMenu();
  ASSERT_TRUE(c::AppendMenu(menu, c::MF_STRING, 1, u"Play"));
  ASSERT_TRUE(c::AppendMenu(menu, c::MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(c::AppendMenu(menu, c::MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"More"));
  ASSERT_TRUE(c::AppendMenu(sub, c::MF_STRING | c::MF_CHECKED, 40092, u"Repeat"));
  ASSERT_TRUE(c::InsertMenu(menu, 0, c::MF_BYPOSITION, 6, u"Restore"));               // first
  // The call names `menu`, but the new item goes into the menu that holds command 40092. That is
  // why the counts below are 5 and 2.
  ASSERT_TRUE(c::InsertMenu(menu, 40092, c::MF_BYCOMMAND, 40093, u"Shuffle"));        // before Repeat, in `sub`
  ASSERT_TRUE(c::InsertMenu(menu, 99, c::MF_BYPOSITION | c::MF_GRAYED, 7, u"Exit"));  // past the end appends
  EXPECT_FALSE(c::InsertMenu(menu, 555, c::MF_BYCOMMAND, 8, u"Nowhere"));

  // By now `menu` holds Restore, Play, separator, More, Exit, and `sub` holds Shuffle, Repeat. The
  // positions used below refer to this order.
  EXPECT_EQ(c::GetMenuItemCount(menu), 5);
  EXPECT_EQ(c::GetMenuItemCount(sub), 2);
  EXPECT_EQ(c::GetSubMenu(menu, 3), sub);
  EXPECT_EQ(c::GetSubMenu(menu, 0), nullptr);
  EXPECT_EQ(TextOf(menu, 0, true), u"Restore");
  EXPECT_EQ(TextOf(menu, 40093, false), u"Shuffle");
  EXPECT_EQ(TextOf(sub, 1, true), u"Repeat");

  // Check and enable answer the previous bits, and reach items of sub-menus by command.
  EXPECT_EQ(c::CheckMenuItem(menu, 40092, c::MF_BYCOMMAND | c::MF_UNCHECKED), c::MF_CHECKED);
  EXPECT_EQ(c::CheckMenuItem(menu, 40092, c::MF_BYCOMMAND | c::MF_CHECKED), c::MF_UNCHECKED);
  EXPECT_EQ(c::EnableMenuItem(menu, 4, c::MF_BYPOSITION | c::MF_ENABLED), c::MFS_GRAYED);
  // Play is left greyed here, which the state read from position 1 further down depends on.
  EXPECT_EQ(c::EnableMenuItem(menu, 1, c::MF_BYCOMMAND | c::MF_GRAYED), c::MF_ENABLED);
  // All bits set means that no item was found. Zero would not do for that, since it is the valid
  // answer for an item that was enabled or unchecked.
  EXPECT_EQ(c::CheckMenuItem(menu, 12345, c::MF_CHECKED), 0xFFFFFFFFu);
  EXPECT_EQ(c::EnableMenuItem(menu, 9, c::MF_BYPOSITION), 0xFFFFFFFFu);

  c::MENUITEMINFO info;
  info.fMask = c::MIIM_STATE | c::MIIM_ID | c::MIIM_SUBMENU | c::MIIM_TYPE;
  ASSERT_TRUE(c::GetMenuItemInfo(menu, 1, true, &info));
  EXPECT_EQ(info.wID, 1u);
  EXPECT_EQ(info.fState, c::MFS_GRAYED);
  EXPECT_EQ(info.fType, c::MFT_STRING);
  EXPECT_EQ(info.cch, 4u);  // no buffer: only the length
  ASSERT_TRUE(c::GetMenuItemInfo(menu, 2, true, &info));
  EXPECT_EQ(info.fType, c::MFT_SEPARATOR);
  ASSERT_TRUE(c::GetMenuItemInfo(sub, 40092, false, &info));
  EXPECT_EQ(info.fState, c::MFS_CHECKED);
  ASSERT_TRUE(c::GetMenuItemInfo(menu, 3, true, &info));
  EXPECT_EQ(info.hSubMenu, sub);

  // A short buffer gets what fits, terminated; cch says the whole length.
  char16_t small[4];
  // Four units hold three characters and the terminator, so "Restore" is cut to "Res" while cch
  // comes back as 7.
  info.fMask = c::MIIM_TYPE;
  info.dwTypeData = small;
  info.cch = 4;
  ASSERT_TRUE(c::GetMenuItemInfo(menu, 0, true, &info));
  EXPECT_EQ(std::u16string(small), u"Res");
  EXPECT_EQ(info.cch, 7u);

  c::MENUITEMINFO set;
  set.fMask = c::MIIM_TYPE | c::MIIM_ID | c::MIIM_STATE;
  set.fType = c::MFT_STRING;
  char16_t renamed[] = u"Resume";
  set.dwTypeData = renamed;
  set.wID = 66;
  set.fState = c::MFS_CHECKED;
  // One call replaces text, id and state together. Finding "Resume" under 66 proves the new id,
  // and the previous bits answered by CheckMenuItem prove the new state.
  ASSERT_TRUE(c::SetMenuItemInfo(menu, 0, true, &set));
  EXPECT_EQ(TextOf(menu, 66, false), u"Resume");
  EXPECT_EQ(c::CheckMenuItem(menu, 66, c::MF_UNCHECKED), c::MF_CHECKED);

  c::MENUITEMINFO badSize;
  // A structure whose cbSize does not match is refused, even though the item at position 0 exists.
  badSize.cbSize = 12;
  EXPECT_FALSE(c::GetMenuItemInfo(menu, 0, true, &badSize));
  EXPECT_FALSE(c::GetMenuItemInfo(menu, 77, false, &info));

  // RemoveMenu leaves the sub-menu to the caller; DeleteMenu destroys it.
  ASSERT_TRUE(c::RemoveMenu(menu, 3, c::MF_BYPOSITION));
  EXPECT_TRUE(c::IsMenu(sub));
  ASSERT_TRUE(c::InsertMenu(menu, 3, c::MF_BYPOSITION | c::MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"More"));
  ASSERT_TRUE(c::DeleteMenu(menu, 3, c::MF_BYPOSITION));
  EXPECT_FALSE(c::IsMenu(sub));
  EXPECT_EQ(c::GetMenuItemCount(menu), 4);

  // Destroying a menu destroys its sub-menus; a dead handle fails everywhere.
  c::HMENU sub2 = c::CreatePopupMenu();
  ASSERT_TRUE(c::AppendMenu(menu, c::MF_POPUP, reinterpret_cast<uintptr_t>(sub2), u"Again"));
  ASSERT_TRUE(c::DestroyMenu(menu));
  EXPECT_FALSE(c::IsMenu(sub2));
  // A dead handle answers -1, which differs from the 0 of an empty menu.
  EXPECT_EQ(c::GetMenuItemCount(menu), -1);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_MENU_HANDLE);
  EXPECT_FALSE(c::AppendMenu(menu, 0, 1, u"x"));
  EXPECT_FALSE(c::DestroyMenu(menu));
  // A popup item must carry the handle of a live menu. This number belongs to none, so the append
  // fails.
  EXPECT_FALSE(c::AppendMenu(c::CreatePopupMenu(), c::MF_POPUP, 0x999990, u"not a menu"));
}

// The shape of the Edit dialog's soft-key menu: OK, an Edit popup, Cancel.
constexpr plat::resources::MenuTemplateItem kEditMenu[] = {
    {0, 1, u"OK"},
    {c::MF_POPUP, 0, u"Edit"},
    {0, 40131, u"Cut"},
    {0, 40132, u"Copy"},
    {0, 40133, u"Paste"},
    {0, 40134, u"Delete"},
    {c::MF_SEPARATOR, 0, nullptr},
    {c::MF_END, 40032, u"Select All"},
    {c::MF_END, 2, u"Cancel"},
};
// Neither the popup nor the top level has an item marked MF_END, so the template runs out with
// both levels still open.
constexpr plat::resources::MenuTemplateItem kUnended[] = {
    {c::MF_POPUP, 0, u"Edit"},
    {0, 40131, u"Cut"},
};

TEST(ControlsMenu, LoadMenuBuildsSubMenusFromTheProgramsTemplates) {
  plat::resources::RegisterMenuTemplate("menutest", 175, kEditMenu);
  plat::resources::RegisterMenuTemplate("menutest", 176, kUnended);
  c::HMENU bar = c::LoadMenu("menutest", 175);
  ASSERT_NE(bar, nullptr);
  // MF_END on "Select All" closes the popup and the one on "Cancel" closes the top level. Of the
  // nine entries, six therefore belong to Edit, its separator included, and three remain on the
  // bar.
  ASSERT_EQ(c::GetMenuItemCount(bar), 3);
  EXPECT_EQ(TextOf(bar, 0, true), u"OK");
  EXPECT_EQ(TextOf(bar, 2, true), u"Cancel");
  c::HMENU edit = c::GetSubMenu(bar, 1);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(TextOf(bar, 1, true), u"Edit");
  EXPECT_EQ(c::GetMenuItemCount(edit), 6);
  EXPECT_EQ(TextOf(bar, 40032, false), u"Select All");
  c::MENUITEMINFO info;
  info.fMask = c::MIIM_TYPE;
  ASSERT_TRUE(c::GetMenuItemInfo(edit, 4, true, &info));
  EXPECT_EQ(info.fType, c::MFT_SEPARATOR);
  // This destroys `edit` too, since a menu owns its sub-menus.
  c::DestroyMenu(bar);

  EXPECT_EQ(c::LoadMenu("menutest", 176), nullptr);  // a popup without its end
  EXPECT_EQ(c::LoadMenu("menutest", 999), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_RESOURCE_NAME_NOT_FOUND);
}

// ---- The popup ---------------------------------------------------------------------------------------

struct Logged {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Comparing member by member lets a test check a whole log against a table in one step, order
  // included.
  friend bool operator==(const Logged&, const Logged&) = default;
};
// The window procedure is a plain function and cannot see the fixture, so the log and the scripts
// are shared as globals. Tests that open several menus clear the log in between.
std::vector<Logged> logged;
// TrackPopupMenuEx does not return until the menu has closed, so a test cannot drive the menu from
// the code after the call. It leaves a script here for the owner to run from inside the menu's own
// message loop.
std::function<void()> onFirstInit;  // runs once, at the first WM_INITMENUPOPUP
std::function<void()> onUser;       // runs at WM_USER, which comes while the menu is open
int bounces = 0;

// Runs `onUser` once the input injected so far has been handled: each bounce of WM_USER through the
// queue lets one waiting input event through.
void Later(HWND owner) {
  // The counter lets 40 messages be posted again, and the 41st runs the script. That is well above
  // the longest key sequence used before a Later call, four keys or eight events.
  bounces = 40;
  PostMessage(owner, WM_USER, 0, 0);
}

LRESULT OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
    case WM_COMMAND:
    case WM_LBUTTONDOWN:
    // The position of a tap is dropped from the log. What matters is whether the owner received a
    // tap at all.
    case WM_USER + 1: logged.push_back({m, wp, m == WM_LBUTTONDOWN ? 0 : lp}); return 0;
    case WM_INITMENUPOPUP:
      logged.push_back({m, wp, lp});
      if (onFirstInit) {
        // The script is taken out and the global emptied before it runs, so that a sub-menu
        // opening later does not run it again. The explicit nullptr is needed because a moved-from
        // std::function has no specified content.
        auto script = std::move(onFirstInit);
        onFirstInit = nullptr;
        script();
      }
      return 0;
    case WM_USER:
      // The bounce goes back through the queue instead of looping here, which would keep the menu
      // from handling its input.
      if (bounces-- > 0) {
        PostMessage(w, WM_USER, 0, 0);
      } else if (onUser) {
        // Emptied first for the same reason as above: the script may let further messages in or
        // set a new one.
        auto run = std::move(onUser);
        onUser = nullptr;
        run();
      }
      return 0;
    default: return DefWindowProc(w, m, wp, lp);
  }
}

// Handles what is waiting and returns as soon as the queue is empty, without blocking for more.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// Only queues the two events, in screen coordinates. They take effect once some loop pumps, which
// in the popup tests is the menu's own.
void Tap(int x, int y) {
  InjectStylus(StylusAction::Down, {x, y});
  InjectStylus(StylusAction::Up, {x, y});
}

void Keys(std::initializer_list<UINT> keys) {
  for (UINT k : keys) {
    InjectKey(k, true);
    InjectKey(k, false);
  }
}

class MenuPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set again for each test, because the golden image test leaves the screen at another size.
    gdi::ConfigureScreen(240, 320, 16);
    // A window class can be registered only once per process while SetUp runs before each test, so
    // the static keeps the first result.
    static const bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = OwnerProc;
      wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
      wc.lpszClassName = u"MenuTestOwner";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // The owner covers the whole screen, so a tap beside the menu is over the owner and would show
    // up in the log if the menu let it through.
    owner_ = CreateWindowEx(0, u"MenuTestOwner", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    SetFocus(owner_);
    Pump();
    // Play, Pause (greyed), separator, Repeat (checked), More > {Alpha, Beta}, Exit.
    menu_ = c::CreatePopupMenu();
    sub_ = c::CreatePopupMenu();
    c::AppendMenu(sub_, 0, 10, u"Alpha");
    c::AppendMenu(sub_, 0, 11, u"Beta");
    c::AppendMenu(menu_, 0, 1, u"Play");
    c::AppendMenu(menu_, c::MF_GRAYED, 2, u"Pause");
    c::AppendMenu(menu_, c::MF_SEPARATOR, 0, nullptr);
    c::AppendMenu(menu_, c::MF_CHECKED, 3, u"Repeat");
    c::AppendMenu(menu_, c::MF_POPUP, reinterpret_cast<uintptr_t>(sub_), u"More");
    c::AppendMenu(menu_, 0, 7, u"Exit");
    // Forgets what creating the window and giving it the focus may have logged.
    logged.clear();
  }
  void TearDown() override {
    // `sub_` goes with it, being attached to `menu_`, and must not be destroyed separately.
    c::DestroyMenu(menu_);
    DestroyWindow(owner_);
    Pump();
    // Scripts hold references to the locals of a test, so none may outlive it and run in the next
    // one.
    onFirstInit = nullptr;
    onUser = nullptr;
  }

  // Screen centre of item `i` of a menu level whose top-left corner is `origin` (rows of the look's line
  // height plus padding; separators half a line).
  static POINT Row(POINT origin, int i) {
    const c::Look& l = c::CurrentLook();
    const int item = l.lineHeight + 2 * l.padding;
    int top = origin.y + l.frame;
    // Index 2 is the separator in `menu_`. Row 3, for example, starts two items and half a line
    // below the frame. The sub-menu has only rows 0 and 1, so the same sum serves it, but a third
    // row there would be measured wrongly as a separator.
    for (int k = 0; k < i; ++k) top += k == 2 ? l.lineHeight / 2 : item;
    return {origin.x + 30 * l.scale, top + (i == 2 ? l.lineHeight / 4 : item / 2)};
  }
  // The menu's levels among this process's top-level windows, top first (other test processes have
  // menus of their own, which FindWindow would also see).
  std::vector<HWND> Popups() {
    std::vector<HWND> found;
    // GW_HWNDFIRST starts at the top of the z-order, so the deepest open level comes first in the
    // result and the root menu last.
    for (HWND w = GetWindow(owner_, GW_HWNDFIRST); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
      if (GetClassName(w, name_, 64) > 0 && std::u16string(name_) == u"OrvantoPopupMenu") found.push_back(w);
    }
    return found;
  }
  // Answers an empty rectangle when fewer levels are open, which callers can detect by its size.
  RECT PopupRect(size_t nth = 0) {
    const std::vector<HWND> popups = Popups();
    RECT r{};
    if (nth < popups.size()) GetWindowRect(popups[nth], &r);
    return r;
  }
  // The index is the position of the item that opened the menu: 0 for the root, 4 for `sub_` under
  // More.
  Logged Init(c::HMENU m, int index) { return {WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m), index}; }

  HWND owner_ = nullptr;
  c::HMENU menu_ = nullptr;
  c::HMENU sub_ = nullptr;
  char16_t name_[64];
};

// The 1 in wParam says that the loop belongs to a popup menu and not to a menu bar.
constexpr Logged kEnter{WM_ENTERMENULOOP, 1, 0};
constexpr Logged kExit{WM_EXITMENULOOP, 1, 0};

TEST_F(MenuPopup, TapsAndKeysChooseTheCommandsTheTableSays) {
  const POINT at{20, 20};
  struct Case {
    const char* name;
    std::function<void()> script;
    // 0 means that the menu was closed without a choice.
    uintptr_t command;
    bool subOpened;
  };
  const POINT more = Row(at, 4);
  // Valid only while the sub-menu is open, as it reads the position of the topmost level. With
  // none open it would work from the root menu.
  auto subRow = [&](int i) {
    const RECT sub = PopupRect();  // the deepest level is on top
    return Row({sub.left, sub.top}, i);
  };
  const Case cases[] = {
      {"tap Play", [&] { Tap(Row(at, 0).x, Row(at, 0).y); }, 1, false},
      {"tap greyed Pause, then outside",
       [&] {
         // The greyed item neither chooses nor closes, so a second tap outside is needed to end
         // the menu.
         Tap(Row(at, 1).x, Row(at, 1).y);
         Tap(230, 310);
       },
       0, false},
      {"tap on the separator does nothing",
       [&] {
         Tap(Row(at, 2).x, Row(at, 2).y);
         Tap(Row(at, 5).x, Row(at, 5).y);
       },
       7, false},
      {"down x3 skips the separator",
       [] {
         // Nothing is highlighted at first. The three steps go to Play, Pause and, past the
         // separator, Repeat. A greyed item can be highlighted, a separator cannot.
         Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
       },
       3, false},
      {"return on greyed does nothing",
       [] {
         // Return on Pause leaves the menu open, so Up can still go back to Play and choose it.
         Keys({VK_DOWN, VK_DOWN, VK_RETURN, VK_UP, VK_RETURN});
       },
       1, false},
      {"up wraps to the last",
       [] {
         Keys({VK_UP, VK_RETURN});
       },
       7, false},
      {"right opens, down, return",
       [] {
         // Up twice goes to Exit and then More. Opening by key highlights Alpha, so a single Down
         // reaches Beta.
         Keys({VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN});
       },
       11, true},
      {"return opens a sub-menu too",
       [] {
         // The first Return opens the sub-menu with Alpha highlighted, the second chooses it.
         Keys({VK_UP, VK_UP, VK_RETURN, VK_RETURN});
       },
       10, true},
      {"left closes the sub-menu",
       [] {
         // Left returns to More, still highlighted, and Up from there reaches Repeat.
         Keys({VK_UP, VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN});
       },
       3, true},
      {"escape closes one level at a time",
       [] {
         Keys({VK_UP, VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE});
       },
       0, true},
      {"escape", [] { Keys({VK_ESCAPE}); }, 0, false},
      {"tap More, then Beta in the sub-menu",
       [&] {
         Tap(more.x, more.y);
         // The position of Beta is unknown until the tap on More has been handled, so the second
         // tap is worked out and injected in a later step.
         onUser = [&] {
           // The sub-menu is open now, and placed where taps find it.
           const POINT beta = subRow(1);
           Tap(beta.x, beta.y);
         };
         Later(owner_);
       },
       11, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    logged.clear();
    onFirstInit = k.script;
    const uintptr_t chosen = c::TrackPopupMenuEx(menu_, c::TPM_RETURNCMD, at.x, at.y, owner_, nullptr);
    EXPECT_EQ(chosen, k.command);
    // The choice comes back as the return value, so WM_COMMAND must be absent from the log, and so
    // must any tap seen by the owner.
    std::vector<Logged> expected{kEnter, Init(menu_, 0)};
    if (k.subOpened) expected.push_back(Init(sub_, 4));
    expected.push_back(kExit);
    EXPECT_EQ(logged, expected);
    EXPECT_TRUE(Popups().empty());  // every level is gone
    EXPECT_EQ(GetCapture(), nullptr);
    // Clears leftover messages so they cannot reach the menu of the next case.
    Pump();
  }
}

TEST_F(MenuPopup, WithoutReturnCommandTheChoiceIsPostedAndTheQueueKeepsPumping) {
  onFirstInit = [&] {
    PostMessage(owner_, WM_USER + 1, 5, 6);  // dispatched while the menu is open
    Keys({VK_DOWN, VK_RETURN});
  };
  // Without TPM_RETURNCMD the result only tells that the menu was shown. It is 1 for the cancelled
  // menu below too, so it is not the command of Play.
  EXPECT_EQ(c::TrackPopupMenuEx(menu_, 0, 10, 10, owner_, nullptr), 1u);
  // WM_COMMAND is posted, not sent, so it arrives only with this pump and stands after the exit
  // message in the log.
  Pump();
  EXPECT_EQ(logged, (std::vector<Logged>{kEnter, Init(menu_, 0), {WM_USER + 1, 5, 6}, kExit, {WM_COMMAND, 1, 0}}));

  // Cancelled: nothing is posted. A tap outside is the menu's, not the window's below.
  logged.clear();
  onFirstInit = [] { Tap(200, 300); };
  EXPECT_EQ(c::TrackPopupMenuEx(menu_, 0, 10, 10, owner_, nullptr), 1u);
  Pump();
  EXPECT_EQ(logged, (std::vector<Logged>{kEnter, Init(menu_, 0), kExit}));

  // TPM_NONOTIFY: the owner hears nothing but the command.
  logged.clear();
  // With TPM_NONOTIFY the owner gets no WM_INITMENUPOPUP, and a script in onFirstInit would not
  // run. The keys are therefore queued before the menu opens.
  Keys({VK_DOWN, VK_RETURN});
  EXPECT_EQ(c::TrackPopupMenuEx(menu_, c::TPM_NONOTIFY | c::TPM_RETURNCMD, 10, 10, owner_, nullptr), 1u);
  EXPECT_TRUE(logged.empty());

  // WM_QUIT ends the menu and stays for the caller's loop.
  onFirstInit = [] { PostQuitMessage(3); };
  EXPECT_EQ(c::TrackPopupMenuEx(menu_, c::TPM_RETURNCMD, 10, 10, owner_, nullptr), 0u);
  MSG msg;
  // GetMessage answers false for WM_QUIT. The exit code 3 shows that it is the message posted
  // while the menu was open.
  EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);

  // Bad arguments show nothing.
  EXPECT_EQ(c::TrackPopupMenuEx(nullptr, 0, 0, 0, owner_, nullptr), 0u);
  EXPECT_EQ(c::TrackPopupMenuEx(menu_, 0, 0, 0, nullptr, nullptr), 0u);
  c::HMENU empty = c::CreatePopupMenu();
  EXPECT_EQ(c::TrackPopupMenuEx(empty, 0, 0, 0, owner_, nullptr), 0u);
  c::DestroyMenu(empty);
}

TEST_F(MenuPopup, AlignmentFlagsPlaceTheMenuAndItStaysOnTheScreen) {
  struct Case {
    const char* name;
    UINT flags;
    POINT at;
    bool openSub;
  };
  const Case cases[] = {
      {"left top", 0, {20, 30}, false},
      {"right bottom at the corner", c::TPM_RIGHTALIGN | c::TPM_BOTTOMALIGN, {240, 320}, false},
      {"centred", c::TPM_CENTERALIGN | c::TPM_VCENTERALIGN, {120, 160}, false},
      {"left top near the corner flips", 0, {230, 300}, false},
      {"sub-menu flips left at the right edge", 0, {200, 20}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RECT first{};
    RECT second{};
    onFirstInit = [&] {
      // Up twice and Right open the sub-menu of More. The later step then measures the windows
      // after these keys have been handled.
      if (k.openSub) Keys({VK_UP, VK_UP, VK_RIGHT});
      Later(owner_);
    };
    onUser = [&] {
      // With the sub-menu open it is level 0, on top, and the root menu is level 1.
      first = PopupRect(k.openSub ? 1 : 0);
      if (k.openSub) second = PopupRect(0);
      // Each Escape closes one level, so an open sub-menu needs one more before the tracking call
      // can return.
      if (k.openSub) Keys({VK_ESCAPE});
      Keys({VK_ESCAPE});
    };
    c::TrackPopupMenuEx(menu_, k.flags | c::TPM_RETURNCMD, k.at.x, k.at.y, owner_, nullptr);
    const int w = first.right - first.left;
    const int h = first.bottom - first.top;
    // These stop the case if no window was measured, since the rectangles would then still be
    // zero.
    ASSERT_GT(w, 40);
    ASSERT_GT(h, 100);
    EXPECT_GE(first.left, 0);
    EXPECT_GE(first.top, 0);
    EXPECT_LE(first.right, 240);
    EXPECT_LE(first.bottom, 320);
    switch (k.flags & 0x3F) {
      case 0:
        // Flipped to end at the point where it would run over the edge.
        EXPECT_EQ(k.at.x + w <= 240 ? first.left : first.right, k.at.x);
        EXPECT_EQ(k.at.y + h <= 320 ? first.top : first.bottom, k.at.y);
        break;
      case c::TPM_RIGHTALIGN | c::TPM_BOTTOMALIGN:
        EXPECT_EQ(first.right, 240);
        EXPECT_EQ(first.bottom, 320);
        break;
      default: EXPECT_EQ((first.left + first.right) / 2, 120); EXPECT_EQ((first.top + first.bottom) / 2, 160);
    }
    if (k.openSub) {
      // The sub-menu may overlap its parent by the width of the frame, but no more.
      EXPECT_LE(second.right, first.left + c::CurrentLook().frame);  // on the left of its parent
      EXPECT_GE(second.left, 0);
    }
  }
}

// Compares the whole screen with a stored picture. When ORVANTO_UPDATE_GOLDEN is "1" it writes the
// current screen as the new picture and returns without comparing, so such a run proves nothing
// about the look.
void ExpectGolden(const std::string& name) {
  const gdi::RgbImage image = ScreenImage();
  const std::string golden = ORVANTO_FIXTURES "/controls/" + name;
  std::string error;
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(gdi::WritePng(plat::text::Utf8ToUtf16(golden), image, &error)) << error;
    return;
  }
  const auto expected = gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error);
  ASSERT_TRUE(expected) << error;
  // The tolerance is 0, so a single differing pixel fails the test.
  EXPECT_EQ(gdi::CountDifferentPixels(image, *expected, 0), 0u) << name;
}

TEST_F(MenuPopup, AnOpenMenuWithACheckedAGreyedItemAndAnOpenSubMenuMatchesTheGoldenImages) {
  struct Size {
    int width, height, dpi;
    const char* file;
  };
  for (const Size& s : {Size{240, 320, 96, "menu-240x320.png"}, Size{480, 640, 192, "menu-480x640.png"}}) {
    SCOPED_TRACE(s.file);
    plat::device::Profile profile;
    profile.width = s.width;
    profile.height = s.height;
    profile.dpi = s.dpi;
    plat::device::ScopedProfile scoped(profile);
    gdi::ConfigureScreen(s.width, s.height, 16);
    // The owner has to fill the new screen because its background is part of the picture.
    SetWindowPos(owner_, nullptr, 0, 0, s.width, s.height, SWP_NOZORDER);
    InvalidateRect(owner_, nullptr, true);
    Pump();
    onFirstInit = [&] {
      // The highlight goes to Exit, More, Alpha and then Beta. Later comes after the keys, so the
      // picture is taken once they have been handled.
      Keys({VK_UP, VK_UP, VK_RIGHT, VK_DOWN});  // "More" open, "Beta" highlighted
      Later(owner_);
    };
    onUser = [&] {
      // The picture must be taken before the two Escapes, which close both levels and let the
      // tracking call return 0.
      ExpectGolden(s.file);
      Keys({VK_ESCAPE, VK_ESCAPE});
    };
    // The point scales with the screen: {20, 20} on 240x320 and {40, 40} on 480x640.
    EXPECT_EQ(c::TrackPopupMenuEx(menu_, c::TPM_RETURNCMD, s.width / 12, s.height / 16, owner_, nullptr), 0u);
  }
}

}  // namespace

}  // namespace platform_controls_menu_test
