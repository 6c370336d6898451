/*
 * Carries messages between windows and threads: each thread owns one queue holding sent items,
 * posted messages, a quit flag, a paint flag and timers, all guarded by the queue's waitable
 * mutex. Senders and posters find the target queue, add to it and wake its waiters; the owning
 * thread drains it through PeekMessage, which GetMessage calls in a loop around a wait. A
 * cross-thread send also shares an outcome object that the owner completes, and the waiting sender
 * keeps serving its own sent messages meanwhile. Handles from other processes are passed to the
 * ipc functions. Modal loop state is kept per thread beside the queue.
 */
#include "platform/ui/message.h"
#include "platform/ui/modal_ending.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/errors.h"
#include "platform/ipc/window_link.h"
#include "platform/sync/event.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"

namespace plat::ui {
namespace detail {

namespace {

// Sorts a message number into the QS_* bit that wakes its waiters. WM_MOUSEMOVE is tested by
// itself first, so the range after it covers only the buttons and other mouse messages; everything
// unrecognised, WM_NULL included, counts as QS_POSTMESSAGE.
uint32_t KindOf(UINT message) {
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return QS_KEY;
  if (message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
  if (message > WM_MOUSEMOVE && message <= WM_MOUSELAST) return QS_MOUSEBUTTON;
  return QS_POSTMESSAGE;
}

bool InRange(UINT message, UINT min, UINT max) { return (min == 0 && max == 0) || (message >= min && message <= max); }

// A null filter accepts everything, and the handle value -1 accepts only messages that belong to
// no window, such as those from PostThreadMessage.
bool MatchesWindow(HWND messageWindow, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return messageWindow == nullptr;
  return messageWindow == filter;
}

std::mutex registryMutex;
// The map is allocated once and never destroyed, so a thread that ends late in process exit can
// still erase its entry. Its weak pointers do not keep a queue alive; the thread's holder does.
std::map<sync::ThreadId, std::weak_ptr<ThreadQueue>>& Registry() {
  static auto* registry = new std::map<sync::ThreadId, std::weak_ptr<ThreadQueue>>;
  return *registry;
}

// Ends the queue with the thread, so that senders never wait on a thread that is gone.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    const sync::ThreadId thread = queue->Thread();
    // The windows go first so that no new send finds them, then Shutdown refuses and fails what is
    // left. A sender that already holds the queue pointer is still covered, because PushSent
    // checks dead_.
    ForgetThreadWindows(thread);
    queue->Shutdown();
    std::lock_guard lock(registryMutex);
    Registry().erase(thread);
  }
};
thread_local QueueHolder holder;

// The sent message being handled on this thread, for InSendMessage and ReplyMessage.
thread_local SentItem* currentSent = nullptr;

}  // namespace

ThreadQueue::~ThreadQueue() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// The caller must hold the waitable mutex. Bits pile up in newBits_ until the next Take, and
// waiters are woken on every call.
void ThreadQueue::NotifyLocked(uint32_t bits) {
  newBits_ |= bits;
  if ((bits & QS_SENDMESSAGE) && wakeFd_ >= 0) {
    const uint64_t one = 1;
    // The descriptor is non-blocking, so this cannot stall while the mutex is held. The result may
    // be ignored: a write fails for a full counter only when the descriptor is already readable.
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  }
  WakeWaitersLocked();
}

// The dead_ test and the push share one lock with Shutdown's swap. An item is therefore either
// refused here or completed by Shutdown, and its sender is not left waiting.
bool ThreadQueue::PushSent(std::shared_ptr<SentItem> item) {
  std::lock_guard lock(WaitableMutex());
  if (dead_) return false;
  sent_.push_back(std::move(item));
  NotifyLocked(QS_SENDMESSAGE);
  return true;
}

std::shared_ptr<SentItem> ThreadQueue::PopSent() {
  std::lock_guard lock(WaitableMutex());
  if (sent_.empty()) return nullptr;
  auto item = std::move(sent_.front());
  sent_.pop_front();
  return item;
}

// The wake bit follows the message number, so a posted key message wakes a thread waiting for
// QS_KEY, not one waiting for QS_POSTMESSAGE alone.
bool ThreadQueue::Post(const MSG& msg) {
  std::lock_guard lock(WaitableMutex());
  if (dead_) return false;
  posted_.push_back(msg);
  NotifyLocked(KindOf(msg.message));
  return true;
}

// Quitting is a flag, not a queue entry: messages posted after this call still come out before
// WM_QUIT, and a second call before it is taken just replaces the exit code.
void ThreadQueue::Quit(int exitCode) {
  std::lock_guard lock(WaitableMutex());
  quit_ = true;
  quitCode_ = exitCode;
  NotifyLocked(QS_POSTMESSAGE);
}

// Works out the bits afresh from what the queue holds now, whether or not the thread has looked at
// it. Bits given to MarkInput are not found here, since they live only in newBits_.
uint32_t ThreadQueue::CurrentBitsLocked() const {
  uint32_t bits = 0;
  if (!sent_.empty()) bits |= QS_SENDMESSAGE;
  for (const MSG& m : posted_) bits |= KindOf(m.message);
  if (quit_) bits |= QS_POSTMESSAGE;
  if (paint_) bits |= QS_PAINT;
  if (!timers_.empty()) {
    const uint32_t now = time::GetTickCount();
    for (const Timer& t : timers_) {
      if (!time::TickBefore(now, t.due)) {
        bits |= QS_TIMER;
        break;
      }
    }
  }
  return bits;
}

// The low 32 bits of `arg` are the QS_* mask, and a nonzero high half asks for everything in the
// queue instead of only what is new. For example, QS_SENDMESSAGE | (1 << 32) is signalled while
// any sent item waits, whereas plain QS_KEY stops being signalled after a Take, even if that Take
// left a key message behind.
bool ThreadQueue::IsSignalledLocked(uint64_t arg) const {
  const uint32_t mask = static_cast<uint32_t>(arg);
  const bool available = (arg >> 32) != 0;
  uint32_t bits = available ? CurrentBitsLocked() : newBits_;
  // A due timer is new input until it is taken; sent messages always wake a waiting sender.
  if (!available) bits |= CurrentBitsLocked() & (QS_TIMER | QS_SENDMESSAGE);
  return (bits & mask) != 0;
}

uint32_t ThreadQueue::StatusBits() {
  std::lock_guard lock(WaitableMutex());
  return CurrentBitsLocked();
}

void ThreadQueue::MarkPaint() {
  std::lock_guard lock(WaitableMutex());
  paint_ = true;
  NotifyLocked(QS_PAINT);
}

// Records input that has no entry in the queue; the next Take wipes the bits, so the woken thread
// must collect the input itself.
void ThreadQueue::MarkInput(uint32_t bits) {
  std::lock_guard lock(WaitableMutex());
  NotifyLocked(bits);
}

bool ThreadQueue::HasPosted(HWND window, UINT filterMin, UINT filterMax) {
  std::lock_guard lock(WaitableMutex());
  return std::any_of(posted_.begin(), posted_.end(), [&](const MSG& m) {
    return MatchesWindow(m.hwnd, window) && InRange(m.message, filterMin, filterMax);
  });
}

// Copies the first match and, unlike Take without removal, leaves newBits_ alone, so a later wait
// still sees the message as new.
bool ThreadQueue::FindPosted(HWND window, UINT filterMin, UINT filterMax, MSG* out) {
  std::lock_guard lock(WaitableMutex());
  for (const MSG& m : posted_) {
    if (!MatchesWindow(m.hwnd, window) || !InRange(m.message, filterMin, filterMax)) continue;
    *out = m;
    return true;
  }
  return false;
}

// Removes matches and keeps the order of the rest. Their wake bits stay set, so a waiter may wake
// and find nothing; loops such as GetMessage's simply look again.
size_t ThreadQueue::RemovePosted(HWND window, UINT filterMin, UINT filterMax) {
  std::lock_guard lock(WaitableMutex());
  return std::erase_if(
      posted_, [&](const MSG& m) { return MatchesWindow(m.hwnd, window) && InRange(m.message, filterMin, filterMax); });
}

void ThreadQueue::ClearPaint() {
  std::lock_guard lock(WaitableMutex());
  paint_ = false;
}

// Picks one message in the order posted, quit, timer. With `timers` false it stops before the
// timers, which lets PeekMessage fit painting in between. Without `remove` nothing is consumed, so
// the same message is found next time. A timer with interval 100 that was due at 1000 and is
// removed at 1350 is next due at 1450, not 1100.
bool ThreadQueue::Take(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool timers) {
  std::lock_guard lock(WaitableMutex());
  // Looking counts as seeing: everything present stops being new, including messages the filter
  // skips or that stay in the queue.
  newBits_ = 0;
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (!MatchesWindow(it->hwnd, filter) || !InRange(it->message, filterMin, filterMax)) continue;
    *out = *it;
    if (remove) posted_.erase(it);
    return true;
  }
  // Only the message range is checked, so a loop that reads a single window's messages still
  // learns of the quit.
  if (quit_ && InRange(WM_QUIT, filterMin, filterMax)) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(static_cast<intptr_t>(quitCode_));
    out->time = time::GetTickCount();
    if (remove) quit_ = false;
    return true;
  }
  if (timers && !timers_.empty() && InRange(WM_TIMER, filterMin, filterMax)) {
    const uint32_t now = time::GetTickCount();
    for (Timer& t : timers_) {
      if (time::TickBefore(now, t.due) || !MatchesWindow(t.window, filter)) continue;
      *out = MSG{};
      out->hwnd = t.window;
      out->message = WM_TIMER;
      out->wParam = t.id;
      out->lParam = reinterpret_cast<LPARAM>(t.callback);
      out->time = now;
      // However late, one message; the next one is a full interval away.
      if (remove) t.due = now + t.interval;
      return true;
    }
  }
  return false;
}

// No value means there are no timers, while 0 means one is already due; callers turn the first
// into an endless wait.
std::optional<uint32_t> ThreadQueue::MsUntilTimer() {
  std::lock_guard lock(WaitableMutex());
  if (timers_.empty()) return std::nullopt;
  const uint32_t now = time::GetTickCount();
  uint32_t best = UINT32_MAX;
  for (const Timer& t : timers_) {
    // Unsigned subtraction stays right when the tick count wraps: with now 0xFFFFFFFB and due 5,
    // it gives 10.
    const uint32_t left = time::TickBefore(now, t.due) ? t.due - now : 0;
    best = std::min(best, left);
  }
  return best;
}

// Creates or replaces the timer keyed by (window, id). For a null window, an id that is 0 or not
// in use is discarded for a fresh one, so the caller must keep the returned id to kill the timer.
uintptr_t ThreadQueue::SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC callback) {
  std::lock_guard lock(WaitableMutex());
  if (dead_) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // With an interval of 0 the timer would be due again the moment Take rearmed it.
  const uint32_t interval = std::max<uint32_t>(elapseMs, 1);
  auto it =
      std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
  if (window == nullptr && (id == 0 || it == timers_.end())) {
    // Window-less timers get ids of their own choosing, never one in use.
    do {
      id = ++nextTimerId_;
    } while (
        std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == nullptr && t.id == id; }));
    it = timers_.end();
  }
  Timer timer{window, id, interval, time::GetTickCount() + interval, callback};
  if (it != timers_.end())
    *it = timer;
  else
    timers_.push_back(timer);
  // A waiting thread must recompute its deadline.
  WakeWaitersLocked();
  // A window timer with id 0 is stored under 0 but answers 1, because 0 means failure. KillTimer
  // still needs 0 to find it.
  return (window != nullptr && id == 0) ? 1 : id;
}

// WM_TIMER is made on demand in Take and not queued here, so once the entry is gone no message
// from it remains in the queue.
bool ThreadQueue::KillTimer(HWND window, uintptr_t id) {
  std::lock_guard lock(WaitableMutex());
  auto it =
      std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void ThreadQueue::KillWindowTimers(HWND window) {
  std::lock_guard lock(WaitableMutex());
  std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
}

// The descriptor is created on first request and from then on signalled for sent messages. The
// queue owns it and closes it in its destructor, so callers must not.
int ThreadQueue::WakeFd() {
  std::lock_guard lock(WaitableMutex());
  if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return wakeFd_;
}

// Marks the queue dead for good and empties it. The sent items are moved out first and completed
// after the lock is released, so whatever a completion triggers may take this queue's mutex.
void ThreadQueue::Shutdown() {
  std::deque<std::shared_ptr<SentItem>> pending;
  {
    std::lock_guard lock(WaitableMutex());
    dead_ = true;
    pending.swap(sent_);
    posted_.clear();
    timers_.clear();
  }
  for (auto& item : pending) item->Complete(0, ERROR_INVALID_WINDOW_HANDLE);
}

// Creates and registers the queue on the thread's first use; later calls take no lock. The
// reference is good only while the calling thread lives.
ThreadQueue& CurrentQueue() {
  if (!holder.queue) {
    holder.queue = std::make_shared<ThreadQueue>(sync::GetCurrentThreadId());
    std::lock_guard lock(registryMutex);
    Registry()[holder.queue->Thread()] = holder.queue;
  }
  return *holder.queue;
}

std::shared_ptr<ThreadQueue> CurrentQueueShared() {
  CurrentQueue();
  return holder.queue;
}

// Null both for a thread that has not needed a queue and for one whose queue is already gone. The
// returned pointer keeps the queue object alive even if the thread ends meanwhile.
std::shared_ptr<ThreadQueue> QueueOfThread(sync::ThreadId thread) {
  std::lock_guard lock(registryMutex);
  auto it = Registry().find(thread);
  return it == Registry().end() ? nullptr : it->second.lock();
}

// Runs until the sent list is empty, with no queue lock held during a procedure, so a handler may
// send, post or peek and so re-enter this function.
void ProcessSentMessages() {
  ThreadQueue& queue = CurrentQueue();
  while (auto item = queue.PopSent()) {
    sync::ThreadId owner = 0;
    WNDPROC proc = ProcedureOf(item->window, &owner);
    // The window is looked up again because it may have been destroyed since the item was queued.
    if (proc == nullptr || owner != queue.Thread()) {
      item->Complete(0, ERROR_INVALID_WINDOW_HANDLE);
      continue;
    }
    // A handler that peeks or sends can handle another sent message inside this one; restoring the
    // outer item keeps ReplyMessage and InSendMessage about the right message afterwards.
    SentItem* outer = currentSent;
    currentSent = item.get();
    const LRESULT result = proc(item->window, item->message, item->wParam, item->lParam);
    currentSent = outer;
    item->Complete(result, ERROR_SUCCESS);
  }
}

}  // namespace detail

using detail::CurrentQueue;

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the sender and the queued item's completion, so a sender that gave up leaves it valid
// for the late answer. `result` and `error` may be read only once `done` is signalled.
struct SendOutcome {
  sync::Event done{true, false};
  LRESULT result = 0;
  uint32_t error = 0;
};

// Waits for `done` while handling messages sent to this thread. False when the deadline passed first.
bool WaitHandlingSends(sync::Event& done, std::optional<Clock::time_point> deadline) {
  detail::ThreadQueue& queue = CurrentQueue();
  for (;;) {
    // A send to this thread's own window has run as a plain call: handling other threads' sends there
    // would run code its caller never waits in (a Today item's painting unloaded under itself).
    if (done.IsSignalled()) return true;
    detail::ProcessSentMessages();
    uint32_t wait = sync::INFINITE;
    if (deadline) {
      // Rounding up turns 0.4 ms left into a 1 ms wait; rounding down would give 0 and end the
      // wait early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      // The cap keeps a very long remainder from being read as INFINITE.
      wait = left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(left, sync::INFINITE - 1));
    }
    const sync::WaitItem items[] = {{&done, 0}, {&queue, QS_SENDMESSAGE | (uint64_t{1} << 32)}};
    const uint32_t r = sync::WaitAny(items, wait);
    if (r == sync::WAIT_OBJECT_0) return true;
    // A timeout ends the wait only if it was a zero-length poll. With 50 ms to go, the 50 ms wait
    // expires, the loop serves sent messages once more and polls `done`, and only then gives up.
    if (r == sync::WAIT_TIMEOUT && wait == 0) return false;
  }
}

// An absolute deadline lets several waits draw on one time budget instead of each starting anew.
// No value means wait without end.
std::optional<Clock::time_point> DeadlineAfter(uint32_t timeoutMs) {
  if (timeoutMs == sync::INFINITE) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Hands a message to a window of this process: on this thread the procedure runs now; for another
// thread the message is queued and the outcome completes when that thread has handled it. Null (last
// error set) when the window is gone.
std::shared_ptr<SendOutcome> StartSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  sync::ThreadId owner = 0;
  WNDPROC proc = detail::ProcedureOf(window, &owner);
  if (proc == nullptr) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto outcome = std::make_shared<SendOutcome>();
  // The procedure has finished before this returns, so no timeout can cut short a send to the
  // caller's own window.
  if (owner == sync::GetCurrentThreadId()) {
    outcome->result = proc(window, message, wParam, lParam);
    outcome->done.Set();
    return outcome;
  }
  auto queue = detail::QueueOfWindow(window);
  if (!queue) return nullptr;
  auto item = std::make_shared<detail::SentItem>();
  item->window = window;
  item->message = message;
  item->wParam = wParam;
  item->lParam = lParam;
  item->complete = [outcome](LRESULT result, uint32_t error) {
    outcome->result = result;
    outcome->error = error;
    // Set comes last, since the sender reads the other two fields as soon as it wakes.
    outcome->done.Set();
  };
  if (!queue->PushSent(std::move(item))) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return outcome;
}

// Every top-level window here gets the message at once; then each other player process in turn.
void BroadcastSend(UINT message, WPARAM wParam, LPARAM lParam, uint32_t timeoutMs) {
  // Queues to all windows before waiting for any, so their threads work in parallel. Under one
  // deadline, three hung windows and a 1000 ms timeout cost about 1000 ms, not 3000. Windows of
  // the calling thread run inside the first loop, before the deadline is set.
  std::vector<std::shared_ptr<SendOutcome>> pending;
  for (HWND window : detail::TopLevelWindows()) {
    if (auto outcome = StartSend(window, message, wParam, lParam)) pending.push_back(std::move(outcome));
  }
  const auto deadline = DeadlineAfter(timeoutMs);
  for (auto& outcome : pending) {
    // Once the shared deadline has passed, the remaining outcomes are dropped; their messages stay
    // queued and are still handled.
    if (!WaitHandlingSends(outcome->done, deadline)) break;
  }
  ipc::RemoteBroadcast(message, wParam, lParam, true, timeoutMs);
}

}  // namespace

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    BroadcastSend(message, wParam, lParam, sync::INFINITE);
    return 0;
  }
  if (window != nullptr && !detail::IsLocalHandle(window)) {
    return ipc::RemoteSendMessage(window, message, wParam, lParam);
  }
  auto outcome = StartSend(window, message, wParam, lParam);
  if (!outcome) return 0;
  WaitHandlingSends(outcome->done, std::nullopt);
  // The failure was found on the owner's thread, so it is carried over in the outcome and set
  // again on the sender's.
  if (outcome->error != 0) plat::SetLastError(outcome->error);
  return outcome->result;
}

// `result` is cleared first, so every failure leaves 0 in it. A broadcast returns true even if
// some windows did not answer in time.
bool SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT /*flags*/, uint32_t timeoutMs,
                        uintptr_t* result) {
  if (result != nullptr) *result = 0;
  if (window == HWND_BROADCAST) {
    BroadcastSend(message, wParam, lParam, timeoutMs);
    return true;
  }
  LRESULT answer = 0;
  if (window != nullptr && !detail::IsLocalHandle(window)) {
    if (!ipc::RemoteSendMessageTimeout(window, message, wParam, lParam, timeoutMs, &answer)) return false;
  } else {
    auto outcome = StartSend(window, message, wParam, lParam);
    if (!outcome) return false;
    if (!WaitHandlingSends(outcome->done, DeadlineAfter(timeoutMs))) {
      plat::SetLastError(ERROR_TIMEOUT);
      return false;
    }
    if (outcome->error != 0) {
      plat::SetLastError(outcome->error);
      return false;
    }
    answer = outcome->result;
  }
  if (result != nullptr) *result = static_cast<uintptr_t>(answer);
  return true;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) {
    return PostThreadMessage(sync::GetCurrentThreadId(), message, wParam, lParam);
  }
  if (window == HWND_BROADCAST) {
    // Each window is posted to on its own, and one that has vanished meanwhile does not stop the
    // rest.
    for (HWND top : detail::TopLevelWindows()) PostMessage(top, message, wParam, lParam);
    ipc::RemoteBroadcast(message, wParam, lParam, false, 0);
    return true;
  }
  if (!detail::IsLocalHandle(window)) return ipc::RemotePostMessage(window, message, wParam, lParam);
  auto queue = detail::QueueOfWindow(window);
  if (!queue) return false;
  MSG msg;
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = time::GetTickCount();
  if (!queue->Post(msg)) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

size_t RemovePostedMessages(HWND window, UINT filterMin, UINT filterMax) {
  if (window == nullptr || !detail::IsLocalHandle(window)) return 0;
  auto queue = detail::QueueOfWindow(window);
  return queue ? queue->RemovePosted(window, filterMin, filterMax) : 0;
}

// The calling thread goes through CurrentQueue, which creates its queue if needed; another thread
// must already have one. `queue` holds that thread's queue alive until Post is done.
bool PostThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<detail::ThreadQueue> queue =
      threadId == sync::GetCurrentThreadId() ? nullptr : detail::QueueOfThread(threadId);
  detail::ThreadQueue* target = queue.get();
  if (threadId == sync::GetCurrentThreadId()) target = &CurrentQueue();
  MSG msg;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = time::GetTickCount();
  if (target == nullptr || !target->Post(msg)) {
    plat::SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  return true;
}

void PostQuitMessage(int exitCode) { CurrentQueue().Quit(exitCode); }

namespace {
// Both values are per thread and need no lock, but a ModalLoop must be destroyed on the thread
// that made it.
thread_local int modalDepth = 0;
thread_local bool modalEnding = false;
}  // namespace

ModalLoop::ModalLoop() { ++modalDepth; }
ModalLoop::~ModalLoop() {
  // With a dialog open over another, closing the inner one takes the depth from 2 to 1 and leaves
  // the flag set, so the outer one ends too; only reaching 0 clears it.
  if (--modalDepth == 0) modalEnding = false;
}
bool ModalLoop::Ending() const { return modalEnding; }

int ModalLoopDepth() { return modalDepth; }
bool ModalLoopsEnding() { return modalEnding; }

void EndModalLoops() {
  // With no loop running nothing would clear the flag, and the next dialog would end as soon as it
  // opened.
  if (modalDepth == 0) return;
  modalEnding = true;
  // The innermost loop may be about to wait for a message.
  PostThreadMessage(sync::GetCurrentThreadId(), WM_NULL, 0, 0);
}

// Sent messages and raw input are handled before the queue is searched, so window procedures can
// run even when this returns false.
bool PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  detail::ProcessSentMessages();
  detail::ProcessRawInput();
  MSG local;
  detail::ThreadQueue& queue = CurrentQueue();
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  // Timers are held back in this first pass, so a due timer cannot come ahead of painting.
  bool found = queue.Take(&local, window, filterMin, filterMax, remove, false);
  if (!found && detail::InRange(WM_PAINT, filterMin, filterMax)) {
    // WM_PAINT stays until the window is validated, so it is never removed here.
    if (HWND paint = detail::PaintWindowOf(queue.Thread(), window)) {
      local = MSG{};
      local.hwnd = paint;
      local.message = WM_PAINT;
      local.time = time::GetTickCount();
      found = true;
    } else if (window == nullptr) {
      // Only an unfiltered search proves that no window of the thread needs painting; under a
      // filter, another window may still be waiting.
      queue.ClearPaint();
    }
  }
  // The second pass searches posted messages again too, so one that arrived since the first pass
  // still goes ahead of a timer.
  if (!found && !queue.Take(&local, window, filterMin, filterMax, remove, true)) return false;
  if (msg != nullptr) *msg = local;
  return true;
}

bool GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  detail::ThreadQueue& queue = CurrentQueue();
  for (;;) {
    MSG local;
    if (PeekMessage(&local, window, filterMin, filterMax, PM_REMOVE)) {
      if (msg != nullptr) *msg = local;
      return local.message != WM_QUIT;
    }
    // Only new input wakes us, so old messages the filter skips do not make this spin.
    const auto timer = queue.MsUntilTimer();
    const sync::WaitItem item{&queue, QS_ALLINPUT};
    sync::WaitAny(std::span(&item, 1), timer ? std::max<uint32_t>(*timer, 1) : sync::INFINITE);
  }
}

bool TranslateMessage(const MSG* msg) { return TranslateKey(msg); }

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  // This comes before the null window test because window-less timers have no window and can be
  // delivered only through their callback.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto callback = reinterpret_cast<TIMERPROC>(msg->lParam);
    callback(msg->hwnd, WM_TIMER, msg->wParam, time::GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  sync::ThreadId owner = 0;
  WNDPROC proc = detail::ProcedureOf(msg->hwnd, &owner);
  // A procedure runs only on the thread that owns its window, so a message copied to another
  // thread is refused here.
  if (proc == nullptr || owner != sync::GetCurrentThreadId()) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Only ProcessSentMessages sets this. A same-thread send is a plain call and leaves it as it was,
// so one made from inside a sent message's handler still reports true.
bool InSendMessage() { return detail::currentSent != nullptr; }

uint32_t InSendMessageProcess() {
  if (detail::currentSent == nullptr) return 0;
  return detail::currentSent->senderProcess ? detail::currentSent->senderProcess : detail::CurrentProcessId();
}

// The sender may resume at once while the procedure goes on, so data it passed by pointer must not
// be used after this. A second reply to the same message returns false.
bool ReplyMessage(LRESULT result) {
  if (detail::currentSent == nullptr || detail::currentSent->completed) return false;
  detail::currentSent->Complete(result, ERROR_SUCCESS);
  return true;
}

uint32_t GetQueueStatusBits() { return CurrentQueue().StatusBits(); }

uint32_t MsgWaitForMultipleObjectsEx(std::span<sync::Waitable* const> objects, uint32_t timeoutMs, uint32_t wakeMask,
                                     uint32_t flags) {
  // One slot is needed for the queue itself, so the caller may pass at most MAXIMUM_WAIT_OBJECTS -
  // 1 objects.
  if (objects.size() >= sync::MAXIMUM_WAIT_OBJECTS || (flags & MWMO_WAITALL)) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return sync::WAIT_FAILED;
  }
  detail::ThreadQueue& queue = CurrentQueue();
  sync::WaitItem items[sync::MAXIMUM_WAIT_OBJECTS];
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i] == nullptr) {
      plat::SetLastError(ERROR_INVALID_HANDLE);
      return sync::WAIT_FAILED;
    }
    items[i] = {objects[i], 0};
  }
  const uint64_t available = (flags & MWMO_INPUTAVAILABLE) ? 1 : 0;
  // The queue goes last, which is why input is reported as index objects.size(). The flag sits in
  // the high half, where IsSignalledLocked looks for it.
  items[objects.size()] = {&queue, (wakeMask & QS_ALLINPUT) | (available << 32)};
  const std::span<const sync::WaitItem> all(items, objects.size() + 1);

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    uint32_t slice = timeoutMs;
    if (timeoutMs != sync::INFINITE) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      slice = spent >= timeoutMs ? 0 : timeoutMs - static_cast<uint32_t>(spent);
    }
    // Timers become due without anyone signalling the queue: wake up for the earliest one.
    bool timerBound = false;
    if (wakeMask & QS_TIMER) {
      // The wait is cut short only if the timer comes before the caller's own timeout. With 500 ms
      // allowed and a timer due in 120, the first slice is 120; if it runs out, the loop goes
      // round with about 380 left and the queue now reports QS_TIMER.
      if (auto timer = queue.MsUntilTimer(); timer && (slice == sync::INFINITE || *timer < slice)) {
        slice = std::max<uint32_t>(*timer, 1);
        timerBound = true;
      }
    }
    const uint32_t r = sync::WaitAny(all, slice);
    // A timeout that belongs to a timer is not the caller's, so it leads to another turn instead
    // of WAIT_TIMEOUT.
    if (r != sync::WAIT_TIMEOUT || !timerBound) return r;
  }
}

// `waitAll` is passed on as MWMO_WAITALL, which the Ex call refuses, so true gives WAIT_FAILED
// with ERROR_INVALID_PARAMETER.
uint32_t MsgWaitForMultipleObjects(std::span<sync::Waitable* const> objects, bool waitAll, uint32_t timeoutMs,
                                   uint32_t wakeMask) {
  return MsgWaitForMultipleObjectsEx(objects, timeoutMs, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC callback) {
  if (window == nullptr) return CurrentQueue().SetTimer(nullptr, id, elapseMs, callback);
  if (!detail::IsLocalHandle(window)) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto queue = detail::QueueOfWindow(window);
  if (!queue) return 0;
  return queue->SetTimer(window, id, elapseMs, callback);
}

// A window-less timer can be killed only from the thread that set it, since the calling thread's
// queue is the one searched. A window's timer is looked for in its owner's queue, whichever thread
// calls.
bool KillTimer(HWND window, uintptr_t id) {
  std::shared_ptr<detail::ThreadQueue> queue;
  detail::ThreadQueue* target = nullptr;
  if (window == nullptr) {
    target = &CurrentQueue();
  } else if (detail::IsLocalHandle(window)) {
    queue = detail::QueueOfWindow(window);
    target = queue.get();
  }
  if (target == nullptr || !target->KillTimer(window, id)) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace plat::ui
