#pragma once
// The host message interface's one table: message id -> {name, lock, in-size rule, out-size rule, the
// answer when a size rule fails, handler}. Each group of ids defines its rows in its own file; the
// dispatch looks them up and applies sizes and locks in one place, so a handler only does its work.
#include <cstdint>
#include <span>

namespace orv {

class PlayerCore;

// One call of the message function.
struct HostMessage {
  std::uint32_t id = 0;
  void* in = nullptr;
  std::uint32_t inSize = 0;
  void* out = nullptr;
  std::uint32_t outSize = 0;
};

// What the dispatch holds while the handler runs.
enum class HostLock : std::uint8_t {
  None,  // any thread, no lock
  Core,  // coreLock around the whole handler
  // coreLock around the whole handler; the handler takes currentFileLock (always after coreLock) around
  // its reads of the current file.
  CoreThenCurrentFile,
  // The handler takes coreLock itself around the parts that need it: a dialog, a stop that joins a
  // decoder thread, or a decode waited for runs outside it, since decoder threads take coreLock too.
  CoreAroundParts,
};

enum class SizeKind : std::uint8_t {
  Any,                // nothing checked; the handler copes with null
  Exactly,            // non-null and the size is exactly n
  AtLeast,            // non-null and the size is at least n
  Required,           // non-null and non-zero size
  NonNull,            // non-null, the size not looked at (text, a pointer value itself)
  OptionalOrExactly,  // absent (null or size 0), or non-null with size exactly n
};

struct SizeRule {
  SizeKind kind = SizeKind::Any;
  std::uint32_t n = 0;
};

namespace size_rule {
inline constexpr SizeRule Any() { return {SizeKind::Any, 0}; }
inline constexpr SizeRule Exactly(std::uint32_t n) { return {SizeKind::Exactly, n}; }
inline constexpr SizeRule AtLeast(std::uint32_t n) { return {SizeKind::AtLeast, n}; }
inline constexpr SizeRule Required() { return {SizeKind::Required, 0}; }
inline constexpr SizeRule NonNull() { return {SizeKind::NonNull, 0}; }
inline constexpr SizeRule OptionalOrExactly(std::uint32_t n) { return {SizeKind::OptionalOrExactly, n}; }
}  // namespace size_rule

// Whether a buffer meets its rule.
bool SizeRuleHolds(SizeRule rule, const void* buffer, std::uint32_t size);
// An optional buffer that the caller left out (null or size 0).
inline bool Absent(const void* buffer, std::uint32_t size) { return !buffer || size == 0; }

using HostMessageHandler = std::int32_t (*)(PlayerCore& core, const HostMessage& message);

struct HostMessageRow {
  std::uint32_t id = 0;
  const char* name = "";
  HostLock lock = HostLock::None;
  SizeRule in;
  SizeRule out;
  // The answer when the in or out rule fails.
  std::int32_t sizeFailure = -1;
  // Null: the id is listed but its work is not built yet; it answers -1.
  HostMessageHandler handler = nullptr;
};

// The rows of each group of ids (one file each).
std::span<const HostMessageRow> PlayerMessageRows();    // 0x1003-0x1041 (host_messages_player.cpp)
std::span<const HostMessageRow> DialogMessageRows();    // 0x1100-0x1119 (host_messages_dialogs.cpp)
std::span<const HostMessageRow> InternalMessageRows();  // 0x80000002-0x80000008 (host_messages_internal.cpp)

// The row of an id, null for an id the table does not list.
const HostMessageRow* FindHostMessage(std::uint32_t id);
// Every row of every group, in group order (tests, the fuzz target).
std::span<const HostMessageRow* const> AllHostMessages();

// Checks the sizes, takes the row's lock and runs its handler; -1 for an unknown id.
std::int32_t DispatchHostMessage(PlayerCore& core, const HostMessage& message);

}  // namespace orv
