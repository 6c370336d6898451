// links: platform SDL2
// The drawing layer against SDL2's own blitter on the same 16-bit surfaces: a 240x320 copy, a 2x stretch
// to 480x640, a masked (colour-keyed for SDL) copy of the same size; 1,000 lines of 30 characters; and a
// full 480x640 redraw of a skin-like scene (background, masked buttons, a stretched picture, a gradient
// bar and text). Goals: copies and stretches no slower than SDL's; the redraw under 2 ms.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "text_lines.h"

namespace {

using namespace plat::gdi;

// A memory DC holding a top-down 5-6-5 DIB section filled with a pattern; SDL wraps the same pixels.
struct Bitmap {
  Bitmap(int w, int h) : width(w), height(h) {
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 12);
    BITMAPINFOHEADER hdr;
    hdr.biWidth = w;
    hdr.biHeight = -h;
    hdr.biBitCount = 16;
    hdr.biCompression = BI_BITFIELDS;
    std::memcpy(info.data(), &hdr, sizeof hdr);
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(info.data() + sizeof hdr, masks, sizeof masks);
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    DIBSECTION ds;
    GetObject(bitmap, sizeof ds, &ds);
    pitch = ds.dsBm.bmWidthBytes;
    auto* p = static_cast<uint16_t*>(bits);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[y * (pitch / 2) + x] = static_cast<uint16_t>((x * 7 + y * 13) & 0xFFFF);
    sdl = SDL_CreateRGBSurfaceWithFormatFrom(bits, w, h, 16, pitch, SDL_PIXELFORMAT_RGB565);
  }
  ~Bitmap() {
    SDL_FreeSurface(sdl);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  int width, height, pitch = 0;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  void* bits = nullptr;
  SDL_Surface* sdl = nullptr;
};

// A 1-bit mask with a disc cleared (drawn) in every 48-pixel cell; the source gets the SDL colour key
// (magenta) outside the discs.
HBITMAP DiscMask(int w, int h, Bitmap* keyed) {
  const int stride = (w + 15) / 16 * 2;
  std::vector<uint8_t> bits(stride * h, 0);
  auto* p = static_cast<uint16_t*>(keyed->bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x % 48 - 24, dy = y % 48 - 24;
      if (dx * dx + dy * dy > 20 * 20) {
        bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        p[y * (keyed->pitch / 2) + x] = 0xF81F;
      }
    }
  return CreateBitmap(w, h, 1, 1, bits.data());
}

void BM_Copy240x320_Gdi(benchmark::State& state) {
  Bitmap src(240, 320), dst(240, 320);
  for (auto _ : state) BitBlt(dst.dc, 0, 0, 240, 320, src.dc, 0, 0, SRCCOPY);
}
void BM_Copy240x320_Sdl(benchmark::State& state) {
  Bitmap src(240, 320), dst(240, 320);
  for (auto _ : state) SDL_BlitSurface(src.sdl, nullptr, dst.sdl, nullptr);
}
void BM_Stretch2x_Gdi(benchmark::State& state) {
  Bitmap src(240, 320), dst(480, 640);
  for (auto _ : state) StretchBlt(dst.dc, 0, 0, 480, 640, src.dc, 0, 0, 240, 320, SRCCOPY);
}
void BM_Stretch2x_Sdl(benchmark::State& state) {
  Bitmap src(240, 320), dst(480, 640);
  SDL_Rect to{0, 0, 480, 640};
  for (auto _ : state) SDL_BlitScaled(src.sdl, nullptr, dst.sdl, &to);
}
void BM_Masked240x320_Gdi(benchmark::State& state) {
  Bitmap src(240, 320), dst(240, 320);
  HBITMAP mask = DiscMask(240, 320, &src);
  for (auto _ : state) MaskBlt(dst.dc, 0, 0, 240, 320, src.dc, 0, 0, mask, 0, 0, 0xCCAA0029);
  DeleteObject(mask);
}
void BM_Masked240x320_SdlColorKey(benchmark::State& state) {
  Bitmap src(240, 320), dst(240, 320);
  HBITMAP mask = DiscMask(240, 320, &src);
  SDL_SetColorKey(src.sdl, SDL_TRUE, 0xF81F);
  for (auto _ : state) SDL_BlitSurface(src.sdl, nullptr, dst.sdl, nullptr);
  DeleteObject(mask);
}

HFONT BodyFont(int height) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = 400;
  std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
  return CreateFontIndirect(&lf);
}

void BM_Text1000Lines_Gdi(benchmark::State& state) {
  Bitmap dst(480, 640);
  HFONT font = BodyFont(-12);
  SelectObject(dst.dc, font);
  SetBkMode(dst.dc, TRANSPARENT);
  SetTextColor(dst.dc, RGB(255, 255, 255));
  const auto& lines = BenchmarkLines();
  for (auto _ : state)
    for (size_t i = 0; i < lines.size(); ++i)
      TextOut(dst.dc, 4, static_cast<int>(i * 16 % 624), lines[i].data(), static_cast<int>(lines[i].size()));
  SelectObject(dst.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// A skin frame: background copy, 12 masked 48x48 buttons, a 2x stretched 100x100 picture, a gradient
// progress bar, a filled panel and ten lines of text.
void BM_SkinRedraw480x640_Gdi(benchmark::State& state) {
  Bitmap back(480, 640), buttons(480, 48), art(100, 100), screen(480, 640);
  HBITMAP mask = DiscMask(480, 48, &buttons);
  HFONT font = BodyFont(-14);
  SelectObject(screen.dc, font);
  SetBkMode(screen.dc, TRANSPARENT);
  HBRUSH panel = CreateSolidBrush(RGB(20, 30, 60));
  const auto& lines = BenchmarkLines();
  for (auto _ : state) {
    BitBlt(screen.dc, 0, 0, 480, 640, back.dc, 0, 0, SRCCOPY);
    RECT p{16, 80, 464, 300};
    FillRect(screen.dc, &p, panel);
    StretchBlt(screen.dc, 140, 90, 200, 200, art.dc, 0, 0, 100, 100, SRCCOPY);
    TRIVERTEX v[2] = {{16, 320, 0xFF00, 0x8000, 0, 0}, {464, 336, 0x2000, 0x4000, 0xFF00, 0}};
    GRADIENT_RECT g{0, 1};
    GradientFill(screen.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
    for (int i = 0; i < 12; ++i)
      MaskBlt(screen.dc, 16 + (i % 6) * 76, 480 + (i / 6) * 60, 48, 48, buttons.dc, (i % 10) * 48, 0, mask,
              (i % 10) * 48, 0, 0xCCAA0029);
    SetTextColor(screen.dc, RGB(255, 255, 255));
    for (int i = 0; i < 10; ++i)
      TextOut(screen.dc, 20, 350 + i * 12, lines[i].data(), static_cast<int>(lines[i].size()));
  }
  SelectObject(screen.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteObject(panel);
  DeleteObject(mask);
}

BENCHMARK(BM_Copy240x320_Gdi);
BENCHMARK(BM_Copy240x320_Sdl);
BENCHMARK(BM_Stretch2x_Gdi);
BENCHMARK(BM_Stretch2x_Sdl);
BENCHMARK(BM_Masked240x320_Gdi);
BENCHMARK(BM_Masked240x320_SdlColorKey);
BENCHMARK(BM_Text1000Lines_Gdi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinRedraw480x640_Gdi)->Unit(benchmark::kMicrosecond);

}  // namespace
