#pragma once
// Window messages that decoders and plug-ins post to the main window (DecModule.hwndParent).
#include <cstdint>

namespace orv {

// WM_USER + 99. wParam: 0 the stream ended, 1 or 2 a decoder error, 3 the writer drained.
inline constexpr std::uint32_t WMU_END_OF_STREAM = 0x400 + 99;
// WM_USER + 404, also used by plug-ins and the Today item.
inline constexpr std::uint32_t WMU_BUTTON_ACTION = 0x400 + 404;
// WM_USER + 212: the skin's menu asks the main window to minimise itself.
inline constexpr std::uint32_t WMU_MINIMIZE = 0x400 + 212;

}  // namespace orv
