/*
 * Turns inotify events and mount table changes into messages posted to registered windows. A
 * registration puts watches on its folder and starts one background thread, which reads kernel
 * events into Change values, restates them for each registration and posts reference-counted
 * records. Receivers hand the records back through SHChangeNotifyFree, and the last reference
 * removes the record. Callers and the thread share registrations, watch maps and live records
 * under one mutex; a second mutex, taken first, orders starting and stopping. When the last
 * registration goes, the thread is joined and its descriptors are closed.
 */
#include "platform/shell/file_notify.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/base/errors.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"

namespace plat::shell {
namespace {

// IN_ONLYDIR makes a watch on a plain file fail with ENOTDIR, which Register treats like a folder
// that is still to come.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// How long the first half of a move waits for its second half before it counts as a move out of the
// watched folders. The kernel queues both halves together, so this only covers a read that split them.
constexpr int kMovePairMs = 20;

// ---- Paths (native, without a trailing '/' except the root) --------------------------------------------

std::string Normalized(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The root already ends in a slash, so "/" and "etc" give "/etc" and not "//etc".
std::string Join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

// "/media/card" gives "/media", "/media" gives "/", and a path without a slash gives an empty
// string.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

using files::IsAtOrBelow;

// The search for another slash starts just past the folder's own separator. For folder "/a" it
// starts at index 3, so "/a/b" passes and "/a/b/c" is refused for the slash at index 4. The folder
// itself is not its own child.
bool IsDirectChild(std::string_view path, std::string_view folder) {
  if (path.size() == folder.size() || !IsAtOrBelow(path, folder)) return false;
  const size_t from = folder == "/" ? 1 : folder.size() + 1;
  return path.find('/', from) == std::string_view::npos;
}

std::u16string Wide(const std::string& path) { return text::PathFromNative(path); }

// ---- Mounts ------------------------------------------------------------------------------------------

class ProcMounts : public MountSource {
 public:
  ProcMounts() : fd_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}
  ~ProcMounts() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int PollFd() const override { return fd_; }
  // A mountinfo descriptor is readable at any time, so POLLIN would say nothing; the kernel raises
  // POLLPRI together with POLLERR when the mount table changes.
  short PollEvents() const override { return POLLPRI; }
  std::vector<std::u16string> MountPoints() override {
    // The one descriptor serves every call, so each reading has to start again from offset 0. A
    // failed open or seek gives an empty list.
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return {};
    std::string table;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      table.append(buf, static_cast<size_t>(n));
    }
    return folders::ParseMountInfo(table);
  }

 private:
  int fd_;
};

// ---- Registrations and records -----------------------------------------------------------------------

struct Registration {
  ui::HWND window = nullptr;
  uint32_t mask = 0;
  // When false, folder stays empty and Covers lets every path through.
  bool hasFolder = false;
  std::string folder;
  bool recursive = false;
};

// A folder registered without fRecursive covers itself and its direct entries: "/a" covers "/a"
// and "/a/f" but not "/a/b/f".
bool Covers(const Registration& r, std::string_view path) {
  if (!r.hasFolder) return true;
  if (!IsAtOrBelow(path, r.folder)) return false;
  return r.recursive || path.size() == r.folder.size() || IsDirectChild(path, r.folder);
}

// A record and the path texts its items point at.
struct Record {
  // The address of this member is the key in records_ and the pointer the receiver gets, so a
  // Record must stay where it was allocated.
  FILECHANGENOTIFY notify;
  std::u16string item1;
  std::u16string item2;
};

// What happened, before it is put in each registration's terms.
struct Change {
  enum Kind { Appeared, Vanished, Written, Moved, DriveAdded, DriveRemoved, FolderUpdated } kind = Appeared;
  bool dir = false;
  std::string path;
  std::string newPath;  // Moved
};

// The first half of a move, kept until an IN_MOVED_TO with the same cookie arrives or
// FlushMoveLocked gives up on it.
struct PendingMove {
  uint32_t cookie = 0;
  std::string path;
  bool dir = false;
};

// One message to send. It stands for one counted reference on the record, which records_ owns.
struct Post {
  ui::HWND window;
  FILECHANGENOTIFY* notify;
};

// How far below a folder watches are needed.
enum Need { kNone, kThis, kTree };

// lifeMutex_ is taken before mutex_, never the other way round. Methods ending in Locked expect
// their caller to hold the mutex named in their section heading. The watcher thread takes mutex_
// but not lifeMutex_, so it can be joined while lifeMutex_ is held.
class Notifier {
 public:
  // Destroying a std::thread that is still joinable ends the process, so the watcher is joined
  // here first.
  ~Notifier() {
    std::lock_guard life(lifeMutex_);
    StopLocked();
  }

  // The thread is started first because watches need its inotify descriptor. If the watches then
  // fail, the registration is taken out again, along with the watches that served it alone, and a
  // thread left without registrations is stopped.
  int32_t Register(ui::HWND window, const SHCHANGENOTIFYENTRY& entry) {
    Registration reg;
    reg.window = window;
    reg.mask = entry.dwEventMask;
    reg.recursive = entry.fRecursive != 0;
    if (entry.pszWatchDir != nullptr && entry.pszWatchDir[0] != 0) {
      reg.hasFolder = true;
      reg.folder = Normalized(text::PathToNative(entry.pszWatchDir));
    }
    std::lock_guard life(lifeMutex_);
    if (!StartLocked()) return 0;
    int error = 0;
    bool none = false;
    {
      std::lock_guard lock(mutex_);
      regs_.push_back(reg);
      if (reg.hasFolder) {
        error = WatchTreeLocked(reg.folder, reg.recursive, nullptr);
        // A folder still to come (a card not inserted) is watched once it is mounted.
        if (error == ENOENT || error == ENOTDIR) error = 0;
        if (error != 0) {
          // The entry must go before the clean-up, since NeedOf looks at regs_ and would still
          // find the half-built tree needed. Watches that other registrations use survive.
          regs_.pop_back();
          DropUnneededLocked();
        }
      }
      none = regs_.empty();
    }
    if (error == 0) return 1;
    debug::DebugPrintf("file notifications: cannot watch %s: %s\n", reg.folder.c_str(), std::strerror(error));
    // This waits until mutex_ is released, because StopLocked joins a thread that may be waiting
    // for that mutex.
    if (none) StopLocked();
    SetLastError(error == ENOSPC ? kErrorWatchLimit : error == EACCES ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
    return 0;
  }

  // Records already posted to the window stay live in records_ until they are freed; only
  // registrations and the watches nobody needs any more go.
  int32_t Deregister(ui::HWND window) {
    std::lock_guard life(lifeMutex_);
    bool found = false;
    bool empty = false;
    {
      std::lock_guard lock(mutex_);
      const auto gone = std::remove_if(regs_.begin(), regs_.end(), [&](const auto& r) { return r.window == window; });
      found = gone != regs_.end();
      regs_.erase(gone, regs_.end());
      DropUnneededLocked();
      empty = regs_.empty();
    }
    if (empty) StopLocked();
    return found ? 1 : 0;
  }

  // Looking the pointer up before touching it means that an unknown pointer is not dereferenced.
  // With two receivers the count goes from 2 to 1 on the first call, and the second call erases
  // the record and its path texts.
  void Free(FILECHANGENOTIFY* notify) {
    if (notify == nullptr) return;
    std::lock_guard lock(mutex_);
    auto it = records_.find(notify);
    if (it == records_.end()) {
      debug::DebugPrintf("file notifications: freeing a record that is not live: %p\n", static_cast<void*>(notify));
      return;
    }
    if (notify->dwRefCount > 1) {
      --notify->dwRefCount;
      return;
    }
    records_.erase(it);
  }

  void SetMountSource(std::shared_ptr<MountSource> source) {
    std::lock_guard lock(mutex_);
    mountSource_ = std::move(source);
    // Without a running watcher there is nothing to refresh: StartLocked reads the card list from
    // whatever source is set by then.
    if (wakeFd_ < 0) return;
    cards_ = CardsLocked();
    // The thread may be sleeping in poll on the old source's descriptor; waking it makes Run pick
    // up the new one.
    Wake();
  }

  size_t LiveRecords() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }

  void SetWatchBudget(size_t count) {
    std::lock_guard lock(mutex_);
    watchBudget_ = count;
  }

 private:
  // ---- The watcher thread's life (under lifeMutex_) ----

  bool StartLocked() {
    // The thread stays joinable from its start until StopLocked joins it, so later registrations
    // reuse it.
    if (thread_.joinable()) return true;
    {
      std::lock_guard lock(mutex_);
      inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (inotifyFd_ < 0 || wakeFd_ < 0) {
        debug::DebugPrintf("file notifications: no inotify instance: %s\n", std::strerror(errno));
        CloseFds();
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
      }
      // Cards present now are no news.
      cards_ = CardsLocked();
    }
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  // The flag is set before the wake-up so that the thread sees it on leaving poll. Descriptors are
  // closed only after the join, as the thread polls and reads them until then. The watch maps are
  // cleared because their descriptors belonged to the closed inotify instance.
  void StopLocked() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    Wake();
    thread_.join();
    std::lock_guard lock(mutex_);
    CloseFds();
    wdPath_.clear();
    pathWd_.clear();
    cards_.clear();
    pending_.reset();
  }

  void CloseFds() {
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    inotifyFd_ = wakeFd_ = -1;
  }

  // Adding to the eventfd makes it readable, which ends a poll that otherwise has no timeout.
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }

  // ---- Watches (under mutex_) ----

  Need NeedOf(const std::string& dir) const {
    Need need = kNone;
    for (const auto& r : regs_) {
      if (!r.hasFolder || !IsAtOrBelow(dir, r.folder)) continue;
      if (r.recursive) return kTree;
      // IsAtOrBelow holds here, so equal lengths mean the same path.
      if (dir.size() == r.folder.size()) need = kThis;
    }
    return need;
  }

  // Returns 0 or an errno value. A path that is already watched succeeds at once and uses none of
  // the budget, so trees can be walked again freely.
  int AddWatchLocked(const std::string& dir, bool follow) {
    if (pathWd_.contains(dir)) return 0;
    if (watchBudget_ == 0) return ENOSPC;
    // A registered folder may itself be a symbolic link, but links met below it are not followed,
    // which keeps the walk from looping or leaving the tree.
    const int wd = ::inotify_add_watch(inotifyFd_, dir.c_str(), kWatchMask | (follow ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) return errno;
    // SIZE_MAX stands for no limit and is not counted down. Removing watches does not give budget
    // back.
    if (watchBudget_ != SIZE_MAX) --watchBudget_;
    wdPath_[wd] = dir;
    pathWd_[dir] = wd;
    return 0;
  }

  // Watches `root` (and with `tree` every folder below it). With `found`, what the new folders hold is
  // reported as appeared: it may have come before the watch did. The root's error comes back; folders
  // below that cannot be watched are left out, except when the watch limit is reached.
  int WatchTreeLocked(const std::string& root, bool tree, std::vector<Change>* found) {
    // This has to be asked before AddWatchLocked enters the path. Only folders newly watched have
    // their contents reported, since a folder watched earlier has its own events.
    const bool fresh = !pathWd_.contains(root);
    // The watch comes before the listing, so an entry made in between shows up in the listing, the
    // event queue or both, but is not missed.
    if (const int error = AddWatchLocked(root, true); error != 0) return error;
    std::vector<std::pair<std::string, bool>> stack{{root, fresh}};
    while (!stack.empty()) {
      auto [dir, isNew] = stack.back();
      stack.pop_back();
      // Listing is needed only to go deeper or to report what a new folder holds. A non-recursive
      // registration with no `found` therefore stops after watching the root.
      if (!tree && !(found != nullptr && isNew)) continue;
      DIR* d = ::opendir(dir.c_str());
      if (d == nullptr) continue;
      while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = Join(dir, name);
        bool isDir = e->d_type == DT_DIR;
        // Some file systems leave the entry type open, so the attributes decide. Reparse points
        // are ruled out to match the other branch, where a link is not DT_DIR.
        if (e->d_type == DT_UNKNOWN) {
          const uint32_t attributes = files::GetFileAttributes(Wide(path));
          isDir = attributes != files::INVALID_FILE_ATTRIBUTES &&
                  (attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                  (attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
        if (found != nullptr && isNew) found->push_back({Change::Appeared, isDir, path, {}});
        if (!isDir || !tree) continue;
        const bool subNew = !pathWd_.contains(path);
        const int error = AddWatchLocked(path, false);
        if (error == ENOSPC) {
          ::closedir(d);
          return error;
        }
        if (error == 0) stack.push_back({path, subNew});
      }
      ::closedir(d);
    }
    return 0;
  }

  // The path entry is erased only if it still names this descriptor. If RenameTreeLocked gave
  // "/a/y" to descriptor 7 while 5 held it, forgetting 5 must leave "/a/y" with 7.
  void ForgetWatchLocked(int wd) {
    auto it = wdPath_.find(wd);
    if (it == wdPath_.end()) return;
    auto back = pathWd_.find(it->second);
    if (back != pathWd_.end() && back->second == wd) pathWd_.erase(back);
    wdPath_.erase(it);
  }

  void UnwatchLocked(int wd) {
    ::inotify_rm_watch(inotifyFd_, wd);
    // Events still queued for this descriptor, including the IN_IGNORED that the removal causes,
    // find no entry in EventLocked and are dropped.
    ForgetWatchLocked(wd);
  }

  void UnwatchTreeLocked(const std::string& root) {
    // Descriptors are collected first because UnwatchLocked erases from wdPath_, which would break
    // the running loop.
    std::vector<int> gone;
    for (const auto& [wd, path] : wdPath_)
      if (IsAtOrBelow(path, root)) gone.push_back(wd);
    for (int wd : gone) UnwatchLocked(wd);
  }

  void DropUnneededLocked() {
    std::vector<int> gone;
    for (const auto& [wd, path] : wdPath_)
      if (NeedOf(path) == kNone) gone.push_back(wd);
    for (int wd : gone) UnwatchLocked(wd);
  }

  // A folder moved inside the watched folders: its watches follow it.
  void RenameTreeLocked(const std::string& from, const std::string& to) {
    // The kernel watch belongs to the folder and not to its name, so only the two maps change.
    // Moving "/a/x" to "/a/y" turns "/a/x/sub" into "/a/y" plus "/sub".
    std::vector<std::pair<int, std::string>> moved;
    for (const auto& [wd, path] : wdPath_)
      if (IsAtOrBelow(path, from)) moved.push_back({wd, to + path.substr(from.size())});
    for (const auto& [wd, path] : moved) {
      ForgetWatchLocked(wd);
      wdPath_[wd] = path;
      pathWd_[path] = wd;
    }
  }

  void ReportWatchError(const std::string& dir, int error) {
    if (error == ENOSPC)
      debug::DebugPrintf("file notifications: the limit of watches is reached; %s is not watched\n", dir.c_str());
  }

  // A folder came into the watched folders (made, or moved in).
  void FolderAppearedLocked(const std::string& dir, std::vector<Change>* changes) {
    // In a folder that is registered non-recursively, a new subfolder gets kNone: its coming is
    // reported, but its contents are not watched.
    const Need need = NeedOf(dir);
    if (need == kNone) return;
    ReportWatchError(dir, WatchTreeLocked(dir, need == kTree, changes));
  }

  // Registrations whose folder was missing may find it now (a card came); with `all`, every tree is
  // walked again for folders whose coming was missed.
  void RearmLocked(bool all) {
    for (const Registration& r : regs_)
      if (r.hasFolder && (all || !pathWd_.contains(r.folder)))
        ReportWatchError(r.folder, WatchTreeLocked(r.folder, r.recursive, nullptr));
  }

  // ---- Events (watcher thread, under mutex_) ----

  void FlushMoveLocked(std::vector<Change>* changes) {
    // Turns an unmatched first half into a disappearance. The watches of a folder that left must
    // go, as they would follow it and keep reporting under the old path.
    if (!pending_) return;
    changes->push_back({Change::Vanished, pending_->dir, pending_->path, {}});
    if (pending_->dir) UnwatchTreeLocked(pending_->path);
    pending_.reset();
  }

  // Translates one kernel event into changes and keeps the watch maps in step. Events have to be
  // handled in queue order, because a descriptor's path is the one known at that point.
  void EventLocked(const inotify_event& e, std::vector<Change>* changes) {
    if (e.mask & IN_Q_OVERFLOW) {
      // Events were lost: every registration is told to look at its folder again.
      debug::DebugPrintf("file notifications: the event queue overflowed\n");
      FlushMoveLocked(changes);
      RearmLocked(true);
      for (const auto& r : regs_)
        if (r.hasFolder) changes->push_back({Change::FolderUpdated, true, r.folder, {}});
      return;
    }
    auto it = wdPath_.find(e.wd);
    if (it == wdPath_.end()) return;
    const std::string dir = it->second;
    // The kernel sends this when a watch ends, also after an unmount. Forgetting the path lets
    // RearmLocked watch the folder again when the card comes back.
    if (e.mask & IN_IGNORED) {
      ForgetWatchLocked(e.wd);
      return;
    }
    if (e.len == 0 || e.name[0] == 0) {
      // The watched folder itself went. Its parent's watch reports that, when there is one.
      if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && !pathWd_.contains(Parent(dir))) {
        changes->push_back({Change::Vanished, true, dir, {}});
        UnwatchTreeLocked(dir);
      }
      return;
    }
    const std::string path = Join(dir, e.name);
    const bool isDir = (e.mask & IN_ISDIR) != 0;
    if (e.mask & IN_MOVED_FROM) {
      // One move can wait at a time, so an earlier one without a partner is reported as vanished
      // first.
      FlushMoveLocked(changes);
      pending_ = PendingMove{e.cookie, path, isDir};
      return;
    }
    if (e.mask & IN_MOVED_TO) {
      if (pending_ && pending_->cookie == e.cookie) {
        changes->push_back({Change::Moved, isDir, pending_->path, path});
        if (isDir) {
          RenameTreeLocked(pending_->path, path);
          // The new place may need less or more than the old one. Surplus watches are dropped
          // here, and the tree walk below adds the missing ones, as when a folder moves from a
          // non-recursive registration into a recursive one.
          DropUnneededLocked();
          if (const Need need = NeedOf(path); need != kNone)
            ReportWatchError(path, WatchTreeLocked(path, need == kTree, nullptr));
        }
        pending_.reset();
        return;
      }
      // A second half without its first came from outside the watched folders, so it counts as an
      // arrival.
      FlushMoveLocked(changes);
      changes->push_back({Change::Appeared, isDir, path, {}});
      if (isDir) FolderAppearedLocked(path, changes);
      return;
    }
    // The waiting move happened before this event and is reported before it.
    FlushMoveLocked(changes);
    if (e.mask & IN_CREATE) {
      changes->push_back({Change::Appeared, isDir, path, {}});
      if (isDir) FolderAppearedLocked(path, changes);
    } else if (e.mask & IN_DELETE) {
      // No watch is removed here: the kernel ends a deleted folder's own watch and announces it
      // with IN_IGNORED.
      changes->push_back({Change::Vanished, isDir, path, {}});
    } else if ((e.mask & IN_CLOSE_WRITE) && !isDir) {
      changes->push_back({Change::Written, false, path, {}});
    }
  }

  // Also guarantees a source: after the first call mountSource_ is not null, which Run relies on.
  // MountPoints is called with mutex_ held, so a source must not call back into this class.
  std::vector<std::string> CardsLocked() {
    if (mountSource_ == nullptr) mountSource_ = std::make_shared<ProcMounts>();
    std::vector<std::string> cards;
    for (const auto& m : mountSource_->MountPoints())
      if (folders::IsRemovableMountPoint(m)) cards.push_back(Normalized(text::PathToNative(m)));
    return cards;
  }

  // Compares the old and new card lists. With A and B before and B and C now, A is reported
  // removed, C added, and B not mentioned.
  void MountsLocked(std::vector<Change>* changes) {
    std::vector<std::string> now = CardsLocked();
    bool added = false;
    for (const auto& card : cards_)
      if (std::find(now.begin(), now.end(), card) == now.end())
        changes->push_back({Change::DriveRemoved, true, card, {}});
    for (const auto& card : now)
      if (std::find(cards_.begin(), cards_.end(), card) == cards_.end()) {
        changes->push_back({Change::DriveAdded, true, card, {}});
        added = true;
      }
    cards_ = std::move(now);
    if (added) RearmLocked(false);
  }

  // Each round waits, collects changes under mutex_, builds the records, and posts them after
  // releasing the mutex.
  void Run() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      // The shared pointer keeps the source and its descriptor alive through poll even if
      // SetMountSource replaces it meanwhile.
      std::shared_ptr<MountSource> mounts;
      std::vector<Change> changes;
      {
        std::lock_guard lock(mutex_);
        mounts = mountSource_;
      }
      pollfd fds[3] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {mounts->PollFd(), mounts->PollEvents(), 0}};
      // Without a waiting move the poll has no timeout, so a result of 0 below means that the
      // second half did not come in time. A source with a negative descriptor is left out of the
      // set.
      const int ready = ::poll(fds, mounts->PollFd() >= 0 ? 3 : 2, pending_ ? kMovePairMs : -1);
      if (ready < 0 && errno != EINTR) {
        debug::DebugPrintf("file notifications: poll failed: %s\n", std::strerror(errno));
        return;
      }
      if (stopping_) return;
      // Reading resets the eventfd counter; left unread, it would make every later poll return at
      // once.
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
      }
      std::unique_lock lock(mutex_);
      if (ready == 0) FlushMoveLocked(&changes);
      if (fds[0].revents & POLLIN) {
        // The descriptor does not block, so reading goes on until the queue is empty and move
        // halves split between two reads can still meet in this round.
        for (;;) {
          const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
          if (n <= 0) break;
          for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            EventLocked(*e, &changes);
            // Events vary in size: a 16-byte header followed by len bytes of padded name, so a len
            // of 16 moves on by 32 bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          }
        }
      }
      // A source replaced meanwhile has taken its own starting table.
      if ((fds[2].revents & (mounts->PollEvents() | POLLERR)) && mounts == mountSource_) MountsLocked(&changes);
      const std::vector<Post> posts = DeliveriesLocked(changes);
      // PostAll may call Free, which locks mutex_ again, and std::mutex must not be locked twice
      // by one thread.
      lock.unlock();
      PostAll(posts);
    }
  }

  // ---- Delivery ----

  Record* NewRecordLocked(uint32_t event, const std::string& item1, const std::string& item2, bool exists) {
    auto record = std::make_unique<Record>();
    record->item1 = Wide(item1);
    if (!item2.empty()) record->item2 = Wide(item2);
    FILECHANGEINFO& fci = record->notify.fci;
    fci.wEventId = event;
    fci.uFlags = SHCNF_PATH;
    fci.dwItem1 = reinterpret_cast<uintptr_t>(record->item1.c_str());
    if (!item2.empty()) fci.dwItem2 = reinterpret_cast<uintptr_t>(record->item2.c_str());
    files::FindData data;
    if (exists && files::GetFileAttributesEx(item2.empty() ? record->item1 : record->item2, &data)) {
      fci.dwAttributes = data.attributes;
      fci.ftModified = data.lastWriteTime;
      // The field has 32 bits, so a file of 5 GiB is reported as 4294967295 bytes.
      fci.nFileSize = static_cast<uint32_t>(std::min<uint64_t>(data.size, UINT32_MAX));
    }
    Record* raw = record.get();
    records_.emplace(&raw->notify, std::move(record));
    return raw;
  }

  // Puts each change in every registration's terms (a move across a registration's border is a delete
  // or a create for it), posts one shared record per distinct notification, and releases the
  // references of posts that fail.
  std::vector<Post> DeliveriesLocked(const std::vector<Change>& changes) {
    std::vector<Post> posts;
    for (const Change& c : changes) {
      struct Group {
        uint32_t event;
        const std::string* item1;
        const std::string* item2;
        Record* record = nullptr;
      };
      std::vector<Group> groups;
      std::vector<std::pair<ui::HWND, size_t>> targets;
      for (const auto& r : regs_) {
        uint32_t event = 0;
        const std::string* item1 = &c.path;
        const std::string* item2 = nullptr;
        Change::Kind kind = c.kind;
        if (kind == Change::Moved) {
          const bool inOld = Covers(r, c.path);
          const bool inNew = Covers(r, c.newPath);
          if (inOld && inNew) {
            event = c.dir ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM;
            item2 = &c.newPath;
          } else if (inOld) {
            kind = Change::Vanished;
          } else if (inNew) {
            kind = Change::Appeared;
            item1 = &c.newPath;
          }
        } else if (!Covers(r, c.path)) {
          continue;
        }
        switch (kind) {
          case Change::Appeared: event = c.dir ? SHCNE_MKDIR : SHCNE_CREATE; break;
          case Change::Vanished: event = c.dir ? SHCNE_RMDIR : SHCNE_DELETE; break;
          case Change::Written: event = SHCNE_UPDATEITEM; break;
          case Change::DriveAdded: event = SHCNE_DRIVEADD; break;
          case Change::DriveRemoved: event = SHCNE_DRIVEREMOVED; break;
          case Change::FolderUpdated: event = SHCNE_UPDATEDIR; break;
          case Change::Moved: break;
        }
        // A move that touches neither side of the registration leaves event at 0 and ends here, as
        // does a kind the mask leaves out.
        if (event == 0 || (r.mask & event) == 0) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
          const bool sameNew = x.item2 == nullptr ? item2 == nullptr : item2 != nullptr && *x.item2 == *item2;
          return x.event == event && *x.item1 == *item1 && sameNew;
        });
        if (g == groups.end()) {
          groups.push_back({event, item1, item2});
          g = groups.end() - 1;
        }
        // An index is kept because groups may still grow and move its elements. A window with two
        // matching registrations is listed twice, and so gets two posts and owes two frees.
        targets.push_back({r.window, static_cast<size_t>(g - groups.begin())});
      }
      for (auto& g : groups) {
        const bool gone = g.event == SHCNE_DELETE || g.event == SHCNE_RMDIR || g.event == SHCNE_DRIVEREMOVED;
        g.record = NewRecordLocked(g.event, *g.item1, g.item2 ? *g.item2 : std::string(), !gone);
      }
      for (const auto& [window, group] : targets) {
        ++groups[group].record->notify.dwRefCount;
        posts.push_back({window, &groups[group].record->notify});
      }
    }
    return posts;
  }

  // Every reference is counted before the first post, so a receiver may free its copy at once.
  void PostAll(const std::vector<Post>& posts) {
    for (const auto& p : posts)
      if (!ui::PostMessage(p.window, ui::WM_FILECHANGEINFO, 0, reinterpret_cast<ui::LPARAM>(p.notify))) Free(p.notify);
  }

  std::mutex lifeMutex_;  // starting and stopping the thread
  std::mutex mutex_;      // everything below
  std::vector<Registration> regs_;
  // wdPath_ and pathWd_ mirror each other: events arrive by descriptor, while questions of whether
  // a folder is watched come by path.
  std::unordered_map<int, std::string> wdPath_;
  std::unordered_map<std::string, int> pathWd_;
  std::unordered_map<FILECHANGENOTIFY*, std::unique_ptr<Record>> records_;
  std::shared_ptr<MountSource> mountSource_;
  std::vector<std::string> cards_;
  size_t watchBudget_ = SIZE_MAX;
  std::optional<PendingMove> pending_;  // the watcher thread's own
  int inotifyFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

Notifier& TheNotifier() {
  // Built on first use; the language makes that initialization happen once even when several
  // threads arrive together.
  static Notifier notifier;
  return notifier;
}

}  // namespace

int32_t SHChangeNotifyRegister(ui::HWND window, const SHCHANGENOTIFYENTRY* entry) {
  if (window == nullptr || entry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return TheNotifier().Register(window, *entry);
}

int32_t SHChangeNotifyDeregister(ui::HWND window) { return TheNotifier().Deregister(window); }

void SHChangeNotifyFree(FILECHANGENOTIFY* notify) { TheNotifier().Free(notify); }

void SetMountSource(std::shared_ptr<MountSource> source) { TheNotifier().SetMountSource(std::move(source)); }

size_t LiveFileChangeRecords() { return TheNotifier().LiveRecords(); }

void SetWatchLimitForTesting(size_t count) { TheNotifier().SetWatchBudget(count); }

FakeMounts::FakeMounts() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FakeMounts::~FakeMounts() {
  if (fd_ >= 0) ::close(fd_);
}

short FakeMounts::PollEvents() const { return POLLIN; }

// The table is stored before the signal, so a watcher that wakes up finds the new one.
void FakeMounts::Set(std::vector<std::u16string> mountPoints) {
  {
    std::lock_guard lock(mutex_);
    mounts_ = std::move(mountPoints);
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

std::vector<std::u16string> FakeMounts::MountPoints() {
  // The signal is cleared before the table is copied. A Set that comes in between signals again
  // and causes another look, whereas the reverse order could swallow its signal. With no signal
  // pending, the read returns at once.
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
  std::lock_guard lock(mutex_);
  return mounts_;
}

}  // namespace plat::shell
