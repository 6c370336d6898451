#pragma once
// Registered request handlers and the broadcast of notify events to modules.
//
// A handler is probed once, at registration, with code | HOSTREQ_PROBE for the codes 0, 1-101 and
// 2301; the codes it answers >= 0 for form its accepted set. A handler that refuses code 0 gets the set
// {0} and is asked again (code | HOSTREQ_PROBE) before every request. An answer >= 0 to a request
// takes it over: the player skips its own handling.
#include <cstdint>
#include <set>
#include <vector>

#include "pluginapi/host_requests.h"
#include "pluginapi/records.h"

namespace orv {

class VisPanel;

struct HostHandlerEntry {
  std::set<std::uint32_t> codes;
  HostHandlerFn handler = nullptr;
};

// Changed only on the user-interface thread (start-up and shutdown); no lock of its own.
class HostHandlerList {
 public:
  // Nothing for null or a handler already registered; else probes it and appends it.
  void AddHostHandler(HostHandlerFn handler);
  void RemoveHostHandler(HostHandlerFn handler);

  // Offers a request to the handlers in registration order. Answers kHandlerNotHandled when none took
  // it, else the last answer >= 0. With an out buffer the first answer >= 0 ends the dispatch; without
  // one every taking handler is called. Each handler gets its own copy of outSize.
  std::int32_t DispatchToHandlers(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);

  // HOSTREQ_BUTTON_DOWN for kinds 1 and 4, HOSTREQ_BUTTON_UP for others; 1 when a handler answered.
  std::int32_t NotifyButtonAction(std::uint32_t action, std::uint32_t parameter, std::uint32_t kind);
  // Lets handlers extend a popup menu (chosen false, value = the menu's context) or run a chosen
  // plug-in item (chosen true, value = the item). Answers -1, the value, or what a handler gave.
  std::int32_t ExtendMenu(void* menu, std::uint32_t menuKind, bool chosen, std::int32_t value);

  const std::vector<HostHandlerEntry>& Entries() const { return entries_; }

 private:
  std::vector<HostHandlerEntry> entries_;
};

// The last probed code stands in for 102.
inline constexpr std::uint32_t kLastProbedRequest = 101;

// Who hears a broadcast event, in the order they hear it.
struct NotifyTargets {
  DspModule* selectedDsp = nullptr;  // as the effect choice gives it (null while effects are off)
  DecModule* currentDecoder = nullptr;
  const std::vector<GenModule*>* genModules = nullptr;  // registration order
  VisPanel* visPanel = nullptr;
};

// The selected effect (when it asked for events), the current decoder's control slot, every version-2
// general plug-in with a notify slot, then the visualization panel. Answers are ignored.
void NotifyPlugins(const NotifyTargets& targets, std::uint32_t event, void* a = nullptr, std::uint32_t b = 0,
                   void* c = nullptr, std::uint32_t d = 0);

}  // namespace orv
