// The album-art plug-in over the real core and library: gen_suite.so, loaded from the program folder,
// answers HOSTMSG_CREATE_OBJECT; its provider caches artwork ids in the library's service rows and drops
// them all when a row other than its own goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../core/real_core_window.h"
#include "core/image_request.h"
#include "core/player_core.h"
#include "folder_scan.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "platform/gdi/gdi.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/artwork_provider.h"
#include "pluginapi/host_messages.h"
#include "test_paths.h"

namespace orv::testing::library_album_art_library_test {
namespace {

namespace fs = std::filesystem;

const std::string kArt = ORVANTO_FIXTURES "/album_art/";

// Each test gets a fresh home folder, filled with music before the core starts, and a core over
// the real library. A constructor cannot end a test with an ASSERT, so a missing core is only
// skipped here and every test checks `core` first.
class AlbumArtLibrary : public ::testing::Test {
 protected:
  AlbumArtLibrary() {
    // Each folder tries one art rule. `embedded` holds both a tagged song and a Folder.jpg, so
    // that a wrong preference shows in the id; `hits` has only a picture named after the album.
    for (const auto& [fixture, to] : {std::pair{"apic.mp3", "embedded/apic.mp3"},
                                      {"blue.jpg", "embedded/Folder.jpg"},
                                      {"plain_Plain.mp3", "folder/song.mp3"},
                                      {"blue.jpg", "folder/Folder.jpg"},
                                      {"plain_Greatest_Hits_.mp3", "hits/song.mp3"},
                                      {"magenta.jpg", "hits/Greatest Hits_.jpg"}}) {
      fs::create_directories((Music() / to).parent_path());
      fs::copy_file(kArt + fixture, Music() / to);
    }
    // The factory and environment are in place before the core is first asked for, so that it can
    // be built with the real library.
    environment.factory = factory.get();
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    if (core) {
      core->Start();
      tool::WaitForLibrary(*core);
    }
  }
  ~AlbumArtLibrary() override {
    // The window goes while the environment is still installed; the environment is taken back
    // before the members it points to are destroyed.
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
  }

  fs::path Music() const { return fs::path(main->home.path()) / "music"; }
  std::u16string Path(const std::string& file) const { return main->home.u("music/" + file); }

  // The result of the message is ignored: a refused request shows as the null that `object` starts
  // with. The cast is unchecked, so `T` must match `iid`, and the caller releases what it gets.
  template <class T>
  T* Create(IID iid, std::uint32_t inSize = 16, std::uint32_t outSize = kHostMsgPointerSize) {
    void* object = nullptr;
    core->HandleHostMessage(HOSTMSG_CREATE_OBJECT, &iid, inSize, &object, outSize);
    return static_cast<T*>(object);
  }

  // The two markers keep a file missing from the library apart from one without art, so a failed
  // comparison tells which it was.
  std::u16string Id(ArtworkProvider* provider, const std::string& file) {
    MediaItemRef item = core->GetLibraryItem(Path(file));
    if (!item) return u"<no row>";
    Bstr id = nullptr;
    if (Failed(provider->GetArtworkId(item.get(), &id))) return u"<none>";
    std::u16string text(id);
    plat::text::SysFreeString(id);
    return text;
  }

  // `create` goes in as 0 so that looking does not itself add the row. True says only that a row
  // exists, not which id it holds.
  bool Cached(const std::string& file) {
    MediaItem* row = nullptr;
    int32_t create = 0;
    const std::u16string name = u"ov.artid." + Path(file);
    if (Failed(LibraryObjectOf(core->Library())->OpenServiceItem(name.c_str(), &row, &create)) || !row) return false;
    row->Release();
    return true;
  }

  // Declaration order matters: these are initialised before the constructor's body, which already
  // needs `main` for the music folder, and the factory is destroyed last.
  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment;
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvAlbumArtLibraryTest");
  PlayerCore* core = nullptr;
};

TEST_F(AlbumArtLibrary, IdsAreCachedUntilAnotherRowGoes) {
  ASSERT_NE(core, nullptr);
  // Six files were copied, but only the three songs become rows.
  ASSERT_EQ(tool::ScanFolders(*core, {Path("")}).stored, 3);
  ArtworkProvider* provider = Create<ArtworkProvider>(kIID_ArtworkProvider);
  ASSERT_NE(provider, nullptr);

  // Embedded before the folder's picture; an album name with "?" as "_".
  EXPECT_TRUE(Id(provider, "embedded/apic.mp3").starts_with(Path("embedded/apic.mp3?i0.")));
  // The id ends in the picture's size in bytes, so a file of 1200 bytes would end in "?s1200". It
  // is worked out before the file grows below and so stays the old id.
  const std::u16string folderId = Path("folder/Folder.jpg?s") + plat::text::Utf8ToUtf16(
      std::to_string(fs::file_size(Music() / "folder/Folder.jpg")));
  EXPECT_EQ(Id(provider, "folder/song.mp3"), folderId);
  const std::u16string hitsId = Path("hits/Greatest Hits_.jpg?s") + plat::text::Utf8ToUtf16(
      std::to_string(fs::file_size(Music() / "hits/Greatest Hits_.jpg")));
  EXPECT_EQ(Id(provider, "hits/song.mp3"), hitsId);
  // The rows exist because the calls to `Id` above wrote them.
  for (const char* file : {"embedded/apic.mp3", "folder/song.mp3", "hits/song.mp3"}) EXPECT_TRUE(Cached(file)) << file;
  // A group's id is its first item's with art.
  MediaItem* query = nullptr;
  core->HandleHostMessage(HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, kHostMsgPointerSize);
  ASSERT_NE(query, nullptr);
  query->SetString(TAG_ALBUM, u"Greatest Hits?");
  Bstr groupId = nullptr;
  EXPECT_EQ(provider->GetGroupArtworkId(query, &groupId), S_OK);
  EXPECT_EQ(groupId ? std::u16string(groupId) : u"<none>", hitsId);
  plat::text::SysFreeString(groupId);
  query->SetString(TAG_ALBUM, u"No Such Album");
  // A non-null value goes in so that the null check below proves the provider clears the result on
  // failure; it is never freed.
  groupId = reinterpret_cast<Bstr>(&groupId);
  EXPECT_EQ(provider->GetGroupArtworkId(query, &groupId), E_FAIL);
  EXPECT_EQ(groupId, nullptr);
  query->Release();

  // A new picture of another size keeps its old id while the row is cached ...
  std::ofstream(Music() / "folder/Folder.jpg", std::ios::binary | std::ios::app) << std::string(100, '\0');
  // The file is now 100 bytes longer, so an id worked out afresh would differ from `folderId`;
  // equality shows that the cached row answered.
  EXPECT_EQ(Id(provider, "folder/song.mp3"), folderId);
  // ... and gets its new one once a row outside the cache went: the whole cache is dropped first.
  ASSERT_EQ(LibraryObjectOf(core->Library())->DeleteSource(Path("embedded/apic.mp3").c_str()), S_OK);
  const std::u16string newId = Path("folder/Folder.jpg?s") + plat::text::Utf8ToUtf16(
      std::to_string(fs::file_size(Music() / "folder/Folder.jpg")));
  EXPECT_EQ(Id(provider, "folder/song.mp3"), newId);
  // Nobody has asked for this id since the drop, while the line above has just written the row for
  // `folder/song.mp3` again. Asking for the hits id first would hide the drop.
  EXPECT_FALSE(Cached("hits/song.mp3"));
  EXPECT_TRUE(Cached("folder/song.mp3"));
  // The cache's own rows going raises nothing: the rows just written stay.
  EXPECT_EQ(provider->FlushArtworkIds(), S_OK);
  EXPECT_FALSE(Cached("folder/song.mp3"));
  EXPECT_EQ(Id(provider, "hits/song.mp3"), hitsId);
  EXPECT_EQ(Id(provider, "folder/song.mp3"), newId);
  // Checked after the second id was asked for, so a further drop during that request would show
  // here as well.
  EXPECT_TRUE(Cached("hits/song.mp3"));
  provider->Release();
}

TEST_F(AlbumArtLibrary, ObjectsComeOnlyForWellFormedRequests) {
  ASSERT_NE(core, nullptr);
  // One byte short of an IID, then a result buffer four bytes too large, then a well-formed
  // request for an interface that is not served: each must leave the pointer null.
  EXPECT_EQ(Create<Unknown>(kIID_ArtworkProvider, 15), nullptr);
  EXPECT_EQ(Create<Unknown>(kIID_ArtworkProvider, 16, 4 + kHostMsgPointerSize), nullptr);
  EXPECT_EQ(Create<Unknown>(kIID_Stream), nullptr);
  for (const IID& iid : {kIID_ArtworkProvider, kIID_ArtworkImageSource}) {
    Unknown* object = Create<Unknown>(iid);
    ASSERT_NE(object, nullptr);
    // Zero means the caller held the only reference, so nothing else keeps the object alive.
    EXPECT_EQ(object->Release(), 0u);
  }
}

// Decodes nothing itself: counts the pictures the core asks it for and answers each with an 8x6 bitmap.
class CountingLoader final : public ImageLoader {
 public:
  int decoded = 0;
  plat::gdi::HBITMAP LoadImageFromMemory(plat::ui::HWND, const void*, uint32_t) override { return nullptr; }
  plat::gdi::HBITMAP LoadImageFromMemoryScaled(plat::ui::HWND, Stream* stream, int32_t, int32_t) override {
    // JPEG data starts with the bytes FF D8. Checking them before counting means `decoded` rises
    // only when the real picture's bytes arrive.
    unsigned char start[2] = {};
    uint32_t got = 0;
    if (!stream || Failed(stream->Read(start, 2, &got)) || got != 2 || start[0] != 0xFF || start[1] != 0xD8)
      return nullptr;  // not the JPEG the fixture's art file holds
    ++decoded;
    plat::gdi::HDC screen = plat::gdi::GetDC(nullptr);
    // 8x6 differs from the 48x48 asked for, so the test can tell the picture's own size from the
    // requested one.
    plat::gdi::HBITMAP bitmap = plat::gdi::CreateCompatibleBitmap(screen, 8, 6);
    plat::gdi::ReleaseDC(nullptr, screen);
    return bitmap;
  }
};

TEST_F(AlbumArtLibrary, GroupIconsComeThroughTheThumbnailCache) {
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(tool::ScanFolders(*core, {Path("")}).stored, 3);
  CountingLoader loader;
  SetImageLoader(&loader);
  ArtworkImageSource* source = Create<ArtworkImageSource>(kIID_ArtworkImageSource);
  ASSERT_NE(source, nullptr);
  // The key is the artwork id followed by the requested size, not the size of the decoded picture.
  const std::u16string thumbnail = u"ov.thumbs." + Path("hits/Greatest Hits_.jpg?s") +
                                   plat::text::Utf8ToUtf16(std::to_string(
                                       fs::file_size(Music() / "hits/Greatest Hits_.jpg"))) + u"&d48.48";
  auto stored = [&] {
    MediaItem* row = nullptr;
    int32_t create = 0;
    if (Failed(LibraryObjectOf(core->Library())->OpenServiceItem(thumbnail.c_str(), &row, &create)) || !row)
      return false;
    row->Release();
    return true;
  };
  // The steps run in order on one cache and build on each other: the third stores the thumbnail
  // that the fourth reads without decoding, so the total stays at 2, and the last decodes again
  // despite the stored row, giving 3.
  const struct {
    const char* what;
    uint32_t flags;
    HRESULT result;
    int decoded;  // in all, so far
    bool stored;
  } steps[] = {
      {"cache only, nothing cached", ARTWORK_CACHE_ONLY, E_FAIL, 0, false},
      {"decoded, not stored", ARTWORK_NO_STORE, S_OK, 1, false},
      {"decoded and stored", 0, S_OK, 2, true},
      {"from the cache", ARTWORK_CACHE_ONLY, S_OK, 2, true},
      {"neither cache nor decode", ARTWORK_CACHE_ONLY | ARTWORK_SKIP_CACHE, E_FAIL, 2, true},
      {"past the cache", ARTWORK_SKIP_CACHE | ARTWORK_NO_STORE, S_OK, 3, true},
  };
  const TagId tags[] = {TAG_ALBUM};
  const char16_t* values[] = {u"Greatest Hits?"};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Made anew for each step, because a successful call overwrites it with 8x6 and the next would
    // then ask for another thumbnail.
    ArtworkSize size{48, 48};
    // Starts non-null so that a failing call is seen to clear it.
    plat::gdi::HICON icon = reinterpret_cast<plat::gdi::HICON>(&size);
    EXPECT_EQ(source->GetGroupIcon(kMediaTypeAudioGuid, 1, tags, values, &size, &icon, step.flags), step.result);
    EXPECT_EQ(icon != nullptr, Succeeded(step.result));
    if (icon) plat::gdi::DestroyIcon(icon);
    EXPECT_EQ(loader.decoded, step.decoded);
    EXPECT_EQ(stored(), step.stored);
    // The size record tells the picture's own size once there was one.
    EXPECT_EQ(size.width, Succeeded(step.result) ? 8 : 48);
    EXPECT_EQ(size.height, Succeeded(step.result) ? 6 : 48);
  }
  source->Release();
  // The loader is a local, so the core must let go of it before it leaves scope.
  SetImageLoader(nullptr);
}

}  // namespace
}  // namespace orv::testing::library_album_art_library_test
