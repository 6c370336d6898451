/*
 * Turns a request description into HTTP/1.x header text and reads back what the server answers.
 * URLs here mostly travel without a scheme, as "user:password@host:port/path", and SplitUrl is the
 * gate for them: BuildRequest and ResolveRedirect both refuse what it refuses. On the reply side,
 * ReadHeaderBlock cuts the header off the socket's byte stream and hands over any body bytes it
 * read too far, ParseResponseHeaders interprets that header, and ChunkDecoder strips the chunk
 * framing from the body. The functions keep nothing between calls; ChunkDecoder does, so one
 * decoder must see one body's bytes in order.
 */
#include "core/http_client.h"

#include <chrono>
#include <cstring>

#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "pluginapi/records.h"

namespace orv::http {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Folds ASCII letters only, independent of the locale; bytes above 0x7F compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Returns the first match's index, or npos; an empty search text matches at 0.
std::size_t FindNoCase(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

int HexValue(char c) { return plat::text::HexDigitValue(static_cast<unsigned char>(c)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of decimal digits (after blanks) as a non-negative number; false when there is none or it
// would overflow.
bool ReadNumber(std::string_view text, std::size_t* pos, std::int64_t* out) {
  // Both *pos and *out are written on success only, so a caller can go on from the old position
  // after a failure.
  std::size_t i = *pos;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || !IsDigit(text[i])) return false;
  std::int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // Tested before the multiplication: at this bound value * 10 + 9 still fits. The price is that
    // the last few values below INT64_MAX are refused as well.
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (text[i] - '0');
  }
  *pos = i;
  *out = value;
  return true;
}

// A header's whole value as a decimal number from min to max; false for a sign, any other character,
// or a value out of range.
bool ReadWholeNumber(std::string_view value, std::int64_t min, std::int64_t max, std::int64_t* out) {
  // ReadNumber alone would skip leading blanks and stop at the first non-digit. The test of the
  // first character and of the end position close both gaps, so "12, 12" fails.
  std::size_t at = 0;
  std::int64_t number = 0;
  if (value.empty() || !IsDigit(value.front()) || !ReadNumber(value, &at, &number) || at != value.size() ||
      number < min || number > max)
    return false;
  *out = number;
  return true;
}

// True for blanks, control characters and DEL. A CR or LF let through would start a new line in
// the request text. The unsigned loop variable lets bytes from 0x80 up pass.
bool HasUnsafeByte(std::string_view text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return true;
  return false;
}

// CR is removed at the back only, because callers split lines at LF and a CRLF line keeps its CR.
// The result points into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- Helpers --------------------------------------------------------------------------------------

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form 24 bits, read back as four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22,
    // 5, 46 and so "TWFu".
    const std::uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                            (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  // One or two bytes remain; the missing bits are zero and '=' fills the group: "M" gives "TQ==",
  // "Ma" gives "TWE=".
  if (const std::size_t left = data.size() - i; left > 0) {
    std::uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += left == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Works on whole groups of four and ignores a shorter tail. '=' and characters outside the
// alphabet count as zero bits, so each group yields three bytes and padding shows up as trailing
// zero bytes: "TQ==" gives 'M', 0, 0.
std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char* at = std::strchr(kBase64Alphabet, text[i + k]);
      // strchr also finds the terminator when asked for a NUL, which would give index 64 and spill
      // out of the six bits; the test of the character itself prevents that.
      v = (v << 6) | (at && text[i + k] ? static_cast<std::uint32_t>(at - kBase64Alphabet) : 0);
    }
    out += static_cast<char>(v >> 16);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
  }
  return out;
}

std::string EscapeUrl(std::string_view url) {
  std::string out;
  std::size_t start = 0;
  if (url.size() >= 8) {
    const std::size_t slash = url.find('/', 7);
    if (slash != std::string_view::npos) start = slash;
  }
  out.assign(url.substr(0, start));
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = start; i < url.size(); ++i) {
    const char c = url[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || std::strchr("-_.*/", c)) {
      out += c;
    } else if (c == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0) {
      // An escape that is already complete stays as it is, so "%20" does not become "%2520"; a
      // lone '%' falls through to the last branch and becomes "%25".
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// A '%' without two hex digits after it is copied literally, so nothing is refused: "%41+b%" gives
// "A b%".
std::string UnescapeUrl(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParseHttpDate(std::string_view text, plat::time::FileTime* out) {
  // "Www, DD Mon YYYY HH:MM:SS GMT"
  if (text.size() < 29 || !out) return false;
  // Only the punctuation after the weekday is tested; its three letters are not compared with the
  // date.
  if (text[3] != ',' || text[4] != ' ') return false;
  std::size_t pos = 5;
  std::int64_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // pos now stands on the blank before the month; the size test makes sure that the three letters
  // and one more character exist.
  if (!ReadNumber(text, &pos, &day) || pos + 5 > text.size() || text[pos] != ' ') return false;
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string_view monthText = text.substr(pos + 1, 3);
  int month = 0;
  while (month < 12 && !EqualsNoCase(monthText, kMonths[month])) ++month;
  if (month == 12) return false;
  // Moves past the blank and the month name. ReadNumber skips the blank before the year, and
  // likewise the one before the hour.
  pos += 4;
  if (!ReadNumber(text, &pos, &year) || pos >= text.size() || text[pos] != ' ') return false;
  if (!ReadNumber(text, &pos, &hour) || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!ReadNumber(text, &pos, &minute) || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!ReadNumber(text, &pos, &second) || Trim(text.substr(pos)) != "GMT") return false;
  // The ranges are tested while the numbers are still 64 bits wide, since the narrowing below
  // would wrap large ones into plausible values. Second 60, a leap second, is accepted and stored
  // as 59.
  if (day < 1 || day > 31 || year < 1601 || year > 30827 || hour > 23 || minute > 59 || second > 60) return false;
  plat::time::SystemTime st{};
  st.year = static_cast<std::uint16_t>(year);
  st.month = static_cast<std::uint16_t>(month + 1);
  st.day = static_cast<std::uint16_t>(day);
  st.hour = static_cast<std::uint16_t>(hour);
  st.minute = static_cast<std::uint16_t>(minute);
  st.second = static_cast<std::uint16_t>(second > 59 ? 59 : second);
  return plat::time::SystemTimeToFileTime(st, out);
}

namespace {

// Where the authority of a URL (with or without its scheme) starts and how long its credentials
// ("user:password@") run; 0 when there are none.
template <typename Char>
std::pair<std::size_t, std::size_t> CredentialSpan(std::basic_string_view<Char> url) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 2 < url.size(); ++i) {
    if (url[i] == ':' && url[i + 1] == '/' && url[i + 2] == '/') {
      start = i + 3;
      break;
    }
    if (url[i] == '/') break;
  }
  std::size_t end = url.find(Char('/'), start);
  if (end == std::basic_string_view<Char>::npos) end = url.size();
  const std::size_t at = url.substr(start, end - start).rfind(Char('@'));
  if (at == std::basic_string_view<Char>::npos) return {start, 0};
  return {start, at + 1};
}

template <typename Char>
std::basic_string<Char> RemoveCredentialsOf(std::basic_string_view<Char> url) {
  const auto [start, length] = CredentialSpan(url);
  std::basic_string<Char> out(url);
  // A length of 0 erases nothing, so a URL without credentials comes back unchanged.
  out.erase(start, length);
  return out;
}

}  // namespace

std::string RemoveCredentials(std::string_view url) { return RemoveCredentialsOf(url); }
std::u16string RemoveCredentials(std::u16string_view url) { return RemoveCredentialsOf(url); }

// ---- URLs -----------------------------------------------------------------------------------------

bool SplitUrl(std::string_view url, UrlParts* out) {
  // Filled locally and moved out at the very end, so *out keeps its old content on failure. A null
  // out makes the call a pure check. "u:p@[::1]:8080/a" splits into credentials "u:p", host "::1",
  // port 8080 and path "/a"; a scheme in front is not understood.
  UrlParts parts;
  std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) slash = url.size();
  std::string_view authority = url.substr(0, slash);
  // The path takes everything from the first slash on, query included; without a slash it is "/",
  // so a request line always has a target.
  parts.path = slash < url.size() ? std::string(url.substr(slash)) : std::string("/");
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.credentials.assign(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {  // an IPv6 literal
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // These parts end up in the request text or the connection target, so they are checked in their
  // raw form, before any unescaping.
  if (host.empty() || HasUnsafeByte(host) || HasUnsafeByte(parts.path) || HasUnsafeByte(parts.credentials))
    return false;
  if (authority.find(':') != std::string_view::npos || !port.empty()) {
    std::size_t pos = 0;
    std::int64_t value = 0;
    // The port must be digits to its very end and fit 16 bits: "host:", "host:80x" and "host:0"
    // all fail rather than fall back to a default.
    if (port.empty() || !IsDigit(port.front()) || !ReadNumber(port, &pos, &value) || pos != port.size() || value < 1 ||
        value > 65535)
      return false;
    parts.port = static_cast<std::uint16_t>(value);
  }
  parts.host.assign(host);
  if (out) *out = std::move(parts);
  return true;
}

// Works out the next URL in the scheme-less form that SplitUrl takes, or nothing when the redirect
// cannot be followed.
std::optional<std::string> ResolveRedirect(std::string_view current, std::string_view location) {
  location = Trim(location);
  if (location.empty() || HasUnsafeByte(location)) return std::nullopt;
  if (StartsWithNoCase(location, "http://")) {
    std::string next(location.substr(7));
    if (!SplitUrl(next, nullptr)) return std::nullopt;
    return next;
  }
  if (location.starts_with("//")) {  // same scheme, another host
    std::string next(location.substr(2));
    if (!SplitUrl(next, nullptr)) return std::nullopt;
    return next;
  }
  // Any other scheme (https among them) is not followed.
  for (char c : location) {
    // A colon names a scheme only if it comes before any '/', '?' or '#'; "a/b:c" is still a
    // relative path.
    if (c == ':') return std::nullopt;
    if (c == '/' || c == '?' || c == '#') break;
  }
  std::size_t slash = current.find('/');
  if (slash == std::string_view::npos) slash = current.size();
  // This keeps the current URL's credentials, so a redirect within the same authority stays logged
  // in, while one that names a host carries only what it spells out itself.
  const std::string_view authority = current.substr(0, slash);
  std::string path = slash < current.size() ? std::string(current.substr(slash)) : std::string("/");
  // The query goes first, because a slash inside it would be mistaken for the last directory
  // below.
  if (const std::size_t query = path.find('?'); query != std::string::npos) path.erase(query);
  std::string next(authority);
  if (location.front() == '/') {
    next.append(location);
  } else {
    // Replaces what follows the last slash: from "h/a/b?q=c/d", the location "x" leads to "h/a/x".
    // Dot segments such as "../" are kept as written.
    next.append(path.substr(0, path.rfind('/') + 1));
    next.append(location);
  }
  if (!SplitUrl(next, nullptr)) return std::nullopt;
  return next;
}

// Accepts text that can be pasted into a request header as it stands: complete lines with a name
// and a colon, each ended by CRLF. Empty text passes.
bool AreValidHeaderLines(std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    // An empty line would end the request header early and turn the following lines into body; a
    // last line without CRLF would run into the next header.
    if (end == std::string_view::npos || end == 0) return false;
    const std::string_view line = lines.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    // Also catches a lone CR or LF, which the search for the pair steps over.
    for (unsigned char c : line)
      if (c < 0x20 && c != '\t') return false;
    for (unsigned char c : line.substr(0, colon))
      if (c <= 0x20 || c == 0x7F) return false;
    lines.remove_prefix(end + 2);
  }
  return true;
}

// ---- Requests -------------------------------------------------------------------------------------

std::optional<PreparedRequest> BuildRequest(const RequestSpec& spec, std::string* error) {
  // The reason goes to error only when the caller passed one.
  auto fail = [&](const char* why) -> std::optional<PreparedRequest> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (spec.url.size() >= kMaxUrlBytes) return fail("the URL is too long");
  UrlParts url;
  if (!SplitUrl(spec.url, &url)) return fail("the URL does not name a usable host, port and path");
  if (!spec.extraHeaders.empty() && !AreValidHeaderLines(spec.extraHeaders)) return fail("bad extra header lines");
  // The type becomes part of a header line, so line breaks must stay out. Blanks are refused too,
  // so "text/plain; charset=x" fails where "text/plain;charset=x" passes.
  if (HasUnsafeByte(spec.bodyType)) return fail("bad body type");

  PreparedRequest request;
  request.connectHost = url.host;
  request.connectPort = url.port ? url.port : 80;
  // A proxy changes only where to connect; the request line and Host go on naming the URL's host.
  // Any path in the proxy text is ignored.
  if (!spec.proxy.empty()) {
    UrlParts proxy;
    if (!SplitUrl(spec.proxy, &proxy) || !proxy.credentials.empty()) return fail("the proxy is not host:port");
    request.connectHost = proxy.host;
    request.connectPort = proxy.port ? proxy.port : 80;
  }

  std::string authorization;
  // Estimates the Base64 length from the escaped text, which unescaping can only shorten. 92
  // characters are the most that pass (122 + 4); longer credentials are left out and the request
  // goes without the header.
  if (!url.credentials.empty() && url.credentials.size() * 4 / 3 + 4 < 128)
    authorization = "Authorization: Basic " + Base64Encode(UnescapeUrl(url.credentials)) + "\r\n";

  // A body takes precedence over the get flag, and with neither the request asks for headers
  // alone.
  const char* method = spec.body ? "POST" : (spec.get ? "GET" : "HEAD");
  const char* version = spec.http11 ? "1" : "0";
  // SplitUrl took the brackets off and cuts other hosts at their first colon, so a colon here
  // means an IPv6 literal, which needs its brackets back.
  const bool ipv6 = url.host.find(':') != std::string::npos;
  const std::string hostText = ipv6 ? "[" + url.host + "]" : url.host;
  std::string& text = request.text;
  text.reserve(512 + spec.url.size());
  text += method;
  text += ' ';
  if (!spec.proxy.empty()) {
    text += "http://" + hostText + ':' + std::to_string(url.port ? url.port : 80);
  }
  text += url.path;
  text += " HTTP/1.";
  text += version;
  text += "\r\nHost: " + hostText + "\r\n";
  text += authorization;
  text += spec.extraHeaders;
  // An open-ended range: 500 asks for everything from byte 500 on. Offset 0 sends no Range at all.
  if (spec.resumeOffset > 0) text += "Range: bytes=" + std::to_string(spec.resumeOffset) + "-\r\n";
  // Only the body's type and length go into the text; its bytes are not appended here.
  if (spec.body) {
    text += "Content-Type: " + spec.bodyType + "\r\n";
    text += "Content-Length: " + std::to_string(spec.body->size()) + "\r\n";
  }
  if (spec.keepAlive) text += "Connection: Keep-Alive\r\n";
  text += "\r\n";
  if (text.size() > kMaxRequestBytes) return fail("the request is too long");
  return request;
}

// ---- Responses ------------------------------------------------------------------------------------

ResponseHeaders ParseResponseHeaders(std::string_view block, plat::time::FileTime now) {
  ResponseHeaders r;
  // Searches the whole block, not just the status line.
  if (FindNoCase(block, "Server Full") != std::string_view::npos) r.serverFull = true;
  std::size_t lineEnd = block.find('\n');
  const std::string_view statusLine = block.substr(0, lineEnd);
  r.icyStatus = StartsWithNoCase(statusLine, "ICY ");
  if (const std::size_t blank = statusLine.find(' '); blank != std::string_view::npos) {
    std::size_t i = blank + 1;
    int digits = 0, status = 0;
    // Takes up to three digits after the first blank, so "HTTP/1.1 404 Not Found" and "ICY 200 OK"
    // read alike; without a digit the status keeps its initial value.
    while (i < statusLine.size() && IsDigit(statusLine[i]) && digits < 3) {
      status = status * 10 + (statusLine[i++] - '0');
      ++digits;
    }
    if (digits > 0) r.status = status;
  }
  std::size_t pos = lineEnd == std::string_view::npos ? block.size() : lineEnd + 1;
  while (pos < block.size()) {
    lineEnd = block.find('\n', pos);
    if (lineEnd == std::string_view::npos) lineEnd = block.size();
    const std::string_view line = block.substr(pos, lineEnd - pos);
    pos = lineEnd + 1;
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped, not treated as errors.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    std::size_t at = 0;
    std::int64_t number = 0;
    // A length or interval that does not read as one would make the stream's end or its metadata
    // guesswork: the response is refused.
    if (EqualsNoCase(name, "icy-metaint")) {
      // An interval of 0 counts as malformed, while a length of 0 below is valid. Parsing goes on
      // after a bad value, and no later line clears malformed, so the caller has to look at it.
      if (!ReadWholeNumber(value, 1, INT32_MAX, &r.icyMetaInterval)) {
        r.icyMetaInterval = 0;
        r.malformed = "bad icy-metaint";
      }
    } else if (EqualsNoCase(name, "Content-Length")) {
      if (!ReadWholeNumber(value, 0, kMaxContentLength, &r.contentLength)) {
        r.contentLength = 0;
        r.malformed = "bad Content-Length";
      }
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      if (FindNoCase(value, "chunked") != std::string_view::npos) r.chunked = true;
    } else if (EqualsNoCase(name, "Accept-Ranges")) {
      if (FindNoCase(value, "bytes") != std::string_view::npos) r.acceptRanges = true;
    } else if (EqualsNoCase(name, "Content-Range")) {
      if (!StartsWithNoCase(value, "bytes")) continue;
      at = 5;
      std::int64_t numbers[3] = {};
      int count = 0;
      const char separators[3] = {0, '-', '/'};
      for (; count < 3; ++count) {
        if (count > 0) {
          if (at >= value.size() || value[at] != separators[count]) break;
          ++at;
        }
        if (!ReadNumber(value, &at, &numbers[count])) break;
      }
      r.rangeNumbers = count;
      r.rangeStart = numbers[0];
      r.rangeEnd = numbers[1];
      r.rangeTotal = numbers[2];
    } else if (EqualsNoCase(name, "Expires")) {
      plat::time::FileTime t = 0;
      // A date that cannot be read, such as the common "0", becomes expiry 0 with hasExpiry set,
      // so it counts as long past rather than as absent.
      r.expiry = ParseHttpDate(value, &t) ? t : 0;
      r.hasExpiry = true;
    } else if (EqualsNoCase(name, "Cache-control")) {
      if (FindNoCase(value, "no-cache") != std::string_view::npos ||
          FindNoCase(value, "no-store") != std::string_view::npos)
        r.noCache = true;
      std::size_t age = FindNoCase(value, "max-age=");
      std::size_t skip = 8;
      if (age != std::string_view::npos && age >= 2 && EqualsNoCase(value.substr(age - 2, 2), "s-")) {
        // "s-maxage=" is spelled without the hyphen; "max-age=" inside another word does not count
        age = std::string_view::npos;
      }
      // The shared-cache age is only a fallback: "s-maxage=60, max-age=10" yields 10. skip is the
      // length of the matched name with its '='.
      if (age == std::string_view::npos) {
        age = FindNoCase(value, "s-maxage=");
        skip = 9;
      }
      if (age != std::string_view::npos) {
        at = age + skip;
        // The cap of 100 years, 3,153,600,000 seconds, bounds the product and the sum below; a
        // larger age is ignored and leaves the expiry as it was.
        if (ReadNumber(value, &at, &number) && number <= 100LL * 365 * 24 * 3600) {
          r.expiry = now + static_cast<plat::time::FileTime>(number) * plat::time::kFileTimeTicksPerSecond;
          r.hasExpiry = true;
        }
      }
    } else if (EqualsNoCase(name, "Content-Type")) {
      // Drops parameters, so "audio/mpeg; charset=x" can be compared as "audio/mpeg" later.
      std::string_view type = value.substr(0, value.find(';'));
      type = Trim(type);
      r.contentType.assign(type.substr(0, 99));
    } else if (EqualsNoCase(name, "Location")) {
      // Cut to stay below kMaxUrlBytes, the size at which BuildRequest refuses a URL.
      r.location.assign(value.substr(0, kMaxUrlBytes - 1));
    } else if (EqualsNoCase(name, "Pragma")) {
      if (EqualsNoCase(value, "No-Cache")) r.noCache = true;
    } else if (EqualsNoCase(name, "icy-name")) {
      r.icyName.assign(value.substr(0, kMaxUrlBytes - 16));
    }
  }
  return r;
}

std::uint32_t ContentClassBits(std::string_view type, bool lengthKnown, std::string_view url) {
  if (EqualsNoCase(type, "video/x-ms") || EqualsNoCase(type, "video/x-ms-asf") ||
      EqualsNoCase(type, "audio/x-ms-wma")) {
    std::uint32_t bits = READER_TYPE_WINDOWS_MEDIA;
    // The type alone does not tell a stream from a playlist, so a known length together with the
    // ".asx" ending adds the document bit. The ending must be the URL's last four characters; a
    // query after it defeats the match.
    if (lengthKnown && url.size() >= 4 && EqualsNoCase(url.substr(url.size() - 4), ".asx"))
      bits |= READER_TYPE_DOCUMENT;
    return bits;
  }
  // Must come before the prefix tests below, or the two audio playlist types would be classed as
  // media.
  for (std::string_view doc : {"application/xml", "text/xml", "text/html", "audio/x-scpls", "audio/x-mpegurl"})
    if (EqualsNoCase(type, doc)) return READER_TYPE_DOCUMENT;
  // These types say little about the content, so the result marks it as a document and as untyped
  // at once.
  if (EqualsNoCase(type, "text/plain") || EqualsNoCase(type, "application/octet-stream"))
    return READER_TYPE_DOCUMENT | READER_TYPE_UNTYPED;
  if (StartsWithNoCase(type, "audio/") || StartsWithNoCase(type, "image/") || StartsWithNoCase(type, "video/"))
    return READER_TYPE_MEDIA;
  return 0;
}

// Decodes in place: the payload moves to the front of data and *out gets its length, also when the
// result is Malformed. The position is kept in members, so input may be split anywhere, even
// inside a size line. "4\r\nWiki\r\n0\r\n\r\n" leaves "Wiki" with *out 4 and returns Done; bytes
// after the end are ignored.
ChunkDecoder::Result ChunkDecoder::Filter(unsigned char* data, std::size_t size, std::size_t* out) {
  constexpr std::size_t kMaxLine = 4096;  // chunk extensions and trailer lines
  std::size_t o = 0, i = 0;
  auto result = [&](Result r) {
    *out = o;
    return r;
  };
  // A size of 0 marks the last chunk, after which only trailer lines follow. left_ needs no reset
  // for the next size, since Step::Size is reached again only once it has counted down to 0.
  auto sizeLineEnds = [&] {
    step_ = left_ == 0 ? Step::Trailer : Step::Data;
    digits_ = 0;
    lineLength_ = 0;
  };
  while (i < size) {
    if (step_ == Step::Done) return result(Result::Done);
    if (step_ == Step::Data) {
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - i));
      // o trails i by the framing bytes removed so far, so the two ranges can overlap and memcpy
      // would not do.
      if (o != i) std::memmove(data + o, data + i, take);
      o += take;
      i += take;
      left_ -= take;
      if (left_ == 0) step_ = Step::DataEnd;
      continue;
    }
    const unsigned char c = data[i++];
    switch (step_) {
      case Step::Size:
        if (const int v = HexValue(static_cast<char>(c)); v >= 0) {
          // Fifteen hex digits are 60 bits, so left_ cannot overflow. Leading zeros count as
          // digits too.
          if (++digits_ > 15) return result(Result::Malformed);
          left_ = left_ * 16 + static_cast<std::uint64_t>(v);
        } else if (digits_ == 0) {
          return result(Result::Malformed);
        } else if (c == ';' || c == ' ' || c == '\t') {
          step_ = Step::Extension;
        } else if (c == '\r') {
          step_ = Step::SizeEnd;
        } else if (c == '\n') {
          sizeLineEnds();
        } else {
          return result(Result::Malformed);
        }
        break;
      case Step::Extension:
        // The extension's content is ignored, its CR included; only LF ends it, and the length
        // limit stops a line that never ends.
        if (c == '\n') {
          sizeLineEnds();
        } else if (++lineLength_ > kMaxLine) {
          return result(Result::Malformed);
        }
        break;
      case Step::SizeEnd:
        if (c != '\n') return result(Result::Malformed);
        sizeLineEnds();
        break;
      case Step::DataEnd:
        if (c == '\r') {
          step_ = Step::DataLf;
        } else if (c == '\n') {
          step_ = Step::Size;
        } else {
          return result(Result::Malformed);
        }
        break;
      case Step::DataLf:
        if (c != '\n') return result(Result::Malformed);
        step_ = Step::Size;
        break;
      case Step::Trailer:
        if (c == '\n') {
          // CR is not counted in lineLength_, so an empty line reads as length 0 with either line
          // ending, and that line ends the body.
          if (lineLength_ == 0) step_ = Step::Done;
          lineLength_ = 0;
        } else if (c != '\r' && ++lineLength_ > kMaxLine) {
          return result(Result::Malformed);
        }
        break;
      case Step::Data:
      case Step::Done: break;
    }
  }
  // When the final LF is the last byte of the input, the loop exits before its own test for Done,
  // so the step is looked at once more.
  return result(step_ == Step::Done ? Result::Done : Result::More);
}

HeaderReadResult ReadHeaderBlock(plat::net::Socket& socket, int waitMs, int totalMs, const std::atomic<bool>& stop,
                                 std::string* block, std::string* rest) {
  using Clock = std::chrono::steady_clock;
  // Two limits apply: totalMs for the whole header, which a slow trickle of bytes cannot stretch,
  // and waitMs for silence between bytes. The steady clock is immune to changes of the system
  // time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  block->clear();
  rest->clear();
  std::string raw;
  int quietMs = 0;
  char buffer[2048];
  for (;;) {
    if (stop.load()) return HeaderReadResult::Stopped;
    if (Clock::now() >= deadline) return HeaderReadResult::TimedOut;
    // Waits in short slices so that stop and the deadline are looked at about four times a second.
    // Silence is counted in the same steps: a waitMs of 600 runs out after three slices.
    const auto wait = socket.WaitReadable(250);
    if (wait == plat::net::WaitResult::Failed) return HeaderReadResult::Closed;
    if (wait == plat::net::WaitResult::TimedOut) {
      quietMs += 250;
      if (quietMs >= waitMs) return HeaderReadResult::TimedOut;
      continue;
    }
    // Never read past the block's limit in one go, so that a huge header costs no more than that.
    const std::size_t room = kMaxHeaderBlock + 4 - raw.size();
    bool wouldBlock = false;
    // room is at least 4 here, because a raw text longer than kMaxHeaderBlock has already returned
    // TooLong at the end of the previous round.
    const long got = socket.Receive(buffer, room < sizeof buffer ? room : sizeof buffer, &wouldBlock);
    // The socket was reported readable but had nothing to give; going round again passes the stop
    // and deadline tests.
    if (got < 0 && wouldBlock) continue;
    if (got <= 0) return HeaderReadResult::Closed;
    quietMs = 0;
    // The longest ending searched for, LF CR LF, has three bytes, so stepping back three finds one
    // split between two reads without scanning everything again.
    const std::size_t searchFrom = raw.size() > 3 ? raw.size() - 3 : 0;
    raw.append(buffer, static_cast<std::size_t>(got));
    // The block ends at the first empty line, whether lines end in CRLF or LF alone.
    std::size_t end = std::string::npos, skip = 0;
    for (std::size_t i = searchFrom; i < raw.size(); ++i) {
      if (raw[i] != '\n') continue;
      if (i + 1 < raw.size() && raw[i + 1] == '\n') {
        // end keeps the last header line's LF in the block, and skip is the length of the empty
        // line. "A\r\n\r\nxyz" gives end 3 and skip 2, so the block is "A\n" and the rest "xyz".
        end = i + 1, skip = 1;
        break;
      }
      if (i + 2 < raw.size() && raw[i + 1] == '\r' && raw[i + 2] == '\n') {
        end = i + 1, skip = 2;
        break;
      }
    }
    if (end != std::string::npos) {
      for (std::size_t i = 0; i < end; ++i)
        if (raw[i] != '\r') *block += raw[i];
      // These bytes already belong to the body and are gone from the socket, so the caller must
      // use them before reading on.
      rest->assign(raw, end + skip);
      return block->size() > kMaxHeaderBlock ? HeaderReadResult::TooLong : HeaderReadResult::Ok;
    }
    // No end within the limit. As with the other failures, block and rest stay empty.
    if (raw.size() > kMaxHeaderBlock) return HeaderReadResult::TooLong;
  }
}

}  // namespace orv::http
