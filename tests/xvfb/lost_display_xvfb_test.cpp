// The X server goes away under the player (an ssh -X session dropped, the desktop ended), while it plays
// and while it is paused: it saves what it saves at Exit, says so in one line of its log and ends with
// status 1; at the next start its list and the place in the file are back.
#include "xvfb/player_harness.h"

namespace xvfb_lost_display_xvfb_test {

namespace {

using namespace xvfb_player;
namespace ui = plat::ui;

constexpr uint32_t kRemoteSeekTo = 101;
constexpr uint32_t kRemoteGetPosition = 105;
constexpr int kSeekSeconds = 40;

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

class LostDisplayXvfb : public PlayerXvfbHarness, public ::testing::WithParamInterface<bool> {
 protected:
  // Four minutes of 128 kbps MP3, 3.8 MB as a song is, made once for both cases: the frames of a
  // two-second fixture that follow its header frame, copy after copy.
  static void SetUpTestSuite() {
    folder_ = new TestDir;
    const std::string clip = ReadText(ORVANTO_FIXTURES "/mp3/cbr128.mp3");
    const size_t header = 144 * 128000 / 44100 + ((clip[2] >> 1) & 1);
    ASSERT_EQ(clip.substr(header, 2), "\xff\xfb");
    std::string song;
    while (song.size() < 3800000) song += clip.substr(header);
    WriteText(Song(), song);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Song() { return *folder_ / "song.mp3"; }
  // The running player is handed `args` as another start of the program would.
  void HandOver(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    EXPECT_EQ(PlayerProcess(home_.path(), args, env).Wait(20000), 0) << testing::PrintToString(args);
  }
  int32_t Position(ui::HWND window) { return static_cast<int32_t>(Ask(window, kRemoteGetPosition)); }

  static inline TestDir* folder_ = nullptr;
};

TEST_P(LostDisplayXvfb, ThePlayerSavesLogsAndEndsWithStatusOne) {
  const bool paused = GetParam();
  // The place in the file comes back when the user has the player resume where it stopped.
  ASSERT_EQ(RunTool(home_, "settings autoResume=1").status, 0);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  HandOver({Song()}, PlayerEnv());
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Situation();
  ASSERT_EQ(Ask(window_, kRemoteEntries), 1);
  Ask(window_, kRemoteSeekTo | kSeekSeconds << 16);
  int32_t position = 0;
  ASSERT_TRUE(WaitFor([&] { return (position = Position(window_)) >= kSeekSeconds * 1000; })) << position;
  // The place kept is the one the window shows: its time label moves on once after the seek.
  const ui::RECT time = ControlRect(u"TRACKVIEW");
  const std::string shown = Pixels(server_.display(), xwindow_, time);
  ASSERT_TRUE(WaitFor([&] { return Pixels(server_.display(), xwindow_, time) != shown; })) << Situation();
  if (paused) {
    HandOver({"/COMMAND", "3"}, PlayerEnv());
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPaused) == 1; })) << Situation();
  }

  const std::string display = server_.display();
  server_.Stop();
  EXPECT_EQ(player_->Wait(30000), 1) << Err();
  EXPECT_EQ(LinesWith(ReadText(home_ / "orvanto.log"), "display " + display).size(), 1u)
      << ReadText(home_ / "orvanto.log");
  EXPECT_NE(ReadText(home_ / "current.dat").find(Song()), std::string::npos);

  // Started again without a display: the list is there, and playing goes on from where it was.
  const std::vector<std::string> env = {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk",
                                        "SDL_DISKAUDIOFILE=" + (home_ / "audio.raw")};
  PlayerProcess next(home_.path(), {}, env, home_ / "err-next.txt");
  const ui::HWND window = RunningWindow();
  ASSERT_NE(window, nullptr) << ReadText(home_ / "err-next.txt");
  EXPECT_EQ(Ask(window, kRemoteEntries), 1);
  HandOver({"/COMMAND", "2"}, env);
  ASSERT_TRUE(WaitFor([&] { return Ask(window, kRemoteIsPlaying) == 1; }));
  // Played from the start it would not get there within the wait.
  int32_t resumed = 0;
  EXPECT_TRUE(WaitFor([&] { return (resumed = Position(window)) >= kSeekSeconds * 1000 - 1000; }, 10000))
      << resumed << " ms: " << ReadText(home_ / "bookmarks.dat");
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(20000), 0) << ReadText(home_ / "err-next.txt");
}

INSTANTIATE_TEST_SUITE_P(PlayingAndPaused, LostDisplayXvfb, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Paused" : "Playing"; });

}  // namespace

}  // namespace xvfb_lost_display_xvfb_test
