/*
 * Keeps feed passwords in a map for the running process and mirrors them to the desktop's secret
 * store. Storing and forgetting change the map first and then the store; a lookup asks the map
 * first and copies a hit from the store into it. The map is touched only under the session lock,
 * while the blocking libsecret calls run outside it, after BusConfigured has agreed.
 */
#include "gen_suite/feed_secrets.h"

#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/lazy_library.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace gen_suite {

namespace {

// With SECRET_SCHEMA_NONE libsecret matches the schema name as well as the attributes, so renaming
// it would hide passwords already stored. The null name ends the attribute list.
const SecretSchema kSchema = {"org.orvanto.PodcastFeed",
                              SECRET_SCHEMA_NONE,
                              {{"url", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

#define ORVANTO_SECRET_FUNCTIONS(X) \
  X(secret_password_store_sync) \
  X(secret_password_lookup_sync) \
  X(secret_password_free) \
  X(secret_password_clear_sync) \
  X(g_error_free)
// g_error_free comes from GLib, which libsecret brings along.
ORVANTO_LAZY_API(SecretApi, "libsecret-1.so.0", "feed passwords are kept for this session only",
                 ORVANTO_SECRET_FUNCTIONS)
const SecretApi& Secret() { return LoadSecretApi(); }

using Key = std::pair<std::u16string, std::u16string>;

struct Session {
  std::mutex lock;
  std::map<Key, std::u16string> passwords;
};

// The function-local static is built once, on first use, even when several threads arrive
// together.
Session& S() {
  static Session session;
  return session;
}

Key KeyOf(std::u16string_view url, std::u16string_view user) {
  return {plat::text::ToLower(url), std::u16string(user)};
}

// Without a session bus libsecret has nothing to ask; asking would only wait. With one, libsecret is
// opened on first use.
bool BusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool present = address && *address;
  // An unset or empty address falls back to the socket in the runtime folder, such as
  // /run/user/1000/bus.
  if (!present) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    present = access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
  }
  // The order matters: the library is loaded only once a bus has been found.
  return present && Secret().loaded;
}

}  // namespace

bool StoreFeedPassword(std::u16string_view url, std::u16string_view user, std::u16string_view password) {
  {
    std::lock_guard lock(S().lock);
    S().passwords[KeyOf(url, user)] = std::u16string(password);
  }
  if (!BusConfigured()) return false;
  const std::string u = plat::text::Utf16ToUtf8(url), name = plat::text::Utf16ToUtf8(user);
  const std::string secret = plat::text::Utf16ToUtf8(password);
  const std::string label = "Orvanto podcast feed " + u;
  GError* error = nullptr;
  // The attributes are name and value pairs ended by a null pointer; without it libsecret would
  // read past the arguments.
  const gboolean stored = Secret().secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                     nullptr, &error, "url", u.c_str(), "user", name.c_str(), nullptr);
  if (error) Secret().g_error_free(error);
  return stored != FALSE;
}

std::optional<std::u16string> LookupFeedPassword(std::u16string_view url, std::u16string_view user) {
  {
    std::lock_guard lock(S().lock);
    if (auto found = S().passwords.find(KeyOf(url, user)); found != S().passwords.end()) return found->second;
  }
  if (!BusConfigured()) return std::nullopt;
  const std::string u = plat::text::Utf16ToUtf8(url), name = plat::text::Utf16ToUtf8(user);
  GError* error = nullptr;
  gchar* secret = Secret().secret_password_lookup_sync(&kSchema, nullptr, &error, "url", u.c_str(), "user", name.c_str(), nullptr);
  if (error) Secret().g_error_free(error);
  // Null means either no match or a failed call; the caller gets the same empty answer for both.
  if (!secret) return std::nullopt;
  std::u16string password = plat::text::Utf8ToUtf16(secret);
  // The text is converted before this, because libsecret owns the buffer and its own function must
  // release it.
  Secret().secret_password_free(secret);
  std::lock_guard lock(S().lock);
  S().passwords[KeyOf(url, user)] = password;
  return password;
}

void ForgetFeedPassword(std::u16string_view url, std::u16string_view user) {
  {
    std::lock_guard lock(S().lock);
    // Erasing a key that is not there does nothing, so the store is still asked to clear its
    // entry.
    S().passwords.erase(KeyOf(url, user));
  }
  if (!BusConfigured()) return;
  const std::string u = plat::text::Utf16ToUtf8(url), name = plat::text::Utf16ToUtf8(user);
  GError* error = nullptr;
  Secret().secret_password_clear_sync(&kSchema, nullptr, &error, "url", u.c_str(), "user", name.c_str(), nullptr);
  if (error) Secret().g_error_free(error);
}

void ClearSessionFeedPasswords() {
  std::lock_guard lock(S().lock);
  S().passwords.clear();
}

}  // namespace gen_suite
