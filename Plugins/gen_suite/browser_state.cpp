/*
 * Keeps the browser's shared state and changes it on request through a hidden window. Callers send
 * registered messages to add, remove or rename guide entries, to set their icons or to choose the
 * start item; the window procedure updates the single BrowserState and, where the list changed,
 * tells the open dialog by WM_COMMAND. The window has to be created before such messages can
 * arrive. The same state holds the table of browse rows, cut down to the media types the host
 * serves, and the stacks that record URL and selection for each level of navigation.
 */
#include "gen_suite/browser_state.h"

#include <algorithm>

#include "gen_suite/browser_helpers.h"
#include "gen_suite/host.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace gen_suite {

namespace ui = plat::ui;
using orv::TagId;

namespace {

constexpr char16_t kClassName[] = u"OrvantoBrowser";
HWND g_window = nullptr;

// No pointer is below this: the window link carries only such small values between processes, so a
// text message whose words are that small did not come from this process and is refused.
constexpr std::uintptr_t kLowestPointer = 0x10000;
// Null fails this test too. A refused message matches no branch and ends in DefWindowProc.
bool CarriesPointer(std::uintptr_t word) { return word >= kLowestPointer; }

// SendMessage returns only after the dialog has handled the command, so the state must already be
// up to date when this is called. With no dialog open nothing is sent.
void TellDialog(std::uintptr_t kind, std::uint32_t command) {
  if (HWND dialog = State().dialog) ui::SendMessage(dialog, ui::WM_COMMAND, command, static_cast<ui::LPARAM>(kind));
}

void ReplaceUrl(std::vector<UrlIcon>& icons, const std::u16string& from, const std::u16string& to) {
  for (UrlIcon& icon : icons) {
    if (icon.url == from) icon.url = to;
  }
}

void SetIcon(std::vector<UrlIcon>& icons, void* icon, const std::u16string& url) {
  // Dropping the old entry first keeps one entry per URL. Its image stays in the image list, so
  // the indexes held by other entries remain valid.
  std::erase_if(icons, [&](const UrlIcon& e) { return e.url == url; });
  // Recorded as it stands when there is no image list yet to add to.
  std::int32_t index = -2;
  if (auto* list = static_cast<plat::gdi::HIMAGELIST>(State().imageList)) {
    const int size = ui::GetSystemMetrics(ui::SM_CXSMICON);
    index = AddIconCentered(list, static_cast<plat::gdi::HICON>(icon), size, size);
  }
  icons.push_back({url, index});
}

ui::LRESULT BrowserMessageWndProc(HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  const BrowserMessages& ids = Messages();
  BrowserState& state = State();
  const auto lWord = static_cast<std::uintptr_t>(lParam);
  if (message == ids.urlAdd && CarriesPointer(wParam) && CarriesPointer(lWord)) {
    // The text belongs to the sender, so it is copied before the state is touched.
    const std::u16string name = reinterpret_cast<const char16_t*>(wParam);
    const std::u16string url = reinterpret_cast<const char16_t*>(lParam);
    {
      std::lock_guard lock(state.urlLock);
      auto it = std::find_if(state.urls.begin(), state.urls.end(), [&](const GuideEntry& e) { return e.url == url; });
      // A URL is listed once: adding it again replaces the name and keeps its place.
      if (it != state.urls.end()) {
        it->name = name;
        return 0;
      }
      state.urls.push_back({name, url});
      if (state.currentStartRow > state.GuideBaseRow()) ++state.currentStartRow;
    }
    TellDialog(0, kCmdListChanged);
    return 0;
  }
  if (message == ids.urlRemove && CarriesPointer(lWord)) {
    const std::u16string url = reinterpret_cast<const char16_t*>(lParam);
    std::lock_guard lock(state.urlLock);
    auto it = std::find_if(state.urls.begin(), state.urls.end(), [&](const GuideEntry& e) { return e.url == url; });
    if (it == state.urls.end()) return 0;
    // Worked out before the erase, which invalidates the iterator.
    const auto position = static_cast<std::int32_t>(it - state.urls.begin());
    state.urls.erase(it);
    std::uintptr_t shown = 0;
    if (state.currentStartRow > state.GuideBaseRow()) {
      // Entry `position` sits at row base + 1 + position: with base 4, entry 2 is row 7. The
      // comparison must come before the row number is changed below; the dialog gets 1 when the
      // removed entry was the one shown.
      shown = state.currentStartRow == state.GuideBaseRow() + position + 1 ? 1 : 0;
      --state.currentStartRow;
    }
    TellDialog(shown, kCmdListChanged);  // under the lock: the dialog takes it again on this thread
    return 0;
  }
  if (message == ids.urlUpdate && CarriesPointer(wParam) && CarriesPointer(lWord)) {
    const std::u16string from = reinterpret_cast<const char16_t*>(wParam);
    const std::u16string to = reinterpret_cast<const char16_t*>(lParam);
    {
      std::lock_guard lock(state.urlLock);
      for (GuideEntry& e : state.urls) {
        if (e.url == from) e.url = to;
      }
      // The icons are found by URL, so they must follow the rename or the entry would fall back to
      // the default image.
      ReplaceUrl(state.mainIcons, from, to);
      ReplaceUrl(state.folderIcons, from, to);
    }
    TellDialog(0, kCmdListChanged);
    return 0;
  }
  if (message == ids.urlReload) {
    if (!state.dialog) return 0;
    ui::MSG waiting;
    // Takes further reload messages out of the queue, so that a burst of posted ones ends in a
    // single refresh. The filter leaves other messages waiting, and the words of the first reload
    // are the ones used.
    while (ui::PeekMessage(&waiting, window, ids.urlReload, ids.urlReload, ui::PM_REMOVE)) {
    }
    ui::SendMessage(state.dialog, ui::WM_COMMAND, wParam ? kCmdReloadIf : kCmdListChanged, lParam);
    return 0;
  }
  if ((message == ids.setMainIcon || message == ids.setFolderIcon) && CarriesPointer(wParam) &&
      CarriesPointer(lWord)) {
    SetIcon(message == ids.setMainIcon ? state.mainIcons : state.folderIcons, reinterpret_cast<void*>(wParam),
            reinterpret_cast<const char16_t*>(lParam));
    return 0;
  }
  if (message == ids.setStartItem) {
    // Cast through a signed type so that a negative item survives: -1 sent as an unsigned word is
    // -1 again here.
    state.startItem = static_cast<std::int32_t>(static_cast<std::intptr_t>(wParam));
    return 0;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

// Windows gives the same id to the same string in every process, so these strings are the contract
// with the senders. The values fill the structure by position and must keep the order of its
// fields.
const BrowserMessages& Messages() {
  static const BrowserMessages ids = {
      ui::RegisterWindowMessage(u"OrvantoBrowserUrlAdd"),
      ui::RegisterWindowMessage(u"OrvantoBrowserUrlRemove"),
      ui::RegisterWindowMessage(u"OrvantoBrowserUrlUpdate"),
      ui::RegisterWindowMessage(u"OrvantoBrowserUrlReload"),
      ui::RegisterWindowMessage(u"OrvantoBrowserUrlSetMainIcon"),
      ui::RegisterWindowMessage(u"OrvantoBrowserUrlSetFolderIcon"),
      ui::RegisterWindowMessage(u"OrvantoBrowserSetStartItem"),
      ui::RegisterWindowMessage(u"OrvantoFeedBrowserRefresh"),
  };
  return ids;
}

BrowserState& State() {
  static BrowserState state;
  return state;
}

// Each row lists the tags of its levels, ending with the title. The order counts, because
// PruneBrowseTable removes images and videos by their positions 6 and 7.
std::vector<BrowseRow> FullBrowseTable() {
  constexpr TagId kTitle = orv::TAG_TITLE, kAlbum = orv::TAG_ALBUM;
  return {
      BrowseRow{kTitle},
      BrowseRow{orv::TAG_DERIVED_ALBUM_ARTIST, kAlbum, kTitle},
      BrowseRow{kAlbum, kTitle},
      BrowseRow{orv::TAG_GENRE, orv::TAG_ARTIST, kAlbum, kTitle},
      BrowseRow{orv::TAG_RELEASE_DATE, kAlbum, kTitle},
      BrowseRow{orv::TAG_ARTIST, kAlbum, kTitle},
      BrowseRow{kTitle},  // images
      BrowseRow{kTitle},  // videos
      BrowseRow{kAlbum, kTitle},
  };
}

void PruneBrowseTable(bool imagesServed, bool videosServed) {
  BrowserState& state = State();
  // Starting from the full table makes repeated calls independent of what an earlier one removed.
  state.browseTable = FullBrowseTable();
  state.removedRows = 0;
  int videosRow = 7;
  if (!imagesServed) {
    state.browseTable.erase(state.browseTable.begin() + 6);
    ++state.removedRows;
    // Erasing row 6 moved the videos up from 7. With neither type served, nine rows become seven
    // and removedRows is 2.
    videosRow = 6;
  }
  if (!videosServed) {
    state.browseTable.erase(state.browseTable.begin() + videosRow);
    ++state.removedRows;
  }
  state.imagesServed = imagesServed;
  state.videosServed = videosServed;
}

void PruneBrowseTable() {
  auto served = [](const plat::text::Guid& guid) {
    plat::text::Guid in = guid;
    // Stays 0 when the host fills in nothing, which counts as not served.
    std::uint32_t out = 0;
    HostCall(orv::HOSTMSG_FIND_SERVICE, &in, sizeof in, &out, sizeof out);
    return out != 0;
  };
  const bool images = served(orv::kMediaTypeImageGuid);
  const bool videos = served(orv::kMediaTypeVideoGuid);
  PruneBrowseTable(images, videos);
}

HWND CreateBrowserWindow() {
  // Repeated calls share one window.
  if (g_window) return g_window;
  ui::WNDCLASS wc;
  wc.lpfnWndProc = BrowserMessageWndProc;
  wc.lpszClassName = kClassName;
  ui::RegisterClass(&wc);
  // Created without WS_VISIBLE and with no size, so it takes messages but never shows.
  g_window = ui::CreateWindowEx(0, kClassName, u"", ui::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return g_window;
}

void DestroyBrowserWindow() {
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  if (g_window) ui::DestroyWindow(g_window);
  g_window = nullptr;
  ui::UnregisterClass(kClassName, nullptr);
}

HWND BrowserWindow() { return g_window; }

// Images are looked up by exact URL; a null, empty or unknown one gets the general guide image.
std::int32_t GetBrowserUrlIcon(bool main, const char16_t* url) {
  constexpr std::int32_t kGuideEntryImage = 6;
  if (!url || !*url) return kGuideEntryImage;
  const auto& icons = main ? State().mainIcons : State().folderIcons;
  for (const UrlIcon& icon : icons) {
    if (icon.url == url) return icon.image;
  }
  return kGuideEntryImage;
}

namespace {
template <class T>
void Push(std::vector<T>& stack, int depth, T value) {
  // Cuts the stack back to `depth` entries, so going down a new path drops the levels of the old
  // one: A, B, C with depth 1 and value X becomes A, X. A depth of 0 or beyond the stack cuts
  // nothing, and the value is simply appended.
  if (depth > 0 && static_cast<std::size_t>(depth) <= stack.size()) stack.resize(static_cast<std::size_t>(depth));
  stack.push_back(std::move(value));
}
}  // namespace

void PushNavigationUrl(int depth, const std::u16string& url) { Push(State().urlStack, depth, url); }
void PushNavigationSelection(int depth, std::int32_t row) { Push(State().selectionStack, depth, row); }

// Levels count from 1: after the stack has become A, X, depth 2 gives X. A depth outside the stack
// gives an empty string.
std::u16string GetNavigationUrl(int depth) {
  const auto& stack = State().urlStack;
  return depth >= 1 && static_cast<std::size_t>(depth) <= stack.size() ? stack[depth - 1] : std::u16string();
}

// Counts like GetNavigationUrl; -1 means that no row was recorded for the level.
std::int32_t GetNavigationSelection(int depth) {
  const auto& stack = State().selectionStack;
  return depth >= 1 && static_cast<std::size_t>(depth) <= stack.size() ? stack[depth - 1] : -1;
}

}  // namespace gen_suite
