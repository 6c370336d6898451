#pragma once
// The player harness for visualization plug-ins in the real window: whether an area moves, and a fixture
// playing long enough for a loaded machine's slow looks.
#include <string>

#include "player_harness.h"

namespace xvfb_player {

class VisPluginHarness : public PlayerXvfbHarness {
 protected:
  // Whether the area's pixels differ between any two looks a tick or two apart. Full screen may make SDL
  // make its window anew: the window is found again each time.
  bool Moves(const ui::RECT& area) {
    xwindow_ = SdlWindow(server_);
    const std::string first = Pixels(server_.display(), xwindow_, area);
    return !first.empty() &&
           WaitFor([&] { return Pixels(server_.display(), xwindow_, area) != first; }, 3000);
  }
  // Plays the ten-second fixture three times over, so that a loaded machine's slow looks still find it
  // playing.
  void Play() {
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", kFixture}, PlayerEnv()).Wait(20000), 0);
      ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) >= i; }));
    }
    server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, ControlRect(u"PLAY")));
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
  }
};

}  // namespace xvfb_player
