#pragma once
// The recently-used lists (file "mrulist.dat"), as the core uses them.
#include <memory>
#include <string>

namespace orv {

class CoreMruList {
 public:
  virtual ~CoreMruList() = default;
  virtual void Load() = 0;
  virtual void Save() = 0;
};

std::unique_ptr<CoreMruList> MakeMruListStandIn(const std::u16string& file);

}  // namespace orv
