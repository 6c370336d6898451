#pragma once
// The skin engine's file-type table, as the settings use it. The skin library installs its table; until
// then the skin engine's three rows answer.
#include <string>

namespace orv {

class SkinFileTypes {
 public:
  virtual ~SkinFileTypes() = default;
  // The extension of that row; false outside the table.
  virtual bool Extension(int row, std::u16string* extension) = 0;
};

// Installs (or with null removes) the skin engine's table. Not owned.
void InstallSkinFileTypes(SkinFileTypes* types);

// The extension of that row of the installed table, else of the fixed rows (0 ".osz", 1 ".wsz",
// 2 ".skn"); false outside.
bool GetSkinFileExtension(int row, std::u16string* extension);

}  // namespace orv
