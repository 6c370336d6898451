// Buttons driven by the stylus and keys: what the parent hears, the check state, and owner drawing.
#include "platform/controls/button.h"

#include "controls_test_support.h"
#include "platform/controls/look.h"

namespace platform_controls_button_test {

using namespace controls_test;
namespace controls = plat::controls;
namespace gdi = plat::gdi;

namespace {

// The ids tell the buttons apart in Notes(), which is compared as a whole sequence, so an extra,
// missing or reordered message fails a test. They are reused between tests: kOther is also the
// plain check box and kOk the owner-drawn button.
constexpr int kOk = 101, kOther = 102, kCheck = 103;

// Builds the expected note of a WM_COMMAND. The third field holds the notification code here, but
// the item state in the WM_DRAWITEM notes.
Note Command(int id, uint16_t code) { return {WM_COMMAND, static_cast<uint32_t>(id), code}; }

class Buttons : public ControlsTest {};

}  // namespace

// The first button asks for focus news (BS_NOTIFY), the second does not: its parent hears only its clicks.
TEST_F(Buttons, PushButtonClicksByTapSpaceReturnAndMessage) {
  HWND ok = Make(controls::WC_BUTTON, u"OK", controls::BS_DEFPUSHBUTTON | controls::BS_NOTIFY, {10, 10, 90, 40}, kOk);
  HWND other = Make(controls::WC_BUTTON, u"Other", controls::BS_PUSHBUTTON, {100, 10, 180, 40}, kOther);
  EXPECT_EQ(SendMessage(ok, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);

  // Held down: pushed and focused; lifted inside: clicked.
  POINT p{40, 15};
  ClientToScreen(ok, &p);
  // The tap is injected in halves with a Pump after each, so that BM_GETSTATE can be asked while
  // the stylus is still down.
  InjectStylus(StylusAction::Down, p);
  Pump();
  EXPECT_EQ(SendMessage(ok, controls::BM_GETSTATE, 0, 0), controls::BST_PUSHED | controls::BST_FOCUS);
  InjectStylus(StylusAction::Up, p);
  Pump();
  EXPECT_EQ(SendMessage(ok, controls::BM_GETSTATE, 0, 0), controls::BST_FOCUS);

  Key(VK_SPACE);
  Key(VK_RETURN);
  SendMessage(ok, controls::BM_CLICK, 0, 0);
  // Dragged off before lifting: no click. The focus moved to the other button first.
  Stylus(other, {{10, 10}, {-50, 10}});
  Stylus(other, {{10, 10}});
  // The four kOk clicks are the tap, Space, Return and BM_CLICK. BN_KILLFOCUS comes from the press
  // that began the drag on the other button, and the single kOther click from the tap after it.
  EXPECT_EQ(Notes(),
            (std::vector<Note>{Command(kOk, controls::BN_SETFOCUS), Command(kOk, controls::BN_CLICKED),
                               Command(kOk, controls::BN_CLICKED), Command(kOk, controls::BN_CLICKED),
                               Command(kOk, controls::BN_CLICKED), Command(kOk, controls::BN_KILLFOCUS),
                               Command(kOther, controls::BN_CLICKED)}));
  EXPECT_EQ(SendMessage(other, controls::BM_GETSTATE, 0, 0), controls::BST_FOCUS);
}

TEST_F(Buttons, AutoCheckBoxTogglesPlainCheckBoxLeavesItToTheOwner) {
  HWND autoBox = Make(controls::WC_BUTTON, u"Show buttons", controls::BS_AUTOCHECKBOX, {10, 50, 200, 70}, kCheck);
  HWND plain = Make(controls::WC_BUTTON, u"On", controls::BS_CHECKBOX, {10, 80, 200, 100}, kOther);
  struct Step {
    HWND box;
    void (*act)(HWND);
    LRESULT check;
  };
  // The steps run in order and build on each other: the automatic box goes checked, unchecked,
  // checked, unchecked. Space goes to the focused window, so the second step needs the focus that
  // the tap before it gave.
  const Step steps[] = {
      {autoBox,
       [](HWND w) {
         Stylus(w, {{5, 5}});
       },
       controls::BST_CHECKED},
      {autoBox, [](HWND) { Key(VK_SPACE); }, controls::BST_UNCHECKED},
      {autoBox, [](HWND w) { SendMessage(w, controls::BM_CLICK, 0, 0); }, controls::BST_CHECKED},
      {autoBox, [](HWND w) { SendMessage(w, controls::BM_SETCHECK, controls::BST_UNCHECKED, 0); },
       controls::BST_UNCHECKED},
      {plain,
       [](HWND w) {
         Stylus(w, {{5, 5}});
       },
       controls::BST_UNCHECKED},
      {plain, [](HWND w) { SendMessage(w, controls::BM_SETCHECK, controls::BST_CHECKED, 0); }, controls::BST_CHECKED},
  };
  for (const Step& step : steps) {
    step.act(step.box);
    EXPECT_EQ(SendMessage(step.box, controls::BM_GETCHECK, 0, 0), step.check);
  }
  // BM_SETCHECK tells the parent nothing, so the automatic box reports only the tap, Space and
  // BM_CLICK. The plain box reports its tap although its check state stays as it was.
  EXPECT_EQ(Notes(), (std::vector<Note>{Command(kCheck, controls::BN_CLICKED), Command(kCheck, controls::BN_CLICKED),
                                        Command(kCheck, controls::BN_CLICKED), Command(kOther, controls::BN_CLICKED)}));
  // The mark is drawn: the checked box holds text-coloured pixels, the unchecked one none.
  const int box = controls::CurrentLook().checkBox;
  Pump();
  const gdi::COLORREF ink = gdi::GetSysColor(gdi::COLOR_WINDOWTEXT);
  // The box is centred in the 20-pixel-high control, and the probe is inset by 2 pixels on each
  // side to leave out its edges. With a box of 13, top is 3 + 2 = 5, and the first probe covers x
  // 12 to 21 and y 85 to 94.
  const int top = (20 - box) / 2 + 2;
  EXPECT_TRUE(AnyPixel({12, 80 + top, 10 + box - 2, 80 + top + box - 4}, ink));
  EXPECT_FALSE(AnyPixel({12, 50 + top, 10 + box - 2, 50 + top + box - 4}, ink));
}

TEST_F(Buttons, OwnerDrawnButtonAsksTheParentWithItsState) {
  HWND owner = Make(controls::WC_BUTTON, u"", controls::BS_OWNERDRAW, {10, 110, 60, 140}, kOk);
  EXPECT_EQ(Notes(), (std::vector<Note>{{WM_DRAWITEM, kOk, 0}}));
  EXPECT_EQ(At(30, 120), gdi::GetSysColor(gdi::COLOR_HIGHLIGHT));
  // Leaves only what the tap causes for the second comparison.
  Notes().clear();
  POINT p{5, 5};
  ClientToScreen(owner, &p);
  InjectStylus(StylusAction::Down, p);
  // Paints the pressed state before the stylus lifts; without this Pump the two repaints could
  // merge into one WM_DRAWITEM.
  Pump();
  InjectStylus(StylusAction::Up, p);
  Pump();
  // Focus and press share one drawing, and the click is heard before the released state is drawn.
  // BN_SETFOCUS is expected although this button was made without BS_NOTIFY.
  EXPECT_EQ(Notes(), (std::vector<Note>{Command(kOk, controls::BN_SETFOCUS),
                                        {WM_DRAWITEM, kOk, static_cast<int32_t>(ODS_SELECTED | ODS_FOCUS)},
                                        Command(kOk, controls::BN_CLICKED),
                                        {WM_DRAWITEM, kOk, static_cast<int32_t>(ODS_FOCUS)}}));
}

}  // namespace platform_controls_button_test
