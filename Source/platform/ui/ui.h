#pragma once
// The window and message system.
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/types.h"
#include "platform/ui/window.h"
