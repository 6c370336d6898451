// A podcast through the real orvanto window: Browse > Podcasts > Add Podcast Feed takes the feed's URL in
// the Add URL dialog, the feed's row opens its episodes, Subscribe downloads the newest one into the
// download folder's folder of the feed, and the episode then plays.
#include <atomic>
#include <filesystem>

#include "support/http_server.h"
#include "xvfb/player_harness.h"

namespace xvfb_podcast_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;

class PodcastXvfb : public PlayerXvfbHarness {};

TEST_F(PodcastXvfb, AddSubscribeDownloadAndPlay) {
  const std::string media = ReadText(kFixture);
  std::string rss;
  std::atomic<int> mediaRequests{0};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    const bool feed = c.request.starts_with("GET /feed.xml ");
    if (!feed) ++mediaRequests;
    const std::string& body = feed ? rss : media;
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(feed ? "text/xml" : "audio/mpeg") +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  rss = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Walk Show</title>"
        "<item><title>Newest</title><guid>w2</guid><enclosure url=\"" + server.Url("/media/newest.mp3") +
        "\" type=\"audio/mpeg\"/></item>"
        "<item><title>Older</title><guid>w1</guid><enclosure url=\"" + server.Url("/media/older.mp3") +
        "\" type=\"audio/mpeg\"/></item></channel></rss>\n";
  const std::string folder = home_ / "Podcasts";
  const std::string plugins = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' ";
  for (const std::string& setting : {"PodcastDownloadFolder 'sz:" + folder + "'", std::string("PodcastEngineVersion dword:1"),
                                     std::string("DownloadMaxKbps dword:16384"),
                                     // Podcasts second in the start list, after Songs.
                                     std::string("BrowserItemIndex.Podcasts dword:0")})
    ASSERT_EQ(RunTool(home_, plugins + setting).status, 0);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const ui::RECT caption = {0, 0, 200, 20};
  const auto row = [](int index) { return ui::RECT{40, 28 + 30 * index, 200, 50 + 30 * index}; };
  const auto changes = [&](const std::string& before, const ui::RECT& r) {
    return [&, r] { return Region(Frame(display, xwindow_), r) != Region(before, r); };
  };

  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool("key --window " + id + " F1"); }, changes(plain, caption)));
  const std::string start = NextSteadyFrame(display, xwindow_, plain);
  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool(Click(xwindow_, row(1))); }, changes(start, caption)));
  const std::string podcasts = NextSteadyFrame(display, xwindow_, start);

  // "Add Podcast Feed" opens the Add URL dialog; the typed URL becomes a feed row.
  server_.Xdotool(Click(xwindow_, row(0)));
  const std::string dialog = NextSteadyFrame(display, xwindow_, podcasts);
  ASSERT_NE(dialog, podcasts);
  server_.Xdotool("type --window " + id + " '" + server.Url("/feed.xml") + "'");
  server_.Xdotool("key --window " + id + " Return");
  ASSERT_TRUE(WaitFor(changes(podcasts, row(1))));
  const std::string listed = NextSteadyFrame(display, xwindow_, dialog);

  // The feed's row opens its level: its title, "Remove Podcast Feed", "Subscribe" and the episodes.
  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool(Click(xwindow_, row(1))); }, changes(listed, caption)));
  const std::string feedLevel = NextSteadyFrame(display, xwindow_, listed);
  server_.Xdotool(Click(xwindow_, row(1)));
  // Subscribed: the newest episode lands in the feed's folder, whole.
  const std::string episode = folder + "/Walk Show/newest.mp3";
  ASSERT_TRUE(WaitFor([&] { return ReadText(episode) == media; }, 60000)) << Err();
  EXPECT_FALSE(std::filesystem::exists(folder + "/Walk Show/older.mp3"));
  const std::string afterSubscribe = NextSteadyFrame(display, xwindow_, feedLevel);

  // The feed again, and its first episode (the third row) plays.
  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool(Click(xwindow_, row(1))); },
                         changes(afterSubscribe, caption)));
  const std::string again = NextSteadyFrame(display, xwindow_, afterSubscribe);
  server_.Xdotool(Click(xwindow_, row(2)));
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
  EXPECT_TRUE(WaitFor([&] { return SoundSeconds(home_ / "audio.raw") > 0.5; }, 30000));
  (void)again;
  ClosePlayer();
}

}  // namespace

}  // namespace xvfb_podcast_xvfb_test
