#pragma once
// The Buttons page: which hardware buttons carry which action. Each action is a bold row with the rows of
// its buttons (or one "Not assigned" row) below it; a held stylus or Enter opens the row's menu.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace orv {

// The display name of an action: the player's own (-2 to 33), else the menu text of the command a
// general plug-in registered. False when there is no such action.
bool ButtonActionName(int32_t action, std::u16string* name);

// The commands of the row menu.
enum class ButtonRowCommand : uint32_t { Assign = 1, Add = 2, Reset = 3, Remove = 4 };

struct ButtonRowMenuEntry {
  ButtonRowCommand command;
  uint32_t textId;
};

// The menu the focused row of the page's list offers; empty when the row belongs to no action.
std::vector<ButtonRowMenuEntry> ButtonRowMenu(plat::ui::HWND page);
// Runs one command on the focused row as its menu would, then brings the list up to date.
void RunButtonRowCommand(plat::ui::HWND page, ButtonRowCommand command);

}  // namespace orv
