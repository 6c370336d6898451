/*
 * Connects the player core to its modules: the registry of decoders and readers, the list of host
 * handlers and the output writers. Core requests are translated to plug-in codes and dispatched to
 * the handlers, while events go out to the modules gathered in a target list. Path and type
 * lookups build a chooser over the registry for the one call. The main window and the host
 * callback are kept here and handed to modules as they are loaded, bound or registered, so
 * RegisterBuiltInModules, which stores the window, has to come before those steps.
 */
#include "core/module_binding.h"

#include "core/decoder_host.h"
#include "core/file_reader.h"
#include "core/power_handler.h"
#include "core/tag_reading.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"

namespace orv {

// The switch has no default, so a compiler that checks enum switches can point out a new
// CoreRequest without a case. A value outside the enum gives 0.
uint32_t HostRequestCode(CoreRequest request) {
  switch (request) {
    case CoreRequest::StatusChanging: return HOSTREQ_STATUS_CHANGING;
    case CoreRequest::UiReady: return HOSTREQ_UI_READY;
    case CoreRequest::TrackStarting: return HOSTREQ_TRACK_STARTING;
    case CoreRequest::TrackInfo: return HOSTREQ_TRACK_INFO;
    case CoreRequest::EqValues: return HOSTREQ_EQ_VALUES;
    case CoreRequest::EqEnabled: return HOSTREQ_EQ_ENABLED;
    case CoreRequest::QueryChanged: return HOSTREQ_QUERY_CHANGED;
    case CoreRequest::Previous: return HOSTREQ_PREVIOUS;
    case CoreRequest::Step: return HOSTREQ_STEP;
    case CoreRequest::Stopped: return HOSTREQ_STOPPED;
    case CoreRequest::Playing: return HOSTREQ_PLAYING;
    case CoreRequest::Pause: return HOSTREQ_PAUSE;
    case CoreRequest::Resume: return HOSTREQ_RESUME;
    case CoreRequest::Seek: return HOSTREQ_SEEK;
    case CoreRequest::SkipEntry: return HOSTREQ_SKIP_ENTRY;
    case CoreRequest::PlayState: return HOSTREQ_PLAY_STATE;
    case CoreRequest::AutoResume: return HOSTREQ_AUTO_RESUME;
    case CoreRequest::ResumePosition: return HOSTREQ_RESUME_POSITION;
    case CoreRequest::ForgetResume: return HOSTREQ_FORGET_RESUME;
    case CoreRequest::Seeked: return HOSTREQ_SEEKED;
    case CoreRequest::Idle: return HOSTREQ_IDLE;
    case CoreRequest::PositionMarker: return HOSTREQ_POSITION_MARKER;
  }
  return 0;
}

// With a null writers pointer the host creates and owns a registry; otherwise it uses the
// caller's, which must outlive it. The initialiser of writers_ reads ownWriters_, so the class has
// to declare ownWriters_ first: members are initialised in declaration order, not in the order of
// this list.
RegistryModuleHost::RegistryModuleHost(ModuleRegistry& registry, HostHandlerList& handlers, HostCallFn hostCall,
                                       OutputWriterRegistry* writers, BuiltInModules builtIns)
    : registry_(registry),
      handlers_(handlers),
      hostCall_(hostCall),
      ownWriters_(writers ? nullptr : std::make_unique<OutputWriterRegistry>()),
      writers_(writers ? writers : ownWriters_.get()),
      builtIns_(std::move(builtIns)) {}

void RegistryModuleHost::RegisterBuiltInModules(void* instance, plat::ui::HWND mainWindow) {
  // Stored before the modules are registered; DiscoverPlugins, PrepareDecoder and RegisterReader
  // pass the same window on later.
  mainWindow_ = mainWindow;
  orv::RegisterBuiltInModules(builtIns_, registry_, *writers_, instance, mainWindow);
}

void RegistryModuleHost::DiscoverPlugins(const std::u16string& programFolder) {
  std::vector<LoadedPlugin> found = orv::DiscoverPlugins(registry_, programFolder, mainWindow_, hostCall_, decoderPluginsOnly_);
  // Appended rather than assigned, so plug-ins found by an earlier call stay in loaded_.
  for (auto& plugin : found) loaded_.push_back(std::move(plugin));
}

void RegistryModuleHost::InitWriters() { writers_->InitOutputWriters(); }
void RegistryModuleHost::QuitWriters() { writers_->QuitOutputWriters(); }

void RegistryModuleHost::RegisterCoreHandler() { handlers_.AddHostHandler(&PlaybackPowerHandler); }

void RegistryModuleHost::NotifyPlugins(PluginEvent event, VisPanel* panel, DspModule* selectedDsp) {
  // The starting value also serves an event that matches no case.
  uint32_t code = EVT_TRACK_CHANGED;
  switch (event) {
    case PluginEvent::Started: code = EVT_STARTED; break;
    case PluginEvent::Shutdown: code = EVT_SHUTDOWN; break;
    case PluginEvent::TrackChanged: code = EVT_TRACK_CHANGED; break;
    case PluginEvent::Activated: code = EVT_ACTIVATED; break;
    case PluginEvent::Deactivated: code = EVT_DEACTIVATED; break;
  }
  NotifyTargets targets;
  targets.selectedDsp = selectedDsp;
  targets.currentDecoder = CurrentDecoder();
  targets.genModules = &registry_.GenModules();
  targets.visPanel = panel;
  orv::NotifyPlugins(targets, code);
}

int32_t RegistryModuleHost::SendRequest(CoreRequest request, const void* in, uint32_t inSize, void* out,
                                        uint32_t* outSize) {
  // outSize is only read: a null pointer counts as size 0, and the caller's value is not updated
  // with what a handler wrote. The cast is there because the handlers take the input as a mutable
  // pointer.
  return handlers_.DispatchToHandlers(HostRequestCode(request), const_cast<void*>(in), inSize, out,
                                      outSize ? *outSize : 0);
}

int32_t RegistryModuleHost::DispatchRequest(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  return handlers_.DispatchToHandlers(code, in, inSize, out, outSize);
}

void RegistryModuleHost::PrepareDecoder(const char16_t* path, std::u16string_view urlSuffix, DecModule** outDecoder,
                                        ReaderRecord** outReader, OutModule** outWriter) {
  const DecoderChooser chooser(registry_, BuiltInReaderRecords());
  // The binding points at this local and at the chooser above, so neither may be used through it
  // after this method returns.
  DecModule* current = nullptr;
  DecoderBinding binding;
  binding.chooser = &chooser;
  binding.mainWindow = mainWindow_;
  binding.waveOutWriter = WaveOutWriterRecord();
  binding.hostQuery = HostDecoderQuery;
  binding.hostCall = hostCall_;
  binding.applyThreadPriority = &ApplyDecodeThreadPriority;
  binding.urlSuffix = urlSuffix;
  binding.currentDecoder = &current;
  orv::PrepareDecoder(binding, path, outDecoder, outReader, outWriter);
  // A caller that passes outDecoder gets a decoder of its own and the current one stays as it was.
  // Without outDecoder the result becomes the current decoder, or null if the call left it unset.
  // The release store lets a thread that loads the pointer with acquire order see the decoder's
  // setup as well.
  if (!outDecoder) currentDecoder_.store(current, std::memory_order_release);
}

DecModule* RegistryModuleHost::ChooseDecoder(const char16_t* path) const {
  return DecoderChooser(registry_, BuiltInReaderRecords()).ChooseDecoder(path);
}

ReaderRecord* RegistryModuleHost::ChooseReader(const char16_t* path) const {
  return DecoderChooser(registry_, BuiltInReaderRecords()).ChooseReader(path);
}

void RegistryModuleHost::RegisterReader(ReaderRecord* reader, void* instance) {
  registry_.RegisterReaderRecord(reader, instance, mainWindow_);
  // The callback has to be in the record before StartReader runs, so that the reader can reach the
  // host from its start code on.
  reader->hostCall = hostCall_;
  ModuleRegistry::StartReader(reader);
}

DecModule* RegistryModuleHost::ChooseDecoderByMime(std::u16string_view type) const {
  return DecoderChooser(registry_, BuiltInReaderRecords()).ChooseDecoderByMime(type);
}

// The array reference fixes the length at compile time to the 11 passed on below. False means that
// there is no current decoder or that it has no eqSet, and *answer is then untouched; true means
// only that the decoder was asked, and its own result is in *answer.
bool RegistryModuleHost::DecoderEqSet(int32_t mode, const uint8_t (&bytes)[11], int32_t* answer) {
  // Fetched once, so the null test and the call use the same decoder even if the current one
  // changes meanwhile.
  DecModule* decoder = CurrentDecoder();
  if (!decoder || !decoder->eqSet) return false;
  *answer = decoder->eqSet(mode, 11, bytes, 0, 0);
  return true;
}

bool RegistryModuleHost::CurrentDecoderSeekable() {
  DecModule* decoder = CurrentDecoder();
  // No current decoder counts as not seekable.
  return decoder && (decoder->flags & DEC_FLAG_SEEKABLE) != 0;
}

int32_t RegistryModuleHost::ReadTagsWithDecoder(const MediaItemRef& item, const std::u16string& path) {
  return orv::ReadTagsWithDecoder(item.get(), path, CurrentDecoder());
}

// The file reader's tag slot on a private copy: what the file system knows of the file and the tags its
// path suggests.
void RegistryModuleHost::FillFromFileReader(const MediaItemRef& item, const std::u16string& path) {
  // A null item or an empty path is ignored, and a reader without a readTags slot leaves the item
  // as it is.
  if (!item || path.empty()) return;
  ReaderRecord reader = FileReaderRecord;
  if (reader.readTags) reader.readTags(&reader, path.c_str(), item.get());
}

namespace {

struct OwnRegistries {
  ModuleRegistry registry;
  HostHandlerList handlers;
};

// The registries are a base ahead of the host so that they are built before it and outlive it.
class OwningModuleHost final : private OwnRegistries, public RegistryModuleHost {
 public:
  explicit OwningModuleHost(HostCallFn hostCall) : RegistryModuleHost(registry, handlers, hostCall) {}
};

}  // namespace

// Each call builds a host with its own registry and handler list, which are destroyed after the
// host part that refers to them.
std::unique_ptr<ModuleHost> MakePlayerModuleHost(HostCallFn hostCall) {
  return std::make_unique<OwningModuleHost>(hostCall);
}

}  // namespace orv
