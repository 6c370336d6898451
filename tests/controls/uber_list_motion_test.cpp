// The list over time, stepped by the fake clock: dragging, flinging with friction, bouncing, holds, taps,
// swipes, keys with repeat and wrap, type-ahead and row drags.
#include <functional>
#include <string>

#include "platform/device/device.h"
#include "platform/ui/imm.h"
#include "uber_list_fixture.h"

namespace uber_list_test::controls_uber_list_motion_test {
namespace {

using orv::uber_list::kFling;

// Plays pen strokes and keys against a list while a fake clock moves on by set amounts, so timers
// run at known moments. Results are read from the scroll offset, the list's state and the
// notifications its parent recorded. Offset 0 is the top and negative values lie further down;
// with 100 rows of 30 pixels in a window 300 high the range ends at -2700. Table-driven tests
// build a new list for each case and destroy it at the end, so no speed, focus or timer carries
// over. Row drags start when the parent answers 1 to ULN_BEGINDRAG, which those tests arrange
// through TheParent().answer.
constexpr uint32_t kKinetic = orv::ULS_KINETIC;

// The notifications that tell a press, hold, swipe or activation.
std::vector<UINT> Gestures(const std::vector<Note>& notes) {
  // Order and repeats are kept, so callers can compare whole sequences. The range test relies on
  // the codes from ULN_HOLD to ULN_KEYPRESSQUERY being consecutive gesture codes; a new code
  // numbered between them would be collected too.
  std::vector<UINT> codes;
  for (const Note& n : notes)
    if ((n.code >= orv::ULN_HOLD && n.code <= orv::ULN_KEYPRESSQUERY) || n.code == LVN_ITEMACTIVATE)
      codes.push_back(n.code);
  return codes;
}

TEST_F(UberListTest, DraggingFollowsThePenAtHalfSpeedPastTheEndsAndBouncesBack) {
  struct Case {
    const char* what;
    int start;  // scroll offset before the drag
    int dy;     // pen movement
    int during; // offset while the pen is down
  };
  // Inside the range the list moves pixel for pixel: -1500 + 30 = -1470. Past an end half the
  // movement counts: 0 + 30 / 2 = 15 and -2700 - 30 / 2 = -2715.
  const Case cases[] = {
      {"mid-list, down", -1500, 30, -1470},
      {"at the top, down", 0, 30, 15},
      {"at the bottom, up", -2700, -30, -2715},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND list = MakeList(kKinetic);
    Fill(list, 100);
    // LVM_SCROLL takes a positive distance for moving down, the opposite sign of the offset.
    SendMessage(list, LVM_SCROLL, 0, -c.start);
    ASSERT_EQ(Offset(list), c.start);
    Pen(StylusAction::Down, list, 100, 150);
    Pen(StylusAction::Move, list, 100, 150 + c.dy);
    EXPECT_EQ(Offset(list), c.during);
    // The pen rests before it lifts: no fling, only the way back into range.
    Advance(200);
    Pen(StylusAction::Up, list, 100, 150 + c.dy);
    Steps(30);
    // An offset past an end returns to that end, 15 to 0 and -2715 to -2700, while -1470 is in
    // range and stays.
    EXPECT_EQ(Offset(list), std::clamp(c.during, -2700, 0));
    // The bounce has to stop its own timer once the list is back in range.
    EXPECT_FALSE(StateOf(list).timerActive[orv::uber_list::kBounce]);
    DestroyWindow(list);
  }
}

TEST_F(UberListTest, AFlickIsLimitedAndASecondQuickFlickAddsThreeQuartersOfTheSpeedLeft) {
  HWND list = MakeList(kKinetic);
  Fill(list, 100);
  SendMessage(list, LVM_SCROLL, 0, 2700);
  // The pen lifts at the very tick of its last move, so it is still in motion and a fling starts.
  // Its 900 pixels bring the offset from -2700 to -1800, which leaves range for the fling to run
  // on.
  const auto flick = [&] {
    Pen(StylusAction::Down, list, 100, 5);
    Advance(10);
    Pen(StylusAction::Move, list, 100, 15);
    Advance(105);
    Pen(StylusAction::Move, list, 100, 875);
    Advance(5);
    Pen(StylusAction::Move, list, 100, 905);
    Pen(StylusAction::Up, list, 100, 905);
  };
  flick();  // measured at (905 - 15) px in 110 ms, over 8000 px/s
  EXPECT_EQ(StateOf(list).velocity, 4000);
  const int before = Offset(list);
  Advance(20);
  // 4000 px/s for 20 ms is 80 pixels; the step uses the speed from before friction is taken off.
  EXPECT_EQ(Offset(list), before + 80);
  EXPECT_EQ(StateOf(list).velocity, 3946);
  SendMessage(list, LVM_SCROLL, 0, 2700);  // room for the second flick
  flick();
  // The limit of 4000 holds for the flick's own speed and not for the sum: 3946 * 3 / 4 is 2959 in
  // whole numbers, so the list now runs at 6959.
  EXPECT_EQ(StateOf(list).velocity, 4000 + 3946 * 3 / 4);
}

TEST_F(UberListTest, FrictionTakesAShareAboveThirtyTwoPixelsPerSecondAndHalvesBelow) {
  HWND list = MakeList(kKinetic);
  Fill(list, 1000);
  // Halfway down 1000 rows, neither end is near enough to stop the fling.
  SendMessage(list, LVM_SCROLL, 0, 15000);
  auto& s = StateOf(list);
  // 3000 loses a 75th, which is 40, while 30 is below the threshold and halves to 15. The negative
  // pairs show that both directions slow down alike.
  const std::pair<int, int> steps[] = {{3000, 2960}, {-3000, -2960}, {30, 15}, {-30, -15}};
  for (const auto& [from, to] : steps) {
    s.velocity = from;
    // The fling is set up by hand, so the time of its last step must be set to now before the
    // timer starts.
    s.stepTick = plat::time::GetTickCount();
    orv::uber_list::StartTimer(s, kFling);
    Advance(20);
    EXPECT_EQ(s.velocity, to) << from;
  }
}

TEST_F(UberListTest, APressOnAFlingingListOnlyStopsIt) {
  HWND list = MakeList(kKinetic);
  Fill(list, 100);
  SendMessage(list, LVM_SCROLL, 0, 1500);
  auto& s = StateOf(list);
  // A negative speed lowers the offset, so the list is running towards its last rows.
  s.velocity = -2000;
  s.stepTick = plat::time::GetTickCount();
  orv::uber_list::StartTimer(s, kFling);
  Advance(20);
  // Without this the tap would land on a resting list and the test would prove nothing.
  ASSERT_EQ(orv::UberListIsScrolling(list), 1);
  TheParent().notes.clear();
  Tap(list, 100, 100);
  Steps(40);
  // Not even ULN_PRESSQUERY is sent: the touch that stops a fling never becomes a press, so it
  // neither focuses nor activates a row.
  EXPECT_TRUE(Gestures(TheParent().notes).empty());
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), -1);
  EXPECT_EQ(orv::UberListIsScrolling(list), 0);
}

TEST_F(UberListTest, HoldingOnARowSendsProgressThenTheHoldAndNoActivation) {
  HWND list = MakeList(kKinetic);
  Fill(list, 20);
  Pen(StylusAction::Down, list, 100, 75);
  // 75 / 30 is row 2, which takes the focus at the touch and not at the lift.
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 2);
  Steps(50);  // 1000 ms
  Pen(StylusAction::Up, list, 100, 75);
  std::vector<UINT> codes = Gestures(TheParent().notes);
  const size_t progress = std::count(codes.begin(), codes.end(), orv::ULN_HOLDPROGRESS);
  EXPECT_TRUE(progress == 3 || progress == 4) << progress;
  // The number of progress notes may vary by one, so they are counted apart and removed before the
  // order of the others is compared. The lift after the hold adds no LVN_ITEMACTIVATE.
  std::erase(codes, orv::ULN_HOLDPROGRESS);
  EXPECT_EQ(codes, (std::vector<UINT>{orv::ULN_PRESSQUERY, orv::ULN_PRESS, orv::ULN_PRESSEND, orv::ULN_HOLD}));
}

TEST_F(UberListTest, TapsActivateOnceAndADoubleTapListWantsTwoOnTheSameRow) {
  struct Case {
    const char* what;
    uint32_t style;
    std::vector<std::pair<int, uint32_t>> taps;  // y, pause before the tap
    size_t activations;
  };
  // With rows of 30 pixels, y 75 is row 2 and y 105 is row 3. A pause of 200 ms still makes a
  // double tap and 600 ms doesn't; two quick taps on different rows don't pair up either.
  const Case cases[] = {
      {"single tap", 0, {{75, 0}}, 1},
      {"double-tap list, one tap", orv::ULS_DOUBLETAP, {{75, 0}}, 0},
      {"double-tap list, two quick taps", orv::ULS_DOUBLETAP, {{75, 0}, {75, 200}}, 1},
      {"double-tap list, two slow taps", orv::ULS_DOUBLETAP, {{75, 0}, {75, 600}}, 0},
      {"double-tap list, two rows", orv::ULS_DOUBLETAP, {{75, 0}, {105, 100}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND list = MakeList(kKinetic | c.style);
    Fill(list, 20);
    TheParent().notes.clear();
    for (const auto& [y, pause] : c.taps) {
      Advance(pause);
      Tap(list, 100, y);
    }
    EXPECT_EQ(Count(LVN_ITEMACTIVATE), c.activations);
    if (c.activations) {
      // The activation is the last thing the parent hears, with the row and its value.
      EXPECT_EQ(TheParent().notes.back(), (Note{LVN_ITEMACTIVATE, 2, 0, 0, 102}));
    }
    DestroyWindow(list);
  }
}

// Rows inserted or removed between the pen's touch and its lift (a folder watcher's work): the tap
// activates the row it touched, now elsewhere, and a removed row takes its tap with it.
TEST_F(UberListTest, ATapActivatesTheRowItTouchedAfterRowsCameOrWent) {
  // `change` runs while the pen is down, and `activations` lists what the lift must then report.
  struct Case {
    const char* what;
    std::function<void(HWND)> change;
    std::vector<Note> activations;
  };
  // The value 102 identifies the touched row wherever it now stands. After an insertion at 0 it is
  // row 3, although the pen lifts at y 75, where row 2 now holds another text. After its own
  // removal a different row lies under the pen and must not be activated.
  const Case cases[] = {
      {"a row in above", [](HWND list) { Insert(list, 0, u"New", 7); }, {{LVN_ITEMACTIVATE, 3, 0, 0, 102}}},
      {"a row in below", [](HWND list) { Insert(list, 5, u"New", 7); }, {{LVN_ITEMACTIVATE, 2, 0, 0, 102}}},
      {"a row out above", [](HWND list) { SendMessage(list, LVM_DELETEITEM, 0, 0); }, {{LVN_ITEMACTIVATE, 1, 0, 0, 102}}},
      {"the touched row out", [](HWND list) { SendMessage(list, LVM_DELETEITEM, 2, 0); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND list = MakeList(kKinetic);
    Fill(list, 20);
    Pen(StylusAction::Down, list, 100, 75);
    c.change(list);
    // Notes from the touch and the change are dropped, leaving those of the lift.
    TheParent().notes.clear();
    Pen(StylusAction::Up, list, 100, 75);
    std::vector<Note> activations;
    for (const Note& n : TheParent().notes)
      if (n.code == LVN_ITEMACTIVATE) activations.push_back(n);
    EXPECT_EQ(activations, c.activations);
    DestroyWindow(list);
  }
}

TEST_F(UberListTest, AHorizontalSwipeIsReportedInsteadOfATap) {
  struct Case {
    int from, to;
    UINT code;
  };
  // Moves of 170 and 180 pixels count as swipes. The 20 pixels of the last case, whose code 0
  // stands for no swipe, still end as a tap. The drift of 5 pixels down spoils neither.
  for (const Case& c : {Case{30, 200, orv::ULN_SWIPERIGHT}, Case{200, 20, orv::ULN_SWIPELEFT}, Case{130, 150, 0u}}) {
    SCOPED_TRACE(c.from);
    HWND list = MakeList(kKinetic);
    Fill(list, 20);
    TheParent().notes.clear();
    Pen(StylusAction::Down, list, c.from, 75);
    Pen(StylusAction::Move, list, c.to, 80);
    Pen(StylusAction::Up, list, c.to, 80);
    const std::vector<UINT> codes = Gestures(TheParent().notes);
    if (c.code) {
      EXPECT_EQ(codes, (std::vector<UINT>{orv::ULN_PRESSQUERY, orv::ULN_PRESS, orv::ULN_PRESSEND, c.code}));
    } else {
      EXPECT_EQ(codes.back(), LVN_ITEMACTIVATE);
    }
    DestroyWindow(list);
  }
}

TEST_F(UberListTest, TypeAheadSearchesBurstsStepsThroughALetterAndTakesCompositions) {
  HWND list = MakeList(0);
  orv::UberListSetRowHeight(list, 30);
  int row = 0;
  for (const char16_t* text : {u"Alpha", u"Bravo", u"Brown", u"Charlie", u"Broad", u"Delta"}) Insert(list, row++, text);
  SetFocus(list);
  const auto focus = [&] { return SendMessage(list, LVM_GETSELECTIONMARK, 0, 0); };
  // The letters build up one search text: "B" and "BR" fit Bravo, and "BRO" moves on to Brown in
  // row 2.
  for (UINT vk : {'B', 'R', 'O'}) Key(vk);
  EXPECT_EQ(focus(), 2);
  Advance(1000);
  Key('C');
  EXPECT_EQ(focus(), 3);
  Advance(1000);
  Key('B');
  EXPECT_EQ(focus(), 4);  // from the focused row on
  Key('B');
  EXPECT_EQ(focus(), 1);  // the same letter again steps on, round to the top
  Advance(1000);
  // A letter more than a second after the first of a burst starts a new search.
  Key('B');
  // Two pauses of 600 ms put D 1200 ms after B, though just 600 after R. Were the time counted
  // from the latest letter, the search would be for "BRD", which no row begins with, and Delta
  // would not be reached.
  Advance(600);
  Key('R');
  Advance(600);
  Key('D');
  EXPECT_EQ(focus(), 5);

  Advance(1000);
  HIMC context = ImmGetContext(list);
  ASSERT_NE(context, nullptr);
  ImmSetCompositionString(context, GCS_COMPSTR, u"ch", -1);
  SendMessage(list, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  EXPECT_EQ(focus(), 3);
  // The next composition replaces what the last one typed.
  ImmSetCompositionString(context, GCS_RESULTSTR, u"al", -1);
  SendMessage(list, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  // Added to the earlier "ch" the text would be "chal" and match nothing. As "al" it is found in
  // row 0, so the search from row 3 also goes round to the top.
  EXPECT_EQ(focus(), 0);
}

TEST_F(UberListTest, UpAndDownWrapToTheOtherEndOrToTheNeighbourControl) {
  struct Case {
    const char* what;
    bool tabStopSibling;
    UINT key;
    int from;
    int focusAfter;
    // In WM_NEXTDLGCTL 1 asks for the previous control and 0 for the next.
    WPARAM nextControl;  // wParam of WM_NEXTDLGCTL, or -1 for none
  };
  const Case cases[] = {
      {"up alone", false, VK_UP, 0, 9, WPARAM(-1)},
      {"down alone", false, VK_DOWN, 9, 0, WPARAM(-1)},
      {"up beside a control", true, VK_UP, 0, 0, 1},
      {"down beside a control", true, VK_DOWN, 9, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND list = MakeList(orv::ULS_WRAPKEYS);
    Fill(list, 10);
    HWND sibling = nullptr;
    // WS_TABSTOP makes the sibling a place the focus can go; with it the list keeps its row and
    // passes the move to the parent.
    if (c.tabStopSibling)
      sibling = CreateWindowEx(0, u"UberListTestParent", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 300, 240, 20,
                               parent_, nullptr, nullptr, nullptr);
    orv::UberListSetItemState(list, c.from, 3, 3);
    SetFocus(list);
    TheParent().messages.clear();
    Key(c.key);
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), c.focusAfter);
    std::vector<WPARAM> next;
    for (const MSG& m : TheParent().messages)
      if (m.message == WM_NEXTDLGCTL) next.push_back(m.wParam);
    EXPECT_EQ(next, c.nextControl == WPARAM(-1) ? std::vector<WPARAM>{} : std::vector<WPARAM>{c.nextControl});
    DestroyWindow(list);
    // A sibling left behind would still be a neighbour in the cases that follow.
    if (sibling) DestroyWindow(sibling);
  }
}

TEST_F(UberListTest, AHeldDownKeyMovesOneRowMoreEachPageOfRepeats) {
  HWND list = MakeList(0);
  Fill(list, 100);
  orv::UberListSetItemState(list, 0, 3, 3);
  SetFocus(list);
  // The key goes down and isn't released until the end, so the later key-downs count as repeats of
  // this one.
  InjectKey(VK_DOWN, true);
  Pump();
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 1);
  // Ten rows per page: the tenth repeat steps two rows, the twentieth three.
  const std::pair<int, int> afterRepeats[] = {{9, 10}, {10, 12}, {19, 30}, {20, 33}};
  int repeats = 0;
  for (const auto& [count, focus] : afterRepeats) {
    // `repeats` runs on across the pairs, so each count is a total since the key went down.
    for (; repeats < count; ++repeats) {
      InjectKey(VK_DOWN, true);
      Pump();
    }
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), focus) << count;
  }
  InjectKey(VK_DOWN, false);
  Pump();
}

TEST_F(UberListTest, ADraggedRowMovesWholeAndIsDropped) {
  HWND list = MakeList(kKinetic | orv::ULS_DRAGROWS);
  LVCOLUMN column;
  column.mask = LVCF_WIDTH;
  SendMessage(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  Fill(list, 8);
  // A text of 600 characters in the second column shows that a moved row keeps long texts whole in
  // its further columns.
  const std::u16string path = u"/music/" + std::u16string(593, u'x');
  ASSERT_EQ(path.size(), 600u);
  orv::UberListSetItemText(list, 1, 1, path.c_str());
  TheParent().answer = [](NMHDR* h) -> LRESULT { return h->code == orv::ULN_BEGINDRAG ? 1 : 0; };
  // y 45 lies in row 1 and y 140 in row 4. Row 1 is dropped there with its value 101, and the rows
  // it passed, 2 to 4, move up by one.
  Pen(StylusAction::Down, list, 100, 45);
  Pen(StylusAction::Move, list, 100, 90);
  Pen(StylusAction::Move, list, 100, 140);
  Pen(StylusAction::Up, list, 100, 140);
  std::vector<Note> drops;
  for (const Note& n : TheParent().notes)
    if (n.code == orv::ULN_DROP) drops.push_back(n);
  EXPECT_EQ(drops, (std::vector<Note>{{orv::ULN_DROP, 4, 0, 0, 101}}));
  EXPECT_EQ(Text(list, 4), u"Row 1");
  EXPECT_EQ(Text(list, 4, 1), path);
  EXPECT_EQ(Text(list, 1), u"Row 2");
  EXPECT_EQ(Text(list, 3), u"Row 4");
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 4);
  // The lift ends the drag and must not count as a tap on the row.
  EXPECT_EQ(Count(LVN_ITEMACTIVATE), 0u);
}

}  // namespace
}  // namespace uber_list_test::controls_uber_list_motion_test

namespace uber_list_test::controls_uber_list_motion_test {
namespace {

TEST_F(UberListTest, EnterAndTheContextKeyPressHoldAndActivateTheFocusedRow) {
  struct Case {
    const char* what;
    UINT key;
    int holdMs;  // between key down and up
    std::vector<UINT> codes;
  };
  // A short Enter activates the row. Enter held for 1000 ms reports progress and a hold instead,
  // and its release adds no activation. The context key reports the hold without any waiting or
  // progress.
  const Case cases[] = {
      {"enter", VK_RETURN, 0, {orv::ULN_KEYPRESSQUERY, orv::ULN_PRESS, orv::ULN_PRESSEND, LVN_ITEMACTIVATE}},
      {"enter held", VK_RETURN, 1000,
       {orv::ULN_KEYPRESSQUERY, orv::ULN_PRESS, orv::ULN_HOLDPROGRESS, orv::ULN_HOLDPROGRESS, orv::ULN_HOLDPROGRESS,
        orv::ULN_PRESSEND, orv::ULN_HOLD}},
      {"context key", VK_APPS, 0, {orv::ULN_KEYPRESSQUERY, orv::ULN_PRESS, orv::ULN_PRESSEND, orv::ULN_HOLD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND list = MakeList(0);
    Fill(list, 10);
    orv::UberListSetItemState(list, 3, 3, 3);
    SetFocus(list);
    TheParent().notes.clear();
    InjectKey(c.key, true);
    Pump();
    for (int t = 0; t < c.holdMs; t += 250) Advance(250);
    InjectKey(c.key, false);
    Pump();
    EXPECT_EQ(Gestures(TheParent().notes), c.codes);
    DestroyWindow(list);
  }
}

TEST_F(UberListTest, TheBarTakesTapsThatSlideAndDragsThatFollow) {
  HWND list = MakeList(kKinetic);
  Fill(list, 100);
  // A tap at the bottom of the bar slides there in 200 ms and selects the first row on the way.
  Tap(list, 236, 299);
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 0);
  // Straight after the tap the list is still on its way, so the slide is not a jump.
  EXPECT_GT(Offset(list), -2700);
  // Twelve steps of 20 ms make 240 ms, enough for the slide of 200 ms.
  Steps(12);
  EXPECT_EQ(Offset(list), -2700);
  // A drag along the bar moves the list with the pen at once.
  Pen(StylusAction::Down, list, 236, 285);
  Pen(StylusAction::Move, list, 236, 150);
  // The thumb's middle follows the pen: its top is at 150 - 15 = 135 of the 270 pixels it can
  // travel, which is half of 2700, so the offset is -1350.
  EXPECT_EQ(Offset(list), -(150 - 15) * 2700 / 270);
  Pen(StylusAction::Up, list, 236, 150);
}

// Where rows can be dragged, a scrolling list's rows end short of the bar's zone at every resolution: a
// press on a row's last pixel (where the playlist draws its grip) drags the row, one in the zone the bar.
TEST_F(UberListTest, DraggableRowsEndShortOfTheBarsZoneAtEveryResolution) {
  for (const int dpi : {96, 131, 192}) {
    SCOPED_TRACE(dpi);
    plat::device::Profile profile = plat::device::CurrentProfile();
    profile.dpi = dpi;
    // The profile has to be in force before the list is made and until its strokes are done, as
    // the bar's width is read from it.
    plat::device::ScopedProfile scoped(profile);
    HWND list = MakeList(kKinetic | orv::ULS_DRAGROWS);
    Fill(list, 100);
    TheParent().answer = [](NMHDR* h) -> LRESULT { return h->code == orv::ULN_BEGINDRAG ? 1 : 0; };
    RECT row{};
    // LVM_GETITEMRECT takes the wanted part in `left` and then overwrites the rectangle, so this
    // must be set before the call.
    row.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    const int zone = plat::device::GetSystemMetrics(plat::device::SM_CXVSCROLL);
    EXPECT_LE(row.right, 240 - zone);
    TheParent().notes.clear();
    Pen(StylusAction::Down, list, row.right - 1, 45);
    Pen(StylusAction::Move, list, row.right - 1, 110);
    Pen(StylusAction::Up, list, row.right - 1, 110);
    EXPECT_EQ(Count(orv::ULN_BEGINDRAG), 1u);
    // From y 45 in row 1 to y 110 in row 3: the row moved and the list did not scroll.
    EXPECT_EQ(Text(list, 3), u"Row 1");
    EXPECT_EQ(Offset(list), 0);
    TheParent().notes.clear();
    // This is the first pixel of the zone, where the same kind of stroke scrolls the list and asks
    // for no row drag.
    Pen(StylusAction::Down, list, 240 - zone, 45);
    Pen(StylusAction::Move, list, 240 - zone, 150);
    Pen(StylusAction::Up, list, 240 - zone, 150);
    EXPECT_EQ(Count(orv::ULN_BEGINDRAG), 0u);
    EXPECT_LT(Offset(list), 0);
    DestroyWindow(list);
  }
}

TEST_F(UberListTest, ARowHeldInTheBottomZoneScrollsTheListFasterAndFaster) {
  HWND list = MakeList(kKinetic | orv::ULS_DRAGROWS);
  Fill(list, 100);
  TheParent().answer = [](NMHDR* h) -> LRESULT { return h->code == orv::ULN_BEGINDRAG ? 1 : 0; };
  Pen(StylusAction::Down, list, 100, 45);
  // 290 is 10 pixels above the lower edge. The pen rests there, so the clock alone moves the list
  // from now on.
  Pen(StylusAction::Move, list, 100, 290);
  std::vector<int> offsets;
  for (int i = 0; i < 4; ++i) {
    Advance(20);
    offsets.push_back(Offset(list));
  }
  for (size_t i = 1; i < offsets.size(); ++i) EXPECT_LT(offsets[i], offsets[i - 1]);
  // In whole pixels, more than d - 1 means at least d: the third step must cover no less than the
  // second, and equal steps pass.
  EXPECT_GT(offsets[1] - offsets[2], offsets[0] - offsets[1] - 1);  // the speed grows, never shrinks
  Pen(StylusAction::Up, list, 100, 290);
  // The dragged row ends where the pen let it go.
  LVHITTESTINFO info;
  // The list has scrolled under the pen, so the row's new index is not known beforehand and is
  // asked for by position.
  info.pt = {100, 290};
  EXPECT_EQ(Text(list, static_cast<int>(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)))),
            u"Row 1");
}

TEST_F(UberListTest, ALiftAndTouchCloseByContinuesTheSameDrag) {
  HWND list = MakeList(kKinetic);
  Fill(list, 100);
  SendMessage(list, LVM_SCROLL, 0, 1500);
  Pen(StylusAction::Down, list, 100, 100);
  Pen(StylusAction::Move, list, 100, 140);
  // The lift and the next touch are both waiting when the list sees the lift.
  POINT up{100, 140}, touch{105, 150};
  // Injected pen events take screen coordinates, so the client points are converted first.
  ClientToScreen(list, &up);
  ClientToScreen(list, &touch);
  InjectStylus(StylusAction::Up, up);
  InjectStylus(StylusAction::Down, touch);
  TheParent().notes.clear();
  // Both events were queued before this call. Delivered one by one, the lift would find no touch
  // waiting behind it and would end the drag.
  Pump();
  EXPECT_EQ(orv::UberListIsScrolling(list), 1);
  // The pen's way from 100 to 140 and the jump to 150 add up to 50 pixels, as if it had never left
  // the screen.
  EXPECT_EQ(Offset(list), -1500 + 50);
  EXPECT_EQ(Count(orv::ULN_SCROLLED), 0u);  // neither the end of a press nor the start of one
  Pen(StylusAction::Up, list, 105, 150);
}

}  // namespace
}  // namespace uber_list_test::controls_uber_list_motion_test
