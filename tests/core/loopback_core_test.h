#pragma once
// The real player core, started, with the HTTP reader's time-outs short enough for a loopback server.
#include <gtest/gtest.h>

#include "core/http_reader.h"
#include "core/player_core.h"

namespace orv {

class LoopbackCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpReaderSettings s;
    s.connectTimeoutS = 2;
    s.receiveTimeoutS = 1;
    settings_ = s;
    SetHttpReaderSettingsForTest(&settings_);
    core = GetPlayerCore();
    ASSERT_NE(core, nullptr);
    core->Start();
  }
  void TearDown() override { SetHttpReaderSettingsForTest(nullptr); }

  HttpReaderSettings settings_;
  PlayerCore* core = nullptr;
};

}  // namespace orv
