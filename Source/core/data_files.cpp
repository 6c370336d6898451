#include "core/data_files.h"

#include <algorithm>

#include "platform/files/files.h"
#include "platform/folders/folders.h"

namespace orv {

std::u16string DataFilePath(std::u16string_view fileName) {
  if (fileName.find(u'/') != std::u16string_view::npos) return std::u16string(fileName);
  std::u16string path = plat::folders::DataFolder();
  path += u'/';
  path += fileName;
  return path;
}

bool ReadWholeFile(std::u16string_view path, std::string* data, size_t limit) {
  namespace f = plat::files;
  f::File file = f::CreateFile(path, f::GENERIC_READ, f::FILE_SHARE_READ, f::OPEN_EXISTING);
  if (!file) return false;
  data->clear();
  char buffer[16384];
  while (data->size() < limit) {
    size_t got = 0;
    if (!f::ReadFile(file, buffer, std::min(sizeof buffer, limit - data->size()), &got)) return false;
    if (got == 0) return true;
    data->append(buffer, got);
  }
  return true;
}

}  // namespace orv
