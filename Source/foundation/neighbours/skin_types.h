#pragma once
// The skin engine's file-type table, as the settings use it.
#include <string>

namespace orv {

// The extension of that row of the skin file-type table (0 ".osz", 1 ".wsz", 2 ".skn"); false outside.
bool GetSkinFileExtension(int row, std::u16string* extension);

}  // namespace orv
