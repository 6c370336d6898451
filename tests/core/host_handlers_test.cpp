// Handler probing, dispatch and take-over, and the broadcast of notify events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host_handlers.h"
#include "core/neighbours/vis_panel.h"

namespace core_host_handlers_test {

namespace {

using namespace orv;

// Drives HostHandlerList and NotifyPlugins with small fake callbacks that write down what reaches
// them. Adding a handler sends it probe codes, its answers become the entry's code set, and
// dispatch then picks handlers by that set. The handler tests compare the shared calls log, which
// also fixes the order of the calls, and the broadcast test does the same with heard. Both logs
// are globals because the callbacks are plain functions, so they must be cleared before a part
// that compares them.
struct Call {
  std::string who;
  std::uint32_t code;
  friend bool operator==(const Call&, const Call&) = default;
};
std::vector<Call> calls;

// GoogleTest finds this by argument lookup and prints a failed comparison as who:code instead of
// raw bytes.
void PrintTo(const Call& c, std::ostream* os) { *os << c.who << ":" << c.code; }

// Refuses every probe.
std::int32_t Refuser(std::uint32_t code, void*, std::uint32_t, void*, std::uint32_t*) {
  calls.push_back({"refuser", code});
  return kHandlerNotHandled;
}
// Takes every probe and every request.
std::int32_t Eager(std::uint32_t code, void*, std::uint32_t, void*, std::uint32_t* outSize) {
  calls.push_back({"eager", code});
  if (!(code & HOSTREQ_PROBE) && outSize && *outSize == 4) *outSize = 0;  // may scribble on its copy
  // Answering 0 to a probe means the code is taken; 5 marks Eager's answer to a real request, so a
  // test can tell it from Picky's 7.
  return code & HOSTREQ_PROBE ? 0 : 5;
}
// Takes only SEEK and PREVIOUS.
std::int32_t Picky(std::uint32_t code, void*, std::uint32_t, void* out, std::uint32_t* outSize) {
  const std::uint32_t base = code & ~HOSTREQ_PROBE;
  // Code 0 must be accepted too, or the list would stop probing after it and never learn about
  // SEEK and PREVIOUS. Returning before the push keeps Picky's probes out of the log.
  if (code & HOSTREQ_PROBE) return base == 0 || base == HOSTREQ_SEEK || base == HOSTREQ_PREVIOUS ? 0 : -1;
  calls.push_back({"picky", code});
  if (out && outSize && *outSize == 4) *static_cast<std::uint32_t*>(out) = 1;
  return 7;
}
// Refuses code 0, then is asked per request: takes only BUTTON_DOWN.
std::uint32_t lateIn = 0;
std::int32_t Late(std::uint32_t code, void* in, std::uint32_t inSize, void*, std::uint32_t*) {
  calls.push_back({"late", code});
  // Only the exact BUTTON_DOWN probe passes; the probe for code 0 is refused, which is what makes
  // the list ask again for each request.
  if (code & HOSTREQ_PROBE) return (code & ~HOSTREQ_PROBE) == HOSTREQ_BUTTON_DOWN ? 0 : -1;
  lateIn = inSize == 4 ? *static_cast<std::uint32_t*>(in) : 0;
  return 0;
}

// GoogleTest builds a new fixture for each test, so list_ starts empty; the global log does not
// and is cleared in SetUp.
class Handlers : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  HostHandlerList list_;
};

TEST_F(Handlers, ProbingBuildsTheAcceptedSet) {
  list_.AddHostHandler(Eager);
  list_.AddHostHandler(Refuser);
  list_.AddHostHandler(Picky);
  list_.AddHostHandler(Eager);  // already there
  list_.AddHostHandler(nullptr);
  ASSERT_EQ(list_.Entries().size(), 3u);

  // Eager: every code 1-101 and 2301, not 0; probed 0..101 and 2301 in order.
  std::set<std::uint32_t> all;
  for (std::uint32_t n = 1; n <= 101; ++n) all.insert(n);
  all.insert(HOSTREQ_OUTPUT_QUERY);
  EXPECT_EQ(list_.Entries()[0].codes, all);
  std::vector<Call> eagerProbes;
  for (std::uint32_t n = 0; n <= 101; ++n) eagerProbes.push_back({"eager", n | HOSTREQ_PROBE});
  eagerProbes.push_back({"eager", HOSTREQ_OUTPUT_QUERY | HOSTREQ_PROBE});
  // Refuser is asked about code 0 only.
  eagerProbes.push_back({"refuser", HOSTREQ_PROBE});
  // Comparing the whole log also proves that the second Eager and the null handler caused no
  // probes.
  EXPECT_EQ(calls, eagerProbes);

  // A set holding just 0 marks a handler that refused the first probe and has to be asked at
  // dispatch time.
  EXPECT_EQ(list_.Entries()[1].codes, std::set<std::uint32_t>{0});
  // Picky took code 0 as well, yet 0 is absent: it opens the probing and is not stored as an
  // accepted code.
  EXPECT_EQ(list_.Entries()[2].codes, (std::set<std::uint32_t>{HOSTREQ_PREVIOUS, HOSTREQ_SEEK}));

  list_.RemoveHostHandler(Refuser);
  ASSERT_EQ(list_.Entries().size(), 2u);
  EXPECT_EQ(list_.Entries()[1].handler, &Picky);
}

TEST_F(Handlers, WithoutOutBufferEveryTakerRunsWithOutBufferTheFirstAnswerEnds) {
  list_.AddHostHandler(Picky);
  list_.AddHostHandler(Eager);
  calls.clear();

  std::uint32_t seek[2] = {1, 5000};
  // Picky answers 7 first and Eager 5 after it; with no out buffer both run and the later answer
  // is returned.
  EXPECT_EQ(list_.DispatchToHandlers(HOSTREQ_SEEK, seek, sizeof seek, nullptr, 0), 5);  // the last answer
  EXPECT_EQ(calls, (std::vector<Call>{{"picky", HOSTREQ_SEEK}, {"eager", HOSTREQ_SEEK}}));

  calls.clear();
  std::uint32_t moved = 0;
  // Eager accepts PREVIOUS too, but the out buffer ends the round at Picky, which is first in the
  // list and writes 1 into moved.
  EXPECT_EQ(list_.DispatchToHandlers(HOSTREQ_PREVIOUS, nullptr, 0, &moved, sizeof moved), 7);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(calls, (std::vector<Call>{{"picky", HOSTREQ_PREVIOUS}}));

  calls.clear();
  // STEP is not in Picky's set, so it is passed over without a call and Eager's 5 comes back.
  EXPECT_EQ(list_.DispatchToHandlers(HOSTREQ_STEP, nullptr, 0, &moved, sizeof moved), 5);
  EXPECT_EQ(calls, (std::vector<Call>{{"eager", HOSTREQ_STEP}}));
}

TEST_F(Handlers, NobodyTakingGivesEFail) {
  list_.AddHostHandler(Picky);
  // Picky is in the list but did not accept STOPPED, so the result is the same as for an empty
  // list.
  EXPECT_EQ(list_.DispatchToHandlers(HOSTREQ_STOPPED, nullptr, 0, nullptr, 0), kHandlerNotHandled);
  HostHandlerList empty;
  EXPECT_EQ(empty.DispatchToHandlers(HOSTREQ_SEEK, nullptr, 0, nullptr, 0), kHandlerNotHandled);
}

TEST_F(Handlers, AHandlerThatRefusedCodeZeroIsAskedBeforeEachRequest) {
  list_.AddHostHandler(Late);
  ASSERT_EQ(list_.Entries()[0].codes, std::set<std::uint32_t>{0});
  calls.clear();

  // Kind 4 is a press: BUTTON_DOWN with action | parameter << 16.
  EXPECT_EQ(list_.NotifyButtonAction(3, 2, 4), 1);
  EXPECT_EQ(calls, (std::vector<Call>{{"late", HOSTREQ_BUTTON_DOWN | HOSTREQ_PROBE}, {"late", HOSTREQ_BUTTON_DOWN}}));
  // Action 3 sits in the low word and parameter 2 in the high word, giving 0x20003.
  EXPECT_EQ(lateIn, 3u | (2u << 16));

  calls.clear();
  EXPECT_EQ(list_.NotifyButtonAction(3, 2, 2), 0);  // a release: asked, refuses, not called
  EXPECT_EQ(calls, (std::vector<Call>{{"late", HOSTREQ_BUTTON_UP | HOSTREQ_PROBE}}));
}

// Menu handlers: the query is answered; context refused; insert answers with the out word.
std::uint32_t lastMenuCode = 0;
std::int32_t MenuHandler(std::uint32_t code, void* in, std::uint32_t, void* out, std::uint32_t* outSize) {
  if (code & HOSTREQ_PROBE) return 0;
  lastMenuCode = code;
  switch (code) {
    // For the query, in points at a word holding the menu kind; for insert and command below, in
    // is the menu handle and must not be dereferenced.
    case HOSTREQ_MENU_QUERY: return *static_cast<std::uint32_t*>(in) == 2 ? 0 : -1;
    case HOSTREQ_MENU_CONTEXT: return -1;
    case HOSTREQ_MENU_INSERT:
    case HOSTREQ_MENU_COMMAND:
      EXPECT_EQ(in, reinterpret_cast<void*>(std::uintptr_t{0xABC0}));  // the handle itself
      EXPECT_EQ(*outSize, 4u);
      *static_cast<std::int32_t*>(out) += 100;
      return 0;
  }
  return -1;
}

TEST_F(Handlers, ExtendMenuAsksQueryThenContextOrInsertOrCommand) {
  void* menu = reinterpret_cast<void*>(std::uintptr_t{0xABC0});
  // With nobody to ask, the third argument picks the fallback: false gives -1, true gives back the
  // item passed in, here 9.
  EXPECT_EQ(list_.ExtendMenu(menu, 2, false, 9), -1);  // no handlers
  EXPECT_EQ(list_.ExtendMenu(menu, 2, true, 9), 9);

  list_.AddHostHandler(MenuHandler);
  // The handler accepts the probes but refuses the query for kind 1, which ends the exchange with
  // the same fallbacks as an empty list.
  EXPECT_EQ(list_.ExtendMenu(menu, 1, false, 9), -1);  // nobody wants menu kind 1
  EXPECT_EQ(list_.ExtendMenu(menu, 1, true, 9), 9);
  // The context request is refused, so insert follows; its out word starts at -1 and the handler
  // adds 100.
  EXPECT_EQ(list_.ExtendMenu(menu, 2, false, 9), 99);  // insert: -1 + 100
  EXPECT_EQ(lastMenuCode, HOSTREQ_MENU_INSERT);
  // For a command the out word starts as the item, so 9 + 100 = 109 shows that the handler got the
  // item and that its change is returned.
  EXPECT_EQ(list_.ExtendMenu(menu, 2, true, 9), 109);  // command: the item + 100
  EXPECT_EQ(lastMenuCode, HOSTREQ_MENU_COMMAND);
}

// ---- Broadcast ----------------------------------------------------------------------------------------

std::vector<std::string> heard;
// The number is a template argument because the plugin slots hold bare function pointers with no
// room for state; each N gives a distinct function that signs its own entries.
template <int N>
std::int32_t Listener(std::uint32_t event, void*, std::uint32_t, void*, std::uint32_t) {
  heard.push_back(std::to_string(N) + ":" + std::to_string(event));
  return 0;
}

struct RecordingPanel : NullVisPanel {
  std::int32_t OnHostMessage(std::uint32_t event, void*, std::uint32_t, void*, std::uint32_t) override {
    heard.push_back("vis:" + std::to_string(event));
    return 0;
  }
};

TEST(NotifyPlugins, ReachesEffectDecoderVersionTwoGeneralPluginsAndPanelInOrder) {
  heard.clear();
  DspModule dsp{};
  // The low word holds the version, the high word the flags; the shift puts the event flag where
  // the broadcast looks for it.
  dsp.versionAndFlags = 1 | (DSP_FLAG_HOST_EVENTS << 16);
  dsp.eventCallback = Listener<1>;
  DecModule decoder{};
  decoder.control = Listener<2>;
  GenModule genV2{}, genV1{}, genNoSlot{}, genV2b{};
  genV2.version = 2;
  genV2.notify = Listener<3>;
  genV1.version = 1;
  genV1.notify = Listener<99>;  // version 1 hears nothing
  // Version 2 but notify stays null from the zero initialisation, so the broadcast has to skip the
  // empty slot and still reach genV2b after it.
  genNoSlot.version = 2;
  genV2b.version = 2;
  genV2b.notify = Listener<4>;
  std::vector<GenModule*> gens{&genV2, &genV1, &genNoSlot, &genV2b};
  RecordingPanel panel;

  NotifyPlugins({&dsp, &decoder, &gens, &panel}, EVT_STARTED);
  EXPECT_EQ(heard, (std::vector<std::string>{"1:8196", "2:8196", "3:8196", "4:8196", "vis:8196"}));

  // An effect that did not ask for events is skipped; nothing else is needed.
  heard.clear();
  // The callback is still set, so it is the missing flag alone that silences the effect.
  dsp.versionAndFlags = 1;
  // The null decoder and null panel must be skipped, leaving the two version 2 plugins with a
  // notify slot.
  NotifyPlugins({&dsp, nullptr, &gens, nullptr}, EVT_SHUTDOWN);
  EXPECT_EQ(heard, (std::vector<std::string>{"3:8197", "4:8197"}));
}

}  // namespace

}  // namespace core_host_handlers_test
