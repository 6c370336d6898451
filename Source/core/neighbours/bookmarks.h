#pragma once
// Resume positions and user bookmarks (file "bookmarks.dat"), as the core uses them.
#include <memory>
#include <string>

namespace orv {

class CoreBookmarks {
 public:
  virtual ~CoreBookmarks() = default;
  virtual void Load() = 0;
};

std::unique_ptr<CoreBookmarks> MakeBookmarksStandIn(const std::u16string& file);

}  // namespace orv
