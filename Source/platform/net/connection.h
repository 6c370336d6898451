#pragma once
// The data connection a handheld brought up before it could reach the network. Linux keeps its own
// network up, so a connection here is always there at once and has no proxy, unless one is configured
// (tests use that to stand in for a network that routes through an HTTP proxy).
#include <cstdint>
#include <string>

namespace plat::net {

inline constexpr std::uint32_t CONNMGR_STATUS_CONNECTED = 0x10;

using ConnectionHandle = std::uintptr_t;

// Brings up a connection for the URL (credentials already removed); the status, CONNECTED here, and a
// handle that ReleaseConnection gives back.
std::uint32_t EstablishConnection(const std::u16string& url, std::uint32_t priority, std::uint32_t timeoutMs,
                                  ConnectionHandle* handle);
void ReleaseConnection(ConnectionHandle handle);
// The proxy server (host:port) the connection goes through; empty when none.
std::string ConnectionProxy(ConnectionHandle handle);

// The proxy every connection reports from now on (empty: none).
void SetConnectionProxy(const std::string& proxy);

}  // namespace plat::net
