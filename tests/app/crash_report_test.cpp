// The crash report that the core's catch guards show once the program has installed it.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "app/app_entry.h"
#include "core/crash_report.h"
#include "platform/controls/message_box.h"
#include "platform/text/utf.h"
#include "platform/ui/window.h"

namespace app_crash_report_test {

namespace {

namespace ui = plat::ui;

TEST(AppCrashReport, CaughtExceptionsShowTheReportOnlyWhileInstalled) {
  // Catches the message boxes for the whole test, so it must exist before the first report.
  plat::controls::ScriptedAnswerer boxes;
  orv::ReportCaughtException("before", std::runtime_error("unheard"));
  EXPECT_TRUE(boxes.Asked().empty()) << "no report before the program installs it";

  orv::InstallCrashReport(true);
  orv::ReportCaughtException("HTTP read", std::runtime_error("socket gone"));
  orv::ReportCaughtException("HTTP receive thread", std::bad_alloc());
  // The installed state is global, so it is switched off again here; the report after it checks
  // that the guards are silent once more.
  orv::InstallCrashReport(false);
  orv::ReportCaughtException("after", std::logic_error("unheard"));

  const auto asked = boxes.Asked();
  ASSERT_EQ(asked.size(), 2u);
  // This test dispatches no message, hence the zeros and the empty first bracket. The second holds
  // the exception's type and what(); the place name "HTTP read" is not in the text.
  EXPECT_EQ(plat::text::Utf16ToUtf8(asked[0].text),
            "Exception 0 at 0, Sp 0, Pc 0, Lr 0, Psr 0. Last message 0 [][std::runtime_error: socket gone] 0 0 0");
  EXPECT_NE(asked[1].text.find(u"[std::bad_alloc: std::bad_alloc]"), std::u16string::npos);
  for (const auto& box : asked) {
    EXPECT_EQ(box.caption, u"Exception");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.flags, plat::controls::MB_SETFOREGROUND);
  }
}

TEST(AppCrashReport, TheLastMessageFillsTheFirstBracketAndTheWords) {
  ui::WNDCLASS wc;
  wc.lpfnWndProc = &ui::DefWindowProc;
  wc.lpszClassName = u"CrashReportTest";
  ui::RegisterClass(&wc);
  ui::HWND window = ui::CreateWindowEx(0, wc.lpszClassName, u"Now Playing", 0, 0, 0, 10, 10, nullptr, nullptr,
                                       nullptr, nullptr);
  const orv::LastMessage last{window, 0x113, 10, 0x2A};
  // The window must still exist here, since its title goes into the first bracket. The numbers
  // come out in upper-case hex without a prefix: 10 prints as A.
  const std::string report = plat::text::Utf16ToUtf8(orv::FormatCrashReport(&last, "E", "w"));
  EXPECT_NE(report.find("[Now Playing][E: w] 113 A 2A"), std::string::npos) << report;
  ui::DestroyWindow(window);
  ui::UnregisterClass(wc.lpszClassName, nullptr);
}

}  // namespace

}  // namespace app_crash_report_test
