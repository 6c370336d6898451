// The bookmark operations of the core over its bookmark list (resume positions and user bookmarks).
#include <string>
#include <vector>

#include "core/player_core.h"
#include "platform/files/files.h"
#include "platform/text/case.h"

namespace orv {

namespace {

// "*k*path": the path, or empty for a resume entry and a bookmark without a path.
std::u16string_view UserBookmarkPath(std::u16string_view name) {
  if (name.empty() || name[0] != u'*') return {};
  const size_t second = name.find(u'*', 1);
  return second == std::u16string_view::npos ? std::u16string_view() : name.substr(second + 1);
}

std::u16string UserBookmarkName(int32_t k, std::u16string_view path) {
  std::u16string name = u"*";
  for (char c : std::to_string(k)) name.push_back(static_cast<char16_t>(c));
  name += u'*';
  name += path;
  return name;
}

// Whether pruning keeps the entry: its file exists, or it lies on a network share, which is not
// looked at (a server that is gone would stall the player). "\\server" names come from old lists.
bool KeepWhenPruning(std::u16string_view name) {
  std::u16string_view path = name;
  if (!name.empty() && name[0] == u'*') {
    if (name.find(u'*', 1) == std::u16string_view::npos) return false;
    path = UserBookmarkPath(name);
  }
  if (path.starts_with(u"\\\\")) return true;
  if (plat::files::IsNetworkPathByName(path)) return true;
  return !path.empty() && plat::files::GetFileAttributes(path) != plat::files::INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::u16string PlayerCore::GetUserBookmark(int32_t n, int32_t* position) {
  std::u16string path;
  int32_t value = -1;
  resume_.WithList([&](NameValueList& list) {
    if (n < 0 || static_cast<size_t>(n) >= list.entries().size()) return;
    const NameValueList::Entry& e = list.entries()[static_cast<size_t>(n)];
    path = UserBookmarkPath(e.name);
    value = e.value;
  });
  if (position) *position = value;
  return path;
}

void PlayerCore::DeleteBookmark(int32_t n) {
  resume_.WithList([&](NameValueList& list) {
    if (n < 0 || static_cast<size_t>(n) >= list.entries().size()) return;
    const std::u16string name = list.entries()[static_cast<size_t>(n)].name;
    if (name.empty()) return;
    list.Set(name, -1);
    list.Save();
  });
}

void PlayerCore::PruneBookmarks(bool checkFiles) {
  std::vector<std::u16string> names;
  resume_.WithList([&](NameValueList& list) {
    for (const NameValueList::Entry& e : list.entries()) names.push_back(e.name);
  });
  // The files are looked at without the lock: a slow disk must not hold up the other threads.
  std::vector<std::u16string> gone;
  for (std::u16string& name : names) {
    if (!checkFiles || !KeepWhenPruning(name)) gone.push_back(std::move(name));
  }
  resume_.WithList([&](NameValueList& list) {
    for (const std::u16string& name : gone) list.Set(name, -1);
    list.Save();
  });
}

void PlayerCore::AddUserBookmark() {
  std::u16string file;
  int32_t position;
  {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    file = currentFile_;
    position = positionMs_;
  }
  if (file.empty()) return;
  resume_.WithList([&](NameValueList& list) {
    int32_t k = 1;
    while (list.FindIndex(UserBookmarkName(k, file)) >= 0) ++k;
    list.Set(UserBookmarkName(k, file), position == -1 ? 0 : position);
    list.Save();
  });
}

// Only user bookmarks are looked at: the walk passes over resume entries (deleting one would lose
// another file's resume position).
void PlayerCore::SetUserBookmark() {
  const std::u16string file = GetCurrentFile();
  for (int32_t n = 0;; ++n) {
    int32_t value = 0;
    const std::u16string path = GetUserBookmark(n, &value);
    if (path.empty() && value == -1) break;  // past the end
    if (!path.empty() && plat::text::EqualsNoCase(path, file)) {
      DeleteBookmark(n);
      break;
    }
  }
  AddUserBookmark();
}

}  // namespace orv
