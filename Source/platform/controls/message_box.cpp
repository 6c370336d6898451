/*
 * Gets an answer to a question from an installed answerer, from the box's default button when
 * nobody could respond, or from a popup window with its own message loop; MessageBox picks which.
 * For a window, MakeBox turns the request into a Box that lives on ShowBox's stack, and the
 * window's user data points to it. BoxProc turns input into box.answer, and the loop runs until
 * that is nonzero. Draw and ButtonAt read the same rectangles from LayOut, so a button is pressed
 * exactly where it is drawn. DrawMessageBox uses the same layout and drawing without a window.
 */
#include "platform/controls/message_box.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text/draw_text.h"
#include "platform/sync/thread_id.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// Not owned. The atomic covers the pointer, not the object, so an answerer must outlive any
// MessageBox call that has already loaded it.
std::atomic<MessageBoxAnswerer*> installed{nullptr};
// A count, not a flag: overlapping ScopedInjectedInput objects keep it nonzero until the last one
// is gone.
std::atomic<int> injectedInputs{0};

// Buttons from left to right; focus, pressed, buttonRects and the default-button bits all index
// this order. The list is never empty, which the size() - 1 and % n further down rely on.
std::vector<int> ButtonsOf(uint32_t flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    default: return {IDOK};
  }
}

const char16_t* Label(int answer) {
  switch (answer) {
    case IDCANCEL: return u"Cancel";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    default: return u"OK";
  }
}

// What Escape answers; 0 when it does nothing.
int EscapeAnswer(const std::vector<int>& buttons) {
  // Yes/No without Cancel falls through both lines to 0: the Escape key and WM_CLOSE then leave
  // the box open, while ShowBox turns a quit into IDNO.
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  return buttons.size() == 1 ? buttons.front() : 0;
}

// State of one box, shared by ShowBox's loop and BoxProc. Rectangles are relative to the box's own
// top-left corner, and buttonRects runs parallel to buttons.
struct Box {
  uint32_t flags = 0;
  std::u16string text;
  std::u16string caption;
  std::vector<int> buttons;
  std::vector<ui::RECT> buttonRects;
  ui::RECT captionRect;
  ui::RECT iconRect;
  ui::RECT textRect;
  ui::POINT size;
  int focus = 0;
  // Index of the button held down, -1 for none.
  int pressed = -1;
  // 0 means still waiting, so an answer must be nonzero to end ShowBox's loop.
  int answer = 0;
};

struct BoxMetrics {
  int margin;
  int captionHeight;
  int icon;
  int buttonHeight;
  int buttonWidth;
};

BoxMetrics Metrics() {
  const Look& l = CurrentLook();
  // With padding 2 and lineHeight 16: margin 8, caption 20, icon 32, buttons 24 high and 52 wide.
  return {4 * l.padding, l.lineHeight + 2 * l.padding, 2 * l.lineHeight, l.lineHeight + 4 * l.padding,
          3 * l.lineHeight + 2 * l.padding};
}

void LayOut(Box& box, int screenWidth) {
  const BoxMetrics m = Metrics();
  // One margin stays free at each side of the screen: 320 wide with margin 8 gives a box of 304.
  const int width = screenWidth - 2 * m.margin;
  box.captionRect = {0, 0, width, m.captionHeight};
  const int top = m.captionHeight + m.margin;
  const bool icon = (box.flags & MB_ICONMASK) != 0;
  // Without an icon the rectangle has no width, so the text starts at the margin itself.
  box.iconRect = {m.margin, top, icon ? m.margin + m.icon : m.margin, top + m.icon};
  box.textRect = {box.iconRect.right + (icon ? m.margin : 0), top, width - m.margin, top};
  // Used only for measuring. It needs the font that Draw selects, or the lines would break
  // elsewhere than measured.
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, LookFont());
  gdi::DrawText(dc, box.text.c_str(), static_cast<int>(box.text.size()), &box.textRect,
                gdi::DT_WORDBREAK | gdi::DT_CALCRECT | gdi::DT_NOPREFIX);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  // DT_CALCRECT may pull the right edge in to the longest line; the full width is put back so that
  // Draw wraps with the width measured here.
  box.textRect.right = width - m.margin;
  // iconRect has its height even when there is no icon, so top stands in for its bottom then; a
  // single line of text would otherwise leave an icon's worth of empty space.
  const int bodyBottom = std::max(icon ? box.iconRect.bottom : top, static_cast<int>(box.textRect.bottom));
  const int n = static_cast<int>(box.buttons.size());
  // n buttons have n - 1 gaps: two of 52 with margin 8 take 112, and in a width of 304 the row
  // starts at 96.
  const int rowWidth = n * m.buttonWidth + (n - 1) * m.margin;
  int x = (width - rowWidth) / 2;
  const int buttonTop = bodyBottom + m.margin;
  box.buttonRects.clear();
  for (int i = 0; i < n; ++i) {
    box.buttonRects.push_back({x, buttonTop, x + m.buttonWidth, buttonTop + m.buttonHeight});
    x += m.buttonWidth + m.margin;
  }
  box.size = {width, buttonTop + m.buttonHeight + m.margin};
}

// Question and information share the blue disc and differ only in the glyph; a kind not tested
// here gets the "i".
void DrawIcon(gdi::HDC dc, const ui::RECT& r, uint32_t kind) {
  gdi::COLORREF fill = gdi::RGB(0, 90, 200);
  gdi::COLORREF mark = gdi::RGB(255, 255, 255);
  const char16_t* glyph = u"i";
  if (kind == MB_ICONHAND) {
    fill = gdi::RGB(200, 0, 0);
    glyph = u"X";
  } else if (kind == MB_ICONQUESTION) {
    glyph = u"?";
  } else if (kind == MB_ICONEXCLAMATION) {
    fill = gdi::RGB(240, 200, 0);
    mark = gdi::RGB(0, 0, 0);
    glyph = u"!";
  }
  gdi::HBRUSH brush = gdi::CreateSolidBrush(fill);
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, fill);
  gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
  gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
  if (kind == MB_ICONEXCLAMATION) {
    // The corners are points that get drawn, so right and bottom step one pixel in; Ellipse takes
    // bounds that exclude them.
    const ui::POINT triangle[] = {{(r.left + r.right) / 2, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    gdi::Polygon(dc, triangle, 3);
  } else {
    gdi::Ellipse(dc, r.left, r.top, r.right, r.bottom);
  }
  // The old objects go back first, because a pen or brush must not be deleted while a DC has it
  // selected.
  gdi::SelectObject(dc, oldPen);
  gdi::SelectObject(dc, oldBrush);
  gdi::DeleteObject(pen);
  gdi::DeleteObject(brush);
  // The mark in a bold face two thirds of the icon high, so it reads at a glance.
  gdi::LOGFONT lf;
  gdi::GetObject(LookFont(), sizeof lf, &lf);
  // A negative height asks for the character height without the leading above it; an icon 32 high
  // gives -21.
  lf.lfHeight = -(r.bottom - r.top) * 2 / 3;
  lf.lfWeight = 700;
  gdi::HFONT font = gdi::CreateFontIndirect(&lf);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, font);
  gdi::SetTextColor(dc, mark);
  ui::RECT text = r;
  // The triangle is narrow at the top, so the mark moves down: cutting a quarter off the top
  // lowers the centre by an eighth, 4 pixels for an icon of 32.
  if (kind == MB_ICONEXCLAMATION) text.top += (r.bottom - r.top) / 4;
  gdi::DrawText(dc, glyph, 1, &text, gdi::DT_SINGLELINE | gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  gdi::SelectObject(dc, oldFont);
  gdi::DeleteObject(font);
}

// Draws the box with its corner at the DC's origin. The font is put back at the end, but the text
// colour and background mode stay changed.
void Draw(gdi::HDC dc, const Box& box) {
  const Look& l = CurrentLook();
  const ui::RECT whole{0, 0, box.size.x, box.size.y};
  gdi::FillRect(dc, &whole, LookBrush(gdi::COLOR_BTNFACE));
  gdi::FillRect(dc, &box.captionRect, LookBrush(gdi::COLOR_ACTIVECAPTION));
  DrawFlatFrame(dc, whole, gdi::COLOR_WINDOWFRAME);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, LookFont());
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, LookColor(gdi::COLOR_CAPTIONTEXT));
  // A copy, since the box is const and its rectangle must keep describing the whole caption bar.
  ui::RECT caption = box.captionRect;
  caption.left += 2 * l.padding;
  gdi::DrawText(dc, box.caption.c_str(), static_cast<int>(box.caption.size()), &caption,
                gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_END_ELLIPSIS | gdi::DT_NOPREFIX);
  if (box.flags & MB_ICONMASK) DrawIcon(dc, box.iconRect, box.flags & MB_ICONMASK);
  gdi::SetTextColor(dc, LookColor(gdi::COLOR_WINDOWTEXT));
  ui::RECT text = box.textRect;
  gdi::DrawText(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text, gdi::DT_WORDBREAK | gdi::DT_NOPREFIX);
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    const ui::RECT& r = box.buttonRects[i];
    const bool pressed = static_cast<int>(i) == box.pressed;
    if (pressed) {
      DrawPressedFrame(dc, r);
    } else {
      DrawRaisedFrame(dc, r);
    }
    gdi::SetTextColor(dc, LookColor(gdi::COLOR_BTNTEXT));
    ui::RECT label = r;
    // The label moves right and down by the frame's thickness, so the button seems to sink.
    if (pressed) label = {label.left + l.frame, label.top + l.frame, label.right + l.frame, label.bottom + l.frame};
    const char16_t* name = Label(box.buttons[i]);
    gdi::DrawText(dc, name, -1, &label, gdi::DT_SINGLELINE | gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
    if (static_cast<int>(i) == box.focus) {
      ui::RECT focus = InsideFrame(InsideFrame(r));
      gdi::DrawFocusRect(dc, &focus);
    }
  }
  gdi::SelectObject(dc, oldFont);
}

int ButtonAt(const Box& box, ui::LPARAM lParam) {
  const int x = ui::GET_X_LPARAM(lParam);
  const int y = ui::GET_Y_LPARAM(lParam);
  for (size_t i = 0; i < box.buttonRects.size(); ++i) {
    const ui::RECT& r = box.buttonRects[i];
    // Right and bottom are outside, as in the drawn rectangles. While the mouse is captured the
    // point may lie outside the window, even at negative coordinates, and then matches nothing.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

void Repaint(ui::HWND window) {
  ui::InvalidateRect(window, nullptr, false);
  // Paints now instead of when the queue runs empty, so a pressed button shows even if its release
  // is already waiting.
  ui::UpdateWindow(window);
}

ui::LRESULT BoxProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* box = reinterpret_cast<Box*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  // There is no box while CreateWindowEx is still running, nor after ShowBox has cleared the
  // pointer ahead of DestroyWindow.
  if (box == nullptr) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    // Draw fills the whole box, so erasing first would only flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      gdi::HDC dc = ui::BeginPaint(window, &ps);
      Draw(dc, *box);
      ui::EndPaint(window, &ps);
      return 0;
    }
    case ui::WM_LBUTTONDOWN:
      box->pressed = ButtonAt(*box, lParam);
      if (box->pressed >= 0) {
        box->focus = box->pressed;
        // With the capture, the release arrives here even when it happens outside the window;
        // without it the button could stay pressed.
        ui::SetCapture(window);
        Repaint(window);
      }
      return 0;
    case ui::WM_LBUTTONUP:
      if (box->pressed >= 0) {
        const int pressed = box->pressed;
        box->pressed = -1;
        ui::ReleaseCapture();
        // Only a release over the button that was pressed answers; sliding off it first cancels
        // the press.
        if (ButtonAt(*box, lParam) == pressed) box->answer = box->buttons[pressed];
        Repaint(window);
      }
      return 0;
    case ui::WM_KEYDOWN: {
      const int n = static_cast<int>(box->buttons.size());
      if (wParam == ui::VK_LEFT || wParam == ui::VK_RIGHT || wParam == ui::VK_TAB) {
        // Adding n - 1 steps back without going negative: of three buttons, Left from 0 gives (0 +
        // 2) % 3 = 2. Tab steps forward like Right.
        box->focus = (box->focus + (wParam == ui::VK_LEFT ? n - 1 : 1)) % n;
        Repaint(window);
      } else if (wParam == ui::VK_RETURN) {
        box->answer = box->buttons[box->focus];
      } else if (wParam == ui::VK_ESCAPE) {
        box->answer = EscapeAnswer(box->buttons);
      }
      return 0;
    }
    case ui::WM_CLOSE:
      // The window is not destroyed here: the answer ends the loop, and ShowBox destroys it.
      // Yes/No ignores the request.
      if (const int escape = EscapeAnswer(box->buttons)) box->answer = escape;
      return 0;
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

// A box for `request` with its buttons, laid out for a screen `screenWidth` wide.
Box MakeBox(const MessageBoxRequest& request, int screenWidth) {
  Box box;
  box.flags = request.flags;
  box.text = request.text;
  box.caption = request.caption;
  box.buttons = ButtonsOf(request.flags);
  // MB_DEFBUTTON2 is 0x100 and gives index 1; an index past the last button is cut to the last, so
  // MB_DEFBUTTON3 on an OK box focuses OK.
  box.focus = std::min(static_cast<int>((request.flags & MB_DEFMASK) >> 8), static_cast<int>(box.buttons.size()) - 1);
  LayOut(box, screenWidth);
  return box;
}

bool SameThread(ui::HWND window) {
  return window != nullptr && ui::GetWindowThreadProcessId(window, nullptr) == sync::GetCurrentThreadId();
}

int ShowBox(ui::HWND owner, const MessageBoxRequest& request) {
  if (!internal::RegisterMessageBoxClass()) return 0;
  // A box belongs to the top-level window of the control that asks: disabling and reactivating a child
  // would leave its top-level window without the activation it had.
  while (owner != nullptr && (ui::GetWindowLong(owner, ui::GWL_STYLE) & ui::WS_CHILD)) owner = ui::GetParent(owner);
  const int screenWidth = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  const int screenHeight = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  Box box = MakeBox(request, screenWidth);

  // Windows of another thread are left alone: that thread may be waiting for this one, and a message sent
  // to it (activation, enabling) would never be answered.
  const bool ownerHere = SameThread(owner);
  const ui::HWND active = ui::GetActiveWindow();
  const bool mayActivate = active == nullptr || SameThread(active);
  uint32_t exStyle = mayActivate ? 0 : ui::WS_EX_NOACTIVATE;
  if (request.flags & MB_TOPMOST) exStyle |= ui::WS_EX_TOPMOST;
  const int x = (screenWidth - box.size.x) / 2;
  // A box taller than the screen starts at the top, which keeps its caption in view.
  const int y = std::max(0, (screenHeight - box.size.y) / 2);
  ui::HWND window = ui::CreateWindowEx(exStyle, kMessageBoxClass, box.caption.c_str(), ui::WS_POPUP, x, y, box.size.x,
                                       box.size.y, ownerHere ? owner : nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 0;
  // Points into this stack frame, so it has to be cleared before the function returns.
  ui::SetWindowLongPtr(window, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(&box));
  // An owner that was already disabled is not touched, so it does not come back enabled when the
  // box closes.
  const bool disableOwner = ownerHere && ui::IsWindowEnabled(owner);
  if (disableOwner) ui::EnableWindow(owner, false);
  // Shows without activating; activation is the separate step below, taken only when mayActivate
  // allows it.
  ui::ShowWindow(window, ui::SW_SHOWNA);
  if (mayActivate) ui::SetActiveWindow(window);  // the keys come to the box
  if (request.flags & MB_SETFOREGROUND) ui::SetForegroundWindow(window);
  ui::UpdateWindow(window);

  ui::ModalLoop loop;
  while (box.answer == 0) {
    ui::MSG msg;
    // Ending is asked first, so a loop that is already ending does not block in GetMessage.
    const bool quit = !loop.Ending() && !ui::GetMessage(&msg, nullptr, 0, 0);
    // GetMessage has taken the WM_QUIT off the queue; posting it again with its exit code lets the
    // caller's own loop end too.
    if (quit) ui::PostQuitMessage(static_cast<int>(msg.wParam));
    if (quit || loop.Ending()) {
      const int escape = EscapeAnswer(box.buttons);
      box.answer = escape != 0 ? escape : IDNO;
      break;
    }
    ui::DispatchMessage(&msg);
    // A dispatched message may have destroyed the window; no input could answer it then, and the
    // loop would wait forever.
    if (!ui::IsWindow(window)) box.answer = EscapeAnswer(box.buttons) != 0 ? EscapeAnswer(box.buttons) : IDNO;
  }
  // Before the window is destroyed: a disabled owner cannot take the activation, which would then
  // pass to some other window.
  if (disableOwner) ui::EnableWindow(owner, true);
  // Has to be read before DestroyWindow, after which the box can no longer be the active window.
  const bool wasActive = ui::GetActiveWindow() == window;
  if (ui::IsWindow(window)) {
    ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
    ui::DestroyWindow(window);
  }
  // The activation goes back only if the box still had it, so a window activated in the meantime
  // keeps it.
  if (wasActive && ownerHere) ui::SetActiveWindow(owner);
  return box.answer;
}

// The box nobody can see or answer: its default button, and a line that says what was decided.
int AnswerUnattended(const MessageBoxRequest& request) {
  const int answer = DefaultMessageBoxAnswer(request.flags);
  std::string text = text::Utf16ToUtf8(request.text);
  std::string caption = text::Utf16ToUtf8(request.caption);
  // One line, and nothing a terminal would act on.
  for (std::string* s : {&text, &caption}) {
    // Bytes of multi-byte UTF-8 characters are negative where char is signed; ch >= 0 keeps them
    // from being taken for control characters.
    std::replace_if(
        s->begin(), s->end(), [](char ch) { return (ch >= 0 && ch < 0x20) || ch == 0x7F; }, ' ');
  }
  std::fprintf(stderr, "orvanto: message box \"%s\" answered %s (no display to ask): %s\n", caption.c_str(),
               text::Utf16ToUtf8(Label(answer)).c_str(), text.c_str());
  return answer;
}

}  // namespace

namespace internal {
bool RegisterMessageBoxClass() {
  // The static's initializer runs once even when threads race to it. A failure is remembered as
  // well, and every later ShowBox then returns 0.
  static const bool ok = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = BoxProc;
    wc.lpszClassName = kMessageBoxClass;
    return ui::RegisterClass(&wc) != 0;
  }();
  return ok;
}
}  // namespace internal

ui::POINT DrawMessageBox(gdi::HDC dc, ui::POINT origin, int width, const MessageBoxRequest& request) {
  // LayOut takes two margins off the width it is given; adding them here makes the box exactly
  // `width` wide.
  const Box box = MakeBox(request, width + 2 * Metrics().margin);
  ui::POINT old;
  gdi::GetViewportOrgEx(dc, &old);
  // Draw works from 0,0, so the origin is moved, relative to the one already set, and put back
  // afterwards.
  gdi::SetViewportOrgEx(dc, old.x + origin.x, old.y + origin.y, nullptr);
  Draw(dc, box);
  gdi::SetViewportOrgEx(dc, old.x, old.y, nullptr);
  return box.size;
}

int DefaultMessageBoxAnswer(uint32_t flags) {
  const std::vector<int> buttons = ButtonsOf(flags);
  // Clamped just as in MakeBox, so an unattended box gives the answer that Return would give at
  // first.
  const size_t index = std::min<size_t>((flags & MB_DEFMASK) >> 8, buttons.size() - 1);
  return buttons[index];
}

int MessageBox(ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t flags) {
  MessageBoxRequest request{owner, text ? text : u"", caption ? caption : u"Error", flags};
  // Asked before the presenter is looked at, so an installed answerer wins even where a window
  // could be shown.
  if (MessageBoxAnswerer* answerer = installed.load()) return answerer->Answer(request);
  if (ui::CurrentPresenter() != ui::PresenterKind::Sdl && injectedInputs.load() == 0) return AnswerUnattended(request);
  return ShowBox(owner, request);
}

ScopedInjectedInput::ScopedInjectedInput() { ++injectedInputs; }

ScopedInjectedInput::~ScopedInjectedInput() { --injectedInputs; }

MessageBoxAnswerer* SetMessageBoxAnswerer(MessageBoxAnswerer* answerer) { return installed.exchange(answerer); }

ScriptedAnswerer::ScriptedAnswerer(std::initializer_list<int> answers) : answers_(answers) {
  // Done in the body, when the queue and the mutex are already built, because other threads may
  // call Answer from here on.
  previous_ = SetMessageBoxAnswerer(this);
}

// Puts back whatever was installed at construction, so nested answerers must end in the reverse of
// the order they began.
ScriptedAnswerer::~ScriptedAnswerer() { SetMessageBoxAnswerer(previous_); }

void ScriptedAnswerer::Queue(int answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<MessageBoxRequest> ScriptedAnswerer::Asked() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock, so the caller can read the list while other threads go on asking.
  return asked_;
}

int ScriptedAnswerer::Answer(const MessageBoxRequest& request) {
  std::lock_guard lock(mutex_);
  asked_.push_back(request);
  if (answers_.empty()) return DefaultMessageBoxAnswer(request.flags);
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace plat::controls
