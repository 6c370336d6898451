#pragma once
// One typed metadata value and every conversion between the six kinds (string, int, real, date, blob,
// GUID). The kind bits of `tag` say which form is authoritative.
#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/blob_store.h"
#include "metadata/stream.h"
#include "metadata/tag_id.h"
#include "platform/time/time.h"

namespace orv {

using SystemTime = plat::time::SystemTime;
using FileTime = plat::time::FileTime;

class MediaItem;

class TagValue {
 public:
  TagValue() = default;
  TagValue(const TagValue& other);
  TagValue(TagValue&& other) noexcept;
  TagValue& operator=(const TagValue& other);
  TagValue& operator=(TagValue&& other) noexcept;
  ~TagValue();

  // Builders: each resets this value, stores the representation under its kind-only tag and converts it
  // to `target`. S_OK with tag == target on success; when the representation is refused, tag is 0 and
  // the result E_INVALIDARG (a null input) or E_FAIL; when the conversion fails, tag keeps the kind-only
  // value and the result is E_FAIL.
  HRESULT FromText(const char16_t* text, TagId target);      // trimmed; blank text refused
  HRESULT FromText(std::u16string_view text, TagId target);  // also refused: an embedded NUL
  HRESULT FromInt(std::int32_t value, TagId target);
  HRESULT FromReal(float value, TagId target);
  HRESULT FromFileTime(const FileTime* value, TagId target);
  HRESULT FromSystemTime(const SystemTime* value, TagId target);
  HRESULT FromBytes(const void* data, std::uint32_t size, TagId target);
  HRESULT FromGuid(const Guid* value, TagId target);
  // Bytes already in the blob store: tag := target only for a blob tag, a real entry and a size.
  // Without a store the current one is meant.
  HRESULT FromStoredBlob(TagId target, BlobEntryHandle entry, std::uint32_t size, BlobStore* store = nullptr);

  // Readers: S_OK, or E_FAIL when the stored kind cannot give the form (numbers then read 0).
  HRESULT ToText(Bstr* out) const;
  HRESULT ToText(std::u16string* out) const;
  HRESULT ToInt(std::int32_t* out) const;
  HRESULT ToReal(float* out) const;
  // The same at full width: a date read as a real keeps every tick.
  HRESULT ToReal(double* out) const;
  HRESULT ToSystemTime(SystemTime* out) const;
  HRESULT ToFileTime(FileTime* out) const;
  // Null buffer: *size := bytes needed. Else writes when the buffer holds them and sets *size.
  HRESULT ToBytes(void* buffer, std::uint32_t* size) const;
  HRESULT ToStream(Stream** out) const;
  HRESULT ToGuid(Guid* out) const;

  // Makes the form of `target`'s kind from the current one (the caller sets tag on success).
  HRESULT ConvertToKind(TagId target);

  // Order and equality of two values of the same kind, as matching and sorting use them: text ignoring
  // case, numbers and dates by value (NaN before every number), GUIDs byte-wise, blobs by record.
  static int CompareSameKind(const TagValue& a, const TagValue& b);

  TagId tag = 0;
  std::int32_t instance = 0;
  std::u16string text;
  std::int32_t intValue = 0;
  // Held at double width: conversions from dates keep exact ticks; values set as reals are floats.
  double realValue = 0;
  SystemTime date{};
  BlobRecord* blob = nullptr;  // one reference held
  Guid guid{};

 private:
  HRESULT Built(TagId kindOnly, TagId target);
  void SetBlob(BlobRecord* record);  // adopts the reference
};

// Parses the date forms ("now", "now+N", "now-N", "now.year.month...", "Y/M/D h:m:s", "Y-M-DTh:m:s",
// "Y-M-D h:m:s"; two-digit years moved into the current century). `allowNow` false skips the "now" forms.
bool ParseDateText(std::u16string_view text, SystemTime* out, bool allowNow = true);

// Converts `text` to `tag` and stores it in an extended tag of `item` at `instance`; quietly does
// nothing when the text does not convert (plain tags are refused by the item).
void SetTagFromText(MediaItem* item, TagId tag, std::int32_t instance, const char16_t* text);

}  // namespace orv
