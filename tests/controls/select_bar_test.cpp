// The select bar on a real parent window: its metrics, the cut label, when its menus open, the parent's
// say over a menu it fills, and both orders of taking it down (under the sanitizers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/select_bar.h"
#include "dialog_script.h"
#include "foundation/display_scale.h"
#include "platform/controls/controls.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv::testing::controls_select_bar_test {
namespace {

using namespace plat::ui;
namespace ctl = plat::controls;
namespace gdi = plat::gdi;

// What the parent window was told, as short texts in order of arrival, and the answer it gives
// when the bar asks it to fill a menu.
struct ParentLog {
  std::vector<std::string> lines;
  LRESULT fillAnswer = 0;
};
ParentLog g_parent;

// Logs just the three events the tests compare: a menu about to open, a request to fill one, and a
// command. Notifications with another code are answered with 0 and leave no line.
LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITMENUPOPUP: g_parent.lines.push_back("menu"); return 0;
    case WM_NOTIFY: {
      const auto* note = reinterpret_cast<const NMSELECTBAR*>(lParam);
      if (note->hdr.code != SBN_FILLMENU) return 0;
      g_parent.lines.push_back("fill " + std::to_string(note->item));
      // The parent adds its item only when it is going to answer non-zero, so the menu has
      // something to show in just that case.
      if (g_parent.fillAnswer != 0) ctl::AppendMenu(note->menu, ctl::MF_STRING, 7, u"Filled");
      return g_parent.fillAnswer;
    }
    case WM_COMMAND: g_parent.lines.push_back("command " + std::to_string(LOWORD(wParam))); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

// An open menu closes on the next timer tick.
void CloseMenuSoon() {
  // Has to be called before the action that opens the menu, because that action does not return
  // until the menu closes. The timer belongs to no window, so the menu's message loop fires it,
  // and it kills itself to send a single Escape.
  SetTimer(nullptr, 0, 1, [](HWND, UINT, uintptr_t id, uint32_t) {
    KillTimer(nullptr, id);
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
  });
}

class SelectBar : public ::testing::Test {
 protected:
  void SetUp() override { Open(96); }
  // The order matters: the profile sets the dpi, ResetDisplayScale drops the scale of the former
  // one, and only then is the bar created, which takes its metrics from the scale.
  void Open(int dpi) {
    plat::device::Profile profile;
    profile.dpi = dpi;
    profile_.reset();  // the old one restores its predecessor first
    profile_ = std::make_unique<plat::device::ScopedProfile>(profile);
    gdi::ConfigureScreen(240, 320, 16);
    ResetDisplayScale();
    ASSERT_TRUE(ctl::InitCommonControls());
    WNDCLASS wc;
    wc.lpfnWndProc = &ParentProc;
    wc.lpszClassName = u"SelectBarTestParent";
    RegisterClass(&wc);
    parent_ = CreateWindowEx(0, u"SelectBarTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                             nullptr, nullptr);
    bar_ = new CeSelectBar(parent_, WS_VISIBLE, 50);
    // Drops whatever the creation of the windows logged, so each test starts with an empty log and
    // a zero answer.
    g_parent = {};
  }
  void TearDown() override {
    // Deleted before its parent, since destroying the parent would destroy the bar's window and
    // the object with it. Deleting a null bar_ does nothing.
    delete bar_;
    DestroyWindow(parent_);
    Pump();
    ResetDisplayScale();
  }
  // UpdateWindow paints at once instead of waiting for the queue. The tests call this before they
  // read an item's rectangles.
  void Paint() {
    InvalidateRect(bar_->Window(), nullptr, true);
    UpdateWindow(bar_->Window());
  }
  POINT Centre(const RECT& r) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(bar_->Window(), &p);
    return p;
  }
  void Stylus(StylusAction action, POINT p) {
    InjectStylus(action, p);
    Pump();
  }

  std::unique_ptr<plat::device::ScopedProfile> profile_;
  HWND parent_ = nullptr;
  CeSelectBar* bar_ = nullptr;
};

TEST_F(SelectBar, At192DpiTheBarIs46PixelsHighWithAFontOfHeightMinus22) {
  // SetUp has already opened a bar at 96 dpi. Open overwrites both pointers, so the old bar and
  // parent have to go first.
  delete bar_;
  bar_ = nullptr;
  DestroyWindow(parent_);
  Open(192);
  RECT r;
  GetWindowRect(bar_->Window(), &r);
  EXPECT_EQ(r.bottom - r.top, 46);
  EXPECT_EQ(r.right - r.left, 240);
  gdi::LOGFONT font;
  gdi::GetObject(bar_->Font(), sizeof font, &font);
  // A negative lfHeight gives the height of the characters, not of the whole line cell.
  EXPECT_EQ(font.lfHeight, -22);
  EXPECT_EQ(font.lfWeight, 700);
  gdi::SIZE size{};
  bar_->GetPreferredSize(&size, 0, true);
  EXPECT_EQ(size.cx, 240);
  EXPECT_EQ(size.cy, 46);
  // With false as the last argument no width is asked for, and cx comes back as 0 instead of the
  // parent's 240.
  bar_->GetPreferredSize(&size, 0, false);
  EXPECT_EQ(size.cx, 0);
}

TEST_F(SelectBar, ALongLeftLabelIsCutBeforeTheRightItem) {
  bar_->SetItemLabel(0, u"A playlist with a name far too long for the bar", nullptr);
  bar_->SetItemMenu(0, u"Lists", ctl::CreatePopupMenu(), nullptr);
  bar_->SetItemLabel(1, u"Tools", nullptr);
  bar_->SetItemMenu(1, u"Tools", ctl::CreatePopupMenu(), nullptr);
  Paint();
  const auto& left = bar_->ItemAt(0);
  const auto& right = bar_->ItemAt(1);
  EXPECT_GT(left.menuRect.right, left.menuRect.left);
  // The box of the left item may touch the label of the right one but not overlap it, however long
  // the left text is.
  EXPECT_LE(left.menuRect.right, right.labelRect.left);
  EXPECT_EQ(right.menuRect.right, 240);
  // An item without label and title is not drawn and takes no taps.
  bar_->SetItemLabel(1, u"", nullptr);
  bar_->SetItemMenu(1, u"", nullptr, nullptr);
  Paint();
  EXPECT_EQ(bar_->ItemAt(1).labelRect.right, 0);
}

TEST_F(SelectBar, TheBoxOpensOnThePressAndTheLabelOnAReleaseOverIt) {
  ctl::HMENU menu = ctl::CreatePopupMenu();
  ctl::AppendMenu(menu, ctl::MF_STRING, 5, u"Five");
  bar_->SetItemLabel(0, u"Now Playing", nullptr);
  bar_->SetItemMenu(0, u"Lists", menu, nullptr);
  Paint();
  const RECT box = bar_->ItemAt(0).menuRect, label = bar_->ItemAt(0).labelRect;
  // The press below opens the menu and returns only when it has closed, so the Escape is arranged
  // first.
  CloseMenuSoon();
  Stylus(StylusAction::Down, Centre(box));
  // Checked before the stylus goes up: the press alone opened the menu.
  EXPECT_EQ(g_parent.lines, (std::vector<std::string>{"menu"}));
  Stylus(StylusAction::Up, Centre(box));
  EXPECT_EQ(bar_->ItemAt(0).state, 0u);

  g_parent.lines.clear();
  const POINT onLabel{label.left + 4, (label.top + label.bottom) / 2};
  POINT screenLabel = onLabel;
  ClientToScreen(bar_->Window(), &screenLabel);
  Stylus(StylusAction::Down, screenLabel);
  // On the label the press only marks the item, and the menu waits for the release.
  EXPECT_TRUE(g_parent.lines.empty());
  EXPECT_EQ(bar_->ItemAt(0).state, 6u);
  CloseMenuSoon();
  Stylus(StylusAction::Up, screenLabel);
  EXPECT_EQ(g_parent.lines, (std::vector<std::string>{"menu"}));

  // Released away from the label: nothing opens.
  g_parent.lines.clear();
  Stylus(StylusAction::Down, screenLabel);
  Stylus(StylusAction::Move, {screenLabel.x, 200});
  Stylus(StylusAction::Up, {screenLabel.x, 200});
  EXPECT_TRUE(g_parent.lines.empty());
  EXPECT_EQ(bar_->ItemAt(0).state, 0u);
}

TEST_F(SelectBar, WithoutAMenuTheParentsAnswerDecides) {
  bar_->SetItemLabel(1, u"Tools", nullptr);
  bar_->SetItemMenu(1, u"Tools", nullptr, nullptr);
  bar_->SetItemKey(1, u'#');
  Paint();
  g_parent.fillAnswer = 0;
  // With no menu of its own the bar asks the parent first. The answer 0 means nothing was filled,
  // so the bar sends its id, 50, as a command and no menu opens.
  bar_->ActivateItem(1);
  Pump();
  EXPECT_EQ(g_parent.lines, (std::vector<std::string>{"fill 1", "command 50"}));
  g_parent.lines.clear();
  g_parent.fillAnswer = 1;
  // The answer 1 makes the filled menu open, so this time something has to close it.
  CloseMenuSoon();
  bar_->ActivateItem(1);
  Pump();
  EXPECT_EQ(g_parent.lines, (std::vector<std::string>{"fill 1", "menu"}));
}

TEST_F(SelectBar, KeysMoveTheFocusFrameAndDialogCodesLetTheEndsGo) {
  bar_->SetItemLabel(0, u"Left", nullptr);
  bar_->SetItemLabel(1, u"Right", nullptr);
  SetFocus(bar_->Window());
  Pump();
  EXPECT_EQ(bar_->Focus(), 0);
  SendMessage(bar_->Window(), WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(bar_->Focus(), 1);
  // WM_GETDLGCODE carries the key message in lParam. The focus is on item 1, the right end, so
  // Right is given up to the dialog with 0, while Left still has item 0 to go to and is kept.
  MSG key;
  key.hwnd = bar_->Window();
  key.message = WM_KEYDOWN;
  key.wParam = VK_RIGHT;
  EXPECT_EQ(SendMessage(bar_->Window(), WM_GETDLGCODE, VK_RIGHT, reinterpret_cast<LPARAM>(&key)), 0);
  key.wParam = VK_LEFT;
  EXPECT_EQ(SendMessage(bar_->Window(), WM_GETDLGCODE, VK_LEFT, reinterpret_cast<LPARAM>(&key)), DLGC_WANTARROWS);
  key.wParam = VK_RETURN;
  EXPECT_EQ(SendMessage(bar_->Window(), WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&key)), DLGC_WANTALLKEYS);
  SetFocus(parent_);
  EXPECT_EQ(bar_->Focus(), -2);
}

TEST_F(SelectBar, DeletingTheBarOrDestroyingItsWindowFreesItOnce) {
  ctl::HMENU menu = ctl::CreatePopupMenu();
  bar_->SetItemMenu(0, u"Lists", menu, nullptr);
  HWND window = bar_->Window();
  delete bar_;
  bar_ = nullptr;
  EXPECT_FALSE(IsWindow(window));
  // The bar owns a menu given to SetItemMenu and destroys it along with itself.
  EXPECT_FALSE(ctl::IsMenu(menu));

  bar_ = new CeSelectBar(parent_, WS_VISIBLE, 51);
  window = bar_->Window();
  DestroyWindow(window);  // deletes the object with it
  // The object is already gone, and TearDown would otherwise delete it a second time.
  bar_ = nullptr;
  EXPECT_FALSE(IsWindow(window));
  // The parent's end takes a last bar with it.
  new CeSelectBar(parent_, WS_VISIBLE, 52);
}

}  // namespace
}  // namespace orv::testing::controls_select_bar_test
