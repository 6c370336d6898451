/*
 * Builds a fixed scene of list views: a host child window with a report list above a large-icon
 * list, both filled with hard-coded rows. CreateListViewSample makes the host window first and
 * hangs a heap-allocated Host off its user data, then draws the images, creates the two lists and
 * sets their check and selection states. While the lists paint, they notify HostProc, which takes
 * the bold font from that same Host. The Host owns the font and the image lists until its window
 * gets WM_DESTROY.
 */
#include "platform/controls/list_view_sample.h"

#include <array>

#include "platform/controls/controls.h"
#include "platform/controls/header.h"
#include "platform/controls/list_view.h"
#include "platform/controls/look.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

constexpr char16_t kHostClass[] = u"OrvantoListViewSample";
// MakeImages masks out the pixels of this colour, so a shape must not be filled with it.
constexpr gdi::COLORREF kKey = gdi::RGB(255, 0, 255);

struct Host {
  gdi::HFONT bold = nullptr;
  gdi::HIMAGELIST small = nullptr, normal = nullptr, arrows = nullptr;
};

// One image per shape: 0 a disc, 1 a square, 2 a triangle pointing up, 3 one pointing down.
gdi::HIMAGELIST MakeImages(int cx, int cy, std::initializer_list<std::pair<int, gdi::COLORREF>> shapes) {
  // Images are numbered in the order of `shapes`, and rows and header items refer to them by that
  // number. The caller owns the returned list.
  gdi::HIMAGELIST list = gdi::ImageList_Create(cx, cy, gdi::ILC_COLOR16 | gdi::ILC_MASK, 4, 1);
  gdi::HDC screen = gdi::CreateScreenDC();
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  for (const auto& [shape, color] : shapes) {
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, cx, cy);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    const ui::RECT all{0, 0, cx, cy};
    gdi::HBRUSH key = gdi::CreateSolidBrush(kKey);
    // The whole bitmap starts in the key colour, so whatever the shape leaves uncovered becomes
    // transparent.
    gdi::FillRect(dc, &all, key);
    gdi::DeleteObject(key);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(color);
    gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
    gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
    if (shape == 0) {
      gdi::Ellipse(dc, 1, 1, cx - 1, cy - 1);
    } else if (shape == 1) {
      gdi::Rectangle(dc, 2, 2, cx - 2, cy - 2);
    } else {
      const bool up = shape == 2;
      // The two base corners, then the tip. At 8 by 4 the upward triangle is (0,3), (7,3), (3,0)
      // and the downward one (0,0), (7,0), (3,3).
      const ui::POINT points[3] = {{0, up ? cy - 1 : 0}, {cx - 1, up ? cy - 1 : 0}, {(cx - 1) / 2, up ? 0 : cy - 1}};
      gdi::Polygon(dc, points, 3);
    }
    // The old objects go back first: a brush must not be deleted while selected, and the bitmap
    // has to leave the DC before ImageList_AddMasked can work on it.
    gdi::SelectObject(dc, oldPen);
    gdi::SelectObject(dc, oldBrush);
    gdi::DeleteObject(brush);
    gdi::SelectObject(dc, old);
    gdi::ImageList_AddMasked(list, bitmap, kKey);
    gdi::DeleteObject(bitmap);
  }
  gdi::DeleteDC(dc);
  gdi::DeleteDC(screen);
  return list;
}

// The parent's part: group rows (lParam 1) are drawn bold, the file sizes in the window-text colour
// of another family, as the player's pages do it.
ui::LRESULT HostProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  // Null until CreateListViewSample stores it and again after WM_DESTROY; messages in those spans
  // go to DefWindowProc.
  auto* host = reinterpret_cast<Host*>(ui::GetWindowLongPtr(w, ui::GWL_USERDATA));
  if (m == ui::WM_NOTIFY && host != nullptr) {
    auto* header = reinterpret_cast<ui::NMHDR*>(lp);
    if (header->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lp);
    // Asks for a notification per row. Without this answer the item stage below would not arrive
    // and group rows would look like the others.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.lItemlParam == 1) {
      gdi::SelectObject(cd->nmcd.hdc, host->bold);
      // A selected row keeps the list's own text colour, so the blue is not laid over the
      // highlight.
      if (!(cd->nmcd.uItemState & CDIS_SELECTED)) cd->clrText = gdi::RGB(0, 0, 160);
      return CDRF_NEWFONT;
    }
    return CDRF_DODEFAULT;
  }
  if (m == ui::WM_DESTROY && host != nullptr) {
    gdi::DeleteObject(host->bold);
    gdi::ImageList_Destroy(host->small);
    gdi::ImageList_Destroy(host->normal);
    gdi::ImageList_Destroy(host->arrows);
    delete host;
    // A parent gets WM_DESTROY before its children, so the lists can still send messages here; the
    // zero keeps those from reaching the deleted Host.
    ui::SetWindowLongPtr(w, ui::GWL_USERDATA, 0);
  }
  return ui::DefWindowProc(w, m, wp, lp);
}

// Inserts the row with its name, since an insert fills only column 0, then sets the other two
// texts on row `at`. This relies on rows being added in order from 0, so that each one lands
// exactly at `at`.
void AddRow(ui::HWND list, int at, const char16_t* name, const char16_t* size, const char16_t* date, int image,
            ui::LPARAM param, int indent) {
  LVITEM item;
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT;
  item.iItem = at;
  item.pszText = const_cast<char16_t*>(name);
  item.iImage = image;
  item.lParam = param;
  item.iIndent = indent;
  ui::SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<ui::LPARAM>(&item));
  const char16_t* texts[2] = {size, date};
  for (int c = 1; c <= 2; ++c) {
    item.iSubItem = c;
    item.pszText = const_cast<char16_t*>(texts[c - 1]);
    ui::SendMessage(list, LVM_SETITEMTEXTW, static_cast<ui::WPARAM>(at), reinterpret_cast<ui::LPARAM>(&item));
  }
}

}  // namespace

void CreateListViewSample(ui::HWND parent, const ui::RECT& area) {
  InitCommonControls();
  ui::WNDCLASS wc;
  wc.lpfnWndProc = HostProc;
  // A class background given as a system colour is the colour's index plus one, which keeps index
  // 0 apart from a null brush.
  wc.hbrBackground = reinterpret_cast<void*>(static_cast<intptr_t>(gdi::COLOR_BTNFACE + 1));
  wc.lpszClassName = kHostClass;
  ui::WNDCLASS existing;
  if (!ui::GetClassInfo(nullptr, kHostClass, &existing)) ui::RegisterClass(&wc);
  const Look& look = CurrentLook();
  const int width = area.right - area.left, height = area.bottom - area.top;
  ui::HWND hostWindow = ui::CreateWindowEx(0, kHostClass, u"", ui::WS_CHILD | ui::WS_VISIBLE, area.left, area.top,
                                           width, height, parent, nullptr, nullptr, nullptr);
  auto* host = new Host;
  // Stored before the lists are created, so their notifications find it.
  ui::SetWindowLongPtr(hostWindow, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(host));
  gdi::LOGFONT lf;
  gdi::GetObject(LookFont(), sizeof lf, &lf);
  lf.lfWeight = 700;
  host->bold = gdi::CreateFontIndirect(&lf);
  const int small = 16 * look.scale, large = 32 * look.scale;
  host->small = MakeImages(small, small, {{0, gdi::RGB(0, 160, 0)}, {1, gdi::RGB(230, 180, 0)}});
  host->normal = MakeImages(large, large, {{0, gdi::RGB(200, 40, 40)}, {1, gdi::RGB(40, 80, 200)}});
  // Half the small size wide and a quarter high: 8 by 4 at scale 1. Image 0 points up, image 1
  // down.
  host->arrows = MakeImages(small / 2, small / 4, {{2, gdi::RGB(0, 0, 0)}, {3, gdi::RGB(0, 0, 0)}});

  const int gap = look.padding * 2;
  // With height 200 and gap 8, split is 120: the report list covers 8 to 112 and the icon list 120
  // to 192, which leaves 8 above, between and below.
  const int split = height * 3 / 5;
  ui::HWND report = ui::CreateWindowEx(0, WC_LISTVIEW, u"", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | LVS_REPORT,
                                       gap, gap, width - 2 * gap, split - 2 * gap, hostWindow,
                                       reinterpret_cast<void*>(uintptr_t{1132}), nullptr, nullptr);
  ui::SendMessage(report, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  ui::SendMessage(report, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<ui::LPARAM>(host->small));
  const int inner = width - 2 * gap - 2 * look.frame;
  const std::array<std::pair<const char16_t*, int>, 3> columns = {
      {{u"Name", LVCFMT_LEFT}, {u"Size", LVCFMT_RIGHT}, {u"Date", LVCFMT_LEFT}}};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.pszText = const_cast<char16_t*>(columns[c].first);
    col.fmt = columns[c].second;
    // Half and two quarters fill the inner width without exceeding it; 227 gives 113 + 56 + 56 =
    // 225.
    col.cx = c == 0 ? inner / 2 : inner / 4;
    ui::SendMessage(report, LVM_INSERTCOLUMNW, static_cast<ui::WPARAM>(c), reinterpret_cast<ui::LPARAM>(&col));
  }
  // The sorted column shows its arrow right of its title, as the file dialog sets it.
  auto headerWindow = reinterpret_cast<ui::HWND>(ui::SendMessage(report, LVM_GETHEADER, 0, 0));
  ui::SendMessage(headerWindow, HDM_SETIMAGELIST, 0, reinterpret_cast<ui::LPARAM>(host->arrows));
  HDITEM hd;
  hd.mask = HDI_FORMAT | HDI_IMAGE;
  // The format is replaced as a whole, so the alignment and HDF_STRING are given again; without
  // HDF_STRING the title would not be drawn.
  hd.fmt = HDF_LEFT | HDF_STRING | HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
  hd.iImage = 0;
  ui::SendMessage(headerWindow, HDM_SETITEMW, 0, reinterpret_cast<ui::LPARAM>(&hd));

  // Groups take image 1, no indent and the lParam 1 that HostProc looks for; files take image 0,
  // lParam 0 and one indent.
  AddRow(report, 0, u"Music", u"", u"12/1/26", 1, 1, 0);
  AddRow(report, 1, u"Album.m3u", u"2K", u"11/3/26", 0, 0, 1);
  AddRow(report, 2, u"Track 01 with a very long name.mp3", u"4M", u"10/9/26", 0, 0, 1);
  AddRow(report, 3, u"Podcasts", u"", u"9/30/26", 1, 1, 0);
  AddRow(report, 4, u"Episode.ogg", u"1024 bytes", u"9/2/26", 0, 0, 1);
  LVITEM state;
  state.stateMask = LVIS_STATEIMAGEMASK;
  // State image 2 is the ticked box and 1 the empty one; LVS_EX_CHECKBOXES, set above, supplies
  // both.
  state.state = INDEXTOSTATEIMAGEMASK(2);
  ui::SendMessage(report, LVM_SETITEMSTATE, 1, reinterpret_cast<ui::LPARAM>(&state));
  ui::SendMessage(report, LVM_SETITEMSTATE, 4, reinterpret_cast<ui::LPARAM>(&state));
  // Only bits in the mask change, so the row's check box keeps its state.
  state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
  ui::SendMessage(report, LVM_SETITEMSTATE, 2, reinterpret_cast<ui::LPARAM>(&state));

  ui::HWND icons = ui::CreateWindowEx(
      0, WC_LISTVIEW, u"", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | LVS_ICON | LVS_SHOWSELALWAYS, gap, split,
      width - 2 * gap, height - split - gap, hostWindow, reinterpret_cast<void*>(uintptr_t{1000}), nullptr, nullptr);
  ui::SendMessage(icons, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<ui::LPARAM>(host->normal));
  const char16_t* captions[] = {u"Front cover", u"Back", u"Artist photo"};
  for (int i = 0; i < 3; ++i) {
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.iImage = i % 2;
    item.pszText = const_cast<char16_t*>(captions[i]);
    ui::SendMessage(icons, LVM_INSERTITEMW, 0, reinterpret_cast<ui::LPARAM>(&item));
  }
  state.stateMask = state.state = LVIS_SELECTED;
  ui::SendMessage(icons, LVM_SETITEMSTATE, 1, reinterpret_cast<ui::LPARAM>(&state));
  // The report list lacks LVS_SHOWSELALWAYS and needs the focus to show its selected row; the icon
  // list has that style and shows its own without it.
  ui::SetFocus(report);
}

}  // namespace plat::controls
