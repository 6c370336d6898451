// Smart playlists: library queries, merged, then shuffled, limited and sorted.
#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

#include "metadata/tag_id.h"
#include "metadata/tag_value.h"
#include "metadata/value_match.h"
#include "platform/text/case.h"
#include "platform/text/number.h"
#include "playlist/playlist_core.h"
#include "playlist/xml_documents.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/results.h"

namespace orv {

namespace {

using plat::text::EqualsNoCase;

// The only map between a display name's tag and the one the library sorts by.
TagId MapSortKey(TagId key) {
  if (key == 0x10008) return 0x10029;
  // A key is mapped once: 0x17FF8 becomes 0x10008 and is not carried on to 0x10029.
  if (key == 0x17FF8) return 0x10008;
  return key;
}

// The host answers by writing an object pointer into `out`. It starts as null, so a message that
// nobody answers gives an empty pointer, as does a missing core; callers have to test the result.
template <typename T>
ComPtr<T> AskHostObject(uint32_t message, void* in, uint32_t inSize) {
  PlaylistCore* core = GetPlaylistCore();
  if (!core) return {};
  T* out = nullptr;
  core->SendHostMessage(message, in, inSize, &out, sizeof out);
  return ComPtr<T>(out);
}

ComPtr<MediaItem> NewQueryItem() { return AskHostObject<MediaItem>(HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0); }

// A decimal number that must fill the whole text (blanks around it allowed).
bool ReadInt(std::u16string_view text, int64_t* out) {
  // `stop` is where the number ended: "12 " passes, because just blanks follow, while "12x" stops
  // at 2 and fails. `out` is written even when the result is false, so callers must look at the
  // result before they trust the value.
  size_t stop = 0;
  bool overflow = false;
  *out = plat::text::WcsToI64(text, &stop, 10, &overflow);
  if (stop == 0 || overflow) return false;
  while (stop < text.size() && plat::text::IsSpace(text[stop])) ++stop;
  return stop == text.size();
}

// Negative numbers become 0, which OnEnd reads as no limit.
int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

}  // namespace

// Blanks and hyphens are skipped, so "0A-ff 10" gives the three bytes 0A FF 10. An odd number of
// digits fails before `out` is touched; a character that is no hex digit fails with `out` partly
// filled. Text without digits succeeds with no bytes.
bool ParseHexBytes(std::u16string_view text, std::vector<uint8_t>* out) {
  std::u16string digits;
  for (char16_t c : text)
    if (!plat::text::IsSpace(c) && c != u'-') digits.push_back(c);
  if (digits.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = plat::text::HexDigitValue(digits[i]), lo = plat::text::HexDigitValue(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// Tags of the table only (never the query's own parameters, filters or callbacks), instances only on
// extended tags, operators only those the tag's kind takes.
bool IsAllowedMatch(TagId tag, int32_t instance, int32_t op) {
  // The two date tags are accepted without a look at the table.
  bool known = tag == TAG_DATE_ADDED || tag == TAG_DATE_STORED;
  for (const TagTableRow& row : TagTable()) known = known || row.tag == tag;
  if (!known || TagNumber(tag) == 0) return false;
  // The instance of an extended tag must fit 16 bits; other tags take no instance but 0.
  if (IsExtendedTag(tag) ? (instance < 0 || instance > 0xFFFF) : instance != 0) return false;
  // Operator 0 means that none was given, and StoreMatch then writes none.
  return op == 0 || IsOperatorForTag(tag, op);
}

void SmartPlaylistDocument::OnBegin() {
  // A fresh collection of the library's kind; the core's playlist only lends its type.
  collection_ = AskHostObject<MediaCollection>(HOSTMSG_PLAYLIST_TO_ITEMS, nullptr, 0);
  // The host fills the collection from the core's playlist, so its items must go before query
  // results are added. Without a collection the element handlers do no more than count depth, and
  // OnEnd returns with no items.
  if (collection_) collection_->Clear();
  randomize_ = false;
  countLimit_ = durationLimit_ = 0;
}

void SmartPlaylistDocument::OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) {
  // The element's own depth, 0 for the root. It is counted before the collection is tested so that
  // start and end tags stay balanced; OnEndElement's decrement gives the same number again.
  const int32_t depth = depth_++;
  if (!collection_) return;
  if (depth == 0 && state_ == 0 && XmlNameIs(name, u"ospl")) {
    state_ = 1;
    for (const XmlAttribute& a : attributes) {
      if (!EqualsNoCase(a.name, u"version")) continue;
      size_t stop = 0, stop2 = 0;
      bool overflow = false;
      const int64_t major = plat::text::WcsToI64(a.value, &stop, 10, &overflow);
      int64_t minor = 0;
      if (stop > 0 && stop < a.value.size() && a.value[stop] == u'.')
        minor = plat::text::WcsToI64(std::u16string_view(a.value).substr(stop + 1), &stop2, 10, &overflow);
      // "1" and "1.0" go on; "1.1" and "2" drop the collection, which makes the later handlers
      // ignore the rest of the document.
      if (major > 1 || minor >= 1) collection_.reset();
    }
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"head")) {
    state_ = 2;
  } else if (depth == 2 && state_ == 2 && XmlNameIs(name, u"title")) {
    state_ = 101;
    text_.clear();
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"body")) {
    state_ = 3;
  } else if (depth == 2 && state_ == 3 && XmlNameIs(name, u"query")) {
    state_ = 4;
    // Matches are gathered in this item until the query's end tag runs it.
    query_ = NewQueryItem();
    duplicates_ = 0;
    for (const XmlAttribute& a : attributes) {
      int64_t v = 0;
      if (EqualsNoCase(a.name, u"duplicates") && ReadInt(a.value, &v)) duplicates_ = v != 0 ? 1 : 0;
    }
  } else if (depth == 3 && state_ == 4 && XmlNameIs(name, u"match")) {
    state_ = 102;
    text_.clear();
    matchTag_ = 0;
    matchInstance_ = matchOperator_ = matchEncoding_ = 0;
    matchRefused_ = false;
    for (const XmlAttribute& a : attributes) {
      int64_t v = 0;
      const bool number = ReadInt(a.value, &v);
      if (EqualsNoCase(a.name, u"name")) {
        TagId tag = 0;
        // An unknown name leaves matchTag_ as it was, normally 0, and StoreMatch drops a match
        // with tag 0.
        if (query_ && Succeeded(query_->GetTagIdByName(a.value.c_str(), &tag)) && tag) matchTag_ = tag;
      } else if (EqualsNoCase(a.name, u"tag")) {
        // A refusal sticks for the whole match, whatever attributes follow. The cast below may
        // therefore cut an out-of-range value: StoreMatch tests the flag before it uses the tag.
        matchRefused_ |= !number || v < 0 || v > UINT32_MAX;
        matchTag_ = static_cast<TagId>(v);
      } else if (EqualsNoCase(a.name, u"instance")) {
        matchRefused_ |= !number || v < INT32_MIN || v > INT32_MAX;
        matchInstance_ = static_cast<int32_t>(v);
      } else if (EqualsNoCase(a.name, u"operator")) {
        matchRefused_ |= !number || v < 0 || v > INT32_MAX;
        matchOperator_ = static_cast<int32_t>(v);
      } else if (EqualsNoCase(a.name, u"encoding")) {
        matchRefused_ |= !number || (v != 0 && v != 1);
        matchEncoding_ = static_cast<int32_t>(v);
      }
    }
  } else if (depth == 2 && state_ == 3 && XmlNameIs(name, u"pragma")) {
    state_ = 5;
    ReadPragma(attributes);
  }
}

TagId SmartPlaylistDocument::SortKeyFromText(std::u16string_view value) {
  size_t stop = 0;
  bool overflow = false;
  const int64_t number = plat::text::WcsToI64(value, &stop, 10, &overflow);
  // The first character decides: a leading digit means a tag number, and the text is then not
  // looked up as a name. The result 0 means no key.
  if (!value.empty() && value[0] >= u'0' && value[0] <= u'9')
    return number > 0 && number <= UINT32_MAX ? static_cast<TagId>(number) : 0;
  ComPtr<MediaItem> item = NewQueryItem();
  TagId tag = 0;
  // The lookup takes a zero-terminated string, which a view does not promise, hence the copy.
  const std::u16string name(value);
  if (!item || !Succeeded(item->GetTagIdByName(name.c_str(), &tag))) return 0;
  return tag;
}

// Attributes in document order: a value counts for the directive read before it. Only a sortasc or
// sortdec pragma gives sort keys.
void SmartPlaylistDocument::ReadPragma(const std::vector<XmlAttribute>& attributes) {
  // The mode lasts until another directive replaces it. Randomize needs no value and leaves the
  // mode alone.
  enum { kNone, kCount, kDuration, kSort } mode = kNone;
  int32_t ascending = 1;
  for (const XmlAttribute& a : attributes) {
    if (EqualsNoCase(a.name, u"directive")) {
      if (EqualsNoCase(a.value, u"randomize"))
        randomize_ = true;
      else if (EqualsNoCase(a.value, u"count"))
        mode = kCount;
      else if (EqualsNoCase(a.value, u"duration"))
        mode = kDuration;
      else if (EqualsNoCase(a.value, u"sortasc"))
        mode = kSort, ascending = 1;
      else if (EqualsNoCase(a.value, u"sortdec"))
        mode = kSort, ascending = 0;
    } else if (EqualsNoCase(a.name, u"value")) {
      int64_t v = 0;
      if (mode == kCount && ReadInt(a.value, &v)) countLimit_ = ClampToInt32(v);
      if (mode == kDuration && ReadInt(a.value, &v)) durationLimit_ = ClampToInt32(v);
      if (mode == kSort)
        if (const TagId key = SortKeyFromText(a.value)) {
          // The two vectors must grow together, since OnEnd hands them to Sort as parallel arrays
          // with one length.
          sortKeys_.push_back(MapSortKey(key));
          sortDirections_.push_back(ascending);
        }
    }
  }
}

void SmartPlaylistDocument::StoreMatch() {
  // A match that fails a test here is dropped without ending the parse; the query keeps its other
  // matches.
  if (matchRefused_ || !matchTag_ || !query_ || !IsAllowedMatch(matchTag_, matchInstance_, matchOperator_)) return;
  std::vector<uint8_t> bytes;
  if (matchEncoding_ == 1 && !ParseHexBytes(matchValue_, &bytes)) return;
  const auto size = static_cast<uint32_t>(bytes.size());
  if (!IsExtendedTag(matchTag_)) {
    if (matchEncoding_ == 0)
      query_->SetString(matchTag_, matchValue_.c_str());
    else
      query_->SetBlob(matchTag_, bytes.data(), size);
  } else {
    if (matchEncoding_ == 0)
      SetTagFromText(query_.get(), matchTag_, matchInstance_, matchValue_.c_str());
    else
      query_->SetValue(matchTag_, matchInstance_, bytes.data(), size);
  }
  if (matchOperator_ != 0) {
    int32_t op = matchOperator_;
    // The operator is a value of its own, filed under the tag it belongs to by using that tag as
    // the instance number.
    query_->SetValue(TAG_QUERY_OPERATOR, static_cast<int32_t>(matchTag_), &op, sizeof op);
  }
}

void SmartPlaylistDocument::OnEndElement(std::u16string_view) {
  const int32_t depth = --depth_;
  if (!collection_) return;
  if (state_ == 101) {
    // The first title that is not blank wins.
    if (title_.empty()) title_ = TrimmedText();
    state_ = 2;
    return;
  }
  if (state_ == 102) {
    matchValue_ = TrimmedText();
    // Back in state 4 at depth 3, control falls through to the last branch below, which stores the
    // match.
    state_ = 4;
  }
  if (depth == 0 && state_ == 1) {
    state_ = 0;
  } else if (depth == 1 && (state_ == 2 || state_ == 3)) {
    state_ = 1;
  } else if (depth == 2 && state_ == 5) {
    state_ = 3;
  } else if (depth == 2 && state_ == 4) {
    state_ = 3;
    if (query_) {
      // The query runs at its end tag, once its matches are stored, so results are appended in
      // document order.
      ComPtr<MediaCollection> found =
          AskHostObject<MediaCollection>(HOSTMSG_LIBRARY_RUN_QUERY, query_.get(), sizeof(void*));
      if (found) collection_->AppendCollection(found.get(), duplicates_);
    }
    query_.reset();
  } else if (depth == 3 && state_ == 4) {
    StoreMatch();
  }
}

// The order matters: shuffling first makes the limits pick a random selection, and sorting last
// orders just the items that were kept. This also runs after a syntax error, with the queries
// completed until then.
int32_t SmartPlaylistDocument::OnEnd(int32_t ok) {
  if (!collection_) return ok;
  query_.reset();
  if (randomize_) collection_->Shuffle();
  int32_t count = 0;
  collection_->GetCount(&count);
  if (durationLimit_ > 0) {
    // One item more than the leading items needed to reach the duration.
    int64_t seconds = 0;
    // One above the count, so nothing is cut when the items are too short to reach the duration.
    int32_t limit = count + 1;
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<MediaItem> item;
      int32_t ms = 0;
      if (Succeeded(collection_->GetItem(i, item.put())) && item && Succeeded(item->GetInt(TAG_LENGTH, &ms)))
        seconds += ms / 1000;
      if (seconds >= durationLimit_) {
        // With items of 200 seconds and a limit of 300, the sum reaches 400 at i = 1, so the limit
        // is 3 and indexes 0 to 2 stay.
        limit = i + 2;
        break;
      }
    }
    // When both limits are given the smaller one holds.
    if (countLimit_ == 0 || countLimit_ > limit) countLimit_ = limit;
  }
  if (countLimit_ > 0 && count > countLimit_) {
    std::vector<int32_t> keep(static_cast<size_t>(countLimit_));
    std::iota(keep.begin(), keep.end(), 0);
    collection_->KeepOnly(keep.data(), countLimit_);
  }
  if (!sortKeys_.empty())
    collection_->Sort(sortKeys_.data(), sortDirections_.data(), static_cast<int32_t>(sortKeys_.size()));
  collection_->GetCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<MediaItem> item;
    if (!Succeeded(collection_->GetItem(i, item.put())) || !item) continue;
    Bstr source = nullptr;
    // Items without a source are left out. The text is copied into the entry, so the string can be
    // freed right after; -2 marks the length as not given.
    if (Succeeded(item->GetSource(&source)) && source && source[0]) items_.push_back({source, {}, {}, -2, 0});
    plat::text::SysFreeString(source);
  }
  collection_.reset();
  return ok;
}

}  // namespace orv
