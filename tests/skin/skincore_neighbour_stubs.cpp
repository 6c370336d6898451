// Stand-ins for the script reader and the package functions the skin document calls, until those land
// beside it; weak, so the real ones replace them. They load nothing.
#include <string>
#include <string_view>

#include "skin/skin_packages.h"
#include "skin/skin_script.h"

namespace orv {

[[gnu::weak]] bool RunSkinScript(Skin*, const std::u16string&, const std::u16string&) { return false; }
[[gnu::weak]] int32_t GetSkinFileKind(std::u16string_view) { return 0; }
[[gnu::weak]] bool ExtractSkinFile(const std::u16string&, std::u16string_view, std::u16string*, bool*) { return false; }
[[gnu::weak]] void DeleteExtractedSkinFile(const std::u16string&, bool) {}

}  // namespace orv
