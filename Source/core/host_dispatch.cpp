/*
 * Turns a host message id into a handler call. The row groups are gathered once into a table, kept
 * in group order for listing and sorted by id for the binary search. A dispatch finds the row,
 * tests both buffers against its size rules, takes the core lock if the row asks for it, and
 * returns the handler's answer unchanged.
 */
#include "core/host_dispatch.h"

#include <algorithm>
#include <vector>

#include "core/player_core.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

// The groups of ids; each file adds its span here.
constexpr std::span<const HostMessageRow> (*kGroups[])() = {
    PlayerMessageRows,
    DialogMessageRows,
    InternalMessageRows,
};

struct Table {
  std::vector<const HostMessageRow*> all;     // group order
  std::vector<const HostMessageRow*> sorted;  // by id, for the look-up
};

const Table& TheTable() {
  // Built on the first call; the language makes concurrent first callers wait. It keeps pointers
  // to the groups' rows, so those must outlive it.
  static const Table table = [] {
    Table t;
    for (auto group : kGroups)
      for (const HostMessageRow& row : group()) t.all.push_back(&row);
    t.sorted = t.all;
    // Stable, so if two groups list the same id, the earlier group's row stays first and
    // lower_bound finds that one.
    std::stable_sort(t.sorted.begin(), t.sorted.end(),
                     [](const HostMessageRow* a, const HostMessageRow* b) { return a->id < b->id; });
    return t;
  }();
  return table;
}

}  // namespace

bool SizeRuleHolds(SizeRule rule, const void* buffer, std::uint32_t size) {
  switch (rule.kind) {
    case SizeKind::Any: return true;
    case SizeKind::Exactly: return buffer && size == rule.n;
    case SizeKind::AtLeast: return buffer && size >= rule.n;
    case SizeKind::Required: return buffer && size != 0;
    case SizeKind::NonNull: return buffer != nullptr;
    // With n = 4, a null buffer or size 0 passes, size 4 passes and size 8 fails.
    case SizeKind::OptionalOrExactly: return Absent(buffer, size) || size == rule.n;
  }
  return false;
}

const HostMessageRow* FindHostMessage(std::uint32_t id) {
  const auto& sorted = TheTable().sorted;
  auto it = std::lower_bound(sorted.begin(), sorted.end(), id,
                             [](const HostMessageRow* row, std::uint32_t value) { return row->id < value; });
  return it != sorted.end() && (*it)->id == id ? *it : nullptr;
}

std::span<const HostMessageRow* const> AllHostMessages() { return TheTable().all; }

std::int32_t DispatchHostMessage(PlayerCore& core, const HostMessage& message) {
  const HostMessageRow* row = FindHostMessage(message.id);
  if (!row || !row->handler) return kHostMsgFailed;
  // Checked before locking, so a call with wrong sizes never waits for the core lock.
  if (!SizeRuleHolds(row->in, message.in, message.inSize) || !SizeRuleHolds(row->out, message.out, message.outSize))
    return row->sizeFailure;
  switch (row->lock) {
    case HostLock::None:
    case HostLock::CoreAroundParts: return row->handler(core, message);
    case HostLock::Core:
    case HostLock::CoreThenCurrentFile: {
      plat::sync::CriticalSectionLock lock(core.CoreLock());
      return row->handler(core, message);
    }
  }
  return kHostMsgFailed;
}

}  // namespace orv
