// The album-art service's request and reply, the layout of the large area and the small tables of the
// album-art visualization.
#include <gtest/gtest.h>

#include <string>

#include "vis_suite/album_art.h"
#include "vis_suite/art_request.h"

namespace vis_suite_art_request_test {

namespace {

using vis_suite::ArtTags;

// The encoder must not escape twice: a percent sign already followed by two hex digits is kept, so
// "a%2Fb" comes back unchanged, while the stray one in "50%" or "%zz" becomes "%25". A space turns
// into a plus, and bytes beyond ASCII are escaped one at a time. The one-byte NUL string shows
// that the length counts, not a terminator.
TEST(ArtRequest, UrlEncoding) {
  const struct {
    std::string in, out;
  } cases[] = {{"Rock & Roll", "Rock+%26+Roll"}, {"a%2Fb", "a%2Fb"},   {"\xC3\xA9", "%C3%A9"},
               {"50%", "50%25"},                 {"%zz", "%25zz"},     {"A-z_0.9*", "A-z_0.9*"},
               {"a/b?c=d", "a%2Fb%3Fc%3Dd"},     {std::string(1, '\0'), "%00"}};
  for (const auto& c : cases) EXPECT_EQ(vis_suite::EncodeUrlComponent(c.in), c.out) << c.in;
}

TEST(ArtRequest, ServiceRequestIsSignedOverTheFirstThreeFields) {
  ArtTags tags;
  tags.album = "Live";
  tags.artist = "The Examples";
  tags.title = "Rock & Roll";
  const auto request = vis_suite::BuildServiceRequest(u"http://127.0.0.1:8080/", u"secret", tags, 7);
  // The compared prefix stops at "c1=", since what follows depends on the key. The base address
  // ends in a slash here, and the path must still begin with a single one.
  const std::u16string expected =
      u"http://127.0.0.1:8080/services/albumart/?v=1&album=Live&artist=The+Examples&title=Rock+%26+Roll&c1=";
  ASSERT_EQ(request.url.substr(0, expected.size()), expected);
  // The value of l1 is a character count: "album=Live" is 10, the ampersand 1 and
  // "artist=The+Examples" 19, together 30. The value of s1 is the salt passed in.
  EXPECT_NE(request.url.find(u"&l1=30&s1=7"), std::u16string::npos);  // "album=Live&artist=The+Examples"
  // Equal tags ask the same request (the cache's key), whatever the salt; another key signs differently.
  EXPECT_EQ(vis_suite::BuildServiceRequest(u"http://127.0.0.1:8080", u"secret", tags, 99).hash, request.hash);
  // Salt and tags match the first request, so the key is what makes the two addresses differ.
  EXPECT_NE(vis_suite::BuildServiceRequest(u"http://127.0.0.1:8080", u"other", tags, 7).url, request.url);
}

// An empty url is how the builder says that there is nothing to ask. That covers a missing service
// address, a scheme other than http, no tags at all, and a tag that is set but empty.
TEST(ArtRequest, NothingIsAskedWithoutAServiceOrTags) {
  ArtTags tags;
  tags.album = "Live";
  EXPECT_TRUE(vis_suite::BuildServiceRequest(u"", u"k", tags, 0).url.empty());
  EXPECT_TRUE(vis_suite::BuildServiceRequest(u"file:///etc/passwd", u"k", tags, 0).url.empty());
  EXPECT_TRUE(vis_suite::BuildServiceRequest(u"http://h", u"k", ArtTags{}, 0).url.empty());
  ArtTags empty;
  empty.artist = "";
  EXPECT_TRUE(vis_suite::BuildServiceRequest(u"http://h", u"k", empty, 0).url.empty());
}

TEST(ArtRequest, HostileTagsStayInsideTheUrlBuffer) {
  ArtTags tags;
  // Escaping triples this field: 5000 ampersands become 15000 characters of "%26". The limit
  // therefore has to be checked against the encoded length, not the tag's own.
  tags.album = std::string(5000, '&');
  tags.artist = std::string(300, 'x');
  tags.title = std::string(2000, '\xFF');
  const auto request = vis_suite::BuildServiceRequest(u"http://h", u"k", tags, 1);
  EXPECT_LT(request.url.size(), vis_suite::kArtUrlChars);
  EXPECT_NE(request.url.find(u"&artist=xxx"), std::u16string::npos);
  // A field that does not fit is left out whole rather than cut, which could split an escape. The
  // artist after it is still added, so one huge tag does not cost the others.
  EXPECT_EQ(request.url.find(u"&album="), std::u16string::npos);
  // Fields that end just below the cap still leave room for the signature suffix.
  for (std::size_t length = 900; length < 1000; ++length) {
    // The album grows one character per pass, so a hundred neighbouring lengths are tried, and the
    // two salts vary the length of the s1 value as well.
    ArtTags near;
    near.album = std::string(length, 'a');
    near.title = "t";
    for (std::uint32_t salt : {0u, 4095u}) {
      const auto url = vis_suite::BuildServiceRequest(u"http://h", u"key", near, salt).url;
      EXPECT_LT(url.size(), vis_suite::kArtUrlChars) << length;
    }
  }
}

TEST(ArtRequest, ReplyScan) {
  // Padding lifts the samples over the scanner's minimum size, so the refused ones that carry it
  // are refused for their content. The "short" sample goes without it and yields nothing although
  // its URL is complete.
  const std::string pad(120, ' ');
  const struct {
    std::string reply;
    // An empty optional means no usable picture address. The large picture wins over the medium
    // one even when it comes later in the reply, and only a plain http address with its closing
    // tag is accepted.
    std::optional<std::string> url;
  } cases[] = {
      {"<?xml version=\"1.0\"?><LargeImage><URL>http://a/b.jpg</URL>" + pad, "http://a/b.jpg"},
      {"<?xml version=\"1.0\"?><MediumImage><URL>http://a/m.jpg</URL>" + pad, "http://a/m.jpg"},
      {"<?xml version=\"1.0\"?><MediumImage><URL>http://m</URL><LargeImage><URL>http://l</URL>" + pad, "http://l"},
      {"<?xml version=\"1.0\"?><LargeImage><URL>https://a/b.jpg</URL>" + pad, std::nullopt},
      {"<?xml version=\"1.0\"?><LargeImage><URL>file:///etc/passwd</URL>" + pad, std::nullopt},
      {"<?xml <LargeImage><URL>http://short</URL>", std::nullopt},
      {"\xFF\xD8\xFF\xE0 JFIF" + pad, std::nullopt},
      {"<?xml version=\"1.0\"?><LargeImage><URL>http://unterminated" + pad, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vis_suite::ScanArtReply(c.reply), c.url) << c.reply.substr(0, 60);
}

// Two paths are of one kind when both are web addresses or both are local; the mixed pairs are
// tried in both orders.
TEST(ArtRequest, PathKinds) {
  EXPECT_TRUE(vis_suite::SamePathKind(u"/music/a.mp3", u"/pictures/a.jpg"));
  EXPECT_TRUE(vis_suite::SamePathKind(u"http://radio/stream", u"http://art/a.jpg"));
  EXPECT_FALSE(vis_suite::SamePathKind(u"http://radio/stream", u"/pictures/a.jpg"));
  EXPECT_FALSE(vis_suite::SamePathKind(u"/music/a.mp3", u"http://art/a.jpg"));
}

TEST(AlbumArtTables, PrefetchPointRatingAndElapsedWidth) {
  const struct {
    int length, position;
    // Positions on either side of the threshold fix it exactly: 60000 for a length of 600000, and
    // 45000, half the track, for 90000. The long track does not get its half, 300000.
    bool prefetch;
  } prefetch[] = {{9999, 9000, false}, {600000, 60000, false}, {600000, 60001, true}, {90000, 45000, false},
                  {90000, 45001, true}};
  for (const auto& c : prefetch) {
    const int point = vis_suite::PrefetchPoint(c.length);
    // A negative point stands for no prefetch, so it has to be ruled out before comparing;
    // otherwise every position would lie past it.
    EXPECT_EQ(point >= 0 && c.position > point, c.prefetch) << c.length << " at " << c.position;
  }
  const struct {
    // Ratings from 1 to 99 give one to five stars, with the fifth reached only at 99. Values
    // outside that range, such as 100 and -5, show none.
    int rating, stars;
  } ratings[] = {{0, 0}, {1, 1}, {24, 1}, {25, 2}, {74, 3}, {98, 4}, {99, 5}, {100, 0}, {-5, 0}};
  for (const auto& c : ratings) EXPECT_EQ(vis_suite::RatingStars(c.rating), c.stars) << c.rating;
  EXPECT_EQ(vis_suite::ElapsedWidth(100, 30000, 60000), 50);
  // A length of zero must not be divided by. The result is the full width here, yet a position of
  // 1000 in a length of 500 gives 0, so running past the end is not simply clamped to full.
  EXPECT_EQ(vis_suite::ElapsedWidth(100, 1001, 0), 100);
  EXPECT_EQ(vis_suite::ElapsedWidth(100, 1000, 500), 0);
  EXPECT_EQ(vis_suite::ElapsedWidth(100, -50, 60000), 0);
}

TEST(AlbumArtTables, LayoutOfPortraitAndLandscapeAreas) {
  // Portrait 240 x 280, square picture: picture on top, the bar below it, text under the bar.
  const auto portrait = vis_suite::LayoutAlbumArt({0, 0, 240, 280}, 14, true, 100, 100);
  // The square picture is scaled to the full width of 240, which leaves 40 rows below it.
  EXPECT_EQ(portrait.picture, (plat::ui::RECT{0, 0, 240, 240}));
  EXPECT_EQ(portrait.bar.bottom, 280);  // too little room below: the reflection overlaps, the bar is last
  EXPECT_LE(portrait.reflection.bottom, 240);
  // Landscape 320 x 240: the picture in the left half, the text beside it.
  const auto landscape = vis_suite::LayoutAlbumArt({0, 0, 320, 240}, 14, true, 100, 100);
  // Half the width is 160, so the square picture becomes 160 x 160 and is centred vertically: (240
  // - 160) / 2 = 40, down to 200.
  EXPECT_EQ(landscape.picture, (plat::ui::RECT{0, 40, 160, 200}));
  EXPECT_EQ(landscape.text.left, 160 + 7);
  EXPECT_EQ(landscape.bar.bottom - landscape.bar.top, 14);
  // Without the metadata the picture is fitted into the whole area, nothing else.
  const auto plain = vis_suite::LayoutAlbumArt({0, 0, 240, 320}, 14, false, 200, 100);
  // A 200 x 100 picture scaled to a width of 240 is 120 high; centred in 320 rows it starts at
  // (320 - 120) / 2 = 100 and ends at 220.
  EXPECT_EQ(plain.picture, (plat::ui::RECT{0, 100, 240, 220}));
  EXPECT_EQ(plain.reflection, (plat::ui::RECT{}));
}

}  // namespace

}  // namespace vis_suite_art_request_test
