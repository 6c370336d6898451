/*
 * Keeps the list of output writers and builds the three OutModule records through which decoders
 * reach a writer. The slots of the waveOut and profiling records forward to one process-wide
 * object each, made on first use, while the null record answers by itself. The waveOut host and
 * the profile report sit in globals with a mutex each, so they can be set before or after the
 * writer that uses them exists. The records are filled by position, so the order of the entries
 * must follow the fields of OutModule.
 */
#include "core/output/output_writers.h"

#include <memory>
#include <mutex>

#include "foundation/settings.h"
#include "platform/debug/debug.h"

namespace orv {

// The registry keeps the bare pointer, so the record must outlive it. Duplicates are not filtered:
// a record registered twice is also initialised twice.
std::size_t OutputWriterRegistry::RegisterOutputWriter(OutModule* record, ModuleInstance instance, HWND mainWindow) {
  record->hDllInstance = instance;
  record->hwndParent = mainWindow;
  writers_.push_back(record);
  return writers_.size();
}

// A writer may leave its init slot null; it is then passed over.
void OutputWriterRegistry::InitOutputWriters() {
  for (OutModule* w : writers_)
    if (w->init) w->init();
}

void OutputWriterRegistry::QuitOutputWriters() {
  for (OutModule* w : writers_)
    if (w->quit) w->quit();
}

OutputWriterRegistry& OutputWriters() {
  static OutputWriterRegistry registry;
  return registry;
}

namespace {

// Guards g_host. It is not recursive, so no code may call TheWaveOutWriter while holding it.
std::mutex g_hostMutex;
WaveOutHost g_host;

// Set on the UI thread, called from the decoder's thread at close.
std::mutex g_profileMutex;
std::function<void(const char16_t*)> g_profileReport;

// The report is looked up each time the writer has something to say, so a later SetProfileReport
// reaches a writer that already exists.
ProfileWriter& Profiler() {
  static ProfileWriter writer([](const char16_t* text) {
    std::function<void(const char16_t*)> report;
    {
      // Copied under the lock and called after it is released: a report that shows a box does not
      // block SetProfileReport, and may even call it.
      std::lock_guard lock(g_profileMutex);
      report = g_profileReport;
    }
    if (report)
      report(text);
    else
      plat::debug::OutputDebugString(std::u16string(text) + u"\r\n");
  });
  return writer;
}

// Fillers for slots with nothing to do, so that a caller can call them without a null test.
void NoWindow(HWND) {}
void Nothing() {}
void NothingWith(int32_t) {}

WaveOutWriter& W() { return TheWaveOutWriter(); }

}  // namespace

WaveOutWriter& TheWaveOutWriter() {
  static WaveOutWriter* writer = [] {
    std::lock_guard lock(g_hostMutex);
    // Lives to the end of the process: decoder threads may still call it during shutdown.
    return new WaveOutWriter(GetSettings(), g_host);
  }();
  return *writer;
}

void SetWaveOutHost(WaveOutHost host) {
  {
    std::lock_guard lock(g_hostMutex);
    g_host = host;
  }
  // Called after the lock above is released, because the first call to TheWaveOutWriter takes the
  // same mutex. That first call already builds the writer from g_host; SetHost is what reaches a
  // writer made earlier.
  TheWaveOutWriter().SetHost(std::move(host));
}

int32_t WaveOutDrain(int32_t ms) { return W().Drain(ms); }
bool WaveOutResumeFailed() { return W().ResumeFailed(); }
void WaveOutCutHardwareDelay() { W().CutHardwareDelay(); }
void WaveOutStopTail() { W().StopTail(); }
int32_t WaveOutOutputTime() { return W().GetOutputTime(); }

// An empty function is allowed and sends the report back to debug output.
void SetProfileReport(std::function<void(const char16_t*)> report) {
  std::lock_guard lock(g_profileMutex);
  g_profileReport = std::move(report);
}

// Each call returns the same static record, so the instance and window that RegisterOutputWriter
// puts in it stay there.
OutModule* WaveOutWriterRecord() {
  static OutModule record = {
      2,
      u"waveOut writer",
      HWND{},
      nullptr,
      &NoWindow,
      &NoWindow,
      [] { W().Init(); },
      [] { W().Quit(); },
      [](int32_t rate, int32_t channels, int32_t bits) { return W().Open(rate, channels, bits); },
      [] { W().Close(); },
      [](const void* data, int32_t bytes) { return W().Write(static_cast<const uint8_t*>(data), bytes); },
      [] { return W().CanWrite(); },
      [] { return W().IsPlaying(); },
      [](int32_t pause) { return W().Pause(pause); },
      [](int32_t volume) { W().SetVolume(volume); },
      [](int32_t pan) { W().SetPan(pan); },
      [](int32_t ms) { W().Flush(ms); },
      [] { return W().GetOutputTime(); },
      [] { return W().GetWrittenTime(); },
      {}};
  return &record;
}

// Write claims to have taken all bytes at once, so a decoder run against this record is not held
// back by playback.
OutModule* NullWriterRecord() {
  static OutModule record = {2,
                             u"",
                             HWND{},
                             nullptr,
                             &NoWindow,
                             &NoWindow,
                             &NullWriter::Init,
                             &Nothing,
                             &NullWriter::Open,
                             &Nothing,
                             [](const void*, int32_t bytes) { return bytes; },
                             &NullWriter::CanWrite,
                             &NullWriter::Zero,
                             [](int32_t) { return 0; },
                             &NothingWith,
                             &NothingWith,
                             &NothingWith,
                             &NullWriter::Zero,
                             &NullWriter::Zero,
                             {}};
  return &record;
}

// Nothing is played. Both time slots give the wall-clock time since Open, not the length of the
// audio written.
OutModule* ProfileWriterRecord() {
  static OutModule record = {
      2,
      u"",
      HWND{},
      nullptr,
      &NoWindow,
      &NoWindow,
      &ProfileWriter::Init,
      &Nothing,
      [](int32_t rate, int32_t channels, int32_t bits) { return Profiler().Open(rate, channels, bits); },
      [] { Profiler().Close(); },
      [](const void* data, int32_t bytes) { return Profiler().Write(static_cast<const uint8_t*>(data), bytes); },
      [] { return Profiler().CanWrite(); },
      [] { return 0; },
      [](int32_t) { return 0; },
      &NothingWith,
      &NothingWith,
      &NothingWith,
      [] { return Profiler().GetTime(); },
      [] { return Profiler().GetTime(); },
      {}};
  return &record;
}

}  // namespace orv
