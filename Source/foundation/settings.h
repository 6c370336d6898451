#pragma once
// Every user setting of the player in one object with a field per setting, loaded from and saved to the
// settings key HKCU "Software\Quillora\Orvanto\2.0". A field has the name of the registry value that
// holds it. Fields are read directly by everyone; loading, saving and the setters run on the
// user-interface thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/neighbours/player_hooks.h"
#include "foundation/settings_store.h"
#include "foundation/text/string_list.h"
#include "platform/ipc/named_event.h"

namespace orv {

inline constexpr char16_t kSettingsKey[] = u"Software\\Quillora\\Orvanto\\2.0";
inline constexpr uint32_t kSettingsVersion = 0x04010002;
inline constexpr int32_t kLibraryVersion = 8;
inline constexpr int32_t kFirstPluginAction = 34;

class Settings {
 public:
  // Loads every value from the store, which must outlive the object.
  explicit Settings(SettingsStore& store);
  // Saves, and clears the process-wide pointer when this object is the one GetSettings gives.
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Reads every value; the folder lists read replace the previous ones.
  void Load();
  // Writes "version" and every value that the save owns; write errors are ignored.
  void Save();

  // --- Fields, in the order of the settings' data model ---------------------------------------------
  int32_t setAssociations = 0;
  int32_t associationsNoPrompt = 0;
  int32_t fileAssociationsEnforced = 0;
  char16_t associations[500] = {};

  std::unique_ptr<StringList> mediaPathWatch;
  std::unique_ptr<StringList> mediaPathExclude;

  char16_t appDataFolder[260] = {};
  char16_t tempFolder[260] = {};

  int32_t wmaEqDisabled = 0, showOutlines = 0, showingElapsed = 0, playlistFontSize = 0, playlistWindowFlags = 0,
          manualPlaylistAdvance = 0, manualPlaylistCue = 0, bookmarkTableSize = 0, resetBookmarksAuto = 0,
          infoCacheTableSize = 0, metadataTableSize = 0;
  char16_t metadataLocation[260] = {};
  char16_t playlistLocation[260] = {};
  char16_t logfileLocation[260] = {};

  int32_t processUnhandledTags = 0, libraryBehaviorFlags = 0, suspendLibraryWhilePlaying = 0, showLibraryOnStartup = 0,
          enableAVRCP = 0, uiSpeed = 0, scrollSensitivity = 0, httpConnectTimeout = 0, httpReceiveTimeout = 0,
          device = 0, quality = 0, panning = 0, gaplessPlayback = 0, gaplessPadding = 0, gaplessTransitions = 0,
          gaplessAdjustment = 0, jumpAmount = 0, jumpAmountBack = 0, jumpSpeed = 0, jumpSpeedBack = 0, autoResume = 0,
          autoResumePlaylists = 0, canAutoResumeSmartPlaylists = 0, autoPlayStreamPlaylists = 0, enqueueByDefault = 0,
          disableLocalContent = 0, minimumSizeAudioFile = 0, taskbar = 0, recurseEnabled = 0, enableDimming = 0,
          dimmingKeyboard = 0, dimmingCapable = 0, allowDimOnAC = 0, dimmingTimeout = 0, unDimOnButtonPress = 0,
          redrawOnUndim = 0, noDimStatusChecks = 0, permitActions = 0, trapAllWhenLocked = 0, enableSleep = 0,
          sleepTimeout = 0, preSleepWakeup = 0, postStopWakeup = 0, devicesDetected = 0, devicesDetectNoprompt = 0,
          preampValue2 = 0, preampEnabled = 0;

  uint8_t eqValues[10] = {};
  int32_t autoLoadEqEnabled = 0;
  char16_t eqName[32] = {};

  int32_t visMode = 0, visSpeed = 0, visOscilloMode = 0, visSpectrumMode = 0, visFullscreen = 0, visForceFullscreen = 0,
          visCycle = 0, visPersistence = 0, visFlags = 0, videoStretchMode = 0, videoFullscreenMode = 0,
          videoScreenPowerOn = 0, inputTimecodeGranularity = 0, fileCacheSize = 0, networkCacheSize = 0,
          audioBuffer = 0, audioHardwareDelay = 0, httpBufferSize = 0, httpCacheStorageSize = 0,
          httpCacheDefaultTTL = 0, httpReconnectAttempts = 0, httpCacheStorageLocation = 0, httpProxyDisabled = 0,
          fillBuffers = 0, agressiveBuffers = 0, threadPriority = 0, useSystemVolume = 0, ourVolume = 0, playAtOpen = 0,
          stopAtSuspend = 0, autoUnpauseAfterCall = 0, autoPauseDuringCall = 0, autoFadeDuringCall = 0,
          noCloseWhilePlaying = 0, readTitles = 0, showNotificationIcon = 0, showLockNotificationIcon = 0,
          showTodayIcon = 0, pauseInBackground = 0, dimInBackground = 0, dimWhilePaused = 0, useGDIFont = 0,
          useOpenFolder = 0, disableSleep = 0, disableHomescreen = 0, scrollTitle = 0, notificationsCleared = 0;

  char16_t PluginFile[260] = {};
  int32_t PluginIndex = 0;
  char16_t DSPPluginFile[260] = {};
  int32_t DSPPluginIndex = 0;
  int32_t DSPEnabled = 0;

  // One action id per entry of the hardware-button table (0 none; plug-in actions from 34 up).
  std::vector<int32_t> buttonCommands;

  int32_t backgroundUnmap = 0, mapAllButtons = 0, lockScreenWithButtons = 0, dimScreenWithButtons = 0, buttonFlags = 0;

  // ";" + the stored extension list + ";".
  char16_t omitting2[260] = {};

  char16_t playlistDefExt[16] = {};
  int32_t playlistDefEncoding = 0, tagDefEncoding = 0, waveOutDevice2 = 0, maxSampleRate = 0;
  char16_t songTitleFormat[260] = {};
  char16_t streamTitleFormat[260] = {};
  int32_t formattingSmart = 0, formattingReplaceAny = 0, formattingComplexity = 0, adjustColors = 0,
          adjustColorsHue = 0, adjustColorsSat = 0, showPlaylistOnWmpSkins = 0;

  // --- Setters that write at once ------------------------------------------------------------------
  void SetVisPlugin(std::u16string_view file, int32_t index);
  int32_t GetVisPlugin(std::u16string* file) const;
  void SetDspPlugin(std::u16string_view file, int32_t index);
  int32_t GetDspPlugin(std::u16string* file) const;
  void SetDspEnabled(bool on);
  void SetPreampValue(int32_t value) { preampValue2 = value; }
  void SetEqValues(std::span<const uint8_t, 10> values);

  void SaveSkinPath(std::u16string_view path, bool asGiven);
  std::u16string LoadSkinPath() const;
  std::u16string GetDefaultSkinPath() const;
  // Start-up step: marks the default skin packages as pruned ("SkinPackageVersion" 2) and answers whether
  // they still had to be. The skin engine's PruneDefaultSkinPackages calls it.
  bool PruneDefaultSkinPackages();
  // The stream cache's folder, with a trailing '/'.
  std::u16string GetCacheFolder() const;

  // --- Queries ---------------------------------------------------------------------------------------
  bool IsExcludedPath(std::u16string_view path) const;
  bool IsOmittedExtension(const char16_t* ext) const;
  int32_t ScaleBySpeed(int32_t value, int32_t factor) const;
  // playlistFontSize no larger either way than the largest of the Playlist options' sizes (25).
  int32_t PlaylistFontSize() const;
  uint32_t TitleFormatHash() const;

  // The '|'-joined folder lists, the root (the empty item) shown as "/" when it comes first.
  std::u16string GetWatchFolders() const;
  std::u16string GetExcludedFolders() const;
  void SetWatchFolders(std::u16string_view text);
  void SetExcludedFolders(std::u16string_view text);

  // --- Hardware-button commands ----------------------------------------------------------------------
  int32_t GetButtonCommand(int i) const;
  bool IsCommandMapped(int32_t cmd) const;
  int FindButtonForCommand(int32_t cmd, int start) const;
  bool IsActionPermitted(int32_t cmd) const;
  void SetButtonCommand(int i, int32_t cmd);
  void RegisterAllButtons(bool on);
  void SetDefaultButtons(int32_t cmd);
  void ResetButtonCommands();
  // Plug-in actions kept across restarts, through the core's command table.
  void LoadActions(PluginCommands& core);
  void SaveActions(PluginCommands& core);

  // File associations: each edits `associations` and the registry's handlers.
  void SetAssociationListed(std::u16string_view ext, bool on);
  void ApplyAssociations(uint32_t bits);
  void ApplySkinAssociations();
  // Lists and associates the file types the built-in decoders play (the first start's associations);
  // the other listed types stay as they are.
  void ApplyDecoderAssociations();
  // Re-associates every extension in `associations`.
  void ReapplyAssociations();

  SettingsStore& store() const { return store_; }

 private:
  void LoadFromStore();
  void LoadButtons();
  void BuildDefaultExcludeList();

  SettingsStore& store_;
  // Held open while disableLargeMenus is set: its existence turns the popup menus into system menus.
  plat::ipc::NamedEvent largeMenusOff_;
};

// The settings object, created (and loaded from the registry store) on first use.
Settings& GetSettings();
// The object if it exists, else null.
Settings* PeekSettings();

std::u16string_view GetDefaultSongTitleFormat();
bool IsGdiFontEnabled();
// "skin.WIDTH.HEIGHT" for the current screen.
std::u16string MakeSkinValueName();
// HttpProxyOverride as 8-bit text (UTF-8); the characters with the terminator, 0 when missing.
int ReadHttpProxyOverride(SettingsStore& store, std::string* out);

// One line per field, "name=value", in the order of the data model: texts as they are held, folder
// lists joined with '|', eqValues and buttonCommands as decimal numbers joined with ','.
std::vector<std::string> DescribeSettings(const Settings& settings);

}  // namespace orv
