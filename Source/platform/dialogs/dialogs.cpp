/*
 * Builds dialog windows from binary templates and runs them. ParseTemplate turns the bytes into a
 * Template, and CreateFromTemplate turns that into a hidden window, its controls and a
 * heap-allocated DialogState kept in a window slot, then sends WM_INITDIALOG. Messages reach
 * DialogClassProc, which asks the dialog procedure first and falls back to DefDlgProc; the state
 * is freed there on WM_NCDESTROY. A modal run pumps messages through IsDialogMessage until
 * EndDialog sets the flag in the shared state, and only then destroys the window, while a modeless
 * dialog relies on its creator for both.
 */
#include "platform/dialogs/dialogs.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/debug/debug.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/sync/thread_id.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace plat::dialogs {
namespace {

// ---- Template reading ----------------------------------------------------------------------------------

class TemplateReader {
 public:
  // Holds a view, not a copy, so the bytes must outlive the reader. Errors are sticky: after the
  // first read past the end each later read yields zero, so a caller can read a run of fields and
  // test ok() once.
  explicit TemplateReader(std::span<const uint8_t> bytes) : b_(bytes) {}
  bool ok() const { return ok_; }

  uint16_t U16() {
    if (at_ + 2 > b_.size()) return Fail();
    // Words are assembled byte by byte in little-endian order, so the position need not be aligned
    // for the host.
    const auto v = static_cast<uint16_t>(b_[at_] | b_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  uint8_t U8() {
    if (at_ + 1 > b_.size()) return Fail();
    return b_[at_++];
  }
  std::u16string Text() {
    std::u16string s;
    // Stops at the terminating zero or at the first failed read, so text without a terminator
    // cannot loop forever.
    while (ok_) {
      const char16_t c = U16();
      if (c == 0) break;
      s.push_back(c);
    }
    return s;
  }
  // A name, an ordinal (as "#N", or a class atom's name), or nothing.
  std::u16string NameOrOrdinal(bool isClass) {
    if (at_ + 2 > b_.size()) return Fail(), std::u16string();
    // Peeks at the first word without consuming it, because an ordinary string starts with this
    // very character and Text() has to read it again. Zero means nothing is there, and 0xFFFF
    // means an ordinal follows.
    const uint16_t first = static_cast<uint16_t>(b_[at_] | b_[at_ + 1] << 8);
    if (first == 0) {
      at_ += 2;
      return {};
    }
    if (first != 0xFFFF) return Text();
    at_ += 2;
    const uint16_t ordinal = U16();
    if (isClass) {
      static const char16_t* const kAtoms[] = {u"BUTTON", u"EDIT", u"STATIC", u"LISTBOX", u"SCROLLBAR", u"COMBOBOX"};
      // Class atoms index the table from 0x80: 0x81 gives index 1, "EDIT". An ordinal outside the
      // range falls through to the "#N" form, so 300 becomes "#300".
      if (ordinal >= 0x80 && ordinal <= 0x85) return kAtoms[ordinal - 0x80];
    }
    std::u16string s = u"#";
    for (char c : std::to_string(ordinal)) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  void Skip(size_t n) {
    if (at_ + n > b_.size()) {
      Fail();
      return;
    }
    at_ += n;
  }
  // Rounds up to a multiple of four counted from the start of the template: 18 becomes 20, and 20
  // stays 20. The clamp to the size means that missing padding after the last field is not an
  // error in itself.
  void Align4() { at_ = std::min(b_.size(), (at_ + 3) & ~size_t{3}); }

 private:
  uint16_t Fail() {
    ok_ = false;
    // Moving to the end makes the following reads fail too, even where a shorter read would still
    // have fitted.
    at_ = b_.size();
    return 0;
  }
  std::span<const uint8_t> b_;
  size_t at_ = 0;
  bool ok_ = true;
};

// An extended template opens with the words 1 and 0xFFFF, where a classic one has its style. Fewer
// than four bytes count as classic, and the reads in ParseTemplate then fail.
bool IsExtended(std::span<const uint8_t> b) {
  return b.size() >= 4 && b[0] == 1 && b[1] == 0 && b[2] == 0xFF && b[3] == 0xFF;
}

// ---- Dialog state ----------------------------------------------------------------------------------------

struct DialogState {
  // Tells EndDialog whether to wake a message loop or merely hide the window, and where to stop
  // climbing from a page to its holder.
  bool modal = false;
  // The modal loop tests this after each message. It can already be set before the loop starts,
  // when WM_INITDIALOG calls EndDialog.
  bool ended = false;
  intptr_t result = 0;
  gdi::HFONT font = nullptr;
  // Set only when MakeFont produced the font, so that WM_NCDESTROY does not delete the shared
  // stock font.
  bool ownsFont = false;
  HWND focus = nullptr;  // the control to give the focus back to
  // The button Enter presses when no push button has the focus; changed with DM_SETDEFID.
  int defId = IDOK;
};

// The fourth pointer-sized slot, just after DWL_USER: offset 24 with 8-byte pointers. The class
// reserves four such slots in cbWndExtra, so the two must change together.
constexpr int kStateSlot = 3 * static_cast<int>(sizeof(void*));

DialogState* StateOf(HWND dialog) {
  if (dialog == nullptr) return nullptr;
  char16_t name[16] = {};
  // The class is checked before the slot is read, since a window of another class need not have
  // extra bytes there. The result is also null while CreateWindowEx is still running and after
  // WM_NCDESTROY, so callers have to test it.
  if (ui::GetClassName(dialog, name, 16) == 0 || std::u16string_view(name) != kDialogClass) return nullptr;
  return reinterpret_cast<DialogState*>(ui::GetWindowLongPtr(dialog, kStateSlot));
}

uint32_t Style(HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE)); }
uint32_t ExStyle(HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_EXSTYLE)); }

// By the control's own style: a dialog's controls count before the dialog itself is shown.
bool Usable(HWND w) { return (Style(w) & (ui::WS_VISIBLE | ui::WS_DISABLED)) == ui::WS_VISIBLE; }

// Controls in tab order: children top of z-order first, going into control-parent children.
void CollectControls(HWND parent, std::vector<HWND>& out) {
  for (HWND c = ui::GetWindow(parent, ui::GW_CHILD); c != nullptr; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
    if (ExStyle(c) & ui::WS_EX_CONTROLPARENT) {
      // A control-parent container is never listed itself; its children take its place in the
      // order. A hidden or disabled container drops its whole subtree.
      if (Usable(c)) CollectControls(c, out);
    } else {
      // Leaf controls are added whatever their state, so that GetNextDlgTabItem can find its
      // starting point even if that control has just been disabled. Filtering happens there,
      // through IsTabStop.
      out.push_back(c);
    }
  }
}

// Labels never take the focus.
bool IsStatic(HWND w) {
  char16_t name[8] = {};
  ui::GetClassName(w, name, 8);
  return text::EqualsNoCase(std::u16string_view(name), u"STATIC");
}

bool IsTabStop(HWND w) { return (Style(w) & ui::WS_TABSTOP) && Usable(w); }

// Null when the focus is outside the dialog or on the dialog window itself. A control inside a
// child page counts as the outer dialog's too.
HWND FocusedControlOf(HWND dialog) {
  HWND focus = ui::GetFocus();
  return focus != nullptr && ui::IsChild(dialog, focus) ? focus : nullptr;
}

void FocusControl(HWND control) {
  if (control == nullptr) return;
  ui::SetFocus(control);
  // A text field that gets the focus by the keyboard is selected whole.
  if (ui::SendMessage(control, ui::WM_GETDLGCODE, 0, 0) & ui::DLGC_HASSETSEL)
    ui::SendMessage(control, 0x00B1 /* EM_SETSEL */, 0, -1);
}

// Gives the focus back to the remembered control if it is still inside the dialog and usable, else
// to the first tab stop. It calls SetFocus directly rather than FocusControl, so returning to a
// text field does not select its whole text.
void RestoreFocus(HWND dialog, DialogState* state) {
  HWND target =
      state && state->focus && ui::IsChild(dialog, state->focus) && Usable(state->focus) ? state->focus : nullptr;
  if (target == nullptr) target = GetNextDlgTabItem(dialog, nullptr, false);
  if (target != nullptr) ui::SetFocus(target);
}

int DefaultId(HWND dialog) {
  // Asked by message rather than read from the state, so a dialog procedure can supply its own
  // answer. The DC_HASDEFID mark in the high word separates a real id from a plain zero, which
  // gives IDOK.
  const LRESULT def = ui::SendMessage(dialog, DM_GETDEFID, 0, 0);
  return ui::HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? ui::LOWORD(static_cast<uintptr_t>(def)) : IDOK;
}

// WM_COMMAND (id, BN_CLICKED, the item) to the dialog, unless the item is there and disabled.
void SendButtonCommand(HWND dialog, int id) {
  // A missing item still sends the command, with a null lParam; that is how Escape reaches a
  // dialog without a cancel button.
  HWND item = GetDlgItem(dialog, id);
  if (item != nullptr && !ui::IsWindowEnabled(item)) return;
  ui::SendMessage(dialog, ui::WM_COMMAND, static_cast<WPARAM>(static_cast<uint16_t>(id)),
                  reinterpret_cast<LPARAM>(item));
}

// The messages whose result is the dialog procedure's answer itself rather than DWL_MSGRESULT.
bool AnswersDirectly(UINT message) {
  return message == ui::WM_INITDIALOG || message == ui::WM_CTLCOLORSTATIC || message == 0x0039 /* compare */ ||
         message == 0x002E /* VKEYTOITEM */ || message == 0x002F /* CHARTOITEM */ || message == 0x0037;
}

LRESULT DialogClassProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(ui::GetWindowLongPtr(dialog, DWL_DLGPROC));
  if (proc != nullptr) {
    // Cleared before each call so that a procedure which handles a message without setting a
    // result answers 0, not the value left by an earlier message.
    ui::SetWindowLongPtr(dialog, DWL_MSGRESULT, 0);
    const intptr_t handled = proc(dialog, message, wParam, lParam);
    if (handled != 0) {
      if (AnswersDirectly(message)) return handled;
      // The procedure may have destroyed the dialog while handling the message, and the slot can
      // be read only from a living window.
      return ui::IsWindow(dialog) ? ui::GetWindowLongPtr(dialog, DWL_MSGRESULT) : 0;
    }
  }
  return DefDlgProc(dialog, message, wParam, lParam);
}

bool RegisterDialogClass() {
  // The static initialiser registers the class once, on first use. A class that already exists
  // under this name also counts as success.
  static const bool ok = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = DialogClassProc;
    wc.cbWndExtra = 4 * static_cast<int>(sizeof(void*));
    wc.lpszClassName = kDialogClass;
    return ui::RegisterClass(&wc) != 0 || ui::GetClassInfo(nullptr, kDialogClass, &wc);
  }();
  return ok;
}

// Dialog units to pixels, with half a divisor added to round: 50 units at a base width of 7 give
// (350 + 2) / 4 = 88.
int Scale(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

gdi::HFONT MakeFont(const Template& t) {
  gdi::LOGFONT lf;
  const int points = t.pointSize != 0 ? t.pointSize : 8;
  // A negative height asks GDI for a character height without internal leading. Adding 36 rounds
  // the division by 72: 8 points at 96 dpi give (768 + 36) / 72 = 11, so -11.
  lf.lfHeight = -((points * device::Dpi() + 36) / 72);
  lf.lfWeight = t.weight != 0 ? t.weight : 400;
  const std::u16string face = t.face.empty() ? u"System" : t.face;
  // Copies at most one character less than the array holds, leaving the last element for the
  // terminator.
  const size_t n = std::min(face.size(), std::size(lf.lfFaceName) - 1);
  std::copy_n(face.begin(), n, lf.lfFaceName);
  return gdi::CreateFontIndirect(&lf);
}

// Shared by the modal and modeless entry points. The order matters: window, state and procedure
// slots, font, controls, WM_INITDIALOG, initial focus, and showing last. Null means a bad
// template, a failed window, or a dialog destroyed during WM_INITDIALOG.
HWND CreateFromTemplate(std::string_view module, std::span<const uint8_t> bytes, HWND parent, DLGPROC proc,
                        LPARAM param, bool modal) {
  if (!RegisterDialogClass()) return nullptr;
  std::optional<Template> parsed = ParseTemplate(bytes);
  if (!parsed) {
    debug::DebugPrintf("dialogs: the template cannot be read\n");
    return nullptr;
  }
  Template& t = *parsed;
  // WS_VISIBLE is held back so that the window does not appear before its controls exist. The
  // original bit in t.style decides at the end whether a modeless dialog is shown.
  uint32_t style = t.style & ~ui::WS_VISIBLE;
  uint32_t exStyle = t.exStyle;
  // A modal dialog has to be a top-level window, since its owner gets disabled and a child would
  // be disabled with it.
  if (modal) style = (style & ~ui::WS_CHILD) | ui::WS_POPUP;
  const bool child = (style & ui::WS_CHILD) != 0;
  if (t.style & DS_CONTROL) exStyle |= ui::WS_EX_CONTROLPARENT;

  const uint32_t base = GetDialogBaseUnits();
  const int bx = ui::LOWORD(base), by = ui::HIWORD(base);
  int width = Scale(t.cx, bx, 4), height = Scale(t.cy, by, 8);
  int x = Scale(t.x, bx, 4), y = Scale(t.y, by, 8);
  // The template's size describes the client area, so the frame and the caption are added to get
  // the window's size.
  if (style & ui::WS_BORDER) {
    width += 2 * ui::GetSystemMetrics(ui::SM_CXBORDER);
    height += 2 * ui::GetSystemMetrics(ui::SM_CYBORDER);
  }
  // WS_CAPTION consists of more than one bit and includes WS_BORDER, so all of its bits are
  // compared; a mere border must not add a caption's height.
  if ((style & ui::WS_CAPTION) == ui::WS_CAPTION) height += ui::GetSystemMetrics(ui::SM_CYCAPTION);
  if (!child) {
    if (t.style & DS_CENTER) {
      ui::RECT work;
      ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0);
      x = work.left + (work.right - work.left - width) / 2;
      y = work.top + (work.bottom - work.top - height) / 2;
    } else if (parent != nullptr) {
      // Template positions are relative to the parent's client area, but a top-level window is
      // placed in screen coordinates. A child dialog skips this because its position already is
      // relative to its parent.
      ui::POINT origin;
      ui::ClientToScreen(parent, &origin);
      x += origin.x;
      y += origin.y;
    }
  }

  HWND dialog = ui::CreateWindowEx(exStyle, kDialogClass, t.title.c_str(), style, x, y, width, height, parent, nullptr,
                                   nullptr, nullptr);
  if (dialog == nullptr) return nullptr;
  // A child dialog comes after the controls already there in its parent's tab order.
  if (child)
    ui::SetWindowPos(dialog, ui::HWND_BOTTOM, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
  // The slots are filled only after CreateWindowEx returns, so messages sent during creation find
  // neither state nor procedure and get the default handling. From here on the window owns the
  // state, and WM_NCDESTROY deletes it.
  auto* state = new DialogState;
  state->modal = modal;
  ui::SetWindowLongPtr(dialog, kStateSlot, reinterpret_cast<ui::LONG_PTR>(state));
  ui::SetWindowLongPtr(dialog, DWL_DLGPROC, reinterpret_cast<ui::LONG_PTR>(proc));

  gdi::HFONT font = nullptr;
  if (t.style & DS_SETFONT) {
    font = MakeFont(t);
    state->ownsFont = font != nullptr;
  }
  // Covers both a template without DS_SETFONT and a font that could not be created.
  if (font == nullptr) font = static_cast<gdi::HFONT>(gdi::GetStockObject(gdi::DEFAULT_GUI_FONT));
  state->font = font;
  ui::SendMessage(dialog, ui::WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);

  for (const TemplateItem& item : t.items) {
    HWND control =
        ui::CreateWindowEx(item.exStyle, item.className.c_str(), item.text.c_str(), item.style, Scale(item.x, bx, 4),
                           Scale(item.y, by, 8), Scale(item.cx, bx, 4), Scale(item.cy, by, 8), dialog,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(item.id)), nullptr, nullptr);
    if (control == nullptr) {
      debug::DebugPrintf("dialogs: control %u of class %s cannot be made\n", item.id,
                         std::string(item.className.begin(), item.className.end()).c_str());
      // A control that cannot be made is left out and the rest of the dialog is still built, so
      // code using GetDlgItem may get null for an id the template contains.
      continue;
    }
    // The template's order is the tab order: each control goes below the ones made before it.
    ui::SetWindowPos(control, ui::HWND_BOTTOM, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    ui::SendMessage(control, ui::WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  (void)module;

  // Looked up after all controls exist, because the procedure receives it in wParam of
  // WM_INITDIALOG.
  HWND first = GetNextDlgTabItem(dialog, nullptr, false);
  const LRESULT setFocus = ui::SendMessage(dialog, ui::WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may destroy the dialog during WM_INITDIALOG, which frees the state as well;
  // nothing may touch `state` before this check.
  if (!ui::IsWindow(dialog)) return nullptr;
  // A zero answer means the procedure has placed the focus itself, and its choice is kept.
  if (setFocus != 0 && first != nullptr) FocusControl(first);
  state->focus = FocusedControlOf(dialog);
  // A modal dialog is shown by DialogBoxIndirectParam instead, which first checks whether it has
  // already ended.
  if ((t.style & ui::WS_VISIBLE) && !modal) ui::ShowWindow(dialog, ui::SW_SHOW);
  return dialog;
}

bool SameThread(HWND window) {
  return window != nullptr && ui::GetWindowThreadProcessId(window, nullptr) == sync::GetCurrentThreadId();
}

}  // namespace

// ---- Templates -----------------------------------------------------------------------------------------

std::optional<Template> ParseTemplate(std::span<const uint8_t> bytes) {
  TemplateReader r(bytes);
  Template t;
  t.extended = IsExtended(bytes);
  uint16_t count = 0;
  if (t.extended) {
    r.Skip(4 + 4);  // version, signature, help id
    // The two formats store the style words in opposite order: extended style first here, plain
    // style first in a classic template. The items below differ in the same way.
    t.exStyle = r.U32();
    t.style = r.U32();
  } else {
    t.style = r.U32();
    t.exStyle = r.U32();
  }
  count = r.U16();
  t.x = static_cast<int16_t>(r.U16());
  t.y = static_cast<int16_t>(r.U16());
  t.cx = static_cast<int16_t>(r.U16());
  t.cy = static_cast<int16_t>(r.U16());
  t.menu = r.NameOrOrdinal(false);
  t.className = r.NameOrOrdinal(false);
  t.title = r.Text();
  if (t.style & DS_SETFONT) {
    t.pointSize = r.U16();
    if (t.extended) {
      t.weight = r.U16();
      r.U8();
      r.U8();
    }
    t.face = r.Text();
  }
  // The count comes from the data, so the loop also stops at the first failed read instead of
  // adding up to 65535 empty items.
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    // Each item begins on a four-byte boundary, while the strings and creation data before it can
    // end on any even or odd offset.
    r.Align4();
    TemplateItem item;
    if (t.extended) {
      r.U32();  // help id
      item.exStyle = r.U32();
      item.style = r.U32();
    } else {
      item.style = r.U32();
      item.exStyle = r.U32();
    }
    item.x = static_cast<int16_t>(r.U16());
    item.y = static_cast<int16_t>(r.U16());
    item.cx = static_cast<int16_t>(r.U16());
    item.cy = static_cast<int16_t>(r.U16());
    // The id takes four bytes in an extended item but two in a classic one; reading the wrong
    // width would shift everything after it.
    item.id = t.extended ? r.U32() : r.U16();
    item.className = r.NameOrOrdinal(true);
    item.text = r.NameOrOrdinal(false);
    r.Skip(r.U16());  // creation data
    // An item without a class cannot become a window, so it rejects the whole template. A read
    // failing inside the item ends up here too, as the class name is then usually empty.
    if (item.className.empty()) return std::nullopt;
    t.items.push_back(std::move(item));
  }
  if (!r.ok()) return std::nullopt;
  return t;
}

// In an extended template the style follows the version and signature (4 bytes), the help id (4)
// and the extended style (4), hence 12.
size_t TemplateStyleOffset(std::span<const uint8_t> bytes) { return IsExtended(bytes) ? 12 : 0; }

std::optional<std::span<const uint8_t>> FindTemplate(std::string_view module, resources::ResName id) {
  return resources::FindResource(module, resources::kTypeDialog, id);
}

// ---- Dialog units --------------------------------------------------------------------------------------

uint32_t GetDialogBaseUnits() {
  static std::mutex mutex;
  static int cachedDpi = 0;
  static uint32_t cached = 0;
  // Held for the whole measurement, so that threads share one cached value and never see a new dpi
  // paired with old units.
  std::lock_guard lock(mutex);
  const int dpi = device::Dpi();
  // The cache holds one dpi at a time; a change of dpi measures the font again.
  if (dpi == cachedDpi) return cached;
  gdi::LOGFONT lf;
  lf.lfHeight = -((8 * dpi + 36) / 72);
  lf.lfWeight = 400;
  std::copy_n(u"System", 6, lf.lfFaceName);
  gdi::HFONT font = gdi::CreateFontIndirect(&lf);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
  gdi::TEXTMETRIC tm;
  gdi::GetTextMetrics(dc, &tm);
  gdi::SIZE size;
  const char16_t letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  gdi::GetTextExtentPoint32(dc, letters, 52, &size);
  // The previous font goes back into the DC first, because a GDI object must not be deleted while
  // it is selected.
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(font);
  // Rounded average over 52 letters: an extent of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
  // The lower limit of 1 keeps dialogs from collapsing to zero size if measuring yields nothing.
  const int width = std::max(1, (size.cx / 26 + 1) / 2);
  const int height = std::max(1, static_cast<int>(tm.tmHeight));
  cachedDpi = dpi;
  // Width in the low word and height in the high word: 7 by 16 is 0x00100007.
  cached = static_cast<uint32_t>(width) | static_cast<uint32_t>(height) << 16;
  return cached;
}

bool MapDialogRect(HWND dialog, ui::RECT* rect) {
  // Windows that are not dialogs of this class are refused, and the rectangle stays as it was.
  if (rect == nullptr || StateOf(dialog) == nullptr) return false;
  const uint32_t base = GetDialogBaseUnits();
  const int bx = ui::LOWORD(base), by = ui::HIWORD(base);
  *rect = {Scale(rect->left, bx, 4), Scale(rect->top, by, 8), Scale(rect->right, bx, 4), Scale(rect->bottom, by, 8)};
  return true;
}

// ---- Running -------------------------------------------------------------------------------------------

intptr_t DialogBoxIndirectParam(std::string_view module, std::span<const uint8_t> dialogTemplate, HWND owner,
                                DLGPROC proc, LPARAM param) {
  // A dialog is owned by a top-level window, also when a control asks for it.
  while (owner != nullptr && (Style(owner) & ui::WS_CHILD) && ui::GetParent(owner) != nullptr)
    owner = ui::GetParent(owner);
  // An owner of another thread is left alone: that thread may be waiting for this one.
  const bool ownerHere = SameThread(owner);
  HWND dialog = CreateFromTemplate(module, dialogTemplate, ownerHere ? owner : nullptr, proc, param, true);
  if (dialog == nullptr) return -1;
  DialogState* state = StateOf(dialog);
  // Remembers whether the owner was enabled, so that a dialog over an already disabled owner does
  // not enable it on closing.
  const bool disableOwner = ownerHere && ui::IsWindowEnabled(owner);
  if (disableOwner) ui::EnableWindow(owner, false);
  // WM_INITDIALOG may already have called EndDialog; the dialog is then never shown and the loop
  // is skipped.
  if (!state->ended) {
    ui::ShowWindow(dialog, ui::SW_SHOW);
    ui::SetActiveWindow(dialog);
    RestoreFocus(dialog, state);
    ui::UpdateWindow(dialog);
  }
  ui::ModalLoop loop;
  while (!state->ended) {
    if (loop.Ending()) {
      state->ended = true;
      state->result = IDCANCEL;
      break;
    }
    ui::MSG msg;
    // GetMessage answers false for WM_QUIT. Posting it again with the same exit code lets the
    // outer message loop see it once this one has returned.
    if (!ui::GetMessage(&msg, nullptr, 0, 0)) {
      ui::PostQuitMessage(static_cast<int>(msg.wParam));
      state->ended = true;
      state->result = IDCANCEL;
      break;
    }
    // The loop fetches messages for the whole thread; those that are not for this dialog are
    // dispatched normally, which keeps the other windows alive.
    if (!IsDialogMessage(dialog, &msg)) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
    if (!ui::IsWindow(dialog)) return IDCANCEL;  // destroyed under the loop; its state went with it
  }
  // Copied out first, because DestroyWindow deletes the state.
  const intptr_t result = state->result;
  // The owner is enabled before the dialog is destroyed; otherwise the system could not activate
  // it and might pick another window.
  if (disableOwner) ui::EnableWindow(owner, true);
  // Read before destruction, after which the dialog can no longer be the active window. An owner
  // is activated only if the dialog was active, so focus is not taken from elsewhere.
  const bool wasActive = ui::GetActiveWindow() == dialog;
  ui::DestroyWindow(dialog);
  if (wasActive && ownerHere) ui::SetActiveWindow(owner);
  return result;
}

intptr_t DialogBoxParam(std::string_view module, resources::ResName id, HWND owner, DLGPROC proc, LPARAM param) {
  const auto bytes = FindTemplate(module, id);
  if (!bytes) return -1;
  return DialogBoxIndirectParam(module, *bytes, owner, proc, param);
}

HWND CreateDialogIndirectParam(std::string_view module, std::span<const uint8_t> dialogTemplate, HWND parent,
                               DLGPROC proc, LPARAM param) {
  return CreateFromTemplate(module, dialogTemplate, parent, proc, param, false);
}

HWND CreateDialogParam(std::string_view module, resources::ResName id, HWND parent, DLGPROC proc, LPARAM param) {
  const auto bytes = FindTemplate(module, id);
  return bytes ? CreateDialogIndirectParam(module, *bytes, parent, proc, param) : nullptr;
}

bool EndDialog(HWND dialog, intptr_t result) {
  DialogState* state = StateOf(dialog);
  if (state == nullptr) return false;
  // A child dialog (a page) ends the modal dialog that holds it.
  HWND target = dialog;
  // Climbs from page to holder until it meets a modal dialog, a non-child window or a parent that
  // is not a dialog. For a page inside a modal dialog, the flag and result thus land in the state
  // the loop is watching.
  while (!state->modal && (Style(target) & ui::WS_CHILD)) {
    HWND parent = ui::GetParent(target);
    DialogState* parentState = StateOf(parent);
    if (parentState == nullptr) break;
    target = parent;
    state = parentState;
  }
  // Nothing is destroyed here: the window and its controls remain valid until the modal loop
  // notices the flag, so a procedure may still read them after this call. A second call before
  // that replaces the result.
  state->ended = true;
  state->result = result;
  if (!state->modal) {
    ui::ShowWindow(target, ui::SW_HIDE);
  } else {
    ui::PostMessage(target, ui::WM_NULL, 0, 0);  // the loop may be waiting in GetMessage
  }
  return true;
}

// True means the message has been fully dealt with, including dispatch, so the caller must not
// dispatch it again.
bool IsDialogMessage(HWND dialog, ui::MSG* msg) {
  if (msg == nullptr || dialog == nullptr) return false;
  if (msg->hwnd != dialog && !ui::IsChild(dialog, msg->hwnd)) return false;
  const bool key = msg->message == ui::WM_KEYDOWN || msg->message == ui::WM_CHAR;
  if (key) {
    const auto vk = static_cast<UINT>(msg->wParam);
    const bool navigation = msg->message == ui::WM_KEYDOWN
                                ? (vk == ui::VK_TAB || vk == ui::VK_RETURN || vk == ui::VK_ESCAPE ||
                                   vk == ui::VK_LEFT || vk == ui::VK_RIGHT || vk == ui::VK_UP || vk == ui::VK_DOWN)
                                : (vk == u'\t' || vk == u'\r' || vk == 0x1B);
    // The control gets the message itself in lParam and can decide for this particular key.
    // DLGC_WANTMESSAGE then sends it down to the normal dispatch below.
    const LRESULT code = navigation && msg->hwnd != nullptr
                             ? ui::SendMessage(msg->hwnd, ui::WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg))
                             : 0;
    if (navigation && !(code & ui::DLGC_WANTMESSAGE)) {
      if (msg->message == ui::WM_CHAR) {
        if (!(vk == u'\t' && (code & ui::DLGC_WANTTAB))) return true;  // the key was already acted on
      } else if (vk == ui::VK_TAB) {
        if (!(code & ui::DLGC_WANTTAB)) {
          HWND next = GetNextDlgTabItem(dialog, FocusedControlOf(dialog), ui::GetKeyState(ui::VK_SHIFT) < 0);
          // Goes through WM_NEXTDLGCTL so that the dialog procedure sees the move and DefDlgProc
          // records the new focus in the state.
          if (next != nullptr) ui::SendMessage(dialog, ui::WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), 1);
          return true;
        }
      } else if (vk == ui::VK_RETURN) {
        HWND focus = FocusedControlOf(dialog);
        // A focused push button wins over the default id, so Enter presses the button the user is
        // on.
        const bool button = focus != nullptr && (code & (ui::DLGC_DEFPUSHBUTTON | ui::DLGC_UNDEFPUSHBUTTON));
        SendButtonCommand(dialog, button ? GetDlgCtrlID(focus) : DefaultId(dialog));
        return true;
      } else if (vk == ui::VK_ESCAPE) {
        SendButtonCommand(dialog, IDCANCEL);
        return true;
      } else if (!(code & ui::DLGC_WANTARROWS)) {
        HWND focus = FocusedControlOf(dialog);
        if (focus != nullptr) {
          HWND next = GetNextDlgGroupItem(dialog, focus, vk == ui::VK_LEFT || vk == ui::VK_UP);
          // GetNextDlgGroupItem returns the control itself when the group has no other usable
          // member; the focus then stays put, but the arrow key is still consumed.
          if (next != nullptr && next != focus) FocusControl(next);
        }
        return true;
      }
    }
  }
  ui::TranslateMessage(msg);
  ui::DispatchMessage(msg);
  return true;
}

// Rebuilds the list on every call, so controls that were added, hidden or reordered since are
// taken into account.
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> all;
  CollectControls(dialog, all);
  const auto n = static_cast<long>(all.size());
  if (n == 0) return nullptr;
  long at = -1;
  for (long i = 0; i < n; ++i)
    if (all[static_cast<size_t>(i)] == control) at = i;
  // With no known starting control, the search begins just outside the list: forward from n - 1
  // makes index 0 the first tried, and backward from 0 makes it n - 1.
  if (at < 0) at = previous ? 0 : n - 1;
  for (long step = 1; step <= n; ++step) {
    // Adding n after the first remainder keeps the index positive when stepping back: n = 3, at =
    // 0, step 1 gives ((-1 % 3) + 3) % 3 = 2. The loop runs through step n, so a sole tab stop
    // finds itself.
    const long i = ((at + (previous ? -step : step)) % n + n) % n;
    if (IsTabStop(all[static_cast<size_t>(i)])) return all[static_cast<size_t>(i)];
  }
  return nullptr;
}

HWND GetNextDlgGroupItem(HWND, HWND control, bool previous) {
  // Groups are formed among direct siblings, so the control's own parent is used rather than the
  // dialog; inside a child page the arrows stay in that page.
  HWND parent = control != nullptr ? ui::GetParent(control) : nullptr;
  if (parent == nullptr) return nullptr;
  std::vector<HWND> siblings;
  for (HWND c = ui::GetWindow(parent, ui::GW_CHILD); c != nullptr; c = ui::GetWindow(c, ui::GW_HWNDNEXT))
    siblings.push_back(c);
  const auto it = std::find(siblings.begin(), siblings.end(), control);
  if (it == siblings.end()) return nullptr;
  // The group: back to the control with WS_GROUP (or the first), on to before the next one.
  size_t first = static_cast<size_t>(it - siblings.begin());
  while (first > 0 && !(Style(siblings[first]) & ui::WS_GROUP)) --first;
  size_t last = static_cast<size_t>(it - siblings.begin());
  while (last + 1 < siblings.size() && !(Style(siblings[last + 1]) & ui::WS_GROUP)) ++last;
  const size_t count = last - first + 1;
  const size_t at = static_cast<size_t>(it - siblings.begin()) - first;
  for (size_t step = 1; step < count; ++step) {
    // Wraps within the group: with first = 2, count = 3 and at = 0, going back one step gives 2 +
    // (0 + 3 - 1) % 3 = 4, the group's last control.
    const size_t i = first + (previous ? (at + count - step) % count : (at + step) % count);
    if (Usable(siblings[i]) && !IsStatic(siblings[i])) return siblings[i];
  }
  return control;
}

// ---- Items ---------------------------------------------------------------------------------------------

HWND GetDlgItem(HWND dialog, int id) {
  if (dialog == nullptr) return nullptr;
  // Searches direct children only, so a control on a child page must be looked up through the
  // page. With duplicate ids the topmost in z-order wins.
  for (HWND c = ui::GetWindow(dialog, ui::GW_CHILD); c != nullptr; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
    if (static_cast<int>(ui::GetWindowLong(c, ui::GWL_ID)) == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(ui::GetWindowLong(control, ui::GWL_ID)); }

int SetDlgCtrlID(HWND control, int id) { return static_cast<int>(ui::SetWindowLong(control, ui::GWL_ID, id)); }

bool SetDlgItemText(HWND dialog, int id, const char16_t* text) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr && ui::SendMessage(item, ui::WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

UINT GetDlgItemText(HWND dialog, int id, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // Cleared before the lookup so that a missing item leaves a valid empty string.
  buffer[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return 0;
  return static_cast<UINT>(
      ui::SendMessage(item, ui::WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer)));
}

bool CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return false;
  ui::SendMessage(item, 0x00F1 /* BM_SETCHECK */, check, 0);
  // True reports only that the item exists, not that the control accepted the check state.
  return true;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  // A missing item gives the same answer as an unchecked button.
  return item != nullptr ? static_cast<UINT>(ui::SendMessage(item, 0x00F0 /* BM_GETCHECK */, 0, 0)) : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? ui::SendMessage(item, message, wParam, lParam) : 0;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* state = StateOf(dialog);
  switch (message) {
    case ui::WM_ERASEBKGND: {
      ui::RECT r;
      ui::GetClientRect(dialog, &r);
      gdi::FillRect(reinterpret_cast<gdi::HDC>(wParam), &r, gdi::GetSysColorBrush(gdi::COLOR_STATIC));
      return 1;
    }
    case ui::WM_SETFONT:
      if (state) state->font = reinterpret_cast<gdi::HFONT>(wParam);
      return 0;
    case ui::WM_GETFONT: return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case ui::WM_CLOSE:
      // Closing is only a request: the command is posted, and the dialog procedure decides whether
      // to call EndDialog.
      ui::PostMessage(dialog, ui::WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case ui::WM_NEXTDLGCTL: {
      // With a non-zero lParam, wParam is the window to focus; otherwise wParam is a direction,
      // non-zero meaning backwards.
      HWND target = lParam != 0 ? reinterpret_cast<HWND>(wParam)
                                : GetNextDlgTabItem(dialog, FocusedControlOf(dialog), wParam != 0);
      if (target != nullptr && (target == dialog || ui::IsChild(dialog, target))) {
        FocusControl(target);
        if (state) state->focus = target;
      }
      return 0;
    }
    case ui::WM_ACTIVATE:
      if (ui::LOWORD(wParam) == ui::WA_INACTIVE) {
        // The focus is noted on deactivation, because by the time the dialog is activated again it
        // has been elsewhere.
        if (state) state->focus = FocusedControlOf(dialog);
      } else {
        RestoreFocus(dialog, state);
      }
      return 0;
    // The dialog window passes the focus on to a control, so that keys are not left on the frame
    // when a usable one exists.
    case ui::WM_SETFOCUS: RestoreFocus(dialog, state); return 0;
    case DM_GETDEFID: return state ? ui::MAKELPARAM(static_cast<uint16_t>(state->defId), DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (state) state->defId = static_cast<int>(wParam);
      return 1;
    case ui::WM_NCDESTROY:
      if (state) {
        // The slot is cleared before the state is deleted, so a later StateOf finds null instead
        // of a dangling pointer. This runs only if the dialog procedure leaves WM_NCDESTROY
        // unhandled.
        ui::SetWindowLongPtr(dialog, kStateSlot, 0);
        if (state->ownsFont) gdi::DeleteObject(state->font);
        delete state;
      }
      return ui::DefWindowProc(dialog, message, wParam, lParam);
    default: return ui::DefWindowProc(dialog, message, wParam, lParam);
  }
}

}  // namespace plat::dialogs

namespace plat::dialogs {

LRESULT SendPageNotify(HWND page, UINT code, LPARAM extra) {
  if (!ui::IsWindow(page)) return 0;
  PSHNOTIFY notify;
  notify.hdr.hwndFrom = ui::GetParent(page);
  notify.hdr.idFrom = 0;
  notify.hdr.code = code;
  notify.lParam = extra;
  // The structure lives on this stack frame, which works because SendMessage returns only after
  // the page has answered; a page must not keep the pointer.
  return ui::SendMessage(page, ui::WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

}  // namespace plat::dialogs
