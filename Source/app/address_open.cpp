#include "app/address_open.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "app/app_messages.h"
#include "core/http_reader.h"
#include "core/player_core.h"
#include "core/remote_fetch.h"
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
constexpr uintptr_t kPlaylistFetchTimer = 0x4F42;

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

// A remote playlist that a start turned out to be, fetched on a thread of its own; the start goes on
// once it is in. The fetch bounds itself (its quiet and total limits).
struct PlaylistWait {
  ui::HWND window = nullptr;
  std::u16string url;
  int32_t index = -1;
  uint32_t startPaused = 0;
  bool windowsMedia = false;
  std::unique_ptr<BackgroundFetch> fetch;
};

std::unique_ptr<AddressWait> g_wait;
std::unique_ptr<PlaylistWait> g_fetch;
std::deque<std::function<void(ui::HWND)>> g_waiting;

bool Waiting() { return g_wait || g_fetch; }

// The opens that waited run in order until one of them starts another wait.
void RunWaitingOpens(ui::HWND window) {
  while (!Waiting() && !g_waiting.empty()) {
    const std::function<void(ui::HWND)> open = std::move(g_waiting.front());
    g_waiting.pop_front();
    open(window);
  }
}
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
  if (g_wait->reader) HttpReleaseHeld(g_wait->reader);
  g_wait.reset();
}

void CheckFetch(ui::HWND window, ui::UINT, uintptr_t, uint32_t);

void StartPlaylistWait(ui::HWND window, std::unique_ptr<BackgroundFetch> fetch, const std::u16string& url,
                       int32_t index, uint32_t startPaused, bool windowsMedia) {
  auto wait = std::make_unique<PlaylistWait>();
  wait->window = window;
  wait->url = url;
  wait->index = index;
  wait->startPaused = startPaused;
  wait->windowsMedia = windowsMedia;
  wait->fetch = std::move(fetch);
  g_fetch = std::move(wait);
  ui::SetTimer(window, kPlaylistFetchTimer, kCheckMs, &CheckFetch);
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
    // A playlist by its server's word is read from this very answer, off this thread.
    if (held == HeldConnection::Ready && HttpHeldAnswerIsDocument(g_wait->reader) && core->ExpandInsteadOfPlay(url)) {
      if (auto fetch = BackgroundFetch::Adopt(*core, g_wait->reader, url)) {
        g_wait->reader = nullptr;  // the fetch releases it
        StartPlaylistWait(window, std::move(fetch), url, core->GetCurrentIndex(), startPaused, false);
        EndWait();
        return;
      }
    }
    g_playingAnswered = true;
    core->Play(startPaused);
    g_playingAnswered = false;
  }
  EndWait();
  RunWaitingOpens(window);
}

// The document is in (or the fetch failed): the core puts it in place of the entry and goes on with the
// start, which may wait again for the address the playlist named.
void CheckFetch(ui::HWND window, ui::UINT, uintptr_t, uint32_t) {
  if (g_fetch && !g_fetch->fetch->Done()) return;
  ui::KillTimer(window, kPlaylistFetchTimer);
  if (!g_fetch) return;
  const std::unique_ptr<PlaylistWait> done = std::move(g_fetch);
  const std::u16string file = done->fetch->Finish();
  if (PlayerCore* core = PeekPlayerCore())
    core->ExpandFetched(done->url, done->index, file, done->startPaused, done->windowsMedia);
  RunWaitingOpens(window);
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
  if (!Waiting()) return false;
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
  return Waiting();
}

bool StartAddressElsewhere(ui::HWND window, const std::u16string& url, uint32_t startPaused) {
  if (g_playingAnswered) return false;
  PlayerCore* core = PeekPlayerCore();
  ReaderRecord* reader = core ? AddressReader(*core, url) : nullptr;
  if (!reader) return false;
  if (g_fetch) {
    QueueBehindAddress([startPaused](ui::HWND) {
      if (PlayerCore* core = PeekPlayerCore()) core->Play(startPaused);
    });
    return true;
  }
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

bool FetchPlaylistElsewhere(ui::HWND window, const std::u16string& url, int32_t index, uint32_t startPaused,
                            bool windowsMedia) {
  PlayerCore* core = PeekPlayerCore();
  if (!core) return false;
  if (g_fetch) {
    // A later start than the one fetching: it starts again behind it, and the earlier one only expands.
    QueueBehindAddress([startPaused](ui::HWND) {
      if (PlayerCore* core = PeekPlayerCore()) core->Play(startPaused);
    });
    return true;
  }
  // The lines after the address are for the document readers, never request lines for the server.
  std::unique_ptr<BackgroundFetch> fetch = BackgroundFetch::Start(*core, url.substr(0, url.find(u"\r\n")));
  if (!fetch) return false;
  StartPlaylistWait(window, std::move(fetch), url, index, startPaused, windowsMedia);
  return true;
}

void CancelAddressWait() {
  EndWait();
  if (g_fetch) ui::KillTimer(g_fetch->window, kPlaylistFetchTimer);
  g_fetch.reset();
  g_waiting.clear();
}

}  // namespace orv
