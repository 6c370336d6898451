// The download queue: its list and names on their own, and its transfers through the real core's HTTP
// reader against a loopback server, with the power and connection doubles standing in for the machine.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "core/http_client.h"
#include "core/http_reader.h"
#include "gen_suite/downloader.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/records.h"
#include "platform/ipc/named_event.h"
#include "platform/net/connection.h"
#include "platform/power/power.h"
#include "platform/text/utf.h"
#include "pluginapi/host_requests.h"
#include "real_library_core.h"
#include "support/http_server.h"
#include "support/test_dir.h"

namespace gen_suite::testing::gen_suite_downloader_test {
namespace {

namespace fs = std::filesystem;
using plat::text::Utf8ToUtf16;

// What the queue reported, in order.
struct Recorder {
  struct Event {
    std::uint32_t event;
    std::u16string url, path;
    std::uintptr_t userData;
    std::int32_t listed;  // the queue's job count as the event was told, when the queue is known
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;
  orv::DownloadManager* queue = nullptr;

  static void Callback(void* context, std::uint32_t event, const orv::DownloadEventInfo* info) {
    auto* self = static_cast<Recorder*>(context);
    const std::int32_t listed = self->queue ? self->queue->GetCount() : -1;
    std::lock_guard<std::mutex> lock(self->mutex);
    self->events.push_back({event, info->url, info->path, info->userData, listed});
    self->changed.notify_all();
  }
  // Waits until the URL's job was removed (event 2 or 3); its events in order.
  std::vector<std::uint32_t> Outcome(const std::u16string& url) {
    std::unique_lock<std::mutex> lock(mutex);
    auto ended = [&] {
      for (const Event& e : events)
        if (e.url == url && e.event >= orv::DOWNLOAD_COMPLETED) return true;
      return false;
    };
    changed.wait_for(lock, std::chrono::minutes(2), ended);
    std::vector<std::uint32_t> codes;
    for (const Event& e : events)
      if (e.url == url) codes.push_back(e.event);
    return codes;
  }
  std::u16string PathOf(const std::u16string& url, std::uint32_t event) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Event& e : events)
      if (e.url == url && e.event == event) return e.path;
    return {};
  }
  std::vector<std::u16string> Urls(std::uint32_t event) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::u16string> urls;
    for (const Event& e : events)
      if (e.event == event) urls.push_back(e.url);
    return urls;
  }
};

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Body(std::size_t size, char seed) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + i * 7 % 251);
  return body;
}

// ---- The list, without a worker --------------------------------------------------------------------------

class DownloadQueue : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    ASSERT_EQ(CreateDownloadManager(&queue), orv::S_OK);
    queue->SetCallback(Recorder::Callback, &recorder);
  }
  void TearDown() override {
    if (queue) queue->Release();
    GenSuiteTest::TearDown();
  }
  orv::DownloadManager* queue = nullptr;
  Recorder recorder;
};

TEST_F(DownloadQueue, JobsAreKeyedByUrlInAnyCaseAndReportedWithTheirRecord) {
  EXPECT_EQ(queue->AddJob(u"http://h/A.mp3", u"/x/a.mp3", 7, 0, nullptr), orv::S_OK);
  EXPECT_EQ(queue->AddJob(u"HTTP://H/a.MP3", u"/x/other.mp3", 8, 0, nullptr), orv::E_FAIL);
  EXPECT_EQ(queue->AddJob(u"http://h/b.mp3", u"/x/b.mp3", 9, 1, nullptr), orv::S_OK);
  EXPECT_EQ(queue->GetCount(), 2);
  EXPECT_EQ(queue->GetState(), orv::DOWNLOADER_NOT_RUNNING);

  orv::DownloadJobInfo info;
  info.size = 28;  // the handheld's record size is not ours
  EXPECT_EQ(queue->GetJobInfo(0, &info), orv::E_POINTER);
  info.size = sizeof info;
  EXPECT_EQ(queue->GetJobInfo(2, &info), orv::E_FAIL);
  EXPECT_EQ(queue->GetJobInfo(-1, &info), orv::E_FAIL);
  ASSERT_EQ(queue->GetJobInfo(0, &info), orv::S_OK);
  EXPECT_EQ(std::u16string(info.url), u"http://h/A.mp3");
  EXPECT_EQ(std::u16string(info.path), u"/x/a.mp3");
  EXPECT_EQ(info.state, orv::DOWNLOAD_JOB_WAITING);
  EXPECT_EQ(info.userData, 7u);
  plat::text::SysFreeString(info.url);
  plat::text::SysFreeString(info.path);

  // A job not started is gone, reported, before RemoveJob returns.
  EXPECT_EQ(queue->RemoveJob(u"HTTP://h/a.mp3", 5), orv::S_OK);
  EXPECT_EQ(recorder.Urls(orv::DOWNLOAD_REMOVED), std::vector<std::u16string>{u"http://h/A.mp3"});
  EXPECT_EQ(queue->RemoveJob(u"http://h/a.mp3", 5), orv::E_FAIL);
  EXPECT_EQ(queue->RemoveAll(), orv::S_OK);
  EXPECT_EQ(queue->GetCount(), 0);
  EXPECT_EQ(recorder.Urls(orv::DOWNLOAD_REMOVED).size(), 2u);
}

TEST_F(DownloadQueue, ThePlayerHandsOutQueuesThroughTheRequestHandler) {
  std::uint32_t outSize = orv::kHostMsgPointerSize;
  orv::DownloadManager* made = nullptr;
  orv::IID iid = orv::kIID_DownloadManager;
  ASSERT_EQ(DownloaderOnRequest(orv::HOSTREQ_CREATE_OBJECT, &iid, sizeof iid, &made, &outSize), 0);
  ASSERT_NE(made, nullptr);
  void* unknown = nullptr;
  EXPECT_EQ(made->QueryInterface(orv::kIID_IUnknown, &unknown), orv::S_OK);
  EXPECT_EQ(made->Release(), 1u);
  EXPECT_EQ(made->QueryInterface(orv::kIID_Stream, &unknown), orv::E_NOINTERFACE);
  EXPECT_EQ(made->Release(), 0u);

  iid.Data1 ^= 1;
  EXPECT_EQ(DownloaderOnRequest(orv::HOSTREQ_CREATE_OBJECT, &iid, sizeof iid, &made, &outSize), orv::E_FAIL);
  for (std::uint32_t code : {0u, 3u, 4u, 40u, 100u})
    EXPECT_EQ(DownloaderOnRequest(code | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), 0) << code;
  EXPECT_EQ(DownloaderOnRequest(5 | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), orv::E_FAIL);
  // Playback requests are watched, never taken over.
  EXPECT_EQ(DownloaderOnRequest(orv::HOSTREQ_PLAYING, nullptr, 0, nullptr, nullptr), orv::E_FAIL);
  EXPECT_EQ(DownloaderOnRequest(orv::HOSTREQ_STOPPED, nullptr, 0, nullptr, nullptr), orv::E_FAIL);
}

TEST_F(DownloadQueue, ASeparateDownloaderHoldingTheNameKeepsThisOneOutOfThePlayer) {
  Record(kDownloaderRecord).hostCall = FakeHostCall;
  struct Case {
    bool held;
    std::int32_t init;
    std::vector<std::uint32_t> asked;
  };
  const Case cases[] = {{false, orv::kHostMsgFailed, {orv::HOSTMSG_ADD_HANDLER, orv::HOSTMSG_REMOVE_HANDLER}},
                        {true, 1, {}}};
  for (const Case& c : cases) {
    std::optional<plat::ipc::NamedEvent> other;
    if (c.held) other = plat::ipc::NamedEvent::Create(u"OrvantoDownloaderPlugin", true, false);
    Host().ClearAsked();
    EXPECT_EQ(DownloaderInit(), c.init) << c.held;
    DownloaderQuit();
    EXPECT_EQ(Host().Asked(), c.asked) << c.held;
  }
  Record(kDownloaderRecord).hostCall = nullptr;
}

TEST(DownloadNames, PartialAndNumberedNamesStayWithinTheLastName) {
  const std::string longStem(300, 'e');
  struct Case {
    std::string path, partial, third;
  };
  const Case cases[] = {
      {"/d/ep.mp3", "/d/ep.mp3.download", "/d/ep[3].mp3"},
      {"/d/noext", "/d/noext.download", "/d/noext[3]"},
      // The dot of a folder is no extension.
      {"/d.v1/ep", "/d.v1/ep.download", "/d.v1/ep[3]"},
      {"/d/" + longStem + ".mp3", "/d/" + std::string(242, 'e') + ".mp3.download", "/d/" + std::string(248, 'e') + "[3].mp3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadPartialName(c.path), c.partial) << c.path;
    EXPECT_EQ(DownloadNumberedName(c.path, 3), c.third) << c.path;
  }
  // A cut never splits a character.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  const std::string cut = DownloadFinalName("/d/" + wide);
  EXPECT_EQ(cut.size(), 3u + 254u);
  EXPECT_EQ(Utf8ToUtf16(cut.substr(3)), std::u16string(127, u'\u00e9'));
}

TEST(DownloadNames, TheFinishedFileTakesTheFirstFreeNumberAndNeverReplacesOne) {
  TestDir dir;
  WriteText(dir / "ep.mp3", "first");
  WriteText(dir / "ep[2].mp3", "second");
  WriteText(dir / "ep.mp3.download", "new");
  EXPECT_EQ(MoveDownloadIntoPlace(dir / "ep.mp3.download", dir / "ep.mp3"), dir / "ep[3].mp3");
  EXPECT_EQ(ReadText(dir / "ep.mp3"), "first");
  EXPECT_EQ(ReadText(dir / "ep[2].mp3"), "second");
  EXPECT_EQ(ReadText(dir / "ep[3].mp3"), "new");
  // A partial file that is gone ends the search at once.
  EXPECT_EQ(MoveDownloadIntoPlace(dir / "ep.mp3.download", dir / "ep.mp3"), std::nullopt);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"ep.mp3", "ep[2].mp3", "ep[3].mp3"}));
  // Nor does it go on for ever once every number is taken.
  for (int n = 4; n <= 1000; ++n) WriteText(DownloadNumberedName(dir / "ep.mp3", n), "");
  WriteText(dir / "ep.mp3.download", "last");
  EXPECT_EQ(MoveDownloadIntoPlace(dir / "ep.mp3.download", dir / "ep.mp3"), std::nullopt);
  EXPECT_EQ(ReadText(dir / "ep.mp3.download"), "last");
  EXPECT_FALSE(fs::exists(dir / "ep[1001].mp3"));
}

// ---- Transfers through the real core ---------------------------------------------------------------------

class Downloads : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    Record(kDownloaderRecord).hostCall = RealCoreHostCall;
    SetMachine(1, 1u << plat::net::CONNTYPE_NIC);
    SetPluginDword(u"DownloadPreconditions", 0x18C);
    SetPluginDword(u"DownloadMaxCount", 1);
    // As a plug-in asks for a queue: through the player, which hands the request to the downloader.
    ASSERT_EQ(DownloaderInit(), 0);
    orv::IID iid = orv::kIID_DownloadManager;
    ASSERT_EQ(orv::HostCall(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &queue, sizeof queue), 0);
    ASSERT_NE(queue, nullptr);
    recorder.queue = queue;
    queue->SetCallback(Recorder::Callback, &recorder);
    queue->SetOption(orv::DOWNLOAD_OPTION_PASS_INTERVAL, 20);
  }
  void TearDown() override {
    if (queue) queue->Release();
    DownloaderQuit();
    Record(kDownloaderRecord).hostCall = nullptr;
    plat::power::SetSimulatedPowerStatus(nullptr);
    plat::net::SetSimulatedConnectedTypes(nullptr);
    DownloaderOnRequest(orv::HOSTREQ_STOPPED, nullptr, 0, nullptr, nullptr);
  }
  static void SetMachine(std::uint8_t acLine, std::uint32_t types) {
    plat::power::PowerStatus status;
    status.acLineStatus = acLine;
    plat::power::SetSimulatedPowerStatus(&status);
    plat::net::SetSimulatedConnectedTypes(&types);
  }

  void Serve(LoopbackHttpServer::Connection& c) {
    const std::size_t from = c.request.find(' ') + 1;
    const std::string target = c.request.substr(from, c.request.find(' ', from) - from);
    std::function<void(LoopbackHttpServer::Connection&)> handler;
    {
      std::lock_guard<std::mutex> lock(routesMutex);
      if (auto it = routes.find(target); it != routes.end()) handler = it->second;
    }
    if (handler)
      handler(c);
    else
      c.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
  void Route(const std::string& target, std::function<void(LoopbackHttpServer::Connection&)> handler) {
    std::lock_guard<std::mutex> lock(routesMutex);
    routes[target] = std::move(handler);
  }
  // A file with its length, or without one (the end of the connection ends it).
  void ServeFile(const std::string& target, const std::string& body, bool withLength = true) {
    Route(target, [body, withLength](LoopbackHttpServer::Connection& c) {
      c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n" +
             (withLength ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string()) + "\r\n" +
             body);
    });
  }
  std::u16string Url(const std::string& target) { return server.WideUrl(target); }
  std::u16string Dest(const std::string& name) { return dir.u(name); }

  std::mutex routesMutex;
  std::map<std::string, std::function<void(LoopbackHttpServer::Connection&)>> routes;
  LoopbackHttpServer server{[this](LoopbackHttpServer::Connection& c) { Serve(c); }};
  TestDir dir;
  orv::DownloadManager* queue = nullptr;
  Recorder recorder;
};

TEST_F(Downloads, QueuedFilesArriveOneAfterTheOtherWithOrWithoutALength) {
  const std::string a = Body(300000, 'a'), b = Body(5000, 'b');
  ServeFile("/a.mp3", a);
  ServeFile("/b.mp3", b, false);
  ASSERT_EQ(queue->AddJob(Url("/a.mp3").c_str(), Dest("a.mp3").c_str(), 1, 0, nullptr), orv::S_OK);
  ASSERT_EQ(queue->AddJob(Url("/b.mp3").c_str(), Dest("b.mp3").c_str(), 2, 0, nullptr), orv::S_OK);
  const std::uint64_t resets = plat::power::IdleTimerResets();
  queue->Start();
  const std::vector<std::uint32_t> done{orv::DOWNLOAD_STARTED, orv::DOWNLOAD_COMPLETING, orv::DOWNLOAD_COMPLETED};
  EXPECT_EQ(recorder.Outcome(Url("/a.mp3")), done);
  EXPECT_EQ(recorder.Outcome(Url("/b.mp3")), done);
  {
    // With one download at a time the second starts only once the first is through; a job stays listed
    // until its file has its name, so a list seen empty means every file is in place.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::int32_t>> order;
    for (const auto& e : recorder.events) order.emplace_back(e.event, e.userData, e.listed);
    EXPECT_EQ(order, (std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::int32_t>>{
                         {0, 1, 2}, {1, 1, 2}, {2, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 0}}));
  }
  EXPECT_EQ(recorder.PathOf(Url("/a.mp3"), orv::DOWNLOAD_COMPLETED), Dest("a.mp3"));
  EXPECT_EQ(ReadText(dir / "a.mp3"), a);
  EXPECT_EQ(ReadText(dir / "b.mp3"), b);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(queue->GetCount(), 0);
  EXPECT_EQ(queue->GetState(), orv::DOWNLOADER_IDLE);
  EXPECT_GT(plat::power::IdleTimerResets(), resets) << "the machine is kept awake while downloads run";
}

TEST_F(Downloads, FailedTransfersAreReportedAndLeaveNothingBehind) {
  // The server breaks off mid-body every time it is asked (the reader asks again for the rest).
  Route("/cut.mp3", [](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Body(40000, 'c'));
  });
  Route("/missing.mp3", [](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  ServeFile("/exists.mp3", "new");
  WriteText(dir / "exists.mp3", "mine");
  const std::u16string https = u"https://" + Utf8ToUtf16(server.HostPort()) + u"/a.mp3";
  struct Case {
    std::u16string url;
    std::string name;
  };
  const Case cases[] = {{Url("/cut.mp3"), "cut.mp3"},
                        {Url("/missing.mp3"), "missing.mp3"},
                        {Url("/exists.mp3"), "exists.mp3"},
                        {https, "secure.mp3"}};
  for (const Case& c : cases) ASSERT_EQ(queue->AddJob(c.url.c_str(), Dest(c.name).c_str(), 0, 0, nullptr), orv::S_OK);
  queue->SetOption(orv::DOWNLOAD_OPTION_MAX_COUNT, 4);
  queue->Start();
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> outcome = recorder.Outcome(c.url);
    ASSERT_FALSE(outcome.empty()) << c.name;
    EXPECT_EQ(outcome.back(), orv::DOWNLOAD_REMOVED) << c.name;
  }
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"exists.mp3"});
  EXPECT_EQ(ReadText(dir / "exists.mp3"), "mine");
  for (const std::string& request : server.Requests()) EXPECT_EQ(request.find("/a.mp3"), std::string::npos);
}

TEST_F(Downloads, APartialFileLeftByACrashIsReplacedButOneBeingWrittenIsLeftAlone) {
  ServeFile("/stale.mp3", "fresh bytes");
  ServeFile("/busy.mp3", "other bytes");
  WriteText(dir / "stale.mp3.download", "half of an old run");
  WriteText(dir / "busy.mp3.download", "someone is writing");
  const int held = open((dir / "busy.mp3.download").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  queue->AddJob(Url("/stale.mp3").c_str(), Dest("stale.mp3").c_str(), 0, 0, nullptr);
  queue->AddJob(Url("/busy.mp3").c_str(), Dest("busy.mp3").c_str(), 0, 0, nullptr);
  queue->Start();
  EXPECT_EQ(recorder.Outcome(Url("/stale.mp3")).back(), orv::DOWNLOAD_COMPLETED);
  EXPECT_EQ(recorder.Outcome(Url("/busy.mp3")).back(), orv::DOWNLOAD_REMOVED);
  EXPECT_EQ(ReadText(dir / "stale.mp3"), "fresh bytes");
  EXPECT_EQ(ReadText(dir / "busy.mp3.download"), "someone is writing");
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"busy.mp3.download", "stale.mp3"}));
  close(held);
}

TEST_F(Downloads, AFileThatAppearsMeanwhileIsKeptAndTheDownloadTakesANumber) {
  // The destination turns up while the body is on its way (another program, an earlier episode).
  Route("/ep.mp3", [this](LoopbackHttpServer::Connection& c) {
    WriteText(dir / "ep.mp3", "one");
    WriteText(dir / "ep[2].mp3", "two");
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nthree");
  });
  queue->AddJob(Url("/ep.mp3").c_str(), Dest("ep.mp3").c_str(), 0, 0, nullptr);
  queue->Start();
  EXPECT_EQ(recorder.Outcome(Url("/ep.mp3")).back(), orv::DOWNLOAD_COMPLETED);
  EXPECT_EQ(recorder.PathOf(Url("/ep.mp3"), orv::DOWNLOAD_COMPLETING), Dest("ep.mp3"));
  EXPECT_EQ(recorder.PathOf(Url("/ep.mp3"), orv::DOWNLOAD_COMPLETED), Dest("ep[3].mp3"));
  EXPECT_EQ(ReadText(dir / "ep.mp3"), "one");
  EXPECT_EQ(ReadText(dir / "ep[3].mp3"), "three");
}

// Episodes of a feed often share a file name and differ in the query ("audio.mp3?id=1", "?id=2"): each
// gets a name of its own, a later refresh fetches a newer one beside them, and one already there is not
// fetched again.
TEST_F(Downloads, EpisodesThatShareAFileNameEachGetTheirOwn) {
  const auto url = [&](int id) { return Url("/audio.mp3?id=" + std::to_string(id)); };
  for (int id = 1; id <= 3; ++id) ServeFile("/audio.mp3?id=" + std::to_string(id), "episode " + std::to_string(id));
  WriteText(dir / "other.mp3", "the user's own");
  ServeFile("/other.mp3", "fetched");
  for (int id : {1, 2}) ASSERT_EQ(queue->AddJob(url(id).c_str(), Dest("audio.mp3").c_str(), id, 0, nullptr), orv::S_OK);
  queue->Start();
  for (int id : {1, 2}) EXPECT_EQ(recorder.Outcome(url(id)).back(), orv::DOWNLOAD_COMPLETED) << id;
  EXPECT_EQ(recorder.PathOf(url(2), orv::DOWNLOAD_COMPLETING), Dest("audio[2].mp3"));
  EXPECT_EQ(recorder.PathOf(url(2), orv::DOWNLOAD_COMPLETED), Dest("audio[2].mp3"));

  // The next refresh: the newest episode comes, the first is asked for again, and a file of the user's
  // that notes no download keeps its place.
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.events.clear();
  }
  for (int id : {3, 1}) ASSERT_EQ(queue->AddJob(url(id).c_str(), Dest("audio.mp3").c_str(), id, 0, nullptr), orv::S_OK);
  queue->AddJob(Url("/other.mp3").c_str(), Dest("other.mp3").c_str(), 0, 0, nullptr);
  EXPECT_EQ(recorder.Outcome(url(3)).back(), orv::DOWNLOAD_COMPLETED);
  EXPECT_EQ(recorder.Outcome(url(1)).back(), orv::DOWNLOAD_REMOVED);
  EXPECT_EQ(recorder.Outcome(Url("/other.mp3")).back(), orv::DOWNLOAD_REMOVED);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"audio.mp3", "audio[2].mp3", "audio[3].mp3", "other.mp3"}));
  EXPECT_EQ(ReadText(dir / "audio.mp3"), "episode 1");
  EXPECT_EQ(ReadText(dir / "audio[2].mp3"), "episode 2");
  EXPECT_EQ(ReadText(dir / "audio[3].mp3"), "episode 3");
  EXPECT_EQ(ReadText(dir / "other.mp3"), "the user's own");
}

// One download at a time: a transfer that receives too little in the window, silent or trickling a few
// bytes at a time, fails and the queue goes on with the ones behind it. One that comes fast at first and
// then trickles fails once its fast start has left the window, and no sooner.
TEST_F(Downloads, ATransferThatReceivesTooLittleFailsAndTheNextStarts) {
  // A window long enough for a loopback reply on a busy machine, short for a test.
  static constexpr auto kWindow = std::chrono::seconds(3);
  SetDownloadSpeedRule(kWindow, 4096);
  struct Restore {
    ~Restore() { SetDownloadSpeedRule(std::chrono::seconds(60), 4096); }
  } restore;
  orv::HttpReaderSettings patient = orv::CurrentHttpReaderSettings();
  patient.receiveTimeoutS = 3600;  // the reader would wait for ever
  orv::SetHttpReaderSettingsForTest(&patient);
  struct RestoreReader {
    ~RestoreReader() { orv::SetHttpReaderSettingsForTest(nullptr); }
  } restoreReader;
  // Each starts with data sent in pieces of 8 KiB every 100 ms; then one says nothing, the others send
  // some bytes every 100 ms (each resets any rule that counts only silence, and 600 bytes in 3 s is far
  // below 4 KiB). The fast start of the last is 40 KiB in less than a sixth of the window.
  struct Case {
    std::string name;
    std::size_t start, trickle;
  };
  const Case cases[] = {{"silent.mp3", 1000, 0}, {"trickle.mp3", 1000, 20}, {"fast-then-trickle.mp3", 40960, 20}};
  // How long after the last piece of its start the server saw the transfer broken off; none when the
  // server gave up first (after five windows, answering any later request with 404).
  struct Stops {
    std::mutex mutex;
    std::map<std::string, std::optional<std::chrono::milliseconds>> after;
  };
  auto stops = std::make_shared<Stops>();
  for (const Case& c : cases) {
    Route("/" + c.name, [c, stops](LoopbackHttpServer::Connection& conn) {
      {
        std::lock_guard<std::mutex> lock(stops->mutex);
        if (!stops->after.emplace(c.name, std::nullopt).second) {
          conn.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
          return;
        }
      }
      if (!conn.Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
      using Clock = std::chrono::steady_clock;
      Clock::time_point lastPiece = Clock::now();
      for (std::size_t sent = 0; sent < c.start; sent += 8192) {
        lastPiece = Clock::now();
        if (!conn.Send(Body(std::min<std::size_t>(8192, c.start - sent), 's'))) return;
        if (sent + 8192 < c.start && !conn.Pause(100)) return;
      }
      const Clock::time_point giveUp = lastPiece + 5 * kWindow;
      while (Clock::now() < giveUp && conn.Pause(100)) {
        if (conn.PeerGone() || (c.trickle > 0 && !conn.Send(Body(c.trickle, 't')))) {
          std::lock_guard<std::mutex> lock(stops->mutex);
          stops->after[c.name] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastPiece);
          return;
        }
      }
    });
  }
  ServeFile("/next.mp3", "next");
  ServeFile("/last.mp3", "last");
  const std::vector<std::uint32_t> failed{orv::DOWNLOAD_STARTED, orv::DOWNLOAD_REMOVED};
  const std::vector<std::uint32_t> done{orv::DOWNLOAD_STARTED, orv::DOWNLOAD_COMPLETING, orv::DOWNLOAD_COMPLETED};
  queue->Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(queue->AddJob(Url("/" + c.name).c_str(), Dest(c.name).c_str(), 1, 0, nullptr), orv::S_OK);
    for (const char* next : {"/next.mp3", "/last.mp3"})
      ASSERT_EQ(queue->AddJob(Url(next).c_str(), Dest(next + 1).c_str(), 2, 0, nullptr), orv::S_OK);
    EXPECT_EQ(recorder.Outcome(Url("/" + c.name)), failed);
    EXPECT_EQ(recorder.Outcome(Url("/next.mp3")), done);
    EXPECT_EQ(recorder.Outcome(Url("/last.mp3")), done);
    EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"last.mp3", "next.mp3"}));
    {
      std::lock_guard<std::mutex> lock(stops->mutex);
      const std::optional<std::chrono::milliseconds> after = stops->after[c.name];
      ASSERT_TRUE(after) << "the transfer went on until the server gave up";
      // The rule is checked between reads, and a read of less than the reader's prebuffer may wait for
      // it up to the receive timeout (here the window) and a second more: a stop comes within a window
      // and two such waits.
      EXPECT_LT(*after, 4 * kWindow);
      if (c.start > 4096) EXPECT_GE(*after, kWindow) << "stopped while the window still held the fast start";
    }
    for (const char* name : {"next.mp3", "last.mp3"}) fs::remove(dir / name);
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.events.clear();
  }
}

TEST_F(Downloads, ConditionsThatDoNotHoldDiscardWaitingJobsUnlessTheyIgnoreThem) {
  struct Case {
    const char* what;
    std::uint32_t preconditions;
    std::uint8_t acLine;
    std::uint32_t types;
    bool streaming;
    bool runs;
  };
  const Case cases[] = {
      {"on battery", 0x18C, 0, 1u << plat::net::CONNTYPE_NIC, false, false},
      {"on mains", 0x18C, 1, 1u << plat::net::CONNTYPE_NIC, false, true},
      {"battery allowed", 0x08C, 0, 1u << plat::net::CONNTYPE_NIC, false, true},
      {"only cellular up", 0x18C, 1, 1u << plat::net::CONNTYPE_CELLULAR, false, false},
      {"USB allowed and up", 0x080, 1, 1u << plat::net::CONNTYPE_PASSTHROUGH, false, true},
      {"a stream plays", 0x38C, 1, 1u << plat::net::CONNTYPE_NIC, true, false},
  };
  ServeFile("/f.mp3", "forced");
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMachine(c.acLine, c.types);
    SetPluginDword(u"DownloadPreconditions", c.preconditions);
    queue->LoadSettings();
    queue->SetOption(orv::DOWNLOAD_OPTION_PASS_INTERVAL, 20);
    orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
    item->Reset(c.streaming ? u"http://radio.example/live" : u"/music/a.mp3");
    orv::MediaItem* asked = item;
    DownloaderOnRequest(orv::HOSTREQ_TRACK_STARTING, &asked, sizeof asked, nullptr, nullptr);
    item->Release();
    DownloaderOnRequest(orv::HOSTREQ_PLAYING, nullptr, 0, nullptr, nullptr);
    const std::string name = "c" + std::to_string(++round) + ".mp3";
    ServeFile("/" + name, "body");
    const std::u16string url = Url("/" + name), forced = Url("/f.mp3?" + name);
    ServeFile("/f.mp3?" + name, "forced");
    queue->AddJob(url.c_str(), Dest(name).c_str(), 0, 0, nullptr);
    queue->AddJob(forced.c_str(), Dest("forced-" + name).c_str(), 0, orv::DOWNLOAD_IGNORE_CONDITIONS, nullptr);
    queue->SetOption(orv::DOWNLOAD_OPTION_MAX_COUNT, 2);
    queue->Start();
    EXPECT_EQ(recorder.Outcome(url).back(), c.runs ? orv::DOWNLOAD_COMPLETED : orv::DOWNLOAD_REMOVED);
    EXPECT_EQ(recorder.Outcome(forced).back(), orv::DOWNLOAD_COMPLETED);
    EXPECT_EQ(fs::exists(dir / name), c.runs);
    queue->Stop();
    DownloaderOnRequest(orv::HOSTREQ_STOPPED, nullptr, 0, nullptr, nullptr);
  }
}

TEST_F(Downloads, StopBreaksOffARunningTransferAndKeepsTheJobQueued) {
  // A reader that waited its receive time-out out would hold Stop for an hour.
  orv::HttpReaderSettings patient = orv::CurrentHttpReaderSettings();
  patient.receiveTimeoutS = 3600;
  orv::SetHttpReaderSettingsForTest(&patient);
  struct Restore {
    ~Restore() { orv::SetHttpReaderSettingsForTest(nullptr); }
  } restore;
  std::atomic<bool> sent{false};
  Route("/slow.mp3", [&sent](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n" + Body(1000, 's'));
    sent.store(true);
    while (!c.PeerGone() && c.Pause(20)) {
    }
  });
  // Passes only when a job is added, so the one below lands in the reader's wait for more bytes.
  queue->SetOption(orv::DOWNLOAD_OPTION_PASS_INTERVAL, 3600000);
  queue->AddJob(Url("/slow.mp3").c_str(), Dest("slow.mp3").c_str(), 3, 0, nullptr);
  queue->Start();
  {
    std::unique_lock<std::mutex> lock(recorder.mutex);
    recorder.changed.wait_for(lock, std::chrono::minutes(2), [&] { return !recorder.events.empty(); });
  }
  while (!sent.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  queue->AddJob(Url("/later.mp3").c_str(), Dest("later.mp3").c_str(), 4, 0, nullptr);
  ASSERT_EQ(recorder.Urls(orv::DOWNLOAD_STARTED).size(), 1u);
  queue->Stop();
  EXPECT_EQ(queue->GetState(), orv::DOWNLOADER_NOT_RUNNING);
  orv::DownloadJobInfo info;
  ASSERT_EQ(queue->GetJobInfo(0, &info), orv::S_OK);
  EXPECT_EQ(info.state, orv::DOWNLOAD_JOB_WAITING);
  EXPECT_EQ(info.bytesWritten, 0u);
  plat::text::SysFreeString(info.url);
  plat::text::SysFreeString(info.path);
  EXPECT_TRUE(FolderNames(dir.path()).empty());
  // The last reference takes the job with it.
  queue->Release();
  queue = nullptr;
  EXPECT_EQ(recorder.Urls(orv::DOWNLOAD_REMOVED).size(), 2u);
}

TEST_F(Downloads, ARunningJobThatIsRemovedEndsAndTakesItsPartialFileWithIt) {
  Route("/long.mp3", [](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 10000000\r\n\r\n" + Body(100000, 'l'));
    while (!c.PeerGone() && c.Pause(20)) {
    }
  });
  queue->AddJob(Url("/long.mp3").c_str(), Dest("long.mp3").c_str(), 5, 0, nullptr);
  queue->Start();
  // Until the first bytes are in the partial file.
  for (;;) {
    orv::DownloadJobInfo info;
    ASSERT_EQ(queue->GetJobInfo(0, &info), orv::S_OK);
    plat::text::SysFreeString(info.url);
    plat::text::SysFreeString(info.path);
    if (info.bytesWritten > 0) {
      EXPECT_EQ(info.total, 10000000u);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"long.mp3.download"});
  EXPECT_EQ(queue->RemoveJob(Url("/long.mp3").c_str(), 9), orv::S_OK);
  EXPECT_EQ(recorder.Outcome(Url("/long.mp3")), (std::vector<std::uint32_t>{orv::DOWNLOAD_STARTED, orv::DOWNLOAD_REMOVED}));
  EXPECT_TRUE(FolderNames(dir.path()).empty());
  EXPECT_EQ(queue->GetCount(), 0);
}

TEST_F(Downloads, ACallbackMayStopItsQueueAndALaterStartGoesOn) {
  ServeFile("/one.mp3", "1");
  ServeFile("/two.mp3", "2");
  struct Stopper {
    orv::DownloadManager* queue;
    Recorder* recorder;
    static void Callback(void* context, std::uint32_t event, const orv::DownloadEventInfo* info) {
      auto* self = static_cast<Stopper*>(context);
      if (event == orv::DOWNLOAD_COMPLETED) self->queue->Stop();
      Recorder::Callback(self->recorder, event, info);
    }
  } stopper{queue, &recorder};
  queue->SetCallback(Stopper::Callback, &stopper);
  queue->AddJob(Url("/one.mp3").c_str(), Dest("one.mp3").c_str(), 0, 0, nullptr);
  queue->AddJob(Url("/two.mp3").c_str(), Dest("two.mp3").c_str(), 0, 0, nullptr);
  queue->Start();
  EXPECT_EQ(recorder.Outcome(Url("/one.mp3")).back(), orv::DOWNLOAD_COMPLETED);
  queue->Start();
  EXPECT_EQ(recorder.Outcome(Url("/two.mp3")).back(), orv::DOWNLOAD_COMPLETED);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"one.mp3", "two.mp3"}));
}

TEST_F(Downloads, CredentialsGoToTheUrlsOwnHostWhateverTheyHold) {
  ServeFile("/private.mp3", "members only");
  const orv::DownloadCredentials credentials{orv::DOWNLOAD_CREDENTIALS_USER_PASSWORD, u"us@er",
                                             u"p:w/d@evil.example:80/"};
  queue->AddJob(Url("/private.mp3").c_str(), Dest("private.mp3").c_str(), 0, 0, &credentials);
  queue->Start();
  EXPECT_EQ(recorder.Outcome(Url("/private.mp3")).back(), orv::DOWNLOAD_COMPLETED);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("GET /private.mp3 "), std::string::npos);
  EXPECT_NE(requests[0].find("Authorization: Basic " + orv::http::Base64Encode("us@er:p:w/d@evil.example:80/") + "\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadText(dir / "private.mp3"), "members only");

  // A redirect to another host takes no credentials along.
  LoopbackHttpServer other{[](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nmoved");
  }};
  Route("/moved.mp3", [&other](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 302 Found\r\nLocation: " + other.Url("/elsewhere.mp3") + "\r\nContent-Length: 0\r\n\r\n");
  });
  queue->AddJob(Url("/moved.mp3").c_str(), Dest("moved.mp3").c_str(), 0, 0, &credentials);
  EXPECT_EQ(recorder.Outcome(Url("/moved.mp3")).back(), orv::DOWNLOAD_COMPLETED);
  EXPECT_EQ(ReadText(dir / "moved.mp3"), "moved");
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].find("Authorization"), std::string::npos);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_downloader_test
