/*
 * Implements the edit control: a state record per window holds the text, the anchor and caret
 * indexes into it, the scroll position and a table of shown lines, and a window procedure turns
 * messages into changes of that record. Edits from the keyboard, the clipboard and EM_REPLACESEL
 * meet in ReplaceSelection, which changes the text, lays it out again, mirrors it to the window
 * title, scrolls the caret into view and then tells the parent. The line table must be rebuilt by
 * Layout after a change of text, font or size, before a line or pixel position is looked up.
 */
#include "platform/controls/edit.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/registry.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/text_controls.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

using internal::MeasureDC;
using internal::StateOf;

// One shown line: where it starts in the text and how many characters it shows (its break excluded).
struct Line {
  size_t start = 0;
  size_t length = 0;
};

// The state behind one edit window, created in WM_CREATE and deleted in WM_NCDESTROY. Indexes
// count UTF-16 units and run from 0 to text.size().
struct Edit {
  std::u16string text;
  size_t anchor = 0;  // the selection runs from the anchor to the caret
  size_t caret = 0;
  // Ordered by start and, once Layout has run, not empty: even an empty text has one line of
  // length 0. Lookups index it without a check.
  std::vector<Line> lines;
  int firstLine = 0;  // multi-line: the top line shown
  int xOffset = 0;    // single-line: pixels scrolled off to the left
  int lineHeight = 1;
  gdi::HFONT font = nullptr;
  uint32_t exStyle = 0;
  bool dragging = false;

  // The anchor may lie behind the caret: anchor 5 and caret 2 give the selection 2 to 5.
  size_t SelStart() const { return std::min(anchor, caret); }
  size_t SelEnd() const { return std::max(anchor, caret); }
};

uint32_t StyleOf(ui::HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE)); }
bool Multi(ui::HWND w) { return StyleOf(w) & ES_MULTILINE; }
bool ReadOnly(ui::HWND w) { return StyleOf(w) & ES_READONLY; }

// Where text is drawn: the client area less an inner margin; a single line is centred.
ui::RECT TextArea(ui::HWND w, const Edit& e) {
  ui::RECT r;
  ui::GetClientRect(w, &r);
  const Look& look = CurrentLook();
  const int margin = look.padding + look.frame;
  r.left += margin;
  r.right = std::max(r.left, r.right - margin);
  r.top += look.frame;
  r.bottom = std::max(r.top, r.bottom - look.frame);
  // An area 30 high with a line of 20 starts 5 lower; a line taller than the area stays at the
  // top.
  if (!Multi(w)) r.top += std::max(0, (r.bottom - r.top - e.lineHeight) / 2);
  return r;
}

int VisibleLines(ui::HWND w, const Edit& e) {
  const ui::RECT area = TextArea(w, e);
  // Counts whole lines: a height of 50 with lines of 16 gives 3. The minimum of 1 keeps scrolling
  // sensible in a tiny window.
  return std::max(1, (area.bottom - area.top) / e.lineHeight);
}

// Splits the text at its line breaks ("\r\n" or "\n") and, for a multi-line edit without horizontal
// scrolling, wraps each paragraph at the last blank that fits (or mid-word when none does).
void Layout(ui::HWND w, Edit& e) {
  MeasureDC measure(e.font);
  e.lineHeight = internal::LineHeightOf(measure.get());
  e.lines.clear();
  if (!Multi(w)) {
    // A single-line edit shows its whole text as one line, breaks included, and scrolls sideways
    // instead of wrapping.
    e.lines.push_back({0, e.text.size()});
    return;
  }
  const ui::RECT area = TextArea(w, e);
  const int width = std::max(1, area.right - area.left);
  const bool wrap = !(StyleOf(w) & ES_AUTOHSCROLL);
  size_t pos = 0;
  for (;;) {
    size_t end = e.text.find(u'\n', pos);
    const size_t paragraphEnd = end == std::u16string::npos ? e.text.size() : end;
    size_t shownEnd = paragraphEnd;
    // The '\r' stays in the text but not in the shown line: "ab\r\ncd" gives the lines {0, 2} and
    // {4, 2}.
    if (shownEnd > pos && e.text[shownEnd - 1] == u'\r') --shownEnd;
    size_t start = pos;
    while (wrap && shownEnd - start > 0) {
      int fit = 0;
      gdi::SIZE size;
      gdi::GetTextExtentExPoint(measure.get(), e.text.data() + start, static_cast<int>(shownEnd - start), width, &fit,
                                nullptr, &size);
      if (static_cast<size_t>(fit) >= shownEnd - start) break;
      // Takes at least one character, or the loop would not advance when the width is less than a
      // character.
      size_t cut = start + std::max(1, fit);
      const size_t blank = e.text.find_last_of(u' ', cut - 1);
      // The blank stays at the end of the upper line. For "hello world" with 8 characters fitting,
      // the last blank is at 5, so the cut moves from 8 to 6 and "world" starts the next line.
      if (blank != std::u16string::npos && blank >= start && blank + 1 < cut) cut = blank + 1;
      e.lines.push_back({start, cut - start});
      start = cut;
    }
    // Also reached for an empty paragraph, so blank lines get an entry. A text ending in a break
    // gets a last empty line for the caret: "a\n" gives {0, 1} and {2, 0}.
    e.lines.push_back({start, shownEnd - start});
    if (end == std::u16string::npos) break;
    pos = end + 1;
  }
}

// The line that shows `index` (at a wrap, the later line).
int LineOf(const Edit& e, size_t index) {
  int line = 0;
  for (size_t i = 0; i < e.lines.size(); ++i) {
    // Starts ascend, so the last one not past the index wins. An index inside a line break belongs
    // to the line before it.
    if (e.lines[i].start <= index) line = static_cast<int>(i);
  }
  return line;
}

// The view points into e.text and is good until the text changes.
std::u16string_view LineText(const Edit& e, int line) {
  const Line& l = e.lines[static_cast<size_t>(line)];
  return std::u16string_view(e.text).substr(l.start, l.length);
}

// The character boundary of `line` nearest to x (pixels from the line's start).
size_t IndexAtX(const Edit& e, int line, int x) {
  const std::u16string_view text = LineText(e, line);
  const size_t start = e.lines[static_cast<size_t>(line)].start;
  if (text.empty() || x <= 0) return start;
  MeasureDC measure(e.font);
  // Filled with running widths: ends[i] is the distance from the line's start to the right edge of
  // character i.
  std::vector<int> ends(text.size());
  int fit = 0;
  gdi::SIZE size;
  gdi::GetTextExtentExPoint(measure.get(), text.data(), static_cast<int>(text.size()), INT_MAX, &fit, ends.data(),
                            &size);
  int previous = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The boundary flips at a character's middle. For one spanning 10 to 20, (10 + 20 + 1) / 2 =
    // 15, so x = 14 lands before it and x = 15 after it.
    if (x < (previous + ends[i] + 1) / 2) return start + i;
    previous = ends[i];
  }
  return start + text.size();
}

// Measured from the line's start, without xOffset. An index in the hidden break is held to the
// line's end, so the caret sits right after the last shown character.
int XOfIndex(const Edit& e, size_t index) {
  const int line = LineOf(e, index);
  const Line& l = e.lines[static_cast<size_t>(line)];
  MeasureDC measure(e.font);
  return internal::TextWidth(
      measure.get(), std::u16string_view(e.text).substr(l.start, std::min(index, l.start + l.length) - l.start));
}

// The caret's place inside the client area.
ui::POINT CaretPoint(ui::HWND w, const Edit& e) {
  const ui::RECT area = TextArea(w, e);
  const int line = LineOf(e, e.caret);
  // One formula serves both kinds: xOffset stays 0 in a multi-line edit, and firstLine stays 0 in
  // a single-line one.
  return {area.left + XOfIndex(e, e.caret) - e.xOffset, area.top + (line - e.firstLine) * e.lineHeight};
}

// A multi-line edit with WS_VSCROLL always shows its bar (inactive while everything fits).
void UpdateScrollBar(ui::HWND w, const Edit& e) {
  if (!(StyleOf(w) & ui::WS_VSCROLL)) return;
  internal::SetRowScroll(w, static_cast<int>(e.lines.size()), VisibleLines(w, e), e.firstLine, true);
}

// Shows the lines from `first` on; answers the lines moved.
int ScrollToLine(ui::HWND w, Edit& e, int first) {
  const int before = e.firstLine;
  e.firstLine = first;
  UpdateScrollBar(w, e);
  if (e.firstLine != before) ui::InvalidateRect(w, nullptr, false);
  return e.firstLine - before;
}

// Scrolls so that the caret shows, moves the system caret there and repaints.
void Reveal(ui::HWND w, Edit& e) {
  if (Multi(w)) {
    const int line = LineOf(e, e.caret), visible = VisibleLines(w, e);
    if (line < e.firstLine) e.firstLine = line;
    if (line >= e.firstLine + visible) e.firstLine = line - visible + 1;
    // After a deletion the old top line may lie too far down; this pulls it back so the remaining
    // lines fill the area.
    e.firstLine = std::clamp(e.firstLine, 0, std::max(0, static_cast<int>(e.lines.size()) - visible));
  } else {
    const ui::RECT area = TextArea(w, e);
    const int width = std::max(1, area.right - area.left);
    const int x = XOfIndex(e, e.caret);
    // A caret lost on the left reappears a third of the way in, so the text before it shows: width
    // 90 and x 50 give offset 20 and the caret at 30.
    if (x - e.xOffset < 0) e.xOffset = std::max(0, x - width / 3);
    // On the right a third is left free: width 90 and x 100 give offset 100 - 90 + 30 = 40 and the
    // caret at 60.
    if (x - e.xOffset >= width) e.xOffset = x - width + width / 3;
  }
  UpdateScrollBar(w, e);
  // The system caret belongs to the focused window, so an edit without the focus leaves it alone.
  if (ui::GetFocus() == w) {
    const ui::POINT p = CaretPoint(w, e);
    ui::SetCaretPos(p.x, p.y);
  }
  ui::InvalidateRect(w, nullptr, false);
}

// The window text follows the control's text, so GetWindowText reads it without a message.
void MirrorTitle(ui::HWND w, const Edit& e) {
  // Goes straight to DefWindowProc: sending WM_SETTEXT to the window would come back into EditProc
  // and reset the selection and scroll position.
  ui::DefWindowProc(w, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(e.text.c_str()));
}

// Puts `insert` in place of the selection; the caret follows the inserted text.
void ReplaceSelection(ui::HWND w, Edit& e, std::u16string_view insert, bool notify) {
  const size_t from = e.SelStart(), to = e.SelEnd();
  // Nothing would change, so the parent gets no EN_CHANGE, for example for Back at the start of
  // the text.
  if (from == to && insert.empty()) return;
  e.text.replace(from, to - from, insert);
  e.anchor = e.caret = from + insert.size();
  // The order matters: Reveal reads the lines Layout builds, and the title is updated before the
  // notification so that a parent handling EN_CHANGE reads the new text.
  Layout(w, e);
  MirrorTitle(w, e);
  Reveal(w, e);
  if (notify) SendCommandNotify(w, EN_CHANGE);
}

// One step left or right; a "\r\n" counts as one character.
bool HighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool LowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A line break and a character typed as a surrogate pair are each one step.
size_t Step(const Edit& e, size_t index, int direction) {
  // In "a\r\nb" a step back from 3 goes to 1 and a step forward from 1 goes to 3; at either end of
  // the text the index stays put.
  if (direction < 0) {
    if (index == 0) return 0;
    if (index >= 2 && e.text[index - 1] == u'\n' && e.text[index - 2] == u'\r') return index - 2;
    if (index >= 2 && LowSurrogate(e.text[index - 1]) && HighSurrogate(e.text[index - 2])) return index - 2;
    return index - 1;
  }
  if (index >= e.text.size()) return e.text.size();
  if (index + 1 < e.text.size()) {
    if (e.text[index] == u'\r' && e.text[index + 1] == u'\n') return index + 2;
    if (HighSurrogate(e.text[index]) && LowSurrogate(e.text[index + 1])) return index + 2;
  }
  return index + 1;
}

// With `extend` the anchor stays behind and the selection grows or shrinks; without it the
// selection collapses onto the caret.
void MoveCaret(ui::HWND w, Edit& e, size_t to, bool extend) {
  e.caret = std::min(to, e.text.size());
  if (!extend) e.anchor = e.caret;
  Reveal(w, e);
}

void OnKeyDown(ui::HWND w, Edit& e, ui::UINT vk, ui::LPARAM lParam) {
  const bool shift = ui::GetKeyState(ui::VK_SHIFT) & 0x8000;
  const bool hasSelection = e.anchor != e.caret;
  const int line = LineOf(e, e.caret);
  switch (vk) {
    // Without Shift an arrow key first collapses a selection to its edge on that side instead of
    // stepping from the caret.
    case ui::VK_LEFT: MoveCaret(w, e, !shift && hasSelection ? e.SelStart() : Step(e, e.caret, -1), shift); break;
    case ui::VK_RIGHT: MoveCaret(w, e, !shift && hasSelection ? e.SelEnd() : Step(e, e.caret, 1), shift); break;
    case ui::VK_UP:
    case ui::VK_DOWN: {
      // A single line has nothing above or below, so Up and Down act as Left and Right.
      if (!Multi(w)) return OnKeyDown(w, e, vk == ui::VK_UP ? ui::VK_LEFT : ui::VK_RIGHT, lParam);
      const int target = line + (vk == ui::VK_UP ? -1 : 1);
      if (target < 0 || target >= static_cast<int>(e.lines.size())) break;
      // Keeps the horizontal pixel position, not the character count. It is taken anew from the
      // caret for each move, so crossing a short line loses the earlier column.
      MoveCaret(w, e, IndexAtX(e, target, XOfIndex(e, e.caret)), shift);
      break;
    }
    // Goes to the start of the shown line, which in a wrapped paragraph need not be the
    // paragraph's start.
    case ui::VK_HOME: MoveCaret(w, e, e.lines[static_cast<size_t>(line)].start, shift); break;
    case ui::VK_END: {
      const Line& l = e.lines[static_cast<size_t>(line)];
      MoveCaret(w, e, l.start + l.length, shift);
      break;
    }
    case ui::VK_DELETE:
      if (ReadOnly(w)) break;
      // Selects the next character by moving the caret alone, for ReplaceSelection to remove. At
      // the end of the text nothing gets selected and nothing happens.
      if (!hasSelection) e.caret = Step(e, e.caret, 1);
      ReplaceSelection(w, e, u"", true);
      break;
    // An ordinary Back is handled in OnChar, when its '\b' arrives.
    case ui::VK_BACK:
      // Held down (a repeat) with the extended style: the whole text goes at once.
      if ((lParam & (ui::LPARAM{1} << 30)) && (e.exStyle & ES_EX_CLEARONBACKPRESSHOLD) && !ReadOnly(w) &&
          !e.text.empty()) {
        e.anchor = 0;
        e.caret = e.text.size();
        ReplaceSelection(w, e, u"", true);
      }
      break;
    default: break;
  }
}

void OnChar(ui::HWND w, Edit& e, char16_t ch) {
  if (ReadOnly(w)) return;
  if (ch == u'\b') {
    // The mirror of Delete: the anchor steps back, so a whole "\r\n" or surrogate pair goes at
    // once.
    if (e.anchor == e.caret) e.anchor = Step(e, e.caret, -1);
    ReplaceSelection(w, e, u"", true);
    return;
  }
  if (ch == u'\r' || ch == u'\n') {
    // Either break character is stored as "\r\n"; a single-line edit swallows it.
    if (Multi(w)) ReplaceSelection(w, e, u"\r\n", true);
    return;
  }
  // Other control codes, such as 0x1B from Escape, are not entered as text.
  if (ch < 0x20) return;
  if ((StyleOf(w) & ES_NUMBER) && (ch < u'0' || ch > u'9')) return;
  ReplaceSelection(w, e, std::u16string_view(&ch, 1), true);
}

size_t IndexAtPoint(ui::HWND w, const Edit& e, ui::POINT p) {
  const ui::RECT area = TextArea(w, e);
  int line = e.firstLine + (p.y - area.top) / e.lineHeight;
  // Division rounds towards zero, so 5 pixels above the area would still give the first shown
  // line. Naming the line above lets a drag past the top edge scroll up through Reveal.
  if (p.y < area.top) line = e.firstLine - 1;
  line = std::clamp(line, 0, static_cast<int>(e.lines.size()) - 1);
  // Adds the scrolled-off pixels back, since IndexAtX measures from the line's start.
  return IndexAtX(e, line, p.x - area.left + e.xOffset);
}

bool Paste(ui::HWND w, Edit& e) {
  if (ReadOnly(w)) return false;
  std::u16string text = ui::GetClipboardText();
  // A single-line edit takes the clipboard up to its first break. Cutting before the digit test
  // lets "12\r\n34" go into a number field as "12".
  if (!Multi(w)) text = text.substr(0, text.find_first_of(u"\r\n"));
  // A number field takes digits only: anything else is refused whole rather than half pasted.
  if ((StyleOf(w) & ES_NUMBER) && text.find_first_not_of(u"0123456789") != std::u16string::npos) return false;
  ReplaceSelection(w, e, text, true);
  return true;
}

void Paint(ui::HWND w, Edit& e, gdi::HDC dc, bool caretShown) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const bool enabled = ui::IsWindowEnabled(w);
  const bool focused = ui::GetFocus() == w;
  gdi::FillRect(dc, &client, LookBrush(enabled ? gdi::COLOR_WINDOW : gdi::COLOR_BTNFACE));
  if (focused && !(e.exStyle & ES_EX_FOCUSBORDERDISABLED)) DrawFlatFrame(dc, client, gdi::COLOR_HIGHLIGHT);
  const ui::RECT area = TextArea(w, e);
  const int saved = gdi::SaveDC(dc);
  // Set after the background and focus frame are drawn; it keeps text scrolled out to the side
  // from running over the margins.
  gdi::IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  gdi::SelectObject(dc, internal::FontOr(e.font));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const bool showSelection = focused || (StyleOf(w) & ES_NOHIDESEL);
  const size_t selFrom = e.SelStart(), selTo = e.SelEnd();
  const int last = std::min(static_cast<int>(e.lines.size()), e.firstLine + VisibleLines(w, e));
  for (int i = Multi(w) ? e.firstLine : 0; i < last; ++i) {
    const Line& l = e.lines[static_cast<size_t>(i)];
    const std::u16string_view text = LineText(e, i);
    const int x = area.left - e.xOffset, y = area.top + (i - e.firstLine) * e.lineHeight;
    gdi::SetTextColor(dc, LookColor(enabled ? gdi::COLOR_WINDOWTEXT : gdi::COLOR_GRAYTEXT));
    gdi::TextOut(dc, x, y, text.data(), static_cast<int>(text.size()));
    // Cuts the selection to this line: 3 to 20 on a line from 10 to 18 gives 10 to 18. Without
    // overlap a equals b and the line is done.
    const size_t a = std::clamp(selFrom, l.start, l.start + l.length),
                 b = std::clamp(selTo, l.start, l.start + l.length);
    if (!showSelection || a >= b) continue;
    // The selected part is drawn a second time over the plain text, placed by the width of what
    // precedes it.
    const int xa = x + internal::TextWidth(dc, text.substr(0, a - l.start));
    const std::u16string_view selected = text.substr(a - l.start, b - a);
    const ui::RECT band{xa, y, xa + internal::TextWidth(dc, selected), y + e.lineHeight};
    gdi::FillRect(dc, &band, LookBrush(gdi::COLOR_HIGHLIGHT));
    gdi::SetTextColor(dc, LookColor(gdi::COLOR_HIGHLIGHTTEXT));
    gdi::TextOut(dc, xa, y, selected.data(), static_cast<int>(selected.size()));
  }
  if (caretShown && focused) {
    const ui::POINT p = CaretPoint(w, e);
    const ui::RECT bar{p.x, p.y, p.x + CurrentLook().scale, p.y + e.lineHeight};
    gdi::FillRect(dc, &bar, LookBrush(gdi::COLOR_WINDOWTEXT));
  }
  // Undoes the clip, font and colours, as the DC may be the caller's.
  gdi::RestoreDC(dc, saved);
}

ui::LRESULT SetSel(ui::HWND w, Edit& e, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Narrowed to a signed 32-bit number first, so 0xFFFFFFFF counts as -1 even in a 64-bit
  // parameter.
  const auto start = static_cast<intptr_t>(static_cast<int32_t>(wParam));
  const auto end = static_cast<intptr_t>(static_cast<int32_t>(lParam));
  const size_t size = e.text.size();
  if (start == -1) {
    e.anchor = e.caret;
  } else {
    e.anchor = std::min(static_cast<size_t>(std::max<intptr_t>(start, 0)), size);
    // (0, -1) selects everything: anchor 0, caret at the size. A start beyond the end is kept that
    // way round, since SelStart and SelEnd sort the two.
    e.caret = end < 0 ? size : std::min(static_cast<size_t>(end), size);
  }
  Reveal(w, e);
  return 0;
}

ui::LRESULT Scroll(ui::HWND w, Edit& e, ui::WPARAM wParam) {
  if (!Multi(w)) return 0;
  const uint16_t code = ui::LOWORD(wParam);
  if (code > SB_PAGEDOWN) return 0;
  const int moved = ScrollToLine(
      w, e, internal::ScrolledRow(code, e.firstLine, static_cast<int>(e.lines.size()), VisibleLines(w, e)));
  // The low word holds the signed count, so one line up gives 0x1FFFF. The high bit tells a scroll
  // that moved nothing (0x10000) from a refusal (0).
  return 0x10000 | static_cast<uint16_t>(moved);
}

ui::LRESULT EditProc(ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  Edit* e = StateOf<Edit>(w);
  if (e == nullptr) {
    // Messages that come before WM_CREATE or after the state is gone get the default handling.
    if (message != ui::WM_CREATE) return ui::DefWindowProc(w, message, wParam, lParam);
    e = new Edit;
    internal::SetState(w, e);
    const auto* cs = reinterpret_cast<const ui::CREATESTRUCT*>(lParam);
    if (cs != nullptr && cs->lpszName != nullptr) e->text = cs->lpszName;
    Layout(w, *e);
    UpdateScrollBar(w, *e);
    return 0;
  }
  switch (message) {
    case ui::WM_NCDESTROY:
      // Cleared before the delete, so a message arriving later finds no state rather than a freed
      // one.
      internal::SetState<Edit>(w, nullptr);
      delete e;
      return ui::DefWindowProc(w, message, wParam, lParam);
    case ui::WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      e->text = text != nullptr ? text : u"";
      // The old indexes may lie past the end of the new text, so they are reset before the layout
      // and Reveal use them.
      e->anchor = e->caret = 0;
      e->firstLine = e->xOffset = 0;
      Layout(w, *e);
      MirrorTitle(w, *e);
      Reveal(w, *e);
      // A multi-line edit stays silent when its whole text is set, though typing and pasting
      // notify for both kinds.
      if (!Multi(w)) SendCommandNotify(w, EN_CHANGE);
      return 1;
    }
    case ui::WM_GETTEXT: {
      if (wParam == 0 || lParam == 0) return 0;
      // wParam counts the terminating null: five characters into a buffer of 4 copy 3 and answer
      // 3. The test for 0 above keeps wParam - 1 from wrapping round.
      const size_t n = std::min<size_t>(e->text.size(), wParam - 1);
      auto* out = reinterpret_cast<char16_t*>(lParam);
      std::copy_n(e->text.data(), n, out);
      out[n] = 0;
      return static_cast<ui::LRESULT>(n);
    }
    case ui::WM_GETTEXTLENGTH: return static_cast<ui::LRESULT>(e->text.size());
    case ui::WM_SETFONT:
      // The edit does not own the font and does not delete it. New metrics change the line height
      // and wrapping, hence the new layout.
      e->font = reinterpret_cast<gdi::HFONT>(wParam);
      Layout(w, *e);
      Reveal(w, *e);
      return 0;
    case ui::WM_GETFONT: return reinterpret_cast<ui::LRESULT>(e->font);
    case ui::WM_SIZE:
      // A new width can wrap the text differently, and a new height changes how many lines show.
      Layout(w, *e);
      Reveal(w, *e);
      return 0;
    case ui::WM_ENABLE: ui::InvalidateRect(w, nullptr, false); return 0;
    case ui::WM_GETDLGCODE:
      // Asking for all keys lets Enter reach a multi-line edit inside a dialog instead of pressing
      // the default button.
      return ui::DLGC_WANTCHARS | ui::DLGC_HASSETSEL | ui::DLGC_WANTARROWS | (Multi(w) ? ui::DLGC_WANTALLKEYS : 0);
    case ui::WM_SETFOCUS: {
      // The caret exists while the edit has the focus: made here at the current line height,
      // destroyed in WM_KILLFOCUS.
      ui::CreateCaret(w, nullptr, CurrentLook().scale, e->lineHeight);
      const ui::POINT p = CaretPoint(w, *e);
      ui::SetCaretPos(p.x, p.y);
      ui::ShowCaret(w);
      ui::InvalidateRect(w, nullptr, false);
      SendCommandNotify(w, EN_SETFOCUS);
      return 0;
    }
    case ui::WM_KILLFOCUS:
      ui::DestroyCaret();
      ui::InvalidateRect(w, nullptr, false);
      SendCommandNotify(w, EN_KILLFOCUS);
      return 0;
    case ui::WM_PAINT: {
      // Read before BeginPaint, which hides the caret while the window paints.
      const bool caretShown = ui::IsCaretVisible();
      return internal::PaintMessage(w, wParam, [&](gdi::HDC dc) { Paint(w, *e, dc, caretShown); });
    }
    // Reports the background as erased, because Paint fills it; erasing here too would flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_KEYDOWN: OnKeyDown(w, *e, static_cast<ui::UINT>(wParam), lParam); return 0;
    case ui::WM_CHAR: OnChar(w, *e, static_cast<char16_t>(wParam)); return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONUP: {
      const ui::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      if (message == ui::WM_LBUTTONDOWN || message == ui::WM_LBUTTONDBLCLK) {
        if (ui::GetFocus() != w) ui::SetFocus(w);
        e->dragging = true;
        // With the capture, moves outside the window still arrive and the selection can follow the
        // drag.
        ui::SetCapture(w);
        MoveCaret(w, *e, IndexAtPoint(w, *e, p), ui::GetKeyState(ui::VK_SHIFT) & 0x8000);
      } else if (e->dragging) {
        MoveCaret(w, *e, IndexAtPoint(w, *e, p), true);
        if (message == ui::WM_LBUTTONUP) {
          e->dragging = false;
          ui::ReleaseCapture();
        }
      }
      return 0;
    }
    // Another window may take the capture before the button goes up; without this, later moves
    // would go on selecting.
    case ui::WM_CAPTURECHANGED: e->dragging = false; return 0;
    case ui::WM_VSCROLL:
      if (Multi(w) && ui::LOWORD(wParam) != SB_ENDSCROLL) {
        ScrollToLine(
            w, *e, internal::ScrolledRow(wParam, e->firstLine, static_cast<int>(e->lines.size()), VisibleLines(w, *e)));
      }
      return 0;
    case EM_GETSEL: {
      const auto start = static_cast<uint32_t>(e->SelStart()), end = static_cast<uint32_t>(e->SelEnd());
      if (wParam != 0) *reinterpret_cast<uint32_t*>(wParam) = start;
      if (lParam != 0) *reinterpret_cast<uint32_t*>(lParam) = end;
      // The answer has 16 bits for each index, so a selection ending at 70000 reads 65535 there,
      // while the pointers receive the full value.
      return static_cast<ui::LRESULT>(ui::MAKELPARAM(static_cast<uint16_t>(std::min<uint32_t>(start, 0xFFFF)),
                                                     static_cast<uint16_t>(std::min<uint32_t>(end, 0xFFFF))));
    }
    case EM_SETSEL: return SetSel(w, *e, wParam, lParam);
    case EM_SCROLL: return Scroll(w, *e, wParam);
    case EM_GETLINECOUNT: return static_cast<ui::LRESULT>(e->lines.size());
    case EM_GETFIRSTVISIBLELINE: return e->firstLine;
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      // Unlike typing and pasting, this message also changes a read-only edit.
      ReplaceSelection(w, *e, text != nullptr ? text : u"", true);
      return 0;
    }
    case EM_SETEXTENDEDSTYLE: {
      const uint32_t previous = e->exStyle;
      // A mask of 0 stands for all bits. Otherwise bits outside it keep their value: old style 1,
      // mask 2 and style 3 give 3.
      const uint32_t mask = wParam != 0 ? static_cast<uint32_t>(wParam) : 0xFFFFFFFF;
      e->exStyle = (e->exStyle & ~mask) | (static_cast<uint32_t>(lParam) & mask);
      ui::InvalidateRect(w, nullptr, false);
      return previous;
    }
    case EM_GETEXTENDEDSTYLE: return e->exStyle;
    case ui::WM_COPY:
    case ui::WM_CUT:
      // Without a selection the clipboard keeps what it holds.
      if (e->anchor == e->caret) return 0;
      ui::SetClipboardText(std::u16string_view(e->text).substr(e->SelStart(), e->SelEnd() - e->SelStart()));
      // On a read-only edit a cut amounts to a copy.
      if (message == ui::WM_CUT && !ReadOnly(w)) ReplaceSelection(w, *e, u"", true);
      return 0;
    case ui::WM_CLEAR:
      if (!ReadOnly(w)) ReplaceSelection(w, *e, u"", true);
      return 0;
    case ui::WM_PASTE: Paste(w, *e); return 0;
    default: return ui::DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

namespace internal {
bool RegisterEdit() { return RegisterStateClass(WC_EDIT, EditProc, 0); }
}  // namespace internal

}  // namespace plat::controls
