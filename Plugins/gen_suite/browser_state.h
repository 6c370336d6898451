#pragma once
// The media browser's process-wide state that other plug-ins and processes reach through its hidden
// window "OrvantoBrowser": the guide entries of the start list, their icons, the current start row, the
// start item, the browse table pruned by the services present, and the web pages' navigation stacks.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/types.h"
#include "pluginapi/tag_ids.h"

namespace gen_suite {

using plat::ui::HWND;

struct GuideEntry {
  std::u16string name;
  std::u16string url;
};

struct UrlIcon {
  std::u16string url;
  std::int32_t image = -2;
};

inline constexpr int kBrowseTableRows = 9;
inline constexpr int kBrowseTableLevels = 5;
using BrowseRow = std::array<orv::TagId, kBrowseTableLevels>;

// The messages' ids, registered when the library loads.
struct BrowserMessages {
  std::uint32_t urlAdd, urlRemove, urlUpdate, urlReload, setMainIcon, setFolderIcon, setStartItem, feedRefresh;
};
const BrowserMessages& Messages();

// Commands the hidden window sends the open dialog.
inline constexpr std::uint32_t kCmdReloadIf = 9998;
inline constexpr std::uint32_t kCmdListChanged = 9999;

struct BrowserState {
  // Guards the guide entries and the query caches; recursive, since the dialog runs the commands the
  // window sends it on the same thread.
  std::recursive_mutex urlLock;
  std::vector<GuideEntry> urls;
  std::vector<UrlIcon> mainIcons;
  std::vector<UrlIcon> folderIcons;
  // Read by the library's watchdog thread while a query runs.
  std::atomic<HWND> dialog{nullptr};
  std::int32_t currentStartRow = 0;
  std::int32_t startItem = 0;
  std::vector<BrowseRow> browseTable;
  int removedRows = 0;
  bool imagesServed = false;
  bool videosServed = false;
  std::vector<std::u16string> urlStack;
  std::vector<std::int32_t> selectionStack;
  // The browser's small image list (icons added through the window land in it); null when none.
  void* imageList = nullptr;

  // The start-list row after which the guide entries follow.
  std::int32_t GuideBaseRow() const { return 10 - removedRows; }
};
BrowserState& State();

// The nine rows before pruning, in order.
std::vector<BrowseRow> FullBrowseTable();
// Asks the host whether images and videos are served and drops their rows when not.
void PruneBrowseTable();
// Prunes by the given answers (the host-free part, for tests).
void PruneBrowseTable(bool imagesServed, bool videosServed);

// The hidden window: class "OrvantoBrowser", made once by the browser's init, never shown.
HWND CreateBrowserWindow();
void DestroyBrowserWindow();
HWND BrowserWindow();

// The image index of a URL's main (or folder) icon; 6 when it has none.
std::int32_t GetBrowserUrlIcon(bool main, const char16_t* url);

void PushNavigationUrl(int depth, const std::u16string& url);
void PushNavigationSelection(int depth, std::int32_t row);
std::u16string GetNavigationUrl(int depth);
std::int32_t GetNavigationSelection(int depth);

}  // namespace gen_suite
