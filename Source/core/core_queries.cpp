// The core's pass-throughs to the library and the job scheduler, and its small operations: decoder
// control, keys, the backlight and image decodes.
#include "core/player_core.h"
#include "platform/sync/thread_id.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"

namespace orv {

int32_t PlayerCore::MarkSourcePresent(const std::u16string& path) {
  // Without a library this is a failure code, unlike the queries below, which answer 0 or 1.
  return library_ ? library_->MarkSourcePresent(path, false) : E_FAIL;
}

void PlayerCore::InvalidateLocalSources() {
  if (library_ && !settings_.disableLocalContent) library_->InvalidateLocalSources();
}

void PlayerCore::SetLibraryScanMode(int32_t mode) {
  // Runs before the library check, so a mode change refreshes the backlog even when there is no
  // library.
  CountJobBacklog();
  if (!library_) return;
  switch (mode) {
    case 1: library_->SetFlags(LIBSTATE_SCANNING, LIBSTATE_SCANNING); break;
    // The first argument holds the new bits and the second the mask of bits to change, so this
    // clears what mode 1 sets.
    case 2: library_->SetFlags(0, LIBSTATE_SCANNING); break;
    case 3: {
      constexpr uint32_t kBits = LIBSTATE_SCAN_ACTIVE | LIBSTATE_BATCH_WRITE;
      library_->SetFlags(kBits, kBits);
      break;
    }
    case 4: {
      // The worker clears the scan's bits when it next runs.
      constexpr uint32_t kLater = ClearLater(LIBSTATE_SCAN_ACTIVE | LIBSTATE_SCANNING | LIBSTATE_BATCH_WRITE);
      // The group-work bit is raised before the clear-later marks are set and dropped only after
      // them, so the marks are placed while it is up.
      library_->SetFlags(LIBSTATE_GROUP_WORK, LIBSTATE_GROUP_WORK);
      library_->SetFlags(kLater, kLater);
      library_->SetFlags(0, LIBSTATE_GROUP_WORK);
      break;
    }
    case 5: library_->ScheduleMaintenance(); break;
    default: break;
  }
}

// Without a library the answer is 1, idle.
int32_t PlayerCore::IsLibraryIdle() { return library_ && library_->IsBusy() ? 0 : 1; }

// The library looks at the file itself (once): a missing file or a folder is never current.
int32_t PlayerCore::IsLibraryRowCurrent(const std::u16string& path) {
  if (!library_ || path.empty()) return 0;
  // Starts as stale, so a failed call and a stale row both answer 0.
  bool stale = true;
  return library_->IsSourceStale(path, &stale) >= 0 && !stale ? 1 : 0;
}

// Like IsLibraryRowCurrent, but compares with the size and write time that the caller's scan
// already has.
int32_t PlayerCore::CheckScannedFile(const std::u16string& path, uint64_t size, uint64_t lastWrite) {
  if (!library_ || path.empty()) return 0;
  bool stale = true;
  return library_->CheckScannedFile(path, size, lastWrite, &stale) >= 0 && !stale ? 1 : 0;
}

int32_t PlayerCore::AddJobTime(int32_t value) {
  CountJobBacklog();
  return jobScheduler_ && jobScheduler_->AddTime(value) != 0 ? 1 : 0;
}

// The host is asked only on the core thread; another thread gets the sum stored by the last count
// there. Both counters start at 0, so a message that nobody answers adds nothing: 1 active and 3
// in progress store 4.
uint32_t PlayerCore::CountJobBacklog() {
  if (plat::sync::GetCurrentThreadId() != coreThread_) return jobBacklog_.load();
  uint32_t active = 0;
  uint32_t progress = 0;
  SendHostMessage(HOSTMSG_GET_SCAN_ACTIVE, nullptr, 0, &active, sizeof(active));
  SendHostMessage(HOSTMSG_GET_SCAN_PROGRESS, nullptr, 0, &progress, sizeof(progress));
  jobBacklog_.store(active + progress);
  return active + progress;
}

void PlayerCore::RegisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) {
  if (jobScheduler_) jobScheduler_->RegisterJob(job, state);
}

void PlayerCore::UnregisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) {
  if (jobScheduler_) jobScheduler_->UnregisterJob(job, state);
}

int32_t PlayerCore::DecoderControl(uint32_t command, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  DecModule* decoder = modules_->CurrentDecoder();
  // The control entry of a decoder record is optional; -1 stands for no decoder as well as for no
  // entry.
  if (!decoder || !decoder->control) return -1;
  return decoder->control(command, in, inSize, out, outSize);
}

intptr_t PlayerCore::HandleKey(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                               plat::ui::LPARAM lParam) {
  const intptr_t answer = mainWindowLink_->HandleButtonKeyMessage(window, message, wParam, lParam);
  // A key from a control (the playlist screen's list, a dialog's field) gives the keys back to the view.
  if (window) {
    if (plat::ui::HWND skin = GetSkinWindow()) plat::ui::SetFocus(skin);
  }
  return answer;
}

// Returns 0 and leaves the hold as it is while no video is shown. Otherwise the hold is on only
// during unpaused playback, so a pause releases it.
int32_t PlayerCore::UpdateBacklightHold() {
  if (!(state_ & kStateVideoShown)) return 0;
  mainWindowLink_->SetBacklightHold(IsPlaying() && !IsPaused());
  return 1;
}

plat::gdi::HBITMAP PlayerCore::RunOffUiThread(int32_t threadFlag, plat::ui::HWND window, const ImageRequest& request) {
  // The flag is true only when the caller asks for it, the window belongs to the calling thread
  // and the scaled decoder is not requested. A null window makes it false.
  const bool onThread = threadFlag != 0 && window &&
                        plat::ui::GetWindowThreadProcessId(window, nullptr) == plat::sync::GetCurrentThreadId() &&
                        !(request.flags & IMAGEREQ_SCALED_DECODER);
  return imageThreads_.Run(onThread, mainWindowHandle_, request);
}

}  // namespace orv
