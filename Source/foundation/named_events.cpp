#include "foundation/named_events.h"

#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/ipc/named_event.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/interlocked.h"

namespace orv {

namespace {

struct NamedEventEntry {
  std::u16string base;
  plat::ipc::NamedEvent event;
  int32_t id = 0;
};

// The callers are all on the user-interface thread; the lock only keeps a stray caller from another
// thread from corrupting the list.
struct Registry {
  plat::sync::CriticalSection lock;
  std::vector<NamedEventEntry> entries;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

int32_t g_counter = 0;

std::u16string NumberedName(std::u16string_view base, int32_t n) {
  std::u16string name(base);
  const std::string digits = std::to_string(n);
  name.append(digits.begin(), digits.end());
  return name;
}

}  // namespace

void SignalNamedEvent(std::u16string_view name) {
  {
    Registry& reg = TheRegistry();
    plat::sync::CriticalSectionLock hold(reg.lock);
    for (NamedEventEntry& e : reg.entries) {
      if (e.base == name) e.event.Set();
    }
  }
  plat::ipc::NamedEvent bare = plat::ipc::NamedEvent::Create(name, /*manual_reset=*/true, false);
  if (bare.valid()) bare.Pulse();
}

int32_t CreateNamedEvent(std::u16string_view base) {
  {
    Registry& reg = TheRegistry();
    plat::sync::CriticalSectionLock hold(reg.lock);
    if (reg.entries.size() >= kMaxListenerEvents) {
      plat::SetLastError(plat::ERROR_TOO_MANY_OPEN_FILES);
      return 0;
    }
  }
  for (;;) {
    const int32_t n = plat::sync::InterlockedIncrement(g_counter);
    if (n <= 0) {  // the counter only grows; past its range there are no ids left to hand out
      plat::SetLastError(plat::ERROR_NO_MORE_ITEMS);
      return 0;
    }
    plat::SetLastError(0);
    plat::ipc::NamedEvent event = plat::ipc::NamedEvent::Create(NumberedName(base, n), false, false);
    if (!event.valid()) {
      plat::SetLastError(event.error());
      return 0;
    }
    if (event.error() == plat::ERROR_ALREADY_EXISTS) continue;  // another process holds it: next number

    Registry& reg = TheRegistry();
    plat::sync::CriticalSectionLock hold(reg.lock);
    reg.entries.push_back(NamedEventEntry{std::u16string(base), std::move(event), n});
    return n;
  }
}

void CloseNamedEvent(int32_t id) {
  Registry& reg = TheRegistry();
  plat::sync::CriticalSectionLock hold(reg.lock);
  for (auto it = reg.entries.begin(); it != reg.entries.end(); ++it) {
    if (it->id == id) {
      reg.entries.erase(it);  // the handle closes with its entry
      return;
    }
  }
}

void CloseAllNamedEvents() {
  Registry& reg = TheRegistry();
  plat::sync::CriticalSectionLock hold(reg.lock);
  reg.entries.clear();
}

}  // namespace orv
