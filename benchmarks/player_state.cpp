// links: gen_suite_code platform
// One position publication of the player-state publisher as the UI thread makes it about once a second
// while playing: its position marker passes, it asks the main window whether the remaining time is shown,
// writes "Position" and "Elapsed" to the registry store and arms the next marker. Goal: under 1 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "gen_suite/host.h"
#include "gen_suite/player_state.h"
#include "platform/registry/registry.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"

namespace {

namespace reg = plat::registry;
namespace ui = plat::ui;

std::int32_t g_nextMarker = 0;
ui::HWND g_main = nullptr;

// The main window answers the remote query as the player's does (elapsed time shown).
ui::LRESULT MainProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == orv::WMU_BUTTON_ACTION) return 0;
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// The host's side of what the publisher asks: the plug-in key, handlers, markers and remote queries.
std::int32_t Host(std::uint32_t id, void* in, std::uint32_t, void* out, std::uint32_t outSize) {
  switch (id) {
    case orv::HOSTMSG_GET_PLUGIN_KEY: {
      reg::HKEY key{};
      reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
      void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
      std::memcpy(out, &word, outSize);
      return 0;
    }
    case orv::HOSTMSG_ADD_POSITION_MARKER: std::memcpy(out, &++g_nextMarker, 4); return 0;
    case orv::HOSTMSG_RUN_COMMAND: {
      std::uint32_t code = 0;
      std::memcpy(&code, in, 4);
      const auto answer = static_cast<std::uint32_t>(ui::SendMessage(g_main, orv::WMU_BUTTON_ACTION, code, 3));
      std::memcpy(out, &answer, 4);
      return 0;
    }
    default: return 0;
  }
}

void BM_PositionPublication(benchmark::State& state) {
  char folder[] = "/tmp/orvanto-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  reg::Open(std::string(folder) + "/registry.db");
  ui::WNDCLASS wc;
  wc.lpfnWndProc = &MainProc;
  wc.cbWndExtra = 12;
  wc.lpszClassName = u"OrvBenchMain";
  ui::RegisterClass(&wc);
  g_main = ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = Host;
  orv::GenModule& record = gen_suite::Record(gen_suite::kPlayerStateRecord);
  record.hostCall = Host;
  record.hwndParent = g_main;
  gen_suite::PlayerStateInit();
  gen_suite::PlayerStateOnRequest(orv::HOSTREQ_PLAYING, nullptr, 0, nullptr, nullptr);

  std::int32_t position = 0;
  for (auto _ : state) {
    position += 1000;
    ui::SetWindowLong(g_main, 4, position);
    std::int32_t marker = g_nextMarker;
    gen_suite::PlayerStateOnRequest(orv::HOSTREQ_POSITION_MARKER, &marker, sizeof marker, nullptr, nullptr);
  }

  gen_suite::PlayerStateQuit();
  record.hostCall = nullptr;
  record.hwndParent = nullptr;
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = nullptr;
  ui::DestroyWindow(g_main);
  ui::UnregisterClass(wc.lpszClassName, nullptr);
  reg::Close();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PositionPublication)->Unit(benchmark::kMicrosecond);

}  // namespace
