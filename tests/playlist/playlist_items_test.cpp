// Turning a playlist into media items and back, and the sorts by library tags that go through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "metadata/media_collection.h"
#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "playlist_test_support.h"

namespace orv::playlist_playlist_items_test {
namespace {

using namespace orv::testing;
using Strings = std::vector<std::u16string>;

constexpr TagId kDisplayTitle = 0x10009;
constexpr TagId kDerivedAlbumArtist = 0x10029;
constexpr TagId kDisc = 0x203FA;
constexpr TagId kExtra = 0x12D51;

struct Tags {
  std::vector<std::pair<TagId, std::u16string>> strings;
  std::vector<std::pair<TagId, int32_t>> ints;
};

ComPtr<MemoryMediaItem> MakeItem(const std::u16string& source, const Tags& tags) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  item->Reset(source.c_str());
  for (const auto& [tag, text] : tags.strings) item->SetString(tag, text.c_str());
  for (const auto& [tag, value] : tags.ints) item->SetInt(tag, value);
  return item;
}

// A core whose library and files the test fills: `library` answers GetLibraryItem, a ReadTrackItem of
// a path in `readable` stores that item in the library first, `files` answers ReadFileTags.
class ItemCore : public FakeCore {
 public:
  std::map<std::u16string, ComPtr<MemoryMediaItem>> library;
  std::map<std::u16string, Tags> readable;
  std::map<std::u16string, Tags> files;
  std::vector<std::string> calls;

  ComPtr<MediaItem> GetLibraryItem(const std::u16string& path) override {
    calls.push_back("library:" + plat::text::Utf16ToUtf8(path));
    auto it = library.find(path);
    if (it == library.end()) return {};
    it->second->AddRef();
    return ComPtr<MediaItem>(it->second.get());
  }
  ComPtr<MediaItem> ReadTrackItem(const std::u16string& path) override {
    calls.push_back("read:" + plat::text::Utf16ToUtf8(path));
    auto it = readable.find(path);
    if (it == readable.end()) return {};
    library[path] = MakeItem(path, it->second);
    return ComPtr<MediaItem>(MakeItem(path, it->second).detach());
  }
  HRESULT ReadFileTags(MediaItem* item, const std::u16string& path) override {
    calls.push_back("file:" + plat::text::Utf16ToUtf8(path));
    auto it = files.find(path);
    ComPtr<MemoryMediaItem> memory;
    if (it == files.end() || Failed(item->QueryInterface(kIID_MemoryMediaItem, reinterpret_cast<void**>(memory.put()))))
      return E_FAIL;
    memory->CopyFrom(MakeItem(path, it->second).get());
    return S_OK;
  }
};

std::optional<std::u16string> Text(MediaItem* item, TagId tag) {
  Bstr raw = nullptr;
  if (Failed(item->GetString(tag, &raw)) || !raw) return std::nullopt;
  plat::text::BstrPtr owned(raw);
  return std::u16string(plat::text::BstrView(raw));
}
std::optional<int32_t> Int(MediaItem* item, TagId tag) {
  int32_t v = 0;
  if (Failed(item->GetInt(tag, &v))) return std::nullopt;
  return v;
}
std::optional<uint32_t> TypeIndex(MediaItem* item, TagId tag) {
  Guid g{};
  if (Failed(item->GetGuid(tag, &g))) return std::nullopt;
  return GuidToMediaIndex(tag, g);
}
std::u16string Source(MediaItem* item) {
  Bstr raw = nullptr;
  item->GetSource(&raw);
  plat::text::BstrPtr owned(raw);
  return std::u16string(plat::text::BstrView(raw));
}

class PlaylistItems : public ::testing::Test {
 protected:
  void SetUp() override {
    HeardLog().clear();
    listener_ = MakeRecorder();
  }
  void TearDown() override { plat::ui::DestroyWindow(listener_); }

  ComPtr<MediaCollection> Convert(const Playlist& list, PlaylistCore* core) {
    MediaCollection* out = reinterpret_cast<MediaCollection*>(1);
    EXPECT_EQ(list.ToMediaItems(core, &out), S_OK);
    return ComPtr<MediaCollection>(out);
  }
  static ComPtr<MediaItem> At(MediaCollection* c, int32_t i) {
    ComPtr<MediaItem> item;
    EXPECT_EQ(c->GetItem(i, item.put()), S_OK);
    return item;
  }

  plat::ui::HWND listener_ = nullptr;
};

TEST_F(PlaylistItems, ToMediaItemsStreamsLibraryRowsAndFiles) {
  ItemCore core;
  const std::u16string song = u"Song";
  core.library[u"/m/lib.mp3"] = MakeItem(u"/m/lib.mp3", {{{kDisplayTitle, u"Library Name"}}, {}});
  core.readable[u"/m/read.mp3"] = {{{TAG_TITLE, song}}, {}};
  core.files[u"/m/file.mp3"] = {{{TAG_ALBUM, u"From File"}}, {}};

  Playlist list;
  list.SetSource(u"/lists/mix.m3u");
  list.SetTitle(u"Mix");
  const std::u16string radio = u"Radio", mine = u"Mine", folder = u"Folder";
  list.Insert(u"mms://radio/live", -1, &radio, -1);
  list.Insert(u"HTTP://host/a.mp3", -1, nullptr, -2);
  list.Insert(u"/m/lib.mp3", -1, &mine, 5000);
  list.GetEntry(2)->extra = u"x=1";
  list.Insert(u"/m/read.mp3", -1, nullptr, -2);
  list.Insert(u"/m/file.mp3", -1, &folder, 7000);
  list.GetEntry(4)->flag = 1;
  list.Insert(u"/m/none.mp3", -1, nullptr, -2);

  ComPtr<MediaCollection> items = Convert(list, &core);
  ASSERT_TRUE(items);
  int32_t count = 0;
  items->GetCount(&count);
  ASSERT_EQ(count, 5);  // nothing could be made for /m/none.mp3
  Bstr raw = nullptr;
  items->GetName(&raw);
  EXPECT_EQ(plat::text::BstrView(raw), u"Mix");
  plat::text::SysFreeString(raw);
  items->GetPath(&raw);
  EXPECT_EQ(plat::text::BstrView(raw), u"/lists/mix.m3u");
  plat::text::SysFreeString(raw);

  // Streams never reach the library; the entry's name, length and an audio type go with them.
  ComPtr<MediaItem> stream = At(items.get(), 0);
  EXPECT_EQ(Source(stream.get()), u"mms://radio/live");
  EXPECT_EQ(Text(stream.get(), kDisplayTitle), u"Radio");
  EXPECT_EQ(Int(stream.get(), TAG_LENGTH), -1);
  EXPECT_EQ(TypeIndex(stream.get(), TAG_MEDIATYPE), kMediaTypeAudio);
  EXPECT_EQ(TypeIndex(stream.get(), TAG_MEDIASUBTYPE), 0u);
  ComPtr<MediaItem> url = At(items.get(), 1);
  EXPECT_EQ(Source(url.get()), u"HTTP://host/a.mp3");
  EXPECT_EQ(Text(url.get(), kDisplayTitle), u"a.mp3");  // the display name differs from the path
  EXPECT_EQ(Int(url.get(), TAG_LENGTH), std::nullopt);

  // A library row takes the entry's own name over its display title.
  ComPtr<MediaItem> row = At(items.get(), 2);
  EXPECT_EQ(Text(row.get(), kDisplayTitle), u"Mine");
  EXPECT_EQ(Int(row.get(), TAG_LENGTH), 5000);
  EXPECT_EQ(Text(row.get(), kExtra), u"x=1");

  // A row made by reading the file: its song title stands, the file name is not forced on it.
  ComPtr<MediaItem> read = At(items.get(), 3);
  EXPECT_EQ(Text(read.get(), TAG_TITLE), u"Song");
  EXPECT_EQ(Text(read.get(), kDisplayTitle), std::nullopt);

  // Read from the file alone: the entry's title and length are not applied, its flag is.
  ComPtr<MediaItem> file = At(items.get(), 4);
  EXPECT_EQ(Text(file.get(), TAG_ALBUM), u"From File");
  EXPECT_EQ(Text(file.get(), kDisplayTitle), std::nullopt);
  EXPECT_EQ(Int(file.get(), TAG_LENGTH), std::nullopt);
  EXPECT_EQ(TypeIndex(file.get(), TAG_MEDIATYPE), kMediaTypePlaylist);

  EXPECT_EQ(core.calls, (std::vector<std::string>{"library:/m/lib.mp3", "library:/m/read.mp3", "read:/m/read.mp3",
                                                  "library:/m/read.mp3", "library:/m/file.mp3", "read:/m/file.mp3",
                                                  "library:/m/file.mp3", "file:/m/file.mp3", "library:/m/none.mp3",
                                                  "read:/m/none.mp3", "library:/m/none.mp3", "file:/m/none.mp3"}));

  EXPECT_EQ(list.ToMediaItems(&core, nullptr), E_FAIL);
}

TEST_F(PlaylistItems, DisplayTitleRules) {
  // Whether the entry's display name replaces what the item has.
  struct Case {
    const char16_t* entryTitle;  // null: the display name is the file name
    Tags tags;
    std::optional<std::u16string> want;
  };
  const std::u16string path = u"/m/x.mp3";
  const Case cases[] = {
      {u"Mine", {{{kDisplayTitle, u"Other"}}, {}}, u"Mine"},
      {u"MINE", {{{kDisplayTitle, u"mine"}}, {}}, u"mine"},  // equal but for case: left alone
      {u"Mine", {{{TAG_TITLE, u"Song"}}, {}}, std::nullopt},
      {u"Mine", {}, u"Mine"},
      {nullptr, {}, u"x.mp3"},
      {u"/M/X.MP3", {}, std::nullopt},  // a name that only repeats the path is never taken
  };
  for (const Case& c : cases) {
    ItemCore core;
    core.library[path] = MakeItem(path, c.tags);
    Playlist list;
    std::u16string title = c.entryTitle ? c.entryTitle : u"";
    list.Insert(path, -1, c.entryTitle ? &title : nullptr, -2);
    ComPtr<MediaCollection> items = Convert(list, &core);
    EXPECT_EQ(Text(At(items.get(), 0).get(), kDisplayTitle), c.want) << plat::text::Utf16ToUtf8(title);
  }
}

TEST_F(PlaylistItems, AddMediaItemsTakesTitlesAndLengths) {
  ComPtr<MemoryMediaCollection> items(MemoryMediaCollection::Create());
  struct Case {
    const char16_t* source;
    std::optional<std::u16string> title;
    std::optional<int32_t> length;
    std::u16string wantTitle;
    int32_t wantLength;
  };
  const Case cases[] = {
      {u"/m/a.mp3", u"Song A", 61000, u"Song A", 61000},
      {u"/m/b.mp3", u"Live", -7, u"Live", -1},  // negative lengths are endless
      {u"/m/c.mp3", u"Untimed", std::nullopt, u"Untimed", -2},
      {u"http://s/1", u"HTTP://S/1", 5000, u"", -2},  // a title repeating the source is no title
      {u"/m/e.mp3", std::nullopt, 5000, u"", -2},     // without a title the length is not kept
  };
  for (const Case& c : cases) {
    Tags tags;
    if (c.title) tags.strings.push_back({kDisplayTitle, *c.title});
    if (c.length) tags.ints.push_back({TAG_LENGTH, *c.length});
    items->Append(MakeItem(c.source, tags).get());
  }
  Playlist list;
  list.AddListener(listener_);
  EXPECT_EQ(list.AddMediaItems(nullptr), E_FAIL);
  EXPECT_TRUE(Messages(listener_).empty());
  EXPECT_EQ(list.AddMediaItems(items.get()), 0);
  ASSERT_EQ(list.GetCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list.GetEntry(i)->path, cases[i].source);
    EXPECT_EQ(list.GetEntry(i)->title, cases[i].wantTitle) << i;
    EXPECT_EQ(list.GetEntryLength(i), cases[i].wantLength) << i;
  }
  EXPECT_EQ(list.CountPendingEntries(), 5);  // read again later

  auto heard = Messages(listener_);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), std::make_tuple(WMU_PL_BATCH, intptr_t{0}, intptr_t{0}));
  EXPECT_EQ(heard.back(), std::make_tuple(WMU_PL_BATCH, intptr_t{1}, intptr_t{0}));
}

// Sorts a list of library rows by one of the three modes; entries come back with the rows' titles.
class LibrarySort : public PlaylistItems {
 protected:
  void AddRow(const std::u16string& path, Tags tags) {
    core_.library[path] = MakeItem(path, std::move(tags));
    list_.Insert(path, -1, nullptr, -2);
  }
  ItemCore core_;
  Playlist list_{&core_};
};

TEST_F(LibrarySort, ModesOrderByTheirFourKeys) {
  // Paths name the expected places: album order / artist order / song-title order.
  auto row = [](const char16_t* album, const char16_t* artist, const char16_t* title, const char16_t* derived,
                int32_t disc, int32_t track) {
    Tags t{{{TAG_ALBUM, album}, {TAG_ARTIST, artist}, {TAG_TITLE, title}, {kDerivedAlbumArtist, derived}},
           {{kDisc, disc}, {TAG_TRACK_NUMBER, track}}};
    return t;
  };
  AddRow(u"/m/1", row(u"B", u"Y", u"s3", u"Anna", 1, 1));
  AddRow(u"/m/2", row(u"A", u"Z", u"s1", u"Bert", 1, 2));
  AddRow(u"/m/3", row(u"A", u"Y", u"s1", u"Anna", 2, 1));
  AddRow(u"/m/4", row(u"A", u"Y", u"s2", u"Anna", 1, 9));
  AddRow(u"/m/5", row(u"A", u"Y", u"s2", u"Anna", 1, 3));
  core_.library[u"/m/5"]->SetString(kDisplayTitle, u"Row Five");
  const std::u16string five = u"Five";
  list_.UpdateEntryInfo(4, u"/m/5", &five, 3000);

  const std::pair<int32_t, Strings> cases[] = {
      {SORT_ALBUM, {u"/m/5", u"/m/4", u"/m/3", u"/m/1", u"/m/2"}},
      {SORT_ARTIST, {u"/m/5", u"/m/4", u"/m/3", u"/m/1", u"/m/2"}},
      {SORT_SONG_TITLE, {u"/m/3", u"/m/2", u"/m/5", u"/m/4", u"/m/1"}},
  };
  for (const auto& [mode, want] : cases) {
    list_.SetCurrent(2);
    list_.Sort(mode, 0, -1);
    EXPECT_EQ(Paths(list_), want) << mode;
    EXPECT_EQ(list_.GetCurrentIndex(), -1);  // the list is rebuilt
    EXPECT_EQ(core_.waitCursor, 0);
  }
  // An entry's own title and length make the round trip through an item with a display title. (The
  // others have song titles only, so they come back untitled, to be read again.)
  EXPECT_EQ(list_.GetEntry(2)->path, u"/m/5");
  EXPECT_EQ(list_.GetEntry(2)->title, u"Five");
  EXPECT_EQ(list_.GetEntryLength(2), 3000);
  EXPECT_EQ(list_.GetEntry(0)->title, u"");
}

TEST_F(LibrarySort, ArtistModeBreaksTiesByAlbumDiscAndTrack) {
  auto row = [](const char16_t* artist, const char16_t* album, int32_t disc, int32_t track) {
    return Tags{{{TAG_ARTIST, artist}, {TAG_ALBUM, album}}, {{kDisc, disc}, {TAG_TRACK_NUMBER, track}}};
  };
  AddRow(u"/m/e", row(u"Y", u"A", 1, 1));
  AddRow(u"/m/d", row(u"X", u"B", 1, 1));
  AddRow(u"/m/c", row(u"X", u"A", 2, 1));
  AddRow(u"/m/b", row(u"X", u"A", 1, 2));
  AddRow(u"/m/a", row(u"X", u"A", 1, 1));
  list_.Sort(SORT_ARTIST, 0, -1);
  EXPECT_EQ(Paths(list_), (Strings{u"/m/a", u"/m/b", u"/m/c", u"/m/d", u"/m/e"}));
}

TEST_F(LibrarySort, AListWithAnEntryWithoutItemStaysAsItIs) {
  AddRow(u"/m/b", {{{TAG_ALBUM, u"B"}}, {}});
  AddRow(u"/m/a", {{{TAG_ALBUM, u"A"}}, {}});
  list_.Insert(u"/m/unknown.mp3", -1, nullptr, -2);
  list_.AddListener(listener_);
  HeardLog().clear();
  list_.Sort(SORT_ALBUM, 0, -1);
  EXPECT_EQ(Paths(list_), (Strings{u"/m/b", u"/m/a", u"/m/unknown.mp3"}));
  EXPECT_TRUE(Messages(listener_).empty());
  EXPECT_EQ(core_.waitCursor, 0);
}

TEST_F(LibrarySort, ListenersHearOneRebuild) {
  AddRow(u"/m/b", {{{TAG_ALBUM, u"B"}}, {}});
  AddRow(u"/m/a", {{{TAG_ALBUM, u"A"}}, {}});
  list_.AddListener(listener_);
  HeardLog().clear();
  list_.Sort(SORT_ALBUM, 0, -1);
  std::vector<plat::ui::UINT> kinds;
  for (const auto& m : Messages(listener_)) kinds.push_back(std::get<0>(m));
  // Cleared, then refilled inside one batch.
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), WMU_PL_CLEARED);
  auto open = std::find(kinds.begin(), kinds.end(), WMU_PL_BATCH);
  ASSERT_NE(open, kinds.end());
  EXPECT_EQ(std::get<1>(Messages(listener_)[static_cast<size_t>(open - kinds.begin())]), 0);
  EXPECT_EQ(kinds.back(), WMU_PL_BATCH);
  EXPECT_EQ(std::get<1>(Messages(listener_).back()), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WMU_PL_ENTRY_INSERTED), 2);
}

}  // namespace
}  // namespace orv::playlist_playlist_items_test
