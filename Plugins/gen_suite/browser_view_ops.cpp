/*
 * Thin layer between the browser's views and two outside parties, the dialog's list control and
 * the player. A row carries text, an image and a flags word held in the item's lParam, written by
 * InsertListRow and read back by ListRowFlags. Collections of items go to the player by host
 * messages and either replace or extend its playlist, while stop and the start index are separate
 * commands. PlayItemsAndClose ties these together and ends the dialog.
 */
#include "gen_suite/browser_view_ops.h"

#include <algorithm>

#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/player_link.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/window_messages.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace lv = plat::controls;
namespace ui = plat::ui;

namespace {

constexpr int kListId = 1000;
// WMU_BUTTON_ACTION: the stop action, pressed and released.
constexpr std::uint32_t kActionStop = 4;
constexpr ui::LPARAM kPress = 1, kRelease = 2;
constexpr std::uint32_t kRemotePlayIndex = 124;

HWND MainWindow() { return Record(kBrowserRecord).hwndParent; }

}  // namespace

HWND BrowserList(HWND dialog) { return dlg::GetDlgItem(dialog, kListId); }

std::u16string ListRowText(HWND list, int row, int column) {
  // Sources of web rows are URLs of up to 4096 characters.
  std::u16string text(4097, u'\0');
  // The buffer has one place more than the longest text, for the terminator; the string is then
  // cut at the first null, so callers get the text alone.
  orv::UberListGetItemText(list, row, column, text.data(), static_cast<int>(text.size()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

std::uint32_t ListRowFlags(HWND list, int row) {
  lv::LVITEM item;
  item.mask = lv::LVIF_PARAM;
  item.iItem = row;
  // A row that can't be read yields 0, the same as a row without flags.
  return orv::UberListGetItem(list, &item) ? static_cast<std::uint32_t>(item.lParam) : 0;
}

void ClearList(HWND list) { ui::SendMessage(list, lv::LVM_DELETEALLITEMS, 0, 0); }

int InsertListRow(HWND list, int at, const std::u16string& text, int image, std::uint32_t flags) {
  // pszText takes a writable pointer, so the text is copied; the copy lives until SendMessage has
  // returned.
  std::u16string copy = text;
  lv::LVITEM item;
  item.mask = lv::LVIF_TEXT | lv::LVIF_IMAGE | lv::LVIF_PARAM;
  item.iItem = at;
  item.pszText = copy.data();
  item.iImage = image;
  item.lParam = static_cast<ui::LPARAM>(flags);
  return static_cast<int>(ui::SendMessage(list, lv::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item)));
}

void ShowRowAdded(HWND dialog, int row) {
  HWND list = BrowserList(dialog);
  std::u16string text = ListRowText(list, row, 0);
  if (text.empty()) text = LoadText(220);
  orv::UberListSetItemState(list, row, kOverlayQueued, kOverlayMask);
  orv::UberListRedrawItems(list, row, row);
  ShowStatusMessage(dialog, text + LoadText(221));
}

void HandItemsToPlayer(orv::MediaCollection* items) {
  HostCall(IsLocalContentPlaylist() ? orv::HOSTMSG_PLAY_ITEMS : orv::HOSTMSG_ENQUEUE_ITEMS, items,
           orv::kHostMsgPointerSize, nullptr, 0);
}

std::intptr_t RemoteCommand(std::uint32_t code, std::int32_t argument) {
  return SendRemote(kBrowserRecord, code, argument);
}

void PlayItemsAndClose(HWND dialog, orv::MediaCollection* items, std::int32_t index) {
  // The stop comes before the new playlist, as a press and a release. Without a main window it is
  // skipped and the items are still handed over.
  if (HWND main = MainWindow()) {
    ui::SendMessage(main, orv::WMU_BUTTON_ACTION, kActionStop, kPress);
    ui::SendMessage(main, orv::WMU_BUTTON_ACTION, kActionStop, kRelease);
  }
  HostCall(orv::HOSTMSG_PLAY_ITEMS, items, orv::kHostMsgPointerSize, nullptr, 0);
  // The index refers to the playlist just handed over, so it goes second. A negative one, as for
  // Shuffle All, is sent as 0xFFFF.
  RemoteCommand(kRemotePlayIndex, index < 0 ? 0xFFFF : index);
  dlg::EndDialog(dialog, kEndPlay);
}

int AskOrvanto(HWND dialog, std::uint32_t textId, std::uint32_t buttons) {
  const std::u16string text = LoadText(textId), caption = LoadText(114);
  return lv::MessageBox(dialog, text.c_str(), caption.c_str(), buttons);
}

WaitCursor::WaitCursor() { ui::SetWaitCursor(true); }
WaitCursor::~WaitCursor() { ui::SetWaitCursor(false); }

}  // namespace gen_suite
