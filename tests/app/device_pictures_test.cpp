// What the screen modes and the now-playing bubble look like on a 240x320 device with a 26-pixel task
// bar, through the real main window.
#include <gtest/gtest.h>

#include <string>

#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi_test_support.h"
#include "platform/shell/shell.h"
#include "platform/text/bstr.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "main_window_fixture.h"
#include "task_bar_icon.h"
#include "test_paths.h"

namespace app_device_pictures_test {

namespace {

using namespace app_test;

plat::device::Profile TaskBarProfile() {
  plat::device::Profile profile;
  profile.taskbar = 26;
  return profile;
}

class AppDevicePictures : public AppMainWindow {
 protected:
  void Settle() {
    ui::UpdateWindow(window_);
    int rounds = 0;
    Pump([&] { return ++rounds > 20; });
  }
  void ExpectPicture(const char* name) {
    Settle();
    gdi_test::ExpectMatchesGolden(ui::ScreenImage(), std::string(ORVANTO_FIXTURES "/app/") + name, 0);
  }

  plat::device::ScopedProfile profile_{TaskBarProfile()};
};

TEST_F(AppDevicePictures, FullScreenAndWithTheTaskBar) {
  orv::SetMainWindowMode(4);
  EXPECT_EQ(orv::GetSettings().taskbar, 1);
  ui::RECT r;
  ui::GetWindowRect(window_, &r);
  EXPECT_EQ(r.top, 0);
  ExpectPicture("full-screen-240x320.png");

  orv::SetMainWindowMode(2);
  EXPECT_EQ(orv::GetSettings().taskbar, 0);
  ui::GetWindowRect(window_, &r);
  EXPECT_EQ(r.top, 26);
  ExpectPicture("with-task-bar-240x320.png");
}

TEST_F(AppDevicePictures, TheNowPlayingBubbleShowsTheTitle) {
  orv::GetSettings().showNotificationIcon = 1;
  orv::SetMainWindowMode(2);
  orv::SetMainWindowMode(0);
  ui::SendMessage(window_, orv::WMU_TITLE_CHANGED, 0,
                  reinterpret_cast<ui::LPARAM>(plat::text::SysAllocString(u"Blue Hours <live>")));
  // The icon waits in the task bar; a tap on it opens the bubble.
  ASSERT_TRUE(TapTaskBarIcon());
  Pump([] { return plat::shell::BubbleWindow() != nullptr; });
  ASSERT_NE(plat::shell::BubbleWindow(), nullptr);
  ExpectPicture("now-playing-bubble-240x320.png");
  orv::SetMainWindowMode(0x40);
  EXPECT_EQ(plat::shell::BubbleWindow(), nullptr);
}

}  // namespace

}  // namespace app_device_pictures_test
