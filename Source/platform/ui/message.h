#pragma once
// Per-thread message queues, sent and posted messages, and timers.
//
// Each thread gets its queue the first time it needs one. Order of retrieval, as on the device:
// messages sent from other threads (handled inside GetMessage/PeekMessage, never returned), then posted
// messages in FIFO order, then WM_QUIT, then WM_TIMER for a due timer. A timer produces at most one
// WM_TIMER however late it is, and only when nothing posted is waiting.
//
// A cross-thread SendMessage blocks until the owning thread has handled the message; while it waits
// the sender handles messages sent to its own thread, so two threads (or processes) that send to each
// other do not deadlock. A window whose thread has ended fails sends and posts (0, ERROR_INVALID_WINDOW_
// HANDLE). Windows of another process are reached over the window link (platform/ipc/window_link.h):
// only WM_COPYDATA and value-carrying messages cross; the rest fail with ERROR_NOT_SUPPORTED.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/sync/waitable.h"
#include "platform/ui/types.h"

namespace plat::ui {

// HWND_BROADCAST sends to every top-level window (this process's first, then the other player
// processes'; a message that may not cross, see below, stays in this process); the result is 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A null window posts to the calling thread. HWND_BROADCAST posts to every top-level window in the
// same way.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// SendMessage that gives up after `timeoutMs`: false with ERROR_TIMEOUT (the message is still handled
// when the window's thread gets to it; its result is dropped). With HWND_BROADCAST every top-level
// window of this process gets the message at once and the call waits at most `timeoutMs` for all of
// them; each other player process is then given `timeoutMs` of its own. A hung window never holds the
// sender longer. The flags are accepted as the device has them; the timeout holds under every flag.
inline constexpr UINT SMTO_NORMAL = 0x0;
inline constexpr UINT SMTO_BLOCK = 0x1;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x2;
bool SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, uint32_t timeoutMs,
                        uintptr_t* result);
// Fails with ERROR_INVALID_THREAD_ID when the thread has no queue.
bool PostThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Modal loops (dialogs, message boxes, menus) hold a ModalLoop while they run on their thread. Closing the
// program ends them all at once: after EndModalLoops every loop of the thread, and any that starts before
// the outermost one has returned, ends as cancelled at its next turn.
class ModalLoop {
 public:
  ModalLoop();
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;
  bool Ending() const;
};
int ModalLoopDepth();
void EndModalLoops();

// `window`: null = any message of the thread; a window = that window's messages only.
// min/max: both 0 = every message. GetMessage returns false for WM_QUIT (the message is filled in).
bool GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// PeekMessage looks only at the calling thread's queue: for a window of another thread it finds
// nothing, even with PM_REMOVE, and leaves that window's messages where they are.
bool PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Removes the posted messages of `window` in the filter range from the queue of the window's own
// thread, whichever thread calls; safe while that thread reads its queue. Timers (SetTimer) are not
// posted messages and stay. How many went; 0 for a bad or remote handle.
size_t RemovePostedMessages(HWND window, UINT filterMin, UINT filterMax);
// WM_KEYDOWN of a key with a character posts WM_CHAR behind it (see TranslateKey in input.h).
bool TranslateMessage(const MSG* msg);
// Calls the window's procedure (or the timer's callback for a WM_TIMER that names one).
LRESULT DispatchMessage(const MSG* msg);

// True while the procedure runs for a message sent from another thread or process.
bool InSendMessage();
// The process that sent the message being handled (this process for a send from another of its
// threads), as the connection's credentials say, not as the message claims; 0 outside a sent message.
uint32_t InSendMessageProcess();
// Lets the sender of the message being handled go on with `result`; later returns are ignored.
bool ReplyMessage(LRESULT result);

// QS_* bits of what waits in the calling thread's queue.
uint32_t GetQueueStatusBits();

// Waits for any object or for input in the calling thread's queue. Returns WAIT_OBJECT_0 + n for
// object n, WAIT_OBJECT_0 + objects.size() for input, WAIT_TIMEOUT or WAIT_FAILED. Input counts when
// its QS_* kind is in `wakeMask` and it arrived since the thread last looked at its queue (Get/Peek),
// or, with MWMO_INPUTAVAILABLE, whenever it is in the queue. MWMO_WAITALL is not supported.
uint32_t MsgWaitForMultipleObjectsEx(std::span<sync::Waitable* const> objects, uint32_t timeoutMs, uint32_t wakeMask,
                                     uint32_t flags);
uint32_t MsgWaitForMultipleObjects(std::span<sync::Waitable* const> objects, bool waitAll, uint32_t timeoutMs,
                                   uint32_t wakeMask);

// With a window: the timer (window, id) is created or replaced and `id` returned (timers live in the
// queue of the window's thread). Without: a new id is chosen (or `id` replaced if it is one of this
// thread's window-less timers). The first WM_TIMER comes `elapseMs` after the call (0 reads as 1).
// Ticks come from plat::time::GetTickCount, so a fake clock drives them.
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC callback);
bool KillTimer(HWND window, uintptr_t id);

}  // namespace plat::ui
