/*
 * Hands out connection numbers, keeps one proxy string shared by all of them, and works out which
 * kinds of network link are up. The kinds come from a folder of interface entries: each is
 * classified from its small text files and links, and the results are merged into a bit mask. A
 * simulated mask, when set, replaces the scan of the system's folder. One mutex guards the proxy
 * and that mask, while the handle counter is atomic and needs no lock.
 */
#include "platform/net/connection.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

namespace plat::net {

namespace {
std::mutex g_mutex;
std::string g_proxy;
std::atomic<ConnectionHandle> g_next{1};
std::optional<std::uint32_t> g_simulatedTypes;

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, which callers handle as a value that matches
// nothing.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool HasLine(const fs::path& file, std::string_view wanted) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line == wanted) return true;
  return false;
}

constexpr int kArpEther = 1;
constexpr int kArpPpp = 512;
constexpr int kArpLoopback = 772;

// -1 for an interface that is down or not one a connection manager would count.
int TypeOf(const fs::path& dir) {
  const std::string name = dir.filename().string();
  const std::string operstate = FirstLine(dir / "operstate");
  // Point-to-point links report "unknown" while they carry traffic.
  const bool up = operstate == "up" || (operstate == "unknown" && FirstLine(dir / "carrier") == "1");
  if (!up) return -1;
  int arp = -1;
  try {
    // stoi throws on empty or non-numeric text, so an entry without a usable type file is not
    // counted.
    arp = std::stoi(FirstLine(dir / "type"));
  } catch (const std::exception&) {
    return -1;
  }
  if (arp == kArpLoopback) return -1;
  std::error_code error;
  const auto subsystem = fs::read_symlink(dir / "device" / "subsystem", error);
  const std::string bus = error ? std::string() : subsystem.filename().string();
  // The order of these tests decides the answer. A cellular modem or wireless adapter plugged in
  // over USB must be recognised before the bus test, which would report it as PASSTHROUGH.
  if (name.starts_with("bnep") || HasLine(dir / "uevent", "DEVTYPE=bluetooth")) return CONNTYPE_BLUETOOTH;
  if (arp == kArpPpp || name.starts_with("ppp") || name.starts_with("wwan") || HasLine(dir / "uevent", "DEVTYPE=wwan"))
    return CONNTYPE_CELLULAR;
  if (fs::exists(dir / "wireless", error) || fs::exists(dir / "phy80211", error)) return CONNTYPE_NIC;
  if (bus == "usb") return CONNTYPE_PASSTHROUGH;
  if (arp == kArpEther) return CONNTYPE_NIC;
  return -1;
}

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

std::uint32_t ConnectedTypesUnder(const std::string& netFolder) {
  std::uint32_t mask = 0;
  std::error_code error;
  // With the error code overloads a missing folder yields mask 0, and a failure midway ends the
  // scan with the bits found so far.
  for (fs::directory_iterator it(netFolder, error), end; !error && it != end; it.increment(error)) {
    const int type = TypeOf(it->path());
    // Types 2 and 7 together give 0x04 | 0x80 = 0x84. Negative results must be skipped because
    // shifting by them is undefined.
    if (type >= 0) mask |= 1u << type;
  }
  return mask;
}

std::uint32_t ConnectedTypes() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_simulatedTypes) return *g_simulatedTypes;
  }
  return ConnectedTypesUnder("/sys/class/net");
}

void SetSimulatedConnectedTypes(const std::uint32_t* mask) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (mask)
    g_simulatedTypes = *mask;
  else
    g_simulatedTypes.reset();
}

}  // namespace plat::net
