#pragma once
// Pictures for video checks: fixtures and reference frames made with Debian's ffmpeg, crops of the
// screen, the PSNR between two pictures, a window on the headless screen and a message pump.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/test_dir.h"

namespace videotest {

inline bool RunFfmpeg(const std::string& args) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " 2>&1";
  return std::system(command.c_str()) == 0;
}

// ffprobe's bit rate of the file in kbit/s: its first audio stream's, else the whole file's; -1 when
// ffprobe tells neither.
inline double ProbeKbps(const std::string& path) {
  const std::string command = "ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate:format=bit_rate "
                              "-of default=noprint_wrappers=1 \"" + path + "\" 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  double found = -1;
  char line[256];
  // The stream's line comes first.
  while (std::fgets(line, sizeof line, pipe))
    if (found < 0 && std::sscanf(line, "bit_rate=%lf", &found) != 1) found = -1;
  pclose(pipe);
  return found < 0 ? -1 : found / 1000;
}

// ffmpeg's picture at `seconds` (below 0: the last one), scaled to width x height, as 8-bit RGB.
inline plat::gdi::RgbImage ReferenceFrame(const TestDir& dir, const std::string& path, double seconds, int width,
                                          int height) {
  const std::string raw = dir / "frame.rgb";
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", seconds);
  const std::string seek = seconds < 0 ? std::string() : std::string("-ss ") + at;
  const std::string last = seconds < 0 ? "reverse," : "";
  if (!RunFfmpeg(seek + " -i \"" + path + "\" -frames:v 1 -vf " + last + "scale=" + std::to_string(width) + ":" +
                 std::to_string(height) + ":flags=bilinear -f rawvideo -pix_fmt rgb24 \"" + raw + "\"")) {
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  plat::gdi::RgbImage image{width, height, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
  if (image.rgb.size() != static_cast<size_t>(width) * height * 3) return {};
  return image;
}

inline plat::gdi::RgbImage Crop(const plat::gdi::RgbImage& image, int left, int top, int width, int height) {
  plat::gdi::RgbImage out{width, height, {}};
  for (int y = top; y < top + height; ++y) {
    const auto row = image.rgb.begin() + (static_cast<ptrdiff_t>(y) * image.width + left) * 3;
    out.rgb.insert(out.rgb.end(), row, row + width * 3);
  }
  return out;
}

inline double PsnrDb(const plat::gdi::RgbImage& a, const plat::gdi::RgbImage& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = double(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  const double mse = sum / a.rgb.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Three seconds of a moving test picture (320x240, 25 fps) with a tone, as Windows Media video and audio.
inline std::string MakeWmv(const TestDir& dir) {
  const std::string path = dir / "clip.wmv";
  return RunFfmpeg(
             "-f lavfi -i \"testsrc2=size=320x240:rate=25:d=3\" -f lavfi -i "
             "\"aevalsrc=0.5*sin(440*2*PI*t):s=44100:d=3\" -c:v wmv2 -q:v 3 -c:a wmav2 \"" +
             path + "\"")
             ? path
             : std::string();
}

// A visible popup window with a white background whose messages go to `proc` (the class is registered
// once per name). Null when it cannot be made.
inline plat::ui::HWND MakeScreenWindow(const char16_t* className, plat::ui::WNDPROC proc, int x, int y, int width,
                                       int height) {
  namespace ui = plat::ui;
  ui::WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = plat::gdi::GetStockObject(plat::gdi::WHITE_BRUSH);
  wc.lpszClassName = className;
  ui::RegisterClass(&wc);  // fails harmlessly once registered
  return ui::CreateWindowEx(0, className, u"", ui::WS_POPUP | ui::WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                            nullptr, nullptr);
}

// Runs the thread's messages until `done` holds: false when it did not within `seconds`.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 30) {
  namespace ui = plat::ui;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace videotest
