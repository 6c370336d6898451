// The getter of the suite's records, its descriptions and the guard by which a plug-in stands down.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gen_suite/records.h"
#include "gen_suite_fixture.h"
#include "platform/ipc/named_event.h"
#include "support/env_guard.h"

namespace gen_suite::testing::gen_suite_records_test {
namespace {

namespace reg = plat::registry;
using RecordsTest = GenSuiteTest;

// Reads the switch straight from the registry, past the getter under test. A key that cannot be
// opened and a failed query both give nullopt, so a test can tell a missing value from a stored 0.
std::optional<std::uint32_t> AvrcpValue() {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins", &key) != 0) return std::nullopt;
  std::uint32_t value = 0;
  reg::DWORD size = 4;
  const bool ok = reg::RegQueryValueEx(key, u"HtcAvrcpEnabled", nullptr, &value, &size) == 0;
  reg::RegCloseKey(key);
  return ok ? std::optional(value) : std::nullopt;
}

TEST_F(RecordsTest, GetterAnswersTheRecordsInOrder) {
  // Asked out of order, a record shows an empty description until index 0 was asked.
  orv::GenModule* first = GetGenModule(nullptr, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::u16string(first->description), u"");
  ASSERT_NE(GetGenModule(nullptr, 0), nullptr);
  EXPECT_EQ(std::u16string(GetGenModule(nullptr, 0)->description), u"Quillora Media Browser");
  // The pointer taken before index 0 was asked now shows its text, so the descriptions are filled
  // into the same record that was handed out earlier.
  EXPECT_EQ(std::u16string(first->description), u"Legacy Bluetooth Controls Plugin");
  EXPECT_EQ(std::u16string(GetGenModule(nullptr, 12)->description), u"Player State Plugin");
  for (std::uint32_t i = 0; i < 13; ++i) EXPECT_EQ(GetGenModule(nullptr, i)->version, 2u) << i;

  // Index 13 follows HtcAvrcpEnabled, written with its default when missing.
  {
    EnvGuard env;
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.Set("XDG_RUNTIME_DIR", "/nonexistent");
    EXPECT_EQ(GetGenModule(nullptr, 13), nullptr);
    // Nothing in this test stored the value before the getter ran, so this 0 is the default it
    // wrote; a missing value would read as nullopt.
    EXPECT_EQ(AvrcpValue(), 0u);
  }
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins", &key), 0);
  // A value in another form is the user's: the default stands in for it and it stays as it is.
  {
    EnvGuard env;
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.Set("XDG_RUNTIME_DIR", "/nonexistent");
    const char16_t text[] = u"1";
    // Type 1 is REG_SZ. The digit and its terminator take 2 * 2 = 4 bytes, the size of a DWORD, so
    // only the type tells this text from a number.
    reg::RegSetValueEx(key, u"HtcAvrcpEnabled", 1, text, sizeof text);
    EXPECT_EQ(GetGenModule(nullptr, 13), nullptr);
    char16_t stored[8] = {};
    reg::DWORD type = 0, size = sizeof stored;
    ASSERT_EQ(reg::RegQueryValueEx(key, u"HtcAvrcpEnabled", &type, stored, &size), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(std::u16string(stored), u"1");
  }
  const std::uint32_t on = 1;
  reg::RegSetValueEx(key, u"HtcAvrcpEnabled", 4, &on, 4);
  reg::RegCloseKey(key);
  ASSERT_NE(GetGenModule(nullptr, 13), nullptr);
  EXPECT_EQ(std::u16string(GetGenModule(nullptr, 13)->description), u"AVRCP TouchFlo3D Helper Plugin");
  EXPECT_EQ(GetGenModule(nullptr, 14), nullptr);
  EXPECT_EQ(GetGenModule(nullptr, 1000), nullptr);
}

TEST(Guard, TakenOnlyWhileAnotherProcessHoldsTheName) {
  const std::u16string name = u"OrvantoDownloaderPlugin-test-" + std::u16string(1, char16_t(u'a' + getpid() % 26));
  EXPECT_FALSE(IsGuardTaken(name));
  EXPECT_FALSE(IsGuardTaken(name)) << "the probe itself keeps nothing open";
  // Two pipes fix the order: the child reports on ready once it has tried to take the name, then
  // keeps it until a byte comes on release.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = plat::ipc::NamedEvent::Create(name, true, false);
    char c = held.valid() ? 1 : 0;
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit skips destructors and the test framework's exit work, so the name is given up by the
    // end of the process, not by the destructor of held.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  EXPECT_TRUE(IsGuardTaken(name));
  (void)!write(release[1], &c, 1);
  int status = 0;
  // The child must be gone before the last probe, which could otherwise still find the name held.
  waitpid(child, &status, 0);
  EXPECT_FALSE(IsGuardTaken(name));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_records_test
