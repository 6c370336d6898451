/*
 * Checks the shell wrappers against emulated devices: a test describes a device in a Profile, puts
 * it in force with ScopedProfile, calls a wrapper and compares its answer or its effect. The
 * wrappers must consult the profile at each call, since one test can switch devices halfway. Tests
 * of the tray create a window of class "tray" for the wrappers to find and then look at its
 * messages or visibility. The menu font test opens a registry in a temporary folder, which it
 * edits between calls and must close at the end.
 */
#include "foundation/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/device/device.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace foundation_shell_test {

using namespace orv;
using plat::device::Platform;
using plat::device::Profile;
using plat::device::ScopedProfile;

// With exact set, the major version must be equal; otherwise the device needs at least that
// version. On OS 5, asking for 4 therefore succeeds only without exact, and asking for 6 fails
// both ways.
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
  // Both scopes have ended, so this compares the wrapper with the platform layer under whichever
  // profile is now in force.
  EXPECT_EQ(IsSmartphone(), plat::device::IsSmartphone());
}

TEST(ShellWrappers, AnswerAsAShellWithoutTheFunction) {
  Profile phone;
  phone.platform = Platform::Smartphone;
  phone.osMajor = 4;
  ScopedProfile scoped(phone);
  EXPECT_EQ(GetTaskBarHeight(), 0);
  // Even a null window gets the answer 1 here, so this result does not tell a caller that anything
  // was hidden.
  EXPECT_EQ(ShellFullScreen(nullptr, SHFS_HIDETASKBAR), 1);
  EXPECT_FALSE(ShellCloseApps(1 << 20));
}

TEST(ShellWrappers, NavBarTextOnSmartphoneSetsTheTitleAndWakesTheTray) {
  using namespace plat::ui;
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"tray";
  RegisterClass(&wc);
  wc.lpszClassName = u"ShellTestWindow";
  RegisterClass(&wc);
  // SetNavBarText is given only the application window, so it has to find this one itself; the
  // title is empty, which leaves the class name to find it by.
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
  // The messages are taken from the queue in the order they were posted, first 4 and then 8.
  ASSERT_TRUE(PeekMessage(&msg, tray, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_EQ(msg.wParam, 4u);
  ASSERT_TRUE(PeekMessage(&msg, tray, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 8u);
  // Exactly two messages were waiting, so the earlier call under the Pocket PC profile posted
  // none.
  EXPECT_FALSE(PeekMessage(&msg, tray, 0, 0, PM_REMOVE));

  // Windows go before their classes, as Win32 does not unregister a class that still has windows.
  // A tray left behind could also be found by a later test in place of its own.
  DestroyWindow(window);
  DestroyWindow(tray);
  UnregisterClass(u"tray", nullptr);
  UnregisterClass(u"ShellTestWindow", nullptr);
}

TEST(ShellWrappers, FullScreenHidesTheSmartphoneTrayOnlyOnOs4) {
  using namespace plat::ui;
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"tray";
  RegisterClass(&wc);
  HWND tray =
      CreateWindowEx(0, u"tray", u"tray", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tray, nullptr);
  struct Case {
    const char* device;
    uint32_t flags;
    bool visible;
  } cases[] = {
      {"smartphone:176x220,os=4", SHFS_HIDETASKBAR, false},  {"smartphone:176x220,os=4", SHFS_SHOWTASKBAR, true},
      {"smartphone:176x220,os=4", SHFS_HIDESIPBUTTON, true}, {"smartphone:176x220,os=5", SHFS_HIDETASKBAR, true},
      {"pocketpc:240x320,os=4", SHFS_HIDETASKBAR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ScopedProfile scoped(plat::device::ParseProfile(c.device).profile);
    // Shown again for each case, so that a tray hidden by the case before does not decide this
    // one.
    ShowWindow(tray, SW_SHOW);
    // The answer is 1 whether or not the tray was touched, so only the visibility check below
    // tells the cases apart.
    EXPECT_EQ(ShellFullScreen(tray, c.flags), 1);
    EXPECT_EQ(IsWindowVisible(tray), c.visible) << c.flags;
  }
  DestroyWindow(tray);
}

TEST(ShellWrappers, NotificationOrdinalsReachTheShellsNotifications) {
  namespace sh = plat::shell;
  const plat::text::Guid clsid{0x4A12308C, 0x1064, 0x4A40, {0xAF, 0xA2, 0xCD, 0x03, 0x51, 0xD5, 0xDE, 0x04}};
  sh::SHNOTIFICATIONDATA n;
  n.dwID = 1023;
  n.clsid = clsid;
  n.csDuration = sh::kEndlessDuration;
  n.grfFlags = sh::SHNF_STRAIGHTTOTRAY | sh::SHNF_SILENT;
  n.pszHTML = u"All hardware buttons are <b>locked</b>.";
  n.pszTitle = u"Orvanto";
  // The ordinals take addresses as plain integers: 155 adds a notification, 156 updates, 157
  // removes and 173 reads one. The class id and the number 1023 together identify it in the later
  // calls. Failures come back as the error code itself, as the null record on the next line shows.
  EXPECT_EQ(ShellCallOrdinal155(reinterpret_cast<uintptr_t>(&n)), 0);
  EXPECT_EQ(ShellCallOrdinal155(0), static_cast<int>(plat::ERROR_INVALID_PARAMETER));

  // Read back (the count is the record's size word and stays as it was), shortened, removed.
  sh::SHNOTIFICATIONDATA back;
  const uint32_t size = back.cbStruct;
  // The size field begins the record, so its address serves as the address of the whole record to
  // fill.
  EXPECT_EQ(ShellCallOrdinal173(reinterpret_cast<uintptr_t>(&clsid), 1023, &back.cbStruct), 0);
  EXPECT_EQ(back.cbStruct, size);
  EXPECT_EQ(std::u16string(back.pszHTML), n.pszHTML);
  // Releases the texts that the read put into the record, so pszHTML must be compared before this.
  sh::SHNotificationFreeData(&back);
  n.csDuration = 1;
  // SHNUM_DURATION limits the update to the duration; the other fields of n are not applied.
  EXPECT_EQ(ShellCallOrdinal156(sh::SHNUM_DURATION, reinterpret_cast<uintptr_t>(&n)), 0);
  EXPECT_EQ(ShellCallOrdinal157(reinterpret_cast<uintptr_t>(&clsid), 1023), 0);
  EXPECT_NE(ShellCallOrdinal157(reinterpret_cast<uintptr_t>(&clsid), 1023), 0);  // gone
  EXPECT_NE(ShellCallOrdinal173(reinterpret_cast<uintptr_t>(&clsid), 1023, &back.cbStruct), 0);
}

// The popup-menu font from the system's menu key, as the platform layer writes it and as devices vary it.
TEST(ShellWrappers, PopupMenuFontFollowsTheMenuKey) {
  namespace reg = plat::registry;
  char folder[] = "/tmp/orvanto-popfont-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ASSERT_EQ(reg::Open(std::string(folder) + "/registry.db"), reg::ERROR_SUCCESS);
  plat::shell::WriteMenuRegistryDefaults();

  // Takes over the font: it is deleted once its description has been copied, so a handle passed in
  // must not be used again.
  auto logFont = [](plat::gdi::HFONT font) {
    plat::gdi::LOGFONT lf;
    EXPECT_EQ(plat::gdi::GetObject(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    plat::gdi::DeleteObject(font);
    return lf;
  };
  struct Case {
    const char* what;
    int dpi;
    int mode;
    // Negative heights are character heights in pixels. At 96 dpi, 12 pt is 12 * 96 / 72 = 16,
    // hence -16, and the Smartphone's -12 corresponds to 9 pt.
    int32_t height;
    int32_t weight;
  };
  // Ht 900 in points, Wt 400: a Pocket PC takes at least 12 pt bold; a Smartphone (mode 1) keeps them.
  const Case cases[] = {
      {"pocket pc at 96 dpi", 96, kPopupFontOther, -16, 700},
      {"pocket pc at 192 dpi", 192, kPopupFontOther, -33, 700},
      {"found out on a pocket pc", 96, kPopupFontFindOut, -16, 700},
      {"smartphone keeps its size", 96, kPopupFontSmartphone, -12, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile p;
    p.dpi = c.dpi;
    ScopedProfile scoped(p);
    plat::gdi::HFONT font = CreatePopupMenuFont(c.mode);
    ASSERT_NE(font, nullptr);
    const plat::gdi::LOGFONT lf = logFont(font);
    EXPECT_EQ(lf.lfHeight, c.height);
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Sans");
  }

  // A face that fills its value without a terminator is cut to the 31 characters a face name holds.
  reg::HKEY key{};
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, u"System\\GWE\\Menu\\PopFnt", &key), reg::ERROR_SUCCESS);
  const std::u16string longFace(40, u'F');
  // The length is in bytes, two for each character, and leaves out the terminator: 80 bytes for 40
  // characters.
  reg::RegSetValueEx(key, u"Nm", reg::REG_SZ, longFace.data(), static_cast<reg::DWORD>(longFace.size() * 2));
  reg::RegCloseKey(key);
  EXPECT_EQ(std::u16string(logFont(CreatePopupMenuFont(kPopupFontOther)).lfFaceName), std::u16string(31, u'F'));

  // Without the key there is no font.
  ASSERT_EQ(reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, u"System\\GWE\\Menu\\PopFnt"), reg::ERROR_SUCCESS);
  // No substitute font is made, so callers have to be ready for null.
  EXPECT_EQ(CreatePopupMenuFont(kPopupFontOther), nullptr);
  reg::Close();
  std::filesystem::remove_all(folder);
}

}  // namespace foundation_shell_test
