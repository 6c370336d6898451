// links: platform
// Playing a 60-second 480x272 H.264 file with AAC audio (made with ffmpeg in a temporary folder) through
// the filter graph, headless, into the null audio device, its pictures scaled into a 240x136 video window
// on the 240x320 screen and drawn there: the process's CPU time, against `ffmpeg -i FILE -f null -`
// decoding the same file (its CPU time, all threads). Goal: at most 1.5 times ffmpeg's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/media/filter_graph.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;
namespace media = plat::media;

struct Fixture {
  std::string folder;
  std::string file;
  double ffmpegCpu = 0;  // seconds
  Fixture() {
    char templ[] = "/tmp/orvanto-bench-XXXXXX";
    folder = mkdtemp(templ) ? templ : "";
    file = folder + "/video.mp4";
    const std::string make =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=480x272:rate=30:d=60 -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*(220+40*sin(t/7))*t)|0.3*sin(2*PI*330*t):s=44100:d=60\" "
        "-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 128k " +
        file;
    if (std::system(make.c_str()) != 0) file.clear();
    // ffmpeg's own decode of every stream, timed by the CPU its child process used.
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const std::string decode = "ffmpeg -v error -nostdin -i " + file + " -f null -";
    if (!file.empty() && std::system(decode.c_str()) != 0) file.clear();
    getrusage(RUSAGE_CHILDREN, &after);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    ffmpegCpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

ui::LRESULT OwnerProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::DefWindowProc(window, message, wParam, lParam);
}

void BM_GraphPlaysVideo(benchmark::State& state) {
  static Fixture fixture;
  if (fixture.file.empty() || !media::IsFilterGraphAvailable()) {
    state.SkipWithError("ffmpeg could not make or decode the file, or FFmpeg's libraries are missing");
    return;
  }
  setenv("ORVANTO_AUDIO", "null", 1);
  plat::gdi::ConfigureScreen(240, 320, 16);
  ui::WNDCLASS wc;
  wc.lpfnWndProc = OwnerProc;
  wc.lpszClassName = u"BenchGraphOwner";
  ui::RegisterClass(&wc);
  const ui::HWND owner = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 240, 320,
                                            nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    auto graph = media::CreateFilterGraph();
    if (graph->RenderFile(plat::text::Utf8ToUtf16(fixture.file)) != media::graph_result::kOk) {
      state.SkipWithError("the graph does not open the file");
      break;
    }
    graph->put_Owner(owner);
    graph->SetWindowPosition(0, 92, 240, 136);
    graph->put_Visible(true);
    graph->Run();
    int32_t code = 0;
    for (;;) {
      ui::MSG msg;
      // The user-interface thread only blits what is ready when the window paints.
      while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
      intptr_t p1 = 0, p2 = 0;
      if (graph->GetEvent(&code, &p1, &p2) == media::graph_result::kOk) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (code != media::kGraphEventComplete) state.SkipWithError("the graph did not play to the end");
  }
  ui::DestroyWindow(owner);
  state.counters["ffmpeg_cpu_s"] = fixture.ffmpegCpu;
}
BENCHMARK(BM_GraphPlaysVideo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

}  // namespace
