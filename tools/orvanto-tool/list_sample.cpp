/*
 * Builds a window over the whole screen, puts an uber list inside it and fills that with rows made
 * from a fixed table of titles. The titles are spread over the requested number of rows in table
 * order, so any count keeps the list sorted as the table is. The icons are drawn in memory once
 * and shared by later lists. The caller supplies the window procedure and hands the result to
 * DestroySampleList when done.
 */
#include "list_sample.h"

#include <string>

#include "controls/list/uber_list.h"
#include "foundation/display_scale.h"
#include "platform/controls/list_view.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace tool {

namespace {

namespace gdi = plat::gdi;
namespace ui = plat::ui;
using namespace plat::controls;

// In the order the alphabet bar files them: digits, the letters, then accented capitals (under Z).
constexpr const char* kTitles[] = {
    "01 Intro",
    "10,000 Maniacs - Because the Night",
    "A Day in the Life",
    "abbey road medley",
    "Bohemian Rhapsody",
    "Dancing Queen",
    "Hotel California",
    "Imagine",
    "Live at the Royal Albert Hall, the complete concert with every encore and the interviews",
    "Nights in White Satin",
    "Stairway to Heaven",
    "wonderwall",
    "Zombie",
    "\xC3\x87" "a plane pour moi",
    "\xC3\x89" "dith Piaf - Non, je ne regrette rien",
    "\xC3\x96" "lgem\xC3\xA4" "lde",
    "\xC3\x9C" "ber den Wolken",
};
constexpr int kTitleCount = sizeof kTitles / sizeof kTitles[0];

// Four small icons in plain colours; the last one is the overlay.
gdi::HIMAGELIST MakeIcons() {
  const int size = ui::GetSystemMetrics(ui::SM_CXSMICON);
  // The mask is what lets ImageList_AddMasked below turn the key colour into transparent pixels.
  gdi::HIMAGELIST list = gdi::ImageList_Create(size, size, gdi::ILC_MASK | gdi::ILC_COLOR16, 4, 0);
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC mem = gdi::CreateCompatibleDC(screen);
  const gdi::COLORREF colours[] = {gdi::RGB(40, 120, 200), gdi::RGB(200, 80, 40), gdi::RGB(60, 160, 60),
                                   gdi::RGB(230, 200, 0)};
  for (int i = 0; i < 4; ++i) {
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, size, size);
    gdi::HGDIOBJ old = gdi::SelectObject(mem, bitmap);
    // Magenta is the key colour: whatever the shape drawn over it leaves uncovered becomes
    // transparent.
    gdi::HBRUSH key = gdi::CreateSolidBrush(gdi::RGB(255, 0, 255));
    ui::RECT all{0, 0, size, size};
    gdi::FillRect(mem, &all, key);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(colours[i]);
    gdi::HGDIOBJ oldBrush = gdi::SelectObject(mem, brush);
    // The overlay fills just the lower right quarter, 8 to 16 for a 16-pixel icon, so the icon
    // beneath stays recognisable.
    if (i == 3) {
      gdi::Ellipse(mem, size / 2, size / 2, size, size);
    } else {
      gdi::Rectangle(mem, 1, 1, size - 1, size - 1);
    }
    // The bitmap and brush must leave the device context first: a bitmap still selected cannot be
    // added to the image list, nor can a selected object be deleted.
    gdi::SelectObject(mem, oldBrush);
    gdi::SelectObject(mem, old);
    gdi::ImageList_AddMasked(list, bitmap, gdi::RGB(255, 0, 255));
    gdi::DeleteObject(brush);
    gdi::DeleteObject(key);
    gdi::DeleteObject(bitmap);
  }
  // Makes image 3 overlay number 1; the rows refer to it by that number, not by its image index.
  gdi::ImageList_SetOverlayImage(list, 3, 1);
  gdi::DeleteDC(mem);
  gdi::ReleaseDC(nullptr, screen);
  return list;
}

// Created by the first MakeSampleList and kept for the following ones; DestroySampleList leaves it
// alone.
gdi::HIMAGELIST sampleIcons = nullptr;

}  // namespace

SampleList MakeSampleList(ui::WNDPROC proc, uint32_t styleBits, int rows) {
  orv::InitDisplayScale();
  const int width = plat::device::ScreenWidth(), height = plat::device::ScreenHeight();
  ui::WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
  wc.lpszClassName = u"OrvantoSampleList";
  ui::RegisterClass(&wc);
  SampleList sample;
  sample.parent = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                     nullptr, nullptr);
  ui::HWND placeholder = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, width,
                                            height, sample.parent, reinterpret_cast<void*>(uintptr_t{1}), nullptr,
                                            nullptr);
  sample.list = orv::CreateUberList(placeholder, styleBits);
  // The parent already exists here, so the caller must still pass the sample to DestroySampleList.
  if (!sample.list) return sample;
  LVCOLUMN column;
  column.mask = LVCF_WIDTH;
  column.cx = width;
  ui::SendMessage(sample.list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<ui::LPARAM>(&column));
  if (!sampleIcons) sampleIcons = MakeIcons();
  ui::SendMessage(sample.list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<ui::LPARAM>(sampleIcons));
  for (int i = 0; i < rows; ++i) {
    // Each title takes its share of the rows, numbered from the second copy on, so the order holds.
    const int t = static_cast<int>(static_cast<int64_t>(i) * kTitleCount / rows);
    // Subtracts the first row of title t, which is t * rows / 17 rounded up. With 34 rows, row 3
    // has t = 1, whose first row is 2, so copy is 1 and the title ends in " (2)". The 64-bit
    // products avoid overflow for large counts.
    const int copy = i - static_cast<int>((static_cast<int64_t>(t) * rows + kTitleCount - 1) / kTitleCount);
    std::string title = kTitles[t];
    if (copy > 0) title += " (" + std::to_string(copy + 1) + ")";
    const std::u16string text = plat::text::Utf8ToUtf16(title);
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = i;
    // The list is not meant to write through this pointer; text lives until the insert message has
    // returned.
    item.pszText = const_cast<char16_t*>(text.c_str());
    // Cycles through images 0 to 2, so the overlay image is never a row's own icon.
    item.iImage = i % 3;
    item.lParam = i;
    // Bits 8 to 11 of an item's state hold the overlay number, so 1 << 8 selects overlay 1, here
    // on rows 2, 7, 12 and so on.
    item.state = i % 5 == 2 ? (1u << 8) : 0;  // the overlay on every fifth row
    item.stateMask = LVIS_OVERLAYMASK;
    ui::SendMessage(sample.list, LVM_INSERTITEMW, 0, reinterpret_cast<ui::LPARAM>(&item));
  }
  return sample;
}

// Destroying the parent takes its child windows along. Clearing the handles makes a second call do
// nothing.
void DestroySampleList(SampleList& sample) {
  if (sample.parent) ui::DestroyWindow(sample.parent);
  sample = {};
}

}  // namespace tool
