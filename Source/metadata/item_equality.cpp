/*
 * Decides whether a media item satisfies a query that is itself a media item, with its entries as
 * the conditions. MatchItemEntries walks the query's entries in order, picks an operator for each
 * and has ValueMatches compare the item's value with the query's. ReadPlainAt and ReadExtended
 * fetch the query's side into a TagValue, by entry index for plain tags and by tag and instance
 * for extended ones. The first condition that does not hold ends the walk with S_OK and 0 in *out;
 * 1 is written once the walk reaches the end.
 */
#include "metadata/value_match.h"

#include <vector>

#include "metadata/media_item.h"
#include "platform/text/bstr.h"

namespace orv {
namespace {

// Q's value of entry i (a plain tag), read with the getter of its kind.
bool ReadPlainAt(MediaItem* q, int32_t i, TagId t, TagValue* v) {
  HRESULT hr = E_FAIL;
  switch (TagKindOf(t)) {
    case kKindString: {
      Bstr s = nullptr;
      if (q->GetStringAt(i, &s) == S_OK) hr = v->FromText(plat::text::BstrView(s), t);
      plat::text::SysFreeString(s);
      break;
    }
    case kKindInt: {
      int32_t n = 0;
      if (q->GetIntAt(i, &n) == S_OK) hr = v->FromInt(n, t);
      break;
    }
    case kKindReal: {
      float f = 0;
      if (q->GetRealAt(i, &f) == S_OK) hr = v->FromReal(f, t);
      break;
    }
    case kKindDate: {
      SystemTime st{};
      if (q->GetSystemTimeAt(i, &st) == S_OK) hr = v->FromSystemTime(&st, t);
      break;
    }
    case kKindBlob: {
      uint32_t size = 0;
      if (q->GetBlobAt(i, nullptr, &size) != S_OK) break;
      if (size == 0) {  // an empty blob: only an empty one matches it
        // No blob is set here; MatchItemEntries reads a null blob as the empty one.
        v->tag = t;
        return true;
      }
      std::vector<unsigned char> bytes(size);
      if (q->GetBlobAt(i, bytes.data(), &size) == S_OK) hr = v->FromBytes(bytes.data(), size, t);
      break;
    }
    case kKindGuid: {
      Guid g{};
      if (q->GetGuidAt(i, &g) == S_OK) hr = v->FromGuid(&g, t);
      break;
    }
    default: break;
  }
  return hr == S_OK && v->tag == t;
}

// Q's value of (t, n), an extended tag, read as GetExtendedBlob gives it.
bool ReadExtended(MediaItem* q, TagId t, int32_t n, TagValue* v) {
  HRESULT hr = E_FAIL;
  switch (TagKindOf(t)) {
    case kKindInt: {
      int32_t x = 0;
      uint32_t size = 4;
      if (q->GetExtendedBlob(t, n, &x, &size) == S_OK && size == 4) hr = v->FromInt(x, t);
      break;
    }
    case kKindReal: {
      float x = 0;
      uint32_t size = 4;
      if (q->GetExtendedBlob(t, n, &x, &size) == S_OK && size == 4) hr = v->FromReal(x, t);
      break;
    }
    case kKindDate: {
      SystemTime x{};
      uint32_t size = 16;
      if (q->GetExtendedBlob(t, n, &x, &size) == S_OK && size == 16) hr = v->FromSystemTime(&x, t);
      break;
    }
    case kKindGuid: {
      Guid x{};
      uint32_t size = 16;
      if (q->GetExtendedBlob(t, n, &x, &size) == S_OK && size == 16) hr = v->FromGuid(&x, t);
      break;
    }
    case kKindString:
    case kKindBlob: {
      uint32_t size = 0;
      if (q->GetExtendedBlob(t, n, nullptr, &size) != S_OK || size == 0) break;
      // Room for size bytes and a little more: 6 bytes get 4 units, the last left zero to end the
      // text, and 5 bytes get 3 units, which hold 6.
      std::vector<char16_t> buffer(size / 2 + 1, u'\0');
      if (q->GetExtendedBlob(t, n, buffer.data(), &size) != S_OK) break;
      hr = TagKindOf(t) == kKindString ? v->FromText(buffer.data(), t) : v->FromBytes(buffer.data(), size, t);
      break;
    }
    default: break;
  }
  v->instance = n;
  return hr == S_OK && v->tag == t;
}

}  // namespace

HRESULT MatchItemEntries(const MemoryMediaItem& item, MediaItem* query, int32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  if (query == nullptr) return E_POINTER;
  int32_t count = 0;
  // A different number of entries is reported as E_FAIL, unlike a value that differs, which gives
  // S_OK with *out at 0.
  if (query->GetCount(&count) != S_OK || count != static_cast<int32_t>(item.Entries().size())) return E_FAIL;
  for (int32_t i = 0; i < count; ++i) {
    TagId t = 0;
    if (query->GetTagAt(i, &t) != S_OK) return S_OK;
    if (t == TAG_QUERY_MISSING) {
      int32_t n = 0;
      if (query->GetInstanceAt(i, &n) != S_OK) return S_OK;
      TagId x = 0;
      uint32_t size = 4;
      // The payload x names a tag the item must not have at instance 0. A plain string entry with
      // empty text counts as missing, and a condition whose payload cannot be read passes.
      if (query->GetExtendedBlob(t, n, &x, &size) == S_OK) {
        const TagValue* have = item.Find(x, 0);
        if (have != nullptr && !(TagKindExt(x) == kKindString && have->text.empty())) return S_OK;
      }
      continue;
    }
    if (TagNumber(t) == 0 || TagNumber(t) >= 30000) continue;

    int32_t op = 0;
    uint32_t size = 4;
    // The operator for t is stored under TAG_QUERY_OPERATOR with t itself as the instance. If it
    // cannot be read or is 0, the tag's default applies.
    if (query->GetExtendedBlob(TAG_QUERY_OPERATOR, static_cast<int32_t>(t), &op, &size) != S_OK) op = 0;
    if (op == 0) op = DefaultOperatorForTag(t);
    if (!IsOperatorForTag(t, op)) return E_FAIL;

    // This item's entry with t's tag number, whatever its kind or instance.
    const TagValue* mine = nullptr;
    for (const TagValue& e : item.Entries()) {
      if (TagNumber(e.tag) == TagNumber(t)) {
        mine = &e;
        break;
      }
    }
    if (mine == nullptr) return S_OK;

    if (!IsExtendedTag(t)) {
      TagValue q;
      if (!ReadPlainAt(query, i, t, &q)) continue;  // a value that cannot be read passes
      if (TagKindOf(t) == kKindBlob && q.blob == nullptr) {
        // An empty query blob needs an entry of exactly this tag that is empty too; sharing the
        // tag number is not enough.
        if (mine->tag == t && (mine->blob == nullptr || mine->blob->Size() == 0)) continue;
        return S_OK;
      }
      if (!ValueMatches(*mine, q, op)) return S_OK;
      continue;
    }

    int32_t n = 0;
    if (query->GetInstanceAt(i, &n) != S_OK) return S_OK;
    // Finding mine above has already shown that the tag is present, so no value is read.
    if (op == kOpHasTag) continue;
    const TagValue* at = item.Find(t, n);
    if (op == kOpExtLacksInstance) {
      if (at != nullptr) return S_OK;
      continue;
    }
    if (op == kOpExtEqualAt || op == kOpExtHasInstance) {
      if (at == nullptr) return S_OK;
      if (op == kOpExtHasInstance) continue;
    }
    TagValue q;
    if (!ReadExtended(query, t, n, &q)) return S_OK;
    if (op == kOpExtEqualAt) {
      if (!ValueMatches(*at, q, op)) return S_OK;
      continue;
    }
    {  // 93 and 95: any instance from n on
      bool any = false;
      for (const TagValue& e : item.Entries()) {
        // With n = 2, instances 2, 3 and up are tried and one match is enough; instances 0 and 1
        // do not count.
        if (e.tag == t && e.instance >= n && ValueMatches(e, q, op)) {
          any = true;
          break;
        }
      }
      if (!any) return S_OK;
    }
  }
  *out = 1;
  return S_OK;
}

}  // namespace orv
