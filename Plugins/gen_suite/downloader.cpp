#include "gen_suite/downloader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "gen_suite/com_object.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/records.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/net/connection.h"
#include "platform/power/power.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/http_reader_controls.h"

namespace gen_suite {

namespace {

using Clock = std::chrono::steady_clock;
using orv::HRESULT;

constexpr char16_t kGuardName[] = u"OrvantoDownloaderPlugin";
constexpr std::uint32_t kCancelled = 1;
constexpr std::uint32_t CancelCode(std::uint32_t reason) { return reason << 16 | kCancelled; }
constexpr auto kConditionsCacheTime = std::chrono::milliseconds(5000);
constexpr std::uint32_t kIdleWaitMs = 60000;
constexpr int kMaxNameTries = 1000;
// A pass interval below this would have the worker spin while it waits for data.
constexpr std::uint32_t kMinPassIntervalMs = 10;
// Where a finished download says which URL it came from (the desktop's convention for downloads).
constexpr char kOriginAttribute[] = "user.xdg.origin.url";

// A transfer that receives less than this many bytes in any such window fails (tests make both smaller).
std::atomic<std::int64_t> g_slowWindowMs{60000};
std::atomic<std::uint64_t> g_slowMinBytes{4096};

// What the player plays, for DOWNLOAD_NOT_WHILE_STREAMING.
std::atomic<bool> g_playing{false};
std::atomic<bool> g_streaming{false};

// ---- File names -----------------------------------------------------------------------------------------

// Cut at a character boundary, so a cut name stays valid UTF-8.
std::string CutUtf8(std::string text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

struct NameParts {
  std::string folder;  // with its trailing '/'
  std::string stem;
  std::string extension;  // from the last '.' of the last name, or empty
};

NameParts SplitName(const std::string& path) {
  NameParts parts;
  const std::size_t slash = path.rfind('/');
  parts.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A "." in a folder's name is no extension; neither is a tail too long to keep whole.
  if (dot == std::string::npos || name.size() - dot > kMaxNameBytes / 4) {
    parts.stem = name;
  } else {
    parts.stem = name.substr(0, dot);
    parts.extension = name.substr(dot);
  }
  return parts;
}

std::string BuildName(const std::string& path, std::string_view insert, std::string_view suffix) {
  const NameParts parts = SplitName(path);
  const std::string tail = std::string(insert) + parts.extension + std::string(suffix);
  const std::size_t room = kMaxNameBytes > tail.size() ? kMaxNameBytes - tail.size() : 0;
  return parts.folder + CutUtf8(parts.stem, room) + tail;
}

// The destination's n-th name (1: the destination itself), with a suffix after the extension.
std::string NumberedName(const std::string& path, int n, std::string_view suffix = {}) {
  return BuildName(path, n == 1 ? std::string() : "[" + std::to_string(n) + "]", suffix);
}

// The URL a finished download came from, as it noted; nullopt when the file notes none.
std::optional<std::string> DownloadOrigin(const std::string& path) {
  char buffer[8192];
  const ssize_t n = getxattr(path.c_str(), kOriginAttribute, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

// 0, or the errno of a move that did not happen.
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  // A file system without the flag: a hard link fails just as well on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The partial file, created or taken over, with an exclusive lock held as long as the descriptor is
// open: a partial file nobody holds locked is what a crashed writer left, and it starts again. -1 when
// another writer holds it or it cannot be made.
int OpenPartialFile(const std::string& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool fresh = fd >= 0;
    if (!fresh) {
      if (errno != EEXIST) return -1;
      fd = plat::files::OpenNoWait(name, O_WRONLY | O_NOFOLLOW);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // gone in between: make it anew
        return -1;
      }
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!fresh && ftruncate(fd, 0) != 0)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

// "user:password@" with every byte outside the unreserved set escaped, so that no character of either
// can move the request to another host; the HTTP client unescapes them for its Authorization line.
std::string EscapeUserInfo(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : plat::text::Utf16ToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// ---- The queue ------------------------------------------------------------------------------------------

class Downloader final : public ComObject<orv::DownloadManager, orv::kIID_DownloadManager> {
 public:
  Downloader() : ComObject(0) { LoadSettings(); }
  ~Downloader() override;

  HRESULT LoadSettings() override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT SetCallback(orv::DownloadCallback callback, void* context) override;
  HRESULT SetOption(std::uint32_t which, std::uint32_t value) override;
  std::uint32_t GetState() override;
  std::int32_t GetCount() override;
  HRESULT GetJobInfo(std::int32_t index, orv::DownloadJobInfo* info) override;
  HRESULT AddJob(const char16_t* url, const char16_t* path, std::uintptr_t userData, std::uint32_t flags,
                 const orv::DownloadCredentials* credentials) override;
  HRESULT RemoveJob(const char16_t* url, std::uint32_t reason) override;
  HRESULT RemoveAll() override;
  void SetUnknownFileCheck(UnknownFileCheck check) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    unknownFileCheck_ = std::move(check);
  }

 private:
  // What only the worker touches while a job runs.
  struct Transfer {
    orv::ReaderRecord* reader = nullptr;
    std::shared_ptr<plat::sync::Event> stateEvent, dataEvent;
    std::vector<unsigned char> buffer;
    std::int32_t readerState = 0;
    std::uint64_t written = 0;
    std::int64_t total = 0;
    bool finished = false;
    bool failed = false;  // too slow, a write failed or the reader failed: never complete
    // How much had arrived when: the oldest entry is the last one at or before the window's start.
    struct Progress {
      Clock::time_point at;
      std::uint64_t written;
    };
    std::deque<Progress> progress;
    // Bytes arrived; when the window holds less than its minimum, the transfer has failed.
    void Received(Clock::time_point now);
    bool TooSlow(Clock::time_point now);
  };
  struct Job {
    std::u16string url, path;
    std::string finalName, partialName;
    int number = 1;  // which of the destination's names the job holds
    std::uintptr_t userData = 0;
    std::uint32_t flags = 0;
    std::string userInfo;  // escaped "user:password@", or empty
    bool started = false;
    std::uint32_t cancel = 0;
    std::uint64_t written = 0;
    std::int64_t total = 0;
    // The worker's while started; the locked partial file stays open until it is renamed or deleted.
    int fd = -1;
    std::unique_ptr<Transfer> transfer;
  };
  using JobPtr = std::shared_ptr<Job>;
  // Callbacks and file moves wait until the lock is let go.
  struct Action {
    enum Kind { Notify, Finish, Discard } kind;
    JobPtr job;
    std::uint32_t event = 0;
  };

  void Worker();
  void TransferPass(Clock::time_point* lastSweep, std::vector<Action>* actions);
  void StartPass(std::vector<Action>* actions);
  void EndTransfers(std::vector<Action>* actions);
  bool CheckConditions(const Job& job);
  bool StartTransfer(Job& job, std::uint32_t bufferSize, std::uint32_t priority);
  bool TransferStep(Job& job);
  void CloseTransfer(Job& job);
  void Run(std::vector<Action>& actions);
  // Takes a finished job off the list, once its file is in place or gone.
  void Forget(const JobPtr& job);
  // Under lock_: the first name that no other job holds and that is free or already this URL's download
  // (with answers: or a file of unknown origin that the check did not take for another's). False with
  // the name whose file notes no origin and that `answers` lacks.
  bool ChooseName(Job& job, const std::map<std::string, bool>* answers, std::string* unanswered) const;
  bool NameHeldByOther(const Job& job, const std::string& name);
  void Notify(const Job& job, std::uint32_t event, const std::u16string& path);
  static void DropPartial(Job& job);
  bool WaitForWork(std::uint32_t timeoutMs);
  std::size_t ActiveLocked() const;
  void Abort(orv::ReaderRecord* reader);

  std::recursive_mutex lock_;
  std::vector<JobPtr> jobs_;
  orv::DownloadCallback callback_ = nullptr;
  void* context_ = nullptr;
  UnknownFileCheck unknownFileCheck_;
  std::uint32_t state_ = orv::DOWNLOADER_NOT_RUNNING;
  std::uint32_t passIntervalMs_ = 2048;
  std::uint32_t maxCount_ = 1;
  std::uint32_t priority_ = 4;
  std::uint32_t conditions_ = 0x18C;
  std::uint32_t bufferSize_ = 524288;
  bool lastAnswer_ = false;
  Clock::time_point lastCheck_{};

  std::unique_ptr<plat::sync::Thread> thread_;
  std::mutex signalMutex_;
  std::condition_variable signal_;
  bool wake_ = false;
  bool stop_ = false;

  // Readers the worker holds open, so that Stop can break their waits off.
  std::mutex readersMutex_;
  std::set<orv::ReaderRecord*> readers_;
  bool aborting_ = false;
};

Downloader::~Downloader() {
  Stop();
  std::vector<Action> actions;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (JobPtr& job : jobs_) actions.push_back({Action::Discard, job});
    jobs_.clear();
  }
  Run(actions);
}

HRESULT Downloader::LoadSettings() {
  const std::uint32_t buffer = std::clamp<std::uint32_t>(GetPluginDword(u"DownloadBufferSize", 524288), 4096, 64u << 20);
  const std::uint32_t kbps = GetPluginDword(u"DownloadMaxKbps", 256);
  const std::uint32_t count = GetPluginDword(u"DownloadMaxCount", 1);
  const std::uint32_t conditions = GetPluginDword(u"DownloadPreconditions", 0x18C);
  const std::uint32_t priority = GetPluginDword(u"DownloadThreadPriority", 4);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  bufferSize_ = buffer;
  passIntervalMs_ = std::max(buffer / std::max<std::uint32_t>(kbps, 1), kMinPassIntervalMs);
  maxCount_ = count;
  conditions_ = conditions;
  priority_ = priority;
  lastCheck_ = Clock::now() - kConditionsCacheTime;
  return orv::S_OK;
}

HRESULT Downloader::Start() {
  if (thread_ && thread_->StopRequested()) {
    if (thread_->Id() == plat::sync::GetCurrentThreadId()) return orv::E_FAIL;
    thread_->Join();  // stopped from its own callback
    thread_.reset();
  }
  if (thread_) return orv::S_OK;
  {
    std::lock_guard<std::mutex> lock(signalMutex_);
    stop_ = false;
    wake_ = true;  // jobs queued meanwhile start at once
  }
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    aborting_ = false;
  }
  thread_ = std::make_unique<plat::sync::Thread>();
  if (!thread_->Start([this](plat::sync::StopToken) -> std::uint32_t {
        Worker();
        return 0;
      })) {
    thread_.reset();
    return orv::E_FAIL;
  }
  return orv::S_OK;
}

// The worker's network waits are broken off rather than waited out, and it is always joined.
HRESULT Downloader::Stop() {
  if (!thread_) return orv::S_OK;
  {
    std::lock_guard<std::mutex> lock(signalMutex_);
    stop_ = true;
  }
  signal_.notify_all();
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    aborting_ = true;
    for (orv::ReaderRecord* reader : readers_) Abort(reader);
  }
  thread_->RequestStop();
  // A callback cannot wait for its own thread: the next Start or the last Release joins it.
  if (thread_->Id() == plat::sync::GetCurrentThreadId()) return orv::S_OK;
  thread_->Join();
  thread_.reset();
  return orv::S_OK;
}

void Downloader::Abort(orv::ReaderRecord* reader) {
  std::atomic_ref<orv::ModuleWord>(reader->openFlags).fetch_or(orv::READER_OPEN_ABORT);
}

HRESULT Downloader::SetCallback(orv::DownloadCallback callback, void* context) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  callback_ = callback;
  context_ = context;
  return orv::S_OK;
}

HRESULT Downloader::SetOption(std::uint32_t which, std::uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (which == orv::DOWNLOAD_OPTION_PASS_INTERVAL) passIntervalMs_ = std::max(value, kMinPassIntervalMs);
  if (which == orv::DOWNLOAD_OPTION_MAX_COUNT) maxCount_ = value;
  return orv::S_OK;
}

std::uint32_t Downloader::GetState() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return state_;
}

std::int32_t Downloader::GetCount() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return static_cast<std::int32_t>(jobs_.size());
}

HRESULT Downloader::GetJobInfo(std::int32_t index, orv::DownloadJobInfo* info) {
  if (!info || info->size != sizeof(orv::DownloadJobInfo)) return orv::E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= jobs_.size()) return orv::E_FAIL;
  const Job& job = *jobs_[static_cast<std::size_t>(index)];
  info->url = plat::text::SysAllocString(job.url.c_str());
  info->path = plat::text::SysAllocString(job.path.c_str());
  info->state = job.started ? orv::DOWNLOAD_JOB_STARTED : orv::DOWNLOAD_JOB_WAITING;
  info->bytesWritten = job.written;
  info->total = job.total < 0 ? job.written + 1 : static_cast<std::uint64_t>(job.total);
  info->userData = job.userData;
  return orv::S_OK;
}

HRESULT Downloader::AddJob(const char16_t* url, const char16_t* path, std::uintptr_t userData, std::uint32_t flags,
                           const orv::DownloadCredentials* credentials) {
  if (!url || !path) return orv::E_POINTER;
  auto job = std::make_shared<Job>();
  job->url = url;
  job->path = path;
  job->userData = userData;
  job->flags = flags;
  if (credentials && credentials->kind == orv::DOWNLOAD_CREDENTIALS_USER_PASSWORD && credentials->user) {
    job->userInfo = EscapeUserInfo(credentials->user) + ":" +
                    EscapeUserInfo(credentials->password ? credentials->password : u"") + "@";
  }
  // The check of files that note no origin may ask the library: it runs without the lock, and the
  // name is chosen again with each answer.
  std::map<std::string, bool> answers;
  for (;;) {
    std::string unanswered;
    UnknownFileCheck check;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      for (const JobPtr& other : jobs_)
        if (plat::text::EqualsNoCase(other->url, job->url)) return orv::E_FAIL;
      check = unknownFileCheck_;
      if (ChooseName(*job, check ? &answers : nullptr, &unanswered)) {
        jobs_.push_back(std::move(job));
        break;
      }
    }
    answers[unanswered] = check(job->userData, unanswered);
  }
  {
    std::lock_guard<std::mutex> lock(signalMutex_);
    wake_ = true;
  }
  signal_.notify_all();
  return orv::S_OK;
}

// Episodes of many feeds share a file name ("audio.mp3?id=1", "?id=2"): each job holds a name of its own
// from the start, so two never write one partial file, and a later episode is not taken for an earlier
// one whose file is there. A file that notes no origin may be this URL's own earlier download and keeps
// its name, so the job is refused as already there, unless the queue's check knows it as another's.
bool Downloader::ChooseName(Job& job, const std::map<std::string, bool>* answers, std::string* unanswered) const {
  const std::string native = plat::text::PathToNative(job.path);
  const std::string url = plat::text::Utf16ToUtf8(job.url);
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string name = NumberedName(native, n);
    const bool held = std::any_of(jobs_.begin(), jobs_.end(), [&](const JobPtr& other) { return other->finalName == name; });
    if (held) continue;
    if (Exists(name)) {
      const std::optional<std::string> origin = DownloadOrigin(name);
      if (origin && *origin != url) continue;
      if (!origin && answers) {
        const auto answer = answers->find(name);
        if (answer == answers->end()) {
          *unanswered = name;
          return false;
        }
        if (answer->second) continue;
      }
    }
    job.number = n;
    job.finalName = name;
    job.partialName = NumberedName(native, n, ".download");
    return true;
  }
  job.finalName = DownloadFinalName(native);
  job.partialName = DownloadPartialName(native);
  return true;
}

bool Downloader::NameHeldByOther(const Job& job, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [&](const JobPtr& other) { return other.get() != &job && other->finalName == name; });
}

HRESULT Downloader::RemoveJob(const char16_t* url, std::uint32_t reason) {
  if (!url) return orv::E_POINTER;
  std::vector<Action> actions;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = std::find_if(jobs_.begin(), jobs_.end(),
                           [&](const JobPtr& job) { return plat::text::EqualsNoCase(job->url, url); });
    if (it == jobs_.end()) return orv::E_FAIL;
    if ((*it)->started) {
      (*it)->cancel = CancelCode(reason);
    } else {
      actions.push_back({Action::Discard, *it});
      jobs_.erase(it);
    }
  }
  if (actions.empty()) {
    {
      std::lock_guard<std::mutex> lock(signalMutex_);
      wake_ = true;
    }
    signal_.notify_all();
  }
  Run(actions);
  return orv::S_OK;
}

HRESULT Downloader::RemoveAll() {
  std::vector<std::u16string> urls;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const JobPtr& job : jobs_) urls.push_back(job->url);
  }
  for (const std::u16string& url : urls) RemoveJob(url.c_str(), 0);
  return orv::S_OK;
}

// ---- The worker -----------------------------------------------------------------------------------------

bool Downloader::WaitForWork(std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(signalMutex_);
  signal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return stop_ || wake_; });
  wake_ = false;
  return !stop_;
}

std::size_t Downloader::ActiveLocked() const {
  return static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const JobPtr& j) { return j->started; }));
}

void Downloader::Worker() {
  std::uint32_t priority = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    state_ = orv::DOWNLOADER_IDLE;
    priority = priority_;
  }
  plat::sync::SetThreadPriority(plat::sync::GetCurrentThreadId(), static_cast<int>(priority));
  Clock::time_point lastSweep = Clock::now();
  for (;;) {
    std::size_t active = 0;
    std::uint32_t interval = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      active = ActiveLocked();
      interval = passIntervalMs_;
    }
    if (!WaitForWork(active == 0 ? kIdleWaitMs : interval)) break;
    std::vector<Action> actions;
    if (active > 0) TransferPass(&lastSweep, &actions);
    Run(actions);  // finished jobs leave the list, and free their places, once their files are in place
    StartPass(&actions);
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      state_ = ActiveLocked() > 0 ? orv::DOWNLOADER_DOWNLOADING
               : jobs_.empty()    ? orv::DOWNLOADER_IDLE
                                  : orv::DOWNLOADER_WAITING;
    }
    Run(actions);
  }
  std::vector<Action> actions;
  EndTransfers(&actions);
  Run(actions);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  state_ = orv::DOWNLOADER_NOT_RUNNING;
}

void Downloader::TransferPass(Clock::time_point* lastSweep, std::vector<Action>* actions) {
  struct Copy {
    JobPtr job;
    std::uint32_t cancel;
  };
  std::vector<Copy> copies;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const JobPtr& job : jobs_)
      if (job->started) copies.push_back({job, job->cancel});
  }
  plat::power::SystemIdleTimerReset();  // the machine stays awake while downloads run
  for (Copy& copy : copies) {
    if (Clock::now() - *lastSweep > kConditionsCacheTime) {
      *lastSweep = Clock::now();
      if (!CheckConditions(*copy.job)) copy.cancel = CancelCode(orv::DOWNLOAD_REASON_CONDITIONS_LOST);
    }
    if (copy.cancel == 0 && TransferStep(*copy.job)) continue;
    CloseTransfer(*copy.job);
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (Copy& copy : copies) {
    Job& job = *copy.job;
    auto it = std::find(jobs_.begin(), jobs_.end(), copy.job);
    if (it == jobs_.end()) continue;
    if (job.transfer) {
      job.written = job.transfer->written;
      job.total = job.transfer->total;
    }
    const bool finished = !job.transfer || job.transfer->finished;
    if (!finished) continue;  // a cancel RemoveJob stored meanwhile is acted on next pass
    const bool failed = job.transfer && job.transfer->failed;
    const bool complete =
        !failed && job.written > 0 && (static_cast<std::int64_t>(job.written) == job.total || job.total == -1);
    // Listed until Run has put its file in place: whoever sees the list empty finds every file named.
    actions->push_back({copy.cancel == 0 && complete ? Action::Finish : Action::Discard, copy.job});
  }
}

void Downloader::StartPass(std::vector<Action>* actions) {
  JobPtr chosen;
  std::uint32_t bufferSize = 0, priority = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (ActiveLocked() >= maxCount_) return;
    for (const JobPtr& job : jobs_) {
      if (job->started) continue;
      job->started = true;
      if (CheckConditions(*job)) {
        chosen = job;
        break;
      }
      job->cancel = CancelCode(orv::DOWNLOAD_REASON_CONDITIONS_UNMET);
    }
    bufferSize = bufferSize_;
    priority = priority_;
  }
  if (!chosen) return;
  // Files and the player's reader are made outside the lock: a host message must never wait on it.
  const bool started = StartTransfer(*chosen, bufferSize, priority);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (started) {
    actions->push_back({Action::Notify, chosen, orv::DOWNLOAD_STARTED});
  } else if (chosen->cancel == 0) {
    chosen->cancel = CancelCode(orv::DOWNLOAD_REASON_START_FAILED);
  }
}

// On Stop: every transfer is closed; cancelled jobs go, the others wait to start again.
void Downloader::EndTransfers(std::vector<Action>* actions) {
  std::vector<JobPtr> running;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const JobPtr& job : jobs_)
      if (job->started) running.push_back(job);
  }
  for (const JobPtr& job : running) CloseTransfer(*job);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const JobPtr& job : running) {
    auto it = std::find(jobs_.begin(), jobs_.end(), job);
    if (it == jobs_.end()) continue;
    if (job->cancel != 0) {
      actions->push_back({Action::Discard, job});
      jobs_.erase(it);
      continue;
    }
    DropPartial(*job);
    job->transfer.reset();
    job->started = false;
    job->written = 0;
    job->total = 0;
  }
}

bool Downloader::CheckConditions(const Job& job) {
  if (job.flags & orv::DOWNLOAD_IGNORE_CONDITIONS) return true;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if ((conditions_ & orv::DOWNLOAD_NOT_WHILE_STREAMING) && g_playing.load() && g_streaming.load()) return false;
  const Clock::time_point now = Clock::now();
  if (now - lastCheck_ < kConditionsCacheTime) return lastAnswer_;
  lastCheck_ = now;
  bool allowed = true;
  if (conditions_ & orv::DOWNLOAD_NEEDS_EXTERNAL_POWER) {
    plat::power::PowerStatus status;
    allowed = plat::power::GetSystemPowerStatus(&status) && status.acLineStatus == 1;
  }
  if (allowed) allowed = (conditions_ & orv::DOWNLOAD_CONNECTION_MASK & plat::net::ConnectedTypes()) != 0;
  lastAnswer_ = allowed;
  return allowed;
}

bool Downloader::StartTransfer(Job& job, std::uint32_t bufferSize, std::uint32_t priority) {
  // The player's reader speaks plain HTTP only.
  if (!plat::text::StartsWithNoCase(job.url, u"http://")) return false;
  if (Exists(job.finalName)) {
    plat::debug::OutputDebugString("Download of " + plat::text::Utf16ToUtf8(job.url) + " refused: " + job.finalName +
                                   " is there already");
    return false;
  }
  job.fd = OpenPartialFile(job.partialName);
  if (job.fd < 0) return false;
  // Carried along by the rename, so a later refresh knows the file as this URL's.
  const std::string origin = plat::text::Utf16ToUtf8(job.url);
  fsetxattr(job.fd, kOriginAttribute, origin.data(), origin.size(), 0);
  auto transfer = std::make_unique<Transfer>();
  transfer->buffer.resize(bufferSize / 2);
  transfer->progress.push_back({Clock::now(), 0});
  std::u16string open = job.url;
  if (!job.userInfo.empty()) open.insert(7, plat::text::Utf8ToUtf16(job.userInfo));
  orv::ReaderRecord* reader = nullptr;
  HostCallOf(kDownloaderRecord, orv::HOSTMSG_CREATE_READER, open.data(),
             static_cast<std::uint32_t>((open.size() + 1) * sizeof(char16_t)), &reader, sizeof reader);
  if (!reader) {
    DropPartial(job);
    return false;
  }
  transfer->reader = reader;
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    readers_.insert(reader);
    if (aborting_) Abort(reader);
  }
  transfer->stateEvent = plat::sync::CreateEvent(false, false);
  transfer->dataEvent = plat::sync::CreateEvent(false, false);
  if (reader->control) {
    plat::sync::Event* stateEvent = transfer->stateEvent.get();
    plat::sync::Event* dataEvent = transfer->dataEvent.get();
    reader->control(reader, orv::HTTPCTL_SET_BUFFER_SIZE, &bufferSize, sizeof bufferSize, nullptr, 0);
    // The reader's own waits (for bytes, and a read's wait to fill its buffer) end within the window.
    std::uint32_t receiveMs = 0;
    reader->control(reader, orv::HTTPCTL_GET_RECEIVE_TIMEOUT, nullptr, 0, &receiveMs, sizeof receiveMs);
    const auto stallMs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(g_slowWindowMs.load(), 1, 3600000));
    if (receiveMs > stallMs)
      reader->control(reader, orv::HTTPCTL_SET_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs, nullptr, 0);
    reader->control(reader, orv::HTTPCTL_SET_THREAD_PRIORITY, &priority, sizeof priority, nullptr, 0);
    reader->control(reader, orv::HTTPCTL_SET_STATE_EVENT, &stateEvent, sizeof stateEvent, nullptr, 0);
    reader->control(reader, orv::HTTPCTL_SET_DATA_EVENT, &dataEvent, sizeof dataEvent, nullptr, 0);
  }
  job.transfer = std::move(transfer);
  if (!reader->open || reader->open(reader, open.c_str()) < 0) {
    CloseTransfer(job);
    DropPartial(job);
    return false;
  }
  return true;
}

void Downloader::Transfer::Received(Clock::time_point now) {
  // Arrivals closer together than a small part of the window are one entry, so the list stays short.
  const auto grain = std::chrono::milliseconds(g_slowWindowMs.load() / 64);
  if (progress.size() > 1 && now - progress[progress.size() - 2].at < grain)
    progress.back() = {now, written};
  else
    progress.push_back({now, written});
}

bool Downloader::Transfer::TooSlow(Clock::time_point now) {
  const Clock::time_point windowStart = now - std::chrono::milliseconds(g_slowWindowMs.load());
  while (progress.size() > 1 && progress[1].at <= windowStart) progress.pop_front();
  // Nothing arrived between the oldest entry and the window's start: what came since is the window's.
  if (progress.front().at > windowStart || written - progress.front().written >= g_slowMinBytes.load()) return false;
  failed = true;
  return true;
}

bool Downloader::TransferStep(Job& job) {
  Transfer* t = job.transfer.get();
  if (!t || !t->reader || t->finished) return false;
  orv::ReaderRecord* reader = t->reader;
  // A transfer that receives too little for a long time (nothing, or a trickle) fails, so the jobs behind
  // it get their turn.
  if (plat::sync::WaitForSingleObject(*t->stateEvent, 0) == plat::sync::WAIT_OBJECT_0) {
    if (reader->control) reader->control(reader, orv::HTTPCTL_GET_STATE, nullptr, 0, &t->readerState, sizeof t->readerState);
  } else if (plat::sync::WaitForSingleObject(*t->dataEvent, 0) != plat::sync::WAIT_OBJECT_0) {
    return !t->TooSlow(Clock::now());
  }
  t->total = reader->getLength ? reader->getLength(reader) : -1;
  if (t->readerState == orv::HTTP_STATE_STREAMING || t->readerState == orv::HTTP_STATE_ENDED) {
    std::uint32_t available = 0;
    if (reader->control) reader->control(reader, orv::HTTPCTL_GET_AVAILABLE, nullptr, 0, &available, sizeof available);
    while (available > 0 && reader->read) {
      const auto want = static_cast<std::int32_t>(std::min<std::size_t>(available, t->buffer.size()));
      const std::int32_t got = reader->read(reader, t->buffer.data(), 1, want);
      if (got <= 0) break;
      if (!WriteAll(job.fd, t->buffer.data(), static_cast<std::size_t>(got))) {
        t->failed = true;
        return false;
      }
      t->written += static_cast<std::uint64_t>(got);
      t->Received(Clock::now());
      available -= std::min<std::uint32_t>(available, static_cast<std::uint32_t>(got));
    }
  }
  // Ended has handed over its last bytes; any other state is a failure.
  if (t->readerState == orv::HTTP_STATE_ENDED) return false;
  if (t->readerState == orv::HTTP_STATE_CONNECTING || t->readerState == orv::HTTP_STATE_STREAMING)
    return !t->TooSlow(Clock::now());
  t->failed = true;
  return false;
}

void Downloader::CloseTransfer(Job& job) {
  if (!job.transfer) return;
  Transfer& t = *job.transfer;
  if (orv::ReaderRecord* reader = t.reader) {
    Abort(reader);  // a reader still waiting for bytes (a stalled or cancelled transfer) stops at once
    if (reader->control) {
      plat::sync::Event* none = nullptr;
      reader->control(reader, orv::HTTPCTL_SET_STATE_EVENT, &none, sizeof none, nullptr, 0);
      reader->control(reader, orv::HTTPCTL_SET_DATA_EVENT, &none, sizeof none, nullptr, 0);
    }
    if (reader->close) reader->close(reader);
    {
      std::lock_guard<std::mutex> lock(readersMutex_);
      readers_.erase(reader);
    }
    HostCallOf(kDownloaderRecord, orv::HOSTMSG_FREE_READER, reader, orv::kHostMsgReaderCopySize, nullptr, 0);
    t.reader = nullptr;
  }
  t.stateEvent.reset();
  t.dataEvent.reset();
  t.buffer = {};
  t.finished = true;
}

void Downloader::DropPartial(Job& job) {
  if (job.fd < 0) return;
  unlink(job.partialName.c_str());  // still locked, so nobody took it over
  close(job.fd);
  job.fd = -1;
}

void Downloader::Notify(const Job& job, std::uint32_t event, const std::u16string& path) {
  orv::DownloadCallback callback = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    callback = callback_;
    context = context_;
  }
  if (!callback) return;
  const orv::DownloadEventInfo info{job.url.c_str(), path.c_str(), job.userData};
  callback(context, event, &info);
}

void Downloader::Forget(const JobPtr& job) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::erase(jobs_, job);
}

void Downloader::Run(std::vector<Action>& actions) {
  for (Action& action : actions) {
    Job& job = *action.job;
    switch (action.kind) {
      case Action::Notify: Notify(job, action.event, job.path); break;
      case Action::Finish: {
        Notify(job, orv::DOWNLOAD_COMPLETING, plat::text::PathFromNative(job.finalName));
        const std::optional<std::string> name =
            MoveDownloadIntoPlace(job.partialName, plat::text::PathToNative(job.path), job.number,
                                  [&](const std::string& other) { return NameHeldByOther(job, other); });
        if (name) {
          close(job.fd);
          job.fd = -1;
          Forget(action.job);
          Notify(job, orv::DOWNLOAD_COMPLETED, plat::text::PathFromNative(*name));
        } else {
          DropPartial(job);
          Forget(action.job);
          Notify(job, orv::DOWNLOAD_REMOVED, job.path);
        }
        break;
      }
      case Action::Discard:
        DropPartial(job);
        Forget(action.job);
        Notify(job, orv::DOWNLOAD_REMOVED, job.path);
        break;
    }
  }
  actions.clear();
}

}  // namespace

// ---- File names -------------------------------------------------------------------------------------------

void SetDownloadSpeedRule(std::chrono::milliseconds window, std::uint64_t minBytes) {
  g_slowWindowMs.store(std::max<std::int64_t>(window.count(), 1));
  g_slowMinBytes.store(minBytes);
}

bool SetUnknownFileCheck(orv::DownloadManager* queue, UnknownFileCheck check) {
  auto* downloader = dynamic_cast<Downloader*>(queue);
  if (!downloader) return false;
  downloader->SetUnknownFileCheck(std::move(check));
  return true;
}

std::string DownloadFinalName(const std::string& path) { return BuildName(path, "", ""); }
std::string DownloadPartialName(const std::string& path) { return BuildName(path, "", ".download"); }
std::string DownloadNumberedName(const std::string& path, int n) {
  return BuildName(path, "[" + std::to_string(n) + "]", "");
}

std::optional<std::string> MoveDownloadIntoPlace(const std::string& partial, const std::string& path, int first,
                                                 const std::function<bool(const std::string&)>& held) {
  for (int n = std::max(first, 1); n <= kMaxNameTries; ++n) {
    const std::string name = NumberedName(path, n);
    if (held && held(name)) continue;
    const int error = MoveWithoutReplacing(partial, name);
    if (error == 0) return name;
    if (error != EEXIST) return std::nullopt;  // gone, or a folder we cannot write: no name will do
  }
  return std::nullopt;
}

// ---- The plug-in --------------------------------------------------------------------------------------------

orv::HRESULT CreateDownloadManager(orv::DownloadManager** out) {
  if (!out) return orv::E_POINTER;
  *out = nullptr;
  auto* manager = new (std::nothrow) Downloader();
  if (!manager) return orv::E_OUTOFMEMORY;
  void* answer = nullptr;
  const HRESULT hr = manager->QueryInterface(orv::kIID_DownloadManager, &answer);
  *out = static_cast<orv::DownloadManager*>(answer);
  return hr;
}

std::int32_t DownloaderInit() {
  if (IsGuardTaken(kGuardName)) return 1;
  orv::HostCallFn call = Record(kDownloaderRecord).hostCall;
  return call ? AddRequestHandler(call, DownloaderOnRequest) : 0;
}

void DownloaderQuit() {
  if (IsGuardTaken(kGuardName)) return;
  if (orv::HostCallFn call = Record(kDownloaderRecord).hostCall) RemoveRequestHandler(call, DownloaderOnRequest);
}

std::int32_t DownloaderOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                 std::uint32_t* outSize) {
  if (code & orv::HOSTREQ_PROBE) {
    switch (code & ~orv::HOSTREQ_PROBE) {
      case 0:
      case orv::HOSTREQ_STOPPED:
      case orv::HOSTREQ_PLAYING:
      case orv::HOSTREQ_CREATE_OBJECT:
      case orv::HOSTREQ_TRACK_STARTING: return 0;
      default: return orv::E_FAIL;
    }
  }
  switch (code) {
    case orv::HOSTREQ_TRACK_STARTING: {
      g_streaming.store(false);
      orv::MediaItem* item = nullptr;
      if (!in || inSize != sizeof item) return orv::E_FAIL;
      std::memcpy(&item, in, sizeof item);
      orv::Bstr source = nullptr;
      if (item && item->GetSource(&source) >= 0 && source) {
        const std::u16string_view text(source);
        g_streaming.store(text.find(u"://") != std::u16string_view::npos &&
                          !plat::text::StartsWithNoCase(text, u"file://"));
      }
      plat::text::SysFreeString(source);
      return orv::E_FAIL;
    }
    case orv::HOSTREQ_PLAYING: g_playing.store(true); return orv::E_FAIL;
    case orv::HOSTREQ_STOPPED: g_playing.store(false); return orv::E_FAIL;
    case orv::HOSTREQ_CREATE_OBJECT: {
      if (!in || inSize != sizeof(orv::IID) || !out || !outSize || *outSize != orv::kHostMsgPointerSize)
        return orv::E_FAIL;
      orv::IID iid;
      std::memcpy(&iid, in, sizeof iid);
      if (iid != orv::kIID_DownloadManager) return orv::E_FAIL;
      orv::DownloadManager* manager = nullptr;
      const HRESULT hr = CreateDownloadManager(&manager);
      std::memcpy(out, &manager, sizeof manager);
      return hr;
    }
    default: return orv::E_FAIL;
  }
}

}  // namespace gen_suite
