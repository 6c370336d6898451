// links: skin platform
// The zip package layer over fuzzed archives: listing and extracting every member into the private
// temporary folder, with small output caps.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "skin/zip_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::u16string folder = [] {
    orv::ZipMessageCallback quiet;
    quiet.function = [](const char16_t*, std::uint32_t, std::intptr_t) { return 6; };  // yes to everything
    orv::ZipSetMessageCallback(&quiet);
    orv::ZipSetExtractLimits(orv::ZipExtractLimits{64 << 10, 256 << 10});
    std::u16string out = plat::folders::TempFolder() + u"/fuzz/";
    orv::ZipMakeDirectoryPath(out);
    return out;
  }();
  std::u16string archive = plat::folders::TempFolder() + u"/input.zip";
  std::ofstream(plat::text::PathToNative(archive), std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  orv::ZipListEntry table[8];
  std::uint32_t count = 8;
  orv::ZipListPackage(archive, table, &count);
  orv::ZipExtract(archive, folder.c_str(), orv::kZipOverwrite, 0);
  orv::ZipExtract(archive, folder.c_str(), orv::kZipByNumber | orv::kZipWithoutFolders, 2);
  return 0;
}
