// The browser dialog itself, run in-process over the stand-in player: what the library's watchdog asks
// it while a query runs, its rows' flags and art, and its commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "controls/list/uber_list.h"
#include "controls/uber_popup_menu.h"
#include "foundation/menu_bar.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_cache.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/library_status.h"
#include "gen_suite/com_object.h"
#include "gen_suite/browser_views.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/search_box.h"
#include "gen_suite_fixture.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/dialogs/dialogs.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/memory/memory.h"
#include "platform/ui/paint.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/feed_manager.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/playlist_editor.h"

namespace gen_suite::testing::gen_suite_dialog_test {
namespace {

namespace ui = plat::ui;

// Each tick after the first list is shown runs the step until it answers true; then the browser closes.
std::function<bool(HWND dialog)> g_step;
bool g_done = false;

void Tick(HWND, ui::UINT, uintptr_t id, std::uint32_t) {
  HWND dialog = State().dialog;
  if (!dialog || Nav().showState < 2) return;
  if (!g_done && !g_step(dialog)) return;
  g_done = true;
  ui::KillTimer(nullptr, id);
  if (HWND open = State().dialog) ui::PostMessage(open, ui::WM_COMMAND, 40009, 0);
}

class BrowserDialogTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    plat::gdi::ConfigureScreen(240, 320, 16);
    plat::controls::InitCommonControls();
    Nav() = Navigation{};
    g_done = false;
    MediaBrowserInit();
  }
  void TearDown() override {
    MediaBrowserQuit();
    GenSuiteTest::TearDown();
  }
  void Run(std::function<bool(HWND dialog)> step) {
    g_step = std::move(step);
    ui::SetTimer(nullptr, 0, 10, &Tick);
    RunMediaBrowser(nullptr);
    EXPECT_TRUE(g_done);
  }
};

std::int32_t AskFromWatchdog(std::int32_t kind, std::int32_t context, std::uint32_t* flag, std::uint32_t outSize = 4) {
  std::int32_t result = 0;
  std::thread watchdog([&] { result = QueryInterruptCallback(kind, context, nullptr, 0, flag, &outSize); });
  watchdog.join();
  return result;
}

TEST_F(BrowserDialogTest, ARunningQueryStopsForLeftOrBackWaitingAndNothingIsTaken) {
  int phase = 0;
  Run([&](HWND dialog) {
    const std::int32_t context = QueryContextOf(dialog);
    std::uint32_t flag = 0;
    switch (phase++) {
      case 0:
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), orv::E_FAIL);  // nothing waits
        ui::SetFocus(plat::dialogs::GetDlgItem(dialog, 1000));
        ui::InjectKey(ui::VK_DOWN, true);
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), orv::E_FAIL);  // a key, but not one that leaves
        ui::InjectKey(ui::VK_DOWN, false);
        return false;
      case 1:
        ui::InjectKey(ui::VK_LEFT, true);
        for (auto [kind, word, size] : {std::tuple{2, context, 4u}, std::tuple{1, context + 4, 4u}, std::tuple{1, context, 8u}})
          EXPECT_EQ(AskFromWatchdog(kind, word, &flag, size), orv::E_FAIL);
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), 0);
        EXPECT_EQ(flag, 1u);
        EXPECT_TRUE(ui::IsKeyMessageWaiting(plat::dialogs::GetDlgItem(dialog, 1000)));  // still there
        ui::InjectKey(ui::VK_LEFT, false);
        Nav().depth = 2;  // so that Left goes back a level instead of closing
        return false;
      case 2:
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), orv::E_FAIL);
        ui::InjectKey(ui::VK_ESCAPE, true);  // Back, taken over by the menu bar
        flag = 0;
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), 0);
        EXPECT_EQ(flag, 1u);
        ui::InjectKey(ui::VK_ESCAPE, false);
        Nav().depth = 2;
        return false;
      default: return true;
    }
  });
}

std::u16string Caption(HWND dialog) { return ui::GetWindowTextString(dialog); }

TEST_F(BrowserDialogTest, TheCaptionNamesTheLevelAndTheMenuFollowsTheRows) {
  int phase = 0;
  Run([&](HWND dialog) {
    HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
    switch (phase++) {
      case 0: {
        EXPECT_EQ(Caption(dialog), u"Browse");
        orv::UberListSetItemState(list, 1, plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED,
                                  plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED);
        ui::SendMessage(dialog, BMSG_NAVIGATE, 0, 0);  // open the Artist row
        EXPECT_EQ(Nav().depth, 1);
        EXPECT_EQ(Caption(dialog), u"Artist");
        // The list changed while a level shows: only the start list is rebuilt on its own request.
        ui::SendMessage(dialog, ui::WM_COMMAND, 9999, 0);
        EXPECT_EQ(Nav().depth, 1);
        ui::SendMessage(dialog, ui::WM_COMMAND, 9998, 121);  // a reload for the Playlists view: not shown
        EXPECT_EQ(Caption(dialog), u"Artist");
        ui::SendMessage(dialog, ui::WM_COMMAND, 9998, 100);  // a reload of whatever level shows
        EXPECT_EQ(Nav().depth, 1);
        EXPECT_EQ(Caption(dialog), u"Artist");
        ui::SendMessage(dialog, ui::WM_COMMAND, 9999, 1);  // the shown entry is gone
        EXPECT_EQ(Nav().depth, 0);
        EXPECT_EQ(Caption(dialog), u"Browse");
        return false;
      }
      case 1: {
        // Rows to act on: two items, then a web list whose row can be bookmarked.
        ui::SendMessage(list, plat::controls::LVM_DELETEALLITEMS, 0, 0);
        AddListRow(list, u"Radio Paradise", 6);
        orv::UberListSetItemText(list, 0, 1, u"http://radio.example/paradise.pls");
        AddListRow(list, u"Second", 6);
        plat::controls::HMENU menu = plat::controls::LoadMenu("gen_suite", 116);
        plat::controls::HMENU rows = plat::controls::GetSubMenu(menu, 0);
        const auto grey = [&](std::uint32_t command) {
          return (plat::controls::EnableMenuItem(rows, command, plat::controls::MF_BYCOMMAND) & plat::controls::MF_GRAYED) != 0;
        };
        struct Case {
          bool showsItems, webList;
          std::int32_t first, last;
          bool deleteGrey, webGrey;
        };
        for (const Case& c : {Case{false, false, -1, -1, true, true}, Case{true, false, -1, -1, false, true},
                              Case{false, false, 0, 0, false, true}, Case{false, false, 1, 1, true, true},
                              Case{false, true, -1, -1, true, false}}) {
          Nav().showsItems = c.showsItems;
          Nav().webList = c.webList;
          Nav().rangeFirst = c.first;
          Nav().rangeLast = c.last;
          ui::SendMessage(dialog, ui::WM_INITMENUPOPUP, reinterpret_cast<ui::WPARAM>(rows), 0);
          EXPECT_EQ(grey(40053), c.deleteGrey) << c.first;
          EXPECT_EQ(grey(40070), c.webGrey);
          EXPECT_EQ(grey(40071), c.webGrey);
        }
        plat::controls::DestroyMenu(menu);
        FavoriteFeeds().clear();
        ui::SendMessage(dialog, ui::WM_COMMAND, 40071, 0);
        EXPECT_EQ(FavoriteFeeds(), (std::vector<FavoriteFeed>{{u"http://radio.example/paradise.pls", u"Radio Paradise"}}));
        LoadFavoriteFeeds();  // what was saved reads back
        EXPECT_EQ(FavoriteFeeds().size(), 1u);
        FavoriteFeeds().clear();
        // A hold's progress marks the selected row; the end of a press clears its marks.
        const auto notify = [&](ui::UINT code) {
          orv::NMULPOINT note{};
          note.hdr.hwndFrom = list;
          note.hdr.idFrom = 1000;
          note.hdr.code = code;
          ui::SendMessage(dialog, ui::WM_NOTIFY, 1000, reinterpret_cast<ui::LPARAM>(&note));
          return orv::UberListGetItemState(list, 0, kOverlayMask);
        };
        EXPECT_EQ(notify(orv::ULN_HOLDPROGRESS), kOverlayMarked);
        EXPECT_EQ(notify(orv::ULN_PRESSEND), 0u);
        const std::int32_t depth = Nav().depth, shown = Nav().showState;
        Nav() = Navigation{};
        Nav().depth = depth;
        Nav().showState = shown;
        return true;
      }
      default: return true;
    }
  });
}

void Type(HWND edit, std::u16string_view keys) {
  for (char16_t c : keys) ui::SendMessage(edit, ui::WM_CHAR, c, 0);
}

std::u16string StoredMatch() {
  std::u16string stored;
  GetPluginString(u"smatch", &stored);
  return stored;
}

TEST_F(BrowserDialogTest, TheSearchBoxSearchesFromTwoCharactersAndItsKeysLeaveIt) {
  SetPluginString(u"smatch", u"old");
  int phase = 0;
  std::uint32_t start = 0;
  const auto asked = [] {
    const std::vector<std::uint32_t> asked = Host().Asked();
    return std::count(asked.begin(), asked.end(), orv::HOSTMSG_LIBRARY_NEW_QUERY);
  };
  const auto openSearch = [](HWND dialog) {
    HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
    orv::UberListSetItemState(list, CurrentViewRows().search, plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED,
                              plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED);
    ui::SendMessage(dialog, BMSG_NAVIGATE, 0, 0);
  };
  Run([&](HWND dialog) {
    HWND edit = plat::dialogs::GetDlgItem(dialog, 1006);
    HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
    switch (phase++) {
      case 0: {
        ui::RECT before;
        ui::GetWindowRect(list, &before);
        openSearch(dialog);
        EXPECT_EQ(Nav().depth, 1);
        EXPECT_EQ(Caption(dialog), u"Search Results");
        EXPECT_TRUE(ui::IsWindowVisible(edit));
        EXPECT_EQ(ui::GetFocus(), edit);
        EXPECT_EQ(ui::GetWindowTextString(edit), u"old");
        ui::RECT after, box;
        ui::GetWindowRect(list, &after);
        ui::GetWindowRect(edit, &box);
        EXPECT_EQ(after.bottom, box.top);  // the list makes room above the box
        EXPECT_LT(after.bottom, before.bottom);
        ui::SetWindowText(edit, u"");
        Host().ClearAsked();
        Type(edit, u"m");
        // One character is kept as the search text but neither stored nor searched.
        EXPECT_EQ(SearchText(), u"m");
        EXPECT_EQ(StoredMatch(), u"old");
        // Read before the keystroke that arms the search's timer: the time since can only be longer.
        start = plat::time::GetTickCount();
        Type(edit, u"i");
        EXPECT_EQ(SearchText(), u"mi");
        EXPECT_EQ(StoredMatch(), u"mi");
        Host().ClearAsked();
        return false;
      }
      case 1:
        // Half a second after the last keystroke the search runs, in place.
        if (asked() == 0 && plat::time::GetTickCount() - start < 3000) {
          --phase;
          return false;
        }
        EXPECT_GE(plat::time::GetTickCount() - start, 500u);
        EXPECT_GE(asked(), 1);
        EXPECT_EQ(Nav().depth, 1);
        ui::SetFocus(edit);
        ui::SendMessage(edit, ui::WM_KEYDOWN, ui::VK_DOWN, 0);  // Down moves on to the list
        EXPECT_EQ(ui::GetFocus(), list);
        ui::SetFocus(edit);
        ui::SetWindowText(edit, u"");
        Type(edit, u"\b");  // Backspace in an empty box goes back a level
        EXPECT_EQ(Nav().depth, 0);
        EXPECT_FALSE(ui::IsWindowVisible(edit));  // the start list has no search box
        openSearch(dialog);
        ui::SetFocus(edit);
        ui::SendMessage(edit, plat::controls::EM_SETSEL, 0, 0);
        ui::SendMessage(edit, ui::WM_KEYDOWN, ui::VK_LEFT, 0);  // so does Left at its start
        EXPECT_EQ(Nav().depth, 0);
        return true;
      default: return true;
    }
  });
  EXPECT_EQ(phase, 2);
}

// Runs the search dialog; each tick of its modal loop hands the dialog to `step` until it closes.
std::function<void(HWND)> g_searchStep;

void SearchTick(HWND, ui::UINT, uintptr_t id, std::uint32_t) {
  HWND dialog = ui::GetActiveWindow();
  if (!dialog || plat::dialogs::GetDlgItem(dialog, 1002) == nullptr) return;
  ui::KillTimer(nullptr, id);
  g_searchStep(dialog);
}

TEST_F(BrowserDialogTest, TheSearchDialogAsksWithThePromptAndKeepsTheAnswer) {
  SetPluginString(u"smatch", u"blue");
  for (const bool ok : {true, false}) {
    g_searchStep = [&](HWND dialog) {
      EXPECT_EQ(ui::GetWindowTextString(plat::dialogs::GetDlgItem(dialog, 1005)), u"Search for:");
      HWND edit = plat::dialogs::GetDlgItem(dialog, 1002);
      EXPECT_EQ(ui::GetWindowTextString(edit), ok ? u"blue" : u"train");
      ui::SetWindowText(edit, ok ? u"train" : u"lost");
      ui::PostMessage(dialog, ui::WM_COMMAND, ok ? 1 : 2, 0);
    };
    ui::SetTimer(nullptr, 0, 10, &SearchTick);
    const std::optional<std::u16string> answer = RunSearchDialog(nullptr, u"Search for:");
    EXPECT_EQ(answer, ok ? std::optional<std::u16string>(u"train") : std::nullopt);
    EXPECT_EQ(SearchText(), u"train");  // a cancel keeps what was there
  }
}

// The album-art source as the worker asks it: each request's pairs, and a plain picture.
std::mutex g_askedLock;
std::vector<std::vector<std::pair<orv::TagId, std::u16string>>> g_asked;

bool CountingArt(const ArtRequest& request, plat::gdi::HICON* icon) {
  {
    std::lock_guard lock(g_askedLock);
    g_asked.push_back(request.pairs);
  }
  plat::gdi::HDC screen = ui::GetDC(static_cast<HWND>(nullptr));
  plat::gdi::HBITMAP colour = plat::gdi::CreateCompatibleBitmap(screen, request.width, request.height);
  ui::ReleaseDC(static_cast<HWND>(nullptr), screen);
  std::vector<std::uint8_t> opaque(static_cast<std::size_t>((request.width + 15) / 16 * 2 * request.height), 0);
  plat::gdi::HBITMAP mask = plat::gdi::CreateBitmap(request.width, request.height, 1, 1, opaque.data());
  plat::gdi::ICONINFO info;
  info.hbmColor = colour;
  info.hbmMask = mask;
  *icon = plat::gdi::CreateIconIndirect(&info);
  plat::gdi::DeleteObject(colour);
  plat::gdi::DeleteObject(mask);
  return *icon != nullptr;
}

std::size_t Asked() {
  std::lock_guard lock(g_askedLock);
  return g_asked.size();
}

int RowImage(HWND list, int row) {
  plat::controls::LVITEM item;
  item.mask = plat::controls::LVIF_IMAGE;
  item.iItem = row;
  orv::UberListGetItem(list, &item);
  return item.iImage;
}

TEST_F(BrowserDialogTest, AlbumRowsGetTheirArtOncePerAlbumAndNoneWhileMemoryIsShort) {
  g_asked.clear();
  ASSERT_NE(CreateArtImageList(), nullptr);
  SetArtIconSource(&CountingArt);
  ASSERT_TRUE(StartArtWorker());
  int phase = 0;
  std::uint32_t start = 0;
  const auto waitFor = [&](bool done) {
    if (done || plat::time::GetTickCount() - start > 5000) return true;
    --phase;
    return false;
  };
  Run([&](HWND dialog) {
    HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
    switch (phase++) {
      case 0: {
        // The Album view's first level: rows of album and artist, their pictures asked for as they show.
        Nav().view = 2;
        Nav().depth = 1;
        ShowAlbumArt(dialog, true);
        ui::SendMessage(list, plat::controls::LVM_DELETEALLITEMS, 0, 0);
        for (const auto& [album, artist] : {std::pair{u"Blue Train", u"~~!~John Coltrane"},
                                            std::pair{u"Blue Train", u"~~!~John Coltrane"}}) {
          const int row = AddListRow(list, album, plat::controls::I_IMAGECALLBACK);
          orv::UberListSetItemText(list, row, 1, artist);
        }
        ui::InvalidateRect(list, nullptr, true);
        start = plat::time::GetTickCount();
        return false;
      }
      case 1:
        if (!waitFor(RowImage(list, 0) > NoArtImage() && RowImage(list, 1) > NoArtImage())) return false;
        EXPECT_GT(RowImage(list, 0), NoArtImage());
        EXPECT_EQ(RowImage(list, 1), RowImage(list, 0));  // the same album: asked once, the same picture
        EXPECT_EQ(Asked(), 1u);
        if (Asked() > 0) {
          EXPECT_EQ(g_asked[0], (std::vector<std::pair<orv::TagId, std::u16string>>{
                                    {orv::TAG_DERIVED_ALBUM_ARTIST, u"John Coltrane"}, {orv::TAG_ALBUM, u"Blue Train"}}));
        }
        {
          plat::memory::MemoryStatus low;
          low.availPhys = low.availVirtual = 4096;
          plat::memory::SetMemoryStatusForTest(&low);
          const int row = AddListRow(list, u"Kind of Blue", plat::controls::I_IMAGECALLBACK);
          orv::UberListSetItemText(list, row, 1, u"~~!~Miles Davis");
          ui::InvalidateRect(list, nullptr, true);
        }
        start = plat::time::GetTickCount();
        return false;
      case 2:
        if (!waitFor(RowImage(list, 2) == NoArtImage() && plat::time::GetTickCount() - start > 300)) return false;
        EXPECT_EQ(RowImage(list, 2), NoArtImage());
        EXPECT_EQ(Asked(), 1u);  // short of memory nothing is asked
        plat::memory::SetMemoryStatusForTest(nullptr);
        return true;
      default: return true;
    }
  });
  plat::memory::SetMemoryStatusForTest(nullptr);
  SetArtIconSource(nullptr);
}

struct ShownPopup {
  int shown = 0;
  int items = 0;
};

void ClosePopup(HWND menuWindow, plat::controls::HMENU menu, void* context) {
  auto* seen = static_cast<ShownPopup*>(context);
  ++seen->shown;
  seen->items = plat::controls::GetMenuItemCount(menu);
  ui::PostMessage(menuWindow, ui::WM_CANCELMODE, 0, 0);
}

TEST_F(BrowserDialogTest, InTouchModeASwipeOpensTheRowPopupAsTheSkinnedMenu) {
  SetPluginDword(u"BrowserGestureLeft", 1);
  ShownPopup seen;
  orv::SetUberPopupMenuShownHook(&ClosePopup, &seen);
  Run([&](HWND dialog) {
    orv::NMULPOINT note{};
    note.hdr.hwndFrom = plat::dialogs::GetDlgItem(dialog, 1000);
    note.hdr.idFrom = 1000;
    note.hdr.code = orv::ULN_SWIPELEFT;
    note.pt = {40, 60};
    ui::SendMessage(dialog, ui::WM_NOTIFY, 1000, reinterpret_cast<ui::LPARAM>(&note));
    return true;
  });
  orv::SetUberPopupMenuShownHook(nullptr, nullptr);
  EXPECT_EQ(seen.shown, 1);
  EXPECT_EQ(seen.items, 9);  // Play, Enqueue, Delete, Home, Add To Podcasts, Bookmark Item, Done and two lines
}

// The stand-in player's own menu bar, whose first button the browser relabels at UI ready.
HWND g_playerBar = nullptr;

std::int32_t MenuBarHost(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_GET_MENU_BAR && out && outSize >= orv::kHostMsgPointerSize + 4) {
    std::memcpy(out, &g_playerBar, sizeof g_playerBar);
    const std::int32_t first = 40083;
    std::memcpy(static_cast<std::uint8_t*>(out) + orv::kHostMsgPointerSize, &first, 4);
    return -1;
  }
  return FakeHostCall(id, in, inSize, out, outSize);
}

TEST_F(BrowserDialogTest, AtUiReadyThePlayersFirstSoftKeyReadsBrowseAndTheMainMenuLosesItsItem) {
  HWND main = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  plat::controls::SHMENUBARINFO bar;  // two soft keys, "OK" (command 1) and "Cancel"
  bar.hwndParent = main;
  bar.nToolBarId = 4801;
  bar.hInstRes = "gen_suite";
  ASSERT_TRUE(plat::controls::SHCreateMenuBar(&bar));
  g_playerBar = bar.hwndMB;
  Record(kBrowserRecord).hostCall = MenuBarHost;
  for (const std::uint32_t setting : {0u, 1u}) {
    SetPluginDword(u"BrowserOnMenuBar", setting);
    std::int32_t show = 0;
    std::uint32_t size = 4;
    EXPECT_EQ(MediaBrowserOnRequest(orv::HOSTREQ_UI_READY, &show, 4, &show, &size), orv::E_FAIL);
    char16_t text[32] = {};
    plat::controls::TBBUTTONINFO info;
    info.dwMask = plat::controls::TBIF_TEXT;
    info.pszText = text;
    info.cchText = 32;
    ui::SendMessage(g_playerBar, plat::controls::TB_GETBUTTONINFO, 1, reinterpret_cast<ui::LPARAM>(&info));
    EXPECT_EQ(std::u16string(text), setting ? u"Browse" : u"OK") << setting;
    EXPECT_EQ(MenuBarRelabelled(), setting != 0);
  }
  plat::controls::HMENU menu = plat::controls::CreatePopupMenu();
  std::uint32_t kind = 0;
  EXPECT_EQ(MediaBrowserOnRequest(orv::HOSTREQ_MENU_QUERY, &kind, 4, nullptr, nullptr), 0);
  MediaBrowserOnRequest(orv::HOSTREQ_MENU_INSERT, menu, orv::kHostMsgPointerSize, nullptr, nullptr);
  EXPECT_EQ(plat::controls::GetMenuItemCount(menu), 0);
  plat::controls::DestroyMenu(menu);
  ui::DestroyWindow(main);
  g_playerBar = nullptr;
}

// An album-art source that answers a small picture for anything and keeps the flags it was asked with.
class FakeArtSource final : public ComObject<orv::ArtworkImageSource, orv::kIID_ArtworkImageSource> {
 public:
  FakeArtSource() : ComObject(1) {}
  orv::HRESULT Reserved1(std::int32_t width, std::int32_t height, std::uint32_t* out) override {
    registered.push_back({width, height});
    *out = 0;
    return orv::S_OK;
  }
  std::int32_t Reserved2() override {
    ++dropped;
    return 0;
  }
  orv::HRESULT GetGroupIcon(orv::Guid, std::int32_t, const orv::TagId*, const char16_t* const*, orv::ArtworkSize*,
                            plat::gdi::IconTag** icon, std::uint32_t flags) override {
    askedFlags.push_back(flags);
    *icon = nullptr;
    return orv::E_FAIL;
  }
  orv::HRESULT GetItemImage(orv::MediaItem*, std::int32_t, std::int32_t, std::int32_t, plat::gdi::BitmapTag**) override {
    return orv::E_FAIL;
  }
  orv::HRESULT LoadImageFile(const char16_t* path, std::int32_t, std::int32_t, plat::gdi::BitmapTag** bitmap) override {
    pictures.emplace_back(path);
    const std::uint16_t pixels[16] = {};
    *bitmap = plat::gdi::CreateBitmap(4, 4, 1, 16, pixels);
    return *bitmap ? orv::S_OK : orv::E_FAIL;
  }
  std::vector<std::uint32_t> askedFlags;
  std::vector<std::u16string> pictures;
  std::vector<std::pair<std::int32_t, std::int32_t>> registered;
  int dropped = 0;
};

FakeArtSource* g_artSource = nullptr;
std::vector<orv::IID> g_objectsAsked;

std::int32_t ObjectHost(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_CREATE_OBJECT && in && inSize == sizeof(orv::IID) && out) {
    orv::IID iid;
    std::memcpy(&iid, in, sizeof iid);
    g_objectsAsked.push_back(iid);
    void* object = nullptr;
    if (iid == orv::kIID_ArtworkImageSource && g_artSource) g_artSource->QueryInterface(iid, &object);
    std::memcpy(out, &object, sizeof object);
    return object ? 0 : orv::kHostMsgFailed;
  }
  return FakeHostCall(id, in, inSize, out, outSize);
}

// When the player's interface is ready the browser asks for the playlist editor, takes its album-art
// source (only with BrowserAlbumArt on: the art cell size registered with it, the default picture then
// standing for rows without art, the size dropped before the release at quit) and its feed manager, and
// keeps them: an opening of the browser asks for nothing again.
TEST_F(BrowserDialogTest, TheCompanionsComeAtUiReadyAndFollowTheAlbumArtSetting) {
  Record(kBrowserRecord).hostCall = ObjectHost;
  for (const std::uint32_t albumArt : {1u, 0u}) {
    SCOPED_TRACE(albumArt);
    FakeArtSource source;
    g_artSource = &source;
    g_objectsAsked.clear();
    SetPluginDword(u"BrowserAlbumArt", albumArt);
    std::int32_t show = 0;
    std::uint32_t size = 4;
    MediaBrowserOnRequest(orv::HOSTREQ_UI_READY, &show, 4, &show, &size);
    std::vector<orv::IID> expected{orv::kIID_PlaylistEditor, orv::kIID_FeedManager};
    if (albumArt) expected.insert(expected.begin() + 1, orv::kIID_ArtworkImageSource);
    EXPECT_EQ(g_objectsAsked, expected);
    EXPECT_EQ(ArtworkSourceReady(), albumArt != 0);
    if (albumArt) {
      std::int32_t width = 0, height = 0;
      AlbumArtSize(&width, &height);
      EXPECT_EQ(source.registered, (std::vector<std::pair<std::int32_t, std::int32_t>>{{width, height}}));
      EXPECT_EQ(source.pictures, std::vector<std::u16string>{plat::folders::ProgramFolder() + u"/small_album.jpg"});
      EXPECT_EQ(NoArtImage(), 24) << "after the browser's 24 icons";
      // A library in a transaction gets no thumbnail stored.
      ArtRequest request;
      request.pairs = {{orv::TAG_ALBUM, u"Blue Train"}};
      for (const std::uint32_t flags : {4u, 0u}) {
        orv::LibraryStatus status;
        status.isOpen = 1;
        status.flags = flags;
        StoreSharedLibraryStatus(status);
        plat::gdi::HICON icon = nullptr;
        EXPECT_FALSE(ArtworkGroupIcon(request, &icon));
      }
      StoreSharedLibraryStatus(orv::LibraryStatus{});
      EXPECT_EQ(source.askedFlags, (std::vector<std::uint32_t>{orv::ARTWORK_NO_STORE, 0}));
    } else {
      EXPECT_EQ(NoArtImage(), kArtPlaceholderImage);
    }
    Run([&](HWND) { return true; });
    EXPECT_EQ(g_objectsAsked, expected) << "the browser's opening asks for nothing again";
    MediaBrowserQuit();
    EXPECT_EQ(source.dropped, albumArt ? 1 : 0);
    EXPECT_EQ(source.registered.size(), albumArt ? 1u : 0u);
    g_artSource = nullptr;
    MediaBrowserInit();
  }
}

// The list control's mouse-move coalescing follows BrowserMouseMoveCoalesce from the browser's init.
TEST_F(BrowserDialogTest, TheMouseMoveCoalescingSettingReachesTheListControlAtInit) {
  for (const std::uint32_t setting : {1u, 0u}) {
    MediaBrowserQuit();
    SetPluginDword(u"BrowserMouseMoveCoalesce", setting);
    MediaBrowserInit();
    EXPECT_EQ(orv::UberListMouseMoveCoalesce(), setting != 0) << setting;
  }
}

// The Back key's release closes the browser at the start list only when its press came to the browser
// too: a release whose press closed another window over the browser (a sheet, a menu) leaves it open.
TEST_F(BrowserDialogTest, ABackReleaseWithoutItsPressLeavesTheStartListOpen) {
  const ui::LPARAM back = static_cast<ui::LPARAM>(orv::kBackKey) << 16, release = back | 0x1000;
  int phase = 0;
  Run([&](HWND dialog) {
    // The start list comes 200 ms after the first show.
    if (phase == 0 && Nav().depth != 0) return false;
    switch (phase++) {
      case 0:
        ui::SendMessage(dialog, ui::WM_HOTKEY, 0, release);
        return false;
      default:
        // Still running: this tick comes from the browser's own loop.
        EXPECT_EQ(State().dialog, dialog);
        EXPECT_EQ(Nav().depth, 0);
        return true;
    }
  });
  EXPECT_EQ(phase, 2) << "the browser closed on a release whose press it never saw";
}

// The start list with the divider at 2: "More..." shows the rest, Back returns to the first page (with
// "More..." selected) instead of closing, and "Settings" runs the settings sheet over the browser, which
// then shows the start list again.
TEST_F(BrowserDialogTest, MoreShowsTheSecondPageBackReturnsAndSettingsRunsTheSheet) {
  SetPluginDword(u"BrowserItemIndexDivider", 2);
  auto rows = [](HWND list) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < orv::UberListGetItemCount(list); ++i) {
      char16_t text[64] = {};
      orv::UberListGetItemText(list, i, 0, text, 64);
      texts.emplace_back(text);
    }
    return texts;
  };
  auto choose = [](HWND dialog, HWND list, int row) {
    orv::UberListSetItemState(list, row, plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED,
                              plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED);
    ui::PostMessage(dialog, BMSG_NAVIGATE, 0, 0);
  };
  using Rows = std::vector<std::u16string>;
  int phase = 0;
  std::u16string sheet;
  Run([&](HWND dialog) {
    HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
    switch (phase++) {
      case 0:
        EXPECT_EQ(rows(list), (Rows{u"Songs", u"Artist", u"More..."}));
        choose(dialog, list, 2);
        return false;
      case 1:
        EXPECT_EQ(rows(list).front(), u"Album");
        EXPECT_EQ(rows(list).back(), u"Settings");
        EXPECT_EQ(Nav().depth, 0);
        ui::SendMessage(dialog, ui::WM_COMMAND, 40015, 0);
        EXPECT_TRUE(ui::IsWindow(dialog));
        EXPECT_EQ(rows(list).size(), 3u);
        EXPECT_EQ(orv::UberListGetFocus(list), 2);
        choose(dialog, list, 2);
        return false;
      case 2:
        choose(dialog, list, orv::UberListGetItemCount(list) - 1);
        return false;
      default:
        // The sheet runs modally over the browser; this tick comes from its loop.
        if (ui::GetActiveWindow() != dialog && sheet.empty()) {
          sheet = ui::GetWindowTextString(ui::GetActiveWindow());
          ui::PostMessage(ui::GetActiveWindow(), ui::WM_COMMAND, plat::dialogs::IDCANCEL, 0);
          return false;
        }
        if (sheet.empty() || ui::GetActiveWindow() != dialog || rows(list).empty()) return false;
        EXPECT_EQ(rows(list).back(), u"Settings");  // the second page again, its last row chosen
        EXPECT_EQ(orv::UberListGetFocus(list), orv::UberListGetItemCount(list) - 1);
        return true;
    }
  });
  EXPECT_EQ(sheet, u"Browser Settings");
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_dialog_test
