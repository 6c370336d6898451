// The playlist list window: its messages, layout, scheme, rows, keys, timers and dragging.
#include "app/playlist_screen/playlist_view.h"

#include <algorithm>

#include "app/playlist_screen/playlist_view_internal.h"
#include "controls/list/uber_list.h"
#include "controls/select_bar.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "foundation/shell.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"

namespace orv {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace lv = plat::controls;

namespace {

// Runs the playlist list as a plain child window around an inner list view, which an UberList
// wraps, with an optional totals strip below it. The window's state hangs in its user data.
// WMU_PL_* messages report changes in the playlist and are turned into row edits, while input
// comes back from the inner list as notifications and ends in calls on the playlist or the player
// core. Each row's item parameter holds the state of its entry info (pending, requested or known),
// which the info timer works through. The state must be attached before WM_USER starts the setup,
// and WM_DESTROY frees it.
constexpr int kRowText = 260;
constexpr uint32_t kInfoBusyMs = 49;

// Falls back to 3 while there are no settings, so callers can test the PLWF_ bits without a null
// check.
int32_t WindowFlags() {
  const Settings* settings = PeekSettings();
  return settings ? settings->playlistWindowFlags : 3;
}

}  // namespace

// ---- Helpers shared with the drawing and the commands ------------------------------------------------

std::u16string PlaylistText(uint32_t id, std::u16string_view fallback) {
  // The fallback is used when the program has no string with this id, so the caller gets usable
  // text either way.
  auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return std::u16string(text ? *text : fallback);
}

// Null before the creation code attaches the state and again once WM_DESTROY has cleared it; the
// window procedure relies on that to hand such messages to the default handling.
PlaylistViewState* ViewOf(ui::HWND window) {
  return reinterpret_cast<PlaylistViewState*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
}

namespace {

// Answers 96 when there is no screen DC or the device reports nothing positive, so the size
// calculations don't collapse to zero.
int ScreenDpi(int index) {
  gdi::HDC dc = gdi::GetDC(nullptr);
  const int dpi = dc ? gdi::GetDeviceCaps(dc, index) : 96;
  if (dc) gdi::ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

int ScreenDpiY() { return ScreenDpi(gdi::LOGPIXELSY); }
int ScreenDpiX() { return ScreenDpi(gdi::LOGPIXELSX); }

// A negative font size is in points, 72 to the inch: -9 at 96 dpi gives 9 * 96 / 72 = 12 pixels. A
// positive size is returned as it stands.
int FontPixelHeight(const PlaylistViewState& s) {
  if (s.fontSize < 0) return -s.fontSize * ScreenDpiY() / 72;
  return s.fontSize;
}

// The row is as tall as the largest thing it must hold: the text, a small icon except on a
// smartphone, and a large icon when `screen` is set. A 16 pixel icon with 1 pixel borders asks for
// 18, so a 14 pixel font still gets 18.
int RowHeight(const PlaylistViewState& s) {
  int h = FontPixelHeight(s);
  const int border = 2 * ui::GetSystemMetrics(ui::SM_CXBORDER);
  if (!IsSmartphone()) h = std::max(h, ui::GetSystemMetrics(ui::SM_CXSMICON) + border);
  if (s.screen) h = std::max(h, ui::GetSystemMetrics(ui::SM_CXICON) + border);
  return h;
}

int RowCount(const PlaylistViewState& s) { return s.list ? UberListGetItemCount(s.list) : 0; }

int SelectedRow(const PlaylistViewState& s, int start) {
  return s.list ? UberListGetNextItem(s.list, start, lv::LVNI_SELECTED) : -1;
}

// Walks from selected row to selected row, starting before row 0. The result is strictly
// ascending: an answer that doesn't lie beyond the last one ends the walk, which would otherwise
// go round for ever.
std::vector<int> SelectedRows(const PlaylistViewState& s) {
  std::vector<int> rows;
  for (int row = SelectedRow(s, -1); row >= 0; row = SelectedRow(s, row)) {
    if (!rows.empty() && row <= rows.back()) break;
    rows.push_back(row);
  }
  return rows;
}

// Selection and focus change together because the key handling starts from the focused row; with
// selection alone, the next arrow key would move from somewhere else.
void SetRowSelected(const PlaylistViewState& s, int row, bool on) {
  if (!s.list) return;
  const UINT mask = lv::LVIS_SELECTED | lv::LVIS_FOCUSED;
  UberListSetItemState(s.list, row, on ? mask : 0, mask);
}

// The range sent is the number of rows beyond one page, at least 1 so that it can serve as a
// divisor: 50 rows with 10 to a page give 40, and 5 rows give 1. ScrollTo uses the same span for
// the way back.
void ReportScroll(PlaylistViewState& s) {
  if (!s.reportScroll || !s.list) return;
  PlayerCore* core = PeekPlayerCore();
  if (!core) return;
  const int rows = RowCount(s), page = UberListGetCountPerPage(s.list);
  core->ScrollPlaylist(false, UberListGetTopIndex(s.list), std::max(1, rows - page));
}

// The range check lets callers pass -1 for "no current row" or an index that has since gone.
void RedrawRow(const PlaylistViewState& s, int row) {
  if (s.list && row >= 0 && row < RowCount(s)) UberListRedrawItems(s.list, row, row);
}

// Setting a timer that is already running restarts it, so a burst of row changes leads to one
// recount, two seconds after the last of them. A negative total means the strip is switched off.
void ScheduleTotals(ui::HWND window, const PlaylistViewState& s) {
  if (s.totalMs >= 0) ui::SetTimer(window, kTotalsTimer, 2000, nullptr);
}

// Frees the drawing objects the state owns, but not the list window. That must be destroyed
// beforehand, as it still uses the font.
void PlaylistViewState::Destroy(PlaylistViewState* state) {
  if (!state) return;
  if (state->font) gdi::DeleteObject(state->font);
  if (state->rowBrush) gdi::DeleteObject(state->rowBrush);
  if (state->icons) gdi::ImageList_Destroy(state->icons);
  delete state;
}

namespace {

// ---- Gradient ------------------------------------------------------------------------------------------

gdi::HBITMAP CreateGradientBitmap(ui::HWND window, int w, int h, COLORREF c1, COLORREF c2, int32_t flags) {
  // The flags choose the form: low two bits equal to 1 run the gradient from top to bottom, other
  // values from left to right; 0x4 mirrors it about the middle and 0x8 swaps the colours.
  // GradientFill is looked up at run time, and without it, or with an empty size, the result is
  // null. The caller owns the bitmap.
  auto fill = reinterpret_cast<gdi::GradientFillProc>(gdi::GetDrawingProc("GradientFill"));
  if (!fill || w <= 0 || h <= 0) return nullptr;
  if (flags & 0x8) std::swap(c1, c2);
  gdi::HDC screen = gdi::GetDC(window);
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, w, h);
  gdi::ReleaseDC(window, screen);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
  const bool vertical = (flags & 3) == 1;
  // A COLORREF keeps red in its lowest byte, while a TRIVERTEX channel has 16 bits, so each byte
  // moves to the upper half: 0xFF becomes 0xFF00.
  auto vertex = [](int x, int y, COLORREF c) {
    gdi::TRIVERTEX v;
    v.x = x;
    v.y = y;
    v.Red = static_cast<uint16_t>((c & 0xFF) << 8);
    v.Green = static_cast<uint16_t>(((c >> 8) & 0xFF) << 8);
    v.Blue = static_cast<uint16_t>(((c >> 16) & 0xFF) << 8);
    return v;
  };
  const uint32_t mode = vertical ? gdi::GRADIENT_FILL_RECT_V : gdi::GRADIENT_FILL_RECT_H;
  gdi::GRADIENT_RECT rect{0, 1};
  // The mirrored form is two fills that meet at the middle. With a height of 42, rows 0 to 21 go
  // from c1 to c2 and rows 21 to 42 back to c1, so the tiled brush has no hard edge between its
  // repeats.
  if (flags & 0x4) {
    const int mid = vertical ? h / 2 : w / 2;
    gdi::TRIVERTEX a[2] = {vertex(0, 0, c1), vertical ? vertex(w, mid, c2) : vertex(mid, h, c2)};
    gdi::TRIVERTEX b[2] = {vertical ? vertex(0, mid, c2) : vertex(mid, 0, c2), vertex(w, h, c1)};
    fill(dc, a, 2, &rect, 1, mode);
    fill(dc, b, 2, &rect, 1, mode);
  } else {
    gdi::TRIVERTEX v[2] = {vertex(0, 0, c1), vertex(w, h, c2)};
    fill(dc, v, 2, &rect, 1, mode);
  }
  // The bitmap has to be selected out of the memory DC before that goes, since the caller makes a
  // brush from it and then deletes it.
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return bitmap;
}

// Depends on the column width, which Layout sets, and on the colours, which ApplyScheme sets, so
// both call it. The old brush goes first: when the gradient is off or can't be made, the state is
// left with no brush and not with an outdated one.
void RebuildRowBrush(ui::HWND window, PlaylistViewState& s) {
  if (s.rowBrush) {
    gdi::DeleteObject(s.rowBrush);
    s.rowBrush = nullptr;
  }
  if (!s.gradientOn || s.columnWidth <= 0) return;
  // 32 pixels at 96 dpi, scaled and rounded to the nearest pixel by adding half the divisor: 110
  // dpi gives (3520 + 48) / 96 = 37, where plain division would give 36.
  const int h = (ScreenDpiY() * 32 + 48) / 96;
  gdi::HBITMAP bitmap =
      CreateGradientBitmap(window, s.columnWidth, h, s.normalBack, s.gradientColour, s.backgroundFlags);
  if (!bitmap) return;
  s.rowBrush = gdi::CreatePatternBrush(bitmap);
  gdi::DeleteObject(bitmap);
}

// One line of text while totals are on, otherwise nothing. It reads `totalMs`, so that has to be
// set before the list is sized.
int StripHeight(const PlaylistViewState& s) { return s.totalMs >= 0 ? FontPixelHeight(s) : 0; }

// The list starts at the window's own origin, so mouse positions in this window also hold for the
// list; OnDragMove depends on that. The clamp keeps the height from going negative when the window
// is lower than the strip.
void FitList(ui::HWND window, PlaylistViewState& s) {
  if (!s.list) return;
  ui::RECT client;
  ui::GetClientRect(window, &client);
  ui::MoveWindow(s.list, 0, 0, client.right, std::max(0, static_cast<int>(client.bottom) - StripHeight(s)), true);
}

// ---- Scheme and layout ---------------------------------------------------------------------------------

void ApplyScheme(ui::HWND window, PlaylistViewState& s, const PlaylistColorScheme* given) {
  // A scheme passed with the message wins over the shared one. Everything needed is copied into
  // the state, so the given scheme doesn't have to outlive the call.
  const PlaylistColorScheme& c = given ? *given : GetPlaylistColorScheme();
  s.normalText = c.normal;
  s.currentText = c.current;
  s.normalBack = c.normalBG;
  s.selectedBack = c.selectedBG;
  s.gradientOn = c.gradientOn;
  s.gradientColour = c.normalGradientBG;
  s.alternateOn = c.alternateRowsOn;
  s.alternateColour = c.normalAltBG;
  s.currentBackOn = c.currentBackgroundOn;
  // Options that are off get the normal colour here, so these fields hold a usable colour whether
  // or not the option is on.
  s.currentBack = c.currentBackgroundOn ? c.currentBG : c.normalBG;
  s.selectedTextOn = c.selectedTextOn;
  s.selectedText = c.selectedTextOn ? c.selectedFG : c.normal;
  s.focusHighlightOn = c.focusHighlightOn;
  s.focusHighlight = c.focusHighlight;
  s.backgroundFlags = c.backgroundFlags;
  s.highlightFlags = c.highlightFlags;
  s.fontGiven = c.fontGiven;
  s.fontFace = c.fontGiven ? std::u16string(c.font) : std::u16string();
  s.fontWeightGiven = c.fontWeightGiven;
  s.fontWeight = c.fontWeight;
  const Settings* settings = PeekSettings();
  // The scheme's own size comes first, then the user's setting, then 14. Zero counts as "not
  // given" in both places.
  s.fontSize = c.fontSize ? c.fontSize : (settings && settings->PlaylistFontSize() ? settings->PlaylistFontSize() : 14);
  // Before the list exists only the fields are filled. Layout needs the font size from this pass
  // to work out the strip and row heights.
  if (!s.list) return;

  // Positive sizes are pixels at 96 dpi and grow with the screen, so 14 at 192 dpi becomes 28;
  // negative sizes are points, so -9 at 96 dpi becomes 12.
  const int pixels = s.fontSize > 0 ? s.fontSize * ScreenDpiY() / 96 : -s.fontSize * ScreenDpiY() / 72;
  gdi::LOGFONT lf;
  // The list's present font supplies the fields that the scheme leaves open, such as the character
  // set. A list without a font of its own answers null, and the stock system font stands in.
  auto base = reinterpret_cast<gdi::HGDIOBJ>(ui::SendMessage(s.list, ui::WM_GETFONT, 0, 0));
  if (!base) base = gdi::GetStockObject(gdi::SYSTEM_FONT);
  gdi::GetObject(base, sizeof lf, &lf);
  lf.lfHeight = pixels;
  // Zero lets the font mapper choose the width that suits the new height; the old width would
  // stretch or squeeze the letters.
  lf.lfWidth = 0;
  lf.lfQuality = 0;
  if (s.fontGiven && !s.fontFace.empty()) {
    // Clearing the whole array first and copying at most LF_FACESIZE - 1 characters leaves the
    // name terminated, even when the scheme's name is too long.
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
    std::copy_n(s.fontFace.begin(), std::min<size_t>(s.fontFace.size(), gdi::LF_FACESIZE - 1), lf.lfFaceName);
  }
  if (s.fontWeightGiven) lf.lfWeight = s.fontWeight;
  gdi::HFONT font = gdi::CreateFontIndirect(&lf);
  ui::SendMessage(s.list, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(font), 1);
  // The old font may go only after the list has received the new one; the other way round the list
  // would draw with a deleted handle.
  if (s.font) gdi::DeleteObject(s.font);
  s.font = font;
  RebuildRowBrush(window, s);
  ui::SendMessage(s.list, lv::LVM_SETBKCOLOR, 0, static_cast<ui::LPARAM>(s.normalBack));
  ui::SendMessage(s.list, lv::LVM_SETTEXTCOLOR, 0, static_cast<ui::LPARAM>(s.normalText));
  UberListSetColors(s.list, s.selectedText, s.selectedBack, nullptr);
  // Row height and strip height both follow from the font size, so the rows are measured and the
  // list is fitted again after each change of scheme.
  UberListSetRowHeight(s.list, RowHeight(s));
  FitList(window, s);
  ui::InvalidateRect(window, nullptr, true);
}

// The first call builds the inner list and later ones resize it. If creation fails, `list` stays
// null and the next resize tries again. The stored width is needed by the row brush at the end,
// which must be as wide as the column.
void Layout(ui::HWND window, PlaylistViewState& s, int width, int height) {
  s.columnWidth = width;
  if (!s.list) {
    const int32_t flags = WindowFlags();
    // Decides whether there is a totals strip, and must come before the list is created because
    // StripHeight reads it for the list's height.
    s.totalMs = (flags & PLWF_TOTALS) ? 0 : -1;
    const uint32_t style = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | lv::LVS_REPORT | lv::LVS_SINGLESEL |
                           lv::LVS_SHOWSELALWAYS | lv::LVS_NOCOLUMNHEADER;
    ui::HWND inner = ui::CreateWindowEx(0, u"SysListView32", u"ListView", style, 0, 0, width,
                                        std::max(0, height - StripHeight(s)), window,
                                        reinterpret_cast<void*>(static_cast<intptr_t>(1)), nullptr, nullptr);
    if (!inner) return;
    // The optional behaviours are added to the base bits: kinetic scrolling off smartphones,
    // double tap for an embedded view whose settings ask for it, and row dragging in edit mode off
    // smartphones.
    uint32_t bits = 43;
    if (!IsSmartphone()) bits |= ULS_KINETIC;
    if (s.embedded && (flags & PLWF_DOUBLE_TAP)) bits |= ULS_DOUBLETAP;
    if (s.editMode && !IsSmartphone()) bits |= ULS_DRAGROWS;
    s.list = CreateUberList(inner, bits);
    if (!s.list) return;
    UberListSetRowHeight(s.list, RowHeight(s));
    if (s.editMode) {
      const int cx = ui::GetSystemMetrics(ui::SM_CXSMICON), cy = ui::GetSystemMetrics(ui::SM_CYSMICON);
      s.icons = gdi::ImageList_Create(cx, cy, gdi::ILC_COLOR16 | gdi::ILC_MASK, 2, 0);
      // The order fixes the image indices: 182 becomes image 0 and 183 image 1. The image list
      // keeps its own copy of each picture, so the loaded icon is destroyed straight away.
      for (uint32_t id : {182u, 183u}) {
        gdi::HICON icon = reinterpret_cast<gdi::HICON>(
            gdi::LoadImage(plat::resources::kProgram, id, gdi::IMAGE_ICON, cx, cy, 0));
        gdi::ImageList_AddIcon(s.icons, icon);
        if (icon) gdi::DestroyIcon(icon);
      }
    }
    lv::LVCOLUMN column;
    column.mask = lv::LVCF_WIDTH | lv::LVCF_TEXT;
    column.cx = width;
    // The field isn't const because the same structure also serves for reading; inserting a column
    // leaves the text alone.
    column.pszText = const_cast<char16_t*>(u"");
    UberListInsertColumn(s.list, 0, &column);
    ui::SendMessage(s.list, lv::LVM_SETEXTENDEDLISTVIEWSTYLE, lv::LVS_EX_FULLROWSELECT, lv::LVS_EX_FULLROWSELECT);
  } else {
    FitList(window, s);
    ui::SendMessage(s.list, lv::LVM_SETCOLUMNWIDTH, 0, width);
  }
  RebuildRowBrush(window, s);
}

// ---- Rows ----------------------------------------------------------------------------------------------

// The list draws the rows that moved; but the titles of all rows start after the widest row number,
// which the count decides, and an empty list shows a hint across it.
void RepaintForCount(const PlaylistViewState& s, bool emptyBeforeOrAfter) {
  if (s.list && (emptyBeforeOrAfter || (WindowFlags() & PLWF_NUMBERS))) ui::InvalidateRect(s.list, nullptr, true);
}

// `position` is the row and `entry` the index in the playlist. A negative position, or one past
// the end, appends: with 5 rows, both -1 and 9 insert at row 5.
void OnEntryInserted(ui::HWND window, PlaylistViewState& s, int position, int entry) {
  if (!s.list || !s.playlist) return;
  const int count = RowCount(s);
  std::u16string name = s.playlist->GetEntryDisplayName(entry);
  // The same limit as the buffer in ReadRow, so a row can be read back and moved without losing
  // text.
  if (name.size() > kRowText) name.resize(kRowText);
  lv::LVITEM item;
  item.mask = lv::LVIF_TEXT | lv::LVIF_PARAM;
  item.iItem = position < 0 || position > count ? count : position;
  item.pszText = name.data();
  item.lParam = s.playlist->GetEntryInfoPending(entry) ? kInfoPending : kInfoKnown;
  UberListInsertItem(s.list, &item);
  // A new row may still lack its title and length, so the info timer is asked for in a second.
  if (PlayerCore* core = PeekPlayerCore()) core->ScheduleDeferred(window, kInfoTimer, 1000);
  // During a batch the report is held back; the message that ends the batch sends one for all the
  // rows.
  if (s.batchFinished) ReportScroll(s);
  // `count` was taken before the insertion, so zero means the list was empty and its hint has to
  // be wiped.
  RepaintForCount(s, count == 0);
}

// A negative or too large `to` means the last row: 2 and -1 over 10 rows refresh rows 2 to 9.
// Besides the text, the info state is written anew, so a row marked as requested turns pending or
// known again.
void RefreshRows(PlaylistViewState& s, int from, int to) {
  if (!s.list || !s.playlist) return;
  const int count = RowCount(s);
  if (to < 0 || to >= count) to = count - 1;
  for (int row = std::max(0, from); row <= to; ++row) {
    std::u16string name = s.playlist->GetEntryDisplayName(row);
    // An entry with no name to show keeps the text its row already has.
    if (name.empty()) continue;
    if (name.size() > kRowText) name.resize(kRowText);
    lv::LVITEM item;
    item.mask = lv::LVIF_TEXT | lv::LVIF_PARAM;
    item.iItem = row;
    item.pszText = name.data();
    item.lParam = s.playlist->GetEntryInfoPending(row) ? kInfoPending : kInfoKnown;
    UberListSetItem(s.list, &item);
  }
  if (from <= to) UberListRedrawItems(s.list, std::max(0, from), to);
}

// Holds a row's text in a string of its own, so it stays valid while the list's rows are being
// overwritten.
struct RowCopy {
  std::u16string text;
  ui::LPARAM value = 0;
};

// The zeroed buffer has room for kRowText characters and the terminator, so the text ends properly
// even if the list writes nothing.
RowCopy ReadRow(const PlaylistViewState& s, int row) {
  char16_t buffer[kRowText + 1] = {};
  lv::LVITEM item;
  item.mask = lv::LVIF_TEXT | lv::LVIF_PARAM;
  item.iItem = row;
  item.pszText = buffer;
  item.cchTextMax = kRowText + 1;
  UberListGetItem(s.list, &item);
  return {buffer, item.lParam};
}

// Takes the copy by value because the item structure wants a writable text pointer.
void WriteRow(const PlaylistViewState& s, int row, RowCopy copy) {
  lv::LVITEM item;
  item.mask = lv::LVIF_TEXT | lv::LVIF_PARAM;
  item.iItem = row;
  item.pszText = copy.text.data();
  item.lParam = copy.value;
  UberListSetItem(s.list, &item);
}

// Both rows are read before either is written, or the first write would destroy what the second
// needs. Text and info state travel together; selection stays where it is.
void SwapRows(const PlaylistViewState& s, int a, int b) {
  RowCopy first = ReadRow(s, a), second = ReadRow(s, b);
  WriteRow(s, a, std::move(second));
  WriteRow(s, b, std::move(first));
}

// Stepwise moves the entry along and shifts those between: A B C D from 0 to 2 gives B C A D.
// Otherwise the two rows trade places, giving C B A D. While a drop runs its own Move, the MOVING
// flag keeps this from touching the rows.
void OnEntryMoved(PlaylistViewState& s, bool stepwise, int from, int to) {
  if ((s.viewFlags & PLAYLIST_VIEW_MOVING) || !s.list) return;
  const int count = RowCount(s);
  if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
  if (stepwise) {
    const int step = from < to ? 1 : -1;
    for (int i = from; i != to; i += step) SwapRows(s, i, i + step);
  } else {
    SwapRows(s, from, to);
  }
  UberListRedrawItems(s.list, std::min(from, to), std::max(from, to));
}

// The new index is stored before the old row is redrawn, so that row is no longer drawn as the
// current one. -1 stands for no current row.
void OnCurrentChanged(PlaylistViewState& s, int index) {
  const int old = s.current;
  s.current = index;
  RedrawRow(s, old);
  if (s.list && index >= 0 && index < RowCount(s)) {
    if (s.embedded && !(s.viewFlags & PLAYLIST_VIEW_ACTIVATING)) {
      // Brings the row near the middle by making a row half a page above it visible and then one
      // half a page below: with 10 rows to a page and index 30, rows 25 and 35. A row the user has
      // just activated is left in place, so the list doesn't jump under the finger.
      const int h = UberListGetCountPerPage(s.list) / 2;
      UberListEnsureVisible(s.list, std::max(0, index - h), false);
      UberListEnsureVisible(s.list, std::min(index + h, RowCount(s) - 1), false);
    } else {
      UberListEnsureVisible(s.list, index, false);
    }
  }
  RedrawRow(s, index);
  ReportScroll(s);
}

void ScrollTo(PlaylistViewState& s, ui::WPARAM position, ui::LPARAM range) {
  // A range of 0 means nothing to scroll over; the product needs 64 bits for long lists.
  if (!s.list || range == 0) return;
  // The counterpart of ReportScroll: maps a position within a range to a top row. Position 50 of
  // 100 over 50 rows with 10 to a page gives 40 * 50 / 100 = 20.
  const int rows = RowCount(s), page = UberListGetCountPerPage(s.list);
  const uint64_t span = static_cast<uint64_t>(std::max(1, rows - page));
  const uint64_t target64 =
      span * static_cast<uint32_t>(position) / static_cast<uint32_t>(static_cast<uint64_t>(range));
  // A position beyond the range would point past the end, so the target stops at the last row.
  const int target = static_cast<int>(std::min<uint64_t>(target64, static_cast<uint64_t>(std::max(0, rows - 1))));
  const int top = UberListGetTopIndex(s.list);
  // LVM_SCROLL takes a distance in pixels and not a target, so the row difference is multiplied by
  // the row height: from row 5 to row 20 at 20 pixels is 300.
  ui::SendMessage(s.list, lv::LVM_SCROLL, 0, static_cast<ui::LPARAM>(target - top) * UberListGetRowHeight(s.list));
}

void SelectRow(PlaylistViewState& s, int row, bool select) {
  if (!s.list || row < 0 || row >= RowCount(s)) return;
  SetRowSelected(s, row, select);
  if (select) UberListEnsureVisible(s.list, row, false);
}

// ---- Keys and navigation -------------------------------------------------------------------------------

void SendKey(ui::HWND list, ui::UINT vk) {
  ui::SendMessage(list, ui::WM_KEYDOWN, vk, 1);
  // The top two bits mark the key as previously down and now being released, and the low part is a
  // repeat count of 1, as in a real WM_KEYUP.
  ui::SendMessage(list, ui::WM_KEYUP, vk, static_cast<ui::LPARAM>(0xC0000001u));
}

void Navigate(ui::HWND window, PlaylistViewState& s, ui::LPARAM command) {
  if (!s.list) return;
  // Tells OnKeyDown to leave the arrow keys sent below to the list; without the flag they would go
  // to the player core as hotkeys. The keys are sent and not posted, so the flag covers them until
  // it is cleared at the end.
  s.viewFlags |= PLAYLIST_VIEW_NAVIGATING;
  // Read before the current row is selected as a starting point. Activating with nothing selected
  // therefore just shows the current row as selected, and the next activation acts on it.
  const int selected = SelectedRow(s, -1);
  if (selected < 0 && s.current >= 0 && s.current < RowCount(s)) SetRowSelected(s, s.current, true);
  switch (command) {
    case PL_NAV_UP: SendKey(s.list, ui::VK_UP); break;
    case PL_NAV_DOWN: SendKey(s.list, ui::VK_DOWN); break;
    case PL_NAV_LEFT: SendKey(s.list, ui::VK_LEFT); break;
    case PL_NAV_RIGHT: SendKey(s.list, ui::VK_RIGHT); break;
    case PL_NAV_ACTIVATE:
      if (selected >= 0) {
        // Builds the notification the list itself would send, so this path shares OnRowActivated
        // with a tap. The sender must be the list, because OnNotify ignores others.
        lv::NMITEMACTIVATE record;
        record.hdr.hwndFrom = s.list;
        record.hdr.idFrom = 1;
        record.hdr.code = lv::LVN_ITEMACTIVATE;
        record.iItem = selected;
        record.lParam = ReadRow(s, selected).value;
        ui::SendMessage(window, ui::WM_NOTIFY, 1, reinterpret_cast<ui::LPARAM>(&record));
      }
      break;
    default: break;
  }
  s.viewFlags &= ~PLAYLIST_VIEW_NAVIGATING;
}

// Asks the header, a sibling found through the parent, for its bar. `bar` stays null when there is
// no parent, no header or no answer.
ui::HWND HeaderBar(ui::HWND window) {
  ui::HWND bar = nullptr;
  if (ui::HWND parent = ui::GetParent(window)) {
    ui::HWND header = plat::dialogs::GetDlgItem(parent, kPlaylistHeaderId);
    if (header) ui::SendMessage(header, WMU_PL_GET_HEADER_BAR, 0, reinterpret_cast<ui::LPARAM>(&bar));
  }
  return bar;
}

// True when the key was consumed.
bool OnKeyDown(ui::HWND window, PlaylistViewState& s, ui::UINT vk) {
  // F8 and F9 stand in for the star and hash keys and take the same path through WM_CHAR to the
  // header bar.
  if (vk == ui::VK_F8 || vk == ui::VK_F9) {
    ui::SendMessage(window, ui::WM_CHAR, vk == ui::VK_F8 ? u'*' : u'#', 0);
    return true;
  }
  // In reorder mode the arrows carry the focused entry along, and selection follows it so that the
  // next press moves the same entry. At either end nothing moves, but the key is still consumed,
  // or the list would move the focus off the entry.
  if ((s.viewFlags & PLAYLIST_VIEW_REORDER) && (vk == ui::VK_UP || vk == ui::VK_DOWN)) {
    const int focus = UberListGetFocus(s.list);
    const int to = vk == ui::VK_UP ? focus - 1 : focus + 1;
    if (focus >= 0 && to >= 0 && to < RowCount(s) && s.playlist) {
      s.playlist->Move(focus, to, 1);
      SetRowSelected(s, to, true);
      UberListEnsureVisible(s.list, to, false);
    }
    return true;
  }
  // Unless the view handles its own keys, they count as player hotkeys. The key code goes into the
  // upper half of the parameter, where WM_HOTKEY has it.
  if (!(s.viewFlags & (PLAYLIST_VIEW_NAVIGATING | PLAYLIST_VIEW_OWN_KEYS))) {
    if (PlayerCore* core = PeekPlayerCore()) core->HandleKey(window, ui::WM_HOTKEY, vk, static_cast<ui::LPARAM>(vk) << 16);
    return true;
  }
  // When the focused row has been scrolled away but the current one is in sight, the move starts
  // from the current row, so the list doesn't leap back. Returning false then lets the list carry
  // out the key.
  if (vk == ui::VK_UP || vk == ui::VK_DOWN) {
    const int focus = UberListGetFocus(s.list);
    if (focus >= 0 && !UberListIsItemVisible(s.list, focus, false) && s.current >= 0 &&
        UberListIsItemVisible(s.list, s.current, false)) {
      SetRowSelected(s, s.current, true);
    }
  }
  return false;
}

// ---- Activation and dragging ---------------------------------------------------------------------------

void OnRowActivated(ui::HWND window, PlaylistViewState& s, int row, ui::POINT point) {
  // Outside edit mode an activation switches playback to the row, and the entry already current is
  // left playing. The ACTIVATING flag surrounds SetCurrent so that OnCurrentChanged doesn't centre
  // the row.
  if (!s.playlist || row < 0) return;
  if (!s.editMode) {
    if (row == s.playlist->GetCurrentIndex()) return;
    s.viewFlags |= PLAYLIST_VIEW_ACTIVATING;
    s.playlist->SetCurrent(row);
    if (PlayerCore* core = PeekPlayerCore()) {
      core->Stop(1);
      core->Play(0);
    }
    s.viewFlags &= ~PLAYLIST_VIEW_ACTIVATING;
    return;
  }
  // In edit mode the remove menu belongs to the left edge, one large icon wide; taps further right
  // do nothing. A smartphone takes the whole row.
  if (!IsSmartphone() && point.x >= ui::GetSystemMetrics(ui::SM_CXICON)) return;
  ShowRemoveMenu(window, s, row);
}

void OnDragMove(ui::HWND window, PlaylistViewState& s, ui::POINT point) {
  // `drag` holds the dragged row and, after the pointer has left the list, also its last x and y.
  // Empty means no drag is going on, which makes ordinary mouse moves harmless.
  if (s.drag.empty() || !s.list) return;
  ui::RECT client;
  ui::GetClientRect(s.list, &client);
  const int rowHeight = UberListGetRowHeight(s.list);
  if (point.y < client.top || point.y >= client.bottom || point.x < client.left || point.x >= client.right) {
    if (point.y < client.top) UberListScroll(s.list, 0, -rowHeight, 1);
    if (point.y >= client.bottom) UberListScroll(s.list, 0, rowHeight, 1);
    // Drops an older point before adding the new one, so the x and y stay at indices 1 and 2. The
    // drag timer replays them as a mouse move while the pointer stands still; a completed row move
    // below discards them.
    s.drag.resize(1);
    s.drag.push_back(point.x);
    s.drag.push_back(point.y);
    // Pulled back to the nearest edge so that the hit test finds the outermost visible row.
    point.x = std::clamp<int>(point.x, client.left, client.right - 1);
    point.y = std::clamp<int>(point.y, client.top, client.bottom - 1);
    ui::SetTimer(window, kDragTimer, 1000, nullptr);
    s.marqueeCount = 0;
    ui::KillTimer(window, kMarqueeTimer);
  }
  lv::LVHITTESTINFO hit;
  hit.pt = point;
  const int row = UberListHitTest(s.list, &hit, false);
  const int dragged = s.drag.front();
  if (row >= 0 && row != dragged && s.playlist) {
    s.playlist->Move(dragged, row, 1);
    UberListRedrawItems(s.list, std::min(row, dragged), std::max(row, dragged));
    // The entry now sits at `row`, so the next move must start from there.
    s.drag.assign(1, row);
  }
  ReportScroll(s);
}

// ---- Timers --------------------------------------------------------------------------------------------

bool DraggedOutside(const PlaylistViewState& s) { return s.drag.size() > 1; }

// One row's entry info, visible rows first; false when no row was waiting.
bool ReadOneInfo(ui::HWND window, PlaylistViewState& s) {
  const int count = RowCount(s);
  const int top = UberListGetTopIndex(s.list);
  // Looks two rows past the full page, for a partly shown row and the one after it: top 20 with 10
  // to a page goes up to row 31, or to the last row if that comes first.
  const int last = std::min(count - 1, top + UberListGetCountPerPage(s.list) + 1);
  auto tryRow = [&](int row) {
    if (ReadRow(s, row).value != kInfoPending) return false;
    const uint32_t start = plat::time::GetTickCount();
    s.playlist->RequestEntryInfo(row, 0);
    lv::LVITEM item;
    item.mask = lv::LVIF_PARAM;
    item.iItem = row;
    // An entry still pending after the request is marked as requested, so the next tick goes on to
    // another row instead of asking for this one again.
    item.lParam = s.playlist->GetEntryInfoPending(row) ? kInfoRequested : kInfoKnown;
    UberListSetItem(s.list, &item);
    const uint32_t took = plat::time::GetTickCount() - start;
    PlayerCore* core = PeekPlayerCore();
    const bool playing = core && core->IsPlaying();
    // A read that took more than 49 ms while playing puts the next one off for a second, to leave
    // time for playback; otherwise it follows after 100 ms.
    if (core) core->ScheduleDeferred(window, kInfoTimer, took > kInfoBusyMs && playing ? 1000 : 100);
    return true;
  };
  for (int row = std::max(0, top); row <= last; ++row)
    if (tryRow(row)) return true;
  // Rows out of sight are read ahead just in lists of up to 100 rows; longer ones get their info
  // as rows scroll into view.
  if (count <= 100)
    for (int row = 0; row < count; ++row)
      if (tryRow(row)) return true;
  return false;
}

void OnInfoTimer(ui::HWND window, PlaylistViewState& s) {
  PlayerCore* core = PeekPlayerCore();
  if (!s.list || !s.playlist) return;
  // Reading an entry can take time, so it waits while the list scrolls or a drag has left it.
  if ((s.viewFlags & PLAYLIST_VIEW_SCROLLING) || DraggedOutside(s)) return;
  const Settings* settings = PeekSettings();
  if (!settings || !settings->readTitles) {
    if (core) core->CancelDeferred(window, kInfoTimer);
    return;
  }
  if (ReadOneInfo(window, s)) return;
  bool retried = false;
  // Reached when no row within reach is pending. Requested rows whose answer hasn't come are made
  // pending again and tried in two seconds; when there are none, the timer has no more work and is
  // cancelled.
  for (int row = 0; row < RowCount(s); ++row) {
    RowCopy copy = ReadRow(s, row);
    if (copy.value != kInfoRequested) continue;
    lv::LVITEM item;
    item.mask = lv::LVIF_PARAM;
    item.iItem = row;
    item.lParam = kInfoPending;
    UberListSetItem(s.list, &item);
    retried = true;
  }
  if (!core) return;
  if (retried) {
    core->ScheduleDeferred(window, kInfoTimer, 2000);
  } else {
    core->CancelDeferred(window, kInfoTimer);
  }
}

void OnTotalsTimer(ui::HWND window, PlaylistViewState& s) {
  // Returns before the timer is stopped, so it fires again and the recount happens once scrolling
  // has ended.
  if (s.viewFlags & PLAYLIST_VIEW_SCROLLING) return;
  ui::KillTimer(window, kTotalsTimer);
  if (s.totalMs < 0 || !s.playlist) return;
  const int count = s.playlist->GetCount();
  // From 1000 entries on the sum is skipped and the earlier values stay, though the strip is still
  // repainted. Pending entries are counted apart, and lengths of zero or less add nothing.
  if (count < 1000) {
    int64_t total = 0;
    int pending = 0;
    for (int i = 0; i < count; ++i) {
      if (s.playlist->GetEntryInfoPending(i)) {
        ++pending;
        continue;
      }
      const int32_t length = s.playlist->GetEntryLength(i);
      if (length > 0) total += length;
    }
    // The sum runs in 64 bits and is capped at about 596 hours. A wrapped, negative value would
    // also read as "totals off".
    s.totalMs = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    s.pendingCount = pending;
  }
  InvalidateTotals(window, s);
}

void OnTimer(ui::HWND window, PlaylistViewState& s, uintptr_t id) {
  // Ids from this base upwards carry a key code: the base plus 0x28 reports the release of key
  // 0x28. The check comes first, and the timer is stopped because each release is reported once.
  if (id >= kKeyReleaseTimerBase) {
    ui::KillTimer(window, id);
    if (PlayerCore* core = PeekPlayerCore())
      core->HandleKey(window, ui::WM_KEYUP, static_cast<ui::WPARAM>(id - kKeyReleaseTimerBase), 0);
    return;
  }
  switch (id) {
    case kInfoTimer: OnInfoTimer(window, s); break;
    case kDragTimer:
      if (s.drag.size() >= 3) {
        // The casts keep the low 16 bits, from which WM_MOUSEMOVE restores the sign: -3 travels as
        // 0xFFFD. Positions above or left of the list therefore survive the replay.
        ui::SendMessage(window, ui::WM_MOUSEMOVE, 0,
                        ui::MAKELPARAM(static_cast<uint16_t>(s.drag[1]), static_cast<uint16_t>(s.drag[2])));
      }
      break;
    case kMarqueeTimer: OnMarqueeTimer(window, s); break;
    case kTotalsTimer: OnTotalsTimer(window, s); break;
    default: break;
  }
}

// ---- Notifications of the inner list -------------------------------------------------------------------

ui::LRESULT OnNotify(ui::HWND window, PlaylistViewState& s, ui::NMHDR* header) {
  if (!header || header->hwndFrom != s.list) return 0;
  switch (header->code) {
    case lv::NM_CUSTOMDRAW: return OnCustomDraw(window, s, reinterpret_cast<lv::NMLVCUSTOMDRAW*>(header));
    case lv::LVN_ITEMACTIVATE: {
      auto* record = reinterpret_cast<lv::NMITEMACTIVATE*>(header);
      OnRowActivated(window, s, record->iItem, record->ptAction);
      return 0;
    }
    case lv::LVN_KEYDOWN:
      return OnKeyDown(window, s, reinterpret_cast<lv::NMLVKEYDOWN*>(header)->wVKey) ? 1 : 0;
    case lv::LVN_ITEMCHANGED:
    case lv::LVN_INSERTITEM:
    case lv::LVN_DELETEITEM:
    case lv::LVN_DELETEALLITEMS: ScheduleTotals(window, s); return 0;
    case lv::LVN_BEGINDRAG:
      // Starts with the row alone. Capture sends the following moves to this window even when the
      // pointer leaves it, until the button is released.
      s.drag.assign(1, reinterpret_cast<lv::NMLISTVIEW*>(header)->iItem);
      ui::SetCapture(window);
      return 0;
    case ULN_HOLD: {
      auto* record = reinterpret_cast<NMULPOINT*>(header);
      ui::POINT point = record->pt;
      // The hit test needs list coordinates, while the menu gets the untouched screen position.
      // Posting the message lets the notification return before the menu opens.
      ui::ScreenToClient(s.list, &point);
      lv::LVHITTESTINFO hit;
      hit.pt = point;
      const int row = UberListHitTest(s.list, &hit, false);
      ui::PostMessage(window, WMU_PL_CONTEXT_MENU, static_cast<ui::WPARAM>(static_cast<intptr_t>(row)),
                      ui::MAKELPARAM(static_cast<uint16_t>(record->pt.x), static_cast<uint16_t>(record->pt.y)));
      return 0;
    }
    case ULN_SCROLLED:
      // The flag follows the list's own answer; while it is set, the info and totals timers hold
      // off.
      if (UberListIsScrolling(s.list)) {
        s.viewFlags |= PLAYLIST_VIEW_SCROLLING;
      } else {
        s.viewFlags &= ~PLAYLIST_VIEW_SCROLLING;
      }
      ReportScroll(s);
      return 0;
    case ULN_BEGINDRAG: {
      auto* record = reinterpret_cast<lv::NMLISTVIEW*>(header);
      ui::RECT client;
      ui::GetClientRect(s.list, &client);
      // A row can be dragged just by its right edge, one large icon wide: with a 240 pixel list
      // and 32 pixel icons, from x = 208. Returning 0 refuses the drag.
      if (record->ptAction.x < client.right - ui::GetSystemMetrics(ui::SM_CXICON)) return 0;
      s.dragStartRow = record->iItem;
      return 1;
    }
    case ULN_DROP: {
      auto* record = reinterpret_cast<lv::NMLISTVIEW*>(header);
      const int from = s.dragStartRow;
      // Forgotten at once, so a later drop without a matching start moves nothing.
      s.dragStartRow = -1;
      if (from >= 0 && record->iItem >= 0 && record->iItem != from && s.playlist) {
        s.viewFlags |= PLAYLIST_VIEW_MOVING;
        s.playlist->Move(from, record->iItem, 1);
        s.viewFlags &= ~PLAYLIST_VIEW_MOVING;
      }
      return 0;
    }
    default: return 0;
  }
}

// The order matters: the first scheme pass supplies the font size, the resize creates the list
// from it, the second pass gives the new list its font and colours, and the last message fills the
// rows.
void Init(ui::HWND window) {
  ui::RECT client;
  ui::GetClientRect(window, &client);
  const ui::LPARAM size = ui::MAKELPARAM(static_cast<uint16_t>(client.right), static_cast<uint16_t>(client.bottom));
  ui::SendMessage(window, WMU_PL_SCHEME_CHANGED, 0, 0);
  ui::SendMessage(window, WMU_PL_RESIZE, 0, size);
  ui::SendMessage(window, WMU_PL_SCHEME_CHANGED, 0, 0);
  ui::SendMessage(window, WMU_PL_ENTRIES_CHANGED, 0, -1);
}

}  // namespace

// Handles messages for the window while its state is attached. Code elsewhere talks to the view
// through these messages, so their parameters form its interface: rows in wParam, mostly, and -1
// for none.
ui::LRESULT PlaylistListWndProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  PlaylistViewState* state = ViewOf(window);
  if (!state) return ui::DefWindowProc(window, message, wParam, lParam);
  PlaylistViewState& s = *state;
  switch (message) {
    case ui::WM_USER: Init(window); return 0;
    case WMU_PL_CLEARED:
      if (s.list) UberListDeleteAllItems(s.list);
      ui::SendMessage(window, WMU_PL_CURRENT_CHANGED, static_cast<ui::WPARAM>(-1), 0);
      return 0;
    case WMU_PL_RELOAD:
      if (s.playlist) {
        s.playlist->FillListWindow(window);
        ui::SendMessage(window, WMU_PL_CURRENT_CHANGED,
                        static_cast<ui::WPARAM>(static_cast<intptr_t>(s.playlist->GetCurrentIndex())), 0);
      }
      return 0;
    case WMU_PL_ENTRIES_CHANGED:
      // The pair 0 and -1 asks for a full rebuild, for which the old rows must go first or the
      // fill would add to them. Other pairs name a range to refresh in place.
      if (wParam == 0 && lParam == -1) {
        if (s.list) UberListDeleteAllItems(s.list);
        ui::SendMessage(window, WMU_PL_RELOAD, 0, 0);
      } else {
        RefreshRows(s, static_cast<int>(wParam), static_cast<int>(lParam));
      }
      return 0;
    case WMU_PL_ENTRY_CHANGED: RefreshRows(s, static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    case WMU_PL_ENTRY_REMOVED:
      if (s.list) UberListDeleteItem(s.list, static_cast<int>(wParam));
      // Counted after the removal, so zero means the hint for an empty list has to appear.
      RepaintForCount(s, RowCount(s) == 0);
      if (s.batchFinished) ReportScroll(s);
      return 0;
    case WMU_PL_ENTRY_INSERTED:
      OnEntryInserted(window, s, static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
      return 0;
    case WMU_PL_CURRENT_CHANGED: OnCurrentChanged(s, static_cast<int>(static_cast<intptr_t>(wParam))); return 0;
    case WMU_PL_ENTRY_MOVED: OnEntryMoved(s, wParam != 0, MoveFrom(lParam), MoveTo(lParam)); return 0;
    case WMU_PL_SCHEME_CHANGED:
      ApplyScheme(window, s, reinterpret_cast<const PlaylistColorScheme*>(lParam));
      return 0;
    case WMU_PL_BATCH:
      // Zero opens a batch and stops the list from drawing; a nonzero value closes it. The list is
      // then repainted as a whole, since switching drawing back on doesn't show what changed in
      // between.
      s.batchFinished = static_cast<int32_t>(wParam);
      if (s.list) ui::SendMessage(s.list, ui::WM_SETREDRAW, wParam, 0);
      if (wParam) {
        ReportScroll(s);
        if (s.list) ui::InvalidateRect(s.list, nullptr, true);
      }
      return 0;
    // The coordinates are read as signed 16-bit values, because screen positions can be negative
    // with several monitors.
    case WMU_PL_CONTEXT_MENU:
      PlaylistViewShowContextMenu(
          window, static_cast<int>(static_cast<intptr_t>(wParam)),
          {static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)});
      return 0;
    case WMU_PL_RESIZE:
    case ui::WM_SIZE: Layout(window, s, lParam & 0xFFFF, (lParam >> 16) & 0xFFFF); return 0;
    case WMU_PL_EDIT_ENTRY:
      PlaylistViewRunCommand(window, static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case WMU_PL_GET_COUNT_PER_PAGE:
      if (lParam) *reinterpret_cast<int32_t*>(lParam) = s.list ? UberListGetCountPerPage(s.list) : 0;
      return 0;
    case WMU_PL_GET_TOP_INDEX:
      if (lParam) *reinterpret_cast<int32_t*>(lParam) = s.list ? UberListGetTopIndex(s.list) : 0;
      return 0;
    case WMU_PL_SCROLL_TO: ScrollTo(s, wParam, lParam); return 0;
    case WMU_PL_REFRESH: ReportScroll(s); return 0;
    case WMU_PL_NAVIGATE: Navigate(window, s, lParam); return 0;
    case WMU_PL_SELECT_ROW: SelectRow(s, static_cast<int>(static_cast<intptr_t>(wParam)), lParam != 0); return 0;
    case WMU_PL_TITLE_CHANGED: ScheduleTotals(window, s); return 0;
    case WMU_PL_GET_VIEW_FLAGS: return static_cast<ui::LRESULT>(s.viewFlags);
    // Replaces all the flags at once, so a caller that wants to change one must fetch the present
    // value first.
    case WMU_PL_SET_VIEW_FLAGS: s.viewFlags = static_cast<uint32_t>(wParam); return 0;
    case ui::WM_NOTIFY: return OnNotify(window, s, reinterpret_cast<ui::NMHDR*>(lParam));
    case ui::WM_MOUSEMOVE:
      OnDragMove(window, s, {ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)});
      return 0;
    case ui::WM_LBUTTONUP:
      s.drag.clear();
      if (ui::GetCapture() == window) ui::ReleaseCapture();
      ui::KillTimer(window, kDragTimer);
      return 0;
    case ui::WM_TIMER: OnTimer(window, s, wParam); return 0;
    case ui::WM_PAINT: PaintTotals(window, s); return 0;
    // Returning 1 tells the system that the background is done.
    case ui::WM_ERASEBKGND: EraseBackground(window, s, reinterpret_cast<gdi::HDC>(wParam)); return 1;
    case ui::WM_SETFOCUS:
      // Passes the focus on so that keys reach the list and come back as LVN_KEYDOWN.
      if (s.list) ui::SetFocus(s.list);
      return 0;
    case ui::WM_CHAR:
      // Star activates the header's first item and hash its second. Both count as handled even
      // when there is no header bar.
      if (wParam == u'*' || wParam == u'#') {
        ui::HWND bar = HeaderBar(window);
        if (auto* selectBar = bar ? SelectBarOf(bar) : nullptr) selectBar->ActivateItem(wParam == u'*' ? 0 : 1);
        return 0;
      }
      break;
    case ui::WM_DESTROY:
      // The list goes while the state is still alive, because it may send notifications on its way
      // out. Then the pointer is cleared, so that later messages find no state, and the memory is
      // freed last; `s` is dead after that.
      if (s.list) ui::DestroyWindow(s.list);
      s.list = nullptr;
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
      PlaylistViewState::Destroy(&s);
      return 0;
    default: break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// Null when there is no player core or it has no skin window to put the list in.
ui::HWND CreatePlaylistListWindow(const ui::RECT& rect, Playlist& playlist, int32_t flag) {
  PlayerCore* core = PeekPlayerCore();
  ui::HWND skin = core ? core->GetSkinWindow() : nullptr;
  return skin ? CreatePlaylistListWindowIn(skin, rect, playlist, flag) : nullptr;
}

// The view keeps a pointer to the playlist, so that must outlive the window. A `flag` of 0 turns
// on the scroll reports to the player core.
ui::HWND CreatePlaylistListWindowIn(ui::HWND skin, const ui::RECT& rect, Playlist& playlist, int32_t flag) {
  ui::HWND window =
      ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD | ui::WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, skin, reinterpret_cast<void*>(static_cast<intptr_t>(kPlaylistListId)),
                         nullptr, nullptr);
  if (!window) return nullptr;
  auto* s = new PlaylistViewState;
  s->playlist = &playlist;
  s->embedded = 1;
  s->reportScroll = flag == 0 ? 1 : 0;
  s->contextMenu = 1;
  const Settings* settings = PeekSettings();
  s->fontSize = settings ? settings->PlaylistFontSize() : 0;
  // State first, then the procedure, then WM_USER: the procedure does nothing of its own without
  // the state, and the setup message must arrive at it. From here on the window owns the state.
  ui::SetWindowLongPtr(window, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(s));
  ui::SetWindowLongPtr(window, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&PlaylistListWndProc));
  ui::SendMessage(window, ui::WM_USER, 0, 0);
  return window;
}

}  // namespace orv
