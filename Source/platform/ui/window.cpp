/*
 * Keeps the windows and classes of this process in one table behind a single mutex and drives them
 * by messages. A call that changes a window edits the table under the lock, collects the queues to
 * wake and the data to send, and unlocks before waking or sending, because a procedure may call
 * back in here and the mutex is not recursive. Changes add to invalid regions; BeginPaint turns a
 * region into a clipped device context and clears it. A window belongs to the thread that created
 * it. Handles of other processes go to the ipc calls in the functions that support them.
 */
#include "platform/ui/window.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/base/errors.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ipc/window_link.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"

namespace plat::ui {
namespace detail {

namespace {

// Shared by the class list and by each window of the class. `windows` counts the live ones and
// blocks UnregisterClass while above zero; `extra` holds the class bytes, common to all of them.
struct WindowClass {
  std::u16string name;
  WNDCLASS info;
  int windows = 0;
  std::vector<uint8_t> extra;
};

// Painting and hit testing follow `visible`, not WS_VISIBLE. ShowWindow and SetWindowPos change
// both together, whereas writing GWL_STYLE changes the bits alone.
struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  std::u16string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  // Set only for WS_CHILD windows; other windows use `owner` instead. SiblingsLocked picks its
  // list by this field.
  HWND parent = nullptr;
  HWND owner = nullptr;
  RECT rect;  // screen coordinates
  // Starts as the class's procedure; setting GWL_WNDPROC replaces it for this window only.
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  std::vector<uint8_t> extra;
  std::vector<HWND> children;  // top of the z-order first
  sync::ThreadId thread = 0;
  // Shared, so that a queue picked up under the lock is still alive when it is woken after
  // unlocking.
  std::shared_ptr<ThreadQueue> queue;
  bool visible = false;
  bool enabled = true;
  // Set once and never cleared. It keeps the window out of searches, painting and hit tests and
  // makes a nested DestroyWindow return at once.
  bool destroying = false;
  gdi::HRGN invalid = nullptr;  // window coordinates; null = nothing to paint
  gdi::HRGN shape = nullptr;    // SetWindowRgn, window coordinates; null = the whole rectangle
  bool erase = false;
  // While false, invalidations are dropped, not saved up: switching it on again does not by itself
  // cause a repaint.
  bool redraw = true;  // WM_SETREDRAW
  std::vector<std::pair<std::u16string, void*>> props;
};

// One lock for the whole table. Procedures are never called under it.
std::mutex tableMutex;

// `topLevel` and each window's `children` hold handles, not pointers, so an entry is looked up in
// `windows` before use.
struct Table {
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::vector<HWND> topLevel;  // top of the z-order first
  uint32_t serial = 0;
  HWND foreground = nullptr;
  uint16_t nextAtom = 0xC000;
};

Table& T() {
  // Outlives every thread's queue and the window link, whatever the order of static destruction.
  static Table* table = new Table;
  return *table;
}

// The pointer is good only while tableMutex is held. A miss sets no error, unlike FindOrFail.
Window* FindLocked(HWND handle) {
  if (handle == nullptr) return nullptr;
  auto it = T().windows.find(reinterpret_cast<uintptr_t>(handle));
  return it == T().windows.end() ? nullptr : it->second.get();
}

Window* FindOrFail(HWND handle) {
  Window* w = FindLocked(handle);
  if (w == nullptr) plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::shared_ptr<WindowClass> FindClassLocked(const std::u16string& name) {
  for (auto& c : T().classes) {
    if (EqualsNoCase(c->name, name)) return c;
  }
  return nullptr;
}

// Falls back to the top-level list when the parent is no longer in the table. The reference points
// into the table, so it must not be kept past the lock.
std::vector<HWND>& SiblingsLocked(Window& w) {
  if (w.parent != nullptr) {
    if (Window* p = FindLocked(w.parent)) return p->children;
  }
  return T().topLevel;
}

void UnlinkLocked(Window& w) {
  auto& siblings = SiblingsLocked(w);
  std::erase(siblings, w.handle);
}

// Unlinks first, because finding the sibling list needs the record's parent, and erases the record
// last. Children are not touched: DestroyWindow removes them one by one before their parent.
void RemoveLocked(HWND handle) {
  Window* w = FindLocked(handle);
  if (w == nullptr) return;
  UnlinkLocked(*w);
  if (w->cls) --w->cls->windows;
  if (w->invalid != nullptr) gdi::DeleteObject(w->invalid);
  if (w->shape != nullptr) gdi::DeleteObject(w->shape);
  if (T().foreground == handle) T().foreground = nullptr;
  T().windows.erase(reinterpret_cast<uintptr_t>(handle));
}

// The process id fills the high half and the serial the low: pid 0x1234 and serial 8 give
// 0x0000123400000008. When the 32-bit serial wraps, zero and values still in use are skipped.
HWND NewHandleLocked() {
  const uintptr_t pid = CurrentProcessId();
  for (;;) {
    T().serial += 4;  // bit 0 stays free for callers' flags
    if (T().serial == 0) continue;
    const uintptr_t value = (pid << 32) | T().serial;
    if (!T().windows.contains(value)) return reinterpret_cast<HWND>(value);
  }
}

// Adds each parent before its children. DestroyWindow relies on that order forwards for WM_DESTROY
// and backwards for WM_NCDESTROY.
void CollectDescendantsLocked(const Window& w, std::vector<HWND>& out) {
  for (HWND child : w.children) {
    out.push_back(child);
    if (Window* c = FindLocked(child)) CollectDescendantsLocked(*c, out);
  }
}

// ---- Geometry and invalidation (all under tableMutex) ----------------------------------------------------

using Queues = std::vector<std::shared_ptr<ThreadQueue>>;

// The client area, screen coordinates: the window less its border (WS_BORDER) and its caption (the whole
// of WS_CAPTION).
RECT ClientRectLocked(const Window& w) {
  // With a border of 1 and a caption of 20, a captioned window at {10, 10, 110, 90} has the client
  // area {11, 31, 109, 89}. WS_CAPTION includes the border bit, so both are taken off the top.
  RECT r = w.rect;
  if (w.style & WS_BORDER) {
    const int bx = device::GetSystemMetrics(device::SM_CXBORDER), by = device::GetSystemMetrics(device::SM_CYBORDER);
    r = {r.left + bx, r.top + by, r.right - bx, r.bottom - by};
  }
  if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += device::GetSystemMetrics(device::SM_CYCAPTION);
  if (w.style & WS_VSCROLL) r.right -= device::GetSystemMetrics(device::SM_CXVSCROLL);
  if (w.style & WS_HSCROLL) r.bottom -= device::GetSystemMetrics(device::SM_CYHSCROLL);
  // A window smaller than its frame gets an empty client area, not one with its edges reversed.
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

// The strip of the window's own bar (0 horizontal, 1 vertical) in client coordinates, if it has one.
std::optional<RECT> ScrollBarRectLocked(const Window& w, int bar) {
  // The bar lies just outside the client area: with a client 90 wide and a bar of 10 it spans x 90
  // to 100. The minimum keeps it inside the window when the window is too narrow for it.
  const RECT c = ClientRectLocked(w);
  const int width = c.right - c.left, height = c.bottom - c.top;
  if (bar == 1 && (w.style & WS_VSCROLL)) {
    return RECT{width, 0, std::min(width + device::GetSystemMetrics(device::SM_CXVSCROLL), w.rect.right - c.left),
                height};
  }
  if (bar == 0 && (w.style & WS_HSCROLL)) {
    return RECT{0, height, width,
                std::min(height + device::GetSystemMetrics(device::SM_CYHSCROLL), w.rect.bottom - c.top)};
  }
  return std::nullopt;
}

// A reference into shared state: use it only under tableMutex. ScrollBarHooksNow copies the hooks
// for use outside the lock.
ScrollBarHooks& BarHooksLocked() {
  static ScrollBarHooks hooks;
  return hooks;
}

// The caption's OK button: a square of caption height, twice as wide, at the caption's right end.
RECT CaptionOkRectLocked(const Window& w) {
  // With a caption of 20 and a client corner at right 109, top 31, the button is {69, 11, 109, 31}
  // on the screen.
  const RECT client = ClientRectLocked(w);
  const int height = device::GetSystemMetrics(device::SM_CYCAPTION);
  return {client.right - 2 * height, client.top - height, client.right, client.top};
}

// Where a child's position counts from: its parent's client origin (the screen for a top-level window).
POINT ChildOriginLocked(const Window& w) {
  if (w.style & WS_CHILD) {
    if (const Window* p = FindLocked(w.parent)) {
      const RECT c = ClientRectLocked(*p);
      return {c.left, c.top};
    }
  }
  return {0, 0};
}

// Visible itself and through every ancestor, and not on its way out.
bool ShownLocked(const Window* w) {
  // The walk ends at the first window without WS_CHILD; owners play no part. A null window, or a
  // child whose parent is gone, passes the test, so callers check the window itself first.
  for (; w != nullptr; w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr) {
    if (!w->visible || w->destroying) return false;
  }
  return true;
}

gdi::HRGN RectRegion(const RECT& r) { return gdi::CreateRectRgn(r.left, r.top, r.right, r.bottom); }

// Applies a rectangle to `region` in place; the temporary region is freed here and `region` stays
// with the caller.
void CombineRect(gdi::HRGN region, const RECT& r, int mode) {
  gdi::HRGN other = RectRegion(r);
  gdi::CombineRgn(region, region, other, mode);
  gdi::DeleteObject(other);
}

// The part of the screen the window covers: its rectangle, cut to its window region. The caller deletes it.
gdi::HRGN ShapeLocked(const Window& w) {
  gdi::HRGN region = RectRegion(w.rect);
  if (w.shape != nullptr) {
    gdi::HRGN shape = gdi::CreateRectRgn(0, 0, 0, 0);
    // Works on a copy because w.shape must stay in window coordinates.
    gdi::CombineRgn(shape, w.shape, nullptr, gdi::RGN_COPY);
    gdi::OffsetRgn(shape, w.rect.left, w.rect.top);
    gdi::CombineRgn(region, region, shape, gdi::RGN_AND);
    gdi::DeleteObject(shape);
  }
  return region;
}

void CutShape(gdi::HRGN region, const Window& w) {
  gdi::HRGN shape = ShapeLocked(w);
  gdi::CombineRgn(region, region, shape, gdi::RGN_DIFF);
  gdi::DeleteObject(shape);
}

// Screen coordinates; an empty region for a window that is not shown. The caller deletes it.
gdi::HRGN VisibleRegionLocked(const Window& w) {
  gdi::HRGN region = ShapeLocked(w);
  if (!ShownLocked(&w)) {
    // A region minus itself is empty. A real region is still returned, so callers can delete the
    // result in either case.
    gdi::CombineRgn(region, region, region, gdi::RGN_DIFF);
    return region;
  }
  // Without WS_CLIPCHILDREN the children's area stays part of the window, and it paints across
  // them.
  if (w.style & WS_CLIPCHILDREN) {
    for (HWND h : w.children) {
      if (const Window* c = FindLocked(h); c != nullptr && c->visible) CutShape(region, *c);
    }
  }
  // At each level the shapes of siblings higher in the z-order are cut away, then the rest is
  // limited to the parent's client area, and the same is done for the parent. A child is thus also
  // covered by whatever covers its ancestors.
  for (const Window* cur = &w; cur != nullptr;) {
    const auto& siblings = SiblingsLocked(const_cast<Window&>(*cur));
    for (HWND h : siblings) {
      // The list starts at the top, so everything from this window on lies below it and hides
      // nothing.
      if (h == cur->handle) break;
      if (const Window* s = FindLocked(h); s != nullptr && s->visible && !s->destroying) CutShape(region, *s);
    }
    if (!(cur->style & WS_CHILD)) break;
    cur = FindLocked(cur->parent);
    if (cur != nullptr) CombineRect(region, ClientRectLocked(*cur), gdi::RGN_AND);
  }
  return region;
}

// Adds `screen` (screen coordinates) to the window's invalid region, within its rectangle.
void AddInvalidLocked(Window& w, gdi::HRGN screen, bool erase, Queues& wake) {
  // Nothing is recorded for a hidden window; ShowWindow invalidates the whole of it when it
  // appears.
  if (!w.redraw || !ShownLocked(&w)) return;
  gdi::HRGN part = RectRegion(w.rect);
  gdi::CombineRgn(part, part, screen, gdi::RGN_AND);
  RECT box;
  // Empty parts are dropped so that a non-null `invalid` means there is something to paint, which
  // FindPaintLocked and UpdateWindow take for granted.
  if (gdi::GetRgnBox(part, &box) == gdi::NULLREGION) {
    gdi::DeleteObject(part);
    return;
  }
  // Stored relative to the window, so moving the window needs no change to the region. The region
  // itself is handed over in the branch below.
  gdi::OffsetRgn(part, -w.rect.left, -w.rect.top);
  if (w.invalid == nullptr) {
    w.invalid = part;
  } else {
    gdi::CombineRgn(w.invalid, w.invalid, part, gdi::RGN_OR);
    gdi::DeleteObject(part);
  }
  // A request to erase is kept until the region is cleared, even if later invalidations do not ask
  // for it.
  w.erase = w.erase || erase;
  // Only collected here; Wake marks the queues once the lock is released. The same queue may
  // appear several times.
  if (w.queue) wake.push_back(w.queue);
}

// The window and every descendant that overlaps `screen`.
void InvalidateTreeLocked(Window& w, gdi::HRGN screen, bool erase, Queues& wake) {
  // Descends even where the parent gains nothing; each child is tested against the area on its
  // own.
  AddInvalidLocked(w, screen, erase, wake);
  for (HWND h : w.children) {
    if (Window* c = FindLocked(h)) InvalidateTreeLocked(*c, screen, erase, wake);
  }
}

// What lay under `screen` shows again: every shown window repaints its visible part of it.
void ExposeLocked(const RECT& screen, Queues& wake) {
  // Works from the table as it stands, so callers first change the visibility, position, shape or
  // order and then pass the old rectangle. Done the other way round, the window would still count
  // as covering what it uncovers.
  gdi::HRGN area = RectRegion(screen);
  for (auto& [value, w] : T().windows) {
    if (w->handle == nullptr || !ShownLocked(w.get())) continue;
    gdi::HRGN visible = VisibleRegionLocked(*w);
    gdi::CombineRgn(visible, visible, area, gdi::RGN_AND);
    AddInvalidLocked(*w, visible, true, wake);
    gdi::DeleteObject(visible);
  }
  gdi::DeleteObject(area);
}

// Drops the pending erase together with the region.
void ClearInvalidLocked(Window& w) {
  if (w.invalid != nullptr) gdi::DeleteObject(w.invalid);
  w.invalid = nullptr;
  w.erase = false;
}

// Called without tableMutex, after the change to the table is complete.
void Wake(const Queues& wake) {
  for (const auto& q : wake) q->MarkPaint();
}

// The topmost band stays first; an owned window stays above its owner (and above the owner's band).
void OrderTopLevelLocked() {
  // A stable partition keeps the order within each band: [A, B topmost, C topmost] becomes [B, C,
  // A].
  auto& list = T().topLevel;
  std::stable_partition(list.begin(), list.end(), [](HWND h) {
    const Window* w = FindLocked(h);
    return w != nullptr && (w->exStyle & WS_EX_TOPMOST);
  });
  // Moves one owned window directly above its owner, then starts over, until a pass finds none
  // below its owner. If D belongs to O, [O, X, D] becomes [D, O, X]. The restart covers chains,
  // where the owner is itself owned.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < list.size() && !changed; ++i) {
      const Window* w = FindLocked(list[i]);
      if (w == nullptr || w->owner == nullptr) continue;
      auto owner = std::find(list.begin(), list.end(), w->owner);
      if (owner == list.end() || owner - list.begin() > static_cast<ptrdiff_t>(i)) continue;
      const HWND moving = list[i];
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      // Searched again because the erase invalidated the iterator.
      owner = std::find(list.begin(), list.end(), w->owner);
      list.insert(owner, moving);
      changed = true;
    }
  }
}

// Depth first from the top of the z-order, and a window before its children, so a parent paints
// before the children that lie on it. A hidden window's whole branch is skipped.
HWND FindPaintLocked(const std::vector<HWND>& windows, sync::ThreadId thread, HWND filter) {
  for (HWND h : windows) {
    Window* w = FindLocked(h);
    if (w == nullptr || !ShownLocked(w)) continue;
    if (w->invalid != nullptr && w->thread == thread && (filter == nullptr || filter == h)) return h;
    if (HWND c = FindPaintLocked(w->children, thread, filter)) return c;
  }
  return nullptr;
}

// Four-byte values are sign-extended, other sizes read a full LONG_PTR. With 8 extra bytes, index
// 4 and size 4 fit, but index 5 does not. memcpy allows offsets that are not aligned.
bool ReadExtra(const Window& w, int index, size_t size, LONG_PTR* value) {
  if (index < 0 || static_cast<size_t>(index) + size > w.extra.size()) return false;
  if (size == 4) {
    int32_t v;
    std::memcpy(&v, w.extra.data() + index, 4);
    *value = v;
  } else {
    std::memcpy(value, w.extra.data() + index, sizeof(LONG_PTR));
  }
  return true;
}

// Checks no bounds itself: SetLong calls ReadExtra with the same index and size first.
void WriteExtra(Window& w, int index, size_t size, LONG_PTR value) {
  if (size == 4) {
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(w.extra.data() + index, &v, 4);
  } else {
    std::memcpy(w.extra.data() + index, &value, sizeof(LONG_PTR));
  }
}

// `extraSize` matters only for indices into the extra bytes; the named values come back at full
// width. Since 0 can be a real value, only the last error tells a failure.
LONG_PTR GetLong(HWND window, int index, size_t extraSize) {
  if (window != nullptr && !IsLocalHandle(window)) {
    LONG_PTR value = 0;
    if (index == GWL_WNDPROC || (index >= 0 && extraSize != 4)) {
      // A procedure or pointer of another process means nothing here.
      plat::SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    }
    return ipc::RemoteGetWindowLong(window, index, &value) ? value : 0;
  }
  // Taken after the remote branch, so that no call to another process runs under the table lock.
  std::lock_guard lock(tableMutex);
  Window* w = FindOrFail(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    // Going through int32_t gives the signed 32-bit value: a style with WS_POPUP reads as
    // negative.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<int32_t>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<int32_t>(w->exStyle));
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    default: break;
  }
  LONG_PTR value = 0;
  if (!ReadExtra(*w, index, extraSize, &value)) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return value;
}

// Works on windows of this process only. Returns the old value, so 0 may mean either failure or a
// previous zero.
LONG_PTR SetLong(HWND window, int index, LONG_PTR value, size_t extraSize) {
  std::lock_guard lock(tableMutex);
  if (window != nullptr && !IsLocalHandle(window)) {
    plat::SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  Window* w = FindOrFail(window);
  if (w == nullptr) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_WNDPROC:
      // A window needs a procedure at all times; a null one is refused and the old one stays.
      if (value == 0) {
        plat::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWL_STYLE:
      previous = static_cast<int32_t>(w->style);
      // Only the bits change: `visible`, `enabled` and the invalid region stay as they were, and
      // no message is sent.
      w->style = static_cast<uint32_t>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<int32_t>(w->exStyle);
      w->exStyle = static_cast<uint32_t>(value);
      return previous;
    case GWL_USERDATA:
      previous = w->userData;
      w->userData = value;
      return previous;
    case GWL_ID:
      previous = w->id;
      w->id = value;
      return previous;
    default: break;
  }
  // Fetches the previous value and at the same time proves that the write below stays inside the
  // extra bytes.
  if (!ReadExtra(*w, index, extraSize, &previous)) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WriteExtra(*w, index, extraSize, value);
  return previous;
}

}  // namespace

// Asked on every window call (is the handle this process's?): kept, and forgotten in a forked child.
uint32_t CurrentProcessId() {
  // Zero means not known yet. Relaxed order is enough, as threads that race here store the same
  // id.
  static std::atomic<uint32_t> cached{0};
  uint32_t pid = cached.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  // The static makes the registration happen once. Without the child handler a forked process
  // would go on using its parent's id and mistake the parent's handles for its own.
  static const bool reset = ::pthread_atfork(nullptr, nullptr, [] { cached.store(0); }) == 0;
  (void)reset;
  pid = static_cast<uint32_t>(::getpid());
  cached.store(pid, std::memory_order_relaxed);
  return pid;
}

// Returns a shared pointer so that the caller can use the queue after the lock is gone, even if
// the window is destroyed meanwhile.
std::shared_ptr<ThreadQueue> QueueOfWindow(HWND window) {
  std::lock_guard lock(tableMutex);
  Window* w = FindOrFail(window);
  return w == nullptr ? nullptr : w->queue;
}

// Procedure and thread are read under one lock, so they belong together. The caller runs the
// procedure after this returns, with no lock held.
WNDPROC ProcedureOf(HWND window, sync::ThreadId* owner) {
  std::lock_guard lock(tableMutex);
  Window* w = FindLocked(window);
  if (w == nullptr) return nullptr;
  if (owner != nullptr) *owner = w->thread;
  return w->proc;
}

// Removes the windows without sending WM_DESTROY or WM_NCDESTROY. Handles are collected first
// because RemoveLocked erases from the map being walked.
void ForgetThreadWindows(sync::ThreadId thread) {
  std::vector<HWND> gone;
  void (*forget)(HWND) = nullptr;
  {
    std::lock_guard lock(tableMutex);
    for (auto& [value, w] : T().windows) {
      if (w->thread == thread) gone.push_back(w->handle);
    }
    for (HWND h : gone) RemoveLocked(h);
    // The hook is copied under the lock and called outside it, so it may use window functions.
    forget = BarHooksLocked().forget;
  }
  if (forget != nullptr) {
    for (HWND h : gone) forget(h);
  }
}

// Results are in z-order, topmost first. A null title matches any window, an empty one only
// windows without a title.
std::vector<HWND> FindLocalTopLevel(const std::u16string& className, const std::u16string* title) {
  std::lock_guard lock(tableMutex);
  std::vector<HWND> found;
  for (HWND h : T().topLevel) {
    Window* w = FindLocked(h);
    if (w == nullptr || w->destroying) continue;
    if (!EqualsNoCase(w->cls->name, className)) continue;
    if (title != nullptr && !EqualsNoCase(w->title, *title)) continue;
    found.push_back(h);
  }
  return found;
}

bool OnCaptionOkButton(HWND window, POINT screen) {
  std::lock_guard lock(tableMutex);
  const Window* w = FindLocked(window);
  if (w == nullptr || !(w->exStyle & WS_EX_CAPTIONOKBTN) || (w->style & WS_CAPTION) != WS_CAPTION) return false;
  const RECT r = CaptionOkRectLocked(*w);
  return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

// Returns 1 for the vertical bar, 0 for the horizontal and -1 for neither. The strips are in
// client coordinates, so the point is converted first; a hit has x or y beyond the client's size.
int ScrollBarAt(HWND window, POINT screen) {
  std::lock_guard lock(tableMutex);
  const Window* w = FindLocked(window);
  if (w == nullptr) return -1;
  const RECT c = ClientRectLocked(*w);
  const POINT p{screen.x - c.left, screen.y - c.top};
  for (int bar : {1, 0}) {
    if (auto r = ScrollBarRectLocked(*w, bar);
        r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom) {
      return bar;
    }
  }
  return -1;
}

ScrollBarHooks ScrollBarHooksNow() {
  std::lock_guard lock(tableMutex);
  return BarHooksLocked();
}

// A snapshot: a window in it may be gone by the time the caller reaches it.
std::vector<HWND> TopLevelWindows() {
  std::lock_guard lock(tableMutex);
  std::vector<HWND> found;
  for (HWND h : T().topLevel) {
    if (Window* w = FindLocked(h); w != nullptr && !w->destroying) found.push_back(h);
  }
  return found;
}

// An unknown or null window leaves the present foreground window in place and sets no error.
void RecordForeground(HWND window) {
  std::lock_guard lock(tableMutex);
  if (FindLocked(window) != nullptr) T().foreground = window;
}

HWND PaintWindowOf(sync::ThreadId thread, HWND filter) {
  std::lock_guard lock(tableMutex);
  return FindPaintLocked(T().topLevel, thread, filter);
}

}  // namespace detail

using detail::FindLocked;
using detail::FindOrFail;
using detail::T;
using detail::tableMutex;

// ---- Classes -----------------------------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == 0 ||
      windowClass->lpfnWndProc == nullptr || windowClass->cbWndExtra < 0 || windowClass->cbClsExtra < 0) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(tableMutex);
  std::u16string name = windowClass->lpszClassName;
  if (detail::FindClassLocked(name)) {
    plat::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<detail::WindowClass>();
  cls->name = std::move(name);
  cls->info = *windowClass;
  cls->extra.assign(static_cast<size_t>(windowClass->cbClsExtra), 0);
  // Points at the stored copy, since the caller's string may not outlive the call. It is set after
  // the name has moved in, because a short string lives inside the string object.
  cls->info.lpszClassName = cls->name.c_str();
  cls->info.lpszMenuName = nullptr;
  T().classes.push_back(cls);
  // Incremented before use, so the first class gets 0xC001. After 0xFFFF the 16-bit counter wraps
  // to 0, which the test turns into 0xC000.
  if (++T().nextAtom < 0xC000) T().nextAtom = 0xC000;
  return T().nextAtom;
}

bool UnregisterClass(const char16_t* className, void* /*instance*/) {
  if (className == nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard lock(tableMutex);
  auto cls = detail::FindClassLocked(className);
  if (!cls) {
    plat::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return false;
  }
  // Live windows still take their procedure bytes, name and background from the class.
  if (cls->windows > 0) {
    plat::SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return false;
  }
  std::erase(T().classes, cls);
  return true;
}

bool GetClassInfo(void* /*instance*/, const char16_t* className, WNDCLASS* out) {
  if (className == nullptr || out == nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard lock(tableMutex);
  // The copied struct's lpszClassName points into the class, not into the caller's string, and is
  // valid only as long as the class exists.
  auto cls = detail::FindClassLocked(className);
  if (!cls) {
    plat::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return false;
  }
  *out = cls->info;
  return true;
}

// ---- Creation and destruction ------------------------------------------------------------------------

HWND CreateWindowEx(uint32_t exStyle, const char16_t* className, const char16_t* title, uint32_t style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND parent, void* menu, void* instance, void* param) {
  if (className == nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // CW_USEDEFAULT is the lowest 32-bit value, so it is replaced before the coordinates are added
  // to an origin.
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT || width < 0) width = 0;
  if (height == CW_USEDEFAULT || height < 0) height = 0;
  detail::ThreadQueue& queue = detail::CurrentQueue();
  HWND handle = nullptr;
  WNDPROC proc = nullptr;
  bool topLevel = false;
  bool orderTopLevel = false;
  {
    std::lock_guard lock(tableMutex);
    auto cls = detail::FindClassLocked(className);
    if (!cls) {
      plat::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    detail::Window* parentWindow = nullptr;
    if (parent != nullptr) {
      // Only windows of this process are in the table, so a parent from another process fails
      // here.
      parentWindow = FindOrFail(parent);
      if (parentWindow == nullptr) return nullptr;
    } else if (style & WS_CHILD) {
      plat::SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto w = std::make_shared<detail::Window>();
    w->handle = handle = detail::NewHandleLocked();
    w->cls = cls;
    w->title = title != nullptr ? title : u"";
    // WS_VISIBLE is held back so that nothing paints before WM_CREATE has been handled; ShowWindow
    // sets it at the end.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->proc = proc = cls->info.lpfnWndProc;
    w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
    w->thread = queue.Thread();
    w->queue = detail::CurrentQueueShared();
    w->enabled = (style & WS_DISABLED) == 0;
    int32_t originX = 0, originY = 0;
    if (style & WS_CHILD) {
      w->parent = parent;
      w->id = reinterpret_cast<LONG_PTR>(menu);
      const RECT client = detail::ClientRectLocked(*parentWindow);
      originX = client.left;
      originY = client.top;
      // New windows go to the top of their siblings.
      parentWindow->children.insert(parentWindow->children.begin(), handle);
    } else {
      // A top-level window's owner is the top-level window of the one named.
      HWND owner = parent;
      // Climbs out of child windows: naming a button inside a panel inside a dialog makes the
      // dialog the owner.
      for (detail::Window* o = parentWindow; o != nullptr && (o->style & WS_CHILD); o = FindLocked(o->parent)) {
        owner = o->parent;
      }
      w->owner = owner;
      T().topLevel.insert(T().topLevel.begin(), handle);
      topLevel = true;
      orderTopLevel = true;
    }
    // Rectangles are kept in screen coordinates: position (5, 5) in a parent whose client area
    // starts at (11, 31) is stored as (16, 36). `w` is moved into the table below and must not be
    // used after that.
    w->rect = {originX + x, originY + y, originX + x + width, originY + y + height};
    ++cls->windows;
    T().windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(w));
    // Runs after the window is in the table, because ordering looks up its style and owner there;
    // a handle it cannot find counts as neither topmost nor owned.
    if (orderTopLevel) detail::OrderTopLevelLocked();
  }

  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = style;
  cs.lpszName = title;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
  // The window can already be found by its handle, so the procedure may use it. On refusal
  // DestroyWindow still sends the destroy messages, and the error is set after it so that nothing
  // there replaces it.
  if (SendMessage(handle, WM_NCCREATE, 0, csParam) == 0) {
    DestroyWindow(handle);
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (SendMessage(handle, WM_CREATE, 0, csParam) == -1) {
    DestroyWindow(handle);
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The procedure may have destroyed its own window while handling the creation messages.
  if (!IsWindow(handle)) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (style & WS_VISIBLE) {
    ShowWindow(handle, SW_SHOW);
    // Child windows are shown but never activated here.
    if (topLevel && !(exStyle & WS_EX_NOACTIVATE)) detail::ActivateShown(handle);
  }
  // Other player processes find top-level windows through the link; failing to listen only costs that.
  if (topLevel) ipc::StartWindowLink();
  return handle;
}

// Goes in fixed steps: mark the tree, destroy owned windows, repaint what lay beneath, drop input
// state, send WM_DESTROY downwards, then WM_NCDESTROY upwards with each removal. The lock is
// released between steps because procedures run in them.
bool DestroyWindow(HWND window) {
  std::vector<HWND> owned;
  std::vector<HWND> tree;  // the window, then its descendants, parents before children
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    // Only the creating thread may destroy a window.
    if (w->thread != sync::GetCurrentThreadId()) {
      plat::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // Reached when a procedure calls DestroyWindow again from within its own WM_DESTROY; it
    // succeeds and does nothing.
    if (w->destroying) return true;
    w->destroying = true;
    w->visible = false;
    // Collected only, since destroying them here would lock the mutex a second time.
    for (auto& [value, other] : T().windows) {
      if (other->owner == window && !other->destroying) owned.push_back(other->handle);
    }
    tree.push_back(window);
    detail::CollectDescendantsLocked(*w, tree);
    // Marking the descendants as well makes a DestroyWindow on one of them during the teardown a
    // no-op, so none gets its messages twice.
    for (HWND h : tree) {
      if (detail::Window* d = FindLocked(h)) d->destroying = true;
    }
  }
  for (HWND h : owned) DestroyWindow(h);
  {
    detail::Queues wake;
    {
      std::lock_guard lock(tableMutex);
      // Looked up again, as the procedures of the owned windows ran in between. The window was
      // hidden above, so it no longer covers anything.
      if (detail::Window* w = FindLocked(window)) detail::ExposeLocked(w->rect, wake);
    }
    detail::Wake(wake);
  }
  detail::ForgetInputWindows(tree);
  // No window of the tree is removed by this loop, so a parent can still read its children in
  // WM_DESTROY.
  for (HWND h : tree) SendMessage(h, WM_DESTROY, 0, 0);
  // Children go before parents, and each handle works until its own WM_NCDESTROY has returned. The
  // queue is taken before the removal so that the window's timers can be ended outside the lock.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    SendMessage(*it, WM_NCDESTROY, 0, 0);
    std::shared_ptr<detail::ThreadQueue> queue;
    {
      std::lock_guard lock(tableMutex);
      if (detail::Window* d = FindLocked(*it)) queue = d->queue;
      detail::RemoveLocked(*it);
    }
    if (queue) queue->KillWindowTimers(*it);
  }
  if (auto forget = detail::ScrollBarHooksNow().forget) {
    for (HWND h : tree) forget(h);
  }
  return true;
}

// A window being destroyed still counts until its record is removed.
bool IsWindow(HWND window) {
  if (window == nullptr) return false;
  if (!detail::IsLocalHandle(window)) return ipc::RemoteIsWindow(window);
  std::lock_guard lock(tableMutex);
  return FindLocked(window) != nullptr;
}

// ---- Procedures --------------------------------------------------------------------------------------

namespace {
// Declared ahead because DefWindowProc uses them before their definitions.
bool StoreTitle(HWND window, const char16_t* text);
void InvalidateCaption(HWND window);
}  // namespace

// Messages not named here, WM_CREATE among them, answer 0, which lets creation go on.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Painting nothing still clears the invalid region; otherwise the window would be asked to
      // paint again and again.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      void* brush = nullptr;
      RECT client;
      {
        // Brush and size are copied under the lock, and the drawing is done after it.
        std::lock_guard lock(tableMutex);
        detail::Window* w = FindLocked(window);
        if (w == nullptr) return 0;
        brush = w->cls->info.hbrBackground;
        const RECT c = detail::ClientRectLocked(*w);
        client = {0, 0, c.right - c.left, c.bottom - c.top};
      }
      if (brush == nullptr) return 0;
      gdi::FillRect(reinterpret_cast<gdi::HDC>(wParam), &client, static_cast<gdi::HBRUSH>(brush));
      return 1;
    }
    case WM_SETTEXT:
      if (!StoreTitle(window, reinterpret_cast<const char16_t*>(lParam))) return 0;
      InvalidateCaption(window);
      return 1;
    case WM_GETTEXT: {
      const std::u16string title = GetWindowTextString(window);
      // Also guards the subtraction below: a buffer size of 0 would wrap to a huge count.
      if (wParam == 0 || lParam == 0) return 0;
      // wParam counts characters including the terminator: a size of 4 takes "Hel" from "Hello"
      // and returns 3.
      const size_t n = std::min<size_t>(title.size(), wParam - 1);
      auto* out = reinterpret_cast<char16_t*>(lParam);
      std::copy_n(title.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(GetWindowTextString(window).size());
    case WM_SETREDRAW: {
      std::lock_guard lock(tableMutex);
      if (detail::Window* w = FindLocked(window)) w->redraw = wParam != 0;
      return 0;
    }
    case WM_CANCELMODE:
      // Capture is let go only if this window holds it; another window's capture stays.
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    default: return 0;
  }
}

// Calls straight through, with no lock and no change of thread. A replaced procedure is reached
// this way with the value SetWindowLongPtr returned.
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (procedure == nullptr) return 0;
  return procedure(window, message, wParam, lParam);
}

// ---- Window longs ------------------------------------------------------------------------------------

LONG_PTR GetWindowLong(HWND window, int index) { return detail::GetLong(window, index, 4); }
// The 4 limits only the extra bytes; the named indices store the full value through this call too.
LONG_PTR SetWindowLong(HWND window, int index, LONG_PTR value) { return detail::SetLong(window, index, value, 4); }
LONG_PTR GetWindowLongPtr(HWND window, int index) { return detail::GetLong(window, index, sizeof(LONG_PTR)); }
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  return detail::SetLong(window, index, value, sizeof(LONG_PTR));
}

// ---- Tree --------------------------------------------------------------------------------------------

HWND GetWindow(HWND window, UINT command) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return nullptr;
  // Owner and child do not depend on the sibling list, so they are answered before it is searched.
  if (command == GW_OWNER) return w->owner;
  if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  const std::vector<HWND>& siblings = detail::SiblingsLocked(*w);
  auto it = std::find(siblings.begin(), siblings.end(), window);
  switch (command) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT: return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
    default: plat::SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// For a top-level window this is the owner, which may be null.
HWND GetParent(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Walks a snapshot, so the callback may create or destroy windows; those gone by their turn are
// skipped. Stopping early still returns true.
bool EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
  std::vector<HWND> list;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(parent);
    if (w == nullptr) return false;
    detail::CollectDescendantsLocked(*w, list);
  }
  for (HWND h : list) {
    if (IsWindow(h) && !callback(h, lParam)) break;
  }
  return true;
}

// True at any depth, but a window is not its own child, and owned windows do not count.
bool IsChild(HWND parent, HWND window) {
  std::lock_guard lock(tableMutex);
  for (detail::Window* w = FindLocked(window); w != nullptr && (w->style & WS_CHILD); w = FindLocked(w->parent)) {
    if (w->parent == parent) return true;
  }
  return false;
}

HWND FindWindow(const char16_t* className, const char16_t* title) {
  if (className == nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string cls = className;
  // A null title matches any window and an empty one only untitled windows, so the pointer passed
  // on is null in the first case.
  const std::u16string text = title != nullptr ? title : u"";
  // Windows of this process win over those of others; other processes are asked only when none
  // matches here.
  auto local = detail::FindLocalTopLevel(cls, title != nullptr ? &text : nullptr);
  if (!local.empty()) return local.front();
  if (HWND remote = ipc::RemoteFindWindow(cls, title != nullptr ? &text : nullptr)) return remote;
  plat::SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId) {
  return GetWindowThreadProcessIdTimeout(window, processId, sync::INFINITE);
}

uint32_t GetWindowThreadProcessIdTimeout(HWND window, uint32_t* processId, uint32_t timeoutMs) {
  if (window != nullptr && !detail::IsLocalHandle(window)) {
    const uint32_t thread = ipc::RemoteGetWindowThread(window, timeoutMs);
    // The process is named only when the remote window answered with a thread; otherwise both
    // results are 0.
    if (processId != nullptr) *processId = thread != 0 ? detail::HandleProcess(window) : 0;
    return thread;
  }
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return 0;
  if (processId != nullptr) *processId = detail::CurrentProcessId();
  return w->thread;
}

// ---- State -------------------------------------------------------------------------------------------

bool ShowWindow(HWND window, int command) {
  detail::Queues wake;
  bool was = false;
  bool tell = false;
  WINDOWPOS pos;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    was = w->visible;
    // A change of visibility is told as a position change, as SetWindowPos tells it; only to a window of
    // this thread, so that showing another thread's window never waits for that thread.
    tell = was != (command != SW_HIDE) && w->thread == sync::GetCurrentThreadId();
    const POINT origin = detail::ChildOriginLocked(*w);
    pos.hwnd = window;
    pos.x = w->rect.left - origin.x;
    pos.y = w->rect.top - origin.y;
    pos.cx = w->rect.right - w->rect.left;
    pos.cy = w->rect.bottom - w->rect.top;
    // The flags say that only visibility changed; the position and size above are there for
    // information.
    pos.flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (command != SW_HIDE ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    w->visible = command != SW_HIDE;
    if (command == SW_MINIMIZE) {
      // The device has no minimized state: the window goes behind the others.
      auto& siblings = detail::SiblingsLocked(*w);
      std::erase(siblings, window);
      siblings.push_back(window);
      detail::ExposeLocked(w->rect, wake);
    }
    if (w->visible) {
      w->style |= WS_VISIBLE;
      // Showing a window that is already visible causes no repaint.
      if (!was) {
        gdi::HRGN area = detail::RectRegion(w->rect);
        detail::InvalidateTreeLocked(*w, area, true, wake);
        gdi::DeleteObject(area);
      }
    } else {
      w->style &= ~WS_VISIBLE;
      // Runs after `visible` was cleared, so the windows beneath count as uncovered.
      if (was) detail::ExposeLocked(w->rect, wake);
    }
  }
  detail::Wake(wake);
  // Sent from the local copy after unlocking, since the procedure may call back into the table.
  if (tell) SendMessage(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  return was;
}

bool IsWindowVisible(HWND window) {
  if (window != nullptr && !detail::IsLocalHandle(window)) {
    // Only top-level windows are found in other processes: their own style tells.
    LONG_PTR style = 0;
    return ipc::RemoteGetWindowLong(window, GWL_STYLE, &style) && (static_cast<uint32_t>(style) & WS_VISIBLE) != 0;
  }
  std::lock_guard lock(tableMutex);
  // A bad handle is simply not visible; no error is set.
  detail::Window* w = FindLocked(window);
  if (w == nullptr) return false;
  for (; w != nullptr; w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr) {
    if (!w->visible) return false;
  }
  return true;
}

// Returns whether the window was disabled before, which is also false for a bad handle.
bool EnableWindow(HWND window, bool enable) {
  bool wasDisabled = false;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    wasDisabled = !w->enabled;
    w->enabled = enable;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  // True exactly when the state changed: disabled before and now enabled, or enabled before and
  // now disabled.
  if (wasDisabled == enable) SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindLocked(window);
  return w != nullptr && w->enabled;
}

bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags) {
  bool resized = false, child = false;
  int32_t newWidth = 0, newHeight = 0, clientWidth = 0, clientHeight = 0;
  detail::Queues wake;
  WINDOWPOS pos;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    child = (w->style & WS_CHILD) != 0;
    // The old rectangle and visibility are needed later to repaint what the window leaves behind.
    const RECT oldRect = w->rect;
    const bool wasShown = detail::ShownLocked(w);
    const POINT origin = detail::ChildOriginLocked(*w);
    const int32_t originX = origin.x, originY = origin.y;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      // Position becomes a shift: with the parent's client area at 11, x = 20 and the left edge
      // now at 16, dx is 11 + 20 - 16 = 15.
      const int32_t dx = originX + x - r.left, dy = originY + y - r.top;
      // Children keep their place in the parent.
      std::vector<HWND> descendants;
      detail::CollectDescendantsLocked(*w, descendants);
      for (HWND h : descendants) {
        if (detail::Window* d = FindLocked(h)) {
          // Rectangles are absolute, so each descendant has to be shifted by hand; otherwise
          // children would be drawn and hit at their old place.
          d->rect = {d->rect.left + dx, d->rect.top + dy, d->rect.right + dx, d->rect.bottom + dy};
        }
      }
      r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    if (!(flags & SWP_NOSIZE)) {
      width = std::max(width, 0);
      height = std::max(height, 0);
      // Compares the outer size, although the WM_SIZE sent later carries the client size.
      resized = width != r.right - r.left || height != r.bottom - r.top;
      r.right = r.left + width;
      r.bottom = r.top + height;
    }
    w->rect = r;
    newWidth = r.right - r.left;
    newHeight = r.bottom - r.top;
    if (!(flags & SWP_NOZORDER)) {
      // Both topmost markers change the style bit and then mean "top of that band".
      if (insertAfter == HWND_TOPMOST) {
        w->exStyle |= WS_EX_TOPMOST;
        insertAfter = HWND_TOP;
      } else if (insertAfter == HWND_NOTOPMOST) {
        w->exStyle &= ~WS_EX_TOPMOST;
        insertAfter = HWND_TOP;
      }
      auto& siblings = detail::SiblingsLocked(*w);
      std::erase(siblings, window);
      if (insertAfter == HWND_TOP) {
        siblings.insert(siblings.begin(), window);
      } else if (insertAfter == HWND_BOTTOM) {
        siblings.push_back(window);
      } else {
        auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
        // The window goes directly below insertAfter. If that is not a sibling, it goes to the
        // top.
        siblings.insert(it == siblings.end() ? siblings.begin() : it + 1, window);
      }
      // Undoes a placement that would break the topmost band or put an owned window under its
      // owner.
      if (!(w->style & WS_CHILD)) detail::OrderTopLevelLocked();
    }
    if (flags & SWP_SHOWWINDOW) {
      w->visible = true;
      w->style |= WS_VISIBLE;
    }
    if (flags & SWP_HIDEWINDOW) {
      w->visible = false;
      w->style &= ~WS_VISIBLE;
    }
    // A call without SWP_NOZORDER repaints even when the order comes out the same, because the old
    // order is not compared.
    const bool moved = !(oldRect == w->rect) || !(flags & SWP_NOZORDER) || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW));
    if (moved && !(flags & SWP_NOREDRAW)) {
      // Uses the new state of the table, so what the window covered before and no longer covers
      // gets painted.
      if (wasShown) detail::ExposeLocked(oldRect, wake);
      gdi::HRGN area = detail::RectRegion(w->rect);
      // The whole window is repainted even after a plain move. A hidden one is skipped inside.
      detail::InvalidateTreeLocked(*w, area, true, wake);
      gdi::DeleteObject(area);
    }
    pos.hwnd = window;
    pos.hwndInsertAfter = insertAfter;
    pos.x = w->rect.left - originX;
    pos.y = w->rect.top - originY;
    pos.cx = newWidth;
    pos.cy = newHeight;
    const RECT client = detail::ClientRectLocked(*w);
    clientWidth = client.right - client.left;
    clientHeight = client.bottom - client.top;
    pos.flags = flags;
  }
  detail::Wake(wake);
  // Sent for each successful call, even one that changed nothing, and before WM_SIZE.
  SendMessage(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  if (resized) {
    SendMessage(window, WM_SIZE, 0,
                MAKELPARAM(static_cast<uint16_t>(clientWidth), static_cast<uint16_t>(clientHeight)));
  }
  // Only a top-level window is ever the active one: an active child would go with its parent and leave none.
  if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE) && !child) detail::ActivateShown(window);
  return true;
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool /*repaint*/) {
  // The null insertAfter equals HWND_TOP but is ignored because of SWP_NOZORDER.
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowRect(HWND window, RECT* rect) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr || rect == nullptr) return false;
  *rect = w->rect;
  return true;
}

bool GetClientRect(HWND window, RECT* rect) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr || rect == nullptr) return false;
  // The result starts at (0, 0); only the size comes from the screen rectangle.
  const RECT client = detail::ClientRectLocked(*w);
  *rect = {0, 0, client.right - client.left, client.bottom - client.top};
  return true;
}

namespace {
bool StoreTitle(HWND window, const char16_t* text) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return false;
  w->title = text != nullptr ? text : u"";
  return true;
}

// A new title shows at once in the caption it is drawn in.
void InvalidateCaption(HWND window) {
  detail::Queues wake;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr || (w->style & WS_CAPTION) != WS_CAPTION) return;
    const RECT client = detail::ClientRectLocked(*w);
    // Without room above the client area there is no caption to repaint.
    if (client.top <= w->rect.top) return;
    gdi::HRGN band = gdi::CreateRectRgn(w->rect.left, w->rect.top, w->rect.right, client.top);
    // No erase is asked for: the band lies outside the client area, and BeginPaint draws the frame
    // itself.
    detail::InvalidateTreeLocked(*w, band, false, wake);
    gdi::DeleteObject(band);
  }
  detail::Wake(wake);
}
}  // namespace

// Through WM_SETTEXT, so that a control that keeps its own text (an edit, a combo box) hears of it.
bool SetWindowText(HWND window, const char16_t* text) {
  // StoreTitle is used here for its failure path: it sets the invalid-handle error and returns
  // false.
  if (!IsWindow(window)) return StoreTitle(window, text);
  return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0;
}

namespace {
// `capacity` includes the terminator: 3 takes "Me" from "Menu" and returns 2. With no buffer
// nothing is written.
int CopyOut(const std::u16string& s, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(s.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

int GetClassName(HWND window, char16_t* buffer, int capacity) {
  std::u16string name;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return 0;
    name = w->cls->name;
  }
  return CopyOut(name, buffer, capacity);
}

int GetWindowText(HWND window, char16_t* buffer, int capacity) {
  // Reads the stored title directly; no WM_GETTEXT is sent to the window.
  return CopyOut(GetWindowTextString(window), buffer, capacity);
}

std::u16string GetWindowTextString(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  return w == nullptr ? std::u16string() : w->title;
}

bool SetForegroundWindow(HWND window) {
  // A caller's flag in the handle is removed before the handle is looked up or sent on.
  window = detail::CleanHandle(window);
  if (window != nullptr && !detail::IsLocalHandle(window)) {
    return ipc::RemoteSetForegroundWindow(window);
  }
  std::lock_guard lock(tableMutex);
  if (FindOrFail(window) == nullptr) return false;
  // Only recorded: no activation message is sent and the z-order stays the same.
  T().foreground = window;
  return true;
}

HWND GetForegroundWindow() {
  std::lock_guard lock(tableMutex);
  return T().foreground;
}

}  // namespace plat::ui

// ---- Painting ----------------------------------------------------------------------------------------

namespace plat::ui {
namespace {

// The window's client area in screen coordinates, or nullopt for a bad handle.
std::optional<RECT> ClientScreenRectOf(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return std::nullopt;
  return detail::ClientRectLocked(*w);
}

// The window's visible part within its client area, screen coordinates. The caller deletes it.
gdi::HRGN ClientVisibleLocked(const detail::Window& w) {
  // VisibleRegionLocked covers the whole window, frame included; this cuts the frame off.
  gdi::HRGN visible = detail::VisibleRegionLocked(w);
  detail::CombineRect(visible, detail::ClientRectLocked(w), gdi::RGN_AND);
  return visible;
}

// Works in window coordinates. The top band runs down to the client area and so includes the
// caption, which is then painted over it.
void DrawBorderAndCaptionLocked(const detail::Window& w, gdi::HDC dc, const RECT& whole, const RECT& inner) {
  gdi::HBRUSH frame = gdi::GetSysColorBrush(gdi::COLOR_WINDOWFRAME);
  const RECT bands[] = {{0, 0, whole.right, inner.top},
                        {0, inner.bottom, whole.right, whole.bottom},
                        {0, inner.top, inner.left, inner.bottom},
                        {inner.right, inner.top, whole.right, inner.bottom}};
  for (const RECT& band : bands) gdi::FillRect(dc, &band, frame);
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    // The left inset is only the border, so it serves as the border width on the other sides of
    // the caption too.
    const int border = inner.left;
    RECT caption = {border, border, whole.right - border, inner.top};
    gdi::FillRect(dc, &caption, gdi::GetSysColorBrush(gdi::COLOR_ACTIVECAPTION));
    gdi::SetTextColor(dc, gdi::GetSysColor(gdi::COLOR_CAPTIONTEXT));
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    caption.left += 4;
    caption.right -= 4;
    if (w.exStyle & WS_EX_CAPTIONOKBTN) {
      const RECT ok = detail::CaptionOkRectLocked(w);
      // The button's rectangle is in screen coordinates, and the device context counts from the
      // window's corner.
      RECT box = {ok.left - w.rect.left, ok.top - w.rect.top, ok.right - w.rect.left, ok.bottom - w.rect.top};
      gdi::DrawText(dc, u"ok", -1, &box, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
      // The title stops where the button begins.
      caption.right = box.left;
    }
    gdi::DrawText(dc, w.title.c_str(), -1, &caption, gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
}

// The border, the caption (title, and "ok" with WS_EX_CAPTIONOKBTN) and the window's own scroll bars
// where `area` (screen) lets them show.
void DrawFrameLocked(const detail::Window& w, gdi::HRGN area) {
  if (!(w.style & (WS_BORDER | WS_VSCROLL | WS_HSCROLL))) return;
  // The origin is the window's corner, not the client's, and drawing is limited to `area`.
  gdi::HDC dc = gdi::CreateTargetDC(gdi::ScreenSurface(), {w.rect.left, w.rect.top}, area, w.handle);
  if (dc == nullptr) return;
  const RECT client = detail::ClientRectLocked(w);
  const RECT whole = {0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  const RECT inner = {client.left - w.rect.left, client.top - w.rect.top, client.right - w.rect.left,
                      client.bottom - w.rect.top};
  if (w.style & WS_BORDER) DrawBorderAndCaptionLocked(w, dc, whole, inner);
  const ScrollBarHooks& hooks = detail::BarHooksLocked();
  std::optional<RECT> bars[2];
  for (int bar : {0, 1}) {
    bars[bar] = detail::ScrollBarRectLocked(w, bar);
    if (!bars[bar]) continue;
    RECT r = *bars[bar];
    // ScrollBarRectLocked counts from the client area; adding its offset gives window coordinates.
    r = {r.left + inner.left, r.top + inner.top, r.right + inner.left, r.bottom + inner.top};
    if (hooks.paint != nullptr) {
      // This hook runs under tableMutex, so it must not call window functions that take the lock.
      // The values it needs are passed to it.
      hooks.paint(w.handle, bar, dc, r, w.enabled);
    } else {
      gdi::FillRect(dc, &r, gdi::GetSysColorBrush(gdi::COLOR_SCROLLBAR));
    }
  }
  // With both bars, the square where they meet belongs to neither; its columns come from the
  // vertical bar and its rows from the horizontal one.
  if (bars[0] && bars[1]) {
    const RECT corner = {bars[1]->left + inner.left, bars[0]->top + inner.top, bars[1]->right + inner.left,
                         bars[0]->bottom + inner.top};
    gdi::FillRect(dc, &corner, gdi::GetSysColorBrush(gdi::COLOR_BTNFACE));
  }
  gdi::DeleteDC(dc);
}

// Gives gdi::GetDC a context limited to the visible client area as it is now. An unknown window
// gives null with the error set.
gdi::HDC WindowDC(void* window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(static_cast<HWND>(window));
  if (w == nullptr) return nullptr;
  gdi::HRGN visible = ClientVisibleLocked(*w);
  const RECT client = detail::ClientRectLocked(*w);
  gdi::HDC dc = gdi::CreateTargetDC(gdi::ScreenSurface(), {client.left, client.top}, visible, window);
  gdi::DeleteObject(visible);
  return dc;
}

// Runs during static initialisation and gives the gdi layer its way to reach windows by handle.
const bool dcProviderInstalled = [] {
  gdi::SetWindowDCProvider(&WindowDC);
  return true;
}();

}  // namespace

void SetScrollBarHooks(const ScrollBarHooks& hooks) {
  std::lock_guard lock(tableMutex);
  detail::BarHooksLocked() = hooks;
}

// In client coordinates, so the bar lies beyond the client's right or bottom edge. Without such a
// bar `rect` is left untouched.
bool GetScrollBarRect(HWND window, int bar, RECT* rect) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr || rect == nullptr) return false;
  auto r = detail::ScrollBarRectLocked(*w, bar);
  if (r) *rect = *r;
  return r.has_value();
}

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
  detail::Queues wake;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    // A null rectangle means the whole window including its frame; a given one counts from the
    // client area. {0, 0, 10, 10} with the client at (11, 31) becomes {11, 31, 21, 41}.
    gdi::HRGN area = detail::RectRegion(w->rect);
    if (rect != nullptr) {
      gdi::DeleteObject(area);
      const RECT client = detail::ClientRectLocked(*w);
      area = gdi::CreateRectRgn(client.left + rect->left, client.top + rect->top, client.left + rect->right,
                                client.top + rect->bottom);
    }
    // With WS_CLIPCHILDREN the children keep their own pixels, so only the window is marked;
    // otherwise it paints over them and they must follow.
    if (w->style & WS_CLIPCHILDREN)
      detail::AddInvalidLocked(*w, area, erase, wake);
    else
      detail::InvalidateTreeLocked(*w, area, erase, wake);
    gdi::DeleteObject(area);
  }
  detail::Wake(wake);
  return true;
}

bool ValidateRect(HWND window, const RECT* rect) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return false;
  // A null rectangle validates everything. With nothing invalid the call still clears a pending
  // erase.
  if (rect == nullptr || w->invalid == nullptr) {
    detail::ClearInvalidLocked(*w);
    return true;
  }
  // The invalid region counts from the window's corner, the caller's rectangle from the client's.
  const RECT client = detail::ClientRectLocked(*w);
  const int dx = client.left - w->rect.left, dy = client.top - w->rect.top;
  detail::CombineRect(w->invalid, {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy},
                      gdi::RGN_DIFF);
  RECT box;
  // An emptied region is released so that non-null keeps meaning "something to paint".
  if (gdi::GetRgnBox(w->invalid, &box) == gdi::NULLREGION) detail::ClearInvalidLocked(*w);
  return true;
}

// Returns the box around the invalid region in client coordinates. Frame parts come out negative:
// a box {0, 0, 100, 80} with the client at offset (1, 21) gives {-1, -21, 99, 59}.
bool GetUpdateRect(HWND window, RECT* rect, bool /*erase*/) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  RECT box;
  if (w == nullptr || w->invalid == nullptr || gdi::GetRgnBox(w->invalid, &box) == gdi::NULLREGION) {
    if (rect != nullptr) *rect = RECT{};
    return false;
  }
  if (rect != nullptr) {
    const RECT client = detail::ClientRectLocked(*w);
    const int dx = client.left - w->rect.left, dy = client.top - w->rect.top;
    *rect = {box.left - dx, box.top - dy, box.right - dx, box.bottom - dy};
  }
  return true;
}

bool UpdateWindow(HWND window) {
  bool invalid = false;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    invalid = w->invalid != nullptr && detail::ShownLocked(w);
  }
  // Sent directly, without waiting for the message loop, and to this window only; its children
  // keep their pending regions.
  if (invalid) SendMessage(window, WM_PAINT, 0, 0);
  return true;
}

gdi::HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *paint = PAINTSTRUCT{};
  bool erase = false;
  gdi::HDC dc = nullptr;
  detail::Queues wake;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return nullptr;
    // What gets painted is the part that is both visible and invalid. The invalid region is copied
    // and shifted to the screen, as the stored one counts from the window.
    gdi::HRGN visible = detail::VisibleRegionLocked(*w);
    if (w->invalid != nullptr) {
      gdi::HRGN invalid = gdi::CreateRectRgn(0, 0, 0, 0);
      gdi::CombineRgn(invalid, w->invalid, nullptr, gdi::RGN_COPY);
      gdi::OffsetRgn(invalid, w->rect.left, w->rect.top);
      gdi::CombineRgn(visible, visible, invalid, gdi::RGN_AND);
      gdi::DeleteObject(invalid);
    } else {
      // With nothing invalid the clip is empty: the caller still gets a context, but its drawing
      // has no effect.
      gdi::CombineRgn(visible, visible, visible, gdi::RGN_DIFF);
    }
    // The frame is drawn before the region is cut to the client area; after that step its part
    // would be lost.
    DrawFrameLocked(*w, visible);
    const RECT client = detail::ClientRectLocked(*w);
    detail::CombineRect(visible, client, gdi::RGN_AND);
    RECT box;
    if (gdi::GetRgnBox(visible, &box) != gdi::NULLREGION) {
      // rcPaint stays all zero when no part of the client area needs painting.
      paint->rcPaint = {box.left - client.left, box.top - client.top, box.right - client.left, box.bottom - client.top};
    }
    dc = gdi::CreateTargetDC(gdi::ScreenSurface(), {client.left, client.top}, visible, window);
    // A window that does not clip its children paints over them: a child that painted before it (one
    // updated at once while the parent's part was still pending) paints again on top.
    if (!(w->style & WS_CLIPCHILDREN)) {
      for (HWND h : w->children) {
        if (detail::Window* c = FindLocked(h)) detail::InvalidateTreeLocked(*c, visible, true, wake);
      }
    }
    gdi::DeleteObject(visible);
    // Read before the clearing below resets it.
    erase = w->erase;
    // Cleared before the caller draws, so an invalidation made while painting is kept and leads to
    // another paint.
    detail::ClearInvalidLocked(*w);
  }
  detail::Wake(wake);
  paint->hdc = dc;
  // The caret is taken off before anything is drawn; EndPaint brings it back, so the two calls
  // must be paired.
  HideCaret(window);
  // Sent after unlocking because the default handler locks the table. fErase is true when the
  // procedure did not erase and the caller has to.
  if (erase) paint->fErase = SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  return dc;
}

// Must be given the struct BeginPaint filled, since the context to release comes from it.
bool EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return false;
  ReleaseDC(window, paint->hdc);
  ShowCaret(window);
  return true;
}

gdi::HDC GetDC(HWND window) { return gdi::GetDC(window); }

int ReleaseDC(HWND window, gdi::HDC dc) {
  const int released = gdi::ReleaseDC(window, dc);
  // Letting go of a context is the point at which drawing is reported as a change of the screen.
  detail::ScreenChanged();
  return released;
}

// ---- Coordinates -------------------------------------------------------------------------------------

bool ClientToScreen(HWND window, POINT* point) {
  // Adds the corner of the client area, so a frame shifts the result. The point stays unchanged on
  // failure.
  auto r = ClientScreenRectOf(window);
  if (!r || point == nullptr) return false;
  point->x += r->left;
  point->y += r->top;
  return true;
}

bool ScreenToClient(HWND window, POINT* point) {
  auto r = ClientScreenRectOf(window);
  if (!r || point == nullptr) return false;
  point->x -= r->left;
  point->y -= r->top;
  return true;
}

// A null window stands for the screen, whose origin is the default POINT (0, 0).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT shift;
  if (from != nullptr && !ClientToScreen(from, &shift)) return 0;
  POINT back;
  if (to != nullptr && !ClientToScreen(to, &back)) return 0;
  // From a client area at (11, 31) to one at (5, 10) the shift is (6, 21), returned packed as
  // 0x00150006. A return of 0 means either failure or no shift at all.
  const int dx = shift.x - back.x, dy = shift.y - back.y;
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int>(static_cast<uint16_t>(dx) | (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16));
}

namespace {
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Finds the topmost window at the point and then its deepest child there. Children are searched
// only inside their parent's rectangle and shape, so parts that stick out are not hit. Disabled
// windows are found like any other.
HWND HitLocked(const std::vector<HWND>& windows, POINT point) {
  for (HWND h : windows) {
    detail::Window* w = FindLocked(h);
    if (w == nullptr || !w->visible || w->destroying || !Contains(w->rect, point)) continue;
    // Window regions count from the window's corner. A point cut away by the shape falls through
    // to the windows below.
    if (w->shape != nullptr && !gdi::PtInRegion(w->shape, point.x - w->rect.left, point.y - w->rect.top)) continue;
    HWND child = HitLocked(w->children, point);
    return child != nullptr ? child : h;
  }
  return nullptr;
}
}  // namespace

HWND WindowFromPoint(POINT point) {
  std::lock_guard lock(tableMutex);
  return HitLocked(T().topLevel, point);
}

int SetWindowRgn(HWND window, gdi::HRGN region, bool redraw) {
  detail::Queues wake;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return 0;
    if (w->shape != nullptr) gdi::DeleteObject(w->shape);
    // The window now owns the region and deletes it when it is replaced or the window is removed,
    // so the caller must not delete it. Null restores the full rectangle.
    w->shape = region;
    if (redraw && detail::ShownLocked(w)) {
      // What the old shape covered shows again; the window repaints inside the new one.
      detail::ExposeLocked(w->rect, wake);
    }
  }
  detail::Wake(wake);
  return 1;
}

int GetWindowRgn(HWND window, gdi::HRGN region) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr || w->shape == nullptr || region == nullptr) return gdi::ERROR;
  // Copies into a region the caller has already created, and the window keeps its own.
  return gdi::CombineRgn(region, w->shape, nullptr, gdi::RGN_COPY);
}

// ---- Class bytes and properties ----------------------------------------------------------------------

LONG_PTR GetClassLong(HWND window, int index) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return 0;
  auto& extra = w->cls->extra;
  // Class values are read as 4 bytes each: with 8 class bytes the last valid index is 4.
  if (index < 0 || static_cast<size_t>(index) + 4 > extra.size()) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int32_t v;
  std::memcpy(&v, extra.data() + index, 4);
  return v;
}

LONG_PTR SetClassLong(HWND window, int index, LONG_PTR value) {
  // Called before locking because it takes the mutex itself; it also sets the error for a bad
  // window or index.
  const LONG_PTR previous = GetClassLong(window, index);
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindLocked(window);
  if (w == nullptr || index < 0 || static_cast<size_t>(index) + 4 > w->cls->extra.size()) return 0;
  const int32_t v = static_cast<int32_t>(value);
  // The bytes belong to the class, so the new value is seen through every window of it.
  std::memcpy(w->cls->extra.data() + index, &v, 4);
  return previous;
}

// A name occurs once per window, compared without case; setting it again replaces the pointer. The
// old value is not freed.
bool SetProp(HWND window, const char16_t* name, void* value) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr || name == nullptr) return false;
  for (auto& [key, v] : w->props) {
    if (detail::EqualsNoCase(key, name)) {
      v = value;
      return true;
    }
  }
  w->props.emplace_back(name, value);
  return true;
}

// Null means a bad window, an unknown name or a stored null alike.
void* GetProp(HWND window, const char16_t* name) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindLocked(window);
  if (w == nullptr || name == nullptr) return nullptr;
  for (auto& [key, v] : w->props) {
    if (detail::EqualsNoCase(key, name)) return v;
  }
  return nullptr;
}

// Hands the stored pointer back and forgets it; what it points to is left for the caller to free.
void* RemoveProp(HWND window, const char16_t* name) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindLocked(window);
  if (w == nullptr || name == nullptr) return nullptr;
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (detail::EqualsNoCase(it->first, name)) {
      void* v = it->second;
      w->props.erase(it);
      return v;
    }
  }
  return nullptr;
}

}  // namespace plat::ui
