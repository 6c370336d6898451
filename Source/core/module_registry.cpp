/*
 * Keeps four ordered lists of module records and runs the lifecycle slots stored in them.
 * Registration goes through Append, which stamps the window and instance into a record before
 * listing it; the Init and Quit passes then walk one list front to back and call the slots that
 * are set. No state records which modules were already initialised, so a repeated pass calls the
 * slots again.
 */
#include "core/module_registry.h"

namespace orv {

namespace {

template <typename Record>
std::size_t Append(std::vector<Record*>& list, Record* record, ModuleInstance instance, HWND mainWindow) {
  // A null record leaves the list as it was and returns the unchanged count. Duplicates are not
  // filtered: a record registered twice gets its slots called twice in a pass.
  if (!record) return list.size();
  record->hwndParent = mainWindow;
  record->hDllInstance = instance;
  list.push_back(record);
  return list.size();
}

}  // namespace

std::size_t ModuleRegistry::RegisterDecoderModule(DecModule* record, ModuleInstance instance, HWND mainWindow) {
  return Append(decoders_, record, instance, mainWindow);
}
std::size_t ModuleRegistry::RegisterDspModule(DspModule* record, ModuleInstance instance, HWND mainWindow) {
  return Append(dsps_, record, instance, mainWindow);
}
std::size_t ModuleRegistry::RegisterGenModule(GenModule* record, ModuleInstance instance, HWND mainWindow) {
  return Append(gens_, record, instance, mainWindow);
}
std::size_t ModuleRegistry::RegisterReaderRecord(ReaderRecord* record, ModuleInstance instance, HWND mainWindow) {
  return Append(readers_, record, instance, mainWindow);
}

// Loops go by index: a module may register further records (a reader by host message) from its slot.
void ModuleRegistry::InitDecoderModules() {
  for (std::size_t i = 0; i < decoders_.size(); ++i)
    if (decoders_[i]->init) decoders_[i]->init();
}
void ModuleRegistry::QuitDecoderModules() {
  for (std::size_t i = 0; i < decoders_.size(); ++i)
    if (decoders_[i]->quit) decoders_[i]->quit();
}
void ModuleRegistry::InitDspModules() {
  for (std::size_t i = 0; i < dsps_.size(); ++i)
    if (dsps_[i]->init) dsps_[i]->init();
}
void ModuleRegistry::QuitDspModules() {
  for (std::size_t i = 0; i < dsps_.size(); ++i)
    if (dsps_[i]->quit) dsps_[i]->quit();
}
void ModuleRegistry::InitGenModules() {
  for (std::size_t i = 0; i < gens_.size(); ++i)
    if (gens_[i]->init) gens_[i]->init();
}
void ModuleRegistry::QuitGenModules() {
  for (std::size_t i = 0; i < gens_.size(); ++i)
    if (gens_[i]->quit) gens_[i]->quit();
}

// An InitReaders pass that has ended does not come back for readers added later, so those need
// this call of their own.
void ModuleRegistry::StartReader(ReaderRecord* r) {
  if (r->startup) r->startup();
  if (r->init) r->init(r);
}

void ModuleRegistry::InitReaders() {
  for (std::size_t i = 0; i < readers_.size(); ++i) StartReader(readers_[i]);
}
// Runs in registration order too, not reversed; each reader finishes both steps before the next
// one begins.
void ModuleRegistry::QuitReaders() {
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    ReaderRecord* r = readers_[i];
    if (r->quit) r->quit(r);
    if (r->shutdown) r->shutdown();
  }
}

ModuleRegistry& ModuleRegistries() {
  static ModuleRegistry registries;
  return registries;
}

}  // namespace orv
