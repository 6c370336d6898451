#pragma once
// How each control joins InitCommonControls: a control's source defines a registration function and
// lists it here, so adding a control touches one line in controls.cpp.
#include "platform/ui/types.h"

namespace plat::controls::internal {

// Each registers its class (or classes) and returns false only when registration failed.
using RegisterFn = bool (*)();

// Menus and the message box (also registered on first use: they may be shown before InitCommonControls).
bool RegisterMenuClasses();
bool RegisterMessageBoxClass();

}  // namespace plat::controls::internal
