#include "core/stream_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "support/test_dir.h"

namespace orv::core_stream_cache_test {
namespace {

namespace files = plat::files;
using plat::text::Utf16ToUtf8;

constexpr char16_t kUrl[] = u"http://radio.example/list.pls";

class StreamCacheTest : public ::testing::Test {
 protected:
  // A source file holding `size` bytes of a pattern, opened at its start.
  files::File Source(std::uint64_t size, char fill = 'a') {
    const std::string path = dir / ("source" + std::to_string(++sources_));
    WriteText(path, std::string(static_cast<std::size_t>(size), fill));
    return files::CreateFile(plat::text::Utf8ToUtf16(path), files::GENERIC_READ, 0, files::OPEN_EXISTING);
  }
  void Put(StreamCache& cache, std::u16string_view url, std::uint64_t size, char fill = 'a',
           const files::FileTime* expiry = nullptr) {
    files::File source = Source(size, fill);
    ASSERT_TRUE(cache.MakeRoom(url, size)) << Utf16ToUtf8(url);
    cache.Store(url, source, size, expiry);
  }
  std::string CopyOut(StreamCache& cache, std::u16string_view url, bool* ok) {
    const std::string path = dir / ("out" + std::to_string(++sources_));
    files::File out = files::CreateFile(plat::text::Utf8ToUtf16(path), files::GENERIC_WRITE, 0, files::CREATE_NEW);
    *ok = cache.CopyToFile(url, out);
    out.Close();
    return ReadText(path);
  }
  std::size_t FilesInFolder() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(cacheDir.path())) n += e.is_regular_file();
    return n;
  }

  TestDir dir, cacheDir;
  int sources_ = 0;
};

TEST_F(StreamCacheTest, ServesAStoredDocumentUntilItExpires) {
  StreamCache cache(2097152, cacheDir.u() + u"/");
  const files::FileTime expiry = 1000;
  Put(cache, kUrl, 300, 'x', &expiry);
  const files::FileTime before = 999, at = 1000, after = 1001;
  EXPECT_TRUE(cache.Lookup(kUrl, &before));
  EXPECT_TRUE(cache.Lookup(kUrl, &at));
  EXPECT_FALSE(cache.Lookup(kUrl, &after));
  EXPECT_TRUE(cache.Lookup(kUrl, nullptr));
  // The key ends at the first carriage return or line feed.
  EXPECT_TRUE(cache.Lookup(std::u16string(kUrl) + u"\r\nX-Extra: 1", &at));
  EXPECT_TRUE(cache.Lookup(std::u16string(kUrl) + u"\nX", &at));
  EXPECT_FALSE(cache.Lookup(u"http://radio.example/LIST.pls", nullptr));  // case counts
  bool ok = false;
  EXPECT_EQ(CopyOut(cache, kUrl, &ok), std::string(300, 'x'));
  EXPECT_TRUE(ok);
  CopyOut(cache, u"http://radio.example/other", &ok);
  EXPECT_FALSE(ok);
  // No expiry given: it never expires.
  Put(cache, u"http://radio.example/b.m3u", 10);
  const files::FileTime late = plat::time::kMaxFileTime;
  EXPECT_TRUE(cache.Lookup(u"http://radio.example/b.m3u", &late));
}

TEST_F(StreamCacheTest, AStoreOfTheSameUrlReplacesTheEntryAndItsSize) {
  StreamCache cache(1000, cacheDir.u());
  Put(cache, kUrl, 400, 'a');
  Put(cache, kUrl, 300, 'b');
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.used(), 300u);  // the replaced 400 bytes are no longer counted
  EXPECT_EQ(FilesInFolder(), 1u);
  bool ok = false;
  EXPECT_EQ(CopyOut(cache, kUrl, &ok), std::string(300, 'b'));
  // With the replaced size still counted, 600 more would not fit.
  EXPECT_TRUE(cache.MakeRoom(u"http://radio.example/c", 600));
}

TEST_F(StreamCacheTest, EvictsOlderEntriesToMakeRoom) {
  StreamCache cache(2097152, cacheDir.u());
  Put(cache, u"http://a/1mb", 1048576);
  Put(cache, u"http://a/1.5mb", 1572864);  // evicts the 1 MB document first
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_FALSE(cache.Lookup(u"http://a/1mb", nullptr));
  EXPECT_EQ(cache.used(), 1572864u);
  EXPECT_EQ(FilesInFolder(), 1u);
  // A document of the limit's size is never cached, and nothing is deleted for it.
  EXPECT_FALSE(cache.MakeRoom(u"http://a/whole", 2097152));
  EXPECT_EQ(cache.entries().size(), 1u);
}

TEST_F(StreamCacheTest, EvictionThatWouldEndAtTheLimitGoesOnInsteadOfRefusing) {
  StreamCache cache(100, cacheDir.u());
  Put(cache, u"http://a/1", 30);
  Put(cache, u"http://a/2", 30);
  // After the first eviction 30 + 70 is exactly the limit: evicting and then refusing would lose the
  // entry for nothing.
  EXPECT_TRUE(cache.MakeRoom(u"http://a/3", 70));
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(cache.used(), 0u);
}

TEST_F(StreamCacheTest, TooLittleDiskSpaceRefusesBeforeDeletingAnything) {
  StreamCache cache(1000, cacheDir.u());
  Put(cache, u"http://a/1", 600);
  const std::uint64_t little = 100;
  files::SetDiskFreeSpaceForTest(&little);
  EXPECT_FALSE(cache.MakeRoom(u"http://a/2", 600));
  files::SetDiskFreeSpaceForTest(nullptr);
  EXPECT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(StreamCacheTest, AVanishedFileNoLongerCountsAndIsNotServed) {
  StreamCache cache(1000, cacheDir.u());
  Put(cache, u"http://a/1", 600);
  ASSERT_TRUE(files::DeleteFile(cache.entries()[0].path));
  bool ok = true;
  CopyOut(cache, u"http://a/1", &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(cache.MakeRoom(u"http://a/2", 600));
  EXPECT_EQ(cache.used(), 0u);
}

TEST_F(StreamCacheTest, RefusesLocalFilesAndAShortSource) {
  StreamCache cache(1000, cacheDir.u());
  WriteText(dir / "local.pls", "[playlist]\n");
  EXPECT_FALSE(cache.MakeRoom(dir.u("local.pls"), 11));
  files::File source = Source(50);
  cache.Store(kUrl, source, 80, nullptr);  // the source ends before the size
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(cache.used(), 0u);
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(StreamCacheTest, FilesAreTheUsersAloneUnguessableAndGoWithTheCache) {
  // A leftover of an earlier run is swept at the start.
  WriteText(cacheDir / "orvanto_cache0000.tmp", "old");
  WriteText(cacheDir / "keep.txt", "mine");
  {
    StreamCache cache(1000, cacheDir.u());
    EXPECT_FALSE(std::filesystem::exists(cacheDir / "orvanto_cache0000.tmp"));
    EXPECT_TRUE(std::filesystem::exists(cacheDir / "keep.txt"));
    Put(cache, kUrl, 10);
    const std::string path = Utf16ToUtf8(cache.entries()[0].path);
    EXPECT_EQ(path.rfind(cacheDir.path() + "/orvanto_cache0000-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The name of a number is not the same twice.
    EXPECT_NE(cache.GetCacheFileName(0), cache.GetCacheFileName(0));
    EXPECT_EQ(Utf16ToUtf8(cache.GetCacheFileName(-1)).rfind(cacheDir.path() + "/orvanto_cache0001-", 0), 0u);
  }
  EXPECT_EQ(FilesInFolder(), 1u);  // keep.txt
}

TEST_F(StreamCacheTest, CredentialsSeparateEntriesAndAreNotKept) {
  StreamCache cache(1000, cacheDir.u());
  const std::u16string alice = u"http://alice:secret1@radio.example/list.pls";
  const std::u16string bob = u"http://bob:secret2@radio.example/list.pls";
  Put(cache, alice, 10, 'a');
  EXPECT_TRUE(cache.Lookup(alice, nullptr));
  EXPECT_FALSE(cache.Lookup(bob, nullptr));
  EXPECT_FALSE(cache.Lookup(kUrl, nullptr));
  Put(cache, bob, 20, 'b');
  bool ok = false;
  EXPECT_EQ(CopyOut(cache, alice, &ok), std::string(10, 'a'));
  EXPECT_EQ(CopyOut(cache, bob, &ok), std::string(20, 'b'));
  for (const StreamCache::Entry& e : cache.entries()) {
    EXPECT_EQ(e.key.find(u"secret"), std::u16string::npos) << Utf16ToUtf8(e.key);
    EXPECT_EQ(e.key.find(u"alice"), std::u16string::npos) << Utf16ToUtf8(e.key);
  }
  // Another cache (another run) keys the same credentials differently.
  StreamCache other(1000, dir.u());
  EXPECT_NE(other.KeyOf(alice), cache.KeyOf(alice));
  EXPECT_EQ(cache.KeyOf(kUrl), kUrl);
}

}  // namespace
}  // namespace orv::core_stream_cache_test
