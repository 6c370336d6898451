/*
 * Resolves a host and runs one non-blocking stream socket through connect, send and receive. The
 * order is resolve, open, start the connect, wait until writable, then ask for the connect error
 * before any data moves. The calls that wait or transfer take a copy of the descriptor under the
 * mutex and work on it unlocked, so a shutdown from another thread can get in and wake them. The
 * descriptor is -1 while nothing is open.
 */
#include "platform/net/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace plat::net {

bool ResolveHost(const std::string& host, std::uint16_t port, SocketAddress* out) {
  if (!out || host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the list could repeat each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return false;
  bool found = false;
  if (list->ai_addrlen <= sizeof out->storage) {
    // The address is copied out because freeaddrinfo destroys the list it points into.
    std::memcpy(&out->storage, list->ai_addr, list->ai_addrlen);
    out->length = list->ai_addrlen;
    found = true;
  }
  freeaddrinfo(list);
  return found;
}

Socket::~Socket() { Close(); }

int Socket::Fd() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_;
}

bool Socket::Open(const SocketAddress& address) {
  // Drops a descriptor left from an earlier Open, which would otherwise leak when fd_ is
  // overwritten.
  Close();
  const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  return true;
}

bool Socket::IsOpen() const { return Fd() >= 0; }

bool Socket::StartConnect(const SocketAddress& address) {
  const int fd = Fd();
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return true;
  // An interrupted connect carries on in the background, so EINTR counts as under way just like
  // EINPROGRESS.
  return errno == EINPROGRESS || errno == EINTR;
}

int Socket::ConnectError() {
  const int fd = Fd();
  if (fd < 0) return EBADF;
  int error = 0;
  socklen_t size = sizeof error;
  // Reading SO_ERROR also clears it, so keep the first answer; a second call may return 0.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

namespace {

WaitResult WaitFor(int fd, short events, int ms) {
  if (fd < 0) return WaitResult::Failed;
  pollfd p{fd, events, 0};
  // poll takes a negative time as "wait for ever", so it is turned into an immediate check.
  const int n = poll(&p, 1, ms < 0 ? 0 : ms);
  // A signal counts as a time-out, which lets the caller look at its stop flags and wait again.
  if (n < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
  if (n == 0) return WaitResult::TimedOut;
  if (p.revents & POLLNVAL) return WaitResult::Failed;
  return WaitResult::Ready;  // errors and hang-ups show at the next call
}

}  // namespace

WaitResult Socket::WaitWritable(int ms) { return WaitFor(Fd(), POLLOUT, ms); }
WaitResult Socket::WaitReadable(int ms) { return WaitFor(Fd(), POLLIN, ms); }

bool Socket::SendAll(const void* data, std::size_t size, int timeoutMs) {
  const int fd = Fd();
  if (fd < 0) return false;
  const auto* p = static_cast<const char*>(data);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t sent = send(fd, p, size, MSG_NOSIGNAL);
    if (sent > 0) {
      p += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // With 600 ms left and no room to send, the waits are about 250, 250 and 100 ms. A step that
    // times out just leads to another send attempt.
    if (WaitFor(fd, POLLOUT, static_cast<int>(left < 250 ? left : 250)) == WaitResult::Failed) return false;
  }
  return true;
}

long Socket::Receive(void* buffer, std::size_t size, bool* wouldBlock) {
  if (wouldBlock) *wouldBlock = false;
  const int fd = Fd();
  if (fd < 0) return -1;
  const ssize_t got = recv(fd, buffer, size, 0);
  if (got < 0 && wouldBlock) *wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  return static_cast<long>(got);
}

void Socket::SetKeepAlive() {
  const int fd = Fd();
  const int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

void Socket::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Holding the lock through the call keeps Close from freeing the number, which the system could
  // then give to another file.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

void Socket::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) close(fd_);
  // The reset makes a repeated Close harmless, including the one in the destructor.
  fd_ = -1;
}

}  // namespace plat::net
