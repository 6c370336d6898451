/*
 * Tests the in-memory media item, its read-only wrapper and the helper that sets a tag from text.
 * An item is a sorted set of entries, addressed by tag identifier and, for extended tags, an
 * instance number. The identifiers used here carry the extended mark in the top bit, the kind of
 * value in the bits above the low sixteen, and the tag's number in the low sixteen. Plain tags go
 * through the typed setters, extended ones through SetValue or a write stream, and the tests check
 * that each route refuses the other's tags.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "metadata/media_item.h"

namespace orv::metadata_media_item_test {
namespace {

using plat::text::BstrPtr;

// Owns the string until the copy is made. Absent text shows as "<null>", distinct from empty text.
std::u16string Take(Bstr s) {
  BstrPtr owned(s);
  return s ? std::u16string(plat::text::BstrView(s)) : std::u16string(u"<null>");
}

class Item : public ::testing::Test {
 protected:
  ComPtr<MemoryMediaItem> item{CreateMemoryMediaItem()};

  // Ignores the result code on purpose of brevity: a failed GetString nulls its output, so an
  // absent tag reads as "<null>".
  std::u16string String(MediaItem* it, TagId tag) {
    Bstr s = nullptr;
    it->GetString(tag, &s);
    return Take(s);
  }
  std::u16string Key(MediaItemEx* it) {
    Bstr s = nullptr;
    EXPECT_EQ(it->GetKey(&s), S_OK);
    return Take(s);
  }
};

TEST_F(Item, EntryOrderIsInstanceThenTag) {
  // The entries are added out of order, with instance 1 before 0, so the positions checked below
  // can come just from sorting.
  const std::int32_t one = 1;
  ASSERT_EQ(item->SetString(0x10007, u"Title"), S_OK);
  ASSERT_EQ(item->SetValue(0x80021771, 1, &one, 4), S_OK);
  ASSERT_EQ(item->SetValue(0x80021771, 0, &one, 4), S_OK);
  ASSERT_EQ(item->SetString(0x10005, u"Artist"), S_OK);
  std::int32_t count = 0;
  ASSERT_EQ(item->GetCount(&count), S_OK);
  ASSERT_EQ(count, 4);
  const TagId tags[] = {0x10005, 0x10007, 0x80021771, 0x80021771};
  for (std::int32_t i = 0; i < 4; ++i) {
    TagId t = 0;
    ASSERT_EQ(item->GetTagAt(i, &t), S_OK);
    EXPECT_EQ(t, tags[i]) << i;
  }
  std::int32_t instance = -1;
  // Two different failures: a valid position whose tag has no instance gives E_FAIL, while a
  // position outside the item gives E_INVALIDARG.
  EXPECT_EQ(item->GetInstanceAt(0, &instance), E_FAIL);  // plain tag
  EXPECT_EQ(item->GetInstanceAt(3, &instance), S_OK);
  EXPECT_EQ(instance, 1);
  EXPECT_EQ(item->GetInstanceAt(4, &instance), E_INVALIDARG);
  TagId t;
  EXPECT_EQ(item->GetTagAt(-1, &t), E_INVALIDARG);

  // Starts at 7 so that the -1 of a failed search is seen to be written by the call.
  std::int32_t pos = 7;
  EXPECT_EQ(item->IndexOfTag(0x10006, &pos), E_FAIL);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(item->IndexOfTag(0x10007, &pos), S_OK);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(item->FindValue(0x80021771, 1, &pos), S_OK);
  EXPECT_EQ(pos, 3);
  // 0x1771 is the low sixteen bits of 0x80021771; the first of its two instances, at position 2,
  // is the one reported.
  EXPECT_EQ(item->FindTag(0x1771, &pos), S_OK);  // by number alone
  EXPECT_EQ(pos, 2);
  std::int32_t has = 0;
  EXPECT_EQ(item->HasValue(0x80021771, 1, &has), S_OK);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(item->HasTag(0x10006, &has), S_OK);
  EXPECT_EQ(has, 0);
}

TEST_F(Item, TypedSettersConvertToTheTagsKind) {
  // The kind in the identifier decides what is stored: text for an integer tag is trimmed and
  // parsed, and a number for a text tag becomes its digits. Text that does not parse fails without
  // touching the old value.
  EXPECT_EQ(item->SetString(0x203E9, u" 12 "), S_OK);
  std::int32_t n = 0;
  EXPECT_EQ(item->GetInt(0x203E9, &n), S_OK);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(item->SetString(0x203E9, u"letters"), E_FAIL);
  EXPECT_EQ(item->GetInt(0x203E9, &n), S_OK);
  EXPECT_EQ(n, 12);  // unchanged
  EXPECT_EQ(item->SetInt(0x10005, 42), S_OK);
  EXPECT_EQ(String(item.get(), 0x10005), u"42");
  EXPECT_EQ(item->SetString(0x10005, u"   "), E_FAIL);
  EXPECT_EQ(item->SetString(0x10005, nullptr), E_FAIL);

  // Refused identifiers: extended, number 0.
  EXPECT_EQ(item->SetInt(0x80021771, 5), E_FAIL);
  EXPECT_EQ(item->SetInt(0x20000, 5), E_FAIL);
  EXPECT_EQ(item->SetString(0x10000, u"x"), E_FAIL);

  // The third field is the day of the week. It is 0 although this date was a Saturday, and the
  // text below still comes out right, so it plays no part.
  const SystemTime date{2009, 3, 0, 7, 18, 5, 0, 0};
  EXPECT_EQ(item->SetSystemTime(0x407D3, &date), S_OK);
  FileTime ft = 0;
  EXPECT_EQ(item->GetFileTime(0x407D3, &ft), S_OK);
  // Passing the time through a second tag shows that FileTime loses nothing the text form prints.
  EXPECT_EQ(item->SetFileTime(0x407D2, &ft), S_OK);
  EXPECT_EQ(String(item.get(), 0x407D2), u"2009-03-07 18:05:00");

  EXPECT_EQ(item->SetReal(0x32712, -6.5f), S_OK);
  float f = 0;
  EXPECT_EQ(item->GetReal(0x32712, &f), S_OK);
  // -6.5 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(f, -6.5f);

  // Getters of absent entries.
  Bstr s = reinterpret_cast<Bstr>(1);
  EXPECT_EQ(item->GetString(0x10006, &s), E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(item->GetInt(0x203EA, &n), E_INVALIDARG);
  Guid g;
  EXPECT_EQ(item->GetGuid(TAG_MEDIATYPE, &g), E_INVALIDARG);
  EXPECT_EQ(item->GetString(0x10005, nullptr), E_POINTER);
}

TEST_F(Item, SetValueSizesByKind) {
  const std::int32_t four = 4;
  EXPECT_EQ(item->SetValue(0x80021771, 3, &four, 4), S_OK);
  std::int32_t pos;
  EXPECT_EQ(item->FindValue(0x80021771, 3, &pos), S_OK);
  // An integer takes exactly 4 bytes. The size has to be refused before the value is read, since 8
  // bytes would run past this variable.
  EXPECT_EQ(item->SetValue(0x80021771, 0, &four, 8), E_INVALIDARG);

  const double d = 2.5;
  // A real may arrive as an 8-byte double but is kept as a float: it is read back below into 4
  // bytes.
  EXPECT_EQ(item->SetValue(0x80032EE2, 0, &d, 8), S_OK);
  float back = 0;
  std::uint32_t size = 4;
  EXPECT_EQ(item->GetExtendedBlob(0x80032EE2, 0, &back, &size), S_OK);
  EXPECT_EQ(back, 2.5f);
  EXPECT_EQ(item->SetValue(0x80032EE2, 0, &d, 2), E_INVALIDARG);

  // Sizes are in bytes and may include the terminator: four letters and a null are 5 units, 10
  // bytes.
  EXPECT_EQ(item->SetValue(0x80011773, 0, u"name", 10), S_OK);
  EXPECT_EQ(item->SetValue(0x80011773, 1, u"", 2), E_INVALIDARG);   // empty text
  EXPECT_EQ(item->SetValue(0x80011773, 1, u"x", 1), E_INVALIDARG);  // below one unit
  EXPECT_EQ(item->SetValue(0x80011773, 2, u"abcdef", 4), S_OK);     // stops at the bytes given
  // A null buffer asks for the size needed. Four bytes of "abcdef" gave "ab", which with its
  // terminator takes 6 bytes.
  size = 0;
  ASSERT_EQ(item->GetExtendedBlob(0x80011773, 2, nullptr, &size), S_OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(item->SetValue(0x10005, 0, u"x", 4), E_FAIL);     // plain tag
  EXPECT_EQ(item->SetValue(0x80010000, 0, u"x", 4), E_FAIL);  // no number
  EXPECT_EQ(item->SetValue(0x80021771, 0, nullptr, 4), E_INVALIDARG);

  const std::uint8_t sixteen[16] = {1};
  // A GUID needs its full 16 bytes and a FILETIME 8, whereas a blob, as the 3-byte one below
  // shows, has no fixed length.
  EXPECT_EQ(item->SetValue(0x80061B61, 0, sixteen, 15), E_INVALIDARG);
  EXPECT_EQ(item->SetValue(0x80061B61, 0, sixteen, 16), S_OK);
  const FileTime ft = 128809227000000000ull;
  EXPECT_EQ(item->SetValue(0x80042EE9, 0, &ft, 8), S_OK);  // a FILETIME
  EXPECT_EQ(item->SetValue(0x80042EE9, 1, &ft, 4), E_INVALIDARG);
  EXPECT_EQ(item->SetValue(0x80051B59, 0, sixteen, 3), S_OK);
  EXPECT_EQ(item->GetExtendedBlob(0x10005, 0, nullptr, &size), E_INVALIDARG);  // plain tag
}

TEST_F(Item, FileDerivedEntriesStay) {
  // The first two tags count as coming from the file; the artist and the extended value do not.
  ASSERT_EQ(item->SetString(0x10002, u"/music/a.mp3"), S_OK);
  ASSERT_EQ(item->SetInt(0x203EC, 1000), S_OK);
  ASSERT_EQ(item->SetString(0x10005, u"Artist"), S_OK);
  const std::int32_t one = 1;
  ASSERT_EQ(item->SetValue(0x80021771, 2, &one, 4), S_OK);

  EXPECT_EQ(item->RemoveTag(0x10002), E_FAIL);
  std::int32_t has = 0;
  item->HasTag(0x10002, &has);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(item->RemoveTag(0x10006), E_FAIL);  // absent
  // The tag exists with instance 2 but not 1; removal needs both to match.
  EXPECT_EQ(item->RemoveValue(0x80021771, 1), E_FAIL);
  std::int32_t flag = -1;
  // The entries are sorted, so 0x10002 stands at position 0.
  EXPECT_EQ(item->IsFileTagAt(0, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(item->IsFileTagAt(9, &flag), E_FAIL);
  EXPECT_EQ(item->RemoveAt(9), E_FAIL);

  // Succeeds although two entries stay: the artist and the extended value go, the file's own
  // remain.
  EXPECT_EQ(item->RemoveAll(), S_OK);
  std::int32_t count = 0;
  item->GetCount(&count);
  ASSERT_EQ(count, 2);
  TagId t;
  item->GetTagAt(0, &t);
  EXPECT_EQ(t, 0x10002u);
  item->GetTagAt(1, &t);
  EXPECT_EQ(t, 0x203ECu);
}

TEST_F(Item, KeysIdentifyTheWholeContent) {
  ComPtr<MemoryMediaItem> empty(CreateMemoryMediaItem());
  EXPECT_EQ(Key(empty.get()), u"H4168E87D20582BD45AB5A56C602180BF");  // MD5 of ":1:::0::"

  item->Reset(u"/a.mp3");
  item->SetString(0x10005, u"Abba");
  item->SetInt(0x203E9, 7);
  const std::u16string key = Key(item.get());
  // A fixed value, not one computed here, so a change in the text that is hashed would show even
  // if both sides of the later comparisons changed alike.
  EXPECT_EQ(key, u"HF3CC35534894812491E56E9A31822EE6");
  ComPtr<MediaItem> clone(item->Clone());
  ComPtr<MediaItemEx> cloneEx;
  // Clone returns the base interface, while GetKey needs the extended one. The query yields a
  // second reference with its own owner.
  ASSERT_EQ(clone->QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(cloneEx.put())), S_OK);
  EXPECT_EQ(Key(cloneEx.get()), key);
  cloneEx->SetString(0x10005, u"Abbb");
  EXPECT_NE(Key(cloneEx.get()), key);
  // Restoring the old text restores the key, so it depends on the content and not on the edits
  // made.
  cloneEx->SetString(0x10005, u"Abba");
  EXPECT_EQ(Key(cloneEx.get()), key);
  cloneEx->SetString(0x10006, u"Gold");
  EXPECT_NE(Key(cloneEx.get()), key);
}

TEST_F(Item, CompareTagOrdersAbsentFirst) {
  ComPtr<MemoryMediaItem> other(CreateMemoryMediaItem());
  std::int32_t order = 5;
  // Neither item has the tag, which counts as equal. With the tag on one side, that side is
  // greater, whichever item makes the call.
  EXPECT_EQ(item->CompareTag(other.get(), 0x10005, &order), S_OK);
  EXPECT_EQ(order, 0);
  item->SetString(0x10005, u"abc");
  EXPECT_EQ(item->CompareTag(other.get(), 0x10005, &order), S_OK);
  EXPECT_GT(order, 0);
  EXPECT_EQ(other->CompareTag(item.get(), 0x10005, &order), S_OK);
  EXPECT_LT(order, 0);
  // Case is ignored, so "abc" equals "ABC".
  other->SetString(0x10005, u"ABC");
  EXPECT_EQ(item->CompareTag(other.get(), 0x10005, &order), S_OK);
  EXPECT_EQ(order, 0);
  // Through an item of another class (the read-only wrapper): its text form is used.
  ComPtr<MediaItemEx> ro(CreateReadOnlyMediaItem(other.get()));
  // The wrapper was made before this change and still shows it, because it reads through to the
  // item it wraps.
  other->SetString(0x10005, u"abd");
  EXPECT_EQ(item->CompareTag(ro.get(), 0x10005, &order), S_OK);
  EXPECT_LT(order, 0);
}

TEST_F(Item, ReadOnlyWrapper) {
  item->Reset(u"/x.mp3");
  item->SetString(0x10005, u"Artist");
  ComPtr<MediaItemEx> ro(CreateReadOnlyMediaItem(item.get()));
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->SetString(0x10006, u"Album"), E_FAIL);
  EXPECT_EQ(ro->SetInt(0x203E9, 1), E_FAIL);
  const std::int32_t one = 1;
  EXPECT_EQ(ro->SetValue(0x80021771, 0, &one, 4), E_FAIL);
  EXPECT_EQ(ro->RemoveTag(0x10005), E_FAIL);
  EXPECT_EQ(ro->RemoveAll(), E_FAIL);
  EXPECT_EQ(ro->RemoveValue(0x10005, 0), E_FAIL);
  // Preset to a bogus value: the refusal must also null the stream, so that no caller releases
  // garbage.
  Stream* stream = reinterpret_cast<Stream*>(1);
  EXPECT_EQ(ro->OpenBlobWriteStream(0x50FA1, 0, &stream, 0), E_FAIL);
  EXPECT_EQ(stream, nullptr);
  std::int32_t flag = 0;
  EXPECT_EQ(ro->IsFileTagAt(0, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ro->IsFileTagAt(1, &flag), E_FAIL);
  EXPECT_EQ(String(ro.get(), 0x10005), u"Artist");

  void* mem = nullptr;
  // Handing out the concrete class would open a way to write past the wrapper, so the query is
  // refused.
  EXPECT_EQ(ro->QueryInterface(kIID_MemoryMediaItem, &mem), E_NOINTERFACE);
  EXPECT_EQ(mem, nullptr);

  // Cloning the wrapper gives another read-only view of the same item, unlike cloning a memory
  // item, which gives an independent copy.
  ComPtr<MediaItem> clone(ro->Clone());
  EXPECT_EQ(clone->SetString(0x10006, u"Album"), E_FAIL);
  item->SetString(0x10006, u"Later");  // the clone views the same inner item
  EXPECT_EQ(String(clone.get(), 0x10006), u"Later");
  std::int32_t has = 0;
  EXPECT_EQ(ro->HasTag(0x10006, &has), S_OK);
  EXPECT_EQ(has, 1);
  // The key follows the content, so the view and its item agree.
  EXPECT_EQ(Key(ro.get()), Key(item.get()));
  EXPECT_EQ(CreateReadOnlyMediaItem(nullptr), nullptr);
}

TEST_F(Item, CopyFromAnyItemTakesEveryKind) {
  item->Reset(u"/src.mp3");
  item->SetString(0x10005, u"Artist");
  item->SetInt(0x203E9, 3);
  item->SetReal(0x32712, 1.5f);
  const SystemTime date{2009, 3, 0, 7, 18, 5, 0, 0};
  item->SetSystemTime(0x407D3, &date);
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_EQ(item->SetBlob(0x50FA1, bytes, 3), S_OK);
  Guid audio;
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeAudio, &audio);
  item->SetGuid(TAG_MEDIATYPE, &audio);
  const std::int32_t plays = 9;
  item->SetValue(0x80021771, 2, &plays, 4);
  // Seven letters and the terminator make 8 units, 16 bytes.
  item->SetValue(0x80011773, 1, u"chapter", 16);
  item->SetValue(0x80051B59, 0, bytes, 3);

  // Through the read-only wrapper the entry-by-entry path is taken.
  ComPtr<MediaItemEx> ro(CreateReadOnlyMediaItem(item.get()));
  ComPtr<MemoryMediaItem> copy(CreateMemoryMediaItem());
  ASSERT_EQ(copy->CopyFrom(ro.get()), S_OK);
  EXPECT_EQ(Key(copy.get()), Key(item.get()));
  std::int32_t same = 0;
  EXPECT_EQ(copy->Equals(item.get(), &same), S_OK);
  EXPECT_EQ(same, 1);

  copy->SetString(0x10005, u"Other");
  // With equal counts a differing value is an answer, S_OK with 0. Once the copy has an entry
  // more, the call itself fails.
  EXPECT_EQ(copy->Equals(item.get(), &same), S_OK);
  EXPECT_EQ(same, 0);
  copy->SetString(0x10006, u"More");
  EXPECT_EQ(copy->Equals(item.get(), &same), E_FAIL);  // counts differ

  ComPtr<MemoryMediaItem> part(CreateMemoryMediaItem());
  ASSERT_EQ(part->CopyEntryAt(item.get(), 1), S_OK);
  std::int32_t count = 0;
  part->GetCount(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(Item, BlobStreams) {
  // The store is shared across items, so the test compares with the count at the start and not
  // with zero.
  const std::size_t before = MemoryBlobStoreEntryCount();
  {
    Stream* w = nullptr;
    ASSERT_EQ(item->OpenBlobWriteStream(0x50FA1, 0, &w, 0), S_OK);
    std::uint32_t n = 0;
    ASSERT_EQ(w->Write("hello", 5, &n), S_OK);
    ASSERT_EQ(w->Seek(0, kSeekSet, nullptr), S_OK);  // the whole content counts, not the position
    // The entry appears when the writer is released, not when bytes are written; until then the
    // tag is absent.
    std::int32_t has = 1;
    item->HasTag(0x50FA1, &has);
    EXPECT_EQ(has, 0);
    w->Release();
    item->HasTag(0x50FA1, &has);
    EXPECT_EQ(has, 1);

    Stream* r = nullptr;
    ASSERT_EQ(item->GetBlobStream(0x50FA1, 0, &r), S_OK);
    char buffer[8] = {};
    // Asking for 8 bytes when 5 are left gives S_FALSE with the count set to 5, so a short read is
    // not an error.
    EXPECT_EQ(r->Read(buffer, 8, &n), S_FALSE);
    EXPECT_EQ(std::string(buffer, n), "hello");
    r->Release();
    EXPECT_EQ(item->GetBlobStream(0x80051B59, 0, &r), E_INVALIDARG);  // only plain blob tags
    EXPECT_EQ(item->GetBlobStream(0x50FA1, 1, &r), E_INVALIDARG);

    // Write streams do accept extended blobs, under an instance of the caller's choice; reading
    // that entry back goes through GetExtendedBlob.
    ASSERT_EQ(item->OpenBlobWriteStream(0x80051B59, 4, &w, 0), S_OK);
    w->Write("ab", 2, &n);
    w->Release();
    std::uint32_t size = 0;
    EXPECT_EQ(item->GetExtendedBlob(0x80051B59, 4, nullptr, &size), S_OK);
    EXPECT_EQ(size, 2u);
    // Both streams are released by now, so dropping the entries must also drop their data from the
    // store.
    item->Clear();
  }
  EXPECT_EQ(MemoryBlobStoreEntryCount(), before);
}

TEST_F(Item, SetTagFromText) {
  // The call's outcome is not looked at here, so the count tells it: the padded number and the
  // name are stored, the unparsable text and the plain tag are not.
  SetTagFromText(item.get(), 0x80021771, 1, u" 17 ");
  SetTagFromText(item.get(), 0x80011773, 0, u"name");
  SetTagFromText(item.get(), 0x80021772, 0, u"not a number");
  SetTagFromText(item.get(), 0x10005, 0, u"plain tags are refused");
  std::int32_t count = 0;
  item->GetCount(&count);
  EXPECT_EQ(count, 2);
  std::int32_t v = 0;
  std::uint32_t size = 4;
  EXPECT_EQ(item->GetExtendedBlob(0x80021771, 1, &v, &size), S_OK);
  EXPECT_EQ(v, 17);
}

TEST_F(Item, FormatNeedsModeOne) {
  Bstr s = reinterpret_cast<Bstr>(1);
  // Modes other than 1, here 2, fail and null the output; in mode 1 a missing output pointer is
  // reported as E_POINTER.
  EXPECT_EQ(item->Format(2, 0, u"%7", &s, nullptr), E_FAIL);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(item->Format(1, 0, u"%7", nullptr, nullptr), E_POINTER);
}

TEST_F(Item, InterfacesAndReferenceCounts) {
  void* p = nullptr;
  EXPECT_EQ(item->QueryInterface(kIID_MediaItem, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(static_cast<MediaItemEx*>(item.get())));
  // Gives back the reference the query added.
  static_cast<MediaItem*>(p)->Release();
  EXPECT_EQ(item->QueryInterface(kIID_Stream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  // Many threads taking and dropping references: the item survives and is freed once.
  MemoryMediaItem* raw = CreateMemoryMediaItem();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each round is a balanced pair, and the creator's own reference keeps the count above zero
    // throughout. A count that was not atomic could lose updates among the 20,000 pairs.
    threads.emplace_back([raw] {
      for (int i = 0; i < 5000; ++i) {
        raw->AddRef();
        raw->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Returning 2 proves the count is back at exactly 1 after the threads. The second Release below
  // reaches 0 and ends the object, so the pointer must not be used after it.
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(raw->Release(), 0u);
}

}  // namespace
}  // namespace orv::metadata_media_item_test
