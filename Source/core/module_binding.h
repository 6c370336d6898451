#pragma once
// The core's module host over the process's registries, plug-in loader and handler list.
#include <memory>
#include <vector>

#include "core/decoder_choice.h"
#include "core/host_handlers.h"
#include "core/module_host.h"
#include "core/module_registry.h"
#include "core/plugin_loader.h"

namespace orv {

class RegistryModuleHost : public ModuleHost {
 public:
  // hostCall is the host callback written into plug-in records (null leaves the words empty).
  RegistryModuleHost(ModuleRegistry& registry, HostHandlerList& handlers, HostCallFn hostCall);

  void RegisterBuiltInModules(void* instance, plat::ui::HWND mainWindow) override;
  void DiscoverPlugins(const std::u16string& programFolder) override;
  void InitReaders() override { registry_.InitReaders(); }
  void InitWriters() override;
  void InitDecoders() override { registry_.InitDecoderModules(); }
  void InitDspModules() override { registry_.InitDspModules(); }
  void InitGenModules() override { registry_.InitGenModules(); }
  void QuitReaders() override { registry_.QuitReaders(); }
  void QuitWriters() override;
  void QuitDecoders() override { registry_.QuitDecoderModules(); }
  void QuitDspModules() override { registry_.QuitDspModules(); }
  void QuitGenModules() override { registry_.QuitGenModules(); }
  void RegisterCoreHandler() override;
  void NotifyPlugins(PluginEvent event, VisPanel* panel) override;
  int32_t SendRequest(CoreRequest request, const void* in, uint32_t inSize, void* out, uint32_t* outSize) override;
  void PrepareDecoder(const std::u16string& path) override;
  bool DecoderEqSet(int32_t mode, const uint8_t (&bytes)[11], int32_t* answer) override;
  bool CurrentDecoderSeekable() override;
  int32_t ReadTagsWithDecoder(const MediaItemRef& item, const std::u16string& path) override;
  void FillFromFileReader(const MediaItemRef& item, const std::u16string& path) override;
  PluginCommands& Commands() override;
  int32_t GetDeviceVolume() override;
  void SetVolume(int32_t volume) override;

  DecModule* CurrentDecoder() const override { return currentDecoder_; }
  DecModule* ChooseDecoderByMime(std::u16string_view type) const override;
  const std::vector<LoadedPlugin>& LoadedPlugins() const { return loaded_; }

 private:
  ModuleRegistry& registry_;
  HostHandlerList& handlers_;
  HostCallFn hostCall_;
  plat::ui::HWND mainWindow_ = nullptr;
  DecModule* currentDecoder_ = nullptr;
  std::vector<LoadedPlugin> loaded_;
  std::unique_ptr<ModuleHost> standIn_;
};

// The handler request number of a core request.
uint32_t HostRequestCode(CoreRequest request);

}  // namespace orv
