// Next pressed quickly through a list that holds videos, as queued commands another program sends and as
// keys: every press acts (a video's window taking the activation leaves the keys mapped), and once the
// last entry plays, the player reports that stream's bit rate, sample rate and channels, and its info line
// shows them as it does when that entry is started on its own.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player_harness.h"
#include "support/video_frames.h"

namespace xvfb_player::xvfb_rapid_next_xvfb_test {
namespace {

constexpr int kRemotePlayIndex = 124;
constexpr int kRemoteFormat = 126;  // argument 0 sample rate (kHz), 1 bit rate (kbit/s), 2 channels
constexpr uint32_t kActionPlay = 2, kActionStop = 4, kActionNext = 19;

// A list of MP3s with two videos through the filter graph and one through the media host; the last entry
// is an MP3 of other figures than the videos'.
const char* const kEntries[] = {"a.mp3", "bars.mkv", "b.mp3", "clip.avi", "c.mp3", "cubes.mkv", "e.mp3"};
constexpr int kLast = 6;

struct Figures {
  intptr_t khz, kbps, channels;
  bool operator==(const Figures&) const = default;
};
std::string Describe(const Figures& f) {
  return std::to_string(f.kbps) + " kbit/s, " + std::to_string(f.khz) + " kHz, " + std::to_string(f.channels) +
         " channels";
}

class RapidNextXvfb : public PlayerXvfbHarness {
 protected:
  void Walk(const std::function<void()>& next);
  Figures Shown() {
    return {Ask(window_, kRemoteFormat), Ask(window_, kRemoteFormat | 1 << 16), Ask(window_, kRemoteFormat | 2 << 16)};
  }
  // A button action as a queued command delivers it: pressed, then released.
  void Action(uint32_t action) {
    ui::PostMessage(window_, orv::WMU_BUTTON_ACTION, action, orv::kButtonQueuedPress);
    ui::PostMessage(window_, orv::WMU_BUTTON_ACTION, action, orv::kButtonQueuedRelease);
  }
  // The skin's info line: bit rate, sample rate and the mono/stereo marks.
  ui::RECT InfoLine() {
    ui::RECT all{0, 0, 0, 0};
    for (const char16_t* name : {u"BITRATE", u"KHZ", u"MONO", u"STEREO"}) {
      const ui::RECT r = ControlRect(name);
      if (r.right <= r.left) continue;
      if (all.right <= all.left) {
        all = r;
        continue;
      }
      all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
             std::max(all.bottom, r.bottom)};
    }
    return all;
  }
  // The info line once it held still for a while.
  std::string SteadyInfo(const ui::RECT& info) {
    std::string last, now;
    WaitFor([&] {
      last = std::move(now);
      now = Region(Frame(server_.display(), SdlWindow(server_)), info);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return !now.empty() && now == last;
    });
    return now;
  }
};

void RapidNextXvfb::Walk(const std::function<void()>& next) {
  std::vector<std::string> args{"/ENQUEUE"};
  for (const char* name : kEntries) {
    const std::string path = home_ / name;
    const std::string file(name);
    if (file.ends_with(".mp3")) {
      std::filesystem::copy_file(kFixture, path);
    } else {
      ASSERT_TRUE(videotest::RunFfmpeg(
          "-f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 "
          "-c:v mpeg4 -c:a " +
          std::string(file.ends_with(".avi") ? "libmp3lame" : "libvorbis") + " -ac 2 '" + path + "'"));
    }
    args.push_back(path);
  }
  const ui::RECT info = InfoLine();
  ASSERT_GT(info.right, info.left);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  EXPECT_EQ(PlayerProcess(home_.path(), args, PlayerEnv()).Wait(20000), 0);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == kLast + 1; })) << Err();

  // The last entry started on its own: what it shows is what it shows after the walk.
  Ask(window_, kRemotePlayIndex | kLast << 16);
  Action(kActionPlay);
  Figures alone{};
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1 && (alone = Shown()).kbps > 0; }))
      << Describe(alone) << "\n" << Err();
  EXPECT_EQ(alone, (Figures{22, alone.kbps, 1}));  // the fixture: 22050 Hz, mono
  const std::string aloneInfo = SteadyInfo(info);
  Action(kActionStop);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 0; })) << Err();
  const std::string blankInfo = SteadyInfo(info);
  EXPECT_NE(blankInfo, aloneInfo);

  Ask(window_, kRemotePlayIndex);
  Action(kActionPlay);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1 && Shown().kbps > 0; })) << Err();
  // Six presses in 2.4 s.
  for (int i = 0; i < kLast; ++i) {
    next();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  intptr_t index = -1;
  ASSERT_TRUE(WaitFor([&] {
    return (index = Ask(window_, kRemoteCurrentIndex)) == kLast && Ask(window_, kRemoteIsPlaying) == 1;
  }, 20000)) << "entry " << index << ", playing " << Ask(window_, kRemoteIsPlaying) << "\n" << Err();
  Figures after{};
  EXPECT_TRUE(WaitFor([&] { return (after = Shown()) == alone; }, 5000))
      << "shows " << Describe(after) << " for " << Describe(alone) << "\n" << Err();
  std::string shownInfo;
  EXPECT_TRUE(WaitFor([&] { return (shownInfo = SteadyInfo(info)) == aloneInfo; }, 5000))
      << "the info line shows " << (shownInfo == blankInfo ? "nothing" : "other figures") << " for "
      << Describe(alone);
  ClosePlayer(SdlWindow(server_));
}

TEST_F(RapidNextXvfb, QueuedNextReachesTheLastEntryShowingItsOwnStreamFigures) {
  Walk([&] { Action(kActionNext); });
}

TEST_F(RapidNextXvfb, RightKeyReachesTheLastEntryShowingItsOwnStreamFigures) {
  // Each press must move on, also after a video took the screen. A loaded machine can let a tap's key-up
  // arrive so late that the press reads as a hold (a seek): such a press is repeated, at most three times.
  // The window is given the focus once, before the first press: a press after a video must act without
  // the player being activated again.
  bool focused = false;
  Walk([&] {
    const std::string id = std::to_string(SdlWindow(server_));
    if (!focused) server_.Xdotool("windowfocus --sync " + id);
    focused = true;
    const intptr_t before = Ask(window_, kRemoteCurrentIndex);
    RetryUntil(
        3, 5000, [&] { server_.Xdotool("key --window " + id + " Right"); },
        [&] { return Ask(window_, kRemoteCurrentIndex) != before; });
  });
}

}  // namespace
}  // namespace xvfb_player::xvfb_rapid_next_xvfb_test
