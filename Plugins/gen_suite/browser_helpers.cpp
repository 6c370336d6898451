/*
 * Supplies the media browser with colour arithmetic, URL escaping, list rows, tag names and image
 * lists. FillListFromCollection is the main path from data to screen: it picks a text and an image
 * number for each item, appends a row through AddListRow and overlays a mark on unplayed episodes.
 * CreateBrowserImageList builds the pictures from one bitmap strip, widens the cells for touch and
 * then composes the feed state icons. Drawn pictures go through AddDrawnImage, which paints on a
 * key colour that turns transparent.
 */
#include "gen_suite/browser_helpers.h"

#include <algorithm>
#include <cstdlib>

#include "controls/list/uber_list.h"
#include "foundation/shell.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/podcast_view.h"
#include "platform/controls/list_view.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"

namespace gen_suite {

namespace gdi = plat::gdi;
namespace lv = plat::controls;
namespace ui = plat::ui;

namespace {

int Channel(COLORREF c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Cells in the bitmap strip; it sets both the width LoadBrowserBitmap asks for and the first size
// of the image list.
constexpr std::uint32_t kStripIcons = 24;

// Pixels of exactly this colour become transparent, so a picture cannot show this magenta itself.
constexpr gdi::COLORREF kTransparent = gdi::RGB(255, 0, 255);

// Draws into a blank (transparent) cell of the given size and appends it to `list` masked.
template <class Draw>
int AddDrawnImage(gdi::HIMAGELIST list, int width, int height, Draw draw) {
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield one
  // without colours.
  gdi::HBITMAP image = gdi::CreateCompatibleBitmap(screen, width, height);
  gdi::ReleaseDC(nullptr, screen);
  int index = -1;
  if (dc && image) {
    gdi::HGDIOBJ old = gdi::SelectObject(dc, image);
    const gdi::RECT all = {0, 0, width, height};
    gdi::HBRUSH key = gdi::CreateSolidBrush(kTransparent);
    gdi::FillRect(dc, &all, key);
    gdi::DeleteObject(key);
    draw(dc);
    // The bitmap has to leave the DC before the image list can read it.
    gdi::SelectObject(dc, old);
    index = gdi::ImageList_AddMasked(list, image, kTransparent);
  }
  if (image) gdi::DeleteObject(image);
  if (dc) gdi::DeleteDC(dc);
  return index;
}


}  // namespace

// Returns the colour unchanged when at least one channel is 24 or more away from the background;
// otherwise pushes every channel 48 further from it. Channel 100 on 110 becomes 52.
COLORREF ContrastColor(COLORREF colour, COLORREF background) {
  bool distinct = false;
  for (int shift : {0, 8, 16}) {
    if (std::abs(Channel(colour, shift) - Channel(background, shift)) >= 24) distinct = true;
  }
  if (distinct) return colour;
  COLORREF out = 0;
  for (int shift : {0, 8, 16}) {
    const int c = Channel(colour, shift), b = Channel(background, shift);
    int moved = c >= b ? c + 48 : c - 48;
    // A step out of range is mirrored to the other side of the background: 240 on 235 would reach
    // 288 and becomes 2 * 235 - 288 = 182.
    if (moved < 0 || moved > 255) moved = 2 * b - moved;
    out |= static_cast<COLORREF>(std::clamp(moved, 0, 255)) << shift;
  }
  return out;
}

// The mix is the line's share in 256ths: 0 gives the background and 256 the line. Channels 200 and
// 100 with mix 64 give (200 * 64 + 100 * 192) / 256 = 125.
COLORREF MixLineColor(COLORREF line, COLORREF background, std::int32_t mix) {
  const int weight = std::clamp(mix, 0, 256);
  COLORREF out = 0;
  for (int shift : {0, 8, 16}) {
    const int value = (Channel(line, shift) * weight + Channel(background, shift) * (256 - weight)) / 256;
    out |= static_cast<COLORREF>(value) << shift;
  }
  return out;
}

// Maps time t to a position, both from 0 to d, speeding up in the first half and slowing down in
// the second. With d = 100, t = 25 gives 12, t = 50 gives 50 and t = 75 gives 88.
std::int32_t EaseSlide(std::int32_t t, std::int32_t d) {
  if (d <= 0) return 0;
  t = std::clamp(t, 0, d);
  // Squares of 32-bit times need 64 bits.
  const std::int64_t tt = t, dd = d;
  std::int64_t p;
  if (2 * tt < dd) {
    // With d = 1 the halved length is 0, so the division has to be skipped.
    p = dd / 2 > 0 ? tt * tt / (dd / 2) : 0;
  } else {
    p = dd + (dd - tt) * (tt - dd) * 2 / dd;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, dd));
}

// Escapes text for a query string: "a b" becomes "a+b" and U+00E9 becomes "%C3%A9".
std::u16string EscapeUrlQuery(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
        c == u'_' || c == u'.' || c == u'*') {
      out += c;
    } else if (c == u'%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      // A percent sign before two hex digits is taken as an existing escape and kept, so escaped
      // text is not escaped twice. A lone one is encoded: "100%" becomes "100%25".
      out += c;
    } else if (c == u' ') {
      out += u'+';
    } else {
      // A whole character (a surrogate pair together) as its UTF-8 bytes.
      std::size_t units = 1;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        units = 2;
      for (unsigned char byte : plat::text::Utf16ToUtf8(text.substr(i, units))) {
        out += u'%';
        out += static_cast<char16_t>(kHex[byte >> 4]);
        out += static_cast<char16_t>(kHex[byte & 0xF]);
      }
      // Skips the second half of a surrogate pair; the loop itself adds the other step.
      i += units - 1;
    }
  }
  return out;
}

bool IsTouchMode() {
  std::uint32_t value = GetPluginDword(u"BrowserTouch", 0xFFFFFFFF);
  // 0xFFFFFFFF stands for "not set yet". The default chosen from the device kind is stored, so
  // later calls read the setting.
  if (value == 0xFFFFFFFF) {
    value = orv::IsSmartphone() ? 0 : 1;
    SetPluginDword(u"BrowserTouch", value);
  }
  return value != 0;
}

// Touch mode enlarges both sides by a quarter, rounding down: 32 becomes 40 and 30 becomes 37.
void AlbumArtSize(std::int32_t baseWidth, std::int32_t baseHeight, bool touch, std::int32_t* width,
                  std::int32_t* height) {
  *width = touch ? baseWidth * 5 / 4 : baseWidth;
  *height = touch ? baseHeight * 5 / 4 : baseHeight;
}

void AlbumArtSize(std::int32_t* width, std::int32_t* height) {
  const auto w = static_cast<std::int32_t>(GetPluginDword(u"AlbumArtWidth", ui::GetSystemMetrics(ui::SM_CXICON)));
  const auto h = static_cast<std::int32_t>(GetPluginDword(u"AlbumArtHeight", ui::GetSystemMetrics(ui::SM_CYICON)));
  AlbumArtSize(w, h, IsTouchMode(), width, height);
}

void ToggleRowMark(ui::HWND list, int row) {
  const auto state = static_cast<std::uint32_t>(ui::SendMessage(list, lv::LVM_GETITEMSTATE, row, kOverlayMask));
  lv::LVITEM item;
  item.stateMask = kOverlayMask;
  // Any overlay other than the mark also turns into the mark; only a marked row is cleared.
  item.state = (state & kOverlayMask) == kOverlayMarked ? 0 : kOverlayMarked;
  ui::SendMessage(list, lv::LVM_SETITEMSTATE, row, reinterpret_cast<ui::LPARAM>(&item));
  ui::SendMessage(list, lv::LVM_REDRAWITEMS, row, row);
}

int AddListRow(ui::HWND list, const std::u16string& text, int image) {
  const auto count = static_cast<int>(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0));
  // The item structure wants a writable pointer, so the text is copied; the copy lives until the
  // insert message has returned.
  std::u16string copy = text;
  lv::LVITEM item;
  item.mask = lv::LVIF_TEXT | lv::LVIF_IMAGE | lv::LVIF_PARAM;
  item.iItem = count;
  item.pszText = copy.data();
  item.iImage = image;
  // Rows without text carry flag 1 in their lParam.
  item.lParam = text.empty() ? 1 : 0;
  const auto row = static_cast<int>(ui::SendMessage(list, lv::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item)));
  // The first row gets focus and selection, so a filled list has a current row from the start.
  if (count == 0 && row >= 0) {
    lv::LVITEM state;
    state.stateMask = state.state = lv::LVIS_FOCUSED | lv::LVIS_SELECTED;
    ui::SendMessage(list, lv::LVM_SETITEMSTATE, row, reinterpret_cast<ui::LPARAM>(&state));
  }
  return row;
}

// Replaces the whole lParam, including the flag AddListRow put there, so pass every flag the row
// should keep.
void SetListRowFlags(ui::HWND list, int row, std::uint32_t flags) {
  lv::LVITEM item;
  item.mask = lv::LVIF_PARAM;
  item.iItem = row;
  item.lParam = static_cast<ui::LPARAM>(flags);
  ui::SendMessage(list, lv::LVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
}

// Stops at the first row without bit 0x20: flags 0x20, 0x21, 0, 0x20 give 2.
int CountLeadingFlaggedRows(ui::HWND list) {
  const auto count = static_cast<int>(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0));
  int row = 0;
  for (; row < count; ++row) {
    lv::LVITEM item;
    item.mask = lv::LVIF_PARAM;
    item.iItem = row;
    ui::SendMessage(list, lv::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    if (!(item.lParam & 0x20)) break;
  }
  return row;
}

// Brings the rows half a page before and after into view, which puts the row near the middle. With
// 10 rows a page and 100 in all, row 50 uses 45 and 55.
void CenterListRow(ui::HWND list, int row) {
  const int page = orv::UberListGetCountPerPage(list);
  const int count = orv::UberListGetItemCount(list);
  if (count >= page && page > 0) {
    const int half = page / 2;
    const int before = std::max(row - half, 0), after = std::min(row + half, count - 1);
    // The side visited first depends on the half of the list the row lies in: row 20 of 100 shows
    // 25 first, then 15.
    if (row >= count / 2) {
      orv::UberListEnsureVisible(list, before, true);
      orv::UberListEnsureVisible(list, after, false);
    } else {
      orv::UberListEnsureVisible(list, after, true);
      orv::UberListEnsureVisible(list, before, false);
    }
  }
  // Also covers lists shorter than a page, which skip the steps above.
  orv::UberListEnsureVisible(list, row, false);
}

namespace {

std::u16string ItemText(orv::MediaItem* item, orv::TagId tag) {
  orv::Bstr text = nullptr;
  std::u16string out;
  if (orv::Succeeded(item->GetString(tag, &text)) && text) out.assign(text, plat::text::SysStringLen(text));
  plat::text::SysFreeString(text);
  return out;
}

}  // namespace

void FillListFromCollection(ui::HWND list, orv::MediaCollection* items, int nestedImage, bool podcastMode) {
  if (!items) return;
  orv::MediaCollection* extended = nullptr;
  // The extended interface is optional; without it no item counts as nested.
  if (orv::Failed(items->QueryInterface(orv::kIID_MediaCollectionEx, reinterpret_cast<void**>(&extended))))
    extended = nullptr;
  std::int32_t count = 0;
  items->GetCount(&count);
  // Only a hint that lets the control reserve room. The loop below ends when GetItem fails, so a
  // wrong count does not cut the list short.
  ui::SendMessage(list, lv::LVM_SETITEMCOUNT, static_cast<ui::WPARAM>(std::max(count, 0)), 0);
  for (std::int32_t i = 0;; ++i) {
    orv::MediaItem* item = nullptr;
    if (orv::Failed(items->GetItem(i, &item)) || !item) break;
    // The text falls back from title to display title, file name and finally the source, so a row
    // is blank only if all four are.
    std::u16string text = ItemText(item, orv::TAG_TITLE);
    if (text.empty()) text = ItemText(item, orv::TAG_DISPLAY_TITLE);
    if (text.empty()) text = ItemText(item, orv::TAG_FILE_NAME);
    std::u16string source;
    {
      orv::Bstr s = nullptr;
      if (orv::Succeeded(item->GetSource(&s)) && s) source.assign(s, plat::text::SysStringLen(s));
      plat::text::SysFreeString(s);
    }
    if (text.empty()) text = source;
    plat::text::Guid type;
    const bool typed = orv::Succeeded(item->GetGuid(orv::TAG_MEDIATYPE, &type));
    std::int32_t nested = 0;
    if (extended) extended->IsNestedAt(i, &nested);
    int image = nested ? nestedImage
                : typed && type == orv::kMediaTypeVideoGuid ? 10
                : typed && type == orv::kMediaTypeImageGuid ? 9
                                                             : 0;
    bool unplayed = false;
    if (podcastMode) {
      plat::text::Guid collection;
      // Episodes on the device show whether they were played; the others show their feed state
      // instead.
      if (orv::Succeeded(item->GetGuid(orv::TAG_COLLECTION, &collection)) && collection == orv::kCollectionDevice) {
        std::int32_t plays = 0;
        std::uint32_t size = sizeof plays;
        // A play count that cannot be read does not mark the row as unplayed.
        unplayed = orv::Succeeded(item->GetExtendedBlob(orv::TAG_PLAY_COUNT, 0, &plays, &size)) && plays == 0;
      } else {
        image = 5;
        std::uint32_t state = 0;
        if (orv::FeedManager* feeds = BrowserFeedManager(); feeds && !source.empty())
          feeds->GetEpisodeState(source.c_str(), &state);
        if (state & orv::FEED_DOWNLOADING)
          image = 20;
        else if (state & orv::FEED_WAITING)
          image = 19;
      }
    }
    const int row = AddListRow(list, text, image);
    if (row >= 0 && unplayed) {
      lv::LVITEM mark;
      mark.stateMask = kOverlayMask;
      mark.state = kOverlayMarked;
      ui::SendMessage(list, lv::LVM_SETITEMSTATE, row, reinterpret_cast<ui::LPARAM>(&mark));
    }
    // A nested item keeps its source as the text of column 1, where it can be read back from the
    // row.
    if (row >= 0 && nested) orv::UberListSetItemText(list, row, 1, source.c_str());
    item->Release();
  }
  if (extended) extended->Release();
}

int TagImageIndex(orv::TagId tag) {
  switch (tag) {
    case orv::TAG_ARTIST:
    case orv::TAG_ALBUM_ARTIST:
    case orv::TAG_DERIVED_ALBUM_ARTIST: return 1;
    case orv::TAG_ALBUM: return 2;
    case orv::TAG_GENRE: return 3;
    case orv::TAG_RELEASE_DATE: return 12;
    default: return 0;
  }
}

// Five tags have names in the suite's own strings and need no item; for the rest the item is
// asked, so a null item fails. A failed call leaves *out unchanged.
orv::HRESULT TagDisplayName(orv::MediaItem* item, orv::TagId tag, std::u16string* out) {
  std::uint32_t id = 0;
  switch (tag) {
    case orv::TAG_ARTIST: id = 201; break;
    case orv::TAG_DERIVED_ALBUM_ARTIST: id = 202; break;
    case orv::TAG_ALBUM: id = 203; break;
    case orv::TAG_GENRE: id = 204; break;
    case orv::TAG_RELEASE_DATE: id = 205; break;
    default: break;
  }
  if (id) {
    *out = LoadText(id);
    return orv::S_OK;
  }
  if (!item) return orv::E_FAIL;
  orv::Bstr name = nullptr;
  const orv::HRESULT hr = item->GetTagName(tag, &name);
  if (orv::Succeeded(hr) && name) out->assign(name, plat::text::SysStringLen(name));
  plat::text::SysFreeString(name);
  return hr;
}

bool DeleteMediaFile(const std::u16string& path) {
  // The file goes first and the library entry only after that succeeded, so a file that could not
  // be deleted stays in the library.
  if (path.empty() || !plat::files::PathExists(path) || !plat::files::DeleteFile(path)) return false;
  if (orv::MediaLibrary* library = GetLibrary()) {
    library->DeleteSource(path.c_str());
    library->Release();
  }
  return true;
}

bool IsLocalContentPlaylist() {
  // If the host does not answer, this stays 0 and the result is false.
  std::uint32_t answer = 0;
  HostCall(orv::HOSTMSG_IS_LOCAL_CONTENT, nullptr, 0, &answer, sizeof answer);
  return answer == 1;
}

// Returns the new image's index, or -2 for any failure.
std::int32_t AddIconCentered(gdi::HIMAGELIST list, gdi::HICON icon, int width, int height) {
  if (!list || !icon) return -2;
  int cx = 0, cy = 0;
  if (!gdi::ImageList_GetIconSize(list, &cx, &cy)) return -2;
  // An icon of exactly the cell's size is added directly; others are drawn into a blank cell.
  if (cx == width && cy == height) {
    const int index = gdi::ImageList_AddIcon(list, icon);
    return index < 0 ? -2 : index;
  }
  const int index = AddDrawnImage(list, cx, cy, [&](gdi::HDC dc) {
    // A 16-pixel icon in a 32-pixel cell starts at 8. A larger one starts at 0 and is cut off at
    // the cell's edge.
    gdi::DrawIconEx(dc, width < cx ? (cx - width) / 2 : 0, height < cy ? (cy - height) / 2 : 0, icon, width, height, 0,
                    nullptr, gdi::DI_NORMAL);
  });
  return index < 0 ? -2 : index;
}

std::int32_t AddBitmapCentered(gdi::HIMAGELIST list, gdi::HBITMAP bitmap) {
  gdi::BITMAP info{};
  int cx = 0, cy = 0;
  if (!list || !bitmap || gdi::GetObject(bitmap, sizeof info, &info) <= 0 || !gdi::ImageList_GetIconSize(list, &cx, &cy))
    return -2;
  // A bitmap's height can be negative to tell its row order, so only its size is used.
  const int sourceWidth = info.bmWidth, sourceHeight = std::abs(info.bmHeight);
  if (sourceWidth <= 0 || sourceHeight <= 0) return -2;
  int width = sourceWidth, height = sourceHeight;
  // Only shrinks, never enlarges. A 200 x 100 bitmap in a 50 x 50 cell becomes 50 x 25 and is
  // drawn 12 pixels down; the minimum of 1 keeps very thin pictures from vanishing.
  if (width > cx || height > cy) {
    // 64-bit products: the larger side meets the cell, the other keeps the shape.
    if (std::int64_t{width} * cy > std::int64_t{height} * cx) {
      height = static_cast<int>(std::max<std::int64_t>(1, std::int64_t{height} * cx / width));
      width = cx;
    } else {
      width = static_cast<int>(std::max<std::int64_t>(1, std::int64_t{width} * cy / height));
      height = cy;
    }
  }
  const int index = AddDrawnImage(list, cx, cy, [&](gdi::HDC dc) {
    gdi::HDC source = gdi::CreateCompatibleDC(dc);
    if (!source) return;
    gdi::HGDIOBJ old = gdi::SelectObject(source, bitmap);
    gdi::StretchBlt(dc, (cx - width) / 2, (cy - height) / 2, width, height, source, 0, 0, sourceWidth, sourceHeight,
                    gdi::SRCCOPY);
    gdi::SelectObject(source, old);
    gdi::DeleteDC(source);
  });
  return index < 0 ? -2 : index;
}

// Copies every image, in order, into a list with larger cells, so image numbers stay valid. On
// success the old list is destroyed and *list changes, so no other copy of the old handle may be
// used afterwards.
void PadImageList(gdi::HIMAGELIST* list, int left, int top, int right, int bottom) {
  if (!list || !*list) return;
  int cx = 0, cy = 0;
  gdi::ImageList_GetIconSize(*list, &cx, &cy);
  const int width = cx + left + right, height = cy + top + bottom;
  const int count = gdi::ImageList_GetImageCount(*list);
  gdi::HIMAGELIST padded = gdi::ImageList_Create(width, height, gdi::ILC_COLOR24 | gdi::ILC_MASK, count, 4);
  if (!padded) return;
  for (int i = 0; i < count; ++i) {
    const int added = AddDrawnImage(padded, width, height, [&](gdi::HDC dc) {
      gdi::ImageList_Draw(*list, i, dc, left, top, gdi::ILD_TRANSPARENT);
    });
    // One failed copy gives up the new list and leaves the caller's untouched.
    if (added < 0) {
      gdi::ImageList_Destroy(padded);
      return;
    }
  }
  gdi::ImageList_Destroy(*list);
  *list = padded;
}

// Composes both pictures in a temporary one-cell list and takes an icon from it. The target is
// written only after both were drawn, so it may be the same cell as base or top.
bool OverlayImageListIcon(gdi::HIMAGELIST list, int base, int top, int target) {
  int cx = 0, cy = 0;
  if (!list || !gdi::ImageList_GetIconSize(list, &cx, &cy)) return false;
  gdi::HIMAGELIST one = gdi::ImageList_Create(cx, cy, gdi::ILC_COLOR24 | gdi::ILC_MASK, 1, 1);
  if (!one) return false;
  AddDrawnImage(one, cx, cy, [&](gdi::HDC dc) {
    gdi::ImageList_Draw(list, base, dc, 0, 0, gdi::ILD_TRANSPARENT);
    gdi::ImageList_Draw(list, top, dc, 0, 0, gdi::ILD_TRANSPARENT);
  });
  gdi::HICON icon = gdi::ImageList_GetIcon(one, 0, 0);
  const bool replaced = icon && gdi::ImageList_ReplaceIcon(list, target, icon) >= 0;
  if (icon) gdi::DestroyIcon(icon);
  gdi::ImageList_Destroy(one);
  return replaced;
}

gdi::HBITMAP LoadBrowserBitmap(int width, int height) {
  // Picks the strip by cell width: 16 uses 105, 24 uses 108 and 32 uses 107.
  const std::uint32_t strip = width <= 20 ? 105 : width <= 31 ? 108 : 107;
  LoadText(0);  // the suite's resources are registered with its strings
  return static_cast<gdi::HBITMAP>(gdi::LoadImage(kModuleName, strip, gdi::IMAGE_BITMAP,
                                                  width * static_cast<int>(kStripIcons), height, 0));
}

// The caller owns the returned list; null means that the strip or the list could not be made.
gdi::HIMAGELIST CreateBrowserImageList() {
  const int size = ui::GetSystemMetrics(ui::SM_CXSMICON);
  gdi::HBITMAP strip = LoadBrowserBitmap(size, size);
  if (!strip) return nullptr;
  gdi::HIMAGELIST list = gdi::ImageList_Create(size, size, gdi::ILC_COLOR24 | gdi::ILC_MASK, kStripIcons, 4);
  if (list) {
    // The list cuts the strip into cells of its own width and keeps copies, so the strip can be
    // deleted afterwards.
    gdi::ImageList_AddMasked(list, strip, kTransparent);
  }
  gdi::DeleteObject(strip);
  if (!list) return nullptr;
  if (IsTouchMode()) {
    const int extra = GetPluginPixels(u"BrowserExtraPad", 0);
    // With 16-pixel icons and no extra setting this adds 4 at each side and 6 above and below,
    // making cells of 24 x 28.
    PadImageList(&list, size / 4, size * 5 / 12 + extra, size / 4, size * 5 / 12 + extra);
  }
  constexpr int kPodcast = 5, kFirstFeedState = 18, kLastFeedState = 22;
  // Cells 18 to 22 are each replaced by the podcast picture with that state drawn over it.
  for (int i = kFirstFeedState; i <= kLastFeedState; ++i) OverlayImageListIcon(list, kPodcast, i, i);
  // Overlay settings belong to one list, so they must follow the padding, which may have put a new
  // list in place.
  gdi::ImageList_SetOverlayImage(list, 11, 1);
  gdi::ImageList_SetOverlayImage(list, 17, 2);
  return list;
}

}  // namespace gen_suite
