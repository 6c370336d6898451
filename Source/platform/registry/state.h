#pragma once
// State values and change notifications: one-call reads and writes of a single value, and watches that
// report a change to a key or value made by this or any other process, within a fraction of a second.
// Results are HRESULTs: S_OK, or HResultFromWin32 of the registry error.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/errors.h"
#include "platform/registry/registry.h"
#include "platform/ui/types.h"

namespace plat::registry {

// A watch handle (HREGNOTIFY{} is none).
enum class HREGNOTIFY : std::uintptr_t {};

// Any change of the watched value, looking only at the bits of `mask` when old and new are both DWORDs
// (mask 0: every bit). A value that appears or disappears is always a change.
struct NotifyCondition {
  DWORD mask = 0;
};

// What a callback is told: the watch as registered and the value as it is now.
struct Change {
  HKEY root{};
  std::u16string subKey;     // below the root
  std::u16string valueName;  // empty for a whole-key watch
  bool exists = false;       // the value (or for a whole-key watch, the key) exists now
  DWORD type = REG_NONE;
  std::vector<unsigned char> data;
  DWORD dword = 0;  // the data as a number when it is a 4-byte REG_DWORD, else 0
};
using NotifyCallback = std::function<void(const Change&)>;

// Watches root-or-key\subKey. With a value name (empty = the default value) the callback runs when that
// value changes as the condition says; with a null value name it runs when any value of the key changes,
// a direct sub-key is added or removed, or the key itself appears or disappears. The key need not exist
// yet. Callbacks run on the registry's notification thread, one at a time, without any registry lock
// held; they may call registry functions, including RegistryCloseNotification. Several quick changes may
// be reported once, with the newest value.
HRESULT RegistryNotifyCallback(HKEY key, const char16_t* subKey, const char16_t* valueName, NotifyCallback callback,
                               const NotifyCondition* condition, HREGNOTIFY* notify);

// As RegistryNotifyCallback, but each change posts `message` to `window` with wParam = the value as a
// DWORD (0 when it is not one) and lParam = `userData`. The watch ends by itself once the window is gone.
HRESULT RegistryNotifyWindow(HKEY key, const char16_t* subKey, const char16_t* valueName, plat::ui::HWND window,
                             std::uint32_t message, std::uint32_t userData, const NotifyCondition* condition,
                             HREGNOTIFY* notify);

// Tests: how many times this process's notification thread has looked at the store for changes.
std::uint64_t NotificationLooksForTest();
// Tests: notification threads started from now on look every 100 ms instead of waiting for the store's
// files to change, as where inotify is not available.
void SetStoreEventsForTest(bool on);
// Tests: the store's own file events go astray (are taken for other files'), as when the log's write is
// seen before its commit; only the periodic look finds the change.
void SetStoreEventsMissedForTest(bool missed);

// Ends a watch. When it returns, the watch's callback is not running (unless the caller is that callback)
// and will not run again. Closing the last watch stops the notification thread and joins it.
HRESULT RegistryCloseNotification(HREGNOTIFY notify);

// How many writes the store has seen, from this process and every other: a copy of a value read when the
// count was N is current while the count is still N.
HRESULT RegistryGetChangeCount(std::int64_t* count);
// How many writes this process has committed to any store: a cheap test for "nothing written here".
std::int64_t RegistryLocalWriteCount();

// One value of root-or-key\subKey (subKey may be null). Get fails when the value is missing or of another
// type (a DWORD must be a 4-byte REG_DWORD; a string REG_SZ or REG_EXPAND_SZ). A string is returned
// terminated; one that does not fit in `chars` characters fails with ERROR_MORE_DATA and leaves the
// buffer empty. Set creates the key when missing and writes REG_DWORD or REG_SZ with its terminator.
HRESULT RegistryGetDWORD(HKEY key, const char16_t* subKey, const char16_t* valueName, DWORD* data);
HRESULT RegistryGetString(HKEY key, const char16_t* subKey, const char16_t* valueName, char16_t* buffer, DWORD chars);
HRESULT RegistrySetDWORD(HKEY key, const char16_t* subKey, const char16_t* valueName, DWORD data);
HRESULT RegistrySetString(HKEY key, const char16_t* subKey, const char16_t* valueName, const char16_t* text);
HRESULT RegistryDeleteValue(HKEY key, const char16_t* subKey, const char16_t* valueName);

}  // namespace plat::registry
