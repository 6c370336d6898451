#pragma once
// A library object over a scratch folder, with an owner that records the calls it gets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/neighbours/job_scheduler.h"
#include "library/library_database.h"
#include "library/library_sql.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::testing {

class RecordingOwner final : public CoreJobScheduler {
 public:
  uint32_t generation = 0, mode = 2, backlog = 0;
  uint32_t GetScanGeneration() override { return generation; }
  uint32_t GetMode() override { return mode; }
  uint32_t GetCoreBacklog() override { return backlog; }
  void PauseAll() override { Add("pause"); }
  void ResumeAll() override { Add("resume"); }
  void SuspendAll() override { Add("suspend"); }
  void SetPriority(int32_t level) override { Add("priority:" + std::to_string(level)); }
  int32_t AddTime(int32_t) override { return 0; }
  void RegisterJob(plat::ui::HWND, std::atomic<uint32_t>*) override {}
  void UnregisterJob(plat::ui::HWND, std::atomic<uint32_t>*) override {}
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(calls_, {});
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// Files of the scratch folder whose names begin with `prefix`.
inline std::vector<std::string> FilesStartingWith(const TestDir& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every entry of a folder by name, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// A sink for connections whose errors a test does not look at.
class NoSink final : public LibraryErrorSink {
 public:
  void OnError(int, std::u16string_view, const char16_t*) override {}
  void OnErrorNarrow(int, std::string_view, const char*) override {}
};

class LibraryTest : public ::testing::Test {
 protected:
  // The scratch folder is the data folder too: the library's journals go there.
  LibraryTest() { env.Set("ORVANTO_HOME", dir.path()); }
  void TearDown() override { Close(); }

  std::string DbPath() const { return dir / "metadata.db"; }

  LibraryDatabase& Open() {
    Close();
    library = LibraryDatabase::Create(nullptr, &owner);
    library->OpenLogFile(dir.u("library.log"));
    library->Start(dir.u("metadata.db"));
    library->Reopen();
    WaitIdle();
    return *library;
  }
  void Close() {
    if (!library) return;
    library->Shutdown(false);
    library->Release();
    library = nullptr;
  }
  // Until the group worker started by a reopen or a scan has finished.
  void WaitIdle() {
    for (int i = 0; i < 2000 && (library->State() & LIBSTATE_WORKER_OWNS); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(library->State() & LIBSTATE_WORKER_OWNS);
  }
  bool IsOpen() {
    LibraryStatus status;
    return library->GetStatus(&status) == S_OK && status.isOpen == 1;
  }
  int32_t QueryInt(const char16_t* sql) {
    library->Lock();
    const int32_t value = library->Database() ? library->Database()->QueryInt(sql) : -1;
    library->Unlock();
    return value;
  }
  int Exec(const char* sql) {
    library->Lock();
    const int rc = library->Database() ? library->Database()->Exec(sql) : -1;
    library->Unlock();
    return rc;
  }

  TestDir dir;
  EnvGuard env;
  RecordingOwner owner;
  LibraryDatabase* library = nullptr;
};

}  // namespace orv::testing
