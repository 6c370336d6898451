// Artist, album, title and track guessed from typical folder layouts and awkward names.
#include <gtest/gtest.h>

#include "core/path_tags.h"

namespace core_path_tags_test {

namespace {

using namespace orv;

TEST(PathTags, GuessesFromLayoutsAndNames) {
  struct Case {
    const char16_t* path;
    int level;
    const char16_t *artist, *album, *title;
    int track;
  } cases[] = {
      {u"/Music/Artist/Album/Track.mp3", 1, u"Artist", u"Album", u"Track", 0},
      {u"/Music/Artist/Album/Track.mp3", 0, u"", u"", u"Track", 0},
      {u"/Music/Artist/Album/Track.mp3", 2, u"Artist", u"Album", u"Track", 0},
      {u"/Music/Queen - Jazz/03 Song.mp3", 2, u"Queen", u"Jazz", u"Song", 3},
      {u"\\Music\\Queen - Jazz\\03 Song.mp3", 2, u"Queen", u"Jazz", u"Song", 3},  // stored path
      {u"/Music/Queen - Jazz/05 - A - B.mp3", 2, u"Queen", u"Jazz", u"A - B", 5},
      {u"/M/Various/Mix/07 - Artist - Title.mp3", 2, u"Artist", u"Mix", u"Title", 7},
      {u"/M/X/Album/Artist - Title.ogg", 2, u"Artist", u"Album", u"Title", 0},
      {u"/M/Art/Alb/Title - 12.mp3", 2, u"Alb", u"Alb", u"Title", 12},  // artist starts as folder1
      {u"/M/Art/Alb/01 Intro.mp3", 2, u"Art", u"Alb", u"Intro", 1},
      {u"/M/Art/Alb/01 Intro.mp3", 1, u"Art", u"Alb", u"01 Intro", 0},
      {u"/M/Art/Alb/Album - 04 - Title.mp3", 2, u"Alb", u"Album", u"Title", 4},
      {u"/M/Art/Alb/A - B - C.mp3", 2, u"A", u"B", u"C", 0},
      {u"/M/Art/Alb/A - B - 9 - T.mp3", 2, u"A", u"B", u"T", 9},  // part3 "9 - T" holds the separator
      {u"/M/Art/Alb/A-B-3.mp3", 2, u"Alb", u"A", u"B", 3},
      {u"/M/Art/Alb/-lead.mp3", 2, u"Art", u"Alb", u"-lead", 0},    // a separator at the start is none
      {u"/M/Art/Alb/Name -.mp3", 2, u"Art", u"Alb", u"Name -", 0},  // nothing after the separator
      {u"/M/Art - Alb/Some - Thing.mp3", 2, u"Art", u"Alb", u"Some - Thing", 0},
      {u"Track.mp3", 2, u"", u"", u"Track", 0},
      {u"/Album/noext", 1, u"", u"Album", u"noext", 0},
      {u"/a/b/123 x.mp3", 2, u"a", u"b", u"123 x", 0},  // three digits: not a track prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path))
                                    << " level " << c.level);
    const PathGuess g = GuessTagsFromPath(c.path, c.level);
    EXPECT_EQ(g.artist, c.artist);
    EXPECT_EQ(g.album, c.album);
    EXPECT_EQ(g.title, c.title);
    EXPECT_EQ(g.track, c.track);
  }
}

TEST(PathTags, OverrideBits) {
  struct Case {
    int value;
    bool on, replace;
    int level;
  } cases[] = {{-1, false, false, 0},
               {0, false, false, 0},
               {1, true, false, 0},
               {3 | (2 << 2), true, true, 2},
               {1 | (15 << 2) | (1 << 6), true, false, 15}};
  for (const Case& c : cases) {
    const PathGuessOptions o = PathGuessOptionsFromOverride(c.value);
    EXPECT_EQ(o.on, c.on) << c.value;
    EXPECT_EQ(o.replace, c.replace) << c.value;
    EXPECT_EQ(o.level, c.level) << c.value;
  }
}

}  // namespace

}  // namespace core_path_tags_test
