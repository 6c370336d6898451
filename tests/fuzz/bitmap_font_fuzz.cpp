// Bitmap-font strips of any size, colours and parameters measured by the skin's resource cache.
// links: skin
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "skin/ui_cache.h"

namespace gdi = plat::gdi;

// Builds a bitmap strip from the input and registers it with the skin's cache as a font. The first
// six bytes give size, glyph size, charset and rotation; the rest colour the pixels. If the cache
// accepts the strip, each character's width and offset is read and the bitmaps are scaled. The
// cache is released at the end of such a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct Head {
    uint8_t width, height;
    int8_t glyphWidth, glyphHeight;
    uint8_t charset, rotation;
  } h;
  if (size < sizeof h) return 0;
  std::memcpy(&h, data, sizeof h);
  data += sizeof h;
  size -= sizeof h;
  // Keeps both sides at least 1, with at most 256 by 64 pixels.
  const int width = h.width + 1, height = (h.height % 64) + 1;
  static const int32_t kRotations[] = {0, 90, 270, 180};

  gdi::HBITMAP strip = gdi::CreateBitmap(width, height, 1, 16, nullptr);
  if (!strip) return 0;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ previous = gdi::SelectObject(dc, strip);
  for (int i = 0; i < width * height && size > 0; ++i, ++data, --size) {
    gdi::SetPixel(dc, i % width, i / width, *data & 1 ? 0xFFFFFF : (*data & 2 ? 0x0000FF : 0));
  }
  gdi::SelectObject(dc, previous);
  gdi::DeleteDC(dc);

  orv::UICache* cache = orv::UICache::Instance();
  const int32_t charset = h.charset % 6 - 1;  // -1 and 4 are refused
  if (!cache->AddAlphabet(&strip, 1, h.glyphWidth, h.glyphHeight, charset, kRotations[h.rotation % 4], u"")) {
    // A refused strip is deleted here, an accepted one is left to the cache.
    gdi::DeleteObject(strip);
  } else {
    const size_t n = orv::AlphabetCharacters(charset).size();
    // Volatile keeps the compiler from dropping the table reads.
    volatile int32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = sum + cache->GetGlyphWidths(1)[i] + cache->GetGlyphOffsets(1)[i];
    cache->ScaleBitmaps(3, 2, 2);
  }
  orv::UICache::Release();
  return 0;
}
