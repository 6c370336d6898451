// The settings' queries over loaded values.
#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "settings_fake_store.h"

namespace orv::foundation_settings_query_test {
namespace {

class SettingsQueryTest : public ::testing::Test {
 protected:
  // Declared before s_ because members are built in declaration order and destroyed in reverse, so
  // the store outlives the Settings that was built from it.
  testing::FakeStore store_;
  Settings s_{store_};
};

TEST_F(SettingsQueryTest, ExcludedPaths) {
  // "Temp" has no leading slash, so it matches inside "/media/card/Temporary". Rooted items ignore
  // case but must end at a path separator or at the end of the path, which is why
  // "/usrlocal/music" and "/media/card/skipped" stay included.
  s_.SetExcludedFolders(u"/usr|/tmp|Temp|/media/card/skip");
  struct Case {
    const char16_t* path;
    bool excluded;
  } cases[] = {
      {u"/usr", true},
      {u"/usr/share/fonts", true},
      {u"/USR/share", true},
      {u"/usrlocal/music", false},
      {u"/home/u/usr/music", false},     // a rooted item matches only at the start
      {u"/media/card/Temporary", true},  // an unrooted item matches anywhere
      {u"/media/card/skip/a.mp3", true},
      {u"/media/card/skipped", false},
      {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(s_.IsExcludedPath(c.path), c.excluded) << (c.path[0] ? "path" : "empty");
  // With no list at all, the query has to answer false instead of reaching through the null
  // pointer, even for a path that was excluded a moment ago.
  s_.mediaPathExclude.reset();
  EXPECT_FALSE(s_.IsExcludedPath(u"/usr"));
}

TEST_F(SettingsQueryTest, OmittedExtensions) {
  for (const char16_t* e : {u"lst", u".lst", u"*.lst", u"LST", u"plt"}) EXPECT_TRUE(s_.IsOmittedExtension(e));
  // Near misses: a search for the bare text inside a stored list such as ";.lst;.plt;" would
  // accept "ls", ".l" and "lst;", so the whole extension has to match.
  for (const char16_t* e : {u"ls", u".l", u"mp3", u"lst;"}) EXPECT_FALSE(s_.IsOmittedExtension(e));
  EXPECT_FALSE(s_.IsOmittedExtension(nullptr));
}

TEST_F(SettingsQueryTest, ScaleBySpeed) {
  struct Case {
    // Speed 5 leaves the value alone, 1 divides it by the factor and 10 multiplies it: 1000 with
    // factor 2 gives 500 and 2000, with steps between, such as 1666 at speed 9. A factor of 0
    // changes nothing, and 1 divided by 3 stays 1 instead of dropping to 0.
    int32_t speed, value, factor, result;
  } cases[] = {
      {5, 1000, 2, 1000}, {3, 0, 2, 0},       {3, 1000, 0, 1000}, {1, 1000, 2, 500},
      {3, 150, 3, 83},    {9, 1000, 2, 1666}, {6, 12, 3, 12},     {1, 1, 3, 1},
      // Hand-edited speeds act as the options page's ends, 1 and 10.
      {INT32_MIN, 1000, 2, 500}, {0, 1000, 2, 500}, {11, 1000, 2, 2000}, {INT32_MAX, 150, 3, 450},
  };
  for (const Case& c : cases) {
    s_.uiSpeed = c.speed;
    EXPECT_EQ(s_.ScaleBySpeed(c.value, c.factor), c.result) << c.speed << " " << c.value << " " << c.factor;
  }
}

TEST_F(SettingsQueryTest, TitleFormatHashShiftsEachTextFromOne) {
  std::u16string sixteen(16, u'\x1');
  std::copy(sixteen.begin(), sixteen.end(), s_.songTitleFormat);
  s_.songTitleFormat[16] = 0;
  s_.streamTitleFormat[0] = u'A';
  s_.streamTitleFormat[1] = 0;
  uint32_t h = 0x12345678;
  // The shift wraps at 16, so the sixteenth character lands on bit 0. The sixteen ones together
  // flip the low 16 bits, turning 0x12345678 into 0x1234A987; the 'A' below, shifted by one, then
  // gives 0x1234A905.
  for (unsigned i = 1; i <= 16; ++i) h ^= 1u << (i % 16);
  h ^= 0x41u << 1;
  EXPECT_EQ(s_.TitleFormatHash(), h);
}

TEST_F(SettingsQueryTest, FolderListsAsText) {
  s_.SetWatchFolders(u"/|/home/u/Music");
  // The root folder is held as an empty string, so GetWatchFolders has to turn it back into "/"
  // for the text to survive the round trip.
  EXPECT_EQ(s_.mediaPathWatch->GetAt(1), u"");
  EXPECT_EQ(s_.mediaPathWatch->Count(), 2);
  EXPECT_EQ(s_.GetWatchFolders(), u"/|/home/u/Music");
  s_.SetWatchFolders(u"/home/u/Music");
  EXPECT_EQ(s_.GetWatchFolders(), u"/home/u/Music");
}

TEST_F(SettingsQueryTest, DefaultButtonsAddToTheirCommand) {
  // Cleared first, so that the 5 read back can only come from SetDefaultButtons.
  s_.SetButtonCommand(3, 0);
  s_.SetDefaultButtons(5);
  EXPECT_EQ(s_.GetButtonCommand(3), 5);
  s_.SetDefaultButtons(2);  // no defaults
  EXPECT_EQ(s_.FindButtonForCommand(8, 2), 16);
  EXPECT_TRUE(s_.IsCommandMapped(9));
  EXPECT_FALSE(s_.IsCommandMapped(33));
  EXPECT_TRUE(s_.IsActionPermitted(19));
  EXPECT_FALSE(s_.IsActionPermitted(4));
  s_.permitActions = 0;
  EXPECT_FALSE(s_.IsActionPermitted(1));
}

}  // namespace
}  // namespace orv::foundation_settings_query_test
