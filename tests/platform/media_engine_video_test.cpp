// Video through the media-player control: a WMV's pictures shown in the host window against ffmpeg's
// frame at the same time, placed and scaled to the host window, full screen, hidden on stop, and damaged
// video that still ends.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/media/media_player_control.h"
#include "platform/text/utf.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "support/env_guard.h"
#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/video_frames.h"

namespace platform_media_engine_video_test {

namespace {

using namespace plat::media;
using namespace videotest;
namespace ui = plat::ui;
namespace gdi = plat::gdi;

std::vector<ui::UINT> hostInput;

ui::LRESULT HostProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  if (m == ui::WM_LBUTTONDOWN) hostInput.push_back(m);
  return ui::DefWindowProc(w, m, wp, lp);
}

class MediaEngineVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsMediaPlayerControlAvailable());
    env_.Set("ORVANTO_AUDIO", "null");
    gdi::ConfigureScreen(240, 320, 16);
    // The host window at (8, 16), 160x120: the shape of the clip.
    host_ = MakeScreenWindow(u"EngineVideoHost", HostProc, 8, 16, 160, 120);
    ASSERT_NE(host_, nullptr);
    hostInput.clear();
    control_ = CreateMediaPlayerControl(host_);
    ASSERT_NE(control_, nullptr);
    control_->put_autoStart(false);
  }
  void TearDown() override {
    control_.reset();
    if (host_) ui::DestroyWindow(host_);
    PumpUntil([] { return false; }, 0.05);
  }

  // Opens `path`, plays it, pauses and sends it to `seconds`.
  void PauseAt(const std::string& path, double seconds) {
    ASSERT_TRUE(control_->put_URL(plat::text::Utf8ToUtf16(path)));
    ASSERT_TRUE(PumpUntil([&] { return control_->openState() == kOpenStateMediaOpen; }));
    ASSERT_TRUE(control_->play());
    ASSERT_TRUE(PumpUntil([&] { return control_->playState() == kPlayStatePlaying; }));
    ASSERT_TRUE(control_->pause());
    ASSERT_TRUE(control_->put_currentPosition(seconds));
  }

  // Waits for the screen at (x, y, width x height) to show `expected` (PSNR above `bound`).
  bool Shows(const gdi::RgbImage& expected, int x, int y, int width, int height, double bound) {
    return PumpUntil([&] { return PsnrDb(Crop(ui::ScreenImage(), x, y, width, height), expected) > bound; }, 10);
  }

  EnvGuard env_;
  TestDir dir_;
  ui::HWND host_ = nullptr;
  std::unique_ptr<MediaPlayerControl> control_;
};

TEST_F(MediaEngineVideoTest, PausedPictureInTheHostWindowMatchesFfmpegsFrame) {
  const std::string wmv = MakeWmv(dir_);
  ASSERT_FALSE(wmv.empty());
  PauseAt(wmv, 1.0);
  const auto media = control_->currentMedia();
  EXPECT_EQ(media->imageSourceWidth(), 320);
  EXPECT_EQ(media->imageSourceHeight(), 240);
  const gdi::RgbImage atOne = ReferenceFrame(dir_, wmv, 1.0, 160, 120);
  ASSERT_TRUE(Shows(atOne, 8, 16, 160, 120, 28.0));
  // Another position while paused shows its own picture.
  ASSERT_TRUE(control_->put_currentPosition(2.2));
  const gdi::RgbImage atTwo = ReferenceFrame(dir_, wmv, 2.2, 160, 120);
  ASSERT_TRUE(Shows(atTwo, 8, 16, 160, 120, 28.0));
  const gdi::RgbImage shown = Crop(ui::ScreenImage(), 8, 16, 160, 120);
  EXPECT_LT(PsnrDb(shown, atOne), PsnrDb(shown, atTwo) - 3);
  EXPECT_NEAR(control_->get_currentPosition(), 2.2, 0.05);

  // Playing on runs the pictures to the end; the last one stays.
  ASSERT_TRUE(control_->play());
  ASSERT_TRUE(PumpUntil([&] { return control_->playState() == kPlayStateMediaEnded; }));
  EXPECT_GT(PsnrDb(Crop(ui::ScreenImage(), 8, 16, 160, 120), ReferenceFrame(dir_, wmv, -1, 160, 120)), 28.0);
}

TEST_F(MediaEngineVideoTest, HostWindowPlacementFullScreenAndStop) {
  const std::string wmv = MakeWmv(dir_);
  ASSERT_FALSE(wmv.empty());
  // Audio-only media cannot go full screen.
  EXPECT_FALSE(control_->put_fullScreen(true));
  PauseAt(wmv, 1.0);
  ASSERT_TRUE(Shows(ReferenceFrame(dir_, wmv, 1.0, 160, 120), 8, 16, 160, 120, 28.0));

  // The host grows its window: the picture keeps its shape, centred (240x180 in 240x240).
  ui::MoveWindow(host_, 0, 0, 240, 240, true);
  control_->put_stretchToFit(true);
  ASSERT_TRUE(control_->put_currentPosition(1.0));
  EXPECT_TRUE(Shows(ReferenceFrame(dir_, wmv, 1.0, 240, 180), 0, 30, 240, 180, 28.0));
  // At its own size the picture is not enlarged.
  control_->put_stretchToFit(false);
  ASSERT_TRUE(control_->put_currentPosition(1.0));
  EXPECT_TRUE(Shows(ReferenceFrame(dir_, wmv, 1.0, 240, 180), 0, 30, 240, 180, 28.0));

  // Full screen: the picture fills the screen's width, black above and below; a tap reaches the host.
  ASSERT_TRUE(control_->put_fullScreen(true));
  EXPECT_TRUE(control_->get_fullScreen());
  ASSERT_TRUE(control_->put_currentPosition(1.0));
  EXPECT_TRUE(Shows(ReferenceFrame(dir_, wmv, 1.0, 240, 180), 0, 70, 240, 180, 28.0));
  const gdi::RgbImage band = Crop(ui::ScreenImage(), 0, 0, 240, 60);
  EXPECT_EQ(band.rgb, std::vector<uint8_t>(band.rgb.size(), 0));
  const ui::HWND top = ui::WindowFromPoint({120, 300});
  ASSERT_NE(top, host_);
  ui::SendMessage(top, ui::WM_LBUTTONDOWN, 0, 0);
  PumpUntil([] { return !hostInput.empty(); }, 2);
  EXPECT_EQ(hostInput, std::vector<ui::UINT>{ui::WM_LBUTTONDOWN});
  ASSERT_TRUE(control_->put_fullScreen(false));
  EXPECT_FALSE(ui::IsWindow(top));

  // Stop hides the video: the host window's own background shows again.
  ASSERT_TRUE(control_->stop());
  PumpUntil([] { return false; }, 0.1);
  EXPECT_EQ(ui::WindowFromPoint({120, 120}), host_);
}

TEST_F(MediaEngineVideoTest, DamagedVideoEndsCleanly) {
  const std::string wmv = MakeWmv(dir_);
  ASSERT_FALSE(wmv.empty());
  std::string bytes = refpcm::ReadBytes(wmv);
  ASSERT_GT(bytes.size(), 20000u);
  // Garbage over the middle of the file, packets of both streams included.
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 6000; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  const std::string damaged = dir_ / "damaged.wmv";
  std::ofstream(damaged, std::ios::binary) << bytes;
  ASSERT_TRUE(control_->put_URL(plat::text::Utf8ToUtf16(damaged)));
  ASSERT_TRUE(PumpUntil([&] { return control_->openState() == kOpenStateMediaOpen; }));
  ASSERT_TRUE(control_->play());
  // It ends (by itself or on an error) and never hangs.
  ASSERT_TRUE(PumpUntil([&] {
    const int32_t state = control_->playState();
    return state == kPlayStateMediaEnded || (state == kPlayStateStopped && control_->errorCount() > 0);
  }));
  control_->close();
}

}  // namespace

}  // namespace platform_media_engine_video_test
