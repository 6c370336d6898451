// Loading and applying the current skin. Kept apart from the package code so that what only lists and
// extracts packages does not pull in the skin document.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/neighbours/main_window.h"
#include "core/player_core.h"
#include "foundation/files/resource_file.h"
#include "foundation/known_folders.h"
#include "foundation/neighbours/skin_types.h"
#include "foundation/settings.h"
#include "foundation/shell.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "skin/builtin_skin.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/ui_cache.h"

namespace orv {

namespace ui = plat::ui;

namespace {

// Each does nothing while there is no core.
void NotifyCoreUserActivity() {
  if (PlayerCore* core = PeekPlayerCore()) core->mainWindow().NotifyUserActivity(0);
}

void GiveSkinToCore(std::shared_ptr<Skin> skin) {
  if (PlayerCore* core = PeekPlayerCore()) core->SetSkin(std::move(skin));
}

void SendCorePlayerEvent(uint32_t event, intptr_t argument) {
  if (PlayerCore* core = PeekPlayerCore()) core->SendPlayerEvent(event, argument);
}

// What the skin last loaded was loaded with (user-interface thread).
struct LoadedSkin {
  bool valid = false;
  std::u16string path;
  int32_t adjustColors = 0, hue = 0, saturation = 0;
};
LoadedSkin& Loaded() {
  static LoadedSkin loaded;
  return loaded;
}

bool Unusable(const std::u16string& path) {
  return path.empty() || !IsExistingFile(path) || !SkinMatchesPlatform(path);
}

}  // namespace

bool WriteBuiltInSkinPackage(std::u16string* path) {
  static std::u16string written;
  if (written.empty() || !IsExistingFile(written)) {
    std::u16string extension;
    GetSkinFileExtension(0, &extension);
    written.clear();
    RegisterBuiltInSkin();
    if (!ExtractResourceToTempFile(plat::resources::kProgram, kBuiltInSkinId, "SKIN", extension, &written)) {
      written.clear();
      return false;
    }
  }
  *path = written;
  return true;
}

namespace {

std::u16string ChooseSkinPath(Settings& settings, int32_t width, int32_t height, bool* builtIn) {
  std::u16string path = settings.LoadSkinPath();
  if (Unusable(path)) {
    path = settings.LoadSkinPath();
    SelectSkinForScreen(&path, width, height, false);
  }
  if (Unusable(path)) SelectSkinForScreen(&path, width, height, true);
  std::u16string extension;
  for (int row = 0; Unusable(path) && GetSkinFileExtension(row, &extension); ++row)
    path = FindFirstFileOnSearchPath(u"*" + extension, true);
  if (Unusable(path) && WriteBuiltInSkinPackage(&path)) *builtIn = true;
  return path;
}

// Fits the skin to the main window's area: the task bar's strip counts as the skin's unless its pragmas
// leave it to the shell.
}  // namespace

bool FitSkinToWindow(Skin& skin, ui::HWND window) {
  plat::gdi::BITMAP background{};
  const plat::gdi::HBITMAP bitmap = skin.GetBackgroundBitmap();
  if (!bitmap || plat::gdi::GetObject(bitmap, sizeof background, &background) != sizeof background) return false;
  const int64_t bw = background.bmWidth, bh = std::abs(background.bmHeight);
  if (bw < 2 || bh < 2) return false;

  const bool smartphone = IsSmartphone();
  const int32_t taskBar = GetTaskBarHeight();
  ui::RECT area{};
  if (smartphone) {
    ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &area, 0);
  } else {
    ui::GetClientRect(window, &area);
    ui::RECT frame{};
    if (ui::GetWindowRect(window, &frame) && frame.top == taskBar) area.bottom += taskBar;
    if (skin.GetPragmaValue(4) || (skin.GetPragmaValue(1) && skin.GetPragmaValue(5))) area.bottom -= taskBar;
  }
  const int64_t aw = area.right - area.left, ah = area.bottom - area.top;
  // A window without area (not made yet, or a screen reported as zero) leaves the skin as it is.
  if (aw <= 0 || ah <= 0) return true;
  if ((aw != bw || ah != bh) && (std::llabs(aw - bw) > 3 || std::llabs(ah - bh) > 3)) {
    const auto shape = [](int64_t w, int64_t h) { return w > h ? 1 : w < h ? -1 : 0; };
    if (shape(bw, bh) == shape(aw, ah)) {
      skin.Scale(true, static_cast<int32_t>(aw * bh), static_cast<int32_t>(ah * bw), static_cast<int32_t>(bw * bh));
    } else {
      // A landscape skin on a portrait screen (or the reverse) stretched to fill it is distorted past reading:
      // it keeps its shape, as its preview does, centred with black around it.
      const int64_t num = std::min(aw * bh, ah * bw), den = bw * bh;
      skin.Scale(true, static_cast<int32_t>(num), static_cast<int32_t>(num), static_cast<int32_t>(den));
      skin.SetScrollOrigin(static_cast<int32_t>((aw - bw * num / den) / 2), static_cast<int32_t>((ah - bh * num / den) / 2));
    }
  }
  return true;
}

bool LoadCurrentSkin(bool show) {
  NotifyCoreUserActivity();
  Settings& settings = GetSettings();
  const int32_t width = plat::device::GetSystemMetrics(plat::device::SM_CXSCREEN);
  const int32_t height = plat::device::GetSystemMetrics(plat::device::SM_CYSCREEN);

  bool builtIn = false;
  std::u16string path = ChooseSkinPath(settings, width, height, &builtIn);

  LoadedSkin& loaded = Loaded();
  if (loaded.valid && path == loaded.path && loaded.adjustColors == settings.adjustColors &&
      loaded.hue == settings.adjustColorsHue && loaded.saturation == settings.adjustColorsSat)
    return false;
  loaded = LoadedSkin{true, path, settings.adjustColors, settings.adjustColorsHue, settings.adjustColorsSat};
  GiveSkinToCore(nullptr);

  const ui::HWND window = GetMainWindowHandle();
  // The cache holds the images of the skin it was filled for: it goes with the skin, as the skin view
  // releases it when it lets go of its skin.
  std::shared_ptr<Skin> skin(new Skin(window, GetProgramInstance()), [](Skin* old) {
    delete old;
    UICache::Release();
  });
  if (!skin->LoadFile(path) && !skin->LoadFile(settings.GetDefaultSkinPath())) {
    std::u16string builtInPath;
    if (!WriteBuiltInSkinPackage(&builtInPath) || !skin->LoadFile(builtInPath)) return false;
    builtIn = true;
  }

  if (FitSkinToWindow(*skin, window) && skin->GetPragmaValue(5)) settings.taskbar = 0;
  GiveSkinToCore(skin);
  SendCorePlayerEvent(0, 0);

  const std::u16string& commandLine = GetProgramCommandLine();
  const bool silent = plat::text::EqualsNoCase(commandLine, u"/SILENT");
  if (show) {
    if (silent) {
      ui::ShowWindow(window, ui::SW_HIDE);
    } else {
      ui::ShowWindow(window, ui::SW_SHOW);
      ui::SetForegroundWindow(window);
      // The shown window takes the input (keys, the desktop's close) before anything is tapped; activating
      // it sends WM_ACTIVATE, which goes out once either way.
      if (ui::SetActiveWindow(window) == window) ui::SendMessage(window, ui::WM_ACTIVATE, ui::WA_ACTIVE, 0);
    }
  }
  SendCorePlayerEvent(25, 0);
  ui::InvalidateRect(window, nullptr, true);
  ui::SetWaitCursor(false);
  const ui::LPARAM lParam = show && !silent ? reinterpret_cast<ui::LPARAM>(commandLine.c_str()) : 0;
  ui::PostMessage(window, WMU_APPLY_SKIN, builtIn ? 1 : 0, lParam);
  return true;
}

}  // namespace orv
