// The list's layout and painting: scroll range and bar, the alphabet map, late icons, a background the
// parent paints, the fading highlight and the custom-draw stages.
#include <functional>
#include <string>
#include <utility>

#include "uber_list_fixture.h"

namespace uber_list_test::controls_uber_list_paint_test {
namespace {

void Repaint(HWND list) {
  InvalidateRect(list, nullptr, true);
  UpdateWindow(list);
}

TEST_F(UberListTest, ScrollRangeDecidesTheBarAndTheThumb) {
  struct Case {
    int rows, height;
    int listRight, thumb;
  };
  const Case cases[] = {
      {10, 400, 240, 0},    // cannot scroll: no bar, full width
      {100, 300, 239, 30},  // 300² / (300 + 2700)
      {1000, 300, 239, 16}, // 3 pixels raised to the small icon's height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    HWND list = MakeList(0, c.height);
    Fill(list, c.rows);
    RECT bounds;
    bounds.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
    EXPECT_EQ(bounds.right, c.listRight);
    EXPECT_EQ(StateOf(list).minOffset, std::min(c.height - 30 * c.rows, 0));
    EXPECT_EQ(StateOf(list).thumbLength, c.thumb);
    if (c.thumb) {
      // The thumb is drawn as a thin bar at the right edge from the top down.
      Repaint(list);
      const gdi::COLORREF back = At(239, 299);
      int drawn = 0;
      for (int y = 0; y < 300; ++y) drawn += At(239, y) != back;
      EXPECT_EQ(drawn, c.thumb);
    }
    DestroyWindow(list);
  }
}

TEST_F(UberListTest, AlphabetFilesRowsUnderTheirLetterHashOrZ) {
  HWND list = MakeList(orv::ULS_ALPHABET);
  Fill(list, 0);
  for (const char16_t* text : {u"1st", u"bravo", u"\u00DCber", u"apple", u""}) Insert(list, 0, text);
  auto& counts = StateOf(list).letterCounts;
  EXPECT_EQ(counts.size(), 27u);
  const std::pair<char16_t, int> expected[] = {{u'#', 2}, {u'A', 1}, {u'B', 1}, {u'Z', 1}, {u'C', 0}};
  for (const auto& [letter, count] : expected) EXPECT_EQ(counts.at(letter), count) << static_cast<char>(letter);
  // Deleting files the row out; a new first text files it anew.
  SendMessage(list, LVM_DELETEITEM, 3, 0);  // "bravo"
  LVITEM item;
  item.mask = LVIF_TEXT;
  item.iItem = 1;  // "apple"
  item.pszText = const_cast<char16_t*>(u"zulu");
  SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(counts.at(u'B'), 0);
  EXPECT_EQ(counts.at(u'A'), 0);
  EXPECT_EQ(counts.at(u'Z'), 2);
}

TEST_F(UberListTest, LateIconsAreAskedForUntilTheParentLetsTheListKeepThem) {
  HWND list = MakeList(0);
  Fill(list, 2);
  gdi::HIMAGELIST images = gdi::ImageList_Create(16, 16, 0, 1, 1);
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, 16, 16);
  gdi::ReleaseDC(nullptr, screen);
  gdi::ImageList_Add(images, bitmap, nullptr);
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  LVITEM item;
  item.mask = LVIF_IMAGE;
  item.iImage = I_IMAGECALLBACK;
  SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  bool keep = false;
  TheParent().answer = [&](NMHDR* h) -> LRESULT {
    if (h->code == LVN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMLVDISPINFO*>(h);
      info->item.iImage = 0;
      if (keep) info->item.mask |= LVIF_DI_SETITEM;
    }
    return 0;
  };
  const auto asked = [&] {
    TheParent().notes.clear();
    Repaint(list);
    return Count(LVN_GETDISPINFOW);
  };
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(asked(), 1u);
  keep = true;
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(asked(), 0u);
  DestroyWindow(list);
  gdi::ImageList_Destroy(images);
  gdi::DeleteObject(bitmap);
}

TEST_F(UberListTest, NoBackColourLetsTheParentPaintBehindTransparentRows) {
  HWND list = MakeList(0);
  Fill(list, 3);
  SendMessage(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(gdi::CLR_NONE));
  TheParent().messages.clear();
  Repaint(list);
  ASSERT_FALSE(TheParent().messages.empty());
  EXPECT_EQ(TheParent().messages[0].message, WM_ERASEBKGND);
  const gdi::COLORREF magenta = gdi::RGB(255, 0, 255);
  EXPECT_EQ(At(230, 45), magenta);   // beside a row's text
  EXPECT_EQ(At(120, 200), magenta);  // below the rows
}

TEST_F(UberListTest, AFadeAtWeightZeroLooksUnselected) {
  HWND list = MakeList(0);
  Fill(list, 3);
  orv::UberListSetItemState(list, 1, 3, 3);
  Repaint(list);
  const gdi::COLORREF plain = At(230, 75), selected = At(230, 45);
  EXPECT_NE(selected, plain);
  auto& s = StateOf(list);
  s.animating = s.fading = true;
  s.highlightPos = 30;
  s.fadeWeight = 0;
  s.focusRow = -1;
  Repaint(list);
  EXPECT_EQ(At(230, 45), plain);
  s.fadeWeight = 255;
  Repaint(list);
  EXPECT_EQ(At(230, 45), selected);
  s.animating = false;
}

TEST_F(UberListTest, CustomDrawStagesFollowTheParentsAnswers) {
  HWND list = MakeList(0, 90);
  Fill(list, 3);
  orv::UberListSetItemState(list, 1, 3, 3);
  std::vector<std::pair<uint32_t, intptr_t>> stages;
  TheParent().answer = [&](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW) return 0;
    const auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    const auto item = static_cast<intptr_t>(cd->nmcd.dwItemSpec);
    stages.emplace_back(cd->nmcd.dwDrawStage, item);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT | orv::ULCDRF_NOTIFYEXTRA;
      case CDDS_PREERASE:
      case CDDS_ITEMPREERASE: return CDRF_NOTIFYPOSTERASE;
      case CDDS_ITEMPREPAINT:
        return item == 0 ? CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT
                         : item == 1 ? CDRF_SKIPDEFAULT | CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
      default: return CDRF_DODEFAULT;
    }
  };
  Repaint(list);
  const std::vector<std::pair<uint32_t, intptr_t>> expected = {
      {CDDS_PREERASE, 0},     {CDDS_POSTERASE, 0},
      {CDDS_PREPAINT, 0},     {CDDS_ITEMPREERASE, -2},
      {CDDS_ITEMPOSTERASE, -2}, {CDDS_ITEMPREPAINT, 0},
      {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0}, {CDDS_ITEMPOSTPAINT, 0},
      {CDDS_ITEMPREPAINT, 1}, {CDDS_ITEMPOSTPAINT, 1},
      {CDDS_ITEMPREPAINT, 2}, {CDDS_POSTPAINT, 0},
  };
  EXPECT_EQ(stages, expected);
}

}  // namespace
}  // namespace uber_list_test::controls_uber_list_paint_test

namespace uber_list_test::controls_uber_list_paint_test {
namespace {

// Lists too short for their thumb, their letters or their drag zones paint, take bar and row drags and
// step their timers without dividing by a zero size.
TEST_F(UberListTest, ListsTooShortForTheirBarOrZonesStillPaintAndDrag) {
  struct Case {
    const char* what;
    uint32_t style;
    int height;
    int penTo;  // where the pen drags to
  };
  const Case cases[] = {
      {"no room beside the thumb", orv::ULS_KINETIC, 16, 40},
      {"no room for a letter", orv::ULS_KINETIC | orv::ULS_ALPHABET, 20, 40},
      {"no drag zones", orv::ULS_KINETIC | orv::ULS_DRAGROWS, 2, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND list = MakeList(c.style, c.height);
    Fill(list, 100);
    Repaint(list);
    TheParent().answer = [](NMHDR* h) -> LRESULT { return h->code == orv::ULN_BEGINDRAG ? 1 : 0; };
    for (int x : {239, 100}) {
      Pen(StylusAction::Down, list, x, 1);
      Pen(StylusAction::Move, list, x, c.penTo);
      Steps(3);
      Pen(StylusAction::Up, list, x, c.penTo);
    }
    Steps(40);
    Repaint(list);
    EXPECT_LE(Offset(list), 0);
    EXPECT_GE(Offset(list), StateOf(list).minOffset);
    TheParent().answer = nullptr;
    DestroyWindow(list);
  }
}

}  // namespace
}  // namespace uber_list_test::controls_uber_list_paint_test

namespace uber_list_test::controls_uber_list_paint_accent_test {
namespace {

// Rows of a surface that hold any pixel unlike `back` in columns [left, right).
int InkRows(const std::function<gdi::COLORREF(int, int)>& at, int left, int right, int top, int bottom,
            gdi::COLORREF back) {
  int rows = 0;
  for (int y = top; y < bottom; ++y) {
    bool ink = false;
    for (int x = left; x < right && !ink; ++x) ink = at(x, y) != back;
    rows += ink;
  }
  return rows;
}

// Accents on capitals rise above the font's ascent: a row shows them whole, whether it has room above its
// text box or is only as tall as its text.
TEST_F(UberListTest, AccentsAboveCapitalsAreNotCut) {
  for (const auto& [height, weight] : {std::pair{-14, 700}, {18, 600}, {-20, 400}})
  for (const char16_t* text : {u"\u00C9t\u00E9", u"\u00C5", u"\u00C4"}) {
    SCOPED_TRACE(height);
    gdi::LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    // The glyphs drawn free on a surface of their own.
    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::HDC dc = gdi::CreateCompatibleDC(screen);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, 80, 60);
    gdi::ReleaseDC(nullptr, screen);
    gdi::HGDIOBJ oldBitmap = gdi::SelectObject(dc, bitmap);
    gdi::HFONT measure = gdi::CreateFontIndirect(&lf);
    gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, measure);
    gdi::PatBlt(dc, 0, 0, 80, 60, gdi::WHITENESS);
    gdi::TextOut(dc, 10, 20, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
    const int free = InkRows([&](int x, int y) { return gdi::GetPixel(dc, x, y); }, 0, 80, 0, 60, gdi::RGB(255, 255, 255));
    gdi::SelectObject(dc, oldFont);
    gdi::SelectObject(dc, oldBitmap);
    gdi::DeleteObject(measure);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(dc);
    ASSERT_GT(free, 0);
    for (const int rowHeight : {30, 0}) {  // room above the text box; a row as tall as its text
      SCOPED_TRACE(rowHeight);
      HWND list = MakeList(0);
      SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(gdi::CreateFontIndirect(&lf)), 1);
      if (rowHeight) orv::UberListSetRowHeight(list, rowHeight);
      Insert(list, 0, text);
      controls_uber_list_paint_test::Repaint(list);
      const int height = StateOf(list).rowHeight;
      ASSERT_GT(height, 0);
      const gdi::COLORREF back = At(230, height - 1);
      EXPECT_EQ(InkRows(At, 0, 200, 0, height, back), free) << plat::text::Utf16ToUtf8(text);
      DestroyWindow(list);
    }
  }
}

}  // namespace
}  // namespace uber_list_test::controls_uber_list_paint_accent_test
