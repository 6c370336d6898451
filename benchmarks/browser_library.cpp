// links: gen_suite_code app core skin controls library decoders playlist
// The media browser's Artist level over a library of 20,000 generated tracks (2,000 album artists of 2
// albums of 5 tracks, stored once and kept in the build folder), through the real core: from the start
// list to the painted list with the query caches empty (the library answers), and again from the caches.
// Goals: under 250 ms, and under 20 ms from the cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "controls/list/uber_list.h"
#include "core_session.h"
#include "folder_scan.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_cache.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_views.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "library/library_database.h"
#include "metadata/media_item.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "pluginapi/host_messages.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;

// Times one navigation step of the real browser from inside its own message loop. Run builds the
// shared Session on first use, leaves the benchmark state and the cache choice in globals, starts
// a timer and enters RunMediaBrowser. The timer callback, Measure, waits until the dialog is up,
// runs the timed loop there and posts a command; Run then checks the row count it left. Session
// needs DataFolder's library filled and shut down before its core starts on the same folder.
constexpr int kArtists = 2000, kAlbumsPerArtist = 2, kTracksPerAlbum = 5;
constexpr int kItems = kArtists * kAlbumsPerArtist * kTracksPerAlbum;

std::u16string Numbered(const char* format, int n) {
  char text[48];
  std::snprintf(text, sizeof text, format, n);
  return plat::text::Utf8ToUtf16(text);
}

// The data folder with its library, filled on the first run.
std::string DataFolder() {
  // A kept folder is judged below only by its row count, so a change to the generated tags needs a
  // new folder name to take effect.
  const fs::path folder = fs::path(ORVANTO_BENCH_BIN_DIR) / ".." / "bench-browser-library-v1";
  fs::create_directories(folder);
  auto owner = orv::MakeJobSchedulerStandIn();
  orv::LibraryDatabase* library = orv::LibraryDatabase::Create(nullptr, owner.get());
  library->Start(plat::text::Utf8ToUtf16((folder / "metadata.db").string()));
  library->Reopen();
  for (int i = 0; i < 2000 && library->IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  library->Lock();
  // A fill that was cut short leaves a count other than 20,000, so the next run clears the table
  // and starts over.
  const bool filled = library->Database() &&
                      library->Database()->QueryInt(u"select count(*) from media where filesize > 0;") == kItems;
  library->Unlock();
  if (!filled) {
    std::fprintf(stderr, "building the %d-track library (kept for later runs)...\n", kItems);
    library->Lock();
    orv::SqliteDatabase& db = *library->Database();
    db.Exec("delete from media;");
    for (int i = 0; i < kItems; ++i) {
      // One transaction per 5,000 tracks: i = 0 begins it and i = 4999 commits it. The total must
      // stay a multiple of 5,000, or the last batch would not be committed.
      if (i % 5000 == 0) db.BeginTransaction();
      // Album numbers run on across artists: track 27 gives artist 27 / 10 = 2 and album 27 / 5 =
      // 5, the second of that artist's albums 4 and 5.
      const int artist = i / (kAlbumsPerArtist * kTracksPerAlbum), album = i / kTracksPerAlbum;
      orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
      item->Reset(Numbered("/music/track%06d.mp3", i).c_str());
      item->SetString(orv::TAG_ARTIST, Numbered("Artist %04d", artist).c_str());
      item->SetString(orv::TAG_DERIVED_ALBUM_ARTIST, Numbered("Artist %04d", artist).c_str());
      item->SetString(orv::TAG_ALBUM, Numbered("Album %05d", album).c_str());
      item->SetString(orv::TAG_TITLE, Numbered("Track %06d", i).c_str());
      item->SetInt(orv::TAG_SIZE, 3000000 + i);
      item->SetGuid(orv::TAG_COLLECTION, &orv::kCollectionDevice);
      item->SetGuid(orv::TAG_MEDIATYPE, &orv::kMediaTypeAudioGuid);
      library->StoreItem(item.get());
      if (i % 5000 == 4999) db.CommitTransaction();
    }
    db.Exec("analyze;");
    library->Unlock();
  }
  library->Shutdown(false);
  library->Release();
  return folder.string();
}

// Answers the request for the plugin's registry key itself; other calls, and a key request with
// another output size, go on to orv::HostCall.
std::int32_t BenchHost(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  namespace reg = plat::registry;
  if (id == orv::HOSTMSG_GET_PLUGIN_KEY && out && outSize == sizeof(void*)) {
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
    void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
    std::memcpy(out, &word, sizeof word);
    return 0;
  }
  return orv::HostCall(id, in, inSize, out, outSize);
}

benchmark::State* g_state = nullptr;
bool g_cached = false;
int g_rows = 0;

// Inside the open browser: each iteration opens Artist from the start list and paints it.
void Measure(ui::HWND, ui::UINT, uintptr_t id, std::uint32_t) {
  ui::HWND dialog = gen_suite::State().dialog;
  if (!dialog || gen_suite::Nav().showState < 2) return;
  // Stopped before the loop, so that a later tick cannot start a second one.
  ui::KillTimer(nullptr, id);
  ui::HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
  // An untimed first visit fills the caches, so the first timed iteration already reads from them.
  if (g_cached) {
    gen_suite::SelectListRow(list, 1);
    ui::SendMessage(dialog, gen_suite::BMSG_NAVIGATE, 0, 0);
  }
  for (auto _ : *g_state) {
    g_state->PauseTiming();
    gen_suite::Nav().depth = -1;
    ui::SendMessage(dialog, gen_suite::BMSG_NAVIGATE, 0, -1);  // the start list again
    // Cleared after the return to the start list, so that nothing cached by that step survives
    // into the timed part.
    if (!g_cached) gen_suite::ClearBrowserCaches();
    gen_suite::SelectListRow(list, 1);
    g_state->ResumeTiming();
    ui::SendMessage(dialog, gen_suite::BMSG_NAVIGATE, 0, 0);
    // Paints at once; left to the message loop, the painting would fall outside the timing.
    ui::UpdateWindow(dialog);
  }
  g_rows = orv::UberListGetItemCount(list);
  ui::PostMessage(dialog, ui::WM_COMMAND, 40009, 0);
}

// One core and one browser for the whole program, as in the player.
struct Session {
  Session() : home(DataFolder()) {
    setenv("ORVANTO_HOME", home.c_str(), 1);
    setenv("ORVANTO_DISPLAY", "none", 1);
    plat::gdi::ConfigureScreen(240, 320, 16);
    plat::controls::InitCommonControls();
    const fs::path plugins = fs::path(home) / "no-plugins";
    fs::create_directories(plugins);
    core = std::make_unique<tool::CoreSession>(plat::text::Utf8ToUtf16(plugins.string()));
    tool::WaitForLibrary(core->core());
    orv::DestroyFolderLists();  // no folder watch over the generated paths
    core->MarkEnded();
    ui::MSG quit;
    // A WM_QUIT still queued would end the browser's message loop before Measure could run; the
    // filter leaves other messages alone.
    while (ui::PeekMessage(&quit, nullptr, ui::WM_QUIT, ui::WM_QUIT, ui::PM_REMOVE)) {
    }
    gen_suite::Record(gen_suite::kBrowserRecord).hostCall = &BenchHost;
    gen_suite::MediaBrowserInit();
  }
  // Runs at program exit, as the object is static in Run; the core, a member, is still alive while
  // the browser quits.
  ~Session() {
    gen_suite::MediaBrowserQuit();
    gen_suite::Record(gen_suite::kBrowserRecord).hostCall = nullptr;
  }
  std::string home;
  std::unique_ptr<tool::CoreSession> core;
};

void Run(benchmark::State& state, bool cached) {
  static Session session;
  // Clears the showState left by the previous run, which could let Measure start too early.
  gen_suite::Nav() = gen_suite::Navigation{};
  g_state = &state;
  g_cached = cached;
  ui::SetTimer(nullptr, 0, 10, &Measure);
  gen_suite::RunMediaBrowser(nullptr);
  state.counters["rows"] = g_rows;
  if (g_rows != kArtists + 1) state.SkipWithError("the Artist level does not list every album artist");
}

void BM_ArtistFromTheLibrary(benchmark::State& state) { Run(state, false); }
// With a fixed count the benchmark library makes no trial calls to find one, so the browser opens
// once per benchmark; real time also counts waits for other threads.
BENCHMARK(BM_ArtistFromTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ArtistFromTheCache(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_ArtistFromTheCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
