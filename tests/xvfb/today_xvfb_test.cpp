// Two real processes: the player headless, playing a tone and a tagged file in real time on SDL's disk
// audio driver, and orvanto-today with the registered orvantotoday item in its SDL window on a private X
// server, driven with xdotool. The item's commands reach the player through both links: the state broker
// and the message queue (the default system), and the window messages of older systems (",os=4.21").
#include "xvfb/player_harness.h"
#include "test_paths.h"

namespace xvfb_today_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;
namespace ui = plat::ui;
namespace reg = plat::registry;

constexpr uint32_t kRemoteIsPlaying = 121;
constexpr uint32_t kShuffleBit = 1u << 20;
constexpr uint32_t kRemoteGetPosition = 105;

std::string RunToday(const TestDir& home, const std::string& args) {
  const std::string command = "ORVANTO_HOME='" + home.path() + "' ORVANTO_DISPLAY=none '" ORVANTO_BIN_DIR
                              "/orvanto-today' " + args + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return pclose(pipe) == 0 ? "" : "orvanto-today " + args + ": " + out;
}

// The published state word and title of the player (gen_suite's state publisher).
uint32_t PublishedState() {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"System\\State\\Orvanto", &key) != reg::ERROR_SUCCESS) return 0;
  reg::DWORD value = 0, size = sizeof value, type = 0;
  reg::RegQueryValueEx(key, u"State", &type, &value, &size);
  reg::RegCloseKey(key);
  return value;
}
std::u16string PublishedTitle() {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"System\\State\\Orvanto", &key) != reg::ERROR_SUCCESS) return {};
  char16_t text[512] = {};
  reg::DWORD size = sizeof text - 2, type = 0;
  reg::RegQueryValueEx(key, u"FormattedTitle", &type, text, &size);
  reg::RegCloseKey(key);
  return text;
}

// A minute of a 400 Hz square wave, 8 kHz mono 16-bit: long enough for every step to run while it plays.
std::string WriteTone(const TestDir& home) {
  const uint32_t rate = 8000, frames = rate * 60;
  std::string wav = "RIFF";
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le(36 + frames * 2, 4);
  wav += "WAVEfmt ";
  le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 2, 4), le(2, 2), le(16, 2);
  wav += "data";
  le(frames * 2, 4);
  for (uint32_t i = 0; i < frames; ++i) le((i / 10) % 2 ? 6000 : static_cast<uint16_t>(-6000), 2);
  WriteText(home / "tone.wav", wav);
  return home / "tone.wav";
}

// Whether every 4-byte pixel of a frame region is the first one.
bool Uniform(const std::string& pixels) {
  for (size_t i = 4; i + 4 <= pixels.size(); i += 4)
    if (pixels.compare(i, 4, pixels, 0, 4) != 0) return false;
  return true;
}

class TodayXvfb : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ORVANTO_BIN_DIR "/orvantotoday.so")) GTEST_SKIP() << "orvantotoday.so is not built";
    std::string why;
    if (!server_.Start(&why)) ORVANTO_NO_XVFB(why);
    env_.Set("ORVANTO_HOME", home_.path());
    ASSERT_EQ(RunToday(home_, "--register"), "");
    ASSERT_EQ(RunToday(home_, "--enable Orvanto"), "");
  }
  void TearDown() override {
    today_.reset();
    player_.reset();
    // The next case reads the store of its own data folder.
    reg::Close();
  }

  void StartPlayer() {
    player_.emplace(home_.path(), std::vector<std::string>{WriteTone(home_), ORVANTO_FIXTURES "/mp3/tagged.mp3"},
                    std::vector<std::string>{"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk",
                                             "SDL_DISKAUDIOFILE=" + (home_ / "audio.raw")},
                    home_ / "player_err.txt");
    player = RunningWindow();
    ASSERT_NE(player, nullptr) << ReadText(home_ / "player_err.txt");
  }
  void StartToday() {
    today_.emplace(home_.path(), std::vector<std::string>{},
                   std::vector<std::string>{"DISPLAY=" + server_.display(), "SDL_VIDEODRIVER=x11",
                                            "ORVANTO_DISPLAY=sdl",
                                            std::string("ORVANTO_DEVICE=pocketpc:240x320") + GetParam(),
                                            // for the player a tap starts, which inherits them
                                            "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (home_ / "audio2.raw")},
                   home_ / "today_err.txt", ORVANTO_BIN_DIR "/orvanto-today");
    // Its window has its own title, not the player's.
    xwindow_ = SdlWindow(server_, "Orvanto Today");
    ASSERT_NE(xwindow_, 0u) << ReadText(home_ / "today_err.txt") << server_.Trouble();
  }
  void Keys(const std::string& keys) {
    server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " key --window " + std::to_string(xwindow_) +
                    " " + keys);
  }
  // Keys one at a time, paced: the item and its menu take them in order on one thread, and some draw
  // nothing (the buttons of older systems show no focus) while the title and the seek bar animate on
  // their own, so no frame tells that one was taken; what the keys reach is waited for after them.
  void Step(const std::vector<std::string>& keys) {
    std::string all = "--delay 150";
    for (const std::string& key : keys) all += " " + key;
    Keys(all);
  }
  void Tap(int x, int y) { server_.Xdotool(Click(xwindow_, {x, y, x + 1, y + 1})); }
  // The item's top band, where the title scrolls, the time counts and the seek bar's thumb moves while the
  // player plays (the older systems' layout sits a few pixels lower).
  static constexpr ui::RECT kMoving{26, 0, 240, 46};
  // Taps the icon area and waits for the context menu to show.
  void OpenMenu() {
    const std::string plain = Frame(server_.display(), xwindow_);
    Tap(10, 10);
    NextSteadyBeside(server_.display(), xwindow_, plain, kMoving);
  }
  // The item shows the player running: its five buttons cross the row below the title, which is one
  // colour of the background otherwise.
  bool ButtonsShown() {
    const std::string frame = Frame(server_.display(), xwindow_);
    const std::string row = Region(frame, {40, 63, 215, 64});
    return !row.empty() && !Uniform(row);
  }
  // The seek bar's thumb: the middle of what differs from the background on a row above the channel
  // (device pixels); 0 when it cannot be seen.
  static constexpr int kSeekLeft = 28, kSeekRight = 232, kThumbRow = 30;
  int ThumbX() {
    const std::string row = Pixels(server_.display(), xwindow_, {0, kThumbRow, 240, kThumbRow + 1});
    if (row.size() < size_t(240 * kScale * 4)) return 0;
    const std::string background = row.substr(size_t(236 * kScale * 4), 4);
    int first = -1, last = -1;
    for (int x = kSeekLeft - 4; x < kSeekRight; ++x)
      if (row.compare(size_t(x * kScale * 4), 4, background) != 0) {
        if (first < 0) first = x;
        last = x;
      }
    return first < 0 ? 0 : (first + last) / 2;
  }
  std::string Err() const { return ReadText(home_ / "today_err.txt") + ReadText(home_ / "player_err.txt"); }

  Xvfb server_;
  TestDir home_;
  EnvGuard env_;
  std::optional<PlayerProcess> today_, player_;
  ui::HWND player = nullptr;
  unsigned long xwindow_ = 0;
};

TEST_P(TodayXvfb, ButtonsSeekKeysAndTheSeekBarReachThePlayer) {
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  ASSERT_TRUE(WaitFor([&] { return Ask(player, kRemoteIsPlaying) == 1; }, 60000)) << Err();
  ASSERT_NO_FATAL_FAILURE(StartToday());
  ASSERT_TRUE(WaitFor([&] { return ButtonsShown(); }, 60000)) << Err();

  // Down gives the item the selection (the item itself), then moves to the seek bar and the buttons Back,
  // Play, Pause, Stop and Next. Return presses the focused button.
  Step({"Down", "Down", "Down", "Down", "Down", "Return"});  // Pause
  ASSERT_TRUE(WaitFor([&] { return Ask(player, kRemoteIsPaused) == 1; })) << Err();

  // Paused, the position holds still. Right on the seek bar seeks ten seconds on.
  const intptr_t paused = Ask(player, kRemoteGetPosition);
  Step({"Up", "Up", "Up", "Right"});
  EXPECT_TRUE(WaitFor([&] {
    const intptr_t now = Ask(player, kRemoteGetPosition);
    return now >= paused + 9000 && now <= paused + 11000;
  })) << paused << " then " << Ask(player, kRemoteGetPosition);

  // Dragging the thumb to the middle of the bar seeks to about the middle of the minute.
  ASSERT_TRUE(WaitFor([&] { return ThumbX() > kSeekLeft; })) << Err();
  const int from = ThumbX();
  server_.Xdotool("mousemove --window " + std::to_string(xwindow_) + " " + std::to_string(from * kScale) + " " +
                  std::to_string(kThumbRow * kScale) + " mousedown 1 mousemove --window " + std::to_string(xwindow_) +
                  " " + std::to_string(130 * kScale) + " " + std::to_string(kThumbRow * kScale) + " mouseup 1");
  EXPECT_TRUE(WaitFor([&] {
    const intptr_t now = Ask(player, kRemoteGetPosition);
    return now >= 25000 && now <= 37000;
  })) << "thumb at " << from << ", position " << Ask(player, kRemoteGetPosition);

  Step({"Down", "Down", "Return"});  // from the seek bar: Back, then Play
  EXPECT_TRUE(WaitFor([&] { return Ask(player, kRemoteIsPlaying) == 1 && Ask(player, kRemoteIsPaused) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Links, TodayXvfb, ::testing::Values("", ",os=4.21"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? std::string("Broker") : std::string("Window");
                         });

class TodayCommandsXvfb : public TodayXvfb {};

TEST_P(TodayCommandsXvfb, NextShuffleAndCloseReachThePlayerAndATapStartsOne) {
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  ASSERT_TRUE(WaitFor([&] { return Ask(player, kRemoteIsPlaying) == 1; }, 60000)) << Err();
  ASSERT_NO_FATAL_FAILURE(StartToday());
  ASSERT_TRUE(WaitFor([&] { return ButtonsShown(); }, 60000)) << Err();

  // Next: the published title moves on and the item's title follows.
  const std::u16string firstTitle = PublishedTitle();
  const std::string before = Frame(server_.display(), xwindow_);
  Step({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
  EXPECT_TRUE(WaitFor([&] { return PublishedTitle() != firstTitle && !PublishedTitle().empty(); }))
      << "entry " << Ask(player, kRemoteCurrentIndex);
  const ui::RECT titleRow{28, 0, 200, 24};
  EXPECT_TRUE(WaitFor([&] {
    const std::string now = Frame(server_.display(), xwindow_);
    return !now.empty() && Region(now, titleRow) != Region(before, titleRow);
  }));

  // The context menu in the icon area: Shuffle (the seventh command); then the last, Orvanto, and its
  // last, Close.
  const uint32_t shuffled = PublishedState() & kShuffleBit;
  OpenMenu();
  Step({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
  EXPECT_TRUE(WaitFor([&] { return (PublishedState() & kShuffleBit) != shuffled; }))
      << PublishedState() << ", shuffle " << Ask(player, kRemoteGetShuffle);
  OpenMenu();
  Step({"Up", "Right", "Up", "Return"});
  EXPECT_EQ(player_->Wait(20000), 0) << Err();

  // No player: once the item says so, a tap starts one from the installation folder.
  ASSERT_TRUE(WaitFor([&] { return !ButtonsShown(); })) << Err();
  Tap(100, 10);
  player = RunningWindow();
  ASSERT_NE(player, nullptr) << Err();
  // The player a tap starts shows its own window on this display, over the Today screen, and takes the
  // keyboard: its window is taken off the screen (as another screen of the handheld would hide it).
  ASSERT_TRUE(WaitFor([&] { return Ask(player, kRemoteIsPlaying) >= 0; })) << Err();
  ASSERT_TRUE(WaitFor([&] {
    bool others = false;
    std::istringstream ids(server_.Xdotool("search --onlyvisible --name '^Orvanto$'"));
    for (std::string id; ids >> id;)
      if (std::stoul(id) != xwindow_) {
        server_.Xdotool("windowunmap --sync " + id);
        others = true;
      }
    return !others && ButtonsShown();
  }, 60000)) << Err();
  OpenMenu();
  Step({"Up", "Right", "Up", "Return"});
  EXPECT_TRUE(WaitFor([&] { return !ui::IsWindow(player); }, 20000)) << Err();
}

INSTANTIATE_TEST_SUITE_P(Links, TodayCommandsXvfb, ::testing::Values("", ",os=4.21"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? std::string("Broker") : std::string("Window");
                         });

}  // namespace

}  // namespace xvfb_today_xvfb_test
