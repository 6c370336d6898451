// The message box: the scripted answerer, the real box answered by keys and taps on its own thread, and
// a box shown from a worker thread while the window thread waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/message_box.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "test_paths.h"

namespace platform_controls_message_box_test {

using namespace plat::ui;
namespace gdi = plat::gdi;
namespace c = plat::controls;

namespace {

TEST(MessageBoxScripted, AnswersInTurnThenWithTheDefaultButtonAndRecordsWhatWasAsked) {
  c::ScriptedAnswerer outer({c::IDYES});
  {
    c::ScriptedAnswerer answerer({c::IDNO, c::IDCANCEL});
    EXPECT_EQ(c::MessageBox(nullptr, u"Delete?", u"Settings", c::MB_YESNO | c::MB_SETFOREGROUND), c::IDNO);
    EXPECT_EQ(c::MessageBox(nullptr, u"Save?", u"Orvanto", c::MB_YESNOCANCEL | c::MB_ICONQUESTION), c::IDCANCEL);
    // Out of answers: the default button, as Return would press it.
    EXPECT_EQ(c::MessageBox(nullptr, u"Sure?", nullptr, c::MB_YESNO | c::MB_DEFBUTTON2), c::IDNO);
    EXPECT_EQ(c::MessageBox(nullptr, u"Done", u"", c::MB_OK), c::IDOK);
    answerer.Queue(c::IDYES);
    EXPECT_EQ(c::MessageBox(nullptr, u"Again?", u"x", c::MB_YESNO), c::IDYES);
    const auto asked = answerer.Asked();
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].text, u"Delete?");
    EXPECT_EQ(asked[0].caption, u"Settings");
    EXPECT_EQ(asked[0].flags, c::MB_YESNO | c::MB_SETFOREGROUND);
    EXPECT_EQ(asked[2].caption, u"Error");  // no caption: the box's own
  }
  // The inner answerer's end puts the outer one back.
  EXPECT_EQ(c::MessageBox(nullptr, u"Outer", u"x", c::MB_YESNO), c::IDYES);
  EXPECT_EQ(outer.Asked().size(), 1u);
}

// The library's questions run the box on a thread of their own and wait for it, flags plus MB_TOPMOST.
struct Request {
  const char16_t* text;
  uint32_t flags;
  int result = 0;
};

uint32_t RunBox(void* arg) {
  auto* r = static_cast<Request*>(arg);
  r->result = c::MessageBox(nullptr, r->text, u"Orvanto", r->flags | c::MB_TOPMOST);
  return 0;
}

TEST(MessageBoxScripted, AWorkerThreadIsAnsweredWhileTheWindowThreadWaits) {
  c::ScriptedAnswerer answerer({c::IDYES});
  Request request{u"A library already exists at the new location.", c::MB_YESNO | c::MB_SETFOREGROUND};
  auto thread = plat::sync::CreateThread(RunBox, &request);
  ASSERT_TRUE(thread);
  EXPECT_EQ(plat::sync::WaitForSingleObject(*thread, plat::sync::INFINITE), plat::sync::WAIT_OBJECT_0);
  EXPECT_EQ(request.result, c::IDYES);
  ASSERT_EQ(answerer.Asked().size(), 1u);
  EXPECT_EQ(answerer.Asked()[0].flags, c::MB_YESNO | c::MB_SETFOREGROUND | c::MB_TOPMOST);
}

// ---- The real box ------------------------------------------------------------------------------------

std::vector<std::pair<UINT, WPARAM>> ownerLog;
std::function<void()> onUser;

LRESULT OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_ENABLE || m == WM_USER + 1) ownerLog.emplace_back(m, wp);
  if (m == WM_USER && onUser) {
    auto run = std::move(onUser);
    onUser = nullptr;
    run();
  }
  return DefWindowProc(w, m, wp, lp);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void Keys(std::initializer_list<UINT> keys) {
  for (UINT k : keys) {
    InjectKey(k, true);
    InjectKey(k, false);
  }
}

// This process's message box, null when none is up (other test processes have boxes of their own,
// which FindWindow would also see).
HWND OurBox(HWND anyTopLevel) {
  char16_t name[64];
  for (HWND w = GetWindow(anyTopLevel, GW_HWNDFIRST); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (GetClassName(w, name, 64) > 0 && std::u16string(name) == u"OrvantoMessageBox") return w;
  }
  return nullptr;
}

// Waits (without a time limit of its own: ctest's ends a hung run) until the box is on the screen.
HWND WaitForBox(HWND anyTopLevel) {
  for (;;) {
    HWND box = OurBox(anyTopLevel);
    if (box != nullptr && IsWindowVisible(box)) return box;
    plat::sync::Sleep(2);
  }
}

class MessageBoxWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::ConfigureScreen(240, 320, 16);
    static const bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = OwnerProc;
      wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
      wc.lpszClassName = u"BoxTestOwner";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    owner_ = CreateWindowEx(0, u"BoxTestOwner", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    Pump();
    ownerLog.clear();
  }
  void TearDown() override {
    DestroyWindow(owner_);
    Pump();
    onUser = nullptr;
  }
  HWND owner_ = nullptr;
  // Headless, the boxes below wait for the keys and taps these tests inject.
  std::optional<c::ScopedInjectedInput> input_{std::in_place};
};

TEST_F(MessageBoxWindow, HeadlessWithNobodyToAnswerTheDefaultButtonAnswersAtOnceAndSaysSo) {
  ASSERT_NE(CurrentPresenter(), PresenterKind::Sdl);
  struct Case {
    uint32_t flags;
    int answer;
    const char* line;
  };
  const Case cases[] = {
      {c::MB_OK | c::MB_ICONERROR, c::IDOK, "\"Orvanto\" answered OK"},
      {c::MB_YESNOCANCEL | c::MB_DEFBUTTON2, c::IDNO, "\"Orvanto\" answered No"},
      {c::MB_YESNO | c::MB_DEFBUTTON3, c::IDNO, "\"Orvanto\" answered No"},  // past the last: the last
  };
  input_.reset();  // no input declared for this test
  for (const Case& k : cases) {
    ownerLog.clear();
    Keys({VK_ESCAPE});  // nobody reads these: the box never shows
    testing::internal::CaptureStderr();
    EXPECT_EQ(c::MessageBox(owner_, u"Delete \x1b[2J\"x\"?\r\nIt cannot be undone.", u"Orvanto", k.flags), k.answer);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(k.line), std::string::npos) << said;
    // One line, the text's own line breaks and control characters made spaces.
    EXPECT_NE(said.find("Delete  [2J\"x\"?  It cannot be undone.\n"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_TRUE(ownerLog.empty());  // the owner was never disabled
    EXPECT_EQ(OurBox(owner_), nullptr);
    Pump();
  }
}

TEST_F(MessageBoxWindow, KeysAnswerTheBoxOnTheOwnersThreadWhileItsQueueKeepsPumping) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::initializer_list<UINT> keys;
    int answer;
  };
  const Case cases[] = {
      {"return presses OK", c::MB_OK | c::MB_ICONEXCLAMATION, {VK_RETURN}, c::IDOK},
      {"escape on OK alone", c::MB_OK, {VK_ESCAPE}, c::IDOK},
      {"return presses Yes", c::MB_YESNO, {VK_RETURN}, c::IDYES},
      {"escape does nothing on Yes/No", c::MB_YESNO, {VK_ESCAPE, VK_RIGHT, VK_RETURN}, c::IDNO},
      {"default button 2", c::MB_YESNOCANCEL | c::MB_DEFBUTTON2, {VK_RETURN}, c::IDNO},
      {"right twice reaches Cancel",
       c::MB_YESNOCANCEL | c::MB_ICONQUESTION,
       {VK_RIGHT, VK_RIGHT, VK_RETURN},
       c::IDCANCEL},
      {"left wraps to the last", c::MB_YESNOCANCEL, {VK_LEFT, VK_RETURN}, c::IDCANCEL},
      {"escape cancels", c::MB_YESNOCANCEL, {VK_ESCAPE}, c::IDCANCEL},
      {"escape cancels OK/Cancel", c::MB_OKCANCEL, {VK_ESCAPE}, c::IDCANCEL},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ownerLog.clear();
    PostMessage(owner_, WM_USER + 1, 0, 0);  // handled while the box is up
    Keys(k.keys);
    EXPECT_EQ(c::MessageBox(owner_, u"Restore default values for this item?", u"Settings", k.flags), k.answer);
    // The owner is disabled while the box is up, and enabled again after.
    EXPECT_EQ(ownerLog, (std::vector<std::pair<UINT, WPARAM>>{{WM_ENABLE, 0}, {WM_USER + 1, 0}, {WM_ENABLE, 1}}));
    EXPECT_EQ(OurBox(owner_), nullptr);
    EXPECT_EQ(GetActiveWindow(), owner_);
  }
  // WM_QUIT ends the box as Escape would and stays for the caller's loop.
  PostQuitMessage(4);
  EXPECT_EQ(c::MessageBox(owner_, u"Quit?", u"x", c::MB_YESNOCANCEL), c::IDCANCEL);
  MSG msg;
  EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(MessageBoxWindow, ABoxOnAWorkerThreadIsTappedWhileTheWindowThreadWaits) {
  SetActiveWindow(owner_);
  Request request{u"Would you like to delete your current library?", c::MB_YESNOCANCEL | c::MB_SETFOREGROUND};
  auto worker = plat::sync::CreateThread(RunBox, &request);
  ASSERT_TRUE(worker);
  // The taps come from a third thread; this one waits for the worker and serves nothing meanwhile.
  std::thread tapper([this] {
    HWND box = WaitForBox(owner_);
    RECT r;
    GetWindowRect(box, &r);
    // "No" is the middle button of the bottom row; a tap that leaves the button presses nothing.
    const POINT no{(r.left + r.right) / 2, r.bottom - 20};
    InjectStylus(StylusAction::Down, no);
    InjectStylus(StylusAction::Move, {no.x, r.top + 5});
    InjectStylus(StylusAction::Up, {no.x, r.top + 5});
    InjectStylus(StylusAction::Down, no);
    InjectStylus(StylusAction::Up, no);
  });
  EXPECT_EQ(plat::sync::WaitForSingleObject(*worker, plat::sync::INFINITE), plat::sync::WAIT_OBJECT_0);
  tapper.join();
  EXPECT_EQ(request.result, c::IDNO);
  EXPECT_EQ(GetActiveWindow(), owner_);  // the waiting thread's window was left alone
  EXPECT_EQ(GetWindowLong(owner_, GWL_STYLE) & WS_DISABLED, 0);
  Pump();
}

TEST_F(MessageBoxWindow, AYesNoCancelBoxMatchesTheGoldenImages) {
  struct Size {
    int width, height, dpi;
    const char* file;
  };
  for (const Size& s :
       {Size{240, 320, 96, "message-box-240x320.png"}, Size{480, 640, 192, "message-box-480x640.png"}}) {
    SCOPED_TRACE(s.file);
    plat::device::Profile profile;
    profile.width = s.width;
    profile.height = s.height;
    profile.dpi = s.dpi;
    plat::device::ScopedProfile scoped(profile);
    gdi::ConfigureScreen(s.width, s.height, 16);
    SetWindowPos(owner_, nullptr, 0, 0, s.width, s.height, SWP_NOZORDER);
    InvalidateRect(owner_, nullptr, true);
    Pump();
    PostMessage(owner_, WM_USER, 0, 0);
    onUser = [&] {
      const gdi::RgbImage image = ScreenImage();
      const std::string golden = ORVANTO_FIXTURES "/controls/" + std::string(s.file);
      std::string error;
      const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
      if (update && std::string(update) == "1") {
        EXPECT_TRUE(gdi::WritePng(plat::text::Utf8ToUtf16(golden), image, &error)) << error;
      } else if (const auto expected = gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error)) {
        EXPECT_EQ(gdi::CountDifferentPixels(image, *expected, 0), 0u);
      } else {
        ADD_FAILURE() << error;
      }
      Keys({VK_ESCAPE});
    };
    EXPECT_EQ(c::MessageBox(owner_, u"A library already exists at the new location. Would you like to use it instead?",
                            u"Orvanto", c::MB_YESNOCANCEL | c::MB_ICONQUESTION),
              c::IDCANCEL);
  }
}

}  // namespace

}  // namespace platform_controls_message_box_test
