/*
 * Runs the page that lists plug-in modules, opens their configuration and about boxes, and starts
 * an update check. Each list item carries its module's library file in its text and its position
 * in lParam; a command reads both back and searches the module lists afresh. The update link is
 * shown only when the host supplies a checker, which the page holds until WM_DESTROY. Page state
 * hangs on DWL_USER from WM_INITDIALOG on, while the checker and the link's former procedure are
 * process-wide.
 */
#include "app/options/plugins_page.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "app/options/option_model.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "app/options/plugin_modules.h"
#include "app/options/update_inventory.h"
#include "core/module_registry.h"
#include "core/player_core.h"
#include "controls/spin_edit.h"
#include "foundation/dialog_adapt.h"
#include "platform/controls/button.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/update_checker.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

constexpr int kLabel = 1022;
constexpr int kList = 1023;
constexpr int kLink = 1044;
constexpr uint32_t kExtendedStyle = 0x20000040;
constexpr uint32_t kStrProduct = 2;
constexpr uint32_t kStrAskToCheck = 1700;
constexpr uint32_t kStrFirstResult = 1701;  // 1701 .. 1705 for the result words 0 .. 4
// Bounds the result words before they are added to kStrFirstResult. A result of 5 would otherwise
// reach 1706, the Configure text.
constexpr uint32_t kResultCount = 5;
constexpr uint32_t kStrConfigure = 1706;
constexpr uint32_t kStrAbout = 1707;

// The checker of the page that is open; released when the page goes.
std::atomic<UpdateChecker*> g_checker{nullptr};
// The button's own procedure, saved once.
std::atomic<ui::WNDPROC> g_linkPrevious{nullptr};

// Enter pressed in the list comes as IDOK; leaving the page is then refused once.
struct PluginsPageState {
  // Set when IDOK arrives with the focus in the list, read and cleared at PSN_KILLACTIVE.
  bool enterInList = false;
};

// Null once WM_DESTROY has cleared the slot, so callers test the result before using it.
PluginsPageState* StateOf(ui::HWND page) {
  return reinterpret_cast<PluginsPageState*>(ui::GetWindowLongPtr(page, dlg::DWL_USER));
}

ui::HWND List(ui::HWND page) { return dlg::GetDlgItem(page, kList); }

void AddItem(ui::HWND list, const std::u16string& text, int32_t position) {
  // The item's text pointer is not const, so it points into a copy that lives until the message
  // has been handled.
  std::u16string copy = text;
  ctl::LVITEM item;
  item.mask = ctl::LVIF_TEXT | ctl::LVIF_PARAM;
  // The current count as index puts the new item after the last one.
  item.iItem = static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
  item.lParam = position;
  item.pszText = copy.data();
  ui::SendMessage(list, ctl::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
}

template <class Record>
void AddModules(ui::HWND list, const std::vector<Record*>& modules) {
  // Computed over the whole list, including the records skipped below, so that positions[i] still
  // belongs to modules[i]. Two modules of one library in a row get 0 and 1.
  const std::vector<int32_t> positions = ModulePositions(modules);
  for (size_t i = 0; i < modules.size(); ++i) {
    const Record* module = modules[i];
    // Built-in modules live in the program itself and are never listed.
    if (module == nullptr || module->hDllInstance == nullptr) continue;
    const char16_t* description = module->description != nullptr ? module->description : u"";
    AddItem(list, ModuleEntryText(description, ModuleLibraryFile(module->hDllInstance)), positions[i]);
  }
}

void AskForChecker(ui::HWND page) {
  void* checker = nullptr;
  std::uint8_t iid[sizeof kUpdateCheckerIid];
  std::copy(std::begin(kUpdateCheckerIid), std::end(kUpdateCheckerIid), iid);
  // A failed call resets the pointer, whatever it may have left there.
  if (HostCall(HOSTMSG_CREATE_OBJECT, iid, sizeof iid, &checker, sizeof checker) < 0) checker = nullptr;
  // The page takes over the new reference, and the exchange hands back a former one to be released
  // exactly once.
  if (UpdateChecker* previous = g_checker.exchange(static_cast<UpdateChecker*>(checker))) previous->Release();
  // Without a checker the link and the label keep the visibility they have.
  if (checker == nullptr) return;
  ui::ShowWindow(dlg::GetDlgItem(page, kLink), ui::SW_SHOW);
  ui::ShowWindow(dlg::GetDlgItem(page, kLabel), ui::SW_HIDE);
}

void InitPage(ui::HWND page) {
  // Owned by the page window and deleted at WM_DESTROY.
  ui::SetWindowLongPtr(page, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(new PluginsPageState));
  CenterOptionsPage(page);
  ui::HWND list = List(page);
  ui::SendMessage(list, ctl::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, kExtendedStyle);
  if (ui::HWND link = dlg::GetDlgItem(page, kLink)) {
    const auto previous = reinterpret_cast<ui::WNDPROC>(
        ui::SetWindowLongPtr(link, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&LinkButtonProc)));
    // The procedure is saved only while none is saved yet, and never when it is LinkButtonProc
    // itself, which would then call itself without end.
    if (previous != &LinkButtonProc) {
      ui::WNDPROC none = nullptr;
      g_linkPrevious.compare_exchange_strong(none, previous);
    }
  }
  SubclassListNavigation(list);
  // The procedure installed last sees a message first, so Enter is claimed before the navigation
  // procedure is asked.
  LetListTakeReturn(list);
  FitListColumn(list, true);
  const ModuleRegistry& registry = LoadedModules();
  // General modules come before decoders, the order in which RunPluginCommand searches too.
  AddModules(list, registry.GenModules());
  AddModules(list, registry.Decoders());
  AskForChecker(page);
}

// The link's text in its three parts: before '[', between '[' and ']', after ']'.
struct LinkParts {
  std::u16string before, link, after;
};

// "See [news] now" has its brackets at 4 and 9 and gives "See ", "news" and " now". Without a
// complete pair the whole text goes to the first part and nothing is drawn as a link.
LinkParts SplitLink(const std::u16string& text) {
  const size_t open = text.find(u'[');
  const size_t close = open == std::u16string::npos ? std::u16string::npos : text.find(u']', open);
  if (close == std::u16string::npos) return {text, {}, {}};
  return {text.substr(0, open), text.substr(open + 1, close - open - 1), text.substr(close + 1)};
}

// Returns where the next part starts. The width is measured with the font selected in the DC, so
// the caller selects the part's font first; an empty text returns x unchanged.
int DrawPart(gdi::HDC dc, const std::u16string& text, int x, const ui::RECT& box, gdi::COLORREF color) {
  gdi::SetTextColor(dc, color);
  ui::RECT area{x, box.top, box.right, box.bottom};
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &area,
                gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
  gdi::SIZE size{};
  gdi::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return x + size.cx;
}

void DrawLink(ui::HWND page, const ui::DRAWITEMSTRUCT& item) {
  auto* dc = static_cast<gdi::HDC>(item.hDC);
  // Holds 127 characters and the terminator; a longer caption is cut by GetWindowText.
  std::array<char16_t, 128> text{};
  ui::GetWindowText(item.hwndItem, text.data(), static_cast<int>(text.size()));
  const LinkParts parts = SplitLink(text.data());
  // A system colour brush belongs to the system and is not deleted here, unlike the underlined
  // font made below.
  gdi::FillRect(dc, &item.rcItem, gdi::GetSysColorBrush(gdi::COLOR_WINDOW));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::LOGFONT font{};
  if (auto listFont = reinterpret_cast<gdi::HFONT>(ui::SendMessage(List(page), ui::WM_GETFONT, 0, 0)))
    gdi::GetObject(listFont, sizeof font, &font);
  // Only the underline is changed, so the link otherwise keeps the look of the list's font.
  font.lfUnderline = 1;
  gdi::HFONT underlined = gdi::CreateFontIndirect(&font);
  const auto normal = reinterpret_cast<gdi::HFONT>(ui::SendMessage(item.hwndItem, ui::WM_GETFONT, 0, 0));
  gdi::HGDIOBJ previous = normal != nullptr ? gdi::SelectObject(dc, normal) : nullptr;

  int x = DrawPart(dc, parts.before, item.rcItem.left, item.rcItem, gdi::GetSysColor(gdi::COLOR_STATICTEXT));
  gdi::SelectObject(dc, underlined);
  const int linkLeft = x;
  x = DrawPart(dc, parts.link, x, item.rcItem, gdi::GetSysColor(gdi::COLOR_ACTIVECAPTION));
  if (item.itemState & ui::ODS_FOCUS) {
    // One pixel wider than the link on both sides: a link from 40 to 90 gets a frame from 39 to
    // 91.
    ui::RECT focus{linkLeft - 1, item.rcItem.top, x + 1, item.rcItem.bottom};
    gdi::DrawFocusRect(dc, &focus);
  }
  if (normal != nullptr) gdi::SelectObject(dc, normal);
  DrawPart(dc, parts.after, x, item.rcItem, gdi::GetSysColor(gdi::COLOR_STATICTEXT));

  if (previous != nullptr) gdi::SelectObject(dc, previous);
  gdi::DeleteObject(underlined);
}

// Asks first and builds the inventory only after a Yes. An empty inventory, a failed check or a
// result without a text ends it without a message.
void CheckForUpdates(ui::HWND page) {
  UpdateChecker* checker = g_checker.load();
  if (checker == nullptr) return;
  const std::u16string caption = OptionsString(kStrProduct);
  if (ctl::MessageBox(page, OptionsString(kStrAskToCheck).c_str(), caption.c_str(), ctl::MB_YESNO) != ctl::IDYES)
    return;
  const std::u16string inventory = BuildUpdateInventory();
  if (inventory.empty()) return;
  // This start value stands if a successful check does not write a result; it selects text 1702.
  std::uint32_t result = 1;
  if (checker->Check(page, kUpdateCheckMode, inventory.c_str(), &result) < 0) return;
  if (result >= kResultCount) return;
  ctl::MessageBox(page, OptionsString(kStrFirstResult + result).c_str(), caption.c_str(), ctl::MB_OK);
}

void OnLinkCommand(ui::HWND page, uint16_t code) {
  switch (code) {
    // While the link holds the focus, Enter is the link's: the sheet's next OK is refused once.
    case ctl::BN_SETFOCUS: SetPendingOk(true); break;
    // Takes back a refusal that was not used, so that an OK given from another control is not held
    // up.
    case ctl::BN_KILLFOCUS: SetPendingOk(false); break;
    case ctl::BN_CLICKED: CheckForUpdates(page); break;
    default: break;
  }
}

// The file name and position an item stands for.
struct ItemModule {
  std::u16string file;
  // FindModuleInList answers null for a negative position, so an item that could not be read runs
  // nothing.
  int32_t position = -1;
};

ItemModule ReadItem(ui::HWND list, int index) {
  // Room for 519 characters and the terminator. An entry cut inside its file name has no closing
  // bracket left, so its file comes out empty.
  std::u16string text(520, u'\0');
  ctl::LVITEM item;
  item.mask = ctl::LVIF_TEXT | ctl::LVIF_PARAM;
  item.iItem = index;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  if (!ui::SendMessage(list, ctl::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item))) return {};
  // Drops the unused rest of the buffer before the brackets are searched.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return {EntryTextFile(text), static_cast<int32_t>(item.lParam)};
}

void OpenItemMenu(ui::HWND page, int index, ui::POINT screen) {
  ctl::HMENU menu = ctl::CreatePopupMenu();
  ctl::AppendMenu(menu, ctl::MF_STRING, static_cast<uintptr_t>(PluginCommand::Configure),
                  OptionsString(kStrConfigure).c_str());
  ctl::AppendMenu(menu, ctl::MF_STRING, static_cast<uintptr_t>(PluginCommand::About), OptionsString(kStrAbout).c_str());
  // With TPM_RETURNCMD the choice is returned instead of sent as WM_COMMAND. A dismissed menu
  // returns 0, which is why the values of PluginCommand start at 1.
  const uintptr_t chosen =
      ctl::TrackPopupMenuEx(menu, ctl::TPM_RETURNCMD | ctl::TPM_NONOTIFY, screen.x, screen.y, page, nullptr);
  // The menu is gone before the command runs, since a plug-in's box may stay open for long.
  ctl::DestroyMenu(menu);
  if (chosen != 0) RunPluginCommand(page, index, static_cast<PluginCommand>(chosen));
  ui::SetFocus(List(page));
}

intptr_t OnNotify(ui::HWND page, ui::NMHDR* header) {
  if (header->idFrom == static_cast<uintptr_t>(kList) && header->code == ctl::LVN_ITEMACTIVATE) {
    const auto* activate = reinterpret_cast<ctl::NMITEMACTIVATE*>(header);
    // An activation that hit no item carries -1.
    if (activate->iItem >= 0) {
      ui::POINT at = activate->ptAction;
      // The point is in the list's client coordinates, while the popup menu wants screen
      // coordinates.
      ui::ClientToScreen(header->hwndFrom, &at);
      OpenItemMenu(page, activate->iItem, at);
    }
    return AnswerNotify(page, 0);
  }
  switch (header->code) {
    case dlg::PSN_KILLACTIVE: {
      PluginsPageState* state = StateOf(page);
      const bool refuse = state != nullptr && state->enterInList;
      // Cleared as it is read, so only one attempt to leave the page is refused. The answer 1
      // keeps the sheet on this page.
      if (state != nullptr) state->enterInList = false;
      return AnswerNotify(page, refuse ? 1 : 0);
    }
    case dlg::PSN_APPLY:
      // After a refusal the procedure answers at once, because AnswerNotify would put
      // PSNRET_NOERROR into DWL_MSGRESULT.
      if (ConsumePendingOk(page)) return 1;
      return AnswerNotify(page, dlg::PSNRET_NOERROR);
    default: return 0;
  }
}

void OnSize(ui::HWND page, int width, int height) {
  ui::HWND list = List(page);
  // A size message may come while the list does not exist.
  if (list == nullptr) return;
  const ui::POINT origin = ControlOrigin(page, list);
  // The list's left margin is used again at the right and the bottom. In a page of 240 by 300 with
  // the list at (5, 40) it becomes 230 wide and 255 high. A page smaller than the margins gives 0,
  // not a negative size.
  ui::SetWindowPos(list, nullptr, origin.x, origin.y, std::max(width - 2 * origin.x, 0),
                   std::max(height - origin.y - origin.x, 0), ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  // Must follow the resize, because the column is measured from the list's new client area.
  FitListColumn(list, false);
}

}  // namespace

// Claims Enter as the lists' procedure does, so the dialog does not turn it into OK while the link
// has the focus. The rest goes to the procedure InitPage saved.
ui::LRESULT LinkButtonProc(ui::HWND button, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_GETDLGCODE && wParam == ui::VK_RETURN) return ui::DLGC_WANTALLKEYS;
  return ui::CallWindowProc(g_linkPrevious.load(), button, message, wParam, lParam);
}

void RunPluginCommand(ui::HWND page, int item, PluginCommand command) {
  const ItemModule target = ReadItem(List(page), item);
  // Looked up for each command instead of kept with the item, so a module that has left the lists
  // is simply not found.
  const ModuleRegistry& registry = LoadedModules();
  if (const GenModule* module = FindModuleInList(registry.GenModules(), target.file, target.position)) {
    // A module without this entry point has a null pointer here, and the command does nothing.
    if (auto op = command == PluginCommand::Configure ? module->config : module->about) op(page);
  } else if (const DecModule* decoder = FindModuleInList(registry.Decoders(), target.file, target.position)) {
    if (auto op = command == PluginCommand::Configure ? decoder->config : decoder->about) op(page);
  }
  ui::SetFocus(List(page));
}

intptr_t OptionsPluginsPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitPage(page); return 1;
    case ui::WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam);
      // Answers 0 for other controls, which leaves their drawing unhandled.
      if (item == nullptr || item->CtlID != static_cast<ui::UINT>(kLink)) return 0;
      DrawLink(page, *item);
      return 1;
    }
    case ui::WM_COMMAND: {
      const int id = ui::LOWORD(wParam);
      if (id == kLink) {
        OnLinkCommand(page, static_cast<uint16_t>(ui::HIWORD(wParam)));
        return 1;
      }
      // An IDOK with the focus elsewhere is not recorded and goes on unhandled.
      if (id == dlg::IDOK && ui::GetFocus() == List(page)) {
        if (PluginsPageState* state = StateOf(page)) state->enterInList = true;
        return 1;
      }
      return 0;
    }
    case ui::WM_NOTIFY: return lParam != 0 ? OnNotify(page, reinterpret_cast<ui::NMHDR*>(lParam)) : 0;
    case ui::WM_SIZE:
      OnSize(page, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case ui::WM_DESTROY:
      // The pointer is emptied before the release, so a later CheckForUpdates finds none and
      // returns.
      if (UpdateChecker* checker = g_checker.exchange(nullptr)) checker->Release();
      delete StateOf(page);
      // Clears the slot after the delete, so StateOf cannot return a dangling pointer.
      ui::SetWindowLongPtr(page, dlg::DWL_USER, 0);
      return 0;
    default: return 0;
  }
}

}  // namespace orv
