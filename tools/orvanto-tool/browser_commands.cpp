// orvanto-tool plugins: the general plug-in records the player loads, "%s [%s]" (description, library
// file) a line. orvanto-tool browse [--path "Artist/Band/Live"]: the rows of a level of the media browser
// over the data folder's library, text<TAB>source a line (the start list without a path; each name of the
// path is chosen as a tap chooses its row).
// orvanto-tool render-browser OUT.png [options]: the browser dialog drawn headless at the device
// profile's screen: the start list, a level of the library (--path), an empty level (--empty, or --hint
// with the view's text), rows of a file (--rows: flags<TAB>image<TAB>text<TAB>source a line; with --art
// as album-art rows whose pictures the art worker loads), the scan status line (--status), settings
// (--set NAME=NUMBER).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <optional>
#include <vector>
#include <filesystem>
#include <string>

#include "command.h"
#include "core_session.h"
#include "folder_scan.h"
#include "core/module_host.h"
#include "core/neighbours/media_library.h"
#include "core/module_registry.h"
#include "controls/list/uber_list.h"
#include "gen_suite/album_art.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_views.h"
#include "gen_suite/library_status.h"
#include "playlist/playlist.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/slide_animation.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "metadata/media_item.h"
#include "platform/controls/controls.h"
#include "platform/device/device.h"
#include "platform/folders/folders.h"
#include "pluginapi/host_requests.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/controls/list_view.h"

namespace {

namespace ui = plat::ui;
namespace reg = plat::registry;

int RunPlugins(std::span<char*> args) {
  if (!args.empty()) return tool::Fail("usage: plugins");
  tool::CoreSession session;
  const orv::ModuleRegistry* registry = session.core().modules().Registry();
  if (!registry) return 0;
  for (orv::GenModule* record : registry->GenModules()) {
    const std::u16string path =
        plat::modules::GetModuleFileName(static_cast<plat::modules::Module>(record->hDllInstance));
    const std::u16string file = path.substr(path.find_last_of(u'/') + 1);
    const std::u16string description = record->description ? record->description : u"";
    std::printf("%s [%s]\n", plat::text::Utf16ToUtf8(description).c_str(), plat::text::Utf16ToUtf8(file).c_str());
  }
  return 0;
}

// The harness stands in for the player: the plug-in key in the data folder's registry, no services.
std::int32_t ToolHost(std::uint32_t id, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_GET_PLUGIN_KEY && out && outSize == sizeof(void*)) {
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
    void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
    std::memcpy(out, &word, sizeof word);
    return 0;
  }
  // No library: a query item is a plain item that nothing answers.
  if ((id == orv::HOSTMSG_CREATE_ITEM || id == orv::HOSTMSG_LIBRARY_NEW_QUERY) && out && outSize == sizeof(void*)) {
    orv::MediaItem* item = orv::CreateMemoryMediaItem();
    std::memcpy(out, &item, sizeof item);
    return 0;
  }
  return orv::kHostMsgFailed;
}

bool OpenRegistry() {
  std::string error;
  if (reg::Open(reg::DefaultPath(), &error) != reg::ERROR_SUCCESS) {
    tool::Fail("the registry store cannot be opened: " + error);
    return false;
  }
  return true;
}

// The core's host calls, with the suite's plug-in key for records that have no module of their own.
std::int32_t LibraryHost(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_GET_PLUGIN_KEY) return ToolHost(id, in, inSize, out, outSize);
  // No skin gives the rows their colours: the browser's own stay.
  if (id == orv::HOSTMSG_GET_ROW_COLORS) return orv::kHostMsgFailed;
  return orv::HostCall(id, in, inSize, out, outSize);
}

// The browser over the data folder's library: the core loads no plug-ins of its own; the suite's
// browser and album-art records are bound to it here as the player binds the loaded library's records.
class LibraryBrowser {
 public:
  LibraryBrowser() : session_(PluginFolder()) {
    for (std::uint32_t index : {gen_suite::kBrowserRecord, kAlbumArtRecord}) {
      gen_suite::Record(index).hostCall = &LibraryHost;
      gen_suite::Record(index).hwndParent = nullptr;
    }
    tool::WaitForLibrary(session_.core());
    // The player's folder watch would rescan its own folders while the browser runs and mark the files
    // scanned from elsewhere missing: the harness browses the library as it was scanned.
    orv::DestroyFolderLists();
    // Nothing plays here: the session counts as ended, so that its timers post no quit into the
    // browser's loop (the one already posted is taken back).
    session_.MarkEnded();
    ui::MSG quit;
    while (ui::PeekMessage(&quit, nullptr, ui::WM_QUIT, ui::WM_QUIT, ui::PM_REMOVE)) {
    }
    gen_suite::AlbumArtInit();
    gen_suite::MediaBrowserInit();
    gen_suite::AlbumArtOnNotify(orv::EVT_STARTED, nullptr, 0, nullptr, 0);
    gen_suite::MediaBrowserOnNotify(orv::EVT_STARTED, nullptr, 0, nullptr, 0);
    if (orv::MediaLibrary* library = gen_suite::GetLibrary()) {
      gen_suite::RefreshSharedLibraryStatus(library);
      library->Release();
    }
  }
  ~LibraryBrowser() {
    gen_suite::MediaBrowserQuit();
    gen_suite::AlbumArtQuit();
    for (std::uint32_t index : {gen_suite::kBrowserRecord, kAlbumArtRecord}) gen_suite::Record(index).hostCall = nullptr;
  }
  LibraryBrowser(const LibraryBrowser&) = delete;
  LibraryBrowser& operator=(const LibraryBrowser&) = delete;

  // False for a library file this program cannot read (damaged, or of a newer schema): the browser
  // would show its levels empty.
  bool LibraryOpen() {
    orv::CoreLibrary* library = session_.core().Library();
    orv::LibraryStatus status;
    return library && library->GetStatus(&status) >= 0 && status.isOpen;
  }

 private:
  static constexpr std::uint32_t kAlbumArtRecord = 7;
  // A folder of no plug-ins: the suite's code runs here itself (the decoders are built in).
  static std::u16string PluginFolder() {
    const std::u16string folder = plat::folders::TempFolder() + u"/no-plugins";
    std::error_code ec;
    std::filesystem::create_directories(plat::text::Utf16ToUtf8(folder), ec);
    return folder;
  }
  tool::CoreSession session_;
};

// The names of a --path, split at '/'.
std::vector<std::u16string> SplitPath(const std::string& path) {
  std::vector<std::u16string> names;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t slash = path.find('/', from);
    const std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (!name.empty()) names.push_back(plat::text::Utf8ToUtf16(name));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return names;
}

// Walks the path in the open dialog, one name a tick: the row showing that name is chosen as a tap
// chooses it. Answers true once the whole path is walked; an error names the first name not found.
struct PathWalk {
  std::vector<std::u16string> names;
  std::size_t next = 0;
  std::string error;

  bool Step(ui::HWND dialog) {
    if (next == names.size()) return true;
    if (gen_suite::SlideActive()) return false;
    ui::HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
    for (int row = 0; row < orv::UberListGetItemCount(list); ++row) {
      if (gen_suite::RowLabel(list, row) != names[next]) continue;
      gen_suite::SelectListRow(list, row);
      ++next;
      ui::SendMessage(dialog, gen_suite::BMSG_NAVIGATE, 0, 0);
      return false;
    }
    error = "no row \"" + plat::text::Utf16ToUtf8(names[next]) + "\" at this level";
    next = names.size();
    ui::PostMessage(dialog, ui::WM_COMMAND, 40009, 0);
    return false;
  }
};
PathWalk g_walk;
std::vector<std::string> g_rows;

void WalkAndList(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::HWND dialog = gen_suite::State().dialog;
  if (!dialog || gen_suite::Nav().showState < 2) return;
  if (!g_walk.Step(dialog)) return;
  ui::KillTimer(nullptr, id);
  ui::HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
  for (int row = 0; row < orv::UberListGetItemCount(list); ++row) {
    char16_t source[1024] = {};
    orv::UberListGetItemText(list, row, 1, source, 1024);
    g_rows.push_back(plat::text::Utf16ToUtf8(gen_suite::RowLabel(list, row)) + "\t" + plat::text::Utf16ToUtf8(source));
  }
  ui::PostMessage(dialog, ui::WM_COMMAND, 40009, 0);
}

int RunBrowse(std::span<char*> args) {
  constexpr const char* kUsage = "usage: browse [--path NAME/NAME/...]";
  if (args.size() == 2 && std::string(args[0]) == "--path")
    g_walk.names = SplitPath(args[1]);
  else if (!args.empty())
    return tool::Fail(kUsage);
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  plat::controls::InitCommonControls();
  LibraryBrowser browser;
  if (!browser.LibraryOpen()) return tool::Fail("the library in the data folder cannot be opened");
  gen_suite::Nav() = gen_suite::Navigation{};
  ui::SetTimer(nullptr, 0, 20, &WalkAndList);
  gen_suite::RunMediaBrowser(nullptr);
  if (!g_walk.error.empty()) return tool::Fail(g_walk.error);
  for (const std::string& row : g_rows) std::printf("%s\n", row.c_str());
  return 0;
}

// What the picture shows besides the start list.
struct Fixture {
  bool empty = false;
  std::u16string hint;
  std::vector<std::vector<std::string>> rows;  // flags, image, text, source
  bool art = false;
  bool status = false;
};
Fixture g_fixture;
std::optional<plat::gdi::RgbImage> g_picture;
int g_ticks = 0;

std::int32_t HostWord(std::uint32_t id) {
  if (!g_fixture.status) return 0;
  switch (id) {
    case orv::HOSTMSG_GET_SCAN_TOTAL: return 120;
    case orv::HOSTMSG_GET_SCAN_PROGRESS: return 1;
    case orv::HOSTMSG_GET_SCAN_ACTIVE: return 20;
    default: return 0;
  }
}

std::int32_t RenderHost(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if ((id == orv::HOSTMSG_GET_SCAN_TOTAL || id == orv::HOSTMSG_GET_SCAN_PROGRESS || id == orv::HOSTMSG_GET_SCAN_ACTIVE) &&
      out && outSize == 4) {
    const std::int32_t value = HostWord(id);
    std::memcpy(out, &value, 4);
    return 0;
  }
  return ToolHost(id, in, inSize, out, outSize);
}

// A picture per album: a square in a colour of its key, with a lighter disc on it.
bool FixtureArt(const gen_suite::ArtRequest& request, plat::gdi::HICON* icon) {
  namespace gdi = plat::gdi;
  std::uint32_t hash = 2166136261u;
  for (char16_t c : gen_suite::ArtKey(request)) hash = (hash ^ c) * 16777619u;
  const int w = request.width, h = request.height;
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP colour = gdi::CreateCompatibleBitmap(screen, w, h);
  gdi::ReleaseDC(nullptr, screen);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, colour);
  const gdi::COLORREF base = gdi::RGB(64 + hash % 160, 64 + (hash >> 8) % 160, 64 + (hash >> 16) % 160);
  gdi::HBRUSH fill = gdi::CreateSolidBrush(base);
  const ui::RECT all = {0, 0, w, h};
  gdi::FillRect(dc, &all, fill);
  gdi::DeleteObject(fill);
  gdi::HBRUSH disc = gdi::CreateSolidBrush(gdi::RGB(240, 240, 240));
  gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, disc);
  gdi::Ellipse(dc, w / 4, h / 4, w * 3 / 4, h * 3 / 4);
  gdi::SelectObject(dc, oldBrush);
  gdi::DeleteObject(disc);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  std::vector<std::uint8_t> opaque(static_cast<std::size_t>((w + 15) / 16 * 2 * h), 0);
  gdi::HBITMAP mask = gdi::CreateBitmap(w, h, 1, 1, opaque.data());
  gdi::ICONINFO info;
  info.hbmColor = colour;
  info.hbmMask = mask;
  *icon = gdi::CreateIconIndirect(&info);
  gdi::DeleteObject(colour);
  gdi::DeleteObject(mask);
  return *icon != nullptr;
}

void FillFixture(ui::HWND dialog) {
  auto& nav = gen_suite::Nav();
  ui::HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
  if (!g_fixture.hint.empty()) {
    nav.emptyText = g_fixture.hint;
    ui::InvalidateRect(list, nullptr, true);
  }
  if (g_fixture.rows.empty()) return;
  ui::SendMessage(list, plat::controls::LVM_DELETEALLITEMS, 0, 0);
  if (g_fixture.art) {
    // The Album view's first level: each row's art is looked up by its album and artist.
    nav.view = 2;
    nav.depth = 1;
    for (const gen_suite::StartRow& start : gen_suite::BuildStartList())
      if (start.view == nav.view) ui::SetWindowText(dialog, start.text.c_str());
    gen_suite::ShowAlbumArt(dialog, true);
  }
  for (const auto& fields : g_fixture.rows) {
    const int row = gen_suite::AddListRow(list, plat::text::Utf8ToUtf16(fields[2]), std::atoi(fields[1].c_str()));
    gen_suite::SetListRowFlags(list, row, static_cast<std::uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 0)));
    std::u16string source = plat::text::Utf8ToUtf16(fields[3]);
    if (!source.empty()) orv::UberListSetItemText(list, row, 1, source.c_str());
  }
}

// Every visible row that names an album has its picture (or the wait is over).
bool ArtSettled(ui::HWND dialog) {
  if (!g_fixture.art && !gen_suite::Nav().artShown) return true;
  ui::HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
  const int top = orv::UberListGetTopIndex(list);
  const int last = std::min(orv::UberListGetItemCount(list), top + orv::UberListGetCountPerPage(list));
  for (int row = top; row < last; ++row) {
    plat::controls::LVITEM item;
    item.mask = plat::controls::LVIF_IMAGE | plat::controls::LVIF_TEXT;
    item.iItem = row;
    char16_t text[8] = {};
    item.pszText = text;
    item.cchTextMax = 8;
    orv::UberListGetItem(list, &item);
    if (text[0] && item.iImage <= gen_suite::kArtPlaceholderImage) return false;
  }
  return true;
}

// Once the first list is built: the fixture goes in; once it is painted: take the screen, then close.
void TakePicture(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::HWND dialog = gen_suite::State().dialog;
  if (gen_suite::Nav().showState < 2 || !dialog) return;
  if (!g_walk.Step(dialog)) return;
  if (g_ticks++ == 0) {
    FillFixture(dialog);
    return;
  }
  // The highlight's slide to the first row has ended; the art has come.
  if (g_ticks < 15 || (!ArtSettled(dialog) && g_ticks < 250)) return;
  if (gen_suite::SlideActive()) return;
  ui::KillTimer(nullptr, id);
  ui::UpdateWindow(dialog);
  g_picture = ui::ScreenImage();
  ui::PostMessage(dialog, ui::WM_COMMAND, 40009, 0);
}

bool ReadRows(const std::string& path, std::string* error) {
  std::string text;
  if (!plat::files::ReadWholeFile(plat::text::PathFromNative(path), &text)) {
    *error = "cannot read " + path + (plat::files::IsSpecialFile(plat::text::PathFromNative(path))
                                          ? ": not a regular file (a pipe, socket or device)"
                                          : "");
    return false;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() < 3) {
      *error = path + ": a row is flags<TAB>image<TAB>text[<TAB>source]: " + line;
      return false;
    }
    fields.resize(4);
    g_fixture.rows.push_back(std::move(fields));
  }
  return true;
}

int RunRenderBrowser(std::span<char*> args) {
  constexpr const char* kUsage =
      "usage: render-browser OUT.png [--path NAME/NAME/...] [--empty] [--hint TEXT] [--rows FILE [--art]] [--status] "
      "[--set NAME=NUMBER]...";
  bool library = false;
  if (args.empty()) return tool::Fail(kUsage);
  const std::string out = args[0];
  std::vector<std::pair<std::u16string, std::uint32_t>> settings;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string option = args[i];
    const bool hasValue = i + 1 < args.size();
    if (option == "--empty") {
      g_fixture.empty = true;
    } else if (option == "--art") {
      g_fixture.art = true;
    } else if (option == "--status") {
      g_fixture.status = true;
    } else if (option == "--hint" && hasValue) {
      g_fixture.hint = plat::text::Utf8ToUtf16(args[++i]);
      g_fixture.empty = true;
    } else if (option == "--path" && hasValue) {
      g_walk.names = SplitPath(args[++i]);
      library = true;
    } else if (option == "--rows" && hasValue) {
      std::string error;
      if (!ReadRows(args[++i], &error)) return tool::Fail(error);
    } else if (option == "--set" && hasValue) {
      const std::string pair = args[++i];
      const std::size_t eq = pair.find('=');
      char* end = nullptr;
      const unsigned long value = eq == std::string::npos ? 0 : std::strtoul(pair.c_str() + eq + 1, &end, 0);
      if (eq == std::string::npos || eq == 0 || !end || *end) return tool::Fail("--set takes NAME=NUMBER: " + pair);
      settings.emplace_back(plat::text::Utf8ToUtf16(pair.substr(0, eq)), static_cast<std::uint32_t>(value));
    } else {
      return tool::Fail(kUsage);
    }
  }
  if (g_fixture.art && g_fixture.rows.empty()) return tool::Fail("--art draws the rows of --rows");
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  if (library && (g_fixture.art || !g_fixture.rows.empty() || g_fixture.empty || g_fixture.status))
    return tool::Fail("--path draws the library's level alone");
  if (!library && !OpenRegistry()) return 1;
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  plat::controls::InitCommonControls();
  // With a path the browser runs over the real library; otherwise over a stand-in with no library.
  std::optional<LibraryBrowser> browser;
  if (library) {
    browser.emplace();
    for (const auto& [name, value] : settings) gen_suite::SetPluginDword(name.c_str(), value);
  } else {
    gen_suite::Record(gen_suite::kBrowserRecord).hostCall = RenderHost;
    for (const auto& [name, value] : settings) gen_suite::SetPluginDword(name.c_str(), value);
    gen_suite::MediaBrowserInit();
  }
  if (g_fixture.status) {
    orv::LibraryStatus open;
    open.isOpen = 1;
    gen_suite::StoreSharedLibraryStatus(open);
  }
  if (g_fixture.art) {
    gen_suite::CreateArtImageList();
    gen_suite::SetArtIconSource(&FixtureArt);
    gen_suite::StartArtWorker();
  }
  if (g_fixture.empty) gen_suite::Nav().depth = 1;  // reopens on the first level of Songs, which lists nothing
  ui::SetTimer(nullptr, 0, 20, &TakePicture);
  gen_suite::RunMediaBrowser(nullptr);
  if (browser)
    browser.reset();
  else
    gen_suite::MediaBrowserQuit();
  if (!g_walk.error.empty()) return tool::Fail(g_walk.error);
  if (!g_picture) return tool::Fail("the browser could not be shown");
  std::string error;
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), *g_picture, &error)) return tool::Fail(error);
  return 0;
}

const bool registered = tool::Register({"plugins", "", "lists the general plug-in records the player loads", &RunPlugins}) &&
                        tool::Register({"browse", "[--path NAME/NAME/...]",
                                        "prints the rows of a level of the media browser over the library", &RunBrowse,
                                        tool::kReadOnly}) &&
                        tool::Register({"render-browser", "OUT.png [--path NAME/NAME/...] [--empty] [--hint TEXT] [--rows FILE [--art]] [--status] [--set NAME=NUMBER]...",
                                        "draws the media browser headless and writes its picture as a PNG",
                                        &RunRenderBrowser});

}  // namespace
