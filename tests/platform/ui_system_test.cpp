// Metrics and system parameters from the device profile, screen changes announced to the windows, and
// registered window messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ipc/window_link.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"

namespace platform_ui_system_test {

using namespace plat::ui;
using plat::device::Platform;
using plat::device::Profile;
using plat::device::ScopedProfile;

namespace {

// One WM_SETTINGCHANGE as a window procedure received it. The window is kept with the arguments so
// the rotation test can check who was told as well as what was said.
struct Heard {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Shared by every window of the listening class and filled in order of arrival. It has to be
// cleared before a step, or notices from setup or the step before would be counted again.
std::vector<Heard> heard;

// Notes the setting change and still hands every message to DefWindowProc, so listening does not
// replace the default handling, painting included.
LRESULT ListeningProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTINGCHANGE) heard.push_back({w, m, wp, lp});
  return DefWindowProc(w, m, wp, lp);
}

// Empties the queue without waiting, since PeekMessage returns false once nothing is left.
// Dispatching also lets pending paints reach DefWindowProc, which clears the update region that
// the rotation test reads again in its next step.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// A private window-link folder, so the registered-message table starts empty.
class ScopedRuntimeFolder {
 public:
  // The old value is copied before setenv replaces it. The pattern must be a writable array
  // because mkdtemp fills in the X characters in place.
  ScopedRuntimeFolder() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_ = v;
    char pattern[] = "/tmp/ui-system-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  // Puts the environment back before deleting the folder. A variable that was not set is removed
  // again rather than left as an empty string.
  ~ScopedRuntimeFolder() {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }
  // Where the message table is expected inside the private folder. The damaged-table test writes
  // this file directly, so the path has to agree with the one the library uses.
  std::string Table() const { return folder_ + "/orvanto-ui/messages"; }

 private:
  std::string folder_;
  // Has no value when the variable was not set, which is different from holding an empty string.
  std::optional<std::string> saved_;
};

}  // namespace

TEST(UiSystem, SystemParametersFromTheDeviceProfile) {
  Profile p = plat::device::ParseProfile("pocketpc:240x320,taskbar=26,oem=PAQ h22").profile;
  ScopedProfile scoped(p);
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  // The 26-pixel taskbar lies along the top, so the work area starts at y = 26 and runs to the
  // bottom edge at 320.
  EXPECT_EQ(work, (RECT{0, 26, 240, 320}));

  char16_t text[64];
  // The size is given in bytes, not characters: 64 char16_t make 128.
  ASSERT_TRUE(SystemParametersInfo(SPI_GETPLATFORMTYPE, sizeof text, text, 0));
  EXPECT_EQ(std::u16string(text), u"PocketPC");
  ASSERT_TRUE(SystemParametersInfo(SPI_GETOEMINFO, sizeof text, text, 0));
  EXPECT_EQ(std::u16string(text), u"PAQ h22");

  // The error forms: a buffer one character short, no buffer, an unknown action.
  struct Case {
    // The bytes value is passed as the second argument. For "PocketPC", 16 bytes hold the eight
    // characters but not the NUL, so the call must fail; 18 bytes are just enough.
    UINT action, bytes;
    void* pv;
    uint32_t error;
  } failures[] = {{SPI_GETPLATFORMTYPE, 16, text, plat::ERROR_INSUFFICIENT_BUFFER},
                  {SPI_GETOEMINFO, 0, text, plat::ERROR_INSUFFICIENT_BUFFER},
                  {SPI_GETPLATFORMTYPE, sizeof text, nullptr, plat::ERROR_INVALID_PARAMETER},
                  {4242, sizeof text, text, plat::ERROR_INVALID_PARAMETER}};
  for (const auto& c : failures) {
    // Neighbouring cases expect the same code, so the error is reset to keep one case from passing
    // on what the last one left behind.
    plat::SetLastError(0);
    EXPECT_FALSE(SystemParametersInfo(c.action, c.bytes, c.pv, 0)) << c.action;
    EXPECT_EQ(plat::GetLastError(), c.error) << c.action;
  }
  EXPECT_TRUE(SystemParametersInfo(SPI_GETPLATFORMTYPE, 18, text, 0));  // exactly "PocketPC" and its NUL

  p.platform = Platform::Smartphone;
  // Nested inside the first scope and destroyed before it, so the two profiles are undone in
  // reverse order.
  ScopedProfile phone(p);
  ASSERT_TRUE(SystemParametersInfo(SPI_GETPLATFORMTYPE, sizeof text, text, 0));
  EXPECT_EQ(std::u16string(text), u"SmartPhone");
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
}

TEST(UiSystem, ThereIsNoInputPanelToShow) {
  ScopedProfile scoped(plat::device::ParseProfile("pocketpc:240x320,taskbar=26").profile);
  SIPINFO info;
  // The caller sets no cbSize here, so the structure's own initial value must already be the
  // accepted size; a wrong one is refused further down.
  ASSERT_TRUE(SystemParametersInfo(SPI_GETSIPINFO, 0, &info, 0));
  EXPECT_EQ(info.fdwFlags & SIPF_ON, 0u);
  // A hidden panel is an empty rectangle on the bottom edge: its top and bottom are both 320.
  EXPECT_EQ(info.rcSipRect, (RECT{0, 320, 240, 320}));
  EXPECT_EQ(info.rcVisibleDesktop, (RECT{0, 26, 240, 320}));

  // Asking for the panel is accepted and shows nothing: the whole work area stays visible.
  info.fdwFlags |= SIPF_ON;
  ASSERT_TRUE(SystemParametersInfo(SPI_SETSIPINFO, 0, &info, 0));
  SIPINFO now;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETSIPINFO, 0, &now, 0));
  EXPECT_EQ(now.fdwFlags & SIPF_ON, 0u);
  EXPECT_EQ(now.rcVisibleDesktop, (RECT{0, 26, 240, 320}));

  now.fdwFlags &= ~SIPF_ON;
  ASSERT_TRUE(SystemParametersInfo(SPI_SETSIPINFO, 0, &now, 0));
  SIPINFO wrongSize;
  wrongSize.cbSize = 48;
  // 48 is a wrong size only where the structure is not itself 48 bytes long, so the check is
  // skipped on a layout where it would be right.
  if (sizeof(SIPINFO) != 48) {
    plat::SetLastError(0);
    EXPECT_FALSE(SystemParametersInfo(SPI_GETSIPINFO, 0, &wrongSize, 0));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  }
}

TEST(UiSystem, RotationAndResizeAnnounceTheNewScreenToTopLevelWindows) {
  ScopedProfile scoped({});
  SetScreenProfile({});  // the screen surface at the profile's size
  WNDCLASS wc;
  wc.lpfnWndProc = ListeningProc;
  wc.lpszClassName = u"UiSystemListener";
  RegisterClass(&wc);
  HWND top =
      CreateWindowEx(0, u"UiSystemListener", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  // Not visible but still top-level, so it must hear the announcements too.
  HWND hidden = CreateWindowEx(0, u"UiSystemListener", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // A child must not be told; it uses the same class so that a stray notice to it would be
  // recorded.
  HWND child =
      CreateWindowEx(0, u"UiSystemListener", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && hidden && child);
  Pump();
  heard.clear();

  struct Step {
    const char* name;
    int rotation;  // -1: replace the profile instead
    bool announced;
    int width, height;
  } steps[] = {{"rotate to landscape", 90, true, 320, 240},
               {"the same angle again", 90, false, 320, 240},
               {"back to portrait", 0, true, 240, 320},
               {"a VGA device", -1, true, 480, 640}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    heard.clear();
    if (s.rotation >= 0) {
      ASSERT_TRUE(SetScreenRotation(s.rotation));
    } else {
      SetScreenProfile(plat::device::ParseProfile("pocketpc:480x640,dpi=192").profile);
    }
    EXPECT_EQ(plat::gdi::ScreenSurface()->width(), s.width);
    EXPECT_EQ(plat::gdi::ScreenSurface()->height(), s.height);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), s.width);
    RECT update;
    // Read before Pump, as dispatching the paint would clear the region. A changed screen leaves
    // the top window needing a repaint.
    EXPECT_EQ(GetUpdateRect(top, &update, false), s.announced);
    Pump();
    std::vector<HWND> windows;
    for (const Heard& h : heard) {
      EXPECT_EQ(h.wParam, SETTINGCHANGE_RESET);
      EXPECT_EQ(h.lParam, 0);
      windows.push_back(h.window);
    }
    // The order of delivery is not checked, only the set of windows. Comparing whole vectors still
    // catches a window told twice.
    std::sort(windows.begin(), windows.end());
    std::vector<HWND> want;
    if (s.announced) want = {top, hidden};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(windows, want);
  }
  EXPECT_FALSE(SetScreenRotation(45));
  DestroyWindow(top);
  DestroyWindow(hidden);
  // The last step left a 480x640 screen, so the default one is put back for later tests.
  SetScreenProfile({});
}

TEST(UiSystem, RegisteredMessagesShareOneIdPerName) {
  ScopedRuntimeFolder folder;
  const UINT add = RegisterWindowMessage(u"UiSystemTestUrlAdd");
  const UINT reload = RegisterWindowMessage(u"UiSystemTestUrlReload");
  EXPECT_GE(add, kFirstRegisteredMessage);
  EXPECT_LE(add, kLastRegisteredMessage);
  EXPECT_NE(add, reload);
  // Names are matched without regard to case, so this finds the first id instead of adding a name.
  EXPECT_EQ(RegisterWindowMessage(u"uisystemtesturladd"), add);
  EXPECT_EQ(RegisterWindowMessage(u"UiSystemTestUrlReload"), reload);

  for (const std::u16string& bad : {std::u16string(), std::u16string(256, u'x')}) {
    plat::SetLastError(0);
    EXPECT_EQ(RegisterWindowMessage(bad.c_str()), 0u);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST(UiSystem, ADamagedRegisteredMessageTableLosesOnlyItsTornTail) {
  ScopedRuntimeFolder folder;
  // O_CREAT below creates the file but not its folder, so the window-link folder has to exist
  // before the table is opened.
  ASSERT_FALSE(plat::ipc::WindowLinkFolder().empty());
  // Two whole records, then one cut short as by a process that died while writing it.
  std::vector<uint8_t> bytes;
  // Appends one record: a 16-bit character count, then the UTF-16 characters with no NUL. A keep
  // of 0 writes the whole record; another value keeps just that many bytes.
  auto add = [&](std::u16string_view name, size_t keep) {
    const uint16_t length = static_cast<uint16_t>(name.size());
    std::vector<uint8_t> record(2 + name.size() * 2);
    std::memcpy(record.data(), &length, 2);
    std::memcpy(record.data() + 2, name.data(), name.size() * 2);
    bytes.insert(bytes.end(), record.begin(), record.begin() + static_cast<ptrdiff_t>(keep ? keep : record.size()));
  };
  add(u"UiSystemTornFirst", 0);
  add(u"UiSystemTornSecond", 0);
  // Seven bytes are the two of the count, two whole characters and half of the third, so the count
  // promises far more than follows.
  add(u"UiSystemTornThird", 7);
  const int fd = ::open(folder.Table().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);

  // An id is the record's position added to the first id, so the second record gives +1. The torn
  // third record does not count, which leaves +2 for the next new name.
  EXPECT_EQ(RegisterWindowMessage(u"UiSystemTornSecond"), kFirstRegisteredMessage + 1);
  EXPECT_EQ(RegisterWindowMessage(u"UiSystemTornNew"), kFirstRegisteredMessage + 2);
  EXPECT_EQ(RegisterWindowMessage(u"uisystemtornfirst"), kFirstRegisteredMessage);
  // The table held 36 + 38 + 7 = 81 bytes. The torn 7 are dropped and the 15-character new name
  // adds 2 + 30, giving 106; looking up existing names adds nothing.
  EXPECT_EQ(std::filesystem::file_size(folder.Table()), bytes.size() - 7 + 2 + 15 * 2);
}

}  // namespace platform_ui_system_test
