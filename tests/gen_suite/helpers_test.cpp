// The browser's small helpers: colours, easing, album-art size, search words in URLs and row marks.
#include <gtest/gtest.h>

#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "metadata/media_collection.h"
#include "metadata/media_item.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite::testing::gen_suite_helpers_test {
namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;

// A real touch list of two columns on a hidden parent; the caller destroys the parent.
ui::HWND MakeList(ui::HWND* parent) {
  // Screen size and control classes are set up before the windows exist, since a list reads both
  // while it is built and drawn.
  plat::gdi::ConfigureScreen(240, 320, 16);
  lv::InitCommonControls();
  *parent = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  // The plain child window is handed over to be made into a list, and the handle that comes back
  // is the one to use. As a child it dies with the parent, so destroying the parent is enough.
  ui::HWND list = orv::CreateUberList(
      ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD, 0, 0, 240, 320, *parent, nullptr, nullptr, nullptr), 0);
  // Only the width is named in the mask, so the remaining fields of the column are ignored. The
  // wParam is the position at which the column goes in.
  for (int column = 0; column < 2; ++column) {
    lv::LVCOLUMN c;
    c.mask = lv::LVCF_WIDTH;
    c.cx = 100;
    ui::SendMessage(list, lv::LVM_INSERTCOLUMN, column, reinterpret_cast<ui::LPARAM>(&c));
  }
  return list;
}


// A colour too near its background is pushed away from it; one that stands out comes back
// unchanged. Black on 0x101010 differs by 0x10 in each channel and becomes 0x505050, while white
// on 0xF0F0F0 has no room above and is darkened to 0xB1B1B1. A difference of 0x18 in a single
// channel, as in 0x102030 on 0x102048, is already enough to be left alone.
TEST(BrowserHelpers, ContrastColor) {
  struct Case {
    COLORREF colour, background, expected;
  };
  for (const Case& c : {Case{0x808080, 0x7F7F7F, 0xB0B0B0}, Case{0xF0F0F0, 0xFFFFFF, 0xC0C0C0},
                        Case{0x000000, 0x101010, 0x505050}, Case{0xFFFFFF, 0xF0F0F0, 0xB1B1B1},
                        Case{0x000000, 0xFFFFFF, 0x000000}, Case{0x102030, 0x102048, 0x102030}})
    EXPECT_EQ(ContrastColor(c.colour, c.background), c.expected) << std::hex << c.colour << " on " << c.background;
}

TEST(BrowserHelpers, LineMixStaysBetweenTheTwoColours) {
  EXPECT_EQ(MixLineColor(0x000000, 0xFFFFFF, 0), 0xFFFFFFu);  // mix 0 is the row background
  EXPECT_EQ(MixLineColor(0x000000, 0xFFFFFF, 256), 0x000000u);
  // The mix is the line colour's share out of 256, rounded down in each channel: 255 * 64 / 256 is
  // 63.75, which gives 0x3F.
  EXPECT_EQ(MixLineColor(0xFFFFFF, 0x000000, 64), 0x3F3F3Fu);
  // Outside 0..256 the weights would go negative: clamped.
  EXPECT_EQ(MixLineColor(0x000000, 0xFFFFFF, -100), 0xFFFFFFu);
  EXPECT_EQ(MixLineColor(0x000000, 0xFFFFFF, 1000), 0x000000u);
}

TEST(BrowserHelpers, EaseSlideIsSlowAtBothEndsAndNeverPassesTheEnd) {
  EXPECT_EQ(EaseSlide(0, 300), 0);
  // The first half follows 2 * t * t / total: 2 * 75 * 75 / 300 is 37.5, cut to 37. The second
  // half mirrors it from the end, so 225 gives 300 - 37 = 263.
  EXPECT_EQ(EaseSlide(75, 300), 37);
  EXPECT_EQ(EaseSlide(150, 300), 150);
  EXPECT_EQ(EaseSlide(225, 300), 263);
  EXPECT_EQ(EaseSlide(300, 300), 300);
  EXPECT_EQ(EaseSlide(400, 300), 300);
  int last = 0;
  // Walking through each step shows that rounding never sends the slide backwards, also where the
  // two halves meet at 150.
  for (int t = 0; t <= 300; ++t) {
    const int p = EaseSlide(t, 300);
    EXPECT_GE(p, last) << t;
    last = p;
  }
}

// A blank becomes a plus, and a percent sign followed by two hex digits is taken as an escape
// already made and kept. A percent sign without two digits after it, as in "c%" or "%4", is itself
// escaped to %25. The last case is a surrogate pair, which has to be joined into one character
// before it is turned into its four UTF-8 bytes.
TEST(BrowserHelpers, EscapeUrlQuery) {
  struct Case {
    std::u16string_view in, out;
  };
  for (const Case& c : {Case{u"a b%2Fc%", u"a+b%2Fc%25"}, Case{u"100%", u"100%25"}, Case{u"~", u"%7E"},
                        Case{u"-_.*Az09", u"-_.*Az09"}, Case{u"%4", u"%254"},
                        // Characters beyond ASCII as their UTF-8 bytes.
                        Case{u"caf\u00E9", u"caf%C3%A9"}, Case{u"\u20AC5", u"%E2%82%AC5"},
                        Case{u"\U0001F3B5", u"%F0%9F%8E%B5"}})
    EXPECT_EQ(EscapeUrlQuery(c.in), c.out);
}

TEST(BrowserHelpers, AlbumArtSizeGrowsByAQuarterInTouchMode) {
  std::int32_t w = 0, h = 0;
  AlbumArtSize(32, 32, true, &w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 40);
  AlbumArtSize(32, 30, false, &w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 30);
  // Fractions are dropped: 33 * 5 / 4 is 41.25 and gives 41, and 10 * 5 / 4 is 12.5 and gives 12.
  AlbumArtSize(33, 10, true, &w, &h);
  EXPECT_EQ(w, 41);
  EXPECT_EQ(h, 12);
}

TEST(BrowserHelpers, ImageListsArePaddedAndOverlaidInPlace) {
  namespace gdi = plat::gdi;
  gdi::ConfigureScreen(240, 320, 16);
  gdi::HIMAGELIST list = nullptr;
  // The list is passed by the address of its handle, so the call may put another list there; use
  // the variable afresh afterwards. A null handle stays null.
  PadImageList(&list, 4, 7, 4, 7);  // nothing to pad: nothing happens
  EXPECT_EQ(list, nullptr);
  gdi::HBITMAP strip = LoadBrowserBitmap(16, 16);
  ASSERT_NE(strip, nullptr);
  list = gdi::ImageList_Create(16, 16, gdi::ILC_COLOR24 | gdi::ILC_MASK, 24, 4);
  ASSERT_EQ(gdi::ImageList_AddMasked(list, strip, gdi::RGB(255, 0, 255)), 0);
  // The image list keeps its own copy of the pixels, so the strip can go at once.
  gdi::DeleteObject(strip);
  ASSERT_EQ(gdi::ImageList_GetImageCount(list), 24);
  // First and third number widen the icon, second and fourth heighten it: 4 + 16 + 4 = 24 and 7 +
  // 16 + 7 = 30. The images must survive the change of size, hence the count below.
  PadImageList(&list, 4, 7, 4, 7);
  int cx = 0, cy = 0;
  gdi::ImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 24);
  EXPECT_EQ(cy, 30);
  EXPECT_EQ(gdi::ImageList_GetImageCount(list), 24);
  // The icon is redrawn in its own slot. An appended image would raise the count and leave the old
  // index showing the old picture.
  EXPECT_TRUE(OverlayImageListIcon(list, 5, 20, 20));
  EXPECT_EQ(gdi::ImageList_GetImageCount(list), 24);
  gdi::ImageList_Destroy(list);
}

TEST(BrowserHelpers, RowsAndMarksOnTheRealList) {
  ui::HWND parent = nullptr;
  ui::HWND list = MakeList(&parent);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(AddListRow(list, u"Songs", 0), 0);
  EXPECT_EQ(AddListRow(list, u"", 0), 1);
  lv::LVITEM item;
  item.mask = lv::LVIF_PARAM;
  item.iItem = 1;
  ui::SendMessage(list, lv::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
  EXPECT_EQ(item.lParam, 1) << "an empty text is marked in the item data";
  // Nothing in this test selects a row, so the selection found on row 0 was made while the rows
  // were added. Starting the search at -1 includes the first row.
  EXPECT_EQ(ui::SendMessage(list, lv::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), lv::LVNI_SELECTED), 0);

  ToggleRowMark(list, 0);
  EXPECT_EQ(ui::SendMessage(list, lv::LVM_GETITEMSTATE, 0, kOverlayMask), static_cast<ui::LRESULT>(kOverlayMarked));
  ToggleRowMark(list, 0);
  EXPECT_EQ(ui::SendMessage(list, lv::LVM_GETITEMSTATE, 0, kOverlayMask), 0);
  // A queued row becomes marked, not cleared.
  lv::LVITEM queued;
  // Only the bits in the mask are written, so the rest of the row's state is untouched.
  queued.stateMask = kOverlayMask;
  queued.state = kOverlayQueued;
  ui::SendMessage(list, lv::LVM_SETITEMSTATE, 1, reinterpret_cast<ui::LPARAM>(&queued));
  ToggleRowMark(list, 1);
  EXPECT_EQ(ui::SendMessage(list, lv::LVM_GETITEMSTATE, 1, kOverlayMask), static_cast<ui::LRESULT>(kOverlayMarked));
  ui::DestroyWindow(parent);
}

TEST(BrowserHelpers, ListFilledFromACollection) {
  ui::HWND parent = nullptr;
  ui::HWND list = MakeList(&parent);
  ASSERT_NE(list, nullptr);
  orv::ComPtr<orv::MemoryMediaCollection> items(orv::CreateMediaCollection());
  // Adds one item; tag 0, a null pointer or a negative play count leaves that value out of the
  // item altogether. The local reference ends with the call, so the collection has to hold its
  // own.
  const auto add = [&](const char16_t* source, orv::TagId tag, const char16_t* text, const plat::text::Guid* type,
                       const plat::text::Guid* collection, std::int32_t plays) {
    orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
    item->Reset(source);
    if (tag) item->SetString(tag, text);
    if (type) item->SetGuid(orv::TAG_MEDIATYPE, type);
    if (collection) item->SetGuid(orv::TAG_COLLECTION, collection);
    if (plays >= 0) item->SetValue(orv::TAG_PLAY_COUNT, 0, &plays, sizeof plays);
    items->AppendItem(item.get());
  };
  add(u"/m/a.mp3", orv::TAG_TITLE, u"Song", nullptr, &orv::kCollectionDevice, 0);
  add(u"/m/b.avi", orv::TAG_DISPLAY_TITLE, u"Clip", &orv::kMediaTypeVideoGuid, &orv::kCollectionDevice, 3);
  add(u"/m/c.jpg", 0, nullptr, &orv::kMediaTypeImageGuid, &orv::kCollectionNetwork, -1);
  FillListFromCollection(list, items.get(), 6, true);
  ASSERT_EQ(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0), 3);
  struct Row {
    std::u16string text;
    int image;
    ui::LRESULT marks;
  };
  // The text is the title, else the display title, else the source path. The row with a stored
  // play count of 0 is marked; three plays, or no count at all, leave the row without a mark.
  const Row expected[] = {{u"Song", 0, static_cast<ui::LRESULT>(kOverlayMarked)}, {u"Clip", 10, 0}, {u"/m/c.jpg", 5, 0}};
  for (int row = 0; row < 3; ++row) {
    char16_t text[64] = {};
    lv::LVITEM item;
    item.mask = lv::LVIF_TEXT | lv::LVIF_IMAGE;
    item.iItem = row;
    // The control copies the text into this buffer, so both pointer and capacity must be set
    // before the message is sent.
    item.pszText = text;
    item.cchTextMax = 64;
    ui::SendMessage(list, lv::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), expected[row].text) << row;
    EXPECT_EQ(item.iImage, expected[row].image) << row;
    EXPECT_EQ(ui::SendMessage(list, lv::LVM_GETITEMSTATE, row, kOverlayMask), expected[row].marks) << row;
  }
  // Row 0 carries the overlay mark and still does not count here, so a flagged row is something
  // other than a marked one.
  EXPECT_EQ(CountLeadingFlaggedRows(list), 0);
  CenterListRow(list, 2);
  EXPECT_EQ(TagImageIndex(orv::TAG_DERIVED_ALBUM_ARTIST), 1);
  EXPECT_EQ(TagImageIndex(orv::TAG_RELEASE_DATE), 12);
  EXPECT_EQ(TagImageIndex(orv::TAG_TITLE), 0);
  std::u16string name;
  // These names need no first argument, and a tag without a name is reported as a failure.
  EXPECT_EQ(TagDisplayName(nullptr, orv::TAG_ARTIST, &name), orv::S_OK);
  EXPECT_EQ(name, u"Contributing Artist");
  EXPECT_EQ(TagDisplayName(nullptr, orv::TAG_TITLE, &name), orv::E_FAIL);
  ui::DestroyWindow(parent);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_helpers_test
