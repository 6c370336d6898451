/*
 * Offers the lyrics stored in a track's tags from the player's menu and shows them in a modal
 * dialog, one list row per laid-out line. The host's requests come in through
 * LyricsViewerOnRequest, where the menu query and context leave state that the insert and command
 * requests then read. The dialog fills its list through Relayout, which fetches the item, reads
 * its title and lyrics and wraps them with LayoutLyrics to the list's width and font. A starting
 * track posts kRelayout to the open dialog, which then turns to the playing item. LyricsViewerInit
 * has to run first, since it resets the shared state.
 */
#include "gen_suite/lyrics_viewer.h"

#include <algorithm>
#include <cstring>

#include "gen_suite/host.h"
#include "gen_suite/tag_helper.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/controls/notify.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/system_string.h"
#include "pluginapi/tag_ids.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;
namespace lv = plat::controls;
namespace ui = plat::ui;
using plat::ui::HWND;

namespace {

constexpr int kListId = 1000;
constexpr std::uint32_t kLyricsDialog = 119, kCmdDone = 40009;
// Private to this dialog. A nonzero wParam drops the requested entry in favour of the playing
// item; zero lays the same entry out again, as after a change of size.
constexpr ui::UINT kRelayout = ui::WM_USER;
constexpr std::size_t kPathChars = 260;
// Lyrics longer than this are not what a tag reader records.
constexpr std::uint32_t kMaxLyricsBytes = 4u << 20;

struct LyricsViewer {
  bool menuActive = false;
  // Entry the menu was opened for. While it is negative the insert request adds nothing.
  std::int32_t menuContext = -1;
  // Set after a registration that succeeded, so that LyricsViewerQuit does not remove a handler
  // that was never added.
  bool handlerAdded = false;
  HWND dialog = nullptr;
  // Entry the dialog shows; a negative value means the playing item.
  std::int32_t index = -1;
  DialogFonts fonts;
};

LyricsViewer& L() {
  static LyricsViewer viewer;
  return viewer;
}

std::int32_t Call(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  return HostCallOf(kLyricsViewerRecord, id, in, inSize, out, outSize);
}

// A null buffer asks for the size alone. It is in bytes, so 2 is a single UTF-16 unit, no more
// than a terminator, and counts as no lyrics.
bool HasLyrics(orv::MediaItem* item) {
  std::uint32_t size = 0;
  return item && item->GetExtendedBlob(orv::TAG_UNSYNC_LYRICS_TEXT, 0, nullptr, &size) >= 0 && size > 2;
}

std::u16string LyricsOf(orv::MediaItem* item) {
  std::uint32_t size = 0;
  if (item->GetExtendedBlob(orv::TAG_UNSYNC_LYRICS_TEXT, 0, nullptr, &size) < 0 || size <= 2 ||
      size > kMaxLyricsBytes)
    return {};
  // One zeroed unit beyond the reported size ends the text even if the blob has no terminator: 10
  // bytes give 6 units, and the sixth stays zero.
  std::vector<char16_t> text(size / 2 + 1, 0);
  if (item->GetExtendedBlob(orv::TAG_UNSYNC_LYRICS_TEXT, 0, text.data(), &size) < 0) return {};
  return std::u16string(text.data());
}

std::u16string TitleOf(orv::MediaItem* item) {
  orv::Bstr title = nullptr;
  if (item->GetString(orv::TAG_TITLE, &title) < 0) return {};
  // GetString hands the string over, so it is copied and then freed here; a null title becomes an
  // empty one.
  std::u16string copy = title ? std::u16string(title) : std::u16string();
  plat::text::SysFreeString(title);
  return copy;
}

HWND List(HWND dialog) { return dlg::GetDlgItem(dialog, kListId); }

void Relayout(HWND dialog) {
  HWND list = List(dialog);
  if (!list) return;
  // Redraw stays off while the rows are replaced, and the closing InvalidateRect paints the
  // finished list once.
  ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
  ui::SendMessage(list, lv::LVM_DELETEALLITEMS, 0, 0);
  orv::MediaItem* item = GetLyricsItem(L().index);
  gdi::HDC dc = gdi::GetDC(list);
  // A fresh DC holds the system font, and breaks measured with that would not match the rows as
  // drawn. The previous object goes back in before the DC is released.
  gdi::HGDIOBJ old = L().fonts.normal ? gdi::SelectObject(dc, L().fonts.normal) : nullptr;
  if (item) {
    if (const std::u16string title = TitleOf(item); !title.empty()) {
      AddTextRow(list, title);
      AddTextRow(list, u"");
    }
    if (HasLyrics(item)) {
      ui::RECT client{};
      ui::GetClientRect(list, &client);
      // Keeps room for two scroll bars: a client 240 wide with a bar of 13 wraps at 214.
      const int width = client.right - 2 * ui::GetSystemMetrics(ui::SM_CXVSCROLL);
      for (const std::u16string& line : LayoutLyrics(dc, width, LyricsOf(item))) AddTextRow(list, line);
    }
    item->Release();
  }
  // A title brings two rows, itself and a blank, so a titled item without lyrics stops at 2 and
  // gets text 624 below another blank. A missing item stops at 0 and gets the same.
  if (ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0) < 3) {
    AddTextRow(list, u"");
    AddTextRow(list, LoadText(624));
  }
  if (old) gdi::SelectObject(dc, old);
  gdi::ReleaseDC(list, dc);
  ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
  ui::InvalidateRect(list, nullptr, true);
}

intptr_t LyricsDialogProc(HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      L().dialog = dialog;
      L().index = static_cast<std::int32_t>(lParam);
      HWND list = List(dialog);
      ui::SendMessage(list, lv::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x20000000);
      AddFullWidthColumn(list, lv::LVCFMT_CENTER);
      InitPropertiesDialog(dialog, true, false);
      // The fonts come before Relayout, which measures with the normal one.
      L().fonts = CreateDialogFonts(list);
      FitListToDialog(dialog, list);
      Relayout(dialog);
      return 1;
    }
    case kRelayout:
      if (wParam) L().index = -1;
      Relayout(dialog);
      return 1;
    case ui::WM_SIZE:
      FitListToDialog(dialog, List(dialog));
      // Posted, so the new layout is measured after this size message has been dealt with.
      ui::PostMessage(dialog, kRelayout, 0, 0);
      return 0;
    case ui::WM_NOTIFY: {
      auto* header = reinterpret_cast<ui::NMHDR*>(lParam);
      if (!header || header->idFrom != kListId || header->code != lv::NM_CUSTOMDRAW) return 0;
      auto* draw = reinterpret_cast<lv::NMLVCUSTOMDRAW*>(lParam);
      ui::LRESULT answer = lv::CDRF_DODEFAULT;
      // The item stages arrive only if the first stage asks for them.
      if (draw->nmcd.dwDrawStage == lv::CDDS_PREPAINT) {
        answer = lv::CDRF_NOTIFYITEMDRAW;
      } else if (draw->nmcd.dwDrawStage == lv::CDDS_ITEMPREPAINT) {
        // Row 0 is the title's place and is drawn bold. CDRF_NEWFONT tells the list that the DC's
        // font was changed.
        gdi::HFONT font = draw->nmcd.dwItemSpec == 0 ? L().fonts.bold : L().fonts.normal;
        if (font) {
          gdi::SelectObject(draw->nmcd.hdc, font);
          answer = lv::CDRF_NEWFONT;
        }
      }
      // A dialog procedure's return value only says that the message was handled; the list reads
      // its answer from DWL_MSGRESULT.
      ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, answer);
      return 1;
    }
    case ui::WM_COMMAND:
      if ((wParam & 0xFFFF) == kCmdDone || (wParam & 0xFFFF) == dlg::IDOK || (wParam & 0xFFFF) == dlg::IDCANCEL)
        dlg::EndDialog(dialog, 0);
      return 1;
    case ui::WM_DESTROY:
      DeleteDialogFonts(&L().fonts);
      // From here on a starting track finds no dialog to post to.
      L().dialog = nullptr;
      return 0;
    default: return 0;
  }
}

// How many leading units of `text` fit in `width`, and whether the whole text is wider. Measures a
// window of the text that grows only while everything in it fits, so a long line costs about one
// line's worth of measuring per break.
std::size_t FitCount(gdi::HDC dc, std::u16string_view text, int width, bool* wider) {
  // The pixel width serves as a first guess at a count of units, with 64 as the floor. At width
  // 214 a text of 1000 units is measured over its first 214; if 30 fit, that one call settles it.
  std::size_t window = std::max<std::size_t>(64, static_cast<std::size_t>(std::max(width, 0)));
  for (;;) {
    const std::size_t n = std::min(window, text.size());
    int fit = 0;
    gdi::SIZE size{};
    // A failed measurement reports the whole text as fitting, so the caller leaves the line
    // unbroken.
    if (!gdi::GetTextExtentExPoint(dc, text.data(), static_cast<int>(n), width, &fit, nullptr, &size)) {
      *wider = false;
      return text.size();
    }
    const auto fitted = static_cast<std::size_t>(std::max(fit, 0));
    // Fewer than n fitting is final. All n fitting is final only when n is the whole text;
    // otherwise the window doubles and is measured again.
    if (fitted < n || n == text.size()) {
      *wider = fitted < text.size();
      return fitted;
    }
    window *= 2;
  }
}

// Returns a view into the caller's text, so that text has to outlive it. A line of blanks becomes
// empty.
std::u16string_view Trimmed(std::u16string_view line) {
  while (!line.empty() && plat::text::IsSpace(line.front())) line.remove_prefix(1);
  while (!line.empty() && plat::text::IsSpace(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace

// Works in three passes: normalise the characters, split at the breaks, then wrap what is too
// wide. Empty text still yields one empty line.
std::vector<std::u16string> LayoutLyrics(gdi::HDC dc, int width, std::u16string_view text) {
  // Bars are blanks, every line break one "\n", and no more than one empty line in a row.
  std::u16string plain;
  plain.reserve(text.size());
  int newlines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'|') c = u' ';
    // A "\r\n" pair is taken as one break by skipping its second half, and a lone "\r" counts as a
    // break too.
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      c = u'\n';
    }
    // Two breaks in a row leave one empty line, so from the third on they are dropped:
    // "a\n\n\n\nb" becomes "a", an empty line and "b".
    newlines = c == u'\n' ? newlines + 1 : 0;
    if (newlines <= 2) plain += c;
  }
  std::vector<std::u16string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = plain.find(u'\n', start);
    const std::u16string_view line =
        std::u16string_view(plain).substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    lines.emplace_back(Trimmed(line));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool wider = false;
    const std::size_t k = FitCount(dc, lines[i], width, &wider);
    if (!wider) continue;
    // The first unit that did not fit may itself be the blank: with 5 units of "hello world"
    // fitting, index 5 is the space and the line splits into "hello" and "world". The search runs
    // backwards from there.
    std::size_t p = std::min(k, lines[i].size() - 1);
    while (p >= 1 && !plat::text::IsSpace(lines[i][p])) --p;
    if (p < 1) continue;
    // Copied before the resize cuts it off; the blank at p belongs to neither part.
    std::u16string rest = lines[i].substr(p + 1);
    lines[i].resize(p);
    // The rest becomes the next line, so the next turn measures it and splits it again if needed.
    // It is at least two units shorter than before, so the loop ends.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(rest));
  }
  return lines;
}

orv::MediaItem* GetLyricsItem(std::int32_t index) {
  orv::MediaItem* item = nullptr;
  if (index < 0) {
    Call(orv::HOSTMSG_GET_PLAYLIST_ITEM, nullptr, 0, &item, orv::kHostMsgPointerSize);
    return item;
  }
  // The buffer starts zeroed and its last unit is zeroed again after the call, so the path is
  // terminated whatever the host wrote. An empty path means there is nothing to open.
  char16_t path[kPathChars] = {};
  Call(orv::HOSTMSG_GET_PLAYLIST_FILE, &index, sizeof index, path, sizeof path);
  path[kPathChars - 1] = 0;
  if (!path[0]) return nullptr;
  orv::MediaLibrary* library = nullptr;
  Call(orv::HOSTMSG_GET_LIBRARY, nullptr, 0, &library, orv::kHostMsgPointerSize);
  if (!library) return nullptr;
  if (library->OpenItem(path, 1, 3, &item) < 0) item = nullptr;
  // The library was only needed to open the item, whose own reference passes to the caller.
  library->Release();
  return item;
}

// Returns when the dialog has closed, because DialogBoxParam is modal.
void ShowLyrics(std::int32_t index) {
  Call(orv::HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0);
  dlg::DialogBoxParam(kModuleName, kLyricsDialog, Record(kLyricsViewerRecord).hwndParent, LyricsDialogProc,
                      static_cast<ui::LPARAM>(index));
}

HWND LyricsDialog() { return L().dialog; }

void LyricsViewerAbout(orv::HWND parent) {
  const std::u16string text = LoadText(623), caption = LoadText(100);
  lv::MessageBox(parent, text.c_str(), caption.c_str(), 0);
}

std::int32_t LyricsViewerInit() {
  lv::InitCommonControls();
  // Clears what an earlier run left. Without a host call the function stops here with handlerAdded
  // false, so quitting does nothing.
  L() = LyricsViewer{};
  if (!Record(kLyricsViewerRecord).hostCall) return 0;
  const std::int32_t added = AddRequestHandler(Call, LyricsViewerOnRequest);
  L().handlerAdded = added >= 0;
  return added;
}

void LyricsViewerQuit() {
  if (!L().handlerAdded) return;
  RemoveRequestHandler(Call, LyricsViewerOnRequest);
  L().handlerAdded = false;
}

std::int32_t LyricsViewerOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                   std::uint32_t* outSize) {
  // With the probe bit set the host only asks whether a code is handled: 0 means yes, and nothing
  // is changed.
  if (code & orv::HOSTREQ_PROBE) {
    const std::uint32_t asked = code & ~orv::HOSTREQ_PROBE;
    return asked == 0 || (asked >= orv::HOSTREQ_MENU_CONTEXT && asked <= orv::HOSTREQ_MENU_COMMAND) ||
                   asked == orv::HOSTREQ_TRACK_STARTING
               ? 0
               : orv::E_FAIL;
  }
  LyricsViewer& l = L();
  switch (code) {
    case orv::HOSTREQ_TRACK_STARTING:
      // The 1 in wParam makes the dialog forget its entry and follow the playing item.
      if (l.dialog) ui::PostMessage(l.dialog, kRelayout, 1, 0);
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_QUERY:
      // A query of any other kind clears the flag, and the context, insert and command requests
      // after it are then ignored.
      l.menuActive = in && inSize == 4 && *static_cast<std::uint32_t*>(in) == 1;
      return l.menuActive ? 0 : orv::E_FAIL;
    case orv::HOSTREQ_MENU_CONTEXT:
      if (l.menuActive && in && inSize == 4) l.menuContext = *static_cast<std::int32_t*>(in);
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_INSERT:
      if (l.menuActive && in && l.menuContext >= 0) {
        // The item is opened just to see whether it has lyrics, so that tracks without them get no
        // menu entry.
        if (orv::MediaItem* item = GetLyricsItem(l.menuContext)) {
          if (HasLyrics(item))
            lv::AppendMenu(static_cast<lv::HMENU>(in), lv::MF_STRING, kViewLyricsItem, LoadText(625).c_str());
          item->Release();
        }
      }
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_COMMAND: {
      if (!l.menuActive || !out || !outSize || *outSize != 4 || *static_cast<std::uint32_t*>(out) != kViewLyricsItem)
        return orv::E_FAIL;
      const std::uint32_t zero = 0;
      // Zeroed before the dialog runs, since ShowLyrics does not return until the dialog is
      // closed.
      std::memcpy(out, &zero, 4);
      ShowLyrics(l.menuContext);
      return 0;
    }
    default: return orv::E_FAIL;
  }
}

}  // namespace gen_suite
