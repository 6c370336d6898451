#pragma once
// The current playlist as the core uses it (the playlist object is built separately; an adapter
// puts it behind this).
#include <cstdint>
#include <memory>
#include <string>

namespace orv {

class CorePlaylist {
 public:
  virtual ~CorePlaylist() = default;
  virtual void LoadCurrentState() = 0;
  // Index of the current entry, -1 when none.
  virtual int32_t CurrentIndex() const = 0;
  // Path and display name of the current entry; false when there is none.
  virtual bool CurrentEntry(std::u16string* path, std::u16string* displayName) const = 0;
  // Moves to the next entry by the play order; false when there is none.
  virtual bool Next() = 0;
  // Reads the current entry's title and length again.
  virtual void RequestEntryInfo() = 0;
  // Rebuilds the list of playlist files (used when local content is off).
  virtual void RefreshPlaylistFilesList() = 0;
};

// An empty playlist.
std::unique_ptr<CorePlaylist> MakePlaylistStandIn();

}  // namespace orv
