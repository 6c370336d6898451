#pragma once
// A small HTTP server on 127.0.0.1 for the tests of the HTTP client and reader. Each connection is
// handed to the test's handler with the request already read; the handler answers with whatever bytes
// it likes (well-formed or hostile), and may break the connection off or reset it. Connections are
// served one at a time on the server's own thread, which the destructor stops and joins.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  class Connection {
   public:
    Connection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
    std::string request;  // the request head and any body

    // False once the peer is gone or the server stops.
    bool Send(std::string_view data) {
      while (!data.empty()) {
        if (stop_.load()) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    // Sleeps in small steps; false when the server stops.
    bool Pause(int ms) {
      for (int waited = 0; waited < ms; waited += 10) {
        if (stop_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return !stop_.load();
    }
    // Ends the connection with a reset in place of an orderly close.
    void Reset() {
      linger l{1, 0};
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    // True when the peer has closed its side (reads 0) or reset it.
    bool PeerGone() {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return false;
      char c;
      return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }
    bool Stopping() const { return stop_.load(); }

   private:
    int fd_;
    const std::atomic<bool>& stop_;
  };
  using Handler = std::function<void(Connection&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 16);
    socklen_t size = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackHttpServer() {
    stop_.store(true);
    thread_.join();
    close(listen_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url(std::string_view path) const { return "http://" + HostPort() + std::string(path); }
  std::u16string WideUrl(std::string_view path) const {
    const std::string url = Url(path);
    return std::u16string(url.begin(), url.end());
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Run() {
    while (!stop_.load()) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Connection connection(fd, stop_);
      if (ReadRequest(fd, &connection.request)) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(connection.request);
        }
        handler_(connection);
      }
      close(fd);
    }
  }
  // The head up to the empty line, then as many body bytes as Content-Length says.
  bool ReadRequest(int fd, std::string* out) {
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t need = std::string::npos;
    while (!stop_.load() && std::chrono::steady_clock::now() < deadline) {
      if (need != std::string::npos && out->size() >= need) return true;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      out->append(buffer, static_cast<std::size_t>(n));
      if (need == std::string::npos) {
        const std::size_t end = out->find("\r\n\r\n");
        if (end == std::string::npos) continue;
        need = end + 4;
        const std::size_t at = out->find("Content-Length: ");
        if (at != std::string::npos && at < end) need += std::stoul(out->substr(at + 16));
      }
    }
    return need != std::string::npos && out->size() >= need;
  }

  Handler handler_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};
