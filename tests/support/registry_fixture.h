#pragma once
// A private registry store in a fresh temporary folder for each test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "support/env_guard.h"

namespace regtest {

using namespace plat::registry;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/registry.db";
    // The store of the published state goes with the rest.
    env_.Set("XDG_RUNTIME_DIR", dir_);
    std::string error;
    ASSERT_EQ(Open(path_, &error), ERROR_SUCCESS) << error;
  }
  void TearDown() override {
    Close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Closes and opens the store again, so reads come from the file.
  void Reopen() {
    Close();
    std::string error;
    ASSERT_EQ(Open(path_, &error), ERROR_SUCCESS) << error;
  }

  std::string dir_;
  std::string path_;
  EnvGuard env_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects what callbacks report, for a test thread to wait on.
template <typename T>
class Inbox {
 public:
  void Put(T v) {
    std::lock_guard<std::mutex> lock(mu_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  // Waits (generously) until `pred` holds for the items received so far.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(items_); });
  }
  std::vector<T> Items() {
    std::lock_guard<std::mutex> lock(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

}  // namespace regtest
