#pragma once
// Blob values: their bytes live in the library's blob store, and a value in memory is a shared
// BlobRecord that points at a store entry. Until the library database stands behind the store, an
// in-memory store does.
#include <atomic>
#include <cstdint>

namespace orv {

using BlobEntryHandle = std::uint32_t;
inline constexpr BlobEntryHandle kNoBlobEntry = 0xFFFFFFFF;  // 0 means none as well

// What blob records need of the store. Entries are counted: every reference a record takes or drops is
// reported with AdjustBlobEntry; an entry whose count falls back to 0 is forgotten.
class BlobStore {
 public:
  virtual ~BlobStore() = default;
  // Stores the bytes (or finds them stored) and answers their entry, kNoBlobEntry on failure. The new
  // entry's count is not raised: the caller reports its reference.
  virtual BlobEntryHandle GetBlobEntryFor(const void* bytes, std::uint32_t size, std::uint32_t crc) = 0;
  // +n references or -n releases; nothing for no entry. Returns 0.
  virtual int AdjustBlobEntry(BlobEntryHandle entry, int delta) = 0;
  // Copies the entry's bytes; false for no entry, an unknown one or a size other than the stored one.
  virtual bool ReadBlobBytes(BlobEntryHandle entry, void* buffer, std::uint32_t size) = 0;
  // Order of two entries: 0 for the same one (or both none), none first, then a stable order.
  virtual int CompareBlobEntries(BlobEntryHandle a, BlobEntryHandle b) = 0;
};

// The store blob records use; the in-memory store until the library sets its own. Null means no store:
// no record can then be made or read. Returns the store that was current.
BlobStore* GetBlobStore();
BlobStore* SetBlobStore(BlobStore* store);
// How many entries of the process's in-memory store are alive (for tests).
std::size_t MemoryBlobStoreEntryCount();

// Reflected CRC-32 (0xEDB88320), register starting at 0, no final inversion.
std::uint32_t BlobCrc(const void* bytes, std::uint32_t size);

// A blob value shared by every TagValue that holds it. Counted with interlocked operations; each
// reference is also reported to the store entry.
class BlobRecord {
 public:
  // Null for no data, size 0, no store or a store failure. The record starts with one reference.
  static BlobRecord* Create(const void* bytes, std::uint32_t size);
  // For bytes already stored (read back from the library); null for no entry or size 0. Without a store
  // the current one is meant.
  static BlobRecord* FromStored(BlobEntryHandle entry, std::uint32_t size, BlobStore* store = nullptr);

  void AddRef();
  void Release();

  std::uint32_t Size() const { return size_; }
  BlobEntryHandle Entry() const { return entry_; }
  BlobStore* Store() const { return store_; }
  // The caller's size must equal the record's.
  bool Read(void* buffer, std::uint32_t size) const;

  // Same record 0; a missing record first; then by size, then by entry.
  static int Compare(const BlobRecord* a, const BlobRecord* b);

 private:
  BlobRecord(BlobStore* store, BlobEntryHandle entry, std::uint32_t size) : store_(store), entry_(entry), size_(size) {}
  ~BlobRecord() = default;

  BlobStore* store_;
  BlobEntryHandle entry_;
  std::uint32_t size_;
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace orv
