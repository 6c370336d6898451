#pragma once
// The process-wide hardware-button table, as the settings use it. The main window's device layer owns
// the table; until it is built, button_table_standin.cpp provides the 20 fixed entries.
#include <cstdint>

namespace orv {

// Called by the key hook for a mapped button's key events: event = action | 0x10000 (press) or
// action | 0x20000 (release), in the low 16 bits the action and in the high the event kind.
using ButtonCallback = void (*)(void* context, uint32_t event, uint32_t extra);

// Builds the table once; later calls do nothing.
void LoadButtonTable();
// The 20 fixed entries plus the user-defined ones.
int GetButtonCount();
// The first entry with that virtual-key code, -1 when none.
int FindButtonByKey(uint32_t keyCode);
// The entry whose key value (key code | flags << 16) is keyValue, -1 when none.
int FindButtonByKeyValue(uint32_t keyValue);
// The entry's key value, -1 outside the table.
int32_t GetButtonKeyValue(int index);
// Assigns the action and callback that the key hook uses for the entry; action 0 clears it.
void SetButtonAction(int index, int32_t action, void* context, ButtonCallback callback, bool mapAll);

}  // namespace orv
