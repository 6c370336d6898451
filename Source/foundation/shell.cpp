/*
 * Carries out the player's shell requests through the platform layer, and builds the popup-menu
 * font from the registry. The device profile steers much of it: the Smartphone test decides
 * whether the tray window is touched, whether navigation text is set and which font rules apply.
 * Nothing is cached between calls, so a switched profile counts from the next call on. The
 * notification wrappers only turn integer arguments back into pointers and pass the shell's result
 * on.
 */
#include "foundation/shell.h"

#include <algorithm>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/device/device.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {

// With OS major version 5 and major 4, the plain test answers true and the exact one false.
bool CheckOsMajorVersion(int major, bool exact) {
  const int os = plat::device::OsVersionMajor();
  return exact ? os == major : os >= major;
}

bool IsSmartphone() { return plat::device::PlatformType() == u"SmartPhone"; }

bool IsSmartphoneDevice() { return IsSmartphone(); }

int GetTaskBarHeight() { return plat::device::TaskBarHeight(); }

int ShellFullScreen(plat::ui::HWND window, uint32_t flags) {
  plat::shell::SHFullScreen(window, flags);
  // Flags that name neither task-bar action leave the tray alone. If both are given, hiding wins.
  if (IsSmartphone() && CheckOsMajorVersion(4, true) && (flags & (SHFS_HIDETASKBAR | SHFS_SHOWTASKBAR))) {
    if (plat::ui::HWND tray = plat::ui::FindWindow(u"tray", u"tray"))
      plat::ui::ShowWindow(tray, (flags & SHFS_HIDETASKBAR) ? plat::ui::SW_HIDE : plat::ui::SW_SHOW);
  }
  return 1;
}

int SetNavBarText(plat::ui::HWND window, std::u16string_view text) {
  if (!IsSmartphone()) return 0;
  // The text is set before the messages are posted, so the tray finds the new text when it handles
  // them. The copy supplies the terminator that a string_view need not have.
  plat::ui::SetWindowText(window, std::u16string(text).c_str());
  if (plat::ui::HWND tray = plat::ui::FindWindow(u"tray", nullptr)) {
    plat::ui::PostMessage(tray, plat::ui::WM_USER, 4, 0);
    plat::ui::PostMessage(tray, plat::ui::WM_USER, 8, 0);
  }
  return 1;
}

bool ShellCloseApps(size_t) { return false; }

void SendBackToFocusWindow(uint32_t message, uintptr_t, intptr_t lParam) {
  if (message != plat::ui::WM_HOTKEY) return;
  plat::ui::HWND focus = plat::ui::GetFocus();
  if (focus == nullptr) return;
  // The low word of a WM_HOTKEY lParam holds the modifier flags, which tell release from press. In
  // the key message sent on, 1 is a repeat count of one; 0xC0000001 adds bits 30 and 31, marking a
  // key that was down and is now released.
  const bool up = (plat::ui::LOWORD(static_cast<uintptr_t>(lParam)) & plat::ui::MOD_KEYUP) != 0;
  plat::ui::PostMessage(focus, up ? plat::ui::WM_KEYUP : plat::ui::WM_KEYDOWN, plat::ui::VK_BACK,
                        up ? static_cast<intptr_t>(0xC0000001u) : 1);
}

namespace {
using plat::shell::SHNOTIFICATIONDATA;
}  // namespace

// The integer carries a pointer, so the record must stay valid for the whole call.
int ShellCallOrdinal155(uintptr_t data) {
  return static_cast<int>(plat::shell::SHNotificationAdd(reinterpret_cast<const SHNOTIFICATIONDATA*>(data)));
}

int ShellCallOrdinal156(uintptr_t mask, uintptr_t data) {
  return static_cast<int>(plat::shell::SHNotificationUpdate(static_cast<uint32_t>(mask),
                                                            reinterpret_cast<const SHNOTIFICATIONDATA*>(data)));
}

int ShellCallOrdinal157(uintptr_t clsid, uintptr_t id) {
  return static_cast<int>(
      plat::shell::SHNotificationRemove(reinterpret_cast<const plat::text::Guid*>(clsid), static_cast<uint32_t>(id)));
}

// `count` must point at the start of a whole record, not at a lone 32-bit variable, because the
// shell writes beyond it up to the size it states.
int ShellCallOrdinal173(uintptr_t clsid, uintptr_t id, uint32_t* count) {
  // The count is the record's own size word: the shell fills no more than it says and leaves it alone.
  return static_cast<int>(plat::shell::SHNotificationGetData(reinterpret_cast<const plat::text::Guid*>(clsid),
                                                             static_cast<uint32_t>(id),
                                                             reinterpret_cast<SHNOTIFICATIONDATA*>(count)));
}

namespace {

// A missing value, another type or a wrong size all give 0, so callers can't tell these from a
// stored 0.
uint32_t ReadDword(plat::registry::HKEY key, const char16_t* name) {
  plat::registry::DWORD value = 0;
  plat::registry::DWORD size = sizeof value;
  plat::registry::DWORD type = 0;
  if (plat::registry::RegQueryValueEx(key, name, &type, &value, &size) != plat::registry::ERROR_SUCCESS ||
      type != plat::registry::REG_DWORD || size != sizeof value)
    return 0;
  return value;
}

}  // namespace

// Reads the face and the numeric values into a LOGFONT, closes the key, then adjusts and scales
// the height. Apart from the key itself, missing values don't stop it: the font is created with
// what was found. The caller owns the font returned.
plat::gdi::HFONT CreatePopupMenuFont(int platform) {
  namespace reg = plat::registry;
  if (platform == kPopupFontFindOut) platform = IsSmartphone() ? kPopupFontSmartphone : kPopupFontOther;
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, u"System\\GWE\\Menu\\PopFnt", &key) != reg::ERROR_SUCCESS)
    return nullptr;
  plat::gdi::LOGFONT font;
  // The face may fill its value without a terminator; the face name holds 31 characters and one.
  char16_t face[260] = {};
  // One character is held back so that the zeroed buffer still ends in a terminator when the value
  // fills it.
  reg::DWORD size = sizeof face - sizeof(char16_t);
  reg::DWORD type = 0;
  if (reg::RegQueryValueEx(key, u"Nm", &type, face, &size) == reg::ERROR_SUCCESS && type == reg::REG_SZ) {
    const size_t chars = std::min<size_t>(size / sizeof(char16_t), plat::gdi::LF_FACESIZE - 1);
    std::copy_n(face, chars, font.lfFaceName);
    // Ends the name at the first stored terminator, or after the copied characters if there is
    // none. "Tahoma" stored as 12 or 14 bytes gets its terminator at index 6 either way.
    font.lfFaceName[std::find(font.lfFaceName, font.lfFaceName + chars, u'\0') - font.lfFaceName] = u'\0';
  }
  font.lfHeight = static_cast<int32_t>(ReadDword(key, u"Ht"));
  const bool inPoints = ReadDword(key, u"HtInPts") != 0;
  // One value packs three flags, a byte each from the lowest up: 0x00000101 gives italic and
  // underline without strike-out. "CS" is split the same way into four bytes.
  const uint32_t italic = ReadDword(key, u"It");
  font.lfItalic = static_cast<uint8_t>(italic);
  font.lfUnderline = static_cast<uint8_t>(italic >> 8);
  font.lfStrikeOut = static_cast<uint8_t>(italic >> 16);
  font.lfWeight = static_cast<int32_t>(ReadDword(key, u"Wt"));
  const uint32_t charset = ReadDword(key, u"CS");
  font.lfCharSet = static_cast<uint8_t>(charset);
  font.lfOutPrecision = static_cast<uint8_t>(charset >> 8);
  font.lfClipPrecision = static_cast<uint8_t>(charset >> 16);
  font.lfQuality = static_cast<uint8_t>(charset >> 24);
  reg::RegCloseKey(key);
  // Must run before the scaling below, while the height is still in the registry's unit. Zero and
  // negative heights are not raised, and a weight above 700 is kept.
  if (platform == kPopupFontOther && inPoints && font.lfHeight >= 1 && font.lfHeight < 1200) {
    font.lfHeight = 1200;
    font.lfWeight = std::max(font.lfWeight, 700);
  }
  if (inPoints) {
    plat::gdi::HDC screen = plat::gdi::CreateScreenDC();
    const int64_t dpi = plat::gdi::GetDeviceCaps(screen, plat::gdi::LOGPIXELSY);
    plat::gdi::DeleteDC(screen);
    // The minus sign asks GDI for a character height instead of a cell height. At 96 dpi, 1200
    // becomes -16 and 900 becomes -12, the fraction being dropped. The 64-bit dpi keeps the
    // product from overflowing. Heights not given in points skip this step.
    font.lfHeight = static_cast<int32_t>(-(dpi * font.lfHeight / 6912));
  }
  return plat::gdi::CreateFontIndirect(&font);
}

}  // namespace orv
