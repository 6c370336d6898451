// Until the skin packages land beside the script reader, its tests extract members through this stand-in
// over the zip layer. The definitions are weak: the real ones replace them when they are linked.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/case.h"
#include "skin/skin_packages.h"
#include "skin/zip_package.h"

namespace orv {

__attribute__((weak)) int32_t FindSkinPackageMember(const std::u16string& packagePath, std::u16string_view fileName,
                                                    std::u16string* memberName) {
  ZipListEntry entries[65];
  uint32_t count = 65;
  if (!ZipListPackage(packagePath, entries, &count) || count >= 65) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string_view name(entries[i].name);
    const size_t slash = name.find_last_of(u"/\\");
    const std::u16string_view part = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
    if (plat::text::EqualsNoCase(part, fileName)) {
      if (memberName) memberName->assign(name);
      return static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

__attribute__((weak)) bool ExtractSkinFile(const std::u16string& packagePath, std::u16string_view fileName,
                                           std::u16string* path, bool* temporary) {
  const int32_t number = FindSkinPackageMember(packagePath, fileName, nullptr);
  if (!number) return false;
  *path = plat::folders::TempFolder() + u"/" + std::u16string(fileName);
  *temporary = true;
  ZipExtract(packagePath, nullptr, kZipWithoutFolders | kZipOverwrite | kZipByNumber, number);
  return plat::files::GetFileAttributes(*path) != plat::files::INVALID_FILE_ATTRIBUTES;
}

__attribute__((weak)) void DeleteExtractedSkinFile(const std::u16string& path, bool temporary) {
  if (temporary) plat::files::DeleteFile(path);
}

}  // namespace orv
