#include "app/address_open.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "app/app_messages.h"
#include "core/http_reader.h"
#include "core/player_core.h"
#include "platform/debug/debug.h"
#include "platform/ui/message.h"
#include "playlist/playlist.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/http_reader_controls.h"
#include "pluginapi/records.h"

namespace orv {
namespace {

namespace ui = plat::ui;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxWaitingOpens = 64;
// The window looks at the reader's state this often while its server has not answered; the waiting
// itself is the reader's receive thread's.
constexpr uint32_t kCheckMs = 50;
constexpr uintptr_t kAddressWaitTimer = 0x4F41;

int32_t ControlWord(ReaderRecord* reader, uint32_t code) {
  uint32_t value = 0;
  if (reader->control) reader->control(reader, code, nullptr, 0, &value, sizeof value);
  return static_cast<int32_t>(value);
}

// One address waited for on the reader the decoder then plays from (the player's own HTTP reader), so
// that the play finds the server's answer there and never asks it again.
struct AddressWait {
  ui::HWND window = nullptr;
  std::u16string url;
  ReaderRecord* reader = nullptr;
  uint32_t startPaused = 0;
  Clock::time_point lastProgress, giveUpAt;
  Clock::duration quietLimit{};
  int32_t lastState = -1, lastAvailable = -1;
};

std::unique_ptr<AddressWait> g_wait;
std::deque<std::function<void(ui::HWND)>> g_waiting;
// The address waited for starts in line.
bool g_playingAnswered = false;

// Only the player's own HTTP reader tells how its server answers; any other scheme starts as it always did.
ReaderRecord* AddressReader(PlayerCore& core, const std::u16string& text) {
  if (text.empty() || text.front() == u'*' || text.find(u"://") == std::u16string::npos ||
      text.compare(0, 5, u"file:") == 0)
    return nullptr;
  ReaderRecord* reader = core.modules().ChooseReader(text.c_str());
  return reader && reader->open == HttpReaderRecord.open ? reader : nullptr;
}

// Closes the reader unless the play took it; the connection ends with it.
void EndWait() {
  if (!g_wait) return;
  ui::KillTimer(g_wait->window, kAddressWaitTimer);
  HttpReleaseHeld(g_wait->reader);
  g_wait.reset();
}

// The wait ends: the address plays when it is still the current entry (the decoder finds the server's
// answer, or its failure, in the reader), then the opens that waited run.
void FinishWait(ui::HWND window, HeldConnection held) {
  ui::KillTimer(window, kAddressWaitTimer);
  // A server that never got as far as the prebuffer fails as a request that failed.
  if (held == HeldConnection::Waiting) HttpGiveUpHeld(g_wait->reader);
  const std::u16string url = g_wait->url;
  const uint32_t startPaused = g_wait->startPaused;
  PlayerCore* core = PeekPlayerCore();
  // A connection someone else ended says nothing of the server: the play would only ask it again here.
  if (held != HeldConnection::Lost && core && core->GetEntryPath(core->GetCurrentIndex()) == url) {
    g_playingAnswered = true;
    core->Play(startPaused);
    g_playingAnswered = false;
  }
  EndWait();
  while (!g_wait && !g_waiting.empty()) {
    const std::function<void(ui::HWND)> open = std::move(g_waiting.front());
    g_waiting.pop_front();
    open(window);
  }
}

void CheckWait(ui::HWND window, ui::UINT, uintptr_t, uint32_t) {
  if (!g_wait) {
    ui::KillTimer(window, kAddressWaitTimer);
    return;
  }
  AddressWait& wait = *g_wait;
  if (const HeldConnection held = HttpHeldConnection(wait.reader); held != HeldConnection::Waiting) {
    FinishWait(window, held);
    return;
  }
  const auto now = Clock::now();
  const int32_t state = ControlWord(wait.reader, HTTPCTL_GET_STATE);
  const int32_t available = ControlWord(wait.reader, HTTPCTL_GET_AVAILABLE);
  if (state != wait.lastState || available > wait.lastAvailable) {
    wait.lastState = state;
    wait.lastAvailable = available;
    wait.lastProgress = now;
  }
  // Bounded even if the reader never tells anything: nothing new for the connect time-out, or longer in
  // all than its own request and first read may take.
  if (now - wait.lastProgress >= wait.quietLimit || now >= wait.giveUpAt) FinishWait(window, HeldConnection::Waiting);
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
  if (g_playingAnswered) return false;
  PlayerCore* core = PeekPlayerCore();
  ReaderRecord* reader = core ? AddressReader(*core, url) : nullptr;
  if (!reader) return false;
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
  auto wait = std::make_unique<AddressWait>();
  wait->window = window;
  wait->url = url;
  wait->reader = reader;
  wait->startPaused = startPaused;
  reader->openFlags = 0;
  if (HttpOpenHeld(reader, url.c_str()) < 0) return false;
  const auto ms = [&](uint32_t code) {
    const int32_t value = ControlWord(reader, code);
    return std::chrono::milliseconds(value > 0 ? value : 5000);
  };
  const auto connect = ms(HTTPCTL_GET_CONNECT_TIMEOUT), receive = ms(HTTPCTL_GET_RECEIVE_TIMEOUT);
  wait->lastProgress = Clock::now();
  wait->quietLimit = connect;
  wait->giveUpAt = wait->lastProgress + 2 * (connect + receive) + std::chrono::seconds(1);
  g_wait = std::move(wait);
  ui::SetTimer(window, kAddressWaitTimer, kCheckMs, &CheckWait);
  return true;
}

void CancelAddressWait() {
  EndWait();
  g_waiting.clear();
}

}  // namespace orv
