// The orvanto program as real processes: hand-over, one player per data folder, and closing by signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app_messages.h"
#include "app/queue_thread.h"
#include "foundation/named_events.h"
#include "foundation/settings_table.h"
#include "platform/ipc/msg_queue.h"
#include "platform/ipc/shared_object.h"
#include "platform/ipc/window_link.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/http_server.h"
#include "support/other_user.h"
#include "support/player_process.h"
#include "support/reference_pcm.h"
#include "support/sized_audio.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/video_frames.h"
#include "test_paths.h"

namespace app_program_test {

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

// Sound of a player with ORVANTO_AUDIO=file:`wav` reached the device: the file grows past its header.
bool WroteSound(const std::string& wav) {
  return WaitFor([&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(wav, ec);
    return !ec && size > 44;
  });
}

constexpr uint32_t kRemoteIsPlaying = 121;
constexpr uint32_t kRemoteCurrentIndex = 123;
constexpr uint32_t kRemoteCount = 125;
constexpr uint32_t kRemoteGetLength = 104;
constexpr uint32_t kRemoteGetPosition = 105;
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

// As RunningPlayer, with its sound written to `wav`; `settings` ("name=value ...") are stored before it starts.
struct SoundingPlayer {
  explicit SoundingPlayer(std::vector<std::string> args, const std::string& settings = "") : wav(home / "out.wav") {
    if (!settings.empty()) settingsStatus = RunTool(home, "settings " + settings).status;
    env.Set("ORVANTO_HOME", home.path());
    player.emplace(home.path(), std::move(args),
                   std::vector<std::string>{"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=file:" + wav});
    window = WaitForRunningWindow();
  }
  // Sanitized exits on a busy machine take their time.
  int End() {
    player->Signal(SIGTERM);
    return player->Wait(20000);
  }
  TestDir home;
  EnvGuard env;
  std::string wav;
  std::optional<PlayerProcess> player;
  ui::HWND window = nullptr;
  int settingsStatus = 0;
};

// A window of this process that takes the player's WM_COPYDATA answers; with `askAgain`, each answer
// makes it ask the same again, naming itself, while the answer is still being sent.
struct Answer {
  uintptr_t dwData;
  uint32_t cbData;
  std::u16string text;
};
std::vector<Answer> g_answers;
int g_askAgain = 0;
ui::HWND g_asked = nullptr;

intptr_t Ask(ui::HWND player, ui::HWND sender, uintptr_t dwData, const void* bytes = nullptr, uint32_t size = 0) {
  ui::COPYDATASTRUCT data{dwData, size, const_cast<void*>(bytes)};
  uintptr_t result = 0;
  ui::SendMessageTimeout(player, ui::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(sender),
                         reinterpret_cast<ui::LPARAM>(&data), ui::SMTO_ABORTIFHUNG, 10000, &result);
  return static_cast<intptr_t>(result);
}

ui::LRESULT ReceiverProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != ui::WM_COPYDATA) return ui::DefWindowProc(window, message, wParam, lParam);
  const auto* data = reinterpret_cast<const ui::COPYDATASTRUCT*>(lParam);
  std::u16string text(static_cast<const char16_t*>(data->lpData), data->cbData / 2);
  text.resize(std::min(text.size(), text.find(u'\0')));
  g_answers.push_back({data->dwData, data->cbData, text});
  if (g_askAgain > 0) {
    --g_askAgain;
    const int32_t first = 0;
    Ask(g_asked, window, data->dwData, &first, sizeof first);
  }
  return 1;
}

class Receiver {
 public:
  Receiver() {
    plat::ipc::StopWindowLink();
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &ReceiverProc;
    wc.lpszClassName = u"AppProgramReceiver";
    ui::RegisterClass(&wc);
    window = ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  // The link listens under the data folder it was started for: each test's folder needs a new one.
  ~Receiver() {
    ui::DestroyWindow(window);
    plat::ipc::StopWindowLink();
  }
  // The entry's path as the player answers it.
  std::u16string EntryPath(ui::HWND player, int32_t index) const {
    g_answers.clear();
    Ask(player, window, orv::COPYDATA_GET_ENTRY_PATH, &index, sizeof index);
    return g_answers.size() == 1 ? g_answers[0].text : u"(no answer)";
  }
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

// A headless player's environment with a device that takes a second for each block (SDL's disk driver):
// it keeps the first file playing while a test looks; the null device takes a whole file at once.
std::vector<std::string> SlowDevice(const TestDir& home) {
  return {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk",
          "SDL_DISKAUDIOFILE=" + (home / "audio.raw"), "SDL_DISKAUDIODELAY=1000"};
}

TEST(AppProgram, SeveralFilesPlayFromTheFirst) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  PlayerProcess player(home.path(), {kFixtureA, kFixtureB},
                       SlowDevice(home));
  const ui::HWND window = WaitForRunningWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 2; }));
  EXPECT_EQ(Remote(window, kRemoteCurrentIndex), 0);
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(20000), 0);
}

// A lone folder opens as its tree, exactly as a folder among several paths does: from a first start, handed
// to a running player, enqueued, and added with enqueueByDefault on. It once became the source "--FOLDER",
// taken for Local Content: the list showed none of the folder's files and nothing played.
TEST(AppProgram, ALoneFolderOpensAsItsTree) {
  TestDir media;
  const std::string folder = media / "album";
  std::filesystem::create_directories(folder + "/disc 2");
  std::filesystem::copy_file(kFixtureA, folder + "/a.mp3");
  std::filesystem::copy_file(kFixtureB, folder + "/disc 2/b.mp3");
  const std::u16string a = plat::text::Utf8ToUtf16(folder + "/a.mp3"),
                       b = plat::text::Utf8ToUtf16(folder + "/disc 2/b.mp3"),
                       given = plat::text::Utf8ToUtf16(kFixtureA);
  const struct {
    const char* name;
    std::string settings;
    std::vector<std::string> first, handed;  // handed: a second start's arguments, none for a first start only
    std::vector<std::u16string> entries;
    bool plays;  // the folder's first file plays
  } cases[] = {
      {"first start", "", {folder}, {}, {a, b}, true},
      {"handed to a running player", "", {}, {folder}, {a, b}, true},
      {"handed over, replacing a file", "", {kFixtureA}, {folder}, {a, b}, true},
      {"/ENQUEUE", "", {kFixtureA}, {"/ENQUEUE", folder}, {given, a, b}, false},
      {"enqueueByDefault, first start", "enqueueByDefault=1", {folder}, {}, {a, b}, false},
      {"enqueueByDefault, handed over", "enqueueByDefault=1", {kFixtureA}, {folder}, {given, a, b}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir home;
    if (!c.settings.empty()) {
      ASSERT_EQ(RunTool(home, "settings " + c.settings).status, 0);
    }
    EnvGuard env;
    env.Set("ORVANTO_HOME", home.path());
    PlayerProcess player(home.path(), c.first,
                         SlowDevice(home));
    const ui::HWND window = WaitForRunningWindow();
    ASSERT_NE(window, nullptr);
    if (!c.handed.empty()) {
      // The first start's own open is done before the hand-over.
      ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == (c.first.empty() ? 0 : 1); }));
      EXPECT_EQ(RunToEnd(home.path(), c.handed), 0);
    }
    const auto count = static_cast<intptr_t>(c.entries.size());
    EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == count; })) << Remote(window, kRemoteCount);
    Receiver receiver;
    for (size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(receiver.EntryPath(window, static_cast<int32_t>(i)), c.entries[i]) << i;
    if (c.plays) {
      EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteIsPlaying) == 1; }));
      EXPECT_EQ(Remote(window, kRemoteCurrentIndex), 0);
    }
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(20000), 0);
  }
}

// Twenty seconds of MP3 in `media`, still playing on a device that plays in real time while a test looks: the
// fixture's frames ten times over.
std::string LongTrack(const TestDir& media) {
  const std::string track = media / "track.mp3";
  const std::string frames = ReadText(kFixtureA);
  std::ofstream out(track, std::ios::binary);
  for (int i = 0; i < 10; ++i) out << frames;
  return track;
}

// A list changed while a track plays is written within about a second, without waiting for the close: a
// player killed then starts again with the change, whether a file was enqueued or a folder replaced the list.
TEST(AppProgram, AListChangedWhilePlayingSurvivesAKill) {
  TestDir media;
  // Still playing at the kill.
  const std::string track = LongTrack(media);
  const std::string folder = media / "album";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(track, folder + "/a.mp3");
  std::filesystem::copy_file(track, folder + "/b.mp3");
  const std::u16string played = plat::text::Utf8ToUtf16(track), enqueued = plat::text::Utf8ToUtf16(kFixtureB),
                       a = plat::text::Utf8ToUtf16(folder + "/a.mp3"), b = plat::text::Utf8ToUtf16(folder + "/b.mp3");
  const struct {
    const char* name;
    std::vector<std::string> handed;
    std::vector<std::u16string> entries;
  } cases[] = {
      {"a file enqueued", {"/ENQUEUE", kFixtureB}, {played, enqueued}},
      {"a folder added in its place", {folder}, {a, b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir home;
    EnvGuard env;
    env.Set("ORVANTO_HOME", home.path());
    {
      PlayerProcess player(home.path(), {track}, SlowDevice(home));
      const ui::HWND window = WaitForRunningWindow();
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteIsPlaying) == 1; }));
      EXPECT_EQ(RunToEnd(home.path(), c.handed), 0);
      const std::string last = plat::text::Utf16ToUtf8(c.entries.back());
      std::string saved;
      EXPECT_TRUE(WaitFor([&] { return (saved = ReadText(home / "current.dat")).find(last) != std::string::npos; }))
          << saved;
      EXPECT_EQ(Remote(window, kRemoteIsPlaying), 1) << "saved while it plays";
      player.Signal(SIGKILL);
      EXPECT_EQ(player.Wait(10000), 128 + SIGKILL);
    }
    Player again(home.path(), {});
    const ui::HWND window = WaitForRunningWindow();
    ASSERT_NE(window, nullptr);
    const auto count = static_cast<intptr_t>(c.entries.size());
    EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == count; })) << Remote(window, kRemoteCount);
    Receiver receiver;
    for (size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(receiver.EntryPath(window, static_cast<int32_t>(i)), c.entries[i]) << i;
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(20000), 0);
  }
}

// Every numeric setting stored at one extreme value at a time (a start for each of the four, all settings
// together: a start each would be hundreds): the player still starts a file on a device that plays in
// real time, answers a remote call and quits on SIGTERM. A stored hardware delay of days, alone, once
// held the decoder's write with the writer locked and the window's thread behind it, beyond SIGTERM.
TEST(AppProgram, EveryNumericSettingAtItsExtremesStillPlaysAnswersAndQuits) {
  TestDir media;
  const std::string track = LongTrack(media);
  struct Round {
    uint32_t value;
    const char16_t* only = nullptr;  // that setting alone, the others at their defaults
  };
  for (const Round round : {Round{0}, Round{0x7FFFFFFF}, Round{0x80000000}, Round{0xFFFFFFFF},
                            Round{0x7FFFFFFF, u"audioHardwareDelay"}}) {
    const uint32_t value = round.value;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", value);
    SCOPED_TRACE((round.only ? plat::text::Utf16ToUtf8(round.only) : std::string("every numeric setting")) +
                 " stored as " + hex);
    TestDir home;
    EnvGuard env;
    env.Set("ORVANTO_HOME", home.path());
    {
      namespace reg = plat::registry;
      std::string error;
      ASSERT_EQ(reg::Open(home / "registry.db", &error), reg::ERROR_SUCCESS) << error;
      reg::HKEY key{};
      ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\2.0", &key),
                reg::ERROR_SUCCESS);
      // The current settings version, so that no migration puts a default back.
      const uint32_t version = 0x04010002;
      reg::RegSetValueEx(key, u"version", reg::REG_DWORD, &version, sizeof version);
      // All but two, which keep the file given from playing: it is only enqueued, or the player starts
      // on the library.
      for (const orv::SettingDef& def : orv::SettingsTable()) {
        const std::u16string_view name(def.name);
        if (def.kind == orv::SettingKind::Word && name != u"enqueueByDefault" && name != u"showLibraryOnStartup" &&
            (!round.only || name == round.only))
          reg::RegSetValueEx(key, def.name, reg::REG_DWORD, &value, sizeof value);
      }
      reg::RegCloseKey(key);
      reg::Close();
    }
    const std::string err = home / "stderr.txt";
    PlayerProcess player(home.path(), {track},
                         {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk",
                          "SDL_DISKAUDIOFILE=" + (home / "audio.raw")},
                         err);
    const ui::HWND window = WaitForRunningWindow();
    ASSERT_NE(window, nullptr) << "no player window; its errors: " << ReadText(err);
    intptr_t playing = 0;
    EXPECT_TRUE(WaitFor([&] { return (playing = Remote(window, kRemoteIsPlaying)) == 1; }))
        << "playing answered " << playing << "; its errors: " << ReadText(err);
    EXPECT_EQ(Remote(window, kRemoteCount), 1) << "the remote call went unanswered";
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(20000), 0) << "no end on SIGTERM; its errors: " << ReadText(err);
  }
}

// Another process writes records the player must not act on: too short, of an unknown kind, of an unknown
// code; then a sound one, which must still be taken.
// A file only the filter graph plays shows the bit rate it holds (as ffprobe tells it), not that of the
// PCM the graph decodes it to (768 for mono Opus).
TEST(AppProgram, AFileTheGraphPlaysShowsItsOwnBitRate) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  const std::string opus = home / "song.opus";
  ASSERT_TRUE(videotest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -c:a libopus -b:a 96k '" +
                                   opus + "'"));
  const double probed = videotest::ProbeKbps(opus);
  ASSERT_GT(probed, 0) << "ffprobe tells no bit rate";
  PlayerProcess player(home.path(), {opus},
                       SlowDevice(home));
  const ui::HWND window = WaitForRunningWindow();
  ASSERT_NE(window, nullptr);
  constexpr uint32_t kRemoteBitrate = 126 | 1u << 16;
  intptr_t shown = 0;
  EXPECT_TRUE(WaitFor([&] { return (shown = Remote(window, kRemoteBitrate)) > 0; })) << "no bit rate shown";
  EXPECT_NEAR(static_cast<double>(shown), probed, 1);
  const ToolRun remote = RunTool(home, "remote 126 1");
  ASSERT_EQ(remote.status, 0) << remote.err;
  EXPECT_NEAR(std::atof(remote.out.c_str()), probed, 1) << remote.out;
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(10000), 0);
}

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

// The answering requests of another process: the answer goes to the window it names, once; naming the
// player's own window, or asking again while the answer comes, gets no further answer and the player lives.
TEST(AppProgram, CopyDataAnswersGoOnlyToAnotherProcessOnce) {
  const std::string fixture = kFixtureA;
  RunningPlayer run({fixture});
  const ui::HWND player = run.window;
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 1; }));
  Receiver receiver;
  g_asked = player;
  const std::u16string path = u"/m/a.mp3";
  ASSERT_EQ(Ask(player, receiver.window, orv::COPYDATA_SET_PATH, path.c_str(), 18), 1);
  const std::u16string entry = plat::text::Utf8ToUtf16(fixture);
  const int32_t first = 0;
  const struct {
    const char* name;
    uintptr_t dwData;
    std::optional<uint32_t> cbData;
    std::optional<std::u16string> text;
  } cases[] = {
      {"path", orv::COPYDATA_GET_PATH, 2080, path},
      {"display title", orv::COPYDATA_GET_DISPLAY_TITLE, 1040, std::nullopt},
      {"entry path", orv::COPYDATA_GET_ENTRY_PATH, static_cast<uint32_t>((entry.size() + 1) * 2), entry},
      {"entry title 3", orv::COPYDATA_GET_ENTRY_TITLE + (3u << 16), 2, u""},
      {"skin", orv::COPYDATA_GET_SKIN, 520, std::nullopt},
  };
  for (const auto& c : cases) {
    g_answers.clear();
    g_askAgain = 0;
    EXPECT_EQ(Ask(player, receiver.window, c.dwData, &first, sizeof first), 1) << c.name;
    ASSERT_EQ(g_answers.size(), 1u) << c.name;
    EXPECT_EQ(g_answers[0].dwData, c.dwData) << c.name;
    if (c.cbData) {
      EXPECT_EQ(g_answers[0].cbData, *c.cbData) << c.name;
    }
    if (c.text) {
      EXPECT_EQ(g_answers[0].text, *c.text) << c.name;
    }

    EXPECT_EQ(Ask(player, player, c.dwData, &first, sizeof first), 1) << c.name << ": the player named as sender";
    ASSERT_EQ(run.player->Wait(0), -1) << c.name << ": the player died";

    g_answers.clear();
    g_askAgain = 3;
    EXPECT_EQ(Ask(player, receiver.window, c.dwData, &first, sizeof first), 1) << c.name;
    EXPECT_EQ(g_answers.size(), 1u) << c.name << ": asked again while answered";
  }
  g_askAgain = 0;
  EXPECT_EQ(run.End(), 0);
}

// A connection to the window link of the player of this data folder, by process id.
int ConnectToLink(pid_t pid) {
  const std::string path = plat::ipc::WindowSocketPath(static_cast<uint32_t>(pid));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A process whose windows never answer: a live child that waits, whose window-link socket this process
// listens on and never accepts from.
class SilentProcess {
 public:
  SilentProcess() {
    child_ = fork();
    if (child_ == 0) {
      pause();
      _exit(0);
    }
    path_ = plat::ipc::WindowSocketPath(static_cast<uint32_t>(child_));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), std::min(path_.size() + 1, sizeof addr.sun_path - 1));
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bound_ = bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listen_, 64) == 0;
  }
  ~SilentProcess() {
    close(listen_);
    unlink(path_.c_str());
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  bool bound() const { return bound_; }
  ui::HWND Window() const { return reinterpret_cast<ui::HWND>(static_cast<uintptr_t>(child_) << 32 | 0x10); }
  // The connections made to it so far.
  int Connections() {
    int n = 0;
    for (int fd; (fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++n) close(fd);
    return n;
  }

 private:
  pid_t child_ = -1;
  std::string path_;
  int listen_ = -1;
  bool bound_ = false;
};

// A window of this process whose thread takes no message until released; then it counts the answers that
// were sent to it meanwhile.
std::atomic<int> g_hungAnswers{0};
ui::LRESULT HungProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_COPYDATA) ++g_hungAnswers;
  return ui::DefWindowProc(window, message, wParam, lParam);
}
class HungWindow {
 public:
  HungWindow() {
    g_hungAnswers = 0;
    thread_ = std::thread([this] {
      ui::WNDCLASS wc;
      wc.lpfnWndProc = &HungProc;
      wc.lpszClassName = u"AppProgramHung";
      ui::RegisterClass(&wc);
      const ui::HWND made =
          ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      std::unique_lock lock(mutex_);
      window_ = made;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      lock.unlock();
      ui::MSG msg;
      while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
      ui::DestroyWindow(made);
    });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return window_ != nullptr; });
  }
  ~HungWindow() { Release(); }
  ui::HWND Window() {
    std::lock_guard lock(mutex_);
    return window_;
  }
  // The answers it was sent while hung.
  int Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return g_hungAnswers;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  ui::HWND window_ = nullptr;
  bool released_ = false;
  std::thread thread_;
};

// Answers to a window whose process never answers, or whose thread never takes messages, each cost the
// player's window only a moment: the requests all return long before a single one used to (five seconds
// for a silent process, two for a hung window), and the answers were really tried.
TEST(AppProgram, AnswersToASilentOrHungSenderHoldTheWindowBriefly) {
  RunningPlayer run({kFixtureA});
  const ui::HWND player = run.window;
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 1; }));
  Receiver receiver;  // this process's link, for the player's data folder
  SilentProcess silent;
  ASSERT_TRUE(silent.bound());
  HungWindow hung;
  ASSERT_NE(hung.Window(), nullptr);
  const struct {
    const char* name;
    ui::HWND sender;
  } senders[] = {{"silent process", silent.Window()}, {"hung window", hung.Window()}};
  const uintptr_t requests[] = {orv::COPYDATA_GET_PATH, orv::COPYDATA_GET_DISPLAY_TITLE, orv::COPYDATA_GET_ENTRY_PATH,
                                orv::COPYDATA_GET_ENTRY_TITLE, orv::COPYDATA_GET_SKIN};
  const int32_t first = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const auto& s : senders) {
    for (const uintptr_t request : requests) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      ASSERT_GT(left, 0) << s.name << ", request " << request << ": the earlier requests held the window";
      ui::COPYDATASTRUCT data{request, sizeof first, const_cast<int32_t*>(&first)};
      uintptr_t result = 0;
      ASSERT_TRUE(ui::SendMessageTimeout(player, ui::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(s.sender),
                                         reinterpret_cast<ui::LPARAM>(&data), ui::SMTO_ABORTIFHUNG,
                                         static_cast<uint32_t>(left), &result))
          << s.name << ", request " << request << ": still held";
      EXPECT_EQ(result, 1u) << s.name << ", request " << request;
    }
  }
  EXPECT_EQ(Remote(player, kRemoteCount), 1);
  EXPECT_GT(silent.Connections(), 0) << "the player never asked the silent process";
  EXPECT_GT(hung.Release(), 0) << "the player never sent the hung window an answer";
  EXPECT_EQ(run.End(), 0);
}

// A client that sends a request a byte at a time and never finishes: a request header that announces a
// megabyte of data, then one byte every half second for as long as it lives.
class DrippingClient {
 public:
  explicit DrippingClient(pid_t player) : fd_(ConnectToLink(player)) {
    thread_ = std::thread([this] {
      uint8_t header[56] = {};
      const uint32_t magic = 0x4B4E4C57, kind = 2, dataLen = 1u << 20;
      std::memcpy(header, &magic, 4);
      std::memcpy(header + 4, &kind, 4);
      std::memcpy(header + 48, &dataLen, 4);
      std::unique_lock lock(mutex_);
      for (size_t at = 0; !stop_; ++at) {
        const uint8_t byte = at < sizeof header ? header[at] : 0;
        if (send(fd_, &byte, 1, MSG_NOSIGNAL) == 1) ++sent_;
        changed_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; });
      }
    });
  }
  ~DrippingClient() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  int sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  int sent_ = 0;
  std::thread thread_;
};

// A second start hands its file over while another client drips into the player's window link (that client
// used to shut everybody out for as long as it dripped).
TEST(AppProgram, AClientSendingSlowlyShutsNoOtherOut) {
  RunningPlayer run({kFixtureA});
  const ui::HWND player = run.window;
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 1; }));
  DrippingClient drip(run.player->Pid());
  ASSERT_TRUE(drip.connected());
  ASSERT_TRUE(WaitFor([&] { return drip.sent() > 0; }));
  EXPECT_EQ(RunToEnd(run.home.path(), {"/ENQUEUE", kFixtureB}), 0);
  EXPECT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 2; }));
  EXPECT_EQ(run.End(), 0);
}

// Requests that would grow without end are refused: listener events past their limit (each keeps a
// descriptor and a shared-memory object), and names no file system could hold (an endless name once held
// the window for seconds and filled the databases), whichever request brings them. Names that fit still come.
TEST(AppProgram, RequestsThatWouldGrowWithoutEndAreRefused) {
  RunningPlayer run({kFixtureA});
  const ui::HWND player = run.window;
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 1; }));

  const auto askText = [&](uintptr_t dwData, const std::u16string& t) {
    return Ask(player, nullptr, dwData, t.c_str(), static_cast<uint32_t>((t.size() + 1) * 2));
  };
  const std::u16string base = u"Orvanto/Stream/Title";
  std::vector<intptr_t> ids;
  for (size_t i = 0; i < orv::kMaxListenerEvents + 4; ++i) ids.push_back(askText(orv::COPYDATA_REGISTER_EVENT, base));
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i < orv::kMaxListenerEvents) {
      ASSERT_GT(ids[i], 0) << i;
      if (i > 0) ASSERT_GT(ids[i], ids[i - 1]) << i;
    } else {
      ASSERT_EQ(ids[i], 0) << i << ": past the limit";
    }
  }
  constexpr uint32_t kRemoteCloseEvent = 136;
  Remote(player, kRemoteCloseEvent | static_cast<uint32_t>(ids[0]) << 16);
  const intptr_t again = askText(orv::COPYDATA_REGISTER_EVENT, base);
  EXPECT_GT(again, ids[orv::kMaxListenerEvents - 1]) << "a closed one makes room, under a number of its own";

  const std::u16string entry = plat::text::Utf8ToUtf16(kFixtureA);
  const std::u16string endless = u"/" + std::u16string(8'000'000, u'a') + u".mp3";
  const std::u16string longComponent = u"/tmp/" + std::u16string(256, u'a') + u".mp3";
  const std::u16string fits = u"/tmp/" + std::u16string(251, u'b') + u".mp3";  // the longest name a component may have
  Receiver receiver;
  const struct {
    const char* name;
    uintptr_t dwData;
    std::u16string text;
  } refused[] = {
      {"open, endless", orv::COPYDATA_COMMAND_LINE, endless},
      {"open, long component", orv::COPYDATA_COMMAND_LINE, longComponent},
      {"enqueue switch, endless", orv::COPYDATA_COMMAND_LINE, u"/ENQUEUE " + endless},
      {"enqueue, list", orv::COPYDATA_ENQUEUE, u"*" + longComponent + u"*" + endless},
      {"insert", orv::COPYDATA_INSERT_ENTRY, longComponent},
      {"set entry path", orv::COPYDATA_SET_ENTRY_PATH, endless},
  };
  for (const auto& r : refused) {
    askText(r.dwData, r.text);
    EXPECT_EQ(Remote(player, kRemoteCount), 1) << r.name;
    EXPECT_EQ(receiver.EntryPath(player, 0), entry) << r.name;
  }
  EXPECT_EQ(askText(orv::COPYDATA_COMMAND_LINE, u"/ENQUEUE " + fits), 1);
  EXPECT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 2; }));
  EXPECT_EQ(receiver.EntryPath(player, 1), fits);
  EXPECT_EQ(run.End(), 0);
}

// Switches alone, from a second start, leave the playlist as it is; paths after switches in any order
// are what gets opened or added.
TEST(AppProgram, SwitchesAloneNeverTouchThePlaylist) {
  RunningPlayer run({kFixtureA});
  const ui::HWND player = run.window;
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 1; }));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/ENQUEUE"}, {"/SILENT", "/WAKEUP"}, {"/WAKEUP", "/ENQUEUE"}, {"/VOLUME=5", "/ENQUEUE"},
        {"/ENQUEUE", "/SILENT"}}) {
    const std::string name = args[0] + " " + args[1 % args.size()];
    EXPECT_EQ(RunToEnd(run.home.path(), args), 0) << name;
    EXPECT_EQ(Remote(player, kRemoteCount), 1) << name;
  }
  EXPECT_EQ(RunToEnd(run.home.path(), {"/SILENT", "/ENQUEUE", kFixtureB}), 0);
  EXPECT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 2; }));
  Receiver receiver;
  EXPECT_EQ(receiver.EntryPath(player, 0), plat::text::Utf8ToUtf16(kFixtureA));
  EXPECT_EQ(receiver.EntryPath(player, 1), plat::text::Utf8ToUtf16(kFixtureB));
  EXPECT_EQ(run.End(), 0);
}

// Names that are not UTF-8 are the file system's bytes: such a file plays from a first start and is added
// from a second one.
TEST(AppProgram, NamesThatAreNotUtf8PlayAndAdd) {
  TestDir media;
  const std::string first = media / "\xff.mp3";
  const std::string second = media / "caf\xe9.mp3";
  std::filesystem::copy_file(kFixtureA, first);
  std::filesystem::copy_file(kFixtureB, second);
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  const std::string wav = media / "out.wav";
  PlayerProcess run(home.path(), {first}, {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=file:" + wav});
  const ui::HWND player = WaitForRunningWindow();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(WroteSound(wav));
  EXPECT_EQ(RunToEnd(home.path(), {"/ENQUEUE", second}), 0);
  EXPECT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 2; }));
  Receiver receiver;
  EXPECT_EQ(receiver.EntryPath(player, 0), plat::text::PathFromNative(first));
  EXPECT_EQ(receiver.EntryPath(player, 1), plat::text::PathFromNative(second));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0);
}

// The ways a text is opened to play from outside: a handed-over command line, and the path buffer opened
// by the remote code with its play flag. True when the player took it.
bool OpenByCommandLine(ui::HWND player, const std::u16string& text) {
  return Ask(player, nullptr, orv::COPYDATA_COMMAND_LINE, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2)) ==
         1;
}
bool OpenByPathBuffer(ui::HWND player, const std::u16string& text) {
  constexpr uint32_t kRemoteOpenPathBufferToPlay = 103 | 1 << 16;
  if (Ask(player, nullptr, orv::COPYDATA_SET_PATH, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2)) != 1)
    return false;
  Remote(player, kRemoteOpenPathBufferToPlay);
  return true;
}

// Or it is added to the playlist and started by a button pressed from outside: the play button, or the
// remote code that makes the added entry current and then the play/pause button. True when the window took it.
bool Press(ui::HWND player, uint32_t action) {
  uintptr_t result = 0;
  return ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, action, 1, ui::SMTO_ABORTIFHUNG, 5000, &result) &&
         ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, action, 2, ui::SMTO_ABORTIFHUNG, 5000, &result);
}
bool Add(ui::HWND player, const std::u16string& text) {
  return Ask(player, nullptr, orv::COPYDATA_ENQUEUE, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2)) >= 0;
}
bool AddAndPlay(ui::HWND player, const std::u16string& text) { return Add(player, text) && Press(player, 2); }
bool AddSelectAndPlayPause(ui::HWND player, const std::u16string& text) {
  constexpr uint32_t kRemotePlayIndex = 124;
  if (!Add(player, text)) return false;
  const auto last = static_cast<uint32_t>(Remote(player, kRemoteCount) - 1);
  return Remote(player, kRemotePlayIndex | last << 16) == 1 && Press(player, 1);
}

// An address comes to be opened as itself, or as the first entry of a playlist file that lists it, or is
// added and started. `entries`: the playlist's size after the address and then a file came this way.
struct AddressOpen {
  const char* name;
  bool (*open)(ui::HWND, const std::u16string&);
  bool inPlaylistFile;
  int entries;
};
constexpr AddressOpen kAddressOpens[] = {
    {"command line", OpenByCommandLine, false, 1},
    {"path buffer", OpenByPathBuffer, false, 1},
    {"playlist file", OpenByCommandLine, true, 1},
    {"play button", AddAndPlay, false, 2},
    {"play index, play/pause button", AddSelectAndPlayPause, false, 2},
};

// What is opened for `url`: the address, or a playlist file in `folder` that lists it.
std::u16string OpenTarget(const AddressOpen& how, const TestDir& folder, const std::u16string& url) {
  if (!how.inPlaylistFile) return url;
  const std::string list = folder / "radio.m3u";
  std::ofstream(list) << "#EXTM3U\n" << plat::text::Utf16ToUtf8(url) << "\n";
  return plat::text::Utf8ToUtf16(list);
}

// A server that takes the request and never answers: the open or start of its address returns at once and
// the entry shows the address meanwhile, the window keeps answering, a second open waits behind the first
// (a file made current and started plays at once), and the player still quits at once.
TEST(AppProgram, AStallingAddressNeverHoldsTheWindow) {
  for (const AddressOpen& how : kAddressOpens) {
    SCOPED_TRACE(how.name);
    std::atomic<int> requests{0};
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      ++requests;
      while (c.Pause(20)) {
      }
    });
    TestDir home;
    // The reader itself would give up after its receive time-out; the wait must not depend on it.
    ASSERT_EQ(RunTool(home, "settings httpReceiveTimeout=300 httpConnectTimeout=300").status, 0);
    EnvGuard env;
    env.Set("ORVANTO_HOME", home.path());
    Player run(home.path(), {});
    const ui::HWND player = WaitForRunningWindow();
    ASSERT_NE(player, nullptr);
    const std::u16string url = server.WideUrl("/radio.pls");
    ASSERT_TRUE(how.open(player, OpenTarget(how, home, url)));
    ASSERT_TRUE(WaitFor([&] { return requests.load() > 0; }));
    const std::u16string file = plat::text::Utf8ToUtf16(kFixtureA);
    EXPECT_TRUE(how.open(player, file));
    EXPECT_EQ(Remote(player, kRemoteCount), how.entries);
    Receiver receiver;
    EXPECT_EQ(receiver.EntryPath(player, 0), url);
    EXPECT_EQ(requests.load(), 1) << "the server still stalls";
    // Sanitized exits on a busy machine take their time; the reader would wait for minutes.
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(20000), 0);
  }
}

// Once the server answers, the address plays as it always did.
TEST(AppProgram, AnAnsweringAddressPlays) {
  const std::string mp3 = ReadText(kFixtureA);
  for (const AddressOpen& how : kAddressOpens) {
    SCOPED_TRACE(how.name);
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(mp3.size()) +
             "\r\n\r\n" + mp3);
    });
    SoundingPlayer run({});
    ASSERT_NE(run.window, nullptr);
    ASSERT_TRUE(how.open(run.window, OpenTarget(how, run.home, server.WideUrl("/song.mp3"))));
    EXPECT_TRUE(WroteSound(run.wav));
    EXPECT_EQ(run.End(), 0);
  }
}

// Addresses of schemes the player's own HTTP reader does not take start as files do, and hold nothing that
// comes after them: an enqueue and an open from later starts act.
TEST(AppProgram, OtherStreamSchemesHoldNothingAfterThem) {
  for (const char* address : {"rtsp://127.0.0.1:9/s", "mms://127.0.0.1:9/s"}) {
    SCOPED_TRACE(address);
    SoundingPlayer run({address});
    const ui::HWND player = run.window;
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 1; }));
    EXPECT_EQ(RunToEnd(run.home.path(), {"/ENQUEUE", kFixtureA}), 0);
    EXPECT_TRUE(WaitFor([&] { return Remote(player, kRemoteCount) == 2; })) << Remote(player, kRemoteCount);
    EXPECT_EQ(RunToEnd(run.home.path(), {kFixtureB}), 0);
    Receiver receiver;
    const std::u16string file = plat::text::Utf8ToUtf16(kFixtureB);
    std::u16string first;
    EXPECT_TRUE(WaitFor([&] { return (first = receiver.EntryPath(player, 0)) == file; }))
        << plat::text::Utf16ToUtf8(first);
    EXPECT_TRUE(WroteSound(run.wav));
    EXPECT_EQ(run.End(), 0);
  }
}

// A server that answers the first connection and stalls every later one, as a stream that goes on and as a
// file of known length: the address plays from the answer that its wait saw, without a second
// connection, and the window answers remote queries at once all the while.
TEST(AppProgram, AnAnsweredAddressPlaysWithoutAskingTheServerAgain) {
  const std::string mp3 = ReadText(kFixtureA);
  struct Kind {
    const char* name;
    std::string head;
    bool staysOpen;
  };
  const Kind kinds[] = {
      {"stream", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n", true},
      {"file",
       "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\nContent-Length: " +
           std::to_string(mp3.size()) + "\r\n\r\n",
       false},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::atomic<int> connections{0};
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      if (connections++ > 0) {
        while (c.Pause(20)) {
        }
        return;
      }
      if (!c.Send(kind.head + mp3)) return;
      while (kind.staysOpen && !c.PeerGone() && c.Pause(50) && c.Send(mp3)) {
      }
    });
    SoundingPlayer run({});
    const ui::HWND player = run.window;
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(OpenByCommandLine(player, server.WideUrl("/song.mp3")));
    // Far below the connect and header waits (20 s) that a second connection would hold the window for.
    int unanswered = 0;
    EXPECT_TRUE(WaitFor([&] {
      // Sound: the output time moves, or (a file that ended already) the output file holds it.
      uintptr_t position = 0;
      if (!ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, kRemoteGetPosition, 3, ui::SMTO_ABORTIFHUNG, 3000,
                                  &position))
        ++unanswered;
      std::error_code ec;
      const auto size = std::filesystem::file_size(run.wav, ec);
      return static_cast<intptr_t>(position) > 0 || (!ec && size > 44);
    })) << "no sound";
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(connections.load(), 1);
    EXPECT_EQ(run.End(), 0);
  }
}

// Every format the player's own HTTP client plays, from a server that serves byte ranges (206, 416 past
// the end), one that serves none, and one that claims them and answers every range with the whole file;
// each as a file inside the reader's ring (128 KB here) and one four times its size. A second start
// opening the address plays it in the running player: the sound is that of `orvanto-tool decode` of the
// same file, and while the larger file plays its length is known and its position moves.
TEST(AppProgram, FilesPlayFromEveryKindOfWebServer) {
  constexpr std::size_t kRing = 131072;
  struct Format {
    const char* name;
    std::string (*make)(std::size_t);
  };
  const Format formats[] = {{"mp3", sized_audio::Mp3}, {"ogg", sized_audio::Ogg}, {"aac", sized_audio::Adts},
                            {"wav", sized_audio::Wav}};
  const std::string ring = std::to_string(kRing);
  // The reader waits for the held back quarter for as long as the test may take to see the position.
  SoundingPlayer run({}, "httpBufferSize=" + ring + " httpReceiveTimeout=60");
  ASSERT_EQ(run.settingsStatus, 0);
  const ui::HWND player = run.window;
  ASSERT_NE(player, nullptr);
  for (const Format& format : formats) {
    for (const std::size_t size : {kRing * 3 / 4, kRing * 4}) {
      const std::string file = format.make(size);
      const std::string local = run.home / ("local." + std::string(format.name));
      WriteText(local, file);
      // Decoded in a data folder of its own: the running player may hold its library's write lock.
      const TestDir referenceHome;
      const std::string reference = referenceHome / "reference.wav";
      const ToolRun decoded =
          RunTool(referenceHome, "decode '" + local + "' '" + reference + "'", "null", "timeout 60 ");
      ASSERT_EQ(decoded.status, 0) << format.name << " " << size << ": " << decoded.err;
      const std::string expected = refpcm::ReadWav(reference).bytes;
      ASSERT_FALSE(expected.empty());
      for (const FileRanges ranges : {FileRanges::kNone, FileRanges::kHonoured, FileRanges::kClaimedButIgnored}) {
        SCOPED_TRACE(std::string(format.name) + ", " + std::to_string(file.size()) + " bytes, " +
                     FileRangesName(ranges));
        // The larger file's server holds its last quarter back until the player has shown its position:
        // the audio device here takes the sound at once, and a file may play out between two looks.
        const bool large = size > kRing;
        std::atomic<bool> released{!large};
        LoopbackHttpServer server(StaticFileHandler(file, ranges, std::string::npos, &released),
                                  LoopbackHttpServer::Serving::Concurrent);
        std::filesystem::remove(run.wav);
        ASSERT_EQ(RunToEnd(run.home.path(), {server.Url(std::string("/song.") + format.name)}), 0);
        if (large) {
          intptr_t position = 0, length = 0;
          EXPECT_TRUE(WaitFor([&] {
            position = Remote(player, kRemoteGetPosition);
            length = Remote(player, kRemoteGetLength);
            return position > 0 && length > 0 && Remote(player, kRemoteIsPlaying) == 1;
          })) << "position " << position << " ms, length " << length << " ms";
          released = true;
        }
        // The sound file is written anew by each play and put in place when the play ends.
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(run.wav) && Remote(player, kRemoteIsPlaying) == 0; }))
            << "still playing at " << Remote(player, kRemoteGetPosition) << " ms";
        const std::string played = refpcm::ReadWav(run.wav).bytes;
        EXPECT_TRUE(played == expected) << played.size() << " bytes played, the file decodes to " << expected.size();
        released = true;
      }
    }
  }
  EXPECT_EQ(run.End(), 0);
}

// Servers label what they serve from the system's table of media types: an address whose extension names
// no format (a query after it, or none at all) plays by the type the server gives, as the local file
// decodes. The player reads the table the test brings, as Debian's lists these types.
TEST(AppProgram, AddressesPlayByTheTypeTheServerGives) {
  struct Served {
    const char* type;
    const char* path;
    std::string file;
    const char* extension;
  };
  const Served served[] = {
      {"audio/ogg", "/q5.ogg?token=abc", sized_audio::Ogg(65536), "ogg"},
      {"audio/x-wav", "/take?id=7", sized_audio::Wav(65536), "wav"},
      {"audio/mpeg", "/q5.mp3?token=abc", sized_audio::Mp3(65536), "mp3"},
      {"audio/mp4", "/q5.m4a?token=abc", sized_audio::Fixture("aac/long.m4a"), "m4a"},
  };
  const TestDir tables;
  WriteText(tables / "mime.types",
            "# MIME type\t\t\t\t\tExtensions\n"
            "audio/mp4\t\t\t\t\tm4a\n"
            "audio/mpeg\t\t\t\t\tmpga mpega mp1 mp2 mp3\n"
            "audio/ogg\t\t\t\t\toga ogg opus spx\n"
            "audio/x-wav\t\t\t\t\twav\n");
  EnvGuard table;
  table.Set("ORVANTO_MIME_TYPES", tables / "mime.types");
  SoundingPlayer run({});
  const ui::HWND player = run.window;
  ASSERT_NE(player, nullptr);
  for (const Served& s : served) {
    SCOPED_TRACE(std::string(s.type) + " at " + s.path);
    ASSERT_FALSE(s.file.empty());
    const std::string local = run.home / (std::string("local.") + s.extension);
    WriteText(local, s.file);
    const TestDir referenceHome;
    const std::string reference = referenceHome / "reference.wav";
    const ToolRun decoded = RunTool(referenceHome, "decode '" + local + "' '" + reference + "'", "null", "timeout 60 ");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::string expected = refpcm::ReadWav(reference).bytes;
    ASSERT_FALSE(expected.empty());
    LoopbackHttpServer server(StaticFileHandler(s.file, FileRanges::kHonoured, std::string::npos, nullptr, s.type),
                              LoopbackHttpServer::Serving::Concurrent);
    std::filesystem::remove(run.wav);
    ASSERT_EQ(RunToEnd(run.home.path(), {server.Url(s.path)}), 0);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(run.wav) && Remote(player, kRemoteIsPlaying) == 0; }))
        << "no sound written";
    const std::string played = refpcm::ReadWav(run.wav).bytes;
    EXPECT_TRUE(played == expected) << played.size() << " bytes played, the file decodes to " << expected.size();
  }
  EXPECT_EQ(run.End(), 0);
}

// An ICY station as servers send one: audio frames of its type at about twice their rate, with a
// metadata block after every kMetaInt bytes naming the title the test sets. /radio.pls lists /live.
class IcyStation {
 public:
  static constexpr std::size_t kMetaInt = 8192;
  IcyStation(std::string frames, std::string type) : frames_(std::move(frames)), type_(std::move(type)) {}
  void SetTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
  }
  void Serve(LoopbackHttpServer::Connection& c, const std::string& live) {
    if (c.request.starts_with("GET /radio.pls ")) {
      const std::string list = "[playlist]\nNumberOfEntries=1\nFile1=" + live + "\n";
      c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: " + std::to_string(list.size()) +
             "\r\n\r\n" + list);
      return;
    }
    if (!c.Send("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-metaint: " + std::to_string(kMetaInt) +
                "\r\nContent-Type: " + type_ + "\r\n\r\n"))
      return;
    for (std::size_t at = 0; !c.PeerGone(); at = (at + kMetaInt) % (frames_.size() - kMetaInt)) {
      std::string block;
      {
        std::lock_guard lock(mutex_);
        block = "StreamTitle='" + title_ + "';";
      }
      block.resize((block.size() + 15) / 16 * 16, '\0');
      if (!c.Send(frames_.substr(at, kMetaInt) + static_cast<char>(block.size() / 16) + block) || !c.Pause(250))
        return;
    }
  }

 private:
  const std::string frames_, type_;
  std::mutex mutex_;
  std::string title_;
};

// The published display title as `orvanto-tool state` shows it, once it holds `title`, or what it held last
// when that did not come within a generous deadline.
std::string WaitForPublishedTitle(const TestDir& home, const std::string& title) {
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const ToolRun state = RunTool(home, "state");
    const std::size_t at = state.out.find("FormattedTitle=");
    shown = at == std::string::npos ? "(none)" : state.out.substr(at, state.out.find('\n', at) - at);
    if (shown.find(title) != std::string::npos) return shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return shown;
}

// A station's title reaches what the player shows and publishes, and follows a change, however the
// station was opened: an address naming MP3, one naming nothing, a .pls listing that one, and an AAC
// station, which the player opens with the extension it chose appended to the address.
TEST(AppProgram, StationTitlesFollowEachChange) {
  struct Station {
    const char* path;
    std::string frames;
    const char* type;
  };
  const Station stations[] = {
      {"/live.mp3", sized_audio::Mp3(1 << 20), "audio/mpeg"},
      {"/live", sized_audio::Mp3(1 << 20), "audio/mpeg"},
      {"/radio.pls", sized_audio::Mp3(1 << 20), "audio/mpeg"},
      {"/live", sized_audio::Adts(1 << 20), "audio/aacp"},
  };
  RunningPlayer run({});
  ASSERT_NE(run.window, nullptr);
  for (std::size_t k = 0; k < std::size(stations); ++k) {
    const Station& s = stations[k];
    SCOPED_TRACE(std::string(s.type) + " at " + s.path);
    IcyStation station(s.frames, s.type);
    station.SetTitle("Artist 1 - Song 1");
    std::string live;
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) { station.Serve(c, live); },
                              LoopbackHttpServer::Serving::Concurrent);
    live = server.Url("/live");
    ASSERT_EQ(RunToEnd(run.home.path(), {server.Url(s.path)}), 0);
    for (int n = 1; n <= 2; ++n) {
      const std::string title = "Artist " + std::to_string(n) + " - Song " + std::to_string(n) + " of " +
                                std::to_string(k);
      station.SetTitle(title);
      const std::string shown = WaitForPublishedTitle(run.home, title);
      if (shown.find(title) == std::string::npos) {
        ADD_FAILURE() << "the station sends \"" << title << "\", the player publishes " << shown;
        break;
      }
    }
  }
  EXPECT_EQ(run.End(), 0);
}

// Waits for `done` with a generous deadline, asking the player for its position all the while: every
// question must be answered within 3 s (a fetch or a first read on the window's thread would hold it for
// the reader's time-outs), or within `answerMs`. `unanswered` counts those that were not.
bool WaitAnswering(ui::HWND player, int* unanswered, const std::function<bool()>& done, uint32_t answerMs = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    uintptr_t position = 0;
    if (!ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, kRemoteGetPosition, 3, ui::SMTO_ABORTIFHUNG, answerMs,
                                &position))
      ++*unanswered;
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool HasSound(const std::string& wav) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(wav, ec);
  return !ec && size > 44;
}

// What `orvanto-tool decode` makes of `file`, saved with `extension`, decoded in a data folder of its own (a
// running player may hold its library's write lock); empty when the tool fails.
std::string DecodedByTheTool(const std::string& file, const std::string& extension) {
  const TestDir home;
  const std::string local = home / ("local." + extension), reference = home / "reference.wav";
  WriteText(local, file);
  const ToolRun decoded = RunTool(home, "decode '" + local + "' '" + reference + "'", "null", "timeout 60 ");
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  return decoded.status == 0 ? refpcm::ReadWav(reference).bytes : std::string();
}

// Waits for the play to end with its sound written, asking the player all the while (every question answered
// within `answerMs`), and compares the sound with `expected`.
void ExpectPlayedAs(const SoundingPlayer& run, const std::string& expected, uint32_t answerMs = 3000) {
  int unanswered = 0;
  EXPECT_TRUE(WaitAnswering(
      run.window, &unanswered, [&] { return HasSound(run.wav) && Remote(run.window, kRemoteIsPlaying) == 0; },
      answerMs))
      << "no sound; the log: " << ReadText(run.home / "orvanto.log");
  EXPECT_EQ(unanswered, 0);
  const std::string played = refpcm::ReadWav(run.wav).bytes;
  EXPECT_TRUE(played == expected) << played.size() << " bytes played, the file decodes to " << expected.size();
}

// How a playlist's server sends its answer.
enum class Delivery { Whole, Slowly, Trickling, CutOff, Refused };

// A remote playlist opened to play: its server answers as the case says, and the one entry of the list is
// an address of another server that plays. The list comes and plays when its server answers, asked once
// when the answer says it is a playlist; when it does not come, the entry stays, the file opened meanwhile
// plays. The window answers at once all the while.
TEST(AppProgram, ARemotePlaylistArrivesOffTheWindowsThread) {
  const std::string mp3 = ReadText(kFixtureA);
  LoopbackHttpServer songs([&](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(mp3.size()) + "\r\n\r\n" +
           mp3);
  });
  const std::string song = plat::text::Utf16ToUtf8(songs.WideUrl("/song.mp3"));
  struct Case {
    const char* name;
    const char* path;
    const char* type;
    std::string body;
    Delivery delivery;
    int requests;  // the requests the list takes, later ones stall; 0: every one is answered alike
  };
  const Case cases[] = {
      {"pls", "/radio.pls", "audio/x-scpls", "[playlist]\nFile1=" + song + "\nTitle1=Song\nLength1=-1\n",
       Delivery::Whole, 1},
      {"m3u answered slowly", "/radio.m3u", "audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Song\n" + song + "\n",
       Delivery::Slowly, 1},
      {"m3u8 trickling", "/radio.m3u8", "audio/x-mpegurl", "#EXTM3U\n" + song + "\n", Delivery::Trickling, 1},
      // Only their content tells these are playlists: they are fetched again after the play found it out.
      {"untyped pls", "/list.pls", "text/plain", "[playlist]\nFile1=" + song + "\n", Delivery::Whole, 2},
      {"asx", "/radio.asx", "video/x-ms-asf",
       "<asx version=\"3.0\"><entry><ref href=\"" + song + "\"/></entry></asx>\n", Delivery::Whole, 2},
      {"cut off", "/radio.pls", "audio/x-scpls", "[playlist]\nFile1=" + song + "\n", Delivery::CutOff, 0},
      {"refused", "/radio.pls", "audio/x-scpls", "", Delivery::Refused, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<int> requests{0};
    LoopbackHttpServer lists([&](LoopbackHttpServer::Connection& c) {
      // Asked more often than the list needs: held until the player gives up (a fetch on the window's
      // thread would hold the window as long).
      if (++requests > k.requests && k.requests > 0) {
        while (!c.PeerGone() && c.Pause(20)) {
        }
        return;
      }
      if (k.delivery == Delivery::Refused) {
        c.Reset();
        return;
      }
      const std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + k.type +
                               "\r\nContent-Length: " + std::to_string(k.body.size()) + "\r\n\r\n";
      if (k.delivery == Delivery::Slowly && !c.Pause(1000)) return;
      if (k.delivery == Delivery::Trickling) {
        if (!c.Send(head)) return;
        for (size_t at = 0; at < k.body.size(); at += 16)
          if (!c.Pause(40) || !c.Send(std::string_view(k.body).substr(at, 16))) return;
        return;
      }
      if (k.delivery == Delivery::CutOff) {
        // Half the list, then silence until the player gives up on it.
        c.Send(head + k.body.substr(0, k.body.size() / 2));
        while (!c.PeerGone() && c.Pause(20)) {
        }
        return;
      }
      c.Send(head + k.body);
    });
    SoundingPlayer run({}, "httpReceiveTimeout=3 httpConnectTimeout=3");
    ASSERT_EQ(run.settingsStatus, 0);
    const ui::HWND player = run.window;
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(OpenByCommandLine(player, lists.WideUrl(k.path)));
    const bool arrives = k.delivery != Delivery::CutOff && k.delivery != Delivery::Refused;
    const std::u16string file = plat::text::Utf8ToUtf16(kFixtureB);
    // An open that comes meanwhile waits behind the list.
    if (!arrives) ASSERT_TRUE(OpenByCommandLine(player, file));
    int unanswered = 0;
    Receiver receiver;
    const std::u16string expected = arrives ? songs.WideUrl("/song.mp3") : file;
    std::u16string first;
    EXPECT_TRUE(WaitAnswering(player, &unanswered,
                              [&] {
                                first = receiver.EntryPath(player, 0);
                                return first == expected && HasSound(run.wav);
                              }))
        << "entry " << plat::text::Utf16ToUtf8(first) << ", sound " << HasSound(run.wav);
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(Remote(player, kRemoteCount), 1);
    if (k.requests > 0) EXPECT_EQ(requests.load(), k.requests);
    EXPECT_EQ(run.End(), 0);
  }
}

// A list that only its content tells is a playlist is fetched again after the play found it out; a server
// that stalls that fetch, before its answer or inside it (short of what a read waits for), holds neither the
// window nor the player's end: on SIGTERM the fetch ends within 2 s (its connection closes), whatever the
// reader's time-outs, and the player with it.
TEST(AppProgram, AStalledPlaylistFetchHoldsNeitherTheWindowNorTheQuit) {
  using Clock = std::chrono::steady_clock;
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "stalled inside its answer" : "silent");
    std::atomic<int> requests{0};
    std::atomic<Clock::rep> closedAt{0};
    const std::string list = "[playlist]\nFile1=x.mp3\n";
    const std::string whole =
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(list.size()) + "\r\n\r\n" +
        list;
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      if (requests++ == 0) {
        c.Send(whole);
        return;
      }
      if (answers) c.Send(std::string_view(whole).substr(0, whole.size() - 5));
      while (!c.PeerGone() && c.Pause(20)) {
      }
      closedAt = Clock::now().time_since_epoch().count();
    });
    SoundingPlayer run({}, "httpReceiveTimeout=300 httpConnectTimeout=300");
    ASSERT_EQ(run.settingsStatus, 0);
    const ui::HWND player = run.window;
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(OpenByCommandLine(player, server.WideUrl("/list.pls")));
    int unanswered = 0;
    EXPECT_TRUE(WaitAnswering(player, &unanswered, [&] { return requests.load() >= 2; })) << requests.load();
    // The fetch stalls now: the window still answers, and the player quits at once.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Remote(player, kRemoteCount), 1);
    EXPECT_EQ(unanswered, 0);
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(run.End(), 0);
    ASSERT_NE(closedAt.load(), 0) << "the fetch's connection stayed open";
    EXPECT_LT(Clock::time_point(Clock::duration(closedAt.load())) - asked, std::chrono::seconds(2));
  }
}

// A stream whose server stalls in what the decoder's play reads first holds the window only briefly, and
// the file opened meanwhile plays: a tag that never comes whole is given up by the wait for the address (the
// play fails at once), and first data without a frame that the wait took for enough fails the play after
// a short wait on the window's thread.
TEST(AppProgram, AStreamStallingInItsFirstDataHoldsTheWindowBriefly) {
  struct Case {
    const char* name;
    std::string start;
  };
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
  const Case cases[] = {
      // An ID3v2 tag of 1 MB (syncsafe size 0x00400000) of which only 48 KB ever come.
      {"tag cut short", head + "ID3" + std::string("\x03\x00\x00\x00\x40\x00\x00", 7) + std::string(48 * 1024, '\0')},
      // A whole tag of 16 bytes, then 48 KB without a frame.
      {"no frame", head + "ID3" + std::string("\x03\x00\x00\x00\x00\x00\x10", 7) + std::string(16 + 48 * 1024, '\0')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<int> requests{0};
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      ++requests;
      if (!c.Send(k.start)) return;
      while (!c.PeerGone() && c.Pause(20)) {
      }
    });
    // The reader itself would wait minutes for each read; the wait for the address gives up on a server that
    // sends nothing new for the connect time-out.
    SoundingPlayer run({}, "httpReceiveTimeout=300 httpConnectTimeout=3");
    ASSERT_EQ(run.settingsStatus, 0);
    const ui::HWND player = run.window;
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(OpenByCommandLine(player, server.WideUrl("/stream")));
    const std::u16string file = plat::text::Utf8ToUtf16(kFixtureB);
    ASSERT_TRUE(OpenByCommandLine(player, file));
    int unanswered = 0;
    Receiver receiver;
    std::u16string first;
    EXPECT_TRUE(WaitAnswering(player, &unanswered,
                              [&] {
                                first = receiver.EntryPath(player, 0);
                                return first == file && HasSound(run.wav);
                              }))
        << "entry " << plat::text::Utf16ToUtf8(first) << ", sound " << HasSound(run.wav);
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(requests.load(), 1);
    EXPECT_EQ(run.End(), 0);
  }
}

// MP3 files whose cover takes longer to come than a play may wait on the window's thread, from a server that
// sends 64 KB/s; the larger cover outgrows the reader's ring as set. The address waits off that thread until
// the tag is whole, and the file plays as `orvanto-tool decode` decodes it; the window answers within 2 s
// all the while.
TEST(AppProgram, AnMp3WithALargeCoverPlaysFromASlowServer) {
  struct Case {
    std::size_t cover;
    const char* settings;
  };
  const Case cases[] = {{300 * 1024, ""}, {900 * 1024, "httpBufferSize=131072"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.cover) + " bytes of cover");
    const std::string file = sized_audio::Mp3WithCover(k.cover, 96 * 1024);
    const std::string expected = DecodedByTheTool(file, "mp3");
    ASSERT_FALSE(expected.empty());
    LoopbackHttpServer server(ThrottledFileHandler(file, 64 * 1024), LoopbackHttpServer::Serving::Concurrent);
    SoundingPlayer run({}, k.settings);
    ASSERT_EQ(run.settingsStatus, 0);
    ASSERT_NE(run.window, nullptr);
    ASSERT_TRUE(OpenByCommandLine(run.window, server.WideUrl("/song.mp3")));
    ExpectPlayedAs(run, expected, 2000);
    EXPECT_EQ(run.End(), 0);
  }
}

// An Ogg file larger than the reader's ring, on a server that serves byte ranges, whose request for the end
// (the decoder's look for its length) is reset, stalls, is redirected as by hosts that redirect every request,
// or is answered with the wrong bytes: it plays as `orvanto-tool decode` decodes it, with its end's answer or
// as a stream without a length.
TEST(AppProgram, AnOggPlaysWhateverTheRequestForItsEndMeets) {
  constexpr std::size_t kRing = 131072;
  const std::string file = sized_audio::Ogg(kRing * 4);
  const std::string expected = DecodedByTheTool(file, "ogg");
  ASSERT_FALSE(expected.empty());
  SoundingPlayer run({}, "httpBufferSize=" + std::to_string(kRing));
  ASSERT_EQ(run.settingsStatus, 0);
  ASSERT_NE(run.window, nullptr);
  for (const RangedAnswer answer : {RangedAnswer::kReset, RangedAnswer::kStalled, RangedAnswer::kRedirectedEveryTime,
                                    RangedAnswer::kWrongBytes}) {
    SCOPED_TRACE(RangedAnswerName(answer));
    LoopbackHttpServer server(RangedAnswerHandler(file, answer), LoopbackHttpServer::Serving::Concurrent);
    std::filesystem::remove(run.wav);
    ASSERT_EQ(RunToEnd(run.home.path(), {server.Url("/song.ogg")}), 0);
    ExpectPlayedAs(run, expected);
  }
  EXPECT_EQ(run.End(), 0);
}

// A name with a lone surrogate, handed over by another program, costs only its own entry when the list is
// saved at exit.
TEST(AppProgram, ALoneSurrogateCostsOnlyItsOwnEntryAtExit) {
  RunningPlayer run({kFixtureA});
  ASSERT_NE(run.window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Remote(run.window, kRemoteCount) == 1; }));
  ASSERT_TRUE(Add(run.window, std::u16string(u"/m/lone") + char16_t(0xD800) + u".mp3"));
  ASSERT_TRUE(Add(run.window, plat::text::Utf8ToUtf16(kFixtureB)));
  ASSERT_TRUE(WaitFor([&] { return Remote(run.window, kRemoteCount) == 3; })) << Remote(run.window, kRemoteCount);
  EXPECT_EQ(run.End(), 0);
  const std::string saved = ReadText(run.home / "current.dat");
  EXPECT_NE(saved.find("File1=" + kFixtureA + "\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("File2=" + kFixtureB + "\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("lone"), std::string::npos) << saved;
  EXPECT_NE(ReadText(run.home / "orvanto.log").find("/m/lone"), std::string::npos);
}

// The list survives its registry being removed or damaged between runs: it comes back from current.dat
// and is saved again at exit. A damaged registry is kept aside, and the log says where.
TEST(AppProgram, TheListSurvivesARegistryRemovedOrDamaged) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  {
    Player first(home.path(), {kFixtureA, kFixtureB});
    const ui::HWND window = WaitForRunningWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 2; }));
    first.Signal(SIGTERM);
    ASSERT_EQ(first.Wait(10000), 0);
  }
  const struct {
    const char* what;
    void (*change)(const std::string& registry);
  } cases[] = {
      {"removed",
       [](const std::string& registry) {
         for (const char* companion : {"", "-wal", "-shm"}) std::filesystem::remove(registry + companion);
       }},
      {"damaged",
       [](const std::string& registry) {
         std::fstream file(registry, std::ios::binary | std::ios::in | std::ios::out);
         file << std::string(4096, '\x5a');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(home / "registry.db");
    Player run(home.path(), {});
    const ui::HWND window = WaitForRunningWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 2; })) << Remote(window, kRemoteCount);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(10000), 0);
    const std::string saved = ReadText(home / "current.dat");
    EXPECT_NE(saved.find("File2=" + kFixtureB + "\r\n"), std::string::npos) << saved;
  }
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(home.path()))
    if (const std::string name = e.path().filename(); name.starts_with("registry.db.kept-") &&
                                                      !name.ends_with("-wal") && !name.ends_with("-shm"))
      kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadText(kept[0]).starts_with(std::string(4096, '\x5a')));
  const std::string log = ReadText(home / "orvanto.log");
  EXPECT_NE(log.find("kept as " + kept[0]), std::string::npos) << log;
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

// Whatever the runtime folder is like (missing, a file, another user's folder as su and sudo leave it) and
// whichever names another local user took first (the lock's, the message queue's), the player is reached:
// by the tool, through its message queue and by a second start. Its activity event goes with it.
TEST(AppProgram, ReachedWhateverTheRuntimeFolderAndNamesAnotherUserTook) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();
  TestDir places;
  ASSERT_EQ(::mkdir((places / "theirs").c_str(), 0700), 0);
  ASSERT_EQ(::chown((places / "theirs").c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);
  std::ofstream(places / "file") << "not a folder";
  const std::string lock = "/dev/shm/orvanto-" + std::to_string(::geteuid()) + "-lock";
  for (const std::string& runtime : {places / "missing", places / "file", places / "theirs"}) {
    SCOPED_TRACE(runtime);
    TestDir home;
    EnvGuard env;
    env.Set("ORVANTO_HOME", home.path());
    ASSERT_EQ(::mkdir((home / "user").c_str(), 0700), 0);
    env.Set("HOME", home / "user");
    env.Set("XDG_RUNTIME_DIR", runtime);
    ::unlink(lock.c_str());
    const int lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    EXPECT_EQ(::fchown(lockFd, other_user::kUid, static_cast<gid_t>(-1)), 0);
    ::close(lockFd);
    const std::string queueName = plat::ipc::detail::PosixName(plat::ipc::detail::Kind::Queue, orv::kPlayerQueueName);
    const mqd_t theirs = ::mq_open(queueName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, nullptr);
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(::fchown(theirs, other_user::kUid, static_cast<gid_t>(-1)), 0);

    // Another user's objects are left as they were.
    struct Theirs {
      std::string lock, queue;
      mqd_t fd;
      ~Theirs() {
        struct stat st {};
        EXPECT_TRUE(::fstat(fd, &st) == 0 && st.st_uid == other_user::kUid);
        ::mq_close(fd);
        ::mq_unlink(queue.c_str());
        ::unlink(lock.c_str());  // other tests plant it too: only the queue is checked
      }
    } planted{lock, queueName, theirs};

    Player player(home.path(), {kFixtureA});
    const ui::HWND window = WaitForRunningWindow();
    EXPECT_NE(window, nullptr);
    if (window == nullptr) continue;
    EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 1; }));
    const ToolRun remote = RunTool(home, "remote 125");
    EXPECT_EQ(remote.out, "1\n") << remote.err;
    const ToolRun queued = RunTool(home, "remote --queue " + std::to_string(kRemoteSetRepeat | 1 << 16) + " 1");
    EXPECT_EQ(queued.status, 0) << queued.err;
    EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteGetRepeat) == 1; }));
    EXPECT_EQ(RunToEnd(home.path(), {"/ENQUEUE", kFixtureB}), 0);
    EXPECT_TRUE(WaitFor([&] { return Remote(window, kRemoteCount) == 2; }));

    const std::string activity =
        "/dev/shm" + plat::ipc::detail::PosixName(plat::ipc::detail::Kind::Event,
                                                  u"GWE/Activity/" + plat::text::Utf8ToUtf16(std::to_string(player.Pid())));
    EXPECT_EQ(::access(activity.c_str(), F_OK), 0) << activity;
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(20000), 0);
    EXPECT_NE(::access(activity.c_str(), F_OK), 0) << "left behind: " << activity;
  }
}

// Whether another process holds the library file in a transaction: SQLite keeps a lock on the file's
// shared-lock bytes for as long as a transaction that read it stays open.
bool LibraryHeldByAnother(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x40000002;
  lock.l_len = 510;
  const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

// What the player is doing while the harness runs beside it.
enum class PlayerScene { kIdle, kPlaying, kStoppedAfterPlaying };

// The harness beside a player of the same data folder that holds its library in open transactions: no
// command waits on them, and what decode and play store never reaches the player's file. Each command is
// timed beside the player and, just before, in a data folder with no player (a sanitized run on a loaded
// machine takes seconds alike in both): the first may take at most a few seconds more, where a wait on the
// player's library takes the minute of its busy wait (the command is ended well before).
void ToolCommandsBesideAPlayer(PlayerScene scene) {
  constexpr double kAllowanceSeconds = 5.0;
  TestDir home, elsewhere;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  const std::string song = ORVANTO_FIXTURES "/mp3/tagged.mp3";
  // SONG: a file no library has a row of yet, so that a command that stores rows has one to store.
  const std::vector<std::string> commands = {"decode SONG OUT", "play SONG", "info SONG", "tags SONG",
                                             "query --values Artist", "settings"};
  struct Copy {
    std::string path, library;
    bool stored;  // the library should have its row
  };
  std::vector<Copy> copies;
  // Seconds the command took in the data folder `data`; it must succeed.
  const auto timed = [&](const TestDir& data, std::string command, bool besidePlayer) {
    if (const size_t at = command.find("SONG"); at != std::string::npos) {
      const bool stores = command.rfind("decode", 0) == 0 || command.rfind("play", 0) == 0;
      const std::string copy = data / ("song" + std::to_string(copies.size()) + ".mp3");
      copies.push_back({copy, data / "metadata.db", stores && !besidePlayer});
      std::filesystem::copy_file(song, copy);
      command.replace(at, 4, "'" + copy + "'");
    }
    if (const size_t at = command.find("OUT"); at != std::string::npos)
      command.replace(at, 3, "'" + (data / "out.wav") + "'");
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = RunTool(data, command, "null", "timeout -k 1 30 ");
    EXPECT_EQ(run.status, 0) << command << ": " << run.err;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  // Two minutes of sound: it still plays when the last command ends.
  const std::string lasting = home / "lasting.mp3";
  std::ofstream(lasting, std::ios::binary) << sized_audio::Mp3(2 << 20);
  const bool plays = scene != PlayerScene::kIdle;
  PlayerProcess player(home.path(), plays ? std::vector<std::string>{lasting} : std::vector<std::string>{},
                       SlowDevice(home));
  const ui::HWND window = WaitForRunningWindow();
  ASSERT_NE(window, nullptr);
  if (plays) ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteIsPlaying) == 1; }));
  if (scene == PlayerScene::kStoppedAfterPlaying) {
    uintptr_t result = 0;
    for (const uint32_t kind : {1u, 2u})  // the stop button pressed and released
      ui::SendMessageTimeout(window, orv::WMU_BUTTON_ACTION, 4, kind, ui::SMTO_ABORTIFHUNG, 5000, &result);
    ASSERT_TRUE(WaitFor([&] { return Remote(window, kRemoteIsPlaying) == 0; }));
  }
  // The case this is about: the player holds its library in a transaction (an idle one from when its
  // browser's art loader opens the group index, some seconds after the start).
  const std::string library = home / "metadata.db";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!LibraryHeldByAnother(library) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(LibraryHeldByAnother(library)) << "the player never held its library in a transaction";

  for (const std::string& command : commands) {
    const double alone = timed(elsewhere, command, false);
    const double beside = timed(home, command, true);
    ASSERT_LT(beside, alone + kAllowanceSeconds)
        << command << " took " << beside << " s beside the player, " << alone << " s with no player";
  }
  if (scene == PlayerScene::kPlaying) EXPECT_EQ(Remote(window, kRemoteIsPlaying), 1);
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(20000), 0);

  const auto rowOf = [](const Copy& copy) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int64_t mid = -1;
    if (sqlite3_open_v2(copy.library.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "select mid from media where source = ? collate binary;", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_bind_text(statement, 1, copy.path.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      mid = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return mid;
  };
  for (const Copy& copy : copies) EXPECT_EQ(rowOf(copy) >= 0, copy.stored) << copy.path;
}

TEST(AppProgram, ToolCommandsBesideAnIdlePlayerEndPromptly) { ToolCommandsBesideAPlayer(PlayerScene::kIdle); }

TEST(AppProgram, ToolCommandsBesideAPlayingPlayerEndPromptly) { ToolCommandsBesideAPlayer(PlayerScene::kPlaying); }

TEST(AppProgram, ToolCommandsBesideAPlayerStoppedAfterPlayingEndPromptly) {
  ToolCommandsBesideAPlayer(PlayerScene::kStoppedAfterPlaying);
}

// A FIFO where the player or the tool opens a file (its list, its bookmarks, its log, what the command line
// names, the cache of the engine's formats) is refused at once with a line saying so: nothing waits on it,
// SIGTERM ends the player promptly, and the FIFO is left as it was.
TEST(AppProgram, AFifoWhereAFileIsOpenedHoldsNothing) {
  const struct {
    const char* place;
    bool named;  // on the command line
  } cases[] = {{"current.dat", false}, {"bookmarks.dat", false}, {"orvanto.log", false}, {"song.mp3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    TestDir home;
    EnvGuard env;
    env.Set("ORVANTO_HOME", home.path());
    const std::string fifo = home / c.place;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PlayerProcess player(home.path(), {c.named ? fifo : kFixtureA}, {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=null"},
                         home / "err.txt");
    EXPECT_NE(WaitForRunningWindow(), nullptr) << "held at start";
    // Said in the log, or on standard error when the log is what cannot be written.
    const auto told = [&] {
      return ReadText(home / "err.txt") + (std::string(c.place) == "orvanto.log" ? "" : ReadText(home / "orvanto.log"));
    };
    EXPECT_TRUE(WaitFor([&] { return told().find(fifo + ": not a regular file") != std::string::npos; })) << told();
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(20000), 0) << "SIGTERM was held";
    struct stat st {};
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  }

  TestDir home;
  const std::string fifo = home / "cache/orvanto/engine-formats";
  std::filesystem::create_directories(home / "cache/orvanto");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ToolRun info = RunTool(home, "info '" + kFixtureA + "'", "null", "ORVANTO_DEBUG=1 timeout -s KILL 60 ");
  ASSERT_TRUE(WIFEXITED(info.status)) << "killed: the tool waited on the FIFO";
  EXPECT_EQ(WEXITSTATUS(info.status), 0) << info.err;
  EXPECT_NE(info.out.find("length_ms="), std::string::npos);
  EXPECT_NE(info.err.find(fifo + ": not a regular file"), std::string::npos) << info.err;
  struct stat st {};
  EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

// Without a runtime folder (containers, cron, su without a login) the published state, rewritten every
// second of play, stays in memory of the user's own: seconds of play write next to nothing to the disk
// (it was 16 KB a second), and the tool still reads the state.
TEST(AppProgram, PlayingWithoutARuntimeFolderKeepsTheStateOffTheDisk) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  env.Set("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_EQ(::mkdir((home / "user").c_str(), 0700), 0);
  env.Set("HOME", home / "user");
  // A minute, so that its end (which the library notes) lies well past the measure; a sound device that
  // takes the samples in real time and keeps nothing.
  WriteText(home / "minute.mp3", sized_audio::Mp3(16000 * 60));
  PlayerProcess player(home.path(), {home / "minute.mp3"},
                       {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"},
                       home / "err.txt");
  ASSERT_NE(WaitForRunningWindow(), nullptr) << ReadText(home / "err.txt");
  // The published position, as another process reads it.
  const auto position = [&] {
    const ToolRun state = RunTool(home, "state");
    const size_t at = state.out.find("Position=");
    return at == std::string::npos ? -1L : std::stol(state.out.substr(at + 9));
  };
  const auto written = [&] {
    std::ifstream io("/proc/" + std::to_string(player.Pid()) + "/io");
    for (std::string line; std::getline(io, line);)
      if (line.starts_with("write_bytes: ")) return std::stol(line.substr(13));
    return -1L;
  };
  const auto waitPosition = [&](long ms) {
    for (int i = 0; i < 300; ++i) {
      if (position() >= ms) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(waitPosition(1000)) << "not published: " << RunTool(home, "state").out;
  const long before = written();
  ASSERT_GE(before, 0) << "the player's I/O counts cannot be read";
  ASSERT_TRUE(waitPosition(5000)) << RunTool(home, "state").out;
  const long after = written();
  EXPECT_LE(after - before, 16 * 1024) << "bytes written to the disk in four seconds of play";
  EXPECT_NE(RunTool(home, "state").out.find("Title=minute\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home / "user/.cache/orvanto-state"));
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(20000), 0);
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

}  // namespace app_program_test
