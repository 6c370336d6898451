#pragma once
// What a podcast feed's URL and title mean on disk and on the wire: the user part of a feed URL, which
// hosts may see it, the feed's folder under the download folder and an episode's file name.
#include <string>
#include <string_view>

namespace gen_suite {

// "scheme://user:password@host...": true with the user (and the password, empty without ':') when an '@'
// comes before the end of the host part.
bool ParseUrlCredentials(std::u16string_view url, std::u16string* user, std::u16string* password);
// The URL without its "user:password@" or "user@".
std::u16string UrlWithoutUserInfo(std::u16string_view url);
// The URL with the password taken out and the user kept ("user@").
std::u16string UrlWithoutPassword(std::u16string_view url);
// The URL with "user:password@" put in place of any user part it has.
std::u16string UrlWithCredentials(std::u16string_view url, std::u16string_view user, std::u16string_view password);
// Same scheme, host and port (a missing port is the scheme's own); false for anything that is no URL.
bool SameOrigin(std::u16string_view a, std::u16string_view b);
// The same episode: scheme and host in any letter case, the user part, path and query exactly as they
// are (a server may tell "Ep.mp3" from "EP.MP3").
bool SameEpisodeUrl(std::u16string_view a, std::u16string_view b);

// The title with / \ * ? : < > | and '"' each replaced by '-'.
std::u16string SanitizeFolderName(std::u16string_view title);
// The folder of a feed's episodes: the download folder, plus the sanitized title when that names a plain
// folder of its own (not empty, ".", ".." or with control characters), cut to 255 bytes.
std::u16string EpisodeFolder(std::u16string_view downloadFolder, std::u16string_view feedTitle);
// The episode file for an episode URL: the last segment before any query or fragment, with
// : * ? < > | / \ each replaced by '_'; "content.dl" when that is empty, "." or ".." or holds control
// characters. Long names are cut (keeping a short extension) so that the partial ".download" file's name
// still fits in 255 bytes.
std::u16string BuildEpisodePath(std::u16string_view downloadFolder, std::u16string_view feedTitle,
                                std::u16string_view episodeUrl);

}  // namespace gen_suite
