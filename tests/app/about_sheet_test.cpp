// The About sheet run as the skin menu runs it: the notices text, read from its resource, pages by the
// keys and hands the focus on at its end, and no key changes it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/options/about_sheet.h"
#include "button_window.h"
#include "platform/controls/edit.h"
#include "platform/dialogs/dialogs.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv::testing::app_about_sheet_test {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

std::function<void()> g_inside;
void RunInside(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(nullptr, id);
  if (g_inside) g_inside();
  ui::PostMessage(ui::GetActiveWindow(), ui::WM_COMMAND, dlg::IDCANCEL, 0);
}

void WithAboutSheet(uint32_t page, std::function<void()> inside) {
  g_inside = std::move(inside);
  ui::SetTimer(nullptr, 0, 1, &RunInside);
  ShowAboutDialogAt(nullptr, page);
  g_inside = nullptr;
}

TEST(AboutSheet, NoticesPageThroughAndLeaveTheTextUnchanged) {
  ButtonWindow w;
  bool ran = false;
  WithAboutSheet(2, [&] {
    ran = true;
    ui::HWND edit = ui::GetFocus();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(ui::GetWindowLong(edit, ui::GWL_ID), 1085);
    const std::u16string text = ui::GetWindowTextString(edit);
    // The byte-order mark is not part of the text.
    EXPECT_EQ(text.rfind(u"Orvanto uses", 0), 0u) << plat::text::Utf16ToUtf8(text.substr(0, 20));
    EXPECT_NE(text.find(u"SQLite"), std::u16string::npos);
    EXPECT_NE(text.find(u"Expat"), std::u16string::npos);
    // Keys that would edit or select are swallowed; nothing is shown selected.
    for (ui::WPARAM key : {ui::WPARAM{ui::VK_DELETE}, ui::WPARAM{ui::VK_BACK}, ui::WPARAM{ui::VK_END}}) {
      ui::SendMessage(edit, ui::WM_KEYDOWN, key, 1);
      ui::SendMessage(edit, ui::WM_CHAR, u'x', 1);
    }
    EXPECT_EQ(ui::GetWindowTextString(edit), text);
    uint32_t start = 1, end = 1;
    ui::SendMessage(edit, ctl::EM_GETSEL, reinterpret_cast<ui::WPARAM>(&start), reinterpret_cast<ui::LPARAM>(&end));
    EXPECT_EQ(start, end);
    // Down pages through the text; once the end shows, the next Down moves the focus on.
    int downs = 0;
    while (ui::GetFocus() == edit && downs < 100) {
      ui::SendMessage(edit, ui::WM_KEYDOWN, ui::VK_DOWN, 1);
      ++downs;
    }
    EXPECT_GT(downs, 2) << "the notices fit one page";
    EXPECT_NE(ui::GetFocus(), edit);
    EXPECT_GT(ui::SendMessage(edit, ctl::EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_EQ(ui::GetWindowTextString(edit), text);
  });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace orv::testing::app_about_sheet_test
