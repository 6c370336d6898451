/*
 * Turns a track's tags, or a picture's own address, into an ArtRequest: a URL with a 24-bit hash.
 * For the service, the tags are encoded and appended in a fixed order, the album and artist fields
 * ahead of the rest form one span, and checksums over the key and that span close the URL. The
 * reply scan goes the other way and pulls an image URL out of XML. Failure shows as an empty URL
 * or no value, and nothing is kept between calls.
 */
#include "vis_suite/art_request.h"

#include <algorithm>

#include "platform/files/files.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace vis_suite {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 32-bit FNV-1a with the seed mixed into the start value. The top byte is folded into the lowest
// one so that it still counts in the 24 bits kept. The result is at most 16777215, hence the 8
// digits reserved in the suffix.
std::uint32_t Fnv24(std::string_view bytes, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return (h ^ (h >> 24)) & 0xFFFFFF;
}

// Widens byte by byte without decoding, so the input must be ASCII, as encoded values, field names
// and digits are.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

std::string EncodeUrlComponent(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == '%' && i + 2 < utf8.size() && IsHex(utf8[i + 1]) && IsHex(utf8[i + 2])) {
      // An existing escape is copied whole so that it is not escaped twice: "%2F" stays, while the
      // percent sign of "50% off" has no hex pair behind it and the text becomes "50%25+off".
      out.append(utf8.substr(i, 3));
      i += 2;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::uint32_t ArtHash24(std::u16string_view text) { return Fnv24(plat::text::Utf16ToUtf8(text), 0); }

// "&c1=" 8 digits "&r1=" 8 digits "&l1=" 4 digits "&s1=" 4 digits.
constexpr std::size_t kLongestSuffix = 4 * 4 + 8 + 8 + 4 + 4;

ArtRequest BuildServiceRequest(std::u16string_view service, std::u16string_view key, const ArtTags& tags,
                               std::uint32_t salt) {
  ArtRequest request;
  if (!service.starts_with(u"http://") || service.size() > 256) return request;
  while (service.ends_with(u'/')) service.remove_suffix(1);
  std::u16string url = std::u16string(service) + kArtServicePath;
  const std::size_t spanStart = url.size() + 1;  // behind "?v=1&"
  // Stays 0 while no signed field is appended. One end offset is enough because the signed fields
  // lead the table; a signed field placed after "track" would pull that one into the span.
  std::size_t spanEnd = 0;
  bool appended = false;
  const struct {
    const std::optional<std::string>* value;
    const char* name;
    bool signedField;
  } fields[] = {{&tags.album, "album", true},
                {&tags.albumArtist, "albumartist", true},
                {&tags.artist, "artist", true},
                {&tags.track, "track", false},
                {&tags.title, "title", false}};
  for (const auto& field : fields) {
    if (!*field.value) continue;
    const std::string encoded = EncodeUrlComponent(**field.value);
    // A value that does not fit is left out whole, never cut, and a shorter one after it may still
    // go in.
    const std::size_t name = std::char_traits<char>::length(field.name);
    // "&name=value" and the longest signature suffix must still fit the URL buffer.
    if (encoded.empty() || url.size() + 2 + name + encoded.size() + kLongestSuffix >= kArtUrlChars) continue;
    url += u'&';
    url += Ascii(field.name);
    url += u'=';
    url += Ascii(encoded);
    appended = true;
    if (field.signedField) spanEnd = url.size();
  }
  if (!appended) return request;
  // Album "A" and artist "B" give "album=A&artist=B", so l1 is 16.
  const std::u16string span = spanEnd > spanStart ? url.substr(spanStart, spanEnd - spanStart) : std::u16string();
  const std::string spanBytes = plat::text::Utf16ToUtf8(span);
  const std::uint32_t s1 = salt & 0xFFF;
  // The order is fixed: s1 seeds c1, and r1 hashes the key followed by c1's decimal digits.
  const std::uint32_t c1 = Fnv24(plat::text::Utf16ToUtf8(key) + spanBytes, s1);
  const std::uint32_t r1 = Fnv24(plat::text::Utf16ToUtf8(key) + std::to_string(c1), 0x5A5A);
  const std::string suffix = "&c1=" + std::to_string(c1) + "&r1=" + std::to_string(r1) +
                             "&l1=" + std::to_string(span.size()) + "&s1=" + std::to_string(s1);
  url += Ascii(suffix);
  request.url = std::move(url);
  // Track, title, key and salt do not enter the hash, so a new salt still names the same cache
  // entry.
  request.hash = Fnv24(spanBytes, 0);
  return request;
}

ArtRequest BuildUrlRequest(std::u16string_view url) {
  ArtRequest request;
  if (url.empty() || url.size() >= kArtUrlChars) return request;
  request.url = url;
  request.hash = ArtHash24(url);
  return request;
}

std::optional<std::string> ScanArtReply(std::string_view reply) {
  if (reply.size() < 101 || !reply.starts_with("<?xml ")) return std::nullopt;
  std::size_t at = std::string_view::npos;
  // The order of this list decides, not the position in the reply. Once the large tag is found the
  // medium one is not tried, even if the URL is then rejected.
  for (std::string_view tag : {std::string_view("<LargeImage><URL>"), std::string_view("<MediumImage><URL>")}) {
    if (const std::size_t found = reply.find(tag); found != std::string_view::npos) {
      at = found + tag.size();
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t end = reply.find('<', at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view url = reply.substr(at, end - at);
  if (!url.starts_with("http://") || url.size() >= kArtUrlChars) return std::nullopt;
  return std::string(url);
}

bool SamePathKind(std::u16string_view nowPlaying, std::u16string_view other) {
  if (nowPlaying.starts_with(u'/') && other.starts_with(u'/'))
    return plat::files::IsNetworkPathByName(nowPlaying) == plat::files::IsNetworkPathByName(other);
  if (nowPlaying.find(u"://") != std::u16string_view::npos) return other.find(u"://") != std::u16string_view::npos;
  // A local path against a URL also ends up here and compares unequal.
  return plat::text::EqualsNoCase(nowPlaying, other);
}

}  // namespace vis_suite
