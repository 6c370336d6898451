#include "foundation/shell.h"

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/device/device.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

using namespace orv;
using plat::device::Platform;
using plat::device::Profile;
using plat::device::ScopedProfile;

TEST(ShellPlatformTests, OsVersionExactAndAtLeast) {
  Profile p;
  p.osMajor = 5;
  ScopedProfile scoped(p);
  struct Case {
    int major;
    bool exact, result;
  } cases[] = {{5, true, true},  {4, true, false}, {6, true, false},
               {4, false, true}, {5, false, true}, {6, false, false}};
  for (const auto& c : cases) EXPECT_EQ(CheckOsMajorVersion(c.major, c.exact), c.result) << c.major << c.exact;
}

TEST(ShellPlatformTests, SmartphoneFollowsTheDeviceProfile) {
  Profile phone;
  phone.platform = Platform::Smartphone;
  {
    ScopedProfile scoped(Profile{});
    EXPECT_FALSE(IsSmartphone());
    EXPECT_FALSE(IsSmartphoneDevice());
  }
  {
    // An answer from before the switch must not stick.
    ScopedProfile scoped(phone);
    EXPECT_TRUE(IsSmartphone());
    EXPECT_TRUE(IsSmartphoneDevice());
  }
  EXPECT_EQ(IsSmartphone(), plat::device::IsSmartphone());
}

TEST(ShellWrappers, AnswerAsAShellWithoutTheFunction) {
  Profile phone;
  phone.platform = Platform::Smartphone;
  phone.osMajor = 4;
  ScopedProfile scoped(phone);
  EXPECT_EQ(GetTaskBarHeight(), 0);
  EXPECT_EQ(ShellFullScreen(nullptr, SHFS_HIDETASKBAR), 1);
  EXPECT_FALSE(ShellCloseApps(1 << 20));
  EXPECT_EQ(ShellCallOrdinal155(7), 1);
  EXPECT_EQ(ShellCallOrdinal156(7, 8), 1);
  EXPECT_EQ(ShellCallOrdinal157(7, 8), 1);
  uint32_t count = 3;
  EXPECT_EQ(ShellCallOrdinal173(7, 8, &count), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ShellCallOrdinal173(7, 8, nullptr), 1);
}

TEST(ShellWrappers, NavBarTextOnSmartphoneSetsTheTitleAndWakesTheTray) {
  using namespace plat::ui;
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"tray";
  RegisterClass(&wc);
  wc.lpszClassName = u"ShellTestWindow";
  RegisterClass(&wc);
  HWND tray = CreateWindowEx(0, u"tray", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND window = CreateWindowEx(0, u"ShellTestWindow", u"old", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(tray && window);

  {
    ScopedProfile pocket(Profile{});
    EXPECT_EQ(SetNavBarText(window, u"Playlist"), 0);
  }
  Profile phone;
  phone.platform = Platform::Smartphone;
  ScopedProfile scoped(phone);
  EXPECT_EQ(SetNavBarText(window, u"Playlist"), 1);
  char16_t title[32] = {};
  GetWindowText(window, title, 32);
  EXPECT_EQ(std::u16string(title), u"Playlist");
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, tray, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_EQ(msg.wParam, 4u);
  ASSERT_TRUE(PeekMessage(&msg, tray, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 8u);
  EXPECT_FALSE(PeekMessage(&msg, tray, 0, 0, PM_REMOVE));

  DestroyWindow(window);
  DestroyWindow(tray);
  UnregisterClass(u"tray", nullptr);
  UnregisterClass(u"ShellTestWindow", nullptr);
}
