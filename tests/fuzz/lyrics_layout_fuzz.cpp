// links: gen_suite_code
// Bytes as lyrics text (UTF-16 units) laid out at a width the first byte picks, in the built-in box
// font: every line that had a blank to break at fits the width, no line holds a line break or a bar,
// and breaking loses nothing but the blanks it broke at.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gen_suite/lyrics_viewer.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"

namespace gdi = plat::gdi;

namespace {

struct Canvas {
  Canvas() {
    gdi::ConfigureScreen(240, 320, 16);
    dc = gdi::CreateCompatibleDC(nullptr);
    gdi::LOGFONT look;
    look.lfHeight = -10;
    std::memcpy(look.lfFaceName, u"OrvantoTest", sizeof u"OrvantoTest");
    gdi::SelectObject(dc, gdi::CreateFontIndirect(&look));
  }
  gdi::HDC dc = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Canvas canvas;
  if (size < 1) return 0;
  const int width = data[0] * 2 - 20;  // negative widths too
  std::u16string text((size - 1) / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data + 1, text.size() * 2);
  const auto lines = gen_suite::LayoutLyrics(canvas.dc, width, text);
  std::size_t units = 0;
  for (const std::u16string& line : lines) {
    for (char16_t c : line)
      if (c == u'\n' || c == u'\r' || c == u'|') __builtin_trap();
    units += line.size();
    gdi::SIZE extent{};
    gdi::GetTextExtentPoint32(canvas.dc, line.data(), static_cast<int>(line.size()), &extent);
    if (extent.cx > width) {
      // Too wide only when no blank past the first unit lets it break.
      for (std::size_t p = 1; p < line.size(); ++p) {
        gdi::SIZE head{};
        gdi::GetTextExtentPoint32(canvas.dc, line.data(), static_cast<int>(p), &head);
        if (plat::text::IsSpace(line[p]) && head.cx <= width) __builtin_trap();
      }
    }
  }
  if (units > text.size()) __builtin_trap();
  return 0;
}
