// Stand-ins for the neighbours the core drives, until the real objects are wired in.
#include <atomic>
#include <optional>

#include "core/core_factory.h"
#include "core/module_host.h"
#include "core/neighbours/main_window.h"
#include "metadata/com.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"

namespace orv {
namespace {

// Answers the interfaces the core drives with fixed, mostly empty results, and keeps the
// process-wide instance, window handle and command line. The Make functions at the end are the way
// to the classes in the unnamed namespace, so callers see only the interfaces. StandInFactory
// combines some of these classes with objects made elsewhere: the job scheduler, the stream cache
// and the null visualization panel. SetProgramHandles has to run before timers can work, because
// the main-window link looks the window up at each timer call.
std::atomic<void*> g_instance{nullptr};
// Null until SetProgramHandles runs; atomic, so a thread can read it while another sets it.
std::atomic<plat::ui::HWND> g_mainWindow{nullptr};

// Only the timers and the activity signal have an effect here; mode changes are dropped and
// questions get a fixed answer.
class MainWindowStandIn final : public MainWindowLink {
 public:
  void SetTimer(uint32_t id, uint32_t periodMs) override {
    // The window is looked up at each call and a null one ends it there, so a timer asked for
    // before SetProgramHandles is dropped, not set later.
    if (plat::ui::HWND window = GetMainWindowHandle()) plat::ui::SetTimer(window, id, periodMs, nullptr);
  }
  void KillTimer(uint32_t id) override {
    if (plat::ui::HWND window = GetMainWindowHandle()) plat::ui::KillTimer(window, id);
  }
  void SetMainWindowMode(uint32_t) override {}
  // Answers "no" without showing anything, so an action that depends on consent does not go ahead.
  bool AskYesNo(const std::u16string&, const std::u16string&) override { return false; }
  bool IsStylusDown() override { return false; }
  void NotifyUserActivity(uint32_t) override { plat::ui::UserActivityEvent().Set(); }
};

// Behaves as a library that is neither open nor failed: commands do nothing, queries give empty
// references and writes give E_FAIL. Callers must test the returned references before using them.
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
  // The caller fills in size before the call. Any value but 16 gives E_FAIL and leaves the other
  // fields untouched.
  int32_t GetStatus(LibraryStatus* status) override {
    if (status->size != 16) return E_FAIL;
    status->isOpen = status->hasFailed = status->flags = 0;
    return 0;
  }
  void ReserveSpace() override {}
  void TuneCacheSize() override {}
  // Reports success and "stale" for any path, and leaves the reader record unwritten, so a caller
  // must not read a reader from it.
  int32_t IsSourceStale(std::u16string_view, bool* stale, ReaderRecord*) override {
    *stale = true;
    return 0;
  }
  int32_t MarkSourceMissing(std::u16string_view, bool) override { return E_FAIL; }
  MediaItemRef CreateQueryItem() override { return MediaItemRef(); }
  ComPtr<MediaCollection> QueryItems(MediaItem*) override { return ComPtr<MediaCollection>(); }
  ComPtr<ValueList> QueryValues(MediaItem*) override { return ComPtr<ValueList>(); }
  int32_t MarkSourcePresent(std::u16string_view, bool) override { return E_FAIL; }
  void InvalidateLocalSources() override {}
  bool IsBusy() override { return false; }
  MediaItemRef OpenDatabaseItem(std::u16string_view) override { return MediaItemRef(); }
  int32_t StoreItem(const MediaItemRef&) override { return E_FAIL; }
  void ScheduleMaintenance() override {}
};

// A scheduler without jobs: the counters stay at zero, and pausing or resuming changes nothing.
class JobSchedulerStandIn final : public CoreJobScheduler {
 public:
  uint32_t GetScanGeneration() override { return 0; }
  uint32_t GetMode() override { return 2; }
  uint32_t GetCoreBacklog() override { return 0; }
  void PauseAll() override {}
  void ResumeAll() override {}
  void SuspendAll() override {}
  void SetPriority(int32_t) override {}
  int32_t AddTime(int32_t) override { return 0; }
  // Neither the window nor the counter is kept, so the counter's owner may free it without regard
  // to this object.
  void RegisterJob(plat::ui::HWND, std::atomic<uint32_t>*) override {}
  void UnregisterJob(plat::ui::HWND, std::atomic<uint32_t>*) override {}
};

// A skin without a window: Window() gives null, so code that wants an owner or a drawing target
// must cope with that.
class SkinViewStandIn final : public CoreSkinView {
 public:
  intptr_t OnEvent(uint32_t, intptr_t) override { return 0; }
  void UpdateEqualizer() override {}
  void UpdatePlayState() override {}
  void UpdateTime(int32_t, int32_t, int32_t, int32_t) override {}
  void UpdateDsp() override {}
  plat::ui::HWND Window() override { return nullptr; }
};

// Each dialog returns at once. The file and preset dialogs give nullopt, the same as no choice
// made; the equalizer dialog returns 0, leaves its value pointers alone and does not call the live
// callback.
class EqDialogsStandIn final : public CoreEqDialogs {
 public:
  int32_t ShowEqualizerDialog(uint32_t*, uint8_t*, uint8_t*, LiveCallback, void*) override { return 0; }
  std::optional<std::u16string> ShowPresetsDialog(EqfLibrary&) override { return std::nullopt; }
  std::optional<std::u16string> ShowAddPresetDialog(EqfLibrary&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowOpenFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> ShowSaveFileDialog(const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
};

// A host without plug-ins. Requests return -1, which PlayerCore::OpenMedia takes as "nobody
// handled it" and goes on to show the playlist screen.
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
  void NotifyPlugins(PluginEvent, VisPanel*, DspModule*) override {}
  int32_t SendRequest(CoreRequest, const void*, uint32_t, void*, uint32_t*) override { return -1; }
  int32_t DispatchRequest(uint32_t, void*, uint32_t, void*, uint32_t) override { return -1; }
  // The three output pointers are not written, so the caller has to set them to null before the
  // call to be able to tell that no decoder was found.
  void PrepareDecoder(const char16_t*, std::u16string_view, DecModule**, ReaderRecord**, OutModule**) override {}
  DecModule* CurrentDecoder() const override { return nullptr; }
  const ModuleRegistry* Registry() const override { return nullptr; }
  bool DecoderEqSet(int32_t, const uint8_t (&)[11], int32_t*) override { return false; }
  bool CurrentDecoderSeekable() override { return false; }
  int32_t ReadTagsWithDecoder(const MediaItemRef&, const std::u16string&) override { return E_FAIL; }
  void FillFromFileReader(const MediaItemRef&, const std::u16string&) override {}
  // The table is a real member, not an empty answer: the reference stays valid as long as this
  // host lives.
  PluginCommandTable& Commands() override { return commands_; }

 private:
  PluginCommandTable commands_;
};

class StandInFactory final : public CoreFactory {
 public:
  // The real scheduler: every program and harness that builds on this factory gets it.
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return MakeJobScheduler(); }
  // Both arguments are passed on for the sake of the signature; MakeLibraryStandIn ignores them.
  std::unique_ptr<CoreLibrary> CreateLibrary(void* instance, CoreJobScheduler* owner) override {
    return MakeLibraryStandIn(instance, owner);
  }
  std::unique_ptr<CoreSkinView> CreateSkinView() override { return MakeSkinViewStandIn(); }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t size) override { return MakeStreamCache(size); }
  std::unique_ptr<VisPanel> CreateVisPanel() override { return std::make_unique<NullVisPanel>(); }
  std::unique_ptr<CoreEqDialogs> CreateEqDialogs() override { return MakeEqDialogsStandIn(); }
};

}  // namespace

// Two separate stores, not one step: a thread reading in between can see the new instance with the
// old window. The window goes last, so whoever sees the new window also sees the new instance.
void SetProgramHandles(void* instance, plat::ui::HWND mainWindow) {
  g_instance.store(instance);
  g_mainWindow.store(mainWindow);
}
void* GetProgramInstance() { return g_instance.load(); }
plat::ui::HWND GetMainWindowHandle() { return g_mainWindow.load(); }

namespace {
// A local static is built at first use, so the text can be set or read without depending on the
// order in which other files' globals are built.
std::u16string& CommandLineText() {
  static std::u16string text;
  return text;
}
}  // namespace

// Set once at start-up, before any other thread reads it.
void SetProgramCommandLine(std::u16string commandLine) { CommandLineText() = std::move(commandLine); }
// Returns a reference to the one shared string, so a later SetProgramCommandLine would change the
// text under anyone who holds it.
const std::u16string& GetProgramCommandLine() { return CommandLineText(); }

std::unique_ptr<MainWindowLink> MakeMainWindowStandIn() { return std::make_unique<MainWindowStandIn>(); }
std::unique_ptr<CoreLibrary> MakeLibraryStandIn(void*, CoreJobScheduler*) { return std::make_unique<LibraryStandIn>(); }
// StandInFactory does not use this one; it takes the scheduler from MakeJobScheduler. Callers who
// want a scheduler that does nothing ask for it here.
std::unique_ptr<CoreJobScheduler> MakeJobSchedulerStandIn() { return std::make_unique<JobSchedulerStandIn>(); }
std::unique_ptr<CoreSkinView> MakeSkinViewStandIn() { return std::make_unique<SkinViewStandIn>(); }
std::unique_ptr<CoreEqDialogs> MakeEqDialogsStandIn() { return std::make_unique<EqDialogsStandIn>(); }
std::unique_ptr<ModuleHost> MakeModuleHostStandIn() { return std::make_unique<ModuleHostStandIn>(); }
std::unique_ptr<CoreFactory> MakeStandInCoreFactory() { return std::make_unique<StandInFactory>(); }

}  // namespace orv
