// The machine's power source as the download conditions read it, from a folder laid out as the kernel's
// /sys/class/power_supply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/power/power.h"
#include "support/test_dir.h"

namespace platform_power_supply_test {

namespace {

namespace fs = std::filesystem;

// A supply's attribute files, name -> first line.
using Supply = std::map<std::string, std::string>;

// Writes each row's supplies as folders of one-line files, lets ReadPowerSupplies fill a
// PowerStatus from them and compares the two fields the row names. In the table the line status is
// 0 only where a system battery is present and no other supply is online. The battery flag is 128
// where there is no system battery and 0 where there is one, here at 57 percent.
TEST(PowerSupplies, ExternalPowerUnlessTheMachinesOwnBatteryIsAllThatFeedsIt) {
  const Supply mainsOn{{"type", "Mains"}, {"online", "1"}}, mainsOff{{"type", "Mains"}, {"online", "0"}};
  const Supply bat0{{"type", "Battery"}, {"scope", "System"}, {"capacity", "57"}, {"status", "Discharging"}};
  const Supply usbOn{{"type", "USB"}, {"online", "1"}}, usbCOn{{"type", "USB_C"}, {"online", "1"}};
  // Differs from bat0 in kind only by its scope, Device. Taken for the machine's own battery it
  // would give 0 and 0; the table wants 1 and 128.
  const Supply mouse{{"type", "Battery"}, {"scope", "Device"}, {"capacity", "80"}, {"status", "Discharging"}};
  struct Case {
    const char* what;
    bool folder;
    std::map<std::string, Supply> supplies;
    std::uint8_t acLine, batteryFlag;
  };
  const Case cases[] = {
      {"no folder", false, {}, 1, 128},
      {"empty folder", true, {}, 1, 128},
      {"mains online", true, {{"AC", mainsOn}}, 1, 128},
      {"battery and mains offline", true, {{"BAT0", bat0}, {"AC", mainsOff}}, 0, 0},
      {"battery and mains online", true, {{"BAT0", bat0}, {"AC", mainsOn}}, 1, 0},
      {"battery and USB online", true, {{"BAT0", bat0}, {"ucsi-source-psy-1", usbOn}}, 1, 0},
      {"battery and USB-C online", true, {{"BAT0", bat0}, {"ucsi-source-psy-2", usbCOn}}, 1, 0},
      {"a mouse's battery alone", true, {{"hidpp_battery_0", mouse}}, 1, 128},
      {"battery alone", true, {{"BAT0", bat0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const fs::path root = fs::path(dir.path()) / "power_supply";
    // Made apart from the supplies, so that an empty folder and a missing one are different cases.
    if (c.folder) fs::create_directories(root);
    for (const auto& [name, files] : c.supplies) {
      fs::create_directories(root / name);
      // The stream is a temporary, closed at the end of the statement, so the line is on file
      // before the read below.
      for (const auto& [file, line] : files) std::ofstream(root / name / file) << line << "\n";
    }
    plat::power::PowerStatus status;
    // The read has to succeed for a missing folder too.
    ASSERT_TRUE(plat::power::ReadPowerSupplies(root.string(), &status));
    EXPECT_EQ(status.acLineStatus, c.acLine);
    EXPECT_EQ(status.batteryFlag, c.batteryFlag);
  }
}

}  // namespace

}  // namespace platform_power_supply_test
