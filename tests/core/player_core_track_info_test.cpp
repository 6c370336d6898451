// Track information: playlist entries get their title and length through the core, from the library's
// row or from the file; entries that yield nothing are retried and given up; files the library has no
// row for are described by the file reader.
#include <filesystem>

#include "core_fixture.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::testing::core_player_core_track_info_test {
namespace {

std::u16string Fixture(const char* name) { return plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/" + name); }

// The core as the program gets it (built-in decoders, the file reader, the library stand-in), started,
// with a playlist of real files.
TEST(TrackInfoOfRealFiles, EntriesOfAPlaylistGetTitlesAndLengths) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  Playlist& list = *core->GetPlaylist();
  const char* files[] = {"tags/id3_ffmpeg_v24.mp3", "ogg/stereo.ogg", "aac/tags.m4a", "wave/alaw.wav",
                         "mp3/cbr128.mp3"};
  for (const char* name : files) list.Insert(Fixture(name).c_str(), -1, nullptr, kLengthUnknown);
  ASSERT_EQ(list.CountPendingEntries(), 5);

  for (int32_t i = 0; i < list.GetCount(); ++i) list.RequestEntryInfo(i, 0);
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_FALSE(list.GetEntry(i)->title.empty());
    EXPECT_GT(list.GetEntryLength(i), 0);
    EXPECT_EQ(list.GetEntryInfoPending(i), 0);
  }
  // The tagged file's title comes from its tags by the song title format.
  EXPECT_NE(list.GetEntry(0)->title.find(u"Caf\u00e9 4"), std::u16string::npos) << U8(list.GetEntry(0)->title);

  // An entry whose file is gone is tried four times (1 -> 2 -> 3 -> 4), and the probe at 4 finds it
  // missing and gives it up.
  const std::u16string gone = plat::text::Utf8ToUtf16(home.path() + "/gone.mp3");
  list.Insert(gone.c_str(), -1, nullptr, kLengthUnknown);
  const int32_t index = list.GetCount() - 1;
  std::vector<int32_t> counters;
  for (int i = 0; i < 4; ++i) {
    list.RequestEntryInfo(index, 0);
    counters.push_back(list.GetEntryInfoPending(index));
  }
  EXPECT_EQ(counters, (std::vector<int32_t>{2, 3, 4, 0}));
  EXPECT_TRUE(list.GetEntry(index)->title.empty());
  // With the write flag the probe runs at once.
  list.Insert(gone.c_str(), -1, nullptr, kLengthUnknown);
  core->ReadTrackInfo(&list, index + 1, &gone, 0, 1);
  EXPECT_EQ(list.GetEntryInfoPending(index + 1), 0);

  core->Shutdown();
  ForgetPlayerCore();
}

// An MP3 decoder that leaves the ID3 tags to the library's readers and knows the length.
int32_t Mp3ReadMetadata(ReaderRecord*, const char16_t*, MediaItem* item) {
  item->SetInt(TAG_LENGTH, 3000);
  return kId3TagReadCode;
}

class TrackInfo : public CoreFixture {
 protected:
  TrackInfo() {
    SetUpMp3Decoder(mp3_, Mp3ReadMetadata);
    registry.RegisterDecoderModule(&mp3_, nullptr, nullptr);
  }
  DecModule mp3_{};
  Playlist& List() { return *core->GetPlaylist(); }
  // The library's row of `path`, empty, which the core then reads as current.
  MediaItemRef& LibraryRow(const std::u16string& path) {
    MediaItemRef& row = factory.library->rows[plat::text::ToLower(path)];
    row = CreateEmptyMediaItem();
    AsMemoryItem(row.get())->Reset(path.c_str());
    return row;
  }
  int32_t Add(const std::u16string& path) {
    List().Insert(path.c_str(), -1, nullptr, kLengthUnknown);
    return List().GetCount() - 1;
  }
};

TEST_F(TrackInfo, ACurrentLibraryRowGivesTitleAndLengthWithoutReadingTheFile) {
  PlayerCore& c = MakeCore();
  c.Start();
  const std::u16string path = Fixture("mp3/cbr128.mp3");
  MediaItemRef& row = LibraryRow(path);
  ItemSetString(*row.get(), TAG_TITLE, 0, u"From the library");
  ItemSetInt(*row.get(), TAG_LENGTH, 0, 4321);

  const int32_t index = Add(path);
  List().RequestEntryInfo(index, 0);
  EXPECT_NE(List().GetEntry(index)->title.find(u"From the library"), std::u16string::npos);
  EXPECT_EQ(List().GetEntryLength(index), 4321);
  EXPECT_TRUE(factory.library->stored.empty());  // the row was current: the file was not read
}

// A current row whose values are not all in the library yet (its length is, its texts are not) formats
// to no title: the entry stays to be read, without the length, and takes the title once the row has it.
TEST_F(TrackInfo, ARowWithoutItsTextsYetLeavesTheEntryToBeReadAgain) {
  PlayerCore& c = MakeCore();
  c.Start();
  const std::u16string path = Fixture("mp3/cbr128.mp3");
  MediaItemRef& row = LibraryRow(path);
  ItemSetInt(*row.get(), TAG_LENGTH, 0, 4321);

  const int32_t index = Add(path);
  List().RequestEntryInfo(index, 0);
  EXPECT_TRUE(List().GetEntry(index)->title.empty());
  EXPECT_EQ(List().GetEntryLength(index), kLengthUnknown);
  EXPECT_NE(List().GetEntryInfoPending(index), 0);

  ItemSetString(*row.get(), TAG_TITLE, 0, u"Arrived");
  List().RequestEntryInfo(index, 0);
  EXPECT_NE(List().GetEntry(index)->title.find(u"Arrived"), std::u16string::npos);
  EXPECT_EQ(List().GetEntryLength(index), 4321);
  EXPECT_EQ(List().GetEntryInfoPending(index), 0);
}

TEST_F(TrackInfo, TagsReadFromTheFileAreStoredInTheLibrary) {
  PlayerCore& c = MakeCore();
  c.Start();
  const std::u16string path = Fixture("tags/id3_ffmpeg_v24.mp3");
  const int32_t index = Add(path);
  // The write flag only reads and stores.
  c.ReadTrackInfo(&List(), index, &path, 0, 1);
  ASSERT_EQ(factory.library->stored.size(), 1u);
  EXPECT_EQ(Text(factory.library->stored[0], TAG_TITLE), u"Caf\u00e9 4");
  EXPECT_EQ(List().GetEntryLength(index), kLengthUnknown);
  // Then the stored row answers.
  List().RequestEntryInfo(index, 0);
  EXPECT_NE(List().GetEntry(index)->title.find(u"Caf\u00e9 4"), std::u16string::npos);
  EXPECT_EQ(List().GetEntryLength(index), 3000);
}

// A scan's store of a stale file: the tags as ReadTrackInfo reads them, in the library; no path stores
// nothing.
TEST_F(TrackInfo, AScanStoresTheTagsOfAFile) {
  PlayerCore& c = MakeCore();
  c.Start();
  EXPECT_TRUE(c.StoreTrackTags(Fixture("tags/id3_ffmpeg_v24.mp3")));
  ASSERT_EQ(factory.library->stored.size(), 1u);
  EXPECT_EQ(Text(factory.library->stored[0], TAG_TITLE), u"Caf\u00e9 4");
  EXPECT_FALSE(c.StoreTrackTags(u""));
  EXPECT_EQ(factory.library->stored.size(), 1u);
}

TEST_F(TrackInfo, AFileThatCannotBeOpenedRestsForAMinute) {
  plat::time::FakeClock clock;
  clock.SetUtcNow(plat::time::kFileTimeTicksPerSecond * 1000000);
  plat::time::ScopedTestClock scoped(clock);
  PlayerCore& c = MakeCore();
  c.Start();
  // A folder named like a media file exists but opens as no file.
  const std::string blocked = folder + "/blocked.mp3";
  std::filesystem::create_directories(blocked);
  const std::u16string path = plat::text::Utf8ToUtf16(blocked);
  const int32_t index = Add(path);
  c.ReadTrackInfo(&List(), index, &path, 0, 1);
  EXPECT_EQ(List().GetEntryInfoPending(index), 1);  // not given up: it may open later

  // Within the minute nothing is tried; after it the entry is read again.
  const size_t stored = factory.library->stored.size();
  for (int i = 0; i < 5; ++i) List().RequestEntryInfo(index, 0);
  EXPECT_EQ(List().GetEntryInfoPending(index), 1);
  EXPECT_TRUE(List().GetEntry(index)->title.empty());
  EXPECT_EQ(factory.library->stored.size(), stored);
  clock.SetUtcNow(plat::time::kFileTimeTicksPerSecond * 1000061);
  List().RequestEntryInfo(index, 0);
  EXPECT_TRUE(List().GetEntryInfoPending(index) != 1 || !List().GetEntry(index)->title.empty());
}

TEST_F(TrackInfo, ALocalFileWithoutLibraryRowIsDescribedByTheFileReader) {
  PlayerCore& c = MakeCore();
  const std::u16string path = Fixture("wave/alaw.wav");
  c.SwitchCurrentItem(&path, nullptr);  // no tags scripted: the read fails, the library has no row
  EXPECT_EQ(Text(c.CurrentItem(), TAG_FILE), path);
  EXPECT_EQ(Text(c.CurrentItem(), TAG_FILE_EXTENSION), u"wav");
  EXPECT_EQ(Int(c.CurrentItem(), TAG_SIZE), static_cast<int32_t>(std::filesystem::file_size(U8(path))));

  const std::u16string url = u"http://radio.example/live";
  c.SwitchCurrentItem(&url, nullptr);
  EXPECT_EQ(Count(c.CurrentItem()), 0);
}

}  // namespace
}  // namespace orv::testing::core_player_core_track_info_test
