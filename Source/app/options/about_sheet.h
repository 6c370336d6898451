#pragma once
// The About sheet's pieces that others reach: the sheet opened at a given page (for its pictures) and
// the procedure that makes an edit a read-only text scrolled by the keys.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

// ShowAboutDialog, opened at page `page` (0 Version, 1 Logos, 2 Copyrights).
void ShowAboutDialogAt(plat::ui::HWND owner, uint32_t page);

// The notices edit's procedure: Up and Down page through the text and, at either end, move the focus
// on; every other key and every character is swallowed; no text is ever shown selected.
plat::ui::LRESULT ReadOnlyTextProc(plat::ui::HWND edit, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                   plat::ui::LPARAM lParam);

// Adds "about", "about-version", "about-logos" and "about-copyrights", and the Options sheet at the pages
// of this folder ("options-general", "options-skins", "options-buttons", "options-associations"), to the
// dialog pictures (orvanto-tool render-dialog).
void AddAboutDialogPictures();

}  // namespace orv
