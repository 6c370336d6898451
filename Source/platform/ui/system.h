#pragma once
// The system side of the window manager: metrics and system parameters (from the device profile),
// screen changes announced with WM_SETTINGCHANGE, and registered window messages.
#include <cstdint>

#include "platform/device/device.h"
#include "platform/ui/types.h"

namespace plat::ui {

using device::GetSystemMetrics;
using device::SM_CXBORDER;
using device::SM_CXICON;
using device::SM_CXSCREEN;
using device::SM_CXSMICON;
using device::SM_CXVSCROLL;
using device::SM_CYBORDER;
using device::SM_CYCAPTION;
using device::SM_CYHSCROLL;
using device::SM_CYICON;
using device::SM_CYSCREEN;
using device::SM_CYSMICON;

// ---- System parameters -------------------------------------------------------------------------------

inline constexpr UINT SPI_GETWORKAREA = 48;
inline constexpr UINT SPI_SETSIPINFO = 224;
inline constexpr UINT SPI_GETSIPINFO = 225;
inline constexpr UINT SPI_GETPLATFORMTYPE = 257;
inline constexpr UINT SPI_GETOEMINFO = 258;

// The soft input panel's state. The device has no panel: it is never on and takes no room.
inline constexpr uint32_t SIPF_ON = 0x1;
struct SIPINFO {
  uint32_t cbSize = sizeof(SIPINFO);
  uint32_t fdwFlags = 0;
  RECT rcVisibleDesktop;  // the work area less the panel while it is on
  RECT rcSipRect;         // where the panel would be: the bottom of the screen
  uint32_t dwImDataSize = 0;
  void* pvImData = nullptr;
};

// SPI_GETWORKAREA: `pv` a RECT, the screen below the task bar. SPI_GETPLATFORMTYPE and SPI_GETOEMINFO:
// `pv` a char16_t buffer of `ui` bytes, filled with the NUL-terminated text ("PocketPC" or
// "SmartPhone"; the profile's OEM text); a buffer too small for it fails with ERROR_INSUFFICIENT_BUFFER.
// SPI_GETSIPINFO / SPI_SETSIPINFO: `pv` a SIPINFO whose cbSize must be sizeof(SIPINFO). Another action
// or a null `pv` fails with ERROR_INVALID_PARAMETER.
bool SystemParametersInfo(UINT action, UINT ui, void* pv, UINT winIni);

// ---- Screen changes ----------------------------------------------------------------------------------

// Rotates the device screen (0, 90, 180, 270) or replaces the device profile: the screen surface takes
// the new size, every top-level window is invalidated and gets WM_SETTINGCHANGE (SETTINGCHANGE_RESET, 0)
// posted. Rotation fails (false, nothing changes) for other angles; nothing is announced when the
// screen stays as it was.
bool SetScreenRotation(int degrees);
void SetScreenProfile(const device::Profile& profile);

// ---- Registered messages -----------------------------------------------------------------------------

// The same name (without regard to case) gives the same id, 0xC000-0xFFFF, in every player process of
// the user while the per-user window-link folder lasts (its table is kept there under a file lock).
// 0 with ERROR_INVALID_PARAMETER for an empty name or one over 255 characters, ERROR_NOT_ENOUGH_MEMORY
// when every id is taken.
UINT RegisterWindowMessage(const char16_t* name);

}  // namespace plat::ui
