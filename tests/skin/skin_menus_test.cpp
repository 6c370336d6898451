// The skin's menus through the real skin view, core and settings: what each menu holds for a player
// state, and what the commands chosen in it by injected keys do.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/uber_popup_menu.h"
#include "core/core_messages.h"
#include "core/name_value_list.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/device/device.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"
#include "skin_binding_support.h"

namespace skinview_test::skin_skin_menus_test {
namespace {

namespace menus = plat::controls;

// One menu entry as the hook saw it. A copy is kept because the tests compare it after the menu
// has closed.
struct Item {
  std::u16string text;
  bool checked = false;
  bool greyed = false;
};
// One shown menu: its items by command id, submenus by their text (id 0).
using Shown = std::map<uint32_t, Item>;

// Walks the menu depth first and puts the commands of every level into one map, so a test finds a
// command by id without knowing its submenu. Submenus have no command to go by and are kept by
// text. If an id or a submenu text comes twice, the later one replaces the earlier.
void Read(menus::HMENU menu, Shown* shown, std::map<std::u16string, Item>* submenus) {
  for (int i = 0; i < menus::GetMenuItemCount(menu); ++i) {
    char16_t text[80] = {};
    menus::MENUITEMINFO info;
    info.fMask = menus::MIIM_STATE | menus::MIIM_ID | menus::MIIM_TYPE | menus::MIIM_SUBMENU;
    info.dwTypeData = text;
    // Must match the size of `text`, the buffer the call writes into.
    info.cch = 80;
    if (!menus::GetMenuItemInfo(menu, static_cast<orv::UINT>(i), true, &info)) continue;
    if (info.fType & menus::MFT_SEPARATOR) continue;
    const Item item{text, (info.fState & menus::MFS_CHECKED) != 0, (info.fState & menus::MFS_GRAYED) != 0};
    if (info.hSubMenu) {
      (*submenus)[text] = item;
      Read(info.hSubMenu, shown, submenus);
    } else {
      (*shown)[info.wID] = item;
    }
  }
}

// The keys that reach command `id`: Home and Down to it on each level, Right into a submenu, Space (a
// menu opened while Return is still down takes the first Return as the one that opened it).
bool KeysFor(menus::HMENU menu, uint32_t id, std::vector<orv::UINT>* keys) {
  // Counts the entries Down stops at before the wanted one. Separators and greyed items are left
  // out, which relies on the menu's highlight skipping them. With Play, a separator, a greyed DSP
  // and Exit, Exit is reached by Home, one Down and Space.
  int selectable = 0;
  for (int i = 0; i < menus::GetMenuItemCount(menu); ++i) {
    menus::MENUITEMINFO info;
    info.fMask = menus::MIIM_STATE | menus::MIIM_ID | menus::MIIM_TYPE | menus::MIIM_SUBMENU;
    menus::GetMenuItemInfo(menu, static_cast<orv::UINT>(i), true, &info);
    const bool canTake = !(info.fType & menus::MFT_SEPARATOR) && !(info.fState & menus::MFS_GRAYED);
    std::vector<orv::UINT> inner;
    // A greyed submenu is not searched, so a command inside it counts as unreachable. A failed
    // search adds nothing to `inner`, which therefore holds only keys of the successful path.
    const bool here = canTake && (info.hSubMenu ? KeysFor(info.hSubMenu, id, &inner) : info.wID == id);
    if (here) {
      keys->push_back(ui::VK_HOME);
      keys->insert(keys->end(), static_cast<size_t>(selectable), ui::VK_DOWN);
      keys->push_back(info.hSubMenu ? ui::VK_RIGHT : ui::VK_SPACE);
      // The inner keys start with a Home of their own, so the path does not depend on which item
      // is highlighted when the submenu opens.
      keys->insert(keys->end(), inner.begin(), inner.end());
      return true;
    }
    if (canTake) ++selectable;
  }
  // `keys` is untouched here, and the caller falls back to Escape.
  return false;
}

// Every top-level menu the skin shows is read, then the next queued choice is made in it (none: Escape).
struct MenuScript {
  orv::HWND skinWindow = nullptr;
  // One choice is used up by each menu shown, in order, whether or not the menu holds that
  // command.
  std::deque<uint32_t> choices;
  // One entry for each top-level menu, in the order they came up.
  std::vector<Shown> shown;
  // Shared by all menus read since the last clear, unlike `shown`: a later menu's submenu replaces
  // an earlier one of the same text.
  std::map<std::u16string, Item> submenus;
  std::function<void()> whileShown;  // runs once, while the next menu is up
};
// The script of the running test, through which the hook, a free function, reaches the fixture.
// Null outside a test, and the hook then does nothing.
MenuScript* g_script = nullptr;

// Runs while the menu is up: it records the menu, then injects the keys that make the choice or
// close it. Every path past the first check injects at least one key, since otherwise the menu
// would stay open waiting for input.
void OnMenuShown(orv::HWND window, menus::HMENU menu, void*) {
  MenuScript* script = g_script;
  // Menus with another parent are passed over, so they neither add an entry nor use up a choice.
  if (!script || ui::GetParent(window) != script->skinWindow) return;
  script->shown.emplace_back();
  Read(menu, &script->shown.back(), &script->submenus);
  // The callback is emptied before it is called, so it cannot run a second time even if it brings
  // up another menu. It runs after the menu is read and before the keys go in, so the choice meets
  // whatever the callback changed.
  if (script->whileShown) std::exchange(script->whileShown, nullptr)();
  std::vector<orv::UINT> keys;
  // With no choice left, or one this menu cannot reach, Escape closes the menu.
  if (script->choices.empty() || !KeysFor(menu, script->choices.front(), &keys)) keys = {ui::VK_ESCAPE};
  if (!script->choices.empty()) script->choices.pop_front();
  for (orv::UINT k : keys) {
    ui::InjectKey(k, true);
    ui::InjectKey(k, false);
  }
}

// The plug-in's custom menu: one item for kind 103; choosing it is redirected once.
std::vector<int32_t> g_pluginCommands;
// Answers the host in steps: a probe asks which requests are handled, the query whether there are
// items for a menu kind, the insert adds them, and the command reports the one chosen.
int32_t CustomMenuHandler(uint32_t code, void* in, uint32_t, void* out, uint32_t*) {
  static uint32_t kind = 0;
  // The probe bit is masked off to find the request being asked about. A bare probe, with nothing
  // left after masking, is answered as handled too.
  if (code & orv::HOSTREQ_PROBE) {
    const uint32_t asked = code & ~orv::HOSTREQ_PROBE;
    return asked == 0 || asked == orv::HOSTREQ_MENU_QUERY || asked == orv::HOSTREQ_MENU_INSERT ||
                   asked == orv::HOSTREQ_MENU_COMMAND
               ? 0
               : orv::kHandlerNotHandled;
  }
  if (code == orv::HOSTREQ_MENU_QUERY) {
    kind = *static_cast<uint32_t*>(in);
    return kind == 103 ? 0 : orv::kHandlerNotHandled;
  }
  if (code == orv::HOSTREQ_MENU_INSERT) {
    menus::AppendMenu(static_cast<menus::HMENU>(in), 0, 5000, u"From the plug-in");
    *static_cast<int32_t*>(out) = -1;
    return 0;
  }
  // `out` carries the command both ways: the chosen id comes in and its replacement goes back. The
  // id is recorded before it is changed, so 5000 is logged and turned into 5001, and 5001 is
  // logged and left alone, which ends the redirection.
  if (code == orv::HOSTREQ_MENU_COMMAND) {
    auto* word = static_cast<int32_t*>(out);
    g_pluginCommands.push_back(*word);
    if (*word == 5000) *word = 5001;
    return 0;
  }
  return orv::kHandlerNotHandled;
}

// Stands in for the equalizer dialogs so that no test waits on a real one. Opening the equalizer
// is only counted, and the other dialogs answer as if nothing was chosen.
class CountingEqDialogs final : public orv::CoreEqDialogs {
 public:
  explicit CountingEqDialogs(int* shown) : shown_(shown) {}
  int32_t ShowEqualizerDialog(uint32_t*, uint8_t*, uint8_t*, LiveCallback, void*) override {
    ++*shown_;
    return 0;
  }
  std::optional<std::u16string> ShowPresetsDialog(orv::EqfLibrary&) override { return std::nullopt; }
  std::optional<std::u16string> ShowAddPresetDialog(orv::EqfLibrary&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowOpenFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowSaveFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }

 private:
  // Not owned. The count lives in the fixture because the dialogs object is moved into the
  // factory, so it must outlive that object.
  int* shown_;
};

// A real core and skin with the menu hook installed, so that a test queues its choices first and
// then opens a menu.
class SkinMenus : public RealCoreSkin {
 protected:
  void SetUp() override {
    factory_.eqDialogs = std::make_unique<CountingEqDialogs>(&eqDialogsShown_);
    Start();
    Show();
    script_.skinWindow = win.window;
    g_script = &script_;
    orv::SetUberPopupMenuShownHook(&OnMenuShown, nullptr);
  }
  // The hook goes before the script and the base class teardown, so a menu shown while things
  // close cannot reach a script that is going away.
  void TearDown() override {
    orv::SetUberPopupMenuShownHook(nullptr, nullptr);
    g_script = nullptr;
    RealCoreSkin::TearDown();
  }
  // Stores a position in milliseconds under the path with its prefix; 65000 appears in the menu as
  // (01:05).
  void Bookmark(const std::u16string& path, int32_t ms) {
    core->Resume().WithList([&](orv::NameValueList& list) { list.Set(u"*0*" + path, ms); });
  }
  // Opens the main menu from its control and makes the given choices in the menus it shows.
  void Menu(std::deque<uint32_t> choices) {
    // All of this comes before the click, because the hook reads the choices and fills the lists
    // while the click is being handled. Clearing `shown` makes index 0 the main menu of this call.
    script_.choices = std::move(choices);
    script_.shown.clear();
    script_.submenus.clear();
    Click(u"MENU");
  }

  MenuScript script_;
  int eqDialogsShown_ = 0;
};

// Each row sets up a player state, opens the main menu without choosing anything, and compares
// only the items it lists.
TEST_F(SkinMenus, TheMainMenuShowsThePlayersState) {
  struct Expect {
    uint32_t id;
    const char16_t* text;  // null: the item is not there
    bool checked = false;
    bool greyed = false;
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<Expect> items;
    bool seekGreyed;
  };
  const std::vector<Case> cases = {
      {"stopped",
       [&] { core->SetEqValue(-2, 0); },
       {{4, u"Full Screen"},
        {8, u"Current Track..."},
        {9, u"Play"},
        {6, u"Equalizer"},
        {17, u"Repeat"},
        {18, u"Play Shuffled"},
        {100, u"Add Bookmark"},
        {21, u"DSP", false, true},
        {22, u"Screen Off"},
        {3, u"Minimize"},
        {99, u"Exit"},
        {1001, nullptr}},
       true},
      {"playing shuffled, repeating one, remembering",
       [&] {
         // The loop puts back playback, shuffle and repeat but not the two settings below, so
         // later rows should not count on items 38 and 39 being unchecked.
         core->Play(1);
         core->SetShuffle(true);
         core->SetRepeat(true);
         core->settings().manualPlaylistAdvance = 1;
         core->settings().autoResumePlaylists = 1;
       },
       {{9, u"Stop"}, {17, u"Repeat One", true}, {18, u"Play Shuffled", true}, {38, u"Remember Position", true},
        {39, u"Advance Manually", true}},
       false},
      {"a bookmark whose name has '&' in it",
       [&] { Bookmark(u"/music/Rock & Roll.mp3", 65000); },
       {{100, u"Add Bookmark"},
        {200, u"Replace Bookmark"},
        {3000, u"Stale Bookmarks"},
        {1001, u"(01:05) Rock && Roll.mp3"},
        {2001, u"(01:05) Rock && Roll.mp3"}},
       true},
      {"a thousand bookmarks list 999, apart from the delete ids",
       [&] {
         // Bookmark k gets id 1001 + k and a letter from k % 26. The last one listed is k = 998:
         // 998 % 26 is 10, hence "k998" at 1999. The thousandth would take 2000 and is left out,
         // and the delete items start again at 2001.
         core->Resume().WithList([](orv::NameValueList& list) {
           for (int k = 0; k < 1000; ++k) list.Set(u"*0*/music/" + std::u16string(1, u'a' + k % 26) +
                                                       plat::text::Utf8ToUtf16(std::to_string(k)), 0);
         });
       },
       {{1001, u"a0"}, {1999, u"k998"}, {2000, nullptr}, {2001, u"a0"}, {2999, u"k998"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    Menu({});
    ASSERT_EQ(script_.shown.size(), 1u);
    const Shown& shown = script_.shown[0];
    for (const Expect& e : c.items) {
      const auto found = shown.find(e.id);
      if (!e.text) {
        EXPECT_EQ(found, shown.end()) << e.id;
        continue;
      }
      ASSERT_NE(found, shown.end()) << e.id;
      EXPECT_EQ(found->second.text, e.text) << e.id;
      EXPECT_EQ(found->second.checked, e.checked) << e.id;
      EXPECT_EQ(found->second.greyed, e.greyed) << e.id;
    }
    EXPECT_EQ(script_.submenus[u"Rewind/Forward"].greyed, c.seekGreyed);
    // The rows share one core. A bookmark left behind would take id 1001, which the next bookmark
    // row expects for its own first entry.
    core->Stop(1);
    core->SetShuffle(false);
    core->SetRepeat(false);
    core->PruneBookmarks(false);
  }
}

// The window closed while the main menu is up takes the core with it: the choice made then reaches nothing
// (the sanitizer sees any use of the core that is gone).
TEST_F(SkinMenus, AChoiceMadeAfterTheCoreWentReachesNothing) {
  // Runs with the menu still open and before its keys are injected, so the command arrives when
  // the core is already destroyed. The fixture's pointer is cleared as well, since it would
  // otherwise dangle.
  script_.whileShown = [&] {
    core->Stop(0);
    core->SetSkin(nullptr);
    core->Shutdown();
    orv::DestroyPlayerCore();
    core = nullptr;
  };
  Menu({40});  // "Clear Playlist" asks the core
  EXPECT_EQ(orv::PeekPlayerCore(), nullptr);
  EXPECT_EQ(script_.shown.size(), 1u);
}

// Each row prepares a state, makes its choices through injected keys and checks the effect on the
// core, the settings or the skin window.
TEST_F(SkinMenus, ChosenCommandsAct) {
  const std::u16string file = path;
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::deque<uint32_t> choices;
    std::function<void()> check;
  };
  plat::controls::ScriptedAnswerer answers;
  const std::vector<Case> cases = {
      {"Play Shuffled sets shuffle", [] {}, {18}, [&] { EXPECT_TRUE(core->IsShuffle()); }},
      {"Remember Position flips the setting", [&] { core->settings().autoResumePlaylists = 0; }, {38},
       [&] { EXPECT_EQ(core->settings().autoResumePlaylists, 1); }},
      {"a rewind seeks back and the seek menu comes again with Done",
       [&] {
         // Starting at 9000 ms makes the rewind visible as a position under 1000. The second
         // choice, 10010, is for the seek menu that comes up again; it picks Done and ends the
         // round.
         core->Play(1);
         core->Seek(9000, 0);
       },
       {10004, 10010},
       [&] {
         EXPECT_LT(core->GetPosition(), 1000);
         ASSERT_EQ(script_.shown.size(), 2u);
         EXPECT_EQ(script_.shown[1][10010].text, u"Done");
         EXPECT_EQ(script_.shown[1][10011].text, u"Rewind 15 Minutes");
       }},
      {"a bookmark of the playing file seeks to its place",
       [&] {
         Bookmark(file, 3000);
         core->Play(1);
       },
       {1001},
       [&] {
         EXPECT_EQ(core->GetCurrentFile(), file);
         // Playback runs on after the seek; a loaded machine may take a while to get here.
         EXPECT_GE(core->GetPosition(), 2700);
         EXPECT_LT(core->GetPosition(), 4500);
       }},
      {"a bookmark plays its file when nothing plays", [&] { Bookmark(file, 3000); }, {1001},
       [&] { EXPECT_EQ(core->GetCurrentFile(), file); }},
      {"Delete Bookmark deletes it", [&] { Bookmark(file, 3000); }, {2001},
       [&] { EXPECT_EQ(core->GetUserBookmark(0, nullptr), u""); }},
      {"All Bookmarks prunes after a Yes",
       [&] {
         Bookmark(file, 3000);
         // Queued before the menu opens, because the question is asked while the chosen command is
         // being carried out.
         answers.Queue(plat::controls::IDYES);
       },
       {3001},
       [&] {
         EXPECT_EQ(core->GetUserBookmark(0, nullptr), u"");
         ASSERT_FALSE(answers.Asked().empty());
         EXPECT_EQ(answers.Asked().back().text, u"Delete all bookmarks for all files?");
       }},
      {"Minimize reaches the skin window", [] {}, {3},
       [&] {
         ui::MSG msg;
         // The message is looked for in the window's queue and removed, so it is neither acted on
         // nor left for a later row.
         EXPECT_TRUE(ui::PeekMessage(&msg, win.window, orv::WMU_MINIMIZE, orv::WMU_MINIMIZE, ui::PM_REMOVE));
       }},
      {"Screen Off is a quiet press and release", [&] { win.log.actions.clear(); }, {22},
       [&] {
         EXPECT_EQ(win.log.actions,
                   (std::vector<std::pair<orv::WPARAM, orv::LPARAM>>{{10, 5}, {10, 6}}));
       }},
      {"Exit closes the skin window", [] {}, {99},
       [&] {
         ui::MSG msg;
         ASSERT_TRUE(ui::PeekMessage(&msg, win.window, ui::WM_CLOSE, ui::WM_CLOSE, ui::PM_REMOVE));
         EXPECT_EQ(msg.wParam, 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    Menu(c.choices);
    c.check();
    core->Stop(1);
    core->SetShuffle(false);
    core->PruneBookmarks(false);
  }
}

TEST_F(SkinMenus, TheEqualizerMenuSwitchesAndOpensTheDialog) {
  orv::SkinOnOff* equalizer = win.AddOnOff(u"EQUALIZER", 10, 100);
  win.AddOnOff(u"EQON", 40, 100);
  Show();
  // The switch may start on or off, so the checks follow from this value: from 0 the item is
  // unchecked, and afterwards the core and both controls read 1.
  const int32_t before = core->GetEqValue(-2);
  script_.choices = {1};
  Notify(equalizer, orv::WMU_SKIN_TOGGLED, 0);
  ASSERT_EQ(script_.shown.size(), 1u);
  EXPECT_EQ(script_.shown[0][1].checked, before != 0);
  EXPECT_EQ(core->GetEqValue(-2), before ? 0 : 1);
  EXPECT_EQ(win.State(u"EQUALIZER"), before ? 0 : 1);
  EXPECT_EQ(win.State(u"EQON"), before ? 0 : 1);

  // This menu is added to `shown` as a second entry; only the dialog count matters here.
  script_.choices = {3};
  Notify(equalizer, orv::WMU_SKIN_TOGGLED, 0);
  EXPECT_EQ(eqDialogsShown_, 1);
}

TEST_F(SkinMenus, CustomAndPlayMenus) {
  // Without items from the plug-ins the custom menu shows nothing.
  Click(u"CUSTOMMENU_3");
  EXPECT_TRUE(script_.shown.empty());
  core->modules().AddHostHandler(&CustomMenuHandler);
  // The record is global, so it is emptied before use.
  g_pluginCommands.clear();
  script_.choices = {5000};
  Click(u"CUSTOMMENU_3");
  ASSERT_EQ(script_.shown.size(), 1u);
  EXPECT_EQ(script_.shown[0][5000].text, u"From the plug-in");
  // Step 1 runs with the chosen item, and again with the command it was redirected to.
  EXPECT_EQ(g_pluginCommands, (std::vector<int32_t>{5000, 5001}));
  core->modules().RemoveHostHandler(&CustomMenuHandler);

  // Without a playlist list in the skin, the entry menu is the play menu.
  script_.shown.clear();
  // Ids have meaning only within their own menu: 1 is Play here, while in the equalizer menu it is
  // the on/off switch.
  script_.choices = {1};
  core->ShowEntryMenu(-1);
  ASSERT_EQ(script_.shown.size(), 1u);
  EXPECT_EQ(script_.shown[0][1].text, u"Play");
  EXPECT_TRUE(core->IsPlaying());
}

}  // namespace
}  // namespace skinview_test::skin_skin_menus_test
