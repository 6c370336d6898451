// WMU_BUTTON_ACTION through the real core: remote codes, string commands, presses with their holds, the
// hold timer's long hold, and the plug-in handlers that take button events first.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/address_open.h"
#include "button_window.h"
#include "support/http_server.h"
#include "test_paths.h"
#include "platform/time/time.h"
#include "pluginapi/host_requests.h"
#include "platform/text/utf.h"
#include "skin/silent_wave.h"

namespace orv::testing::app_button_actions_test {
namespace {

namespace ui = plat::ui;

class ButtonActions : public ::testing::Test {
 protected:
  // Two silent entries of a minute each; the first open and paused, so that the position holds still.
  void OpenTwoEntriesPaused() {
    for (const char* name : {"one.wav", "two.wav"})
      ASSERT_TRUE(skinview_test::WriteSilentWave(w.home / name, 60000));
    w.core->OpenReplacingPlaylist(plat::text::Utf8ToUtf16("*" + (w.home / "one.wav") + "*" + (w.home / "two.wav")),
                                  false);
    ASSERT_EQ(w.core->GetEntryCount(), 2);
    w.core->SelectEntry(0);
    w.core->Play(1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return w.core->IsPlaying() && w.core->IsPaused(); }, 5000));
  }
  int32_t Position() {
    PumpMessagesUntil([] { return false; }, 50);
    return w.core->GetPosition();
  }

  ButtonWindow w;
};

TEST_F(ButtonActions, RemoteCodesAnswerAndSet) {
  OpenTwoEntriesPaused();
  struct Case {
    uint32_t code;
    uint32_t arg;
    intptr_t result;
  };
  const Case cases[] = {
      {100, 0, 412},      {121, 0, 1},  {122, 0, 1},     {125, 0, 2},     {123, 0, 0},  {111, 77, 0}, {110, 0, 77},
      {107, 1, 0},        {106, 0, 1},  {109, 1, 0},     {108, 0, 1},     {142, 1, 0},  {131, 0, 1},  {142, 0, 0},
      {131, 0, 0},        {113, 1, 0},  {112, 0, 1},     {117, 40, 0},    {116, 0, 40}, {138, 1, 0},  {137, 0, 1},
      {138, 0, 0},        {137, 0, 0},  {119, 1, 0},     {118, 0, 1},     {126, 0, 8}, {126, 2, 1}, {126, 7, 0},
      {124, 1, 1},        {123, 0, 1},  {124, 0xFFFF, 0}, {130, 5, 0},    {199, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.arg));
    EXPECT_EQ(w.Remote(c.code, c.arg), c.result);
  }
  // Band 3 to 50: the band in bits 16-23 and the value in bits 24-31.
  w.Send(115 | 3u << 16 | 50u << 24, kButtonRemote);
  EXPECT_EQ(w.Remote(114, 3), 50);
  EXPECT_EQ(w.core->GetEqValue(3), 50);
}

TEST_F(ButtonActions, OpenDialogAnswersFirstAndAsksFromTheRepostedMessage) {
  EXPECT_EQ(w.Remote(120, 1), 0);
  ui::MSG msg;
  ASSERT_TRUE(ui::PeekMessage(&msg, w.window, WMU_BUTTON_ACTION, WMU_BUTTON_ACTION, ui::PM_REMOVE));
  EXPECT_EQ(msg.wParam, 120u | 24u << 16);
  EXPECT_EQ(msg.lParam, kButtonRemote);
}

// The open dialog answers with the files given; the rest is the core's stand-in.
class DialogAnswers final : public MainWindowLink {
 public:
  void SetTimer(uint32_t id, uint32_t periodMs) override { inner_->SetTimer(id, periodMs); }
  void KillTimer(uint32_t id) override { inner_->KillTimer(id); }
  void SetMainWindowMode(uint32_t mode) override { inner_->SetMainWindowMode(mode); }
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override {
    return inner_->AskYesNo(text, caption);
  }
  bool IsStylusDown() override { return inner_->IsStylusDown(); }
  void NotifyUserActivity(uint32_t flag) override { inner_->NotifyUserActivity(flag); }
  std::vector<std::u16string> ShowOpenFilesDialog(ui::HWND, const std::u16string&, const std::u16string&) override {
    return files;
  }
  std::vector<std::u16string> files;

 private:
  std::unique_ptr<MainWindowLink> inner_ = MakeMainWindowStandIn();
};

// A server that stalls until asked to answer, then sends an mp3 as a radio does, until the player lets
// it go: a two-second file would end at once on the null device, before a loaded machine looks. A window
// held by the fetch would wait for its bound, after which it gives up; the request's return must not.
struct StallsUntilAsked {
  std::atomic<bool> answer{false}, gaveUp{false};
  std::atomic<int> requests{0};
  std::string mp3 = ReadText(ORVANTO_FIXTURES "/mp3/cbr128.mp3");
  LoopbackHttpServer server{[this](LoopbackHttpServer::Connection& c) {
    ++requests;
    for (int i = 0; i < 1000 && !answer.load(); ++i)
      if (!c.Pause(20)) return;
    if (!answer.load()) {
      gaveUp = true;
      return;
    }
    if (!c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
    while (c.Send(mp3) && !c.PeerGone() && c.Pause(50)) {
    }
  }};
};

// A playlist file chosen in the open dialog lists an address whose server stalls: the remote request
// returns while the server still stalls, the entry shows the address, and it plays once the server answers.
TEST(ButtonActionsOpen, TheOpenDialogsAddressWaitsForItsServerOffTheWindowsThread) {
  StallsUntilAsked stalling;
  auto& [answer, gaveUp, requestsSeen, mp3, server] = stalling;
  auto& requests = requestsSeen;  // a lambda may capture a reference, not a structured binding
  DialogAnswers dialog;
  ButtonWindow w(&dialog);
  w.core->settings().useOpenFolder = 0;  // the dialog asks for files
  // The reader's own time-outs lie far beyond the server's bound.
  w.core->settings().httpReceiveTimeout = 300;
  w.core->settings().httpConnectTimeout = 300;
  const std::u16string url = server.WideUrl("/radio.mp3");
  const std::string list = w.home / "radio.m3u";
  std::ofstream(list) << "#EXTM3U\n" << plat::text::Utf16ToUtf8(url) << "\n";
  dialog.files = {plat::text::Utf8ToUtf16(list)};

  constexpr uint32_t kAskedToPlay = 23 + 1;  // the re-posted request with play flag 1
  EXPECT_EQ(w.Remote(120, kAskedToPlay), 0);
  EXPECT_FALSE(gaveUp.load()) << "the request waited for the server";
  EXPECT_TRUE(PumpMessagesUntil([&] { return requests.load() > 0; }, 20000));
  EXPECT_EQ(w.core->GetEntryCount(), 1);
  EXPECT_EQ(w.core->GetEntryPath(0), url);
  EXPECT_FALSE(w.core->IsPlaying());

  answer = true;
  EXPECT_TRUE(PumpMessagesUntil([&] { return w.core->IsPlaying(); }, 20000));
  EXPECT_FALSE(gaveUp.load());
  CancelAddressWait();
}

// The buttons that start the playlist's entry onto an address whose server stalls: the press returns while
// the server still stalls, showing the address stopped, and the address plays once the server answers.
TEST(ButtonActionsOpen, AButtonOntoAStallingAddressWaitsOffTheWindowsThread) {
  struct Case {
    const char* name;
    uint32_t action;
    bool fromPlayingFile;  // a local entry before the address plays when the button is pressed
  };
  const Case cases[] = {{"play", 2, false}, {"play/pause", 1, false}, {"next", 19, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallsUntilAsked stalling;
    auto& [answer, gaveUp, requestsSeen, mp3, server] = stalling;
    auto& requests = requestsSeen;  // a lambda may capture a reference, not a structured binding
    ButtonWindow w;
    // SDL's dummy device plays in real time: the local entry still plays when the button is pressed.
    w.env.Set("ORVANTO_AUDIO", "sdl");
    w.env.Set("SDL_AUDIODRIVER", "dummy");
    w.core->settings().httpReceiveTimeout = 300;
    w.core->settings().httpConnectTimeout = 300;
    const std::u16string url = server.WideUrl("/radio.mp3");
    ASSERT_TRUE(skinview_test::WriteSilentWave(w.home / "one.wav", 60000));
    w.core->OpenReplacingPlaylist(u"*" + plat::text::Utf8ToUtf16(w.home / "one.wav") + u"*" + url, false);
    ASSERT_EQ(w.core->GetEntryCount(), 2);
    if (c.fromPlayingFile) {
      w.core->SelectEntry(0);
      w.core->Play(0);
      ASSERT_TRUE(PumpMessagesUntil([&] { return w.core->IsPlaying(); }, 5000));
    } else {
      ASSERT_EQ(w.core->SelectEntry(1), 1);
    }

    w.Send(c.action, kButtonPress);
    w.Send(c.action, kButtonRelease);
    EXPECT_FALSE(gaveUp.load()) << "the press waited for the server";
    EXPECT_TRUE(PumpMessagesUntil([&] { return requests.load() > 0; }, 20000));
    EXPECT_EQ(w.core->GetCurrentIndex(), 1);
    EXPECT_EQ(w.core->GetCurrentFile(), url);
    EXPECT_FALSE(w.core->IsPlaying());
    // Pressed again meanwhile, the press returns as well.
    w.Send(2, kButtonPress);
    w.Send(2, kButtonRelease);

    answer = true;
    EXPECT_TRUE(PumpMessagesUntil([&] { return w.core->IsPlaying(); }, 20000));
    EXPECT_EQ(w.core->GetCurrentFile(), url);
    EXPECT_FALSE(gaveUp.load());
    CancelAddressWait();
  }
}

TEST_F(ButtonActions, StringCommandsReadAndFillTheCallersBuffer) {
  OpenTwoEntriesPaused();
  std::array<char16_t, kPathBufferChars> buffer{};
  auto text = [&](const std::u16string& s) {
    buffer.fill(0);
    std::copy(s.begin(), s.end(), buffer.begin());
    return reinterpret_cast<ui::LPARAM>(buffer.data());
  };
  EXPECT_EQ(w.Send(8522, text(u"/some/path.mp3")), 0);
  EXPECT_EQ(CurrentPathBuffer(), u"/some/path.mp3");
  EXPECT_EQ(w.Send(8523, text(u"")), 0);
  EXPECT_EQ(std::u16string(buffer.data()), u"/some/path.mp3");
  w.Send(8526 | 1u << 16, text(u""));
  EXPECT_EQ(std::u16string(buffer.data()), plat::text::Utf8ToUtf16(w.home / "two.wav"));
  ASSERT_TRUE(skinview_test::WriteSilentWave(w.home / "three.wav", 1000));
  w.Send(8533, text(plat::text::Utf8ToUtf16(w.home / "three.wav")));
  EXPECT_EQ(w.core->GetEntryCount(), 3);
  EXPECT_EQ(w.Send(8600, text(u"x")), 0);
}

TEST_F(ButtonActions, PressesAndReleases) {
  OpenTwoEntriesPaused();
  // Repeat/Shuffle steps through repeat, shuffle, both and off.
  std::vector<std::pair<bool, bool>> modes;
  for (int i = 0; i < 4; ++i) {
    w.Send(21, kButtonPress);
    w.Send(21, kButtonRelease);
    modes.emplace_back(w.core->IsRepeat(), w.core->IsShuffle());
  }
  EXPECT_EQ(modes, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}, {false, false}}));

  const int32_t volume = w.core->GetVolume();
  w.Send(9, kButtonPress);
  EXPECT_EQ(w.core->GetVolume(), volume - GetSettings().ScaleBySpeed(12, 3));
  EXPECT_TRUE(IsTimerActive(w.window, 9u << 16 | 0x100));
  w.Send(9, kButtonRelease);
  EXPECT_FALSE(IsTimerActive(w.window, 9u << 16 | 0x100));
  w.Send(7, kButtonPress);
  EXPECT_TRUE(w.core->IsMuted());

  // Play/Pause from paused, and back.
  w.Send(1, kButtonPress);
  EXPECT_FALSE(w.core->IsPaused());
  w.Send(1, kButtonQueuedPress);
  EXPECT_TRUE(w.core->IsPaused());
  w.Send(4, kButtonPress);
  EXPECT_FALSE(w.core->IsPlaying());
  EXPECT_EQ(ExecuteButtonAction(w.window, 100, kButtonRemote), 412);
}

// The phone and the display, as the device layer reports them.
class DeviceDouble : public ButtonDeviceLink {
 public:
  int NotifyUserActivity(uint32_t flag) override {
    calls.push_back("activity " + std::to_string(flag));
    return flag == 0 ? refuseDisplay : 0;
  }
  void DimDisplay(int, int, int) override { calls.push_back("dim"); }
  bool IsCallWatched() override { return callWatched; }
  void RecordPlayCommand() override { calls.push_back("play time"); }
  int refuseDisplay = 0;
  bool callWatched = false;
  std::vector<std::string> calls;
};

TEST_F(ButtonActions, PhoneCallsAndTheDarkScreen) {
  OpenTwoEntriesPaused();
  DeviceDouble device;
  SetButtonDeviceLink(&device);
  struct Case {
    const char* name;
    bool callWatched;
    int refuseDisplay;
    bool unDim;
    uint32_t action;
    ui::LPARAM kind;
    bool toggles;
  };
  const Case cases[] = {
      {"a queued play during a call does nothing", true, 0, false, 1, kButtonQueuedPress, false},
      {"a pressed play during a call plays", true, 0, false, 1, kButtonPress, true},
      {"a press on a dark screen switches it on, then acts", false, 0, true, 1, kButtonPress, true},
      {"a press the display driver refuses does nothing more", false, 1, true, 1, kButtonPress, false},
      {"without un-dimming the press acts", false, 1, false, 1, kButtonPress, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.callWatched = c.callWatched;
    device.refuseDisplay = c.refuseDisplay;
    GetSettings().unDimOnButtonPress = c.unDim;
    const bool paused = w.core->IsPaused();
    w.Send(c.action, c.kind);
    EXPECT_EQ(w.core->IsPaused() != paused, c.toggles);
  }
  // Toggle Screen switches the display off without asking to switch it on first.
  GetSettings().unDimOnButtonPress = 1;
  device.refuseDisplay = 0;
  device.calls.clear();
  w.Send(10, kButtonPress);
  EXPECT_EQ(device.calls, (std::vector<std::string>{"activity 1", "activity 0", "dim"}));
}

TEST_F(ButtonActions, TapSkipsAndHoldSeeksByAGrowingStep) {
  ASSERT_TRUE(w.ShowBuiltInSkin());
  OpenTwoEntriesPaused();
  // A tap: released before the hold timer's first tick.
  w.Send(5, kButtonPress);
  w.Send(5, kButtonRelease);
  EXPECT_EQ(w.core->GetCurrentIndex(), 1);
  w.core->Stop(0);
  w.core->Play(1);
  ASSERT_TRUE(PumpMessagesUntil([&] { return w.core->IsPlaying() && w.core->IsPaused(); }, 5000));

  // Held through the real key and the hold timer: Right is Next (hold to fast forward) by default.
  GetSettings().jumpSpeed = 2;
  const int right = 3;
  ASSERT_EQ(GetSettings().GetButtonCommand(right), 5);
  const uint32_t start = plat::time::GetTickCount();
  w.Key(ui::VK_RIGHT, true);
  ASSERT_TRUE(IsTimerActive(w.window, 5u << 16 | 0x100));
  // First tick after 1000 ms: 2 x 1000 - 1000; then every 500 ms 2 x 1050 - 500 ...
  std::vector<int32_t> positions;
  for (int32_t expected : {1000, 2600, 4304}) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return Position() >= expected; }, 3000)) << expected;
    positions.push_back(w.core->GetPosition());
  }
  EXPECT_GE(plat::time::GetTickCount() - start, 2000u);
  w.Key(ui::VK_RIGHT, false);
  PumpMessagesUntil([&] { return !IsTimerActive(w.window, 5u << 16 | 0x100); }, 2000);
  EXPECT_FALSE(IsTimerActive(w.window, 5u << 16 | 0x100));
  EXPECT_EQ(w.core->GetCurrentIndex(), 1);  // the release after a hold does not skip
  EXPECT_EQ(positions, (std::vector<int32_t>{1000, 2600, 4304}));
}

TEST_F(ButtonActions, TheSeekFactorStopsGrowing) {
  OpenTwoEntriesPaused();
  GetSettings().jumpSpeed = 0;  // each tick seeks back to the start, so the entry never ends
  w.Send(5, kButtonPress);
  for (int i = 0; i < 300; ++i) w.Send(5, kButtonRepeat);
  EXPECT_EQ(GetButtonHoldState().seekFactor, kMaxSeekFactor);
  // A step that 32 bits cannot hold seeks forward to the end, never backwards.
  GetSettings().jumpSpeed = 100000;
  w.core->Seek(30000, 0);
  const int32_t before = Position();
  w.Send(5, kButtonRepeat);
  EXPECT_TRUE(w.core->GetCurrentIndex() == 1 || Position() >= before);
  w.Send(5, kButtonRelease);
}

// A plug-in handler that takes the button-down requests.
std::vector<uint32_t>* g_taken = nullptr;
int32_t TakeButtons(uint32_t code, void* in, uint32_t inSize, void*, uint32_t*) {
  if (code & HOSTREQ_PROBE) return (code & ~HOSTREQ_PROBE) == HOSTREQ_BUTTON_DOWN ? 0 : kHandlerNotHandled;
  if (code == HOSTREQ_BUTTON_DOWN && in && inSize == 4 && g_taken) {
    g_taken->push_back(*static_cast<uint32_t*>(in));
    return 0;
  }
  return kHandlerNotHandled;
}

TEST_F(ButtonActions, APluginHandlerTakesThePressFirst) {
  OpenTwoEntriesPaused();
  std::vector<uint32_t> taken;
  g_taken = &taken;
  w.core->modules().AddHostHandler(&TakeButtons);
  w.Send(1 | 7u << 16, kButtonPress);
  EXPECT_TRUE(w.core->IsPaused());  // taken: the player did not play
  EXPECT_EQ(taken, (std::vector<uint32_t>{1 | 7u << 16}));
  w.Send(1, kButtonQueuedPress);  // only presses of kinds 1 and 4 are button-down requests
  EXPECT_FALSE(w.core->IsPaused());
  w.core->modules().RemoveHostHandler(&TakeButtons);
  g_taken = nullptr;
}

}  // namespace
}  // namespace orv::testing::app_button_actions_test
