#pragma once
// A core over recording neighbours and fake module records: every step the core takes lands in one log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/settings_fake_store.h"
#include "core/module_binding.h"
#include "core/player_core.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace orv::testing {

inline std::vector<std::string>* g_log = nullptr;
inline void Log(std::string entry) {
  if (g_log) g_log->push_back(std::move(entry));
}
inline std::string U8(std::u16string_view s) { return plat::text::Utf16ToUtf8(s); }

class RecLibrary final : public CoreLibrary {
 public:
  std::map<std::u16string, MediaItemRef> rows;  // lower-cased source -> item
  bool storeFails = false;
  std::vector<MediaItemRef> stored;
  LibraryStatus status{16, 1, 0, 0};
  std::map<int32_t, LibraryEventCallback> callbacks;

  void SetMemoryLimits(uint32_t a, uint32_t b, uint32_t c) override {
    Log("lib.limits:" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
  }
  void OpenLogFile(std::u16string_view) override {}
  void SetBehaviorFlags(uint32_t) override {}
  void AddUserTag(uint32_t) override {}
  void AddKeptTag(uint32_t) override {}
  void Subscribe(int32_t event, LibraryEventCallback cb) override {
    Log("lib.sub:" + std::to_string(event));
    callbacks[event] = std::move(cb);
  }
  void Unsubscribe(int32_t event) override {
    Log("lib.unsub:" + std::to_string(event));
    callbacks.erase(event);
  }
  void Start(std::u16string_view path) override { Log("lib.start:" + U8(path)); }
  void Reopen() override { Log("lib.reopen"); }
  void Shutdown(bool compact) override { Log(std::string("lib.shutdown:") + (compact ? "1" : "0")); }
  void SetFlags(uint32_t bits, uint32_t mask) override {
    Log("lib.flags:" + std::to_string(bits) + "/" + std::to_string(mask));
  }
  int32_t GetStatus(LibraryStatus* s) override {
    *s = status;
    return 0;
  }
  void ReserveSpace() override { Log("lib.reserve"); }
  void TuneCacheSize() override { Log("lib.tune"); }
  int32_t IsSourceStale(std::u16string_view source, bool* stale) override {
    *stale = !rows.count(plat::text::ToLower(source));
    return 0;
  }
  void MarkSourcePresent(std::u16string_view, bool) override { Log("lib.present"); }
  MediaItemRef OpenDatabaseItem(std::u16string_view source) override {
    auto it = rows.find(plat::text::ToLower(source));
    return it == rows.end() ? nullptr : it->second;
  }
  int32_t StoreItem(const MediaItemRef& item) override {
    Log("lib.store:" + U8(item->Source()));
    stored.push_back(item);
    if (storeFails) return kEFail;
    rows[plat::text::ToLower(item->Source())] = item;
    return 0;
  }
};

class RecSkinView final : public CoreSkinView {
 public:
  std::vector<std::pair<uint32_t, intptr_t>> events;
  std::vector<std::u16string> titles;
  ~RecSkinView() override { Log("skin.deleted"); }
  intptr_t OnEvent(uint32_t event, intptr_t argument) override {
    events.emplace_back(event, argument);
    if (event == 6) titles.push_back(argument ? std::u16string(reinterpret_cast<const char16_t*>(argument)) : u"<none>");
    return event == 22 ? 1 : 0;
  }
  void UpdateEqualizer() override { Log("skin.eq"); }
  void UpdatePlayState() override {}
};

class RecVisPanel final : public NullVisPanel {
 public:
  ~RecVisPanel() override { Log("vis.deleted"); }
  void Paint(intptr_t argument, int flag) override { Log("vis.paint:" + std::to_string(argument) + "," + std::to_string(flag)); }
};

class RecPlaylist final : public CorePlaylist {
 public:
  int32_t index = -1;
  std::u16string path, name;
  ~RecPlaylist() override { Log("playlist.deleted"); }
  void LoadCurrentState() override { Log("playlist.load"); }
  int32_t CurrentIndex() const override { return index; }
  bool CurrentEntry(std::u16string* p, std::u16string* n) const override {
    if (index < 0) return false;
    *p = path;
    *n = name;
    return true;
  }
  bool Next() override { return false; }
  void RequestEntryInfo() override { Log("playlist.info"); }
  void RefreshPlaylistFilesList() override {}
};

class RecEqf final : public CoreEqfLibrary {
 public:
  std::vector<std::pair<std::u16string, EqValues>> presets;
  bool Load(const std::u16string& file) override {
    Log("eqf.load:" + U8(file.substr(file.find_last_of(u'/') + 1)));
    return true;
  }
  int32_t Count() const override { return static_cast<int32_t>(presets.size()); }
  std::u16string Name(int32_t i) const override { return presets[static_cast<size_t>(i)].first; }
  std::optional<EqValues> Find(const std::u16string& name) const override {
    for (auto& [n, v] : presets)
      if (plat::text::EqualsNoCase(n, name)) return v;
    return std::nullopt;
  }
  void Add(const std::u16string& name, const EqValues& v) override { presets.emplace_back(name, v); }
};

class RecEqualizer final : public CoreEqualizer {
 public:
  int setups = 0;
  std::unique_ptr<CoreEqfLibrary> CreateLibrary() override { return std::make_unique<RecEqf>(); }
  void Setup(bool, const EqValues&) override { ++setups; }
  std::optional<EqValues> ReadFirstPreset(const std::u16string&) override { return std::nullopt; }
  bool WriteSinglePreset(const std::u16string&, const EqValues&) override { return false; }
  int32_t ShowEqualizerDialog(uint32_t*, EqValues*, LiveCallback, void*) override { return 0; }
  std::optional<std::u16string> ShowPresetsDialog(CoreEqfLibrary&) override { return std::nullopt; }
  std::optional<std::u16string> ShowAddPresetDialog(CoreEqfLibrary&, const std::u16string&, const EqValues&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowOpenFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowSaveFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
};

class RecFactory final : public CoreFactory {
 public:
  RecLibrary* library = nullptr;
  RecSkinView* skin = nullptr;
  RecPlaylist* playlist = nullptr;
  RecEqualizer* equalizer = nullptr;
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return MakeJobSchedulerStandIn(); }
  std::unique_ptr<CoreLibrary> CreateLibrary(void*, CoreJobScheduler* owner) override {
    EXPECT_NE(owner, nullptr);
    auto l = std::make_unique<RecLibrary>();
    library = l.get();
    return l;
  }
  std::unique_ptr<CoreSkinView> CreateSkinView() override {
    auto s = std::make_unique<RecSkinView>();
    skin = s.get();
    return s;
  }
  std::unique_ptr<CorePlaylist> CreatePlaylist() override {
    auto p = std::make_unique<RecPlaylist>();
    playlist = p.get();
    return p;
  }
  std::unique_ptr<CoreBookmarks> CreateBookmarks(const std::u16string& f) override { return MakeBookmarksStandIn(f); }
  std::unique_ptr<CoreMruList> CreateMruList(const std::u16string& f) override { return MakeMruListStandIn(f); }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t s) override { return MakeStreamCacheStandIn(s); }
  std::unique_ptr<VisPanel> CreateVisPanel() override { return std::make_unique<RecVisPanel>(); }
  std::unique_ptr<CoreEqualizer> CreateEqualizer() override {
    auto e = std::make_unique<RecEqualizer>();
    equalizer = e.get();
    return e;
  }
  MediaItemRef CreateEmptyMediaItem() override { return MakeMemoryItemStandIn(); }
  MediaItemRef CreateReadOnlyMediaItem(MediaItemRef item) override { return MakeReadOnlyItemStandIn(std::move(item)); }
};

class RecMainWindow final : public MainWindowLink {
 public:
  bool stylusDown = false;
  bool answerYes = false;
  int questions = 0;
  void SetTimer(uint32_t id, uint32_t ms) override { Log("timer:" + std::to_string(id) + "," + std::to_string(ms)); }
  void KillTimer(uint32_t id) override { Log("kill:" + std::to_string(id)); }
  void SetMainWindowMode(uint32_t mode) override { Log("mode:" + std::to_string(mode)); }
  bool AskYesNo(const std::u16string&, const std::u16string&) override {
    ++questions;
    return answerYes;
  }
  bool IsStylusDown() override { return stylusDown; }
};

// The registry host with the tag read and the device volume scripted.
class TestModuleHost final : public RegistryModuleHost {
 public:
  using RegistryModuleHost::RegistryModuleHost;
  std::map<std::u16string, std::vector<std::pair<uint32_t, std::u16string>>> tags;  // path -> string tags
  std::map<std::u16string, int32_t> readFailed;
  int32_t ReadTagsWithDecoder(const MediaItemRef& item, const std::u16string& path) override {
    auto it = tags.find(path);
    if (it == tags.end()) return kEFail;
    item->Reset(path);
    for (auto& [tag, text] : it->second) item->SetString(tag, 0, text);
    if (readFailed.count(path)) item->SetInt(TAG_READ_FAILED, 0, readFailed[path]);
    return 0;
  }
  int32_t GetDeviceVolume() override { return 200; }
};

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture() {
    g_log = &log;
    folder = ::testing::TempDir() + "orv_core_" + std::to_string(::getpid()) + "_" + std::to_string(++serial_);
    std::filesystem::create_directories(folder);
  }
  ~CoreFixture() override {
    core.reset();
    g_log = nullptr;
    std::filesystem::remove_all(folder);
  }

  CoreEnvironment Environment() {
    CoreEnvironment env;
    env.settings = &settings;
    env.mainWindow = &mainWindow;
    env.modules = &modules;
    env.factory = &factory;
    env.programFolder = plat::text::Utf8ToUtf16(folder);
    env.dataFolder = plat::text::Utf8ToUtf16(folder);
    return env;
  }
  PlayerCore& MakeCore() {
    core = std::make_unique<PlayerCore>(nullptr, nullptr, Environment());
    return *core;
  }

  std::vector<std::string> log;
  std::string folder;
  FakeStore store;
  Settings settings{store};
  RecMainWindow mainWindow;
  RecFactory factory;
  ModuleRegistry registry;
  HostHandlerList handlers;
  TestModuleHost modules{registry, handlers, nullptr};
  std::unique_ptr<PlayerCore> core;
  static inline int serial_ = 0;
};

}  // namespace orv::testing
