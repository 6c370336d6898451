#pragma once
// The tree view (WC_TREEVIEW): items in a hierarchy with images and state images, expand buttons and
// lines, children supplied on demand, selection, label editing in place, tap-and-hold and keys.
//
// A tap tells the parent NM_CLICK while the tree handles WM_LBUTTONDOWN (after the tap-and-hold
// recognition saw the stylus lift), so a subclass of the tree sees the tap's WM_LBUTTONUP only after the
// parent has handled NM_CLICK. A hold sends the parent WM_NOTIFY code 1000 (an NMRGINFO) instead.
#include <cstdint>

#include "platform/controls/notify.h"
#include "platform/gdi/types.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace plat::controls {

struct TreeItemTag;
using HTREEITEM = TreeItemTag*;

// ---- Messages ----------------------------------------------------------------------------------------
inline constexpr ui::UINT TV_FIRST = 0x1100;
inline constexpr ui::UINT TVM_DELETEITEM = TV_FIRST + 1;       // lParam item (TVI_ROOT: every item)
inline constexpr ui::UINT TVM_EXPAND = TV_FIRST + 2;           // wParam TVE_*, lParam item
inline constexpr ui::UINT TVM_GETITEMRECT = TV_FIRST + 4;      // wParam label only, lParam RECT* (item in)
inline constexpr ui::UINT TVM_GETCOUNT = TV_FIRST + 5;         //
inline constexpr ui::UINT TVM_GETIMAGELIST = TV_FIRST + 8;     // wParam TVSIL_*
inline constexpr ui::UINT TVM_SETIMAGELIST = TV_FIRST + 9;     // wParam TVSIL_*, lParam list; answers the old
inline constexpr ui::UINT TVM_GETNEXTITEM = TV_FIRST + 10;     // wParam TVGN_*, lParam item
inline constexpr ui::UINT TVM_SELECTITEM = TV_FIRST + 11;      // wParam TVGN_CARET or TVGN_FIRSTVISIBLE
inline constexpr ui::UINT TVM_GETEDITCONTROL = TV_FIRST + 15;  //
inline constexpr ui::UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
inline constexpr ui::UINT TVM_HITTEST = TV_FIRST + 17;          // lParam TVHITTESTINFO*
inline constexpr ui::UINT TVM_SORTCHILDREN = TV_FIRST + 19;     // wParam recurse, lParam parent
inline constexpr ui::UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;    // lParam item
inline constexpr ui::UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22;  // wParam cancel
inline constexpr ui::UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;    //
inline constexpr ui::UINT TVM_INSERTITEM = TV_FIRST + 50;       // lParam TVINSERTSTRUCT*
inline constexpr ui::UINT TVM_GETITEM = TV_FIRST + 62;          // lParam TVITEM*
inline constexpr ui::UINT TVM_SETITEM = TV_FIRST + 63;          // lParam TVITEM*
inline constexpr ui::UINT TVM_EDITLABEL = TV_FIRST + 65;        // lParam item; answers the editor
// wParam the bits to change, lParam their new values (TVS_EX_*); answers the bits before.
inline constexpr ui::UINT TVM_SETEXTENDEDSTYLE = TV_FIRST + 44;
inline constexpr ui::UINT TVM_INSERTITEMW = TVM_INSERTITEM;     // the text is always UTF-16
inline constexpr ui::UINT TVM_GETITEMW = TVM_GETITEM;
inline constexpr ui::UINT TVM_SETITEMW = TVM_SETITEM;
inline constexpr ui::UINT TVM_EDITLABELW = TVM_EDITLABEL;

// ---- Styles ------------------------------------------------------------------------------------------
inline constexpr uint32_t TVS_HASBUTTONS = 0x0001;
inline constexpr uint32_t TVS_HASLINES = 0x0002;
inline constexpr uint32_t TVS_LINESATROOT = 0x0004;
inline constexpr uint32_t TVS_EDITLABELS = 0x0008;
inline constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020;
inline constexpr uint32_t TVS_NOSCROLL = 0x2000;
// Ours: a label wider than the tree goes on over further lines of its row instead of being cut at the
// right edge; rows are then as tall as their lines.
inline constexpr uint32_t TVS_EX_WRAPLABELS = 0x00010000;

// ---- Items -------------------------------------------------------------------------------------------
inline constexpr uint32_t TVIF_TEXT = 0x0001;
inline constexpr uint32_t TVIF_IMAGE = 0x0002;
inline constexpr uint32_t TVIF_PARAM = 0x0004;
inline constexpr uint32_t TVIF_STATE = 0x0008;
inline constexpr uint32_t TVIF_HANDLE = 0x0010;
inline constexpr uint32_t TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr uint32_t TVIF_CHILDREN = 0x0040;
inline constexpr uint32_t TVIF_DI_SETITEM = 0x1000;  // in a TVN_GETDISPINFO answer: keep what was given

inline constexpr uint32_t TVIS_FOCUSED = 0x0001;
inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_BOLD = 0x0010;
inline constexpr uint32_t TVIS_EXPANDED = 0x0020;
inline constexpr uint32_t TVIS_EXPANDEDONCE = 0x0040;
inline constexpr uint32_t TVIS_OVERLAYMASK = 0x0F00;
inline constexpr uint32_t TVIS_STATEIMAGEMASK = 0xF000;

// cChildren: the parent is asked (TVN_GETDISPINFO with TVIF_CHILDREN) whenever it matters.
inline constexpr int I_CHILDRENCALLBACK = -1;

inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(-static_cast<intptr_t>(0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(-static_cast<intptr_t>(0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(-static_cast<intptr_t>(0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(-static_cast<intptr_t>(0x0FFFD));

struct TVITEM {
  uint32_t mask = 0;
  HTREEITEM hItem = nullptr;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  char16_t* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  int32_t iSelectedImage = 0;
  int32_t cChildren = 0;
  ui::LPARAM lParam = 0;
};

struct TVINSERTSTRUCT {
  HTREEITEM hParent = nullptr;       // null or TVI_ROOT: a root
  HTREEITEM hInsertAfter = nullptr;  // TVI_FIRST, TVI_LAST, TVI_SORT or a sibling
  TVITEM item;
};

// ---- Expanding, walking, image lists -----------------------------------------------------------------
inline constexpr ui::WPARAM TVE_COLLAPSE = 0x0001;
inline constexpr ui::WPARAM TVE_EXPAND = 0x0002;
inline constexpr ui::WPARAM TVE_TOGGLE = 0x0003;
inline constexpr ui::WPARAM TVE_COLLAPSERESET = 0x8000;  // with TVE_COLLAPSE: the children go too

inline constexpr ui::WPARAM TVGN_ROOT = 0x0000;
inline constexpr ui::WPARAM TVGN_NEXT = 0x0001;
inline constexpr ui::WPARAM TVGN_PREVIOUS = 0x0002;
inline constexpr ui::WPARAM TVGN_PARENT = 0x0003;
inline constexpr ui::WPARAM TVGN_CHILD = 0x0004;
inline constexpr ui::WPARAM TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr ui::WPARAM TVGN_NEXTVISIBLE = 0x0006;
inline constexpr ui::WPARAM TVGN_PREVIOUSVISIBLE = 0x0007;
inline constexpr ui::WPARAM TVGN_CARET = 0x0009;

inline constexpr ui::WPARAM TVSIL_NORMAL = 0;
inline constexpr ui::WPARAM TVSIL_STATE = 2;

// ---- Hit testing -------------------------------------------------------------------------------------
inline constexpr uint32_t TVHT_NOWHERE = 0x0001;
inline constexpr uint32_t TVHT_ONITEMICON = 0x0002;
inline constexpr uint32_t TVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t TVHT_ONITEMINDENT = 0x0008;
inline constexpr uint32_t TVHT_ONITEMBUTTON = 0x0010;
inline constexpr uint32_t TVHT_ONITEMRIGHT = 0x0020;
inline constexpr uint32_t TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr uint32_t TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr uint32_t TVHT_ABOVE = 0x0100;
inline constexpr uint32_t TVHT_BELOW = 0x0200;
inline constexpr uint32_t TVHT_TORIGHT = 0x0400;
inline constexpr uint32_t TVHT_TOLEFT = 0x0800;

struct TVHITTESTINFO {
  ui::POINT pt;  // client coordinates
  uint32_t flags = 0;
  HTREEITEM hItem = nullptr;
};

// ---- Notifications (WM_NOTIFY) -----------------------------------------------------------------------
inline constexpr ui::UINT TVN_FIRST = static_cast<ui::UINT>(-400);
inline constexpr ui::UINT TVN_KEYDOWN = TVN_FIRST - 12;         // NMTVKEYDOWN
inline constexpr ui::UINT TVN_SELCHANGING = TVN_FIRST - 50;     // NMTREEVIEW; nonzero keeps the selection
inline constexpr ui::UINT TVN_SELCHANGED = TVN_FIRST - 51;      // NMTREEVIEW
inline constexpr ui::UINT TVN_GETDISPINFO = TVN_FIRST - 52;     // NMTVDISPINFO
inline constexpr ui::UINT TVN_ITEMEXPANDING = TVN_FIRST - 54;   // NMTREEVIEW; nonzero refuses
inline constexpr ui::UINT TVN_ITEMEXPANDED = TVN_FIRST - 55;    // NMTREEVIEW
inline constexpr ui::UINT TVN_BEGINLABELEDIT = TVN_FIRST - 59;  // NMTVDISPINFO; nonzero refuses
inline constexpr ui::UINT TVN_ENDLABELEDIT = TVN_FIRST - 60;    // NMTVDISPINFO; nonzero takes the text
inline constexpr ui::UINT TVN_SELCHANGINGW = TVN_SELCHANGING;
inline constexpr ui::UINT TVN_SELCHANGEDW = TVN_SELCHANGED;
inline constexpr ui::UINT TVN_GETDISPINFOW = TVN_GETDISPINFO;
inline constexpr ui::UINT TVN_ITEMEXPANDINGW = TVN_ITEMEXPANDING;
inline constexpr ui::UINT TVN_ITEMEXPANDEDW = TVN_ITEMEXPANDED;
inline constexpr ui::UINT TVN_BEGINLABELEDITW = TVN_BEGINLABELEDIT;
inline constexpr ui::UINT TVN_ENDLABELEDITW = TVN_ENDLABELEDIT;

// NMTREEVIEW's action: how the selection changed, or the TVE_* of an expansion.
inline constexpr ui::UINT TVC_UNKNOWN = 0;
inline constexpr ui::UINT TVC_BYMOUSE = 1;
inline constexpr ui::UINT TVC_BYKEYBOARD = 2;

struct NMTREEVIEW {
  ui::NMHDR hdr;
  ui::UINT action = 0;
  TVITEM itemOld;  // handle, state and lParam
  TVITEM itemNew;
  ui::POINT ptDrag;
};

struct NMTVDISPINFO {
  ui::NMHDR hdr;
  TVITEM item;
};

struct NMTVKEYDOWN {
  ui::NMHDR hdr;
  uint16_t wVKey = 0;
  ui::UINT flags = 0;
};

}  // namespace plat::controls
