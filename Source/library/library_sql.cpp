/*
 * Supplies the SQLite functions and the WNOCASE collation that the library's SQL relies on.
 * RegisterLibrarySqlFunctions has to run on a connection before any statement there uses them;
 * from then on SQLite calls the callbacks, which check their arguments, copy the text out and
 * leave the matching to the text helpers or MatchPhraseQuery. The two collation forms must order
 * text alike, because indexes are stored in that order. StringDataHash stands apart and needs no
 * connection.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "library/library_sql.h"
#include "metadata/word_query.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace orv {
namespace {

constexpr char16_t kInvalidArguments[] = u"invalid arguments";

void Invalid(sqlite3_context* context) { sqlite3_result_error16(context, kInvalidArguments, -1); }

// The engine may hand UTF-16 text at an odd address: copy it into aligned storage.
std::u16string TextArg(sqlite3_value* value) {
  // Fetch the text before its size: this call may convert the value to UTF-16, and the byte count
  // then refers to the converted form.
  const void* text = sqlite3_value_text16(value);
  const int bytes = sqlite3_value_bytes16(value);
  std::u16string out(static_cast<size_t>(bytes) / 2, u'\0');
  if (text && bytes > 0) std::memcpy(out.data(), text, out.size() * 2);
  return out;
}

// A NULL on either side raises an error instead of giving a NULL result. Other types pass and are
// read as text, so the integer 12 becomes "12".
bool TwoTexts(sqlite3_context* context, int argc, sqlite3_value** argv, std::u16string* a, std::u16string* b) {
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    Invalid(context);
    return false;
  }
  *a = TextArg(argv[0]);
  *b = TextArg(argv[1]);
  return true;
}

void WLike(sqlite3_context* context, int argc, sqlite3_value** argv) {
  std::u16string a, b;
  if (TwoTexts(context, argc, argv, &a, &b)) sqlite3_result_int(context, plat::text::EqualsNoCase(a, b) ? 1 : 0);
}

void WContains(sqlite3_context* context, int argc, sqlite3_value** argv) {
  std::u16string a, b;
  if (!TwoTexts(context, argc, argv, &a, &b)) return;
  // An empty needle matches nothing here, while wcontainscase finds it in every text:
  // wcontains('abc', '') is 0, wcontainscase('abc', '') is 1.
  sqlite3_result_int(context, !b.empty() && plat::text::FindNoCase(a, b) != plat::text::npos ? 1 : 0);
}

void WContainsCase(sqlite3_context* context, int argc, sqlite3_value** argv) {
  std::u16string a, b;
  if (TwoTexts(context, argc, argv, &a, &b)) sqlite3_result_int(context, a.find(b) != std::u16string::npos ? 1 : 0);
}

void WStartsWith(sqlite3_context* context, int argc, sqlite3_value** argv) {
  std::u16string a, b;
  if (TwoTexts(context, argc, argv, &a, &b)) sqlite3_result_int(context, plat::text::StartsWithNoCase(a, b) ? 1 : 0);
}

void WPhraseQuery(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // Stricter than TwoTexts: numbers and blobs are refused as well as NULL.
  if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    Invalid(context);
    return;
  }
  sqlite3_result_int(context, MatchPhraseQuery(TextArg(argv[0]), TextArg(argv[1])) ? 1 : 0);
}

struct BlobRemovedTarget {
  BlobRemovedHandler handler;
  void* context;
};

// Called from the trigger that runs before a blob_data row is deleted. An error raised here makes
// that delete fail, so a row whose value is NULL can't be removed this way.
void BlobRemoved(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 4 || sqlite3_value_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_type(argv[1]) != SQLITE_BLOB ||
      sqlite3_value_type(argv[2]) != SQLITE_INTEGER || sqlite3_value_type(argv[3]) != SQLITE_INTEGER) {
    Invalid(context);
    return;
  }
  auto* target = static_cast<BlobRemovedTarget*>(sqlite3_user_data(context));
  // The blob pointer is valid only during the call, so a handler that needs the bytes later must
  // copy them. A zero-length blob arrives as a null pointer with size 0.
  if (target && target->handler)
    target->handler(target->context, sqlite3_value_int64(argv[0]), sqlite3_value_blob(argv[1]),
                    sqlite3_value_bytes(argv[1]), sqlite3_value_int64(argv[2]), sqlite3_value_int64(argv[3]));
  sqlite3_result_null(context);
}

int WnocaseCollation(void*, int aBytes, const void* a, int bBytes, const void* b) {
  return CompareWnocase(a, aBytes, b, bBytes);
}

int WnocaseCollation8(void*, int aBytes, const void* a, int bBytes, const void* b) {
  return CompareWnocaseUtf8(std::string_view(static_cast<const char*>(a), static_cast<size_t>(aBytes)),
                            std::string_view(static_cast<const char*>(b), static_cast<size_t>(bBytes)));
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// The first differing chunk decides; if the shared part is equal, the shorter text sorts first.
// "AB" against "abc" compares 2 units as equal and returns 4 - 6 = -2.
int CompareWnocase(const void* a, int aBytes, const void* b, int bBytes) {
  const size_t common = static_cast<size_t>(std::min(aBytes, bBytes)) / 2;
  // Aligned copies in chunks, so odd addresses from the engine give the same result.
  constexpr size_t kChunk = 32;
  char16_t x[kChunk], y[kChunk];
  for (size_t done = 0; done < common; done += kChunk) {
    const size_t n = std::min(kChunk, common - done);
    std::memcpy(x, static_cast<const char*>(a) + done * 2, n * 2);
    std::memcpy(y, static_cast<const char*>(b) + done * 2, n * 2);
    const int diff = plat::text::CompareNoCaseN(std::u16string_view(x, n), std::u16string_view(y, n), n);
    if (diff != 0) return diff;
  }
  return aBytes - bBytes;
}

int CompareWnocaseUtf8(std::string_view a, std::string_view b) {
  // One non-ASCII byte on either side sends both texts through UTF-16, so mixed pairs follow the
  // same order.
  if (!IsAscii(a) || !IsAscii(b)) {
    const std::u16string x = plat::text::Utf8ToUtf16(a), y = plat::text::Utf8ToUtf16(b);
    return CompareWnocase(x.data(), static_cast<int>(x.size() * 2), y.data(), static_cast<int>(y.size() * 2));
  }
  // ASCII widens unit for unit: the comparison of the UTF-16 forms without their copies.
  const size_t common = std::min(a.size(), b.size());
  constexpr size_t kChunk = 32;
  char16_t x[kChunk], y[kChunk];
  for (size_t done = 0; done < common; done += kChunk) {
    const size_t n = std::min(kChunk, common - done);
    std::copy_n(a.begin() + static_cast<ptrdiff_t>(done), n, x);
    std::copy_n(b.begin() + static_cast<ptrdiff_t>(done), n, y);
    const int diff = plat::text::CompareNoCaseN(std::u16string_view(x, n), std::u16string_view(y, n), n);
    if (diff != 0) return diff;
  }
  // Counts characters where CompareWnocase counts bytes, so "AB" against "abc" gives -1 instead of
  // -2; only the sign matters to SQLite.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool RegisterLibrarySqlFunctions(sqlite3* db, BlobRemovedHandler blobRemoved, void* context) {
  // A form for each encoding: the engine then compares a UTF-8 file's text without converting it.
  bool ok = sqlite3_create_collation(db, "WNOCASE", SQLITE_UTF16, nullptr, WnocaseCollation) == SQLITE_OK &&
            sqlite3_create_collation(db, "WNOCASE", SQLITE_UTF8, nullptr, WnocaseCollation8) == SQLITE_OK;
  struct Function {
    const char16_t* name;
    void (*body)(sqlite3_context*, int, sqlite3_value**);
  };
  // Argument count -1: a call with another count gets "invalid arguments" rather than a prepare error.
  const Function functions[] = {{u"wphrasequery", WPhraseQuery},
                                {u"wlike", WLike},
                                {u"wcontains", WContains},
                                {u"wcontainscase", WContainsCase},
                                {u"wstartswith", WStartsWith}};
  // After one failure the remaining functions are skipped, but blobremoved below is still
  // registered, which hands its target over to SQLite either way.
  for (const Function& f : functions)
    ok = ok && sqlite3_create_function16(db, f.name, -1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr, f.body, nullptr,
                                         nullptr) == SQLITE_OK;
  // The engine frees the target (also when it refuses the function).
  auto* target = new BlobRemovedTarget{blobRemoved, context};
  // Not marked deterministic, since it is called for its side effect. The context pointer isn't
  // owned and must outlive the registration.
  const int rc = sqlite3_create_function_v2(db, "blobremoved", -1, SQLITE_UTF16, target, BlobRemoved, nullptr, nullptr,
                                            [](void* p) { delete static_cast<BlobRemovedTarget*>(p); });
  return ok && rc == SQLITE_OK;
}

// Takes each unit's low byte, then its high byte, so the result doesn't depend on the machine's
// byte order. Unsigned arithmetic wraps; the final cast can give a negative number, as for empty
// text: -2128831035.
int32_t StringDataHash(std::u16string_view text) {
  uint32_t hash = 2166136261u;
  for (const char16_t unit : text) {
    hash = (hash ^ (unit & 0xFFu)) * 16777619u;
    hash = (hash ^ (unit >> 8)) * 16777619u;
  }
  return static_cast<int32_t>(hash);
}

}  // namespace orv
