/*
 * Defines the numbers and plain records that a caller and the list control exchange through window
 * messages; beyond default values and a few derived constants it holds no behaviour. A request is
 * an LVM_ message, often pointing at a record such as LVITEM or LVCOLUMN whose mask says which
 * fields count. Events come back to the parent as LVN_ notifications, whose records begin with a
 * common header so the code can be read before the full type is known. Values and field order are
 * a shared contract, so neither may be renumbered or rearranged.
 */
#pragma once
// The list view (WC_LISTVIEW): report mode with columns under a header, and large-icon mode; single or
// multiple selection, check boxes through state images, custom draw, text and images supplied late by
// the parent. Messages, styles, records and notification codes keep their classic values: dialog
// templates and the player's own list control share them.
#include <cstdint>

#include "platform/controls/notify.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace plat::controls {

// ---- Styles ------------------------------------------------------------------------------------------
inline constexpr uint32_t LVS_ICON = 0x0000;
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_SMALLICON = 0x0002;
inline constexpr uint32_t LVS_LIST = 0x0003;
// The view is a two-bit number, not a set of flags: LVS_LIST (3) contains the bits of both
// LVS_REPORT and LVS_SMALLICON. Compare (style & LVS_TYPEMASK) with a view; testing the LVS_REPORT
// bit alone would also accept LVS_LIST.
inline constexpr uint32_t LVS_TYPEMASK = 0x0003;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr uint32_t LVS_NOSORTHEADER = 0x8000;

// Extended styles (LVM_SETEXTENDEDLISTVIEWSTYLE). Bits without a name here are kept and have no effect.
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x0001;
// Extended bits are a separate number space from the window style. This value equals
// LVS_SINGLESEL, so putting it in the ordinary style would ask for single selection instead of
// check boxes.
inline constexpr uint32_t LVS_EX_CHECKBOXES = 0x0004;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr uint32_t LVS_EX_ONECLICKACTIVATE = 0x0040;

// ---- Messages ----------------------------------------------------------------------------------------
inline constexpr ui::UINT LVM_FIRST = 0x1000;
// Offsets have gaps and are fixed individually, so a new message needs its own classic number, not
// the next free one. LVM_GETITEMCOUNT, for example, is 0x1000 + 4 = 0x1004.
inline constexpr ui::UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
inline constexpr ui::UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr ui::UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr ui::UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr ui::UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr ui::UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr ui::UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr ui::UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr ui::UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr ui::UINT LVM_GETITEMPOSITION = LVM_FIRST + 16;
inline constexpr ui::UINT LVM_HITTEST = LVM_FIRST + 18;
inline constexpr ui::UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr ui::UINT LVM_SCROLL = LVM_FIRST + 20;
inline constexpr ui::UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr ui::UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr ui::UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr ui::UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr ui::UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr ui::UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
inline constexpr ui::UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr ui::UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
inline constexpr ui::UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr ui::UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr ui::UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr ui::UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr ui::UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr ui::UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr ui::UINT LVM_SORTITEMS = LVM_FIRST + 48;
inline constexpr ui::UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr ui::UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr ui::UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr ui::UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
inline constexpr ui::UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
inline constexpr ui::UINT LVM_APPROXIMATEVIEWRECT = LVM_FIRST + 64;
inline constexpr ui::UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
inline constexpr ui::UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
inline constexpr ui::UINT LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr ui::UINT LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr ui::UINT LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr ui::UINT LVM_FINDITEMW = LVM_FIRST + 83;
inline constexpr ui::UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr ui::UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr ui::UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr ui::UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr ui::UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
// The unsuffixed names are aliases with identical values, so a switch that lists both LVM_GETITEM
// and LVM_GETITEMW does not compile.
inline constexpr ui::UINT LVM_GETITEM = LVM_GETITEMW;
inline constexpr ui::UINT LVM_SETITEM = LVM_SETITEMW;
inline constexpr ui::UINT LVM_INSERTITEM = LVM_INSERTITEMW;
inline constexpr ui::UINT LVM_FINDITEM = LVM_FINDITEMW;
inline constexpr ui::UINT LVM_GETCOLUMN = LVM_GETCOLUMNW;
inline constexpr ui::UINT LVM_SETCOLUMN = LVM_SETCOLUMNW;
inline constexpr ui::UINT LVM_INSERTCOLUMN = LVM_INSERTCOLUMNW;
inline constexpr ui::UINT LVM_GETITEMTEXT = LVM_GETITEMTEXTW;
inline constexpr ui::UINT LVM_SETITEMTEXT = LVM_SETITEMTEXTW;

// ---- Items -------------------------------------------------------------------------------------------
inline constexpr ui::UINT LVIF_TEXT = 0x0001;
inline constexpr ui::UINT LVIF_IMAGE = 0x0002;
inline constexpr ui::UINT LVIF_PARAM = 0x0004;
inline constexpr ui::UINT LVIF_STATE = 0x0008;
inline constexpr ui::UINT LVIF_INDENT = 0x0010;
inline constexpr ui::UINT LVIF_DI_SETITEM = 0x1000;

inline constexpr ui::UINT LVIS_FOCUSED = 0x0001;
inline constexpr ui::UINT LVIS_SELECTED = 0x0002;
inline constexpr ui::UINT LVIS_CUT = 0x0004;
inline constexpr ui::UINT LVIS_DROPHILITED = 0x0008;
// From here up the state word holds small numbers instead of flags. The state image index sits in
// bits 12 to 15: index 2 is stored as 2 << 12 = 0x2000, zero means no image, and 15 is the highest
// index that fits.
inline constexpr ui::UINT LVIS_OVERLAYMASK = 0x0F00;
inline constexpr ui::UINT LVIS_STATEIMAGEMASK = 0xF000;

// Both special values are negative, so they cannot collide with a zero-based image index. This one
// makes the list ask the parent through LVN_GETDISPINFO when it needs the image.
inline constexpr int I_IMAGECALLBACK = -1;
inline constexpr int I_IMAGENONE = -2;

// Only fields named in mask take part in a get or set, so a default record names none. iItem and
// iSubItem have no mask bit because they address the cell.
struct LVITEM {
  ui::UINT mask = 0;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  ui::UINT state = 0;
  // Limits which bits of state are meant. With state 0x0002 and stateMask 0x0003 the item becomes
  // selected and loses the focus, while its state image bits stay as they were.
  ui::UINT stateMask = 0;
  // Not const because the same field is input when setting text and the caller's buffer when
  // getting it; in the second case cchTextMax gives the buffer's size in char16_t units, not
  // bytes.
  char16_t* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  ui::LPARAM lParam = 0;
  int32_t iIndent = 0;
};

// LVM_GETNEXTITEM
inline constexpr ui::UINT LVNI_ALL = 0x0000;
// The four state filters have the same values as the matching LVIS_ bits, but the directions that
// follow overlap LVIS_OVERLAYMASK. Strip them before comparing with an item's state: LVNI_SELECTED
// | LVNI_BELOW is 0x0202, of which only 0x0002 is state.
inline constexpr ui::UINT LVNI_FOCUSED = 0x0001;
inline constexpr ui::UINT LVNI_SELECTED = 0x0002;
inline constexpr ui::UINT LVNI_CUT = 0x0004;
inline constexpr ui::UINT LVNI_DROPHILITED = 0x0008;
inline constexpr ui::UINT LVNI_ABOVE = 0x0100;
inline constexpr ui::UINT LVNI_BELOW = 0x0200;
inline constexpr ui::UINT LVNI_TOLEFT = 0x0400;
inline constexpr ui::UINT LVNI_TORIGHT = 0x0800;

// LVM_GETITEMRECT: the code goes in rect.left.
inline constexpr int LVIR_BOUNDS = 0;
// These codes are plain numbers, not bits. The answer overwrites rect.left, so the code has to be
// stored again before every call.
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr int LVIR_SELECTBOUNDS = 3;

// LVM_HITTEST
inline constexpr ui::UINT LVHT_NOWHERE = 0x0001;
inline constexpr ui::UINT LVHT_ONITEMICON = 0x0002;
inline constexpr ui::UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr ui::UINT LVHT_ONITEMSTATEICON = 0x0008;
// Equals 0x000E. Test it with &, since a hit reports the part that was struck and not all three
// bits.
inline constexpr ui::UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
struct LVHITTESTINFO {
  ui::POINT pt;
  ui::UINT flags = 0;
  // Starts at -1, meaning no item, because 0 is a valid index.
  int32_t iItem = -1;
  int32_t iSubItem = 0;
};

// LVM_SETIMAGELIST / LVM_GETIMAGELIST
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int LVSIL_STATE = 2;

// LVM_FINDITEM
inline constexpr ui::UINT LVFI_PARAM = 0x0001;
inline constexpr ui::UINT LVFI_STRING = 0x0002;
inline constexpr ui::UINT LVFI_PARTIAL = 0x0008;
inline constexpr ui::UINT LVFI_WRAP = 0x0020;
// flags picks the criterion: psz for the text searches, lParam for LVFI_PARAM.
struct LVFINDINFO {
  ui::UINT flags = 0;
  const char16_t* psz = nullptr;
  ui::LPARAM lParam = 0;
  ui::POINT pt;
  ui::UINT vkDirection = 0;
};

// LVM_SORTITEMS: lParam is the comparison, wParam its third argument; it compares the items' lParams.
using PFNLVCOMPARE = int (*)(ui::LPARAM, ui::LPARAM, ui::LPARAM);

// ---- Columns -----------------------------------------------------------------------------------------
inline constexpr ui::UINT LVCF_FMT = 0x0001;
// Column mask bits are numbered differently from the item ones: LVCF_TEXT is 0x0004, which in an
// LVITEM mask would mean LVIF_PARAM.
inline constexpr ui::UINT LVCF_WIDTH = 0x0002;
inline constexpr ui::UINT LVCF_TEXT = 0x0004;
inline constexpr ui::UINT LVCF_SUBITEM = 0x0008;
inline constexpr ui::UINT LVCF_IMAGE = 0x0010;
inline constexpr ui::UINT LVCF_ORDER = 0x0020;

inline constexpr int32_t LVCFMT_LEFT = 0x0000;
inline constexpr int32_t LVCFMT_RIGHT = 0x0001;
inline constexpr int32_t LVCFMT_CENTER = 0x0002;
// Alignment is a number in the low two bits and left is zero, so mask before comparing: 0x0802 is
// centred text with LVCFMT_IMAGE added.
inline constexpr int32_t LVCFMT_JUSTIFYMASK = 0x0003;
inline constexpr int32_t LVCFMT_IMAGE = 0x0800;
inline constexpr int32_t LVCFMT_BITMAP_ON_RIGHT = 0x1000;

// LVM_SETCOLUMNWIDTH: the widest text of the column, or (last column) the rest of the client width.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// Works like LVITEM: a mask of LVCF_WIDTH with cx 120 changes the width and leaves text and
// alignment alone.
struct LVCOLUMN {
  ui::UINT mask = 0;
  int32_t fmt = 0;
  int32_t cx = 0;
  char16_t* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iSubItem = 0;
  int32_t iImage = 0;
  int32_t iOrder = 0;
};

// ---- Notifications -----------------------------------------------------------------------------------
inline constexpr ui::UINT LVN_ITEMCHANGING = static_cast<ui::UINT>(-100);
// Codes are negative numbers cast to the unsigned type of the header's code field; with a 32-bit
// UINT, -101 becomes 0xFFFFFF9B. Without the cast, comparisons would mix signed and unsigned.
inline constexpr ui::UINT LVN_ITEMCHANGED = static_cast<ui::UINT>(-101);
inline constexpr ui::UINT LVN_INSERTITEM = static_cast<ui::UINT>(-102);
inline constexpr ui::UINT LVN_DELETEITEM = static_cast<ui::UINT>(-103);
inline constexpr ui::UINT LVN_DELETEALLITEMS = static_cast<ui::UINT>(-104);
inline constexpr ui::UINT LVN_COLUMNCLICK = static_cast<ui::UINT>(-108);
inline constexpr ui::UINT LVN_BEGINDRAG = static_cast<ui::UINT>(-109);
inline constexpr ui::UINT LVN_ITEMACTIVATE = static_cast<ui::UINT>(-114);
inline constexpr ui::UINT LVN_KEYDOWN = static_cast<ui::UINT>(-155);
inline constexpr ui::UINT LVN_GETDISPINFOW = static_cast<ui::UINT>(-177);
inline constexpr ui::UINT LVN_GETDISPINFO = LVN_GETDISPINFOW;

// LVN_ITEMCHANGING (a nonzero answer refuses the change), LVN_ITEMCHANGED, LVN_INSERTITEM,
// LVN_DELETEITEM, LVN_DELETEALLITEMS (a nonzero answer spares the per-item LVN_DELETEITEM) and
// LVN_COLUMNCLICK (iItem -1, iSubItem the column).
struct NMLISTVIEW {
  // Must stay first: the parent receives a pointer to the header and casts it to this record once
  // the code is known.
  ui::NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  // Compare with uOldState to see what happened: a selection that has just been made has
  // LVIS_SELECTED here and not in the old state. uChanged holds LVIF_ bits, so check it for
  // LVIF_STATE first.
  ui::UINT uNewState = 0;
  ui::UINT uOldState = 0;
  ui::UINT uChanged = 0;
  ui::POINT ptAction;
  ui::LPARAM lParam = 0;
};

// LVN_ITEMACTIVATE, NM_CLICK and NM_DBLCLK.
struct NMITEMACTIVATE {
  // The fields up to lParam repeat NMLISTVIEW in the same order, so keep the two records in step.
  ui::NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  ui::UINT uNewState = 0;
  ui::UINT uOldState = 0;
  ui::UINT uChanged = 0;
  ui::POINT ptAction;  // client coordinates
  ui::LPARAM lParam = 0;
  ui::UINT uKeyFlags = 0;
};

// Every key the list gets; flags is the key message's lParam.
struct NMLVKEYDOWN {
  ui::NMHDR hdr;
  uint16_t wVKey = 0;
  ui::UINT flags = 0;
};

// The parent fills item.pszText (up to cchTextMax) or item.iImage; LVIF_DI_SETITEM in item.mask makes
// the list keep the answer.
struct NMLVDISPINFO {
  ui::NMHDR hdr;
  // On arrival item.mask says what is wanted. Add LVIF_DI_SETITEM with |, since assigning it would
  // erase the request.
  LVITEM item;
};

struct NMLVCUSTOMDRAW {
  // First for the same reason as hdr elsewhere: the pointer is read as a general custom draw
  // record before it is read as this one.
  NMCUSTOMDRAW nmcd;
  // The parent may replace both colours while answering a draw stage. Zero is black, not "unset".
  gdi::COLORREF clrText = 0;
  gdi::COLORREF clrTextBk = 0;
  int32_t iSubItem = 0;
};

}  // namespace plat::controls
