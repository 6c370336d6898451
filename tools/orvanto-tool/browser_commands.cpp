// orvanto-tool plugins: the general plug-in records the player loads, "%s [%s]" (description, library
// file) a line. orvanto-tool browse: the media browser's start list, text<TAB>source a line.
// orvanto-tool render-browser OUT.png [--empty]: the browser dialog drawn headless at the device
// profile's screen (the start list, or an empty list), written aside and renamed into place.
#include <cstdio>
#include <filesystem>
#include <string>

#include "command.h"
#include "core_session.h"
#include "core/module_host.h"
#include "core/module_registry.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "metadata/media_item.h"
#include "platform/controls/controls.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"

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
  if (id == orv::HOSTMSG_CREATE_ITEM && out && outSize == sizeof(void*)) {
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

int RunBrowse(std::span<char*> args) {
  if (!args.empty()) return tool::Fail("usage: browse");
  if (!OpenRegistry()) return 1;
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = ToolHost;
  gen_suite::PruneBrowseTable();
  for (const gen_suite::StartRow& row : gen_suite::BuildStartList())
    std::printf("%s\t%s\n", plat::text::Utf16ToUtf8(row.text).c_str(), plat::text::Utf16ToUtf8(row.source).c_str());
  return 0;
}

std::optional<plat::gdi::RgbImage> g_picture;

// Once the first list is built and painted: take the screen, then close the browser.
void TakePicture(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  if (gen_suite::Nav().showState < 2) return;
  ui::KillTimer(nullptr, id);
  g_picture = ui::ScreenImage();
  if (ui::HWND dialog = gen_suite::State().dialog) ui::PostMessage(dialog, ui::WM_COMMAND, 40009, 0);
}

int RunRenderBrowser(std::span<char*> args) {
  constexpr const char* kUsage = "usage: render-browser OUT.png [--empty]";
  if (args.empty() || args.size() > 2) return tool::Fail(kUsage);
  const bool empty = args.size() == 2;
  if (empty && std::string(args[1]) != "--empty") return tool::Fail(kUsage);
  const std::string out = args[0];
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  if (!OpenRegistry()) return 1;
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  plat::controls::InitCommonControls();
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = ToolHost;
  gen_suite::MediaBrowserInit();
  if (empty) gen_suite::Nav().depth = 2;  // reopens on a level whose view lists nothing yet
  ui::SetTimer(nullptr, 0, 20, &TakePicture);
  gen_suite::RunMediaBrowser(nullptr);
  gen_suite::MediaBrowserQuit();
  if (!g_picture) return tool::Fail("the browser could not be shown");
  std::string error;
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), *g_picture, &error)) return tool::Fail(error);
  return 0;
}

const bool registered = tool::Register({"plugins", "", "lists the general plug-in records the player loads", &RunPlugins}) &&
                        tool::Register({"browse", "", "prints the media browser's start list", &RunBrowse}) &&
                        tool::Register({"render-browser", "OUT.png [--empty]",
                                        "draws the media browser headless and writes its picture as a PNG",
                                        &RunRenderBrowser});

}  // namespace
