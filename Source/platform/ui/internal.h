#pragma once
// Shared between the window table, the queues and the window link. Not for use outside the platform.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync/thread_id.h"
#include "platform/sync/waitable.h"
#include "platform/text/case.h"
#include "platform/ui/paint.h"
#include "platform/ui/types.h"

namespace plat::ui::detail {

// ---- Handles -----------------------------------------------------------------------------------------

uint32_t CurrentProcessId();
inline uint32_t HandleProcess(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window) >> 32); }
inline bool IsLocalHandle(HWND window) { return HandleProcess(window) == CurrentProcessId(); }
// Drops the flag bit callers may set.
inline HWND CleanHandle(HWND window) {
  return reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) & ~uintptr_t{1});
}

// Class names and titles compare without regard to case.
using plat::text::EqualsNoCase;

// ---- Sent messages -----------------------------------------------------------------------------------

// One message sent to a window from another thread or process. `complete` is called exactly once, on
// the receiving thread (or on that thread as it ends), with the result and 0 or an error number.
struct SentItem {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // For WM_COPYDATA from another process: the receiver's own copy; lParam points at `copy`.
  std::vector<uint8_t> bytes;
  COPYDATASTRUCT copy;
  std::function<void(LRESULT result, uint32_t error)> complete;
  bool completed = false;
  // The sending process as the kernel vouches for it; 0 for a send from this process.
  uint32_t senderProcess = 0;

  void Complete(LRESULT result, uint32_t error) {
    if (completed) return;
    completed = true;
    if (complete) complete(result, error);
  }
};

// ---- Queues ------------------------------------------------------------------------------------------

struct Timer {
  HWND window = nullptr;
  uintptr_t id = 0;
  uint32_t interval = 1;
  uint32_t due = 0;
  TIMERPROC callback = nullptr;
};

// A thread's queue. Waitable with arg = wake mask | (uint64_t{inputAvailable} << 32).
class ThreadQueue : public sync::Waitable {
 public:
  explicit ThreadQueue(sync::ThreadId thread) : thread_(thread) {}
  ~ThreadQueue() override;

  sync::ThreadId Thread() const { return thread_; }

  bool PushSent(std::shared_ptr<SentItem> item);  // false once the thread has ended
  std::shared_ptr<SentItem> PopSent();
  bool Post(const MSG& msg);
  void Quit(int exitCode);

  // Posted message, WM_QUIT or a due timer, in that order. Clears the "new input" bits.
  // `timers` false stops before the timers, so WM_PAINT can be looked for in between.
  bool Take(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool timers = true);
  uint32_t StatusBits();
  // Milliseconds until the earliest timer is due (0 if one is due), none without timers.
  std::optional<uint32_t> MsUntilTimer();
  // A window of this thread became invalid: wakes the thread for WM_PAINT.
  void MarkPaint();
  // No window of the thread needs painting any more.
  void ClearPaint();
  // Input for this thread waits outside the queue: wakes it as new input of kind `bits`.
  void MarkInput(uint32_t bits);
  bool HasPosted(HWND window, UINT filterMin, UINT filterMax);
  // The first matching posted message, copied and left in place.
  bool FindPosted(HWND window, UINT filterMin, UINT filterMax, MSG* out);
  // Erases the matching posted messages; how many went.
  size_t RemovePosted(HWND window, UINT filterMin, UINT filterMax);

  uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC callback);
  bool KillTimer(HWND window, uintptr_t id);
  void KillWindowTimers(HWND window);

  // Readable while a sent message waits, so a thread blocked on a socket can also watch its queue.
  int WakeFd();

  // The thread is ending: refuse new messages, fail the sends that wait.
  void Shutdown();

 protected:
  bool IsSignalledLocked(uint64_t arg) const override;

 private:
  uint32_t CurrentBitsLocked() const;
  void NotifyLocked(uint32_t bits);

  const sync::ThreadId thread_;
  std::deque<std::shared_ptr<SentItem>> sent_;
  std::deque<MSG> posted_;
  bool quit_ = false;
  bool paint_ = false;
  int quitCode_ = 0;
  uint32_t newBits_ = 0;
  std::vector<Timer> timers_;
  uintptr_t nextTimerId_ = 0x7FFF0000;
  bool dead_ = false;
  int wakeFd_ = -1;
};

// The calling thread's queue, created on first use.
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> CurrentQueueShared();
std::shared_ptr<ThreadQueue> QueueOfThread(sync::ThreadId thread);

// Handles every message sent to the calling thread that waits now.
void ProcessSentMessages();

// Queue of the thread owning a local window; null (last error set) for a bad handle or ended thread.
std::shared_ptr<ThreadQueue> QueueOfWindow(HWND window);
// Current procedure of a local window (null for a bad handle).
WNDPROC ProcedureOf(HWND window, sync::ThreadId* owner);
// Called as a thread's queue ends: that thread's windows disappear without messages.
void ForgetThreadWindows(sync::ThreadId thread);
// The first window of the thread (parents before children) that is shown and has an invalid part.
HWND PaintWindowOf(sync::ThreadId thread, HWND filter);

// ---- Input and the screen ----------------------------------------------------------------------------

// Turns the input events waiting for the calling thread into messages (the hook and hot keys first).
void ProcessRawInput();
bool RawInputWaiting(sync::ThreadId thread);
// Whether the screen point lies on the OK button in the window's caption (WS_EX_CAPTIONOKBTN).
bool OnCaptionOkButton(HWND window, POINT screen);
// Which of the window's own scroll bars (0 horizontal, 1 vertical) lies under the screen point; -1 none.
int ScrollBarAt(HWND window, POINT screen);
ScrollBarHooks ScrollBarHooksNow();
// A top-level window was shown: it becomes the active window.
void ActivateShown(HWND window);
// The windows are going: they stop being active, focused, captured, hot-key or caret windows.
void ForgetInputWindows(const std::vector<HWND>& windows);
// Something was drawn on the screen surface: the presenter shows it.
void ScreenChanged();
// Another process brought a window of ours forward: the SDL window comes to the front of the desktop.
void RaisePresenter();
// The wait-cursor count went from 0 or to 0: the SDL window shows the system's wait cursor or the arrow.
void WaitCursorChanged();
// Runs `call` on the SDL presenter's thread and waits for it; false (nothing run) without that presenter.
bool RunOnPresenter(const std::function<void()>& call);

// ---- Services for the window link --------------------------------------------------------------------

// Every top-level window of this process, top of the z-order first (hidden ones too).
std::vector<HWND> TopLevelWindows();
std::vector<HWND> FindLocalTopLevel(const std::u16string& className, const std::u16string* title);
void RecordForeground(HWND window);

}  // namespace plat::ui::detail
