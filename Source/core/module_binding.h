#pragma once
// The core's module host over the process's registries, plug-in loader and handler list.
#include <atomic>
#include <memory>
#include <vector>

#include "core/built_in_modules.h"
#include "core/decoder_choice.h"
#include "core/host_handlers.h"
#include "core/module_host.h"
#include "core/module_registry.h"
#include "core/plugin_loader.h"

namespace orv {

class RegistryModuleHost : public ModuleHost {
 public:
  // hostCall is the host callback written into module records (null leaves the words empty). The
  // writers go to `writers` (the program passes the process's OutputWriters()); without it the host
  // keeps a registry of its own. builtIns is what RegisterBuiltInModules registers.
  RegistryModuleHost(ModuleRegistry& registry, HostHandlerList& handlers, HostCallFn hostCall,
                     OutputWriterRegistry* writers = nullptr, BuiltInModules builtIns = TheBuiltInModules());

  void RegisterBuiltInModules(void* instance, plat::ui::HWND mainWindow) override;
  void DiscoverPlugins(const std::u16string& programFolder) override;
  // Discovery loads the decoder libraries only (see orv::DiscoverPlugins).
  void SetDecoderPluginsOnly(bool only) { decoderPluginsOnly_ = only; }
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
  void NotifyPlugins(PluginEvent event, VisPanel* panel, DspModule* selectedDsp) override;
  int32_t SendRequest(CoreRequest request, const void* in, uint32_t inSize, void* out, uint32_t* outSize) override;
  int32_t DispatchRequest(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) override;
  void PrepareDecoder(const char16_t* path, std::u16string_view urlSuffix, DecModule** outDecoder,
                      ReaderRecord** outReader, OutModule** outWriter) override;
  DecModule* CurrentDecoder() const override { return currentDecoder_.load(std::memory_order_acquire); }
  const ModuleRegistry* Registry() const override { return &registry_; }
  bool DecoderEqSet(int32_t mode, const uint8_t (&bytes)[11], int32_t* answer) override;
  bool CurrentDecoderSeekable() override;
  int32_t ReadTagsWithDecoder(const MediaItemRef& item, const std::u16string& path) override;
  void FillFromFileReader(const MediaItemRef& item, const std::u16string& path) override;
  PluginCommandTable& Commands() override { return commands_; }

  DecModule* ChooseDecoderByMime(std::u16string_view type) const override;
  int32_t ExtendMenu(void* menu, uint32_t menuKind, bool chosen, int32_t value) override {
    return handlers_.ExtendMenu(menu, menuKind, chosen, value);
  }
  int32_t NotifyButtonAction(uint32_t action, uint32_t parameter, uint32_t kind) override {
    return handlers_.NotifyButtonAction(action, parameter, kind);
  }
  void AddHostHandler(HostHandlerFn handler) override { handlers_.AddHostHandler(handler); }
  void RemoveHostHandler(HostHandlerFn handler) override { handlers_.RemoveHostHandler(handler); }
  DecModule* ChooseDecoder(const char16_t* path) const override;
  ReaderRecord* ChooseReader(const char16_t* path) const override;
  void RegisterReader(ReaderRecord* reader, void* instance) override;
  OutputWriterRegistry& Writers() const { return *writers_; }

 private:
  ModuleRegistry& registry_;
  HostHandlerList& handlers_;
  HostCallFn hostCall_;
  std::unique_ptr<OutputWriterRegistry> ownWriters_;
  OutputWriterRegistry* writers_;
  BuiltInModules builtIns_;
  plat::ui::HWND mainWindow_ = nullptr;
  std::atomic<DecModule*> currentDecoder_{nullptr};
  std::vector<LoadedPlugin> loaded_;
  PluginCommandTable commands_;
  bool decoderPluginsOnly_ = false;
};

// The player's module host when the program installs none: registries and handlers of its own, holding
// the built-in modules and the plug-ins of the program folder; records call back through hostCall.
std::unique_ptr<ModuleHost> MakePlayerModuleHost(HostCallFn hostCall);

// The handler request number of a core request.
uint32_t HostRequestCode(CoreRequest request);

}  // namespace orv
