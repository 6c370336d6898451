/*
 * Checks the process-wide tables that map a module name and an id to a string, or a module name, a
 * type and a name to raw bytes. Two registrars fill the module "test_lookup" before any test runs,
 * and several tests read it. Tests that need their own entries register them under module names of
 * their own, because registrations stay until the module is forgotten. Lookups answer with an
 * optional, so a missing entry and an empty one stay apart.
 */
#include "platform/resources/resources.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace platform_resources_lookup_test {

namespace pr = plat::resources;

namespace {

// Registered at static initialisation, as a module's own table would be.
constexpr pr::StringEntry kStrings[] = {
    {115, u"Nothing to configure."}, {201, u"Save"}, {300, u""}, {301, u"a\U0001F3B5b"},  // a, surrogate pair, b
};
// The registrar's constructor does the registering, so the object is never used again by name.
const pr::StringTableRegistrar kRegisterStrings("test_lookup", kStrings);

constexpr std::uint8_t kSkin[] = {'P', 'K', 3, 4};
// The lookup test below expects a pointer to these very bytes, so the array must live as long as
// the registration.
const pr::ResourceRegistrar kRegisterSkin("test_lookup", "SKIN", 140, kSkin);

}  // namespace

TEST(ResourcesLookup, StringsPresentEmptyAndMissing) {
  EXPECT_EQ(pr::LoadString("test_lookup", 201), u"Save");
  // Id 300 is registered with no text and must still have a value, while the unregistered 202 has
  // none.
  const auto empty = pr::LoadString("test_lookup", 300);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(pr::LoadString("test_lookup", 202).has_value());
  EXPECT_FALSE(pr::LoadString("no_such_module", 201).has_value());
}

// An unloaded library's tables go, and loading it again registers its new copy.
TEST(ResourcesLookup, AForgottenModuleRegistersAnew) {
  static constexpr pr::StringEntry first[] = {{7, u"Old"}};
  static constexpr pr::StringEntry second[] = {{7, u"New"}};
  static constexpr std::uint8_t dialog[] = {1, 2, 3};
  pr::RegisterStringTable("test_forget", first);
  pr::RegisterResource("test_forget", 5, 500, dialog);
  // This module's name begins with the forgotten one's, so its survival shows that names are
  // matched whole.
  pr::RegisterStringTable("test_forget_other", first);
  pr::ForgetModuleResources("test_forget");
  EXPECT_FALSE(pr::LoadString("test_forget", 7).has_value());
  EXPECT_FALSE(pr::FindResource("test_forget", 5, 500).has_value());
  EXPECT_EQ(pr::LoadString("test_forget_other", 7), u"Old");
  // Zero conflicts shows the old entry is gone: with "Old" still held for id 7, "New" would count
  // as one.
  EXPECT_EQ(pr::RegisterStringTable("test_forget", second), 0u);
  EXPECT_EQ(pr::LoadString("test_forget", 7), u"New");
  // An unknown module has nothing to drop; the call only has to return.
  pr::ForgetModuleResources("no_such_module");
}

TEST(ResourcesLookup, ModulesKeepTheirOwnIds) {
  static constexpr pr::StringEntry a[] = {{200, u"Play"}};
  static constexpr pr::StringEntry b[] = {{200, u"Quillora"}};
  pr::RegisterStringTable("test_mod_a", a);
  pr::RegisterStringTable("test_mod_b", b);
  EXPECT_EQ(pr::LoadString("test_mod_a", 200), u"Play");
  EXPECT_EQ(pr::LoadString("test_mod_b", 200), u"Quillora");
}

TEST(ResourcesLookup, DuplicateIdsKeepTheFirst) {
  static constexpr pr::StringEntry first[] = {{1, u"one"}, {2, u"two"}};
  static constexpr pr::StringEntry later[] = {{2, u"zwei"}, {3, u"drei"}, {3, u"trois"}, {1, u"one"}};
  EXPECT_EQ(pr::RegisterStringTable("test_dup", first), 0u);
  // The result counts refused entries: "zwei" loses to "two" and "trois" loses to "drei" from the
  // same table, which makes 2.
  EXPECT_EQ(pr::RegisterStringTable("test_dup", later), 2u);  // the same text again is no conflict
  EXPECT_EQ(pr::LoadString("test_dup", 2), u"two");
  EXPECT_EQ(pr::LoadString("test_dup", 3), u"drei");

  static constexpr std::uint8_t x[] = {1}, y[] = {2};
  EXPECT_TRUE(pr::RegisterResource("test_dup", pr::kTypeDialog, 129, x));
  EXPECT_FALSE(pr::RegisterResource("test_dup", pr::kTypeDialog, 129, y));
  EXPECT_TRUE(pr::RegisterResource("test_dup", "text", "notice", x));
  EXPECT_FALSE(pr::RegisterResource("test_dup", "TEXT", "NOTICE", y));  // names ignore case
  // Comparing addresses rather than contents shows that the first registration's own memory is
  // served.
  EXPECT_EQ(pr::FindResource("test_dup", pr::kTypeDialog, 129)->data(), x);
}

// The size counts UTF-16 units including the terminator, and the result leaves the terminator out.
// For id 301 and size 3 there is room for two units, but the second would be the first half of the
// pair, so only "a" is written and 1 returned. Missing and empty strings both give 0 here.
TEST(ResourcesLookup, BufferFormTruncatesAndTerminates) {
  struct Case {
    std::uint32_t id;
    int size;
    std::u16string want;
  } cases[] = {
      {201, 64, u"Save"},
      {201, 5, u"Save"},  // exactly fits with its terminator
      {201, 4, u"Sav"},
      {201, 1, u""},
      {202, 8, u""},  // missing
      {300, 8, u""},  // empty
      {301, 5, u"a\U0001F3B5b"},
      {301, 3, u"a"},  // never half a surrogate pair
      {301, 4, u"a\U0001F3B5"},
  };
  for (const auto& c : cases) {
    // One unit more than the largest size, 64, so that the unit just past the stated size can be
    // checked in every case.
    std::array<char16_t, 65> buf;
    // With a filler that is not zero, a terminator found later must have been written by the call.
    buf.fill(u'#');
    const int n = pr::LoadString("test_lookup", c.id, buf.data(), c.size);
    EXPECT_EQ(n, static_cast<int>(c.want.size())) << c.id << "/" << c.size;
    EXPECT_EQ(std::u16string(buf.data()), c.want) << c.id << "/" << c.size;
    EXPECT_EQ(buf[c.size], u'#') << "wrote past the buffer: " << c.id << "/" << c.size;
  }
  // With size 0 there is no room even for a terminator, so nothing may be written.
  char16_t untouched = u'#';
  EXPECT_EQ(pr::LoadString("test_lookup", 201, &untouched, 0), 0);
  EXPECT_EQ(untouched, u'#');
}

TEST(ResourcesLookup, BinaryResourcesByNumberOrName) {
  const auto skin = pr::FindResource("test_lookup", "skin", 140);  // type names ignore case
  ASSERT_TRUE(skin.has_value());
  EXPECT_EQ(skin->data(), kSkin);
  EXPECT_EQ(skin->size(), sizeof kSkin);

  EXPECT_FALSE(pr::FindResource("test_lookup", "SKIN", 141).has_value());
  EXPECT_FALSE(pr::FindResource("test_lookup", "TEXT", 140).has_value());
  EXPECT_FALSE(pr::FindResource("test_lookup", 140, 140).has_value());  // number 140 is not a name

  // A resource of no bytes is still found, as an empty string is.
  pr::RegisterResource("test_lookup", "TEXT", 138, {});
  const auto empty = pr::FindResource("test_lookup", "TEXT", 138);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(ResourcesLookup, RegistrationAndLookupFromManyThreads) {
  static constexpr pr::StringEntry table[] = {{7, u"seven"}};
  std::vector<std::thread> threads;
  std::array<int, 4> found{};
  for (int i = 0; i < 4; ++i) {
    // Each thread counts only in its own slot of the array, so no lock is needed; the slots are
    // read after the joins. Registering the same table 200 times is no conflict.
    threads.emplace_back([i, &found] {
      const std::string module = "test_thread_" + std::to_string(i);
      for (int k = 0; k < 200; ++k) {
        pr::RegisterStringTable(module, table);
        if (pr::LoadString(module, 7) == u"seven" && pr::LoadString("test_lookup", 201) == u"Save") ++found[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  // A full 200 means no round missed either its own module's string or the shared one while other
  // threads were registering.
  for (int f : found) EXPECT_EQ(f, 200);
}

}  // namespace platform_resources_lookup_test
