// links: app core skin controls library decoders mpg123
// The visualization's display tick and its share of the decode thread.
// - BM_Tick/<mode>: one display tick with a due sample block at 480x640 in each built-in mode (1
//   oscilloscope, 2 spectrum, 3 album art), the panel drawing into the real player window's skin. Goal:
//   under 1.6 ms a tick (5% of one core at 30 frames a second).
// - BM_PluginFrame: one display tick with a due block and a bound plug-in module over the large area: the
//   host's part (choosing and converting the block, the module's waveform and spectrum, colour cycling,
//   lending the DC) and the drawing test plug-in's own (its area filled, sixteen bars, a trace).
// - BM_DecodeSecond and BM_AddSamplesSecond: one second of a 44.1 kHz stereo MP3 decoded, and the same PCM
//   handed to the ring as the decoder hands it (one MP3 frame a call). Goal: AddSamples under 1% of
//   decoding.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/vis/vis_panel.h"
#include "app/vis/vis_samples.h"
#include "core/core_messages.h"
#include "core_session.h"
#include "foundation/settings.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/text/bstr.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/skin_packages.h"
#include "skin/skin_view.h"
#include "skin/ui_cache.h"
#include "skin_bench_window.h"

namespace {

namespace ui = plat::ui;

using namespace skin_bench;

char g_home[] = "/tmp/orvanto-bench-vis-XXXXXX";
const bool environment = UseHeadlessDevice(g_home);

std::vector<int16_t> Tones() {
  std::vector<int16_t> pcm(576 * 2);
  for (int f = 0; f < 576; ++f) {
    pcm[2 * f] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 9 * f / 576.0));
    pcm[2 * f + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 61 * f / 576.0));
  }
  return pcm;
}

// The 480x640 default skin in a window over a headless core: made once, as the process has one core.
struct Stage {
  ui::HWND window = nullptr;
  std::unique_ptr<tool::CoreSession> session;
  std::shared_ptr<orv::Skin> skin;
  ui::RECT small{};
  ui::RECT large{};
  bool ready = false;
};

Stage& TheStage() {
  static Stage stage = [] {
    Stage s;
    plat::gdi::ConfigureScreen(kWidth, kHeight, 16);
    ui::WNDCLASS skinClass;
    skinClass.lpfnWndProc = SkinWindowProc;
    skinClass.lpszClassName = u"BenchVisWindow";
    ui::RegisterClass(&skinClass);
    s.window = ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, nullptr, nullptr);
    // The core loads the plug-ins of its program folder at start: the drawing test plug-in's.
    plat::folders::SetProgramFolder(plat::text::Utf8ToUtf16(ORVANTO_BENCH_VIS_PLUGINS));
    s.session = std::make_unique<tool::CoreSession>();
    s.skin = std::make_shared<orv::Skin>(s.window, nullptr);
    if (!s.skin->LoadFile(ORVANTO_BENCH_BIN_DIR u"/default-480x640.osz")) return s;
    orv::FitSkinToWindow(*s.skin, s.window);
    g_skin = s.skin.get();
    s.session->core().SetSkin(s.skin);
    s.session->core().SendPlayerEvent(0, 0);
    ui::InvalidateRect(s.window, nullptr, true);
    ui::UpdateWindow(s.window);
    orv::SkinElement* element = s.skin->FindElementByName(u"VISSMALL");
    if (!element) return s;
    ui::RECT bounds;
    element->GetRegionBounds(&bounds);
    s.small = s.skin->ToWindowRect(bounds);
    // The large area: the skin's VISLARGE, else the playlist's list.
    orv::SkinElement* large = s.skin->FindElementByName(u"VISLARGE");
    if (!large) large = s.skin->FindElementByName(u"PLAYLISTLIST");
    if (!large) return s;
    large->GetRegionBounds(&bounds);
    s.large = s.skin->ToWindowRect(bounds);
    s.ready = true;
    return s;
  }();
  return stage;
}

// A panel laid out at the skin's VISSMALL over the stage's core, opened as a decoder opens it.
template <class Body>
void WithSkinAndPanel(benchmark::State& state, int32_t visMode, Body body) {
  Stage& stage = TheStage();
  if (!stage.ready) return state.SkipWithError("no skin or no VISSMALL");
  orv::PlayerCore& core = stage.session->core();
  core.settings().visMode = visMode;
  core.settings().visSpeed = 30;
  orv::vis::VisPanel panel;
  panel.AttachCore(&core);
  panel.SetSmallRect(stage.small);
  orv::VisColorBlock colors;
  for (uint32_t i = 0; i < 24; ++i) colors.colors[i] = 0x10101u * (i * 10);
  panel.SetVisColors(colors);
  panel.Open(5000, 44100);
  DispatchPending();
  body(panel);
  panel.Close();
  DispatchPending();
}

void BM_Tick(benchmark::State& state) {
  const auto tones = Tones();
  WithSkinAndPanel(state, static_cast<int32_t>(state.range(0)), [&](orv::vis::VisPanel& panel) {
    for (auto _ : state) {
      state.PauseTiming();
      // The decoder's part: one block due at the (stopped) output position.
      panel.AddSamples(tones.data(), static_cast<int32_t>(tones.size() * 2), 2, 16, -20);
      state.ResumeTiming();
      panel.RenderFrame(0);
    }
  });
}

std::vector<int16_t> DecodeFixture(double* seconds) {
  std::vector<int16_t> pcm;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return pcm;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(h, ORVANTO_FIXTURES_DIR "/mp3/cbr128.mp3") == MPG123_OK) {
    unsigned char buffer[16384];
    size_t done = 0;
    int rc;
    while ((rc = mpg123_read(h, buffer, sizeof buffer, &done)) == MPG123_OK || rc == MPG123_NEW_FORMAT || done) {
      const auto* samples = reinterpret_cast<const int16_t*>(buffer);
      pcm.insert(pcm.end(), samples, samples + done / 2);
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  *seconds = static_cast<double>(pcm.size()) / (44100.0 * 2);
  return pcm;
}

void BM_DecodeSecond(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    auto pcm = DecodeFixture(&seconds);
    benchmark::DoNotOptimize(pcm.data());
  }
  // Seconds of audio per second of work: AddSamples' share of decoding is the ratio of the two figures.
  state.counters["audio_s_per_s"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSecond)->Unit(benchmark::kMillisecond);

void BM_AddSamplesSecond(benchmark::State& state) {
  double seconds = 0;
  const auto pcm = DecodeFixture(&seconds);
  orv::vis::VisSampleRing ring;
  ring.Allocate(orv::vis::VisRingCount(30, 5000));
  constexpr int32_t kFrameBytes = 1152 * 4;  // one MP3 frame of 16-bit stereo
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  const auto total = static_cast<int32_t>(pcm.size() * 2);
  int64_t stamp = 0;
  for (auto _ : state) {
    for (int32_t at = 0; at + kFrameBytes <= total; at += kFrameBytes) {
      ring.Store(bytes + at, kFrameBytes, 2, 16, static_cast<int32_t>(stamp), 44100, 30);
      stamp += 1152 * 1000 / 44100;
      // The tick takes blocks as they fall due; without it the ring would stay full.
      if (const int32_t due = ring.Choose(static_cast<int32_t>(stamp), 33); due >= 0) ring.Take(due, nullptr);
    }
  }
  // Seconds of audio per second of work: AddSamples' share of decoding is the ratio of the two figures.
  state.counters["audio_s_per_s"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddSamplesSecond)->Unit(benchmark::kMicrosecond);

void BM_PluginFrame(benchmark::State& state) {
  const auto tones = Tones();
  Stage& stage = TheStage();
  orv::Settings& settings = stage.session->core().settings();
  settings.SetVisPlugin(u"vis_paint_bench.so", 0);
  settings.visFlags = 0x3F;
  settings.visFullscreen = 0;
  settings.visPersistence = 0;
  WithSkinAndPanel(state, 0x10, [&](orv::vis::VisPanel& panel) {
    panel.SetLargeRect(stage.large);
    panel.ActivateVisModule(1);
    if (!panel.BoundModule()) return state.SkipWithError("the drawing plug-in did not bind");
    for (auto _ : state) {
      state.PauseTiming();
      panel.AddSamples(tones.data(), static_cast<int32_t>(tones.size() * 2), 2, 16, -20);
      state.ResumeTiming();
      panel.RenderFrame(0);
    }
    panel.ActivateVisModule(0);
  });
}

// Last: the stage they make stays for the process.
BENCHMARK(BM_PluginFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
