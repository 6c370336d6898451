#include "core/name_value_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "data_folder_fixture.h"
#include "foundation/settings.h"

namespace orv::core_name_value_list_test {
namespace {

using testing::DataFolderTest;
using testing::FileSizeLimit;

using testing::Units;
std::string EntryBytes(std::u16string_view name, uint32_t value) { return testing::WordTextBytes(value, name); }

class Bookmarks : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    savedLimit_ = GetSettings().bookmarkTableSize;
    GetSettings().bookmarkTableSize = 300;
  }
  void TearDown() override {
    GetSettings().bookmarkTableSize = savedLimit_;
    DataFolderTest::TearDown();
  }
  static std::vector<std::u16string> Names(const NameValueList& list) {
    std::vector<std::u16string> names;
    for (const auto& e : list.entries()) names.push_back(e.name);
    return names;
  }
  int32_t savedLimit_ = 0;
};

TEST_F(Bookmarks, FileRoundTripIsByteExact) {
  NameValueList list(kBookmarksFile);
  list.Set(u"/music/a.mp3", 61000);
  list.Set(u"*1*/music/a.mp3", 0x12345678);
  list.Set(u"/music/\u00E9t\u00E9 \U0001F3B5.ogg", -5);
  ASSERT_TRUE(list.Save());
  const std::string expected = EntryBytes(u"/music/a.mp3", 61000) + EntryBytes(u"*1*/music/a.mp3", 0x12345678) +
                               EntryBytes(u"/music/\u00E9t\u00E9 \U0001F3B5.ogg", 0xFFFFFFFB) + Units({0});
  EXPECT_EQ(Slurp("bookmarks.dat"), expected);

  NameValueList back(kBookmarksFile);
  back.Load();
  EXPECT_EQ(Names(back), Names(list));
  EXPECT_EQ(back.Find(u"/music/\u00E9t\u00E9 \U0001F3B5.ogg"), -5);
  EXPECT_EQ(back.Find(u"*1*/music/a.mp3"), 0x12345678);
}

TEST_F(Bookmarks, EmptyListIsTwoZeroBytes) {
  NameValueList list(kBookmarksFile);
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(Slurp("bookmarks.dat"), std::string(2, '\0'));
  list.Load();
  EXPECT_TRUE(list.entries().empty());
}

TEST_F(Bookmarks, TruncatedFileLoadsOnlyWholeEntries) {
  const std::string e1 = EntryBytes(u"/a.mp3", 1), e2 = EntryBytes(u"*2*/a.mp3", 2), e3 = EntryBytes(u"/b.mp3", 3);
  const std::string full = e1 + e2 + e3 + Units({0});
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    Put("bookmarks.dat", full.substr(0, cut));
    NameValueList list(kBookmarksFile);
    list.Load();
    size_t whole = 0;
    for (size_t end : {e1.size(), e1.size() + e2.size(), e1.size() + e2.size() + e3.size()}) whole += cut >= end;
    ASSERT_EQ(list.entries().size(), whole) << "cut at " << cut;
    if (whole >= 1) {
      EXPECT_EQ(list.entries()[0].name, u"/a.mp3");
    }
    if (whole == 3) {
      EXPECT_EQ(list.entries()[2].value, 3);
    }
  }
}

TEST_F(Bookmarks, SetRules) {
  NameValueList list(kBookmarksFile);
  list.Set(u"/Music/A.mp3", 100);
  list.Set(u"/b.mp3", 200);
  EXPECT_EQ(list.Find(u"/music/a.MP3"), 100);  // without case
  list.Set(u"/MUSIC/a.mp3", 300);              // one entry, the newer value, now the newest
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"/b.mp3", u"/MUSIC/a.mp3"}));
  EXPECT_EQ(list.Find(u"/music/a.MP3"), 300);  // the cache follows the change

  list.Set(u"*3*", 50);  // a bookmark number without a path is only removed
  EXPECT_EQ(list.FindIndex(u"*3*"), -1);
  list.Set(u"*3*/b.mp3", 50);
  list.Set(u"*3*", 50);
  EXPECT_EQ(list.Find(u"*3*/b.mp3"), 50);
  list.Set(u"/b.mp3", -1);  // -1 removes
  EXPECT_EQ(list.Find(u"/b.mp3"), -1);
  EXPECT_EQ(list.FindIndex(u"/b.mp3"), -1);
  EXPECT_EQ(list.Find(u""), -1);
}

TEST_F(Bookmarks, QueriesByKind) {
  NameValueList list(kBookmarksFile);
  list.Set(u"/a.mp3", 1);
  list.Set(u"*1*/a.mp3", 10);
  list.Set(u"/b.mp3", 2);
  list.Set(u"*2*/a.mp3", 20);
  EXPECT_EQ(list.CountResume(), 2);
  EXPECT_EQ(list.IndexOfResume(0), 0);
  EXPECT_EQ(list.IndexOfResume(1), 2);
  EXPECT_EQ(list.IndexOfResume(2), -1);
  std::u16string name;
  int32_t value = 0;
  list.GetAt(&name, 1, &value);
  EXPECT_EQ(name, u"*2*/a.mp3");
  EXPECT_EQ(value, 20);
  list.GetAt(&name, 2, &value);
  EXPECT_EQ(name, u"");
  list.LastResumeName(&name);
  EXPECT_EQ(name, u"/b.mp3");
  list.FreeEntries();
  list.LastResumeName(&name);
  EXPECT_EQ(name, u"");
  EXPECT_EQ(list.Find(u"/a.mp3"), -1);
}

TEST_F(Bookmarks, ResumeEntriesAreLimitedUserBookmarksAreNot) {
  NameValueList list(kBookmarksFile);
  for (int i = 0; i < 50; ++i) list.Set(u"*1*/user" + std::u16string(1, char16_t(0x4E00 + i)), i);
  // Names that differ in a character without case forms.
  auto resume = [](int i) { return u"/r" + std::u16string(1, char16_t(0x4E00 + i)); };
  for (int i = 0; i < 301; ++i) list.Set(resume(i), i);
  EXPECT_EQ(list.CountResume(), 300);
  EXPECT_EQ(list.Find(resume(0)), -1);  // the oldest went
  EXPECT_EQ(list.Find(resume(1)), 1);
  EXPECT_EQ(list.entries().size(), 350u);
}

// Loading goes through the same rules as setting the pairs one after the other: a file with
// duplicates (in other cases), removals, bare bookmark numbers and more resume entries than the table
// holds loads into exactly what the one-by-one Set calls give.
TEST_F(Bookmarks, LoadingEqualsSettingOneByOne) {
  GetSettings().bookmarkTableSize = 7;
  std::mt19937 rng(11);
  const std::u16string names[] = {u"/a", u"/A", u"/b", u"/c",    u"/d",    u"/e",    u"/f",  u"/g",  u"/h",
                                  u"/i", u"/J", u"/j", u"*1*/a", u"*1*/A", u"*2*/a", u"*1*", u"*2*", u"x"};
  for (int round = 0; round < 20; ++round) {
    NameValueList incremental(kBookmarksFile);
    incremental.Set(u"/pre", 5);
    std::string file;
    for (int i = 0; i < 60; ++i) {
      const std::u16string& n = names[rng() % std::size(names)];
      const int32_t v = rng() % 5 == 0 ? -1 : static_cast<int32_t>(rng() % 1000);
      incremental.Set(n, v);
      file += EntryBytes(n, static_cast<uint32_t>(v));
    }
    Put("bookmarks.dat", file + Units({0}));
    NameValueList loaded(kBookmarksFile);
    loaded.Set(u"/pre", 5);
    loaded.Load();
    ASSERT_EQ(Names(loaded), Names(incremental)) << "round " << round;
    for (const auto& e : incremental.entries()) EXPECT_EQ(loaded.Find(e.name), e.value);
  }
}

TEST_F(Bookmarks, WithoutFileTheOldRegistryValueMovesOver) {
  SettingsStore& store = GetSettings().store();
  const std::string data = EntryBytes(u"/old.mp3", 4242) + Units({0});
  ASSERT_TRUE(store.Set(kSettingsKey, u"Bookmarks", kRegBinary,
                        std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size())));
  NameValueList list(kBookmarksFile);
  list.Load();
  EXPECT_EQ(list.Find(u"/old.mp3"), 4242);
  StoredValue gone;
  EXPECT_FALSE(store.Query(kSettingsKey, u"Bookmarks", &gone));
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(Slurp("bookmarks.dat"), data);

  NameValueList none(u"other.dat");  // neither file nor value
  none.Load();
  EXPECT_TRUE(none.entries().empty());
}

TEST_F(Bookmarks, FailedSaveLeavesTheOldFile) {
  NameValueList list(kBookmarksFile);
  list.Set(u"/kept.mp3", 1);
  ASSERT_TRUE(list.Save());
  const std::string before = Slurp("bookmarks.dat");
  for (int i = 0; i < 100; ++i) list.Set(u"/some/longer/path/to/a/file" + std::u16string(1, char16_t(0x100 + i)), i);
  {
    FileSizeLimit limit(512);
    EXPECT_FALSE(list.Save());
  }
  EXPECT_EQ(Slurp("bookmarks.dat"), before);
}

}  // namespace
}  // namespace orv::core_name_value_list_test
