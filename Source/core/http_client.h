#pragma once
// The player's own small HTTP/1.0-1.1 client: splitting a URL, the request's exact bytes (direct or
// through a proxy, with Basic authorization, a byte range, a body), reading and reading out the
// response headers, and the Base64, URL-escaping and HTTP-date helpers it needs.
//
// Everything here is 8-bit text. Nothing that comes from a URL ever becomes a header line: a request
// line or Host header holding a control character or a blank is refused, and extra header lines come
// only from the player's own code.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/socket.h"
#include "platform/time/time.h"

namespace orv::http {

// ---- Helpers --------------------------------------------------------------------------------------

std::string Base64Encode(std::string_view data);
// Three bytes per group of four characters, padding and unknown characters counting as zero bits.
std::string Base64Decode(std::string_view text);
// Keeps "scheme://host" of a URL as it is; in the rest letters, digits, "-_.*/", existing %XX escapes
// are kept, a blank becomes "+", any other byte %XX.
std::string EscapeUrl(std::string_view url);
// "+" becomes a blank, %XX that byte; anything else is copied.
std::string UnescapeUrl(std::string_view text);
// "Sun, 06 Nov 1994 08:49:37 GMT" as a file time; false when the text does not read as one.
bool ParseHttpDate(std::string_view text, plat::time::FileTime* out);
// The URL without "user:password@" in front of its host: what may be shown, stored or logged.
std::string RemoveCredentials(std::string_view url);
std::u16string RemoveCredentials(std::u16string_view url);

// ---- URLs -----------------------------------------------------------------------------------------

// A URL after "http://": [credentials@]host[:port][/path].
struct UrlParts {
  std::string credentials;  // as written (still escaped)
  std::string host;
  std::uint16_t port = 0;  // 0: none given
  std::string path = "/";
};
// False for an empty host, a port that is not 1-65535, or a host, credentials or path holding a
// control character or a blank.
bool SplitUrl(std::string_view afterScheme, UrlParts* out);

// Where a Location header leads, as a URL after "http://"; nullopt for another scheme (https among
// them) or an unusable value. A relative location keeps the current host.
std::optional<std::string> ResolveRedirect(std::string_view currentAfterScheme, std::string_view location);

// Header lines the player's own callers may add: each ends in "\r\n", holds "name: value", and no
// line is empty or carries a lone CR or LF.
bool AreValidHeaderLines(std::string_view lines);

// ---- Requests -------------------------------------------------------------------------------------

inline constexpr std::string_view kDefaultHeaders = "User-Agent: Orvanto\r\nIcy-MetaData:1\r\n";
inline constexpr std::size_t kMaxUrlBytes = 4096;
// The longest length a response may declare (2^53 bytes).
inline constexpr std::int64_t kMaxContentLength = std::int64_t{1} << 53;
// The longest request the client sends (a 4096-byte URL, credentials, headers and the rest).
inline constexpr std::size_t kMaxRequestBytes = 16384;

struct RequestSpec {
  std::string url;  // after "http://"
  bool get = true;  // false: HEAD
  bool http11 = false;
  std::string proxy;         // host:port, or empty for a direct request
  std::string extraHeaders;  // checked lines (AreValidHeaderLines), or empty
  std::int64_t resumeOffset = 0;
  const std::string* body = nullptr;  // POST when set
  std::string bodyType = "application/x-www-form-urlencoded";
  bool keepAlive = false;
};

struct PreparedRequest {
  std::string text;         // the bytes to send before the body
  std::string connectHost;  // the URL's host, or the proxy's
  std::uint16_t connectPort = 80;
};

// Nullopt (with the reason in *error) when the URL or the proxy cannot be split, a part would bring
// a line break or a blank into the request line, or the request would pass kMaxRequestBytes.
std::optional<PreparedRequest> BuildRequest(const RequestSpec& spec, std::string* error);

// ---- Responses ------------------------------------------------------------------------------------

struct ResponseHeaders {
  int status = -1;
  bool icyStatus = false;  // "ICY 200 OK": a live stream
  bool chunked = false;    // Transfer-Encoding: chunked
  // Why the headers cannot be used (a length or metadata interval that is not a number in range), or
  // empty.
  std::string malformed;
  std::int64_t icyMetaInterval = 0;
  std::int64_t contentLength = 0;  // 0: unknown
  int rangeNumbers = 0;            // how many of start, end, total Content-Range gave
  bool acceptRanges = false;       // "Accept-Ranges: bytes"
  std::int64_t rangeStart = 0, rangeEnd = 0, rangeTotal = 0;
  bool noCache = false;
  bool hasExpiry = false;
  plat::time::FileTime expiry = 0;
  std::string contentType;  // at most 99 characters
  std::string location;
  std::string icyName;
  bool serverFull = false;
};

// Reads a header block (carriage returns already dropped or not). now is the time max-age counts from.
ResponseHeaders ParseResponseHeaders(std::string_view block, plat::time::FileTime now);

// READER_TYPE_* bits for a content type (compared without case).
std::uint32_t ContentClassBits(std::string_view contentType, bool lengthKnown, std::string_view url);

// The body of a chunked response: the framing is cut out in place, so that only the chunks' data is
// left. A size that is not hexadecimal or passes 15 digits, or framing out of place, is malformed.
class ChunkDecoder {
 public:
  enum class Result { More, Done, Malformed };
  // *out gets how many data bytes are left at the front of data.
  Result Filter(unsigned char* data, std::size_t size, std::size_t* out);

 private:
  enum class Step { Size, Extension, SizeEnd, Data, DataEnd, DataLf, Trailer, Done };
  Step step_ = Step::Size;
  std::uint64_t left_ = 0;
  int digits_ = 0;
  std::size_t lineLength_ = 0;
};

// The header block's limit: a block that has not ended by then is refused.
inline constexpr std::size_t kMaxHeaderBlock = 8191;

enum class HeaderReadResult { Ok, TimedOut, Closed, TooLong, Stopped };

// Reads up to the empty line that ends the headers, waiting at most waitMs for each piece and totalMs
// in all (a server that trickles its headers is cut off), and looking at stop between 250 ms steps.
// *block gets the headers without carriage returns; *rest the bytes that came after them.
HeaderReadResult ReadHeaderBlock(plat::net::Socket& socket, int waitMs, int totalMs, const std::atomic<bool>& stop,
                                 std::string* block, std::string* rest);

}  // namespace orv::http
