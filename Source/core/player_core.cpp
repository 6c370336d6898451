#include "core/player_core.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/core_strings.h"
#include "core/equalizer.h"
#include "core/output/output_writers.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"

namespace orv {
namespace {

// The audio media type (TAG_MEDIATYPE index 1).
constexpr plat::text::Guid kAudioMediaType = {
    0xD21EF878, 0x87BC, 0x4277, {0x92, 0xEA, 0x58, 0x5E, 0x16, 0xC7, 0xAF, 0xD9}};

constexpr int32_t kLibraryEvents[] = {EVT_LIBRARY_ITEM_CHANGED, EVT_LIBRARY_STATUS_CHANGED, EVT_LIBRARY_CLOSED,
                                      EVT_LIBRARY_OPENED, EVT_LIBRARY_ITEM_REPLACED};

std::mutex g_coreMutex;
std::atomic<PlayerCore*> g_core{nullptr};
// Set once a core has been shut down: no second core is ever built in this process.
std::atomic<bool> g_coreEnded{false};
const CoreEnvironment* g_environment = nullptr;

std::u16string WithoutTrailingSlash(std::u16string folder) {
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  return folder;
}

bool FolderExists(const std::u16string& folder) {
  if (folder.empty()) return false;
  uint32_t attributes = plat::files::GetFileAttributes(folder);
  return attributes != plat::files::INVALID_FILE_ATTRIBUTES && (attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

PlayerCore::PlayerCore(void* instance, plat::ui::HWND mainWindow, const CoreEnvironment& environment)
    : settings_(environment.settings ? *environment.settings : GetSettings()),
      instance_(instance),
      mainWindowHandle_(mainWindow) {
  if (!environment.modules) ownModules_ = MakeModuleHostStandIn();
  if (!environment.mainWindow) ownMainWindow_ = MakeMainWindowStandIn();
  if (!environment.factory) ownFactory_ = MakeStandInCoreFactory();
  modules_ = environment.modules ? environment.modules : ownModules_.get();
  mainWindowLink_ = environment.mainWindow ? environment.mainWindow : ownMainWindow_.get();
  factory_ = environment.factory ? environment.factory : ownFactory_.get();
  programFolder_ = WithoutTrailingSlash(environment.programFolder.empty() ? plat::folders::ProgramFolder()
                                                                          : environment.programFolder);
  dataFolder_ =
      WithoutTrailingSlash(environment.dataFolder.empty() ? plat::folders::DataFolder() : environment.dataFolder);

  // The scheduler first: the library takes it as its owner.
  jobScheduler = factory_->CreateJobScheduler();
  library = factory_->CreateLibrary(instance_, jobScheduler.get());

  trackChangedEvent = std::make_unique<plat::sync::Event>(false, false);
  currentItem = CreateEmptyMediaItem();

  skinView = factory_->CreateSkinView();
  volume = 255;
  volume = modules_->GetDeviceVolume();
  muted = 0;
  state = kStateStopped;

  playGuard = 0;
  markerCounter = 1;

  serviceSet.insert(kAudioMediaType);

  // Registration order is the order of decoder choice, then of Init and Quit.
  modules_->RegisterBuiltInModules(instance_, mainWindowHandle_);
  modules_->DiscoverPlugins(programFolder_);

  playlist = std::make_unique<Playlist>(this);
  bookmarks = std::make_unique<NameValueList>(this, BesideProgram(kBookmarksFile));
  mruList = factory_->CreateMruList(BesideProgram(u"mrulist.dat"));
  streamCache = factory_->CreateStreamCache(settings_.httpCacheStorageSize);
  visPanel = factory_->CreateVisPanel();

  DspChainEnvironment chain;
  chain.settings = &settings_;
  chain.registry = modules_->Registry();
  chain.programFolder = programFolder_;
  chain.applyEqualizer = [](int16_t* samples, size_t bytes, int32_t channels) {
    orv::ApplyEqualizer(samples, bytes, channels);
  };
  chain.decoderEqualizes = [this] {
    DecModule* decoder = modules_->CurrentDecoder();
    return decoder && decoder->eqSet && DecoderDoesEqualizer() != 0;
  };
  dspChain = std::make_unique<DspChain>(std::move(chain));

  DecoderHostParts parts;
  parts.dspChain = dspChain.get();
  parts.visPanel = visPanel.get();
  // TODO(lead): channels, bit rate and sample rate into the skin view's display values once the skin
  // view has them.
  parts.decoderQuery = [this](uint32_t query, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    return DecoderHostQuery(query, in, inSize, out, outSize);
  };
  decoderHost = std::make_unique<DecoderHost>(std::move(parts));
  InstallDecoderHost(decoderHost.get());

  positionMs = -1;
  resumePositionMs = -1;

  eqEnabled = static_cast<uint32_t>(settings_.preampEnabled);
  std::copy(std::begin(settings_.eqValues), std::end(settings_.eqValues), eqBands.begin());
  eqName = settings_.eqName;
  eqPreamp = static_cast<uint8_t>(settings_.preampValue2);
  eqAutoLoad = static_cast<uint8_t>(settings_.autoLoadEqEnabled);
  eqDialogs_ = factory_->CreateEqDialogs();
  eqPresets = std::make_unique<EqfLibrary>();
  eqPresets->owner = this;
  eqAutoLoadPresets = std::make_unique<EqfLibrary>();
  eqAutoLoadPresets->owner = this;

  ResetDspSelection();
}

PlayerCore::~PlayerCore() {
  if (started_ && !shutDown_) Shutdown();
  UninstallDecoderHost();
  if (GetPlaylistCore() == this) SetPlaylistCore(nullptr);
  if (GetPlayerHooks() == this) SetPlayerHooks(nullptr);
}

std::u16string PlayerCore::BesideProgram(std::u16string_view name) const {
  std::u16string path = dataFolder_;
  path += u'/';
  path += name;
  return path;
}

void PlayerCore::Start() {
  if (started_ || shutDown_) return;
  started_ = true;

  SetPlaylistCore(this);
  SetPlayerHooks(this);

  if (eqPresets) ReadEqfLibrary(*eqPresets, BesideProgram(kUserPresetsFile));
  if (eqAutoLoadPresets) ReadEqfLibrary(*eqAutoLoadPresets, BesideProgram(kAutoPresetsFile));

  WaveOutHost writerHost;
  writerHost.outputQuery = [this](const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    plat::sync::CriticalSectionLock lock(coreLock);
    return modules_->DispatchRequest(HOSTREQ_OUTPUT_QUERY, const_cast<void*>(in), inSize, out, outSize);
  };
  writerHost.resolveDeviceVolume = [this] { return ResolveDeviceVolume(); };
  SetWaveOutHost(std::move(writerHost));

  modules_->InitReaders();
  modules_->InitWriters();
  modules_->InitDecoders();
  modules_->InitDspModules();
  modules_->InitGenModules();

  SwitchCurrentItem(nullptr, nullptr);
  DeleteObsoleteFiles();
  ConfigureLibrary();
  std::u16string databasePath = LibraryPath();

  SubscribeLibrary();
  if (library) library->Start(databasePath);

  settings_.LoadActions(modules_->Commands());
  // TODO(lead): Playlist::LoadCurrentState (current.dat and its registry values) once the playlist
  // files have it; until then the playlist starts as the core made it.
  if (bookmarks) bookmarks->Load();
  if (mruList) mruList->Load();

  if (playlist && (playlist->GetCurrentIndex() >= 0 || playlist->Next(0))) {
    const int32_t index = playlist->GetCurrentIndex();
    std::u16string path = playlist->GetEntryPath(index);
    std::u16string name = playlist->GetEntryDisplayName(index);
    if (!path.empty()) SwitchCurrentItem(&path, &name);
  }

  modules_->RegisterCoreHandler();
  modules_->NotifyPlugins(PluginEvent::Started, visPanel.get(), SelectedDspForEvents());

  if (library) {
    const bool suspend = settings_.suspendLibraryWhilePlaying != 0;
    if (suspend) library->SetFlags(8, 8);
    library->Reopen();
    if (suspend) library->SetFlags(0, 8);
  }
  mainWindowLink_->SetTimer(TIMER_RESUME_SAVE, 60000);
}

void PlayerCore::DeleteObsoleteFiles() {
  std::u16string folder = WithoutTrailingSlash(settings_.metadataLocation);
  if (!FolderExists(folder)) folder = dataFolder_;
  plat::files::DeleteFile(folder + u"/metadata2.dat");
  plat::files::DeleteFile(folder + u"/metadata1.dat");
  plat::files::DeleteFile(BesideProgram(u"infocache.dat"));
}

void PlayerCore::ConfigureLibrary() {
  if (!library) return;
  library->SetMemoryLimits(1048576, 5242880, 3145728);
  library->OpenLogFile(settings_.logfileLocation);
  library->SetBehaviorFlags(static_cast<uint32_t>(settings_.libraryBehaviorFlags));
  for (uint32_t tag : {TAG_LAST_PLAYED, TAG_PLAY_COUNT, TAG_AUTO_RATING, TAG_PRIVATE_RATING, TAG_RATING})
    library->AddUserTag(tag);
  for (uint32_t tag : {TAG_PRIVATE_RATING, TAG_RATING}) library->AddKeptTag(tag);
}

// The library file in the metadataLocation folder (the data folder when the setting is empty); a
// folder that is gone may be given up for the data folder, once, by the user.
std::u16string PlayerCore::LibraryPath() {
  std::u16string folder = WithoutTrailingSlash(settings_.metadataLocation);
  if (folder.empty()) folder = dataFolder_;
  if (!FolderExists(folder)) {
    std::u16string text = CoreText(kStrLibraryCannotOpen);
    text += folder;
    text += CoreText(kStrLibraryResetQuestion);
    if (mainWindowLink_->AskYesNo(text, CoreText(kStrLibraryCaption))) {
      settings_.metadataLocation[0] = 0;
      folder = dataFolder_;
    }
  }
  return folder + u"/metadata.db";
}

void PlayerCore::SubscribeLibrary() {
  if (!library) return;
  for (int32_t event : kLibraryEvents)
    library->Subscribe(event, [this](int32_t e, std::u16string_view source) { OnLibraryEvent(e, source); });
}

void PlayerCore::UnsubscribeLibrary() {
  if (!library) return;
  for (int32_t event : kLibraryEvents) library->Unsubscribe(event);
}

void PlayerCore::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;

  modules_->NotifyPlugins(PluginEvent::Shutdown, visPanel.get(), SelectedDspForEvents());
  settings_.SaveActions(modules_->Commands());

  modules_->QuitReaders();
  modules_->QuitWriters();
  modules_->QuitDecoders();
  modules_->QuitDspModules();
  modules_->QuitGenModules();
  // A decoder's quit ends its thread: no decoder thread calls a host word or the writer's host now.
  UninstallDecoderHost();
  SetWaveOutHost({});

  // The locks stay: they live as long as the object, so a late caller never reaches a freed lock.
  {
    plat::sync::CriticalSectionLock lock(playLock);
    plat::sync::InterlockedExchange(playGuard, kPlayGuardShutDown);
  }
  {
    plat::sync::CriticalSectionLock lock(currentFileLock);
    currentItem = CreateEmptyMediaItem();
  }

  UnsubscribeLibrary();
  if (library) library->Shutdown((state & kStateSaved) != 0);

  if (g_core.load() == this) g_coreEnded.store(true);
  if (GetPlaylistCore() == this) SetPlaylistCore(nullptr);
  if (GetPlayerHooks() == this) SetPlayerHooks(nullptr);
  playlist.reset();
  visPanel.reset();
  bookmarks.reset();
  mruList.reset();
  streamCache.reset();
  skinView.reset();
  eqPresets.reset();
  eqAutoLoadPresets.reset();
  {
    plat::sync::CriticalSectionLock lock(currentFileLock);
    currentItem.reset();
  }
  library.reset();
  jobScheduler.reset();

  fileFilterCache.clear();
  positionMarkers.clear();
  {
    plat::sync::CriticalSectionLock lock(currentFileLock);
    currentFile.clear();
  }
  urlSuffix.clear();
  displayTitle.clear();
}

int32_t PlayerCore::NextMarkerId() { return plat::sync::InterlockedIncrement(markerCounter); }

void PlayerCore::SaveState(bool saved) {
  // TODO(lead): Playlist::SaveCurrentState (current.dat and its registry values) once the playlist
  // files have it.
  {
    plat::sync::CriticalSectionLock lock(currentFileLock);
    // Positions in the first 7.5 s are not worth resuming; -1 drops the entry.
    if (bookmarks && !currentFile.empty() && modules_->CurrentDecoderSeekable() &&
        (positionMs == -1 || positionMs >= 7501))
      bookmarks->Set(currentFile, positionMs);
  }
  if (bookmarks) bookmarks->Save();
  if (mruList) mruList->Save();
  if (eqPresets) WriteEqfLibrary(*eqPresets, BesideProgram(kUserPresetsFile));
  if (eqAutoLoadPresets) WriteEqfLibrary(*eqAutoLoadPresets, BesideProgram(kAutoPresetsFile));
  if (saved) state |= kStateSaved;
}

int32_t PlayerCore::GetResumePosition() {
  plat::sync::CriticalSectionLock lock(currentFileLock);
  return bookmarks ? bookmarks->Find(currentFile) : -1;
}

void PlayerCore::UninstallDecoderHost() {
  if (decoderHost && InstalledDecoderHost() == decoderHost.get()) InstallDecoderHost(nullptr);
}

DspModule* PlayerCore::SelectedDspForEvents() { return dspChain ? dspChain->GetSelectedDsp(nullptr) : nullptr; }

void PlayerCore::PrepareDecoder(const char16_t* path, DecModule** outDecoder, ReaderRecord** outReader,
                                OutModule** outWriter) {
  modules_->PrepareDecoder(path, urlSuffix, outDecoder, outReader, outWriter);
}

int32_t PlayerCore::DecoderHostQuery(uint32_t query, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  modules_->DispatchRequest(HOSTREQ_DECODER_QUERY + query, in, inSize, out, outSize);
  // Decoder threads change the video bit while the user-interface thread reads the state.
  std::atomic_ref<uint32_t> bits(state);
  auto putWord = [&](int32_t value) {
    if (!out || outSize != 4) return false;
    std::memcpy(out, &value, 4);
    return true;
  };
  switch (query) {
    case 0:
      bits.fetch_or(kStateVideoShown);
      // TODO(lead): backlight hold on and the panel handed to the video (VisPanel::VideoControl 0,
      // its answer returned) once the panel has video control.
      WaveOutDrain(-1);
      return 0;
    case 1:
      bits.fetch_and(~kStateVideoShown);
      // TODO(lead): backlight hold off and VisPanel::VideoControl 1.
      return 0;
    case 2:
    case 3:
      // TODO(lead): VisPanel::VideoControl 2 and 3 (the large rectangle, the video window's place).
      return 0;
    case 4: putWord(settings_.visFullscreen); return 1;
    case 5:
      // TODO(lead): VisPanel::ToggleMode when the value differs from visFullscreen.
      return 1;
    case 6: putWord(settings_.videoFullscreenMode); return 1;
    case 7: putWord(settings_.videoStretchMode); return 1;
    case 8: putWord((bits.load() & kStateVideoShown) ? 1 : 0); return 0;
    default: return 0;
  }
}

int32_t PlayerCore::ResolveDeviceVolume() {
  const int32_t device = modules_->GetDeviceVolume();
  return device == volume ? -666 : device;
}

int32_t PlayerCore::HandleHostMessage(uint32_t, void*, uint32_t, void*, uint32_t) {
  plat::sync::CriticalSectionLock lock(coreLock);
  // TODO(lead): the host messages themselves; every id answers -1 until they exist.
  return -1;
}

int32_t HostCall(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  // Plug-ins get this word only from a core that registered them, so the core is never built here.
  PlayerCore* core = PeekPlayerCore();
  return core ? core->HandleHostMessage(id, in, inSize, out, outSize) : -1;
}

void PlayerCore::ResetDspSelection() {
  if (dspChain) dspChain->ResetDspSelection();
  if (skinView) skinView->UpdateDsp();
  int32_t query = 132;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
}

// Only a skin window that took up button actions (its user-data word set) is sent them.
void PlayerCore::PostButtonAction(uint32_t wParam, uint32_t lParam) {
  plat::ui::HWND window = GetSkinWindow();
  if (!window || plat::ui::GetWindowLongPtr(window, plat::ui::GWL_USERDATA) == 0) return;
  plat::ui::PostMessage(window, WMU_BUTTON_ACTION, wParam, lParam);
}

plat::ui::HWND PlayerCore::GetSkinWindow() { return skinView ? skinView->Window() : nullptr; }

// TODO(lead): starting playback of the chosen entry belongs to playback control; until then the entry
// only becomes the current item.
void PlayerCore::SelectEntry(int32_t index) {
  if (!playlist || shutDown_ || !playlist->GetEntry(index)) return;
  playlist->SetCurrent(index);
  std::u16string path = playlist->GetEntryPath(index);
  std::u16string name = playlist->GetEntryDisplayName(index);
  SwitchCurrentItem(&path, &name);
}

// TODO(lead): reading an entry's title and length belongs to the track information reader; until it
// exists the entry keeps what it has.
void PlayerCore::ReadTrackInfo(Playlist&, int32_t, const std::u16string&, int32_t) {}

// TODO(lead): the wait cursor and the playlist screen's list window belong to the main window.
void PlayerCore::SetWaitCursor(bool) {}
plat::ui::HWND PlayerCore::CreatePlaylistListWindow(const plat::ui::RECT&, Playlist&, int32_t) { return nullptr; }

std::u16string PlayerCore::GetCurrentFile() {
  plat::sync::CriticalSectionLock lock(currentFileLock);
  return currentFile;
}

PlayerCore* GetPlayerCore() {
  if (PlayerCore* core = g_core.load()) return core;
  std::lock_guard<std::mutex> lock(g_coreMutex);
  if (PlayerCore* core = g_core.load()) return core;
  if (g_coreEnded.load()) return nullptr;
  auto* core =
      new PlayerCore(GetProgramInstance(), GetMainWindowHandle(), g_environment ? *g_environment : CoreEnvironment{});
  g_core.store(core);
  return core;
}

PlayerCore* PeekPlayerCore() { return g_core.load(); }

void DestroyPlayerCore() {
  std::lock_guard<std::mutex> lock(g_coreMutex);
  PlayerCore* core = g_core.exchange(nullptr);
  if (core) {
    g_coreEnded.store(true);
    delete core;
  }
}

void SetPlayerCoreEnvironment(const CoreEnvironment* environment) { g_environment = environment; }

namespace testing {
void ForgetPlayerCore() {
  std::lock_guard<std::mutex> lock(g_coreMutex);
  delete g_core.exchange(nullptr);
  g_coreEnded.store(false);
}
}  // namespace testing

}  // namespace orv
