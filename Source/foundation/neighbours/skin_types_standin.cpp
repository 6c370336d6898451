// Stand-in for the skin engine's file-type table until the skin library provides it.
#include "foundation/neighbours/skin_types.h"

namespace orv {

bool GetSkinFileExtension(int row, std::u16string* extension) {
  static const char16_t* const kRows[] = {u".osz", u".wsz", u".skn"};
  if (row < 0 || row >= 3) return false;
  *extension = kRows[row];
  return true;
}

}  // namespace orv
