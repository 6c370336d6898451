// The notifications that the now-playing bubble and the button lock's notification send the main
// window (WM_NOTIFY, id 1023): their links, and the bubble's text refreshed whenever it is shown.
#include <optional>
#include <string>
#include <string_view>

#include "app/app_globals.h"
#include "app/button_actions.h"
#include "app/button_keys.h"
#include "app/device.h"
#include "app/main_window.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/state.h"
#include "platform/text/guid.h"
#include "platform/shell/shell.h"
#include "platform/text/utf.h"

namespace orv {

namespace shell = plat::shell;
namespace ui = plat::ui;

namespace {

constexpr uint32_t kBubbleId = 1023;
// {4A12308B-1064-4A40-AFA2-CD0351D5DE04}
constexpr plat::text::Guid kBubbleClass{0x4A12308B, 0x1064, 0x4A40, {0xAF, 0xA2, 0xCD, 0x03, 0x51, 0xD5, 0xDE, 0x04}};

// A title comes from the stream's tags: it is shown as text, never read as markup.
std::u16string EscapeHtml(std::u16string_view text) {
  // Each input character is replaced once in a single pass, so the ampersands that the
  // replacements bring in are not escaped again.
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The number in each link is what OnLink receives. The page is left open after the table, so that
// BubbleHtml can add its buttons and the closing tags.
std::u16string BubbleControlsHtml() {
  return u"<html><body><form method=\"POST\" action=><table width=100%><tr><td width=20% align=\"center\">"
         u"|&lt;&lt;<BR><a href=\"ov-14\">" +
         ProgramString(307, u"Back") + u"</a></td><td width=20% align=\"center\">&gt;<BR><a href=\"ov-11\">" +
         ProgramString(246, u"Play") + u"</a></td><td width=20% align=\"center\">||<BR><a href=\"ov-12\">" +
         ProgramString(247, u"Pause") + u"</a></td><td width=20% align=\"center\">[]<BR><a href=\"ov-13\">" +
         ProgramString(245, u"Stop") + u"</a></td><td width=20% align=\"center\">&gt;&gt;|<BR><a href=\"ov-15\">" +
         ProgramString(308, u"Next") + u"</a></td></tr></table>";
}

}  // namespace

// Built afresh from DisplayTitleBuffer on each call, so it shows the current title. An empty title
// leaves only the program's name as the restore link.
std::u16string BubbleHtml() {
  const std::u16string& title = DisplayTitleBuffer();
  std::u16string html;
  if (title.empty()) {
    html = u"<table width=\"100%\"><tr><td width=40% align=right><nobr><a href=\"ov-10\">Orvanto</a>:</nobr></td></tr>"
           u"</table><hr size=1>";
  } else {
    html = u"<table width=\"100%\"><tr><td width=40% align=right><nobr><a href=\"ov-10\">" +
           ProgramString(361, u"Now Playing") + u"</a>:</nobr></td><td width=100%><b>" + EscapeHtml(title) +
           u"</b></td></tr></table><hr size=1>";
  }
  html += BubbleControlsHtml();
  // Shells before version 5 get no soft keys from InstallBubble, so the page carries its own
  // buttons. Their names use the same numbers as the links: 10 restores the player and 24 only
  // dismisses.
  if (plat::device::OsVersionMajor() < 5) {
    html += u"<hr size=1><p align=\"right\"><input type=button name='ov-10' value='" + ProgramString(374, u"Activate") +
            u"'>  <input type=button name='ov-24' value='" + ProgramString(1014, u"Dismiss") + u"'></p></body></html>";
  }
  return html;
}

namespace {

// The number of an "ov-N" link.
std::optional<int> LinkNumber(const char16_t* link) {
  // A null link, another prefix, a missing number or a character that is not a digit gives no
  // number. The check against 1000 comes before the multiplication, so n can reach at most 1000 *
  // 10 + 9 and never overflows. "ov-14" goes from 1 to 14.
  if (!link) return std::nullopt;
  std::u16string_view text(link);
  if (text.substr(0, 3) != u"ov-" || text.size() == 3) return std::nullopt;
  int n = 0;
  for (char16_t c : text.substr(3)) {
    if (c < u'0' || c > u'9' || n > 1000) return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}

ui::LRESULT OnLink(ui::HWND window, shell::NMSHN* notify) {
  const std::optional<int> n = LinkNumber(notify->pszLink);
  if (!n || *n < 10 || *n > 24) return 0;
  // Link number to the tray menu's command: restore, play, pause, stop, back, next.
  constexpr int kTrayCommand[] = {6, 1, 2, 3, 4, 5};
  // "ov-14" picks index 14 - 10 = 4, which is tray command 4, back. Of the remaining numbers, 23
  // takes off the button lock and keeps the bubble, 16 and 24 just fall through to the common
  // answer, and the others are ignored.
  if (*n <= 15) {
    RunTrayCommand(window, kTrayCommand[*n - 10]);
  } else if (*n == 23) {
    SetButtonLock(false);
    notify->dwReturn = shell::kLinkKeepsBubble;
    return 0;
  } else if (*n != 16 && *n != 24) {
    return 0;
  }
  notify->dwReturn = 2;
  return 1;
}

}  // namespace

void InstallBubble() {
  if (plat::device::IsSmartphone()) return;
  namespace reg = plat::registry;
  // The registry values are written before the icon setting is looked at, so they are in place
  // even when no icon is shown. If the first write fails, nothing more is attempted.
  const std::u16string key = u"ControlPanel\\Notifications\\" + plat::text::ToString(kBubbleClass);
  if (reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, key.c_str(), u"Duration", 0) != reg::S_OK) return;
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, key.c_str(), u"Options", 8);
  Settings* settings = PeekSettings();
  if (!settings || !settings->showNotificationIcon) return;
  // The notification record holds bare pointers into these two strings, so they must live until
  // SHNotificationAdd has returned.
  const std::u16string html = BubbleControlsHtml();
  const std::u16string exitText = ProgramString(375, u"Exit Player");
  // Scales a 16-pixel icon with integer division: 96 dpi gives 99 * 16 / 96 = 16, and 192 dpi
  // gives 195 * 16 / 96 = 32.
  const int size = (plat::device::Dpi() + 3) * 16 / 96;
  // Loaded once and reused by later calls. A failed load leaves it null and is tried again next
  // time.
  static plat::gdi::HICON icon = nullptr;
  if (!icon)
    icon = static_cast<plat::gdi::HICON>(plat::gdi::LoadImage("orvanto", 109, plat::gdi::IMAGE_ICON, size, size, 0));
  shell::SHNOTIFICATIONDATA_SK data;
  data.dwID = kBubbleId;
  data.npPriority = shell::SHNP_INFORM;
  data.csDuration = shell::kEndlessDuration;
  data.hicon = icon;
  data.grfFlags = shell::SHNF_STRAIGHTTOTRAY | shell::SHNF_SILENT;
  data.clsid = kBubbleClass;
  data.hwndSink = App().mainWindow;
  data.pszHTML = html.c_str();
  data.pszTitle = u"Orvanto";
  // The record has a soft-key part at its end. Older shells are given the size of the shorter
  // record, so they do not see that part.
  if (plat::device::OsVersionMajor() >= 5) {
    data.rgskn[0].pszTitle = exitText.c_str();
    data.rgskn[0].skc.wpCmd = 10;
  } else {
    data.cbStruct = sizeof(shell::SHNOTIFICATIONDATA);
  }
  shell::SHNotificationAdd(&data);
}

void RemoveBubble() {
  if (plat::device::IsSmartphone()) return;
  shell::SHNotificationRemove(&kBubbleClass, kBubbleId);
  shell::SHNotificationRemove(&kBubbleClass, kBubbleId);
}

ui::LRESULT OnBubbleNotify(ui::HWND window, ui::WPARAM id, shell::NMSHN* notify) {
  if (id != kBubbleId || !notify) return 0;
  switch (notify->hdr.code) {
    case shell::SHNN_LINKSEL: return OnLink(window, notify);
    case shell::SHNN_SHOW: {
      // InstallBubble sent only the controls, so the title is put in here, at each showing. The
      // SHNUM_HTML mask limits the update to the text, while the class and id say which
      // notification is meant.
      const std::u16string html = BubbleHtml();
      shell::SHNOTIFICATIONDATA data;
      data.dwID = kBubbleId;
      data.grfFlags = shell::SHNF_STRAIGHTTOTRAY | shell::SHNF_SILENT;
      data.clsid = kBubbleClass;
      data.hwndSink = App().mainWindow;
      data.pszHTML = html.c_str();
      shell::SHNotificationUpdate(shell::SHNUM_HTML, &data);
      return 0;
    }
    default: return 0;
  }
}

}  // namespace orv
