#pragma once
// The catch guards of the core's worker threads report what was thrown through the program's crash
// report; without one installed (the tool, tests) only the debug output hears of it.
#include <exception>

namespace orv {

using CrashReportHandler = void (*)(const char* exceptionType, const char* what);

void SetCrashReportHandler(CrashReportHandler handler);
// Writes `where` and the exception to the debug output, then shows the installed report.
void ReportCaughtException(const char* where, const std::exception& e);

}  // namespace orv
