#pragma once
// The disk cache of fetched documents, sized by the httpCacheStorageSize setting. The core fetches
// through it (PlayerCore::FetchToFile); the real cache is core/stream_cache.h.
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/files/files.h"

namespace orv {

class CoreStreamCache {
 public:
  virtual ~CoreStreamCache() = default;
  // Whether an entry for the URL is valid at `time` (any entry when time is null).
  virtual bool Lookup(std::u16string_view url, const plat::files::FileTime* time) = 0;
  // Writes the cached copy at the file's position; false when it is missing or a write fell short.
  virtual bool CopyToFile(std::u16string_view url, plat::files::File& file) = 0;
  // Whether a document of `size` bytes may be stored now; may evict older entries to make room.
  virtual bool MakeRoom(std::u16string_view url, std::uint64_t size) = 0;
  // Copies `size` bytes from the source's position into a new entry (null expiry: never expires).
  virtual void Store(std::u16string_view url, plat::files::File& source, std::uint64_t size,
                     const plat::files::FileTime* expiry) = 0;
  // Deletes every entry and its file.
  virtual void Clear() = 0;
};

// The real cache in the settings' cache folder.
std::unique_ptr<CoreStreamCache> MakeStreamCache(std::int32_t storageSize);

}  // namespace orv
