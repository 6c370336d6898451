/*
 * Builds, starts and shuts down the one engine object and routes calls between its modules,
 * library, playlist and main window. The constructor wires the parts together, Start initialises
 * the modules and restores the saved list, and Shutdown quits the modules before it releases the
 * objects their threads use. Plug-in calls enter through HostCall and decoder queries through
 * DecoderHostQuery. Data shared between threads is reached under coreLock_ or currentFileLock_,
 * and the video bit of the state word through an atomic reference.
 */
#include "core/player_core.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "core/core_strings.h"
#include "core/equalizer.h"
#include "core/host_dispatch.h"
#include "core/module_binding.h"
#include "core/output/output_writers.h"
#include "core/power_handler.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/sync/thread_id.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "playlist/playlist_jobs.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"

namespace orv {
namespace {

// Plug-ins build the window-message record from the plug-in headers alone; it must be the window layer's.
static_assert(sizeof(HostWindowMessage) == sizeof(plat::ui::MSG));
// Equal sizes alone would not show two fields of the same width swapped, so offsets are compared
// too; a mismatch stops the build.
static_assert(offsetof(HostWindowMessage, message) == offsetof(plat::ui::MSG, message));
static_assert(offsetof(HostWindowMessage, wParam) == offsetof(plat::ui::MSG, wParam));
static_assert(offsetof(HostWindowMessage, lParam) == offsetof(plat::ui::MSG, lParam));
static_assert(offsetof(HostWindowMessage, time) == offsetof(plat::ui::MSG, time));
static_assert(offsetof(HostWindowMessage, pt) == offsetof(plat::ui::MSG, pt));

// The audio media type (TAG_MEDIATYPE index 1).
constexpr plat::text::Guid kAudioMediaType = {
    0xD21EF878, 0x87BC, 0x4277, {0x92, 0xEA, 0x58, 0x5E, 0x16, 0xC7, 0xAF, 0xD9}};

// SubscribeLibrary and UnsubscribeLibrary both walk this list, so an event added here is also
// unsubscribed at shutdown.
constexpr int32_t kLibraryEvents[] = {EVT_LIBRARY_ITEM_CHANGED, EVT_LIBRARY_STATUS_CHANGED, EVT_LIBRARY_CLOSED,
                                      EVT_LIBRARY_OPENED, EVT_LIBRARY_ITEM_REPLACED};

// Serialises building and freeing the core. The pointer itself is atomic, so finding an existing
// core needs no lock.
std::mutex g_coreMutex;
std::atomic<PlayerCore*> g_core{nullptr};
// Set once a core has been shut down: no second core is ever built in this process.
std::atomic<bool> g_coreEnded{false};
// Read only when GetPlayerCore builds the core, so setting it later has no effect on a core that
// already exists.
const CoreEnvironment* g_environment = nullptr;

// "/data//" becomes "/data", while "/" stays as it is, because the last character is never
// removed.
std::u16string WithoutTrailingSlash(std::u16string folder) {
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  return folder;
}

// Adds the slash itself, so the folder must come without one; see WithoutTrailingSlash.
std::u16string InFolder(const std::u16string& folder, std::u16string_view name) {
  std::u16string path = folder;
  path += u'/';
  path += name;
  return path;
}

// The invalid value is ruled out before the directory bit is tested, since its bits describe no
// file.
bool FolderExists(const std::u16string& folder) {
  if (folder.empty()) return false;
  uint32_t attributes = plat::files::GetFileAttributes(folder);
  return attributes != plat::files::INVALID_FILE_ATTRIBUTES && (attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Initialisers run in the order in which the class declares the members: dataFolder_ must stay
// declared before resume_, whose file path is made from it. The body builds and connects the
// parts, but the modules' Init calls wait for Start.
PlayerCore::PlayerCore(void* instance, plat::ui::HWND mainWindow, const CoreEnvironment& environment)
    : settings_(environment.settings ? *environment.settings : GetSettings()),
      instance_(instance),
      mainWindowHandle_(mainWindow),
      programFolder_(WithoutTrailingSlash(environment.programFolder.empty() ? plat::folders::ProgramFolder()
                                                                            : environment.programFolder)),
      dataFolder_(
          WithoutTrailingSlash(environment.dataFolder.empty() ? plat::folders::DataFolder() : environment.dataFolder)),
      resume_(InFolder(dataFolder_, kBookmarksFile)),
      display_(*this) {
  startElsewhere_ = environment.startElsewhere;
  expandElsewhere_ = environment.expandElsewhere;
  if (!environment.modules) ownModules_ = MakePlayerModuleHost(&HostCall);
  if (!environment.mainWindow) ownMainWindow_ = MakeMainWindowStandIn();
  if (!environment.factory) ownFactory_ = MakeStandInCoreFactory();
  modules_ = environment.modules ? environment.modules : ownModules_.get();
  mainWindowLink_ = environment.mainWindow ? environment.mainWindow : ownMainWindow_.get();
  factory_ = environment.factory ? environment.factory : ownFactory_.get();

  // The scheduler first: the library takes it as its owner.
  jobScheduler_ = factory_->CreateJobScheduler();
  coreThread_ = plat::sync::GetCurrentThreadId();
  if (jobScheduler_) jobScheduler_->SetBacklogSource([this] { return CountJobBacklog(); });
  library_ = factory_->CreateLibrary(instance_, jobScheduler_.get());

  trackChangedEvent_ = std::make_unique<plat::sync::Event>(false, false);
  currentItem_ = CreateEmptyMediaItem();

  skinView_ = factory_->CreateSkinView();
  if (skinView_) skinView_->AttachCore(this);
  volume_ = GetDeviceVolume();
  state_ = kStateStopped;

  // Done without coreLock_, since the modules that might add types are registered only below.
  serviceSet_.insert(kAudioMediaType);

  // Registration order is the order of decoder choice, then of Init and Quit.
  modules_->RegisterBuiltInModules(instance_, mainWindowHandle_);
  // GetPlayerCore publishes the core only after this constructor returns, so a plug-in that calls
  // HostCall while it is being loaded gets -1.
  modules_->DiscoverPlugins(programFolder_);

  playlist_ = std::make_unique<Playlist>(this);
  mruList_ = std::make_unique<MruList>(BesideProgram(kMruListFile), settings_);
  streamCache_ = factory_->CreateStreamCache(settings_.httpCacheStorageSize);
  visPanel_ = factory_->CreateVisPanel();
  if (visPanel_) visPanel_->AttachCore(this);

  DspChainEnvironment chain;
  chain.settings = &settings_;
  chain.registry = modules_->Registry();
  chain.programFolder = programFolder_;
  // The qualification is needed: inside the class the plain name finds the member ApplyEqualizer,
  // which takes no arguments.
  chain.applyEqualizer = [](int16_t* samples, size_t bytes, int32_t channels) {
    orv::ApplyEqualizer(samples, bytes, channels);
  };
  // Asks for the current decoder on each call, because the chain outlives any one choice of
  // decoder. A decoder without an eqSet slot never counts as equalizing.
  chain.decoderEqualizes = [this] {
    DecModule* decoder = modules_->CurrentDecoder();
    return decoder && decoder->eqSet && EqualizerState::DecoderDoesEqualizer() != 0;
  };
  dspChain_ = std::make_unique<DspChain>(std::move(chain));

  // The parts hold plain pointers to the effect chain and the panel, so the host must be
  // uninstalled before either is freed; Shutdown does so before it resets visPanel_.
  DecoderHostParts parts;
  parts.dspChain = dspChain_.get();
  parts.visPanel = visPanel_.get();
  parts.showStreamInfo = [this](int32_t channels, int32_t kbps, int32_t khz) { ShowStreamInfo(channels, kbps, khz); };
  parts.decoderQuery = [this](uint32_t query, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    return DecoderHostQuery(query, in, inSize, out, outSize);
  };
  decoderHost_ = std::make_unique<DecoderHost>(std::move(parts));
  InstallDecoderHost(decoderHost_.get());

  EqualizerLinks links;
  links.settings = &settings_;
  links.modules = modules_;
  links.mainWindow = mainWindowLink_;
  links.dialogs = factory_->CreateEqDialogs();
  links.showChanged = [this] {
    if (skinView_) skinView_->UpdateEqualizer();
  };
  // Sending live values through SetEqAll stores them, shows them and announces them just as single
  // changes are.
  links.takeLive = [this](uint32_t on, uint8_t preamp, const uint8_t* bands) { SetEqAll(on, preamp, bands); };
  equalizer_ = std::make_unique<EqualizerState>(std::move(links));

  ResetDspSelection();
}

// The decoder host is installed by the constructor, so it must be removed here even for a core
// that was never started. After a Shutdown these steps find nothing left to do. The comparisons
// with this keep another core's hooks in place.
PlayerCore::~PlayerCore() {
  if (started_ && !shutDown_) Shutdown();
  UninstallDecoderHost();
  if (GetPlaylistCore() == this) SetPlaylistCore(nullptr);
  if (GetPlayerHooks() == this) SetPlayerHooks(nullptr);
}

// The folder used is dataFolder_, not programFolder_.
std::u16string PlayerCore::BesideProgram(std::u16string_view name) const { return InFolder(dataFolder_, name); }

// Runs once; a second call, or one after Shutdown, returns at once. Hooks and the writer's host
// come before the modules' Init calls, and the plug-ins hear Started only when the list and the
// current item have been restored.
void PlayerCore::Start() {
  if (started_ || shutDown_) return;
  started_ = true;

  SetPlaylistCore(this);
  SetPlayerHooks(this);

  equalizer_->ReadPresets(BesideProgram(kUserPresetsFile), BesideProgram(kAutoPresetsFile));

  // Installed before InitWriters, so that a writer has its callbacks from the start. The callbacks
  // capture this, which is why Shutdown puts an empty host in their place.
  WaveOutHost writerHost;
  writerHost.outputQuery = [this](const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    plat::sync::CriticalSectionLock lock(coreLock_);
    // The cast only meets DispatchRequest's parameter type; the input still belongs to the writer
    // as read-only data.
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

  // Subscribing before the library starts lets the core hear events raised while the database
  // opens.
  SubscribeLibrary();
  if (library_) library_->Start(databasePath);

  // Needs the command list, so it runs after the plug-ins' Init calls, in which they can add
  // commands.
  settings_.LoadActions(modules_->Commands());
  if (playlist_) playlist_->LoadCurrentState(dataFolder_, &settings_.store());
  resume_.Load();
  if (mruList_) mruList_->Load();

  // A restored index of 0 or more is kept. With -1 the playlist is asked to step, and when that
  // fails, as with nothing to step to, no entry is made current. The index is read again inside
  // because the step may have set it.
  if (playlist_ && (playlist_->GetCurrentIndex() >= 0 || playlist_->Next(0))) {
    const int32_t index = playlist_->GetCurrentIndex();
    std::u16string path = playlist_->GetEntryPath(index);
    std::u16string name = playlist_->GetEntryDisplayName(index);
    if (!path.empty()) SwitchCurrentItem(&path, &name);
  }
  // Only what changes from now on is saved: the restore above wrote nothing new.
  if (playlist_) playlist_->SetChangeObserver([this](plat::ui::UINT notice) { NoteListChange(notice); });

  // These callbacks capture this too; Shutdown replaces the context with an empty one.
  PowerHandlerContext power;
  power.buttonFlags = [this] { return settings_.buttonFlags; };
  power.startStatusTimer = [this] { mainWindowLink_->SetTimer(TIMER_STATUS, settings_.ScaleBySpeed(1000, 2)); };
  power.browseFolder = [this](plat::ui::HWND owner, const std::u16string& title) {
    return mainWindowLink_->BrowseForFolder(owner, title);
  };
  SetPowerHandlerContext(std::move(power));
  modules_->RegisterCoreHandler();
  modules_->NotifyPlugins(PluginEvent::Started, visPanel_.get(), SelectedDspForEvents());

  if (library_) {
    // The setting is read once into a local, so a busy bit set before Reopen is also cleared after
    // it, even if the setting changes in between.
    const bool suspend = settings_.suspendLibraryWhilePlaying != 0;
    if (suspend) library_->SetFlags(LIBSTATE_BUSY, LIBSTATE_BUSY);
    library_->Reopen();
    if (suspend) library_->SetFlags(0, LIBSTATE_BUSY);
  }
  mainWindowLink_->SetTimer(TIMER_RESUME_SAVE, 60000);
}

// The metadata files are looked for in the configured folder, or in the data folder when that one
// does not exist; infocache.dat is deleted from the data folder only. Results are ignored, so
// files already gone do not matter.
void PlayerCore::DeleteObsoleteFiles() {
  std::u16string folder = WithoutTrailingSlash(settings_.metadataLocation);
  if (!FolderExists(folder)) folder = dataFolder_;
  plat::files::DeleteFile(folder + u"/metadata2.dat");
  plat::files::DeleteFile(folder + u"/metadata1.dat");
  plat::files::DeleteFile(BesideProgram(u"infocache.dat"));
}

// Start calls this before the library's own Start, so limits, flags and tags are in place when the
// database opens. The two kept tags are also among the user tags.
void PlayerCore::ConfigureLibrary() {
  if (!library_) return;
  library_->SetMemoryLimits(kLibraryHeapMinimum, kLibraryHeapMaximum, kLibraryHeapHeadroom);
  library_->OpenLogFile(settings_.logfileLocation);
  library_->SetBehaviorFlags(static_cast<uint32_t>(settings_.libraryBehaviorFlags));
  for (uint32_t tag : {TAG_FILE_LAST_PLAYED_DATE, TAG_PLAY_COUNT, TAG_AUTO_RATING, TAG_PRIVATE_RATING, TAG_RATING})
    library_->AddUserTag(tag);
  for (uint32_t tag : {TAG_PRIVATE_RATING, TAG_RATING}) library_->AddKeptTag(tag);
}

// The library file in the metadataLocation folder (the data folder when the setting is empty); a
// folder that is gone may be given up for the data folder, once, by the user.
std::u16string PlayerCore::LibraryFolder() const {
  // Existence is not checked here, so GetLibraryDatabaseFile can name the configured place without
  // putting a question to the user, as LibraryPath may.
  std::u16string folder = WithoutTrailingSlash(settings_.metadataLocation);
  return folder.empty() ? dataFolder_ : folder;
}

std::u16string PlayerCore::LibraryPath() {
  std::u16string folder = LibraryFolder();
  if (!FolderExists(folder)) {
    std::u16string text = CoreText(kStrLibraryCannotOpen);
    text += folder;
    text += CoreText(kStrLibraryResetQuestion);
    if (mainWindowLink_->AskYesNo(text, CoreText(kStrLibraryCaption))) {
      // Emptying the setting makes later LibraryFolder calls give the data folder as well. Without
      // a yes the setting stays and the path returned still lies in the missing folder.
      settings_.metadataLocation[0] = 0;
      folder = dataFolder_;
    }
  }
  return folder + u"/metadata.db";
}

// Only an answer of exactly 1 from MoveDatabase counts as moved. The wait cursor is counted, so
// each call that turns it on needs its matching call to turn it off, whatever the move's result.
int32_t PlayerCore::MoveLibrary() {
  if (!library_) return 0;
  mainWindowLink_->BeginLibraryMove();
  SetWaitCursor(true);
  const int32_t moved = library_->MoveDatabase(
      GetLibraryDatabaseFile(), [this](int32_t code) { return mainWindowLink_->LibraryMoveProgress(code); });
  SetWaitCursor(false);
  mainWindowLink_->EndLibraryMove();
  return moved == 1 ? 1 : 0;
}

void PlayerCore::SubscribeLibrary() {
  if (!library_) return;
  for (int32_t event : kLibraryEvents)
    library_->Subscribe(event, [this](int32_t e, std::u16string_view source) { OnLibraryEvent(e, source); });
}

void PlayerCore::UnsubscribeLibrary() {
  if (!library_) return;
  for (int32_t event : kLibraryEvents) library_->Unsubscribe(event);
}

void PlayerCore::NotifyActivation(bool active) {
  modules_->NotifyPlugins(active ? PluginEvent::Activated : PluginEvent::Deactivated, visPanel_.get(),
                          SelectedDspForEvents());
}

void PlayerCore::SetWaitCursor(bool on) { plat::ui::SetWaitCursor(on); }

// The flag is set first, so that a second call returns and late calls to NoteListChange,
// SetEqValue or SelectEntry do nothing during the teardown. Plug-ins hear Shutdown while the parts
// still exist, then the modules quit, and only then are the owned objects released.
void PlayerCore::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (playlist_) playlist_->SetChangeObserver({});
  // A waiting list save is cancelled, not carried out. SaveState must run before Shutdown if the
  // list is to be kept, because playlist_ is released below.
  if (listSaveArmed_) mainWindowLink_->KillTimer(TIMER_LIST_SAVE);
  listSaveArmed_ = false;

  modules_->NotifyPlugins(PluginEvent::Shutdown, visPanel_.get(), SelectedDspForEvents());
  // The actions are saved before the modules quit, while the plug-ins still stand behind their
  // commands.
  settings_.SaveActions(modules_->Commands());

  modules_->QuitReaders();
  modules_->QuitWriters();
  modules_->QuitDecoders();
  modules_->QuitDspModules();
  modules_->QuitGenModules();
  ReleasePlaybackPower();
  SetPowerHandlerContext({});
  EndIdleWork();
  // A decoder's quit ends its thread: no decoder thread calls a host word or the writer's host now.
  UninstallDecoderHost();
  imageThreads_.JoinAll();
  SetWaveOutHost({});

  // The locks stay: they live as long as the object, so a late caller never reaches a freed lock.
  playStart_.Close();
  {
    // An empty item takes the old one's place, so code that runs during the library's shutdown
    // still finds an item; the pointer becomes null only further down.
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    currentItem_ = CreateEmptyMediaItem();
  }

  UnsubscribeLibrary();
  if (library_) library_->Shutdown((state_ & kStateSaved) != 0);

  // Only the process's own core ends the chance of another; a core constructed directly leaves the
  // flag alone.
  if (g_core.load() == this) g_coreEnded.store(true);
  if (GetPlaylistCore() == this) SetPlaylistCore(nullptr);
  if (GetPlayerHooks() == this) SetPlayerHooks(nullptr);
  playlist_.reset();
  visPanel_.reset();
  resume_.Release();
  mruList_.reset();
  streamCache_.reset();
  skinView_.reset();
  skin_.reset();
  equalizer_->ReleasePresets();
  {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    currentItem_.reset();
  }
  // The library was given the scheduler as its owner, so it must be destroyed first.
  library_.reset();
  jobScheduler_.reset();

  {
    plat::sync::CriticalSectionLock lock(coreLock_);
    positionMarkers_.clear();
  }
  {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    currentFile_.clear();
  }
  urlSuffix_.clear();
}

// The increment returns the new value and the counter starts at 1, so the first id handed out is
// 2.
int32_t PlayerCore::NextMarkerId() { return plat::sync::InterlockedIncrement(markerCounter_); }

// The current position goes into resume_ before resume_ is written, or the file would miss it.
// Passing false does not clear a saved bit set earlier.
void PlayerCore::SaveState(bool saved) {
  if (playlist_) playlist_->SaveCurrentState(dataFolder_, &settings_.store());
  StoreCurrentResumePosition();
  resume_.Save();
  if (mruList_) mruList_->Save();
  equalizer_->WritePresets(BesideProgram(kUserPresetsFile), BesideProgram(kAutoPresetsFile));
  if (saved) state_ |= kStateSaved;
}

namespace {
// How long the list must stay unchanged before it is written.
constexpr uint32_t kListSaveDelayMs = 1000;
}  // namespace

void PlayerCore::NoteListChange(plat::ui::UINT notice) {
  if (shutDown_) return;
  if (!IsStructuralChange(notice) && notice != WMU_PL_ENTRIES_CHANGED && notice != WMU_PL_SOURCE_CHANGED &&
      notice != WMU_PL_TITLE_CHANGED)
    return;
  // A mirror of Local Content comes back from the folder scan, not from current.dat.
  if (DuplicatorHoldCounter() != 0) return;
  // Only the tick per change: a burst of thousands of insertions arms one timer and writes once.
  listChangeTick_ = plat::time::GetTickCount();
  // A timer already armed is not moved; OnListSaveTimer works out from the tick how much longer to
  // wait.
  if (listSaveArmed_) return;
  listSaveArmed_ = true;
  mainWindowLink_->SetTimer(TIMER_LIST_SAVE, kListSaveDelayMs);
}

// Writes only after a full quiet second. If the timer was armed at tick 5000 and the last change
// came at 5400, the call at 6000 finds 600 ms of quiet and waits another 400. Steady changes keep
// putting the write off.
void PlayerCore::OnListSaveTimer() {
  const uint32_t quiet = plat::time::TickElapsed(listChangeTick_, plat::time::GetTickCount());
  if (quiet < kListSaveDelayMs) {
    mainWindowLink_->SetTimer(TIMER_LIST_SAVE, kListSaveDelayMs - quiet);
    return;
  }
  mainWindowLink_->KillTimer(TIMER_LIST_SAVE);
  listSaveArmed_ = false;
  if (playlist_) playlist_->SaveCurrentState(dataFolder_, &settings_.store());
}

// GetCurrentFile returns a copy and has released its lock before Find runs, so the two locks are
// not nested here.
int32_t PlayerCore::GetResumePosition() { return resume_.Find(GetCurrentFile()); }

void PlayerCore::ClearResumePosition() { resume_.Set(GetCurrentFile(), -1); }

int32_t PlayerCore::GetPositionMs() {
  plat::sync::CriticalSectionLock lock(currentFileLock_);
  return positionMs_;
}

void PlayerCore::SetPositionMs(int32_t ms) {
  plat::sync::CriticalSectionLock lock(currentFileLock_);
  positionMs_ = ms;
}

// Duplicates are kept: one id may have several markers, and RemovePositionMarkers drops them
// together.
void PlayerCore::AddPositionMarker(int32_t id, int32_t ms) {
  plat::sync::CriticalSectionLock lock(coreLock_);
  positionMarkers_.emplace_back(id, ms);
}

void PlayerCore::RemovePositionMarkers(int32_t id) {
  plat::sync::CriticalSectionLock lock(coreLock_);
  std::erase_if(positionMarkers_, [id](const std::pair<int32_t, int32_t>& marker) { return marker.first == id; });
}

void PlayerCore::AddService(const plat::text::Guid& type) {
  plat::sync::CriticalSectionLock lock(coreLock_);
  serviceSet_.insert(type);
}

bool PlayerCore::HasService(const plat::text::Guid& type) {
  plat::sync::CriticalSectionLock lock(coreLock_);
  return serviceSet_.contains(type);
}

// SetValue tells whether the sound is affected. The value is stored, shown and announced in any
// case, but applied only when it matters and playback runs; otherwise it waits in the equalizer
// state.
void PlayerCore::SetEqValue(int32_t code, int32_t value) {
  if (shutDown_) return;
  const bool apply = equalizer_->SetValue(code, value);
  equalizer_->StoreSettings();
  if (skinView_) skinView_->UpdateEqualizer();
  int32_t query = 112;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
  if (apply && (state_ & kStatePlaying)) equalizer_->Apply();
}

// Needs ten band values at `bands`. Codes 0 to 9 are the bands, so one call makes 12 passes
// through SetEqValue, each with its own store and announcement, and the on/off switch comes last.
void PlayerCore::SetEqAll(uint32_t on, uint8_t preamp, const uint8_t* bands) {
  for (int32_t i = 0; i < 10; ++i) SetEqValue(i, bands[i]);
  SetEqValue(EQ_PREAMP, preamp);
  SetEqValue(EQ_ENABLED, static_cast<int32_t>(on));
}

// Removes the host only while it is this core's own, so repeated calls are harmless and another
// core's host stays installed.
void PlayerCore::UninstallDecoderHost() {
  if (decoderHost_ && InstalledDecoderHost() == decoderHost_.get()) InstallDecoderHost(nullptr);
}

DspModule* PlayerCore::SelectedDspForEvents() { return dspChain_ ? dspChain_->GetSelectedDsp(nullptr) : nullptr; }

void PlayerCore::PrepareDecoder(const char16_t* path, DecModule** outDecoder, ReaderRecord** outReader,
                                OutModule** outWriter) {
  modules_->PrepareDecoder(path, urlSuffix_, outDecoder, outReader, outWriter);
}

int32_t PlayerCore::DecoderHostQuery(uint32_t query, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  modules_->DispatchRequest(HOSTREQ_DECODER_QUERY + query, in, inSize, out, outSize);
  // Decoder threads change the video bit while the user-interface thread reads the state.
  std::atomic_ref<uint32_t> bits(state_);
  // Writes only into a buffer of exactly 4 bytes. Queries 4, 6 and 7 ignore the result and answer
  // 1 even when nothing was written.
  auto putWord = [&](int32_t value) {
    if (!out || outSize != 4) return false;
    std::memcpy(out, &value, 4);
    return true;
  };
  switch (query) {
    case 0:
      // The bit is set before the drain, so the state already says that a video shows while this
      // thread waits for the writer.
      bits.fetch_or(kStateVideoShown);
      mainWindowLink_->SetBacklightHold(true);
      // The panel goes to the video only once every sample written so far has played.
      WaveOutDrain(-1);
      return visPanel_ ? visPanel_->VideoControl(0, in, inSize, out, outSize) : 0;
    case 1:
      bits.fetch_and(~kStateVideoShown);
      mainWindowLink_->SetBacklightHold(false);
      return visPanel_ ? visPanel_->VideoControl(1, in, inSize, out, outSize) : 0;
    case 2:
    case 3: return visPanel_ ? visPanel_->VideoControl(static_cast<int32_t>(query), in, inSize, out, outSize) : 0;
    case 4: putWord(settings_.visFullscreen); return 1;
    case 5:
      // The panel can only toggle, so the wanted mode is compared with the setting first; asking
      // for the mode already in force changes nothing.
      if (in && inSize == 4) {
        uint32_t wanted = 0;
        std::memcpy(&wanted, in, 4);
        if (visPanel_ && wanted != static_cast<uint32_t>(settings_.visFullscreen)) visPanel_->ToggleMode();
      }
      return 1;
    case 6: putWord(settings_.videoFullscreenMode); return 1;
    case 7: putWord(settings_.videoStretchMode); return 1;
    // The answer is 0 although the word is written, unlike queries 4, 6 and 7.
    case 8: putWord((bits.load() & kStateVideoShown) ? 1 : 0); return 0;
    default: return 0;
  }
}

int32_t PlayerCore::HandleHostMessage(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  return DispatchHostMessage(*this, HostMessage{id, in, inSize, out, outSize});
}

int32_t HostCall(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  // Plug-ins get this word only from a core that registered them, so the core is never built here.
  PlayerCore* core = PeekPlayerCore();
  return core ? core->HandleHostMessage(id, in, inSize, out, outSize) : -1;
}

void PlayerCore::ResetDspSelection() {
  if (dspChain_) dspChain_->ResetDspSelection();
  if (skinView_) skinView_->UpdateDsp();
  int32_t query = 132;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
}

// Only a skin window that took up button actions (its user-data word set) is sent them.
void PlayerCore::PostButtonAction(uint32_t wParam, uint32_t lParam) {
  plat::ui::HWND window = GetSkinWindow();
  if (!window || plat::ui::GetWindowLongPtr(window, plat::ui::GWL_USERDATA) == 0) return;
  plat::ui::PostMessage(window, WMU_BUTTON_ACTION, wParam, lParam);
}

// Going from no skin to no skin returns early, since nothing here would resume a panel suspended
// for it. The panel and the list window are dealt with before the view changes skins.
void PlayerCore::SetSkin(std::shared_ptr<Skin> skin) {
  plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
  if (!skin && !skin_) return;
  if (visPanel_) visPanel_->Suspend(1);
  if (playlist_) playlist_->ShowWindow(Playlist::ListWindowCommand::Destroy);
  skin_ = skin;
  if (skinView_) skinView_->SetSkin(std::move(skin));
}

// Null once Shutdown has released the view, so callers must check.
plat::ui::HWND PlayerCore::GetSkinWindow() { return skinView_ ? skinView_->Window() : nullptr; }

// The entry becomes the current item without playing.
int32_t PlayerCore::SelectEntry(int32_t index) {
  if (!playlist_ || shutDown_ || !playlist_->GetEntry(index)) return 0;
  playlist_->SetCurrent(index);
  // A listener told of the change may have moved the current entry on.
  if (playlist_->GetCurrentIndex() != index) return 0;
  std::u16string path = playlist_->GetEntryPath(index);
  std::u16string name = playlist_->GetEntryDisplayName(index);
  SwitchCurrentItem(&path, &name);
  return 1;
}

// The playlists' entry point: it passes 0 for skipLibraryCheck, so a library row that is still
// current can serve, and it drops the result.
void PlayerCore::ReadTrackInfo(Playlist& list, int32_t index, const std::u16string& path, int32_t flag) {
  ReadTrackInfo(&list, index, &path, 0, static_cast<uint32_t>(flag));
}

std::u16string PlayerCore::GetCurrentFile() {
  plat::sync::CriticalSectionLock lock(currentFileLock_);
  return currentFile_;
}

// The pointer is tested again under the mutex because another thread may have built the core in
// the meantime. The constructor runs with the mutex held and g_core still null, so nothing it
// calls on this thread may call GetPlayerCore: the mutex is not recursive. A core that was shut
// down but not freed is still returned.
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

// The pointer is cleared before the delete, so HostCall answers -1 while the destructor runs. A
// Shutdown run by the destructor no longer finds itself in g_core, so the ended flag has to be set
// here. As in GetPlayerCore, the mutex is held, so the destructor must not ask for the core
// through that function.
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
// Deleting null does nothing, so this works without a core. With the flag cleared, the next
// GetPlayerCore builds one from whatever g_environment then holds.
void ForgetPlayerCore() {
  std::lock_guard<std::mutex> lock(g_coreMutex);
  delete g_core.exchange(nullptr);
  g_coreEnded.store(false);
}
}  // namespace testing

}  // namespace orv
