// The host message table: every id once, the size rules, unknown ids.
#include <gtest/gtest.h>

#include <map>

#include "core/host_dispatch.h"
#include "core_fixture.h"
#include "pluginapi/host_messages.h"

namespace orv::testing::core_host_dispatch_test {
namespace {

// Checks the host message table from three sides: which ids it holds, the size rules its rows
// carry, and what the core answers when an id or a size is wrong. The table tests call
// AllHostMessages, FindHostMessage and SizeRuleHolds directly and need no core. The last test
// builds a PlayerCore through CoreFixture and sees such refusals as -1.
TEST(HostDispatchTable, EveryMessageIdIsListedExactlyOnce) {
  std::vector<uint32_t> ids;
  for (uint32_t id = 0x1003; id <= 0x1009; ++id) ids.push_back(id);
  for (uint32_t id = 0x100C; id <= 0x103D; ++id) ids.push_back(id);
  ids.insert(ids.end(), {0x1040, 0x1041});
  for (uint32_t id = 0x1100; id <= 0x1119; ++id) ids.push_back(id);
  ids.insert(ids.end(), {0x80000002, 0x80000004, 0x80000005, 0x80000006, 0x80000007, 0x80000008, 0x80000009});

  std::map<uint32_t, int> seen;
  for (const HostMessageRow* row : AllHostMessages()) {
    ++seen[row->id];
    EXPECT_TRUE(std::string(row->name).starts_with("HOSTMSG_")) << std::hex << row->id;
  }
  // seen[id] adds a zero entry for an id the table lacks, so a missing row fails the count of 1
  // here instead of going unnoticed.
  for (uint32_t id : ids) {
    EXPECT_EQ(seen[id], 1) << std::hex << id;
    ASSERT_NE(FindHostMessage(id), nullptr) << std::hex << id;
    EXPECT_EQ(FindHostMessage(id)->id, id);
  }
  // After the loop the map holds the union of ids and the table, 7 + 50 + 2 + 26 + 7 = 92 entries;
  // a larger size means the table has a row that ids does not list.
  EXPECT_EQ(seen.size(), ids.size());
  // These are the gaps and the edges just outside the listed ranges, where a range lookup that is
  // off by one would show.
  for (uint32_t id : {0x1000u, 0x1001u, 0x1002u, 0x100Au, 0x100Bu, 0x103Eu, 0x103Fu, 0x1042u, 0x10FFu, 0x111Au,
                      0x80000001u, 0x80000003u, 0x8000000Au})
    EXPECT_EQ(FindHostMessage(id), nullptr) << std::hex << id;
}

TEST(HostDispatchTable, SizeRules) {
  using namespace size_rule;
  // As long as the largest size claimed below, 32.
  char buffer[32] = {};
  const struct {
    SizeRule rule;
    bool given;  // non-null buffer
    uint32_t size;
    bool holds;
  } cases[] = {
      {Any(), false, 0, true},
      {Any(), true, 7, true},
      {Exactly(4), true, 4, true},
      {Exactly(4), true, 3, false},
      {Exactly(4), true, 8, false},
      {Exactly(4), false, 4, false},
      {AtLeast(24), true, 24, true},
      {AtLeast(24), true, 32, true},
      {AtLeast(24), true, 23, false},
      {AtLeast(24), false, 24, false},
      {Required(), true, 1, true},
      {Required(), true, 0, false},
      {Required(), false, 5, false},
      {NonNull(), true, 0, true},
      {NonNull(), false, 4, false},
      {OptionalOrExactly(4), false, 0, true},
      {OptionalOrExactly(4), false, 4, true},
      {OptionalOrExactly(4), true, 0, true},
      {OptionalOrExactly(4), true, 4, true},
      {OptionalOrExactly(4), true, 2, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SizeRuleHolds(c.rule, c.given ? buffer : nullptr, c.size), c.holds)
        << static_cast<int>(c.rule.kind) << " n=" << c.rule.n << " given=" << c.given << " size=" << c.size;
}

// Pointer values and records take the sizes of our own types; plain numbers stay 4 bytes.
TEST(HostDispatchTable, SizesComeFromOurTypes) {
  // With 8-byte pointers the in size here is 8 while the out size below stays 4, so a row must not
  // use one constant for both.
  EXPECT_EQ(FindHostMessage(HOSTMSG_ADD_COMMAND)->in.n, sizeof(GenModule*));
  EXPECT_EQ(FindHostMessage(HOSTMSG_ADD_COMMAND)->out.n, 4u);
  EXPECT_EQ(FindHostMessage(HOSTMSG_GET_PLAYLIST_ITEM)->out.n, sizeof(MediaItem*));
  EXPECT_EQ(FindHostMessage(HOSTMSG_FORWARD_KEY)->in.n, sizeof(HostWindowMessage));
  EXPECT_EQ(FindHostMessage(HOSTMSG_FREE_READER)->in.n, sizeof(ReaderRecord));
  EXPECT_EQ(FindHostMessage(HOSTMSG_GET_DECODER_COPY)->out.n, sizeof(DecModule));
}

class HostDispatchCore : public CoreFixture {};

TEST_F(HostDispatchCore, UnknownIdsAndFailedSizeRulesAnswerMinusOne) {
  PlayerCore& core = MakeCore();
  uint32_t word = 0;
  EXPECT_EQ(core.HandleHostMessage(0x1001, &word, 4, &word, 4), -1);
  EXPECT_EQ(core.SendHostMessage(0x1001, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(core.HandleHostMessage(0xFFFFFFFF, nullptr, 0, nullptr, 0), -1);
  // A position marker with a short out buffer is a failure, not a success.
  EXPECT_EQ(core.HandleHostMessage(HOSTMSG_ADD_POSITION_MARKER, &word, 4, &word, 2), -1);
}

}  // namespace
}  // namespace orv::testing::core_host_dispatch_test
