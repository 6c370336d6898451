#pragma once
// Passwords of podcast feeds: kept in the desktop's Secret Service (through libsecret) under the feed's URL
// without its user part and the user name; where no Secret Service answers, only for this session.
#include <optional>
#include <string>
#include <string_view>

namespace gen_suite {

// True when the Secret Service took it; the session keeps it in any case.
bool StoreFeedPassword(std::u16string_view url, std::u16string_view user, std::u16string_view password);
std::optional<std::u16string> LookupFeedPassword(std::u16string_view url, std::u16string_view user);
void ForgetFeedPassword(std::u16string_view url, std::u16string_view user);
// Tests: forget what this session holds, so that only the Secret Service answers.
void ClearSessionFeedPasswords();

}  // namespace gen_suite
