// The writer registry and the records of the null and profiling writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output/output_writers.h"
#include "platform/time/time.h"

namespace orv::core_output_writers_test {
namespace {

std::vector<std::string> g_calls;

OutModule MakeRecord(void (*init)(), void (*quit)()) {
  OutModule r{};
  r.version = 2;
  r.init = init;
  r.quit = quit;
  return r;
}

TEST(OutputWriterRegistry, RegistersInOrderAndRunsInitAndQuitInThatOrder) {
  OutModule a = MakeRecord([] { g_calls.push_back("init a"); }, [] { g_calls.push_back("quit a"); });
  OutModule b = MakeRecord([] { g_calls.push_back("init b"); }, [] { g_calls.push_back("quit b"); });
  OutputWriterRegistry registry;
  int instance = 0;
  HWND window = HWND(42);
  EXPECT_EQ(registry.RegisterOutputWriter(&a, &instance, window), 1u);
  EXPECT_EQ(registry.RegisterOutputWriter(&b, nullptr, window), 2u);
  EXPECT_EQ(a.hDllInstance, &instance);
  EXPECT_EQ(a.hwndParent, window);
  registry.InitOutputWriters();
  registry.QuitOutputWriters();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"init a", "init b", "quit a", "quit b"}));
}

TEST(OutputWriterRecords, PlayersWritersAreVersionTwoWithEverySlot) {
  for (OutModule* r : {WaveOutWriterRecord(), NullWriterRecord(), ProfileWriterRecord()}) {
    EXPECT_EQ(r->version, 2u);
    EXPECT_TRUE(r->config && r->about && r->init && r->quit && r->open && r->close && r->write && r->canWrite &&
                r->isPlaying && r->pause && r->setVolume && r->setPan && r->flush && r->getOutputTime &&
                r->getWrittenTime);
    for (ModuleWord w : r->reserved) EXPECT_EQ(w, 0u);
  }
  EXPECT_EQ(std::u16string(WaveOutWriterRecord()->description), u"waveOut writer");
  EXPECT_EQ(std::u16string(NullWriterRecord()->description), u"");
}

TEST(OutputWriterRecords, NullWriterTakesEverythingAndPlaysNothing) {
  OutModule* r = NullWriterRecord();
  EXPECT_EQ(r->open(44100, 2, 16), 0x100000);
  EXPECT_EQ(r->canWrite(), 0x100000);
  char data[10] = {};
  EXPECT_EQ(r->write(data, 10), 10);
  EXPECT_EQ(r->isPlaying(), 0);
  EXPECT_EQ(r->pause(1), 0);
  EXPECT_EQ(r->getOutputTime(), 0);
  EXPECT_EQ(r->getWrittenTime(), 0);
}

TEST(OutputWriterRecords, ProfileRecordReportsThroughTheReporter) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock use(clock);
  std::u16string report;
  SetProfileReport([&](const char16_t* text) { report = text; });
  OutModule* r = ProfileWriterRecord();
  EXPECT_EQ(r->open(8000, 1, 8), 24000);
  std::vector<char> data(8000);
  r->write(data.data(), 8000);
  clock.Advance(2000);
  EXPECT_EQ(r->getOutputTime(), 2000);
  r->close();
  SetProfileReport(nullptr);
  EXPECT_EQ(report, u"2000 msec elapsed. 8000 bytes written. 200.00% Usage");
}

}  // namespace
}  // namespace orv::core_output_writers_test
