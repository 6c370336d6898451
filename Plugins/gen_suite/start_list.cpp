/*
 * Orders the start list by positions kept in the plug-in's settings and shows one of at most two
 * pages of it. LayoutStartList reads the rows the dialog has just added, sorts them by stored
 * position, records the order in the shared Layout and deletes the rows of the other page.
 * StartRowToViewIndex later uses that record to turn a shown row back into the dialog's own index,
 * so its answers hold until the list is filled again. The page functions change a number alone;
 * the list follows at the next layout.
 */
#include "gen_suite/start_list.h"

#include <algorithm>
#include <array>
#include <map>

#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/controls/list_view.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"

namespace gen_suite {

namespace lv = plat::controls;
namespace reg = plat::registry;
namespace ui = plat::ui;

namespace {

constexpr char16_t kPositionPrefix[] = u"BrowserItemIndex";
constexpr char16_t kDividerValue[] = u"BrowserItemIndexDivider";
// Row texts the layout reads, and the value names it enumerates.
constexpr int kRowTextChars = 100;
constexpr int kValueNameChars = 200;

// Rebuilt by every layout, on the user-interface thread only; the page survives layouts.
struct Layout {
  // Position to text; a multimap, so rows with equal positions all stay, in the order they were
  // read.
  std::multimap<std::int32_t, std::u16string> positions;
  // Text to the row the dialog gave it, taken before any rows are exchanged.
  std::map<std::u16string, std::int32_t> rowByName;
  // Place in the order over both pages, counted from 0, to text.
  std::map<std::int32_t, std::u16string> nameByOrder;
  std::array<std::int32_t, 2> pageSizes{0, 0};
  std::int32_t pageCount = 2;
  std::int32_t currentPage = 0;
  std::u16string savedRow;
};

Layout& L() {
  static Layout layout;
  return layout;
}

bool IsMoreText(const std::u16string& text) { return plat::text::EqualsNoCase(text, LoadText(kMoreText)); }

int RowCount(HWND list) { return static_cast<int>(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0)); }

// False, with `out` untouched, for a row outside the list or an empty text. Longer texts are cut
// to 100 characters.
bool RowText(HWND list, int row, std::u16string* out) {
  std::array<char16_t, kRowTextChars + 1> buffer{};
  lv::LVITEM item;
  item.iSubItem = 0;
  item.pszText = buffer.data();
  item.cchTextMax = kRowTextChars + 1;
  if (row < 0 || row >= RowCount(list) ||
      ui::SendMessage(list, lv::LVM_GETITEMTEXTW, row, reinterpret_cast<ui::LPARAM>(&item)) == 0)
    return false;
  out->assign(buffer.data());
  return true;
}

int FindRow(HWND list, int start, const std::u16string& text) {
  lv::LVFINDINFO find;
  find.flags = lv::LVFI_STRING;
  find.psz = text.c_str();
  return static_cast<int>(ui::SendMessage(list, lv::LVM_FINDITEMW, start, reinterpret_cast<ui::LPARAM>(&find)));
}

}  // namespace

std::int32_t GetItemPosition(const std::u16string& text) {
  if (IsMoreText(text)) return static_cast<std::int32_t>(GetPluginDword(kDividerValue, 0xFFFFFFFFu));
  // A row "Albums" is kept under "BrowserItemIndex.Albums". The default 0xFFFFFFFF turns into -1,
  // so a missing value and a reset one read alike.
  return static_cast<std::int32_t>(GetPluginDword((kPositionPrefix + (u"." + text)).c_str(), 0xFFFFFFFFu));
}

void SetItemPosition(const std::u16string& text, std::int32_t position) {
  const auto value = static_cast<std::uint32_t>(position);
  if (IsMoreText(text))
    SetPluginDword(kDividerValue, value);
  else
    SetPluginDword((kPositionPrefix + (u"." + text)).c_str(), value);
}

// Values are overwritten and not deleted, so the enumeration index stays valid during the walk.
// The divider's name starts with the same prefix and is reset too, which leaves a single page at
// the next layout.
void ResetItemPositions() {
  const HKEY key = OpenPluginKey();
  if (key == HKEY{}) return;
  const std::u16string_view prefix = kPositionPrefix;
  for (DWORD index = 0;; ++index) {
    std::array<char16_t, kValueNameChars + 1> name{};
    DWORD chars = kValueNameChars;
    if (reg::RegEnumValue(key, index, name.data(), &chars, nullptr, nullptr, nullptr) != reg::ERROR_SUCCESS) break;
    const std::u16string_view found(name.data(), chars);
    if (found.substr(0, prefix.size()) != prefix) continue;
    const std::uint32_t none = 0xFFFFFFFFu;
    reg::RegSetValueEx(key, std::u16string(found).c_str(), reg::REG_DWORD, &none, sizeof none);
  }
  reg::RegCloseKey(key);
}

void LayoutStartList(HWND list) {
  Layout& l = L();
  l.positions.clear();
  l.rowByName.clear();
  l.nameByOrder.clear();
  // Added before the rows are counted, so "Settings" is sorted and paged like the dialog's own
  // rows.
  AddListRow(list, LoadText(kSettingsText), kSettingsImage);
  const int rows = RowCount(list);
  const std::int32_t divider = GetItemPosition(LoadText(kMoreText));
  for (int r = 0; r < rows; ++r) {
    std::u16string text;
    if (!RowText(list, r, &text)) continue;
    const std::int32_t stored = GetItemPosition(text);
    // A row without a stored position uses its present index. With rows A, B, C and only C stored,
    // at 0, the keys are A 0, B 1, C 0 and the order becomes A, C, B.
    l.positions.emplace(stored == -1 ? r : stored, text);
  }
  std::int32_t order = 0;
  for (const auto& [position, text] : l.positions) {
    const int row = FindRow(list, -1, text);
    if (row < 0) continue;
    l.rowByName.emplace(text, row);
    l.nameByOrder[order++] = text;
  }
  // Rows before `placed` are in order already; searching from there keeps rows of one text apart.
  int placed = 0;
  for (const auto& [position, text] : l.positions) {
    const int row = FindRow(list, placed, text);
    if (row < 0) continue;
    SwapListRows(list, row, placed++);
  }
  // The divider is the number of rows on the first page: 3 of 8 rows gives pages of 3 and 5.
  // Without one, or with one past the last row, all rows share one page.
  if (divider == -1 || divider >= rows) {
    l.pageSizes = {rows, 0};
    l.pageCount = 1;
  } else {
    l.pageSizes = {std::max(divider, 0), rows - std::max(divider, 0)};
    l.pageCount = 2;
  }
  // A page that no longer exists (the divider went while it was shown) would leave no row to show.
  l.currentPage = std::min(l.currentPage, l.pageCount - 1);
  // Rows move up after each deletion, so the earlier pages are removed at index 0 and the later
  // ones at the index just past the current page.
  for (int p = 0; p < l.currentPage; ++p)
    for (int i = 0; i < l.pageSizes[p]; ++i) ui::SendMessage(list, lv::LVM_DELETEITEM, 0, 0);
  for (int p = l.currentPage + 1; p < l.pageCount; ++p)
    for (int i = 0; i < l.pageSizes[p]; ++i) ui::SendMessage(list, lv::LVM_DELETEITEM, l.pageSizes[l.currentPage], 0);
  if (l.currentPage < l.pageCount - 1) AddListRow(list, LoadText(kMoreText), kMoreImage);
}

std::int32_t StartRowToViewIndex(std::int32_t row, bool* isMore, bool* isSettings) {
  *isMore = *isSettings = false;
  if (row < 0) return row;
  const Layout& l = L();
  // The place right after the page's own rows belongs to "More...".
  if (row == l.pageSizes[l.currentPage]) {
    *isMore = true;
    return -1;
  }
  std::int32_t order = row;
  // Row 2 on the second page after a first page of 3 is place 5 in the whole order.
  for (int p = 0; p < l.currentPage; ++p) order += l.pageSizes[p];
  const auto name = l.nameByOrder.find(order);
  if (name == l.nameByOrder.end()) return -1;
  if (name->second == LoadText(kSettingsText)) {
    *isSettings = true;
    return -1;
  }
  const auto found = l.rowByName.find(name->second);
  return found == l.rowByName.end() ? -1 : found->second;
}

void NextStartPage() { L().currentPage = std::min(L().currentPage + 1, L().pageCount - 1); }

bool PreviousStartPage() {
  if (L().currentPage <= 0) return false;
  // The first page holds as many rows as the divider says, so this is the index of its "More..."
  // row.
  State().currentStartRow = GetItemPosition(LoadText(kMoreText));
  --L().currentPage;
  return true;
}

std::int32_t CurrentStartPage() { return L().currentPage; }

void SaveStartRowText(HWND list) {
  const int focused =
      static_cast<int>(ui::SendMessage(list, lv::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), lv::LVNI_FOCUSED));
  // Cleared first, because RowText leaves its output alone when it fails.
  L().savedRow.clear();
  if (focused >= 0) RowText(list, focused, &L().savedRow);
}

std::int32_t FindSavedStartRow(HWND list) {
  if (L().savedRow.empty()) return -1;
  const int row = FindRow(list, -1, L().savedRow);
  return row >= 0 ? row : FindRow(list, -1, LoadText(kMoreText));
}

void SwapListRows(HWND list, std::int32_t a, std::int32_t b) {
  if (a == b) return;
  constexpr int kChars = 260;
  std::array<std::array<char16_t, kChars + 1>, 2> texts{};
  std::array<lv::LVITEM, 2> items;
  const std::array<std::int32_t, 2> rows{a, b};
  for (int i = 0; i < 2; ++i) {
    items[i].mask = lv::LVIF_TEXT | lv::LVIF_IMAGE | lv::LVIF_PARAM | lv::LVIF_STATE;
    items[i].iItem = rows[i];
    items[i].stateMask = 0xFFFFFFFFu;
    items[i].pszText = texts[i].data();
    items[i].cchTextMax = kChars + 1;
    // Both rows are read before either is written, so a failed read leaves the list as it was.
    if (!ui::SendMessage(list, lv::LVM_GETITEMW, 0, reinterpret_cast<ui::LPARAM>(&items[i]))) return;
  }
  for (int i = 0; i < 2; ++i) {
    lv::LVITEM item = items[1 - i];
    item.iItem = rows[i];
    item.stateMask = lv::LVIS_FOCUSED | lv::LVIS_SELECTED;
    ui::SendMessage(list, lv::LVM_SETITEMW, 0, reinterpret_cast<ui::LPARAM>(&item));
    // The list takes the overlay bits only on their own.
    lv::LVITEM overlay;
    overlay.stateMask = lv::LVIS_OVERLAYMASK;
    overlay.state = items[1 - i].state;
    ui::SendMessage(list, lv::LVM_SETITEMSTATE, rows[i], reinterpret_cast<ui::LPARAM>(&overlay));
  }
}

std::vector<std::u16string> StartListNamesInOrder() {
  std::vector<std::u16string> names;
  // "Settings" is among the names, but not the layout's "More..." row, which is added after the
  // positions are collected.
  for (const auto& [position, text] : L().positions) names.push_back(text);
  return names;
}

}  // namespace gen_suite
