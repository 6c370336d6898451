#pragma once
// Files the player keeps in its data folder (presets, bookmarks …).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// A bare file name is taken in the data folder; a name with a '/' is used as it is.
std::u16string DataFilePath(std::u16string_view fileName);

// The file's whole contents as they are on disk (no size is trusted but the bytes that arrive), or its
// first `limit` bytes; false when it cannot be opened or read.
bool ReadWholeFile(std::u16string_view path, std::string* data, size_t limit = SIZE_MAX);

}  // namespace orv
