// The dialog initialisation: the Done button in the caption and the dialog sized to the work area, "size"
// read as "full screen" on a Smartphone.
#include "foundation/dialog_init.h"

#include <gtest/gtest.h>

#include "platform/device/device.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace foundation_dialog_init_test {

namespace {

using namespace plat::ui;

// Each row runs under its own device profile and gets a new window, so nothing carries over from
// one device to the next.
TEST(DialogInit, DoneButtonAndSizeOnEachDevice) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"DialogInitTest";
  RegisterClass(&wc);
  struct Case {
    const char* device;
    uint32_t flags;
    bool done;
    bool sized;
  };
  const Case cases[] = {
      {"pocketpc:240x320,taskbar=26", orv::SHIDIF_DONEBUTTON | orv::SHIDIF_SIZEDLG, true, true},
      {"pocketpc:240x320", orv::SHIDIF_SIZEDLGFULLSCREEN | orv::SHIDF_NO_ADAPT, false, true},
      {"pocketpc:240x320", 0, false, false},
      {"smartphone:176x220", orv::SHIDIF_SIZEDLG, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    plat::device::ScopedProfile profile(plat::device::ParseProfile(c.device).profile);
    // The window starts as 50 by 40 at 10,10, which matches neither screen's work area. The row
    // with flags 0 can therefore tell a dialog left alone from one that was resized.
    HWND dialog = CreateWindowEx(0, u"DialogInitTest", u"", WS_POPUP | WS_CAPTION, 10, 10, 50, 40, nullptr, nullptr,
                                 nullptr, nullptr);
    orv::SHINITDLGINFO info{orv::SHIDIM_FLAGS, dialog, c.flags};
    EXPECT_EQ(orv::ShellInitDialog(&info), 1);
    EXPECT_EQ((GetWindowLong(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN) != 0, c.done);
    RECT r, work;
    GetWindowRect(dialog, &r);
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // Both rectangles are read while the row's profile is in force. Comparing the equality with
    // `sized` also makes the flags 0 row fail if the dialog was moved to the work area unasked.
    EXPECT_EQ(r == work, c.sized);
    DestroyWindow(dialog);
  }
  EXPECT_EQ(orv::ShellInitDialog(nullptr), 0);
}

}  // namespace

}  // namespace foundation_dialog_init_test
