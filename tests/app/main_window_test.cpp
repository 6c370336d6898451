// The main window in this process over the real core: the requests other processes send it, the title
// step and the start-up command line.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/button_keys.h"
#include "app/device.h"
#include "app/main_window.h"
#include "core/output/output_writers.h"
#include "core/player_core.h"
#include "playlist/playlist.h"
#include "skin/skin_slider.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/sync/thread.h"
#include "platform/text/bstr.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "main_window_fixture.h"

namespace app_main_window_test {

namespace {

using namespace app_test;

// The requests' results; their answers go to other processes only (AppProgram), never to a window of the
// player's own process such as the receiver here.
// The skin's playlist scroll bar shows where the embedded list's view is: no thumb while the list is empty,
// the thumb at the top for a list shown from its first row, also when the list is made anew over entries
// it already holds (as at a restart).
TEST_F(AppMainWindow, ThePlaylistScrollBarShowsWhereTheListIs) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  ASSERT_NE(core, nullptr);
  auto* bar = reinterpret_cast<orv::SkinSlider*>(core->SendPlayerEvent(10, reinterpret_cast<intptr_t>(u"PLAYLISTSCROLLBAR")));
  ASSERT_NE(bar, nullptr);
  Pump([&] { return !bar->HasValue(); }, 5000);
  EXPECT_FALSE(bar->HasValue()) << bar->GetOffset();
  for (int i = 0; i < 4; ++i) core->GetPlaylist()->AddFile(u"/music/song" + std::u16string(1, char16_t(u'0' + i)) + u".mp3");
  Pump([&] { return bar->HasValue(); }, 5000);
  EXPECT_EQ(bar->GetOffset(), 0);
  // The skin's colours read again lay the skin out anew: the list is made again over its four entries.
  core->ForwardSkinMessage(window_, ui::WM_SETTINGCHANGE, 0, 0);
  EXPECT_TRUE(bar->HasValue());
  EXPECT_EQ(bar->GetOffset(), 0);
}

TEST_F(AppMainWindow, CopyDataRequests) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(Request(orv::COPYDATA_ENQUEUE, kFixture), 0) << "the new entry's index";
  ASSERT_EQ(core->GetEntryCount(), 1);
  const int32_t first = 0;
  const uint16_t half = 0;

  struct Case {
    const char* name;
    uintptr_t dwData;
    const void* bytes;
    uint32_t size;
    intptr_t result;
  } cases[] = {
      {"set path", orv::COPYDATA_SET_PATH, u"/m/a.mp3", 18, 1},
      {"get path", orv::COPYDATA_GET_PATH, nullptr, 0, 1},
      {"entry path", orv::COPYDATA_GET_ENTRY_PATH, &first, 4, 1},
      {"entry path, short index", orv::COPYDATA_GET_ENTRY_PATH, &half, 2, 0},
      {"entry title 0", orv::COPYDATA_GET_ENTRY_TITLE, nullptr, 0, 1},
      {"entry title 3", orv::COPYDATA_GET_ENTRY_TITLE + (3u << 16), nullptr, 0, 1},
      {"indexed get path", orv::COPYDATA_GET_PATH + (1u << 16), nullptr, 0, 0},
      {"unknown", 999, nullptr, 0, 0},
      {"empty command line", orv::COPYDATA_COMMAND_LINE, nullptr, 0, 1},
      {"text without terminator", orv::COPYDATA_SET_PATH, u"/m/bcd", 4, 1},
      {"display title", orv::COPYDATA_GET_DISPLAY_TITLE, nullptr, 0, 1},
      {"skin", orv::COPYDATA_GET_SKIN, nullptr, 0, 1},
  };
  for (const Case& c : cases) {
    g_answers.clear();
    EXPECT_EQ(Request(c.dwData, c.bytes, c.size), c.result) << c.name;
    EXPECT_TRUE(g_answers.empty()) << c.name;
  }
  EXPECT_EQ(orv::CurrentPathBuffer(), u"/m");

  // Nor does an answer go to a window that is gone; the request still succeeds.
  ui::DestroyWindow(receiver_);
  const ui::HWND gone = receiver_;
  receiver_ = nullptr;
  ui::COPYDATASTRUCT data{orv::COPYDATA_GET_PATH, 0, nullptr};
  EXPECT_EQ(ui::SendMessage(window_, ui::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(gone),
                            reinterpret_cast<ui::LPARAM>(&data)),
            1);
  EXPECT_GT(Request(orv::COPYDATA_REGISTER_EVENT, u"Orvanto/Stream/Title"), 0);
}

// The core asks the window through its link (wrapped for the file dialogs): whether the display tick
// runs decides whether a tap on the skin's list steps the visualization.
TEST_F(AppMainWindow, TheCoreSeesTheDisplayTickAndTheMenuBarOfTheWindow) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  ASSERT_NE(core, nullptr);
  orv::MainWindowLink& link = core->mainWindow();
  EXPECT_FALSE(link.IsDisplayTickRunning());
  ui::SendMessage(window_, orv::WMU_PLAY_STATE, 1, 100);
  EXPECT_TRUE(link.IsDisplayTickRunning());
  // A skin without soft keys has no bar: any window stands in for one.
  orv::App().menuBar = receiver_;
  EXPECT_EQ(link.MenuBar(), receiver_);
  orv::App().menuBar = nullptr;
  ui::SendMessage(window_, orv::WMU_PLAY_STATE, 0, 0);
  EXPECT_FALSE(link.IsDisplayTickRunning());
}

TEST_F(AppMainWindow, QueuedTitlesMakeOneChangeWithTheNewest) {
  for (const char16_t* title : {u"one", u"two", u"three \u00AC x"})
    ui::PostMessage(window_, orv::WMU_TITLE_CHANGED, 0,
                    reinterpret_cast<ui::LPARAM>(plat::text::SysAllocString(title)));
  // The first one handled takes the others out of the queue (and frees them).
  ui::MSG msg;
  while (ui::PeekMessage(&msg, window_, orv::WMU_TITLE_CHANGED, orv::WMU_TITLE_CHANGED, ui::PM_REMOVE))
    ui::DispatchMessage(&msg);
  EXPECT_EQ(orv::DisplayTitleBuffer(), u"three - x");
  // A title too long to keep shows the current path's file part.
  orv::CurrentPathBuffer() = u"/music/song.mp3";
  const std::u16string longTitle(600, u'x');
  ui::SendMessage(window_, orv::WMU_TITLE_CHANGED, 0,
                  reinterpret_cast<ui::LPARAM>(plat::text::SysAllocString(longTitle)));
  EXPECT_EQ(orv::DisplayTitleBuffer(), u"/song.mp3");
  // Titles still waiting when the window goes are freed with it (the leak check at exit sees any left).
  ui::PostMessage(window_, orv::WMU_TITLE_CHANGED, 0, reinterpret_cast<ui::LPARAM>(plat::text::SysAllocString(u"late")));
  ui::SendMessage(window_, ui::WM_CLOSE, 1, 0);
  EXPECT_FALSE(ui::IsWindow(window_));
}

TEST_F(AppMainWindow, ProfileReportIsABoxOverTheMainWindowWhileItLives) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock use(clock);
  plat::controls::ScriptedAnswerer boxes({plat::controls::IDOK});
  orv::OutModule* profiler = orv::ProfileWriterRecord();
  std::vector<char> second(8000);
  auto profile = [&] {
    profiler->open(8000, 1, 8);
    profiler->write(second.data(), 8000);
    clock.Advance(2000);
    profiler->close();
  };
  profile();
  ASSERT_EQ(boxes.Asked().size(), 1u);
  const plat::controls::MessageBoxRequest asked = boxes.Asked()[0];
  EXPECT_EQ(asked.owner, window_);
  EXPECT_EQ(asked.caption, u"Profile Output");
  EXPECT_EQ(asked.text, u"2000 msec elapsed. 8000 bytes written. 200.00% Usage");
  EXPECT_EQ(asked.flags, plat::controls::MB_OK | plat::controls::MB_SETFOREGROUND);
  // Once the window is gone no box names it as owner.
  ui::SendMessage(window_, ui::WM_CLOSE, 1, 0);
  profile();
  EXPECT_EQ(boxes.Asked().size(), 1u);
}

TEST_F(AppMainWindow, StartUpCommandLineRunsTheHandOverSteps) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  const std::u16string enqueue = u"/ENQUEUE " + kFixture;
  ui::SendMessage(window_, orv::WMU_APPLY_SKIN, 0, reinterpret_cast<ui::LPARAM>(enqueue.c_str()));
  ASSERT_EQ(core->GetEntryCount(), 1);
  EXPECT_EQ(core->GetEntryPath(0), kFixture);
  const std::u16string volume = u"/VOLUME=100 /ENQUEUE " + kFixture;
  ui::SendMessage(window_, orv::WMU_APPLY_SKIN, 0, reinterpret_cast<ui::LPARAM>(volume.c_str()));
  EXPECT_EQ(core->GetVolume(), 100);
  EXPECT_EQ(core->GetEntryCount(), 2) << "the switches after the volume keep their meaning";
  // Switches alone never touch the playlist.
  for (const char16_t* line : {u"/ENQUEUE", u"/ENQUEUE /SILENT", u"/SILENT /WAKEUP", u"/WAKEUP /ENQUEUE",
                               u"/VOLUME=5 /ENQUEUE", u"/COMMAND 4 /SILENT"}) {
    ui::SendMessage(window_, orv::WMU_APPLY_SKIN, 0, reinterpret_cast<ui::LPARAM>(line));
    EXPECT_EQ(core->GetEntryCount(), 2) << plat::text::Utf16ToUtf8(line);
    EXPECT_EQ(core->GetEntryPath(0), kFixture) << plat::text::Utf16ToUtf8(line);
  }
}

TEST(AppResources, TheProgramsIconsLoad) {
  orv::RegisterMainWindowClass(nullptr);
  for (uint32_t id : {105u, 108u, 109u}) {
    auto* icon = static_cast<plat::gdi::HICON>(plat::gdi::LoadImage("orvanto", id, plat::gdi::IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(icon, nullptr) << id;
    if (icon) plat::gdi::DestroyIcon(icon);
  }
}

}  // namespace

}  // namespace app_main_window_test
