// Text typed on the desktop reaches the player's edit fields through the keyboard layout and input
// method, whatever the characters: Rename Playlist from the playlist screen's header takes "Café 日本".
#include <filesystem>
#include <functional>
#include <string>

#include "xvfb/keymap.h"
#include "xvfb/player_harness.h"
#include "test_paths.h"

namespace xvfb_typing_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;

class TypingXvfb : public PlayerXvfbHarness {};

// The header's chooser opens "road" (after Local Content), then "Rename Playlist" (above Organize
// Playlists, the last item); the name typed by xdotool, accents and CJK included, names the file.
TEST_F(TypingXvfb, RenamePlaylistTakesTheTextTheDesktopTypes) {
  const std::string lists = home_ / "lists";
  std::filesystem::create_directories(lists);
  WriteText(lists + "/road.m3u8", "#EXTM3U\n" + kFixture + "\n");
  ASSERT_EQ(RunTool(home_, "settings 'playlistLocation=" + lists + "'").status, 0);
  const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
  ASSERT_EQ(RunTool(home_, key + "mediaPathWatch 'sz:" + lists + "'").status, 0);
  ASSERT_EQ(RunTool(home_, key + "mediaPathExclude sz:/proc").status, 0);
  // A layout with é and the two characters on keys, as the desktop's input method would give them.
  ASSERT_EQ(xvfb_keymap::PutOnKeyboard(server_.display(), {XK_eacute, xvfb_keymap::UnicodeKeysym(U'\u65E5'),
                                                           xvfb_keymap::UnicodeKeysym(U'\u672C')}),
            "");
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  server_.Xdotool("windowfocus --sync " + id + " " + Click(xwindow_, ControlRect(u"PLAYLIST")));
  NextSteadyFrame(display, xwindow_, plain);
  const auto choose = [&](const std::string& keys, const std::function<bool()>& done) {
    return ChooseFromHeader(keys, done);
  };
  ASSERT_TRUE(choose("Down Down", [&] { return Ask(window_, kRemoteEntries) == 1; })) << Err();
  const std::string opened = NextSteadyFrame(display, xwindow_, plain);
  std::string dialog;
  ASSERT_TRUE(choose("Up Up", [&] {
    dialog = Frame(display, xwindow_);
    return Region(dialog, {0, 0, 240, 20}) != Region(opened, {0, 0, 240, 20});
  })) << "no Rename dialog";
  dialog = NextSteadyFrame(display, xwindow_, opened);
  server_.Xdotool("type --delay 250 'Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac'");
  NextSteadyFrame(display, xwindow_, dialog);
  server_.Xdotool("key --window " + id + " Return");
  const std::string renamed = lists + "/Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.m3u8";
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(renamed); }))
      << Err() << [&] {
           std::string names;
           for (const auto& entry : std::filesystem::directory_iterator(lists)) names += entry.path().filename().string() + "\n";
           return names;
         }();
  // Done: the player, which then closes.
  const std::string screen = Frame(display, xwindow_);
  RetryUntil(
      3, 5000, [&] { server_.Xdotool("key --window " + id + " F2"); },
      [&] { return Region(Frame(display, xwindow_), {0, 47, 240, 200}) != Region(screen, {0, 47, 240, 200}); });
  ClosePlayer();
}

}  // namespace

}  // namespace xvfb_typing_xvfb_test
