#pragma once
// The standard controls: window classes drawn in our own raster, with the messages, notifications and
// styles dialogs and screens expect. InitCommonControls registers every class once per process; each
// control's own header holds its messages, styles and notification codes.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr char16_t WC_STATIC[] = u"STATIC";
inline constexpr char16_t WC_BUTTON[] = u"BUTTON";
inline constexpr char16_t WC_EDIT[] = u"EDIT";
inline constexpr char16_t WC_COMBOBOX[] = u"COMBOBOX";
inline constexpr char16_t WC_LISTBOX[] = u"LISTBOX";
inline constexpr char16_t UPDOWN_CLASS[] = u"msctls_updown32";
inline constexpr char16_t TRACKBAR_CLASS[] = u"msctls_trackbar32";
inline constexpr char16_t PROGRESS_CLASS[] = u"msctls_progress32";
inline constexpr char16_t WC_LISTVIEW[] = u"SysListView32";
inline constexpr char16_t WC_HEADER[] = u"SysHeader32";
inline constexpr char16_t WC_TREEVIEW[] = u"SysTreeView32";

// Registers the classes of every control; later calls do nothing. Safe from any thread.
bool InitCommonControls();

}  // namespace plat::controls
