#include "gen_suite/library_status.h"

#include <atomic>

#include "gen_suite/host.h"

namespace gen_suite {

namespace {

// isOpen (bit 0), hasFailed (bit 1) and the flags word (bits 32-63) in one word.
std::atomic<std::uint64_t> g_status{0};
orv::MediaLibrary* g_library = nullptr;

void OnLibraryEvent(std::int32_t event, void*, const char16_t*, const void*) {
  if (event != orv::EVT_LIBRARY_OPENED && event != orv::EVT_LIBRARY_STATUS_CHANGED && event != orv::EVT_LIBRARY_CLOSED)
    return;
  if (orv::MediaLibrary* library = GetLibrary()) {
    RefreshSharedLibraryStatus(library);
    library->Release();
  }
}

constexpr std::int32_t kEvents[] = {orv::EVT_LIBRARY_OPENED, orv::EVT_LIBRARY_STATUS_CHANGED, orv::EVT_LIBRARY_CLOSED};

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
  g_status = (std::uint64_t{status.flags} << 32) | (status.hasFailed ? 2u : 0u) | (status.isOpen ? 1u : 0u);
}

void RefreshSharedLibraryStatus(orv::MediaLibrary* library) {
  orv::LibraryStatus status;
  if (library && orv::Succeeded(library->GetStatus(&status))) StoreSharedLibraryStatus(status);
}

void StartLibraryStatus() {
  if (g_library) return;
  g_library = GetLibrary();
  if (!g_library) return;
  for (std::int32_t event : kEvents) g_library->Subscribe(event, 0, OnLibraryEvent, nullptr);
  RefreshSharedLibraryStatus(g_library);
}

void StopLibraryStatus() {
  if (!g_library) return;
  for (std::int32_t event : kEvents) g_library->Unsubscribe(event, 0, OnLibraryEvent, nullptr);
  g_library->Release();
  g_library = nullptr;
}

}  // namespace gen_suite
