#pragma once
// How each control joins InitCommonControls: a control's source defines a registration function and
// lists it here, so adding a control touches one line in controls.cpp.
#include "platform/ui/types.h"

namespace plat::controls::internal {

// Each registers its class (or classes) and returns false only when registration failed.
using RegisterFn = bool (*)();

bool RegisterStatic();
bool RegisterButton();
bool RegisterProgress();
bool RegisterTrackbar();
bool RegisterUpDown();

}  // namespace plat::controls::internal
