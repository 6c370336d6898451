#pragma once
// How each control joins InitCommonControls: a control's source defines a registration function and
// lists it here, so adding a control touches one line in controls.cpp.
#include "platform/ui/types.h"
#include "platform/ui/window.h"

namespace plat::controls::internal {

// Each registers its class (or classes) and returns false only when registration failed.
using RegisterFn = bool (*)();

// A control class: double taps reported, one pointer of window extra bytes for the control's state.
inline bool RegisterControlClass(const char16_t* name, ui::WNDPROC procedure) {
  ui::WNDCLASS wc;
  wc.style = ui::CS_DBLCLKS;
  wc.lpfnWndProc = procedure;
  wc.cbWndExtra = sizeof(void*);
  wc.lpszClassName = name;
  return ui::RegisterClass(&wc) != 0;
}

bool RegisterListView();
bool RegisterHeader();
bool RegisterEdit();
bool RegisterListBox();
bool RegisterComboBox();
bool RegisterTreeView();
bool RegisterStatic();
bool RegisterButton();
bool RegisterProgress();
bool RegisterTrackbar();
bool RegisterUpDown();
// Menus and the message box (also registered on first use: they may be shown before InitCommonControls).
bool RegisterMenuClasses();
bool RegisterMessageBoxClass();

}  // namespace plat::controls::internal
