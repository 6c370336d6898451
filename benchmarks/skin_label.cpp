// links: skin
// One marquee step of a 200x16 title label, repainted into a 16-bit surface as the display tick does: drawn
// glyph by glyph from an alphabet, and with a font. The ring is built once by the text, so a step only
// moves indexes and repaints through the label's kept off-screen bitmap. Goal: well under 1 ms a step, so
// the once-a-second tick costs nothing noticeable.
#include <benchmark/benchmark.h>

#include "platform/gdi/gdi.h"
#include "skin/dib.h"
#include "skin/skin.h"
#include "skin/skin_label.h"
#include "skin/ui_cache.h"

namespace {

using namespace plat::gdi;

constexpr int kW = 240, kH = 40;

// A screen-compatible bitmap of `background` with `ink` boxes of cell - 2 x height - 2 every `cell` pixels.
HBITMAP Cells(int width, int height, int cell, COLORREF background, COLORREF ink) {
  HDC screen = GetDC(nullptr);
  HBITMAP b = orv::CreateCompatibleDib(screen, width, height);
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  HBRUSH back = CreateSolidBrush(background), fore = CreateSolidBrush(ink);
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, back);
  for (int x = 0; x + cell <= width; x += cell) {
    const RECT box{x + 1, 1, x + cell - 1, height - 1};
    FillRect(dc, &box, fore);
  }
  DeleteObject(back);
  DeleteObject(fore);
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

void Marquee(benchmark::State& state, int alphabetOrFont) {
  orv::Skin skin(nullptr, nullptr);
  HBITMAP background = Cells(kW, kH, 16, RGB(20, 40, 90), RGB(40, 60, 110));
  skin.AddBitmap(&background, 1, {});
  skin.SetBackground(1);
  HBITMAP strip = Cells(69 * 8, 12, 8, RGB(0, 0, 0), RGB(250, 250, 250));
  skin.AddAlphabet(&strip, 2, 8, 12, 0, 0, {});
  skin.AddFont(3, u"Tahoma", 14, 400, 0, RGB(255, 255, 0));
  orv::SkinElementDescription d;
  d.kind = orv::kSkinKindLabel;
  d.name = u"SONGTITLE";
  d.values = {0, alphabetOrFont, 0};
  d.region.SetRect(RECT{20, 12, 220, 28});
  auto* label = static_cast<orv::SkinLabel*>(orv::SkinElementFactory(&skin, d));
  skin.AddElementToCurrentGroup(label);
  label->SetText(u"12. Somebody - A Rather Long Song Title That Does Not Fit <04:31>", false);

  HDC screen = GetDC(nullptr);
  HBITMAP target = orv::CreateCompatibleDib(screen, kW, kH);
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  for (auto _ : state) {
    label->ScrollStep();
    label->Paint(nullptr, dc);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(target);
  skin.DeleteElements();
  orv::UICache::Release();
}

void BM_LabelMarqueeStepAlphabet(benchmark::State& state) { Marquee(state, 2); }
void BM_LabelMarqueeStepFont(benchmark::State& state) { Marquee(state, 3); }

}  // namespace

BENCHMARK(BM_LabelMarqueeStepAlphabet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelMarqueeStepFont)->Unit(benchmark::kMicrosecond);
