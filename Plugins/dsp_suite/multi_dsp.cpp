// Multi-DSP: runs the ticked entries of the chain in order on every block.
#include "dsp_suite/multi_dsp.h"

#include <algorithm>
#include <mutex>

#include "dsp_suite/modules.h"
#include "dsp_suite/suite.h"
#include "dsp_suite/thread_answer.h"

namespace dsp_suite {

namespace {

namespace mods = plat::modules;

std::vector<std::unique_ptr<ChainEntry>> g_chain;
// The ticks of the last size answer on this thread: the block that follows runs exactly those entries,
// so the room the decoder made for it suffices even when the user ticks another one meanwhile. Each set
// of ticks answered is kept once, for the process's life (a handful: the sets the user ticked).
using Ticks = std::vector<std::uint8_t>;
ThreadAnswer g_answeredTicks;
std::mutex g_ticksLock;
std::vector<std::unique_ptr<Ticks>> g_tickSets;
// Guards against a chain that leads back into this module on the same thread.
ThreadAnswer g_running;

const Ticks* KeepTicks(Ticks ticks) {
  std::lock_guard<std::mutex> lock(g_ticksLock);
  for (const auto& kept : g_tickSets)
    if (*kept == ticks) return kept.get();
  g_tickSets.push_back(std::make_unique<Ticks>(std::move(ticks)));
  return g_tickSets.back().get();
}

// Another copy of this library (another file name, so another instance) has a Multi-DSP of its own;
// chaining it would run this chain inside itself without end.
bool IsChainer(const orv::DspModule& record) {
  return record.modifySamples == MultiDspModifySamples ||
         (record.dialogId == Record(kMultiDsp).dialogId && record.description != nullptr &&
          Record(kMultiDsp).description != nullptr && *Record(kMultiDsp).description != u'\0' &&
          std::u16string_view(record.description) == Record(kMultiDsp).description);
}

bool Ticked(const Ticks* answered, std::size_t i) {
  return answered ? i < answered->size() && (*answered)[i] != 0
                  : g_chain[i]->enabled.load(std::memory_order_relaxed) != 0;
}

}  // namespace

const std::vector<std::unique_ptr<ChainEntry>>& Chain() { return g_chain; }

std::u16string LibraryFileName(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string ChainToken(const ChainEntry& entry) {
  std::u16string index;
  for (char c : std::to_string(entry.index)) index += static_cast<char16_t>(c);
  return u"\\" + LibraryFileName(entry.path) + u"," + index + u"\\";
}

std::int32_t MultiDspInit() {
  if (!g_chain.empty()) return 0;
  const auto own = static_cast<mods::Module>(Record(kMultiDsp).hDllInstance);
  std::u16string path = own ? mods::GetModuleFileName(own) : mods::GetModulePathFromAddress(&Record(kMultiDsp));
  const std::u16string enable = ReadTextSetting(kMultiKey, u"enable");
  const std::size_t slash = path.rfind(u'/');
  if (path.empty() || slash == std::u16string::npos) return 0;
  for (const std::u16string& file : mods::FindModules(path.substr(0, slash), u"dsp_*.so")) {
    mods::Module library = mods::LoadLibrary(file);
    if (!library) continue;
    auto get = reinterpret_cast<orv::GetDspModuleFn>(mods::GetProcAddress(library, orv::kGetDspModuleExport));
    if (!get) {
      mods::FreeLibrary(library);
      continue;
    }
    for (std::int32_t index = 0;; ++index) {
      orv::DspModule* record = get(library, index);
      if (!record) break;
      if (IsChainer(*record)) continue;
      auto entry = std::make_unique<ChainEntry>();
      entry->path = file;
      entry->library = library;
      entry->index = index;
      entry->module = record;
      entry->enabled = enable.find(ChainToken(*entry)) != std::u16string::npos ? 1 : 0;
      g_chain.push_back(std::move(entry));
    }
  }
  return 0;
}

void MultiDspQuit() {
  std::u16string enable;
  for (const auto& entry : g_chain)
    if (entry->enabled.load() != 0) enable += ChainToken(*entry);
  WriteTextSetting(kMultiKey, u"enable", enable);
}

std::int32_t MultiDspMaxOutput(std::int32_t n) {
  Ticks ticks(g_chain.size(), 0);
  std::int32_t largest = n, c = n;
  for (std::size_t i = 0; i < g_chain.size(); ++i) {
    const ChainEntry& entry = *g_chain[i];
    if (entry.enabled.load(std::memory_order_relaxed) != 0) {
      ticks[i] = 1;
      if (entry.module->maxOutput) c = entry.module->maxOutput(c);
    }
    largest = std::max(largest, c);
  }
  g_answeredTicks.Set(reinterpret_cast<std::uintptr_t>(KeepTicks(std::move(ticks))));
  return largest;
}

std::int32_t MultiDspModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                   std::int32_t rate) {
  const auto* answered = reinterpret_cast<const Ticks*>(g_answeredTicks.Take());
  if (g_running.Get() != 0) return n;
  g_running.Set(1);
  for (std::size_t i = 0; i < g_chain.size(); ++i) {
    if (!Ticked(answered, i) || !g_chain[i]->module->modifySamples) continue;
    n = g_chain[i]->module->modifySamples(s, n, channels, bits, rate);
  }
  g_running.Set(0);
  return n;
}

}  // namespace dsp_suite
