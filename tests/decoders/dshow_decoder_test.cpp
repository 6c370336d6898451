// The graph decoder through its record over a graph of our own: the type filter from the registry, the
// module refused without graphs or with its mutex held elsewhere, playing with and without video, the
// full-screen decision, the window's input, volume, balance and seeking, the graph's events, failures
// that end cleanly, and the tag-format codes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decoders/dshow/dshow_decoder.h"
#include "decoders/dshow_fake_graph.h"
#include "decoders/dshow_host_words.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/window_messages.h"
#include "support/registry_fixture.h"

namespace decoders_dshow_decoder_test {

namespace {

using namespace dstest;
namespace ui = plat::ui;
namespace reg = plat::registry;

// ---- The player's side ---------------------------------------------------------------------------------

struct Player {
  std::vector<std::u16string> claimed;  // extensions another decoder takes
  // Balance may be negative, but the host answers in unsigned 32-bit words. A test stores -64 by a
  // cast, and the decoder has to read the word back as signed.
  std::uint32_t volume = 255, panning = 0;
  // The answers to host queries 6 and 4, which together drive the full-screen decision.
  std::uint32_t fullScreenMode = 0, fullScreenWanted = 0;
  ui::RECT area{10, 20, 250, 200};  // 240 x 180
  // Query numbers in order of arrival, so tests can compare whole sequences. The values passed
  // with query 5 are kept apart in fullScreenReports.
  std::vector<std::uint32_t> queries;
  std::vector<std::uint32_t> fullScreenReports;
  std::vector<std::pair<ui::UINT, ui::WPARAM>> mainMessages;
  int registrations = 0;
};
// The callbacks are plain function pointers with no context argument, so what they answer and
// record lives in one static object. SetUp assigns a new Player to it, so nothing carries over
// between tests.
Player& P() {
  static Player player;
  return player;
}

std::int32_t HostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_HAS_DECODER_FOR_EXT && out && outSize == 4) {
    // The size is in bytes and includes the terminator: u".flac" arrives as 12 bytes, and 12 / 2 -
    // 1 gives its 5 characters.
    const std::u16string ext(static_cast<const char16_t*>(in), inSize / 2 - 1);
    const std::uint32_t taken = std::find(P().claimed.begin(), P().claimed.end(), ext) != P().claimed.end();
    std::memcpy(out, &taken, 4);
    // The answer travels in the out word. The return value is -1 here as well as for an unknown
    // message, so it tells the caller nothing.
    return -1;
  }
  if (id == orv::HOSTMSG_GET_PROPERTY && out && outSize == 4) {
    std::uint32_t which = 0;
    std::memcpy(&which, in, 4);
    // Any property other than the volume is answered with the balance.
    std::memcpy(out, which == orv::HOSTPROP_VOLUME ? &P().volume : &P().panning, 4);
    return 0;
  }
  return -1;
}

std::int32_t HostQuery(std::uint32_t query, void* in, std::uint32_t, void* out, std::uint32_t outSize) {
  // Logged before the switch, so queries that fall to the default, such as 0 and 1, appear in the
  // sequence as well.
  P().queries.push_back(query);
  auto word = [&](std::uint32_t v) {
    if (out && outSize == 4) std::memcpy(out, &v, 4);
  };
  switch (query) {
    case 2:
    // Queries 2 and 3 both get the visualization area, and only when the buffer is exactly one
    // RECT.
    case 3:
      if (out && outSize == sizeof(ui::RECT)) std::memcpy(out, &P().area, sizeof(ui::RECT));
      return 1;
    case 4: word(P().fullScreenWanted); return 1;
    case 5: {
      std::uint32_t v = 0;
      std::memcpy(&v, in, 4);
      P().fullScreenReports.push_back(v);
      return 1;
    }
    case 6: word(P().fullScreenMode); return 1;
    // Answered with 0 in all tests. It opens the placing sequence that the tests compare.
    case 7: word(0); return 1;
    default: return 0;
  }
}

// Records the key messages and the end of the stream, the ones the video window should pass on.
// Everything still goes to the default procedure.
ui::LRESULT MainProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_KEYDOWN || message == ui::WM_CHAR || message == orv::WMU_END_OF_STREAM)
    P().mainMessages.emplace_back(message, wParam);
  return ui::DefWindowProc(window, message, wParam, lParam);
}

bool Available() { return true; }
bool NotAvailable() { return false; }
bool RegisterTypes() {
  ++P().registrations;
  return true;
}

// Creates one subkey per extension, the list from which the module builds its type filter. It
// returns void because a failing ASSERT leaves the function with a plain return.
void ListExtensions(std::initializer_list<const char16_t*> names) {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CLASSES_ROOT, u"Media Type\\Extensions", &key), 0);
  for (const char16_t* name : names) {
    reg::HKEY sub{};
    ASSERT_EQ(reg::RegCreateKeyEx(key, name, &sub), 0);
    reg::RegCloseKey(sub);
  }
  reg::RegCloseKey(key);
}

// The filter as the core reads it: pattern, then description, up to the empty pattern.
std::vector<std::u16string> FilterParts(const char16_t* filter) {
  std::vector<std::u16string> parts;
  // The step runs after the body, so parts.back() is the string just read and the 1 skips its
  // terminator. For u"*.mkv" the pointer moves 6 characters on to the description. An empty filter
  // yields no parts.
  for (const char16_t* p = filter; *p; p += parts.back().size() + 1) parts.emplace_back(p);
  return parts;
}

// Posted messages reach a window procedure only when dispatched, so tests that post must drain
// before they look at the results.
void DrainMessages() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

class DirectShowTest : public regtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // Player and log are reset before the hooks go in, so a graph made through them starts from
    // default settings and empty counters.
    P() = Player{};
    Log() = GraphLog{};
    hooks.available = &Available;
    hooks.create = &MakeFakeGraph;
    hooks.registerTypes = &RegisterTypes;
    // The module gets the address of the member, so tests can change a hook and install it again.
    // TearDown takes the pointer out before the fixture dies.
    orv::SetDirectShowGraphHooks(&hooks);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = u"DirectShowTestMain";
    ui::RegisterClass(&wc);
    main = ui::CreateWindowEx(0, u"DirectShowTestMain", u"", ui::WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                              nullptr);
  }
  void TearDown() override {
    // Null unless the test called Started. Tests of the type filter alone have nothing to stop or
    // quit.
    if (record) {
      record->stop();
      record->quit();
    }
    // The main window goes after stop and quit, as the decoder holds it as its parent and sends
    // messages to it.
    ui::DestroyWindow(main);
    DrainMessages();
    orv::SetDirectShowGraphHooks(nullptr);
    RegistryTest::TearDown();
  }
  // The record as the core registers it, initialised.
  orv::DecModule& Started() {
    record = orv::DirectShowGetModule(0);
    // An ASSERT cannot be used in a function that returns a value, so a missing module is reported
    // here and the next line would still dereference it.
    EXPECT_NE(record, nullptr);
    record->hwndParent = main;
    record->hostCall = &HostCall;
    record->hostQuery = &HostQuery;
    InstallHostWords(*record);
    // Comes last: the parent window, both host callbacks and the host words are filled in by now,
    // so the module can use them from its first call.
    record->init();
    return *record;
  }
  FakeGraph& Graph() {
    // Works only between a successful play and the stop, while a graph exists. The reference dies
    // with that graph, so take it again after a new one is made.
    EXPECT_NE(Log().live, nullptr);
    return *Log().live;
  }

  orv::DirectShowGraphHooks hooks;
  ui::HWND main = nullptr;
  // Not owned: later calls of DirectShowGetModule refresh the same record, as the type filter test
  // shows.
  orv::DecModule* record = nullptr;
};

// ---- The type filter -----------------------------------------------------------------------------------

TEST_F(DirectShowTest, TheTypeFilterTakesWhatNoOtherDecoderTakes) {
  // .avi is listed but absent from the expected pattern: the module leaves out some extensions by
  // itself, before any host is asked.
  ListExtensions({u".avi", u".mkv", u".flac"});
  orv::DecModule* m = orv::DirectShowGetModule(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FilterParts(m->typeFilter), (std::vector<std::u16string>{u"*.mkv;*.flac", u"Media Files (DirectShow)"}));
  // Asking the host: another decoder plays .flac.
  m->hostCall = &HostCall;
  P().claimed = {u".flac"};
  orv::DirectShowGetModule(1);
  EXPECT_EQ(FilterParts(m->typeFilter), (std::vector<std::u16string>{u"*.mkv", u"Media Files (DirectShow)"}));
  // Without asking, the host's answer does not count.
  orv::DirectShowGetModule(0);
  // m was taken once at the top, so each later call must have rewritten the filter in the same
  // record.
  EXPECT_EQ(FilterParts(m->typeFilter)[0], u"*.mkv;*.flac");
  // The record outlives this test, and TearDown does nothing for a record that Started did not
  // set, so the callback is taken out by hand.
  m->hostCall = nullptr;
  // The media types were registered once, before the first read.
  EXPECT_EQ(P().registrations, 1);
}

TEST_F(DirectShowTest, ExtensionsMatchTheExclusionListsAsWholeEntries) {
  struct Case {
    const char16_t* name;
    bool taken;
  };
  // Near misses decide these cases: .mp is a prefix of the excluded .mp3 and .3gp2 differs from
  // .3gpp in its last letter, yet both are taken. .MKA must come out in lower case, and the empty
  // name stands for a registry without the list.
  const Case cases[] = {{u".mp", true},    {u".wm", false},  {u".mp3", false}, {u".MKA", true},
                        {u".3gpp", false}, {u".3gp2", true}, {u".wav", false}, {u".av", true},
                        {u".rmvb", false}, {u".rmf", false}, {u"", false}};
  for (const Case& c : cases) {
    // Clears the extension of the previous case. Left in place, it would join the next pattern and
    // break the comparison.
    reg::RegDeleteKey(reg::HKEY_CLASSES_ROOT, u"Media Type");
    if (*c.name) ListExtensions({c.name});
    orv::DecModule* m = orv::DirectShowGetModule(0);
    ASSERT_NE(m, nullptr);
    const auto parts = FilterParts(m->typeFilter);
    if (c.taken)
      EXPECT_EQ(parts, (std::vector<std::u16string>{u"*" + plat::text::ToLower(c.name), u"Media Files (DirectShow)"}))
          << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    else
      EXPECT_TRUE(parts.empty());
  }
}

TEST_F(DirectShowTest, ThePatternStopsGrowingAt256Characters) {
  std::vector<std::u16string> names;
  // The two letters come from i % 26 and i / 26, so the 100 names all differ and have the same
  // length.
  for (int i = 0; i < 100; ++i)
    names.push_back(u".ext" + std::u16string(1, u'a' + i % 26) + std::u16string(1, u'a' + i / 26));
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CLASSES_ROOT, u"Media Type\\Extensions", &key), 0);
  for (const auto& n : names) {
    reg::HKEY sub{};
    reg::RegCreateKeyEx(key, n.c_str(), &sub);
    reg::RegCloseKey(sub);
  }
  reg::RegCloseKey(key);
  const auto parts = FilterParts(orv::DirectShowGetModule(0)->typeFilter);
  // 32 entries of 7 characters with 31 separators make 255, still below 256, so one more is added:
  // 255 + 8 = 263. The limit is tested before adding and does not cut an entry short.
  ASSERT_EQ(parts.size(), 2u);
  // Each entry is 8 characters with its separator: the one that reaches 256 is the last.
  EXPECT_EQ(parts[0].size(), 263u);
}

TEST_F(DirectShowTest, TheModuleIsRefusedWithoutGraphsOrWhileAnotherHolderKeepsItsMutex) {
  ListExtensions({u".mkv"});
  hooks.available = &NotAvailable;
  orv::SetDirectShowGraphHooks(&hooks);
  EXPECT_EQ(orv::DirectShowGetModule(0), nullptr);
  // Availability is checked first, so a refused module has not touched the registration of the
  // media types.
  EXPECT_EQ(P().registrations, 0);

  hooks.available = &Available;
  orv::SetDirectShowGraphHooks(&hooks);
  {
    // Holding the named event stands for another player with the plug-in loaded. It is released at
    // the end of this block, which the registrations after it rely on.
    plat::ipc::NamedEvent holder = plat::ipc::NamedEvent::Create(u"OrvantoDirectShowPlugin1", false, false);
    ASSERT_TRUE(holder.valid());
    EXPECT_EQ(orv::DirectShowGetModule(0), nullptr);
  }
  // The probe itself keeps nothing: the next registration works.
  EXPECT_NE(orv::DirectShowGetModule(0), nullptr);
  EXPECT_NE(orv::DirectShowGetModule(0), nullptr);
  {
    // Another player probing at the same moment holds the name for an instant only.
    std::optional<plat::ipc::NamedEvent> prober = plat::ipc::NamedEvent::Create(u"OrvantoDirectShowPlugin1", false, false);
    // The name stays taken for about 5 ms, so the call below passes only if the module tries again
    // for longer than that before it gives up.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      prober.reset();
    });
    EXPECT_NE(orv::DirectShowGetModule(0), nullptr);
    // The thread refers to prober and must end before it goes out of scope. Destroying a thread
    // that was not joined would also end the program.
    release.join();
  }
}

TEST_F(DirectShowTest, TheRecordAnswersItsFixedSlots) {
  orv::DecModule& m = Started();
  EXPECT_EQ(m.version, 1u);
  EXPECT_EQ(std::u16string(m.description), u"Quillora DirectShow Decoder");
  // Even a .mkv is not claimed by path: files come to this decoder through the type filter.
  EXPECT_EQ(m.isOurFile(u"/music/a.mkv"), 0);
  EXPECT_EQ(m.eqSet(1, 10, nullptr, 0, 0), 0);
  EXPECT_EQ(m.writeMetadata(nullptr, u"/a.mkv", nullptr), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(m.getMediaType, nullptr);
  EXPECT_EQ(m.getMimeType, nullptr);
  // 3 is the state without a graph: it holds before the first play, after a stop and after a
  // failed play.
  EXPECT_EQ(orv::DirectShowGraphState(), 3);
}

// ---- Playing -------------------------------------------------------------------------------------------

TEST_F(DirectShowTest, AVideoFilePlaysInItsWindowOverTheVisualizationArea) {
  orv::DecModule& m = Started();
  // The same values as the defaults, written out because the volume and balance of 0 expected
  // further down follow from them.
  P().volume = 255;
  P().panning = 0;
  ASSERT_EQ(m.play(u"/videos/clip.mkv"), 0);
  FakeGraph& g = Graph();
  const ui::HWND video = orv::DirectShowVideoWindow();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(g.rendered, std::vector<std::u16string>{u"/videos/clip.mkv"});
  EXPECT_EQ(g.notifyWindow, video);
  EXPECT_EQ(g.notifyMessage, ui::WM_USER + 20);
  EXPECT_EQ(g.owners, std::vector<ui::HWND>{video});
  EXPECT_EQ(g.style, 0x46000000u);
  EXPECT_EQ(g.runs, 1);
  EXPECT_EQ(orv::DirectShowGraphState(), 2);
  EXPECT_EQ(m.isPaused(), 0);
  // The queries of placing with the decision, then the full-screen report.
  EXPECT_EQ(P().queries, (std::vector<std::uint32_t>{7, 6, 2, 4, 3, 0, 5}));
  ui::RECT r{};
  ui::GetWindowRect(video, &r);
  // The window lies at the area's own coordinates, while the picture inside it starts at 0, 0 and
  // has the area's size: 250 - 10 = 240 by 200 - 20 = 180.
  EXPECT_EQ(r, P().area);
  EXPECT_TRUE(ui::IsWindowVisible(video));
  ASSERT_FALSE(g.positions.empty());
  EXPECT_EQ(g.positions.back(), std::make_tuple(0, 0, 240, 180));
  EXPECT_EQ(ui::GetFocus(), video);
  // Volume and balance from the player's settings; the audio through the filter.
  EXPECT_EQ(g.volumes, std::vector<std::int32_t>{0});
  EXPECT_EQ(g.balances, std::vector<std::int32_t>{0});
  EXPECT_TRUE(g.filterAccepted);
  EXPECT_EQ(Words().calls.front(), "visOpen 5000 44100");
  EXPECT_EQ(m.flags, orv::DEC_FLAG_SEEKABLE);

  std::uint32_t flags = 0;
  // The code answers 5 while video plays. After the stop, and during an audio file, it answers 6.
  EXPECT_EQ(m.control(0x6001, nullptr, 0, &flags, 4), 0);
  EXPECT_EQ(flags, 5u);

  // Cleared so that the comparison below sees only what stop sends: the single query 1 that tells
  // the host the video is off.
  P().queries.clear();
  m.stop();
  EXPECT_EQ(P().queries, std::vector<std::uint32_t>{1});
  EXPECT_EQ(Log().destroyed, 1);
  // The window is hidden, not destroyed, so the handle stays valid after a stop.
  EXPECT_FALSE(ui::IsWindowVisible(video));
  EXPECT_EQ(orv::DirectShowGraphState(), 3);
  EXPECT_EQ(Words().calls.back(), "visClose");
  EXPECT_EQ(m.control(0x6001, nullptr, 0, &flags, 4), 0);
  EXPECT_EQ(flags, 6u);
}

TEST_F(DirectShowTest, AnAudioFileHidesTheWindowAndFollowsTheGraphsSeeking) {
  // Log().setup describes graphs still to be created, so it has to be set before play. To change a
  // graph that is already playing, use Graph().setup.
  Log().setup.video = false;
  Log().setup.seekable = false;
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/music/song.flac"), 0);
  EXPECT_FALSE(ui::IsWindowVisible(orv::DirectShowVideoWindow()));
  EXPECT_TRUE(Graph().owners.empty());
  EXPECT_EQ(m.flags, 0u);
  // Without video there is no window to place and no full-screen decision, so the host is not
  // asked anything.
  EXPECT_TRUE(P().queries.empty());
  std::uint32_t flags = 0;
  m.control(0x6001, nullptr, 0, &flags, 4);
  EXPECT_EQ(flags, 6u);
  m.stop();
  EXPECT_TRUE(P().queries.empty());  // no video, no "video off"
}

TEST_F(DirectShowTest, AGraphWithoutAVisibleVideoWindowCountsAsAudio) {
  // The graph offers a video interface but fails the visibility question. The empty owner list
  // below shows that no video window was attached.
  Log().setup.visibleResult = gr::kNoInterface;
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/music/cover.mka"), 0);
  EXPECT_TRUE(Graph().owners.empty());
}

TEST_F(DirectShowTest, TheDisplayShowsTheFilesBitRateAndNotThePcms) {
  Log().setup.video = false;
  // PCM at 48000 Hz, 2 channels and 16 bits is 1536 kbit/s. The source reports 96, and that is the
  // figure the display must get.
  Log().setup.format = {1, 2, 48000, 16, 4, 192000};
  Log().setup.sourceKbps = 96;
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/music/song.opus"), 0);
  EXPECT_EQ(Words().calls, (std::vector<std::string>{"visOpen 5000 48000", "visSelect 48000 2", "setInfo 96 48 2 0"}));
}

TEST_F(DirectShowTest, AudioThatCannotBeRoutedGetsNominalDisplayValues) {
  Log().setup.audioRenderer = false;
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/videos/silent.mkv"), 0);
  // With no filter in the path no real format is known, so 128 kbit/s, 44 kHz and stereo are
  // shown. The visualization opens with 2000 here, against 5000 when the filter supplies the data.
  EXPECT_EQ(Words().calls, (std::vector<std::string>{"visOpen 2000 44100", "visSelect 44100 2", "setInfo 128 44 2 0"}));
}

TEST_F(DirectShowTest, FailuresWhileBuildingEndCleanly) {
  struct Case {
    const char* name;
    void (*setup)(GraphSetup&);
    // Tells whether the step fails after the video was taken on. If so, the host must hear query 1
    // exactly once, and otherwise not at all.
    bool hadVideo;
  };
  const Case cases[] = {
      {"render", [](GraphSetup& s) { s.renderResult = gr::kFail; }, false},
      {"notify", [](GraphSetup& s) { s.notifyResult = gr::kFail; }, false},
      {"owner", [](GraphSetup& s) { s.ownerResult = gr::kFail; }, true},
      {"run", [](GraphSetup& s) { s.runResult = gr::kFail; }, true},
  };
  orv::DecModule& m = Started();
  for (const Case& c : cases) {
    // Starts from default settings, so just this case's step fails.
    Log().setup = GraphSetup{};
    c.setup(Log().setup);
    P().queries.clear();
    // The log counts over the whole test, so the graph of this attempt is checked against the
    // count before it.
    const int destroyed = Log().destroyed;
    EXPECT_EQ(m.play(u"/videos/clip.mkv"), -1) << c.name;
    EXPECT_EQ(Log().destroyed, destroyed + 1) << c.name;
    EXPECT_EQ(Log().live, nullptr) << c.name;
    EXPECT_EQ(orv::DirectShowGraphState(), 3) << c.name;
    EXPECT_FALSE(ui::IsWindowVisible(orv::DirectShowVideoWindow())) << c.name;
    EXPECT_EQ(std::count(P().queries.begin(), P().queries.end(), 1u), c.hadVideo ? 1 : 0) << c.name;
  }
  // No path, and no graph at all.
  EXPECT_EQ(m.play(nullptr), -1);
  // An empty pointer from the factory must fail the play like any other step. Afterwards, with no
  // graph, the length is -1 and the position 0.
  hooks.create = [] { return std::unique_ptr<media::FilterGraph>(); };
  orv::SetDirectShowGraphHooks(&hooks);
  EXPECT_EQ(m.play(u"/videos/clip.mkv"), -1);
  EXPECT_EQ(m.getLength(), -1);
  EXPECT_EQ(m.getOutputTime(), 0);
}

TEST_F(DirectShowTest, AGraphStillHeldIsPointedAtTheNextFile) {
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  // Set on the living graph, since no stop comes between the plays and the second one should reuse
  // it.
  Graph().setup.loadResult = gr::kOk;
  ASSERT_EQ(m.play(u"/videos/b.mkv"), 0);
  EXPECT_EQ(Log().created, 1);
  EXPECT_EQ(Graph().loaded, std::vector<std::u16string>{u"/videos/b.mkv"});
  // Still the one render of the first file: the second went in through the load call alone.
  EXPECT_EQ(Graph().rendered.size(), 1u);
  // A source that cannot take the file: a new graph.
  Graph().setup.loadResult = gr::kFail;
  ASSERT_EQ(m.play(u"/videos/c.mp4"), 0);
  EXPECT_EQ(Log().created, 2);
  // The refused graph is released when the new one replaces it, so two are made and one remains.
  EXPECT_EQ(Log().destroyed, 1);
}

TEST_F(DirectShowTest, PauseAndUnpauseFollowTheGraphState) {
  orv::DecModule& m = Started();
  m.unpause();  // closed: nothing
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  FakeGraph& g = Graph();
  m.pause();
  // The second call finds the graph paused already and must not reach it, hence one pause in the
  // count below.
  m.pause();
  EXPECT_EQ(g.pauses, 1);
  EXPECT_EQ(m.isPaused(), 1);
  m.unpause();
  m.unpause();
  // One run comes from play and one from the first unpause. The second unpause finds the graph
  // running and adds none.
  EXPECT_EQ(g.runs, 2);
  EXPECT_EQ(m.isPaused(), 0);
}

TEST_F(DirectShowTest, PositionsAndSeeksConvertBetweenMillisecondsAndGraphUnits) {
  orv::DecModule& m = Started();
  // Graph units are 100 ns, 10000 to a millisecond, and the remainder is dropped: 1234567891
  // becomes 123456 ms, and 615009999 becomes 61500 ms although it is almost 61501.
  Log().setup.duration = 1'234'567'891;
  Log().setup.position = 615'009'999;
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  EXPECT_EQ(m.getLength(), 123456);
  EXPECT_EQ(m.getOutputTime(), 61500);
  m.setOutputTime(61500);
  // The way back is exact: 61500 * 10000 = 615000000.
  EXPECT_EQ(Graph().seeks, std::vector<std::int64_t>{615'000'000});
  Graph().setup.positionResult = gr::kFail;
  // Both calls need the graph's position interface, and they report its failure differently: -1
  // for the length, 0 for the time.
  EXPECT_EQ(m.getLength(), -1);
  EXPECT_EQ(m.getOutputTime(), 0);
}

TEST_F(DirectShowTest, VolumeAndBalanceAsTheRendererTakesThem) {
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  FakeGraph& g = Graph();
  g.volumes.clear();
  g.balances.clear();
  for (std::int32_t v : {255, 0, 128}) m.setVolume(v);
  // The volume maps in a straight line from 0..255 to -10000..0. For 128, 128 * 10000 / 255 is
  // 5019 in whole numbers, and 5019 - 10000 = -4981.
  EXPECT_EQ(g.volumes, (std::vector<std::int32_t>{0, -10000, -4981}));
  P().volume = 51;
  // -666 is no volume but a request to read the player's setting again: 51 * 10000 / 255 - 10000 =
  // -8000.
  m.setVolume(-666);
  EXPECT_EQ(g.volumes.back(), -8000);
  // Full right and full left stay inside the range the renderer accepts.
  for (std::int32_t p : {128, -128, 0, 64, 127}) m.setPan(p);
  // The scale is p * 10000 / 127, so 64 gives 5039 and 127 gives 10000. 128 would give 10078 and
  // is held to 10000, on the left side too.
  EXPECT_EQ(g.balances, (std::vector<std::int32_t>{10000, -10000, 0, 5039, 10000}));
  P().panning = static_cast<std::uint32_t>(-64);
  m.setPan(-666);
  EXPECT_EQ(g.balances.back(), -5039);
  // A graph without audio takes neither.
  g.setup.audioResult = gr::kNotImplemented;
  // Emptied so that any call that still got through to the graph would show up below.
  g.volumes.clear();
  g.balances.clear();
  m.setVolume(100);
  m.setPan(10);
  EXPECT_TRUE(g.volumes.empty());
  EXPECT_TRUE(g.balances.empty());
}

// ---- Full screen ---------------------------------------------------------------------------------------

TEST_F(DirectShowTest, TheFullScreenDecisionFollowsTheMode) {
  struct Case {
    std::uint32_t mode, wanted;
    std::int32_t width, height, sizeResult;
    bool fullScreen;
  };
  // Mode 2 compares the picture with the 240 x 180 area and falls back to the wanted value when
  // there is no usable size. Mode 1 is full screen even for a small picture and mode 0 is not,
  // even for a large one. Mode 5 follows the wanted value, whatever the size.
  const Case cases[] = {
      {2, 0, 320, 240, gr::kOk, true},     // larger than 240 x 180
      {2, 1, 176, 144, gr::kOk, false},    // fits
      {2, 1, 0, 0, gr::kOk, true},         // no size: the wanted value
      {2, 0, 320, 240, gr::kFail, false},  // unreadable: the wanted value
      {1, 0, 100, 100, gr::kOk, true},    {0, 1, 999, 999, gr::kOk, false},
      {5, 1, 100, 100, gr::kOk, true},    {5, 0, 999, 999, gr::kOk, false},
  };
  orv::DecModule& m = Started();
  for (const Case& c : cases) {
    Log().setup = GraphSetup{};
    Log().setup.width = c.width;
    Log().setup.height = c.height;
    Log().setup.sizeResult = c.sizeResult;
    P().fullScreenMode = c.mode;
    P().fullScreenWanted = c.wanted;
    P().fullScreenReports.clear();
    ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
    EXPECT_EQ(orv::DirectShowFullScreen(), c.fullScreen ? 1 : 0) << c.mode << " " << c.width;
    EXPECT_EQ(Graph().fullScreen, c.fullScreen) << c.mode << " " << c.width;
    // Exactly one report per play, also when the answer is no, so the host's own state cannot lag
    // behind.
    EXPECT_EQ(P().fullScreenReports, std::vector<std::uint32_t>{c.fullScreen ? 1u : 0u});
    std::uint32_t one = 1;
    // Passing 1 asks for the current state, which comes back as the return value and not in a
    // buffer.
    EXPECT_EQ(m.control(0x6002, &one, 4, nullptr, 0), c.fullScreen ? 1 : 0);
    m.stop();
    EXPECT_EQ(orv::DirectShowFullScreen(), 0);
  }
}

TEST_F(DirectShowTest, ATapLeavesFullScreenAndKeysReachTheMainWindow) {
  P().fullScreenMode = 1;
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  FakeGraph& g = Graph();
  const ui::HWND video = orv::DirectShowVideoWindow();
  ASSERT_TRUE(g.fullScreen);
  // In full screen the video window is the graph's message drain, which is how a tap on the
  // picture arrives there.
  EXPECT_EQ(g.drain, video);

  // The focus is moved away first, so that finding it on the video window afterwards is the work
  // of the tap.
  ui::SetFocus(main);
  ui::SendMessage(video, ui::WM_LBUTTONDOWN, 0, 0);
  EXPECT_FALSE(g.fullScreen);
  EXPECT_EQ(g.drain, nullptr);  // the drain from before
  EXPECT_EQ(orv::DirectShowFullScreen(), 0);
  EXPECT_EQ(ui::GetFocus(), video);
  EXPECT_EQ(P().fullScreenReports.back(), 0u);

  ui::SendMessage(video, ui::WM_KEYDOWN, 0x26, 1);
  ui::SendMessage(video, ui::WM_CHAR, u'a', 1);
  EXPECT_EQ(P().mainMessages,
            (std::vector<std::pair<ui::UINT, ui::WPARAM>>{{ui::WM_KEYDOWN, 0x26}, {ui::WM_CHAR, u'a'}}));
  // The graph hears of each message the window handled.
  EXPECT_EQ(std::count(g.notified.begin(), g.notified.end(), ui::WM_KEYDOWN), 1);

  // A layout change places the window again without a decision.
  P().queries.clear();
  P().area = {0, 0, 240, 320};
  // The message is reported as not handled, -1, and the window is still placed again.
  EXPECT_EQ(m.control(0x200B, nullptr, 0, nullptr, 0), -1);
  // The same sequence as on play without the closing 0 and 5, so a layout change does not switch
  // full screen on or off.
  EXPECT_EQ(P().queries, (std::vector<std::uint32_t>{7, 6, 2, 4, 3}));
  ui::RECT r{};
  ui::GetWindowRect(video, &r);
  EXPECT_EQ(r, P().area);
}

// ---- Events and the window -----------------------------------------------------------------------------

TEST_F(DirectShowTest, GraphEventsEndTheStream) {
  struct Case {
    std::vector<std::int32_t> events;
    std::int32_t freeResult;
    std::vector<ui::WPARAM> reasons;
    // Events that must still be queued afterwards: handling stops at the event that ends the
    // stream.
    std::size_t left;
  };
  // Event 2 is passed over and completion ends the stream with reason 0. An abort ends it with
  // reason 1 and leaves the completion behind it unread. An event that cannot be freed counts as
  // an error, again reason 1.
  const Case cases[] = {
      {{2, media::kGraphEventComplete}, gr::kOk, {0}, 0},
      {{media::kGraphEventErrorAbort, media::kGraphEventComplete}, gr::kOk, {1}, 1},
      {{7}, gr::kFail, {1}, 0},
  };
  orv::DecModule& m = Started();
  for (const Case& c : cases) {
    ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
    FakeGraph& g = Graph();
    g.events.assign(c.events.begin(), c.events.end());
    g.freeResult = c.freeResult;
    P().mainMessages.clear();
    // Stands for the graph's own notification, the message play registered with it. The window
    // must then fetch the queued events itself.
    ui::PostMessage(orv::DirectShowVideoWindow(), ui::WM_USER + 20, 0, 0);
    DrainMessages();
    std::vector<ui::WPARAM> reasons;
    for (const auto& [message, wParam] : P().mainMessages)
      if (message == orv::WMU_END_OF_STREAM) reasons.push_back(wParam);
    EXPECT_EQ(reasons, c.reasons);
    EXPECT_EQ(g.events.size(), c.left);
    m.stop();
  }
}

TEST_F(DirectShowTest, DestroyingTheVideoWindowDoesNotEndThePlayer) {
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  m.stop();
  const ui::HWND first = orv::DirectShowVideoWindow();
  // stop hides the window and keeps it, so it is still there to be destroyed from outside.
  ASSERT_TRUE(ui::DestroyWindow(first));
  ui::MSG msg;
  bool quit = false;
  // A loop of its own in place of DrainMessages, because it must look for WM_QUIT, which would end
  // the player's message loop.
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    quit |= msg.message == ui::WM_QUIT;
    ui::DispatchMessage(&msg);
  }
  EXPECT_FALSE(quit);
  // The module has to forget the handle when the window goes, or the next play would use a dead
  // window.
  EXPECT_EQ(orv::DirectShowVideoWindow(), nullptr);
  // The next play makes a new window.
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  EXPECT_TRUE(ui::IsWindow(orv::DirectShowVideoWindow()));
}

TEST_F(DirectShowTest, ControlCodesCheckTheirBuffers) {
  orv::DecModule& m = Started();
  ASSERT_EQ(m.play(u"/videos/a.mkv"), 0);
  std::uint32_t word = 0;
  // The idle-flags question with no answer buffer, or with input, writes nothing.
  EXPECT_EQ(m.control(0x6001, nullptr, 0, nullptr, 4), 0);
  // The same word is input and output, so a reply written by mistake would change it from 0.
  EXPECT_EQ(m.control(0x6001, &word, 4, &word, 4), 0);
  EXPECT_EQ(word, 0u);
  // Two bytes are too few for the four-byte answer. The code still counts as handled and returns
  // 0.
  EXPECT_EQ(m.control(0x6001, nullptr, 0, &word, 2), 0);
  EXPECT_EQ(word, 0u);
  std::uint32_t two = 2;
  // Only the value 1 is answered. Another value or a missing buffer gives -1, the same result as
  // an unknown code.
  EXPECT_EQ(m.control(0x6002, &two, 4, nullptr, 0), -1);
  EXPECT_EQ(m.control(0x6002, nullptr, 4, nullptr, 0), -1);
  EXPECT_EQ(m.control(0x1234, nullptr, 0, nullptr, 0), -1);
}

// ---- Tag formats ---------------------------------------------------------------------------------------

TEST(DirectShowTagFormat, TheExtensionNamesTheTagReader) {
  // None of its callbacks are filled in, so the result has to come from the path alone.
  orv::ReaderRecord reader{};
  struct Case {
    const char16_t* path;
    std::uint32_t code;
  };
  // The match is case-sensitive, so .MP4 gets 0. It is also uneven in length: .mpeg4 and .mp3d are
  // recognised, .mpeg and .mp are not.
  const Case cases[] = {{u"/v/a.mp4", 0x8C0F1021u},
                        {u"/v/a.MP4", 0},
                        {u"/v/a.3gp", 0x8C0F1021u},
                        {u"/v/a.mpeg4", 0x8C0F1021u},
                        {u"/v/a.mpeg", 0},
                        {u"/v/a.wmv", 0x8C0F1003u},
                        {u"/v/a.avi", 0x8C0F1008u},
                        {u"/v/a.wav", 0x8C0F1008u},
                        {u"/v/a.mp3", 0x8C0F1011u},
                        {u"/v/a.mp3d", 0x8C0F1011u},
                        {u"/v/a.mp", 0},
                        {u"/v/a.mkv", 0},
                        {u"/v/noext", 0},
                        {u"/v/a.", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<std::uint32_t>(orv::DirectShowTagFormat(&reader, c.path, nullptr)), c.code)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  // A missing reader or path, and an empty path, are errors with their own code. An extension that
  // is merely unknown gives 0.
  EXPECT_EQ(orv::DirectShowTagFormat(nullptr, u"/v/a.mp4", nullptr), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(orv::DirectShowTagFormat(&reader, nullptr, nullptr), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(orv::DirectShowTagFormat(&reader, u"", nullptr), static_cast<std::int32_t>(0x80004005u));
}

}  // namespace

}  // namespace decoders_dshow_decoder_test
