// A video in the real orvanto window: it takes the visualization panel (the skin's large area), a tap on
// it toggles full screen once (the Windows Media host's) or leaves it where it is (the filter graph's tap
// only ends full screen), its end gives the panel back, and the desktop's close then ends the player.
#include <chrono>
#include <string>
#include <thread>

#include "player_harness.h"
#include "support/video_frames.h"

namespace xvfb_player::xvfb_vis_video_xvfb_test {
namespace {

// A container and the decoder that plays it: AVI through the Windows Media host, Matroska through the
// filter graph.
struct Container {
  const char* name;
  const char* codecs;
  bool tapGoesFullScreen;
};

class VisVideoXvfb : public PlayerXvfbHarness, public ::testing::WithParamInterface<Container> {};

TEST_P(VisVideoXvfb, AVideoTakesThePanelATapTogglesFullScreenAtMostOnceAndTheEndGivesThePanelBack) {
  // Long enough to be tapped while it plays; the fixtures last a second.
  const std::string video = home_ / (std::string("bars.") + GetParam().name);
  ASSERT_TRUE(videotest::RunFfmpeg(
      "-f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 8 " +
      std::string(GetParam().codecs) + " -ac 2 '" + video + "'"));
  ASSERT_EQ(RunTool(home_, "settings visFullscreen=0").status, 0);
  const ui::RECT list = ControlRect(u"PLAYLISTLIST");
  const ui::RECT play = ControlRect(u"PLAY");
  ASSERT_GT(list.bottom - list.top, 10);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", video}, PlayerEnv()).Wait(20000), 0);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 1; }));
  const std::string stopped = Pixels(server_.display(), xwindow_, play);
  server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, play));
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();

  // The video's pictures run in the large area; the rest of the skin shows.
  const std::string first = Pixels(server_.display(), xwindow_, list);
  EXPECT_TRUE(WaitFor([&] { return Pixels(server_.display(), xwindow_, list) != first; }, 30000))
      << "the video does not show in the panel";
  const std::string button = Pixels(server_.display(), xwindow_, play);
  EXPECT_NE(button, first);

  // A tap on the video: full screen over the skin's buttons, and it stays so (the tap is not handled
  // twice, which would toggle it back); or, for the filter graph, the video stays in the panel.
  auto covered = [&] {
    const std::string now = Pixels(server_.display(), SdlWindow(server_), play);
    return !now.empty() && now != button && now != stopped;
  };
  if (GetParam().tapGoesFullScreen) {
    EXPECT_TRUE(RetryUntil(3, 2000, [&] { server_.Xdotool(Click(SdlWindow(server_), list)); }, covered))
        << "the video did not go full screen";
  } else {
    server_.Xdotool(Click(SdlWindow(server_), list));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  if (Ask(window_, kRemoteIsPlaying) == 1) {
    EXPECT_EQ(covered(), GetParam().tapGoesFullScreen);
  }

  // The end gives the panel back: the skin shows whole again, stopped.
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 0; }, 30000));
  EXPECT_TRUE(WaitFor([&] { return Pixels(server_.display(), SdlWindow(server_), play) == stopped; }, 30000))
      << "the skin did not come back after the video";
  ClosePlayer(SdlWindow(server_));
  const std::string expected = GetParam().tapGoesFullScreen ? "\nvisFullscreen=1\n" : "\nvisFullscreen=0\n";
  EXPECT_NE(RunTool(home_, "settings").out.find(expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Decoders, VisVideoXvfb,
                         ::testing::Values(Container{"avi", "-c:v mpeg4 -c:a libmp3lame", true},
                                           Container{"mkv", "-c:v mpeg4 -c:a libvorbis", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xvfb_player::xvfb_vis_video_xvfb_test
