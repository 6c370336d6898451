// links: platform
// Damaged ASF bytes through the media engine's open and decode, read through its import table as a
// host's reader would serve them.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/media/media_engine.h"

namespace {

using namespace plat::media;

const std::uint8_t* bytes = nullptr;
std::size_t length = 0;
std::uint64_t position = 0;
const auto kFile = reinterpret_cast<EngineFile>(std::uintptr_t{0xF022});

EngineImports MemoryImports() {
  EngineImports imports = GetPlatformEngineImports();
  imports.CreateFileW = [](const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    position = 0;
    return kFile;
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
  return imports;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (GetEngineImports() = MemoryImports(), true);
  (void)installed;
  bytes = data;
  length = size;
  DecodeEngineAudio(u"/fuzz.asf");
  return 0;
}
