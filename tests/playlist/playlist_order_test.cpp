// Next, previous and peek under repeat, shuffle and manual advance; the shuffle history.
#include <gtest/gtest.h>

#include <set>

#include "foundation/settings.h"
#include "platform/time/time.h"
#include "platform/ui/ui.h"
#include "playlist/playlist.h"
#include "playlist_test_support.h"

namespace orv::playlist_playlist_order_test {
namespace {

using namespace orv::testing;
using M = std::tuple<plat::ui::UINT, intptr_t, intptr_t>;

class PlayOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    HeardLog().clear();
    listener_ = MakeRecorder();
    list_.AddListener(listener_);
    GetSettings().manualPlaylistAdvance = 0;
    SeedShuffleRandom(1234);
  }
  void TearDown() override {
    GetSettings().manualPlaylistAdvance = 0;
    plat::ui::DestroyWindow(listener_);
  }
  void Shuffle(int count, int32_t start) {
    core_.shuffle = true;
    Fill(list_, count);
    list_.SetCurrent(start);
    list_.ResetShuffleHistory(1.0f);
  }

  plat::time::FakeClock clock_;
  plat::time::ScopedTestClock useClock_{clock_};
  FakeCore core_;
  Playlist list_{&core_};
  plat::ui::HWND listener_ = nullptr;
};

TEST_F(PlayOrder, InOrderTable) {
  struct Case {
    bool repeat;
    int32_t manualAdvance;
    int32_t manual;
    int32_t count;
    int32_t current;
    int32_t result;
    int32_t after;
    bool moved;
  } cases[] = {
      {false, 0, 0, 3, 2, 0, 0, true},  // automatic advance off the end stops on entry 0
      {false, 0, 1, 3, 2, 1, 0, true},  // the user's Next wraps and plays on
      {false, 0, 0, 3, 0, 1, 1, true},  {false, 0, 0, 3, -1, 1, 0, true},
      {true, 0, 0, 3, 2, 1, 0, true},                                        // repeat wraps
      {false, 1, 0, 3, 1, 0, 1, false},                                      // manual advance: playback stops here
      {false, 1, 0, 3, -1, 1, 0, true},                                      // ... unless nothing is current
      {true, 1, 0, 3, 1, 1, 1, true},                                        // with repeat the entry plays again
      {true, 1, 1, 3, 1, 1, 2, true},                                        // a user's Next still advances
      {false, 1, 1, 3, 2, 1, 0, true},  {false, 0, 1, 0, -1, 0, -1, false},  // empty list
  };
  for (const Case& c : cases) {
    list_.Clear();
    Fill(list_, c.count);
    list_.SetCurrent(c.current);
    core_.repeat = c.repeat;
    GetSettings().manualPlaylistAdvance = c.manualAdvance;
    HeardLog().clear();
    SCOPED_TRACE(::testing::Message() << "repeat " << c.repeat << " mpa " << c.manualAdvance << " manual " << c.manual
                                      << " current " << c.current);
    EXPECT_EQ(list_.Next(c.manual), c.result);
    EXPECT_EQ(list_.GetCurrentIndex(), c.after);
    const std::vector<M> expected = c.moved ? std::vector<M>{{WMU_PL_CURRENT_CHANGED, c.after, 0}} : std::vector<M>{};
    EXPECT_EQ(Messages(listener_), expected);
  }
}

TEST_F(PlayOrder, PreviousInOrderTable) {
  struct Case {
    bool repeat;
    int32_t current;
    int32_t result;
    int32_t after;
  } cases[] = {{false, -1, 0, -1}, {false, 0, 0, 0}, {true, 0, 1, 3}, {false, 2, 1, 1}};
  for (const Case& c : cases) {
    list_.Clear();
    Fill(list_, 4);
    list_.SetCurrent(c.current);
    core_.repeat = c.repeat;
    EXPECT_EQ(list_.Previous(), c.result) << c.current;
    EXPECT_EQ(list_.GetCurrentIndex(), c.after) << c.current;
  }
  list_.Clear();
  EXPECT_EQ(list_.Previous(), 0);
}

TEST_F(PlayOrder, WithoutOwnerThereIsNoPlayOrder) {
  Playlist plain;
  Fill(plain, 3);
  plain.SetCurrent(1);
  plain.SetPendingCurrentPath(u"/m/x.mp3");
  char16_t buffer[64] = {u'x'};
  EXPECT_EQ(plain.Next(1), 0);
  EXPECT_EQ(plain.Previous(), 0);
  EXPECT_EQ(plain.PeekNext(1, buffer, 64), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(plain.GetCurrentIndex(), 1);
  EXPECT_TRUE(plain.GetPendingCurrentPath().empty());
}

TEST_F(PlayOrder, ShuffleWithoutRepeatVisitsEveryEntryOnce) {
  Shuffle(4, 0);
  std::set<int32_t> reached;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(list_.Next(0), 1);
    reached.insert(list_.GetCurrentIndex());
  }
  EXPECT_EQ(reached, (std::set<int32_t>{1, 2, 3}));
  const int32_t last = list_.GetCurrentIndex();
  HeardLog().clear();
  EXPECT_EQ(list_.Next(1), 0);
  EXPECT_EQ(list_.GetCurrentIndex(), last);
  EXPECT_TRUE(Messages(listener_).empty());
}

TEST_F(PlayOrder, ShuffleWithRepeatStartsARoundFromTheCurrentEntry) {
  core_.repeat = true;
  Shuffle(4, 0);
  for (int i = 0; i < 3; ++i) list_.Next(0);
  ASSERT_EQ(list_.ShuffleHistory().size(), 4u);
  const int32_t last = list_.GetCurrentIndex();
  EXPECT_EQ(list_.Next(0), 1);
  // floor(4 x 0.8) = 3 slots dropped; the kept one holds the entry that was current.
  ASSERT_EQ(list_.ShuffleHistory().size(), 2u);
  EXPECT_EQ(list_.ShuffleHistory()[0], last);
  EXPECT_NE(list_.GetCurrentIndex(), last);
  EXPECT_EQ(list_.HistoryPosition(), 2);
  // The rest of the round still reaches every other entry once.
  std::set<int32_t> reached{list_.GetCurrentIndex()};
  for (int i = 0; i < 2; ++i) {
    list_.Next(0);
    reached.insert(list_.GetCurrentIndex());
  }
  EXPECT_EQ(reached.size(), 3u);
  EXPECT_EQ(reached.count(last), 0u);
}

TEST_F(PlayOrder, PreviousThenNextReplaysForwardHistory) {
  Shuffle(6, 0);
  std::vector<int32_t> visited{0};
  for (int i = 0; i < 3; ++i) {
    list_.Next(1);
    visited.push_back(list_.GetCurrentIndex());
  }
  EXPECT_EQ(list_.Previous(), 1);
  EXPECT_EQ(list_.GetCurrentIndex(), visited[2]);
  EXPECT_EQ(list_.Previous(), 1);
  EXPECT_EQ(list_.GetCurrentIndex(), visited[1]);
  const auto history = list_.ShuffleHistory();
  EXPECT_EQ(list_.Next(1), 1);
  EXPECT_EQ(list_.GetCurrentIndex(), visited[2]);
  EXPECT_EQ(list_.Next(1), 1);
  EXPECT_EQ(list_.GetCurrentIndex(), visited[3]);
  EXPECT_EQ(list_.ShuffleHistory(), history);  // nothing new was drawn
  // At the start of the history there is nothing before.
  list_.ResetShuffleHistory(1.0f);
  EXPECT_EQ(list_.Previous(), 0);
}

TEST_F(PlayOrder, PeekNextPreviewsTheRealNextEntry) {
  Shuffle(8, 3);
  char16_t buffer[64];
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(list_.PeekNext(1, buffer, 64), 1);
    const int32_t current = list_.GetCurrentIndex();
    const int32_t position = list_.HistoryPosition();
    EXPECT_EQ(list_.GetCurrentIndex(), current);
    list_.Next(0);
    EXPECT_EQ(std::u16string(buffer), list_.GetEntryPath(list_.GetCurrentIndex()));
    EXPECT_EQ(list_.HistoryPosition(), position + 1);
  }
  // Two steps ahead, then a buffer too small for the path, then no steps.
  EXPECT_EQ(list_.PeekNext(2, buffer, 64), 1);
  const std::u16string two = buffer;
  list_.Next(0);
  list_.Next(0);
  EXPECT_EQ(two, list_.GetEntryPath(list_.GetCurrentIndex()));
  buffer[0] = u'x';
  list_.PeekNext(1, buffer, 8);  // "/m/N.mp3" is 8 units: does not fit
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(list_.PeekNext(0, buffer, 64), 0);
  EXPECT_EQ(buffer[0], 0);
}

// A plug-in's step count is not trusted to be small: in order it folds onto one turn of the list, a shuffle
// peek past one pass is refused, and neither loops for billions of steps.
TEST_F(PlayOrder, LongPeeksEndAtOnce) {
  char16_t buffer[64];
  EXPECT_EQ(list_.PeekNext(2000000000, buffer, 64), 0);  // an empty list
  Fill(list_, 5);
  list_.SetCurrent(1);
  for (bool repeat : {false, true}) {
    core_.repeat = repeat;
    EXPECT_EQ(list_.PeekNext(3, buffer, 64), 1);
    const std::u16string three = buffer;
    EXPECT_EQ(list_.PeekNext(3 + 5 * 400000000, buffer, 64), 1);
    EXPECT_EQ(std::u16string(buffer), three);
    EXPECT_EQ(list_.GetCurrentIndex(), 1);
  }
  core_.shuffle = true;
  list_.ResetShuffleHistory(1.0f);
  const auto history = list_.ShuffleHistory();
  EXPECT_EQ(list_.PeekNext(2000000000, buffer, 64), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(list_.ShuffleHistory(), history);
}

TEST_F(PlayOrder, SameSeedSameShuffle) {
  auto run = [this] {
    list_.Clear();
    SeedShuffleRandom(99);
    Shuffle(9, 0);
    std::vector<int32_t> order;
    for (int i = 0; i < 8; ++i) {
      list_.Next(0);
      order.push_back(list_.GetCurrentIndex());
    }
    return order;
  };
  EXPECT_EQ(run(), run());
}

TEST_F(PlayOrder, HistoryFollowsInsertionsRemovalsAndMoves) {
  Shuffle(5, 0);
  list_.Next(1);
  list_.Next(1);
  list_.Next(1);
  std::vector<std::u16string> played;
  for (int32_t v : list_.ShuffleHistory()) played.push_back(list_.GetEntryPath(v));
  auto paths = [&] {
    std::vector<std::u16string> out;
    for (int32_t v : list_.ShuffleHistory()) out.push_back(list_.GetEntryPath(v));
    return out;
  };
  list_.Insert(u"/m/new.mp3", 0, nullptr, -2);
  EXPECT_EQ(paths(), played);
  list_.Move(0, 5, 1);
  EXPECT_EQ(paths(), played);
  list_.Move(1, 3, 0);
  EXPECT_EQ(paths(), played);

  // Removing a played entry drops its slot and the position with it.
  const int32_t position = list_.HistoryPosition();
  const int32_t second = list_.ShuffleHistory()[1];
  list_.Remove(second);
  played.erase(played.begin() + 1);
  EXPECT_EQ(paths(), played);
  EXPECT_EQ(list_.HistoryPosition(), position - 1);
}

TEST_F(PlayOrder, CompactionDropsRepeatedSlots) {
  // Shuffle with repeat over three entries for a while: rounds leave repeated values behind.
  core_.repeat = true;
  Shuffle(3, 0);
  for (int i = 0; i < 7; ++i) list_.Next(0);
  int32_t position = list_.HistoryPosition();
  list_.CompactShuffleHistory(&position);
  const auto& history = list_.ShuffleHistory();
  std::set<int32_t> distinct(history.begin(), history.end());
  EXPECT_LE(history.size(), 3u);
  EXPECT_EQ(distinct.size(), history.size());
  EXPECT_LE(position, static_cast<int32_t>(history.size()));
  // Entries removed from the list leave no slot naming them.
  list_.Remove(2);
  list_.Remove(1);
  position = list_.HistoryPosition();
  list_.CompactShuffleHistory(&position);
  for (int32_t v : list_.ShuffleHistory()) EXPECT_EQ(v, 0);
}

TEST_F(PlayOrder, TrimKeepsTheNewestSlots) {
  Shuffle(10, 0);
  for (int i = 0; i < 9; ++i) list_.Next(1);
  const auto full = list_.ShuffleHistory();
  int32_t position = 0;
  list_.TrimShuffleHistory(0.8f, -1, &position);  // floor(10 x 0.8) = 8 dropped
  EXPECT_EQ(list_.ShuffleHistory(), std::vector<int32_t>(full.end() - 2, full.end()));
  EXPECT_EQ(position, 2);
  list_.TrimShuffleHistory(0.8f, 5, &position);  // never fewer than one dropped, one kept
  EXPECT_EQ(list_.ShuffleHistory(), std::vector<int32_t>{5});
  list_.TrimShuffleHistory(1.0f, -1, &position);
  EXPECT_TRUE(list_.ShuffleHistory().empty());
  EXPECT_EQ(position, 0);
}

TEST_F(PlayOrder, SingleEntryShuffleRepeatKeepsPlayingIt) {
  core_.repeat = true;
  Shuffle(1, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list_.Next(0), 1);
    EXPECT_EQ(list_.GetCurrentIndex(), 0);
    EXPECT_LE(list_.HistoryPosition(), static_cast<int32_t>(list_.ShuffleHistory().size()));
  }
}

TEST_F(PlayOrder, ManualAdvanceWithNothingCurrentDrawsInShuffle) {
  GetSettings().manualPlaylistAdvance = 1;
  Shuffle(5, -1);
  EXPECT_EQ(list_.Next(0), 1);
  EXPECT_GE(list_.GetCurrentIndex(), 0);
  EXPECT_LT(list_.GetCurrentIndex(), 5);
}

}  // namespace
}  // namespace orv::playlist_playlist_order_test
