/*
 * Answers system-parameter queries from the device profile, applies rotation and profile changes
 * to the screen surface, and gives message names ids that agree between processes. A screen change
 * goes to the device layer first; then the surface is resized, and last the top-level windows are
 * invalidated and posted a message. Registering a name tries a list kept in this process, then a
 * file under the window-link folder guarded by flock, and finally a private id. One mutex is held
 * through that whole search, file access included.
 */
#include "platform/ui/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ipc/window_link.h"
#include "platform/text/case.h"
#include "platform/ui/internal.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"

namespace plat::ui {

// ---- System parameters -------------------------------------------------------------------------------

namespace {

// The task bar takes the top rows: a 240 by 320 screen with a bar of 26 gives {0, 26, 240, 320}.
RECT WorkArea() { return {0, device::TaskBarHeight(), device::ScreenWidth(), device::ScreenHeight()}; }

// `bytes` counts bytes, not characters, and must cover the terminator: an 8-letter text needs (8 +
// 1) * 2 = 18. With less, nothing is written.
bool CopyText(std::u16string_view text, UINT bytes, void* pv) {
  if ((text.size() + 1) * sizeof(char16_t) > bytes) {
    plat::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  auto* out = static_cast<char16_t*>(pv);
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return true;
}

}  // namespace

bool SystemParametersInfo(UINT action, UINT ui, void* pv, UINT /*winIni*/) {
  if (pv == nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  switch (action) {
    case SPI_GETWORKAREA: *static_cast<RECT*>(pv) = WorkArea(); return true;
    case SPI_GETPLATFORMTYPE: return CopyText(device::PlatformType(), ui, pv);
    case SPI_GETOEMINFO: {
      const std::string oem = device::CurrentProfile().oem;
      return CopyText(std::u16string(oem.begin(), oem.end()), ui, pv);  // the profile keeps it ASCII
    }
    case SPI_GETSIPINFO:
    case SPI_SETSIPINFO: {
      // There is no panel: it is never on and takes no room; a request to show it changes nothing.
      auto* info = static_cast<SIPINFO*>(pv);
      // Leaving the switch here ends in ERROR_INVALID_PARAMETER before any other field is read or
      // written.
      if (info->cbSize != sizeof(SIPINFO)) break;
      if (action == SPI_SETSIPINFO) return true;
      const int width = device::ScreenWidth(), height = device::ScreenHeight();
      info->fdwFlags = 0;
      // An empty rectangle on the bottom edge: top and bottom are both the screen height.
      info->rcSipRect = {0, height, width, height};
      info->rcVisibleDesktop = WorkArea();
      info->dwImDataSize = 0;
      info->pvImData = nullptr;
      return true;
    }
    default: break;
  }
  plat::SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// ---- Screen changes ----------------------------------------------------------------------------------

namespace {

// The screen surface takes the profile's size; every top-level window repaints and hears of it.
void AnnounceScreenChange() {
  // Colour depth is carried over from the present surface; anything other than 24 becomes 16.
  const int bits = gdi::ScreenSurface()->bpp() == 24 ? 24 : 16;
  // Resized before the windows are invalidated, so the repaints that follow meet the new surface.
  gdi::ConfigureScreen(device::ScreenWidth(), device::ScreenHeight(), bits);
  for (HWND window : detail::TopLevelWindows()) {
    InvalidateRect(window, nullptr, true);
    PostMessage(window, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
  }
  detail::ScreenChanged();
}

}  // namespace

bool SetScreenRotation(int degrees) {
  // Read before the call that changes it. Setting the angle already in force succeeds without an
  // announcement.
  const int before = device::Rotation();
  if (!device::SetRotation(degrees)) return false;
  if (degrees != before) AnnounceScreenChange();
  return true;
}

void SetScreenProfile(const device::Profile& profile) {
  const int rotation = device::Rotation();
  // A screen that was rotated is announced even when the profile compares equal.
  if (device::SetProfile(profile) == profile && rotation == 0) return;
  AnnounceScreenChange();
}

// ---- Registered messages -----------------------------------------------------------------------------

namespace {

constexpr size_t kMaxNameLength = 255;
// 0xFFFF - 0xC000 + 1 = 16384 ids, which also limits how many records of the shared table are
// given one.
constexpr size_t kIdCount = kLastRegisteredMessage - kFirstRegisteredMessage + 1;

// Names already resolved here keep their id for the life of the process, whatever later happens to
// the shared file.
struct Registered {
  std::mutex mutex;
  std::vector<std::pair<std::u16string, UINT>> known;
  UINT nextPrivate = kLastRegisteredMessage;  // ids handed out when the shared table cannot be used
};

// Never freed, so it stays usable while other statics are destroyed at exit.
Registered& R() {
  static auto* r = new Registered;
  return *r;
}

// Loops because pread may return less than asked. An empty file succeeds with an empty vector; one
// that ends before the size fstat gave fails.
bool ReadFile(int fd, std::vector<uint8_t>& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The table shared by the user's processes: one record per name, a 16-bit length and that many UTF-16
// units; a name's id is 0xC000 plus its record's index. A damaged tail (a process died while writing)
// is cut off. 0 when the table cannot be used or is full (`full` set).
UINT SharedId(const std::u16string& name, bool* full) {
  const std::string folder = ipc::WindowLinkFolder();
  if (folder.empty()) return 0;
  const int fd = files::OpenNoWait(folder + "/messages", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  UINT id = 0;
  std::vector<uint8_t> bytes;
  // The exclusive lock spans both the search and the append, so two processes cannot give the same
  // index to different names.
  if (::flock(fd, LOCK_EX) == 0 && ReadFile(fd, bytes)) {
    size_t pos = 0, index = 0;
    while (pos + 2 <= bytes.size()) {
      uint16_t length;
      std::memcpy(&length, bytes.data() + pos, 2);
      // `pos` stays at the start of the first bad record, which is where the new one is written.
      if (length == 0 || length > kMaxNameLength || pos + 2 + length * 2u > bytes.size()) break;
      std::u16string entry(length, u'\0');
      std::memcpy(entry.data(), bytes.data() + pos + 2, length * 2u);
      if (text::EqualsNoCase(entry, name)) {
        id = static_cast<UINT>(kFirstRegisteredMessage + index);
        break;
      }
      pos += 2 + length * 2u;
      ++index;
    }
    // Set only after the table was read, so the caller can tell a full table from an unusable one
    // and does not invent a private id.
    if (id == 0 && index >= kIdCount) *full = true;
    if (id == 0 && index < kIdCount) {
      std::vector<uint8_t> record(2 + name.size() * 2);
      const auto length = static_cast<uint16_t>(name.size());
      std::memcpy(record.data(), &length, 2);
      std::memcpy(record.data() + 2, name.data(), name.size() * 2);
      // Cutting first removes leftovers beyond the new record. A two-letter name in an empty table
      // takes 2 + 4 = 6 bytes and gets 0xC000; the next record starts at byte 6. A short write
      // leaves the id 0.
      if (::ftruncate(fd, static_cast<off_t>(pos)) == 0 &&
          ::pwrite(fd, record.data(), record.size(), static_cast<off_t>(pos)) == static_cast<ssize_t>(record.size())) {
        id = static_cast<UINT>(kFirstRegisteredMessage + index);
      }
    }
  }
  ::close(fd);  // also lets go of the lock
  return id;
}

}  // namespace

UINT RegisterWindowMessage(const char16_t* name) {
  const std::u16string key = name != nullptr ? std::u16string(name) : std::u16string();
  if (key.empty() || key.size() > kMaxNameLength) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Registered& r = R();
  std::lock_guard lock(r.mutex);
  for (const auto& [known, id] : r.known) {
    if (text::EqualsNoCase(known, key)) return id;
  }
  bool full = false;
  UINT id = SharedId(key, &full);
  // Private ids count down from 0xFFFF while shared ones count up from 0xC000. They agree only
  // within this process.
  if (id == 0 && !full && r.nextPrivate >= kFirstRegisteredMessage + r.known.size()) id = r.nextPrivate--;
  if (id == 0) {
    plat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Private ids are remembered too, so a name does not change its id if the shared table becomes
  // usable later.
  r.known.emplace_back(key, id);
  return id;
}

}  // namespace plat::ui
