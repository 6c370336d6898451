/*
 * A list window's whole state sits in one State, found from the window handle by Find and then
 * passed by reference to free functions in three groups: rows and notifications, layout and
 * painting, motion and input. The groups share no other object here, so a field changed by one is
 * at once what the others see. Rows carry no position of their own: RowTop works it out from the
 * scroll offset and the common row height, so changing either moves the whole list.
 */
#pragma once
// The state of one list window, shared by its window procedure, its painting and its motion.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "controls/list/uber_list.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/imm.h"

namespace orv::uber_list {

using plat::gdi::COLORREF;
using plat::ui::POINT;
using plat::ui::RECT;

// The first column's text is kept apart from the others, so column n of the rest is subTexts[n -
// 1]: in a list of three columns, column 2 is subTexts[1].
struct Row {
  std::u16string text;
  std::vector<std::u16string> subTexts;  // columns 1 ... columnCount - 1
  UINT state = 0;                        // only the overlay bits
  int image = plat::controls::I_IMAGENONE;
  LPARAM userValue = 0;
};

// Orders letters by their upper-case form. Two letters that differ only in case are the same key,
// so 'a' and 'A' share one count in letterCounts.
struct LetterLess {
  bool operator()(char16_t a, char16_t b) const { return plat::text::ToUpper(a) < plat::text::ToUpper(b); }
};

// The tick is unsigned, so the difference of two ticks stays right when the counter wraps: 5 minus
// 0xFFFFFFFB is 10.
struct Sample {
  uint32_t tick;
  int y;
};

// Sizes the two timer arrays in State. The ids below run from 1 to 7 and so fit as indexes; a new
// id must stay below 9.
inline constexpr int kTimerCount = 9;
enum Timer : int { kHold = 1, kHoldProgress = 2, kFling = 3, kBounce = 4, kAnimate = 5, kTypeAhead = 6, kAutoScroll = 7 };

struct State {
  HWND window = nullptr;
  uint32_t controlId = 0;
  uint32_t styleBits = 0;
  uint32_t extendedStyle = 0;
  bool ownerMeasured = false;
  HWND parent = nullptr;
  plat::gdi::HFONT font = nullptr;
  RECT clientRect;  // as of creation and the last WM_SIZE
  RECT listRect, barRect;
  int thumbWidth = 0, thumbLength = 0;
  plat::controls::NMLVCUSTOMDRAW customDraw;
  LRESULT prepaintAnswer = 0;
  COLORREF textColour = 0, backColour = 0, highlightBackColour = 0, highlightTextColour = 0;
  plat::gdi::HBRUSH highlightBrush = nullptr;
  plat::gdi::HBITMAP highlightBitmap = nullptr;
  RECT iconMargins;  // left, top, right, bottom
  plat::gdi::HIMAGELIST imageList = nullptr;
  int iconWidth = 0, iconHeight = 0;
  int textHeight = 0, rowHeight = 0, fixedRowHeight = 0;
  // With the offset at 0 the first row starts at y = 0; a negative offset moves the rows up.
  int scrollOffset = 0, minOffset = 0, maxOffset = 0;
  std::u16string typeAhead;
  int repeatStep = 0, repeatCount = 0;
  uint32_t imeTyped = 0;
  plat::ui::HIMC imeContext = nullptr;
  bool tracking = false, barDrag = false;
  POINT downPoint, lastPoint, upPoint;
  int velocity = 0, velocityAtDown = 0, overscroll = 0;
  POINT travelMin, travelMax;
  std::deque<Sample> samples;
  uint32_t stepTick = 0;
  // Here, as in the other row fields that start at -1, that value means no row, and ValidRow
  // rejects it.
  int holdRow = -1, tapRow = -1;
  UINT swipe = 0;
  int dragRow = -1, dragSpeed = 0, grabOffset = 0, dragOrigin = -1;
  std::array<bool, kTimerCount> timerActive{};
  std::array<uint32_t, kTimerCount> timerPeriod{};
  bool animating = false;
  int highlightPos = 0;
  uint32_t animStart = 0, animEnd = 0;
  int animOffsetFrom = 0, animOffsetTo = 0, animFrom = 0, animTo = 0;
  bool fading = false;
  int fadeWeight = 0;
  int firstTapRow = -1;
  uint32_t firstTapTick = 0;
  bool redraw = true;
  plat::gdi::HBITMAP backBuffer = nullptr;
  bool collectDirty = false, bufferScrolled = false, barDirty = false;
  std::vector<RECT> dirtyRects;
  plat::gdi::HFONT letterFont = nullptr;
  int letterHeight = 1;
  std::map<char16_t, int, LetterLess> letterCounts;
  int focusRow = -1;
  int columnCount = 0;
  std::vector<int> columnWidths;
  std::vector<Row> rows;
  // Null until a function is stored here, so a call through it needs a check first.
  plat::gdi::GradientFillProc gradientFill = nullptr;

  // The count is made signed so that it can be compared with row numbers, which may be -1.
  int RowCount() const { return static_cast<int>(rows.size()); }
  // False for any index when the list is empty. Needed before rows[i], since the vector's index
  // operator checks nothing.
  bool ValidRow(int i) const { return i >= 0 && i < RowCount(); }
  // With scrollOffset -50 and rowHeight 20, row 3 starts at -50 + 60 = 10. The index is not
  // checked, so RowTop(RowCount()) is also the bottom edge of the last row.
  int RowTop(int i) const { return scrollOffset + i * rowHeight; }
  // Takes the bottom edge as the height, which holds as long as listRect starts at y = 0.
  int ListHeight() const { return listRect.bottom; }
  // The vertical span between the two travel corners; it is not negative while travelMin.y is at
  // most travelMax.y.
  int Travel() const { return travelMax.y - travelMin.y; }
};

// The state of a list window, or null (the window being created counts).
State* Find(HWND window);

// ---- Window and rows (uber_list.cpp) ------------------------------------------------------------------
LRESULT Notify(State& s, UINT code, plat::ui::NMHDR* header);
LRESULT NotifyPoint(State& s, UINT code, POINT client);
// NMLISTVIEW for a row: ptAction its top-left corner, lParam its value.
LRESULT NotifyRow(State& s, UINT code, int row, UINT newState = 0, UINT oldState = 0, UINT changed = 0);
void RedrawRow(State& s, int row);
void RedrawRows(State& s, int first, int last);
int SetItemState(State& s, int row, UINT state, UINT mask, bool notify);
UINT GetItemState(const State& s, int row, UINT mask);
int SetItem(State& s, const plat::controls::LVITEM& item);
int SetItemText(State& s, int row, int column, const char16_t* text);
int HitTest(State& s, plat::controls::LVHITTESTINFO& info, bool keepIndex);
int EnsureVisible(State& s, int row, bool partialOk);
bool IsVisible(const State& s, int row, bool partialOk);
void FileRow(State& s, const std::u16string& text, int delta);

// ---- Layout and painting (uber_list_paint.cpp) -------------------------------------------------------
void ComputeRowMetrics(State& s);
void ComputeScrollRange(State& s);
void LayoutBar(State& s);
void SetAlphabet(State& s, const char16_t* letters);
void ComputeLetterMetrics(State& s);
void CreateBackBuffer(State& s);
void OnPaint(State& s, plat::gdi::HDC givenDc);
LRESULT OnEraseBackground(State& s, plat::gdi::HDC dc);
void FlushBackBuffer(State& s, plat::gdi::HDC dc);
// Alphabet bar: the plain thumb position to the letter scale, and a thumb top on the bar to a position.
int AlphabetThumbPosition(const State& s, int pos, int H);
int AlphabetBarPoint(const State& s, int y, int H);

// ---- Motion, gestures and keys (uber_list_motion.cpp) ------------------------------------------------
int Scroll(State& s, int dy, int mode);
void StartTimer(State& s, int id);
void StopTimer(State& s, int id);
void EndAnimation(State& s);
bool StartAnimation(State& s, int row, int shift);
void StopFling(State& s);
void OnPenDown(State& s, int x, int y);
void OnPenMove(State& s, int x, int y);
void OnPenUp(State& s, int x, int y);
void OnTimer(State& s, uintptr_t id);
void OnKeyDown(State& s, UINT vk, LPARAM flags);
void OnKeyUp(State& s, UINT vk);
void OnChar(State& s, char16_t ch);
bool OnImeComposition(State& s, LPARAM flags);
void OnCancelMode(State& s);

}  // namespace orv::uber_list
