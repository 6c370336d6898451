/*
 * Keeps a second list of file-change registrations beside the shell's, on devices where
 * KeepsOwnList holds, and posts the player's own changes to the windows on it.
 * PostOwnFileChangeNotify builds one record, counts the matching windows and posts the same
 * pointer to each; every FreeFileChangeNotify then takes one off the count, and the last one
 * destroys the record. g_mutex guards both containers and is not held during calls to the shell or
 * while posting.
 */
#include "foundation/file_change_notify.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/paths.h"
#include "foundation/shell.h"
#include "platform/files/files.h"
#include "platform/ui/message.h"

namespace orv {
namespace {

using plat::shell::FILECHANGENOTIFY;
using plat::shell::SHCHANGENOTIFYENTRY;

struct FileNotifyEntry {
  uint32_t eventMask = 0;
  bool hasFolder = false;
  std::u16string folder;
  bool recursive = false;
};

struct OwnRegistration {
  plat::ui::HWND window = nullptr;
  FileNotifyEntry entry;
};

// notify holds raw pointers into the two strings, and its address is the key in g_records. The
// record therefore lives behind a unique_ptr and must not be copied or moved itself.
struct OwnRecord {
  FILECHANGENOTIFY notify;
  std::u16string path;
  std::u16string newPath;
};

// Registrations and records may be touched from job windows on other threads.
std::mutex g_mutex;
std::vector<OwnRegistration> g_registrations;
std::unordered_map<FILECHANGENOTIFY*, std::unique_ptr<OwnRecord>> g_records;

// The shells that leave the player's own file operations unreported.
bool KeepsOwnList() { return IsSmartphone() && CheckOsMajorVersion(3, true); }

// The search for a further slash starts after the folder's own. With folder "/m" it starts at
// index 3: "/m/a.mp3" has none left and is a direct child, "/m/b/a.mp3" has one at index 4 and is
// not.
bool IsDirectChild(std::u16string_view path, std::u16string_view folder) {
  if (path.size() == folder.size() || !IsPathAtOrBelow(path, folder)) return false;
  return path.find(u'/', folder == u"/" ? 1 : folder.size() + 1) == std::u16string_view::npos;
}

bool Matches(const FileNotifyEntry& e, uint32_t event, std::u16string_view path, std::u16string_view other) {
  if ((e.eventMask & event) == 0) return false;
  if (!e.hasFolder) return true;
  // Both paths of a rename must lie in the folder, so a move into or out of it does not match.
  if (!IsPathAtOrBelow(path, e.folder) || !IsPathAtOrBelow(other, e.folder)) return false;
  if (e.recursive || path.size() == e.folder.size() || other.size() == e.folder.size()) return true;
  return IsDirectChild(path, e.folder) || IsDirectChild(other, e.folder);
}

bool ReleaseOwn(FILECHANGENOTIFY* notify) {
  std::lock_guard lock(g_mutex);
  auto it = g_records.find(notify);
  if (it == g_records.end()) return false;
  // The last release destroys the record with its strings, so the pointer is dead afterwards.
  if (notify->dwRefCount > 1) {
    --notify->dwRefCount;
  } else {
    g_records.erase(it);
  }
  return true;
}

}  // namespace

int32_t RegisterFileChangeNotify(plat::ui::HWND window, const SHCHANGENOTIFYENTRY* entry) {
  const bool own = entry != nullptr && KeepsOwnList();
  if (own) {
    OwnRegistration r;
    r.window = window;
    r.entry.eventMask = entry->dwEventMask;
    r.entry.recursive = entry->fRecursive != 0;
    if (entry->pszWatchDir != nullptr && entry->pszWatchDir[0] != 0) {
      r.entry.hasFolder = true;
      // Trailing slashes are cut ("/m//" becomes "/m") while a lone "/" stays, because Matches and
      // IsDirectChild compare lengths with the folder.
      r.entry.folder = entry->pszWatchDir;
      while (r.entry.folder.size() > 1 && r.entry.folder.back() == u'/') r.entry.folder.pop_back();
    }
    std::lock_guard lock(g_mutex);
    g_registrations.push_back(std::move(r));
  }
  const int32_t result = plat::shell::SHChangeNotifyRegister(window, entry);
  if (own && result == 0) {
    // A failed registration is never unregistered by its caller: it leaves no entry behind.
    std::lock_guard lock(g_mutex);
    g_registrations.pop_back();
  }
  return result;
}

int32_t UnregisterFileChangeNotify(plat::ui::HWND window) {
  {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_registrations, [&](const OwnRegistration& r) { return r.window == window; });
  }
  return plat::shell::SHChangeNotifyDeregister(window);
}

void FreeFileChangeNotify(FILECHANGENOTIFY* notify) {
  if (notify == nullptr) return;
  // The flag alone does not decide: a record that is not in g_records goes to the shell's free
  // function.
  if ((notify->fci.uFlags & kOwnFileChangeFlag) != 0 && ReleaseOwn(notify)) return;
  plat::shell::SHChangeNotifyFree(notify);
}

int32_t PostOwnFileChangeNotify(uint32_t event, std::u16string_view path, std::u16string_view newPath) {
  using namespace plat::shell;
  if (!KeepsOwnList()) return 0;
  if (path.empty()) return 0;
  auto record = std::make_unique<OwnRecord>();
  record->path = path;
  const auto attributesOf = [](const std::u16string& p) { return plat::files::GetFileAttributes(p); };
  uint32_t attributes = 0;
  switch (event) {
    case SHCNE_RENAMEITEM:
      if (newPath.empty()) return 0;
      record->newPath = newPath;
      // By now the file bears its new name, so the attributes come from there. A deletion asks for
      // none and reports 0.
      attributes = attributesOf(record->newPath);
      break;
    case SHCNE_CREATE:
      if (!newPath.empty()) return 0;
      attributes = attributesOf(record->path);
      break;
    case SHCNE_DELETE:
      if (!newPath.empty()) return 0;
      break;
    default: return 0;
  }
  if (attributes == plat::files::INVALID_FILE_ATTRIBUTES) return 0;
  FILECHANGEINFO& fci = record->notify.fci;
  fci.wEventId = event;
  fci.uFlags = SHCNF_PATH | kOwnFileChangeFlag;
  // The strings have their final contents here. Moving the unique_ptr into the map later leaves
  // them in place, so these pointers stay valid.
  fci.dwItem1 = reinterpret_cast<uintptr_t>(record->path.c_str());
  if (!record->newPath.empty()) fci.dwItem2 = reinterpret_cast<uintptr_t>(record->newPath.c_str());
  fci.dwAttributes = attributes;

  const std::u16string_view other = record->newPath.empty() ? std::u16string_view(record->path) : record->newPath;
  std::vector<plat::ui::HWND> targets;
  FILECHANGENOTIFY* notify = &record->notify;
  {
    std::lock_guard lock(g_mutex);
    for (const auto& r : g_registrations)
      if (Matches(r.entry, event, record->path, other)) targets.push_back(r.window);
    if (targets.empty()) return 0;
    // The count and the map entry must be complete before the first post, since a receiver on
    // another thread may free its share at once.
    notify->dwRefCount = static_cast<uint32_t>(targets.size());
    g_records.emplace(notify, std::move(record));
  }
  // A window that could not be posted to will not free its share, so it is released here.
  // ReleaseOwn takes g_mutex itself, which is why the lock has ended by now.
  for (plat::ui::HWND window : targets)
    if (!plat::ui::PostMessage(window, plat::ui::WM_FILECHANGEINFO, 0, reinterpret_cast<plat::ui::LPARAM>(notify)))
      ReleaseOwn(notify);
  return 0;
}

size_t LiveOwnFileChangeRecords() {
  std::lock_guard lock(g_mutex);
  return g_records.size();
}

}  // namespace orv
