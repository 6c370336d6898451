// Queues, sends and posts, timers and message waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/sync/sync.h"
#include "platform/time/time.h"
#include "platform/ui/ui.h"

namespace platform_ui_messages_test {

using namespace plat::ui;

namespace {

// Checks a thread's message queue from both ends: the test body is usually the thread that owns a
// window and pumps, while helper threads send, post, pump or stall. RecordingProc logs message
// numbers in `seen` and CastProc logs window handles in `castTo`; logMutex guards both, because a
// window procedure runs on the thread that owns the window. A send to another thread finishes only
// when that thread looks at its queue, so a test must pump before it joins a sender. Both helper
// thread classes hand over their window handle through an event before their constructor returns.
constexpr uint32_t kGenerousMs = 10000;
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPingBack = WM_USER + 2;

// What the test windows saw, in order, on whichever thread.
std::mutex logMutex;
std::vector<UINT> seen;
HWND partner = nullptr;

// kPing and kPingBack return before the logging step, so handling them leaves `seen` untouched.
LRESULT RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kPing) return static_cast<LRESULT>(wp * 2);
  // With wp 5 the partner's kPing returns 10, and this returns 11.
  if (m == kPingBack) {
    // Sends back to the window whose thread is blocked sending to us.
    return SendMessage(partner, kPing, wp, 0) + 1;
  }
  if (m >= WM_USER || m == WM_TIMER) {
    // The lock ends with this block: DefWindowProc may send further messages to this procedure,
    // and std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(logMutex);
    // A timer is logged as 0x10000 plus its id, so timer 3 becomes 0x10003 and cannot be taken for
    // one of the WM_USER messages used here.
    seen.push_back(m == WM_TIMER ? static_cast<UINT>(0x10000 + wp) : m);
  }
  return DefWindowProc(w, m, wp, lp);
}

class UiMessages : public ::testing::Test {
 protected:
  // Runs before each test, so the class name may already be registered from an earlier one; the
  // result is not checked.
  void SetUp() override {
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"UiMessagesTest";
    RegisterClass(&wc);
    std::lock_guard lock(logMutex);
    seen.clear();
  }
  // Removes leftovers without dispatching them. MsgWaitWakesOnInputEventAndTimesOut, for one, ends
  // with a posted message still queued, which the next test on this thread would otherwise
  // receive.
  void TearDown() override {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  static HWND Make() {
    return CreateWindowEx(0, u"UiMessagesTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  static std::vector<UINT> Seen() {
    std::lock_guard lock(logMutex);
    return seen;
  }
};

// A thread that owns a window and pumps messages until WM_QUIT.
class PumpThread {
 public:
  PumpThread() {
    plat::sync::Event ready(true, false);
    // Started in the constructor body, after the initialisers of window_ and id_ have run, so
    // those cannot overwrite what the thread stores. Both are written before ready.Set() and read
    // after the wait below, which is why they need no lock.
    thread_ = std::thread([&] {
      window_ = CreateWindowEx(0, u"UiMessagesTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      id_ = plat::sync::GetCurrentThreadId();
      ready.Set();
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
      // The thread destroys its own window after WM_QUIT, so the handle is stale once Stop() has
      // returned.
      DestroyWindow(window_);
    });
    plat::sync::WaitForSingleObject(ready, kGenerousMs);
  }
  ~PumpThread() { Stop(); }
  void Stop() {
    // After the join the thread is no longer joinable, so the destructor may call this again after
    // an explicit Stop().
    if (!thread_.joinable()) return;
    PostThreadMessage(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
  uint32_t id_ = 0;
};

TEST_F(UiMessages, PostedAreFifoAndSentComeFirst) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  PostMessage(w, WM_USER + 10, 0, 0);
  PostMessage(w, WM_USER + 11, 0, 0);
  PostMessage(w, WM_USER + 12, 0, 0);

  // A send from another thread waits in the queue; the next Peek handles it before any posted one.
  std::atomic<LRESULT> sendResult = 0;
  // The send blocks until this thread handles it, so it needs a thread of its own. DefWindowProc
  // answers 0; adding 100 tells a finished send from the initial 0.
  std::thread sender([&] { sendResult = SendMessage(w, WM_USER + 5, 0, 0) + 100; });
  // The send is there once the queue reports it.
  const auto deadline = plat::time::GetTickCount() + kGenerousMs;
  // Without this wait the loop below could take the posted messages before the send had arrived,
  // and the expected order would depend on thread timing.
  while (!(GetQueueStatusBits() & QS_SENDMESSAGE) && plat::time::TickBefore(plat::time::GetTickCount(), deadline)) {
    plat::sync::Sleep(1);
  }
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  // Joining before the Peek loop would deadlock: the sender waits for this thread to handle its
  // message.
  sender.join();
  EXPECT_EQ(sendResult, 100);
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_USER + 5, WM_USER + 10, WM_USER + 11, WM_USER + 12}));
  DestroyWindow(w);
}

// A send to a window of this thread is a plain call: another thread's send waiting in the queue is
// handled by the next wait for messages, never inside it.
TEST_F(UiMessages, SendToOwnWindowHandlesNoOtherThreadsSend) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  for (const bool timeout : {false, true}) {
    SCOPED_TRACE(timeout ? "SendMessageTimeout" : "SendMessage");
    {
      std::lock_guard lock(logMutex);
      // The first round leaves WM_USER + 5 in the log, which would spoil the emptiness check of
      // the second.
      seen.clear();
    }
    std::thread sender([&] { SendMessage(w, WM_USER + 5, 0, 0); });
    const auto deadline = plat::time::GetTickCount() + kGenerousMs;
    while (!(GetQueueStatusBits() & QS_SENDMESSAGE) && plat::time::TickBefore(plat::time::GetTickCount(), deadline)) {
      plat::sync::Sleep(1);
    }
    ASSERT_TRUE(GetQueueStatusBits() & QS_SENDMESSAGE) << "the other thread's send never arrived";
    if (timeout) {
      uintptr_t result = 0;
      // The return value only tells success; the procedure's answer, 4 * 2 = 8, comes back through
      // `result`.
      EXPECT_TRUE(SendMessageTimeout(w, kPing, 4, 0, 0, kGenerousMs, &result));
      EXPECT_EQ(result, 8u);
    } else {
      EXPECT_EQ(SendMessage(w, kPing, 4, 0), 8);
    }
    // kPing is not logged, so an entry here could only be the other thread's message, handled too
    // early.
    EXPECT_TRUE(Seen().empty()) << "handled inside the send: " << Seen().size();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    sender.join();
    EXPECT_EQ(Seen(), std::vector<UINT>{WM_USER + 5});
  }
  DestroyWindow(w);
}

TEST_F(UiMessages, PeekFiltersAndNoRemove) {
  HWND a = Make();
  HWND b = Make();
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  PostMessage(a, WM_USER + 3, 0, 0);
  MSG msg;
  // The window filter passes over the older message for `a`, and PM_NOREMOVE leaves the match in
  // place to be found again at the end.
  ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2u);
  // Equal bounds select one message number, here the newest of the three. The two left over then
  // come out in posting order.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(UiMessages, QuitEndsGetMessageAfterPostedOnes) {
  HWND w = Make();
  PostMessage(w, WM_USER + 1, 0, 0);
  PostQuitMessage(7);
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  // GetMessage returns false for WM_QUIT but still fills msg, with the exit code in wParam. The
  // quit is reported once: the Peek below finds nothing.
  EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST_F(UiMessages, CrossThreadSendReturnsResult) {
  PumpThread other;
  EXPECT_EQ(SendMessage(other.window(), kPing, 21, 0), 42);
}

TEST_F(UiMessages, SendBackWhileWaitingDoesNotDeadlock) {
  // Set before the pump thread starts, so its procedure sees the handle. This window belongs to
  // the test thread, which must therefore serve the incoming kPing while blocked in its own send:
  // 5 * 2 + 1 = 11.
  partner = Make();
  PumpThread other;
  // The other thread sends kPing to us while we wait for its answer.
  EXPECT_EQ(SendMessage(other.window(), kPingBack, 5, 0), 11);
  DestroyWindow(partner);
  partner = nullptr;
}

TEST_F(UiMessages, WindowOfEndedThreadFailsCleanly) {
  HWND orphan;
  {
    PumpThread other;
    orphan = other.window();
    // The thread ends without destroying: only the queue's end can take the window away.
    other.Stop();
  }
  // Cleared first, so that the error read below must come from this send. The window's thread has
  // been joined, so the send has to fail at once instead of waiting for an answer.
  plat::SetLastError(0);
  EXPECT_EQ(SendMessage(orphan, kPing, 1, 0), 0);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessage(orphan, kPing, 1, 0));
  EXPECT_FALSE(IsWindow(orphan));
}

TEST_F(UiMessages, TimerFiresOnceWhenLateAndIsReplaced) {
  plat::time::FakeClock clock;
  // Timers now follow the fake clock, so each Peek result depends on the Advance calls and not on
  // how fast the test runs.
  plat::time::ScopedTestClock scoped(clock);
  HWND w = Make();
  ASSERT_EQ(SetTimer(w, 3, 100, nullptr), 3u);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  clock.Advance(1000);  // ten intervals late: still one WM_TIMER
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

  // Posted messages go before a due timer.
  clock.Advance(100);
  PostMessage(w, WM_USER + 1, 0, 0);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);

  // Re-arming the id restarts it with the new interval.
  SetTimer(w, 3, 500, nullptr);
  // 400 of the new 500 ms: the old 100 ms interval would have fired by now. The next 100 ms
  // complete the new one.
  clock.Advance(400);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  clock.Advance(100);
  EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

  EXPECT_TRUE(KillTimer(w, 3));
  clock.Advance(1000);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(KillTimer(w, 3));
  DestroyWindow(w);
}

std::atomic<int> callbackTicks = 0;
void CountTick(HWND, UINT, uintptr_t, uint32_t) { ++callbackTicks; }

TEST_F(UiMessages, RealTimerWakesGetMessageAndRunsCallback) {
  HWND w = Make();
  callbackTicks = 0;
  // Uses the real clock. GetMessage blocks on an empty queue, so the timer coming due has to end
  // the wait; the callback then runs from DispatchMessage.
  SetTimer(w, 9, 5, CountTick);
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  DispatchMessage(&msg);
  EXPECT_EQ(callbackTicks, 1);
  // Destroying the window stops its timers.
  DestroyWindow(w);
  EXPECT_FALSE(KillTimer(w, 9));
}

TEST_F(UiMessages, MsgWaitWakesOnInputEventAndTimesOut) {
  auto event = plat::sync::CreateEvent(false, false);
  // With one object, WAIT_OBJECT_0 means the event and WAIT_OBJECT_0 + 1 means queue input. With
  // the empty list used further down, input itself is WAIT_OBJECT_0.
  plat::sync::Waitable* objects[] = {event.get()};

  EXPECT_EQ(MsgWaitForMultipleObjectsEx(objects, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE), plat::sync::WAIT_TIMEOUT);

  event->Set();
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(objects, kGenerousMs, QS_ALLINPUT, 0), plat::sync::WAIT_OBJECT_0);

  const uint32_t self = plat::sync::GetCurrentThreadId();
  std::thread poster([&] { PostThreadMessage(self, WM_USER + 1, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(objects, kGenerousMs, QS_ALLINPUT, 0), plat::sync::WAIT_OBJECT_0 + 1);
  poster.join();

  // Seen by a Peek that left it there: only MWMO_INPUTAVAILABLE still counts it.
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx({}, 20, QS_ALLINPUT, 0), plat::sync::WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx({}, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), plat::sync::WAIT_OBJECT_0);
  // A kind outside the mask does not wake.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx({}, 20, QS_KEY, MWMO_INPUTAVAILABLE), plat::sync::WAIT_TIMEOUT);
}

TEST_F(UiMessages, MsgWaitWakesForTimer) {
  HWND w = Make();
  SetTimer(w, 1, 5, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx({}, kGenerousMs, QS_TIMER, MWMO_INPUTAVAILABLE), plat::sync::WAIT_OBJECT_0);
  DestroyWindow(w);
}

LRESULT ReplyEarlyProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kPing) {
    // True only while handling a send from another thread, so an answer of 77 proves both this
    // call and the early reply; 1 or 5 would show which one failed.
    const bool inSend = InSendMessage();
    ReplyMessage(inSend ? 77 : 1);
    return 5;  // ignored: the sender already has its answer
  }
  return DefWindowProc(w, m, wp, lp);
}

TEST_F(UiMessages, ReplyMessageAnswersCrossThreadSender) {
  PumpThread other;
  SetWindowLongPtr(other.window(), GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ReplyEarlyProc));
  EXPECT_EQ(SendMessage(other.window(), kPing, 0, 0), 77);
}

namespace {

constexpr UINT kCast = WM_USER + 50;
std::vector<HWND> castTo;

LRESULT CastProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kCast) {
    std::lock_guard lock(logMutex);
    castTo.push_back(w);
    return static_cast<LRESULT>(wp) + 1;
  }
  return DefWindowProc(w, m, wp, lp);
}

size_t TimesCast(HWND w) {
  std::lock_guard lock(logMutex);
  return static_cast<size_t>(std::count(castTo.begin(), castTo.end(), w));
}

// A thread whose window never looks at its queue until released.
class HungThread {
 public:
  HungThread() {
    plat::sync::Event ready(true, false);
    thread_ = std::thread([&] {
      window_ = CreateWindowEx(0, u"UiMessagesCast", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      ready.Set();
      // Blocks without looking at the queue, so sends to this window stay unanswered. After the
      // release, the Peek loop handles them before the window is destroyed.
      plat::sync::WaitForSingleObject(release_, kGenerousMs);
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      DestroyWindow(window_);
    });
    plat::sync::WaitForSingleObject(ready, kGenerousMs);
  }
  ~HungThread() {
    // Must come before the join, which would otherwise last until the thread's own wait runs out.
    release_.Set();
    thread_.join();
  }
  HWND window() const { return window_; }

 private:
  plat::sync::Event release_{true, false};
  std::thread thread_;
  HWND window_ = nullptr;
};

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST_F(UiMessages, BroadcastReachesEveryTopLevelWindowButNoChild) {
  WNDCLASS wc;
  wc.lpfnWndProc = CastProc;
  wc.lpszClassName = u"UiMessagesCast";
  RegisterClass(&wc);
  castTo.clear();
  HWND mine = CreateWindowEx(0, u"UiMessagesCast", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, u"UiMessagesCast", u"", WS_CHILD, 0, 0, 5, 5, mine, nullptr, nullptr, nullptr);
  PumpThread other;
  // Owned by this thread, like `mine`; the window of another thread is other.window(), whose
  // procedure is swapped for CastProc below.
  HWND theirs = CreateWindowEx(0, u"UiMessagesCast", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtr(other.window(), GWL_WNDPROC, reinterpret_cast<LONG_PTR>(CastProc));

  // A send returns when every window has handled it.
  EXPECT_EQ(SendMessage(HWND_BROADCAST, kCast, 1, 0), 0);
  EXPECT_EQ(TimesCast(mine), 1u);
  EXPECT_EQ(TimesCast(theirs), 1u);
  EXPECT_EQ(TimesCast(other.window()), 1u);
  EXPECT_EQ(TimesCast(child), 0u);

  // A post reaches each queue; the other thread pumps its own.
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, kCast, 2, 0));
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  // The other thread dispatches its copy in its own time, so its count is polled; this thread's
  // windows were served by the loop above.
  for (uint32_t waited = 0; TimesCast(other.window()) < 2 && waited < kGenerousMs; waited += 5) plat::sync::Sleep(5);
  EXPECT_EQ(TimesCast(mine), 2u);
  EXPECT_EQ(TimesCast(other.window()), 2u);
  EXPECT_EQ(TimesCast(child), 0u);

  uintptr_t result = 0;
  EXPECT_TRUE(SendMessageTimeout(other.window(), kCast, 41, 0, SMTO_NORMAL, kGenerousMs, &result));
  EXPECT_EQ(result, 42u);
  DestroyWindow(theirs);
  DestroyWindow(mine);
}

TEST_F(UiMessages, SendMessageTimeoutIsNotHeldByAHungWindow) {
  WNDCLASS wc;
  wc.lpfnWndProc = CastProc;
  wc.lpszClassName = u"UiMessagesCast";
  RegisterClass(&wc);
  castTo.clear();
  HWND mine = CreateWindowEx(0, u"UiMessagesCast", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND hungWindow = nullptr;
  {
    HungThread hung;
    hungWindow = hung.window();
    auto start = std::chrono::steady_clock::now();
    // Starts at 99 to show that a timed-out send sets it to 0.
    uintptr_t result = 99;
    plat::SetLastError(0);
    EXPECT_FALSE(SendMessageTimeout(hungWindow, kCast, 1, 0, SMTO_ABORTIFHUNG, 100, &result));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    EXPECT_GE(MsSince(start), 100);
    // The limit lies below the 10000 ms after which the hung thread wakes by itself, so a send
    // that merely waited for that would fail here.
    EXPECT_LT(MsSince(start), 5000);

    // The broadcast gives up on the hung window after one time-out and still reaches the rest.
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendMessageTimeout(HWND_BROADCAST, kCast, 2, 0, SMTO_NORMAL, 150, nullptr));
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_EQ(TimesCast(mine), 1u);
    EXPECT_EQ(TimesCast(hungWindow), 0u);
  }
  // Released, the hung thread handled both late messages; their answers went nowhere.
  EXPECT_EQ(TimesCast(hungWindow), 2u);
  DestroyWindow(mine);
}

TEST_F(UiMessages, PostThreadMessageNeedsAQueue) {
  plat::SetLastError(0);
  EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_THREAD_ID);
}

}  // namespace

}  // namespace platform_ui_messages_test
