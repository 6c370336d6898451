#pragma once
// The album-art service's request and reply, kept apart from the module so that they can be checked
// and fuzzed alone: URL encoding, the signed query, the reply scan, and the request hash of the cache.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vis_suite {

// The URL buffer's size in characters, terminator included.
inline constexpr std::size_t kArtUrlChars = 1024;
// A reply larger than this ends the download as failed.
inline constexpr std::size_t kMaxArtReplyBytes = 8u << 20;
inline constexpr char16_t kArtServicePath[] = u"/services/albumart/?v=1";

// Letters, digits and "-_.*" stay, "%XX" stays, a space becomes "+", every other byte "%XX".
std::string EncodeUrlComponent(std::string_view utf8);

// Any 24-bit hash of the text: it only names a request in the cache of downloaded pictures.
std::uint32_t ArtHash24(std::u16string_view text);

// The tags a request is built from, as UTF-8 (absent: the tag is not sent), in the order they are sent.
struct ArtTags {
  std::optional<std::string> album, albumArtist, artist, track, title;
};

struct ArtRequest {
  std::u16string url;  // empty: nothing to ask
  std::uint32_t hash = 0;
};

// A request of the service at `service` (http://host[:port], no path) signed with `key` and the 12-bit
// `salt`; empty when the service is not an http:// address or no tag was appended.
ArtRequest BuildServiceRequest(std::u16string_view service, std::u16string_view key, const ArtTags& tags,
                               std::uint32_t salt);
// A request of a picture's own URL; empty when it does not fit the URL buffer.
ArtRequest BuildUrlRequest(std::u16string_view url);

// The image URL an XML reply names (<LargeImage><URL>, else <MediumImage><URL>), http:// only; nothing
// for any other reply (then the bytes are the picture itself).
std::optional<std::string> ScanArtReply(std::string_view reply);

// Whether `other` is the same kind of place as the now-playing path: two local paths unless exactly one
// lies on a network share, two URLs, or else the same text ignoring case.
bool SamePathKind(std::u16string_view nowPlaying, std::u16string_view other);

}  // namespace vis_suite
