/*
 * Reports a control's events to its parent synchronously, so the parent's answer comes back as the
 * return value.
 */
#include "platform/controls/notify.h"

#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace plat::controls {

ui::LRESULT SendCommandNotify(ui::HWND control, uint16_t code) {
  ui::HWND parent = ui::GetParent(control);
  if (parent == nullptr) return 0;
  const auto id = static_cast<uint16_t>(ui::GetWindowLong(control, ui::GWL_ID));
  // The id is in the low word, the code in the high one: id 5 with code 1 gives 0x10005.
  const ui::WPARAM wParam = static_cast<ui::WPARAM>(id) | (static_cast<ui::WPARAM>(code) << 16);
  return ui::SendMessage(parent, ui::WM_COMMAND, wParam, reinterpret_cast<ui::LPARAM>(control));
}

ui::LRESULT SendNotify(ui::HWND control, ui::UINT code, ui::NMHDR* header) {
  ui::HWND parent = ui::GetParent(control);
  if (parent == nullptr || header == nullptr) return 0;
  // Overwrites these three fields; the rest of the caller's record goes through unchanged.
  header->hwndFrom = control;
  header->idFrom = static_cast<uintptr_t>(ui::GetWindowLong(control, ui::GWL_ID));
  header->code = code;
  return ui::SendMessage(parent, ui::WM_NOTIFY, header->idFrom, reinterpret_cast<ui::LPARAM>(header));
}

}  // namespace plat::controls
