// links: gen_suite_code
// A feed URL as UTF-16 text: the user part found is the one taken out, the password never survives in the
// URL that is stored or sent on, and the origin test is symmetric and unchanged by the user part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gen_suite/feed_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string url(size / 2, u'\0');
  for (std::size_t i = 0; i < url.size(); ++i) url[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  std::u16string user, password;
  const bool found = gen_suite::ParseUrlCredentials(url, &user, &password);
  const std::u16string bare = gen_suite::UrlWithoutUserInfo(url);
  const std::u16string kept = gen_suite::UrlWithoutPassword(url);
  if (!found && (bare != url || kept != url)) std::abort();
  if (found) {
    if (bare.size() + user.size() + 1 > url.size()) std::abort();
    if (gen_suite::ParseUrlCredentials(kept, nullptr, nullptr) != true) std::abort();
    std::u16string keptUser, keptPassword;
    gen_suite::ParseUrlCredentials(kept, &keptUser, &keptPassword);
    if (!keptPassword.empty()) std::abort();
    if (gen_suite::UrlWithoutUserInfo(kept) != bare) std::abort();
    if (gen_suite::SameOrigin(url, bare) != gen_suite::SameOrigin(bare, bare)) std::abort();
  }
  const std::u16string half = url.substr(0, url.size() / 2);
  if (gen_suite::SameOrigin(url, half) != gen_suite::SameOrigin(half, url)) std::abort();
  return 0;
}
