/*
 * Reads an item's label back through the tree's own message, so that tests compare what the tree
 * holds.
 */
#pragma once
// Reading an option tree's items back in tests.
#include <string>

#include "controls/option_tree.h"
#include "platform/controls/tree_view.h"
#include "platform/ui/message.h"

namespace orv::testing {

inline std::u16string TreeItemText(plat::ui::HWND tree, plat::controls::HTREEITEM item) {
  char16_t buffer[kOptionTextCapacity] = {};
  plat::controls::TVITEM tv;
  tv.mask = plat::controls::TVIF_HANDLE | plat::controls::TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = buffer;
  // One less than the zeroed buffer, so the text stays terminated even at full length.
  tv.cchTextMax = kOptionTextCapacity - 1;
  plat::ui::SendMessage(tree, plat::controls::TVM_GETITEM, 0, reinterpret_cast<plat::ui::LPARAM>(&tv));
  return buffer;
}

}  // namespace orv::testing
