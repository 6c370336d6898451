#include "core_session.h"

#include <atomic>

#include "core/decoder_host.h"
#include "core/dsp_chain.h"
#include "core/equalizer.h"
#include "core/file_reader.h"
#include "core/module_binding.h"
#include "core/output/output_writers.h"
#include "decoders/wave/wave_decoder.h"
#include "platform/folders/folders.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace tool {
namespace {

constexpr char16_t kWindowClass[] = u"OrvantoToolMain";
// The harness's own timer on the main window (the core's are below 100).
constexpr uintptr_t kTickTimer = 1000;

// The module host of the harness: the registries' host, with the built-in WAVE decoder and file
// reader registered and the whole binding (reader, writer, host words) done on each switch.
// TODO(lead): the core's own registration and binding replace this once they are wired in.
class ToolModuleHost final : public orv::RegistryModuleHost {
 public:
  ToolModuleHost(orv::HostHandlerList& handlers, orv::OutModule* writer)
      : RegistryModuleHost(orv::ModuleRegistries(), handlers, nullptr), writer_(writer) {}

  void RegisterBuiltInModules(void* instance, plat::ui::HWND mainWindow) override {
    RegistryModuleHost::RegisterBuiltInModules(instance, mainWindow);
    mainWindow_ = mainWindow;
    orv::ModuleRegistry& registry = orv::ModuleRegistries();
    registry.RegisterDecoderModule(orv::GetWaveDecoderModule(), nullptr, mainWindow);
    registry.RegisterReaderRecord(&orv::FileReaderRecord, nullptr, mainWindow);
    if (!writer_) orv::OutputWriters().RegisterOutputWriter(orv::WaveOutWriterRecord(), nullptr, mainWindow);
  }
  void InitWriters() override {
    if (writer_) {
      if (writer_->init) writer_->init();
    } else {
      orv::OutputWriters().InitOutputWriters();
    }
  }
  void QuitWriters() override {
    if (writer_) {
      if (writer_->quit) writer_->quit();
    } else {
      orv::OutputWriters().QuitOutputWriters();
    }
  }
  void PrepareDecoder(const std::u16string& path) override {
    if (path.empty()) {
      current_ = nullptr;
      return;
    }
    orv::DecoderChooser chooser(orv::ModuleRegistries(),
                                orv::BuiltInReaders{&orv::FileReaderRecord, nullptr, &orv::NullReaderRecord,
                                                    &orv::StreamStubReaderRecord});
    orv::DecoderBinding binding;
    binding.chooser = &chooser;
    binding.mainWindow = mainWindow_;
    binding.waveOutWriter = writer_ ? writer_ : orv::WaveOutWriterRecord();
    binding.currentDecoder = &current_;
    orv::PrepareDecoder(binding, path.c_str());
  }
  orv::DecModule* CurrentDecoder() const override { return current_; }
  bool CurrentDecoderSeekable() override { return current_ && (current_->flags & orv::DEC_FLAG_SEEKABLE); }
  bool DecoderEqSet(int32_t mode, const uint8_t (&bytes)[11], int32_t* answer) override {
    if (!current_ || !current_->eqSet) return false;
    *answer = current_->eqSet(mode, 11, bytes, 0, 0);
    return true;
  }

 private:
  orv::OutModule* writer_;
  plat::ui::HWND mainWindow_ = nullptr;
  orv::DecModule* current_ = nullptr;
};

CoreSession* g_session = nullptr;

}  // namespace

struct CoreSession::Impl {
  orv::HostHandlerList handlers;
  std::unique_ptr<ToolModuleHost> modules;
  std::unique_ptr<orv::DspChain> dspChain;
  std::unique_ptr<orv::DecoderHost> decoderHost;
  std::unique_ptr<orv::PlayerCore> core;
  plat::ui::HWND window = nullptr;
  std::atomic<int32_t> endReason{-1};
  std::atomic<int32_t> channels{0}, kbps{0};
  bool ended = false;
  std::function<void()> tick;
};

static plat::ui::LRESULT SessionProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                     plat::ui::LPARAM lParam) {
  CoreSession* session = g_session;
  if (session && (message == orv::WMU_END_OF_STREAM || message == plat::ui::WM_TIMER)) {
    orv::PlayerCore& core = session->core();
    if (message == orv::WMU_END_OF_STREAM) {
      session->OnEnd(static_cast<int32_t>(wParam));
      core.OnEndOfStream(static_cast<uint32_t>(wParam));
    } else if (wParam == kTickTimer) {
      session->Tick();
      return 0;
    } else {
      if (wParam == orv::TIMER_EOS_ONCE) session->OnEnd(static_cast<int32_t>(orv::kEosDecoderError));
      core.OnTimer(static_cast<uint32_t>(wParam));
    }
    if (!core.IsPlaying() && !core.IsWaitingForDrain()) session->MarkEnded();
    return 0;
  }
  return plat::ui::DefWindowProc(window, message, wParam, lParam);
}

CoreSession::CoreSession(orv::OutModule* writer) : impl_(std::make_unique<Impl>()) {
  g_session = this;
  plat::ui::WNDCLASS wc;
  wc.lpfnWndProc = &SessionProc;
  wc.lpszClassName = kWindowClass;
  plat::ui::RegisterClass(&wc);
  // Never shown: the core needs a main window for its timers and the decoders' messages.
  impl_->window = plat::ui::CreateWindowEx(0, kWindowClass, u"Orvanto", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                           nullptr);
  orv::SetProgramHandles(nullptr, impl_->window);

  impl_->modules = std::make_unique<ToolModuleHost>(impl_->handlers, writer);
  orv::DspChainEnvironment env;
  env.settings = &orv::GetSettings();
  env.registry = &orv::ModuleRegistries();
  env.programFolder = plat::folders::ProgramFolder();
  env.applyEqualizer = [](int16_t* samples, size_t bytes, int32_t channels) {
    orv::ApplyEqualizer(samples, bytes, channels);
  };
  env.decoderEqualizes = [] { return orv::PlayerCore::DecoderDoesEqualizer() != 0; };
  impl_->dspChain = std::make_unique<orv::DspChain>(std::move(env));
  orv::DecoderHostParts parts;
  parts.dspChain = impl_->dspChain.get();
  Impl* impl = impl_.get();
  parts.showStreamInfo = [impl](int32_t channels, int32_t kbps, int32_t) {
    impl->channels = channels;
    impl->kbps = kbps;
  };
  impl_->decoderHost = std::make_unique<orv::DecoderHost>(std::move(parts));
  orv::InstallDecoderHost(impl_->decoderHost.get());

  orv::CoreEnvironment environment;
  environment.modules = impl_->modules.get();
  impl_->core = std::make_unique<orv::PlayerCore>(nullptr, impl_->window, environment);
  core_ = impl_->core.get();
  core_->Start();
}

CoreSession::~CoreSession() {
  core_->Stop(0);
  // Whatever was written plays out (a file is completed) before the writer closes.
  if (!core_->IsPlaying()) impl_->modules->DrainWriter(-1);
  core_->Shutdown();
  impl_->core.reset();
  orv::InstallDecoderHost(nullptr);
  plat::ui::DestroyWindow(impl_->window);
  plat::ui::UnregisterClass(kWindowClass, nullptr);
  orv::SetProgramHandles(nullptr, nullptr);
  g_session = nullptr;
}

bool CoreSession::Open(const std::vector<std::u16string>& inputs, std::string* error) {
  orv::Playlist& list = *core_->playlist;
  list.Clear();
  for (const std::u16string& input : inputs) list.Insert(input.c_str(), -1, nullptr, -2);
  for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
    list.SetCurrent(i);
    std::u16string path = list.GetEntryPath(i), name = list.GetEntryDisplayName(i);
    core_->SwitchCurrentItem(&path, &name);
    orv::DecModule* decoder = core_->CurrentDecoder();
    if (!decoder || decoder == &orv::DefaultDecoderModule) {
      *error = "cannot open " + plat::text::Utf16ToUtf8(path) + ": no decoder for this file";
      return false;
    }
  }
  return list.GetCount() > 0;
}

void CoreSession::PumpUntilEnd(const std::function<void()>& tick, uint32_t tickMs) {
  if (!core_->IsPlaying() && !core_->IsWaitingForDrain()) return;
  impl_->tick = tick;
  if (tick) plat::ui::SetTimer(impl_->window, kTickTimer, tickMs, nullptr);
  plat::ui::MSG msg;
  while (!impl_->ended && plat::ui::GetMessage(&msg, nullptr, 0, 0)) plat::ui::DispatchMessage(&msg);
  if (tick) plat::ui::KillTimer(impl_->window, kTickTimer);
  impl_->tick = nullptr;
}

void CoreSession::OnEnd(int32_t reason) { impl_->endReason = reason; }
void CoreSession::MarkEnded() {
  if (!impl_->ended) plat::ui::PostQuitMessage(0);
  impl_->ended = true;
}
void CoreSession::Tick() {
  if (impl_->tick) impl_->tick();
}
int32_t CoreSession::LastEndReason() const { return impl_->endReason; }
int32_t CoreSession::InfoChannels() const { return impl_->channels; }
int32_t CoreSession::InfoKbps() const { return impl_->kbps; }

}  // namespace tool
