#pragma once
// A bus that is there and says nothing, like a hung daemon or a stale address: a Unix socket that listens
// and never answers. A client's connect succeeds and its handshake waits for ever. Address() is empty
// when the socket could not be made.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

class SilentBus {
 public:
  explicit SilentBus(const std::string& path) {
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || path.size() >= sizeof at.sun_path) return;
    std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 16) == 0)
      address_ = "unix:path=" + path;
  }
  ~SilentBus() {
    for (const int fd : clients_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

  const std::string& Address() const { return address_; }

  // How many clients have connected so far; each is held open, unanswered, till the end.
  std::size_t Connected() {
    pollfd p{fd_, POLLIN, 0};
    while (fd_ >= 0 && poll(&p, 1, 0) == 1) {
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      clients_.push_back(client);
    }
    return clients_.size();
  }

 private:
  int fd_ = -1;
  std::string address_;
  std::vector<int> clients_;
};
