/*
 * Lets a test drive a PlayerCore and read what it did as plain strings. CoreFixture owns the whole
 * world: it points g_log at its vector, packs pointers to its members into an environment, and
 * MakeCore builds the core from that. The factory gives each recorder it makes away and keeps a
 * raw pointer, so a test can reach it. Answers are scripted through public fields; calls come back
 * as log entries or, where noted, in fields of their own. The core must go before the log and the
 * folder do.
 */
#pragma once
// A core over recording neighbours and fake module records: every step the core takes lands in one log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../foundation/settings_fake_store.h"
#include "core/module_binding.h"
#include "core/player_core.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace orv::testing {

// Null while no fixture is alive, and Log then drops its entry. There is one pointer per process,
// so two fixtures alive at once would share the later one's log.
inline std::vector<std::string>* g_log = nullptr;
inline void Log(std::string entry) {
  if (g_log) g_log->push_back(std::move(entry));
}
inline std::string U8(std::u16string_view s) { return plat::text::Utf16ToUtf8(s); }

// A tag's value of an item, or nothing when the item has none there.
inline std::optional<std::u16string> Text(const MediaItemRef& item, TagId tag, int32_t instance = 0) {
  // A null item and an item without the tag give the same nullopt, so a test that must tell them
  // apart checks the item first.
  std::u16string out;
  if (!item || !ItemGetString(*item.get(), tag, instance, &out)) return std::nullopt;
  return out;
}
inline std::optional<int32_t> Int(const MediaItemRef& item, TagId tag, int32_t instance = 0) {
  int32_t out = 0;
  if (!item || !ItemGetInt(*item.get(), tag, instance, &out)) return std::nullopt;
  return out;
}
inline int32_t Count(const MediaItemRef& item) {
  // The -1 stays for a null item, so it cannot be mistaken for a real count of 0.
  int32_t n = -1;
  if (item) item->GetCount(&n);
  return n;
}

// A library in memory. `rows` is what ties the methods together: StoreItem fills it,
// OpenDatabaseItem reads it and IsSourceStale judges by it. A test that fills it directly must
// lower-case the keys itself, since each lookup lower-cases the source first.
class RecLibrary final : public CoreLibrary {
 public:
  std::map<std::u16string, MediaItemRef> rows;  // lower-cased source -> item
  bool storeFails = false;
  std::vector<MediaItemRef> stored;
  LibraryStatus status{16, 1, 0, 0};
  // Keyed by event number, so a second Subscribe for an event replaces the first callback. A test
  // raises an event by calling the entry.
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
  // Stale means only that no row exists; the file on disk and the reader record are not looked at.
  // With a row "a.mp3", the source "A.MP3" is fresh and "b.mp3" is stale.
  int32_t IsSourceStale(std::u16string_view source, bool* stale, ReaderRecord*) override {
    *stale = !rows.count(plat::text::ToLower(source));
    return 0;
  }
  // Only logs: the row stays, so OpenDatabaseItem still finds the source afterwards. A prefix call
  // for "x" reads "lib.missing:x,prefix".
  int32_t MarkSourceMissing(std::u16string_view source, bool prefix) override {
    Log("lib.missing:" + U8(source) + (prefix ? ",prefix" : ""));
    return 0;
  }
  // Playlist files the library holds: a query for media type "playlist" finds them.
  std::vector<std::u16string> playlistFiles;
  MediaItemRef CreateQueryItem() override { return CreateEmptyMediaItem(); }
  ComPtr<ValueList> QueryValues(MediaItem*) override { return {}; }
  ComPtr<MediaCollection> QueryItems(MediaItem* query) override {
    Guid type{}, playlist{};
    MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypePlaylist, &playlist);
    // A null query, one without a media type and one for another type all get a null collection. A
    // playlist query with no files scripted gets an empty collection instead, so callers see two
    // different kinds of nothing.
    if (!query || Failed(query->GetGuid(TAG_MEDIATYPE, &type)) || type != playlist) return {};
    ComPtr<MediaCollection> found(CreateMediaCollection());
    for (const std::u16string& path : playlistFiles) {
      MediaItemRef item = CreateEmptyMediaItem();
      AsMemoryItem(item.get())->Reset(path.c_str());
      found->Append(item.get());
    }
    return found;
  }
  int32_t MarkSourcePresent(std::u16string_view source, bool prefix) override {
    Log("lib.present:" + U8(source) + (prefix ? ",prefix" : ""));
    return 0;
  }
  void InvalidateLocalSources() override { Log("lib.invalidate"); }
  bool busy = false;
  bool IsBusy() override { return busy; }
  MediaItemRef OpenDatabaseItem(std::u16string_view source) override {
    auto it = rows.find(plat::text::ToLower(source));
    return it == rows.end() ? MediaItemRef() : it->second;
  }
  void ScheduleMaintenance() override { Log("lib.maintenance"); }
  // Runs inside a store, on the storing thread, as the library raises its row events.
  std::function<void(const std::u16string& source)> whileStoring;
  // The order matters to tests: the attempt is logged and kept in `stored` first, then the hook
  // runs, and only then is failure decided. The hook therefore still sees the old row, and may set
  // storeFails for this very store. A failed store leaves `rows` as it was but still counts in
  // `stored`.
  int32_t StoreItem(const MediaItemRef& item) override {
    const std::u16string source = ItemSource(*item.get());
    Log("lib.store:" + U8(source));
    stored.push_back(item);
    if (whileStoring) whileStoring(source);
    if (storeFails) return E_FAIL;
    rows[plat::text::ToLower(source)] = item;
    return 0;
  }
};

class RecSkinView final : public CoreSkinView {
 public:
  std::vector<std::pair<uint32_t, intptr_t>> events;
  std::vector<std::u16string> titles;
  plat::ui::HWND window = nullptr;
  ~RecSkinView() override { Log("skin.deleted"); }
  intptr_t OnEvent(uint32_t event, intptr_t argument) override {
    events.emplace_back(event, argument);
    // Event 6 carries a pointer to text. The text is copied here so that it can be read after the
    // call; `events` keeps just the raw pointer value.
    if (event == 6)
      titles.push_back(argument ? std::u16string(reinterpret_cast<const char16_t*>(argument)) : u"<none>");
    // Event 22 is the one answered with 1; a test that needs another answer has to change this
    // line.
    return event == 22 ? 1 : 0;
  }
  void UpdateEqualizer() override { Log("skin.eq"); }
  void UpdatePlayState() override { Log("skin.state"); }
  void UpdateTime(int32_t length, int32_t h, int32_t m, int32_t s) override {
    Log("skin.time:" + std::to_string(length) + "," + std::to_string(h) + ":" + std::to_string(m) + ":" +
        std::to_string(s));
  }
  void UpdateDsp() override { Log("skin.dsp"); }
  void SetSkin(std::shared_ptr<Skin> skin) override { Log(skin ? "skin.set" : "skin.set:none"); }
  plat::ui::HWND Window() override { return window; }
  // Counted, not logged: every context switch updates the volume controls.
  int volumeUpdates = 0, muteUpdates = 0;
  // -1 marks a value that has not been set yet.
  int32_t bitrate = -1, sampleRate = -1, channels = -1;
  void UpdateVolume() override { ++volumeUpdates; }
  void UpdateMute() override { ++muteUpdates; }
  void SetBitrate(int32_t value) override { bitrate = value; }
  void SetSampleRate(int32_t value) override { sampleRate = value; }
  void SetChannels(int32_t value) override { channels = value; }
  // The transparent comparator lets GetElementArea look up a string_view without building a
  // string.
  std::map<std::u16string, plat::ui::RECT, std::less<>> areas;
  bool GetElementArea(std::u16string_view element, plat::ui::RECT* area) override {
    const auto it = areas.find(element);
    // An element with no scripted area leaves the caller's rectangle untouched.
    if (it == areas.end()) return false;
    *area = it->second;
    return true;
  }
};

class RecVisPanel final : public NullVisPanel {
 public:
  std::vector<int32_t> stops;  // the flag of each Stop
  ~RecVisPanel() override { Log("vis.deleted"); }
  void Stop(int32_t flag) override { stops.push_back(flag); }
  void Suspend(int32_t flag) override { Log("vis.suspend:" + std::to_string(flag)); }
  // The device context is logged as a number, so a test can pass a small made-up handle and match
  // it; nothing is drawn.
  void Paint(plat::gdi::HDC dc) override { Log("vis.paint:" + std::to_string(reinterpret_cast<intptr_t>(dc))); }
};

// Dialogs that answer as the test scripts them; the add dialog stores the core's values as the real one.
class RecEqDialogs final : public CoreEqDialogs {
 public:
  // An empty optional plays the user cancelling that dialog.
  std::optional<std::u16string> chosen, added, openFile, saveFile;
  int32_t ShowEqualizerDialog(uint32_t*, uint8_t*, uint8_t*, LiveCallback, void*) override { return 0; }
  std::optional<std::u16string> ShowPresetsDialog(EqfLibrary&) override { return chosen; }
  std::optional<std::u16string> ShowAddPresetDialog(EqfLibrary& library, const std::u16string&) override {
    // Saved before the name is returned, so the library already holds the preset when the caller
    // gets to use it.
    if (added) SaveCurrentAsPreset(library, *added);
    return added;
  }
  std::optional<std::u16string> ShowOpenFileDialog(const std::u16string&, const std::u16string&) override {
    return openFile;
  }
  std::optional<std::u16string> ShowSaveFileDialog(const std::u16string&, const std::u16string&) override {
    return saveFile;
  }
};

class RecFactory final : public CoreFactory {
 public:
  // Null until the matching Create call, and valid only while the receiver keeps the object. They
  // do not follow objects from the make hooks: with makeSkinView set, `skin` is not updated.
  RecLibrary* library = nullptr;
  RecSkinView* skin = nullptr;
  RecEqDialogs* eqDialogs = nullptr;
  // The core's own scheduler: its jobs wait paused until a library resumes them.
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return MakeJobScheduler(); }
  std::unique_ptr<CoreLibrary> CreateLibrary(void*, CoreJobScheduler* owner) override {
    // The scheduler has to exist before the library is asked for.
    EXPECT_NE(owner, nullptr);
    auto l = std::make_unique<RecLibrary>();
    library = l.get();
    return l;
  }
  // When set, the core gets this skin view and this panel instead of the recording ones.
  std::function<std::unique_ptr<CoreSkinView>()> makeSkinView;
  std::function<std::unique_ptr<VisPanel>()> makeVisPanel;
  std::unique_ptr<CoreSkinView> CreateSkinView() override {
    if (makeSkinView) return makeSkinView();
    auto s = std::make_unique<RecSkinView>();
    skin = s.get();
    return s;
  }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t s) override { return MakeStreamCache(s); }
  RecVisPanel* vis = nullptr;
  std::unique_ptr<VisPanel> CreateVisPanel() override {
    if (makeVisPanel) return makeVisPanel();
    auto v = std::make_unique<RecVisPanel>();
    vis = v.get();
    return v;
  }
  // When set, the core gets these dialogs (the real ones) instead of the recording ones.
  std::function<std::unique_ptr<CoreEqDialogs>()> makeEqDialogs;
  std::unique_ptr<CoreEqDialogs> CreateEqDialogs() override {
    if (makeEqDialogs) return makeEqDialogs();
    auto d = std::make_unique<RecEqDialogs>();
    eqDialogs = d.get();
    return d;
  }
};

class RecMainWindow final : public MainWindowLink {
 public:
  bool stylusDown = false;
  bool answerYes = false;
  int questions = 0;
  // Timers are only logged and never fire; a test has to deliver the tick itself.
  void SetTimer(uint32_t id, uint32_t ms) override { Log("timer:" + std::to_string(id) + "," + std::to_string(ms)); }
  void KillTimer(uint32_t id) override { Log("kill:" + std::to_string(id)); }
  void SetMainWindowMode(uint32_t mode) override { Log("mode:" + std::to_string(mode)); }
  bool AskYesNo(const std::u16string&, const std::u16string&) override {
    ++questions;
    return answerYes;
  }
  bool IsStylusDown() override { return stylusDown; }
  std::vector<uint32_t> activity;  // the flag of each NotifyUserActivity
  void NotifyUserActivity(uint32_t flag) override { activity.push_back(flag); }
  std::optional<std::u16string> urlAnswer;  // the Add URL dialog's text (none: cancelled)
  std::function<void()> onDialog;           // runs while the Add URL dialog is open
  std::optional<std::u16string> ShowAddUrlDialog(plat::ui::HWND) override {
    // Runs before urlAnswer is read, so the hook can still set or clear the answer.
    if (onDialog) onDialog();
    return urlAnswer;
  }
  std::optional<std::u16string> browseAnswer;  // the folder dialog's choice (none: cancelled)
  std::optional<std::u16string> BrowseForFolder(plat::ui::HWND, const std::u16string& title) override {
    Log("browse:" + U8(title));
    return browseAnswer;
  }
};

// The registry host with the tag read and the device volume scripted.
class TestModuleHost final : public RegistryModuleHost {
 public:
  using RegistryModuleHost::RegistryModuleHost;
  std::map<std::u16string, std::vector<std::pair<uint32_t, std::u16string>>> tags;  // path -> string tags
  // Path to the value stored under TAG_READ_FAILED. It takes effect only for a path that is also
  // in `tags`, and the read itself still returns 0.
  std::map<std::u16string, int32_t> readFailed;
  int32_t ReadTagsWithDecoder(const MediaItemRef& item, const std::u16string& path) override {
    // Matched exactly, case included, unlike the rows of RecLibrary. A path listed with no tags is
    // a successful read of nothing; an unlisted path fails.
    auto it = tags.find(path);
    ComPtr<MemoryMediaItem> memory = AsMemoryItem(item.get());
    if (it == tags.end() || !memory) return E_FAIL;
    // Comes before the tags are written, so that they are set on the item as it stands after the
    // reset.
    memory->Reset(path.c_str());
    for (auto& [tag, text] : it->second) ItemSetString(*memory.get(), tag, 0, text);
    if (readFailed.count(path)) ItemSetInt(*memory.get(), TAG_READ_FAILED, 0, readFailed[path]);
    return 0;
  }
  // The writer's drain, scripted: 0 drained, 1 still playing.
  int32_t drainAnswer = 0;
  // Keeps giving the same answer until it is changed. With drainAnswer at 1 each call returns 1;
  // after StopWriterTail the next returns 0 and tailStops is 1.
  int32_t DrainWriter(int32_t) override { return drainAnswer; }
  // The tail the writer still plays is dropped: it has drained.
  int32_t tailStops = 0;
  void StopWriterTail() override {
    ++tailStops;
    drainAnswer = 0;
  }
  // The writer's last resume, scripted: true when it found no device.
  bool resumeFailed = false;
  bool WriterResumeFailed() override { return resumeFailed; }
  // The writer's clock, scripted.
  int32_t writerTime = 0;
  int32_t WriterOutputTime() override { return writerTime; }
};

// What an MP3 decoder's readMetadata answers to leave the ID3 tags to the library's readers.
inline constexpr int32_t kId3TagReadCode = 0x0C0F1001;
// An MP3 decoder record whose tags come from `readMetadata`.
inline void SetUpMp3Decoder(DecModule& decoder, int32_t (*readMetadata)(ReaderRecord*, const char16_t*, MediaItem*)) {
  decoder.version = 1;
  // Two strings, each ended by a NUL; the literal's own terminator adds the second NUL that closes
  // the list.
  decoder.typeFilter = u"*.MP3\0MP3\0";
  decoder.readMetadata = readMetadata;
}

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture() {
    g_log = &log;
    // The process id keeps test programs running side by side apart, and the serial keeps the
    // tests of one process apart: process 4711 gets "orv_core_4711_1", then "orv_core_4711_2".
    folder = ::testing::TempDir() + "orv_core_" + std::to_string(::getpid()) + "_" + std::to_string(++serial_);
    std::filesystem::create_directories(folder);
  }
  ~CoreFixture() override {
    // The core goes first, while the folder is there and the recorders can still log their
    // deletion. Left to the member destructors, it would outlive both the folder and the g_log
    // pointer.
    core.reset();
    g_log = nullptr;
    std::filesystem::remove_all(folder);
  }

  // The environment holds pointers into the fixture, so a core built from it must not outlive the
  // fixture. Program and data folder are the same directory.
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
    // On a second call the new core is built before the old one is destroyed. Both are alive for a
    // moment, and the old one's teardown entries follow the new one's first entries in the log.
    core = std::make_unique<PlayerCore>(nullptr, nullptr, Environment());
    return *core;
  }

  std::vector<std::string> log;
  std::string folder;
  // Declaration order counts from here on: `settings` refers to `store`, and `modules` to
  // `registry` and `handlers`, so each must come after what it refers to.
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
