/*
 * Shares the library's last known status between threads by packing it into one atomic word, so
 * all three fields come from the same store.
 */
#include "gen_suite/library_status.h"

#include <atomic>

namespace gen_suite {

namespace {

// isOpen (bit 0), hasFailed (bit 1) and the flags word (bits 32-63) in one word.
std::atomic<std::uint64_t> g_status{0};

}  // namespace

orv::LibraryStatus SharedLibraryStatus() {
  const std::uint64_t word = g_status.load();
  orv::LibraryStatus status;
  status.isOpen = word & 1;
  status.hasFailed = (word >> 1) & 1;
  status.flags = static_cast<std::uint32_t>(word >> 32);
  return status;
}

void StoreSharedLibraryStatus(const orv::LibraryStatus& status) {
  // An open library with flags 5 and no failure is stored as 0x0000000500000001.
  g_status = (std::uint64_t{status.flags} << 32) | (status.hasFailed ? 2u : 0u) | (status.isOpen ? 1u : 0u);
}

void RefreshSharedLibraryStatus(orv::MediaLibrary* library) {
  orv::LibraryStatus status;
  if (library && orv::Succeeded(library->GetStatus(&status))) StoreSharedLibraryStatus(status);
}

}  // namespace gen_suite
