// The folder tree window over a real folder tree: opened to a path, branches read as they open and again
// after closing, network roots, paths too long to pass, the context menu by F8, and the keys that leave it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "controls/dir_view.h"
#include "dialog_script.h"
#include "foundation/paths.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "support/test_dir.h"

namespace orv::testing::controls_dir_view_test {
namespace {

using namespace plat::ui;
namespace ctl = plat::controls;
namespace fs = std::filesystem;
using plat::text::Utf8ToUtf16;

// Opens the folder tree on real folders made under a test directory, and checks it by tree-view
// messages and by what its owner window is told. OwnerProc answers the control and logs its calls
// in g_owner, which SetUp empties once the owner exists. Open sets view and tree, which the other
// helpers send to, so it must run before them. Tests then change folders on disk around opening
// and closing branches to see when the control reads them, and move the selection or press keys to
// see what reaches the owner.
struct OwnerLog {
  std::vector<std::u16string> folders;  // WMU_DIRVIEW_FOLDER
  std::vector<std::u16string> menus;    // WMU_DIRVIEW_MENU: the path, "(none)" or "(item)" for the second call
  std::vector<UINT> commands;
  std::vector<WPARAM> nextControl;
  LRESULT menuAnswer = 0;
};
OwnerLog g_owner;

constexpr UINT kFolderCommand = 4242;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The path arrives as a pointer in lParam; the log makes its own string of it, so the entry
    // stays valid after the call.
    case WMU_DIRVIEW_FOLDER: g_owner.folders.emplace_back(reinterpret_cast<const char16_t*>(lParam)); return 0;
    case WMU_DIRVIEW_MENU:
      if (lParam == 0) {
        // The call without a path comes after a menu closed with nothing chosen. A live menu
        // handle in wParam would log "(none)", anything else "(item)".
        g_owner.menus.emplace_back(wParam != 0 && ctl::IsMenu(reinterpret_cast<ctl::HMENU>(wParam)) ? u"(none)"
                                                                                                     : u"(item)");
        return 0;
      }
      g_owner.menus.emplace_back(reinterpret_cast<const char16_t*>(lParam));
      // The owner's entry goes into the menu the control passes in wParam, before the answer
      // decides whether that menu shows: 0 keeps it away.
      ctl::AppendMenu(reinterpret_cast<ctl::HMENU>(wParam), ctl::MF_STRING, kFolderCommand, u"Add");
      return g_owner.menuAnswer;
    // The choice arrives as a message whose number is the command id itself, not as WM_COMMAND.
    case kFolderCommand: g_owner.commands.push_back(message); return 0;
    case WM_NEXTDLGCTL: g_owner.nextControl.push_back(wParam); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

// Keys for the menu that is about to open, sent once it runs.
void PressSoon(std::vector<UINT> keys) {
  // The timer callback captures nothing, so that it converts to a plain function pointer; the keys
  // therefore wait in a static. A second call before the timer fires replaces them.
  static std::vector<UINT> pending;
  pending = std::move(keys);
  SetTimer(nullptr, 0, 1, [](HWND, UINT, uintptr_t id, uint32_t) {
    // Stopped before the keys go in, so that they are sent once.
    KillTimer(nullptr, id);
    for (UINT key : pending) {
      InjectKey(key, true);
      InjectKey(key, false);
    }
  });
}

class DirViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(ctl::InitCommonControls());
    WNDCLASS wc;
    wc.lpfnWndProc = &OwnerProc;
    wc.lpszClassName = u"DirViewTestOwner";
    RegisterClass(&wc);
    owner = CreateWindowEx(0, u"DirViewTestOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                           nullptr, nullptr);
    g_owner = {};
  }
  void TearDown() override {
    DestroyWindow(owner);
    Pump();
  }
  void Open(const std::u16string& path) {
    // An empty path is passed as null, which opens the tree with its root selected.
    view = CreateDirView(nullptr, owner, RECT{0, 0, 240, 300}, path.empty() ? nullptr : path.c_str());
    ASSERT_NE(view, nullptr);
    tree = GetWindow(view, GW_CHILD);
    ASSERT_NE(tree, nullptr);
  }
  ctl::HTREEITEM Get(ctl::HTREEITEM item, WPARAM how) const {
    return reinterpret_cast<ctl::HTREEITEM>(SendMessage(tree, ctl::TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
  }
  ctl::HTREEITEM Selected() const { return Get(nullptr, ctl::TVGN_CARET); }
  ctl::TVITEM Item(ctl::HTREEITEM item, std::u16string* text = nullptr) const {
    // Shared by all calls: pszText in the returned item points here and is overwritten by the next
    // call, so a text that must last is taken through the text argument.
    static char16_t buffer[MAX_PATH];
    ctl::TVITEM tv;
    tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_TEXT | ctl::TVIF_IMAGE | ctl::TVIF_SELECTEDIMAGE | ctl::TVIF_PARAM |
              ctl::TVIF_CHILDREN | ctl::TVIF_STATE;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = MAX_PATH;
    tv.stateMask = 0xFFFF;
    SendMessage(tree, ctl::TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    if (text != nullptr) *text = buffer;
    return tv;
  }
  std::u16string Text(ctl::HTREEITEM item) const {
    std::u16string text;
    Item(item, &text);
    return text;
  }
  std::vector<std::u16string> Children(ctl::HTREEITEM item) const {
    std::vector<std::u16string> names;
    for (ctl::HTREEITEM c = Get(item, ctl::TVGN_CHILD); c != nullptr; c = Get(c, ctl::TVGN_NEXT))
      names.push_back(Text(c));
    return names;
  }
  ctl::HTREEITEM Child(ctl::HTREEITEM item, const std::u16string& name) const {
    for (ctl::HTREEITEM c = Get(item, ctl::TVGN_CHILD); c != nullptr; c = Get(c, ctl::TVGN_NEXT))
      if (Text(c) == name) return c;
    return nullptr;
  }
  std::u16string PathOf(ctl::HTREEITEM item) const {
    char16_t out[MAX_PATH];
    // A refusal becomes a text that no real path equals, so tests can compare it like a path.
    return GetDirViewItemPath(tree, item, out) ? std::u16string(out) : u"(refused)";
  }
  void Expand(ctl::HTREEITEM item, WPARAM how = ctl::TVE_EXPAND) {
    SendMessage(tree, ctl::TVM_EXPAND, how, reinterpret_cast<LPARAM>(item));
  }
  // Sent straight to the tree, past the queue and the focus. The call returns once the key is
  // handled, which for F8 includes the whole run of the menu.
  void Key(UINT key) { SendMessage(tree, WM_KEYDOWN, key, 0); }

  TestDir dir;
  HWND owner = nullptr, view = nullptr, tree = nullptr;
};

TEST_F(DirViewTest, OpensAsFarAsThePathExistsAndTellsTheOwner) {
  fs::create_directories(dir / "a/b");
  fs::create_directories(dir / "a/.hidden");
  Open(dir.u("a/missing/deeper"));
  EXPECT_EQ(Text(Selected()), u"a") << "the walk stops at the first missing folder";
  ASSERT_FALSE(g_owner.folders.empty());
  // The owner is told the folder with a closing slash, while GetDirViewItemPath gives the same
  // folder with a search pattern after it.
  EXPECT_EQ(g_owner.folders.back(), dir.u("a") + u"/");
  EXPECT_EQ(Children(Selected()), (std::vector<std::u16string>{u".hidden", u"b"})) << "hidden folders show";
  ctl::HTREEITEM root = Get(nullptr, ctl::TVGN_ROOT);
  EXPECT_EQ(Text(root), u"/");
  EXPECT_EQ(Item(root).iImage, kDirViewDeviceRoot);
  EXPECT_EQ(PathOf(root), u"/*.*");
  EXPECT_EQ(PathOf(Selected()), dir.u("a") + u"/*.*");
  const ctl::TVITEM plain = Item(Child(Selected(), u"b"));
  EXPECT_EQ(plain.iImage, 0);
  EXPECT_EQ(plain.iSelectedImage, 1);
  EXPECT_EQ(plain.lParam, 1);

  // A storage card's folder shows image 2; "." and ".." are never added.
  const ctl::TVITEM card = Item(DirViewAddFolder(tree, u"card", Selected(), true, true));
  EXPECT_EQ(card.iImage, kDirViewStorageCard);
  EXPECT_EQ(card.lParam, kDirViewStorageCard);
  // A name that is left out gives back the value 1, which is not a tree item and must not be used
  // as one.
  EXPECT_EQ(DirViewAddFolder(tree, u"..", Selected(), true, false), reinterpret_cast<ctl::HTREEITEM>(1));
  // The hidden folder, b and the card; the refused ".." added nothing.
  EXPECT_EQ(Children(Selected()).size(), 3u);
}

// A dialog lays itself out after the tree opened at its folder, past a long run of hidden folders: the
// folder stays in view, and shows as selected while another control has the focus.
TEST_F(DirViewTest, TheFolderOpenedStaysInViewAndSelectedWhenTheDialogLaysOut) {
  // Adding 100 keeps the numbers three digits long, so the names run from .h100 to .h129.
  for (int i = 0; i < 30; ++i) fs::create_directories(dir / ("home/.h" + std::to_string(100 + i)));
  fs::create_directories(dir / "home/Music");
  Open(dir.u("home/Music"));
  ASSERT_EQ(Text(Selected()), u"Music");
  // Takes the focus from the tree, so that the mark drawn is the one for an unfocused selection.
  SetFocus(owner);
  // The window shrinks from round to round, so a row that was in view before would drop below the
  // edge unless the tree scrolls.
  for (const int height : {300, 120, 60}) {
    SCOPED_TRACE(height);
    MoveWindow(view, 0, 0, 240, height, true);
    Pump();
    RECT row;
    ctl::HTREEITEM selected = Selected();
    // TVM_GETITEMRECT reads the item's handle from the start of the same RECT it then fills, so
    // the handle is copied in first. The 1 in wParam asks for the label's rectangle rather than
    // the whole row's.
    std::memcpy(static_cast<void*>(&row), &selected, sizeof selected);
    ASSERT_TRUE(SendMessage(tree, ctl::TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
    RECT client;
    GetClientRect(tree, &client);
    EXPECT_GE(row.top, 0);
    EXPECT_LE(row.bottom, client.bottom);
    // One pixel inside the label's corner, to meet the mark's background rather than a letter.
    POINT corner{row.left + 1, row.top + 1};
    ClientToScreen(tree, &corner);
    auto surface = plat::gdi::ScreenSurface();
    std::lock_guard lock(surface->mutex);
    // The mark as the 5-6-5 screen holds it.
    const auto held = [](plat::gdi::COLORREF c) {
      // Drops the bits a 5-6-5 pixel cannot hold, then fills the low bits from the high ones. A
      // channel of 192 becomes 198 in red or blue (24 << 3 | 24 >> 2) and 195 in green (48 << 2 |
      // 48 >> 4).
      const int r = plat::gdi::GetRValue(c) >> 3, g = plat::gdi::GetGValue(c) >> 2, b = plat::gdi::GetBValue(c) >> 3;
      return plat::gdi::RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    };
    EXPECT_EQ(plat::gdi::ReadColor(*surface, corner.x, corner.y), held(ctl::LookColor(plat::gdi::COLOR_BTNFACE)))
        << "the selection's mark while the focus is elsewhere";
  }
}

TEST_F(DirViewTest, BranchesAreReadAsTheyOpenAndAgainAfterClosing) {
  fs::create_directories(dir / "m/soon-empty/inner");
  Open(dir.u("m"));
  ctl::HTREEITEM m = Selected();
  ctl::HTREEITEM soon = Child(m, u"soon-empty");
  ASSERT_NE(soon, nullptr);
  // The branch has not been opened yet; the count of 1 comes from the subfolder on disk and gives
  // the item its button.
  EXPECT_EQ(Item(soon).cChildren, 1);
  // Its only subfolder goes before it is opened: the first opening takes the button away.
  fs::remove(dir / "m/soon-empty/inner");
  Expand(soon);
  EXPECT_EQ(Item(soon).cChildren, 0);
  EXPECT_TRUE(Children(soon).empty());

  // Closed and opened again, the branch shows what was made meanwhile.
  Expand(m, ctl::TVE_COLLAPSE);
  EXPECT_TRUE(Children(m).empty());
  // Closing drops the children from the tree but keeps the count, since without it there would be
  // no button to open the branch again.
  EXPECT_EQ(Item(m).cChildren, 1);
  fs::create_directories(dir / "m/later");
  Expand(m);
  // The newer folder comes first: the order is by name, not by when a folder was made.
  EXPECT_EQ(Children(m), (std::vector<std::u16string>{u"later", u"soon-empty"}));
}

TEST_F(DirViewTest, NetworkRootsAndPathsTooLongToPass) {
  fs::create_directories(dir / "share/music");
  // Short enough for a single name on common file systems, which allow 255 bytes, yet long enough
  // that the full path with its pattern outgrows MAX_PATH.
  const std::string longName(250, 'x');
  fs::create_directories(dir / longName);
  Open(dir.u());
  ctl::HTREEITEM share = DirViewAddFolder(tree, dir.u("share") + u"/", nullptr, true, false);
  // A null parent makes this a root that carries its whole path as its text, without the closing
  // slash it was given.
  EXPECT_EQ(Text(share), dir.u("share"));
  EXPECT_EQ(Item(share).iImage, kDirViewNetworkRoot);
  EXPECT_EQ(Item(share).lParam, kDirViewNetworkRoot);
  EXPECT_EQ(Get(Get(nullptr, ctl::TVGN_ROOT), ctl::TVGN_NEXT), share) << "last among the roots";
  Expand(share);
  ctl::HTREEITEM music = Child(share, u"music");
  ASSERT_NE(music, nullptr);
  // The path is built up from the share's own text, not from "/", although the same folder can
  // also be reached under that root.
  EXPECT_EQ(PathOf(music), dir.u("share/music") + u"/*.*");
  SendMessage(tree, ctl::TVM_SELECTITEM, ctl::TVGN_CARET, reinterpret_cast<LPARAM>(music));
  EXPECT_EQ(g_owner.folders.back(), dir.u("share/music") + u"/");

  // A folder whose path does not fit is refused, never cut, and the owner hears nothing of it.
  ctl::HTREEITEM top = Get(nullptr, ctl::TVGN_ROOT);
  ctl::HTREEITEM at = top;
  // Goes down one level for each part of the path; relative_path leaves out the leading slash,
  // which is the root item itself. The levels are there because Open read them on its way to the
  // folder.
  for (const auto& part : fs::path(dir.path()).relative_path()) {
    at = Child(at, Utf8ToUtf16(part.string()));
    ASSERT_NE(at, nullptr);
  }
  ctl::HTREEITEM tooLong = Child(at, Utf8ToUtf16(longName));
  ASSERT_NE(tooLong, nullptr);
  EXPECT_EQ(PathOf(tooLong), u"(refused)");
  // Taken before the selection moves, so that an unchanged size proves the owner was not told.
  const size_t told = g_owner.folders.size();
  SendMessage(tree, ctl::TVM_SELECTITEM, ctl::TVGN_CARET, reinterpret_cast<LPARAM>(tooLong));
  EXPECT_EQ(g_owner.folders.size(), told);
}

TEST_F(DirViewTest, F8OffersTheOwnersMenuAtTheSelectionAndNothingWithout) {
  fs::create_directories(dir / "p");
  Open(dir.u("p"));
  ctl::HTREEITEM p = Selected();

  g_owner.menuAnswer = 0;  // the owner declines: no menu shows
  Key(VK_F8);
  // Exactly one entry: a declined menu is not followed by the second call that an abandoned one
  // gets.
  EXPECT_EQ(g_owner.menus, (std::vector<std::u16string>{dir.u("p") + u"/"}));

  g_owner.menuAnswer = 1;
  // Must be queued before F8, because that call does not return until the menu is closed. Down
  // marks the owner's entry and Enter takes it.
  PressSoon({VK_DOWN, VK_RETURN});
  Key(VK_F8);
  EXPECT_EQ(g_owner.commands, (std::vector<UINT>{kFolderCommand}));

  PressSoon({VK_ESCAPE});
  Key(VK_F8);
  EXPECT_EQ(g_owner.menus.back(), u"(item)") << "no choice: the owner hears once more, without a path";
  EXPECT_EQ(Selected(), p);

  // Without a selection F8 does nothing, and deleting "the selection" deletes nothing.
  SendMessage(tree, ctl::TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(ctl::TVI_ROOT));
  // Deleting TVI_ROOT has emptied the tree, so nothing is selected from here on.
  const size_t asked = g_owner.menus.size();
  Key(VK_F8);
  EXPECT_EQ(g_owner.menus.size(), asked);
  EXPECT_FALSE(DirViewDeleteItem(tree, nullptr, true));
}

TEST_F(DirViewTest, ATapOnAStateIconTogglesItBetweenOneAndTwo) {
  Open(u"");
  ctl::HTREEITEM root = Get(nullptr, ctl::TVGN_ROOT);
  // The tree's own pictures serve as state icons too; the test needs some image in that place to
  // tap, not a particular one.
  auto normal = reinterpret_cast<LPARAM>(SendMessage(tree, ctl::TVM_GETIMAGELIST, ctl::TVSIL_NORMAL, 0));
  SendMessage(tree, ctl::TVM_SETIMAGELIST, ctl::TVSIL_STATE, normal);
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_STATE;
  tv.hItem = root;
  tv.stateMask = ctl::TVIS_STATEIMAGEMASK;
  // The state picture's index sits in bits 12 to 15, so 1 is stored as 0x1000; the check below
  // shifts it back down by 12.
  tv.state = ctl::INDEXTOSTATEIMAGEMASK(1);
  SendMessage(tree, ctl::TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  // The item's handle goes into the start of the rectangle, where the message looks for it before
  // writing the result.
  RECT row{};
  *reinterpret_cast<ctl::HTREEITEM*>(&row) = root;
  ASSERT_TRUE(SendMessage(tree, ctl::TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  POINT at{-1, (row.top + row.bottom) / 2};
  // Tries each column left of the label until one hits the state icon, then goes two pixels
  // further in. If none does, at.x stays -1 and the check after the loop fails.
  for (int x = 0; x < row.left && at.x < 0; ++x) {
    ctl::TVHITTESTINFO hit;
    hit.pt = {x, at.y};
    SendMessage(tree, ctl::TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.flags & ctl::TVHT_ONITEMSTATEICON) at.x = x + 2;
  }
  ASSERT_GE(at.x, 0);
  ClientToScreen(tree, &at);
  // The item starts at 1, so the first tap must give 2 and the second bring it back to 1.
  for (uint32_t expected : {2u, 1u}) {
    InjectStylus(StylusAction::Down, at);
    InjectStylus(StylusAction::Up, at);
    at.x += 7;  // the second tap lands apart, so it is no double tap
    Pump();
    EXPECT_EQ((Item(root).state & ctl::TVIS_STATEIMAGEMASK) >> 12, expected);
  }
  // Takes the borrowed list off again, so that it no longer serves two purposes when the windows
  // are destroyed.
  SendMessage(tree, ctl::TVM_SETIMAGELIST, ctl::TVSIL_STATE, 0);
}

// The pictures come in whole multiples of 16 pixels; where they fall short of the system's small icons
// the tree's font shrinks with them.
TEST_F(DirViewTest, PicturesFollowTheResolutionAndTheFontShrinksWithThem) {
  struct Case {
    // cell is the picture width expected. A small icon of 16 pixels at 96 dpi becomes 24 at 144,
    // which is cut to the whole multiple 16 and so falls short; at 192 and 288 it is exactly 32
    // and 48.
    int dpi, cell;
    bool smallerFont;
  };
  // At 288 dpi the 32-pixel strip is stretched to six 48-pixel pictures rather than cut into four.
  for (const Case& c : {Case{96, 16, false}, Case{144, 16, true}, Case{192, 32, false}, Case{288, 48, false}}) {
    plat::device::Profile profile = plat::device::CurrentProfile();
    profile.dpi = c.dpi;
    // Set before Open, because the view picks its pictures and font for the resolution it is
    // created under; the old profile returns when the round ends.
    plat::device::ScopedProfile scoped(profile);
    Open(u"");
    auto images = reinterpret_cast<plat::gdi::HIMAGELIST>(SendMessage(tree, ctl::TVM_GETIMAGELIST, ctl::TVSIL_NORMAL, 0));
    int cx = 0, cy = 0;
    plat::gdi::ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(cx, c.cell) << c.dpi;
    EXPECT_EQ(plat::gdi::ImageList_GetImageCount(images), 6);
    auto set = reinterpret_cast<plat::gdi::HGDIOBJ>(SendMessage(tree, WM_GETFONT, 0, 0));
    plat::gdi::LOGFONT font;
    // A null answer to WM_GETFONT means that no font was set, so the standard one is compared with
    // itself and counts as not smaller.
    plat::gdi::GetObject(set != nullptr ? set : plat::gdi::HGDIOBJ(ctl::LookFont()), sizeof font, &font);
    plat::gdi::LOGFONT standard;
    plat::gdi::GetObject(ctl::LookFont(), sizeof standard, &standard);
    // Font heights may be negative, which by convention gives the character height, so the sizes
    // are compared without their sign.
    EXPECT_EQ(std::abs(font.lfHeight) < std::abs(standard.lfHeight), c.smallerFont) << c.dpi;
    DestroyWindow(view);
  }
}

TEST_F(DirViewTest, KeysThatDoNotMoveTheSelectionMoveTheFocus) {
  Open(u"");
  EXPECT_EQ(SendMessage(tree, WM_GETDLGCODE, 0, 0), 5);
  ctl::HTREEITEM root = Get(nullptr, ctl::TVGN_ROOT);
  EXPECT_EQ(Selected(), root);
  Key(VK_UP);
  EXPECT_EQ(g_owner.nextControl, (std::vector<WPARAM>{1})) << "up at the top: the previous control";
  Key(VK_DOWN);
  EXPECT_NE(Selected(), root);
  // Down had a row to go to, so the selection moved and the owner got no second request.
  EXPECT_EQ(g_owner.nextControl.size(), 1u);
  // A null item stands for the selection. There is one here, so the deletion succeeds, whereas the
  // same call on an emptied tree returns false.
  EXPECT_TRUE(DirViewDeleteItem(tree, nullptr, true));
}

}  // namespace
}  // namespace orv::testing::controls_dir_view_test
