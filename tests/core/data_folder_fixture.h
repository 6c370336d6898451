#pragma once
// Each test gets a fresh data folder ($ORVANTO_HOME) with its own registry store in it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"

namespace orv::testing {

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-core-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    env_.Set("ORVANTO_HOME", dir_);
    std::string error;
    ASSERT_EQ(plat::registry::Open(dir_ + "/registry.db", &error), plat::registry::ERROR_SUCCESS) << error;
  }
  void TearDown() override {
    plat::registry::Close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  std::string Slurp(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string dir_;
  EnvGuard env_;
};

// Little-endian 16-bit units, laid out by hand.
inline std::string Units(std::initializer_list<uint16_t> units) {
  std::string s;
  for (uint16_t u : units) s += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return s;
}
// One record of bookmarks.dat or mrulist.dat: the word, the text and its 0 unit.
inline std::string WordTextBytes(uint32_t word, std::u16string_view text) {
  std::string s = Units({static_cast<uint16_t>(word & 0xFFFF), static_cast<uint16_t>(word >> 16)});
  for (char16_t c : text) s += Units({static_cast<uint16_t>(c)});
  return s + Units({0});
}

// While alive, a file may not grow past `bytes`: writes beyond fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace orv::testing
