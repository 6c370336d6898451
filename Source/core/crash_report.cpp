/*
 * Turns a caught exception into a readable type name and message for the debug output and an
 * optional handler, kept in an atomic because workers may report from different threads.
 */
#include "core/crash_report.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/debug/debug.h"

namespace orv {
namespace {

std::atomic<CrashReportHandler> g_handler{nullptr};

std::string TypeName(const std::exception& e) {
  const char* raw = typeid(e).name();
  int status = 0;
  // The demangled name is allocated with malloc, hence std::free; if demangling fails, the raw
  // name is used.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(raw);
}

}  // namespace

void SetCrashReportHandler(CrashReportHandler handler) { g_handler.store(handler); }

void ReportCaughtException(const char* where, const std::exception& e) {
  const std::string type = TypeName(e);
  plat::debug::DebugPrintf("%s: %s: %s\n", where, type.c_str(), e.what());
  if (CrashReportHandler handler = g_handler.load()) handler(type.c_str(), e.what());
}

}  // namespace orv
