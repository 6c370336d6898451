/*
 * Offers host requests to registered callbacks and broadcasts events to modules. Registration
 * probes a callback and stores which codes it takes; dispatch consults that set, or probes again
 * for a callback that declined code 0. The button and menu methods pack their arguments into
 * requests for the same dispatch, while NotifyPlugins works apart from the list and calls the
 * module slots directly.
 */
#include "core/host_handlers.h"

#include <algorithm>

#include "core/neighbours/vis_panel.h"

namespace orv {

namespace {

bool Answered(std::int32_t answer) { return answer >= 0; }

}  // namespace

void HostHandlerList::AddHostHandler(HostHandlerFn handler) {
  if (!handler) return;
  if (std::any_of(entries_.begin(), entries_.end(), [&](const HostHandlerEntry& e) { return e.handler == handler; }))
    return;
  HostHandlerEntry entry;
  entry.handler = handler;
  for (std::uint32_t n = 0; n <= kLastProbedRequest + 1; ++n) {
    // The step after 101 probes HOSTREQ_OUTPUT_QUERY, whose code lies outside the run.
    const std::uint32_t code = n > kLastProbedRequest ? HOSTREQ_OUTPUT_QUERY : n;
    const bool takes = Answered(handler(code | HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr));
    if (code == 0) {
      if (!takes) {
        // 0 is stored only here, so its presence marks a handler to be probed per request; one
        // that accepts code 0 goes on to the other codes without 0 in its set.
        entry.codes = {0};
        break;
      }
      continue;
    }
    if (takes) entry.codes.insert(code);
  }
  entries_.push_back(std::move(entry));
}

void HostHandlerList::RemoveHostHandler(HostHandlerFn handler) {
  std::erase_if(entries_, [&](const HostHandlerEntry& e) { return e.handler == handler; });
}

std::int32_t HostHandlerList::DispatchToHandlers(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                                 std::uint32_t outSize) {
  std::int32_t result = kHandlerNotHandled;
  // By index: a handler may remove itself (or register another) while it runs.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Copied out because a change to the list during the call can move or erase the entry.
    const HostHandlerFn handler = entries_[i].handler;
    bool takes = entries_[i].codes.contains(code);
    if (!takes && entries_[i].codes.contains(0)) {
      // The probe gets its own size variable, so whatever it writes there does not reach the real
      // call.
      std::uint32_t probeSize = outSize;
      takes = Answered(handler(code | HOSTREQ_PROBE, in, inSize, out, &probeSize));
    }
    if (!takes) continue;
    std::uint32_t sizeCopy = outSize;
    const std::int32_t answer = handler(code, in, inSize, out, &sizeCopy);
    if (Answered(answer)) {
      // Without out, answers of 0 and then 5 mean both handlers ran and 5 is returned; with out,
      // the 0 ends the loop.
      result = answer;
      if (out) break;
    }
  }
  return result;
}

std::int32_t HostHandlerList::NotifyButtonAction(std::uint32_t action, std::uint32_t parameter, std::uint32_t kind) {
  const std::uint32_t code = (kind == 1 || kind == 4) ? HOSTREQ_BUTTON_DOWN : HOSTREQ_BUTTON_UP;
  // Action 5 with parameter 2 gives 0x00020005; only the low 16 bits of each survive.
  std::uint32_t in = (action & 0xFFFF) | (parameter << 16);
  return Answered(DispatchToHandlers(code, &in, sizeof in, nullptr, 0)) ? 1 : 0;
}

std::int32_t HostHandlerList::ExtendMenu(void* menu, std::uint32_t menuKind, bool chosen, std::int32_t value) {
  const std::int32_t result = chosen ? value : -1;
  if (!Answered(DispatchToHandlers(HOSTREQ_MENU_QUERY, &menuKind, sizeof menuKind, nullptr, 0))) return result;
  // The menu handle itself is the in argument; its size is that of a handle.
  constexpr std::uint32_t kHandleSize = sizeof(void*);
  if (chosen) {
    // Starts as the chosen item, so a handler that answers without writing out leaves the value
    // unchanged.
    std::int32_t word = value;
    if (Answered(DispatchToHandlers(HOSTREQ_MENU_COMMAND, menu, kHandleSize, &word, sizeof word))) return word;
    return result;
  }
  std::int32_t word = -1;
  std::int32_t context = value;
  // The context request goes first; the menu handle is offered for insertion only when no handler
  // took it.
  if (Answered(DispatchToHandlers(HOSTREQ_MENU_CONTEXT, &context, sizeof context, &word, sizeof word))) return word;
  if (Answered(DispatchToHandlers(HOSTREQ_MENU_INSERT, menu, kHandleSize, &word, sizeof word))) return word;
  return -1;
}

void NotifyPlugins(const NotifyTargets& targets, std::uint32_t event, void* a, std::uint32_t b, void* c,
                   std::uint32_t d) {
  if (DspModule* dsp = targets.selectedDsp; dsp && (DspFlags(*dsp) & DSP_FLAG_HOST_EVENTS) && dsp->eventCallback)
    dsp->eventCallback(event, a, b, c, d);
  if (DecModule* decoder = targets.currentDecoder; decoder && decoder->control) decoder->control(event, a, b, c, d);
  if (targets.genModules) {
    for (std::size_t i = 0; i < targets.genModules->size(); ++i) {
      GenModule* gen = (*targets.genModules)[i];
      // notify is read only from version 2 records; others are passed over.
      if (gen->version == 2 && gen->notify) gen->notify(event, a, b, c, d);
    }
  }
  if (targets.visPanel) targets.visPanel->OnHostMessage(event, a, b, c, d);
}

}  // namespace orv
