// links: app
// Bytes as a WM_COPYDATA request's data: the text and the word the main window reads never go past the
// bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past it is caught.
  auto bytes = std::make_unique<std::uint8_t[]>(size);
  if (size) std::memcpy(bytes.get(), data, size);
  const orv::CopyDataView view{bytes.get(), static_cast<std::uint32_t>(size)};
  const std::u16string text = view.Text();
  if (text.size() > size / 2) __builtin_trap();
  (void)view.Word();
  (void)orv::ParseCommandLine(text);
  return 0;
}
