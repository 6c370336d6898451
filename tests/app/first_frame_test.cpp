// The main window's first frame, headless, is the picture render-skin draws of the skin it chose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_keys.h"
#include "app/device.h"
#include "app/main_window.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace app_first_frame_test {

namespace {

namespace ui = plat::ui;

// Drains the queue, then sleeps 5 ms, until the sleeps add up to `ms`: 300 gives 60 rounds.
// Dispatch time is not counted, so the real wait can be longer. A WM_QUIT is taken off the queue
// and ends only that round's drain.
void PumpFor(uint32_t ms) {
  for (uint32_t waited = 0; waited < ms; waited += 5) {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE) && msg.message != ui::WM_QUIT) ui::DispatchMessage(&msg);
    plat::sync::Sleep(5);
  }
}

// One screen size a process: the settings live as long as the process.
class AppFirstFrame : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(AppFirstFrame, IsTheChosenSkinAsRenderSkinDrawsIt) {
  {
    const auto [width, height] = GetParam();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    TestDir home;
    EnvGuard env;
    // Has to be set before anything reads the settings, since they are loaded for the whole
    // process.
    env.Set("ORVANTO_HOME", home.path());
    env.Set("ORVANTO_AUDIO", "null");
    env.Set("ORVANTO_DISPLAY", "none");
    plat::device::Profile profile;
    profile.width = width;
    profile.height = height;
    plat::device::ScopedProfile scoped(profile);
    plat::gdi::ConfigureScreen(width, height, 16);
    orv::InstallHardwareButtonTable();
    orv::InstallDeviceLink();
    ASSERT_NE(orv::RegisterMainWindowClass(nullptr), 0);
    ASSERT_TRUE(orv::CreateMainWindow(nullptr, ui::SW_SHOW));
    const ui::HWND window = orv::App().mainWindow;
    PumpFor(300);
    // Stops here if startup has not finished after the wait, so that a half-started window is
    // never compared.
    ASSERT_EQ(ui::GetWindowLong(window, ui::GWL_USERDATA), orv::MAIN_WINDOW_RUNNING);
    // The frame, the list's rectangle and the skin path are all taken while the window is still
    // open, because it is closed before the tool runs.
    const plat::gdi::RgbImage frame = ui::ScreenImage();
    // The skin's PLAYLISTLIST area holds the playlist's list window, which also sets the skin's scroll
    // bar beside it; outside that band the frame is the skin as render-skin draws it.
    const ui::HWND list = orv::PeekPlayerCore()->GetPlaylist()->GetListWindow();
    ASSERT_NE(list, nullptr);
    ui::RECT band;
    ui::GetWindowRect(list, &band);
    // Works on its own copy and blackens the list's rows from its left edge to the image's right
    // edge, which takes in the scroll bar too. Rows and columns are clamped to the image. With
    // three bytes a pixel, x = 2, y = 1 in a 240 wide image starts at byte (240 + 2) * 3 = 726.
    auto outsideBand = [&](plat::gdi::RgbImage image) {
      for (int y = std::max(0, static_cast<int>(band.top)); y < std::min(image.height, static_cast<int>(band.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(band.left)); x < image.width; ++x)
          for (int c = 0; c < 3; ++c) image.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + c] = 0;
      return image;
    };
    const std::string chosen = plat::text::Utf16ToUtf8(orv::GetSettings().LoadSkinPath());
    ui::SendMessage(window, ui::WM_CLOSE, 1, 0);
    PumpFor(50);
    ui::UnregisterClass(u"Orvanto", nullptr);

    const std::string out = home / "render.png";
    // A path that is not a regular file, such as an empty one, adds no package argument.
    const std::string package = std::filesystem::is_regular_file(chosen) ? " '" + chosen + "'" : "";
    const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:" + size + " ORVANTO_HOME='" +
                                home.path() + "' '" ORVANTO_BIN_DIR "/orvanto-tool' render-skin" + package + " '" +
                                out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    const auto rendered = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(rendered) << error;
    // Both pictures get the same black band, so only pixels outside it can differ, and not one
    // may.
    EXPECT_EQ(plat::gdi::CountDifferentPixels(outsideBand(frame), outsideBand(*rendered), 0), 0u);
    // Compares the whole frame, so the list and its scroll bar, masked above, are checked here.
    gdi_test::ExpectMatchesGolden(frame, std::string(ORVANTO_FIXTURES "/app/first-frame-") + size + ".png", 0);
  }
}

// The suffix, such as 240x320, lets a test filter pick one size for each process.
INSTANTIATE_TEST_SUITE_P(Sizes, AppFirstFrame, ::testing::Values(std::pair{240, 320}, std::pair{480, 640}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace

}  // namespace app_first_frame_test
