// The item's link to the player in both forms, and starting the player.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "orvantotoday/player_link.h"
#include "platform/ipc/msg_queue.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/window_link.h"
#include "platform/registry/state.h"
#include "platform/time/time.h"
#include "pluginapi/today.h"
#include "today_fixture.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child sees
// the variables set just before.
extern char** environ;

namespace orvantotoday_link_test {

namespace {

using namespace todaytest;
using today::BrokerPlayerLink;
using today::WindowPlayerLink;
namespace reg = plat::registry;

// A window on the test's thread that hands every message to the link first, as the item does.
class ItemWindow {
 public:
  // A top-level window that is not shown. The class name matters beyond this class: the forging
  // process finds the window by it.
  ItemWindow() {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"TodayLinkTest";
    ui::RegisterClass(&wc);
    window_ = ui::CreateWindowEx(0, u"TodayLinkTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  // The link pointer is cleared first. Tests declare the link after this window, so it is already
  // destroyed by now, and the messages of DestroyWindow must not reach it.
  ~ItemWindow() {
    Link() = nullptr;
    ui::DestroyWindow(window_);
    ui::UnregisterClass(u"TodayLinkTest", nullptr);
  }
  ui::HWND window() const { return window_; }
  // Returns a reference so that a test can install its link by assignment. The pointer does not
  // own the link, and it is static because Proc has no object to look in. While it is null,
  // messages take the default path.
  static today::PlayerLink*& Link() {
    static today::PlayerLink* link = nullptr;
    return link;
  }

 private:
  static ui::LRESULT Proc(ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    ui::LRESULT result = 0;
    // A message the link has consumed ends here with the link's own result.
    if (Link() && Link()->OnMessage(w, message, wParam, lParam, &result)) return result;
    return ui::DefWindowProc(w, message, wParam, lParam);
  }
  ui::HWND window_;
};

class WindowLinkTest : public TodayTest {
 protected:
  plat::device::ScopedProfile profile_{ProfileWithOs(4, 21)};
};

TEST_F(WindowLinkTest, CommandsButtonsAndStatesAreRemoteMessages) {
  FakePlayer player;
  ItemWindow item;
  auto link = today::CreatePlayerLink(item.window(), false);
  ASSERT_NE(dynamic_cast<WindowPlayerLink*>(link.get()), nullptr);
  link->SetShuffle(1);
  link->Pause();
  player.answer = 77;
  EXPECT_EQ(link->GetState(today::REMOTE_GET_VOLUME), 77);
  link->SeekTo(95);
  // A command packs its argument into the high word and its code into the low word: 0x0001006D is
  // 1 and 109. Pause arrives as a button, code 3 with 5 and then 6. The state query is the plain
  // code 110, whose answer is passed through as 77.
  const std::vector<std::pair<ui::WPARAM, ui::LPARAM>> expected = {
      {0x0001006D, 3}, {3, 5}, {3, 6}, {110, 3}, {(95u << 16) | 101u, 3}};
  EXPECT_EQ(player.Calls(), expected);

  player.SetWords(42000, 180000);
  EXPECT_EQ(link->GetPosition(), 42000);
  EXPECT_EQ(link->GetLength(), 180000);
  // Changing this one window word makes the position read 0, although 42000 was stored a moment
  // ago.
  ui::SetWindowLong(player.window(), 0, 11);  // not set up yet
  EXPECT_EQ(link->GetPosition(), 0);
}

// Without a player window each request gives -1 or false instead of waiting for an answer.
TEST_F(WindowLinkTest, NoPlayerAnswersMinusOne) {
  ItemWindow item;
  WindowPlayerLink link(item.window(), false);
  EXPECT_EQ(link.GetState(today::REMOTE_GET_SHUFFLE), -1);
  EXPECT_EQ(link.Command(today::REMOTE_SEEK_TO, 3), -1);
  EXPECT_EQ(link.Button(today::ACTION_PLAY), -1);
  char16_t title[16] = u"kept";
  // The size is given in bytes, not characters: 32 for these 16 units.
  EXPECT_FALSE(link.GetTitle(title, sizeof title));
  EXPECT_FALSE(link.IsPlayerRunning());
}

TEST_F(WindowLinkTest, HungPlayerCostsOneBoundedWait) {
  FakePlayer player;
  ItemWindow item;
  WindowPlayerLink link(item.window(), false);
  // From here on the player does not answer, so the query has to give up by itself and report -1.
  // Release lets the player go on before it is destroyed.
  player.Hang();
  EXPECT_EQ(link.GetState(today::REMOTE_GET_VOLUME), -1);
  player.Release();
}

TEST_F(WindowLinkTest, RunningCheckIsCachedAndAHiddenPlayerIsNotAsked) {
  plat::time::FakeClock clock;
  clock.SetTick(5000);
  // Installed before the link is made, so that the link sees only this clock.
  plat::time::ScopedTestClock scoped(clock);
  FakePlayer player;
  ItemWindow item;
  WindowPlayerLink link(item.window(), false);
  EXPECT_TRUE(link.IsPlayerRunning());
  // The first answer at tick 5000 is reused for less than 2000 ms. At 6999 the player has still
  // been asked once; at 7000 it is asked again.
  clock.Advance(1999);
  EXPECT_TRUE(link.IsPlayerRunning());
  EXPECT_EQ(player.Calls().size(), 1u);
  clock.Advance(1);
  EXPECT_TRUE(link.IsPlayerRunning());
  EXPECT_EQ(player.Calls().size(), 2u);

  player.answer = -1;
  // The changed answer is noticed only after the cached one has expired.
  clock.Advance(2000);
  EXPECT_FALSE(link.IsPlayerRunning());

  ui::ShowWindow(player.window(), ui::SW_HIDE);
  player.ClearCalls();
  // Moves past the cache, so the answer below comes from a new check: a hidden window counts as
  // not running, and no message is sent to find out.
  clock.Advance(5000);
  EXPECT_FALSE(link.IsPlayerRunning());
  EXPECT_TRUE(player.Calls().empty());
}

TEST_F(WindowLinkTest, TitleRepliesAreTakenOnlyWhenSoundAndAsked) {
  FakePlayer player;
  ItemWindow item;
  WindowPlayerLink link(item.window(), false);
  // The title comes back as a message to the item window during GetTitle. Without this line the
  // window would not pass it on, and no title would arrive.
  ItemWindow::Link() = &link;

  char16_t full[520];
  player.title = u"Artist - Song";
  // 520 units are 1040 bytes, just enough for the complete reply.
  ASSERT_TRUE(link.GetTitle(full, sizeof full));  // the player's 1040-byte reply
  EXPECT_EQ(std::u16string(full), u"Artist - Song");

  char16_t title[8];

  // Builds a reply with a chosen tag and byte count. The text is padded with "x" one unit beyond
  // that count, so it has no terminator there and reading too far would show in the result. For 5
  // bytes that is (5 + 1) / 2 + 1 = 4 units, "XYZx".
  auto reply = [](uintptr_t tag, std::u16string text, uint32_t bytes) {
    return [tag, text, bytes](ui::HWND to) mutable {
      text.resize((bytes + 1) / 2 + 1, u'x');
      ui::COPYDATASTRUCT data{tag, bytes, text.data()};
      ui::SendMessage(to, ui::WM_COPYDATA, 0, reinterpret_cast<ui::LPARAM>(&data));
    };
  };
  const struct {
    const char* what;
    FakePlayer::TitleReply reply;
    bool taken;
    std::u16string after;
  } cases[] = {
      {"larger than the buffer", reply(222, u"0123456789", 18), false, u"Song"},
      {"another request's reply", reply(223, u"Other", 12), false, u"Song"},
      {"unterminated, filling the buffer", reply(222, u"ABCDEFGH", 16), true, u"ABCDEFG"},
      {"an odd byte count", reply(222, u"XYZ", 5), true, u"XY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from "Song", so a refused reply is seen to leave the buffer untouched. The
    // copy adds no terminator, hence the next line.
    std::u16string(u"Song").copy(title, 4);
    title[4] = u'\0';
    player.SetTitleReply(c.reply);
    EXPECT_EQ(link.GetTitle(title, sizeof title), c.taken);
    EXPECT_EQ(std::u16string(title), c.after);
  }

  // A reply with no request out changes nothing, and the message is still consumed.
  std::u16string stray = u"Stray";
  ui::COPYDATASTRUCT data{222, 12, stray.data()};
  ui::LRESULT result = 0;
  // Called directly, outside any GetTitle. The buffer must still hold "XY" from the last row.
  EXPECT_TRUE(link.OnMessage(item.window(), ui::WM_COPYDATA, 0, reinterpret_cast<ui::LPARAM>(&data), &result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::u16string(title), u"XY");
}

// The third process of the test below: when told, it answers the item's title request in the player's
// place, then says it is done.
TEST(TodayHostilePeer, ForgesATitleReply) {
  // The variable is set only by the test that starts this process. In an ordinary run it is
  // missing and the test is skipped.
  const char* tag = std::getenv("ORVANTO_TODAY_PEER");
  if (!tag) GTEST_SKIP() << "the third process of WindowLinkTest.TitleReplyFromAnotherProcessIsRefused";
  // The parent's process id is part of each name, so test runs at the same time do not meet. Both
  // sides have to build the names alike.
  auto name = [tag](const char* what) {
    const std::string text = std::string("Orvanto/Test/") + tag + "/" + what;
    return std::u16string(text.begin(), text.end());
  };
  auto go = plat::ipc::NamedEvent::Open(name("go"));
  auto ready = plat::ipc::NamedEvent::Open(name("ready"));
  auto done = plat::ipc::NamedEvent::Open(name("done"));
  ASSERT_TRUE(go.valid() && ready.valid() && done.valid());
  const ui::HWND item = ui::FindWindow(u"TodayLinkTest", nullptr);
  ASSERT_NE(item, nullptr);
  // Set only once the window has been found, so the parent does not begin its request too early.
  ready.Set();
  // The limit lets this process end by itself if the parent never gives the signal.
  ASSERT_EQ(go.Wait(60000), plat::ipc::WAIT_OBJECT_0);
  // 14 bytes are six letters and the terminator, sent under the tag of a real title reply. Only
  // the sending process is wrong, so a refusal can rest on nothing else.
  std::u16string forged = u"Forged";
  ui::COPYDATASTRUCT data{222, 14, forged.data()};
  uintptr_t result = 0;
  const bool sent =
      ui::SendMessageTimeout(item, ui::WM_COPYDATA, 0, reinterpret_cast<ui::LPARAM>(&data), 0, 60000, &result);
  // Set whether or not the message got through, because the parent's player waits for it.
  done.Set();
  EXPECT_TRUE(sent);
  EXPECT_EQ(result, 1u);  // consumed, as every copy-data message is
}

TEST_F(WindowLinkTest, TitleReplyFromAnotherProcessIsRefused) {
  // The process's windows are found under the data folder they were first made in: start again in this one.
  plat::ipc::StopWindowLink();
  FakePlayer player;
  ItemWindow item;
  WindowPlayerLink link(item.window(), false);
  ItemWindow::Link() = &link;
  const std::string tag = std::to_string(::getpid());
  auto name = [&tag](const char* what) {
    const std::string text = "Orvanto/Test/" + tag + "/" + what;
    return std::u16string(text.begin(), text.end());
  };
  // The events are made before the peer starts, since the peer only opens them and fails if one is
  // missing.
  auto go = plat::ipc::NamedEvent::Create(name("go"), true, false);
  auto ready = plat::ipc::NamedEvent::Create(name("ready"), true, false);
  auto done = plat::ipc::NamedEvent::Create(name("done"), true, false);

  std::string self(4096, '\0');
  // readlink returns a length and writes no terminator, so the string is cut to that length. An
  // error, -1, becomes an empty path, and the spawn below then fails.
  self.resize(static_cast<size_t>(std::max<ssize_t>(0, ::readlink("/proc/self/exe", self.data(), self.size()))));
  // Restricts the new process to the forging test. Without it the child would run this whole
  // program again.
  std::string filter = "--gtest_filter=TodayHostilePeer.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  env_.Set("ORVANTO_TODAY_PEER", tag);
  pid_t peer = 0;
  ASSERT_EQ(::posix_spawn(&peer, self.c_str(), nullptr, nullptr, argv, environ), 0);
  // The child has its own copy by now; removing the variable here keeps it from anything this
  // process starts later.
  env_.Set("ORVANTO_TODAY_PEER", std::nullopt);
  // Messages are served during the wait, so this thread stays responsive while the peer starts up.
  ASSERT_TRUE(PumpUntil([&] { return ready.Wait(0) == plat::ipc::WAIT_OBJECT_0; }));

  // While the request is out, the peer answers instead of the player, which then says nothing.
  player.SetTitleReply([&](ui::HWND) {
    go.Set();
    done.Wait(60000);
  });
  char16_t title[16] = u"Song";
  EXPECT_FALSE(link.GetTitle(title, sizeof title));
  EXPECT_EQ(std::u16string(title), u"Song");
  int status = -1;
  // Polled without blocking so that messages are still served. An exit status of 0 also means that
  // the peer's own checks held.
  ASSERT_TRUE(PumpUntil([&] { return ::waitpid(peer, &status, WNOHANG) == peer; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(WindowLinkTest, WatcherPostsTitleChangesAndIsJoinedAtOnce) {
  ItemWindow item;
  auto event = plat::ipc::NamedEvent::Create(today::kTitleEventName, true, false);
  {
    WindowPlayerLink link(item.window(), true);
    // A pulse wakes only those already waiting, so it must not come before the watcher has entered
    // its wait, or it would be lost.
    ASSERT_TRUE(PumpUntil([&] { return plat::ipc::EventTestHooks::Waiters(event) == 1; }));
    event.Pulse();
    EXPECT_TRUE(WaitForPosted(item.window(), today::kTitleChangedMessage));
  }
  // The link is gone: its watcher has left the wait, not merely been given up on.
  EXPECT_EQ(plat::ipc::EventTestHooks::Waiters(event), 0u);
}

class BrokerLinkTest : public TodayTest {
 protected:
  plat::device::ScopedProfile profile_{ProfileWithOs(5, 2)};
};

TEST_F(BrokerLinkTest, StateBitsAndMissingState) {
  ItemWindow item;
  auto link = today::CreatePlayerLink(item.window(), true);
  ASSERT_NE(dynamic_cast<BrokerPlayerLink*>(link.get()), nullptr);
  const uint32_t codes[] = {today::REMOTE_GET_REPEAT, today::REMOTE_GET_SHUFFLE, today::REMOTE_GET_VOLUME,
                            today::REMOTE_GET_MUTE, 101};
  const struct {
    // No value means that nothing is written for the row. That row has to be first, because no
    // later step removes the state again.
    std::optional<uint32_t> state;
    int32_t answers[5];
  } cases[] = {
      {std::nullopt, {0, 0, 0, 0, 0}},
      {(1u << 20) | (1u << 16) | 0x80, {0, 1, 128, 1, -1}},
      {(1u << 19) | 0xFF, {1, 0, 255, 0, -1}},
  };
  for (const auto& c : cases) {
    if (c.state) reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, today::kStateKey, today::kStateValue, *c.state);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(link->GetState(codes[i]), c.answers[i]) << "code " << codes[i];
  }
}

TEST_F(BrokerLinkTest, TitleReplacesNotSignsAndMissingTitleIsEmpty) {
  ItemWindow item;
  BrokerPlayerLink link(item.window());
  char16_t title[64] = u"old";
  EXPECT_FALSE(link.GetTitle(title, sizeof title));
  // A missing title empties the buffer here, whereas the window link leaves the old text after a
  // refused reply.
  EXPECT_EQ(title[0], u'\0');
  reg::RegistrySetString(reg::HKEY_CURRENT_USER, today::kStateKey, today::kTitleValue, u"Artist \u00AC Song\u00AC");
  ASSERT_TRUE(link.GetTitle(title, sizeof title));
  EXPECT_EQ(std::u16string(title), u"Artist - Song-");
}

TEST_F(BrokerLinkTest, CommandsAreQueueRecords) {
  ItemWindow item;
  BrokerPlayerLink link(item.window());
  plat::ipc::MsgQueueOptions options;
  // The reader accepts messages of up to 44 bytes, though the records checked below are 24 bytes
  // long.
  options.max_message_size = 44;
  options.read_access = true;
  auto reader = plat::ipc::MsgQueue::Create(today::kPlayerQueueName, options);
  ASSERT_TRUE(reader.valid());
  // The queue carries records one way only, so there is no answer to return and -1 is expected
  // even though the record is written.
  EXPECT_EQ(link.Command(today::REMOTE_SET_SHUFFLE, 1), -1);
  EXPECT_EQ(link.Button(today::ACTION_NEXT_HOLD_FF), -1);
  // A command has kind 1 and its argument in the high word; a button has kind 0 and its bare code.
  const struct { uint32_t param, kind; } expected[] = {{0x0001006D, 1}, {5, 0}};
  for (const auto& e : expected) {
    uint8_t record[44] = {};
    size_t got = 0;
    ASSERT_EQ(reader.Read(record, sizeof record, &got, 1000), 0u);
    ASSERT_EQ(got, 24u);
    uint32_t words[6];
    // Copied rather than cast, because the byte buffer need not be aligned for 32-bit words.
    std::memcpy(words, record, 24);
    EXPECT_EQ(words[0], 0x00C0DE01u);
    EXPECT_EQ(words[1], e.param);
    EXPECT_EQ(words[2], e.kind);
    // The OR is zero only if each of the three words is zero.
    EXPECT_EQ(words[3] | words[4] | words[5], 0u);
  }
}

TEST_F(BrokerLinkTest, PublishedTitleChangeReachesTheItem) {
  ItemWindow item;
  BrokerPlayerLink link(item.window());
  ItemWindow::Link() = &link;
  // Writing the value is all the test does; the link has to notice the change and post the message
  // itself.
  reg::RegistrySetString(reg::HKEY_CURRENT_USER, today::kStateKey, today::kTitleValue, u"Next song");
  EXPECT_TRUE(WaitForPosted(item.window(), today::kTitleChangedMessage));
}

TEST_F(BrokerLinkTest, VisiblePlayerWithoutStateCountsAsRunning) {
  FakePlayer player;
  ItemWindow item;
  BrokerPlayerLink link(item.window());
  // No state has been written, so the visible window is what makes the answer true.
  EXPECT_TRUE(link.IsPlayerRunning());
  EXPECT_TRUE(player.Calls().empty());  // never a window message on this system
}

class LaunchTest : public TodayTest {
 protected:
  void SetInstallDir(const std::u16string& folder) {
    reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir,
                           folder.c_str());
  }
  // Widens byte by byte, which suits a folder name in plain ASCII.
  std::u16string Dir() const { return std::u16string(dir_.begin(), dir_.end()); }
};

TEST_F(LaunchTest, RefusesWhatItCannotStartSafely) {
  // Nothing has been registered yet, so there is no folder to start from.
  EXPECT_EQ(today::LaunchPlayer(true), today::LaunchResult::NoEntry);
  SetInstallDir(u"/" + std::u16string(260, u'a'));  // 261 characters: cut, it would name another file
  EXPECT_EQ(today::LaunchPlayer(true), today::LaunchResult::TooLong);
  SetInstallDir(Dir());  // no orvanto there
  EXPECT_EQ(today::LaunchPlayer(true), today::LaunchResult::NotExecutable);
  // The file now exists but has no execute permission, and the result is the same as for a missing
  // file.
  std::ofstream(dir_ + "/orvanto") << "#!/bin/sh\n";
  EXPECT_EQ(today::LaunchPlayer(true), today::LaunchResult::NotExecutable);  // not executable
  SetInstallDir(u"relative/folder");
  EXPECT_EQ(today::LaunchPlayer(true), today::LaunchResult::NotExecutable);
}

TEST_F(LaunchTest, StartsDetachedWithOneArgumentAndLeavesNoChild) {
  const std::string marker = dir_ + "/started";
  {
    std::ofstream script(dir_ + "/orvanto");
    // Writes the argument count and then each argument, all followed by "|": one argument gives
    // "1|/SILENT|", none gives "0|". The text goes to a temporary name and is renamed, so the
    // marker is complete as soon as it appears.
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << marker << ".tmp\nmv " << marker << ".tmp " << marker
           << "\n";
  }
  ::chmod((dir_ + "/orvanto").c_str(), 0755);
  // The closing slash shows that the folder is accepted in this form as well.
  SetInstallDir(Dir() + u"/");
  for (const bool silent : {true, false}) {
    ::unlink(marker.c_str());
    ASSERT_EQ(today::LaunchPlayer(silent), today::LaunchResult::Started);
    // The player runs on its own and is not waited for, so the marker is the only sign that the
    // script has finished writing.
    ASSERT_TRUE(PumpUntil([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    std::ifstream in(marker);
    const std::string args((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(args, silent ? "1|/SILENT|" : "0|");
    // The player is no child of ours: nothing is left to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }
}

}  // namespace

}  // namespace orvantotoday_link_test
