#pragma once
// For tests of the real core's folder lists: Local Content is one folder alone, without the default
// exclusions (test folders lie in the temp folder, which they name) and without a smallest file size;
// the settings are given back at the end. And the main window's loop with the core's idle step.
#include <functional>
#include <memory>
#include <string>

#include "core/player_core.h"
#include "foundation/settings.h"
#include "foundation/text/string_list.h"
#include "platform/sync/thread.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"

namespace orv::testing {

class LocalContentSettings {
 public:
  explicit LocalContentSettings(const std::u16string& folder) {
    Settings& settings = GetSettings();
    watched_ = std::move(settings.mediaPathWatch);
    settings.mediaPathWatch = std::make_unique<StringList>(folder);
    excluded_ = std::move(settings.mediaPathExclude);
    minimumSize_ = settings.minimumSizeAudioFile;
    settings.minimumSizeAudioFile = 0;
  }
  ~LocalContentSettings() {
    Settings& settings = GetSettings();
    settings.mediaPathWatch = std::move(watched_);
    settings.mediaPathExclude = std::move(excluded_);
    settings.minimumSizeAudioFile = minimumSize_;
  }
  LocalContentSettings(const LocalContentSettings&) = delete;
  LocalContentSettings& operator=(const LocalContentSettings&) = delete;

 private:
  std::unique_ptr<StringList> watched_, excluded_;
  int32_t minimumSize_ = 0;
};

// Messages and the core's idle step (again after the wait it asks for, as the main window's idle timer
// runs it) until `done` holds; false when the time (real time) ran out first.
inline bool PumpCore(PlayerCore& core, const std::function<bool()>& done, uint32_t limitMs = 20000) {
  const uint32_t start = plat::time::GetTickCount();
  uint32_t nextIdle = start;
  while (!done()) {
    if (plat::time::GetTickCount() - start > limitMs) return false;
    plat::ui::MSG msg;
    while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
    const uint32_t now = plat::time::GetTickCount();
    if (now - nextIdle < 0x80000000u) {
      uint32_t wait = 0;
      core.DoIdleWork(&wait);
      nextIdle = now + wait;
    }
    plat::sync::Sleep(2);
  }
  return true;
}

}  // namespace orv::testing
