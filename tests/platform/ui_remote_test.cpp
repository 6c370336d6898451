// Windows of another process: a second copy of this test program, started with UI_PEER set, runs the
// DISABLED_Peer case as the other player process.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/ipc/window_link.h"
#include "platform/sync/sync.h"
#include "platform/ui/ui.h"

namespace platform_ui_remote_test {

using namespace plat::ui;

namespace {

constexpr UINT kButtonAction = WM_USER + 404;
constexpr uintptr_t kAskBack = 221;
constexpr uint32_t kGenerousMs = 10000;
constexpr WPARAM kHangSetting = 0x99;
constexpr WPARAM kShowSetting = 0x5EE;  // the peer shows its window
constexpr const char16_t* kRefreshName = u"UiRemoteTestRefresh";

// ---- The peer process ----------------------------------------------------------------------------------

LRESULT PeerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (cds->dwData == kAskBack) {
      // Answer through a send back to the window named in wParam, as the player's requests do.
      const char16_t text[] = u"answer";
      COPYDATASTRUCT reply{kAskBack, sizeof text, const_cast<char16_t*>(text)};
      return SendMessage(reinterpret_cast<HWND>(wp), WM_COPYDATA, reinterpret_cast<WPARAM>(w),
                         reinterpret_cast<LPARAM>(&reply)) +
             1000;
    }
    // A checksum of the exact bytes, so the sender can tell they arrived intact.
    LRESULT sum = static_cast<LRESULT>(cds->cbData) << 32;
    const auto* p = static_cast<const uint8_t*>(cds->lpData);
    for (uint32_t i = 0; i < cds->cbData; ++i) sum += p[i] * static_cast<LRESULT>(i + 1);
    return sum + static_cast<LRESULT>(cds->dwData);
  }
  if (m == kButtonAction) return static_cast<LRESULT>(wp) * 3 + lp;
  if (m == WM_SETTINGCHANGE) {
    if (wp == kHangSetting) plat::sync::Sleep(3000);
    if (wp == kShowSetting) ShowWindow(w, SW_SHOW);
    SetWindowLong(w, GWL_USERDATA, static_cast<LONG_PTR>(wp));
    return 0;
  }
  if (m == RegisterWindowMessage(kRefreshName)) {
    SetWindowLong(w, GWL_USERDATA, static_cast<LONG_PTR>(0x1000 + wp));
    return 0;
  }
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(w, m, wp, lp);
}

TEST(UiRemotePeer, DISABLED_Peer) {
  if (std::getenv("UI_PEER") == nullptr) GTEST_SKIP();
  WNDCLASS wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = u"OrvantoPeerTest";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindowEx(0, u"OrvantoPeerTest", u"Peer", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // The id this process got for the name, for the other side to compare.
  SetWindowLong(w, GWL_ID, RegisterWindowMessage(kRefreshName));
  SetWindowLong(w, GWL_USERDATA, 1);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
}

// ---- The test side -------------------------------------------------------------------------------------

std::u16string lastAnswer;

LRESULT SelfProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    lastAnswer.assign(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2 - 1);
    return 7;
  }
  return DefWindowProc(w, m, wp, lp);
}

class UiRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ui-remote-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    WNDCLASS wc;
    wc.lpfnWndProc = SelfProc;
    wc.lpszClassName = u"UiRemoteSelf";
    RegisterClass(&wc);
    self_ = CreateWindowEx(0, u"UiRemoteSelf", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    StartPeer();
  }
  void TearDown() override {
    if (peer_ > 0) {
      kill(peer_, SIGKILL);
      waitpid(peer_, nullptr, 0);
    }
    DestroyWindow(self_);
    plat::ipc::StopWindowLink();
    std::filesystem::remove_all(folder_);
  }

  void StartPeer() {
    peer_ = fork();
    if (peer_ == 0) {
      setenv("UI_PEER", "1", 1);
      execl("/proc/self/exe", "test_platform", "--gtest_filter=UiRemotePeer.DISABLED_Peer",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(peer_, 0);
  }

  HWND WaitForPeerWindow() {
    for (uint32_t waited = 0; waited < kGenerousMs; waited += 10) {
      if (HWND w = FindWindow(u"orvantopeertest", nullptr)) return w;
      plat::sync::Sleep(10);
    }
    return nullptr;
  }

  std::string folder_;
  HWND self_ = nullptr;
  pid_t peer_ = -1;
};

TEST_F(UiRemote, FindWindowAndReadsOfAnotherProcess) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  uint32_t pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(w, &pid), 0u);
  EXPECT_EQ(pid, static_cast<uint32_t>(peer_));
  EXPECT_TRUE(IsWindow(w));
  // The start-up reads the other instance's state word.
  for (uint32_t waited = 0; GetWindowLong(w, GWL_USERDATA) != 1 && waited < kGenerousMs; waited += 10) {
    plat::sync::Sleep(10);
  }
  EXPECT_EQ(GetWindowLong(w, GWL_USERDATA), 1);
  EXPECT_EQ(FindWindow(u"OrvantoPeerTest", u"peer"), w);
  EXPECT_EQ(FindWindow(u"OrvantoPeerTest", u"Other"), nullptr);
  EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(w) | 1)));
  // Another process's window is visible as its own style says.
  EXPECT_FALSE(IsWindowVisible(w));
  SendMessage(w, WM_SETTINGCHANGE, kShowSetting, 0);
  EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(UiRemote, CopyDataCrossesWithExactBytesAndResult) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  const char16_t line[] = u"/SILENT \"a b.mp3\"";
  COPYDATASTRUCT cds{0, sizeof line, const_cast<char16_t*>(line)};
  LRESULT expected = static_cast<LRESULT>(sizeof line) << 32;
  for (uint32_t i = 0; i < sizeof line; ++i) {
    expected += reinterpret_cast<const uint8_t*>(line)[i] * static_cast<LRESULT>(i + 1);
  }
  EXPECT_EQ(SendMessage(w, WM_COPYDATA, reinterpret_cast<WPARAM>(self_), reinterpret_cast<LPARAM>(&cds)), expected);
  COPYDATASTRUCT empty{225 + (3u << 16), 0, nullptr};
  EXPECT_EQ(SendMessage(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 225 + (3 << 16));

  // The remote-control message carries values both ways.
  EXPECT_EQ(SendMessage(w, kButtonAction, 100, 3), 303);
  EXPECT_TRUE(PostMessage(w, kButtonAction, 1, 5));
}

TEST_F(UiRemote, PeerSendsBackDuringTheSend) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  lastAnswer.clear();
  COPYDATASTRUCT ask{kAskBack, 0, nullptr};
  EXPECT_EQ(SendMessage(w, WM_COPYDATA, reinterpret_cast<WPARAM>(self_), reinterpret_cast<LPARAM>(&ask)), 1007);
  EXPECT_EQ(lastAnswer, u"answer");
}

TEST_F(UiRemote, PointerCarryingMessagesAreRefused) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  char16_t buffer[64] = {};
  for (UINT m : {WM_SETTEXT, WM_GETTEXT, WM_CREATE, WM_USER + 1}) {
    plat::SetLastError(0);
    EXPECT_EQ(SendMessage(w, m, 64, reinterpret_cast<LPARAM>(buffer)), 0) << m;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_SUPPORTED) << m;
    EXPECT_FALSE(PostMessage(w, m, 64, reinterpret_cast<LPARAM>(buffer))) << m;
  }
  // A string command of the remote-control message passes a buffer: refused as well.
  EXPECT_EQ(SendMessage(w, kButtonAction, 8537, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_SUPPORTED);
  // WM_COPYDATA only as a send: a post would outlive the sender's bytes.
  EXPECT_FALSE(PostMessage(w, WM_COPYDATA, 0, 0));
}

TEST_F(UiRemote, RegisteredMessagesAndBroadcastsReachTheOtherProcess) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  for (uint32_t waited = 0; GetWindowLong(w, GWL_USERDATA) != 1 && waited < kGenerousMs; waited += 10) {
    plat::sync::Sleep(10);
  }
  // One name, one id, in both processes.
  const UINT refresh = RegisterWindowMessage(u"uiremotetestrefresh");
  ASSERT_NE(refresh, 0u);
  EXPECT_EQ(static_cast<UINT>(GetWindowLong(w, GWL_ID)), refresh);

  EXPECT_TRUE(PostMessage(HWND_BROADCAST, refresh, 5, 0));
  for (uint32_t waited = 0; GetWindowLong(w, GWL_USERDATA) != 0x1005 && waited < kGenerousMs; waited += 10) {
    plat::sync::Sleep(10);
  }
  EXPECT_EQ(GetWindowLong(w, GWL_USERDATA), 0x1005);

  // A registered message may carry a pointer: only small values are posted across, and never sent.
  char16_t text[] = u"http://example.invalid/";
  plat::SetLastError(0);
  EXPECT_FALSE(PostMessage(w, refresh, 0, reinterpret_cast<LPARAM>(text)));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(SendMessage(w, refresh, 0, 0), 0);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_SUPPORTED);

  // The Today item's reload: a settings change broadcast with a time-out, handled before it returns.
  EXPECT_TRUE(SendMessageTimeout(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0, SMTO_NORMAL, 5000, nullptr));
  EXPECT_EQ(GetWindowLong(w, GWL_USERDATA), 0xF2);
  // A settings change naming a section carries a pointer: it stays here.
  EXPECT_FALSE(PostMessage(w, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(text)));

  // A hung process holds the sender no longer than the time-out.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SendMessageTimeout(HWND_BROADCAST, WM_SETTINGCHANGE, kHangSetting, 0, SMTO_NORMAL, 200, nullptr));
  uintptr_t result = 7;
  plat::SetLastError(0);
  EXPECT_FALSE(SendMessageTimeout(w, WM_SETTINGCHANGE, kHangSetting, 0, SMTO_NORMAL, 200, &result));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_TIMEOUT);
  EXPECT_EQ(result, 0u);
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(spent, 400);
  EXPECT_LT(spent, 2500);
}

TEST_F(UiRemote, KilledProcessLeavesNothingThatBlocks) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  const std::string socket = plat::ipc::WindowSocketPath(static_cast<uint32_t>(peer_));
  EXPECT_TRUE(std::filesystem::exists(socket));
  kill(peer_, SIGKILL);
  waitpid(peer_, nullptr, 0);
  peer_ = -1;
  EXPECT_EQ(FindWindow(u"OrvantoPeerTest", nullptr), nullptr);
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(IsWindow(w));
  plat::SetLastError(0);
  COPYDATASTRUCT cds{0, 0, nullptr};
  EXPECT_EQ(SendMessage(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_WINDOW_HANDLE);

  // A fresh peer is found as usual.
  StartPeer();
  EXPECT_NE(WaitForPeerWindow(), nullptr);
}

TEST_F(UiRemote, MalformedFramesAreRejected) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  const std::string path = plat::ipc::WindowSocketPath(static_cast<uint32_t>(peer_));
  for (int variant = 0; variant < 3; ++variant) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    uint8_t frame[64] = {};
    if (variant == 1) {
      const uint32_t magic = 0x4B4E4C57, kind = 2;
      std::memcpy(frame, &magic, 4);
      std::memcpy(frame + 4, &kind, 4);
      const uint32_t huge = 0xFFFFFFFF;  // data length far above the bound
      std::memcpy(frame + 48, &huge, 4);
    }
    const size_t size = variant == 2 ? 5 : sizeof frame;  // 2: cut short
    ASSERT_EQ(write(fd, frame, size), static_cast<ssize_t>(size));
    shutdown(fd, SHUT_WR);
    char byte;
    EXPECT_LE(read(fd, &byte, 1), 0);  // closed without an answer
    close(fd);
  }
  // The peer still serves requests.
  EXPECT_EQ(SendMessage(w, kButtonAction, 1, 1), 4);
}

// Clients that send part of a request and stop hold no other: a request beside them is served at once, and
// each of them is closed without an answer once its time is up.
TEST_F(UiRemote, StalledClientsHoldNoOtherAndAreClosed) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  const std::string path = plat::ipc::WindowSocketPath(static_cast<uint32_t>(peer_));
  std::vector<int> stalled;
  for (int i = 0; i < 40; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval bound{kGenerousMs / 1000, 0};  // a full backlog would hold the connect
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "client " << i;
    const uint32_t magic = 0x4B4E4C57;
    ASSERT_EQ(write(fd, &magic, sizeof magic), static_cast<ssize_t>(sizeof magic));
    stalled.push_back(fd);
  }
  uintptr_t result = 0;
  EXPECT_TRUE(SendMessageTimeout(w, kButtonAction, 1, 1, SMTO_NORMAL, kGenerousMs, &result));
  EXPECT_EQ(result, 4u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kGenerousMs);
  for (size_t i = 0; i < stalled.size(); ++i) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{stalled[i], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))), 1) << "client " << i << " still open";
    char byte;
    EXPECT_EQ(read(stalled[i], &byte, 1), 0) << "client " << i << " got an answer";
    close(stalled[i]);
  }
}

// Many finds at once, twice as many as the link keeps waiting for their requests, on a busy machine: every
// one finds the live peer, round after round.
TEST_F(UiRemote, SixtyFourFindsAtOnceBesideLoadAllFindThePeer) {
  HWND w = WaitForPeerWindow();
  ASSERT_NE(w, nullptr);
  std::atomic<bool> finished{false};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&] {
      while (!finished) {
      }
    });
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> ready{0}, found{0};
    std::vector<std::thread> finders;
    for (int i = 0; i < 64; ++i)
      finders.emplace_back([&] {
        ++ready;
        while (ready < 64) std::this_thread::yield();
        found += FindWindow(u"orvantopeertest", nullptr) == w;
      });
    for (std::thread& t : finders) t.join();
    EXPECT_EQ(found, 64) << "round " << round;
  }
  finished = true;
  for (std::thread& t : load) t.join();
}

}  // namespace

}  // namespace platform_ui_remote_test
