#pragma once
// Stream sockets for the HTTP client: name resolution through getaddrinfo, non-blocking connects with a
// time-out, and waits in bounded steps so that the caller can look at its own stop flags in between.
//
// A socket may be shut down from another thread while its owner waits on it: the wait then reports the
// socket readable and the next receive answers 0, which is how a receive thread is stopped before it
// is joined. Closing stays with the owner.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace plat::net {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The first address the system's name resolution gives for host (a name, an IPv4 or an IPv6 literal)
// with the port set; false when there is none.
bool ResolveHost(const std::string& host, std::uint16_t port, SocketAddress* out);

enum class WaitResult { Ready, TimedOut, Failed };

class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A fresh non-blocking socket for the address's family; false when the system refuses one.
  bool Open(const SocketAddress& address);
  bool IsOpen() const;
  // Starts the connect; true when it completed or is under way (wait for it with WaitWritable and
  // then ask ConnectError).
  bool StartConnect(const SocketAddress& address);
  // 0 once connected, else the socket's pending error.
  int ConnectError();
  // Waits at most ms for the socket to become writable (connect done) or readable.
  WaitResult WaitWritable(int ms);
  WaitResult WaitReadable(int ms);
  // Sends everything, waiting in steps up to timeoutMs in all; false on an error or the time-out.
  bool SendAll(const void* data, std::size_t size, int timeoutMs);
  // Bytes received (0 when the peer closed or the socket was shut down), -1 on an error or when
  // nothing is there yet (wouldBlock set).
  long Receive(void* buffer, std::size_t size, bool* wouldBlock);
  void SetKeepAlive();
  // Ends both directions; callable from any thread while the owner waits or receives.
  void Shutdown();
  void Close();

 private:
  int Fd() const;
  mutable std::mutex mutex_;  // guards fd_ against a shutdown racing a close
  int fd_ = -1;
};

}  // namespace plat::net
