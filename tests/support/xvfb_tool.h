#pragma once
// orvanto-tool run in the SDL window on a private X server, as the tests of its interactive commands run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_dir.h"
#include "support/xvfb.h"
#include "test_paths.h"

struct ToolWindow {
  FILE* out = nullptr;  // the tool's standard output; pclose gives its exit status
  std::string id;       // the X window of the SDL presenter
};

// Starts `orvanto-tool ARGS` on a 240x320 device with its data and standard error in `dir`, and waits
// for its window.
inline ToolWindow StartToolWindow(const Xvfb& server, const TestDir& dir, const std::string& args) {
  const std::string command =
      "DISPLAY=" + server.display() +
      " SDL_VIDEODRIVER=x11 ORVANTO_DISPLAY=sdl ORVANTO_DEVICE=pocketpc:240x320 ORVANTO_HOME='" + dir.path() +
      "' '" ORVANTO_BIN_DIR "/orvanto-tool' " + args + " 2>'" + (dir / "err") + "'";
  ToolWindow tool;
  tool.out = popen(command.c_str(), "r");
  if (tool.out == nullptr) return tool;
  const std::string found = server.Xdotool("search --sync --name '^Orvanto$'");
  tool.id = found.substr(0, found.find('\n'));
  return tool;
}
