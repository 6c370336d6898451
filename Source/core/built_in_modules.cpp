/*
 * Collects pointers to the compiled-in module records into a BuiltInModules value and feeds such a
 * value to a registrar. Gathering and registering are separate steps, so a caller can pass a set
 * or a ModuleRegistrar of its own. The overload for the two registries wraps them in a short-lived
 * adapter and goes through the same walk, so both ways keep one order.
 */
#include "core/built_in_modules.h"

#include "core/file_reader.h"
#include "core/http_reader.h"
#include "decoders/aac/aac_decoder.h"
#include "decoders/dshow/dshow_decoder.h"
#include "decoders/mp3/mp3_decoder.h"
#include "decoders/ogg/ogg_decoder.h"
#include "decoders/wave/wave_decoder.h"
#include "decoders/wma/wma_decoder.h"
#include "decoders/wmphost/wmp_host.h"

namespace orv {

// The Windows Media host takes its place after WMA, before WAVE, once it is built.
std::vector<DecModule*> BuiltInDecoderRecords() {
  // A null entry is allowed here, because RegisterBuiltInModules passes over it.
  return {Mp3GetModule(),        GetAacDecoderModule(),     GetOggDecoderModule(),
          GetWmaDecoderModule(), GetWmpHostDecoderModule(), GetWaveDecoderModule()};
}

ReaderRecord* HttpReader() { return &HttpReaderRecord; }

// Null when this run cannot build graphs.
DecModule* DirectShowDecoderRecord() { return DirectShowGetModule(0); }

BuiltInReaders BuiltInReaderRecords() {
  // The null reader and the stream stub are handed out here but are not among the readers that
  // TheBuiltInModules lists for registration.
  return {&FileReaderRecord, HttpReader(), &NullReaderRecord, &StreamStubReaderRecord};
}

BuiltInModules TheBuiltInModules() {
  BuiltInModules modules;
  modules.decoders = BuiltInDecoderRecords();
  modules.readers = {&FileReaderRecord, HttpReader()};
  modules.writers = {WaveOutWriterRecord()};
  modules.directShow = DirectShowDecoderRecord();
  return modules;
}

void RegisterBuiltInModules(const BuiltInModules& modules, ModuleRegistrar& registrar) {
  for (DecModule* decoder : modules.decoders)
    if (decoder) registrar.RegisterDecoder(decoder);
  for (ReaderRecord* reader : modules.readers)
    if (reader) registrar.RegisterReader(reader);
  for (OutModule* writer : modules.writers)
    if (writer) registrar.RegisterWriter(writer);
  // Kept apart from the decoders list so that it is registered after the readers and writers,
  // behind every other decoder of the set.
  if (modules.directShow) registrar.RegisterDecoder(modules.directShow);
}

namespace {

// Adds the instance and window to each registration. It holds the registries by reference, so it
// must not outlive them.
class RegistryRegistrar final : public ModuleRegistrar {
 public:
  RegistryRegistrar(ModuleRegistry& registry, OutputWriterRegistry& writers, ModuleInstance instance, HWND window)
      : registry_(registry),
        writers_(writers),
        instance_(instance),
        window_(window) {}
  void RegisterDecoder(DecModule* record) override { registry_.RegisterDecoderModule(record, instance_, window_); }
  void RegisterReader(ReaderRecord* record) override { registry_.RegisterReaderRecord(record, instance_, window_); }
  void RegisterWriter(OutModule* record) override { writers_.RegisterOutputWriter(record, instance_, window_); }

 private:
  ModuleRegistry& registry_;
  OutputWriterRegistry& writers_;
  ModuleInstance instance_;
  HWND window_;
};

}  // namespace

void RegisterBuiltInModules(const BuiltInModules& modules, ModuleRegistry& registry, OutputWriterRegistry& writers,
                            ModuleInstance instance, HWND mainWindow) {
  RegistryRegistrar registrar(registry, writers, instance, mainWindow);
  RegisterBuiltInModules(modules, registrar);
}

}  // namespace orv
