#include "app/options/page_common.h"

#include <algorithm>

#include "platform/dialogs/dialogs.h"
#include "platform/resources/resources.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;

std::u16string PageString(uint32_t id) {
  RegisterOptionsPageResources();
  const auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string();
}

void CenterPage(ui::HWND page) {
  ui::HWND parent = ui::GetParent(page);
  if (!parent) return;
  ui::RECT area, box;
  ui::GetClientRect(parent, &area);
  ui::GetWindowRect(page, &box);
  const int x = std::max((area.right - (box.right - box.left)) / 2, 0);
  const int y = std::max((area.bottom - (box.bottom - box.top)) / 2, 0);
  ui::SetWindowPos(page, nullptr, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
}

intptr_t AnswerNotify(ui::HWND page, intptr_t result) {
  ui::SetWindowLongPtr(page, plat::dialogs::DWL_MSGRESULT, result);
  return 1;
}

}  // namespace orv
