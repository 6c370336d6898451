/*
 * Provides five visualisations that draw the host's waveform and spectrum data into a panel
 * rectangle. They sit in one static table, handed out by index, whose descriptions are filled in
 * on the first request. Two of them redraw everything each frame and keep no state; the other
 * three hang a ClassicBuffer on userData in init, use it from frame to frame and free it in quit.
 * So init has to run before render, and quit before another init. Colours are looked up in the
 * host's table by word number, 0 being the background and 18 the curves.
 */
#include "vis_suite/classic_vis.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/message_box.h"
#include "vis_suite/drawing.h"
#include "vis_suite/library.h"

namespace vis_suite {

namespace gdi = plat::gdi;
using plat::ui::POINT;

namespace {

constexpr int kPoints = 288;

orv::VisModule Classic(std::int32_t (*init)(orv::VisModule*), std::int32_t (*render)(orv::VisModule*),
                       void (*quit)(orv::VisModule*)) {
  return {.description = u"",
          .hostFeatures = orv::VIS_FEATURE_HOST_CALL,
          .latencyMs = 25,
          .delayMs = 25,
          .spectrumChannels = 0,
          .waveformChannels = 2,
          .config = ClassicVisConfig,
          .init = init,
          .render = render,
          .quit = quit};
}

// The position is the index callers pass and also selects the description text, so reordering
// entries means reordering the texts from 307 on as well.
orv::VisModule g_classic[5] = {
    Classic(ClassicVisInit, RenderOscilloscope, ClassicVisQuit),
    Classic(ClassicVisInit, RenderSpectrum, ClassicVisQuit),
    Classic(ClassicVisInitBuffered, RenderVuSpectralPrint, ClassicVisQuitBuffered),
    Classic(ClassicVisInitBuffered, RenderOscillozoom, ClassicVisQuitBuffered),
    Classic(ClassicVisInitBuffered, RenderOscilloSpectralPrint, ClassicVisQuitBuffered),
};
// Owns the characters that each description points to; changing a string later would leave its
// module with a dangling pointer.
std::u16string g_names[5];

struct Area {
  int left, top, w, h;
};
Area AreaOf(const orv::VisModule& m) {
  return {m.drawRect.left, m.drawRect.top, m.drawRect.right - m.drawRect.left, m.drawRect.bottom - m.drawRect.top};
}

// Without a colour table every word is 0, which is black.
gdi::COLORREF Color(const orv::VisModule& m, int word) { return m.colors ? m.colors->colors[word] : 0; }

// The level colour word of a spectrum value: 18 - k for k = v x 17 / 256 >= 1, else the background.
int SpectrumWord(int k) { return k >= 1 ? 18 - k : 0; }

// A 24-bit DIB stores blue first, while a COLORREF has red in its lowest byte.
void PutPixel(std::uint8_t* p, gdi::COLORREF c) {
  p[0] = gdi::GetBValue(c);
  p[1] = gdi::GetGValue(c);
  p[2] = gdi::GetRValue(c);
}

ClassicBuffer* BufferOf(const orv::VisModule& m) { return static_cast<ClassicBuffer*>(m.userData); }

// Covers the first `height` rows only; the scratch half behind them keeps its content.
void ClearVisible(ClassicBuffer& b, gdi::COLORREF c) {
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) PutPixel(b.bits + y * b.stride + 3 * x, c);
}

// The position follows the current rectangle, but the size is the one fixed at init.
void CopyVisibleTo(gdi::HDC dc, const Area& a, const ClassicBuffer& b) {
  MemoryDc memory(dc, static_cast<gdi::HBITMAP>(b.bitmap));
  gdi::BitBlt(dc, a.left, a.top, b.width, b.height, memory.get(), 0, 0, gdi::SRCCOPY);
}

}  // namespace

orv::VisModule* GetClassicVisModule(std::int32_t index) {
  // A function-local static runs its initialiser once, so the texts are loaded on the first call
  // and the pointers stay stable afterwards.
  static const bool named = [] {
    for (std::uint32_t i = 0; i < 5; ++i) {
      g_names[i] = LoadText(307 + i);
      g_classic[i].description = g_names[i].c_str();
    }
    return true;
  }();
  (void)named;
  return index >= 0 && index < 5 ? &g_classic[index] : nullptr;
}

void ClassicVisConfig(orv::VisModule* module) {
  const std::u16string text = LoadText(306), caption = LoadText(200);
  plat::controls::MessageBox(module->hwndParent, text.c_str(), caption.c_str(), plat::controls::MB_SETFOREGROUND);
}

// The null userData is what BufferOf returns for the modules that have no buffer.
std::int32_t ClassicVisInit(orv::VisModule* module) {
  module->userData = nullptr;
  return 0;
}

std::int32_t ClassicVisInitBuffered(orv::VisModule* module) {
  const Area a = AreaOf(*module);
  auto* buffer = new ClassicBuffer;
  buffer->width = a.w;
  buffer->height = a.h;
  // Twice the height: the upper half is the picture, the lower half is scratch space for the zoom.
  // If creation fails, the buffer stays attached with a null bitmap and the renderers return
  // without drawing.
  buffer->bitmap = CreateDib24(a.w, 2 * a.h, &buffer->bits, &buffer->stride);
  if (buffer->bitmap && module->dc) {
    // Both halves start from the panel as shown.
    MemoryDc memory(module->dc, static_cast<gdi::HBITMAP>(buffer->bitmap));
    gdi::BitBlt(memory.get(), 0, 0, a.w, a.h, module->dc, a.left, a.top, gdi::SRCCOPY);
    gdi::BitBlt(memory.get(), 0, a.h, a.w, a.h, module->dc, a.left, a.top, gdi::SRCCOPY);
  }
  module->userData = buffer;
  return 0;
}

void ClassicVisQuit(orv::VisModule*) {}

void ClassicVisQuitBuffered(orv::VisModule* module) {
  if (ClassicBuffer* buffer = BufferOf(*module)) {
    if (buffer->bitmap) gdi::DeleteObject(static_cast<gdi::HBITMAP>(buffer->bitmap));
    delete buffer;
  }
  // With the pointer cleared, a second quit finds nothing to free.
  module->userData = nullptr;
}

namespace {
// The background, then one curve a channel: point i at x = i x w / 288, y from `y` (ch, i).
template <typename PointY>
std::int32_t RenderCurves(orv::VisModule* module, PointY y) {
  RenderDc dc(*module);
  if (!dc.get()) return 0;
  const Area a = AreaOf(*module);
  FillSolid(dc.get(), a.left, a.top, a.left + a.w, a.top + a.h, Color(*module, 0));
  // With no channels the loop is skipped, so `y` never divides by zero.
  const int n = ReadableChannels(*module);
  std::array<POINT, kPoints> points;
  for (int ch = 0; ch < n; ++ch) {
    // For w = 576 the last point, 287, lies at x = 574, a step short of the right edge.
    for (int i = 0; i < kPoints; ++i) points[i] = {a.left + i * a.w / kPoints, a.top + y(a, n, ch, i)};
    DrawLine(dc.get(), points, Color(*module, 18));
  }
  return 0;
}
}  // namespace

std::int32_t RenderOscilloscope(orv::VisModule* module) {
  return RenderCurves(module, [&](const Area& a, int n, int ch, int i) {
    // Each channel gets a band of h / n rows with silence in its middle. For h = 200 and n = 2,
    // sample 0 lands on row 50 for channel 0 and on row 150 for channel 1.
    return (ch * a.h + module->waveformData[ch][i] * a.h / 256 + a.h / 2) / n;
  });
}

std::int32_t RenderSpectrum(orv::VisModule* module) {
  return RenderCurves(module, [&](const Area& a, int n, int ch, int i) {
    // Values grow upwards from the bottom of the channel's band. For h = 200 and n = 2, channel 0
    // runs from row 99 at value 0 to row 0 at value 255.
    return ((ch + 1) * a.h - module->spectrumData[ch][i] * a.h / 256 - 1) / n;
  });
}

// Measures movement, not amplitude: it adds up the steps between neighbouring samples, read as
// unsigned bytes, so a flat signal gives 0 at any offset. A sum of 28800 gives level 100; the cap
// at 127 keeps the meter inside the panel.
std::int32_t VuLevel(const std::int8_t* samples) {
  std::int32_t sum = 0;
  auto at = [&](int k) { return static_cast<std::int32_t>(static_cast<std::uint8_t>(samples[k])); };
  for (int k = 1; k < static_cast<int>(orv::kVisSamples); ++k) sum += std::abs(at(k) - at(k - 1));
  return std::min(sum / 288, 127);
}

// A rectangle narrower than 16 pixels has no meter column: the spectral print takes the whole width.
std::int32_t RenderVuSpectralPrint(orv::VisModule* module) {
  RenderDc dc(*module);
  ClassicBuffer* buffer = BufferOf(*module);
  if (!dc.get() || !buffer || !buffer->bitmap) return 0;
  const Area a = AreaOf(*module);
  // The history lives on the panel itself, which is scrolled in place; the buffer only carries one
  // new row at a time. Hence the panel is cleared just once, on the first frame.
  if (buffer->frames == 0) FillSolid(dc.get(), a.left, a.top, a.left + a.w, a.top + a.h, Color(*module, 0));
  // For w = 320 the meter takes 20 pixels, 10 for each of two channels, and the print takes 300.
  const int meter = a.w / 16, pw = a.w - meter, n = ReadableChannels(*module);
  const plat::ui::RECT print{a.left + meter, a.top, a.left + a.w, a.top + a.h};
  // The print moves up one row before the new rows go in. The rectangle is also the clip, so the
  // meter column stays put.
  gdi::ScrollDC(dc.get(), 0, -1, &print, &print, nullptr, nullptr);
  for (int ch = 0; ch < n; ++ch) {
    const int level = VuLevel(module->waveformData[ch]);
    const int x0 = ch == 0 ? a.left : a.left + meter / n;
    const int x1 = ch == 0 && n > 1 ? a.left + meter / n : a.left + meter;
    const int top = a.top + a.h - level * a.h / 127;
    FillSolid(dc.get(), x0, a.top, x1, top, Color(*module, 0));
    // The bar's colour runs from word 17 at level 0 to word 1 at level 127; level 64 gives 17 - 8
    // = 9.
    FillSolid(dc.get(), x0, top, x1, a.top + a.h, Color(*module, 17 - level * 16 / 127));
    if (pw <= 0) continue;
    std::uint8_t* row = buffer->bits;
    // The second bound keeps the writes inside the bitmap if the rectangle has become wider since
    // init.
    for (int x = 0; x < pw && x < buffer->width; ++x) {
      // Spreads 256 values over the print: for pw = 300 the last pixel reads value 255. A value of
      // 15 still gives the background, 16 gives word 17.
      const int v = module->spectrumData[ch][x * 256 / pw];
      PutPixel(row + 3 * x, Color(*module, SpectrumWord(v * 17 / 256)));
    }
    MemoryDc memory(dc.get(), static_cast<gdi::HBITMAP>(buffer->bitmap));
    // Each channel's new row is the bottom one of its band. For h = 100 and n = 2 these are rows
    // 49 and 99, and row 49 covers what channel 1 has just scrolled up into channel 0's band.
    gdi::BitBlt(dc.get(), a.left + meter, a.top + (ch + 1) * a.h / n - 1, pw, 1, memory.get(), 0, 0, gdi::SRCCOPY);
  }
  ++buffer->frames;
  return 0;
}

// A rectangle of 2 pixels or less across (or down) has an empty zoom box: only the curve is drawn.
std::int32_t RenderOscillozoom(orv::VisModule* module) {
  RenderDc dc(*module);
  ClassicBuffer* buffer = BufferOf(*module);
  if (!dc.get() || !buffer || !buffer->bitmap) return 0;
  const Area a = AreaOf(*module);
  const int w = buffer->width, h = buffer->height;
  const gdi::COLORREF back = Color(*module, 0);
  if (buffer->frames == 0) {
    FillSolid(dc.get(), a.left, a.top, a.left + a.w, a.top + a.h, back);
    ClearVisible(*buffer, back);
  }
  // Leaves at least one pixel on each side of the box, so the blur below can read the right-hand
  // neighbour of the last pixel without leaving the row.
  const int bw = std::min(7 * w / 8, w - 2), bh = std::min(7 * h / 8, h - 2);
  MemoryDc memory(dc.get(), static_cast<gdi::HBITMAP>(buffer->bitmap));
  if (bw > 0 && bh > 0) {
    const int bx = (w - bw) / 2, by = (h - bh) / 2;
    // Division by three as a table: three channel bytes add up to at most 765, hence 766 entries.
    static const std::array<std::uint8_t, 766> third = [] {
      std::array<std::uint8_t, 766> t{};
      for (int i = 0; i < 766; ++i) t[i] = static_cast<std::uint8_t>(i / 3);
      return t;
    }();
    const int backChannel[3] = {gdi::GetBValue(back), gdi::GetGValue(back), gdi::GetRValue(back)};
    for (int y = by; y < by + bh; ++y) {
      std::uint8_t* p = buffer->bits + y * buffer->stride + 3 * bx;
      // Averages each pixel with its right neighbour and the background, so old curves fade and
      // drift left. Going left to right matters, because the neighbour must still hold its old
      // value.
      for (int x = 0; x < bw; ++x, p += 3)
        for (int c = 0; c < 3; ++c) p[c] = third[p[c] + p[c + 3] + backChannel[c]];
    }
    // The box stretched over the whole picture (nearest pixel) into the scratch half, then back.
    std::vector<int> column(static_cast<std::size_t>(w));
    // Byte offsets of the source pixels, worked out once for all rows. For w = 160 the box is 140
    // wide from x = 10, so x = 0 reads pixel 10 and x = 159 reads pixel 149.
    for (int x = 0; x < w; ++x) column[x] = 3 * (bx + x * bw / w);
    // Source and target overlap, so stretching in place would read pixels already overwritten.
    std::uint8_t* scratch = buffer->bits + static_cast<std::ptrdiff_t>(h) * buffer->stride;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* from = buffer->bits + (by + y * bh / h) * buffer->stride;
      std::uint8_t* to = scratch + y * buffer->stride;
      for (int x = 0; x < w; ++x, to += 3) std::memcpy(to, from + column[x], 3);
    }
    std::memcpy(buffer->bits, scratch, static_cast<std::size_t>(h) * buffer->stride);
  }
  const int n = ReadableChannels(*module);
  std::array<POINT, kPoints> points;
  for (int ch = 0; ch < n; ++ch) {
    for (int i = 0; i < kPoints; ++i) {
      const int s = module->waveformData[ch][i];
      // Buffer coordinates, without the panel's offset, since the curve goes into the bitmap. It
      // is drawn after the zoom, so it is sharp now and gets blurred from the next frame on.
      points[i] = {i * w / kPoints, (ch * h + s * h / 256 + h / 2) / n};
    }
    const gdi::COLORREF line = Color(*module, 18);
    WalkPolyline(points, [&](int x, int y) {
      // This writes straight to memory with no clipping by GDI, so the bounds test is what keeps
      // it inside the visible half.
      if (x >= 0 && y >= 0 && x < w && y < h) PutPixel(buffer->bits + y * buffer->stride + 3 * x, line);
    });
  }
  gdi::BitBlt(dc.get(), a.left, a.top, w, h, memory.get(), 0, 0, gdi::SRCCOPY);
  ++buffer->frames;
  return 0;
}

std::int32_t RenderOscilloSpectralPrint(orv::VisModule* module) {
  RenderDc dc(*module);
  ClassicBuffer* buffer = BufferOf(*module);
  if (!dc.get() || !buffer || !buffer->bitmap) return 0;
  const Area a = AreaOf(*module);
  const int w = buffer->width, h = buffer->height, n = ReadableChannels(*module);
  if (buffer->frames == 0) {
    FillSolid(dc.get(), a.left, a.top, a.left + a.w, a.top + a.h, Color(*module, 0));
    ClearVisible(*buffer, Color(*module, 0));
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = buffer->bits + y * buffer->stride;
    // Shifts the history one pixel left to free the last column. The ranges overlap, which memmove
    // allows and memcpy does not.
    std::memmove(row, row + 3, static_cast<std::size_t>(w - 1) * 3);
  }
  for (int up = 0; up < h; ++up) {
    const int index = up * 256 / h;
    int k = 0;
    if (n > 0) k = module->spectrumData[0][index] * 17 / 256;
    // The mean is taken of the scaled levels, not of the raw values: 16 and 0 give 8, which is
    // colour word 10.
    if (n > 1) k = (k + module->spectrumData[1][index] * 17 / 256) / 2;
    // Value 0 sits on the bottom row and higher indexes go up.
    PutPixel(buffer->bits + (h - 1 - up) * buffer->stride + 3 * (w - 1), Color(*module, SpectrumWord(k)));
  }
  // The curve is drawn on the panel only after this copy, so it never enters the scrolling history
  // and the next frame's copy wipes it.
  CopyVisibleTo(dc.get(), a, *buffer);
  if (n > 0) {
    std::array<POINT, kPoints> points;
    for (int i = 0; i < kPoints; ++i) {
      const int s = n > 1 ? (module->waveformData[0][i] + module->waveformData[1][i]) / 2 : module->waveformData[0][i];
      points[i] = {a.left + i * a.w / kPoints, a.top + a.h / 2 + s * a.h / 256};
    }
    DrawLine(dc.get(), points, Color(*module, 18));
  }
  ++buffer->frames;
  return 0;
}

}  // namespace vis_suite
