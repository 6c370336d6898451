#pragma once
// The engine's import table with its file functions serving one block of memory, for the fuzz targets
// that open media as a host's reader would serve it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/media/media_engine.h"

namespace fuzzmem {

inline const std::uint8_t* bytes = nullptr;
inline std::size_t length = 0;
inline std::uint64_t position = 0;

// Installs the memory file once; every open reads `data` from its start.
inline void Serve(const std::uint8_t* data, std::size_t size) {
  using namespace plat::media;
  static const bool installed = [] {
    EngineImports imports = GetPlatformEngineImports();
    imports.CreateFileW = [](const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
      position = 0;
      return reinterpret_cast<EngineFile>(std::uintptr_t{0xF022});
    };
    imports.CloseHandle = [](EngineFile) { return true; };
    imports.GetFileSize = [](EngineFile, std::uint32_t* high) {
      if (high) *high = 0;
      return static_cast<std::uint32_t>(length);
    };
    imports.ReadFile = [](EngineFile, void* buffer, std::uint32_t count, std::uint32_t* read) {
      const std::size_t n = position >= length ? 0 : std::min<std::size_t>(count, length - position);
      std::copy_n(bytes + position, n, static_cast<std::uint8_t*>(buffer));
      position += n;
      *read = static_cast<std::uint32_t>(n);
      return true;
    };
    // The engine moves only from the start (FILE_BEGIN) and checks the position it gets back.
    imports.SetFilePointer = [](EngineFile, std::int32_t distance, std::int32_t* high, std::uint32_t) {
      position = (static_cast<std::uint64_t>(high ? static_cast<std::uint32_t>(*high) : 0u) << 32) |
                 static_cast<std::uint32_t>(distance);
      if (high) *high = static_cast<std::int32_t>(position >> 32);
      return static_cast<std::uint32_t>(position);
    };
    GetEngineImports() = imports;
    return true;
  }();
  (void)installed;
  bytes = data;
  length = size;
}

}  // namespace fuzzmem
