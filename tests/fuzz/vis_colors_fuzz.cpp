// links: core
// A skin's VISCOLOR.TXT as the skin reads a text file (byte-order mark, else code page 1252): the reader
// fills at most 24 colours from the start of the table, each within 24 bits, and leaves the rest alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/vis_layout.h"
#include "foundation/text/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::u16string> text = orv::DecodeTextBuffer(reinterpret_cast<const char*>(data), size, 1252);
  if (!text) return 0;
  orv::VisColorTable colors;
  colors.fill(0xFF000000u);
  const std::int32_t read = orv::ReadVisColors(*text, &colors);
  if (read < 0 || read > orv::kVisColorCount) std::abort();
  for (std::int32_t i = 0; i < orv::kVisColorCount; ++i) {
    const std::uint32_t colour = colors[static_cast<std::size_t>(i)];
    if (i < read ? colour > 0xFFFFFFu : colour != 0xFF000000u) std::abort();
  }
  return 0;
}
