#pragma once
// The texts of a menu's items in order (a separator's is empty).
#include <string>
#include <vector>

#include "platform/controls/menus.h"

inline std::vector<std::u16string> MenuItemTexts(plat::controls::HMENU menu) {
  std::vector<std::u16string> texts;
  for (int i = 0; i < plat::controls::GetMenuItemCount(menu); ++i) {
    char16_t text[128] = {};
    plat::controls::MENUITEMINFO info;
    info.fMask = plat::controls::MIIM_TYPE;
    info.dwTypeData = text;
    info.cch = 128;
    plat::controls::GetMenuItemInfo(menu, static_cast<unsigned>(i), true, &info);
    texts.push_back(text);
  }
  return texts;
}
