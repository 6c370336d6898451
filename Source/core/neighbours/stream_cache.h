#pragma once
// The disk cache of fetched data, sized by the httpCacheStorageSize setting.
#include <cstdint>
#include <memory>

namespace orv {

class CoreStreamCache {
 public:
  virtual ~CoreStreamCache() = default;
};

std::unique_ptr<CoreStreamCache> MakeStreamCacheStandIn(int32_t storageSize);

}  // namespace orv
