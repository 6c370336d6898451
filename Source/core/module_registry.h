#pragma once
// The ordered lists of decoders, effects, general plug-ins and input readers. Registration order is
// kept for good: it is the order of decoder choice and of Init and Quit. Records are never removed
// and never freed (they are static data of the program or of a library that stays loaded).
#include <cstddef>
#include <vector>

#include "pluginapi/records.h"

namespace orv {

class ModuleRegistry {
 public:
  // Each writes the record's main-window and instance words, appends it and returns the new count.
  std::size_t RegisterDecoderModule(DecModule* record, ModuleInstance instance, HWND mainWindow);
  std::size_t RegisterDspModule(DspModule* record, ModuleInstance instance, HWND mainWindow);
  std::size_t RegisterGenModule(GenModule* record, ModuleInstance instance, HWND mainWindow);
  std::size_t RegisterReaderRecord(ReaderRecord* record, ModuleInstance instance, HWND mainWindow);

  // Init and quit slots of every record in registration order; results are ignored.
  void InitDecoderModules();
  void QuitDecoderModules();
  void InitDspModules();
  void QuitDspModules();
  void InitGenModules();
  void QuitGenModules();
  // Readers: startup (when present) then init; quit then shutdown (when present).
  void InitReaders();
  void QuitReaders();

  // A reader registered after start-up (by host message) is started and initialised at once.
  static void StartReader(ReaderRecord* record);

  const std::vector<DecModule*>& Decoders() const { return decoders_; }
  const std::vector<DspModule*>& DspModules() const { return dsps_; }
  const std::vector<GenModule*>& GenModules() const { return gens_; }
  const std::vector<ReaderRecord*>& Readers() const { return readers_; }

 private:
  std::vector<DecModule*> decoders_;
  std::vector<DspModule*> dsps_;
  std::vector<GenModule*> gens_;
  std::vector<ReaderRecord*> readers_;
};

// The process-wide registries the player runs on.
ModuleRegistry& ModuleRegistries();

}  // namespace orv
