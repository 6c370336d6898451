// links: app
// Bytes as a record of the player's message queues: decoded, and turned into the main window's messages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/queue_thread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_unique<std::uint8_t[]>(size);
  if (size) std::memcpy(bytes.get(), data, size);
  const auto record = orv::DecodeQueueRecord(bytes.get(), size);
  if (!record) return 0;
  if (orv::CommandMessages(*record).size() > 2) __builtin_trap();
  (void)orv::MediaKeyForOperation(record->value < 37 ? record->value + 41 : record->value);
  return 0;
}
