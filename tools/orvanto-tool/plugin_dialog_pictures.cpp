// The general plug-ins' settings dialogs for render-dialog: "media-search", "media-filter" and "podcasts",
// over a sample item that names the tags, and the browser's settings sheet ("browser-reposition" with a
// drag's mark, "browser-general", "browser-subscriptions", "browser-gestures") over the start list, with the
// settings of the data folder's registry.
#include "plugin_dialog_pictures.h"

#include <cstring>

#include "controls/dialog_pictures.h"
#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_settings.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/media_filter.h"
#include "gen_suite/media_search.h"
#include "gen_suite/podcast_handler.h"
#include "gen_suite/start_list.h"
#include "metadata/media_item.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/registry/registry.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace tool {

namespace {

namespace reg = plat::registry;
namespace ui = plat::ui;
namespace lv = plat::controls;

std::int32_t PluginKeyHost(std::uint32_t id, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (id != orv::HOSTMSG_GET_PLUGIN_KEY || !out || outSize != sizeof(void*)) return orv::kHostMsgFailed;
  reg::HKEY key{};
  reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
  void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
  std::memcpy(out, &word, sizeof word);
  return 0;
}

// Runs the dialog over an item of a song, as the first playlist entry would give it.
template <typename Run>
void WithSample(Run run) {
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = PluginKeyHost;
  gen_suite::LoadText(100);  // the suite's resources are registered at their first use
  orv::MediaItem* item = orv::CreateMemoryMediaItem();
  item->SetString(orv::TAG_ARTIST, u"The Examples");
  item->SetString(orv::TAG_ALBUM, u"Live");
  item->SetString(orv::TAG_TITLE, u"First Song");
  item->SetString(orv::TAG_GENRE, u"Rock");
  run(item);
  item->Release();
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = nullptr;
}

// The sheet on one page after the start list was laid out, as the browser's Settings row opens it.
void ShowSettingsPage(std::uint32_t page) {
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = PluginKeyHost;
  lv::InitCommonControls();
  ui::HWND parent =
      ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  ui::HWND list = orv::CreateUberList(
      ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD, 0, 0, 240, 320, parent, nullptr, nullptr, nullptr), 0);
  lv::LVCOLUMN column;
  column.mask = lv::LVCF_WIDTH;
  column.cx = 200;
  ui::SendMessage(list, lv::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
  for (const gen_suite::StartRow& row : gen_suite::BuildStartList()) gen_suite::AddListRow(list, row.text, row.image);
  gen_suite::LayoutStartList(list);
  ui::DestroyWindow(parent);
  gen_suite::ShowBrowserSettings(nullptr, page);
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = nullptr;
}

// A drag from the first row held over the fourth: the mark stands before the fifth.
void MarkDrag(ui::HWND sheet) {
  ui::HWND page = plat::dialogs::GetDlgItem(sheet, plat::dialogs::kFirstPageWindowId);
  ui::HWND list = plat::dialogs::GetDlgItem(page, gen_suite::kRepositionListId);
  auto middle = [&](int row) {
    ui::RECT rect{};
    rect.left = lv::LVIR_BOUNDS;
    ui::SendMessage(list, lv::LVM_GETITEMRECT, row, reinterpret_cast<ui::LPARAM>(&rect));
    return ui::MAKELPARAM(10, (rect.top + rect.bottom) / 2);
  };
  ui::SendMessage(list, ui::WM_LBUTTONDOWN, 1, middle(0));
  ui::SendMessage(list, ui::WM_MOUSEMOVE, 1, middle(3));
  ui::UpdateWindow(list);
}

}  // namespace

void AddPluginDialogPictures() {
  orv::AddDialogPicture("browser-reposition", [] {
    orv::BeforeDialogPicture(&MarkDrag);
    ShowSettingsPage(0);
  });
  orv::AddDialogPicture("browser-general", [] { ShowSettingsPage(1); });
  orv::AddDialogPicture("browser-subscriptions", [] { ShowSettingsPage(2); });
  orv::AddDialogPicture("browser-gestures", [] { ShowSettingsPage(3); });
  orv::AddDialogPicture("media-search", [] {
    WithSample([](orv::MediaItem* item) {
      gen_suite::MediaSearchInit();
      gen_suite::RunMediaSearchDialog(nullptr, item);
    });
  });
  orv::AddDialogPicture("media-filter", [] {
    WithSample([](orv::MediaItem* item) {
      gen_suite::MediaFilterInit();
      gen_suite::RunMediaFilterDialog(nullptr, item);
    });
  });
  orv::AddDialogPicture("podcasts", [] { WithSample([](orv::MediaItem*) { gen_suite::PodcastHandlerConfig(nullptr); }); });
}

}  // namespace tool
