// render-dialog's pictures of the effect modules' settings dialogs: the DSP page of the Options sheet
// with the module of dsp_suite.so chosen and its dialog embedded, as the user meets it. The modules are
// loaded from beside the program and initialised from the data folder's registry, as at the player's start.
#include "dsp_dialog_pictures.h"

#include <algorithm>
#include <iterator>

#include "app/options/dsp_page.h"
#include "app/options/options_sheet.h"
#include "app/options/plugin_modules.h"
#include "controls/dialog_pictures.h"
#include "core/module_registry.h"
#include "core/plugin_loader.h"
#include "foundation/settings.h"
#include "platform/folders/folders.h"

namespace tool {

namespace {

void LoadEffects() {
  static const bool loaded = [] {
    if (orv::ModuleRegistries().DspModules().empty())
      orv::DiscoverPlugins(orv::ModuleRegistries(), plat::folders::ProgramFolder(), nullptr, nullptr);
    for (orv::DspModule* module : orv::ModuleRegistries().DspModules())
      if (module && module->init) module->init();
    return true;
  }();
  (void)loaded;
}

void ShowModule(std::int32_t index) {
  LoadEffects();
  orv::Settings& settings = orv::GetSettings();
  std::fill(std::begin(settings.DSPPluginFile), std::end(settings.DSPPluginFile), u'\0');
  const std::u16string_view file = u"dsp_suite.so";
  std::copy(file.begin(), file.end(), settings.DSPPluginFile);
  settings.DSPPluginIndex = index;
  orv::RunOptionsSheet(nullptr, orv::kDspPageTemplate);
}

}  // namespace

void AddDspDialogPictures() {
  const struct {
    const char* name;
    std::int32_t index;
  } pictures[] = {{"dsp-boost", 0},  {"dsp-filters", 1}, {"dsp-pitch", 3}, {"dsp-stereo", 4},
                  {"dsp-surround", 7}, {"dsp-chorus", 5}, {"dsp-multi", 6}};
  for (const auto& picture : pictures)
    orv::AddDialogPicture(picture.name, [index = picture.index] { ShowModule(index); });
}

}  // namespace tool
