// The headset keys on a private session bus, the headset route over a double of the sound server and over
// a private PulseAudio with a null sink that says it is a Bluetooth headset, and the legacy controls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "gen_suite/avrcp_helper.h"
#include "gen_suite/bt_headset.h"
#include "gen_suite/legacy_bt_controls.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/records.h"
#include "gen_suite_fixture.h"
#include "platform/audio/wave_out.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/ipc/msg_queue.h"
#include "platform/registry/state.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"
#include "support/env_guard.h"
#include "support/player_process.h"
#include "support/session_bus.h"
#include "support/shell_run.h"
#include "support/silent_bus.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_bluetooth_test {
namespace {

namespace audio = plat::audio;
namespace ipc = plat::ipc;
namespace menus = plat::controls;
namespace reg = plat::registry;
namespace ui = plat::ui;

// Checks three Bluetooth modules from outside: media keys through dbus-send, the headset route
// through the streams' sinks, and the legacy controls through their message boxes. Most effects
// arrive late, on another thread or in another process, so tests poll with WaitFor, which tries
// the condition before it looks at the clock and then every 10 ms. Where the plug-in's window
// lives on the test's own thread, PumpUntil must be used instead, or its messages would never be
// handled. Buses, homes and sound servers are private to a test and reached through environment
// variables.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Handles this thread's window messages until `done` holds.
bool PumpUntil(const std::function<bool()>& done) {
  return WaitFor([&] {
    // The queue is emptied before each look at `done`, so a change posted by another thread has
    // taken effect by the time it is tested.
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    return done();
  });
}

// What a desktop's media keys or BlueZ's mpris-proxy send.
Shell DbusSend(const std::string& member, const std::string& args = {},
               const std::string& name = "org.mpris.MediaPlayer2.orvanto") {
  // With --print-reply dbus-send waits for the answer, so a status of 0 means that the call was
  // answered without an error.
  return RunShell("dbus-send --session --print-reply --dest=" + name + " /org/mpris/MediaPlayer2 " + member + " " + args);
}

// A private session bus and data folder, set in the environment for the test's length.
struct BusAndHome {
  BusAndHome() {
    env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    env.Set("ORVANTO_HOME", home.path());
  }
  // Members are destroyed in reverse order: the environment goes back first, then the folder and
  // the bus it pointed to are removed.
  PrivateSessionBus bus;
  TestDir home;
  EnvGuard env;
};

Shell PlayerProperty(const std::string& interface, const std::string& property) {
  return DbusSend("org.freedesktop.DBus.Properties.Get", "string:" + interface + " string:" + property);
}

// ---- Headset keys ---------------------------------------------------------------------------------------

using AvrcpMpris = GenSuiteTest;

// Tells the helper the play state as the player would, by the request for that state. The answer
// has to be negative, which lets the player go on with its own handling.
void FollowPlayback(plat::media_keys::MprisStatus status) {
  using plat::media_keys::MprisStatus;
  std::uint32_t word = 1;
  const std::uint32_t code = status == MprisStatus::Playing  ? orv::HOSTREQ_PLAYING
                             : status == MprisStatus::Paused ? orv::HOSTREQ_PAUSE
                                                             : orv::HOSTREQ_STOPPED;
  EXPECT_LT(AvrcpHelperOnRequest(code, &word, sizeof word, nullptr, nullptr), 0) << "the player goes on";
}

// The test takes the player's place: it reports a play state, sends a call over the bus and reads
// the resulting record from the queue.
TEST_F(AvrcpMpris, EachCallBecomesOneMediaKeyRecordByThePlayState) {
  using plat::media_keys::MprisStatus;
  BusAndHome session;
  ASSERT_FALSE(session.bus.Address().empty()) << "dbus-daemon did not start";

  // The player's end of the queue, as its queue thread opens it.
  ipc::MsgQueueOptions options;
  options.flags = ipc::MSGQUEUE_ALLOW_BROKEN;
  options.max_message_size = 44;
  options.read_access = true;
  // Made before the helper starts, so the reading end is there when the first key is written.
  ipc::MsgQueue queue = ipc::MsgQueue::Create(u"OrvantoMsgQ", options);
  ASSERT_TRUE(queue.valid());

  ASSERT_NE(GetGenModule(nullptr, kAvrcpHelperRecord), nullptr) << "offered while a session bus answers";
  ASSERT_EQ(AvrcpHelperInit(), 0);
  ASSERT_NE(AvrcpService(), nullptr);
  // Init returns before the bus has granted the name, so the test has to wait; calls sent earlier
  // would find nobody under it.
  ASSERT_TRUE(WaitFor([] { return !AvrcpService()->BusName().empty(); })) << "the bus never granted the name";
  EXPECT_EQ(AvrcpService()->BusName(), "org.mpris.MediaPlayer2.orvanto");
  EXPECT_NE(PlayerProperty("org.mpris.MediaPlayer2", "Identity").out.find("\"Orvanto\""), std::string::npos);

  struct Case {
    const char* member;
    const char* args;
    MprisStatus state;
    int key;  // -1: no record
  };
  // Play, PlayPause and Pause share key 68, so the play state decides whether a Play or Pause
  // leads to a record: Play while playing and Pause while paused or stopped change nothing and
  // send none. For Seek only the sign counts: forward is 73, back is 72, and 0 sends none.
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
  // Indexed by the value of MprisStatus, so the order must stay Stopped, Playing, Paused.
  const char* const statusText[] = {"\"Stopped\"", "\"Playing\"", "\"Paused\""};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.args + " while " + statusText[static_cast<int>(c.state)]);
    FollowPlayback(c.state);
    // Reading the property back makes sure that the service has the new state before the call that
    // depends on it.
    EXPECT_NE(PlayerProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus").out.find(
                  statusText[static_cast<int>(c.state)]),
              std::string::npos);
    ASSERT_EQ(DbusSend(std::string("org.mpris.MediaPlayer2.Player.") + c.member, c.args).status, 0);
    // The record is written before the call is answered.
    std::uint8_t record[44] = {};
    std::size_t read = 0;
    // No waiting is needed, and for a row without a key the empty queue answers with a time-out at
    // once.
    const std::uint32_t error = queue.Read(record, sizeof record, &read, 0);
    if (c.key < 0) {
      EXPECT_EQ(error, plat::ERROR_TIMEOUT);
      continue;
    }
    ASSERT_EQ(error, 0u);
    // A record is 24 bytes: 124 in the first, the key in the fifth, zeros elsewhere. Only `read`
    // bytes are compared, so a record of another length fails too.
    std::uint8_t expected[24] = {124, 0, 0, 0, static_cast<std::uint8_t>(c.key)};
    EXPECT_EQ(std::vector<std::uint8_t>(record, record + read), std::vector<std::uint8_t>(expected, expected + 24));
  }

  // A second player (another data folder) serves under the instance name.
  auto second = plat::media_keys::MprisService::Start(kMprisName, "Orvanto", [](auto) {}, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !second->BusName().empty(); })) << "the bus never granted a name";
  // The plain name still belongs to the first service, so this one adds its process id to it.
  EXPECT_EQ(second->BusName(), "org.mpris.MediaPlayer2.orvanto.instance" + std::to_string(getpid()));
  second.reset();

  AvrcpHelperQuit();
  EXPECT_EQ(AvrcpService(), nullptr);
  EXPECT_NE(DbusSend("org.mpris.MediaPlayer2.Player.Next").status, 0) << "the name is let go at quit";
}

// Runs `step` on a thread of its own and waits `ms` for it; false when it is still running then (the
// thread is still waited for, after the test has failed).
bool DoneWithin(const std::function<void()>& step, int ms) {
  // The future's destructor waits for the thread. A late step therefore delays the return, but
  // cannot go on using locals of the test that it captured by reference.
  std::future<void> done = std::async(std::launch::async, step);
  return done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

// The old holds were sd-bus's time-outs, 25 s for a call and 90 s for the handshake: the deadlines here
// are far below them.
TEST(MprisService, ABusThatIsSilentOrStopsAnsweringHoldsNeitherStartNorQuit) {
  using plat::media_keys::MprisService;
  TestDir dir;
  EnvGuard env;
  {
    SCOPED_TRACE("a bus that accepts and never answers");
    // Declared before the service, so that it outlasts it even if an assertion ends the block
    // early.
    SilentBus silent(dir / "bus");
    ASSERT_FALSE(silent.Address().empty());
    env.Set("DBUS_SESSION_BUS_ADDRESS", silent.Address());
    std::unique_ptr<MprisService> service;
    // Start has to return a service without waiting for the bus; the name is asked for in the
    // background and remains empty here.
    ASSERT_TRUE(DoneWithin([&] { service = MprisService::Start(kMprisName, "Orvanto", [](auto) {}, nullptr); }, 10000));
    ASSERT_NE(service, nullptr);
    // Quitting is only worth timing once the service is in the middle of its handshake, hence the
    // wait for a connection.
    ASSERT_TRUE(WaitFor([&] { return silent.Connected() > 0; })) << "the service never reached the bus";
    EXPECT_EQ(service->BusName(), "") << "no name without the bus's word";
    EXPECT_TRUE(DoneWithin([&] { service.reset(); }, 10000));
  }
  {
    SCOPED_TRACE("a bus that stops answering once the name is owned");
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    auto service = MprisService::Start(kMprisName, "Orvanto", [](auto) {}, nullptr);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !service->BusName().empty(); })) << "the bus never granted the name";
    // Stopped, not killed: the connection stays open and nothing answers, where a dead daemon
    // would close it and wake the service.
    ASSERT_EQ(kill(bus.Pid(), SIGSTOP), 0);
    // Lets the daemon run again when the block ends, even after a failed assertion. It is declared
    // after the bus, so it acts before the bus is shut down; a stopped process does not act on a
    // SIGTERM until it is continued.
    struct Resume {
      pid_t pid;
      ~Resume() { kill(pid, SIGCONT); }
    } resume{bus.Pid()};
    EXPECT_TRUE(DoneWithin([&] { service.reset(); }, 10000));
  }
}

// The same silence seen by a whole player process: its window must answer and its exit be orderly
// while the media keys' service still waits for the bus.
TEST(MprisPlayer, ASilentSessionBusHoldsNeitherTheStartNorTheQuit) {
  TestDir home;
  SilentBus bus(home / "bus");
  ASSERT_FALSE(bus.Address().empty());
  EnvGuard env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  env.Set("ORVANTO_HOME", home.path());
  PlayerProcess player(home.path(), {}, {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=null"});
  ui::HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    window = ui::FindWindow(u"Orvanto", nullptr);
    // Finding the window is not enough: its user data has to read 1 before the test counts the
    // player as ready.
    return window && ui::GetWindowLong(window, ui::GWL_USERDATA) == 1;
  }, 30000)) << "the player's window was not ready";
  // The media keys' service has reached the bus and waits for its answer: the window answers meanwhile.
  ASSERT_TRUE(WaitFor([&] { return bus.Connected() > 0; }, 30000)) << "the player never reached the bus";
  constexpr std::uint32_t kGetCount = 125;
  // Starts at 99, so the 0 expected below must come from the player, whose playlist is empty.
  std::uintptr_t count = 99;
  EXPECT_TRUE(ui::SendMessageTimeout(window, orv::WMU_BUTTON_ACTION, kGetCount, 3, ui::SMTO_ABORTIFHUNG, 10000, &count));
  EXPECT_EQ(count, 0u);
  player.Signal(SIGTERM);
  // The exit must be the player's own, with status 0, within 20 seconds of the signal.
  EXPECT_EQ(player.Wait(20000), 0);
}

TEST(MprisPlayer, NextOnTheSessionBusAdvancesTheRunningPlayer) {
  BusAndHome session;
  ASSERT_FALSE(session.bus.Address().empty()) << "dbus-daemon did not start";
  const TestDir& home = session.home;
  const std::vector<std::string> headless = {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=null"};
  PlayerProcess player(home.path(), {}, headless);
  ui::HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    window = ui::FindWindow(u"Orvanto", nullptr);
    return window && ui::GetWindowLong(window, ui::GWL_USERDATA) == 1;
  }, 60000)) << "the player's window was not ready";
  // Asks the running player through its window, with a time limit so that a hung player fails the
  // test and does not block it.
  auto remote = [&](std::uint32_t code) {
    std::uintptr_t answer = 0;
    ui::SendMessageTimeout(window, orv::WMU_BUTTON_ACTION, code, 3, ui::SMTO_ABORTIFHUNG, 5000, &answer);
    return static_cast<std::intptr_t>(answer);
  };
  constexpr std::uint32_t kGetCurrentIndex = 123, kGetCount = 125;
  const std::string mp3 = ORVANTO_FIXTURES "/mp3/";
  // A second process with the same home hands its files to the running player and ends with status
  // 0. Both need the same home and environment to find each other.
  EXPECT_EQ(PlayerProcess(home.path(), {"/ENQUEUE", mp3 + "cbr128.mp3", mp3 + "vbr.mp3", mp3 + "mono.mp3"}, headless)
                .Wait(30000),
            0);
  // The files may arrive after the second process has ended, so the index is read only when all
  // three are in the list.
  ASSERT_TRUE(WaitFor([&] { return remote(kGetCount) == 3; }));
  // The steps are counted from here, so the test does not depend on the entry the player starts
  // at.
  const std::intptr_t before = remote(kGetCurrentIndex);

  // The plug-in owns the name once the player has started its plug-ins.
  ASSERT_TRUE(WaitFor([&] { return DbusSend("org.mpris.MediaPlayer2.Player.Next").status == 0; }));
  EXPECT_TRUE(WaitFor([&] { return remote(kGetCurrentIndex) == before + 1; }));
  ASSERT_EQ(DbusSend("org.mpris.MediaPlayer2.Player.Next").status, 0);
  EXPECT_TRUE(WaitFor([&] { return remote(kGetCurrentIndex) == before + 2; }));

  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(20000), 0);
}

// A desktop's media card: the track and its position as clients read them, and the change announced on
// Next. Rate is fixed, volume only read.
TEST(MprisPlayer, ClientsReadTheTrackAndItsPositionAndHearOfTheNext) {
  BusAndHome session;
  ASSERT_FALSE(session.bus.Address().empty()) << "dbus-daemon did not start";
  const TestDir& home = session.home;
  const std::string mp3 = ORVANTO_FIXTURES "/mp3/";
  // A device that plays in real time, so that the first track is still playing while the test looks.
  PlayerProcess player(home.path(), {mp3 + "long.mp3", mp3 + "tagged.mp3"},
                       {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk",
                        "SDL_DISKAUDIOFILE=" + (home / "audio.raw")},
                       home / "stderr.txt");
  auto property = [](const std::string& name) { return PlayerProperty("org.mpris.MediaPlayer2.Player", name).out; };
  std::string metadata;
  // The player, its plug-in and the first track each need time, so the property is read again
  // until the title appears.
  ASSERT_TRUE(WaitFor([&] {
    metadata = property("Metadata");
    return metadata.find("\"Long Rising Tone\"") != std::string::npos;
  }, 60000)) << "Metadata answered: " << metadata << "\nthe player's errors: " << ReadText(home / "stderr.txt");
  // "int64 10" matches only the leading digits of the length. MPRIS counts in microseconds, so ten
  // seconds are 10000000 and small differences do not matter.
  for (const char* part : {"\"xesam:title\"", "\"xesam:artist\"", "\"Orvanto Tests\"", "\"mpris:trackid\"",
                           "object path \"/org/orvanto/track/0\"", "\"mpris:length\"", "int64 10"})
    EXPECT_NE(metadata.find(part), std::string::npos) << part << " in " << metadata;
  std::string position;
  EXPECT_TRUE(WaitFor([&] {
    position = property("Position");
    // The number follows the six characters of "int64 "; std::stoll stops at the first character
    // that is not a digit. A position above 0 shows that the track is moving.
    const size_t at = position.find("int64 ");
    return at != std::string::npos && std::stoll(position.substr(at + 6)) > 0;
  })) << "Position answered: " << position;
  EXPECT_NE(property("Rate").find("double 1"), std::string::npos);
  EXPECT_NE(property("MaximumRate").find("double 1"), std::string::npos);
  EXPECT_NE(property("MinimumRate").find("double 1"), std::string::npos);
  EXPECT_NE(property("Volume").find("double "), std::string::npos);

  const std::string heard = home / "signals.txt";
  // PlayerProcess runs /bin/sh here, for the redirection into the file. `exec` puts dbus-monitor
  // in the shell's place, so that the later SIGTERM reaches the monitor itself.
  PlayerProcess monitor(home.path(),
                        {"-c", "exec dbus-monitor --session \"type='signal',member='PropertiesChanged',"
                               "path='/org/mpris/MediaPlayer2'\" > '" + heard + "'"},
                        {}, {}, "/bin/sh");
  // The monitor listens once its own greeting is out.
  ASSERT_TRUE(WaitFor([&] { return ReadText(heard).find("NameAcquired") != std::string::npos; }))
      << ReadText(heard);
  // Sent only after the monitor listens, as signals are not repeated for late listeners.
  ASSERT_EQ(DbusSend("org.mpris.MediaPlayer2.Player.Next").status, 0);
  EXPECT_TRUE(WaitFor([&] {
    metadata = property("Metadata");
    // The quotation marks matter: "Rising Tone" with its opening mark does not match inside "Long
    // Rising Tone", so the first track cannot satisfy this.
    return metadata.find("\"Rising Tone\"") != std::string::npos &&
           metadata.find("/org/orvanto/track/1") != std::string::npos;
  })) << "Metadata answered: " << metadata;
  EXPECT_TRUE(WaitFor([&] {
    const std::string signals = ReadText(heard);
    return signals.find("\"Metadata\"") != std::string::npos && signals.find("\"Rising Tone\"") != std::string::npos;
  })) << "signals: " << ReadText(heard);
  monitor.Signal(SIGTERM);
  monitor.Wait(10000);
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(20000), 0);
}

// ---- Headset route ------------------------------------------------------------------------------------

struct SoundTables {
  // The state of the pretended server, shared between a test and its double. A test edits the
  // lists to make sinks and streams come and go, and reads `moves` to see what the plug-in did.
  std::vector<audio::SinkInfo> sinks;
  std::vector<audio::StreamInfo> streams;
  std::string defaultSink;
  // Set by Watch; calling it plays the part of the server announcing a change.
  std::function<void()> changed;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;  // stream, sink

  std::uint32_t SinkOf(std::uint32_t stream) const {
    for (const audio::StreamInfo& s : streams)
      if (s.index == stream) return s.sink;
    // A stream that is not in the list gives a value which is no sink's index here, so a
    // comparison with a real sink fails.
    return ~0u;
  }
};

// Holds only a pointer to the tables, so the plug-in may drop one double and get another without
// losing state. The tables have to outlive it.
class SoundServerDouble : public audio::SoundServer {
 public:
  explicit SoundServerDouble(SoundTables* tables) : t_(tables) {}
  bool Sinks(std::vector<audio::SinkInfo>* out) override {
    *out = t_->sinks;
    return true;
  }
  bool Streams(std::vector<audio::StreamInfo>* out) override {
    *out = t_->streams;
    return true;
  }
  std::string DefaultSink() override { return t_->defaultSink; }
  // Every move of a known stream is recorded, even one to the sink it is already on, so needless
  // moves show up in `moves`. An unknown stream is refused without a record.
  bool MoveStream(std::uint32_t stream, std::uint32_t sink) override {
    for (audio::StreamInfo& s : t_->streams) {
      if (s.index != stream) continue;
      s.sink = sink;
      t_->moves.emplace_back(stream, sink);
      return true;
    }
    return false;
  }
  void Watch(std::function<void()> changed) override { t_->changed = std::move(changed); }

 private:
  SoundTables* t_;
};

// Sink and stream indices lie far apart, so a mix-up of the two arguments of MoveStream finds no
// stream.
constexpr std::uint32_t kSpeaker = 0, kHeadset = 1, kOurs = 10, kTheirs = 11;
const audio::SinkInfo kHeadsetSink{kHeadset, "bluez_sink.headset", "bluetooth", "headset"};

// Starts with a speaker and a headset and two streams on the speaker, the player's own and another
// program's. BtHeadsetInit is left to the tests, so they can store the setting first.
class BtHeadsetTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    tables_.sinks = {{kSpeaker, "speaker", "pci", "internal"}, kHeadsetSink};
    tables_.streams = {{kOurs, kSpeaker, true}, {kTheirs, kSpeaker, false}};
    tables_.defaultSink = "speaker";
    // Has to be in place before BtHeadsetInit, so that the plug-in connects to the double and not
    // to a real server.
    SetHeadsetSoundServerFactory([this] { return std::make_unique<SoundServerDouble>(&tables_); });
  }
  void TearDown() override {
    // The plug-in quits before the factory and the tables go, as its server object points to them.
    // Tests may therefore end without quitting themselves.
    BtHeadsetQuit();
    SetHeadsetSoundServerFactory({});
    // The phone's state is kept outside the fixture; left behind, a call would still be on in the
    // next test.
    reg::RegistryDeleteValue(reg::HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status");
    EXPECT_EQ(tables_.SinkOf(kTheirs), kSpeaker) << "another program's stream stays where it plays";
    GenSuiteTest::TearDown();
  }

  // Without a word the plug-in gets a null pointer and size 0, which is not the same as a word of
  // 0: PLAY_STATE with 0 passes four bytes.
  static std::int32_t Request(std::uint32_t code, std::optional<std::uint32_t> word = std::nullopt) {
    std::uint32_t in = word.value_or(0);
    return BtHeadsetOnRequest(code, word ? &in : nullptr, word ? 4 : 0, nullptr, nullptr);
  }
  // A sink came or went: the server's thread tells the plug-in's window.
  void Changed() {
    // Empty until the plug-in has called Watch, so a change cannot be announced before a
    // successful Init.
    ASSERT_TRUE(tables_.changed);
    tables_.changed();
  }
  // The move follows from a window message and not from the call that caused it, hence the
  // pumping.
  bool Pump(std::uint32_t sinkOfOurs) {
    return PumpUntil([&] { return tables_.SinkOf(kOurs) == sinkOfOurs; });
  }
  // The route's timer firing, as the window gets it.
  static void FireTimer() { ui::SendMessage(HeadsetWindow(), ui::WM_TIMER, 1, 0); }
  // KillTimer succeeds only if the timer was set. Asking thus also cancels it: after a true answer
  // it will not fire any more.
  static bool TimerPending() { return ui::KillTimer(HeadsetWindow(), 1); }

  SoundTables tables_;
};

// One long playback story; every step starts from the sink the step before left, so the order of
// the blocks matters.
TEST_F(BtHeadsetTest, RouteFollowsPlaybackAndTheHeadset) {
  SetPluginDword(u"HeadsetRoute", 1);
  ASSERT_EQ(BtHeadsetInit(), 0);
  ASSERT_NE(HeadsetWindow(), nullptr);
  EXPECT_EQ(tables_.SinkOf(kOurs), kSpeaker) << "nothing moves before playback";

  EXPECT_LT(Request(orv::HOSTREQ_PLAYING), 0) << "the player goes on";
  // Checked without pumping: a request moves the stream before it returns.
  EXPECT_EQ(tables_.SinkOf(kOurs), kHeadset);

  // A pause goes back when the timer fires; a play before that keeps the route without a move.
  Request(orv::HOSTREQ_PAUSE);
  EXPECT_EQ(tables_.SinkOf(kOurs), kHeadset);
  FireTimer();
  EXPECT_EQ(tables_.SinkOf(kOurs), kSpeaker);
  Request(orv::HOSTREQ_RESUME);
  EXPECT_EQ(tables_.SinkOf(kOurs), kHeadset);
  // Counts the moves so far. The sink alone would not show a trip to the speaker and back.
  const std::size_t moves = tables_.moves.size();
  Request(orv::HOSTREQ_PAUSE);
  Request(orv::HOSTREQ_RESUME);
  EXPECT_FALSE(TimerPending());
  EXPECT_EQ(tables_.moves.size(), moves) << "pause and play at once do not flap";

  // The next track's stream follows the route.
  tables_.streams.push_back({12, kSpeaker, true});
  // The new stream starts on the speaker and no new PLAYING request is made, so this announcement
  // alone has to bring it to the headset.
  Changed();
  EXPECT_TRUE(PumpUntil([&] { return tables_.SinkOf(12) == kHeadset; }));

  // The headset goes while playing: back at once; it comes again: the route with it.
  tables_.sinks.pop_back();
  // Only the sink is removed; the stream still names it until the plug-in moves the stream away.
  Changed();
  EXPECT_TRUE(Pump(kSpeaker));
  tables_.sinks.push_back(kHeadsetSink);
  Changed();
  EXPECT_TRUE(Pump(kHeadset));

  // The end of playback goes back at once; a stop while the stream ends sets no timer.
  Request(orv::HOSTREQ_PLAY_STATE, 0);
  Request(orv::HOSTREQ_STOPPED, 0);
  EXPECT_FALSE(TimerPending());
  Request(orv::HOSTREQ_PLAY_STATE, 2);
  // The route goes back within the PLAY_STATE request with 2, without timer or messages.
  EXPECT_EQ(tables_.SinkOf(kOurs), kSpeaker);

  // A pause's timer for real.
  Request(orv::HOSTREQ_PLAYING);
  Request(orv::HOSTREQ_PAUSE);
  // Nothing fires the timer by hand this time; the window's own must do so within PumpUntil's 20
  // seconds.
  EXPECT_TRUE(Pump(kSpeaker));
}

TEST_F(BtHeadsetTest, ACallKeepsTheRouteAndTheResumeAfterItTakesItAgain) {
  SetPluginDword(u"HeadsetRoute", 1);
  ASSERT_EQ(BtHeadsetInit(), 0);
  Request(orv::HOSTREQ_PLAYING);
  ASSERT_EQ(tables_.SinkOf(kOurs), kHeadset);
  // With this status a pause counts as the call's own. It has to be set before the pause, since
  // that is when the plug-in decides about the timer.
  reg::RegistrySetDWORD(reg::HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status", 0x20000);
  Request(orv::HOSTREQ_PAUSE);
  EXPECT_FALSE(TimerPending()) << "the call's pause leaves the route alone";
  reg::RegistrySetDWORD(reg::HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status", 0);
  // Drops the move made at the start, so that the list shows only what the resume does.
  tables_.moves.clear();
  Request(orv::HOSTREQ_RESUME);
  // The stream is already on the headset, so the plug-in first sends it to the speaker and then
  // back: stream 10 to sink 0, then 10 to sink 1. Checking the final sink alone would miss this.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{kOurs, kSpeaker}, {kOurs, kHeadset}};
  EXPECT_EQ(tables_.moves, expected);
}

TEST_F(BtHeadsetTest, RouteOffOrNoServerMovesNothing) {
  // Nothing was stored before, so the route is off by default and Init still succeeds.
  ASSERT_EQ(BtHeadsetInit(), 0);
  Request(orv::HOSTREQ_PLAYING);
  Request(orv::HOSTREQ_PLAY_STATE, 2);
  EXPECT_EQ(StoredDword(u"HeadsetRoute"), 0u) << "the default is written back";
  EXPECT_TRUE(tables_.moves.empty());
  BtHeadsetQuit();

  SetPluginDword(u"HeadsetRoute", 1);
  // Replaced after the quit, so that the second Init has to ask the new factory and gets no
  // server. The route is on this time, which leaves the missing server as the only reason not to
  // move.
  SetHeadsetSoundServerFactory([] { return nullptr; });
  ASSERT_EQ(BtHeadsetInit(), 0);
  Request(orv::HOSTREQ_PLAYING);
  EXPECT_TRUE(tables_.moves.empty());
}

TEST_F(BtHeadsetTest, MenuCommandOnlyInTheMoreMenuWithAHeadsetAndTheNoteOnce) {
  // Answers the message boxes and keeps a list of them, so the note cannot hold up the test.
  menus::ScriptedAnswerer boxes;
  ASSERT_EQ(BtHeadsetInit(), 0);
  // One entry stands before the separator, so a command put right before it lands at position 1.
  auto build = [] {
    menus::HMENU menu = menus::CreatePopupMenu();
    menus::AppendMenu(menu, menus::MF_STRING, 1, u"One");
    menus::AppendMenu(menu, menus::MF_SEPARATOR, 0, nullptr);
    menus::AppendMenu(menu, menus::MF_STRING, 2, u"Two");
    return menu;
  };
  // The position of the command and its check bits, or -1 when it is not there.
  auto find = [](menus::HMENU menu, ui::UINT* state) {
    for (int i = 0; i < menus::GetMenuItemCount(menu); ++i) {
      menus::MENUITEMINFO info;
      info.fMask = menus::MIIM_ID | menus::MIIM_STATE;
      // Looked up by its id, so the result does not depend on where the command was inserted.
      if (menus::GetMenuItemInfo(menu, static_cast<ui::UINT>(i), true, &info) && info.wID == kUseHeadsetCommand) {
        *state = info.fState;
        return i;
      }
    }
    return -1;
  };
  // One round of the host's menu requests for a menu of `kind`; the command's position and state.
  auto offer = [&](std::uint32_t kind, ui::UINT* state) {
    menus::HMENU menu = build();
    // The query names the kind of menu and the insert request carries only the menu itself, so the
    // plug-in has to remember the kind between the two. The query must come first.
    Request(orv::HOSTREQ_MENU_QUERY, kind);
    BtHeadsetOnRequest(orv::HOSTREQ_MENU_INSERT, menu, sizeof(void*), nullptr, nullptr);
    const int at = find(menu, state);
    menus::DestroyMenu(menu);
    return at;
  };
  auto choose = [&](std::uint32_t command, std::int32_t* answer) {
    menus::HMENU menu = build();
    // The word goes in as the chosen command and comes back as 0 when the plug-in has dealt with
    // it; otherwise it comes back unchanged.
    std::uint32_t word = command, size = 4;
    Request(orv::HOSTREQ_MENU_QUERY, 4);
    *answer = BtHeadsetOnRequest(orv::HOSTREQ_MENU_COMMAND, menu, sizeof(void*), &word, &size);
    menus::DestroyMenu(menu);
    return word;
  };

  ui::UINT state = 0;
  EXPECT_EQ(offer(1, &state), -1) << "only the More menu";
  EXPECT_EQ(offer(4, &state), 1) << "before the first separator";
  EXPECT_EQ(state & menus::MFS_CHECKED, 0u);

  std::int32_t answer = -1;
  // No playback was reported before, yet choosing the command stores the setting and moves the
  // stream at once. Choosing it again undoes both.
  EXPECT_EQ(choose(kUseHeadsetCommand, &answer), 0u) << "the command is consumed";
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(StoredDword(u"HeadsetRoute"), 1u);
  EXPECT_EQ(tables_.SinkOf(kOurs), kHeadset) << "on at once";
  EXPECT_EQ(offer(4, &state), 1);
  EXPECT_EQ(state & menus::MFS_CHECKED, menus::MFS_CHECKED);
  EXPECT_EQ(choose(kUseHeadsetCommand, &answer), 0u);
  EXPECT_EQ(StoredDword(u"HeadsetRoute"), 0u);
  EXPECT_EQ(tables_.SinkOf(kOurs), kSpeaker);
  EXPECT_EQ(choose(7, &answer), 7u) << "another command is left alone";
  EXPECT_LT(answer, 0);

  const std::vector<menus::MessageBoxRequest> asked = boxes.Asked();
  // The command was chosen twice with the headset there, but one box came up; the stored
  // HeadsetMessage value of 1 records that it was shown.
  ASSERT_EQ(asked.size(), 1u) << "the note shows on the first use only";
  EXPECT_EQ(asked[0].caption, u"Orvanto");
  EXPECT_EQ(asked[0].text, LoadText(113));
  EXPECT_EQ(StoredDword(u"HeadsetMessage"), 1u);

  // Without a headset the command is neither offered nor taken.
  tables_.sinks.pop_back();
  Changed();
  // The loss reaches the plug-in through its window. Without pumping, the menu requests below
  // could still be answered from the old state.
  PumpUntil([] { return LastHeadsetRequest().connected == 0; });
  EXPECT_EQ(offer(4, &state), -1);
  // Even a command that arrives anyway, as from a menu opened earlier, must come back unchanged
  // and with a negative answer.
  EXPECT_EQ(choose(kUseHeadsetCommand, &answer), kUseHeadsetCommand);
  EXPECT_LT(answer, 0);
}

// ---- The route on a real sound server ------------------------------------------------------------------

// A private PulseAudio on a socket in a test folder: a default null sink "speaker" and a null sink that
// says it is a Bluetooth headset.
class PrivatePulse {
 public:
  explicit PrivatePulse(const TestDir& dir) : socket_(dir / "pulse.sock") {
    const std::string script = dir / "server.pa";
    // This script replaces the usual start-up script (-n together with -F), so the server has just
    // these sinks. The headset is one only by its two device properties, which are what the
    // plug-in can tell it by.
    std::ofstream(script) << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n"
                          << "load-module module-null-sink sink_name=speaker\n"
                          << "load-module module-null-sink sink_name=headset "
                             "sink_properties='device.bus=bluetooth device.form_factor=headset'\n"
                          << "set-default-sink speaker\n";
    std::filesystem::create_directories(dir / "runtime");
    // The server gets this list as its whole environment, so settings and running servers of the
    // user do not reach it, and its state stays in the test's folder.
    std::vector<std::string> env = {"HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + (dir / "runtime"),
                                    "XDG_CONFIG_HOME=" + (dir / "config"), "PULSE_RUNTIME_PATH=" + (dir / "runtime"),
                                    "PULSE_STATE_PATH=" + (dir / "state"), "PATH=/usr/bin:/bin"};
    std::vector<std::string> args = {"pulseaudio",   "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "-F", script,       "--log-target=stderr"};
    // These point into the strings of `args` and `env`, which must not change until the spawn is
    // done. Both lists have to end in a null pointer.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = dir / "pulse.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Up once the socket answers; a server that died leaves the log to tell why.
    if (pid_ > 0)
      up_ = WaitFor([&] {
        // A server that has already ended is collected here. Setting pid_ to -1 ends the wait
        // early, makes up_ false, and keeps the destructor from signalling a process id that may
        // belong to another process by then.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          return true;
        }
        return access(socket_.c_str(), F_OK) == 0;
      }) && pid_ > 0;
    if (!up_) why_ = ReadText(log);
  }
  ~PrivatePulse() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting leaves no dead child behind and makes sure that the server has let go of its files
      // before the test's folder is removed.
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Up() const { return up_; }
  const std::string& Why() const { return why_; }
  std::string Server() const { return "unix:" + socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
  bool up_ = false;
  std::string why_;
};

using HeadsetOnPulse = GenSuiteTest;

TEST_F(HeadsetOnPulse, PlayerStreamMovesToTheHeadsetSinkAndBack) {
  TestDir dir;
  PrivatePulse pulse(dir);
  // A machine without a working PulseAudio skips the test; what the server wrote to its log is
  // given as the reason.
  if (!pulse.Up()) GTEST_SKIP() << "pulseaudio could not start here: " << pulse.Why();
  EnvGuard env;
  env.Set("PULSE_SERVER", pulse.Server());
  env.Set("ORVANTO_AUDIO", "sdl");
  env.Set("SDL_AUDIODRIVER", "pulseaudio");
  env.Set("ORVANTO_HOME", dir.path());

  // A process that said it plays nothing stays away from the server, though it answers.
  audio::SetSoundServerWanted(false);
  EXPECT_EQ(audio::ConnectSoundServer(), nullptr);
  // The wish outlasts the call, so it has to be set back or the real connection below would be
  // refused too.
  audio::SetSoundServerWanted(true);

  // The server as libpulse reports it.
  std::unique_ptr<audio::SoundServer> server = audio::ConnectSoundServer();
  ASSERT_NE(server, nullptr);
  std::vector<audio::SinkInfo> sinks;
  ASSERT_TRUE(server->Sinks(&sinks));
  // The value marks a sink that was not seen; the checks after the loop catch one that is missing.
  std::uint32_t speaker = ~0u, headset = ~0u;
  for (const audio::SinkInfo& sink : sinks) {
    EXPECT_EQ(audio::IsBluetoothHeadset(sink), sink.name == "headset") << sink.name;
    (sink.name == "speaker" ? speaker : headset) = sink.index;
  }
  ASSERT_NE(speaker, ~0u);
  ASSERT_NE(headset, ~0u);
  EXPECT_EQ(server->DefaultSink(), "speaker");

  // The player's own stream through the wave-out device on SDL.
  namespace wo = plat::audio;
  const wo::WaveFormat format = wo::MakePcmFormat(44100, 2, 16);
  wo::HWAVEOUT device{};
  ASSERT_EQ(wo::waveOutOpen(&device, wo::WAVE_MAPPER, &format, 0, 0, wo::CALLBACK_NULL), wo::MMSYSERR_NOERROR);
  // Thirty seconds of silence: 44100 frames of 4 bytes (two channels of 16 bits) a second make
  // 5292000 bytes. It keeps the stream alive while the route is tested, and the buffer must last
  // until the device has given the block back.
  std::vector<std::uint8_t> silence(44100 * 4 * 30);
  wo::WaveHeader block;
  block.data = silence.data();
  block.bufferLength = static_cast<std::uint32_t>(silence.size());
  ASSERT_EQ(wo::waveOutPrepareHeader(device, &block, sizeof block), wo::MMSYSERR_NOERROR);
  ASSERT_EQ(wo::waveOutWrite(device, &block, sizeof block), wo::MMSYSERR_NOERROR);
  // Asks the server anew each time, as the stream appears only some time after the first write;
  // until then the answer matches no sink.
  auto sinkOfOurs = [&] {
    std::vector<audio::StreamInfo> streams;
    server->Streams(&streams);
    for (const audio::StreamInfo& s : streams)
      if (s.ours) return s.sink;
    return ~0u;
  };
  // The stream has to be seen on the speaker first, or its later arrival on the headset would not
  // prove a move.
  ASSERT_TRUE(WaitFor([&] { return sinkOfOurs() == speaker; }));

  SetPluginDword(u"HeadsetRoute", 1);
  ASSERT_EQ(BtHeadsetInit(), 0);
  std::uint32_t kind = 4;
  EXPECT_EQ(BtHeadsetOnRequest(orv::HOSTREQ_MENU_QUERY, &kind, 4, nullptr, nullptr), 0);
  BtHeadsetOnRequest(orv::HOSTREQ_PLAYING, nullptr, 0, nullptr, nullptr);
  // A real server carries out moves in its own time, so the sink is polled while the window's
  // messages are handled.
  EXPECT_TRUE(PumpUntil([&] { return sinkOfOurs() == headset; }));
  std::uint32_t stopped = 2;
  BtHeadsetOnRequest(orv::HOSTREQ_PLAY_STATE, &stopped, 4, nullptr, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return sinkOfOurs() == speaker; }));
  BtHeadsetQuit();

  // The order is that of the wave-out interface: the reset gives the queued block back, only then
  // may it be unprepared, and closing fails while a block is still queued.
  wo::waveOutReset(device);
  wo::waveOutUnprepareHeader(device, &block, sizeof block);
  EXPECT_EQ(wo::waveOutClose(device), wo::MMSYSERR_NOERROR);
}

// ---- Legacy controls ------------------------------------------------------------------------------------

using LegacyBtControls = GenSuiteTest;

// Calls the record's functions as the host would. The host is checked between quit and config, so
// the empty list speaks for init and quit alone.
TEST_F(LegacyBtControls, ConfigSaysTheStackIsMissingAndInitAndQuitDoNothing) {
  menus::ScriptedAnswerer boxes;
  orv::GenModule* record = GetGenModule(nullptr, kLegacyBtControlsRecord);
  ASSERT_NE(record, nullptr);
  // No notify function is offered, so a caller has to test for null before using it.
  EXPECT_EQ(record->notify, nullptr);
  EXPECT_EQ(record->init(), 0);
  record->quit();
  EXPECT_TRUE(Host().Asked().empty()) << "init and quit reach nothing";
  record->config(nullptr);
  record->about(nullptr);
  const std::vector<menus::MessageBoxRequest> asked = boxes.Asked();
  // One box each for config and about, in the order of the calls.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].caption, u"Bluetooth Headphone");
  EXPECT_NE(asked[0].text.find(u"does not appear to use this stack"), std::u16string::npos);
  // The mask leaves only the bits that choose the buttons, so an icon flag would not disturb the
  // comparison.
  EXPECT_EQ(asked[0].flags & menus::MB_TYPEMASK, menus::MB_OK) << "a note, not a question";
  EXPECT_EQ(asked[1].caption, u"About");
  EXPECT_NE(asked[1].text.find(u"1.4"), std::u16string::npos);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_bluetooth_test
