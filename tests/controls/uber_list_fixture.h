/*
 * Tests get a list inside a real parent window and read back what that parent was told. ParentProc
 * turns each notification into a Note and keeps some messages whole, all in the one record behind
 * TheParent, which UberListTest clears before and after each test. A test can set callbacks in
 * that record to choose the parent's replies. Stylus and key helpers inject input and then pump
 * the queue, so its effects are there when they return. Time stands still until Advance or Steps
 * moves the clock.
 */
#pragma once
// A parent window that records what an UBERLIST tells it, a fake clock that steps its timers, and the
// stylus and keys as the presenter injects them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/list/uber_list.h"
#include "controls/list/uber_list_state.h"
#include "foundation/display_scale.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace uber_list_test {

using namespace plat::ui;
using namespace plat::controls;
namespace gdi = plat::gdi;

// One notification: its code, the row it names (-1 when the record has none) and, for the state
// changes, the two state fields.
struct Note {
  UINT code;
  int row = -1;
  UINT newState = 0;
  UINT oldState = 0;
  LPARAM value = 0;
  friend bool operator==(const Note&, const Note&) = default;
  // Lets a failed comparison print readable notes. The code is shown as a signed number because
  // notification codes are negative values kept in a UINT: -101 would otherwise appear as
  // 4294967195.
  friend std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "{" << static_cast<int>(n.code) << " row " << n.row << " new " << n.newState << " old " << n.oldState
               << " value " << n.value << "}";
  }
};

struct Parent {
  std::vector<Note> notes;
  std::vector<MSG> messages;  // WM_MEASUREITEM, WM_NEXTDLGCTL, WM_ERASEBKGND, WM_DRAWITEM
  // When set, it sees each notification and its result goes back to the list; when empty, the
  // reply is 0.
  std::function<LRESULT(NMHDR*)> answer;
  std::function<void()> onMeasure;
};

inline Parent& TheParent() {
  static Parent parent;
  return parent;
}

inline LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  Parent& p = TheParent();
  switch (m) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      // Starts with row -1, which stays for codes whose record names no row. The code decides
      // which structure the header begins, so the casts are made only inside the matching cases.
      Note note{header->code};
      switch (header->code) {
        case LVN_ITEMCHANGING:
        case LVN_ITEMCHANGED:
        case LVN_INSERTITEM:
        case LVN_DELETEITEM:
        case LVN_DELETEALLITEMS:
        case orv::ULN_BEGINDRAG:
        case orv::ULN_DROP: {
          const auto* lv = reinterpret_cast<const NMLISTVIEW*>(header);
          note = {header->code, lv->iItem, lv->uNewState, lv->uOldState, lv->lParam};
          break;
        }
        case LVN_ITEMACTIVATE: {
          const auto* act = reinterpret_cast<const NMITEMACTIVATE*>(header);
          note = {header->code, act->iItem, 0, 0, act->lParam};
          break;
        }
        case LVN_GETDISPINFOW: note.row = reinterpret_cast<const NMLVDISPINFO*>(header)->item.iItem; break;
        default: break;
      }
      // Paint stages and focus changes are checked by the tests that ask for them.
      if (header->code != NM_CUSTOMDRAW || p.answer) p.notes.push_back(note);
      // The note is stored before the callback runs, so the callback already finds it in the
      // record.
      return p.answer ? p.answer(header) : 0;
    }
    case WM_MEASUREITEM:
      // Keeps wParam and lParam as they came. What lParam points to is good only during the
      // message, so a test that needs more uses onMeasure, which runs before the reply.
      p.messages.push_back(MSG{w, m, wp, lp, 0, {}});
      if (p.onMeasure) p.onMeasure();
      return 0;
    case WM_NEXTDLGCTL:
    case WM_ERASEBKGND:
      p.messages.push_back(MSG{w, m, wp, lp, 0, {}});
      if (m == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(w, &r);
        // Magenta marks the places where the parent's background shows through, which At can then
        // tell from the list's own colours.
        gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::RGB(255, 0, 255));
        gdi::FillRect(reinterpret_cast<gdi::HDC>(wp), &r, brush);
        gdi::DeleteObject(brush);
        return 1;
      }
      return 0;
    default: return DefWindowProc(w, m, wp, lp);
  }
}

inline void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

inline gdi::COLORREF At(int x, int y) {
  auto surface = gdi::ScreenSurface();
  // Held while the pixel is read, so that no drawing under the same lock changes the surface
  // meanwhile. The coordinates are those of the screen.
  std::lock_guard lock(surface->mutex);
  return gdi::ReadColor(*surface, x, y);
}

class UberListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::ConfigureScreen(240, 320, 24);
    orv::ResetDisplayScale();
    WNDCLASS wc;
    wc.lpfnWndProc = ParentProc;
    wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
    wc.lpszClassName = u"UberListTestParent";
    RegisterClass(&wc);
    parent_ = CreateWindowEx(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    TheParent() = {};
    Pump();
  }
  void TearDown() override {
    DestroyWindow(parent_);
    Pump();
    // Also drops the callbacks, which may refer to locals of the test that has just ended.
    TheParent() = {};
  }

  // A list in place of a placeholder child at {0, 0, 240, height}, with one column of width 200.
  HWND MakeList(uint32_t styleBits, int height = 300, uint32_t windowStyle = 0) {
    HWND placeholder = CreateWindowEx(0, u"UberListTestParent", u"", WS_CHILD | WS_VISIBLE | windowStyle, 0, 0, 240,
                                      height, parent_, reinterpret_cast<void*>(uintptr_t{7}), nullptr, nullptr);
    // From here on the list's own handle is the one to use, not the placeholder's.
    HWND list = orv::CreateUberList(placeholder, styleBits);
    EXPECT_NE(list, nullptr);
    LVCOLUMN column;
    column.mask = LVCF_WIDTH;
    column.cx = 200;
    EXPECT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);
    Pump();
    return list;
  }
  static int Insert(HWND list, int at, const std::u16string& text, LPARAM value = 0) {
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    // LVITEM uses one writable pointer for setting and getting text, though an insert only reads
    // it.
    item.pszText = const_cast<char16_t*>(text.c_str());
    item.lParam = value;
    return static_cast<int>(SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  // Rows "Row 0" ... with values 100, 101 ..., 30 pixels high.
  static void Fill(HWND list, int count) {
    // With this height row i starts 30 * i pixels below the first, so row 3 starts at 90, and the
    // default list height of 300 has room for ten rows.
    orv::UberListSetRowHeight(list, 30);
    for (int i = 0; i < count; ++i) Insert(list, i, plat::text::Utf8ToUtf16("Row " + std::to_string(i)), 100 + i);
    Pump();
  }
  static orv::uber_list::State& StateOf(HWND list) { return *orv::uber_list::Find(list); }
  static int Offset(HWND list) { return StateOf(list).scrollOffset; }
  static std::u16string Text(HWND list, int row, int column = 0) {
    // A call without a buffer returns the size including the terminator, 6 for "Row 0", and the
    // last resize takes the terminator off again. The buffer holds at least one character, so that
    // resize cannot go below zero.
    const int size = orv::UberListGetItemText(list, row, column, nullptr, 0);
    std::u16string text(static_cast<size_t>(std::max(size, 1)), u'\0');
    LVITEM item;
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = size;
    SendMessage(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    text.resize(text.size() - 1);
    return text;
  }
  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Note& n : TheParent().notes) codes.push_back(n.code);
    return codes;
  }
  size_t Count(UINT code) const {
    size_t n = 0;
    for (const Note& note : TheParent().notes) n += note.code == code;
    return n;
  }

  // Pumps once after the whole jump, so timers that became due run before it returns.
  void Advance(uint32_t ms) {
    clock_.Advance(ms);
    Pump();
  }
  // Steps the clock 20 ms at a time, `steps` times.
  void Steps(int steps) {
    // Unlike one long Advance, this pumps after each step, so a timer can run, set its next tick
    // and run again: Steps(5) covers 100 ms in five rounds.
    for (int i = 0; i < steps; ++i) Advance(20);
  }
  void Pen(StylusAction action, HWND list, int x, int y) {
    POINT p{x, y};
    ClientToScreen(list, &p);
    InjectStylus(action, p);
    Pump();
  }
  // The clock does not move between press and release, so two taps in a row happen at the same
  // moment unless the test calls Advance.
  void Tap(HWND list, int x, int y) {
    Pen(StylusAction::Down, list, x, y);
    Pen(StylusAction::Up, list, x, y);
  }
  void Key(UINT vk) {
    InjectKey(vk, true);
    Pump();
    InjectKey(vk, false);
    Pump();
  }

  // Declared before scopedClock_, which refers to it and therefore has to be destroyed first.
  plat::time::FakeClock clock_;
  plat::time::ScopedTestClock scopedClock_{clock_};
  HWND parent_ = nullptr;
};

}  // namespace uber_list_test
