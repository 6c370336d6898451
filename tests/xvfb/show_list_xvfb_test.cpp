// orvanto-tool show-list in the SDL window under Xvfb, driven by xdotool: a tap activates its row, a
// long hold is a hold and no activation, and a fast upward drag flings the list on after the release.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "platform/ui/screen.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/xvfb.h"
#include "support/xvfb_tool.h"
// Last: Xlib's macros.
#include "support/x11_close.h"

namespace xvfb_show_list_xvfb_test {

namespace {

// Every number that follows `prefix` at a line's start, in order.
std::vector<int> Numbers(const std::string& out, const std::string& prefix) {
  std::vector<int> numbers;
  const std::regex line("(^|\n)" + prefix + "(-?[0-9]+)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    numbers.push_back(std::stoi((*it)[2]));
  return numbers;
}

// Reads what is there until nothing new comes for `quietMs` (or ten seconds pass).
void ReadUntilQuiet(int fd, int quietMs, std::string* all) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) != 1) return;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    all->append(buffer, static_cast<size_t>(n));
  }
}

TEST(ShowListXvfb, TapsHoldsAndFlingsReachTheParent) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) ORVANTO_NO_XVFB(why);
  TestDir dir;
  const ToolWindow window = StartToolWindow(server, dir, "show-list --rows 200");
  ASSERT_NE(window.out, nullptr);
  ASSERT_FALSE(window.id.empty());
  FILE* tool = window.out;
  const std::string& id = window.id;
  // The default screen is 1024 pixels square, and no window manager adds a frame.
  const int scale = plat::ui::PresenterScale(240, 320, 1024, 1024);
  const auto at = [&](int x, int y) {
    return " mousemove --window " + id + " " + std::to_string(x * scale + scale / 2) + " " +
           std::to_string(y * scale + scale / 2);
  };
  std::string out;

  // A tap presses and activates the row under it.
  server.Xdotool("windowfocus --sync " + id + at(120, 100) + " click 1");
  ASSERT_TRUE(ReadUntil(fileno(tool), "activate", &out)) << out;
  ReadUntilQuiet(fileno(tool), 300, &out);
  const std::vector<int> pressed = Numbers(out, "press "), activated = Numbers(out, "activate ");
  ASSERT_EQ(activated.size(), 1u) << out;
  EXPECT_EQ(pressed, activated);

  // A hold of a second and a half: a hold, and no activation.
  out.clear();
  server.Xdotool(at(120, 200) + " mousedown 1 sleep 1.5 mouseup 1");
  ReadUntilQuiet(fileno(tool), 500, &out);
  EXPECT_EQ(Numbers(out, "hold ").size(), 1u) << out;
  EXPECT_TRUE(Numbers(out, "activate ").empty()) << out;

  // A fast upward drag after a short rest: the list goes on moving after the release. A tap a moment
  // later only stops it, within its range.
  out.clear();
  server.Xdotool(at(120, 300) + " mousedown 1 sleep 0.15" + at(120, 260) + at(120, 200) + at(120, 140) + at(120, 80) +
                 " mouseup 1");
  ReadUntilQuiet(fileno(tool), 300, &out);
  const std::vector<int> released = Numbers(out, "scrolled top=");
  ASSERT_FALSE(released.empty()) << out;
  out.clear();
  server.Xdotool(at(120, 100) + " click 1");
  ReadUntilQuiet(fileno(tool), 500, &out);
  const std::vector<int> stopped = Numbers(out, "scrolled top=");
  ASSERT_FALSE(stopped.empty()) << out;
  EXPECT_GT(stopped.front(), released.back()) << out;
  EXPECT_LE(stopped.back(), 200 - 320 / 18);
  EXPECT_TRUE(Numbers(out, "press ").empty()) << out;
  EXPECT_TRUE(Numbers(out, "activate ").empty()) << out;

  SendDeleteWindow(server.display(), std::stoul(id));
  ReadUntilQuiet(fileno(tool), 2000, &out);
  EXPECT_EQ(pclose(tool), 0) << ReadText(dir / "err");
}

TEST(ShowListXvfb, WithoutADisplayItSaysSo) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "show-list", "null", "ORVANTO_DISPLAY=none ");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err, "orvanto-tool: show-list needs a display (ORVANTO_DISPLAY=none or no DISPLAY)\n");
}

}  // namespace

}  // namespace xvfb_show_list_xvfb_test
