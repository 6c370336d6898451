// The shell's services on a device with a task bar: the input panel that is not there, the activation
// helpers, the task bar with a tray icon and full screen, and the notification bubble driven by taps.
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi/surface.h"
#include "platform/shell/bubble_text.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "test_paths.h"

namespace platform_shell_test {

namespace {

using namespace plat::ui;
namespace sh = plat::shell;
namespace gdi = plat::gdi;

constexpr UINT kTrayMessage = WM_USER + 213;
constexpr plat::text::Guid kClass{0x4A12308B, 0x1064, 0x4A40, {0xAF, 0xA2, 0xCD, 0x03, 0x51, 0xD5, 0xDE, 0x04}};

// What the sink window heard: "show x,y", "link ov-11", "dismiss 0", "tray 1 513", "command 10".
std::vector<std::string> g_heard;
uint32_t g_linkReturn = 2;

std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s != nullptr && *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

LRESULT SinkProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NOTIFY && wp == 1023) {
    auto* nm = reinterpret_cast<sh::NMSHN*>(lp);
    if (nm->hdr.code == sh::SHNN_SHOW)
      g_heard.push_back("show " + std::to_string(nm->pt.x) + "," + std::to_string(nm->pt.y));
    if (nm->hdr.code == sh::SHNN_LINKSEL) {
      g_heard.push_back("link " + Narrow(nm->pszLink));
      nm->dwReturn = g_linkReturn;
      return 1;
    }
    if (nm->hdr.code == sh::SHNN_DISMISS) g_heard.push_back("dismiss " + std::to_string(nm->fTimeout));
    return 0;
  }
  if (m == kTrayMessage) g_heard.push_back("tray " + std::to_string(wp) + " " + std::to_string(lp));
  if (m == WM_COMMAND) g_heard.push_back("command " + std::to_string(wp));
  return DefWindowProc(w, m, wp, lp);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void Tap(POINT at) {
  InjectStylus(StylusAction::Down, at);
  InjectStylus(StylusAction::Up, at);
  Pump();
}

// A 16 x 16 icon: a red square with a white centre.
gdi::HICON MakeIcon() {
  uint32_t pixels[16 * 16];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) pixels[y * 16 + x] = (x >= 5 && x < 11 && y >= 5 && y < 11) ? 0xFFFFFF : 0xC80000;
  }
  const uint8_t zeros[32] = {};
  gdi::ICONINFO info;
  info.hbmMask = gdi::CreateBitmap(16, 16, 1, 1, zeros);
  info.hbmColor = gdi::CreateBitmap(16, 16, 1, 32, pixels);
  gdi::HICON icon = gdi::CreateIconIndirect(&info);
  gdi::DeleteObject(info.hbmMask);
  gdi::DeleteObject(info.hbmColor);
  return icon;
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::device::SetProfile(plat::device::ParseProfile("pocketpc:240x320,taskbar=26").profile);
    gdi::ConfigureScreen(240, 320, 16);
    WNDCLASS wc;
    wc.lpfnWndProc = SinkProc;
    wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
    wc.lpszClassName = u"ShellTestSink";
    RegisterClass(&wc);
    sink_ = CreateWindowEx(0, u"ShellTestSink", u"Player", WS_POPUP | WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr,
                           nullptr, nullptr);
    icon_ = MakeIcon();
    g_heard.clear();
    g_linkReturn = 2;
    Pump();
  }
  void TearDown() override {
    // Everything the test left with the shell goes, so that the next test in this process starts clean.
    sh::NOTIFYICONDATA nid;
    nid.hWnd = sink_;
    nid.uID = 1;
    sh::Shell_NotifyIcon(sh::NIM_DELETE, &nid);
    sh::SHNotificationRemove(&kClass, 1023);
    DestroyWindow(sink_);
    Pump();
    gdi::DestroyIcon(icon_);
  }

  void AddTrayIcon() {
    sh::NOTIFYICONDATA nid;
    nid.hWnd = sink_;
    nid.uID = 1;
    nid.uFlags = sh::NIF_MESSAGE | sh::NIF_ICON;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = icon_;
    ASSERT_TRUE(sh::Shell_NotifyIcon(sh::NIM_ADD, &nid));
  }
  // The player's bubble: straight to the tray, silent, with its links.
  void AddBubble(uint32_t flags = sh::SHNF_STRAIGHTTOTRAY | sh::SHNF_SILENT, uint32_t duration = sh::kEndlessDuration) {
    sh::SHNOTIFICATIONDATA_SK n;
    n.dwID = 1023;
    n.csDuration = duration;
    n.hicon = icon_;
    n.grfFlags = flags;
    n.clsid = kClass;
    n.hwndSink = sink_;
    n.pszTitle = u"Orvanto";
    n.pszHTML =
        u"<html><body><table width=\"100%\"><tr><td width=40% align=right><nobr><a href=\"ov-10\">Now "
        u"Playing</a>:</nobr></td><td width=100%><b>Artist - Song</b></td></tr></table><hr size=1>"
        u"<form method=\"POST\" action=><table width=100%><tr><td align=\"center\">|&lt;&lt;<BR><a "
        u"href=\"ov-14\">Back</a></td><td>&gt;<BR><a href=\"ov-11\">Play</a></td><td>[]<BR><a "
        u"href=\"ov-13\">Stop</a></td></tr></table><hr size=1><p align=\"right\"><input type=button name='ov-10' "
        u"value='Activate'>  <input type=button name='ov-24' value='Dismiss'></p></body></html>";
    n.rgskn[0].pszTitle = u"Exit Player";
    n.rgskn[0].skc.wpCmd = 10;
    ASSERT_EQ(sh::SHNotificationAdd(&n), plat::ERROR_SUCCESS);
  }
  // The centre of the n-th icon from the right of the task bar.
  static POINT Icon(int n) {
    const int slot = 16 + 6;
    return {240 - 2 - n * slot - slot / 2, 13};
  }
  // The first point of the bubble whose tap makes the sink hear `what` (the bubble kept open meanwhile).
  static POINT FindLink(HWND bubble, const std::string& what) {
    const uint32_t keep = g_linkReturn;
    g_linkReturn = sh::kLinkKeepsBubble;
    RECT r;
    GetWindowRect(bubble, &r);
    POINT found{-1, -1};
    for (int y = r.top + 2; y < r.bottom - 2 && found.x < 0; y += 3) {
      for (int x = r.left + 2; x < r.right - 2 && found.x < 0; x += 3) {
        g_heard.clear();
        Tap({x, y});
        if (!g_heard.empty() && g_heard.back() == what) found = {x, y};
        if (sh::BubbleWindow() == nullptr) Tap(Icon(1));
      }
    }
    g_heard.clear();
    g_linkReturn = keep;
    return found;
  }

  HWND sink_ = nullptr;
  gdi::HICON icon_ = nullptr;
};

TEST(ShellRecords, SizesOfThe64BitRecords) {
  // The device's 32-bit records are 12, 152, 56 / 88 and 48 bytes; pointers and handles are 8 bytes here.
  EXPECT_EQ(sizeof(sh::SHACTIVATEINFO), 24u);
  EXPECT_EQ(sizeof(sh::NOTIFYICONDATA), 168u);
  EXPECT_EQ(sizeof(sh::SHNOTIFICATIONDATA), 80u);
  EXPECT_EQ(sizeof(sh::SHNOTIFICATIONDATA_SK), 144u);
  EXPECT_EQ(sizeof(SIPINFO), 56u);
}

TEST(ShellInputPanel, AnswersAsADeviceWithAKeyboardAndNoPanel) {
  plat::device::ScopedProfile profile(plat::device::ParseProfile("pocketpc:240x320,taskbar=26").profile);
  EXPECT_EQ(sh::GetKeyboardStatus() & sh::KBDI_KEYBOARD_PRESENT, sh::KBDI_KEYBOARD_PRESENT);
  ASSERT_TRUE(sh::SHInitExtraControls());
  ASSERT_TRUE(sh::SHInitExtraControls());  // again: nothing more
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"ShellTestDialog";
  RegisterClass(&wc);
  HWND dialog =
      CreateWindowEx(0, u"ShellTestDialog", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND pref = CreateWindowEx(0, sh::kSipPrefClass, u"", WS_CHILD, 0, 0, 0, 0, dialog, nullptr, nullptr, nullptr);
  EXPECT_NE(pref, nullptr);
  EXPECT_TRUE(sh::SHSipPreference(dialog, sh::SIP_UP));
  EXPECT_FALSE(sh::SHSipPreference(nullptr, sh::SIP_UP));

  SIPINFO sip;
  sip.fdwFlags = SIPF_ON;
  EXPECT_TRUE(sh::SipSetInfo(&sip));
  ASSERT_TRUE(sh::SipGetInfo(&sip));
  EXPECT_EQ(sip.fdwFlags & SIPF_ON, 0u);
  EXPECT_EQ(sip.rcVisibleDesktop, (RECT{0, 26, 240, 320}));
  ASSERT_TRUE(sh::SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
  sip.cbSize = 48;
  EXPECT_FALSE(sh::SipGetInfo(&sip));
  DestroyWindow(dialog);
}

TEST(ShellActivation, FocusComesBackAndTheRecordIsChecked) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"ShellTestFrame";
  RegisterClass(&wc);
  HWND frame = CreateWindowEx(0, u"ShellTestFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND a =
      CreateWindowEx(0, u"ShellTestFrame", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame, nullptr, nullptr, nullptr);
  HWND b =
      CreateWindowEx(0, u"ShellTestFrame", u"", WS_CHILD | WS_VISIBLE, 0, 20, 10, 10, frame, nullptr, nullptr, nullptr);
  sh::SHACTIVATEINFO info;
  SetFocus(b);
  EXPECT_TRUE(sh::SHHandleWMActivate(frame, WA_INACTIVE, 0, &info, 0));
  EXPECT_EQ(info.hwndLastFocus, b);
  EXPECT_EQ(info.fActive, 0u);
  SetFocus(a);
  EXPECT_TRUE(sh::SHHandleWMActivate(frame, WA_ACTIVE, 0, &info, 0));
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(info.fActive, 1u);
  EXPECT_EQ(info.fSipUp, 0u);
  EXPECT_TRUE(sh::SHHandleWMSettingChange(frame, SPI_SETSIPINFO, 0, &info));

  sh::SHACTIVATEINFO wrong;
  wrong.cbSize = 12;
  EXPECT_FALSE(sh::SHHandleWMActivate(frame, WA_ACTIVE, 0, &wrong, 0));
  EXPECT_FALSE(sh::SHHandleWMSettingChange(frame, SPI_SETSIPINFO, 0, nullptr));
  DestroyWindow(frame);
}

TEST(ShellBubbleText, TagsGoAndTheTextKeepsItsShape) {
  // Words as they are, "/" a line break, "---" a rule, [text>link] a link, <text>name> a button.
  auto render = [](std::u16string_view html) {
    std::string out;
    for (const auto& t : plat::shell::detail::ParseBubbleHtml(html)) {
      using K = plat::shell::detail::HtmlToken;
      switch (t.kind) {
        case K::Space: out += ' '; break;
        case K::Break:
        case K::HardBreak: out += '/'; break;
        case K::Rule: out += "---"; break;
        case K::Word:
          out += t.link.empty() ? plat::text::Utf16ToUtf8(t.text)
                                : "[" + plat::text::Utf16ToUtf8(t.text) + ">" + plat::text::Utf16ToUtf8(t.link) + "]";
          if (t.bold) out += "*";
          break;
        case K::Button:
          out += "<" + plat::text::Utf16ToUtf8(t.text) + ">" + plat::text::Utf16ToUtf8(t.link) + ">";
          break;
      }
    }
    return out;
  };
  struct Case {
    std::u16string html;
    std::string text;
  } cases[] = {
      {u"plain  text\n here", "plain text here"},
      {u"a<br>b<BR><br>c", "a/b//c"},
      {u"<p>one</p><p>two</p>", "one/two"},
      {u"x &lt;&amp;&gt; &quot;q&quot; &#65;&#x42; &bogus; a&nbsp;b", "x <&> \"q\" AB &bogus; a b"},
      {u"<a href=\"ov-10\">Now Playing</a>: <b>Song</b>", "[Now>ov-10] [Playing>ov-10]: Song*"},
      {u"<table><tr><td>|&lt;&lt;<BR><a href=ov-14>Back</a></td><td>&gt;<BR><a href='ov-11'>Play</a></td></tr>"
       u"</table><hr size=1>end",
       "|<< [Back>ov-14] > [Play>ov-11]/---end"},
      {u"<input type=button name='ov-23' value='Unlock'> <input type=text name=x value=y>", "<Unlock>ov-23>"},
      {u"<!-- hidden <b>x</b> -->shown<unclosed", "shown"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.html), c.text) << plat::text::Utf16ToUtf8(c.html);
}

TEST_F(Shell, TrayIconTapsPostItsCallback) {
  AddTrayIcon();
  HWND bar = sh::TaskBarWindow();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(FindWindow(sh::kTaskBarClass, nullptr), bar);
  RECT r;
  GetWindowRect(bar, &r);
  EXPECT_EQ(r, (RECT{0, 0, 240, 26}));

  Tap(Icon(0));
  Tap(Icon(0));  // a second tap at once is a double tap
  EXPECT_EQ(g_heard, (std::vector<std::string>{"tray 1 513", "tray 1 514", "tray 1 515", "tray 1 514"}));
  g_heard.clear();
  Tap(Icon(1));  // no icon there
  EXPECT_TRUE(g_heard.empty());

  sh::NOTIFYICONDATA nid;
  nid.hWnd = sink_;
  nid.uID = 1;
  EXPECT_FALSE(sh::Shell_NotifyIcon(sh::NIM_ADD, &nid));  // there already
  nid.cbSize = 152;
  EXPECT_FALSE(sh::Shell_NotifyIcon(sh::NIM_MODIFY, &nid));
  nid.cbSize = sizeof nid;
  EXPECT_TRUE(sh::Shell_NotifyIcon(sh::NIM_DELETE, &nid));
  EXPECT_FALSE(sh::Shell_NotifyIcon(sh::NIM_DELETE, &nid));
  Pump();
  Tap(Icon(0));
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(Shell, FullScreenHidesAndShowsTheTaskBar) {
  HWND bar = sh::TaskBarWindow();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(sh::SHFullScreen(sink_, sh::SHFS_HIDETASKBAR | sh::SHFS_HIDESIPBUTTON));
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_EQ(WindowFromPoint({5, 5}), nullptr);  // the strip is free for the player's window to take
  EXPECT_TRUE(sh::SHFullScreen(sink_, sh::SHFS_SHOWTASKBAR));
  EXPECT_TRUE(IsWindowVisible(bar));
  EXPECT_FALSE(sh::SHFullScreen(nullptr, sh::SHFS_HIDETASKBAR));

  plat::device::ScopedProfile none(plat::device::ParseProfile("pocketpc:240x320").profile);
  DestroyWindow(bar);
  EXPECT_EQ(sh::TaskBarWindow(), nullptr);  // no strip, no task bar
}

TEST_F(Shell, BubbleShowsOnItsIconAndTellsTheSinkOfLinksAndDismissal) {
  AddTrayIcon();
  AddBubble();
  EXPECT_EQ(sh::BubbleWindow(), nullptr);  // straight to the tray
  EXPECT_TRUE(g_heard.empty());

  // The notification's icon is left of the tray icon; a tap shows the bubble below the task bar.
  Tap(Icon(1));
  HWND bubble = sh::BubbleWindow();
  ASSERT_NE(bubble, nullptr);
  EXPECT_TRUE(IsWindowVisible(bubble));
  const POINT icon = Icon(1);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"show " + std::to_string(icon.x) + "," + std::to_string(icon.y)}));
  RECT r;
  GetWindowRect(bubble, &r);
  EXPECT_GE(r.top, 26);

  // Every link, button and soft key of the bubble can be tapped: sweep it and collect what the sink hears.
  // Links answered with dwReturn 1 keep the bubble open; the soft key closes it (it is shown again here).
  g_linkReturn = sh::kLinkKeepsBubble;
  g_heard.clear();
  std::set<std::string> heard;
  for (int y = r.top + 2; y < r.bottom - 2; y += 3) {
    for (int x = r.left + 2; x < r.right - 2; x += 3) {
      Tap({x, y});
      for (const std::string& h : g_heard) heard.insert(h);
      const bool command = !g_heard.empty() && g_heard.back() == "command 10";
      g_heard.clear();
      ASSERT_EQ(sh::BubbleWindow() == nullptr, command) << x << "," << y;
      if (command) {
        Tap(Icon(1));
        g_heard.clear();
      }
    }
  }
  EXPECT_EQ(heard, (std::set<std::string>{"command 10", "link ov-10", "link ov-11", "link ov-13", "link ov-14",
                                          "link ov-24"}));

  // Any other answer closes the bubble after the link; the notification and its icon stay.
  g_linkReturn = 2;
  const POINT play = FindLink(bubble, "link ov-11");
  Tap(play);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"link ov-11"}));
  EXPECT_EQ(sh::BubbleWindow(), nullptr);

  // A tap away dismisses it, and goes no further.
  Tap(Icon(1));
  g_heard.clear();
  Tap({120, 310});
  EXPECT_EQ(g_heard, (std::vector<std::string>{"dismiss 0"}));
  EXPECT_EQ(sh::BubbleWindow(), nullptr);
}

TEST_F(Shell, BubbleFollowsUpdatesTimesOutAndGoesWithItsNotification) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock scoped(clock);
  AddBubble(sh::SHNF_SILENT, 5);  // shown at once, for five seconds
  HWND bubble = sh::BubbleWindow();
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(g_heard.size(), 1u);  // shown

  // A new text (the HTML only) is laid out again; a taller text makes a taller bubble.
  RECT before, after;
  GetWindowRect(bubble, &before);
  sh::SHNOTIFICATIONDATA update;
  update.dwID = 1023;
  update.clsid = kClass;
  update.pszHTML = u"one<br>two<br>three<br>four<br>five<br>six<br>seven<br>eight<br>nine<br>ten<br>eleven";
  EXPECT_EQ(sh::SHNotificationUpdate(sh::SHNUM_HTML, &update), plat::ERROR_SUCCESS);
  GetWindowRect(bubble, &after);
  EXPECT_GT(after.bottom, before.bottom);
  sh::SHNOTIFICATIONDATA back;
  ASSERT_EQ(sh::SHNotificationGetData(&kClass, 1023, &back), plat::ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(back.pszHTML), update.pszHTML);
  EXPECT_EQ(std::u16string(back.pszTitle), u"Orvanto");  // not in the mask: kept
  EXPECT_EQ(back.csDuration, 5u);
  EXPECT_EQ(back.hwndSink, sink_);
  sh::SHNotificationFreeData(&back);

  // The duration runs out: dismissed by time-out.
  g_heard.clear();
  clock.Advance(4000);
  Pump();
  EXPECT_NE(sh::BubbleWindow(), nullptr);
  clock.Advance(1500);
  Pump();
  EXPECT_EQ(g_heard, (std::vector<std::string>{"dismiss 1"}));
  EXPECT_EQ(sh::BubbleWindow(), nullptr);

  // Removed while shown: it goes without a word to the sink, and so does its icon.
  Tap(Icon(0));
  ASSERT_NE(sh::BubbleWindow(), nullptr);
  g_heard.clear();
  EXPECT_EQ(sh::SHNotificationRemove(&kClass, 1023), plat::ERROR_SUCCESS);
  EXPECT_EQ(sh::BubbleWindow(), nullptr);
  EXPECT_EQ(sh::SHNotificationRemove(&kClass, 1023), 1168u);
  EXPECT_EQ(sh::SHNotificationRemove(&kClass, 0), plat::ERROR_INVALID_PARAMETER);
  Pump();
  Tap(Icon(0));
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(sh::SHNotificationUpdate(sh::SHNUM_HTML, &update), 1168u);
  sh::SHNOTIFICATIONDATA bad;
  bad.cbStruct = 56;
  bad.dwID = 1;
  EXPECT_EQ(sh::SHNotificationAdd(&bad), plat::ERROR_INVALID_PARAMETER);
}

TEST_F(Shell, PictureOfTheBubbleAndTheTaskBar) {
  AddTrayIcon();
  AddBubble();
  Tap(Icon(1));
  ASSERT_NE(sh::BubbleWindow(), nullptr);
  Pump();
  const gdi::RgbImage image = gdi::ToRgbImage(*gdi::ScreenSurface());
  const std::string golden = ORVANTO_FIXTURES "/ui/shell_bubble.png";
  std::string error;
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(gdi::WritePng(plat::text::Utf8ToUtf16(golden), image, &error)) << error;
    GTEST_SKIP() << "golden image written to " << golden;
  }
  const auto expected = gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error);
  ASSERT_TRUE(expected) << error;
  EXPECT_LE(gdi::CountDifferentPixels(image, *expected, 8), 20u) << golden;
}

}  // namespace

}  // namespace platform_shell_test
