#pragma once
// The one engine object of the player: owns the playlist, the library, the skin view, the
// visualization panel, bookmarks, recently-used list, stream cache, equalizer state and module lists.
//
// Lifecycle: GetPlayerCore creates it inside the main window's creation message; Start runs once the
// window exists; Shutdown runs once from the destroy message; DestroyPlayerCore then frees it.
// After Shutdown the object stays usable for late callers: its locks live as long as the object, the
// play guard stays at -1000 so nothing starts, and GetPlayerCore never builds a second core.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/core_factory.h"
#include "core/core_state.h"
#include "core/decoder_host.h"
#include "core/dsp_chain.h"
#include "core/eq_presets.h"
#include "core/media_item_ref.h"
#include "core/module_host.h"
#include "core/name_value_list.h"
#include "core/neighbours/main_window.h"
#include "foundation/settings.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/interlocked.h"
#include "platform/text/guid.h"
#include "playlist/playlist.h"
#include "pluginapi/window_messages.h"

namespace orv {

inline constexpr int32_t kPlayGuardShutDown = -1000;

// Main-window timers of the core.
inline constexpr uint32_t TIMER_LIBRARY_RETRY = 11;
inline constexpr uint32_t TIMER_TRACK_CHANGED = 12;
inline constexpr uint32_t TIMER_RESUME_SAVE = 13;
inline constexpr uint32_t TIMER_LIBRARY_OPENED = 14;
// The main window's status timer: it runs UpdateDisplay every ScaleBySpeed(1000, 2) ms.
inline constexpr uint32_t TIMER_STATUS = 2;

// Private and library tags the current-item code reads and writes (besides the library's own names).
inline constexpr TagId TAG_GUESSED_TAGS = TAG_DERIVED_TAGS;
inline constexpr uint32_t TAG_READ_FAILED = 0x27595;
inline constexpr uint32_t TAG_ALBUM_ARTIST = 0x10008;
inline constexpr uint32_t TAG_DERIVED_TRACK_ARTIST = 0x10028;
inline constexpr uint32_t TAG_DERIVED_ALBUM_ARTIST = 0x10029;
inline constexpr uint32_t TAG_IS_COMPILATION = 0x203F8;
inline constexpr uint32_t TAG_AUTO_RATING = 0x203EB;
inline constexpr uint32_t TAG_PRIVATE_RATING = 0x203F7;
inline constexpr uint32_t TAG_RATING = 0x203EA;
inline constexpr uint32_t TAG_LAST_PLAYED = 0x407D9;

inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005);

// WMU_BUTTON_ACTION: the remote-control message of the main and skin windows (wParam the action,
// lParam the event kind). WMU_END_OF_STREAM: wParam the reason, handled by OnEndOfStream.
static_assert(WMU_BUTTON_ACTION == 1428);
// Posted to the skin view's window on pause (wParam 1) and resume (0), lParam -1.
inline constexpr plat::ui::UINT WMU_PLAY_STATE = plat::ui::WM_USER + 307;
static_assert(WMU_PLAY_STATE == 1331);

// Main-window timers of playback: one end of stream after a decoder error, and the drain poll.
inline constexpr uint32_t TIMER_EOS_ONCE = 4;
inline constexpr uint32_t TIMER_EOS_REPEAT = 17;
// Reasons of WMU_END_OF_STREAM.
inline constexpr uint32_t kEosEnded = 0;
inline constexpr uint32_t kEosDecoderError = 2;
inline constexpr uint32_t kEosDrainPoll = 3;
// Resume positions within the first 7.5 s are not kept.
inline constexpr int32_t kResumeThresholdMs = 7500;

// Equalizer value codes of GetEqValue / SetEqValue.
inline constexpr int32_t EQ_PREAMP = -1;
inline constexpr int32_t EQ_ENABLED = -2;
inline constexpr int32_t EQ_AUTOLOAD = -3;
inline constexpr int32_t EQ_RESET = -4;
inline constexpr int32_t EQ_SAVE = -10;
inline constexpr int32_t EQ_LOAD = -11;
inline constexpr int32_t EQ_HAS_NAME = -12;
inline constexpr int32_t EQ_DIALOG = -15;
// Values of the load and save commands.
inline constexpr int32_t EQCMD_PRESETS = -8;
inline constexpr int32_t EQCMD_AUTOLOAD = -7;
inline constexpr int32_t EQCMD_DEFAULT = -6;
inline constexpr int32_t EQCMD_FILE = -5;
inline constexpr int32_t EQCMD_NEXT = -14;
inline constexpr int32_t EQCMD_PREVIOUS = -13;

// Media-type GUIDs in byte-wise order, as they lie in memory.
struct GuidBytewiseLess {
  bool operator()(const plat::text::Guid& a, const plat::text::Guid& b) const {
    return std::memcmp(&a, &b, sizeof a) < 0;
  }
};

// What the core is built over. Null members take the process defaults (GetSettings, stand-ins).
struct CoreEnvironment {
  Settings* settings = nullptr;
  MainWindowLink* mainWindow = nullptr;
  ModuleHost* modules = nullptr;
  CoreFactory* factory = nullptr;
  // Folder of the program's plug-ins and beside-the-program files ("" = the platform's).
  std::u16string programFolder;
  std::u16string dataFolder;
};

// The core is the playlists' core and the settings' player: it installs itself as both in Start and
// removes itself in Shutdown.
class PlayerCore final : public PlaylistCore, public PlayerHooks {
 public:
  PlayerCore(void* instance, plat::ui::HWND mainWindow, const CoreEnvironment& environment = {});
  ~PlayerCore() override;
  PlayerCore(const PlayerCore&) = delete;
  PlayerCore& operator=(const PlayerCore&) = delete;

  void Start();
  void Shutdown();
  bool IsStarted() const { return started_; }
  bool IsShutDown() const { return shutDown_; }

  // One start of playback at a time: runs `start` only when no other start is running and the core
  // was not shut down. Returns whether it ran.
  template <typename F>
  bool RunGuardedStart(F&& start);

  // --- Current item --------------------------------------------------------------------------------
  void SwitchCurrentItem(const std::u16string* path, const std::u16string* title);
  intptr_t SendPlayerEvent(uint32_t event, intptr_t argument);
  void OnLibraryEvent(int32_t event, std::u16string_view source);
  void OnTimer(uint32_t id);
  void DeriveArtistTags(const MediaItemRef& item);
  void RecordPlayedInLibrary(const std::u16string& path);
  // The status-timer refresh of title, time and play state (also run by Stop).
  void UpdateDisplay();
  std::u16string GetCurrentFile();
  MediaItemRef CurrentItem() const { return currentItem; }

  // --- Equalizer state -----------------------------------------------------------------------------
  int32_t GetEqValue(int32_t code) const;
  void SetEqValue(int32_t code, int32_t value);
  void SetEqAll(uint32_t on, uint8_t preamp, const uint8_t* bands);
  std::u16string& GetAutoLoadKey(std::u16string& out, const std::u16string& path) const;
  // The auto-load step of a start of playback.
  void AutoLoadEqualizer(const std::u16string& path);
  void ApplyEqualizer();
  // The decode thread reads this: non-zero when the decoder equalizes itself.
  static uint32_t DecoderDoesEqualizer();
  static void ClearDecoderDoesEqualizer();

  // --- Decoders -----------------------------------------------------------------------------------
  // Binds a decoder, a reader and the waveOut writer to `path` (null: none); see ModuleHost. Without
  // outDecoder the decoder becomes the current one, for `path` followed by urlSuffix.
  void PrepareDecoder(const char16_t* path, DecModule** outDecoder = nullptr, ReaderRecord** outReader = nullptr,
                      OutModule** outWriter = nullptr);
  // Host word 35 (decoder threads): the query is first offered to the handlers as
  // HOSTREQ_DECODER_QUERY + query; their answers change nothing here.
  int32_t DecoderHostQuery(uint32_t query, void* in, uint32_t inSize, void* out, uint32_t outSize);
  // For the waveOut writer's setVolume(-666): -666 when the device's volume equals `volume`, else
  // the device's volume.
  int32_t ResolveDeviceVolume();
  // The host message interface (under coreLock). Only the dispatch exists yet: every id answers -1.
  int32_t HandleHostMessage(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize);
  int32_t SendHostMessage(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    return HandleHostMessage(id, in, inSize, out, outSize);
  }

  // Interlocked id counter of position markers.
  int32_t NextMarkerId();

  // --- State kept across runs ----------------------------------------------------------------------
  // At close: the current file's resume position (seekable decoder only), then bookmarks.dat,
  // mrulist.dat and both preset files; `saved` sets the state bit that asks the library to compact.
  void SaveState(bool saved);
  // The current file's resume position in ms, -1 when none.
  int32_t GetResumePosition();
  // Removes the current file's resume position.
  void ClearResumePosition();

  // --- Playback control (user-interface thread) ----------------------------------------------------
  void Play(uint32_t startPaused) { PlayGuarded(startPaused); }
  void PlayGuarded(uint32_t startPaused);
  // Starts the playlist's current entry; a paused stream resumes instead.
  void StartPlayback(uint32_t startPaused);
  // byUser: 1 from buttons, menus and host messages, 0 inside the core.
  void Stop(uint32_t byUser);
  void TogglePause();
  // Position in ms when scale is 0, else position/scale of the length; 1 when the output moved.
  int32_t Seek(uint32_t position, uint32_t scale);
  int32_t SeekBy(int32_t deltaMs);
  // step 0: the automatic advance at end of stream, 1: the user's Next. 1 when the entry moved.
  int32_t Next(int32_t step);
  void Previous();
  // The handling of WMU_END_OF_STREAM (wParam = reason).
  void OnEndOfStream(uint32_t reason);
  int32_t GetPosition();
  int32_t GetLength();
  int32_t IsPaused();
  int32_t CanPause();
  // The stream ended while the writer still plays; the drain poll (timer 17) runs.
  bool IsWaitingForDrain() const { return drainPending_; }
  DecModule* CurrentDecoder() const { return modules_->CurrentDecoder(); }

  // --- Player hooks (settings) and the playlist's core ---------------------------------------------
  void ResetDspSelection() override;
  void PostButtonAction(uint32_t wParam, uint32_t lParam) override;
  bool IsRepeat() override { return repeat != 0; }
  bool IsShuffle() override { return shuffle != 0; }
  // Store the mode and restart the shuffle history as the new mode needs.
  void SetShuffle(bool on) override;
  void SetRepeat(bool on) override;
  bool IsPlaying() override { return (state & kStatePlaying) != 0; }
  void SelectEntry(int32_t index) override;
  void ReadTrackInfo(Playlist& list, int32_t index, const std::u16string& path, int32_t flag) override;
  // Media items of playlist entries (playlist_items.cpp).
  MediaItemRef GetLibraryItem(const std::u16string& path) override;
  MediaItemRef ReadTrackItem(const std::u16string& path) override;
  HRESULT ReadFileTags(MediaItem* item, const std::u16string& path) override;
  plat::ui::HWND GetSkinWindow() override;
  void SetWaitCursor(bool on) override;
  plat::ui::HWND CreatePlaylistListWindow(const plat::ui::RECT& rect, Playlist& list, int32_t flag) override;

  // --- Fields, in the order of the core's data model -----------------------------------------------
  std::u16string currentFile;
  std::u16string urlSuffix;
  std::map<uint32_t, std::u16string> fileFilterCache;
  std::set<plat::text::Guid, GuidBytewiseLess> serviceSet;
  uint32_t state = 0;
  int32_t positionMs = -1;
  int32_t resumePositionMs = -1;
  MediaItemRef currentItem;
  std::unique_ptr<CoreJobScheduler> jobScheduler;
  std::unique_ptr<CoreLibrary> library;
  std::u16string displayTitle;
  std::unique_ptr<plat::sync::Event> trackChangedEvent;
  std::unique_ptr<Playlist> playlist;
  std::unique_ptr<CoreSkinView> skinView;
  std::unique_ptr<VisPanel> visPanel;
  std::unique_ptr<NameValueList> bookmarks;
  std::unique_ptr<CoreMruList> mruList;
  std::unique_ptr<CoreStreamCache> streamCache;
  int32_t volume = 255;
  int32_t muted = 0;
  int32_t shuffle = 0;
  int32_t repeat = 0;
  uint32_t eqEnabled = 0;
  std::array<uint8_t, 10> eqBands{};
  uint8_t eqPreamp = 31;
  uint8_t eqAutoLoad = 0;
  std::u16string eqName;
  std::u16string eqAutoLoadKey;
  std::unique_ptr<EqfLibrary> eqPresets;
  std::unique_ptr<EqfLibrary> eqAutoLoadPresets;
  // The effect choice and chain (it owns the cached choice and its lock); decoder threads reach it
  // through the decoder host, which is installed from construction until every decoder thread ended.
  std::unique_ptr<DspChain> dspChain;
  std::unique_ptr<DecoderHost> decoderHost;
  std::u16string infoPath;
  std::u16string failedInfoPath;
  uint64_t failedInfoTime = 0;
  plat::sync::CriticalSection displayLock;
  plat::sync::CriticalSection currentFileLock;
  plat::sync::CriticalSection playLock;
  int32_t playGuard = 0;
  plat::sync::CriticalSection coreLock;
  // {id, position ms}; guarded by coreLock, under which the host messages add and remove them.
  std::vector<std::pair<int32_t, int32_t>> positionMarkers;
  int32_t markerCounter = 1;

  Settings& settings() const { return settings_; }
  ModuleHost& modules() const { return *modules_; }
  MainWindowLink& mainWindow() const { return *mainWindowLink_; }

 private:
  void DeleteObsoleteFiles();
  std::u16string LibraryPath();
  void ConfigureLibrary();
  void SubscribeLibrary();
  void UnsubscribeLibrary();
  void StoreEqSettings();
  void TakePreset(uint8_t preamp, const uint8_t* bands, const std::u16string& name);
  // Takes the named preset of the library (null name: its first); false when it has none such.
  bool TakeFromLibrary(const EqfLibrary* library, const char16_t* name, const std::u16string& shownName);
  void CyclePreset(bool next);
  std::u16string BesideProgram(std::u16string_view name) const;
  // Playback helpers.
  int32_t Request(CoreRequest request, const void* in = nullptr, uint32_t inSize = 0, void* out = nullptr,
                  uint32_t outSize = 0);
  void SetLibraryFlags(uint32_t bits, uint32_t mask);
  bool SuspendLibrary() const { return settings_.suspendLibraryWhilePlaying != 0; }
  // Stores (or with -1 removes) a file's resume position, under currentFileLock.
  void StoreResumePosition(const std::u16string& file, int32_t ms);
  void StoreCurrentResumePosition();
  bool ComputeForgetFlag();
  bool SkinHasStop();
  void RemoveOnePlayTags();
  void PostToSkinWindow(plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
  void EnterStopped() { state = (state & ~(kStatePlaying | kStateStopped)) | kStateStopped; }
  void GoIdle();
  DspModule* SelectedDspForEvents();
  void RefreshStoppedDisplay(plat::ui::HWND skin);
  void RefreshPlayingDisplay(DecModule& decoder, plat::ui::HWND skin);
  void UninstallDecoderHost();

  Settings& settings_;
  void* instance_;
  plat::ui::HWND mainWindowHandle_;
  std::unique_ptr<ModuleHost> ownModules_;
  std::unique_ptr<MainWindowLink> ownMainWindow_;
  std::unique_ptr<CoreFactory> ownFactory_;
  ModuleHost* modules_;
  MainWindowLink* mainWindowLink_;
  CoreFactory* factory_;
  std::unique_ptr<CoreEqDialogs> eqDialogs_;
  std::u16string programFolder_;
  std::u16string dataFolder_;
  bool started_ = false;
  bool shutDown_ = false;
  bool drainPending_ = false;
};

// The core, created on first use with the environment installed by SetPlayerCoreEnvironment (the
// defaults otherwise) and the program handles the main window set. Once the core has been shut down
// this never creates another: it answers the shut-down core until DestroyPlayerCore, then null.
PlayerCore* GetPlayerCore();
// The core without creating it.
PlayerCore* PeekPlayerCore();
// The host callback written into module records: the core's host message interface (-1 without a
// core).
int32_t HostCall(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize);

// Frees the core; called by the main window after Shutdown.
void DestroyPlayerCore();
// Environment for the core that GetPlayerCore creates. Not owned; must outlive the core.
void SetPlayerCoreEnvironment(const CoreEnvironment* environment);

namespace testing {
// Frees any core and lets GetPlayerCore create a new one (tests only).
void ForgetPlayerCore();
}  // namespace testing

template <typename F>
bool PlayerCore::RunGuardedStart(F&& start) {
  bool ran = false;
  if (plat::sync::InterlockedIncrement(playGuard) == 1) {
    plat::sync::CriticalSectionLock lock(playLock);
    if (plat::sync::InterlockedRead(playGuard) == 1) {
      start();
      ran = true;
    }
  }
  plat::sync::InterlockedDecrement(playGuard);
  return ran;
}

}  // namespace orv
