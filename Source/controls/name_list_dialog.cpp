#include "controls/name_list_dialog.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls_resources.h"
#include "controls/page_host.h"
#include "foundation/display_scale.h"
#include "platform/controls/controls.h"
#include "platform/controls/listbox.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources/resources.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

constexpr int kModeChoose = 1, kModeEdit = 2, kModeAdd = 4;
// A fill callback that never says "no more" still ends here.
constexpr int32_t kMostEntries = 100000;

struct PageData {
  int mode = kModeChoose;
  const NameListRequest* request = nullptr;
  char16_t* name = nullptr;  // the page's name buffer
  int32_t current = -1;
  int32_t* result = nullptr;
  int32_t localResult = -1;
  bool listHadFocus = false;
};

PageData* DataOf(ui::HWND page) { return reinterpret_cast<PageData*>(ui::GetWindowLongPtr(page, dlg::DWL_USER)); }

void SetName(PageData& d, std::u16string_view text) {
  const size_t n = std::min(text.size(), kNameListBufferSize - 1);
  std::copy_n(text.begin(), n, d.name);
  d.name[n] = 0;
}

void Fill(ui::HWND page, PageData& d) {
  ui::HWND list = dlg::GetDlgItem(page, kNameListList);
  ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
  ui::SendMessage(list, ctl::LB_RESETCONTENT, 0, 0);
  if (d.request->fill != nullptr) {
    std::array<char16_t, kNameListBufferSize> buffer{};
    for (int32_t i = 0; i < kMostEntries; ++i) {
      buffer.fill(0);
      if (!d.request->fill(d.request->context, i, buffer.data())) break;
      buffer.back() = 0;
      const ui::LRESULT at = ui::SendMessage(list, ctl::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(buffer.data()));
      ui::SendMessage(list, ctl::LB_SETITEMDATA, static_cast<ui::WPARAM>(at), i);
    }
  }
  ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
  ui::InvalidateRect(list, nullptr, true);
}

void SimulateSelectionChange(ui::HWND page) {
  ui::SendMessage(page, ui::WM_COMMAND, ui::MAKELPARAM(kNameListList, ctl::LBN_SELCHANGE),
                  reinterpret_cast<ui::LPARAM>(dlg::GetDlgItem(page, kNameListList)));
}

void Refill(ui::HWND page, PageData& d) {
  Fill(page, d);
  SimulateSelectionChange(page);
}

void SelectionChanged(ui::HWND page, PageData& d, bool doubleTap) {
  ui::HWND list = dlg::GetDlgItem(page, kNameListList);
  const auto selected = static_cast<int32_t>(ui::SendMessage(list, ctl::LB_GETCURSEL, 0, 0));
  ui::HWND remove = dlg::GetDlgItem(page, kNameListDelete);
  if (selected < 0) {
    if (d.mode != kModeAdd) SetName(d, u"");
    if (remove != nullptr) ui::EnableWindow(remove, false);
    return;
  }
  const auto length = ui::SendMessage(list, ctl::LB_GETTEXTLEN, static_cast<ui::WPARAM>(selected), 0);
  std::u16string text(static_cast<size_t>(std::max<ui::LRESULT>(length, 0)), u'\0');
  ui::SendMessage(list, ctl::LB_GETTEXT, static_cast<ui::WPARAM>(selected), reinterpret_cast<ui::LPARAM>(text.data()));
  SetName(d, text);
  if (remove != nullptr) ui::EnableWindow(remove, true);
  d.current = static_cast<int32_t>(ui::SendMessage(list, ctl::LB_GETITEMDATA, static_cast<ui::WPARAM>(selected), 0));
  *d.result = d.current;
  if (d.mode == kModeAdd) dlg::SetDlgItemText(page, kNameListEdit, d.name);
  // On the choose page a double tap, or a choice made before the list had the focus, is the answer.
  if (d.mode == kModeChoose && (doubleTap || !d.listHadFocus)) PressSheetButton(page, dlg::PSBTN_OK);
}

// The add page's "Save": the entered name is stored through the caller.
void Save(ui::HWND page, PageData& d, bool fromControl) {
  std::array<char16_t, 256> text{};
  dlg::GetDlgItemText(page, kNameListEdit, text.data(), static_cast<int>(text.size()));
  if (text[0] == 0 || d.request->onSave == nullptr) return;
  if (!d.request->onSave(d.request->context, page, text.data())) return;
  SetName(d, text.data());
  if (fromControl) PressSheetButton(page, dlg::PSBTN_OK);
}

void Layout(ui::HWND page, PageData& d, int width, int height) {
  ui::HWND list = dlg::GetDlgItem(page, kNameListList);
  if (d.mode == kModeChoose) {
    ui::MoveWindow(list, 0, 0, width, height, true);
    return;
  }
  InitDisplayScale();
  const int margin = (5 * ScreenDpiY + 48) / 96;
  int buttonsTop = height;
  for (int id : {kNameListDelete, kNameListSave, dlg::IDOK, dlg::IDCANCEL}) {
    ui::HWND button = dlg::GetDlgItem(page, id);
    if (button == nullptr) continue;
    ui::RECT r;
    ui::GetWindowRect(button, &r);
    ui::POINT corner{r.left, r.top};
    ui::ScreenToClient(page, &corner);
    const int h = r.bottom - r.top;
    ui::MoveWindow(button, corner.x, height - margin - h, r.right - r.left, h, true);
    buttonsTop = std::min(buttonsTop, height - margin - h);
  }
  ui::RECT r;
  ui::GetWindowRect(list, &r);
  ui::POINT corner{r.left, r.top};
  ui::ScreenToClient(page, &corner);
  ui::MoveWindow(list, corner.x, corner.y, r.right - r.left, std::max(0, buttonsTop - margin - corner.y), true);
}

intptr_t NameListPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  PageData* d = DataOf(page);
  switch (message) {
    case ui::WM_INITDIALOG: {
      d = reinterpret_cast<PageData*>(reinterpret_cast<const HostedPage*>(lParam)->lParam);
      ui::SetWindowLongPtr(page, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(d));
      Fill(page, *d);
      if (d->mode == kModeAdd) dlg::SetDlgItemText(page, kNameListEdit, d->name);
      ui::HWND list = dlg::GetDlgItem(page, kNameListList);
      if (d->mode == kModeEdit) {
        ui::SendMessage(list, ctl::LB_SELECTSTRING, 0, reinterpret_cast<ui::LPARAM>(d->name));
      } else if (d->mode == kModeChoose && d->request->initialText != nullptr) {
        // The list opens on the entry last chosen, without choosing it.
        const auto at = ui::SendMessage(list, ctl::LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                        reinterpret_cast<ui::LPARAM>(d->request->initialText));
        if (at >= 0) ui::SendMessage(list, ctl::LB_SETCURSEL, static_cast<ui::WPARAM>(at), 0);
        d->listHadFocus = true;
      }
      SimulateSelectionChange(page);
      d->listHadFocus = false;
      return 1;
    }
    case ui::WM_USER:
      if (d != nullptr) Fill(page, *d);
      return 1;
    case ui::WM_SIZE:
      if (d != nullptr)
        Layout(page, *d, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 1;
    case ui::WM_COMMAND: {
      if (d == nullptr) return 0;
      const NameListRequest& r = *d->request;
      const int id = ui::LOWORD(wParam);
      const int code = ui::HIWORD(wParam);
      switch (id) {
        case kNameListList:
          if (code == ctl::LBN_SETFOCUS) d->listHadFocus = true;
          if (code == ctl::LBN_SELCHANGE || code == ctl::LBN_DBLCLK)
            SelectionChanged(page, *d, code == ctl::LBN_DBLCLK);
          return 1;
        case kNameListSave:
          if (d->mode == kModeEdit) {
            std::array<char16_t, kNameListBufferSize> entered{};
            NameListRequest add;
            add.flags = r.flags | NAMELIST_ADD_MODE;
            add.owner = page;
            add.initialText = d->name;
            add.addName = entered.data();
            add.context = r.context;
            add.fill = r.fill;
            add.onSave = r.onSave;
            add.addCaption = r.addCaption;
            RunNameListDialog(add);
            Refill(page, *d);
          } else if (d->mode == kModeAdd) {
            Save(page, *d, lParam != 0);
          }
          return 1;
        case kNameListDelete:
          if (r.onDelete != nullptr && d->current >= 0 && r.onDelete(r.context, page, d->current, d->name))
            Refill(page, *d);
          return 1;
        case kNameListNew:
          if (r.onNew != nullptr && r.onNew(r.context, page)) Refill(page, *d);
          return 1;
        case kNameListCopy:
          if (r.onCopy != nullptr && d->current >= 0 && r.onCopy(r.context, page, d->current, d->name))
            Refill(page, *d);
          return 1;
        case kNameListRename:
          if (r.onRename != nullptr && d->current >= 0 && r.onRename(r.context, page, d->current, d->name))
            Refill(page, *d);
          return 1;
        case dlg::IDOK: PressSheetButton(page, dlg::PSBTN_OK); return 1;
        case dlg::IDCANCEL: PressSheetButton(page, dlg::PSBTN_CANCEL); return 1;
        default: return 0;
      }
    }
    case ui::WM_NOTIFY: {
      if (d == nullptr) return 0;
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (header->code == dlg::PSN_APPLY && d->mode == kModeAdd) {
        ui::SendMessage(page, ui::WM_COMMAND, kNameListSave, 0);
      } else if (header->code == dlg::PSN_RESET) {
        d->current = -1;
        *d->result = -1;
        SetName(*d, u"");
      } else if (header->code == dlg::PSN_SETACTIVE) {
        Fill(page, *d);
        // The entry the page stands on stays selected.
        ui::HWND list = dlg::GetDlgItem(page, kNameListList);
        const auto at = d->name[0] != 0 ? ui::SendMessage(list, ctl::LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                                          reinterpret_cast<ui::LPARAM>(d->name))
                                        : ctl::LB_ERR;
        if (at >= 0) ui::SendMessage(list, ctl::LB_SETCURSEL, static_cast<ui::WPARAM>(at), 0);
      }
      ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, 0);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

intptr_t RunNameListDialog(const NameListRequest& request) {
  RegisterControlsResources();
  plat::controls::InitCommonControls();
  int32_t localResult = -1;
  int32_t* result = request.result != nullptr ? request.result : &localResult;
  *result = -1;
  std::vector<std::unique_ptr<PageData>> data;
  auto page = [&](int mode, char16_t* name) {
    auto d = std::make_unique<PageData>();
    d->mode = mode;
    d->request = &request;
    d->name = name;
    d->result = result;
    data.push_back(std::move(d));
    return data.back().get();
  };
  std::vector<std::unique_ptr<char16_t[]>> scratch;
  auto buffer = [&](char16_t* given) {
    if (given != nullptr) return given;
    scratch.push_back(std::make_unique<char16_t[]>(kNameListBufferSize));
    return scratch.back().get();
  };

  PageHost sheet;
  sheet.owner = request.owner;
  if (request.flags & NAMELIST_ADD_MODE) {
    PageData* add = page(kModeAdd, buffer(request.addName));
    std::u16string_view initial = request.initialText != nullptr ? request.initialText : u"";
    const size_t n = std::min(initial.size(), kNameListBufferSize - 1);
    std::copy_n(initial.begin(), n, add->name);
    add->name[n] = 0;
    sheet.caption = request.addCaption != nullptr ? request.addCaption : u"";
    sheet.pages.push_back({kNameListAddTemplate, &NameListPageProc, reinterpret_cast<ui::LPARAM>(add)});
    sheet.doneButton = false;
  } else {
    PageData* choose = page(kModeChoose, buffer(request.listName));
    choose->name[0] = 0;
    PageData* edit = page(kModeEdit, buffer(request.addName));
    edit->name[0] = 0;
    sheet.caption = request.listCaption != nullptr ? request.listCaption : u"";
    sheet.pages.push_back({kNameListChooseTemplate, &NameListPageProc, reinterpret_cast<ui::LPARAM>(choose)});
    sheet.pages.push_back({kNameListEditTemplate, &NameListPageProc, reinterpret_cast<ui::LPARAM>(edit)});
  }
  const intptr_t answer = RunPageHost(sheet);
  if (answer != 1) {
    // Cancelled (or never shown): nothing was chosen.
    *result = -1;
    for (auto& d : data) d->name[0] = 0;
  }
  return answer;
}

}  // namespace orv
