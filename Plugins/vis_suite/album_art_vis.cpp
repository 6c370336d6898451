/*
 * Finds the playing track's picture and paints it, with the extras of the large area, from the
 * host's render callback. Init creates the frame bitmap and the host's helper objects and may
 * adopt a picture fetched ahead; otherwise the first Render searches on a worker thread while its
 * own thread keeps painting. A download outlives that search: the worker leaves it in
 * g_handedBack, Render moves it to g_activeDownload, and PaintAlbumArt polls it and swaps its
 * picture in. Painting compares the current values with trackers and redraws only what changed.
 * State is kept in file-level globals, so one module instance is served at a time.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/sync/thread.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/http_reader_controls.h"
#include "pluginapi/tag_ids.h"
#include "pluginapi/thumbnail_maker.h"
#include "vis_suite/album_art.h"
#include "vis_suite/art_request.h"
#include "vis_suite/drawing.h"
#include "vis_suite/library.h"

namespace vis_suite {

namespace gdi = plat::gdi;
using plat::ui::RECT;

namespace {

// Asked of an item together with a tag id: a non-zero answer keeps that tag out of the service
// request.
constexpr orv::TagId kSkipFieldBlob = 0x80027533;
constexpr std::uint32_t kStateLargeMode = 0x80;
// The playerState bits DrawStatusIcon looks at (0x01, 0x02 and the pair 0x44); changes in other
// bits do not redraw the icon.
constexpr std::uint32_t kStatusMask = 0x47;
constexpr std::uint32_t kReaderConnectFlags = orv::HTTPCTL_SET_CONNECT_PRIORITY;

// One picture request from creation to decoding. StartArtRequest makes it, PollArtDownload
// advances it and FreeDownload ends it. `done` with `failed` means the reply is not decoded;
// `done` alone means whatever arrived is tried as a picture.
struct ArtDownload {
  std::vector<std::uint8_t> reply;
  // Replaced by the image's own URL once a service reply has been followed.
  std::u16string url;
  // Belongs to the original request and stays when `url` changes, so the cache is keyed by what
  // was asked, not by where the image was.
  std::uint32_t hash = 0;
  bool done = false;
  bool failed = false;
  // The reader is open. It is cleared wherever the reader is closed, so that FreeDownload does not
  // close it a second time.
  bool connected = false;
  bool followed = false;  // one image URL of an XML reply has been followed
  std::uint32_t lastPoll = 0;
  orv::VisModule* module = nullptr;
  // Made by the host and owned by this download until it is given back with HOSTMSG_FREE_READER.
  orv::ReaderRecord* reader = nullptr;
};

// What belongs to the shown track, plus the picture fetched ahead for the next one. The bitmaps
// are owned here.
struct AlbumArtState {
  // While false, the next Render searches for a picture; Init sets it itself when the prefetched
  // picture fits.
  bool initialised = false;
  // Negative makes each Render return at once, until another Init sets it back to 0.
  std::int32_t result = 0;
  gdi::HBITMAP picture = nullptr;
  gdi::HBITMAP reflection = nullptr;
  // Picture, reflection and tags are composed here without the bar and the icon, so those two can
  // take a clean background from it whenever they change.
  gdi::HBITMAP frame = nullptr;
  gdi::HBITMAP barTrack = nullptr;
  gdi::HBITMAP barFill = nullptr;
  // The artwork number the shown picture was read for; -1 until FindPicture or a track change
  // records one.
  std::int32_t artInstance = -1;
  // Set by the message entry and taken with an exchange while painting, so several changes between
  // two paints are handled as one.
  std::atomic<std::int32_t> trackChanged{0};
  orv::ThumbnailMaker* thumbnailMaker = nullptr;
  // The worker's picture waits here because the render thread is still painting `picture`; Render
  // moves it over after the join.
  gdi::HBITMAP loaderResult = nullptr;
  bool prefetchDue = false;
  // These three are not touched by AlbumArtVisQuit, so they last until the next Init compares
  // `nextPath` with its track.
  gdi::HBITMAP nextPicture = nullptr;
  gdi::HBITMAP nextReflection = nullptr;
  std::u16string nextPath;
};

AlbumArtState g_state;
// The download PaintAlbumArt polls.
ArtDownload* g_activeDownload = nullptr;
// Filled during the search and emptied by Render once the search is over.
ArtDownload* g_handedBack = nullptr;
// Paints since the last ResetTrackers. Prefetching waits for it to pass zero, so the current
// picture is on screen first.
std::int32_t g_paints = 0;
// Makes the next paint redraw everything, then is cleared by it.
bool g_newPicture = false;
// Colour word 0 as it was at the last Init; the reflection fades into it.
gdi::COLORREF g_background = 0;
// 0 forces a redraw of the tags, since TitleHash does not return 0.
std::uint32_t g_titleHash = 0;
std::int32_t g_positionSecond = -1;
std::int32_t g_lengthSecond = 0;
std::int32_t g_status = -1;
orv::ArtworkImageSource* g_artSource = nullptr;
// A private copy of the last downloaded picture. Init and Quit leave it, so asking again for the
// same thing needs no new download.
gdi::HBITMAP g_cachedPicture = nullptr;
std::uint32_t g_cachedHash = 0;
// Holds the characters g_module.description points to, so it must not change once set.
std::u16string g_name;

orv::VisModule g_module = {.description = u"",
                           .hostFeatures = 0x0EFF,
                           .latencyMs = 25,
                           .delayMs = 25,
                           .spectrumChannels = 0,
                           .waveformChannels = 2,
                           .config = AlbumArtVisConfig,
                           .init = AlbumArtVisInit,
                           .render = AlbumArtVisRender,
                           .quit = AlbumArtVisQuit,
                           .userData = &g_state,
                           .message = AlbumArtVisOnMessage};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// The drawing area moved to the origin. Layouts and the frame bitmap use these coordinates;
// drawRect.left and drawRect.top are added only when copying to the host's DC.
RECT Bounds(const orv::VisModule& m) { return {0, 0, m.drawRect.right - m.drawRect.left, m.drawRect.bottom - m.drawRect.top}; }
gdi::COLORREF Color(const orv::VisModule& m, int word) { return m.colors ? m.colors->colors[word] : 0; }
bool ShowMetadata(const orv::VisModule& m) { return GetPluginDword(m, u"showMetadata", 1) != 0; }
bool ShowMeta(const orv::VisModule& m) { return (m.playerState & kStateLargeMode) && ShowMetadata(m); }

// Takes the handle by reference and clears it, so a second call does nothing. The bitmap must not
// be selected into a DC at that moment.
void Delete(gdi::HBITMAP& bitmap) {
  if (bitmap) gdi::DeleteObject(bitmap);
  bitmap = nullptr;
}

// Pictures of our own are 24-bit DIB sections, whatever DC they are drawn to.
gdi::HBITMAP NewBitmap(int width, int height) {
  std::uint8_t* bits = nullptr;
  int stride = 0;
  return CreateDib24(width, height, &bits, &stride);
}

// {0, 0} for a null or unreadable bitmap, which callers take as nothing to draw.
gdi::SIZE BitmapSize(gdi::HBITMAP bitmap) {
  gdi::BITMAP bm{};
  if (!bitmap || !gdi::GetObject(bitmap, sizeof bm, &bm)) return {0, 0};
  return {bm.bmWidth, std::abs(bm.bmHeight)};
}

// Empty when there is no item, the tag cannot be read or it holds nothing. The Bstr is ours after
// the call, hence the copy and the free.
std::u16string ItemString(orv::MediaItem* item, orv::TagId tag) {
  if (!item) return {};
  plat::text::Bstr value = nullptr;
  if (item->GetString(tag, &value) < 0 || !value) return {};
  std::u16string text(value);
  plat::text::SysFreeString(value);
  return text;
}

std::int32_t ItemInt(orv::MediaItem* item, orv::TagId tag, std::int32_t fallback) {
  std::int32_t value = 0;
  return item && item->GetInt(tag, &value) >= 0 ? value : fallback;
}

// ---- Downloads ----------------------------------------------------------------------------------------

std::uint32_t ReaderWord(orv::ReaderRecord* reader, std::uint32_t code) {
  // Stays 0 when the reader has no control entry or the call writes nothing.
  std::uint32_t word = 0;
  if (reader->control) reader->control(reader, code, nullptr, 0, &word, sizeof word);
  return word;
}

// The player is still there: the reader is closed and given back.
void FreeDownload(ArtDownload*& download) {
  // Close comes before the hand-back, and the reference is cleared so that neither global is left
  // pointing at freed memory.
  if (!download) return;
  if (download->reader) {
    if (download->connected && download->reader->close) download->reader->close(download->reader);
    if (download->module)
      HostCall(*download->module, orv::HOSTMSG_FREE_READER, download->reader, orv::kHostMsgReaderCopySize, nullptr, 0);
  }
  delete download;
  download = nullptr;
}

// Used for the first URL and again for an image URL found in a reply. A failure sets both flags,
// so the next paint drops the download and keeps the shown picture.
void OpenDownload(ArtDownload& d) {
  if (!d.reader->open || d.reader->open(d.reader, d.url.c_str()) < 0) {
    d.done = d.failed = true;
    return;
  }
  d.connected = true;
  // The one-second wait between polls is counted from the opening.
  d.lastPoll = plat::time::GetTickCount();
}

// One step of the download, called from each paint while it is active: the first call opens the
// reader, later ones take what has arrived, and the last sets `done`. It does not loop or wait for
// data.
void PollArtDownload(ArtDownload& d) {
  if (d.done) return;
  if (!d.connected) {
    // The connect flags are set before the reader is opened.
    const std::uint32_t flags = GetPluginDword(*d.module, u"autoConnect", 0) ? 0x8000 : 0x8;
    if (d.reader->control) d.reader->control(d.reader, kReaderConnectFlags, &flags, sizeof flags, nullptr, 0);
    OpenDownload(d);
    return;
  }
  const std::uint32_t now = plat::time::GetTickCount();
  // Opened at tick 5000, the reader is first asked for its state at 6000; paints in between return
  // here.
  if (plat::time::TickElapsed(d.lastPoll, now) < 1000) return;
  d.lastPoll = now;
  const auto status = static_cast<std::int32_t>(ReaderWord(d.reader, orv::HTTPCTL_GET_STATE));
  if (status == orv::HTTP_STATE_CONNECTING) return;
  // Any other state ends the download without `failed`: the bytes received so far are still tried
  // as a picture, and FreeDownload closes the reader.
  if (status != orv::HTTP_STATE_STREAMING && status != orv::HTTP_STATE_ENDED) {
    d.done = true;
    return;
  }
  const std::uint32_t waiting = ReaderWord(d.reader, orv::HTTPCTL_GET_AVAILABLE);
  // A reply that announces more than the limit ends at once; one that grows past it when it does.
  const std::int64_t announced = d.reader->getLength ? d.reader->getLength(d.reader) : -1;
  // Checked before the buffer grows, so `reply` stays within kMaxArtReplyBytes.
  if (d.reply.size() + waiting > kMaxArtReplyBytes || announced > static_cast<std::int64_t>(kMaxArtReplyBytes)) {
    d.reader->close(d.reader);
    d.connected = false;
    d.done = d.failed = true;
    return;
  }
  if (waiting > 0 && d.reader->read) {
    const std::size_t at = d.reply.size();
    // Grown by what is waiting, then cut to what was read: with 100 bytes held, 50 waiting and 30
    // read, the size goes to 150 and then 130. A negative result counts as 0.
    d.reply.resize(at + waiting);
    const std::int32_t got = d.reader->read(d.reader, d.reply.data() + at, 1, static_cast<std::int32_t>(waiting));
    d.reply.resize(at + static_cast<std::size_t>(std::max(got, 0)));
  }
  if (status != orv::HTTP_STATE_ENDED) return;
  d.reader->close(d.reader);
  d.connected = false;
  const std::string_view text(reinterpret_cast<const char*>(d.reply.data()), d.reply.size());
  // Only the service's reply is followed to its picture; a picture URL that answers with another
  // document ends here (its bytes fail to decode, the picture stays).
  if (!d.followed) {
    // The same reader is opened again on the image's URL. That URL is converted before the reply
    // is cleared, because `text` is a view of those bytes.
    if (auto image = ScanArtReply(text)) {
      d.followed = true;
      d.url = plat::text::Utf8ToUtf16(*image);
      d.reply.clear();
      d.reply.shrink_to_fit();
      OpenDownload(d);
      return;
    }
  }
  d.done = true;
}

RECT PictureArea(const orv::VisModule& m) { return SplitRect(Bounds(m), ShowMeta(m)); }

// Lets the host decode the bytes and scale them to the picture area; an empty area asks for no
// fitting. Gives null for empty, oversized or undecodable data. The caller owns the bitmap.
gdi::HBITMAP LoadArtImage(const orv::VisModule& m, const void* data, std::size_t size) {
  if (!data || size == 0 || size > kMaxArtReplyBytes) return nullptr;
  const RECT area = PictureArea(m);
  orv::ImageRequest request{orv::kImageRequestSize,
                            data,
                            static_cast<std::uint32_t>(size),
                            IsEmpty(area) ? 0u : orv::IMAGEREQ_FIT,
                            Width(area),
                            Height(area)};
  if (GetPluginDword(m, u"smoothImages", 1)) request.flags |= orv::IMAGEREQ_DIB_SECTION;
  void* bitmap = nullptr;
  HostCall(m, orv::HOSTMSG_LOAD_IMAGE, &request, orv::kImageRequestSize, &bitmap, orv::kHostMsgPointerSize);
  return static_cast<gdi::HBITMAP>(bitmap);
}

// Gives the cache and the shown picture an owner each, so deleting one leaves the other intact.
gdi::HBITMAP CopyBitmap(gdi::HBITMAP source) {
  const gdi::SIZE size = BitmapSize(source);
  if (size.cx <= 0 || size.cy <= 0) return nullptr;
  gdi::HBITMAP copy = NewBitmap(size.cx, size.cy);
  if (!copy) return nullptr;
  MemoryDc from(nullptr, source), to(nullptr, copy);
  gdi::BitBlt(to.get(), 0, 0, size.cx, size.cy, from.get(), 0, 0, gdi::SRCCOPY);
  return copy;
}

// Builds the request, answers a cached picture at once or hands a pending download back.
gdi::HBITMAP StartArtRequest(orv::VisModule& m, const std::u16string* url, ArtDownload** pending) {
  // With `url` the request is for that address, without it for the service, built from the item's
  // tags. A null result with *pending set means the picture comes later and the caller goes on to
  // its next source; null with *pending untouched means no request was started.
  ArtRequest request;
  if (url) {
    request = BuildUrlRequest(*url);
  } else {
    ArtTags tags;
    orv::MediaItem* item = m.hostObject;
    const struct {
      std::optional<std::string>* field;
      orv::TagId tag;
    } fields[] = {{&tags.album, orv::TAG_ALBUM},
                  {&tags.albumArtist, orv::TAG_ALBUM_ARTIST},
                  {&tags.artist, orv::TAG_ARTIST},
                  {&tags.track, orv::TAG_TRACK_NUMBER},
                  {&tags.title, orv::TAG_TITLE}};
    for (const auto& f : fields) {
      if (!item) break;
      plat::text::Bstr value = nullptr;
      // A tag that is missing or marked to be skipped leaves its optional unset.
      if (item->GetString(f.tag, &value) < 0 || !value) continue;
      const std::u16string text(value);
      plat::text::SysFreeString(value);
      std::int32_t skip = 0;
      std::uint32_t size = sizeof skip;
      if (item->GetExtendedBlob(kSkipFieldBlob, static_cast<std::int32_t>(f.tag), &skip, &size) >= 0 && skip != 0)
        continue;
      // Four bytes for each UTF-16 unit is more than UTF-8 can need. The zero fill ends the string
      // and lets an untouched buffer be recognised by its first byte.
      std::vector<char> utf8(text.size() * 4 + 1, 0);
      std::u16string in = text;
      // Our own conversion steps in only when the host reports failure and has written nothing.
      if (HostCall(m, orv::HOSTMSG_TO_UTF8, in.data(), static_cast<std::uint32_t>((in.size() + 1) * 2), utf8.data(),
                   static_cast<std::uint32_t>(utf8.size())) == orv::kHostMsgFailed && utf8[0] == 0)
        *f.field = plat::text::Utf16ToUtf8(text);
      else
        *f.field = std::string(utf8.data());
    }
    // Seeded once and kept between calls; the mask leaves a value from 0 to 4095.
    static std::mt19937 salt{std::random_device{}()};
    request = BuildServiceRequest(GetPluginString(m, u"artService"), GetPluginString(m, u"artServiceKey"), tags,
                                  salt() & 0xFFF);
  }
  if (request.url.empty()) return nullptr;
  // Only the hash is compared. A copy is returned because the caller will own and delete its
  // picture.
  if (g_cachedPicture && request.hash == g_cachedHash) return CopyBitmap(g_cachedPicture);
  // The cache holds one picture, and a different request drops it before the new reply is known.
  Delete(g_cachedPicture);
  void* reader = nullptr;
  // The host's call takes a writable buffer, and its size is in bytes with the terminator: 10
  // characters make 22.
  std::u16string target = request.url;
  HostCall(m, orv::HOSTMSG_CREATE_READER, target.data(), static_cast<std::uint32_t>((target.size() + 1) * 2), &reader,
           orv::kHostMsgPointerSize);
  if (!reader) return nullptr;
  auto* download = new ArtDownload;
  download->url = std::move(request.url);
  download->hash = request.hash;
  download->module = &m;
  download->reader = static_cast<orv::ReaderRecord*>(reader);
  // An earlier request of the same search, such as the one for the item's own URL, is closed and
  // replaced here, so at most one is pending.
  FreeDownload(*pending);
  *pending = download;
  return nullptr;
}

// ---- Pictures ---------------------------------------------------------------------------------------------

std::int32_t LineHeight(gdi::HDC dc);

// Line breaking would cut a word that is wider than the line: such a word asks for a smaller font.
int WidestWord(gdi::HDC dc, const std::u16string& text) {
  // Measures each run between spaces with the DC's current font. Two spaces in a row give an empty
  // run of width 0, which does no harm.
  int widest = 0;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find(u' ', from);
    if (end == std::u16string::npos) end = text.size();
    gdi::SIZE size{};
    gdi::GetTextExtentPoint32(dc, text.data() + from, static_cast<int>(end - from), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
    from = end + 1;
  }
  return widest;
}

// The square of a short area is small: the text breaks between its words there and, when a word is
// still wider than the square or the lines taller, the font shrinks until the whole text fits.
void DrawTextWhole(gdi::HDC dc, const std::u16string& text, int side) {
  constexpr std::uint32_t kFormat = gdi::DT_CENTER | gdi::DT_WORDBREAK | gdi::DT_NOPREFIX;
  // The shrinking stops here even if the text still does not fit.
  constexpr int kSmallestHeight = 6;
  // A DC's stock font may not describe itself: the smaller fonts are then the default face.
  gdi::LOGFONT font{};
  if (!gdi::GetObject(gdi::GetCurrentObject(dc, gdi::OBJ_FONT), sizeof font, &font)) font = gdi::LOGFONT{};
  int height = std::abs(font.lfHeight);
  // A height of 0 in a LOGFONT means the default size, so the measured line height is the starting
  // point.
  if (height == 0) height = LineHeight(dc);
  gdi::HFONT smaller = nullptr;
  gdi::HGDIOBJ original = nullptr;
  RECT fit{};
  // Each round measures with the selected font and, if needed, selects one a unit smaller: at
  // height 14 a font of -13 is made, and the loop's decrement brings `height` to 13 to match.
  for (;; --height) {
    fit = RECT{0, 0, side, side};
    gdi::DrawText(dc, text.c_str(), -1, &fit, kFormat | gdi::DT_CALCRECT);
    if ((WidestWord(dc, text) <= side && Height(fit) <= side) || height <= kSmallestHeight) break;
    font.lfHeight = -(height - 1);
    gdi::HFONT next = gdi::CreateFontIndirect(&font);
    if (!next) break;
    gdi::HGDIOBJ previous = gdi::SelectObject(dc, next);
    // Only the first font taken out is the DC's own; it goes back at the end, before the last made
    // font is deleted.
    if (!original) original = previous;
    // The previous made font has just left the DC, so it can be deleted.
    if (smaller) gdi::DeleteObject(smaller);
    smaller = next;
  }
  // Centres the block vertically: text 40 high in a square of 100 starts at 30. A block taller
  // than the square starts at 0.
  RECT r{0, std::max(0, (side - Height(fit)) / 2), side, side};
  gdi::DrawText(dc, text.c_str(), -1, &r, kFormat);
  if (original) gdi::SelectObject(dc, original);
  if (smaller) gdi::DeleteObject(smaller);
}

// Draws the text on a square as large as the picture area allows. When that area is empty or the
// bitmap cannot be made, 16 x 16 is used, so there is still something to paint.
gdi::HBITMAP MakeTextPicture(const orv::VisModule& m, std::uint32_t textId) {
  const RECT area = PictureArea(m);
  int side = std::min(Width(area), Height(area));
  gdi::HBITMAP bitmap = side > 0 ? NewBitmap(side, side) : nullptr;
  if (!bitmap) {
    side = 16;
    bitmap = NewBitmap(side, side);
  }
  if (!bitmap) return nullptr;
  MemoryDc dc(nullptr, bitmap);
  FillSolid(dc.get(), 0, 0, side, side, Color(m, 0));
  const std::u16string text = LoadText(textId);
  gdi::SetBkMode(dc.get(), gdi::TRANSPARENT);
  gdi::SetTextColor(dc.get(), Color(m, 1));
  DrawTextWhole(dc.get(), text, side);
  return bitmap;
}

// Nothing is returned for a file that is missing, empty, over the reply limit or read short, so
// callers get whole files only.
std::optional<std::vector<std::uint8_t>> ReadWhole(const std::u16string& path) {
  plat::files::File file = plat::files::CreateFile(path, plat::files::GENERIC_READ, 0, plat::files::OPEN_EXISTING);
  std::uint64_t size = 0;
  if (!file || !plat::files::GetFileSize(file, &size) || size == 0 || size > kMaxArtReplyBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  std::size_t read = 0;
  if (!plat::files::ReadFile(file, bytes.data(), bytes.size(), &read) || read != bytes.size()) return std::nullopt;
  return bytes;
}

// A file that cannot be read or decoded just leads to the next one; the text picture ends the
// chain, so null means even that bitmap could not be made.
gdi::HBITMAP DefaultPicture(const orv::VisModule& m) {
  for (const std::u16string& path :
       {DataDefaultPicture(), ProgramDefaultPicture(u".jpg"), ProgramDefaultPicture(u".gif")}) {
    if (auto bytes = ReadWhole(path))
      if (gdi::HBITMAP bitmap = LoadArtImage(m, bytes->data(), bytes->size())) return bitmap;
  }
  return MakeTextPicture(m, 201);
}

// The caller owns the bitmap. The size passed is the picture area for the current mode.
gdi::HBITMAP ItemImage(const orv::VisModule& m, orv::MediaItem* item) {
  if (!g_artSource || !item) return nullptr;
  const RECT area = PictureArea(m);
  gdi::HBITMAP bitmap = nullptr;
  if (g_artSource->GetItemImage(item, 0, Width(area), Height(area), &bitmap) < 0) return nullptr;
  return bitmap;
}

// On the loader thread: the first source that gives a picture.
gdi::HBITMAP FindPicture(orv::VisModule& m, ArtDownload** handedBack) {
  // The order is the item's own artwork, its artwork URL, the service, then the default. A request
  // that is only pending returns no bitmap, so the default is shown until PaintAlbumArt receives
  // the download.
  orv::MediaItem* item = m.hostObject;
  if (gdi::HBITMAP bitmap = ItemImage(m, item)) {
    g_state.artInstance = ItemInt(item, orv::TAG_ARTWORK_CURRENT, -1);
    return bitmap;
  }
  const std::u16string url = ItemString(item, orv::TAG_ALBUM_ARTWORK_URL);
  // The item's URL is used only when SamePathKind accepts it together with the playing path.
  if (!url.empty() && m.nowPlayingPath && SamePathKind(m.nowPlayingPath, url))
    if (gdi::HBITMAP bitmap = StartArtRequest(m, &url, handedBack)) return bitmap;
  if (GetPluginDword(m, u"downloadArt", 0))
    if (gdi::HBITMAP bitmap = StartArtRequest(m, nullptr, handedBack)) return bitmap;
  return DefaultPicture(m);
}

void PaintAlbumArt(orv::VisModule& m);

// Runs `work` on a thread of its own while the render thread keeps painting every 100 ms, the time bar
// moving on from where it was.
template <typename Work>
void RunWhilePainting(orv::VisModule& m, Work work) {
  // The worker holds references to this frame's variables, so the join below has to happen before
  // returning. `work` leaves its picture in a field PaintAlbumArt does not draw from, and the
  // caller takes it over afterwards.
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    work();
    finished.store(true);
  });
  const std::int32_t startPosition = m.playPosition;
  const std::uint32_t start = plat::time::GetTickCount();
  while (!finished.load()) {
    plat::sync::Sleep(100);
    if (finished.load()) break;
    // A position of 0 is left alone; otherwise 30000 becomes 30400 after 400 ms, so the bar moves
    // although the host is waiting in this call.
    if (m.playPosition != 0)
      m.playPosition = startPosition + static_cast<std::int32_t>(plat::time::TickElapsed(start, plat::time::GetTickCount()));
    PaintAlbumArt(m);
  }
  worker.join();
  // The host's own position again: the next paint shows where the player is.
  m.playPosition = startPosition;
}

// Makes the next paint a full one and holds prefetching back until it has happened.
void ResetTrackers() {
  g_paints = 0;
  g_titleHash = 0;
  g_positionSecond = -1;
  g_lengthSecond = 0;
  g_status = -1;
  g_newPicture = true;
}

// ---- Painting ---------------------------------------------------------------------------------------------

std::uint32_t TitleHash(const orv::VisModule& m) {
  // Changes with the title text, the playlist's length and the place in it. Each character is
  // shifted by its index modulo 16, so order matters: "AB" gives 0x41 ^ 0x84 = 0xC5, and with the
  // length 2 it is 0xC7. Ten tracks at index 3 then make 0x300CD.
  std::uint32_t h = 0;
  std::size_t count = 0;
  if (m.titleBuffer)
    for (; m.titleBuffer[count] && count < 4096; ++count) h ^= static_cast<std::uint32_t>(m.titleBuffer[count]) << (count % 16);
  h ^= static_cast<std::uint32_t>(count % 16);
  const std::uint32_t value = static_cast<std::uint32_t>(m.playlistCount) ^ (static_cast<std::uint32_t>(m.playlistIndex) << 16) ^ h;
  // 0 is kept free as the trackers' sign for "redraw".
  return value ? value : 1;
}

std::int32_t LineHeight(gdi::HDC dc) {
  gdi::TEXTMETRIC metrics{};
  if (gdi::GetTextMetrics(dc, &metrics) && metrics.tmHeight > 0) return metrics.tmHeight;
  // Without metrics, 14 pixels at 96 dpi are scaled to the device: 28 at 192 dpi.
  return 14 * gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY) / 96;
}

// Cuts the lowest part of the picture, mirrors it and fades it into the background. The result
// keeps the picture's own pixel scale; DrawStretched fits it to the layout later. The caller owns
// it.
gdi::HBITMAP MakeReflection(gdi::HBITMAP picture, const RECT& pictureRect, const RECT& reflection) {
  const int rw = Width(reflection), rh = Height(reflection);
  // Used whenever the real reflection cannot be made: a background-coloured bitmap, so the field
  // is filled and painting does not try again for this picture.
  auto plain = [&] {
    gdi::HBITMAP bitmap = NewBitmap(std::max(rw, 1), std::max(rh, 1));
    if (bitmap) {
      MemoryDc dc(nullptr, bitmap);
      FillSolid(dc.get(), 0, 0, rw, rh, g_background);
    }
    return bitmap;
  };
  orv::ThumbnailMaker* maker = g_state.thumbnailMaker;
  const gdi::SIZE size = BitmapSize(picture);
  if (!maker || size.cy <= 0 || Height(pictureRect) <= 0) return plain();
  // A reflection that starts above the picture's lower edge lies on the picture: it is then not
  // mirrored and starts at full strength, so that the picture seems to fade out itself.
  const bool overlap = reflection.top < pictureRect.bottom;
  const int visible = std::min(rh, Height(pictureRect));
  // Converts drawn heights to bitmap rows: a picture 300 rows high drawn 150 high with a
  // reflection of 75 is cut from row (150 - 75) * 300 / 150 = 150 down.
  const RECT crop{0, (Height(pictureRect) - visible) * size.cy / Height(pictureRect), size.cx, size.cy};
  gdi::HBITMAP cropped = nullptr;
  if (maker->Crop(picture, &crop, &cropped) < 0 || !cropped) return plain();
  if (!overlap && maker->Flip(cropped, 0, 1) < 0) {
    gdi::DeleteObject(cropped);
    return plain();
  }
  const gdi::SIZE csize = BitmapSize(cropped);
  // Gradient vertices take 16-bit channels, so 0x80 becomes 0x8000.
  const std::uint16_t r = static_cast<std::uint16_t>(gdi::GetRValue(g_background) << 8);
  const std::uint16_t g = static_cast<std::uint16_t>(gdi::GetGValue(g_background) << 8);
  const std::uint16_t b = static_cast<std::uint16_t>(gdi::GetBValue(g_background) << 8);
  // Vertex alpha is how much of the picture stays: 0xAA of 0xFF at the top (all of it where the
  // reflection lies over the picture), none at the bottom.
  const std::uint16_t keep = overlap ? 0xFF00 : 0xAA00;
  gdi::TRIVERTEX vertices[2] = {{0, 0, r, g, b, keep}, {csize.cx, csize.cy, r, g, b, 0x0000}};
  gdi::GRADIENT_RECT mesh{0, 1};
  if (maker->GradientFill(cropped, vertices, 2, &mesh, 1, orv::THUMB_GRADIENT_VERTICAL) < 0) {
    gdi::DeleteObject(cropped);
    return plain();
  }
  return cropped;
}

// A null bitmap or an empty rectangle draws nothing, so a missing reflection can be passed as it
// is.
void DrawStretched(gdi::HDC dc, gdi::HBITMAP bitmap, const RECT& r) {
  const gdi::SIZE size = BitmapSize(bitmap);
  if (size.cx <= 0 || IsEmpty(r)) return;
  MemoryDc from(dc, bitmap);
  gdi::StretchBlt(dc, r.left, r.top, Width(r), Height(r), from.get(), 0, 0, size.cx, size.cy, gdi::SRCCOPY);
}

// The DC's current font with another weight and size: a height of -20 at 130 percent becomes -26.
// Null when the font cannot be described, and callers then go without it. The caller deletes the
// result.
gdi::HFONT DerivedFont(gdi::HDC dc, int weight, int heightPercent) {
  gdi::LOGFONT font{};
  if (!gdi::GetObject(gdi::GetCurrentObject(dc, gdi::OBJ_FONT), sizeof font, &font)) return nullptr;
  font.lfWeight = weight;
  if (heightPercent != 100) {
    const int height = font.lfHeight ? font.lfHeight : -LineHeight(dc);
    font.lfHeight = height * heightPercent / 100;
  }
  return gdi::CreateFontIndirect(&font);
}

// Returns the height of the drawn text, which DrawTextBlock adds up to find the next line.
// DT_NOPREFIX keeps an ampersand in a title from becoming an underline.
int DrawTextLine(gdi::HDC dc, const std::u16string& text, RECT r, std::uint32_t format) {
  return gdi::DrawText(dc, text.c_str(), -1, &r, format | gdi::DT_NOPREFIX);
}

bool Wraps(gdi::HDC dc, const std::u16string& text, int width) {
  gdi::SIZE size{};
  gdi::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx > width;
}

// Draws artist, bold title and album below each other, then the playlist position and the stars
// where room is left. The fonts made here must be out of the DC before they are deleted, hence the
// returns to `plainFont`.
void DrawTextBlock(const orv::VisModule& m, gdi::HDC dc, const AlbumLayout& layout) {
  const RECT& t = layout.text;
  // Text beside the picture is aligned towards it; text below or over it is centred.
  const std::uint32_t align = t.left >= layout.picture.right   ? gdi::DT_LEFT
                              : t.right <= layout.picture.left ? gdi::DT_RIGHT
                                                               : gdi::DT_CENTER;
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, Color(m, 1));
  orv::MediaItem* item = m.hostObject;
  const std::u16string artist = ItemString(item, orv::TAG_ARTIST), album = ItemString(item, orv::TAG_ALBUM);
  std::u16string title = ItemString(item, orv::TAG_TITLE);
  if (title.empty()) title = ItemString(item, orv::TAG_DISPLAY_TITLE);
  // Unless all three tags are present, the host's title text fills the area alone, without stars
  // or position.
  if (artist.empty() || album.empty() || title.empty()) {
    if (m.titleBuffer && m.titleBuffer[0]) DrawTextLine(dc, m.titleBuffer, t, align | gdi::DT_WORDBREAK);
    return;
  }
  gdi::HFONT bold = DerivedFont(dc, 700, 100);
  const gdi::HGDIOBJ plainFont = gdi::GetCurrentObject(dc, gdi::OBJ_FONT);
  const int width = Width(t);
  bool wrapArtist = true, wrapTitle = true, wrapAlbum = true;
  if (align == gdi::DT_CENTER) {
    const bool artistWraps = Wraps(dc, artist, width), albumWraps = Wraps(dc, album, width);
    if (bold) gdi::SelectObject(dc, bold);
    // Measured in bold because it is drawn in bold.
    const bool titleWraps = Wraps(dc, title, width);
    gdi::SelectObject(dc, plainFont);
    // When more than one of the three centred lines is too wide, only one may wrap: the title if
    // it is too wide, else the artist. If artist and album are too wide and the title is not, the
    // artist wraps and the album ends in an ellipsis.
    if (artistWraps + titleWraps + albumWraps > 1) {
      wrapTitle = titleWraps;
      wrapArtist = !titleWraps;
      wrapAlbum = false;
    }
  }
  auto format = [&](bool wrap) { return align | (wrap ? gdi::DT_WORDBREAK : gdi::DT_SINGLELINE | gdi::DT_END_ELLIPSIS); };
  int y = t.top;
  y += DrawTextLine(dc, artist, {t.left, y, t.right, t.bottom}, format(wrapArtist));
  if (bold) gdi::SelectObject(dc, bold);
  y += DrawTextLine(dc, title, {t.left, y, t.right, t.bottom}, format(wrapTitle));
  gdi::SelectObject(dc, plainFont);
  y += DrawTextLine(dc, album, {t.left, y, t.right, t.bottom}, format(wrapAlbum));

  // The index counts from 0, the shown position from 1.
  const std::u16string positionText = plat::text::Format(LoadText(205), m.playlistIndex + 1, m.playlistCount);
  const std::u16string stars(static_cast<std::size_t>(RatingStars(ItemInt(item, orv::TAG_RATING, 0))), u'*');
  gdi::HFONT starFont = bold ? DerivedFont(dc, 700, 130) : nullptr;
  gdi::SIZE positionSize{};
  gdi::GetTextExtentPoint32(dc, positionText.c_str(), static_cast<int>(positionText.size()), &positionSize);
  if (align == gdi::DT_CENTER) {
    gdi::SIZE artistSize{};
    gdi::GetTextExtentPoint32(dc, artist.c_str(), static_cast<int>(artist.size()), &artistSize);
    // The corners beside the centred artist are used only if they have room: with a width of 240
    // and an artist of 100, each side has 70, so a position text of 48 fits (64 with its margin)
    // and one of 54 does not (72).
    if (positionSize.cx * 4 / 3 <= std::max(width - artistSize.cx, 0) / 2) {
      DrawTextLine(dc, positionText, t, gdi::DT_LEFT | gdi::DT_SINGLELINE);
      if (starFont && !stars.empty()) {
        gdi::SelectObject(dc, starFont);
        DrawTextLine(dc, stars, t, gdi::DT_RIGHT | gdi::DT_SINGLELINE);
        gdi::SelectObject(dc, plainFont);
      }
    }
  } else {
    if (starFont && !stars.empty()) {
      gdi::SelectObject(dc, starFont);
      const int h = LineHeight(dc);
      // The stars and the position are each left out if their line would pass the bottom of the
      // text area.
      if (y + h <= t.bottom) y += DrawTextLine(dc, stars, {t.left, y, t.right, t.bottom}, align | gdi::DT_SINGLELINE);
      gdi::SelectObject(dc, plainFont);
    }
    if (y + positionSize.cy <= t.bottom) DrawTextLine(dc, positionText, {t.left, y, t.right, t.bottom}, align | gdi::DT_SINGLELINE);
  }
  if (starFont) gdi::DeleteObject(starFont);
  if (bold) gdi::DeleteObject(bold);
}

// A square bitmap `side` high of rows shaded from `top` to `bottom` colours per segment.
gdi::HBITMAP ShadedSquare(int side, const std::vector<std::pair<int, std::pair<gdi::COLORREF, gdi::COLORREF>>>& bands) {
  // Each band runs from the previous band's end to its own `end` row and blends its two colours
  // downwards. In a band of 10 rows, row 5 has the weight 128 of 256, an even mix.
  std::uint8_t* bits = nullptr;
  int stride = 0;
  gdi::HBITMAP bitmap = CreateDib24(side, side, &bits, &stride);
  if (!bitmap) return nullptr;
  int y0 = 0;
  for (const auto& [end, colors] : bands) {
    // At least 1, which keeps the divisor valid for an empty band, such as side / 3 with a side of
    // 2.
    const int rows = std::max(end - y0, 1);
    for (int y = y0; y < end && y < side; ++y) {
      const int w = (y - y0) * 256 / rows;
      auto mix = [&](int a, int b) { return static_cast<std::uint8_t>((a * (256 - w) + b * w) >> 8); };
      // Blue, green, red is the byte order of a 24-bit DIB.
      const std::uint8_t px[3] = {mix(gdi::GetBValue(colors.first), gdi::GetBValue(colors.second)),
                                  mix(gdi::GetGValue(colors.first), gdi::GetGValue(colors.second)),
                                  mix(gdi::GetRValue(colors.first), gdi::GetRValue(colors.second))};
      for (int x = 0; x < side; ++x) std::memcpy(bits + y * stride + 3 * x, px, 3);
    }
    y0 = end;
  }
  gdi::HBITMAP dib = nullptr;
  // If the maker returns another bitmap, that one is used and ours is deleted; otherwise ours is
  // kept.
  if (g_state.thumbnailMaker && g_state.thumbnailMaker->ToDib(bitmap, &dib) >= 0 && dib && dib != bitmap) {
    gdi::DeleteObject(bitmap);
    return dib;
  }
  return bitmap;
}

// Weights are in percent: channels of 100 and 200 at 20 percent give 120.
gdi::COLORREF Mix(gdi::COLORREF a, gdi::COLORREF b, int percentB) {
  auto c = [&](int x, int y) { return static_cast<std::uint8_t>((x * (100 - percentB) + y * percentB) / 100); };
  return gdi::RGB(c(gdi::GetRValue(a), gdi::GetRValue(b)), c(gdi::GetGValue(a), gdi::GetGValue(b)),
                  c(gdi::GetBValue(a), gdi::GetBValue(b)));
}

int Luma(gdi::COLORREF c) { return (30 * gdi::GetRValue(c) + 59 * gdi::GetGValue(c) + 11 * gdi::GetBValue(c)) / 100; }

// Built at the first bar drawn and then kept, so height and colours stay as they were until Init
// or Quit deletes the patterns.
void MakeBarPatterns(const orv::VisModule& m, int side) {
  if (g_state.barTrack || side <= 0) return;
  const gdi::COLORREF back = Color(m, 0), ink = Color(m, 1);
  g_state.barTrack = ShadedSquare(side, {{side / 3, {Mix(back, ink, 20), Mix(back, ink, 33)}},
                                         {side, {back, Mix(back, ink, 33)}}});
  gdi::COLORREF darker = Color(m, 18), brighter = Color(m, 22);
  // The two colour words may come in either order, so brightness decides which one shades towards
  // the other.
  if (Luma(darker) > Luma(brighter)) std::swap(darker, brighter);
  // With a side of 12 the bands end at rows 4, 6 and 12: rising to the brighter colour, falling
  // back, then fading towards the background.
  g_state.barFill = ShadedSquare(side, {{side / 3, {darker, brighter}},
                                        {side / 2, {brighter, darker}},
                                        {side, {darker, Mix(darker, back, 50)}}});
}

void FillPattern(gdi::HDC dc, const RECT& r, gdi::HBITMAP pattern, gdi::COLORREF fallback, int originY) {
  if (IsEmpty(r)) return;
  if (!pattern) {
    FillSolid(dc, r.left, r.top, r.right, r.bottom, fallback);
    return;
  }
  gdi::HBRUSH brush = gdi::CreatePatternBrush(pattern);
  // Track and fill are drawn with the same origin, so their shading lines up although the
  // rectangles differ in width.
  gdi::SetBrushOrgEx(dc, 0, originY, nullptr);
  gdi::FillRect(dc, &r, brush);
  gdi::DeleteObject(brush);
}

std::u16string Clock(std::uint32_t textId, std::int32_t ms) {
  // Negative times show as zero; 185000 ms gives 3 and 5.
  const std::int32_t seconds = std::max(ms, 0) / 1000;
  return plat::text::Format(LoadText(textId), seconds / 60, seconds % 60);
}

// Draws into an off-screen copy of `area` (the frame's content there, else colour word 0), then copies
// it to the DC.
template <typename Draw>
void DrawOffScreen(const orv::VisModule& m, gdi::HDC dc, gdi::HDC frameDc, const RECT& area, Draw draw) {
  // The new content replaces the old in a single copy, so no half-drawn state is seen. `draw` gets
  // a rectangle that starts at 0, 0.
  const int w = Width(area), h = Height(area);
  if (w <= 0 || h <= 0) return;
  gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, w, h);
  if (!bitmap) return;
  {
    // The inner scope ends the memory DC before the bitmap is deleted, since a bitmap cannot be
    // deleted while selected.
    MemoryDc local(dc, bitmap);
    if (frameDc)
      gdi::BitBlt(local.get(), 0, 0, w, h, frameDc, area.left, area.top, gdi::SRCCOPY);
    else
      FillSolid(local.get(), 0, 0, w, h, Color(m, 0));
    // A new DC starts with the stock font, so the host's font is carried over for measuring and
    // drawing.
    gdi::SelectObject(local.get(), gdi::GetCurrentObject(dc, gdi::OBJ_FONT));
    draw(local.get(), RECT{0, 0, w, h});
    gdi::BitBlt(dc, m.drawRect.left + area.left, m.drawRect.top + area.top, w, h, local.get(), 0, 0, gdi::SRCCOPY);
  }
  gdi::DeleteObject(bitmap);
}

void DrawTimeBar(const orv::VisModule& m, gdi::HDC dc, gdi::HDC frameDc, const RECT& bar) {
  MakeBarPatterns(m, Height(bar));
  DrawOffScreen(m, dc, frameDc, bar, [&](gdi::HDC local, RECT r) {
    gdi::SetBkMode(local, gdi::TRANSPARENT);
    gdi::SetTextColor(local, Color(m, 1));
    const std::u16string elapsed = Clock(206, m.playPosition), remaining = Clock(207, m.playLength - m.playPosition);
    gdi::SIZE left{}, right{};
    gdi::GetTextExtentPoint32(local, elapsed.c_str(), static_cast<int>(elapsed.size()), &left);
    gdi::GetTextExtentPoint32(local, remaining.c_str(), static_cast<int>(remaining.size()), &right);
    DrawTextLine(local, elapsed, r, gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    // With no length known the remaining time is not drawn, though its width is still kept free.
    if (m.playLength != 0) DrawTextLine(local, remaining, r, gdi::DT_RIGHT | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    // The bar lies between the two times and is an eighth lower at top and bottom: of 24 rows it
    // covers 3 to 21.
    const RECT progress{r.left + left.cx, r.top + Height(r) / 8, r.right - right.cx, r.bottom - Height(r) / 8};
    FillPattern(local, progress, g_state.barTrack, Color(m, 0), 0);
    const int done = ElapsedWidth(Width(progress), m.playPosition, m.playLength);
    FillPattern(local, {progress.left, progress.top, progress.left + std::max(done, 0), progress.bottom}, g_state.barFill,
                Color(m, 1), 0);
  });
}

void DrawStatusIcon(const orv::VisModule& m, gdi::HDC dc, gdi::HDC frameDc, const RECT& text) {
  const int size = plat::device::GetSystemMetrics(plat::device::SM_CXSMICON);
  const RECT corner{text.right - size, text.bottom - size, text.right, text.bottom};
  std::uint32_t icon = 0;
  const auto status = static_cast<std::uint32_t>(g_status);
  // The combinations are tested before the single bits: 0x47 gives 107, 3 gives 105, and 0x04
  // alone gives no icon.
  if ((status & 0x44) == 0x44)
    icon = 107;
  else if ((status & 3) == 3)
    icon = 105;
  else if (status & 1)
    icon = 104;
  else if (status & 2)
    icon = 106;
  // With no icon to show, the corner is still copied from the frame, which erases the previous
  // one.
  DrawOffScreen(m, dc, frameDc, corner, [&](gdi::HDC local, RECT r) {
    if (!icon) return;
    gdi::HICON handle = static_cast<gdi::HICON>(gdi::LoadImage(kModuleName, icon, gdi::IMAGE_ICON, size, size, 0));
    if (!handle) return;
    gdi::ICONINFO info{};
    if (gdi::GetIconInfo(handle, &info) && info.hbmMask) {
      MemoryDc mask(local, info.hbmMask);
      // Black mask pixels are the icon's opaque ones; they are painted in colour word 1, so the
      // icon appears as a silhouette in the text colour.
      for (int y = 0; y < Height(r); ++y)
        for (int x = 0; x < Width(r); ++x)
          if (gdi::GetPixel(mask.get(), x, y) == gdi::RGB(0, 0, 0)) gdi::SetPixel(local, x, y, Color(m, 1));
    }
    // GetIconInfo hands out copies of both bitmaps, which the caller has to delete.
    if (info.hbmMask) gdi::DeleteObject(info.hbmMask);
    if (info.hbmColor) gdi::DeleteObject(info.hbmColor);
    gdi::DestroyIcon(handle);
  });
}

// The order matters: a finished download and a track change come first because they may replace
// the picture, then the trackers decide what to draw, the frame is composed and copied, and the
// bar and icon go on top in the host's DC.
void PaintAlbumArt(orv::VisModule& m) {
  if (!m.dc) return;
  if (ArtDownload* d = g_activeDownload) {
    PollArtDownload(*d);
    if (d->done) {
      if (!d->failed && !d->reply.empty())
        if (gdi::HBITMAP bitmap = LoadArtImage(m, d->reply.data(), d->reply.size())) {
          Delete(g_cachedPicture);
          // The cache gets its own copy because `bitmap` itself becomes the shown picture.
          g_cachedPicture = CopyBitmap(bitmap);
          g_cachedHash = d->hash;
          Delete(g_state.picture);
          // Cleared with its picture, so that the drawing below makes a matching one.
          Delete(g_state.reflection);
          g_state.picture = bitmap;
          g_newPicture = true;
        }
      // Freed whatever the outcome; a failed or undecodable reply leaves the shown picture in
      // place.
      FreeDownload(g_activeDownload);
    }
  }
  if (g_state.trackChanged.exchange(0)) {
    g_titleHash = 0;
    // The picture is read again only when the artwork number differs, and the old one stays if the
    // source has none.
    if (ItemInt(m.hostObject, orv::TAG_ARTWORK_CURRENT, -1) != g_state.artInstance)
      if (gdi::HBITMAP bitmap = ItemImage(m, m.hostObject)) {
        g_state.artInstance = ItemInt(m.hostObject, orv::TAG_ARTWORK_CURRENT, -1);
        Delete(g_state.picture);
        Delete(g_state.reflection);
        g_state.picture = bitmap;
        g_newPicture = true;
      }
  }
  if (!g_state.picture) return;
  const bool large = (m.playerState & kStateLargeMode) != 0;
  const bool showMeta = large && ShowMetadata(m);
  bool titleChanged = false, timeChanged = false, stateChanged = false;
  if (showMeta) {
    const std::uint32_t hash = TitleHash(m);
    titleChanged = hash != g_titleHash;
    g_titleHash = hash;
    // Whole seconds are compared, so playing on from 30100 to 30900 ms does not redraw the bar.
    timeChanged = m.playPosition / 1000 != g_positionSecond || m.playLength / 1000 != g_lengthSecond;
    g_positionSecond = m.playPosition / 1000;
    g_lengthSecond = m.playLength / 1000;
    const auto status = static_cast<std::int32_t>(m.playerState & kStatusMask);
    stateChanged = status != g_status;
    g_status = status;
  }
  const bool fresh = g_newPicture;
  // This host flag brings the frame to the DC again; it does not compose the frame anew.
  const bool repaint = (m.hostFlags & 2) != 0;
  // A new title needs the picture drawn too: the text is transparent, and only the fill that
  // precedes the picture removes the old text.
  const bool drawPicture = fresh || (showMeta && titleChanged);
  const bool drawText = showMeta && (fresh || titleChanged);
  const bool copyFrame = drawPicture || repaint;
  const bool drawBar = showMeta && (fresh || titleChanged || timeChanged || repaint);
  const bool drawIcon = showMeta && (fresh || titleChanged || stateChanged || repaint);
  if (!drawPicture && !drawText && !copyFrame && !drawBar && !drawIcon) return;
  g_newPicture = false;
  ++g_paints;

  MemoryDc frame(m.dc, g_state.frame);
  gdi::HDC target = g_state.frame ? frame.get() : m.dc;
  if (g_state.frame) gdi::SelectObject(target, gdi::GetCurrentObject(m.dc, gdi::OBJ_FONT));
  const gdi::SIZE size = BitmapSize(g_state.picture);
  const AlbumLayout layout = LayoutAlbumArt(Bounds(m), LineHeight(target), showMeta, size.cx, size.cy);
  if (drawPicture && size.cx > 0 && !IsEmpty(layout.picture)) {
    if (!large) {
      HostCall(m, orv::HOSTMSG_PAINT_VIS_BACKGROUND, target, orv::kHostMsgPointerSize, nullptr, 0);
    } else {
      FillSolid(target, 0, 0, Width(layout.full), Height(layout.full), Color(m, 0));
    }
    DrawStretched(target, g_state.picture, layout.picture);
    // Made once for each picture, at the first paint that has room for it, and kept for later
    // paints.
    if (!g_state.reflection && g_state.thumbnailMaker && showMeta && !IsEmpty(layout.reflection))
      g_state.reflection = MakeReflection(g_state.picture, layout.picture, layout.reflection);
    if (showMeta) DrawStretched(target, g_state.reflection, layout.reflection);
  }
  if (drawText && !IsEmpty(layout.text)) DrawTextBlock(m, target, layout);
  if (copyFrame && g_state.frame) {
    // The bar's area is left out of this copy because the bar is drawn right after it and would
    // flicker. Restoring the DC removes the exclusion again.
    const int saved = gdi::SaveDC(m.dc);
    if (drawBar)
      gdi::ExcludeClipRect(m.dc, m.drawRect.left + layout.bar.left, m.drawRect.top + layout.bar.top,
                           m.drawRect.left + layout.bar.right, m.drawRect.top + layout.bar.bottom);
    gdi::BitBlt(m.dc, m.drawRect.left, m.drawRect.top, Width(layout.full), Height(layout.full), target, 0, 0, gdi::SRCCOPY);
    gdi::RestoreDC(m.dc, saved);
  }
  gdi::HDC frameDc = g_state.frame ? frame.get() : nullptr;
  if (drawBar && !IsEmpty(layout.bar) && g_state.thumbnailMaker) DrawTimeBar(m, m.dc, frameDc, layout.bar);
  if (drawIcon) DrawStatusIcon(m, m.dc, frameDc, layout.text);
}

// Gets the next track's picture and reflection ready, for Init to adopt if that track really
// comes. It gives up without a change when the host names no path or item.
void Prefetch(orv::VisModule& m) {
  std::vector<char16_t> path(259, 0);
  HostCall(m, orv::HOSTMSG_GET_NEXT_PATH, nullptr, 0, path.data(), static_cast<std::uint32_t>(path.size() * 2));
  // Ends the text whatever the host wrote into the buffer.
  path.back() = 0;
  const std::u16string next(path.data());
  if (next.empty()) return;
  void* object = nullptr;
  std::u16string in = next;
  HostCall(m, orv::HOSTMSG_GET_LIBRARY_ITEM, in.data(), static_cast<std::uint32_t>((in.size() + 1) * 2), &object,
           orv::kHostMsgPointerSize);
  auto* item = static_cast<orv::MediaItem*>(object);
  if (!item) return;
  gdi::HBITMAP picture = ItemImage(m, item);
  if (!picture) picture = DefaultPicture(m);
  // The item came with a reference that is ours to release, and it is needed only until the
  // picture has been made.
  item->Release();
  if (!picture) return;
  g_state.nextPath = next;
  g_state.nextPicture = picture;
  const gdi::SIZE size = BitmapSize(picture);
  // A DC of its own is used for measuring, since m.dc belongs to the thread that paints meanwhile.
  gdi::HDC screen = gdi::CreateCompatibleDC(nullptr);
  const AlbumLayout layout = LayoutAlbumArt(Bounds(m), LineHeight(screen), ShowMeta(m), size.cx, size.cy);
  gdi::DeleteDC(screen);
  if (!IsEmpty(layout.reflection) && g_state.thumbnailMaker)
    g_state.nextReflection = MakeReflection(picture, layout.picture, layout.reflection);
}

// The pointers are cleared, so Init and Quit can both call it in any order.
void ReleaseObjects() {
  if (g_artSource) g_artSource->Release();
  g_artSource = nullptr;
  if (g_state.thumbnailMaker) g_state.thumbnailMaker->Release();
  g_state.thumbnailMaker = nullptr;
}

}  // namespace

// ---- Pure pieces ------------------------------------------------------------------------------------------

RECT SplitRect(const RECT& bounds, bool showMeta) {
  RECT r = bounds;
  if (!showMeta) return r;
  // 400 x 300 becomes 200 x 300, 200 x 300 becomes 200 x 200, and a square stays whole.
  if (Width(r) > Height(r))
    r.right = r.left + Width(r) / 2;
  else if (Height(r) > Width(r))
    r.bottom = r.top + Width(r);
  return r;
}

// L is the line height. For 240 x 320, L = 16 and a square picture: the picture takes rows 0 to
// 240, the bar 240 to 256 and the text 256 to 320 before its margins, with the reflection behind
// both from 240 to 320.
AlbumLayout LayoutAlbumArt(const RECT& bounds, std::int32_t L, bool showMeta, std::int32_t w, std::int32_t h) {
  AlbumLayout out;
  out.full = out.text = out.bar = bounds;
  out.picture = SplitRect(bounds, showMeta);
  const RECT& full = out.full;
  RECT& pic = out.picture;
  if (w > 0 && h > 0) {
    const int aw = Width(pic), ah = Height(pic);
    int fw = aw, fh = ah;
    // Fits the picture inside its area with its proportions: 300 x 150 in 200 x 200 becomes 200 x
    // 100, centred at rows 50 to 150. The 64-bit products cannot overflow, and a very thin picture
    // keeps at least 1 pixel.
    if (std::int64_t{aw} * h <= std::int64_t{ah} * w)
      fh = std::max<int>(static_cast<int>(std::int64_t{aw} * h / w), 1);
    else
      fw = std::max<int>(static_cast<int>(std::int64_t{ah} * w / h), 1);
    pic = {pic.left + (aw - fw) / 2, pic.top + (ah - fh) / 2, pic.left + (aw - fw) / 2 + fw, pic.top + (ah - fh) / 2 + fh};
  }
  if (!showMeta) return out;
  RECT& refl = out.reflection;
  refl = {pic.left, pic.bottom, pic.right, std::min(full.bottom, pic.bottom + Height(pic) / 2)};
  const bool landscape = Width(full) > Height(full);
  // The room needed at the bottom: one line for the bar in landscape, five for bar and text in
  // portrait. If there is less, the reflection's top moves up over the picture.
  const int least = landscape ? L : 5 * L;
  if (Height(refl) < least) refl.top = std::min(full.bottom - least, pic.bottom), refl.bottom = full.bottom;
  if (landscape) {
    out.text = {pic.right, pic.top, full.right, pic.bottom};
    const int below = full.bottom - pic.bottom;
    // The bar is centred in the space below the picture if that is more than a line, else it takes
    // the lowest line.
    const int top = below > L ? pic.bottom + (below - L) / 2 : full.bottom - L;
    out.bar = {full.left, top, full.right, top + L};
  } else if (refl.top < pic.bottom) {
    out.bar = {full.left, refl.bottom - L, full.right, refl.bottom};
    out.text = {full.left, refl.top, full.right, refl.bottom - L};
    refl.bottom = pic.bottom;
  } else {
    out.bar = {full.left, refl.top, full.right, refl.top + L};
    out.text = {full.left, refl.top + L, full.right, refl.bottom};
    refl.bottom = std::min(refl.bottom, refl.top + Height(pic));
  }
  // Margins of half a line at the sides and a quarter above and below.
  out.text.left += L / 2;
  out.text.right -= L / 2;
  out.text.top += L / 4;
  out.text.bottom -= L / 4;
  return out;
}

// Half the length but at most a minute in: 60000 gives 30000, 240000 gives 60000, and 9999 is too
// short for any.
std::int32_t PrefetchPoint(std::int32_t lengthMs) { return lengthMs >= 10000 ? std::min(lengthMs / 2, 60000) : -1; }

std::int32_t RatingStars(std::int32_t rating) {
  // 1 to 24 gives one star, 25 to 49 two, 50 to 74 three, 75 to 98 four; other values, 0 included,
  // give none.
  if (rating == 99) return 5;
  if (rating >= 1 && rating <= 98) return rating / 25 + 1;
  return 0;
}

std::int32_t ElapsedWidth(std::int32_t width, std::int32_t positionMs, std::int32_t lengthMs) {
  // Works in whole seconds, as the shown times do: 30500 of 120000 ms in a width of 200 gives 200
  // * 30 / 120 = 50. The 64-bit product cannot overflow.
  if (lengthMs >= 1001) return static_cast<std::int32_t>(std::int64_t{width} * (std::max(positionMs, 0) / 1000) / (lengthMs / 1000));
  // Without a usable length the bar is empty during the first second and full after it.
  return positionMs >= 1001 ? width : 0;
}

// ---- The module's entries ---------------------------------------------------------------------------------

orv::VisModule* GetAlbumArtVisModule(std::int32_t index) {
  InstallHiDpiDefaultPicture(plat::device::ScreenWidth(), plat::device::ScreenHeight());
  // The name is loaded once, because the description keeps pointing into it.
  if (g_name.empty()) {
    g_name = LoadText(305);
    g_module.description = g_name.c_str();
  }
  return index == 0 ? &g_module : nullptr;
}

// Clears what the last track left and prepares for the new one; the search itself is left to the
// first Render. Fails without a playing path or a frame bitmap.
std::int32_t AlbumArtVisInit(orv::VisModule* module) {
  if (!module->nowPlayingPath) return -1;
  ResetTrackers();
  // ResetTrackers has just set this, but there is no picture yet.
  g_newPicture = false;
  Delete(g_state.picture);
  Delete(g_state.reflection);
  Delete(g_state.frame);
  Delete(g_state.barTrack);
  Delete(g_state.barFill);
  Delete(g_state.loaderResult);
  g_state.initialised = false;
  g_state.result = 0;
  g_state.artInstance = -1;
  g_state.trackChanged = 0;
  g_state.prefetchDue = false;
  const RECT bounds = Bounds(*module);
  g_state.frame = Width(bounds) > 0 && Height(bounds) > 0 ? gdi::CreateCompatibleBitmap(module->dc, Width(bounds), Height(bounds)) : nullptr;
  if (!g_state.frame) return -1;
  g_background = Color(*module, 0);
  // A download still running for the previous track would otherwise put its picture over the new
  // one.
  FreeDownload(g_activeDownload);
  // The old objects go before the new ones overwrite the pointers.
  ReleaseObjects();
  orv::IID source = orv::kIID_ArtworkImageSource, maker = orv::kIID_ThumbnailMaker;
  void* object = nullptr;
  HostCall(*module, orv::HOSTMSG_CREATE_OBJECT, &source, sizeof source, &object, orv::kHostMsgPointerSize);
  g_artSource = static_cast<orv::ArtworkImageSource*>(object);
  // Cleared so that a failing second call cannot leave the first object in the maker's pointer.
  object = nullptr;
  HostCall(*module, orv::HOSTMSG_CREATE_OBJECT, &maker, sizeof maker, &object, orv::kHostMsgPointerSize);
  g_state.thumbnailMaker = static_cast<orv::ThumbnailMaker*>(object);
  if (g_state.nextPicture) {
    if (plat::text::EqualsNoCase(g_state.nextPath, module->nowPlayingPath)) {
      // Ownership moves to the shown fields, so the prefetched ones are cleared, not deleted.
      g_state.picture = g_state.nextPicture;
      g_state.reflection = g_state.nextReflection;
      g_state.nextPicture = g_state.nextReflection = nullptr;
      g_state.initialised = true;
      ResetTrackers();
      PaintAlbumArt(*module);
      // Reset again after this early paint, so the first Render paints in full and prefetching
      // waits for it.
      ResetTrackers();
    } else {
      Delete(g_state.nextPicture);
      Delete(g_state.nextReflection);
    }
  }
  return 0;
}

std::int32_t AlbumArtVisRender(orv::VisModule* module) {
  orv::VisModule& m = *module;
  if (!g_state.initialised) {
    // A placeholder to paint while the search runs.
    if (!g_state.picture) g_state.picture = MakeTextPicture(m, 202);
    if (!g_state.picture) {
      // Without even a placeholder there is nothing to paint meanwhile, so the search runs on this
      // thread.
      g_state.picture = FindPicture(m, &g_handedBack);
    } else {
      g_newPicture = true;
      RunWhilePainting(m, [&] { g_state.loaderResult = FindPicture(m, &g_handedBack); });
      // Only after the join, since the worker's time was spent painting this very picture.
      Delete(g_state.picture);
      Delete(g_state.reflection);
      g_state.picture = g_state.loaderResult;
      g_state.loaderResult = nullptr;
      ResetTrackers();
    }
    // The search left a request pending: from here on, painting polls it.
    if (g_handedBack) {
      FreeDownload(g_activeDownload);
      g_activeDownload = g_handedBack;
      g_handedBack = nullptr;
    }
    g_state.initialised = true;
    g_state.result = g_state.picture ? 0 : -1;
  }
  if (g_state.result < 0) return g_state.result;
  const std::int32_t point = PrefetchPoint(m.playLength);
  // Strictly past the point, and not while a prefetched picture is already waiting.
  if (!g_state.nextPicture && point >= 0 && m.playPosition != 0 && m.playPosition > point) g_state.prefetchDue = true;
  if (g_state.prefetchDue && g_paints > 0 && !g_state.nextPicture) {
    g_state.prefetchDue = false;
    RunWhilePainting(m, [&] { Prefetch(m); });
  }
  PaintAlbumArt(m);
  return 0;
}

// Must run while the host is still there, since closing readers and releasing objects calls into
// it; DetachLibrary covers the other case.
void AlbumArtVisQuit(orv::VisModule*) {
  FreeDownload(g_activeDownload);
  FreeDownload(g_handedBack);
  Delete(g_state.picture);
  Delete(g_state.reflection);
  Delete(g_state.frame);
  Delete(g_state.barTrack);
  Delete(g_state.barFill);
  ReleaseObjects();
}

std::int32_t AlbumArtVisOnMessage(std::uint32_t event, void*, std::uint32_t, void*, std::uint32_t) {
  // Only a flag is set here; the drawing waits for the next paint.
  if (event == orv::EVT_TRACK_CHANGED) g_state.trackChanged.exchange(1);
  return -1;
}

void DetachLibrary() {
  // The player that made the readers, and the drawing layer that holds the bitmaps, may be gone: only
  // our own memory is freed here.
  for (ArtDownload** d : {&g_activeDownload, &g_handedBack}) {
    // Frees the record and its buffers; the reader it points to is neither closed nor given back.
    delete *d;
    *d = nullptr;
  }
}

}  // namespace vis_suite
