#pragma once
// A modal dialog made of pages from the program's dialog templates: one page shown at a time (with more
// than one, a row of page buttons at the bottom chooses it), pages made when first shown, and the page
// notifications: PSN_SETACTIVE and PSN_KILLACTIVE as pages change, PSN_KILLACTIVE then PSN_APPLY on OK
// (IDOK: the Done button or Enter), PSN_QUERYCANCEL then PSN_RESET on Cancel (IDCANCEL: Escape). A page
// presses OK or Cancel with PSM_PRESSBUTTON.
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace orv {

// A page's WM_INITDIALOG gets the address of its HostedPage in lParam.
struct HostedPage {
  int templateId = 0;
  plat::dialogs::DLGPROC proc = nullptr;
  plat::ui::LPARAM lParam = 0;
};

struct PageHost {
  plat::ui::HWND owner = nullptr;
  std::u16string caption;
  std::vector<HostedPage> pages;
  bool doneButton = true;  // the caption's OK button
};

// 1 after OK, 2 after Cancel, -1 when it cannot be shown.
intptr_t RunPageHost(PageHost& host);

// PSM_PRESSBUTTON (PSBTN_OK or PSBTN_CANCEL) to the page's host, handled once the page's message is done.
void PressSheetButton(plat::ui::HWND page, plat::ui::WPARAM button);

}  // namespace orv
