// Test visualization library (version-3 header) that draws: its one module paints its area in the
// panel's colours, sixteen bars from the spectrum and a trace of the waveform, so that a picture of it
// shows which samples and colours it was given and where it was told to draw.
#include <algorithm>

#include "pluginapi/records.h"

// The few drawing calls of the platform layer the module makes, declared as the layer has them (a
// plug-in brings its own declarations of the system it runs on).
namespace plat::ui {
struct RECT {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
}  // namespace plat::ui
namespace plat::gdi {
struct BrushTag;
BrushTag* CreateSolidBrush(std::uint32_t color);
int FillRect(DcTag* dc, const plat::ui::RECT* rect, BrushTag* brush);
bool DeleteObject(void* object);
}  // namespace plat::gdi

namespace {

constexpr int kBars = 16;

void Fill(orv::VisModule* module, int left, int top, int right, int bottom, std::uint32_t color) {
  if (right <= left || bottom <= top) return;
  plat::gdi::BrushTag* brush = plat::gdi::CreateSolidBrush(color);
  const plat::ui::RECT r{left, top, right, bottom};
  plat::gdi::FillRect(module->dc, &r, brush);
  plat::gdi::DeleteObject(brush);
}

std::int32_t Init(orv::VisModule*) { return 0; }

std::int32_t Render(orv::VisModule* module) {
  if (!module->dc || !module->colors) return 0;
  const orv::VisRect area = module->drawRect;
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return 0;
  const std::uint32_t* colors = module->colors->colors;
  Fill(module, area.left, area.top, area.right, area.bottom, colors[0]);
  // Bars over the lower 512 spectrum entries, each the loudest of its band.
  constexpr int kBand = 512 / kBars;
  for (int bar = 0; bar < kBars; ++bar) {
    int loudest = 0;
    for (int k = 0; k < kBand; ++k) loudest = std::max<int>(loudest, module->spectrumData[0][bar * kBand + k]);
    const int height = loudest * h / 255;
    const int x0 = area.left + bar * w / kBars, x1 = area.left + (bar + 1) * w / kBars - 1;
    Fill(module, x0, area.bottom - height, x1, area.bottom, colors[3 + bar % 14]);
  }
  // The first channel's waveform as a trace of two-pixel dots across the area.
  const int middle = area.top + h / 2;
  for (int x = 0; x < w; x += 2) {
    const int y = middle + module->waveformData[0][x * static_cast<int>(orv::kVisSamples) / w] * (h / 2) / 128;
    Fill(module, area.left + x, y - 1, area.left + x + 2, y + 1, colors[18]);
  }
  return 0;
}

void Quit(orv::VisModule*) {}

orv::VisModule g_module = {.description = u"Bars and Trace", .init = Init, .render = Render, .quit = Quit};

orv::VisModule* Module(std::int32_t index) { return index == 0 ? &g_module : nullptr; }
orv::VisLibraryHeader g_header = {3, u"Paint Vis", &Module};

}  // namespace

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() { return &g_header; }
