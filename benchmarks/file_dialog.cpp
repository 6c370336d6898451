// links: controls platform
// The Open dialog at 480x640 listing a folder of 5 000 files: reading the folder, the icons, sizes and
// dates, the list rows and the sort by name (goal under 150 ms per listing).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "controls/file_dialogs.h"
#include "foundation/paths.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;

char g_home[] = "/tmp/orvanto-bench-filedlg-XXXXXX";
const bool environment = [] {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:480x640,dpi=192", 1);
  if (mkdtemp(g_home)) setenv("ORVANTO_HOME", g_home, 1);
  return true;
}();

std::string MakeFolder() {
  const std::string folder = std::string(g_home) + "/music";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 5000; ++i)
    std::ofstream(folder + "/track " + std::to_string(i * 7919 % 5000) + ".mp3") << std::string(i % 97, 'x');
  return folder;
}

benchmark::State* g_state = nullptr;

void RunListings(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(nullptr, id);
  ui::HWND sheet = ui::GetActiveWindow();
  ui::HWND page = sheet ? plat::dialogs::GetDlgItem(sheet, plat::dialogs::kFirstPageWindowId) : nullptr;
  if (page == nullptr) {
    g_state->SkipWithError("the dialog did not open");
    return;
  }
  const std::u16string folder = plat::text::PathFromNative(std::string(g_home) + "/music");
  for (auto _ : *g_state) {
    // The listing leaves the folder in the file buffer, so each pass lists the same folder again.
    ui::SendMessage(page, orv::WMU_FILEDLG_REFRESH, 0, 1);
  }
  ui::SendMessage(page, ui::WM_COMMAND, plat::dialogs::IDCANCEL, 0);
}

void BM_ListFiveThousandFiles(benchmark::State& state) {
  static const std::string folder = MakeFolder();
  plat::gdi::ConfigureScreen(480, 640, 16);
  plat::controls::InitCommonControls();
  char16_t file[orv::MAX_PATH] = {};
  const std::u16string start = plat::text::PathFromNative(folder + "/");
  std::copy(start.begin(), start.end(), file);
  g_state = &state;
  ui::SetTimer(nullptr, 0, 1, &RunListings);
  orv::ShowOpenFileDialog(nullptr, file, nullptr, nullptr);
}
BENCHMARK(BM_ListFiveThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
