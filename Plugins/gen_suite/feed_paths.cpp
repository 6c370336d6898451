#include "gen_suite/feed_paths.h"

#include <algorithm>

#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace gen_suite {

namespace {

constexpr std::size_t kNameBytes = 255;
constexpr std::u16string_view kPartialSuffix = u".download";
constexpr std::size_t kShortExtension = 16;  // bytes, the dot included
constexpr char16_t kFallbackName[] = u"content.dl";

struct Authority {
  std::size_t begin = 0;  // just after "://"
  std::size_t end = 0;    // at the first of "/?#", or the end
  std::size_t at = std::u16string_view::npos;  // the last '@' inside, if any
};

bool FindAuthority(std::u16string_view url, Authority* out) {
  const std::size_t scheme = url.find(u"://");
  if (scheme == std::u16string_view::npos || scheme == 0) return false;
  out->begin = scheme + 3;
  out->end = url.find_first_of(u"/?#", out->begin);
  if (out->end == std::u16string_view::npos) out->end = url.size();
  const std::size_t at = url.substr(out->begin, out->end - out->begin).rfind(u'@');
  out->at = at == std::u16string_view::npos ? at : out->begin + at;
  return true;
}

std::u16string DefaultPort(std::u16string_view scheme) {
  if (plat::text::EqualsNoCase(scheme, u"http")) return u"80";
  if (plat::text::EqualsNoCase(scheme, u"https")) return u"443";
  return {};
}

// "scheme host port", lower-cased; empty for no URL.
std::u16string Origin(std::u16string_view url) {
  Authority a;
  if (!FindAuthority(url, &a)) return {};
  const std::u16string_view scheme = url.substr(0, a.begin - 3);
  std::u16string_view hostPort = url.substr(a.begin, a.end - a.begin);
  if (a.at != std::u16string_view::npos) hostPort = url.substr(a.at + 1, a.end - a.at - 1);
  std::u16string_view host = hostPort, port;
  const std::size_t bracket = hostPort.rfind(u']');
  const std::size_t colon = hostPort.rfind(u':');
  if (colon != std::u16string_view::npos && (bracket == std::u16string_view::npos || colon > bracket)) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  if (host.empty()) return {};
  std::u16string portText = port.empty() ? DefaultPort(scheme) : std::u16string(port);
  return plat::text::ToLower(scheme) + u' ' + plat::text::ToLower(host) + u' ' + portText;
}

bool HasControl(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

std::size_t Utf8Bytes(char16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

// The longest head of `text` whose UTF-8 form has at most `limit` bytes, never splitting a surrogate pair.
std::u16string_view CutToBytes(std::u16string_view text, std::size_t limit) {
  std::size_t bytes = 0, i = 0;
  while (i < text.size()) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const std::size_t units = pair ? 2 : 1;
    const std::size_t add = pair ? 4 : Utf8Bytes(text[i]);
    if (bytes + add > limit) break;
    bytes += add;
    i += units;
  }
  return text.substr(0, i);
}

std::size_t BytesOf(std::u16string_view text) { return plat::text::Utf16ToUtf8(text).size(); }

bool IsPlainName(std::u16string_view name) { return !name.empty() && name != u"." && name != u".." && !HasControl(name); }

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += name;
  return path;
}

// Long names keep their extension when it is short, so that the player still knows the file's kind.
std::u16string CutName(std::u16string_view name, std::size_t limit) {
  if (BytesOf(name) <= limit) return std::u16string(name);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos && dot > 0) {
    const std::u16string_view extension = name.substr(dot);
    const std::size_t extensionBytes = BytesOf(extension);
    if (extensionBytes <= kShortExtension) return std::u16string(CutToBytes(name.substr(0, dot), limit - extensionBytes)) + std::u16string(extension);
  }
  return std::u16string(CutToBytes(name, limit));
}

}  // namespace

bool ParseUrlCredentials(std::u16string_view url, std::u16string* user, std::u16string* password) {
  Authority a;
  if (!FindAuthority(url, &a) || a.at == std::u16string_view::npos) return false;
  const std::u16string_view info = url.substr(a.begin, a.at - a.begin);
  const std::size_t colon = info.find(u':');
  if (user) *user = std::u16string(info.substr(0, colon));
  if (password) *password = colon == std::u16string_view::npos ? std::u16string() : std::u16string(info.substr(colon + 1));
  return true;
}

std::u16string UrlWithoutUserInfo(std::u16string_view url) {
  Authority a;
  if (!FindAuthority(url, &a) || a.at == std::u16string_view::npos) return std::u16string(url);
  return std::u16string(url.substr(0, a.begin)) + std::u16string(url.substr(a.at + 1));
}

std::u16string UrlWithoutPassword(std::u16string_view url) {
  std::u16string user;
  if (!ParseUrlCredentials(url, &user, nullptr)) return std::u16string(url);
  Authority a;
  FindAuthority(url, &a);
  return std::u16string(url.substr(0, a.begin)) + user + std::u16string(url.substr(a.at));
}

std::u16string UrlWithCredentials(std::u16string_view url, std::u16string_view user, std::u16string_view password) {
  const std::u16string bare = UrlWithoutUserInfo(url);
  Authority a;
  if (!FindAuthority(bare, &a)) return bare;
  return bare.substr(0, a.begin) + std::u16string(user) + u':' + std::u16string(password) + u'@' + bare.substr(a.begin);
}

bool SameOrigin(std::u16string_view a, std::u16string_view b) {
  const std::u16string left = Origin(a);
  return !left.empty() && left == Origin(b);
}

bool SameEpisodeUrl(std::u16string_view a, std::u16string_view b) {
  Authority x, y;
  if (!FindAuthority(a, &x) || !FindAuthority(b, &y)) return a == b;
  const std::size_t hostX = x.at == std::u16string_view::npos ? x.begin : x.at + 1;
  const std::size_t hostY = y.at == std::u16string_view::npos ? y.begin : y.at + 1;
  return plat::text::EqualsNoCase(a.substr(0, x.begin), b.substr(0, y.begin)) &&
         a.substr(x.begin, hostX - x.begin) == b.substr(y.begin, hostY - y.begin) &&
         plat::text::EqualsNoCase(a.substr(hostX, x.end - hostX), b.substr(hostY, y.end - hostY)) &&
         a.substr(x.end) == b.substr(y.end);
}

std::u16string SanitizeFolderName(std::u16string_view title) {
  std::u16string out(title);
  for (char16_t& c : out)
    if (std::u16string_view(u"/\\*?:<>|\"").find(c) != std::u16string_view::npos) c = u'-';
  return out;
}

std::u16string EpisodeFolder(std::u16string_view downloadFolder, std::u16string_view feedTitle) {
  const std::u16string name = CutName(SanitizeFolderName(feedTitle), kNameBytes);
  if (!IsPlainName(name)) return std::u16string(downloadFolder);
  return JoinPath(downloadFolder, name);
}

std::u16string BuildEpisodePath(std::u16string_view downloadFolder, std::u16string_view feedTitle,
                                std::u16string_view episodeUrl) {
  std::u16string_view url = episodeUrl.substr(0, episodeUrl.find_first_of(u"?#"));
  std::u16string name;
  if (const std::size_t slash = url.rfind(u'/'); slash != std::u16string_view::npos) {
    name = url.substr(slash + 1);
    for (char16_t& c : name)
      if (std::u16string_view(u":*?<>|/\\").find(c) != std::u16string_view::npos) c = u'_';
    name = CutName(name, kNameBytes - kPartialSuffix.size());
  }
  if (!IsPlainName(name)) name = kFallbackName;
  return JoinPath(EpisodeFolder(downloadFolder, feedTitle), name);
}

}  // namespace gen_suite
