// Stand-ins for the script reader and the package functions the skin document calls, until those land
// beside it; weak, so the real ones replace them. They load nothing. (Members are extracted by the
// script reader tests' stand-in, skin_script_packages_stand_in.cpp.)
#include <string>
#include <string_view>

#include "skin/skin_packages.h"
#include "skin/skin_script.h"

namespace orv {

[[gnu::weak]] bool RunSkinScript(Skin*, const std::u16string&, const std::u16string&) { return false; }
[[gnu::weak]] int32_t GetSkinFileKind(std::u16string_view) { return 0; }

}  // namespace orv
