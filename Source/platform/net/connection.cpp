#include "platform/net/connection.h"

#include <atomic>
#include <mutex>

namespace plat::net {

namespace {
std::mutex g_mutex;
std::string g_proxy;
std::atomic<ConnectionHandle> g_next{1};
}  // namespace

std::uint32_t EstablishConnection(const std::u16string&, std::uint32_t, std::uint32_t, ConnectionHandle* handle) {
  if (handle) *handle = g_next.fetch_add(1);
  return CONNMGR_STATUS_CONNECTED;
}

void ReleaseConnection(ConnectionHandle) {}

std::string ConnectionProxy(ConnectionHandle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_proxy;
}

void SetConnectionProxy(const std::string& proxy) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_proxy = proxy;
}

}  // namespace plat::net
