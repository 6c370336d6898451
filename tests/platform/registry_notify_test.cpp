// Change notifications: from this process and another, conditions, and the thread's life.
#include <dirent.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/registry_fixture.h"

namespace regtest::platform_registry_notify_test {
namespace {

// Exercises registry watches from registration to close: a test registers one, changes the store
// from this process or a forked one, and waits for the report. Callbacks run on a notification
// thread, so they hand results over through an Inbox or under a mutex, and the test thread waits
// there with a limit. They capture the test's locals by reference, so a watch has to end before
// those locals do. Other tests look at the thread itself: when it runs, when it sleeps and when it
// is joined.
const char16_t* const kState = u"System\\State\\Orvanto";

// Each thread of the process has one entry in this folder; the dot entries are skipped. Gives 0
// when the folder cannot be opened.
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Another process that opens the store at `path` and writes with `write` once GoAndWait is called; made
// before any watch exists, so that it inherits no notification thread.
struct OtherWriter {
  // Forks at once, but the child blocks in its read until GoAndWait sends a byte. When the pipe or
  // the fork fails, pid stays -1, which the tests check before going on.
  explicit OtherWriter(const std::function<bool()>& write) {
    if (::pipe(go) != 0) return;
    pid = ::fork();
    // The child gives up its copy of the write end first. Holding it, the child would keep the
    // pipe open itself and would never see end of file if the parent went away without sending.
    if (pid == 0) {
      ::close(go[1]);
      char byte = 0;
      // Exit code 0 takes both the byte and a successful write. _exit skips the exit handlers and
      // stream buffers copied from the parent, which would otherwise run or be flushed twice.
      _exit(::read(go[0], &byte, 1) == 1 && write() ? 0 : 1);
    }
    ::close(go[0]);
  }
  // Lets it write and waits for it: whether it wrote.
  bool GoAndWait() {
    if (pid <= 0) return false;
    const bool sent = ::write(go[1], "g", 1) == 1;
    ::close(go[1]);
    int status = 0;
    // waitpid also reaps the child. Only a normal exit with code 0 counts, so a child that crashed
    // reports false.
    return sent && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  int go[2] = {-1, -1};
  pid_t pid = -1;
};

using RegistryNotify = RegistryTest;

TEST_F(RegistryNotify, ValueWatchReportsChangesAndDeletion) {
  Inbox<Change> inbox;
  HREGNOTIFY watch{};
  // The key does not exist yet: the watch waits for it.
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"FormattedTitle", [&](const Change& c) { inbox.Put(c); }, nullptr, &watch),
            S_OK);
  // The name differs from the watched one in case only and has to match; the report below carries
  // the watch's own spelling.
  ASSERT_EQ(RegistrySetString(HKEY_CURRENT_USER, kState, u"formattedtitle", u"Song A"), S_OK);
  ASSERT_TRUE(inbox.WaitFor([](auto& v) { return v.size() >= 1; }));
  Change c = inbox.Items()[0];
  EXPECT_EQ(c.root, HKEY_CURRENT_USER);
  EXPECT_EQ(c.subKey, kState);
  EXPECT_EQ(c.valueName, u"FormattedTitle");
  EXPECT_TRUE(c.exists);
  EXPECT_EQ(c.type, REG_SZ);
  // Six characters and the terminator, two bytes each: 7 * 2 = 14.
  EXPECT_EQ(c.data.size(), 14u);

  // Other values of the key do not wake this watch; deleting the value does.
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"State", 1), S_OK);
  // The State write came before this, so a second report that says the value is gone, with no
  // third, shows that State was not reported.
  ASSERT_EQ(RegistryDeleteValue(HKEY_CURRENT_USER, kState, u"FormattedTitle"), S_OK);
  ASSERT_TRUE(inbox.WaitFor([](auto& v) { return v.size() >= 2; }));
  auto items = inbox.Items();
  EXPECT_FALSE(items[1].exists);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(RegistryCloseNotification(watch), S_OK);
  EXPECT_EQ(RegistryCloseNotification(watch), HResultFromWin32(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryNotify, MaskedDwordWatchIgnoresOtherBits) {
  ASSERT_EQ(RegistrySetDWORD(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", u"Bluetooth", 0), S_OK);
  Inbox<DWORD> masked, plain;
  // The condition looks at bit 4 alone. Going from 0 to 0x01 leaves 0x01 & 0x10 at 0, so nothing
  // is reported; going to 0x11 makes it 0x10, which is a change.
  NotifyCondition bit4{0x10};
  HREGNOTIFY a{}, b{};
  // Registered first, so within one look its callback would run before the plain watch's.
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", u"Bluetooth",
                [&](const Change& c) { masked.Put(c.dword); }, &bit4, &a),
            S_OK);
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", u"Bluetooth",
                [&](const Change& c) { plain.Put(c.dword); }, nullptr, &b),
            S_OK);
  ASSERT_EQ(RegistrySetDWORD(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", u"Bluetooth", 0x01), S_OK);
  // The plain watch tells when the change has been looked at. Without this wait the masked inbox
  // could be empty merely because it was checked too early.
  ASSERT_TRUE(plain.WaitFor([](auto& v) { return !v.empty() && v.back() == 0x01; }));
  EXPECT_TRUE(masked.Items().empty());
  ASSERT_EQ(RegistrySetDWORD(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", u"Bluetooth", 0x11), S_OK);
  ASSERT_TRUE(masked.WaitFor([](auto& v) { return !v.empty(); }));
  // The report carries the whole value, 0x11, not the masked 0x10.
  EXPECT_EQ(masked.Items(), std::vector<DWORD>{0x11});
  RegistryCloseNotification(a);
  RegistryCloseNotification(b);
}

TEST_F(RegistryNotify, KeyWatchSeesValuesSubkeysAndTheKeyGoing) {
  HKEY key{};
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Today", &key), ERROR_SUCCESS);
  Inbox<bool> inbox;
  HREGNOTIFY watch{};
  // Watched through an opened key, so the watch names HKCU and the full path.
  ASSERT_EQ(RegistryNotifyCallback(
                key, nullptr, nullptr,
                [&](const Change& c) {
                  EXPECT_EQ(c.root, HKEY_CURRENT_USER);
                  EXPECT_EQ(c.subKey, u"Software\\Quillora\\Orvanto\\Today");
                  inbox.Put(c.exists);
                },
                nullptr, &watch),
            S_OK);
  DWORD v = 1;
  ASSERT_EQ(RegSetValueEx(key, u"ShowTitle", REG_DWORD, &v, 4), ERROR_SUCCESS);
  ASSERT_TRUE(inbox.WaitFor([](auto& items) { return items.size() >= 1; }));
  HKEY sub{};
  ASSERT_EQ(RegCreateKeyEx(key, u"Child", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  ASSERT_TRUE(inbox.WaitFor([](auto& items) { return items.size() >= 2; }));
  // Child still exists, so the delete has to succeed on a key that has a subkey, and while a
  // handle to the key is open.
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Today"), ERROR_SUCCESS);
  // Waits for a last report that says the key is gone instead of a third report, so an additional
  // one for the earlier changes does no harm.
  ASSERT_TRUE(inbox.WaitFor([](auto& items) { return !items.empty() && !items.back(); }));
  RegistryCloseNotification(watch);
  RegCloseKey(key);
}

// Waiting on the store's files, and looking every 100 ms where inotify is not available.
class RegistryNotifyAcross : public RegistryTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The way of waking is chosen before the fixture sets up the store, so the watches of the test
  // start with it.
  void SetUp() override {
    SetStoreEventsForTest(GetParam());
    RegistryTest::SetUp();
  }
  // The switch is shared by the whole process; left at false, it would make the tests that follow
  // poll.
  void TearDown() override {
    RegistryTest::TearDown();
    SetStoreEventsForTest(true);
  }
};
INSTANTIATE_TEST_SUITE_P(Wakes, RegistryNotifyAcross, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "StoreEvents" : "Polling"; });

TEST_P(RegistryNotifyAcross, ChangeByAnotherProcessArrives) {
  // Closed before the fork so that the child does not inherit an open store; each process then
  // opens the same path for itself.
  Close();
  OtherWriter other([&] {
    return Open(path_) == ERROR_SUCCESS &&
           RegistrySetString(HKEY_CURRENT_USER, kState, u"FormattedTitle", u"From the player") == S_OK;
  });
  ASSERT_GT(other.pid, 0);
  ASSERT_EQ(Open(path_), ERROR_SUCCESS);
  Inbox<std::u16string> inbox;
  HREGNOTIFY watch{};
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"FormattedTitle",
                [&](const Change&) {
                  char16_t title[64];
                  // The callback reads the store itself instead of using the report, so reading
                  // from within a callback has to work and has to show the other process's value.
                  if (RegistryGetString(HKEY_CURRENT_USER, kState, u"FormattedTitle", title, 64) == S_OK)
                    inbox.Put(title);
                },
                nullptr, &watch),
            S_OK);
  ASSERT_TRUE(other.GoAndWait());
  ASSERT_TRUE(inbox.WaitFor([](auto& v) { return !v.empty(); }));
  EXPECT_EQ(inbox.Items()[0], u"From the player");
  RegistryCloseNotification(watch);
}

// A change whose file event went astray is found by the look every two seconds, though other files of the
// folder change all the while (as other players' state stores beside the volatile one do): their events
// must not keep putting the look off.
TEST_F(RegistryNotify, AChangeWhoseEventWentAstrayArrivesWhileOtherFilesKeepChanging) {
  Close();
  OtherWriter writer(
      [&] { return Open(path_) == ERROR_SUCCESS && RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"State", 7) == S_OK; });
  ASSERT_GT(writer.pid, 0);
  ASSERT_EQ(Open(path_), ERROR_SUCCESS);
  Inbox<DWORD> inbox;
  HREGNOTIFY watch{};
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"State", [&](const Change& c) { inbox.Put(c.dword); }, nullptr, &watch),
            S_OK);
  // Set once the watch is registered and before the writer is let go, so the writer's change has
  // to be found without its event.
  SetStoreEventsMissedForTest(true);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load()) {
      std::ofstream(dir_ + "/other.txt", std::ios::app) << "x";
      // About twenty of these writes fall between two looks that are two seconds apart. A wait
      // that started afresh at each event would never run out.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Undoes everything on each way out, a failed ASSERT included: destroying a thread that was not
  // joined ends the process. Declared after stop and other, it is destroyed before them.
  struct Restore {
    std::atomic<bool>& stop;
    std::thread& other;
    ~Restore() {
      stop = true;
      other.join();
      SetStoreEventsMissedForTest(false);
    }
  } restore{stop, other};
  ASSERT_TRUE(writer.GoAndWait());
  ASSERT_TRUE(inbox.WaitFor([](auto& v) { return !v.empty(); })) << "the change never arrived";
  EXPECT_EQ(inbox.Items()[0], 7u);
  RegistryCloseNotification(watch);
}

TEST_F(RegistryNotify, IdleWatchLeavesTheStoreAlone) {
  Inbox<DWORD> inbox;
  HREGNOTIFY watch{};
  const std::uint64_t before = NotificationLooksForTest();
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"State", [&](const Change& c) { inbox.Put(c.dword); }, nullptr, &watch),
            S_OK);
  // Waits up to ten seconds (1000 * 10 ms) for the look that follows registration, so that it is
  // not counted later as one caused by the other file.
  for (int i = 0; i < 1000 && NotificationLooksForTest() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::uint64_t looked = NotificationLooksForTest();
  ASSERT_GT(looked, before);
  // Other files of the data folder change, the store does not: the thread stays asleep.
  for (int i = 0; i < 5; ++i) {
    std::ofstream(dir_ + "/metadata.db", std::ios::app) << "x";
    // Five rounds of 60 ms give an event time to wake the thread, yet at about 300 ms stay well
    // short of the two-second look.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  EXPECT_EQ(NotificationLooksForTest(), looked);
  // The thread must have been asleep, not dead: a change to the store still gets through.
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"State", 5), S_OK);
  ASSERT_TRUE(inbox.WaitFor([](auto& v) { return !v.empty(); }));
  EXPECT_EQ(inbox.Items()[0], 5u);
  RegistryCloseNotification(watch);
}

TEST_F(RegistryNotify, ThreadRunsOnlyWhileWatchesExistAndIsJoined) {
  // Counts are compared to this one, since the process may have other threads of its own.
  const int before = ThreadCount();
  HREGNOTIFY a{}, b{};
  auto ignore = [](const Change&) {};
  ASSERT_EQ(RegistryNotifyCallback(HKEY_CURRENT_USER, kState, u"A", ignore, nullptr, &a), S_OK);
  ASSERT_EQ(RegistryNotifyCallback(HKEY_CURRENT_USER, kState, u"B", ignore, nullptr, &b), S_OK);
  // Both watches share one thread, which stays until the last of them is closed.
  EXPECT_EQ(ThreadCount(), before + 1);
  RegistryCloseNotification(a);
  EXPECT_EQ(ThreadCount(), before + 1);
  RegistryCloseNotification(b);
  EXPECT_EQ(ThreadCount(), before);  // joined before the close returned

  // Closing the last watch from its own callback, then watching again from another thread.
  Inbox<int> inbox;
  HREGNOTIFY self{};
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"A",
                [&](const Change&) {
                  // Runs on the notification thread, which cannot join itself, so this close has
                  // to return without waiting for its own callback. The handle is already in self,
                  // because the value is written only after registration returned.
                  EXPECT_EQ(RegistryCloseNotification(self), S_OK);
                  inbox.Put(1);
                },
                nullptr, &self),
            S_OK);
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"A", 1), S_OK);
  ASSERT_TRUE(inbox.WaitFor([](auto& v) { return !v.empty(); }));
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"B", [&](const Change&) { inbox.Put(2); }, nullptr, &b),
            S_OK);
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"B", 1), S_OK);
  ASSERT_TRUE(inbox.WaitFor([](auto& v) { return v.size() >= 2; }));
  EXPECT_EQ(inbox.Items(), (std::vector<int>{1, 2}));
  // One thread again: the one whose last watch closed itself has to be gone or in use again, not
  // left beside a new one.
  EXPECT_EQ(ThreadCount(), before + 1);

  // Closing the store ends every watch and the thread.
  Close();
  EXPECT_EQ(ThreadCount(), before);
  // The watch ended with the store, so its handle is refused like one already closed.
  EXPECT_EQ(RegistryCloseNotification(b), HResultFromWin32(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryNotify, CloseWaitsForARunningCallback) {
  std::mutex mu;
  std::condition_variable cv;
  // All three are guarded by mu, as the callback, the releaser and the test thread share them.
  bool entered = false, release = false, finished = false;
  HREGNOTIFY watch{};
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"A",
                [&](const Change&) {
                  std::unique_lock<std::mutex> lock(mu);
                  entered = true;
                  cv.notify_all();
                  cv.wait(lock, [&] { return release; });
                  finished = true;
                },
                nullptr, &watch),
            S_OK);
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"A", 1), S_OK);
  {
    // Makes sure the callback is running before the close. The lock is dropped with this block,
    // since the callback needs mu again to come out of its wait.
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  // Release has to come from another thread, because this one is about to block in the close.
  std::thread releaser([&] {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
    cv.notify_all();
  });
  // Returns only once the callback is through, so finished must be true right after. A close that
  // came back early would let the callback go on using locals of a test that had ended.
  EXPECT_EQ(RegistryCloseNotification(watch), S_OK);
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_TRUE(finished);
  }
  releaser.join();
}

TEST_F(RegistryNotify, WindowWatchPostsValueAndUserData) {
  using namespace plat::ui;
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"RegistryNotifyTest";
  RegisterClass(&wc);
  HWND window = CreateWindowEx(0, u"RegistryNotifyTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HREGNOTIFY watch{};
  // Instead of calling back, this watch posts message 1525 to the window, with the new value in
  // wParam and the caller's 77 in lParam.
  ASSERT_EQ(RegistryNotifyWindow(HKEY_CURRENT_USER, kState, u"State", window, 1525, 77, nullptr, &watch), S_OK);
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"State", 0x80001), S_OK);

  MSG msg{};
  bool got = false;
  // At most 100 waits of 100 ms each, about ten seconds. A wait may end for other input, so the
  // queue is checked after each one.
  for (int i = 0; i < 100 && !got; ++i) {
    MsgWaitForMultipleObjectsEx({}, 100, QS_ALLINPUT, 0);
    // With 1525 as both ends of the range, other messages to the window are not taken for the
    // report.
    got = PeekMessage(&msg, window, 1525, 1525, PM_REMOVE);
  }
  ASSERT_TRUE(got);
  // The value needs more than 16 bits, so it would show if only its low word, 1, arrived.
  EXPECT_EQ(msg.wParam, 0x80001u);
  EXPECT_EQ(msg.lParam, 77);

  // Closed before the window goes, so that no report is posted to a destroyed window.
  EXPECT_EQ(RegistryCloseNotification(watch), S_OK);
  DestroyWindow(window);
  UnregisterClass(u"RegistryNotifyTest", nullptr);
}

}  // namespace
}  // namespace regtest::platform_registry_notify_test
