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

// The kinds of connection a handheld's connection manager told apart; bit n of ConnectedTypes() is type n.
inline constexpr std::uint32_t CONNTYPE_CELLULAR = 1;     // wwan modems and ppp links
inline constexpr std::uint32_t CONNTYPE_NIC = 2;          // wireless and wired network adapters
inline constexpr std::uint32_t CONNTYPE_BLUETOOTH = 3;    // Bluetooth PAN (bnep)
inline constexpr std::uint32_t CONNTYPE_PASSTHROUGH = 7;  // a network device on USB (tethered to a computer)

// The types of the network interfaces that are up now (loopback aside), read from /sys/class/net, or the
// simulated answer when a test set one.
std::uint32_t ConnectedTypes();
// The same over another folder laid out as /sys/class/net.
std::uint32_t ConnectedTypesUnder(const std::string& netFolder);
// Tests: the mask ConnectedTypes answers from now on; null reads the system's again.
void SetSimulatedConnectedTypes(const std::uint32_t* mask);

}  // namespace plat::net
