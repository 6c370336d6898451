// A Today item for the host's tests: each window reads its height and its number of selectable parts
// from its own list entry ("ProbeHeight", "ProbeParts"), records what the Today screen tells it in a log
// (HKCU kProbeLogKey "Log", so that it outlives the library and reaches other processes), and paints the
// screen's background with its name. WM_USER + 77 makes it tell the screen its list changed. Its options dialog records that it ran and closes itself.
#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "pluginapi/today.h"

namespace today_probe {
// Provides a Today item library whose behaviour is set by registry values and whose activity can
// be read back from a registry log. CreateTodayItem makes a child window and ties a heap-allocated
// Probe to it. ProbeProc finds that Probe through the window's extra bytes for each message it
// answers, and frees it on WM_DESTROY. Height and part count are read afresh when they are needed,
// so a test can change them while the window lives. The log is one shared string, so lines from
// several items stand in the order in which things happened.
void RegisterResources();
}

namespace {

// The host runs the options dialog before it calls anything else, so the resources go in at load.
const bool gResources = (today_probe::RegisterResources(), true);

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace reg = plat::registry;
using namespace orv::today;

// Reads the whole log, adds the line and writes it back. With no value stored yet the log starts
// with this line. A key that cannot be created drops the line without a sign to the caller.
void AppendLog(const std::string& line) {
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\TodayProbe", &key) != reg::ERROR_SUCCESS) return;
  char16_t buffer[4096] = {};
  // One unit is held back: 8190 of the 8192 bytes are offered, so the zero-filled buffer still
  // ends in a terminator when log.assign reads it.
  reg::DWORD size = sizeof buffer - sizeof(char16_t);
  reg::DWORD type = 0;
  std::u16string log;
  if (reg::RegQueryValueEx(key, u"Log", &type, buffer, &size) == reg::ERROR_SUCCESS) log.assign(buffer);
  log.append(line.begin(), line.end());
  // The size is in bytes and counts the terminator: a log of 7 units is stored as 16 bytes.
  reg::RegSetValueEx(key, u"Log", reg::REG_SZ, log.c_str(), static_cast<reg::DWORD>((log.size() + 1) * 2));
  reg::RegCloseKey(key);
}

struct Probe {
  std::u16string name;
  int index = 0;
};

// The word is filled after CreateWindowEx has returned and cleared in WM_DESTROY, so code that
// runs outside that span must not read through the result.
Probe* ProbeOf(HWND window) { return reinterpret_cast<Probe*>(ui::GetWindowLongPtr(window, 0)); }

// Cuts each UTF-16 unit down to a char, so item names have to be ASCII to come through unchanged.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

void Log(const Probe* probe, const std::string& what) { AppendLog(Narrow(probe->name) + ":" + what + "\n"); }

uint32_t ReadEntry(const std::u16string& name, const char16_t* value, uint32_t fallback) {
  const std::u16string path = std::u16string(kItemsKey) + u"\\" + name;
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), &key) != reg::ERROR_SUCCESS) return fallback;
  reg::DWORD data = fallback;
  reg::DWORD size = sizeof data;
  reg::DWORD type = 0;
  // A failed query may have touched data, so the fallback is put back before it is returned.
  if (reg::RegQueryValueEx(key, value, &type, &data, &size) != reg::ERROR_SUCCESS) data = fallback;
  reg::RegCloseKey(key);
  return data;
}

int Parts(const Probe* probe) { return static_cast<int>(ReadEntry(probe->name, u"ProbeParts", 1)); }

LRESULT ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Probe* probe = ProbeOf(window);
  switch (message) {
    case WM_TODAYCUSTOM_QUERYREFRESHCACHE: {
      auto* item = reinterpret_cast<TodayListItem*>(lParam);
      // The host's own list entry is updated in place and 1 reports a change. Going from 40 to 55
      // answers 1 once, then 0 until the value changes again.
      const int height = static_cast<int>(ReadEntry(probe->name, u"ProbeHeight", 20));
      if (item->height == height) return 0;
      item->height = height;
      return 1;
    }
    case WM_TODAYCUSTOM_RECEIVEDSELECTION: {
      const int parts = Parts(probe);
      // Arriving by the up key enters at the last part, otherwise at the first: with 2 parts, up
      // gives index 1. With 0 parts the offer is logged but refused.
      probe->index = wParam == ui::VK_UP ? parts - 1 : 0;
      Log(probe, "received " + std::to_string(wParam));
      return parts > 0;
    }
    case WM_TODAYCUSTOM_LOSTSELECTION:
      Log(probe, "lost");
      return 0;
    case WM_TODAYCUSTOM_USERNAVIGATION: {
      if (wParam == ui::VK_UP || wParam == ui::VK_LEFT) --probe->index;
      if (wParam == ui::VK_DOWN || wParam == ui::VK_RIGHT) ++probe->index;
      // The index moves first and is tested afterwards. With 2 parts, down from 1 gives 2, which
      // is outside, so the key is passed back to the screen; the next received selection sets the
      // index anew.
      const bool inside = probe->index >= 0 && probe->index < Parts(probe);
      Log(probe, "nav " + std::to_string(wParam) + (inside ? " kept" : " passed"));
      return inside;
    }
    case WM_TODAYCUSTOM_ACTION:
      Log(probe, "action " + std::to_string(probe->index));
      return 0;
    case WM_TODAYCUSTOM_CLEARCACHE:
      Log(probe, "clearcache");
      return 0;
    case ui::WM_USER + 77:
      // As when the list changes while this item waits in a send of its own: its code runs on after.
      ui::SendMessage(ui::GetParent(window), ui::WM_SETTINGCHANGE, kSettingChangeTodayItems, 0);
      // Reads the Probe after the send, so the screen must not have destroyed this window or
      // unloaded the library meanwhile.
      Log(probe, "went on");
      return 0;
    case ui::WM_LBUTTONDOWN:
      // Posted rather than sent, so the screen moves the selection after this handler has
      // returned.
      ui::PostMessage(ui::GetParent(window), TODAYM_TOOKSELECTION, reinterpret_cast<WPARAM>(window), 0);
      return 0;
    case ui::WM_ERASEBKGND:
      return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT paint;
      gdi::HDC dc = ui::BeginPaint(window, &paint);
      TodayDrawWatermarkInfo info;
      info.hdc = dc;
      ui::GetClientRect(window, &info.rc);
      info.hwnd = window;
      // Must be sent, since info lives on this stack and the device context ends with EndPaint. It
      // also has to come before the text, which is drawn over the background.
      ui::SendMessage(ui::GetParent(window), TODAYM_DRAWWATERMARK, 0, reinterpret_cast<LPARAM>(&info));
      gdi::SetTextColor(dc, static_cast<gdi::COLORREF>(
                                ui::SendMessage(ui::GetParent(window), TODAYM_GETCOLOR, TODAYCOLOR_TEXT, 0)));
      gdi::SetBkMode(dc, gdi::TRANSPARENT);
      gdi::ExtTextOut(dc, 2, 2, 0, nullptr, probe->name.c_str(), static_cast<uint32_t>(probe->name.size()), nullptr);
      ui::EndPaint(window, &paint);
      return 0;
    }
    case ui::WM_DESTROY:
      Log(probe, "destroy");
      // Cleared before the delete so that a later message cannot find a dangling pointer.
      ui::SetWindowLongPtr(window, 0, 0);
      delete probe;
      return 0;
    default:
      return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HWND CreateTodayItem(TodayListItem* item, HWND today) {
  if (!item->enabled) return nullptr;
  ui::WNDCLASS windowClass;
  windowClass.lpfnWndProc = ProbeProc;
  windowClass.cbWndExtra = sizeof(void*);
  windowClass.hInstance = item->instance;
  windowClass.lpszClassName = u"TodayProbe";
  // Registers the class anew so that its window procedure is the one in this copy of the library.
  // Neither result is checked; whether the window can be created decides.
  ui::UnregisterClass(u"TodayProbe", item->instance);
  ui::RegisterClass(&windowClass);
  HWND window = ui::CreateWindowEx(0, u"TodayProbe", u"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 0, 0, today, nullptr,
                                   item->instance, nullptr);
  if (!window) return nullptr;
  // Allocated once the window exists, so the failure path above has nothing to free. From here
  // WM_DESTROY owns the deletion.
  auto* probe = new Probe{item->name};
  ui::SetWindowLongPtr(window, 0, reinterpret_cast<ui::LONG_PTR>(probe));
  Log(probe, "create");
  return window;
}

__attribute__((visibility("default"))) std::intptr_t TodayOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam,
                                                                        LPARAM lParam) {
  if (message == ui::WM_INITDIALOG) {
    AppendLog(Narrow(reinterpret_cast<const TodayListItem*>(lParam)->name) + ":options\n");
    // Posted, so the dialog is closed by the WM_COMMAND branch after its initialisation has
    // finished.
    ui::PostMessage(dialog, ui::WM_COMMAND, 1, 0);
    return 1;
  }
  if (message == ui::WM_COMMAND && wParam == 1) {
    plat::dialogs::EndDialog(dialog, 1);
    return 1;
  }
  return 0;
}

__attribute__((visibility("default"))) orv::HRESULT DllRegisterServer() {
  const std::u16string path = std::u16string(kItemsKey) + u"\\Probe";
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), &key) != reg::ERROR_SUCCESS) return -1;
  // Takes the path from the address of a function in this library, so the entry names the file
  // that was really loaded.
  const std::u16string self = plat::modules::GetModulePathFromAddress(reinterpret_cast<const void*>(&ProbeProc));
  reg::RegSetValueEx(key, kValueDll, reg::REG_SZ, self.c_str(), static_cast<reg::DWORD>((self.size() + 1) * 2));
  struct Word {
    const char16_t* name;
    reg::DWORD value;
  };
  for (const Word& word : {Word{kValueEnabled, 1}, Word{kValueOrder, 5}, Word{kValueOptions, 0}})
    reg::RegSetValueEx(key, word.name, reg::REG_DWORD, &word.value, sizeof word.value);
  reg::RegCloseKey(key);
  return 0;
}

__attribute__((visibility("default"))) orv::HRESULT DllUnregisterServer() {
  reg::HKEY items{};
  // No item list means nothing to remove, which counts as success.
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kItemsKey, &items) != reg::ERROR_SUCCESS) return 0;
  reg::RegDeleteKey(items, u"Probe");
  reg::RegCloseKey(items);
  return 0;
}

}  // extern "C"
