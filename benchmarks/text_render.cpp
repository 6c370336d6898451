// links: platform
// Drawing text: 1,000 lines of 30 characters rendered into a coverage sink that blends each mask into an
// 8-bit 480x640 frame (clipped), through a cold glyph cache (every glyph rasterised by FreeType) and a
// warm one (what a redraw costs). The third argument 0 leaves out the blending, to show the engine alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/text/draw_text.h"
#include "platform/gdi/text/font.h"
#include "text_lines.h"

namespace {

using namespace plat::gdi::text;

constexpr int kWidth = 480;
constexpr int kHeight = 640;

struct FrameSink : CoverageSink {
  explicit FrameSink(bool blend) : blend(blend) {}
  bool blend;
  std::vector<uint8_t> frame = std::vector<uint8_t>(kWidth * kHeight);
  void Mask(const CoverageMask& m) override {
    if (!blend) {
      frame[0] += m.coverage[0];
      return;
    }
    const int x0 = std::max(m.x, 0), x1 = std::min(m.x + m.width, kWidth);
    const int y0 = std::max(m.y, 0), y1 = std::min(m.y + m.height, kHeight);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* src = m.coverage + (y - m.y) * m.pitch - m.x;
      uint8_t* dst = frame.data() + y * kWidth;
      for (int x = x0; x < x1; ++x) dst[x] = std::max(dst[x], src[x]);
    }
  }
  void Fill(const TextRect&) override {}
};

std::shared_ptr<const Font> FontFor(int escapement, bool antialiased) {
  FontSpec spec;
  spec.face = u"Tahoma";
  spec.height = -12;
  spec.escapement = escapement;
  spec.antialiased = antialiased;
  return OpenFont(spec);
}

void RenderAll(const Font& font, FrameSink& sink, int escapement) {
  int i = 0;
  for (const auto& line : BenchmarkLines()) {
    const int y = (i++ * 14) % kHeight;
    if (escapement == 0) {
      RenderRun(font, line, 4, y, sink);
    } else {
      RenderRun(font, line, y % kWidth, kHeight - 4, sink);
    }
  }
}

// args: escapement, antialiased, blend
void RenderLines(benchmark::State& state, bool cold) {
  const int escapement = static_cast<int>(state.range(0));
  const auto font = FontFor(escapement, state.range(1) != 0);
  FrameSink sink(state.range(2) != 0);
  RenderAll(*font, sink, escapement);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      ClearGlyphCache();
      state.ResumeTiming();
    }
    RenderAll(*font, sink, escapement);
    benchmark::DoNotOptimize(sink.frame.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void Variants(benchmark::internal::Benchmark* b) {
  b->Args({0, 1, 1})->Args({0, 0, 1})->Args({900, 1, 1})->Args({300, 1, 1})->Args({0, 1, 0});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(RenderLines, cold, true)->Apply(Variants);
BENCHMARK_CAPTURE(RenderLines, warm, false)->Apply(Variants);

// Laying out the same 1,000 lines as one word-wrapped, ellipsised text in a 240-pixel column.
void BM_LayoutDrawText(benchmark::State& state) {
  const auto font = FontFor(0, true);
  std::u16string text;
  for (const auto& line : BenchmarkLines()) text += line + u"\r\n";
  for (auto _ : state) {
    auto layout = LayoutDrawText(*font, text, {0, 0, 240, 320}, DT_WORDBREAK | DT_END_ELLIPSIS);
    benchmark::DoNotOptimize(layout.lines.data());
  }
}
BENCHMARK(BM_LayoutDrawText)->Unit(benchmark::kMillisecond);

}  // namespace
