#include "platform/ipc/window_link.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/folders/runtime_folder.h"
#include "platform/ipc/shared_object.h"
#include "platform/ui/internal.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace plat::ipc {

using namespace plat::ui;

namespace {

constexpr uint32_t kMagic = 0x4B4E4C57;  // "WLNK"
constexpr uint32_t kIoTimeoutMs = 5000;
// A request must arrive whole within this time; a slow or stopped client never holds another, and at
// most this many connections wait for the rest of their request (a new one drops the oldest). The bound
// is far above the clients that really come at once: a live client that connected and has not yet been
// given the time to write must never be the one dropped.
constexpr auto kRequestDeadline = std::chrono::seconds(5);
constexpr size_t kMaxPendingRequests = 256;

enum Kind : uint32_t { kFind = 1, kSend, kPost, kGetLong, kIsWindow, kThread, kForeground, kBroadcast };

struct Request {
  uint32_t magic = kMagic;
  uint32_t kind = 0;
  uint64_t window = 0;
  uint32_t message = 0;
  int32_t index = 0;  // window-long index; for kFind the class name length in characters
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint64_t dwData = 0;
  uint32_t dataLen = 0;
  uint32_t flags = 0;  // kFind: 1 = a title follows the class name; kBroadcast: 1 = send
};

struct Reply {
  uint32_t magic = kMagic;
  uint32_t error = 0;
  int64_t result = 0;
};

// ---- Socket helpers ----------------------------------------------------------------------------------

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The time left of a call, never more than one blocking step may take.
class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs)
      : infinite_(timeoutMs == sync::INFINITE),
        at_(std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite_ ? 0 : timeoutMs)) {}
  bool infinite() const { return infinite_; }
  // Milliseconds left, at most `cap`; 0 once the time is up.
  uint32_t Left(uint32_t cap) const {
    if (infinite_) return cap;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(left, cap));
  }

 private:
  bool infinite_;
  std::chrono::steady_clock::time_point at_;
};

// Bounds each blocking connect, send and receive on fd; `ms` must not be 0, which means no limit.
void SetTimeouts(int fd, uint32_t ms) {
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

uint32_t PeerProcess(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? static_cast<uint32_t>(cred.pid) : 0;
}

std::string SocketPath(const std::string& folder, uint32_t pid) {
  return folder + "/" + detail::DataFolderScope() + "-" + std::to_string(pid) + ".sock";
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// ---- Listener ----------------------------------------------------------------------------------------

// Closes the connection when the last holder (the listener or a pending send) lets go.
struct Connection {
  int fd;
  explicit Connection(int f) : fd(f) {}
  ~Connection() { ::close(fd); }
  // Often on the window's thread: never waits. The one reply always fits the socket's empty buffer.
  void Answer(int64_t result, uint32_t error) {
    Reply reply;
    reply.result = result;
    reply.error = error;
    [[maybe_unused]] auto n = ::send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
};

// A connection whose request is still coming in.
struct Incoming {
  std::shared_ptr<Connection> connection;
  std::chrono::steady_clock::time_point deadline;
  Request request;
  size_t headerBytes = 0;
  std::vector<uint8_t> data;

  // Takes what the socket holds: false when the request can never complete (closed, malformed or too big).
  bool Read() {
    for (;;) {
      uint8_t chunk[64 * 1024];
      uint8_t* into = chunk;
      size_t want = sizeof chunk;
      if (headerBytes < sizeof request) {
        into = reinterpret_cast<uint8_t*>(&request) + headerBytes;
        want = sizeof request - headerBytes;
      } else {
        want = std::min<size_t>(want, request.dataLen - data.size());
      }
      const ssize_t n = ::recv(connection->fd, into, want, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;
      if (headerBytes < sizeof request) {
        headerBytes += static_cast<size_t>(n);
        if (headerBytes == sizeof request &&
            (request.magic != kMagic || request.dataLen > kMaxLinkFrame - sizeof request))
          return false;
      } else {
        data.insert(data.end(), chunk, chunk + n);  // grows only with what really came
      }
      if (Complete()) return true;
    }
  }
  bool Complete() const { return headerBytes == sizeof request && data.size() == request.dataLen; }
};

class Link {
 public:
  ~Link() { Stop(); }

  bool Start() {
    std::lock_guard lock(mutex_);
    if (running_) return true;
    const std::string folder = WindowLinkFolder();
    if (folder.empty()) return false;
    const uint32_t pid = ui::detail::CurrentProcessId();
    path_ = SocketPath(folder, pid);
    const std::string temp = folder + "/." + std::to_string(pid) + ".tmp";
    sockaddr_un addr;
    if (!FillAddress(temp, &addr)) return false;
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return false;
    ::unlink(temp.c_str());
    // Listening before the name appears: a peer that finds the name can always connect, so a refused
    // connection means a dead process.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, SOMAXCONN) != 0 ||
        ::rename(temp.c_str(), path_.c_str()) != 0) {
      ::unlink(temp.c_str());
      ::close(listenFd_);
      listenFd_ = -1;
      return false;
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
    running_ = true;
    return true;
  }

  void Stop() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::unlink(path_.c_str());
    ::close(listenFd_);
    ::close(stopFd_);
    listenFd_ = stopFd_ = -1;
    running_ = false;
  }

 private:
  // Every connection is read as its bytes come, so one that sends slowly or not at all holds no other.
  void Run() {
    std::vector<Incoming> incoming;
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign({{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}});
      auto next = std::chrono::steady_clock::time_point::max();
      for (const Incoming& in : incoming) {
        fds.push_back({in.connection->fd, POLLIN, 0});
        next = std::min(next, in.deadline);
      }
      int wait = -1;
      if (!incoming.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
      }
      if (::poll(fds.data(), fds.size(), wait) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const auto now = std::chrono::steady_clock::now();
      std::vector<Incoming> still;
      for (size_t i = 0; i < incoming.size(); ++i) {
        Incoming& in = incoming[i];
        if (fds[i + 2].revents != 0) {
          if (!in.Read()) continue;
          if (in.Complete()) {
            Handle(in.connection, in.request, std::move(in.data));
            continue;
          }
        }
        if (now < in.deadline) still.push_back(std::move(in));
      }
      incoming = std::move(still);
      if ((fds[0].revents & POLLIN) == 0) continue;
      // Every connection waiting now, so that a burst never waits out its connect bound in the backlog.
      for (size_t taken = 0; taken < kMaxPendingRequests; ++taken) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        auto connection = std::make_shared<Connection>(fd);
        if (!SameUser(fd)) continue;
        if (incoming.size() >= kMaxPendingRequests) incoming.erase(incoming.begin());
        incoming.push_back(Incoming{connection, now + kRequestDeadline, {}, 0, {}});
      }
    }
  }

  static void Handle(const std::shared_ptr<Connection>& c, const Request& req, std::vector<uint8_t> data) {
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(req.window));
    if (req.kind == kBroadcast) {
      Broadcast(c, req);
      return;
    }
    if (req.kind != kFind && (window == nullptr || !ui::detail::IsLocalHandle(window))) {
      c->Answer(0, ERROR_INVALID_WINDOW_HANDLE);
      return;
    }
    plat::SetLastError(ERROR_SUCCESS);
    switch (req.kind) {
      case kFind: {
        const size_t chars = data.size() / 2;
        if (req.index < 0 || static_cast<size_t>(req.index) > chars) return;
        std::u16string all(chars, u'\0');
        std::memcpy(all.data(), data.data(), chars * 2);
        const std::u16string cls = all.substr(0, static_cast<size_t>(req.index));
        const std::u16string title = all.substr(static_cast<size_t>(req.index));
        auto found = ui::detail::FindLocalTopLevel(cls, (req.flags & 1) ? &title : nullptr);
        c->Answer(found.empty() ? 0 : static_cast<int64_t>(reinterpret_cast<uintptr_t>(found[0])), 0);
        return;
      }
      case kIsWindow: c->Answer(IsWindow(window) ? 1 : 0, 0); return;
      case kGetLong: {
        if (req.index == GWL_WNDPROC) {
          c->Answer(0, ERROR_NOT_SUPPORTED);
          return;
        }
        const LONG_PTR value = GetWindowLong(window, req.index);
        c->Answer(value, value == 0 ? plat::GetLastError() : 0);
        return;
      }
      case kThread: c->Answer(GetWindowThreadProcessId(window, nullptr), 0); return;
      case kForeground: {
        const bool ok = IsWindow(window);
        if (ok) {
          ui::detail::RecordForeground(window);
          ui::detail::RaisePresenter();
        }
        c->Answer(ok ? 1 : 0, ok ? 0 : ERROR_INVALID_WINDOW_HANDLE);
        return;
      }
      case kPost: {
        if (!CrossesProcesses(req.message, req.wParam, req.lParam, false)) {
          c->Answer(0, ERROR_NOT_SUPPORTED);
          return;
        }
        const bool ok = PostMessage(window, req.message, req.wParam, req.lParam);
        c->Answer(ok ? 1 : 0, ok ? 0 : plat::GetLastError());
        return;
      }
      case kSend: {
        if (!CrossesProcesses(req.message, req.wParam, req.lParam, true)) {
          c->Answer(0, ERROR_NOT_SUPPORTED);
          return;
        }
        auto item = std::make_shared<ui::detail::SentItem>();
        item->window = window;
        item->message = req.message;
        item->wParam = req.wParam;
        item->lParam = req.lParam;
        item->senderProcess = PeerProcess(c->fd);
        if (req.message == WM_COPYDATA) {
          item->bytes = std::move(data);
          item->copy.dwData = req.dwData;
          item->copy.cbData = static_cast<uint32_t>(item->bytes.size());
          item->copy.lpData = item->bytes.empty() ? nullptr : item->bytes.data();
          item->lParam = reinterpret_cast<LPARAM>(&item->copy);
        }
        item->complete = [c](LRESULT result, uint32_t error) { c->Answer(result, error); };
        auto queue = ui::detail::QueueOfWindow(window);
        if (!queue || !queue->PushSent(item)) item->Complete(0, ERROR_INVALID_WINDOW_HANDLE);
        return;
      }
      default: return;
    }
  }

  // Every top-level window here gets the message; a send is answered when all have handled it.
  static void Broadcast(const std::shared_ptr<Connection>& c, const Request& req) {
    const bool isSend = (req.flags & 1) != 0;
    if (!CrossesProcesses(req.message, req.wParam, req.lParam, isSend)) {
      c->Answer(0, ERROR_NOT_SUPPORTED);
      return;
    }
    const std::vector<HWND> windows = ui::detail::TopLevelWindows();
    if (!isSend) {
      for (HWND window : windows) PostMessage(window, req.message, req.wParam, req.lParam);
      c->Answer(1, 0);
      return;
    }
    struct Countdown {
      std::mutex mutex;
      size_t left;
    };
    auto countdown = std::make_shared<Countdown>();
    countdown->left = windows.size() + 1;  // one for this loop, so nobody answers before it ends
    auto arrive = [c, countdown] {
      std::lock_guard lock(countdown->mutex);
      if (--countdown->left == 0) c->Answer(1, 0);
    };
    for (HWND window : windows) {
      auto item = std::make_shared<ui::detail::SentItem>();
      item->window = window;
      item->message = req.message;
      item->wParam = req.wParam;
      item->lParam = req.lParam;
      item->complete = [arrive](LRESULT, uint32_t) { arrive(); };
      auto queue = ui::detail::QueueOfWindow(window);
      if (!queue || !queue->PushSent(item)) item->Complete(0, ERROR_INVALID_WINDOW_HANDLE);
    }
    arrive();
  }

  std::mutex mutex_;
  bool running_ = false;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::string path_;
  std::thread thread_;
};

Link& TheLink() {
  static Link link;
  return link;
}

// ---- Client ------------------------------------------------------------------------------------------

enum class Connect { kOk, kGone, kFailed };

int ConnectTo(uint32_t pid, Connect* status, const Deadline& deadline) {
  *status = Connect::kFailed;
  const std::string folder = WindowLinkFolder();
  if (folder.empty()) return -1;
  const std::string path = SocketPath(folder, pid);
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    ::unlink(path.c_str());
    *status = Connect::kGone;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A listener that takes no connections (its process stopped) fills its backlog: the connect waits too.
  // A call whose time is up still gets its request out when that takes no waiting.
  SetTimeouts(fd, std::max<uint32_t>(deadline.Left(kIoTimeoutMs), 1));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == ECONNREFUSED) ::unlink(path.c_str());  // nobody listens: its process is gone
    if (err == ECONNREFUSED || err == ENOENT) *status = Connect::kGone;
    return -1;
  }
  if (!SameUser(fd)) {
    ::close(fd);
    return -1;
  }
  *status = Connect::kOk;
  return fd;
}

// One request and its answer, all within `timeoutMs` (connecting, sending, waiting and reading); with
// INFINITE each step of a look-up may take kIoTimeoutMs and a send's answer as long as the peer's
// procedure does. With `handleSends`, messages sent to this thread are handled while the answer is
// outstanding (the peer may send back to us before it answers).
bool Call(uint32_t pid, const Request& req, const void* data, Reply* reply, bool handleSends,
          uint32_t timeoutMs = sync::INFINITE) {
  const Deadline deadline(timeoutMs);
  Connect status;
  const int fd = ConnectTo(pid, &status, deadline);
  if (fd < 0) {
    plat::SetLastError(deadline.Left(1) == 0 ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  bool ok = WriteAll(fd, &req, sizeof req) && (req.dataLen == 0 || WriteAll(fd, data, req.dataLen));
  bool timedOut = false;
  if (ok) {
    ui::detail::ThreadQueue* queue = handleSends ? &ui::detail::CurrentQueue() : nullptr;
    const int wake = queue ? queue->WakeFd() : -1;
    for (;;) {
      if (queue) {
        uint64_t drained;
        while (wake >= 0 && ::read(wake, &drained, sizeof drained) > 0) {
        }
        ui::detail::ProcessSentMessages();
      }
      int wait = -1;
      if (!handleSends || !deadline.infinite()) {
        wait = static_cast<int>(deadline.Left(kIoTimeoutMs));
        if (wait == 0) {
          ok = false;
          timedOut = true;
          break;
        }
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      const int n = ::poll(fds, wake >= 0 ? 2 : 1, wait);
      if (n < 0 && errno != EINTR) {
        ok = false;
        break;
      }
      if (n > 0 && fds[0].revents != 0) break;
      if (n == 0 && !handleSends) {
        ok = false;
        timedOut = !deadline.infinite();
        break;
      }
    }
  }
  // The answer is there to read: reading it takes no real wait, yet stays bounded.
  if (ok) SetTimeouts(fd, std::max<uint32_t>(deadline.Left(kIoTimeoutMs), 1));
  ok = ok && ReadAll(fd, reply, sizeof *reply) && reply->magic == kMagic;
  ::close(fd);
  if (!ok) {
    plat::SetLastError(timedOut ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (reply->error != 0) plat::SetLastError(reply->error);
  return true;
}

Request For(Kind kind, HWND window) {
  Request req;
  req.kind = kind;
  req.window = reinterpret_cast<uintptr_t>(window);
  return req;
}

}  // namespace

std::string WindowLinkFolder() { return folders::PrivateRuntimeFolder("orvanto-ui"); }

std::string WindowSocketPath(uint32_t pid) {
  const std::string folder = WindowLinkFolder();
  return folder.empty() ? std::string() : SocketPath(folder, pid);
}

bool StartWindowLink() { return TheLink().Start(); }
void StopWindowLink() { TheLink().Stop(); }

bool CrossesProcesses(UINT message, WPARAM wParam, LPARAM lParam, bool isSend) {
  if (message >= kFirstRegisteredMessage && message <= kLastRegisteredMessage) {
    // The receiver cannot tell a value from a pointer of ours; only what cannot be a pointer crosses.
    return !isSend && wParam < 0x10000 && lParam >= 0 && lParam < 0x10000;
  }
  switch (message) {
    case WM_NULL:
    case WM_CLOSE: return true;
    case WM_SETTINGCHANGE: return lParam == 0;  // else it points at a section name
    case WM_COPYDATA: return isSend;            // the bytes are only guaranteed while the sender waits
    case kRemoteControlMessage: return lParam >= 0 && lParam < 0x10000;  // above: a buffer pointer
    default: return false;
  }
}

LRESULT RemoteSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  RemoteSendMessageTimeout(window, message, wParam, lParam, sync::INFINITE, &result);
  return result;
}

bool RemoteSendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t timeoutMs,
                              LRESULT* result) {
  *result = 0;
  if (!CrossesProcesses(message, wParam, lParam, true)) {
    plat::SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  Request req = For(kSend, window);
  req.message = message;
  req.wParam = wParam;
  req.lParam = lParam;
  const void* data = nullptr;
  if (message == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds == nullptr || (cds->cbData > 0 && cds->lpData == nullptr) || cds->cbData > kMaxLinkFrame - sizeof req) {
      plat::SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    req.lParam = 0;
    req.dwData = cds->dwData;
    req.dataLen = cds->cbData;
    data = cds->lpData;
  }
  Reply reply;
  if (!Call(ui::detail::HandleProcess(window), req, data, &reply, true, timeoutMs)) return false;
  *result = static_cast<LRESULT>(reply.result);
  return reply.error == 0;
}

bool RemotePostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!CrossesProcesses(message, wParam, lParam, false)) {
    plat::SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  Request req = For(kPost, window);
  req.message = message;
  req.wParam = wParam;
  req.lParam = lParam;
  Reply reply;
  return Call(ui::detail::HandleProcess(window), req, nullptr, &reply, false) && reply.result != 0;
}

namespace {

// The other processes that listen.
std::vector<uint32_t> Peers() {
  const std::string folder = WindowLinkFolder();
  std::vector<uint32_t> peers;
  if (folder.empty()) return peers;
  const std::string scope = detail::DataFolderScope() + "-";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      // Only the players of this data folder.
      if (std::strncmp(entry->d_name, scope.c_str(), scope.size()) != 0) continue;
      const char* name = entry->d_name + scope.size();
      char* end = nullptr;
      const unsigned long pid = std::strtoul(name, &end, 10);
      if (end == name || std::strcmp(end, ".sock") != 0 || pid == 0 || pid > UINT32_MAX) continue;
      if (pid != ui::detail::CurrentProcessId()) peers.push_back(static_cast<uint32_t>(pid));
    }
    ::closedir(dir);
  }
  return peers;
}

}  // namespace

void RemoteBroadcast(UINT message, WPARAM wParam, LPARAM lParam, bool isSend, uint32_t timeoutMs) {
  if (!CrossesProcesses(message, wParam, lParam, isSend)) return;
  Request req = For(kBroadcast, nullptr);
  req.message = message;
  req.wParam = wParam;
  req.lParam = lParam;
  req.flags = isSend ? 1 : 0;
  for (uint32_t pid : Peers()) {
    Reply reply;
    Call(pid, req, nullptr, &reply, isSend, isSend ? timeoutMs : sync::INFINITE);
  }
}

HWND RemoteFindWindow(const std::u16string& className, const std::u16string* title) {
  const std::vector<uint32_t> peers = Peers();
  std::u16string text = className;
  if (title != nullptr) text += *title;
  if (text.size() * 2 > kMaxLinkFrame - sizeof(Request)) return nullptr;
  Request req = For(kFind, nullptr);
  req.index = static_cast<int32_t>(className.size());
  req.flags = title != nullptr ? 1 : 0;
  req.dataLen = static_cast<uint32_t>(text.size() * 2);
  for (uint32_t pid : peers) {
    Reply reply;
    if (!Call(pid, req, text.data(), &reply, false) || reply.result == 0) continue;
    const HWND found = reinterpret_cast<HWND>(static_cast<uintptr_t>(reply.result));
    if (ui::detail::HandleProcess(found) == pid) return found;
  }
  return nullptr;
}

bool RemoteIsWindow(HWND window) {
  Reply reply;
  return Call(ui::detail::HandleProcess(window), For(kIsWindow, window), nullptr, &reply, false) && reply.result != 0;
}

bool RemoteGetWindowLong(HWND window, int index, LONG_PTR* value) {
  Request req = For(kGetLong, window);
  req.index = index;
  Reply reply;
  if (!Call(ui::detail::HandleProcess(window), req, nullptr, &reply, false)) return false;
  *value = static_cast<LONG_PTR>(reply.result);
  return true;
}

uint32_t RemoteGetWindowThread(HWND window, uint32_t timeoutMs) {
  Reply reply;
  if (!Call(ui::detail::HandleProcess(window), For(kThread, window), nullptr, &reply, false, timeoutMs)) return 0;
  return static_cast<uint32_t>(reply.result);
}

bool RemoteSetForegroundWindow(HWND window) {
  Reply reply;
  return Call(ui::detail::HandleProcess(window), For(kForeground, window), nullptr, &reply, false) && reply.result != 0;
}

}  // namespace plat::ipc
