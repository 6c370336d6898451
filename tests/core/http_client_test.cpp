// The HTTP client's own parts: the request's exact bytes (and what it refuses to send), URL splitting
// and redirects, the response headers, the helpers, and the ICY metadata filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/http_client.h"
#include "core/http_reader.h"
#include "pluginapi/records.h"
#include "support/icy_stream.h"

namespace core_http_client_test {

namespace {

using namespace orv;
using namespace orv::http;

// Runs the HTTP client's formatting and parsing functions on literal strings and byte buffers,
// mostly as tables that pair an input with its exact result or a refusal. Request building,
// redirects, headers and the small helpers are single calls whose answer is compared directly.
// ChunkDecoder and IcyFilter instead carry state from call to call and move the bytes they keep to
// the front of the caller's buffer. Their tests therefore feed one stream in several piece sizes
// and expect the same outcome each time.
struct RequestCase {
  const char* name;
  RequestSpec spec;
  std::string expected;
  std::string host;
  std::uint16_t port;
};

// Credentials in the URL move to the Authorization header and stay out of the request line. With a
// proxy, the request line carries the absolute URL and the connection goes to P:3128, while the
// Host header still names H.
TEST(HttpRequest, BytesDirectAndThroughProxy) {
  // RequestSpec holds a pointer to the body, so this string must outlive the BuildRequest calls.
  // Its 7 bytes are the Content-Length expected below.
  static const std::string body = "a=1&b=2";
  RequestSpec withCredentials;
  withCredentials.url = "user:pass@H:8000/live";
  withCredentials.extraHeaders = std::string(kDefaultHeaders);
  RequestSpec proxied = withCredentials;
  proxied.proxy = "P:3128";
  RequestSpec ranged;
  ranged.url = "host/a/b.mp3";
  ranged.http11 = true;
  // The value does not fit in 32 bits, so a narrowed offset would show up in the expected
  // "bytes=5000000000-".
  ranged.resumeOffset = 5'000'000'000;  // past 4 GB
  ranged.keepAlive = true;
  RequestSpec post;
  post.url = "host";
  post.body = &body;
  RequestSpec head;
  head.url = "host/x";
  // No method is named anywhere: a body makes the request a POST, get = false without a body makes
  // it a HEAD, and the rest are GET.
  head.get = false;
  const std::vector<RequestCase> cases = {
      {"credentials", withCredentials,
       "GET /live HTTP/1.0\r\nHost: H\r\nAuthorization: Basic dXNlcjpwYXNz\r\nUser-Agent: Orvanto\r\n"
       "Icy-MetaData:1\r\n\r\n",
       "H", 8000},
      {"proxy", proxied,
       "GET http://H:8000/live HTTP/1.0\r\nHost: H\r\nAuthorization: Basic dXNlcjpwYXNz\r\nUser-Agent: "
       "Orvanto\r\nIcy-MetaData:1\r\n\r\n",
       "P", 3128},
      {"range", ranged,
       "GET /a/b.mp3 HTTP/1.1\r\nHost: host\r\nRange: bytes=5000000000-\r\nConnection: Keep-Alive\r\n\r\n", "host", 80},
      {"post", post,
       "POST / HTTP/1.0\r\nHost: host\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n",
       "host", 80},
      {"head", head, "HEAD /x HTTP/1.0\r\nHost: host\r\n\r\n", "host", 80},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto request = BuildRequest(c.spec, &error);
    ASSERT_TRUE(request) << c.name << ": " << error;
    EXPECT_EQ(request->text, c.expected) << c.name;
    EXPECT_EQ(request->connectHost, c.host) << c.name;
    EXPECT_EQ(request->connectPort, c.port) << c.name;
  }
}

TEST(HttpRequest, RefusesWhatWouldBreakTheRequestLine) {
  // The ports 0 and 65536 lie just outside the valid 1 to 65535, "80x" has trailing text, and
  // ":80/" has a port but no host.
  const char* bad[] = {
      "host/a\r\nX-Evil: 1",  // a URL never brings header lines
      "host/a\nb",           "host/a b", "ho st/a", "host:0/", "host:65536/", "host:80x/", ":80/", "",
  };
  for (const char* url : bad) {
    RequestSpec spec;
    spec.url = url;
    // A fresh string for each URL, so a message left by an earlier refusal cannot satisfy the
    // check below.
    std::string error;
    EXPECT_FALSE(BuildRequest(spec, &error)) << url;
    EXPECT_FALSE(error.empty());
  }
  RequestSpec evilHeaders;
  evilHeaders.url = "host/";
  // In order: no closing CRLF, a blank line that would end the headers early, a blank line alone,
  // a line without a colon, and a bare CR inside a value.
  for (const char* lines : {"X: 1", "X: 1\r\n\r\nGET / HTTP/1.0\r\n", "\r\n", "NoColon\r\n", "X: a\rb\r\n"}) {
    evilHeaders.extraHeaders = lines;
    EXPECT_FALSE(BuildRequest(evilHeaders, nullptr)) << lines;
  }
  // The counterpart to the refusals: without it, a builder that turned down all extra headers
  // would pass.
  evilHeaders.extraHeaders = "X-A: 1\r\nX-B: two words\r\n";
  EXPECT_TRUE(BuildRequest(evilHeaders, nullptr));
}

TEST(HttpRequest, LongUrlsAreFormattedWholeOrRefused) {
  RequestSpec spec;
  spec.url = "host/" + std::string(4000, 'a');  // far past the 2 KB the request once had
  const auto request = BuildRequest(spec, nullptr);
  ASSERT_TRUE(request);
  EXPECT_NE(request->text.find(std::string(4000, 'a') + " HTTP/1.0\r\n"), std::string::npos);
  // The path alone is kMaxUrlBytes long, so "host/" puts the URL 5 bytes over the limit.
  spec.url = "host/" + std::string(kMaxUrlBytes, 'a');
  EXPECT_FALSE(BuildRequest(spec, nullptr));
  // Credentials whose Base64 form would not fit are dropped, not cut.
  spec.url = std::string(200, 'u') + "@host/";
  // 200 bytes of user name take at least 268 Base64 characters (67 groups of 4). The request is
  // still built, only without the header.
  const auto dropped = BuildRequest(spec, nullptr);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->text.find("Authorization"), std::string::npos);
}

// The base is "h:8000/dir/file.mp3?q=1", written without a scheme as the results are. A rooted
// path keeps host and port, a bare name replaces the last segment and drops the query, and
// "//cdn/x" brings its own host. Other schemes, a malformed host and an empty location give no
// value.
TEST(HttpUrl, RedirectsStayHttpAndKeepTheHost) {
  struct Case {
    const char* location;
    const char* expected;  // null: not followed
  } cases[] = {
      {"http://other:81/x", "other:81/x"},
      {"HTTP://other/x", "other/x"},
      {"/root.mp3", "h:8000/root.mp3"},
      {"sib.mp3", "h:8000/dir/sib.mp3"},
      {"//cdn/x", "cdn/x"},
      {"https://secure/x", nullptr},
      {"ftp://x/y", nullptr},
      {"javascript:alert(1)", nullptr},
      {"http://bad host/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto next = ResolveRedirect("h:8000/dir/file.mp3?q=1", c.location);
    if (c.expected) {
      ASSERT_TRUE(next) << c.location;
      EXPECT_EQ(*next, c.expected) << c.location;
    } else {
      EXPECT_FALSE(next) << c.location;
    }
  }
}

// Only an @ before the first slash of the path ends credentials, so the one in "/a@b" stays. The
// scheme may be absent, and the port is kept.
TEST(HttpUrl, CredentialsNeverShow) {
  EXPECT_EQ(RemoveCredentials(std::string_view("http://u:p@host:80/a@b")), "http://host:80/a@b");
  EXPECT_EQ(RemoveCredentials(std::u16string_view(u"http://u:p@host/")), u"http://host/");
  EXPECT_EQ(RemoveCredentials(std::string_view("http://host/a@b")), "http://host/a@b");
  EXPECT_EQ(RemoveCredentials(std::string_view("u:p@host/x")), "host/x");
}

TEST(HttpHelpers, Base64EscapingAndDates) {
  EXPECT_EQ(Base64Encode("abc"), "YWJj");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(Base64Decode("YWJj"), "abc");
  // The padding decodes to a zero byte and counts towards the length, so the expected string needs
  // its explicit length of 3.
  EXPECT_EQ(Base64Decode("YWI="), std::string("ab\0", 3));
  // A + becomes a space and %41 becomes A, while %zz is not hexadecimal and passes through
  // unchanged.
  EXPECT_EQ(UnescapeUrl("a+b%41%zz"), "a bA%zz");
  // An escape already present is not escaped again: %41 stays as it is, while the space becomes +
  // and ~ becomes %7E.
  EXPECT_EQ(EscapeUrl("http://host/a b/%41~"), "http://host/a+b/%41%7E");

  plat::time::FileTime t = 0;
  ASSERT_TRUE(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", &t));
  EXPECT_EQ(plat::time::FileTimeToUnix(t), 784111777);
  EXPECT_TRUE(ParseHttpDate("sun, 06 NOV 1994 08:49:37 GMT", &t));
  // These fail for a missing zone, an unknown month, a day of 36, and a missing comma with text
  // after the zone.
  for (const char* bad : {"Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 36 Nov 1994 08:49:37 GMT",
                          "Sun 06 Nov 1994 08:49:37 GMT xx"})
    EXPECT_FALSE(ParseHttpDate(bad, &t)) << bad;
}

TEST(HttpResponse, HeadersReadOut) {
  // A fixed time passed in as the present makes the expiry exact: s-maxage=60 has to give this
  // value plus 60 seconds of ticks.
  const plat::time::FileTime now = 130'000'000'000'000'000;
  // Lines end in a bare line feed and header names match in any case. The last line holds
  // "icy-metaint:5" inside another header's value, which must not replace the real interval of
  // 16000.
  const auto r = ParseResponseHeaders(
      "HTTP/1.1 206 Partial\nContent-Length: 5000000000\ncontent-range: bytes 100-4999999999/6000000000\n"
      "Cache-Control: public, s-maxage=60\nContent-Type: Audio/MPEG; charset=x\nicy-metaint: 16000\n"
      "icy-name: Radio One\nX-Other: icy-metaint:5\n",
      now);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.contentLength, 5'000'000'000);
  // Counts the numbers read from content-range: the start 100, the end 4999999999 and the total
  // 6000000000.
  EXPECT_EQ(r.rangeNumbers, 3);
  EXPECT_EQ(r.rangeStart, 100);
  EXPECT_EQ(r.rangeTotal, 6'000'000'000);
  EXPECT_TRUE(r.hasExpiry);
  EXPECT_EQ(r.expiry, now + 60 * plat::time::kFileTimeTicksPerSecond);
  // The parameter after the semicolon is cut off but the letter case is kept, so ContentClassBits
  // has to compare without regard to case.
  EXPECT_EQ(r.contentType, "Audio/MPEG");
  EXPECT_EQ(r.icyMetaInterval, 16000);
  EXPECT_EQ(r.icyName, "Radio One");
  EXPECT_EQ(ContentClassBits(r.contentType, true, "x"), READER_TYPE_MEDIA);

  const auto moved = ParseResponseHeaders("HTTP/1.0 302 Found\nLocation: http://h/x\nPragma: no-cache\n", now);
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.location, "http://h/x");
  EXPECT_TRUE(moved.noCache);

  EXPECT_TRUE(r.malformed.empty());
  EXPECT_FALSE(r.icyStatus);
  // A length or interval that is not a whole number in range makes the response unusable.
  for (const char* garbage :
       {"icy-metaint: -5", "icy-metaint: abc", "icy-metaint: 99999999999999999999999", "icy-metaint: 0",
        "icy-metaint: -1", "icy-metaint: 16000x", "Content-Length: -5", "Content-Length: 99999999999999999999",
        "Content-Length: 12 34", "Content-Length:", "Content-Length: 0x10"}) {
    // Each bad line follows a valid status line, so the status still reads 200 and only malformed
    // reports the problem. The numeric fields stay 0, so no half-read value gets through.
    const auto g = ParseResponseHeaders(std::string("ICY 200 OK\n") + garbage + "\n", now);
    EXPECT_EQ(g.status, 200);
    EXPECT_TRUE(g.icyStatus);
    EXPECT_FALSE(g.malformed.empty()) << garbage;
    EXPECT_EQ(g.icyMetaInterval, 0) << garbage;
    EXPECT_EQ(g.contentLength, 0) << garbage;
  }
  // Zero is a valid length, although an interval of zero is refused above.
  EXPECT_TRUE(ParseResponseHeaders("HTTP/1.1 200 OK\nContent-Length: 0\n", now).malformed.empty());
  EXPECT_TRUE(ParseResponseHeaders("HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n", now).chunked);
  EXPECT_EQ(ParseResponseHeaders("garbage", now).status, -1);
  // Only three digits are taken as the status, so "5000" reads as 500. Text with no status line
  // gives -1.
  EXPECT_EQ(ParseResponseHeaders("HTTP/1.0 5000", now).status, 500);
  EXPECT_TRUE(ParseResponseHeaders("HTTP/1.0 503 Server Full\n", now).serverFull);
}

TEST(HttpChunks, FramingIsCutOutInAnyPieces) {
  struct Case {
    const char* name;
    std::string body;
    std::string data;  // what the decoder keeps
    ChunkDecoder::Result end;
  } cases[] = {
      {"two chunks and a trailer", "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: 1\r\n\r\nafter", "hello world",
       ChunkDecoder::Result::Done},
      {"bare line feeds", "3\nabc\n0\n\n", "abc", ChunkDecoder::Result::Done},
      {"cut off", "A\r\n0123", "0123", ChunkDecoder::Result::More},
      {"20 hex digits", "ffffffffffffffffffff\r\nx", "", ChunkDecoder::Result::Malformed},
      {"no digits", "\r\nabc", "", ChunkDecoder::Result::Malformed},
      {"negative", "-5\r\nabc", "", ChunkDecoder::Result::Malformed},
      {"data overruns its size", "2\r\nabc\r\n", "ab", ChunkDecoder::Result::Malformed},
  };
  for (const Case& c : cases) {
    // Whole, and split at every byte.
    for (std::size_t piece : {c.body.size(), std::size_t{1}}) {
      ChunkDecoder decoder;
      // Filter rewrites its input, so each run works on a copy and leaves the case intact for the
      // next piece size.
      std::string body = c.body, kept;
      ChunkDecoder::Result result = ChunkDecoder::Result::More;
      // Stops at the first Done or Malformed. When the whole body is one piece, "after" lies in
      // the same buffer as the final chunk, and the decoder itself has to leave it out.
      for (std::size_t at = 0; at < body.size() && result == ChunkDecoder::Result::More; at += piece) {
        const std::size_t n = std::min(piece, body.size() - at);
        std::size_t out = 0;
        result = decoder.Filter(reinterpret_cast<unsigned char*>(body.data() + at), n, &out);
        ASSERT_LE(out, n) << c.name;
        // The kept bytes sit at the front of the piece just filtered: for "5\r\nhello\r\n" as one
        // piece, out is 5 and "hello" starts at offset at.
        kept.append(body, at, out);
      }
      EXPECT_EQ(kept, c.data) << c.name << " in pieces of " << piece;
      EXPECT_EQ(result, c.end) << c.name << " in pieces of " << piece;
    }
  }
}

// The first two rows share the URL a.asx, but only the one with a length also gets the document
// bit. A type that fits no class, such as application/json, gives 0.
TEST(HttpResponse, ContentClasses) {
  struct Case {
    const char* type;
    bool length;
    const char* url;
    std::uint32_t bits;
  } cases[] = {
      {"audio/x-ms-wma", true, "a.asx", READER_TYPE_WINDOWS_MEDIA | READER_TYPE_DOCUMENT},
      {"video/x-ms-asf", false, "a.asx", READER_TYPE_WINDOWS_MEDIA},
      {"audio/x-scpls", false, "a", READER_TYPE_DOCUMENT},
      {"TEXT/PLAIN", false, "a", READER_TYPE_DOCUMENT | READER_TYPE_UNTYPED},
      {"image/png", false, "a", READER_TYPE_MEDIA},
      {"application/json", false, "a", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentClassBits(c.type, c.length, c.url), c.bits) << c.type;
}

// ---- ICY metadata ----------------------------------------------------------------------------------

// Feeds the stream in pieces of `piece` bytes; the audio and the titles that came out.
std::pair<std::string, std::vector<std::u16string>> RunFilter(const std::string& stream, std::int64_t interval,
                                                              std::size_t piece) {
  // One filter serves the whole stream, since its place within the interval and any partly read
  // block must carry over to the next piece.
  IcyFilter filter;
  filter.Reset(interval);
  std::string audio;
  std::vector<std::u16string> titles;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    // A copy, because the filter moves the audio to the front of the buffer it is given; the first
    // n bytes are then the audio of this piece.
    std::string part = stream.substr(at, piece);
    const std::size_t n =
        filter.Filter(reinterpret_cast<unsigned char*>(part.data()), part.size(), [&](std::string_view block) {
          std::u16string title;
          if (StreamTitleFromMetadata(block, &title)) titles.push_back(title);
        });
    audio += part.substr(0, n);
  }
  return {audio, titles};
}

TEST(IcyFilter, OnlyAudioPassesWhateverThePieces) {
  const std::size_t interval = 16000;
  std::string stream;
  stream += AudioBytes(interval, 0) + MetaBlock("StreamTitle='A - B';");
  // A length byte of 0 means that no metadata follows, so three intervals yield only two titles.
  stream += AudioBytes(interval, interval) + std::string(1, '\0');  // a zero-length block
  stream += AudioBytes(interval, 2 * interval) + MetaBlock("StreamTitle='C';StreamUrl='';");
  stream += AudioBytes(500, 3 * interval);
  // 7 does not divide 16000, so its cuts drift across the blocks; 16000 ends the first piece right
  // before the length byte, and 16001 right after it.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16000}, std::size_t{16001}, stream.size()}) {
    const auto [audio, titles] = RunFilter(stream, interval, piece);
    // The second argument of AudioBytes continues the pattern from that offset, so the joined
    // audio must equal one unbroken run of 48500 bytes. A lost, repeated or leaked metadata byte
    // would break the match.
    EXPECT_EQ(audio, AudioBytes(3 * interval + 500)) << piece;
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"A - B", u"C"})) << piece;
  }
}

TEST(IcyFilter, TitlesAreBoundedAndDecoded) {
  // The padded row gives its length, 23, because it ends in three zero bytes after 20 characters
  // of text. Its title ends at the quote before the padding although no semicolon follows, and a
  // title with no closing quote runs to the end of the block.
  struct Case {
    std::string block;
    bool found;
    std::u16string title;
  } cases[] = {
      {"StreamTitle='no end mark", true, u"no end mark"},
      {std::string("StreamTitle='padded'\0\0\0", 23), true, u"padded"},
      {"StreamTitle='Caf\xC3\xA9';", true, u"Caf\u00E9"},  // valid UTF-8
      {"StreamTitle='Caf\xE9 x';", true, u"Caf\u00E9 x"},  // Latin-1
      {"StreamTitle='\xC0\xAF';", true, u"\u00C0\u00AF"},  // overlong UTF-8 reads as Latin-1
      {"StreamUrl='x';", false, u""},
  };
  for (const auto& c : cases) {
    std::u16string title;
    EXPECT_EQ(StreamTitleFromMetadata(c.block, &title), c.found) << c.block;
    if (c.found) {
      EXPECT_EQ(title, c.title) << c.block;
    }
  }
}

}  // namespace

}  // namespace core_http_client_test
