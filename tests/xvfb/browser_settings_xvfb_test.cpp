// The browser's settings through the real orvanto window: its Settings row opens the sheet, the Gestures
// page sets Swipe Right to "Go Back", and then a swipe right on a row of a level goes back to the start
// list instead of enqueueing the row.
#include <filesystem>

#include "xvfb/player_harness.h"

namespace {

using namespace xvfb_player;
using xvfb_player::Region;

class BrowserSettingsXvfb : public PlayerXvfbHarness {};

std::optional<uint32_t> PluginDword(const char16_t* name) {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key) != 0)
    return std::nullopt;
  uint32_t value = 0;
  reg::DWORD size = sizeof value;
  const bool read = reg::RegQueryValueEx(key, name, nullptr, &value, &size) == 0;
  reg::RegCloseKey(key);
  return read ? std::optional(value) : std::nullopt;
}

TEST_F(BrowserSettingsXvfb, SwipeRightSetToGoBackGoesBack) {
  const std::string music = home_ / "music";
  std::filesystem::copy(ORVANTO_FIXTURES "/browse", music, std::filesystem::copy_options::recursive);
  const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
  ASSERT_EQ(RunTool(home_, key + "mediaPathWatch 'sz:" + music + "'").status, 0);
  ASSERT_EQ(RunTool(home_, key + "mediaPathExclude sz:/proc").status, 0);
  ASSERT_EQ(RunTool(home_, key + "minimumSizeAudioFile dword:0").status, 0);
  ASSERT_EQ(RunTool(home_, "scan '" + music + "'").status, 0);
  // "Settings" stored at the first place: the start list shows it second, after Songs (also at 0).
  ASSERT_EQ(RunTool(home_,
                    "registry set 'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' "
                    "BrowserItemIndex.Settings dword:0")
                .status,
            0);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const ui::RECT caption = {0, 0, 200, 20};

  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool("key --window " + id + " F1"); },
                         [&] { return Region(Frame(display, xwindow_), caption) != Region(plain, caption); }));
  const std::string start = NextSteadyFrame(display, xwindow_, plain);

  // A tap on the second row, Settings, opens the sheet (the rows are 30 pixels high below a 25-pixel
  // caption).
  const auto row = [](int index) { return ui::RECT{40, 28 + 30 * index, 200, 50 + 30 * index}; };
  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool(Click(xwindow_, row(1))); },
                         [&] { return Region(Frame(display, xwindow_), caption) != Region(start, caption); }));
  const std::string sheet = NextSteadyFrame(display, xwindow_, start);
  SheetTabs tabs{{u"Reposition Items", u"General", u"Subscriptions", u"Gestures"}, 0};
  const std::string gestures = TapTab(xwindow_, tabs, u"Gestures", sheet);
  ASSERT_FALSE(gestures.empty());
  // "Go Back", the second radio under "Swipe Right".
  const ui::RECT goBack = {60, 98, 120, 112};
  server_.Xdotool(Click(xwindow_, goBack));
  const std::string chosen = NextSteadyFrame(display, xwindow_, gestures, 5000);
  ASSERT_NE(chosen, gestures);
  // The caption's OK applies the pages; the browser shows its start list again.
  server_.Xdotool(Click(xwindow_, {214, 2, 236, 20}));
  ASSERT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), caption) == Region(start, caption); }, 5000));
  EXPECT_EQ(PluginDword(u"BrowserGestureRight"), 2u);
  const std::string again = NextSteadyFrame(display, xwindow_, chosen);

  // Artist, the third row now, opens its level.
  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool(Click(xwindow_, row(2))); },
                         [&] { return Region(Frame(display, xwindow_), caption) != Region(start, caption); }));
  const std::string artists = NextSteadyFrame(display, xwindow_, again);
  server_.Xdotool("key --window " + id + " Down Home Down");
  const std::string second = NextSteadyFrame(display, xwindow_, artists, 3000);
  server_.Xdotool("key --window " + id + " Down");
  const std::string third = NextSteadyFrame(display, xwindow_, second, 3000);
  const ui::RECT rows = ChangedRect(second, third);
  ASSERT_GT(rows.bottom, rows.top);
  const int y = (rows.bottom - (rows.bottom - rows.top) / 4) * kScale;
  server_.Xdotool("mousemove --window " + id + " " + std::to_string(20 * kScale) + " " + std::to_string(y) +
                  " mousedown 1 sleep 0.1 mousemove --window " + id + " " + std::to_string(120 * kScale) + " " +
                  std::to_string(y) + " sleep 0.1 mousemove --window " + id + " " + std::to_string(220 * kScale) +
                  " " + std::to_string(y) + " mouseup 1");
  // Back on the start list, and nothing was enqueued.
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), caption) == Region(start, caption); }, 5000));
  EXPECT_EQ(Ask(window_, kRemoteEntries), 0);
  // Back at the start list closes the browser.
  ASSERT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool("key --window " + id + " Escape"); },
                         [&] { return Region(Frame(display, xwindow_), caption) == Region(plain, caption); }));
  ClosePlayer();
}

}  // namespace
