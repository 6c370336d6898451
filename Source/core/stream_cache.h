#pragma once
// The stream cache: copies of documents fetched over HTTP (remote playlists and the like), each with
// an expiry, in files of the cache folder and within a total size limit, so that a second open of a URL
// within its lifetime does not fetch it again. It starts empty at every run and deletes its files when
// it goes; only the files of its own entries are ever served.
//
// Files are named "orvanto_cache%04X-<random>.tmp": the random part keeps their names from being guessed
// by others, and each is created for its user alone (0600). A URL with "user:password@" is kept under a
// salted digest of its credentials, so requests with other credentials never share an entry and the
// credentials are not held in the clear.
//
// Not synchronised: the user-interface thread uses it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/neighbours/stream_cache.h"

namespace orv {

class StreamCache final : public CoreStreamCache {
 public:
  struct Entry {
    std::u16string key;
    std::u16string path;
    plat::files::FileTime expiry = 0;
    std::uint64_t size = 0;  // what was stored, counted in used()
    std::int32_t number = 0;
  };

  // `folder` is the cache folder (a trailing '/' is allowed); leftovers of earlier runs are deleted.
  StreamCache(std::uint64_t limit, std::u16string folder);
  ~StreamCache() override;
  StreamCache(const StreamCache&) = delete;
  StreamCache& operator=(const StreamCache&) = delete;

  bool Lookup(std::u16string_view url, const plat::files::FileTime* time) override;
  bool CopyToFile(std::u16string_view url, plat::files::File& file) override;
  bool MakeRoom(std::u16string_view url, std::uint64_t size) override;
  void Store(std::u16string_view url, plat::files::File& source, std::uint64_t size,
             const plat::files::FileTime* expiry) override;
  void Clear() override;

  // The path a new file numbered `number` gets (-1: the lowest number no entry holds); empty when every
  // number is taken.
  std::u16string GetCacheFileName(std::int32_t number) const;
  // The URL cut at its first carriage return and then at its first line feed, with its credentials
  // replaced by their digest.
  std::u16string KeyOf(std::u16string_view url) const;

  std::uint64_t used() const { return used_; }
  std::uint64_t limit() const { return limit_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::int32_t FirstFreeNumber() const;
  void Erase(std::size_t index);
  bool EnoughDiskSpace(std::uint64_t size) const;

  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::u16string folder_;
  std::string salt_;
  std::vector<Entry> entries_;  // oldest first
};

}  // namespace orv
