// The media items the core gives the playlist: library rows, items read from tags, items of files read
// without the library, and a playlist turned into items through the core.
#include <atomic>

#include "core/tag_reading.h"
#include "core_fixture.h"
#include "metadata/media_collection.h"
#include "test_paths.h"

namespace orv::testing::core_player_core_playlist_items_test {
namespace {

const std::u16string kTagged = plat::text::Utf8ToUtf16(ORVANTO_FIXTURES "/tags/id3_ffmpeg_v24.mp3");
constexpr TagId kDisplayTitle = 0x10009;

std::atomic<int> g_metadataReads{0};

// An MP3 decoder that reads nothing itself and leaves the ID3 tags to the library.
int32_t Mp3ReadMetadata(ReaderRecord*, const char16_t*, MediaItem*) {
  ++g_metadataReads;
  return kId3TagReadCode;
}

class CoreItems : public CoreFixture {
 protected:
  CoreItems() {
    SetUpMp3Decoder(mp3_, Mp3ReadMetadata);
    registry.RegisterDecoderModule(&mp3_, nullptr, nullptr);
    g_metadataReads = 0;
  }
  DecModule mp3_{};
};

TEST_F(CoreItems, ReadFileTagsUsesTheFileAlone) {
  PlayerCore& c = MakeCore();
  MediaItemRef item = CreateEmptyMediaItem();
  ASSERT_EQ(c.ReadFileTags(item.get(), kTagged), S_OK);
  EXPECT_EQ(g_metadataReads, 0);  // the claiming decoder is not asked
  EXPECT_EQ(ItemSource(*item.get()), kTagged);
  EXPECT_EQ(Text(item, kDisplayTitle), u"id3_ffmpeg_v24");
  Guid mediaClass{};
  ASSERT_EQ(item->GetGuid(TAG_MEDIACLASS_PRIMARY_ID, &mediaClass), S_OK);
  EXPECT_EQ(mediaClass, kIID_MediaCollection);

  EXPECT_EQ(c.ReadFileTags(nullptr, kTagged), E_FAIL);
  EXPECT_EQ(c.ReadFileTags(item.get(), u""), E_FAIL);
}

TEST_F(CoreItems, ReadTrackItemReadsTagsOnceAndStoresThem) {
  PlayerCore& c = MakeCore();
  EXPECT_FALSE(c.GetLibraryItem(kTagged));
  MediaItemRef item = c.ReadTrackItem(kTagged);
  ASSERT_TRUE(item);
  EXPECT_EQ(g_metadataReads, 1);
  EXPECT_EQ(Text(item, TAG_TITLE), u"Caf\u00e9 4");
  EXPECT_EQ(Text(item, TAG_DERIVED_ALBUM_ARTIST), u"\u0410rtist");
  ASSERT_EQ(factory.library->stored.size(), 1u);

  // The row now answers, without the file being read again.
  MediaItemRef again = c.ReadTrackItem(kTagged);
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), factory.library->stored[0].get());  // a copy of the caller's own
  EXPECT_EQ(Text(again, TAG_TITLE), u"Caf\u00e9 4");
  EXPECT_EQ(g_metadataReads, 1);
  EXPECT_TRUE(c.GetLibraryItem(kTagged));

  EXPECT_FALSE(c.ReadTrackItem(u""));
  EXPECT_FALSE(c.GetLibraryItem(u""));
}

TEST_F(CoreItems, PlaylistToMediaItemsThroughTheCore) {
  PlayerCore& c = MakeCore();
  Playlist list;
  const std::u16string mine = u"Mine";
  list.Insert(u"mms://radio/live", -1, nullptr, -2);
  list.Insert(kTagged, -1, &mine, 4000);
  MediaCollection* raw = nullptr;
  ASSERT_EQ(list.ToMediaItems(&c, &raw), S_OK);
  ComPtr<MediaCollection> items(raw);
  int32_t count = 0;
  items->GetCount(&count);
  ASSERT_EQ(count, 2);

  MediaItemRef stream, file;
  items->GetItem(0, stream.put());
  items->GetItem(1, file.put());
  EXPECT_EQ(ItemSource(*stream.get()), u"mms://radio/live");
  EXPECT_EQ(Count(stream), 3);  // display title, media type and subtype only: no file was read
  // The local file went through the library: read, stored, then asked again.
  EXPECT_EQ(factory.library->stored.size(), 1u);
  EXPECT_EQ(Text(file, TAG_TITLE), u"Caf\u00e9 4");
  EXPECT_EQ(Text(file, kDisplayTitle), u"Mine");
  EXPECT_EQ(Int(file, TAG_LENGTH), 4000);
}

}  // namespace
}  // namespace orv::testing::core_player_core_playlist_items_test
