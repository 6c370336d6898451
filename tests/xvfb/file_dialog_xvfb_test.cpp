// orvanto-tool show-dialog save in the SDL window under Xvfb: a typed name of an existing file and Return
// bring the replace question; "No" keeps the file and the dialog, "Yes" returns the path.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_dir.h"
#include "support/xvfb.h"
#include "support/xvfb_tool.h"
// Last: Xlib's macros.
#include "support/x11_close.h"

namespace xvfb_file_dialog_xvfb_test {

namespace {

// Whether the tool says anything within `ms`.
bool SaysSomething(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

TEST(FileDialogXvfb, SaveAsAsksBeforeReplacingAnExistingFile) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) ORVANTO_NO_XVFB(why);
  TestDir dir;
  std::filesystem::create_directories(dir / "lists");
  std::ofstream(dir / "lists/party") << "keep";
  const ToolWindow window = StartToolWindow(server, dir, "show-dialog save --in '" + (dir / "lists") + "'");
  ASSERT_NE(window.out, nullptr);
  ASSERT_FALSE(window.id.empty());
  const int fd = fileno(window.out);
  // The name box has the focus when the dialog opens.
  server.Xdotool("windowfocus --sync " + window.id + " sleep 0.5 type --delay 20 party");
  server.Xdotool("key --delay 100 Return sleep 0.5 Right Return");
  EXPECT_FALSE(SaysSomething(fd, 700)) << "No keeps the dialog";
  std::ifstream kept(dir / "lists/party");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");
  server.Xdotool("key --delay 100 Return sleep 0.5 Return");
  std::string out;
  ASSERT_TRUE(ReadUntil(fd, "\n", &out)) << out;
  EXPECT_EQ(out, (dir / "lists/party") + "\n");
  EXPECT_EQ(pclose(window.out), 0);
}

}  // namespace

}  // namespace xvfb_file_dialog_xvfb_test
