// The lock notification: the shell's notification (a padlock in the task bar, its bubble saying how to
// unlock), or the navigation bar's text on a Smartphone.
#include <array>

#include "app/app_messages.h"
#include "app/button_table_state.h"
#include "core/neighbours/main_window.h"
#include "foundation/settings.h"
#include "foundation/shell.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

namespace orv {
namespace {

namespace shell = plat::shell;
namespace gdi = plat::gdi;

// Must stay the same GUID as the text in kLockClassKey: this binary form goes to the shell calls,
// the text form to the registry values WriteClassValues writes for the class.
constexpr plat::text::Guid kLockClass = {0x4A12308C, 0x1064, 0x4A40, {0xAF, 0xA2, 0xCD, 0x03, 0x51, 0xD5, 0xDE, 0x04}};
constexpr char16_t kLockClassKey[] = u"ControlPanel\\Notifications\\{4A12308C-1064-4A40-AFA2-CD0351D5DE04}";

// The padlock, 16 x 16: '#' body, '+' shackle, '.' keyhole, ' ' clear.
constexpr std::array<const char*, 16> kPadlock = {
    "                ", "     ++++++     ", "    ++    ++    ", "   ++      ++   ", "   ++      ++   ",
    "   ++      ++   ", "  ############  ", "  ############  ", "  #####..#####  ", "  #####..#####  ",
    "  ######.#####  ", "  ######.#####  ", "  ############  ", "  ############  ", "                ",
    "                "};

// Drops the low bits of each channel and packs 5, 6 and 5 bits: 0xE0, 0xB0, 0x20 become 28, 44 and
// 4, which gives 0xE584.
uint16_t Rgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Icon 111 at (dpi + 3) x 16 / 96 pixels.
gdi::HICON MakePadlockIcon() {
  // Integer division rounds down: 96 dpi gives 16 pixels, 192 dpi gives 32.
  const int size = (plat::device::Dpi() + 3) * 16 / 96;
  // CreateBitmap wants monochrome rows padded to 16 bits, so 16 pixels take 2 bytes and 21 pixels
  // take 4. The 16-bit colour rows are even in length anyway and need no padding.
  const size_t maskStride = static_cast<size_t>((size + 15) / 16 * 2);
  // A set mask bit means transparent. The mask starts all set over black colour, so a pixel
  // skipped below leaves the background showing.
  std::vector<uint8_t> mask(maskStride * static_cast<size_t>(size), 0xFF);
  std::vector<uint16_t> colour(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Nearest-neighbour scaling. As x and y stay below size, the index stays at 15 or less: at
      // size 32, row 31 reads picture row 15.
      const char c = kPadlock[static_cast<size_t>(y * 16 / size)][static_cast<size_t>(x * 16 / size)];
      if (c == ' ') continue;
      // The leftmost pixel is the high bit: x = 10 clears 0x20 in the row's second byte.
      mask[static_cast<size_t>(y) * maskStride + static_cast<size_t>(x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      colour[static_cast<size_t>(y * size + x)] = c == '#'   ? Rgb565(0xE0, 0xB0, 0x20)
                                                  : c == '+' ? Rgb565(0x70, 0x70, 0x70)
                                                             : Rgb565(0x20, 0x20, 0x20);
    }
  }
  gdi::ICONINFO info;
  info.hbmMask = gdi::CreateBitmap(size, size, 1, 1, mask.data());
  info.hbmColor = gdi::CreateBitmap(size, size, 1, 16, colour.data());
  gdi::HICON icon = gdi::CreateIconIndirect(&info);
  // CreateIconIndirect makes its own copies of the bitmaps, so these two are still ours to delete.
  gdi::DeleteObject(info.hbmMask);
  gdi::DeleteObject(info.hbmColor);
  return icon;
}

// Lives for the whole process: the icon is made once and used for later notifications, and the
// HTML text is replaced at each showing.
struct Notice {
  gdi::HICON icon = nullptr;
  std::u16string html;
};

Notice& N() {
  static Notice notice;
  return notice;
}

// Creates or opens the class key and rewrites both values. If the key can't be had it returns
// silently and the caller goes on to show the notification.
void WriteClassValues() {
  namespace reg = plat::registry;
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kLockClassKey, &key) != reg::ERROR_SUCCESS) return;
  const uint32_t duration = 0, options = 8;
  reg::RegSetValueEx(key, u"Duration", reg::REG_DWORD, &duration, sizeof duration);
  reg::RegSetValueEx(key, u"Options", reg::REG_DWORD, &options, sizeof options);
  reg::RegCloseKey(key);
}

}  // namespace

// Builds the text from the names of the lock entry and of the first entry with action 18.
// IsLockNotificationShown becomes true only where something was really shown, and
// RemoveLockNotification relies on that.
void ShowLockNotification(int lockEntry) {
  const std::u16string lockName = GetButtonName(lockEntry);
  int unlockEntry = -1;
  // The loop ends at the first match. With no such entry unlockEntry stays -1, and text 1016,
  // which takes the lock name alone, replaces 1017.
  for (int i = 0, n = GetButtonCount(); i < n && unlockEntry < 0; ++i)
    if (GetButtonAction(i) == 18) unlockEntry = i;
  plat::ui::HWND main = GetMainWindowHandle();
  if (plat::device::IsSmartphone()) {
    SetNavBarText(main, FormatButtonText(ButtonString(1018), {lockName}));
    SetLockNotificationShown(true);
    return;
  }
  std::u16string& html = N().html;
  html = u"<html><body><form method=\"POST\" action=><table width=100%><tr><td width=100% align=\"center\">";
  html += ButtonString(1015);
  html += u"<BR><BR>";
  if (unlockEntry >= 0)
    html += FormatButtonText(ButtonString(1017), {lockName, GetButtonName(unlockEntry)});
  else
    html += FormatButtonText(ButtonString(1016), {lockName});
  html += u"</td></tr></table><hr size=1>";
  // Before OS version 5 the two buttons are part of the HTML; from 5 on a soft key, set below,
  // offers the unlock.
  if (plat::device::OsVersionMajor() < 5) {
    html += FormatButtonText(u"<p align=\"right\"><input type=button name='ov-23' value='%s'>&nbsp;&nbsp;&nbsp;"
                             u"<input type=button name='ov-24' value='%s'></p></body></html>",
                             {ButtonString(1013), ButtonString(1014)});
  }
  WriteClassValues();
  Settings* settings = PeekSettings();
  // Leaves the shown flag unset, so a later RemoveLockNotification does nothing. The class values
  // have been written by then.
  if (!settings || !settings->showLockNotificationIcon) return;
  if (!N().icon) N().icon = MakePadlockIcon();
  // Held in a local because the soft key's title points into it until SHNotificationAdd returns.
  const std::u16string unlock = ButtonString(1013);
  shell::SHNOTIFICATIONDATA_SK data;
  data.dwID = kLockNotificationId;
  data.npPriority = shell::SHNP_INFORM;
  data.csDuration = shell::kEndlessDuration;
  data.hicon = N().icon;
  // Goes straight to the tray icon, without popping up the bubble and without a sound.
  data.grfFlags = shell::SHNF_STRAIGHTTOTRAY | shell::SHNF_SILENT;
  data.clsid = kLockClass;
  data.hwndSink = main;
  data.pszHTML = html.c_str();
  data.pszTitle = u"Orvanto";
  if (plat::device::OsVersionMajor() >= 5) {
    data.rgskn[0].pszTitle = unlock.c_str();
    data.rgskn[0].skc.wpCmd = kCmdUnlockButtons;
  } else {
    // Gives the size of the plain structure, without the soft-key form used from version 5 on.
    data.cbStruct = sizeof(shell::SHNOTIFICATIONDATA);
  }
  if (shell::SHNotificationAdd(&data) == 0) SetLockNotificationShown(true);
}

// Undoes whichever form ShowLockNotification used. The flag is cleared first, so a second call
// returns at once.
void RemoveLockNotification() {
  if (!IsLockNotificationShown()) return;
  SetLockNotificationShown(false);
  if (plat::device::IsSmartphone()) {
    SetNavBarText(GetMainWindowHandle(), u"Orvanto");
    return;
  }
  shell::SHNOTIFICATIONDATA data;
  // Replaces the endless duration with 1 before the removal. The data fetched here has to be given
  // back with SHNotificationFreeData; the removal itself runs even when the fetch fails.
  if (shell::SHNotificationGetData(&kLockClass, kLockNotificationId, &data) == 0) {
    data.csDuration = 1;
    shell::SHNotificationUpdate(shell::SHNUM_DURATION, &data);
    shell::SHNotificationFreeData(&data);
  }
  shell::SHNotificationRemove(&kLockClass, kLockNotificationId);
}

}  // namespace orv
