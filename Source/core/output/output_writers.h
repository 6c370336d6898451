#pragma once
// The player's output writer records and the writer registry. Only the waveOut writer is registered;
// the null writer serves decoder copies that only read tags, and the profiling writer measures
// decoding speed.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/output/wave_out_writer.h"
#include "pluginapi/records.h"

namespace orv {

class OutputWriterRegistry {
 public:
  // Writes the record's instance and main-window words, appends it and returns the new count.
  std::size_t RegisterOutputWriter(OutModule* record, ModuleInstance instance, HWND mainWindow);
  // Init and quit of every writer in registration order.
  void InitOutputWriters();
  void QuitOutputWriters();
  const std::vector<OutModule*>& Writers() const { return writers_; }

 private:
  std::vector<OutModule*> writers_;
};

OutputWriterRegistry& OutputWriters();

OutModule* WaveOutWriterRecord();
OutModule* NullWriterRecord();
OutModule* ProfileWriterRecord();

// The process's waveOut writer, made on first use over the settings object.
WaveOutWriter& TheWaveOutWriter();
// The player's answers to the writer's questions; set by the core before the first open.
void SetWaveOutHost(WaveOutHost host);
// What the core calls besides the record's slots.
int32_t WaveOutDrain(int32_t ms);
bool WaveOutResumeFailed();
void WaveOutCutHardwareDelay();
void WaveOutStopTail();
int32_t WaveOutOutputTime();

// Where the profiling writer's report goes (debug output until set); the main window shows it in a box.
void SetProfileReport(std::function<void(const char16_t* text)> report);

}  // namespace orv
