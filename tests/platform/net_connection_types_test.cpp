// Connection types as the download conditions see them, read from a folder laid out as /sys/class/net.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/net/connection.h"
#include "support/test_dir.h"

namespace platform_net_connection_types_test {

namespace {

namespace fs = std::filesystem;
using namespace plat::net;

// Lays out a throwaway folder like the kernel's, has ConnectedTypesUnder read it and compares the
// mask it returns to a table. An Interface describes one row: Make turns it into files and links
// under a root, and the first test then moves the result into the net folder that is read. Members
// a row leaves out describe a wired PCI card with carrier. The second test covers the simulated
// answer, which outlasts the call that sets it and so has to be cleared again.
struct Interface {
  const char* name;
  const char* type;
  const char* operstate;
  const char* carrier = "1";
  const char* bus = "pci";          // what device/subsystem names; null: a virtual interface
  const char* devtype = nullptr;    // uevent's DEVTYPE
  bool wireless = false;
};

void Make(const TestDir& root, const Interface& i) {
  const std::string dir = root / i.name;
  fs::create_directories(dir);
  WriteText(dir + "/type", std::string(i.type) + "\n");
  WriteText(dir + "/operstate", std::string(i.operstate) + "\n");
  WriteText(dir + "/carrier", std::string(i.carrier) + "\n");
  WriteText(dir + "/uevent", "INTERFACE=" + std::string(i.name) + "\n" +
                                 (i.devtype ? "DEVTYPE=" + std::string(i.devtype) + "\n" : std::string()));
  if (i.wireless) fs::create_directories(dir + "/wireless");
  // The link leads to a folder named after the bus that lies outside the interface's own folder,
  // so moving the interface later leaves the target where it is.
  if (i.bus) {
    const std::string bus = root / ("bus/" + std::string(i.bus));
    fs::create_directories(bus);
    fs::create_directories(dir + "/device");
    fs::create_directory_symlink(bus, dir + "/device/subsystem");
  }
}

TEST(ConnectionTypes, EachKindOfInterfaceCountsAsItsHandheldType) {
  struct Case {
    Interface interface;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {{"eth0", "1", "up"}, 1u << CONNTYPE_NIC},
      {{"wlp2s0", "1", "up", "1", "pci", nullptr, true}, 1u << CONNTYPE_NIC},
      {{"wlx00", "1", "up", "1", "usb", nullptr, true}, 1u << CONNTYPE_NIC},  // a wireless stick is wireless
      {{"enx0a", "1", "up", "1", "usb"}, 1u << CONNTYPE_PASSTHROUGH},
      {{"bnep0", "1", "up", "1", "bluetooth"}, 1u << CONNTYPE_BLUETOOTH},
      {{"ppp0", "512", "unknown", "1", nullptr}, 1u << CONNTYPE_CELLULAR},
      {{"wwan0", "65534", "up", "1", "usb", "wwan"}, 1u << CONNTYPE_CELLULAR},
      {{"br0", "1", "up", "1", nullptr}, 1u << CONNTYPE_NIC},
      // Down, unknown without carrier, loopback, and a kind no handheld knew.
      {{"eth1", "1", "down"}, 0},
      {{"tun0", "65534", "unknown", "0", nullptr}, 0},
      {{"lo", "772", "unknown", "1", nullptr}, 0},
      {{"sit0", "776", "up", "1", nullptr}, 0},
  };
  for (const Case& c : cases) {
    TestDir root;
    fs::create_directories(root / "net");
    Make(root, c.interface);
    // Make joins the name straight to its root, so the finished interface is moved into net here,
    // its device link included.
    fs::rename(root / c.interface.name, root / ("net/" + std::string(c.interface.name)));
    EXPECT_EQ(ConnectedTypesUnder(root / "net"), c.mask) << c.interface.name;
  }
  TestDir empty;
  // A folder that does not exist means no connection, not an error.
  EXPECT_EQ(ConnectedTypesUnder(empty / "absent"), 0u);
}

TEST(ConnectionTypes, TheSimulatedAnswerStandsInUntilCleared) {
  const std::uint32_t bluetooth = 1u << CONNTYPE_BLUETOOTH;
  SetSimulatedConnectedTypes(&bluetooth);
  EXPECT_EQ(ConnectedTypes(), bluetooth);
  // Null ends the simulation. Left set, it would also answer later callers in this process. The
  // next check reads the machine's real folder on both sides, so it holds whatever the machine is
  // connected to.
  SetSimulatedConnectedTypes(nullptr);
  EXPECT_EQ(ConnectedTypes(), ConnectedTypesUnder("/sys/class/net"));
}

}  // namespace

}  // namespace platform_net_connection_types_test
