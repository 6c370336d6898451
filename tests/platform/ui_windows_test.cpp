// Classes, window creation and destruction, longs and the window tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/ui/ui.h"

namespace platform_ui_windows_test {

using namespace plat::ui;

namespace {

// Creation and destruction messages of all windows of the test class, in order of arrival. Making
// a window adds its WM_CREATE, so a test clears this just before the part it wants to check.
std::vector<std::pair<HWND, UINT>> events;
// What TrackingProc answers to WM_CREATE; -1 makes the creation fail. SetUp sets it back to 0 so
// one test's failure mode does not reach the next.
LRESULT createResult = 0;

// SetUp does not clear this, so a test that counts entries has to do so itself.
std::vector<UINT> positionFlags;  // of each WM_WINDOWPOSCHANGED

LRESULT TrackingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY) events.emplace_back(w, m);
  // The flags are copied out because the WINDOWPOS belongs to the sender and is only good during
  // the message.
  if (m == WM_WINDOWPOSCHANGED) positionFlags.push_back(reinterpret_cast<const WINDOWPOS*>(lp)->flags);
  if (m == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
    // Hands the handle out while CreateWindowEx is still running, so a test knows it even when
    // creation then fails. The create parameter must therefore be null or point to an HWND.
    if (cs->lpCreateParams != nullptr) *static_cast<HWND*>(cs->lpCreateParams) = w;
    return createResult;
  }
  if (m == WM_DESTROY) {
    // The handle has to stay valid while the window is being told of its destruction.
    EXPECT_TRUE(IsWindow(w));
  }
  return DefWindowProc(w, m, wp, lp);
}

// Forwards everything to TrackingProc and adds 1000 to the WM_USER result, so the answer shows
// that both procedures ran.
LRESULT SubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) return 1000 + CallWindowProc(TrackingProc, w, m, wp, lp);
  return CallWindowProc(TrackingProc, w, m, wp, lp);
}

class UiWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc;
    wc.lpfnWndProc = TrackingProc;
    // Room for three 4-byte longs, at offsets 0, 4 and 8.
    wc.cbWndExtra = 12;
    wc.lpszClassName = u"UiWindowsTest";
    // Runs before each test and the class is not removed afterwards. In one process the later
    // calls are refused as duplicates, so the result is not checked and the first registration
    // serves.
    RegisterClass(&wc);
    events.clear();
    createResult = 0;
  }
  // Creates a 100x50 window at (5, 6), numbers the rectangle checks rely on. Without WS_CHILD in
  // the style, the given parent becomes the owner instead.
  static HWND Make(HWND parent = nullptr, uint32_t style = 0, void* param = nullptr) {
    return CreateWindowEx(0, u"UiWindowsTest", u"Title", style, 5, 6, 100, 50, parent, nullptr, nullptr, param);
  }
};

TEST_F(UiWindows, ClassNamesIgnoreCaseAndDuplicatesFail) {
  WNDCLASS wc;
  wc.lpfnWndProc = TrackingProc;
  wc.lpszClassName = u"uiwindowstest";
  plat::SetLastError(0);
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_CLASS_ALREADY_EXISTS);
  HWND w = CreateWindowEx(0, u"UIWINDOWSTEST", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Refused while w exists, so the class remains for the tests that follow.
  EXPECT_FALSE(UnregisterClass(u"UiWindowsTest", nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(w);
  EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(UiWindows, CreateParamsReachProcedureAndMinusOneFails) {
  HWND seen = nullptr;
  HWND w = Make(nullptr, 0, &seen);
  EXPECT_EQ(seen, w);
  // Bit 0 must be clear in a real handle because SetForegroundWindow takes it as a flag.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) & 1, 0u);
  uint32_t pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(w, &pid), 0u);
  EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));
  DestroyWindow(w);

  createResult = -1;
  events.clear();
  HWND failed = nullptr;
  EXPECT_EQ(Make(nullptr, 0, &failed), nullptr);
  ASSERT_NE(failed, nullptr);
  EXPECT_FALSE(IsWindow(failed));
  // The failed window was still taken down properly.
  ASSERT_EQ(events.size(), 3u);
  // Entry 0 is the WM_CREATE that answered -1, so the teardown begins at entry 1.
  EXPECT_EQ(events[1].second, WM_DESTROY);
}

TEST_F(UiWindows, DestroyOrderAndHandlesDieForGood) {
  HWND top = Make();
  HWND child = Make(top, WS_CHILD);
  HWND grandchild = Make(child, WS_CHILD);
  HWND owned = Make(top, 0);  // not a child: owned by top
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), child);
  events.clear();
  ASSERT_TRUE(DestroyWindow(top));
  // The owned window goes completely before its owner is told. Within the tree WM_DESTROY then
  // runs from parent to child, and WM_NCDESTROY comes back up from the grandchild to the top.
  const std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {top, WM_DESTROY},     {child, WM_DESTROY},
      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(events, expected);
  for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
  plat::SetLastError(0);
  EXPECT_EQ(SendMessage(top, WM_USER, 0, 0), 0);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(DestroyWindow(top));
  // New windows never get an old handle back.
  HWND next = Make();
  for (HWND h : {top, child, grandchild, owned}) EXPECT_NE(next, h);
  DestroyWindow(next);
}

TEST_F(UiWindows, CloseDefaultsToDestroy) {
  HWND w = Make();
  // TrackingProc does not handle WM_CLOSE, so it is DefWindowProc that destroys the window.
  SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(UiWindows, WindowLongs) {
  HWND w = Make(nullptr, WS_BORDER);
  EXPECT_EQ(GetWindowLong(w, GWL_USERDATA), 0);
  // The return value is the previous long, here the initial 0.
  EXPECT_EQ(SetWindowLong(w, GWL_USERDATA, 2), 0);
  EXPECT_EQ(GetWindowLong(w, GWL_USERDATA), 2);
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)), WS_BORDER);
  SetWindowLong(w, GWL_STYLE, 0);
  EXPECT_EQ(GetWindowLong(w, GWL_STYLE), 0);
  SetWindowLong(w, 0, 12);
  SetWindowLong(w, 8, -3);
  EXPECT_EQ(GetWindowLong(w, 0), 12);
  EXPECT_EQ(GetWindowLong(w, 8), -3);
  plat::SetLastError(0);
  // A long takes four bytes: offset 8 ends exactly at 12, while offset 9 would end at 13.
  EXPECT_EQ(GetWindowLong(w, 9), 0);  // past the 12 extra bytes
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);

  // Subclassing: the replaced procedure is handed back and still reachable.
  const LONG_PTR old = SetWindowLongPtr(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(TrackingProc));
  // DefWindowProc answers 0 to WM_USER, so the sum is exactly 1000.
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 1000);
  DestroyWindow(w);
}

TEST_F(UiWindows, TreeStateAndRectangles) {
  HWND top = Make();
  HWND a = Make(top, WS_CHILD | WS_VISIBLE);
  HWND b = Make(top, WS_CHILD | WS_VISIBLE);
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);  // newest on top
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), b);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_TRUE(IsChild(top, a));

  std::vector<HWND> found;
  // The vector travels through the LPARAM, as a lambda with captures could not serve as the
  // callback. Returning true keeps the enumeration going.
  EnumChildWindows(
      top,
      [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return true;
      },
      reinterpret_cast<LPARAM>(&found));
  EXPECT_EQ(found, (std::vector<HWND>{b, a}));

  EXPECT_FALSE(IsWindowVisible(a));  // the parent is hidden
  // The result tells whether the window was visible before, so false is the right answer on a
  // first show.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(a));
  // The result tells whether the window was disabled before, not whether the call worked.
  EXPECT_FALSE(EnableWindow(a, false));
  EXPECT_FALSE(IsWindowEnabled(a));

  RECT r;
  ASSERT_TRUE(GetWindowRect(a, &r));
  // The top window is at (5, 6) and the child at (5, 6) inside it, so it starts at (10, 12) and
  // its 100x50 size ends it at (110, 62).
  EXPECT_EQ(r, (RECT{10, 12, 110, 62}));  // child positions are relative to the parent
  MoveWindow(top, 0, 0, 240, 320, false);
  GetWindowRect(a, &r);
  EXPECT_EQ(r, (RECT{5, 6, 105, 56}));
  GetClientRect(top, &r);
  EXPECT_EQ(r, (RECT{0, 0, 240, 320}));

  EXPECT_EQ(GetWindowTextString(top), u"Title");
  char16_t buffer[4];
  // The count of 4 includes the NUL, which leaves three characters.
  EXPECT_EQ(GetWindowText(top, buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"Tit");
  DestroyWindow(top);
}

// Showing or hiding a window tells it as a position change, as the first show of a dialog is found;
// a call that changes nothing tells nothing.
TEST_F(UiWindows, ShowAndHideAreToldAsPositionChanges) {
  HWND top = Make();
  positionFlags.clear();
  ShowWindow(top, SW_SHOW);
  // Already visible, so this adds no entry; three calls leave two.
  ShowWindow(top, SW_SHOW);
  ShowWindow(top, SW_HIDE);
  ASSERT_EQ(positionFlags.size(), 2u);
  EXPECT_NE(positionFlags[0] & SWP_SHOWWINDOW, 0u);
  EXPECT_NE(positionFlags[1] & SWP_HIDEWINDOW, 0u);
  DestroyWindow(top);
}

TEST_F(UiWindows, FindWindowAndForeground) {
  HWND w = CreateWindowEx(0, u"UiWindowsTest", u"Unique Title", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // A null title matches whatever title a window has. This holds only if earlier tests destroyed
  // their windows of this class, as one left over could be found instead.
  EXPECT_EQ(FindWindow(u"uiwindowstest", nullptr), w);
  EXPECT_EQ(FindWindow(u"UiWindowsTest", u"unique title"), w);
  EXPECT_EQ(FindWindow(u"UiWindowsTest", u"Other"), nullptr);
  // Bit 0 of the handle is a flag to SetForegroundWindow.
  EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(w) | 1)));
  EXPECT_EQ(GetForegroundWindow(), w);
  DestroyWindow(w);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(FindWindow(u"UiWindowsTest", nullptr), nullptr);
}

TEST_F(UiWindows, DestroyFromAnotherThreadIsRefused) {
  HWND w = Make();
  // Both start with values the checks below reject, so the test cannot pass if the thread never
  // stores its results.
  bool result = true;
  uint32_t error = 0;
  std::thread t([&] {
    result = DestroyWindow(w);
    // Read straight after the refusal on the thread that made the call, where the code is still
    // that call's own.
    error = plat::GetLastError();
  });
  // The results are plain variables written by the thread, so they may be read only after the
  // join.
  t.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, plat::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(w));
  DestroyWindow(w);
}

}  // namespace

}  // namespace platform_ui_windows_test
