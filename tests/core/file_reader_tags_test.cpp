// The file reader's tag slots on the library's media item: file tags, dates and size from the file
// system, tags guessed from the path with their record, and the staleness test.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/file_reader.h"
#include "core/media_item_ref.h"
#include "foundation/settings.h"
#include "metadata/com.h"
#include "platform/files/files.h"
#include "support/test_dir.h"

namespace orv::core_file_reader_tags_test {
namespace {

std::optional<std::u16string> Text(MediaItem& item, TagId tag) {
  std::u16string out;
  if (!ItemGetString(item, tag, 0, &out)) return std::nullopt;
  return out;
}
std::optional<std::int32_t> Int(MediaItem& item, TagId tag, std::int32_t instance = 0) {
  std::int32_t out = 0;
  if (!ItemGetInt(item, tag, instance, &out)) return std::nullopt;
  return out;
}
std::vector<TagId> Guessed(MediaItem& item) {
  std::vector<TagId> out;
  for (std::int32_t i = 0; auto v = Int(item, TAG_DERIVED_TAGS, i); ++i) out.push_back(static_cast<TagId>(*v));
  return out;
}

class FileReaderTags : public ::testing::Test {
 protected:
  FileReaderTags()
      : saved_{GetSettings().formattingSmart, GetSettings().formattingReplaceAny, GetSettings().formattingComplexity} {
    Guessing(true, false, 2);
  }
  ~FileReaderTags() override {
    GetSettings().formattingSmart = saved_[0];
    GetSettings().formattingReplaceAny = saved_[1];
    GetSettings().formattingComplexity = saved_[2];
  }
  static void Guessing(bool on, bool replace, std::int32_t level) {
    GetSettings().formattingSmart = on;
    GetSettings().formattingReplaceAny = replace;
    GetSettings().formattingComplexity = level;
  }
  std::int32_t Read(const std::u16string& path) { return FileReaderRecord.readTags(&reader, path.c_str(), item.get()); }

  ReaderRecord reader = FileReaderRecord;
  MediaItemRef item = CreateEmptyMediaItem();
  std::int32_t saved_[3];
};

TEST_F(FileReaderTags, ARealFileGetsItsFileTagsDatesSizeAndGuesses) {
  TestDir dir;
  std::filesystem::create_directories(dir / "Queen - Jazz");
  WriteText(dir / "Queen - Jazz/03 Song.mp3", "12345");
  const std::u16string path = dir.u("Queen - Jazz/03 Song.mp3");

  ASSERT_EQ(Read(path), 0);
  MediaItem& it = *item.get();
  EXPECT_EQ(Text(it, TAG_FILE), path);
  EXPECT_EQ(Text(it, TAG_FILE_PATH), dir.u("Queen - Jazz"));
  EXPECT_EQ(Text(it, TAG_FILE_NAME), u"03 Song");
  EXPECT_EQ(Text(it, TAG_FILE_EXTENSION), u"mp3");
  EXPECT_EQ(Int(it, TAG_SIZE), 5);
  plat::files::FindData entry;
  ASSERT_TRUE(plat::files::GetFileAttributesEx(path, &entry));
  plat::time::FileTime written = 0;
  ASSERT_GE(it.GetFileTime(TAG_FILE_LAST_WRITE_DATE, &written), 0);
  // The item keeps times to the millisecond.
  EXPECT_EQ(written / 10'000, entry.lastWriteTime / 10'000);
  plat::time::FileTime created = 0;
  EXPECT_GE(it.GetFileTime(TAG_FILE_CREATION_DATE, &created), 0);

  // The folder holds artist and album; the name's leading number is the track.
  EXPECT_EQ(Text(it, TAG_ARTIST), u"Queen");
  EXPECT_EQ(Text(it, TAG_ALBUM), u"Jazz");
  EXPECT_EQ(Text(it, TAG_TITLE), u"Song");
  EXPECT_EQ(Int(it, TAG_TRACK_NUMBER), 3);
  EXPECT_EQ(Guessed(it), (std::vector<TagId>{TAG_ARTIST, TAG_TITLE, TAG_ALBUM, TAG_TRACK_NUMBER}));

  // Guessing again (replace on, so it runs) lists no tag twice.
  Guessing(true, true, 2);
  ItemSetString(it, TAG_ARTIST, 0, u"");
  ASSERT_EQ(Read(path), 0);
  EXPECT_EQ(Guessed(it), (std::vector<TagId>{TAG_ARTIST, TAG_TITLE, TAG_ALBUM, TAG_TRACK_NUMBER}));

  // The item matches its file until the file changes size.
  std::uint32_t stale = 9;
  EXPECT_EQ(FileReaderRecord.isStale(&reader, path.c_str(), 1, &entry, &it, &stale), 0);
  EXPECT_EQ(stale, 0u);
  plat::files::FindData changed = entry;
  changed.size = 6;
  EXPECT_EQ(FileReaderRecord.isStale(&reader, path.c_str(), 1, &changed, &it, &stale), 0);
  EXPECT_EQ(stale, 1u);
  // Within the same second the write time still matches; a second later it does not.
  changed = entry;
  changed.lastWriteTime = entry.lastWriteTime / 10'000'000 * 10'000'000 + 9'999'999;
  EXPECT_EQ(FileReaderRecord.isStale(&reader, path.c_str(), 1, &changed, &it, &stale), 0);
  EXPECT_EQ(stale, 0u);
  changed.lastWriteTime += 1;
  EXPECT_EQ(FileReaderRecord.isStale(&reader, path.c_str(), 1, &changed, &it, &stale), 0);
  EXPECT_EQ(stale, 1u);
  // An item without size or date is stale.
  MediaItemRef bare = CreateEmptyMediaItem();
  EXPECT_EQ(FileReaderRecord.isStale(&reader, path.c_str(), 1, &entry, bare.get(), &stale), 0);
  EXPECT_EQ(stale, 1u);
  // Bad calls.
  EXPECT_EQ(FileReaderRecord.isStale(&reader, path.c_str(), 2, &entry, &it, &stale), E_FAIL);
  EXPECT_EQ(FileReaderRecord.isStale(&reader, u"song.mp3", 1, &entry, &it, &stale), E_FAIL);
  EXPECT_EQ(FileReaderRecord.isStale(&reader, path.c_str(), 1, nullptr, &it, &stale), E_FAIL);
}

TEST_F(FileReaderTags, APathAloneGetsItsPathTagsAndGuessesButNoDatesOrSize) {
  struct Case {
    std::u16string path;
    std::int32_t level;
    std::optional<std::u16string> artist, album, title;
  };
  const Case cases[] = {
      {u"/no/such/Music/Artist/Album/Track.mp3", 1, u"Artist", u"Album", u"Track"},
      {u"/no/such/Music/Artist/Album/Track.mp3", 0, std::nullopt, std::nullopt, u"Track"},
      {u"/no/such/Music/Queen - Jazz/03 Song.mp3", 2, u"Queen", u"Jazz", u"Song"},
  };
  for (const Case& k : cases) {
    item = CreateEmptyMediaItem();
    Guessing(true, false, k.level);
    ASSERT_EQ(Read(k.path), 0);
    MediaItem& it = *item.get();
    EXPECT_EQ(Text(it, TAG_FILE), k.path);
    EXPECT_EQ(Text(it, TAG_ARTIST), k.artist) << k.level;
    EXPECT_EQ(Text(it, TAG_ALBUM), k.album) << k.level;
    EXPECT_EQ(Text(it, TAG_TITLE), k.title) << k.level;
    EXPECT_EQ(Int(it, TAG_SIZE), std::nullopt);
    plat::time::FileTime t = 0;
    EXPECT_LT(it.GetFileTime(TAG_FILE_LAST_WRITE_DATE, &t), 0);
  }
}

TEST_F(FileReaderTags, GuessingStopsForTaggedItemsOverridesAndBadCalls) {
  const std::u16string path = u"/no/such/Artist/Album/Track.mp3";
  Guessing(true, false, 1);
  // An item that has an Artist gets no guesses without replace.
  ItemSetString(*item.get(), TAG_ARTIST, 0, u"Known");
  ASSERT_EQ(Read(path), 0);
  EXPECT_EQ(Text(*item.get(), TAG_ALBUM), std::nullopt);
  EXPECT_TRUE(Guessed(*item.get()).empty());

  // With replace, only an item holding Artist, Song title and Album stops it; a value it holds is
  // replaced then.
  Guessing(true, true, 1);
  ASSERT_EQ(Read(path), 0);
  EXPECT_EQ(Text(*item.get(), TAG_ARTIST), u"Artist");

  // The item's own override wins over the settings: negative turns guessing off.
  item = CreateEmptyMediaItem();
  ItemSetInt(*item.get(), TAG_GUESS_OPTIONS, 0, -1);
  ASSERT_EQ(Read(path), 0);
  EXPECT_EQ(Text(*item.get(), TAG_TITLE), std::nullopt);
  item = CreateEmptyMediaItem();
  Guessing(false, false, 0);
  ItemSetInt(*item.get(), TAG_GUESS_OPTIONS, 0, 1 | (1 << 2));  // on, level 1
  ASSERT_EQ(Read(path), 0);
  EXPECT_EQ(Text(*item.get(), TAG_ALBUM), u"Album");

  EXPECT_EQ(Read(u"relative/Track.mp3"), E_FAIL);
  EXPECT_EQ(FileReaderRecord.readTags(&reader, path.c_str(), nullptr), E_FAIL);
  EXPECT_EQ(FileReaderRecord.readTags(&reader, nullptr, item.get()), E_FAIL);
}

}  // namespace
}  // namespace orv::core_file_reader_tags_test

namespace orv::core_file_reader_tags_test {
namespace {

// The int lists of an item (derived, guessed and changed tags) are read in one pass; they end at the first
// missing instance and list a value once.
TEST(ItemIntList, EndsAtTheFirstGapAndListsAValueOnce) {
  MediaItemRef item = CreateEmptyMediaItem();
  constexpr TagId kList = TAG_DERIVED_TAGS;
  for (int32_t instance : {0, 1, 3}) ItemSetInt(*item.get(), kList, instance, 100 + instance);
  EXPECT_EQ(ItemIntList(*item.get(), kList), (std::vector<int32_t>{100, 101}));
  EXPECT_EQ(ItemInstanceCount(*item.get(), kList), 2);
  ItemListIntOnce(*item.get(), kList, 101);
  EXPECT_EQ(ItemInstanceCount(*item.get(), kList), 2);
  ItemListIntOnce(*item.get(), kList, 7);  // fills the gap, which joins instance 3 to the list
  EXPECT_EQ(ItemIntList(*item.get(), kList), (std::vector<int32_t>{100, 101, 7, 103}));
}

}  // namespace
}  // namespace orv::core_file_reader_tags_test
