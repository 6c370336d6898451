#pragma once
// A module record drawing into a 24-bit picture of its own, in a private registry store: what the panel
// hands a visualization, without the panel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "pluginapi/records.h"
#include "support/registry_fixture.h"

namespace vistest {

namespace gdi = plat::gdi;

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    gdi::BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    bitmap_ = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    dc_ = gdi::CreateCompatibleDC(nullptr);
    old_ = gdi::SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    gdi::SelectObject(dc_, old_);
    gdi::DeleteDC(dc_);
    gdi::DeleteObject(bitmap_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  gdi::HDC dc() const { return dc_; }
  gdi::COLORREF At(int x, int y) const { return gdi::GetPixel(dc_, x, y); }
  std::vector<gdi::COLORREF> Pixels() const {
    std::vector<gdi::COLORREF> all;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) all.push_back(At(x, y));
    return all;
  }
  int Count(gdi::COLORREF color) const {
    int n = 0;
    for (gdi::COLORREF c : Pixels()) n += c == color;
    return n;
  }

 private:
  int width_, height_;
  gdi::HBITMAP bitmap_ = nullptr;
  gdi::HDC dc_ = nullptr;
  gdi::HGDIOBJ old_ = nullptr;
};

// Distinct colours: background black, level colours in steps, line colour white.
inline orv::VisColorBlock TestColors() {
  orv::VisColorBlock block;
  for (int i = 0; i < 24; ++i) block.colors[i] = gdi::RGB(static_cast<uint8_t>(10 * i), static_cast<uint8_t>(5 * i), 100);
  block.colors[0] = gdi::RGB(0, 0, 0);
  block.colors[18] = gdi::RGB(255, 255, 255);
  return block;
}

// Binds `module` to the canvas: the fields the host fills before init and render.
inline void Bind(orv::VisModule* module, const Canvas& canvas, orv::VisRect rect, orv::VisColorBlock* colors,
                 int channels) {
  module->dc = canvas.dc();
  module->drawRect = rect;
  module->colors = colors;
  module->channelCount = static_cast<std::uint16_t>(channels);
}

// A sine of `amplitude` in both channels' waveforms and a ramp in their spectra.
inline void FillSignal(orv::VisModule* module, int amplitude) {
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 576; ++i) {
      module->waveformData[ch][i] = static_cast<int8_t>(amplitude * ((i / 8 + ch) % 2 ? 1 : -1));
      module->spectrumData[ch][i] = static_cast<uint8_t>(255 - i * 255 / 575);
    }
}

}  // namespace vistest
