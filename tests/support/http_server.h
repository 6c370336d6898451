#pragma once
// A small HTTP server on 127.0.0.1 for the tests of the HTTP client and reader. Each connection is
// handed to the test's handler with the request already read; the handler answers with whatever bytes
// it likes (well-formed or hostile), and may break the connection off or reset it. Connections are
// served one at a time on the server's own thread, which the destructor stops and joins, or (concurrent)
// each on a thread of its own, as web servers do, all joined by the destructor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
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

  enum class Serving { OneAtATime, Concurrent };

  explicit LoopbackHttpServer(Handler handler, Serving serving = Serving::OneAtATime)
      : handler_(std::move(handler)), serving_(serving) {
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
    for (std::thread& t : connections_) t.join();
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
      // Bounded: a client that opens connections without end gets them served one at a time.
      if (serving_ == Serving::Concurrent && connections_.size() < kMaxConnectionThreads) {
        connections_.emplace_back([this, fd] { Serve(fd); });
      } else {
        Serve(fd);
      }
    }
  }
  void Serve(int fd) {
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

  static constexpr std::size_t kMaxConnectionThreads = 64;
  Handler handler_;
  Serving serving_;
  std::vector<std::thread> connections_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A file served as common web servers serve static files: with byte ranges (206 with Content-Range, 416
// for a range that starts at or past the end), without them (200 to everything, no Accept-Ranges), or
// claiming them and answering every range with the whole file (200). With cutFirstAt, the first answer
// ends after that many bytes of the file (a connection that breaks off). With heldUntil, an answer
// that starts before the file's last quarter stops there until *heldUntil is set. A contentType labels
// every answer.
enum class FileRanges { kHonoured, kNone, kClaimedButIgnored };

inline const char* FileRangesName(FileRanges r) {
  return r == FileRanges::kHonoured ? "honours ranges"
         : r == FileRanges::kNone   ? "no ranges"
                                    : "claims ranges, ignores them";
}

inline LoopbackHttpServer::Handler StaticFileHandler(const std::string& file, FileRanges ranges,
                                                     std::size_t cutFirstAt = std::string::npos,
                                                     const std::atomic<bool>* heldUntil = nullptr,
                                                     std::string contentType = {}) {
  auto answers = std::make_shared<std::atomic<int>>(0);
  return [&file, ranges, cutFirstAt, heldUntil, answers, contentType](LoopbackHttpServer::Connection& c) {
    const std::size_t head = c.request.find("\r\n\r\n");
    const std::size_t at = c.request.find("\r\nRange: bytes=");
    const bool ranged = ranges == FileRanges::kHonoured && at != std::string::npos && at < head;
    const std::size_t from = ranged ? std::stoul(c.request.substr(at + 15)) : 0;
    const std::string size = std::to_string(file.size());
    if (ranged && from >= file.size()) {
      c.Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + size +
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    std::string answer = ranged ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                      std::to_string(file.size() - 1) + "/" + size + "\r\n"
                                : "HTTP/1.1 200 OK\r\n";
    if (ranges != FileRanges::kNone) answer += "Accept-Ranges: bytes\r\n";
    if (!contentType.empty()) answer += "Content-Type: " + contentType + "\r\n";
    answer += "Content-Length: " + std::to_string(file.size() - from) + "\r\nConnection: close\r\n\r\n";
    if (!c.Send(answer)) return;
    const bool cut = answers->fetch_add(1) == 0 && cutFirstAt < file.size();
    const std::size_t end = cut ? std::max(from, cutFirstAt) : file.size();
    std::size_t sent = from;
    if (const std::size_t hold = file.size() / 4 * 3; heldUntil && from < hold && hold < end) {
      if (!c.Send(std::string_view(file).substr(from, hold - from))) return;
      while (!heldUntil->load()) {
        if (!c.Pause(10) || c.PeerGone()) return;
      }
      sent = hold;
    }
    c.Send(std::string_view(file).substr(sent, end - sent));
  };
}

// A file served whole (200, no byte ranges) at about `bytesPerSecond`, as a throttling server or a slow
// link sends it.
inline LoopbackHttpServer::Handler ThrottledFileHandler(const std::string& file, std::size_t bytesPerSecond) {
  return [&file, bytesPerSecond](LoopbackHttpServer::Connection& c) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) +
                "\r\nConnection: close\r\n\r\n"))
      return;
    constexpr int kStepMs = 50;
    const std::size_t piece = std::max<std::size_t>(bytesPerSecond * kStepMs / 1000, 1);
    for (std::size_t at = 0; at < file.size(); at += piece)
      if (!c.Pause(kStepMs) || !c.Send(std::string_view(file).substr(at, piece))) return;
  };
}

// A file served with byte ranges (as StaticFileHandler honours them) whose ranged requests, such as a look
// at its end, meet `answer`: served, reset, stalled until the client goes, or answered with the wrong bytes
// (the whole file as a 206). Redirected: every request, ranged or not, is sent on to an address good for
// one request only, as some hosts do.
enum class RangedAnswer { kServed, kReset, kStalled, kWrongBytes, kRedirectedEveryTime };

inline const char* RangedAnswerName(RangedAnswer a) {
  switch (a) {
    case RangedAnswer::kServed: return "served";
    case RangedAnswer::kReset: return "reset";
    case RangedAnswer::kStalled: return "stalled";
    case RangedAnswer::kWrongBytes: return "wrong bytes";
    case RangedAnswer::kRedirectedEveryTime: return "redirected every time";
  }
  return "";
}

inline LoopbackHttpServer::Handler RangedAnswerHandler(const std::string& file, RangedAnswer answer) {
  auto issued = std::make_shared<std::atomic<int>>(0), used = std::make_shared<std::atomic<int>>(0);
  return [&file, answer, issued, used, serve = StaticFileHandler(file, FileRanges::kHonoured)](
             LoopbackHttpServer::Connection& c) {
    const std::size_t line = c.request.find("\r\n");
    if (answer == RangedAnswer::kRedirectedEveryTime) {
      const std::size_t query = c.request.find("?t=");
      const int token = query < line ? std::atoi(c.request.c_str() + query + 3) : 0;
      if (token == 0 || token != issued->load() || used->exchange(token) == token) {
        const std::size_t end = std::min(c.request.find('?'), c.request.find(' ', 4));
        c.Send("HTTP/1.1 302 Found\r\nLocation: " + c.request.substr(4, end - 4) + "?t=" +
               std::to_string(++*issued) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
    }
    const std::size_t at = c.request.find("\r\nRange: bytes=");
    if (at != std::string::npos && at < c.request.find("\r\n\r\n")) {
      switch (answer) {
        case RangedAnswer::kReset: c.Reset(); return;
        case RangedAnswer::kStalled:
          while (!c.PeerGone() && c.Pause(20)) {
          }
          return;
        case RangedAnswer::kWrongBytes: {
          const std::string size = std::to_string(file.size());
          c.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + std::to_string(file.size() - 1) + "/" +
                 size + "\r\nContent-Length: " + size + "\r\nConnection: close\r\n\r\n" + file);
          return;
        }
        default: break;
      }
    }
    serve(c);
  };
}
