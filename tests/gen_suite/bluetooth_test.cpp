// The headset keys on a private session bus.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "gen_suite/avrcp_helper.h"
#include "gen_suite/records.h"
#include "gen_suite_fixture.h"
#include "platform/ipc/msg_queue.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"
#include "support/env_guard.h"
#include "support/player_process.h"
#include "support/session_bus.h"
#include "support/test_dir.h"

namespace gen_suite::testing {
namespace {

namespace ipc = plat::ipc;
namespace ui = plat::ui;

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct Shell {
  int status = -1;
  std::string out;
};

Shell RunShell(const std::string& command) {
  Shell run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
  run.status = pclose(pipe);
  return run;
}

// What a desktop's media keys or BlueZ's mpris-proxy send.
Shell DbusSend(const std::string& member, const std::string& args = {},
               const std::string& name = "org.mpris.MediaPlayer2.orvanto") {
  return RunShell("dbus-send --session --print-reply --dest=" + name + " /org/mpris/MediaPlayer2 " + member + " " + args);
}

Shell PlayerProperty(const std::string& interface, const std::string& property) {
  return DbusSend("org.freedesktop.DBus.Properties.Get", "string:" + interface + " string:" + property);
}

// ---- Headset keys ---------------------------------------------------------------------------------------

using AvrcpMpris = GenSuiteTest;

void FollowPlayback(plat::media_keys::MprisStatus status) {
  using plat::media_keys::MprisStatus;
  std::uint32_t word = 1;
  const std::uint32_t code = status == MprisStatus::Playing  ? orv::HOSTREQ_PLAYING
                             : status == MprisStatus::Paused ? orv::HOSTREQ_PAUSE
                                                             : orv::HOSTREQ_STOPPED;
  EXPECT_LT(AvrcpHelperOnRequest(code, &word, sizeof word, nullptr, nullptr), 0) << "the player goes on";
}

TEST_F(AvrcpMpris, EachCallBecomesOneMediaKeyRecordByThePlayState) {
  using plat::media_keys::MprisStatus;
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
  TestDir home;
  EnvGuard env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  env.Set("ORVANTO_HOME", home.path());

  // The player's end of the queue, as its queue thread opens it.
  ipc::MsgQueueOptions options;
  options.flags = ipc::MSGQUEUE_ALLOW_BROKEN;
  options.max_message_size = 44;
  options.read_access = true;
  ipc::MsgQueue queue = ipc::MsgQueue::Create(u"OrvantoMsgQ", options);
  ASSERT_TRUE(queue.valid());

  ASSERT_NE(GetGenModule(nullptr, kAvrcpHelperRecord), nullptr) << "offered while a session bus answers";
  ASSERT_EQ(AvrcpHelperInit(), 0);
  ASSERT_NE(AvrcpService(), nullptr);
  EXPECT_EQ(AvrcpService()->BusName(), "org.mpris.MediaPlayer2.orvanto");
  EXPECT_NE(PlayerProperty("org.mpris.MediaPlayer2", "Identity").out.find("\"Orvanto\""), std::string::npos);

  struct Case {
    const char* member;
    const char* args;
    MprisStatus state;
    int key;  // -1: no record
  };
  const Case cases[] = {
      {"Next", "", MprisStatus::Playing, 75},
      {"Next", "", MprisStatus::Stopped, 75},
      {"Previous", "", MprisStatus::Playing, 76},
      {"Stop", "", MprisStatus::Playing, 69},
      {"PlayPause", "", MprisStatus::Paused, 68},
      {"Play", "", MprisStatus::Stopped, 68},
      {"Play", "", MprisStatus::Paused, 68},
      {"Play", "", MprisStatus::Playing, -1},
      {"Pause", "", MprisStatus::Playing, 68},
      {"Pause", "", MprisStatus::Paused, -1},
      {"Pause", "", MprisStatus::Stopped, -1},
      {"Seek", "int64:5000000", MprisStatus::Playing, 73},
      {"Seek", "int64:-5000000", MprisStatus::Playing, 72},
      {"Seek", "int64:0", MprisStatus::Playing, -1},
  };
  const char* const statusText[] = {"\"Stopped\"", "\"Playing\"", "\"Paused\""};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.args + " while " + statusText[static_cast<int>(c.state)]);
    FollowPlayback(c.state);
    EXPECT_NE(PlayerProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus").out.find(
                  statusText[static_cast<int>(c.state)]),
              std::string::npos);
    ASSERT_EQ(DbusSend(std::string("org.mpris.MediaPlayer2.Player.") + c.member, c.args).status, 0);
    // The record is written before the call is answered.
    std::uint8_t record[44] = {};
    std::size_t read = 0;
    const std::uint32_t error = queue.Read(record, sizeof record, &read, 0);
    if (c.key < 0) {
      EXPECT_EQ(error, plat::ERROR_TIMEOUT);
      continue;
    }
    ASSERT_EQ(error, 0u);
    std::uint8_t expected[24] = {124, 0, 0, 0, static_cast<std::uint8_t>(c.key)};
    EXPECT_EQ(std::vector<std::uint8_t>(record, record + read), std::vector<std::uint8_t>(expected, expected + 24));
  }

  // A second player (another data folder) serves under the instance name.
  auto second = plat::media_keys::MprisService::Start(kMprisName, "Orvanto", [](auto) {}, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->BusName(), "org.mpris.MediaPlayer2.orvanto.instance" + std::to_string(getpid()));
  second.reset();

  AvrcpHelperQuit();
  EXPECT_EQ(AvrcpService(), nullptr);
  EXPECT_NE(DbusSend("org.mpris.MediaPlayer2.Player.Next").status, 0) << "the name is let go at quit";
}

TEST(MprisPlayer, NextOnTheSessionBusAdvancesTheRunningPlayer) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
  TestDir home;
  EnvGuard env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  env.Set("ORVANTO_HOME", home.path());
  const std::vector<std::string> headless = {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=null"};
  PlayerProcess player(home.path(), {}, headless);
  ui::HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    window = ui::FindWindow(u"Orvanto", nullptr);
    return window && ui::GetWindowLong(window, ui::GWL_USERDATA) == 1;
  }));
  auto remote = [&](std::uint32_t code) {
    std::uintptr_t answer = 0;
    ui::SendMessageTimeout(window, orv::WMU_BUTTON_ACTION, code, 3, ui::SMTO_ABORTIFHUNG, 5000, &answer);
    return static_cast<std::intptr_t>(answer);
  };
  constexpr std::uint32_t kGetCurrentIndex = 123, kGetCount = 125;
  const std::string mp3 = ORVANTO_FIXTURES "/mp3/";
  EXPECT_EQ(PlayerProcess(home.path(), {"/ENQUEUE", mp3 + "cbr128.mp3", mp3 + "vbr.mp3", mp3 + "mono.mp3"}, headless)
                .Wait(30000),
            0);
  ASSERT_TRUE(WaitFor([&] { return remote(kGetCount) == 3; }));
  const std::intptr_t before = remote(kGetCurrentIndex);

  // The plug-in owns the name once the player has started its plug-ins.
  ASSERT_TRUE(WaitFor([&] { return DbusSend("org.mpris.MediaPlayer2.Player.Next").status == 0; }));
  EXPECT_TRUE(WaitFor([&] { return remote(kGetCurrentIndex) == before + 1; }));
  ASSERT_EQ(DbusSend("org.mpris.MediaPlayer2.Player.Next").status, 0);
  EXPECT_TRUE(WaitFor([&] { return remote(kGetCurrentIndex) == before + 2; }));

  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(20000), 0);
}

}  // namespace
}  // namespace gen_suite::testing
