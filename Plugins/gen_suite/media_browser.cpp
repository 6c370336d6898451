/*
 * Runs the media browser, a modal dialog whose single list shows a start page and the levels of
 * the view opened from it. The host's events and requests lead to RunMediaBrowser, which allows
 * one dialog at a time. In the dialog, keys, gestures, timers and posted messages reach Navigate,
 * which calls BrowseNavigate and through it the view's own step. Nav() holds the position, State()
 * the data shared with other parts, P() the fonts, images and menus. A rebuild raises the depth by
 * one, so callers lower the depth before they ask for it.
 */
#include "gen_suite/media_browser.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "foundation/dialog_init.h"
#include "foundation/display_scale.h"
#include "foundation/menu_bar.h"
#include "foundation/shell.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_cache.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_settings.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_views.h"
#include "gen_suite/compilation_detect.h"
#include "gen_suite/host.h"
#include "gen_suite/library_status.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/podcast_view.h"
#include "gen_suite/search_box.h"
#include "gen_suite/slide_animation.h"
#include "gen_suite/start_list.h"
#include "gen_suite/web_guide.h"
#include "controls/list/uber_list.h"
#include "controls/uber_popup_menu.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/controls/notify.h"
#include "platform/dialogs/dialogs.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/shell.h"
#include "platform/text/format.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;
namespace lv = plat::controls;
namespace ui = plat::ui;

namespace {

constexpr int kListId = 1000;
constexpr int kStatusId = 1002;
constexpr int kSearchId = kSearchBoxId;
constexpr std::uint32_t kCmdPlay = 40037, kCmdBack = 40015, kCmdHome = 40054, kCmdDone = 40009, kCmdEnqueue = 40051,
                        kCmdDelete = 40053, kCmdAddToPodcasts = 40070, kCmdBookmark = 40071;
constexpr std::uintptr_t kTimerStatus = 1, kTimerMessage = 2, kTimerSearch = 3, kTimerFirstShow = 5,
                          kTimerDownloads = 6;
// A step result: Navigate answers it by having the host show its playlist screen.
constexpr std::int32_t kShowPlaylistScreen = 2001;
constexpr std::uint32_t kButtonPlay = 2;

struct Plugin {
  // Id the host gave the browse command; MediaBrowserOnNotify compares event words with it to tell
  // its own command from others.
  std::int32_t commandId = -1;
  // Set by a menu query of a kind handled here and read by the context, insert and command
  // requests that follow.
  bool menuActive = false;
  std::uint32_t menuKind = 0;
  std::int32_t menuContext = 0;
  bool menuBarRelabelled = false;
  bool handlerAdded = false;
  bool companionsMade = false;  // the album-art source and the feed manager, held until quit
  bool tallStatus = false;      // the status line shows the verbose library state
  bool librarySubscribed = false;
  // Made at init and destroyed at quit. State().imageList points to the same list, so the two are
  // cleared together.
  gdi::HIMAGELIST smallImages = nullptr;
  gdi::HBRUSH background = nullptr;  // the status line's and the dialog's, while the dialog is open
  gdi::HFONT listFont = nullptr;     // the list's, while the dialog is open
  gdi::HFONT secondFont = nullptr;   // an art row's second line, weight 400
  // Begins with copies of the small icons and goes on with album pictures. While it is null,
  // ShowAlbumArt cannot turn art on.
  gdi::HIMAGELIST largeImages = nullptr;
  // Also raised by kCmdListChanged, which goes ahead only if it finds no navigation already
  // counted.
  std::atomic<int> busy{0};             // navigations in progress
  lv::HMENU rowMenu = nullptr;          // menu 116, while the dialog is open
  bool touchPopups = false;             // the skinned popup menu and the Back/Play menu bar
  orv::UberPopupMenuParams popupLook;  // the skinned popup's colours, margins and images
  plat::shell::SHACTIVATEINFO activation;  // the dialog's input panel state
};

Plugin& P() {
  static Plugin plugin;
  return plugin;
}

HWND MainWindow() { return Record(kBrowserRecord).hwndParent; }

void SubscribeLibrary(bool on) {
  orv::MediaLibrary* library = GetLibrary();
  // Without a library nothing is changed and librarySubscribed keeps its value; quit reads that
  // flag to know whether there is anything to undo.
  if (!library) return;
  for (std::int32_t event : kBrowserLibraryEvents) {
    if (on)
      library->Subscribe(event, 0, BrowserLibraryEventCallback, nullptr);
    else
      library->Unsubscribe(event, 0, BrowserLibraryEventCallback, nullptr);
  }
  P().librarySubscribed = on;
  library->Release();
}

std::int32_t HostWord(std::uint32_t id) {
  // Starts at 0, so a request that the host leaves unanswered reads as 0.
  std::int32_t value = 0;
  HostCall(id, nullptr, 0, &value, sizeof value);
  return value;
}

// The player's first menu-bar button reads "Browse" (and the main menu then needs no "Browse...").
void RelabelMenuBar() {
  // The answer is a window handle followed directly by a 4-byte command id. Copying the parts out
  // with memcpy avoids the padding and alignment a struct would bring.
  std::uint8_t answer[orv::kHostMsgPointerSize + 4] = {};
  HostCall(orv::HOSTMSG_GET_MENU_BAR, nullptr, 0, answer, sizeof answer);
  HWND bar = nullptr;
  std::int32_t firstCommand = 0;
  std::memcpy(&bar, answer, sizeof bar);
  std::memcpy(&firstCommand, answer + orv::kHostMsgPointerSize, 4);
  if (!bar || !ui::IsWindow(bar)) return;
  lv::TBBUTTON button;
  std::int32_t command = firstCommand;
  // The id of the button actually at position 0 wins; the host's id serves when the button cannot
  // be read or has id 0.
  if (ui::SendMessage(bar, lv::TB_GETBUTTON, 0, reinterpret_cast<ui::LPARAM>(&button)) && button.idCommand != 0)
    command = button.idCommand;
  std::u16string text = LoadText(217);
  lv::TBBUTTONINFO info;
  info.dwMask = lv::TBIF_COMMAND | lv::TBIF_TEXT;
  info.idCommand = command;
  info.pszText = text.data();
  // The bar answers the button's position, or -1 when it has no such button.
  if (ui::SendMessage(bar, lv::TB_SETBUTTONINFO, static_cast<ui::WPARAM>(command), reinterpret_cast<ui::LPARAM>(&info)) >= 0)
    P().menuBarRelabelled = true;
}

// The objects the browser holds from the player's interface being ready until quit: the playlist editor
// (when a companion plug-in offers one), the album-art source (only with BrowserAlbumArt on) with the art rows' image list and its default picture, and the
// feed manager, whose refresh cycle and downloads run whether the browser is open or not.
void MakeCompanions() {
  // Both the interface-ready request and RunMediaBrowser call this, and the exchange lets the
  // first one through. Quit resets the flag.
  if (std::exchange(P().companionsMade, true)) return;
  ConnectPlaylistEditor();
  if (GetPluginDword(u"BrowserAlbumArt", 1) != 0 && ConnectArtworkSource()) CreateArtImageList();
  BrowserFeedManager();
}

}  // namespace

Navigation& Nav() {
  static Navigation nav;
  return nav;
}

bool IsRowInMarkedRange(std::int32_t row) {
  const Navigation& nav = Nav();
  // Both ends belong to the range: 2 and 5 cover rows 2 to 5. An end of -1 means no range, and
  // allRows overrides the ends.
  return nav.allRows || (nav.rangeFirst != -1 && nav.rangeLast != -1 && nav.rangeFirst <= row && row <= nav.rangeLast);
}

ViewRows CurrentViewRows() {
  // The numbers must agree with the order in which BuildStartList counts its views. With nothing
  // removed and three guide entries they are 8, 9, 10, 11, 14 and 15, the entries themselves
  // taking 11 to 13. Callers may already hold urlLock, so it has to be a lock the same thread can
  // take again.
  std::lock_guard lock(State().urlLock);
  const std::int32_t r = State().removedRows, n = static_cast<std::int32_t>(State().urls.size());
  return {8 - r, 9 - r, 10 - r, 11 - r, 11 - r + n, 12 - r + n};
}

bool MenuBarRelabelled() { return P().menuBarRelabelled; }

DialogLook& Look() {
  // These colours stand until RunMediaBrowser has read the host's, and remain if the host does not
  // answer.
  static DialogLook look = {gdi::RGB(0xFF, 0xFF, 0xFF), gdi::RGB(0, 0, 0), gdi::RGB(0x31, 0x6A, 0xC5),
                            gdi::RGB(0xFF, 0xFF, 0xFF)};
  return look;
}

// ---- Entry points ----------------------------------------------------------------------------------------

std::int32_t MediaBrowserInit() {
  plat::controls::InitCommonControls();  // the dialog's list placeholder and search box
  orv::InitDisplayScale();
  PruneBrowseTable();
  LoadFavoriteFeeds();
  ReloadSearchText();
  // Library podcast groups that a feed row stands for are left out.
  SetPodcastGroupFilter([](const std::u16string& name, const std::u16string& url) { return IsListedFeed(url, name); });
  orv::GenModule& self = Record(kBrowserRecord);
  // Without a host call there is no request handler and no command, but the images and the window
  // below are still made.
  if (self.hostCall) {
    if (AddRequestHandler(HostCall, MediaBrowserOnRequest) >= 0) P().handlerAdded = true;
    // The host answers the command's id in the out word.
    std::int32_t id = -1;
    HostCall(orv::HOSTMSG_ADD_COMMAND, &self, orv::kHostMsgPointerSize, &id, sizeof id);
    P().commandId = id;
  }
  orv::UberListSetMouseMoveCoalesce(GetPluginDword(u"BrowserMouseMoveCoalesce", 0) != 0);
  // Created before the window and before any dialog, since the list, the skinned popup and the art
  // image list all take their icons from it.
  P().smallImages = CreateBrowserImageList();
  State().imageList = P().smallImages;
  CreateBrowserWindow();
  return 0;
}

void MediaBrowserQuit() {
  // The worker is woken and joined, never left behind or killed.
  StopArtWorker();
  // The feed manager goes while the caches, the window and the image lists still exist; clearing
  // companionsMade lets a later start make the companions again.
  ReleaseFeedManager();
  P().companionsMade = false;
  // Requests are cut off before the window and caches they could reach are taken down.
  if (P().handlerAdded) {
    RemoveRequestHandler(HostCall, MediaBrowserOnRequest);
    P().handlerAdded = false;
  }
  DestroyBrowserWindow();
  ClearBrowserCaches();
  ReleasePlaylistEditor();
  ReleaseArtworkSource();
  if (P().librarySubscribed) SubscribeLibrary(false);
  // The shared pointer is cleared before the list behind it is destroyed.
  State().imageList = nullptr;
  if (P().smallImages) gdi::ImageList_Destroy(P().smallImages);
  P().smallImages = nullptr;
  if (P().largeImages) gdi::ImageList_Destroy(P().largeImages);
  P().largeImages = nullptr;
  // The no-art index may point at a picture in the large list just destroyed, so it goes back to
  // the placeholder.
  SetNoArtImage(kArtPlaceholderImage);
}

std::int32_t MediaBrowserOnNotify(std::uint32_t event, void* in, std::uint32_t inSize, void* out,
                                  std::uint32_t outSize) {
  // The event word is read only when it is present and 4 bytes long.
  const bool ours = in && inSize == 4 && *static_cast<std::int32_t*>(in) == P().commandId;
  switch (event) {
    case orv::EVT_STARTED:
      // Just a test that a library exists, hence the immediate release. Without one, neither the
      // art worker nor the subscription is started.
      if (orv::MediaLibrary* library = GetLibrary()) {
        library->Release();
        StartArtWorker();
        SubscribeLibrary(true);
      }
      return -1;
    // Answers 0 only if the text was really written; in all other cases the event is answered with
    // -1.
    case orv::EVT_MENU_TEXT: return ours && PutMenuText(257, out, outSize) ? 0 : -1;
    case orv::EVT_COMMAND:
      if (ours) RunMediaBrowser(MainWindow());
      return -1;
    default: return -1;
  }
}

std::int32_t MediaBrowserOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                   std::uint32_t* outSize) {
  // A probe asks whether a code is handled, without acting on it. 0 stands for yes.
  if (code & orv::HOSTREQ_PROBE) {
    const std::uint32_t asked = code & ~orv::HOSTREQ_PROBE;
    return asked == 0 || (asked >= orv::HOSTREQ_MENU_CONTEXT && asked <= orv::HOSTREQ_UI_READY) ? 0 : orv::E_FAIL;
  }
  switch (code) {
    case orv::HOSTREQ_MENU_QUERY: {
      if (!in || inSize != 4) return orv::E_FAIL;
      const auto kind = *static_cast<std::uint32_t*>(in);
      // Kind 0 can get a menu item, while kind 123 opens the browser as soon as its menu is
      // filled. Any other kind switches the later menu requests off.
      P().menuActive = kind == 0 || kind == 123;
      if (!P().menuActive) return orv::E_FAIL;
      P().menuKind = kind;
      return 0;
    }
    case orv::HOSTREQ_MENU_CONTEXT:
      if (P().menuActive && in && inSize == 4) P().menuContext = *static_cast<std::int32_t*>(in);
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_INSERT:
      if (!P().menuActive || !in) return orv::E_FAIL;
      // With the menu bar's button already relabelled the item is left out, as the button stands
      // in for it.
      if (P().menuKind == 0 && !P().menuBarRelabelled) {
        const std::u16string text = LoadText(256);
        lv::InsertMenu(static_cast<lv::HMENU>(in), 1, lv::MF_BYPOSITION | lv::MF_STRING, kBrowseMenuItem,
                       text.c_str());
      } else if (P().menuKind == 123) {
        // No item is inserted here: the browser runs at once, and the request returns after it has
        // closed.
        RunMediaBrowser(MainWindow());
      }
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_COMMAND:
      if (out && outSize && *outSize == 4 && P().menuActive && *static_cast<std::uint32_t*>(out) == kBrowseMenuItem)
        RunMediaBrowser(MainWindow());
      return orv::E_FAIL;
    case orv::HOSTREQ_OPEN_MEDIA: RunMediaBrowser(MainWindow()); return 0;
    case orv::HOSTREQ_UI_READY:
      if (GetPluginDword(u"BrowserOnMenuBar", 1) != 0) RelabelMenuBar();
      MakeCompanions();
      // With both words nonzero the browser opens right away. The out size is set to 0 first,
      // because RunMediaBrowser comes back only when the dialog is closed.
      if (in && inSize == 4 && out && outSize && *outSize == 4 && *static_cast<std::uint32_t*>(in) != 0 &&
          *static_cast<std::uint32_t*>(out) != 0) {
        *outSize = 0;
        RunMediaBrowser(MainWindow());
      }
      return orv::E_FAIL;
    default: return orv::E_FAIL;
  }
}

void MediaBrowserConfig(orv::HWND owner) {
  const std::u16string text = LoadText(115), caption = LoadText(114);
  lv::MessageBox(owner, text.c_str(), caption.c_str(), 0);
}

void MediaBrowserAbout(orv::HWND owner) {
  const std::u16string text = LoadText(255), caption = LoadText(100);
  lv::MessageBox(owner, text.c_str(), caption.c_str(), 0);
}

// ---- The start list --------------------------------------------------------------------------------------

std::vector<StartRow> BuildStartList() {
  const BrowserState& state = State();
  std::vector<StartRow> rows;
  // Counted up as rows are added, so rows left out close the gap: without images and videos the
  // feed row is view 6 instead of 8. CurrentViewRows does the same sum through removedRows, so a
  // row added or moved here needs the matching change there.
  std::int32_t view = 0;
  rows.push_back({LoadText(209), 0, view++, u""});
  constexpr std::array<std::pair<std::uint32_t, std::int32_t>, 5> kTagViews = {
      {{202, 1}, {203, 2}, {204, 3}, {205, 12}, {201, 1}}};
  for (const auto& [text, image] : kTagViews) rows.push_back({LoadText(text), image, view++, u""});
  if (state.imagesServed) rows.push_back({LoadText(210), 9, view++, u""});
  if (state.videosServed) rows.push_back({LoadText(211), 10, view++, u""});
  rows.push_back({LoadText(212), AnyFeedBusy() ? 20 : 5, view++, u""});
  rows.push_back({LoadText(213), 4, view++, u""});
  rows.push_back({LoadText(214), 6, view++, u""});
  {
    // Held just for the guide entries, which are shared, and not while the rest of the rows are
    // made.
    std::lock_guard lock(State().urlLock);
    for (const GuideEntry& entry : state.urls)
      rows.push_back({entry.name, GetBrowserUrlIcon(true, entry.url.c_str()), view++, entry.url});
  }
  rows.push_back({LoadText(215), 7, view++, u""});
  rows.push_back({LoadText(216), 8, view++, u""});
  return rows;
}

std::int32_t NowPlayingView() { return CurrentViewRows().nowPlaying; }

std::u16string StatusLineText(std::uint32_t isOpen, std::uint32_t hasFailed, std::uint32_t flags, std::int32_t total,
                              std::int32_t progress, std::int32_t active, const VerboseStatus* verbose) {
  // The tests run from the gravest state to the mildest, and the first that holds decides. Here
  // the shift and mask take bits 20 to 27 of the flags: zero gives text 241, anything else 242.
  if (!isOpen) return LoadText(((flags >> 20) & 0xFF) == 0 ? 241 : 242);
  if (hasFailed) return LoadText(243);
  if (flags & 4) return LoadText(244);
  // With no scan running the text is empty, which makes UpdateStatus hide the line, unless
  // compilation detection has something to show.
  if (progress == 0 && active == 0) return CompilationDetectionRunning() ? LoadText(264) : u"";
  if (verbose) {
    if (progress != 0) return plat::text::Format(LoadText(247), total) + verbose->scanningFolder;
    return plat::text::Format(LoadText(246), total - active) + verbose->infoFile;
  }
  std::u16string format = LoadText(245);
  std::u16string out;
  // The first "%d" takes the total, the second what is already done: 120 in all with 20 active
  // gives 120 and 100. Further "%d" marks stay as they are, and a text with fewer just uses fewer
  // values.
  const std::int32_t values[2] = {total, total - active};
  int next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd' && next < 2) {
      for (char c : std::to_string(values[next++])) out += static_cast<char16_t>(c);
      // Steps over the "d" as well, the loop itself having stepped over the percent sign.
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

namespace {

HWND List(HWND dialog) { return dlg::GetDlgItem(dialog, kListId); }

void Layout(HWND dialog);

// The control's own visible bit: while the dialog is still hidden its children all count as hidden.
bool Shown(HWND control) { return (ui::GetWindowLong(control, ui::GWL_STYLE) & ui::WS_VISIBLE) != 0; }

void FillStartList(HWND dialog) {
  HWND list = List(dialog);
  ui::SendMessage(list, lv::LVM_DELETEALLITEMS, 0, 0);
  for (const StartRow& row : BuildStartList()) {
    const int index = AddListRow(list, row.text, row.image);
    // The source goes into column 1, which InitDialog makes zero wide. SelectedRowPair reads it
    // back from there when a row is bookmarked.
    if (!row.source.empty()) {
      std::u16string source = row.source;
      orv::UberListSetItemText(list, index, 1, source.c_str());
    }
  }
  // Done after the last row is in, because the layout works on the filled list.
  LayoutStartList(list);
  ui::SetWindowText(dialog, LoadText(217).c_str());
}

int SelectedRow(HWND list) { return SelectedListRow(list); }

void SelectRow(HWND list, int row) { SelectListRow(list, row); }

}  // namespace

namespace {

// The dialog's tag-name item while it is open.
orv::MediaItem* g_names = nullptr;

// Art results already posted for the list that is about to change: taken from the queue and freed.
void DropPendingArt(HWND dialog) {
  // Each of these messages carries an ArtResult that the receiver has to free, so taking one off
  // the queue means freeing it here.
  ui::MSG pending;
  while (ui::PeekMessage(&pending, dialog, BMSG_ART_READY, BMSG_ART_READY, ui::PM_REMOVE))
    FreeArtResult(reinterpret_cast<ArtResult*>(pending.lParam));
  // These carry just a row number in wParam, so removing them is enough and the body stays empty.
  while (ui::PeekMessage(&pending, dialog, BMSG_LOAD_ART, BMSG_LOAD_ART, ui::PM_REMOVE)) {
  }
}

// The word a navigation was asked with (BMSG_NAVIGATE's wParam): 0xDE7E deletes a feed without asking.
std::uintptr_t g_navigationWord = 0;

// The one place a view is chosen for a step below the start list.
std::int32_t NavigateView(ViewStep& step) {
  // Read afresh for each step, because the view numbers shift when guide entries come or go.
  const ViewRows views = CurrentViewRows();
  const std::int32_t view = Nav().view;
  if (view == views.playlists) return PlaylistsViewStep(step);
  if (view == views.search) return SearchViewStep(step);
  if (view >= views.webGuide && view < views.search) return WebGuideNavigate(step.dialog, step.action);
  if (view == views.podcasts) {
    const std::int32_t depth = Nav().depth;
    std::int32_t result = 0;
    if (!PodcastNavigate(step.dialog, step.action, g_navigationWord, &result)) return LibraryViewStep(step);
    // The feed list goes on with the library's podcast groups.
    if (depth > 0 || Nav().depth != 1) return result;
    // Reached when the step went from the start list to level 1. The depth is put back to 0 so
    // that LibraryViewStep can take the same step itself, and keepRows tells it to leave the feed
    // rows standing.
    Nav().depth = 0;
    step.keepRows = true;
  }
  return LibraryViewStep(step);
}

}  // namespace

// Takes one step from the selected row and returns 0 or a code for Navigate to act on; a view's
// own result is passed through. A depth of 0 is the start list, and a negative one means going
// back to it.
std::int32_t BrowseNavigate(HWND dialog, std::int32_t action) {
  Navigation& nav = Nav();
  // An enqueue leaves the rows alone, so their pictures stay. For other actions loading stops
  // first and the queued results are dropped after it; they name rows by number and could
  // otherwise land on the new list's rows.
  if (action != kActionEnqueue) {
    ShowAlbumArt(dialog, false);
    DropPendingArt(dialog);
  }
  nav.emptyText.clear();
  // The marks describe the rows of the level being left, so they are cleared before the view's
  // step sets its own. Navigate puts them back after an enqueue.
  nav.rangeFirst = nav.rangeLast = -1;
  nav.allRows = nav.showsItems = nav.webList = false;
  HWND list = List(dialog);
  const int row = SelectedRow(list);
  // A rebuild at depth 0 passes this block on purpose: going back from level 2 arrives here with
  // depth 0 and has to reach the view's step.
  if (nav.depth == 0 && action != kActionRebuild) {
    // Only opening a start row does something there.
    if (row < 0 || action != kActionSelect) return 0;
    bool isMore = false, isSettings = false;
    const std::int32_t view = StartRowToViewIndex(row, &isMore, &isSettings);
    // Coming back to the start list selects this row again, "More..." and "Settings" too.
    SaveStartRowText(list);
    if (isMore) {
      // Turning the page keeps the depth at 0, so the new page is still the start list, with its
      // first row selected.
      NextStartPage();
      FillStartList(dialog);
      SelectRow(list, 0);
      return 0;
    }
    // Handed to Navigate, which opens the settings after letting go of its own lock.
    if (isSettings) return kStepShowSettings;
    if (view < 0) return 0;
    nav.view = view;
    State().currentStartRow = view;
  } else if (row < 0 && action != kActionRebuild) {
    return 0;
  }
  // The list is filled again, the search box is hidden and the row saved on leaving is selected.
  // The depth then settles at 0, whether it arrived as -1 or -2.
  if (nav.depth < 0) {
    FillStartList(dialog);
    if (Shown(dlg::GetDlgItem(dialog, kSearchId))) ShowSearchBox(dialog, false);
    if (action == kActionRebuild) SelectRow(list, FindSavedStartRow(list));
    nav.depth = 0;
    return 0;
  }
  // Tested before a query is made, as this row leads to the player's own screen and lists nothing.
  if (nav.view == NowPlayingView()) return kShowPlaylistScreen;
  // Each step gets a fresh query, owned here and released when the view has finished with it. If
  // the host gives none, the step ends with the depth unchanged.
  orv::MediaItem* query = nullptr;
  HostCall(orv::HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, orv::kHostMsgPointerSize);
  if (!query) return 0;
  ViewStep step;
  step.dialog = dialog;
  step.list = list;
  step.action = action;
  step.row = row;
  step.query = query;
  step.names = g_names;
  const std::int32_t result = NavigateView(step);
  query->Release();
  return result;
}

void ShowStatusMessage(HWND dialog, const std::u16string& text) {
  HWND line = dlg::GetDlgItem(dialog, kStatusId);
  if (!line) return;
  // The library status waits until the message has been read.
  ui::KillTimer(dialog, kTimerStatus);
  ui::SetWindowText(line, text.c_str());
  // The hidden line takes no room, so showing it needs a new layout to shorten the list.
  if (!Shown(line)) {
    ui::ShowWindow(line, ui::SW_SHOWNA);
    Layout(dialog);
  }
  // Setting a running timer again restarts it, so a second message also gets its full two seconds.
  // When it fires, the status text and its timer come back.
  ui::SetTimer(dialog, kTimerMessage, 2000, nullptr);
}

// ---- The dialog ------------------------------------------------------------------------------------------

namespace {

bool RowHasFlag(HWND list, int row, std::uint32_t flag) {
  lv::LVITEM item;
  // The row's flags are kept in its lParam. A row that cannot be read counts as not having the
  // flag.
  item.mask = lv::LVIF_PARAM;
  item.iItem = row;
  return orv::UberListGetItem(list, &item) && (static_cast<std::uint32_t>(item.lParam) & flag) != 0;
}

bool AnyRowHasFlag(HWND list, std::uint32_t flag) {
  for (int row = 0; row < orv::UberListGetItemCount(list); ++row)
    if (RowHasFlag(list, row, flag)) return true;
  return false;
}

// One navigation step, serialised by the lock and counted as busy; a single-row result with the
// auto-select mark opens (or, going back, skips) that row at once.
void Navigate(HWND dialog, std::int32_t action, bool firstShow = false) {
  // Action 0 opens the selected row, -1 rebuilds a level, -2 does so and selects the same row
  // again, and 1, 2 and 3 are play, enqueue and delete. For a rebuild the caller has already
  // lowered the depth.
  Navigation& nav = Nav();
  HWND list = List(dialog);
  int remembered = -1;
  if (action == -2) {
    // Noted before the rows go, since the rebuild replaces them. The flag raised with it also
    // keeps the slide out.
    remembered = SelectedRow(list);
    nav.commandFlag = true;
    action = -1;
  }
  if (action == 2 && nav.depth < 1) return;
  std::int32_t result = 0;
  {
    // Callers such as kCmdReloadIf already hold this lock, and functions called below take it
    // again, all on the same thread.
    std::lock_guard lock(State().urlLock);
    ++P().busy;
    const bool searchShown = Shown(dlg::GetDlgItem(dialog, kSearchId));
    // A slide still under way is ended before the next is prepared or the rows change.
    EndSlide();
    const bool slide = !firstShow && !nav.commandFlag && !searchShown && (action == 0 || action == -1);
    // Prepared while the old rows still stand, with direction 1 for opening and -1 for going back.
    // It is started further down only if the depth really changed; otherwise it is ended there.
    if (slide) PrepareSlide(dialog, action == -1 ? -1 : 1);
    const std::int32_t depth = nav.depth;
    // An enqueue lists nothing new: Delete and the web commands keep the rows they had.
    const auto range = std::tuple(nav.rangeFirst, nav.rangeLast, nav.allRows, nav.showsItems, nav.webList);
    result = BrowseNavigate(dialog, action);
    if (action == 2) std::tie(nav.rangeFirst, nav.rangeLast, nav.allRows, nav.showsItems, nav.webList) = range;
    // A level marked on its first row is passed straight through, so the user does not stop at a
    // list of one choice. The count of kLevels keeps a chain of such levels from running on
    // without end.
    for (int repeat = 0; repeat < kLevels && result == 0 && (action == 0 || action == -1) &&
                         orv::UberListGetItemCount(list) > 0 && RowHasFlag(list, 0, kRowAutoSelect);
         ++repeat) {
      if (action == 0) {
        SelectRow(list, 0);
      } else {
        // The start list has been reached, and there is nothing further back to skip to.
        if (nav.depth < 1) break;
        nav.depth -= 2;  // from the first level this is the start list
      }
      result = BrowseNavigate(dialog, action);
    }
    const bool nowPlaying = nav.depth >= 1 && nav.view == NowPlayingView();
    if (slide && result == 0 && nav.depth != depth && !nowPlaying)
      StartSlide(dialog);
    else
      EndSlide();
    --P().busy;
  }
  // Started again after any step that leaves a downloading row in the list; the timer's own
  // handler stops it once there is none.
  if (AnyRowHasFlag(list, kRowDownload)) ui::SetTimer(dialog, kTimerDownloads, 3000, nullptr);
  // Step codes are handled outside the block above, so this call's hold on the lock does not last
  // through the host's screen or the settings.
  if (result == kShowPlaylistScreen) {
    // The message reads its owner out of the in buffer.
    HWND owner = dialog;
    HostCall(orv::HOSTMSG_SHOW_PLAYLIST_SCREEN, &owner, orv::kHostMsgPointerSize, nullptr, 0);
  }
  if (result == kStepShowSettings) {
    BindFeedFolder();
    ShowBrowserSettings(dialog);
    // Posted, so the return to the start list begins as a new navigation after this one has ended.
    ui::PostMessage(dialog, ui::WM_COMMAND, kCmdHome, 0);
  }
  if (remembered >= 0) {
    nav.commandFlag = false;
    SelectRow(list, remembered);
  }
  // While a slide runs it does the drawing, and a repaint of the list would cut across it.
  if (!SlideActive()) ui::InvalidateRect(list, nullptr, true);
}

// Play, Enqueue and Delete act on the selected row without leaving the level.
void RowCommand(HWND dialog, std::int32_t action) {
  // The flag marks the step as a command on the row, and it also keeps Navigate from preparing a
  // slide.
  Nav().commandFlag = true;
  Navigate(dialog, action);
  Nav().commandFlag = false;
}

// The selected row's text and source, as a bookmark or a feed takes them.
std::pair<std::u16string, std::u16string> SelectedRowPair(HWND dialog) {
  HWND list = List(dialog);
  const int row = SelectedRow(list);
  // No selection gives two empty strings, and Bookmark then stops at the empty source.
  if (row < 0) return {};
  std::u16string text(260, u'\0'), source(4096, u'\0');
  orv::UberListGetItemText(list, row, 0, text.data(), static_cast<int>(text.size()));
  orv::UberListGetItemText(list, row, 1, source.data(), static_cast<int>(source.size()));
  // The strings were made at full buffer size for the call, so each is cut at its first zero;
  // otherwise the unused rest would be saved along with the text.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  source.resize(std::char_traits<char16_t>::length(source.c_str()));
  return {text, source};
}

void Bookmark(HWND dialog) {
  auto [title, url] = SelectedRowPair(dialog);
  // Rows without a source have nothing a bookmark could point to.
  if (url.empty()) return;
  FavoriteFeeds().push_back({std::move(url), std::move(title)});
  SaveFavoriteFeeds();
}

void InitMenu(lv::HMENU menu) {
  const Navigation& nav = Nav();
  const int row = SelectedRow(List(State().dialog));
  // Delete is offered for a selected row when the level lists items or the row lies in the marked
  // range, both set by the view's last step.
  const bool deletable = row >= 0 && (nav.showsItems || IsRowInMarkedRange(row));
  lv::EnableMenuItem(menu, kCmdDelete, lv::MF_BYCOMMAND | (deletable ? lv::MF_ENABLED : lv::MF_GRAYED));
  for (std::uint32_t command : {kCmdAddToPodcasts, kCmdBookmark})
    lv::EnableMenuItem(menu, command, lv::MF_BYCOMMAND | (nav.webList ? lv::MF_ENABLED : lv::MF_GRAYED));
}

void Back(HWND dialog) {
  Navigation& nav = Nav();
  // On the start list Back turns to the previous page if there is one and otherwise closes the
  // dialog. The order of the tests matters: PreviousStartPage changes the page and must not be
  // called from deeper levels.
  if (nav.depth < 1 && !PreviousStartPage()) {
    dlg::EndDialog(dialog, 2);
    return;
  }
  // The rebuild adds one again: from level 3 the depth goes to 1 and ends at 2. From level 1, or
  // after turning a start page, it is negative, which brings up the start list.
  nav.depth -= 2;
  Navigate(dialog, -1);
}

void Layout(HWND dialog) {
  ui::RECT client;
  ui::GetClientRect(dialog, &client);
  HWND status = dlg::GetDlgItem(dialog, kStatusId);
  // The controls are stacked from the bottom edge up: the status line, then the search box, each
  // only if shown, and the list takes what is left.
  int bottom = client.bottom;
  if (Shown(status)) {
    int height = ui::GetSystemMetrics(ui::SM_CYSMICON) + 6;
    // With 16-pixel icons the height is 22, below the limit of 32 at 96 dpi, so a verbose line
    // gets 88. Where the icons already make the line that high, it is left as it is.
    if (P().tallStatus && height < (32 * orv::ScreenDpiY + 48) / 96) height *= 4;
    ui::MoveWindow(status, 0, bottom - height, client.right, height, true);
    bottom -= height;
  }
  HWND search = dlg::GetDlgItem(dialog, kSearchId);
  if (search && Shown(search)) {
    ui::RECT box;
    ui::GetWindowRect(search, &box);
    const int height = box.bottom - box.top;
    ui::MoveWindow(search, 0, bottom - height, client.right, height, true);
    bottom -= height;
  }
  HWND list = List(dialog);
  ui::MoveWindow(list, 0, 0, client.right, bottom, true);
  // The scroll bar's width is left out, so the bar does not cover the text or force sideways
  // scrolling.
  ui::SendMessage(list, lv::LVM_SETCOLUMNWIDTH, 0, client.right - ui::GetSystemMetrics(ui::SM_CXVSCROLL));
}

std::u16string HostText(std::uint32_t id) {
  std::u16string text(260, u'\0');
  // An answer of 0 or less is taken as no text. A good one is cut at its first zero, as the string
  // still has the buffer's full length.
  if (HostCall(id, nullptr, 0, text.data(), static_cast<std::uint32_t>(text.size() * sizeof(char16_t))) <= 0) return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

void UpdateStatus(HWND dialog) {
  const orv::LibraryStatus status = SharedLibraryStatus();
  std::optional<VerboseStatus> verbose;
  // The folder and file names are asked of the host only when the setting wants them, since this
  // runs once a second.
  if (GetPluginDword(u"browserDebug", 0) != 0)
    verbose = VerboseStatus{HostText(orv::HOSTMSG_GET_SCANNING_FOLDER), HostText(orv::HOSTMSG_GET_INFO_FILE)};
  const std::int32_t progress = HostWord(orv::HOSTMSG_GET_SCAN_PROGRESS), active = HostWord(orv::HOSTMSG_GET_SCAN_ACTIVE);
  const std::u16string text = StatusLineText(status.isOpen, status.hasFailed, status.flags,
                                             HostWord(orv::HOSTMSG_GET_SCAN_TOTAL), progress, active,
                                             verbose ? &*verbose : nullptr);
  // The verbose line names a folder or a file: it gets room for several lines.
  const bool tall = verbose && status.isOpen && !status.hasFailed && !(status.flags & 4) && (progress != 0 || active != 0);
  HWND line = dlg::GetDlgItem(dialog, kStatusId);
  // The exchange stores the new height mode in any case. A hidden line needs no layout now,
  // because showing it further down brings one.
  if (std::exchange(P().tallStatus, tall) != tall && Shown(line)) Layout(dialog);
  const bool wasVisible = Shown(line);
  // An empty text hides the line, and the list gets its room.
  if (text.empty()) {
    if (wasVisible) {
      ui::ShowWindow(line, ui::SW_HIDE);
      Layout(dialog);
    }
    return;
  }
  ui::SetWindowText(line, text.c_str());
  if (!wasVisible) {
    ui::ShowWindow(line, ui::SW_SHOWNA);
    Layout(dialog);
  }
}

void DrawEmptyList(const lv::NMCUSTOMDRAW& draw) {
  const int icon = ui::GetSystemMetrics(ui::SM_CXSMICON);
  ui::RECT band = draw.rc;
  band.left += icon + 2 * (orv::ScreenDpiX + 24) / 96;
  // The short notice is centred in a band two small icons high at the top, starting right of where
  // a row's icon would be.
  band.bottom = band.top + ui::GetSystemMetrics(ui::SM_CYSMICON) * 2;
  const std::u16string& empty = Nav().emptyText;
  gdi::SetBkMode(draw.hdc, gdi::TRANSPARENT);
  gdi::SetTextColor(draw.hdc, Look().text);
  // A text set by the view wins; it may be long, so it is wrapped and centred inside a margin of
  // one icon.
  if (!empty.empty()) {
    ui::RECT box = {draw.rc.left + icon, draw.rc.top + icon, draw.rc.right - icon, draw.rc.bottom - icon};
    gdi::DrawText(draw.hdc, empty.c_str(), -1, &box, gdi::DT_CENTER | gdi::DT_WORDBREAK);
    return;
  }
  // Below 2 the first level has not been built yet, so the list is empty for another reason than
  // having no entries, and a different text is shown.
  const std::u16string text = LoadText(Nav().showState < 2 ? 240 : 239);
  gdi::DrawText(draw.hdc, text.c_str(), -1, &band, gdi::DT_SINGLELINE | gdi::DT_VCENTER);
}

// The dividing lines' settings, read once for each paint of the list rather than for each row.
struct RowLines {
  bool on = false;
  COLORREF top = 0, bottom = 0;
};
// Written at the start of each paint and read while its rows are drawn.
RowLines g_lines;

void ReadRowLines() {
  // Lines are on by default except on a smartphone. When they are off the colours are not worked
  // out, and DrawLines returns before using them.
  g_lines.on = GetPluginDword(u"BrowserDrawLines", orv::IsSmartphone() ? 0 : 1) != 0;
  if (!g_lines.on) return;
  const auto mix = static_cast<std::int32_t>(GetPluginDword(u"BrowserLineMix", 60));
  g_lines.top = MixLineColor(GetPluginDword(u"BrowserLineColor2", 0xFFFFFF), Look().background, mix);
  g_lines.bottom = MixLineColor(GetPluginDword(u"BrowserLineColor1", 0), Look().background, mix);
}

void DrawLines(const lv::NMCUSTOMDRAW& draw) {
  if (!g_lines.on) return;
  // A selected row that does not have the focus gets no lines, so its highlight is unbroken.
  if ((draw.uItemState & lv::CDIS_SELECTED) && !(draw.uItemState & lv::CDIS_FOCUS)) return;
  // A rectangle's bottom edge lies just outside it, hence the -1: a row from 40 to 64 gets its
  // lines at 40 and 63.
  for (const auto& [y, colour] : {std::pair{draw.rc.top, g_lines.top}, std::pair{draw.rc.bottom - 1, g_lines.bottom}}) {
    gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, colour);
    gdi::HGDIOBJ old = gdi::SelectObject(draw.hdc, pen);
    gdi::MoveToEx(draw.hdc, draw.rc.left, y, nullptr);
    gdi::LineTo(draw.hdc, draw.rc.right, y);
    // The pen must be out of the DC before it can be deleted.
    gdi::SelectObject(draw.hdc, old);
    gdi::DeleteObject(pen);
  }
}

std::u16string ItemText(HWND list, int row, int column) {
  // Room for 256 units and a terminator. As it is zeroed, a call that writes nothing gives an
  // empty text.
  char16_t buffer[257] = {};
  orv::UberListGetItemText(list, row, column, buffer, 257);
  return buffer;
}

// The part of a source after the marker: an art row's second line.
std::u16string SecondText(const std::u16string& source) {
  const std::size_t at = source.find(kSecondTextMarker);
  // The marker itself is skipped. A source without one has no second line.
  return at == std::u16string::npos ? std::u16string() : source.substr(at + std::char_traits<char16_t>::length(kSecondTextMarker));
}

int TextWidth(gdi::HDC dc, const std::u16string& text) {
  gdi::SIZE size{};
  gdi::GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// Pseudo rows carry no text of their own: their label is drawn where the text would be.
void DrawPseudoLabel(HWND list, const lv::NMCUSTOMDRAW& draw) {
  const auto flags = static_cast<std::uint32_t>(draw.lItemlParam);
  // The flags are tried in this order and the first match wins. With art shown the All and Unknown
  // labels are left to DrawArtRow, so just the shuffle label is drawn here.
  std::uint32_t label = 0;
  if (flags & kRowShuffleAll)
    label = 233;
  else if ((flags & kRowAll) && !Nav().artShown)
    label = 232;
  else if ((flags & kRowUnknown) && !Nav().artShown)
    label = 234;
  if (label == 0) return;
  ui::RECT text{};
  // LVM_GETITEMRECT reads from the left field which part of the row is wanted, so it has to be set
  // before the call.
  text.left = lv::LVIR_LABEL;
  if (!ui::SendMessage(list, lv::LVM_GETITEMRECT, draw.dwItemSpec, reinterpret_cast<ui::LPARAM>(&text))) return;
  ui::RECT box = {text.left, draw.rc.top, draw.rc.right, draw.rc.bottom};
  const std::u16string words = LoadText(label);
  gdi::SetBkMode(draw.hdc, gdi::TRANSPARENT);
  gdi::DrawText(draw.hdc, words.c_str(), -1, &box, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
}

// An art row: the picture centred vertically, then one or two lines of text beside it.
void DrawArtRow(HWND list, const lv::NMCUSTOMDRAW& draw) {
  const int row = static_cast<int>(draw.dwItemSpec);
  const auto flags = static_cast<std::uint32_t>(draw.lItemlParam);
  const int margin = 2 * orv::ScreenDpiX / 96;
  int cellWidth = 0, cellHeight = 0;
  // Stays 0 by 0 without a large list, in which case no picture is drawn either.
  if (P().largeImages) gdi::ImageList_GetIconSize(P().largeImages, &cellWidth, &cellHeight);
  lv::LVITEM item;
  item.mask = lv::LVIF_IMAGE | lv::LVIF_STATE;
  // The state is read along with the image because the overlay mark is kept in its bits, and they
  // are passed on to the drawing call.
  item.stateMask = kOverlayMask;
  item.iItem = row;
  // The text box starts after the picture's cell; the picture sits at the row's left edge.
  if (P().largeImages && orv::UberListGetItem(list, &item) && item.iImage >= 0) {
    // Half the height left over goes above the picture: a cell of 50 in a row of 60 starts 5 below
    // the row's top.
    gdi::ImageList_Draw(P().largeImages, item.iImage, draw.hdc, margin,
                        draw.rc.top + (draw.rc.bottom - draw.rc.top - cellHeight) / 2,
                        gdi::ILD_TRANSPARENT | (item.state & kOverlayMask));
  }
  if (flags & kRowShuffleAll) return;  // its label comes after the row
  std::u16string first = ItemText(list, row, 0);
  std::u16string second = SecondText(ItemText(list, row, 1));
  // The row reads "Album (Artist)"; its two lines give the artist a line of its own.
  if (const std::u16string shown = u" (" + second + u")"; !second.empty() && first.ends_with(shown))
    first.resize(first.size() - shown.size());
  // Set before anything is measured, so these labels are centred and folded like ordinary text.
  if (flags & kRowAll)
    first = LoadText(232);
  else if (first.empty())
    first = LoadText(234);
  const int left = draw.rc.left;
  const int width = std::max(draw.rc.right - margin - left, 0);
  gdi::SetBkMode(draw.hdc, gdi::TRANSPARENT);
  gdi::SIZE line{};
  // "Ag" has both a tall letter and one that reaches below the line, so every row gets the same
  // line height whatever its own letters are.
  gdi::GetTextExtentPoint32(draw.hdc, u"Ag", 2, &line);
  const COLORREF colour = gdi::GetTextColor(draw.hdc);
  bool secondPlain = false;
  if (second.empty() && TextWidth(draw.hdc, first) > width) {
    // One text too long for a line goes on over the second at its last space that fits.
    int fit = 0;
    gdi::SIZE size{};
    gdi::GetTextExtentExPoint(draw.hdc, first.data(), static_cast<int>(first.size()), width, &fit, nullptr, &size);
    // The search starts at the first unit that did not fit, as that may be the space: if 13 units
    // of "Greatest Hits Live" fit, it splits into "Greatest Hits" and "Live". Without a space
    // after the first unit the text stays on one line and ends in an ellipsis.
    const std::size_t space = first.rfind(u' ', static_cast<std::size_t>(std::max(fit, 0)));
    if (space != std::u16string::npos && space > 0) {
      second = first.substr(space + 1);
      first.resize(space);
      // The second line is then the same text going on, so it keeps the first line's font and
      // colour.
      secondPlain = true;
    }
  }
  const auto drawLine = [&](const std::u16string& text, int top) {
    ui::RECT box = {left, top, left + width, top + line.cy};
    gdi::DrawText(draw.hdc, text.c_str(), static_cast<int>(text.size()), &box,
                  gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
  };
  const int rowHeight = draw.rc.bottom - draw.rc.top;
  if (second.empty()) {
    drawLine(first, draw.rc.top + (rowHeight - line.cy) / 2);
    return;
  }
  // Both lines are centred as one block: two lines of 20 in a row of 60 start 10 below its top.
  const int top = draw.rc.top + (rowHeight - 2 * line.cy) / 2;
  drawLine(first, top);
  gdi::HGDIOBJ old = nullptr;
  if (!secondPlain) {
    if (P().secondFont) old = gdi::SelectObject(draw.hdc, P().secondFont);
    // The row's colour is given on both sides, which asks for a shade that stands apart from the
    // first line's.
    gdi::SetTextColor(draw.hdc, ContrastColor(colour, colour));
  }
  drawLine(second, top + line.cy);
  // The DC belongs to the list, which goes on drawing with it, so the font and the colour are put
  // back.
  if (old) gdi::SelectObject(draw.hdc, old);
  gdi::SetTextColor(draw.hdc, colour);
}

ui::LRESULT CustomDraw(HWND dialog, lv::NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case lv::CDDS_PREPAINT:
      // Read at the start of each paint, so a changed setting shows at the next one without a
      // registry read per row.
      ReadRowLines();
      if (ui::SendMessage(List(dialog), lv::LVM_GETITEMCOUNT, 0, 0) == 0) {
        DrawEmptyList(draw->nmcd);
        // The notice is already drawn, and the list is told not to paint over it.
        return lv::CDRF_SKIPDEFAULT;
      }
      return lv::CDRF_NOTIFYITEMDRAW;
    case lv::CDDS_ITEMPREPAINT: {
      const bool selected = draw->nmcd.uItemState & lv::CDIS_SELECTED;
      draw->clrText = selected ? Look().selectedText : Look().text;
      draw->clrTextBk = selected ? Look().selectedBackground : Look().background;
      // The stage after painting is needed for labels and lines, which go on top of the row.
      // Column stages are asked for only with art, where DrawArtRow replaces the normal drawing.
      return lv::CDRF_NOTIFYPOSTPAINT | (Nav().artShown ? lv::CDRF_NOTIFYSUBITEMDRAW : 0);
    }
    case lv::CDDS_ITEMPREPAINT | lv::CDDS_SUBITEM:
      if (!Nav().artShown) return lv::CDRF_DODEFAULT;
      DrawArtRow(List(dialog), draw->nmcd);
      return lv::CDRF_SKIPDEFAULT;
    case lv::CDDS_ITEMPOSTPAINT:
      DrawPseudoLabel(List(dialog), draw->nmcd);
      DrawLines(draw->nmcd);
      return lv::CDRF_DODEFAULT;
    default: return lv::CDRF_DODEFAULT;
  }
}

// Set while the list answers PrefetchArt, to tell it that the row it touched really had no image
// and has been queued.
bool g_prefetchQueued = false;

bool RowVisible(HWND list, int row) {
  const int top = orv::UberListGetTopIndex(list);
  // A page size of 0 is raised to 1, so the top row always counts as visible. With top 10 and 6
  // rows a page, rows 10 to 15 are.
  return row >= top && row < top + std::max(orv::UberListGetCountPerPage(list), 1);
}

void SetRowImage(HWND list, int row, int image) {
  lv::LVITEM item;
  item.mask = lv::LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  orv::UberListSetItem(list, &item);
  orv::UberListRedrawItems(list, row, row);
}

// Takes over the result and frees it at the end, on every path through the function.
void ArtReady(HWND dialog, int row, ArtResult* result) {
  HWND list = List(dialog);
  int image = result->image;
  // The result names just a cache key here. If the cache no longer has the picture, the no-art
  // image stands in.
  if (image == kArtFromCache) {
    image = LookupArtCache(result->key);
    if (image < 0) image = NoArtImage();
  }
  if (result->icon) {
    const std::int32_t added =
        P().largeImages ? AddIconCentered(P().largeImages, result->icon, result->width, result->height) : -2;
    // Adding an icon copies it into the image list, so the handle is destroyed whether or not that
    // worked. With no large list, -2 counts as a failure and the image chosen before is kept.
    gdi::DestroyIcon(result->icon);
    if (added >= 0) {
      image = added;
      if (result->loaded) StoreArtCache(result->key, added);
    }
  }
  // The list may have changed since the art was asked for, so the row has to be checked against
  // the present count.
  if (Nav().artShown && row >= 0 && row < orv::UberListGetItemCount(list)) SetRowImage(list, row, image);
  delete result;
}

// From the row after `row`, round the list: the first row off the page still without its art.
void PrefetchArt(HWND dialog, int row) {
  HWND list = List(dialog);
  const int count = orv::UberListGetItemCount(list);
  if (!Nav().artShown || count == 0 || orv::UberListGetCountPerPage(list) <= 0) return;
  for (int step = 1; step <= count; ++step) {
    // Wraps past the end: from row 8 of 10 it goes to 9, then 0, 1 and so on, and stops on coming
    // back to 8.
    const int next = (row + step) % count;
    if (next == row) return;
    if (RowVisible(list, next)) continue;
    lv::LVITEM item;
    item.mask = lv::LVIF_IMAGE;
    item.iItem = next;
    // Raised just around the call below. It makes the list's request leave the loader's sort key
    // alone and report through g_prefetchQueued.
    Nav().prefetching = true;
    g_prefetchQueued = false;
    orv::UberListGetItem(list, &item);  // an unset image asks the dialog, which queues the row
    Nav().prefetching = false;
    // One row for each message. A row that already has its image sends no request, so the search
    // moves on to the next.
    if (g_prefetchQueued) return;
  }
}

// The skinned popup's look: the rows' colours, the highlight's, grey text, a width of the screen less an
// icon, half a small icon on each side and a finger's room above and below each item.
void SetUpTouchPopups() {
  orv::UberPopupMenuParams& look = P().popupLook;
  // Starts from an empty structure each time: the images below are appended at pairCount and would
  // pile up when the dialog is opened again.
  look = orv::UberPopupMenuParams{};
  look.size = sizeof look;
  look.backColour = Look().background;
  look.textColour = Look().text;
  look.highlightBackColour = gdi::GetSysColor(gdi::COLOR_HIGHLIGHT);
  look.highlightTextColour = gdi::GetSysColor(gdi::COLOR_HIGHLIGHTTEXT);
  look.greyColour = gdi::GetSysColor(gdi::COLOR_GRAYTEXT);
  look.maxWidth = ui::GetSystemMetrics(ui::SM_CXSCREEN) - ui::GetSystemMetrics(ui::SM_CXICON);
  const int half = ui::GetSystemMetrics(ui::SM_CXSMICON) / 2;
  const int border = ui::GetSystemMetrics(ui::SM_CYBORDER);
  const int extra = GetPluginPixels(u"BrowserExtraPad", 0);
  look.marginLeft = look.marginRight = half;
  // With a border of 1 and no extra padding this is 8 above and 10 below; BrowserExtraPad is added
  // to both.
  look.marginTop = 8 * border + extra;
  look.marginBottom = 10 * border + extra;
  look.imageList = P().smallImages;
  constexpr std::pair<std::uint32_t, std::int32_t> kImages[] = {{kCmdPlay, 8},  {kCmdEnqueue, 11},       {kCmdHome, 2},
                                                                {kCmdDone, 0}, {kCmdAddToPodcasts, 5}, {kCmdBookmark, 6}};
  for (const auto& [command, image] : kImages) look.pairs[look.pairCount++] = {command, image};
}

// Touch mode with the skinned popups: a Back/Play bar, the row popup by gesture. Otherwise Play and a
// Menu holding the row popup.
void CreateBrowserMenuBar(HWND dialog, bool touch) {
  // Loaded for both kinds of menu bar, as gestures open it either way, and destroyed with the
  // dialog.
  P().rowMenu = lv::LoadMenu(kModuleName, 116);
  P().touchPopups = touch && GetPluginDword(u"BrowserNewPopups", 1) != 0;
  lv::SHMENUBARINFO bar;
  bar.hwndParent = dialog;
  bar.hInstRes = kModuleName;
  bar.dwFlags = orv::MBF_BACK_KEY;
  if (!P().touchPopups) {
    bar.nToolBarId = 103;
    orv::CreateDialogMenuBar(&bar);
    return;
  }
  SetUpTouchPopups();
  lv::HMENU keys = lv::CreateMenu();
  lv::AppendMenu(keys, lv::MF_STRING, kCmdBack, LoadText(237).c_str());
  lv::AppendMenu(keys, lv::MF_STRING, kCmdPlay, LoadText(238).c_str());
  // Under MBF_FROM_MENU this field carries a menu handle instead of a resource id. The menu is
  // needed just for the call and is destroyed right after it.
  bar.nToolBarId = reinterpret_cast<std::uintptr_t>(keys);
  bar.dwFlags = orv::MBF_FROM_MENU;
  orv::CreateDialogMenuBar(&bar);
  lv::DestroyMenu(keys);
  // The Back key comes to the dialog, press and release, as WM_HOTKEY.
  if (bar.hwndMB) ui::SendMessage(bar.hwndMB, lv::SHCMBM_OVERRIDEKEY, orv::kBackKey, orv::kBackKeyOverride);
}

void InitDialog(HWND dialog) {
  P().activation = plat::shell::SHACTIVATEINFO{};
  // Goes from 0 to 1 when the dialog first shows and to 2 when its level is built. Nav() outlives
  // the dialog, so what an earlier run left is reset here, but not the depth and view, which bring
  // the user back to the same place.
  Nav().showState = 0;
  Nav().backPressed = false;
  Nav().artShown = false;
  P().background = gdi::CreateSolidBrush(Look().background);
  orv::SHINITDLGINFO init;
  init.dwMask = orv::SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = orv::SHIDIF_SIZEDLGFULLSCREEN | 8 | (orv::IsSmartphone() ? 0 : orv::SHIDIF_DONEBUTTON);
  orv::ShellInitDialog(&init);
  const bool touch = IsTouchMode();
  // Takes the place of the dialog's plain list and is found by the same id afterwards. The keys
  // wrap round at the ends only without touch mode.
  HWND list = orv::CreateUberList(List(dialog), orv::ULS_KINETIC | orv::ULS_ANIMATE | (touch ? 0 : orv::ULS_WRAPKEYS));
  if (list) {
    // The list's font (else the dialog's, else the system's) in the chosen weight, taller in touch mode.
    auto font = reinterpret_cast<gdi::HGDIOBJ>(ui::SendMessage(list, ui::WM_GETFONT, 0, 0));
    if (!font) font = reinterpret_cast<gdi::HGDIOBJ>(ui::SendMessage(dialog, ui::WM_GETFONT, 0, 0));
    if (!font) font = gdi::GetStockObject(gdi::SYSTEM_FONT);
    gdi::LOGFONT look{};
    if (gdi::GetObject(font, sizeof look, &look) > 0) {
      look.lfWeight = static_cast<std::int32_t>(GetPluginDword(u"BrowserTouchWeight", 600));
      // Scales in proportion to 24: a height of -12 with 36 set becomes -18. The sign is kept, and
      // with it what kind of height it is.
      if (touch) look.lfHeight = look.lfHeight * GetPluginPixels(u"BrowserTouchHeight", 24) / 24;
      P().listFont = gdi::CreateFontIndirect(&look);
      // The same font in normal weight, so the second line differs from the first in weight alone.
      look.lfWeight = 400;
      P().secondFont = gdi::CreateFontIndirect(&look);
      if (P().listFont) ui::SendMessage(list, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(P().listFont), 1);
    }
    ui::SendMessage(list, lv::LVM_SETIMAGELIST, lv::LVSIL_SMALL, reinterpret_cast<ui::LPARAM>(P().smallImages));
    ui::SendMessage(list, lv::LVM_SETBKCOLOR, 0, Look().background);
    for (int column = 0; column < 2; ++column) {
      lv::LVCOLUMN c;
      c.mask = lv::LVCF_WIDTH;
      // Layout gives column 0 its real width. Column 1 stays at 0 and holds each row's source out
      // of sight.
      c.cx = column == 0 ? 200 : 0;
      ui::SendMessage(list, lv::LVM_INSERTCOLUMN, column, reinterpret_cast<ui::LPARAM>(&c));
    }
    orv::UberListSetColors(list, Look().selectedText, Look().selectedBackground, nullptr);
    if (std::u16string letters; touch && GetPluginString(u"BrowserIndices", &letters))
      orv::UberListSetAlphabet(list, letters.c_str());
  }
  CreateBrowserMenuBar(dialog, touch);
  // Set before the layout and the status update. It is also what stops RunMediaBrowser from
  // opening a second dialog.
  State().dialog = dialog;
  Layout(dialog);
  UpdateStatus(dialog);
  ui::SetTimer(dialog, kTimerStatus, 1000, nullptr);
  if (list) ui::SetFocus(list);
}

void ClearRowMarks(HWND list) {
  const int row = SelectedRow(list);
  if (row < 0) return;
  // Clears just the overlay bits; the selection and the row's other states are outside the mask.
  orv::UberListSetItemState(list, row, 0, kOverlayMask);
  orv::UberListRedrawItems(list, row, row);
}

// Gesture values: 1 the row popup at the point, 2 Back, 3 open the row, 4 Enqueue.
void Act(HWND dialog, std::uint32_t value, ui::POINT at, std::uint32_t align) {
  switch (value) {
    case 1:
      // The popup's choice comes back to the dialog as WM_COMMAND, and InitMenu greys what does
      // not apply just before it opens.
      if (lv::HMENU rows = P().rowMenu ? lv::GetSubMenu(P().rowMenu, 0) : nullptr) {
        if (P().touchPopups)
          orv::TrackUberPopupMenu(rows, align, at.x, at.y, dialog, &P().popupLook);
        else
          lv::TrackPopupMenuEx(rows, align, at.x, at.y, dialog, nullptr);
      }
      break;
    case 2: Back(dialog); break;
    case 3: Navigate(dialog, 0); break;
    case 4: RowCommand(dialog, 2); break;
    default: break;
  }
}

// The views of the Playlists row and after it enqueue through their own rows, so a tap on the icon opens
// the popup there instead.
bool InListOrGuideView() {
  std::lock_guard lock(State().urlLock);
  // The same number CurrentViewRows gives for playlists. The upper limit leaves out the search
  // view, which comes right before the now-playing one: with three guide entries and nothing
  // removed, views 9 to 13 qualify.
  const std::int32_t playlists = 9 - State().removedRows;
  return Nav().depth >= 1 && Nav().view >= playlists && Nav().view < NowPlayingView() - 1;
}

ui::LRESULT ListNotify(HWND dialog, const ui::NMHDR* header, ui::LPARAM lParam) {
  // Read where a gesture needs it: the list notifies every row it inserts, and each read asks the registry.
  const auto touch = [] { return IsTouchMode(); };
  const auto point = [&] { return reinterpret_cast<const orv::NMULPOINT*>(lParam)->pt; };
  switch (header->code) {
    case lv::LVN_ITEMACTIVATE: {
      const auto* tap = reinterpret_cast<const lv::NMITEMACTIVATE*>(lParam);
      std::uint32_t value = GetPluginDword(u"BrowserGestureIcon", 5);
      // The part that counts as the icon, with half as much again in touch mode: 24 pixels instead
      // of 16.
      const int icon = ui::GetSystemMetrics(ui::SM_CXSMICON) * (touch() ? 3 : 2) / 2;
      // Enter opens the row; only the stylus taps an icon.
      if (value == 0 || tap->ptAction.x > icon || std::exchange(Nav().enterPressed, false)) value = 3;
      // 5 is no action of its own but picks one by view: the popup among playlists and guide
      // pages, enqueue elsewhere.
      if (value == 5) value = InListOrGuideView() ? 1 : 4;
      ui::POINT at = tap->ptAction;
      // The tap is given in the list's coordinates, while popups are placed in the screen's.
      ui::MapWindowPoints(List(dialog), nullptr, &at, 1);
      Act(dialog, value, at, lv::TPM_LEFTALIGN);
      return 0;
    }
    case lv::LVN_GETDISPINFO: {
      auto* info = reinterpret_cast<lv::NMLVDISPINFO*>(lParam);
      // Without art the rows have images of their own, so there is nothing to supply.
      if (!Nav().artShown || !(info->item.mask & lv::LVIF_IMAGE) || info->item.iSubItem != 0) return 0;
      // The placeholder stays with the row until its art arrives.
      info->item.iImage = kArtPlaceholderImage;
      // Makes the list keep the placeholder, so it does not ask again each time the row is drawn,
      // and one request for art is posted.
      info->item.mask |= lv::LVIF_DI_SETITEM;
      // Requests for rows in view are ranked around the top row. A prefetch looks beyond the page
      // and must not move that point.
      if (!Nav().prefetching) SetArtSortKey(orv::UberListGetTopIndex(List(dialog)));
      g_prefetchQueued = Nav().prefetching;
      // Posted, so the request is queued after the list has finished the call it is now in.
      ui::PostMessage(dialog, BMSG_LOAD_ART, static_cast<ui::WPARAM>(info->item.iItem), 0);
      return 0;
    }
    case orv::ULN_SCROLLED:
      if (Nav().artShown) {
        // Each scroll notice passes on whether the list still moves, so one that finds it at rest
        // lifts the pause.
        SetArtScrollPause(orv::UberListIsScrolling(List(dialog)) != 0);
        QueueArtRequest(List(dialog), -1);
      }
      return 0;
    case lv::LVN_KEYDOWN: {
      const auto* key = reinterpret_cast<const lv::NMLVKEYDOWN*>(lParam);
      if (key->wVKey == ui::VK_LEFT) Back(dialog);
      if (key->wVKey == ui::VK_RIGHT) Navigate(dialog, 0);
      // Kept for the activation that may follow, which does not itself say whether it came from a
      // key or a tap.
      Nav().enterPressed = key->wVKey == ui::VK_RETURN;
      return 0;
    }
    case orv::ULN_SWIPERIGHT: Act(dialog, GetPluginDword(u"BrowserGestureRight", 4), point(), lv::TPM_RIGHTALIGN); return 0;
    case orv::ULN_SWIPELEFT: Act(dialog, GetPluginDword(u"BrowserGestureLeft", 1), point(), lv::TPM_LEFTALIGN); return 0;
    case orv::ULN_PRESSQUERY:
    case orv::ULN_KEYPRESSQUERY:
      if (!touch()) return 0;
      // Remembered here and carried out when the hold completes. Unset, a press assigns nothing
      // and is refused, while the action key enqueues.
      Nav().armed = GetPluginDword(header->code == orv::ULN_PRESSQUERY ? u"BrowserGestureHold" : u"BrowserGestureAction",
                                   header->code == orv::ULN_PRESSQUERY ? 0 : 4);
      return Nav().armed == 0 ? 1 : 0;  // nothing assigned: the hold is refused
    case orv::ULN_HOLD:
      if (touch()) {
        ui::RECT client;
        ui::GetClientRect(dialog, &client);
        // The popup is centred on the dialog's width, at the height of the press.
        ui::POINT middle = {client.right / 2, 0};
        ui::ClientToScreen(dialog, &middle);
        Act(dialog, Nav().armed, {middle.x, point().y}, lv::TPM_CENTERALIGN);
      } else {
        // The progress marks are taken off before the row is enqueued, so none is left showing.
        ClearRowMarks(List(dialog));
        RowCommand(dialog, 2);
      }
      return 0;
    case orv::ULN_HOLDPROGRESS: {
      const int row = SelectedRow(List(dialog));
      // Each progress notice turns the mark on or off, which makes it blink while the hold lasts.
      // Its end clears the mark.
      if (row >= 0) ToggleRowMark(List(dialog), row);
      return 0;
    }
    case orv::ULN_PRESSEND: ClearRowMarks(List(dialog)); return 0;
    default: return 0;
  }
}

intptr_t BrowserDialogProc(HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    // Answers 0 because InitDialog sets the focus itself; anything else would let the dialog
    // manager move it.
    case ui::WM_INITDIALOG: InitDialog(dialog); return 0;
    case ui::WM_WINDOWPOSCHANGED:
      // The level is built once the dialog first shows, not while it is still being made.
      if (Nav().showState == 0 && lParam != 0 &&
          (reinterpret_cast<const ui::WINDOWPOS*>(lParam)->flags & ui::SWP_SHOWWINDOW) != 0) {
        // showState leaves 0 here, so later position changes do not start the timer again.
        ui::SetTimer(dialog, kTimerFirstShow, 200, nullptr);
        Nav().showState = 1;
      }
      return 0;
    case ui::WM_SIZE: Layout(dialog); return 1;
    case ui::WM_TIMER:
      if (wParam == kTimerFirstShow) {
        ui::KillTimer(dialog, kTimerFirstShow);
        Nav().showState = 2;
        // The rebuild adds the one back: a browser closed on level 2 opens there again, and one at
        // depth 0 goes to -1 and gets the start list. The last argument leaves out the slide.
        --Nav().depth;
        Navigate(dialog, -1, true);
      } else if (wParam == kSlideTimer) {
        SlideTick();
      } else if (wParam == kTimerStatus) {
        UpdateStatus(dialog);
      } else if (wParam == kTimerSearch) {
        ui::KillTimer(dialog, kTimerSearch);
        // The box may have been closed during the half second. The -2 keeps the selected row.
        if (Shown(dlg::GetDlgItem(dialog, kSearchId))) Navigate(dialog, -2);
      } else if (wParam == kTimerDownloads) {
        if (!AnyRowHasFlag(List(dialog), kRowDownload))
          ui::KillTimer(dialog, kTimerDownloads);
        else
          UpdateDownloadProgress(dialog);
      } else if (wParam == kTimerMessage) {
        // Stopped by hand, as a timer would fire again. The library status is shown at once and
        // its regular update resumes.
        ui::KillTimer(dialog, kTimerMessage);
        UpdateStatus(dialog);
        ui::SetTimer(dialog, kTimerStatus, 1000, nullptr);
      }
      return 1;
    case BMSG_NAVIGATE:
      // Set for this one navigation and cleared after it, so a later delete cannot inherit the
      // word.
      g_navigationWord = wParam;
      Navigate(dialog, static_cast<std::int32_t>(lParam));
      g_navigationWord = 0;
      return 1;
    case BMSG_LOAD_ART: QueueArtRequest(List(dialog), static_cast<std::int32_t>(wParam)); return 1;
    case BMSG_ART_READY: ArtReady(dialog, static_cast<int>(wParam), reinterpret_cast<ArtResult*>(lParam)); return 1;
    case BMSG_PREFETCH_ART: PrefetchArt(dialog, static_cast<int>(wParam)); return 1;
    case ui::WM_COMMAND:
      switch (static_cast<std::uint32_t>(wParam & 0xFFFF)) {
        case dlg::IDOK:
          // On a smartphone the middle key opens the row; elsewhere OK is the title bar's button
          // and closes the dialog.
          if (orv::IsSmartphone())
            Navigate(dialog, 0);
          else
            dlg::EndDialog(dialog, 1);
          return 1;
        case dlg::IDCANCEL:
        case kCmdBack: Back(dialog); return 1;
        case kCmdDone: dlg::EndDialog(dialog, 2); return 1;
        case kCmdHome:
          // A depth of -1 leads straight to the start list, from whatever level.
          Nav().depth = -1;
          Navigate(dialog, -1);
          return 1;
        case kSearchId:
          // Two characters or more search, half a second after the last keystroke.
          if (((wParam >> 16) & 0xFFFF) == lv::EN_CHANGE) {
            std::u16string text = ui::GetWindowTextString(dlg::GetDlgItem(dialog, kSearchId));
            // Each change stops the running wait, so the half second counts from the last one. A
            // text cut to one character is stored but starts no search.
            ui::KillTimer(dialog, kTimerSearch);
            const bool search = text.size() >= 2;
            SetSearchText(std::move(text), search);
            if (search) ui::SetTimer(dialog, kTimerSearch, 500, nullptr);
          }
          return 1;
        case kCmdPlay: RowCommand(dialog, 1); return 1;
        case kCmdEnqueue: RowCommand(dialog, 2); return 1;
        case kCmdDelete: RowCommand(dialog, 3); return 1;
        case kCmdBookmark: Bookmark(dialog); return 1;
        case kCmdAddToPodcasts: AddSelectedRowAsFeed(dialog); return 1;
        case kCmdReloadIf: {
          std::lock_guard lock(State().urlLock);
          // Held across the test and the navigation, so the view numbers compared here are still
          // right when the level is rebuilt.
          const Navigation& nav = Nav();
          const ViewRows views = CurrentViewRows();
          const bool shown = nav.depth >= 1;
          // 100 reloads any level except the start list; 120, 121 and 122 reload just the podcast,
          // playlist or web guide view, if that is the one shown.
          const bool reload = (lParam == 100 && nav.depth != 0) || (lParam == 120 && shown && nav.view == views.podcasts) ||
                              (lParam == 121 && shown && nav.view == views.playlists) ||
                              (lParam == 122 && shown && nav.view == views.webGuide);
          if (reload) {
            // Lowered by one and raised again by the rebuild, so the user stays on the same level.
            --Nav().depth;
            Navigate(dialog, -2);
          }
          return 1;
        }
        case kCmdListChanged: {
          // The lock does not stop a message handled in the middle of a navigation on this same
          // thread; the busy count does.
          std::lock_guard lock(State().urlLock);
          // Only when no other navigation is under way.
          if (++P().busy == 1) {
            Navigation& nav = Nav();
            const ViewRows views = CurrentViewRows();
            // 1 goes to the start list from anywhere, 0 refreshes it only where it is already
            // shown. Otherwise a web guide level is rebuilt in place.
            if (lParam == 1 || (lParam == 0 && nav.depth < 1)) {
              nav.depth = -1;
              Navigate(dialog, -2);
            } else if (nav.depth >= 1 && nav.view >= views.webGuide && nav.view < views.search) {
              --nav.depth;
              Navigate(dialog, -2);
            }
          }
          // Taken back whether or not anything was rebuilt, to match the increment in the test
          // above.
          --P().busy;
          return 1;
        }
        default: return 0;
      }
    case ui::WM_HOTKEY:
      // The key code is in the high word. While the search box has the focus, Back belongs to the
      // text and is passed on.
      if (static_cast<std::uint32_t>((lParam >> 16) & 0xFFFF) == orv::kBackKey &&
          ui::GetFocus() == dlg::GetDlgItem(dialog, kSearchId)) {
        orv::SendBackToFocusWindow(message, wParam, lParam);
      } else if (static_cast<std::uint32_t>((lParam >> 16) & 0xFFFF) == orv::kBackKey) {
        const bool keyUp = (lParam & 0x1000) != 0;
        // Below the start list the press goes back at once; on it the release does. The release is
        // judged by the depth at the press, so a press on level 1 that lands on the start list
        // does not also close the dialog when the key comes up.
        if (!keyUp) {
          Nav().backDepth = Nav().depth;
          Nav().backPressed = true;
          if (Nav().depth >= 1) Back(dialog);
        } else if (std::exchange(Nav().backPressed, false) && Nav().backDepth < 1) {
          // A release whose press closed another window over this one (a sheet, a menu) is not ours.
          Back(dialog);
        }
      }
      return 1;
    case ui::WM_NOTIFY: {
      auto* header = reinterpret_cast<ui::NMHDR*>(lParam);
      if (!header || header->idFrom != kListId) return 0;
      if (header->code == lv::NM_CUSTOMDRAW) {
        // The list reads its answer from DWL_MSGRESULT, and the 1 returned just says that there is
        // one.
        ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, CustomDraw(dialog, reinterpret_cast<lv::NMLVCUSTOMDRAW*>(lParam)));
        return 1;
      }
      ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, ListNotify(dialog, header, lParam));
      return 1;
    }
    case ui::WM_INITMENUPOPUP: InitMenu(reinterpret_cast<lv::HMENU>(wParam)); return 0;
    case ui::WM_ACTIVATE: plat::shell::SHHandleWMActivate(dialog, wParam, lParam, &P().activation, 0); return 0;
    case ui::WM_SETTINGCHANGE: plat::shell::SHHandleWMSettingChange(dialog, wParam, lParam, &P().activation); return 0;
    case ui::WM_CTLCOLORSTATIC:
      gdi::SetTextColor(reinterpret_cast<gdi::HDC>(wParam), Look().text);
      gdi::SetBkColor(reinterpret_cast<gdi::HDC>(wParam), Look().background);
      // The brush stays the dialog's property and is deleted when it closes.
      return reinterpret_cast<intptr_t>(P().background);
    case ui::WM_DESTROY:
      // Ended while the window and its list still exist.
      EndSlide();
      if (P().listFont) gdi::DeleteObject(P().listFont);
      P().listFont = nullptr;
      if (P().secondFont) gdi::DeleteObject(P().secondFont);
      P().secondFont = nullptr;
      if (P().background) gdi::DeleteObject(P().background);
      P().background = nullptr;
      // Once loading stopped nothing more is posted; what was, the window would never take.
      ShowAlbumArt(dialog, false);
      DropPendingArt(dialog);
      ui::KillTimer(dialog, kTimerStatus);
      ui::KillTimer(dialog, kTimerDownloads);
      if (P().rowMenu) lv::DestroyMenu(P().rowMenu);
      P().rowMenu = nullptr;
      // Lets RunMediaBrowser open the next dialog.
      State().dialog = nullptr;
      return 0;
    default: return 0;
  }
}

}  // namespace

gdi::HIMAGELIST CreateArtImageList() {
  // Made once and kept until quit, since cached art is remembered by its index in this list.
  if (P().largeImages) return P().largeImages;
  std::int32_t width = 0, height = 0;
  AlbumArtSize(&width, &height);
  RegisterArtImageSize(width, height);
  // Rounded up to an even number: 49 becomes 50, and 50 stays.
  const int cellWidth = (width + 1) & ~1;
  // One pixel, scaled with the screen, is added before rounding up: a height of 50 at 96 dpi gives
  // 52.
  const int cellHeight = (height + (orv::ScreenDpiY + 48) / 96 + 1) & ~1;
  gdi::HIMAGELIST list = gdi::ImageList_Create(cellWidth, cellHeight, gdi::ILC_COLOR24 | gdi::ILC_MASK, 64, 16);
  if (!list) return nullptr;
  if (gdi::HIMAGELIST small = P().smallImages) {
    int iconWidth = 0, iconHeight = 0;
    gdi::ImageList_GetIconSize(small, &iconWidth, &iconHeight);
    // The small icons are copied first and in order, so a row's image number means the same after
    // ShowAlbumArt has swapped the lists.
    for (int i = 0; i < gdi::ImageList_GetImageCount(small); ++i) {
      gdi::HICON icon = gdi::ImageList_GetIcon(small, i, 0);
      if (AddIconCentered(list, icon, iconWidth, iconHeight) < 0) gdi::ImageList_AddIcon(list, nullptr);
      if (icon) gdi::DestroyIcon(icon);
    }
    // Overlays belong to the image list and do not come along with the copied icons, so they are
    // set again.
    gdi::ImageList_SetOverlayImage(list, 11, 1);
    gdi::ImageList_SetOverlayImage(list, 17, 2);
  }
  P().largeImages = list;
  const std::u16string picture = plat::folders::ProgramFolder() + u"/small_album.jpg";
  if (gdi::HBITMAP bitmap = LoadArtPicture(picture, cellWidth, cellHeight)) {
    // If the picture is missing or cannot be added, the no-art image stays what it was. The list
    // has its own copy, so the bitmap is deleted.
    if (const std::int32_t index = AddBitmapCentered(list, bitmap); index >= 0) SetNoArtImage(index);
    gdi::DeleteObject(bitmap);
  }
  return list;
}

void ShowAlbumArt(HWND dialog, bool on) {
  HWND list = List(dialog);
  // Asking for art without a large image list leaves it off, so the rest can rely on artShown
  // alone.
  const bool art = on && P().largeImages && list;
  // The lists are swapped only on a real change, which spares the control a needless reset at each
  // step.
  if (art != Nav().artShown && list)
    ui::SendMessage(list, lv::LVM_SETIMAGELIST, lv::LVSIL_SMALL,
                    reinterpret_cast<ui::LPARAM>(art ? P().largeImages : P().smallImages));
  Nav().artShown = art;
  if (art)
    StartArtLoading(list);
  else
    StopArtLoading();
}

void RunMediaBrowser(HWND owner) {
  if (State().dialog) return;  // one browser at a time
  // The player's playlist colours, made distinct from the highlight.
  {
    // The host is asked to set a row's colours in a memory DC, and they are read back from it, so
    // nothing is drawn on the screen.
    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::HDC dc = gdi::CreateCompatibleDC(screen);
    gdi::ReleaseDC(nullptr, screen);
    orv::HostOwnerDrawItem item{};
    item.itemAction = 1;
    item.deviceContext = dc;
    if (dc && HostCall(orv::HOSTMSG_GET_ROW_COLORS, &item, orv::kHostOwnerDrawItemSize, nullptr, 0) != orv::kHostMsgFailed) {
      const COLORREF highlight = gdi::GetSysColor(gdi::COLOR_HIGHLIGHT);
      // The background is settled first, because the text colour is then made to contrast with it.
      Look().background = ContrastColor(gdi::GetBkColor(dc), highlight);
      Look().text = ContrastColor(gdi::GetTextColor(dc), Look().background);
      Look().selectedBackground = highlight;
      Look().selectedText = gdi::GetSysColor(gdi::COLOR_HIGHLIGHTTEXT);
    }
    if (dc) gdi::DeleteDC(dc);
  }
  // The item that names tags; an empty playlist has none, so a fresh item serves.
  orv::MediaItem* names = nullptr;
  std::int32_t first = 0;
  HostCall(orv::HOSTMSG_GET_PLAYLIST_ITEM, &first, sizeof first, &names, orv::kHostMsgPointerSize);
  if (!names) HostCall(orv::HOSTMSG_CREATE_ITEM, nullptr, 0, &names, orv::kHostMsgPointerSize);
  // Without an item to name the tags the browser does not open.
  if (!names) return;
  // Saved so that the owner gets its title back after the dialog has closed.
  const std::u16string title = owner ? ui::GetWindowTextString(owner) : std::u16string();
  MakeCompanions();  // a host that never said its interface is ready
  HostCall(orv::HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0);
  g_names = names;
  const intptr_t result =
      dlg::DialogBoxParam(kModuleName, 101, owner, BrowserDialogProc, reinterpret_cast<ui::LPARAM>(names));
  // Cleared before the release, so the pointer does not outlast the item.
  g_names = nullptr;
  names->Release();
  ReleaseCachedPlaylist();
  StopArtLoading();
  if (owner) {
    ui::SetWindowText(owner, title.c_str());
    ui::SetForegroundWindow(owner);
  }
  // The play button is pressed after the dialog has gone and the owner is in front again.
  if (result == kEndPlay && owner) {
    ui::InvalidateRect(owner, nullptr, true);
    ui::SendMessage(owner, orv::WMU_BUTTON_ACTION, kButtonPlay, 1);  // press, then release
    ui::SendMessage(owner, orv::WMU_BUTTON_ACTION, kButtonPlay, 2);
  }
  ClearBrowserCaches();
}

}  // namespace gen_suite
