/*
 * Drives an in-memory media collection and a value list through their public calls and compares
 * results with literals. The collection tests start from an empty list, let Fill add items whose
 * sources are "/m/" plus a letter, change the list, then read the order back through Sources as a
 * string of those letters. Path shows whether the list still knows the path assigned to it.
 * Shuffling depends on a seed set by a free function, outside the list, so a test that needs a
 * known sequence must set it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "metadata/media_collection.h"
#include "platform/text/utf.h"

namespace orv::metadata_media_collection_test {
namespace {

using plat::text::BstrPtr;

// Takes over the string and frees it on return, after the copy for the caller has been built. Null
// becomes "<null>", so a test can tell a null result from an empty one.
std::u16string Take(Bstr s) {
  BstrPtr owned(s);
  return s ? std::u16string(plat::text::BstrView(s)) : std::u16string(u"<null>");
}

// The source given here is what Sources prints and what searching, merging and sorting without
// keys compare.
ComPtr<MemoryMediaItem> MakeItem(const char16_t* source) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  item->Reset(source);
  return item;
}

class Collection : public ::testing::Test {
 protected:
  ComPtr<MemoryMediaCollection> list{CreateMediaCollection()};

  // Items a, b, c, ... with the given track numbers (0: none).
  void Fill(std::initializer_list<std::int32_t> tracks) {
    // A writable copy of the literal: index 3 is the letter, raised after each item, so the second
    // item is "/m/b". A later call starts again at "a".
    char16_t name[] = u"/m/a";
    for (std::int32_t t : tracks) {
      auto item = MakeItem(name);
      // Zero leaves the tag absent instead of storing a 0, which matters for sorting.
      if (t) item->SetInt(TAG_TRACK_NUMBER, t);
      ASSERT_EQ(list->Append(item.get()), S_OK);
      ++name[3];
    }
  }
  std::u16string Sources() {
    std::u16string out;
    std::int32_t n = 0;
    list->GetCount(&n);
    for (std::int32_t i = 0; i < n; ++i) {
      ComPtr<MediaItem> item;
      EXPECT_EQ(list->GetItem(i, item.put()), S_OK);
      Bstr s = nullptr;
      item->GetSource(&s);
      // Cuts off "/m/", so the result has one letter per item and keeps the letter's case.
      out += Take(s).substr(3);
    }
    return out;
  }
  std::u16string Path() {
    Bstr s = nullptr;
    EXPECT_EQ(list->GetPath(&s), S_OK);
    return Take(s);
  }
};

TEST_F(Collection, InsertRemoveMove) {
  Fill({0, 0});
  auto item = MakeItem(u"/m/z");
  // The list is "ab" here, and index 2 equals the count, the highest position accepted. It then
  // holds three items, so 4 is refused below.
  EXPECT_EQ(list->InsertAt(2, item.get()), S_OK);  // count appends
  EXPECT_EQ(list->InsertAt(4, item.get()), E_FAIL);
  EXPECT_EQ(list->InsertAt(-1, item.get()), E_FAIL);
  // The same object goes in a second time; the list accepts duplicates.
  EXPECT_EQ(list->InsertAt(0, item.get()), S_OK);
  EXPECT_EQ(list->InsertAt(0, nullptr), E_POINTER);
  EXPECT_EQ(list->Append(nullptr), E_POINTER);
  EXPECT_EQ(Sources(), u"zabz");
  // Move exchanges the two places and does not shift the items between: "zabz" with 0 and 2
  // swapped is "bazz", while taking out and reinserting would give "abzz".
  EXPECT_EQ(list->Move(0, 2), S_OK);
  EXPECT_EQ(Sources(), u"bazz");
  EXPECT_EQ(list->Move(0, 4), E_FAIL);
  EXPECT_EQ(list->RemoveAt(3), S_OK);
  // The removal before left three items, so index 3 is now one past the end.
  EXPECT_EQ(list->RemoveAt(3), E_FAIL);
  EXPECT_EQ(Sources(), u"baz");
  ComPtr<MediaItem> out;
  EXPECT_EQ(list->GetItem(3, out.put()), E_FAIL);
  EXPECT_FALSE(out);
  std::int32_t n = 0;
  EXPECT_EQ(list->GetCount(nullptr), E_FAIL);
  EXPECT_EQ(list->Clear(), S_OK);
  list->GetCount(&n);
  EXPECT_EQ(n, 0);
}

TEST_F(Collection, ChangesForgetThePathButShuffleDoesNot) {
  Fill({0, 0, 0});
  list->AssignPath(u"/lists/x.m3u");
  EXPECT_EQ(list->Shuffle(), S_OK);
  EXPECT_EQ(Path(), u"/lists/x.m3u");
  auto item = MakeItem(u"/m/q");
  EXPECT_EQ(list->Append(item.get()), S_OK);
  // A forgotten path reads as an empty string with S_OK, not as null.
  EXPECT_EQ(Path(), u"");
  // The unary plus turns each lambda into a plain function pointer; without it the four would have
  // different types and could not share one list. Clear stands last because RemoveAt and Move need
  // items to work on.
  for (auto change :
       {+[](MediaCollection* c) { return c->RemoveAt(0); }, +[](MediaCollection* c) { return c->Move(0, 1); },
        +[](MediaCollection* c) { return c->Sort(nullptr, nullptr, 0); },
        +[](MediaCollection* c) { return c->Clear(); }}) {
    // The round before has wiped the path, so it is set again to give the next change something to
    // forget.
    list->AssignPath(u"/p");
    EXPECT_EQ(change(list.get()), S_OK);
    EXPECT_EQ(Path(), u"");
  }
  EXPECT_EQ(list->SetName(u"Mine"), S_OK);
  Bstr name = nullptr;
  EXPECT_EQ(list->GetName(&name), S_OK);
  EXPECT_EQ(Take(name), u"Mine");
  EXPECT_EQ(list->SetName(nullptr), E_POINTER);
}

TEST_F(Collection, SortByKeys) {
  Fill({3, 0, 1, 2, 0});
  const TagId track = TAG_TRACK_NUMBER;
  std::int32_t up = 1, down = 0;
  // The tracks are a=3, c=1, d=2, with none on b and e. Ascending gives b, e, then c, d, a.
  EXPECT_EQ(list->Sort(&track, &up, 1), S_OK);
  EXPECT_EQ(Sources(), u"becda");  // without a track number first, equal ones in their order
  EXPECT_EQ(list->Sort(&track, &down, 1), S_OK);
  // Descending puts the untagged items last, yet b still precedes e: ties keep their order and are
  // not reversed.
  EXPECT_EQ(Sources(), u"adcbe");

  // Bad keys change nothing.
  const TagId blob = 0x50FA1, extendedString = 0x80011773;
  EXPECT_EQ(list->Sort(&blob, &up, 1), E_FAIL);
  EXPECT_EQ(list->Sort(&extendedString, &up, 1), E_FAIL);
  EXPECT_EQ(Sources(), u"adcbe");

  // Two keys: artist descending, then track ascending.
  const char16_t* artists[] = {u"x", u"y", u"x", u"y", u"x"};
  // Artists go out by current position in "adcbe", so d and b get "y" while a, c and e get "x".
  // GetItem hands out the stored items themselves, so the list sees the change.
  for (std::int32_t i = 0; i < 5; ++i) {
    ComPtr<MediaItem> item;
    list->GetItem(i, item.put());
    item->SetString(TAG_ARTIST, artists[i]);
  }
  const TagId keys[] = {TAG_ARTIST, TAG_TRACK_NUMBER};
  const std::int32_t flags[] = {0, 1};
  EXPECT_EQ(list->Sort(keys, flags, 2), S_OK);
  // The "y" group comes first, with untagged b before d (2). The "x" group follows as e (none), c
  // (1), a (3).
  EXPECT_EQ(Sources(), u"bdeca");
}

TEST_F(Collection, SortByExtendedIntRealDateAndSource) {
  Fill({0, 0, 0, 0});
  const std::int32_t plays[] = {5, -7, std::numeric_limits<std::int32_t>::max(),
                                std::numeric_limits<std::int32_t>::min()};
  const float gains[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), -1.0f, 2.0f};
  // The first two dates differ by one second, so an order by calendar day alone would not settle
  // them.
  const SystemTime dates[] = {{2009, 3, 0, 7, 0, 0, 1, 0},
                              {2009, 3, 0, 7, 0, 0, 0, 0},
                              {1999, 1, 0, 1, 0, 0, 0, 0},
                              {2010, 1, 0, 1, 0, 0, 0, 0}};
  for (std::int32_t i = 0; i < 4; ++i) {
    ComPtr<MediaItem> item;
    list->GetItem(i, item.put());
    item->SetValue(TAG_PLAY_COUNT, 0, &plays[i], 4);
    item->SetReal(0x32712, gains[i]);
    item->SetSystemTime(0x407D3, &dates[i]);
  }
  std::int32_t up = 1;
  const TagId playCount = TAG_PLAY_COUNT, gain = 0x32712, date = 0x407D3;
  EXPECT_EQ(list->Sort(&playCount, &up, 1), S_OK);  // extremes that a subtraction would overflow on
  EXPECT_EQ(Sources(), u"dbac");
  EXPECT_EQ(list->Sort(&gain, &up, 1), S_OK);
  // The item given NaN comes first, then -1, 0.5 and 2. NaN compares false with everything, so a
  // bare less-than would not give a consistent order.
  EXPECT_EQ(Sources(), u"bcad");
  EXPECT_EQ(list->Sort(&date, &up, 1), S_OK);
  EXPECT_EQ(Sources(), u"cbad");

  // By source, case ignored; descending when the first flag is 0.
  auto upper = MakeItem(u"/m/B");
  list->Append(upper.get());
  EXPECT_EQ(list->Sort(nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(Sources(), u"abBcd");
  std::int32_t down = 0;
  // With a key count of 0 the first flag is still read when the pointer is not null. "b" and "B"
  // tie and stay in their earlier order in both directions.
  EXPECT_EQ(list->Sort(nullptr, &down, 0), S_OK);
  EXPECT_EQ(Sources(), u"dcbBa");
}

TEST_F(Collection, ShuffleIsARepeatablePermutation) {
  Fill({0, 0, 0, 0, 0, 0, 0, 0});
  SeedShuffle(42);
  list->Shuffle();
  const std::u16string first = Sources();
  std::u16string sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, u"abcdefgh");
  // The same seed repeats the result only from the same starting order, so the list is sorted back
  // to "abcdefgh" first.
  list->Sort(nullptr, nullptr, 0);
  SeedShuffle(42);
  list->Shuffle();
  EXPECT_EQ(Sources(), first);
}

TEST_F(Collection, MergeModes) {
  Fill({0, 0});  // a, b
  ComPtr<MemoryMediaCollection> other(CreateMediaCollection());
  auto upperA = MakeItem(u"/m/A");
  auto c = MakeItem(u"/m/c");
  other->Append(upperA.get());
  other->Append(c.get());

  // Mode 0 adds the items whose source is not yet in the list, so just "c" arrives.
  EXPECT_EQ(list->MergeFrom(other.get(), 0), S_OK);  // "A" is there as "a"
  EXPECT_EQ(Sources(), u"abc");
  // Mode 1 appends without looking for duplicates.
  EXPECT_EQ(list->MergeFrom(other.get(), 1), S_OK);
  EXPECT_EQ(Sources(), u"abcAc");
  EXPECT_EQ(list->MergeFrom(other.get(), 4), E_FAIL);
  EXPECT_EQ(list->MergeFrom(nullptr, 0), E_POINTER);
  // Mode 3 removes what the other collection also has: from "abcAc" both spellings of "a" and both
  // "c" go, leaving "b".
  EXPECT_EQ(list->MergeFrom(other.get(), 3), S_OK);
  EXPECT_EQ(Sources(), u"b");

  list->Clear();
  Fill({0, 0, 0});
  ComPtr<MemoryMediaCollection> keep(CreateMediaCollection());
  auto b = MakeItem(u"/M/B");
  keep->Append(b.get());
  // Mode 2 keeps the common items, and they are the list's own: the result is "b", not the "B" of
  // the other collection.
  EXPECT_EQ(list->MergeFrom(keep.get(), 2), S_OK);
  EXPECT_EQ(Sources(), u"b");
  EXPECT_EQ(list->AppendCollection(other.get(), 0), S_OK);
  EXPECT_EQ(Sources(), u"bAc");
  EXPECT_EQ(list->AppendCollection(nullptr, 0), E_POINTER);
  EXPECT_EQ(list->MergeFrom(list.get(), 1), S_OK);  // into itself: a fixed copy of its items
  EXPECT_EQ(Sources(), u"bAcbAc");
}

TEST_F(Collection, KeepOnly) {
  Fill({0, 0, 0});
  list->AssignPath(u"/p");
  // Index 0 is valid but 3 is not. The indexes have to be checked before anything is removed,
  // since a refused call must leave items and path alone.
  const std::int32_t bad[] = {0, 3};
  EXPECT_EQ(list->KeepOnly(bad, 2), E_FAIL);
  EXPECT_EQ(Sources(), u"abc");
  EXPECT_EQ(Path(), u"/p");
  // The result follows ascending index, not the order given, and a repeated index repeats the
  // item: 2, 0, 2 gives a, c, c.
  const std::int32_t picks[] = {2, 0, 2};
  EXPECT_EQ(list->KeepOnly(picks, 3), S_OK);
  EXPECT_EQ(Sources(), u"acc");
  EXPECT_EQ(Path(), u"");
  EXPECT_EQ(list->KeepOnly(nullptr, 0), S_OK);
  EXPECT_EQ(Sources(), u"");
}

TEST_F(Collection, FindNestedAndItemsOfAnyClass) {
  Fill({0, 0});
  auto nested = MakeItem(u"/m/list.m3u");
  Guid playlist;
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypePlaylist, &playlist);
  nested->SetGuid(TAG_MEDIATYPE, &playlist);
  // The list must judge and search items through the interface alone, because this wrapper is not
  // the memory class.
  ComPtr<MediaItemEx> ro(CreateReadOnlyMediaItem(nested.get()));
  EXPECT_EQ(list->Append(ro.get()), S_OK);
  std::int32_t flag = 5;
  EXPECT_EQ(list->IsNestedAt(2, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(list->IsNestedAt(0, &flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(list->IsNestedAt(3, &flag), E_FAIL);
  EXPECT_EQ(flag, 0);

  ComPtr<MediaItem> found;
  EXPECT_EQ(list->FindBySource(u"/M/LIST.M3U", found.put()), S_OK);
  EXPECT_EQ(found.get(), static_cast<MediaItem*>(ro.get()));
  // A miss clears the pointer, so the earlier hit cannot be mistaken for a result.
  EXPECT_EQ(list->FindBySource(u"/nowhere", found.put()), E_FAIL);
  EXPECT_FALSE(found);
  EXPECT_EQ(list->FindBySource(nullptr, found.put()), E_POINTER);

  void* p = nullptr;
  EXPECT_EQ(list->QueryInterface(kIID_MediaCollectionEx, &p), S_OK);
  // A successful query adds a reference, which has to be given back or the list would outlive the
  // test.
  static_cast<MediaCollection*>(p)->Release();
  EXPECT_EQ(list->QueryInterface(kIID_ValueList, &p), E_NOINTERFACE);
}

TEST_F(Collection, SaveNeverOverwrites) {
  const auto dir = std::filesystem::temp_directory_path() / "orvanto_collection_test";
  std::filesystem::create_directories(dir);
  // The file must exist and be closed before saving; afterwards its content must be unchanged.
  const auto file = dir / "existing.m3u";
  { std::ofstream(file) << "#EXTM3U\n"; }
  Fill({0});
  EXPECT_EQ(list->SaveToFile(plat::text::Utf8ToUtf16(file.string()).c_str()), E_FAIL);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "#EXTM3U\n");
  std::filesystem::remove_all(dir);
}

TEST(ValueList, SetIgnoringCase) {
  ComPtr<MemoryValueList> values(CreateValueList());
  values->Add(u"Beatles");
  // Differs from the first value in case alone, so it is dropped and the first spelling stays.
  values->Add(u"BEATLES");
  values->Add(u"abba");
  values->Add(u"Cure");
  std::int32_t n = 0;
  EXPECT_EQ(values->GetCount(&n), S_OK);
  EXPECT_EQ(n, 3);
  for (std::int32_t ordered : {0, 1}) {
    // 7 is neither answer, so a call that failed to write its result would show.
    std::int32_t has = 7;
    EXPECT_EQ(values->Contains(u"bEaTlEs", ordered, &has), S_OK);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(values->Contains(u"Beatle", ordered, &has), S_OK);
    EXPECT_EQ(has, 0);
  }
  std::int32_t has;
  EXPECT_EQ(values->Contains(nullptr, 1, &has), E_POINTER);

  std::u16string all;
  ValuePosition* pos = nullptr;
  Bstr s = nullptr;
  // Values come back sorted without regard to case; by code unit "abba" would follow the capitals.
  // Each string belongs to the caller, and Take frees it.
  ASSERT_EQ(values->GetFirst(&pos, &s), S_OK);
  all += Take(s) + u",";
  while (Succeeded(values->GetNext(&pos, &s))) all += Take(s) + u",";
  EXPECT_EQ(all, u"abba,Beatles,Cure,");
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(values->GetNext(&pos, &s), E_FAIL);  // null position
}

TEST(ValueList, IterationEdges) {
  ComPtr<MemoryValueList> values(CreateValueList());
  // A bogus non-null value proves that the failing call itself writes null.
  ValuePosition* pos = reinterpret_cast<ValuePosition*>(1);
  Bstr s = nullptr;
  EXPECT_EQ(values->GetFirst(&pos, &s), E_FAIL);  // empty
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(values->GetFirst(nullptr, &s), E_FAIL);

  values->Add(u"only");
  ASSERT_EQ(values->GetFirst(&pos, &s), S_OK);
  EXPECT_EQ(Take(s), u"only");
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(values->GetNext(&pos, &s), E_FAIL);  // the position stood at the end: freed
  EXPECT_EQ(pos, nullptr);

  // A position abandoned before the end goes with the list (the leak checker watches this).
  values->Add(u"two");
  ASSERT_EQ(values->GetFirst(&pos, &s), S_OK);
  // The string is the caller's even when the walk is dropped, so it is freed by hand.
  plat::text::SysFreeString(s);
}

}  // namespace
}  // namespace orv::metadata_media_collection_test
