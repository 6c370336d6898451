// Sorting in every mode, and the two path orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/time/time.h"
#include "platform/ui/ui.h"
#include "playlist/playlist.h"
#include "playlist_test_support.h"

namespace orv::playlist_playlist_sort_test {
namespace {

using namespace orv::testing;
using M = std::tuple<plat::ui::UINT, intptr_t, intptr_t>;
using Strings = std::vector<std::u16string>;

// Each test gets a new fixture object and so a new list, but the message log is shared by the
// whole test program. SetUp empties it before the recorder starts to listen, so a test reads only
// what its own list sent.
class PlaylistSort : public ::testing::Test {
 protected:
  void SetUp() override {
    HeardLog().clear();
    listener_ = MakeRecorder();
    list_.AddListener(listener_);
  }
  void TearDown() override { plat::ui::DestroyWindow(listener_); }
  void Add(const Strings& paths) {
    // Index -1 appends, so the paths land in the order given. A null title and length -2 leave the
    // entry's information to be read later.
    for (const auto& p : paths) list_.Insert(p, -1, nullptr, -2);
  }

  Playlist list_;
  plat::ui::HWND listener_ = nullptr;
};

TEST_F(PlaylistSort, PathModePutsAFoldersContentsBeforeItsNamesakes) {
  // With case folded, /m/A and /m/a are one folder, so a.mp3, Sub/x.mp3 and z.mp3 interleave. The
  // separator sorts first, then the blank (0x20) of "A b.mp3", then the dot (0x2E) of "A.mp3".
  Add({u"/m/A.mp3", u"/m/b.mp3", u"/m/A/z.mp3", u"/m/a/Sub/x.mp3", u"/m/A/a.mp3", u"/m/A b.mp3"});
  list_.Sort(SORT_PATH, 0, -1);
  EXPECT_EQ(Paths(list_),
            (Strings{u"/m/A/a.mp3", u"/m/a/Sub/x.mp3", u"/m/A/z.mp3", u"/m/A b.mp3", u"/m/A.mp3", u"/m/b.mp3"}));
}

TEST_F(PlaylistSort, FileNameModeIgnoresFolders) {
  // B.mp3 and b.ogg are equal up to the dot once case is folded, so the extension decides: m comes
  // before o.
  Add({u"/z/c.mp3", u"/a/B.mp3", u"/q/a.mp3", u"/b/b.ogg"});
  list_.Sort(SORT_FILE_NAME, 0, -1);
  EXPECT_EQ(Paths(list_), (Strings{u"/q/a.mp3", u"/a/B.mp3", u"/b/b.ogg", u"/z/c.mp3"}));
}

TEST_F(PlaylistSort, DisplayNameModeReadsPendingTitlesFirst) {
  FakeCore core;
  // The core is a local of this test, so the pointer set here has to go back to null before the
  // test returns.
  SetPlaylistCore(&core);
  Playlist owned(&core);
  std::u16string zeta = u"zeta";
  owned.Insert(u"/m/1.mp3", -1, &zeta, 1000);
  owned.Insert(u"/m/2.mp3", -1, nullptr, -2);  // its title comes from the reader: "Alpha"
  owned.Insert(u"/m/c.mp3", -1, nullptr, -2);  // unreadable: sorts by its file name
  core.onRead = [](Playlist& p, int32_t index, const std::u16string& path) {
    if (path == u"/m/2.mp3") {
      std::u16string title = u"Alpha";
      p.UpdateEntryInfo(index, path, &title, 2000);
    } else {
      p.MarkEntryInfoPending(index, false);
    }
  };
  owned.SetCurrent(0);
  owned.Sort(SORT_DISPLAY_NAME, 0, -1);
  // The keys compared are Alpha, c.mp3 and zeta.
  EXPECT_EQ(Paths(owned), (Strings{u"/m/2.mp3", u"/m/c.mp3", u"/m/1.mp3"}));
  EXPECT_EQ(owned.GetCurrentIndex(), 2);  // the current entry is followed
  // Entry 0 was inserted with a title, so only the other two are read, at the places they held
  // before the sort.
  EXPECT_EQ(core.reads, (std::vector<int32_t>{1, 2}));
  // SetWaitCursor adds one for on and takes one away for off, so zero means the calls balanced.
  EXPECT_EQ(core.waitCursor, 0);
  SetPlaylistCore(nullptr);
}

TEST_F(PlaylistSort, WholeListSortsAreBracketedAndSwapsAreMoves) {
  Add({u"/c", u"/b", u"/a"});
  HeardLog().clear();
  list_.Sort(SORT_PATH, 0, -1);
  // Turning c, b, a into a, b, c takes one swap of the ends, 0 and 2, reported as a single move
  // while the middle entry stays. The batch notice has wParam 0 at the start and 1 at the end.
  EXPECT_EQ(Messages(listener_),
            (std::vector<M>{{WMU_PL_BATCH, 0, 0}, {WMU_PL_ENTRY_MOVED, 0, PackMove(0, 2)}, {WMU_PL_BATCH, 1, 0}}));
  // A range leaves the rest alone and sends no batch notices.
  list_.Clear();
  Add({u"/z", u"/d", u"/c", u"/b", u"/a"});
  HeardLog().clear();
  // Both bounds are inclusive: d, c and b at 1 to 3 are ordered, while z and a keep their places
  // although they are out of order.
  list_.Sort(SORT_PATH, 1, 3);
  EXPECT_EQ(Paths(list_), (Strings{u"/z", u"/b", u"/c", u"/d", u"/a"}));
  for (const auto& m : Messages(listener_)) EXPECT_EQ(std::get<0>(m), WMU_PL_ENTRY_MOVED);
  list_.Sort(SORT_PATH, -4, 99);  // a range beyond the list is cut to it
  EXPECT_EQ(Paths(list_), (Strings{u"/a", u"/b", u"/c", u"/d", u"/z"}));
}

TEST_F(PlaylistSort, ReverseRandomAndUnknownModes) {
  Add({u"/0", u"/1", u"/2", u"/3", u"/4"});
  list_.SetCurrent(1);
  list_.Sort(SORT_REVERSE, 0, -1);
  EXPECT_EQ(Paths(list_), (Strings{u"/4", u"/3", u"/2", u"/1", u"/0"}));
  // The current entry is followed: index 1 of five becomes 5 - 1 - 1 = 3.
  EXPECT_EQ(list_.GetCurrentIndex(), 3);

  HeardLog().clear();
  list_.Sort(0, 0, -1);
  list_.Sort(9, 0, -1);
  list_.Sort(SORT_ALBUM, 0, -1);  // no owner core: nothing
  EXPECT_TRUE(Messages(listener_).empty());

  plat::time::FakeClock clock;
  plat::time::ScopedTestClock useClock(clock);
  auto shuffled = [&] {
    // Seeding inside the lambda starts both shuffles at the same point of the random sequence.
    SeedShuffleRandom(7);
    list_.Sort(SORT_RANDOM, 0, -1);
    return Paths(list_);
  };
  // The shuffle works in place, so the starting order is kept here. The second run must begin from
  // the same order, or the same seed would give another result.
  Strings before = Paths(list_);
  Strings first = shuffled();
  Strings sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Strings{u"/0", u"/1", u"/2", u"/3", u"/4"}));  // a permutation
  list_.Clear();
  Add(before);
  EXPECT_EQ(shuffled(), first);  // repeatable with the same seed
}

TEST_F(PlaylistSort, LibraryModesLeaveAListTheLibraryCannotMatch) {
  FakeCore core;
  Playlist owned(&core);
  owned.Insert(u"/m/unknown.mp3", -1, nullptr, -2);
  for (int mode : {SORT_ALBUM, SORT_ARTIST, SORT_SONG_TITLE}) owned.Sort(mode, 0, -1);
  EXPECT_EQ(Paths(owned), Strings{u"/m/unknown.mp3"});
  EXPECT_EQ(core.waitCursor, 0);
}

TEST_F(PlaylistSort, LongListsSortWithoutDeepRecursion) {
  // Already ordered, reverse ordered and all-equal keys are the classic bad cases.
  for (int pattern = 0; pattern < 3; ++pattern) {
    list_.Clear();
    // The thousands of inserts and moves below then send this window nothing. The listener is
    // added again at the end of each pass.
    list_.RemoveListener(listener_);
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
      int key = pattern == 0 ? i : pattern == 1 ? n - i : 7;
      std::u16string path = u"/m/";
      // Adding 100000 gives every key six digits, so text order equals number order. Without it
      // "10" would sort before "9".
      for (char c : std::to_string(100000 + key)) path.push_back(static_cast<char16_t>(c));
      list_.Insert(path, -1, nullptr, -2);
    }
    list_.Sort(SORT_PATH, 0, -1);
    // Neighbours may be equal, as they all are in the third pattern. ASSERT stops at the first
    // wrong pair instead of reporting thousands.
    for (int i = 1; i < n; ++i) ASSERT_LE(PathOrder(list_.GetEntryPath(i - 1), list_.GetEntryPath(i)), 0);
    list_.AddListener(listener_);
  }
}

// Every pair and triple of a set of tricky paths: irreflexive, antisymmetric and transitive, with
// "equal" transitive too.
void ExpectStrictWeakOrder(int (*order)(std::u16string_view, std::u16string_view), const Strings& set) {
  auto less = [&](const std::u16string& a, const std::u16string& b) { return order(a, b) < 0; };
  // Two paths are equivalent when neither sorts before the other.
  auto equiv = [&](const std::u16string& a, const std::u16string& b) { return !less(a, b) && !less(b, a); };
  for (const auto& a : set) {
    EXPECT_FALSE(less(a, a));
    for (const auto& b : set) {
      EXPECT_EQ(order(a, b) < 0, order(b, a) > 0);
      for (const auto& c : set) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c));
        }
      }
    }
  }
}

const Strings kTricky = {u"",    u"/",      u"/a",          u"/A",   u"/a/", u"/a/b",    u"/a.mp3",  u"/a b",  u"a",
                         u"b/c", u"/q/zzz", u"http://h/zz", u"/[x]", u"/_x", u"/\u00e9", u"/\uffff", u"/a\\b", u"c"};

TEST(PlaylistOrders, PathOrderIsAStrictWeakOrder) {
  ExpectStrictWeakOrder(&PathOrder, kTricky);
  EXPECT_LT(PathOrder(u"/m/A/x.mp3", u"/m/A.mp3"), 0);
  EXPECT_LT(PathOrder(u"/m/A/", u"/m/A"), 0);  // the separator sorts before the end
  EXPECT_EQ(PathOrder(u"/M/A", u"/m/a"), 0);
  EXPECT_LT(PathOrder(u"/m/_", u"/m/a"), 0);  // '_' against folded 'a', not 'A'
  // A path ends at its first NUL, as a stored C string does.
  using namespace std::string_view_literals;
  // The sv suffix keeps the units after the NUL in the view. A plain literal would be cut at the
  // NUL before PathOrder saw it.
  EXPECT_EQ(PathOrder(u"/m/a\0zz"sv, u"/m/a"sv), 0);
  EXPECT_EQ(PathOrder(u"/m/a\0zz"sv, u"/m/A\0b"sv), 0);
  EXPECT_LT(PathOrder(u"/m/a\0zz"sv, u"/m/ab"sv), 0);
  EXPECT_LT(PathOrder(u"/m/a/\0"sv, u"/m/a"sv), 0);
}

TEST(PlaylistOrders, FileNameOrderIsAStrictWeakOrder) {
  ExpectStrictWeakOrder(&FileNameOrder, kTricky);
  EXPECT_EQ(FileNameOrder(u"/x/Song.mp3", u"/y/song.MP3"), 0);
  // The folders alone would order these the other way round.
  EXPECT_LT(FileNameOrder(u"/z/a.mp3", u"/a/b.mp3"), 0);
}

}  // namespace
}  // namespace orv::playlist_playlist_sort_test
