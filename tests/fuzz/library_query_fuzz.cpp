// Query items built from fuzz bytes (any tag and kind, operators, parameters, groups, missing-tag
// matches, listing texts with quotes, NULs and lone surrogates, callback handles, limits) run as value
// and item queries on a small real library: no crash, and the library is still open afterwards.
// links: library
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/library_database.h"
#include "library/library_query.h"
#include "platform/text/utf.h"

namespace {

using orv::TagId;

// Reads the input as a stream of choices. Past the end every read gives 0, so an entry cut short
// still decodes fully and no caller has to check the length.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The first byte read is the highest: 00 01 00 02 gives 0x00010002.
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | Byte();
    return w;
  }
  // Up to 15 units drawn from a small alphabet that favours what breaks statement text.
  std::u16string Text() {
    // The table has 16 units to match the % 16 below. Units are appended one at a time, so a NUL
    // stays inside the string and a surrogate can stand without its partner.
    static constexpr char16_t kUnits[] = {u'\'', u'\0', u'"', 0xD800, 0xDC00, u'%', u';', u'-',
                                          u'A',  u'1',  u' ', u'a',   u'l',   u'(', u')', u'~'};
    std::u16string out;
    const int n = Byte() % 16;
    for (int i = 0; i < n; ++i) out += kUnits[Byte() % 16];
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr TagId kCover = 0x50100;

// Picks below 0xF0 choose each of the 16 table tags equally often (240 is 15 * 16). The other 16
// picks take the next four bytes as an arbitrary tag.
TagId PickTag(Bytes& in) {
  static constexpr TagId kTags[] = {orv::TAG_ARTIST,        orv::TAG_ALBUM,       orv::TAG_TITLE, orv::TAG_GENRE,
                                    orv::TAG_RATING,        orv::TAG_LENGTH,      orv::TAG_SIZE,  orv::TAG_RELEASE_DATE,
                                    orv::TAG_MEDIATYPE,     orv::TAG_DATE_ADDED,  kCover,         orv::TAG_DERIVED_TAGS,
                                    orv::TAG_QUERY_MISSING, orv::TAG_QUERY_GROUP, 0x80010123,     0x80020123};
  const uint8_t pick = in.Byte();
  return pick < 0xF0 ? kTags[pick % 16] : in.Word();
}

// Fills the text, integer, real, date and GUID fields whatever the tag is, so the value's kind
// need not agree with its tag. The real value is derived from the integer and uses no input of its
// own.
orv::TagValue ValueOf(Bytes& in, TagId tag, int32_t instance) {
  orv::TagValue v;
  v.tag = tag;
  v.instance = instance;
  v.text = in.Text();
  v.intValue = static_cast<int32_t>(in.Word());
  v.realValue = static_cast<float>(v.intValue) / 7.0f;
  v.date.year = static_cast<uint16_t>(1990 + in.Byte() % 40);
  v.date.month = in.Byte() % 13;
  // Month 0 forces day 0 and reads no day byte. Otherwise the day is 0 to 28, which never exceeds
  // a month's length.
  v.date.day = v.date.month ? in.Byte() % 29 : 0;
  v.date.hour = in.Byte() % 24;
  v.guid.Data1 = in.Byte() % 3;
  return v;
}

// Stores an integer under any tag and instance, which is how the query entries below are written.
void SetInt(orv::MemoryMediaItem& q, TagId tag, int32_t instance, int32_t value) {
  orv::TagValue v;
  v.tag = tag;
  v.instance = instance;
  v.intValue = value;
  q.PutValue(v);
}

// Splits the context into both results: the low bit goes to out and the rest picks -1, 0 or 1.
// Context 5 writes 1 and returns 1, while context 0 writes 0 and returns -1.
int32_t Filter(orv::MediaItem*, int32_t context, uint32_t* out) {
  *out = static_cast<uint32_t>(context) & 1;
  return (context >> 1) % 3 - 1;
}

int32_t Cancel(int32_t, int32_t context, void*, uint32_t, uint32_t* out, uint32_t*) {
  *out = static_cast<uint32_t>(context) & 1;
  return 0;
}

// The five-item library that all inputs query, with the two callback handles registered once for
// the whole process.
struct Library {
  Library() {
    // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char templ[] = "/tmp/orvanto-queryfuzz-XXXXXX";
    folder = ::mkdtemp(templ);
    owner = orv::MakeJobSchedulerStandIn();
    library = orv::LibraryDatabase::Create(nullptr, owner.get());
    library->Start(plat::text::Utf8ToUtf16((folder / "metadata.db").string()));
    library->Reopen();
    // Waits at most about two seconds (400 * 5 ms) for the opening work before items are stored.
    for (int i = 0; i < 400 && library->IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Holds a duplicate, a quote, a non-ASCII name and an empty entry. The empty one leaves item 3
    // without an artist, so a missing-tag match has something to find.
    const char16_t* artists[] = {u"A1", u"O'Brien", u"A1", u"", u"Ünïcode"};
    for (int i = 0; i < 5; ++i) {
      orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
      const std::u16string source = u"/m/" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".mp3";
      item->Reset(source.c_str());
      if (artists[i][0]) item->SetString(orv::TAG_ARTIST, artists[i]);
      item->SetString(orv::TAG_ALBUM, i % 2 ? u"Al'1" : u"Al2");
      item->SetString(orv::TAG_TITLE, u"Title");
      item->SetInt(orv::TAG_RATING, i);
      item->SetInt(orv::TAG_LENGTH, 100000 * i);
      item->SetInt(orv::TAG_SIZE, 1000 + i);
      orv::SystemTime date;
      date.year = static_cast<uint16_t>(2000 + i);
      date.month = static_cast<uint16_t>(1 + i);
      date.day = static_cast<uint16_t>(2 + i);
      item->SetSystemTime(orv::TAG_RELEASE_DATE, &date);
      // Only two distinct blobs exist, so items 0, 2 and 4 share one and items 1 and 3 the other.
      const uint8_t cover[] = {1, 2, static_cast<uint8_t>(i % 2)};
      item->SetBlob(kCover, cover, sizeof cover);
      if (i == 2) SetInt(*item.get(), orv::TAG_DERIVED_TAGS, 0, static_cast<int32_t>(orv::TAG_ARTIST));
      library->StoreItem(item.get());
    }
    filter = orv::RegisterQueryFilter(&Filter);
    cancel = orv::RegisterQueryCancel(&Cancel);
  }
  bool IsOpen() {
    orv::LibraryStatus status;
    return library->GetStatus(&status) == orv::S_OK && status.isOpen == 1;
  }

  std::filesystem::path folder;
  // The library is given a raw pointer to this object, so it has to stay alive as long as the
  // library is used.
  std::unique_ptr<orv::CoreJobScheduler> owner;
  orv::LibraryDatabase* library = nullptr;
  int32_t filter = 0, cancel = 0;
};

// Built on the first input and never deleted, so setup is paid once and no destructor runs at
// exit.
Library& TheLibrary() {
  static Library* library = new Library();
  return *library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Library& lib = TheLibrary();
  // Checked before the query too, so a failed setup is not blamed on this input's query.
  if (!lib.IsOpen()) std::abort();
  Bytes in(data, size);
  orv::ComPtr<orv::MemoryMediaItem> q(orv::CreateMemoryMediaItem());
  // Entries build up in one query item, so later ones may combine with or replace earlier ones.
  // The cap of 24 bounds the query's size for long inputs.
  for (int entries = 0; !in.Empty() && entries < 24; ++entries) {
    const uint8_t op = in.Byte();
    // The signed cast gives instances from -7 to 7: byte 0xFF becomes -1.
    const int32_t instance = static_cast<int8_t>(in.Byte()) % 8;
    switch (op % 8) {
      case 0: q->PutValue(ValueOf(in, PickTag(in), instance)); break;
      case 1: {
        static constexpr uint32_t kCodes[] = {0, 1, 2, 3, 5, 9, 21, 22, 41, 45, 48, 51, 61, 91, 92, 94, 95, 100};
        const uint8_t pick = in.Byte();
        // Below 0xE0 a listed code is used, with 0x10000 added when the top bit is set: pick 0x85
        // is 133, 133 % 18 is 7, so the code is 22 | 0x10000. Higher picks take a raw word.
        const uint32_t code = pick < 0xE0 ? kCodes[pick % 18] | (pick & 0x80 ? 0x10000u : 0u) : in.Word();
        // The tag goes in as the instance and the code as the value, so each tag has its own
        // operator slot.
        SetInt(*q.get(), orv::TAG_QUERY_OPERATOR, static_cast<int32_t>(PickTag(in)), static_cast<int32_t>(code));
        break;
      }
      case 2: {
        const int32_t which = 1 + in.Byte() % 7;
        const uint8_t pick = in.Byte();
        // A quarter of the picks give a tag, a quarter a raw word and half a small number from 0
        // to 7.
        const int32_t value = pick < 0x40   ? static_cast<int32_t>(PickTag(in))
                              : pick < 0x80 ? static_cast<int32_t>(in.Word())
                                            : pick % 8;
        SetInt(*q.get(), orv::TAG_QUERY_PARAMS, which, value);
        break;
      }
      case 3: {
        std::vector<uint32_t> tags(in.Byte() % 5);
        for (uint32_t& t : tags) t = PickTag(in);
        // The mask maps negative instances into 0 to 3 as well (-1 becomes 3). The size is in
        // bytes, and an empty list passes size 0.
        q->SetValue(orv::TAG_QUERY_GROUP, instance & 3, tags.data(), static_cast<uint32_t>(tags.size() * 4));
        break;
      }
      case 4: SetInt(*q.get(), orv::TAG_QUERY_MISSING, instance, static_cast<int32_t>(PickTag(in))); break;
      case 5: {
        orv::TagValue v;
        v.tag = orv::TAG_QUERY_TEXT;
        v.instance = instance % 6;
        v.text = in.Text();
        q->PutValue(v);
        break;
      }
      case 6: {
        const uint8_t pick = in.Byte();
        // The low two bits choose the handle and the next two the list, independently, so a handle
        // can land in a list meant for another kind. Pick 9 puts the cancel handle in the cancel
        // list, while pick 8 puts the filter handle there.
        const int32_t handle = pick % 4 == 0   ? lib.filter
                               : pick % 4 == 1 ? lib.cancel
                                               : static_cast<int32_t>(in.Word());
        static constexpr TagId kLists[] = {orv::TAG_QUERY_PREFILTER, orv::TAG_QUERY_POSTFILTER, orv::TAG_QUERY_CANCEL,
                                           orv::TAG_QUERY_KEY_TAG};
        const TagId list = kLists[(pick >> 2) % 4];
        SetInt(*q.get(), list, list == orv::TAG_QUERY_CANCEL ? 1 : instance & 1, handle);
        // The companion byte goes under the next tag number at the same instance, which keeps it
        // paired with its handle.
        SetInt(*q.get(), list + 1, list == orv::TAG_QUERY_CANCEL ? 1 : instance & 1, in.Byte());
        break;
      }
      default: q->PutValue(ValueOf(in, in.Word(), instance)); break;
    }
  }
  orv::ComPtr<orv::ValueList> values;
  // Results are ignored, since a refused query is a normal outcome. The same item then goes to
  // QueryItems whether or not this call succeeded.
  lib.library->QueryValues(q.get(), values.put());
  orv::ComPtr<orv::MediaCollection> items;
  lib.library->QueryItems(q.get(), items.put());
  if (!lib.IsOpen()) std::abort();
  return 0;
}
