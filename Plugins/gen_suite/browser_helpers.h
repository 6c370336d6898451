#pragma once
// The media browser's small helpers: colours, the slide's easing, the album-art size, search words in
// guide URLs, row marks and the image-list builders.
#include <cstdint>
#include <string>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

using plat::gdi::COLORREF;

// `colour` unchanged when a channel differs from the background's by 24 or more; otherwise each channel
// moved 48 away from the background's (mirrored about it when that leaves 0..255).
COLORREF ContrastColor(COLORREF colour, COLORREF background);

// A dividing line's colour: the line mixed with the row background by `mix` out of 256 (clamped to
// 0..256, so an odd setting never gives negative weights).
COLORREF MixLineColor(COLORREF line, COLORREF background, std::int32_t mix);

// Position 0..d of a slide at time t of d: slow at both ends.
std::int32_t EaseSlide(std::int32_t t, std::int32_t d);

// Search words for a guide URL: letters, digits and "-_.*" kept, an existing %XX escape kept, a space as
// "+", everything else as %XX per byte of its UTF-8 form.
std::u16string EscapeUrlQuery(std::u16string_view text);

// Touch mode: BrowserTouch, whose missing value becomes 1 (0 on a Smartphone) and is stored.
bool IsTouchMode();
// The album-art cell: AlbumArtWidth / AlbumArtHeight (default the system icon size), 5/4 in touch mode.
void AlbumArtSize(std::int32_t* width, std::int32_t* height);
// The same from given values (the registry-free part).
void AlbumArtSize(std::int32_t baseWidth, std::int32_t baseHeight, bool touch, std::int32_t* width,
                  std::int32_t* height);

// Row marks: overlay bits 0xF00 of a row's state; overlay 1 marks a row, overlay 2 a queued one.
inline constexpr std::uint32_t kOverlayMask = 0xF00;
inline constexpr std::uint32_t kOverlayMarked = 0x100;
inline constexpr std::uint32_t kOverlayQueued = 0x200;
void ToggleRowMark(plat::ui::HWND list, int row);
// A row at the end (item data 1 when its text is empty); the first row of an empty list is selected.
int AddListRow(plat::ui::HWND list, const std::u16string& text, int image);

// The flags word stored with a row (its item data).
void SetListRowFlags(plat::ui::HWND list, int row, std::uint32_t flags);

// Rows from the top whose item data carries 0x20 (leading command rows).
int CountLeadingFlaggedRows(plat::ui::HWND list);
// Scrolls so that the row sits about in the middle of the page.
void CenterListRow(plat::ui::HWND list, int row);
// One row per item of the collection: its title (else display title, file name, source), image 10 for a
// video, 9 for an image, `nestedImage` for a nested collection, 0 otherwise. In podcast mode an item of
// the device's own content is marked while unplayed; any other item shows the podcast icon.
void FillListFromCollection(plat::ui::HWND list, orv::MediaCollection* items, int nestedImage, bool podcastMode);

// The browser's names and icons of its levels.
int TagImageIndex(orv::TagId tag);
// Newly allocated into `out`; other tags are named by the item.
orv::HRESULT TagDisplayName(orv::MediaItem* item, orv::TagId tag, std::u16string* out);

// Deletes the file and its library rows; false (nothing touched) for an empty path, a missing file or one
// that cannot be deleted.
bool DeleteMediaFile(const std::u16string& path);
// The player shows Local Content (HOSTMSG_IS_LOCAL_CONTENT; false when it does not answer).
bool IsLocalContentPlaylist();

// Appends the icon (or bitmap) to the image list, centred on a blank image when the sizes differ;
// -2 when nothing could be added. The caller keeps what it passed.
std::int32_t AddIconCentered(plat::gdi::HIMAGELIST list, plat::gdi::HICON icon, int width, int height);
// Appends the bitmap centred on a blank cell of the list's size (shrunk to fit, keeping its shape, when
// larger); -2 when nothing could be added. The caller keeps the bitmap.
std::int32_t AddBitmapCentered(plat::gdi::HIMAGELIST list, plat::gdi::HBITMAP bitmap);
// A new list of the images padded by the given margins (drawn at left, top on blank cells); the old list
// is destroyed and the new one handed back. On failure the old list stays.
void PadImageList(plat::gdi::HIMAGELIST* list, int left, int top, int right, int bottom);
// Image `top` drawn over image `base` takes the place of image `target`.
bool OverlayImageListIcon(plat::gdi::HIMAGELIST list, int base, int top, int target);
// The browser's icon strip at the given icon size (bitmap 105, 108 or 107 stretched to 24 icons).
plat::gdi::HBITMAP LoadBrowserBitmap(int width, int height);
// The small image list of the browser: 24 icons of the small-icon size, overlays 1 and 2 set; in touch
// mode padded for a finger, and the podcast feed states drawn over the podcast icon.
plat::gdi::HIMAGELIST CreateBrowserImageList();

}  // namespace gen_suite
