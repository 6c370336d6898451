// links: vis_suite_code
// The visualization library's frames, each module drawing into a 16-bit picture as the panel's window
// DC is: ms per frame of every visualization at 240x320 and 480x640 (FX at scale 1), and the album art's
// tick when nothing changed. Goals: FX and classic at most 1 ms at 240x320 and 4 ms at 480x640; the
// album art's unchanged tick under 0.2 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "pluginapi/host_messages.h"
#include "vis_suite/library.h"

namespace {

namespace gdi = plat::gdi;

// A private registry store, so that the FX settings are the defaults (scale 1).
const bool g_store = [] {
  char folder[] = "/tmp/orvanto-bench-vis-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  std::string error;
  plat::registry::Open(std::string(folder) + "/registry.db", &error);
  return true;
}();

// The settings as the player's host call opens them: the library's plug-in key.
std::int32_t Host(std::uint32_t id, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (id != orv::HOSTMSG_GET_PLUGIN_KEY || outSize != sizeof(void*)) return orv::kHostMsgFailed;
  plat::registry::HKEY key{};
  plat::registry::RegCreateKeyEx(plat::registry::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\vis_suite", &key);
  void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
  std::memcpy(out, &word, sizeof word);
  return 0;
}

struct Target {
  Target(int w, int h) {
    bitmap = gdi::CreateCompatibleBitmap(nullptr, w, h);
    dc = gdi::CreateCompatibleDC(nullptr);
    old = gdi::SelectObject(dc, bitmap);
  }
  ~Target() {
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bitmap);
  }
  gdi::HBITMAP bitmap;
  gdi::HDC dc;
  gdi::HGDIOBJ old;
};

void BM_Frame(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0)), w = static_cast<int>(state.range(1)),
            h = static_cast<int>(state.range(2));
  (void)g_store;
  Target target(w, h);
  orv::VisColorBlock colors;
  for (int i = 0; i < 24; ++i) colors.colors[i] = gdi::RGB(static_cast<uint8_t>(i * 10), static_cast<uint8_t>(255 - i * 10), 128);
  orv::VisModule* m = vis_suite::GetVisModule(index);
  static char16_t path[] = u"/music/track.mp3";
  m->dc = target.dc;
  m->drawRect = {0, 0, w, h};
  m->colors = &colors;
  m->channelCount = 2;
  m->hostCall = Host;
  m->nowPlayingPath = path;
  m->playerState = 0x80 | 0x40;
  m->playLength = 200000;
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 576; ++i) {
      m->waveformData[ch][i] = static_cast<int8_t>(100 * std::sin(i * (0.1 + ch * 0.05)));
      m->spectrumData[ch][i] = static_cast<uint8_t>(255 - i * 255 / 575);
    }
  if (m->init(m) < 0) {
    state.SkipWithError("init refused");
    return;
  }
  m->render(m);  // the album art finds its picture at the first render
  for (auto _ : state) m->render(m);
  m->quit(m);
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int index = 0; index <= 10; ++index) {
    b->Args({index, 240, 320});
    b->Args({index, 480, 640});
  }
}
BENCHMARK(BM_Frame)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
