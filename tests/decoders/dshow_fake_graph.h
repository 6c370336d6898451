/*
 * Stands in for the engine's filter graph: each call notes its arguments or bumps a counter, then
 * returns a result the test chose beforehand. A test fills in the setup held by the process-wide
 * log, the graph copies that setup when it is built, and the log's live pointer lets the test
 * reach the graph afterwards. Audio goes through the inserted filter, which has to accept the
 * format before a run of the graph reaches it.
 */
#pragma once
// A filter graph of our own for the graph decoder's tests: it records what the decoder asks of it, answers
// as each test sets it up, and plays the engine's part for the audio filter (format, run, blocks).
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/media/filter_graph.h"

namespace dstest {

namespace media = plat::media;
namespace gr = plat::media::graph_result;

struct GraphSetup {
  bool video = true;
  std::int32_t width = 320, height = 240;
  std::int32_t sizeResult = gr::kOk;
  std::int32_t visibleResult = gr::kOk;
  std::int32_t renderResult = gr::kOk;
  // Loading fails by default while rendering succeeds, so a test that wants the load path to work
  // has to set this.
  std::int32_t loadResult = gr::kFail;
  std::int32_t notifyResult = gr::kOk;
  std::int32_t ownerResult = gr::kOk;
  std::int32_t runResult = gr::kOk;
  std::int32_t audioResult = gr::kOk;  // kNotImplemented: no audio renderer
  bool audioRenderer = true;
  bool seekable = true;
  // The last two figures follow from the others: 2 * 16 / 8 = 4 and 44100 * 4 = 176400. Change
  // them together to keep the format consistent.
  media::GraphAudioFormat format{1, 2, 44100, 16, 4, 176400};
  std::int64_t duration = 0, position = 0;
  // Shared by the duration and position queries, so one cannot fail without the other.
  std::int32_t positionResult = gr::kOk;
  std::int32_t sourceKbps = -1;  // -1: the graph cannot tell (kNotImplemented)
};

class FakeGraph;
struct GraphLog {
  GraphSetup setup;
  // Not owning: it points at the newest graph and goes back to null when that one is destroyed.
  FakeGraph* live = nullptr;
  int created = 0, destroyed = 0;
};
// One log per process, shared by all files that include this header. Setup and counters carry over
// between tests unless a test resets them.
inline GraphLog& Log() {
  static GraphLog log;
  return log;
}

class FakeGraph final : public media::FilterGraph {
 public:
  // The setup is copied here, so later edits to the log's setup reach only graphs built
  // afterwards; to alter this one, change its own copy through the live pointer.
  FakeGraph() : setup(Log().setup) {
    ++Log().created;
    Log().live = this;
  }
  ~FakeGraph() override {
    ++Log().destroyed;
    // A newer graph may already have taken the pointer, and must not lose it when an older one
    // dies.
    if (Log().live == this) Log().live = nullptr;
    // The filter is shared and may outlive the graph, so it is told to drop its link to it.
    if (filter) filter->JoinGraph(nullptr);
  }

  std::int32_t RenderFile(std::u16string_view path) override {
    rendered.emplace_back(path);
    return setup.renderResult;
  }
  std::int32_t LoadSource(std::u16string_view path) override {
    loaded.emplace_back(path);
    return setup.loadResult;
  }
  std::int32_t Run() override {
    ++runs;
    // A failed run, or a filter that was refused, never starts the filter.
    if (setup.runResult == gr::kOk && filterAccepted) filter->Run();
    return setup.runResult;
  }
  std::int32_t Pause() override {
    ++pauses;
    return gr::kOk;
  }
  std::int32_t Stop() override {
    ++stops;
    return gr::kOk;
  }
  bool CanSeekAbsolute() const override { return setup.seekable; }
  std::int32_t GetDuration(std::int64_t* d) const override {
    *d = setup.duration;
    return setup.positionResult;
  }
  std::int32_t GetCurrentPosition(std::int64_t* p) const override {
    *p = setup.position;
    return setup.positionResult;
  }
  std::int32_t SetPositions(std::int64_t current) override {
    seeks.push_back(current);
    return gr::kOk;
  }
  std::int32_t get_Volume(std::int32_t* v) const override {
    *v = volume;
    return setup.audioResult;
  }
  std::int32_t put_Volume(std::int32_t v) override {
    volumes.push_back(v);
    // Kept so that the next volume query reads back what was set.
    volume = v;
    return gr::kOk;
  }
  std::int32_t get_Balance(std::int32_t* b) const override {
    *b = 0;
    return setup.audioResult;
  }
  std::int32_t put_Balance(std::int32_t b) override {
    balances.push_back(b);
    // The value is recorded before the range check, so 10001 appears in the list although the call
    // returns kInvalidArg; -10000 and 10000 themselves pass.
    return b < -10000 || b > 10000 ? gr::kInvalidArg : gr::kOk;
  }
  // As the engine does: the filter joins, and takes the audio when it accepts the format.
  std::int32_t InsertAudioFilter(std::shared_ptr<media::GraphAudioFilter> f) override {
    // Stored and joined before any check, so a refused filter is still held and still gets its
    // null join at destruction; only filterAccepted tells the two cases apart.
    filter = std::move(f);
    filter->JoinGraph(this);
    if (!setup.audioRenderer) return gr::kFail;
    if (filter->CheckInputType(setup.format) != gr::kOk) return gr::kTypeNotAccepted;
    filterAccepted = true;
    filter->SetMediaType(setup.format);
    return gr::kOk;
  }
  std::int32_t GetSourceKbps(std::int32_t* kbps) const override {
    // Any negative figure counts as unknown and leaves the output untouched; 0 is reported as a
    // real answer.
    if (setup.sourceKbps < 0) return gr::kNotImplemented;
    *kbps = setup.sourceKbps;
    return gr::kOk;
  }
  bool HasVideo() const override { return setup.video; }
  std::int32_t GetVideoSize(std::int32_t* w, std::int32_t* h) const override {
    *w = setup.width;
    *h = setup.height;
    return setup.sizeResult;
  }
  std::int32_t put_Owner(plat::ui::HWND o) override {
    owners.push_back(o);
    return setup.ownerResult;
  }
  std::int32_t put_WindowStyle(std::uint32_t s) override {
    style = s;
    return gr::kOk;
  }
  std::int32_t get_Visible(bool* v) const override {
    *v = visible;
    return setup.visibleResult;
  }
  std::int32_t put_Visible(bool v) override {
    visible = v;
    return gr::kOk;
  }
  std::int32_t SetWindowPosition(std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) override {
    positions.emplace_back(l, t, w, h);
    return gr::kOk;
  }
  std::int32_t get_FullScreenMode(bool* f) const override {
    *f = fullScreen;
    return gr::kOk;
  }
  std::int32_t put_FullScreenMode(bool f) override {
    fullScreen = f;
    fullScreenCalls.push_back(f);
    return gr::kOk;
  }
  std::int32_t get_MessageDrain(plat::ui::HWND* d) const override {
    *d = drain;
    return gr::kOk;
  }
  std::int32_t put_MessageDrain(plat::ui::HWND d) override {
    drain = d;
    return gr::kOk;
  }
  std::int32_t NotifyOwnerMessage(plat::ui::HWND, plat::ui::UINT message, plat::ui::WPARAM, plat::ui::LPARAM) override {
    notified.push_back(message);
    return gr::kOk;
  }
  std::int32_t SetNotifyWindow(plat::ui::HWND w, plat::ui::UINT m, plat::ui::LPARAM) override {
    notifyWindow = w;
    notifyMessage = m;
    return setup.notifyResult;
  }
  std::int32_t GetEvent(std::int32_t* code, intptr_t* p1, intptr_t* p2) override {
    // An empty queue ends the caller's event loop with kAbort and leaves the outputs unwritten.
    // Otherwise events come out in the order the test queued them, with both parameters zero.
    if (events.empty()) return gr::kAbort;
    *code = events.front();
    *p1 = *p2 = 0;
    events.pop_front();
    return gr::kOk;
  }
  std::int32_t FreeEventParams(std::int32_t, intptr_t, intptr_t) override { return freeResult; }

  GraphSetup setup;
  std::vector<std::u16string> rendered, loaded;
  int runs = 0, pauses = 0, stops = 0;
  std::vector<std::int64_t> seeks;
  std::int32_t volume = 0;
  std::vector<std::int32_t> volumes, balances;
  std::shared_ptr<media::GraphAudioFilter> filter;
  bool filterAccepted = false;
  std::vector<plat::ui::HWND> owners;
  std::uint32_t style = 0;
  bool visible = true, fullScreen = false;
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> positions;
  std::vector<bool> fullScreenCalls;
  plat::ui::HWND drain = nullptr;
  std::vector<plat::ui::UINT> notified;
  plat::ui::HWND notifyWindow = nullptr;
  plat::ui::UINT notifyMessage = 0;
  std::deque<std::int32_t> events;
  // Not part of the setup, so a test changes it on the live graph.
  std::int32_t freeResult = gr::kOk;
};

inline std::unique_ptr<media::FilterGraph> MakeFakeGraph() { return std::make_unique<FakeGraph>(); }

}  // namespace dstest
