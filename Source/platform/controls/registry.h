#pragma once
// How each control joins InitCommonControls: a control's source defines a registration function and
// lists it here, so adding a control touches one line in controls.cpp.
#include "platform/ui/types.h"

namespace plat::controls::internal {

// Each registers its class (or classes) and returns false only when registration failed.
using RegisterFn = bool (*)();

bool RegisterTreeView();

}  // namespace plat::controls::internal
