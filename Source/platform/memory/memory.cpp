/*
 * Reserves, commits, decommits and releases ranges of pages through the kernel's mapping calls,
 * and reports how much memory and address space is free. When a mapping call fails, errno becomes
 * the platform's last error. A status query tries three sources in turn: the fixed test value, a
 * copy less than 100 ms old, then the system itself, whose answer becomes the next copy. Test
 * value and copy have a mutex each, and neither is held while the system is read.
 */
#include "platform/memory/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/base/errors.h"
#include "platform/files/files.h"

namespace plat::memory {
namespace {

std::mutex g_fakeMutex;
std::optional<MemoryStatus> g_fake;

// A long write asks every few rows; reading /proc costs more than the figures change in this time.
constexpr auto kStatusLife = std::chrono::milliseconds(100);
std::mutex g_lastMutex;
std::optional<MemoryStatus> g_last;
std::chrono::steady_clock::time_point g_lastAt;

// Call this straight after the failing call, since another library call in between may overwrite
// errno.
void SetErrnoError() { plat::SetLastError(plat::files::Win32ErrorFromErrno(errno)); }

// MemAvailable (kB) from /proc/meminfo: free memory plus what the kernel can reclaim cheaply.
bool ReadMemAvailable(uint64_t* bytes) {
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return false;
  char line[256];
  bool found = false;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    // The result is 1 once the label matches and a number follows, so other lines are skipped. A
    // value of 2048 kB gives 2097152 bytes.
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      *bytes = static_cast<uint64_t>(kb) * 1024;
      found = true;
      break;
    }
  }
  std::fclose(f);
  return found;
}

}  // namespace

void* ReserveAddressSpace(size_t size) {
  if (size == 0) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // PROT_NONE makes any access fault until CommitPages opens the range, and MAP_NORESERVE keeps a
  // large reservation from claiming swap space up front.
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    SetErrnoError();
    return nullptr;
  }
  return p;
}

bool CommitPages(void* address, size_t size) {
  // The address must lie on a page boundary or mprotect fails; a size that ends inside a page
  // affects that whole page.
  if (mprotect(address, size, PROT_READ | PROT_WRITE) != 0) {
    SetErrnoError();
    return false;
  }
  return true;
}

bool DecommitPages(void* address, size_t size) {
  // MADV_DONTNEED drops the pages of a private anonymous mapping; they read as zero when committed again.
  if (madvise(address, size, MADV_DONTNEED) != 0 || mprotect(address, size, PROT_NONE) != 0) {
    // The first failing call skips the second, so errno belongs to the one that failed. If only
    // mprotect failed, the contents are already dropped.
    SetErrnoError();
    return false;
  }
  return true;
}

bool ReleaseAddressSpace(void* address, size_t size) {
  if (munmap(address, size) != 0) {
    SetErrnoError();
    return false;
  }
  return true;
}

bool GlobalMemoryStatus(MemoryStatus* status) {
  if (!status) return false;
  {
    std::lock_guard<std::mutex> lock(g_fakeMutex);
    if (g_fake) {
      *status = *g_fake;
      return true;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    if (g_last && now - g_lastAt < kStatusLife) {
      *status = *g_last;
      return true;
    }
  }
  struct sysinfo si;
  if (sysinfo(&si) != 0) {
    SetErrnoError();
    return false;
  }
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  MemoryStatus s;
  s.totalPhys = static_cast<uint64_t>(si.totalram) * unit;
  if (!ReadMemAvailable(&s.availPhys)) {
    // Widening before the addition and the multiplication keeps the sum from overflowing a
    // narrower type.
    s.availPhys = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
  }
  // A 64-bit process has far more address space than memory; a limit (ulimit -v) is what binds.
  constexpr uint64_t kUserSpace = uint64_t{1} << 47;
  s.totalVirtual = kUserSpace;
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < kUserSpace) {
    s.totalVirtual = rl.rlim_cur;
  }
  s.availVirtual = s.totalVirtual;
  if (FILE* f = std::fopen("/proc/self/statm", "re")) {
    unsigned long long pages = 0;
    if (std::fscanf(f, "%llu", &pages) == 1) {
      const uint64_t used = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
      // The clamp prevents unsigned wrap-around: 3 GiB mapped under a 2 GiB limit gives 0. If
      // statm cannot be read, the whole total counts as available.
      s.availVirtual = used < s.totalVirtual ? s.totalVirtual - used : 0;
    }
    std::fclose(f);
  }
  *status = s;
  std::lock_guard<std::mutex> lock(g_lastMutex);
  g_last = s;
  // The age counts from before the system was read, so a slow read shortens the copy's life.
  g_lastAt = now;
  return true;
}

void SetMemoryStatusForTest(const MemoryStatus* status) {
  std::lock_guard<std::mutex> lock(g_fakeMutex);
  if (status) {
    g_fake = *status;
  } else {
    g_fake.reset();
  }
}

}  // namespace plat::memory
