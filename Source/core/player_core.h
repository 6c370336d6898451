#pragma once
// The one engine object of the player: owns the playlist, the library, the skin view, the
// visualization panel, bookmarks, recently-used list, stream cache, equalizer state and module lists.
//
// Lifecycle: GetPlayerCore creates it inside the main window's creation message; Start runs once the
// window exists; Shutdown runs once from the destroy message; DestroyPlayerCore then frees it.
// After Shutdown the object stays usable for late callers: its locks live as long as the object, the
// play guard stays at -1000 so nothing starts, and GetPlayerCore never builds a second core.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/core_factory.h"
#include "core/core_messages.h"
#include "core/core_state.h"
#include "core/decoder_host.h"
#include "core/deferred_work.h"
#include "core/display_refresh.h"
#include "core/dsp_chain.h"
#include "core/equalizer_state.h"
#include "core/file_filter.h"
#include "core/image_request.h"
#include "core/media_item_ref.h"
#include "core/module_host.h"
#include "core/mru_list.h"
#include "core/neighbours/main_window.h"
#include "core/playback_start.h"
#include "core/resume_positions.h"
#include "foundation/settings.h"
#include "metadata/tag_readers.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/text/guid.h"
#include "platform/time/time.h"
#include "playlist/playlist.h"

namespace orv {

class DecoderCopy;
struct TagRead;

inline constexpr char16_t kFavoritesFile[] = u"Favorites.dat";

// Media-type GUIDs in byte-wise order, as they lie in memory.
struct GuidBytewiseLess {
  bool operator()(const plat::text::Guid& a, const plat::text::Guid& b) const {
    return std::memcmp(&a, &b, sizeof a) < 0;
  }
};

// What the core is built over. Null members take the process defaults: GetSettings, the player's own
// module host with the built-in modules (MakePlayerModuleHost), the main-window link over the program
// handles, and the null neighbours.
struct CoreEnvironment {
  Settings* settings = nullptr;
  MainWindowLink* mainWindow = nullptr;
  ModuleHost* modules = nullptr;
  CoreFactory* factory = nullptr;
  // Folder of the program's plug-ins and beside-the-program files ("" = the platform's).
  std::u16string programFolder;
  std::u16string dataFolder;
  // Takes the start of `path` (startPaused as Play's) when it must not run on the calling thread, such as
  // an address whose server may stall the window: true when taken; the taker plays it later.
  std::function<bool(const std::u16string& path, uint32_t startPaused)> startElsewhere;
  // Takes the fetch of the remote playlist that the start of entry `index` (`url`) turned out to be, so
  // that its server never holds the calling thread: true when taken; the taker calls ExpandFetched.
  // `windowsMedia`: a failed fetch retries the address as Windows Media.
  std::function<bool(const std::u16string& url, int32_t index, uint32_t startPaused, bool windowsMedia)>
      expandElsewhere;
};

// SetVolume's and SetPan's "take the device's (or the setting's) value".
inline constexpr int32_t kVolumeFromDevice = -666;

// The core is the playlists' core and the settings' player: it installs itself as both in Start and
// removes itself in Shutdown.
//
// Threads: the user-interface (main window) thread runs everything unless a comment says otherwise.
// Decoder threads reach the core through the decoder host and DecoderHostQuery; plug-ins and the library
// may call GetCurrentFile, the resume positions and the host messages from any thread. Locks: the
// play-start guard is held through a whole start and taken before any other; currentFileLock_, the
// display's skin-view lock and the resume positions' lock are held only for short reads and writes, and
// coreLock_ while the handlers answer a host message or the output query.
class PlayerCore final : public PlaylistCore, public PlayerHooks {
 public:
  PlayerCore(void* instance, plat::ui::HWND mainWindow, const CoreEnvironment& environment = {});
  ~PlayerCore() override;
  PlayerCore(const PlayerCore&) = delete;
  PlayerCore& operator=(const PlayerCore&) = delete;

  void Start();
  void Shutdown();
  bool IsStarted() const { return started_; }

  // One start of playback at a time: runs `start` only when no other start is running and the core
  // was not shut down. Returns whether it ran.
  template <typename F>
  bool RunGuardedStart(F&& start) {
    return playStart_.Run(std::forward<F>(start));
  }
  // 0 while no start runs, kPlayGuardShutDown after Shutdown.
  int32_t PlayGuard() const { return playStart_.Guard(); }

  // --- Current item --------------------------------------------------------------------------------
  void SwitchCurrentItem(const std::u16string* path, const std::u16string* title);
  intptr_t SendPlayerEvent(uint32_t event, intptr_t argument);
  // The main window's activation (EVT_ACTIVATED) and deactivation (EVT_DEACTIVATED), to every plug-in.
  void NotifyActivation(bool active);

  // Takes the skin (null: none) and hands it to the skin view; the visualization pauses and the
  // playlist's list window goes, since both live in the old skin's areas.
  void SetSkin(std::shared_ptr<Skin> skin);
  void OnLibraryEvent(int32_t event, std::u16string_view source);
  void OnTimer(uint32_t id);
  void DeriveArtistTags(const MediaItemRef& item);
  void RecordPlayedInLibrary(const std::u16string& path);
  // The status-timer refresh of title, time and play state (also run by Stop).
  void UpdateDisplay() { display_.Update(); }
  // Any thread.
  std::u16string GetCurrentFile();
  MediaItemRef CurrentItem() const { return currentItem_; }
  // The decoder's output time as the last status refresh saw it, -1 before one (any thread). The
  // refresh keeps it; a stop stores it as the resume position.
  int32_t GetPositionMs();
  void SetPositionMs(int32_t ms);
  // Raised when the library's row of the current file changed (TIMER_TRACK_CHANGED).
  plat::sync::Event& TrackChangedEvent() { return *trackChangedEvent_; }

  // --- Equalizer -----------------------------------------------------------------------------------
  int32_t GetEqValue(int32_t code) const { return equalizer_->GetValue(code); }
  void SetEqValue(int32_t code, int32_t value);
  void SetEqAll(uint32_t on, uint8_t preamp, const uint8_t* bands);
  // The auto-load step of a start of playback.
  void AutoLoadEqualizer(const std::u16string& path) { equalizer_->AutoLoad(path); }
  void ApplyEqualizer() { equalizer_->Apply(); }
  EqualizerState& Equalizer() { return *equalizer_; }
  const EqualizerState& Equalizer() const { return *equalizer_; }

  // --- Decoders -----------------------------------------------------------------------------------
  // Binds a decoder, a reader and the waveOut writer to `path` (null: none); see ModuleHost. Without
  // outDecoder the decoder becomes the current one, for `path` followed by the URL suffix.
  void PrepareDecoder(const char16_t* path, DecModule** outDecoder = nullptr, ReaderRecord** outReader = nullptr,
                      OutModule** outWriter = nullptr);
  // The suffix a start appends to a stream's path to steer the decoder choice ("?ext=.wma").
  void SetUrlSuffix(std::u16string suffix) { urlSuffix_ = std::move(suffix); }
  // Host word 35 (decoder threads): the query is first offered to the handlers as
  // HOSTREQ_DECODER_QUERY + query; their answers change nothing here.
  int32_t DecoderHostQuery(uint32_t query, void* in, uint32_t inSize, void* out, uint32_t outSize);
  // For the waveOut writer's setVolume(-666): -666 when the device's volume equals `volume`, else
  // the device's volume.
  int32_t ResolveDeviceVolume();
  // The host message interface (any thread): the dispatch table of host_dispatch.h checks the sizes and
  // takes coreLock_ as each message's row says.
  int32_t HandleHostMessage(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize);
  // Recursive; taken by host messages and the output query, always before currentFileLock_.
  plat::sync::CriticalSection& CoreLock() { return coreLock_; }
  plat::sync::CriticalSection& CurrentFileLock() { return currentFileLock_; }

  // The program's handles, as the modules were registered with.
  plat::ui::HWND MainWindowHandle() const { return mainWindowHandle_; }
  void* Instance() const { return instance_; }
  // The folder the plug-in libraries were loaded from.
  const std::u16string& ProgramFolder() const { return programFolder_; }
  // The media types this player serves (any thread).
  void AddService(const plat::text::Guid& type);
  bool HasService(const plat::text::Guid& type);

  // The path whose track information was read last.
  std::u16string InfoPath() const { return infoPath_; }

  // --- Plug-in commands (ids kFirstPluginAction and up) --------------------------------------------
  int32_t AddCommand(GenModule* module) { return modules_->Commands().AddCommand(module); }
  // mode: kCommandMenu, kCommandPress or kCommandRelease; with `text` (kMenuTextChars) the menu text
  // instead. 1 for a valid id, else 0.
  int32_t RunCommand(int32_t id, int32_t mode, char16_t* text) {
    return modules_->Commands().RunCommand(id, mode, text);
  }
  int32_t FindCommand(const std::u16string& file, const std::u16string& text) {
    return modules_->Commands().FindCommand(file, text);
  }
  bool GetCommandInfo(int32_t id, std::u16string* file, std::u16string* text) {
    return modules_->Commands().GetCommandInfo(id, file, text);
  }
  // Offers a hardware-button event (kind 1 and 4 as a press, any other as a release) to the plug-ins'
  // handlers; 1 when one took it.
  int32_t NotifyButtonAction(uint32_t action, uint32_t parameter, uint32_t kind) {
    return modules_->NotifyButtonAction(action, parameter, kind);
  }
  // Lets the plug-ins extend a popup menu before it shows (chosen false, value = the menu's context:
  // a command other than -1 is taken without showing it) and run a chosen item (chosen true, value = the
  // item: the command to run).
  int32_t ExtendMenu(void* menu, uint32_t menuKind, bool chosen, int32_t value);
  int32_t RunNamedSkinCommand(std::u16string_view name, plat::ui::UINT message, uintptr_t parameter) {
    return modules_->Commands().RunNamedSkinCommand(name, message, parameter);
  }

  // Interlocked id counter of position markers.
  int32_t NextMarkerId();
  // Removes every position marker with that id.
  void RemovePositionMarkers(int32_t id);
  // A handler's position marker: it hears HOSTREQ_POSITION_MARKER with the id once playback passes ms.
  void AddPositionMarker(int32_t id, int32_t ms);

  // --- State kept across runs ----------------------------------------------------------------------
  // At close: the current file's resume position (seekable decoder only), then bookmarks.dat,
  // mrulist.dat and both preset files; `saved` sets the state bit that asks the library to compact.
  void SaveState(bool saved);
  // The current file's resume position in ms, -1 when none.
  int32_t GetResumePosition();
  // Removes the current file's resume position.
  void ClearResumePosition();
  ResumePositions& Resume() { return resume_; }
  DisplayRefresh& Display() { return display_; }

  // --- Bookmarks, favourites, recently-used texts (bookmarks.cpp, favorites.cpp) -------------------
  // The operations that change the bookmark list write bookmarks.dat after the change.
  // Entry n of the bookmark list, any kind counted: a user bookmark's path, empty for any other entry
  // and past the end; *position (may be null) gets the entry's value, -1 past the end.
  std::u16string GetUserBookmark(int32_t n, int32_t* position);
  // Removes entry n.
  void DeleteBookmark(int32_t n);
  // checkFiles false: removes every entry; true: those whose file is gone (network paths are kept
  // without being looked at).
  void PruneBookmarks(bool checkFiles);
  // The current file's first free user bookmark number k takes the current position.
  void AddUserBookmark();
  // Replaces the current file's first user bookmark with one at the current position.
  void SetUserBookmark();
  // Appends the path (null: the current file) to the favourites playlist, with the playing item's
  // title when it is the one playing; a core playlist shown from that file is reloaded.
  void AddToFavorites(const std::u16string* path = nullptr);
  std::u16string FavoritesPath() const { return BesideProgram(kFavoritesFile); }
  // The Add URL and Add Folder dialogs' texts; null after Shutdown.
  MruList* GetMruList() const { return mruList_.get(); }

  // --- Playback control (user-interface thread) ----------------------------------------------------
  void Play(uint32_t startPaused) { PlayGuarded(startPaused); }
  void PlayGuarded(uint32_t startPaused);
  // Starts the playlist's current entry; a paused stream resumes instead.
  void StartPlayback(uint32_t startPaused);
  // byUser: 1 from buttons, menus and host messages, 0 inside the core.
  void Stop(uint32_t byUser);
  void TogglePause();
  // The play/pause button: plays when stopped, else pauses or resumes, else (a stream that cannot pause)
  // stops.
  void PlayPauseStop();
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
  int32_t IsPaused() override;
  int32_t CanPause();
  // The stream ended while the writer still plays; the drain poll (timer 17) runs.
  bool IsWaitingForDrain() const { return drainPending_; }
  // What a remote hears: playing, or a track the decoder has finished still sounding from the writer
  // (a short one with gapless playback ends for the decoder at once).
  bool IsSounding() const { return (state_ & kStatePlaying) != 0 || drainPending_; }
  DecModule* CurrentDecoder() const { return modules_->CurrentDecoder(); }
  // The state word (kState* bits).
  uint32_t State() const { return state_; }

  // --- Volume, balance, the stream's display values, paths (volume.cpp, stream_info.cpp, play_path.cpp)
  // 0..255, clamped; kVolumeFromDevice takes the device's volume, and does nothing at all while muted.
  // The decoder (and through it the writer) gets 0 while muted.
  void SetVolume(int32_t volume);
  void ChangeVolume(int32_t delta) { SetVolume(volume_ + delta); }
  // -128..128, clamped, kept in the panning setting; kVolumeFromDevice takes that setting.
  void SetPan(int32_t pan);
  void SetMute(bool on);
  int32_t GetVolume() const { return volume_; }
  bool IsMuted() const { return muted_ != 0; }
  // The system's output volume 0..255 (ourVolume unless the player drives the system volume).
  int32_t GetDeviceVolume();
  // Stops the visualization (flag: by the user) and clears the stream's display values.
  void ResetDisplay(uint32_t flag);
  // The stream's values the skin view last showed (0 when none): kbit/s, channels, kHz. Any thread.
  int32_t GetBitrate() const { return bitrate_.load(); }
  int32_t GetChannels() const { return channels_.load(); }
  int32_t GetSampleRate() const { return sampleRate_.load(); }
  // Plays a path that is in the playlist (or makes it current without play); nothing for the current
  // file. A path outside the playlist is to replace it (OpenReplacingPlaylist).
  void PlayPath(const std::u16string& path, uint32_t play);
  // Steps on when the playing file lies under `path`, then marks the library's rows of the source (or
  // of every source with that prefix) missing; the library's answer.
  int32_t MarkMissing(bool prefix, const std::u16string& path) override;

  // --- Player hooks (settings) and the playlist's core ---------------------------------------------
  void ResetDspSelection() override;
  void PostButtonAction(uint32_t wParam, uint32_t lParam) override;
  bool IsRepeat() override { return repeat_ != 0; }
  bool IsShuffle() override { return shuffle_ != 0; }
  // Store the mode and restart the shuffle history as the new mode needs.
  void SetShuffle(bool on) override;
  void SetRepeat(bool on) override;
  bool IsPlaying() override { return (state_ & kStatePlaying) != 0; }
  // The entry becomes current without playing; nothing switches when the playlist did not take it.
  int32_t SelectEntry(int32_t index) override;
  void ReadTrackInfo(Playlist& list, int32_t index, const std::u16string& path, int32_t flag) override;
  // Media items of playlist entries (playlist_items.cpp).
  MediaItemRef GetLibraryItem(const std::u16string& path) override;
  MediaItemRef ReadTrackItem(const std::u16string& path) override;
  HRESULT ReadFileTags(MediaItem* item, const std::u16string& path) override;
  // The URL into the open file through the stream cache (remote_fetch.cpp). True only when the whole
  // document arrived (a cut-off, silent or oversized one is refused); *complete says the same.
  bool FetchToFile(plat::files::File& file, const std::u16string& url, bool* complete) override;
  // The current entry `url` is known to be a remote playlist before its play (its server's answer says
  // so): true when the caller may fetch it for ExpandFetched in place of the play; false when the
  // expansions of this start ran out.
  bool ExpandInsteadOfPlay(const std::u16string& url);
  // The end of a remote playlist's fetch that a start handed to expandElsewhere: the document in `file`
  // ("" when the fetch failed) takes the place of entry `index` when that still holds `url`, and the start
  // goes on as it would have in line.
  void ExpandFetched(const std::u16string& url, int32_t index, const std::u16string& file, uint32_t startPaused,
                     bool windowsMedia);
  plat::ui::HWND GetSkinWindow() override;
  // The wait cursor and the playlist screen's list window are the main window's.
  // Counted: the wait cursor shows while any caller still wants it.
  void SetWaitCursor(bool on) override;
  plat::ui::HWND CreatePlaylistListWindow(const plat::ui::RECT& rect, Playlist& playlist, int32_t flag) override {
    return mainWindowLink_->CreatePlaylistListWindow(rect, playlist, flag);
  }

  // --- Idle step, deferred timers and track information (user-interface thread) ---------------------
  // The host message interface as the player's own code calls it (skin handlers, option pages, the
  // playlist screen): the same as HandleHostMessage.
  int32_t SendHostMessage(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) override {
    return HandleHostMessage(id, in, inSize, out, outSize);
  }
  // A deferred timer: (window, timer id) hears WM_TIMER(timer id), sent from the idle step, about every
  // interval until it is cancelled. Scheduling starts the main window's idle timer (kIdleTimerId).
  void ScheduleDeferred(plat::ui::HWND window, uint32_t timerId, uint32_t intervalMs) override;
  void CancelDeferred(plat::ui::HWND window, uint32_t timerId) override;
  // With a null outWait the number of deferred timers. Otherwise runs one, stores how long the message
  // loop may wait (ms) and answers 1; answers 0 (storing nothing) when there is none.
  uint32_t DoIdleWork(uint32_t* outWait);
  // The main window's idle timer (OnTimer passes it here): one idle step, then the timer again after the
  // wait the step asked for (+1 ms), or killed once no deferred timer is left, so an idle player sleeps.
  void OnIdleTimer();
  // Title and length of entry `index` of `list` (null: the core's playlist; -1 without a path: its
  // current entry) into the entry, read through private copies of the path's decoder and reader and
  // kept in the library. skipLibraryCheck reads the tags even when the library's row is current;
  // writeFlag only reads and stores the tags. An entry that yields nothing is retried a few times and
  // then given up (Playlist::MarkEntryInfoPending); a path that fails to open rests for 60 s.
  // True when this call stored the tags it read in the library, so a caller need not ask the row again.
  bool ReadTrackInfo(Playlist* list, int32_t index, const std::u16string* path, uint32_t skipLibraryCheck,
                     uint32_t writeFlag);
  // What a scan does with a stale file: its tags read as ReadTrackInfo reads them and stored in the
  // library, and nothing else (no playlist entry, no second open to tell why nothing came). True when
  // the library kept them.
  bool StoreTrackTags(const std::u16string& path);
  // StoreTrackTags in two steps, so that the read in between may run on another thread: the decoder
  // and reader copies for the path (null when nothing can be read now), then, after TagRead::Run,
  // the tags stored. Both on the interface thread; true when the library kept the tags.
  std::unique_ptr<TagRead> PrepareTagRead(const std::u16string& path);
  bool StoreTagRead(const TagRead& read);
  // --- The playlist facade, open paths, filters and pass-throughs (user-interface thread) ------------
  // Playlist text: one path, URL or playlist file; or a list "*item*item..." where an item that
  // begins with '*' ("**" in the list) is a folder with its subfolders and one that begins with '?'
  // ("*?") a folder without them.
  int32_t GetCurrentIndex() const;
  int32_t GetEntryCount() const;
  // These give 0 (or an empty string) for an index outside 0..count-1 and change nothing.
  int32_t RemoveEntry(int32_t index);
  int32_t RequestEntryInfo(int32_t index);
  std::u16string GetEntryPath(int32_t index) const;
  // The title, else the file name.
  std::u16string GetEntryTitle(int32_t index) const;
  int32_t SetEntryPath(int32_t index, const std::u16string& path);
  // The new index (-1 for an empty path).
  int32_t InsertEntry(int32_t index, const std::u16string& path);
  // The index of the last entry added, -1 when none.
  int32_t AddToPlaylist(std::u16string_view text);
  // Stops, empties the playlist and fills it from the text; a single playlist file becomes its source.
  void OpenReplacingPlaylist(std::u16string_view text, bool play);
  // 0 without a path, else Playlist::Save's result.
  int32_t SavePlaylist(std::u16string_view path);
  void SortPlaylist(int32_t mode);
  // Commands 22-26 of the playlist screen's list.
  void NavigatePlaylist(int32_t command);
  // index -1: the current entry. The menu's answer.
  intptr_t ShowEntryMenu(int32_t index);
  // The skin's playlist scroll bar and the list windows kept together: from the bar (fromSlider, with
  // its position and range), from the scroll buttons (range 0, position -1 or 1 pages) or from the list
  // window (its first row over range).
  void ScrollPlaylist(bool fromSlider, int32_t position, int32_t range);
  // The visualization's mode steps on (see VisPanel::CycleMode); `flag` from the large-view toggle.
  void CycleVisMode(bool flag);
  // A window message of the main window for the skin: WM_SETTINGCHANGE reloads the skin's colours, any
  // other goes to the view; the view's answer, 0 without one.
  intptr_t ForwardSkinMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                              plat::ui::LPARAM lParam);
  // A classic skin's colours after a skin change: the visualization's from VISCOLOR.TXT, the playlist's
  // from PLEDIT.TXT; then the layout, and the visualization goes on. `deleteSkinFile` deletes the skin's
  // package only when it is an unpacked copy in the private temporary folder.
  void LoadClassicSkinColors(bool deleteSkinFile);
  // Places the visualization's small and large rectangles and the playlist's list window in the skin.
  void LayoutVis();
  // The large visualization over the skin's playlist area (the list shrinks to the strip beside it, or
  // hides), or back; `mode` is the panel's, not read.
  void ToggleLargeVis(bool on, int32_t mode = 0);
  // The view the core draws the skin through; null before Start.
  CoreSkinView* GetSkinView() const { return skinView_.get(); }
  // owner null: the skin view's window.
  intptr_t ShowPlaylistScreen(plat::ui::HWND owner, int32_t mode);
  // HOSTREQ_OPEN_MEDIA; when no handler takes it, the playlist screen in mode 0.
  void OpenMedia();
  void RefreshLocalContent();
  // index -1: a read-only view of the playing item; else the entry's item (a new empty one for an entry
  // without path).
  MediaItemRef GetEntryItem(int32_t index);
  // Asks the user for media: kind 0 (files, or folders with useOpenFolder 1), 1 files, 2 folders, 3 a
  // URL. The answer as playlist text; empty when cancelled.
  std::u16string AskForMedia(int32_t kind, plat::ui::HWND owner);

  // The file-dialog filter of a kind mask (FILTER_*): the length in characters including the final
  // NUL; the text is copied into `buffer` only when it fits in `bufferChars`.
  uint32_t GetFileFilter(uint32_t mask, char16_t* buffer, size_t bufferChars);
  const std::u16string& FileFilterText(uint32_t mask);
  const FileFilterCache& FileFilters() const { return fileFilterCache_; }
  // The playlist's folder walks take the decoders' patterns from here (kind 1).
  std::u16string GetFileFilter(int32_t kind) override;

  // Library and job pass-throughs.
  int32_t MarkSourcePresent(const std::u16string& path) override;
  void InvalidateLocalSources() override;
  // 1/2 set/clear the scanning bit, 3 and 4 the scan's bits, 5 schedules the maintenance.
  void SetLibraryScanMode(int32_t mode) override;
  int32_t IsLibraryIdle() override;
  // HOSTMSG_MOVE_LIBRARY: moves the library database to the place the settings name now, with the
  // main window's progress; 1 when the library is there.
  int32_t MoveLibrary();
  // The library database's path as the settings name it now (the data folder when they name none).
  std::u16string GetLibraryDatabaseFile() const { return LibraryFolder() + u"/metadata.db"; }
  // 1 when the file exists and its library row is not stale.
  int32_t IsLibraryRowCurrent(const std::u16string& path) override;
  // A scan found the file (its size and write time from the folder listing): its row is marked present;
  // 1 when the row is current, 0 when the file must be read.
  int32_t CheckScannedFile(const std::u16string& path, uint64_t size, uint64_t lastWrite);
  int32_t AddJobTime(int32_t value) override;
  // HOSTMSG_GET_SCAN_ACTIVE plus HOSTMSG_GET_SCAN_PROGRESS, counted again on the interface thread.
  uint32_t CountJobBacklog();
  void RegisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) override;
  void UnregisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) override;

  // Queries and small operations.
  // The current decoder's control slot; -1 without decoder or slot.
  int32_t DecoderControl(uint32_t command, void* in, uint32_t inSize, void* out, uint32_t outSize);
  // The button handler's answer; a key from a window gives the focus back to the skin view.
  intptr_t HandleKey(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
  // While a video shows: holds the backlight as playback runs unpaused and answers 1; else 0.
  int32_t UpdateBacklightHold();
  // HOSTMSG_LOAD_IMAGE: the decode runs on a helper thread (waited for a bounded time) when threadFlag
  // is set, `window` belongs to the calling thread and the scaled decoder is not asked for.
  plat::gdi::HBITMAP RunOffUiThread(int32_t threadFlag, plat::ui::HWND window, const ImageRequest& request);

  // --- What the core owns (null after Shutdown) ----------------------------------------------------
  Playlist* GetPlaylist() const { return playlist_.get(); }
  CoreLibrary* Library() const { return library_.get(); }
  VisPanel* GetVisPanel() const { return visPanel_.get(); }
  // The display tick thread's round: the panel draws its frame.
  void RenderVis(intptr_t argument) {
    if (visPanel_) visPanel_->RenderFrame(argument, 0, std::atomic_ref<uint32_t>(state_).load());
  }
  DspChain* GetDspChain() const { return dspChain_.get(); }
  DecoderHost* GetDecoderHost() const { return decoderHost_.get(); }

  // The media types this player serves (read on the user-interface thread).
  const std::set<plat::text::Guid, GuidBytewiseLess>& ServiceSet() const { return serviceSet_; }

  Settings& settings() const { return settings_; }
  ModuleHost& modules() const { return *modules_; }
  MainWindowLink& mainWindow() const { return *mainWindowLink_; }

 private:
  friend class DisplayRefresh;
  friend class BackgroundFetch;
  // The parts of a fetch (remote_fetch.cpp), each on the user-interface thread: a document from the stream
  // cache into the file; a reader copy for the URL; the reader closed and freed (a held connection
  // released), the document stored in the cache when it came whole (true then).
  bool FetchFromCache(plat::files::File& file, const std::u16string& url);
  ReaderRecord* CreateFetchReader(const std::u16string& url);
  bool EndFetch(ReaderRecord* reader, plat::files::File& file, const std::u16string& url, std::uint64_t start,
                std::uint64_t copied, bool ended, bool held);
  // Hands the fetch of the remote playlist `path` (the current entry) to expandElsewhere; true when taken.
  bool ExpandRemoteElsewhere(const std::u16string& path, uint32_t startPaused, int32_t expansions, bool windowsMedia);

  // After the list was replaced with nothing made current: the entry the play order starts from becomes
  // current, or with none the old track stops being current and leaves the title line.
  void SwitchToStartEntry();
  void DeleteObsoleteFiles();
  std::u16string LibraryPath();
  // The folder the settings name for the library (the data folder when none).
  std::u16string LibraryFolder() const;
  void ConfigureLibrary();
  void SubscribeLibrary();
  void UnsubscribeLibrary();
  std::u16string BesideProgram(std::u16string_view name) const;
  // The skin view's origin (player event 14) and what the layout asks of the view, under the display lock.
  plat::ui::POINT SkinOrigin();
  bool SkinElementRect(std::u16string_view name, int32_t kind, plat::ui::RECT* rect);
  bool ShowSkinPlaylistScroll(bool show);
  void ShowSkinTrackInfo(bool show);
  void ShowListWindowIn(const plat::ui::RECT& area);
  // Playback helpers.
  int32_t Request(CoreRequest request, const void* in = nullptr, uint32_t inSize = 0, void* out = nullptr,
                  uint32_t outSize = 0);
  void SetLibraryFlags(uint32_t bits, uint32_t mask);
  bool SuspendLibrary() const { return settings_.suspendLibraryWhilePlaying != 0; }
  void StoreCurrentResumePosition();
  // The writer has played out (or dropped) an ended track: the wait for it is over.
  void EndDrainWait();
  // The list's part of the saved state (current.dat and its registry values), written about a second
  // after the last of a burst of changes to the list, its source or its title, whether or not it plays:
  // a list built over a session survives a crash or a kill.
  void NoteListChange(plat::ui::UINT notice);
  void OnListSaveTimer();
  bool ComputeForgetFlag();
  bool SkinHasStop();
  void RemoveOnePlayTags();
  void PostToSkinWindow(plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
  void EnterStopped() { state_ = (state_ & ~(kStatePlaying | kStateStopped)) | kStateStopped; }
  void GoIdle();
  // The selected effect module's event slot, when it asked for the host's events.
  void NotifySelectedDsp(uint32_t event);
  DspModule* SelectedDspForEvents();
  void UninstallDecoderHost();
  // HOSTREQ_QUERY_CHANGED with the remote query code whose answer changed.
  void NotifyQueryChanged(int32_t query);
  // What HOSTMSG_QUERY_PLAYLISTS answers without flags: the library's playlist files (null: none).
  ComPtr<MediaCollection> QueryPlaylistFiles();
  // DecoderSetInfo's accepted values; -666 keeps a value.
  void ShowStreamInfo(int32_t channels, int32_t kbps, int32_t khz);

  // --- Idle step and track information (interface thread) ------------------------------------------
  void EndIdleWork();
  // Opens and closes `path` through a fresh quick copy of `reader`: the open's answer.
  int32_t ProbeTrack(const ReaderRecord& reader, const std::u16string& path);
  // Reads the file's tags through `copy`; an item with tags and without a read failure gets its derived
  // artist tags and is stored. True when stored; *unstored (optional) gets an item the library refused.
  bool ReadAndStoreTags(const std::u16string& file, DecoderCopy& copy, MediaItemRef* unstored);
  // Null item: false. Otherwise its derived tags are added and it is stored; an item the library did
  // not keep goes to *unstored.
  bool StoreTagItem(const MediaItemRef& item, MediaItemRef* unstored);
  DeferredWork deferredWork_{[this] { mainWindowLink_->SetTimer(kIdleTimerId, kIdleTimerPeriodMs); }};
  // The path whose information was read last; the last one that failed to open, and when.
  std::u16string infoPath_;
  std::u16string failedInfoPath_;
  plat::time::FileTime failedInfoTime_ = 0;

  // --- What the core is built over -----------------------------------------------------------------
  Settings& settings_;
  void* instance_;
  plat::ui::HWND mainWindowHandle_;
  std::unique_ptr<ModuleHost> ownModules_;
  std::unique_ptr<MainWindowLink> ownMainWindow_;
  std::unique_ptr<CoreFactory> ownFactory_;
  ModuleHost* modules_;
  MainWindowLink* mainWindowLink_;
  CoreFactory* factory_;
  std::function<bool(const std::u16string&, uint32_t)> startElsewhere_;
  std::function<bool(const std::u16string&, int32_t, uint32_t, bool)> expandElsewhere_;
  // A start that goes on after a fetch carries how deep the expansions went (so that a playlist leading
  // back to itself still ends) and the suffix to try, for the entry it plays.
  struct StartCarry {
    std::u16string path, suffix;
    int32_t expansions = 0;
  } startCarry_;
  std::u16string programFolder_;
  std::u16string dataFolder_;

  // --- Locks: they live as long as the object, so a late caller after Shutdown never meets a freed one.
  // Guards currentFile_, positionMs_ and the switch of currentItem_ at shutdown.
  plat::sync::CriticalSection currentFileLock_;
  // Serialises the host messages; guards positionMarkers_.
  plat::sync::CriticalSection coreLock_;

  // --- The current file and play state --------------------------------------------------------------
  // currentFileLock_; written on the interface thread, read on any thread.
  std::u16string currentFile_;
  // currentFileLock_; written by the status refresh and stop, read on any thread.
  int32_t positionMs_ = -1;
  // Interface thread; while a start retries it names the stream's kind ("?ext=.wma").
  std::u16string urlSuffix_;
  // Interface thread writes; decoder threads set and clear kStateVideoShown through an atomic reference
  // (DecoderHostQuery).
  uint32_t state_ = 0;
  // Interface thread; swapped under currentFileLock_ at shutdown.
  MediaItemRef currentItem_;
  bool started_ = false;
  bool shutDown_ = false;
  // The stream ended but the writer still plays (interface thread).
  bool drainPending_ = false;
  // Interface thread: a save of the list's state waits for its timer; the tick of the last change.
  bool listSaveArmed_ = false;
  uint32_t listChangeTick_ = 0;
  int32_t volume_ = 255;
  int32_t muted_ = 0;
  // Written by DecoderSetInfo on decoder threads and ResetDisplay, read on any thread.
  std::atomic<int32_t> bitrate_{0};
  std::atomic<int32_t> channels_{0};
  std::atomic<int32_t> sampleRate_{0};
  int32_t shuffle_ = 0;
  int32_t repeat_ = 0;
  // coreLock_ (plug-ins add to it from any thread).
  std::set<plat::text::Guid, GuidBytewiseLess> serviceSet_;
  // coreLock_: {id, position ms}, added by the handlers' host messages, passed by the status refresh.
  std::vector<std::pair<int32_t, int32_t>> positionMarkers_;
  // Interlocked (any thread).
  int32_t markerCounter_ = 1;

  // --- The facade's own state (interface thread) ----------------------------------------------------
  FileFilterCache fileFilterCache_;
  ImageDecodeThreads imageThreads_;

  // --- Objects with a lock and life of their own ---------------------------------------------------
  PlaybackStart playStart_;
  ResumePositions resume_;
  DisplayRefresh display_;
  std::unique_ptr<EqualizerState> equalizer_;

  // --- Neighbours and owned objects, built at construction (interface thread). Shutdown releases all
  // but the event, the effect chain and the decoder host, after every decoder thread has ended.
  std::unique_ptr<CoreJobScheduler> jobScheduler_;
  // The scan backlog as last counted on the interface thread; the library asks for it from its own
  // threads, which must not walk the playlists.
  std::atomic<uint32_t> jobBacklog_{0};
  uint32_t coreThread_ = 0;
  std::unique_ptr<CoreLibrary> library_;
  std::unique_ptr<plat::sync::Event> trackChangedEvent_;
  std::unique_ptr<Playlist> playlist_;
  std::unique_ptr<CoreSkinView> skinView_;
  std::shared_ptr<Skin> skin_;
  std::unique_ptr<VisPanel> visPanel_;
  std::unique_ptr<MruList> mruList_;
  std::unique_ptr<CoreStreamCache> streamCache_;
  // The effect choice and chain (it owns the cached choice and its lock); decoder threads reach it
  // through the decoder host, which is installed from construction until every decoder thread ended.
  std::unique_ptr<DspChain> dspChain_;
  std::unique_ptr<DecoderHost> decoderHost_;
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

}  // namespace orv
