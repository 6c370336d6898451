/*
 * Copies a module's resource into a newly created temporary file for code that needs a path. The
 * resource, the extension and the folder are checked before anything is created; then numbered
 * names are tried until one can be made, and the data is written in one call.
 */
#include "foundation/files/resource_file.h"

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/format.h"

namespace orv {

namespace files = plat::files;
namespace res = plat::resources;

namespace {

// Unique numbers run as far as the 16-bit ones of the device's temporary names.
constexpr uint32_t kLastUnique = 0xFFFF;

}  // namespace

uint32_t SizeofResourceCompat(std::string_view module, res::ResName type, res::ResName id) {
  const auto data = res::FindResource(module, type, id);
  return data ? static_cast<uint32_t>(data->size()) : 0;
}

bool ExtractResourceToTempFile(std::string_view module, res::ResName id, res::ResName type,
                               std::u16string_view extension, std::u16string* path) {
  const auto data = res::FindResource(module, type, id);
  if (!data || data->empty() || SizeofResourceCompat(module, type, id) == 0) return false;
  if (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
  if (extension.empty()) return false;
  const std::u16string folder = plat::folders::TempFolder();
  if (folder.empty()) return false;

  files::File file;
  std::u16string name;
  // The number is hexadecimal, so n = 26 tries "rsrc1A.". CREATE_NEW refuses a name in use, so no
  // existing file is overwritten.
  for (uint32_t n = 1; n <= kLastUnique && !file; ++n) {
    name = folder + plat::text::Format(u"/rsrc%X.", n) + std::u16string(extension);
    file = files::CreateFile(name, files::GENERIC_WRITE, 0, files::CREATE_NEW);
    // A taken name leads on to the next number; another error would probably recur for each of
    // them, so it ends the search.
    if (!file && plat::GetLastError() != plat::ERROR_FILE_EXISTS) return false;
  }
  if (!file) return false;

  size_t written = 0;
  files::WriteFile(file, data->data(), data->size(), &written);
  file.Close();
  if (written == data->size()) {
    if (path) *path = name;
    return true;
  }
  if (written > 0) files::DeleteFile(name);
  return false;
}

}  // namespace orv
