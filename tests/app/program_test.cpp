// The orvanto program as real processes: hand-over, one player per data folder, and closing by signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/app_messages.h"
#include "app/queue_thread.h"
#include "platform/ipc/msg_queue.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/player_process.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace {

namespace ui = plat::ui;

const std::string kProgram = ORVANTO_BIN_DIR "/orvanto";
const std::string kFixtureA = ORVANTO_FIXTURES "/mp3/cbr128.mp3";
const std::string kFixtureB = ORVANTO_FIXTURES "/mp3/vbr.mp3";

// A headless player process with its own data folder and the null audio device.
class Player : public PlayerProcess {
 public:
  Player(const std::string& home, std::vector<std::string> args)
      : PlayerProcess(home, std::move(args), {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=null"}) {}
};

int RunToEnd(const std::string& home, std::vector<std::string> args) { return Player(home, std::move(args)).Wait(30000); }

// The player window of the data folder in ORVANTO_HOME once its skin is applied.
ui::HWND WaitForRunningWindow() {
  for (int i = 0; i < 1500; ++i) {
    if (ui::HWND window = ui::FindWindow(orv::kMainWindowClass, nullptr);
        window && ui::GetWindowLong(window, ui::GWL_USERDATA) == orv::MAIN_WINDOW_RUNNING)
      return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

intptr_t Remote(ui::HWND window, uint32_t code) {
  uintptr_t result = 0;
  ui::SendMessageTimeout(window, orv::WMU_BUTTON_ACTION, code, 3, ui::SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<intptr_t>(result);
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

constexpr uint32_t kRemoteCurrentIndex = 123;
constexpr uint32_t kRemoteCount = 125;
constexpr uint32_t kRemoteGetRepeat = 106;
constexpr uint32_t kRemoteGetVolume = 110;
constexpr uint32_t kRemoteSetRepeat = 107;
constexpr uint32_t kRemoteSetVolume = 111;

// A player of a data folder of its own, started with `args`; `window` once it runs. End() asks it to end.
struct RunningPlayer {
  explicit RunningPlayer(std::vector<std::string> args) {
    env.Set("ORVANTO_HOME", home.path());
    player.emplace(home.path(), std::move(args));
    window = WaitForRunningWindow();
  }
  int End() {
    player->Signal(SIGTERM);
    return player->Wait(10000);
  }
  TestDir home;
  EnvGuard env;
  std::optional<Player> player;
  ui::HWND window = nullptr;
};

TEST(AppProgram, SecondStartsHandOverAndSigtermSavesAndExits) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  Player first(home.path(), {kFixtureA});
  const ui::HWND window = WaitForRunningWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 1; }));

  EXPECT_EQ(RunToEnd(home.path(), {"/ENQUEUE", kFixtureB}), 0);
  EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 2; }));
  EXPECT_EQ(ui::FindWindow(orv::kMainWindowClass, nullptr), window) << "no second player";

  // The harness's remote: a code answered, and a request (repeat on) through the player's message queue.
  EXPECT_EQ(RunTool(home, "remote 125").out, "2\n");
  EXPECT_EQ(Remote(window, kRemoteGetRepeat), 0);
  EXPECT_EQ(RunTool(home, "remote --queue " + std::to_string(kRemoteSetRepeat | 1 << 16) + " 1").status, 0);
  EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteGetRepeat) == 1; }));

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10000), 0);
  EXPECT_NE(ReadText(home / "current.dat").find(kFixtureA), std::string::npos);
}

TEST(AppProgram, SeveralFilesPlayFromTheFirst) {
  RunningPlayer run({kFixtureA, kFixtureB});
  ASSERT_NE(run.window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(run.window, kRemoteCount) == 2; }));
  EXPECT_EQ(Remote(run.window, kRemoteCurrentIndex), 0);
  EXPECT_EQ(run.End(), 0);
}

// Another process writes records the player must not act on: too short, of an unknown kind, of an unknown
// code; then a sound one, which must still be taken.
TEST(AppProgram, QueueRecordsOfAnotherSizeOrKindChangeNothing) {
  RunningPlayer run({kFixtureA});
  const ui::HWND window = run.window;
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 1; }));
  plat::ipc::MsgQueue queue = plat::ipc::MsgQueue::Open(orv::kPlayerQueueName, false);
  ASSERT_TRUE(queue.valid());
  const uint32_t repeatOn = kRemoteSetRepeat | 1 << 16;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } hostile[] = {
      {"eight bytes", [&] {
         auto r = orv::EncodeQueueRecord({orv::kQueueCodeCommand, repeatOn, 1});
         r.resize(8);
         return r;
       }()},
      {"eleven bytes", [&] {
         auto r = orv::EncodeQueueRecord({orv::kQueueCodeCommand, repeatOn, 1});
         r.resize(11);
         return r;
       }()},
      {"kind 2", orv::EncodeQueueRecord({orv::kQueueCodeCommand, repeatOn, 2})},
      {"kind 0xFFFFFFFF", orv::EncodeQueueRecord({orv::kQueueCodeCommand, repeatOn, 0xFFFFFFFFu})},
      {"another code", orv::EncodeQueueRecord({0x00C0DE02, repeatOn, 1})},
      {"empty", {}},
  };
  for (const auto& h : hostile) ASSERT_EQ(queue.Write(h.bytes.data(), h.bytes.size(), 5000), 0u) << h.what;
  // The queue is read in order: once a sound record after them is taken, the hostile ones were read.
  const auto volume = orv::EncodeQueueRecord({orv::kQueueCodeCommand, kRemoteSetVolume | 77u << 16, 1});
  ASSERT_EQ(queue.Write(volume.data(), volume.size(), 5000), 0u);
  EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteGetVolume) == 77; }));
  EXPECT_EQ(Remote(window, kRemoteGetRepeat), 0);
  EXPECT_EQ(Remote(window, kRemoteCount), 1);
  EXPECT_EQ(run.End(), 0);
}

TEST(AppProgram, SwitchesHandOverToo) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  Player first(home.path(), {});
  const ui::HWND window = WaitForRunningWindow();
  ASSERT_NE(window, nullptr);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/SILENT"}, {"/WAKEUP"}, {"/COMMAND", "4"}, {"/VOLUME=128"}})
    EXPECT_EQ(RunToEnd(home.path(), args), 0) << args[0];
  EXPECT_EQ(ui::FindWindow(orv::kMainWindowClass, nullptr), window) << "no second player";
  EXPECT_EQ(Remote(window, kRemoteGetVolume), 128);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10000), 0);
}

TEST(AppProgram, AFirstWakeUpStartsNothing) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  EXPECT_EQ(RunToEnd(home.path(), {"/wakeup"}), 0);
  const ToolRun remote = RunTool(home, "remote 121");
  EXPECT_NE(remote.status, 0);
  EXPECT_NE(remote.err.find("no player"), std::string::npos);
  EXPECT_EQ(ui::FindWindow(orv::kMainWindowClass, nullptr), nullptr);
  EXPECT_FALSE(std::filesystem::exists(home / "current.dat"));
}

TEST(AppProgram, TwoDataFoldersMakeTwoPlayers) {
  TestDir one, two;
  EnvGuard env;
  Player first(one.path(), {});
  env.Set("ORVANTO_HOME", one.path());
  ASSERT_NE(WaitForRunningWindow(), nullptr);
  Player second(two.path(), {});
  env.Set("ORVANTO_HOME", two.path());
  const ui::HWND other = WaitForRunningWindow();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(second.Wait(200), -1) << "the second player kept running";
  second.Signal(SIGINT);
  EXPECT_EQ(second.Wait(10000), 0);
  first.Signal(SIGHUP);
  EXPECT_EQ(first.Wait(10000), 0);
}

TEST(AppProgram, BadArgumentsFailWithOneLine) {
  TestDir home;
  const std::string command = "ORVANTO_HOME='" + home.path() + "' ORVANTO_DISPLAY=none '" + kProgram + "' 'a*b.mp3' 2>'" +
                              (home / "err.txt") + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = ReadText(home / "err.txt");
  EXPECT_NE(err.find("'*'"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
