#pragma once
// The order of the browser's start list: each row keeps its position in the plug-in key under its text,
// the list is put in that order after the dialog filled it, and a "More..." row splits it into two pages.
// Also the "Reposition Items" settings page that reorders the rows.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace gen_suite {

using plat::ui::HWND;

// Texts of the rows the layout adds itself.
inline constexpr std::uint32_t kMoreText = 206, kSettingsText = 207;
// Their icons in the browser's strip.
inline constexpr int kMoreImage = 15, kSettingsImage = 16;

// The stored position of a row (-1: none); "More..." keeps its own value, the divider.
std::int32_t GetItemPosition(const std::u16string& text);
void SetItemPosition(const std::u16string& text, std::int32_t position);
// Every stored position of the key becomes -1.
void ResetItemPositions();

// Called after the dialog filled the start list: appends "Settings", puts the rows in their stored order
// and keeps only the rows of the current page (with "More..." after them when a later page follows).
void LayoutStartList(HWND list);
// The dialog's own index of a shown row, or -1 with isMore / isSettings set for the layout's rows.
std::int32_t StartRowToViewIndex(std::int32_t row, bool* isMore, bool* isSettings);
void NextStartPage();
// True when it went back a page; the remembered start row becomes the divider's position.
bool PreviousStartPage();
std::int32_t CurrentStartPage();
// The focused row's text, found again by FindSavedStartRow (-1: nothing saved; the "More..." row when
// the text is no longer shown).
void SaveStartRowText(HWND list);
std::int32_t FindSavedStartRow(HWND list);
// Exchanges the first column (text, image, item data, state) of two rows.
void SwapListRows(HWND list, std::int32_t a, std::int32_t b);

// The row texts of the last layout in their order, the settings sheet's list of names.
std::vector<std::u16string> StartListNamesInOrder();

// The "Reposition Items" page; its parameter is a std::vector<std::u16string>* of the names, rewritten in
// the shown order when the page is applied.
std::intptr_t RepositionPageProc(HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
// The page's list control and its messages: move the focused row by the selected column, and move a row.
inline constexpr int kRepositionListId = 1000;
inline constexpr plat::ui::UINT kMoveFocusedRow = plat::ui::WM_USER;
inline constexpr plat::ui::UINT kMoveRow = plat::ui::WM_USER + 1;
// The insertion mark of a drag on the page's list: the row it stands before, or -1 when none is shown.
std::int32_t RepositionMarkOf(HWND list);

}  // namespace gen_suite
