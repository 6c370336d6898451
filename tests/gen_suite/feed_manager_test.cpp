// The podcast feed manager: its stored list, what a feed's URL and title mean on disk and on the wire,
// and the manager itself over the real core and library with a stand-in download queue that the test
// completes by hand (the downloader's own transfers are tested with it, and end to end by the harness).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "gen_suite/com_object.h"
#include "gen_suite/compilation_detect.h"
#include "gen_suite/downloader.h"
#include "gen_suite/feed_manager.h"
#include "gen_suite/feed_paths.h"
#include "gen_suite/feed_secrets.h"
#include "gen_suite/plugin_settings.h"
#include "metadata/media_item.h"
#include "platform/net/connection.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "pluginapi/host_requests.h"
#include "real_library_core.h"
#include "support/env_guard.h"
#include "support/http_server.h"
#include "support/player_process.h"
#include "support/tool_run.h"
#include "support/test_dir.h"
#include "test_paths.h"

extern char** environ;

namespace gen_suite::testing::gen_suite_feed_manager_test {
namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

// ---- The stored list ----------------------------------------------------------------------------------

std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words, std::initializer_list<std::u16string> texts = {}) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (std::uint32_t w : words) put(w);
  for (const std::u16string& t : texts) {
    put(static_cast<std::uint32_t>(t.size()));
    for (char16_t c : t) {
      out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  }
  return out;
}

TEST(PodcastFeedsValue, BothStoredFormsDecodeAndTheVersionedOneRoundTrips) {
  const std::vector<PodcastFeed> feeds = {{u"http://a/feed", u"A", 1}, {u"http://b/", u"", 0}};
  const std::vector<std::uint8_t> bytes = EncodePodcastFeeds(feeds);
  EXPECT_EQ(bytes.size(), 12u + 2 * 12 + 2 * (13 + 1 + 9));
  EXPECT_EQ(DecodePodcastFeeds(bytes), feeds);

  // The older form: the count first, no subscribed word; a title equal to its URL reads as none.
  std::vector<std::uint8_t> older = Words({2});
  for (const char16_t* t : {u"http://x/1", u"HTTP://X/1", u"http://x/2", u"Two"}) {
    const std::vector<std::uint8_t> text = Words({}, {t});
    older.insert(older.end(), text.begin(), text.end());
  }
  EXPECT_EQ(DecodePodcastFeeds(older),
            (std::vector<PodcastFeed>{{u"http://x/1", u"", 0}, {u"http://x/2", u"Two", 0}}));

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t feeds;
  };
  const Case cases[] = {
      {"another version", Words({0, 2, 1, 0, 0, 1}), 0},
      {"shorter than its head", Words({0, 1}), 0},
      {"empty", {}, 0},
      {"a count past the data stops at its end", Words({0, 1, 1000, 1, 'u', 0, 1}), 1},
      {"a length past the data", Words({0, 1, 1, 0x7FFFFFFF}), 0},
      {"an entry cut in its subscribed word", Words({0, 1, 1, 1, 'u', 0}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePodcastFeeds(c.bytes).size(), c.feeds) << c.what;
}

// ---- URLs and paths -----------------------------------------------------------------------------------

TEST(FeedUrls, CredentialsComeOnlyFromTheHostPartAndGoOnlyToTheSameOrigin) {
  struct Case {
    std::u16string url;
    bool found;
    std::u16string user, password, withoutPassword, bare;
  };
  const Case cases[] = {
      {u"http://me:pw@host/feed", true, u"me", u"pw", u"http://me@host/feed", u"http://host/feed"},
      {u"http://me@host:81/feed", true, u"me", u"", u"http://me@host:81/feed", u"http://host:81/feed"},
      {u"http://me:p:w@host", true, u"me", u"p:w", u"http://me@host", u"http://host"},
      {u"http://a@b:c@host/x", true, u"a@b", u"c", u"http://a@b@host/x", u"http://host/x"},
      {u"http://host:8080/feed", false, u"", u"", u"http://host:8080/feed", u"http://host:8080/feed"},
      {u"http://host/path@x/feed", false, u"", u"", u"http://host/path@x/feed", u"http://host/path@x/feed"},
      {u"http://host?to=me@x", false, u"", u"", u"http://host?to=me@x", u"http://host?to=me@x"},
      {u"no-scheme@host", false, u"", u"", u"no-scheme@host", u"no-scheme@host"},
  };
  for (const Case& c : cases) {
    std::u16string user = u"?", password = u"?";
    EXPECT_EQ(ParseUrlCredentials(c.url, &user, &password), c.found) << Utf16ToUtf8(c.url);
    if (c.found) {
      EXPECT_EQ(user, c.user) << Utf16ToUtf8(c.url);
      EXPECT_EQ(password, c.password) << Utf16ToUtf8(c.url);
    }
    EXPECT_EQ(UrlWithoutPassword(c.url), c.withoutPassword) << Utf16ToUtf8(c.url);
    EXPECT_EQ(UrlWithoutUserInfo(c.url), c.bare) << Utf16ToUtf8(c.url);
  }
  EXPECT_EQ(UrlWithCredentials(u"http://me@host/f", u"me", u"pw"), u"http://me:pw@host/f");

  struct Origin {
    std::u16string a, b;
    bool same;
  };
  const Origin origins[] = {
      {u"http://me@Host/feed", u"HTTP://host:80/ep.mp3", true},
      {u"http://host/feed", u"http://host:81/ep.mp3", false},
      {u"http://host/feed", u"https://host/ep.mp3", false},
      {u"http://host/feed", u"http://host.evil/ep.mp3", false},
      {u"http://host/feed", u"http://evil/host/ep.mp3", false},
      {u"http://me@host/feed", u"http://host@evil/ep.mp3", false},
      {u"http://[::1]:8/f", u"http://[::1]:8/e", true},
      {u"http://[::1]:8/f", u"http://[::1]/e", false},
      {u"/local/feed.xml", u"/local/ep.mp3", false},
  };
  for (const Origin& o : origins) EXPECT_EQ(SameOrigin(o.a, o.b), o.same) << Utf16ToUtf8(o.a) << " " << Utf16ToUtf8(o.b);

  // One episode: scheme and host in any case, the rest as it is.
  const Origin episodes[] = {
      {u"HTTP://Host.Example/c/Ep.mp3?x=A", u"http://host.example/c/Ep.mp3?x=A", true},
      {u"http://host/c/Ep.mp3", u"http://host/c/EP.MP3", false},
      {u"http://host/c/ep.mp3?x=A", u"http://host/c/ep.mp3?x=a", false},
      {u"http://Me@host/ep.mp3", u"http://me@HOST/ep.mp3", false},
      {u"http://me@host/ep.mp3", u"http://me@HOST/ep.mp3", true},
      {u"/local/Ep.mp3", u"/local/ep.mp3", false},
  };
  for (const Origin& e : episodes) EXPECT_EQ(SameEpisodeUrl(e.a, e.b), e.same) << Utf16ToUtf8(e.a) << " " << Utf16ToUtf8(e.b);
}

TEST(EpisodePaths, HostileTitlesAndNamesStayInsideTheDownloadFolder) {
  const std::u16string folder = u"/dl";
  const std::u16string longName(300, u'x');
  const std::u16string longWide(200, u'\u00e9');  // two bytes each
  struct Case {
    std::u16string title, url, path;
  };
  const Case cases[] = {
      {u"Show", u"http://h/a/ep1.mp3?x=1#f", u"/dl/Show/ep1.mp3"},
      {u"A/B\\C*?:<>|\"", u"http://h/e:p*1?.mp3", u"/dl/A-B-C-------/e_p_1"},
      {u"Show", u"http://h/a/e:p.mp3", u"/dl/Show/e_p.mp3"},
      {u"", u"http://h/ep.mp3", u"/dl/ep.mp3"},
      {u".", u"http://h/ep.mp3", u"/dl/ep.mp3"},
      {u"..", u"http://h/ep.mp3", u"/dl/ep.mp3"},
      {u"../..", u"http://h/ep.mp3", u"/dl/..-../ep.mp3"},
      {u"Bad\nTitle", u"http://h/ep.mp3", u"/dl/ep.mp3"},
      {u"Show", u"http://h/dir/", u"/dl/Show/content.dl"},
      {u"Show", u"http://h/dir/..", u"/dl/Show/content.dl"},
      {u"Show", u"http://h/dir/.?x", u"/dl/Show/content.dl"},
      {u"Show", u"http://h/a%2F..%2Fb", u"/dl/Show/a%2F..%2Fb"},
      {u"Show", u"http://h/ep\t1.mp3", u"/dl/Show/content.dl"},
      {u"Show", u"no-slash", u"/dl/Show/content.dl"},
      {u"Show", u"http://h/" + longName + u".mp3", u"/dl/Show/" + std::u16string(242, u'x') + u".mp3"},
      {u"Show", u"http://h/" + longWide, u"/dl/Show/" + std::u16string(123, u'\u00e9')},
      {longName, u"http://h/ep.mp3", u"/dl/" + std::u16string(255, u'x') + u"/ep.mp3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildEpisodePath(folder, c.title, c.url), c.path) << Utf16ToUtf8(c.title) << " " << Utf16ToUtf8(c.url);
  // The cut never splits a character outside the basic plane.
  const std::u16string astral = u"http://h/" + std::u16string(70, u'a') + [] {
    std::u16string s;
    for (int i = 0; i < 60; ++i) s += u"\U0001F600";
    return s;
  }();
  const std::u16string path = BuildEpisodePath(folder, u"S", astral);
  const std::string name = Utf16ToUtf8(path.substr(6));
  EXPECT_LE(name.size() + 9, 255u);
  EXPECT_EQ(Utf8ToUtf16(name), path.substr(6));
}

TEST(TrimmedFiles, OnlyFilesInsideTheDownloadFolderAreDeleted) {
  TestDir dir;
  fs::create_directories(dir / "dl/Show");
  fs::create_directories(dir / "music");
  for (const char* name : {"dl/Show/old.mp3", "music/own.mp3", "dl/Show/kept.mp3"}) WriteText(dir / name, "x");
  fs::create_directory_symlink(dir / "music", dir / "dl/escape");
  fs::create_symlink(dir / "music/own.mp3", dir / "dl/Show/link.mp3");
  const std::u16string folder = dir.u("dl");
  struct Case {
    std::string path;
    bool deleted;
  };
  const Case cases[] = {
      {"dl/Show/old.mp3", true},
      {"music/own.mp3", false},
      {"dl/Show/../../music/own.mp3", false},
      {"dl/escape/own.mp3", false},
      {"dl/Show/link.mp3", true},  // the link goes, never what it points at
      {"dl/Show", false},
      {"dl/Show/missing.mp3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DeleteInsideFolder(dir.u(c.path), folder), c.deleted) << c.path;
  EXPECT_TRUE(fs::exists(dir / "music/own.mp3"));
  EXPECT_TRUE(fs::exists(dir / "dl/Show/kept.mp3"));
  EXPECT_FALSE(DeleteInsideFolder(dir.u("dl/Show/kept.mp3"), u""));
}

// ---- Passwords ----------------------------------------------------------------------------------------

// A program of the test's own, ended and reaped with the test.
struct Spawned {
  pid_t pid = -1;
  ~Spawned() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

bool Spawn(Spawned* out, std::vector<std::string> args, const std::string& log, const std::string& input = {}) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int spawned = posix_spawnp(&out->pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  if (spawned == 0 && !input.empty()) (void)!write(pipeFds[1], input.data(), input.size());
  close(pipeFds[1]);
  if (spawned != 0) out->pid = -1;
  return spawned == 0;
}

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A private session bus with its own unlocked keyring.
TEST(FeedPasswords, LiveInTheSecretServiceUnderTheUrlWithoutItsUser) {
  TestDir dir;
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  const std::string socket = dir / "run/bus";
  WriteText(dir / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
            "<listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n");
  EnvGuard env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
  env.Set("XDG_RUNTIME_DIR", dir / "run");
  env.Set("XDG_DATA_HOME", dir / "data");
  env.Set("HOME", dir.path());
  Spawned bus, keyring;
  if (!Spawn(&bus, {"dbus-daemon", "--config-file=" + (dir / "bus.conf"), "--nofork", "--nopidfile"}, dir / "bus.log"))
    GTEST_SKIP() << "dbus-daemon is not installed";
  ASSERT_TRUE(WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }));
  if (!Spawn(&keyring, {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, dir / "keyring.log",
             "login password"))
    GTEST_SKIP() << "gnome-keyring is not installed";

  const std::u16string url = u"http://127.0.0.1:8001/feed.xml";
  ASSERT_TRUE(WaitFor([&] { return StoreFeedPassword(url, u"me", u"s3cret"); })) << ReadText(dir / "keyring.log");
  ASSERT_TRUE(StoreFeedPassword(url, u"you", u"other"));
  ClearSessionFeedPasswords();  // as the next session finds it
  EXPECT_EQ(LookupFeedPassword(url, u"me"), u"s3cret");
  EXPECT_EQ(LookupFeedPassword(url, u"you"), u"other");
  EXPECT_EQ(LookupFeedPassword(u"http://127.0.0.1:8002/feed.xml", u"me"), std::nullopt);
  ForgetFeedPassword(url, u"me");
  ClearSessionFeedPasswords();
  EXPECT_EQ(LookupFeedPassword(url, u"me"), std::nullopt);
  EXPECT_EQ(LookupFeedPassword(url, u"you"), u"other");
  // The keyring on disk holds it sealed.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadText(entry.path().string()).find("other"), std::string::npos) << entry.path();
    }
}

TEST(FeedPasswords, WithoutASecretServiceTheyLiveForTheSession) {
  EnvGuard env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  env.Set("XDG_RUNTIME_DIR", "/nonexistent");
  ClearSessionFeedPasswords();
  EXPECT_FALSE(StoreFeedPassword(u"http://h/f", u"me", u"pw"));
  EXPECT_EQ(LookupFeedPassword(u"HTTP://H/F", u"me"), u"pw");
  EXPECT_EQ(LookupFeedPassword(u"http://h/f", u"other"), std::nullopt);
  ForgetFeedPassword(u"http://h/f", u"me");
  EXPECT_EQ(LookupFeedPassword(u"http://h/f", u"me"), std::nullopt);
}

// ---- The manager --------------------------------------------------------------------------------------

// A download queue that only records its jobs; the test completes or fails them.
class FakeQueue final : public ComObject<orv::DownloadManager, orv::kIID_DownloadManager> {
 public:
  struct Job {
    std::u16string url, path;
    std::uintptr_t userData = 0;
    std::uint32_t flags = 0;
    bool credentials = false;
    std::u16string user, password;
  };
  FakeQueue() : ComObject(1) {}

  orv::HRESULT LoadSettings() override { return 0; }
  orv::HRESULT Start() override { return 0; }
  orv::HRESULT Stop() override { return 0; }
  orv::HRESULT SetCallback(orv::DownloadCallback callback, void* context) override {
    callback_ = callback;
    context_ = context;
    return 0;
  }
  orv::HRESULT SetOption(std::uint32_t, std::uint32_t) override { return 0; }
  std::uint32_t GetState() override { return 1; }
  std::int32_t GetCount() override {
    std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(jobs_.size());
  }
  orv::HRESULT GetJobInfo(std::int32_t index, orv::DownloadJobInfo* info) override {
    if (!info || info->size != orv::kDownloadJobInfoSize) return orv::E_POINTER;
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<std::int32_t>(jobs_.size())) return orv::E_FAIL;
    info->url = plat::text::SysAllocString(jobs_[index].url.c_str());
    info->path = plat::text::SysAllocString(jobs_[index].path.c_str());
    info->state = orv::DOWNLOAD_JOB_WAITING;
    info->userData = jobs_[index].userData;
    return 0;
  }
  orv::HRESULT AddJob(const char16_t* url, const char16_t* path, std::uintptr_t userData, std::uint32_t flags,
                      const orv::DownloadCredentials* credentials) override {
    std::lock_guard lock(mutex_);
    for (const Job& job : jobs_)
      if (plat::text::EqualsNoCase(job.url, url)) return orv::E_FAIL;
    Job job{url, path, userData, flags, credentials != nullptr, {}, {}};
    if (credentials) {
      job.user = credentials->user;
      job.password = credentials->password;
    }
    jobs_.push_back(job);
    everAdded_.push_back(std::move(job));
    return 0;
  }
  orv::HRESULT RemoveJob(const char16_t* url, std::uint32_t) override {
    std::optional<Job> job = Take(url);
    if (!job) return orv::E_FAIL;
    Report(orv::DOWNLOAD_REMOVED, *job, job->path);
    return 0;
  }
  orv::HRESULT RemoveAll() override {
    for (const Job& job : Jobs()) RemoveJob(job.url.c_str(), 0);
    return 0;
  }

  std::vector<Job> Jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }
  std::vector<Job> EverAdded() {
    std::lock_guard lock(mutex_);
    return everAdded_;
  }
  // The job's bytes land in its file, as the downloader's events say.
  void Finish(const std::u16string& url, const std::string& bytes) {
    std::optional<Job> job = Take(url.c_str());
    ASSERT_TRUE(job) << Utf16ToUtf8(url);
    Report(orv::DOWNLOAD_STARTED, *job, job->path);
    WriteText(Utf16ToUtf8(job->path), bytes);
    Report(orv::DOWNLOAD_COMPLETING, *job, job->path);
    Report(orv::DOWNLOAD_COMPLETED, *job, job->path);
  }
  void Fail(const std::u16string& url) {
    std::optional<Job> job = Take(url.c_str());
    ASSERT_TRUE(job);
    Report(orv::DOWNLOAD_REMOVED, *job, job->path);
  }

 private:
  std::optional<Job> Take(const char16_t* url) {
    std::lock_guard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (!plat::text::EqualsNoCase(it->url, url)) continue;
      Job job = *it;
      jobs_.erase(it);
      return job;
    }
    return std::nullopt;
  }
  void Report(std::uint32_t event, const Job& job, const std::u16string& path) {
    orv::DownloadEventInfo info{job.url.c_str(), path.c_str(), job.userData};
    if (callback_) callback_(context_, event, &info);
  }

  std::mutex mutex_;
  std::vector<Job> jobs_, everAdded_;
  orv::DownloadCallback callback_ = nullptr;
  void* context_ = nullptr;
};

std::vector<FakeQueue*> g_queues;

std::int32_t OfferQueues(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  if (code & orv::HOSTREQ_PROBE) return (code & ~orv::HOSTREQ_PROBE) == orv::HOSTREQ_CREATE_OBJECT ? 0 : orv::E_FAIL;
  if (code != orv::HOSTREQ_CREATE_OBJECT || inSize != 16 || !outSize || *outSize != sizeof(void*)) return orv::E_FAIL;
  orv::IID iid;
  std::memcpy(&iid, in, sizeof iid);
  if (iid != orv::kIID_DownloadManager) return orv::E_FAIL;
  auto* queue = new FakeQueue;
  g_queues.push_back(queue);
  queue->AddRef();  // the test's own, dropped at the end
  return queue->QueryInterface(iid, static_cast<void**>(out)) == 0 ? (queue->Release(), 0) : orv::E_FAIL;
}

std::u16string TakeText(orv::Bstr text) {
  std::u16string out = text ? std::u16string(text, plat::text::SysStringLen(text)) : std::u16string();
  plat::text::SysFreeString(text);
  return out;
}

std::string Rss(const std::string& title, const std::vector<std::pair<std::string, std::string>>& items) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>" + title + "</title>\n";
  for (const auto& [guid, url] : items) {
    text += "<item><title>Episode " + guid + "</title>";
    if (!guid.empty()) text += "<guid>" + guid + "</guid>";
    text += "<enclosure url=\"" + url + "\"/></item>\n";
  }
  return text + "</channel></rss>\n";
}

class Feeds : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");  // the session keeps the passwords
    ClearSessionFeedPasswords();
    // The store outlives the case: each starts from an empty list and the settings' defaults.
    for (const char16_t* name : {u"podcast_feeds", u"PodcastDownloadFolder", u"PodcastEngineVersion"}) DeletePluginValue(name);
    Record(kFeedRecord).hostCall = RealCoreHostCall;
    if (realQueues) {
      Record(kDownloaderRecord).hostCall = RealCoreHostCall;
      ASSERT_EQ(DownloaderInit(), 0);
    } else {
      ASSERT_EQ(orv::HostCall(orv::HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(&OfferQueues), sizeof(void*), nullptr, 0), 0);
    }
    ASSERT_GE(PodcastFeedsInit(), 0);
    SetPluginDword(u"PodcastCheckEveryMinutes", 0);  // only the refreshes a case asks for
    folder = main->home.u("Podcasts");
  }
  void TearDown() override {
    if (manager) manager->Release();
    PodcastFeedsQuit();
    if (realQueues) {
      DownloaderQuit();
      Record(kDownloaderRecord).hostCall = nullptr;
      plat::power::SetSimulatedPowerStatus(nullptr);
      plat::net::SetSimulatedConnectedTypes(nullptr);
    }
    orv::HostCall(orv::HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(&OfferQueues), sizeof(void*), nullptr, 0);
    for (FakeQueue* queue : g_queues) queue->Release();
    g_queues.clear();
    Record(kFeedRecord).hostCall = nullptr;
  }

  // A manager as the browser gets one, through the player.
  orv::FeedManager* Create() {
    orv::IID iid = orv::kIID_FeedManager;
    orv::FeedManager* made = nullptr;
    orv::HostCall(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &made, sizeof made);
    return made;
  }
  void Start() {
    manager = Create();
    ASSERT_NE(manager, nullptr);
    if (!realQueues) ASSERT_EQ(g_queues.size(), 2u);
  }
  FakeQueue& documents() { return *g_queues[0]; }
  FakeQueue& episodes() { return *g_queues[1]; }

  // Runs the thread's messages until `done` holds (the manager's window lives on this thread).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      ui::MSG msg;
      while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Completes the feed's document fetch with `document` and waits until the episode queue holds `jobs`.
  void Deliver(const std::u16string& fetchUrl, const std::string& document, std::size_t jobs) {
    ASSERT_TRUE(PumpUntil([&] { return !documents().Jobs().empty(); }));
    documents().Finish(fetchUrl, document);
    ASSERT_TRUE(PumpUntil([&] { return episodes().Jobs().size() == jobs && !fs::exists(DocumentPath()); }));
  }
  std::string DocumentPath() {
    const auto added = documents().EverAdded();
    return added.empty() ? std::string() : Utf16ToUtf8(added.back().path);
  }
  void Subscribe(const std::u16string& url) {
    ASSERT_EQ(manager->SetDownloadFolder(folder.c_str()), 0);
    ASSERT_EQ(manager->AddFeed(url.c_str()), 0);
    const std::u16string listed = TakeText(manager->GetFeedUrl(manager->GetFeedCount() - 1));
    ASSERT_EQ(manager->SetFeedSubscribed(listed.c_str(), 1), 0);
  }
  // Library rows for episode files in the feed's folder: {file name, GUID, release date, play count}.
  struct Known {
    std::string name;
    std::u16string guid;
    const char16_t* released;
    std::int32_t plays;
  };
  std::vector<std::u16string> AddKnownEpisodes(const std::u16string& feedUrl, const std::vector<Known>& episodes) {
    const fs::path show = fs::path(Utf16ToUtf8(folder)) / "Show";
    fs::create_directories(show);
    std::vector<std::u16string> files;
    for (const Known& known : episodes) {
      fs::copy_file(ORVANTO_FIXTURES "/browse/podcast/ep1.mp3", show / known.name, fs::copy_options::overwrite_existing);
      files.push_back(Utf8ToUtf16((show / known.name).string()));
    }
    tool::ScanFolders(*core, {Utf8ToUtf16(show.string())});
    tool::WaitForLibrary(*core);
    for (std::size_t i = 0; i < episodes.size(); ++i) {
      orv::MediaItem* item = nullptr;
      EXPECT_EQ(library->OpenItem(files[i].c_str(), 1, 3, &item), 0) << episodes[i].name;
      if (!item) continue;
      item->SetGuid(orv::TAG_MEDIASUBTYPE, &orv::kMediaSubtypePodcastGuid);
      item->SetString(orv::TAG_ITUNES_TRACK_WEB_FEED, feedUrl.c_str());
      item->SetString(orv::TAG_ITUNES_TRACK_GUID, episodes[i].guid.c_str());
      item->SetString(orv::TAG_RELEASE_DATE, episodes[i].released);
      if (episodes[i].plays) item->SetValue(orv::TAG_PLAY_COUNT, 0, &episodes[i].plays, sizeof episodes[i].plays);
      item->Release();
    }
    tool::WaitForLibrary(*core);
    return files;
  }
  void SetSetting(const char16_t* name, std::uint32_t value) {
    SetPluginDword(name, value);
    manager->LoadSettings();
  }

  EnvGuard env;
  std::u16string folder;
  orv::FeedManager* manager = nullptr;
  bool realQueues = false;  // the downloader's own queues, on a machine on mains with a network
};

class FeedDownloads : public Feeds {
 protected:
  FeedDownloads() { realQueues = true; }
  void SetUp() override {
    Feeds::SetUp();
    plat::power::PowerStatus status;
    status.acLineStatus = 1;
    plat::power::SetSimulatedPowerStatus(&status);
    const std::uint32_t types = 1u << plat::net::CONNTYPE_NIC;
    plat::net::SetSimulatedConnectedTypes(&types);
    SetPluginDword(u"DownloadMaxKbps", 16384);  // short transfer passes
  }
};

TEST_F(Feeds, RefreshQueuesNewEpisodesAndTheFeedsPasswordGoesOnlyToItsOwnHost) {
  Start();
  Subscribe(u"http://me:s3cret@127.0.0.1:8001/feed.xml");
  const std::u16string listed = u"http://me@127.0.0.1:8001/feed.xml";
  EXPECT_EQ(TakeText(manager->GetFeedUrl(0)), listed);
  SetSetting(u"PodcastRecentItemsToDownload", 100);
  ASSERT_EQ(manager->RefreshFeed(listed.c_str()), 0);
  ASSERT_TRUE(PumpUntil([&] { return !documents().Jobs().empty(); }));
  const FakeQueue::Job fetch = documents().Jobs()[0];
  EXPECT_EQ(fetch.url, u"http://127.0.0.1:8001/feed.xml");
  EXPECT_EQ(fetch.flags, orv::DOWNLOAD_IGNORE_CONDITIONS);
  EXPECT_TRUE(fetch.credentials);
  EXPECT_EQ(fetch.user, u"me");
  EXPECT_EQ(fetch.password, u"s3cret");
  EXPECT_TRUE(fetch.path.starts_with(folder + u"/pcst")) << Utf16ToUtf8(fetch.path);
  orv::FeedStatus status;
  ASSERT_EQ(manager->GetFeedStatus(listed.c_str(), &status), 0);
  EXPECT_EQ(TakeText(status.title), listed);
  EXPECT_EQ(status.flags, orv::FEED_FETCHING);

  // An item without a <guid> (optional in RSS 2.0) is known by its enclosure.
  Deliver(fetch.url, Rss("The Show", {{"g1", "http://127.0.0.1:8001/media/one.mp3?token=1"},
                                      {"g2", "http://127.0.0.1:8002/two.mp3"},
                                      {"g3", "https://127.0.0.1:8001/three.mp3"},
                                      {"g4", "http://evil.example/127.0.0.1:8001/four.mp3"},
                                      {"", "http://127.0.0.1:8003/no-guid.mp3"}}),
          5);
  const auto jobs = episodes().Jobs();
  ASSERT_EQ(jobs.size(), 5u);
  EXPECT_EQ(jobs[4].url, u"http://127.0.0.1:8003/no-guid.mp3");
  orv::Bstr guid = nullptr;
  ASSERT_EQ(reinterpret_cast<orv::MediaItem*>(jobs[4].userData)->GetString(orv::TAG_ITUNES_TRACK_GUID, &guid), 0);
  EXPECT_EQ(TakeText(guid), u"http://127.0.0.1:8003/no-guid.mp3");
  EXPECT_EQ(jobs[0].url, u"http://127.0.0.1:8001/media/one.mp3?token=1");
  EXPECT_EQ(jobs[0].path, folder + u"/The Show/one.mp3");
  EXPECT_TRUE(jobs[0].credentials && jobs[0].password == u"s3cret");
  for (std::size_t i = 1; i < jobs.size(); ++i) EXPECT_FALSE(jobs[i].credentials) << Utf16ToUtf8(jobs[i].url);
  for (const auto& job : jobs) EXPECT_EQ(job.flags, 0u) << "a refresh's episodes keep the download conditions";

  // The channel's title names the feed (never the cache file's name); the episodes are podcast items.
  ASSERT_EQ(manager->GetFeedStatus(listed.c_str(), &status), 0);
  EXPECT_EQ(TakeText(status.title), u"The Show");
  EXPECT_EQ(status.flags, orv::FEED_WAITING);
  auto* item = reinterpret_cast<orv::MediaItem*>(jobs[0].userData);
  orv::Bstr raw = nullptr;
  ASSERT_EQ(item->GetString(orv::TAG_GENRE, &raw), 0);
  EXPECT_EQ(TakeText(raw), u"Podcast");
  ASSERT_EQ(item->GetString(orv::TAG_ITUNES_TRACK_WEB_FEED, &raw), 0);
  EXPECT_EQ(TakeText(raw), listed);
  std::uint32_t state = 9;
  EXPECT_EQ(manager->GetEpisodeState(u"HTTP://127.0.0.1:8001/media/one.mp3?token=1", &state), 0);
  EXPECT_EQ(state, orv::FEED_WAITING);

  // Nothing of the password in the store, the list or the titles.
  for (const auto& entry : fs::directory_iterator(main->home.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadText(entry.path().string());
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos) << entry.path();
    const std::string wide("s\0003\000c\000r\000e\000t", 11);
    EXPECT_EQ(bytes.find(wide), std::string::npos) << entry.path();
  }

  // Unsubscribing cancels the feed's downloads.
  ASSERT_EQ(manager->SetFeedSubscribed(listed.c_str(), 0), 0);
  EXPECT_TRUE(episodes().Jobs().empty());
}

TEST_F(Feeds, AStoredPasswordMovesOutOfTheListAndAnOldListLoadsUnsubscribed) {
  {
    HKEY key = OpenPluginKey();
    std::vector<std::uint8_t> older = Words({2}, {u"http://old:pw1@h:81/a", u"http://old:pw1@h:81/a", u"http://h/b", u"B"});
    ASSERT_EQ(RegSetValueSplit(key, u"podcast_feeds", 3, older.data(), static_cast<DWORD>(older.size())), 0);
    plat::registry::RegCloseKey(key);
  }
  Start();
  ASSERT_EQ(manager->GetFeedCount(), 2);
  EXPECT_EQ(TakeText(manager->GetFeedUrl(0)), u"http://old@h:81/a");
  orv::FeedStatus status;
  ASSERT_EQ(manager->GetFeedStatus(u"HTTP://OLD@H:81/A", &status), 0);
  EXPECT_EQ(TakeText(status.title), u"http://old@h:81/a");
  EXPECT_EQ(status.subscribed, 0u);
  EXPECT_EQ(LookupFeedPassword(u"http://h:81/a", u"old"), u"pw1");
  // Saved again in the versioned form, without the password.
  HKEY key = OpenPluginKey();
  DWORD type = 0, size = 4096;
  std::vector<std::uint8_t> bytes(size);
  ASSERT_EQ(RegQueryValueSplit(key, u"podcast_feeds", &type, bytes.data(), &size), 0);
  plat::registry::RegCloseKey(key);
  bytes.resize(size);
  EXPECT_EQ(DecodePodcastFeeds(bytes), (std::vector<PodcastFeed>{{u"http://old@h:81/a", u"", 0}, {u"http://h/b", u"B", 0}}));
  EXPECT_EQ(bytes[0], 0);
  // Removing the feed forgets its password.
  ASSERT_EQ(manager->RemoveFeed(u"http://old@h:81/a"), 0);
  EXPECT_EQ(LookupFeedPassword(u"http://h:81/a", u"old"), std::nullopt);
  EXPECT_EQ(manager->RemoveFeed(u"http://old@h:81/a"), orv::E_FAIL);
}

TEST_F(Feeds, ListEditsAndTheirRefusals) {
  Start();
  EXPECT_EQ(manager->AddFeed(u"http://h/f"), 0);
  EXPECT_EQ(manager->AddFeed(u"HTTP://H/F"), orv::E_FAIL);
  EXPECT_EQ(manager->AddFeed(u""), orv::E_FAIL);
  EXPECT_EQ(manager->SetFeedSubscribed(u"http://h/f", 1), orv::E_FAIL) << "no download folder";
  EXPECT_EQ(manager->DownloadEpisode(u"http://h/f", u"http://h/e.mp3"), orv::E_FAIL) << "no download folder";
  EXPECT_EQ(manager->SetFeedSubscribed(u"http://h/other", 0), orv::E_FAIL);
  EXPECT_EQ(manager->RefreshFeed(u"http://h/other"), orv::E_FAIL);
  orv::FeedStatus wrong;
  wrong.size = 20;
  EXPECT_EQ(manager->GetFeedStatus(u"http://h/f", &wrong), orv::E_FAIL);
  EXPECT_EQ(manager->GetFeedStatus(u"http://h/f", nullptr), orv::E_POINTER);
  EXPECT_EQ(TakeText(manager->GetFeedUrl(1)), u"");
  EXPECT_EQ(manager->SetDownloadFolder(nullptr), orv::E_POINTER);
  ASSERT_EQ(manager->SetDownloadFolder(folder.c_str()), 0);
  EXPECT_EQ(TakeText([&] {
              orv::Bstr out = nullptr;
              manager->GetDownloadFolder(&out);
              return out;
            }()),
            folder);
  // A second manager reads what the first stored.
  orv::FeedManager* second = Create();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetFeedCount(), 1);
  EXPECT_EQ(second->SetFeedSubscribed(u"http://h/f", 1), 0);
  EXPECT_EQ(second->DownloadEpisode(u"http://h/f", u"http://h/x/../e.mp3?q"), 0);
  ASSERT_TRUE(PumpUntil([&] { return g_queues.size() == 4 && g_queues[3]->GetCount() == 1; }));
  EXPECT_EQ(g_queues[3]->Jobs()[0].path, folder + u"/e.mp3");
  EXPECT_EQ(g_queues[3]->Jobs()[0].flags, orv::DOWNLOAD_IGNORE_CONDITIONS);
  second->Release();
}

TEST_F(Feeds, WithoutAutomaticRefreshOnlyTheAskedFeedIsFetchedIgnoringTheConditions) {
  Start();
  Subscribe(u"http://127.0.0.1:8001/a.xml");
  Subscribe(u"http://127.0.0.1:8001/b.xml");
  ASSERT_EQ(manager->RefreshFeed(u"http://127.0.0.1:8001/b.xml"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !documents().Jobs().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto jobs = documents().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].url, u"http://127.0.0.1:8001/b.xml");
  EXPECT_EQ(jobs[0].flags, orv::DOWNLOAD_IGNORE_CONDITIONS);
  EXPECT_FALSE(jobs[0].credentials);
  // A failed fetch leaves nothing behind.
  documents().Fail(jobs[0].url);
  EXPECT_EQ(documents().GetCount(), 0);
}

TEST_F(Feeds, TheFirstRefreshIsDueAtOnceAndFetchesEverySubscribedFeed) {
  SetPluginDword(u"PodcastCheckEveryMinutes", 1440);
  Start();
  Subscribe(u"http://127.0.0.1:8001/a.xml");
  Subscribe(u"http://127.0.0.1:8001/b.xml");
  ASSERT_EQ(manager->AddFeed(u"http://127.0.0.1:8001/c.xml"), 0);  // not subscribed
  // Any wake of the thread finds the refresh due.
  ASSERT_EQ(manager->RefreshFeed(u"http://127.0.0.1:8001/c.xml"), 0);
  ASSERT_TRUE(PumpUntil([&] { return documents().Jobs().size() == 3; }));
  for (const auto& job : documents().Jobs())
    EXPECT_EQ(job.flags, job.url.ends_with(u"c.xml") ? orv::DOWNLOAD_IGNORE_CONDITIONS : 0u) << Utf16ToUtf8(job.url);
}

// A refresh counts as done only when its last fetch succeeds; when the last one fails it is due again at
// the next wake of the thread (here: another feed's forced refresh).
TEST_F(Feeds, ARefreshWhoseLastFetchFailsIsDueAgain) {
  const std::u16string a = u"http://127.0.0.1:8001/a.xml", b = u"http://127.0.0.1:8001/b.xml", c = u"http://127.0.0.1:8001/c.xml";
  struct Case {
    bool aSucceeds, bSucceeds;  // a ends first, b last
    bool dueAgain;
  };
  const Case cases[] = {{false, true, false}, {true, false, true}, {true, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.aSucceeds << k.bSucceeds);
    SetPluginDword(u"PodcastCheckEveryMinutes", 1440);
    Start();
    Subscribe(a);
    Subscribe(b);
    ASSERT_EQ(manager->AddFeed(c.c_str()), 0);
    ASSERT_EQ(manager->RefreshFeed(c.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return documents().Jobs().size() == 3; }));
    documents().Fail(c);
    for (const auto& [url, ok] : {std::pair{a, k.aSucceeds}, std::pair{b, k.bSucceeds}}) {
      if (ok)
        documents().Finish(url, Rss("Feed", {}));
      else
        documents().Fail(url);
    }
    ASSERT_TRUE(PumpUntil([&] {
      orv::FeedStatus status;
      manager->GetFeedStatus(b.c_str(), &status);
      TakeText(status.title);
      return status.flags == 0;
    }));
    ASSERT_EQ(manager->RefreshFeed(c.c_str()), 0);
    // The thread queues a due refresh's fetches before it hands c's to the queue.
    ASSERT_TRUE(PumpUntil([&] { return documents().GetCount() > 0; }));
    orv::FeedStatus status;
    ASSERT_EQ(manager->GetFeedStatus(a.c_str(), &status), 0);
    TakeText(status.title);
    EXPECT_EQ((status.flags & orv::FEED_FETCHING) != 0, k.dueAgain);
    manager->Release();
    manager = nullptr;
    for (FakeQueue* queue : g_queues) queue->Release();
    g_queues.clear();
    DeletePluginValue(u"podcast_feeds");
  }
}

// The library's copies of a feed's episodes decide what is new and which old files go.
TEST_F(Feeds, NewEpisodesTrimTheOldFilesAsTheSettingSays) {
  struct Case {
    std::uint32_t maxItems, recent;
    std::vector<std::int32_t> plays;  // known episodes, newest first
    std::vector<bool> kept;
    std::size_t queued;
  };
  const Case cases[] = {
      {2, 1, {0, 0, 0}, {true, false, false}, 1},
      {2322, 1, {0, 0}, {true, false}, 1},
      {2322, 1, {3, 0, 0}, {false, true, false}, 1},
      {2323, 1, {3, 0, 0}, {false, true, true}, 1},
      {3, 2, {0, 0, 0}, {true, true, false}, 1},  // the known one counts against the two examined
      {3, 3, {0, 0, 0}, {true, false, false}, 2},
      {1000, 1, {5, 0}, {true, true}, 1},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "max " << c.maxItems << " recent " << c.recent);
    const std::u16string feed = u"http://127.0.0.1:8001/show.xml?run=" + Utf8ToUtf16(std::to_string(++run));
    Start();
    Subscribe(feed);
    SetSetting(u"PodcastMaxItemsPerFeed", c.maxItems);
    SetSetting(u"PodcastRecentItemsToDownload", c.recent);
    const char16_t* dates[] = {u"2024-03-01", u"2024-02-01", u"2024-01-01"};
    std::vector<Known> known;
    for (std::size_t i = 0; i < c.plays.size(); ++i)
      known.push_back({"r" + std::to_string(run) + "-old" + std::to_string(i) + ".mp3",
                       u"old" + Utf8ToUtf16(std::to_string(i)), dates[i], c.plays[i]});
    const std::vector<std::u16string> files = AddKnownEpisodes(feed, known);
    // A new one first, then one that the library knows (in another letter case), then another new one.
    ASSERT_EQ(manager->RefreshFeed(feed.c_str()), 0);
    Deliver(UrlWithoutUserInfo(feed), Rss("Show", {{"n1", "http://127.0.0.1:8001/n1.mp3"}, {"OLD0", "http://127.0.0.1:8001/old0.mp3"},
                                                  {"n2", "http://127.0.0.1:8001/n2.mp3"}}),
            c.queued);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(fs::exists(Utf16ToUtf8(files[i])), c.kept[i]) << i;
    manager->Release();
    manager = nullptr;
    for (FakeQueue* queue : g_queues) queue->Release();
    g_queues.clear();
    HKEY key = OpenPluginKey();
    plat::registry::RegDeleteValue(key, u"podcast_feeds");
    plat::registry::RegCloseKey(key);
  }
}

// Two episodes whose enclosures differ only in letter case are two files on the server. The queue keys
// its jobs without case, so the second waits until the first has ended and is queued then; a refresh
// meanwhile queues neither again.
TEST_F(Feeds, EpisodesWhoseUrlsDifferOnlyInCaseAreBothFetched) {
  const std::u16string feed = u"http://127.0.0.1:8001/show.xml";
  const std::u16string first = u"http://127.0.0.1:8001/c/Ep.mp3", second = u"http://127.0.0.1:8001/c/EP.MP3";
  const std::string rss = Rss("Show", {{"g1", Utf16ToUtf8(first)}, {"g2", Utf16ToUtf8(second)}});
  Start();
  Subscribe(feed);
  SetSetting(u"PodcastRecentItemsToDownload", 100);
  for (int refresh = 0; refresh < 2; ++refresh) {
    ASSERT_EQ(manager->RefreshFeed(feed.c_str()), 0);
    Deliver(feed, rss, 1);
  }
  const auto state = [&](const char16_t* url) {
    std::uint32_t flags = 9;
    EXPECT_EQ(manager->GetEpisodeState(url, &flags), 0);
    return flags;
  };
  EXPECT_EQ(state(first.c_str()), orv::FEED_WAITING);
  EXPECT_EQ(state(u"HTTP://127.0.0.1:8001/c/Ep.mp3"), orv::FEED_WAITING);  // scheme and host in any case
  EXPECT_EQ(state(second.c_str()), orv::FEED_WAITING);
  EXPECT_EQ(state(u"http://127.0.0.1:8001/c/ep.mp3"), 0u);
  ASSERT_EQ(episodes().Jobs().size(), 1u);
  EXPECT_EQ(episodes().Jobs()[0].url, first);

  episodes().Finish(first, "first");
  ASSERT_TRUE(PumpUntil([&] { return episodes().Jobs().size() == 1 && episodes().Jobs()[0].url == second; }))
      << episodes().Jobs().size() << " jobs";
  const FakeQueue::Job job = episodes().Jobs()[0];
  EXPECT_EQ(job.path, folder + u"/Show/EP.MP3");
  orv::Bstr guid = nullptr;
  ASSERT_EQ(reinterpret_cast<orv::MediaItem*>(job.userData)->GetString(orv::TAG_ITUNES_TRACK_GUID, &guid), 0);
  EXPECT_EQ(TakeText(guid), u"g2");
  EXPECT_EQ(episodes().EverAdded().size(), 2u);
}

TEST_F(Feeds, AnEpisodeTheLibraryKnowsIsNeitherQueuedNorTrimmed) {
  const std::u16string feed = u"http://127.0.0.1:8001/show.xml";
  Start();
  Subscribe(feed);
  SetSetting(u"PodcastMaxItemsPerFeed", 1);
  const std::vector<std::u16string> files =
      AddKnownEpisodes(feed, {{"known.mp3", u"G1", u"2024-01-01", 0}, {"older.mp3", u"G0", u"2023-01-01", 0}});
  const std::u16string& known = files[0];
  const std::u16string& older = files[1];
  ASSERT_EQ(manager->RefreshFeed(feed.c_str()), 0);
  Deliver(feed, Rss("Show", {{"g1", "http://127.0.0.1:8001/known.mp3"}, {"g2", "http://127.0.0.1:8001/new.mp3"}}), 0);
  EXPECT_TRUE(fs::exists(Utf16ToUtf8(known)));
  EXPECT_TRUE(fs::exists(Utf16ToUtf8(older)));
}

TEST_F(Feeds, TheEpisodeListShowsLibraryCopiesInPlaceAndDownloadsTheFeedDropped) {
  const std::string rss = Rss("Listed Show", {{"a", "http://h/a.mp3"}, {"b", "http://h/b.mp3"}, {"c", "http://h/c.mp3"}});
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(rss.size()) + "\r\n\r\n" + rss);
  });
  // The player fetches the document with the feed's own password.
  const std::u16string feed = u"http://me@" + Utf8ToUtf16(server.HostPort()) + u"/show.xml";
  Start();
  ASSERT_EQ(manager->SetDownloadFolder(folder.c_str()), 0);
  ASSERT_EQ(manager->AddFeed((u"http://me:pw@" + Utf8ToUtf16(server.HostPort()) + u"/show.xml").c_str()), 0);
  const std::vector<std::u16string> files =
      AddKnownEpisodes(feed, {{"b.mp3", u"b", u"2024-01-01", 0}, {"gone.mp3", u"gone", u"2023-01-01", 0}});
  const std::u16string& copyOfB = files[0];
  const std::u16string& dropped = files[1];
  auto sources = [&](std::uint32_t flags) {
    orv::MediaCollection* list = nullptr;
    EXPECT_EQ(manager->GetFeedEpisodes(feed.c_str(), flags, &list), 0);
    std::vector<std::u16string> out;
    std::int32_t count = 0;
    if (list) list->GetCount(&count);
    for (std::int32_t i = 0; i < count; ++i) {
      orv::MediaItem* item = nullptr;
      list->GetItem(i, &item);
      orv::Bstr source = nullptr;
      item->GetSource(&source);
      out.push_back(TakeText(source));
      item->Release();
    }
    if (list) list->Release();
    return out;
  };
  EXPECT_EQ(sources(0), (std::vector<std::u16string>{dropped, u"http://h/a.mp3", copyOfB, u"http://h/c.mp3"}));
  orv::FeedStatus status;
  ASSERT_EQ(manager->GetFeedStatus(feed.c_str(), &status), 0);
  EXPECT_EQ(TakeText(status.title), u"Listed Show");
  SetPluginDword(u"PodcastSortRecentItemsFirst", 0);
  EXPECT_EQ(sources(0), (std::vector<std::u16string>{u"http://h/c.mp3", copyOfB, u"http://h/a.mp3", dropped}));
  ASSERT_FALSE(server.Requests().empty());
  for (const std::string& request : server.Requests())
    EXPECT_NE(request.find("Authorization: Basic bWU6cHc="), std::string::npos) << request;
  EXPECT_EQ(manager->GetFeedEpisodes(feed.c_str(), 0, nullptr), orv::E_POINTER);
}

TEST_F(Feeds, ADownloadedEpisodeTakesItsPodcastTagsWhenItFirstPlays) {
  const std::string rss = Rss("Show", {{"g1", "http://127.0.0.1:8001/ep.mp3"}});
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(rss.size()) + "\r\n\r\n" + rss);
  });
  const std::u16string feed = server.WideUrl("/show.xml");
  Start();
  Subscribe(feed);
  orv::MediaCollection* listed = nullptr;
  ASSERT_EQ(manager->GetFeedEpisodes(feed.c_str(), 0, &listed), 0);  // as the browser opens it: the feed's title
  listed->Release();
  ASSERT_EQ(manager->RefreshFeed(feed.c_str()), 0);
  Deliver(feed, rss, 1);
  const FakeQueue::Job job = episodes().Jobs()[0];
  fs::create_directories(fs::path(Utf16ToUtf8(job.path)).parent_path());
  episodes().Finish(job.url, "episode bytes");
  ASSERT_TRUE(PumpUntil([&] { return episodes().GetCount() == 0; }));

  orv::MemoryMediaItem* playing = orv::CreateMemoryMediaItem();
  playing->Reset(plat::text::ToLower(job.path).c_str());
  playing->SetString(orv::TAG_GENRE, u"Talk");
  playing->SetString(orv::TAG_ALBUM, u"File's own album");
  orv::MediaItem* in = playing;
  std::uint32_t outSize = 0;
  EXPECT_LT(PodcastFeedsOnRequest(orv::HOSTREQ_TRACK_INFO, &in, sizeof in, nullptr, &outSize), 0);
  orv::Bstr raw = nullptr;
  ASSERT_EQ(playing->GetString(orv::TAG_GENRE, &raw), 0);
  EXPECT_EQ(TakeText(raw), u"Podcast");
  ASSERT_EQ(playing->GetString(orv::TAG_ALBUM, &raw), 0);
  EXPECT_EQ(TakeText(raw), u"Show");
  ASSERT_EQ(playing->GetString(orv::TAG_ITUNES_TRACK_GUID, &raw), 0);
  EXPECT_EQ(TakeText(raw), u"g1");
  std::vector<orv::TagId> written;
  for (std::int32_t i = 0;; ++i) {
    orv::TagId tag = 0;
    std::uint32_t size = sizeof tag;
    if (orv::Failed(playing->GetExtendedBlob(TAG_EDITED_TAGS, i, &tag, &size))) break;
    written.push_back(tag);
  }
  EXPECT_EQ(written, (std::vector<orv::TagId>{orv::TAG_ITUNES_TRACK_GUID, orv::TAG_ITUNES_TRACK_WEB_FEED,
                                             orv::TAG_ITUNES_PODCAST_FLAG, orv::TAG_ALBUM, orv::TAG_GENRE,
                                             orv::TAG_MEDIASUBTYPE}));
  // Only the first play.
  playing->SetString(orv::TAG_GENRE, u"Talk");
  PodcastFeedsOnRequest(orv::HOSTREQ_TRACK_INFO, &in, sizeof in, nullptr, &outSize);
  ASSERT_EQ(playing->GetString(orv::TAG_GENRE, &raw), 0);
  EXPECT_EQ(TakeText(raw), u"Talk");
  playing->Release();
}

// Episodes fetched before downloads noted their origin left files without it. A new episode whose name
// such a file holds gets a name of its own when the library knows that file as another episode; a file
// it does not know as one still keeps the episode out, and the log says why.
TEST_F(FeedDownloads, AnOlderEpisodesFileWithoutItsOriginMakesRoomForTheNext) {
  env.Set("ORVANTO_DEBUG", std::nullopt);  // the refusal goes to the data folder's log
  std::string rss;
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    const std::size_t from = c.request.find(' ') + 1;
    const std::string target = c.request.substr(from, c.request.find(' ', from) - from);
    const std::string body = target == "/show.xml" ? rss : "bytes of " + target;
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  rss = Rss("Show", {{"g1", server.Url("/audio.mp3?id=1")}, {"g2", server.Url("/audio.mp3?id=2")},
                     {"g3", server.Url("/talk.mp3")}});
  const std::u16string feed = server.WideUrl("/show.xml");
  Start();
  Subscribe(feed);
  SetSetting(u"PodcastRecentItemsToDownload", 100);
  const std::vector<std::u16string> files = AddKnownEpisodes(feed, {{"audio.mp3", u"G1", u"2024-01-01", 0}});
  const std::string show = fs::path(Utf16ToUtf8(files[0])).parent_path().string();
  WriteText(show + "/talk.mp3", "the user's own");
  const std::string before = ReadText(Utf16ToUtf8(files[0]));
  ASSERT_EQ(manager->RefreshFeed(feed.c_str()), 0);
  const std::string log = main->home / "orvanto.log";
  const bool settled = PumpUntil([&] {
    return ReadText(show + "/audio[2].mp3") == "bytes of /audio.mp3?id=2" &&
           ReadText(log).find("refused: " + show + "/talk.mp3") != std::string::npos;
  });
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(show)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_TRUE(settled) << "files: " << ::testing::PrintToString(names) << " log: " << ReadText(log);
  EXPECT_EQ(names, (std::vector<std::string>{"audio.mp3", "audio[2].mp3", "talk.mp3"}));
  EXPECT_EQ(ReadText(Utf16ToUtf8(files[0])), before);
  EXPECT_EQ(ReadText(show + "/talk.mp3"), "the user's own");
  for (const std::string& request : server.Requests()) {
    EXPECT_EQ(request.find("/talk.mp3"), std::string::npos) << request;
    EXPECT_EQ(request.find("id=1"), std::string::npos) << request;
  }
}

// ---- orvanto-tool podcast ------------------------------------------------------------------------------

// The real player, feed manager and downloader against two loopback servers: the feed's own host and
// another one that must never see the feed's password.
TEST(PodcastTool, DownloadsTheNewEpisodesOnceAndThePasswordReachesOnlyTheFeedsHost) {
  if (plat::net::ConnectedTypes() == 0) GTEST_SKIP() << "no network interface is up for the download conditions";
  const std::string media = ReadText(ORVANTO_FIXTURES "/browse/podcast/ep1.mp3");
  std::string rss;
  auto serve = [&](LoopbackHttpServer::Connection& c) {
    const bool feed = c.request.starts_with("GET /feed.xml ");
    const std::string& body = feed ? rss : media;
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  LoopbackHttpServer home(serve), other(serve);
  rss = Rss("../../Escape", {{"g1", home.Url("/media/ep1.mp3?session=1")},
                             {"g2", other.Url("/ep2.mp3")},
                             {"g3", home.Url("/media/")},
                             {"g4", home.Url("/media/..")}});
  TestDir data, out;
  const std::string wrapper = "ORVANTO_DISPLAY=none DBUS_SESSION_BUS_ADDRESS= XDG_RUNTIME_DIR= ";
  const std::string key = "'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' ";
  // All episodes, and short transfer passes.
  for (const char* setting : {"PodcastEngineVersion dword:1", "PodcastRecentItemsToDownload dword:100", "DownloadMaxKbps dword:16384"})
    ASSERT_EQ(RunTool(data, "registry set " + key + setting, "null", wrapper).status, 0);
  const std::string feed = "'http://me:s3cret@" + home.HostPort() + "/feed.xml' '" + out.path() + "'";

  const ToolRun first = RunTool(data, "podcast " + feed, "null", wrapper);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string show = out / "..-..-Escape/";
  // Two episodes whose URLs name no file each get a name of their own.
  EXPECT_EQ(first.out, show + "content.dl\n" + show + "content[2].dl\n" + show + "ep1.mp3\n" + show + "ep2.mp3\n");
  EXPECT_EQ(ReadText(show + "ep1.mp3"), media);
  EXPECT_EQ(ReadText(show + "ep2.mp3"), media);
  const ToolRun second = RunTool(data, "podcast " + feed, "null", wrapper);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "");
  // A URL that is no feed is refused and not kept.
  const ToolRun notFeed = RunTool(data, "podcast '" + other.Url("/ep2.mp3") + "' '" + out.path() + "'", "null", wrapper);
  EXPECT_NE(notFeed.status, 0);
  EXPECT_EQ(notFeed.err, "orvanto-tool: the feed cannot be fetched or read as a feed\n");

  ASSERT_GE(home.Requests().size(), 4u);
  for (const std::string& request : home.Requests())
    EXPECT_NE(request.find("Authorization: Basic bWU6czNjcmV0\r\n"), std::string::npos) << request;
  ASSERT_FALSE(other.Requests().empty());
  for (const std::string& request : other.Requests()) EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
  for (const auto& entry : fs::recursive_directory_iterator(data.path()))
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadText(entry.path().string()).find("s3cret"), std::string::npos) << entry.path();
    }
  // Nothing but the episodes in the download folder, nothing outside it.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(out.path()))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  EXPECT_EQ(files.size(), 4u);
  EXPECT_FALSE(fs::exists(fs::path(out.path()).parent_path() / "Escape"));
}

// The listener's path: a player whose browser is never opened refreshes its subscribed feed in the
// background, fetches the episode the feed gained into the download folder, and quits cleanly.
TEST(PodcastPlayer, DownloadsANewEpisodeWhileTheBrowserStaysClosed) {
  if (plat::net::ConnectedTypes() == 0) GTEST_SKIP() << "no network interface is up for the download conditions";
  const std::string media = ReadText(ORVANTO_FIXTURES "/browse/podcast/ep1.mp3");
  std::string rss;
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    const std::string& body = c.request.starts_with("GET /feed.xml ") ? rss : media;
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  rss = Rss("Background Show", {{"new", server.Url("/media/new.mp3")}, {"old", server.Url("/media/old.mp3")}});
  TestDir data, out;
  // Subscribed earlier, with the older episode in its folder; an hourly refresh.
  const std::string show = out / "Background Show/";
  fs::create_directories(show);
  WriteText(show + "old.mp3", media);
  {
    EnvGuard env;
    env.Set("ORVANTO_HOME", data.path());
    ASSERT_EQ(plat::registry::Open(data / "registry.db"), 0);
    HKEY key{};
    ASSERT_EQ(plat::registry::RegCreateKeyEx(plat::registry::HKEY_CURRENT_USER,
                                             u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key),
              0);
    const std::vector<std::uint8_t> feeds =
        EncodePodcastFeeds({{Utf8ToUtf16(server.Url("/feed.xml")), u"Background Show", 1}});
    plat::registry::RegSetValueEx(key, u"podcast_feeds", 3, feeds.data(), static_cast<DWORD>(feeds.size()));
    const std::u16string folder = Utf8ToUtf16(out.path());
    plat::registry::RegSetValueEx(key, u"PodcastDownloadFolder", 1, folder.c_str(),
                                  static_cast<DWORD>((folder.size() + 1) * 2));
    for (const auto& [name, value] : {std::pair{u"PodcastEngineVersion", 1u}, std::pair{u"PodcastCheckEveryMinutes", 60u},
                                      std::pair{u"DownloadMaxKbps", 16384u}})
      plat::registry::RegSetValueEx(key, name, 4, &value, 4);
    plat::registry::RegCloseKey(key);
    plat::registry::Close();
  }
  PlayerProcess player(data.path(), {}, {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=null", "DBUS_SESSION_BUS_ADDRESS=",
                                         "XDG_RUNTIME_DIR="},
                       data / "err.txt");
  // The first refresh is due at once: it runs at the refresh thread's first wake, within a minute.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (ReadText(show + "new.mp3") != media && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadText(show + "new.mp3"), media) << ReadText(data / "err.txt");
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(15000), 0) << ReadText(data / "err.txt");
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(out.path()))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"new.mp3", "old.mp3"}));
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_feed_manager_test
