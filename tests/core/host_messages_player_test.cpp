// The player, playlist and item messages (0x1003-0x1041) through the real core and its playlist, with
// short, null and oversized buffers (the sanitizers catch a copy past a buffer's end).
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "core/host_dispatch.h"
#include "core/image_request.h"
#include "core_fixture.h"
#include "metadata/media_collection.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/sync/thread.h"
#include "playlist/color_scheme.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "test_paths.h"

namespace orv::testing::core_host_messages_player_test {
namespace {

// A heap buffer of exactly `bytes` bytes, so that a write past its end is caught.
struct Buffer {
  // The fill makes every unit 0x7E7E, so a zero that Text() finds must have been written by the
  // handler. With 8 bytes the array has 5 units, with 11 it has 6, and with 0 it still has one,
  // which keeps the pointer non-null.
  explicit Buffer(size_t bytes) : data(std::make_unique<char16_t[]>(bytes / 2 + 1)), size(bytes) {
    std::memset(data.get(), 0x7E, (bytes / 2 + 1) * 2);
  }
  // Reads up to the first zero unit, so it needs a terminated answer. After the non-zero fill, an
  // answer without a terminator makes this read run off the heap block, where the sanitizers
  // report it.
  std::u16string Text() const { return data.get(); }
  std::unique_ptr<char16_t[]> data;
  size_t size;
};

// Hands over the pointer from Create() without releasing it, so the caller has to take charge of
// that reference; the play-items test gives it to a ComPtr.
MemoryMediaItem* NewTestItem(const char16_t* source) {
  MemoryMediaItem* item = MemoryMediaItem::Create();
  item->Reset(source);
  return item;
}

// Drives the core through its message entry point, HandleHostMessage, as a plug-in would. The core
// has to exist before the first Send(), so each test starts with Make() or, when it wants an empty
// playlist, with MakeCore().
class HostMessages : public CoreFixture {
 protected:
  // Position -1 appends, so one.ab is entry 0 and two.ab is entry 1. Tests rely on these positions
  // and on there being exactly two entries.
  PlayerCore& Make() {
    PlayerCore& c = MakeCore();
    c.GetPlaylist()->Insert(u"/music/one.ab", -1, nullptr, -2);
    c.GetPlaylist()->Insert(u"/music/two.ab", -1, nullptr, -2);
    return c;
  }
  // Sizes go through unchanged and are not derived from the pointers, which lets a test state a
  // size that does not match its buffer. What `in` and `out` mean, and whether a size counts bytes
  // or characters, depends on the message.
  int32_t Send(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    return core->HandleHostMessage(id, in, inSize, out, outSize);
  }
};

// Text answers are bounded by the out size the caller gave; 0x1003 tells the size it needs.
TEST_F(HostMessages, TextAnswersStayInsideTheCallersBuffer) {
  PlayerCore& c = Make();
  c.GetPlaylist()->SetSource(std::u16string_view(u"/lists/mine.m3u"));
  const std::u16string folder = u"/home/me/Playlists";
  // std::u16string::copy writes no terminator; the zero after the 18 characters has to be in the
  // settings buffer already.
  folder.copy(settings.playlistLocation, folder.size());
  // With entry 0 current, the next path is entry 1, which is why the GET_NEXT_PATH rows below
  // expect two.ab.
  c.GetPlaylist()->SetCurrent(0);
  const std::u16string one = u"/music/one.ab";
  // "/music/one.ab" has 13 characters, so with its terminator the answer takes 14 * 2 = 28 bytes.
  const uint32_t needed = static_cast<uint32_t>((one.size() + 1) * 2);

  const struct {
    // The size of the out buffer in bytes decides the cut, and the terminator is counted in it. 8
    // bytes hold 4 units, so "/li" and a zero; 6 bytes hold "/m" and a zero; 11 bytes hold 5 whole
    // units, so "/hom" and a zero; 2 bytes hold only the zero.
    uint32_t id;
    uint32_t index;   // in word (0x1003)
    size_t outBytes;  // 0: null out
    int32_t result;
    std::u16string text;  // expected out text when written
  } cases[] = {
      {HOSTMSG_GET_PLAYLIST_FILE, 0, needed, 0, one},
      {HOSTMSG_GET_PLAYLIST_FILE, 0, 400, 0, one},
      {HOSTMSG_GET_PLAYLIST_FILE, 1, 400, 0, u"/music/two.ab"},
      {HOSTMSG_GET_PLAYLIST_FILE, 7, 400, 0, u""},  // out of range: empty
      {HOSTMSG_GET_PLAYLIST_SOURCE, 0, 400, 0, u"/lists/mine.m3u"},
      {HOSTMSG_GET_PLAYLIST_SOURCE, 0, 8, 0, u"/li"},  // cut to fit, terminated
      {HOSTMSG_GET_PLAYLIST_SOURCE, 0, 2, 0, u""},
      {HOSTMSG_GET_PLAYLIST_FOLDER, 0, 520, 0, folder},
      {HOSTMSG_GET_PLAYLIST_FOLDER, 0, 11, 0, u"/hom"},  // an odd size: whole characters only
      {HOSTMSG_GET_NEXT_PATH, 0, 400, 0, u"/music/two.ab"},
      {HOSTMSG_GET_NEXT_PATH, 0, 6, 0, u"/m"},
  };
  for (const auto& k : cases) {
    Buffer out(k.outBytes);
    // A fresh copy for each row, because GET_PLAYLIST_FILE can write to its in word.
    uint32_t in = k.index;
    const bool nextPath = k.id == HOSTMSG_GET_NEXT_PATH;
    // GET_NEXT_PATH is asked without in data: it starts from the current entry and needs no index.
    const int32_t result = nextPath ? Send(k.id, nullptr, 0, out.data.get(), static_cast<uint32_t>(k.outBytes))
                                    : Send(k.id, &in, 4, out.data.get(), static_cast<uint32_t>(k.outBytes));
    EXPECT_EQ(result, k.result) << std::hex << k.id << " " << k.outBytes;
    EXPECT_EQ(out.Text(), k.text) << std::hex << k.id << " " << k.outBytes;
  }

  // One byte short: the needed size goes into the in word; a retry with it succeeds.
  Buffer small(needed - 1);
  uint32_t in = 0;
  // 27 bytes are offered where 28 are needed. Unlike the source, folder and next-path messages,
  // which cut the text to fit, this one fails and reports the size.
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_FILE, &in, 4, small.data.get(), needed - 1), -1);
  EXPECT_EQ(in, needed);
  in = 0;
  // The in word carries the index on the way in and the needed size on the way out, so it was set
  // back to 0; otherwise this call would ask for entry 28. A null buffer of size 0 works as a pure
  // size query.
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_FILE, &in, 4, nullptr, 0), -1);
  EXPECT_EQ(in, needed);
  // Wrong in sizes and missing out buffers fail.
  Buffer any(64);
  // The index is a 4-byte word: a size of 2 is refused, and so is a null pointer that comes with
  // the right size.
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_FILE, &in, 2, any.data.get(), 64), -1);
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_FILE, nullptr, 4, any.data.get(), 64), -1);
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_SOURCE, nullptr, 0, nullptr, 0), -1);
  // A valid pointer with size 0 fails as well, since not even the terminator would fit.
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_FOLDER, nullptr, 0, any.data.get(), 0), -1);
}

// Both conversions answer -1 even when they have written the text, so the result says nothing
// about success and the buffers are what counts.
TEST_F(HostMessages, TextConversionsAreCutWholeAndTerminated) {
  Make();
  const char utf8[] = "na\xC3\xAFve \xE2\x82\xAC";  // "naïve €"
  Buffer wide(400);
  // The in size counts the UTF-8 bytes without the literal's terminator, here 10. The out size is
  // 200 characters, which matches the 400 bytes of the buffer.
  EXPECT_EQ(Send(HOSTMSG_FROM_UTF8, const_cast<char*>(utf8), sizeof utf8 - 1, wide.data.get(), 200), -1);
  EXPECT_EQ(wide.Text(), u"na\u00EFve \u20AC");
  Buffer shortWide(8);  // out size counts characters here: 4
  // Four characters leave room for three and the zero, so the text ends after the i with
  // diaeresis.
  EXPECT_EQ(Send(HOSTMSG_FROM_UTF8, const_cast<char*>(utf8), sizeof utf8 - 1, shortWide.data.get(), 4), -1);
  EXPECT_EQ(shortWide.Text(), u"na\u00EF");

  char16_t text[] = u"na\u00EFve \u20AC";
  // Allocated to the exact byte count, so a terminator written one byte too far is caught.
  auto bytes = std::make_unique<char[]>(5);
  // The in size is 0 here: the length of the UTF-16 text is found from its terminator. Five bytes
  // hold n, a, the two bytes C3 AF and the zero.
  EXPECT_EQ(Send(HOSTMSG_TO_UTF8, text, 0, bytes.get(), 5), -1);
  EXPECT_STREQ(bytes.get(), "na\xC3\xAF");
  bytes = std::make_unique<char[]>(4);
  // With one byte kept for the zero, three are left: n, a and only the first half of the two-byte
  // character. The whole character is dropped.
  EXPECT_EQ(Send(HOSTMSG_TO_UTF8, text, 0, bytes.get(), 4), -1);
  EXPECT_STREQ(bytes.get(), "na");  // never half a character
  auto whole = std::make_unique<char[]>(64);
  EXPECT_EQ(Send(HOSTMSG_TO_UTF8, text, 0, whole.get(), 64), -1);
  EXPECT_STREQ(whole.get(), utf8);
}

// Items handed out carry one reference for the caller; out is cleared first.
TEST_F(HostMessages, ItemsComeOutOwnedByTheCaller) {
  PlayerCore& c = Make();
  const struct {
    uint32_t id;
    const char16_t* path;  // in text (null: none)
    std::u16string source;
  } cases[] = {
      {HOSTMSG_CREATE_ITEM_FOR_PATH, u"/music/new.ab", u"/music/new.ab"},
      {HOSTMSG_CREATE_ITEM, u"/music/made.ab", u"/music/made.ab"},
      {HOSTMSG_CREATE_ITEM, nullptr, u""},
  };
  for (const auto& k : cases) {
    // Starts from a junk address and not from null, so a handler that leaves out unwritten cannot
    // pass: reading the source through address 1 would crash.
    MediaItem* item = reinterpret_cast<MediaItem*>(1);
    // The result is not compared; the item and its source decide. A null path with
    // HOSTMSG_CREATE_ITEM still gives an item, one with an empty source.
    Send(k.id, const_cast<char16_t*>(k.path), 0, &item, sizeof item);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ItemSource(*item), k.source);
    item->Release();
  }
  // The playlist's item of an entry, and the read-only view of the playing one.
  MediaItem* item = nullptr;
  // Entry 5 lies past the two that Make() inserted. The message still answers 0 and hands out an
  // item with an empty source, so a null check alone does not tell a caller that the index was
  // bad.
  uint32_t index = 5;
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_ITEM, &index, 4, &item, sizeof item), 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(ItemSource(*item), u"");
  item->Release();
  // Without an index the message picks the playing item. The failing SetInt shows that the caller
  // gets a view it cannot write through.
  EXPECT_EQ(Send(HOSTMSG_GET_PLAYLIST_ITEM, nullptr, 0, &item, sizeof item), 0);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(Failed(item->SetInt(TAG_TRACK_NUMBER, 3))) << "the playing item is read-only";
  item->Release();
  // A 4-byte out cannot hold a pointer.
  uint32_t small = 9;
  // The out size is checked before anything is written, so the 9 in `small` survives the refused
  // call.
  EXPECT_EQ(Send(HOSTMSG_CREATE_ITEM, nullptr, 0, &small, 4), -1);
  EXPECT_EQ(small, 9u);
  (void)c;
}

TEST_F(HostMessages, CommandsHandlersMarkersAndServices) {
  PlayerCore& c = Make();
  GenModule first{}, second{};
  uint32_t id = 0;
  // The module's address itself is passed as `in`, with the size of a pointer and not of the
  // record. The answer is -1 although a command was added; the id comes back through out, and ids
  // are handed out in sequence.
  EXPECT_EQ(Send(HOSTMSG_ADD_COMMAND, &first, sizeof(GenModule*), &id, 4), -1);
  EXPECT_EQ(id, 34u);
  EXPECT_EQ(Send(HOSTMSG_ADD_COMMAND, &second, sizeof(GenModule*), &id, 4), -1);
  EXPECT_EQ(id, 35u);
  id = 0;
  // A refused registration leaves out alone, so the id stays 0 and does not become 36.
  EXPECT_EQ(Send(HOSTMSG_ADD_COMMAND, &second, 4, &id, 4), -1);
  EXPECT_EQ(id, 0u) << "a pointer is pointer-sized";

  // Static because the handler below must convert to a plain function pointer, and a lambda that
  // captures cannot. It is cleared since it outlives a single run of the test.
  static std::vector<uint32_t> heard;
  heard.clear();
  HostHandlerFn handler = [](uint32_t code, void*, uint32_t, void*, uint32_t*) -> int32_t {
    // A code with the probe bit only asks whether the handler takes that request: 0 accepts, -1
    // declines. Probes return before the push_back, so `heard` holds real deliveries only.
    if (code & HOSTREQ_PROBE) return (code & ~HOSTREQ_PROBE) == HOSTREQ_ITEMS_APPENDED ? 0 : -1;
    heard.push_back(code);
    return 0;
  };
  EXPECT_EQ(Send(HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(handler), sizeof handler, nullptr, 0), 0);
  // Registering the same function again answers 0 but adds no second entry. That is why one
  // delivery is heard below and a single removal empties the list.
  EXPECT_EQ(Send(HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(handler), sizeof handler, nullptr, 0), 0);
  ASSERT_EQ(handlers.Entries().size(), 1u);
  MemoryMediaCollection* items = MemoryMediaCollection::Create();
  // The collection is empty, yet the append is still announced to the handler, and exactly once.
  EXPECT_EQ(Send(HOSTMSG_ENQUEUE_ITEMS, items, sizeof items, nullptr, 0), 0);
  EXPECT_EQ(heard, std::vector<uint32_t>{HOSTREQ_ITEMS_APPENDED});
  EXPECT_EQ(Send(HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(handler), sizeof handler, nullptr, 0), 0);
  EXPECT_TRUE(handlers.Entries().empty());
  items->Release();

  // Markers: ids count up; a wrong size is a failure, not a success.
  uint32_t ms = 1500, marker = 0, other = 0;
  EXPECT_EQ(Send(HOSTMSG_ADD_POSITION_MARKER, &ms, 4, &marker, 4), 0);
  EXPECT_EQ(Send(HOSTMSG_ADD_POSITION_MARKER, &ms, 4, &other, 4), 0);
  EXPECT_EQ(other, marker + 1);
  // The out size must be exactly 4; a larger one is refused as well.
  EXPECT_EQ(Send(HOSTMSG_ADD_POSITION_MARKER, &ms, 4, &other, 8), -1);
  EXPECT_EQ(Send(HOSTMSG_ADD_POSITION_MARKER, nullptr, 4, &other, 4), -1);
  EXPECT_EQ(Send(HOSTMSG_REMOVE_POSITION_MARKER, &marker, 4, nullptr, 0), 0);

  // Services: the audio type is served from the start; index 7 means the unknown type.
  const struct {
    uint32_t index;
    uint32_t served;
  } services[] = {{0, 1}, {1, 0}, {7, 0}};
  for (const auto& s : services) {
    // out starts at 9, a value that no row expects, so both answers, 0 and 1, must have been
    // written by the message. The result is -1 whether or not the type is served.
    uint32_t in = s.index, out = 9;
    EXPECT_EQ(Send(HOSTMSG_FIND_SERVICE, &in, 4, &out, 4), -1);
    EXPECT_EQ(out, s.served) << s.index;
  }
  Guid video{};
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeVideo, &video);
  // The in size selects the form of the key: 4 bytes are a media type index, 16 bytes are a Guid.
  // After this the set holds two types, the audio one from the start and video.
  EXPECT_EQ(Send(HOSTMSG_ADD_SERVICE, &video, 16, nullptr, 0), -1);
  uint32_t served = 0;
  EXPECT_EQ(Send(HOSTMSG_FIND_SERVICE, &video, 16, &served, 4), -1);
  EXPECT_EQ(served, 1u);
  EXPECT_EQ(c.ServiceSet().size(), 2u);
}

TEST_F(HostMessages, PropertiesKeepTheirNumbers) {
  PlayerCore& c = Make();
  // Changed after Make() has built the core, so the answers have to follow the live settings and
  // not values taken at start-up.
  settings.DSPEnabled = 1;
  settings.panning = -20;
  c.SetShuffle(true);
  const struct {
    uint32_t code;
    int32_t result;
    int32_t value;
  } cases[] = {
      {HOSTPROP_SHUFFLE, 0, 1},
      {HOSTPROP_VOLUME, 0, c.GetVolume()},
      {HOSTPROP_MUTE, 0, 0},
      {HOSTPROP_DSP_ENABLED, 0, 1},
      {HOSTPROP_PANNING, 0, -20},
      {0x6A /* repeat */, -1, 77},
      {HOSTPROP_EQ_ENABLED, 0, c.GetEqValue(EQ_ENABLED)},
  };
  for (const auto& k : cases) {
    uint32_t in = k.code;
    // 77 marks an untouched out. The refused code 0x6A must leave it in place, while the other
    // rows must overwrite it.
    int32_t out = 77;
    EXPECT_EQ(Send(HOSTMSG_GET_PROPERTY, &in, 4, &out, 4), k.result) << k.code;
    EXPECT_EQ(out, k.value) << k.code;
  }
  uint32_t in = HOSTPROP_VOLUME;
  EXPECT_EQ(Send(HOSTMSG_GET_PROPERTY, &in, 4, nullptr, 4), -1);
}

// 0x1018 stores on the playing item and lists the tag; 0x101A copies the listed tags from another item.
TEST_F(HostMessages, TagsSetOnTheCurrentItemAndCopiedBack) {
  PlayerCore& c = Make();
  MediaItemRef current = c.CurrentItem();
  const char16_t* title = u"Live title";
  uint32_t tag = TAG_TITLE;
  // The new value travels in the out parameter. For a string tag that pointer is the text itself,
  // with the size of a pointer; for an integer tag it points to a 4-byte number.
  EXPECT_EQ(Send(HOSTMSG_SET_ITEM_TAG, &tag, 4, const_cast<char16_t*>(title), sizeof(char16_t*)), 0);
  EXPECT_EQ(Text(current, TAG_TITLE), u"Live title");
  int32_t count = 12;
  tag = TAG_TRACK_NUMBER;
  EXPECT_EQ(Send(HOSTMSG_SET_ITEM_TAG, &tag, 4, &count, 4), 0);
  // Setting the same tag again must not list it twice: the checks below find the title at index 0,
  // the track number at index 1 and nothing at index 2.
  EXPECT_EQ(Send(HOSTMSG_SET_ITEM_TAG, &tag, 4, &count, 4), 0);
  EXPECT_EQ(Send(HOSTMSG_SET_ITEM_TAG, &tag, 4, &count, 2), -1);
  tag = kChangedTagsTag;
  EXPECT_EQ(Send(HOSTMSG_SET_ITEM_TAG, &tag, 4, &count, 4), -1) << "extended tags are refused";
  tag = 0x70001;
  EXPECT_EQ(Send(HOSTMSG_SET_ITEM_TAG, &tag, 4, &count, 4), -1) << "kind 7 is refused";
  // The list keeps the order in which the tags were first set. The three refused calls above added
  // nothing to it.
  EXPECT_EQ(Int(current, kChangedTagsTag, 0), static_cast<int32_t>(TAG_TITLE));
  EXPECT_EQ(Int(current, kChangedTagsTag, 1), static_cast<int32_t>(TAG_TRACK_NUMBER));
  EXPECT_EQ(Int(current, kChangedTagsTag, 2), std::nullopt);

  MediaItemRef other = CreateEmptyMediaItem();
  ItemSetString(*other.get(), TAG_TITLE, 0, u"Other title");
  // The artist was never set through HOSTMSG_SET_ITEM_TAG, so it is not listed and must not reach
  // the current item, although the other item has it.
  ItemSetString(*other.get(), TAG_ARTIST, 0, u"Not listed");
  ItemSetInt(*other.get(), TAG_TRACK_NUMBER, 0, 40);
  EXPECT_EQ(Send(HOSTMSG_COPY_TAGS_TO_CURRENT, other.get(), sizeof(MediaItem*), nullptr, 0), 0);
  EXPECT_EQ(Text(current, TAG_TITLE), u"Other title");
  // 12 was stored before and 40 comes from the other item, so copying replaces a value that is
  // already there.
  EXPECT_EQ(Int(current, TAG_TRACK_NUMBER), 40);
  EXPECT_EQ(Text(current, TAG_ARTIST), std::nullopt);
  EXPECT_EQ(Send(HOSTMSG_COPY_TAGS_TO_CURRENT, nullptr, 0, nullptr, 0), -1);
}

// Only copies that 0x1028 made are freed, and each once.
TEST_F(HostMessages, ReaderCopiesAreFreedOnlyOnce) {
  Make();
  char16_t path[] = u"/music/one.ab";
  ReaderRecord* copy = nullptr;
  EXPECT_EQ(Send(HOSTMSG_CREATE_READER, path, 0, &copy, sizeof copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->openFlags, 0u);
  // A record on the stack that the core never handed out. It has the right size, so only its
  // address can give it away.
  ReaderRecord foreign{};
  EXPECT_EQ(Send(HOSTMSG_FREE_READER, &foreign, sizeof foreign, nullptr, 0), -1);
  // A wrong size refuses the call without freeing anything, which the successful free on the next
  // line depends on.
  EXPECT_EQ(Send(HOSTMSG_FREE_READER, copy, 4, nullptr, 0), -1);
  EXPECT_EQ(Send(HOSTMSG_FREE_READER, copy, sizeof *copy, nullptr, 0), 0);
  // The pointer no longer refers to a live record here, so the handler has to recognise it by
  // address alone; reading a field first would be a use after free.
  EXPECT_EQ(Send(HOSTMSG_FREE_READER, copy, sizeof *copy, nullptr, 0), -1);
}

// A loader that "decodes" a 400 x 300 bitmap of white and black columns from any bytes.
class SizedImageLoader final : public ImageLoader {
 public:
  plat::gdi::HBITMAP LoadImageFromMemory(plat::ui::HWND, const void*, uint32_t) override {
    namespace gdi = plat::gdi;
    // The bitmap is made compatible with the screen because, by GDI's rules, a fresh memory device
    // context has a monochrome bitmap selected and would lead to a monochrome result.
    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, 400, 300);
    gdi::ReleaseDC(nullptr, screen);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    gdi::PatBlt(dc, 0, 0, 400, 300, gdi::BLACKNESS);
    // Even columns turn white and odd ones stay black. Two neighbours average to mid grey, which
    // lets the scaling check tell smooth from plain.
    for (int x = 0; x < 400; x += 2) gdi::PatBlt(dc, x, 0, 1, 300, gdi::WHITENESS);
    // The bitmap must be out of the device context before that is deleted, so that the caller
    // receives one it can select and delete itself.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return bitmap;
  }
  // Ignores the size asked for and returns the full 400 x 300, so a fitted size in the test cannot
  // have come from the loader.
  plat::gdi::HBITMAP LoadImageFromMemoryScaled(plat::ui::HWND window, Stream*, int32_t, int32_t) override {
    return LoadImageFromMemory(window, nullptr, 0);
  }
};

TEST_F(HostMessages, ImagesAreFittedAndEmptyBoxesRefused) {
  Make();
  SizedImageLoader loader;
  // The loader is a local object and the hook keeps its address, so the last line of the test sets
  // the hook back to null before the object is gone.
  SetImageLoader(&loader);
  const uint8_t bytes[16] = {};
  const struct {
    // Fitting keeps the aspect ratio and takes the smaller factor. For 100 x 100 that is
    // min(100/400, 100/300) = 1/4, giving 100 x 75; for 300 x 100 it is 1/3, giving 133 x 100 with
    // the fraction dropped. Without IMAGEREQ_FIT the box is ignored; with it, a zero or negative
    // side is refused.
    uint32_t flags;
    int32_t maxWidth, maxHeight;
    int32_t result;
    int32_t width, height;  // 0: no bitmap
  } cases[] = {
      {IMAGEREQ_FIT, 100, 100, 0, 100, 75}, {IMAGEREQ_FIT | IMAGEREQ_DIB_SECTION, 300, 100, 0, 133, 100},
      {0, 100, 100, 0, 400, 300},           {IMAGEREQ_FIT, 0, 100, -1, 0, 0},
      {IMAGEREQ_FIT, 100, -5, -1, 0, 0},
  };
  for (const auto& k : cases) {
    // The first field, the request's size, is left at 0. The message accepts that, and the check
    // after the call makes sure it was not filled in on the caller's record.
    ImageRequest request{0, bytes, sizeof bytes, k.flags, k.maxWidth, k.maxHeight};
    plat::gdi::HBITMAP bitmap = nullptr;
    EXPECT_EQ(Send(HOSTMSG_LOAD_IMAGE, &request, sizeof request, &bitmap, sizeof bitmap), k.result);
    EXPECT_EQ(request.size, 0u) << "the caller's request is left alone";
    if (!k.width) {
      EXPECT_EQ(bitmap, nullptr);
      continue;
    }
    ASSERT_NE(bitmap, nullptr);
    plat::gdi::BITMAP info{};
    plat::gdi::GetObject(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, k.width) << k.maxWidth << "x" << k.maxHeight;
    // Only the magnitude is compared, since a negative bitmap height is the usual sign for rows
    // stored top-down.
    EXPECT_EQ(std::abs(info.bmHeight), k.height);
    plat::gdi::DeleteObject(bitmap);
  }
  // A section is scaled smoothly (the columns average to grey), a screen bitmap plainly.
  for (const uint32_t flags : {IMAGEREQ_FIT | IMAGEREQ_DIB_SECTION, IMAGEREQ_FIT}) {
    // A 200 x 200 box turns 400 x 300 into 200 x 150, exactly half. Each target pixel then covers
    // one white and one black column: averaging gives about 128, while picking one of them gives 0
    // or 255.
    ImageRequest request{0, bytes, sizeof bytes, flags, 200, 200};
    plat::gdi::HBITMAP scaled = nullptr;
    ASSERT_EQ(Send(HOSTMSG_LOAD_IMAGE, &request, sizeof request, &scaled, sizeof scaled), 0);
    ASSERT_NE(scaled, nullptr);
    plat::gdi::HDC dc = plat::gdi::CreateCompatibleDC(nullptr);
    plat::gdi::HGDIOBJ old = plat::gdi::SelectObject(dc, scaled);
    // A COLORREF is laid out as 0x00BBGGRR, so shifting by 8 leaves green. The source is only
    // black and white, so one channel is enough.
    const int green = (plat::gdi::GetPixel(dc, 10, 10) >> 8) & 0xFF;
    plat::gdi::SelectObject(dc, old);
    plat::gdi::DeleteDC(dc);
    plat::gdi::DeleteObject(scaled);
    if (flags & IMAGEREQ_DIB_SECTION)
      EXPECT_NEAR(green, 128, 8);
    else
      EXPECT_TRUE(green < 8 || green > 247) << green;
  }
  // The data form builds its own request; a short request record is refused.
  plat::gdi::HBITMAP bitmap = nullptr;
  // Here `in` is the raw image data and its size the byte count; no box can be given, and only the
  // presence of a bitmap is checked.
  EXPECT_EQ(Send(HOSTMSG_LOAD_IMAGE_DATA, const_cast<uint8_t*>(bytes), sizeof bytes, &bitmap, sizeof bitmap), 0);
  ASSERT_NE(bitmap, nullptr);
  plat::gdi::DeleteObject(bitmap);
  ImageRequest request{};
  EXPECT_EQ(Send(HOSTMSG_LOAD_IMAGE, &request, 8, &bitmap, sizeof bitmap), -1);
  EXPECT_EQ(Send(HOSTMSG_LOAD_IMAGE_DATA, const_cast<uint8_t*>(bytes), 0, &bitmap, sizeof bitmap), -1);
  SetImageLoader(nullptr);
}

// The playlist's source, its entries and its conversion into a collection.
TEST_F(HostMessages, PlaylistStateMessages) {
  // Uses MakeCore() and not Make(), so that the playlist holds only the real files created below.
  PlayerCore& c = MakeCore();
  std::vector<std::u16string> files;
  for (const char* name : {"/a.ab", "/b.ab", "/c.ab"}) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the playlist gets its path.
    std::ofstream(folder + name) << "x";
    files.push_back(plat::text::Utf8ToUtf16(folder + name));
  }
  c.GetPlaylist()->Insert(files[0], -1, nullptr, -2);
  c.GetPlaylist()->Insert(files[1], -1, nullptr, -2);
  // The answer is -1 although the file was added; the count of 3 is the real check.
  EXPECT_EQ(Send(HOSTMSG_ADD_TO_PLAYLIST, files[2].data(), 0, nullptr, 0), -1);
  EXPECT_EQ(c.GetPlaylist()->GetCount(), 3);

  MediaCollection* items = nullptr;
  EXPECT_EQ(Send(HOSTMSG_PLAYLIST_TO_ITEMS, nullptr, 0, &items, sizeof items), 0);
  ASSERT_NE(items, nullptr);
  int32_t count = 0;
  items->GetCount(&count);
  EXPECT_EQ(count, 3);
  items->Release();

  // The core's counter is the playing list's entries still waiting for their information; the other
  // counts the folder lists (none here).
  ASSERT_GT(c.GetPlaylist()->CountPendingEntries(), 0);
  uint32_t pending = 99;
  EXPECT_EQ(Send(HOSTMSG_GET_SCAN_ACTIVE_CORE, nullptr, 0, &pending, 4), 0);
  // The list was just shown to have waiting entries, so this comparison cannot pass merely because
  // both sides are 0.
  EXPECT_EQ(pending, static_cast<uint32_t>(c.GetPlaylist()->CountPendingEntries()));
  EXPECT_EQ(Send(HOSTMSG_GET_SCAN_ACTIVE, nullptr, 0, &pending, 4), 0);
  EXPECT_EQ(pending, 0u);
  uint32_t progress = 99;
  // A null out is accepted here, while HOSTMSG_IS_LOCAL_CONTENT further down refuses one.
  EXPECT_EQ(Send(HOSTMSG_GET_SCAN_PROGRESS, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(Send(HOSTMSG_GET_SCAN_PROGRESS, nullptr, 0, &progress, 4), 0);
  EXPECT_EQ(progress, 0u);

  EXPECT_EQ(Send(HOSTMSG_PLAYLIST_CLEAR, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(c.GetPlaylist()->GetCount(), 0);
  // Clearing drops the source together with the entries, so the local-content check that follows
  // starts from an empty source.
  EXPECT_EQ(c.GetPlaylist()->GetSource(), u"");

  uint32_t local = 9;
  EXPECT_EQ(Send(HOSTMSG_IS_LOCAL_CONTENT, nullptr, 0, &local, 4), 0);
  EXPECT_EQ(local, 0u);
  EXPECT_EQ(Send(HOSTMSG_SHOW_LOCAL_CONTENT, nullptr, 0, nullptr, 0), 0);
  // The source "-" is what marks the local content: the same question gives 0 before this message
  // and 1 after it.
  EXPECT_EQ(c.GetPlaylist()->GetSource(), u"-");
  EXPECT_EQ(Send(HOSTMSG_IS_LOCAL_CONTENT, nullptr, 0, &local, 4), 0);
  EXPECT_EQ(local, 1u);
  EXPECT_EQ(Send(HOSTMSG_IS_LOCAL_CONTENT, nullptr, 0, nullptr, 0), -1);

  // The expansion of a path that is neither a file nor taken by a handler: an empty collection.
  char16_t path[] = u"/nowhere/none.ab";
  items = nullptr;
  EXPECT_EQ(Send(HOSTMSG_EXPAND_PATH, path, 0, &items, sizeof items), 0);
  ASSERT_NE(items, nullptr);
  items->GetCount(&count);
  EXPECT_EQ(count, 0);
  items->Release();

  // A local document is named by its own title when it has one, else after its file.
  const struct {
    std::string name, text, collectionName;
  } documents[] = {
      {"pcst0001.xml",
       "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Night Talk</title><item><title>One</title>"
       "<enclosure url=\"http://h/one.mp3\" type=\"audio/mpeg\"/></item></channel></rss>",
       "Night Talk"},
      {"plain.m3u", "/music/x.ab\n", "plain"},
  };
  for (const auto& d : documents) {
    // Closed at the end of the statement, so the whole document is on disk when the message reads
    // it.
    std::ofstream(folder + "/" + d.name) << d.text;
    std::u16string local = plat::text::Utf8ToUtf16(folder + "/" + d.name);
    items = nullptr;
    ASSERT_EQ(Send(HOSTMSG_EXPAND_PATH, local.data(), 0, &items, sizeof items), 0) << d.name;
    ASSERT_NE(items, nullptr);
    // GetName hands out a string that the caller has to free. For pcst0001.xml it is the channel
    // title, "Night Talk"; for plain.m3u, which has no title, it is the file name without its
    // extension.
    Bstr name = nullptr;
    EXPECT_EQ(items->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(plat::text::BstrView(name)), plat::text::Utf8ToUtf16(d.collectionName)) << d.name;
    plat::text::SysFreeString(name);
    items->GetCount(&count);
    EXPECT_EQ(count, 1) << d.name;
    items->Release();
  }
}

// The playing file's item is the current item's read-only view; a key goes to the button handling.
TEST_F(HostMessages, CurrentFileKeysAndReplacing) {
  PlayerCore& c = Make();
  ASSERT_EQ(c.SelectEntry(1), 1);
  // Entry 1 was added as /music/two.ab. The upper-case spelling must still be recognised as the
  // playing file, so the comparison ignores case.
  char16_t playing[] = u"/MUSIC/TWO.AB";
  MediaItem* item = nullptr;
  EXPECT_EQ(Send(HOSTMSG_GET_ITEM_FOR_PATH, playing, 0, &item, sizeof item), 0);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(Failed(item->SetInt(TAG_TRACK_NUMBER, 3))) << "the playing item is read-only";
  item->Release();
  EXPECT_EQ(Send(HOSTMSG_GET_ITEM_FOR_PATH, playing, 0, &item, 4), -1);

  HostWindowMessage key{};
  key.message = kForwardKeyDown;
  key.wParam = 13;
  uint32_t answer = 99;
  EXPECT_EQ(Send(HOSTMSG_HANDLE_KEY, &key, sizeof key, &answer, 4), 0);
  EXPECT_EQ(answer, 0u);
  // The size must cover the whole record; one byte less is refused before the key is handled.
  EXPECT_EQ(Send(HOSTMSG_HANDLE_KEY, &key, sizeof key - 1, &answer, 4), -1);
  EXPECT_EQ(Send(HOSTMSG_FORWARD_KEY, &key, sizeof key, nullptr, 0), 0);
  EXPECT_EQ(Send(HOSTMSG_FORWARD_KEY, &key, 28, nullptr, 0), -1) << "the record is ours, not 28 bytes";

  const std::string list = folder + "/list.m3u";
  std::ofstream(list) << "/music/x.ab\n/music/y.ab\n";
  std::u16string path = plat::text::Utf8ToUtf16(list);
  // The answer is -1 on success too, so the playlist is inspected instead. The count was 2 before
  // the call as well, and only the path of entry 0 proves that the old entries were replaced.
  EXPECT_EQ(Send(HOSTMSG_OPEN_REPLACING, path.data(), 0, nullptr, 0), -1);
  EXPECT_EQ(c.GetPlaylist()->GetCount(), 2);
  EXPECT_EQ(c.GetPlaylist()->GetEntryPath(0), u"/music/x.ab");
  EXPECT_EQ(c.GetPlaylist()->GetSource(), path);
}

// A plug-in draws its rows in the playlist's colours: the row's state picks them into its device context.
TEST_F(HostMessages, RowColoursGoIntoTheRecordsDeviceContext) {
  Make();
  LoadPlaylistColorScheme(nullptr, nullptr, 0);  // the defaults, as a skin without PLEDIT.TXT leaves them
  plat::gdi::HDC dc = plat::gdi::CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  struct Case {
    uint32_t itemId, state;
    // COLORREF values are 0x00BBGGRR, so 0x800000 is a dark blue and not a dark red.
    plat::gdi::COLORREF text, background;
  } const cases[] = {
      {0, 0, 0x000000, 0xFFFFFF},     // window text on window
      {1, 0x1, 0xFFFFFF, 0x800000},   // selected: highlight text on highlight
      {2, 0x10, 0x800000, 0xFFFFFF},  // the current row: highlight-coloured text
  };
  for (const Case& k : cases) {
    HostOwnerDrawItem record{};
    record.itemId = k.itemId;
    record.itemState = k.state;
    record.deviceContext = dc;
    // The same device context serves every row, so both colours are first set to values that no
    // row expects. A colour left over from the row before, or never written, then shows up.
    plat::gdi::SetTextColor(dc, 0x123456);
    plat::gdi::SetBkColor(dc, 0x654321);
    EXPECT_EQ(Send(HOSTMSG_GET_ROW_COLORS, &record, sizeof record, nullptr, 0), 0);
    EXPECT_EQ(plat::gdi::GetTextColor(dc), k.text) << k.state;
    EXPECT_EQ(plat::gdi::GetBkColor(dc), k.background) << k.state;
  }
  HostOwnerDrawItem noDc{};
  // A record without a device context has nowhere to put the colours; that counts as success,
  // whereas a short record fails.
  EXPECT_EQ(Send(HOSTMSG_GET_ROW_COLORS, &noDc, sizeof noDc, nullptr, 0), 0);
  EXPECT_EQ(Send(HOSTMSG_GET_ROW_COLORS, &noDc, sizeof noDc - 1, nullptr, 0), -1);
  plat::gdi::DeleteDC(dc);
}

// Library rows and marks, through the core's library.
TEST_F(HostMessages, LibraryMessages) {
  PlayerCore& c = Make();
  MediaItemRef row = CreateEmptyMediaItem();
  AsMemoryItem(row.get())->Reset(u"/music/one.ab");
  ItemSetString(*row.get(), TAG_TITLE, 0, u"Row title");
  // The test library is keyed by the lower-case path, while the messages below ask in upper case,
  // so the lookup has to ignore case.
  factory.library->rows[u"/music/one.ab"] = row;

  char16_t one[] = u"/MUSIC/ONE.AB";
  MediaItem* item = nullptr;
  EXPECT_EQ(Send(HOSTMSG_GET_LIBRARY_ITEM, one, 0, &item, sizeof item), 0);
  ASSERT_NE(item, nullptr);
  // The message hands out the library's own item, not a copy, with a reference for the caller; the
  // Release() below gives back only that one, and `row` keeps its own.
  EXPECT_EQ(item, row.get());
  item->Release();
  item = nullptr;
  EXPECT_EQ(Send(HOSTMSG_GET_ITEM_FOR_PATH, one, 0, &item, sizeof item), 0);
  ASSERT_NE(item, nullptr) << "not the current file: read as a track item";
  std::u16string title;
  EXPECT_TRUE(ItemGetString(*item, TAG_TITLE, 0, &title));
  EXPECT_EQ(title, u"Row title");
  item->Release();

  // Drops what the library logged during set-up and the lookups, so the comparison sees the three
  // following messages only.
  log.clear();
  // A trailing star means everything below the folder: it is removed and the call is logged with
  // the prefix "/music/". The plain path in `file` is logged without the prefix mark.
  char16_t folder[] = u"/music/*";
  char16_t file[] = u"/music/two.ab";
  EXPECT_EQ(Send(HOSTMSG_MARK_SOURCE_PRESENT, folder, 0, nullptr, 0), 0);
  EXPECT_EQ(Send(HOSTMSG_MARK_SOURCE_MISSING, file, 0, nullptr, 0), 0);
  EXPECT_EQ(Send(HOSTMSG_LIBRARY_CLEAR_FLAGS, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"lib.present:/music/,prefix", "lib.missing:/music/two.ab", "lib.flags:0/27"}));

  MediaItem* query = nullptr;
  EXPECT_EQ(Send(HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, sizeof query), 0);
  ASSERT_NE(query, nullptr);
  query->Release();
  factory.library->playlistFiles = {u"/lists/a.m3u"};
  // A junk start value again, so an out that was never written cannot pass for a collection.
  MediaCollection* lists = reinterpret_cast<MediaCollection*>(1);
  uint32_t flags = HOSTQUERY_PLAIN_PLAYLISTS;
  EXPECT_EQ(Send(HOSTMSG_QUERY_PLAYLISTS, &flags, 4, &lists, sizeof lists), 0);
  ASSERT_NE(lists, nullptr);
  int32_t count = 0;
  lists->GetCount(&count);
  EXPECT_EQ(count, 1);
  lists->Release();
  (void)c;
}

// The decoders' content types and extensions, and readers registered after start-up.
TEST_F(HostMessages, DecoderAndReaderMessages) {
  DecModule decoder{};
  // The filter alternates patterns and descriptions, each ended by a zero; the literal's own final
  // zero ends the list. The pattern is in upper case, so the query for ".ab" must ignore case.
  decoder.typeFilter = u"*.AB\0AB files\0";
  // Follows the enumeration contract: 1 and a text for indexes 0 and 1, then 0 to end the list.
  // The core walks the types by counting up until it gets 0.
  decoder.getMimeType = [](int32_t index, char16_t* out, int32_t) -> int32_t {
    const char16_t* types[] = {u"audio/x-ab", u"audio/ab"};
    if (index < 0 || index > 1) return 0;
    std::char_traits<char16_t>::copy(out, types[index], std::char_traits<char16_t>::length(types[index]) + 1);
    return 1;
  };
  registry.RegisterDecoderModule(&decoder, nullptr, nullptr);
  Make();
  const struct {
    uint32_t id;
    const char16_t* in;
    uint32_t answer;
  } cases[] = {
      {HOSTMSG_IS_MIME_SUPPORTED, u"audio/ab", 1},
      {HOSTMSG_IS_MIME_SUPPORTED, u"audio/none", 0},
      {HOSTMSG_HAS_DECODER_FOR_EXT, u".ab", 1},
      {HOSTMSG_HAS_DECODER_FOR_EXT, u".zz", 0},
  };
  for (const auto& k : cases) {
    uint32_t out = 9;
    // -1 comes back for supported and unsupported alike; only the word in out, preset to 9,
    // carries the answer.
    EXPECT_EQ(Send(k.id, const_cast<char16_t*>(k.in), 0, &out, 4), -1);
    EXPECT_EQ(out, k.answer) << U8(k.in);
  }
  // The n-th type over every decoder's list, in registration order; empty past the end.
  std::vector<std::u16string> listed;
  // The list has no count message, so it is read until an empty text comes back. The assertion at
  // the end of the body stops the loop should that never happen.
  for (uint32_t n = 0;; ++n) {
    Buffer out(64);
    EXPECT_EQ(Send(HOSTMSG_GET_MIME_TYPE, &n, 4, out.data.get(), 64), -1);
    if (out.Text().empty()) break;
    listed.push_back(out.Text());
    ASSERT_LT(n, 200u);
  }
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0], u"audio/x-ab");
  EXPECT_EQ(listed[1], u"audio/ab");
  Buffer tiny(6);
  uint32_t first = 0;
  // Six bytes are three units: two characters and the terminator.
  EXPECT_EQ(Send(HOSTMSG_GET_MIME_TYPE, &first, 4, tiny.data.get(), 6), -1);
  EXPECT_EQ(tiny.Text(), u"au");

  // A reader of version 3 or more with a probe is registered, started and initialised.
  static int inits = 0;
  // Static for the same reason as `heard`: the init hook is a plain function pointer. Set back to
  // 0 so that a repeated run starts clean.
  inits = 0;
  ReaderRecord reader{};
  reader.versionAndCaps = 3;
  reader.init = [](ReaderRecord*) { ++inits; };
  EXPECT_EQ(Send(HOSTMSG_REGISTER_READER, &reader, sizeof reader, nullptr, 0), -1) << "no probe";
  reader.probe = [](ReaderRecord*, const char16_t*) -> int32_t { return 0; };
  EXPECT_EQ(Send(HOSTMSG_REGISTER_READER, &reader, sizeof reader, nullptr, 0), 0);
  // Two registrations were sent but init ran once, so the refused one must not have called it.
  EXPECT_EQ(inits, 1);
  // The registry keeps the caller's own record and not a copy, so a plug-in must keep it alive for
  // as long as it is registered.
  EXPECT_EQ(registry.Readers().back(), &reader);
}

// ---- Registry messages -----------------------------------------------------------------------------------
class HostRegistryMessages : public HostMessages {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/orvanto-hostmsg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Each test gets a registry file in its own new directory, so no values carry over from
    // another test.
    ASSERT_EQ(plat::registry::Open(dir_ + "/registry.db"), 0);
  }
  void TearDown() override {
    // The registry is closed first, so that its file is no longer in use when the directory is
    // removed.
    plat::registry::Close();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(HostRegistryMessages, DecoderFlagsAreReadAndWrittenByName) {
  Make();
  char16_t name[] = u"MP3";
  const struct {
    // The steps build on each other through the stored value, so their order matters. Both
    // messages answer 1 when the value already existed and 0 when it did not: the first read
    // answers 0 and leaves the 5, the first write answers 0, and from then on each step answers 1.
    uint32_t id;
    uint32_t word;
    int32_t result;
    uint32_t after;
  } steps[] = {
      {HOSTMSG_GET_DECODER_FLAGS, 5, 0, 5},        // no value yet: out untouched
      {HOSTMSG_SET_DECODER_FLAGS, 0x31, 0, 0x31},  // answers whether it existed before
      {HOSTMSG_GET_DECODER_FLAGS, 0, 1, 0x31},    {HOSTMSG_SET_DECODER_FLAGS, 7, 1, 7},
      {HOSTMSG_GET_DECODER_FLAGS, 0, 1, 7},
  };
  for (const auto& step : steps) {
    uint32_t word = step.word;
    EXPECT_EQ(Send(step.id, name, sizeof name, &word, 4), step.result) << std::hex << step.id;
    EXPECT_EQ(word, step.after);
  }
  uint32_t word = 0;
  // The name must come with its size, unlike the path messages, which accept 0 and rely on the
  // terminator.
  EXPECT_EQ(Send(HOSTMSG_GET_DECODER_FLAGS, name, 0, &word, 4), -1);
  EXPECT_EQ(Send(HOSTMSG_GET_DECODER_FLAGS, name, sizeof name, &word, 2), -1);
}

TEST_F(HostRegistryMessages, APluginsKeyIsNamedAfterItsLibrary) {
  Make();
  plat::modules::Module library =
      plat::modules::LoadLibrary(plat::text::Utf8ToUtf16(std::string(ORVANTO_CORE_TEST_PLUGINS) + "/gen_pair.so"));
  ASSERT_NE(library, nullptr);
  void* key = nullptr;
  // The library handle itself is the in argument. The key's name comes from the library's file
  // name without the extension: gen_pair.so becomes gen_pair.
  EXPECT_EQ(Send(HOSTMSG_GET_PLUGIN_KEY, library, sizeof library, &key, sizeof key), 0);
  ASSERT_NE(key, nullptr);
  // The key travels as a pointer-sized value, so it goes through an integer type to become a
  // registry handle again.
  const auto handle = static_cast<plat::registry::HKEY>(reinterpret_cast<std::uintptr_t>(key));
  const uint32_t value = 42;
  // Writing a value proves that the key is open and writable. The caller owns the handle and
  // closes it.
  EXPECT_EQ(plat::registry::RegSetValueEx(handle, u"x", plat::registry::REG_DWORD, &value, 4), 0);
  plat::registry::RegCloseKey(handle);
  // Opening the key by its full path shows that it was created under the player's Plugins key,
  // which the handle alone could not tell.
  plat::registry::HKEY opened{};
  EXPECT_EQ(plat::registry::RegOpenKeyEx(plat::registry::HKEY_CURRENT_USER,
                                         u"Software\\Quillora\\Orvanto\\Plugins\\gen_pair", &opened),
            0);
  plat::registry::RegCloseKey(opened);
  EXPECT_EQ(Send(HOSTMSG_GET_PLUGIN_KEY, library, 0, &key, sizeof key), -1);
  plat::modules::FreeLibrary(library);
}

// ---- 0x1023 while a decoder thread queries the output -------------------------------------------------
// The decoder's thread sends messages under coreLock once its stop has begun, as the waveOut writer does
// while it drains; the stop joins that thread. Holding coreLock through the stop would deadlock.
struct QueryingDecoder {
  // Set by the test after the core is made, because the decoder has to be registered before that.
  PlayerCore* core = nullptr;
  std::thread thread;
  // Raised by QueryingStop() and polled by the thread; atomic because two threads touch it without
  // a lock.
  std::atomic<bool> stopping{false};
  std::atomic<int> queriesDuringStop{0};
};
// The play and stop hooks are plain functions without a context argument, so they find their state
// here. It must be set before playback starts and stay valid until the core is gone.
QueryingDecoder* g_querying = nullptr;

// Starts a thread that idles until the stop begins and only then sends its messages, so they land
// in the window where the stopping thread is waiting for it.
int32_t QueryingPlay(const char16_t*) {
  QueryingDecoder& d = *g_querying;
  d.stopping = false;
  d.thread = std::thread([&d] {
    while (!d.stopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint32_t in = 1, out = 0;
    d.core->HandleHostMessage(HOSTMSG_OUTPUT_QUERY, &in, 4, &out, 4);
    uint32_t marker = 999;
    // Counted only once the second call has come back with 0. If the stop held the lock, this
    // thread would block in a message and the join would never end.
    if (d.core->HandleHostMessage(HOSTMSG_REMOVE_POSITION_MARKER, &marker, 4, nullptr, 0) == 0) ++d.queriesDuringStop;
  });
  return 0;
}
void QueryingStop() {
  // The flag has to be raised before the join, since the thread does not leave its loop without
  // it. The joinable() test lets a second stop pass, as joining a finished std::thread again would
  // throw.
  g_querying->stopping = true;
  if (g_querying->thread.joinable()) g_querying->thread.join();
}

std::vector<uint32_t> g_playlistRequests;
int32_t PlaylistRequestHandler(uint32_t code, void*, uint32_t, void*, uint32_t*) {
  // Removes the probe bit so that a probe and the real request are matched against the same three
  // codes; only the real ones are recorded, in order of arrival.
  const uint32_t plain = code & ~HOSTREQ_PROBE;
  const bool ours =
      plain == HOSTREQ_PLAYLIST_CLEARED || plain == HOSTREQ_ITEMS_APPENDED || plain == HOSTREQ_PLAYLIST_REPLACED;
  if (code & HOSTREQ_PROBE) return ours ? 0 : -1;
  g_playlistRequests.push_back(code);
  return 0;
}

TEST_F(HostMessages, PlayItemsStopsADecoderThatQueriesWithoutDeadlock) {
  QueryingDecoder decoder;
  g_querying = &decoder;
  DecModule module{};
  module.typeFilter = u"*.qry\0Querying\0";
  module.play = &QueryingPlay;
  module.stop = &QueryingStop;
  registry.RegisterDecoderModule(&module, nullptr, nullptr);
  handlers.AddHostHandler(&PlaylistRequestHandler);
  g_playlistRequests.clear();

  PlayerCore& c = MakeCore();
  decoder.core = &c;
  c.GetPlaylist()->Insert(u"/m/a.qry", -1, nullptr, -2);
  c.GetPlaylist()->SetCurrent(0);
  c.Play(0);
  // Without a running decoder the stop would have no thread to join, and the test would prove
  // nothing.
  ASSERT_TRUE(c.IsPlaying());

  ComPtr<MemoryMediaCollection> items(MemoryMediaCollection::Create());
  ComPtr<MemoryMediaItem> item(NewTestItem(u"/m/b.qry"));
  items->Append(item.get());
  // The collection's path becomes the playlist's source, as checked after the message.
  items->AssignPath(u"/lists/new.m3u");
  EXPECT_EQ(c.HandleHostMessage(HOSTMSG_PLAY_ITEMS, items.get(), sizeof(void*), nullptr, 0), 0);
  // Exactly one: the thread got through its messages during the stop, and the decoder was not
  // started a second time and stopped again.
  EXPECT_EQ(decoder.queriesDuringStop, 1);
  EXPECT_FALSE(c.IsPlaying());
  ASSERT_EQ(c.GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(c.GetPlaylist()->GetEntryPath(0), u"/m/b.qry");
  EXPECT_EQ(c.GetPlaylist()->GetSource(), u"/lists/new.m3u");
  // The order is part of the contract: handlers hear of the clearing, then of the new items, and
  // last that the list was replaced.
  EXPECT_EQ(g_playlistRequests,
            (std::vector<uint32_t>{HOSTREQ_PLAYLIST_CLEARED, HOSTREQ_ITEMS_APPENDED, HOSTREQ_PLAYLIST_REPLACED}));
  // The core goes first, while the decoder state its hooks use is still alive; only then is the
  // global pointer cleared.
  core.reset();
  g_querying = nullptr;
}

}  // namespace
}  // namespace orv::testing::core_host_messages_player_test
