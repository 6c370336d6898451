/*
 * Finds, decodes and recolours the item's optional skin pictures, and paints glyphs from a one-bit
 * bitmap resource. LoadTodayBitmaps asks FindSkinBitmap for each picture, which tries candidate
 * paths folder by folder through LoadImageFile. Decoded pictures hold their transparent areas in a
 * key colour, and recolouring shifts that key too, so painting must use the key stored in
 * TodayBitmaps. The handles belong to that structure until FreeTodayBitmaps.
 */
#include "orvantotoday/bitmaps.h"

#include <cstring>
#include <vector>

#include "foundation/colour_adjust.h"
#include "orvantotoday/layout.h"
#include "orvantotoday/settings.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/registry/state.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "pluginapi/today.h"

namespace today {

namespace gdi = plat::gdi;
namespace reg = plat::registry;

namespace {

std::vector<uint8_t> ReadBytes(const std::u16string& path) {
  std::string bytes;
  if (!plat::files::ReadWholeFile(path, &bytes)) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A 5-6-5 section holding the picture over `fill`.
HBITMAP ToSection(const plat::image::Image& image, gdi::COLORREF fill) {
  HBITMAP bitmap = orv::CreateDib565(image.width, image.height, true);
  gdi::DIBSECTION section;
  if (!bitmap || !orv::DescribeSection(bitmap, &section)) {
    if (bitmap) gdi::DeleteObject(bitmap);
    return nullptr;
  }
  // A COLORREF keeps red in its low byte, while the decoded pixels are stored blue first.
  const int fr = fill & 0xFF, fg = (fill >> 8) & 0xFF, fb = (fill >> 16) & 0xFF;
  auto* rows = static_cast<uint8_t*>(section.dsBm.bmBits);
  for (int y = 0; y < image.height; ++y) {
    // Rows are stepped by the section's own byte width, which can include padding beyond two bytes
    // per pixel.
    auto* row = reinterpret_cast<uint16_t*>(rows + static_cast<size_t>(y) * section.dsBm.bmWidthBytes);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.bgra[(static_cast<size_t>(y) * image.width + x) * 4];
      int r = p[2], g = p[1], b = p[0];
      const int a = p[3];
      if (a < 128) {
        // Transparent areas take the fill exactly, so the fill can key them out.
        r = fr, g = fg, b = fb;
      }
      // The low bits are dropped to fit 5, 6 and 5 bits: the key 0xFF00FF becomes 0xF81F.
      row[x] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
  }
  return bitmap;
}

}  // namespace

HBITMAP LoadImageFile(const std::u16string& path, gdi::COLORREF fill) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  if (bytes.size() < 2) return nullptr;
  // BMP files are recognised by their first two bytes and take a separate loader, which is not
  // given `fill`.
  if (bytes[0] == 'B' && bytes[1] == 'M') return gdi::SHLoadDIBitmap(path);
  std::string error;
  const auto image = plat::image::DecodeImage(bytes, plat::image::Limits{4096, 4096, 1u << 22}, &error);
  if (!image) return nullptr;
  return ToSection(*image, fill);
}

HBITMAP FindSkinBitmap(const std::u16string& base, int dpi) {
  std::vector<std::u16string> folders;
  char16_t install[261] = {};
  if (reg::RegistryGetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir, install,
                             261) == reg::S_OK) {
    std::u16string folder = install;
    while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
    if (!folder.empty()) folders.push_back(folder);
  }
  folders.push_back(plat::folders::ProgramFolder());
  // Folder order outranks candidate order, and a file that does not load simply gives way to the
  // next path.
  for (const std::u16string& folder : folders)
    for (const std::u16string& path : SkinCandidates(folder, base, dpi))
      if (HBITMAP bitmap = LoadImageFile(path, kTransparent)) return bitmap;
  return nullptr;
}

// Old handles are freed first, so the structure must be initialised, and a repeated call replaces
// the set.
void LoadTodayBitmaps(TodayBitmaps& b, int dpi, bool adjust, int hue, int saturation) {
  FreeTodayBitmaps(b);
  b.buttons = FindSkinBitmap(u"ovtoday_buttons", dpi);
  b.track = FindSkinBitmap(u"ovtoday_trackbar", dpi);
  b.slider = FindSkinBitmap(u"ovtoday_slider", dpi);
  if (!b.track || !b.slider) {
    // The seek-bar skin needs both pictures.
    if (b.track) gdi::DeleteObject(b.track);
    if (b.slider) gdi::DeleteObject(b.slider);
    b.track = b.slider = nullptr;
  }
  b.transparent = kTransparent;
  if (adjust && (hue != 0 || saturation != 0)) {
    for (HBITMAP* bitmap : {&b.buttons, &b.track, &b.slider})
      if (*bitmap) *bitmap = orv::AdjustBitmapColours(*bitmap, hue, saturation);
    b.transparent = orv::AdjustColour(kTransparent, hue, saturation);
  }
}

void FreeTodayBitmaps(TodayBitmaps& b) {
  for (HBITMAP* bitmap : {&b.buttons, &b.track, &b.slider}) {
    if (*bitmap) gdi::DeleteObject(*bitmap);
    *bitmap = nullptr;
  }
}

// Reads the resource as a 40-byte header, two 4-byte palette entries and the pixel rows. `index`
// must be 0 to 4; it is not checked.
void DrawGlyph(gdi::HDC dc, bool large, int index, gdi::COLORREF colour, const plat::ui::RECT& area) {
  const auto data = plat::resources::FindResource(kModule, plat::resources::kTypeBitmap, large ? 104 : 103);
  if (!data || data->size() < 40 + 8) return;
  const uint8_t* bytes = data->data();
  // Copying the bytes avoids reading a 32-bit value through a possibly unaligned pointer.
  auto word = [bytes](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  const int width = static_cast<int32_t>(word(4));
  const int height = static_cast<int32_t>(word(8));
  if (width <= 0 || height <= 0 || (bytes[14] | bytes[15] << 8) != 1) return;
  // Rows are padded to 4 bytes: a strip 70 pixels wide needs (70 + 31) / 32 * 4 = 12 bytes a row.
  const size_t stride = (static_cast<size_t>(width) + 31) / 32 * 4;
  const size_t bitsAt = 40 + 8;
  if (data->size() < bitsAt + stride * height) return;
  const int cell = width / 5;
  const int x0 = area.left + ((area.right - area.left) - cell) / 2;
  const int y0 = area.top + ((area.bottom - area.top) - height) / 2;
  // Colour index 0 is black: those pixels take the colour.
  gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
  for (int y = 0; y < height; ++y) {
    // A positive height means the rows are stored bottom-up, so the top line is the last one.
    const uint8_t* row = bytes + bitsAt + stride * (height - 1 - y);
    int runStart = -1;
    // The extra step at x == cell counts as no ink and closes a run that reaches the glyph's right
    // edge.
    for (int x = 0; x <= cell; ++x) {
      const int sx = index * cell + x;
      const bool ink = x < cell && ((row[sx / 8] >> (7 - sx % 8)) & 1) == 0;
      if (ink && runStart < 0) runStart = x;
      if (!ink && runStart >= 0) {
        const plat::ui::RECT run{x0 + runStart, y0 + y, x0 + x, y0 + y + 1};
        gdi::FillRect(dc, &run, brush);
        runStart = -1;
      }
    }
  }
  gdi::DeleteObject(brush);
}

}  // namespace today
