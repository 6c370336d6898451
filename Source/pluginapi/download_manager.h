#pragma once
// The downloader plug-in's download queue: HTTP downloads into files, worked by one background thread with
// a rate limit, a limit on simultaneous downloads and conditions on power, connection type and streaming.
// Asked for with HOSTMSG_CREATE_OBJECT and kIID_DownloadManager (out: one pointer-sized word); the caller
// owns the reference it receives.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace orv {

// {622B8028-CCCC-46BF-A476-630FC9635FA8}
inline constexpr IID kIID_DownloadManager = {
    0x622B8028, 0xCCCC, 0x46BF, {0xA4, 0x76, 0x63, 0x0F, 0xC9, 0x63, 0x5F, 0xA8}};

// The callback's events.
enum DownloadEvent : std::uint32_t {
  DOWNLOAD_STARTED = 0,
  DOWNLOAD_COMPLETING = 1,  // the partial file is complete and about to get its final name
  DOWNLOAD_COMPLETED = 2,   // info's path is the final file name
  DOWNLOAD_REMOVED = 3,     // failed, cancelled or discarded; no partial file is left
};

// GetState's answer.
enum DownloadWorkerState : std::uint32_t {
  DOWNLOADER_NOT_RUNNING = 0,
  DOWNLOADER_IDLE = 1,         // no jobs
  DOWNLOADER_DOWNLOADING = 2,
  DOWNLOADER_WAITING = 3,      // jobs wait and none is active
};

// SetOption's `which`; other values are ignored.
inline constexpr std::uint32_t DOWNLOAD_OPTION_PASS_INTERVAL = 1;  // ms between transfer passes
inline constexpr std::uint32_t DOWNLOAD_OPTION_MAX_COUNT = 2;      // simultaneous downloads

// AddJob's flags.
inline constexpr std::uint32_t DOWNLOAD_IGNORE_CONDITIONS = 0x1;

// Cancel reasons: RemoveJob's `reason` is the caller's own; the queue sets these.
inline constexpr std::uint32_t DOWNLOAD_REASON_CONDITIONS_LOST = 1;  // during the transfer
inline constexpr std::uint32_t DOWNLOAD_REASON_CONDITIONS_UNMET = 2; // when the job was due
inline constexpr std::uint32_t DOWNLOAD_REASON_START_FAILED = 3;

// The `DownloadPreconditions` setting: bits 0-7 allow connection types 0-7 (1 cellular, 2 network adapter,
// 3 Bluetooth, 7 desktop pass-through); the others forbid downloading in a state.
inline constexpr std::uint32_t DOWNLOAD_CONNECTION_MASK = 0xFF;
inline constexpr std::uint32_t DOWNLOAD_NEEDS_EXTERNAL_POWER = 0x100;
inline constexpr std::uint32_t DOWNLOAD_NOT_WHILE_STREAMING = 0x200;

// AddJob's credentials (or null): the user and password go to the URL's own host.
inline constexpr std::uint32_t DOWNLOAD_CREDENTIALS_USER_PASSWORD = 1;  // the only kind used
struct DownloadCredentials {
  std::uint32_t kind = DOWNLOAD_CREDENTIALS_USER_PASSWORD;
  const char16_t* user = nullptr;
  const char16_t* password = nullptr;
};

// DownloadJobInfo::state.
inline constexpr std::uint32_t DOWNLOAD_JOB_STARTED = 1;
inline constexpr std::uint32_t DOWNLOAD_JOB_WAITING = 2;

// GetJobInfo's out record. The caller sets size to sizeof(DownloadJobInfo) and frees url and path.
struct DownloadJobInfo {
  std::uint32_t size = sizeof(DownloadJobInfo);
  Bstr url = nullptr;
  Bstr path = nullptr;  // the destination file
  std::uint32_t state = 0;
  std::uint64_t bytesWritten = 0;
  std::uint64_t total = 0;  // bytesWritten + 1 while the length is unknown
  std::uintptr_t userData = 0;
};
inline constexpr std::uint32_t kDownloadJobInfoSize = sizeof(DownloadJobInfo);

// What the callback gets; the texts are valid only during the call.
struct DownloadEventInfo {
  const char16_t* url = nullptr;
  const char16_t* path = nullptr;  // the final file name with DOWNLOAD_COMPLETED
  std::uintptr_t userData = 0;
};

// Runs on the worker thread for the worker's events, in order, and on the caller's thread for the
// DOWNLOAD_REMOVED of a job that RemoveJob takes off before it started (before RemoveJob returns). The
// queue's lock is not held, so the callback may call the queue back and take locks of its own.
using DownloadCallback = void (*)(void* context, std::uint32_t event, const DownloadEventInfo* info);

// Slots 0-13.
class DownloadManager : public Unknown {
 public:
  // Reads the Download* settings again.
  virtual HRESULT LoadSettings() = 0;
  // Starts the worker when none runs.
  virtual HRESULT Start() = 0;
  // Stops the worker, aborting its transfers' network waits, and joins it; jobs stay queued.
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetCallback(DownloadCallback callback, void* context) = 0;
  virtual HRESULT SetOption(std::uint32_t which, std::uint32_t value) = 0;
  virtual std::uint32_t GetState() = 0;
  virtual std::int32_t GetCount() = 0;
  // E_POINTER for no record or a wrong size, E_FAIL for an index out of range.
  virtual HRESULT GetJobInfo(std::int32_t index, DownloadJobInfo* info) = 0;
  // Data goes to path + ".download" until done. E_FAIL when a job has that URL (in any letter case).
  virtual HRESULT AddJob(const char16_t* url, const char16_t* path, std::uintptr_t userData, std::uint32_t flags,
                         const DownloadCredentials* credentials) = 0;
  // E_FAIL when no such job. A job not started yet reaches the callback (DOWNLOAD_REMOVED) before this
  // returns; a running one is finished by the worker.
  virtual HRESULT RemoveJob(const char16_t* url, std::uint32_t reason) = 0;
  virtual HRESULT RemoveAll() = 0;

 protected:
  ~DownloadManager() = default;
};

}  // namespace orv
