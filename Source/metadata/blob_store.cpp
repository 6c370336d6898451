/*
 * Keeps blob bytes once per distinct content and hands out counted records that point at them. A
 * record is made by hashing the bytes, asking the current store for an entry and reporting one
 * reference. From then on the record's own count decides when the record is deleted, and the
 * entry's count decides when the bytes go. The in-memory store guards its entries and its CRC
 * index with one mutex. A record keeps the store it was made with, so replacing the current store
 * affects only records made later, and the old store must outlive its records.
 */
#include "metadata/blob_store.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/base/crc32.h"

namespace orv {

namespace {

class InMemoryBlobStore final : public BlobStore {
 public:
  BlobEntryHandle GetBlobEntryFor(const void* bytes, std::uint32_t size, std::uint32_t crc) override {
    if (!bytes || size == 0) return kNoBlobEntry;
    std::lock_guard lock(mutex_);
    // Equal bytes share one entry, as rows of the library's blob table do.
    auto range = byCrc_.equal_range(crc);
    // The CRC only narrows the search; size and bytes decide, so two blobs with the same CRC get
    // separate entries.
    for (auto it = range.first; it != range.second; ++it) {
      const Entry& e = entries_.at(it->second);
      if (e.bytes.size() == size && std::memcmp(e.bytes.data(), bytes, size) == 0) return it->second;
    }
    // Checked after the search, so bytes already held are still found once the handles run out;
    // 0xFFFFFFFF is never given out as a handle.
    if (nextHandle_ == kNoBlobEntry) return kNoBlobEntry;
    const BlobEntryHandle handle = nextHandle_++;
    Entry& e = entries_[handle];
    e.bytes.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
    e.crc = crc;
    byCrc_.emplace(crc, handle);
    return handle;
  }

  int AdjustBlobEntry(BlobEntryHandle entry, int delta) override {
    if (entry == 0 || entry == kNoBlobEntry) return 0;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(entry);
    if (it == entries_.end()) return 0;
    if (delta > 0) {
      it->second.refs += static_cast<std::uint32_t>(delta);
      return 0;
    }
    // Stops at 0 rather than wrapping: with one reference left, a delta of -3 takes the count to 0
    // and the entry is forgotten.
    for (int i = 0; i < -delta && it->second.refs > 0; ++i) --it->second.refs;
    if (it->second.refs == 0) Forget(it);
    return 0;
  }

  bool ReadBlobBytes(BlobEntryHandle entry, void* buffer, std::uint32_t size) override {
    if (!buffer) return false;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(entry);
    if (it == entries_.end() || it->second.bytes.size() != size) return false;
    std::memcpy(buffer, it->second.bytes.data(), size);
    return true;
  }

  int CompareBlobEntries(BlobEntryHandle a, BlobEntryHandle b) override {
    const bool hasA = a != 0 && a != kNoBlobEntry, hasB = b != 0 && b != kNoBlobEntry;
    if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
  }

  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc = 0;
    std::uint32_t refs = 0;
  };

  // The caller holds mutex_. The index row goes first, because finding it needs the CRC and the
  // handle kept with the entry.
  void Forget(std::map<BlobEntryHandle, Entry>::iterator it) {
    auto range = byCrc_.equal_range(it->second.crc);
    for (auto c = range.first; c != range.second; ++c) {
      if (c->second == it->first) {
        byCrc_.erase(c);
        break;
      }
    }
    entries_.erase(it);
  }

  std::mutex mutex_;
  std::map<BlobEntryHandle, Entry> entries_;
  std::multimap<std::uint32_t, BlobEntryHandle> byCrc_;
  BlobEntryHandle nextHandle_ = 1;
};

InMemoryBlobStore& Memory() {
  // Never destroyed: records held by static objects may still report to it while the process exits.
  static auto* store = new InMemoryBlobStore;
  return *store;
}

std::atomic<BlobStore*>& Current() {
  static std::atomic<BlobStore*> current{&Memory()};
  return current;
}

}  // namespace

BlobStore* GetBlobStore() { return Current().load(); }
BlobStore* SetBlobStore(BlobStore* store) { return Current().exchange(store); }
std::size_t MemoryBlobStoreEntryCount() { return Memory().Count(); }

std::uint32_t BlobCrc(const void* bytes, std::uint32_t size) {
  std::uint32_t crc = 0;
  Crc32Update(crc, bytes, size);
  return crc;
}

BlobRecord* BlobRecord::Create(const void* bytes, std::uint32_t size) {
  BlobStore* store = GetBlobStore();
  if (!bytes || size == 0 || !store) return nullptr;
  const BlobEntryHandle entry = store->GetBlobEntryFor(bytes, size, BlobCrc(bytes, size));
  if (entry == kNoBlobEntry || entry == 0) return nullptr;
  store->AdjustBlobEntry(entry, +1);
  return new BlobRecord(store, entry, size);
}

BlobRecord* BlobRecord::FromStored(BlobEntryHandle entry, std::uint32_t size, BlobStore* store) {
  if (!store) store = GetBlobStore();
  if (entry == kNoBlobEntry || entry == 0 || size == 0 || !store) return nullptr;
  store->AdjustBlobEntry(entry, +1);
  return new BlobRecord(store, entry, size);
}

void BlobRecord::AddRef() {
  refs_.fetch_add(1, std::memory_order_relaxed);
  store_->AdjustBlobEntry(entry_, +1);
}

void BlobRecord::Release() {
  // Reported before the record's own count drops: after that, another thread's release may already
  // have deleted the record, and store_ and entry_ with it.
  store_->AdjustBlobEntry(entry_, -1);
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool BlobRecord::Read(void* buffer, std::uint32_t size) const {
  if (size != size_ || !buffer) return false;
  return store_->ReadBlobBytes(entry_, buffer, size);
}

int BlobRecord::Compare(const BlobRecord* a, const BlobRecord* b) {
  if (a == b) return 0;
  if (!a || !b) return a ? 1 : -1;
  if (a->size_ != b->size_) return a->size_ < b->size_ ? -1 : 1;
  // Handles mean something only within one store, so records of different stores are ordered by
  // store address.
  if (a->store_ != b->store_) return a->store_ < b->store_ ? -1 : 1;
  return a->store_->CompareBlobEntries(a->entry_, b->entry_);
}

}  // namespace orv
