// What the buttons show: a held hardware button's control pressed on the skin, the lock notification in
// the task bar, and the "Assign Button" dialog (also through orvanto-tool render-dialog).
#include <gtest/gtest.h>

#include <cstdio>

#include "app/button_table_state.h"
#include "button_window.h"
#include "task_bar_icon.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/shell/shell.h"
#include "platform/time/time.h"
#include "platform/ui/screen.h"
#include "test_paths.h"

namespace orv::testing::app_button_pictures_test {
namespace {

namespace ui = plat::ui;

std::string Golden(const char* name) { return std::string(ORVANTO_FIXTURES "/app/") + name; }

// Invalidating alone only marks the window. UpdateWindow paints it at once, and the pump handles
// what the painting posted, so the screen image compared next holds the current button state.
void Repaint(ui::HWND window) {
  ui::InvalidateRect(window, nullptr, true);
  ui::UpdateWindow(window);
  ButtonWindow::Pump();
}

TEST(ButtonPictures, AHeldHardwareButtonShowsItsControlPressed) {
  plat::gdi::ConfigureScreen(240, 320, 16);
  ButtonWindow w;
  ASSERT_TRUE(w.ShowBuiltInSkin());
  // The two numberings differ: the injection takes hardware button 1, while settings and table use
  // entry index 5 for the same button.
  const int f3 = 5;  // hardware button 1, F3 on the keyboard
  GetSettings().SetButtonCommand(f3, 4);  // Stop
  ui::InjectHardwareButton(1, true);
  // The press arrives through the message queue, so the state is polled. Feedback is asked for by
  // action (4), not by the entry that was pressed.
  ASSERT_TRUE(PumpMessagesUntil([] { return IsFeedbackPressed(4); }, 2000));
  Repaint(w.window);
  gdi_test::ExpectMatchesGolden(ui::ScreenImage(), Golden("held-stop-240x320.png"), 0);
  ui::InjectHardwareButton(1, false);
  ASSERT_TRUE(PumpMessagesUntil([] { return !IsFeedbackPressed(4); }, 2000));
}

TEST(ButtonPictures, TheLockNotificationInTheTaskBar) {
  plat::device::Profile profile;
  profile.taskbar = 26;
  plat::device::ScopedProfile scoped(profile);
  plat::gdi::ConfigureScreen(240, 320, 16);
  ButtonWindow w;
  Settings& settings = GetSettings();
  settings.showLockNotificationIcon = 1;
  // Locking is refused while no button could unlock again, so these actions must be assigned
  // before SetButtonLock(true).
  settings.SetButtonCommand(5, 17);  // Lock (hold to unlock)
  settings.SetButtonCommand(6, 18);  // Unlock
  SetButtonLock(true);
  ASSERT_TRUE(IsLockNotificationShown());
  // The icon waits in the task bar; a tap on it opens the bubble.
  ASSERT_TRUE(app_test::TapTaskBarIcon());
  ASSERT_TRUE(PumpMessagesUntil([] { return plat::shell::BubbleWindow() != nullptr; }, 2000));
  ButtonWindow::Pump();
  gdi_test::ExpectMatchesGolden(ui::ScreenImage(), Golden("lock-notification-240x320.png"), 0);
  SetButtonLock(false);
  // No messages are pumped in between: unlocking itself must take the open bubble down before it
  // returns.
  EXPECT_EQ(plat::shell::BubbleWindow(), nullptr);
}

// Presses and releases hardware button 1 once the dialog is up.
uint32_t g_released = 0;
// The timer has no window, so it is killed by the id passed in. Without that it would fire again
// every 50 ms and press the button repeatedly.
void PressButtonOne(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(nullptr, id);
  ui::InjectHardwareButton(1, true);
  ui::InjectHardwareButton(1, false);
  g_released = plat::time::GetTickCount();
}
// Command 1 is the standard OK id. It is posted, so this callback returns before the dialog
// handles it and closes.
void PressOk(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(nullptr, id);
  ui::PostMessage(ui::GetActiveWindow(), ui::WM_COMMAND, 1, 0);
}
// Command 2 is the standard Cancel id.
void PressCancel(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(nullptr, id);
  ui::PostMessage(ui::GetActiveWindow(), ui::WM_COMMAND, 2, 0);
}

TEST(ButtonPictures, AssignButtonAnswersThePressedEntry) {
  plat::gdi::ConfigureScreen(240, 320, 16);
  ButtonWindow w;
  struct Case {
    ui::TIMERPROC act;
    int result;
  };
  // The answer is the table index of the pressed button (5 for hardware button 1), 0 for OK and -1
  // for Cancel.
  for (const Case& c : {Case{&PressButtonOne, 5}, Case{&PressOk, 0}, Case{&PressCancel, -1}}) {
    // The dialog call returns only once it is answered, so the timer that answers it has to be
    // running beforehand.
    ui::SetTimer(nullptr, 0, 50, c.act);
    EXPECT_EQ(RunAssignButtonDialog(w.window), c.result);
    // However the dialog ends, its owner must accept input again and no owner window may stay
    // recorded.
    EXPECT_TRUE(ui::IsWindowEnabled(w.window));
    EXPECT_EQ(GetButtonOwnerWindow(), nullptr);
  }
  // About 200 ms after the release.
  ui::SetTimer(nullptr, 0, 50, &PressButtonOne);
  RunAssignButtonDialog(w.window);
  // Unsigned subtraction gives the right span even if the tick count wraps to zero between the two
  // readings.
  const uint32_t after = plat::time::GetTickCount() - g_released;
  EXPECT_GE(after, 190u);
  EXPECT_LT(after, 900u);
}

TEST(ButtonPictures, RenderDialogDrawsAssignButton) {
  TestDir dir;
  const std::string out = dir / "assign-button.png";
  // The variables precede the command, so they apply to the tool's process and leave the test's
  // own environment alone. The quotes keep paths with spaces whole, and 2>&1 puts the tool's
  // errors into the test output.
  const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:240x320 ORVANTO_HOME='" + dir.path() +
                              "' '" ORVANTO_BIN_DIR "/orvanto-tool' render-dialog assign-button '" + out + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string error;
  const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
  ASSERT_TRUE(image) << error;
  gdi_test::ExpectMatchesGolden(*image, Golden("assign-button-240x320.png"), 0);
}

}  // namespace
}  // namespace orv::testing::app_button_pictures_test
