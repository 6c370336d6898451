// The album-art plug-in over a stand-in host without a library: artwork ids and how they split, the
// art-file search beside a media file, embedded pictures in the library's record or inside the media
// file, and the object factory's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gen_suite/album_art.h"
#include "gen_suite/gen_suite_fixture.h"
#include "gen_suite/plugin_settings.h"
#include "metadata/media_item.h"
#include "platform/text/utf.h"
#include "pluginapi/host_requests.h"
#include "support/test_dir.h"

namespace gen_suite::testing::gen_suite_album_art_test {
namespace {

namespace fs = std::filesystem;
using orv::HRESULT;

// Drives the artwork provider and the functions around it with files in a temporary folder and
// media items in memory. The fixture points the host call of the browser's record at ArtHost,
// which answers item lookups from g_libraryItem and hands other requests to FakeHostCall. Media
// makes a file with its item, and Found asks the provider for the art file beside it. Strings that
// come back go through Take, which copies and frees them, so a Bstr must not be used after it. The
// tests without the fixture check id splitting, album names and library events directly.
std::u16string Take(orv::Bstr text) {
  std::u16string s = text ? std::u16string(text) : std::u16string(u"<null>");
  plat::text::SysFreeString(text);
  return s;
}

// Collects the stream in pieces of up to 64 bytes until a read fails or yields nothing. The stream
// stays the caller's, who still has to release it.
std::string ReadAll(orv::Stream* stream) {
  std::string bytes;
  char buffer[64];
  std::uint32_t got = 0;
  while (orv::Succeeded(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Stores the value as its four raw bytes. `instance` tells one picture of an item from another, so
// the type, CRC, offset and size of one picture have to share it.
void SetExtendedWord(orv::MediaItem* item, orv::TagId tag, std::int32_t instance, std::uint32_t value) {
  item->SetValue(tag, instance, &value, sizeof value);
}

// The library item a path names, for the operations that look items up through the host.
orv::MediaItem* g_libraryItem = nullptr;

// The host as the provider sees it. The two item requests are answered here only when `out` has
// room for exactly one pointer; with another size they fall through to FakeHostCall like the rest.
std::int32_t ArtHost(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if ((id == orv::HOSTMSG_GET_LIBRARY_ITEM || id == orv::HOSTMSG_GET_PLAYLIST_ITEM) && out &&
      outSize == sizeof(void*)) {
    orv::MediaItem* answer = nullptr;
    // A library lookup needs a path in `in`, the playlist lookup does not. Without an item the
    // request still succeeds and the answer is a null pointer, so the asker has to test both.
    if (g_libraryItem && (id == orv::HOSTMSG_GET_PLAYLIST_ITEM || in)) {
      answer = g_libraryItem;
      // The answer carries a reference of its own; the one held in items_ is left for TearDown.
      answer->AddRef();
    }
    std::memcpy(out, &answer, sizeof answer);
    return 0;
  }
  return FakeHostCall(id, in, inSize, out, outSize);
}

// Gives a test a provider wired to ArtHost, a temporary folder and a list that keeps the items it
// makes alive until the test ends.
class AlbumArtTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    // Redirected before the provider is created, so that a host request made as early as its
    // creation already meets ArtHost.
    Record(kBrowserRecord).hostCall = ArtHost;
    provider_ = CreateArtworkProvider();
    ASSERT_NE(provider_, nullptr);
  }
  void TearDown() override {
    // The provider goes first, while the items it was asked about still exist.
    provider_->Release();
    for (orv::MediaItem* item : items_) item->Release();
    // This pointer owns nothing and its item has just been released; left set, it would be handed
    // out in the next test.
    g_libraryItem = nullptr;
    GenSuiteTest::TearDown();
  }

  // A media file in a folder of its own and its in-memory item.
  orv::MemoryMediaItem* Media(const std::string& folder, const std::string& name = "song.mp3") {
    fs::create_directories(dir_ / folder);
    // The media file has to be on disk: for a path that names no file the provider reports no art,
    // as NoCandidateLeavesTheMediaFolder checks.
    WriteText(dir_ / (folder + "/" + name), "media");
    orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
    item->Reset(dir_.u(folder + "/" + name).c_str());
    // The list takes over the reference from CreateMemoryMediaItem, so callers use the returned
    // pointer without releasing it.
    items_.push_back(item);
    return item;
  }
  std::u16string Found(orv::MediaItem* item) {
    orv::Bstr path = nullptr;
    const HRESULT hr = provider_->FindArtworkFile(item, &path);
    if (orv::Failed(hr)) {
      EXPECT_EQ(path, nullptr);
      return u"<none>";
    }
    return Take(path);
  }

  TestDir dir_;
  orv::ArtworkProvider* provider_ = nullptr;
  std::vector<orv::MediaItem*> items_;
};

// The part after the last question mark starts with the kind, `i` for embedded or `s` for a file,
// so "/m/What?/Folder.jpg?s12345" keeps the first mark in its path. For `i` the decimal number
// before the dot is the instance: "i12.0" gives 12 and a bare "i" gives 0. 99999999999 does not
// fit 32 bits, so that id is refused. For `s` the instance stays 0.
TEST(ArtworkIds, SplitAtTheLastQuestionMark) {
  const struct {
    const char16_t* id;
    bool valid;
    ArtworkIdParts::Kind kind;
    const char16_t* path;
    std::int32_t instance;
  } cases[] = {
      {u"/m/a.mp3?i0.1f2e", true, ArtworkIdParts::kEmbedded, u"/m/a.mp3", 0},
      {u"/m/a.mp3?i12.0", true, ArtworkIdParts::kEmbedded, u"/m/a.mp3", 12},
      {u"/m/What?/Folder.jpg?s12345", true, ArtworkIdParts::kFile, u"/m/What?/Folder.jpg", 0},
      {u"/m/a.mp3?i", true, ArtworkIdParts::kEmbedded, u"/m/a.mp3", 0},
      {u"?s1", true, ArtworkIdParts::kFile, u"", 0},
      {u"/m/a.mp3", false, {}, u"", 0},
      {u"/m/a.mp3?", false, {}, u"", 0},
      {u"/m/a.mp3?x1", false, {}, u"", 0},
      {u"/m/a.mp3?i99999999999.1", false, {}, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.id));
    const auto parts = SplitArtworkId(c.id);
    ASSERT_EQ(parts.has_value(), c.valid);
    // A refused id has no parts, so its row ends here.
    if (!parts) continue;
    EXPECT_EQ(parts->kind, c.kind);
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->instance, c.instance);
  }
}

// Album names never lead out of the media's folder.
TEST(ArtworkIds, AlbumNamesStayInTheFolder) {
  // Separators and wildcards become underscores while dots stay, so "../../x" turns into the
  // single file name ".._.._x.jpg" instead of a way upwards. The length limit lies between the
  // last two rows: 99 characters give a name, 100 give none, just as an empty album does.
  const struct {
    std::u16string album;
    std::u16string candidate;
  } cases[] = {
      {u"Greatest Hits?", u"Greatest Hits_.jpg"},
      {u"AC/DC", u"AC_DC.jpg"},
      {u"../../x", u".._.._x.jpg"},
      {u"a\\b*c", u"a_b_c.jpg"},
      {u"", u""},
      {std::u16string(99, u'a'), std::u16string(99, u'a') + u".jpg"},
      {std::u16string(100, u'a'), u""},
  };
  for (const auto& c : cases) EXPECT_EQ(AlbumNameCandidate(c.album), c.candidate) << plat::text::Utf16ToUtf8(c.album);
}

// The order is pinned by rows that offer two or three files at once and name the winner. Where
// only one file is there, the row shows that its kind of name is found at all.
TEST_F(AlbumArtTest, ArtFilesAreSearchedInOrder) {
  // In the file name the first three fields are printed as they are, and the eight bytes split
  // into two and six: 01 23 becomes "0123", the rest "456789ABCDEF".
  const orv::Guid content = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char16_t* album;
    const char16_t* custom;
    bool guid;
    std::string expected;  // "" for none
  } cases[] = {
      {"jpg before gif", {"AlbumArt.gif", "Folder.jpg"}, nullptr, nullptr, false, "Folder.jpg"},
      {"gif before png", {"Folder.png", "Album.gif"}, nullptr, nullptr, false, "Album.gif"},
      {"large first", {"Folder.jpg", "AlbumArtLarge.jpg", "AlbumArt.jpg"}, nullptr, nullptr, false,
       "AlbumArtLarge.jpg"},
      {"album name", {"Folder.jpg", "Greatest Hits_.jpg"}, u"Greatest Hits?", nullptr, false, "Greatest Hits_.jpg"},
      {"album with a slash", {"AC_DC.jpg"}, u"AC/DC", nullptr, false, "AC_DC.jpg"},
      {"content id", {"Folder.jpg", "AlbumArt_{0123ABCD-4567-89EF-0123-456789ABCDEF}_Small.jpg"}, nullptr, nullptr,
       true, "AlbumArt_{0123ABCD-4567-89EF-0123-456789ABCDEF}_Small.jpg"},
      {"custom last", {"cover-front.jpg", "Folder.png"}, nullptr, u"cover*.jpg", false, "Folder.png"},
      {"custom pattern", {"cover-front.jpg"}, nullptr, u"cover*.jpg", false, "cover-front.jpg"},
      {"custom name", {"front.jpeg"}, nullptr, u"front.jpeg", false, "front.jpeg"},
      {"a folder is no file", {"Folder.jpg/", "Folder.gif"}, nullptr, nullptr, false, "Folder.gif"},
      {"any case", {"folder.GIF", "FOLDER.JPG"}, nullptr, nullptr, false, "FOLDER.JPG"},
      {"nothing", {"cover.txt"}, nullptr, nullptr, false, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for every row, so that files from earlier rows cannot win.
    const std::string folder = "case" + std::to_string(n++);
    orv::MemoryMediaItem* item = Media(folder);
    for (const std::string& file : c.files) {
      // A trailing slash in the table asks for a folder of that name, which the search has to pass
      // over.
      if (file.ends_with('/')) fs::create_directories(dir_ / (folder + "/" + file));
      else WriteText(dir_ / (folder + "/" + file), "picture");
    }
    if (c.album) item->SetString(orv::TAG_ALBUM, c.album);
    if (c.guid) item->SetGuid(orv::TAG_CONTENT_ID, &content);
    // The setting is stored outside the item and outlasts a row. Without the delete, the
    // "front.jpeg" of one row would still be searched for in the next.
    if (c.custom) SetPluginString(kAlbumArtCustomNameValue, c.custom);
    else DeletePluginValue(kAlbumArtCustomNameValue);
    EXPECT_EQ(Found(item), c.expected.empty() ? u"<none>" : dir_.u(folder + "/" + c.expected));
  }
}

// Neither the album name nor the custom name reaches a file outside the media's folder.
TEST_F(AlbumArtTest, NoCandidateLeavesTheMediaFolder) {
  // The files are bait. Seen from a/b/c, "../../x" plus ".jpg" is a/x.jpg and "AC/DC" plus ".jpg"
  // is the file below, so a candidate used with its separators would find a picture and fail the
  // test.
  orv::MemoryMediaItem* item = Media("a/b/c");
  WriteText(dir_ / "a/x.jpg", "outside");
  WriteText(dir_ / "a/b/DC.jpg", "outside");
  fs::create_directories(dir_ / "a/b/c/AC");
  WriteText(dir_ / "a/b/c/AC/DC.jpg", "below");
  for (const char16_t* album : {u"../../x", u"AC/DC"}) {
    item->SetString(orv::TAG_ALBUM, album);
    EXPECT_EQ(Found(item), u"<none>") << plat::text::Utf16ToUtf8(album);
  }
  // The album goes, so that from here on only the custom name can lead to a file.
  item->RemoveTag(orv::TAG_ALBUM);
  for (const char16_t* custom : {u"../x.jpg", u"../../x.jpg", u"AC/DC.jpg", u"..", u"AC/*.jpg",
                                 u"this-name-is-longer-than-sixty-three-characters-so-it-is-refused.jpg"}) {
    SetPluginString(kAlbumArtCustomNameValue, custom);
    EXPECT_EQ(Found(item), u"<none>") << plat::text::Utf16ToUtf8(custom);
  }
  // A media path without a folder, or one that names no file, has no art file.
  orv::MemoryMediaItem* bare = orv::CreateMemoryMediaItem();
  // Made without Media, so it has to be put in the list by hand to be released.
  items_.push_back(bare);
  bare->Reset(u"song.mp3");
  EXPECT_EQ(Found(bare), u"<none>");
  bare->Reset(dir_.u("a/b/c/missing.mp3").c_str());
  EXPECT_EQ(Found(bare), u"<none>");
}

TEST_F(AlbumArtTest, IdsNameEmbeddedPicturesBeforeArtFiles) {
  orv::MemoryMediaItem* item = Media("album");
  // The length is what matters: the id of an art file ends in its size in bytes, here "?s12345".
  std::string folder(12345, 'j');
  WriteText(dir_ / "album/Folder.jpg", folder);
  const std::u16string source = dir_.u("album/song.mp3");
  auto id = [&] {
    orv::Bstr text = nullptr;
    const HRESULT hr = provider_->GetArtworkId(item, &text);
    // On failure the string must be null, which Take then turns into "<null>", a text that matches
    // none of the ids expected below.
    if (orv::Failed(hr)) {
      EXPECT_EQ(text, nullptr);
    }
    return Take(text);
  };
  EXPECT_EQ(id(), dir_.u("album/Folder.jpg") + u"?s12345");

  // An embedded picture wins; its check value is the CRC, else the size of the bytes held.
  SetExtendedWord(item, orv::TAG_ARTWORK_TYPE, 0, 3);
  // Five bytes, counting the zero at the end, and no CRC yet: the id is instance 0 with check
  // value 5. Once the CRC 0x1F2E is set, it takes the place of the size, in lower-case
  // hexadecimal.
  item->SetValue(orv::TAG_ARTWORK_DATA, 0, "\xFF\xD8\xFF\xE0\x00", 5);
  EXPECT_EQ(id(), source + u"?i0.5");
  SetExtendedWord(item, orv::TAG_ARTWORK_CRC, 0, 0x1F2E);
  EXPECT_EQ(id(), source + u"?i0.1f2e");
  // A current instance without a picture falls back to instance 0; one with a picture is used.
  item->SetInt(orv::TAG_ARTWORK_CURRENT, 2);
  EXPECT_EQ(id(), source + u"?i0.1f2e");
  SetExtendedWord(item, orv::TAG_ARTWORK_TYPE, 2, 3);
  SetExtendedWord(item, orv::TAG_ARTWORK_CRC, 2, 0xABCDEF01);
  EXPECT_EQ(id(), source + u"?i2.abcdef01");

  fs::remove(dir_ / "album/Folder.jpg");
  orv::MemoryMediaItem* bare = Media("none");
  // Deliberately not null before the call, so that the null checked afterwards must have been
  // written by GetArtworkId.
  orv::Bstr text = reinterpret_cast<orv::Bstr>(&text);
  EXPECT_EQ(provider_->GetArtworkId(bare, &text), orv::E_FAIL);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(provider_->GetArtworkId(bare, nullptr), orv::E_POINTER);
}

// Every open that succeeds hands over a stream which the test has to release before it reuses the
// variable.
TEST_F(AlbumArtTest, OpensWhatAnIdNames) {
  orv::MemoryMediaItem* item = Media("album");
  WriteText(dir_ / "album/Folder.jpg", "folder picture");
  orv::Stream* stream = nullptr;
  ASSERT_EQ(provider_->OpenArtwork((dir_.u("album/Folder.jpg") + u"?s14").c_str(), &stream), orv::S_OK);
  EXPECT_EQ(ReadAll(stream), "folder picture");
  stream->Release();

  // A picture inside the media file: a window over its bytes, opened only while they start as recorded.
  const std::string media = std::string(100, 'a') + "PICTURE-BYTES-0123456789" + std::string(50, 'z');
  WriteText(dir_ / "album/song.mp3", media);
  SetExtendedWord(item, orv::TAG_ARTWORK_TYPE, 1, 3);
  // The picture's 24 bytes follow 100 bytes of filler, hence offset 100 and size 24. The 16 header
  // bytes recorded below, "PICTURE-BYTES-01", are what the file is compared with before the window
  // is opened.
  SetExtendedWord(item, orv::TAG_ARTWORK_OFFSET, 1, 100);
  SetExtendedWord(item, orv::TAG_ARTWORK_SIZE, 1, 24);
  item->SetValue(orv::TAG_ARTWORK_HEADER, 1, media.data() + 100, 16);
  // OpenArtwork gets only the id, so the item that holds the offset, size and header has to come
  // from ArtHost.
  g_libraryItem = item;
  const std::u16string embedded = dir_.u("album/song.mp3") + u"?i1.0";
  ASSERT_EQ(provider_->OpenArtwork(embedded.c_str(), &stream), orv::S_OK);
  EXPECT_EQ(ReadAll(stream), "PICTURE-BYTES-0123456789");
  stream->Release();
  // The item's own picture is the current instance's or instance 0's: here neither, so the art file.
  ASSERT_EQ(provider_->OpenItemArtwork(item, &stream), orv::S_OK);
  EXPECT_EQ(ReadAll(stream), "folder picture");
  stream->Release();
  std::int32_t instance = -1;
  std::uint32_t check = 1;
  // Without an item the question goes to the host, which names the same item. It fails because no
  // current instance is set yet and instance 0 has no picture; with the current instance at 1 it
  // succeeds.
  EXPECT_EQ(provider_->GetEmbeddedArtworkInfo(nullptr, &instance, &check), orv::E_FAIL);
  item->SetInt(orv::TAG_ARTWORK_CURRENT, 1);
  EXPECT_EQ(provider_->GetEmbeddedArtworkInfo(nullptr, &instance, &check), orv::S_OK);
  EXPECT_EQ(instance, 1);
  ASSERT_EQ(provider_->OpenItemArtwork(item, &stream), orv::S_OK);
  EXPECT_EQ(ReadAll(stream), "PICTURE-BYTES-0123456789");
  stream->Release();

  // The file was rewritten: its bytes no longer match the record.
  WriteText(dir_ / "album/song.mp3", std::string(100, 'b') + "OTHER-PICTURE-BYTES-0123" + std::string(50, 'z'));
  // A value other than null, to show that the failed open clears it.
  stream = reinterpret_cast<orv::Stream*>(&stream);
  EXPECT_EQ(provider_->OpenArtwork(embedded.c_str(), &stream), orv::E_FAIL);
  EXPECT_EQ(stream, nullptr);

  // Bytes the library holds are read from there.
  item->SetValue(orv::TAG_ARTWORK_DATA, 1, "held bytes", 10);
  ASSERT_EQ(provider_->OpenArtwork(embedded.c_str(), &stream), orv::S_OK);
  EXPECT_EQ(ReadAll(stream), "held bytes");
  stream->Release();

  const std::u16string missing = dir_.u("album/missing.jpg") + u"?s1";
  for (const char16_t* wrong : {u"no-mark", u"/x?q1", missing.c_str()})
    EXPECT_EQ(provider_->OpenArtwork(wrong, &stream), orv::E_FAIL);
  EXPECT_EQ(provider_->OpenArtwork(nullptr, &stream), orv::E_POINTER);
  // The item still holds its bytes, but the lookup by path now answers null, and the path in the
  // id is not enough on its own.
  g_libraryItem = nullptr;
  EXPECT_EQ(provider_->OpenArtwork(embedded.c_str(), &stream), orv::E_FAIL);  // no library item
}

TEST_F(AlbumArtTest, FactoryAnswersOnlyWellFormedRequests) {
  const struct {
    std::uint32_t code;
    std::int32_t result;
  } probes[] = {{0x8000, 0}, {0x8000 | orv::HOSTREQ_CREATE_OBJECT, 0}, {0x8000 | 41, orv::E_FAIL}, {0x8001, orv::E_FAIL}};
  // With 0x8000 added, a code only asks whether the request is supported, so no buffers are
  // passed. The bare 0x8000 and the create request are answered 0, others E_FAIL.
  for (const auto& p : probes) EXPECT_EQ(AlbumArtOnRequest(p.code, nullptr, 0, nullptr, nullptr), p.result) << p.code;

  orv::IID iid = orv::kIID_ArtworkProvider;
  // The answer is an object pointer, so the out size must be exactly a pointer's: 8 on a 64-bit
  // system, where 12 is refused. The interface id must be 16 bytes, so 15 is refused.
  const std::uint32_t pointer = sizeof(void*);
  const struct {
    const char* what;
    std::uint32_t inSize, outSize;
    bool out;
  } wrong[] = {{"in size", 15, pointer, true}, {"out size", 16, 4 + pointer, true}, {"no out", 16, pointer, false}};
  for (const auto& w : wrong) {
    void* object = nullptr;
    std::uint32_t outSize = w.outSize;
    EXPECT_EQ(AlbumArtOnRequest(orv::HOSTREQ_CREATE_OBJECT, &iid, w.inSize, w.out ? &object : nullptr, &outSize),
              orv::E_FAIL)
        << w.what;
    EXPECT_EQ(object, nullptr) << w.what;
  }
  orv::IID other = orv::kIID_Stream;
  void* object = nullptr;
  std::uint32_t outSize = pointer;
  EXPECT_EQ(AlbumArtOnRequest(orv::HOSTREQ_CREATE_OBJECT, &other, 16, &object, &outSize), orv::E_FAIL);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(AlbumArtOnRequest(orv::HOSTREQ_CREATE_OBJECT, &iid, 16, &object, &outSize), orv::S_OK);
  auto* made = static_cast<orv::ArtworkProvider*>(object);
  void* same = nullptr;
  EXPECT_EQ(made->QueryInterface(orv::kIID_IUnknown, &same), orv::S_OK);
  // By the rules of COM an object has one identity, so asking for IUnknown must give the same
  // pointer each time.
  EXPECT_EQ(same, object);
  EXPECT_EQ(made->QueryInterface(orv::kIID_Stream, &same), orv::E_NOINTERFACE);
  EXPECT_EQ(same, nullptr);
  // The object has two references here: one from the creation and one from the IUnknown query. The
  // refused kIID_Stream query added none.
  EXPECT_EQ(made->Release(), 1u);
  EXPECT_EQ(made->Release(), 0u);  // the caller held the only reference
  EXPECT_EQ(AlbumArtOnRequest(orv::HOSTREQ_CREATE_OBJECT + 1, &iid, 16, &object, &outSize), orv::E_FAIL);
}

// Removals and invalidated sources count, additions and changes do not. Keys that start with
// "ovlc.svc.ov.artid." are exempt, but other keys under "ovlc.svc.ov." still count, as the thumbs
// row shows. A removal without text counts too.
TEST(AlbumArtEvents, RemovalsAndInvalidationsOutsideTheCacheRaiseTheGeneration) {
  const struct {
    std::int32_t event;
    const char16_t* text;
    bool raises;
  } cases[] = {
      {orv::EVT_LIBRARY_ITEM_REMOVED, u"/music/a.mp3", true},
      {orv::EVT_LIBRARY_SOURCES_INVALIDATED, u"/music/", true},
      {orv::EVT_LIBRARY_ITEM_REMOVED, nullptr, true},
      {orv::EVT_LIBRARY_ITEM_REMOVED, u"ovlc.svc.ov.artid./music/a.mp3", false},
      {orv::EVT_LIBRARY_ITEM_REMOVED, u"ovlc.svc.ov.thumbs.x", true},
      {orv::EVT_LIBRARY_ITEM_ADDED, u"/music/a.mp3", false},
      {orv::EVT_LIBRARY_ITEM_CHANGED, u"/music/a.mp3", false},
  };
  for (const auto& c : cases) {
    // The counter keeps its value from row to row, so each row compares with the value just before
    // its event: one more, or the same.
    const std::uint32_t before = ArtworkIdGeneration().load();
    AlbumArtOnLibraryEvent(c.event, nullptr, c.text, nullptr);
    EXPECT_EQ(ArtworkIdGeneration().load(), before + (c.raises ? 1 : 0)) << c.event;
  }
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_album_art_test
