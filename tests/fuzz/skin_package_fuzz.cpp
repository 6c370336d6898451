// links: skin platform
// The skin package member cache over fuzzed archives: listing, the lookup of members by file name, the
// variant marks and extraction of what was found into the private temporary folder.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "skin/skin_packages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    orv::InstallZipMessageCallback();
    orv::ZipMessageCallback yes;  // no message boxes: every question is answered yes
    yes.function = [](const char16_t*, std::uint32_t, std::intptr_t) { return 6; };
    orv::ZipSetMessageCallback(&yes);
    orv::ZipSetExtractLimits(orv::ZipExtractLimits{64 << 10, 256 << 10});
    return true;
  }();
  (void)quiet;
  const std::u16string package = plat::folders::TempFolder() + u"/input.osz";
  std::ofstream(plat::text::PathToNative(package), std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // The cache holds the listing of a path: list this input anew.
  std::uint32_t count = 0;
  orv::ListSkinPackage(package, &count);
  orv::SkinVariantInfo info;
  orv::ReadSkinVariantInfo(package, &info);
  std::u16string member;
  for (const char16_t* name : {u"script.txt", u"preview.png", u"main.bmp", u".."}) {
    if (!orv::FindSkinPackageMember(package, name, &member)) continue;
    std::u16string path;
    bool temporary = false;
    if (orv::ExtractSkinFile(package, name, &path, &temporary)) orv::DeleteExtractedSkinFile(path, temporary);
  }
  return 0;
}
