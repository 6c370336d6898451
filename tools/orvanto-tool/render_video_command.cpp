// orvanto-tool render-video FILE OUT.png [--at SECONDS]: opens FILE in the filter graph, shows its video
// paused at SECONDS (0 by default) in a window the size of the device profile's screen, the picture
// scaled to fit and centred, and writes the screen as a PNG: what the player draws for that moment.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/media/filter_graph.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;
namespace media = plat::media;

// Captures one moment of a video by letting the filter graph draw it into an ordinary window and
// then reading the screen back. RunRenderVideo settles its arguments first, then sizes the screen,
// makes the window and gives the graph a rectangle inside it. Failures while the graph is in use
// are gathered in one error string, so the window is destroyed on those paths too and the PNG is
// written only if the string is still empty. BlackProc adds no handling of its own, as the black
// around the picture comes from the class brush.
ui::LRESULT BlackProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::DefWindowProc(window, message, wParam, lParam);
}

int RunRenderVideo(std::span<char*> argv) {
  constexpr const char* kUsage = "usage: render-video FILE OUT.png [--at SECONDS]";
  std::vector<std::string> args;
  double at = 0;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string arg = argv[i];
    // An --at with nothing after it fails this test and is refused by the next branch as an
    // unknown option.
    if (arg == "--at" && i + 1 < argv.size()) {
      const std::string value = argv[++i];
      char* end = nullptr;
      at = std::strtod(value.c_str(), &end);
      // The whole text must be a number: "12s" leaves *end at 's', and an empty value leaves end
      // at the start. The range is tested in the negated form so that "nan", which strtod accepts,
      // is refused too.
      if (end == value.c_str() || *end || !(at >= 0 && at < 360000)) return tool::Fail("--at takes seconds: " + value);
    } else if (arg.starts_with("--")) {
      return tool::Fail("unknown option " + arg + "\n" + kUsage);
    } else {
      args.push_back(arg);
    }
  }
  if (args.size() != 2) return tool::Fail(kUsage);
  const std::string& input = args[0];
  const std::string& out = args[1];
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  // This compares the files themselves, so a link or another spelling of the input's path is
  // caught as well. An output that does not exist yet gives false, and passing ec keeps it from
  // throwing.
  if (std::filesystem::equivalent(input, out, ec)) return tool::Fail("the output would replace the input " + input);
  if (!media::IsFilterGraphAvailable()) return tool::Fail("FFmpeg's libraries are not installed");

  // Nothing is heard: only the picture counts.
  setenv("ORVANTO_AUDIO", "null", 1);
  const int width = plat::device::ScreenWidth(), height = plat::device::ScreenHeight();
  plat::gdi::ConfigureScreen(width, height, 16);
  ui::WNDCLASS wc;
  wc.lpfnWndProc = BlackProc;
  wc.hbrBackground = plat::gdi::GetStockObject(plat::gdi::BLACK_BRUSH);
  wc.lpszClassName = u"OrvantoRenderVideo";
  ui::RegisterClass(&wc);
  const ui::HWND window = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, width,
                                             height, nullptr, nullptr, nullptr, nullptr);
  if (!window) return tool::Fail("the window could not be made");

  std::string error;
  {
    auto graph = media::CreateFilterGraph();
    const std::u16string path = plat::text::Utf8ToUtf16(input);
    int32_t videoWidth = 0, videoHeight = 0;
    if (!graph) {
      error = "FFmpeg's libraries could not be loaded";
    } else if (graph->RenderFile(path) != media::graph_result::kOk) {
      error = input + " cannot be played";
    } else if (!graph->HasVideo() || graph->GetVideoSize(&videoWidth, &videoHeight) != media::graph_result::kOk) {
      error = input + " has no video";
    } else {
      // The largest rectangle of the picture's shape that fits the screen, centred.
      int w = width, h = static_cast<int>(static_cast<int64_t>(width) * videoHeight / videoWidth);
      // On a 240x320 screen a 640x480 video gets 240x180 and sits 70 down. A 480x960 video would
      // need a height of 480, so the height becomes 320, the width 160, and it sits 40 in from the
      // left.
      if (h > height) {
        h = height;
        w = static_cast<int>(static_cast<int64_t>(height) * videoWidth / videoHeight);
      }
      graph->put_Owner(window);
      graph->SetWindowPosition((width - w) / 2, (height - h) / 2, w, h);
      graph->put_Visible(true);
      // Positions count in units of 100 nanoseconds, so 1.5 seconds becomes 15000000; the largest
      // times --at takes need the 64 bits.
      graph->SetPositions(static_cast<int64_t>(at * 1e7));
      if (graph->Pause() != media::graph_result::kOk) error = input + ": no picture at that time";
      // Handles what is already queued, so that pending window work is done before the screen is
      // read. PeekMessage does not wait, so the loop ends once the queue is empty.
      ui::MSG msg;
      while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
      int32_t code = 0;
      intptr_t p1 = 0, p2 = 0;
      if (graph->GetEvent(&code, &p1, &p2) == media::graph_result::kOk && code == media::kGraphEventErrorAbort) {
        error = input + " is damaged";
      }
    }
  }
  // The picture must be taken while the window still stands. The error is looked at only after
  // DestroyWindow, so a failure leaves no window behind.
  const plat::gdi::RgbImage image = ui::ScreenImage();
  ui::DestroyWindow(window);
  if (!error.empty()) return tool::Fail(error);
  // WritePng writes beside the file and renames it into place.
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), image, &error)) return tool::Fail(error);
  return 0;
}

const bool registered = tool::Register({"render-video", "FILE OUT.png [--at SECONDS]",
                                        "shows FILE's video paused at SECONDS in a window the size of the device "
                                        "profile's screen and writes the screen as a PNG",
                                        &RunRenderVideo});

}  // namespace
