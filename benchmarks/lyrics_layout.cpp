// links: gen_suite_code
// Laying out 8 KB of lyrics that are one long paragraph at 240 pixels in the default font (goal under
// 20 ms): each break takes the fitting prefix from the font's fit count rather than measuring every
// shorter prefix.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "gen_suite/lyrics_viewer.h"
#include "platform/gdi/gdi.h"

namespace {

namespace gdi = plat::gdi;

void BM_LayoutOneParagraph(benchmark::State& state) {
  setenv("ORVANTO_DISPLAY", "none", 1);
  gdi::ConfigureScreen(240, 320, 16);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::LOGFONT look;
  look.lfHeight = -12;
  look.lfWeight = 400;
  gdi::HFONT font = gdi::CreateFontIndirect(&look);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
  const char16_t* const words[] = {u"the ", u"river ", u"carried ", u"every ", u"song ", u"we ", u"never ", u"sang "};
  std::u16string text;
  for (int i = 0; text.size() * 2 < 8192; ++i) text += words[i % 8];
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto laid = gen_suite::LayoutLyrics(dc, 240, text);
    lines = laid.size();
    benchmark::DoNotOptimize(laid.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(font);
  gdi::DeleteDC(dc);
}
BENCHMARK(BM_LayoutOneParagraph)->Unit(benchmark::kMillisecond);

}  // namespace
