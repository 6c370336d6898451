#pragma once
// The Options sheet: the player's one settings dialog, its pages, and what happens after it closes
// (saving, moving the media library, re-applying changed settings).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace orv {

// Runs the sheet modally over the main window and applies its results.
void ShowOptionsDialog(plat::ui::HWND owner);

// The sheet's callback: an empty menu bar once it is up, its version and its title.
int OptionsSheetCallback(plat::ui::HWND sheet, plat::ui::UINT message, plat::ui::LPARAM lParam);

// A page's apply refused once while a control keeps the OK key for itself: the page's result becomes
// "stay on this page" and the flag is cleared. True when refused.
bool ConsumePendingOk(plat::ui::HWND page);

// The templates of the pages the sheet shows now, in sheet order.
std::vector<uint32_t> OptionsSheetPages();

// Runs the sheet alone, opened at the page of `pageTemplate` (the first page when it is not shown),
// without the steps after it: for its pictures. The sheet's result.
intptr_t RunOptionsSheet(plat::ui::HWND owner, uint32_t pageTemplate);

// Adds `name` to the dialog pictures (orvanto-tool render-dialog): the Options sheet at that page.
void AddOptionsSheetPicture(std::string name, uint32_t pageTemplate);
// "options" (the first page), "options-vis", "options-advanced" and "options-dsp" (with the effect
// libraries beside the program; not drawn without one).
void AddOptionsDialogPictures();

// The place every page takes in its parent at WM_INITDIALOG: centred, never left of or above it.
void CenterOptionsPage(plat::ui::HWND page);

}  // namespace orv
