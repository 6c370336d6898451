#include "app/address_open.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "app/app_messages.h"
#include "core/player_core.h"
#include "platform/debug/debug.h"
#include "platform/sync/event.h"
#include "platform/sync/waitable.h"
#include "platform/ui/message.h"
#include "playlist/playlist.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/http_reader_controls.h"
#include "pluginapi/records.h"

namespace orv {
namespace {

namespace ui = plat::ui;

constexpr size_t kMaxWaitingOpens = 64;

int32_t ControlWord(ReaderRecord* reader, uint32_t code) {
  uint32_t value = 0;
  if (reader->control) reader->control(reader, code, nullptr, 0, &value, sizeof value);
  return static_cast<int32_t>(value);
}

// One address waited for: a reader copy of its own, and a thread that waits for its first answer.
struct AddressWait {
  std::u16string url;
  ReaderRecord* reader = nullptr;
  plat::sync::Event stateEvent{false, false}, dataEvent{false, false}, cancel{true, false};
  std::atomic<bool> answered{false};
  uint32_t startPaused = 0;
  std::thread waiter;
};

std::unique_ptr<AddressWait> g_wait;
std::deque<std::function<void(ui::HWND)>> g_waiting;
// The answered address starts in line.
bool g_playingAnswered = false;

bool IsAddress(const std::u16string& text) {
  return !text.empty() && text.front() != u'*' && text.find(u"://") != std::u16string::npos &&
         text.compare(0, 5, u"file:") != 0;
}

// The thread: until the server sends data, ends or fails (the reader's own connect and receive time-outs
// bound a silent one), or the window closes.
void Wait(AddressWait* wait, ui::HWND window) {
  plat::sync::Waitable* const events[] = {&wait->stateEvent, &wait->dataEvent, &wait->cancel};
  for (;;) {
    const uint32_t woke = plat::sync::WaitForMultipleObjects(events, plat::sync::INFINITE);
    if (woke == plat::sync::WAIT_OBJECT_0 + 2) return;
    if (woke != plat::sync::WAIT_OBJECT_0 && woke != plat::sync::WAIT_OBJECT_0 + 1) break;
    const int32_t state = ControlWord(wait->reader, HTTPCTL_GET_STATE);
    if (state == HTTP_STATE_CONNECTING) continue;
    if (state == HTTP_STATE_STREAMING && ControlWord(wait->reader, HTTPCTL_GET_AVAILABLE) == 0) continue;
    wait->answered = state == HTTP_STATE_STREAMING || state == HTTP_STATE_ENDED;
    break;
  }
  ui::PostMessage(window, WMU_OPEN, kOpenAddressAnswered, 0);
}

// Joins the thread and lets the reader go; the connection ends with it.
void EndWait() {
  if (!g_wait) return;
  g_wait->cancel.Set();
  if (g_wait->waiter.joinable()) g_wait->waiter.join();
  if (g_wait->reader) {
    if (g_wait->reader->close) g_wait->reader->close(g_wait->reader);
    if (PlayerCore* core = PeekPlayerCore())
      core->SendHostMessage(HOSTMSG_FREE_READER, g_wait->reader, kHostMsgReaderCopySize, nullptr, 0);
  }
  g_wait.reset();
}

}  // namespace

bool QueueBehindAddress(std::function<void(ui::HWND)> open) {
  if (!g_wait) return false;
  // Other processes may send opens without end while a server stalls.
  if (g_waiting.size() >= kMaxWaitingOpens) {
    plat::debug::OutputDebugString(u"Open dropped, too many wait for an address\n");
    return true;
  }
  g_waiting.push_back(std::move(open));
  return true;
}

bool OpenReplacing(ui::HWND window, const std::u16string& text, bool play) {
  if (QueueBehindAddress([text, play](ui::HWND w) { OpenReplacing(w, text, play); })) return false;
  PlayerCore* core = PeekPlayerCore();
  if (!core) return false;
  core->OpenReplacingPlaylist(text, false);
  // The core plays nothing for the local content or for an open that added nothing.
  if (!play || IsLocalContentSource(text) || core->GetEntryCount() == 0) return false;
  return PlayCurrentEntry(window);
}

bool PlayCurrentEntry(ui::HWND) {
  PlayerCore* core = PeekPlayerCore();
  if (!core) return false;
  core->Play(0);
  return g_wait != nullptr;
}

bool StartAddressElsewhere(ui::HWND window, const std::u16string& url, uint32_t startPaused) {
  if (g_playingAnswered || !IsAddress(url)) return false;
  if (g_wait) {
    // The running wait plays its own address; another one waits behind it as an open would.
    if (g_wait->url == url)
      g_wait->startPaused = startPaused;
    else
      QueueBehindAddress([startPaused](ui::HWND) {
        if (PlayerCore* core = PeekPlayerCore()) core->Play(startPaused);
      });
    return true;
  }
  PlayerCore* core = PeekPlayerCore();
  if (!core) return false;
  auto wait = std::make_unique<AddressWait>();
  wait->url = url;
  wait->startPaused = startPaused;
  core->SendHostMessage(HOSTMSG_CREATE_READER, const_cast<char16_t*>(url.c_str()),
                        static_cast<uint32_t>((url.size() + 1) * sizeof(char16_t)), &wait->reader,
                        sizeof wait->reader);
  // Not an address any reader takes: the decoder tells at once.
  if (!wait->reader) return false;
  plat::sync::Event* stateHandle = &wait->stateEvent;
  plat::sync::Event* dataHandle = &wait->dataEvent;
  if (wait->reader->control) {
    wait->reader->control(wait->reader, HTTPCTL_SET_STATE_EVENT, &stateHandle, sizeof stateHandle, nullptr, 0);
    wait->reader->control(wait->reader, HTTPCTL_SET_DATA_EVENT, &dataHandle, sizeof dataHandle, nullptr, 0);
  }
  g_wait = std::move(wait);
  if (!g_wait->reader->open || g_wait->reader->open(g_wait->reader, url.c_str()) < 0) {
    EndWait();
    return false;
  }
  g_wait->waiter = std::thread(Wait, g_wait.get(), window);
  return true;
}

void OnAddressAnswered(ui::HWND window) {
  if (!g_wait) return;
  const bool answered = g_wait->answered;
  const std::u16string url = g_wait->url;
  const uint32_t startPaused = g_wait->startPaused;
  EndWait();
  PlayerCore* core = PeekPlayerCore();
  if (answered && core && core->GetEntryPath(core->GetCurrentIndex()) == url) {
    g_playingAnswered = true;
    core->Play(startPaused);
    g_playingAnswered = false;
  }
  while (!g_wait && !g_waiting.empty()) {
    const std::function<void(ui::HWND)> open = std::move(g_waiting.front());
    g_waiting.pop_front();
    open(window);
  }
}

void CancelAddressWait() {
  EndWait();
  g_waiting.clear();
}

}  // namespace orv
