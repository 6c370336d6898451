#pragma once
// The header (WC_HEADER): a row of column titles above a report-mode list view. Each item has a width,
// a text, an alignment and an optional image from the header's image list, drawn left or right of the
// text. A tap on an item sends HDN_ITEMCLICK to the parent (the list view turns it into LVN_COLUMNCLICK).
#include <cstdint>

#include "platform/controls/notify.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr uint32_t HDS_HORZ = 0x0000;
inline constexpr uint32_t HDS_BUTTONS = 0x0002;  // items can be tapped

inline constexpr ui::UINT HDM_FIRST = 0x1200;
inline constexpr ui::UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
inline constexpr ui::UINT HDM_DELETEITEM = HDM_FIRST + 2;
inline constexpr ui::UINT HDM_GETITEMRECT = HDM_FIRST + 7;
inline constexpr ui::UINT HDM_SETIMAGELIST = HDM_FIRST + 8;
inline constexpr ui::UINT HDM_GETIMAGELIST = HDM_FIRST + 9;
inline constexpr ui::UINT HDM_INSERTITEMW = HDM_FIRST + 10;
inline constexpr ui::UINT HDM_GETITEMW = HDM_FIRST + 11;
inline constexpr ui::UINT HDM_SETITEMW = HDM_FIRST + 12;
inline constexpr ui::UINT HDM_INSERTITEM = HDM_INSERTITEMW;
inline constexpr ui::UINT HDM_GETITEM = HDM_GETITEMW;
inline constexpr ui::UINT HDM_SETITEM = HDM_SETITEMW;

inline constexpr ui::UINT HDI_WIDTH = 0x0001;
inline constexpr ui::UINT HDI_TEXT = 0x0002;
inline constexpr ui::UINT HDI_FORMAT = 0x0004;
inline constexpr ui::UINT HDI_LPARAM = 0x0008;
inline constexpr ui::UINT HDI_IMAGE = 0x0020;
inline constexpr ui::UINT HDI_ORDER = 0x0080;

inline constexpr int32_t HDF_LEFT = 0x0000;
inline constexpr int32_t HDF_RIGHT = 0x0001;
inline constexpr int32_t HDF_CENTER = 0x0002;
inline constexpr int32_t HDF_JUSTIFYMASK = 0x0003;
inline constexpr int32_t HDF_IMAGE = 0x0800;            // draw iImage from the header's image list
inline constexpr int32_t HDF_BITMAP_ON_RIGHT = 0x1000;  // ... right of the text
inline constexpr int32_t HDF_STRING = 0x4000;

struct HDITEM {
  ui::UINT mask = 0;
  int32_t cxy = 0;
  char16_t* pszText = nullptr;
  gdi::HBITMAP hbm = nullptr;
  int32_t cchTextMax = 0;
  int32_t fmt = 0;
  ui::LPARAM lParam = 0;
  int32_t iImage = 0;
  int32_t iOrder = 0;
};

inline constexpr ui::UINT HDN_ITEMCLICKW = static_cast<ui::UINT>(-322);
inline constexpr ui::UINT HDN_ITEMCLICK = HDN_ITEMCLICKW;
struct NMHEADER {
  ui::NMHDR hdr;
  int32_t iItem = -1;
  int32_t iButton = 0;
  HDITEM* pitem = nullptr;
};

}  // namespace plat::controls
