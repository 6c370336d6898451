#include "core_session.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "controls/eq_preset_dialogs.h"
#include "controls/file_dialogs.h"
#include "core/built_in_modules.h"
#include "core/decoder_host.h"
#include "core/module_binding.h"
#include "core/neighbours/media_library.h"
#include "core/output/output_writers.h"
#include "app/vis/vis_factory.h"
#include "library/library_factory.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "skin/core_image_loader.h"
#include "skin/skin_view.h"

namespace tool {
namespace {

constexpr char16_t kWindowClass[] = u"OrvantoToolMain";
// The harness's own timer on the main window (the core's are below 100).
constexpr uintptr_t kTickTimer = 1000;

CoreSession* g_session = nullptr;

// Player events the skin would show on its status line.
constexpr uint32_t kEventDisplayTitle = 6;
constexpr uint32_t kEventStatusText = 29;

// The skin view as the harness has it: the player's own view, which also keeps what the core would show
// on the status line.
class StatusView final : public orv::CoreSkinView {
 public:
  orv::SkinView& view() { return view_; }
  void AttachCore(orv::PlayerCore* core) override { view_.AttachCore(core); }
  intptr_t OnEvent(uint32_t event, intptr_t argument) override {
    if (event == kEventDisplayTitle || event == kEventStatusText)
      Keep(event, reinterpret_cast<const char16_t*>(argument));
    return view_.OnEvent(event, argument);
  }
  CoreSession::Shown Read() {
    std::lock_guard<std::mutex> lock(mutex_);
    CoreSession::Shown shown = shown_;
    shown_.status.clear();
    return shown;
  }
  void UpdateEqualizer() override { view_.UpdateEqualizer(); }
  void UpdatePlayState() override { view_.UpdatePlayState(); }
  void UpdateTime(int32_t length, int32_t h, int32_t m, int32_t s) override { view_.UpdateTime(length, h, m, s); }
  void UpdateDsp() override { view_.UpdateDsp(); }
  void SetSkin(std::shared_ptr<orv::Skin> skin) override { view_.SetSkin(std::move(skin)); }
  void UpdateShuffleRepeat() override { view_.UpdateShuffleRepeat(); }
  void UpdateVolume() override { view_.UpdateVolume(); }
  void UpdateMute() override { view_.UpdateMute(); }
  void SetBitrate(int32_t kbps) override { view_.SetBitrate(kbps); }
  void SetSampleRate(int32_t khz) override { view_.SetSampleRate(khz); }
  void SetChannels(int32_t channels) override { view_.SetChannels(channels); }
  bool HasElementArea(std::u16string_view element) override { return view_.HasElementArea(element); }
  bool GetElementArea(std::u16string_view element, plat::ui::RECT* area) override {
    return view_.GetElementArea(element, area);
  }
  // The visualization's layout asks the skin where its areas lie.
  bool GetElementRect(std::u16string_view element, int32_t kind, plat::ui::RECT* rect) override {
    return view_.GetElementRect(element, kind, rect);
  }
  bool ShowPlaylistScroll(bool show) override { return view_.ShowPlaylistScroll(show); }
  void ShowTrackInfo(bool show) override { view_.ShowTrackInfo(show); }
  uint32_t AdjustColour(uint32_t colour, int32_t hue, int32_t saturation) override {
    return view_.AdjustColour(colour, hue, saturation);
  }
  std::u16string GetPackagePath() override { return view_.GetPackagePath(); }
  std::optional<std::u16string> LoadPackageTextFile(std::u16string_view fileName) override {
    return view_.LoadPackageTextFile(fileName);
  }
  void SetPlaylistScroll(int32_t position, int32_t range) override { view_.SetPlaylistScroll(position, range); }
  plat::ui::HWND Window() override { return view_.Window(); }

 private:
  void Keep(uint32_t event, const char16_t* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == kEventDisplayTitle) {
      shown_.title = text ? text : u"";
    } else if (text && *text) {
      // Kept until it is read, so that a short one (the buffering before a stream starts) is seen.
      shown_.status = text;
    }
  }

  orv::SkinView view_;
  std::mutex mutex_;
  CoreSession::Shown shown_;
};

// The factory the harness gives the core: the status view in place of the skin, the rest as given.
class SessionFactory final : public orv::CoreFactory {
 public:
  SessionFactory(std::unique_ptr<orv::CoreFactory> others, StatusView** view)
      : others_(std::move(others)),
        view_(view) {}
  std::unique_ptr<orv::CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<orv::CoreLibrary> CreateLibrary(void* instance, orv::CoreJobScheduler* owner) override {
    return library ? others_->CreateLibrary(instance, owner) : orv::MakeLibraryStandIn(instance, owner);
  }
  std::unique_ptr<orv::CoreSkinView> CreateSkinView() override {
    auto view = std::make_unique<StatusView>();
    *view_ = view.get();
    return view;
  }
  std::unique_ptr<orv::CoreStreamCache> CreateStreamCache(int32_t size) override {
    return others_->CreateStreamCache(size);
  }
  std::unique_ptr<orv::VisPanel> CreateVisPanel() override { return others_->CreateVisPanel(); }
  std::unique_ptr<orv::CoreEqDialogs> CreateEqDialogs() override { return others_->CreateEqDialogs(); }
  bool library = true;

 private:
  std::unique_ptr<orv::CoreFactory> others_;
  StatusView** view_;
};

}  // namespace

struct CoreSession::Impl {
  orv::HostHandlerList handlers;
  // Pictures plug-ins ask the core for (album art, fitted images) decode as the player decodes them.
  orv::SkinImageLoader images;
  std::unique_ptr<orv::RegistryModuleHost> modules;
  // The real library database (metadata.db in the data folder, as the player opens it).
  StatusView* statusView = nullptr;
  std::unique_ptr<orv::CoreFactory> factory =
      std::make_unique<SessionFactory>(orv::WithVisPanel(orv::WithEqDialogs(orv::MakeCoreFactoryWithLibrary())), &statusView);
  std::unique_ptr<orv::DecoderHost> decoderHost;
  // The process's core (GetPlayerCore), as the player has it: the plug-ins' host calls reach it.
  orv::CoreEnvironment environment;
  // The core's dialogs for the user are the real file dialogs; the rest is the stand-in's.
  std::unique_ptr<orv::MainWindowLink> mainWindow = orv::MakeFileDialogLink(orv::MakeMainWindowStandIn());
  plat::ui::HWND window = nullptr;
  std::atomic<int32_t> endReason{-1};
  std::atomic<int32_t> kbps{0};
  std::atomic<bool> infoReported{false};
  std::atomic<bool> videoShown{false};
  std::atomic<int32_t> selectedRate{0}, selectedChannels{0};
  bool ended = false;
  std::function<void()> tick;
  std::function<void(const std::u16string&)> trackStarted;
  std::u16string lastStarted;
};

static plat::ui::LRESULT SessionProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                     plat::ui::LPARAM lParam) {
  CoreSession* session = g_session;
  // A decoder's deferred call comes back through the main window as the program's button actions bring
  // it (the decoder's heap word is freed by the decoder's control).
  if (message == orv::WMU_BUTTON_ACTION && wParam == orv::DECCTL_DEFERRED_CALL) {
    if (session)
      session->core().DecoderControl(orv::DECCTL_DEFERRED_CALL, nullptr, 0, reinterpret_cast<void*>(lParam), 0);
    else
      delete reinterpret_cast<uint32_t*>(lParam);
    return 0;
  }
  if (session && (message == orv::WMU_END_OF_STREAM || message == plat::ui::WM_TIMER)) {
    orv::PlayerCore& core = session->core();
    if (message == orv::WMU_END_OF_STREAM) {
      session->OnEnd(static_cast<int32_t>(wParam));
      core.OnEndOfStream(static_cast<uint32_t>(wParam));
      session->ReportTrack();
    } else if (wParam == kTickTimer) {
      session->Tick();
      return 0;
    } else if (wParam == orv::TIMER_STATUS) {
      core.UpdateDisplay();
    } else {
      if (wParam == orv::TIMER_EOS_ONCE) session->OnEnd(static_cast<int32_t>(orv::kEosDecoderError));
      core.OnTimer(static_cast<uint32_t>(wParam));
      session->ReportTrack();
    }
    if (!core.IsPlaying() && !core.IsWaitingForDrain()) session->MarkEnded();
    return 0;
  }
  return plat::ui::DefWindowProc(window, message, wParam, lParam);
}

CoreSession::CoreSession(std::u16string programFolder, bool library, Plugins plugins)
    : impl_(std::make_unique<Impl>()) {
  g_session = this;
  static_cast<SessionFactory*>(impl_->factory.get())->library = library;
  plat::ui::WNDCLASS wc;
  wc.lpfnWndProc = &SessionProc;
  wc.lpszClassName = kWindowClass;
  plat::ui::RegisterClass(&wc);
  // Never shown: the core needs a main window for its timers and the decoders' messages.
  impl_->window =
      plat::ui::CreateWindowEx(0, kWindowClass, u"Orvanto", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  orv::SetProgramHandles(nullptr, impl_->window);

  // The plug-ins beside the program load as the player loads them, with the player's message function.
  impl_->modules = std::make_unique<orv::RegistryModuleHost>(orv::ModuleRegistries(), impl_->handlers, &orv::HostCall,
                                                             &orv::OutputWriters(), orv::TheBuiltInModules());
  impl_->modules->SetDecoderPluginsOnly(plugins == Plugins::DecodersOnly);
  impl_->environment.modules = impl_->modules.get();
  impl_->environment.factory = impl_->factory.get();
  impl_->environment.mainWindow = impl_->mainWindow.get();
  impl_->environment.programFolder = std::move(programFolder);
  orv::SetPlayerCoreEnvironment(&impl_->environment);
  orv::SetImageLoader(&impl_->images);
  core_ = orv::GetPlayerCore();

  // The core's decoder host, with the stream information the decoder reports kept for the harness.
  orv::DecoderHostParts parts;
  parts.dspChain = core_->GetDspChain();
  parts.visPanel = core_->GetVisPanel();
  Impl* impl = impl_.get();
  parts.decoderQuery = [this, impl](uint32_t query, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    if (query == 0) impl->videoShown = true;
    return core_->DecoderHostQuery(query, in, inSize, out, outSize);
  };
  parts.formatSelected = [impl](int32_t rate, int32_t channels) {
    impl->selectedChannels = channels;
    impl->selectedRate = rate;
  };
  parts.showStreamInfo = [impl](int32_t, int32_t kbps, int32_t) {
    impl->kbps = kbps;
    impl->infoReported = true;
  };
  impl_->decoderHost = std::make_unique<orv::DecoderHost>(std::move(parts));
  orv::InstallDecoderHost(impl_->decoderHost.get());
  core_->Start();
}

CoreSession::~CoreSession() {
  core_->Stop(0);
  // Whatever was written plays out (a file is completed) before the writer closes.
  if (!core_->IsPlaying()) impl_->modules->DrainWriter(-1);
  core_->Shutdown();
  // Every decoder has quit: nothing calls the host words any more.
  orv::InstallDecoderHost(nullptr);
  orv::DestroyPlayerCore();
  orv::SetPlayerCoreEnvironment(nullptr);
  orv::SetImageLoader(nullptr);
  plat::ui::DestroyWindow(impl_->window);
  plat::ui::UnregisterClass(kWindowClass, nullptr);
  orv::SetProgramHandles(nullptr, nullptr);
  g_session = nullptr;
}

bool CoreSession::Open(const std::vector<std::u16string>& inputs, std::string* error,
                       std::vector<std::u16string>* skipped) {
  orv::Playlist& list = *core_->GetPlaylist();
  list.Clear();
  for (const std::u16string& input : inputs) list.Insert(input.c_str(), -1, nullptr, -2);
  for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
    list.SetCurrent(i);
    std::u16string path = list.GetEntryPath(i), name = list.GetEntryDisplayName(i);
    core_->SwitchCurrentItem(&path, &name);
    orv::DecModule* decoder = core_->CurrentDecoder();
    if (!decoder || decoder == &orv::DefaultDecoderModule) {
      *error = "cannot open " + plat::text::PathToNative(path) + ": no decoder for this file";
      if (!skipped) return false;
      skipped->insert(skipped->begin(), path);
      list.Remove(i);
    }
  }
  if (list.GetCount() == 0) {
    *error = skipped && !skipped->empty() ? "nothing to play: no decoder takes any of the inputs" : "nothing to play";
    return false;
  }
  if (skipped && !skipped->empty()) {
    // The first playable entry is current again, as for a list that needed no skipping.
    list.SetCurrent(0);
    std::u16string path = list.GetEntryPath(0), name = list.GetEntryDisplayName(0);
    core_->SwitchCurrentItem(&path, &name);
  }
  error->clear();
  return true;
}

void CoreSession::PumpUntilEnd(const std::function<void()>& tick, uint32_t tickMs) {
  if (!core_->IsPlaying() && !core_->IsWaitingForDrain()) return;
  impl_->tick = tick;
  impl_->lastStarted.clear();
  ReportTrack();
  if (tick) plat::ui::SetTimer(impl_->window, kTickTimer, tickMs, nullptr);
  // The status timer as the main window runs it while playing: the core keeps its position from it.
  const int32_t statusMs = core_->settings().ScaleBySpeed(1000, 2);
  plat::ui::SetTimer(impl_->window, orv::TIMER_STATUS, static_cast<uint32_t>(statusMs), nullptr);
  plat::ui::MSG msg;
  while (!impl_->ended && plat::ui::GetMessage(&msg, nullptr, 0, 0)) plat::ui::DispatchMessage(&msg);
  plat::ui::KillTimer(impl_->window, orv::TIMER_STATUS);
  if (tick) plat::ui::KillTimer(impl_->window, kTickTimer);
  impl_->tick = nullptr;
}

void CoreSession::OnTrackStart(std::function<void(const std::u16string&)> started) {
  impl_->trackStarted = std::move(started);
}

void CoreSession::ReportTrack() {
  if (!impl_->trackStarted || !core_->IsPlaying()) return;
  // Every start counts, also a repeat of the same file; an end of stream always ends the last one.
  std::u16string file = core_->GetCurrentFile();
  if (file.empty() || file == impl_->lastStarted) return;
  impl_->lastStarted = file;
  impl_->trackStarted(file);
}

void CoreSession::OnEnd(int32_t reason) {
  impl_->endReason = reason;
  impl_->lastStarted.clear();
}
void CoreSession::MarkEnded() {
  if (!impl_->ended) plat::ui::PostQuitMessage(0);
  impl_->ended = true;
}
void CoreSession::Tick() {
  if (impl_->tick) impl_->tick();
}
orv::SkinView& CoreSession::View() { return impl_->statusView->view(); }
CoreSession::Shown CoreSession::ReadShown() { return impl_->statusView ? impl_->statusView->Read() : Shown(); }
int32_t CoreSession::LastEndReason() const { return impl_->endReason; }
int32_t CoreSession::InfoKbps() const { return impl_->kbps; }
bool CoreSession::InfoReported() const { return impl_->infoReported; }
bool CoreSession::VideoShown() const { return impl_->videoShown; }
CoreSession::Format CoreSession::SelectedFormat() const {
  return {impl_->selectedRate, impl_->selectedChannels};
}

}  // namespace tool
