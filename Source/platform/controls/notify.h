#pragma once
// Telling a control's parent what happened: WM_COMMAND with a notification code, and WM_NOTIFY with a
// header the control fills. Both are sent (not posted): parents answer some notifications.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace plat::controls {

// WM_COMMAND to the parent: wParam = MAKEWPARAM(control id, code), lParam = the control.
ui::LRESULT SendCommandNotify(ui::HWND control, uint16_t code);

// WM_NOTIFY to the parent: fills header's hwndFrom, idFrom and code, sends, returns the parent's answer
// (0 without a parent). `header` is the first member of the code's own record.
ui::LRESULT SendNotify(ui::HWND control, ui::UINT code, ui::NMHDR* header);

// Shared by the list and tree views: a state image index in an item's state bits, and the text an item
// leaves to the parent (asked for with LVN_GETDISPINFO / TVN_GETDISPINFO each time it is needed).
inline constexpr uint32_t INDEXTOSTATEIMAGEMASK(uint32_t i) { return i << 12; }
inline char16_t* const LPSTR_TEXTCALLBACK = reinterpret_cast<char16_t*>(static_cast<intptr_t>(-1));

// Common WM_NOTIFY codes the controls share.
inline constexpr ui::UINT NM_CLICK = static_cast<ui::UINT>(-2);
inline constexpr ui::UINT NM_DBLCLK = static_cast<ui::UINT>(-3);
inline constexpr ui::UINT NM_RETURN = static_cast<ui::UINT>(-4);
inline constexpr ui::UINT NM_SETFOCUS = static_cast<ui::UINT>(-7);
inline constexpr ui::UINT NM_KILLFOCUS = static_cast<ui::UINT>(-8);
inline constexpr ui::UINT NM_CUSTOMDRAW = static_cast<ui::UINT>(-12);
// Sent before a control watches for tap-and-hold; a nonzero answer means it does not.
inline constexpr ui::UINT NM_RECOGNIZEGESTURE = static_cast<ui::UINT>(-16);

// NM_CUSTOMDRAW: the stage, and the parent's answer bits.
inline constexpr uint32_t CDDS_PREPAINT = 0x00001;
inline constexpr uint32_t CDDS_POSTPAINT = 0x00002;
inline constexpr uint32_t CDDS_PREERASE = 0x00003;
inline constexpr uint32_t CDDS_POSTERASE = 0x00004;
inline constexpr uint32_t CDDS_ITEM = 0x10000;
inline constexpr uint32_t CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr uint32_t CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
inline constexpr uint32_t CDDS_ITEMPREERASE = CDDS_ITEM | CDDS_PREERASE;
inline constexpr uint32_t CDDS_ITEMPOSTERASE = CDDS_ITEM | CDDS_POSTERASE;
inline constexpr uint32_t CDDS_SUBITEM = 0x20000;

inline constexpr ui::LRESULT CDRF_DODEFAULT = 0x00;
inline constexpr ui::LRESULT CDRF_NEWFONT = 0x02;  // the parent selected another font into the DC
inline constexpr ui::LRESULT CDRF_SKIPDEFAULT = 0x04;
inline constexpr ui::LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
inline constexpr ui::LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
inline constexpr ui::LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
inline constexpr ui::LRESULT CDRF_NOTIFYPOSTERASE = 0x40;

inline constexpr ui::UINT CDIS_SELECTED = 0x0001;
inline constexpr ui::UINT CDIS_GRAYED = 0x0002;
inline constexpr ui::UINT CDIS_DISABLED = 0x0004;
inline constexpr ui::UINT CDIS_CHECKED = 0x0008;
inline constexpr ui::UINT CDIS_FOCUS = 0x0040;  // the value the player's lists read

struct NMCUSTOMDRAW {
  ui::NMHDR hdr;
  uint32_t dwDrawStage = 0;
  gdi::HDC hdc = nullptr;
  ui::RECT rc;
  uintptr_t dwItemSpec = 0;  // the item (row) index
  ui::UINT uItemState = 0;
  ui::LPARAM lItemlParam = 0;
};

}  // namespace plat::controls
