#pragma once
// The one list of the modules compiled into the player, in the fixed order in which the core registers
// them: the built-in decoders, the file and HTTP readers, the waveOut writer, then the DirectShow decoder
// when it is built. Registration order is the order of decoder choice and of Init and Quit. The program,
// the harness and the tests all take their built-in set from here.
#include <vector>

#include "core/decoder_choice.h"
#include "core/module_registry.h"
#include "core/output/output_writers.h"

namespace orv {

// The built-in decoders in registration order: MP3, AAC/M4A, Ogg Vorbis, WMA, the Windows Media
// host, WAVE. A decoder that is not built yet is simply not in the list.
std::vector<DecModule*> BuiltInDecoderRecords();
// The HTTP reader (core/http_reader.h).
ReaderRecord* HttpReader();
// The graph decoder; null when this run cannot build graphs, and then it is not registered.
DecModule* DirectShowDecoderRecord();
// The reader records that the reader choice hands out directly.
BuiltInReaders BuiltInReaderRecords();

// What the core registers at construction, in order within each kind.
struct BuiltInModules {
  std::vector<DecModule*> decoders;
  std::vector<ReaderRecord*> readers;
  std::vector<OutModule*> writers;
  DecModule* directShow = nullptr;
};
// The player's own set: BuiltInDecoderRecords, the file reader and HttpReader, the waveOut writer
// (the null and profiling writers are never registered), DirectShowDecoderRecord.
BuiltInModules TheBuiltInModules();

// Where registration goes; the core's registrar writes into the module and writer registries.
class ModuleRegistrar {
 public:
  virtual ~ModuleRegistrar() = default;
  virtual void RegisterDecoder(DecModule* record) = 0;
  virtual void RegisterReader(ReaderRecord* record) = 0;
  virtual void RegisterWriter(OutModule* record) = 0;
};

// Decoders, then readers, then writers, then the DirectShow decoder when there is one.
void RegisterBuiltInModules(const BuiltInModules& modules, ModuleRegistrar& registrar);
void RegisterBuiltInModules(const BuiltInModules& modules, ModuleRegistry& registry, OutputWriterRegistry& writers,
                            ModuleInstance instance, HWND mainWindow);

}  // namespace orv
