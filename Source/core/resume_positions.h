#pragma once
// The resume positions of files and the playing entries of playlists (bookmarks.dat), with their own
// lock: the user-interface thread stores and saves them, host messages of other threads read them. The
// object lives as long as the core; at shutdown the list is released and every call then does nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/name_value_list.h"
#include "platform/sync/critical_section.h"

namespace orv {

// Resume positions within the first 7.5 s are not kept.
inline constexpr int32_t kResumeThresholdMs = 7500;

class ResumePositions {
 public:
  explicit ResumePositions(const std::u16string& file);

  // Stores the value for the name (a path, or a playlist's source); -1 removes it. Empty names are
  // ignored.
  void Set(std::u16string_view name, int32_t value);
  // The value, -1 when absent.
  int32_t Find(std::u16string_view name);
  // The name stored last; empty when there is none.
  std::u16string LastResumeName();
  void Load();
  void Save();
  void Release();
  // Runs f(NameValueList&) under the lock; nothing once released.
  template <typename F>
  void WithList(F&& f) {
    plat::sync::CriticalSectionLock lock(lock_);
    if (list_) f(*list_);
  }

 private:
  plat::sync::CriticalSection lock_;
  // Guarded by lock_; null once released.
  std::unique_ptr<NameValueList> list_;
};

}  // namespace orv
