// The filter graph: audio of MP4, Matroska and FLAC files against ffmpeg's own decode, the inserted
// filters (a refusing one stays out, a lengthening one is never given less room than it needs), volume and
// balance, video pictures in the owner's window against ffmpeg's frame at the same time, seeking, full
// screen and its message drain, damaged files, the protocol whitelist, stops while the network or the sound
// device takes nothing, and the registered extensions.
#include "platform/media/filter_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "support/env_guard.h"
#include "support/http_server.h"
#include "support/reference_pcm.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/video_frames.h"
#include "test_paths.h"

namespace platform_filter_graph_test {

namespace {

using namespace plat::media;
using namespace videotest;
namespace ui = plat::ui;
namespace gdi = plat::gdi;

constexpr ui::UINT kNotify = ui::WM_APP + 7;

// Three seconds of a moving test picture (320x240, 25 fps, MPEG-4) with a stereo AAC tone.
std::string MakeMp4(const TestDir& dir) {
  const std::string path = dir / "clip.mp4";
  return RunFfmpeg(
             "-f lavfi -i \"testsrc2=size=320x240:rate=25:d=3\" -f lavfi -i "
             "\"aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=44100:d=3\" -c:v mpeg4 -q:v 3 -c:a aac "
             "-b:a 128k \"" +
             path + "\"")
             ? path
             : std::string();
}

std::string MakeAudio(const TestDir& dir, const std::string& name, const std::string& codec) {
  const std::string path = dir / name;
  return RunFfmpeg("-f lavfi -i \"aevalsrc=0.5*sin(330*2*PI*t)|0.4*sin(550*2*PI*t):s=48000:d=2\" " + codec + " \"" +
                   path + "\"")
             ? path
             : std::string();
}

std::vector<int16_t> ReferencePcm(const TestDir& dir, const std::string& path) {
  const std::string wav = dir / "reference.wav";
  if (!RunFfmpeg("-i \"" + path + "\" -vn -c:a pcm_s16le \"" + wav + "\"")) return {};
  return refpcm::ReadWav(wav).Samples();
}

// ---- The owner window: it takes the graph's notifications and records the input it is handed ---------

std::vector<ui::UINT> ownerInput;
int notifications = 0;

ui::LRESULT OwnerProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  if (m == kNotify) ++notifications;
  if (m == ui::WM_LBUTTONDOWN || m == ui::WM_KEYDOWN) ownerInput.push_back(m);
  return ui::DefWindowProc(w, m, wp, lp);
}

void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

class FilterGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsFilterGraphAvailable()) GTEST_SKIP() << "FFmpeg's libraries are not installed";
    env_.Set("ORVANTO_AUDIO", "null");
    gdi::ConfigureScreen(240, 320, 16);
    owner_ = MakeScreenWindow(u"GraphTestOwner", OwnerProc, 0, 0, 240, 320);
    ASSERT_NE(owner_, nullptr);
    ownerInput.clear();
    notifications = 0;
    Pump();
  }
  void TearDown() override {
    graph_.reset();
    if (owner_) ui::DestroyWindow(owner_);
    Pump();
  }

  std::unique_ptr<FilterGraph> Render(const std::string& path) {
    auto graph = CreateFilterGraph();
    if (!graph) return nullptr;
    if (graph->RenderFile(plat::text::Utf8ToUtf16(path)) != graph_result::kOk) return nullptr;
    graph->SetNotifyWindow(owner_, kNotify, 0);
    return graph;
  }

  // Pumps messages until the graph reports an event; 0 when none came in time.
  int32_t WaitForEvent(FilterGraph& graph, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      int32_t code = 0;
      intptr_t p1 = 0, p2 = 0;
      if (graph.GetEvent(&code, &p1, &p2) == graph_result::kOk) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
  }

  // Pumps messages until `done` holds: false when it did not within `limit`.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Plays the file to its end into a WAV file and answers its samples.
  std::vector<int16_t> PlayToWav(FilterGraph& graph, int32_t* endEvent = nullptr) {
    const std::string wav = dir_ / "out.wav";
    env_.Set("ORVANTO_AUDIO", "file:" + wav);
    EXPECT_EQ(graph.Run(), graph_result::kOk);
    const int32_t code = WaitForEvent(graph);
    if (endEvent) *endEvent = code;
    EXPECT_EQ(graph.Stop(), graph_result::kOk);
    env_.Set("ORVANTO_AUDIO", "null");
    return refpcm::ReadWav(wav).Samples();
  }

  // Places the graph's video in the owner at (8, 16), 160x120, visible.
  void ShowVideo(FilterGraph& graph) {
    ASSERT_EQ(graph.put_Owner(owner_), graph_result::kOk);
    ASSERT_EQ(graph.put_WindowStyle(ui::WS_CHILD | ui::WS_CLIPCHILDREN), graph_result::kOk);
    ASSERT_EQ(graph.SetWindowPosition(8, 16, 160, 120), graph_result::kOk);
    ASSERT_EQ(graph.put_Visible(true), graph_result::kOk);
  }

  // The test clip in graph_, shown as ShowVideo places it, sent to `position` (100-ns units).
  std::string ShowClipAt(int64_t position) {
    const std::string mp4 = MakeMp4(dir_);
    graph_ = Render(mp4);
    if (!graph_) return {};
    ShowVideo(*graph_);
    return graph_->SetPositions(position) == graph_result::kOk ? mp4 : std::string();
  }

  gdi::RgbImage VideoArea() {
    Pump();
    return Crop(ui::ScreenImage(), 8, 16, 160, 120);
  }

  EnvGuard env_;
  TestDir dir_;
  ui::HWND owner_ = nullptr;
  std::unique_ptr<FilterGraph> graph_;
};

// ---- Audio -------------------------------------------------------------------------------------------

TEST_F(FilterGraphTest, AudioOfEachFormatMatchesFfmpegsDecode) {
  struct Case {
    std::string name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"mp4 aac", MakeMp4(dir_)},
      {"matroska vorbis", MakeAudio(dir_, "tone.mkv", "-c:a libvorbis -q:a 4")},
      {"flac", MakeAudio(dir_, "tone.flac", "-c:a flac")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.path.empty());
    const std::vector<int16_t> reference = ReferencePcm(dir_, c.path);
    ASSERT_FALSE(reference.empty());
    auto graph = Render(c.path);
    ASSERT_NE(graph, nullptr);
    int32_t end = 0;
    const std::vector<int16_t> got = PlayToWav(*graph, &end);
    EXPECT_EQ(end, kGraphEventComplete);
    // The graph's thread posts the notification after it queues the event: it may come a moment later.
    for (int waited = 0; waited < 5000 && notifications == 0; ++waited) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(notifications, 0);
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(reference.size()), 2 * 2048.0);
    const refpcm::Match m = refpcm::BestLag(reference, got, -64, 64);
    EXPECT_GT(m.snrDb, 60.0) << "lag " << m.lag;
    // The clock is the device's: after the end it stands at the media's length.
    int64_t duration = 0, position = 0;
    ASSERT_EQ(graph->GetDuration(&duration), graph_result::kOk);
    ASSERT_EQ(graph->GetCurrentPosition(&position), graph_result::kOk);
    EXPECT_NEAR(static_cast<double>(position), static_cast<double>(duration), 0.05e7);
  }
}

// A filter that records what it is given and hands on its own buffer, twice as long (an echo's tail).
class DoublingFilter : public GraphAudioFilter {
 public:
  explicit DoublingFilter(bool accept) : accept_(accept) {}
  void JoinGraph(FilterGraph* graph) override { graph_ = graph; }
  int32_t CheckInputType(const GraphAudioFormat& format) override {
    format_ = format;
    return accept_ && format.formatTag == 1 && (format.bitsPerSample == 16 || format.bitsPerSample == 8)
               ? graph_result::kOk
               : graph_result::kTypeNotAccepted;
  }
  int32_t SetMediaType(const GraphAudioFormat& format) override {
    connected_ = format;
    return graph_result::kOk;
  }
  void Run() override { ++runs_; }
  std::span<const uint8_t> Transform(std::span<uint8_t> block) override {
    ++blocks_;
    own_.assign(block.begin(), block.end());
    own_.insert(own_.end(), block.begin(), block.end());
    return own_;
  }

  bool accept_;
  FilterGraph* graph_ = nullptr;
  GraphAudioFormat format_, connected_;
  int runs_ = 0, blocks_ = 0;
  std::vector<uint8_t> own_;
};

TEST_F(FilterGraphTest, InsertedFiltersShapeTheAudioPathAndMayLengthenIt) {
  const std::string flac = MakeAudio(dir_, "tone.flac", "-c:a flac");
  const std::vector<int16_t> reference = ReferencePcm(dir_, flac);
  auto graph = Render(flac);
  ASSERT_NE(graph, nullptr);
  auto refusing = std::make_shared<DoublingFilter>(false);
  auto doubling = std::make_shared<DoublingFilter>(true);
  EXPECT_EQ(graph->InsertAudioFilter(refusing), graph_result::kTypeNotAccepted);
  EXPECT_EQ(graph->InsertAudioFilter(doubling), graph_result::kOk);
  EXPECT_EQ(doubling->graph_, graph.get());
  EXPECT_EQ(doubling->connected_.channels, 2);
  EXPECT_EQ(doubling->connected_.samplesPerSecond, 48000);
  EXPECT_EQ(doubling->connected_.bitsPerSample, 16);
  EXPECT_EQ(doubling->connected_.blockAlign, 4);
  const std::vector<int16_t> got = PlayToWav(*graph);
  EXPECT_EQ(doubling->runs_, 1);
  EXPECT_GT(doubling->blocks_, 0);
  EXPECT_EQ(refusing->blocks_, 0);
  // Every block went out twice, whole.
  EXPECT_EQ(got.size(), 2 * reference.size());
  graph.reset();
  EXPECT_EQ(doubling->graph_, nullptr);
}

TEST_F(FilterGraphTest, VolumeAndBalanceWorkOnThePcmAndBadBalanceIsRefused) {
  const std::string flac = MakeAudio(dir_, "tone.flac", "-c:a flac");
  const std::vector<int16_t> reference = ReferencePcm(dir_, flac);
  auto graph = Render(flac);
  ASSERT_NE(graph, nullptr);
  // What pan 128 used to ask for.
  EXPECT_EQ(graph->put_Balance(10078), graph_result::kInvalidArg);
  EXPECT_EQ(graph->put_Volume(1), graph_result::kInvalidArg);
  EXPECT_EQ(graph->put_Balance(-10000), graph_result::kOk);
  EXPECT_EQ(graph->put_Volume(-600), graph_result::kOk);  // -6 dB: about half
  int32_t value = 0;
  EXPECT_EQ(graph->get_Balance(&value), graph_result::kOk);
  EXPECT_EQ(value, -10000);
  const std::vector<int16_t> got = PlayToWav(*graph);
  ASSERT_EQ(got.size(), reference.size());
  double left = 0, right = 0, refLeft = 0;
  for (size_t i = 0; i + 1 < got.size(); i += 2) {
    left += std::abs(got[i]);
    right += std::abs(got[i + 1]);
    refLeft += std::abs(reference[i]);
  }
  EXPECT_NEAR(left / refLeft, 0.501, 0.01);
  EXPECT_LT(right, refLeft * 1e-4);
}

// ---- Video -------------------------------------------------------------------------------------------

TEST_F(FilterGraphTest, PausedPicturesMatchFfmpegsFrameAtTheSameTime) {
  const std::string mp4 = MakeMp4(dir_);
  graph_ = Render(mp4);
  ASSERT_NE(graph_, nullptr);
  ASSERT_TRUE(graph_->HasVideo());
  int32_t width = 0, height = 0;
  ASSERT_EQ(graph_->GetVideoSize(&width, &height), graph_result::kOk);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  ShowVideo(*graph_);
  ASSERT_EQ(graph_->SetPositions(10000000), graph_result::kOk);  // 1 s, while stopped
  ASSERT_EQ(graph_->Pause(), graph_result::kOk);
  const gdi::RgbImage atOne = VideoArea();
  EXPECT_GT(PsnrDb(atOne, ReferenceFrame(dir_, mp4, 1.0, 160, 120)), 30.0);
  // Seeking while paused shows the new picture before the call returns.
  ASSERT_EQ(graph_->SetPositions(22000000), graph_result::kOk);
  const gdi::RgbImage atTwo = VideoArea();
  const gdi::RgbImage expected = ReferenceFrame(dir_, mp4, 2.2, 160, 120);
  EXPECT_GT(PsnrDb(atTwo, expected), 30.0);
  EXPECT_LT(PsnrDb(atOne, expected), PsnrDb(atTwo, expected) - 3);
  int64_t position = 0;
  ASSERT_EQ(graph_->GetCurrentPosition(&position), graph_result::kOk);
  EXPECT_NEAR(static_cast<double>(position), 22000000.0, 0.05e7);

  // The golden picture of the frame at 1 s in its window, for people to look at.
  ASSERT_EQ(graph_->SetPositions(10000000), graph_result::kOk);
  Pump();
  const gdi::RgbImage screen = ui::ScreenImage();
  const std::string golden = std::string(ORVANTO_FIXTURES) + "/graph/video-frame.png";
  std::string error;
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(gdi::WritePng(plat::text::Utf8ToUtf16(golden), screen, &error)) << error;
  } else {
    const auto expectedScreen = gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error);
    ASSERT_TRUE(expectedScreen) << error;
    // Another build of the encoder or the scaler may move a few pixels; more is a change in drawing.
    EXPECT_LE(gdi::CountDifferentPixels(screen, *expectedScreen, 12), static_cast<size_t>(240 * 320 / 100))
        << golden << ": set ORVANTO_UPDATE_GOLDEN=1 to accept a deliberate change";
  }
}

TEST_F(FilterGraphTest, PlayingShowsPicturesToTheEndAndStopKeepsThePosition) {
  const std::string mp4 = ShowClipAt(25000000);
  ASSERT_FALSE(mp4.empty());
  ASSERT_EQ(graph_->Run(), graph_result::kOk);
  EXPECT_EQ(WaitForEvent(*graph_), kGraphEventComplete);
  // The last picture stays in the window.
  EXPECT_GT(PsnrDb(VideoArea(), ReferenceFrame(dir_, mp4, 2.96, 160, 120)), 30.0);
  ASSERT_EQ(graph_->Stop(), graph_result::kOk);
  int64_t position = 0;
  ASSERT_EQ(graph_->GetCurrentPosition(&position), graph_result::kOk);
  EXPECT_NEAR(static_cast<double>(position), 30000000.0, 0.05e7);
  // Run from the start again after a stop.
  ASSERT_EQ(graph_->SetPositions(0), graph_result::kOk);
  ASSERT_EQ(graph_->Run(), graph_result::kOk);
  EXPECT_EQ(WaitForEvent(*graph_), kGraphEventComplete);
}

TEST_F(FilterGraphTest, VideoWithoutAudioRunsOnTheWallClock) {
  const std::string path = dir_ / "silent.mp4";
  ASSERT_TRUE(RunFfmpeg("-f lavfi -i \"testsrc2=size=160x120:rate=25:d=1\" -c:v mpeg4 \"" + path + "\""));
  graph_ = Render(path);
  ASSERT_NE(graph_, nullptr);
  int32_t volume = 0;
  EXPECT_EQ(graph_->get_Volume(&volume), graph_result::kNotImplemented);
  EXPECT_EQ(graph_->put_Balance(0), graph_result::kNotImplemented);
  EXPECT_NE(graph_->InsertAudioFilter(std::make_shared<DoublingFilter>(true)), graph_result::kOk);
  ShowVideo(*graph_);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(graph_->Run(), graph_result::kOk);
  EXPECT_EQ(WaitForEvent(*graph_), kGraphEventComplete);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_GT(PsnrDb(VideoArea(), ReferenceFrame(dir_, path, 0.96, 160, 120)), 30.0);
}

TEST_F(FilterGraphTest, FullScreenCoversTheScreenAndHandsInputToTheDrain) {
  const std::string mp4 = ShowClipAt(10000000);
  ASSERT_FALSE(mp4.empty());
  ASSERT_EQ(graph_->Pause(), graph_result::kOk);
  ASSERT_EQ(graph_->put_MessageDrain(owner_), graph_result::kOk);
  ASSERT_EQ(graph_->put_FullScreenMode(true), graph_result::kOk);
  bool full = false;
  ASSERT_EQ(graph_->get_FullScreenMode(&full), graph_result::kOk);
  EXPECT_TRUE(full);
  // The paused 4:3 picture is made again for the screen: its whole width, in a band across the middle.
  Pump();
  const gdi::RgbImage screen = ui::ScreenImage();
  EXPECT_GT(PsnrDb(Crop(screen, 0, 70, 240, 180), ReferenceFrame(dir_, mp4, 1.0, 240, 180)), 24.0);
  // A tap on the full-screen picture reaches the drain.
  const ui::HWND top = ui::WindowFromPoint({120, 300});
  ASSERT_NE(top, owner_);
  ui::SendMessage(top, ui::WM_LBUTTONDOWN, 0, 0);
  ui::SendMessage(top, ui::WM_KEYDOWN, 0x0D, 0);
  Pump();
  EXPECT_EQ(ownerInput, (std::vector<ui::UINT>{ui::WM_LBUTTONDOWN, ui::WM_KEYDOWN}));
  ASSERT_EQ(graph_->put_FullScreenMode(false), graph_result::kOk);
  Pump();
  EXPECT_FALSE(ui::IsWindow(top));
  EXPECT_EQ(ui::WindowFromPoint({120, 300}), owner_);
  // Destroying the video windows does not end the program.
  graph_.reset();
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    EXPECT_NE(msg.message, ui::WM_QUIT);
    ui::DispatchMessage(&msg);
  }
}

// The bounding box of what is not black in `image` (the picture; the bars around it are black).
ui::RECT LitBox(const gdi::RgbImage& image) {
  ui::RECT box{image.width, image.height, 0, 0};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
      if (std::max({p[0], p[1], p[2]}) < 64) continue;
      box = {std::min<int>(box.left, x), std::min<int>(box.top, y), std::max<int>(box.right, x + 1),
             std::max<int>(box.bottom, y + 1)};
    }
  }
  return box;
}

// Every fixture keeps the shape it is shown in (4:3, or 16:9 from pixels stored narrower than shown),
// as large as fits and centred, in a wide panel and in full screen on the portrait screen.
TEST_F(FilterGraphTest, PicturesKeepTheirShapeInThePanelAndInFullScreen) {
  struct Fixture {
    const char* name;
    double aspect;
  };
  const Fixture fixtures[] = {{"h264_aac.mp4", 4.0 / 3},
                              {"h264_aac.mov", 4.0 / 3},
                              {"mpeg4_mp3.avi", 4.0 / 3},
                              {"mpeg1.mpg", 4.0 / 3},
                              {"vp8_vorbis_anamorphic.webm", 16.0 / 9}};
  for (const Fixture& f : fixtures) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (full ? " full screen" : " panel"));
      graph_ = Render(std::string(ORVANTO_FIXTURES) + "/video/" + f.name);
      ASSERT_NE(graph_, nullptr);
      ASSERT_EQ(graph_->put_Owner(owner_), graph_result::kOk);
      ASSERT_EQ(graph_->put_WindowStyle(ui::WS_CHILD | ui::WS_CLIPCHILDREN), graph_result::kOk);
      const ui::RECT area = full ? ui::RECT{0, 0, 240, 320} : ui::RECT{8, 16, 208, 76};
      ASSERT_EQ(graph_->SetWindowPosition(area.left, area.top, area.right - area.left, area.bottom - area.top),
                graph_result::kOk);
      ASSERT_EQ(graph_->put_Visible(true), graph_result::kOk);
      if (full) ASSERT_EQ(graph_->put_FullScreenMode(true), graph_result::kOk);
      ASSERT_EQ(graph_->Pause(), graph_result::kOk);
      Pump();
      const int aw = area.right - area.left, ah = area.bottom - area.top;
      const ui::RECT lit = LitBox(Crop(ui::ScreenImage(), area.left, area.top, aw, ah));
      const int w = lit.right - lit.left, h = lit.bottom - lit.top;
      ASSERT_GT(w, 0);
      ASSERT_GT(h, 0);
      // As large as fits: one side fills the area; the shape within a pixel's rounding; centred.
      const int expectedW = std::min(aw, static_cast<int>(std::lround(ah * f.aspect)));
      const int expectedH = std::min(ah, static_cast<int>(std::lround(aw / f.aspect)));
      EXPECT_NEAR(w, expectedW, 2);
      EXPECT_NEAR(h, expectedH, 2);
      EXPECT_NEAR(lit.left, aw - lit.right, 2);
      EXPECT_NEAR(lit.top, ah - lit.bottom, 2);
      graph_.reset();
      Pump();
    }
  }
}

// ---- Damaged input and refused URLs ------------------------------------------------------------------

TEST_F(FilterGraphTest, DamagedFilesEndWithAnErrorAndNeverHang) {
  const std::string mkv = MakeAudio(dir_, "tone.mkv", "-c:a libvorbis -q:a 4");
  std::string bytes = refpcm::ReadBytes(mkv);
  ASSERT_GT(bytes.size(), 8000u);
  // Everything after the headers is noise.
  std::srand(7);
  for (size_t i = 6000; i < bytes.size(); ++i) bytes[i] = static_cast<char>(std::rand());
  const std::string damaged = dir_ / "damaged.mkv";
  std::ofstream(damaged, std::ios::binary) << bytes;
  auto graph = Render(damaged);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->Run(), graph_result::kOk);
  EXPECT_EQ(WaitForEvent(*graph), kGraphEventErrorAbort);

  // Files that cannot be opened at all fail to render.
  const std::string mp4 = MakeMp4(dir_);
  bytes = refpcm::ReadBytes(mp4);
  std::ofstream(dir_ / "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(dir_ / "noise.mp3", std::ios::binary) << std::string(4000, '\x01');
  for (const char* name : {"cut.mp4", "noise.mp3", "missing.flac"}) {
    SCOPED_TRACE(name);
    auto bad = CreateFilterGraph();
    EXPECT_NE(bad->RenderFile(dir_.u(name)), graph_result::kOk);
  }
}

TEST_F(FilterGraphTest, UrlsOutsideTheWhitelistAreRefused) {
  const std::string flac = MakeAudio(dir_, "tone.flac", "-c:a flac");
  for (const std::string& url : {"file://" + flac, "concat:" + flac + "|" + flac, "subfile:,start,0,end,0,:" + flac,
                                 std::string("pipe:0"), std::string("data:audio/flac;base64,AAAA"), "crypto:" + flac}) {
    SCOPED_TRACE(url);
    auto graph = CreateFilterGraph();
    EXPECT_EQ(graph->RenderFile(plat::text::Utf8ToUtf16(url)), graph_result::kFail);
  }
}

TEST_F(FilterGraphTest, StopCancelsAWorkerWaitingForTheNetwork) {
  const std::string flac = MakeAudio(dir_, "tone.flac", "-c:a flac");
  std::string bytes = refpcm::ReadBytes(flac);
  // The server sends half the file and then nothing more, holding the connection open.
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: " + std::to_string(bytes.size()) +
           "\r\n\r\n");
    c.Send(std::string_view(bytes).substr(0, bytes.size() / 2));
    c.Pause(60000);
  });
  auto graph = Render(server.Url("/tone.flac"));
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->Run(), graph_result::kOk);
  // Played, then held where the sent half runs out: the worker waits in a network read.
  int64_t position = 0, last = -1;
  ASSERT_TRUE(PumpUntil([&] {
    const int64_t before = last;
    if (graph->GetCurrentPosition(&position) != graph_result::kOk) return false;
    last = position;
    if (position > 0 && position == before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
  })) << "played to " << position;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(graph->Stop(), graph_result::kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  // A stop is no error.
  int32_t code = 0;
  intptr_t p1 = 0, p2 = 0;
  EXPECT_EQ(graph->GetEvent(&code, &p1, &p2), graph_result::kAbort);
}

// ---- Stopping while the sound device takes nothing ----------------------------------------------------

// A sound device that takes nothing, as a stalled sound server or a device the system paused does: every
// block written stays queued. Play pulls what is queued, as the device would once it came back.
class StalledDevice {
 public:
  // `refuse`: every open fails, as for a device that went away.
  explicit StalledDevice(bool refuse = false) : refuse_(refuse) {
    plat::audio::detail::SetBackendFactoryForTest([this] { return std::make_unique<Backend>(*this); });
  }
  ~StalledDevice() { plat::audio::detail::SetBackendFactoryForTest(nullptr); }
  StalledDevice(const StalledDevice&) = delete;
  StalledDevice& operator=(const StalledDevice&) = delete;

  void Play() {
    std::lock_guard lock(mutex_);
    if (!pull_) return;
    std::vector<uint8_t> out(16384);
    pull_(out.data(), out.size());
  }
  bool Paused() const {
    std::lock_guard lock(mutex_);
    return pauses_ > 0;
  }
  bool Closed() const {
    std::lock_guard lock(mutex_);
    return opens_ > 0 && closes_ == opens_;
  }
  std::string Seen() const {
    std::lock_guard lock(mutex_);
    return "device opened " + std::to_string(opens_) + ", paused " + std::to_string(pauses_) + ", closed " +
           std::to_string(closes_);
  }

 private:
  class Backend final : public plat::audio::detail::Backend {
   public:
    explicit Backend(StalledDevice& owner) : owner_(owner) {}
    bool Immediate() const override { return false; }
    bool WantsVolume() const override { return false; }
    uint32_t DeviceCount() override { return 1; }
    plat::audio::MMRESULT Open(uint32_t, const plat::audio::WaveFormat&, bool query) override {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.refuse_) return plat::audio::MMSYSERR_NODRIVER;
      if (!query) ++owner_.opens_;
      return plat::audio::MMSYSERR_NOERROR;
    }
    void SetPuller(std::function<void(uint8_t*, size_t)> fill) override {
      std::lock_guard lock(owner_.mutex_);
      owner_.pull_ = std::move(fill);
    }
    bool Run(bool running) override {
      std::lock_guard lock(owner_.mutex_);
      if (!running) ++owner_.pauses_;
      return true;
    }
    void Close() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.pull_ = nullptr;
      ++owner_.closes_;
    }

   private:
    StalledDevice& owner_;
  };

  const bool refuse_;
  mutable std::mutex mutex_;
  std::function<void(uint8_t*, size_t)> pull_;
  int opens_ = 0, pauses_ = 0, closes_ = 0;
};

// Passes the audio on, telling when the graph hands it the stream's last block: the only one shorter
// than the first.
class EndWatchingFilter : public GraphAudioFilter {
 public:
  void JoinGraph(FilterGraph*) override {}
  int32_t CheckInputType(const GraphAudioFormat&) override { return graph_result::kOk; }
  int32_t SetMediaType(const GraphAudioFormat&) override { return graph_result::kOk; }
  void Run() override {}
  std::span<const uint8_t> Transform(std::span<uint8_t> block) override {
    if (first_ == 0) first_ = block.size();
    if (block.size() < first_) ended = true;
    ++blocks;
    return block;
  }
  std::atomic<int> blocks{0};
  std::atomic<bool> ended{false};

 private:
  size_t first_ = 0;  // the streaming thread's
};

// Half a second of a stream goes whole to a device that takes nothing, so once the graph has written the
// last block it has nothing left to do but wait for the device (a device the system paused, a stalled
// sound server). Stop, from the thread that owns the video window, returns with the worker ended (the
// device closed), playing or paused. Were Stop held, a watchdog makes the device play after a generous
// deadline, so the test ends and says so.
TEST_F(FilterGraphTest, StopReturnsWhileTheSoundDeviceTakesNothing) {
  struct Case {
    const char* name;
    bool video;
    bool paused;
  };
  const std::string tone = "-f lavfi -i \"aevalsrc=0.5*sin(330*2*PI*t)|0.4*sin(550*2*PI*t):s=44100:d=0.5\" ";
  const std::string flac = dir_ / "short.flac";
  const std::string mp4 = dir_ / "short.mp4";
  ASSERT_TRUE(RunFfmpeg(tone + "-c:a flac \"" + flac + "\""));
  ASSERT_TRUE(RunFfmpeg("-f lavfi -i \"testsrc2=size=320x240:rate=25:d=0.5\" " + tone +
                        "-c:v mpeg4 -q:v 3 -c:a aac \"" + mp4 + "\""));
  for (const Case& c :
       {Case{"audio, playing", false, false}, Case{"video in the stopping thread's window", true, false},
        Case{"video, paused", true, true}}) {
    SCOPED_TRACE(c.name);
    StalledDevice device;
    auto graph = Render(c.video ? mp4 : flac);
    ASSERT_NE(graph, nullptr);
    auto watcher = std::make_shared<EndWatchingFilter>();
    ASSERT_EQ(graph->InsertAudioFilter(watcher), graph_result::kOk);
    if (c.video) ShowVideo(*graph);
    ASSERT_EQ(graph->Run(), graph_result::kOk);
    ASSERT_TRUE(PumpUntil([&] { return watcher->ended.load(); }))
        << watcher->blocks.load() << " blocks written, the last not yet; " << device.Seen();
    if (c.paused) {
      ASSERT_EQ(graph->Pause(), graph_result::kOk);
      ASSERT_TRUE(PumpUntil([&] { return device.Paused(); })) << device.Seen();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false, released = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) return;
      released = true;
      while (!returned) {
        lock.unlock();
        device.Play();
        lock.lock();
        changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return returned; });
      }
    });
    const int32_t stopped = graph->Stop();
    const bool closed = device.Closed();
    {
      std::lock_guard lock(mutex);
      returned = true;
    }
    changed.notify_all();
    watchdog.join();
    EXPECT_EQ(stopped, graph_result::kOk);
    EXPECT_FALSE(released) << "Stop returned only once the device played again; " << device.Seen();
    EXPECT_TRUE(closed) << "the worker had not closed the device when Stop returned; " << device.Seen();
    // A stop is no error, and the stream did not complete: the device played none of it.
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2), graph_result::kAbort) << "event " << code;
  }
}

// A paused graph whose worker ended (here: no sound device opens) draws nothing more: a seek or a window
// move then returns at once instead of waiting the picture's whole time-out on the caller's thread.
TEST_F(FilterGraphTest, APausedGraphWhoseWorkerEndedAnswersSeeksAndMovesAtOnce) {
  StalledDevice device(/*refuse=*/true);
  auto graph = Render(MakeMp4(dir_));
  ASSERT_NE(graph, nullptr);
  ShowVideo(*graph);
  graph->Pause();
  int32_t code = 0;
  intptr_t p1 = 0, p2 = 0;
  ASSERT_TRUE(PumpUntil([&] { return graph->GetEvent(&code, &p1, &p2) == graph_result::kOk; }))
      << "no event from a graph whose device cannot open";
  EXPECT_EQ(code, kGraphEventErrorAbort);
  // Waiting for the picture gives up after 5 s: a call that took 4 s waited for it.
  auto timed = [](const char* what, const std::function<void()>& call) {
    const auto started = std::chrono::steady_clock::now();
    call();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(ms, 4000) << what << " waited " << ms << " ms";
  };
  timed("the seek", [&] { EXPECT_NE(graph->SetPositions(10'000'000), graph_result::kOk); });
  timed("the move", [&] { EXPECT_EQ(graph->SetWindowPosition(0, 0, 200, 150), graph_result::kOk); });
  graph->Stop();
}

TEST_F(FilterGraphTest, RenderVideoDrawsThePictureAtTheTimeAskedFor) {
  const std::string mp4 = MakeMp4(dir_);
  const std::string out = dir_ / "frame.png";
  const ToolRun run = RunTool(dir_, "render-video '" + mp4 + "' '" + out + "' --at 2.2");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string error;
  const auto image = gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->width, 240);
  ASSERT_EQ(image->height, 320);
  // 320x240 fits the 240x320 screen as 240x180, centred.
  EXPECT_GT(PsnrDb(Crop(*image, 0, 70, 240, 180), ReferenceFrame(dir_, mp4, 2.2, 240, 180)), 28.0);

  const std::string flac = MakeAudio(dir_, "tone.flac", "-c:a flac");
  const ToolRun audioOnly = RunTool(dir_, "render-video '" + flac + "' '" + out + "'");
  EXPECT_NE(audioOnly.status, 0);
  EXPECT_NE(audioOnly.err.find("has no video"), std::string::npos) << audioOnly.err;
  EXPECT_EQ(audioOnly.err.find('\n'), audioOnly.err.size() - 1);  // one line
}

// ---- Registered extensions ---------------------------------------------------------------------------

class FilterGraphTypes : public regtest::RegistryTest {};

TEST_F(FilterGraphTypes, TheDemuxersExtensionsAreListedUnderMediaTypeExtensions) {
  if (!IsFilterGraphAvailable()) GTEST_SKIP() << "FFmpeg's libraries are not installed";
  ASSERT_TRUE(RegisterGraphMediaTypes());
  plat::registry::HKEY key{};
  ASSERT_EQ(plat::registry::RegOpenKeyEx(plat::registry::HKEY_CLASSES_ROOT, u"Media Type\\Extensions", &key),
            plat::registry::ERROR_SUCCESS);
  std::vector<std::u16string> names;
  char16_t name[80];
  for (plat::registry::DWORD i = 0;; ++i) {
    plat::registry::DWORD chars = 80;
    if (plat::registry::RegEnumKeyEx(key, i, name, &chars) != plat::registry::ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  plat::registry::RegCloseKey(key);
  for (const char16_t* wanted : {u".mkv", u".flac", u".mp4", u".avi", u".ogg", u".mp3", u".opus"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << plat::text::Utf16ToUtf8(wanted);
  }
  for (const std::u16string& n : names) {
    EXPECT_EQ(n[0], u'.');
    EXPECT_EQ(n.find_first_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ, "), std::u16string::npos);
  }
}

}  // namespace

}  // namespace platform_filter_graph_test
