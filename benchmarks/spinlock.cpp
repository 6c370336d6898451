// links: foundation
// What a CSpinLock lock/unlock pair costs the file reader: each transfer from the ring runs under the
// lock, and the last unlock sleeps 1 ms so that a polling waiter can get in. The nested pair shows the
// same work without that sleep, so the difference is the sleep's price.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/sync/spin_lock.h"

namespace {

constexpr size_t kTransfer = 4096;  // one read of the decoder from the ring

struct Ring {
  orv::CSpinLock lock{u"Input"};
  std::vector<char> data = std::vector<char>(1 << 16, 'x');
  size_t readPos = 0;
};

Ring& TheRing() {
  static Ring ring;
  return ring;
}

void Transfer(Ring& ring, char* out) {
  std::memcpy(out, ring.data.data() + ring.readPos, kTransfer);
  ring.readPos = (ring.readPos + kTransfer) % ring.data.size();
}

// The reader's pattern: lock, copy, unlock (the last unlock sleeps).
void BM_LockTransferUnlock(benchmark::State& state) {
  Ring& ring = TheRing();
  std::vector<char> out(kTransfer);
  for (auto _ : state) {
    ring.lock.Lock();
    Transfer(ring, out.data());
    ring.lock.Unlock();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockTransferUnlock)->UseRealTime()->Threads(1)->Threads(2);

// The same pair while the thread already holds the lock: no sleep on unlock.
void BM_NestedLockTransferUnlock(benchmark::State& state) {
  Ring& ring = TheRing();
  std::vector<char> out(kTransfer);
  ring.lock.Lock();
  for (auto _ : state) {
    ring.lock.Lock();
    Transfer(ring, out.data());
    ring.lock.Unlock();
    benchmark::DoNotOptimize(out.data());
  }
  ring.lock.Unlock();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NestedLockTransferUnlock)->UseRealTime();

}  // namespace
