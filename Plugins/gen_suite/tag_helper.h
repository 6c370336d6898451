#pragma once
// The media tag helper (record 4): "Media Properties" and the "Rating..." submenu in the current-track
// menu, the "Rating Increment" command, and the Tags and Artwork dialogs that list an item's tags and
// embedded pictures.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"
#include "pluginapi/records.h"

namespace gen_suite {

inline constexpr std::uint32_t kTagHelperRecord = 4;

void TagHelperConfig(orv::HWND parent);
void TagHelperAbout(orv::HWND parent);
std::int32_t TagHelperInit();
void TagHelperQuit();
std::int32_t TagHelperOnNotify(std::uint32_t event, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
std::int32_t TagHelperOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize);

// Shows the Tags dialog of a playlist entry (negative: the playing item); nothing without an item.
void ShowMediaProperties(std::int32_t index);

// Runs the Tags dialog (or its Artwork page alone) of an item over the player's window.
void RunPropertiesDialog(orv::MediaItem* item, bool artwork);

// Menu item ids.
inline constexpr std::uint32_t kMediaPropertiesItem = 2601;
inline constexpr std::uint32_t kNotRatedItem = 4400;
inline constexpr std::uint32_t kFirstStarItem = 4401, kLastStarItem = 4405;

// The stars a rating shows ("Not Rated" below 1).
std::u16string RatingText(std::int32_t rating);
// The star item (4401-4405) a rating checks, or 4400 for 0 and below.
std::uint32_t RatingMenuItem(std::int32_t rating);
// What a rating item stores: 1, 25, 50, 75, 99; "Not Rated" stores 0.
std::int32_t RatingOfItem(std::uint32_t item);
// "Rating Increment": 0 -> 1 -> 25 -> 50 -> 75 -> 99 -> 0.
std::int32_t NextRating(std::int32_t rating);

// One row of the Tags dialog: a tag's name (indent 0) or its value (indent 1), with the sort key
// (instance << 16 | tag number) both rows of an entry share.
struct TagRow {
  std::u16string text;
  std::int32_t indent = 0;
  std::uint32_t key = 0;
  friend bool operator==(const TagRow&, const TagRow&) = default;
};
// The rows of every listed entry of the item, sorted by tag number, then instance.
std::vector<TagRow> BuildTagRows(orv::MediaItem* item);

// The picture of an item at an instance, decoded by the host at the Artwork list's cell size, with its
// caption; null bitmap when there is none.
struct ItemPicture {
  plat::gdi::HBITMAP bitmap = nullptr;
  std::u16string caption;
};
ItemPicture LoadItemPicture(orv::MediaItem* item, std::int32_t instance);

// The two fonts of the properties and lyrics dialogs: the list's font a little smaller, plain and bold.
struct DialogFonts {
  plat::gdi::HFONT normal = nullptr;
  plat::gdi::HFONT bold = nullptr;
};
DialogFonts CreateDialogFonts(plat::ui::HWND list);
void DeleteDialogFonts(DialogFonts* fonts);

// A row at the end of a report or icon list: its text, indent, item data and image (-1: none).
void AddTextRow(plat::ui::HWND list, const std::u16string& text, std::int32_t indent = 0, std::uint32_t key = 0,
                std::int32_t image = -1);
// The list's one column, as wide as its client area.
void AddFullWidthColumn(plat::ui::HWND list, std::int32_t format);
// Full screen (with the caption's done button when asked) and menu bar 108, whose "Artwork" key is blank
// and unusable unless `artwork`.
void InitPropertiesDialog(plat::ui::HWND dialog, bool doneButton, bool artwork);

// Lays a full-screen one-column list over the dialog's client area (the column less a scroll bar).
void FitListToDialog(plat::ui::HWND dialog, plat::ui::HWND list);

}  // namespace gen_suite
