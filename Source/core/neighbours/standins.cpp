// Stand-ins for the neighbours the core drives, until the real objects are wired in.
#include <atomic>
#include <map>
#include <utility>

#include "core/core_factory.h"
#include "core/module_host.h"
#include "core/neighbours/main_window.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"

namespace orv {
namespace {

std::atomic<void*> g_instance{nullptr};
std::atomic<plat::ui::HWND> g_mainWindow{nullptr};

class MainWindowStandIn final : public MainWindowLink {
 public:
  void SetTimer(uint32_t id, uint32_t periodMs) override {
    if (plat::ui::HWND window = GetMainWindowHandle()) plat::ui::SetTimer(window, id, periodMs, nullptr);
  }
  void KillTimer(uint32_t id) override {
    if (plat::ui::HWND window = GetMainWindowHandle()) plat::ui::KillTimer(window, id);
  }
  void SetMainWindowMode(uint32_t) override {}
  bool AskYesNo(const std::u16string&, const std::u16string&) override { return false; }
  bool IsStylusDown() override { return false; }
};

class MemoryItem final : public CoreMediaItem {
 public:
  std::u16string Source() const override { return source_; }
  bool Reset(std::u16string_view source) override {
    source_ = source;
    ints_.clear();
    strings_.clear();
    times_.clear();
    return true;
  }
  int32_t Count() const override { return static_cast<int32_t>(ints_.size() + strings_.size() + times_.size()); }
  int32_t InstanceCount(uint32_t tag) const override {
    int32_t n = 0;
    for (const auto& [key, v] : ints_) n += key.first == tag;
    for (const auto& [key, v] : strings_) n += key.first == tag;
    return n ? n : -1;
  }
  bool GetInt(uint32_t tag, uint32_t instance, int32_t* out) const override {
    auto it = ints_.find({tag, instance});
    if (it == ints_.end()) return false;
    *out = it->second;
    return true;
  }
  bool GetString(uint32_t tag, uint32_t instance, std::u16string* out) const override {
    auto it = strings_.find({tag, instance});
    if (it == strings_.end()) return false;
    *out = it->second;
    return true;
  }
  bool SetInt(uint32_t tag, uint32_t instance, int32_t value) override {
    ints_[{tag, instance}] = value;
    return true;
  }
  bool SetString(uint32_t tag, uint32_t instance, std::u16string_view value) override {
    strings_[{tag, instance}] = std::u16string(value);
    return true;
  }
  bool SetFileTime(uint32_t tag, uint64_t fileTime) override {
    times_[tag] = fileTime;
    return true;
  }

 private:
  std::u16string source_;
  std::map<std::pair<uint32_t, uint32_t>, int32_t> ints_;
  std::map<std::pair<uint32_t, uint32_t>, std::u16string> strings_;
  std::map<uint32_t, uint64_t> times_;
};

class ReadOnlyItem final : public CoreMediaItem {
 public:
  explicit ReadOnlyItem(MediaItemRef item) : item_(std::move(item)) {}
  std::u16string Source() const override { return item_ ? item_->Source() : std::u16string(); }
  bool Reset(std::u16string_view) override { return false; }
  int32_t Count() const override { return item_ ? item_->Count() : 0; }
  int32_t InstanceCount(uint32_t tag) const override { return item_ ? item_->InstanceCount(tag) : -1; }
  bool GetInt(uint32_t tag, uint32_t instance, int32_t* out) const override {
    return item_ && item_->GetInt(tag, instance, out);
  }
  bool GetString(uint32_t tag, uint32_t instance, std::u16string* out) const override {
    return item_ && item_->GetString(tag, instance, out);
  }
  bool SetInt(uint32_t, uint32_t, int32_t) override { return false; }
  bool SetString(uint32_t, uint32_t, std::u16string_view) override { return false; }
  bool SetFileTime(uint32_t, uint64_t) override { return false; }

 private:
  MediaItemRef item_;
};

class LibraryStandIn final : public CoreLibrary {
 public:
  void SetMemoryLimits(uint32_t, uint32_t, uint32_t) override {}
  void OpenLogFile(std::u16string_view) override {}
  void SetBehaviorFlags(uint32_t) override {}
  void AddUserTag(uint32_t) override {}
  void AddKeptTag(uint32_t) override {}
  void Subscribe(int32_t, LibraryEventCallback) override {}
  void Unsubscribe(int32_t) override {}
  void Start(std::u16string_view) override {}
  void Reopen() override {}
  void Shutdown(bool) override {}
  void SetFlags(uint32_t, uint32_t) override {}
  int32_t GetStatus(LibraryStatus* status) override {
    if (status->size != 16) return static_cast<int32_t>(0x80004005);
    status->isOpen = status->hasFailed = status->flags = 0;
    return 0;
  }
  void ReserveSpace() override {}
  void TuneCacheSize() override {}
  int32_t IsSourceStale(std::u16string_view, bool* stale) override {
    *stale = true;
    return 0;
  }
  void MarkSourcePresent(std::u16string_view, bool) override {}
  MediaItemRef OpenDatabaseItem(std::u16string_view) override { return nullptr; }
  int32_t StoreItem(const MediaItemRef&) override { return static_cast<int32_t>(0x80004005); }
};

class JobSchedulerStandIn final : public CoreJobScheduler {};

class SkinViewStandIn final : public CoreSkinView {
 public:
  intptr_t OnEvent(uint32_t, intptr_t) override { return 0; }
  void UpdateEqualizer() override {}
  void UpdatePlayState() override {}
};

class PlaylistStandIn final : public CorePlaylist {
 public:
  void LoadCurrentState() override {}
  int32_t CurrentIndex() const override { return -1; }
  bool CurrentEntry(std::u16string*, std::u16string*) const override { return false; }
  bool Next() override { return false; }
  void RequestEntryInfo() override {}
  void RefreshPlaylistFilesList() override {}
};

class BookmarksStandIn final : public CoreBookmarks {
 public:
  void Load() override {}
};

class MruListStandIn final : public CoreMruList {
 public:
  void Load() override {}
};

class StreamCacheStandIn final : public CoreStreamCache {};

class EqfLibraryStandIn final : public CoreEqfLibrary {
 public:
  bool Load(const std::u16string&) override { return false; }
  int32_t Count() const override { return static_cast<int32_t>(presets_.size()); }
  std::u16string Name(int32_t index) const override {
    return index >= 0 && index < Count() ? presets_[static_cast<size_t>(index)].first : std::u16string();
  }
  std::optional<EqValues> Find(const std::u16string& name) const override {
    for (const auto& [n, v] : presets_)
      if (plat::text::EqualsNoCase(n, name)) return v;
    return std::nullopt;
  }
  void Add(const std::u16string& name, const EqValues& values) override {
    for (auto& [n, v] : presets_) {
      if (plat::text::EqualsNoCase(n, name)) {
        v = values;
        return;
      }
    }
    presets_.emplace_back(name, values);
  }

 private:
  std::vector<std::pair<std::u16string, EqValues>> presets_;
};

class EqualizerStandIn final : public CoreEqualizer {
 public:
  std::unique_ptr<CoreEqfLibrary> CreateLibrary() override { return std::make_unique<EqfLibraryStandIn>(); }
  void Setup(bool, const EqValues&) override {}
  std::optional<EqValues> ReadFirstPreset(const std::u16string&) override { return std::nullopt; }
  bool WriteSinglePreset(const std::u16string&, const EqValues&) override { return false; }
  int32_t ShowEqualizerDialog(uint32_t*, EqValues*, LiveCallback, void*) override { return 0; }
  std::optional<std::u16string> ShowPresetsDialog(CoreEqfLibrary&) override { return std::nullopt; }
  std::optional<std::u16string> ShowAddPresetDialog(CoreEqfLibrary&, const std::u16string&,
                                                    const EqValues&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowOpenFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowSaveFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
};

class NoCommands final : public PluginCommands {
 public:
  int32_t FindCommand(const std::u16string&, const std::u16string&) override { return 0; }
  bool GetCommandInfo(int32_t, std::u16string*, std::u16string*) override { return false; }
};

class ModuleHostStandIn final : public ModuleHost {
 public:
  void RegisterBuiltInModules(void*, plat::ui::HWND) override {}
  void DiscoverPlugins(const std::u16string&) override {}
  void InitReaders() override {}
  void InitWriters() override {}
  void InitDecoders() override {}
  void InitDspModules() override {}
  void InitGenModules() override {}
  void QuitReaders() override {}
  void QuitWriters() override {}
  void QuitDecoders() override {}
  void QuitDspModules() override {}
  void QuitGenModules() override {}
  void RegisterCoreHandler() override {}
  void NotifyPlugins(PluginEvent, VisPanel*) override {}
  int32_t SendRequest(CoreRequest, const void*, uint32_t, void*, uint32_t*) override { return -1; }
  void PrepareDecoder(const std::u16string&) override {}
  bool DecoderEqSet(int32_t, const uint8_t (&)[11], int32_t*) override { return false; }
  int32_t ReadTagsWithDecoder(const MediaItemRef&, const std::u16string&) override {
    return static_cast<int32_t>(0x80004005);
  }
  void FillFromFileReader(const MediaItemRef&, const std::u16string&) override {}
  PluginCommands& Commands() override { return commands_; }
  int32_t GetDeviceVolume() override { return 255; }
  void SetVolume(int32_t) override {}

 private:
  NoCommands commands_;
};

class StandInFactory final : public CoreFactory {
 public:
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return MakeJobSchedulerStandIn(); }
  std::unique_ptr<CoreLibrary> CreateLibrary(void* instance, CoreJobScheduler* owner) override {
    return MakeLibraryStandIn(instance, owner);
  }
  std::unique_ptr<CoreSkinView> CreateSkinView() override { return MakeSkinViewStandIn(); }
  std::unique_ptr<CorePlaylist> CreatePlaylist() override { return MakePlaylistStandIn(); }
  std::unique_ptr<CoreBookmarks> CreateBookmarks(const std::u16string& file) override {
    return MakeBookmarksStandIn(file);
  }
  std::unique_ptr<CoreMruList> CreateMruList(const std::u16string& file) override { return MakeMruListStandIn(file); }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t size) override { return MakeStreamCacheStandIn(size); }
  std::unique_ptr<VisPanel> CreateVisPanel() override { return std::make_unique<NullVisPanel>(); }
  std::unique_ptr<CoreEqualizer> CreateEqualizer() override { return MakeEqualizerStandIn(); }
  MediaItemRef CreateEmptyMediaItem() override { return MakeMemoryItemStandIn(); }
  MediaItemRef CreateReadOnlyMediaItem(MediaItemRef item) override { return MakeReadOnlyItemStandIn(std::move(item)); }
};

}  // namespace

void SetProgramHandles(void* instance, plat::ui::HWND mainWindow) {
  g_instance.store(instance);
  g_mainWindow.store(mainWindow);
}
void* GetProgramInstance() { return g_instance.load(); }
plat::ui::HWND GetMainWindowHandle() { return g_mainWindow.load(); }

std::unique_ptr<MainWindowLink> MakeMainWindowStandIn() { return std::make_unique<MainWindowStandIn>(); }
MediaItemRef MakeMemoryItemStandIn() { return std::make_shared<MemoryItem>(); }
MediaItemRef MakeReadOnlyItemStandIn(MediaItemRef item) { return std::make_shared<ReadOnlyItem>(std::move(item)); }
std::unique_ptr<CoreLibrary> MakeLibraryStandIn(void*, CoreJobScheduler*) { return std::make_unique<LibraryStandIn>(); }
std::unique_ptr<CoreJobScheduler> MakeJobSchedulerStandIn() { return std::make_unique<JobSchedulerStandIn>(); }
std::unique_ptr<CoreSkinView> MakeSkinViewStandIn() { return std::make_unique<SkinViewStandIn>(); }
std::unique_ptr<CorePlaylist> MakePlaylistStandIn() { return std::make_unique<PlaylistStandIn>(); }
std::unique_ptr<CoreBookmarks> MakeBookmarksStandIn(const std::u16string&) { return std::make_unique<BookmarksStandIn>(); }
std::unique_ptr<CoreMruList> MakeMruListStandIn(const std::u16string&) { return std::make_unique<MruListStandIn>(); }
std::unique_ptr<CoreStreamCache> MakeStreamCacheStandIn(int32_t) { return std::make_unique<StreamCacheStandIn>(); }
std::unique_ptr<CoreEqualizer> MakeEqualizerStandIn() { return std::make_unique<EqualizerStandIn>(); }
std::unique_ptr<ModuleHost> MakeModuleHostStandIn() { return std::make_unique<ModuleHostStandIn>(); }
std::unique_ptr<CoreFactory> MakeStandInCoreFactory() { return std::make_unique<StandInFactory>(); }

}  // namespace orv
