/*
 * Holds one tag value and converts it between text, integer, real, date, blob and GUID. The kind
 * bits of the tag say which field is current, and every reader and the comparison dispatch on
 * them. A builder clears the object, stores its input under a kind-only tag, and lets
 * ConvertToKind fill the field that the target tag needs through the matching reader. Only then is
 * the target tag set. The blob record is reference counted, and each value owns one reference to
 * it.
 */
#include "metadata/tag_value.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/number.h"

namespace orv {

static_assert(std::endian::native == std::endian::little, "values are copied as little-endian bytes");

namespace {

namespace pt = plat::time;
namespace tx = plat::text;

constexpr double kFloatMax = std::numeric_limits<float>::max();

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && tx::IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && tx::IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Writes only the parts that are set: year 2004 alone gives "2004", with month 5 "2004-05". The
// time appears only together with a day.
std::u16string DateText(const SystemTime& d) {
  std::u16string out;
  if (d.year != 0) out += tx::Format(u"%04d", int{d.year});
  if (d.month != 0) out += tx::Format(u"-%02d", int{d.month});
  if (d.day != 0) {
    out += tx::Format(u"-%02d %02d:%02d:%02d", int{d.day}, int{d.hour}, int{d.minute}, int{d.second});
  }
  return out;
}

// A tick count held in a double, as an unsigned 64-bit file time: refused when not a valid time. Rounded
// to the nearest tick, so that a date that went through a real comes back on the same second (exact up
// to 2^60 ticks, the year 5254).
bool RealToFileTime(double value, FileTime* out) {
  // The finite test matters because NaN would pass both range comparisons, and converting it to an
  // integer is undefined.
  if (!std::isfinite(value) || value < 0 || value >= static_cast<double>(pt::kMaxFileTime)) return false;
  *out = static_cast<FileTime>(std::floor(value + 0.5));
  return true;
}

// One "%hd" as the C library reads it: blanks, a sign, at least one digit; the value cut to 16 bits.
// *whole gets the value before the cut.
bool ScanShort(std::u16string_view text, std::size_t& pos, std::uint16_t& out, std::int64_t* whole) {
  while (pos < text.size() && tx::IsSpace(text[pos])) ++pos;
  bool negative = false;
  std::size_t p = pos;
  if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) negative = text[p++] == u'-';
  const std::size_t digits = p;
  std::int64_t value = 0;
  while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') {
    // Capping at each digit keeps a long run of digits from overflowing. "99999" gives a whole
    // value of 99999, while the 16-bit result is 34463, which is why the caller gets both.
    value = std::min<std::int64_t>(value * 10 + (text[p] - u'0'), 0x7FFFFFFF);
    ++p;
  }
  // A sign without digits is no number; `pos` then stays before the sign, though past the blanks.
  if (p == digits) return false;
  pos = p;
  *whole = negative ? -value : value;
  out = static_cast<std::uint16_t>(*whole);
  return true;
}

// Reads fields in the order year, month, day, hour, minute, second by a format of "%hd" and literal
// characters; answers how many fields were read, or -1 when the year lies outside 0-9999 (a tag's
// "99999" is no year, and cutting it to 16 bits would make one up).
int ScanDate(std::u16string_view text, std::u16string_view format, SystemTime& out) {
  // The order of this table is the order of the fields in every format that ParseDateText passes.
  std::uint16_t* fields[] = {&out.year, &out.month, &out.day, &out.hour, &out.minute, &out.second};
  int read = 0;
  std::size_t pos = 0;
  for (std::size_t f = 0; f < format.size();) {
    if (format.substr(f, 3) == u"%hd") {
      std::int64_t whole = 0;
      // The first field that cannot be read ends the scan but keeps the earlier ones, so partial
      // dates work: "2004-05" against "%hd-%hd-%hd" answers 2.
      if (read == 6 || !ScanShort(text, pos, *fields[read], &whole)) break;
      if (read == 0 && (whole < 0 || whole > 9999)) return -1;
      ++read;
      f += 3;
    } else if (tx::IsSpace(format[f])) {
      while (pos < text.size() && tx::IsSpace(text[pos])) ++pos;
      ++f;
    } else {
      // A literal must match exactly. At the end of the text this is the usual way out for a short
      // date.
      if (pos >= text.size() || text[pos] != format[f]) break;
      ++pos;
      ++f;
    }
  }
  return read;
}

}  // namespace

// Reads either a text starting with "now", when allowed, or a date in one of three layouts.
// "now-3600" is an hour ago, and "now.year.month" keeps only those two parts of the current time.
// `out` is written only on success.
bool ParseDateText(std::u16string_view text, SystemTime* out, bool allowNow) {
  if (!out) return false;
  if (allowNow && text.size() >= 3 && tx::EqualsNoCase(text.substr(0, 3), u"now")) {
    const SystemTime now = pt::GetSystemTime();
    SystemTime result = now;
    const char16_t mark = text.size() > 3 ? text[3] : 0;
    if (mark == u'+' || mark == u'-') {
      std::size_t end = 0;
      std::int64_t seconds = tx::WcsToL(text.substr(4), &end);
      if (mark == u'-') seconds = -seconds;
      FileTime ft;
      // When the shifted time cannot be represented, the result stays the unshifted current time
      // and the call still succeeds.
      if (pt::SystemTimeToFileTime(result, &ft)) {
        const std::int64_t ticks = seconds * static_cast<std::int64_t>(pt::kFileTimeTicksPerSecond);
        // Tests the shift without performing it: forward against the room below the maximum,
        // backward against the ticks available, since an unsigned file time would wrap below zero.
        const bool fits =
            ticks >= 0 ? ft <= pt::kMaxFileTime - static_cast<FileTime>(ticks) : ft >= static_cast<FileTime>(-ticks);
        SystemTime moved;
        // A negative shift turns into a large unsigned number, and the wrapping addition then
        // subtracts it exactly.
        if (fits && pt::FileTimeToSystemTime(ft + static_cast<FileTime>(ticks), &moved)) result = moved;
      }
    } else if (mark == u'.') {
      result = SystemTime{};
      // The rest keeps its leading dot, so each part name is searched with its dot, in any order.
      // Unlike "now", these names must be in lower case.
      const std::u16string_view rest = text.substr(3);
      if (rest.find(u".year") != rest.npos) result.year = now.year;
      if (rest.find(u".month") != rest.npos) result.month = now.month;
      if (rest.find(u".day") != rest.npos) result.day = now.day;
      if (rest.find(u".hour") != rest.npos) result.hour = now.hour;
      if (rest.find(u".minute") != rest.npos) result.minute = now.minute;
      if (rest.find(u".second") != rest.npos) result.second = now.second;
    }
    *out = result;
    return true;
  }

  SystemTime date{};
  int read = 0;
  if (text.find(u'/') != text.npos) read = ScanDate(text, u"%hd/%hd/%hd %hd:%hd:%hd", date);
  // The form with T must come before the one with a blank, which would also accept
  // "2004-05-06T10:20:30" but stop at the T and lose the time. Later layouts are tried only when
  // nothing was read: a year out of range answers -1 and ends the search.
  if (read == 0 && text.find(u'T') != text.npos) {
    date = {};
    read = ScanDate(text, u"%hd-%hd-%hdT%hd:%hd:%hd", date);
  }
  if (read == 0) {
    date = {};
    read = ScanDate(text, u"%hd-%hd-%hd %hd:%hd:%hd", date);
  }
  if (read <= 0) return false;
  // A year below 100 goes into the current century unless that puts it more than five years ahead.
  // If the current year is 2024, 29 becomes 2029 and 30 becomes 1930.
  if (date.year < 100) {
    const int current = pt::GetSystemTime().year;
    int year = date.year + (current / 100) * 100;
    if (date.year > current % 100 + 5) year -= 100;
    date.year = static_cast<std::uint16_t>(year);
  }
  *out = date;
  return true;
}

// ---- Life cycle ------------------------------------------------------------------------------------

TagValue::TagValue(const TagValue& o)
    : tag(o.tag),
      instance(o.instance),
      text(o.text),
      intValue(o.intValue),
      realValue(o.realValue),
      date(o.date),
      blob(o.blob),
      guid(o.guid) {
  // Both values will release the record in their destructors, so the copy needs a reference of its
  // own.
  if (blob) blob->AddRef();
}

TagValue::TagValue(TagValue&& o) noexcept
    : tag(o.tag),
      instance(o.instance),
      text(std::move(o.text)),
      intValue(o.intValue),
      realValue(o.realValue),
      date(o.date),
      blob(o.blob),
      guid(o.guid) {
  // The reference has changed hands; without this both destructors would release it.
  o.blob = nullptr;
}

TagValue& TagValue::operator=(const TagValue& o) {
  if (this != &o) {
    // Copies first and then moves, so if copying the text throws, this value is still unchanged.
    TagValue copy(o);
    *this = std::move(copy);
  }
  return *this;
}

TagValue& TagValue::operator=(TagValue&& o) noexcept {
  if (this != &o) {
    tag = o.tag;
    instance = o.instance;
    text = std::move(o.text);
    intValue = o.intValue;
    realValue = o.realValue;
    date = o.date;
    guid = o.guid;
    // Releases the old record and adopts the other value's reference without adding one, so the
    // source must be cleared right after.
    SetBlob(o.blob);
    o.blob = nullptr;
  }
  return *this;
}

TagValue::~TagValue() {
  if (blob) blob->Release();
}

// Takes over the caller's reference to `record` and adds none. Null just drops the current blob.
void TagValue::SetBlob(BlobRecord* record) {
  if (blob) blob->Release();
  blob = record;
}

// ---- Builders --------------------------------------------------------------------------------------

HRESULT TagValue::Built(TagId kindOnly, TagId target) {
  // The readers dispatch on `tag`, so it must name the input's kind before the conversion and the
  // target only afterwards. For "12" and an integer target, ToInt reads the text, `intValue`
  // becomes 12, and then the tag changes. After a failure the value keeps its input under the
  // kind-only tag.
  tag = kindOnly;
  const HRESULT hr = ConvertToKind(target);
  if (Failed(hr)) return hr;
  tag = target;
  return S_OK;
}

HRESULT TagValue::FromText(const char16_t* value, TagId target) {
  *this = TagValue();
  if (!value) return E_INVALIDARG;
  return FromText(std::u16string_view(value), target);
}

// Stores the text without surrounding blanks. Text that is empty after trimming is a failure, so
// blank tags never become values.
HRESULT TagValue::FromText(std::u16string_view value, TagId target) {
  *this = TagValue();
  // An embedded zero would cut the text short for anything that reads it as a zero-terminated
  // string.
  if (value.find(u'\0') != value.npos) return E_FAIL;
  const std::u16string_view trimmed = Trim(value);
  if (trimmed.empty()) return E_FAIL;
  text.assign(trimmed);
  return Built(KindOnlyTag(kKindString), target);
}

HRESULT TagValue::FromInt(std::int32_t value, TagId target) {
  *this = TagValue();
  intValue = value;
  return Built(KindOnlyTag(kKindInt), target);
}

HRESULT TagValue::FromReal(float value, TagId target) {
  *this = TagValue();
  realValue = value;
  return Built(KindOnlyTag(kKindReal), target);
}

HRESULT TagValue::FromFileTime(const FileTime* value, TagId target) {
  *this = TagValue();
  if (!value) return E_INVALIDARG;
  // Fills `date` directly; a file time that has no calendar form fails before any conversion.
  if (!pt::FileTimeToSystemTime(*value, &date)) return E_FAIL;
  return Built(KindOnlyTag(kKindDate), target);
}

HRESULT TagValue::FromSystemTime(const SystemTime* value, TagId target) {
  *this = TagValue();
  if (!value) return E_INVALIDARG;
  date = *value;
  return Built(KindOnlyTag(kKindDate), target);
}

HRESULT TagValue::FromBytes(const void* data, std::uint32_t size, TagId target) {
  *this = TagValue();
  if (!data || size == 0) return E_INVALIDARG;
  blob = BlobRecord::Create(data, size);
  if (!blob) return E_FAIL;
  return Built(KindOnlyTag(kKindBlob), target);
}

HRESULT TagValue::FromGuid(const Guid* value, TagId target) {
  *this = TagValue();
  if (!value) return E_INVALIDARG;
  guid = *value;
  return Built(KindOnlyTag(kKindGuid), target);
}

// Refers to a blob already in the store instead of copying bytes. No conversion takes place, so
// the target itself must be of blob kind, and Built is not needed.
HRESULT TagValue::FromStoredBlob(TagId target, BlobEntryHandle entry, std::uint32_t size, BlobStore* store) {
  *this = TagValue();
  if (TagKindOf(target) != kKindBlob || entry == kNoBlobEntry || entry == 0 || size == 0) return E_FAIL;
  blob = BlobRecord::FromStored(entry, size, store);
  if (!blob) return E_FAIL;
  tag = target;
  return S_OK;
}

// ---- Readers ---------------------------------------------------------------------------------------

HRESULT TagValue::ToText(std::u16string* out) const {
  // An unknown kind fails with `out` untouched. A blob yields only a description with its size, so
  // turning a blob into text does not keep its bytes.
  if (!out) return E_POINTER;
  switch (TagKindOf(tag)) {
    case kKindString: *out = text; return S_OK;
    case kKindInt: *out = tx::Format(u"%d", intValue); return S_OK;
    case kKindReal: *out = tx::Format(u"%f", realValue); return S_OK;
    case kKindDate: *out = DateText(date); return S_OK;
    case kKindBlob: *out = tx::Format(u"(Binary data, %u bytes)", blob ? blob->Size() : 0u); return S_OK;
    case kKindGuid: *out = tx::ToString(guid); return S_OK;
    default: return E_FAIL;
  }
}

HRESULT TagValue::ToText(Bstr* out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::u16string s;
  if (Failed(ToText(&s))) return E_FAIL;
  *out = tx::SysAllocString(s);
  return *out ? S_OK : E_FAIL;
}

HRESULT TagValue::ToInt(std::int32_t* out) const {
  if (!out) return E_POINTER;
  *out = 0;
  switch (TagKindOf(tag)) {
    case kKindString: {
      std::size_t end = 0;
      bool overflow = false;
      const std::int64_t v = tx::WcsToI64(text, &end, 10, &overflow);
      // Only a text without a leading number fails here; what follows the number is not checked,
      // so a track text such as "5/12" gives 5.
      if (end == 0 || overflow || v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max()) {
        return E_FAIL;
      }
      *out = static_cast<std::int32_t>(v);
      return S_OK;
    }
    case kKindInt: *out = intValue; return S_OK;
    case kKindReal: {
      // Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3. The range is tested on the double
      // because converting an outside value to an integer is undefined.
      const double t = std::trunc(realValue);
      if (!std::isfinite(t) || t < std::numeric_limits<std::int32_t>::min() ||
          t > std::numeric_limits<std::int32_t>::max()) {
        return E_FAIL;
      }
      *out = static_cast<std::int32_t>(t);
      return S_OK;
    }
    case kKindDate:
      // A date becomes its year alone, and year 0 means that none is set.
      if (date.year == 0) return E_FAIL;
      *out = date.year;
      return S_OK;
    default: return E_FAIL;
  }
}

HRESULT TagValue::ToReal(double* out) const {
  if (!out) return E_POINTER;
  *out = 0;
  switch (TagKindOf(tag)) {
    case kKindString: {
      std::size_t end = 0;
      bool overflow = false;
      const double v = tx::WcsToD(text, &end, &overflow);
      // Limits text to the range of a float although the result is a double, because ToBytes later
      // writes a real as a 4-byte float.
      if (end == 0 || overflow || !std::isfinite(v) || std::fabs(v) > kFloatMax) return E_FAIL;
      *out = v;
      return S_OK;
    }
    case kKindInt: *out = intValue; return S_OK;
    case kKindReal: *out = realValue; return S_OK;
    // A date becomes its count of file-time ticks; ToSystemTime and ToFileTime read a real the
    // same way, so the two directions match.
    case kKindDate: {
      FileTime ft;
      if (!pt::SystemTimeToFileTime(date, &ft)) return E_FAIL;
      *out = static_cast<double>(ft);
      return S_OK;
    }
    default: return E_FAIL;
  }
}

HRESULT TagValue::ToReal(float* out) const {
  if (!out) return E_POINTER;
  *out = 0;
  double v;
  const HRESULT hr = ToReal(&v);
  if (Failed(hr)) return hr;
  // Only finite values beyond the float range are refused; infinity and NaN pass through the cast.
  if (std::isfinite(v) && std::fabs(v) > kFloatMax) return E_FAIL;
  *out = static_cast<float>(v);
  return S_OK;
}

HRESULT TagValue::ToSystemTime(SystemTime* out) const {
  if (!out) return E_POINTER;
  switch (TagKindOf(tag)) {
    case kKindDate: *out = date; return S_OK;
    // An integer is taken as a year, with every other field zero: the counterpart of ToInt, which
    // gives a date's year.
    case kKindInt:
      *out = SystemTime{};
      out->year = static_cast<std::uint16_t>(intValue);
      return S_OK;
    case kKindReal: {
      FileTime ft;
      SystemTime st;
      // Works in locals so that a refused real leaves `out` as it was.
      if (!RealToFileTime(realValue, &ft) || !pt::FileTimeToSystemTime(ft, &st)) return E_FAIL;
      *out = st;
      return S_OK;
    }
    // Here "now" forms are accepted and read the clock at each call; ToFileTime passes false and
    // refuses them.
    case kKindString: return ParseDateText(text, out, true) ? S_OK : E_FAIL;
    default: return E_FAIL;
  }
}

HRESULT TagValue::ToFileTime(FileTime* out) const {
  if (!out) return E_POINTER;
  SystemTime st{};
  switch (TagKindOf(tag)) {
    case kKindDate: st = date; break;
    case kKindString:
      if (!ParseDateText(text, &st, false)) return E_FAIL;
      break;
    case kKindInt: st.year = static_cast<std::uint16_t>(intValue); break;
    // A real already counts ticks, so it skips the detour through calendar fields.
    case kKindReal: return RealToFileTime(realValue, out) ? S_OK : E_FAIL;
    default: return E_FAIL;
  }
  return pt::SystemTimeToFileTime(st, out) ? S_OK : E_FAIL;
}

// Meant to be called twice: a null buffer asks for the size, then a buffer with its capacity in
// *size receives the bytes. On success *size is the count written.
HRESULT TagValue::ToBytes(void* buffer, std::uint32_t* size) const {
  if (!size) return E_POINTER;
  const std::uint32_t kind = TagKindOf(tag);
  std::uint32_t needed = 0;
  switch (kind) {
    case kKindString:
      // Keeps (length + 1) * 2 within 32 bits.
      if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return E_FAIL;
      // Counts the closing zero, so "abc" takes 8 bytes.
      needed = static_cast<std::uint32_t>((text.size() + 1) * 2);
      break;
    case kKindInt:
    case kKindReal: needed = 4; break;
    case kKindDate:
    case kKindGuid: needed = 16; break;
    case kKindBlob: needed = blob ? blob->Size() : 0; break;
    default: needed = 0; break;
  }
  if (!buffer) {
    *size = needed;
    return S_OK;
  }
  // The range test relies on the kinds being numbered without gaps from string to GUID. A buffer
  // that is too small fails and leaves *size as the caller set it.
  if (kind < kKindString || kind > kKindGuid || *size < needed || (kind == kKindBlob && !blob)) return E_FAIL;
  switch (kind) {
    case kKindString: std::memcpy(buffer, text.c_str(), needed); break;
    case kKindInt: std::memcpy(buffer, &intValue, 4); break;
    case kKindReal: {
      // The value is held as a double but its byte form is a 4-byte float, so precision can be
      // lost here.
      const float f = static_cast<float>(realValue);
      std::memcpy(buffer, &f, 4);
      break;
    }
    case kKindDate: std::memcpy(buffer, &date, 16); break;
    case kKindGuid: std::memcpy(buffer, &guid, 16); break;
    case kKindBlob:
      if (!blob->Read(buffer, needed)) {
        *size = 0;
        return E_FAIL;
      }
      break;
  }
  *size = needed;
  return S_OK;
}

HRESULT TagValue::ToStream(Stream** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (TagKindOf(tag) != kKindBlob || !blob) return E_FAIL;
  std::vector<std::uint8_t> bytes;
  // The size comes from the blob, so running out of memory is answered as a failure instead of an
  // exception.
  try {
    bytes.resize(blob->Size());
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  // The stream gets its own copy of the bytes and does not depend on this value or its record
  // afterwards.
  if (!blob->Read(bytes.data(), blob->Size())) return E_FAIL;
  MemoryStream* stream = MemoryStream::Create(std::move(bytes));
  if (!stream) return E_FAIL;
  *out = stream;
  return S_OK;
}

HRESULT TagValue::ToGuid(Guid* out) const {
  if (!out) return E_POINTER;
  switch (TagKindOf(tag)) {
    case kKindGuid: *out = guid; return S_OK;
    case kKindString: {
      std::u16string braced = text;
      // Accepts the bare 36-character form by adding the braces, as the parser is given only the
      // 38-character form.
      if (braced.size() == 36 && braced.front() != u'{') braced = u"{" + braced + u"}";
      if (braced.size() != 38 || braced.front() != u'{') return E_FAIL;
      auto parsed = tx::ParseGuid(braced);
      if (!parsed) return E_FAIL;
      *out = *parsed;
      return S_OK;
    }
    case kKindBlob: {
      Guid g;
      // A blob counts as a GUID only when it is exactly 16 bytes long; they are read into a local
      // first, so a failed read does not touch `out`.
      if (!blob || blob->Size() != 16 || !blob->Read(&g, 16)) return E_FAIL;
      *out = g;
      return S_OK;
    }
    default: return E_FAIL;
  }
}

// Reads the value by its current tag and writes the field of the target's kind. It leaves `tag`
// alone, so the caller must set it afterwards. Each case goes through a local, so a failure
// changes nothing.
HRESULT TagValue::ConvertToKind(TagId target) {
  switch (TagKindOf(target)) {
    case kKindString: {
      std::u16string s;
      if (Failed(ToText(&s))) return E_FAIL;
      const std::u16string_view trimmed = Trim(s);
      // A conversion can yield no text at all, for example from a date whose year, month and day
      // are all zero; that counts as a failure.
      if (trimmed.empty()) return E_FAIL;
      text.assign(trimmed);
      return S_OK;
    }
    case kKindInt: {
      std::int32_t v;
      if (Failed(ToInt(&v))) return E_FAIL;
      intValue = v;
      return S_OK;
    }
    case kKindReal: {
      double v;
      if (Failed(ToReal(&v))) return E_FAIL;
      realValue = v;
      return S_OK;
    }
    case kKindDate: {
      SystemTime v;
      if (Failed(ToSystemTime(&v))) return E_FAIL;
      date = v;
      return S_OK;
    }
    case kKindGuid: {
      Guid v;
      if (Failed(ToGuid(&v))) return E_FAIL;
      guid = v;
      return S_OK;
    }
    case kKindBlob: {
      if (TagKindOf(tag) == kKindBlob && blob) return S_OK;  // the record is already the value
      // Asks for the size first and then for the bytes. The text "ab" becomes a 6-byte blob,
      // closing zero included.
      std::uint32_t size = 0;
      if (Failed(ToBytes(nullptr, &size)) || size == 0) return E_FAIL;
      std::vector<std::uint8_t> bytes(size);
      if (Failed(ToBytes(bytes.data(), &size))) return E_FAIL;
      BlobRecord* record = BlobRecord::Create(bytes.data(), size);
      if (!record) return E_FAIL;
      // Hands the new record's reference to this value; SetBlob lets go of any earlier record.
      SetBlob(record);
      return S_OK;
    }
    default: return E_FAIL;
  }
}

// Only the tag of `a` is looked at, so both values must be of the same kind. The text order
// ignores case.
int TagValue::CompareSameKind(const TagValue& a, const TagValue& b) {
  auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (TagKindOf(a.tag)) {
    case kKindString: return tx::CompareNoCase(a.text, b.text);
    case kKindInt: return three(a.intValue, b.intValue);
    case kKindReal: {
      const bool nanA = std::isnan(a.realValue), nanB = std::isnan(b.realValue);
      // NaN sorts before every number and equals another NaN. With plain comparisons it would tie
      // with every number, and sorting needs a consistent order.
      if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? -1 : 1);
      return three(a.realValue, b.realValue);
    }
    case kKindDate: {
      // Compares from year down to second, so the first difference decides. The other fields of a
      // date do not count.
      const std::uint16_t fa[] = {a.date.year, a.date.month, a.date.day, a.date.hour, a.date.minute, a.date.second};
      const std::uint16_t fb[] = {b.date.year, b.date.month, b.date.day, b.date.hour, b.date.minute, b.date.second};
      for (int i = 0; i < 6; ++i) {
        if (fa[i] != fb[i]) return three(fa[i], fb[i]);
      }
      return 0;
    }
    case kKindBlob: return BlobRecord::Compare(a.blob, b.blob);
    case kKindGuid: {
      // Orders by the bytes in memory, which gives a stable order but not that of the printed
      // GUIDs, whose first groups are stored low byte first.
      const int c = std::memcmp(&a.guid, &b.guid, 16);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default: return 0;
  }
}

}  // namespace orv
