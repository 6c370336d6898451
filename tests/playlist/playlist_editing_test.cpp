// Editing a playlist and what its listener windows hear.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "playlist/playlist.h"
#include "playlist_test_support.h"

namespace orv::playlist_playlist_editing_test {
namespace {

using namespace orv::testing;
using plat::ui::HWND;
using M = std::tuple<plat::ui::UINT, intptr_t, intptr_t>;

// Each test edits a fresh list_ that has one recorder window as its listener, then compares both
// the list's state and the exact sequence of messages that window recorded. The log behind
// HeardLog() is shared by all recorder windows, so SetUp empties it, and a test empties it again
// after its preparations so that only the step under examination is compared. Heard() picks out
// the messages of listener_; further windows are read with Messages(window) and need their own
// cleanup.
class PlaylistEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    HeardLog().clear();
    listener_ = MakeRecorder();
    list_.AddListener(listener_);
  }
  // Runs before list_ is destructed, so the list may still hold the handle of a window that is
  // already gone.
  void TearDown() override { plat::ui::DestroyWindow(listener_); }

  std::vector<M> Heard() { return Messages(listener_); }

  Playlist list_;
  HWND listener_ = nullptr;
};

TEST_F(PlaylistEditing, InsertBeforeCurrentMovesItUp) {
  Fill(list_, 5);
  list_.SetCurrent(3);
  HeardLog().clear();
  // Inserting at 0 pushes the current entry from 3 to 4. The same entry stays current, but its
  // index changed, so a second notice carrying 4 follows the insertion notice.
  EXPECT_EQ(list_.Insert(u"/m/new.mp3", 0, nullptr, 5000), 0);
  EXPECT_EQ(list_.GetCurrentIndex(), 4);
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_ENTRY_INSERTED, 0, 0}, {WMU_PL_CURRENT_CHANGED, 4, 0}}));
  // Without a title the given length is ignored: the entry is still to be read.
  EXPECT_EQ(list_.GetEntryLength(0), -2);
  EXPECT_EQ(list_.GetEntryInfoPending(0), 1);
}

TEST_F(PlaylistEditing, InsertPositionsAndEntryForms) {
  // An empty path is refused with -1 and adds nothing.
  EXPECT_EQ(list_.Insert(u"", 0, nullptr, -2), -1);
  EXPECT_EQ(list_.GetCount(), 0);
  std::u16string title = u"Song";
  // Positions outside the list still give a valid place: -7 on the empty list gives 0, and 99 on a
  // list of one gives 1, the end.
  EXPECT_EQ(list_.Insert(u"/a", -7, &title, 2000), 0);
  EXPECT_EQ(list_.Insert(u"/b", 99, &title, -2), 1);
  // Pushes /b from 1 to 2, so below index 1 is /c and index 2 is /b. The length -1 (endless)
  // counts as known while -2 does not, which leaves /b as the one pending entry.
  EXPECT_EQ(list_.Insert(u"/c", 1, &title, -1), 1);
  EXPECT_EQ(Paths(list_), (std::vector<std::u16string>{u"/a", u"/c", u"/b"}));
  EXPECT_EQ(list_.GetEntryInfoPending(0), 0);  // title and length known
  EXPECT_EQ(list_.GetEntryInfoPending(2), 1);  // length unknown
  EXPECT_EQ(list_.GetEntryLength(1), -1);
  EXPECT_EQ(list_.CountPendingEntries(), 1);
}

TEST_F(PlaylistEditing, BatchHoldsInsertionsUntilClosed) {
  list_.BeginBatch(1);
  for (int i = 0; i < 10; ++i) list_.Insert(u"/m/x.mp3", -1, nullptr, -2);
  list_.Notify(WMU_PL_BATCH, 0, 0);  // other notices pass at once
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_BATCH, 0, 0}}));
  HeardLog().clear();
  list_.BeginBatch(0);
  std::vector<M> expected;
  // Appending to an empty list puts the i-th entry at index i, and both message parameters carry
  // that index. The held notices must come out in insertion order.
  for (int i = 0; i < 10; ++i) expected.push_back({WMU_PL_ENTRY_INSERTED, i, i});
  // One current notice ends the drain, however many insertions were held; it says -1 because no
  // entry was ever made current.
  expected.push_back({WMU_PL_CURRENT_CHANGED, -1, 0});
  EXPECT_EQ(Heard(), expected);
  HeardLog().clear();
  list_.BeginBatch(0);  // closing a closed batch sends nothing
  EXPECT_TRUE(Heard().empty());
}

TEST_F(PlaylistEditing, ListenerOpeningABatchWhileTheQueueDrainsRequeues) {
  list_.BeginBatch(1);
  for (int i = 0; i < 3; ++i) list_.Insert(u"/m/x.mp3", -1, nullptr, -2);
  SetReaction(listener_, [&](plat::ui::UINT m, plat::ui::WPARAM wp, plat::ui::LPARAM) {
    // Reopens the batch from inside the first delivered notice. The drain must notice this after
    // each message: entries 1 and 2 go back to waiting, yet the closing current notice is still
    // sent.
    if (m == WMU_PL_ENTRY_INSERTED && wp == 0) list_.BeginBatch(1);
    return plat::ui::LRESULT{0};
  });
  list_.BeginBatch(0);
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_ENTRY_INSERTED, 0, 0}, {WMU_PL_CURRENT_CHANGED, -1, 0}}));
  HeardLog().clear();
  SetReaction(listener_, nullptr);
  // Delivers only the two notices held back; entry 0 was already told and must not be repeated.
  list_.BeginBatch(0);
  EXPECT_EQ(
      Heard(),
      (std::vector<M>{{WMU_PL_ENTRY_INSERTED, 1, 1}, {WMU_PL_ENTRY_INSERTED, 2, 2}, {WMU_PL_CURRENT_CHANGED, -1, 0}}));
}

TEST_F(PlaylistEditing, RemoveKeepsCurrentOnTheFollowingEntry) {
  Fill(list_, 1);
  list_.SetCurrent(0);
  HeardLog().clear();
  list_.Remove(0);
  EXPECT_EQ(list_.GetCurrentIndex(), -1);
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_ENTRY_REMOVED, 0, 0}, {WMU_PL_CURRENT_CHANGED, -1, 0}}));

  // The list is empty again here, so the paths are /m/0.mp3 to /m/2.mp3. Removing entry 0 leaves
  // the current index at 0, but it now stands for /m/1.mp3.
  Fill(list_, 3);
  list_.SetCurrent(0);
  list_.Remove(0);
  EXPECT_EQ(list_.GetCurrentIndex(), 0);
  EXPECT_EQ(list_.GetEntryPath(0), u"/m/1.mp3");
  // Two entries remain, so index 1 is the last one and has no follower to take its place.
  list_.SetCurrent(1);
  list_.Remove(1);  // the entry before the removed current one becomes current
  EXPECT_EQ(list_.GetCurrentIndex(), 0);
  HeardLog().clear();
  // Only index 0 exists now; positions past the end or negative change nothing and send nothing.
  list_.Remove(5);
  list_.Remove(-1);
  EXPECT_TRUE(Heard().empty());
  EXPECT_EQ(list_.GetCount(), 1);
}

TEST_F(PlaylistEditing, SetCurrentClampsAndAlwaysTells) {
  struct Case {
    // Only -1 means no current entry; other negatives go to the first entry and too large ones to
    // the last, while an empty list always gives -1. The first case sets -1 where it already is -1
    // and still expects a notice.
    int32_t count, index, expected;
  } cases[] = {{3, -1, -1}, {3, -5, 0}, {3, 99, 2}, {3, 1, 1}, {0, 2, -1}};
  for (const Case& c : cases) {
    list_.Clear();
    Fill(list_, c.count);
    HeardLog().clear();
    list_.SetCurrent(c.index);
    EXPECT_EQ(list_.GetCurrentIndex(), c.expected) << c.count << " " << c.index;
    EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_CURRENT_CHANGED, c.expected, 0}}));
  }
}

TEST_F(PlaylistEditing, SavedCurrentIndexIsBroughtIntoTheList) {
  Fill(list_, 3);
  HeardLog().clear();
  // Differs from SetCurrent in two ways: -9 gives -1 instead of 0, and listeners are told nothing.
  for (auto [saved, expected] : {std::pair{7, 2}, {-9, -1}, {1, 1}, {-1, -1}}) {
    list_.RestoreCurrentIndex(saved);
    EXPECT_EQ(list_.GetCurrentIndex(), expected) << saved;
  }
  EXPECT_TRUE(Heard().empty());
  list_.Clear();
  list_.RestoreCurrentIndex(4);
  EXPECT_EQ(list_.GetCurrentIndex(), -1);
}

TEST_F(PlaylistEditing, StepwiseMoveShiftsAndSendsOneMoveNotice) {
  Fill(list_, 5);
  list_.SetCurrent(0);
  HeardLog().clear();
  // With a third argument of 1 the entry walks one place at a time, 0 to 1 to 2 to 3, and its
  // neighbours shift down. The current index follows it with a notice per step, and the single
  // move notice comes last.
  list_.Move(0, 3, 1);
  EXPECT_EQ(Paths(list_),
            (std::vector<std::u16string>{u"/m/1.mp3", u"/m/2.mp3", u"/m/3.mp3", u"/m/0.mp3", u"/m/4.mp3"}));
  EXPECT_EQ(list_.GetCurrentIndex(), 3);
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_CURRENT_CHANGED, 1, 0},
                                     {WMU_PL_CURRENT_CHANGED, 2, 0},
                                     {WMU_PL_CURRENT_CHANGED, 3, 0},
                                     {WMU_PL_ENTRY_MOVED, 1, 3 << 16}}));
}

TEST_F(PlaylistEditing, DirectMoveSwapsTwoEntries) {
  Fill(list_, 5);
  list_.SetCurrent(2);
  HeardLog().clear();
  // With a third argument of 0 entries 4 and 1 trade places and those between stay put, so current
  // index 2 needs no notice. The notice packs the source in the low 16 bits and the target in the
  // high ones: 4 + 65536 = 65540.
  list_.Move(4, 1, 0);
  EXPECT_EQ(Paths(list_),
            (std::vector<std::u16string>{u"/m/0.mp3", u"/m/4.mp3", u"/m/2.mp3", u"/m/3.mp3", u"/m/1.mp3"}));
  EXPECT_EQ(list_.GetCurrentIndex(), 2);
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_ENTRY_MOVED, 0, 4 | (1 << 16)}}));
  HeardLog().clear();
  // Valid indices are 0 to 4. A move onto itself, a target one past the end and a negative source
  // are all ignored.
  list_.Move(2, 2, 1);
  list_.Move(0, 5, 1);
  list_.Move(-1, 2, 0);
  EXPECT_TRUE(Heard().empty());
}

TEST(PlaylistMovePacking, HalvesNeverOverlap) {
  // Positions above 0xFFFF keep only their low 16 bits: 0x1ABCD comes back as 0xABCD. What matters
  // is that the lost bits never spill into the other half.
  struct Case {
    int32_t from, to;
  } cases[] = {{3, 0}, {0, 3}, {0xFFFF, 0xFFFF}, {0x1ABCD, 2}, {2, 0x12345}, {40000, 50000}};
  for (const Case& c : cases) {
    plat::ui::LPARAM packed = PackMove(c.from, c.to);
    // 50000 << 16 is 3276800000, more than a signed 32-bit value holds, so a high half computed
    // that way would turn the result negative. The pair 0xFFFF, 0xFFFF reaches the upper bound
    // exactly.
    EXPECT_GE(packed, 0);
    EXPECT_LE(packed, plat::ui::LPARAM{0xFFFFFFFF});
    EXPECT_EQ(MoveFrom(packed), c.from & 0xFFFF);
    EXPECT_EQ(MoveTo(packed), c.to & 0xFFFF);
  }
}

TEST_F(PlaylistEditing, UpdateEntryInfoTitleRules) {
  struct Case {
    const char16_t* before;
    const char16_t* given;
    const char16_t* after;
  } cases[] = {
      {u"Real Song", u"abc://stream title", u"Real Song"},     // a stream title keeps a real one
      {u"ABC://old", u"abc://new", u"abc://new"},              // same scheme, any case
      {u"Real Song", u"a_c://x", u"a_c://x"},                  // not a scheme: always replaces
      {u"Real Song", u"abcdefghijk://x", u"abcdefghijk://x"},  // 11 letters: no scheme
      {u"Real Song", u"abcdefghij://x", u"Real Song"},         // 10 letters: a scheme
      {u"Real Song", u"://x", u"Real Song"},                   // an empty scheme counts too
      {u"", u"abc://x", u"abc://x"},                           // nothing to protect
      {u"Old", u"New", u"New"},
  };
  for (const Case& c : cases) {
    list_.Clear();
    std::u16string before = c.before;
    list_.Insert(u"/m/a.mp3", -1, &before, 1000);
    std::u16string given = c.given;
    // The path has to match the entry's own, or the call would be treated as news about a
    // different file and the title rules would not be reached.
    list_.UpdateEntryInfo(0, u"/m/a.mp3", &given, -2);
    // An entry without a title shows its file name, so an empty `after` is compared with a.mp3.
    EXPECT_EQ(list_.GetEntryDisplayName(0), std::u16string(c.after).empty() ? u"a.mp3" : c.after)
        << std::string(given.begin(), given.end());
  }
}

TEST_F(PlaylistEditing, UpdateEntryInfoLengthsAndNotices) {
  std::u16string title = u"Song";
  list_.Insert(u"/m/a.mp3", -1, &title, 1000);
  HeardLog().clear();

  list_.UpdateEntryInfo(0, u"/m/a.mp3", nullptr, -1);  // endless never replaces a known length
  EXPECT_EQ(list_.GetEntryLength(0), 1000);
  EXPECT_TRUE(Heard().empty());

  // A null title with -2 resets the entry, unlike the -1 above, and raises its pending mark from 0
  // to 1.
  list_.UpdateEntryInfo(0, u"/m/a.mp3", nullptr, -2);  // unknown again, and pending
  EXPECT_EQ(list_.GetEntryLength(0), -2);
  EXPECT_EQ(list_.GetEntryInfoPending(0), 1);
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_ENTRY_CHANGED, 0, 0}}));

  HeardLog().clear();
  // The same -2 as in the step before, but now with a title: the pending mark falls back to 0
  // instead of being raised.
  list_.UpdateEntryInfo(0, u"/m/a.mp3", &title, -2);  // same title, no length: done, silently
  EXPECT_EQ(list_.GetEntryInfoPending(0), 0);
  EXPECT_TRUE(Heard().empty());

  list_.SetCurrent(0);
  HeardLog().clear();
  // Needs the SetCurrent(0) above, since -1 is resolved through the current index. The old title
  // goes with the old path, so the name falls back to b.mp3, and the notice is the one for changed
  // entries, not for a single entry.
  list_.UpdateEntryInfo(-1, u"/m/b.mp3", nullptr, 3000);  // -1 = current; a new path
  EXPECT_EQ(list_.GetEntryPath(0), u"/m/b.mp3");
  EXPECT_EQ(list_.GetEntryDisplayName(0), u"b.mp3");
  EXPECT_EQ(list_.GetEntryLength(0), 3000);
  EXPECT_EQ(list_.GetEntryInfoPending(0), 1);
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_ENTRIES_CHANGED, 0, 0}}));

  HeardLog().clear();
  // The path differs here too, but the call names index 0 and brings a title. Path and length stay
  // as they are; only the pending mark falls from 1 to 0.
  list_.UpdateEntryInfo(0, u"/m/a.mp3", &title, 5000);  // late result for the replaced entry
  EXPECT_EQ(list_.GetEntryPath(0), u"/m/b.mp3");
  EXPECT_EQ(list_.GetEntryLength(0), 3000);
  EXPECT_EQ(list_.GetEntryInfoPending(0), 0);
  EXPECT_TRUE(Heard().empty());

  list_.UpdateEntryInfo(7, u"/m/b.mp3", nullptr, 1);
  EXPECT_TRUE(Heard().empty());
}

TEST_F(PlaylistEditing, MarkEntryInfoPendingCountsFailures) {
  list_.Insert(u"/m/a.mp3", -1, nullptr, -2);
  // An entry inserted without a title starts at 1 and each failure adds one, so two failures make
  // 3. Success sets 0, and from there failures no longer count.
  list_.MarkEntryInfoPending(0, false);
  list_.MarkEntryInfoPending(0, false);
  EXPECT_EQ(list_.GetEntryInfoPending(0), 3);
  list_.MarkEntryInfoPending(0, true);
  EXPECT_EQ(list_.GetEntryInfoPending(0), 0);
  list_.MarkEntryInfoPending(0, false);  // known stays known
  EXPECT_EQ(list_.GetEntryInfoPending(0), 0);
  list_.MarkEntryInfoPending(3, true);
}

TEST_F(PlaylistEditing, DisplayNameAndCurrentPath) {
  list_.Insert(u"/music/album/track.mp3", -1, nullptr, -2);
  // 277 units long, with the last separator at index 271. The first 260 units hold one slash and
  // 259 letters, so the name found is those 259 letters.
  std::u16string longPath = u"/" + std::u16string(270, u'a') + u"/b.mp3";
  list_.Insert(longPath, -1, nullptr, -2);
  list_.Insert(u"noslash", -1, nullptr, -2);
  EXPECT_EQ(list_.GetEntryDisplayName(0), u"track.mp3");
  // Cut to 260 units before the search: the last separator lies beyond the cut.
  EXPECT_EQ(list_.GetEntryDisplayName(1), longPath.substr(1, 259));
  EXPECT_EQ(list_.GetEntryDisplayName(2), u"noslash");
  EXPECT_EQ(list_.GetEntryDisplayName(3), u"");
  EXPECT_EQ(list_.GetEntryPath(-1), u"");

  // Filled beforehand so that the check below shows a terminator being written even when there is
  // no current entry.
  char16_t buffer[8] = {u'x', u'x'};
  EXPECT_EQ(list_.CopyCurrentPath(buffer, 8), -1);
  EXPECT_EQ(buffer[0], 0);
  list_.SetCurrent(0);
  EXPECT_EQ(list_.CopyCurrentPath(buffer, 8), 0);
  // Eight units leave room for seven characters and the terminator, so the path is cut, not
  // refused.
  EXPECT_EQ(std::u16string(buffer), u"/music/");
  EXPECT_EQ(list_.CopyCurrentPath(nullptr, 8), 0);
  std::u16string path;
  EXPECT_EQ(list_.GetCurrentPath(&path), 0);
  EXPECT_EQ(path, u"/music/album/track.mp3");
}

TEST_F(PlaylistEditing, ClearTellsClearedThenCurrent) {
  Fill(list_, 3);
  list_.SetCurrent(1);
  list_.SetTitle(u"Kept");
  HeardLog().clear();
  list_.Clear();
  EXPECT_EQ(list_.GetCount(), 0);
  EXPECT_EQ(list_.GetTitle(), u"Kept");
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_CLEARED, 0, 0}, {WMU_PL_CURRENT_CHANGED, -1, 0}}));
}

TEST_F(PlaylistEditing, ListenerMayRemoveItselfAndOthersWhileTold) {
  HWND second = MakeRecorder();
  HWND third = MakeRecorder();
  list_.AddListener(second);
  list_.AddListener(third);
  // The first listener leaves and throws out the third, whose window it also destroys.
  SetReaction(listener_, [&](plat::ui::UINT m, plat::ui::WPARAM, plat::ui::LPARAM) {
    if (m == WMU_PL_TITLE_CHANGED) {
      // Listeners stand in the order listener_, second, third. Changing the list in the middle of
      // a notice must neither make the loop skip second nor let it reach third.
      list_.RemoveListener(listener_);
      list_.RemoveListener(third);
      plat::ui::DestroyWindow(third);
    }
    return plat::ui::LRESULT{0};
  });
  list_.SetTitle(u"x");
  EXPECT_EQ(Messages(listener_).size(), 1u);
  EXPECT_EQ(Messages(second).size(), 1u);
  EXPECT_TRUE(Messages(third).empty());
  EXPECT_EQ(list_.Listeners(), std::vector<HWND>{second});

  // A listener that removes itself while a batch drains hears no more of it.
  SetReaction(second, [&](plat::ui::UINT m, plat::ui::WPARAM, plat::ui::LPARAM) {
    if (m == WMU_PL_ENTRY_INSERTED) list_.RemoveListener(second);
    return plat::ui::LRESULT{0};
  });
  HeardLog().clear();
  list_.BeginBatch(1);
  list_.Insert(u"/a", -1, nullptr, -2);
  list_.Insert(u"/b", -1, nullptr, -2);
  list_.BeginBatch(0);
  // The notice for /b and the closing current notice were still to come when the window left, and
  // neither may reach it.
  EXPECT_EQ(Messages(second), (std::vector<M>{{WMU_PL_ENTRY_INSERTED, 0, 0}}));
  EXPECT_TRUE(list_.Listeners().empty());
  plat::ui::DestroyWindow(second);
}

TEST_F(PlaylistEditing, DeadAndNullListenersAreSkippedButKept) {
  HWND dead = MakeRecorder();
  plat::ui::DestroyWindow(dead);
  list_.AddListener(nullptr);
  list_.AddListener(dead);
  list_.SetTitle(u"x");
  // Counts the whole log, not one window's part, so it also shows that nothing was recorded for
  // the dead window.
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(list_.Listeners().size(), 3u);
  list_.RemoveListener(dead);
  list_.RemoveListener(nullptr);
  EXPECT_EQ(list_.Listeners(), std::vector<HWND>{listener_});
}

TEST_F(PlaylistEditing, FillListWindowReplaysEveryRowToOneWindow) {
  Fill(list_, 2);
  HWND other = MakeRecorder();
  HeardLog().clear();
  // The window was never added as a listener; the rows go to it directly. They carry -1 first and
  // the row index second, framed by a batch notice with 0 before and 1 after.
  list_.FillListWindow(other);
  EXPECT_EQ(
      Messages(other),
      (std::vector<M>{
          {WMU_PL_BATCH, 0, 0}, {WMU_PL_ENTRY_INSERTED, -1, 0}, {WMU_PL_ENTRY_INSERTED, -1, 1}, {WMU_PL_BATCH, 1, 0}}));
  EXPECT_TRUE(Heard().empty());
  plat::ui::DestroyWindow(other);
}

TEST_F(PlaylistEditing, ListWindowQueriesAndCommands) {
  FakeCore core;
  SetPlaylistCore(&core);
  EXPECT_EQ(list_.GetTopIndex(), -1);  // no list window yet
  list_.ShowWindow(plat::ui::RECT{0, 0, 10, 10}, 0);
  HWND window = list_.GetListWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(list_.Listeners().back(), window);
  // These queries are answered through a pointer in the last parameter, so the message has to be
  // handled before the sender goes on to read the value.
  SetReaction(window, [](plat::ui::UINT m, plat::ui::WPARAM, plat::ui::LPARAM lp) {
    if (m == WMU_PL_GET_TOP_INDEX) *reinterpret_cast<int32_t*>(lp) = 7;
    if (m == WMU_PL_GET_COUNT_PER_PAGE) *reinterpret_cast<int32_t*>(lp) = 12;
    return plat::ui::LRESULT{0};
  });
  EXPECT_EQ(list_.GetTopIndex(), 7);
  EXPECT_EQ(list_.GetCountPerPage(), 12);
  HeardLog().clear();
  list_.Navigate(0);
  list_.Navigate(PL_NAV_ACTIVATE);
  list_.ScrollListeners(4, 20);
  EXPECT_EQ(Messages(window), (std::vector<M>{{WMU_PL_NAVIGATE, 0, 26}, {WMU_PL_SCROLL_TO, 4, 20}}));
  list_.ShowWindow(Playlist::ListWindowCommand::Destroy);
  EXPECT_EQ(list_.GetListWindow(), nullptr);
  EXPECT_FALSE(plat::ui::IsWindow(window));
  EXPECT_EQ(list_.Listeners(), std::vector<HWND>{listener_});
  // core is a local object, so the global pointer to it must be withdrawn before the test returns.
  SetPlaylistCore(nullptr);
}

// ---- Source and jobs --------------------------------------------------------------------------------

// A window that answers WMU_PL_FIND_JOB for one job kind, as job windows do.
HWND MakeJob(uint32_t kind) {
  HWND job = MakeRecorder();
  // The reaction outlives this function, so it holds job and kind by value. It writes its own
  // handle through the pointer it is given and returns 1; other kinds get 0, which lets the search
  // go on.
  SetReaction(job, [job, kind](plat::ui::UINT m, plat::ui::WPARAM wp, plat::ui::LPARAM lp) {
    if (m == WMU_PL_FIND_JOB && wp == kind) {
      *reinterpret_cast<HWND*>(lp) = job;
      return plat::ui::LRESULT{1};
    }
    return plat::ui::LRESULT{0};
  });
  return job;
}

TEST_F(PlaylistEditing, SourceChangesFlushAndStopJobs) {
  HWND saver = MakeJob(JOBF_SAVER);
  list_.SetSource(u"/lists/one.m3u");
  list_.AddListener(saver);
  EXPECT_EQ(list_.GetTitle(), u"one");

  HeardLog().clear();
  list_.SetSource(u"/lists/two.pls");  // file to file: the Saver stays
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_SOURCE_CHANGED, 0, 0}}));
  EXPECT_TRUE(plat::ui::IsWindow(saver));
  EXPECT_EQ(list_.GetTitle(), u"two");

  HeardLog().clear();
  list_.SetSource(u"/LISTS/TWO.PLS");  // the same source in other case: only nothing
  EXPECT_TRUE(Heard().empty());

  list_.SetSource(nullptr);  // file to none: flush, then the Savers go (the one SetSource started too)
  EXPECT_FALSE(plat::ui::IsWindow(saver));
  EXPECT_EQ(list_.Listeners(), std::vector<HWND>{listener_});
  // The flush comes while the Savers still listen. Of the three searches two each find a Saver and
  // the third finds none, which ends the loop; listener_ stands first and hears them all. Their
  // last parameter is an address that varies, so it is taken from the heard message itself.
  EXPECT_EQ(Heard(), (std::vector<M>{{WMU_PL_TITLE_CHANGED, 0, 0},
                                     {WMU_PL_FLUSH, 0, 0},
                                     {WMU_PL_FIND_JOB, JOBF_SAVER, std::get<2>(Heard()[2])},
                                     {WMU_PL_FIND_JOB, JOBF_SAVER, std::get<2>(Heard()[3])},
                                     {WMU_PL_FIND_JOB, JOBF_SAVER, std::get<2>(Heard()[4])},
                                     {WMU_PL_SOURCE_CHANGED, 0, 0}}));
  EXPECT_EQ(list_.GetTitle(), u"");
}

TEST_F(PlaylistEditing, LocalContentClearsTheListAndLeavingItStopsTheMirror) {
  Fill(list_, 3);
  list_.SetSource(kLocalContentSource);
  EXPECT_EQ(list_.GetCount(), 0);
  EXPECT_EQ(list_.GetTitle(), u"Local Content");
  HWND mirror = MakeJob(JOBF_DUPLICATOR);
  list_.AddListener(mirror);
  list_.SetSource(u"");
  EXPECT_FALSE(plat::ui::IsWindow(mirror));
  EXPECT_EQ(list_.GetSource(), u"");

  // A smart playlist is never written: no Saver is looked for when leaving it.
  list_.SetSource(u"/lists/smart.ospl");
  HeardLog().clear();
  list_.SetSource(u"");
  // listener_ hears every job search, so its log alone is enough to show that none took place.
  for (const auto& m : Heard()) EXPECT_NE(std::get<0>(m), WMU_PL_FIND_JOB);
}

TEST(PlaylistSourceTests, Forms) {
  EXPECT_TRUE(IsLocalContentSource(u"-"));
  EXPECT_FALSE(IsLocalContentSource(u""));
  EXPECT_TRUE(IsLocalPlaylistFile(u"/a/list.m3u"));
  EXPECT_TRUE(IsLocalPlaylistFile(u"/a/list"));
  EXPECT_FALSE(IsLocalPlaylistFile(u"/a/smart.OSPL"));
  EXPECT_FALSE(IsLocalPlaylistFile(u"http://a/list.m3u"));
  EXPECT_TRUE(IsResumablePlaylistFile(u"/a/smart.ospl"));  // canAutoResumeSmartPlaylists is on
  EXPECT_EQ(GetSourceDisplayName(u"-"), u"Local Content");
  // A file source has no fixed display name, although a playlist set to such a file takes its
  // title from the file name.
  EXPECT_EQ(GetSourceDisplayName(u"/a/list.m3u"), u"");
}

TEST_F(PlaylistEditing, PendingCurrentPathSettlesOnItsEntry) {
  FakeCore core;
  Playlist owned(&core);
  owned.SetSource(kLocalContentSource);
  // The path differs from the entry inserted later in case only, so the match must ignore case.
  owned.SetPendingCurrentPath(u"/m/B.mp3");
  owned.Insert(u"/m/a.mp3", -1, nullptr, -2);
  EXPECT_EQ(owned.GetPendingCurrentPath(), u"/m/B.mp3");  // another path: still waiting
  owned.Insert(u"/m/b.mp3", -1, nullptr, -2);
  EXPECT_EQ(core.selected, std::vector<int32_t>{1});
  EXPECT_TRUE(owned.GetPendingCurrentPath().empty());

  // While playing, the first insertion drops the pending path without choosing.
  core.playing = true;
  owned.SetPendingCurrentPath(u"/m/c.mp3");
  // Any insertion will do here: the path is not the awaited one, yet the wait ends. The count
  // below stays at the one selection made earlier.
  owned.Insert(u"/m/z.mp3", -1, nullptr, -2);
  EXPECT_TRUE(owned.GetPendingCurrentPath().empty());
  EXPECT_EQ(core.selected.size(), 1u);
}

TEST(PlaylistLengths, SecondsToMillisecondsNeverWrap) {
  EXPECT_EQ(LengthMsFromSeconds(0), 0);
  EXPECT_EQ(LengthMsFromSeconds(215), 215000);
  EXPECT_EQ(LengthMsFromSeconds(-1), -1);
  // Every negative becomes -1 (endless), so a stray value can't turn into -2, which means unknown.
  EXPECT_EQ(LengthMsFromSeconds(-500), -1);
  EXPECT_EQ(LengthMsFromSeconds(2147483), 2147483000);
  // 2147484000 would exceed the 32-bit maximum by 353, so the result stops at 2147483647; one
  // second less still fits.
  EXPECT_EQ(LengthMsFromSeconds(2147484), 2147483647);
  // The low 32 bits of this value are all zero, so narrowing it before the range check would give
  // 0.
  EXPECT_EQ(LengthMsFromSeconds(int64_t{1} << 40), 2147483647);
}

}  // namespace
}  // namespace orv::playlist_playlist_editing_test
