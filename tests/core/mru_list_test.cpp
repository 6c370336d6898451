#include "core/mru_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "../foundation/settings_fake_store.h"
#include "data_folder_fixture.h"
#include "foundation/settings.h"

namespace orv::core_mru_list_test {
namespace {

using testing::DataFolderTest;

using testing::Units;
std::string Record(uint32_t id, std::u16string_view text) { return testing::WordTextBytes(id, text); }

class RecentTexts : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    settings.Load();  // bookmarkTableSize 300
  }
  MruList Make() { return MruList(kMruListFile, settings); }
  static std::vector<std::u16string> Texts(const MruList& list, uint32_t id) {
    std::vector<std::u16string> texts;
    char16_t buffer[300];
    for (int32_t n = 0; list.GetText(id, n, buffer, std::size(buffer)); ++n) texts.emplace_back(buffer);
    return texts;
  }

  testing::FakeStore store;
  Settings settings{store};
};

TEST_F(RecentTexts, FileLayoutIsByteExact) {
  MruList list = Make();
  list.Add(kMruUrls, u"http://radio.example/a.pls");
  list.Add(kMruFolders, u"/music/\u00E9t\u00E9");
  list.Add(0x00030001, u"\U0001F3B5");
  ASSERT_TRUE(list.Save());
  const std::string expected = Record(1, u"http://radio.example/a.pls") + Record(2, u"/music/\u00E9t\u00E9") +
                               Record(0x00030001, u"\U0001F3B5") + Units({0});
  EXPECT_EQ(Slurp("mrulist.dat"), expected);
  struct stat st;
  ASSERT_EQ(::stat(PathOf("mrulist.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  MruList back = Make();
  back.Load();
  ASSERT_EQ(back.entries().size(), 3u);
  EXPECT_EQ(Texts(back, kMruUrls), std::vector<std::u16string>{u"http://radio.example/a.pls"});
  EXPECT_EQ(back.entries()[2].id, 0x00030001u);
  EXPECT_EQ(back.entries()[2].text, u"\U0001F3B5");

  MruList empty = Make();
  ASSERT_TRUE(empty.Save());
  EXPECT_EQ(Slurp("mrulist.dat"), std::string(2, '\0'));
  MruList none(u"absent.dat", settings);
  none.Load();
  EXPECT_TRUE(none.entries().empty());
}

TEST_F(RecentTexts, AddKeepsOneNewestCopyPerListAndAFewHundredInAll) {
  MruList list = Make();
  list.Add(kMruUrls, u"http://a");
  list.Add(kMruFolders, u"http://a");  // another list: its own entry
  list.Add(kMruUrls, u"http://b");
  list.Add(kMruUrls, u"http://a");  // now the newest of list 1
  list.Add(kMruUrls, u"");          // nothing
  EXPECT_EQ(Texts(list, kMruUrls), (std::vector<std::u16string>{u"http://b", u"http://a"}));
  EXPECT_EQ(Texts(list, kMruFolders), std::vector<std::u16string>{u"http://a"});

  list.Remove(kMruUrls, u"http://A");  // exact texts only
  list.Remove(kMruUrls, u"http://b");
  EXPECT_EQ(Texts(list, kMruUrls), std::vector<std::u16string>{u"http://a"});

  // 300 in all lists together: the 301st drops the oldest of any list.
  MruList full = Make();
  for (int i = 0; i < 301; ++i) full.Add(i % 2 ? kMruUrls : kMruFolders, u"t" + std::u16string(1, char16_t(0x100 + i)));
  ASSERT_EQ(full.entries().size(), 300u);
  EXPECT_EQ(full.entries().front().text, u"t" + std::u16string(1, char16_t(0x101)));
}

// Typed URLs are shown again and kept in a file: a password in one is left out, also of an older file.
TEST_F(RecentTexts, AUrlsPasswordIsNeverKept) {
  const struct {
    std::u16string typed, kept;
  } cases[] = {
      {u"http://me:s3cret@host:8000/feed.xml", u"http://me@host:8000/feed.xml"},
      {u"http://me@host/feed.xml", u"http://me@host/feed.xml"},
      {u"http://host/a:b@c", u"http://host/a:b@c"},
      {u"mms://u:p:q@h@x/s?t=1", u"mms://u@x/s?t=1"},
      {u"/media/notes:1@home", u"/media/notes:1@home"},
  };
  MruList list = Make();
  for (const auto& c : cases) {
    list.Add(kMruUrls, c.typed);
    EXPECT_EQ(Texts(list, kMruUrls).back(), c.kept);
  }
  Put("mrulist.dat", Record(kMruUrls, u"http://me:s3cret@host/x") + std::string(2, '\0'));
  MruList loaded = Make();
  loaded.Load();
  EXPECT_EQ(Texts(loaded, kMruUrls), std::vector<std::u16string>{u"http://me@host/x"});
}

TEST_F(RecentTexts, GetTextCutsAndTerminates) {
  MruList list = Make();
  list.Add(kMruUrls, u"abcdef");
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_TRUE(list.GetText(kMruUrls, 0, buffer, 4));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_TRUE(list.GetText(kMruUrls, 0, buffer, 1));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_FALSE(list.GetText(kMruUrls, 1, buffer, 4));
  EXPECT_FALSE(list.GetText(kMruUrls, -1, buffer, 4));
  EXPECT_FALSE(list.GetText(kMruFolders, 0, buffer, 4));
}

// A file cut anywhere loads exactly the records that are whole, and nothing else is touched.
TEST_F(RecentTexts, TruncatedFileLoadsOnlyWholeRecords) {
  const std::string r1 = Record(1, u"http://one"), r2 = Record(2, u"/folder"), r3 = Record(1, u"http://three");
  const std::string full = r1 + r2 + r3 + Units({0});
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    Put("mrulist.dat", full.substr(0, cut));
    MruList list = Make();
    list.Load();
    size_t whole = 0;
    for (size_t end : {r1.size(), r1.size() + r2.size(), r1.size() + r2.size() + r3.size()}) whole += cut >= end;
    ASSERT_EQ(list.entries().size(), whole) << "cut at " << cut;
    if (whole == 3) {
      EXPECT_EQ(list.entries()[2].text, u"http://three");
    }
  }
}

// Loading goes through Add's rules: repeats collapse to their last place and the newest 300 stay.
TEST_F(RecentTexts, LoadingEqualsAddingOneByOne) {
  settings.bookmarkTableSize = 9;
  std::mt19937 rng(5);
  const std::u16string texts[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"A", u""};
  for (int round = 0; round < 20; ++round) {
    MruList incremental = Make();
    incremental.Add(3, u"pre");
    std::string file;
    for (int i = 0; i < 60; ++i) {
      const uint32_t id = 1 + rng() % 3;
      const std::u16string& t = texts[rng() % std::size(texts)];
      incremental.Add(id, t);
      file += Record(id, t);
    }
    Put("mrulist.dat", file + Units({0}));
    MruList loaded = Make();
    loaded.Add(3, u"pre");
    loaded.Load();
    ASSERT_EQ(loaded.entries().size(), incremental.entries().size()) << "round " << round;
    for (size_t i = 0; i < loaded.entries().size(); ++i) {
      EXPECT_EQ(loaded.entries()[i].id, incremental.entries()[i].id);
      EXPECT_EQ(loaded.entries()[i].text, incremental.entries()[i].text);
    }
  }
}

// Save keeps the newest records that fit below 0x40000 bytes; Load reads no further than that.
TEST_F(RecentTexts, FileStaysBelowItsSizeLimit) {
  const std::u16string big(30000, u'x');  // 60,006 bytes a record
  MruList list = Make();
  for (int i = 0; i < 6; ++i) list.Add(kMruFolders, std::u16string(1, char16_t(u'0' + i)) + big);
  ASSERT_TRUE(list.Save());
  const std::string file = Slurp("mrulist.dat");
  EXPECT_LT(file.size(), kMruFileLimit);
  EXPECT_EQ(file.size(), 4 * (4 + 2 * 30002) + 2u);  // four fit, the two oldest do not
  MruList back = Make();
  back.Load();
  ASSERT_EQ(back.entries().size(), 4u);
  EXPECT_EQ(back.entries().front().text[0], u'2');
  EXPECT_EQ(back.entries().back().text[0], u'5');

  // An oversized file from elsewhere: the records wholly inside the first 0x40000 bytes load, the one
  // across the limit and those after it do not.
  std::string oversized;
  int inside = 0;
  while (oversized.size() + Record(1, big).size() <= kMruFileLimit) {
    oversized += Record(1, std::u16string(1, char16_t(u'a' + inside)) + big);
    ++inside;
  }
  for (int i = 0; i < 3; ++i) oversized += Record(2, std::u16string(1, char16_t(u'A' + i)) + big);
  oversized += Units({0});
  ASSERT_GT(oversized.size(), kMruFileLimit);
  Put("mrulist.dat", oversized);
  MruList loaded = Make();
  loaded.Load();
  ASSERT_EQ(loaded.entries().size(), static_cast<size_t>(inside));
  for (const auto& e : loaded.entries()) EXPECT_EQ(e.id, 1u);
}

TEST_F(RecentTexts, FailedSaveLeavesTheOldFile) {
  MruList list = Make();
  list.Add(kMruUrls, u"http://kept");
  ASSERT_TRUE(list.Save());
  const std::string before = Slurp("mrulist.dat");
  list.Add(kMruUrls, std::u16string(5000, u'y'));
  {
    testing::FileSizeLimit limit(1000);
    EXPECT_FALSE(list.Save());
  }
  EXPECT_EQ(Slurp("mrulist.dat"), before);
}

}  // namespace
}  // namespace orv::core_mru_list_test
