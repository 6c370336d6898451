#include "platform/ui/window.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/base/errors.h"
#include "platform/ipc/window_link.h"
#include "platform/ui/internal.h"
#include "platform/ui/message.h"

namespace plat::ui {
namespace detail {

namespace {

struct WindowClass {
  std::u16string name;
  WNDCLASS info;
  int windows = 0;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  std::u16string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  RECT rect;  // screen coordinates
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  std::vector<uint8_t> extra;
  std::vector<HWND> children;  // top of the z-order first
  sync::ThreadId thread = 0;
  std::shared_ptr<ThreadQueue> queue;
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
};

// One lock for the whole table. Procedures are never called under it.
std::mutex tableMutex;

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

void RemoveLocked(HWND handle) {
  Window* w = FindLocked(handle);
  if (w == nullptr) return;
  UnlinkLocked(*w);
  if (w->cls) --w->cls->windows;
  if (T().foreground == handle) T().foreground = nullptr;
  T().windows.erase(reinterpret_cast<uintptr_t>(handle));
}

HWND NewHandleLocked() {
  const uintptr_t pid = CurrentProcessId();
  for (;;) {
    T().serial += 4;  // bit 0 stays free for callers' flags
    if (T().serial == 0) continue;
    const uintptr_t value = (pid << 32) | T().serial;
    if (!T().windows.contains(value)) return reinterpret_cast<HWND>(value);
  }
}

void CollectDescendantsLocked(const Window& w, std::vector<HWND>& out) {
  for (HWND child : w.children) {
    out.push_back(child);
    if (Window* c = FindLocked(child)) CollectDescendantsLocked(*c, out);
  }
}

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

void WriteExtra(Window& w, int index, size_t size, LONG_PTR value) {
  if (size == 4) {
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(w.extra.data() + index, &v, 4);
  } else {
    std::memcpy(w.extra.data() + index, &value, sizeof(LONG_PTR));
  }
}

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
  std::lock_guard lock(tableMutex);
  Window* w = FindOrFail(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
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
      if (value == 0) {
        plat::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWL_STYLE:
      previous = static_cast<int32_t>(w->style);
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
  if (!ReadExtra(*w, index, extraSize, &previous)) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WriteExtra(*w, index, extraSize, value);
  return previous;
}

}  // namespace

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

std::shared_ptr<ThreadQueue> QueueOfWindow(HWND window) {
  std::lock_guard lock(tableMutex);
  Window* w = FindOrFail(window);
  return w == nullptr ? nullptr : w->queue;
}

WNDPROC ProcedureOf(HWND window, sync::ThreadId* owner) {
  std::lock_guard lock(tableMutex);
  Window* w = FindLocked(window);
  if (w == nullptr) return nullptr;
  if (owner != nullptr) *owner = w->thread;
  return w->proc;
}

void ForgetThreadWindows(sync::ThreadId thread) {
  std::lock_guard lock(tableMutex);
  std::vector<HWND> gone;
  for (auto& [value, w] : T().windows) {
    if (w->thread == thread) gone.push_back(w->handle);
  }
  for (HWND h : gone) RemoveLocked(h);
}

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

void RecordForeground(HWND window) {
  std::lock_guard lock(tableMutex);
  if (FindLocked(window) != nullptr) T().foreground = window;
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
  cls->info.lpszClassName = cls->name.c_str();
  cls->info.lpszMenuName = nullptr;
  T().classes.push_back(cls);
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
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT || width < 0) width = 0;
  if (height == CW_USEDEFAULT || height < 0) height = 0;
  detail::ThreadQueue& queue = detail::CurrentQueue();
  HWND handle = nullptr;
  WNDPROC proc = nullptr;
  bool topLevel = false;
  {
    std::lock_guard lock(tableMutex);
    auto cls = detail::FindClassLocked(className);
    if (!cls) {
      plat::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    detail::Window* parentWindow = nullptr;
    if (parent != nullptr) {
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
      originX = parentWindow->rect.left;
      originY = parentWindow->rect.top;
      parentWindow->children.insert(parentWindow->children.begin(), handle);
    } else {
      // A top-level window's owner is the top-level window of the one named.
      HWND owner = parent;
      for (detail::Window* o = parentWindow; o != nullptr && (o->style & WS_CHILD); o = FindLocked(o->parent)) {
        owner = o->parent;
      }
      w->owner = owner;
      T().topLevel.insert(T().topLevel.begin(), handle);
      topLevel = true;
    }
    w->rect = {originX + x, originY + y, originX + x + width, originY + y + height};
    ++cls->windows;
    T().windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(w));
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
  if (!IsWindow(handle)) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  // Other player processes find top-level windows through the link; failing to listen only costs that.
  if (topLevel) ipc::StartWindowLink();
  return handle;
}

bool DestroyWindow(HWND window) {
  std::vector<HWND> owned;
  std::vector<HWND> tree;  // the window, then its descendants, parents before children
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    if (w->thread != sync::GetCurrentThreadId()) {
      plat::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (w->destroying) return true;
    w->destroying = true;
    w->visible = false;
    for (auto& [value, other] : T().windows) {
      if (other->owner == window && !other->destroying) owned.push_back(other->handle);
    }
    tree.push_back(window);
    detail::CollectDescendantsLocked(*w, tree);
    for (HWND h : tree) {
      if (detail::Window* d = FindLocked(h)) d->destroying = true;
    }
  }
  for (HWND h : owned) DestroyWindow(h);
  for (HWND h : tree) SendMessage(h, WM_DESTROY, 0, 0);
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
  return true;
}

bool IsWindow(HWND window) {
  if (window == nullptr) return false;
  if (!detail::IsLocalHandle(window)) return ipc::RemoteIsWindow(window);
  std::lock_guard lock(tableMutex);
  return FindLocked(window) != nullptr;
}

// ---- Procedures --------------------------------------------------------------------------------------

LRESULT DefWindowProc(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  switch (message) {
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(window); return 0;
    default: return 0;
  }
}

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (procedure == nullptr) return 0;
  return procedure(window, message, wParam, lParam);
}

// ---- Window longs ------------------------------------------------------------------------------------

LONG_PTR GetWindowLong(HWND window, int index) { return detail::GetLong(window, index, 4); }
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

HWND GetParent(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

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
  const std::u16string text = title != nullptr ? title : u"";
  auto local = detail::FindLocalTopLevel(cls, title != nullptr ? &text : nullptr);
  if (!local.empty()) return local.front();
  if (HWND remote = ipc::RemoteFindWindow(cls, title != nullptr ? &text : nullptr)) return remote;
  plat::SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId) {
  if (window != nullptr && !detail::IsLocalHandle(window)) {
    const uint32_t thread = ipc::RemoteGetWindowThread(window);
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
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return false;
  const bool was = w->visible;
  w->visible = command != SW_HIDE;
  if (w->visible)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  return was;
}

bool IsWindowVisible(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindLocked(window);
  if (w == nullptr) return false;
  for (; w != nullptr; w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr) {
    if (!w->visible) return false;
  }
  return true;
}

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
  if (wasDisabled == enable) SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindLocked(window);
  return w != nullptr && w->enabled;
}

bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags) {
  bool resized = false;
  int32_t newWidth = 0, newHeight = 0;
  {
    std::lock_guard lock(tableMutex);
    detail::Window* w = FindOrFail(window);
    if (w == nullptr) return false;
    int32_t originX = 0, originY = 0;
    if (w->style & WS_CHILD) {
      if (detail::Window* p = FindLocked(w->parent)) {
        originX = p->rect.left;
        originY = p->rect.top;
      }
    }
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      const int32_t dx = originX + x - r.left, dy = originY + y - r.top;
      // Children keep their place in the parent.
      std::vector<HWND> descendants;
      detail::CollectDescendantsLocked(*w, descendants);
      for (HWND h : descendants) {
        if (detail::Window* d = FindLocked(h)) {
          d->rect = {d->rect.left + dx, d->rect.top + dy, d->rect.right + dx, d->rect.bottom + dy};
        }
      }
      r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    if (!(flags & SWP_NOSIZE)) {
      width = std::max(width, 0);
      height = std::max(height, 0);
      resized = width != r.right - r.left || height != r.bottom - r.top;
      r.right = r.left + width;
      r.bottom = r.top + height;
    }
    w->rect = r;
    newWidth = r.right - r.left;
    newHeight = r.bottom - r.top;
    if (!(flags & SWP_NOZORDER)) {
      auto& siblings = detail::SiblingsLocked(*w);
      std::erase(siblings, window);
      if (insertAfter == HWND_TOP) {
        siblings.insert(siblings.begin(), window);
      } else if (insertAfter == HWND_BOTTOM) {
        siblings.push_back(window);
      } else {
        auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
        siblings.insert(it == siblings.end() ? siblings.begin() : it + 1, window);
      }
    }
    if (flags & SWP_SHOWWINDOW) {
      w->visible = true;
      w->style |= WS_VISIBLE;
    }
    if (flags & SWP_HIDEWINDOW) {
      w->visible = false;
      w->style &= ~WS_VISIBLE;
    }
  }
  if (resized) {
    SendMessage(window, WM_SIZE, 0, MAKELPARAM(static_cast<uint16_t>(newWidth), static_cast<uint16_t>(newHeight)));
  }
  return true;
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool /*repaint*/) {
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
  *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return true;
}

bool SetWindowText(HWND window, const char16_t* text) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  if (w == nullptr) return false;
  w->title = text != nullptr ? text : u"";
  return true;
}

namespace {
int CopyOut(const std::u16string& s, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(s.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}
}  // namespace

int GetWindowText(HWND window, char16_t* buffer, int capacity) {
  return CopyOut(GetWindowTextString(window), buffer, capacity);
}

std::u16string GetWindowTextString(HWND window) {
  std::lock_guard lock(tableMutex);
  detail::Window* w = FindOrFail(window);
  return w == nullptr ? std::u16string() : w->title;
}

bool SetForegroundWindow(HWND window) {
  window = detail::CleanHandle(window);
  if (window != nullptr && !detail::IsLocalHandle(window)) {
    return ipc::RemoteSetForegroundWindow(window);
  }
  std::lock_guard lock(tableMutex);
  if (FindOrFail(window) == nullptr) return false;
  T().foreground = window;
  return true;
}

HWND GetForegroundWindow() {
  std::lock_guard lock(tableMutex);
  return T().foreground;
}

}  // namespace plat::ui
