/*
 * Checks the rules that turn queued bytes into program actions. One record is encoded and decoded
 * at several lengths, command records are expanded into button messages, operations are mapped to
 * keys, and idle calls are timed against a storm limit. Each test builds its own input, so order
 * does not matter.
 */
#include <gtest/gtest.h>

#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/queue_thread.h"

namespace app_queue_records_test {

namespace {

TEST(AppQueueRecords, RecordsDecodeAndShortOnesAreIgnored) {
  const auto bytes = orv::EncodeQueueRecord({orv::kQueueCodeCommand, 19, 0});
  ASSERT_EQ(bytes.size(), 24u);
  // Eleven bytes is one short of the smallest record that decodes.
  for (size_t size : {0u, 4u, 11u}) EXPECT_FALSE(orv::DecodeQueueRecord(bytes.data(), size)) << size;
  // Twelve bytes already carry code, value and kind; the encoder's full 24 give the same fields.
  for (size_t size : {12u, 24u}) {
    const auto record = orv::DecodeQueueRecord(bytes.data(), size);
    ASSERT_TRUE(record) << size;
    EXPECT_EQ(record->code, orv::kQueueCodeCommand);
    EXPECT_EQ(record->value, 19u);
    EXPECT_EQ(record->kind, 0u);
  }
  EXPECT_FALSE(orv::DecodeQueueRecord(nullptr, 24));
}

TEST(AppQueueRecords, CommandsBecomeButtonActions) {
  using orv::WMU_BUTTON_ACTION;
  // Kind 0 must yield press before release, while kind 1 yields a single remote message.
  const auto press = orv::CommandMessages({orv::kQueueCodeCommand, 19, 0});
  ASSERT_EQ(press.size(), 2u);
  EXPECT_EQ(press[0].message, WMU_BUTTON_ACTION);
  EXPECT_EQ(press[0].wParam, 19u);
  EXPECT_EQ(press[0].lParam, orv::kButtonQueuedPress);
  EXPECT_EQ(press[1].lParam, orv::kButtonQueuedRelease);
  const auto remote = orv::CommandMessages({orv::kQueueCodeCommand, 121, 1});
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].lParam, orv::kButtonRemote);
  EXPECT_TRUE(orv::CommandMessages({orv::kQueueCodeCommand, 19, 2}).empty());
  EXPECT_TRUE(orv::CommandMessages({orv::kQueueCodeMediaKey, 0x44, 0}).empty());
}

TEST(AppQueueRecords, MediaKeyOperations) {
  // 0x44 and 0x46 share a key; operations without one, such as 0x47, give 0.
  const std::pair<uint32_t, uint32_t> cases[] = {{0x44, 0xB3}, {0x45, 0xB2}, {0x46, 0xB3}, {0x48, 0xB6},
                                                 {0x49, 0xB7}, {0x4B, 0xB0}, {0x4C, 0xB1}, {0x47, 0},
                                                 {0, 0}};
  for (auto [operation, key] : cases) EXPECT_EQ(orv::MediaKeyForOperation(operation), key) << operation;
}

TEST(AppQueueRecords, StormGuardCountsOnlyWithinFiveSeconds) {
  orv::StormGuard guard;
  // Fifty calls at 1000 to 1490 ms pass; the 51st, at 1600, trips the guard.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(guard.Idle(1000 + i * 10)) << i;
  EXPECT_TRUE(guard.Idle(1600));

  orv::StormGuard slow;
  // Fifty every 5 s, for a minute: a new window each time, never a storm.
  for (uint32_t window = 0; window < 12; ++window)
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(slow.Idle(window * 5000 + i));
}

}  // namespace

}  // namespace app_queue_records_test
