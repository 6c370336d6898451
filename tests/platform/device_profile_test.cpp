/*
 * Checks how a device description in text becomes a profile, and how the current profile answers
 * questions about screen, version, keys and metrics. Text, given directly or through an
 * environment variable, is parsed into a result with a profile and an error message. A scoped
 * profile makes a profile current for one block, and the accessors, which take no profile
 * argument, read that shared state. Scopes nest, and each puts back what it found, the screen
 * rotation included.
 */
#include "platform/device/device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace platform_device_profile_test {

namespace pd = plat::device;
using pd::Platform;
using pd::Profile;

TEST(DeviceProfile, ParsesValidForms) {
  // Keys left out keep the defaults of 5.2 and 96 dpi, while os=3 alone means 3.0, not 3.2. The
  // options come in either order, and letter case and the spaces around names and values make no
  // difference.
  struct Case {
    const char* text;
    Profile want;
  } cases[] = {
      {"pocketpc:240x320", {}},
      {"smartphone:176x220", {Platform::Smartphone, 176, 220, 5, 2, 96}},
      {"pocketpc:480x640,dpi=192", {Platform::PocketPC, 480, 640, 5, 2, 192}},
      {"pocketpc:320x240,os=4.21,dpi=131", {Platform::PocketPC, 320, 240, 4, 21, 131}},
      {"smartphone:240x320,dpi=131,os=5.2", {Platform::Smartphone, 240, 320, 5, 2, 131}},
      {"SmartPhone:176X220,OS=3", {Platform::Smartphone, 176, 220, 3, 0, 96}},
      {" pocketpc:240x320 , os = 5.1 ", {Platform::PocketPC, 240, 320, 5, 1, 96}},
  };
  for (const auto& c : cases) {
    const pd::ParseResult r = pd::ParseProfile(c.text);
    EXPECT_TRUE(r.ok()) << c.text << ": " << r.error;
    EXPECT_EQ(r.profile, c.want) << c.text;
  }
}

TEST(DeviceProfile, TaskBarOemAndButtonKeys) {
  const pd::ParseResult r = pd::ParseProfile("pocketpc:480x640,taskbar=52,OEM=PAQ h22 test,keys=C1/86/0d");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.profile.taskbar, 52);
  EXPECT_EQ(r.profile.oem, "PAQ h22 test");
  // Three hex keys fill the first three places; the array compared against has zeros in the other
  // seven, so leftovers there would fail.
  EXPECT_EQ(r.profile.buttonKeys, (std::array<uint8_t, 10>{0xC1, 0x86, 0x0D}));
  pd::ScopedProfile scoped(r.profile);
  EXPECT_EQ(pd::TaskBarHeight(), 52);
  // Buttons count from 1, so button 1 reads the first key. Button 4 has no key set, and 0, -1 and
  // 11 fall outside the ten places; all of them give 0.
  struct Case {
    int button;
    uint8_t key;
  } cases[] = {{1, 0xC1}, {2, 0x86}, {3, 0x0D}, {4, 0}, {0, 0}, {-1, 0}, {11, 0}};
  for (const auto& c : cases) EXPECT_EQ(pd::HardwareButtonKey(c.button), c.key) << c.button;
  // The default device has buttons 1-5 on the application keys and no task bar.
  pd::ScopedProfile plain({});
  EXPECT_EQ(pd::TaskBarHeight(), 0);
  EXPECT_EQ(pd::HardwareButtonKey(5), 0xC5);
  EXPECT_EQ(pd::HardwareButtonKey(6), 0);
}

TEST(DeviceProfile, SystemMetricsGrowWithTheDpi) {
  // The sizes fit scaling from 96 dpi with rounding to nearest: at 131 a caption is 24 * 131 / 96
  // = 32.75, so 33, and a border 1.36, so 1. At 192 each size doubles.
  struct Case {
    int dpi, border, scroll, caption, icon, smallIcon;
  } cases[] = {{96, 1, 13, 24, 32, 16}, {131, 1, 18, 33, 44, 22}, {192, 2, 26, 48, 64, 32}};
  for (const auto& c : cases) {
    Profile p;
    p.dpi = c.dpi;
    pd::ScopedProfile scoped(p);
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CXBORDER), c.border);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CYBORDER), c.border);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CXVSCROLL), c.scroll);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CYHSCROLL), c.scroll);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CYCAPTION), c.caption);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CXICON), c.icon);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CYICON), c.icon);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CXSMICON), c.smallIcon);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CYSMICON), c.smallIcon);
  }
}

TEST(DeviceProfile, MalformedFormsGiveAnErrorAndTheDefault) {
  // 4294967392 is 2^32 + 96, so a parser that wrapped at 32 bits would take it for a valid 96. A
  // repeated key is refused even with the same value, and a trailing comma counts as an empty,
  // unknown option.
  struct Case {
    std::string text;
    const char* mentions;  // a piece of the message that points at the fault
  } cases[] = {
      {"pocketpc:", "WIDTHxHEIGHT"},
      {"pocketpc", "PLATFORM:WIDTHxHEIGHT"},
      {"foo:1x2", "\"foo\""},
      {"pocketpc:0x0", "\"0x0\""},
      {"pocketpc:240x", "\"240x\""},
      {"pocketpc:-240x320", "\"-240x320\""},
      {"pocketpc:240x320x5", "\"240x320x5\""},
      {"pocketpc:99999999999999999999x320", "99999999999999999999x320"},
      {"pocketpc:5000x320", "5000x320"},
      {"pocketpc:240x320,os=abc", "os=abc"},
      {"pocketpc:240x320,os=5.", "os=5."},
      {"pocketpc:240x320,os=0.1", "os=0.1"},
      {"pocketpc:240x320,os=5.2.1", "os=5.2.1"},
      {"pocketpc:240x320,dpi=0", "dpi=0"},
      {"pocketpc:240x320,dpi=4294967392", "dpi=4294967392"},
      {"pocketpc:240x320,dpi=96,dpi=192", "twice"},
      {"pocketpc:240x320,color=16", "\"color=16\""},
      {"pocketpc:240x320,", "unknown option"},
      {"pocketpc:240x320,taskbar=121", "taskbar=121"},
      {"pocketpc:240x320,taskbar=-1", "taskbar=-1"},
      {"pocketpc:240x320,taskbar=26,taskbar=26", "twice"},
      {"pocketpc:240x320,keys=", "keys="},
      {"pocketpc:240x320,keys=c1/", "keys=c1/"},
      {"pocketpc:240x320,keys=ff", "keys=ff"},
      {"pocketpc:240x320,keys=0", "keys=0"},
      {"pocketpc:240x320,keys=c1x", "keys=c1x"},
      {"pocketpc:240x320,keys=1/2/3/4/5/6/7/8/9/a/b", "one to ten"},
      {"pocketpc:240x320,oem=" + std::string(128, 'x'), "longer than 127"},
      {"pocketpc:240x320,os", "\"os\""},
  };
  for (const auto& c : cases) {
    const pd::ParseResult r = pd::ParseProfile(c.text);
    EXPECT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << c.text << " -> " << r.error;
    // Nothing parsed before the fault is kept: in the text with taskbar=26 twice, the first 26
    // must not survive.
    EXPECT_EQ(r.profile, Profile{}) << c.text;
  }
}

// setenv changes the whole process, so the fixture puts the variable back as it was, for tests
// that run later.
class DeviceEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("ORVANTO_DEVICE")) saved_ = v;
  }
  void TearDown() override {
    if (saved_)
      setenv("ORVANTO_DEVICE", saved_->c_str(), 1);
    else
      unsetenv("ORVANTO_DEVICE");
  }

 private:
  // An empty optional means the variable was unset, which differs from set to an empty text. It
  // holds a copy because setenv may invalidate the pointer from getenv.
  std::optional<std::string> saved_;
};

TEST_F(DeviceEnvironment, ReadsTheVariable) {
  unsetenv("ORVANTO_DEVICE");
  EXPECT_TRUE(pd::ProfileFromEnvironment().ok());
  EXPECT_EQ(pd::ProfileFromEnvironment().profile, Profile{});

  // An empty value is no error, just like an unset one.
  setenv("ORVANTO_DEVICE", "", 1);
  EXPECT_TRUE(pd::ProfileFromEnvironment().ok());

  setenv("ORVANTO_DEVICE", "smartphone:176x220,os=5.2", 1);
  EXPECT_EQ(pd::ProfileFromEnvironment().profile, (Profile{Platform::Smartphone, 176, 220, 5, 2, 96}));

  setenv("ORVANTO_DEVICE", "pocketpc:240x320,os=abc", 1);
  const pd::ParseResult bad = pd::ProfileFromEnvironment();
  EXPECT_EQ(bad.profile, Profile{});
  EXPECT_NE(bad.error.find("ORVANTO_DEVICE"), std::string::npos) << bad.error;
  EXPECT_NE(bad.error.find("os=abc"), std::string::npos) << bad.error;
}

TEST(DeviceProfile, ScopedProfileDrivesTheAccessorsAndRestores) {
  const Profile before = pd::CurrentProfile();
  {
    pd::ScopedProfile phone({Platform::Smartphone, 176, 220, 4, 21, 131});
    EXPECT_TRUE(pd::IsSmartphone());
    EXPECT_EQ(pd::PlatformType(), u"SmartPhone");
    EXPECT_EQ(pd::ScreenWidth(), 176);
    EXPECT_EQ(pd::ScreenHeight(), 220);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CXSCREEN), 176);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CYSCREEN), 220);
    EXPECT_EQ(pd::GetSystemMetrics(42), 0);
    EXPECT_EQ(pd::OsVersionMajor(), 4);
    EXPECT_EQ(pd::OsVersionMinor(), 21);
    EXPECT_EQ(pd::Dpi(), 131);
    {
      pd::ScopedProfile pda({});
      EXPECT_FALSE(pd::IsSmartphone());
      EXPECT_EQ(pd::PlatformType(), u"PocketPC");
    }
    EXPECT_TRUE(pd::IsSmartphone());
  }
  EXPECT_EQ(pd::CurrentProfile(), before);
}

TEST(DeviceProfile, RotationSwapsTheScreenSides) {
  pd::ScopedProfile vga({Platform::PocketPC, 480, 640, 5, 2, 192});
  struct Case {
    int degrees, width, height;
  } cases[] = {{90, 640, 480}, {180, 480, 640}, {270, 640, 480}, {0, 480, 640}};
  // Each turn is measured from the natural 480x640, not from the turn before: 270 after 180 gives
  // 640x480, and 0 brings back the start.
  for (const auto& c : cases) {
    ASSERT_TRUE(pd::SetRotation(c.degrees));
    EXPECT_EQ(pd::Rotation(), c.degrees);
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CXSCREEN), c.width) << c.degrees;
    EXPECT_EQ(pd::GetSystemMetrics(pd::SM_CYSCREEN), c.height) << c.degrees;
  }
  ASSERT_TRUE(pd::SetRotation(90));
  // A refused angle must leave the last good one in force.
  EXPECT_FALSE(pd::SetRotation(45));
  EXPECT_EQ(pd::Rotation(), 90);
  EXPECT_EQ(pd::CurrentProfile().width, 480);  // the profile keeps its natural sides
  {
    // A new scope starts unrotated, even inside a rotated one.
    pd::ScopedProfile other({});
    EXPECT_EQ(pd::Rotation(), 0);
  }
  EXPECT_EQ(pd::Rotation(), 90);  // restored with the outer profile
}

}  // namespace platform_device_profile_test
