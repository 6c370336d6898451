// "update now" on the Options sheet's Plugins page in the real orvanto window, with the real updater
// (gen_suite.so beside the player) against a loopback update service: the service's message shows, the
// file its script retires is gone at the next start, and the page reports the outcome.
#include <filesystem>

#include "player_harness.h"
#include "support/http_server.h"
#include "support/program_folder.h"
#include "support/tool_run.h"
#include "support/update_signing.h"
#include "test_paths.h"

namespace xvfb_player::xvfb_plugin_updater_xvfb_test {
namespace {

namespace fs = std::filesystem;

// The link "Installed plugins ([update now]):" above the list on the 240x320 screen.
const ui::RECT kUpdateLink{8, 36, 120, 50};

class PluginUpdaterXvfb : public PlayerXvfbHarness {};

TEST_F(PluginUpdaterXvfb, UpdateNowRunsTheServicesScriptAndTheNextStartDeletesWhatItRetired) {
  TestDir program;
  ASSERT_TRUE(MakeProgramFolder(program.path(), {"orvanto"}, {ORVANTO_BIN_DIR "/gen_suite.so"}));
  WriteText(program / "old.txt", "OLD");
  const UpdateSigningKey signing;
  const std::string body =
      signing.SignReply("OK\r\nMESSAGE\r\nHello from the service\r\nDEPRECATE\r\nold.txt\r\nDONE\r\n");
  LoopbackHttpServer service([&body](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body);
  });
  const std::string key = "'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' ";
  ASSERT_EQ(RunTool(home_, "registry set " + key + "updateUrl 'sz:" + service.Url("/services/update/") + "'").status,
            0);
  ASSERT_EQ(RunTool(home_, "registry set " + key + "updatePublicKey 'sz:" + signing.PublicHex() + "'").status, 0);

  ASSERT_NO_FATAL_FAILURE(StartPlayer({}, program / "orvanto"));
  const std::string& display = server_.display();
  const std::string page =
      ShowOptionsPage(xwindow_, NextSteadyFrame(display, xwindow_, {}), u"Plugins", program.path());
  ASSERT_FALSE(page.empty());

  // The link asks before it connects; Return answers Yes.
  server_.Xdotool(Click(xwindow_, kUpdateLink));
  const std::string ask = NextSteadyFrame(display, xwindow_, page);
  ASSERT_TRUE(ask != page) << "no question";
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " Return");
  ASSERT_TRUE(WaitFor([&] { return !service.Requests().empty(); })) << Err();
  const std::string request = service.Requests().front();
  EXPECT_TRUE(request.starts_with("POST /services/update/?rv=2&lcid=")) << request;
  EXPECT_NE(request.find("gen_suite.so"), std::string::npos) << request;

  // The service's message waits for its OK; then the file is retired and the outcome shows.
  EXPECT_TRUE(RetryUntil(
      5, 3000, [&] { server_.Xdotool("key --window " + std::to_string(xwindow_) + " Return"); },
      [&] { return fs::exists(program / "xremoveme_old.txt0"); }))
      << Err();
  EXPECT_FALSE(fs::exists(program / "old.txt"));
  const std::string outcome = NextSteadyFrame(display, xwindow_, page);
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " Return");
  const std::string back = NextSteadyFrame(display, xwindow_, outcome);
  EXPECT_TRUE(back != outcome) << "the outcome stayed";
  // The link keeps the focus, so the sheet refuses its first OK.
  unsigned long shown = xwindow_;
  EXPECT_TRUE(RetryUntil(
      2, 5000, [&] { server_.Xdotool(Click(xwindow_, {216, 3, 236, 17})); },
      [&] {
        shown = SdlWindow(server_);
        const std::string frame = Frame(display, shown);
        return !frame.empty() && frame != back;
      }))
      << "the sheet stayed";
  ClosePlayer(shown);

  ASSERT_NO_FATAL_FAILURE(StartPlayer({}, program / "orvanto"));
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(program / "xremoveme_old.txt0"); })) << Err();
  ClosePlayer();
}

}  // namespace
}  // namespace xvfb_player::xvfb_plugin_updater_xvfb_test
